/*
 * Draws the in-race display from textured rectangles, text and a line graph. OnEnterWorld creates
 * the rectangles and the graph's vertex buffer; OnExitWorld releases them along with the minimap
 * texture, which BuildMinimap paints in a separate call. Update has to run before Render in a
 * frame, because it copies the frame time that RadarStep and WrongWayStep count with when Render
 * calls them. Render draws the rectangles between BeginDraw and EndDraw, then the texts and the
 * graph. Layout constants are in virtual units and become pixels through SX() and SY().
 */
#include "game/Panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/BezierMgr.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "core/TextMgr.h"
#include "game/Checkpoint.h"
#include "game/GameOptions.h"
#include "game/MenuScale.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"
#include "physics/GeometryHelpers.h"
#include "render/Font.h"

namespace {

const D3DCOLOR kWhite = 0xFFFFFFFF;
const D3DCOLOR kBlack = 0xFF000000;
const D3DCOLOR kDarkSegment = 0xFF202020;

// The dial square of both needles and its centre.
const float kDialLeft = 738, kDialTop = 532, kDialRight = 994, kDialBottom = 788;
// The midpoint of the dial square: (738 + 994) / 2 = 866 and (532 + 788) / 2 = 660. It has to
// follow any change to the square, or the needles would swing about a point off the dial's centre.
const float kDialCentreX = 866, kDialCentreY = 660;
const float kNeedleStop = 3.33f;

// The square is 128 units high, a figure RenderN2ODial repeats as a literal when it works out the
// fill level.
const float kN2OLeft = 896, kN2OTop = 596, kN2ORight = 1024, kN2OBottom = 724;

const float kCountdownX = 512, kCountdownY = 280;
const float kPowerUpRowGauges = 680, kPowerUpRowDigital = 634;
const float kPowerTimerShown = 0.01f;
const float kMoneyShownFor = 5.0f;

const float kRadarRange = 250.0f;
// Seconds the radar stays red after a pip; RadarStep counts them as the negative part of its
// timer.
const float kRadarRed = 0.4f;
const float kWrongWayDelay = 1.0f;
const double kWrongWayMinDistance = 4.0;

// Life lost per second, starting from 1, so a pop-up lasts 1 / 1.5, about 0.67 seconds.
const float kPopupLifeRate = 1.5f;

// The map square, its centre, the icons' half-size and how far they reach (virtual units).
const float kMapLeft = 16, kMapTop = 572, kMapRight = 196, kMapBottom = 752;
const float kMapCentreX = 106, kMapCentreY = 662;
// Half the width of the visible part in texture coordinates. The texture spans 8000 world units,
// so 0.1 shows 800 units to each side of the player.
const float kMapWindow = 0.1f;
const float kMapIconHalf = 8.0f;
const float kMapIconReach = 100.0f;
const float kMapUnitsPerPixel = 9.375f;
// A quarter of a minimap texel (15.625 / 4), so sampling a path at this spacing leaves no gaps in
// the painted line.
const float kMapStep = 3.90625f;
const int kOtherPaths = 10;

// The member order must match kFpsFVF: a position already in pixels with rhw, then the diffuse
// colour, 20 bytes in all.
struct FpsVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
const DWORD kFpsFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
// Bytes, enough for 400 vertices of 20 bytes. The graph writes 199 lines of two vertices, 398 * 20
// = 7960 bytes, so a larger PANEL_FPS_SAMPLES soon needs a larger buffer.
const UINT kFpsVBSize = 8000;
const float kFpsLeft = 752, kFpsBase = 80, kFpsHeight = 64, kFpsMinTop = 20;

void CreateScaled(ERect& r, const char* texture, float left, float top, float right, float bottom) {
    r.Create(texture, left * SX(), top * SY(), right * SX(), bottom * SY(), kWhite);
}

// Each channel is clamped to 0..255 before it is shifted, since a value outside that range would
// spill into the neighbouring channels.
D3DCOLOR Argb(int a, int r, int g, int b) {
    auto c = [](int v) { return static_cast<D3DCOLOR>(std::clamp(v, 0, 255)); };
    return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

// A square of the given half-size about a centre (pixels), turned by the angle about that centre.
void SetTurnedSquare(ERect& r, float cx, float cy, float half, float angle) {
    float x[4] = {cx - half, cx + half, cx + half, cx - half};
    float y[4] = {cy - half, cy - half, cy + half, cy + half};
    for (int i = 0; i < 4; ++i) CPanel::RotateAbout(cx, cy, angle, &x[i], &y[i]);
    r.SetQuad(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], 0, 1, 0, 1, 1);
}

}

CPanel::CPanel() = default;

