/*
 * Runs small scenes through the physics SDK interface and compares the motion with results worked
 * out by hand: falling, rolling, friction, bouncing, pair filtering, forces, mass, materials and
 * sleeping. A typical test builds a ground and a body, lets the body settle for a few steps,
 * disturbs it, steps on and reads its pose and speed. Tests that loop over cases call TearDown and
 * SetUp themselves, because bodies and materials left in the scene would affect the next case.
 * Time advances in steps of kStep, a sixtieth of a second, so 60 steps make one second.
 */
#include "platform/physx/PhysXTestScene.h"

#include "platform/physx/PhysXTestControl.h"

#include <cmath>

using namespace physxtests;

namespace {

class PhysXSceneTest : public PhysXTest {};

TEST_F(PhysXSceneTest, BoxFallsUnderGravityAndRestsOnPlaneAndCookedMesh) {
    for (const bool onMesh : {false, true}) {
        SCOPED_TRACE(onMesh ? "cooked mesh" : "plane");
        // gtest has already run SetUp once for the test; running the pair again gives this round a
        // fresh scene with nothing left from the round before.
        TearDown();
        SetUp();
        ASSERT_NE(Ground(onMesh), nullptr);
        NxActor* box = Box(NxVec3(0, 5, 0), 0.5f, 10);
        ASSERT_NE(box, nullptr);

        Step(30);  // half a second of free fall: 5 - g t^2 / 2
        // The formula gives 3.774. Stepping that updates speed before position falls 1.267 instead
        // of 1.226 in 30 steps, and the margin of 0.1 covers that difference.
        EXPECT_NEAR(box->getGlobalPosition().y, 5 - 0.5f * 9.81f * 0.25f, 0.1f);
        EXPECT_NEAR(box->getLinearVelocity().y, -9.81f * 0.5f, 0.2f);

        Step(240);
        // Box dimensions are half sizes, so a box of 0.5 lying on a ground at height 0 has its
        // centre at 0.5.
        EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.05f);
        EXPECT_NEAR(box->getGlobalPosition().x, 0, 0.01f);
        EXPECT_LT(box->getLinearVelocity().magnitude(), 0.05f);
    }
}

// A wheel rolls over the seams of a cooked mesh of 1 m squares as smoothly as over a plane: no jumps
// at the edges between the flat triangles, and no speed lost to them.
TEST_F(PhysXSceneTest, SphereRollsOverMeshSeamsAsOverAPlane) {
    for (const bool onMesh : {false, true}) {
        SCOPED_TRACE(onMesh ? "cooked mesh" : "plane");
        TearDown();
        SetUp();
        ASSERT_NE(Ground(onMesh, 40), nullptr);
        NxSphereShapeDesc sphere;
        sphere.radius = 0.45f;
        NxBodyDesc body;
        body.mass = 1800;
        NxActorDesc desc;
        desc.shapes.pushBack(&sphere);
        desc.body = &body;
        // Starts at the sphere's radius above the ground, so it touches without falling, and off
        // the whole-metre lines in both x and z.
        desc.globalPose.t.set(-18.3f, 0.45f, 0.37f);
        NxActor* wheel = scene->createActor(desc);
        // Must come before the spin is set: rolling at 8 m/s needs 17.8 rad/s, far above the
        // default limit of 7.
        wheel->setMaxAngularVelocity(1000);
        Step(10);
        wheel->setLinearVelocity(NxVec3(8, 0, 0));
        // Rolling without slipping needs a spin of speed / radius, here 8 / 0.45; it is negative
        // because a positive turn about z rolls towards -x.
        wheel->setAngularVelocity(NxVec3(0, 0, -8 / 0.45f));
        NxReal highest = 0;
        for (int i = 0; i < 120; ++i) {
            Step(1);
            // Keeps the peak over the whole run, since a hop at a seam would be over before the
            // last step.
            highest = std::max(highest, wheel->getGlobalPosition().y);
        }
        EXPECT_LT(highest, 0.46f);
        EXPECT_GT(wheel->getLinearVelocity().x, 7.5f);
        // Two seconds at 8 m/s lead from -18.3 to about -2.3, so -3 allows only a small loss on
        // the way.
        EXPECT_GT(wheel->getGlobalPosition().x, -3.0f);
    }
}

