// The physics step on the sample race world "worlds\1do1p.w" (loaded through the engine in a temporary
// copy of the build's data): its cooked road, eight trucks built through AddTruck on its route and a
// hundred boxes, through the SDK layer, against the same road triangles, bodies and joints built
// directly in Bullet. The two are run in turn, round after round; the ratio is the median of the rounds'
// ratios of the layer's step time over Bullet's (the goal is at most 1.2), with its 10th and 90th
// percentiles. Each round also compares where the two ended: the chassis and boxes within a tolerance,
// and the same of them asleep, so that the baseline is shown to do the same work.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchReport.h"
#include "bench/SampleWorld.h"
#include "core/Engine.h"
#include "core/Orientation.h"
#include "physics/PhysXEngineMgr.h"
#include "physics/PhysXTruck.h"
#include "render/MeshSockets.h"

namespace {

const int RIGS = 8;
const int BOXES = 100;
const int STEPS = 300;
const float STEP = 1.0f / 60.0f;
const float GRAVITY = -24.0f;
// The sockets of the rig's wheels: front right, front left, rear right, rear left.
const char* const RIG_SOCKETS[PHYSX_RIG_WHEELS] = {"kolo_pp", "kolo_lp", "kolo_pt", "kolo_lt"};

// What the layer built, for the baseline to build the same: the road in world space, each rig's pose,
// wheel centres, socket offsets and wheel radius, and the boxes.
struct RigSpec {
    D3DXVECTOR3 position;
    D3DXQUATERNION rotation;
    D3DXVECTOR3 front, up;
    D3DXVECTOR3 centres[PHYSX_RIG_WHEELS];
    D3DXVECTOR3 offsets[PHYSX_RIG_WHEELS];
    float radius;
};

struct SceneSpec {
    std::vector<float> roadPoints;
    std::vector<int> roadTriangles;
    std::vector<RigSpec> rigs;
    std::vector<D3DXVECTOR3> boxes;
    int staticMeshes = 0;
    bool roadAddedByName = false;
};

// Where the compared bodies (each rig's chassis, then the boxes) ended, and whether each sleeps.
struct EndState {
    std::vector<D3DXVECTOR3> positions;
    std::vector<bool> sleeping;
};

// The sample world, loaded once; its truck bodies stand on route 0.
struct World {
    benchworld::SampleWorld sample;
    std::vector<HOBJECT> bodies;
    std::vector<D3DXVECTOR3> boxes;
    bool ready = false;
    std::string error;

    World() { ready = Open(); }
    ~World() { Close(); }
    void Close() {
        PhysXEngineMgr.ReleaseAll();
        sample.Close();
        ready = false;
    }

    bool Open() {
        if (!sample.Open("physics", 320, 240)) return Fail(sample.Error());
        if (BezierMgr.GetPathLength("0") <= 0) return Fail("the world has no route 0");
        for (int i = 0; i < RIGS; ++i) {
            D3DXVECTOR3 at, direction;
            benchworld::SampleWorld::RoutePoint(40.0 + i * 25.0, &at, &direction);
            EObjectDesc desc;
            desc.Reset();
            std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", "prefabs\\trucks\\truck0.x");
            desc.vPosition = at + D3DXVECTOR3(0, 1.0f, 0);
            desc.Orientation.SetDirection(&direction.x);
            HOBJECT body = Engine.AddObject(&desc);
            if (!body) return Fail("no truck body");
            bodies.push_back(body);
        }
        for (int i = 0; i < BOXES; ++i) {
            D3DXVECTOR3 at, direction;
            benchworld::SampleWorld::RoutePoint(300.0 + 4.0 * (i % 30), &at, &direction);
            const D3DXVECTOR3 side(direction.z, 0, -direction.x);
            boxes.push_back(at + side * (-3.0f + 2.0f * static_cast<float>(i / 30)) + D3DXVECTOR3(0, 1.5f, 0));
        }
        return true;
    }