void CPanel::ShadowedText(const char* text, float x, float y, float offset, D3DCOLOR colour, bool centre, bool right) {
    TTFont.DrawText(text, x + offset, y + offset, kBlack, centre, right);
    TTFont.DrawText(text, x, y, colour, centre, right);
}

// ---------------------------------------------------------------------------------------------
// World entry and exit, the per-frame step.

void CPanel::OnEnterWorld() {
    CreateScaled(m_SpeedDial, "hud_predkosciomierz.tga", kDialLeft, kDialTop, kDialRight, kDialBottom);
    CreateScaled(m_SpeedNeedle, "hud_wskazowka_predkosc.tga", kDialLeft, kDialTop, kDialRight, kDialBottom);
    CreateScaled(m_RPMNeedle, "hud_wskazowka_obroty.tga", kDialLeft, kDialTop, kDialRight, kDialBottom);
    CreateScaled(m_N2ODial, "hud_tarcza_n2o.tga", kN2OLeft, kN2OTop, kN2ORight, kN2OBottom);
    CreateScaled(m_N2OFill, "hud_tarcza_n2o_kolor.tga", kN2OLeft, kN2OTop, kN2ORight, kN2OBottom);
    CreateScaled(m_Digital, "HUD_Digital.tga", 368, 700, 752, 748);
    // One white rectangle serves for every bar segment: RenderBarGauges moves and recolours it
    // before each draw, so the size given here is only a starting value.
    CreateScaled(m_Bar, "bialy.tga", 0, 0, 1, 1);
    // The order matters to Render, which uses the countdown number as the index: the flag at 0,
    // then the signs for 1, 2 and 3.
    static const char* const kSigns[4] = {"hud_start_flag.tga", "hud_start_1.tga", "hud_start_2.tga",
                                          "hud_start_3.tga"};
    for (int i = 0; i < 4; ++i) CreateScaled(m_Countdown[i], kSigns[i], 448, 216, 576, 344);
    CreateScaled(m_WrongWay, "hud_ico_kierunek.tga", 384, 300, 640, 428);
    CreateScaled(m_RadarRed, "hud_ico_radar_czerwony.tga", 640, 2, 704, 66);
    CreateScaled(m_RadarGreen, "hud_ico_radar_zielony.tga", 640, 2, 704, 66);
    const float y = PanelGauges ? kPowerUpRowGauges : kPowerUpRowDigital;
    CreateScaled(m_Shield, "ico_pwrup_tarcza.tga", 400, y, 464, y + 64);
    CreateScaled(m_SlowMotion, "ico_pwrup_slowmotion.tga", 464, y, 528, y + 64);
    CreateScaled(m_GripPlus, "ico_pwrup_przyczepnoscplus.tga", 528, y, 592, y + 64);
    CreateScaled(m_GripMinus, "ico_pwrup_przyczepnoscminus.tga", 528, y, 592, y + 64);
    CreateScaled(m_SlowDown, "ico_pwrup_spowolnienie.tga", 592, y, 656, y + 64);
    CreateScaled(m_Clock, "hud_ico_czas.tga", 820, 2, 1000, 92);
    CreateScaled(m_Place, "hud_ico_miejsce.tga", 820, 56, 1000, 146);
    CreateScaled(m_Checkpoint, "hud_ico_checkpoint.tga", 820, 66, 1000, 156);
    CreateScaled(m_Money, "hud_ico_pkty.tga", 820, 140, 1000, 230);
    CreateScaled(m_Map, "bialy.tga", kMapLeft, kMapTop, kMapRight, kMapBottom);
    // The player's icon stays at the centre of the map and is never moved, because the map is
    // turned and shifted beneath it.
    CreateScaled(m_MapPlayer, "hud_car_ja.tga", kMapCentreX - kMapIconHalf, kMapCentreY - kMapIconHalf,
                 kMapCentreX + kMapIconHalf, kMapCentreY + kMapIconHalf);
    // The next three icons get their real corners from RenderMinimapIcon, which may draw the same
    // rectangle several times in a frame, once for each car.
    CreateScaled(m_MapEnemy, "hud_car_wrog.tga", 0, 0, 16, 16);
    CreateScaled(m_MapPolice, "hud_car_policja.tga", 0, 0, 16, 16);
    CreateScaled(m_MapCheckpoint, "hud_ico_checkpoint_map.tga", 0, 0, 16, 16);
    m_fRadarTimer = 0.0f;
    m_fWrongWayTimer = 0.0f;
    // A buffer left from an earlier entry is released first, so entering twice without an exit
    // does not leak it.
    if (m_pFpsVB) m_pFpsVB->Release();
    m_pFpsVB = nullptr;
    if (g_pD3DInterface && FAILED(g_pD3DInterface->CreateVertexBuffer(kFpsVBSize, D3DUSAGE_WRITEONLY, kFpsFVF,
                                                                      D3DPOOL_MANAGED, &m_pFpsVB, nullptr)))
        m_pFpsVB = nullptr;
    // With all samples at zero RenderFpsGraph draws nothing until AddFpsSample brings in a value
    // above 0.01.
    std::fill(std::begin(m_fFpsSamples), std::end(m_fFpsSamples), 0.0f);
}

