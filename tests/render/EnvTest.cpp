// The environment's light and fog slots, and the sky phases: the phase file, the blend written into
// slot 0, the random walk and the fixed phase of "NieboSetFaza".
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Settings.h"
#include "render/Env.h"
#include "support/TestSupport.h"

namespace {

// Env and Camera are globals that outlive a test, so the fixture copies the whole of Env and the
// far plane aside and puts them back afterwards; without that, one test's phase tables and fog
// would leak into the next. The phase file path is relative and resolves inside m_dir.
class EnvFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedEnv = Env;
        m_savedFar = Camera.GetFarZ();
    }
    void TearDown() override {
        m_savedSettings.Restore();
        Env = m_savedEnv;
        Camera.SetFarZ(m_savedFar);
        // The random walk draws from the C generator. Seed 1 is the state a program starts with
        // when it has not called srand, so later tests see the usual sequence.
        srand(1);
    }

    testsupport::ScopedWorkDir m_dir;
    testsupport::ScopedSettings m_savedSettings;
    EEnv m_savedEnv;
    float m_savedFar = 0.0f;
};

// Getters and setters treat a bad index differently. The ambient setter and the sky light and fog
// getters fall back to slot 0, while the sky light setter drops the write.
TEST_F(EnvFixture, SlotAndLightIndicesOutOfRangeFollowTheirRules) {
    Env.SetAmbientColour(0x112233u, 7);
    EXPECT_EQ(Env.GetAmbientColour(0), 0x112233u) << "ambient slot 7 is slot 0";
    Env.SetSkyLightColour(0, 0x445566u);
    uint32_t colour = 0;
    EXPECT_EQ(Env.GetSkyLightColour(5, &colour), 0u);
    EXPECT_EQ(colour, 0x445566u) << "sky light 5 reads light 0";
    Env.SetSkyLightColour(5, 0x778899u);
    Env.GetSkyLightColour(0, &colour);
    EXPECT_EQ(colour, 0x445566u) << "setting light 5 changes nothing";
    EXPECT_EQ(Env.GetFogFar(nullptr, 9), 0u) << "a null output still answers the slot used";

    // The slot is cleared first so that the result shows the red byte alone: 300 is 0x12C, its low
    // byte is 0x2C, and red sits in bits 16 to 23.
    Env.SetFogColour(0, 1);
    Env.SetFogR(300.0f, 1);
    Env.GetFogColour(&colour, 1);
    EXPECT_EQ(colour, 0x2C0000u) << "300 keeps its low 8 bits";

    // The value 1 is a marker. A write to slot 2 has to leave it standing, and the later write to
    // slot 0 replaces it with the red byte 0x10, which is 16.
    Console.SetVar("FogR", 1.0f);
    Env.SetFogColour(0x00FF8040u, 2);
    float fogR = 0.0f;
    Console.GetVar("FogR", &fogR);
    EXPECT_EQ(fogR, 1.0f) << "only slot 0 writes the console variables";
    EXPECT_EQ(Camera.GetBackgroundColor(), 0x00FF8040u) << "every slot sets the clear colour";
    Env.SetFogColour(0x00102030u, 0);
    Console.GetVar("FogR", &fogR);
    EXPECT_EQ(fogR, 16.0f);
}

