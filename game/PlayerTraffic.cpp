// What the traffic asks of the player's truck: the damage zones of a truck body, the breakdown check,
// gravel under a point and the two race endings the traffic can cause. The truck's own lifecycle
// code takes these over as it grows.
#include <cstdio>

#include "core/Console.h"
#include "core/Object.h"
#include "game/Player.h"
#include "physics/IntersectSegment.h"
#include "render/Mesh.h"

namespace {
const uint32_t kGravelFlag = 0x800000;
const float kBreakdownDamage = 5.5f;
}  // namespace

// Places the zones from the mesh's bounding box: a box from -4 to 4 in x gives hx = 4 and puts
// zone 0 at x = -5.2. Without a mesh both half sizes stay 1. The positions are set once per
// object, the damage on every call.
void CPlayer::SetDamageZones(HOBJECT object, const float* values) {
    if (!object) return;
    if (!object->m_bDamageZonesSet) {
        const EMesh* mesh = MeshOf(object);
        float hx = 1, hz = 1;
        if (mesh) {
            hx = (mesh->m_vBoxMax.x - mesh->m_vBoxMin.x) * 0.5f;
            hz = (mesh->m_vBoxMax.z - mesh->m_vBoxMin.z) * 0.5f;
        }
        static const float kZones[8][2] = {{-1.3f, 0},     {-0.2f, 1.2f}, {0.3f, 1.2f},  {0.8f, 1.2f},
                                           {1.1f, 0},      {0.8f, -1.2f}, {0.3f, -1.2f}, {-0.2f, -1.2f}};
        for (int i = 0; i < 8; ++i) {
            object->m_fDamageZones[i][0] = kZones[i][0] * hx;
            object->m_fDamageZones[i][1] = 0.8f;
            object->m_fDamageZones[i][2] = kZones[i][1] * hz;
            object->m_fDamageZones[i][3] = 0;
        }
        object->m_bDamageZonesSet = 1;
    }
    for (int i = 0; i < 8; ++i) object->m_fDamage[i] = values ? values[i] : 0.0f;
}

// Compares the total over all zones with the limit, so many light hits can break the truck down as
// surely as a few heavy ones.
void CPlayer::CheckDamage() {
    if (!m_bRaceRunning || !m_hTruck) return;
    float sum = 0;
    for (float d : m_hTruck->m_fDamage) sum += d;
    if (sum > kBreakdownDamage) Awaria();
}

// Probes one unit up and down from the point, ignoring the truck. The object is checked before its
// flags are read, as a hit may come without one.
bool CPlayer::IsOnGravel(const D3DXVECTOR3& point) {
    D3DXVECTOR3 start = point + D3DXVECTOR3(0, 1, 0);
    D3DXVECTOR3 end = point - D3DXVECTOR3(0, 1, 0);
    strIntersectQuery query;
    query.m_pStart = &start;
    query.m_pEnd = &end;
    query.m_pFilter = IntersectFilterGround;
    query.m_pUserData = m_hTruck;
    strIntersectResult hit;
    return IntersectSegment.Intersect(&query, &hit) && hit.m_bHit && hit.m_hObject &&
           (hit.m_hObject->m_dwFlags & kGravelFlag);
}

// Finish and Awaria share m_bRaceEnded as their guard, so whichever comes first decides the race.
void CPlayer::Finish() {
    if (m_bRaceEnded) return;
    m_bRaceEnded = true;
    m_bRaceRunning = false;
    Console.Print("Race finished");
}

void CPlayer::Awaria() {
    if (m_bRaceEnded) return;
    m_bRaceEnded = true;
    // With this cleared, CheckDamage returns early from now on.
    m_bRaceRunning = false;
    Console.Print("Truck broken down");
}
