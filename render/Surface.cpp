#include "render/Surface.h"

#include <cstdio>
#include <cstring>

#include "core/D3DMain.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"

namespace {

const D3DCOLOR kColourKey = 0xFF000000;

// The whole file, or nothing when it cannot be read.
std::vector<uint8_t> FileBytes(const char* file) {
    std::vector<uint8_t> bytes;
    FILE* f = FileOpen(file, "rb");
    if (!f) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

}

ESurface::ESurface() : m_pSurface(nullptr), m_Info{}, m_Source{0, 0, 256, 256}, m_Destination{0, 0} {}

ESurface::~ESurface() { Release(); }

void ESurface::Release() {
    if (m_pSurface) m_pSurface->Release();
    m_pSurface = nullptr;
}

int ESurface::LoadEx(const char* file, bool backBufferSize, UINT width, UINT height) {
    if (!IsValidFileName(file)) {
        AppendLogLine(file ? file : "(null)");
        return -1;
    }
    if (!g_pD3DInterface) return -1;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(g_pD3DInterface->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return -1;
    D3DSURFACE_DESC desc;
    const HRESULT hr = back->GetDesc(&desc);
    back->Release();
    if (FAILED(hr)) return -1;
    Release();
    if (backBufferSize) {
        width = desc.Width;
        height = desc.Height;
    }
    if (FAILED(g_pD3DInterface->CreateOffscreenPlainSurface(width, height, desc.Format, D3DPOOL_SYSTEMMEM, &m_pSurface,
                                                            nullptr)) ||
        !m_pSurface) {
        m_pSurface = nullptr;
        return -1;
    }
    const std::vector<uint8_t> bytes = FileBytes(file);
    m_Source = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    D3DLOCKED_RECT lr;
    if (!bytes.empty() && bytes == m_KeptFile && m_KeptName == file && m_KeptWidth == width && m_KeptHeight == height &&
        m_KeptFormat == desc.Format && SUCCEEDED(m_pSurface->LockRect(&lr, nullptr, 0))) {
        const bool same = lr.Pitch == m_KeptPitch;
        if (same) std::memcpy(lr.pBits, m_KeptPixels.data(), m_KeptPixels.size());
        m_pSurface->UnlockRect();
        if (same) {
            m_Info = m_KeptInfo;
            return 0;
        }
    }
    if (FAILED(
            D3DXLoadSurfaceFromFileA(m_pSurface, nullptr, nullptr, file, nullptr, D3DX_DEFAULT, kColourKey, &m_Info))) {
        Release();
        return -1;
    }
    m_KeptFile.clear();
    m_KeptPixels.clear();
    if (!bytes.empty() && SUCCEEDED(m_pSurface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        const uint8_t* pixels = static_cast<const uint8_t*>(lr.pBits);
        m_KeptPixels.assign(pixels, pixels + static_cast<size_t>(lr.Pitch) * height);
        m_KeptPitch = lr.Pitch;
        m_pSurface->UnlockRect();
        m_KeptFile = bytes;
        m_KeptName = file;
        m_KeptWidth = width;
        m_KeptHeight = height;
        m_KeptFormat = desc.Format;
        m_KeptInfo = m_Info;
    }
    return 0;
}

void ESurface::SetSourceRect(LONG left, LONG top, LONG right, LONG bottom) {
    m_Source = RECT{left, top, right, bottom};
}

void ESurface::Draw(IDirect3DSurface9* source) {
    IDirect3DSurface9* from = source ? source : m_pSurface;
    if (!from || !g_pD3DInterface) return;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(g_pD3DInterface->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
    g_pD3DInterface->UpdateSurface(from, &m_Source, back, &m_Destination);
    back->Release();
}

void ESurface::DrawAt(LONG x, LONG y) {
    m_Destination = POINT{x, y};
    if (m_pSurface) Draw(nullptr);
}
