/*
 * Keeps collision copies of mesh objects and tells finders, which are box or projector volumes,
 * which objects lie near them. A finder lists the objects touching its box widened by a margin,
 * and the list is rebuilt only when the box leaves that widened area. UpdateObject must follow an
 * object's movement, because it refreshes both the copy and the object's place in the finders'
 * lists. Queries start from these lists and then test exactly: IsObjectInFinder for projectors,
 * GatherTriangles for boxes. Finders and touches come from fixed tables whose records are linked
 * into lists, with m_Touched marking listed pairs for a quick answer.
 */
#include "physics/CollisionMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "characters/SkinMesh.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "physics/GeometryHelpers.h"
#include "physics/VisBlockers.h"
#include "render/Mesh.h"
#include "render/MeshMgr.h"

namespace {

const uint32_t OBJECT_FLAG_WORLD_GEOMETRY = 0x4;
const uint32_t OBJECT_FLAG2_NO_QUERIES = 0x10000;
}

ECollisionMgr::ECollisionMgr() = default;

// Gathers pointers to the mesh data and its face ranges and hands them to AddObjectGeometry.
// Meshes without a D3DX mesh, faces or vertices are passed over silently.
void ECollisionMgr::AddObject(HOBJECT object) {
    const EMesh* mesh = MeshOf(object);
    ID3DXMesh* d3dx = mesh ? mesh->m_pMesh : nullptr;
    if (!d3dx || d3dx->GetNumFaces() == 0 || d3dx->GetNumVertices() == 0) return;
    // The indices are read as 16-bit values below, so a mesh with 32-bit indices would be read
    // wrongly.
    if (d3dx->GetOptions() & D3DXMESH_32BIT) {
        Console.Print_ss("ERROR in CollisionMgr: 32-bit indices, no collision for ", object->m_szFileName);
        return;
    }
    DWORD ranges = 0;
    d3dx->GetAttributeTable(nullptr, &ranges);
    std::vector<CollisionFaceRange> table;
    if (mesh->m_pMeshRecord) {
        // The range count comes from the mesh, but the entries come from the record's fixed array,
        // so the count is held to that array's size.
        ranges = std::min<DWORD>(ranges, MESH_ATTRIBUTE_TABLE_SIZE);
        for (DWORD r = 0; r < ranges; ++r)
            table.push_back(
                {mesh->m_pMeshRecord->m_AttribTable[r].FaceStart, mesh->m_pMeshRecord->m_AttribTable[r].FaceCount});
    }

    void* vertices = nullptr;
    void* indices = nullptr;
    if (FAILED(d3dx->LockVertexBuffer(D3DLOCK_READONLY, &vertices))) return;
    // The vertex buffer is already locked here and has to be unlocked before leaving.
    if (FAILED(d3dx->LockIndexBuffer(D3DLOCK_READONLY, &indices))) {
        d3dx->UnlockVertexBuffer();
        return;
    }
    CollisionMeshSource source{};
    source.pVertices = static_cast<const uint8_t*>(vertices);
    source.dwVertexStride = d3dx->GetNumBytesPerVertex();
    source.dwVertexCount = d3dx->GetNumVertices();
    source.pIndices = static_cast<const uint16_t*>(indices);
    source.dwFaceCount = d3dx->GetNumFaces();
    source.pRanges = table.empty() ? nullptr : table.data();
    source.dwRangeCount = static_cast<uint32_t>(table.size());
    source.vBoxMin = mesh->m_vBoxMin;
    source.vBoxMax = mesh->m_vBoxMax;
    source.iContentStamp = d3dx->GetContentStamp();
    // The source points into the locked buffers, so its vertex and index pointers are valid only
    // until the unlocking that follows.
    AddObjectGeometry(object, source);
    d3dx->UnlockIndexBuffer();
    d3dx->UnlockVertexBuffer();
}

