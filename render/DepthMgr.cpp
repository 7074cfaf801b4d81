/*
 * Creates the render targets for the shadow depth maps and the water reflection, and lends the
 * depth maps to lights for a limited time. OnEnterWorld counts the shadow-casting lights, and the
 * counts set how many slots are filled and searched. RequestDepthTexture gives a free slot to a
 * light, Update ages the grant and ends it, and RefreshGrants restarts the age while the light's
 * map is in use. Textures, owners and ages share the slot index. A lost device costs the textures
 * but not the grants, so OnResetDevice fills the same slots again.
 */
#include "render/DepthMgr.h"

#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "render/Env.h"

namespace {

const float kNear = 0.1f;
const float kFar = 2000.0f;
const int32_t kFlatSize = 512;
const uint32_t kFlagCastsShadows = 0x10;
// How long a grant lasts without a refresh. Update restarts nothing itself; it ends a grant once
// the age is above the limit.
const float kCubeGrantSeconds = 1.0f;
const float kFlatGrantSeconds = 5.0f;
const int32_t kVideoCategoryMaps = 2;
const D3DCOLOR kWaterClear = 0xFF808080;

D3DVIEWPORT9 Viewport(DWORD edge) {
    D3DVIEWPORT9 v = {};
    v.Width = edge;
    v.Height = edge;
    v.MinZ = 0.0f;
    v.MaxZ = 1.0f;
    return v;
}

// The epsilons of the cube-depth effect by shadow quality.
void EpsilonsFor(int32_t quality, float* fixed, float* variable) {
    switch (quality) {
    case 0: *fixed = 4.2f, *variable = 26.0f; break;
    case 1: *fixed = 6.0f, *variable = 32.0f; break;
    // Every quality other than 0 and 1 gets the largest pair, just as OnEnterWorld gives it the
    // smallest cube.
    default: *fixed = 32.0f, *variable = 40.0f; break;
    }
}

}

EDepthMgr::EDepthMgr()
    : m_hCubeDepthEffect(nullptr), m_pCubeDepthEffect(nullptr), m_fNear(kNear), m_fFar(kFar), m_iNumCubeLights(0),
      m_iNumFlatLights(0), m_iCubeSizeLevel(0), m_iCubeSize(0), m_iShadowMapLevelOffset(0), m_pCubeDepth{},
      m_pCubeDepthSurface{}, m_LevelViewports{}, m_hCubeOwner{}, m_fCubeAge{}, m_pWaterTexture(nullptr),
      m_pWaterDepthSurface(nullptr), m_WaterViewport{}, m_pFlatDepth{}, m_pFlatDepthSurface{}, m_hFlatOwner{},
      m_fFlatAge{}, m_iFlatWidth(kFlatSize),
      m_iFlatHeight(kFlatSize), m_hCubeDrawnFor{}, m_uCubeSignature{}, m_hFlatDrawnFor{}, m_uFlatSignature{} {}

