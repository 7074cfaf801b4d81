/*
 * Ties rigid bodies together by joints and lays a skinned character's bones on the bodies of its
 * rag doll. AddJoint takes a free entry of one fixed pool, reads anchors and axes from mesh
 * sockets and lists the entry with each body it found; RemoveJointsOfObject undoes both steps, so
 * the pool and the body lists must change together. The rag doll is driven by Update, which turns
 * socket positions into joint positions through UpdateBones and puts the bodies to sleep some time
 * after WakeAll. Destroy gives up its bodies, objects and finder.
 */
#include "physics/RigidBodyJoints.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "characters/SkinMesh.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "physics/CollisionMgr.h"
#include "physics/RigidBodySimulation.h"
#include "render/MeshSockets.h"

namespace {

// A socket vector shorter than this is too short to give a direction, so Axis replaces it.
const double kShortAxis = 0.1;
const double kRagDollSleepAfter = 5.0;

// The bodies of the rag doll, in the order of its object table.
enum {
    RAGDOLL_TORSO,
    RAGDOLL_HEAD,
    RAGDOLL_L_UPPERARM,
    RAGDOLL_R_UPPERARM,
    RAGDOLL_L_FOREARM,
    RAGDOLL_R_FOREARM,
    RAGDOLL_L_THIGH,
    RAGDOLL_R_THIGH,
    RAGDOLL_L_CALF,
    RAGDOLL_R_CALF
};
// Entries of the skinned mesh's bone table.
enum {
    BIP_ROOT = 0,
    // Entries 2 and 3 have no name here; UpdateBones reaches them as BIP_PELVIS + k.
    BIP_PELVIS = 1,
    BIP_L_THIGH = 5,
    BIP_R_THIGH = 6,
    BIP_R_CALF = 7,
    BIP_R_FOOT = 8,
    BIP_R_TOE0 = 9,
    BIP_R_TOE0NUB = 10,
    BIP_L_CALF = 11,
    BIP_L_FOOT = 12,
    BIP_L_TOE0 = 13,
    BIP_L_TOE0NUB = 14,
    BIP_NECK = 15,
    BIP_HEAD = 16,
    BIP_HEADNUB = 17,
    BIP_L_CLAVICLE = 18,
    BIP_R_CLAVICLE = 19,
    BIP_R_UPPERARM = 20,
    BIP_R_FOREARM = 21,
    BIP_R_HAND = 22,
    BIP_L_UPPERARM = 23,
    BIP_L_FOREARM = 24,
    BIP_L_HAND = 25,
    BIP_R_FINGER0 = 26,
    BIP_L_FINGER0 = 38
};
// Entries of the skinned mesh's bone measurements.
enum { kLeftHandToForearm = 0, kLeftForearmToUpperArm = 1, kNeckLength = 11, kShoulderHeight = 12 };
const float kArmSocketDrop = 0.3f;
const float kMinTrunkOffset = 1.0f;
const float kToeReach = 10.0f;
const float kToeNubReach = 20.0f;
// Share of the way from upper arm to head: an arm at (10, 0, 40) and a head at (0, 0, 50) put the
// clavicle at (3, 0, 47).
const float kClavicleTowardsHead = 0.7f;
const float kStretchedJoint = 3.0f;

// The result is zeroed first, so an empty name and a socket that is not found both give (0, 0, 0).
void SocketOrZero(HOBJECT object, const char* socket, double out[3]) {
    out[0] = out[1] = out[2] = 0.0;
    float v[3] = {0, 0, 0};
    if (socket && socket[0] && MeshSocketsMgr.GetSocketDV(object, socket, v))
        for (int i = 0; i < 3; ++i) out[i] = v[i];
}

// Without a socket name the axis stays zero. With one it always has a direction: a socket that is
// missing or too near the origin, such as (0.05, 0, 0.05) with length 0.07, becomes (0, 0,
// replacementZ).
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
    // Each pass moves the last used entry into the first gap, so {A, N, empty, D} becomes {A, N,
    // D, empty}; the order of entries is not kept. It ends when no gap lies before a used entry,
    // which also covers an empty list (0 > -1).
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

// Shifts the later entries down by one, which keeps the list packed and in order. A joint that is
// not listed changes nothing.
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

// Either object may be null, and either may lack a body, as long as one body is found. The caller
// gets no result back; only a full pool is reported, on the console.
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
    // The entry is already marked used, so it has to be reset to return to the pool.
    if (!joint->pBodyA && !joint->pBodyB) {
        *joint = RigidBodyJoint{};
        return;
    }
    SocketOrZero(objectA, socketA, joint->vAnchorA);
    SocketOrZero(objectB, socketB, joint->vAnchorB);
    Axis(objectA, axisSocketA, 1.0, joint->vAxisA);
    // The replacement axis of B points against that of A: -1 on z where A gets 1.
    Axis(objectB, axisSocketB, -1.0, joint->vAxisB);
    for (int i = 0; i < 3; ++i) {
        joint->vAnchorACopy[i] = joint->vAnchorA[i];
        joint->vAnchorBCopy[i] = joint->vAnchorB[i];
        joint->vAxisACopy[i] = joint->vAxisA[i];
        joint->vAxisBCopy[i] = joint->vAxisB[i];
    }
    // The bodies hold plain pointers into m_Joints, so from here on the entry must be unlisted
    // before it is reset or reused.
    ListJoint(joint->pBodyA, joint);
    ListJoint(joint->pBodyB, joint);
}

