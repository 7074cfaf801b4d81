// The vehicle rig on a flat cooked road: it stands on its wheels, drives, steers and brakes.
#include "physics/PhysXTruck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Engine.h"
#include "platform/physx/NxCooking.h"
#include "support/MemoryStream.h"

namespace {

// SetUp copies this into Engine.m_fFrameTime, so code that reads the frame time and the scene's
// own step agree on how much time has passed.
constexpr float kStep = 1.0f / 60.0f;

// Wheel radius and socket offsets (front-first, front-second, rear-first, rear-second) by rig kind.
struct RigShape {
    float wheelRadius;
    D3DXVECTOR3 offsets[4];
};
// Build indexes this table with the rig kind, so the rows must stay in the order of the PHYSX_RIG_
// values. Front sockets have negative x because the nose points along -x, and each socket's height
// equals its row's wheel radius.
const RigShape SHAPES[2] = {
    {0.5f,
     {D3DXVECTOR3(-1.9f, 0.5f, 0.8f), D3DXVECTOR3(-1.9f, 0.5f, -0.8f), D3DXVECTOR3(1.5f, 0.5f, 0.8f),
      D3DXVECTOR3(1.5f, 0.5f, -0.8f)}},
    {0.3f,
     {D3DXVECTOR3(-1.1f, 0.3f, 0.6f), D3DXVECTOR3(-1.1f, 0.3f, -0.6f), D3DXVECTOR3(1.0f, 0.3f, 0.6f),
      D3DXVECTOR3(1.0f, 0.3f, -0.6f)}},
};

class RigTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine.m_fFrameTime = kStep;
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        ASSERT_NE(sdk, nullptr);
        sdk->setParameter(NX_SKIN_WIDTH, 0.02f);
        NxSceneDesc desc;
        desc.gravity.set(0, -24, 0);
        scene = sdk->createScene(desc);
        ASSERT_NE(scene, nullptr);
        // Index 0 is the scene's default material, used by shapes that name no other.
        scene->getMaterialFromIndex(0)->loadFromDesc(Material(1.0f, 2.0f, 0));
        road = scene->createMaterial(Material(1.0f, 1.4f, 0))->getMaterialIndex();
        bouncy = scene->createMaterial(Material(0, 0, 0.9f))->getMaterialIndex();
        wheels = scene->createMaterial(Material(0.8f, 0.8f, 0))->getMaterialIndex();
        CookRoad();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when an ASSERT has ended SetUp early, so sdk can still be
        // null here.
        if (sdk) sdk->release();
    }

    static NxMaterialDesc Material(float dynamicFriction, float staticFriction, float restitution) {
        NxMaterialDesc m;
        m.dynamicFriction = dynamicFriction;
        m.staticFriction = staticFriction;
        m.restitution = restitution;
        return m;
    }

    void CookRoad() {
        const float h = 200;
        const NxVec3 points[4] = {NxVec3(-h, 0, -h), NxVec3(h, 0, -h), NxVec3(h, 0, h), NxVec3(-h, 0, h)};
        // Both triangles are wound so that their normals point up: for 0, 2, 1 the edges (400, 0,
        // 400) and (400, 0, 0) give a cross product with positive y. Mesh triangles collide from
        // their front side, so the order matters.
        const NxU32 triangles[6] = {0, 2, 1, 0, 3, 2};
        NxTriangleMeshDesc desc;
        desc.numVertices = 4;
        desc.numTriangles = 2;
        desc.pointStrideBytes = sizeof(NxVec3);
        desc.triangleStrideBytes = 3 * sizeof(NxU32);
        desc.points = points;
        desc.triangles = triangles;
        NxCookingInterface* cooking = NxGetCookingLib(NX_PHYSICS_SDK_VERSION);
        cooking->NxInitCooking();
        testsupport::MemoryStream cooked;
        ASSERT_TRUE(cooking->NxCookTriangleMesh(desc, cooked));
        NxTriangleMeshShapeDesc shape;
        shape.meshData = sdk->createTriangleMesh(cooked);
        ASSERT_NE(shape.meshData, nullptr);
        shape.materialIndex = road;
        NxActorDesc ground;
        ground.shapes.pushBack(&shape);
        ASSERT_NE(scene->createActor(ground), nullptr);
    }

    // A truck whose body faces along -x (its wheels spin about the body's front axis, +z), wheels
    // resting on the road.
    void Build(int kind) {
        strPhysXRigBuild b{};
        b.pScene = scene;
        // With the sockets one wheel radius high, the truck's wheel centres start at 0.52 and
        // their lowest points 0.02 above the road, which equals the skin width set in SetUp.
        b.vPosition = D3DXVECTOR3(0, 0.02f, 0);
        b.qRotation = D3DXQUATERNION(0, 0, 0, 1);
        b.vFront = D3DXVECTOR3(0, 0, 1);
        b.vUp = D3DXVECTOR3(0, 1, 0);
        const RigShape& shape = SHAPES[kind];
        b.fWheelRadius = shape.wheelRadius;
        for (int i = 0; i < 4; ++i) {
            b.vWheelOffsets[i] = shape.offsets[i];
            // The centres are world positions. Adding the offset without turning it works only
            // because qRotation is the identity.
            b.vWheelCentres[i] = b.vPosition + shape.offsets[i];
        }
        radius = shape.wheelRadius;
        b.iKind = kind;
        b.wChassisMaterial = bouncy;
        b.wWheelMaterial = wheels;
        rig.create(b);
        ASSERT_NE(rig.m_pChassis, nullptr);
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(rig.m_Front[i].pWheel, nullptr);
            ASSERT_NE(rig.m_Rear[i].pWheel, nullptr);
            // A wheel of radius 0.5 rolling at 9.5 units per second turns at 19 radians per
            // second, so the spin cap has to lie well above that.
            for (NxActor* a : {rig.m_Front[i].pWheel, rig.m_Front[i].pAxle, rig.m_Front[i].pKnuckle,
                               rig.m_Rear[i].pWheel, rig.m_Rear[i].pAxle})
                a->setMaxAngularVelocity(1000);
        }
    }

    void Run(float seconds, float drive, float steer) {
        // Adding 0.5 rounds to the nearest step: 3 seconds gives 180 steps, and Run(kStep, ...)
        // gives one even if the quotient falls just short of 1.
        for (int i = 0; i < static_cast<int>(seconds / kStep + 0.5f); ++i) {
            rig.SetDriveAndSteering(drive, steer);
            scene->simulate(kStep);
            scene->flushStream();
            scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        }
    }

    NxVec3 Position() const { return rig.m_pChassis->getGlobalPosition(); }
    float Speed() const { return rig.m_pChassis->getLinearVelocity().magnitude(); }
    // Heading of the truck's nose (local -x) about the vertical, radians.
    float Heading() const {
        const NxVec3 nose = rig.m_pChassis->getGlobalOrientation() * NxVec3(-1, 0, 0);
        // For an unturned truck the nose is (-1, 0, 0), which gives atan2(0, 1) = 0; a nose along
        // +z gives pi/2.
        return std::atan2(nose.z, -nose.x);
    }

    void ExpectStanding() {
        const NxVec3 up = rig.m_pChassis->getGlobalOrientation() * NxVec3(0, 1, 0);
        // The limit allows a tilt of about 5.7 degrees.
        EXPECT_GT(up.y, 0.995f);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(rig.m_Front[i].pWheel->getGlobalPosition().y, radius, 0.05f) << "front " << i;
            EXPECT_NEAR(rig.m_Rear[i].pWheel->getGlobalPosition().y, radius, 0.05f) << "rear " << i;
        }
        // The chassis hangs on its wheels at the height it was built.
        EXPECT_NEAR(Position().y, 0.02f, 0.05f);
    }

    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
    NxMaterialIndex road = 0, bouncy = 0, wheels = 0;
    float radius = 0;
    EPhysXTruck rig;
};

