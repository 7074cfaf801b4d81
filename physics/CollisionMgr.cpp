#include "physics/CollisionMgr.h"

#include "core/Console.h"
#include "core/Object.h"

void ECollisionMgr::AddObject(HOBJECT object) {
    if (!object || object->m_iCollisionSlot != 0) return;
    for (int slot = 1; slot < MAX_COLLISION_OBJECTS; ++slot) {
        if (m_Objects[slot]) continue;
        m_Objects[slot] = object;
        object->m_iCollisionSlot = slot;
        return;
    }
    Console.Print_ss("CollisionMgr: object table full, no collision for ", object->m_szFileName);
}

void ECollisionMgr::RemoveObject(HOBJECT object) {
    if (!object) return;
    const int slot = object->m_iCollisionSlot;
    if (slot > 0 && slot < MAX_COLLISION_OBJECTS && m_Objects[slot] == object) m_Objects[slot] = nullptr;
    object->m_iCollisionSlot = 0;
}

namespace {
void FillProjector(CollisionFinder* finder, const D3DXVECTOR3* position, const EOrientation* orientation, float range,
                   float angle) {
    finder->iKind = FINDER_PROJECTOR;
    finder->vPosition = *position;
    finder->Orientation = *orientation;
    finder->fRange = range;
    finder->fAngle = angle;
}
}

CollisionFinder* ECollisionMgr::AddProjectorFinder(const D3DXVECTOR3* position, const EOrientation* orientation,
                                                   float range, float angle) {
    if (!position || !orientation) return nullptr;
    for (int i = 0; i < MAX_COLLISION_FINDERS; ++i) {
        if (m_bFinderUsed[i]) continue;
        m_bFinderUsed[i] = true;
        FillProjector(&m_Finders[i], position, orientation, range, angle);
        return &m_Finders[i];
    }
    Console.Print("CollisionMgr: finder table full");
    return nullptr;
}

void ECollisionMgr::UpdateProjectorFinder(CollisionFinder* finder, const D3DXVECTOR3* position,
                                          const EOrientation* orientation, float range, float angle) {
    if (!finder || !position || !orientation || finder->iKind != FINDER_PROJECTOR) return;
    FillProjector(finder, position, orientation, range, angle);
}

void ECollisionMgr::RemoveFinder(CollisionFinder* finder) {
    if (!finder || finder < m_Finders || finder >= m_Finders + MAX_COLLISION_FINDERS) return;
    m_bFinderUsed[finder - m_Finders] = false;
}

int ECollisionMgr::CountObjects() const {
    int n = 0;
    for (HOBJECT object : m_Objects) n += object ? 1 : 0;
    return n;
}

int ECollisionMgr::CountFinders() const {
    int n = 0;
    for (bool used : m_bFinderUsed) n += used ? 1 : 0;
    return n;
}
