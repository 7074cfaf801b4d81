/*
 * Runs one animated character: Create flattens the base mesh's frame tree into a node table, and
 * that table carries everything afterwards. Each Update lets up to four animation layers, or the
 * rag-doll solver, pose the nodes, then adds spine, head and hand turns. UpdateBoneMatrices turns
 * the local matrices into world and skinning matrices and refreshes the collision data, so it has
 * to follow Update before Render or GetSocketTransform can show the new pose. Geometry, animations
 * and texture counters belong to the base, while nodes, palettes, sockets and texture handles
 * belong to this object until Destroy.
 */
#include "characters/SkinMesh.h"

#include "characters/CharacterRagDoll.h"
#include "characters/SkinAllocation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "characters/SkinMeshBase.h"
#include "characters/SkinMeshMgr.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "game/GameServices.h"
#include "physics/CollisionMgr.h"
#include "physics/IntersectSegment.h"
#include "physics/RigidBodyJoints.h"
#include "render/Renderer.h"

namespace {

const float DEGREES_TO_RADIANS = 3.1415927f / 180.0f;
// A hidden character still animates through level frame 350, so it has taken up a pose before
// Update begins to skip it.
const int32_t LEVEL_FRAMES_BEFORE_HIDDEN_FREEZE = 350;
const uint32_t CATEGORY_NEVER_ANIMATED = 1024;
const uint32_t CATEGORY_WIDESCREEN_HIDDEN = 32 | 64 | 256;
const uint32_t CATEGORY_FROZEN_WHEN_HIDDEN = 64 | 256;
const uint32_t FLAG_NO_BONE_UPDATE = 0x8000;

// The order is a contract: m_pBones is filled index for index from this table, and
// CheckRagDollBones picks its bones by number, such as 16 for the head and 38 for the left hand's
// Finger0. Inserting or moving a name shifts them all.
const char* const kBoneNames[SKIN_BONE_TABLE_SIZE] = {
    "Bip01",
    "Bip01_Pelvis",
    "Bip01_Spine",
    "Bip01_Spine1",
    "Bip01_Spine2",
    "Bip01_L_Thigh",
    "Bip01_R_Thigh",
    "Bip01_R_Calf",
    "Bip01_R_Foot",
    "Bip01_R_Toe0",
    "Bip01_R_Toe0Nub",
    "Bip01_L_Calf",
    "Bip01_L_Foot",
    "Bip01_L_Toe0",
    "Bip01_L_Toe0Nub",
    "Bip01_Neck",
    "Bip01_Head",
    "Bip01_HeadNub",
    "Bip01_L_Clavicle",
    "Bip01_R_Clavicle",
    "Bip01_R_UpperArm",
    "Bip01_R_Forearm",
    "Bip01_R_Hand",
    "Bip01_L_UpperArm",
    "Bip01_L_Forearm",
    "Bip01_L_Hand",
    "Bip01_R_Finger0",
    "Bip01_R_Finger01",
    "Bip01_R_Finger02",
    "Bip01_R_Finger0Nub",
    "Bip01_R_Finger1",
    "Bip01_R_Finger11",
    "Bip01_R_Finger12",
    "Bip01_R_Finger1Nub",
    "Bip01_R_Finger2",
    "Bip01_R_Finger21",
    "Bip01_R_Finger22",
    "Bip01_R_Finger2Nub",
    "Bip01_L_Finger0",
    "Bip01_L_Finger01",
    "Bip01_L_Finger02",
    "Bip01_L_Finger0Nub",
    "Bip01_L_Finger1",
    "Bip01_L_Finger11",
    "Bip01_L_Finger12",
    "Bip01_L_Finger1Nub",
    "Bip01_L_Finger2",
    "Bip01_L_Finger21",
    "Bip01_L_Finger22",
    "Bip01_L_Finger2Nub",
};

// Moves the value towards the target by at most one step and stops exactly on it. With value 0.9,
// target 1.0 and step 0.3 the result is 1.0, not 1.2, so a turn cannot swing back and forth around
// its goal.
void Approach(double* value, double target, double step) {
    if (*value < target)
        *value = std::min(*value + step, target);
    else if (*value > target)
        *value = std::max(*value - step, target);
}

}  // namespace

// Leaves an empty mesh that Update, Render and GetSocketTransform ignore until Create sets
// m_bCreated. The bounding radius of 64 stands in until the first collision update measures a real
// one.
ESkinMesh::ESkinMesh()
    : m_szSourceTextures{}, m_szVariantTextures{}, m_iNumTexturePairs(0), m_iAktNodeIdx(0), m_pBase(nullptr),
      m_iNumNodes(0), m_pNodes(nullptr), m_iNumPalettes(0), m_pMeshes(nullptr), m_pSockets(nullptr),
      m_vScale(1.0f, 1.0f, 1.0f), m_bCreated(false), m_fBoundingRadius(64.0f),
      m_hObject(nullptr), m_iLayerModes{}, m_dHandRotations{}, m_pBones{}, m_pPhysicsPosition(nullptr),
      m_pRagDoll(nullptr), m_dFallTimer(0.0), m_dArmAngle{}, m_dArmMaxAngle{},
      m_dHeadNodAngle(0.0), m_dFootAngle{}, m_fBoneMeasurements{}, m_vTrunkOffsets{}, m_pRigidRagDoll(nullptr),
      m_bRagDollTookOver(false) {
    D3DXMatrixIdentity(&m_mWorld);
}

// Counts the frame, its following siblings and all their descendants; a null frame gives 0. Create
// sizes the node table from this, so it must visit the same frames as FillNodesTable.
int32_t ESkinMesh::CountNodes(const D3DXFRAME_DERIVED* frame) const {
    int32_t n = 0;
    for (const D3DXFRAME* f = frame; f; f = f->pFrameSibling) ++n;
    for (const D3DXFRAME* f = frame; f; f = f->pFrameSibling)
        n += CountNodes(static_cast<const D3DXFRAME_DERIVED*>(f->pFrameFirstChild));
    return n;
}

