#pragma once
// The engine's own rigid bodies of mesh objects, in double precision and kept in slots. Bodies are
// never advanced in time: an impulse changes a body's momenta, wakes it and the bodies touching it,
// plays its collision sound and runs its action; engine objects are never moved by it.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "core/ObjectParams.h"
#include "core/SoundHandle.h"

struct CollisionFinder;
struct InertiaTensorRecord;
struct RigidBodyJoint;
struct RigidBodySlot;
class ERigidBodyRagDoll;

const int MAX_RIGID_BODIES = 1000;
const int MAX_JOINTS_PER_BODY = 50;

struct RigidBodyParticle {
    double vWorld[3];
    double vBody[3];
};

class ERigidBodyPhysics {
public:
    ERigidBodyPhysics() = default;
    virtual ~ERigidBodyPhysics();

    bool CreateFromObject(HOBJECT object);
    bool Init();
    void SetNewState();
    void ApplyImpulse(const double* p, const double* F);
    void Wake();
    void Sleep();
    void Release();

    HOBJECT GetPhysicsObject() const { return m_bCreated ? m_hPhysicsObj : nullptr; }
    // Null also once the construction object was deleted on its own.
    HOBJECT GetConstructionObject() const;
    CollisionFinder* GetBoxFinder() const { return m_bCreated ? m_pBoxFinder : nullptr; }
    bool IsAwake() const { return m_bAwake; }
    bool IsCreated() const { return m_bCreated; }

    bool m_bCreated = false;
    ERigidBodyPhysicsParams m_Params;
    HOBJECT m_hPhysicsObj = nullptr;
    HOBJECT m_hConstructionObj = nullptr;
    InertiaTensorRecord* m_pTensor = nullptr;
    RigidBodySlot* m_pSlot = nullptr;
    bool m_bAwake = false;
    HSOUND m_hCollisionSound;
    double m_dMass = 0.0;
    double m_Ibody[3][3] = {};
    double m_Ibodyinv[3][3] = {};
    double m_x[3] = {};
    double m_q[4] = {0, 0, 0, 1};
    double m_P[3] = {};
    double m_L[3] = {};
    double m_R[3][3] = {};
    double m_Iinv[3][3] = {};
    double m_v[3] = {};
    double m_omega[3] = {};
    bool m_bRagDollMember = false;
    ERigidBodyRagDoll* m_pRagDoll = nullptr;
    RigidBodyJoint* m_pJoints[MAX_JOINTS_PER_BODY] = {};
    uint32_t m_dwNumParticles = 0;
    RigidBodyParticle* m_pParticles = nullptr;
    uint32_t m_dwNumFaces = 0;
    int32_t (*m_pIndices)[3] = nullptr;
    CollisionFinder* m_pBoxFinder = nullptr;

private:
    void CheckShape();
};

struct RigidBodySlot {
    bool bUsed;
    ERigidBodyPhysics* pBody;
};

class ERigidBodySimulation {
public:
    virtual ~ERigidBodySimulation() = default;

    bool Init();
    void DeInit();
    RigidBodySlot* AddObject(HOBJECT object);
    void DeleteBody(RigidBodySlot* slot);
    void RemoveJointsOfObject(HOBJECT object);
    void ApplyImpulse(HOBJECT object, const double* point, const double* force);
    void ApplyImpulseF(HOBJECT object, const float* point, const float* force);
    void WakeNeighbours(HOBJECT object);
    bool FindBody(HOBJECT object, ERigidBodyPhysics** out);
    bool FindSlot(HOBJECT object, RigidBodySlot** out);
    int CountBodies() const;
    int GetSlotCount() const { return m_iSlotCount; }

private:
    void DeleteAllBodies();

    bool m_bInitialised = false;
    int32_t m_iSlotCount = 0;
    RigidBodySlot m_Slots[MAX_RIGID_BODIES] = {};
};

// Bodies awake in the process; not reset between worlds.
extern uint32_t g_dwAwakeRigidBodies;

extern ERigidBodySimulation RigidBodySimulation;