// The light objects must be in the object table by now, because the counts are taken from it.
// Counts and cube size come before the textures, whose creation loops read them.
void EDepthMgr::OnEnterWorld() {
    m_iNumCubeLights = m_iNumFlatLights = 0;
    for (int slot = OBJECTS_LIGHT_FIRST; slot < g_iFreeIdxLight; ++slot) {
        const EObject& o = Engine.m_Objects[slot];
        if (!o.m_bUsed || !(o.m_dwFlags & kFlagCastsShadows)) continue;
        if (o.m_iType == OT_LIGHT) ++m_iNumCubeLights;
        if (o.m_iType == OT_PROJECTOR) ++m_iNumFlatLights;
    }
    // Lights above the limit are not shut out: they compete with the others for the same slots in
    // RequestDepthTexture.
    if (m_iNumCubeLights > DEPTH_MAX_LIGHTS) m_iNumCubeLights = DEPTH_MAX_LIGHTS;
    if (m_iNumFlatLights > DEPTH_MAX_LIGHTS) m_iNumFlatLights = DEPTH_MAX_LIGHTS;
    // The level is the power of two of the cube's edge: quality 0 gives 1 << 9 = 512 texels,
    // quality 1 gives 128, the rest 32. It is kept beside the size because it also bounds the mip
    // viewports and gives SetCasterLights its shadow resolution.
    m_iCubeSizeLevel = Settings.ShadowQuality == 0 ? 9 : (Settings.ShadowQuality == 1 ? 7 : 5);
    m_iCubeSize = 1 << m_iCubeSizeLevel;

    m_hCubeDepthEffect = EffectMgr.FindEffect("CubeDepth");
    m_pCubeDepthEffect = m_hCubeDepthEffect ? m_hCubeDepthEffect->effect : nullptr;
    // The null pointer stays behind as a mark: OnResetDevice and RenderDepthMaps both return at
    // once when they find it.
    if (!m_pCubeDepthEffect) {
        Console.Print("No CubeDepth effect");
        return;
    }
    float fixed = 0.0f, variable = 0.0f;
    EpsilonsFor(Settings.ShadowQuality, &fixed, &variable);
    m_pCubeDepthEffect->SetFloat("g_fEpsilonStaly", fixed);
    m_pCubeDepthEffect->SetFloat("g_fEpsilonZmienny", variable);
    CreateRenderTextures();
    CreateWaterTexture();
    std::memset(m_hCubeOwner, 0, sizeof m_hCubeOwner);
    std::memset(m_hFlatOwner, 0, sizeof m_hFlatOwner);
}

void EDepthMgr::OnExitWorld() {
    ReleaseWaterTexture();
    ReleaseRenderTextures();
    std::memset(m_hCubeOwner, 0, sizeof m_hCubeOwner);
    std::memset(m_hFlatOwner, 0, sizeof m_hFlatOwner);
}

// Direct3D 9 cannot reset a device while resources in D3DPOOL_DEFAULT still exist, so the targets
// made here must go first. The owner tables are left alone and lights keep their slots over the
// reset.
void EDepthMgr::OnLostDevice() {
    ReleaseRenderTextures();
    ReleaseWaterTexture();
}

// Relies on the counts and sizes of the last OnEnterWorld. New textures hold no picture; their
// cleared drawn-for entries make RenderDepthMaps draw the owned ones again.
void EDepthMgr::OnResetDevice() {
    if (!m_pCubeDepthEffect) return;
    CreateRenderTextures();
    CreateWaterTexture();
}

// Texture and depth surface are created independently. Whichever fails is left null with a console
// message, and RenderCubeDepthMap skips a slot that lacks either.
void EDepthMgr::CreateCubeRenderTexture(int slot) {
    Trace("ESkyProjector::CreateRenderTextures ");
    IDirect3DDevice9* d = g_pD3DInterface;
    ReleaseDeviceRef(&m_pCubeDepth[slot]);
    // Only slots below DEPTH_GRANT_SLOTS have a drawn-for entry to reset.
    if (slot < DEPTH_GRANT_SLOTS) m_hCubeDrawnFor[slot] = nullptr;
    const UINT edge = static_cast<UINT>(m_iCubeSize);
    // Zero levels asks Direct3D for the full mip chain; RenderCubeDepthMap draws into level 0 of
    // each face.
    if (!d || FAILED(d->CreateCubeTexture(edge, 0, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT,
                                          &m_pCubeDepth[slot], nullptr))) {
        m_pCubeDepth[slot] = nullptr;
        Console.Print("Unable to create R32F cubemap");
    }
    ReleaseDeviceRef(&m_pCubeDepthSurface[slot]);
    // One depth surface serves all six faces, since BeginDepthTarget clears it before each of
    // them.
    if (!d || FAILED(d->CreateDepthStencilSurface(edge, edge, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                  &m_pCubeDepthSurface[slot], nullptr))) {
        m_pCubeDepthSurface[slot] = nullptr;
        Console.Print("Unable to create depth/stencil surface");
        return;
    }
    if (m_pCubeDepth[slot]) Trace("ESkyProjector::CreateRenderTextures exit ok");
}

