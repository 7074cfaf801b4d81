#pragma once
// The in-race display: the gauges in one of two layouts, the start countdown, the wrong-way arrow,
// the police radar and chase texts, the active power-ups, the race clock, place, checkpoint and
// money, the score pop-ups, the minimap and the frames-per-second graph. Positions are given on the
// 1024 x 768 virtual screen and scaled by the 2D scale factors.
#include <cstdint>

#include "platform/d3dx/D3DXMath.h"
#include "render/Rect.h"

const int PANEL_POPUPS = 64;
const int PANEL_FPS_SAMPLES = 200;
const int MINIMAP_SIZE = 512;
// World units per minimap texel: the texture spans 8000 x 8000 units centred on the origin.
const float MINIMAP_TEXEL = 15.625f;
const uint32_t MINIMAP_BACKGROUND = 0x30000000;
const uint32_t MINIMAP_ROUTE = 0xa0a0a0c0;
const uint32_t MINIMAP_ROUTE_EDGE = 0x80808080;
const uint32_t MINIMAP_OTHER_PATH = 0x808080a0;

struct strScorePopup {
    uint8_t m_bUsed = 0;
    ERect m_Rect;
    float m_fLife = 0.0f;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
};

// One countdown sign: its texture, half-size on the virtual screen and colour.
struct strCountdownSign {
    const char* szTexture;
    float fHalfSize;
    D3DCOLOR dwColour;
};

// What the minimap shows this frame: the turn of the square about its centre and the texture
// coordinates under the player's truck.
struct strMinimapView {
    float fAngle = 0.0f;
    float fU = 0.5f;
    float fV = 0.5f;
};

class CPanel {
public:
    CPanel();
    virtual ~CPanel() = default;

    void OnEnterWorld();
    void OnExitWorld();
    void Update();
    void Render();
    // A score icon that grows and fades over a world point; dropped when all 64 are in use.
    void AddScorePopup(const char* iconFile, const D3DXVECTOR3& position);
    void AddFpsSample(float value);

    // The minimap: painted once per world from the player's route, drawn while the map is shown.
    void BuildMinimap();
    void RenderMinimap();
    void ReleaseMinimap();

    // Needle angles in radians; the speed needle trembles below its stop.
    static float SpeedNeedleAngle(float speed);
    static float RPMNeedleAngle(float rpmNeedle);
    // The sign of a countdown step t seconds into it.
    static strCountdownSign CountdownSign(int countdown, float t);
    // Text in pixels, drawn first in black at the offset right and down, then in its colour.
    static void ShadowedText(const char* text, float x, float y, float offset, D3DCOLOR colour, bool centre,
                             bool right);
    // (x, y) turned by angle about (cx, cy), screen axes.
    static void RotateAbout(float cx, float cy, float angle, float* x, float* y);
    // The texel of a world point, kept one texel inside the texture so that a cross fits.
    static void MinimapTexel(float x, float z, int* column, int* row);
    static strMinimapView MinimapView(const D3DXVECTOR3& position, const D3DXVECTOR3& front);
    // The turned centre (pixels) of an icon for a world point; false beyond the map's reach.
    static bool MinimapIconCentre(const strMinimapView& view, const D3DXVECTOR3& player, const D3DXVECTOR3& at,
                                  float* x, float* y);

    // One frame of the police radar for the nearest police distance: true while the red icon shows.
    bool RadarStep(float distance);
    // One frame of the wrong-way test: true while the arrow shows.
    bool WrongWayStep();

    float m_fFrameTime = 0.0f;
    float m_fRadarTimer = 0.0f;
    float m_fWrongWayTimer = 0.0f;
    strScorePopup m_Popups[PANEL_POPUPS];
    float m_fFpsSamples[PANEL_FPS_SAMPLES] = {};
    IDirect3DVertexBuffer9* m_pFpsVB = nullptr;
    IDirect3DTexture9* m_pMinimap = nullptr;

private:
    void RenderNeedle(ERect& needle, float angle);
    void RenderBarGauges();
    void RenderN2ODial();
    void RenderPowerUpIcons();
    void RenderMinimapIcon(ERect& icon, const strMinimapView& view, const D3DXVECTOR3& at, D3DCOLOR colour);
    void RenderTexts();
    void RenderChaseText();
    void RenderFpsGraph();
    void PaintMinimapPath(uint32_t* texels, int pitch, const char* path, bool route);

    ERect m_SpeedDial, m_SpeedNeedle, m_RPMNeedle, m_N2ODial, m_N2OFill;
    ERect m_Digital, m_Bar;
    ERect m_Countdown[4];
    ERect m_WrongWay, m_RadarRed, m_RadarGreen;
    ERect m_Shield, m_SlowMotion, m_GripPlus, m_GripMinus, m_SlowDown;
    ERect m_Clock, m_Place, m_Checkpoint, m_Money;
    ERect m_Map, m_MapPlayer, m_MapEnemy, m_MapPolice, m_MapCheckpoint;
};

extern CPanel Panel;
