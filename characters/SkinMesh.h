#pragma once
// The skinned-mesh instance behind a skinned-mesh object: its shared model, its own flat copy of the
// skeleton, the bone palettes it is drawn with, texture choices, sockets, collision elements, its
// place in the world and four animation layers.
#include <cstdint>

#include "characters/SkinMeshAnimation.h"
#include "characters/SkinMeshCollisions.h"
#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/EffectMgr.h"
#include "render/RenderHandles.h"

class ECharacterRagDoll;
class ERigidBodyRagDoll;
class ESkinMeshBase;
struct D3DXFRAME_DERIVED;
struct D3DXMESHCONTAINER_DERIVED;
struct strSkinMeshSocket;

const int SKIN_TEXTURE_PAIRS = 32;
const int SKIN_TEXTURE_PAIRS_SEARCHED = 31;
const int MAX_NUM_ATTRIBUTE_GROUPS = 50;
const int SKIN_BONE_TABLE_SIZE = 50;
const int SKIN_LAYERS = 4;

// Modes 6 and 7 pose the skeleton from simulated joints (a rigid-body or the particle rag doll).
enum ESkinLayerMode {
    LAYER_IDLE = 0,
    LAYER_PLAYING = 1,
    LAYER_BLENDING = 4,
    LAYER_OFF = 5,
    LAYER_RIGID_RAGDOLL = 6,
    LAYER_RAGDOLL = 7
};

// Bone measurements made at creation: eight limb lengths (hands to forearms, forearms to upper arms,
// feet to calves, calves to thighs; left then right), hips to head, shoulder width, head and neck
// lengths, shoulder height, hip offset and its complement.
const int SKIN_BONE_MEASUREMENTS = 15;

// Index of the bone-table entries the live operations use.
enum ESkinBone { BONE_SPINE1 = 3, BONE_HEAD = 16, BONE_R_HAND = 22, BONE_L_HAND = 25 };

struct strPhysicsPosition {
    D3DXVECTOR3 vPosition;
};

struct strTurnController {
    double dPitchTarget = 0.0;
    double dPitch = 0.0;
    double dPitchSpeed = 1.0;
    double dYawTarget = 0.0;
    double dYaw = 0.0;
    double dYawSpeed = 1.0;
};

// A node's translation, rotation and scale relative to its parent; the rest pose by default.
struct strSkinPose {
    D3DXVECTOR3 vTranslation = D3DXVECTOR3(0, 0, 0);
    D3DXQUATERNION qRotation = D3DXQUATERNION(0, 0, 0, 1);
    D3DXVECTOR3 vScale = D3DXVECTOR3(1, 1, 1);

    // What an evaluation left in a link field, or the rest pose without one.
    static strSkinPose Of(const strLinkField* field) {
        return field ? strSkinPose{field->vTranslation, field->qRotation, field->vScale} : strSkinPose{};
    }
};

struct ESkinMeshNode {
    char szName[SKIN_NAME_SIZE];
    int32_t iParent;
    int32_t iNextSibling;
    int32_t iFirstChild;
    int32_t iNumChildren;
    int32_t iIndex;
    D3DXFRAME_DERIVED* pFrame;
    D3DXMESHCONTAINER_DERIVED* pMeshContainer;
    HTEXTURE* pTextureIDs;
    int32_t iDepth;
    bool bLayerMask[3];
    strSkinPose BlendSource;
    strSkinPose BlendTarget;
    D3DXMATRIX mLocal;
    D3DXMATRIX mCombined;
    strSkinPose Pose;
    strLinkField* pLinkField;
    // Posing from simulated joints: where the rag doll puts the joint, the point the solver aims
    // for, the twist point's offset, the twist reference and its kind (0 front, 1 up, 2 side), and
    // whether the solver keeps the frame's own transformation.
    D3DXVECTOR3 vJointPosition;
    D3DXVECTOR3 vTargetPosition;
    D3DXVECTOR3 vTwistOffset;
    D3DXVECTOR3 vTwistReference;
    int32_t iTwistKind;
    bool bRestPose;
    // The frame's own transformation, and the pose saved for a rag doll's early take-over.
    D3DXMATRIX mRestLocal;
    D3DXMATRIX mSavedLocal;
    D3DXMATRIX mSavedCombined;
};

struct ESkinMeshPalette {
    int32_t iNode;
    D3DXMESHCONTAINER_DERIVED* pMeshContainer;
    D3DXMATRIX* pBoneMatrices[MAX_NUM_ATTRIBUTE_GROUPS];
};

class ESkinMesh {
public:
    ESkinMesh();
    ~ESkinMesh() { Destroy(); }
    ESkinMesh(const ESkinMesh&) = delete;
    ESkinMesh& operator=(const ESkinMesh&) = delete;

