#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/BezierMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "support/TestSupport.h"

namespace {

// A straight node along z from z0 to the next node at z1, evenly paced (control points at a third
// and two thirds), with its speed and any further lines.
std::string Node(const char* name, int nr, int next, float z0, float z1, float speed, const char* extra = "") {
    char text[512];
    std::snprintf(text, sizeof text,
                  "bezier_node %s\nnr %d\nnext_in_path_nr %d\npos 0 0 %g\nksztalt1 0 0 %g\nksztalt2 0 0 %g\n"
                  "values %g 0 0 0 0\n%s",
                  name, nr, next, z0, z0 + (z1 - z0) / 3.0f, z0 + 2.0f * (z1 - z0) / 3.0f, speed, extra);
    return text;
}

// a (z 0..100) -> b (100..300) -> c at 300, which ends the path or, closed, runs back to a at 0.
std::string Path(bool closed, const char* extraB = "", float speedB = 10.0f) {
    return Node("a", 1, 2, 0, 100, 10) + Node("b", 2, 3, 100, 300, speedB, extraB) +
           Node("c", 3, closed ? 1 : 99, 300, 0, 10);
}

struct BezierMoving : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings saved;
    float savedFrameTime = Engine.m_fFrameTime;

    void SetUp() override { GameAI.FreeVariables(); }
    void TearDown() override {
        Engine.DeleteAllObjects();
        BezierMgr.DeleteAllNodes();
        GameAI.FreeVariables();
        Engine.m_fFrameTime = savedFrameTime;
    }
    // A light (no renderable) that follows the path from a; the bezier file is loaded after it.
    HOBJECT Follower(const std::string& path, const EBezierMovingParams& params, const char* name = "wagon") {
        EObjectDesc desc;
        desc.iType = OT_LIGHT;
        HOBJECT object = Engine.AddObject(&desc);
        BoundedCopy(object->m_szName, sizeof object->m_szName, name);
        Engine.SetBezierMovingParams(object, &params);
        dir.Write("p.bzr", path);
        EXPECT_TRUE(BezierMgr.LoadBezierFile("p.bzr"));
        return object;
    }
    static EBezierMovingParams Params(int laps = 0) {
        EBezierMovingParams p;
        p.bEnabled = 1;
        BoundedCopy(p.szStartNodeName, sizeof p.szStartNodeName, "a");
        p.iLaps = laps;
        return p;
    }
    // Frames of dt seconds through the engine's per-frame pass.
    static void Run(double seconds, float dt = 0.1f) {
        Engine.m_fFrameTime = dt;
        for (int i = 0, n = static_cast<int>(seconds / dt + 0.5); i < n; ++i) BezierMgr.UpdateMovingObjects();
    }
    static float Z(HOBJECT o) {
        D3DXVECTOR3 p;
        Engine.GetPosition(o, &p);
        return p.z;
    }
};

TEST_F(BezierMoving, LapsOnOpenAndClosedPaths) {
    struct Case {
        bool closed;
        int laps;
        double seconds;
        float z;
        bool moving;
        int lapCount;
    };
    const Case cases[] = {
        {false, 1, 29.0, 290.0f, true, 1},   // on the way to the end
        {false, 1, 40.0, 300.0f, false, 1},  // an open path with one lap stops at its end
        {false, 0, 35.0, 50.0f, true, 2},    // without a limit it jumps back to the start
        {true, 1, 59.0, 10.0f, true, 1},     // the closing node runs from 300 back to 0
        {true, 1, 70.0, 0.0f, false, 2},     // stops at the second arrival at the start
        {true, 0, 70.0, 100.0f, true, 2},
    };
    for (const Case& c : cases) {
        HOBJECT o = Follower(Path(c.closed), Params(c.laps));
        Run(c.seconds);
        EXPECT_NEAR(Z(o), c.z, 0.3f) << c.closed << " " << c.laps << " " << c.seconds;
        EXPECT_EQ(Engine.IsBezierMoving(o), c.moving) << c.closed << " " << c.laps << " " << c.seconds;
        EXPECT_EQ(o->m_BezierMovingState.iLapCount, c.lapCount) << c.closed << " " << c.laps << " " << c.seconds;
        Engine.DeleteAllObjects();
        BezierMgr.DeleteAllNodes();
    }
}

