// The physics step on the sample race world "worlds\1do1p.w" (loaded through the engine in a temporary
// copy of the build's data): its cooked terrain and road, eight of the player's first trucks built through
// AddTruck on its route, as the game places them, and a hundred boxes beside it, through the SDK layer,
// against the same meshes, bodies, joints, materials and per-step commands built directly in Bullet. Each
// round builds both and steps them in turns of a few steps; the ratio is the median of the rounds' ratios
// of the layer's step time over Bullet's (the goal is at most 1.2), with its 10th and 90th percentiles.
// Each round also compares where the two ended: the chassis and boxes within a tolerance, and the same of
// them asleep, so that the baseline is shown to do the same work.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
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
#include "physics/IntersectSegment.h"
#include "physics/PhysXEngineMgr.h"
#include "physics/PhysXTruck.h"
#include "render/MeshSockets.h"

namespace {

const int RIGS = 8;
const int BOXES = 100;
const int STEPS = 300;
constexpr float STEP = 1.0f / 60.0f;
const float GRAVITY = -24.0f;
// About what the driving model sends in first gear at full throttle, and a slight turn.
constexpr float DRIVE = 6e5f;
constexpr float STEER = 0.1f;
// The player's first truck, whose body carries the wheel sockets the rig is built at.
const char TRUCK_BODY[] = "prefabs\\samochody\\beetwin6600_nocenter.X";
// The sockets of the rig's wheels: front right, front left, rear right, rear left.
const char* const RIG_SOCKETS[PHYSX_RIG_WHEELS] = {"kolo_pp", "kolo_lp", "kolo_pt", "kolo_lt"};

// A material as the layer's contacts use it.
struct MaterialSpec {
    float staticFriction = 0, dynamicFriction = 0, restitution = 0;
};

// A body's mass as the layer gave it: its principal inertia and its centre of mass and principal axes in
// the actor's frame.
struct MassSpec {
    float mass = 0;
    btVector3 inertia{0, 0, 0};
    btTransform local = btTransform::getIdentity();
};

btTransform ToBullet(const NxMat34& pose) {
    const NxMat33& m = pose.M;
    return btTransform(btMatrix3x3(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)),
                       btVector3(pose.t.x, pose.t.y, pose.t.z));
}

MassSpec MassOf(const NxActor* actor) {
    MassSpec m;
    if (!actor) return m;
    const NxVec3 inertia = actor->getMassSpaceInertiaTensor();
    m.mass = actor->getMass();
    m.inertia = btVector3(inertia.x, inertia.y, inertia.z);
    m.local = ToBullet(actor->getCMassLocalPose());
    return m;
}

// What the layer built, for the baseline to build the same: each static mesh (its own vertices, pose
// and material), each rig's pose, wheel centres, socket offsets and wheel radius, the boxes, and the
// materials and masses of the chassis, the wheels and the boxes, and the ground plane's material.
struct StaticSpec {
    std::vector<float> points;
    std::vector<int> triangles;
    btTransform pose;
    MaterialSpec material;
};

struct RigSpec {
    D3DXVECTOR3 position;
    D3DXQUATERNION rotation;
    D3DXVECTOR3 front, up;
    D3DXVECTOR3 centres[PHYSX_RIG_WHEELS];
    D3DXVECTOR3 offsets[PHYSX_RIG_WHEELS];
    float radius;
};

struct SceneSpec {
    std::vector<StaticSpec> statics;
    std::vector<RigSpec> rigs;
    std::vector<D3DXVECTOR3> boxes;
    MaterialSpec chassis, wheels, box, plane;
    MassSpec chassisMass, wheelMass, boxMass;
    bool roadAddedByName = false;
    int Triangles() const {
        size_t n = 0;
        for (const StaticSpec& s : statics) n += s.triangles.size() / 3;
        return static_cast<int>(n);
    }
};

// Where the compared bodies (each rig's chassis, then the boxes) ended, and whether each sleeps.
struct EndState {
    std::vector<D3DXVECTOR3> positions;
    std::vector<bool> sleeping;
};

