#include "physics/IntersectSegment.h"

#include "core/Console.h"
#include "core/Object.h"

void EIntersectSegment::AddObject(HOBJECT object) {
    if (!object || (object->m_iType != OT_MESH && object->m_iType != OT_SKINMESH)) return;
    if (object->m_iIntersectSlot != 0) return;
    for (int slot = 1; slot < MAX_INTERSECT_OBJECTS; ++slot) {
        if (m_Objects[slot]) continue;
        m_Objects[slot] = object;
        object->m_iIntersectSlot = slot;
        return;
    }
    Console.Print_ss("IntersectSegment: table full, no segment queries for ", object->m_szFileName);
}

void EIntersectSegment::RemoveObject(HOBJECT object) {
    if (!object) return;
    const int slot = object->m_iIntersectSlot;
    if (slot > 0 && slot < MAX_INTERSECT_OBJECTS && m_Objects[slot] == object) m_Objects[slot] = nullptr;
    object->m_iIntersectSlot = 0;
}

int EIntersectSegment::CountObjects() const {
    int n = 0;
    for (HOBJECT object : m_Objects) n += object ? 1 : 0;
    return n;
}