TEST_F(BezierMoving, TheEndOfAnOpenPathIsReachedAtTheTimeItsLengthAndSpeedGive) {
    HOBJECT o = Follower(Path(false), Params(1));
    int frames = 0;
    while (Engine.IsBezierMoving(o) && frames < 1000) {
        Run(0.1);
        ++frames;
    }
    EXPECT_NEAR(frames * 0.1, 30.0, 0.15) << "300 units at 10 units a second";
    EXPECT_NEAR(Z(o), 300.0f, 1e-3f);
}

TEST_F(BezierMoving, PausesAndBlockers) {
    struct Case {
        const char* what;
        const char* extraB;  // lines of node b
        double startPause, lapPause;
        int blockerSwitch;
        double seconds;
        float z;
    };
    const Case cases[] = {
        {"start pause holds", "", 2.0, 0.0, 1, 2.0, 0.0f},
        {"start pause then moves", "", 2.0, 0.0, 1, 3.0, 10.0f},
        {"node pause holds at b", "pause_in_node 1\npause_pause_time 3\n", 0, 0, 1, 12.0, 100.0f},
        {"node pause then moves", "pause_in_node 1\npause_pause_time 3\n", 0, 0, 1, 15.0, 120.0f},
        {"lap pause only on later arrivals", "", 0, 4.0, 1, 63.0, 0.0f},
        {"lap pause then moves", "", 0, 4.0, 1, 66.0, 20.0f},
        {"a blocker is passed by default", "blocker 1\n", 0, 0, 1, 15.0, 150.0f},
        {"with the switch 0 the first blocker holds", "blocker 1\n", 0, 0, 0, 30.0, 100.0f},
    };
    for (const Case& c : cases) {
        EBezierMovingParams p = Params();
        p.dStartPause = c.startPause;
        p.dLapPause = c.lapPause;
        p.bBlockerSwitch = static_cast<uint8_t>(c.blockerSwitch);
        HOBJECT o = Follower(Path(true, c.extraB), p);
        Run(c.seconds);
        EXPECT_NEAR(Z(o), c.z, 0.3f) << c.what;
        EXPECT_TRUE(Engine.IsBezierMoving(o)) << c.what;
        Engine.DeleteAllObjects();
        BezierMgr.DeleteAllNodes();
    }
}

TEST_F(BezierMoving, ActionsLetObjectsPassOrStopAtBlockers) {
    // Switch 0: held at the first blocker; once allowed through, every later blocker is passed.
    EBezierMovingParams p = Params();
    p.bBlockerSwitch = 0;
    HOBJECT held = Follower(Path(true, "blocker 1\n"), p);
    Run(20.0);
    EXPECT_NEAR(Z(held), 100.0f, 0.3f);
    Engine.SetPassingThroughBlockers(held, true);
    Run(5.0);
    EXPECT_NEAR(Z(held), 150.0f, 0.3f);
    Run(60.0);
    EXPECT_NEAR(Z(held), 150.0f, 0.3f) << "passed b again one lap later";
    Engine.DeleteAllObjects();
    BezierMgr.DeleteAllNodes();

    // Switch 1: passes; forbidden, it stops at the next blocker; allowed again it stops at the one after.
    HOBJECT passing = Follower(Path(true, "blocker 1\n"), Params());
    Run(15.0);
    Engine.SetPassingThroughBlockers(passing, false);
    Run(65.0);  // b is reached again at 70 s
    EXPECT_NEAR(Z(passing), 100.0f, 0.3f);
    Engine.SetPassingThroughBlockers(passing, true);
    Run(5.0);
    EXPECT_NEAR(Z(passing), 150.0f, 0.3f);
    Run(65.0);  // b once more at 130 s
    EXPECT_NEAR(Z(passing), 100.0f, 0.3f);
}

