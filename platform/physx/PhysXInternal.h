#pragma once
// The Bullet side of the physics SDK layer; only the layer's own sources include this.
#include "platform/physx/NxCooking.h"

#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <btBulletDynamicsCommon.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace physx_impl {

// Real time the scenes' simulate calls took (PhysXTestControl.h).
extern double g_simulateSeconds;
// Stored search trees and edge maps are checked and then built again (PhysXTestControl.h).
extern bool g_rebuildStoredTrees;

class Scene;
class Actor;
class SDK;

inline btVector3 ToBt(const NxVec3& v) { return btVector3(v.x, v.y, v.z); }
inline NxVec3 ToNx(const btVector3& v) { return NxVec3(v.x(), v.y(), v.z()); }
btTransform ToBt(const NxMat34& m);
NxMat34 ToNx(const btTransform& t);

class Material final : public NxMaterial {
public:
    Material(Scene& scene, NxMaterialIndex index) : m_scene(scene), m_index(index) {}

    NxMaterialIndex getMaterialIndex() override { return m_index; }
    void loadFromDesc(const NxMaterialDesc& desc) override;
    void saveToDesc(NxMaterialDesc& desc) const override;
    NxScene& getScene() const override;
    void setDynamicFriction(NxReal coef) override { m_desc.dynamicFriction = coef; }
    NxReal getDynamicFriction() const override { return m_desc.dynamicFriction; }
    void setStaticFriction(NxReal coef) override { m_desc.staticFriction = coef; }
    NxReal getStaticFriction() const override { return m_desc.staticFriction; }
    void setRestitution(NxReal rest) override { m_desc.restitution = rest; }
    NxReal getRestitution() const override { return m_desc.restitution; }

    const NxMaterialDesc& Desc() const { return m_desc; }

private:
    Scene& m_scene;
    NxMaterialIndex m_index;
    NxMaterialDesc m_desc;
};

class StoredBvh;

class TriangleMesh final : public NxTriangleMesh {
public:
    // With no tree given, the search tree and the edge map are built from the triangles.
    TriangleMesh(std::vector<NxVec3> vertices, std::vector<NxU32> indices, const btVector3* boxMin = nullptr,
                 const btVector3* boxMax = nullptr, std::unique_ptr<StoredBvh> bvh = nullptr,
                 std::unique_ptr<btTriangleInfoMap> edges = nullptr);
    ~TriangleMesh() override;

    bool saveToDesc(NxTriangleMeshDesc& desc) const override;
    NxU32 getReferenceCount() const override { return m_references; }

    btBvhTriangleMeshShape& BulletShape() { return *m_shape; }
    const StoredBvh& Bvh() const { return *m_bvh; }
    const btTriangleInfoMap& Edges() const { return *m_edges; }
    void AddReference() { ++m_references; }
    void RemoveReference() { --m_references; }

private:
    std::vector<NxVec3> m_vertices;
    std::vector<NxU32> m_indices;
    std::unique_ptr<btTriangleIndexVertexArray> m_array;
    std::unique_ptr<StoredBvh> m_bvh;            // the search tree, the shape's but owned here
    std::unique_ptr<btTriangleInfoMap> m_edges;  // angles at shared edges, to smooth contacts there
    std::unique_ptr<btBvhTriangleMeshShape> m_shape;
    NxU32 m_references = 0;
};

class Shape final : public NxShape {
public:
    Shape(Actor& actor, const NxShapeDesc& desc, NxReal defaultSkinWidth);
    ~Shape() override;

    NxActor& getActor() const override;
    NxShapeType getType() const override { return m_type; }
    void setMaterial(NxMaterialIndex index) override { m_material = index; }
    NxMaterialIndex getMaterial() const override { return m_material; }
    NxMat34 getLocalPose() const override { return m_localPose; }
    NxMat34 getGlobalPose() const override;

