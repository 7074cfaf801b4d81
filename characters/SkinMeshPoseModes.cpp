// The physics-driven pose modes of a skinned-mesh instance: the bone measurements and twist
// references made at creation, the solver that rebuilds the node matrices from target positions,
// and the rag-doll mode's frame with its arm bracing and fall poses.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "characters/CharacterRagDoll.h"
#include "characters/SkinMesh.h"
#include "characters/SkinMeshBase.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Settings.h"
#include "physics/GeometryHelpers.h"
#include "physics/RigidBodyJoints.h"

namespace {

// Positions of the bone table (the order of the model's bone names).
enum {
    // These values index m_pBones directly. The two legs are not numbered alike: the right one
    // runs 6, 7, 8 while the left one is 5, 11, 12, so a left bone can't be reached from its right
    // twin by a fixed offset.
    TB_ROOT = 0,
    TB_L_THIGH = 5,
    TB_R_THIGH = 6,
    TB_R_CALF = 7,
    TB_R_FOOT = 8,
    TB_L_CALF = 11,
    TB_L_FOOT = 12,
    TB_NECK = 15,
    TB_HEAD = 16,
    TB_HEADNUB = 17,
    TB_R_UPPERARM = 20,
    TB_R_FOREARM = 21,
    TB_R_HAND = 22,
    TB_L_UPPERARM = 23,
    TB_L_FOREARM = 24,
    TB_L_HAND = 25
};

D3DXVECTOR3 Translation(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }
// A zero vector comes back as zero, because the divisor falls back to 1, so callers get no NaN
// from coincident points.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
    const float l = D3DXVec3Length(&v);
    return v / (l > 0.0f ? l : 1.0f);
}
float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}
D3DXVECTOR3 CrossOf(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

// The rotation turning u onto v; identity for short or nearly equal directions.
D3DXMATRIX TurnOnto(const D3DXVECTOR3& u, const D3DXVECTOR3& v) {
    D3DXMATRIX r;
    D3DXMatrixIdentity(&r);
    const float lu = D3DXVec3Length(&u), lv = D3DXVec3Length(&v);
    if (lu < 0.01f || lv < 0.01f) return r;
    // Rounding can push the quotient slightly past 1, for instance to 1.0000001, where acos would
    // return NaN.
    const float cosine = std::clamp(D3DXVec3Dot(&u, &v) / (lu * lv), -1.0f, 1.0f);
    const float angle = std::acos(cosine);
    // Written as a negated comparison so that a NaN angle also returns the identity.
    if (!(angle > 0.01f)) return r;
    D3DXVECTOR3 axis = CrossOf(u, v);
    // Opposite directions have a cross product of zero, which can't serve as an axis. Any
    // perpendicular of the longer vector gives a valid half turn instead.
    if (D3DXVec3Length(&axis) < 0.01f) {
        const D3DXVECTOR3 longer = lu >= lv ? u : v;
        PerpendicularVector(&axis, &longer);
    }
    D3DXMatrixRotationAxis(&r, &axis, angle);
    return r;
}

}  // namespace

