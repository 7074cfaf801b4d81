/*
 * Finds what a segment hits first among registered meshes and skinned characters. Objects sit in
 * four fixed tables as copies of their bounds and flags, so one that moves or changes flags must
 * pass through RefreshObject before a query sees the change. Intersect stores the segment in
 * m_Segment, gathers candidates by cheap tests, tries their triangles in order of box entry, and
 * finally lets a nearer character hit replace the mesh hit. The segment and candidate list are
 * members shared with the helper methods, so a filter callback must not start another query on the
 * same instance.
 */
#include "physics/IntersectSegment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "characters/SkinMesh.h"
#include "core/ActionParams.h"
#include "core/Console.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "game/GameServices.h"
#include "physics/CollisionMgr.h"
#include "physics/GeometryHelpers.h"
#include "render/Mesh.h"
#include "render/MeshMgr.h"

// Read by IntersectFilterConfigurable at each call, so a setting stays in force for later queries
// until it is changed back. Zeroed at start: no object is ignored by handle and the category skips
// are off.
strIntersectFilterSettings IntersectFilterSettings = {};

namespace {

const char STICK_MARKER_MESH[] = "prefabs\\special\\hero_stick.x";
// For meshes this bit governs membership of m_Objects, while FLAG2_SEE_THROUGH governs
// m_CanSeeThru. The two are independent: a mesh may be in both tables, one or neither.
const uint32_t FLAG_NOT_SOLID = 0x80;
const uint32_t FLAG_GROUND = 0x100000;
const uint32_t FLAG_GRAVEL = 0x800000;
const uint32_t FLAG2_SEE_THROUGH = 0x1000;
const uint32_t FLAG2_NO_QUERIES = 0x10000;
const uint32_t FLAG2_NOT_PLACED = 0x20000000;
// Measured in the segment parameter t, not in world units: on a segment 1000 units long it stands
// for 1 unit.
const float BOX_EDGE_TOLERANCE = 0.001f;
const char COARSE_BONE[] = "Bip01";
const char COARSE_PART[] = "tulow";

// Recognised by mesh file name alone, so renaming the prefab without changing the constant would
// turn the markers into ordinary meshes.
bool IsStickMarker(HOBJECT object) {
    return object->m_iType == OT_MESH && StrCmpNoCase(object->m_szFileName, STICK_MARKER_MESH) == 0;
}

bool IsLadder(HOBJECT object) { return object->m_pActionParams && object->m_pActionParams->bLadder; }

bool IsPlayerTruck(HOBJECT object) { return object == GamePlayerTruck(); }

// The comparisons are strict, so boxes that merely touch overlap: ranges 0 to 5 and 5 to 8 pass.
// Flat boxes, such as those of axis-parallel segments, work for the same reason.
bool BoxesOverlap(const D3DXVECTOR3& aMin, const D3DXVECTOR3& aMax, const D3DXVECTOR3& bMin, const D3DXVECTOR3& bMax) {
    return !(aMin.x > bMax.x || bMin.x > aMax.x || aMin.y > bMax.y || bMin.y > aMax.y || aMin.z > bMax.z ||
             bMin.z > aMax.z);
}

void SegmentBox(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3* outMin, D3DXVECTOR3* outMax) {
    *outMin = D3DXVECTOR3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    *outMax = D3DXVECTOR3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

// The table's entries 0 .. count-1; adding takes the first unused entry or appends.
int TakeEntry(IntersectEntry* table, uint32_t* count, uint32_t capacity) {
    // Gaps left by removals are filled first, which keeps the scanned range short.
    for (uint32_t i = 0; i < *count; ++i)
        if (!table[i].bUsed) return static_cast<int>(i);
    if (*count >= capacity) return -1;
    // The entry is not marked used here; the caller has to fill it before taking another from the
    // same table, or it would be handed out again.
    return static_cast<int>((*count)++);
}

// Entries are not moved, because objects remember their index. A cleared entry in the middle stays
// as a gap and just the unused tail is cut off: with 0 to 4 in use, clearing 3 leaves the count at
// 5, and clearing 4 afterwards drops it to 3.
void ClearEntry(IntersectEntry* table, uint32_t* count, uint32_t index) {
    table[index].bUsed = false;
    table[index].hObject = nullptr;
    while (*count > 0 && !table[*count - 1].bUsed) --*count;
}

// Clears every entry that holds the object, whatever its stored position says.
void ClearObjectEverywhere(IntersectEntry* table, uint32_t* count, HOBJECT object) {
    // ClearEntry can lower *count during the loop, so the bound is read again through the pointer
    // on each pass.
    for (uint32_t i = 0; i < *count; ++i)
        if (table[i].bUsed && table[i].hObject == object) ClearEntry(table, count, i);
}

// A position stored in an object is a hint that may be stale. It counts once it lies in range and
// the entry there is in use and holds this same object. Callers for skinned meshes pass checkCount
// false and are bounded by the capacity alone.
bool ValidPosition(const IntersectEntry* table, uint32_t count, int32_t position, HOBJECT object, bool checkCount,
                   uint32_t capacity) {
    if (position < 0 || static_cast<uint32_t>(position) >= capacity) return false;
    if (checkCount && static_cast<uint32_t>(position) >= count) return false;
    return table[position].bUsed && table[position].hObject == object;
}

// Takes a snapshot of the mesh's world bounds and the object's flags; later changes to either do
// not reach the entry until it is filled again.
void FillMeshEntry(IntersectEntry* entry, HOBJECT object, const EMesh* mesh) {
    entry->bUsed = true;
    entry->hObject = object;
    entry->vCentre = mesh->m_vPosition;
    entry->fRadiusSq = mesh->m_fScaledRadiusSq;
    entry->fRadius = std::sqrt(mesh->m_fScaledRadiusSq);
    entry->vBoxMin = mesh->m_vWorldMin;
    entry->vBoxMax = mesh->m_vWorldMax;
    entry->dwFlags = object->m_dwFlags;
    entry->dwFlags2 = object->m_dwFlags2;
}

// The box is the cube around the bounding sphere, not a fit to the pose: position 10 and radius 2
// give 8 to 12 on that axis.
void FillSkinEntry(IntersectEntry* entry, HOBJECT object, const ESkinMesh* skin) {
    const D3DXVECTOR3 r(skin->m_fBoundingRadius, skin->m_fBoundingRadius, skin->m_fBoundingRadius);
    entry->bUsed = true;
    entry->hObject = object;
    entry->vCentre = skin->m_vPosition;
    entry->fRadius = skin->m_fBoundingRadius;
    entry->fRadiusSq = skin->m_fBoundingRadius * skin->m_fBoundingRadius;
    entry->vBoxMin = skin->m_vPosition - r;
    entry->vBoxMax = skin->m_vPosition + r;
    entry->dwFlags = object->m_dwFlags;
    entry->dwFlags2 = object->m_dwFlags2;
}

// True for a mesh that belongs to neither m_Objects nor m_CanSeeThru. One of the two exclusion
// flags alone is not enough, since the other table would still take it.
bool InNoTable(uint32_t flags, uint32_t flags2) {
    return (flags2 & FLAG2_NO_QUERIES) || ((flags & FLAG_NOT_SOLID) && (flags2 & FLAG2_SEE_THROUGH));
}

// 1 head, 2 and 4 left arm and leg, 3 and 5 right arm and leg, 0 the rest.
int32_t BodyPartOf(const char* part) {
    const size_t n = strnlen(part, INTERSECT_NAME_SIZE);
    if (n > 0 && part[0] == 'g') return 1;
    // The length tests guard the index: part[5] is read with at least six characters present,
    // part[6] with at least seven. Shorter names, and names with another first letter such as
    // COARSE_PART, give 0.
    if (n > 5 && part[0] == 'l') return part[5] == 'r' ? 2 : part[5] == 'n' ? 4 : 0;
    if (n > 6 && part[0] == 'p') return part[6] == 'r' ? 3 : part[6] == 'n' ? 5 : 0;
    return 0;
}

// The texture of the attribute range that holds the face (the last matching range wins).
HTEXTURE FaceTexture(const EMesh* mesh, int32_t face) {
    DWORD ranges = 0;
    // With a null table pointer, D3DX just reports the number of ranges; the ranges themselves
    // come from the mesh record. The caller must have checked that m_pMeshRecord is not null.
    if (mesh->m_pMesh) mesh->m_pMesh->GetAttributeTable(nullptr, &ranges);
    // Keeps the loop inside the record's fixed table when the mesh reports more ranges than it can
    // hold.
    ranges = std::min<DWORD>(ranges, MESH_ATTRIBUTE_TABLE_SIZE);
    HTEXTURE texture = 0;
    const uint32_t f = static_cast<uint32_t>(face);
    for (DWORD r = 0; r < ranges; ++r) {
        const D3DXATTRIBUTERANGE& range = mesh->m_pMeshRecord->m_AttribTable[r];
        // The range is half open: start 10 and count 5 hold faces 10 to 14. An AttribId beyond the
        // texture array is passed over, and a face in no range gives texture 0.
        if (f >= range.FaceStart && f < range.FaceStart + range.FaceCount && range.AttribId < MAX_MESH_SUBSETS)
            texture = mesh->m_hTextures[range.AttribId];
    }
    return texture;
}

}

void strSkinMeshHit::Clear() {
    m_bHit = false;
    m_hObject = nullptr;
    m_vPoint = D3DXVECTOR3(0, 0, 0);
    m_vNormal = D3DXVECTOR3(0, 0, 0);
    m_fDistance = 0;
    m_szBone[0] = 0;
    m_szPart[0] = 0;
}

// Resets the nested skin hit too, so one result object can serve many queries; Intersect calls
// this before anything else is written.
void strIntersectResult::Clear() {
    m_SkinHit.Clear();
    m_bHit = false;
    m_vPoint = D3DXVECTOR3(0, 0, 0);
    m_fDistance = 0;
    m_vNormal = D3DXVECTOR3(0, 0, 0);
    m_hObject = nullptr;
    m_iFace = 0;
    m_hTexture = 0;
    m_vStart = D3DXVECTOR3(0, 0, 0);
    m_vEnd = D3DXVECTOR3(0, 0, 0);
    m_bSkinMesh = false;
    m_iBodyPart = 0;
    m_szBone[0] = 0;
}

// The ends start as null and Intersect returns false until both are set. They are borrowed
// pointers and must be valid when Intersect is called, which copies the points. The coarse
// distance matters just when m_bCoarseSkinMeshes is on.
strIntersectQuery::strIntersectQuery()
    : m_pStart(nullptr), m_pEnd(nullptr), m_pFilter(IntersectFilterNone), m_pUserData(nullptr), m_bLineOfSight(false),
      m_bCoarseSkinMeshes(false), m_fCoarseDistance(5000.0f), m_bHiddenObjects(false), m_bStickMarkers(false) {}

// Serves as a marker for no filtering: the query compares the pointer with this function and then
// skips the call, so objects are accepted. Called as an ordinary filter it would refuse
// everything.
bool IntersectFilterNone(HOBJECT, void*) { return false; }

// As in the other filters, true lets the object be hit and false makes the segment pass through
// it.
bool IntersectFilterNoPlayer(HOBJECT object, void*) {
    if (!object) return false;
    return !IsPlayerTruck(object) && object->m_dwCategory != 128 && !IsLadder(object);
}

bool IntersectFilterPlacedObjects(HOBJECT object, void* userData) {
    if (!object || !object->m_bFromWorldFile) return false;
    // userData is the handle of one object to leave out, typically compared by address; null
    // leaves out nothing more.
    return object != userData && !IsPlayerTruck(object) && !(object->m_dwFlags2 & FLAG2_NOT_PLACED);
}

bool IntersectFilterMeshesAndSkinMeshes(HOBJECT object, void* userData) {
    if (!object || (object->m_iType != OT_MESH && object->m_iType != OT_SKINMESH)) return false;
    return !IsPlayerTruck(object) && object != userData && !IsLadder(object);
}

bool IntersectFilterMeshesOnly(HOBJECT object, void* userData) {
    if (!object || object->m_iType != OT_MESH) return false;
    if (IsPlayerTruck(object) || object == userData) return false;
    const uint32_t category = object->m_dwCategory;
    // Categories 2 and 32 are compared as whole values, but 0x100 is tested as a bit, so 0x102 is
    // refused as well.
    if (category == 2 || category == 32 || (category & 0x100)) return false;
    return !IsLadder(object);
}

bool IntersectFilterConfigurable(HOBJECT object, void*) {
    if (!object) return false;
    const strIntersectFilterSettings& s = IntersectFilterSettings;
    // Null ignore handles match nothing here, because a null object has already been refused.
    if (object == s.m_hIgnoreA || object == s.m_hIgnoreB) return false;
    const uint32_t category = object->m_dwCategory;
    if (s.m_bSkipCategory4 && category == 4) return false;
    if (s.m_bSkipCategories2And32 && (category == 2 || category == 32)) return false;
    if (s.m_bSkipCategory16 && category == 16) return false;
    return !IsLadder(object) && !object->m_bDead;
}

bool IntersectFilterGround(HOBJECT object, void* userData) {
    if (!object) return false;
    // Either surface bit is enough; unlike most filters here, this one makes no exception for
    // ladders or the player's truck.
    return (object->m_dwFlags & (FLAG_GROUND | FLAG_GRAVEL)) && object != userData;
}

// An all-zero entry reads as unused, so the tables start empty.
EIntersectSegment::EIntersectSegment() {
    std::memset(static_cast<void*>(this->m_Objects), 0, sizeof m_Objects);
    std::memset(static_cast<void*>(m_CanSeeThru), 0, sizeof m_CanSeeThru);
    std::memset(static_cast<void*>(m_StickMarkers), 0, sizeof m_StickMarkers);
    std::memset(static_cast<void*>(m_SkinMeshes), 0, sizeof m_SkinMeshes);
    std::memset(static_cast<void*>(m_Candidates), 0, sizeof m_Candidates);
    std::memset(static_cast<void*>(&m_Segment), 0, sizeof m_Segment);
    m_Max_Intersect = 0;
    m_Max_CanSeeThru = 0;
    m_Max_StickMarkers = 0;
    m_Max_SkinMeshes = 0;
    m_iCandidates = 0;
}

void EIntersectSegment::AddObject(HOBJECT object) {
    if (!object || !object->m_pRenderable) return;
    if (object->m_iType == OT_MESH)
        AdmitMesh(object);
    else if (object->m_iType == OT_SKINMESH)
        AddSkinMesh(object);
}

void EIntersectSegment::AdmitMesh(HOBJECT object) {
    const EMesh* mesh = MeshOf(object);
    if (!mesh) return;
    // Stick markers go to their own table and return before the flag tests, so ordinary queries
    // never meet them and their flags do not keep them out.
    if (IsStickMarker(object)) {
        ClearObjectEverywhere(m_StickMarkers, &m_Max_StickMarkers, object);
        const int index = TakeEntry(m_StickMarkers, &m_Max_StickMarkers, MAX_INTERSECT_SEGMENT_STICK_MARKERS);
        if (index < 0) {
            Console.Print(
                "ERROR: EIntersectSegment::AddObject() ---> stick markers>=MAX_INTERSECT_SEGMENT_STICK_MARKERS");
            return;
        }
        FillMeshEntry(&m_StickMarkers[index], object, mesh);
        object->m_iStickMarkerSlot = index;
        return;
    }

    // Old entries are removed first, so adding an object twice still leaves at most one entry in
    // each table. It also means a refusal below leaves the object in neither.
    ClearObjectEverywhere(m_Objects, &m_Max_Intersect, object);
    ClearObjectEverywhere(m_CanSeeThru, &m_Max_CanSeeThru, object);
    if (InNoTable(object->m_dwFlags, object->m_dwFlags2)) return;
    // Both counts are checked before either table is touched. With each below capacity, TakeEntry
    // cannot return -1 further down, so its result is used as an index unchecked.
    if (m_Max_Intersect >= MAX_INTERSECT_SEGMENT_OBJECTS) {
        Console.Print("ERROR: EIntersectSegment::AddObject() ---> m_Max_Intersect>=MAX_INTERSECT_SEGMENT_OBJECTS");
        return;
    }
    if (m_Max_CanSeeThru >= MAX_INTERSECT_SEGMENT_OBJECTS) {
        Console.Print("ERROR: EIntersectSegment::AddObject() ---> m_Max_CanSeeThru>=MAX_INTERSECT_SEGMENT_OBJECTS");
        return;
    }
    if (!(object->m_dwFlags & FLAG_NOT_SOLID)) {
        const int index = TakeEntry(m_Objects, &m_Max_Intersect, MAX_INTERSECT_SEGMENT_OBJECTS);
        FillMeshEntry(&m_Objects[index], object, mesh);
        object->m_iIntersectSlot = index;
    }
    if (!(object->m_dwFlags2 & FLAG2_SEE_THROUGH)) {
        const int index = TakeEntry(m_CanSeeThru, &m_Max_CanSeeThru, MAX_INTERSECT_SEGMENT_OBJECTS);
        FillMeshEntry(&m_CanSeeThru[index], object, mesh);
        object->m_iCanSeeThruSlot = index;
    }
}

void EIntersectSegment::AddSkinMesh(HOBJECT object) {
    const ESkinMesh* skin = SkinMeshOf(object);
    if (!skin || (object->m_dwFlags2 & FLAG2_NO_QUERIES)) return;
    int index = -1;
    if (m_Max_SkinMeshes == 0) {
        index = 0;
        m_Max_SkinMeshes = 1;
    } else {
        for (uint32_t i = 1; i < m_Max_SkinMeshes && index < 0; ++i)
            if (!m_SkinMeshes[i].bUsed) index = static_cast<int>(i);
        if (index < 0 && m_Max_SkinMeshes < MAX_INTERSECT_SEGMENT_SKIN_MESHES)
            index = static_cast<int>(m_Max_SkinMeshes++);
    }
    if (index < 0) {
        Console.Print(
            "ERROR: EIntersectSegment::AddSkinMesh() ---> m_Max_SkinMeshes>=MAX_INTERSECT_SEGMENT_SKIN_MESHES");
        return;
    }
    FillSkinEntry(&m_SkinMeshes[index], object, skin);
    // Characters share this field with m_Objects. ValidPosition tells the two uses apart by
    // comparing the object held in the entry.
    object->m_iIntersectSlot = index;
}

void EIntersectSegment::RefreshObject(HOBJECT object) {
    if (!object || !object->m_pRenderable) return;
    if (object->m_iType == OT_MESH) {
        if (IsStickMarker(object))
            UpdateStickMarker(object);
        else
            UpdateObject(object);
    } else if (object->m_iType == OT_SKINMESH) {
        // A character is refreshed in place and not added here; without a valid entry the call
        // does nothing.
        const int32_t position = object->m_iIntersectSlot;
        if (ValidPosition(m_SkinMeshes, m_Max_SkinMeshes, position, object, false, MAX_INTERSECT_SEGMENT_SKIN_MESHES))
            FillSkinEntry(&m_SkinMeshes[position], object, SkinMeshOf(object));
    }
}

// Brings both tables into line with the current flags: first the object leaves a table it no
// longer belongs to, then missing entries are admitted, and finally the bounds are copied afresh.
void EIntersectSegment::UpdateObject(HOBJECT object) {
    const EMesh* mesh = MeshOf(object);
    if (!mesh) return;
    const uint32_t flags = object->m_dwFlags, flags2 = object->m_dwFlags2;
    const bool inObjects = !(flags & FLAG_NOT_SOLID), inSight = !(flags2 & FLAG2_SEE_THROUGH);
    if (InNoTable(flags, flags2) || !inObjects) {
        const int32_t p = object->m_iIntersectSlot;
        if (ValidPosition(m_Objects, m_Max_Intersect, p, object, true, MAX_INTERSECT_SEGMENT_OBJECTS))
            ClearEntry(m_Objects, &m_Max_Intersect, p);
    }
    if (InNoTable(flags, flags2) || !inSight) {
        const int32_t p = object->m_iCanSeeThruSlot;
        if (ValidPosition(m_CanSeeThru, m_Max_CanSeeThru, p, object, true, MAX_INTERSECT_SEGMENT_OBJECTS))
            ClearEntry(m_CanSeeThru, &m_Max_CanSeeThru, p);
    }
    if (InNoTable(flags, flags2)) return;

    struct Table {
        bool belongs;
        IntersectEntry* entries;
        uint32_t* count;
        int32_t* position;
    };
    // Counts and positions are held by pointer because AdmitMesh may change them for both tables
    // while the first is being handled.
    const Table tables[2] = {{inObjects, m_Objects, &m_Max_Intersect, &object->m_iIntersectSlot},
                             {inSight, m_CanSeeThru, &m_Max_CanSeeThru, &object->m_iCanSeeThruSlot}};
    for (const Table& t : tables) {
        if (!t.belongs) continue;
        if (!ValidPosition(t.entries, *t.count, *t.position, object, true, MAX_INTERSECT_SEGMENT_OBJECTS)) {
            // AdmitMesh rebuilds the entries in both tables, not just this one. The second check
            // catches a full table, where no valid position results.
            AdmitMesh(object);
            if (!ValidPosition(t.entries, *t.count, *t.position, object, true, MAX_INTERSECT_SEGMENT_OBJECTS)) {
                Console.Print("ERROR: EIntersectSegment::UpdateObject() BLAD W TABLICY OBIEKTOW!");
                return;
            }
        }
        FillMeshEntry(&t.entries[*t.position], object, mesh);
    }
}

void EIntersectSegment::UpdateStickMarker(HOBJECT object) {
    const EMesh* mesh = MeshOf(object);
    if (!mesh) return;
    const uint32_t capacity = MAX_INTERSECT_SEGMENT_STICK_MARKERS;
    // Doubles as late registration: a marker without a valid entry is admitted, and its position
    // must then hold before the entry is filled.
    if (!ValidPosition(m_StickMarkers, m_Max_StickMarkers, object->m_iStickMarkerSlot, object, true, capacity)) {
        AdmitMesh(object);
        if (!ValidPosition(m_StickMarkers, m_Max_StickMarkers, object->m_iStickMarkerSlot, object, true, capacity)) {
            Console.Print("ERROR: EIntersectSegment::UpdateStickMarker() BLAD W TABLICY OBIEKTOW!");
            return;
        }
    }
    FillMeshEntry(&m_StickMarkers[object->m_iStickMarkerSlot], object, mesh);
}

// Tries the four tables in turn. Trying a stored position against the wrong table does no harm, as
// the entry there must hold this very object. Mesh positions are left stale and fail later checks
// for the same reason.
void EIntersectSegment::RemoveObject(HOBJECT object) {
    if (!object) return;
    if (ValidPosition(m_Objects, m_Max_Intersect, object->m_iIntersectSlot, object, true,
                      MAX_INTERSECT_SEGMENT_OBJECTS))
        ClearEntry(m_Objects, &m_Max_Intersect, object->m_iIntersectSlot);
    if (ValidPosition(m_CanSeeThru, m_Max_CanSeeThru, object->m_iCanSeeThruSlot, object, true,
                      MAX_INTERSECT_SEGMENT_OBJECTS))
        ClearEntry(m_CanSeeThru, &m_Max_CanSeeThru, object->m_iCanSeeThruSlot);
    if (ValidPosition(m_StickMarkers, m_Max_StickMarkers, object->m_iStickMarkerSlot, object, true,
                      MAX_INTERSECT_SEGMENT_STICK_MARKERS))
        ClearEntry(m_StickMarkers, &m_Max_StickMarkers, object->m_iStickMarkerSlot);
    if (ValidPosition(m_SkinMeshes, m_Max_SkinMeshes, object->m_iIntersectSlot, object, false,
                      MAX_INTERSECT_SEGMENT_SKIN_MESHES)) {
        ClearEntry(m_SkinMeshes, &m_Max_SkinMeshes, object->m_iIntersectSlot);
        object->m_iIntersectSlot = 0;
        object->m_iCanSeeThruSlot = 0;
    }
}

// Tests the segment against a possibly rotated box and gives the parameter t at which it enters.
// The value just orders the candidates, so where it is unclear 0 is used, which puts the candidate
// early instead of risking that it is skipped.
bool EIntersectSegment::TestCandidateBox(const D3DXVECTOR3 c[8], float* outEntry) const {
    const D3DXVECTOR3& start = m_Segment.vStart;
    const D3DXVECTOR3& end = m_Segment.vEnd;
    // Each edge direction from c0 gives the face through c0 and the opposite face through ck.
    bool startOutside = false, endOutside = false;
    // Corners 4, 1 and 3 are the neighbours of c0 along the three edge directions. e points out
    // through c0's face, -e out through the opposite one; their length does not matter, as just
    // the sign is used. With c0 at the origin and c4 at z = 1, e is (0, 0, -1): a point at z = 3
    // gives -3 for the first face and 2 for the second, so it is outside the second.
    for (int k : {4, 1, 3}) {
        const D3DXVECTOR3 e = c[0] - c[k];
        const D3DXVECTOR3 faces[2][2] = {{c[0], e}, {c[k], -e}};
        for (const auto& face : faces) {
            const D3DXVECTOR3 fromStart = start - face[0], fromEnd = end - face[0];
            const bool s = D3DXVec3Dot(&fromStart, &face[1]) > 0;
            const bool t = D3DXVec3Dot(&fromEnd, &face[1]) > 0;
            // With both ends beyond the same face, the whole segment is beyond it and cannot reach
            // the box.
            if (s && t) return false;
            startOutside |= s;
            endOutside |= t;
        }
    }
    // Both ends lie inside, so no face need be crossed; the mesh within may still be hit.
    if (!startOutside && !endOutside) {
        *outEntry = 0;
        return true;
    }

    static const int TRIANGLES[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 7, 4}, {0, 3, 7},
                                         {1, 5, 6}, {1, 2, 6}, {0, 1, 5}, {0, 5, 4}, {3, 2, 6}, {3, 6, 7}};
    float hits[12];
    int count = 0;
    for (const auto& tri : TRIANGLES) {
        float t = 0;
        if (!IntersectSegmentTriangle(&start, &end, &c[tri[0]], &c[tri[1]], &c[tri[2]], nullptr, &t)) continue;
        hits[count++] = t;
        if (count == 2) {
            // Two hits on one point of a shared edge count as one.
            if (hits[0] - hits[1] < -BOX_EDGE_TOLERANCE) {
                *outEntry = hits[0];
                return true;
            }
            if (hits[0] - hits[1] > BOX_EDGE_TOLERANCE) {
                *outEntry = hits[1];
                return true;
            }
        }
    }
    if (count == 0) return false;
    const float smallest = *std::min_element(hits, hits + count);
    // Reached when no two clearly separate hits were found. A start inside enters at 0; with just
    // the end inside, the smallest hit is the entry. With both ends outside, one or two coinciding
    // hits mean a graze along an edge or corner, and 0 is taken.
    if (!startOutside)
        *outEntry = 0;
    else if (!endOutside)
        *outEntry = smallest;
    else
        *outEntry = count >= 3 ? smallest : 0;
    return true;
}

