/*
 * Builds one object's collision copy and brings it into the world on request. Build fetches the
 * mesh's local triangles, face boxes and normals from a table shared by equal geometry, and gives
 * the copy its own run boxes. Transform then sets the matrices and the world box at once, while
 * run boxes and, for still objects, world triangles wait until RunBox, WorldVertex or WorldFace
 * reads them. EndCollisionMeshRound ages the shared table, and a copy's own reference keeps its
 * data alive until Free. Build comes first, since Transform does nothing on an unused copy.
 */
#include "physics/CollisionObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/Console.h"
#include "core/Debug.h"
#include "physics/GeometryHelpers.h"

namespace {

// Three floats at the start of a vertex; whatever follows them in the stride is ignored.
const uint32_t VERTEX_POSITION_BYTES = 12;

// Widens a box in place, so mn and mx must already hold a real point; the callers start them from
// a first corner or face.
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
    // A face with two equal corners or all three in a line has a zero cross product. Dividing by 1
    // keeps its normal at zero, where dividing by 0 would give NaN.
    if (length == 0) length = 1;
    *outNormal = n / length;
}

// Faces of each attribute range, cut at the mesh's face count: the ranges are expected to cover the
// faces in order, and runs are numbered from face 0 across them.
uint32_t RangeFaces(const CollisionMeshSource& source, uint32_t range, uint32_t facesBefore) {
    // Compared before subtracting because the counts are unsigned. With 100 faces and 90 before, a
    // range of 20 is cut to 10; with 120 before, it gets 0.
    const uint32_t left = source.dwFaceCount > facesBefore ? source.dwFaceCount - facesBefore : 0;
    return std::min(source.pRanges[range].dwFaceCount, left);
}

// Must count just as Runs fills, since Runs sizes its array from this and writes without a bounds
// check. Without ranges the whole mesh is one run, whatever its face count.
uint32_t CountRuns(const CollisionMeshSource& source) {
    if (source.dwRangeCount == 0 || !source.pRanges) return 1;
    uint32_t runs = 0, faces = 0;
    for (uint32_t r = 0; r < source.dwRangeCount; ++r) {
        const uint32_t n = RangeFaces(source, r, faces);
        // Rounds up, so one face more than two full runs makes three, and an empty range adds
        // none.
        runs += (n + COLLISION_BOX_FACES - 1) / COLLISION_BOX_FACES;
        faces += n;
    }
    return runs;
}

}

// Corners 0 to 3 go round the rectangle at minimum z, and corner i + 4 is corner i moved to
// maximum z.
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

namespace {

// The faces' runs of at most COLLISION_BOX_FACES, their first faces and counts only.
std::vector<CollisionBox> Runs(const CollisionMeshSource& source) {
    std::vector<CollisionBox> runs(CountRuns(source));
    if (source.dwRangeCount == 0 || !source.pRanges) {
        runs[0].dwFirstFace = 0;
        runs[0].dwFaceCount = source.dwFaceCount;
        return runs;
    }
    uint32_t box = 0, face = 0;
    // A run doesn't cross from one range into the next: a range ending in a part-filled run leaves
    // it short, and the next range opens a new one. The face counter carries on across ranges, so
    // first faces index the whole mesh.
    for (uint32_t r = 0; r < source.dwRangeCount; ++r)
        for (uint32_t left = RangeFaces(source, r, face); left > 0; ++box) {
            runs[box].dwFirstFace = face;
            runs[box].dwFaceCount = std::min(left, COLLISION_BOX_FACES);
            face += runs[box].dwFaceCount;
            left -= runs[box].dwFaceCount;
        }
    return runs;
}

bool SameRuns(const std::vector<CollisionBox>& a, const std::vector<CollisionBox>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].dwFirstFace != b[i].dwFirstFace || a[i].dwFaceCount != b[i].dwFaceCount) return false;
    return true;
}