void CPanel::OnExitWorld() {
    for (ERect* r : {&m_SpeedDial, &m_SpeedNeedle, &m_RPMNeedle, &m_N2ODial,    &m_N2OFill,   &m_Digital,
                     &m_Bar,       &m_WrongWay,    &m_RadarRed,  &m_RadarGreen, &m_Shield,    &m_SlowMotion,
                     &m_GripPlus,  &m_GripMinus,   &m_SlowDown,  &m_Clock,      &m_Place,     &m_Checkpoint,
                     &m_Money,     &m_Map,         &m_MapPlayer, &m_MapEnemy,   &m_MapPolice, &m_MapCheckpoint})
        r->ReleaseVB();
    for (ERect& r : m_Countdown) r.ReleaseVB();
    // The slots are marked free as well as released; otherwise Render would go on drawing pop-ups
    // whose buffers are gone.
    for (strScorePopup& p : m_Popups) {
        p.m_Rect.ReleaseVB();
        p.m_bUsed = 0;
    }
    ReleaseMinimap();
    if (m_pFpsVB) m_pFpsVB->Release();
    m_pFpsVB = nullptr;
}

void CPanel::Update() {
    // Kept for RadarStep and WrongWayStep, which run later in the frame from Render and have no
    // other source of elapsed time.
    m_fFrameTime = Engine.m_fFrameTime;
    for (strScorePopup& p : m_Popups) {
        if (!p.m_bUsed) continue;
        p.m_fLife -= m_fFrameTime * kPopupLifeRate;
        if (p.m_fLife <= 0.0f) {
            p.m_Rect.ReleaseVB();
            p.m_bUsed = 0;
            continue;
        }
        // The half-size grows from 24 to 120 virtual units as life falls from 1 to 0, while the
        // alpha fades with life. At life 0.5 the half-size is 0.5 * 96 + 24 = 72 and the alpha
        // 127.
        const float grow = (1.0f - p.m_fLife) * 96.0f + 24.0f;
        p.m_Rect.SetRect(p.m_fX - grow * SX(), p.m_fY - grow * SY(), p.m_fX + grow * SX(), p.m_fY + grow * SY());
        p.m_Rect.SetColour(Argb(static_cast<int>(p.m_fLife * 255.0f), 255, 255, 255));
    }
}

// Takes the first free slot and projects the world point once, with the camera of this moment. The
// icon then keeps its place on the screen even if the camera moves on, since Update changes only
// its size and alpha. A null icon name is ignored.
void CPanel::AddScorePopup(const char* iconFile, const D3DXVECTOR3& position) {
    if (!iconFile) return;
    for (strScorePopup& p : m_Popups) {
        if (p.m_bUsed) continue;
        p.m_bUsed = 1;
        p.m_fLife = 1.0f;
        D3DXVECTOR4 view, clip;
        D3DXVec3Transform(&view, &position, &Camera.m_mView);
        D3DXVec4Transform(&clip, &view, &Camera.m_mProjection);
        p.m_fX = (512.0f + 512.0f * clip.x / clip.z) * SX();
        // The sign of y is turned because projected y grows upwards and screen y downwards.
        p.m_fY = (384.0f - 384.0f * clip.y / clip.z) * SY();
        p.m_Rect.Create(iconFile, p.m_fX - 24 * SX(), p.m_fY - 24 * SY(), p.m_fX + 24 * SX(), p.m_fY + 24 * SY(),
                        kWhite);
        return;
    }
}

// Shifts the samples one place towards the start, dropping the oldest, and puts the new one last.
// RenderFpsGraph relies on this order: it plots from left to right and prints the last entry as
// the current value. The ranges overlap, hence memmove.
void CPanel::AddFpsSample(float value) {
    std::memmove(m_fFpsSamples, m_fFpsSamples + 1, sizeof(float) * (PANEL_FPS_SAMPLES - 1));
    m_fFpsSamples[PANEL_FPS_SAMPLES - 1] = value;
}

// ---------------------------------------------------------------------------------------------
// The rules of the gauges and signs.

float CPanel::SpeedNeedleAngle(float speed) {
    // The absolute value makes reversing move the needle the same way as driving forward. The
    // factors come to about 0.1745 radians per unit of speed, starting at -2.2 radians, so a speed
    // of 10 gives about -0.45 and the stop at 3.33 is reached near 31.7. Beyond that a fresh
    // random amount is taken off the stop on each call, which makes the needle shake.
    float a = std::fabs(speed * 3.6f * 1.8f * 0.85714287f) * 0.03141593f - 2.1991149708628654f;
    if (a > kNeedleStop) a = kNeedleStop - RandomFloat(0.05f);
    return a;
}