// Works in the mesh's local space and keeps the hit with the smallest t. The outputs are
// meaningful just when it returns true.
bool EIntersectSegment::IntersectMeshTriangles(const CollisionObject& copy, const D3DXVECTOR3& start,
                                               const D3DXVECTOR3& end, float* outT, int32_t* outFace,
                                               D3DXVECTOR3* outPoint, D3DXVECTOR3* outNormal) const {
    D3DXVECTOR3 segMin, segMax;
    SegmentBox(start, end, &segMin, &segMax);
    bool hit = false;
    for (uint32_t b = 0; b < copy.dwBoxCount; ++b) {
        const CollisionBox& box = copy.pBoxes[b];
        if (!BoxesOverlap(box.vLocalMin, box.vLocalMax, segMin, segMax)) continue;
        if (!SegmentIntersectsAABB(&start, &end, &box.vLocalMin, &box.vLocalMax)) continue;
        // Cuts the box's face range at the real face count, so the face arrays are not read past
        // their end.
        const uint32_t last = std::min(box.dwFirstFace + box.dwFaceCount, copy.dwFaceCount);
        for (uint32_t f = box.dwFirstFace; f < last; ++f) {
            if (!BoxesOverlap(copy.vFacesDimMin[f], copy.vFacesDimMax[f], segMin, segMax)) continue;
            const uint16_t* face = &copy.dwFaces[f * 3];
            D3DXVECTOR3 point;
            float t = 0;
            if (!IntersectSegmentTriangle(&start, &end, &copy.vVerticesLocal[face[0]], &copy.vVerticesLocal[face[1]],
                                          &copy.vVerticesLocal[face[2]], &point, &t))
                continue;
            // *outT is read after a first hit has set it. On equal t, as on an edge shared by two
            // faces, the face found first stays.
            if (hit && t >= *outT) continue;
            hit = true;
            *outT = t;
            *outFace = static_cast<int32_t>(f);
            *outPoint = point;
            *outNormal = copy.vFaceLocalNormal[f];
        }
    }
    return hit;
}

