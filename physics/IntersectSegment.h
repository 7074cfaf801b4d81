#pragma once
// Segment queries: which object the segment from A to B hits first, among the meshes and skinned
// meshes of the world. Four tables of registered objects (solid meshes, meshes that block line of
// sight, stick markers, skinned meshes) are kept current by the engine; a query culls a table by
// sphere and boxes, orders the survivors by where the segment enters their oriented box, tests their
// triangles nearest first on the collision copies and stops when no candidate left can be nearer.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/RenderHandles.h"

struct CollisionObject;

const uint32_t MAX_INTERSECT_SEGMENT_OBJECTS = 4096;
const uint32_t MAX_INTERSECT_SEGMENT_SKIN_MESHES = 1024;
const uint32_t MAX_INTERSECT_SEGMENT_STICK_MARKERS = 4096;
const uint32_t MAX_INTERSECT_CANDIDATES = 4096;
const int INTERSECT_NAME_SIZE = 128;

struct IntersectEntry {
    bool bUsed;
    HOBJECT hObject;
    D3DXVECTOR3 vCentre;
    float fRadiusSq;  // meshes
    float fRadius;    // skinned meshes
    D3DXVECTOR3 vBoxMin;
    D3DXVECTOR3 vBoxMax;
    uint32_t dwFlags;
    uint32_t dwFlags2;
};

struct IntersectCandidate {
    float fEntry;  // where the segment enters the object's oriented box, 0 when that cannot be told
    HOBJECT hObject;
    bool bVisited;
};

struct IntersectSegmentData {
    D3DXVECTOR3 vStart;
    D3DXVECTOR3 vEnd;
    D3DXVECTOR3 vDirection;
    float fLength;
    D3DXVECTOR3 vBoxMin;
    D3DXVECTOR3 vBoxMax;
};

// True when the candidate counts; userData is the query's.
typedef bool (*IntersectFilterFn)(HOBJECT object, void* userData);

// "No filter": the query never calls it.
bool IntersectFilterNone(HOBJECT object, void* userData);
bool IntersectFilterNoPlayer(HOBJECT object, void* userData);
bool IntersectFilterPlacedObjects(HOBJECT object, void* userData);
bool IntersectFilterMeshesAndSkinMeshes(HOBJECT object, void* userData);
bool IntersectFilterMeshesOnly(HOBJECT object, void* userData);
bool IntersectFilterConfigurable(HOBJECT object, void* userData);
bool IntersectFilterGround(HOBJECT object, void* userData);

// Read by IntersectFilterConfigurable; its caller fills it right before each query.
struct strIntersectFilterSettings {
    HOBJECT m_hIgnoreA;
    HOBJECT m_hIgnoreB;
    bool m_bSkipCategory4;
    bool m_bSkipCategories2And32;
    bool m_bSkipCategory16;
};

extern strIntersectFilterSettings IntersectFilterSettings;

struct strSkinMeshHit {
    strSkinMeshHit() { Clear(); }
    void Clear();

    bool m_bHit;
    HOBJECT m_hObject;
    D3DXVECTOR3 m_vPoint;
    D3DXVECTOR3 m_vNormal;
    float m_fDistance;
    char m_szBone[INTERSECT_NAME_SIZE];
    char m_szPart[INTERSECT_NAME_SIZE];
};

struct strIntersectQuery {
    strIntersectQuery();

    D3DXVECTOR3* m_pStart;
    D3DXVECTOR3* m_pEnd;
    IntersectFilterFn m_pFilter;
    void* m_pUserData;
    bool m_bLineOfSight;
    bool m_bCoarseSkinMeshes;
    float m_fCoarseDistance;
    bool m_bHiddenObjects;
    bool m_bStickMarkers;
};

struct strIntersectResult {
    strIntersectResult() { Clear(); }
    void Clear();

    bool m_bHit;
    D3DXVECTOR3 m_vPoint;
    float m_fDistance;
    D3DXVECTOR3 m_vNormal;
    HOBJECT m_hObject;
    int32_t m_iFace;
    HTEXTURE m_hTexture;
    D3DXVECTOR3 m_vStart;
    D3DXVECTOR3 m_vEnd;
    bool m_bSkinMesh;
    int32_t m_iBodyPart;
    char m_szBone[INTERSECT_NAME_SIZE];
    strSkinMeshHit m_SkinHit;
};

class EIntersectSegment {
public:
    EIntersectSegment();
    virtual ~EIntersectSegment() = default;

    void AddObject(HOBJECT object);
    void AddSkinMesh(HOBJECT object);
    void RefreshObject(HOBJECT object);
    void UpdateObject(HOBJECT object);
    void UpdateStickMarker(HOBJECT object);
    void RemoveObject(HOBJECT object);
    bool Intersect(const strIntersectQuery* query, strIntersectResult* result);

    // Entries in use now, for reports and tests.
    int CountObjects() const;
    int CountLineOfSightObjects() const;
    int CountSkinMeshes() const;
    int CountStickMarkers() const;

    // Where the segment enters the box of 8 corners; false when it misses the box.
    bool TestCandidateBox(const D3DXVECTOR3 corners[8], float* outEntry) const;

    IntersectEntry m_Objects[MAX_INTERSECT_SEGMENT_OBJECTS];
    uint32_t m_Max_Intersect;
    IntersectEntry m_CanSeeThru[MAX_INTERSECT_SEGMENT_OBJECTS];
    uint32_t m_Max_CanSeeThru;
    IntersectEntry m_StickMarkers[MAX_INTERSECT_SEGMENT_STICK_MARKERS];
    uint32_t m_Max_StickMarkers;
    IntersectEntry m_SkinMeshes[MAX_INTERSECT_SEGMENT_SKIN_MESHES];
    uint32_t m_Max_SkinMeshes;

    IntersectSegmentData m_Segment;
    IntersectCandidate m_Candidates[MAX_INTERSECT_CANDIDATES];
    uint32_t m_iCandidates;

private:
    void AdmitMesh(HOBJECT object);
    bool TestCandidate(HOBJECT object, strIntersectResult* result);
    bool IntersectMeshTriangles(const CollisionObject& copy, const D3DXVECTOR3& start, const D3DXVECTOR3& end,
                                float* outT, int32_t* outFace, D3DXVECTOR3* outPoint, D3DXVECTOR3* outNormal) const;
    void IntersectSkinMeshes(const strIntersectQuery* query, strSkinMeshHit* hit);
};

extern EIntersectSegment IntersectSegment;
