#pragma once
// The collision copy of one mesh object: its triangles with per-face boxes and normals, its vertices
// in the mesh's own coordinates and in world coordinates, its boxes and the partition of its faces
// into runs of at most 100. Segment queries test the local copy; physics and gathering read it.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "platform/d3dx/D3DXMath.h"

const uint32_t COLLISION_BOX_FACES = 100;

// A run of consecutive faces.
struct CollisionBox {
    D3DXVECTOR3 vLocalMin;
    D3DXVECTOR3 vLocalMax;
    D3DXVECTOR3 vWorldMin;
    D3DXVECTOR3 vWorldMax;
    uint32_t dwFirstFace;
    uint32_t dwFaceCount;
};

// A face range of the mesh's attribute table.
struct CollisionFaceRange {
    uint32_t dwFirstFace;
    uint32_t dwFaceCount;
};

// The geometry a copy is made from, as the mesh instance holds it.
struct CollisionMeshSource {
    const uint8_t* pVertices;  // positions in the first three floats of each vertex
    uint32_t dwVertexStride;
    uint32_t dwVertexCount;
    const uint16_t* pIndices;  // three per face
    uint32_t dwFaceCount;
    const CollisionFaceRange* pRanges;
    uint32_t dwRangeCount;
    D3DXVECTOR3 vBoxMin;
    D3DXVECTOR3 vBoxMax;
};

struct CollisionObject {
    // Copies the source into the slot and registers its arrays; false (and nothing kept) for a source
    // whose sizes or indices do not fit together.
    bool Build(HOBJECT object, const CollisionMeshSource& source);
    // Corners and boxes through the world matrix; vertices, face boxes and normals too when
    // worldGeometry is set.
    void Transform(const D3DXMATRIX& world, bool worldGeometry);
    // Frees the arrays (unregistering them) and marks the slot unused.
    void Free();

    bool bUsed;
    HOBJECT hObject;
    D3DXVECTOR3 vLocalMin;
    D3DXVECTOR3 vLocalMax;
    D3DXVECTOR3 vWorldMin;
    D3DXVECTOR3 vWorldMax;
    D3DXVECTOR3 vWorldCorners[8];
    uint32_t dwVertexCount;
    D3DXVECTOR3* vVerticesLocal;
    D3DXVECTOR3* vVerticesWorld;
    uint32_t dwFaceCount;
    uint16_t* dwFaces;
    D3DXVECTOR3* vFacesDimMin;
    D3DXVECTOR3* vFacesDimMax;
    D3DXVECTOR3* vFaceLocalNormal;
    D3DXVECTOR3* vFacesAABB_Min;
    D3DXVECTOR3* vFacesAABB_Max;
    D3DXVECTOR3* vFaceNormal;
    uint32_t dwBoxCount;
    CollisionBox* pBoxes;
    // The transform of the last update, kept so that queries take segments into mesh space.
    D3DXMATRIX mWorld;
    D3DXMATRIX mInvWorld;
};

// The 8 corners of a box in the subsystem's corner order.
void GetBoxCorners(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, D3DXVECTOR3 corners[8]);