TEST_F(BezierMoving, ALargeFrameTimeCrossesSeveralNodesAsSmallFramesDo) {
    // b is twice as fast and pauses, sets a variable and passes an action on when reached.
    const std::string path = Path(true, "pause_in_node 1\npause_pause_time 1.5\nGameAI_set minal_b\n", 20.0f);
    HOBJECT small = Follower(path, Params(), "small");
    EBezierMovingParams p = Params();
    EObjectDesc desc;
    desc.iType = OT_LIGHT;
    HOBJECT large = Engine.AddObject(&desc);
    Engine.SetBezierMovingParams(large, &p);
    Engine.StartBezierMoving(large);
    large->m_BezierMovingState.bMoving = 0;  // stepped by hand below

    Run(77.0, 0.01f);
    GameAI.UnsetVariable("minal_b", nullptr);
    BezierMgr.StepObject(large, 77.0);
    EXPECT_TRUE(GameAI.IsVariableSet("minal_b", nullptr));
    EXPECT_EQ(large->m_BezierMovingState.iLapCount, small->m_BezierMovingState.iLapCount);
    EXPECT_EQ(large->m_BezierMovingState.pNode, small->m_BezierMovingState.pNode);
    EXPECT_NEAR(large->m_BezierMovingState.vPosition.z, Z(small), 0.3f);
    EXPECT_EQ(large->m_BezierMovingState.iLapCount, 2) << "a lap takes some 52 s";
    EXPECT_EQ(large->m_BezierMovingState.pNode, BezierMgr.FindNode("c"));
}

TEST_F(BezierMoving, SpeedRampsAndPathsOfZeroLength) {
    HOBJECT o = Follower(Path(true), Params());
    Run(10.0);
    Engine.SlowBezierToStop(o, 2.0f);
    Run(2.0);
    const float stopped = Z(o);
    EXPECT_NEAR(stopped, 110.5f, 0.1f) << "half speed on average over the ramp (frame by frame)";
    Run(5.0);
    EXPECT_FLOAT_EQ(Z(o), stopped);
    EXPECT_TRUE(Engine.IsBezierMoving(o));
    Engine.SpeedBezierToFull(o, 1.0f);
    Run(3.0);
    EXPECT_NEAR(Z(o), stopped + 24.5f, 0.1f);
    Engine.DeleteAllObjects();
    BezierMgr.DeleteAllNodes();

    for (const bool closed : {true, false}) {
        const std::string point = "ksztalt1 5 0 5\nksztalt2 5 0 5\npos 5 0 5\nvalues 10 0 0 0 0\n";
        HOBJECT still = Follower("bezier_node a\nnr 1\nnext_in_path_nr 2\n" + point + "bezier_node b\nnr 2\n" +
                                     (closed ? "next_in_path_nr 1\n" : "") + point,
                                 Params());
        Run(1.0);
        D3DXVECTOR3 at;
        Engine.GetPosition(still, &at);
        EXPECT_NEAR(at.x, 5.0f, 1e-4f) << closed;
        EXPECT_NEAR(at.z, 5.0f, 1e-4f) << closed;
        EXPECT_TRUE(Engine.IsBezierMoving(still)) << closed;
        Engine.DeleteAllObjects();
        BezierMgr.DeleteAllNodes();
    }
}

