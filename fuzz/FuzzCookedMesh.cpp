// The cooked-mesh cache: a cache file's header checked against a mesh, and the file read back by
// the physics SDK as the static physics reads it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "physics/CookedMeshCache.h"
#include "physics/UserStream.h"
#include "platform/physx/NxPhysics.h"

namespace {

NxPhysicsSDK* g_pSdk = nullptr;

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) { std::memcpy(&(*b)[at], &v, 4); }

// The file's header check and geometry hash are made to match what it holds (for counts small
// enough to hash quickly), so that mutations reach the geometry behind them instead of stopping at
// a hash no mutation hits. Bytes past the end read as zeros, as the stream reads them.
void MatchHashes(std::vector<uint8_t>* file, uint64_t sourceHash) {
    const std::vector<uint8_t>& b = *file;
    if (b.size() < 10) return;
    uint16_t nameLength;
    std::memcpy(&nameLength, &b[8], 2);
    const size_t counts = 10 + static_cast<size_t>(nameLength);
    const size_t header = counts + 32;
    if (nameLength > 259 || b.size() < header) return;
    const uint32_t vertices = Get32(b, counts), triangles = Get32(b, counts + 4);
    if (vertices > 4096 || triangles > 4096) return;
    const uint32_t payload = (vertices + triangles) * 12;
    std::vector<uint8_t> geometry(payload, 0);
    std::copy_n(b.begin() + static_cast<long>(header), std::min<size_t>(payload, b.size() - header), geometry.begin());
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t c : geometry) hash = (hash ^ c) * 1099511628211ull;
    Put32(file, counts + 8, payload);
    Put32(file, counts + 12, static_cast<uint32_t>(hash));
    Put32(file, counts + 16, static_cast<uint32_t>(hash >> 32));
    Put32(file, counts + 20, static_cast<uint32_t>(sourceHash));
    Put32(file, counts + 24, static_cast<uint32_t>(sourceHash >> 32));
    uint32_t check = 2166136261u;
    for (size_t i = 0; i < counts + 28; ++i) check = (check ^ b[i]) * 16777619u;
    Put32(file, counts + 28, check);
}

}

void FuzzInit() { g_pSdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_pSdk) return 0;
    // The source a load would hash: a quad at unit scale.
    const D3DXVECTOR3 vertices[4] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1, 0, 1),
                                     D3DXVECTOR3(0, 0, 1)};
    const uint16_t faces[6] = {0, 1, 2, 0, 2, 3};
    const uint64_t sourceHash = HashCookedMeshSource(vertices, 4, faces, 2, D3DXVECTOR3(1, 1, 1));
    std::vector<uint8_t> file(data, data + size);
    MatchHashes(&file, sourceHash);
    fuzzsupport::WriteInput("c.bin", file.data(), file.size());
    IsCookedMeshCurrent("c.bin", "prefabs\\trasa\\droga.x", sourceHash);
    UserStream stream("c.bin", true);
    if (NxTriangleMesh* mesh = stream.fp ? g_pSdk->createTriangleMesh(stream) : nullptr)
        g_pSdk->releaseTriangleMesh(*mesh);
    stream.close();
    return 0;
}
