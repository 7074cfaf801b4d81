#pragma once
// The physics SDK's interface (SDK, scene, actors, shapes, materials, joints, triangle meshes),
// implemented over Bullet. README.md beside this file says where the meaning had to be adapted.
#include "platform/physx/NxFoundation.h"
#include "platform/physx/NxStream.h"

#define NX_PHYSICS_SDK_VERSION 0x02080100

class NxUserAllocator;
class NxUserOutputStream;
class NxScene;
class NxActor;
class NxShape;
class NxJoint;
class NxTriangleMesh;

enum NxSDKCreateError {
    NXCE_NO_ERROR = 0,
    NXCE_WRONG_VERSION = 1,
    NXCE_DESCRIPTOR_INVALID = 2,
};

enum NxParameter {
    NX_SKIN_WIDTH = 1,
    NX_DEFAULT_SLEEP_LIN_VEL_SQUARED = 2,
    NX_DEFAULT_SLEEP_ANG_VEL_SQUARED = 3,
    NX_MAX_ANGULAR_VELOCITY = 4,
};

enum NxTimeStepMethod {
    NX_TIMESTEP_FIXED = 0,
};

enum NxSimulationType {
    NX_SIMULATION_SW = 0,
};

enum NxSimulationStatus {
    NX_RIGID_BODY_FINISHED = 1 << 0,
};

enum NxForceMode {
    NX_FORCE,
    NX_IMPULSE,
    NX_VELOCITY_CHANGE,
    NX_SMOOTH_IMPULSE,
    NX_SMOOTH_VELOCITY_CHANGE,
    NX_ACCELERATION,
};

enum NxContactPairFlag {
    NX_IGNORE_PAIR = 1 << 0,
};

enum NxShapeType {
    NX_SHAPE_PLANE,
    NX_SHAPE_SPHERE,
    NX_SHAPE_BOX,
    NX_SHAPE_MESH,
};

enum NxMeshFlags {
    NX_MF_FLIPNORMALS = 1 << 0,
    NX_MF_16_BIT_INDICES = 1 << 1,
};

enum NxJointType {
    NX_JOINT_PRISMATIC,
    NX_JOINT_REVOLUTE,
    NX_JOINT_DISTANCE,
};

enum NxJointFlag {
    NX_JF_COLLISION_ENABLED = 1 << 0,
};

enum NxJointProjectionMode {
    NX_JPM_NONE = 0,
    NX_JPM_POINT_MINDIST = 1,
};

enum NxRevoluteJointFlag {
    NX_RJF_MOTOR_ENABLED = 1 << 1,
    NX_RJF_SPRING_ENABLED = 1 << 2,
};

enum NxDistanceJointFlag {
    NX_DJF_MAX_DISTANCE_ENABLED = 1 << 0,
    NX_DJF_SPRING_ENABLED = 1 << 2,  // accepted; the spring is not simulated
};

// ---- SDK --------------------------------------------------------------------------------------

class NxPhysicsSDKDesc {
public:
    NxU32 hwPageSize = 65536;
    NxU32 hwPageMax = 256;
    NxU32 hwConvexMax = 2048;
    NxU32 cookerThreadMask = 0;
    NxU32 flags = 0;

    void setToDefault() { *this = NxPhysicsSDKDesc(); }
    bool isValid() const { return hwPageSize > 0 && hwPageMax > 0; }
};

class NxSceneDesc {
public:
    NxVec3 gravity;
    NxReal maxTimestep = 1.0f / 60.0f;
    NxU32 maxIter = 8;
    NxTimeStepMethod timeStepMethod = NX_TIMESTEP_FIXED;
    NxSimulationType simType = NX_SIMULATION_SW;
    bool groundPlane = false;  // a static plane y = 0 created with the scene

    void setToDefault() { *this = NxSceneDesc(); }
    bool isValid() const { return maxTimestep > 0 && maxIter > 0; }
};

class NxPhysicsSDK {
public:
    // Releases every scene and triangle mesh of the SDK, then the SDK itself.
    virtual void release() = 0;

    virtual bool setParameter(NxParameter param, NxReal value) = 0;
    virtual NxReal getParameter(NxParameter param) const = 0;

    virtual NxScene* createScene(const NxSceneDesc& desc) = 0;
    virtual void releaseScene(NxScene& scene) = 0;
    virtual NxU32 getNbScenes() const = 0;

