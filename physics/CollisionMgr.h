#pragma once
// The collision manager: a collision copy of every mesh object of the world (its triangles, boxes and
// vertices, local and world), and the finders (query volumes) kept for projectors. Slot 0 of the copy
// table is never handed out, so a zero collision index means "no copy".
#include <cstdint>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "physics/CollisionObject.h"
#include "platform/d3dx/D3DXMath.h"

const int MAX_OBJECTS_IN_COLLISION_MGR = 6144;
const int MAX_COLLISION_FINDERS = 1000;

enum { FINDER_PROJECTOR = 1, FINDER_BOX = 2 };

const int FINDER_TRIANGLES = 8;

struct CollisionFinder {
    int32_t iKind;
    D3DXVECTOR3 vPosition;
    float fRange;
    EOrientation Orientation;
    float fAngle;
    // A projector finder's pyramid: four sides and a pointed far cap as world triangles whose
    // normals point out, and its world box.
    D3DXVECTOR3 vTriangles[FINDER_TRIANGLES][3];
    D3DXVECTOR3 vNormals[FINDER_TRIANGLES];
    D3DXVECTOR3 vBoxMin;
    D3DXVECTOR3 vBoxMax;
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

    CollisionFinder* AddProjectorFinder(const D3DXVECTOR3* position, const EOrientation* orientation, float range,
                                        float angle);
    void UpdateProjectorFinder(CollisionFinder* finder, const D3DXVECTOR3* position, const EOrientation* orientation,
                               float range, float angle);
    void RemoveFinder(CollisionFinder* finder);
    // Whether a mesh or skinned mesh lies in a projector finder's pyramid (false for other objects).
    bool IsObjectInFinder(const CollisionFinder* finder, HOBJECT object, int32_t mode);
    // Objects with a copy now, for reports and tests.
    int CountObjects() const;
    int CountFinders() const;

    CollisionObject m_Objects[MAX_OBJECTS_IN_COLLISION_MGR];

private:
    bool m_bFinderUsed[MAX_COLLISION_FINDERS] = {};
    CollisionFinder m_Finders[MAX_COLLISION_FINDERS];
};

extern ECollisionMgr CollisionMgr;
