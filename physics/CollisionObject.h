#pragma once
// The collision copy of one mesh object: its triangles with per-face boxes and normals, its vertices
// in the mesh's own coordinates and in world coordinates, its boxes and the partition of its faces
// into runs of at most 100. Segment queries test the local copy; physics and gathering read it.
// Only a copy that moves in the running world keeps world vertices, face boxes and normals of its
// own; a copy that stays where the world put it works them out from the shared mesh data when read.
#include <cstdint>
#include <memory>
#include <vector>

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
    // The content stamp of the mesh the vertices and indices are read from (0: none): data made
    // from the same stamp hold the same vertices and faces, so they are found without comparing.
    uint64_t iContentStamp;
};

// What a copy takes from its mesh alone (faces, vertices, face boxes and normals in the mesh's own
// coordinates, the runs of faces), shared by every copy of the same geometry.
struct CollisionMeshData {
    std::vector<uint16_t> faces;
    std::vector<D3DXVECTOR3> vertices, faceMin, faceMax, faceNormal;
    std::vector<CollisionBox> runs;
    D3DXVECTOR3 boxMin, boxMax;
};

struct CollisionObject {
    // Copies the source into the slot and registers its arrays; false (and nothing kept) for a source
    // whose sizes or indices do not fit together.
    bool Build(HOBJECT object, const CollisionMeshSource& source);
    // Corners and boxes through the world matrix; with worldGeometry the world vertices, face boxes
    // and normals follow it too, into arrays of the copy's own when it is `moving` (or has them
    // already), else read through the matrix from the shared data.
    void Transform(const D3DXMATRIX& world, bool worldGeometry, bool moving);
    // A run with its world box through the last transform's matrix.
    const CollisionBox& RunBox(uint32_t run) const;
    // A world vertex: the local one while no world geometry was ever kept.
    D3DXVECTOR3 WorldVertex(uint32_t vertex) const;
    // A face's world vertices, box and normal; box and normal are zero while no world geometry was
    // ever kept.
    void WorldFace(uint32_t face, D3DXVECTOR3 corners[3], D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax,
                   D3DXVECTOR3* normal) const;
    // Frees the arrays (unregistering them) and marks the slot unused.
    void Free();

    bool bUsed = false;
    HOBJECT hObject = nullptr;
    D3DXVECTOR3 vLocalMin{}, vLocalMax{}, vWorldMin{}, vWorldMax{};
    D3DXVECTOR3 vWorldCorners[8] = {};
    // The local arrays point into the shared mesh data.
    uint32_t dwVertexCount = 0;
    const D3DXVECTOR3* vVerticesLocal = nullptr;
    uint32_t dwFaceCount = 0;
    const uint16_t* dwFaces = nullptr;
    const D3DXVECTOR3* vFacesDimMin = nullptr;
    const D3DXVECTOR3* vFacesDimMax = nullptr;
    const D3DXVECTOR3* vFaceLocalNormal = nullptr;
    uint32_t dwBoxCount = 0;
    // The runs; their world boxes are read through RunBox.
    CollisionBox* pBoxes = nullptr;
    mutable bool bRunBoxesStale = false;
    // The transform of the last update, kept so that queries take segments into mesh space.
    D3DXMATRIX mWorld{};
    D3DXMATRIX mInvWorld{};
    // The transform of the last update that kept world geometry; bWorldGeometry once there was one.
    bool bWorldGeometry = false;
    D3DXMATRIX mGeometryWorld{};
    std::shared_ptr<const CollisionMeshData> pMeshData;
    std::vector<CollisionBox> boxes;
    // A moving copy's own world geometry (empty for the others).
    std::vector<D3DXVECTOR3> worldVertices, worldFaceMin, worldFaceMax, worldFaceNormal;
};

// The shared mesh data outlives its copies for a few worlds: a round ends with each world, and what
// no copy holds and was not used in the last four rounds (two worlds and the world passed through
// between them) is freed; a round that used none does not count. Release frees all no copy holds.
void EndCollisionMeshRound();
void ReleaseCollisionMeshData();

// The 8 corners of a box in the subsystem's corner order.
void GetBoxCorners(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, D3DXVECTOR3 corners[8]);
