/*
 * Covers the defaults of the settings, their change through a console script, and the timer
 * commands. The timer tests replace the clock source with g_now, so time passes only where a test
 * assigns it, and the expected times are plain differences between those values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Console.h"
#include "core/Settings.h"
#include "support/TestSupport.h"

namespace {

double g_now = 0.0;
double FakeClock() { return g_now; }

struct TimerFixture : ::testing::Test {
    void SetUp() override {
        g_now = 100.0;
        // The source is replaced for the whole program, so TearDown must put the real one back or
        // later tests would run on a frozen clock.
        SetTimerSourceForTest(FakeClock);
    }
    void TearDown() override { SetTimerSourceForTest(nullptr); }
};

TEST(Settings, Defaults) {
    const GlobalSettings s;
    EXPECT_EQ(s.screenwidth, 640);
    EXPECT_EQ(s.screenheight, 480);
    EXPECT_FLOAT_EQ(s.ScreenScaleX, 0.625f);
    EXPECT_FLOAT_EQ(s.SoundVolume, 0.8f);
    EXPECT_FLOAT_EQ(s.MusicVolume, 0.65f);
    EXPECT_EQ(s.NumApprovedLights, 30);
    EXPECT_STREQ(s.runworld, "worlds\\test.w");
    EXPECT_TRUE(s.UsePS30);
    EXPECT_TRUE(s.DrawShadows);
    EXPECT_FALSE(s.ShadowMapsOn);
    EXPECT_FALSE(s.CarShadows);
    EXPECT_FLOAT_EQ(s.FOV, 0.8f);
    EXPECT_FLOAT_EQ(s.GlobalTimeSpeed, 1.0f);
    EXPECT_EQ(s.Difficulty, 1);
}

TEST(Settings, ScriptSetsFieldsAndScaleAfterTheWholeScript) {
    testsupport::ScopedWorkDir dir;
    const std::string savedStart = Console.GetStartDirectory();
    Console.SetStartDirectory(dir.Path().c_str());
    // The script writes to the global Settings, so they are saved here and restored when the test
    // ends.
    testsupport::ScopedSettings saved;
    dir.Write("test.cfg",
              "screenwidth 1024\nscreenheight 768\nDrawShadows 0.5\nGlobalTimeSpeed 0.25\n"
              "DebugLights 2.9\nscreenwidth -5\n");
    Console.ExecFile("test.cfg");
    EXPECT_EQ(Settings.screenwidth, 1024) << "a width of 0 or less is refused";
    // 1024 / 1024 and 768 / 768 are both 1. The refused -5 at the end of the script must not
    // disturb the scale either.
    EXPECT_FLOAT_EQ(Settings.ScreenScaleX, 1.0f);
    EXPECT_FLOAT_EQ(Settings.ScreenScaleY, 1.0f);
    EXPECT_FALSE(Settings.DrawShadows) << "the value is read as an integer";
    EXPECT_FLOAT_EQ(Settings.GlobalTimeSpeed, 0.25f);
    EXPECT_EQ(Settings.DebugLights, 2);
    Console.SetStartDirectory(savedStart.c_str());
}

TEST_F(TimerFixture, CommandsFollowTheStopAndStartRules) {
    TimerQuery(TIMER_RESET);
    g_now = 101.0;
    TimerQuery(TIMER_STOP);
    g_now = 102.0;
    TimerQuery(TIMER_STOP);  // a second stop keeps the first stop time
    g_now = 103.0;
    EXPECT_DOUBLE_EQ(TimerQuery(TIMER_GETAPPTIME), 1.0) << "stopped: the stop time is now";
    // Starting at 103 after the stop at 101 moves the base from 100 to 102, which gives 104 - 102
    // = 2 below.
    TimerQuery(TIMER_START);
    g_now = 104.0;
    EXPECT_DOUBLE_EQ(TimerQuery(TIMER_GETAPPTIME), 2.0) << "the two stopped seconds do not count";
    EXPECT_DOUBLE_EQ(TimerQuery(TIMER_GETABSOLUTETIME), 104.0);
    EXPECT_DOUBLE_EQ(TimerQuery(7), -1.0);
}

TEST_F(TimerFixture, AdvanceWhileRunningFreezesTimeAtATenthOfASecond) {
    TimerQuery(TIMER_RESET);
    TimerQuery(TIMER_ADVANCE);
    g_now = 150.0;
    // The advance adds 0.1 to a stop time of zero, so the timer stands at 0.1 while its base is
    // still 100.
    EXPECT_NEAR(TimerQuery(TIMER_GETAPPTIME), 0.1 - 100.0, 1e-9);
    EXPECT_DOUBLE_EQ(TimerQuery(TIMER_GETABSOLUTETIME), 150.0) << "absolute time always reads the clock";
    TimerQuery(TIMER_RESET);  // reads the frozen time as now, then clears the stop time
    EXPECT_NEAR(TimerQuery(TIMER_GETAPPTIME), 150.0 - 0.1, 1e-9);
}

TEST_F(TimerFixture, ElapsedTimeSinceTheLastQuery) {
    TimerQuery(TIMER_RESET);
    g_now = 100.5;
    EXPECT_DOUBLE_EQ(TimerQuery(TIMER_GETELAPSEDTIME), 0.5);
    g_now = 100.75;
    EXPECT_DOUBLE_EQ(TimerQuery(TIMER_GETELAPSEDTIME), 0.25);
}

}