TEST_F(RigTest, TruckAndCarStandOnTheirFourWheels) {
    for (int kind : {PHYSX_RIG_TRUCK, PHYSX_RIG_CAR}) {
        Build(kind);
        Run(3, 0, 0);
        ExpectStanding();
        EXPECT_LT(Speed(), 0.1f) << kind;
        EXPECT_NEAR(Position().x, 0, 0.1f) << kind;
        rig.release(scene);
    }
}

TEST_F(RigTest, RigMassesByKind) {
    // The kind changes the chassis mass only; the knuckle and wheel checked below weigh 1800 in
    // both.
    const struct {
        int kind;
        float chassis;
    } cases[] = {{PHYSX_RIG_TRUCK, 800}, {PHYSX_RIG_CAR, 320}};
    for (const auto& c : cases) {
        Build(c.kind);
        EXPECT_FLOAT_EQ(rig.m_pChassis->getMass(), c.chassis);
        EXPECT_FLOAT_EQ(rig.m_Front[0].pKnuckle->getMass(), 1800);
        EXPECT_FLOAT_EQ(rig.m_Rear[1].pWheel->getMass(), 1800);
        rig.release(scene);
        EXPECT_EQ(rig.m_pChassis, nullptr);
    }
    // The one actor left is the road, so release has taken all actors of both rigs out of the
    // scene.
    EXPECT_EQ(scene->getNbActors(), 1u);
}

