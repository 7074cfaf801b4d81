/*
 * Turns the eye's position and orientation into a view matrix, and the field of view and far plane
 * into a projection matrix, and hands both to the Direct3D device when there is one. SetPosition
 * and SetOrientation rebuild the view at once through UpdateView, which adds the current shake
 * angles to a copy of the orientation. Update steps the shakes by the engine's frame time, then
 * rebuilds the projection and moves the sound listener. It does not rebuild the view, so new shake
 * angles show at the next SetPosition or SetOrientation. Gamma is separate: its setters store
 * values and upload a new ramp.
 */
#include "core/Camera.h"

#include <cmath>

#include "core/CallRecord.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Helpers.h"
#include "core/Mouse.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "platform/win32/Win32System.h"

namespace {

const float kPi = 3.14159265358979f;
const float kTwoPi = 2.0f * kPi;
const float kDegToRad = 0.017453292f;
const float kNearZ = 0.05f;
// These two limits bind SetGamma only; the setters of single channels store what they are given.
const float kMinGamma = 0.5f;
const float kMaxGamma = 3.0f;
// Floor used inside GammaRampEntry, so that 1 / gamma stays finite for zero or negative input.
const float kMinRampGamma = 0.01f;
const float kListenerPeriod = 0.25f;
// A shake pushed outside its band returns into it at this rate (radians per second).
const float kShakeReturnRate = 0.2f;

// Spreads the named fields into arrays indexed by SHAKE_PITCH, SHAKE_YAW and SHAKE_ROLL, so the
// update loops can treat the three axes alike. Amplitudes are still in degrees here.
void ParamsOf(const EShortShakeParams& p, float* amplitude, float* period) {
    amplitude[SHAKE_PITCH] = p.fPitchAmplitude;
    amplitude[SHAKE_YAW] = p.fYawAmplitude;
    amplitude[SHAKE_ROLL] = p.fRollAmplitude;
    period[SHAKE_PITCH] = p.fPitchPeriod;
    period[SHAKE_YAW] = p.fYawPeriod;
    period[SHAKE_ROLL] = p.fRollPeriod;
}

void ParamsOf(const EConstantShakeParams& p, float* amplitude, float* period) {
    amplitude[SHAKE_PITCH] = p.fPitchAmplitude;
    amplitude[SHAKE_YAW] = p.fYawAmplitude;
    amplitude[SHAKE_ROLL] = p.fRollAmplitude;
    period[SHAKE_PITCH] = p.fPitchPeriod;
    period[SHAKE_YAW] = p.fYawPeriod;
    period[SHAKE_ROLL] = p.fRollPeriod;
}

// Steps d and e of an oscillator: advance the phase, draw a new cycle when it wraps, and answer
// the oscillation's value.
float Oscillate(float dt, float maxAmplitude, float maxPeriod, float* phase, float* amplitude, float* period) {
    *phase += dt * kTwoPi / *period;
    // The test is strict: a phase of exactly 2 pi, as StartOscillators leaves it, wraps on the
    // first step with a positive dt and so draws the first real amplitude and period. Amplitude
    // turns from degrees to radians here.
    if (*phase > kTwoPi) {
        *phase -= kTwoPi;
        *amplitude = (RandomFloat(maxAmplitude * 0.5f) + maxAmplitude * 0.5f) * kDegToRad;
        *period = RandomFloat(maxPeriod * 0.5f) + maxPeriod * 0.5f;
    }
    return std::sin(*phase) * *amplitude;
}

// The distance fall-off of a shake: 1 - d / R inside the range, 0 outside.
float RangeCoefficient(float range, float distance) {
    // With range 10, a distance of 4 gives 0.6, and a distance of 10 or more gives 0.
    const float coefficient = range > distance ? 1.0f - distance / range : 0.0f;
    if (Settings.PrintShakeScreenDistance)
        Console.Print_sf("ConstantShakeScreen distance coefficient == ", coefficient);
    return coefficient;
}

// One channel of a shake for this frame: its oscillation, faded with the eye's distance from the
// shake's source when the shake has a range.
float UpdateShakeChannel(float dt, float maxAmplitude, float maxPeriod, float range, const D3DXVECTOR3& fromSource,
                         float* phase, float* amplitude, float* period) {
    const float value = Oscillate(dt, maxAmplitude, maxPeriod, phase, amplitude, period);
    // A range of zero or less means no fall-off: the shake is equally strong everywhere.
    return range > 0.0f ? value * RangeCoefficient(range, D3DXVec3Length(&fromSource)) : value;
}

// Amplitude 0 keeps the value at zero until the first wrap. The period must not be 0, since
// Oscillate divides by it and the update loops take a zero period as a channel that is switched
// off.
void StartOscillators(float* phase, float* amplitude, float* period) {
    for (int i = 0; i < 3; ++i) {
        phase[i] = kTwoPi;
        amplitude[i] = 0.0f;
        period[i] = 1.0f;
    }
}

// Without a device the call does nothing; the camera still keeps its own copies of the matrices.
void SetTransform(D3DTRANSFORMSTATETYPE state, const D3DXMATRIX& m) {
    if (g_pD3DInterface) g_pD3DInterface->SetTransform(state, &m);
}

}

