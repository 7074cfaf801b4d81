#pragma once
// The particle rag doll of a skinned-mesh instance: up to 160 named point masses read from the
// model's "death" folder, tied by distance sticks and one-sided distance limits, placed on the biped
// skeleton when it starts, integrated under gravity against the world's triangles with sixteen joint
// constraints, and written back to the skeleton after every step.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3dx/D3DXMath.h"

class ESkinMesh;
struct ESkinMeshNode;
struct CollisionFinder;
struct CollisionTriangle;
struct strRagDollRing;

const int MAX_RAGDOLL_PARTICLES = 160;
const int RAGDOLL_NAMED_PARTICLES = 122;
const int RAGDOLL_NAME_SIZE = 64;
const int MAX_RAGDOLL_TRIANGLES = 1000;
const float RAGDOLL_STEP = 0.0215f;
// Gravity's drop over one step, in world units.
const float RAGDOLL_GRAVITY_DROP = 0.10489729f;

struct ZParticle {
    ZParticle();
    ~ZParticle();
    ZParticle(const ZParticle&) = delete;
    ZParticle& operator=(const ZParticle&) = delete;
    void Clear();

    char m_szName[RAGDOLL_NAME_SIZE];
    ESkinMeshNode* m_pNode;
    bool m_bFlag;
    float m_fValue;
    char m_szText[RAGDOLL_NAME_SIZE];
    D3DXVECTOR3 m_vPos;
    D3DXVECTOR3 m_vOldPos;
    int m_iContacts;
    D3DXVECTOR3 m_vLastPos;
    D3DXVECTOR3 m_vStepStartPos;
    ZParticle* m_pNext;
};

struct strDistanceConstraint {
    ZParticle* m_pA;
    ZParticle* m_pB;
    float m_fRestLength;
    float m_fRestLengthSq;
    float m_fFileValues[4];
    bool m_bFlag;
    int m_iValue;
    float m_fValue;
    char m_szText[RAGDOLL_NAME_SIZE];
    strDistanceConstraint* m_pNext;
};

struct strSelfCollisionConstraint {
    ZParticle* m_pA;
    ZParticle* m_pB;
    float m_fLimit;
    float m_fLimitSq;
    float m_fFileValues[2];
    ZParticle* m_pRefA;
    ZParticle* m_pRefB;
    float m_fOffset;
    strSelfCollisionConstraint* m_pNext;
};

// The working form of a constraint: squared length and the two positions.
struct strPackedConstraint {
    float m_fLengthSq;
    D3DXVECTOR3* m_pPosA;
    D3DXVECTOR3* m_pPosB;
};

class ECharacterRagDoll {
public:
    ECharacterRagDoll();
    ~ECharacterRagDoll();
    ECharacterRagDoll(const ECharacterRagDoll&) = delete;
    ECharacterRagDoll& operator=(const ECharacterRagDoll&) = delete;

    // Loads the rag doll of one model from its "death" folder; false without "particles.txt".
    bool Create(const char* folder, ESkinMesh* skinMesh);
    bool LoadParticles(const char* path);
    bool LoadDistanceConstraints(const char* path);
    // Frees the sticks and particles kept for the newest rag-doll files; at the manager's shutdown.
    static void ReleaseKeptConstraints();
    bool LoadSelfCollisionConstraints(const char* path);
    bool AddParticle(const char* name, const char* nodeName, bool flag, float value, const char* text);
    // The same with the particle's node already found.
    bool AddParticle(const char* name, ESkinMeshNode* node, bool flag, float value, const char* text);
    ZParticle* FindParticle(const char* name);
    bool AddDistanceConstraint(const char* nameA, const char* nameB, float f3, float f4, bool flag, int i6, float f7,
                               const char* text);
    bool AddDistanceConstraint(ZParticle* a, ZParticle* b, float f3, float f4, bool flag, int i6, float f7,
                               const char* text);
    strDistanceConstraint* FindDistanceConstraint(const char* nameA, const char* nameB);
    bool AddSelfCollisionConstraint(const char* nameA, const char* nameB, float f3, float f4, const char* nameRef1,
                                    const char* nameRef2, float offset);
    void FreeDistanceConstraints();
    void FreeSelfCollisionConstraints();
    void BindNamedParticles();
    void BuildDistanceTable();
    void BuildSelfCollisionTable();
    void FreeDistanceTable();
    void FreeSelfCollisionTable();
    void StartFromHit();
    // Every named particle and every bone the rag doll addresses are there.
    bool IsComplete() const;

