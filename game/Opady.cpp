/*
 * Simulates rain in a box ahead of the camera, draws it as tall thin quads and sets the physics
 * materials of road, gravel and wheels to suit the weather. Once OnLevelStart has succeeded,
 * Update decides from the phases of Env whether it rains, sets the grip either way and, in rain,
 * moves the drops and rebuilds the vertices that Render draws. Drops are recycled: one that lands
 * or leaves the box sideways goes through Respawn. A limited number are of a second kind, which
 * falls more slowly and gets neither streak nor splash.
 */
#include "game/Opady.h"

#include <cstdlib>
#include <cstring>

#include "core/Camera.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Orientation.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "game/Player.h"
#include "physics/PhysXEngineMgr.h"
#include "render/Env.h"
#include "render/FX.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"

namespace {

const DWORD kFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const UINT kBufferBytes = OPADY_DROPS * 6 * sizeof(strOpadyVertex);
const char kAllocation[] = "OpadyVB";
const char kDropTexture[] = "tankowiec_deszcz_kropla.tga";
const D3DCOLOR kStreakColour = 0x8080A090;
const float kStreakHalfWidth = 0.03f;
const float kStreakHeight = 4.0f;
const float kSecondKindSpeed = 0.6f;
const float kGroundAbovePlayer = 0.05f;
const float kSplashRange = 30.0f;
const int kDrawnAfterFrame = 119;
const float kGripMinus = 0.05f;
const float kGripPlus = 9.0f;
const float kPowerUpRunning = 0.1f;

// Position takes 12 bytes, colour 4 and texture coordinates 8. The struct has to match kFVF, since
// its size is also the stride given to the device.
static_assert(sizeof(strOpadyVertex) == 24, "the rain's vertices are 24 bytes");

// The sign and the size come from separate random numbers. The fraction stays below 1, so the
// offset is smaller than the spread: low bits of 16384 and a spread of 20 give 5 or -5.
float RandomOffset(float spread) {
    const bool negative = std::rand() & 1;
    const float offset = static_cast<float>(std::rand() & 0xFFFF) / 65536.0f * spread;
    return negative ? -offset : offset;
}

}  // namespace

// Phases 2 and 3 are rain whatever follows them. A change into rain counts once the blend is far
// enough: from 1 to 2 at 0.5 it rains already, from 4 to 3 at 0.5 not yet.
bool COpady::IsRainWeather(int current, int next, float blend) {
    if (current == 2 || current == 3) return true;
    if (current == 1 && next == 2 && blend > 0.4f) return true;
    return current == 4 && next == 3 && blend > 0.7f;
}

float COpady::GripFactor(float gripMinusTime, float gripPlusTime) {
    float g = 1.0f;
    if (gripMinusTime > kPowerUpRunning) g = kGripMinus;
    // Tested second, so the plus wins when both are running: the factor is then 9, not 0.05.
    if (gripPlusTime > kPowerUpRunning) g = kGripPlus;
    return g;
}

// The values are absolute, not multiplied onto the last ones, so calling this on each update does
// not build up. On a dry road a factor of 0.05 gives 1.8 * 0.05 = 0.09.
void COpady::ApplyGrip(bool raining, float g) {
    if (raining) {
        PhysXEngineMgr.SetRoadMaterial(0, g, g);
        PhysXEngineMgr.SetGravelMaterial(0, 0.4f * g, 0.3f * g);
        PhysXEngineMgr.SetWheelMaterial(0, 2.0f * g, 2.0f * g);
    } else {
        PhysXEngineMgr.SetRoadMaterial(0, 1.8f * g, 1.8f * g);
        PhysXEngineMgr.SetWheelMaterial(0, 1.8f * g, 1.8f * g);
        PhysXEngineMgr.SetGravelMaterial(0, 0.9f * g, 0.6f * g);
    }
    // Left out of the factor on purpose of the code above: these wheels get 2.0 in any weather and
    // with any power-up.
    PhysXEngineMgr.SetLowGripWheelMaterial(0, 2.0f, 2.0f);
}

void COpady::TakeCamera() {
    float at[3], front[3], side[3];
    Camera.GetPosition(at);
    Camera.GetFrontVector(front);
    Camera.GetSideVector(side);
    m_vCameraFront = D3DXVECTOR3(front[0], front[1], front[2]);
    m_vCameraSide = D3DXVECTOR3(side[0], side[1], side[2]);
    // With a spread of 20 the centre lies 15 ahead of the camera, so most of the box is in front
    // of it and a quarter of the spread reaches behind.
    m_vCentre = D3DXVECTOR3(at[0], at[1], at[2]) + m_vCameraFront * (m_fSpreadZ * 0.75f);
}

