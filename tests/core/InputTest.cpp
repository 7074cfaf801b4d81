/*
 * Checks how controllers are listed, selected and polled, and how force feedback effects are
 * loaded and played. Tests attach virtual controllers before Input.Create, which counts them, then
 * select one and poll; steering, pedals and buttons are read from Input and from the key states of
 * the command manager. For the effects, files are written to a temporary directory before
 * SelectDevice loads them into one table of ten, and groups of indices into that table decide what
 * plays. The race flag in Player gates the surface rumble.
 */
#include <gtest/gtest.h>

#include <string>

#include "InputFixture.h"
#include "core/Input.h"
#include "game/Player.h"

namespace {

using E = dinput::ScriptEvent;

// The race flag is a global that the base fixture does not touch, so it is cleared on both sides
// of a test.
struct ControllerFixture : testsupport::InputFixture {
    void SetUp() override {
        InputFixture::SetUp();
        Player.m_bRaceRunning = false;
    }
    void TearDown() override {
        Player.m_bRaceRunning = false;
        InputFixture::TearDown();
    }
    // A failing ASSERT returns from this helper alone, not from the calling test.
    static void Attach(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(dinput::AttachScriptController(i));
    }
    static void Set(E::Kind kind, int code, int value) {
        dinput::ScriptEvent e;
        e.device = E::Controller;
        e.kind = kind;
        e.code = code;
        e.value = value;
        dinput::InjectScriptEvent(e);
    }
    // An effect that was not loaded, or whose status cannot be read, counts as not playing. The
    // index goes straight into the effect table and must lie within it.
    static bool Playing(int effect) {
        DWORD status = 0;
        return Input.m_pEffects[effect] && SUCCEEDED(Input.m_pEffects[effect]->GetEffectStatus(&status)) &&
               (status & DIEGES_PLAYING);
    }
    // Effect files with the given numbers of effects, in group order; hits last a long time so their
    // status can be seen.
    void WriteEffects(testsupport::ScopedWorkDir& dir, const int (&counts)[6]) {
        // The position in this list is the group number: 0 and 1 are the surfaces, 2 the spring, 3
        // to 5 the hits. A count of 0 still writes a file, an empty one.
        const char* const files[6] = {"slizg", "zwir", "spring", "hit0", "hit1", "hitbig"};
        for (int g = 0; g < 6; ++g) {
            std::string text;
            for (int i = 0; i < counts[g]; ++i)
                text += "effect e\ntype " + std::string(g == 2 ? "spring" : "sine") +
                        "\nperiod 50\nmagnitude 100\nduration " + (g >= 3 ? "60000" : "infinite") + "\nend\n";
            dir.Write(std::string("effects/ff/") + files[g] + ".ffe", text);
        }
    }
};

TEST_F(ControllerFixture, ListsAtMostEightControllersAndNamesOnlyValidIndices) {
    // One controller more than the table holds, so the last one has to be dropped; index 8 is then
    // the first invalid one.
    Attach(MAX_INPUT_DEVICES + 1);
    Input.Create();
    EXPECT_EQ(Input.m_iDeviceCount, 8);
    EXPECT_STREQ(Input.GetDeviceName(0), "Virtual controller 0");
    EXPECT_STREQ(Input.GetDeviceName(7), "Virtual controller 7");
    EXPECT_STREQ(Input.GetDeviceName(-1), "*");
    EXPECT_STREQ(Input.GetDeviceName(8), "*");
    EXPECT_FALSE(Input.IsDeviceSelected());
    Input.SelectDevice(8);
    EXPECT_EQ(Input.m_iSelectedDevice, -1);
    EXPECT_STREQ(Console.GetLine(CONSOLE_LINES - 1), "Input init OK!");
}

TEST_F(ControllerFixture, PollMapsSteeringPedalsAndButtonsToKeyCodes) {
    Attach(1);
    Input.Create();
    ASSERT_EQ(Input.m_iDeviceCount, 1);
    Input.SelectDevice(0);
    ASSERT_TRUE(Input.IsDeviceSelected());
    EXPECT_EQ(Input.m_Devices[0].bHasSlider, 1);
    // Half of the negative range, -16384, becomes -500 on the -1000 to 1000 axis and so a steering
    // of -0.5. The full Y and slider values have opposite signs and cancel out in the pedals.
    Set(E::Axis, 0, -16384);
    Set(E::Axis, 1, 32767);
    Set(E::Axis, 6, -32767);
    Set(E::Button, 5, 1);
    Input.Poll();  // the first poll acquires
    Input.Poll();
    EXPECT_NEAR(Input.m_fSteering, -0.5f, 0.001f);
    EXPECT_FLOAT_EQ(Input.m_fPedals, 0.0f) << "Y 1000 and slider -1000";
    EXPECT_EQ(Input.m_Buttons[5], 1);
    // Controller button n is key code 260 + n, so button 5 is 265 and its neighbour 264 must stay
    // up.
    EXPECT_EQ(CmdMgr.m_KeyState[265], 1);
    EXPECT_EQ(CmdMgr.m_KeyState[264], 0);
    // A controller button drives a command through the same binding table as a key. The command
    // manager is global, so the slot is emptied again below.
    CmdMgr.m_Bindings[60][0] = 265;
    EXPECT_TRUE(CmdMgr.IsCommandActive(60));
    Set(E::Button, 5, 0);
    Input.Poll();
    EXPECT_FALSE(CmdMgr.IsCommandActive(60));
    CmdMgr.m_Bindings[60][0] = 0;

    dinput::LoseInputForTest();
    // The axis moves before the failing poll, which must leave the old steering in place; the new
    // value shows one poll later.
    Set(E::Axis, 0, 32767);
    Input.Poll();
    EXPECT_NEAR(Input.m_fSteering, -0.5f, 0.001f) << "the lost poll only re-acquires";
    Input.Poll();
    EXPECT_FLOAT_EQ(Input.m_fSteering, 1.0f);
}

TEST_F(ControllerFixture, AxesScaleToSteeringAndPedals) {
    struct Case {
        int x, y, slider;
        float steering, pedals;
    };
    // Raw SDL axis values; the axes' range is -1000..1000, the pedals add the slider.
    const Case cases[] = {
        {-32768, -32768, -32768, -1.0f, -2.0f}, {32767, 32767, 32767, 1.0f, 2.0f}, {0, 0, 0, 0.0f, 0.0f},
        {16384, -16384, 0, 0.5f, -0.5f},        {0, 32767, -32768, 0.0f, 0.0f},
    };
    Attach(1);
    Input.Create();
    Input.SelectDevice(0);
    Input.Poll();  // the first poll acquires
    for (const Case& c : cases) {
        Set(E::Axis, 0, c.x);
        Set(E::Axis, 1, c.y);
        Set(E::Axis, 6, c.slider);
        Input.Poll();
        EXPECT_NEAR(Input.m_fSteering, c.steering, 0.001f) << c.x;
        // The tolerance is twice that of the steering because the pedals add two scaled axes. For
        // y -16384 and slider 0 the sum is -0.5.
        EXPECT_NEAR(Input.m_fPedals, c.pedals, 0.002f) << c.y << " " << c.slider;
    }
}

TEST_F(ControllerFixture, NoDirectInputIsLoggedAndLeavesNoControllers) {
    testsupport::ScopedWorkDir dir;
    const std::string savedStart = Console.GetStartDirectory();
    // The error log is written to the start directory, so that points to the temporary one just
    // while Create runs.
    Console.SetStartDirectory(dir.Path().c_str());
    Attach(1);
    dinput::Test().bFailCreate = true;
    Input.Create();
    Console.SetStartDirectory(savedStart.c_str());
    EXPECT_EQ(g_pDirectInput, nullptr);
    EXPECT_EQ(Input.m_iDeviceCount, 0);
    EXPECT_EQ(dir.Read("!error.txt"), "Could not create Direct Input main object!\n");
}

TEST_F(ControllerFixture, EffectsStopAtTenInFileOrder) {
    testsupport::ScopedWorkDir dir;
    // Thirteen effects are offered for ten places. The first three groups take indices 0 to 7, the
    // fourth gets 8 and 9 of its three, and the last two stay empty.
    WriteEffects(dir, {3, 3, 2, 3, 1, 1});
    dinput::Test().bSimulatedForceFeedback = true;
    Attach(1);
    Input.Create();
    Input.SelectDevice(0);
    EXPECT_EQ(Input.m_iEffectCount, 10);
    // A group is a list of effect indices closed by 10, which is no valid index; an empty group
    // starts with it.
    const int expected[6][4] = {{0, 1, 2, 10},  {3, 4, 5, 10},    {6, 7, 10, 10},
                                {8, 9, 10, 10}, {10, 10, 10, 10}, {10, 10, 10, 10}};
    for (int g = 0; g < 6; ++g)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Input.m_EffectGroups[g][i], expected[g][i]) << g << " " << i;
    EXPECT_TRUE(Playing(6)) << "the spring starts once loaded";
    EXPECT_FALSE(Playing(7));
    EXPECT_FALSE(Playing(0));
    EXPECT_EQ(dinput::SimulatedEffectCount(), 10);

