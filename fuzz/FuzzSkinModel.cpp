// Skinned models: the input as a model's ".x" file, loaded as a skinned-mesh object (frame
// hierarchy, skin weights, the indexed-blended conversion), posed, then deleted with its model.
#include <cstdio>

#include "FuzzSupport.h"
#include "characters/SkinMesh.h"
#include "characters/SkinMeshMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Object.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("models/m/m.x", data, size);
    EObjectDesc desc;
    desc.Reset();
    desc.iType = OT_SKINMESH;
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "models\\m\\m.x");
    if (HOBJECT object = Engine.AddObject(&desc)) {
        if (ESkinMesh* skin = SkinMeshOf(object)) {
            skin->Update();
            skin->UpdateBoneMatrices();
        }
        Engine.DeleteObject(object);
    }
    SkinMeshMgr.Destroy();
    Console.ClearOutput();
    return 0;
}
