// The sky dome drawn round the eye with the two phase textures blended, and the water reflection
// target that holds the sky above the water's plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Camera.h"
#include "core/Settings.h"
#include "render/DepthMgr.h"
#include "render/Env.h"
#include "render/RenderFixture.h"
#include "support/TestSupport.h"

namespace {

// A quad of side 40 across the view 5 ahead of the eye, from y = -20 to 20: the dome as the eye sees it.
const char* const kDomeX =
    "xof 0303txt 0032\nMesh {\n 4; -20;-20;5;, -20;20;5;, 20;20;5;, 20;-20;5;;\n 2; 3;0,1,2;, 3;0,2,3;;\n"
    " MeshNormals { 1; 0;0;-1;; 2; 3;0,0,0;, 3;0,0,0;; }\n"
    " MeshTextureCoords { 4; 0;1;, 0;0;, 1;0;, 1;1;; }\n"
    " MeshMaterialList { 1; 2; 0, 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"niebo_01.tga\"; } } "
    "}\n}\n";

class SkyDome : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        Settings.DrawSky = true;
        Settings.WireFrame = false;
        Settings.TextureQuality = 1;
        m_dir.Write("fx/ambient.fxc", rendertest::SampleEffect("ambient.fxc"));
        EffectMgr.Init();
        // Phase 1 red, phase 2 blue, the others green.
        for (int i = 1; i <= 6; ++i) {
            const uint32_t colour = i == 1 ? 0xFFFF0000u : (i == 2 ? 0xFF0000FFu : 0xFF00FF00u);
            m_dir.Write("niebo_0" + std::to_string(i) + ".tga", rendertest::Tga(1, 1, {colour}));
        }
        m_dir.Write("dome.x", kDomeX);
        Env.OnEnterWorld();
        Env.SetSkyMesh("dome.x");
        ASSERT_NE(Env.GetSkyDome(), nullptr);
        Env.SetPhaseState(0, 1, 0.25f, 0.0f);
        Engine.m_bWorldReady = true;
        rendertest::LookAtTheOriginFromTheFront();
    }
    void TearDown() override {
        Engine.m_bWorldReady = false;
        DepthMgr.OnExitWorld();
        Env.OnExitWorld();
        m_saved.Restore();
        DeviceFixture::TearDown();
    }
    // The sky alone on a black frame; the pixels of the back buffer.
    std::vector<uint32_t> Sky() {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        Env.RenderSky();
        m_device->EndScene();
        return ReadBack();
    }
    static uint32_t Centre(const std::vector<uint32_t>& p) {
        return p.empty() ? 0xDEADBEEFu : p[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2];
    }
    testsupport::ScopedSettings m_saved;
};

void ExpectColour(uint32_t pixel, int r, int g, int b, const char* what) {
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), r, 4) << what << " " << std::hex << pixel;
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), g, 4) << what << " " << std::hex << pixel;
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), b, 4) << what << " " << std::hex << pixel;
}

TEST_F(SkyDome, TheDomeIsDrawnRoundTheEyeInTheBlendOfTheTwoPhases) {
    ExpectColour(Centre(Sky()), 191, 0, 64, "a quarter of the way from phase 1 to phase 2");
    // The dome keeps its place round the eye wherever the camera stands, and does not write depth.
    const D3DXVECTOR3 eye(5000, 300, -3), at(5000, 300, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&Camera.m_mView, &eye, &at, &up);
    Camera.m_vPosition = eye;
    const std::vector<uint32_t> moved = Sky();
    ExpectColour(Centre(moved), 191, 0, 64, "the camera far away");
    ExpectColour(moved[2 * rendertest::kWidth + 2], 191, 0, 64, "the dome fills the view");

    struct Off {
        const char* what;
        bool drawSky, worldReady, wireFrame;
    } const offs[] = {
        {"the sky switched off", false, true, false},
        {"a world not ready to be drawn", true, false, false},
        {"wire frame", true, true, true},
    };
    for (const Off& o : offs) {
        Settings.DrawSky = o.drawSky;
        Engine.m_bWorldReady = o.worldReady;
        Settings.WireFrame = o.wireFrame;
        EXPECT_EQ(Centre(Sky()) & 0x00FFFFFFu, 0u) << o.what;
    }
    Settings.DrawSky = true;
    Engine.m_bWorldReady = true;
    Settings.WireFrame = false;
    EffectMgr.DeleteEffects();
    EXPECT_EQ(Centre(Sky()) & 0x00FFFFFFu, 0u);
    EXPECT_TRUE(testsupport::ConsoleHas("Can't find ambient effect"));
}

