#pragma once
// The collision manager: a collision copy of every mesh object of the world (its triangles, boxes and
// vertices, local and world), and the finders (query volumes) kept for projectors. Slot 0 of the copy
// table is never handed out, so a zero collision index means "no copy".
#include <cstdint>
#include <vector>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "physics/CollisionObject.h"
#include "platform/d3dx/D3DXMath.h"

const int MAX_OBJECTS_IN_COLLISION_MGR = 6144;
const int MAX_COLLISION_FINDERS = 1000;

enum { FINDER_PROJECTOR = 1, FINDER_BOX = 2 };

const int FINDER_TRIANGLES = 8;
const int MAX_COLLISION_TOUCHES = 15000;
// A finder's touch list holds the objects whose world box overlaps its box grown by this much.
const float FINDER_SORT_MARGIN = 65.0f;

enum { GATHER_MODE_WORLD = 1 };

// One entry of a touch list; all finders share one table of them.
struct CollisionTouch {
    bool bUsed;
    HOBJECT hObject;
    CollisionTouch* pNext;
};

struct CollisionFinder {
    int32_t iKind;
    D3DXVECTOR3 vPosition;
    float fRange;
    EOrientation Orientation;
    float fAngle;
    // A projector finder's pyramid: four sides and a pointed far cap, relative to the position and
    // in the world, with outward normals.
    D3DXVECTOR3 vLocalTriangles[FINDER_TRIANGLES][3];
    D3DXVECTOR3 vTriangles[FINDER_TRIANGLES][3];
    D3DXVECTOR3 vNormals[FINDER_TRIANGLES];
    D3DXVECTOR3 vMinOffset;
    D3DXVECTOR3 vMaxOffset;
    D3DXVECTOR3 vBoxMin;
    D3DXVECTOR3 vBoxMax;
    // The grown box at which the touch list was last rebuilt.
    D3DXVECTOR3 vSortedMin;
    D3DXVECTOR3 vSortedMax;
    CollisionTouch* pTouch;
    CollisionFinder* pNext;
};

// A world triangle handed out by gathering.
struct CollisionTriangle {
    D3DXVECTOR3 vA, vB, vC;
    D3DXVECTOR3 vNormal;
    D3DXVECTOR3 vBoxMin;
    D3DXVECTOR3 vBoxMax;
    int32_t iStamp;  // the caller's word; gathering leaves it alone
    HOBJECT hObject;
};

class ECollisionMgr {
public:
    ECollisionMgr();
    virtual ~ECollisionMgr() = default;

    // A mesh object with its D3DX mesh gets its copy; other objects are ignored.
    void AddObject(HOBJECT object);
    // The copy from the given geometry, in the first free slot, transformed at once.
    void AddObjectGeometry(HOBJECT object, const CollisionMeshSource& source);
    void RemoveObject(HOBJECT object);
    // After a move: re-sorts the object into the finders; a mesh's copy follows its world matrix.
    void UpdateObject(HOBJECT object);
    // The copy named by the object's collision index, null when it has none.
    CollisionObject* GetCollisionObject(HOBJECT object);

    CollisionFinder* AddBoxFinder(const D3DXVECTOR3* boxMin, const D3DXVECTOR3* boxMax);
    void UpdateBoxFinder(CollisionFinder* finder, const D3DXVECTOR3* boxMin, const D3DXVECTOR3* boxMax);
    CollisionFinder* AddProjectorFinder(const D3DXVECTOR3* position, const EOrientation* orientation, float range,
                                        float angle);
    void UpdateProjectorFinder(CollisionFinder* finder, const D3DXVECTOR3* position, const EOrientation* orientation,
                               float range, float angle);
    void RemoveFinder(CollisionFinder* finder);
    // Whether a mesh or skinned mesh lies in a projector finder's pyramid (false for other objects).
    bool IsObjectInFinder(const CollisionFinder* finder, HOBJECT object, int32_t mode);
    int GetTouchCount(const CollisionFinder* finder) const;
    HOBJECT GetTouchObject(const CollisionFinder* finder, int n) const;
    // Appends the world triangles near a box finder (while *count < capacity); true when *count grew.
    bool GatherTriangles(const CollisionFinder* finder, int* count, CollisionTriangle* triangles, int capacity,
                         int mode);
    // Objects with a copy now, for reports and tests.
    int CountObjects() const;
    int CountFinders() const;

    CollisionObject m_Objects[MAX_OBJECTS_IN_COLLISION_MGR];

private:
    CollisionFinder* NewFinder();
    void SortObjects(CollisionFinder* finder, bool always = false);
    void ResortObject(HOBJECT object);
    void AddTouch(CollisionFinder* finder, HOBJECT object);
    void RemoveTouches(CollisionFinder* finder, HOBJECT object);
    void ClearTouches(CollisionFinder* finder);
    void GatherBox(const CollisionFinder& finder, const CollisionObject& copy, int* count, CollisionTriangle* triangles,
                   int capacity);
    void GatherFaces(const CollisionFinder& finder, const CollisionObject& copy, int* count,
                     CollisionTriangle* triangles, int capacity);

    bool m_bFinderUsed[MAX_COLLISION_FINDERS] = {};
    CollisionFinder m_Finders[MAX_COLLISION_FINDERS];
    uint32_t m_dwFinderCount = 0;
    CollisionFinder* m_pFinderList = nullptr;
    CollisionTouch m_Touches[MAX_COLLISION_TOUCHES] = {};
    uint32_t m_dwTouchCount = 0;
    // No free entry of the touch table lies before this one.
    uint32_t m_dwFirstFreeTouch = 0;
    // Whether a finder's touch list holds an object, by finder and object slot, so that an object's
    // move asks each finder once instead of walking its list.
    std::vector<bool> m_Touched;
    bool Touched(const CollisionFinder* finder, HOBJECT object) const;
    void SetTouched(const CollisionFinder* finder, HOBJECT object, bool touched);
};

extern ECollisionMgr CollisionMgr;
