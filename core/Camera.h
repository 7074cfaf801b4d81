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
    EShortShakeParams() { SetDefaults(); }
    void SetDefaults();

    uint8_t bOn;
    float fPitchAmplitude;
    float fPitchPeriod;
    float fYawAmplitude;
    float fYawPeriod;
    float fRollAmplitude;
    float fRollPeriod;
    float fRange;
    float fDuration;
};

// A constant shake: oscillations that run until stopped, centred on an object.
struct EConstantShakeParams {
    EConstantShakeParams() { SetDefaults(); }
    void SetDefaults();

    uint8_t bOn;
    float fPitchAmplitude;
    float fPitchPeriod;
    float fYawAmplitude;
    float fYawPeriod;
    float fRollAmplitude;
    float fRollPeriod;
    float fRange;
};

// Axis order of the shake oscillators.
enum { SHAKE_PITCH = 0, SHAKE_YAW = 1, SHAKE_ROLL = 2 };

struct ECameraShake {
    ECameraShake() { Reset(); }
    void Reset();
    void StopShort();
    void StopConstant();

    EShortShakeParams ShortParams;
    D3DXVECTOR3 vShortSource;
    uint8_t bShortActive;
    float fShortPhase[3];
    float fShortAmplitude[3];
    float fShortPeriod[3];
    float fShortOffset[3];
    float fShortRemaining;
    float fShortSign;
    EConstantShakeParams ConstantParams;
    uint8_t bConstantActive;
    float fConstantPhase[3];
    float fConstantAmplitude[3];
    float fConstantPeriod[3];
    float fConstantOffset[3];
    HOBJECT hConstantSource;
};

// One entry of a channel's gamma ramp: (index / 255) ^ (1 / gamma) scaled to 16 bits.
uint16_t GammaRampEntry(int index, float gamma);

class ECamera {
public:
    ECamera();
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
    EOrientation m_BaseOrientation;
    EOrientation m_ViewOrientation;
    float m_fFOVFactor;
    float m_fListenerTimer;
    float m_fGamma;
    float m_fGammaR;
    float m_fGammaG;
    float m_fGammaB;
    D3DXVECTOR3 m_vListenerUp;
    float m_fFrameTime;
    EOrientation m_SavedBaseOrientation;
    EOrientation m_SavedViewOrientation;
    D3DXMATRIX m_mProjection;
    D3DXMATRIX m_mView;
    D3DCOLOR m_dwBackgroundColor;
    D3DXVECTOR3 m_vPosition;
    D3DXVECTOR3 m_vFront;
    D3DXVECTOR3 m_vSide;
    D3DXVECTOR3 m_vUp;
    float m_fFarZ;
    D3DXVECTOR3 m_vFarCorners[4];

private:
    EOrientation ApplyShake(const EOrientation& orientation) const;
    void UpdateShake();
    void UpdateConstantShake();
    void UpdateShortShake();
    void ApplyGammaRamp() const;
};

extern ECamera Camera;
