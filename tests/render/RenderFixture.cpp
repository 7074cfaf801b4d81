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
    // Each test draws a world of its own: what the renderer says once a world it says again here.
    Renderer.m_Reported.clear();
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

std::vector<uint32_t> DeviceFixture::ReadBack() { return testsupport::ReadBackBuffer(m_device); }

}  // namespace rendertest
