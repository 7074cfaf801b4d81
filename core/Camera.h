#pragma once
// The camera: clear colour, far plane, gamma.
#include "platform/win32/Win32Types.h"

class ECamera {
public:
    virtual ~ECamera() = default;
    void SetBackgroundColor(D3DCOLOR colour) { m_dwClearColour = colour; }
    D3DCOLOR GetBackgroundColor() const { return m_dwClearColour; }
    void SetFarZ(float farZ) { m_fFarZ = farZ; }
    float GetFarZ() const { return m_fFarZ; }
    void SetGamma(float gamma) { m_fGamma = gamma; }
    float GetGamma() const { return m_fGamma; }
    void SetGammaR(float) {}
    void SetGammaG(float) {}
    void SetGammaB(float) {}
    void SetupCamera() {}
    void SeedFlyAngles() {}
    void UpdateView() {}
    void PeriodicListenerUpdate() {}
    void OnEnterWorld() {}
    void OnExitWorld() {}

private:
    D3DCOLOR m_dwClearColour = 0xFF000000;
    float m_fFarZ = 10240.0f;
    float m_fGamma = 1.0f;
};

extern ECamera Camera;
