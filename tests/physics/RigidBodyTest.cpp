// Rigid bodies and their joints: bodies made from world parameters with their tensors, waking and
// sleeping, the momenta that pushes and explosions give, neighbours woken together, and joints at
// sockets that follow their bodies.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ActionParams.h"
#include "physics/PhysicsTestWorld.h"
#include "physics/RigidBodyJoints.h"
#include "physics/RigidBodyParametersMgr.h"
#include "physics/RigidBodySimulation.h"

namespace {

using physicstest::Box;
using physicstest::TestMesh;

// Gives each test a fresh simulation and its own count of awake bodies. The counter
// g_dwAwakeRigidBodies is global, so SetUp saves and zeroes it and TearDown puts it back; without
// that, checks against absolute counts such as 0 or 1 would depend on the tests run before.
class RigidBodies : public physicstest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        // All three names get the same cube of side 1, so a construction object has the same
        // corners and faces whichever of the files is loaded.
        for (const char* prefab : {"rigidbody_box.x", "rigidbody_cylinder.x", "rigidbody_sphere.x"})
            dir.Write(std::string("prefabs/special/") + prefab, physicstest::XFile(physicstest::Cube(0.5f)));
        RigidBodySimulation.Init();
        m_awakeBefore = g_dwAwakeRigidBodies;
        g_dwAwakeRigidBodies = 0;
    }
    void TearDown() override {
        // Objects go first, while the simulation is still up, because deleting an object also
        // removes its body; the base world is taken down last.
        Engine.DeleteAllObjects();
        RigidBodySimulation.DeInit();
        g_dwAwakeRigidBodies = m_awakeBefore;
        WorldTest::TearDown();
    }
    // A mesh object with the given rigid-body block and its body, as the engine's first update makes it.
    HOBJECT Body(const char* name, const D3DXVECTOR3& at, ERigidBodyPhysicsParams params,
                 const TestMesh& shape = physicstest::Cube(1.0f), const char* file = "crate.x") {
        HOBJECT o = physicstest::AddMesh(dir, file, shape, at);
        if (!o) return nullptr;
        std::snprintf(o->m_szName, sizeof o->m_szName, "%s", name);
        // AddObject is given only the object, so the name and the parameters must be on it before
        // the call. With type 0 it returns null and the object stays without a body.
        Engine.SetRigidBodyParams(o, &params);
        o->m_pRigidBody = RigidBodySimulation.AddObject(o);
        return o;
    }
    // The default mass of 8 keeps the sums easy: an impulse of 8 through the centre gives a speed
    // of 1. Type 0 means no body, 1 a box, 2 a cylinder, 3 a sphere and 4 a tensor taken from the
    // construction prefab.
    static ERigidBodyPhysicsParams Params(int type, float mass = 8.0f) {
        ERigidBodyPhysicsParams p;
        p.iPhysicsType = type;
        p.fMass = mass;
        return p;
    }
    // Gives null both for a missing object and for one without a body, so a test can assert on the
    // result before using it.
    static ERigidBodyPhysics* Of(HOBJECT o) { return o && o->m_pRigidBody ? o->m_pRigidBody->pBody : nullptr; }

    uint32_t m_awakeBefore = 0;
};