TEST_F(PhysXSceneTest, SimulateRunsWholeFixedStepsAndCarriesTheRest) {
    NxActor* box = Box(NxVec3(0, 100, 0), 0.5f, 1);
    // Half a step is too little to run one, so the speed below is still 0, yet the call has a
    // result to fetch. That result can be fetched once; the second fetch returns false.
    scene->simulate(kStep * 0.5f);
    EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
    EXPECT_FALSE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
    EXPECT_FLOAT_EQ(box->getLinearVelocity().y, 0);
    // The carried half and this half make one whole step, which brings the first gain in speed.
    scene->simulate(kStep * 0.5f);
    EXPECT_NEAR(box->getLinearVelocity().y, -9.81f * kStep, 1e-4f);
    scene->simulate(kStep * 3);
    EXPECT_NEAR(box->getLinearVelocity().y, -9.81f * kStep * 4, 1e-3f);
    NxReal maxTimestep;
    NxU32 maxIter, steps;
    NxTimeStepMethod method;
    scene->getTiming(maxTimestep, maxIter, method, &steps);
    // Counts the steps of the latest simulate call, 3, not the 4 run so far.
    EXPECT_EQ(steps, 3u);
    // Allows at most two steps in one simulate call.
    scene->setTiming(kStep, 2);
    scene->simulate(kStep * 5);  // two steps; the rest is dropped
    EXPECT_NEAR(box->getLinearVelocity().y, -9.81f * kStep * 6, 1e-3f);
    // Shows that the three dropped steps do not come back later: the total goes from 6 to 7 steps
    // of gravity.
    scene->simulate(kStep);
    EXPECT_NEAR(box->getLinearVelocity().y, -9.81f * kStep * 7, 1e-3f);
}

// A box on a slope of tan 0.5: static friction above 0.5 holds it at rest, dynamic friction below
// 0.5 lets a moving box keep sliding.
TEST_F(PhysXSceneTest, SlopeHoldsOrSlidesByStaticAndDynamicFriction) {
    struct Case {
        NxReal staticFriction, dynamicFriction, startSpeed;
        bool slides;
    };
    // In the last row friction outweighs the slope and brakes at 9.81 * (0.9 * 0.894 - 0.447),
    // about 3.5 m/s2, so a box started at 3 m/s stops after about 1.3 m, inside the limit of 1.5.
    // In the second row the net pull is about 1.75 m/s2, which gives 3.5 m in two seconds from
    // rest.
    const Case cases[] = {
        {0.7f, 0.3f, 0, false},
        {0.4f, 0.3f, 0, true},
        {0.7f, 0.3f, 3, true},
        {0.95f, 0.9f, 3, false},
    };
    const NxReal angle = std::atan(0.5f);
    // Both directions are unit vectors at right angles to each other: normal is about (-0.447,
    // 0.894) and downhill about (-0.894, -0.447).
    const NxVec3 normal(-std::sin(angle), std::cos(angle), 0);
    const NxVec3 downhill(-std::cos(angle), -std::sin(angle), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.staticFriction << " " << c.dynamicFriction << " " << c.startSpeed);
        TearDown();
        SetUp();
        const NxMaterialIndex m = Material(c.staticFriction, c.dynamicFriction, 0);
        Plane(m, normal);
        // The centre lies one half size along the normal and the box is turned by the slope's 26.6
        // degrees, so a whole face starts on the plane. NxQuat takes degrees, hence the conversion
        // from radians.
        NxActor* box = Box(normal * 0.5f, 0.5f, 10, m, NxMat33(NxQuat(NxMath::radToDeg(angle), NxVec3(0, 0, 1))));
        Step(10);
        box->setLinearVelocity(downhill * c.startSpeed);
        const NxVec3 start = box->getGlobalPosition();
        Step(120);
        // Only the movement along the slope counts; settling into the surface does not.
        const NxReal travelled = (box->getGlobalPosition() - start).dot(downhill);
        if (c.slides) {
            EXPECT_GT(travelled, 2.0f);
            EXPECT_GT(box->getLinearVelocity().magnitude(), 0.5f);
        } else {
            EXPECT_LT(travelled, 1.5f);
            EXPECT_LT(box->getLinearVelocity().magnitude(), 0.05f);
        }
    }
}