void COpady::Respawn(int i, bool levelStart) {
    strOpadyDrop& d = m_Drops[i];
    d.vPos.x = m_vCentre.x + RandomOffset(m_fSpreadX);
    d.vPos.z = m_vCentre.z + RandomOffset(m_fSpreadZ);
    const float h = m_fHeightRange;
    d.vPos.y = m_vCentre.y + h - RandomFloat(h) * 0.5f;
    // At the start the drops fill the whole height of the box, later they start in its top half.
    if (levelStart) d.vPos.y -= RandomFloat(h) * 0.5f;
    // The drop gives its own place back before the limit is tested, so the counter matches the
    // number of flagged drops and a drop of the second kind keeps its kind. This relies on
    // OnLevelStart clearing the counter and the flags together.
    if (d.bSecondKind) --m_iSecondKind;
    if (m_iSecondKind < OPADY_MAX_SECOND_KIND) {
        d.bSecondKind = 1;
        ++m_iSecondKind;
    } else {
        d.bSecondKind = 0;
    }
    // The ground is a flat level taken from the player's height at this moment; it stays with the
    // drop until its next respawn, even if the player climbs meanwhile.
    m_fGround[i] = Player.m_vPosition.y + kGroundAbovePlayer;
}

void COpady::OnLevelStart() {
    // A level start without a world exit between keeps no second buffer.
    OnExitWorld();
    m_iSecondKind = 0;
    if (!g_pD3DInterface ||
        FAILED(g_pD3DInterface->CreateVertexBuffer(kBufferBytes, D3DUSAGE_WRITEONLY, kFVF, D3DPOOL_MANAGED, &m_pVB,
                                                   nullptr)) ||
        !m_pVB) {
        // m_bCreated is still 0 here, so after a failure Update and Render return at once.
        m_pVB = nullptr;
        return;
    }
    Debug.AddAllocation(kAllocation);
    // The box is put ahead of the camera first, so the drops start round it and not round the
    // last world's camera.
    TakeCamera();
    for (strOpadyDrop& d : m_Drops) d.bSecondKind = 0;
    for (int i = 0; i < OPADY_DROPS; ++i) Respawn(i, true);
    m_hTexture = Renderer.CreateTexture(kDropTexture);
    m_bCreated = 1;
}

void COpady::OnExitWorld() {
    // Makes a repeated call harmless, which OnLevelStart relies on when it calls this first.
    if (!m_bCreated) return;
    Debug.RemoveAllocation(kAllocation);
    if (m_pVB) m_pVB->Release();
    m_pVB = nullptr;
    m_bCreated = 0;
    m_bRaining = 0;
    m_iStreaks = 0;
}

void COpady::Update() {
    if (!m_bCreated) return;
    m_bRaining = IsRainWeather(Env.GetPhase(), Env.GetNextPhase(), Env.GetPhaseBlend());
    // Comes before the return for dry weather, because dry grip and the power-ups have to be
    // applied too.
    ApplyGrip(m_bRaining, GripFactor(Player.m_fGripMinusTime, Player.m_fGripPlusTime));
    if (!m_bRaining) return;
    m_iDrops = OPADY_DROPS;
    m_fDt = Engine.m_fFrameTime;
    // The order matters: MoveDrops tests against the new centre, and BuildStreaks needs the final
    // positions.
    TakeCamera();
    MoveDrops();
    BuildStreaks();
}

void COpady::MoveDrops() {
    // Outside the game the drops hang still, but Update goes on to rebuild the streaks, so they
    // keep turning to the camera.
    if (!Settings.InGame) return;
    for (int i = 0; i < OPADY_DROPS; ++i) {
        strOpadyDrop& d = m_Drops[i];
        d.vPos += m_vFallVelocity * (m_fDt * (d.bSecondKind ? kSecondKindSpeed : 1.0f));
        // Height is not tested, as the ground below ends the fall. With a centre x of 100 and a
        // spread of 20, a drop at 121 is recycled; this also moves the rain along with the camera.
        bool out = std::abs(d.vPos.x - m_vCentre.x) > m_fSpreadX || std::abs(d.vPos.z - m_vCentre.z) > m_fSpreadZ;
        if (m_fGround[i] > d.vPos.y) {
            // Has to run before Respawn, which overwrites both the position and the ground level
            // the splash uses.
            Splash(i);
            out = true;
        }
        if (out) Respawn(i, false);
    }
}

