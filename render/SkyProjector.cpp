/*
 * Keeps the light cameras and shadow map targets of the sky lights. Update moves each light camera
 * after the main camera, SetRenderTarget points the device at a slot's map and clears it, and
 * RestoreRenderTarget puts the former target back. Create only resets state; the textures are made
 * at the first request, after a device reset or when slot parameters change. m_bRendered is
 * cleared when a wide map no longer matches its light camera, and HasShadowMap reports it to the
 * lit passes. The targets live in the default pool, so they have to be released before a device
 * reset.
 */
#include "render/SkyProjector.h"

#include <algorithm>
#include <cmath>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "render/Env.h"

namespace {

const uint32_t kTextureSize = 2048;
const uint32_t kExtent = 1280;
const uint32_t kRange = 2000;
const float kFactor = 0.26f;
const uint32_t kDetailExtent = 80;
const uint32_t kDetailRange = 100;
const float kDetailFactor = 0.56f;
const float kDetailFactorLowMemory = 0.8f;
const int64_t kLowVideoMemory = 280000000;
// A wide slot keeps its light camera until the wanted eye is this far from the last one. At a
// range of 2000 the eye stands 1000 units off, so a light turned by about 0.1 radian moves it as
// far as 100 units of camera travel.
const float kRecalculateDistance = 100.0f;
const float kFarAway = -1e8f;
const float kNear = 1.0f;
const int32_t kVideoCategoryMaps = 2;
// White reads as 1.0 in the R32F target, the farthest depth, so texels that no caster covers leave
// their points lit.
const D3DCOLOR kClearFar = 0xFFFFFFFF;

// Clamps a slot number: -1 gives 0 and 7 gives the detailed slot. Recalculate,
// CreateRenderTextures and SetRenderTarget index with the number as it comes, so they need 0 to 3.
int SlotOf(int slot) { return slot < 0 ? 0 : (slot >= SKY_PROJECTOR_SLOTS ? SKY_PROJECTOR_DETAIL_SLOT : slot); }

// The sky light a slot follows: the detailed slot follows light 0.
uint32_t LightOf(int slot) { return slot == SKY_PROJECTOR_DETAIL_SLOT ? 0 : static_cast<uint32_t>(slot); }

}

ESkyProjector::ESkyProjector()
    : m_pShadowTexture{}, m_pShadowDepth{}, m_fTimeSinceShadow(0.0f), m_bCreated(0), m_bRendered{}, m_bFailureSaid{} {
    for (int i = 0; i < SKY_PROJECTOR_SLOTS; ++i) {
        m_iTextureSize[i] = kTextureSize;
        m_iOrthoExtent[i] = kExtent;
        m_iRange[i] = kRange;
        m_fShadowFactor[i] = kFactor;
    }
}

void ESkyProjector::Create() {
    Trace("ESkyProjector::Create");
    for (int i = 0; i < SKY_PROJECTOR_SLOTS; ++i) {
        // An eye this far off exceeds kRecalculateDistance, so the first Recalculate builds the
        // matrices wherever the camera is.
        m_vLastEye[i] = D3DXVECTOR3(kFarAway, kFarAway, kFarAway);
        m_bRendered[i] = 0;
        m_bFailureSaid[i] = 0;
    }
    m_DetailCasters.clear();
    m_bDetailEmpty = 0;
    m_bCreated = 1;
    m_fTimeSinceShadow = 0.0f;
    Trace("ESkyProjector::Create exit");
}

void ESkyProjector::Destroy() {
    Trace("ESkyProjector::Destroy");
    ReleaseRenderTextures();
    // With this off, Update, SetRenderTarget, HasShadowMap and the device reset handler do nothing
    // until Create is called again.
    m_bCreated = 0;
    Trace("ESkyProjector::Destroy exit");
}