    // Reads a mesh written by NxCookingInterface::NxCookTriangleMesh; null when the data is not a
    // sound cooked mesh of this version.
    virtual NxTriangleMesh* createTriangleMesh(const NxStream& stream) = 0;
    virtual void releaseTriangleMesh(NxTriangleMesh& mesh) = 0;
    virtual NxU32 getNbTriangleMeshes() const = 0;

protected:
    virtual ~NxPhysicsSDK() = default;
};

NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator = nullptr,
                                 NxUserOutputStream* outputStream = nullptr,
                                 const NxPhysicsSDKDesc& desc = NxPhysicsSDKDesc(),
                                 NxSDKCreateError* errorCode = nullptr);

// ---- Materials --------------------------------------------------------------------------------

class NxMaterialDesc {
public:
    NxReal dynamicFriction = 0;
    NxReal staticFriction = 0;
    NxReal restitution = 0;

    void setToDefault() { *this = NxMaterialDesc(); }
    bool isValid() const { return dynamicFriction >= 0 && staticFriction >= 0 && restitution >= 0 && restitution <= 1; }
};

class NxMaterial {
public:
    virtual NxMaterialIndex getMaterialIndex() = 0;
    virtual void loadFromDesc(const NxMaterialDesc& desc) = 0;
    virtual void saveToDesc(NxMaterialDesc& desc) const = 0;
    virtual NxScene& getScene() const = 0;

    virtual void setDynamicFriction(NxReal coef) = 0;
    virtual NxReal getDynamicFriction() const = 0;
    virtual void setStaticFriction(NxReal coef) = 0;
    virtual NxReal getStaticFriction() const = 0;
    virtual void setRestitution(NxReal rest) = 0;
    virtual NxReal getRestitution() const = 0;

    void* userData = nullptr;

protected:
    virtual ~NxMaterial() = default;
};

// ---- Triangle meshes --------------------------------------------------------------------------

class NxSimpleTriangleMesh {
public:
    NxU32 numVertices = 0;
    NxU32 numTriangles = 0;
    NxU32 pointStrideBytes = 0;
    NxU32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;  // three 32-bit indices each, 16-bit with NX_MF_16_BIT_INDICES
    NxU32 flags = 0;

    void setToDefault() { *this = NxSimpleTriangleMesh(); }
    bool isValid() const;
};

class NxTriangleMeshDesc : public NxSimpleTriangleMesh {
public:
    NxReal convexEdgeThreshold = 0.001f;
    // The mesh file the geometry comes from, recorded in the cooked data for its messages (may be null).
    const char* sourceName = nullptr;
    // A hash of the geometry the mesh was made from, recorded in the cooked data so that a cache can
    // tell it is current without preparing that geometry again (0 when the caller keeps none).
    uint64_t sourceHash = 0;

    void setToDefault() { *this = NxTriangleMeshDesc(); }
};

class NxTriangleMesh {
public:
    // Fills desc with the mesh's own arrays (32-bit indices), valid while the mesh lives.
    virtual bool saveToDesc(NxTriangleMeshDesc& desc) const = 0;
    virtual NxU32 getReferenceCount() const = 0;

protected:
    virtual ~NxTriangleMesh() = default;
};

// ---- Shapes -----------------------------------------------------------------------------------

class NxShapeDesc {
public:
    NxMat34 localPose;
    NxMaterialIndex materialIndex = 0;
    NxReal skinWidth = -1;  // below 0: the SDK's NX_SKIN_WIDTH
    NxReal mass = -1;       // above 0: this shape's mass; else density × volume
    NxReal density = 1;
    const char* name = nullptr;
    void* userData = nullptr;

    virtual ~NxShapeDesc() = default;
    NxShapeType getType() const { return m_type; }
    virtual bool isValid() const { return density >= 0; }

protected:
    explicit NxShapeDesc(NxShapeType type) : m_type(type) {}
    NxShapeDesc(const NxShapeDesc&) = default;
    NxShapeDesc& operator=(const NxShapeDesc&) = default;

private:
    NxShapeType m_type;
};

class NxPlaneShapeDesc : public NxShapeDesc {
public:
    NxVec3 normal{0, 1, 0};
    NxReal d = 0;  // the plane is normal · x = d

    NxPlaneShapeDesc() : NxShapeDesc(NX_SHAPE_PLANE) {}
    bool isValid() const override { return normal.magnitudeSquared() > 0 && NxShapeDesc::isValid(); }
};