// Slots 0 to 7 take limb segment lengths in the order of the limbs table, 8 to 11 torso, shoulder
// and head distances, and 12 to 14 ratios derived from them. Distances come from the combined
// matrices, so the skeleton must already be combined when this runs. If a listed bone is missing,
// every slot and trunk offset stays zero.
void ESkinMesh::MeasureBones() {
    for (float& m : m_fBoneMeasurements) m = 0.0f;
    for (D3DXVECTOR3& v : m_vTrunkOffsets) v = D3DXVECTOR3(0, 0, 0);
    for (int b : {TB_L_HAND, TB_L_FOREARM, TB_L_UPPERARM, TB_R_HAND, TB_R_FOREARM, TB_R_UPPERARM, TB_L_FOOT, TB_L_CALF,
                  TB_L_THIGH, TB_R_FOOT, TB_R_CALF, TB_R_THIGH, TB_NECK, TB_HEAD, TB_HEADNUB})
        if (!m_pBones[b]) return;
    auto P = [&](int b) { return Translation(m_pBones[b]->mCombined); };
    const int limbs[8][2] = {{TB_L_HAND, TB_L_FOREARM},     {TB_L_FOREARM, TB_L_UPPERARM}, {TB_R_HAND, TB_R_FOREARM},
                             {TB_R_FOREARM, TB_R_UPPERARM}, {TB_L_FOOT, TB_L_CALF},        {TB_L_CALF, TB_L_THIGH},
                             {TB_R_FOOT, TB_R_CALF},        {TB_R_CALF, TB_R_THIGH}};
    for (int i = 0; i < 8; ++i) m_fBoneMeasurements[i] = Distance(P(limbs[i][0]), P(limbs[i][1]));
    const D3DXVECTOR3 hips = (P(TB_L_THIGH) + P(TB_R_THIGH)) * 0.5f;
    const D3DXVECTOR3 shoulders = (P(TB_L_UPPERARM) + P(TB_R_UPPERARM)) * 0.5f;
    const float hipsToHead = Distance(hips, P(TB_HEAD));
    const float width = Distance(P(TB_L_UPPERARM), P(TB_R_UPPERARM));
    m_fBoneMeasurements[8] = hipsToHead;
    m_fBoneMeasurements[9] = width;
    m_fBoneMeasurements[10] = Distance(P(TB_HEADNUB), P(TB_HEAD));
    m_fBoneMeasurements[11] = Distance(P(TB_HEAD), P(TB_NECK));
    // Where the shoulders sit between hips and head, moved to the range -0.5 to 0.5. With 0.6 from
    // hips to shoulders and 0.8 from hips to head this is 0.75 - 0.5 = 0.25; a zero hips-to-head
    // distance gives -0.5.
    m_fBoneMeasurements[12] =
        (hipsToHead > 0.0f ? std::clamp(Distance(hips, shoulders) / hipsToHead, 0.0f, 1.0f) : 0.0f) - 0.5f;
    // Half the hip width as a share of the shoulder width, stored negative: 0.1 over 0.4 gives
    // -0.25. The clamp keeps it between -0.5 and 0.
    m_fBoneMeasurements[13] = width > 0.0f ? -std::clamp(Distance(hips, P(TB_L_THIGH)) / width, 0.0f, 0.5f) : 0.0f;
    m_fBoneMeasurements[14] = std::clamp(0.5f - m_fBoneMeasurements[13], 0.0f, 0.5f);
    ESkinMeshNode* root = m_pBones[TB_ROOT];
    const char* const trunk[3] = {"Bip01_Pelvis", "Bip01_Spine", "Bip01_Spine1"};
    for (int i = 0; i < 3; ++i) {
        ESkinMeshNode* n = nullptr;
        // The offsets are differences in the combined space, not in the root's own axes. A trunk
        // node that isn't found leaves its offset at the zero set above.
        if (root && FindNode(trunk[i], &n) && n)
            m_vTrunkOffsets[i] = Translation(n->mCombined) - Translation(root->mCombined);
    }
}

// Picks the child that decides a node's direction: the second child when there are several, the
// only child otherwise, and -1 for a leaf. The twist search and the solver both use it, so a
// reference stored on a child is the one the solver later reads.
int32_t ESkinMesh::PosingChild(int32_t node) const {
    const int32_t first = m_pNodes[node].iFirstChild;
    if (first < 0) return -1;
    return m_pNodes[first].iNextSibling >= 0 ? m_pNodes[first].iNextSibling : first;
}

namespace {

// The twist references depend only on the node table's links and its rest and combined matrices
// at creation, the same for every instance of a model in every world; the 360-step search per bone
// is kept for the newest inputs and given again when every input byte is the same.
struct STwistMemo {
    std::vector<uint8_t> input;
    std::vector<std::pair<D3DXVECTOR3, int32_t>> output;
};
constexpr size_t kKeptTwistMemos = 8;

// Never destroyed: the manager's destructor at exit empties it after every function-local static
// is gone.
std::vector<STwistMemo>& TwistMemos() {
    static std::vector<STwistMemo>* const memos = new std::vector<STwistMemo>;
    return *memos;
}

// Copies the raw bytes of a value, so T must be plain data without padding. Callers append single
// fields rather than whole nodes, which keeps pointers and padding out of the comparison.
template <typename T>
void Append(std::vector<uint8_t>* bytes, const T& value) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    bytes->insert(bytes->end(), p, p + sizeof value);
}

}  // namespace

// The vector object itself survives, so twist references can still be computed and kept after this
// call.
void ESkinMesh::ReleaseKeptTwistReferences() {
    TwistMemos().clear();
    TwistMemos().shrink_to_fit();
}

