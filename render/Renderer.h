#pragma once
// The scene renderer: the texture table every drawing code shares (textures by file name, with the
// companions the shader passes bind beside them and the mesh instances that use them), the
// per-frame lists of textures in use by visible objects with the pass flags they give, and the
// shader-model-3 pass sequence.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "platform/d3d9/D3D9.h"
#include "render/EffectMgr.h"
#include "render/RenderHandles.h"

const int MAX_TEXTURES = 1024;
const int TEXTURE_NAME_SIZE = 512;
const int MAX_TEXTURE_FRAMES = 127;
const int FLASH_LIGHTS = 5;

// Textures that may stand in for one texture, one picked per skinned-mesh instance.
const int TEXTURE_SUBSTITUTES = 32;
struct strtexturesubstitutes {
    char szName[64];
    char szSubstitutes[TEXTURE_SUBSTITUTES][64];
    int32_t iNumSubstitutes;
    strtexturesubstitutes* pPrev;
    strtexturesubstitutes* pNext;
};

struct strlistameshy {
    HOBJECT hOwner;
    EMesh* pMesh;
    int32_t iSubset;
    strlistameshy* pNext;
    strlistameshy* pPrev;
};

struct strlistaskinmeshy {
    HOBJECT hOwner;
    ESkinMesh* pSkinMesh;
    int32_t iSubset;
    strlistaskinmeshy* pNext;
    strlistaskinmeshy* pPrev;
};

struct strtexture {
    int32_t m_hTexture;
    char m_szName[TEXTURE_NAME_SIZE];
    uint8_t m_bListed;
    int32_t m_iWidth, m_iHeight;
    int32_t m_Format;
    uint8_t m_bAnimated;
    int32_t m_iCurrentFrame;
    int32_t m_iNumFrames;
    float m_fAnimationSpeed;
    float m_fAnimationTimer;
    uint8_t m_bAnimate;
    uint8_t m_bMirror;
    float m_fTextureDensity;
    float m_fBumpHeight;
    float m_fLavaSpeedUp, m_fLavaSpeedDown, m_fLavaMapCoef;
    uint8_t m_bForest;
    IDirect3DTexture9* m_pTexture;
    IDirect3DCubeTexture9* m_pCubeTexture;
    strtexture* m_pFrames[MAX_TEXTURE_FRAMES];
    strtexture* m_pDisplace;
    strtexture* m_pLava;
    strtexture* m_pNormal;
    strtexture* m_pDetail;
    strtexture* m_pGrow;
    strtexture* m_pEnvironmental;
    strtexture* m_pAddWater;
    float m_fAddWaterHeight;
    float m_fNormalDensity;
    float m_fAddWaterDensity;
    uint8_t m_bMultitexture;
    strtexture* m_pMultitextureR;
    float m_fMultitextureDensityR;
    strtexture* m_pMultitextureG;
    float m_fMultitextureDensityG;
    strtexture* m_pMultitextureB;
    float m_fMultitextureDensityB;
    uint8_t m_bWater;
    float m_fWaterHeight;
    float m_vWaterColor[3];
    float m_fWaterFogFar, m_fWaterFogNear, m_fWaterTransparent;
    float m_fDetailDensity;
    uint8_t m_bDetailAsNormal;
    strlistameshy* m_pMeshUsers;
    strlistaskinmeshy* m_pSkinMeshUsers;
    uint8_t m_bFullyBrightInNormalMask, m_bTransparent, m_bTranslucent, m_bAdditive, m_bStain;
    float m_fAppearDistance;
    uint8_t m_b2Sided, m_bSpecular;
    float m_fSpecularPower, m_fSpecularCone;
    uint8_t m_bNoFog, m_bNoLight;
    uint8_t m_bDoNotRender;
    // The missing normal map and description are reported once per texture record (a world's).
    uint8_t m_bNoNormalReported, m_bNoDescriptionReported;
    int32_t m_iMaterial;
    strtexture* m_pNext;
    strtexture* m_pPrev;
};

class ERenderer {
public:
    ERenderer();
    virtual ~ERenderer() = default;

    // Frame (the engine calls these at fixed points of its frame).
    void Init();
    void OnEnterWorld();
    void OnExitWorld();
    void Release() { DeleteAllTextures(); }
    void Update();
    void PreRenderScene();
    void RenderScene();
    void AddFlashLight(const float* position);
    // The pass flags of the frame, cleared at the start of every engine update.
    void ClearPassFlags();
    void BuildTextureLists();
    void PrepareTextureLists();
    void SortMeshUsers(strtexture* t);
    // The technique the sky-lit mesh and truck passes begin for a texture; the last digit is the
    // mesh pass's multitexture or the truck pass's pickup.
    static void SkyLitTechnique(ID3DXEffect* fx, const strtexture* t, bool lastDigit, char* out, size_t size);
    void MergeTextureLists();
    void SortTextureList(strtexture** list);

