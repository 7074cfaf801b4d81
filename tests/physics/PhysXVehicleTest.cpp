// Vehicle records: table limits, suspending and resuming from the body's pose, the sway levels and
// the body sway, the wheels' centre and the pose copy.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "physics/PhysXEngineMgr.h"
#include "physics/PhysicsTestWorld.h"

namespace {

using physicstest::AddMesh;

// The manager, engine and console are globals, so what a test leaves in them would reach the next
// one. SetUp and TearDown bring them back to a known state around each test.
class Vehicles : public physicstest::WorldTest {
protected:
    void SetUp() override {
        physicstest::WorldTest::SetUp();
        // CopyPoses leaves the frame time at 0, so it is set afresh for each test.
        Engine.m_fFrameTime = 1.0f / 60.0f;
        ASSERT_TRUE(PhysXEngineMgr.Init());
    }
    void TearDown() override {
        // ReleaseAll leaves the cars alone, so they are removed first, while their body objects
        // still exist. The loop also passes unused records and those a test has only marked as
        // used, so RemoveVehicle has to accept both.
        for (PhysXVehicle& car : PhysXEngineMgr.m_Cars) PhysXEngineMgr.RemoveVehicle(&car);
        PhysXEngineMgr.ReleaseAll();
        physicstest::WorldTest::TearDown();
    }

    // The first call in a test writes truck.x and later calls reuse it, so bodies differ in pose
    // but share one 4 by 4 square.
    HOBJECT Body(const D3DXVECTOR3& position, const EOrientation& orientation = EOrientation()) {
        return AddMesh(dir, "truck.x", physicstest::Square(2), position, orientation);
    }

    // The pose copy without a step.
    static void CopyPoses() {
        // A frame time of 0 adds nothing, and the accumulator starts one 1/60 step in debt, so no
        // step falls due and Update goes on to copy the poses as the test set them.
        Engine.m_fFrameTime = 0;
        PhysXEngineMgr.m_fTimeAccumulator = -1.0f / 60.0f;
        PhysXEngineMgr.Update();
    }

