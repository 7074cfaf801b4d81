// The cooked-mesh cache: a cache file's header checked against a mesh, and the file read back by
// the physics SDK as the static physics reads it.
#include "FuzzSupport.h"
#include "physics/CookedMeshCache.h"
#include "physics/UserStream.h"
#include "platform/physx/NxPhysics.h"

namespace {
NxPhysicsSDK* g_pSdk = nullptr;
}

void FuzzInit() { g_pSdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_pSdk) return 0;
    fuzzsupport::WriteInput("c.bin", data, size);
    CookedMeshGeometry geometry;
    geometry.vVertices = {NxVec3(0, 0, 0), NxVec3(1, 0, 0), NxVec3(1, 0, 1), NxVec3(0, 0, 1)};
    geometry.dwIndices = {0, 1, 2, 0, 2, 3};
    IsCookedMeshCurrent("c.bin", "prefabs\\trasa\\droga.x", geometry);
    UserStream stream("c.bin", true);
    if (NxTriangleMesh* mesh = stream.fp ? g_pSdk->createTriangleMesh(stream) : nullptr)
        g_pSdk->releaseTriangleMesh(*mesh);
    stream.close();
    return 0;
}
