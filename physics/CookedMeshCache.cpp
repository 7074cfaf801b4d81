#include "physics/CookedMeshCache.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"

namespace {

const char COOKED_MESH_FOLDER[] = "!opt\\rigid_body_physics_parameters\\";
const char COOKED_MESH_EXTENSION[] = ".bin";
const float WELD_DISTANCE = 1e-8f;

struct WeldCell {
    int64_t x, y, z;
    bool operator==(const WeldCell& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct WeldCellHash {
    size_t operator()(const WeldCell& c) const {
        return static_cast<size_t>(static_cast<uint64_t>(c.x) * 73856093u ^ static_cast<uint64_t>(c.y) * 19349663u ^
                                   static_cast<uint64_t>(c.z) * 83492791u);
    }
};

WeldCell WeldCellOf(const NxVec3& v) {
    const double cell = 2.0 * static_cast<double>(WELD_DISTANCE);
    return WeldCell{static_cast<int64_t>(std::floor(v.x / cell)), static_cast<int64_t>(std::floor(v.y / cell)),
                    static_cast<int64_t>(std::floor(v.z / cell))};
}

// The SDK layer's cooked format: magic, version, source name (u16 length and bytes), vertex count,
// triangle count, payload size, tree size, geometry hash, tree hash and source hash (each FNV-1a 64,
// low word first), header check (FNV-1a 32 over every field before it); then the payload, 3 floats per
// vertex and 3 u32 indices per triangle, and the tree (the search tree and edge map the SDK reads).
const char COOKED_MAGIC[4] = {'K', 'C', 'T', 'M'};
const uint32_t COOKED_VERSION = 3;
const size_t COOKED_FIXED_HEADER = 4 + 4 + 2 + 4 + 4 + 4 + 4 + 8 + 8 + 8 + 4;

uint64_t g_iWelds = 0;

uint64_t Fnv64(uint64_t h, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

uint32_t Fnv32(uint32_t h, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

template <class T>
bool ReadValue(FILE* file, T* out) {
    return fread(out, sizeof *out, 1, file) == 1;
}

long FileSize(FILE* file) {
    if (fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = ftell(file);
    if (fseek(file, 0, SEEK_SET) != 0) return -1;
    return size;
}

// A header of another version or of other source geometry is stale (cooked again in place); one that
// does not read whole, fails its check or disagrees with the file's size is damaged.
CookedCacheState HeaderState(FILE* file, const char* sourcePath, uint64_t sourceHash) {
    const long fileSize = FileSize(file);
    char magic[4];
    uint32_t version = 0;
    uint16_t nameLength = 0;
    if (fileSize < 0 || fread(magic, 1, 4, file) != 4 || std::memcmp(magic, COOKED_MAGIC, 4) != 0)
        return CookedCacheState::Damaged;
    if (!ReadValue(file, &version)) return CookedCacheState::Damaged;
    if (version != COOKED_VERSION) return CookedCacheState::Stale;
    if (!ReadValue(file, &nameLength) || nameLength > COOKED_MESH_PATH_CHARS) return CookedCacheState::Damaged;
    char name[COOKED_MESH_PATH_CHARS + 1] = {};
    if (fread(name, 1, nameLength, file) != nameLength) return CookedCacheState::Damaged;
    uint32_t vertices = 0, triangles = 0, payload = 0, treeSize = 0, check = 0;
    uint64_t hash = 0, treeHash = 0, source = 0;
    if (!ReadValue(file, &vertices) || !ReadValue(file, &triangles) || !ReadValue(file, &payload) ||
        !ReadValue(file, &treeSize) || !ReadValue(file, &hash) || !ReadValue(file, &treeHash) ||
        !ReadValue(file, &source) || !ReadValue(file, &check))
        return CookedCacheState::Damaged;

    uint32_t expectedCheck = Fnv32(2166136261u, COOKED_MAGIC, 4);
    expectedCheck = Fnv32(expectedCheck, &version, sizeof version);
    expectedCheck = Fnv32(expectedCheck, &nameLength, sizeof nameLength);
    expectedCheck = Fnv32(expectedCheck, name, nameLength);
    expectedCheck = Fnv32(expectedCheck, &vertices, sizeof vertices);
    expectedCheck = Fnv32(expectedCheck, &triangles, sizeof triangles);
    expectedCheck = Fnv32(expectedCheck, &payload, sizeof payload);
    expectedCheck = Fnv32(expectedCheck, &treeSize, sizeof treeSize);
    expectedCheck = Fnv32(expectedCheck, &hash, sizeof hash);
    expectedCheck = Fnv32(expectedCheck, &treeHash, sizeof treeHash);
    expectedCheck = Fnv32(expectedCheck, &source, sizeof source);
    if (check != expectedCheck) return CookedCacheState::Damaged;

    // The cooking records the source path as the cache name was formed from it: its first 259 characters.
    const uint64_t expectedPayload = (static_cast<uint64_t>(vertices) + triangles) * 12;
    if (payload != expectedPayload ||
        static_cast<uint64_t>(fileSize) != COOKED_FIXED_HEADER + nameLength + expectedPayload + treeSize)
        return CookedCacheState::Damaged;
    if (nameLength != strnlen(sourcePath, COOKED_MESH_PATH_CHARS)) return CookedCacheState::Stale;
    for (uint16_t i = 0; i < nameLength; ++i)
        if (!CharEqualNoCase(name[i], sourcePath[i])) return CookedCacheState::Stale;
    // The payload's and the tree's own hashes are checked when the SDK reads them.
    return source == sourceHash ? CookedCacheState::Current : CookedCacheState::Stale;
}

}

void GetCookedMeshFileName(const char* meshPath, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    char name[COOKED_MESH_PATH_CHARS + 1];
    BoundedCopy(name, sizeof name, meshPath ? meshPath : "");
    for (char* c = name; *c; ++c) {
        if (*c == '.') {
            *c = 0;
            break;
        }
        if (*c == '\\') *c = '_';
    }
    snprintf(out, outSize, "%s%s%s", COOKED_MESH_FOLDER, name, COOKED_MESH_EXTENSION);
}

bool WeldCookedMeshGeometry(const D3DXVECTOR3* vertices, uint32_t vertexCount, const uint16_t* faces,
                            uint32_t faceCount, CookedMeshGeometry* out, const D3DXVECTOR3* scale) {
    if (!out) return false;
    out->vVertices.clear();
    out->dwIndices.clear();
    if (!vertices || !faces) return false;
    ++g_iWelds;
    const D3DXVECTOR3 k = scale ? *scale : D3DXVECTOR3(1, 1, 1);
    std::vector<NxU32> unique(vertexCount);
    // Cells number positions up to this far from the origin.
    const float gridReach = 1e9f;
    bool finite = true;
    for (uint32_t i = 0; i < vertexCount && finite; ++i)
        for (const float c : {vertices[i].x * k.x, vertices[i].y * k.y, vertices[i].z * k.z})
            finite = finite && std::isfinite(c) && std::fabs(c) < gridReach;
    if (!finite) {
        // A distance that is not a number stops the search at once, and far positions have no cell:
        // only the plain search gives those.
        for (uint32_t i = 0; i < vertexCount; ++i) {
            const NxVec3 v(vertices[i].x * k.x, vertices[i].y * k.y, vertices[i].z * k.z);
            size_t u = 0;
            while (u < out->vVertices.size() && out->vVertices[u].distance(v) >= WELD_DISTANCE) ++u;
            if (u == out->vVertices.size()) out->vVertices.push_back(v);
            unique[i] = static_cast<NxU32>(u);
        }
    } else {
        // Each vertex takes the first kept vertex nearer than the weld distance, or is kept itself.
        // Such a vertex lies in the same or a neighbouring cell of a grid twice that wide, so only
        // those cells are searched, for the smallest such index: the first the plain search finds.
        std::unordered_map<WeldCell, std::vector<NxU32>, WeldCellHash> grid;
        for (uint32_t i = 0; i < vertexCount; ++i) {
            const NxVec3 v(vertices[i].x * k.x, vertices[i].y * k.y, vertices[i].z * k.z);
            const WeldCell c = WeldCellOf(v);
            NxU32 best = static_cast<NxU32>(out->vVertices.size());
            for (int64_t dx = -1; dx <= 1; ++dx)
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dz = -1; dz <= 1; ++dz) {
                        const auto found = grid.find(WeldCell{c.x + dx, c.y + dy, c.z + dz});
                        if (found == grid.end()) continue;
                        for (NxU32 u : found->second)
                            if (u < best && out->vVertices[u].distance(v) < WELD_DISTANCE) best = u;
                    }
            if (best == out->vVertices.size()) {
                out->vVertices.push_back(v);
                grid[c].push_back(best);
            }
            unique[i] = best;
        }
    }
    out->dwIndices.reserve(static_cast<size_t>(faceCount) * 3);
    for (size_t i = 0; i < static_cast<size_t>(faceCount) * 3; ++i) {
        if (faces[i] >= vertexCount) {
            out->vVertices.clear();
            out->dwIndices.clear();
            return false;
        }
        out->dwIndices.push_back(unique[faces[i]]);
    }
    return true;
}

uint64_t CookedMeshWeldCount() { return g_iWelds; }

uint64_t HashCookedMeshSource(const D3DXVECTOR3* vertices, uint32_t vertexCount, const uint16_t* faces,
                              uint32_t faceCount, const D3DXVECTOR3& scale) {
    uint64_t h = 14695981039346656037ull;
    h = Fnv64(h, &vertexCount, sizeof vertexCount);
    h = Fnv64(h, &faceCount, sizeof faceCount);
    const float k[3] = {scale.x, scale.y, scale.z};
    h = Fnv64(h, k, sizeof k);
    for (uint32_t i = 0; vertices && i < vertexCount; ++i) {
        const float v[3] = {vertices[i].x, vertices[i].y, vertices[i].z};
        h = Fnv64(h, v, sizeof v);
    }
    if (faces) h = Fnv64(h, faces, static_cast<size_t>(faceCount) * 3 * sizeof(uint16_t));
    return h;
}

CookedCacheState GetCookedMeshCacheState(const char* cachePath, const char* sourcePath, uint64_t sourceHash) {
    if (!cachePath || !sourcePath) return CookedCacheState::Missing;
    FILE* file = FileOpen(cachePath, "rb");
    if (!file)
        return GetFileAttributes(cachePath) == INVALID_FILE_ATTRIBUTES ? CookedCacheState::Missing
                                                                       : CookedCacheState::Damaged;
    const CookedCacheState state = HeaderState(file, sourcePath, sourceHash);
    fclose(file);
    return state;
}

bool IsCookedMeshCurrent(const char* cachePath, const char* sourcePath, uint64_t sourceHash) {
    return GetCookedMeshCacheState(cachePath, sourcePath, sourceHash) == CookedCacheState::Current;
}
