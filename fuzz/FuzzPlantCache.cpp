// The plant cache "%s.grs" of a world: read into the grid, then the window fills around a camera.
#include <cstdio>

#include "FuzzSupport.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "render/PlantMgr.h"

void FuzzInit() {
    g_pD3DInterface = fuzzsupport::Device();
    std::snprintf(Engine.m_szWorldName, sizeof Engine.m_szWorldName, "%s", "f.w");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("f.w.grs", data, size);
    if (PlantMgr.LoadCache()) {
        Camera.m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        PlantMgr.Update();
        PlantMgr.FillGrassVB();
        PlantMgr.FillTreeVBs();
    }
    PlantMgr.FreePlants();
    Console.ClearOutput();
    return 0;
}