// Builds the copy in the first free slot. The object learns its slot number only after Build
// succeeds, and UpdateObject then places the copy in the world and enters the object in the
// finders' lists.
void ECollisionMgr::AddObjectGeometry(HOBJECT object, const CollisionMeshSource& source) {
    if (!object) return;
    // Slot 0 is left out because GetCollisionObject reads 0 as having no copy.
    int slot = 1;
    while (slot < MAX_OBJECTS_IN_COLLISION_MGR && m_Objects[slot].bUsed) ++slot;
    if (slot == MAX_OBJECTS_IN_COLLISION_MGR) {
        Console.Print(" ");
        Console.Print("ERROR in CollisionMgr: MAX_OBJECTS_IN_COLLISION_MGR exceeded!");
        Console.Print(" ");
        return;
    }
    if (!m_Objects[slot].Build(object, source)) return;
    object->m_iCollisionSlot = slot;
    UpdateObject(object);
}

CollisionObject* ECollisionMgr::GetCollisionObject(HOBJECT object) {
    if (!object) return nullptr;
    const int slot = object->m_iCollisionSlot;
    if (slot <= 0 || slot >= MAX_OBJECTS_IN_COLLISION_MGR) return nullptr;
    CollisionObject& copy = m_Objects[slot];
    // The slot number in the object can be out of date after its copy was freed, so the slot must
    // be in use and belong to this very object.
    return copy.bUsed && copy.hObject == object ? &copy : nullptr;
}

// Call this after the object has moved. The finders are updated before the copy is looked up, so
// objects without a copy, such as skinned meshes, are still followed.
void ECollisionMgr::UpdateObject(HOBJECT object) {
    if (!object || !object->m_pRenderable) return;
    ResortObject(object);
    const EMesh* mesh = MeshOf(object);
    CollisionObject* copy = GetCollisionObject(object);
    if (!mesh || !copy) return;
    const bool worldGeometry =
        (object->m_dwFlags & OBJECT_FLAG_WORLD_GEOMETRY) && !(object->m_dwFlags2 & OBJECT_FLAG2_NO_QUERIES);
    // What the world file places stays put: only what moves in the running world keeps world arrays.
    copy->Transform(mesh->m_mWorldMatrix, worldGeometry, !Engine.m_bWorldLoading);
}

// Touches hold bare handles, so the object is taken out of the finders' lists before its copy is
// freed; otherwise a query could follow a handle that is no longer valid.
void ECollisionMgr::RemoveObject(HOBJECT object) {
    if (!object) return;
    for (CollisionFinder* finder = m_pFinderList; finder; finder = finder->pNext)
        if (Touched(finder, object)) RemoveTouches(finder, object);
    if (CollisionObject* copy = GetCollisionObject(object)) copy->Free();
}