// Rests at -0.5 * 4.4 = -2.2 radians, nearly the same angle as the speed needle at rest. A value
// of 1 gives (0.38 - 0.5) * 4.4 = -0.528.
float CPanel::RPMNeedleAngle(float rpmNeedle) { return (std::fabs(rpmNeedle * 0.38f) - 0.5f) * 4.4f; }

// Any step other than 1, 2 or 3 gets the flag, but only step 0 is green. The sign grows and fades
// with t: at 0.5 the half-size is 128 and the alpha 127, and at 1 the sign is 192 and fully
// transparent.
strCountdownSign CPanel::CountdownSign(int countdown, float t) {
    strCountdownSign sign;
    switch (countdown) {
    case 1: sign.szTexture = "hud_start_1.tga"; break;
    case 2: sign.szTexture = "hud_start_2.tga"; break;
    case 3: sign.szTexture = "hud_start_3.tga"; break;
    default: sign.szTexture = "hud_start_flag.tga"; break;
    }
    sign.fHalfSize = 64.0f + 128.0f * t;
    // The clamp comes before the cast because converting a negative float to an unsigned type is
    // undefined, and t may run past 1.
    const D3DCOLOR alpha = static_cast<D3DCOLOR>(std::clamp((1.0f - t) * 255.0f, 0.0f, 255.0f)) << 24;
    sign.dwColour = alpha | (countdown != 0 ? 0xFF0000u : 0x00FF00u);
    return sign;
}

// Screen y grows downwards, so a positive angle turns clockwise as seen: a quarter turn takes a
// point right of the centre to below it. Both offsets are read before either output is written,
// since each result needs the old x and y.
void CPanel::RotateAbout(float cx, float cy, float angle, float* x, float* y) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float dx = *x - cx, dy = *y - cy;
    *x = cx + dx * c - dy * s;
    *y = cy + dx * s + dy * c;
}

// The timer runs down through zero: at or above zero the icon is green, below it red. Once it
// passes -0.4 it restarts at 3 seconds for a distance of 250 and 0.6 for 50, so the pips quicken
// as the police come closer. Out of range the timer stands still. Each call advances it by a
// frame, so it must be called once per frame.
bool CPanel::RadarStep(float distance) {
    if (distance > kRadarRange) return false;
    const float before = m_fRadarTimer;
    m_fRadarTimer -= m_fFrameTime;
    if (m_fRadarTimer >= 0.0f) return false;
    // Only the frame that crosses zero has a timer at or above zero beforehand, which gives one
    // pip per red phase.
    if (before >= 0.0f) SoundMgr.PlaySound("sounds\\pip.wav", 1.0f, 0.0f);
    if (m_fRadarTimer < -kRadarRed) m_fRadarTimer = distance * 3.0f / kRadarRange;
    return true;
}

bool CPanel::WrongWayStep() {
    D3DXVECTOR3 route = RuchMgr.m_vRouteDirAtPlayer;
    const float length = D3DXVec3Length(&route);
    // Without a route direction there is nothing to face against.
    if (length < 1e-6f) {
        m_fWrongWayTimer = 0.0f;
        return false;
    }
    // The route direction is scaled to length 2 and added to the truck's front. With a front of
    // length 1, facing straight back gives a sum of length 1 and facing sideways about 2.24. The
    // limit of 2 is met when the cosine between them is -0.25, so the truck counts as wrong from
    // about 104 degrees off the route.
    const D3DXVECTOR3 s = Player.m_vFront + route * (2.0f / length);
    if (D3DXVec3Length(&s) > 2.0f || Player.m_dRouteDistance < kWrongWayMinDistance) {
        m_fWrongWayTimer = 0.0f;
        return false;
    }
    // The arrow needs a full second of facing the wrong way without a break, as one good frame
    // sets the timer back to zero.
    m_fWrongWayTimer += m_fFrameTime;
    return m_fWrongWayTimer >= kWrongWayDelay;
}

// ---------------------------------------------------------------------------------------------
// Drawing.

