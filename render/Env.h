#pragma once
// Environment light and fog slots.
#include "platform/win32/Win32Types.h"

class EEnv {
public:
    virtual ~EEnv() = default;
    void SetFogColour(D3DCOLOR colour) { m_dwFogColour = colour; }
    D3DCOLOR GetFogColour() const { return m_dwFogColour; }
    void SetFogFar(float d) { m_fFogFar = d; }
    void SetFogNear(float d) { m_fFogNear = d; }

private:
    D3DCOLOR m_dwFogColour = 0;
    float m_fFogFar = 10000.0f;
    float m_fFogNear = 0.0f;
};

extern EEnv Env;