class NxBoxShapeDesc : public NxShapeDesc {
public:
    NxVec3 dimensions{1, 1, 1};  // half extents

    NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) {}
    bool isValid() const override {
        return dimensions.x >= 0 && dimensions.y >= 0 && dimensions.z >= 0 && NxShapeDesc::isValid();
    }
};

class NxSphereShapeDesc : public NxShapeDesc {
public:
    NxReal radius = 1;

    NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) {}
    bool isValid() const override { return radius >= 0 && NxShapeDesc::isValid(); }
};

class NxTriangleMeshShapeDesc : public NxShapeDesc {
public:
    NxTriangleMesh* meshData = nullptr;
    NxU32 meshFlags = 0;

    NxTriangleMeshShapeDesc() : NxShapeDesc(NX_SHAPE_MESH) {}
    bool isValid() const override { return meshData != nullptr && NxShapeDesc::isValid(); }
};

class NxShape {
public:
    virtual NxActor& getActor() const = 0;
    virtual NxShapeType getType() const = 0;
    virtual void setMaterial(NxMaterialIndex index) = 0;
    virtual NxMaterialIndex getMaterial() const = 0;
    virtual NxMat34 getLocalPose() const = 0;
    virtual NxMat34 getGlobalPose() const = 0;

    void* userData = nullptr;

protected:
    virtual ~NxShape() = default;
};

// ---- Actors -----------------------------------------------------------------------------------

class NxBodyDesc {
public:
    NxMat34 massLocalPose;    // centre of mass and principal axes in the actor's frame
    NxVec3 massSpaceInertia;  // zero: computed from the shapes
    NxReal mass = 0;          // zero: from the actor's density and the shapes
    NxVec3 linearVelocity;
    NxVec3 angularVelocity;
    NxReal wakeUpCounter = 0.4f;
    NxReal linearDamping = 0;
    NxReal angularDamping = 0.05f;
    NxReal maxAngularVelocity = -1;  // below 0: the SDK's NX_MAX_ANGULAR_VELOCITY
    NxU32 solverIterationCount = 4;

    void setToDefault() { *this = NxBodyDesc(); }
    bool isValid() const { return mass >= 0 && solverIterationCount >= 1 && linearDamping >= 0 && angularDamping >= 0; }
};

class NxActorDesc {
public:
    NxArray<NxShapeDesc*> shapes;
    const NxBodyDesc* body = nullptr;  // null: a static actor
    NxReal density = 0;
    NxMat34 globalPose;
    const char* name = nullptr;
    void* userData = nullptr;

    void setToDefault() { *this = NxActorDesc(); }
    bool isValid() const;
};

class NxActor {
public:
    virtual NxScene& getScene() const = 0;
    virtual bool isDynamic() const = 0;

    virtual NxMat34 getGlobalPose() const = 0;
    virtual NxVec3 getGlobalPosition() const = 0;
    virtual NxMat33 getGlobalOrientation() const = 0;
    virtual NxQuat getGlobalOrientationQuat() const = 0;
    virtual void setGlobalPose(const NxMat34& pose) = 0;
    virtual void setGlobalPosition(const NxVec3& position) = 0;
    virtual void setGlobalOrientation(const NxMat33& orientation) = 0;
    virtual void setGlobalOrientationQuat(const NxQuat& orientation) = 0;

    virtual NxU32 getNbShapes() const = 0;
    virtual NxShape* const* getShapes() const = 0;

    // Mass, centre of mass and inertia from the shapes: with density above 0 each shape weighs
    // density × its density × its volume; else each weighs its own mass (or density × volume), all
    // scaled to totalMass when that is above 0. False for a static or shapeless actor.
    virtual bool updateMassFromShapes(NxReal density, NxReal totalMass) = 0;
    virtual NxReal getMass() const = 0;
    virtual NxVec3 getMassSpaceInertiaTensor() const = 0;
    virtual NxMat34 getCMassLocalPose() const = 0;
    virtual NxVec3 getCMassGlobalPosition() const = 0;

    virtual void setLinearVelocity(const NxVec3& velocity) = 0;
    virtual NxVec3 getLinearVelocity() const = 0;
    virtual void setAngularVelocity(const NxVec3& velocity) = 0;
    virtual NxVec3 getAngularVelocity() const = 0;
    virtual void setMaxAngularVelocity(NxReal maxAngVel) = 0;
    virtual NxReal getMaxAngularVelocity() const = 0;
    virtual void setSolverIterationCount(NxU32 count) = 0;
    virtual NxU32 getSolverIterationCount() const = 0;