// Builds the key from the node table, then either copies a kept result or runs the search and
// keeps its outcome. Does nothing when a thigh, the root or the neck is missing, since the search
// takes its body axes from them.
void ESkinMesh::ComputeTwistReferences() {
    if (!m_pBones[TB_L_THIGH] || !m_pBones[TB_R_THIGH] || !m_pBones[TB_ROOT] || !m_pBones[TB_NECK]) return;
    STwistMemo memo;
    for (int bone : {TB_L_THIGH, TB_R_THIGH, TB_ROOT, TB_NECK}) Append(&memo.input, m_pBones[bone]->iIndex);
    Append(&memo.input, m_iNumNodes);
    for (int32_t i = 0; i < m_iNumNodes; ++i) {
        const ESkinMeshNode& n = m_pNodes[i];
        Append(&memo.input, n.iFirstChild);
        Append(&memo.input, n.iNextSibling);
        Append(&memo.input, n.mRestLocal);
        Append(&memo.input, n.mCombined);
        // The old reference and kind belong to the key because the search leaves some nodes
        // untouched and copies others from their parent. They have to be recorded before the
        // search overwrites them.
        Append(&memo.input, n.vTwistReference);
        Append(&memo.input, n.iTwistKind);
    }
    std::vector<STwistMemo>& memos = TwistMemos();
    const auto kept =
        std::find_if(memos.begin(), memos.end(), [&](const STwistMemo& m) { return m.input == memo.input; });
    if (kept != memos.end()) {
        for (int32_t i = 0; i < m_iNumNodes; ++i) {
            m_pNodes[i].vTwistReference = kept->output[static_cast<size_t>(i)].first;
            m_pNodes[i].iTwistKind = kept->output[static_cast<size_t>(i)].second;
        }
        // Moves the hit to the end, so the front stays the least recently used entry: a hit on B
        // in A B C D leaves A C D B. The erase below relies on that order.
        std::rotate(kept, kept + 1, memos.end());
        return;
    }
    SearchTwistReferences();
    for (int32_t i = 0; i < m_iNumNodes; ++i)
        memo.output.emplace_back(m_pNodes[i].vTwistReference, m_pNodes[i].iTwistKind);
    if (memos.size() >= kKeptTwistMemos) memos.erase(memos.begin());
    memos.push_back(std::move(memo));
}

// Gives each posing child a point, in its parent's space, that shows which way the bone is rolled.
// The body axes come from thighs, root and neck; side is recomputed from up and front so that the
// three are perpendicular. The result is written to the child, not to the node being visited.
void ESkinMesh::SearchTwistReferences() {
    auto P = [&](const ESkinMeshNode* n) { return Translation(n->mCombined); };
    D3DXVECTOR3 side = P(m_pBones[TB_R_THIGH]) - P(m_pBones[TB_L_THIGH]);
    const D3DXVECTOR3 up = Unit(P(m_pBones[TB_NECK]) - P(m_pBones[TB_ROOT]));
    const D3DXVECTOR3 front = Unit(CrossOf(side, up));
    side = Unit(CrossOf(up, front));
    const D3DXVECTOR3 axes[3] = {front, up, side};
    for (int32_t i = 0; i < m_iNumNodes; ++i) {
        const int32_t c = PosingChild(i);
        if (c < 0) continue;
        ESkinMeshNode& node = m_pNodes[i];
        ESkinMeshNode& child = m_pNodes[c];
        const D3DXVECTOR3 rest = Translation(child.mRestLocal);
        // A bone of zero length has no direction to turn about, so the child inherits its parent
        // node's reference. This works along a chain because the parent's values were set on an
        // earlier pass.
        if (D3DXVec3Length(&rest) == 0.0f) {
            child.vTwistReference = node.vTwistReference;
            child.iTwistKind = node.iTwistKind;
            continue;
        }
        const D3DXVECTOR3 bone = Unit(P(&child) - P(&node));
        const float cf = std::fabs(D3DXVec3Dot(&front, &bone)), cu = std::fabs(D3DXVec3Dot(&up, &bone)),
                    cs = std::fabs(D3DXVec3Dot(&side, &bone));
        // Chooses the body axis least parallel to the bone, as one along it would say nothing
        // about roll. For an upright bone with cf 0.1, cu 0.99 and cs 0.05 the kind is 2, side. On
        // ties side wins over up, and up over front.
        int kind = 0;
        if (cu <= cf && cu <= cs) kind = 1;
        if (cs <= cf && cs <= cu) kind = 2;
        child.iTwistKind = kind;
        D3DXVECTOR3 p;
        PerpendicularVector(&p, &rest);
        // Adding the rest offset puts the point beside the child's joint. Turning it about the
        // bone then circles that joint, one degree per step.
        p += rest;
        float best = 1e30f;
        for (int deg = 0; deg < 360; ++deg) {
            D3DXMATRIX turn;
            D3DXMatrixRotationAxis(&turn, &rest, static_cast<float>(deg) * 3.14159265f / 180.0f);
            D3DXVECTOR3 local, world;
            D3DXVec3TransformCoord(&local, &p, &turn);
            TransformPoint(&world, &local, &node.mCombined);
            const D3DXVECTOR3 difference = Unit(world - P(&child)) - axes[kind];
            const float d = D3DXVec3Length(&difference);
            if (d < best) {
                best = d;
                child.vTwistReference = local;
            }
        }
    }
}