// Eight bytes a step: every copy of every mesh is hashed at each world entry.
uint64_t Fnv(uint64_t h, const void* data, size_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t i = 0;
    // A 12-byte vector takes one whole word and then four single bytes. The word goes through
    // memcpy because the data need not be aligned to eight.
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 1099511628211ull;
    }
    for (; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The mesh data made, by a hash of its geometry: copies of one mesh share one, and a world entered
// again finds what the world before made of the same geometry.
struct SharedData {
    std::shared_ptr<const CollisionMeshData> data;
    // The round in which these data were last handed out, which EndCollisionMeshRound measures
    // their age from.
    unsigned lastRound = 0;
    uint64_t stamp = 0;  // the last content stamp whose buffers gave these data
};

struct SharedMeshTable {
    // A list for each key, because different geometry may hash alike; MeshDataFor tells the
    // entries apart by full comparison.
    std::unordered_map<uint64_t, std::vector<SharedData>> byKey;
    // Leads from a content stamp to its key, which spares a known mesh the copying and hashing.
    std::unordered_map<uint64_t, uint64_t> keyOfStamp;
    unsigned round = 0;
    bool usedInRound = false;
};

// The data last found for the stamp, when the box and runs are the same too.
SharedData* FindByStamp(SharedMeshTable& table, const CollisionMeshSource& source,
                        const std::vector<CollisionBox>& runs) {
    // Zero means the source has no stamp, so its geometry has to be hashed.
    if (source.iContentStamp == 0) return nullptr;
    const auto key = table.keyOfStamp.find(source.iContentStamp);
    if (key == table.keyOfStamp.end()) return nullptr;
    const auto made = table.byKey.find(key->second);
    if (made == table.byKey.end()) return nullptr;
    for (SharedData& shared : made->second) {
        const CollisionMeshData& data = *shared.data;
        // Vertices and faces are compared by count alone, so a caller may reuse a stamp only for
        // the same contents.
        if (shared.stamp == source.iContentStamp && data.vertices.size() == source.dwVertexCount &&
            data.faces.size() == static_cast<size_t>(source.dwFaceCount) * 3 && data.boxMin == source.vBoxMin &&
            data.boxMax == source.vBoxMax && SameRuns(data.runs, runs))
            return &shared;
    }
    return nullptr;
}

SharedMeshTable& SharedMeshData() {
    static SharedMeshTable table;
    return table;
}

// Has to pass before the face boxes are made, as those read vertices by these indices unchecked.
// It stops at the first bad index: index 7 is reported as face 2.
bool IndicesFit(const CollisionMeshSource& source) {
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
    return true;
}

// The shared data of this geometry, made when no live copy has it; null for faces that refer past the
// vertices. Data found were made from the same faces and vertex count, so their indices fit already.
std::shared_ptr<const CollisionMeshData> MeshDataFor(const CollisionMeshSource& source) {
    SharedMeshTable& table = SharedMeshData();
    table.usedInRound = true;
    std::vector<CollisionBox> runs = Runs(source);
    if (SharedData* shared = FindByStamp(table, source, runs)) {
        shared->lastRound = table.round;
        return shared->data;
    }
    // Packs the positions together, dropping the rest of each vertex: with a stride of 32, vertex
    // 2 is read from byte 64.
    std::vector<D3DXVECTOR3> vertices(source.dwVertexCount);
    for (uint32_t i = 0; i < source.dwVertexCount; ++i)
        std::memcpy(&vertices[i], source.pVertices + static_cast<size_t>(i) * source.dwVertexStride,
                    VERTEX_POSITION_BYTES);
    std::vector<uint16_t> faces(source.pIndices, source.pIndices + static_cast<size_t>(source.dwFaceCount) * 3);
    uint64_t key = Fnv(1469598103934665603ull, vertices.data(), vertices.size() * sizeof vertices[0]);
    key = Fnv(key, faces.data(), faces.size() * sizeof faces[0]);
    key = Fnv(key, &source.vBoxMin, sizeof source.vBoxMin);
    key = Fnv(key, &source.vBoxMax, sizeof source.vBoxMax);
    // Just the two fields Runs has filled are hashed; the run boxes are worked out later, from the
    // faces.
    for (const CollisionBox& run : runs) {
        key = Fnv(key, &run.dwFirstFace, sizeof run.dwFirstFace);
        key = Fnv(key, &run.dwFaceCount, sizeof run.dwFaceCount);
    }
    // This adds an empty list for a new key, even when the indices then fail. Such a list yields
    // no data on the next lookup, and the next counted round removes it.
    auto& made = table.byKey[key];
    if (source.iContentStamp) table.keyOfStamp[source.iContentStamp] = key;
    for (SharedData& shared : made) {
        const CollisionMeshData& data = *shared.data;
        if (data.vertices == vertices && data.faces == faces && data.boxMin == source.vBoxMin &&
            data.boxMax == source.vBoxMax && SameRuns(data.runs, runs)) {
            shared.lastRound = table.round;
            // An entry remembers one stamp. If meshes stamped 5 and 9 have equal geometry, 9 takes
            // the place of 5, and the next request for 5 is hashed again before it finds the same
            // data.
            if (source.iContentStamp) shared.stamp = source.iContentStamp;
            return shared.data;
        }
    }
    if (!IndicesFit(source)) return nullptr;
    Debug.AddAllocation("CM_MeshData");
    // The deleter runs when the last holder lets go, be it the table or a copy, so the allocation
    // count falls at the real deletion.
    auto fresh = std::shared_ptr<CollisionMeshData>(new CollisionMeshData, [](CollisionMeshData* d) {
        delete d;
        Debug.RemoveAllocation("CM_MeshData");
    });
    CollisionMeshData& d = *fresh;
    d.vertices = std::move(vertices);
    d.faces = std::move(faces);
    d.boxMin = source.vBoxMin;
    d.boxMax = source.vBoxMax;
    const uint32_t faceCount = source.dwFaceCount;
    d.faceMin.resize(faceCount);
    d.faceMax.resize(faceCount);
    d.faceNormal.resize(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f)
        FaceBoxAndNormal(d.vertices.data(), &d.faces[f * 3], &d.faceMin[f], &d.faceMax[f], &d.faceNormal[f]);
    d.runs = std::move(runs);
    for (CollisionBox& run : d.runs) {
        // The single run of a mesh without ranges takes the mesh's given box instead of one
        // measured from its faces.
        if (source.dwRangeCount == 0 || !source.pRanges) {
            run.vLocalMin = source.vBoxMin;
            run.vLocalMax = source.vBoxMax;
            continue;
        }
        // Reading the first face is valid because Runs makes no empty run from a range.
        run.vLocalMin = d.faceMin[run.dwFirstFace];
        run.vLocalMax = d.faceMax[run.dwFirstFace];
        for (uint32_t f = run.dwFirstFace; f < run.dwFirstFace + run.dwFaceCount; ++f) {
            Grow(run.vLocalMin, run.vLocalMax, d.faceMin[f]);
            Grow(run.vLocalMin, run.vLocalMax, d.faceMax[f]);
        }
    }
    made.push_back({fresh, table.round, source.iContentStamp});
    return fresh;
}

}