    // Forces and torques act during the next simulate() call only. Positions and directions named
    // Local are in the actor's frame, the others in world space.
    virtual void addForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addLocalForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE,
                               bool wakeup = true) = 0;
    virtual void addForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE,
                                    bool wakeup = true) = 0;
    virtual void addLocalForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE,
                                    bool wakeup = true) = 0;
    virtual void addLocalForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE,
                                         bool wakeup = true) = 0;
    virtual void addTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addLocalTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;

    virtual void wakeUp(NxReal wakeCounterValue = 0.4f) = 0;
    virtual bool isSleeping() const = 0;

    void* userData = nullptr;

protected:
    virtual ~NxActor() = default;
};

// ---- Joints -----------------------------------------------------------------------------------

class NxSpringDesc {
public:
    NxReal spring = 0;
    NxReal damper = 0;
    NxReal targetValue = 0;

    NxSpringDesc() = default;
    NxSpringDesc(NxReal s, NxReal d = 0, NxReal t = 0) : spring(s), damper(d), targetValue(t) {}
};

class NxMotorDesc {
public:
    NxReal velTarget = NX_MAX_REAL;
    NxReal maxForce = 0;
    bool freeSpin = false;

    NxMotorDesc() = default;
    NxMotorDesc(NxReal v, NxReal f = NX_MAX_REAL, bool free = false) : velTarget(v), maxForce(f), freeSpin(free) {}
};

class NxJointDesc {
public:
    NxActor* actor[2] = {nullptr, nullptr};  // null: the world
    NxVec3 localNormal[2];
    NxVec3 localAxis[2];
    NxVec3 localAnchor[2];
    NxReal maxForce = NX_MAX_REAL;
    NxReal maxTorque = NX_MAX_REAL;
    NxU32 jointFlags = 0;
    const char* name = nullptr;
    void* userData = nullptr;

    virtual ~NxJointDesc() = default;
    NxJointType getType() const { return m_type; }
    virtual bool isValid() const;

protected:
    explicit NxJointDesc(NxJointType type) : m_type(type) {
        localAxis[0].set(0, 0, 1);
        localAxis[1].set(0, 0, 1);
        localNormal[0].set(1, 0, 0);
        localNormal[1].set(1, 0, 0);
    }
    NxJointDesc(const NxJointDesc&) = default;
    NxJointDesc& operator=(const NxJointDesc&) = default;

private:
    NxJointType m_type;
};

class NxRevoluteJointDesc : public NxJointDesc {
public:
    NxMotorDesc motor;
    NxSpringDesc spring;
    NxReal projectionDistance = 1.0f;
    NxReal projectionAngle = 0.0872f;
    NxU32 flags = 0;
    NxJointProjectionMode projectionMode = NX_JPM_NONE;

    NxRevoluteJointDesc() : NxJointDesc(NX_JOINT_REVOLUTE) {}
};

class NxPrismaticJointDesc : public NxJointDesc {
public:
    NxPrismaticJointDesc() : NxJointDesc(NX_JOINT_PRISMATIC) {}
};

class NxDistanceJointDesc : public NxJointDesc {
public:
    NxReal maxDistance = 0;
    NxReal minDistance = 0;
    NxSpringDesc spring;
    NxU32 flags = 0;

    NxDistanceJointDesc() : NxJointDesc(NX_JOINT_DISTANCE) {}
    bool isValid() const override { return maxDistance >= 0 && minDistance >= 0 && NxJointDesc::isValid(); }
};

class NxRevoluteJoint;
class NxPrismaticJoint;
class NxDistanceJoint;

class NxJoint {
public:
    virtual NxJointType getType() const = 0;
    virtual NxScene& getScene() const = 0;
    virtual void getActors(NxActor** actor1, NxActor** actor2) = 0;
    NxRevoluteJoint* isRevoluteJoint();
    NxPrismaticJoint* isPrismaticJoint();
    NxDistanceJoint* isDistanceJoint();

    void* userData = nullptr;

protected:
    virtual ~NxJoint() = default;
};