// Rebuilds local and combined matrices from the target positions in one pass. Parents must come
// before their children in the node table, because each node reads its parent's finished
// mCombined. The initial identities give a node skipped for lack of a frame harmless matrices for
// its children to build on.
void ESkinMesh::InverseKinematics() {
    for (int32_t i = 0; i < m_iNumNodes; ++i) {
        D3DXMatrixIdentity(&m_pNodes[i].mLocal);
        D3DXMatrixIdentity(&m_pNodes[i].mCombined);
    }
    for (int32_t i = 0; i < m_iNumNodes; ++i) {
        ESkinMeshNode& n = m_pNodes[i];
        if (!n.pFrame) {
            Console.Print("ERROR in InverseKinematics(): pMirrorFrame is NULL!");
            continue;
        }
        if (n.iParent < 0) {
            // A parentless node takes only its target position; it gets no rotation here.
            D3DXMatrixTranslation(&n.mLocal, n.vTargetPosition.x, n.vTargetPosition.y, n.vTargetPosition.z);
            n.mCombined = n.mLocal;
            continue;
        }
        const ESkinMeshNode& parent = m_pNodes[n.iParent];
        if (n.bRestPose) {
            n.mLocal = n.mRestLocal;
        } else {
            // The frame's matrix with its translation stretched to the simulated bone length.
            D3DXMATRIX m = n.mRestLocal;
            const D3DXVECTOR3 offset = Translation(m);
            const float length = Distance(n.vTargetPosition, Translation(parent.mCombined));
            const float restLength = D3DXVec3Length(&offset);
            // With a rest length of 10 and a simulated length of 12 the offset is scaled by 1.2. A
            // zero rest offset is kept, which avoids a division by zero.
            D3DXVECTOR3 t = restLength > 0.0f ? offset * (length / restLength) : offset;
            if (D3DXVec3Length(&t) < 0.00001f) t = D3DXVECTOR3(0, 0, 0);
            m._41 = t.x;
            m._42 = t.y;
            m._43 = t.z;
            const int32_t first = n.iFirstChild;
            // An only child with an empty name also makes this node a leaf, so it gets no
            // direction from that child.
            const bool leaf = first < 0 || (m_pNodes[first].szName[0] == '\0' && m_pNodes[first].iNextSibling < 0);
            if (leaf) {
                n.mLocal = m;
            } else {
                const ESkinMeshNode& child = m_pNodes[PosingChild(i)];
                D3DXMATRIX w, inverse;
                // w is where the node would be without a turn of its own. Its inverse brings the
                // child's target into that frame, where it can be compared with the rest offset u.
                D3DXMatrixMultiply(&w, &m, &parent.mCombined);
                D3DXMatrixInverse(&inverse, nullptr, &w);
                const D3DXVECTOR3 u = Translation(child.mRestLocal);
                D3DXVECTOR3 v;
                TransformPoint(&v, &child.vTargetPosition, &inverse);
                const D3DXMATRIX r1 = TurnOnto(u, v);
                // Twist about the new bone direction: the child's reference onto its twist point.
                D3DXVECTOR3 reference, twist;
                D3DXVec3TransformNormal(&reference, &child.vTwistReference, &r1);
                const D3DXVECTOR3 twistWorld = child.vTargetPosition + child.vTwistOffset;
                TransformPoint(&twist, &twistWorld, &inverse);
                twist -= v;
                const D3DXVECTOR3 axis = Unit(v);
                // Removing the part along the bone leaves two vectors perpendicular to it, so the
                // second turn only rolls the bone and keeps the direction set by r1.
                reference -= axis * D3DXVec3Dot(&reference, &axis);
                twist -= axis * D3DXVec3Dot(&twist, &axis);
                const D3DXMATRIX r2 = TurnOnto(reference, twist);
                D3DXMATRIX both;
                // Matrices act on row vectors, so the left factor applies first: aim, then roll,
                // then the stretched rest matrix.
                D3DXMatrixMultiply(&both, &r1, &r2);
                D3DXMatrixMultiply(&n.mLocal, &both, &m);
            }
        }
        D3DXMatrixMultiply(&n.mCombined, &n.mLocal, &parent.mCombined);
    }
}