void ESkyProjector::Update() {
    if (!Settings.DrawShadows || !m_bCreated) return;
    const int d = SKY_PROJECTOR_DETAIL_SLOT;
    // These three are written anew at every update, so extent, range and factor given to
    // SetSlotParams for the detailed slot hold only until the next one.
    m_iOrthoExtent[d] = kDetailExtent;
    m_iRange[d] = kDetailRange;
    m_fShadowFactor[d] =
        Debug.GetRememberedFreeVideoMemory() < kLowVideoMemory ? kDetailFactorLowMemory : kDetailFactor;
    RecalculateSlots();
    m_fTimeSinceShadow += Engine.m_fFrameTime;
}

void ESkyProjector::SetSlotParams(int slot, int textureSize, int extent, int range, float factor) {
    const int s = SlotOf(slot);
    m_iTextureSize[s] = static_cast<uint32_t>(textureSize);
    m_iOrthoExtent[s] = static_cast<uint32_t>(extent);
    m_iRange[s] = static_cast<uint32_t>(range);
    m_fShadowFactor[s] = factor;
    // Before Create the values are only stored. Afterwards all slots lose their textures, because
    // a new size needs new surfaces, and every map has to be drawn again.
    if (!m_bCreated) return;
    ReleaseRenderTextures();
    CreateAllRenderTextures();
}

void ESkyProjector::GetSlotParams(int slot, int* textureSize, int* extent, int* range, float* factor) const {
    const int s = SlotOf(slot);
    if (textureSize) *textureSize = static_cast<int>(m_iTextureSize[s]);
    if (extent) *extent = static_cast<int>(m_iOrthoExtent[s]);
    if (range) *range = static_cast<int>(m_iRange[s]);
    if (factor) *factor = m_fShadowFactor[s];
}

void ESkyProjector::RecalculateSlots() {
    for (int slot = 0; slot < SKY_PROJECTOR_SLOTS; ++slot)
        if (Env.m_bSkyLightInUse[LightOf(slot)]) Recalculate(slot);
}

// Places the slot's light camera and builds its view and projection. A wide slot returns early
// while the eye has hardly moved, which keeps its matrices matched to the map already drawn.
void ESkyProjector::Recalculate(int slot) {
    Trace("ESkyProjector::Recalculate");
    D3DXVECTOR3 d;
    Env.GetSkyLightDirection(LightOf(slot), &d);
    float length = D3DXVec3Length(&d);
    // A zero direction would otherwise divide by zero.
    if (length == 0.0f) length = 1.0f;
    d /= length;
    const D3DXVECTOR3 c = Camera.m_vPosition;
    // Standing back half the range puts the camera in the middle of the depth span: with a range
    // of 2000 the eye is 1000 units away and the far plane 1000 units behind the camera.
    D3DXVECTOR3 eye = c - d * (static_cast<float>(m_iRange[slot]) / 2.0f);
    const D3DXVECTOR3 moved = m_vLastEye[slot] - eye;
    // The detailed slot follows the camera every update; whether its map is drawn again is decided
    // where it is drawn, by what it would show.
    if (!Settings.RecalculateSkyLightEveryFrame && slot != SKY_PROJECTOR_DETAIL_SLOT &&
        D3DXVec3Length(&moved) < kRecalculateDistance) {
        Trace("ESkyProjector::Recalculate exit");
        return;
    }
    // Whole units keep the light camera, and so the map, the same while the camera stays near.
    eye = D3DXVECTOR3(std::trunc(eye.x), std::trunc(eye.y), std::trunc(eye.z));
    m_vLightDir[slot] = d;
    m_vLastEye[slot] = eye;
    // The wide map was drawn with the old matrices, so it must not be looked up with the new ones.
    if (slot != SKY_PROJECTOR_DETAIL_SLOT) m_bRendered[slot] = 0;
    const float extent = static_cast<float>(m_iOrthoExtent[slot]);
    D3DXMatrixOrthoLH(&m_mProjection[slot], extent, extent, kNear, static_cast<float>(m_iRange[slot]));
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&m_mView[slot], &eye, &c, &up);
    Trace("ESkyProjector::Recalculate exit");
}