    btCollisionShape& BulletShape() { return *m_shape; }
    // Volume, and the inertia of a unit mass about the shape's own centre (its local frame).
    NxReal Volume() const;
    NxVec3 UnitInertia() const;
    NxReal OwnMass() const { return m_mass; }
    NxReal OwnDensity() const { return m_density; }

private:
    Actor& m_actor;
    NxShapeType m_type;
    NxMat34 m_localPose;
    NxMaterialIndex m_material;
    NxReal m_mass;
    NxReal m_density;
    NxVec3 m_boxHalf;
    NxReal m_radius = 0;
    TriangleMesh* m_mesh = nullptr;
    std::unique_ptr<btCollisionShape> m_shape;
};

// A PhysX actor is one Bullet rigid body. Bullet's body frame is the centre of mass on the principal
// axes, PhysX's is the actor frame: the body's transform is the actor pose times the mass-local pose,
// and the shapes sit in a compound at their local poses seen from the centre of mass.
class Actor final : public NxActor {
public:
    Actor(Scene& scene, const NxActorDesc& desc);
    ~Actor() override;
    bool Valid() const { return m_body != nullptr; }

    NxScene& getScene() const override;
    bool isDynamic() const override { return m_dynamic; }
    NxMat34 getGlobalPose() const override;
    NxVec3 getGlobalPosition() const override { return getGlobalPose().t; }
    NxMat33 getGlobalOrientation() const override { return getGlobalPose().M; }
    NxQuat getGlobalOrientationQuat() const override;
    void setGlobalPose(const NxMat34& pose) override;
    void setGlobalPosition(const NxVec3& position) override;
    void setGlobalOrientation(const NxMat33& orientation) override;
    void setGlobalOrientationQuat(const NxQuat& orientation) override;
    NxU32 getNbShapes() const override { return static_cast<NxU32>(m_shapePtrs.size()); }
    NxShape* const* getShapes() const override { return m_shapePtrs.empty() ? nullptr : m_shapePtrs.data(); }
    bool updateMassFromShapes(NxReal density, NxReal totalMass) override;
    NxReal getMass() const override { return m_mass; }
    NxVec3 getMassSpaceInertiaTensor() const override { return m_inertia; }
    NxMat34 getCMassLocalPose() const override { return m_massLocalPose; }
    NxVec3 getCMassGlobalPosition() const override;
    void setLinearVelocity(const NxVec3& velocity) override;
    NxVec3 getLinearVelocity() const override;
    void setAngularVelocity(const NxVec3& velocity) override;
    NxVec3 getAngularVelocity() const override;
    void setMaxAngularVelocity(NxReal maxAngVel) override { m_maxAngularVelocity = maxAngVel; }
    NxReal getMaxAngularVelocity() const override { return m_maxAngularVelocity; }
    void setSolverIterationCount(NxU32 count) override { m_solverIterations = count < 1 ? 1 : count; }
    NxU32 getSolverIterationCount() const override { return m_solverIterations; }
    void addForce(const NxVec3& force, NxForceMode mode, bool wakeup) override;
    void addLocalForce(const NxVec3& force, NxForceMode mode, bool wakeup) override;
    void addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) override;
    void addForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) override;
    void addLocalForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) override;
    void addLocalForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) override;
    void addTorque(const NxVec3& torque, NxForceMode mode, bool wakeup) override;
    void addLocalTorque(const NxVec3& torque, NxForceMode mode, bool wakeup) override;
    void wakeUp(NxReal wakeCounterValue) override;
    bool isSleeping() const override;

    btRigidBody& Body() { return *m_body; }
    const btRigidBody& Body() const { return *m_body; }
    Scene& OwnerScene() const { return m_scene; }
    // The shape a contact point names by its child index (shape 0 for a single-shape body).
    Shape* ShapeOfContact(int childIndex) const;
    // The point of a joint frame in the actor's frame, seen from the Bullet body.
    btTransform ActorToBody(const btTransform& actorLocal) const;
    // After a step: the angular speed limit.
    void LimitAngularVelocity();