// Has to run while the bodies of these joints still exist, because UnlistJoint reaches their lists
// through the stored pointers. The reset comes last, since it clears those pointers.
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

// The time is tested before the frame is added: with a frame time of 0.5, eleven calls bring it to
// 5.5 and the twelfth puts the bodies to sleep. That call still lays the bones first, so the mesh
// keeps the final pose.
void ERigidBodyRagDoll::Update() {
    if (!m_bActive) return;
    UpdateBones();
    if (m_dTimeSinceWake > kRagDollSleepAfter) {
        for (RigidBodySlot* slot : m_pSlots)
            if (slot && slot->pBody) slot->pBody->Sleep();
        m_bActive = false;
    }
    m_dTotalTime += Engine.m_fFrameTime;
    m_dTimeSinceWake += Engine.m_fFrameTime;
}

// Restarts the countdown to sleep; m_dTotalTime runs on.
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
    // Lets missing sockets be reported again by the next bone update of a doll set up here.
    m_bSocketsReported = false;
}

void ERigidBodyRagDoll::SetArmSockets() {
    if (!m_pSkinMesh) return;
    const float* measures = m_pSkinMesh->m_fBoneMeasurements;
    const float armLength = measures[kLeftHandToForearm] + measures[kLeftForearmToUpperArm];
    const float h = measures[kShoulderHeight];
    // With an arm measure of 12 and an arm length of 30 the drop is 12 * 0.5 / 30 = 0.2. Without a
    // positive arm length the fixed drop avoids a division by zero.
    const float d = armLength > 0.0f ? m_fArmMeasure * 0.5f / armLength : kArmSocketDrop;
    HOBJECT torso = m_hObjects[RAGDOLL_TORSO];
    for (const char* name : {"lewa_reka", "lewa_reka1", "lewa_reka2", "prawa_reka", "prawa_reka1", "prawa_reka2",
                             "lewa_reka3", "lewa_reka4", "prawa_reka3", "prawa_reka4"}) {
        float v[3];
        // A socket reported missing once is passed over quietly afterwards.
        if (m_bSocketsReported && !MeshSocketsMgr.GetSocketWorldPos(torso, name, v)) continue;
        if (!MeshSocketsMgr.GetSocketDV(torso, name, v)) continue;
        // Only the height changes, x and y stay as read. Names ending in 3 or 4 sit lower by the
        // drop: for h = 5 and d = 0.2 they get 4.8, the others 5.
        v[2] = std::strchr("34", name[std::strlen(name) - 1]) ? h - d : h;
        MeshSocketsMgr.SetRagDollSocketDV(torso, name, v);
    }
}