void EShortShakeParams::SetDefaults() { *this = EShortShakeParams{}; }

void EConstantShakeParams::SetDefaults() { *this = EConstantShakeParams{}; }

// Clears everything, parameters and source handle included, whereas StopShort and StopConstant
// clear just the active flag and the offsets.
void ECameraShake::Reset() { *this = ECameraShake{}; }

// A stopped shake leaves no tilt behind: its offsets would otherwise still count while the other
// shake runs, and would be where a later shake starts from.
void ECameraShake::StopShort() {
    bShortActive = 0;
    for (float& offset : fShortOffset) offset = 0.0f;
}

void ECameraShake::StopConstant() {
    bConstantActive = 0;
    for (float& offset : fConstantOffset) offset = 0.0f;
}

// Maps index 0..255 to a 16-bit ramp value. Index 0 gives 0 and index 255 gives 65535 at any
// gamma. In between, a higher gamma brightens: index 64 gives about 16448 at gamma 1 and about
// 32832 at gamma 2.
uint16_t GammaRampEntry(int index, float gamma) {
    const float g = gamma > kMinRampGamma ? gamma : kMinRampGamma;
    const float x = static_cast<float>(index) / 255.0f;
    float value = std::pow(x, 1.0f / g) * 65535.0f;
    if (value > 65535.0f) value = 65535.0f;
    return static_cast<uint16_t>(value);
}

void ECamera::SetPosition(const float* position) {
    if (!position) return;
    m_vPosition = D3DXVECTOR3(position[0], position[1], position[2]);
    UpdateView();
}

void ECamera::SetOrientation(const EOrientation* orientation) {
    if (!orientation) return;
    // The base is overwritten before the roll is added, so repeated calls do not pile up roll.
    m_BaseOrientation = *orientation;
    const float roll = EngineObject.m_fCameraRoll;
    if (roll != 0.0f) {
        const D3DXVECTOR3 front(m_BaseOrientation.m_vFront);
        m_BaseOrientation.RotateAxis(front, roll);
    }
    // The axis vectors are taken after the roll, so the getters and the sound listener see the
    // rolled camera, but not the shake.
    m_ViewOrientation = m_BaseOrientation;
    m_vFront = D3DXVECTOR3(m_ViewOrientation.m_vFront);
    m_vSide = D3DXVECTOR3(m_ViewOrientation.m_vSide);
    m_vUp = D3DXVECTOR3(m_ViewOrientation.m_vUp);
    UpdateView();
}

void ECamera::GetOrientation(EOrientation* out) const {
    if (out) *out = m_ViewOrientation;
}

