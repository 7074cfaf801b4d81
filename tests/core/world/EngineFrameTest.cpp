/*
 * Drives the engine's frame clock and its world start through the global Engine, with no real time
 * passing. The fixture replaces the timer with a clock that moves only when a test adds to it, and
 * TearDown takes back the world flags, the objects and the pending world name, because the next
 * test meets the same Engine. World files are written into a working directory and then started by
 * name, and the results are read from Engine's fields, the console lines, the recorded calls and
 * the trace file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "support/TestSupport.h"

namespace {

// In seconds. It is a global because the timer source is a plain function, which cannot carry a
// fixture pointer.
double g_clock = 0.0;
double Clock() { return g_clock; }

struct EngineFrame : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings saved;
    void SetUp() override {
        g_clock = 10.0;
        SetTimerSourceForTest(Clock);
        // Starts level with the clock, so the first CountTimes measures just what the test has
        // added since.
        Engine.m_fLastFrameTime = g_clock;
        Engine.m_bFirstUpdateDone = true;
        Engine.m_fWorldTime = 0.0f;
    }
    void TearDown() override {
        SetTimerSourceForTest(nullptr);
        // Runs while dir and saved still exist, as fixture members are destroyed after TearDown.
        Engine.DeleteAllObjects();
        Engine.m_bWorldLoaded = false;
        Engine.m_bWorldReady = false;
        Engine.m_WorldToStart[0] = '\0';
    }
};

TEST_F(EngineFrame, FrameClockGatesClampsAndScales) {
    struct Case {
        double advance;
        float speed;
        bool due;
        float frameTime;
    };
    // The rows run in order on one clock and are not independent: the refused 0.0005 stays
    // pending, so the second row measures 0.0005 + 0.016 = 0.0165. The clamp comes before the
    // speed, hence 2.0 becomes 0.5 and then 0.5 * 0.5 = 0.25.
    const Case cases[] = {
        {0.0005, 1.0f, false, 0.0f},   // under a millisecond: no frame
        {0.016, 1.0f, true, 0.0165f},  // the skipped half millisecond counts in the next frame
        {2.0, 1.0f, true, 0.5f},       // a stall gives one clamped frame
        {2.0, 0.5f, true, 0.25f},      // clamped, then scaled
        {0.1, 0.55f, true, 0.055f},
    };
    for (const Case& c : cases) {
        Settings.GlobalTimeSpeed = c.speed;
        g_clock += c.advance;
        EXPECT_EQ(Engine.CountTimes(), c.due) << c.advance;
        if (c.due) {
            EXPECT_NEAR(Engine.m_fFrameTime, c.frameTime, 1e-4) << c.advance;
        }
    }
    // 0.8215 in all; the refused step adds no entry of its own.
    EXPECT_NEAR(Engine.m_fWorldTime, 0.0165f + 0.5f + 0.25f + 0.055f, 1e-4) << "the world clock sums scaled frames";
}

TEST_F(EngineFrame, WorldRequestsAreServedByNameWithTheLastOneWinning) {
    Engine.SetWorldToStart("worlds\\first.w");
    // No frame runs between the two requests, so the single name buffer is simply overwritten.
    Engine.SetWorldToStart("worlds\\second.w");
    EXPECT_STREQ(Engine.m_WorldToStart, "worlds\\second.w");
    EXPECT_TRUE(Engine.m_bWorldLoading);
    EXPECT_FALSE(Engine.m_bWorldReady);
}

TEST_F(EngineFrame, StarWorldAndMissingWorldLeaveNoWorld) {
    // The mesh it names is never written, yet the world still counts as loaded.
    dir.Write("worlds/here.w", "mesh none.x\n");
    EXPECT_TRUE(Engine.ProcessStartWorld("worlds\\here.w"));
    EXPECT_TRUE(Engine.m_bWorldLoaded);
    EXPECT_STREQ(Engine.m_szWorldName, "worlds\\here.w");
    EXPECT_EQ(MainGame.m_iLicznik, 0) << "the game's world entry ran";
    Console.ReleaseLoadingScreen();

    // The star succeeds although it loads nothing: it unloads the current world and empties the
    // name.
    EXPECT_TRUE(Engine.ProcessStartWorld("*"));
    EXPECT_FALSE(Engine.m_bWorldLoaded);
    EXPECT_STREQ(Engine.m_szWorldName, "");

    EXPECT_FALSE(Engine.ProcessStartWorld("worlds\\missing.w"));
    EXPECT_FALSE(Engine.m_bWorldLoaded);
    EXPECT_FALSE(Console.IsLoading()) << "no loading block for a file that cannot be opened";
    // A failed start must also drop the loading flag, or the engine would go on looking busy with
    // a world that never comes.
    EXPECT_FALSE(Engine.m_bWorldLoading);
}

TEST_F(EngineFrame, ARefusedNameIsSaidOnceAWorld) {
    const auto refusals = [] {
        int n = 0;
        for (const std::string& line : testsupport::ConsoleLines())
            n += line == "Refused a name outside the data directory: ..\\refused_once.x";
        return n;
    };
    char path[64];
    // Cleared once, not for each world, so the count adds up: three refusals in world 1 leave one
    // line, three more in world 2 leave two.
    Console.ClearOutput();
    for (int world = 1; world <= 2; ++world) {
        EXPECT_TRUE(Engine.ProcessStartWorld("*"));
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(DataPath("..\\refused_once.x", path, sizeof path));
        EXPECT_EQ(refusals(), world) << "world " << world;
    }
}

TEST_F(EngineFrame, WorldStartMakesItsCallsInOrder) {
    dir.Write("worlds/a.w", "light\nname l\n");
    // Pretends a world is already running, so that the start has one to leave first.
    Engine.m_bWorldLoaded = true;
    testsupport::ScopedCallRecord record;
    Engine.ProcessStartWorld("worlds\\a.w");
    Console.ReleaseLoadingScreen();
    const std::vector<std::string> exitThenEnter = {
        "BezierMgr.DeleteAllNodes", "VisBlockers.Clear",   "RigidBodySimulation.DeInit", "Camera.OnExitWorld",
        "WorldMgr.LoadWorld",       "Camera.OnEnterWorld", "RigidBodySimulation.Init"};
    // Compares the whole list, so an extra or repeated recorded call fails as well as a swapped
    // one.
    EXPECT_EQ(record.Calls(), exitThenEnter);
    EXPECT_NE(Engine.FindObject("l", true), nullptr);
}

TEST_F(EngineFrame, WorldStartWritesItsTraceLinesInOrder) {
    dir.Write("worlds/a.w", "light\nname l\n");
    Settings.raporttechs = true;
    Engine.m_bWorldLoaded = true;
    Engine.ProcessStartWorld("worlds\\a.w");
    Settings.raporttechs = false;
    Console.ReleaseLoadingScreen();
    const std::string trace = dir.Read("!techs.txt");
    const std::vector<std::string> order = {"EEngine::ProcessStartWorld",
                                            "before Engine.OnExitWorld",
                                            "before DeleteWorldObjects",
                                            "before MeshMgr.DeleteUnused",
                                            "before Renderer.DeleteAllTextures",
                                            "Before PlayMusic",
                                            "Before ReleaseCache",
                                            "Before MainGame.PreLoadWorld",
                                            "Before Console.StartLoadingBlock",
                                            "before WorldMgr.LoadWorld",
                                            "EWorldMgr::LoadWorld",
                                            "before AddObject light",
                                            "before Engine.OnEnterWorld",
                                            "EEngine::OnEnterWorld",
                                            "After Camera.OnEnterWorld",
                                            "RigidBodySimulation.Init();",
                                            "SpriteMgr.Init();",
                                            "Exiting EEngine::OnEnterWorld",
                                            "exiting StartWorld"};
    size_t at = 0;
    // Each search begins where the last match began, so other lines may stand in between but no
    // step may come earlier than the one before it.
    for (const std::string& step : order) {
        const size_t found = trace.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << " missing or out of order";
        at = found;
    }
}

}
