#pragma once
// The scene renderer: the texture table every drawing code shares (textures by file name, with the
// companions the shader passes bind beside them and the mesh instances that use them), the
// per-frame lists of textures in use by visible objects with the pass flags they give, and the
// shader-model-3 pass sequence.
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
    char szName[64] = {};
    char szSubstitutes[TEXTURE_SUBSTITUTES][64] = {};
    int32_t iNumSubstitutes = 0;
    strtexturesubstitutes* pPrev = nullptr;
    strtexturesubstitutes* pNext = nullptr;
};

// The description of one texture file found below the working directory, filled by the texture
// description scripts.
const int TEXTURE_PATH_TEXT = 256;
const int TEXTURE_FULL_PATH = 1024;
const int TEXTURE_FRAME_NAME_BLOCK = 128;
const int TEXTURE_FRAME_NAME_SIZE = 128;
struct strtexturepaths {
    char szFileName[TEXTURE_PATH_TEXT] = {};
    char szFullPath[TEXTURE_FULL_PATH] = {};
    char szName[TEXTURE_PATH_TEXT] = {};
    char szEffect[TEXTURE_PATH_TEXT] = {};
    char szEnvironmental[TEXTURE_PATH_TEXT] = {};
    char szNormal[TEXTURE_PATH_TEXT] = {};
    float fNormalDensity = 1.0f;
    char szDisplace[TEXTURE_PATH_TEXT] = {};
    float fBumpHeight = 1.0f;
    char szLava[TEXTURE_PATH_TEXT] = {};
    float fLavaSpeedUp = 1.0f, fLavaSpeedDown = 1.0f, fLavaMapCoef = 1.0f;
    uint8_t bMirror = 0;
    char szMultitextureR[TEXTURE_PATH_TEXT] = {};
    float fMultitextureDensityR = 1.0f;
    char szMultitextureG[TEXTURE_PATH_TEXT] = {};
    float fMultitextureDensityG = 1.0f;
    char szMultitextureB[TEXTURE_PATH_TEXT] = {};
    float fMultitextureDensityB = 1.0f;
    char (*pFrameNames)[TEXTURE_FRAME_NAME_SIZE] = nullptr;
    float fAnimationSpeed = 1.0f;
    int32_t iNumFrames = 0;
    char szAddWater[TEXTURE_PATH_TEXT] = {};
    float fAddWaterHeight = 1.0f;
    float fAddWaterDensity = 1.0f;
    uint8_t bWater = 0;
    float fWaterHeight = 16.0f;
    float vWaterColor[3] = {1.0f, 1.0f, 1.0f};
    float fWaterFogFar = 20000.0f, fWaterFogNear = 0.0f;
    float fWaterTransparent = 1.0f;
    float fTextureDensity = 0.0f;
    uint8_t bTGA = 0;
    strtexturepaths* pLinked = nullptr;
    uint8_t bDescribed = 0;
    uint8_t bPriority = 0, bTransparent = 0, bTranslucent = 0, bAdditive = 0;
    float fAppearDistance = 0.0f;
    uint8_t bStain = 0, b2Sided = 0, bDoNotRender = 0, bSpecular = 0;
    float fSpecularPower = 1.05f, fSpecularCone = 24.0f;
    uint8_t bForest = 0, bNoFog = 0, bNoLight = 0, bFullyBrightInNormalMask = 0;
    char szDetail[TEXTURE_PATH_TEXT] = {};
    float fDetailDensity = 16.0f;
    uint8_t bDetailAsNormal = 0;
    char szGrow[TEXTURE_PATH_TEXT] = {};
    int32_t iMaterial = 0;
    strtexturepaths* pPrev = nullptr;
    strtexturepaths* pNext = nullptr;
};

struct strlistameshy {
    HOBJECT hOwner;
    EMesh* pMesh;
    int32_t iSubset;
    strlistameshy* pNext;
    strlistameshy* pPrev;
    // The texture whose list holds the node, so that the mesh can take its own nodes out.
    struct strtexture* pTexture;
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
    virtual ~ERenderer();

    // Frame (the engine calls these at fixed points of its frame).
    void Init();
    void OnEnterWorld();
    void OnExitWorld();
    // A pass's complaint that would repeat every frame (a missing effect): printed once per text and world.
    void ReportOnce(const char* text);
    void Release() {
        DeleteAllTextures();
        m_HighVariantFolders.clear();
    }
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
    // "RenderScene..." or, for objects of shadow-casting lights, "RenderSceneLit...".
    // Without detailLookup, the variant for an object out of the detailed shadow map's reach.
    static void SkyLitTechnique(ID3DXEffect* fx, const strtexture* t, bool lastDigit, char* out, size_t size,
                                bool casterLit = false, bool detailLookup = true);
    void MergeTextureLists();
    void SortTextureList(strtexture** list);

    // Texture table.
    HTEXTURE CreateTexture(const char* name);
    // The texture of the file of that name in the current directory, or 0 without a word if none opens.
    HTEXTURE CreateOptionalTexture(const char* name);
    void SetTexture(int stage, HTEXTURE texture);
    strtexture* GetTextureRecord(HTEXTURE texture) const;
    strtexture* FindTextureRecord(const char* name) const;
    HTEXTURE CreateTextureForMesh(const char* fileName, EMesh* mesh, int subset);
    HTEXTURE CreateTextureForSkinMesh(const char* fileName, ESkinMesh* mesh, int subset);
    void CreateNormalTexture(strtexture* record, const strtexturepaths* description, bool reduce);
    void RemoveMeshFromTextures(EMesh* mesh);
    void RemoveSkinMeshFromTextures(ESkinMesh* mesh);
    void DeleteTexture(strtexture* record);
    void DeleteAllTextures();
    // Optional: a file that does not open leaves no record and no message.
    strtexture* LoadTexture(const char* name, bool reduce, bool high, bool cube, bool optional = false);
    static const char* GetFileNamePart(const char* path);
    void GetHighVariantName(const char* path, char* out, size_t size);
    bool IsListedInItsFolder(const char* path);
    static void GetTextureFileInfo(const char* path, int32_t* width, int32_t* height, int32_t* format);
    static void DumpTextureFile(const char* path, const char* name);