// Turns the given node, its later siblings and all their descendants about the pivot. Callers pass
// a first child to turn everything below a bone; passing the bone itself would drag its siblings
// along. An index of -1 ends the recursion.
void ESkinMesh::RotateBranch(int node, const D3DXVECTOR3& pivot, const D3DXMATRIX& rotation) {
    for (int i = node; i >= 0 && i < m_iNumNodes; i = m_pNodes[i].iNextSibling) {
        D3DXVECTOR3 d = m_pNodes[i].vTargetPosition - pivot, turned;
        D3DXVec3TransformNormal(&turned, &d, &rotation);
        m_pNodes[i].vTargetPosition = pivot + turned;
        RotateBranch(m_pNodes[i].iFirstChild, pivot, rotation);
    }
}

// Swings both arms about the normal of the torso plane, changing target positions only, so it must
// run before InverseKinematics. The arms are turned even without a rag doll; only the collision
// response needs one.
void ESkinMesh::BraceArms() {
    ESkinMeshNode *lArm = m_pBones[TB_L_UPPERARM], *rArm = m_pBones[TB_R_UPPERARM];
    ESkinMeshNode *lHand = m_pBones[TB_L_HAND], *rHand = m_pBones[TB_R_HAND];
    if (!lArm || !rArm || !lHand || !rHand || !m_pBones[TB_L_THIGH] || !m_pBones[TB_R_THIGH]) return;
    const double r = std::clamp(m_dFallTimer / 0.3, 0.0, 1.0);
    m_dArmAngle[0] = m_dArmMaxAngle[0] * r;
    // The right arm lags by 5 percent: at a timer of 0.15 the left has half its maximum angle and
    // the right 0.475 of it.
    m_dArmAngle[1] = m_dArmMaxAngle[1] * std::clamp(m_dFallTimer * 0.95 / 0.3, 0.0, 1.0);
    const D3DXVECTOR3 hips = (m_pBones[TB_L_THIGH]->vTargetPosition + m_pBones[TB_R_THIGH]->vTargetPosition) * 0.5f;
    const D3DXVECTOR3 shoulders = (lArm->vTargetPosition + rArm->vTargetPosition) * 0.5f;
    const D3DXVECTOR3 spine = shoulders - hips;
    const D3DXVECTOR3 w = CrossOf(rArm->vTargetPosition - lArm->vTargetPosition, spine);
    // a is the torso normal. e lies in the torso plane, perpendicular to the spine, and points
    // from the left shoulder towards the right.
    const D3DXVECTOR3 a = Unit(w), e = Unit(CrossOf(spine, w));
    ESkinMeshNode* arms[2] = {lArm, rArm};
    for (int side = 0; side < 2; ++side) {
        D3DXMATRIX turn;
        D3DXMatrixRotationAxis(&turn, &a, static_cast<float>(m_dArmAngle[side]));
        const D3DXVECTOR3 pivot = arms[side]->vTargetPosition;
        ESkinMeshNode& arm = *arms[side];
        arm.vTargetPosition = pivot;
        RotateBranch(arm.iFirstChild, pivot, turn);
    }
    if (!m_pRagDoll) return;
    const bool leftHits = m_pRagDoll->SegmentHitsWorld(lArm->vTargetPosition, lHand->vTargetPosition);
    const bool rightHits = m_pRagDoll->SegmentHitsWorld(rArm->vTargetPosition, rHand->vTargetPosition);
    if (leftHits && rightHits) {
        const double drop = Engine.m_fFrameTime * Settings.SkinMeshSpeed * 2.0;
        // Lowers the maximum rather than the current angle, so the arms fold back from the next
        // call on. A frame time of 0.02 at speed 1 takes off 0.04, down to zero at the least.
        for (double& m : m_dArmMaxAngle) m = std::max(0.0, m - drop);
    } else if (leftHits) {
        m_pRagDoll->ShiftRightArm(&e);
    } else if (rightHits) {
        const D3DXVECTOR3 back = -e;
        m_pRagDoll->ShiftLeftArm(&back);
    }
}

