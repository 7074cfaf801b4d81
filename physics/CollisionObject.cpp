#include "physics/CollisionObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/Debug.h"
#include "physics/GeometryHelpers.h"

namespace {

const uint32_t VERTEX_POSITION_BYTES = 12;

template <class T>
T* NewArray(uint32_t count, const char* name) {
    Debug.AddAllocation(name);
    return new T[count > 0 ? count : 1]();
}

template <class T>
void DeleteArray(T*& array, const char* name) {
    if (!array) return;
    delete[] array;
    array = nullptr;
    Debug.RemoveAllocation(name);
}

void Grow(D3DXVECTOR3& mn, D3DXVECTOR3& mx, const D3DXVECTOR3& p) {
    mn.x = std::min(mn.x, p.x);
    mn.y = std::min(mn.y, p.y);
    mn.z = std::min(mn.z, p.z);
    mx.x = std::max(mx.x, p.x);
    mx.y = std::max(mx.y, p.y);
    mx.z = std::max(mx.z, p.z);
}

void FaceBoxAndNormal(const D3DXVECTOR3* vertices, const uint16_t* face, D3DXVECTOR3* outMin, D3DXVECTOR3* outMax,
                      D3DXVECTOR3* outNormal) {
    const D3DXVECTOR3& a = vertices[face[0]];
    const D3DXVECTOR3& b = vertices[face[1]];
    const D3DXVECTOR3& c = vertices[face[2]];
    *outMin = a;
    *outMax = a;
    Grow(*outMin, *outMax, b);
    Grow(*outMin, *outMax, c);
    const D3DXVECTOR3 ab = b - a;
    const D3DXVECTOR3 ac = c - a;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &ab, &ac);
    float length = D3DXVec3Length(&n);
    if (length == 0) length = 1;
    *outNormal = n / length;
}

// Faces of each attribute range, cut at the mesh's face count: the ranges are expected to cover the
// faces in order, and runs are numbered from face 0 across them.
uint32_t RangeFaces(const CollisionMeshSource& source, uint32_t range, uint32_t facesBefore) {
    const uint32_t left = source.dwFaceCount > facesBefore ? source.dwFaceCount - facesBefore : 0;
    return std::min(source.pRanges[range].dwFaceCount, left);
}

uint32_t CountRuns(const CollisionMeshSource& source) {
    if (source.dwRangeCount == 0 || !source.pRanges) return 1;
    uint32_t runs = 0, faces = 0;
    for (uint32_t r = 0; r < source.dwRangeCount; ++r) {
        const uint32_t n = RangeFaces(source, r, faces);
        runs += (n + COLLISION_BOX_FACES - 1) / COLLISION_BOX_FACES;
        faces += n;
    }
    return runs;
}

}

void GetBoxCorners(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, D3DXVECTOR3 corners[8]) {
    corners[0] = D3DXVECTOR3(mn.x, mn.y, mn.z);
    corners[1] = D3DXVECTOR3(mx.x, mn.y, mn.z);
    corners[2] = D3DXVECTOR3(mx.x, mx.y, mn.z);
    corners[3] = D3DXVECTOR3(mn.x, mx.y, mn.z);
    corners[4] = D3DXVECTOR3(mn.x, mn.y, mx.z);
    corners[5] = D3DXVECTOR3(mx.x, mn.y, mx.z);
    corners[6] = D3DXVECTOR3(mx.x, mx.y, mx.z);
    corners[7] = D3DXVECTOR3(mn.x, mx.y, mx.z);
}