void CPanel::Render() {
    // Leaving here also skips RadarStep and WrongWayStep, so their timers pause while the display
    // is hidden. The pop-ups still age, because Update handles them.
    if (Player.m_bRaceEnded || Engine.m_iScreenshotCountdown != 0 || Settings.HideHUD) return;
    m_Clock.BeginDraw(false);
    if (Player.m_iCountdown > -1) {
        const strCountdownSign sign = CountdownSign(Player.m_iCountdown, Player.m_fCountdownTimer);
        // Falls back to the flag at index 0 for the same values as CountdownSign, so the picture
        // and the colour are chosen alike.
        const int index = Player.m_iCountdown >= 1 && Player.m_iCountdown <= 3 ? Player.m_iCountdown : 0;
        ERect& r = m_Countdown[index];
        r.SetRect((kCountdownX - sign.fHalfSize) * SX(), (kCountdownY - sign.fHalfSize) * SY(),
                  (kCountdownX + sign.fHalfSize) * SX(), (kCountdownY + sign.fHalfSize) * SY());
        r.SetColour(sign.dwColour);
        r.Draw(true);
    }
    if (PanelGauges) {
        m_SpeedDial.Draw(true);
        RenderNeedle(m_SpeedNeedle, SpeedNeedleAngle(Player.m_fSpeed));
        RenderNeedle(m_RPMNeedle, RPMNeedleAngle(Player.m_fRPMNeedle));
    } else {
        RenderBarGauges();
    }
    if (WrongWayStep()) m_WrongWay.Draw(true);
    if (PanelGauges) RenderN2ODial();
    if (RadarStep(RuchMgr.GetNearestPoliceDistance()))
        m_RadarRed.Draw(true);
    else
        m_RadarGreen.Draw(true);
    for (strScorePopup& p : m_Popups)
        if (p.m_bUsed) p.m_Rect.Draw(true);
    RenderPowerUpIcons();
    m_Clock.Draw(true);
    if (Checkpoint.m_bActive) m_Checkpoint.Draw(true);
    const strRace* race = RaceTable.GetRace(RaceTable.m_iCurrentRace);
    if (race && race->bOpponents) m_Place.Draw(true);
    if (Player.m_bShowMap) RenderMinimap();
    const strProfile* profile = ProfileMgr.m_pProfile;
    // The money appears only for the first five seconds after a score, and not at all while the
    // amount is zero.
    if (profile && profile->iMoney != 0 && Player.m_fTimeSinceScore < kMoneyShownFor) m_Money.Draw(true);
    m_Clock.EndDraw();
    RenderTexts();
    RenderFpsGraph();
}

// Starts from the upright dial square in every frame and turns its corners about the dial centre,
// so no rounding error builds up from frame to frame.
void CPanel::RenderNeedle(ERect& needle, float angle) {
    float x[4] = {kDialLeft * SX(), kDialRight * SX(), kDialRight * SX(), kDialLeft * SX()};
    float y[4] = {kDialTop * SY(), kDialTop * SY(), kDialBottom * SY(), kDialBottom * SY()};
    for (int i = 0; i < 4; ++i) RotateAbout(kDialCentreX * SX(), kDialCentreY * SY(), angle, &x[i], &y[i]);
    needle.SetQuad(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], 0, 1, 0, 1, 1);
    needle.Draw(true);
}

void CPanel::RenderBarGauges() {
    m_Digital.Draw(true);
    for (int m = 0; m < 10; ++m) {
        // Segment m is 1.6 * m units tall and they all stand on the same base line, so the row
        // forms a rising ramp. The two pixels taken off the width leave a gap between neighbours.
        const float left = (494.0f + 10.0f * m) * SX();
        m_Bar.SetRect(left, (722.0f - 1.6f * m) * SY(), left + 10.0f * SX() - 2.0f, 722.0f * SY());
        // With a needle value of 0.5 the limit is 0.48, so segments 0 to 4 are lit. Lit colours
        // run from green on the left to red on the right.
        const bool lit = m / 10.0f <= Player.m_fRPMNeedle * 0.96f;
        m_Bar.SetColour(lit ? Argb(255, m * 255 / 10, (10 - m) * 255 / 10, 0) : kDarkSegment);
        m_Bar.Draw(true);
    }
    const strTruck* truck = Player.Truck();
    // Without a truck the tank counts as empty, and the clamp keeps the fill within its frame.
    const float n = std::clamp(truck ? truck->fN2O : 0.0f, 0.0f, 1.0f);
    const float left = 503 * SX(), top = 730 * SY(), right = 592 * SX(), bottom = 744 * SY();
    m_Bar.SetRect(left, top, right, bottom);
    m_Bar.SetColour(kDarkSegment);
    m_Bar.Draw(true);
    // Drawn over the dark bar and inset by a pixel, which leaves a dark border. The colour goes
    // from red when empty to green when full: 0.25 gives red 191 and green 63.
    m_Bar.SetRect(left + 1, top + 1, left + 1 + n * (right - 1 - left), bottom - 1);
    m_Bar.SetColour(Argb(255, static_cast<int>((1.0f - n) * 255.0f), static_cast<int>(n * 255.0f), 0));
    m_Bar.Draw(true);
}

