/*
 * Answers whether a point or an object is hidden from a viewpoint by the quads in a fixed table.
 * AddBlocker copies the triangles out of the mesh once, in world space, so a blocker moved later
 * keeps hiding from its old place. The two hidden tests gather nine target points and pass them to
 * AllBlocked, which asks IsSegmentBlocked about one line of sight at a time.
 */
#include "physics/VisBlockers.h"

#include <algorithm>
#include <cstring>

#include "characters/SkinMesh.h"
#include "core/CallRecord.h"
#include "core/Console.h"
#include "core/Object.h"
#include "physics/CollisionObject.h"
#include "physics/GeometryHelpers.h"
#include "render/Mesh.h"

namespace {

// Must match the six corners of VisBlocker::vTriangles: the last index written is 1 * 3 + 2 = 5.
const DWORD BLOCKER_FACES = 2;

}  // namespace

void EVisBlockers::Clear() {
    RecordCall("VisBlockers.Clear");
    for (VisBlocker& b : m_Blockers) b = VisBlocker{};
    m_iCount = 0;
}

bool EVisBlockers::AddBlocker(HOBJECT object) {
    if (!object) return false;
    int index = -1;
    for (int i = 0; i < MAX_VISIBILITY_BLOCKERS && index < 0; ++i)
        if (!m_Blockers[i].bUsed) index = i;
    if (index < 0) {
        Console.Print("* VisBlockers * AddBlocker() * MAX_VISIBILITY_BLOCKERS exceeded!");
        return false;
    }
    // m_iCount is one past the highest slot filled, not a tally, which is why readers still test
    // bUsed.
    if (index >= m_iCount) m_iCount = index + 1;
    VisBlocker& b = m_Blockers[index];
    b = VisBlocker{};
    const EMesh* mesh = MeshOf(object);
    ID3DXMesh* d3dx = mesh ? mesh->m_pMesh : nullptr;
    if (d3dx) {
        const DWORD faces = std::min<DWORD>(d3dx->GetNumFaces(), BLOCKER_FACES);
        const DWORD vertices = d3dx->GetNumVertices(), stride = d3dx->GetNumBytesPerVertex();
        // The mesh option decides whether indices are read as 4 or 2 bytes; the wrong width would
        // pick unrelated vertices.
        const bool wide = (d3dx->GetOptions() & D3DXMESH_32BIT) != 0;
        const unsigned char* v = nullptr;
        const void* indices = nullptr;
        d3dx->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(const_cast<unsigned char**>(&v)));
        d3dx->LockIndexBuffer(D3DLOCK_READONLY, const_cast<void**>(&indices));
        // A failed lock leaves its pointer null and the loop is skipped; the stride test ensures a
        // vertex can hold the 12 position bytes.
        for (DWORD f = 0; v && indices && stride >= 12 && f < faces; ++f)
            for (int k = 0; k < 3; ++k) {
                const size_t i = static_cast<size_t>(f) * 3 + k;
                const DWORD vertex =
                    wide ? static_cast<const uint32_t*>(indices)[i] : static_cast<const uint16_t*>(indices)[i];
                if (vertex >= vertices) continue;
                D3DXVECTOR3 p;
                std::memcpy(&p.x, v + static_cast<size_t>(vertex) * stride, 12);
                D3DXVec3TransformCoord(&b.vTriangles[f * 3 + k], &p, &mesh->m_mWorldMatrix);
            }
        d3dx->UnlockIndexBuffer();
        d3dx->UnlockVertexBuffer();
    }
    b.bUsed = true;
    b.hObject = object;
    return true;
}

bool EVisBlockers::IsSegmentBlocked(const D3DXVECTOR3* from, const D3DXVECTOR3* to) const {
    if (!from || !to) return false;
    for (int i = 0; i < m_iCount; ++i) {
        const VisBlocker& b = m_Blockers[i];
        if (!b.bUsed) continue;
        for (int t = 0; t < 2; ++t)
            if (SegmentCrossesTriangle(from, to, &b.vTriangles[t * 3], &b.vTriangles[t * 3 + 1],
                                       &b.vTriangles[t * 3 + 2]))
                return true;
    }
    return false;
}

bool EVisBlockers::AllBlocked(const D3DXVECTOR3& viewpoint, const D3DXVECTOR3 targets[9]) const {
    // One clear line is enough to make the object visible. Different targets may be covered by
    // different blockers.
    for (int i = 0; i < 9; ++i)
        if (!IsSegmentBlocked(&viewpoint, &targets[i])) return false;
    return true;
}

bool EVisBlockers::IsMeshHidden(const D3DXVECTOR3* viewpoint, HOBJECT object) const {
    const EMesh* mesh = MeshOf(object);
    if (!viewpoint || !mesh) return false;
    D3DXVECTOR3 targets[9];
    for (int i = 0; i < 8; ++i) targets[i] = mesh->m_vWorldCorners[i];
    targets[8] = object->m_vPosition;
    return AllBlocked(*viewpoint, targets);
}

bool EVisBlockers::IsSkinMeshHidden(const D3DXVECTOR3* viewpoint, HOBJECT object) const {
    const ESkinMesh* skin = SkinMeshOf(object);
    if (!viewpoint || !skin) return false;
    D3DXVECTOR3 targets[9];
    GetBoxCorners(skin->m_vBoxMin, skin->m_vBoxMax, targets);
    targets[8] = object->m_vPosition;
    return AllBlocked(*viewpoint, targets);
}