// The order of steps matters, as later bones are computed from joints placed earlier: neck and
// clavicles need the head, toes need the feet. The arm sockets are set first because the upper
// arms are read from them.
void ERigidBodyRagDoll::UpdateBones() {
    if (!m_bPresent || !m_pSkinMesh) return;
    ESkinMesh& skin = *m_pSkinMesh;
    SetArmSockets();
    HOBJECT torso = m_hObjects[RAGDOLL_TORSO];
    D3DXVECTOR3 at(0, 0, 0);
    EOrientation orientation;
    Engine.GetPosition(torso, &at);
    Engine.GetOrientation(torso, &orientation);
    const D3DXVECTOR3 front(orientation.m_vFront), up(orientation.m_vUp), side(orientation.m_vSide);
    const D3DXVECTOR3* axes[3] = {&front, &up, &side};
    for (int32_t i = 0; i < skin.m_iNumNodes; ++i) {
        ESkinMeshNode& n = skin.m_pNodes[i];
        // Every node starts at the torso, so one that no later step reaches does not keep a
        // position from an earlier frame.
        n.vJointPosition = at;
        n.vTwistOffset = *axes[n.iTwistKind >= 0 && n.iTwistKind < 3 ? n.iTwistKind : 0];
    }
    const auto bone = [&](int entry) -> D3DXVECTOR3 {
        const ESkinMeshNode* n = skin.m_pBones[entry];
        return n ? n->vJointPosition : at;
    };
    const auto place = [&](int entry, const D3DXVECTOR3& p) {
        if (ESkinMeshNode* n = skin.m_pBones[entry]) n->vJointPosition = p;
    };
    // A bone on a socket that is missing stays where it was.
    const auto onSocket = [&](int entry, int body, const char* socket) {
        float v[3];
        if (MeshSocketsMgr.GetSocketWorldPos(m_hObjects[body], socket, v)) {
            place(entry, D3DXVECTOR3(v[0], v[1], v[2]));
            return true;
        }
        if (!m_bSocketsReported) Console.Print("ERROR in RagDoll: mesh_socket not found!");
        return false;
    };
    float v[3];
    // Node 0 is moved by its index, whether or not the bone table refers to it.
    if (MeshSocketsMgr.GetSocketWorldPos(torso, "bottom", v)) {
        if (skin.m_iNumNodes > 0) skin.m_pNodes[0].vJointPosition = D3DXVECTOR3(v[0], v[1], v[2]);
    }
    onSocket(BIP_ROOT, RAGDOLL_TORSO, "bottom");
    const D3DXVECTOR3 root = bone(BIP_ROOT);
    for (int k = 0; k < 3; ++k) {
        const float length = D3DXVec3Length(&skin.m_vTrunkOffsets[k]);
        // The three trunk bones are each measured from the root, not from one another. An offset
        // of length 0.4 is raised to 1, so none falls onto the root.
        place(BIP_PELVIS + k, root + up * std::max(length, kMinTrunkOffset));
    }
    onSocket(BIP_HEAD, RAGDOLL_TORSO, "top");
    onSocket(BIP_HEADNUB, RAGDOLL_HEAD, "top");
    // The neck continues the line from head nub to head: nub at z 60, head at z 50 and a neck
    // length of 4 give z 46. If both coincide the direction stays zero and the neck lands on the
    // head.
    D3DXVECTOR3 neck = bone(BIP_HEAD) - bone(BIP_HEADNUB);
    const float neckSpan = D3DXVec3Length(&neck);
    neck /= neckSpan > 0.0f ? neckSpan : 1.0f;
    place(BIP_NECK, bone(BIP_HEAD) + neck * skin.m_fBoneMeasurements[kNeckLength]);
    onSocket(BIP_L_UPPERARM, RAGDOLL_TORSO, "lewa_reka");
    onSocket(BIP_R_UPPERARM, RAGDOLL_TORSO, "prawa_reka");
    onSocket(BIP_L_FOREARM, RAGDOLL_L_UPPERARM, "left");
    onSocket(BIP_R_FOREARM, RAGDOLL_R_UPPERARM, "right");
    onSocket(BIP_L_HAND, RAGDOLL_L_FOREARM, "left");
    onSocket(BIP_R_HAND, RAGDOLL_R_FOREARM, "right");
    onSocket(BIP_L_THIGH, RAGDOLL_TORSO, "lewe_udo");
    onSocket(BIP_R_THIGH, RAGDOLL_TORSO, "prawe_udo");
    onSocket(BIP_L_CALF, RAGDOLL_L_THIGH, "bottom");
    onSocket(BIP_R_CALF, RAGDOLL_R_THIGH, "bottom");
    onSocket(BIP_L_FOOT, RAGDOLL_L_CALF, "bottom");
    onSocket(BIP_R_FOOT, RAGDOLL_R_CALF, "bottom");
    // The toes have no socket of their own, so they are laid ahead of the foot along the torso's
    // front.
    place(BIP_L_TOE0, bone(BIP_L_FOOT) + front * kToeReach);
    place(BIP_L_TOE0NUB, bone(BIP_L_FOOT) + front * kToeNubReach);
    place(BIP_R_TOE0, bone(BIP_R_FOOT) + front * kToeReach);
    place(BIP_R_TOE0NUB, bone(BIP_R_FOOT) + front * kToeNubReach);
    place(BIP_L_CLAVICLE, bone(BIP_L_UPPERARM) + (bone(BIP_HEAD) - bone(BIP_L_UPPERARM)) * kClavicleTowardsHead);
    place(BIP_R_CLAVICLE, bone(BIP_R_UPPERARM) + (bone(BIP_HEAD) - bone(BIP_R_UPPERARM)) * kClavicleTowardsHead);
    // Runs last, since a chain starts from joints already placed. The head nub may be moved here,
    // after its socket position has served for the neck.
    for (int entry : {BIP_L_FINGER0, BIP_R_FINGER0, BIP_HEADNUB})
        if (const ESkinMeshNode* n = skin.m_pBones[entry]) StretchBoneChain(n->iIndex);
    m_bSocketsReported = true;
}