    Input.SelectDevice(0);
    EXPECT_EQ(dinput::SimulatedEffectCount(), 10) << "selecting again replaces the effects";
    Input.ReleaseEffects();
    EXPECT_EQ(dinput::SimulatedEffectCount(), 0);
}

TEST_F(ControllerFixture, SurfaceRumbleSpringAndHits) {
    testsupport::ScopedWorkDir dir;
    // Eight effects in group order: index 0 for the first surface, 1 and 2 for the second, 3 the
    // spring, 4 and 5 the small hits, 6 and 7 the big one.
    WriteEffects(dir, {1, 2, 1, 1, 1, 2});
    dinput::Test().bSimulatedForceFeedback = true;
    Attach(1);
    Input.Create();
    Input.SelectDevice(0);
    const int spring = Input.m_EffectGroups[2][0];
    ASSERT_EQ(spring, 3);
    // Either of the two small hits may be the one that plays, so the test accepts both.
    const bool firstHit = Playing(4) || Playing(5);
    EXPECT_TRUE(firstHit) << "one small hit is felt once loaded";

    Input.StartSurfaceEffect(1);
    EXPECT_EQ(Input.m_iSurfaceEffect, -1) << "no rumble before the race";
    EXPECT_FALSE(Playing(1));
    Player.m_bRaceRunning = true;
    Input.StartSurfaceEffect(1);
    EXPECT_EQ(Input.m_iSurfaceEffect, 1);
    EXPECT_TRUE(Playing(1) && Playing(2));
    EXPECT_FALSE(Playing(spring));
    Input.KeepSpringEffect(0.0f);
    EXPECT_FALSE(Playing(spring)) << "no spring while a surface rumbles";

    // Group 2 is the spring and not a surface, so asking for it just ends the rumble. The spring
    // does not come back by itself here; KeepSpringEffect starts it.
    Input.StartSurfaceEffect(2);
    EXPECT_EQ(Input.m_iSurfaceEffect, -1);
    EXPECT_FALSE(Playing(1) || Playing(2));
    Input.KeepSpringEffect(0.0f);
    EXPECT_TRUE(Playing(spring));

    Input.PlayHitEffect(true);
    EXPECT_TRUE(Playing(6) && Playing(7));
    Input.StopEffectGroup(5);
    EXPECT_FALSE(Playing(6) || Playing(7));
    // Only groups 0 to 5 exist; numbers outside them must simply return.
    Input.StopEffectGroup(10);
    Input.StopEffectGroup(-1);
}

