// The physics step of eight truck rigs and a hundred boxes on a cooked road, through the SDK layer,
// against the same bodies and joints built directly in Bullet. The "ratio" counter is the layer's step
// time over Bullet's (the goal is at most 1.2).
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "physics/PhysXTruck.h"
#include "platform/physx/NxCooking.h"

namespace {

const int RIGS = 8;
const int BOXES = 100;
const int STEPS = 300;
const float STEP = 1.0f / 60.0f;
const float GRAVITY = -24.0f;
const float ROAD_HALF = 200.0f;
const float WHEEL_RADIUS = 0.5f;
const D3DXVECTOR3 WHEEL_OFFSETS[PHYSX_RIG_WHEELS] = {D3DXVECTOR3(-1.9f, 0.5f, 0.8f), D3DXVECTOR3(-1.9f, 0.5f, -0.8f),
                                                     D3DXVECTOR3(1.5f, 0.5f, 0.8f), D3DXVECTOR3(1.5f, 0.5f, -0.8f)};

D3DXVECTOR3 RigPosition(int i) { return D3DXVECTOR3(-60.0f + 15.0f * i, 0.02f, -20.0f); }
D3DXVECTOR3 BoxPosition(int i) { return D3DXVECTOR3(-45.0f + 3.0f * (i % 30), 0.5f + 1.1f * (i / 30), 20.0f); }

class Bytes : public NxStream {
public:
    std::string data;
    mutable size_t pos = 0;
    NxU8 readByte() const override { NxU8 v; readBuffer(&v, 1); return v; }
    NxU16 readWord() const override { NxU16 v; readBuffer(&v, 2); return v; }
    NxU32 readDword() const override { NxU32 v; readBuffer(&v, 4); return v; }
    NxF32 readFloat() const override { NxF32 v; readBuffer(&v, 4); return v; }
    NxF64 readDouble() const override { NxF64 v; readBuffer(&v, 8); return v; }
    void readBuffer(void* buffer, NxU32 size) const override {
        for (NxU32 i = 0; i < size; ++i) static_cast<char*>(buffer)[i] = pos + i < data.size() ? data[pos + i] : 0;
        pos += size;
    }
    NxStream& storeByte(NxU8 b) override { return storeBuffer(&b, 1); }
    NxStream& storeWord(NxU16 w) override { return storeBuffer(&w, 2); }
    NxStream& storeDword(NxU32 d) override { return storeBuffer(&d, 4); }
    NxStream& storeFloat(NxF32 f) override { return storeBuffer(&f, 4); }
    NxStream& storeDouble(NxF64 f) override { return storeBuffer(&f, 8); }
    NxStream& storeBuffer(const void* buffer, NxU32 size) override {
        data.append(static_cast<const char*>(buffer), size);
        return *this;
    }
};

const float ROAD_POINTS[4][3] = {{-ROAD_HALF, 0, -ROAD_HALF}, {ROAD_HALF, 0, -ROAD_HALF}, {ROAD_HALF, 0, ROAD_HALF}, {-ROAD_HALF, 0, ROAD_HALF}};
const int ROAD_TRIANGLES[6] = {0, 2, 1, 0, 3, 2};

// Through the SDK layer, with the game's rig.
struct LayerScene {
    LayerScene() {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        sdk->setParameter(NX_SKIN_WIDTH, 0.02f);
        NxSceneDesc desc;
        desc.gravity.set(0, GRAVITY, 0);
        scene = sdk->createScene(desc);
        NxCookingInterface* cooking = NxGetCookingLib(NX_PHYSICS_SDK_VERSION);
        cooking->NxInitCooking();
        NxTriangleMeshDesc road;
        road.numVertices = 4;
        road.numTriangles = 2;
        road.pointStrideBytes = 12;
        road.triangleStrideBytes = 12;
        road.points = ROAD_POINTS;
        road.triangles = ROAD_TRIANGLES;
        Bytes cooked;
        cooking->NxCookTriangleMesh(road, cooked);
        NxTriangleMeshShapeDesc shape;
        shape.meshData = sdk->createTriangleMesh(cooked);
        NxActorDesc ground;
        ground.shapes.pushBack(&shape);
        scene->createActor(ground);

        for (int i = 0; i < RIGS; ++i) {
            strPhysXRigBuild b{};
            b.pScene = scene;
            b.vPosition = RigPosition(i);
            b.qRotation = D3DXQUATERNION(0, 0, 0, 1);
            b.vFront = D3DXVECTOR3(0, 0, 1);
            b.vUp = D3DXVECTOR3(0, 1, 0);
            b.fWheelRadius = WHEEL_RADIUS;
            for (int w = 0; w < PHYSX_RIG_WHEELS; ++w) {
                b.vWheelOffsets[w] = WHEEL_OFFSETS[w];
                b.vWheelCentres[w] = b.vPosition + WHEEL_OFFSETS[w];
            }
            rigs[i].create(b);
        }
        for (int i = 0; i < BOXES; ++i) {
            NxBoxShapeDesc box;
            box.dimensions = NxVec3(0.5f);
            NxBodyDesc body;
            body.mass = 200;
            body.angularDamping = 0.5f;
            NxActorDesc desc;
            desc.shapes.pushBack(&box);
            desc.body = &body;
            const D3DXVECTOR3 p = BoxPosition(i);
            desc.globalPose.t.set(p.x, p.y, p.z);
            scene->createActor(desc);
        }
    }
    ~LayerScene() { sdk->release(); }