TEST_F(EnvFixture, PhaseFileFillsTheTablesAndMissingLinesKeepTheirValues) {
    // Keywords count phases from 1 and the tables from 0, so ambient1 lands in phase 0 and
    // AMBIENT6 in phase 5. A fog line gives near, far and then the three colour parts. The phases
    // end at 6, so fog7 names none of them.
    m_dir.Write("scripts/niebo.txt",
                "// comment\nambient1 10 20 30\nskylight1 255 0 1\nfog1 100 900 1 2 3\n"
                "AMBIENT6\t1.9 2 3\nfog7 1 2 3 4 5\nambient3 300 0 0\n");
    Env.LoadLightDescription();
    EXPECT_EQ(Env.GetPhaseAmbient(0), 0x0A141Eu);
    EXPECT_EQ(Env.GetPhaseSkyLight(0), 0xFF0001u);
    EXPECT_EQ(Env.GetPhaseFogColour(0), 0x010203u);
    EXPECT_FLOAT_EQ(Env.GetPhaseFogNear(0), 100.0f);
    EXPECT_FLOAT_EQ(Env.GetPhaseFogFar(0), 900.0f);
    EXPECT_EQ(Env.GetPhaseAmbient(5), 0x010203u) << "keywords ignore case; numbers are truncated";
    // Here 300 spills into the byte above red, unlike SetFogR, which cuts it to 8 bits.
    EXPECT_EQ(Env.GetPhaseAmbient(2), 300u << 16) << "numbers are packed without masking";
    EXPECT_EQ(Env.GetPhaseAmbient(1), 0u) << "a phase without lines keeps its values";

    std::remove("scripts/niebo.txt");
    Console.ClearOutput();
    Env.LoadLightDescription();
    EXPECT_TRUE(testsupport::ConsoleHas("*** Error: Can't open light description script!"));
    EXPECT_EQ(Env.GetPhaseAmbient(0), 0x0A141Eu) << "a missing file changes nothing";
}

TEST_F(EnvFixture, BlendWritesSlotZeroSkyLightAndTheFarPlane) {
    m_dir.Write("scripts/niebo.txt",
                "ambient1 0 0 0\nambient2 200 100 50\nskylight1 100 100 100\nskylight2 200 200 200\n"
                "fog1 100 1000 0 0 0\nfog2 300 3000 100 200 50\n"
                "fog3 2000 1500 0 0 0\nfog4 2000 1500 0 0 0\nfog5 200 3000 0 0 0\n");
    Env.LoadLightDescription();
    // Halfway between phases 0 and 1 each value is the mean of the two. Ambient 200 100 50 against
    // zeros gives 100 50 25, or 0x643219; sky light gives 150, or 0x96; far gives (1000 + 3000) /
    // 2 = 2000 and near (100 + 300) / 2 = 200.
    Env.SetPhaseState(0, 1, 0.5f, 0.0f);
    Env.ApplyPhaseBlend();
    EXPECT_EQ(Env.GetAmbientColour(0), 0x643219u);
    uint32_t sky = 0, fog = 0;
    Env.GetSkyLightColour(0, &sky);
    Env.GetFogColour(&fog, 0);
    EXPECT_EQ(sky, 0x969696u);
    EXPECT_EQ(fog, 0x326419u);
    float farZ = 0.0f, nearZ = 0.0f;
    Env.GetFogFar(&farZ, 0);
    Env.GetFogNear(&nearZ, 0);
    EXPECT_FLOAT_EQ(farZ, 2000.0f);
    EXPECT_FLOAT_EQ(nearZ, 200.0f);
    EXPECT_FLOAT_EQ(Camera.GetFarZ(), 2000.0f);

    // Phase 2 has near 2000 and far 1500, so far becomes 2000 + 100. Phase 4 has 200 and 3000,
    // which are halved to 100 and 1500.
    const struct {
        int phase;
        bool reduce;
        float nearZ, farZ;
    } cases[] = {
        {2, false, 2000.0f, 2100.0f},  // far below near + 100 is raised
        {4, true, 100.0f, 1500.0f},    // reduced objects halve both
    };
    for (const auto& c : cases) {
        Settings.ReduceObjects = c.reduce;
        // The same phase at both ends with blend 0 gives that phase's own values, so only the
        // limits applied afterwards can change them.
        Env.SetPhaseState(c.phase, c.phase, 0.0f, 0.0f);
        Env.ApplyPhaseBlend();
        Env.GetFogFar(&farZ, 0);
        Env.GetFogNear(&nearZ, 0);
        EXPECT_FLOAT_EQ(nearZ, c.nearZ) << c.phase;
        EXPECT_FLOAT_EQ(farZ, c.farZ) << c.phase;
    }
}