    bool Fail(const std::string& why) {
        error = why;
        return false;
    }
};

World& TheWorld() {
    static World world;
    return world;
}

// Through the engine and the SDK layer: the world's static meshes cooked by the scene manager, the
// trucks built by AddTruck.
struct LayerScene {
    LayerScene() {
        World& world = TheWorld();
        PhysXEngineMgr.Init();
        scene = PhysXEngineMgr.m_pScene;
        PhysXEngineMgr.AddStaticWorld();
        CountStatic();
        // Until the world's objects carry their ground flags, the road is cooked by name.
        if (spec.staticMeshes == 0)
            if (HOBJECT road = Engine.FindObject("droga", true)) {
                PhysXEngineMgr.AddObject(road);
                spec.roadAddedByName = true;
                CountStatic();
            }
        for (HOBJECT body : world.bodies) {
            PhysXVehicle* vehicle = PhysXEngineMgr.AddTruck(body);
            if (!vehicle || !vehicle->pTruck) continue;
            rigs.push_back(vehicle->pTruck);
            RigSpec r{};
            EOrientation orientation;
            Engine.GetPosition(body, &r.position);
            Engine.GetOrientation(body, &orientation);
            r.rotation = orientation.m_qRotation;
            r.front = D3DXVECTOR3(orientation.m_vFront);
            r.up = D3DXVECTOR3(orientation.m_vUp);
            r.radius = vehicle->fWheelRadius;
            for (int w = 0; w < PHYSX_RIG_WHEELS; ++w) {
                r.centres[w] = r.position;
                Engine.GetSocketPosition(body, RIG_SOCKETS[w], &r.centres[w], nullptr);
                r.offsets[w] = D3DXVECTOR3(0, 0, 0);
                MeshSocketsMgr.GetSocketDV(body, RIG_SOCKETS[w], r.offsets[w]);
            }
            spec.rigs.push_back(r);
        }
        for (const D3DXVECTOR3& p : world.boxes) {
            NxBoxShapeDesc box;
            box.dimensions = NxVec3(0.5f);
            NxBodyDesc body;
            body.mass = 200;
            body.angularDamping = 0.5f;
            NxActorDesc desc;
            desc.shapes.pushBack(&box);
            desc.body = &body;
            desc.globalPose.t.set(p.x, p.y, p.z);
            boxActors.push_back(scene->createActor(desc));
            spec.boxes.push_back(p);
        }
    }
    ~LayerScene() { PhysXEngineMgr.ReleaseAll(); }

    // The static triangle meshes in world space, as the baseline's road.
    void CountStatic() {
        spec.staticMeshes = 0;
        spec.roadPoints.clear();
        spec.roadTriangles.clear();
        for (const PhysXBodyEntry& e : PhysXEngineMgr.m_Bodies) {
            if (!e.bUsed || !e.pMesh || !e.pActor) continue;
            NxTriangleMeshDesc desc;
            if (!e.pMesh->saveToDesc(desc)) continue;
            ++spec.staticMeshes;
            const NxMat34 pose = e.pActor->getGlobalPose();
            const int first = static_cast<int>(spec.roadPoints.size() / 3);
            for (NxU32 i = 0; i < desc.numVertices; ++i) {
                NxVec3 local;
                std::memcpy(&local,
                            static_cast<const uint8_t*>(desc.points) + static_cast<size_t>(i) * desc.pointStrideBytes,
                            12);
                const NxVec3 p = pose * local;
                spec.roadPoints.insert(spec.roadPoints.end(), {p.x, p.y, p.z});
            }
            for (NxU32 t = 0; t < desc.numTriangles; ++t) {
                NxU32 index[3];
                std::memcpy(
                    index,
                    static_cast<const uint8_t*>(desc.triangles) + static_cast<size_t>(t) * desc.triangleStrideBytes,
                    12);
                for (NxU32 k : index) spec.roadTriangles.push_back(first + static_cast<int>(k));
            }
        }
    }

    void Step() {
        for (EPhysXTruck* rig : rigs) rig->SetDriveAndSteering(3e7f, 0.1f);
        scene->simulate(STEP);
        scene->flushStream();
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }

    EndState End() const {
        EndState out;
        auto add = [&out](const NxActor* a) {
            const NxVec3 p = a ? a->getGlobalPosition() : NxVec3(0.0f);
            out.positions.emplace_back(p.x, p.y, p.z);
            out.sleeping.push_back(a && a->isSleeping());
        };
        for (const EPhysXTruck* rig : rigs) add(rig->m_pChassis);
        for (const NxActor* box : boxActors) add(box);
        return out;
    }

