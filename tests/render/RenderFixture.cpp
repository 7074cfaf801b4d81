#include "render/RenderFixture.h"

#include <cstring>

#include "core/D3DMain.h"

namespace rendertest {

void DeviceFixture::SetUp() {
    testcontrol::Reset();
    Engine.m_bQuitRequested = false;
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    m_device = testsupport::CreateHeadlessDevice(m_d3d, kWidth, kHeight);
    ASSERT_NE(m_device, nullptr);
    g_pD3DInterface = m_device;
    m_device->CreateVertexDeclaration(g_MeshVertexElements, &g_pMeshVertexDecl);
}

void DeviceFixture::TearDown() {
    Engine.DeleteAllObjects();
    Renderer.DeleteAllTextures();
    MeshMgr.DeleteAllMeshes();
    EffectMgr.Release();
    if (g_pMeshVertexDecl) g_pMeshVertexDecl->Release();
    g_pMeshVertexDecl = nullptr;
    g_pD3DInterface = nullptr;
    if (m_device) m_device->Release();
    if (m_d3d) m_d3d->Release();
    Engine.m_bQuitRequested = false;
    testcontrol::Reset();
}

std::vector<uint32_t> DeviceFixture::ReadBack() {
    std::vector<uint32_t> pixels;
    IDirect3DSurface9* bb = nullptr;
    IDirect3DSurface9* copy = nullptr;
    if (m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb) != D3D_OK) return pixels;
    if (m_device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
            D3D_OK &&
        m_device->GetRenderTargetData(bb, copy) == D3D_OK) {
        D3DLOCKED_RECT lr;
        if (copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            pixels.resize(kWidth * kHeight);
            for (UINT y = 0; y < kHeight; ++y)
                std::memcpy(&pixels[y * kWidth], static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch, kWidth * 4);
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    bb->Release();
    return pixels;
}

}  // namespace rendertest
