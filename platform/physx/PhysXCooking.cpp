#include "platform/physx/PhysXInternal.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

// The cooked triangle mesh, every field little-endian through the stream:
//   magic "KCTM", version (u32), source name length (u16, at most kMaxName) and its bytes,
//   vertex count (u32), triangle count (u32), payload size in bytes (u32), tree size in bytes (u32),
//   geometry hash (u64, FNV-1a over the payload bytes), tree hash (u64, FNV-1a over the tree bytes),
//   source hash (u64, the caller's), header check (u32, FNV-1a over all of the above);
//   payload: vertices (3 floats each), triangles (3 u32 indices each);
//   tree: the mesh's bounding box (6 floats), the search tree (box, quantisation, node and subtree
//   counts, nodes, subtrees) and the edge map (tolerances, entry count, entries), as below.
// The header check guards the counts, and the bytes the stream has left bound them, before anything is
// allocated; the hashes catch a damaged payload or tree, and the tree is checked against the triangles
// before Bullet walks it. Building the tree and the edge map costs far more than reading them.

namespace physx_impl {

namespace {

constexpr char kMagic[4] = {'K', 'C', 'T', 'M'};
constexpr NxU32 kVersion = 3;
constexpr NxU32 kMaxName = 259;
constexpr NxU32 kMaxCount = 1u << 22;

struct Fnv64 {
    uint64_t h = 14695981039346656037ull;
    void Add(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
};

struct Fnv32 {
    uint32_t h = 2166136261u;
    void Add(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
    }
    template <class T>
    void AddValue(T v) {
        Add(&v, sizeof v);
    }
};

NxU32 IndexAt(const NxSimpleTriangleMesh& desc, NxU32 triangle, int corner) {
    const auto* base =
        static_cast<const uint8_t*>(desc.triangles) + static_cast<size_t>(triangle) * desc.triangleStrideBytes;
    if (desc.flags & NX_MF_16_BIT_INDICES) {
        NxU16 v;
        std::memcpy(&v, base + corner * 2, 2);
        return v;
    }
    NxU32 v;
    std::memcpy(&v, base + corner * 4, 4);
    return v;
}

// Little-endian fields into a byte string.
struct Writer {
    std::string bytes;
    void U16(uint16_t v) {
        bytes.push_back(static_cast<char>(v));
        bytes.push_back(static_cast<char>(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 32; i += 8) bytes.push_back(static_cast<char>(v >> i));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void Vec(const btVector3& v) {
        F32(v.x());
        F32(v.y());
        F32(v.z());
    }
};

// Little-endian fields out of a byte string; a read past its end fails and gives zeros.
struct Reader {
    const std::string& bytes;
    size_t at = 0;
    bool ok = true;
    uint32_t Bytes(int n) {
        if (bytes.size() - at < static_cast<size_t>(n)) {
            ok = false;
            at = bytes.size();
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
        at += static_cast<size_t>(n);
        return v;
    }
    uint16_t U16() { return static_cast<uint16_t>(Bytes(2)); }
    uint32_t U32() { return Bytes(4); }
    int32_t I32() { return static_cast<int32_t>(Bytes(4)); }
    float F32() {
        const uint32_t u = Bytes(4);
        float v;
        std::memcpy(&v, &u, 4);
        if (!std::isfinite(v)) ok = false;
        return v;
    }
    btVector3 Vec() {
        const float x = F32(), y = F32(), z = F32();
        return btVector3(x, y, z);
    }
};

// Bytes of the tree for its counts: the counts, mesh box, tree box and quantisation, nodes, subtrees,
// edge tolerances, edge entries.
uint64_t TreeBytes(uint64_t nodes, uint64_t subtrees, uint64_t entries) {
    return 12 + 24 + 36 + nodes * 16 + subtrees * 20 + 24 + entries * 20;
}

// Bullet keeps a leaf's triangle in the low bits and its mesh part above them; the layer's meshes
// have one part.
constexpr int32_t kMaxLeafTriangles = 1 << (31 - MAX_NUM_PARTS_IN_BITS);

}

// Bullet's quantised search tree, stored and restored field by field (its fields are protected).
class StoredBvh : public btOptimizedBvh {
public:
    int32_t Nodes() const { return m_curNodeIndex; }
    int32_t Subtrees() const { return m_SubtreeHeaders.size(); }

    void Write(Writer& out) const {
        out.Vec(m_bvhAabbMin);
        out.Vec(m_bvhAabbMax);
        out.Vec(m_bvhQuantization);
        for (int i = 0; i < m_curNodeIndex; ++i) {
            const btQuantizedBvhNode& n = m_quantizedContiguousNodes[i];
            for (unsigned short v : n.m_quantizedAabbMin) out.U16(v);
            for (unsigned short v : n.m_quantizedAabbMax) out.U16(v);
            out.I32(n.m_escapeIndexOrTriangleIndex);
        }
        for (int i = 0; i < m_SubtreeHeaders.size(); ++i) {
            const btBvhSubtreeInfo& t = m_SubtreeHeaders[i];
            for (unsigned short v : t.m_quantizedAabbMin) out.U16(v);
            for (unsigned short v : t.m_quantizedAabbMax) out.U16(v);
            out.I32(t.m_rootNodeIndex);
            out.I32(t.m_subtreeSize);
        }
    }

    // False for a tree that does not fit the triangles: a leaf beyond them, a jump or a subtree past
    // the last node, a box that is not finite.
    bool Read(Reader& in, NxU32 numTriangles, uint32_t nodes, uint32_t subtrees) {
        m_bvhAabbMin = in.Vec();
        m_bvhAabbMax = in.Vec();
        m_bvhQuantization = in.Vec();
        if (!in.ok) return false;
        const int32_t count = static_cast<int32_t>(nodes);
        const int32_t maxLeaf = static_cast<int32_t>(std::min<NxU32>(numTriangles, kMaxLeafTriangles));
        m_useQuantization = true;
        m_curNodeIndex = count;
        m_quantizedContiguousNodes.resize(count);
        for (int32_t i = 0; i < count; ++i) {
            btQuantizedBvhNode& n = m_quantizedContiguousNodes[i];
            for (unsigned short& v : n.m_quantizedAabbMin) v = in.U16();
            for (unsigned short& v : n.m_quantizedAabbMax) v = in.U16();
            const int32_t e = in.I32();
            n.m_escapeIndexOrTriangleIndex = e;
            if (e >= 0 ? e >= maxLeaf : (e == INT32_MIN || -e > count - i)) return false;
        }
        m_SubtreeHeaders.resize(static_cast<int>(subtrees));
        for (uint32_t i = 0; i < subtrees; ++i) {
            btBvhSubtreeInfo& t = m_SubtreeHeaders[static_cast<int>(i)];
            for (unsigned short& v : t.m_quantizedAabbMin) v = in.U16();
            for (unsigned short& v : t.m_quantizedAabbMax) v = in.U16();
            t.m_rootNodeIndex = in.I32();
            t.m_subtreeSize = in.I32();
            if (t.m_rootNodeIndex < 0 || t.m_subtreeSize < 1 || t.m_rootNodeIndex >= count ||
                t.m_subtreeSize > count - t.m_rootNodeIndex)
                return false;
        }
        m_subtreeHeaderCount = static_cast<int>(subtrees);
        return in.ok;
    }
};

namespace {

void WriteEdges(const btTriangleInfoMap& edges, Writer& out) {
    for (btScalar v : {edges.m_convexEpsilon, edges.m_planarEpsilon, edges.m_equalVertexThreshold,
                       edges.m_edgeDistanceThreshold, edges.m_maxEdgeAngleThreshold, edges.m_zeroAreaThreshold})
        out.F32(v);
    for (int i = 0; i < edges.size(); ++i) {
        const btTriangleInfo& info = *edges.getAtIndex(i);
        out.I32(edges.getKeyAtIndex(i).getUid1());
        out.I32(info.m_flags);
        out.F32(info.m_edgeV0V1Angle);
        out.F32(info.m_edgeV1V2Angle);
        out.F32(info.m_edgeV2V0Angle);
    }
}

// False for an entry of a triangle the mesh does not have, or of one triangle twice.
bool ReadEdges(Reader& in, NxU32 numTriangles, uint32_t entries, btTriangleInfoMap& edges) {
    edges.m_convexEpsilon = in.F32();
    edges.m_planarEpsilon = in.F32();
    edges.m_equalVertexThreshold = in.F32();
    edges.m_edgeDistanceThreshold = in.F32();
    edges.m_maxEdgeAngleThreshold = in.F32();
    edges.m_zeroAreaThreshold = in.F32();
    const int32_t maxTriangle = static_cast<int32_t>(std::min<NxU32>(numTriangles, kMaxLeafTriangles));
    for (uint32_t i = 0; i < entries && in.ok; ++i) {
        const int32_t triangle = in.I32();
        btTriangleInfo info;
        info.m_flags = in.I32();
        info.m_edgeV0V1Angle = in.F32();
        info.m_edgeV1V2Angle = in.F32();
        info.m_edgeV2V0Angle = in.F32();
        if (triangle < 0 || triangle >= maxTriangle) return false;
        edges.insert(btHashInt(triangle), info);
    }
    return in.ok && static_cast<uint32_t>(edges.size()) == entries;
}

}

bool WriteCookedMesh(const NxTriangleMeshDesc& desc, NxStream& stream) {
    if (!desc.isValid() || desc.numVertices > kMaxCount || desc.numTriangles > kMaxCount) return false;
    std::vector<NxVec3> vertices(desc.numVertices);
    for (NxU32 i = 0; i < desc.numVertices; ++i)
        std::memcpy(&vertices[i],
                    static_cast<const uint8_t*>(desc.points) + static_cast<size_t>(i) * desc.pointStrideBytes, 12);
    std::vector<NxU32> indices(static_cast<size_t>(desc.numTriangles) * 3);
    for (NxU32 t = 0; t < desc.numTriangles; ++t) {
        for (int c = 0; c < 3; ++c) {
            const NxU32 index = IndexAt(desc, t, c);
            if (index >= desc.numVertices) return false;
            indices[t * 3 + c] = index;
        }
        if (desc.flags & NX_MF_FLIPNORMALS) std::swap(indices[t * 3 + 1], indices[t * 3 + 2]);
    }

    const NxU16 nameLength = static_cast<NxU16>(desc.sourceName ? strnlen(desc.sourceName, kMaxName) : 0);
    const NxU32 payload = static_cast<NxU32>((vertices.size() * 3 + indices.size()) * 4);
    Fnv64 geometry;
    geometry.Add(vertices.data(), vertices.size() * 12);
    geometry.Add(indices.data(), indices.size() * 4);

    // The tree and the edge map, built once here so that every load reads them.
    TriangleMesh built(vertices, indices);
    Writer tree;
    const btTriangleInfoMap& edges = built.Edges();
    tree.U32(static_cast<uint32_t>(built.Bvh().Nodes()));
    tree.U32(static_cast<uint32_t>(built.Bvh().Subtrees()));
    tree.U32(static_cast<uint32_t>(edges.size()));
    tree.Vec(built.BulletShape().getLocalAabbMin());
    tree.Vec(built.BulletShape().getLocalAabbMax());
    built.Bvh().Write(tree);
    WriteEdges(edges, tree);
    const NxU32 treeSize = static_cast<NxU32>(tree.bytes.size());
    Fnv64 treeHash;
    treeHash.Add(tree.bytes.data(), tree.bytes.size());

    Fnv32 check;
    check.Add(kMagic, 4);
    check.AddValue(kVersion);
    check.AddValue(nameLength);
    check.Add(desc.sourceName, nameLength);
    check.AddValue(desc.numVertices);
    check.AddValue(desc.numTriangles);
    check.AddValue(payload);
    check.AddValue(treeSize);
    check.AddValue(geometry.h);
    check.AddValue(treeHash.h);
    check.AddValue(desc.sourceHash);

    stream.storeBuffer(kMagic, 4);
    stream.storeDword(kVersion);
    stream.storeWord(nameLength);
    if (nameLength) stream.storeBuffer(desc.sourceName, nameLength);
    stream.storeDword(desc.numVertices);
    stream.storeDword(desc.numTriangles);
    stream.storeDword(payload);
    stream.storeDword(treeSize);
    for (uint64_t v : {geometry.h, treeHash.h, desc.sourceHash}) {
        stream.storeDword(static_cast<NxU32>(v));
        stream.storeDword(static_cast<NxU32>(v >> 32));
    }
    stream.storeDword(check.h);
    stream.storeBuffer(vertices.data(), static_cast<NxU32>(vertices.size() * 12));
    stream.storeBuffer(indices.data(), static_cast<NxU32>(indices.size() * 4));
    stream.storeBuffer(tree.bytes.data(), treeSize);
    return true;
}

std::unique_ptr<TriangleMesh> ReadCookedMesh(const NxStream& stream, std::string& error) {
    char magic[4] = {};
    stream.readBuffer(magic, 4);
    if (std::memcmp(magic, kMagic, 4) != 0) {
        error = "not a cooked triangle mesh";
        return nullptr;
    }
    const NxU32 version = stream.readDword();
    if (version != kVersion) {
        error = "cooked with another version (" + std::to_string(version) + ")";
        return nullptr;
    }
    const NxU16 nameLength = stream.readWord();
    if (nameLength > kMaxName) {
        error = "damaged header";
        return nullptr;
    }
    char name[kMaxName + 1] = {};
    if (nameLength) stream.readBuffer(name, nameLength);
    const NxU32 numVertices = stream.readDword();
    const NxU32 numTriangles = stream.readDword();
    const NxU32 payload = stream.readDword();
    const NxU32 treeSize = stream.readDword();
    auto read64 = [&stream] {
        const uint64_t low = stream.readDword();
        return low | (static_cast<uint64_t>(stream.readDword()) << 32);
    };
    const uint64_t hash = read64();
    const uint64_t treeHash = read64();
    const uint64_t sourceHash = read64();
    const NxU32 storedCheck = stream.readDword();

    Fnv32 check;
    check.Add(kMagic, 4);
    check.AddValue(version);
    check.AddValue(nameLength);
    check.Add(name, nameLength);
    check.AddValue(numVertices);
    check.AddValue(numTriangles);
    check.AddValue(payload);
    check.AddValue(treeSize);
    check.AddValue(hash);
    check.AddValue(treeHash);
    check.AddValue(sourceHash);
    const std::string source = nameLength ? std::string(" of ") + name : std::string();
    if (check.h != storedCheck || numVertices < 3 || numTriangles < 1 || numVertices > kMaxCount ||
        numTriangles > kMaxCount ||
        static_cast<uint64_t>(payload) != (static_cast<uint64_t>(numVertices) + numTriangles) * 12 ||
        treeSize < TreeBytes(0, 0, 0)) {
        error = "damaged header" + source;
        return nullptr;
    }

    // A forged header may count far more than the file holds: nothing is allocated beyond what is left.
    if (static_cast<uint64_t>(payload) + treeSize > stream.getRemainingBytes()) {
        error = "truncated geometry" + source;
        return nullptr;
    }
    std::vector<NxVec3> vertices(numVertices);
    std::vector<NxU32> indices(static_cast<size_t>(numTriangles) * 3);
    stream.readBuffer(vertices.data(), numVertices * 12);
    stream.readBuffer(indices.data(), numTriangles * 12);
    Fnv64 geometry;
    geometry.Add(vertices.data(), vertices.size() * 12);
    geometry.Add(indices.data(), indices.size() * 4);
    if (geometry.h != hash) {
        error = "damaged or truncated geometry" + source;
        return nullptr;
    }
    for (NxU32 index : indices) {
        if (index >= numVertices) {
            error = "triangle index out of range" + source;
            return nullptr;
        }
    }
    for (const NxVec3& v : vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            error = "vertex not finite" + source;
            return nullptr;
        }
    }

    std::string treeBytes(treeSize, '\0');
    stream.readBuffer(treeBytes.data(), treeSize);
    Fnv64 treeCheck;
    treeCheck.Add(treeBytes.data(), treeBytes.size());
    Reader tree{treeBytes};
    const uint32_t nodes = tree.U32(), subtrees = tree.U32(), entries = tree.U32();
    auto bvh = std::make_unique<StoredBvh>();
    auto edges = std::make_unique<btTriangleInfoMap>();
    bool treeOk = treeCheck.h == treeHash && nodes >= 1 && nodes <= 2 * static_cast<uint64_t>(numTriangles) &&
                  subtrees <= nodes && entries <= numTriangles && TreeBytes(nodes, subtrees, entries) == treeSize;
    btVector3 boxMin, boxMax;
    if (treeOk) {
        boxMin = tree.Vec();
        boxMax = tree.Vec();
        treeOk = bvh->Read(tree, numTriangles, nodes, subtrees) && ReadEdges(tree, numTriangles, entries, *edges) &&
                 tree.at == treeBytes.size();
    }
    if (!treeOk) {
        error = "damaged or truncated search tree" + source;
        return nullptr;
    }
    if (g_rebuildStoredTrees) return std::make_unique<TriangleMesh>(std::move(vertices), std::move(indices));
    return std::make_unique<TriangleMesh>(std::move(vertices), std::move(indices), &boxMin, &boxMax, std::move(bvh),
                                          std::move(edges));
}

TriangleMesh::TriangleMesh(std::vector<NxVec3> vertices, std::vector<NxU32> indices, const btVector3* boxMin,
                           const btVector3* boxMax, std::unique_ptr<StoredBvh> bvh,
                           std::unique_ptr<btTriangleInfoMap> edges)
    : m_vertices(std::move(vertices)), m_indices(std::move(indices)) {
    static_assert(sizeof(NxVec3) == 12, "vertices are read as packed floats");
    m_array = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(m_indices.size() / 3), reinterpret_cast<int*>(m_indices.data()), 12,
        static_cast<int>(m_vertices.size()), reinterpret_cast<btScalar*>(m_vertices.data()), 12);
    // A stored box spares the shape its passes over every triangle.
    if (boxMin && boxMax) m_array->setPremadeAabb(*boxMin, *boxMax);
    m_shape = std::make_unique<btBvhTriangleMeshShape>(m_array.get(), true, false);
    if (!bvh) {
        // As the shape builds its own tree.
        bvh = std::make_unique<StoredBvh>();
        bvh->build(m_array.get(), true, m_shape->getLocalAabbMin(), m_shape->getLocalAabbMax());
    }
    m_bvh = std::move(bvh);
    m_shape->setOptimizedBvh(m_bvh.get());
    if (edges) {
        m_edges = std::move(edges);
        m_shape->setTriangleInfoMap(m_edges.get());
    } else {
        m_edges = std::make_unique<btTriangleInfoMap>();
        btGenerateInternalEdgeInfo(m_shape.get(), m_edges.get());
    }
}

TriangleMesh::~TriangleMesh() = default;

bool TriangleMesh::saveToDesc(NxTriangleMeshDesc& desc) const {
    desc.setToDefault();
    desc.numVertices = static_cast<NxU32>(m_vertices.size());
    desc.numTriangles = static_cast<NxU32>(m_indices.size() / 3);
    desc.pointStrideBytes = 12;
    desc.triangleStrideBytes = 12;
    desc.points = m_vertices.data();
    desc.triangles = m_indices.data();
    return true;
}

}