    NxScene* scene = nullptr;
    std::vector<EPhysXTruck*> rigs;
    std::vector<NxActor*> boxActors;
    SceneSpec spec;
};

// The same bodies, shapes and constraints made directly in Bullet, as a game written on Bullet would
// build the rig. Both sides contain:
//  - the road: a two-triangle BVH mesh with internal-edge information, margin 0.02, its new contacts
//    smoothed by Bullet's edge adjustment; plane-convex contacts with the multipoint option;
//  - per rig: a chassis of two boxes (800 kg on its principal axes), four wheel spheres (1800 kg), four
//    shapeless axles and two shapeless knuckles (1800 kg, inertia 10) in no collision group; each wheel
//    spins on its axle (6-DOF, x free, motor 500 rad/s of at most 3000), each axle slides on its carrier
//    (6-DOF, x free along up) under a one-row maximum-distance limit of 0.013, each knuckle steers on the
//    chassis (6-DOF, x free, spring 50000/100 towards 0.1); jointed bodies do not collide, nor a wheel
//    with its carrier or chassis;
//  - a hundred boxes of 200 kg, margin 0.02, angular damping 1 - e^-0.5;
//  - friction 1 and restitution 0 everywhere, sleep speeds 0.15 m/s and 0.14 rad/s, 20 solver
//    iterations, fixed steps of 1/60 s;
//  - per step: motors and springs set again with their bodies woken (the game drives every frame), and
//    after it the angular speed limit (7 rad/s) and the revolute joints' projection.
// What only the layer does: the actor-frame bookkeeping, the per-contact material and ignore pass
// before the solver, the ignore filter by actor pair, and the mesh shape as its own scaled wrapper of
// the shared BVH.
struct BulletScene {
    static constexpr float MAX_ANGULAR_VELOCITY = 7.0f;
    static constexpr float MAX_TRAVEL = 0.013f;
    static constexpr float MOTOR_VELOCITY = 500.0f;
    static constexpr float MOTOR_FORCE = 3e7f * 0.0001f;
    static constexpr float STEER = 0.1f;

    // At most a distance between two points, pulling only, drawn back at no more than 0.1 m/s.
    class MaxDistance final : public btTypedConstraint {
    public:
        MaxDistance(btRigidBody& a, btRigidBody& b, const btVector3& pivotA, const btVector3& pivotB)
            : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), m_pivotA(pivotA), m_pivotB(pivotB) {}
        void getInfo1(btConstraintInfo1* info) override {
            const btVector3 d =
                m_rbB.getCenterOfMassTransform() * m_pivotB - m_rbA.getCenterOfMassTransform() * m_pivotA;
            info->m_numConstraintRows = d.length() > MAX_TRAVEL ? 1 : 0;
            info->nub = 0;
        }
        void getInfo2(btConstraintInfo2* info) override {
            const btVector3 pA = m_rbA.getCenterOfMassTransform() * m_pivotA;
            const btVector3 pB = m_rbB.getCenterOfMassTransform() * m_pivotB;
            const btVector3 d = pB - pA;
            const btScalar dist = d.length();
            if (dist <= SIMD_EPSILON) return;
            const btVector3 n = d / dist;
            const btVector3 angA = (pA - m_rbA.getCenterOfMassPosition()).cross(n);
            const btVector3 angB = -(pB - m_rbB.getCenterOfMassPosition()).cross(n);
            for (int k = 0; k < 3; ++k) {
                info->m_J1linearAxis[k] = n[k];
                info->m_J1angularAxis[k] = angA[k];
                info->m_J2linearAxis[k] = -n[k];
                info->m_J2angularAxis[k] = angB[k];
            }
            info->m_constraintError[0] = std::min(info->fps * info->erp * (dist - MAX_TRAVEL), btScalar(0.1));
            info->m_lowerLimit[0] = 0;
            info->m_upperLimit[0] = SIMD_INFINITY;
        }
        void setParam(int, btScalar, int) override {}
        btScalar getParam(int, int) const override { return 0; }

    private:
        btVector3 m_pivotA, m_pivotB;
    };