bool CollisionObject::Build(HOBJECT object, const CollisionMeshSource& source) {
    if (!source.pVertices || !source.pIndices || source.dwVertexCount == 0 || source.dwFaceCount == 0 ||
        source.dwVertexStride < VERTEX_POSITION_BYTES)
        return false;
    for (uint32_t i = 0; i < source.dwFaceCount * 3; ++i) {
        if (source.pIndices[i] >= source.dwVertexCount) {
            char text[160];
            snprintf(text, sizeof text,
                     "ERROR in CollisionMgr: face %u refers to vertex %u of %u, mesh left without collision", i / 3,
                     source.pIndices[i], source.dwVertexCount);
            Console.Print(text);
            return false;
        }
    }

    bUsed = true;
    hObject = object;
    D3DXMatrixIdentity(&mWorld);
    D3DXMatrixIdentity(&mInvWorld);
    dwVertexCount = source.dwVertexCount;
    dwFaceCount = source.dwFaceCount;
    dwFaces = NewArray<uint16_t>(dwFaceCount * 3, "CM_dwFaces");
    vFacesDimMin = NewArray<D3DXVECTOR3>(dwFaceCount, "CM_vFacesDimMin");
    vFacesDimMax = NewArray<D3DXVECTOR3>(dwFaceCount, "CM_vFacesDimMax");
    vFaceLocalNormal = NewArray<D3DXVECTOR3>(dwFaceCount, "CM_vFaceLocalNormal");
    vFacesAABB_Min = NewArray<D3DXVECTOR3>(dwFaceCount, "CM_vFacesAABB_Min");
    vFacesAABB_Max = NewArray<D3DXVECTOR3>(dwFaceCount, "CM_vFacesAABB_Max");
    vFaceNormal = NewArray<D3DXVECTOR3>(dwFaceCount, "CM_vFaceNormal");
    vVerticesLocal = NewArray<D3DXVECTOR3>(dwVertexCount, "CM_vVerticesLocal");
    vVerticesWorld = NewArray<D3DXVECTOR3>(dwVertexCount, "CM_vVerticesWorld");

    std::memcpy(dwFaces, source.pIndices, sizeof(uint16_t) * dwFaceCount * 3);
    for (uint32_t i = 0; i < dwVertexCount; ++i) {
        std::memcpy(&vVerticesLocal[i], source.pVertices + static_cast<size_t>(i) * source.dwVertexStride,
                    VERTEX_POSITION_BYTES);
        vVerticesWorld[i] = vVerticesLocal[i];
    }
    vLocalMin = source.vBoxMin;
    vLocalMax = source.vBoxMax;
    for (uint32_t f = 0; f < dwFaceCount; ++f)
        FaceBoxAndNormal(vVerticesLocal, &dwFaces[f * 3], &vFacesDimMin[f], &vFacesDimMax[f], &vFaceLocalNormal[f]);

    dwBoxCount = CountRuns(source);
    pBoxes = NewArray<CollisionBox>(dwBoxCount, "pBoxes");
    if (source.dwRangeCount == 0 || !source.pRanges) {
        pBoxes[0].vLocalMin = vLocalMin;
        pBoxes[0].vLocalMax = vLocalMax;
        pBoxes[0].dwFirstFace = 0;
        pBoxes[0].dwFaceCount = dwFaceCount;
    } else {
        uint32_t box = 0, face = 0;
        for (uint32_t r = 0; r < source.dwRangeCount; ++r) {
            for (uint32_t left = RangeFaces(source, r, face); left > 0; ++box) {
                CollisionBox& run = pBoxes[box];
                run.dwFirstFace = face;
                run.dwFaceCount = std::min(left, COLLISION_BOX_FACES);
                run.vLocalMin = vFacesDimMin[face];
                run.vLocalMax = vFacesDimMax[face];
                for (uint32_t f = face; f < face + run.dwFaceCount; ++f) {
                    Grow(run.vLocalMin, run.vLocalMax, vFacesDimMin[f]);
                    Grow(run.vLocalMin, run.vLocalMax, vFacesDimMax[f]);
                }
                face += run.dwFaceCount;
                left -= run.dwFaceCount;
            }
        }
    }
    return true;
}

void CollisionObject::Transform(const D3DXMATRIX& world, bool worldGeometry) {
    if (!bUsed) return;
    mWorld = world;
    if (!D3DXMatrixInverse(&mInvWorld, nullptr, &world)) D3DXMatrixIdentity(&mInvWorld);
    D3DXVECTOR3 corners[8];
    GetBoxCorners(vLocalMin, vLocalMax, corners);
    for (int i = 0; i < 8; ++i) TransformPoint(&vWorldCorners[i], &corners[i], &world);
    vWorldMin = vWorldMax = vWorldCorners[0];
    for (int i = 1; i < 8; ++i) Grow(vWorldMin, vWorldMax, vWorldCorners[i]);

    for (uint32_t b = 0; b < dwBoxCount; ++b) {
        CollisionBox& box = pBoxes[b];
        GetBoxCorners(box.vLocalMin, box.vLocalMax, corners);
        for (int i = 0; i < 8; ++i) TransformPoint(&corners[i], &corners[i], &world);
        box.vWorldMin = box.vWorldMax = corners[0];
        for (int i = 1; i < 8; ++i) Grow(box.vWorldMin, box.vWorldMax, corners[i]);
    }

    if (!worldGeometry) return;
    for (uint32_t i = 0; i < dwVertexCount; ++i) TransformPoint(&vVerticesWorld[i], &vVerticesLocal[i], &world);
    for (uint32_t f = 0; f < dwFaceCount; ++f)
        FaceBoxAndNormal(vVerticesWorld, &dwFaces[f * 3], &vFacesAABB_Min[f], &vFacesAABB_Max[f], &vFaceNormal[f]);
}

void CollisionObject::Free() {
    DeleteArray(dwFaces, "CM_dwFaces");
    DeleteArray(vFacesDimMin, "CM_vFacesDimMin");
    DeleteArray(vFacesDimMax, "CM_vFacesDimMax");
    DeleteArray(vFaceLocalNormal, "CM_vFaceLocalNormal");
    DeleteArray(vFacesAABB_Min, "CM_vFacesAABB_Min");
    DeleteArray(vFacesAABB_Max, "CM_vFacesAABB_Max");
    DeleteArray(vFaceNormal, "CM_vFaceNormal");
    DeleteArray(vVerticesLocal, "CM_vVerticesLocal");
    DeleteArray(vVerticesWorld, "CM_vVerticesWorld");
    DeleteArray(pBoxes, "pBoxes");
    bUsed = false;
    hObject = nullptr;
    dwVertexCount = 0;
    dwFaceCount = 0;
    dwBoxCount = 0;
}
