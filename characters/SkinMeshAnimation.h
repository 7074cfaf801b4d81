#pragma once
// Binary animations ("BINA" files): per bone three key tracks, evaluated at a layer's time into the
// link fields, one evaluation slot per bone name shared by every model.
#include <cstdint>

#include "platform/d3dx/D3DXMath.h"

const int SKIN_NAME_SIZE = 128;
const int BIN_ANIMATION_VERSION = 2;
const int MAX_ANIMATIONS_IN_SKINMESHBASE = 1000;

struct strLinkField {
    char szName[SKIN_NAME_SIZE] = {};
    D3DXVECTOR3 vTranslation;
    D3DXQUATERNION qRotation = D3DXQUATERNION(0, 0, 0, 1);
    D3DXVECTOR3 vScale;
    D3DXMATRIX mMatrix = IdentityMatrix();
    bool bLayerMask[3] = {true, true, true};
    strLinkField* pNext = nullptr;

    static D3DXMATRIX IdentityMatrix() {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }
};

struct tNodeAnim {
    char szName[SKIN_NAME_SIZE] = {};
    strLinkField* pLinkField = nullptr;
    D3DXVECTOR3 vDefaultTranslation;
    D3DXQUATERNION qDefaultRotation;
    D3DXVECTOR3 vDefaultScale;
    int32_t iNumTranslationKeys = 0;
    int32_t iNumRotationKeys = 0;
    int32_t iNumScaleKeys = 0;
    float* fTimeTranslation = nullptr;
    float* fTimeRotation = nullptr;
    float* fTimeScale = nullptr;
    D3DXVECTOR3* vTranslation = nullptr;
    D3DXQUATERNION* qRotation = nullptr;
    D3DXVECTOR3* vScale = nullptr;
};

// Playback speed and a rotation of the skeleton's root, from a description line or a common
// animation's "standard_params" line.
struct strStandardParams {
    float fPitch = 0.0f;
    float fYaw = 0.0f;
    float fRoll = 0.0f;
    double dSpeed = 1.0;
    D3DXMATRIX mRotation = strLinkField::IdentityMatrix();

    // Pitch, yaw, roll in degrees and the speed from four words of a line (a missing word reads 0).
    void ReadFromWords(const char* line, int firstWord);
};

struct strSkinMeshAnimation {
    char szName[SKIN_NAME_SIZE] = {};
    bool bCommon = false;
    bool bDefault = false;
    int32_t iNumTracks = 0;
    tNodeAnim* pTracks = nullptr;
    double dKeyTimeScale = 0.0;
    double dDuration = 0.0;
    strStandardParams Params;
    int32_t iBytesAllocated = 0;
};

struct ESkinMeshAnimLayer {
    int32_t iSlot = -1;
    bool bLoop = false;
    double dTime = 0.0;
    bool bFinished = false;
    double dBlendDuration = 0.0;
    double dBlendRemaining = 0.0;
    int32_t iLayer = 0;
};

class ESkinMeshAnimation {
public:
    virtual ~ESkinMeshAnimation() { FreeLinkFields(); }

    bool Load_Animation_From_Bin_File(const char* path, strSkinMeshAnimation* animation);
    void Evaluate(const strSkinMeshAnimation* animation, ESkinMeshAnimLayer* layer);
    void ResetLinkFields();
    bool FindLinkField(const char* name, strLinkField** out) const;
    void GetLinkField(const char* name, strLinkField** out);
    void FreeKeys(strSkinMeshAnimation* animation);
    void FreeLinkFields();
    void Destroy() { FreeLinkFields(); }
    int CountLinkFields() const;

private:
    strLinkField* m_pLinkFields = nullptr;
};

extern ESkinMeshAnimation SkinMeshAnimation;

// A new animation record, registered, with no tracks and identity standard parameters.
strSkinMeshAnimation* NewSkinMeshAnimation();
// Frees the keys and the record, removing its registration.
void DeleteSkinMeshAnimation(strSkinMeshAnimation* animation);