    // A wheel and its chassis are one rig: they never meet.
    struct RigFilter final : public btOverlapFilterCallback {
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
                !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
                return false;
            const int r0 = static_cast<btCollisionObject*>(p0->m_clientObject)->getUserIndex();
            const int r1 = static_cast<btCollisionObject*>(p1->m_clientObject)->getUserIndex();
            return r0 < 0 || r0 != r1;
        }
    };

    static bool SmoothEdges(btManifoldPoint& point, const btCollisionObjectWrapper* w0, int, int,
                            const btCollisionObjectWrapper* w1, int partId1, int index1) {
        btAdjustInternalEdgeContacts(point, w1, w0, partId1, index1);
        return true;
    }

    static void AfterStep(btDynamicsWorld* world, btScalar) {
        auto* self = static_cast<BulletScene*>(world->getWorldUserInfo());
        for (auto& b : self->bodies) {
            const btVector3 w = b->getAngularVelocity();
            const btScalar len = w.length();
            if (len > MAX_ANGULAR_VELOCITY) b->setAngularVelocity(w * (MAX_ANGULAR_VELOCITY / len));
        }
        for (btGeneric6DofSpring2Constraint* c : self->revolutes) Project(*c);
    }

    // Moves body A back onto the joint when it has drifted further than 1 m or 0.0872 rad.
    static void Project(btGeneric6DofSpring2Constraint& c) {
        c.calculateTransforms();
        const btTransform& from = c.getCalculatedTransformA();
        const btTransform& to = c.getCalculatedTransformB();
        btRigidBody& body = c.getRigidBodyA();
        btTransform t = body.getCenterOfMassTransform();
        bool moved = false;
        const btVector3 axisFrom = from.getBasis().getColumn(0);
        const btVector3 axisTo = to.getBasis().getColumn(0);
        if (axisFrom.angle(axisTo) > 0.0872f) {
            const btQuaternion turn = shortestArcQuat(axisFrom, axisTo);
            t.setOrigin(from.getOrigin() + quatRotate(turn, t.getOrigin() - from.getOrigin()));
            t.setRotation(turn * t.getRotation());
            moved = true;
        }
        const btVector3 gap = to.getOrigin() - from.getOrigin();
        if (gap.length() > 1.0f) {
            t.setOrigin(t.getOrigin() + gap);
            moved = true;
        }
        if (moved) body.setCenterOfMassTransform(t);
    }

    explicit BulletScene(const SceneSpec& spec)
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration),
          roadPoints(spec.roadPoints), roadTriangles(spec.roadTriangles), lower(btVector3(2.4609585f, 0.2f, 0.888504f)),
          upper(btVector3(2.3609586f, 1.0f, 0.788504f)), cube(btVector3(0.5f, 0.5f, 0.5f)) {
        configuration.setPlaneConvexMultipointIterations();
        world.getPairCache()->setOverlapFilterCallback(&filter);
        world.setGravity(btVector3(0, GRAVITY, 0));
        world.getSolverInfo().m_numIterations = 20;
        world.setInternalTickCallback(AfterStep, this, false);
        gContactAddedCallback = SmoothEdges;
        cube.setMargin(0.02f);
        if (!roadTriangles.empty()) {
            road = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(roadTriangles.size() / 3), roadTriangles.data(), 12,
                static_cast<int>(roadPoints.size() / 3), roadPoints.data(), 12);
            roadShape = std::make_unique<btBvhTriangleMeshShape>(road.get(), true);
            btGenerateInternalEdgeInfo(roadShape.get(), &edges);
            roadShape->setMargin(0.02f);
            btRigidBody* ground = Body(0, roadShape.get(), btTransform::getIdentity(), btVector3(0, 0, 0));
            ground->setCollisionFlags(ground->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        }

        // The chassis weighs its lower box 800 to its upper box 1, 800 kg in all, on its principal axes.
        btCompoundShape parts;
        parts.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.4f, 0)), &lower);
        parts.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 1.6f, 0)), &upper);
        const btScalar masses[2] = {800.0f * 800 / 801, 800.0f / 801};
        btVector3 chassisInertia;
        parts.calculatePrincipalAxisTransform(masses, chassisFrame, chassisInertia);
        for (int k = 0; k < 2; ++k)
            chassis.addChildShape(chassisFrame.inverse() * parts.getChildTransform(k), parts.getChildShape(k));

        for (size_t i = 0; i < spec.rigs.size(); ++i) {
            const RigSpec& r = spec.rigs[i];
            const int rig = static_cast<int>(i);
            const btQuaternion rotation(r.rotation.x, r.rotation.y, r.rotation.z, r.rotation.w);
            const btVector3 up(r.up.x, r.up.y, r.up.z), front(r.front.x, r.front.y, r.front.z);
            const btTransform pose(rotation, btVector3(r.position.x, r.position.y, r.position.z));
            spheres.push_back(std::make_unique<btSphereShape>(r.radius));
            btSphereShape* sphere = spheres.back().get();
            btRigidBody* body = Body(800, &chassis, pose * chassisFrame, chassisInertia, rig);
            chassisBodies.push_back(body);
            for (int w = 0; w < PHYSX_RIG_WHEELS; ++w) {
                const btVector3 offset(r.offsets[w].x, r.offsets[w].y, r.offsets[w].z);
                const btTransform at(rotation, btVector3(r.centres[w].x, r.centres[w].y, r.centres[w].z));
                btRigidBody* wheel = Body(1800, sphere, at, btVector3(0, 0, 0), rig);
                btRigidBody* axle = Body(1800, &empty, at, btVector3(10, 10, 10));
                btRigidBody* carrier = body;
                btVector3 travelAnchor = chassisFrame.inverse() * offset;
                if (w < 2) {
                    carrier = Body(1800, &empty, at, btVector3(10, 10, 10));
                    travelAnchor = btVector3(0, 0, 0);
                    steering.push_back(Joint(carrier, body, at.getOrigin(), up));
                    revolutes.push_back(steering.back());
                }
                spins.push_back(Joint(wheel, axle, at.getOrigin(), front));
                revolutes.push_back(spins.back());
                btGeneric6DofSpring2Constraint* slider = Joint(axle, carrier, at.getOrigin(), up);
                slider->setLinearLowerLimit(btVector3(1, 0, 0));
                slider->setLinearUpperLimit(btVector3(-1, 0, 0));
                slider->setAngularLowerLimit(btVector3(0, 0, 0));
                slider->setAngularUpperLimit(btVector3(0, 0, 0));
                travels.push_back(std::make_unique<MaxDistance>(*axle, *carrier, btVector3(0, 0, 0), travelAnchor));
                world.addConstraint(travels.back().get(), true);
            }
        }
        for (const D3DXVECTOR3& p : spec.boxes) {
            btRigidBody* box = Body(200, &cube, btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)),
                                    btVector3(0, 0, 0));
            box->setDamping(0, 1 - std::exp(-0.5f));
            boxBodies.push_back(box);
        }
    }
    ~BulletScene() {
        for (auto& c : travels) world.removeConstraint(c.get());
        for (auto& c : constraints) world.removeConstraint(c.get());
        for (auto& b : bodies) world.removeRigidBody(b.get());
    }

    btRigidBody* Body(float mass, btCollisionShape* shape, const btTransform& pose, btVector3 inertia, int rig = -1) {
        if (mass > 0 && inertia.isZero()) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform = pose;
        info.m_friction = 1;
        info.m_restitution = 0;
        info.m_linearSleepingThreshold = 0.15f;
        info.m_angularSleepingThreshold = 0.14f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        btRigidBody* body = bodies.back().get();
        body->setUserIndex(rig);  // before the body enters the world, which pairs it at once
        if (shape == &empty) {
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
            world.addRigidBody(body, 0, 0);
        } else {
            world.addRigidBody(body);
        }
        return body;
    }

    // A 6-DOF joint free about its x axis (along axis) at a world anchor, body a being A.
    btGeneric6DofSpring2Constraint* Joint(btRigidBody* a, btRigidBody* b, const btVector3& anchor,
                                          const btVector3& axis) {
        const btVector3 hint = std::fabs(axis.y()) < 0.9f ? btVector3(0, 1, 0) : btVector3(1, 0, 0);
        const btVector3 normal = (hint - axis * axis.dot(hint)).normalized();
        const btVector3 z = axis.cross(normal);
        const btTransform frame(
            btMatrix3x3(axis.x(), normal.x(), z.x(), axis.y(), normal.y(), z.y(), axis.z(), normal.z(), z.z()), anchor);
        constraints.push_back(
            std::make_unique<btGeneric6DofSpring2Constraint>(*a, *b, a->getCenterOfMassTransform().inverse() * frame,
                                                             b->getCenterOfMassTransform().inverse() * frame, RO_XYZ));
        btGeneric6DofSpring2Constraint* c = constraints.back().get();
        c->setLinearLowerLimit(btVector3(0, 0, 0));
        c->setLinearUpperLimit(btVector3(0, 0, 0));
        c->setAngularLowerLimit(btVector3(1, 0, 0));
        c->setAngularUpperLimit(btVector3(-1, 0, 0));
        world.addConstraint(c, true);
        return c;
    }

    void Step() {
        for (btGeneric6DofSpring2Constraint* c : steering) {
            c->enableSpring(3, true);
            c->setStiffness(3, 50000);
            c->setDamping(3, 100);
            c->setEquilibriumPoint(3, STEER);
            c->getRigidBodyA().activate(true);
            c->getRigidBodyB().activate(true);
        }
        for (btGeneric6DofSpring2Constraint* c : spins) {
            c->enableMotor(3, true);
            c->setTargetVelocity(3, MOTOR_VELOCITY);
            c->setMaxMotorForce(3, MOTOR_FORCE);
            c->getRigidBodyA().activate(true);
            c->getRigidBodyB().activate(true);
        }
        world.stepSimulation(STEP, 8, STEP);
    }

    // The chassis' position is that of its frame, not of its centre of mass.
    EndState End() const {
        EndState out;
        auto add = [&out](const btRigidBody* b, const btTransform& frame) {
            const btVector3 p = (b->getCenterOfMassTransform() * frame).getOrigin();
            out.positions.emplace_back(p.x(), p.y(), p.z());
            out.sleeping.push_back(b->getActivationState() == ISLAND_SLEEPING);
        };
        const btTransform toFrame = chassisFrame.inverse();
        for (const btRigidBody* b : chassisBodies) add(b, toFrame);
        for (const btRigidBody* b : boxBodies) add(b, btTransform::getIdentity());
        return out;
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    RigFilter filter;
    std::vector<float> roadPoints;
    std::vector<int> roadTriangles;
    std::unique_ptr<btTriangleIndexVertexArray> road;
    std::unique_ptr<btBvhTriangleMeshShape> roadShape;
    btTriangleInfoMap edges;
    btBoxShape lower, upper;
    btTransform chassisFrame;
    btCompoundShape chassis;
    std::vector<std::unique_ptr<btSphereShape>> spheres;
    btBoxShape cube;
    btEmptyShape empty;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> constraints;
    std::vector<std::unique_ptr<MaxDistance>> travels;
    std::vector<btGeneric6DofSpring2Constraint*> revolutes, steering, spins;
    std::vector<btRigidBody*> chassisBodies, boxBodies;
};