    bool Create(const char* path);
    void Destroy();
    void SetPosition(const D3DXVECTOR3* position);
    void SetOrientation(const EOrientation* orientation);
    void SetScale(const D3DXVECTOR3* scale);
    void Update();
    void UpdateBoneMatrices();
    bool GetSocketTransform(const char* socket, D3DXVECTOR3* position, EOrientation* orientation);
    int PlayAnimation(const char* name, bool loop, float blendTime);
    void SetAnimation(const char* name, bool loop);
    bool IsAnimationFinished() const;
    void Render(HTEXTURE texture, int attribute, HEFFECT pass);
    // Marks the rag doll as started by a hit, for an instance with a rag doll and all its bones.
    void StartRagDollFromHit();

    int FindAnimationAndLoadIfNotPresent(const char* name);
    bool FindNode(const char* name, ESkinMeshNode** out);
    void BindLinkFields();
    void StartLayerBlend(int layer);
    void UpdateLayerBlend(int layer);
    void AnimateLayer(int layer);
    bool CheckRagDollBones();
    // The biped bones by name; entry 16 falls back to "Bip01_glowa".
    void FillBoneTable();

    char m_szSourceTextures[SKIN_TEXTURE_PAIRS][256];
    char m_szVariantTextures[SKIN_TEXTURE_PAIRS][256];
    int32_t m_iNumTexturePairs;
    int32_t m_iAktNodeIdx;
    strTurnController m_SpineTurn;
    strTurnController m_HeadTurn;
    ESkinMeshBase* m_pBase;
    ESkinMeshAnimLayer m_Layers[SKIN_LAYERS];
    int32_t m_iNumNodes;
    ESkinMeshNode* m_pNodes;
    int32_t m_iNumPalettes;
    ESkinMeshPalette* m_pMeshes;
    strSkinMeshSocket* m_pSockets;
    ESkinMeshCollisionSet m_Collisions;
    D3DXVECTOR3 m_vPosition;
    EOrientation m_Orientation;
    D3DXVECTOR3 m_vScale;
    bool m_bCreated;
    float m_fBoundingRadius;
    D3DXVECTOR3 m_vBoxMin;
    D3DXVECTOR3 m_vBoxMax;
    HOBJECT m_hObject;
    D3DXMATRIX m_mWorld;
    int32_t m_iLayerModes[SKIN_LAYERS];
    double m_dHandRotations[4];
    ESkinMeshNode* m_pBones[SKIN_BONE_TABLE_SIZE];
    D3DXVECTOR3 m_vRotationAngles;
    strPhysicsPosition* m_pPhysicsPosition;
    ECharacterRagDoll* m_pRagDoll;
    // Physics-driven pose modes.
    double m_dFallTimer;
    double m_dArmAngle[2];     // left, right
    double m_dArmMaxAngle[2];  // left, right
    double m_dHeadNodAngle;
    double m_dFootAngle[2];
    float m_fBoneMeasurements[SKIN_BONE_MEASUREMENTS];
    D3DXVECTOR3 m_vTrunkOffsets[3];      // pelvis, spine and spine-1 from the root
    ERigidBodyRagDoll* m_pRigidRagDoll;  // posed from in mode 6 and destroyed with the instance; no caller sets one
    bool m_bRagDollTookOver;

    void MeasureBones();
    void ComputeTwistReferences();
    void SearchTwistReferences();
    // Frees the twist references kept for the newest models; at the manager's shutdown.
    static void ReleaseKeptTwistReferences();
    void InverseKinematics();
    void BraceArms();
    void RotateBranch(int node, const D3DXVECTOR3& pivot, const D3DXMATRIX& rotation);
    void ApplyHeadFallPose();
    void ApplyFeetFallPose();
    // Layer 0 in mode 6 or 7: one frame of the physics-driven pose.
    void UpdatePhysicsPose();

private:
    int32_t CountNodes(const D3DXFRAME_DERIVED* frame) const;
    void FillNodesTable(D3DXFRAME_DERIVED* frame, int32_t parent, int32_t depth);
    void SetUpperBodyMask(int32_t node);
    void CreateTextures();
    void CopySockets();
    void AddSocket(const strSkinMeshSocket* socket);
    void DeleteSocket(const char* name);
    void DeleteAllSockets();
    void UpdateWorldTransform();
    void CreateRagDoll();
    int32_t PosingChild(int32_t node) const;
    void DeleteRagDoll();
    void UpdateBoundingRadius();
    void UpdateCollisions();
    void UpdateTurn(strTurnController* turn, ESkinMeshNode* bone);
    void ApplyHandRotations();
    void BindPalettes();
    bool MovesNode(int layer, const ESkinMeshNode& node) const;
    void ApplyRootCorrection(int layer);
};