// Makes the slot's texture and a depth surface of the same size, then refreshes its light camera.
// On failure the slot is left without a texture, so SetRenderTarget tries again at its next call.
void ESkyProjector::CreateRenderTextures(int slot) {
    Trace("ESkyProjector::CreateRenderTextures ");
    Debug.BeginVideoMemoryMeasure(kVideoCategoryMaps);
    ReleaseDeviceRef(&m_pShadowTexture[slot]);
    // The detailed slot takes its size from the shadow quality, whatever SetSlotParams stored:
    // 2048, 1024 or 512 texels an edge.
    if (slot == SKY_PROJECTOR_DETAIL_SLOT) {
        if (Settings.ShadowQuality == 0) {
            m_iTextureSize[slot] = 2048;
            m_fShadowFactor[slot] *= 0.5f;
        } else if (Settings.ShadowQuality == 1) {
            m_iTextureSize[slot] = 1024;
        } else {
            m_iTextureSize[slot] = 512;
            m_fShadowFactor[slot] *= 1.4f;
        }
    }
    const UINT edge = m_iTextureSize[slot];
    IDirect3DDevice9* device = g_pD3DInterface;
    if (!device || FAILED(device->CreateTexture(edge, edge, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT,
                                                &m_pShadowTexture[slot], nullptr))) {
        m_pShadowTexture[slot] = nullptr;
        SayFailure(slot, "CreateRenderTextures 1 failed");
        Debug.EndVideoMemoryMeasure();
        Trace("ESkyProjector::CreateRenderTextures exit 1");
        SayFailure(slot, "Shadow texture not created");
        // Set only after both messages, since SayFailure is silent once it is on.
        m_bFailureSaid[slot] = 1;
        return;
    }
    ReleaseDeviceRef(&m_pShadowDepth[slot]);
    if (FAILED(device->CreateDepthStencilSurface(edge, edge, static_cast<D3DFORMAT>(Settings.DepthStencilFormat),
                                                 D3DMULTISAMPLE_NONE, 0, TRUE, &m_pShadowDepth[slot], nullptr))) {
        m_pShadowDepth[slot] = nullptr;
        SayFailure(slot, "Sky CreateRenderTextures 2 failed");
        Debug.EndVideoMemoryMeasure();
        Trace("ESkyProjector::CreateRenderTextures exit 2");
        SayFailure(slot, "Sky Shadow depth not created");
        m_bFailureSaid[slot] = 1;
        // A texture without its depth surface is of no use, and dropping it makes HasShadowMap
        // answer false.
        ReleaseDeviceRef(&m_pShadowTexture[slot]);
        return;
    }
    Debug.EndVideoMemoryMeasure();
    Recalculate(slot);
    // Recalculate may have returned early and left the flag on, but the new texture holds no map
    // yet.
    m_bRendered[slot] = 0;
    Trace("ESkyProjector::CreateRenderTextures exit ok");
}

void ESkyProjector::SayFailure(int slot, const char* message) const {
    if (!m_bFailureSaid[slot]) Console.Print(message);
}

void ESkyProjector::CreateAllRenderTextures() {
    if (!Settings.DrawShadows || !Env.m_bSkyLightInUse[0]) return;
    CreateRenderTextures(0);
    // Slots 1 and 2 are not made here; SetRenderTarget makes them when they are first asked for.
    if (Settings.CarShadows) CreateRenderTextures(SKY_PROJECTOR_DETAIL_SLOT);
}

void ESkyProjector::ReleaseRenderTextures() {
    for (int i = 0; i < SKY_PROJECTOR_SLOTS; ++i) {
        ReleaseDeviceRef(&m_pShadowDepth[i]);
        ReleaseDeviceRef(&m_pShadowTexture[i]);
        m_bRendered[i] = 0;
    }
}

