/*
 * Declares the effect record and the manager that owns the records in a doubly linked list, newest
 * first. A record is made by CreateEffect and lives until DeleteEffects, and callers work on it
 * directly through the HEFFECT pointer, reading the cached handles and the D3DX effect from it.
 */
#pragma once
// The effect manager: every "fx\*.fxc" loaded once at engine start, one record per effect, found by
// name; each record caches the handles of the parameters and techniques the passes set most often.
#include "platform/d3dx/D3DXEffect.h"

const int EFFECT_NAME_SIZE = 256;
const int EFFECT_PATH_SIZE = 512;

// The cached handles belong to this record's own effect and must not be used with another one.
struct streffect {
    char name[EFFECT_NAME_SIZE];
    char path[EFFECT_PATH_SIZE];
    ID3DXEffect* effect;

    // From here to the techniques: top-level parameter handles, null where the effect doesn't
    // declare the name.
    D3DXHANDLE g_SkyLightDir;
    D3DXHANDLE g_SkyLightDiffuse;
    D3DXHANDLE g_AmbientLightDiffuse;
    D3DXHANDLE g_LightPos;
    D3DXHANDLE g_Texture;
    D3DXHANDLE g_mWorld;
    D3DXHANDLE g_mView;
    D3DXHANDLE g_mViewInv;
    D3DXHANDLE g_mProj;
    D3DXHANDLE g_mWorldView;
    D3DXHANDLE g_mWorldViewProjection;
    D3DXHANDLE g_CameraPosition;
    D3DXHANDLE g_CameraModel;
    D3DXHANDLE g_fDetailDensity;
    D3DXHANDLE g_fNormalDensity;
    D3DXHANDLE g_fDebugLights;
    D3DXHANDLE g_WaterColor;
    D3DXHANDLE g_SpecularPower;
    D3DXHANDLE g_SpecularCone;
    D3DXHANDLE g_FogColor;
    D3DXHANDLE g_FogFar;
    D3DXHANDLE g_FogNear;
    D3DXHANDLE SHADOW_EPSILON;
    D3DXHANDLE SMAP_SIZE;
    D3DXHANDLE SMAP_SIZE1;
    D3DXHANDLE mWorldMatrixArray;
    D3DXHANDLE CurNumBones;
    D3DXHANDLE g_bDrawSpecular;
    D3DXHANDLE g_fTextureDensity;
    D3DXHANDLE g_bDrawTransparent;
    D3DXHANDLE g_bDrawTranslucent;
    D3DXHANDLE g_bUseSkyLight;
    D3DXHANDLE g_bFullyBrightINM;
    D3DXHANDLE g_bDrawDetail;
    D3DXHANDLE g_bDetailAsNormal;
    D3DXHANDLE g_fBumpHeight;
    D3DXHANDLE g_fFresnelCoef;
    D3DXHANDLE g_bUseLight;
    D3DXHANDLE g_vLightPos;
    D3DXHANDLE g_vLightDiffuse;
    D3DXHANDLE g_fLightRange;
    D3DXHANDLE g_fLightPower;
    D3DXHANDLE cShadowResolution;
    D3DXHANDLE g_fMultitextureDensityR;
    D3DXHANDLE g_fMultitextureDensityG;
    D3DXHANDLE g_fMultitextureDensityB;
    // Taken through AddEffectParam like g_SkyLightDir; no pass sets it.
    D3DXHANDLE g_SkyLightDirUnused;

    // Technique handles, looked up by these same names; null when the effect lacks the technique.
    D3DXHANDLE RenderScene;
    D3DXHANDLE RenderSceneBase;
    D3DXHANDLE RenderSceneBaseT;
    D3DXHANDLE RenderSceneAmbientWater;

    // Towards older records; prev leads towards newer ones and is null at the head.
    streffect* next;
    streffect* prev;
};

// A plain pointer without reference counting: it is valid only until DeleteEffects runs.
typedef streffect* HEFFECT;

class EEffectMgr {
public:
    virtual ~EEffectMgr() = default;
    void Init();
    void LoadEffects();
    HEFFECT CreateEffect(const char* name, const char* path);
    HEFFECT FindEffect(const char* name) const;
    // Looks the name up in the effect at the head of the list, the one created last.
    void AddEffectParam(D3DXHANDLE* out, const char* name);
    void OnLostDevice();
    void OnResetDevice();
    void DeleteEffects();
    void Release();

    bool m_bInitialized = false;
    streffect* m_pEffects = nullptr;
};

extern EEffectMgr EffectMgr;
