// The in-race display and the minimap: needle angles, countdown stages, the radar's beeps, the
// wrong-way delay, the pop-ups' life, the power-up row of each layout, the minimap's painting and
// the map's turn and icon placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/BezierMgr.h"
#include "core/Settings.h"
#include "game/GameOptions.h"
#include "game/Panel.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RuchMgr.h"
#include "physics/PhysicsTestWorld.h"
#include "render/RenderFixture.h"

namespace {

const float kPi = 3.14159265f;
// Frame counts below turn into seconds through this: 60 frames are one second.
const float kFrame = 1.0f / 60.0f;

// Route "0" runs along +z from the origin for 600; "bezier0" along +x at z = 100.
const char kRoutes[] =
    "bezier_node 0\nnr 1\nnext_in_path_nr 2\npos 0 0 0\nksztalt1 0 0 200\nksztalt2 0 0 400\n"
    "bezier_node end0\nnr 2\npos 0 0 600\n"
    "bezier_node bezier0\nnr 3\nnext_in_path_nr 4\npos 0 0 100\nksztalt1 100 0 100\nksztalt2 200 0 100\n"
    "bezier_node endb\nnr 4\npos 300 0 100\n";

// Panel, Player, RuchMgr and Settings are globals, so the fixture saves the screen scales and the
// gauge option, sets known values and puts them back. At scale 1 the panel's 1024 x 768 virtual
// coordinates come out unchanged.
class Hud : public physicstest::WorldTest {
protected:
    void SetUp() override {
        physicstest::WorldTest::SetUp();
        // No score popups of an earlier test's world: the world's exit frees them.
        Panel.OnExitWorld();
        m_fScaleX = Settings.ScreenScaleX;
        m_fScaleY = Settings.ScreenScaleY;
        m_bGauges = PanelGauges;
        Settings.ScreenScaleX = 1.0f;
        Settings.ScreenScaleY = 1.0f;
        RuchMgr.Reset();
        Player.m_vFront = D3DXVECTOR3(0, 0, 1);
        Player.m_vSoundPos = D3DXVECTOR3(0, 0, 0);
        Player.m_dRouteDistance = 0;
        Player.m_bRaceEnded = false;
        Player.m_iCountdown = -1;
        Player.m_bShowMap = false;
        std::strcpy(Player.m_szRoute, "0");
        Engine.m_fFrameTime = kFrame;
        // Some tests call RadarStep or WrongWayStep directly, without Panel.Update, so the panel's
        // own frame time is set here as well as the engine's.
        Panel.m_fFrameTime = kFrame;
        Panel.m_fRadarTimer = Panel.m_fWrongWayTimer = 0.0f;
    }
    void TearDown() override {
        Panel.OnExitWorld();
        BezierMgr.DeleteAllNodes();
        RuchMgr.Reset();
        Player.m_fShieldTime = 0.0f;
        Player.m_bShowMap = false;
        std::strcpy(Player.m_szRoute, "0");
        Settings.ScreenScaleX = m_fScaleX;
        Settings.ScreenScaleY = m_fScaleY;
        PanelGauges = m_bGauges;
        physicstest::WorldTest::TearDown();
    }
    // Writes a 4 x 4 texture of one colour into the work directory, so that a drawn pixel can be
    // compared with an exact value.
    void SolidTexture(const char* name, uint32_t argb) {
        dir.Write(name, rendertest::Tga(4, 4, std::vector<uint32_t>(16, argb)));
    }
    std::vector<uint32_t> ReadBack() { return testsupport::ReadBackBuffer(m_device); }
    // Gives 0 when there is no minimap or the lock fails. Pitch is the row length in bytes and may
    // be longer than the visible texels, so it is divided by the 4 bytes of a texel to step from
    // row to row.
    uint32_t MinimapTexel(int column, int row) {
        D3DLOCKED_RECT locked{};
        if (!Panel.m_pMinimap || FAILED(Panel.m_pMinimap->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return 0;
        const uint32_t texel = static_cast<const uint32_t*>(locked.pBits)[row * (locked.Pitch / 4) + column];
        Panel.m_pMinimap->UnlockRect(0);
        return texel;
    }

    float m_fScaleX = 1.0f, m_fScaleY = 1.0f;
    bool m_bGauges = false;
};

// The speed needle rests at -0.7 pi and ignores the sign of the speed. The rev needle follows
// (0.38 * rpm - 0.5) * 4.4 at both tested points, which gives -2.2 at 0 and -0.528 at 1.
TEST(PanelRules, NeedleAngles) {
    EXPECT_NEAR(CPanel::SpeedNeedleAngle(0.0f), -0.7f * kPi, 1e-5f);
    EXPECT_NEAR(CPanel::SpeedNeedleAngle(-10.0f), CPanel::SpeedNeedleAngle(10.0f), 1e-6f);
    // Past the stop the needle trembles just below it.
    std::srand(7);
    // The tremble is random, so 50 draws are checked against the whole band from 3.28 to 3.33.
    for (int i = 0; i < 50; ++i) {
        const float a = CPanel::SpeedNeedleAngle(60.0f);
        EXPECT_LE(a, 3.33f);
        EXPECT_GT(a, 3.33f - 0.05f - 1e-6f);
    }
    EXPECT_NEAR(CPanel::RPMNeedleAngle(0.0f), -2.2f, 1e-5f);
    EXPECT_NEAR(CPanel::RPMNeedleAngle(1.0f), (0.38f - 0.5f) * 4.4f, 1e-5f);
}

// The sign grows and fades with t: half size 64 + 128 * t, alpha 255 * (1 - t) cut to a whole
// number. At t = 0.25 that is 96 and 191 (0xBF). Stages 4 to 1 are red and 0 is green; 4 and 0
// share the flag texture.
TEST(PanelRules, CountdownStages) {
    const struct {
        int countdown;
        float t;
        const char* texture;
        float halfSize;
        uint32_t colour;
    } cases[] = {
        {4, 0.0f, "hud_start_flag.tga", 64.0f, 0xFFFF0000}, {3, 0.5f, "hud_start_3.tga", 128.0f, 0x7FFF0000},
        {2, 0.25f, "hud_start_2.tga", 96.0f, 0xBFFF0000},   {1, 0.75f, "hud_start_1.tga", 160.0f, 0x3FFF0000},
        {0, 0.0f, "hud_start_flag.tga", 64.0f, 0xFF00FF00}, {0, 1.0f, "hud_start_flag.tga", 192.0f, 0x0000FF00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.countdown);
        const strCountdownSign sign = CPanel::CountdownSign(c.countdown, c.t);
        EXPECT_STREQ(sign.szTexture, c.texture);
        EXPECT_FLOAT_EQ(sign.fHalfSize, c.halfSize);
        EXPECT_EQ(sign.dwColour, c.colour);
    }
}

// The expected periods lie on 0.4 + 0.012 * distance: 0.4 + 1.5 = 1.9 seconds at 125. The range
// ends at 250 inclusive, so 251 stays silent.
TEST_F(Hud, RadarBeepsFasterAsThePoliceComeNearer) {
    const struct {
        float distance;
        float period;
    } cases[] = {{250.0f, 3.4f}, {125.0f, 1.9f}, {25.0f, 0.7f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        Panel.m_fRadarTimer = 0.0f;
        // The first frame within range beeps at once; count the frames each red spell starts at.
        std::vector<int> starts;
        bool red = false;
        // 600 frames are 10 seconds, enough for three starts even at the longest period of 3.4.
        for (int frame = 0; frame < 600; ++frame) {
            const bool now = Panel.RadarStep(c.distance);
            // A red spell lasts several frames, so just the change from off to on is counted.
            if (now && !red) starts.push_back(frame);
            red = now;
        }
        ASSERT_GE(starts.size(), 3u);
        EXPECT_EQ(starts[0], 0);
        // Measured from the second start, since the first comes from the timer zeroed by hand. A
        // start can fall only on a frame, hence the tolerance of 2.5 frames.
        EXPECT_NEAR((starts[2] - starts[1]) * kFrame, c.period, 2.5f * kFrame);
    }
    Panel.m_fRadarTimer = 0.0f;
    for (int frame = 0; frame < 300; ++frame) EXPECT_FALSE(Panel.RadarStep(251.0f));
}

TEST_F(Hud, WrongWayArrowAfterASecondAgainstTheRoute) {
    // Length 3 rather than 1: the result must not depend on a unit route direction.
    RuchMgr.m_vRouteDirAtPlayer = D3DXVECTOR3(0, 0, 3);
    const struct {
        D3DXVECTOR3 front;
        double routeDistance;
        bool arrow;
    } cases[] = {
        {D3DXVECTOR3(0, 0, -1), 50.0, true}, {D3DXVECTOR3(0.6f, 0, -0.8f), 50.0, true},
        {D3DXVECTOR3(0, 0, -1), 3.0, false},  // backwards at the start
        {D3DXVECTOR3(1, 0, 0), 50.0, false},  // across the route
        {D3DXVECTOR3(0, 0, 1), 50.0, false},
    };
    for (const auto& c : cases) {
        Player.m_vFront = c.front;
        Player.m_dRouteDistance = c.routeDistance;
        Panel.m_fWrongWayTimer = 0.0f;
        bool shown = false;
        // 55 frames are 0.92 seconds, still inside the delay. WrongWayStep stands before the || so
        // that it runs on every frame even after the arrow has shown.
        for (int frame = 0; frame < 55; ++frame) shown = Panel.WrongWayStep() || shown;
        EXPECT_FALSE(shown);
        // Ten more frames make 65, or 1.08 seconds, past the delay. Here the last frame's answer
        // alone counts.
        for (int frame = 0; frame < 10; ++frame) shown = Panel.WrongWayStep();
        EXPECT_EQ(shown, c.arrow) << c.front.x << " " << c.front.z << " at " << c.routeDistance;
    }
    // Turning back along the route clears the delay.
    Player.m_vFront = D3DXVECTOR3(0, 0, 1);
    Player.m_dRouteDistance = 50.0;
    EXPECT_FALSE(Panel.WrongWayStep());
    EXPECT_FLOAT_EQ(Panel.m_fWrongWayTimer, 0.0f);
}

TEST_F(Hud, PopupsGrowFadeAndFreeTheirSlotAfterTwoThirdsOfASecond) {
    SolidTexture("ico_pkty_050.tga", 0xFFFFFFFF);
    // Identity matrices leave the point as it is, and the expected place then follows from
    // dividing by its depth: 1 / 2 * 512 = 256 right of the centre and 1 / 2 * 384 = 192 above it.
    Camera.m_mView = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    Camera.m_mProjection = Camera.m_mView;
    Panel.AddScorePopup("ico_pkty_050.tga", D3DXVECTOR3(1, 1, 2));
    strScorePopup& p = Panel.m_Popups[0];
    ASSERT_TRUE(p.m_bUsed);
    EXPECT_FLOAT_EQ(p.m_fX, 512.0f + 256.0f);
    EXPECT_FLOAT_EQ(p.m_fY, 384.0f - 192.0f);
    // Life falls by 1.5 per second, so after 39 frames 1 - 0.975 = 0.025 is left and alpha is 6.
    // The life ends at frame 40; two more updates follow so that float rounding at that point does
    // not matter.
    for (int frame = 1; frame <= 39; ++frame) Panel.Update();
    ASSERT_TRUE(p.m_bUsed);
    EXPECT_NEAR(p.m_fLife, 1.0f - 39 * kFrame * 1.5f, 1e-4f);
    EXPECT_EQ(p.m_Rect.GetColour() >> 24, static_cast<uint32_t>(p.m_fLife * 255.0f));
    Panel.Update();
    Panel.Update();
    EXPECT_FALSE(p.m_bUsed);
    // A full table drops the new one.
    for (int i = 0; i < PANEL_POPUPS + 3; ++i) Panel.AddScorePopup("ico_pkty_050.tga", D3DXVECTOR3(0, 0, 5));
    int used = 0;
    for (const strScorePopup& q : Panel.m_Popups) used += q.m_bUsed;
    EXPECT_EQ(used, PANEL_POPUPS);
}

TEST_F(Hud, PowerUpRowSitsLowerWithTheDials) {
    // The 64 x 48 back buffer is the virtual screen at 1/16.
    Settings.ScreenScaleX = 64.0f / 1024.0f;
    Settings.ScreenScaleY = 48.0f / 768.0f;
    SolidTexture("ico_pwrup_tarcza.tga", 0xFF00FF00);
    Player.m_fShieldTime = 5.0f;
    for (bool gauges : {true, false}) {
        SCOPED_TRACE(gauges);
        PanelGauges = gauges;
        Panel.OnEnterWorld();
        // Black behind the icon, so green at a tested pixel can come only from the shield texture.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        m_device->BeginScene();
        Panel.Render();
        m_device->EndScene();
        std::vector<uint32_t> pixels = ReadBack();
        ASSERT_EQ(pixels.size(), 64u * 48u);
        // Shield icon: x 400..464 (25..29), y 680..744 (42.5..46.5) with dials, 634..698 (39.6..43.6) without.
        const bool low = (pixels[45 * 64 + 27] & 0xFFFFFF) == 0x00FF00u;
        const bool high = (pixels[40 * 64 + 27] & 0xFFFFFF) == 0x00FF00u;
        EXPECT_EQ(low, gauges);
        EXPECT_EQ(high, !gauges);
        Panel.OnExitWorld();
    }
}

TEST_F(Hud, MinimapPaintsTheRouteOverTheOtherPaths) {
    dir.Write("routes.bzr", kRoutes);
    ASSERT_TRUE(BezierMgr.LoadBezierFile("routes.bzr"));
    Panel.BuildMinimap();
    ASSERT_NE(Panel.m_pMinimap, nullptr);
    // Route "0" on column 256 from row 256 down (z / 15.625 + 256), its edges beside it.
    EXPECT_EQ(MinimapTexel(256, 256), MINIMAP_ROUTE);
    // Row 280 is z = (280 - 256) * 15.625 = 375, well inside the route's 600 units.
    EXPECT_EQ(MinimapTexel(256, 280), MINIMAP_ROUTE);
    EXPECT_EQ(MinimapTexel(255, 280), MINIMAP_ROUTE_EDGE);
    EXPECT_EQ(MinimapTexel(257, 280), MINIMAP_ROUTE_EDGE);
    EXPECT_EQ(MinimapTexel(258, 280), MINIMAP_BACKGROUND);
    // "bezier0" along row 262; where it crosses the route the route stays on top.
    EXPECT_EQ(MinimapTexel(270, 262), MINIMAP_OTHER_PATH);
    EXPECT_EQ(MinimapTexel(256, 262), MINIMAP_ROUTE);
    EXPECT_EQ(MinimapTexel(10, 10), MINIMAP_BACKGROUND);
    // Far points are drawn at the edge, with room for the cross.
    int column = 0, row = 0;
    // Unclamped, this point would be at column 832 and row -320.
    CPanel::MinimapTexel(9000.0f, -9000.0f, &column, &row);
    EXPECT_EQ(column, MINIMAP_SIZE - 2);
    EXPECT_EQ(row, 1);
}

// No route file is loaded here, so BuildMinimap finds no nodes. It must leave the texture null and
// write to the console.
TEST_F(Hud, MinimapWithoutARouteSaysSoAndMakesNoTexture) {
    std::strcpy(Player.m_szRoute, "missing");
    Panel.BuildMinimap();
    EXPECT_EQ(Panel.m_pMinimap, nullptr);
    EXPECT_TRUE(physicstest::ConsoleSays("Nie ma Beziera"));
}

TEST_F(Hud, MinimapTurnsWithTheTruckAndPlacesIconsWithinReach) {
    const strMinimapView origin = CPanel::MinimapView(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1));
    EXPECT_FLOAT_EQ(origin.fU, 0.5f);
    EXPECT_FLOAT_EQ(origin.fV, 0.5f);
    // Half a turn may come out as pi or -pi, which are the same heading.
    EXPECT_NEAR(std::fabs(origin.fAngle), kPi, 1e-5f);
    const strMinimapView off = CPanel::MinimapView(D3DXVECTOR3(800, 0, -1600), D3DXVECTOR3(0, 0, 1));
    // The map spans 8000 units with the origin at its middle: 0.5 + 800 / 8000 = 0.6 and 0.5 -
    // 1600 / 8000 = 0.3.
    EXPECT_FLOAT_EQ(off.fU, 0.6f);
    EXPECT_FLOAT_EQ(off.fV, 0.3f);

    // Whatever the heading and the screen size, what lies ahead is drawn straight above the player.
    const struct {
        D3DXVECTOR3 front;
        float scale;
    } headings[] = {{D3DXVECTOR3(0, 0, 1), 1.0f},
                    {D3DXVECTOR3(1, 0, 0), 1.25f},
                    {D3DXVECTOR3(0.6f, 0, -0.8f), 0.625f},
                    {D3DXVECTOR3(-1, 0, 0), 1.0f}};
    const D3DXVECTOR3 player(100, 0, 50);
    for (const auto& h : headings) {
        SCOPED_TRACE(h.front.x);
        Settings.ScreenScaleX = Settings.ScreenScaleY = h.scale;
        const strMinimapView view = CPanel::MinimapView(player, h.front);
        float x = 0, y = 0;
        ASSERT_TRUE(CPanel::MinimapIconCentre(view, player, player + h.front * 300.0f, &x, &y));
        EXPECT_NEAR(x, 106.0f * h.scale, 1e-3f);
        // The player stands at (106, 662) on the virtual screen, and 9.375 units make one pixel.
        // 300 units ahead is 32 pixels up, y = 630 at scale 1 and 787.5 at scale 1.25.
        EXPECT_NEAR(y, (662.0f - 300.0f / 9.375f) * h.scale, 1e-3f);
        // Reach: 937.5 world units.
        EXPECT_TRUE(CPanel::MinimapIconCentre(view, player, player + h.front * 937.0f, &x, &y));
        EXPECT_FALSE(CPanel::MinimapIconCentre(view, player, player + h.front * 938.0f, &x, &y));
    }
}

TEST_F(Hud, FpsSamplesShiftInAtTheEnd) {
    // Two samples more than the table holds push out 1 and 2, so the oldest left is 3 and the
    // newest stands last.
    for (int i = 1; i <= PANEL_FPS_SAMPLES + 2; ++i) Panel.AddFpsSample(static_cast<float>(i));
    EXPECT_FLOAT_EQ(Panel.m_fFpsSamples[0], 3.0f);
    EXPECT_FLOAT_EQ(Panel.m_fFpsSamples[PANEL_FPS_SAMPLES - 1], PANEL_FPS_SAMPLES + 2.0f);
    Panel.OnEnterWorld();
    EXPECT_FLOAT_EQ(Panel.m_fFpsSamples[PANEL_FPS_SAMPLES - 1], 0.0f);
}

}  // namespace
