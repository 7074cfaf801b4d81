#pragma once
// Particle effects. So far only what the engine and the object table use: a particle attached to
// an object moves with it and is deleted with it. No effect definitions are loaded yet, so none is
// started by name.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "platform/d3dx/D3DXMath.h"

struct strFXParticle {
    D3DXVECTOR3 m_vPosition;
    D3DXVECTOR3 m_vPrevPosition;
    EOrientation m_Orientation;
    uint32_t m_dwColor;
};

// What one effect is made of when it is started from code rather than by name.
enum { FX_TYPE_SPRITE = 0 };
struct strFXDesc {
    int iType = FX_TYPE_SPRITE;
    char szFilename[64] = {};
    D3DXVECTOR3 vPos{0, 0, 0};
    EOrientation Orientation;
    bool bUseRotation = false;
    D3DXVECTOR3 vScale{1, 1, 1};
    bool bMove = false;
    D3DXVECTOR3 vVel{0, 0, 0};
    float fLifeTime = 1.0f;  // -1: no end
    float fGravity = 0.0f;
    float fGrow = 0.0f;
    bool bFadeOut = false;
    bool bAdditive = false;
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
    strFXParticle* AddFX(const strFXDesc*) { return nullptr; }
    void AddMortarExplosion(HOBJECT, const float*) {}
    void DeleteParticle(strFXParticle*) {}
    // True when the particle system's blockers stop the segment (none exist yet).
    bool TestSegment(const float*, const float*) { return false; }
};

extern CFX FX;