// Writes one node, then recurses into the sibling before the child. For a root with children A and
// B, where A has a child C, the slots are root 0, A 1, B 2, C 3. A parent therefore gets a lower
// index than its children, which UpdateBoneMatrices relies on to finish in a single pass.
void ESkinMesh::FillNodesTable(D3DXFRAME_DERIVED* frame, int32_t parent, int32_t depth) {
    char line[200];
    if (!frame) {
        Console.Print("ERROR in ESkinMesh::FillNodesTable(): pFrame==NULL");
        return;
    }
    if (m_iAktNodeIdx >= m_iNumNodes) {
        Console.Print("ERROR in ESkinMesh::FillNodesTable(): m_iAktNodeIdx>=m_iNumNodes");
        return;
    }
    // The slot is kept in a local because the recursive calls below advance m_iAktNodeIdx.
    const int32_t at = m_iAktNodeIdx;
    ESkinMeshNode& n = m_pNodes[at];
    BoundedCopy(n.szName, sizeof n.szName, frame->Name ? frame->Name : "");
    n.iParent = parent;
    // With a parent index that is not lower than the node's own, the parent's matrix would not be
    // ready when this node needs it. The case is reported and the child is not counted.
    if (parent >= at) {
        std::snprintf(line, sizeof line, "ERROR in ESkinMesh::FillNodesTable(): m_iAktNodeIdx=%d >= iParentNodeIdx=%d",
                      at, parent);
        Console.Print(line);
    } else if (parent >= 0) {
        ++m_pNodes[parent].iNumChildren;
    }
    n.iNextSibling = n.iFirstChild = -1;
    n.iNumChildren = 0;
    n.iIndex = at;
    n.pFrame = frame;
    n.iDepth = depth;
    n.bLayerMask[0] = n.bLayerMask[1] = n.bLayerMask[2] = false;
    n.Pose = strSkinPose{};
    // Animation overwrites mLocal, while mRestLocal keeps the transform that came with the frame.
    n.mLocal = frame->TransformationMatrix;
    n.mRestLocal = frame->TransformationMatrix;
    D3DXMatrixIdentity(&n.mCombined);
    if (frame->iFrameIdx != at)
        Console.Print("ERROR in ESkinMesh::FillNodesTable(): pFrame->iFrameIdx!=m_iAktNodeIdx.....");
    n.pMeshContainer = static_cast<D3DXMESHCONTAINER_DERIVED*>(frame->pMeshContainer);
    if (n.pMeshContainer && n.pMeshContainer->pNextMeshContainer)
        Console.Print("Dziwna sprawa w ESkinMesh::FillNodesTable(): pNextMeshContainer nie jest NULL...");
    ++m_iAktNodeIdx;
    if (frame->pFrameSibling) {
        // The recursive call that follows takes the next free slot, so the current counter already
        // is the sibling's index. The first child below gets its index the same way.
        n.iNextSibling = m_iAktNodeIdx;
        FillNodesTable(static_cast<D3DXFRAME_DERIVED*>(frame->pFrameSibling), parent, depth);
    }
    if (frame->pFrameFirstChild) {
        m_pNodes[at].iFirstChild = m_iAktNodeIdx;
        FillNodesTable(static_cast<D3DXFRAME_DERIVED*>(frame->pFrameFirstChild), at, depth + 1);
    }
}

// Claims a node, its later siblings and everything beneath them for layer 1, and takes them from
// layer 2. Started at the neck, it thus also covers the branches that follow the neck under the
// same parent.
void ESkinMesh::SetUpperBodyMask(int32_t node) {
    for (int32_t i = node; i >= 0 && i < m_iNumNodes; i = m_pNodes[i].iNextSibling) {
        m_pNodes[i].bLayerMask[0] = true;
        m_pNodes[i].bLayerMask[1] = false;
        if (m_pNodes[i].iFirstChild >= 0) SetUpperBodyMask(m_pNodes[i].iFirstChild);
    }
}