void EDepthMgr::CreateFlatRenderTexture(int slot) {
    Trace("EDepthMgr::CreateFlatRenderTexture");
    IDirect3DDevice9* d = g_pD3DInterface;
    ReleaseDeviceRef(&m_pFlatDepth[slot]);
    m_hFlatDrawnFor[slot] = nullptr;
    if (!d ||
        FAILED(d->CreateTexture(static_cast<UINT>(m_iFlatWidth), static_cast<UINT>(m_iFlatHeight), 1,
                                D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &m_pFlatDepth[slot], nullptr))) {
        m_pFlatDepth[slot] = nullptr;
        Console.Print("Unable to create R32F depth map");
    }
    ReleaseDeviceRef(&m_pFlatDepthSurface[slot]);
    // Discard is TRUE here, so the depth content may be lost once another surface is set. That
    // does no harm, because BeginDepthTarget clears it before each drawing.
    if (!d || FAILED(d->CreateDepthStencilSurface(static_cast<UINT>(m_iFlatWidth), static_cast<UINT>(m_iFlatHeight),
                                                  static_cast<D3DFORMAT>(Settings.DepthStencilFormat),
                                                  D3DMULTISAMPLE_NONE, 0, TRUE, &m_pFlatDepthSurface[slot], nullptr))) {
        m_pFlatDepthSurface[slot] = nullptr;
        Console.Print("Unable to create depth/stencil surface");
        return;
    }
    if (m_pFlatDepth[slot]) Trace("ESkyProjector::CreateFlatRenderTexture exit ok");
}

void EDepthMgr::CreateWaterTexture() {
    Trace("ESkyProjector::CreateWaterTexture ");
    IDirect3DDevice9* d = g_pD3DInterface;
    ReleaseDeviceRef(&m_pWaterTexture);
    // Texture, viewport and depth surface all take this edge: Direct3D 9 needs a depth surface at
    // least as large as the render target.
    const DWORD edge = Settings.ShadowMapSize == 0 ? 1024 : (Settings.ShadowMapSize == 1 ? 512 : 128);
    m_WaterViewport = Viewport(edge);
    if (!d || FAILED(d->CreateTexture(edge, edge, 0, D3DUSAGE_RENDERTARGET, g_d3dpp.BackBufferFormat, D3DPOOL_DEFAULT,
                                      &m_pWaterTexture, nullptr))) {
        m_pWaterTexture = nullptr;
        Console.Print("Unable to create water texture");
    }
    ReleaseDeviceRef(&m_pWaterDepthSurface);
    if (!d || FAILED(d->CreateDepthStencilSurface(edge, edge, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                  &m_pWaterDepthSurface, nullptr))) {
        m_pWaterDepthSurface = nullptr;
        Console.Print("Unable to create depth/stencil watersurface");
        return;
    }
    if (m_pWaterTexture) Trace("ESkyProjector::CreateWaterTexture exit ok");
}

void EDepthMgr::CreateRenderTextures() {
    Debug.BeginVideoMemoryMeasure(kVideoCategoryMaps);
    // Only the cubes depend on ShadowMapsOn; the flat maps are made whatever it says.
    if (Settings.ShadowMapsOn)
        for (uint32_t i = 0; i < m_iNumCubeLights; ++i) {
            // Releasing the pair first keeps the old depth surface from taking up video memory
            // while the new cube is allocated.
            ReleaseCubeRenderTexture(static_cast<int>(i));
            CreateCubeRenderTexture(static_cast<int>(i));
        }
    for (uint32_t i = 0; i < m_iNumFlatLights; ++i) {
        ReleaseFlatRenderTexture(static_cast<int>(i));
        CreateFlatRenderTexture(static_cast<int>(i));
    }
    // Each level halves the edge: for level 7 the viewports run 128, 64, 32 and so on down to 1.
    for (int level = 0; level <= m_iCubeSizeLevel && level <= DEPTH_MAX_CUBE_LEVEL; ++level)
        m_LevelViewports[level] = Viewport(static_cast<DWORD>(m_iCubeSize >> level));
    Debug.EndVideoMemoryMeasure();
}