TEST_F(PhysXSceneTest, RestitutionSetsTheBounceHeight) {
    for (const NxReal restitution : {0.0f, 0.8f}) {
        SCOPED_TRACE(restitution);
        TearDown();
        SetUp();
        const NxMaterialIndex m = Material(0.5f, 0.5f, restitution);
        Plane(m);
        NxSphereShapeDesc sphere;
        sphere.radius = 0.5f;
        // Ball and plane share one material, so the pair's restitution and friction come from
        // equal values.
        sphere.materialIndex = m;
        NxBodyDesc body;
        body.mass = 1;
        NxActorDesc desc;
        desc.shapes.pushBack(&sphere);
        desc.body = &body;
        desc.globalPose.t.set(0, 3.0f, 0);
        NxActor* ball = scene->createActor(desc);
        bool bounced = false;
        NxReal apex = 0;
        for (int i = 0; i < 180; ++i) {
            Step(1);
            // The apex is tracked only once the ball moves upwards; otherwise the starting height
            // of 3 would win. With 0.8 the ball should then rise 2.5 * 0.64 = 1.6 above its
            // resting height.
            if (ball->getLinearVelocity().y > 0.01f) bounced = true;
            if (bounced) apex = std::max(apex, ball->getGlobalPosition().y);
        }
        // Dropped 2.5 above its resting height; a coefficient e returns e^2 of the height.
        if (restitution > 0)
            EXPECT_NEAR(apex - 0.5f, 2.5f * restitution * restitution, 0.3f);
        else
            EXPECT_LT(apex, 0.6f);
    }
}

// A two-box body (like a chassis) over the ground: an ignored shape pair lets that box pass through
// while the other still lands; an ignored actor pair lets the whole body fall through.
TEST_F(PhysXSceneTest, IgnorePairFlagsActOnActorsAndSingleShapes) {
    enum Ignore { kNone, kLowerShape, kActor };
    struct Case {
        Ignore ignore;
        NxReal restingY;
    };
    // With the lower box ignored the upper one lands: its underside is 1 - 0.5 = 0.5 above the
    // actor's origin, so the actor comes to rest at -0.5. The -1000 is no resting height but marks
    // the case that never lands.
    const Case cases[] = {{kNone, 0.5f}, {kLowerShape, -0.5f}, {kActor, -1000}};
    for (const bool onMesh : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (onMesh ? "cooked mesh " : "plane ") << c.ignore);
            TearDown();
            SetUp();
            NxActor* ground = Ground(onMesh);
            ASSERT_NE(ground, nullptr);
            NxBoxShapeDesc lower, upper;
            lower.dimensions = NxVec3(0.5f);
            upper.dimensions = NxVec3(0.5f);
            upper.localPose.t.set(0, 1.0f, 0);
            NxBodyDesc body;
            body.mass = 10;
            NxActorDesc desc;
            desc.shapes.pushBack(&lower);
            desc.shapes.pushBack(&upper);
            desc.body = &body;
            desc.globalPose.t.set(0, 2, 0);
            NxActor* actor = scene->createActor(desc);
            ASSERT_EQ(actor->getNbShapes(), 2u);
            // getShapes()[0] is the lower box because it was pushed first. The flag is set before
            // the first step, while the boxes are still above the ground.
            if (c.ignore == kLowerShape)
                scene->setShapePairFlags(*actor->getShapes()[0], *ground->getShapes()[0], NX_IGNORE_PAIR);
            if (c.ignore == kActor) scene->setActorPairFlags(*actor, *ground, NX_IGNORE_PAIR);
            Step(180);
            // Values below -100 select the falling check: three seconds of free fall from 2 lead
            // to about -42, well past -10.
            if (c.restingY < -100)
                EXPECT_LT(actor->getGlobalPosition().y, -10);
            else
                EXPECT_NEAR(actor->getGlobalPosition().y, c.restingY, 0.06f);
        }
    }
}

