/*
 * Drives a CPlayer without a physics engine and checks the forces, gears and timers it works out.
 * The tests set speed, pedals and gear directly, call one stage of the model, and read either the
 * player's fields or the commands that a recording rig collected. CalculateDrivingForces has to
 * run before UpdateMovement, which sends its results to the rig. A gear change also takes two
 * stages: a request goes into m_iPendingGear and UpdateWysprzeglenie engages it later. Profile,
 * key state, settings and frame time are globals that the fixture prepares.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CommandMgr.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "game/GameOptions.h"
#include "game/ItemMgr.h"
#include "game/MainGame.h"
#include "game/Opady.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "support/TestSupport.h"

namespace {

// One recorded command. b carries the steering of a "drive" command and is 0 for the others.
struct Call {
    std::string what;
    double a;
    double b;
};

// Records every command the driving model gives the rig.
class RecordingRig : public IPlayerRig {
public:
    std::vector<Call> calls;
    // What the rig reports as the vehicle's speed. The tests set the player's own m_fSpeed instead
    // and leave this at 0.
    float speed = 0.0f;
    // Counted apart from calls, so an empty call list says nothing about physics steps.
    int steps = 0;

    void SetDriveAndSteering(PhysXVehicle*, float drive, float steer) override {
        calls.push_back({"drive", drive, steer});
    }
    void PushVehicle(PhysXVehicle*, float force) override { calls.push_back({"push", force, 0}); }
    void PushVehicleAlongHeading(PhysXVehicle*, double x) override { calls.push_back({"heading", x, 0}); }
    void SetHandbrake(PhysXVehicle*, bool on) override { calls.push_back({"handbrake", on ? 1.0 : 0.0, 0}); }
    void AddRearWheelForce(PhysXVehicle*, double x) override { calls.push_back({"rear", x, 0}); }
    float GetVehicleSpeed(PhysXVehicle*) override { return speed; }
    void StepPhysics() override { ++steps; }

    // Returns the first command of that name, or null if there was none. The pointer leads into
    // calls and is invalid once the list is cleared or grows, so tests clear first and search
    // afterwards.
    const Call* Find(const char* what) const {
        for (const Call& c : calls)
            if (c.what == what) return &c;
        return nullptr;
    }
};

const float kFinalDrive0 = 0.7f * 0.9f * 10.0f;  // truck 0 without engine upgrades
// Equal to pi times 0.75.
const float kCircumference = 2.3561945f;
// An index into the key state table; the fixture binds it to command 36.
const int kN2OKey = 0x30;

struct DrivingFixture : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    // Declared before player, which keeps a pointer to it, so the rig is destroyed after the
    // player.
    RecordingRig rig;
    std::unique_ptr<CPlayer> player = std::make_unique<CPlayer>();
    std::unique_ptr<EObject> truckObject = std::make_unique<EObject>();

    DrivingFixture() {
        // The driving model reads truck data through the selected profile, so the profile is
        // marked used and given truck 0 before it is selected.
        ProfileMgr.NewProfile(0);
        ProfileMgr.m_Profiles[0].bUsed = 1;
        ProfileMgr.m_Profiles[0].bOwned[0] = 1;
        ProfileMgr.m_Profiles[0].iCurrentTruck = 0;
        ProfileMgr.SelectProfile(0);
        player->SetRig(&rig);
        player->m_hTruck = truckObject.get();
        player->m_bRaceRunning = true;
        // Reverse is gear -1 and neutral is 0, so "no request" needs a value of its own.
        player->m_iPendingGear = NO_PENDING_GEAR;
        GearboxAuto = true;
        SteeringSpeed = SteeringReturn = SteeringLinearity = 0.5f;
        // The forces and timers expected below are worked out for frames of 0.05 s.
        Engine.m_fFrameTime = 0.05f;
        Engine.m_bCameraForced = false;
        Settings.InGame = true;
        Settings.UpdatePhysics = true;
        // Past frames 150, 210 and 221, where UpdateMovement changes what it does.
        MainGame.m_iLicznik = 300;
        MainGame.m_bAnyKeyPressed = true;
        CmdMgr.SetDefaultConfig();
        std::memset(CmdMgr.m_KeyState, 0, sizeof CmdMgr.m_KeyState);
        // Removes the default bindings just set, so the nitrous key is the only one that can
        // trigger a command until a test binds more.
        std::memset(CmdMgr.m_Bindings, 0, sizeof CmdMgr.m_Bindings);
        CmdMgr.m_Bindings[36][0] = kN2OKey;
    }
    ~DrivingFixture() override {
        ProfileMgr.m_Profiles[0] = strProfile{};
        ProfileMgr.SelectProfile(0);
        ProfileMgr.m_pProfile = &ProfileMgr.m_Profiles[0];
        ProfileMgr.m_iCurrentSlot = 0;
        CmdMgr.SetDefaultConfig();
        std::memset(CmdMgr.m_KeyState, 0, sizeof CmdMgr.m_KeyState);
        MainGame.m_iLicznik = 0;
        MainGame.m_bAnyKeyPressed = false;
        Engine.m_fFrameTime = 0.0f;
    }

    // The speed at which the engine turns at `rpm` in a gear.
    static float SpeedAt(float rpm, int gear) {
        // Engine turns per second are rpm / 60; gear ratio and final drive bring them down to
        // wheel turns, and the circumference turns those into speed. The table starts with
        // reverse, hence gear + 1. For first gear at 1000 rpm: 1000 x 2.3561945 / (4 x 6.3 x 60)
        // is about 1.56.
        return rpm * kCircumference / (g_fGearRatios[gear + 1] * kFinalDrive0 * 60.0f);
    }
};

TEST_F(DrivingFixture, AutomaticGearboxRules) {
    struct Case {
        const char* what;
        int gear;
        float rpm;
        float throttle, brake;
        int pending;
    };
    // The engine speeds lie on a chosen side of the limits 4450, 3200 and 2200. The same 3000 rpm
    // gives a downshift or none depending on the pedals. The expected value is the requested gear:
    // m_iGear itself does not change in this call.
    const Case cases[] = {
        {"up above 4450 with throttle", 2, 4600, 0.5f, 0, 3},
        {"not up from the highest gear", 4, 4600, 1.0f, 0, NO_PENDING_GEAR},
        {"not up with little throttle", 2, 4600, 0.2f, 0, NO_PENDING_GEAR},
        {"down below 3200 off the throttle", 3, 3000, 0.1f, 0, 2},
        {"down below 3200 on the brake", 3, 3000, 0.5f, 0.5f, 2},
        {"held below 3200 with throttle", 3, 3000, 0.5f, 0, NO_PENDING_GEAR},
        {"down below 2200 with full throttle", 3, 2000, 1.0f, 0, 2},
        {"never down from first", 1, 950, 1.0f, 0, NO_PENDING_GEAR},
        {"reverse from first when braking at a stop", 1, 0, 0, 0.6f, GEAR_REVERSE},
        {"reverse from neutral when braking", 0, 0, 0, 0.6f, GEAR_REVERSE},
        {"first from reverse with throttle", -1, 0, 0.3f, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->m_iGear = c.gear;
        player->m_iPendingGear = NO_PENDING_GEAR;
        // Neutral has no wheel-driven engine speed, so SpeedAt is not used for it.
        player->m_fSpeed = c.gear == 0 ? 0.0f : SpeedAt(c.rpm, c.gear);
        player->m_fThrottle = c.throttle;
        player->m_fBrake = c.brake;
        player->CalculateDrivingForces();
        EXPECT_EQ(player->m_iPendingGear, c.pending);
    }
    // Nothing while the race has not started, or with the manual gearbox.
    player->m_iGear = 2;
    // The same state that asks for third gear in the first case, so the missing request below is
    // due to the stopped race or the manual gearbox alone.
    player->m_fSpeed = SpeedAt(4600, 2);
    player->m_fThrottle = 1.0f;
    player->m_iPendingGear = NO_PENDING_GEAR;
    player->m_bRaceRunning = false;
    player->CalculateDrivingForces();
    EXPECT_EQ(player->m_iPendingGear, NO_PENDING_GEAR);
    player->m_bRaceRunning = true;
    GearboxAuto = false;
    player->CalculateDrivingForces();
    EXPECT_EQ(player->m_iPendingGear, NO_PENDING_GEAR);
}

TEST_F(DrivingFixture, EngineSpeedRatioAndDriveFollowTheTorqueCurve) {
    struct Case {
        const char* what;
        int gear;
        int pending;
        float speed, throttle;
        float rpm;
    };
    // The free-revving values fit 6000 x throttle with a floor of 900: 0.5 gives 3000, while 0.1
    // would give 600 and is raised. During a change this holds for low throttle; with 0.5 the
    // engine drops to 900.
    const Case cases[] = {
        {"neutral revs freely", 0, NO_PENDING_GEAR, 10.0f, 0.5f, 3000.0f},
        {"neutral idles at 900", 0, NO_PENDING_GEAR, 0.0f, 0.1f, 900.0f},
        {"changing, low throttle", 2, 3, 10.0f, 0.25f, 1500.0f},
        {"changing, more throttle idles", 2, 3, 10.0f, 0.5f, 900.0f},
        {"in gear, from the wheels", 2, NO_PENDING_GEAR, SpeedAt(2500, 2), 1.0f, 2500.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->m_iGear = c.gear;
        player->m_iPendingGear = c.pending;
        player->m_fSpeed = c.speed;
        player->m_fThrottle = c.throttle;
        // With the race stopped the automatic gearbox makes no request, so the pending gear stays
        // as the case set it.
        player->m_bRaceRunning = false;
        player->CalculateDrivingForces();
        EXPECT_NEAR(player->m_fRPM, c.rpm, 0.5f);
        if (c.pending != NO_PENDING_GEAR) {
            EXPECT_FLOAT_EQ(player->m_fDriveForce, 0.0f) << "no drive while shifting";
        }
    }
    // First gear at exactly 1000 rpm: the third torque point of truck 0 (540 x 0.45).
    const float expected = 540.0f * 0.45f * 1.0f * 4.0f * kFinalDrive0 * 2.368421f;
    // Both gears run at 1000 rpm and so at the same torque; what differs is the ratio, 4 against
    // 2.9, and the sign. That gives about 14503 forward and -10515 in reverse.
    for (int gear : {1, -1}) {
        player->m_iGear = gear;
        player->m_iPendingGear = NO_PENDING_GEAR;
        player->m_fSpeed = SpeedAt(1000, gear);
        player->m_fThrottle = 1.0f;
        player->m_bMovingForward = false;
        player->CalculateDrivingForces();
        const float drive = gear == 1 ? expected : -expected * 2.9f / 4.0f;
        EXPECT_NEAR(player->m_fDriveForce, drive, std::fabs(drive) * 1e-4f) << gear;
        EXPECT_NEAR(player->m_fWheelForce, player->m_fDriveForce * 20.0f * 0.5f, 1.0f);
    }
    // Engine braking: off the throttle and rolling, with two wheels on gravel.
    player->m_fThrottle = 0.0f;
    // The gear is still reverse from the last pass of the loop.
    player->m_fSpeed = 5.0f;
    player->m_iWheelsOnGravel = 2;
    player->CalculateDrivingForces();
    EXPECT_FLOAT_EQ(player->m_fEngineBrake, 8.0f * 3.0f + 40.0f);
}

TEST_F(DrivingFixture, NitrousStartsAboveATenthAndStopsAtAHundredth) {
    strTruck* truck = ProfileMgr.m_pTruck;
    ASSERT_NE(truck, nullptr);
    CmdMgr.m_KeyState[kN2OKey] = 1;
    truck->fN2O = 0.09f;
    player->HandleInput();
    EXPECT_FALSE(player->m_bN2O);
    truck->fN2O = 0.11f;
    player->HandleInput();
    EXPECT_TRUE(player->m_bN2O);
    truck->fN2O = 0.015f;
    // 0.015 - 0.00625 leaves 0.00875, which switches the nitrous off and is raised to 0.01.
    player->UpdateN2O(0.0f);  // 0.05 s at 0.125 a second takes it below 0.01
    EXPECT_FALSE(player->m_bN2O);
    EXPECT_FLOAT_EQ(truck->fN2O, 0.01f);
    // HandleInput starts the nitrous and UpdateN2O stops it. The gap between the limits 0.1 and
    // 0.01 keeps a held key from switching it on and off in turn.
    player->HandleInput();
    EXPECT_FALSE(player->m_bN2O) << "held, but the tank is below a tenth";
    CmdMgr.m_KeyState[kN2OKey] = 0;
    // Driving fills it; it stays within 0..1.
    player->m_fSpeed = 22.0f;
    player->UpdateN2O(0.0f);
    // The gain is speed x frame time / 2200, here 0.0005.
    EXPECT_NEAR(truck->fN2O, 0.01f + 22.0f * 0.05f / 2200.0f, 1e-6f);
    // The argument is added to the tank: 5 would overfill it, so the result is cut to 1.
    player->UpdateN2O(5.0f);
    EXPECT_FLOAT_EQ(truck->fN2O, 1.0f);
}

TEST_F(DrivingFixture, ShiftTimerEngagesAfterTheDelayAndManualRequestsRestartIt) {
    player->m_iGear = 1;
    player->m_iPendingGear = 2;
    Engine.m_fFrameTime = 0.06f;
    // The delay lies between one and two of these frames: 0.06 s is too short, 0.12 s is enough.
    player->UpdateWysprzeglenie();
    EXPECT_EQ(player->m_iGear, 1);
    player->UpdateWysprzeglenie();
    EXPECT_EQ(player->m_iGear, 2);
    EXPECT_EQ(player->m_iPendingGear, NO_PENDING_GEAR);
    EXPECT_FLOAT_EQ(player->m_fShiftTimer, 0.0f);

    GearboxAuto = false;
    CmdMgr.m_Bindings[24][0] = 0x10;
    CmdMgr.m_Bindings[25][0] = 0x11;
    struct Case {
        int gear;
        int key;
        int pending;
    };
    // Key 0x10 asks for the next gear up and 0x11 for the next one down. Fourth and reverse are
    // the ends, so the first two cases get no request, yet the shift timer is set back to 0 for
    // them too.
    const Case cases[] = {{4, 0x10, NO_PENDING_GEAR}, {-1, 0x11, NO_PENDING_GEAR}, {2, 0x10, 3}, {0, 0x11, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gear);
        player->m_iGear = c.gear;
        player->m_iPendingGear = NO_PENDING_GEAR;
        player->m_fShiftTimer = 0.5f;
        CmdMgr.m_KeyState[c.key] = 1;
        player->HandleInput();
        EXPECT_EQ(player->m_iPendingGear, c.pending);
        EXPECT_FLOAT_EQ(player->m_fShiftTimer, 0.0f);
        // Both values are disturbed again, so a second request from the held key would be noticed.
        player->m_fShiftTimer = 0.5f;
        player->m_iPendingGear = NO_PENDING_GEAR;
        player->HandleInput();
        EXPECT_EQ(player->m_iPendingGear, NO_PENDING_GEAR) << "a held key asks once";
        CmdMgr.m_KeyState[c.key] = 0;
        // The model has to see the key released; otherwise the next press of the same key would
        // count as still held.
        player->HandleInput();
    }
}

TEST_F(DrivingFixture, CommandsToTheRigByGearboxAndGear) {
    struct Case {
        const char* what;
        bool automatic;
        int gear;
        float speed, throttle, brake;
        bool movingForward;
        bool drives;
        double drive;  // < 0: the expected sign only
        bool pushes;
    };
    // Pedal x 9000000 x frame time x 0.8, which is 360000.
    const float brake = 1.0f * 9000000.0f * 0.05f * 0.8f;
    const Case cases[] = {
        {"auto forward, brake off the throttle", true, 2, 5.0f, 0.0f, 1.0f, true, true, 0.0, true},
        {"auto forward, throttle", true, 2, 5.0f, 1.0f, 0.0f, true, true, 1.0, false},
        {"auto reverse slow", true, -1, 5.0f, 0.0f, 1.0f, false, true, 0.0, true},
        {"manual forward rolling back, no brake push", false, 2, 5.0f, 0.0f, 1.0f, false, true, 0.0, false},
        {"manual forward", false, 2, 5.0f, 0.0f, 1.0f, true, true, 0.0, true},
        {"manual reverse rolling forward", false, -1, 5.0f, 0.0f, 1.0f, true, true, 0.0, true},
        {"neutral", true, 0, 5.0f, 1.0f, 1.0f, true, false, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GearboxAuto = c.automatic;
        player->m_iGear = c.gear;
        player->m_iPendingGear = NO_PENDING_GEAR;
        player->m_fSpeed = c.speed;
        player->m_fThrottle = c.throttle;
        player->m_fBrake = c.brake;
        player->m_bMovingForward = c.movingForward;
        // Keeps the automatic gearbox from asking for another gear, which would cut the drive.
        player->m_bRaceRunning = false;
        player->CalculateDrivingForces();
        rig.calls.clear();
        player->UpdateMovement();
        const Call* drive = rig.Find("drive");
        const Call* push = rig.Find("push");
        EXPECT_EQ(drive != nullptr, c.drives);
        EXPECT_EQ(push != nullptr, c.pushes);
        if (drive) {
            // A positive entry asks for a drive above 1000; 0 must match exactly.
            if (c.drive > 0) {
                EXPECT_GT(drive->a, 1000.0);
            } else {
                EXPECT_EQ(drive->a, 0.0);
            }
        }
        // In second gear the push is the plain 360000, in automatic reverse it is 1.4 times that,
        // 504000. For manual reverse just the presence of a push is checked.
        if (push && c.gear == 2) {
            EXPECT_NEAR(push->a, brake, 1.0);
        } else if (push && c.automatic) {
            EXPECT_NEAR(push->a, brake * 1.4, 1.0);
        }
        // Handbrake and heading commands go out in neutral as well, when no drive command does.
        ASSERT_NE(rig.Find("handbrake"), nullptr);
        ASSERT_NE(rig.Find("heading"), nullptr);
    }
}

TEST_F(DrivingFixture, SpeedCapFallsWithDamageAndBrakesAboveIt) {
    strTruck* truck = ProfileMgr.m_pTruck;
    ASSERT_NE(truck, nullptr);
    player->m_iGear = 3;
    player->m_fThrottle = 1.0f;
    player->m_fBrake = 0.0f;
    player->m_fSpeed = 18.0f;
    player->m_bRaceRunning = false;
    player->CalculateDrivingForces();
    rig.calls.clear();
    player->UpdateMovement();
    ASSERT_NE(rig.Find("drive"), nullptr);
    EXPECT_GT(rig.Find("drive")->a, 0.0) << "below the cap of 19";
    EXPECT_EQ(rig.Find("push"), nullptr);

    // 2 above the cap of 19: the drive is cut to 0 and a push of 2 x 500000 x 0.05 = 50000 holds
    // the truck back.
    player->m_fSpeed = 21.0f;
    player->CalculateDrivingForces();
    rig.calls.clear();
    player->UpdateMovement();
    EXPECT_EQ(rig.Find("drive")->a, 0.0);
    ASSERT_NE(rig.Find("push"), nullptr);
    EXPECT_NEAR(rig.Find("push")->a, 2.0 * 500000.0 * 0.05, 1.0);

    // The damage of the visible truck counts, not the record's (copied back only at a race end).
    for (float& d : truckObject->m_fDamage) d = 1.0f;
    for (int i = 0; i < 3; ++i) truckObject->m_fDamage[i] = 0.0f;  // 5 off the cap of 19
    // The damage lowers the cap to 14, so 15 is 1 too fast and the push is 25000.
    player->m_fSpeed = 15.0f;
    player->CalculateDrivingForces();
    rig.calls.clear();
    player->UpdateMovement();
    EXPECT_EQ(rig.Find("drive")->a, 0.0);
    ASSERT_NE(rig.Find("push"), nullptr);
    EXPECT_NEAR(rig.Find("push")->a, 1.0 * 500000.0 * 0.05, 1.0);

    for (float& d : truckObject->m_fDamage) d = 0.0f;
    // The opposite case: the record is fully damaged and the visible truck is whole, so 18 is
    // below the cap again.
    for (float& d : truck->fDamage) d = 1.0f;
    player->m_fSpeed = 18.0f;
    player->CalculateDrivingForces();
    rig.calls.clear();
    player->UpdateMovement();
    EXPECT_GT(rig.Find("drive")->a, 0.0) << "a damaged record does not slow a repaired truck";
    EXPECT_EQ(rig.Find("push"), nullptr);
}

TEST_F(DrivingFixture, PhysicsStepsOnceAtFrame210AndThenOnlyWhenTheRaceRuns) {
    player->m_iGear = 0;
    struct Case {
        int frame;
        int countdown;
        bool confirmed;
        int steps;
    };
    // Frame 210 steps whatever the countdown and the key say, and frame 215 does not step although
    // both are ready. At 221 the countdown must be below 0 and a key must have been pressed; with
    // one of the two missing there is no step.
    const Case cases[] = {
        {210, 5, false, 1}, {215, -1, true, 0}, {221, 0, true, 0}, {221, -1, false, 0}, {221, -1, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        MainGame.m_iLicznik = c.frame;
        player->m_iCountdown = c.countdown;
        MainGame.m_bAnyKeyPressed = c.confirmed;
        rig.steps = 0;
        player->UpdateMovement();
        EXPECT_EQ(rig.steps, c.steps);
    }
    MainGame.m_iLicznik = 149;
    rig.calls.clear();
    player->UpdateMovement();
    EXPECT_TRUE(rig.calls.empty()) << "nothing before frame 150";
}

TEST_F(DrivingFixture, SlowMotionSetsTheTimeSpeedUntilItRunsOut) {
    player->m_fSlowMotionTime = 0.15f;
    player->UpdatePowerUpTimers();
    EXPECT_FLOAT_EQ(Settings.GlobalTimeSpeed, 0.55f);
    // This call uses up the rest of the time: the timer stops at exactly 0 and the time speed goes
    // back to normal in the same call.
    player->UpdatePowerUpTimers();
    EXPECT_FLOAT_EQ(player->m_fSlowMotionTime, 0.0f);
    EXPECT_FLOAT_EQ(Settings.GlobalTimeSpeed, 1.0f);
}

}  // namespace

namespace {

TEST_F(DrivingFixture, ChaseViewsTurnTheTruckWithTheirSwingMoreInRainAndLessWithGrip) {
    // Swing already at its target (steering x 1.4), so the assist sees 0.5.
    player->m_fSpeed = 10.0f;
    player->m_fSteering = 0.5f / 1.4f;
    player->m_fDt = 0.05f;
    // With the factors multiplied out this is 10 x 0.4 x 6.5 x 0.15 = 3.9.
    const double base = 10.0 * 0.4 * (0.05 * 130.0) * (0.5 * 0.3);
    // Rain and the grip-minus item each double the force and multiply to 4; grip-plus cuts it to a
    // tenth, or to 0.2 in rain. Views 0 and 1 give no rear-wheel command at all.
    const struct {
        int camera;
        bool rain;
        int item;  // -1 none
        double factor;
    } cases[] = {{2, false, -1, 1.0},
                 {3, false, -1, 1.0},
                 {2, true, -1, 2.0},
                 {2, false, ITEM_GRIP_MINUS, 2.0},
                 {2, true, ITEM_GRIP_MINUS, 4.0},
                 {2, false, ITEM_GRIP_PLUS, 0.1},
                 {3, true, ITEM_GRIP_PLUS, 0.2},
                 {0, true, -1, 0.0},
                 {1, false, -1, 0.0}};
    for (const auto& c : cases) {
        rig.calls.clear();
        Opady.m_bRaining = c.rain;
        // Clears the timers of the previous case, which would otherwise add their factor to this
        // one.
        player->m_fGripMinusTime = player->m_fGripPlusTime = 0.0f;
        if (c.item >= 0) {
            // The power-up acts on the global player; this one takes its timers.
            ItemMgr.ApplyEffect(c.item);
            player->m_fGripMinusTime = Player.m_fGripMinusTime;
            player->m_fGripPlusTime = Player.m_fGripPlusTime;
            // The global player must not keep the effect for later cases or tests.
            Player.m_fGripMinusTime = Player.m_fGripPlusTime = 0.0f;
        }
        player->m_iCamera = c.camera;
        // Set again for each case, because UpdateCameras moves the swing towards its target.
        player->m_fChaseSwing = 0.5f;
        player->UpdateCameras();
        const Call* rear = rig.Find("rear");
        if (c.factor == 0.0) {
            EXPECT_EQ(rear, nullptr) << "view " << c.camera;
            continue;
        }
        ASSERT_NE(rear, nullptr) << "view " << c.camera;
        EXPECT_NEAR(rear->a, base * c.factor, 1e-4) << c.camera << " " << c.rain << " " << c.item;
    }
    // Opady is a global, so the rain has to be switched off for later tests.
    Opady.m_bRaining = 0;
}

}  // namespace
