#include "physics/CollisionMgr.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/Object.h"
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
            table.push_back({mesh->m_pMeshRecord->m_AttribTable[r].FaceStart, mesh->m_pMeshRecord->m_AttribTable[r].FaceCount});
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
    for (const CollisionObject& slot : m_Objects) n += slot.bUsed ? 1 : 0;
    return n;
}

int ECollisionMgr::CountFinders() const {
    int n = 0;
    for (bool used : m_bFinderUsed) n += used ? 1 : 0;
    return n;
}