    // Texture table.
    HTEXTURE CreateTexture(const char* name);
    void SetTexture(int stage, HTEXTURE texture);
    strtexture* GetTextureRecord(HTEXTURE texture) const;
    strtexture* FindTextureRecord(const char* name) const;
    HTEXTURE CreateTextureForMesh(const char* fileName, EMesh* mesh, int subset);
    HTEXTURE CreateTextureForSkinMesh(const char* fileName, ESkinMesh* mesh, int subset);
    void RemoveMeshFromTextures(EMesh* mesh);
    void RemoveSkinMeshFromTextures(ESkinMesh* mesh);
    void DeleteTexture(strtexture* record);
    void DeleteAllTextures();
    strtexture* LoadTexture(const char* name, bool reduce, bool high, bool cube);
    static const char* GetFileNamePart(const char* path);
    static void GetHighVariantName(const char* path, char* out, size_t size);
    static void GetTextureFileInfo(const char* path, int32_t* width, int32_t* height, int32_t* format);
    static void DumpTextureFile(const char* path, const char* name);

    // Shader-model-3 passes.
    void RenderScene30();
    void RenderMeshesSkylight(bool translucent);
    void RenderTruckSkylight30(bool translucent);
    void RenderSkinmeshesSkylight(bool translucent);
    void SetSubsetTextures(strtexture* texture, bool withNormal);

    // Texture descriptions and substitutes, read from the description scripts; until those are
    // read every texture is undescribed.
    void LoadTextureSubstitutes() {}
    const strtexturesubstitutes* FindTextureSubstitutes(const char*) const { return nullptr; }
    void LoadTextureList() {}
    void LinkTgaDdsDescriptions() {}
    void ReportUndefinedTextures() {}
    void ReportDoubleTextures() {}
    // The sky projector's shadow maps: one slot's map, and the objects drawn into the wide maps
    // (true when a special subset was left out) and into the detailed map.
    void RenderSkyProjectorShadowMap(int slot);
    bool RenderSkyProjectorSceneShadow(const D3DXMATRIX* lightView);
    bool RenderSkyProjectorSceneDetailedShadow(const D3DXMATRIX* lightView);
    // The base sequence and the special passes; they draw nothing until those are built, and the
    // afterimage pass only takes back its request.
    void RenderScene20() {}
    void RenderPickupSecondPass() { m_bPickupSecondPass = 0; }
    void RenderSceneAmbientWater() {}
    void RenderSceneAdditive() {}
    void RenderSceneStain() {}
    void RenderSceneBW() {}
    void RenderSkinmeshesBW() {}

    uint8_t m_bFlashLightActive;
    float m_vFlashLightPositions[FLASH_LIGHTS][3];
    float m_fFlashLightTimes[FLASH_LIGHTS];
    strtexture* m_pTextures;
    IDirect3DTexture9* m_pWhiteTexture;
    strtexture* m_pTextureTable[MAX_TEXTURES];
    strtexture* m_MeshTextureList[MAX_TEXTURES + 1];
    strtexture* m_SkinMeshTextureList[MAX_TEXTURES + 1];
    strtexture* m_FrameTextureList[2 * MAX_TEXTURES + 1];
    strtexture* m_NonMeshTextureList[MAX_TEXTURES + 1];
    float m_fRenderFrameTime;
    uint8_t m_bSecondPass;
    uint8_t m_bHasSkyLitMeshes;
    uint8_t m_bHasSkyLitSkinMeshes;
    uint8_t m_bHasSkyLitTranslucent;
    uint8_t m_bHasSkinTranslucent;
    uint8_t m_bHasLightLitMeshes;
    uint8_t m_bHasWater;
    uint8_t m_bHasAdditive;
    uint8_t m_bHasStain;
    uint8_t m_bHasMeshWater;
    uint8_t m_bPickupSecondPass;

private:
    void LoadMeshCompanions(strtexture* texture);
    void SetSkyLightConstants(HEFFECT effect, bool slot3Switch, float colourFactor);
    void BeginMeshSkylightPass(HEFFECT effect);
    void SetTextureParameters(HEFFECT effect, strtexture* texture, bool multitexture);
};

extern ERenderer Renderer;
