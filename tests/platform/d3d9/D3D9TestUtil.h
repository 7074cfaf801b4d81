#pragma once
// A small headless device for the device-layer tests, and read-back of what it drew.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/win32/TestControl.h"
#include "support/PlatformTestSupport.h"

namespace d3d9test {

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;

struct RhwVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kRhwFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

inline D3DPRESENT_PARAMETERS Params(UINT width = kWidth, UINT height = kHeight) {
    D3DPRESENT_PARAMETERS p = testsupport::HeadlessPresentParameters(width, height);
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        testcontrol::Reset();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS p = Params();
        ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                      &p, &m_device),
                  D3D_OK);
    }
    void TearDown() override {
        if (m_device) {
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_d3d) m_d3d->Release();
        testcontrol::Reset();
    }

    // The back buffer as ARGB pixels, row by row from the top.
    std::vector<uint32_t> ReadBack() { return testsupport::ReadBackBuffer(m_device, true); }

    void SetRhwFixedStates() {
        m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_device->SetFVF(kRhwFvf);
    }

    // A rectangle of pre-transformed vertices as two triangles, as the 2D overlay draws it.
    void DrawRect(float l, float t, float r, float b, D3DCOLOR c) {
        const RhwVertex v[6] = {{l, t, 0.5f, 1.f, c, 0.f, 0.f}, {l, b, 0.5f, 1.f, c, 0.f, 1.f},
                                {r, b, 0.5f, 1.f, c, 1.f, 1.f}, {r, b, 0.5f, 1.f, c, 1.f, 1.f},
                                {r, t, 0.5f, 1.f, c, 1.f, 0.f}, {l, t, 0.5f, 1.f, c, 0.f, 0.f}};
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(RhwVertex)), D3D_OK);
    }

    // A 2x2 texture drawn point-sampled over the 8x8 pixels at the screen's corner on black: its four
    // texels as drawn (row by row), or none when the picture cannot be read.
    std::vector<uint32_t> DrawnTexels(IDirect3DTexture9* t) {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
        SetRhwFixedStates();
        m_device->SetTexture(0, t);
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        DrawRect(0, 0, 8, 8, 0xFFFFFFFF);
        m_device->SetTexture(0, nullptr);
        const std::vector<uint32_t> px = ReadBack();
        if (px.empty()) return {};
        return {px[kWidth + 1], px[kWidth + 6], px[6 * kWidth + 1], px[6 * kWidth + 6]};
    }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;

    // Quads of an XYZ vertex buffer (six vertices each) and their drawing in the texture factor's
    // green on black.
    static constexpr UINT kQuadBytes = 6 * 3 * sizeof(float);
    // Writes quad `quad` of `vb` as the unit square from x = `left` (y 0 to 1, z 0.5).
    static void WriteQuad(IDirect3DVertexBuffer9* vb, int quad, float left) {
        float* v = nullptr;
        ASSERT_EQ(vb->Lock(quad * kQuadBytes, kQuadBytes, reinterpret_cast<void**>(&v), 0), D3D_OK);
        const float corners[6][2] = {{left, 1}, {left + 1, 1}, {left + 1, 0}, {left, 1}, {left + 1, 0}, {left, 0}};
        for (int i = 0; i < 6; ++i) {
            v[i * 3] = corners[i][0];
            v[i * 3 + 1] = corners[i][1];
            v[i * 3 + 2] = 0.5f;
        }
        vb->Unlock();
    }
    // The picture of `vb`'s first two quads drawn (through `ib`'s 12 indices when given).
    std::vector<uint32_t> DrawQuads(IDirect3DVertexBuffer9* vb, IDirect3DIndexBuffer9* ib = nullptr) {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
        m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF20C040);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        m_device->SetFVF(D3DFVF_XYZ);
        m_device->SetStreamSource(0, vb, 0, 3 * sizeof(float));
        m_device->SetIndices(ib);
        if (ib)
            EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 12, 0, 4), D3D_OK);
        else
            EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4), D3D_OK);
        m_device->SetStreamSource(0, nullptr, 0, 0);
        m_device->SetIndices(nullptr);
        return ReadBack();
    }
};

}