void COpady::Splash(int i) {
    const strOpadyDrop& d = m_Drops[i];
    if (d.bSecondKind) return;
    const D3DXVECTOR3 point(d.vPos.x, m_fGround[i] + 0.01f, d.vPos.z);
    float at[3];
    Camera.GetPosition(at);
    const D3DXVECTOR3 camera(at[0], at[1], at[2]);
    const D3DXVECTOR3 toPoint = point - camera;
    // Skips splashes seen from below or more than 30 units away; of the rest, about one in four is
    // shown.
    if (camera.y < point.y || D3DXVec3Length(&toPoint) > kSplashRange) return;
    if (std::rand() % 4 != 0) return;
    strFXDef splash;
    splash.Type = FX_TYPE_SPRITE;
    BoundedCopy(splash.Filename, sizeof splash.Filename, "spr_plusk.tga");
    splash.Pos = point;
    const float up[3] = {0.01f, 0.98f, 0.01f};
    splash.Orientation = EOrientation(up);
    splash.Use_Rotation = true;
    splash.Scale = D3DXVECTOR3(0.8f, 0.8f, 0.8f);
    splash.Move = false;
    splash.Additive = true;
    splash.Life_Time = 0.5f;
    splash.Grow = 1.0f;
    splash.Fade_Out = true;
    FX.AddFX(&splash);
}

void COpady::BuildStreaks() {
    const EOrientation& view = Camera.m_ViewOrientation;
    D3DXVECTOR3 w(view.m_vSide[0], view.m_vSide[1], view.m_vSide[2]);
    D3DXVec3Normalize(&w, &w);
    w *= kStreakHalfWidth;
    const D3DXVECTOR3 up(0, kStreakHeight, 0);
    m_iStreaks = 0;
    for (const strOpadyDrop& d : m_Drops) {
        // Skipped drops leave no gap: the vertices are packed by m_iStreaks, so the copy and the
        // draw call can take one unbroken run from the start.
        if (d.bSecondKind) continue;
        // The quad stands upright and widens along the camera's side vector, 0.03 each way. The
        // drop's position is the middle of its bottom edge, and a-b-c and a-c-e are the two
        // triangles.
        const D3DXVECTOR3 a = d.vPos - w, b = d.vPos + w, c = b + up, e = a + up;
        strOpadyVertex* v = &m_Vertices[m_iStreaks * 6];
        auto put = [&](int k, const D3DXVECTOR3& p, float u, float t) {
            v[k] = strOpadyVertex{p.x, p.y, p.z, kStreakColour, u, t};
        };
        put(0, a, 0.1f, 1.0f);
        put(1, b, 0.9f, 1.0f);
        put(2, c, 0.9f, 0.0f);
        put(3, a, 0.1f, 1.0f);
        put(4, c, 0.9f, 0.0f);
        put(5, e, 0.1f, 0.0f);
        ++m_iStreaks;
    }
    if (!m_pVB) return;
    void* data = nullptr;
    if (FAILED(m_pVB->Lock(0, 0, &data, 0)) || !data) {
        m_pVB->Unlock();
        return;
    }
    // Copies just the part in use: 100 streaks are 600 vertices or 14400 bytes. The buffer has
    // room for a streak from each drop.
    std::memcpy(data, m_Vertices, static_cast<size_t>(m_iStreaks) * 6 * sizeof(strOpadyVertex));
    m_pVB->Unlock();
}

void COpady::Render() {
    if (!m_bCreated || MainGame.m_iLicznik <= kDrawnAfterFrame || !m_bRaining || Player.m_bInTunnel) return;
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d || !m_pVB || m_iStreaks == 0) return;
    // Depth writes are restored too: the passes after the rain expect them on.
    const D3DRENDERSTATETYPE saved[] = {D3DRS_BLENDOP,   D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                                        D3DRS_DESTBLEND, D3DRS_LIGHTING,         D3DRS_ZWRITEENABLE};
    DWORD values[sizeof saved / sizeof saved[0]];
    for (size_t i = 0; i < sizeof saved / sizeof saved[0]; ++i) d->GetRenderState(saved[i], &values[i]);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The source is multiplied by itself and added to the picture, so a channel of 0.5 adds 0.25
    // and black adds nothing. Alpha plays no part in these factors.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The vertices are already in world coordinates, so the world matrix must not move them again.
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    Renderer.SetTexture(0, m_hTexture);
    d->SetFVF(kFVF);
    d->SetStreamSource(0, m_pVB, 0, sizeof(strOpadyVertex));
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(m_iStreaks) * 2);
    for (size_t i = 0; i < sizeof saved / sizeof saved[0]; ++i) d->SetRenderState(saved[i], values[i]);
    // Culling was switched off above but is not in the saved list, so it is set separately here,
    // through the cache.
    RenderStateCache.SetCullMode(true);
}