// Builds the mesh in dependency order: nodes, masks, palettes, link fields, bones, sockets,
// animation, textures and last the rag doll. A second call on a created mesh loads nothing and
// returns true; a failed load returns false and leaves the mesh uncreated.
bool ESkinMesh::Create(const char* path) {
    if (m_bCreated || !path) return m_bCreated;
    char line[1200];
    // Cleared first so that the test after loading can tell whether the loader really attached a
    // base.
    m_pBase = nullptr;
    if (!SkinMeshMgr.LoadSkinMesh(path, this) || !m_pBase) {
        std::snprintf(line, sizeof line, "ERROR in ESkinMesh::Create(): skin mesh=%s loading error!", path);
        Console.Print(line);
        return false;
    }
    m_iNumNodes = CountNodes(m_pBase->m_pFrameRoot);
    if (m_iNumNodes == 0) {
        std::snprintf(line, sizeof line, "ERROR in ESkinMesh::Create(): m_iNumNodes==0 - Nie ma Nodesow..., file=%s",
                      path);
        Console.Print(line);
    }
    // At least one element is allocated, so a file without nodes still gets an array; the loops
    // are bounded by m_iNumNodes and leave it alone.
    m_pNodes = NewSkinArray<ESkinMeshNode>(static_cast<size_t>(std::max(m_iNumNodes, 1)), "m_pNodes");
    m_iAktNodeIdx = 0;
    if (m_iNumNodes > 0) FillNodesTable(m_pBase->m_pFrameRoot, -1, 0);

    // Mask index k belongs to layer k + 1. Masks 0 and 1 divide the skeleton between layers 1 and
    // 2: the first node, Spine1 and the neck branches go to layer 1, and the rest stays with layer
    // 2.
    for (int32_t i = 0; i < m_iNumNodes; ++i) {
        m_pNodes[i].bLayerMask[0] = i == 0;
        m_pNodes[i].bLayerMask[1] = i != 0;
    }
    ESkinMeshNode* node = nullptr;
    if (FindNode("Bip01_Spine1", &node) && node) {
        node->bLayerMask[0] = true;
        node->bLayerMask[1] = false;
    }
    if (FindNode("Bip01_Neck", &node) && node) SetUpperBodyMask(node->iIndex);
    // Layer 3 gets the nodes whose names start with "Bone", whichever of layers 1 and 2 also moves
    // them. This comparison is case-sensitive, unlike FindNode, and it leaves out the first node.
    for (int32_t i = 1; i < m_iNumNodes; ++i)
        if (std::strncmp(m_pNodes[i].szName, "Bone", 4) == 0) m_pNodes[i].bLayerMask[2] = true;

    m_iNumPalettes = 0;
    for (int32_t i = 0; i < m_iNumNodes; ++i) m_iNumPalettes += m_pNodes[i].pMeshContainer ? 1 : 0;
    m_pMeshes = NewSkinArray<ESkinMeshPalette>(static_cast<size_t>(std::max(m_iNumPalettes, 1)), "m_pMeshes");
    // Each node with a mesh container gets one palette holding a matrix array per attribute group.
    // The containers sit in the base, so the matrices are kept here to give this character a pose
    // of its own.
    for (int32_t i = 0, p = 0; i < m_iNumNodes; ++i) {
        D3DXMESHCONTAINER_DERIVED* c = m_pNodes[i].pMeshContainer;
        if (!c) continue;
        ESkinMeshPalette& palette = m_pMeshes[p++];
        palette.iNode = i;
        palette.pMeshContainer = c;
        if (c->NumAttributeGroups > static_cast<DWORD>(MAX_NUM_ATTRIBUTE_GROUPS))
            Console.Print("ERROR in SkinMesh: MAX_NUM_ATTRIBUTE_GROUPS exceeded!");
        // Groups beyond the fixed array size get no matrices; UpdateBoneMatrices applies the same
        // limit, so both loops cover the same groups.
        const DWORD groups = std::min<DWORD>(c->NumAttributeGroups, MAX_NUM_ATTRIBUTE_GROUPS);
        for (DWORD g = 0; g < groups; ++g)
            palette.pBoneMatrices[g] =
                NewSkinArray<D3DXMATRIX>(std::max<DWORD>(c->NumPaletteEntries, 1), "pBoneMatrices[iAttrib]");
    }
    // Has to come after the masks are final, because it copies them into the link fields.
    BindLinkFields();
    for (int layer = 0; layer < SKIN_LAYERS; ++layer) {
        m_Layers[layer] = ESkinMeshAnimLayer{};
        m_Layers[layer].iLayer = layer;
        m_iLayerModes[layer] = LAYER_IDLE;
    }
    // The world matrix starts as identity even if a position was set earlier; the stored placement
    // enters it with the next SetPosition, SetOrientation or SetScale.
    D3DXMatrixIdentity(&m_mWorld);
    SkinMeshCollisions.BindToSkinMesh(m_hObject, &m_Collisions, &m_pBase->m_Collisions);
    UpdateBoneMatrices();
    FillBoneTable();
    m_bCreated = true;
    CopySockets();
    // The first animation flagged as default starts playing, but a default named by the base is
    // set afterwards and replaces it. If that name cannot be found, SetAnimation changes nothing
    // and the flagged one goes on.
    for (int i = 0; i < m_pBase->m_iNumAnimations; ++i)
        if (m_pBase->m_pAnimations[i] && m_pBase->m_pAnimations[i]->bDefault) {
            SetAnimation(m_pBase->m_pAnimations[i]->szName, true);
            break;
        }
    if (m_pBase->m_szDefaultAnimation[0]) SetAnimation(m_pBase->m_szDefaultAnimation, true);
    CreateTextures();
    for (int32_t i = 0; i < m_iNumNodes; ++i) m_pNodes[i].vTwistReference = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    MeasureBones();
    ComputeTwistReferences();
    CreateRagDoll();
    return true;
}

// The rag doll is optional: when allocation or its own Create fails, m_pRagDoll ends up null and
// the mesh is still usable. Going through DeleteRagDoll keeps the allocation count balanced.
void ESkinMesh::CreateRagDoll() {
    char folder[1100];
    std::snprintf(folder, sizeof folder, "%s\\death", m_pBase->m_szDirectory);
    m_pRagDoll = new (std::nothrow) ECharacterRagDoll;
    if (!m_pRagDoll) return;
    Debug.AddAllocation("ECharacterRagDoll");
    if (!m_pRagDoll->Create(folder, this)) DeleteRagDoll();
}

void ESkinMesh::DeleteRagDoll() {
    if (!m_pRagDoll) return;
    delete m_pRagDoll;
    m_pRagDoll = nullptr;
    Debug.RemoveAllocation("ECharacterRagDoll");
}

// The bones are checked at the moment of the hit, so a skeleton that lacks one is reported and
// simply does not start the rag doll.
void ESkinMesh::StartRagDollFromHit() {
    if (m_bCreated && m_pRagDoll && CheckRagDollBones()) m_pRagDoll->StartFromHit();
}

// Compares without regard to case and returns the first match in table order. The result is null
// on any failure, so callers may test either the pointer or the return value. It points into
// m_pNodes and is valid only as long as that array.
bool ESkinMesh::FindNode(const char* name, ESkinMeshNode** out) {
    if (!out) return false;
    *out = nullptr;
    if (!name || !name[0]) return false;
    for (int32_t i = 0; i < m_iNumNodes; ++i)
        if (StrCmpNoCase(m_pNodes[i].szName, name) == 0) {
            *out = &m_pNodes[i];
            return true;
        }
    return false;
}

