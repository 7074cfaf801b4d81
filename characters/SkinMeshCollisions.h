/*
 * Separates what a model defines from what an instance needs: the Def structures hold names and
 * sizes as read from the file, and their counterparts hold resolved nodes, current positions and
 * boxes. A list owns its definitions, while a set owns its arrays but only borrows the list, the
 * definitions and the nodes. The order is load, bind, update, query; then the set is freed before
 * the list.
 */
#pragma once
// Collision elements of skinned models: spheres around a bone, cylinders between two bones and small
// prefab meshes carried by a bone. The model reads them once; each instance binds them to its nodes,
// moves them with its bones, takes its bounding box from them, and segment queries test them.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "platform/d3dx/D3DXMath.h"

// The list stores this many entries inline, and the loaders stop with a console message when it is
// full.
const uint32_t MAX_SKINMESH_COLLISIONS_ELEMENTS = 100;

// The kind tells which definition type is behind the untyped pDef, so the two must always match.
enum ESkinMeshCollisionKind { SKINCOLL_NONE = 0, SKINCOLL_SPHERE = 1, SKINCOLL_CYLINDER = 2, SKINCOLL_MESH = 3 };

struct ESkinMeshNode;
struct strSkinMeshHit;

// szName has to stay the first field here and in the other two definitions, because the loader
// writes the name through the definition's own address.
struct strCollisionSphereDef {
    char szName[64] = {};
    char szNodeName[128] = {};
    char szHitZone[64] = {};
    double dRadius = 0.0;
};

struct strCollisionCylinderDef {
    char szName[64] = {};
    char szStartNodeName[128] = {};
    char szFinishNodeName[128] = {};
    char szHitZone[64] = {};
    // Used as a radius: binding copies it unchanged into dRadius, so a value of 5 makes the
    // element 10 across.
    double dThickness = 0.0;
};

struct strCollisionMeshDef {
    char szName[64] = {};
    char szPrefabFileName[256] = {};
    char szTieNodeName[128] = {};
    char szHitZone[64] = {};
    uint32_t iNumVertices = 0;
    // Owned by the definition but not freed by a destructor; FreeElements does that.
    float (*pVertices)[3] = nullptr;
    float vTranslation[3] = {};
    // Angles in degrees as read from the file: pitch, yaw, roll.
    float vRotation[3] = {};
    // Holds the rotation only; UpdateElements adds the translation. It stays the identity when the
    // file gives no rotation.
    D3DXMATRIX mMatrix = Identity();

    static D3DXMATRIX Identity() {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }
};

struct ESkinMeshCollisionElement {
    int32_t iKind = SKINCOLL_NONE;
    void* pDef = nullptr;
};

struct ESkinMeshCollisionList {
    char szName[260] = {};
    uint32_t iNumElements = 0;
    ESkinMeshCollisionElement Elements[MAX_SKINMESH_COLLISIONS_ELEMENTS];
};

struct strCollisionSphere {
    float vCentre[3] = {};
    double dRadius = 0.0;
    float vBoxMin[3] = {};
    float vBoxMax[3] = {};
    ESkinMeshNode* pNode = nullptr;
    const strCollisionSphereDef* pDef = nullptr;
};

struct strCollisionCylinder {
    float vStart[3] = {};
    float vEnd[3] = {};
    double dRadius = 0.0;
    float vBoxMin[3] = {};
    float vBoxMax[3] = {};
    ESkinMeshNode* pStartNode = nullptr;
    ESkinMeshNode* pFinishNode = nullptr;
    const strCollisionCylinderDef* pDef = nullptr;
};

// Keeps its own world-space copy of the vertices, because instances of one model share the
// definition but differ in pose.
struct strCollisionMesh {
    uint32_t iNumVertices = 0;
    float (*pWorldVertices)[3] = nullptr;
    uint32_t iNumTriangles = 0;
    float (*pTriangleMin)[3] = nullptr;
    float (*pTriangleMax)[3] = nullptr;
    float vBoxMin[3] = {};
    float vBoxMax[3] = {};
    ESkinMeshNode* pNode = nullptr;
    const strCollisionMeshDef* pDef = nullptr;
};

struct ESkinMeshCollisionSet {
    HOBJECT hOwner = nullptr;
    uint32_t iNumSpheres = 0;
    strCollisionSphere* pSpheres = nullptr;
    uint32_t iNumCylinders = 0;
    strCollisionCylinder* pCylinders = nullptr;
    uint32_t iNumMeshes = 0;
    strCollisionMesh* pMeshes = nullptr;
    // Not owned; the list must outlive the set.
    const ESkinMeshCollisionList* pList = nullptr;
};

class ESkinMeshCollision {
public:
    virtual ~ESkinMeshCollision() = default;

    bool LoadCollisionsTxt(const char* path, ESkinMeshCollisionList* list);
    bool LoadPhysicsTxt(const char* path, ESkinMeshCollisionList* list);
    void LoadAllPrefabVertices(ESkinMeshCollisionList* list);
    void LoadPrefabVertices(const char* listName, strCollisionMeshDef* def);
    void FreeElements(ESkinMeshCollisionList* list);
    void BindToSkinMesh(HOBJECT object, ESkinMeshCollisionSet* set, const ESkinMeshCollisionList* list);
    void FreeSet(ESkinMeshCollisionSet* set);
    void UpdateElements(ESkinMeshCollisionSet* set, D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax);
    // The segment is the query's: start, end and its box.
    void IntersectSegment(const ESkinMeshCollisionSet* set, const D3DXVECTOR3& start, const D3DXVECTOR3& end,
                          strSkinMeshHit* hit);
};

extern ESkinMeshCollision SkinMeshCollisions;
