// World files ("worlds\*.w") as the world loader applies them, with a mesh and a bezier file beside.
#include "FuzzSupport.h"
#include "core/BezierMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Settings.h"
#include "core/WorldMgr.h"
#include "support/TestSupport.h"

namespace {
GlobalSettings g_Defaults;
}

void FuzzInit() {
    g_Defaults = Settings;
    const char* mesh = testsupport::kMeshX;
    for (const char* name : {"a.x", "b.x"})
        fuzzsupport::WriteInput(name, reinterpret_cast<const uint8_t*>(mesh), std::char_traits<char>::length(mesh));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("w.w", data, size);
    WorldMgr.LoadWorld("w.w");
    Engine.DeleteAllObjects();
    BezierMgr.DeleteAllNodes();
    Console.ClearOutput();
    Settings = g_Defaults;
    return 0;
}