private:
    // A static actor's lone shape is its body's shape, except a plane: a box sliding on a plane keeps its
    // contact points only when Bullet meets the plane inside a compound.
    bool StaticShapeIsBody() const { return m_shapes.size() == 1 && m_shapes[0]->getType() != NX_SHAPE_PLANE; }
    bool ComputeMass(NxReal density, NxReal totalMass, NxReal& mass, NxVec3& inertia, NxMat34& massLocal) const;
    void ApplyMassFrame(NxReal mass, const NxVec3& inertia, const NxMat34& massLocal);
    // Force (world) at a world point; a null point acts at the centre of mass.
    void ApplyForce(const NxVec3& force, const NxVec3* worldPos, NxForceMode mode, bool wakeup);
    void ApplyTorque(const NxVec3& torque, NxForceMode mode, bool wakeup);

    Scene& m_scene;
    bool m_dynamic;
    NxMat34 m_staticPose;
    NxMat34 m_massLocalPose;
    NxReal m_mass = 0;
    NxVec3 m_inertia;
    NxReal m_maxAngularVelocity;
    NxU32 m_solverIterations = 4;
    std::vector<std::unique_ptr<Shape>> m_shapes;
    std::vector<NxShape*> m_shapePtrs;
    std::unique_ptr<btCollisionShape> m_ownShape;  // compound or empty shape owned by the actor
    std::unique_ptr<btRigidBody> m_body;
};

class Joint;

// The dynamics world: before the solver runs, every contact point gets the PhysX material pair's
// friction and restitution and loses the points between shapes that ignore each other.
class World final : public btDiscreteDynamicsWorld {
public:
    World(Scene& scene, btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
          btCollisionConfiguration* config)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), m_owner(scene) {}

protected:
    void solveConstraints(btContactSolverInfo& solverInfo) override;

private:
    Scene& m_owner;
};

class Scene final : public NxScene {
public:
    Scene(SDK& sdk, const NxSceneDesc& desc);
    ~Scene() override;

    NxPhysicsSDK& getPhysicsSDK() override;
    void setGravity(const NxVec3& gravity) override;
    void getGravity(NxVec3& gravity) override { gravity = m_gravity; }
    void setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method) override;
    void getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method, NxU32* numSubSteps) const override;
    NxActor* createActor(const NxActorDesc& desc) override;
    void releaseActor(NxActor& actor) override;
    NxU32 getNbActors() const override { return static_cast<NxU32>(m_actors.size()); }
    NxJoint* createJoint(const NxJointDesc& desc) override;
    void releaseJoint(NxJoint& joint) override;
    NxU32 getNbJoints() const override { return static_cast<NxU32>(m_joints.size()); }
    NxMaterial* createMaterial(const NxMaterialDesc& desc) override;
    void releaseMaterial(NxMaterial& material) override;
    NxMaterial* getMaterialFromIndex(NxMaterialIndex index) override;
    void setActorPairFlags(NxActor& actorA, NxActor& actorB, NxU32 flags) override;
    NxU32 getActorPairFlags(NxActor& actorA, NxActor& actorB) const override;
    void setShapePairFlags(NxShape& shapeA, NxShape& shapeB, NxU32 flags) override;
    NxU32 getShapePairFlags(NxShape& shapeA, NxShape& shapeB) const override;
    void simulate(NxReal elapsedTime) override;
    bool flushStream() override { return true; }
    bool fetchResults(NxSimulationStatus status, bool block, NxU32* errorState) override;
    bool checkResults(NxSimulationStatus status, bool block) override;

    World& BulletWorld() { return *m_world; }
    const Material& MaterialOrDefault(NxMaterialIndex index) const;
    bool ActorsIgnore(const Actor* a, const Actor* b) const;
    bool ShapesIgnore(const Shape* a, const Shape* b) const;
    NxReal StepTime() const { return m_maxTimestep; }
    // Called by Bullet after every fixed step.
    void AfterStep();