TEST_F(EnvFixture, WalkTakesTwentySecondsAndStepsToANeighbour) {
    Env.SetPhaseState(3, 4, 0.0f, 0.5f);
    int frames = 0;
    // The limit of 100 frames ends the loop even if the phase never changes.
    while (Env.GetPhase() == 3 && frames < 100) {
        Env.AdvancePhase();
        ++frames;
    }
    EXPECT_EQ(frames, 40) << "0.5 s frames: a transition takes 40";
    EXPECT_EQ(Env.GetPhase(), 4);
    EXPECT_NEAR(Env.GetPhaseBlend(), 0.0f, 1e-4f);

    // The last argument is the frame time in seconds. Ten of the twenty seconds add 0.5 to the
    // blend, so 0.7 becomes 1.2, and the excess counts towards the next transition.
    Env.SetPhaseState(0, 1, 0.7f, 10.0f);
    Env.AdvancePhase();
    EXPECT_NEAR(Env.GetPhaseBlend(), 0.2f, 1e-5f) << "a blend of 1.2 carries 0.2 over";

    // The phase the walk leaves for, from each phase, over many draws.
    const struct {
        int from;
        std::set<int> allowed;
    } cases[] = {
        {0, {1, 5}}, {1, {0, 2}}, {2, {1, 3}}, {3, {2, 4}}, {4, {3, 5}}, {5, {0, 4}},
    };
    for (const auto& c : cases) {
        std::set<int> seen;
        int towardsZero = 0;
        for (unsigned seed = 1; seed <= 300; ++seed) {
            srand(seed);
            // One second adds 0.05 to 0.99, so a single step completes the transition into c.from
            // and draws the phase after it. The phases form a ring, hence 5 as the one before 0.
            Env.SetPhaseState(c.from == 0 ? 5 : c.from - 1, c.from, 0.99f, 1.0f);
            Env.AdvancePhase();
            ASSERT_EQ(Env.GetPhase(), c.from);
            seen.insert(Env.GetNextPhase());
            towardsZero += Env.GetNextPhase() == 0;
        }
        EXPECT_EQ(seen, c.allowed) << "from phase " << c.from;
        // The expected count is 200 + 50 = 250 of 300, while an even choice would give about 150.
        // The bound of 180 lies between them, so it tells the two apart with room for chance.
        if (c.from == 1) {
            EXPECT_GT(towardsZero, 180) << "two walks in three (and half the rest) go to phase 0";
        }
    }
}

TEST_F(EnvFixture, StartPhaseAndFixedPhase) {
    for (unsigned seed = 1; seed <= 100; ++seed) {
        srand(seed);
        Env.RandomizePhase();
        const int c = Env.GetPhase(), n = Env.GetNextPhase();
        ASSERT_TRUE(c >= 0 && c < ENV_PHASES);
        // Adding ENV_PHASES - 1 steps one phase back round the ring without a negative operand for
        // the remainder when c is 0.
        EXPECT_TRUE(n == (c + 1) % ENV_PHASES || n == (c + ENV_PHASES - 1) % ENV_PHASES) << c << " " << n;
        EXPECT_EQ(Env.GetPhaseBlend(), 0.0f);
    }
    // The command counts phases from 1 and clamps: 0 gives the first phase, 7 the last, and 3
    // gives index 2.
    const struct {
        const char* line;
        int phase;
    } cases[] = {{"NieboSetFaza 0", 0}, {"NieboSetFaza 7", 5}, {"NieboSetFaza 3", 2}};
    for (const auto& c : cases) {
        Console.ExecLine(c.line);
        EXPECT_EQ(Env.GetPhase(), c.phase) << c.line;
        EXPECT_EQ(Env.GetNextPhase(), c.phase);
        EXPECT_EQ(Env.GetPhaseBlend(), 0.5f);
        EXPECT_FALSE(Env.IsPhaseAnimationOn());
    }
    // This relies on the state left by the last command above, with the walk switched off.
    Env.AdvancePhase();
    EXPECT_EQ(Env.GetPhaseBlend(), 0.5f) << "a fixed phase does not walk";
}

TEST_F(EnvFixture, UpdateCopiesSkyLightUseFlags) {
    // Flags 2 and 3 start as the opposite of what is expected after the update, so a copy that did
    // not happen would show.
    Env.m_bSkyLightInUse[0] = true;
    Env.m_bSkyLightInUse[2] = true;
    Env.m_bSkyLightInUse[3] = false;
    Env.SetPhase(0);
    Env.Update();
    EXPECT_TRUE(Env.m_bSkyLightInUse[3]);
    EXPECT_FALSE(Env.m_bSkyLightInUse[2]);
}

}  // namespace
