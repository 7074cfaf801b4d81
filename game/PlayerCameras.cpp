// The player's four views (cabin, bumper, near and far chase), the look-back view, the steering
// wheel in the cabin, the speed-dependent field of view and the debug fly camera.
#include <algorithm>
#include <cmath>

#include "core/Camera.h"
#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Input.h"
#include "core/Mouse.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "physics/PhysXEngineMgr.h"

namespace {

const float kPi = 3.14159265f;
const float kLagWindow = 0.3f;
const uint32_t kFlagVisible = 0x1;

// Stops exactly at the target. The step must not be negative, or the value would move away from
// it.
float MoveTowards(float value, float target, float step) {
    if (value < target) return std::min(value + step, target);
    return std::max(value - step, target);
}

EOrientation Looking(const D3DXVECTOR3& direction) {
    EOrientation o;
    D3DXVECTOR3 d = direction;
    // A vector of almost no length has no direction to normalise, so the view falls back to the z
    // axis.
    if (D3DXVec3Length(&d) < 1e-6f) d = D3DXVECTOR3(0, 0, 1);
    D3DXVec3Normalize(&d, &d);
    o.SetDirection(&d.x);
    return o;
}

void Turn(EOrientation* o, const float* axis, float angle) { o->RotateAxis(axis, angle); }

}  // namespace

// Makes the history look like 20 s of standing at one point. Both lag windows then have the same
// mean, and ChaseLagFor gives no lag after a jump.
void CPlayer::FillCameraHistory(const D3DXVECTOR3& at) {
    for (int i = 0; i < HISTORY; ++i) {
        m_vHistoryPos[i] = at;
        m_fHistoryTime[i] = 0.1f;
    }
}

bool CPlayer::HistoryWindowMean(float skip, float window, D3DXVECTOR3* out) const {
    // Walk from the newest entry: the first `skip` seconds are passed over, the next `window`
    // seconds are averaged, each entry weighted by the part of it inside the window.
    D3DXVECTOR3 sum(0, 0, 0);
    float weight = 0.0f, t = 0.0f;
    for (int i = 0; i < HISTORY; ++i) {
        const float d = m_fHistoryTime[i];
        if (!(d > 0.0f)) continue;  // a zero frame time adds no weight and divides nothing
        // With skip and window both 0.3 and frames of 0.25 s, the first entry is passed over, the
        // second counts 0.2 / 0.25 = 0.8 and the third 0.1 / 0.25 = 0.4.
        const float from = std::max(t, skip), to = std::min(t + d, skip + window);
        t += d;
        if (to <= from) {
            if (t >= skip + window) break;
            continue;
        }
        const float w = (to - from) / d;
        sum += m_vHistoryPos[i] * w;
        weight += w;
        if (t >= skip + window) break;
    }
    if (!(weight > 0.0f)) return false;
    *out = sum / weight;
    return true;
}

// Look-back wins over the chosen camera. Only the chase views advance the position history and the
// swing, so these stand still in the other views and resume from old entries.
void CPlayer::UpdateCameras() {
    if (!m_hTruck) return;
    if (m_bLookBack) {
        m_vCameraPosition = m_vPosition + m_vUp * 2.2f;
        EOrientation o = Looking(m_vFront);
        Turn(&o, &m_vUp.x, kPi);
        m_CameraOrientation = o;
        Camera.SetPosition(&m_vCameraPosition.x);
        Camera.SetOrientation(&o);
        return;
    }
    if (m_iCamera == 0 || m_iCamera == 1) {
        D3DXVECTOR3 at = m_vPosition + m_vUp * 2.0f;
        // One flag serves both sockets, so after the first message a failure of the other one is
        // not printed.
        if (!Engine.GetSocketPosition(m_hTruck, m_iCamera == 0 ? "kamera_kabina" : "kamera_zderzak", &at, nullptr) &&
            !m_bSocketReported) {
            Console.Print_ss("Can't read socket ", m_iCamera == 0 ? "kamera_kabina" : "kamera_zderzak");
            m_bSocketReported = true;
        }
        m_vCameraPosition = at;
        m_CameraOrientation = Looking(m_vFront);
        Camera.SetPosition(&at.x);
        Camera.SetOrientation(&m_CameraOrientation);
        UpdateSteeringWheel();
        return;
    }
    UpdateChaseCamera();
    UpdateSteeringWheel();
}