// Must follow InverseKinematics, which rewrites mLocal. Only the local matrix changes here;
// mCombined keeps the solver's value.
void ESkinMesh::ApplyHeadFallPose() {
    if (!m_pBones[TB_HEAD]) return;
    D3DXMATRIX nod, local = m_pBones[TB_HEAD]->mLocal;
    D3DXMatrixRotationX(&nod, static_cast<float>(m_dHeadNodAngle));
    D3DXMatrixMultiply(&m_pBones[TB_HEAD]->mLocal, &local, &nod);
}

void ESkinMesh::ApplyFeetFallPose() {
    if (!m_pBones[TB_L_FOOT] || !m_pBones[TB_R_FOOT]) return;
    const int feet[2] = {TB_L_FOOT, TB_R_FOOT};
    for (int side = 0; side < 2; ++side) {
        D3DXMATRIX turn, local = m_pBones[feet[side]]->mLocal;
        D3DXMatrixRotationX(&turn, static_cast<float>(m_dFootAngle[side]));
        D3DXMatrixMultiply(&m_pBones[feet[side]]->mLocal, &local, &turn);
    }
}

// Runs one frame of either physics mode. The rigid mode copies joint positions and solves. The
// other restarts or updates the rag doll, then braces the arms, solves, and adds the head and foot
// turns.
void ESkinMesh::UpdatePhysicsPose() {
    const double grow = Engine.m_fFrameTime * Settings.SkinMeshSpeed;
    if (m_iLayerModes[0] == LAYER_RIGID_RAGDOLL) {
        // Without a rigid-body rag doll, or while it sleeps, the skeleton keeps its pose.
        if (m_pRigidRagDoll) {
            m_pRigidRagDoll->Update();
            if (m_pRigidRagDoll->m_bActive) {
                for (int32_t i = 0; i < m_iNumNodes; ++i) m_pNodes[i].vTargetPosition = m_pNodes[i].vJointPosition;
                InverseKinematics();
            }
        }
        m_dFallTimer += grow;
        return;
    }
    // A rag doll missing a named particle or one of its bones is not run.
    if (m_pRagDoll && m_pRagDoll->IsComplete()) {
        // A rag doll that was only marked by a hit is placed on the pose it had, which is kept for a
        // take-over after an early break.
        if (m_pRagDoll->m_bActive && !m_pRagDoll->m_bPlaced) {
            for (int32_t i = 0; i < m_iNumNodes; ++i) {
                m_pNodes[i].mSavedLocal = m_pNodes[i].mLocal;
                m_pNodes[i].mSavedCombined = m_pNodes[i].mCombined;
            }
            m_pRagDoll->Start(true);
        }
        m_pRagDoll->Update();
        if (m_pRagDoll->m_bBroken && !m_bRagDollTookOver) {
            // Nodes up to the root bone's index return to the saved pose and later ones to their
            // rest matrices. Without a root bone the index is -1, so every node takes its rest
            // matrix.
            const int32_t root = m_pBones[TB_ROOT] ? m_pBones[TB_ROOT]->iIndex : -1;
            for (int32_t i = 0; i < m_iNumNodes; ++i) {
                ESkinMeshNode& n = m_pNodes[i];
                if (i <= root) {
                    n.mLocal = n.mSavedLocal;
                    n.mCombined = n.mSavedCombined;
                } else {
                    n.mLocal = n.mRestLocal;
                }
            }
            // Recombines in table order, so a parent is ready before its children.
            for (int32_t i = 1; i < m_iNumNodes; ++i)
                if (m_pNodes[i].iParent >= 0)
                    D3DXMatrixMultiply(&m_pNodes[i].mCombined, &m_pNodes[i].mLocal,
                                       &m_pNodes[m_pNodes[i].iParent].mCombined);
            for (int32_t i = 0; i < m_iNumNodes; ++i)
                m_pNodes[i].vJointPosition = m_pNodes[i].vTargetPosition = Translation(m_pNodes[i].mCombined);
            m_pRagDoll->Start(true);
            m_pRagDoll->Update();
            // Limits the take-over to one time while this flag stays set.
            m_bRagDollTookOver = true;
        }
    }
    for (int32_t i = 0; i < m_iNumNodes; ++i) m_pNodes[i].vTargetPosition = m_pNodes[i].vJointPosition;
    // The order matters: bracing edits the targets the solver reads, while the head and foot poses
    // edit the local matrices it writes.
    BraceArms();
    InverseKinematics();
    ApplyHeadFallPose();
    ApplyFeetFallPose();
    m_dFallTimer += grow;
}
