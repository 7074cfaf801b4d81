#pragma once
// The shared skinned models, one per ".x" path and counted by the instances that use them, and the
// common animation cache: animations below ".\models\common" that every model may play.
#include <cstdint>

#include "characters/SkinMeshAnimation.h"

class ESkinMesh;
class ESkinMeshBase;

const int MAX_SKINMESH_BASES = 1000;
const int MAX_COMMON_ANIMATIONS = 1000;
extern const char* const COMMON_ANIMATIONS_FOLDER;

class ESkinMeshMgr {
public:
    ESkinMeshMgr();
    virtual ~ESkinMeshMgr() { Destroy(); }

    void Init();
    bool LoadSkinMesh(const char* path, ESkinMesh* instance);
    void ReleaseSkinMesh(ESkinMeshBase* base);
    void Destroy();
    void ScanCommonAnimations();
    void LoadModelAnimation(ESkinMesh* instance, const char* name);
    void LoadAnimationToCommonCache(const char* name);
    void LoadStandardParams(strSkinMeshAnimation* animation);
    int CountModels() const;

    ESkinMeshBase* m_pBases[MAX_SKINMESH_BASES];
    ESkinMeshBase* m_pBaseBeingLoaded;
    ESkinMesh* m_pInstanceBeingLoaded;
    int32_t m_iNumCommonAnimations;
    strSkinMeshAnimation* m_pCommonAnimations[MAX_COMMON_ANIMATIONS];
    int32_t m_iNumCommonNames;
    char* m_szCommonNames[MAX_COMMON_ANIMATIONS];

private:
    void FreeCommonAnimations();
};

extern ESkinMeshMgr SkinMeshMgr;