TEST_F(RigTest, DrivesForwardUnderDrive) {
    Build(PHYSX_RIG_TRUCK);
    Run(1, 0, 0);
    Run(3, 6e5f, 0);
    ExpectStanding();
    EXPECT_LT(Position().x, -1.0f);
    EXPECT_LT(std::fabs(Position().z), 0.05f * std::fabs(Position().x));
    // The sign of the drive does not matter: it only limits the motors' force.
    const float forward = Position().x;
    Run(1, -6e5f, 0);
    EXPECT_LT(Position().x, forward);
}

TEST_F(RigTest, TurnsLeftAndRightUnderSteering) {
    float turned[2];
    const float steer[2] = {0.3f, -0.3f};
    for (int k = 0; k < 2; ++k) {
        Build(PHYSX_RIG_TRUCK);
        Run(1, 0, 0);
        Run(2, 6e5f, 0);
        // Read after two seconds of straight driving, so that heading gathered before the steering
        // starts is not counted as a turn.
        const float before = Heading();
        Run(3, 6e5f, steer[k]);
        turned[k] = Heading() - before;
        ExpectStanding();
        rig.release(scene);
    }
    EXPECT_GT(std::fabs(turned[0]), 0.1f);
    EXPECT_GT(std::fabs(turned[1]), 0.1f);
    // A negative product shows that the turns went opposite ways without fixing which steering
    // sign is left.
    EXPECT_LT(turned[0] * turned[1], 0);
}

TEST_F(RigTest, HandbrakeStopsTheTruck) {
    Build(PHYSX_RIG_TRUCK);
    Run(1, 0, 0);
    Run(3, 6e5f, 0);
    ASSERT_GT(Speed(), 1.0f);
    // The truck must be moving for the brake to have work to do, but not faster than 9.5, because
    // above that the handbrake lets the front wheels roll and the stop would be a different case.
    ASSERT_LT(Speed(), 9.5f);
    rig.m_bHandbrake = 1;
    Run(3, 6e5f, 0);
    EXPECT_LT(Speed(), 0.2f);
    ExpectStanding();
}

TEST_F(RigTest, DriveForceIsSkippedWhileTheHandbrakeIsSet) {
    Build(PHYSX_RIG_TRUCK);
    Run(1, 0, 0);
    rig.m_bHandbrake = 1;
    for (int i = 0; i < 30; ++i) {
        // The force is added again before each single step. Run passes a drive of 0, so the
        // movement measured below comes from this call.
        rig.AddDriveForce(1e7f);
        Run(kStep, 0, 0);
    }
    EXPECT_LT(Speed(), 0.05f);
    rig.m_bHandbrake = 0;
    for (int i = 0; i < 30; ++i) {
        rig.AddDriveForce(1e7f);
        Run(kStep, 0, 0);
    }
    // A positive force moves the truck towards +x, the opposite way to the motion under
    // SetDriveAndSteering.
    EXPECT_GT(Position().x, 0.1f);
}

TEST_F(RigTest, HandbrakeAboveTheSlideSpeedLetsTheFrontWheelsRoll) {
    const struct {
        float speed;
        bool frontStopped;
    } cases[] = {{9.5f, true}, {9.6f, false}, {0, true}};
    for (const auto& c : cases) {
        Build(PHYSX_RIG_TRUCK);
        // Gives the motors a force while the brake is off, so that a zero read back later shows
        // the brake's work.
        rig.SetDriveAndSteering(10000, 0);
        rig.m_bHandbrake = 1;
        // Only the chassis gets the speed and no step follows, so the choice between stopping and
        // rolling the front wheels rests on the chassis velocity.
        rig.m_pChassis->setLinearVelocity(NxVec3(c.speed, 0, 0));
        // Wheel 0 of each axle is spun here and the motors are read from wheel 1, so both sides
        // are covered.
        for (NxActor* wheel : {rig.m_Front[0].pWheel, rig.m_Rear[0].pWheel}) wheel->setAngularVelocity(NxVec3(0, 0, 5));
        rig.SetDriveAndSteering(0, 0.3f);
        NxMotorDesc front, rear;
        rig.m_Front[1].pSpin->getMotor(front);
        rig.m_Rear[1].pSpin->getMotor(rear);
        EXPECT_FLOAT_EQ(rear.maxForce, 0) << c.speed;
        EXPECT_FLOAT_EQ(rig.m_Rear[0].pWheel->getAngularVelocity().magnitude(), 0) << c.speed;
        EXPECT_FLOAT_EQ(front.maxForce, c.frontStopped ? 0.0f : 1.0f) << c.speed;
        EXPECT_EQ(rig.m_Front[0].pWheel->getAngularVelocity().magnitude() == 0, c.frontStopped) << c.speed;
        NxSpringDesc spring;
        rig.m_Front[0].pSteering->getSpring(spring);
        // The steering target still reaches its spring while the handbrake is set.
        EXPECT_FLOAT_EQ(spring.targetValue, 0.3f);
        EXPECT_FLOAT_EQ(spring.spring, 50000);
        rig.release(scene);
    }
}

}