void CPanel::RenderN2ODial() {
    m_N2ODial.Draw(true);
    const strTruck* truck = Player.Truck();
    const float n = std::clamp(truck ? truck->fN2O : 0.0f, 0.0f, 1.0f);
    const float left = kN2OLeft * SX(), right = kN2ORight * SX();
    // The top edge and the texture's upper coordinate move together, so the picture is uncovered
    // from the bottom and not squeezed. At 0.25 the top is 724 - 32 = 692 and the texture starts
    // at 0.75.
    const float top = (kN2OBottom - 128.0f * n) * SY(), bottom = kN2OBottom * SY();
    m_N2OFill.SetQuad(left, top, right, top, right, bottom, left, bottom, 0, 1, 1.0f - n, 1, 1);
    m_N2OFill.Draw(true);
}

void CPanel::RenderPowerUpIcons() {
    const float y = PanelGauges ? kPowerUpRowGauges : kPowerUpRowDigital;
    // The two grip icons share one place in the row, at 528.
    const struct {
        ERect* rect;
        float time;
        float left;
    } icons[] = {
        {&m_Shield, Player.m_fShieldTime, 400},     {&m_SlowMotion, Player.m_fSlowMotionTime, 464},
        {&m_GripPlus, Player.m_fGripPlusTime, 528}, {&m_GripMinus, Player.m_fGripMinusTime, 528},
        {&m_SlowDown, Player.m_fSlowDownTime, 592},
    };
    for (const auto& icon : icons) {
        if (icon.time <= kPowerTimerShown) continue;
        // The layout may change in the pause menu: the row follows it.
        icon.rect->SetRect(icon.left * SX(), y * SY(), (icon.left + 64) * SX(), (y + 64) * SY());
        icon.rect->Draw(true);
    }
}

void CPanel::RenderTexts() {
    if (PanelGauges) {
        // A gear waiting to engage is shown ahead of the current one, in a duller colour. The
        // comparison relies on NO_PENDING_GEAR being lower than any real gear, reverse included.
        const int g = Player.m_iPendingGear > NO_PENDING_GEAR ? Player.m_iPendingGear : Player.m_iGear;
        char gear[16];
        if (g > 0)
            std::snprintf(gear, sizeof gear, "%i", g);
        else
            std::snprintf(gear, sizeof gear, "%s", g == 0 ? "N" : "R");
        TTFont.Select(1);
        const D3DCOLOR colour = Player.m_iPendingGear > NO_PENDING_GEAR ? 0xFF8090A0 : kWhite;
        ShadowedText(gear, kDialCentreX * SX(), 700 * SY(), 2 * SX(), colour, true, false);
        // Font 0 is put back because RenderChaseText draws without selecting a font of its own.
        TTFont.Select(0);
    }
    RenderChaseText();
    RuchMgr.RenderRaceText();
    Checkpoint.RenderMessage();
    if (!PanelGauges) {
        char speed[32];
        // The factors make about 5.7 per unit of speed and the cast drops the fraction: a speed of
        // 10 gives 56.96 and shows 56.
        std::snprintf(speed, sizeof speed, "%i", static_cast<int>(Player.m_fSpeed * 6.32911396f * 0.9f));
        TTFont.Select(3);
        TTFont.DrawTextScaled(speed, 440, 708, kWhite, false, true);
        TTFont.Select(0);
    }
}

void CPanel::RenderChaseText() {
    float chase = 0.0f, distance = 0.0f;
    if (!RuchMgr.GetChasingPolice(&chase, &distance)) return;
    char line1[256], line2[256];
    std::snprintf(line1, sizeof line1, "%s :%02d", TextMgr.GetText(">G20"), static_cast<int>(chase));
    char metres[32];
    std::snprintf(metres, sizeof metres, "%d", static_cast<int>(distance));
    const char* before = TextMgr.GetText(">G21");
    std::snprintf(line2, sizeof line2, "%s %s %s", before, metres, TextMgr.GetText(">G22"));
    const float offset = 1.4f * SX();
    ShadowedText(line1, 512 * SX(), 260 * SY(), offset, 0xFFC0E0FF, true, false);
    ShadowedText(line2, 512 * SX(), 292 * SY(), offset, 0xFFC0E0FF, true, false);
}

