#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/d3d9/D3D9.h"
#include "support/TestSupport.h"

namespace {

testsupport::ScopedWorkDir* g_pWorkDir = nullptr;

// The directory goes when the run ends normally; a crash leaves it for the crash's inspection.
void RemoveWorkDir() {
    delete g_pWorkDir;
    g_pWorkDir = nullptr;
}

}

namespace fuzzsupport {

void WriteInput(const char* relPath, const uint8_t* data, size_t size) {
    const std::filesystem::path p = g_pWorkDir->Path() / relPath;
    std::filesystem::create_directories(p.parent_path());
    if (FILE* f = std::fopen(p.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

IDirect3DDevice9* Device() {
    static IDirect3DDevice9* device = [] {
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        return testsupport::CreateHeadlessDevice(d3d, 64, 64);
    }();
    return device;
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QZ_HEADLESS", "1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("QZ_INSTANCE_KEY", "fuzz", 1);
    // Mesa would keep the effects' compiled programs in the user's cache, outside the directory.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);
    g_pWorkDir = new testsupport::ScopedWorkDir();
    std::atexit(RemoveWorkDir);
    FuzzInit();
    return 0;
}