void EndCollisionMeshRound() {
    SharedMeshTable& table = SharedMeshData();
    // Rounds in which no mesh data were asked for are not counted, so they don't age the table.
    if (!table.usedInRound) return;
    table.usedInRound = false;
    ++table.round;
    for (auto it = table.byKey.begin(); it != table.byKey.end();) {
        // Data a copy still holds stays, whenever it was made.
        std::erase_if(it->second, [&](const SharedData& shared) {
            // Data last used in round 3 stay through round 7 and may go when the count reaches 8.
            // A use count of 1 means the table is the sole holder.
            return shared.lastRound + 4 < table.round && shared.data.use_count() == 1;
        });
        it = it->second.empty() ? table.byKey.erase(it) : std::next(it);
    }
    // Drops stamps whose data are gone or now carry another stamp, so this map doesn't outgrow the
    // data it leads to.
    std::erase_if(table.keyOfStamp, [&](const auto& entry) {
        const auto made = table.byKey.find(entry.second);
        return made == table.byKey.end() ||
               std::none_of(made->second.begin(), made->second.end(),
                            [&](const SharedData& shared) { return shared.stamp == entry.first; });
    });
}

// Copies in use keep their data through their own references; the same geometry asked for
// afterwards is made anew.
void ReleaseCollisionMeshData() {
    SharedMeshData().byKey.clear();
    SharedMeshData().keyOfStamp.clear();
}

