#include "support/PlatformTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Every test program runs headless, without sound hardware, under a single-instance key of its own.
const bool g_headless = [] {
    setenv("QZ_HEADLESS", "1", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("QZ_INSTANCE_KEY", "tests", 0);
    return true;
}();

}

namespace testsupport {

const char* const kMeshX =
    "xof 0303txt 0032\nMesh {\n 4; -1;-1;0;, -1;1;0;, 1;1;0;, 1;-1;0;;\n 2; 3;0,1,2;, 3;0,2,3;;\n"
    " MeshNormals { 1; 0;0;-1;; 2; 3;0,0,0;, 3;0,0,0;; }\n"
    " MeshTextureCoords { 4; 0;1;, 0;0;, 1;0;, 1;1;; }\n}\n";

IDirect3DDevice9* CreateHeadlessDevice(IDirect3D9* d3d, UINT width, UINT height) {
    if (!d3d) return nullptr;
    D3DPRESENT_PARAMETERS p = HeadlessPresentParameters(width, height);
    IDirect3DDevice9* device = nullptr;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                 &device)))
        return nullptr;
    return device;
}

ScopedTempDir::ScopedTempDir() {
    static std::atomic<int> counter{0};
    m_previous = std::filesystem::current_path();
    m_path = std::filesystem::temp_directory_path() /
             ("kestrin_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
    std::filesystem::current_path(m_path);
}

ScopedTempDir::~ScopedTempDir() {
    std::error_code ec;
    std::filesystem::current_path(m_previous, ec);
    std::filesystem::remove_all(m_path, ec);
}

void ScopedTempDir::Write(const std::string& relPath, const std::string& bytes) const {
    const std::filesystem::path p = m_path / relPath;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

std::string ScopedTempDir::Read(const std::string& relPath) const {
    std::ifstream f(m_path / relPath, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool ScopedTempDir::Exists(const std::string& relPath) const { return std::filesystem::exists(m_path / relPath); }

}