// Bones the skeleton lacks stay null, which is why the users of m_pBones test before use. The head
// has a second accepted name, tried only when the usual one is missing.
void ESkinMesh::FillBoneTable() {
    for (int i = 0; i < SKIN_BONE_TABLE_SIZE; ++i) FindNode(kBoneNames[i], &m_pBones[i]);
    if (!m_pBones[BONE_HEAD]) FindNode("Bip01_glowa", &m_pBones[BONE_HEAD]);
}

// Connects each node by name to the field in which SkinMeshAnimation leaves that node's evaluated
// transform. Nodes without a match keep a null link, and AnimateLayer gives those an identity
// matrix.
void ESkinMesh::BindLinkFields() {
    for (int32_t i = 0; i < m_iNumNodes; ++i) {
        ESkinMeshNode& n = m_pNodes[i];
        n.pLinkField = nullptr;
        if (!n.szName[0] || !SkinMeshAnimation.FindLinkField(n.szName, &n.pLinkField)) continue;
        for (int k = 0; k < 3; ++k) n.pLinkField->bLayerMask[k] = n.bLayerMask[k];
    }
}

// Loads the texture handles of each container, swapping in a substitute where the renderer lists
// some. The counters live in the base, so characters created from the same base one after another
// receive different variants.
void ESkinMesh::CreateTextures() {
    int k = 0;
    for (int32_t i = 0; i < m_iNumNodes; ++i) {
        ESkinMeshNode& n = m_pNodes[i];
        D3DXMESHCONTAINER_DERIVED* c = n.pMeshContainer;
        if (!c) continue;
        FreeSkinArray(&n.pTextureIDs, "pTextureIDs");
        n.pTextureIDs = NewSkinArray<HTEXTURE>(static_cast<size_t>(std::max(c->iNumTextureNames, 1)), "pTextureIDs");
        for (int32_t t = 0; t < c->iNumTextureNames; ++t) {
            const char* source = c->pTextureNames[t];
            const char* use = source;
            int remembered = -1;
            // A source texture already replaced on this character reuses its earlier variant, so
            // parts that share a texture keep matching.
            for (int p = 0; p < m_iNumTexturePairs && remembered < 0; ++p)
                if (StrCmpNoCase(m_szSourceTextures[p], source) == 0) remembered = p;
            if (remembered >= 0) {
                use = m_szVariantTextures[remembered];
            } else if (const strtexturesubstitutes* subs = Renderer.FindTextureSubstitutes(source);
                       subs && subs->iNumSubstitutes > 0) {
                const int count = std::min(subs->iNumSubstitutes, TEXTURE_SUBSTITUTES);
                const int slot = k % SKIN_TEXTURE_VARIANT_COUNTERS;
                // The counter holds the next variant to hand out and wraps at the count: with 3
                // substitutes and a counter of 2, variant 2 is used and 0 is stored. Each further
                // replaced texture moves on to the next counter, so different textures rotate
                // independently.
                int32_t& counter = m_pBase->m_iTextureVariantCounters[slot];
                int pick = counter % count;
                counter = (pick + 1) % count;
                k = (slot + 1) % SKIN_TEXTURE_VARIANT_COUNTERS;
                pick = std::clamp(pick, 0, count - 1);
                // The index is held inside the table. Once the pair count stops growing, new pairs
                // share one slot, and the name written there is still used for the texture created
                // just below.
                const int at = std::min(m_iNumTexturePairs, SKIN_TEXTURE_PAIRS - 1);
                BoundedCopy(m_szSourceTextures[at], sizeof m_szSourceTextures[at], source);
                BoundedCopy(m_szVariantTextures[at], sizeof m_szVariantTextures[at], subs->szSubstitutes[pick]);
                if (m_iNumTexturePairs < SKIN_TEXTURE_PAIRS_SEARCHED) ++m_iNumTexturePairs;
                use = m_szVariantTextures[at];
            }
            if (!c->pSkinInfo) {
                Console.Print(" ");
                Console.Print("ERROR in SkinMesh: pMeshContainer->pSkinInfo is NULL!");
            }
            // An empty name gives handle 0 without asking the renderer.
            n.pTextureIDs[t] = use[0] ? Renderer.CreateTextureForSkinMesh(use, this, t) : 0;
        }
    }
}

// Stores a private copy and looks its node up again by name, since the pointer must lead into this
// mesh's own table. New sockets go to the front, so of two with the same name the later one is
// found first.
void ESkinMesh::AddSocket(const strSkinMeshSocket* socket) {
    strSkinMeshSocket* s = new strSkinMeshSocket(*socket);
    Debug.AddAllocation("ESkinMesh___strSkinMeshSocket");
    FindNode(s->szNodeName, &s->pNode);
    s->pNext = m_pSockets;
    m_pSockets = s;
}

void ESkinMesh::DeleteSocket(const char* name) { FreeSocketNamed(&m_pSockets, name, "ESkinMesh___strSkinMeshSocket"); }

void ESkinMesh::DeleteAllSockets() { FreeSocketList(&m_pSockets, "ESkinMesh___strSkinMeshSocket"); }

// Replaces the whole list, including sockets added by hand, with copies of the base's sockets in
// reverse order.
void ESkinMesh::CopySockets() {
    DeleteAllSockets();
    if (!m_pBase) return;
    for (const strSkinMeshSocket* s = m_pBase->m_pSockets; s; s = s->pNext) AddSocket(s);
}