TEST_F(PhysXSceneTest, ForcesActForOneStepInTheActorFrame) {
    scene->setGravity(NxVec3(0, 0, 0));
    // Turned a quarter about y: its local x is world -z.
    NxActor* box = Box(NxVec3(0, 0, 0), 0.5f, 2, 0, NxMat33(NxQuat(90, NxVec3(0, 1, 0))));
    // Force is mass * speed change / step time: 2 * 3 * 60 = 360.
    const NxReal force = 2 * 3 / kStep;  // 3 m/s in one step for mass 2
    box->addLocalForce(NxVec3(force, 0, 0));
    Step(1);
    const NxVec3 v = box->getLinearVelocity();
    EXPECT_NEAR(v.x, 0, 1e-3f);
    EXPECT_NEAR(v.z, -3, 1e-3f);
    // With gravity off, an unchanged speed after five more steps shows that the force was used up
    // by the first.
    Step(5);
    EXPECT_NEAR(box->getLinearVelocity().z, -3, 1e-3f);

    box->addForce(NxVec3(0, 4, 0), NX_IMPULSE);
    box->addForce(NxVec3(0, 1, 0), NX_VELOCITY_CHANGE);
    Step(1);
    // The impulse is divided by the mass, 4 / 2 = 2, while the velocity change ignores mass and
    // adds 1, which makes 3.
    EXPECT_NEAR(box->getLinearVelocity().y, 3, 1e-3f);

    // An off-centre force turns the body as well.
    box->setLinearVelocity(NxVec3(0, 0, 0));
    // Same force as before, so the centre still gains 3 m/s; the offset of 0.5 along local x adds
    // a turn on top.
    box->addLocalForceAtLocalPos(NxVec3(0, force, 0), NxVec3(0.5f, 0, 0));
    Step(1);
    EXPECT_NEAR(box->getLinearVelocity().y, 3, 1e-3f);
    EXPECT_GT(box->getAngularVelocity().magnitude(), 1.0f);
}

// The actor frame is PhysX's, not the centre of mass: shape masses 800 and 1 put the centre of mass
// at the lower box, while the pose stays where it was given.
TEST_F(PhysXSceneTest, MassFromShapesKeepsTheActorFrame) {
    NxBoxShapeDesc lower, upper;
    lower.dimensions.set(2.4609585f, 0.2f, 0.888504f);
    lower.localPose.t.set(0, 0.4f, 0);
    lower.mass = 800;
    upper.dimensions.set(2.3609586f, 1.0f, 0.788504f);
    upper.localPose.t.set(0, 1.6f, 0);
    upper.mass = 1;
    NxBodyDesc body;
    body.mass = 800;
    body.solverIterationCount = 20;
    NxActorDesc desc;
    desc.shapes.pushBack(&lower);
    desc.shapes.pushBack(&upper);
    desc.body = &body;
    desc.globalPose.t.set(10, 20, 30);
    NxActor* chassis = scene->createActor(desc);
    ASSERT_NE(chassis, nullptr);
    // With density 0 the second argument sets the total mass: the 800 and 1 of the shapes are
    // scaled to 320 together, keeping their ratio.
    ASSERT_TRUE(chassis->updateMassFromShapes(0, 320));
    EXPECT_FLOAT_EQ(chassis->getMass(), 320);
    const NxVec3 p = chassis->getGlobalPosition();
    EXPECT_NEAR((p - NxVec3(10, 20, 30)).magnitude(), 0, 1e-4f);
    // Weighted mean of the two shape centres: (320 + 1.6) / 801, about 0.4015. Scaling both masses
    // alike leaves it unchanged.
    const NxReal comY = (800 * 0.4f + 1 * 1.6f) / 801;
    EXPECT_NEAR(chassis->getCMassGlobalPosition().y, 20 + comY, 1e-4f);

    // A quarter turn about x carries +y onto +z, so the centre of mass moves from 0.4015 above the
    // actor's origin to 0.4015 along z, while the origin itself must stay put.
    chassis->setGlobalOrientationQuat(NxQuat(90, NxVec3(1, 0, 0)));
    EXPECT_NEAR((chassis->getGlobalPosition() - NxVec3(10, 20, 30)).magnitude(), 0, 1e-4f);
    EXPECT_NEAR(chassis->getCMassGlobalPosition().z, 30 + comY, 1e-4f);
    NxQuat q = chassis->getGlobalOrientationQuat();
    // The absolute value accepts q and -q, which are the same orientation.
    EXPECT_NEAR(std::fabs(q.dot(NxQuat(90, NxVec3(1, 0, 0)))), 1, 1e-5f);
}