    void Step() {
        for (EPhysXTruck& rig : rigs) rig.SetDriveAndSteering(3e7f, 0.1f);
        scene->simulate(STEP);
        scene->flushStream();
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }

    NxPhysicsSDK* sdk;
    NxScene* scene;
    EPhysXTruck rigs[RIGS];
};

// The same bodies, shapes and joints made directly in Bullet.
struct BulletScene {
    BulletScene()
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration),
          road(2, const_cast<int*>(ROAD_TRIANGLES), 12, 4, const_cast<float*>(&ROAD_POINTS[0][0]), 12),
          roadShape(&road, true), lower(btVector3(2.46f, 0.2f, 0.888f)), upper(btVector3(2.36f, 1.0f, 0.788f)),
          sphere(WHEEL_RADIUS), cube(btVector3(0.5f, 0.5f, 0.5f)) {
        world.setGravity(btVector3(0, GRAVITY, 0));
        world.getSolverInfo().m_numIterations = 20;
        Body(0, &roadShape, btVector3(0, 0, 0), btVector3(0, 0, 0));
        chassis.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0, 0)), &lower);
        chassis.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 1.2f, 0)), &upper);
        for (int i = 0; i < RIGS; ++i) {
            const D3DXVECTOR3 p = RigPosition(i);
            btRigidBody* body = Body(800, &chassis, btVector3(p.x, p.y + 0.4f, p.z), btVector3(0, 0, 0));
            for (int w = 0; w < PHYSX_RIG_WHEELS; ++w) {
                const btVector3 c(p.x + WHEEL_OFFSETS[w].x, p.y + WHEEL_OFFSETS[w].y, p.z + WHEEL_OFFSETS[w].z);
                btRigidBody* wheel = Body(1800, &sphere, c, btVector3(0, 0, 0));
                btRigidBody* axle = Body(1800, &empty, c, btVector3(10, 10, 10));
                btRigidBody* carrier = body;
                if (w < 2) {
                    carrier = Body(1800, &empty, c, btVector3(10, 10, 10));
                    Joint(carrier, body, c, 4, true, false);  // steering about up, sprung
                }
                Joint(wheel, axle, c, 5, false, true);        // spin about the axle, driven
                Joint(axle, carrier, c, 1, false, false);     // suspension along up
            }
        }
        for (int i = 0; i < BOXES; ++i) {
            const D3DXVECTOR3 p = BoxPosition(i);
            btRigidBody* box = Body(200, &cube, btVector3(p.x, p.y, p.z), btVector3(0, 0, 0));
            box->setDamping(0, 1 - std::exp(-0.5f));
        }
    }
    ~BulletScene() {
        for (auto& c : constraints) world.removeConstraint(c.get());
        for (auto& b : bodies) world.removeRigidBody(b.get());
    }

    btRigidBody* Body(float mass, btCollisionShape* shape, const btVector3& position, btVector3 inertia) {
        if (mass > 0 && inertia.isZero()) shape->calculateLocalInertia(mass, inertia);
        states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), position)));
        bodies.push_back(std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(mass, states.back().get(), shape, inertia)));
        btRigidBody* body = bodies.back().get();
        if (shape == &empty) world.addRigidBody(body, 0, 0);
        else world.addRigidBody(body);
        return body;
    }

    // A 6-DOF joint locked but for one axis: 0-2 translation, 3-5 rotation about x, y, z (the axle is z).
    void Joint(btRigidBody* a, btRigidBody* b, const btVector3& anchor, int freeAxis, bool spring, bool motor) {
        const btTransform fa(btQuaternion::getIdentity(), a->getCenterOfMassTransform().inverse() * anchor);
        const btTransform fb(btQuaternion::getIdentity(), b->getCenterOfMassTransform().inverse() * anchor);
        constraints.push_back(std::make_unique<btGeneric6DofSpring2Constraint>(*a, *b, fa, fb));
        btGeneric6DofSpring2Constraint* c = constraints.back().get();
        for (int k = 0; k < 6; ++k) c->setLimit(k, 0, 0);
        c->setLimit(freeAxis, 1, -1);
        if (spring) {
            c->enableSpring(freeAxis, true);
            c->setStiffness(freeAxis, 50000);
            c->setDamping(freeAxis, 100);
        }
        if (motor) {
            c->enableMotor(freeAxis, true);
            c->setTargetVelocity(freeAxis, 500);
            c->setMaxMotorForce(freeAxis, 3e3f * STEP);
        }
        world.addConstraint(c, true);
    }

    void Step() { world.stepSimulation(STEP, 8, STEP); }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    btTriangleIndexVertexArray road;
    btBvhTriangleMeshShape roadShape;
    btBoxShape lower, upper;
    btCompoundShape chassis;
    btSphereShape sphere;
    btBoxShape cube;
    btEmptyShape empty;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btGeneric6DofSpring2Constraint>> constraints;
};

template <class Scene>
double SecondsPerStep() {
    Scene scene;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < STEPS; ++i) scene.Step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / STEPS;
}

void BM_PhysicsStep(benchmark::State& state) {
    double layer = 0, bullet = 0;
    for (auto _ : state) {
        layer += SecondsPerStep<LayerScene>();
        bullet += SecondsPerStep<BulletScene>();
    }
    state.counters["layer_ms"] = layer / state.iterations() * 1000;
    state.counters["bullet_ms"] = bullet / state.iterations() * 1000;
    state.counters["ratio"] = layer / bullet;
}

}

BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
