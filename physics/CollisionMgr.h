#pragma once
// The collision manager: the registered objects of the world and the finders (query volumes) kept
// for projectors. Slot 0 of the object table is never handed out, so a zero collision slot means
// "not registered". Only registration is kept so far; collision copies come with the collision code.
#include <cstdint>

#include "core/Orientation.h"
#include "platform/d3dx/D3DXMath.h"

class EObject;
typedef EObject* HOBJECT;

const int MAX_COLLISION_OBJECTS = 4096;
const int MAX_COLLISION_FINDERS = 1000;

enum { FINDER_PROJECTOR = 1, FINDER_BOX = 2 };

struct CollisionFinder {
    int32_t iKind;
    D3DXVECTOR3 vPosition;
    float fRange;
    EOrientation Orientation;
    float fAngle;
};

class ECollisionMgr {
public:
    virtual ~ECollisionMgr() = default;

    void AddObject(HOBJECT object);
    void RemoveObject(HOBJECT object);
    void UpdateObject(HOBJECT) {}
    CollisionFinder* AddProjectorFinder(const D3DXVECTOR3* position, const EOrientation* orientation, float range,
                                        float angle);
    void UpdateProjectorFinder(CollisionFinder* finder, const D3DXVECTOR3* position, const EOrientation* orientation,
                               float range, float angle);
    void RemoveFinder(CollisionFinder* finder);
    // Objects registered now, for reports and tests.
    int CountObjects() const;
    int CountFinders() const;

private:
    HOBJECT m_Objects[MAX_COLLISION_OBJECTS] = {};
    bool m_bFinderUsed[MAX_COLLISION_FINDERS] = {};
    CollisionFinder m_Finders[MAX_COLLISION_FINDERS];
};

extern ECollisionMgr CollisionMgr;
