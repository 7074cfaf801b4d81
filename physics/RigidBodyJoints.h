#pragma once
// Joints that tie two rigid bodies together at named mesh sockets, switched active and inactive as
// their bodies wake and sleep; and the rigid-body rag doll of a skinned character, which nothing in
// the system builds, so only its operations exist.
#include <cstdint>

#include "core/ObjectHandle.h"

class ERigidBodyPhysics;
class ESkinMesh;
struct CollisionFinder;
struct RigidBodySlot;

const int MAX_RIGIDBODY_JOINTS = 1000;

struct RigidBodyJoint {
    bool bUsed;
    bool bActive;
    int32_t iKind;
    double dLimit[2];
    double vAnchorA[3], vAnchorB[3];
    double vAnchorACopy[3], vAnchorBCopy[3];
    double vAxisA[3], vAxisB[3];
    double vAxisACopy[3], vAxisBCopy[3];
    ERigidBodyPhysics* pBodyA;
    ERigidBodyPhysics* pBodyB;
    int32_t iState;
    HOBJECT hObjectA;
    HOBJECT hObjectB;
};

class ERigidBodyJointsMgr {
public:
    virtual ~ERigidBodyJointsMgr() = default;

    void AddJoint(HOBJECT objectA, const char* socketA, HOBJECT objectB, const char* socketB, int32_t kind,
                  double limit, const char* axisSocketA, const char* axisSocketB);
    void RemoveJointsOfObject(HOBJECT object);
    int CountJoints() const;

private:
    RigidBodyJoint m_Joints[MAX_RIGIDBODY_JOINTS] = {};
};

const int RAGDOLL_BODIES = 10;

class ERigidBodyRagDoll {
public:
    virtual ~ERigidBodyRagDoll() = default;

    void Destroy();
    void Update();
    void WakeAll();
    // Places the instance's biped bones (their rag-doll positions and axes) on the bodies' sockets.
    void UpdateBones();
    void SetArmSockets();
    // Lays the chain from a node on straight out of its parent's bone, 3 units a joint.
    void StretchBoneChain(int32_t node);

    bool m_bPresent = false;
    HOBJECT m_hObjects[RAGDOLL_BODIES] = {};
    RigidBodySlot* m_pSlots[RAGDOLL_BODIES] = {};
    float m_fArmMeasure = 0.0f;
    double m_dTotalTime = 0.0;
    double m_dTimeSinceWake = 0.0;
    ESkinMesh* m_pSkinMesh = nullptr;
    bool m_bActive = false;
    CollisionFinder* m_pFinder = nullptr;
    // Missing sockets are reported by the first bone update only, not every frame.
    bool m_bSocketsReported = false;
};

extern ERigidBodyJointsMgr RigidBodyJointsMgr;