TEST_F(PhysXSceneTest, ShapelessBodyUsesItsMassSpaceInertiaAndTheAngularLimit) {
    scene->setGravity(NxVec3(0, 0, 0));
    NxBodyDesc body;
    body.mass = 1800;
    // Without shapes there is nothing to derive an inertia from, so it has to be given here.
    body.massSpaceInertia.set(10, 10, 10);
    body.angularDamping = 0;
    NxActorDesc desc;
    desc.body = &body;
    NxActor* axle = scene->createActor(desc);
    ASSERT_NE(axle, nullptr);
    EXPECT_EQ(axle->getNbShapes(), 0u);
    // Torque is inertia * change in spin / step time: 10 * 2 * 60 = 1200.
    axle->addTorque(NxVec3(0, 0, 10 * 2 / kStep));  // 2 rad/s in one step
    Step(1);
    EXPECT_NEAR(axle->getAngularVelocity().z, 2, 1e-3f);

    // The SDK's default limit is 7 rad/s until raised.
    axle->setAngularVelocity(NxVec3(0, 0, 50));
    Step(1);
    EXPECT_NEAR(axle->getAngularVelocity().z, 7, 1e-3f);
    axle->setMaxAngularVelocity(1000);
    // Set again because the step before has already cut the spin down to 7.
    axle->setAngularVelocity(NxVec3(0, 0, 50));
    Step(1);
    EXPECT_NEAR(axle->getAngularVelocity().z, 50, 1e-3f);

    // Damping is a rate: a second at 0.5 leaves e^-0.5 of the speed.
    body.linearDamping = 0.5f;
    body.angularDamping = 0.5f;
    // desc still points at body, so this second actor is made with the damping set just above.
    // Neither actor has a shape, so they can share a position without colliding.
    NxActor* damped = scene->createActor(desc);
    damped->setLinearVelocity(NxVec3(4, 0, 0));
    damped->setAngularVelocity(NxVec3(0, 4, 0));
    Step(60);
    // After 60 steps about 4 * 0.607 = 2.43 is left of the starting speed.
    EXPECT_NEAR(damped->getLinearVelocity().x, 4 * std::exp(-0.5f), 0.02f);
    EXPECT_NEAR(damped->getAngularVelocity().y, 4 * std::exp(-0.5f), 0.02f);
}

TEST_F(PhysXSceneTest, MaterialChangesApplyAtOnceAndMaterialZeroExists) {
    NxMaterial* def = scene->getMaterialFromIndex(0);
    ASSERT_NE(def, nullptr);
    NxMaterialDesc d;
    d.dynamicFriction = 1;
    d.staticFriction = 2;
    def->loadFromDesc(d);
    EXPECT_FLOAT_EQ(def->getStaticFriction(), 2);
    NxMaterial* road = scene->createMaterial(d);
    ASSERT_NE(road, nullptr);
    // Index 0 is taken by the default material, so the first one created gets 1.
    EXPECT_EQ(road->getMaterialIndex(), 1);
    EXPECT_EQ(scene->getMaterialFromIndex(1), road);

    // An icy box on a flat plane keeps its speed; made rough it stops.
    const NxMaterialIndex ice = Material(0, 0, 0);
    Plane(ice);
    NxActor* box = Box(NxVec3(0, 0.5f, 0), 0.5f, 10, ice);
    // Lets the box settle into contact before it is pushed.
    Step(5);
    box->setLinearVelocity(NxVec3(4, 0, 0));
    Step(30);
    EXPECT_NEAR(box->getLinearVelocity().x, 4, 0.1f);
    NxMaterial* m = scene->getMaterialFromIndex(ice);
    // Changes the material that box and plane already use, without making either again; the change
    // has to reach a contact that exists.
    m->setStaticFriction(1);
    m->setDynamicFriction(1);
    // Friction of 1 brakes at 9.81 m/s2, which stops 4 m/s in about 0.4 s; the 60 steps leave room
    // to spare.
    Step(60);
    EXPECT_LT(box->getLinearVelocity().magnitude(), 0.05f);
}