// The sample world, loaded once; its truck bodies stand on route 0 as the game sets the player's truck
// at the start: on the ground under the route, the nose (the body's -x) along the route.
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
        MeshSocketsMgr.Clear();
        sample.Close();
        ready = false;
    }

    bool Open() {
        if (!sample.Open("physics", 320, 240)) return Fail(sample.Error());
        if (BezierMgr.GetPathLength("0") <= 0) return Fail("the world has no route 0");
        // The engine's start reads the socket files; the sample world's load alone does not.
        if (MeshSocketsMgr.Init() == 0) return Fail("no mesh socket files");
        for (int i = 0; i < RIGS; ++i) {
            D3DXVECTOR3 at, direction;
            benchworld::SampleWorld::RoutePoint(40.0 + i * 25.0, &at, &direction);
            D3DXVECTOR3 from = at + D3DXVECTOR3(0, 1.0f, 0), to = at - D3DXVECTOR3(0, 64.0f, 0);
            strIntersectQuery query;
            query.m_pStart = &from;
            query.m_pEnd = &to;
            query.m_pFilter = IntersectFilterGround;
            strIntersectResult hit;
            if (!IntersectSegment.Intersect(&query, &hit) || !hit.m_bHit) return Fail("no ground under route 0");
            EObjectDesc desc;
            desc.Reset();
            std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", TRUCK_BODY);
            desc.vPosition = hit.m_vPoint;
            desc.Orientation = EOrientation(std::atan2(direction.z, -direction.x), 0, 0);
            HOBJECT body = Engine.AddObject(&desc);
            if (!body) return Fail("no truck body");
            D3DXVECTOR3 socket;
            if (!Engine.GetSocketPosition(body, RIG_SOCKETS[0], &socket, nullptr))
                return Fail("the truck body has no wheel sockets");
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

MaterialSpec MaterialOf(NxScene* scene, const NxActor* actor) {
    MaterialSpec m;
    if (!actor || actor->getNbShapes() == 0) return m;
    if (NxMaterial* material = scene->getMaterialFromIndex(actor->getShapes()[0]->getMaterial())) {
        m.staticFriction = material->getStaticFriction();
        m.dynamicFriction = material->getDynamicFriction();
        m.restitution = material->getRestitution();
    }
    return m;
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
        if (spec.statics.empty())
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
        if (!rigs.empty()) {
            spec.chassis = MaterialOf(scene, rigs[0]->m_pChassis);
            spec.wheels = MaterialOf(scene, rigs[0]->m_Rear[0].pWheel);
            spec.chassisMass = MassOf(rigs[0]->m_pChassis);
            spec.wheelMass = MassOf(rigs[0]->m_Rear[0].pWheel);
        }
        if (!boxActors.empty()) {
            spec.box = MaterialOf(scene, boxActors[0]);
            spec.boxMass = MassOf(boxActors[0]);
        }
        if (NxMaterial* material = scene->getMaterialFromIndex(0))
            spec.plane = {material->getStaticFriction(), material->getDynamicFriction(), material->getRestitution()};
    }
    ~LayerScene() { PhysXEngineMgr.ReleaseAll(); }

    // The static triangle meshes: their own vertices, poses and materials.
    void CountStatic() {
        spec.statics.clear();
        for (const PhysXBodyEntry& e : PhysXEngineMgr.m_Bodies) {
            if (!e.bUsed || !e.pMesh || !e.pActor) continue;
            NxTriangleMeshDesc desc;
            if (!e.pMesh->saveToDesc(desc)) continue;
            StaticSpec s;
            s.pose = ToBullet(e.pActor->getGlobalPose());
            s.material = MaterialOf(scene, e.pActor);
            s.points.resize(static_cast<size_t>(desc.numVertices) * 3);
            for (NxU32 i = 0; i < desc.numVertices; ++i)
                std::memcpy(&s.points[static_cast<size_t>(i) * 3],
                            static_cast<const uint8_t*>(desc.points) + static_cast<size_t>(i) * desc.pointStrideBytes,
                            12);
            s.triangles.resize(static_cast<size_t>(desc.numTriangles) * 3);
            for (NxU32 t = 0; t < desc.numTriangles; ++t)
                std::memcpy(
                    &s.triangles[static_cast<size_t>(t) * 3],
                    static_cast<const uint8_t*>(desc.triangles) + static_cast<size_t>(t) * desc.triangleStrideBytes,
                    12);
            spec.statics.push_back(std::move(s));
        }
    }

    void Step() {
        for (EPhysXTruck* rig : rigs) rig->SetDriveAndSteering(DRIVE, STEER);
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

// The same bodies, shapes, joints and materials made directly in Bullet, in the order the layer makes
// them, as a game written on Bullet would build the scene. Both sides contain:
//  - the ground plane y = -1000, and each static mesh as its own BVH with internal-edge information at
//    its pose, margin 0.02, its new contacts smoothed at the seams between flat triangles (a wheel
//    touching the next triangle's edge given the point under its centre); plane-convex contacts with
//    the multipoint option;
//  - per rig: a chassis of two boxes (800 kg on its principal axes, margin 0.02), four wheel spheres
//    (1800 kg), four shapeless axles and two shapeless knuckles (1800 kg, inertia 10) in no collision
//    group, angular damping 1 - e^-0.05; each wheel spins on its axle (6-DOF, x free, motor 500 rad/s
//    bounding its impulse per step to drive × 0.0001), each axle slides on its carrier (6-DOF, x free
//    along up) under a one-row maximum-distance limit of 0.013, each knuckle steers on the chassis
//    (6-DOF, x free, held at its target by a soft limit of the spring 50000 and damper 100, solved
//    implicitly); jointed bodies do not collide, nor a wheel with its own chassis;
//  - a hundred boxes of 200 kg, margin 0.02, angular damping 1 - e^-0.5;
//  - each contact the mean of its two materials' restitution and friction, the static friction while it
//    slides slower than 0.05 m/s, else the dynamic; sleep speeds 0.15 m/s and 0.14 rad/s, 20 solver
//    iterations, fixed steps of 1/60 s;
//  - per step: the steering springs and motors set again with their bodies woken (the game drives every
//    frame), and after it the angular speed limits (7 rad/s, 1000 for the rigs' wheels, axles and
//    knuckles) and the revolute joints' projection.
// What only the layer does: the actor-frame bookkeeping, the per-step scan of the actors' solver
// iterations and of the joints' settings, the contact pass's shape and pair lookups, the ignore filter by
// actor pair, the ground plane inside a compound, and each mesh shape as its own scaled wrapper of the
// shared BVH.
struct BulletScene {
    static constexpr float MAX_ANGULAR_VELOCITY = 7.0f;
    static constexpr float RIG_MAX_ANGULAR_VELOCITY = 1000.0f;
    static constexpr float MAX_TRAVEL = 0.013f;
    static constexpr float MOTOR_VELOCITY = 500.0f;
    static constexpr float MOTOR_IMPULSE = DRIVE * 0.0001f;
    static constexpr float STEERING_SPRING = 50000.0f;
    static constexpr float STEERING_DAMPER = 100.0f;
    static constexpr float STICK_SPEED = 0.05f;
    static constexpr float RIG_ANGULAR_DAMPING = 0.05f;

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

    // Each body's material, its angular speed limit, and which rig it belongs to (a wheel never meets its
    // own chassis).
    struct BodyInfo {
        MaterialSpec material;
        float maxAngularVelocity = MAX_ANGULAR_VELOCITY;
        int rig = -1;
        bool chassis = false;
    };

    struct RigFilter final : public btOverlapFilterCallback {
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
                !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
                return false;
            const auto* i0 = Info(p0);
            const auto* i1 = Info(p1);
            return !i0 || !i1 || i0->rig < 0 || i0->rig != i1->rig || i0->chassis == i1->chassis;
        }
        static const BodyInfo* Info(const btBroadphaseProxy* p) {
            return static_cast<const BodyInfo*>(static_cast<btCollisionObject*>(p->m_clientObject)->getUserPointer());
        }
    };

    // Before the solver, each contact gets its material pair's restitution and friction.
    class MaterialWorld final : public btDiscreteDynamicsWorld {
    public:
        using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    protected:
        void solveConstraints(btContactSolverInfo& solverInfo) override {
            btDispatcher* dispatcher = getDispatcher();
            for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
                btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
                const btCollisionObject* b0 = manifold->getBody0();
                const btCollisionObject* b1 = manifold->getBody1();
                const auto* i0 = static_cast<const BodyInfo*>(b0->getUserPointer());
                const auto* i1 = static_cast<const BodyInfo*>(b1->getUserPointer());
                if (!i0 || !i1) continue;
                const btScalar staticFriction = (i0->material.staticFriction + i1->material.staticFriction) * 0.5f;
                const btScalar dynamicFriction = (i0->material.dynamicFriction + i1->material.dynamicFriction) * 0.5f;
                const btScalar restitution = (i0->material.restitution + i1->material.restitution) * 0.5f;
                const auto* r0 = btRigidBody::upcast(b0);
                const auto* r1 = btRigidBody::upcast(b1);
                for (int j = manifold->getNumContacts() - 1; j >= 0; --j) {
                    btManifoldPoint& point = manifold->getContactPoint(j);
                    point.m_combinedRestitution = restitution;
                    if (staticFriction == dynamicFriction) {
                        point.m_combinedFriction = staticFriction;
                        continue;
                    }
                    const btVector3 v0 =
                        r0->getVelocityInLocalPoint(point.getPositionWorldOnA() - r0->getCenterOfMassPosition());
                    const btVector3 v1 =
                        r1->getVelocityInLocalPoint(point.getPositionWorldOnB() - r1->getCenterOfMassPosition());
                    const btVector3 rel = v0 - v1;
                    const btVector3& n = point.m_normalWorldOnB;
                    const btVector3 sliding = rel - n * n.dot(rel);
                    point.m_combinedFriction =
                        sliding.length2() < STICK_SPEED * STICK_SPEED ? staticFriction : dynamicFriction;
                }
            }
            btDiscreteDynamicsWorld::solveConstraints(solverInfo);
        }
    };

    static void AfterStep(btDynamicsWorld* world, btScalar) {
        auto* self = static_cast<BulletScene*>(world->getWorldUserInfo());
        for (auto& b : self->bodies) {
            if (b->isStaticObject()) continue;
            const btScalar limit = static_cast<const BodyInfo*>(b->getUserPointer())->maxAngularVelocity;
            const btVector3 w = b->getAngularVelocity();
            const btScalar len = w.length();
            if (len > limit) b->setAngularVelocity(w * (limit / len));
        }
        for (btGeneric6DofSpring2Constraint* c : self->projected) Project(*c);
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
          plane(btVector3(0, 1, 0), -1000.0f), lower(btVector3(2.4609585f, 0.2f, 0.888504f)),
          upper(btVector3(2.3609586f, 1.0f, 0.788504f)), cube(btVector3(0.5f, 0.5f, 0.5f)) {
        configuration.setPlaneConvexMultipointIterations();
        world.getPairCache()->setOverlapFilterCallback(&filter);
        world.setGravity(btVector3(0, GRAVITY, 0));
        world.getSolverInfo().m_numIterations = 20;
        world.setInternalTickCallback(AfterStep, this, false);
        // Contacts with a mesh are smoothed by the layer's own callback, which the scene built before
        // this one installed (Bullet has one global for it).
        lower.setMargin(0.02f);
        upper.setMargin(0.02f);
        cube.setMargin(0.02f);

        Body(0, &plane, btTransform::getIdentity(), btVector3(0, 0, 0), Info(spec.plane));
        meshes.reserve(spec.statics.size());
        for (const StaticSpec& s : spec.statics) {
            Mesh& m = meshes.emplace_back();
            m.points = s.points;
            m.triangles = s.triangles;
            m.array = std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(m.triangles.size() / 3), m.triangles.data(), 12, static_cast<int>(m.points.size() / 3),
                m.points.data(), 12);
            m.shape = std::make_unique<btBvhTriangleMeshShape>(m.array.get(), true);
            m.edges = std::make_unique<btTriangleInfoMap>();
            btGenerateInternalEdgeInfo(m.shape.get(), m.edges.get());
            m.shape->setMargin(0.02f);
            btRigidBody* ground = Body(0, m.shape.get(), s.pose, btVector3(0, 0, 0), Info(s.material));
            ground->setCollisionFlags(ground->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        }

        // The chassis weighs its lower box 800 to its upper box 1, 800 kg in all, on its principal axes (the
        // masses, inertias and mass frames are the layer's, so that both sides start from the same bits).
        chassisFrame = spec.chassisMass.local;
        chassis.addChildShape(chassisFrame.inverse() * btTransform(btQuaternion::getIdentity(), btVector3(0, 0.4f, 0)),
                              &lower);
        chassis.addChildShape(chassisFrame.inverse() * btTransform(btQuaternion::getIdentity(), btVector3(0, 1.6f, 0)),
                              &upper);

        const float rigDamping = 1 - std::exp(-RIG_ANGULAR_DAMPING);
        for (size_t i = 0; i < spec.rigs.size(); ++i) {
            const RigSpec& r = spec.rigs[i];
            const int rig = static_cast<int>(i);
            const btQuaternion rotation(r.rotation.x, r.rotation.y, r.rotation.z, r.rotation.w);
            const btVector3 up(r.up.x, r.up.y, r.up.z), front(r.front.x, r.front.y, r.front.z);
            const btTransform pose(rotation, btVector3(r.position.x, r.position.y, r.position.z));
            spheres.push_back(std::make_unique<btSphereShape>(r.radius));
            btSphereShape* sphere = spheres.back().get();
            BodyInfo* chassisInfo = Info(spec.chassis, MAX_ANGULAR_VELOCITY, rig, true);
            btRigidBody* body = Body(spec.chassisMass.mass, &chassis, pose * chassisFrame, spec.chassisMass.inertia,
                                     chassisInfo, rigDamping);
            chassisBodies.push_back(body);
            BodyInfo* partInfo = Info(MaterialSpec{}, RIG_MAX_ANGULAR_VELOCITY, rig);
            BodyInfo* wheelInfo = Info(spec.wheels, RIG_MAX_ANGULAR_VELOCITY, rig);
            // A wheel and its axle at the centre, spun by the returned joint, hung on the carrier.
            auto wheelAt = [&](int w, btRigidBody* carrier, const btVector3& travelAnchor) {
                const btTransform at(rotation, btVector3(r.centres[w].x, r.centres[w].y, r.centres[w].z));
                btRigidBody* wheel = Body(spec.wheelMass.mass, sphere, at * spec.wheelMass.local,
                                          spec.wheelMass.inertia, wheelInfo, rigDamping);
                btRigidBody* axle = Body(1800, &empty, at, btVector3(10, 10, 10), partInfo, rigDamping);
                btGeneric6DofSpring2Constraint* spin = Joint(wheel, axle, at.getOrigin(), front);
                spins.push_back(spin);
                projected.push_back(spin);
                btGeneric6DofSpring2Constraint* slider = Joint(axle, carrier, at.getOrigin(), up);
                slider->setLinearLowerLimit(btVector3(1, 0, 0));
                slider->setLinearUpperLimit(btVector3(-1, 0, 0));
                slider->setAngularLowerLimit(btVector3(0, 0, 0));
                slider->setAngularUpperLimit(btVector3(0, 0, 0));
                travels.push_back(std::make_unique<MaxDistance>(*axle, *carrier, btVector3(0, 0, 0), travelAnchor));
                world.addConstraint(travels.back().get(), true);
            };
            for (int w = 0; w < 2; ++w) {
                const btTransform at(rotation, btVector3(r.centres[w].x, r.centres[w].y, r.centres[w].z));
                btRigidBody* knuckle = Body(1800, &empty, at, btVector3(10, 10, 10), partInfo, rigDamping);
                wheelAt(w, knuckle, btVector3(0, 0, 0));
                steering.push_back(Joint(knuckle, body, at.getOrigin(), up));
                projected.push_back(steering.back());
            }
            for (int w = 2; w < PHYSX_RIG_WHEELS; ++w) {
                const btVector3 offset(r.offsets[w].x, r.offsets[w].y, r.offsets[w].z);
                wheelAt(w, body, chassisFrame.inverse() * offset);
            }
        }
        for (const D3DXVECTOR3& p : spec.boxes) {
            const btTransform at(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
            btRigidBody* box = Body(spec.boxMass.mass, &cube, at * spec.boxMass.local, spec.boxMass.inertia,
                                    Info(spec.box), 1 - std::exp(-0.5f));
            boxBodies.push_back(box);
        }
    }
    ~BulletScene() {
        for (auto& c : travels) world.removeConstraint(c.get());
        for (auto& c : constraints) world.removeConstraint(c.get());
        for (auto& b : bodies) world.removeRigidBody(b.get());
    }

    BodyInfo* Info(const MaterialSpec& material, float maxAngularVelocity = MAX_ANGULAR_VELOCITY, int rig = -1,
                   bool isChassis = false) {
        infos.push_back(std::make_unique<BodyInfo>(BodyInfo{material, maxAngularVelocity, rig, isChassis}));
        return infos.back().get();
    }

    btRigidBody* Body(float mass, btCollisionShape* shape, const btTransform& pose, btVector3 inertia, BodyInfo* info,
                      float angularDamping = 0) {
        if (mass > 0 && inertia.isZero()) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo construction(mass, nullptr, shape, inertia);
        construction.m_startWorldTransform = pose;
        construction.m_angularDamping = angularDamping;
        construction.m_linearSleepingThreshold = std::sqrt(0.15f * 0.15f);
        construction.m_angularSleepingThreshold = std::sqrt(0.14f * 0.14f);
        bodies.push_back(std::make_unique<btRigidBody>(construction));
        btRigidBody* body = bodies.back().get();
        body->setUserPointer(info);  // before the body enters the world, which pairs it at once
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

    // The game drives every frame: the steering held at its target by the implicit spring, the motors'
    // impulse bounded per step.
    void Step() {
        const btScalar d = STEERING_DAMPER + STEP * STEERING_SPRING;
        for (btGeneric6DofSpring2Constraint* c : steering) {
            c->setLimit(3, STEER, STEER);
            c->setParam(BT_CONSTRAINT_STOP_ERP, STEP * STEERING_SPRING / d, 3);
            c->setParam(BT_CONSTRAINT_STOP_CFM, std::min<btScalar>(1 / (STEP * d), 0.01f), 3);
            c->getRigidBodyA().activate(true);
            c->getRigidBodyB().activate(true);
        }
        for (btGeneric6DofSpring2Constraint* c : spins) {
            c->enableMotor(3, true);
            c->setTargetVelocity(3, MOTOR_VELOCITY);
            c->setMaxMotorForce(3, MOTOR_IMPULSE / STEP);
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

    struct Mesh {
        std::vector<float> points;
        std::vector<int> triangles;
        std::unique_ptr<btTriangleIndexVertexArray> array;
        std::unique_ptr<btBvhTriangleMeshShape> shape;
        std::unique_ptr<btTriangleInfoMap> edges;
    };

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    MaterialWorld world;
    RigFilter filter;
    btStaticPlaneShape plane;
    std::vector<Mesh> meshes;
    btBoxShape lower, upper;
    btTransform chassisFrame;
    btCompoundShape chassis;
    std::vector<std::unique_ptr<btSphereShape>> spheres;
    btBoxShape cube;
    btEmptyShape empty;
    std::vector<std::unique_ptr<BodyInfo>> infos;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> constraints;
    std::vector<std::unique_ptr<MaxDistance>> travels;
    std::vector<btGeneric6DofSpring2Constraint*> steering, spins, projected;
    std::vector<btRigidBody*> chassisBodies, boxBodies;
};

// Both scenes stand side by side and take turns every CHUNK steps, the side that starts turning every
// chunk and round, so that drift of the machine lands on both alike.
const int CHUNK = 20;

template <class Scene>
double Seconds(Scene& scene, int steps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) scene.Step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
        LayerScene layerScene;
        BulletScene baseline(spec);
        double layer = 0, bullet = 0;
        for (int done = 0, turn = round; done < STEPS; done += CHUNK, ++turn) {
            const int steps = std::min(CHUNK, STEPS - done);
            for (int k = 0; k < 2; ++k) {
                if ((k + turn) % 2 == 0)
                    layer += Seconds(layerScene, steps);
                else
                    bullet += Seconds(baseline, steps);
            }
        }
        const EndState layerEnd = layerScene.End(), bulletEnd = baseline.End();
        layer /= STEPS;
        bullet /= STEPS;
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
    state.counters["static_meshes"] = static_cast<double>(spec.statics.size());
    state.counters["static_triangles"] = spec.Triangles();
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
