#include "physics/CollisionMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "characters/SkinMesh.h"
#include "core/Object.h"
#include "physics/GeometryHelpers.h"
#include "physics/VisBlockers.h"
#include "render/Mesh.h"
#include "render/MeshMgr.h"

namespace {

const uint32_t OBJECT_FLAG_WORLD_GEOMETRY = 0x4;
const uint32_t OBJECT_FLAG2_NO_QUERIES = 0x10000;
}

ECollisionMgr::ECollisionMgr() { std::memset(static_cast<void*>(m_Objects), 0, sizeof m_Objects); }

void ECollisionMgr::AddObject(HOBJECT object) {
    const EMesh* mesh = MeshOf(object);
    ID3DXMesh* d3dx = mesh ? mesh->m_pMesh : nullptr;
    if (!d3dx || d3dx->GetNumFaces() == 0 || d3dx->GetNumVertices() == 0) return;
    if (d3dx->GetOptions() & D3DXMESH_32BIT) {
        Console.Print_ss("ERROR in CollisionMgr: 32-bit indices, no collision for ", object->m_szFileName);
        return;
    }
    DWORD ranges = 0;
    d3dx->GetAttributeTable(nullptr, &ranges);
    std::vector<CollisionFaceRange> table;
    if (mesh->m_pMeshRecord) {
        ranges = std::min<DWORD>(ranges, MESH_ATTRIBUTE_TABLE_SIZE);
        for (DWORD r = 0; r < ranges; ++r)
            table.push_back(
                {mesh->m_pMeshRecord->m_AttribTable[r].FaceStart, mesh->m_pMeshRecord->m_AttribTable[r].FaceCount});
    }

    void* vertices = nullptr;
    void* indices = nullptr;
    if (FAILED(d3dx->LockVertexBuffer(D3DLOCK_READONLY, &vertices))) return;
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
    AddObjectGeometry(object, source);
    d3dx->UnlockIndexBuffer();
    d3dx->UnlockVertexBuffer();
}

void ECollisionMgr::AddObjectGeometry(HOBJECT object, const CollisionMeshSource& source) {
    if (!object) return;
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
    return copy.bUsed && copy.hObject == object ? &copy : nullptr;
}

void ECollisionMgr::UpdateObject(HOBJECT object) {
    if (!object || !object->m_pRenderable) return;
    const EMesh* mesh = MeshOf(object);
    CollisionObject* copy = GetCollisionObject(object);
    if (!mesh || !copy) return;
    const bool worldGeometry =
        (object->m_dwFlags & OBJECT_FLAG_WORLD_GEOMETRY) && !(object->m_dwFlags2 & OBJECT_FLAG2_NO_QUERIES);
    copy->Transform(mesh->m_mWorldMatrix, worldGeometry);
}

void ECollisionMgr::RemoveObject(HOBJECT object) {
    if (!object) return;
    if (CollisionObject* copy = GetCollisionObject(object)) copy->Free();
}

namespace {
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
    D3DXMatrixRotationAxis(&turn, &up, -angle / 2.0f);
    D3DXVECTOR3 f1, f2;
    D3DXVec3TransformNormal(&f1, &front, &turn);
    D3DXMatrixRotationAxis(&turn, &up, angle / 2.0f);
    D3DXVec3TransformNormal(&f2, &front, &turn);
    const D3DXVECTOR3 p1 = f1 * range;
    const D3DXVECTOR3 p2 = f2 * range;
    const D3DXVECTOR3 span = p2 - p1;
    const float h = D3DXVec3Length(&span) / 2.0f;
    const D3DXVECTOR3 m = (p1 + p2) / 2.0f;
    D3DXVECTOR3 u2, s2, tip;
    D3DXVec3Normalize(&u2, &up);
    D3DXVec3Normalize(&s2, &side);
    D3DXVec3Normalize(&tip, &front);
    u2 *= h;
    s2 *= h;
    tip *= range * 1.15f;
    const D3DXVECTOR3 o(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 u = m + u2 + s2, c = m + u2 - s2, w = m - u2 - s2, f = m - u2 + s2;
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
        if ((i < 4 && along > 0.0f) || (i >= 4 && along < 0.0f)) {
            char line[64];
            std::snprintf(line, sizeof line, "ERROR: Przeciwny Normal, i=%d", i);
            Console.Print(line);
        }
        finder->vNormals[i] = n;
        for (int k = 0; k < 3; ++k) finder->vTriangles[i][k] = local[i][k] + *position;
    }
    D3DXVECTOR3 lo = o, hi = o;
    for (const D3DXVECTOR3& p : {u, w, c, f, tip}) {
        lo = D3DXVECTOR3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = D3DXVECTOR3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    finder->vBoxMin = lo + *position;
    finder->vBoxMax = hi + *position;
}

bool BoxesOverlap(const D3DXVECTOR3& aMin, const D3DXVECTOR3& aMax, const D3DXVECTOR3& bMin, const D3DXVECTOR3& bMax) {
    return !(aMin.x > bMax.x || aMin.y > bMax.y || aMin.z > bMax.z || bMin.x > aMax.x || bMin.y > aMax.y ||
             bMin.z > aMax.z);
}

float PlaneSide(const CollisionFinder& finder, int triangle, const D3DXVECTOR3& point) {
    const D3DXVECTOR3 d = point - finder.vTriangles[triangle][0];
    return D3DXVec3Dot(&d, &finder.vNormals[triangle]);
}

bool PyramidMeetsBox(const CollisionFinder& finder, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax) {
    D3DXVECTOR3 corners[8];
    GetBoxCorners(boxMin, boxMax, corners);
    for (const D3DXVECTOR3& corner : corners) {
        bool inside = true;
        for (int i = 0; i < FINDER_TRIANGLES && inside; ++i) inside = PlaneSide(finder, i, corner) <= 0.0f;
        if (inside) return true;
    }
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
    for (const auto& t : finder.vTriangles)
        if (TriangleIntersectsBox(&t[0], &t[1], &t[2], &boxMin, &boxMax, corners)) return true;
    return false;
}
}

bool ECollisionMgr::IsObjectInFinder(const CollisionFinder* finder, HOBJECT object, int32_t) {
    if (!finder || finder->iKind != FINDER_PROJECTOR || !object || !object->m_pRenderable) return false;
    D3DXVECTOR3 boxMin, boxMax;
    if (object->m_iType == OT_MESH) {
        const EMesh* mesh = static_cast<const EMesh*>(object->m_pRenderable);
        boxMin = mesh->m_vWorldMin;
        boxMax = mesh->m_vWorldMax;
    } else if (object->m_iType == OT_SKINMESH) {
        if (VisBlockers.IsSkinMeshHidden(&finder->vPosition, object)) return false;
        const ESkinMesh* skin = static_cast<const ESkinMesh*>(object->m_pRenderable);
        const D3DXVECTOR3 reach(skin->m_fBoundingRadius, skin->m_fBoundingRadius, skin->m_fBoundingRadius);
        boxMin = skin->m_vPosition - reach;
        boxMax = skin->m_vPosition + reach;
    } else {
        return false;
    }
    if (!BoxesOverlap(boxMin, boxMax, finder->vBoxMin, finder->vBoxMax)) return false;
    return PyramidMeetsBox(*finder, boxMin, boxMax);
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
    for (const CollisionObject& slot : m_Objects) n += slot.bUsed ? 1 : 0;
    return n;
}

int ECollisionMgr::CountFinders() const {
    int n = 0;
    for (bool used : m_bFinderUsed) n += used ? 1 : 0;
    return n;
}