// The reflection target of the water object holds the sky clipped at the water's height: above it
// the dome, below it the target's grey; the back buffer and the clip plane are as they were after.
TEST_F(SkyDome, TheWaterReflectionHoldsTheSkyAboveTheWaterPlane) {
    Settings.ShadowMapSize = 2;  // a target of 128 x 128
    const D3DFORMAT savedFormat = g_d3dpp.BackBufferFormat;
    g_d3dpp.BackBufferFormat = D3DFMT_X8R8G8B8;  // the target takes the back buffer's format
    DepthMgr.CreateWaterTexture();
    g_d3dpp.BackBufferFormat = savedFormat;
    ASSERT_NE(DepthMgr.m_pWaterTexture, nullptr);
    auto target = [this]() {
        std::vector<uint32_t> pixels;
        IDirect3DSurface9* level = nullptr;
        IDirect3DSurface9* copy = nullptr;
        if (FAILED(DepthMgr.m_pWaterTexture->GetSurfaceLevel(0, &level))) return pixels;
        D3DSURFACE_DESC desc;
        level->GetDesc(&desc);
        if (SUCCEEDED(m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                            &copy, nullptr)) &&
            SUCCEEDED(m_device->GetRenderTargetData(level, copy))) {
            D3DLOCKED_RECT lr;
            if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
                for (UINT y = 0; y < desc.Height; ++y)
                    for (UINT x = 0; x < desc.Width; ++x)
                        pixels.push_back(static_cast<const uint32_t*>(
                            static_cast<const void*>(static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch))[x]);
                copy->UnlockRect();
            }
        }
        if (copy) copy->Release();
        level->Release();
        return pixels;
    };
    auto reflect = [this]() {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        DepthMgr.RenderWaterReflection();
        m_device->EndScene();
    };
    // Without an object named "water" nothing is drawn into the target, cleared blue here.
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(m_device->GetRenderTarget(0, &backBuffer), D3D_OK);
    ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(DepthMgr.m_pWaterTexture->GetSurfaceLevel(0, &level), D3D_OK);
    m_device->SetDepthStencilSurface(DepthMgr.m_pWaterDepthSurface);
    m_device->SetRenderTarget(0, level);
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    m_device->SetRenderTarget(0, backBuffer);
    m_device->SetDepthStencilSurface(depth);
    level->Release();
    depth->Release();
    backBuffer->Release();
    reflect();
    const std::vector<uint32_t> before = target();
    ASSERT_EQ(before.size(), 128u * 128u);
    EXPECT_EQ(before[64 * 128 + 64] & 0x00FFFFFFu, 0x0000FFu) << "no water, no reflection";

    m_dir.Write("plane.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    m_dir.Write("plane.x", rendertest::QuadX("plane.tga"));
    EObjectDesc desc;
    desc.iType = OT_MESH;
    std::snprintf(desc.szFileName, OBJECT_FILE_NAME_SIZE, "%s", "plane.x");
    desc.vPosition = D3DXVECTOR3(0, 0, 0);
    HOBJECT water = Engine.AddObject(&desc);
    ASSERT_NE(water, nullptr);
    std::snprintf(water->m_szName, sizeof water->m_szName, "%s", "water");

    reflect();
    const std::vector<uint32_t> shown = target();
    ASSERT_EQ(shown.size(), 128u * 128u);
    ExpectColour(shown[20 * 128 + 64], 191, 0, 64, "above the water's plane: the sky");
    ExpectColour(shown[108 * 128 + 64], 0x80, 0x80, 0x80, "below it: the target's clear colour");
    DWORD clip = 1;
    m_device->GetRenderState(D3DRS_CLIPPLANEENABLE, &clip);
    EXPECT_EQ(clip, 0u);
    ExpectColour(Centre(ReadBack()), 0, 0, 0, "the back buffer is the target again and holds no sky");
}

}  // namespace