// Follows first children in the loop and siblings by recursion, parents before children, because
// each child reads the position just given to its parent. A node without both parent and
// grandparent has no direction to follow and ends the walk.
void ERigidBodyRagDoll::StretchBoneChain(int32_t node) {
    if (!m_pSkinMesh) return;
    ESkinMesh& skin = *m_pSkinMesh;
    for (int32_t i = node; i >= 0 && i < skin.m_iNumNodes; i = skin.m_pNodes[i].iFirstChild) {
        ESkinMeshNode& n = skin.m_pNodes[i];
        const int32_t parent = n.iParent;
        if (parent < 0 || parent >= skin.m_iNumNodes) return;
        const int32_t grandparent = skin.m_pNodes[parent].iParent;
        if (grandparent < 0 || grandparent >= skin.m_iNumNodes) return;
        const D3DXVECTOR3& p = skin.m_pNodes[parent].vJointPosition;
        D3DXVECTOR3 along = p - skin.m_pNodes[grandparent].vJointPosition;
        const float length = D3DXVec3Length(&along);
        // With the grandparent at x 0 and the parent at x 4, the node goes to x 7 and its child to
        // x 10. If parent and grandparent coincide, the node lands on the parent.
        n.vJointPosition = p + along * (kStretchedJoint / (length > 0.0f ? length : 1.0f));
        if (n.iNextSibling >= 0) StretchBoneChain(n.iNextSibling);
    }
}