void CPanel::RenderFpsGraph() {
    const float top = *std::max_element(std::begin(m_fFpsSamples), std::end(m_fFpsSamples));
    if (top <= 0.01f || !m_pFpsVB || !g_pD3DInterface) return;
    // The scale never drops below 20, so low values look low instead of filling the graph: a peak
    // of 10 reaches 10 * 64 / 20 = 32 of the 64 units.
    const float scaleTop = std::max(top, kFpsMinTop);
    void* data = nullptr;
    if (FAILED(m_pFpsVB->Lock(0, 0, &data, 0)) || !data) return;
    auto* v = static_cast<FpsVertex*>(data);
    auto at = [&](int i) {
        return FpsVertex{(kFpsLeft + i * 256.0f * 0.005f) * SX(),
                         (kFpsBase - m_fFpsSamples[i] * kFpsHeight / scaleTop) * SY(), 0.0f, 1.0f, kWhite};
    };
    // A line list needs both ends of each line, so every sample except the first and last is
    // written twice.
    for (int i = 0; i + 1 < PANEL_FPS_SAMPLES; ++i) {
        *v++ = at(i);
        *v++ = at(i + 1);
    }
    m_pFpsVB->Unlock();
    IDirect3DDevice9* d = g_pD3DInterface;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetTexture(0, nullptr);
    // The shaders and the texture are cleared so that the fixed pipeline draws the lines in their
    // plain vertex colour.
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(kFpsFVF);
    d->SetStreamSource(0, m_pFpsVB, 0, sizeof(FpsVertex));
    d->DrawPrimitive(D3DPT_LINELIST, 0, PANEL_FPS_SAMPLES - 1);
    char value[64];
    std::snprintf(value, sizeof value, "%f", m_fFpsSamples[PANEL_FPS_SAMPLES - 1]);
    TTFont.DrawTextScaled(value, kFpsLeft, 84, kWhite);
}

// ---------------------------------------------------------------------------------------------
// The minimap.

void CPanel::MinimapTexel(float x, float z, int* column, int* row) {
    *column = std::clamp(static_cast<int>(std::floor(x / MINIMAP_TEXEL + MINIMAP_SIZE / 2)), 1, MINIMAP_SIZE - 2);
    *row = std::clamp(static_cast<int>(std::floor(z / MINIMAP_TEXEL + MINIMAP_SIZE / 2)), 1, MINIMAP_SIZE - 2);
}

// The pitch is counted in texels, not bytes. The route is painted as a cross at each sample: the
// centre always overwrites, the arms only fill background, so they never cut into route already
// painted. Other paths also fill only background, so they cannot cover the route as long as it is
// painted first.
void CPanel::PaintMinimapPath(uint32_t* texels, int pitch, const char* path, bool route) {
    const double length = BezierMgr.GetPathLength(path);
    if (length < 1.0) return;
    for (double d = 0.0; d < length; d += kMapStep) {
        D3DXVECTOR3 p(0, 0, 0), dir(0, 0, 1);
        BezierMgr.GetPointAtDistance(path, d, &p, &dir);
        int column = 0, row = 0;
        MinimapTexel(p.x, p.z, &column, &row);
        uint32_t* texel = texels + row * pitch + column;
        if (!route) {
            if (*texel == MINIMAP_BACKGROUND) *texel = MINIMAP_OTHER_PATH;
            continue;
        }
        // These neighbours need no range check, because MinimapTexel keeps the column and row
        // between 1 and 510.
        for (uint32_t* n : {texel - 1, texel + 1, texel - pitch, texel + pitch})
            if (*n == MINIMAP_BACKGROUND) *n = MINIMAP_ROUTE_EDGE;
        *texel = MINIMAP_ROUTE;
    }
}

void CPanel::BuildMinimap() {
    // Tested before the old texture is released, so a call without a usable route leaves the
    // earlier map in place.
    if (BezierMgr.GetPathLength(Player.m_szRoute) < 1.0) {
        Console.Print("Nie ma Beziera");
        return;
    }
    ReleaseMinimap();
    if (!g_pD3DInterface ||
        FAILED(g_pD3DInterface->CreateTexture(MINIMAP_SIZE, MINIMAP_SIZE, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                              &m_pMinimap, nullptr)) ||
        !m_pMinimap) {
        m_pMinimap = nullptr;
        Console.Print("Nie stworzono mapy!");
        return;
    }
    D3DLOCKED_RECT locked{};
    if (FAILED(m_pMinimap->LockRect(0, &locked, nullptr, 0)) || !locked.pBits) return;
    auto* texels = static_cast<uint32_t*>(locked.pBits);
    // Direct3D gives the pitch in bytes and may pad the rows, so rows are stepped by this value
    // and not by MINIMAP_SIZE.
    const int pitch = locked.Pitch / 4;
    for (int row = 0; row < MINIMAP_SIZE; ++row)
        std::fill(texels + row * pitch, texels + row * pitch + MINIMAP_SIZE, MINIMAP_BACKGROUND);
    // The route has to come before the other paths, which paint only where the background is still
    // untouched.
    PaintMinimapPath(texels, pitch, Player.m_szRoute, true);
    for (int i = 0; i < kOtherPaths; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "bezier%d", i);
        PaintMinimapPath(texels, pitch, name, false);
    }
    m_pMinimap->UnlockRect(0);
}

void CPanel::ReleaseMinimap() {
    if (m_pMinimap) m_pMinimap->Release();
    m_pMinimap = nullptr;
}