namespace {
// Builds the projector as a closed solid: four triangles run from the position to a square base,
// and four more from the base to a tip in front. The directions are already turned in space, so
// the world triangles differ from the local ones only by the position.
void FillProjector(CollisionFinder* finder, const D3DXVECTOR3* position, const EOrientation* orientation, float range,
                   float angle) {
    finder->iKind = FINDER_PROJECTOR;
    finder->vPosition = *position;
    finder->Orientation = *orientation;
    finder->fRange = range;
    finder->fAngle = angle;

    const D3DXVECTOR3 front(orientation->m_vFront);
    const D3DXVECTOR3 side(orientation->m_vSide);
    const D3DXVECTOR3 up(orientation->m_vUp);
    D3DXMATRIX turn;
    // The front is turned by half the angle to each side, and the two ends at the given range fix
    // the width and distance of the base.
    D3DXMatrixRotationAxis(&turn, &up, -angle / 2.0f);
    D3DXVECTOR3 f1, f2;
    D3DXVec3TransformNormal(&f1, &front, &turn);
    D3DXMatrixRotationAxis(&turn, &up, angle / 2.0f);
    D3DXVec3TransformNormal(&f2, &front, &turn);
    const D3DXVECTOR3 p1 = f1 * range;
    const D3DXVECTOR3 p2 = f2 * range;
    const D3DXVECTOR3 span = p2 - p1;
    // Half the distance between the ends is half the base's side. With range 10 and an angle of 90
    // degrees it is about 7.07, and the base lies about 7.07 ahead.
    const float h = D3DXVec3Length(&span) / 2.0f;
    const D3DXVECTOR3 m = (p1 + p2) / 2.0f;
    D3DXVECTOR3 u2, s2, tip;
    D3DXVec3Normalize(&u2, &up);
    D3DXVec3Normalize(&s2, &side);
    D3DXVec3Normalize(&tip, &front);
    u2 *= h;
    s2 *= h;
    // The tip reaches 15 percent past the range, so range 10 ends at 11.5 and the base is closed
    // by a low pyramid.
    tip *= range * 1.15f;
    const D3DXVECTOR3 o(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 u = m + u2 + s2, c = m + u2 - s2, w = m - u2 - s2, f = m - u2 + s2;
    // The corner order makes the normals point outward, which PlaneSide depends on. The first four
    // triangles are the sides and the last four the front cap.
    const D3DXVECTOR3 local[FINDER_TRIANGLES][3] = {{o, u, c},   {o, c, w},   {o, w, f},   {o, f, u},
                                                    {tip, c, u}, {tip, w, c}, {tip, f, w}, {tip, u, f}};
    for (int i = 0; i < FINDER_TRIANGLES; ++i) {
        const D3DXVECTOR3 a = local[i][2] - local[i][1];
        const D3DXVECTOR3 b = local[i][1] - local[i][0];
        D3DXVECTOR3 n;
        D3DXVec3Cross(&n, &a, &b);
        const float length = D3DXVec3Length(&n);
        n /= length > 0.0f ? length : 1.0f;
        const float along = D3DXVec3Dot(&front, &n);
        // Side normals must not point forward and cap normals must not point backward. A wrong one
        // is only reported, and the finder is still filled with it.
        if ((i < 4 && along > 0.0f) || (i >= 4 && along < 0.0f)) {
            char line[64];
            std::snprintf(line, sizeof line, "ERROR: Przeciwny Normal, i=%d", i);
            Console.Print(line);
        }
        finder->vNormals[i] = n;
        for (int k = 0; k < 3; ++k) {
            finder->vLocalTriangles[i][k] = local[i][k];
            finder->vTriangles[i][k] = local[i][k] + *position;
        }
    }
    // The box starts at the apex, which is the local origin, so the finder's own position is
    // always inside it.
    D3DXVECTOR3 lo = o, hi = o;
    for (const D3DXVECTOR3& p : {u, w, c, f, tip}) {
        lo = D3DXVECTOR3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = D3DXVECTOR3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    finder->vMinOffset = lo;
    finder->vMaxOffset = hi;
    finder->vBoxMin = lo + *position;
    finder->vBoxMax = hi + *position;
}

// Fills only the box data. The triangles and normals are not set, so the tests that use them must
// be kept to projectors.
void FillBox(CollisionFinder* finder, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax) {
    finder->iKind = FINDER_BOX;
    finder->vPosition = (boxMin + boxMax) / 2.0f;
    finder->vMinOffset = boxMin - finder->vPosition;
    finder->vMaxOffset = boxMax - finder->vPosition;
    finder->vBoxMin = boxMin;
    finder->vBoxMax = boxMax;
}

// Boxes that only touch count as overlapping, since just a strict gap on some axis separates them.
bool BoxesOverlap(const D3DXVECTOR3& aMin, const D3DXVECTOR3& aMax, const D3DXVECTOR3& bMin, const D3DXVECTOR3& bMax) {
    return !(aMin.x > bMax.x || aMin.y > bMax.y || aMin.z > bMax.z || bMin.x > aMax.x || bMin.y > aMax.y ||
             bMin.z > aMax.z);
}

// The world box that finders sort by: a mesh instance's or a skinned mesh's.
bool WorldBoxOf(HOBJECT object, D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax) {
    // On false the two outputs are left unset, so callers must check the result before reading the
    // box.
    if (!object || !object->m_pRenderable) return false;
    if (object->m_iType == OT_MESH) {
        const EMesh* mesh = static_cast<const EMesh*>(object->m_pRenderable);
        *boxMin = mesh->m_vWorldMin;
        *boxMax = mesh->m_vWorldMax;
        return true;
    }
    if (object->m_iType == OT_SKINMESH) {
        const ESkinMesh* skin = static_cast<const ESkinMesh*>(object->m_pRenderable);
        *boxMin = skin->m_vBoxMin;
        *boxMax = skin->m_vBoxMax;
        return true;
    }
    return false;
}

bool Inside(const D3DXVECTOR3& innerMin, const D3DXVECTOR3& innerMax, const D3DXVECTOR3& outerMin,
            const D3DXVECTOR3& outerMax) {
    return outerMin.x <= innerMin.x && outerMin.y <= innerMin.y && outerMin.z <= innerMin.z &&
           innerMax.x <= outerMax.x && innerMax.y <= outerMax.y && innerMax.z <= outerMax.z;
}

// Greater than 0 means outside the triangle's plane, because the normals point out of the solid.
float PlaneSide(const CollisionFinder& finder, int triangle, const D3DXVECTOR3& point) {
    const D3DXVECTOR3 d = point - finder.vTriangles[triangle][0];
    return D3DXVec3Dot(&d, &finder.vNormals[triangle]);
}

// Tries the cheaper tests first: a box corner inside the solid, then a plane with the whole box
// outside it, then a vertex of the solid inside the box. What is still open after these goes to
// the triangle tests.
bool PyramidMeetsBox(const CollisionFinder& finder, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax) {
    D3DXVECTOR3 corners[8];
    GetBoxCorners(boxMin, boxMax, corners);
    for (const D3DXVECTOR3& corner : corners) {
        bool inside = true;
        for (int i = 0; i < FINDER_TRIANGLES && inside; ++i) inside = PlaneSide(finder, i, corner) <= 0.0f;
        if (inside) return true;
    }
    // The solid is convex and lies behind each of its planes, so eight corners in front of one
    // plane prove there is no contact.
    for (int i = 0; i < FINDER_TRIANGLES; ++i) {
        bool allOut = true;
        for (int k = 0; k < 8 && allOut; ++k) allOut = PlaneSide(finder, i, corners[k]) > 0.0f;
        if (allOut) return false;
    }
    for (const auto& triangle : finder.vTriangles)
        for (const D3DXVECTOR3& v : triangle)
            if (v.x >= boxMin.x && v.x <= boxMax.x && v.y >= boxMin.y && v.y <= boxMax.y && v.z >= boxMin.z &&
                v.z <= boxMax.z)
                return true;
    // Catches the cases where edges cross faces although neither shape has a corner inside the
    // other.
    for (const auto& t : finder.vTriangles)
        if (TriangleIntersectsBox(&t[0], &t[1], &t[2], &boxMin, &boxMax, corners)) return true;
    return false;
}
}

// Answers for projectors only. An object must be in the finder's list first, so one whose position
// was not passed on through UpdateObject can be missed.
bool ECollisionMgr::IsObjectInFinder(const CollisionFinder* finder, HOBJECT object, int32_t) {
    if (!finder || finder->iKind != FINDER_PROJECTOR || !object) return false;
    bool listed = false;
    for (const CollisionTouch* t = finder->pTouch; t && !listed; t = t->pNext) listed = t->hObject == object;
    if (!listed) return false;
    if (object->m_iType == OT_SKINMESH && VisBlockers.IsSkinMeshHidden(&finder->vPosition, object)) return false;
    D3DXVECTOR3 boxMin, boxMax;
    if (!WorldBoxOf(object, &boxMin, &boxMax)) return false;
    // The list was made with a widened box, so a listed object may still lie outside the real one.
    if (!BoxesOverlap(boxMin, boxMax, finder->vBoxMin, finder->vBoxMax)) return false;
    return PyramidMeetsBox(*finder, boxMin, boxMax);
}

// Takes the lowest free slot and links it in at the head of the list. m_dwFinderCount is one past
// the highest used slot, and free slots may lie below it.
CollisionFinder* ECollisionMgr::NewFinder() {
    uint32_t i = 0;
    while (i < m_dwFinderCount && m_bFinderUsed[i]) ++i;
    // The search stops at the count, so reaching the table size means that each slot is taken.
    if (i == MAX_COLLISION_FINDERS) {
        Console.Print("CRITICAL ERROR in ECollisionMgr:: Finder Table Size Exceeded!");
        return nullptr;
    }
    if (i == m_dwFinderCount) ++m_dwFinderCount;
    m_bFinderUsed[i] = true;
    CollisionFinder* finder = &m_Finders[i];
    finder->pNext = m_pFinderList;
    m_pFinderList = finder;
    // An empty sorted box and no touches keep data of the slot's former user from being taken
    // over.
    finder->vSortedMin = finder->vSortedMax = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    finder->pTouch = nullptr;
    return finder;
}

CollisionFinder* ECollisionMgr::AddBoxFinder(const D3DXVECTOR3* boxMin, const D3DXVECTOR3* boxMax) {
    if (!boxMin || !boxMax) return nullptr;
    CollisionFinder* finder = NewFinder();
    if (!finder) return nullptr;
    FillBox(finder, *boxMin, *boxMax);
    // A new finder always fills its list, even when its box lies in the empty sorted box at the origin.
    SortObjects(finder, true);
    return finder;
}

// Changes the box in place, and the list is rebuilt only if the new box leaves the sorted one. A
// projector is refused, since it would turn into a box with old triangles.
void ECollisionMgr::UpdateBoxFinder(CollisionFinder* finder, const D3DXVECTOR3* boxMin, const D3DXVECTOR3* boxMax) {
    if (!finder || !boxMin || !boxMax || finder->iKind != FINDER_BOX) return;
    FillBox(finder, *boxMin, *boxMax);
    SortObjects(finder);
}

CollisionFinder* ECollisionMgr::AddProjectorFinder(const D3DXVECTOR3* position, const EOrientation* orientation,
                                                   float range, float angle) {
    if (!position || !orientation) return nullptr;
    CollisionFinder* finder = NewFinder();
    if (!finder) return nullptr;
    FillProjector(finder, position, orientation, range, angle);
    // The forced sort fills the list at once, for the same reason as in AddBoxFinder.
    SortObjects(finder, true);
    return finder;
}

void ECollisionMgr::UpdateProjectorFinder(CollisionFinder* finder, const D3DXVECTOR3* position,
                                          const EOrientation* orientation, float range, float angle) {
    if (!finder || !position || !orientation || finder->iKind != FINDER_PROJECTOR) return;
    FillProjector(finder, position, orientation, range, angle);
    SortObjects(finder);
}

// Ignores null and pointers outside the finder table. A pointer to a slot that is not linked only
// has its touches cleared.
void ECollisionMgr::RemoveFinder(CollisionFinder* finder) {
    if (!finder || finder < m_Finders || finder >= m_Finders + MAX_COLLISION_FINDERS) return;
    // The marks are kept by finder slot, so any left set would make a later finder in this slot
    // seem to list objects it does not have.
    ClearTouches(finder);
    for (CollisionFinder** link = &m_pFinderList; *link; link = &(*link)->pNext) {
        if (*link != finder) continue;
        *link = finder->pNext;
        const uint32_t i = static_cast<uint32_t>(finder - m_Finders);
        m_bFinderUsed[i] = false;
        // Lowers the count past all free slots at the end. With slots 0 and 3 used, removing 3
        // brings the count from 4 to 1.
        if (i + 1 == m_dwFinderCount)
            while (m_dwFinderCount > 0 && !m_bFinderUsed[m_dwFinderCount - 1]) --m_dwFinderCount;
        return;
    }
}

namespace {
// The object's slot in the engine's table, or -1 for an object outside it.
int SlotOf(HOBJECT object) {
    const std::ptrdiff_t slot = object - Engine.m_Objects;
    return slot >= 0 && slot < MAX_OBJECTS ? static_cast<int>(slot) : -1;
}
}

// Tells whether the finder lists the object, normally with a single lookup. The marks form one row
// of MAX_OBJECTS entries per finder, so object 5 of finder 2 is at 2 * MAX_OBJECTS + 5.
bool ECollisionMgr::Touched(const CollisionFinder* finder, HOBJECT object) const {
    const int slot = SlotOf(object);
    if (slot < 0) {
        // An object outside the table has no mark: the finder's list is walked.
        for (const CollisionTouch* t = finder->pTouch; t; t = t->pNext)
            if (t->hObject == object) return true;
        return false;
    }
    // The table is created by the first SetTouched, and before that no object of the engine's
    // table has been listed.
    if (m_Touched.empty()) return false;
    return m_Touched[static_cast<size_t>(finder - m_Finders) * MAX_OBJECTS + static_cast<size_t>(slot)];
}

void ECollisionMgr::SetTouched(const CollisionFinder* finder, HOBJECT object, bool touched) {
    const int slot = SlotOf(object);
    if (slot < 0) return;
    if (m_Touched.empty()) m_Touched.assign(static_cast<size_t>(MAX_COLLISION_FINDERS) * MAX_OBJECTS, false);
    m_Touched[static_cast<size_t>(finder - m_Finders) * MAX_OBJECTS + static_cast<size_t>(slot)] = touched;
}

// Does not look for duplicates; callers must know that the object is not listed yet. SortObjects
// empties the list first and ResortObject asks Touched.
void ECollisionMgr::AddTouch(CollisionFinder* finder, HOBJECT object) {
    // No free record lies below m_dwFirstFreeTouch, so the search can start there instead of at 0.
    uint32_t i = m_dwFirstFreeTouch;
    while (i < m_dwTouchCount && m_Touches[i].bUsed) ++i;
    // With the table full the object is neither listed nor marked, so ResortObject tries again at
    // its next update.
    if (i == MAX_COLLISION_TOUCHES) {
        Console.Print("CRITICAL ERROR in ECollisionMgr:: Touch Table Size Exceeded!");
        return;
    }
    if (i == m_dwTouchCount) ++m_dwTouchCount;
    CollisionTouch& touch = m_Touches[i];
    touch.bUsed = true;
    touch.hObject = object;
    touch.pNext = finder->pTouch;
    finder->pTouch = &touch;
    m_dwFirstFreeTouch = i + 1;
    SetTouched(finder, object, true);
}

namespace {
// The caller must unlink the touch first, because its pNext is cleared here. Both bounds are kept
// exact: the first free index drops to this record if it was higher, and the count shrinks past
// free records at the end.
void FreeTouch(CollisionTouch* touch, CollisionTouch* table, uint32_t* count, uint32_t* firstFree) {
    touch->bUsed = false;
    touch->hObject = nullptr;
    touch->pNext = nullptr;
    const uint32_t i = static_cast<uint32_t>(touch - table);
    if (i < *firstFree) *firstFree = i;
    if (i + 1 == *count)
        while (*count > 0 && !table[*count - 1].bUsed) --*count;
}
}

// Walks the list through the address of each link, so the first touch is removed in the same way
// as a later one. The walk goes on after a hit and takes out repeated entries too.
void ECollisionMgr::RemoveTouches(CollisionFinder* finder, HOBJECT object) {
    for (CollisionTouch** link = &finder->pTouch; *link;) {
        CollisionTouch* touch = *link;
        if (touch->hObject != object) {
            link = &touch->pNext;
            continue;
        }
        *link = touch->pNext;
        FreeTouch(touch, m_Touches, &m_dwTouchCount, &m_dwFirstFreeTouch);
    }
    SetTouched(finder, object, false);
}

void ECollisionMgr::ClearTouches(CollisionFinder* finder) {
    while (CollisionTouch* touch = finder->pTouch) {
        // The list head moves on before the record is freed, since FreeTouch clears the link to
        // the next one.
        finder->pTouch = touch->pNext;
        SetTouched(finder, touch->hObject, false);
        FreeTouch(touch, m_Touches, &m_dwTouchCount, &m_dwFirstFreeTouch);
    }
}

// Rebuilds the list from the engine's whole object table, which is costly. It is therefore skipped
// while the finder's box stays inside the box last sorted for, unless the caller forces it.
void ECollisionMgr::SortObjects(CollisionFinder* finder, bool always) {
    if (!always && Inside(finder->vBoxMin, finder->vBoxMax, finder->vSortedMin, finder->vSortedMax)) return;
    ClearTouches(finder);
    const D3DXVECTOR3 margin(FINDER_SORT_MARGIN, FINDER_SORT_MARGIN, FINDER_SORT_MARGIN);
    // The margin lets a finder move a little without a new sort: a box from 0 to 10 with a margin
    // of 5 would stay valid between -5 and 15.
    finder->vSortedMin = finder->vBoxMin - margin;
    finder->vSortedMax = finder->vBoxMax + margin;
    for (int slot = 0; slot < MAX_OBJECTS; ++slot) {
        HOBJECT object = &Engine.m_Objects[slot];
        D3DXVECTOR3 boxMin, boxMax;
        if (!object->m_bUsed || !WorldBoxOf(object, &boxMin, &boxMax)) continue;
        if (BoxesOverlap(boxMin, boxMax, finder->vSortedMin, finder->vSortedMax)) AddTouch(finder, object);
    }
}

// Keeps the lists right when an object moves, as SortObjects does when a finder moves. It compares
// with the sorted box and not the real one, because that is the area the list promises to cover.
void ECollisionMgr::ResortObject(HOBJECT object) {
    D3DXVECTOR3 boxMin, boxMax;
    if (!WorldBoxOf(object, &boxMin, &boxMax)) return;
    for (CollisionFinder* finder = m_pFinderList; finder; finder = finder->pNext) {
        if (BoxesOverlap(boxMin, boxMax, finder->vSortedMin, finder->vSortedMax)) {
            if (!Touched(finder, object)) AddTouch(finder, object);
        } else if (Touched(finder, object)) {
            RemoveTouches(finder, object);
        }
    }
}

int ECollisionMgr::GetTouchCount(const CollisionFinder* finder) const {
    int n = 0;
    for (const CollisionTouch* t = finder ? finder->pTouch : nullptr; t; t = t->pNext) ++n;
    return n;
}

// Counts from the head of the list, where the newest touch is. Adding or removing touches shifts
// the numbers, so an index must not be kept across updates; one past the end gives null.
HOBJECT ECollisionMgr::GetTouchObject(const CollisionFinder* finder, int n) const {
    if (n < 0) return nullptr;
    for (const CollisionTouch* t = finder ? finder->pTouch : nullptr; t; t = t->pNext)
        if (n-- == 0) return t->hObject;
    return nullptr;
}

namespace {
const uint32_t OBJECT_FLAG_GATHER_AS_BOX = 0x200;
const uint32_t BOX_GATHER_MIN_FACES = 16;
const float BOX_GATHER_MAX_SIZE = 30.0f;
// A box stands for a small dense mesh as 12 face and 4 diagonal triangles.
const int BOX_GATHER_TRIANGLES = 16;

// The corner order decides the normal's direction: (0,0,0), (1,0,0), (0,0,1) gives (0,1,0), and
// swapping the last two corners turns it downward. A triangle without area keeps a zero normal.
CollisionTriangle BoxTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, HOBJECT object) {
    CollisionTriangle t{};
    t.vA = a;
    t.vB = b;
    t.vC = c;
    const D3DXVECTOR3 e1 = b - c, e2 = a - c;
    D3DXVec3Cross(&t.vNormal, &e1, &e2);
    const float length = D3DXVec3Length(&t.vNormal);
    t.vNormal /= length > 0.0f ? length : 1.0f;
    t.vBoxMin = D3DXVECTOR3(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}));
    t.vBoxMax = D3DXVECTOR3(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z}));
    t.hObject = object;
    return t;
}
}

