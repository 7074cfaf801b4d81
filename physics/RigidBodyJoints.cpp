#include "physics/RigidBodyJoints.h"

#include <cmath>

#include "core/Console.h"
#include "core/Engine.h"
#include "physics/CollisionMgr.h"
#include "physics/RigidBodySimulation.h"
#include "render/MeshSockets.h"

namespace {

const double kShortAxis = 0.1;
const double kRagDollSleepAfter = 5.0;

void SocketOrZero(HOBJECT object, const char* socket, double out[3]) {
    out[0] = out[1] = out[2] = 0.0;
    float v[3] = {0, 0, 0};
    if (socket && socket[0] && MeshSocketsMgr.GetSocketDV(object, socket, v))
        for (int i = 0; i < 3; ++i) out[i] = v[i];
}

void Axis(HOBJECT object, const char* socket, double replacementZ, double out[3]) {
    out[0] = out[1] = out[2] = 0.0;
    if (!socket || !socket[0]) return;
    SocketOrZero(object, socket, out);
    if (std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]) < kShortAxis) {
        out[0] = out[1] = 0.0;
        out[2] = replacementZ;
    }
}

// Puts the joint into the body's first empty entry, then keeps the used entries packed at the front.
void ListJoint(ERigidBodyPhysics* body, RigidBodyJoint* joint) {
    if (!body) return;
    RigidBodyJoint** list = body->m_pJoints;
    for (int i = 0; i < MAX_JOINTS_PER_BODY; ++i)
        if (!list[i]) {
            list[i] = joint;
            break;
        }
    for (;;) {
        int firstEmpty = -1, lastUsed = -1;
        for (int i = 0; i < MAX_JOINTS_PER_BODY; ++i) {
            if (!list[i] && firstEmpty < 0) firstEmpty = i;
            if (list[i]) lastUsed = i;
        }
        if (firstEmpty < 0 || firstEmpty > lastUsed) break;
        list[firstEmpty] = list[lastUsed];
        list[lastUsed] = nullptr;
    }
}

void UnlistJoint(ERigidBodyPhysics* body, const RigidBodyJoint* joint) {
    if (!body) return;
    RigidBodyJoint** list = body->m_pJoints;
    for (int i = 0; i < MAX_JOINTS_PER_BODY; ++i) {
        if (list[i] != joint) continue;
        for (int j = i; j + 1 < MAX_JOINTS_PER_BODY; ++j) list[j] = list[j + 1];
        list[MAX_JOINTS_PER_BODY - 1] = nullptr;
        return;
    }
}

}

void ERigidBodyJointsMgr::AddJoint(HOBJECT objectA, const char* socketA, HOBJECT objectB, const char* socketB,
                                   int32_t kind, double limit, const char* axisSocketA, const char* axisSocketB) {
    if ((!objectA && !objectB) || objectA == objectB) return;
    RigidBodyJoint* joint = nullptr;
    for (RigidBodyJoint& j : m_Joints)
        if (!j.bUsed) {
            joint = &j;
            break;
        }
    if (!joint) {
        Console.Print("ERROR in ERigidBodyJointsMgr::AddJoint(): MAX_RIGIDBODY_JOINTS exceeded!");
        return;
    }
    *joint = RigidBodyJoint{};
    joint->dLimit[0] = joint->dLimit[1] = limit;
    joint->iKind = kind;
    joint->bUsed = joint->bActive = true;
    joint->hObjectA = objectA;
    joint->hObjectB = objectB;
    joint->iState = 1;
    RigidBodySimulation.FindBody(objectA, &joint->pBodyA);
    RigidBodySimulation.FindBody(objectB, &joint->pBodyB);
    if (!joint->pBodyA && !joint->pBodyB) {
        *joint = RigidBodyJoint{};
        return;
    }
    SocketOrZero(objectA, socketA, joint->vAnchorA);
    SocketOrZero(objectB, socketB, joint->vAnchorB);
    Axis(objectA, axisSocketA, 1.0, joint->vAxisA);
    Axis(objectB, axisSocketB, -1.0, joint->vAxisB);
    for (int i = 0; i < 3; ++i) {
        joint->vAnchorACopy[i] = joint->vAnchorA[i];
        joint->vAnchorBCopy[i] = joint->vAnchorB[i];
        joint->vAxisACopy[i] = joint->vAxisA[i];
        joint->vAxisBCopy[i] = joint->vAxisB[i];
    }
    ListJoint(joint->pBodyA, joint);
    ListJoint(joint->pBodyB, joint);
}

void ERigidBodyJointsMgr::RemoveJointsOfObject(HOBJECT object) {
    if (!object) return;
    for (RigidBodyJoint& j : m_Joints) {
        if (!j.bUsed || (j.hObjectA != object && j.hObjectB != object)) continue;
        UnlistJoint(j.pBodyA, &j);
        UnlistJoint(j.pBodyB, &j);
        j = RigidBodyJoint{};
    }
}

int ERigidBodyJointsMgr::CountJoints() const {
    int n = 0;
    for (const RigidBodyJoint& j : m_Joints) n += j.bUsed ? 1 : 0;
    return n;
}

void ERigidBodyRagDoll::Update() {
    if (!m_bActive) return;
    if (m_dTimeSinceWake > kRagDollSleepAfter) {
        for (RigidBodySlot* slot : m_pSlots)
            if (slot && slot->pBody) slot->pBody->Sleep();
        m_bActive = false;
    }
    m_dTotalTime += Engine.m_fFrameTime;
    m_dTimeSinceWake += Engine.m_fFrameTime;
}

void ERigidBodyRagDoll::WakeAll() {
    m_dTimeSinceWake = 0.0;
    m_bActive = true;
    for (RigidBodySlot* slot : m_pSlots)
        if (slot && slot->pBody) slot->pBody->Wake();
}

void ERigidBodyRagDoll::Destroy() {
    if (!m_bPresent) return;
    for (RigidBodySlot*& slot : m_pSlots) {
        RigidBodySimulation.DeleteBody(slot);
        slot = nullptr;
    }
    for (HOBJECT& object : m_hObjects) {
        Engine.DeleteObject(object);
        object = nullptr;
    }
    CollisionMgr.RemoveFinder(m_pFinder);
    m_pFinder = nullptr;
    m_pSkinMesh = nullptr;
    m_bPresent = false;
}