private:
    template <class T>
    static std::pair<const T*, const T*> Key(const T* a, const T* b) {
        return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
    }
    void ForgetActor(Actor& actor);
    void WakeTouching(Actor& actor);

    SDK& m_sdk;
    NxVec3 m_gravity;
    NxReal m_maxTimestep;
    NxU32 m_maxIter;
    NxU32 m_lastSubSteps = 0;
    bool m_resultsPending = false;
    std::unique_ptr<btDefaultCollisionConfiguration> m_config;
    std::unique_ptr<btCollisionDispatcher> m_dispatcher;
    std::unique_ptr<btDbvtBroadphase> m_broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> m_solver;
    std::unique_ptr<btOverlapFilterCallback> m_filter;
    std::unique_ptr<World> m_world;
    std::vector<std::unique_ptr<Material>> m_materials;  // by index; released slots are null
    std::vector<std::unique_ptr<Actor>> m_actors;
    std::vector<std::unique_ptr<Joint>> m_joints;
    std::map<std::pair<const Actor*, const Actor*>, NxU32> m_actorPairs;
    std::map<std::pair<const Shape*, const Shape*>, NxU32> m_shapePairs;
};

// The joints' common part: the Bullet constraint between the two actors' bodies.
class Joint {
public:
    virtual ~Joint();
    virtual NxJoint& Interface() = 0;
    // Before and after each fixed step.
    virtual void BeforeStep() {}
    virtual void AfterStep() {}

    Actor* JointActor(int i) const { return m_actors[i]; }
    bool Uses(const Actor& actor) const { return m_actors[0] == &actor || m_actors[1] == &actor; }
    btTypedConstraint* Constraint() { return m_constraint.get(); }

protected:
    Joint(Scene& scene, const NxJointDesc& desc);
    // The joint frame (origin at the anchor, x along the axis, y along the normal) of actor i in its
    // Bullet body's space; the world frame for a null actor.
    btTransform BodyFrame(int i) const;
    btRigidBody& BodyOf(int i) const;
    void Attach(std::unique_ptr<btTypedConstraint> constraint);

    Scene& m_scene;
    Actor* m_actors[2];
    NxVec3 m_localAnchor[2];
    NxVec3 m_localAxis[2];
    NxVec3 m_localNormal[2];
    bool m_collide;
    std::unique_ptr<btTypedConstraint> m_constraint;
};

std::unique_ptr<Joint> CreateJoint(Scene& scene, const NxJointDesc& desc);

class SDK final : public NxPhysicsSDK {
public:
    SDK() = default;
    ~SDK() override;

    void release() override;
    bool setParameter(NxParameter param, NxReal value) override;
    NxReal getParameter(NxParameter param) const override;
    NxScene* createScene(const NxSceneDesc& desc) override;
    void releaseScene(NxScene& scene) override;
    NxU32 getNbScenes() const override { return static_cast<NxU32>(m_scenes.size()); }
    NxTriangleMesh* createTriangleMesh(const NxStream& stream) override;
    void releaseTriangleMesh(NxTriangleMesh& mesh) override;
    NxU32 getNbTriangleMeshes() const override { return static_cast<NxU32>(m_meshes.size()); }

private:
    NxReal m_skinWidth = 0.025f;
    NxReal m_sleepLinVelSquared = 0.15f * 0.15f;
    NxReal m_sleepAngVelSquared = 0.14f * 0.14f;
    NxReal m_maxAngularVelocity = 7.0f;
    std::vector<std::unique_ptr<Scene>> m_scenes;
    std::vector<std::unique_ptr<TriangleMesh>> m_meshes;
};

// The cooked form of a triangle mesh: written by the cooking, read by createTriangleMesh.
bool WriteCookedMesh(const NxTriangleMeshDesc& desc, NxStream& stream);
std::unique_ptr<TriangleMesh> ReadCookedMesh(const NxStream& stream, std::string& error);

}
