#include "platform/physx/PhysXTestScene.h"

#include <algorithm>
#include <cmath>

using namespace physxtests;

namespace {

class PhysXJointTest : public PhysXTest {
protected:
    // A sphere of radius 0.5, by default of mass 10: inertia 1 about every axis.
    NxActor* Wheel(const NxVec3& position, NxReal mass = 10) {
        NxSphereShapeDesc sphere;
        sphere.radius = 0.5f;
        NxBodyDesc body;
        body.mass = mass;
        body.angularDamping = 0;
        NxActorDesc desc;
        desc.shapes.pushBack(&sphere);
        desc.body = &body;
        desc.globalPose.t = position;
        return scene->createActor(desc);
    }

    NxActor* Axle(const NxVec3& position) {
        NxBodyDesc body;
        body.mass = 10;
        body.massSpaceInertia.set(4, 4, 4);
        body.angularDamping = 0;
        NxActorDesc desc;
        desc.body = &body;
        desc.globalPose.t = position;
        return scene->createActor(desc);
    }

    void Place(NxJointDesc& desc, NxActor* a0, NxActor* a1, const NxVec3& anchor, const NxVec3& axis) {
        desc.actor[0] = a0;
        desc.actor[1] = a1;
        NxGetUtilLib()->NxJointDesc_SetGlobalAnchor(desc, anchor);
        NxGetUtilLib()->NxJointDesc_SetGlobalAxis(desc, axis);
    }