// Moves the segment into the object's local space, so the stored vertices need no transforming,
// and brings the winning point and normal back to world space.
bool EIntersectSegment::TestCandidate(HOBJECT object, strIntersectResult* result) {
    const CollisionObject* copy = CollisionMgr.GetCollisionObject(object);
    if (!copy) return false;
    D3DXVECTOR3 start, end;
    TransformPoint(&start, &m_Segment.vStart, &copy->mInvWorld);
    TransformPoint(&end, &m_Segment.vEnd, &copy->mInvWorld);
    float t = 0;
    int32_t face = 0;
    D3DXVECTOR3 point, normal;
    if (!IntersectMeshTriangles(*copy, start, end, &t, &face, &point, &normal)) return false;
    // An affine transform keeps the parameter along a segment, so the local t also holds in world
    // space, even for a scaled object: t = 0.25 on a segment of length 20 is a distance of 5.
    const float distance = t * m_Segment.fLength;
    // Just a strictly nearer earlier hit is kept; at equal distance the later candidate replaces
    // it.
    if (result->m_bHit && result->m_fDistance < distance) return false;
    result->m_bHit = true;
    TransformPoint(&result->m_vPoint, &point, &copy->mWorld);
    // The normal is carried over as the difference of two transformed points, which cancels the
    // translation. Scaling can change its length, so Intersect normalises it at the end.
    const D3DXVECTOR3 tip = point + normal;
    TransformPoint(&result->m_vNormal, &tip, &copy->mWorld);
    result->m_vNormal -= result->m_vPoint;
    result->m_fDistance = distance;
    const EMesh* mesh = MeshOf(object);
    result->m_hObject = mesh ? mesh->m_hObject : object;
    result->m_iFace = face;
    return true;
}

