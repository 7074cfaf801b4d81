#pragma once
// Depth maps of shadow-casting lights: cube maps for point lights and flat maps for projectors, lent
// to the lights that need them and taken back when a grant grows old; and the render target of the
// water reflection.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "platform/d3d9/D3D9.h"
#include "render/EffectMgr.h"
#include "render/SavedRenderTarget.h"

const int DEPTH_CUBE_SLOTS = 4;
const int DEPTH_GRANT_SLOTS = 3;
const int DEPTH_FLAT_SLOTS = 3;
const int DEPTH_MAX_LIGHTS = 2;
// The slot number of a light without a map.
const int32_t DEPTH_NO_MAP = 3;
const int DEPTH_MAX_CUBE_LEVEL = 9;
// Texture stages of the maps and the projected image in the lit techniques.
const DWORD DEPTH_STAGE_CUBE_0 = 4;
const DWORD DEPTH_STAGE_CUBE_1 = 5;
const DWORD DEPTH_STAGE_FLAT = 7;
const DWORD DEPTH_STAGE_PROJECTED = 15;

class EDepthMgr {
public:
    EDepthMgr();
    virtual ~EDepthMgr() = default;

    void OnEnterWorld();
    void OnExitWorld();
    void OnLostDevice();
    void OnResetDevice();
    void RequestDepthTexture(HOBJECT light);
    void ReleaseDepthTexture(HOBJECT light);
    void Update();
    void RefreshGrants();
    void RenderWaterReflection();
    // Draws every granted map whose content is out of date (the grant is new, or the light or one
    // of the objects it lights moved) and marks it valid; before the scene begins.
    void RenderDepthMaps();
    void RenderCubeDepthMap(int slot);
    void RenderFlatDepthMap(int slot);
    // Whether the light's map is drawn and up to date, so that a pass may look it up.
    bool IsDepthMapDrawn(const EObject* light) const;
    // The shadow-casting lights of an object for the lit techniques that read them: up to two point
    // lights with their cube maps and one projector with its image and flat map, each map marked
    // as used this frame so that its grant is kept.
    void SetCasterLights(HEFFECT effect, const EObject& owner);
    // Clears the stages SetCasterLights bound, so that no later pass reads a map through them.
    void UnbindCasterLights();
    void SaveRenderTarget();
    void RestoreRenderTarget();

    void CreateCubeRenderTexture(int slot);
    void CreateFlatRenderTexture(int slot);
    void CreateWaterTexture();
    void CreateRenderTextures();
    void ReleaseCubeRenderTexture(int slot);
    void ReleaseFlatRenderTexture(int slot);
    void ReleaseWaterTexture();
    void ReleaseRenderTextures();

private:
    // Draws into the bound target the meshes lit by the light that the view-projection can see
    // (for a cube face, those reaching into the face's pyramid along faceLook, with faceUp).
    void DrawCasters(HOBJECT light, const D3DXMATRIX& viewProj, const D3DXVECTOR3* faceLook, const D3DXVECTOR3* faceUp);
    bool BeginDepthTarget(IDirect3DSurface9* target, IDirect3DSurface9* depth, const D3DVIEWPORT9& viewport);
    uint64_t CasterSignature(const EObject* light) const;
    bool StillHolds(HOBJECT light, HOBJECT* drawnFor, uint64_t* signature);

public:
    HEFFECT m_hCubeDepthEffect;
    ID3DXEffect* m_pCubeDepthEffect;
    float m_fNear;
    float m_fFar;
    uint32_t m_iNumCubeLights;
    uint32_t m_iNumFlatLights;
    int32_t m_iCubeSizeLevel;
    int32_t m_iCubeSize;
    int32_t m_iShadowMapLevelOffset;
    IDirect3DCubeTexture9* m_pCubeDepth[DEPTH_CUBE_SLOTS];
    IDirect3DSurface9* m_pCubeDepthSurface[DEPTH_CUBE_SLOTS];
    D3DVIEWPORT9 m_LevelViewports[DEPTH_MAX_CUBE_LEVEL + 1];
    HOBJECT m_hCubeOwner[DEPTH_GRANT_SLOTS];
    float m_fCubeAge[DEPTH_GRANT_SLOTS];
    IDirect3DTexture9* m_pWaterTexture;
    IDirect3DSurface9* m_pWaterDepthSurface;
    D3DVIEWPORT9 m_WaterViewport;
    IDirect3DTexture9* m_pFlatDepth[DEPTH_FLAT_SLOTS];
    IDirect3DSurface9* m_pFlatDepthSurface[DEPTH_FLAT_SLOTS];
    HOBJECT m_hFlatOwner[DEPTH_GRANT_SLOTS];
    float m_fFlatAge[DEPTH_GRANT_SLOTS];
    strSavedRenderTarget m_Saved;
    int32_t m_iFlatWidth;
    int32_t m_iFlatHeight;
    // The light each map was last drawn for (none while its content is lost) and the signature of
    // that light and its casters then.
    HOBJECT m_hCubeDrawnFor[DEPTH_GRANT_SLOTS];
    uint64_t m_uCubeSignature[DEPTH_GRANT_SLOTS];
    HOBJECT m_hFlatDrawnFor[DEPTH_GRANT_SLOTS];
    uint64_t m_uFlatSignature[DEPTH_GRANT_SLOTS];
};

extern EDepthMgr DepthMgr;
