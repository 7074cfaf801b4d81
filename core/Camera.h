#pragma once
// The camera: the engine's only view. Owns the eye position and orientation, builds the projection
// and view transforms, keeps the gamma ramp and the clear colour, runs the two screen shakes and
// feeds the 3D sound listener.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "platform/d3dx/D3DXMath.h"
#include "platform/win32/Win32Types.h"

// A short shake: oscillations that fade out over the duration. Amplitudes in degrees, periods in
// seconds; each cycle draws its own amplitude and period below these bounds.
struct EShortShakeParams {
    void SetDefaults();

    uint8_t bOn = 0;
    float fPitchAmplitude = 20.0f;
    float fPitchPeriod = 1.0f;
    float fYawAmplitude = 12.0f;
    float fYawPeriod = 1.4f;
    float fRollAmplitude = 8.0f;
    float fRollPeriod = 1.4f;
    float fRange = 640.0f;
    float fDuration = 4.0f;
};

// A constant shake: oscillations that run until stopped, centred on an object.
struct EConstantShakeParams {
    void SetDefaults();

    uint8_t bOn = 0;
    float fPitchAmplitude = 0.3f;
    float fPitchPeriod = 0.1f;
    float fYawAmplitude = 0.1f;
    float fYawPeriod = 0.2f;
    float fRollAmplitude = 0.3f;
    float fRollPeriod = 1.0f;
    float fRange = 0.0f;
};

// Axis order of the shake oscillators.
enum { SHAKE_PITCH = 0, SHAKE_YAW = 1, SHAKE_ROLL = 2 };

struct ECameraShake {
    void Reset();
    void StopShort();
    void StopConstant();

    EShortShakeParams ShortParams;
    D3DXVECTOR3 vShortSource = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    uint8_t bShortActive = 0;
    float fShortPhase[3] = {};
    float fShortAmplitude[3] = {};
    float fShortPeriod[3] = {};
    float fShortOffset[3] = {};
    float fShortRemaining = 0.0f;
    float fShortSign = 1.0f;
    EConstantShakeParams ConstantParams;
    uint8_t bConstantActive = 0;
    float fConstantPhase[3] = {};
    float fConstantAmplitude[3] = {};
    float fConstantPeriod[3] = {};
    float fConstantOffset[3] = {};
    HOBJECT hConstantSource = nullptr;
};

// One entry of a channel's gamma ramp: (index / 255) ^ (1 / gamma) scaled to 16 bits.
uint16_t GammaRampEntry(int index, float gamma);

// The camera starts half a turn round from the world's default heading.
const float CAMERA_START_YAW = -3.14159265358979f;

class ECamera {
public:
    virtual ~ECamera() = default;

    void SetPosition(const float* position);
    void SetOrientation(const EOrientation* orientation);
    void GetOrientation(EOrientation* out) const;
    void GetPosition(float* out) const;
    void GetFrontVector(float* out) const;
    void GetSideVector(float* out) const;
    void GetUpVector(float* out) const;
    void SaveView();
    void RestoreView();
    void SetFarZ(float farZ);
    void GetFarZ(float* out) const;
    float GetFarZ() const { return m_fFarZ; }
    void RestoreProjection();
    void SetupCamera();
    void UpdateView();
    void Update();
    void SetBackgroundColor(D3DCOLOR colour) { m_dwBackgroundColor = colour; }
    D3DCOLOR GetBackgroundColor() const { return m_dwBackgroundColor; }
    void SetGamma(float gamma);
    void SetGammaR(float gamma);
    void SetGammaG(float gamma);
    void SetGammaB(float gamma);
    float GetGamma() const { return m_fGamma; }
    void GetGamma(float* out) const;
    void GetGammaR(float* out) const;
    void GetGammaG(float* out) const;
    void GetGammaB(float* out) const;
    void StartShortShake(const EShortShakeParams* params, const float* source);
    void StartConstantShake(const EConstantShakeParams* params, HOBJECT source);
    void OnEnterWorld();
    void OnExitWorld();
    // A constant shake centred on a deleted object stops.
    void OnObjectDeleted(HOBJECT object);
    void PeriodicListenerUpdate();
    // Fly mode: the mouse-look angles start from the view.
    void SeedFlyAngles();

    ECameraShake m_Shake;
    EOrientation m_BaseOrientation = EOrientation(CAMERA_START_YAW, 0.0f, 0.0f);
    EOrientation m_ViewOrientation = m_BaseOrientation;
    float m_fFOVFactor = 1.0f;
    float m_fListenerTimer = 0.0f;
    float m_fGamma = 1.0f;
    float m_fGammaR = 1.0f;
    float m_fGammaG = 1.0f;
    float m_fGammaB = 1.0f;
    D3DXVECTOR3 m_vListenerUp = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    float m_fFrameTime = 0.0f;
    EOrientation m_SavedBaseOrientation = m_BaseOrientation;
    EOrientation m_SavedViewOrientation = m_ViewOrientation;
    D3DXMATRIX m_mProjection = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    D3DXMATRIX m_mView = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    D3DCOLOR m_dwBackgroundColor = 0;
    D3DXVECTOR3 m_vPosition = D3DXVECTOR3(1.0f, 1600.0f, -128.0f);
    D3DXVECTOR3 m_vFront = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 m_vSide = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_vUp = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float m_fFarZ = 0.0f;
    D3DXVECTOR3 m_vFarCorners[4] = {};

private:
    EOrientation ApplyShake(const EOrientation& orientation) const;
    void UpdateShake();
    void UpdateConstantShake();
    void UpdateShortShake();
    void ApplyGammaRamp() const;
};

extern ECamera Camera;