void EIntersectSegment::IntersectSkinMeshes(const strIntersectQuery* query, strSkinMeshHit* hit) {
    for (uint32_t i = 0; i < m_Max_SkinMeshes; ++i) {
        const IntersectEntry& entry = m_SkinMeshes[i];
        if (!entry.bUsed) continue;
        if (!BoxesOverlap(entry.vBoxMin, entry.vBoxMax, m_Segment.vBoxMin, m_Segment.vBoxMax)) continue;
        // Characters have a single table for both kinds of query, so the choice made by table for
        // meshes is made here by flag.
        if (query->m_bLineOfSight ? (entry.dwFlags2 & FLAG2_SEE_THROUGH) : (entry.dwFlags & FLAG_NOT_SOLID)) continue;
        if (entry.dwFlags2 & FLAG2_NO_QUERIES) continue;
        if (!SegmentTouchesSphere(&m_Segment.vStart, &m_Segment.vEnd, &entry.vCentre, entry.fRadius)) continue;
        if (!SegmentIntersectsAABB(&m_Segment.vStart, &m_Segment.vEnd, &entry.vBoxMin, &entry.vBoxMax)) continue;
        if (query->m_pFilter != IntersectFilterNone && !query->m_pFilter(entry.hObject, query->m_pUserData)) continue;

        const D3DXVECTOR3 toCentre = entry.vCentre - m_Segment.vStart;
        const float d = D3DXVec3Length(&toCentre);
        // Beyond the coarse distance the character's centre itself is taken as the hit point, with
        // fixed bone and part names. The distance is then the one from the start to the centre,
        // and a nearer hit already recorded is kept.
        if (query->m_bCoarseSkinMeshes && d > query->m_fCoarseDistance && (!hit->m_bHit || hit->m_fDistance > d)) {
            hit->m_bHit = true;
            hit->m_hObject = entry.hObject;
            hit->m_vPoint = entry.vCentre;
            float length = m_Segment.fLength;
            // vDirection is not normalised, so dividing by the length gives a unit normal facing
            // back along the segment. A segment of zero length would divide by zero; with 1 the
            // normal is simply zero.
            if (length == 0) length = 1;
            hit->m_vNormal = -m_Segment.vDirection / length;
            BoundedCopy(hit->m_szBone, sizeof hit->m_szBone, COARSE_BONE);
            BoundedCopy(hit->m_szPart, sizeof hit->m_szPart, COARSE_PART);
            hit->m_fDistance = d;
        }
        if (const ESkinMesh* skin = SkinMeshOf(entry.hObject))
            SkinMeshCollisions.IntersectSegment(&skin->m_Collisions, m_Segment.vStart, m_Segment.vEnd, hit);
    }
}

