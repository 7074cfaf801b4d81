// ".x" meshes, text and binary, with their materials and adjacency.
#include "FuzzSupport.h"
#include "platform/d3dx/D3DXMesh.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("m.x", data, size);
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD numMaterials = 0;
    ID3DXMesh* mesh = nullptr;
    if (SUCCEEDED(D3DXLoadMeshFromXA("m.x", D3DXMESH_MANAGED, nullptr, &adjacency, &materials, nullptr, &numMaterials,
                                     &mesh))) {
        mesh->Release();
        if (adjacency) adjacency->Release();
        if (materials) materials->Release();
    }
    return 0;
}
