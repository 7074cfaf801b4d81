/*
 * Ties the D3DX hierarchy types to the model that owns them. The allocator supplies the frames and
 * mesh containers while the hierarchy loads, and ESkinMeshBase casts them to the derived types
 * without a check, so both must be created as those types. Frame numbers link the two:
 * NumberFrames writes them into the frames and SetupBoneIndices copies them into each container's
 * bone table. Sockets form a singly linked list, while animations, names and descriptions sit in
 * fixed arrays with a count beside each.
 */
#pragma once
// One shared skinned model: the frame hierarchy of its ".x" file with every mesh converted for
// palette skinning, its animation slots and own animation names, descriptions, sockets and
// collision elements. The skinned-mesh manager keeps one per path, counted by its instances.
#include <cstdint>

#include "characters/SkinMeshAnimation.h"
#include "characters/SkinMeshCollisions.h"
#include "platform/d3dx/D3DXSkin.h"
#include "render/EffectMgr.h"
#include "render/RenderHandles.h"

class ESkinMesh;

const int MAX_ANIMATION_DESCS = 1000;
const int SKIN_TEXTURE_VARIANT_COUNTERS = 20;
const int SKIN_PALETTE_MAX = 64;
const int SKIN_TEXTURE_NAME_SIZE = 256;

struct D3DXFRAME_DERIVED : public D3DXFRAME {
    D3DXMATRIX CombinedTransformationMatrix;
    // Set by NumberFrames after loading; bone tables refer to frames by this number.
    int32_t iFrameIdx;
};

struct D3DXMESHCONTAINER_DERIVED : public D3DXMESHCONTAINER {
    // Upper bound for a material index into pTextureIDs.
    int32_t iNumTextureNames;
    char (*pTextureNames)[SKIN_TEXTURE_NAME_SIZE];
    HTEXTURE* pTextureIDs;
    ID3DXMesh* pOrigMesh;
    DWORD NumAttributeGroups;
    DWORD NumInfl;
    ID3DXBuffer* pBoneCombinationBuf;
    D3DXBONECOMBINATION* pBoneCombinations;
    D3DXMATRIX* pBoneOffsetMatrices;
    DWORD NumPaletteEntries;
    DWORD NumBones;
    // One frame number per bone plus a spare element, so the array exists even with zero bones.
    // Rebuilt by SetupBoneIndices.
    int32_t* tBonesIndexes;
    // Indexed by attribute group first; each entry points to a palette of NumPaletteEntries
    // matrices.
    D3DXMATRIX** pBoneMatrices;
    bool bSynthesisedSkin;
};

struct strSkinMeshSocket {
    char szName[64] = {};
    char szNodeName[128] = {};
    // Stays null in the model's own list, as AddSocket clears it.
    struct ESkinMeshNode* pNode = nullptr;
    float fOffset[3] = {};
    float fPitch = 0.0f;
    float fYaw = 0.0f;
    float fRoll = 0.0f;
    strSkinMeshSocket* pNext = nullptr;
};

// Frees the first socket of the name (letter case ignored) from a list; every socket of it.
void FreeSocketNamed(strSkinMeshSocket** list, const char* name, const char* registration);
void FreeSocketList(strSkinMeshSocket** list, const char* registration);

struct strAnimationDesc {
    char szName[SKIN_NAME_SIZE] = {};
    // Speed starts at 0 here, not at the 1 of a plain strStandardParams; ReadAnimationsDesc then
    // fills the set from the line.
    strStandardParams Params{0.0f, 0.0f, 0.0f, 0.0, strLinkField::IdentityMatrix()};
};

class ESkinMeshAllocateHierarchy : public ID3DXAllocateHierarchy {
public:
    HRESULT CreateFrame(LPCSTR name, D3DXFRAME** newFrame) override;
    HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials, const DWORD* adjacency,
                                ID3DXSkinInfo* skinInfo, D3DXMESHCONTAINER** newMeshContainer) override;
    HRESULT DestroyFrame(D3DXFRAME* frame) override;
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* container) override;
};

class ESkinMeshBase;
HRESULT GenerateSkinnedMesh(ESkinMeshBase* base, D3DXMESHCONTAINER_DERIVED* container);
// Drops the skinned meshes GenerateSkinnedMesh keeps for inputs it may see again (shutdown).
void ReleaseKeptSkinnedMeshes();
HRESULT AllocateName(LPCSTR name, LPSTR* copy);

class ESkinMeshBase {
public:
    ESkinMeshBase();
    ~ESkinMeshBase() { Destroy(); }
    // The model owns raw pointers that Destroy frees, so a copy would free them twice.
    ESkinMeshBase(const ESkinMeshBase&) = delete;
    ESkinMeshBase& operator=(const ESkinMeshBase&) = delete;

    bool Create(const char* path);
    void Destroy();
    void NumberFrames(D3DXFRAME* frame, int32_t* counter);
    HRESULT SetupBoneMatrixPointers(D3DXFRAME* frame);
    HRESULT SetupBoneIndices(D3DXFRAME* frame, D3DXMESHCONTAINER_DERIVED* container);
    bool ReadAnimationsDesc();
    void ApplyAnimationDesc(strSkinMeshAnimation* animation) const;
    bool ReadSockets();
    bool LoadCollisions();
    strSkinMeshSocket* AddSocket(const strSkinMeshSocket* socket);
    void DeleteSocket(const char* name);
    void DeleteAllSockets();
    void RenderMeshContainer(D3DXMESHCONTAINER_DERIVED* container, HTEXTURE texture, int attribute, HEFFECT pass,
                             ESkinMesh* instance);

    // Gates both ends: Create refuses when it is set, Destroy when it is not.
    bool m_bCreated;
    int32_t m_iTextureVariantCounters[SKIN_TEXTURE_VARIANT_COUNTERS];
    char m_szPath[1024];
    char m_szFileName[256];
    // Held without the trailing backslash when the path has a folder part.
    char m_szDirectory[768];
    D3DXFRAME_DERIVED* m_pFrameRoot;
    ID3DXAnimationController* m_pAnimController;
    // Create sets it to 1; Destroy refuses above that.
    int32_t m_iReferenceCount;
    int32_t m_iNumAnimations;
    // Borrowed common animations come first. A slot below the count may be null, which Destroy
    // allows for.
    strSkinMeshAnimation* m_pAnimations[MAX_ANIMATIONS_IN_SKINMESHBASE];
    int32_t m_iNumAnimationNames;
    // Heap strings allocated by the name scan and freed in Destroy.
    char* m_szAnimationNames[MAX_ANIMATIONS_IN_SKINMESHBASE];
    int32_t m_iNumDescs;
    strAnimationDesc* m_pDescs[MAX_ANIMATION_DESCS];
    char m_szDefaultAnimation[SKIN_NAME_SIZE];
    strSkinMeshSocket* m_pSockets;
    ESkinMeshCollisionList m_Collisions;

private:
    void FileIn(const char* name, char* out, size_t size) const;
};