    // Skeleton.
    void PlaceOnSkeleton();
    void PlacePelvis();
    void PlaceTorso();
    void PlaceHead();
    void PlaceLeftLeg();
    void PlaceRightLeg();
    void PlaceLeftArm();
    void PlaceRightArm();
    void PlaceLeftElbow();
    void PlaceRightElbow();
    void PlaceLeftButtock();
    void PlaceRightButtock();
    void PlaceLeftKnee();
    void PlaceRightKnee();
    void WriteSkeleton();
    void MarkSubtree(int node);
    void ShiftLeftArm(const D3DXVECTOR3* v);
    void ShiftRightArm(const D3DXVECTOR3* v);
    void ShiftLeftLeg(const D3DXVECTOR3* v);
    void ShiftRightLeg(const D3DXVECTOR3* v);
    void ShiftHead(const D3DXVECTOR3* v);
    void ShiftTorso(const D3DXVECTOR3* v);
    void ShiftPelvis(const D3DXVECTOR3* v);

    // Simulation.
    void Start(bool worldCollision);
    void Update();
    void Simulate();
    bool SegmentHitsWorld(const D3DXVECTOR3& start, const D3DXVECTOR3& end) const;
    void GatherCollisionTriangles();
    void PreStep();
    void RollOnSide();
    void Integrate();
    void SolveDistanceConstraints();
    void SolveSelfCollisionConstraints();
    void CollideWithWorld();
    void DetectBrokenPose();
    bool UpdateRest();
    void ComputeRestLengths();
    void ComputeSelfCollisionLimits();
    void RefreshDistanceTable();
    void RefreshSelfCollisionTable();

    // Joint constraints, in the order a relaxation pass runs them.
    void ConstrainLeftKnee();
    void ConstrainRightKnee();
    void ConstrainLeftHip();
    void ConstrainRightHip();
    void ConstrainLeftElbow();
    void ConstrainRightElbow();
    void ConstrainTorso();
    void ConstrainHead();
    void ConstrainLeftCalf();
    void ConstrainLeftThigh();
    void ConstrainRightCalf();
    void ConstrainRightThigh();
    void ConstrainLeftForearm();
    void ConstrainLeftUpperArm();
    void ConstrainRightForearm();
    void ConstrainRightUpperArm();

    // Position in m_pNamed of a named particle, -1 for another name; and the name at a position.
    static int NamedIndex(const char* name);
    static const char* NamedName(int i);

    ESkinMesh* m_pSkinMesh;
    bool m_bWorldCollision;
    float m_fStep;
    float m_fAccumulator;
    float m_fSimulatedTime;
    bool m_bStepped;
    ZParticle* m_pFirstParticle;
    int m_iNumParticles;
    ZParticle m_Particles[MAX_RAGDOLL_PARTICLES];
    strDistanceConstraint* m_pDistanceConstraints;
    int m_iNumDistanceConstraints;
    strPackedConstraint* m_SDCTable;
    strSelfCollisionConstraint* m_pSelfCollisionConstraints;
    int m_iNumSelfCollisionConstraints;
    strPackedConstraint* m_SSCDCTable;
    CollisionFinder* m_hCollisionFinder;
    int m_iNumCollisionTriangles;
    CollisionTriangle* m_pCharacterCollisionTrojkaty;
    int m_iCollisionStamp;
    ZParticle* m_pNamed[RAGDOLL_NAMED_PARTICLES];
    D3DXVECTOR3* m_pNamedPos[RAGDOLL_NAMED_PARTICLES];
    int m_iTorsoCorrections;
    int m_iHeadCorrections;
    bool m_bOnSide;
    int m_iRollSide;
    bool m_bBroken;
    bool m_bStartedByHit;
    bool m_bActive;
    bool m_bPlaced;  // the particles have been placed on a skeleton
    D3DXVECTOR3 m_vRestHistory[3];
    double m_dElapsed;

private:
    ESkinMeshNode* Bone(int bone) const;
    D3DXVECTOR3 BonePos(int bone) const;
    D3DXVECTOR3 JointPos(int bone) const;
    void Shift(const int* group, int count, const D3DXVECTOR3* v);
    void PlaceLeg(const char* prefix, int thigh, int calf, int foot);
    void PlaceArm(const char* prefix, int upperArm, int forearm, int hand, float sideSign);
    void PlaceRing(const strRagDollRing& ring, float k, int pattern);
    // Shifts the root's rest history and tells whether its last two moves were both below the limit.
    bool ShiftRestHistory(const D3DXVECTOR3& newest, float limit);
    void RunConstraint(int order);

    // The bones addressed by name, found once at creation.
    ESkinMeshNode* m_pBones[22];
    // Where a missing named particle is written, so the named operations stay harmless.
    D3DXVECTOR3 m_vSpare;

    // Room for at least `count` more sticks in the last block.
    bool ReserveDistanceConstraints(size_t count);
    // The sticks live in blocks (a model's thousand sticks in one as a rule), freed together.
    struct SStickBlock {
        std::unique_ptr<strDistanceConstraint[]> sticks;
        size_t size = 0;
        size_t used = 0;
    };
    std::vector<SStickBlock> m_StickBlocks;
};