// Builds the position in layers: offset behind the truck, swing, lag, zoom. The view direction is
// fixed after the swing, so lag and zoom shift the camera without turning it.
void CPlayer::UpdateChaseCamera() {
    const float dt = m_fDt;
    D3DXVECTOR3 centre = m_vPosition;
    if (m_pVehicle) PhysXEngineMgr.GetWheelsCentre(m_pVehicle, &centre);
    const D3DXVECTOR3 target = centre + D3DXVECTOR3(0, 0.36f, 0) + m_vUp * 1.2f;
    m_vChaseTarget = target;
    const bool near = m_iCamera == 2;
    const float back = near ? -5.0f : -8.0f, up = near ? 1.4f : 1.7f, side = near ? -0.2f : -0.3f;
    D3DXVECTOR3 p = target + m_vFront * back + m_vUp * up + m_vSide * side;
    const float swingTarget = m_fSteering * 1.4f;
    // The swing speeds up with its own size, from 0.1 a second at centre to 1.1 at 0.5, which
    // gives it a soft start.
    m_fChaseSwing = MoveTowards(m_fChaseSwing, swingTarget, (2.0f * std::fabs(m_fChaseSwing) + 0.1f) * dt);
    p += m_vSide * (m_fChaseSwing * 4.0f);
    // The camera swing also acts on the physics: this rear wheel force is applied only while a
    // chase view is running.
    ApplyTurnAssist(m_fChaseSwing);
    EOrientation o = Looking(target - p);
    Turn(&o, &m_vSide.x, -0.13f);
    m_CameraOrientation = o;

    float angle = 0.0f;
    if (m_fSpeed > 5.0f) {
        m_fShakePhase += dt * m_fShakeRate;
        angle = std::sin(m_fShakePhase) * m_fShakeAmplitude * (m_fSpeed - 5.0f) * 0.00006f;
        // A new rate and strength are drawn only after a full sine wave, where the angle is close
        // to zero, so the change causes no visible jump.
        if (m_fShakePhase > 2.0f * kPi) {
            m_fShakePhase -= 2.0f * kPi;
            m_fShakeRate = (RandomFloat(3.0f) + 0.6f) * 5.0f;
            m_fShakeAmplitude = RandomFloat(2.0f) + 0.1f;
        }
    }
    // The axis is copied because the turn changes the orientation it comes from. The shake goes to
    // the camera only; m_CameraOrientation was stored before it.
    const float front[3] = {o.m_vFront[0], o.m_vFront[1], o.m_vFront[2]};
    Turn(&o, front, angle);
    Camera.SetOrientation(&o);
    const D3DXVECTOR3 p2 = p + m_vSide * side;

    // Runs from the old end so that no entry is overwritten before it is moved. Entry 0 is the
    // newest.
    for (int i = HISTORY - 1; i > 0; --i) {
        m_vHistoryPos[i] = m_vHistoryPos[i - 1];
        m_fHistoryTime[i] = m_fHistoryTime[i - 1];
    }
    m_vHistoryPos[0] = m_hTruck->m_vPosition;
    m_fHistoryTime[0] = Engine.m_fFrameTime;
    // Two successive moves must agree in sign along the truck's side vector before the flag flips,
    // so one jittery frame cannot reverse the lag. A frame without movement leaves it unchanged.
    const D3DXVECTOR3 e0 = m_vHistoryPos[0] - m_vHistoryPos[1], e1 = m_vHistoryPos[1] - m_vHistoryPos[2];
    if (D3DXVec3Length(&e0) > 0.0f && D3DXVec3Length(&e1) > 0.0f) {
        const float* s = m_hTruck->m_Orientation.m_vSide;
        const float a = e0.x * s[0] + e0.y * s[1] + e0.z * s[2], b = e1.x * s[0] + e1.y * s[1] + e1.z * s[2];
        if (a > 0 && b > 0)
            m_bReverseView = true;
        else if (a <= 0 && b < 0)
            m_bReverseView = false;
    }
    const D3DXVECTOR3 lag = ChaseLag();
    const D3DXVECTOR3 p3 = p2 - lag;

    // At speed 20 the near view pulls back 1 unit and the far view 4, changing by at most 4 units
    // a second. Rolling backwards brings it back to zero.
    const float z = m_bMovingForward ? m_fSpeed * (near ? 0.05f : 0.2f) : 0.0f;
    m_fChaseZoom = MoveTowards(m_fChaseZoom, z, 4.0f * dt);
    D3DXVECTOR3 away = p3 - target;
    if (D3DXVec3Length(&away) > 1e-6f) D3DXVec3Normalize(&away, &away);
    m_vCameraPosition = p3 + away * m_fChaseZoom;
    Camera.SetPosition(&m_vCameraPosition.x);
}

D3DXVECTOR3 CPlayer::ChaseLag() const {
    const float speed = m_pVehicle ? PhysXEngineMgr.GetVehicleSpeed(m_pVehicle) : m_fSpeed;
    return ChaseLagFor(speed, m_pVehicle != nullptr);
}