    // Shader-model-3 passes.
    void RenderScene30();
    // With shadowLit, the meshes of shadow-casting lights instead, lit by those lights too.
    void RenderMeshesSkylight(bool translucent, bool shadowLit = false);
    void RenderTruckSkylight30(bool translucent);
    void RenderSkinmeshesSkylight(bool translucent);
    void SetSubsetTextures(strtexture* texture, bool withNormal);

    // Texture descriptions: one record per texture file below the working directory, filled by the
    // description scripts.
    void LoadTextureList();
    void ScanTextureDirectory(const char* directory);
    void AddTexturePath(const char* path);
    void LoadTextureScripts();
    void LoadTextureScript(const char* path);
    strtexturepaths* FindTextureDescription(const char* name) const;
    void LinkTgaDdsDescriptions();
    void DeleteTexturePaths();
    // Texture substitutes: the textures a skinned-mesh instance may wear in place of one.
    void LoadTextureSubstitutes();
    strtexturesubstitutes* AddTextureSubstitutes();
    void DeleteTextureSubstitutes();
    const strtexturesubstitutes* FindTextureSubstitutes(const char* name) const;
    // The reports asked for by "RaportUndefinedTextures" and "RaportDoubleTextures".
    void ReportUndefinedTextures();
    void ReportDoubleTextures();
    // The sky projector's shadow maps: one slot's map, and the objects drawn into the wide maps
    // (true when a special subset was left out) and into the detailed map.
    void RenderSkyProjectorShadowMap(int slot);
    bool RenderSkyProjectorSceneShadow(const D3DXMATRIX* lightView);
    bool RenderSkyProjectorSceneDetailedShadow(const D3DXMATRIX* lightView);
    // Shader-model-2 passes.
    void RenderScene20();
    bool RenderSceneBase();
    void RenderSceneBaseT();
    void RenderMeshesSkylight20(bool translucent);
    void RenderTruckSkylight(bool translucent);
    void RenderMeshesShadowcaster(bool translucent);
    // The special passes.
    void RenderPickupSecondPass();
    void RenderSceneAmbientWater();
    void RenderSceneAdditive();
    void RenderSkinmeshesAdditive();
    void RenderSceneStain();
    void RenderSceneBW();
    void RenderSkinmeshesBW();
    // The front end's showroom: every showroom-flagged object, lit by the showroom's lamp.
    void RenderGaraz(bool basePath);

    uint8_t m_bFlashLightActive;
    float m_vFlashLightPositions[FLASH_LIGHTS][3];
    float m_fFlashLightTimes[FLASH_LIGHTS];
    strtexture* m_pTextures;
    strtexturepaths* m_pTexturePaths;
    strtexturesubstitutes* m_pTextureSubstitutes;
    // The names (letter case folded) in each folder a "_high" variant was looked for in: most meshes
    // have no such variant, and a name missing from its folder's listing needs no look-up on the disk.
    // A file added between worlds is found: the listing is read again for the next world (when the
    // textures are deleted, as at every world start), its folded names made again when it changed.
    struct HighVariantFolder {
        std::vector<std::string> listing;
        std::unordered_set<std::string> names;
        bool bCurrent = false;
    };
    // The loaded textures by their names folded to lower case (a name is loaded once).
    std::unordered_map<std::string, strtexture*> m_TextureRecordIndex;
    // The description records by their names folded to lower case; each name's record is the first
    // of the list that has it.
    std::unordered_map<std::string, strtexturepaths*> m_TextureDescriptionIndex;
    static constexpr size_t kHighVariantFolders = 256;
    std::unordered_map<std::string, HighVariantFolder> m_HighVariantFolders;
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
    std::set<std::string> m_Reported;

    // What a loaded texture takes from its description.
    static void ApplyDescription(strtexture* texture, const strtexturepaths* description);

private:
    strtexture* LoadCompanion(const char* name, bool reduce, bool high, bool cube);
    void LoadNormalCompanion(strtexture* texture, const strtexturepaths* description, bool reduce, bool high);
    const strtexturepaths* CompanionDescription(strtexture* texture);
    void LoadMeshCompanions(strtexture* texture);
    void LoadSkinMeshCompanions(strtexture* texture);
    void SetSkyLightConstants(HEFFECT effect, bool slot3Switch, float colourFactor);
    void BeginMeshSkylightPass(HEFFECT effect);
    // The sky projector's shadow maps on their stages, where the lit passes bind them.
    static void BindSkyShadowMaps(bool slot3Switch);
    void BeginSkylightPass20(HEFFECT effect);
    void SetTextureParameters(HEFFECT effect, strtexture* texture, bool multitexture, bool shaderModel3 = true);
    void SetTruckTextureParameters(HEFFECT effect, strtexture* texture, const EObject& owner, bool* parametersSet,
                                   bool shaderModel3);
};

extern ERenderer Renderer;