// Returns true with the nearest hit in result. The stages depend on their order: m_Segment must be
// complete before a helper runs, and the mesh result must stand before the character hit is
// compared with it.
bool EIntersectSegment::Intersect(const strIntersectQuery* query, strIntersectResult* result) {
    if (!query || !result || !query->m_pStart || !query->m_pEnd) return false;
    result->Clear();
    m_Segment.vStart = *query->m_pStart;
    m_Segment.vEnd = *query->m_pEnd;
    m_Segment.vDirection = m_Segment.vEnd - m_Segment.vStart;
    m_Segment.fLength = D3DXVec3Length(&m_Segment.vDirection);
    result->m_vStart = m_Segment.vStart;
    result->m_vEnd = m_Segment.vEnd;
    SegmentBox(m_Segment.vStart, m_Segment.vEnd, &m_Segment.vBoxMin, &m_Segment.vBoxMax);
    m_iCandidates = 0;

    // A line-of-sight query uses the table without see-through meshes, others the solid one; the
    // stick marker option overrides both.
    const IntersectEntry* table = query->m_bLineOfSight ? m_CanSeeThru : m_Objects;
    uint32_t count = query->m_bLineOfSight ? m_Max_CanSeeThru : m_Max_Intersect;
    if (query->m_bStickMarkers) {
        table = m_StickMarkers;
        count = m_Max_StickMarkers;
    }

    const float lengthSq = m_Segment.fLength * m_Segment.fLength;
    // The scan ends when the candidate list is full, so objects later in the table are not
    // considered. The tests below run roughly from cheap to costly to keep that list short.
    for (uint32_t i = 0; i < count && m_iCandidates < MAX_INTERSECT_CANDIDATES; ++i) {
        const IntersectEntry& entry = table[i];
        if (!entry.bUsed) continue;
        D3DXVECTOR3 nearest = m_Segment.vStart;
        if (lengthSq > 0) {
            const D3DXVECTOR3 toCentre = entry.vCentre - m_Segment.vStart;
            // Projects the centre onto the segment and clamps to its ends. From (0, 0, 0) to (10,
            // 0, 0) with the centre at (4, 3, 0), t is 40 / 100 = 0.4 and the nearest point (4, 0,
            // 0); the squared offset 9 still passes a radius of 3. A segment of zero length keeps
            // the start point, avoiding the division.
            const float t = D3DXVec3Dot(&m_Segment.vDirection, &toCentre) / lengthSq;
            if (t >= 1)
                nearest = m_Segment.vEnd;
            else if (t > 0)
                nearest = m_Segment.vStart + m_Segment.vDirection * t;
        }
        const D3DXVECTOR3 offset = entry.vCentre - nearest;
        if (D3DXVec3LengthSq(&offset) > entry.fRadiusSq) continue;
        if (!BoxesOverlap(entry.vBoxMin, entry.vBoxMax, m_Segment.vBoxMin, m_Segment.vBoxMax)) continue;
        if (!SegmentIntersectsAABB(&m_Segment.vStart, &m_Segment.vEnd, &entry.vBoxMin, &entry.vBoxMax)) continue;
        // Read from the object itself, not from the entry, so a change of occlusion needs no
        // refresh.
        if (entry.hObject->m_bOccluded && !query->m_bHiddenObjects) continue;
        if (query->m_pFilter != IntersectFilterNone && !query->m_pFilter(entry.hObject, query->m_pUserData)) continue;
        // An object without a collision copy cannot be hit, as both the corner box and the
        // triangles come from it.
        const CollisionObject* copy = CollisionMgr.GetCollisionObject(entry.hObject);
        float entryT = 0;
        if (!copy || !TestCandidateBox(copy->vWorldCorners, &entryT)) continue;
        m_Candidates[m_iCandidates++] = {entryT, entry.hObject, false};
    }

    float bestT = 0;
    // Picks the unvisited candidate with the smallest entry each time instead of sorting, since
    // the search usually ends after a few.
    for (uint32_t n = 0; n < m_iCandidates; ++n) {
        IntersectCandidate* next = nullptr;
        for (uint32_t i = 0; i < m_iCandidates; ++i)
            if (!m_Candidates[i].bVisited && (!next || m_Candidates[i].fEntry < next->fEntry)) next = &m_Candidates[i];
        // A mesh cannot be hit before its box is entered. With a hit at t = 0.25, a next candidate
        // entering at 0.3 ends the search, as the rest enter no earlier, while one entering at 0.2
        // must still be tried.
        if (!next || (result->m_bHit && next->fEntry > bestT)) break;
        next->bVisited = true;
        if (TestCandidate(next->hObject, result) && m_Segment.fLength > 0)
            bestT = result->m_fDistance / m_Segment.fLength;
    }

    if (result->m_bHit) result->m_bSkinMesh = false;
    result->m_SkinHit.Clear();
    if (!query->m_bStickMarkers) {
        IntersectSkinMeshes(query, &result->m_SkinHit);
        const strSkinMeshHit& skin = result->m_SkinHit;
        // The mesh keeps a tie, as the character must be strictly nearer. This branch returns at
        // once, because the face and texture lookup below applies to meshes.
        if (skin.m_bHit && (!result->m_bHit || skin.m_fDistance < result->m_fDistance)) {
            result->m_fDistance = skin.m_fDistance;
            result->m_vPoint = skin.m_vPoint;
            result->m_vNormal = skin.m_vNormal;
            result->m_hObject = skin.m_hObject;
            result->m_bHit = true;
            result->m_bSkinMesh = true;
            BoundedCopy(result->m_szBone, sizeof result->m_szBone, skin.m_szBone);
            result->m_hTexture = 0;
            result->m_iBodyPart = BodyPartOf(skin.m_szPart);
            return true;
        }
        // The character hit lost or did not occur, so its flag is cleared and callers do not take
        // it for the result.
        result->m_SkinHit.m_bHit = false;
    }
    if (!result->m_bHit) return false;

    const float length = D3DXVec3Length(&result->m_vNormal);
    // A zero normal cannot be normalised and is replaced by straight up.
    result->m_vNormal = length > 0 ? result->m_vNormal / length : D3DXVECTOR3(0, 1, 0);

    // From here on a failure returns false although m_bHit is already set, so callers should go by
    // the return value.
    if (!result->m_hObject || result->m_hObject->m_iType != OT_MESH) {
        Console.Print("ERROR in EIntersectSegment: bylo trafienie i trafiony HOBJECT nie jest meshem a powinien!");
        return false;
    }
    const EMesh* mesh = MeshOf(result->m_hObject);
    if (!mesh) {
        Console.Print("ERROR: EIntersectSegment, bylo trafienie i trafiony EMesh to NULL");
        return false;
    }
    if (!mesh->m_pMeshRecord) {
        Console.Print(" *** Fizyka *** EMeshMgr::strmesh nie posiada tablicy subsetow!");
        return false;
    }
    result->m_hTexture = FaceTexture(mesh, result->m_iFace);
    return true;
}

// m_Max_Intersect is the end of the used range and may span gaps, so the entries in use have to be
// counted; the other three counters work alike.
int EIntersectSegment::CountObjects() const {
    int n = 0;
    for (uint32_t i = 0; i < m_Max_Intersect; ++i) n += m_Objects[i].bUsed ? 1 : 0;
    return n;
}

int EIntersectSegment::CountLineOfSightObjects() const {
    int n = 0;
    for (uint32_t i = 0; i < m_Max_CanSeeThru; ++i) n += m_CanSeeThru[i].bUsed ? 1 : 0;
    return n;
}

int EIntersectSegment::CountSkinMeshes() const {
    int n = 0;
    for (uint32_t i = 0; i < m_Max_SkinMeshes; ++i) n += m_SkinMeshes[i].bUsed ? 1 : 0;
    return n;
}

int EIntersectSegment::CountStickMarkers() const {
    int n = 0;
    for (uint32_t i = 0; i < m_Max_StickMarkers; ++i) n += m_StickMarkers[i].bUsed ? 1 : 0;
    return n;
}
