#pragma once
// Particle effects. So far only what the engine and the object table use: a particle attached to
// an object moves with it and is deleted with it. No effect definitions are loaded yet, so none is
// started by name.
#include "core/Orientation.h"
#include "platform/d3dx/D3DXMath.h"

struct strFXParticle {
    D3DXVECTOR3 m_vPosition;
    D3DXVECTOR3 m_vPrevPosition;
    EOrientation m_Orientation;
};

class CFX {
public:
    virtual ~CFX() = default;
    void UpdateSprites() {}
    void Update() {}
    void Render() {}
    void OnEnterWorld() {}
    void OnExitWorld() {}
    strFXParticle* AddFXByName(const char*, const float*, const EOrientation*) { return nullptr; }
    void DeleteParticle(strFXParticle*) {}
    // True when the particle system's blockers stop the segment (none exist yet).
    bool TestSegment(const float*, const float*) { return false; }
};

extern CFX FX;
