#include "render/Surface.h"

#include "core/D3DMain.h"
#include "core/Helpers.h"

namespace {

const D3DCOLOR kColourKey = 0xFF000000;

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
    if (FAILED(
            D3DXLoadSurfaceFromFileA(m_pSurface, nullptr, nullptr, file, nullptr, D3DX_DEFAULT, kColourKey, &m_Info))) {
        Release();
        return -1;
    }
    m_Source = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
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