TEST_F(ControllerFixture, AFullGroupOfTenEndsAtTen) {
    testsupport::ScopedWorkDir dir;
    // The first group alone fills the table, so the second and third find no place left and are
    // empty even though their files hold an effect.
    WriteEffects(dir, {10, 1, 1, 0, 0, 0});
    dinput::Test().bSimulatedForceFeedback = true;
    Attach(1);
    Input.Create();
    Input.SelectDevice(0);
    EXPECT_EQ(Input.m_iEffectCount, 10);
    EXPECT_EQ(Input.m_EffectGroups[0][9], 9);
    EXPECT_EQ(Input.m_EffectGroups[1][0], FF_GROUP_END);
    Player.m_bRaceRunning = true;
    Input.StartSurfaceEffect(0);
    // The walk through a group has to stop after ten entries, even when the group has no room to
    // spare before its end.
    EXPECT_EQ(dinput::SimulatedEffectsPlaying(), 10);
    Input.StopSurfaceEffect();
    EXPECT_EQ(dinput::SimulatedEffectsPlaying(), 0);
    EXPECT_EQ(Input.m_EffectGroups[FF_GROUP_SPRING][0], FF_GROUP_END);
    Input.KeepSpringEffect(0.0f);
    EXPECT_EQ(dinput::SimulatedEffectsPlaying(), 0) << "no spring effect to keep";
}

}
