#pragma once
// Tyre marks: fading strips laid behind the player's truck while its front or rear wheels slide
// sideways, the skid and gravel sounds and force-feedback effects, and the seconds spent skidding.
#include <cstdint>

#include "core/SoundHandle.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/TrailStrip.h"

class CPlayer;

const int SLADY_MARKS = 64;
const int SLADY_WHEELS = 4;

struct strSlad {
    uint8_t bUsed = 0;
    ETrailStrip Strip;
    float fAge = 0.0f;
};

class CSlady {
public:
    virtual ~CSlady() = default;

    void Reset();
    void Clear();
    void Update();
    void Render();

    strSlad m_Front[SLADY_MARKS];
    strSlad m_Rear[SLADY_MARKS];
    uint8_t m_bSkidding = 0;
    HSOUND m_hSkidSound = nullptr;
    HSOUND m_hGravelSound = nullptr;
    // Front left and right, rear left and right; -1: the wheel lays no mark.
    int m_iCurrent[SLADY_WHEELS] = {-1, -1, -1, -1};
    D3DXVECTOR3 m_vWheels[SLADY_WHEELS];
    D3DXVECTOR3 m_vSteeredFront{0, 0, 1};
    D3DXVECTOR3 m_vTruckFront{0, 0, 1};
    D3DXVECTOR3 m_vSteeredSide{1, 0, 0};
    D3DXVECTOR3 m_vTruckSide{1, 0, 0};
    float m_fFrontSlide = 0.0f;
    float m_fRearSlide = 0.0f;
    float m_fDt = 0.0f;
    float m_fTick = 0.0f;
    CPlayer* m_pPlayer = nullptr;

private:
    void Tick();
    void LaySegment(bool front);
    void UpdateSounds();
    void UpdateForceFeedback();
};

extern CSlady Slady;
