/*
 * Sets the environment for silent, headless runs during static initialisation, then gives tests a
 * device, its pixels and a private working folder. A test passes its own IDirect3D9 to get a
 * device, draws, and reads the back buffer into a vector that outlives the surfaces; the device is
 * the caller's to release. The temporary folder changes the current directory of the whole
 * process, so nested instances must end in reverse order of creation.
 */
#include "support/PlatformTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Every test program runs headless, without sound hardware, under a single-instance key of its own.
const bool g_headless = [] {
    // The last argument 0 keeps a value already in the environment, so a caller can override each
    // default.
    setenv("QZ_HEADLESS", "1", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("QZ_INSTANCE_KEY", "tests", 0);
    return true;
}();

}

namespace testsupport {

// Triangles 0-1-2 and 0-2-3 split a square from -1 to 1 at z = 0; all six corners share the normal
// (0, 0, -1).
const char* const kMeshX =
    "xof 0303txt 0032\nMesh {\n 4; -1;-1;0;, -1;1;0;, 1;1;0;, 1;-1;0;;\n 2; 3;0,1,2;, 3;0,2,3;;\n"
    " MeshNormals { 1; 0;0;-1;; 2; 3;0,0,0;, 3;0,0,0;; }\n"
    " MeshTextureCoords { 4; 0;1;, 0;0;, 1;0;, 1;1;; }\n}\n";

std::vector<uint32_t> ReadBackBuffer(IDirect3DDevice9* device, bool opaque) {
    std::vector<uint32_t> pixels;
    IDirect3DSurface9* bb = nullptr;
    IDirect3DSurface9* copy = nullptr;
    if (!device || device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb) != D3D_OK) return pixels;
    D3DSURFACE_DESC desc;
    bb->GetDesc(&desc);
    D3DLOCKED_RECT lr;
    // GetRenderTargetData needs a system-memory target of the back buffer's own size and format.
    if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                            nullptr) == D3D_OK &&
        device->GetRenderTargetData(bb, copy) == D3D_OK && copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        pixels.resize(static_cast<size_t>(desc.Width) * desc.Height);
        // Rows are copied singly because Pitch may exceed Width * 4, while the result is packed
        // without padding.
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&pixels[static_cast<size_t>(y) * desc.Width],
                        static_cast<const uint8_t*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch, desc.Width * 4);
        copy->UnlockRect();
    }
    if (copy) copy->Release();
    bb->Release();
    if (opaque)
        for (uint32_t& p : pixels) p |= 0xFF000000u;
    return pixels;
}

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
    // The process id separates programs running at once, the counter the folders within one;
    // leftovers under a reused id are cleared below.
    m_path = std::filesystem::temp_directory_path() /
             ("kestrin_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
    std::filesystem::current_path(m_path);
}

ScopedTempDir::~ScopedTempDir() {
    // Error codes keep the destructor from throwing, and the folder is left before it is removed.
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

// A missing file gives an empty string, just as an empty file does; Exists tells them apart.
std::string ScopedTempDir::Read(const std::string& relPath) const {
    std::ifstream f(m_path / relPath, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool ScopedTempDir::Exists(const std::string& relPath) const { return std::filesystem::exists(m_path / relPath); }

}