// Works from the node's combined matrix as the last UpdateBoneMatrices left it; nothing is
// recomputed here. Either output may be null, and both stay untouched when the function returns
// false.
bool ESkinMesh::GetSocketTransform(const char* name, D3DXVECTOR3* position, EOrientation* orientation) {
    if (!name || !m_bCreated) return false;
    strSkinMeshSocket* socket = m_pSockets;
    while (socket && StrCmpNoCase(socket->szName, name) != 0) socket = socket->pNext;
    if (!socket) return false;
    // A node not found when the socket was added is looked up again on each request.
    if (!socket->pNode) FindNode(socket->szNodeName, &socket->pNode);
    if (!socket->pNode) return false;
    const D3DXMATRIX& m = socket->pNode->mCombined;
    if (position) {
        // Takes the offset from node space to the world as a row vector. With an unrotated,
        // unscaled node at (10, 0, 5), the offset (1, 2, 3) gives (11, 2, 8).
        const float* o = socket->fOffset;
        *position = D3DXVECTOR3(o[0] * m._11 + o[1] * m._21 + o[2] * m._31 + m._41,
                                o[0] * m._12 + o[1] * m._22 + o[2] * m._32 + m._42,
                                o[0] * m._13 + o[1] * m._23 + o[2] * m._33 + m._43);
    }
    if (orientation) {
        EOrientation node;
        // Row 3 of the matrix serves as the front direction and row 2 as up.
        const float front[3] = {m._31, m._32, m._33}, up[3] = {m._21, m._22, m._23};
        node.SetDirectionAndUp(front, up);
        D3DXQUATERNION qs, q;
        D3DXQuaternionRotationYawPitchRoll(&qs, socket->fYaw * DEGREES_TO_RADIANS, socket->fPitch * DEGREES_TO_RADIANS,
                                           socket->fRoll * DEGREES_TO_RADIANS);
        // D3DX applies the left quaternion first, so the socket's own angles turn within the
        // node's frame before the node's rotation is added. Swapping the two would turn the socket
        // about the world axes.
        D3DXQuaternionMultiply(&q, &qs, &node.m_qRotation);
        orientation->SetQuaternion(&q);
    }
    return true;
}

void ESkinMesh::SetPosition(const D3DXVECTOR3* position) {
    if (!position) return;
    m_vPosition = *position;
    UpdateWorldTransform();
}

void ESkinMesh::SetOrientation(const EOrientation* orientation) {
    if (!orientation) return;
    m_Orientation = *orientation;
    UpdateWorldTransform();
}

void ESkinMesh::SetScale(const D3DXVECTOR3* scale) {
    if (!scale) return;
    m_vScale = *scale;
    UpdateWorldTransform();
}

// The box must be refreshed first, because the radius is measured from its corners.
void ESkinMesh::UpdateCollisions() {
    SkinMeshCollisions.UpdateElements(&m_Collisions, &m_vBoxMin, &m_vBoxMax);
    UpdateBoundingRadius();
}

// Combines scale, rotation and translation, in that order. The nodes take up the new placement
// only at the next UpdateBoneMatrices. Collision elements are updated only once the set has an
// owner.
void ESkinMesh::UpdateWorldTransform() {
    D3DXMatrixTransformation(&m_mWorld, nullptr, nullptr, &m_vScale, nullptr, &m_Orientation.m_qRotation, &m_vPosition);
    if (m_Collisions.hOwner) UpdateCollisions();
}

// Takes the distance from the position to the farther of the box's min and max corners. With the
// position at the origin, corners (-3, 0, -4) and (1, 2, 2) lie 5 and 3 away, so the radius is 5.
void ESkinMesh::UpdateBoundingRadius() {
    const D3DXVECTOR3 a = m_vBoxMin - m_vPosition, b = m_vBoxMax - m_vPosition;
    m_fBoundingRadius = std::max(D3DXVec3Length(&a), D3DXVec3Length(&b));
}

// Carries local matrices down the tree, builds the skinning palettes from them, and then passes
// the result to the collision systems. If a precondition fails, the matrices of the previous call
// stay in force.
void ESkinMesh::UpdateBoneMatrices() {
    if (Settings.ReduceObjects || m_iNumNodes <= 0 || !m_pNodes || !m_pBase || !m_hObject) return;
    // Nodes without a parent (the root and its siblings) stand in the world.
    // In the rag-doll modes the solver has placed the first node in the world itself.
    const bool posedRoot = m_iLayerModes[0] == LAYER_RAGDOLL || m_iLayerModes[0] == LAYER_RIGID_RAGDOLL;
    for (int32_t i = 0; i < m_iNumNodes; ++i) {
        ESkinMeshNode& n = m_pNodes[i];
        // Only node 0 keeps the solver's matrix; its children still multiply by it, so the body
        // follows the simulated root.
        if (i == 0 && posedRoot) continue;
        if (n.iParent < 0)
            D3DXMatrixMultiply(&n.mCombined, &n.mLocal, &m_mWorld);
        else
            D3DXMatrixMultiply(&n.mCombined, &n.mLocal, &m_pNodes[n.iParent].mCombined);
    }
    for (int32_t p = 0; p < m_iNumPalettes; ++p) {
        ESkinMeshPalette& palette = m_pMeshes[p];
        const D3DXMESHCONTAINER_DERIVED* c = palette.pMeshContainer;
        if (!c || !c->pSkinInfo || !c->pBoneCombinations || !c->tBonesIndexes) continue;
        const DWORD groups = std::min<DWORD>(c->NumAttributeGroups, MAX_NUM_ATTRIBUTE_GROUPS);
        for (DWORD g = 0; g < groups; ++g)
            for (DWORD l = 0; l < c->NumPaletteEntries; ++l) {
                const DWORD bone = c->pBoneCombinations[g].BoneId[l];
                // An id of 0xFFFFFFFF marks an unused palette slot in Direct3D. Skipped slots keep
                // their earlier contents.
                if (bone == 0xFFFFFFFFu || bone >= c->NumBones) continue;
                const int32_t node = c->tBonesIndexes[bone];
                if (node < 0 || node >= m_iNumNodes) continue;
                // The offset matrix first moves a vertex from the bind pose into bone space, then
                // the node's combined matrix puts it in the world. The order cannot be exchanged.
                D3DXMatrixMultiply(&palette.pBoneMatrices[g][l], &c->pBoneOffsetMatrices[bone],
                                   &m_pNodes[node].mCombined);
            }
    }
    // These calls come last because they have to see the new node positions.
    UpdateCollisions();
    IntersectSegment.RefreshObject(m_hObject);
    CollisionMgr.UpdateObject(m_hObject);
}