// Whole laps of a frame are skipped, so a frame walks a few laps whatever the speed: the node
// variable of each arrival is printed (Debug on), and a frame prints only a few of them.
TEST_F(BezierMoving, AFrameWalksAFewLapsWhateverTheSpeed) {
    Settings.Debug = 1;
    const auto setLines = [] {
        int n = 0;
        for (int i = 0; i < CONSOLE_LINES; ++i) n += std::strcmp(Console.GetLine(i), "zmienna petla set!") == 0;
        return n;
    };
    const struct {
        const char* what;
        std::string path;
        double speed;  // of the fast loop
        float dt;
        int frames;
        float z;  // where the object is after the frames
    } cases[] = {
        // a loop 0.01 long: 0.02 s at 2000 is 4000 laps and 0.003 more
        {"fast short loop", Node("a", 1, 2, 0, 0.005f, 2000) + Node("b", 2, 1, 0.005f, 0, 2000, "GameAI_set petla\n"),
         2000, 0.0200015f, 1, 0.003f},
        {"faster still", Node("a", 1, 2, 0, 0.005f, 1e6f) + Node("b", 2, 1, 0.005f, 0, 1e6f, "GameAI_set petla\n"), 1e6,
         0.02f, 1, 0.0025f},
        // a lead-in of 10 at 10 per second into a loop of two points at its end, each arrival at b
        // waiting a ten-thousandth of a second
        {"lead-in into a loop of zero length",
         Node("a", 1, 2, 0, 10, 10) +
             Node("b", 2, 3, 10, 10, 10, "pause_in_node 1\npause_pause_time 0.0001\nGameAI_set petla\n") +
             Node("c", 3, 2, 10, 10, 10),
         10, 0.1f, 20, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HOBJECT o = Follower(c.path, Params());
        Engine.StartBezierMoving(o);
        Engine.m_fFrameTime = c.dt;
        for (int i = 0; i < c.frames; ++i) {
            Console.ClearOutput();
            BezierMgr.UpdateMovingObjects();
            EXPECT_LE(setLines(), 4) << "frame " << i;
        }
        D3DXVECTOR3 expected;
        BezierMgr.GetPointAtDistance("a", c.speed * c.dt * c.frames, &expected, nullptr);
        EXPECT_NEAR(Z(o), expected.z, 2e-5f) << "where the path's own length puts it";
        EXPECT_NEAR(Z(o), c.z, c.z > 1.0f ? 1e-4f : 0.005f);
        EXPECT_TRUE(Engine.IsBezierMoving(o));
        Engine.DeleteAllObjects();
        BezierMgr.DeleteAllNodes();
    }
}

// Skipped laps still count towards the lap limit.
TEST_F(BezierMoving, SkippedLapsCountTowardsTheLapLimit) {
    HOBJECT o = Follower(Node("a", 1, 2, 0, 0.005f, 1000) + Node("b", 2, 1, 0.005f, 0, 1000), Params(50));
    Engine.StartBezierMoving(o);
    Engine.m_fFrameTime = 0.2f;  // 20000 laps' time
    BezierMgr.UpdateMovingObjects();
    EXPECT_FALSE(Engine.IsBezierMoving(o));
    EXPECT_EQ(o->m_BezierMovingState.iLapCount, 51) << "stopped on the 51st arrival at the start";
    EXPECT_NEAR(Z(o), 0.0f, 1e-4f);
}

TEST_F(BezierMoving, OrientationFollowsTheTravelAndTheNodesRotations) {
    // b turns its objects a quarter to the right; c keeps the orientation they entered it with.
    HOBJECT o = Follower(Node("a", 1, 2, 0, 100, 10) + Node("b", 2, 3, 100, 300, 10, "fixed_rotation 0 90 0\n") +
                             Node("c", 3, 4, 300, 400, 10, "dont_follow 1\n") + Node("d", 4, 5, 400, 600, 10) +
                             Node("e", 5, 99, 600, 600, 10),
                         Params());
    struct Case {
        double until;
        float x, z;
    };
    const Case cases[] = {{5, 0, 1}, {20, 1, 0}, {35, 1, 0}, {50, 0, 1}};
    double now = 0.0;
    for (const Case& c : cases) {
        Run(c.until - now);
        now = c.until;
        const float* front = o->m_Orientation.m_vFront;
        EXPECT_NEAR(front[0], c.x, 1e-3f) << c.until;
        EXPECT_NEAR(front[1], 0.0f, 1e-3f) << c.until;
        EXPECT_NEAR(front[2], c.z, 1e-3f) << c.until;
    }
}

TEST_F(BezierMoving, LoadingThePathsStartsOrPlacesTheirObjects) {
    EBezierMovingParams waits = Params();
    waits.bStartAtLoad = 0;
    EObjectDesc desc;
    desc.iType = OT_LIGHT;
    desc.vPosition = D3DXVECTOR3(40, 40, 40);
    HOBJECT placed = Engine.AddObject(&desc);
    Engine.SetBezierMovingParams(placed, &waits);
    waits.bPlaceOnPathAtLoad = 0;
    HOBJECT untouched = Engine.AddObject(&desc);
    Engine.SetBezierMovingParams(untouched, &waits);
    HOBJECT starts = Follower(Path(false), Params());

    EXPECT_TRUE(Engine.IsBezierMoving(starts));
    EXPECT_FALSE(Engine.IsBezierMoving(placed));
    D3DXVECTOR3 at;
    Engine.GetPosition(placed, &at);
    EXPECT_TRUE(at.x == 0 && at.y == 0 && at.z == 0) << "put at the start of its path";
    Engine.GetPosition(untouched, &at);
    EXPECT_TRUE(at.x == 40 && at.y == 40 && at.z == 40);
    Run(1.0);
    Engine.GetPosition(placed, &at);
    EXPECT_TRUE(at.x == 0 && at.y == 0 && at.z == 0) << "placed objects wait for an action";
}

}