TEST_F(PhysXSceneTest, ReleasingAnActorWakesWhatRestedOnIt) {
    NxActor* floor = Box(NxVec3(0, 0, 0), 0.5f, 1);
    ASSERT_NE(floor, nullptr);
    scene->releaseActor(*floor);
    NxBoxShapeDesc shelfShape;
    shelfShape.dimensions.set(2, 0.1f, 2);
    // No body is given, so the shelf is static; its top lies at 0.1, where a box centred at 0.6
    // rests.
    NxActorDesc shelfDesc;
    shelfDesc.shapes.pushBack(&shelfShape);
    NxActor* shelf = scene->createActor(shelfDesc);
    NxActor* box = Box(NxVec3(0, 0.6f, 0), 0.5f, 1);
    Step(240);
    // Fatal, because a box that is still awake would fall anyway and prove nothing about waking.
    ASSERT_TRUE(box->isSleeping());
    scene->releaseActor(*shelf);
    // Just the resting box is left: the first box and the shelf no longer count.
    EXPECT_EQ(scene->getNbActors(), 1u);
    Step(30);
    // Half a second of free fall takes the box from 0.6 to about -0.6; a box left asleep would
    // hang at 0.6.
    EXPECT_LT(box->getGlobalPosition().y, -0.5f);
}

// Uses no fixture, since it creates and releases an SDK of its own.
TEST(PhysXSdkTest, CreateSceneCanBeForcedToFailAndVersionsAreChecked) {
    NxSDKCreateError error = NXCE_NO_ERROR;
    EXPECT_EQ(NxCreatePhysicsSDK(0x02070000, nullptr, nullptr, NxPhysicsSDKDesc(), &error), nullptr);
    EXPECT_EQ(error, NXCE_WRONG_VERSION);
    EXPECT_EQ(NxGetCookingLib(0x02070000), nullptr);

    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr, NxPhysicsSDKDesc(), &error);
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(error, NXCE_NO_ERROR);
    EXPECT_TRUE(sdk->setParameter(NX_SKIN_WIDTH, 0.02f));
    EXPECT_FLOAT_EQ(sdk->getParameter(NX_SKIN_WIDTH), 0.02f);
    NxSceneDesc desc;
    physxtest::ForceCreateSceneFailure(true);
    EXPECT_EQ(sdk->createScene(desc), nullptr);
    // The forced failure stays on until it is switched off, so it must be cleared before the scene
    // that is meant to succeed.
    physxtest::ForceCreateSceneFailure(false);
    EXPECT_NE(sdk->createScene(desc), nullptr);
    // The failed attempt leaves no scene behind in the count.
    EXPECT_EQ(sdk->getNbScenes(), 1u);
    sdk->release();
}

// A lone box off its given centre of mass collides through a compound; recomputing the mass centres it,
// and the box becomes its body's own shape while it lies in contact. It goes on resting where it was.
TEST_F(PhysXSceneTest, RestingBoxKeepsItsContactsWhenItsMassIsRecomputed) {
    for (const bool onMesh : {false, true}) {
        SCOPED_TRACE(onMesh ? "cooked mesh" : "plane");
        TearDown();
        SetUp();
        ASSERT_NE(Ground(onMesh), nullptr);
        NxBoxShapeDesc box;
        box.dimensions = NxVec3(0.5f);
        NxBodyDesc body;
        body.mass = 10;
        body.massSpaceInertia = NxVec3(2);
        // Puts the centre of mass 0.2 beside the middle of the box, which is what makes the later
        // recomputation move it.
        body.massLocalPose.t.set(0.2f, 0, 0);
        NxActorDesc desc;
        desc.shapes.pushBack(&box);
        desc.body = &body;
        desc.globalPose.t.set(0, 0.6f, 0);
        NxActor* actor = scene->createActor(desc);
        ASSERT_NE(actor, nullptr);
        Step(60);
        const NxVec3 rested = actor->getGlobalPosition();
        EXPECT_NEAR(rested.y, 0.5f, 0.05f);

        ASSERT_TRUE(actor->updateMassFromShapes(0, 10));
        // Only the centre of mass may move; the actor's pose is compared before another step can
        // hide a jump.
        EXPECT_LT((actor->getGlobalPosition() - rested).magnitude(), 1e-4f);
        EXPECT_LT(actor->getCMassLocalPose().t.magnitude(), 1e-4f);
        // Stepping on would show a lost contact, as the box would sink or slide from where it had
        // settled.
        Step(120);
        EXPECT_NEAR(actor->getGlobalPosition().y, 0.5f, 0.05f);
        EXPECT_NEAR(actor->getGlobalPosition().x, rested.x, 0.01f);
        EXPECT_LT(actor->getLinearVelocity().magnitude(), 0.05f);
    }
}

}