// Forgetting the light as well makes IsDepthMapDrawn answer false for this slot until it is drawn
// again.
void EDepthMgr::ReleaseCubeRenderTexture(int slot) {
    ReleaseDeviceRef(&m_pCubeDepthSurface[slot]);
    ReleaseDeviceRef(&m_pCubeDepth[slot]);
    if (slot < DEPTH_GRANT_SLOTS) m_hCubeDrawnFor[slot] = nullptr;
}

void EDepthMgr::ReleaseFlatRenderTexture(int slot) {
    ReleaseDeviceRef(&m_pFlatDepthSurface[slot]);
    ReleaseDeviceRef(&m_pFlatDepth[slot]);
    m_hFlatDrawnFor[slot] = nullptr;
}

void EDepthMgr::ReleaseWaterTexture() {
    ReleaseDeviceRef(&m_pWaterDepthSurface);
    ReleaseDeviceRef(&m_pWaterTexture);
}

void EDepthMgr::ReleaseRenderTextures() {
    Debug.BeginVideoMemoryMeasure(kVideoCategoryMaps);
    // Every slot is released, also those above this world's counts: a reset of the counts at the next
    // world entry must not leave a map behind.
    for (int i = 0; i < DEPTH_CUBE_SLOTS; ++i) ReleaseCubeRenderTexture(i);
    for (int i = 0; i < DEPTH_FLAT_SLOTS; ++i) ReleaseFlatRenderTexture(i);
    Debug.EndVideoMemoryMeasure();
}

// Lends the lowest free slot. When none is free the light's map fields stay unchanged and it can
// ask again. The light must not hold a map yet: the owner table is not searched for it, so a
// second call would take a second slot.
void EDepthMgr::RequestDepthTexture(HOBJECT light) {
    if (!light || !light->m_bUsed || (light->m_iType != OT_LIGHT && light->m_iType != OT_PROJECTOR)) return;
    const bool report = !light->m_bDepthRequestReported;
    if (report) Console.Print_ss(light->m_szName, " requests depth texture.");
    // Set whether or not a slot is found, so while it stays set a light refused at first is
    // granted one later without a console line.
    light->m_bDepthRequestReported = 1;
    int granted = -1;
    if (light->m_iType == OT_PROJECTOR) {
        if (!Settings.DrawProjectors) return;
        for (uint32_t i = 0; i < m_iNumFlatLights && granted < 0; ++i)
            if (!m_hFlatOwner[i]) granted = static_cast<int>(i);
        if (granted < 0) return;
        m_hFlatOwner[granted] = light;
        m_fFlatAge[granted] = 0.0f;
        if (report) {
            char line[128];
            std::snprintf(line, sizeof line, "granted texture %i for object %s", granted, light->m_szName);
            Console.Print(line);
        }
    } else {
        for (uint32_t i = 0; i < m_iNumCubeLights && granted < 0; ++i)
            if (!m_hCubeOwner[i]) granted = static_cast<int>(i);
        if (granted < 0) return;
        m_hCubeOwner[granted] = light;
        m_fCubeAge[granted] = 0.0f;
    }
    light->m_bHasDepthMap = 1;
    light->m_iDepthMap = granted;
    // Marking the map out of date brings the slot to its renderer. If the slot still holds this
    // light's picture and nothing has moved, StillHolds marks it valid without drawing.
    light->m_bDepthMapValid = 0;
}