    static void ExpectNear(const NxVec3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f) {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
};

TEST_F(Vehicles, TablesAreFullAtTheirLimits) {
    HOBJECT body = Body(D3DXVECTOR3(0, 50, 0));
    const struct {
        PhysXVehicle* (EPhysXEngineMgr::*add)(HOBJECT);
        PhysXVehicle* table;
        int limit;
        const char* message;
    } cases[] = {
        {&EPhysXEngineMgr::AddTruck, PhysXEngineMgr.m_Trucks, MAX_PHYSX_TRUCKS,
         "INTERNAL ERROR in EPhysXEngineMgr::AddTruck(): no place for more objects..."},
        {&EPhysXEngineMgr::AddCivilianCar, PhysXEngineMgr.m_Cars, MAX_PHYSX_CARS,
         "INTERNAL ERROR in EPhysXEngineMgr::AddCivilianCar(): no place for more objects..."},
    };
    for (const auto& c : cases) {
        Console.ClearOutput();
        // Records held by other vehicles, all but the last.
        for (int i = 0; i < c.limit - 1; ++i) c.table[i].bUsed = 1;
        // One place is left: the first call takes the last record silently, and the second finds
        // none, returns null and reports it.
        EXPECT_EQ((PhysXEngineMgr.*c.add)(body), &c.table[c.limit - 1]);
        EXPECT_FALSE(physicstest::ConsoleSays(c.message));
        EXPECT_EQ((PhysXEngineMgr.*c.add)(body), nullptr);
        EXPECT_TRUE(physicstest::ConsoleSays(c.message));
    }
    EXPECT_EQ(PhysXEngineMgr.AddTruck(nullptr), nullptr);
    // World exit removes the trucks; the cars are their owner's to remove.
    PhysXEngineMgr.ReleaseAll();
    // ReleaseAll has freed the truck records marked above, while the car records still count as
    // used, so only the truck finds a place.
    EXPECT_NE(PhysXEngineMgr.AddTruck(body), nullptr);
    EXPECT_EQ(PhysXEngineMgr.AddCivilianCar(body), nullptr);
}

TEST_F(Vehicles, RigMassesByKind) {
    HOBJECT body = Body(D3DXVECTOR3(0, 50, 0));
    PhysXVehicle* truck = PhysXEngineMgr.AddTruck(body);
    PhysXVehicle* car = PhysXEngineMgr.AddCivilianCar(body);
    ASSERT_NE(truck, nullptr);
    ASSERT_NE(car, nullptr);
    EXPECT_FLOAT_EQ(truck->pTruck->m_pChassis->getMass(), 800);
    EXPECT_FLOAT_EQ(car->pTruck->m_pChassis->getMass(), 320);
    EXPECT_FLOAT_EQ(truck->pTruck->m_Rear[0].pWheel->getMaxAngularVelocity(), 1000);
    EXPECT_EQ(truck->pTruck->m_Front[0].pWheel->getShapes()[0]->getMaterial(), PhysXEngineMgr.m_wWheelMaterial);
    EXPECT_EQ(truck->pTruck->m_pChassis->getShapes()[1]->getMaterial(), PhysXEngineMgr.m_wBouncyMaterial);
    EXPECT_FLOAT_EQ(truck->fWheelRadius, 0.3f);  // no wheel meshes here, so no wheel objects
    for (HOBJECT wheel : truck->hWheels) EXPECT_EQ(wheel, nullptr);
}

TEST_F(Vehicles, WheelObjectsFollowTheirSpheres) {
    // The files must exist before AddTruck makes the wheel objects. The cube's half side, 0.45,
    // becomes the wheel radius checked below, in place of the 0.3 a truck gets without wheel
    // meshes.
    for (const char* file : {"prefabs/samochody/kolo_przod.x", "prefabs/samochody/kolo_tyl.x"})
        dir.Write(file, physicstest::XFile(physicstest::Cube(0.45f)));
    HOBJECT body = Body(D3DXVECTOR3(3, 50, 1));
    PhysXVehicle* truck = PhysXEngineMgr.AddTruck(body);
    ASSERT_NE(truck, nullptr);
    for (HOBJECT wheel : truck->hWheels) {
        ASSERT_NE(wheel, nullptr);
        EXPECT_EQ(wheel->m_dwFlags, 0x89u);
        EXPECT_EQ(wheel->m_dwFlags2, 0x20u);
        EXPECT_TRUE(wheel->m_bUsePaintColor);
    }
    EXPECT_STREQ(truck->hWheels[2]->m_szFileName, "prefabs\\samochody\\kolo_tyl.x");
    EXPECT_FLOAT_EQ(truck->fWheelRadius, 0.45f);
    const NxVec3 moved(7, 40, -2);
    // The sphere is moved by hand and copied without a step, so gravity cannot shift it before the
    // check. Wheel object 1 belongs to the second front wheel.
    truck->pTruck->m_Front[1].pWheel->setGlobalPosition(moved);
    CopyPoses();
    EXPECT_FLOAT_EQ(truck->hWheels[1]->m_vPosition.x, 7);
    EXPECT_FLOAT_EQ(truck->hWheels[1]->m_vPosition.y, 40);
    const NxVec3 chassis = truck->pTruck->m_pChassis->getGlobalPosition();
    // The pose copy puts the body object 0.12 above the chassis: a chassis at 30 gives a body at
    // 30.12.
    EXPECT_NEAR(body->m_vPosition.y, chassis.y + 0.12f, 1e-4f);
    PhysXEngineMgr.RemoveVehicle(truck);
    EXPECT_FALSE(truck->bUsed);
    EXPECT_EQ(PhysXEngineMgr.m_pScene->getNbActors(), 1u);  // the ground plane
}

TEST_F(Vehicles, PlacedWheelsTurnWithTheBodyByTheirSide) {
    for (const char* file : {"prefabs/samochody/kolo_przod.x", "prefabs/samochody/kolo_tyl.x",
                             "prefabs/samochody_nocenter/kolo_osobowy.x"})
        dir.Write(file, physicstest::XFile(physicstest::Cube(0.45f)));
    const float yaw = 0.5f, pi = 3.14159265f;
    HOBJECT body = Body(D3DXVECTOR3(0, 50, 0), EOrientation(yaw, 0, 0));
    // The half turn falls on array entries 0 and 2. With a body yaw of 0.5, truck wheels 0 and 1
    // face 3.64 and 0.5; cars take off another pi/2, which gives 2.07 and -1.07.
    const struct {
        bool car;
        float wheelYaw[4];  // a half turn for wheels 1 and 3, a quarter turn back for cars
    } cases[] = {{false, {yaw + pi, yaw, yaw + pi, yaw}},
                 {true, {yaw + pi / 2, yaw - pi / 2, yaw + pi / 2, yaw - pi / 2}}};
    for (const auto& c : cases) {
        PhysXVehicle* v = c.car ? PhysXEngineMgr.AddCivilianCar(body) : PhysXEngineMgr.AddTruck(body);
        ASSERT_NE(v, nullptr);
        PhysXEngineMgr.SuspendVehiclePhysics(v);
        // Clears bit 0 on the body. The wheels are made with that bit set, so finding it clear
        // below shows that placing them copies it from the body.
        Engine.SetFlags(body, 0, 1);
        if (c.car)
            PhysXEngineMgr.PlaceCarWheelsOnBody(v);
        else
            PhysXEngineMgr.PlaceTruckWheelsOnBody(v);
        for (int i = 0; i < 4; ++i) {
            ASSERT_NE(v->hWheels[i], nullptr);
            const EOrientation expected(c.wheelYaw[i], 0, 0);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(v->hWheels[i]->m_Orientation.m_vFront[k], expected.m_vFront[k], 1e-5f) << c.car << i;
            EXPECT_EQ(v->hWheels[i]->m_dwFlags & 1u, 0u);
        }
        // Both cases share this body, so the bit is set again for the next one.
        Engine.SetFlags(body, 1, 1);
        PhysXEngineMgr.RemoveVehicle(v);
    }
}

TEST_F(Vehicles, SuspendAndResumeFromTheBodysPose) {
    HOBJECT body = Body(D3DXVECTOR3(0, 50, 0));
    PhysXVehicle* truck = PhysXEngineMgr.AddTruck(body);
    ASSERT_NE(truck, nullptr);
    truck->fSpeed = 5;
    PhysXEngineMgr.SuspendVehiclePhysics(truck);
    EXPECT_EQ(truck->pTruck, nullptr);
    EXPECT_FALSE(truck->bPhysicsOn);
    // The reported speed is 0 without a rig, while the record's own fSpeed keeps its last value
    // through the suspension.
    EXPECT_FLOAT_EQ(PhysXEngineMgr.GetVehicleSpeed(truck), 0);
    EXPECT_EQ(truck->fSpeed, 5);

    const D3DXVECTOR3 there(-20, 60, 9);
    const EOrientation turned(0.7f, 0.1f, -0.2f);
    Engine.SetPositionAndOrientation(body, &there, &turned);
    const D3DXVECTOR3 velocity(3, 0, -1);
    PhysXEngineMgr.ResumeTruckPhysics(truck, &velocity);
    ASSERT_NE(truck->pTruck, nullptr);
    EXPECT_TRUE(truck->bPhysicsOn);
    NxActor* chassis = truck->pTruck->m_pChassis;
    // The body was moved while no rig existed, so the new chassis can only have this pose from the
    // body object.
    ExpectNear(chassis->getGlobalPosition(), there);
    const NxQuat q = chassis->getGlobalOrientationQuat();
    const D3DXQUATERNION& r = turned.m_qRotation;
    // q and -q are the same rotation, so the absolute value of the dot product is compared with 1.
    EXPECT_NEAR(std::fabs(q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w), 1, 1e-4f);
    ExpectNear(chassis->getLinearVelocity(), velocity);

    // Resuming a vehicle whose physics is on does nothing and says nothing.
    Console.ClearOutput();
    EPhysXTruck* rig = truck->pTruck;
    PhysXEngineMgr.ResumeTruckPhysics(truck, &velocity);
    EXPECT_EQ(truck->pTruck, rig);
    EXPECT_EQ(testsupport::ConsoleText(), "");
    // A rig left behind with the physics off is reported and kept.
    truck->bPhysicsOn = 0;
    PhysXEngineMgr.ResumeTruckPhysics(truck, &velocity);
    EXPECT_EQ(truck->pTruck, rig);
    EXPECT_TRUE(physicstest::ConsoleSays("INTERNAL ERROR in ResumeTruckPhysics(): pTruck is not null???"));
}

TEST_F(Vehicles, SwayLevels) {
    PhysXVehicle vehicle;
    // A new record starts at 4, a level that none of the settings below produces.
    EXPECT_EQ(vehicle.iSwayLevelA, 4);
    EXPECT_EQ(vehicle.iSwayLevelB, 4);
    const struct {
        // Each level is 3 minus the input held within 0 to 3: 1 gives 2, 5 counts as 3 and gives
        // 0, and -2 counts as 0 and gives 3. The two levels are set independently.
        int a, b, levelA, levelB;
    } cases[] = {{0, 0, 3, 3}, {5, -2, 0, 3}, {1, 2, 2, 1}, {3, 3, 0, 0}, {-9, 9, 3, 0}};
    for (const auto& c : cases) {
        PhysXEngineMgr.SetBodySwayLevels(&vehicle, c.a, c.b);
        EXPECT_EQ(vehicle.iSwayLevelA, c.levelA) << c.a;
        EXPECT_EQ(vehicle.iSwayLevelB, c.levelB) << c.b;
    }
}

TEST_F(Vehicles, BodySwayRollsWithSpeedAndPitchDecays) {
    const EOrientation level;
    auto roll = [&](double speed) {
        PhysXVehicle v;
        // Equal current and previous speeds mean no acceleration, so the steering alone moves the
        // body.
        v.fSpeed = v.fPrevSpeed = speed;
        v.fSteering = 1;
        PhysXEngineMgr.UpdateBodySway(&v, level, 0.02f);
        return v.BodyPose.m_vUp[2];
    };
    // Up to 8 there is no roll even at full steering. At 20 the body leans, and from 28 to 40 the
    // lean no longer grows.
    EXPECT_NEAR(roll(8), 0, 1e-6f);
    EXPECT_NEAR(roll(3), 0, 1e-6f);
    EXPECT_GT(std::fabs(roll(20)), 0.01f);
    EXPECT_NEAR(roll(28), roll(40), 1e-6f);

    // A pitch of 0.01 stops at 0 instead of crossing to the other sign, and so does -0.01 from
    // below. In 0.1 seconds 0.3 drops by 0.103 to 0.197. With no time passing, 0.9 is still cut to
    // the limit of 0.4.
    const struct {
        double pitch;
        float dt;
        double after;
    } cases[] = {{0.01, 0.02f, 0}, {-0.01, 0.02f, 0}, {0.3, 0.1f, 0.3 - 0.103}, {0.9, 0.0f, 0.4}};
    for (const auto& c : cases) {
        PhysXVehicle v;
        v.fPitchSway = c.pitch;
        v.fSpeed = v.fPrevSpeed = 12;
        PhysXEngineMgr.UpdateBodySway(&v, level, c.dt);
        EXPECT_NEAR(v.fPitchSway, c.after, 1e-6) << c.pitch;
    }
}

TEST_F(Vehicles, WheelsCentreAveragesTheSpheresThatExist) {
    PhysXVehicle* truck = PhysXEngineMgr.AddTruck(Body(D3DXVECTOR3(0, 50, 0)));
    ASSERT_NE(truck, nullptr);
    EPhysXTruck& rig = *truck->pTruck;
    rig.m_Front[0].pWheel->setGlobalPosition(NxVec3(3, 0, 0));
    rig.m_Front[1].pWheel->setGlobalPosition(NxVec3(0, 3, 0));
    rig.m_Rear[0].pWheel->setGlobalPosition(NxVec3(0, 0, 3));
    // The fourth wheel sits at the average of the other three, so the centre is (1, 1, 1) with or
    // without it. Dividing by 4 after its removal would give 0.75.
    rig.m_Rear[1].pWheel->setGlobalPosition(NxVec3(1, 1, 1));
    D3DXVECTOR3 centre;
    PhysXEngineMgr.GetWheelsCentre(truck, &centre);
    EXPECT_FLOAT_EQ(centre.x, 1);
    EXPECT_FLOAT_EQ(centre.z, 1);
    PhysXEngineMgr.m_pScene->releaseActor(*rig.m_Rear[1].pWheel);
    // The pointer is cleared by hand because releasing the actor does not touch the rig's copy,
    // and a null pointer is what marks the wheel as absent.
    rig.m_Rear[1].pWheel = nullptr;
    PhysXEngineMgr.GetWheelsCentre(truck, &centre);
    EXPECT_FLOAT_EQ(centre.x, 1);
    EXPECT_FLOAT_EQ(centre.y, 1);
    EXPECT_FLOAT_EQ(centre.z, 1);
}

TEST_F(Vehicles, RecordWithoutChassisIsSkippedAndTheNextStillFollows) {
    HOBJECT first = Body(D3DXVECTOR3(0, 50, 0));
    HOBJECT second = Body(D3DXVECTOR3(40, 50, 0));
    PhysXVehicle* a = PhysXEngineMgr.AddTruck(first);
    PhysXVehicle* b = PhysXEngineMgr.AddTruck(second);
    ASSERT_NE(b, nullptr);
    PhysXEngineMgr.m_pScene->releaseActor(*a->pTruck->m_pChassis);
    a->pTruck->m_pChassis = nullptr;
    b->pTruck->m_pChassis->setGlobalPosition(NxVec3(44, 30, 2));
    CopyPoses();
    EXPECT_TRUE(physicstest::ConsoleSays(" ERROR nie trailer"));
    // The first body keeps its old height because there is no chassis to copy from, while the
    // second still follows its own.
    EXPECT_FLOAT_EQ(first->m_vPosition.y, 50);
    EXPECT_FLOAT_EQ(second->m_vPosition.x, 44);
    EXPECT_NEAR(second->m_vPosition.y, 30.12f, 1e-4f);
    EXPECT_FLOAT_EQ(PhysXEngineMgr.GetVehicleSpeed(a), 0);
}

TEST_F(Vehicles, ControlsReachTheRig) {
    PhysXVehicle* truck = PhysXEngineMgr.AddTruck(Body(D3DXVECTOR3(0, 50, 0)));
    ASSERT_NE(truck, nullptr);
    PhysXEngineMgr.SetDriveAndSteering(truck, -10000, 0.25f);
    EXPECT_DOUBLE_EQ(truck->fSteering, 0.25f);
    NxMotorDesc motor;
    ASSERT_TRUE(truck->pTruck->m_Rear[0].pSpin->getMotor(motor));
    // The drive's sign is dropped: -10000 arrives as a positive force of 1, and the target speed
    // stays positive.
    EXPECT_FLOAT_EQ(motor.maxForce, 1.0f);
    EXPECT_FLOAT_EQ(motor.velTarget, 500);
    NxSpringDesc spring;
    ASSERT_TRUE(truck->pTruck->m_Front[1].pSteering->getSpring(spring));
    EXPECT_FLOAT_EQ(spring.targetValue, 0.25f);
    // The handbrake comes after the motor checks, because once it is set the next
    // SetDriveAndSteering takes the rear motors' force away.
    PhysXEngineMgr.SetHandbrake(truck, 1);
    EXPECT_EQ(truck->pTruck->m_bHandbrake, 1);
    PhysXEngineMgr.UseLowGripWheelMaterial(truck);
    EXPECT_EQ(truck->pTruck->m_Rear[1].pWheel->getShapes()[0]->getMaterial(), PhysXEngineMgr.m_wLowGripWheelMaterial);
    EXPECT_EQ(truck->pTruck->m_Front[0].pWheel->getShapes()[0]->getMaterial(), PhysXEngineMgr.m_wLowGripWheelMaterial);
}

}