// Offers the box of a copy in place of its faces, and adds only those triangles whose own boxes
// meet the finder's.
void ECollisionMgr::GatherBox(const CollisionFinder& finder, const CollisionObject& copy, int* count,
                              CollisionTriangle* triangles, int capacity) {
    // Room for the full set is checked once, so the loops below need no check. With a capacity of
    // 100 a box is still taken at a count of 83 and left out at 84.
    if (*count + BOX_GATHER_TRIANGLES >= capacity) return;
    static const int kFaces[12][3] = {{0, 1, 2}, {2, 3, 0}, {5, 4, 7}, {7, 6, 5}, {4, 0, 3}, {3, 7, 4},
                                      {1, 5, 6}, {6, 2, 1}, {3, 2, 6}, {6, 7, 3}, {4, 5, 1}, {1, 0, 4}};
    static const int kDiagonals[4][3] = {{3, 5, 7}, {3, 1, 5}, {0, 2, 6}, {0, 6, 4}};
    const D3DXVECTOR3* c = copy.vWorldCorners;
    for (const auto& f : kFaces) {
        const CollisionTriangle t = BoxTriangle(c[f[0]], c[f[1]], c[f[2]], copy.hObject);
        if (BoxesOverlap(t.vBoxMin, t.vBoxMax, finder.vBoxMin, finder.vBoxMax)) triangles[(*count)++] = t;
    }
    for (int d = 0; d < 4; ++d) {
        const int* f = kDiagonals[d];
        CollisionTriangle t = BoxTriangle(c[f[0]], c[f[1]], c[f[2]], copy.hObject);
        if (!BoxesOverlap(t.vBoxMin, t.vBoxMax, finder.vBoxMin, finder.vBoxMax)) continue;
        // A diagonal triangle that faces down is built again with two corners swapped, so that it
        // faces up. Upright ones, with a y of 0, keep their order.
        if (t.vNormal.y < 0.0f) {
            t = BoxTriangle(c[f[0]], c[f[2]], c[f[1]], copy.hObject);
            if (t.vNormal.y < 0.0f) {
                char line[96];
                std::snprintf(line, sizeof line, "%f, #2, normal w dol..., iSkos=%d", Engine.m_fWorldTime, d);
                Console.Print(line);
            }
        }
        triangles[(*count)++] = t;
    }
}

