#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

namespace {

// libFuzzer reads its inputs and writes what it finds after this initialisation has moved into the
// temporary directory: the paths of the command line are made absolute first, and found inputs go to
// the starting directory unless the command line says where.
void AbsolutePaths(int* argc, char*** argv) {
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    const std::filesystem::path start = std::filesystem::current_path();
    bool artifactPrefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        if (i > 0 && arg[0] != '-') {
            arg = (start / arg).string();
        } else {
            for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
                const size_t n = std::strlen(flag);
                if (arg.compare(0, n, flag) != 0) continue;
                artifactPrefix = artifactPrefix || std::strcmp(flag, "-artifact_prefix=") == 0;
                const std::string value = arg.substr(n);
                arg = flag + (start / value).string() + (!value.empty() && value.back() == '/' ? "/" : "");
            }
        }
        args.push_back(arg);
    }
    if (!artifactPrefix) args.push_back("-artifact_prefix=" + start.string() + "/");
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = pointers.data();
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    AbsolutePaths(argc, argv);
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