strMinimapView CPanel::MinimapView(const D3DXVECTOR3& position, const D3DXVECTOR3& front) {
    strMinimapView view;
    // Only the ground direction counts, so the slope of the truck does not affect the map's turn.
    // A front pointing straight up or down leaves almost no length, and the division is skipped.
    D3DXVECTOR3 back(-front.x, 0.0f, -front.z);
    const float length = D3DXVec3Length(&back);
    if (length > 1e-6f) back /= length;
    view.fAngle = -HeadingAngle(&back);
    // Must agree with MinimapTexel: x = 2000 gives 2000 / 8000 + 0.5 = 0.75, and there it gives
    // column 384 of 512, the same spot.
    view.fU = position.x / MINIMAP_TEXEL / MINIMAP_SIZE + 0.5f;
    view.fV = position.z / MINIMAP_TEXEL / MINIMAP_SIZE + 0.5f;
    return view;
}

// Places the point on the unturned map first and then turns it with the map. World x runs to the
// left and z downwards, matching the texture coordinates RenderMinimap uses. A car 375 units
// further along x lies 375 / 9.375 = 40 virtual units left of the centre before the turn.
bool CPanel::MinimapIconCentre(const strMinimapView& view, const D3DXVECTOR3& player, const D3DXVECTOR3& at, float* x,
                               float* y) {
    const float dx = (at.x - player.x) * SX() / kMapUnitsPerPixel;
    const float dz = (at.z - player.z) * SX() / kMapUnitsPerPixel;
    // The limit of 100 virtual units equals 937.5 world units. Testing before the turn is enough,
    // as turning about the centre does not change the distance.
    if (std::sqrt(dx * dx + dz * dz) > kMapIconReach * SX()) return false;
    *x = kMapCentreX * SX() - dx;
    *y = kMapCentreY * SY() + dz;
    RotateAbout(kMapCentreX * SX(), kMapCentreY * SY(), view.fAngle, x, y);
    return true;
}

void CPanel::RenderMinimapIcon(ERect& icon, const strMinimapView& view, const D3DXVECTOR3& at, D3DCOLOR colour) {
    float x = 0.0f, y = 0.0f;
    if (!MinimapIconCentre(view, Player.m_vSoundPos, at, &x, &y)) return;
    icon.SetColour(colour);
    // The centre is already turned about the map's; turning the square about its own centre as well
    // gives the corners the same turn about the map's.
    SetTurnedSquare(icon, x, y, kMapIconHalf * SX(), view.fAngle);
    icon.Draw(true);
}

void CPanel::RenderMinimap() {
    const strMinimapView view = MinimapView(Player.m_vSoundPos, Player.m_vFront);
    float x[4] = {kMapLeft * SX(), kMapRight * SX(), kMapRight * SX(), kMapLeft * SX()};
    float y[4] = {kMapTop * SY(), kMapTop * SY(), kMapBottom * SY(), kMapBottom * SY()};
    for (int i = 0; i < 4; ++i) RotateAbout(kMapCentreX * SX(), kMapCentreY * SY(), view.fAngle, &x[i], &y[i]);
    // The left edge takes the larger horizontal coordinate, which mirrors the texture;
    // MinimapIconCentre subtracts dx for the same reason, and the two must change together.
    m_Map.SetQuad(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], view.fU + kMapWindow, view.fU - kMapWindow,
                  view.fV - kMapWindow, view.fV + kMapWindow, 1);
    // The map's rectangle was created with another picture, so the painted texture is bound by
    // hand right before the draw.
    if (g_pD3DInterface) g_pD3DInterface->SetTexture(0, m_pMinimap);
    m_Map.Draw(false);
    m_MapPlayer.Draw(true);
    // Civilian cars are left off the map. Police cars turn reddish while they are chasing.
    for (const strCar& car : RuchMgr.m_Cars) {
        if (!car.m_bUsed || car.m_iType == CAR_CIVILIAN) continue;
        if (car.m_iType == CAR_ENEMY_TRUCK)
            RenderMinimapIcon(m_MapEnemy, view, car.m_vPosition, kWhite);
        else if (car.m_iType == CAR_POLICE)
            RenderMinimapIcon(m_MapPolice, view, car.m_vPosition, car.m_bChasing ? 0xFFFF6060 : kWhite);
    }
    // The gate number is checked against both ends of the array before it is used as an index.
    if (Checkpoint.m_bActive && Checkpoint.m_iCurrentGate >= 0 && Checkpoint.m_iCurrentGate < CHECKPOINT_GATES)
        RenderMinimapIcon(m_MapCheckpoint, view, Checkpoint.m_Gates[Checkpoint.m_iCurrentGate].vPosition, 0xFF80FF30);
}