// Copies the real faces in world space. Each run of faces has its own box, so a run away from the
// finder is skipped without computing its faces.
void ECollisionMgr::GatherFaces(const CollisionFinder& finder, const CollisionObject& copy, int* count,
                                CollisionTriangle* triangles, int capacity) {
    // Without its world geometry (queries switched off) a copy offers only its box.
    if (copy.hObject->m_dwFlags2 & OBJECT_FLAG2_NO_QUERIES) return;
    for (uint32_t b = 0; b < copy.dwBoxCount; ++b) {
        const CollisionBox& box = copy.RunBox(b);
        if (!BoxesOverlap(box.vWorldMin, box.vWorldMax, finder.vBoxMin, finder.vBoxMax)) continue;
        // The capacity is checked before each face, so a full array ends the gathering early and
        // keeps what it has.
        for (uint32_t f = box.dwFirstFace; f < box.dwFirstFace + box.dwFaceCount && *count < capacity; ++f) {
            D3DXVECTOR3 corners[3], boxMin, boxMax, normal;
            copy.WorldFace(f, corners, &boxMin, &boxMax, &normal);
            if (!BoxesOverlap(boxMin, boxMax, finder.vBoxMin, finder.vBoxMax)) continue;
            CollisionTriangle& t = triangles[(*count)++];
            t.vA = corners[0];
            t.vB = corners[1];
            t.vC = corners[2];
            t.vNormal = normal;
            t.vBoxMin = boxMin;
            t.vBoxMax = boxMax;
            t.hObject = copy.hObject;
        }
    }
}