D3DXVECTOR3 CPlayer::ChaseLagFor(float speed, bool hasRig) const {
    D3DXVECTOR3 a, b;
    // Histories shorter than both windows (very short frames) give no direction: no lag.
    if (!hasRig || speed < 2.0f || !HistoryWindowMean(0.0f, kLagWindow, &a) ||
        !HistoryWindowMean(kLagWindow, kLagWindow, &b))
        return D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 d = a - b;
    const float length = D3DXVec3Length(&d);
    if (!(length > 1e-6f)) return D3DXVECTOR3(0, 0, 0);
    // The history gives only the direction; the length is set to 2. At speed 5 the easing below
    // gives (5 - 2) / 6 = 0.5, so a lag of 1 unit.
    d *= 2.0f / length;
    if (m_bReverseView) d = -d;
    if (speed < 8.0f) d *= (speed - 2.0f) / 6.0f;
    return d;
}

// Must run after the camera's orientation is set, since the wheel's pose is derived from it.
// Outside the cabin the wheel is only hidden.
void CPlayer::UpdateSteeringWheel() {
    if (!m_hKierownica) {
        if (m_iCamera == 0 && !m_bWheelReported) {
            Console.Print("No object m_hKierownica");
            m_bWheelReported = true;
        }
        return;
    }
    if (m_iCamera != 0) {
        Engine.SetFlags(m_hKierownica, 0, kFlagVisible);
        return;
    }
    Engine.SetFlags(m_hKierownica, kFlagVisible, kFlagVisible);
    D3DXVECTOR3 at;
    if (!Engine.GetSocketPosition(m_hTruck, "kierownica", &at, nullptr)) {
        if (!m_bWheelReported) Console.Print("Can't read socket kierownica");
        m_bWheelReported = true;
        return;
    }
    const strTruck* truck = Truck();
    if (truck && truck->iModel != 4) {
        const D3DXVECTOR3 scale(0.01171875f, 0.01171875f, 0.01171875f);
        Engine.SetScale(m_hKierownica, &scale);
    }
    EOrientation o;
    Camera.GetOrientation(&o);
    float side[3];
    Camera.GetSideVector(side);
    o.RotateAxis(side, -0.5340708f);
    // Read after the tilt, so the wheel turns about its tilted axis and not the camera's upright
    // one.
    const float up[3] = {o.m_vUp[0], o.m_vUp[1], o.m_vUp[2]};
    // Both sources reach a quarter turn: a device reading of 1 gives pi / 2, and full keyboard
    // lock gives 0.628 * 2.5 = 1.57. The device value is the raw axis, without the response curve
    // of HandleInput.
    const float turn = Input.IsDeviceSelected() ? Input.m_fSteering * kPi / 2 : m_fSteerInput * 2.5f;
    o.RotateAxis(up, turn);
    Engine.SetPositionAndOrientation(m_hKierownica, &at, &o);
}

float CPlayer::FOVTarget(float meanSpeed) const {
    if (m_bN2O) return m_iCamera == 0 ? 1.2f : 1.7f;
    // At a mean speed of 22 the cabin gets 1.1 and the other views 1.4. The cap is reached at
    // 30.8, with 1.22 and 1.64.
    const float v = std::clamp(meanSpeed / 22.0f, 0.0f, 1.4f);
    return m_iCamera == 0 ? v * 0.3f + 0.8f : v * 0.6f + 0.8f;
}

void CPlayer::UpdateFOV() {
    // During the countdown the field of view is held at the setting and the speed history does not
    // move.
    if (m_iCountdown >= 0) {
        Settings.CurrentFOV = Settings.FOV;
        return;
    }
    for (int i = 7; i > 0; --i) m_fSpeedHistory[i] = m_fSpeedHistory[i - 1];
    m_fSpeedHistory[0] = m_fSpeed;
    float s = 0.0f;
    for (float v : m_fSpeedHistory) s += v;
    s /= 8.0f;
    // The mean over eight frames smooths speed jumps, and the rate limit makes a change from 0.8
    // to 1.7 take 3 s.
    Settings.CurrentFOV = MoveTowards(Settings.CurrentFOV, FOVTarget(s), 0.3f * m_fDt);
}

void CPlayer::UpdateFlyCamera() {
    float pos[3], front[3], side[3];
    Camera.GetPosition(pos);
    Camera.GetFrontVector(front);
    Camera.GetSideVector(side);
    // Scaled by frame time, so the flight speed does not depend on the frame rate. Steps along
    // both axes add up, which makes diagonal flight faster.
    const float step = m_fDt * Settings.MuchaSpeed;
    D3DXVECTOR3 p(pos[0], pos[1], pos[2]);
    const D3DXVECTOR3 f(front[0], front[1], front[2]), s(side[0], side[1], side[2]);
    if (CmdMgr.IsCommandActive(3)) p += f * step;
    if (CmdMgr.IsCommandActive(4)) p -= f * step;
    if (CmdMgr.IsCommandActive(5)) p -= s * step;
    if (CmdMgr.IsCommandActive(6)) p += s * step;
    const EOrientation o(static_cast<float>(Mouse.m_State.yaw), static_cast<float>(Mouse.m_State.pitch), 0.0f);
    Camera.SetPosition(&p.x);
    Camera.SetOrientation(&o);
}