    static NxReal SpinAbout(NxActor* a, const NxVec3& axis) { return a ? a->getAngularVelocity().dot(axis) : 0; }
};

// The motor's maximum force bounds its angular impulse per step: below the target speed the wheel
// (inertia 1) and its partner gain that impulse / inertia every step, whatever the step time; the target
// is the speed of actor 0 relative to actor 1.
TEST_F(PhysXJointTest, RevoluteMotorTurnsTheWheelWithItsForceAndTarget) {
    for (const bool toAxle : {false, true}) {
        SCOPED_TRACE(toAxle ? "wheel on a shapeless axle" : "wheel on the world");
        TearDown();
        SetUp();
        scene->setGravity(NxVec3(0, 0, 0));
        const NxVec3 axis(0, 0, 1);
        NxActor* wheel = Wheel(NxVec3(0, 2, 0));
        NxActor* axle = toAxle ? Axle(NxVec3(0, 2, 0)) : nullptr;
        NxRevoluteJointDesc desc;
        Place(desc, wheel, axle, NxVec3(0, 2, 0), axis);
        NxJoint* joint = scene->createJoint(desc);
        ASSERT_NE(joint, nullptr);
        NxRevoluteJoint* spin = joint->isRevoluteJoint();
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(joint->isPrismaticJoint(), nullptr);

        spin->setMotor(NxMotorDesc(5, 0.02f, false));
        Step(30);
        NxReal expected = 0.02f * 30 * (1 + (toAxle ? 1 / 4.0f : 0));
        EXPECT_NEAR(spin->getVelocity(), expected, 0.05f);
        // Twice the steps in the same time: twice the gain.
        scene->setTiming(kStep / 2, 8, NX_TIMESTEP_FIXED);
        Step(15);
        scene->setTiming(kStep, 8, NX_TIMESTEP_FIXED);
        expected *= 2;
        EXPECT_NEAR(spin->getVelocity(), expected, 0.05f);
        EXPECT_NEAR(SpinAbout(wheel, axis) - SpinAbout(axle, axis), expected, 0.05f);
        if (toAxle) {
            EXPECT_NEAR(SpinAbout(wheel, axis) + 4 * SpinAbout(axle, axis), 0, 0.05f);  // momentum kept
        }
        EXPECT_NEAR((wheel->getGlobalPosition() - NxVec3(0, 2, 0)).magnitude(), 0, 0.01f);

        spin->setMotor(NxMotorDesc(5, 1000, false));
        Step(60);
        EXPECT_NEAR(spin->getVelocity(), 5, 0.05f);
        NxMotorDesc motor;
        EXPECT_TRUE(spin->getMotor(motor));
        EXPECT_TRUE(spin->getFlags() & NX_RJF_MOTOR_ENABLED);

        // Releasing an actor releases its joints with it.
        scene->releaseActor(*wheel);
        EXPECT_EQ(scene->getNbJoints(), 0u);
    }
}

// Four motorised wheels (actor 0) on a box (actor 1) drive it over the ground: a positive target about
// +z rolls towards -x at the wheels' rim speed.
TEST_F(PhysXJointTest, MotorisedWheelsDriveABoxOverTheGround) {
    scene->getMaterialFromIndex(0)->setStaticFriction(1);
    scene->getMaterialFromIndex(0)->setDynamicFriction(1);
    Plane();
    NxBoxShapeDesc bodyShape;
    bodyShape.dimensions.set(1, 0.2f, 0.5f);
    NxBodyDesc body;
    body.mass = 100;
    NxActorDesc cartDesc;
    cartDesc.shapes.pushBack(&bodyShape);
    cartDesc.body = &body;
    cartDesc.globalPose.t.set(0, 0.6f, 0);
    NxActor* cart = scene->createActor(cartDesc);
    ASSERT_NE(cart, nullptr);
    const NxVec3 axis(0, 0, 1);
    for (const NxReal x : {-0.8f, 0.8f}) {
        for (const NxReal z : {-0.8f, 0.8f}) {
            NxActor* wheel = Wheel(NxVec3(x, 0.5f, z));
            wheel->setMaxAngularVelocity(100);
            scene->setActorPairFlags(*wheel, *cart, NX_IGNORE_PAIR);
            NxRevoluteJointDesc desc;
            Place(desc, wheel, cart, NxVec3(x, 0.5f, z), axis);
            NxRevoluteJoint* spin = scene->createJoint(desc)->isRevoluteJoint();
            ASSERT_NE(spin, nullptr);
            spin->setMotor(NxMotorDesc(5, 500, false));
        }
    }
    Step(180);
    const NxVec3 p = cart->getGlobalPosition();
    EXPECT_LT(p.x, -3.0f);
    EXPECT_NEAR(p.z, 0, 0.1f);
    EXPECT_NEAR(cart->getLinearVelocity().x, -5 * 0.5f, 0.2f);
}

// A steering spring turns actor 0 about the axis to the target angle, in the positive sense.
TEST_F(PhysXJointTest, RevoluteSpringTurnsToItsTargetAngle) {
    scene->setGravity(NxVec3(0, 0, 0));
    NxActor* knuckle = Wheel(NxVec3(1, 1, 1));
    NxRevoluteJointDesc desc;
    Place(desc, knuckle, nullptr, NxVec3(1, 1, 1), NxVec3(0, 1, 0));
    NxRevoluteJoint* steer = scene->createJoint(desc)->isRevoluteJoint();
    ASSERT_NE(steer, nullptr);
    steer->setSpring(NxSpringDesc(50, 10, 0.3f));
    Step(300);
    EXPECT_NEAR(steer->getAngle(), 0.3f, 0.01f);
    NxReal degrees;
    NxVec3 turnAxis;
    knuckle->getGlobalOrientationQuat().getAngleAxis(degrees, turnAxis);
    EXPECT_NEAR(NxMath::degToRad(degrees) * turnAxis.y, 0.3f, 0.01f);
}

// A stiff steering spring on a light knuckle holds a heavy wheel carried through a further joint: a
// steady turning torque on the wheel moves it off the target by no more than torque / stiffness.
TEST_F(PhysXJointTest, RevoluteSpringOnALightKnuckleHoldsAHeavyWheel) {
    scene->setGravity(NxVec3(0, 0, 0));
    const NxVec3 at(0, 2, 0), up(0, 1, 0);
    NxActor* knuckle = Axle(at);
    NxActor* wheel = Wheel(at, 1000);
    ASSERT_NE(wheel, nullptr);
    NxRevoluteJointDesc spinDesc;
    Place(spinDesc, wheel, knuckle, at, NxVec3(0, 0, 1));
    ASSERT_NE(scene->createJoint(spinDesc), nullptr);
    NxRevoluteJointDesc steerDesc;
    Place(steerDesc, knuckle, nullptr, at, up);
    NxRevoluteJoint* steer = scene->createJoint(steerDesc)->isRevoluteJoint();
    ASSERT_NE(steer, nullptr);
    steer->setSpring(NxSpringDesc(20000, 100, 0.2f));
    for (int i = 0; i < 300; ++i) {
        wheel->addTorque(up * 200);
        Step(1);
    }
    EXPECT_NEAR(steer->getAngle(), 0.2f, 0.02f);
    EXPECT_NEAR(steer->getVelocity(), 0, 0.05f);
}

// The rig's suspension: a prismatic slider keeps the axle on its line and unturned, a distance joint
// with a maximum distance stops it; without that limit it falls freely along the line.
TEST_F(PhysXJointTest, PrismaticSliderRunsAlongItsAxisUntilTheDistanceLimit) {
    for (const bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "with travel limit" : "free slider");
        TearDown();
        SetUp();
        const NxVec3 start(0, 10, 0);
        NxActor* axle = Wheel(start);
        NxPrismaticJointDesc slider;
        Place(slider, axle, nullptr, start, NxVec3(0, 1, 0));
        ASSERT_NE(scene->createJoint(slider), nullptr);
        if (limited) {
            NxDistanceJointDesc travel;
            travel.actor[0] = axle;
            travel.maxDistance = 0.5f;
            travel.minDistance = 0;
            travel.spring = NxSpringDesc(5010, 0, 0);
            travel.flags = NX_DJF_MAX_DISTANCE_ENABLED;
            travel.localAnchor[1] = start;
            NxJoint* joint = scene->createJoint(travel);
            ASSERT_NE(joint, nullptr);
            EXPECT_NE(joint->isDistanceJoint(), nullptr);
        }
        axle->addForceAtLocalPos(NxVec3(300, 0, 300), NxVec3(0, 0.5f, 0), NX_IMPULSE);
        Step(60);
        const NxVec3 p = axle->getGlobalPosition();
        EXPECT_NEAR(p.x, 0, 0.02f);
        EXPECT_NEAR(p.z, 0, 0.02f);
        EXPECT_LT(axle->getAngularVelocity().magnitude(), 0.01f);
        const NxReal expectedY = limited ? start.y - 0.5f : start.y - 0.5f * 9.81f;
        EXPECT_NEAR(p.y, expectedY, limited ? 0.03f : 0.1f);
    }
}