// Appends to what the array already holds, so the caller must set the count before the first call.
// True means that at least one triangle was added, and a full array is not reported.
bool ECollisionMgr::GatherTriangles(const CollisionFinder* finder, int* count, CollisionTriangle* triangles,
                                    int capacity, int mode) {
    if (!finder || finder->iKind != FINDER_BOX || !count || !triangles || mode != GATHER_MODE_WORLD) return false;
    const int before = *count;
    for (const CollisionTouch* t = finder->pTouch; t; t = t->pNext) {
        HOBJECT object = t->hObject;
        // Skinned meshes can be listed too but have no triangles to give here.
        if (object->m_iType != OT_MESH || !(object->m_dwFlags & OBJECT_FLAG_WORLD_GEOMETRY)) continue;
        const CollisionObject* copy = GetCollisionObject(object);
        if (!copy || !BoxesOverlap(copy->vWorldMin, copy->vWorldMax, finder->vBoxMin, finder->vBoxMax)) continue;
        const D3DXVECTOR3 size = copy->vWorldMax - copy->vWorldMin;
        const bool small = size.x < BOX_GATHER_MAX_SIZE && size.y < BOX_GATHER_MAX_SIZE && size.z < BOX_GATHER_MAX_SIZE;
        // A mesh of 200 faces and 5 units across is gathered as a box, which costs 16 triangles at
        // most. One with 12 faces, or 100 units long, gives its real faces unless the flag asks
        // for the box.
        if ((object->m_dwFlags & OBJECT_FLAG_GATHER_AS_BOX) || (copy->dwFaceCount >= BOX_GATHER_MIN_FACES && small))
            GatherBox(*finder, *copy, count, triangles, capacity);
        else
            GatherFaces(*finder, *copy, count, triangles, capacity);
    }
    return *count > before;
}

int ECollisionMgr::CountObjects() const {
    int n = 0;
    for (const CollisionObject& slot : m_Objects) n += slot.bUsed ? 1 : 0;
    return n;
}

// Walks the list because m_dwFinderCount also includes free slots below the last used one.
int ECollisionMgr::CountFinders() const {
    int n = 0;
    for (const CollisionFinder* f = m_pFinderList; f; f = f->pNext) ++n;
    return n;
}
