/*
 * Checks the global camera's projection, orientation, shakes and gamma, and the mouse-look angles
 * seeded from its view, mostly against numbers worked out by hand. Fixture tests start from a
 * fresh ECamera without roll, and time passes only through Step, which sets the engine's frame
 * time and runs one Camera.Update. A shake test therefore starts a shake, steps, and reads the
 * offsets and flags in m_Shake. Camera, Settings, Engine and EngineObject are globals, so the
 * fixture puts back what it covers after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/Camera.h"
#include "core/Engine.h"
#include "core/Console.h"
#include "core/EngineObject.h"
#include "core/Mouse.h"
#include "core/Settings.h"
#include "platform/win32/Win32System.h"
#include "support/TestSupport.h"

namespace {

const float kPi = 3.14159265358979f;

// Camera and settings as the engine leaves them at start, restored after every test.
struct CameraFixture : ::testing::Test {
    // This member and the next take their values when the fixture is constructed, before a test
    // can change the globals.
    testsupport::ScopedSettings savedSettings;
    float savedFrameTime = Engine.m_fFrameTime;
    void SetUp() override {
        Camera = ECamera();
        EngineObject.m_fCameraRoll = 0.0f;
    }
    void TearDown() override {
        savedSettings.Restore();
        Engine.m_fFrameTime = savedFrameTime;
        EngineObject.m_fCameraRoll = 0.0f;
        Camera = ECamera();
    }
    // Update takes the elapsed time from Engine, so the frame time has to be set first.
    void Step(float dt) {
        Engine.m_fFrameTime = dt;
        Camera.Update();
    }
    // Works on magnitudes because the direction of a shake is random. A result of 0 means that all
    // three offsets are exactly 0.
    float LargestOffset(const float* offsets) const {
        float m = 0.0f;
        for (int i = 0; i < 3; ++i) m = std::fmax(m, std::fabs(offsets[i]));
        return m;
    }
};

// One screen size and field of view with the results expected from them. In the first row the
// field of view is 45 degrees: m22 is 1 / tan(22.5) = 2.4142136, and m11 is 1 / tan(45 x 4/3 / 2)
// = 1 / tan(30) = 1.7320508.
struct ProjectionCase {
    int width, height;
    float fovFactor, fovMultiplier, farZ;
    // The depth terms follow from a near plane of 0.05: m33 is far / (far - 0.05) and m43 is -0.05
    // x m33. For far 100 that gives 1.0005003 and -0.050025.
    float m11, m22, m33, m43;
    // cornerY is far / m22, so 10240 / 2.4142136 = 4241.5469. cornerX is cornerY x width / height
    // = 5655.3955, which is not the same as far / m11.
    float cornerX, cornerY;  // the first corner is (-cornerX, cornerY, far)
};

// Hand-computed: fov = factor x multiplier x pi/4; (1,1) uses fov x aspect, not fov / aspect.
const ProjectionCase kProjections[] = {
    {800, 600, 1.0f, 1.0f, 10240.0f, 1.7320508f, 2.4142136f, 1.0000049f, -0.05000024f, 5655.3955f, 4241.5469f},
    {512, 512, 1.0f, 2.0f, 100.0f, 1.0f, 1.0f, 1.0005003f, -0.050025f, 100.0f, 100.0f},
    {1024, 512, 0.5f, 1.0f, 1000.0f, 2.4142136f, 5.0273395f, 1.00005f, -0.0500025f, 397.82473f, 198.91237f},
};

TEST_F(CameraFixture, ProjectionAndFarCornersFollowTheSettings) {
    for (const ProjectionCase& c : kProjections) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " far " << c.farZ);
        Settings.screenwidth = c.width;
        Settings.screenheight = c.height;
        Settings.FOVMultiplier = c.fovMultiplier;
        Camera.m_fFOVFactor = c.fovFactor;
        // Called last, so that the matrix and the corners are built from the values set just
        // above.
        Camera.SetFarZ(c.farZ);
        const D3DXMATRIX& m = Camera.m_mProjection;
        EXPECT_NEAR(m._11, c.m11, 1e-4f);
        EXPECT_NEAR(m._22, c.m22, 1e-4f);
        EXPECT_NEAR(m._33, c.m33, 1e-6f);
        EXPECT_FLOAT_EQ(m._34, 1.0f);
        EXPECT_NEAR(m._43, c.m43, 1e-6f);
        EXPECT_EQ(m._12, 0.0f);
        EXPECT_EQ(m._44, 0.0f);
        // The corners run round the far plane: upper left, upper right, lower right, lower left.
        const float expected[4][2] = {
            {-c.cornerX, c.cornerY}, {c.cornerX, c.cornerY}, {c.cornerX, -c.cornerY}, {-c.cornerX, -c.cornerY}};
        for (int i = 0; i < 4; ++i) {
            // The tolerance grows with the corner, since the precision of a float is relative to
            // its size.
            EXPECT_NEAR(Camera.m_vFarCorners[i].x, expected[i][0], c.cornerX * 1e-5f) << "corner " << i;
            EXPECT_NEAR(Camera.m_vFarCorners[i].y, expected[i][1], c.cornerY * 1e-5f) << "corner " << i;
            EXPECT_FLOAT_EQ(Camera.m_vFarCorners[i].z, c.farZ) << "corner " << i;
        }
    }
}

TEST_F(CameraFixture, AZeroScreenHeightLeavesTheProjectionAsItWas) {
    Settings.screenwidth = 800;
    Settings.screenheight = 600;
    Settings.FOVMultiplier = 1.0f;
    Camera.SetFarZ(1000.0f);
    const D3DXMATRIX before = Camera.m_mProjection;
    Settings.screenheight = 0;
    // With a height of 0 the aspect would be a division by zero. The matrix built for far 1000
    // must stay byte for byte, although a new far distance is passed.
    Camera.SetFarZ(2000.0f);
    EXPECT_EQ(std::memcmp(&before, &Camera.m_mProjection, sizeof before), 0);
    EXPECT_TRUE(std::isfinite(Camera.m_vFarCorners[0].x));
}

TEST_F(CameraFixture, OrientationWithoutRollIsTakenBitForBitAndRollTurnsAboutTheFront) {
    const EOrientation o(0.7f, 0.2f, 0.1f);
    Camera.SetOrientation(&o);
    // Compared as bytes: without roll the orientation must be copied as it is, since rebuilding it
    // from angles could round it.
    EXPECT_EQ(std::memcmp(&Camera.m_BaseOrientation, &o, sizeof o), 0);
    EXPECT_EQ(std::memcmp(&Camera.m_ViewOrientation, &o, sizeof o), 0);

    // The roll is applied inside SetOrientation, so it must be set before the call.
    EngineObject.m_fCameraRoll = 0.5f;
    Camera.SetOrientation(&o);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Camera.m_vFront[i], o.m_vFront[i], 1e-5f);
    // A turn about the front leaves the front alone and tilts the up vector by the roll, so the
    // dot product of the two unit vectors is cos(0.5), about 0.878.
    const float upDot = Camera.m_vUp.x * o.m_vUp[0] + Camera.m_vUp.y * o.m_vUp[1] + Camera.m_vUp.z * o.m_vUp[2];
    EXPECT_NEAR(upDot, std::cos(0.5f), 1e-4f);
}

TEST_F(CameraFixture, ShortShakeIsRefusedWithoutDurationOrAmplitudeAndSuchACallStopsARunningOne) {
    const float source[3] = {0.0f, 0.0f, 0.0f};
    EShortShakeParams running;
    // Range 0 means no distance limit, so the place of the source does not matter.
    running.fRange = 0.0f;
    EShortShakeParams noDuration = running;
    noDuration.fDuration = 0.0f;
    EShortShakeParams still = running;
    still.fPitchAmplitude = still.fYawAmplitude = still.fRollAmplitude = 0.0f;
    for (const EShortShakeParams* refused : {&noDuration, &still}) {
        // Each pass first gets a shake running and away from rest; otherwise the refused call
        // would have nothing to stop.
        Camera.StartShortShake(&running, source);
        Step(0.3f);
        ASSERT_TRUE(Camera.m_Shake.bShortActive);
        ASSERT_GT(LargestOffset(Camera.m_Shake.fShortOffset), 0.0f);
        Camera.StartShortShake(refused, source);
        EXPECT_FALSE(Camera.m_Shake.bShortActive);
        EXPECT_EQ(LargestOffset(Camera.m_Shake.fShortOffset), 0.0f) << "a stopped shake leaves no tilt";
    }
}

TEST_F(CameraFixture, ShortShakeSignComesFromTheLowestBitOfTheNextRandomNumber) {
    const float source[3] = {0.0f, 0.0f, 0.0f};
    const EShortShakeParams p;
    for (unsigned seed : {1u, 2u, 3u, 4u, 99u}) {
        srand(seed);
        // Draws the number first and then seeds again, so that StartShortShake draws the same one.
        // This holds only while the sign is the first random number it takes.
        const float expected = (rand() & 1) ? 1.0f : -1.0f;
        srand(seed);
        Camera.StartShortShake(&p, source);
        EXPECT_EQ(Camera.m_Shake.fShortSign, expected) << "seed " << seed;
    }
}

TEST_F(CameraFixture, ShortShakeFadesOverItsDurationAndEndsWhenTheTimeRunsOut) {
    srand(12345);
    const float source[3] = {0.0f, 0.0f, 0.0f};
    EShortShakeParams p;
    p.fDuration = 1.0f;
    p.fRange = 0.0f;
    Camera.StartShortShake(&p, source);
    const float maxAmplitude = 20.0f * kPi / 180.0f;
    const float dt = 0.3f;
    float remaining = 1.0f;
    for (int frame = 1; frame <= 3; ++frame) {
        Step(dt);
        EXPECT_TRUE(Camera.m_Shake.bShortActive) << "frame " << frame;
        // The bound uses the time left before the step: 1.0, 0.7 and 0.4 of the full amplitude in
        // the three frames.
        EXPECT_LE(LargestOffset(Camera.m_Shake.fShortOffset), maxAmplitude * remaining + 1e-6f) << "frame " << frame;
        remaining -= dt;
        EXPECT_NEAR(Camera.m_Shake.fShortRemaining, remaining, 1e-5f);
    }
    // About 0.1 is left, so another 0.3 takes the time below 0. It is then stored as exactly 0,
    // not as -0.2.
    Step(dt);
    EXPECT_FALSE(Camera.m_Shake.bShortActive) << "ends on the update at which the time falls below 0";
    EXPECT_EQ(Camera.m_Shake.fShortRemaining, 0.0f);
    EXPECT_EQ(LargestOffset(Camera.m_Shake.fShortOffset), 0.0f);
}

TEST_F(CameraFixture, ShakeRangeLimitsWhereItIsFelt) {
    // With a range of 640 the shake is felt at 320 but no longer at 640 itself; with range 0 it is
    // felt even at 100000.
    struct Case {
        float range, distance;
        bool felt;
    } const cases[] = {
        {0.0f, 100000.0f, true}, {640.0f, 320.0f, true}, {640.0f, 640.0f, false}, {640.0f, 1000.0f, false}};
    for (const Case& c : cases) {
        srand(7);
        Camera = ECamera();
        // The source is placed relative to the camera along x, so the distance between them is the
        // one in the case.
        const float source[3] = {Camera.m_vPosition.x + c.distance, Camera.m_vPosition.y, Camera.m_vPosition.z};
        EShortShakeParams p;
        p.fRange = c.range;
        Camera.StartShortShake(&p, source);
        Step(0.1f);
        EXPECT_EQ(LargestOffset(Camera.m_Shake.fShortOffset) > 0.0f, c.felt)
            << "range " << c.range << " distance " << c.distance;
    }
}

TEST_F(CameraFixture, ConstantShakeStartedStillKeepsRunningAndReturnsToRestAtItsRate) {
    HOBJECT source = reinterpret_cast<HOBJECT>(&Camera);  // any non-null handle; range 0 never reads it
    srand(3);
    EConstantShakeParams strong;
    strong.fPitchAmplitude = strong.fYawAmplitude = strong.fRollAmplitude = 30.0f;
    strong.fPitchPeriod = strong.fYawPeriod = strong.fRollPeriod = 0.5f;
    Camera.StartConstantShake(&strong, source);
    // 0.77 in all, not a whole number of the 0.5 periods, so the shake is caught away from rest.
    // The assertion below makes sure of it.
    for (int i = 0; i < 7; ++i) Step(0.11f);
    float before[3];
    std::memcpy(before, Camera.m_Shake.fConstantOffset, sizeof before);
    ASSERT_GT(LargestOffset(before), 0.05f);

    EConstantShakeParams still = strong;
    // Unlike a short shake, a constant one without amplitude is not refused: it stays active while
    // the offsets left by the earlier one return to 0.
    still.fPitchAmplitude = still.fYawAmplitude = still.fRollAmplitude = 0.0f;
    Camera.StartConstantShake(&still, source);
    EXPECT_TRUE(Camera.m_Shake.bConstantActive);
    const float dt = 0.05f;
    // The limit of 200 frames ends the loop even if an offset never comes to rest.
    for (int frame = 0; frame < 200 && LargestOffset(Camera.m_Shake.fConstantOffset) > 0.0f; ++frame) {
        Step(dt);
        for (int i = 0; i < 3; ++i) {
            // Each axis moves towards 0 on its own at 0.2 per unit of time, 0.01 in a frame of
            // 0.05. The last step stops at 0 and does not pass it.
            const float expected = std::fabs(before[i]) > 0.2f * dt ? std::fabs(before[i]) - 0.2f * dt : 0.0f;
            EXPECT_NEAR(std::fabs(Camera.m_Shake.fConstantOffset[i]), expected, 1e-5f) << "axis " << i;
            // The next frame is judged from the value actually reached, so rounding errors do not
            // add up.
            before[i] = Camera.m_Shake.fConstantOffset[i];
        }
    }
    EXPECT_EQ(LargestOffset(Camera.m_Shake.fConstantOffset), 0.0f);
    EXPECT_TRUE(Camera.m_Shake.bConstantActive);
}

TEST_F(CameraFixture, WorldEntryAndExitStopBothShakesWithoutLeavingTilt) {
    const float source[3] = {0.0f, 0.0f, 0.0f};
    EShortShakeParams shortShake;
    shortShake.fRange = 0.0f;
    EConstantShakeParams constant;
    constant.fPitchAmplitude = 10.0f;
    // Runs both member functions through the same checks, each on two newly started shakes.
    for (void (ECamera::*stop)() : {&ECamera::OnEnterWorld, &ECamera::OnExitWorld}) {
        Camera.StartShortShake(&shortShake, source);
        Camera.StartConstantShake(&constant, reinterpret_cast<HOBJECT>(&Camera));
        for (int i = 0; i < 5; ++i) Step(0.13f);
        (Camera.*stop)();
        EXPECT_FALSE(Camera.m_Shake.bShortActive);
        EXPECT_FALSE(Camera.m_Shake.bConstantActive);
        EXPECT_EQ(LargestOffset(Camera.m_Shake.fShortOffset), 0.0f);
        EXPECT_EQ(LargestOffset(Camera.m_Shake.fConstantOffset), 0.0f);
    }
}

TEST_F(CameraFixture, UpdateWithoutShakesLeavesOffsetsAndViewAlone) {
    // Planted by hand while no shake is active, so an Update that cleared or recomputed the
    // offsets would show.
    Camera.m_Shake.fShortOffset[1] = 0.25f;
    const D3DXMATRIX view = Camera.m_mView;
    Step(0.1f);
    EXPECT_EQ(Camera.m_Shake.fShortOffset[1], 0.25f);
    EXPECT_EQ(std::memcmp(&view, &Camera.m_mView, sizeof view), 0);
}

TEST_F(CameraFixture, GammaIsClampedOverallAndStoredPerChannel) {
    float g = 0.0f;
    // The overall setter keeps the value within 0.5 to 3 and writes it to all three channels: 5
    // becomes 3, and 0.1 becomes 0.5.
    Camera.SetGamma(5.0f);
    for (void (ECamera::*get)(float*) const : {&ECamera::GetGammaR, &ECamera::GetGammaG, &ECamera::GetGammaB}) {
        (Camera.*get)(&g);
        EXPECT_EQ(g, 3.0f);
    }
    EXPECT_EQ(Camera.GetGamma(), 3.0f);
    Camera.SetGamma(0.1f);
    EXPECT_EQ(Camera.GetGamma(), 0.5f);
    // The setter for one channel does not apply the lower limit of 0.5: the 0 is stored as given.
    Camera.SetGammaR(0.0f);
    Camera.GetGammaR(&g);
    EXPECT_EQ(g, 0.0f);
}

// An entry is 65535 x (index / 255) ^ (1 / gamma). Index 51 at gamma 1 gives 0.2 x 65535 = 13107,
// and index 128 at gamma 0.5 gives 0.50196 squared x 65535, about 16512. The tolerance of 1 allows
// for rounding either way.
TEST(CameraGammaRamp, EntriesFollowThePowerCurve) {
    struct Case {
        int index;
        float gamma;
        uint16_t value;
    } const cases[] = {
        {0, 1.0f, 0},       {255, 1.0f, 65535}, {51, 1.0f, 13107},  {64, 2.0f, 32831},
        {128, 0.5f, 16512}, {255, 0.0f, 65535}, {254, 0.0f, 44241},  // gamma 0 counts as 0.01
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GammaRampEntry(c.index, c.gamma), c.value, 1) << c.index << " at gamma " << c.gamma;
}

}

namespace {

// Yaw is carried into 0 to 2 pi, so -pi/2 becomes 3 pi/2, while pitch keeps its sign.
TEST_F(CameraFixture, FlyModeSeedsTheMouseLookAnglesFromTheView) {
    const struct {
        float yaw, pitch;
        double mouseYaw, mousePitch;
    } cases[] = {
        {1.0f, 0.3f, 1.0, 0.3},
        {1.0f, -0.2f, 1.0, -0.2},  // a little above the horizon stays a small angle, not nearly 2 pi
        {-kPi / 2.0f, 0.0f, 3.0 * kPi / 2.0, 0.0},
    };
    for (const auto& c : cases) {
        const EOrientation view(c.yaw, c.pitch, 0.0f);
        Camera.SetOrientation(&view);
        Mouse.m_State.yaw = Mouse.m_State.pitch = 9.0;
        // The angles are seeded on the change from off to on, so each case has to start with the
        // mode off.
        Settings.mucha = false;
        Console.ApplyVariable("mucha", "1", false);
        EXPECT_NEAR(Mouse.m_State.yaw, c.mouseYaw, 1e-4) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(Mouse.m_State.pitch, c.mousePitch, 1e-4) << c.yaw << " " << c.pitch;
    }
    // The mode is still on from the last case, so applying 1 again changes nothing and the 9 must
    // stay.
    Mouse.m_State.yaw = 9.0;
    Console.ApplyVariable("mucha", "1", false);
    EXPECT_EQ(Mouse.m_State.yaw, 9.0) << "only switching fly mode on seeds the angles";
    // The fixture does not restore the mouse, so the test does it here.
    Mouse.m_State = MouseState{};
}

}
