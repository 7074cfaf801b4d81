#pragma once
// Rain: the weather rule on the sky phases, the grip of the road, gravel and wheel materials, and
// while it rains 640 drops falling in a box ahead of the camera, drawn as streaks, splashing near it.
#include <cstdint>

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/RenderHandles.h"

const int OPADY_DROPS = 640;
const int OPADY_MAX_SECOND_KIND = 119;

struct strOpadyVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};

struct strOpadyDrop {
    D3DXVECTOR3 vPos{0, 0, 0};
    uint8_t bSecondKind = 0;
};

class COpady {
public:
    virtual ~COpady() = default;

    // It rains in sky phases 2 and 3, and late in the blends from 1 into 2 and from 4 into 3.
    static bool IsRainWeather(int current, int next, float blend);
    // The grip factor of the power-ups: grip-plus wins over grip-minus.
    static float GripFactor(float gripMinusTime, float gripPlusTime);
    // Sets the four materials for the weather and the factor.
    static void ApplyGrip(bool raining, float grip);

    void OnLevelStart();
    void OnExitWorld();
    void Update();
    void Render();

    uint8_t m_bCreated = 0;
    uint8_t m_bRaining = 0;
    int m_iDrops = 0;
    int m_iSecondKind = 0;
    int m_iStreaks = 0;
    strOpadyVertex m_Vertices[OPADY_DROPS * 6] = {};
    strOpadyDrop m_Drops[OPADY_DROPS];
    float m_fGround[OPADY_DROPS] = {};
    float m_fDt = 0.0f;
    float m_fSpreadX = 60.0f;
    float m_fHeightRange = 30.0f;
    float m_fSpreadZ = 60.0f;
    D3DXVECTOR3 m_vFallVelocity{2.0f, -12.0f, 2.0f};
    D3DXVECTOR3 m_vCentre{0, 0, 0};
    D3DXVECTOR3 m_vCameraFront{0, 0, 1};
    D3DXVECTOR3 m_vCameraSide{1, 0, 0};
    IDirect3DVertexBuffer9* m_pVB = nullptr;
    HTEXTURE m_hTexture = 0;

private:
    // The camera's axes, and the box ahead of it.
    void TakeCamera();
    void Respawn(int i, bool levelStart);
    void MoveDrops();
    void Splash(int i);
    void BuildStreaks();
};

extern COpady Opady;