// Expects a new or freed copy, as the kept world arrays are not emptied here. On false the copy is
// left unchanged, because all checks come before the first member is set.
bool CollisionObject::Build(HOBJECT object, const CollisionMeshSource& source) {
    if (!source.pVertices || !source.pIndices || source.dwVertexCount == 0 || source.dwFaceCount == 0 ||
        source.dwVertexStride < VERTEX_POSITION_BYTES)
        return false;
    std::shared_ptr<const CollisionMeshData> data = MeshDataFor(source);
    if (!data) return false;

    bUsed = true;
    hObject = object;
    D3DXMatrixIdentity(&mWorld);
    D3DXMatrixIdentity(&mInvWorld);
    pMeshData = std::move(data);
    const CollisionMeshData& d = *pMeshData;
    dwVertexCount = source.dwVertexCount;
    dwFaceCount = source.dwFaceCount;
    // These pointers look into the shared arrays and hold good as long as pMeshData does, until
    // Free.
    dwFaces = d.faces.data();
    vVerticesLocal = d.vertices.data();
    vFacesDimMin = d.faceMin.data();
    vFacesDimMax = d.faceMax.data();
    vFaceLocalNormal = d.faceNormal.data();
    bWorldGeometry = false;
    vLocalMin = source.vBoxMin;
    vLocalMax = source.vBoxMax;
    // Copied, not shared, because the world boxes in it depend on this object's own matrix.
    boxes = d.runs;
    dwBoxCount = static_cast<uint32_t>(boxes.size());
    pBoxes = boxes.data();
    bRunBoxesStale = false;
    Debug.AddAllocation("pBoxes");
    return true;
}

void CollisionObject::Transform(const D3DXMATRIX& world, bool worldGeometry, bool moving) {
    if (!bUsed) return;
    mWorld = world;
    // A matrix without an inverse, such as one with a zero scale, leaves the identity here.
    if (!D3DXMatrixInverse(&mInvWorld, nullptr, &world)) D3DXMatrixIdentity(&mInvWorld);
    D3DXVECTOR3 corners[8];
    GetBoxCorners(vLocalMin, vLocalMax, corners);
    // All eight corners are needed because a rotation can make any of them the outermost. A box
    // from -1 to 1 turned 45 degrees about z reaches about 1.41 in x and y.
    for (int i = 0; i < 8; ++i) TransformPoint(&vWorldCorners[i], &corners[i], &world);
    vWorldMin = vWorldMax = vWorldCorners[0];
    for (int i = 1; i < 8; ++i) Grow(vWorldMin, vWorldMax, vWorldCorners[i]);

    // A copy is placed by several setters while its world loads, and few runs are ever read: their
    // world boxes follow the last matrix when read.
    bRunBoxesStale = true;

    if (!worldGeometry) return;
    bWorldGeometry = true;
    // Kept apart from mWorld: a later call without worldGeometry moves the boxes but leaves the
    // triangles at this matrix.
    mGeometryWorld = world;
    // A still object's triangles are worked out when read. Once the arrays exist they are
    // refreshed even for a call that isn't moving, because readers prefer them and would otherwise
    // get old positions.
    if (!moving && worldVertices.empty()) return;
    // What moves keeps its world geometry, so that reading it costs no transform.
    if (worldVertices.empty()) {
        worldVertices.resize(dwVertexCount);
        worldFaceMin.resize(dwFaceCount);
        worldFaceMax.resize(dwFaceCount);
        worldFaceNormal.resize(dwFaceCount);
        Debug.AddAllocation("CM_WorldGeometry");
    }
    for (uint32_t i = 0; i < dwVertexCount; ++i) TransformPoint(&worldVertices[i], &vVerticesLocal[i], &world);
    for (uint32_t f = 0; f < dwFaceCount; ++f)
        FaceBoxAndNormal(worldVertices.data(), &dwFaces[f * 3], &worldFaceMin[f], &worldFaceMax[f],
                         &worldFaceNormal[f]);
}