class NxRevoluteJoint : public NxJoint {
public:
    // Setting a motor or a spring switches it on (the NX_RJF_ flag follows).
    virtual void setMotor(const NxMotorDesc& motor) = 0;
    virtual bool getMotor(NxMotorDesc& motor) const = 0;
    virtual void setSpring(const NxSpringDesc& spring) = 0;
    virtual bool getSpring(NxSpringDesc& spring) const = 0;
    virtual void setFlags(NxU32 flags) = 0;
    virtual NxU32 getFlags() const = 0;
    // Rotation of actor 0 relative to actor 1 about the axis since the joint was made (radians),
    // and its rate.
    virtual NxReal getAngle() = 0;
    virtual NxReal getVelocity() = 0;
};

class NxPrismaticJoint : public NxJoint {};

class NxDistanceJoint : public NxJoint {};

inline NxRevoluteJoint* NxJoint::isRevoluteJoint() {
    return getType() == NX_JOINT_REVOLUTE ? static_cast<NxRevoluteJoint*>(this) : nullptr;
}
inline NxPrismaticJoint* NxJoint::isPrismaticJoint() {
    return getType() == NX_JOINT_PRISMATIC ? static_cast<NxPrismaticJoint*>(this) : nullptr;
}
inline NxDistanceJoint* NxJoint::isDistanceJoint() {
    return getType() == NX_JOINT_DISTANCE ? static_cast<NxDistanceJoint*>(this) : nullptr;
}

// The SDK's helpers for joint descriptors: a world-space anchor or axis becomes the local anchors or
// axes (and normals) of the descriptor's actors, which must be set first.
class NxUtilLib {
public:
    virtual void NxJointDesc_SetGlobalAnchor(NxJointDesc& desc, const NxVec3& anchor) = 0;
    virtual void NxJointDesc_SetGlobalAxis(NxJointDesc& desc, const NxVec3& axis) = 0;

protected:
    virtual ~NxUtilLib() = default;
};

NxUtilLib* NxGetUtilLib();

// ---- Scene ------------------------------------------------------------------------------------

class NxScene {
public:
    virtual NxPhysicsSDK& getPhysicsSDK() = 0;

    virtual void setGravity(const NxVec3& gravity) = 0;
    virtual void getGravity(NxVec3& gravity) = 0;
    virtual void setTiming(NxReal maxTimestep = 1.0f / 60.0f, NxU32 maxIter = 8,
                           NxTimeStepMethod method = NX_TIMESTEP_FIXED) = 0;
    // numSubSteps: the fixed steps that the last simulate() ran.
    virtual void getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method,
                           NxU32* numSubSteps = nullptr) const = 0;

    virtual NxActor* createActor(const NxActorDesc& desc) = 0;
    // Releases the actor, its shapes and every joint attached to it.
    virtual void releaseActor(NxActor& actor) = 0;
    virtual NxU32 getNbActors() const = 0;

    virtual NxJoint* createJoint(const NxJointDesc& desc) = 0;
    virtual void releaseJoint(NxJoint& joint) = 0;
    virtual NxU32 getNbJoints() const = 0;

    // Material 0 is the scene's default and always exists.
    virtual NxMaterial* createMaterial(const NxMaterialDesc& desc) = 0;
    virtual void releaseMaterial(NxMaterial& material) = 0;
    virtual NxMaterial* getMaterialFromIndex(NxMaterialIndex index) = 0;

    virtual void setActorPairFlags(NxActor& actorA, NxActor& actorB, NxU32 flags) = 0;
    virtual NxU32 getActorPairFlags(NxActor& actorA, NxActor& actorB) const = 0;
    virtual void setShapePairFlags(NxShape& shapeA, NxShape& shapeB, NxU32 flags) = 0;
    virtual NxU32 getShapePairFlags(NxShape& shapeA, NxShape& shapeB) const = 0;

    // Advances the scene by elapsedTime in fixed steps of maxTimestep: time short of a whole step is
    // carried to the next call, time beyond maxIter steps is dropped. The results are complete when
    // simulate returns.
    virtual void simulate(NxReal elapsedTime) = 0;
    virtual bool flushStream() = 0;
    // True when a simulate() call's results were pending.
    virtual bool fetchResults(NxSimulationStatus status, bool block = false, NxU32* errorState = nullptr) = 0;
    virtual bool checkResults(NxSimulationStatus status, bool block = false) = 0;

    void* userData = nullptr;

protected:
    virtual ~NxScene() = default;
};
