#pragma once
// The cache of cooked static meshes: one file per mesh below "!opt\rigid_body_physics_parameters",
// named after the mesh path, holding what the SDK's cooking wrote. Before a cache file is used its
// header is compared with the mesh it should hold (its name and a hash of the source geometry), so
// that a stale file, a file of another mesh whose name collides with this one and a file left by a
// failed cook are all cooked again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3dx/D3DXMath.h"
#include "platform/physx/NxFoundation.h"

// Characters of the mesh path that name the cache file.
const int COOKED_MESH_PATH_CHARS = 259;

// The mesh's geometry as it is cooked: coincident vertices welded, 32-bit indices.
struct CookedMeshGeometry {
    std::vector<NxVec3> vVertices;
    std::vector<NxU32> dwIndices;
};

// "!opt\rigid_body_physics_parameters\" + the path with '\' turned into '_', cut at its first '.',
// + ".bin"; bounded by outSize.
void GetCookedMeshFileName(const char* meshPath, char* out, size_t outSize);

// Each vertex (times scale, when given) takes the first vertex kept so far that lies closer than 1e-8,
// or becomes a new one; faces refer to the kept vertices. False (out emptied) for a face index outside
// the vertices. Quadratic in the vertices: done only when a mesh is cooked.
bool WeldCookedMeshGeometry(const D3DXVECTOR3* vertices, uint32_t vertexCount, const uint16_t* faces,
                            uint32_t faceCount, CookedMeshGeometry* out, const D3DXVECTOR3* scale = nullptr);
// Welds done in this process, for tests and benchmarks.
uint64_t CookedMeshWeldCount();

// The hash a cache file keeps of the geometry it was cooked from: the counts, the local vertices, the
// faces and the scale. Linear, so that a load can check its cache without welding.
uint64_t HashCookedMeshSource(const D3DXVECTOR3* vertices, uint32_t vertexCount, const uint16_t* faces,
                              uint32_t faceCount, const D3DXVECTOR3& scale);

// The file at cachePath is a complete cooked mesh of sourcePath cooked from the geometry of that source
// hash: magic, version, source name, counts against the file's size, source hash and header check.
bool IsCookedMeshCurrent(const char* cachePath, const char* sourcePath, uint64_t sourceHash);
// What the file at cachePath is for that source: missing, current, stale (another version, source or
// geometry: cooked again in place) or damaged (it does not read whole or fails its checks).
enum class CookedCacheState { Missing, Current, Stale, Damaged };
CookedCacheState GetCookedMeshCacheState(const char* cachePath, const char* sourcePath, uint64_t sourceHash);