// The first read after a Transform refreshes all runs from mWorld, and later reads just index. The
// run must be below dwBoxCount, which is not checked.
const CollisionBox& CollisionObject::RunBox(uint32_t run) const {
    if (bRunBoxesStale) {
        bRunBoxesStale = false;
        D3DXVECTOR3 corners[8];
        for (uint32_t b = 0; b < dwBoxCount; ++b) {
            CollisionBox& box = pBoxes[b];
            GetBoxCorners(box.vLocalMin, box.vLocalMax, corners);
            for (int i = 0; i < 8; ++i) TransformPoint(&corners[i], &corners[i], &mWorld);
            box.vWorldMin = box.vWorldMax = corners[0];
            for (int i = 1; i < 8; ++i) Grow(box.vWorldMin, box.vWorldMax, corners[i]);
        }
    }
    return pBoxes[run];
}

// Reads the kept array if there is one, else transforms the local vertex; before any Transform
// with worldGeometry it returns the local position.
D3DXVECTOR3 CollisionObject::WorldVertex(uint32_t vertex) const {
    if (!worldVertices.empty()) return worldVertices[vertex];
    if (!bWorldGeometry) return vVerticesLocal[vertex];
    D3DXVECTOR3 out;
    TransformPoint(&out, &vVerticesLocal[vertex], &mGeometryWorld);
    return out;
}

// Before any Transform with worldGeometry the corners are local and the box and normal are zero.
void CollisionObject::WorldFace(uint32_t face, D3DXVECTOR3 corners[3], D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax,
                                D3DXVECTOR3* normal) const {
    const uint16_t* indices = &dwFaces[face * 3];
    for (int k = 0; k < 3; ++k) corners[k] = WorldVertex(indices[k]);
    if (!worldVertices.empty()) {
        *boxMin = worldFaceMin[face];
        *boxMax = worldFaceMax[face];
        *normal = worldFaceNormal[face];
    } else if (bWorldGeometry) {
        // The same arithmetic as the kept arrays', so both read alike.
        const uint16_t local[3] = {0, 1, 2};
        FaceBoxAndNormal(corners, local, boxMin, boxMax, normal);
    } else {
        *boxMin = *boxMax = *normal = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    }
}

void CollisionObject::Free() {
    // Both tests come before the clearing below, since the pointer and the array tell whether an
    // allocation was counted. A second Free finds neither and removes nothing twice.
    if (pBoxes) Debug.RemoveAllocation("pBoxes");
    if (!worldVertices.empty()) Debug.RemoveAllocation("CM_WorldGeometry");
    pMeshData.reset();
    // Swapping with an empty vector gives the memory back, which clear() would keep as capacity.
    std::vector<CollisionBox>().swap(boxes);
    std::vector<D3DXVECTOR3>().swap(worldVertices);
    std::vector<D3DXVECTOR3>().swap(worldFaceMin);
    std::vector<D3DXVECTOR3>().swap(worldFaceMax);
    std::vector<D3DXVECTOR3>().swap(worldFaceNormal);
    dwFaces = nullptr;
    vVerticesLocal = vFacesDimMin = vFacesDimMax = vFaceLocalNormal = nullptr;
    pBoxes = nullptr;
    bRunBoxesStale = false;
    bWorldGeometry = false;
    bUsed = false;
    hObject = nullptr;
    dwVertexCount = 0;
    dwFaceCount = 0;
    dwBoxCount = 0;
}
