/*
 * Checks when it rains, how rain and power-ups change friction, how drops move, and how sliding
 * wheels lay marks that later fade. The code under test is driven through globals such as Player,
 * Engine, Env, Opady and Slady: a test sets the inputs there, calls Update, then reads the outcome
 * from their public fields. Frame time is set by hand, so one Update is a step of known length.
 * These globals outlive a test, so the two fixtures clean up in TearDown or the destructor. The
 * physics materials must exist, through Init, before grip is applied or read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Camera.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "game/Opady.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/Slady.h"
#include "physics/PhysXEngineMgr.h"
#include "render/Env.h"
#include "support/ProfileWriter.h"
#include "support/TestSupport.h"

namespace {

TEST(Rain, TheWeatherRuleFollowsTheSkyPhases) {
    // The rows sit on both sides of two blend limits. From phase 1 into 2 the rain starts above
    // 0.4, so 0.4 itself is dry and 0.41 wet; from 4 back into 3 it starts above 0.7. Phase 2
    // already rains at blend 0, while 1 into 0 and 4 into 5 stay dry even at 0.9.
    const struct {
        int current, next;
        float blend;
        bool rain;
    } cases[] = {{2, 1, 0.0f, true},  {3, 4, 0.9f, true},  {1, 2, 0.4f, false}, {1, 2, 0.41f, true},
                 {1, 0, 0.9f, false}, {4, 3, 0.7f, false}, {4, 3, 0.71f, true}, {4, 5, 0.9f, false},
                 {0, 5, 0.5f, false}, {5, 0, 0.5f, false}, {0, 1, 1.0f, false}};
    for (const auto& c : cases)
        EXPECT_EQ(COpady::IsRainWeather(c.current, c.next, c.blend), c.rain)
            << c.current << " into " << c.next << " at " << c.blend;
}

TEST(Rain, GripFollowsTheWeatherAndThePowerUps) {
    testsupport::ScopedWorkDir dir;
    ASSERT_TRUE(PhysXEngineMgr.Init());
    const struct {
        bool raining;
        float minus, plus;
        float road, gravelStatic, gravelDynamic, wheel;
    } cases[] = {
        {false, 0, 0, 1.8f, 0.9f, 0.6f, 1.8f},
        {true, 0, 0, 1.0f, 0.4f, 0.3f, 2.0f},
        {true, 0.5f, 0, 0.05f, 0.02f, 0.015f, 0.1f},
        {false, 0.1f, 0, 1.8f, 0.9f, 0.6f, 1.8f},       // a timer at 0.1 has run out
        {false, 0.5f, 0.5f, 16.2f, 8.1f, 5.4f, 16.2f},  // grip-plus wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.raining) + " " + std::to_string(c.minus) + " " + std::to_string(c.plus));
        // The weather picks the base frictions and the factor scales them. Wet road 1.0 with
        // grip-minus running gives 0.05, a factor of 0.05, which also takes the wheel from 2.0 to
        // 0.1. Grip-plus gives a factor of 9: dry road 1.8 becomes 16.2 and gravel 0.9 becomes
        // 8.1.
        COpady::ApplyGrip(c.raining, COpady::GripFactor(c.minus, c.plus));
        const EPhysXEngineMgr& m = PhysXEngineMgr;
        EXPECT_FLOAT_EQ(m.m_pRoadMaterial->getStaticFriction(), c.road);
        EXPECT_FLOAT_EQ(m.m_pRoadMaterial->getDynamicFriction(), c.road);
        EXPECT_FLOAT_EQ(m.m_pGravelMaterial->getStaticFriction(), c.gravelStatic);
        EXPECT_FLOAT_EQ(m.m_pGravelMaterial->getDynamicFriction(), c.gravelDynamic);
        EXPECT_FLOAT_EQ(m.m_pWheelMaterial->getStaticFriction(), c.wheel);
        // The low-grip wheel material keeps 2.0 in all five rows: neither the weather nor the
        // factor may reach it.
        EXPECT_FLOAT_EQ(m.m_pLowGripWheelMaterial->getStaticFriction(), 2.0f);
    }
    PhysXEngineMgr.ReleaseAll();
}

// The rain on a headless device, the camera at the origin looking along +z.
struct RainOnDevice : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    testsupport::ScopedSettings saved;
    void SetUp() override {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        device = testsupport::CreateHeadlessDevice(d3d, 64, 64);
        ASSERT_NE(device, nullptr);
        g_pD3DInterface = device;
        ASSERT_TRUE(PhysXEngineMgr.Init());
        Camera = ECamera();
        const float at[3] = {0, 0, 0};
        Camera.SetPosition(at);
        // Two units below the camera; the splash step further down places a drop relative to this
        // height.
        Player.m_vPosition = D3DXVECTOR3(0, -2, 0);
        Player.m_fGripMinusTime = Player.m_fGripPlusTime = 0;
        Settings.InGame = true;
        // With a step of 0.1 s, the expected fall of 1.2 per Update means 12 units a second, and
        // the sideways drift of 0.2 means 2 units a second.
        Engine.m_fFrameTime = 0.1f;
    }
    // GoogleTest runs this even when an ASSERT ended SetUp early, hence the null checks. The rain
    // leaves the world and the global device pointer is cleared before the device is released.
    void TearDown() override {
        Opady.OnExitWorld();
        PhysXEngineMgr.ReleaseAll();
        Env.SetPhase(0);
        g_pD3DInterface = nullptr;
        if (device) device->Release();
        if (d3d) d3d->Release();
        saved.Restore();
        Engine.m_fFrameTime = 0.0f;
        Camera = ECamera();
    }
};

TEST_F(RainOnDevice, DropsFallInTheBoxAheadOfTheCameraWhileItRains) {
    Opady.OnLevelStart();
    ASSERT_TRUE(Opady.m_bCreated);
    EXPECT_EQ(Opady.m_iSecondKind, OPADY_MAX_SECOND_KIND);
    const D3DXVECTOR3 centre = Opady.m_vCentre;
    for (const strOpadyDrop& d : Opady.m_Drops) {
        EXPECT_LE(std::fabs(d.vPos.x - centre.x), 60.0f);
        EXPECT_LE(std::fabs(d.vPos.z - centre.z), 60.0f);
        EXPECT_GE(d.vPos.y, centre.y);
        EXPECT_LE(d.vPos.y, centre.y + 30.0f);
    }
    Env.SetPhase(0);
    Opady.Update();
    EXPECT_FALSE(Opady.m_bRaining);
    EXPECT_EQ(Opady.m_iStreaks, 0);
    EXPECT_FLOAT_EQ(PhysXEngineMgr.m_pRoadMaterial->getStaticFriction(), 1.8f) << "dry grip";

    Env.SetPhase(2);
    // A drop that stays in the box falls by the fall velocity; the slower kind at 0.6 of it.
    int ordinary = -1, second = -1;
    // Picks one drop of each kind that one step cannot carry out of the box. The margins of 5
    // units at the sides and the bottom are wider than the 0.2 drift and the 1.2 fall, so the drop
    // is not moved back into the box and its change in position is pure falling. An index left at
    // -1 means no such drop was found.
    for (int i = 0; i < OPADY_DROPS; ++i) {
        const D3DXVECTOR3& p = Opady.m_Drops[i].vPos;
        const bool inside = std::fabs(p.x - centre.x) < 55 && std::fabs(p.z - centre.z) < 55 && p.y > centre.y + 5;
        if (!inside) continue;
        (Opady.m_Drops[i].bSecondKind ? second : ordinary) = i;
    }
    ASSERT_GE(ordinary, 0);
    ASSERT_GE(second, 0);
    // Copies, because Update moves the drops in place.
    const D3DXVECTOR3 a = Opady.m_Drops[ordinary].vPos, b = Opady.m_Drops[second].vPos;
    Opady.Update();
    EXPECT_TRUE(Opady.m_bRaining);
    EXPECT_FLOAT_EQ(PhysXEngineMgr.m_pRoadMaterial->getStaticFriction(), 1.0f) << "wet grip";
    EXPECT_NEAR(Opady.m_Drops[ordinary].vPos.y, a.y - 1.2f, 1e-4f);
    EXPECT_NEAR(Opady.m_Drops[ordinary].vPos.x, a.x + 0.2f, 1e-4f);
    EXPECT_NEAR(Opady.m_Drops[second].vPos.y, b.y - 0.72f, 1e-4f);
    EXPECT_EQ(Opady.m_iStreaks, OPADY_DROPS - OPADY_MAX_SECOND_KIND) << "a streak for each ordinary drop";
    const strOpadyVertex& v = Opady.m_Vertices[0];
    EXPECT_EQ(v.colour, 0x8080A090u);
    EXPECT_NEAR(Opady.m_Vertices[2].y - v.y, 4.0f, 1e-4f) << "four units tall";

    // A drop below its ground splashes and starts again at the top of the box.
    Opady.m_Drops[ordinary].vPos.y = Player.m_vPosition.y - 1.0f;
    Opady.Update();
    EXPECT_GT(Opady.m_Drops[ordinary].vPos.y, Opady.m_vCentre.y + 14.0f);
    // Restarting a drop must not upset the number of drops of the slower kind, which stays at its
    // maximum.
    EXPECT_EQ(Opady.m_iSecondKind, OPADY_MAX_SECOND_KIND);

    // Under the menu the drops hang still.
    Settings.InGame = false;
    const D3DXVECTOR3 still = Opady.m_Drops[ordinary].vPos;
    Opady.Update();
    EXPECT_EQ(Opady.m_Drops[ordinary].vPos.y, still.y);
}

TEST(Rain, WithoutItsVertexBufferTheRainStaysOffAndTheGripAlone) {
    testsupport::ScopedWorkDir dir;
    ASSERT_TRUE(PhysXEngineMgr.Init());
    // A friction of 5.0 is neither the dry 1.8 nor the wet 1.0, so finding it unchanged after
    // Update proves that no grip was applied, even in phase 2, which would otherwise rain.
    PhysXEngineMgr.SetRoadMaterial(0, 5.0f, 5.0f);
    g_pD3DInterface = nullptr;
    Opady.OnLevelStart();
    EXPECT_FALSE(Opady.m_bCreated);
    Env.SetPhase(2);
    Opady.Update();
    EXPECT_FALSE(Opady.m_bRaining);
    EXPECT_FLOAT_EQ(PhysXEngineMgr.m_pRoadMaterial->getStaticFriction(), 5.0f);
    Env.SetPhase(0);
    PhysXEngineMgr.ReleaseAll();
}

// The tyre marks of a truck moving along +z at speed 10.
struct TyreMarks : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    PhysXVehicle vehicle;
    // Odd wheels are on the right (x = 1), and wheels 0 and 1 are the front pair (z = 2), so wheel
    // 2 touches the ground at (-1, 0, -2). The profile is selected because skid seconds are
    // counted in it.
    TyreMarks() {
        ProfileMgr.m_Profiles[0] = testsupport::RaceProfile(1000);
        ProfileMgr.SelectProfile(0);
        for (int i = 0; i < 4; ++i) {
            vehicle.vWheelContacts[i][0] = (i % 2) ? 1.0f : -1.0f;
            vehicle.vWheelContacts[i][1] = 0.0f;
            vehicle.vWheelContacts[i][2] = i < 2 ? 2.0f : -2.0f;
        }
        Player.m_pVehicle = &vehicle;
        Player.m_fSpeed = 10.0f;
        Player.m_vVelocity = Player.m_vBodyVelocity = D3DXVECTOR3(0, 0, 10);
        Player.m_vFront = D3DXVECTOR3(0, 0, 1);
        Player.m_vSide = D3DXVECTOR3(1, 0, 0);
        Player.m_Orientation = EOrientation();
        Player.m_fSteering = 0.0f;
        Player.m_iWheelsOnGravel = 0;
        Player.m_bRaceEnded = false;
        // Half of the tenth of a second between mark ticks, so every second Update lays something.
        Engine.m_fFrameTime = 0.05f;
        Slady.Reset();
    }
    // Player holds a pointer to the fixture's own vehicle, which must be cleared before that
    // member is destroyed.
    ~TyreMarks() override {
        Slady.Clear();
        Player.m_pVehicle = nullptr;
        Player.m_fSpeed = 0.0f;
        Player.m_vVelocity = Player.m_vBodyVelocity = D3DXVECTOR3(0, 0, 0);
        Engine.m_fFrameTime = 0.0f;
        ProfileMgr.m_Profiles[0] = strProfile{};
        ProfileMgr.SelectProfile(0);
    }
    static int Used(const strSlad* marks) {
        int n = 0;
        for (int i = 0; i < SLADY_MARKS; ++i) n += marks[i].bUsed;
        return n;
    }
};

TEST_F(TyreMarks, SlidingWheelsTakeAMarkAndExtendItEveryTenthOfASecond) {
    Player.m_fSteering = 0.5f;  // the front wheels slide: sin 0.5 x 10 x 0.5 = 2.4 > 1.8
    Slady.Update();
    EXPECT_TRUE(Slady.m_bSkidding);
    EXPECT_EQ(Slady.m_iCurrent[0], 0);
    EXPECT_EQ(Slady.m_iCurrent[1], 1);
    EXPECT_EQ(Slady.m_iCurrent[2], -1) << "the rear wheels roll straight";
    EXPECT_EQ(Slady.m_Front[0].Strip.PairCount(), 1);
    EXPECT_EQ(Used(Slady.m_Rear), 0);
    Slady.Update();
    EXPECT_EQ(Slady.m_Front[0].Strip.PairCount(), 1) << "between ticks nothing is laid";
    Slady.Update();
    EXPECT_EQ(Slady.m_Front[0].Strip.PairCount(), 2);
    // Three updates of 0.05 s have run, yet the total is 0.1 s and not 0.15.
    EXPECT_NEAR(GetAchievementFloat(ProfileMgr.m_Profiles[0], ACH_SKID_SECONDS), 0.1f, 1e-5f)
        << "the skid counts on between ticks";

    // The truck's nose turned off where the chassis really moves: the rear slides too, though the
    // driving model's velocity follows the nose.
    Player.m_fSteering = 0.0f;
    // Only the body velocity still points along +z, as the next lines turn the model's velocity
    // with the nose. The nose is about 5.7 degrees off, so roughly 1 of the 10 units of speed is
    // sideways to it.
    Player.m_vFront = D3DXVECTOR3(0.1f, 0, 1);
    D3DXVec3Normalize(&Player.m_vFront, &Player.m_vFront);
    Player.m_vVelocity = Player.m_vFront * Player.m_fSpeed;
    // Zeroing the tick makes the very next Update lay marks, without waiting out the rest of the
    // interval.
    Slady.m_fTick = 0.0f;
    Slady.Update();
    EXPECT_EQ(Slady.m_iCurrent[0], -1) << "the front mark ends";
    EXPECT_EQ(Slady.m_iCurrent[2], 0);
    EXPECT_EQ(Slady.m_iCurrent[3], 1);
    EXPECT_EQ(Used(Slady.m_Front), 2) << "an ended mark stays until it fades";
    // Slide again at the front: new marks.
    Player.m_fSteering = 0.5f;
    Slady.m_fTick = 0.0f;
    Slady.Update();
    // Slots 0 and 1 are still held by the ended marks, so the new slide takes the next free ones.
    EXPECT_EQ(Slady.m_iCurrent[0], 2);
    EXPECT_EQ(Slady.m_iCurrent[1], 3);
}

TEST_F(TyreMarks, MarksFadeAfterTwentySecondsAndASlowTruckLaysNone) {
    Player.m_fSteering = 0.5f;
    Slady.Update();
    ASSERT_EQ(Used(Slady.m_Front), 2);
    // The steering stays at 0.5, so it is the low speed that ends the skid.
    Player.m_fSpeed = 1.9f;
    Engine.m_fFrameTime = 0.5f;
    // 40 steps of 0.5 s make exactly 20 s, as 0.5 adds up without rounding. A mark of that age is
    // still kept; the single Update further down takes it past the limit.
    for (int i = 0; i < 40; ++i) Slady.Update();
    EXPECT_EQ(Used(Slady.m_Front), 2) << "20 s old";
    EXPECT_FALSE(Slady.m_bSkidding) << "a truck that has all but stopped does not skid";
    // Read before the last Update to show that time without a skid adds nothing to the
    // achievement.
    const float skid = GetAchievementFloat(ProfileMgr.m_Profiles[0], ACH_SKID_SECONDS);
    Slady.Update();
    EXPECT_EQ(Used(Slady.m_Front), 0) << "20.5 s old";
    EXPECT_EQ(Slady.m_Front[0].Strip.PairCount(), 0);
    EXPECT_EQ(GetAchievementFloat(ProfileMgr.m_Profiles[0], ACH_SKID_SECONDS), skid);
}

TEST_F(TyreMarks, WhenEveryMarkIsTakenNoNewOneStarts) {
    // Leaves one free slot for two sliding front wheels. The first wheel could take it, but the
    // second finds none, so neither starts a mark and the slot ends up free again: a pair of marks
    // starts together or not at all.
    for (int i = 0; i < SLADY_MARKS - 1; ++i) Slady.m_Front[i].bUsed = 1;
    Player.m_fSteering = 0.5f;
    Slady.Update();
    EXPECT_EQ(Slady.m_iCurrent[0], -1);
    EXPECT_EQ(Slady.m_iCurrent[1], -1);
    EXPECT_EQ(Slady.m_Front[SLADY_MARKS - 1].bUsed, 0) << "the first wheel's new mark is given back";
}

}  // namespace