// A travel limit that the slider keeps from being met (its anchor lies off the slider's line) pulls
// steadily: neither body is thrown about.
TEST_F(PhysXJointTest, UnreachableDistanceLimitDoesNotThrowTheBodies) {
    scene->setGravity(NxVec3(0, 0, 0));
    NxActor* carrier = Axle(NxVec3(0, 0, 0));
    NxActor* axle = Wheel(NxVec3(1.6f, 0, 0.9f));
    NxPrismaticJointDesc slider;
    Place(slider, axle, carrier, NxVec3(1.6f, 0, 0.9f), NxVec3(0, 1, 0));
    ASSERT_NE(scene->createJoint(slider), nullptr);
    NxDistanceJointDesc travel;
    travel.actor[0] = axle;
    travel.actor[1] = carrier;
    travel.maxDistance = 0.013f;
    travel.flags = NX_DJF_MAX_DISTANCE_ENABLED;
    travel.localAnchor[1].set(1.6f, 0.9f, 0);  // the offset with its last two values exchanged
    ASSERT_NE(scene->createJoint(travel), nullptr);
    NxReal fastest = 0;
    for (int i = 0; i < 120; ++i) {
        Step(1);
        fastest = std::max({fastest, axle->getLinearVelocity().magnitude(), carrier->getLinearVelocity().magnitude()});
    }
    EXPECT_LT(fastest, 0.5f);
}

// Point projection puts a joint torn far apart back at once; the solver alone closes it gradually.
TEST_F(PhysXJointTest, PointProjectionPullsATornJointBack) {
    for (const NxJointProjectionMode mode : {NX_JPM_NONE, NX_JPM_POINT_MINDIST}) {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        scene->setGravity(NxVec3(0, 0, 0));
        NxActor* wheel = Wheel(NxVec3(0, 0, 0));
        NxActor* axle = Axle(NxVec3(0, 0, 0));
        NxRevoluteJointDesc desc;
        Place(desc, wheel, axle, NxVec3(0, 0, 0), NxVec3(0, 0, 1));
        desc.projectionMode = mode;
        desc.projectionDistance = 0.1f;
        ASSERT_NE(scene->createJoint(desc), nullptr);
        wheel->setGlobalPosition(NxVec3(3, 0, 0));
        Step(1);
        const NxReal gap = (wheel->getGlobalPosition() - axle->getGlobalPosition()).magnitude();
        if (mode == NX_JPM_POINT_MINDIST)
            EXPECT_LT(gap, 0.01f);
        else
            EXPECT_GT(gap, 0.5f);
    }
}

}