// Moves yaw and pitch towards their targets at a rate independent of the frame rate. With yaw 0.1,
// target 0.5, speed 2 and a scaled frame time of 0.1, the step is 0.2 and the yaw becomes 0.3.
// Without the bone the angles stand still.
void ESkinMesh::UpdateTurn(strTurnController* turn, ESkinMeshNode* bone) {
    if (!bone) return;
    const double step = Engine.m_fFrameTime * Settings.SkinMeshSpeed;
    Approach(&turn->dYaw, turn->dYawTarget, step * turn->dYawSpeed);
    Approach(&turn->dPitch, turn->dPitchTarget, step * turn->dPitchSpeed);
    D3DXMATRIX pitch, yaw, both;
    D3DXMatrixRotationX(&pitch, static_cast<float>(turn->dPitch));
    D3DXMatrixRotationY(&yaw, static_cast<float>(turn->dYaw));
    D3DXMatrixMultiply(&both, &pitch, &yaw);
    D3DXMATRIX local = bone->mLocal;
    // The turn is multiplied after the local matrix, so it acts about the parent's axes.
    D3DXMatrixMultiply(&bone->mLocal, &local, &both);
}

// Entries 0 and 1 hold the yaw of the left and right hand, entries 2 and 3 their roll. Here the
// turn comes before the local matrix, so a hand rotates about its own origin and stays on the
// wrist. Both hands must exist.
void ESkinMesh::ApplyHandRotations() {
    ESkinMeshNode* hands[2] = {m_pBones[BONE_L_HAND], m_pBones[BONE_R_HAND]};
    if (!hands[0] || !hands[1]) return;
    for (int h = 0; h < 2; ++h) {
        const double yaw = m_dHandRotations[h], roll = m_dHandRotations[2 + h];
        if (yaw == 0.0 && roll == 0.0) continue;
        D3DXMATRIX ry, rz, turn, local = hands[h]->mLocal;
        D3DXMatrixRotationY(&ry, static_cast<float>(yaw));
        D3DXMatrixRotationZ(&rz, static_cast<float>(roll));
        D3DXMatrixMultiply(&turn, &ry, &rz);
        D3DXMatrixMultiply(&hands[h]->mLocal, &turn, &local);
    }
}

// Writes local poses for one frame; layers, turns and hand rotations leave the combined matrices
// alone.
void ESkinMesh::Update() {
    if (!m_bCreated || !Settings.UpdateModels || Settings.ReduceObjects) return;
    if (m_hObject) {
        if (m_hObject->m_dwCategory & CATEGORY_NEVER_ANIMATED) return;
        if (GameLevelFrame() > LEVEL_FRAMES_BEFORE_HIDDEN_FREEZE &&
            (m_hObject->m_dwCategory & CATEGORY_FROZEN_WHEN_HIDDEN) && !(m_hObject->m_dwFlags & 1))
            return;
    }
    if (m_iLayerModes[0] == LAYER_RIGID_RAGDOLL || m_iLayerModes[0] == LAYER_RAGDOLL) {
        UpdatePhysicsPose();
    } else {
        // The blend runs before playback: on the frame it expires it switches the layer to
        // LAYER_PLAYING, and AnimateLayer then poses the nodes in that same frame.
        UpdateLayerBlend(0);
        AnimateLayer(0);
    }
    // Layer 0 has already posed the whole skeleton, and these layers overwrite the nodes in their
    // masks. Layer 3 comes last, so its nodes win over layers 1 and 2.
    for (int layer : {2, 1, 3}) {
        if (m_iLayerModes[layer] == LAYER_IDLE || m_iLayerModes[layer] == LAYER_OFF) continue;
        UpdateLayerBlend(layer);
        AnimateLayer(layer);
    }
    // The turns follow all layers, since playback rewrites mLocal and would wipe out anything
    // applied earlier.
    UpdateTurn(&m_SpineTurn, m_pBones[BONE_SPINE1]);
    UpdateTurn(&m_HeadTurn, m_pBones[BONE_HEAD]);
    ApplyHandRotations();
}

// Returns a slot in the base's animation table, or -1. It tries loaded animations first, then the
// names listed for this model, then the common names. A loader only fills the table, hence the
// second search to learn the slot. An unlisted name triggers no loading.
int ESkinMesh::FindAnimationAndLoadIfNotPresent(const char* name) {
    if (!name || !m_pBase) return -1;
    auto search = [&]() {
        for (int i = 0; i < m_pBase->m_iNumAnimations; ++i)
            if (m_pBase->m_pAnimations[i] && StrCmpNoCase(m_pBase->m_pAnimations[i]->szName, name) == 0) return i;
        return -1;
    };
    int slot = search();
    if (slot >= 0) return slot;
    auto listed = [&](char* const* names, int count) {
        for (int i = 0; i < count; ++i)
            if (names[i] && StrCmpNoCase(names[i], name) == 0) return true;
        return false;
    };
    if (listed(m_pBase->m_szAnimationNames, m_pBase->m_iNumAnimationNames)) {
        SkinMeshMgr.LoadModelAnimation(this, name);
        slot = search();
        if (slot < 0) Console.Print("FATAL INTERNAL ERROR in FindAnimationAndLoadIfNotPresent(): #1");
        return slot;
    }
    if (listed(SkinMeshMgr.m_szCommonNames, SkinMeshMgr.m_iNumCommonNames)) {
        SkinMeshMgr.LoadAnimationToCommonCache(name);
        slot = search();
        if (slot < 0) Console.Print("FATAL INTERNAL ERROR in FindAnimationAndLoadIfNotPresent(): #2");
        return slot;
    }
    return -1;
}