namespace {
void CopyVector(const D3DXVECTOR3& v, float* out) {
    if (!out) return;
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
}

void ECamera::GetPosition(float* out) const { CopyVector(m_vPosition, out); }
void ECamera::GetFrontVector(float* out) const { CopyVector(m_vFront, out); }
void ECamera::GetSideVector(float* out) const { CopyVector(m_vSide, out); }
void ECamera::GetUpVector(float* out) const { CopyVector(m_vUp, out); }

// There is one saved slot; a second save replaces the first.
void ECamera::SaveView() {
    m_SavedBaseOrientation = m_BaseOrientation;
    m_SavedViewOrientation = m_ViewOrientation;
}

// Brings back the orientations only. The view matrix follows at the next UpdateView, for example
// through SetPosition.
void ECamera::RestoreView() {
    m_BaseOrientation = m_SavedBaseOrientation;
    m_ViewOrientation = m_SavedViewOrientation;
}

void ECamera::SetFarZ(float farZ) {
    m_fFarZ = farZ;
    SetupCamera();
}

void ECamera::GetFarZ(float* out) const {
    if (out) *out = m_fFarZ;
}

// Passes the current far plane back in, which changes no setting but recomputes the projection and
// sends it to the device again.
void ECamera::RestoreProjection() { SetFarZ(m_fFarZ); }

void ECamera::SetupCamera() {
    Trace("SetupCamera");
    // A zero height would divide by zero in the aspect ratio; the previous projection stays in
    // force.
    if (Settings.screenheight == 0) {
        Trace("Exiting SetupCamera");
        return;
    }
    const float aspect = static_cast<float>(static_cast<uint32_t>(Settings.screenwidth)) /
                         static_cast<float>(static_cast<uint32_t>(Settings.screenheight));
    // Vertical angle: 45 degrees when both factors are 1. The horizontal angle is this times the
    // aspect, so 4:3 gives 60 degrees.
    const float fov = m_fFOVFactor * Settings.FOVMultiplier * kPi / 4.0f;
    // Together with _43 this maps depth kNearZ to 0 and m_fFarZ to 1 after the divide by z. The
    // far plane must therefore differ from kNearZ.
    const float q = m_fFarZ / (m_fFarZ - kNearZ);
    D3DXMATRIX m;
    m._11 = 1.0f / std::tan(fov * aspect / 2.0f);
    m._22 = 1.0f / std::tan(fov / 2.0f);
    m._33 = q;
    m._34 = 1.0f;
    m._43 = -q * kNearZ;
    SetTransform(D3DTS_PROJECTION, m);
    m_mProjection = m;
    const float h = 2.0f * std::tan(fov / 2.0f) * m_fFarZ;
    const float w = h * aspect;
    // Corners of the far plane in camera space: top left, top right, bottom right, bottom left.
    m_vFarCorners[0] = D3DXVECTOR3(-w / 2.0f, h / 2.0f, m_fFarZ);
    m_vFarCorners[1] = D3DXVECTOR3(w / 2.0f, h / 2.0f, m_fFarZ);
    m_vFarCorners[2] = D3DXVECTOR3(w / 2.0f, -h / 2.0f, m_fFarZ);
    m_vFarCorners[3] = D3DXVECTOR3(-w / 2.0f, -h / 2.0f, m_fFarZ);
    Trace("Exiting SetupCamera");
}

// Works on a copy, so shake angles never build up in the stored orientation. Each axis is read
// after the previous turn, so the order pitch, yaw, roll affects the result.
EOrientation ECamera::ApplyShake(const EOrientation& orientation) const {
    EOrientation shaken = orientation;
    if (!m_Shake.bShortActive && !m_Shake.bConstantActive) return shaken;
    float angle[3];
    for (int i = 0; i < 3; ++i) angle[i] = m_Shake.fShortOffset[i] + m_Shake.fConstantOffset[i];
    const D3DXVECTOR3 side(shaken.m_vSide);
    shaken.RotateAxis(side, angle[SHAKE_PITCH]);
    const D3DXVECTOR3 up(shaken.m_vUp);
    shaken.RotateAxis(up, angle[SHAKE_YAW]);
    const D3DXVECTOR3 front(shaken.m_vFront);
    shaken.RotateAxis(front, angle[SHAKE_ROLL]);
    return shaken;
}

void ECamera::UpdateView() {
    const EOrientation shaken = ApplyShake(m_ViewOrientation);
    // The look-at target is the eye plus the shaken front vector; only its direction matters to
    // the matrix.
    const D3DXVECTOR3 at = m_vPosition + D3DXVECTOR3(shaken.m_vFront);
    const D3DXVECTOR3 up(shaken.m_vUp);
    D3DXMatrixLookAtLH(&m_mView, &m_vPosition, &at, &up);
    SetTransform(D3DTS_VIEW, m_mView);
}

void ECamera::UpdateConstantShake() {
    ECameraShake& s = m_Shake;
    const float dt = m_fFrameTime;
    float maxAmplitude[3];
    float maxPeriod[3];
    ParamsOf(s.ConstantParams, maxAmplitude, maxPeriod);
    const float range = s.ConstantParams.fRange;
    D3DXVECTOR3 fromSource = m_vPosition;
    if (range > 0.0f && s.hConstantSource) {
        D3DXVECTOR3 source(0.0f, 0.0f, 0.0f);
        Engine.GetPosition(s.hConstantSource, &source);
        fromSource -= source;
    }
    for (int i = 0; i < 3; ++i) {
        float& offset = s.fConstantOffset[i];
        if (s.fConstantPeriod[i] == 0.0f) {
            offset = 0.0f;
            continue;
        }
        // The largest offset the current parameters allow, in radians. An offset can lie outside
        // it when StartConstantShake has put in smaller amplitudes while a shake runs.
        const float band = maxAmplitude[i] * kPi / 180.0f;
        if (offset > band) {
            offset -= kShakeReturnRate * dt;
            // Stops at zero so a long frame cannot carry the offset past the middle. With the
            // amplitude set to 0, an offset of 0.05 takes about 0.25 seconds to get there.
            if (offset < 0.0f) offset = 0.0f;
            continue;
        }
        if (offset < -band) {
            offset += kShakeReturnRate * dt;
            if (offset > 0.0f) offset = 0.0f;
            continue;
        }
        // A channel without amplitude that is back at zero rests here and its oscillator is not
        // advanced.
        if (maxAmplitude[i] == 0.0f && offset == 0.0f) continue;
        offset = UpdateShakeChannel(dt, maxAmplitude[i], maxPeriod[i], range, fromSource, &s.fConstantPhase[i],
                                    &s.fConstantAmplitude[i], &s.fConstantPeriod[i]);
    }
}

void ECamera::UpdateShortShake() {
    ECameraShake& s = m_Shake;
    const float dt = m_fFrameTime;
    float maxAmplitude[3];
    float maxPeriod[3];
    ParamsOf(s.ShortParams, maxAmplitude, maxPeriod);
    const float range = s.ShortParams.fRange;
    const D3DXVECTOR3 fromSource = m_vPosition - s.vShortSource;
    for (int i = 0; i < 3; ++i) {
        float& offset = s.fShortOffset[i];
        if (s.fShortPeriod[i] == 0.0f) {
            offset = 0.0f;
            continue;
        }
        offset = UpdateShakeChannel(dt, maxAmplitude[i], maxPeriod[i], range, fromSource, &s.fShortPhase[i],
                                    &s.fShortAmplitude[i], &s.fShortPeriod[i]);
        // Linear fade over the shake's life: with a duration of 2 seconds and 0.5 left, a quarter
        // of the swing remains. StartShortShake turns away a zero duration, which keeps this
        // division valid.
        offset = s.fShortRemaining / s.ShortParams.fDuration * offset;
        offset = s.fShortSign * offset;
    }
    // Time is taken off after the offsets are worked out, so the first frame runs at full
    // strength.
    s.fShortRemaining -= dt;
    if (s.fShortRemaining < 0.0f) {
        s.fShortRemaining = 0.0f;
        s.StopShort();
    }
}

void ECamera::UpdateShake() {
    if (m_Shake.bConstantActive) UpdateConstantShake();
    if (m_Shake.bShortActive) UpdateShortShake();
}

void ECamera::Update() {
    // Must come first, as both shake updates step by this stored time.
    m_fFrameTime = Engine.m_fFrameTime;
    UpdateShake();
    // Must precede SetupCamera, which reads the factor.
    m_fFOVFactor = Settings.CurrentFOV;
    SetupCamera();
    SoundMgr.SetListenerPosition(m_vPosition);
    SoundMgr.SetListenerOrientation(m_vFront, m_vUp);
}

// Drops the handle so that UpdateConstantShake does not ask the engine for the position of a
// deleted object. Null and unrelated objects are ignored.
void ECamera::OnObjectDeleted(HOBJECT object) {
    if (!object || m_Shake.hConstantSource != object) return;
    m_Shake.hConstantSource = nullptr;
    m_Shake.bConstantActive = 0;
}

void ECamera::SeedFlyAngles() {
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
    m_ViewOrientation.GetYawPitchRoll(&pitch, &yaw, &roll);
    Mouse.m_State.yaw = yaw;
    // The decomposition answers 0..2 pi; the mouse clamps its pitch to about +-88 degrees, so a view a
    // little above the horizon (pitch just under 2 pi) must arrive as the small negative angle it is.
    Mouse.m_State.pitch = pitch > kPi ? pitch - kTwoPi : pitch;
}

void ECamera::ApplyGammaRamp() const {
    if (!g_pD3DInterface) return;
    D3DGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = GammaRampEntry(i, m_fGammaR);
        ramp.green[i] = GammaRampEntry(i, m_fGammaG);
        ramp.blue[i] = GammaRampEntry(i, m_fGammaB);
    }
    g_pD3DInterface->SetGammaRamp(0, D3DSGR_CALIBRATE, &ramp);
}