template <class Scene>
double SecondsPerStep(Scene& scene) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < STEPS; ++i) scene.Step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / STEPS;
}

// How far a body may end from its place on the other side, in metres, for the two to count as the
// same state: the solvers' rounding grows over the steps, a different path shows metres apart.
const float END_TOLERANCE = 0.1f;

// The figures of the run, for the JSON line.
struct Results {
    std::vector<double> layerMs, bulletMs, ratio;
    double worstDistance = 0;
    int sleepingDiffer = 0, sleepingLayer = 0, bodies = 0, trucks = 0, apart = 0;
} g_results;

// The largest distance between the two ends, and how many bodies sleep on one side only.
void Compare(const EndState& layer, const EndState& bullet) {
    Results& r = g_results;
    r.bodies = static_cast<int>(layer.positions.size());
    if (bullet.positions.size() != layer.positions.size()) {
        r.worstDistance = INFINITY;
        return;
    }
    int differ = 0, asleep = 0, apart = 0;
    for (size_t i = 0; i < layer.positions.size(); ++i) {
        const D3DXVECTOR3 d = layer.positions[i] - bullet.positions[i];
        const double distance = D3DXVec3Length(&d);
        r.worstDistance = std::max(r.worstDistance, distance);
        apart += distance > END_TOLERANCE;
        differ += layer.sleeping[i] != bullet.sleeping[i];
        asleep += layer.sleeping[i];
    }
    r.sleepingDiffer = std::max(r.sleepingDiffer, differ);
    r.apart = std::max(r.apart, apart);
    r.sleepingLayer = asleep;
}