// Switches at once, without a blend, and turns off the upper layers so that the animation drives
// the whole body. When the name cannot be resolved, whatever is playing continues.
void ESkinMesh::SetAnimation(const char* name, bool loop) {
    if (!name) return;
    const int slot = FindAnimationAndLoadIfNotPresent(name);
    if (slot < 0) return;
    for (int layer = 1; layer < SKIN_LAYERS; ++layer) m_iLayerModes[layer] = LAYER_OFF;
    m_Layers[0] = ESkinMeshAnimLayer{};
    m_Layers[0].iSlot = slot;
    m_Layers[0].bLoop = loop;
    m_iLayerModes[0] = LAYER_PLAYING;
}

// Works like SetAnimation but fades in from the current pose over blendTime, and returns -1 for an
// unknown name.
int ESkinMesh::PlayAnimation(const char* name, bool loop, float blendTime) {
    if (!name) return 0;
    const int slot = FindAnimationAndLoadIfNotPresent(name);
    if (slot < 0) return slot;
    for (int layer = 1; layer < SKIN_LAYERS; ++layer) m_iLayerModes[layer] = LAYER_OFF;
    m_Layers[0] = ESkinMeshAnimLayer{};
    m_Layers[0].iSlot = slot;
    m_Layers[0].bLoop = loop;
    m_Layers[0].dBlendDuration = m_Layers[0].dBlendRemaining = blendTime;
    // The mode has to be set before StartLayerBlend, which does nothing for a layer that is not
    // blending.
    m_iLayerModes[0] = LAYER_BLENDING;
    StartLayerBlend(0);
    return slot;
}

// Looks at layer 0 alone. A blend counts as unfinished, while idle, off and rag-doll modes count
// as finished, so a caller waiting for the end is not held up by them.
bool ESkinMesh::IsAnimationFinished() const {
    switch (m_iLayerModes[0]) {
    case LAYER_PLAYING: return m_Layers[0].bFinished;
    case LAYER_BLENDING: return false;
    default: return true;
    }
}

// Layer 0 moves every node; layers 1 to 3 use masks 0 to 2, and any other number moves none.
bool ESkinMesh::MovesNode(int layer, const ESkinMeshNode& node) const {
    return layer == 0 || (layer >= 1 && layer <= 3 && node.bLayerMask[layer - 1]);
}

// The animation in a layer's slot, or null for an empty or out-of-range slot.
static const strSkinMeshAnimation* LayerAnimation(const ESkinMeshBase* base, const ESkinMeshAnimLayer& layer) {
    if (!base || layer.iSlot < 0 || layer.iSlot >= base->m_iNumAnimations) return nullptr;
    return base->m_pAnimations[layer.iSlot];
}

// Applies the animation's own rotation to the first node. It runs right after mLocal has been
// rewritten, so it does not build up over frames. Pose stays uncorrected, which keeps a later
// blend from applying it twice.
void ESkinMesh::ApplyRootCorrection(int layer) {
    if (layer != 0 || m_iNumNodes <= 0) return;
    const strSkinMeshAnimation* a = LayerAnimation(m_pBase, m_Layers[0]);
    if (!a) return;
    D3DXMATRIX local = m_pNodes[0].mLocal;
    D3DXMatrixMultiply(&m_pNodes[0].mLocal, &local, &a->Params.mRotation);
}

// Captures both ends of a blend. The source is Pose, so interrupting a blend continues from its
// current in-between state, and the turns added to mLocal are not baked in. The target is the new
// animation at time 0.
void ESkinMesh::StartLayerBlend(int layer) {
    if (layer < 0 || layer >= SKIN_LAYERS || m_iLayerModes[layer] != LAYER_BLENDING) return;
    const strSkinMeshAnimation* a = LayerAnimation(m_pBase, m_Layers[layer]);
    if (!a) return;
    for (int32_t i = 0; i < m_iNumNodes; ++i) {
        ESkinMeshNode& n = m_pNodes[i];
        n.BlendSource = n.Pose;
    }
    m_Layers[layer].dTime = 0.0;
    // The link fields are shared working storage: reset, evaluate and read have to stay together,
    // because the next evaluation overwrites the result.
    SkinMeshAnimation.ResetLinkFields();
    SkinMeshAnimation.Evaluate(a, &m_Layers[layer]);
    for (int32_t i = 0; i < m_iNumNodes; ++i) {
        ESkinMeshNode& n = m_pNodes[i];
        if (MovesNode(layer, n)) n.BlendTarget = strSkinPose::Of(n.pLinkField);
    }
}

// Mixes source and target by the elapsed share of the blend. With a duration of 0.2 and 0.15 left,
// f is 0.25. The animation's time stands still meanwhile, so playback picks up from the pose the
// blend led to.
void ESkinMesh::UpdateLayerBlend(int layer) {
    if (layer < 0 || layer >= SKIN_LAYERS || m_iLayerModes[layer] != LAYER_BLENDING) return;
    ESkinMeshAnimLayer& l = m_Layers[layer];
    l.dBlendRemaining -= static_cast<double>(Settings.SkinMeshSpeed) * Engine.m_fFrameTime;
    // Exactly 0 left still draws one frame with f at 1; the switch to playback comes when the time
    // drops below zero.
    if (l.dBlendRemaining < 0) {
        l.dBlendRemaining = 0;
        m_iLayerModes[layer] = LAYER_PLAYING;
        return;
    }
    // The test avoids dividing by a zero duration.
    const float f = l.dBlendDuration > 0
                        ? static_cast<float>(std::clamp(1.0 - l.dBlendRemaining / l.dBlendDuration, 0.0, 1.0))
                        : 0.0f;
    for (int32_t i = 0; i < m_iNumNodes; ++i) {
        ESkinMeshNode& n = m_pNodes[i];
        if (!MovesNode(layer, n)) continue;
        const strSkinPose &from = n.BlendSource, &to = n.BlendTarget;
        strSkinPose& p = n.Pose;
        p.vTranslation = from.vTranslation + (to.vTranslation - from.vTranslation) * f;
        p.vScale = from.vScale + (to.vScale - from.vScale) * f;
        D3DXQuaternionSlerp(&p.qRotation, &from.qRotation, &to.qRotation, f);
        D3DXMatrixTransformation(&n.mLocal, nullptr, nullptr, &p.vScale, nullptr, &p.qRotation, &p.vTranslation);
    }
    ApplyRootCorrection(layer);
}