// Sets the overall value and overwrites all three channels, so channel adjustments must be made
// after it. They leave the value GetGamma reports unchanged.
void ECamera::SetGamma(float gamma) {
    if (gamma < kMinGamma) gamma = kMinGamma;
    if (gamma > kMaxGamma) gamma = kMaxGamma;
    m_fGamma = gamma;
    m_fGammaR = gamma;
    m_fGammaG = gamma;
    m_fGammaB = gamma;
    ApplyGammaRamp();
}

void ECamera::SetGammaR(float gamma) {
    m_fGammaR = gamma;
    ApplyGammaRamp();
}

void ECamera::SetGammaG(float gamma) {
    m_fGammaG = gamma;
    ApplyGammaRamp();
}

void ECamera::SetGammaB(float gamma) {
    m_fGammaB = gamma;
    ApplyGammaRamp();
}

void ECamera::GetGamma(float* out) const {
    if (out) *out = m_fGamma;
}
void ECamera::GetGammaR(float* out) const {
    if (out) *out = m_fGammaR;
}
void ECamera::GetGammaG(float* out) const {
    if (out) *out = m_fGammaG;
}
void ECamera::GetGammaB(float* out) const {
    if (out) *out = m_fGammaB;
}

void ECamera::StartShortShake(const EShortShakeParams* params, const float* source) {
    if (!params || !source) return;
    ECameraShake& s = m_Shake;
    s.ShortParams = *params;
    const bool still =
        params->fPitchAmplitude == 0.0f && params->fYawAmplitude == 0.0f && params->fRollAmplitude == 0.0f;
    // A request with no amplitude or no duration also ends a short shake that is already running.
    if (still || params->fDuration == 0.0f) {
        s.StopShort();
        return;
    }
    s.bShortActive = 1;
    s.vShortSource = D3DXVECTOR3(source[0], source[1], source[2]);
    StartOscillators(s.fShortPhase, s.fShortAmplitude, s.fShortPeriod);
    s.fShortRemaining = params->fDuration;
    // Picks at random which way the shake swings; the sign holds for its whole length and applies
    // to all three axes.
    s.fShortSign = (rand() & 1) ? 1.0f : -1.0f;
}