// Returns true with the device drawing into the slot's map; the caller then has to call
// RestoreRenderTarget. On false the device's target is unchanged and there is nothing to restore.
bool ESkyProjector::SetRenderTarget(int slot) {
    Trace("ESkyProjector::SetRenderTarget");
    IDirect3DDevice9* device = g_pD3DInterface;
    if (!m_bCreated || !device) return false;
    if (slot != SKY_PROJECTOR_DETAIL_SLOT && !Env.m_bSkyLightInUse[slot]) return false;
    m_fTimeSinceShadow = 0.0f;
    if (!m_pShadowTexture[slot] || !m_pShadowDepth[slot]) CreateRenderTextures(slot);
    if (!m_pShadowTexture[slot] || !m_pShadowDepth[slot]) return false;
    IDirect3DSurface9* level = nullptr;
    if (FAILED(m_pShadowTexture[slot]->GetSurfaceLevel(0, &level))) return false;
    // Saved only after the last step that can return false. One m_Saved serves all slots, so a map
    // must be finished and restored before the next is begun.
    m_Saved.Save(device);
    device->SetRenderTarget(0, level);
    // GetSurfaceLevel added a reference; the device holds its own while the surface is bound.
    level->Release();
    D3DVIEWPORT9 viewport = {};
    viewport.Width = viewport.Height = m_iTextureSize[slot];
    viewport.MaxZ = 1.0f;
    device->SetViewport(&viewport);
    device->SetDepthStencilSurface(m_pShadowDepth[slot]);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kClearFar, 1.0f, 0);
    Trace("ESkyProjector::SetRenderTarget exit");
    return true;
}

void ESkyProjector::RestoreRenderTarget() {
    Trace("ESkyProjector::RestoreRenderTarget");
    m_Saved.Restore(g_pD3DInterface);
    Trace("ESkyProjector::RestoreRenderTarget exit");
}

void ESkyProjector::InvalidateShadowMaps() {
    for (int i = 0; i < SKY_PROJECTOR_DETAIL_SLOT; ++i) m_bRendered[i] = 0;
}

bool ESkyProjector::HasShadowMap(int slot) const {
    const int s = SlotOf(slot);
    if (s == SKY_PROJECTOR_DETAIL_SLOT && m_bDetailEmpty) return false;
    return m_bCreated && m_bRendered[s] && m_pShadowTexture[s];
}

// Compares the box's bounds in map space with the map's square and far depth. The bounds can be
// larger than the turned box, so true may be given for a box that just misses, but a box that
// reaches the map is not refused.
bool ESkyProjector::InDetailReach(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXMATRIX& world) const {
    const int s = SKY_PROJECTOR_DETAIL_SLOT;
    const D3DXMATRIX toMap = world * m_mView[s] * m_mProjection[s];
    // The light camera is orthographic: the corners' map coordinates bound the box's.
    D3DXVECTOR3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    // The bits of i choose the corner: 5 is binary 101, giving the largest x, the smallest y and
    // the largest z.
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 corner((i & 1) ? boxMax.x : boxMin.x, (i & 2) ? boxMax.y : boxMin.y,
                                 (i & 4) ? boxMax.z : boxMin.z);
        D3DXVECTOR3 q;
        D3DXVec3TransformCoord(&q, &corner, &toMap);
        lo = D3DXVECTOR3(std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z));
        hi = D3DXVECTOR3(std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z));
    }
    // The lookup finds a point lit where its map coordinate is at or beyond an edge (x or y of -1 or
    // 1) or its depth at 1 or more; a small margin covers the rounding between here and the shader.
    const float margin = 1e-3f;
    // With an extent of 80, a point 40 units sideways from the light camera's axis lands on 1, the
    // edge. Depth has no lower test, so a box before the near plane still counts as in reach.
    return hi.x > -1.0f - margin && lo.x < 1.0f + margin && hi.y > -1.0f - margin && lo.y < 1.0f + margin &&
           lo.z < 1.0f + margin;
}