// Advances the layer's time by frame time, global speed and the animation's own speed, then copies
// the evaluated transforms to the nodes this layer moves. Other modes are ignored, so calling it
// during a blend is harmless.
void ESkinMesh::AnimateLayer(int layer) {
    if (layer < 0 || layer >= SKIN_LAYERS || m_iLayerModes[layer] != LAYER_PLAYING) return;
    const strSkinMeshAnimation* a = LayerAnimation(m_pBase, m_Layers[layer]);
    if (!a) return;
    m_Layers[layer].dTime += static_cast<double>(Engine.m_fFrameTime) * Settings.SkinMeshSpeed * a->Params.dSpeed;
    SkinMeshAnimation.ResetLinkFields();
    SkinMeshAnimation.Evaluate(a, &m_Layers[layer]);
    for (int32_t i = 0; i < m_iNumNodes; ++i) {
        ESkinMeshNode& n = m_pNodes[i];
        if (!MovesNode(layer, n)) continue;
        // Pose is kept alongside the matrix because the next blend interpolates from its separate
        // parts.
        n.Pose = strSkinPose::Of(n.pLinkField);
        if (n.pLinkField)
            n.mLocal = n.pLinkField->mMatrix;
        else
            D3DXMatrixIdentity(&n.mLocal);
    }
    ApplyRootCorrection(layer);
}

// Points the base's containers at this character's matrices and textures. Characters with the same
// base share those containers, so this must run immediately before each draw or one would appear
// in another's pose. Containers without skin data take their node's combined matrix through the
// frame instead.
void ESkinMesh::BindPalettes() {
    for (int32_t p = 0; p < m_iNumPalettes; ++p) {
        ESkinMeshPalette& palette = m_pMeshes[p];
        D3DXMESHCONTAINER_DERIVED* c = palette.pMeshContainer;
        if (!c) continue;
        if (c->pSkinInfo)
            c->pBoneMatrices = palette.pBoneMatrices;
        else if (c->pSkinInfo == nullptr && m_pNodes[palette.iNode].pFrame)
            m_pNodes[palette.iNode].pFrame->CombinedTransformationMatrix = m_pNodes[palette.iNode].mCombined;
        c->pTextureIDs = m_pNodes[palette.iNode].pTextureIDs;
    }
}

void ESkinMesh::Render(HTEXTURE texture, int attribute, HEFFECT pass) {
    if (!m_bCreated || !Settings.DrawModels || !m_pBase) return;
    // A mesh without an object counts as category 0, so none of the category tests hide it.
    const uint32_t category = m_hObject ? m_hObject->m_dwCategory : 0;
    if ((g_bWideScreen || Engine.m_bCameraForced) && (category & CATEGORY_WIDESCREEN_HIDDEN)) return;
    if (m_iNumPalettes <= 0 || (category & CATEGORY_NEVER_ANIMATED)) return;
    BindPalettes();
    for (int32_t p = 0; p < m_iNumPalettes; ++p)
        m_pBase->RenderMeshContainer(m_pMeshes[p].pMeshContainer, texture, attribute, pass, this);
}

// Requires the bones listed by index and names the first missing one on the console. Spine2 (index
// 4) and the fingers other than the first joint of Finger0 on each hand may be absent.
bool ESkinMesh::CheckRagDollBones() {
    static const int kChecked[] = {0,  1,  2,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                   15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 38};
    for (int i : kChecked)
        if (!m_pBones[i]) {
            char line[200];
            std::snprintf(line, sizeof line, "ERROR in RagDoll: something wrong with node: %s", kBoneNames[i]);
            Console.Print(line);
            return false;
        }
    return true;
}

// Releases everything Create built and does nothing on a mesh that was not created. The base goes
// last, after the nodes and palettes that point into its frames and containers.
void ESkinMesh::Destroy() {
    if (!m_bCreated) return;
    Trace("ESkinMesh::Destroy");
    Renderer.RemoveSkinMeshFromTextures(this);
    Trace("Renderer notified");
    DeleteRagDoll();
    if (m_pRigidRagDoll) m_pRigidRagDoll->Destroy();
    m_pRigidRagDoll = nullptr;
    SkinMeshCollisions.FreeSet(&m_Collisions);
    // The texture arrays hang from the nodes, so they must be freed while the node table still
    // exists; the palette matrices below follow the same rule.
    for (int32_t i = 0; m_pNodes && i < m_iNumNodes; ++i) FreeSkinArray(&m_pNodes[i].pTextureIDs, "pTextureIDs");
    FreeSkinArray(&m_pNodes, "m_pNodes");
    m_iNumNodes = 0;
    Trace("After destroy m_pNodes");
    for (int32_t p = 0; m_pMeshes && p < m_iNumPalettes; ++p)
        for (D3DXMATRIX*& m : m_pMeshes[p].pBoneMatrices) FreeSkinArray(&m, "pBoneMatrices[iAttrib]");
    FreeSkinArray(&m_pMeshes, "m_pMeshes");
    m_iNumPalettes = 0;
    DeleteAllSockets();
    m_bCreated = false;
    Trace("After DeleteAllSockets()");
    if (m_pBase) SkinMeshMgr.ReleaseSkinMesh(m_pBase);
    m_pBase = nullptr;
    Trace("Exiting ESkinMesh::Destroy");
}