void BM_PhysicsStep(benchmark::State& state) {
    if (!TheWorld().ready) {
        state.SkipWithError(TheWorld().error.c_str());
        return;
    }
    SceneSpec spec;
    {
        LayerScene probe;
        spec = probe.spec;
    }
    int round = 0;
    for (auto _ : state) {
        // The side that runs first turns every round, so that drift of the machine lands on both.
        double layer = 0, bullet = 0;
        EndState layerEnd, bulletEnd;
        for (int k = 0; k < 2; ++k) {
            if ((k + round) % 2 == 0) {
                LayerScene scene;
                layer = SecondsPerStep(scene);
                layerEnd = scene.End();
            } else {
                BulletScene baseline(spec);
                bullet = SecondsPerStep(baseline);
                bulletEnd = baseline.End();
            }
        }
        ++round;
        Compare(layerEnd, bulletEnd);
        g_results.layerMs.push_back(layer * 1000);
        g_results.bulletMs.push_back(bullet * 1000);
        g_results.ratio.push_back(layer / bullet);
    }
    g_results.trucks = static_cast<int>(spec.rigs.size());
    state.counters["layer_ms"] = benchreport::Median(g_results.layerMs);
    state.counters["bullet_ms"] = benchreport::Median(g_results.bulletMs);
    state.counters["ratio"] = benchreport::Median(g_results.ratio);
    state.counters["trucks"] = static_cast<double>(spec.rigs.size());
    state.counters["static_meshes"] = spec.staticMeshes;
    state.counters["road_triangles"] = static_cast<double>(spec.roadTriangles.size() / 3);
    // 1 while the world's objects carry no ground flags and the road was cooked by name.
    state.counters["road_by_name"] = spec.roadAddedByName ? 1 : 0;
}

}

BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMillisecond)->Iterations(benchreport::Quick() ? 1 : 15);

int main(int argc, char** argv) {
    return benchreport::RunBenchmarks(argc, argv, [] {
        int status = 0;
        const Results& r = g_results;
        if (!r.ratio.empty()) {
            using benchreport::Median;
            using benchreport::Quantile;
            const bool same = r.worstDistance <= END_TOLERANCE && r.sleepingDiffer == 0;
            std::printf("physics step, %zu rounds of %d steps a side: layer %.3f ms, Bullet %.3f ms\n", r.ratio.size(),
                        STEPS, Median(r.layerMs), Median(r.bulletMs));
            std::printf("layer / Bullet %.3f (p10 %.3f, p90 %.3f; goal <= 1.2)\n", Median(r.ratio),
                        Quantile(r.ratio, 0.1), Quantile(r.ratio, 0.9));
            std::printf(
                "end state of %d bodies (%d chassis, then boxes): farthest apart %.4f m, %d beyond the tolerance of "
                "%.2f m; %d asleep, %d asleep on one side only: %s\n",
                r.bodies, r.trucks, r.worstDistance, r.apart, END_TOLERANCE, r.sleepingLayer, r.sleepingDiffer,
                same ? "the same" : "NOT the same");
            benchreport::Json("physics_step")
                .Num("trucks", r.trucks)
                .Num("rounds", static_cast<double>(r.ratio.size()))
                .Num("layer_ms", Median(r.layerMs))
                .Num("bullet_ms", Median(r.bulletMs))
                .Num("ratio", Median(r.ratio))
                .Num("ratio_p10", Quantile(r.ratio, 0.1))
                .Num("ratio_p90", Quantile(r.ratio, 0.9))
                .Num("ratio_goal", 1.2)
                .Num("end_distance_m", r.worstDistance)
                .Num("end_distance_m_goal", END_TOLERANCE)
                .Num("bodies_apart", r.apart)
                .Num("bodies_apart_goal", 0)
                .Num("sleeping_differ", r.sleepingDiffer)
                .Num("sleeping_differ_goal", 0)
                .Print();
            if (!same && !benchreport::Quick()) status = 1;
        }
        // The world goes before exit, while the driver is whole.
        TheWorld().Close();
        return status;
    });
}
