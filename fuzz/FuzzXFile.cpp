// ".x" meshes, text and binary: read with their materials and adjacency, then as the mesh manager
// reads a world's mesh (cleaned, welded, given tangent frames, saved to its cache in the binary form)
// and once more from that cache.
#include <cstdio>

#include "FuzzSupport.h"
#include "core/Console.h"
#include "platform/d3dx/D3DXMesh.h"
#include "platform/win32/Win32Files.h"
#include "render/MeshMgr.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("m.x", data, size);
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD numMaterials = 0;
    ID3DXMesh* mesh = nullptr;
    if (FAILED(D3DXLoadMeshFromXA("m.x", D3DXMESH_MANAGED, nullptr, &adjacency, &materials, nullptr, &numMaterials,
                                  &mesh)))
        return 0;
    mesh->Release();
    if (adjacency) adjacency->Release();
    if (materials) materials->Release();

    char cache[512];
    MeshCacheFileName("m.x", cache, sizeof cache);
    DeleteFile(cache);
    MeshMgr.AddMesh("m.x");
    MeshMgr.DeleteAllMeshes();
    MeshMgr.AddMesh("m.x");
    MeshMgr.DeleteAllMeshes();
    DeleteFile(cache);
    Console.ClearOutput();
    return 0;
}
