#include "platform/physx/PhysXInternal.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <cstring>

// The cooked triangle mesh, every field little-endian through the stream:
//   magic "KCTM", version (u32), source name length (u16, at most kMaxName) and its bytes,
//   vertex count (u32), triangle count (u32), payload size in bytes (u32),
//   geometry hash (u64, FNV-1a over the payload bytes), source hash (u64, the caller's), header check
//   (u32, FNV-1a over all of the above);
//   payload: vertices (3 floats each), triangles (3 u32 indices each).
// The header check guards the counts, and the bytes the stream has left bound them, before anything is
// allocated; the geometry hash catches a damaged payload.

namespace physx_impl {

namespace {

constexpr char kMagic[4] = {'K', 'C', 'T', 'M'};
constexpr NxU32 kVersion = 2;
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

}

bool WriteCookedMesh(const NxTriangleMeshDesc& desc, NxStream& stream) {
    if (!desc.isValid() || desc.numVertices > kMaxCount || desc.numTriangles > kMaxCount) return false;
    std::vector<NxF32> vertices(static_cast<size_t>(desc.numVertices) * 3);
    for (NxU32 i = 0; i < desc.numVertices; ++i)
        std::memcpy(&vertices[i * 3],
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
    const NxU32 payload = static_cast<NxU32>((vertices.size() + indices.size()) * 4);
    Fnv64 geometry;
    geometry.Add(vertices.data(), vertices.size() * 4);
    geometry.Add(indices.data(), indices.size() * 4);
    Fnv32 check;
    check.Add(kMagic, 4);
    check.AddValue(kVersion);
    check.AddValue(nameLength);
    check.Add(desc.sourceName, nameLength);
    check.AddValue(desc.numVertices);
    check.AddValue(desc.numTriangles);
    check.AddValue(payload);
    check.AddValue(geometry.h);
    check.AddValue(desc.sourceHash);

    stream.storeBuffer(kMagic, 4);
    stream.storeDword(kVersion);
    stream.storeWord(nameLength);
    if (nameLength) stream.storeBuffer(desc.sourceName, nameLength);
    stream.storeDword(desc.numVertices);
    stream.storeDword(desc.numTriangles);
    stream.storeDword(payload);
    stream.storeDword(static_cast<NxU32>(geometry.h));
    stream.storeDword(static_cast<NxU32>(geometry.h >> 32));
    stream.storeDword(static_cast<NxU32>(desc.sourceHash));
    stream.storeDword(static_cast<NxU32>(desc.sourceHash >> 32));
    stream.storeDword(check.h);
    stream.storeBuffer(vertices.data(), static_cast<NxU32>(vertices.size() * 4));
    stream.storeBuffer(indices.data(), static_cast<NxU32>(indices.size() * 4));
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
    const uint64_t hashLow = stream.readDword();
    const uint64_t hashHigh = stream.readDword();
    const uint64_t hash = hashLow | (hashHigh << 32);
    const uint64_t sourceLow = stream.readDword();
    const uint64_t sourceHigh = stream.readDword();
    const uint64_t sourceHash = sourceLow | (sourceHigh << 32);
    const NxU32 storedCheck = stream.readDword();

    Fnv32 check;
    check.Add(kMagic, 4);
    check.AddValue(version);
    check.AddValue(nameLength);
    check.Add(name, nameLength);
    check.AddValue(numVertices);
    check.AddValue(numTriangles);
    check.AddValue(payload);
    check.AddValue(hash);
    check.AddValue(sourceHash);
    const std::string source = nameLength ? std::string(" of ") + name : std::string();
    if (check.h != storedCheck || numVertices < 3 || numTriangles < 1 || numVertices > kMaxCount ||
        numTriangles > kMaxCount ||
        static_cast<uint64_t>(payload) != (static_cast<uint64_t>(numVertices) + numTriangles) * 12) {
        error = "damaged header" + source;
        return nullptr;
    }

    // A forged header may count far more than the file holds: nothing is allocated beyond what is left.
    if (payload > stream.getRemainingBytes()) {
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
    return std::make_unique<TriangleMesh>(std::move(vertices), std::move(indices));
}

TriangleMesh::TriangleMesh(std::vector<NxVec3> vertices, std::vector<NxU32> indices)
    : m_vertices(std::move(vertices)), m_indices(std::move(indices)) {
    static_assert(sizeof(NxVec3) == 12, "vertices are read as packed floats");
    m_array = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(m_indices.size() / 3), reinterpret_cast<int*>(m_indices.data()), 12,
        static_cast<int>(m_vertices.size()), reinterpret_cast<btScalar*>(m_vertices.data()), 12);
    m_shape = std::make_unique<btBvhTriangleMeshShape>(m_array.get(), true);
    m_edges = std::make_unique<btTriangleInfoMap>();
    btGenerateInternalEdgeInfo(m_shape.get(), m_edges.get());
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