void ECamera::StartConstantShake(const EConstantShakeParams* params, HOBJECT source) {
    if (!params || !source) return;
    ECameraShake& s = m_Shake;
    s.ConstantParams = *params;
    // The new parameters are already stored, so zero amplitudes do not cut off a running shake:
    // UpdateConstantShake eases its offsets back to zero.
    if (params->fPitchAmplitude == 0.0f && params->fYawAmplitude == 0.0f && params->fRollAmplitude == 0.0f) return;
    s.hConstantSource = source;
    s.bConstantActive = 1;
    StartOscillators(s.fConstantPhase, s.fConstantAmplitude, s.fConstantPeriod);
}

// Shakes are stopped on entering as well as on leaving, so none carries over from one world to the
// next.
void ECamera::OnEnterWorld() {
    RecordCall("Camera.OnEnterWorld");
    m_Shake.StopShort();
    m_Shake.StopConstant();
}

void ECamera::OnExitWorld() {
    RecordCall("Camera.OnExitWorld");
    m_Shake.StopShort();
    m_Shake.StopConstant();
}

void ECamera::PeriodicListenerUpdate() {
    if (!Settings.sound) return;
    m_fListenerTimer -= Engine.m_fFrameTime;
    if (m_fListenerTimer > 0.0f) return;
    // The timer restarts at the full period without carrying over the overshoot, so updates are at
    // least 0.25 seconds apart. At 0.1 seconds a frame, that is every third frame.
    m_fListenerTimer = kListenerPeriod;
    SoundMgr.SetListenerPosition(m_vPosition);
    SoundMgr.SetListenerOrientation(m_vFront, m_vListenerUp);
    // Comes last so that the commit follows both listener settings.
    SoundMgr.CommitDeferredSettings();
}