TEST_F(RigidBodies, BodiesFromWorldParametersGetTheirShapesTensor) {
    // The diagonals follow the solid-body formulas with full side lengths. Box of sides 2, 4, 6
    // and mass 12: 12/12 * (16 + 36) = 52, then 4 + 36 = 40 and 4 + 16 = 20. Cylinder along y,
    // radius 1, height 6, mass 1: (3 + 36) / 12 = 3.25 across and 1/2 along. Sphere of radius 1
    // and mass 5: 2/5 * 5 = 2. The prefab row gives 6/12 * (1 + 1) = 1 from the prefab of side 1;
    // the object's own cube of side 2 would give 4.
    const struct Case {
        const char* what;
        int type;
        float mass;
        TestMesh shape;
        double diag[3];
    } cases[] = {
        {"box", 1, 12.0f, Box(D3DXVECTOR3(-1, -2, -3), D3DXVECTOR3(1, 2, 3)), {52, 40, 20}},
        {"cylinder", 2, 1.0f, Box(D3DXVECTOR3(-1, -3, -1), D3DXVECTOR3(1, 3, 1)), {3.25, 0.5, 3.25}},
        {"sphere", 3, 5.0f, Box(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(1, 1, 1)), {2, 2, 2}},
        // The sampled tensor of the unit cube prefab, times the mass.
        {"prefab", 4, 6.0f, physicstest::Cube(1.0f), {1.0, 1.0, 1.0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        ERigidBodyPhysicsParams p = Params(c.type, c.mass);
        std::snprintf(p.szConstructionPrefabFilename, sizeof p.szConstructionPrefabFilename,
                      "prefabs\\special\\rigidbody_box.x");
        // The shapes differ from case to case, so each one needs a file name of its own.
        const std::string file = "shape" + std::to_string(n++) + ".x";
        HOBJECT o = Body(c.what, D3DXVECTOR3(0, 0, 0), p, c.shape, file.c_str());
        ERigidBodyPhysics* body = Of(o);
        ASSERT_NE(body, nullptr) << c.what;
        EXPECT_FALSE(body->IsAwake()) << c.what << ": made asleep";
        EXPECT_FALSE(o->m_dwFlags & 0x4) << c.what;
        for (int i = 0; i < 3; ++i) {
            // Type 4 gets a wide tolerance because its tensor is sampled, while the other three
            // come from closed formulas.
            EXPECT_NEAR(body->m_Ibody[i][i], c.diag[i], c.type == 4 ? 0.05 : 1e-6) << c.what << " " << i;
            EXPECT_NEAR(body->m_Ibodyinv[i][i] * body->m_Ibody[i][i], 1.0, c.type == 4 ? 0.01 : 1e-6) << c.what;
        }
        HOBJECT co = body->GetConstructionObject();
        ASSERT_NE(co, nullptr) << c.what;
        EXPECT_EQ(std::string(co->m_szName), std::string("physics_for_") + c.what);
        // 140 is 128 + 8 + 4, so the construction object carries the 0x4 bit that was found clear
        // on the object itself.
        EXPECT_EQ(co->m_dwFlags, 140u);
        // The link back to the body sits in m_pRigidBody2. With m_pRigidBody null, the
        // construction object does not count as an object with a body of its own.
        EXPECT_EQ(co->m_pRigidBody2, o->m_pRigidBody);
        EXPECT_EQ(co->m_pRigidBody, nullptr);
        EXPECT_EQ(body->m_dwNumParticles, 8u) << c.what << ": the welded corners of the box prefab";
        EXPECT_EQ(body->m_dwNumFaces, 12u);
    }

    // The bodies above may have written messages; clearing here makes the last check speak for the
    // type 0 object alone.
    Console.ClearOutput();
    HOBJECT still = Body("still", D3DXVECTOR3(0, 0, 0), Params(0));
    EXPECT_EQ(still->m_pRigidBody, nullptr);
    // The four bodies of the loop are still in the world, and the type 0 object adds none.
    EXPECT_EQ(RigidBodySimulation.CountBodies(), 4);
    EXPECT_TRUE(testsupport::ConsoleLines().empty()) << "no physics, no message";
}

TEST_F(RigidBodies, AMissingConstructionPrefabLeavesAUsableBody) {
    // Type 4 takes its tensor from the construction prefab, so it is the type that depends most on
    // the file being there.
    ERigidBodyPhysicsParams p = Params(4);
    std::snprintf(p.szConstructionPrefabFilename, sizeof p.szConstructionPrefabFilename, "prefabs\\none.x");
    HOBJECT o = Body("lost", D3DXVECTOR3(0, 0, 0), p);
    ASSERT_NE(Of(o), nullptr);
    EXPECT_EQ(Of(o)->GetConstructionObject(), nullptr);
    EXPECT_TRUE(physicstest::ConsoleSays("ERROR in ERigidBodyPhysics: construction object creation failed!"));
    EXPECT_TRUE(physicstest::ConsoleSays("construction prefab failed: prefabs\\none.x"));
    const double at[3] = {0, 0, 0}, push[3] = {8, 0, 0};
    RigidBodySimulation.ApplyImpulse(o, at, push);
    // Impulse 8 over mass 8: the body takes a push as usual although it has no construction
    // object.
    EXPECT_DOUBLE_EQ(Of(o)->m_v[0], 1.0);
}

TEST_F(RigidBodies, TheFirstImpulseWakesOnceWithActionAndLaterOnesOnlyAddMomentum) {
    HOBJECT door = physicstest::AddMesh(dir, "door.x", physicstest::Cube(1.0f), D3DXVECTOR3(50, 0, 0));
    // The crate names its target in szGiveActionTo, so the door must carry that name before the
    // crate is woken.
    std::snprintf(door->m_szName, sizeof door->m_szName, "door");
    EActionParams action;
    action.bActionOn = 1;
    action.bRunOnce = 1;
    Engine.SetActionParams(door, &action);
    ERigidBodyPhysicsParams p = Params(1, 2.0f);
    std::snprintf(p.szGiveActionTo, sizeof p.szGiveActionTo, "door");
    HOBJECT o = Body("crate", D3DXVECTOR3(0, 0, 0), p);
    ERigidBodyPhysics* body = Of(o);
    ASSERT_NE(body, nullptr);

    const double centre[3] = {0, 0, 0}, push[3] = {4, 0, 0};
    RigidBodySimulation.ApplyImpulse(o, centre, push);
    EXPECT_TRUE(body->IsAwake());
    // SetUp zeroed the counter, so 1 is this body alone.
    EXPECT_EQ(g_dwAwakeRigidBodies, 1u);
    EXPECT_TRUE(door->m_bActionRanOnce);
    EXPECT_DOUBLE_EQ(body->m_P[0], 4.0);
    EXPECT_DOUBLE_EQ(body->m_v[0], 2.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(body->m_L[i], 0.0) << "through the centre, no spin";

    // Off the centre: L gains r x F and omega follows through the world inverse tensor.
    const double above[3] = {0, 1, 0}, sideways[3] = {0, 0, 3};
    RigidBodySimulation.ApplyImpulse(o, above, sideways);
    EXPECT_EQ(g_dwAwakeRigidBodies, 1u) << "woken once";
    // r = (0, 1, 0) and F = (0, 0, 3) give r x F = (1 * 3 - 0 * 0, 0, 0) = (3, 0, 0).
    EXPECT_DOUBLE_EQ(body->m_L[0], 3.0);
    EXPECT_DOUBLE_EQ(body->m_omega[0], body->m_Iinv[0][0] * 3.0);
    EXPECT_DOUBLE_EQ(body->m_P[2], 3.0);
}

TEST_F(RigidBodies, AMovedSleeperStartsAgainFromItsPoseAndNotImportantOnesWaitForRoom) {
    HOBJECT o = Body("crate", D3DXVECTOR3(0, 0, 0), Params(1));
    const D3DXVECTOR3 moved(5, 0, 0);
    // This moves only the object, behind the back of its sleeping body. The impulse that follows
    // must first take the new position into the body, or the push at x = 5 would act with a lever
    // arm of 5 around the old centre.
    Engine.SetPosition(o, &moved);
    const double at[3] = {5, 0, 0}, push[3] = {8, 0, 0};
    RigidBodySimulation.ApplyImpulse(o, at, push);
    EXPECT_DOUBLE_EQ(Of(o)->m_x[0], 5.0);
    EXPECT_EQ(g_dwAwakeRigidBodies, 0u) << "a body started again is not counted";
    EXPECT_TRUE(Of(o)->IsAwake());

    ERigidBodyPhysicsParams p = Params(1);
    p.bNotImportant = 1;
    HOBJECT minor = Body("minor", D3DXVECTOR3(100, 0, 0), p);
    // The counter is set by hand, which saves making six awake bodies. The limit lies between the
    // two values tried: at 6 a body marked bNotImportant stays asleep, at 5 it is woken.
    g_dwAwakeRigidBodies = 6;
    const double at2[3] = {100, 0, 0};
    RigidBodySimulation.ApplyImpulse(minor, at2, push);
    EXPECT_FALSE(Of(minor)->IsAwake());
    EXPECT_EQ(Of(minor)->m_P[0], 0.0);
    g_dwAwakeRigidBodies = 5;
    RigidBodySimulation.ApplyImpulse(minor, at2, push);
    // 8 and not 16: the impulse refused above was dropped, not kept for later.
    EXPECT_DOUBLE_EQ(Of(minor)->m_P[0], 8.0);
}

TEST_F(RigidBodies, OneImpulseWakesAtMostFourTouchingNeighbours) {
    // Boxes of side 2 in a row with gaps of 0.5.
    std::vector<HOBJECT> row;
    for (int i = 0; i < 6; ++i)
        row.push_back(Body(("b" + std::to_string(i)).c_str(), D3DXVECTOR3(2.5f * i, 0, 0), Params(1)));
    // The gap is the smallest separation on any axis that has one: far off on x and on z.
    HOBJECT far = Body("far", D3DXVECTOR3(30, 0, 40), Params(1));
    const double at[3] = {0, 0, 0}, push[3] = {1, 0, 0};
    RigidBodySimulation.ApplyImpulse(row[0], at, push);
    int awake = 0;
    // Only the number of awake boxes is checked, not which of the neighbours were chosen. Without
    // the limit of four, the sum could reach 6.
    for (HOBJECT o : row) awake += Of(o)->IsAwake();
    EXPECT_EQ(awake, 5) << "the pushed body and four neighbours";
    // On y the two boxes overlap, so that axis has no separation. From the pushed box the gaps are
    // 30 - 2 = 28 on x and 40 - 2 = 38 on z, and the smaller one, 28, is still too far.
    EXPECT_FALSE(Of(far)->IsAwake()) << "beyond the gap";
    for (int i = 1; i < 6; ++i) EXPECT_EQ(Of(row[i])->m_P[0], 0.0) << "neighbours are woken, not pushed";
}

TEST_F(RigidBodies, AnExplosionPushesBodiesAwayFromItsCentre) {
    HOBJECT o = Body("crate", D3DXVECTOR3(10, 0, 0), Params(1));
    const float centre[3] = {0, 0, 0};
    Engine.HandleExplosion(centre, 1.0f);
    ASSERT_TRUE(Of(o)->IsAwake());
    EXPECT_GT(Of(o)->m_P[0], 0.0);
    // The centre and the body share the same height, so the push has no vertical part at all and
    // the comparison can be exact.
    EXPECT_EQ(Of(o)->m_P[1], 0.0);
}

TEST_F(RigidBodies, JointsFollowTheirBodiesAndLeaveWithThem) {
    // The post comes first because the gate's parameters name it as the object to join.
    HOBJECT post = Body("post", D3DXVECTOR3(0, 0, 0), Params(1));
    ERigidBodyPhysicsParams p = Params(1);
    p.bJoint = 1;
    std::snprintf(p.szJointToObject, sizeof p.szJointToObject, "post");
    std::snprintf(p.szJointMySocket, sizeof p.szJointMySocket, "hinge");
    std::snprintf(p.szJointObjectSocket, sizeof p.szJointObjectSocket, "hinge");
    HOBJECT gate = Body("gate", D3DXVECTOR3(3, 0, 0), p);
    HOBJECT lamp = Body("lamp", D3DXVECTOR3(6, 0, 0), Params(1));
    ASSERT_EQ(RigidBodyJointsMgr.CountJoints(), 1);
    RigidBodyJoint* joint = Of(gate)->m_pJoints[0];
    ASSERT_NE(joint, nullptr);
    // Both bodies list the same joint object, so a change made through one side is seen from the
    // other.
    EXPECT_EQ(Of(post)->m_pJoints[0], joint);
    EXPECT_TRUE(joint->bActive);
    // Sockets the mesh does not have: anchors at the origin, the replacement axes.
    EXPECT_EQ(joint->vAxisA[2], 1.0);
    // The replacement axes point opposite ways, +z on the first side and -z on the second. They
    // are used when a socket is named but not found.
    EXPECT_EQ(joint->vAxisB[2], -1.0);
    EXPECT_EQ(joint->vAnchorA[0], 0.0);
    EXPECT_TRUE(Of(gate)->m_Params.bDisableAllCollisions) << "a jointed body collides with nothing";

    // Only the post is put to sleep and woken here; the gate is left alone. One body's call is
    // therefore enough to switch the shared joint off and on.
    Of(post)->Sleep();
    EXPECT_FALSE(joint->bActive);
    Of(post)->Wake();
    EXPECT_TRUE(joint->bActive);

    // Refused: an object with itself, and two objects without bodies.
    HOBJECT plain = physicstest::AddMesh(dir, "plain.x", physicstest::Cube(1.0f), D3DXVECTOR3(0, 0, 20));
    RigidBodyJointsMgr.AddJoint(post, nullptr, post, nullptr, 0, 10.0, nullptr, nullptr);
    RigidBodyJointsMgr.AddJoint(plain, nullptr, nullptr, nullptr, 0, 10.0, nullptr, nullptr);
    EXPECT_EQ(RigidBodyJointsMgr.CountJoints(), 1);

    // Removing the first of three keeps the other two at the front in their order.
    RigidBodyJointsMgr.AddJoint(post, nullptr, lamp, nullptr, 0, 10.0, nullptr, nullptr);
    // One body is enough for a joint: the plain object has none, yet this call is accepted because
    // the post has one.
    RigidBodyJointsMgr.AddJoint(post, nullptr, plain, nullptr, 0, 10.0, nullptr, nullptr);
    RigidBodyJoint* second = Of(post)->m_pJoints[1];
    RigidBodyJoint* third = Of(post)->m_pJoints[2];
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->vAxisA[2], 0.0) << "without an axis socket the axis stays 0";
    RigidBodySimulation.RemoveJointsOfObject(gate);
    EXPECT_EQ(Of(post)->m_pJoints[0], second);
    EXPECT_EQ(Of(post)->m_pJoints[1], third);
    // The list stays packed from index 0, with null behind the last joint.
    EXPECT_EQ(Of(post)->m_pJoints[2], nullptr);
    EXPECT_EQ(Of(gate)->m_pJoints[0], nullptr);

    // The lamp's joint is the one at the front of the post's list, so the joint to the plain
    // object must move up into its place.
    Engine.DeleteObject(lamp);
    EXPECT_EQ(RigidBodyJointsMgr.CountJoints(), 1) << "deleting a body removes its joints";
    EXPECT_EQ(Of(post)->m_pJoints[0], third);
}

TEST_F(RigidBodies, LeavingTheWorldDeletesBodiesAndTheirConstructionObjects) {
    HOBJECT a = Body("a", D3DXVECTOR3(0, 0, 0), Params(1));
    // The pointer is fetched before the deletion, since afterwards there is no body left to ask.
    // The later read of m_bUsed relies on an object's storage outliving its deletion.
    HOBJECT co = Of(a)->GetConstructionObject();
    ASSERT_NE(co, nullptr);
    Engine.DeleteObject(a);
    EXPECT_FALSE(co->m_bUsed) << "the construction object goes with its body";
    Body("b", D3DXVECTOR3(0, 0, 0), Params(1));
    Body("c", D3DXVECTOR3(5, 0, 0), Params(1));
    // Three bodies have been made in this test, but the slot of the deleted one does not add to
    // the count.
    EXPECT_EQ(RigidBodySimulation.GetSlotCount(), 2);
    const int objects = Engine.m_iTotalObjects;
    RigidBodySimulation.DeInit();
    EXPECT_EQ(RigidBodySimulation.CountBodies(), 0);
    EXPECT_EQ(RigidBodySimulation.GetSlotCount(), 0);
    // Only the two construction objects disappear. The objects b and c stay in the world until
    // TearDown, which calls DeInit a second time on the emptied simulation.
    EXPECT_EQ(Engine.m_iTotalObjects, objects - 2);
}

}
