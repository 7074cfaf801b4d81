#pragma once
// Test helpers that need only the platform layer; the platform tests link these and no engine code.
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace testsupport {

// The presentation of a headless windowed device of the given back-buffer size: one X8R8G8B8 back
// buffer, discarded at present, with a D24S8 depth-stencil surface.
inline D3DPRESENT_PARAMETERS HeadlessPresentParameters(UINT width, UINT height) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    return p;
}

// A headless device with those parameters, or null.
IDirect3DDevice9* CreateHeadlessDevice(IDirect3D9* d3d, UINT width, UINT height);

// The device's back buffer as X8R8G8B8 words, row by row from the top; empty when it cannot be read.
// With `opaque` the unused top byte is set, so the words compare as opaque ARGB colours.
std::vector<uint32_t> ReadBackBuffer(IDirect3DDevice9* device, bool opaque = false);

// A small valid ".x" mesh (a quad without materials) for tests that need mesh objects.
extern const char* const kMeshX;

// A fresh temporary directory that becomes the current directory for the test's lifetime; the
// previous one is restored and the folder removed afterwards.
class ScopedTempDir {
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Writes a file below the directory (creating folders), bytes as given.
    void Write(const std::string& relPath, const std::string& bytes) const;
    std::string Read(const std::string& relPath) const;
    bool Exists(const std::string& relPath) const;

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
};

}
