#include "render/Surface.h"

#include <cstdio>
#include <cstring>
#include <vector>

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

// True when the file holds exactly these bytes, read and compared a chunk at a time.
bool FileHolds(const char* file, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    FILE* f = FileOpen(file, "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t at = 0, n;
    bool same = true;
    while (same && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        same = n <= bytes.size() - at && std::memcmp(chunk, bytes.data() + at, n) == 0;
        at += n;
    }
    std::fclose(f);
    return same && at == bytes.size();
}

// Every picture alive, for releasing their device copies before a device reset.
std::vector<ESurface*>& LivePictures() {
    static std::vector<ESurface*> live;
    return live;
}

}

ESurface::ESurface() : m_pSurface(nullptr), m_Info{}, m_Source{0, 0, 256, 256}, m_Destination{0, 0} {
    LivePictures().push_back(this);
}

ESurface::~ESurface() {
    Release();
    ReleaseDeviceCopy();
    ReleaseKept();
    std::vector<ESurface*>& live = LivePictures();
    for (size_t i = 0; i < live.size(); ++i)
        if (live[i] == this) {
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
}

void ESurface::Release() {
    if (m_pSurface) m_pSurface->Release();
    m_pSurface = nullptr;
}

void ESurface::ReleaseKept() {
    if (m_pKept) m_pKept->Release();
    m_pKept = nullptr;
    m_KeptFile.clear();
}

// The kept picture was decoded for this file, size and format on the current device.
bool ESurface::KeptFits(const char* file, UINT width, UINT height, D3DFORMAT format) {
    if (!m_pKept) return false;
    IDirect3DDevice9* device = nullptr;
    const bool current = SUCCEEDED(m_pKept->GetDevice(&device)) && device == g_pD3DInterface;
    if (device) device->Release();
    if (!current) {
        ReleaseKept();
        return false;
    }
    return m_KeptName == file && m_KeptWidth == width && m_KeptHeight == height && m_KeptFormat == format;
}

void ESurface::ReleaseDeviceCopy() {
    if (m_pDeviceCopy) m_pDeviceCopy->Release();
    m_pDeviceCopy = nullptr;
}

// A copy made on a device since replaced (or gone) is dropped.
bool ESurface::HasDeviceCopy() {
    if (!m_pDeviceCopy) return false;
    IDirect3DDevice9* device = nullptr;
    const bool current = SUCCEEDED(m_pDeviceCopy->GetDevice(&device)) && device == g_pD3DInterface;
    if (device) device->Release();
    if (!current) ReleaseDeviceCopy();
    return current;
}

void ESurface::ReleaseDeviceCopies() {
    for (ESurface* picture : LivePictures()) picture->ReleaseDeviceCopy();
}

// A render-target texture of the picture's size and format, filled from the system-memory surface;
// without one the picture is drawn from system memory.
void ESurface::MakeDeviceCopy() {
    ReleaseDeviceCopy();
    if (!m_pSurface || !g_pD3DInterface) return;
    D3DSURFACE_DESC desc;
    if (FAILED(m_pSurface->GetDesc(&desc))) return;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(g_pD3DInterface->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, desc.Format,
                                              D3DPOOL_DEFAULT, &texture, nullptr)) ||
        !texture)
        return;
    IDirect3DSurface9* level = nullptr;
    const bool filled = SUCCEEDED(texture->GetSurfaceLevel(0, &level)) && level &&
                        SUCCEEDED(g_pD3DInterface->UpdateSurface(m_pSurface, nullptr, level, nullptr));
    if (level) level->Release();
    if (filled)
        m_pDeviceCopy = texture;
    else
        texture->Release();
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
    m_Source = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    // The same file again: the kept surface is the picture, with no new surface to fill.
    if (KeptFits(file, width, height, desc.Format) && FileHolds(file, m_KeptFile)) {
        m_pSurface = m_pKept;
        m_pSurface->AddRef();
        m_Info = m_KeptInfo;
        if (!HasDeviceCopy()) MakeDeviceCopy();
        return 0;
    }
    // Another picture: the kept one and its device copy go.
    ReleaseKept();
    ReleaseDeviceCopy();
    if (FAILED(g_pD3DInterface->CreateOffscreenPlainSurface(width, height, desc.Format, D3DPOOL_SYSTEMMEM, &m_pSurface,
                                                            nullptr)) ||
        !m_pSurface) {
        m_pSurface = nullptr;
        return -1;
    }
    std::vector<uint8_t> bytes = FileBytes(file);
    if (FAILED(
            D3DXLoadSurfaceFromFileA(m_pSurface, nullptr, nullptr, file, nullptr, D3DX_DEFAULT, kColourKey, &m_Info))) {
        Release();
        return -1;
    }
    if (!bytes.empty()) {
        // Nothing writes a picture's surface after its decoding: the kept one is shared with it.
        m_pKept = m_pSurface;
        m_pKept->AddRef();
        m_KeptFile = std::move(bytes);
        m_KeptName = file;
        m_KeptWidth = width;
        m_KeptHeight = height;
        m_KeptFormat = desc.Format;
        m_KeptInfo = m_Info;
        MakeDeviceCopy();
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
    IDirect3DSurface9* copy = nullptr;
    bool drawn = false;
    if (!source && HasDeviceCopy() && SUCCEEDED(m_pDeviceCopy->GetSurfaceLevel(0, &copy)) && copy) {
        const RECT to{m_Destination.x, m_Destination.y, m_Destination.x + (m_Source.right - m_Source.left),
                      m_Destination.y + (m_Source.bottom - m_Source.top)};
        drawn = SUCCEEDED(g_pD3DInterface->StretchRect(copy, &m_Source, back, &to, D3DTEXF_NONE));
        copy->Release();
    }
    if (!drawn) g_pD3DInterface->UpdateSurface(from, &m_Source, back, &m_Destination);
    back->Release();
}

void ESurface::DrawAt(LONG x, LONG y) {
    m_Destination = POINT{x, y};
    if (m_pSurface) Draw(nullptr);
}