// The light's type picks the table, so it must be the same as at the request. Texture and
// drawn-for entry are kept, which lets a light that gets the same slot back reuse its picture.
void EDepthMgr::ReleaseDepthTexture(HOBJECT light) {
    if (!light) return;
    HOBJECT* owners = light->m_iType == OT_PROJECTOR ? m_hFlatOwner : m_hCubeOwner;
    const uint32_t count = light->m_iType == OT_PROJECTOR ? m_iNumFlatLights : m_iNumCubeLights;
    for (uint32_t i = 0; i < count; ++i)
        if (owners[i] == light) owners[i] = nullptr;
    light->m_bHasDepthMap = 0;
    light->m_iDepthMap = DEPTH_NO_MAP;
}

void EDepthMgr::Update() {
    const float dt = Engine.m_fFrameTime;
    for (uint32_t i = 0; i < m_iNumCubeLights; ++i) {
        if (!m_hCubeOwner[i]) continue;
        m_fCubeAge[i] += dt;
        if (m_fCubeAge[i] > kCubeGrantSeconds) ReleaseDepthTexture(m_hCubeOwner[i]);
    }
    for (uint32_t i = 0; i < m_iNumFlatLights; ++i) {
        if (!m_hFlatOwner[i]) continue;
        m_fFlatAge[i] += dt;
        if (m_fFlatAge[i] > kFlatGrantSeconds) ReleaseDepthTexture(m_hFlatOwner[i]);
    }
}

// SetCasterLights raises m_bDepthMapUsed when it passes a light to an effect; here the flag is
// only read. With ShadowMapsOn off, cube ages run on and Update ends those grants.
void EDepthMgr::RefreshGrants() {
    if (Settings.ShadowMapsOn)
        for (uint32_t i = 0; i < m_iNumCubeLights; ++i)
            if (m_hCubeOwner[i] && m_hCubeOwner[i]->m_bDepthMapUsed) m_fCubeAge[i] = 0.0f;
    for (uint32_t i = 0; i < m_iNumFlatLights; ++i)
        if (m_hFlatOwner[i] && m_hFlatOwner[i]->m_bDepthMapUsed) m_fFlatAge[i] = 0.0f;
}

// The state goes into the one m_Saved that RestoreRenderTarget reads, so each pass calls the two
// as a pair.
void EDepthMgr::SaveRenderTarget() { m_Saved.Save(g_pD3DInterface); }

void EDepthMgr::RestoreRenderTarget() {
    Trace("EProjector::RestoreRenderTarget");
    m_Saved.Restore(g_pD3DInterface);
    Trace("EProjector::RestoreRenderTarget exit");
}

// Draws the environment alone into the water texture, and does nothing without an object named
// "water" or without both water surfaces.
void EDepthMgr::RenderWaterReflection() {
    HOBJECT water = Engine.FindObject("water", false);
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!water || !d || !m_pWaterTexture || !m_pWaterDepthSurface) return;
    const D3DXVECTOR3 p = water->m_vPosition;
    const D3DXVECTOR3 a = p - D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 b = p + D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    D3DXPLANE plane;
    // The order of the points turns the normal upwards: (-1,0,0) x (0,0,1) = (0,1,0). Water at
    // height 3 gives the plane (0, 1, 0, -3).
    D3DXPlaneFromPoints(&plane, &p, &a, &b);
    d->SetClipPlane(0, &plane.a);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    SaveRenderTarget();
    IDirect3DSurface9* level = nullptr;
    if (SUCCEEDED(m_pWaterTexture->GetSurfaceLevel(0, &level))) {
        d->SetDepthStencilSurface(m_pWaterDepthSurface);
        d->SetRenderTarget(0, level);
        // Must follow SetRenderTarget, which in Direct3D 9 resets the viewport to the whole
        // target.
        d->SetViewport(&m_WaterViewport);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kWaterClear, 1.0f, 0);
        Env.Render();
        // GetSurfaceLevel added a reference; if kept, it would hold the texture alive past
        // ReleaseWaterTexture and block a device reset.
        level->Release();
    }
    RestoreRenderTarget();
    // Reached also when no surface was obtained; left on, the plane would cut whatever is drawn
    // next.
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}
