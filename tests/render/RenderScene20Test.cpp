#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Camera.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "render/Env.h"
#include "render/RenderFixture.h"

namespace {

using rendertest::SampleEffect;

// The scene of the renderer's frame tests, drawn with the device's pixel shader 3.0 switched off.
class Scene20 : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        m_saved = Settings;
        Settings.UsePS30 = false;
        Settings.DrawSkylightLitObjects = true;
        Settings.DrawTransparent = true;
        Settings.UseSkyLight = true;
        Settings.DrawShadows = false;
        Settings.TextureQuality = 1;
        for (const char* fx : {"skylight.fxc", "Truck.fxc", "ambient.fxc", "SkyLightSkinmesh.fxc"})
            m_dir.Write(std::string("fx/") + fx, SampleEffect(fx));
        EffectMgr.Init();
        Env.SetAmbientColour(0x00000000u, 0);
        const D3DXVECTOR3 light(0, 0, 1);
        Env.SetSkyLightDirection(0, &light);
        Env.SetSkyLightColour(0, 0x00FFFFFFu);
        Env.m_fSkyLightPower[0] = 1.0f;
        Env.m_bSkyLightInUse[0] = true;
        Env.SetFogFar(100000.0f, 0);
        Env.SetFogNear(99999.0f, 0);
        const D3DXVECTOR3 eye(0, 0, -3), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&Camera.m_mView, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&Camera.m_mProjection, 1.2f, 4.0f / 3.0f, 0.1f, 100.0f);
        Camera.m_vPosition = eye;
    }
    void TearDown() override {
        DeviceFixture::TearDown();
        Settings = m_saved;
    }
    HOBJECT AddQuad(const char* name, uint32_t colour, float z) {
        const std::string tga = std::string(name) + ".tga", x = std::string(name) + ".x";
        m_dir.Write(tga, rendertest::Tga(1, 1, {colour}));
        m_dir.Write(x, rendertest::QuadX(tga.c_str()));
        EObjectDesc desc;
        desc.iType = OT_MESH;
        std::snprintf(desc.szFileName, OBJECT_FILE_NAME_SIZE, "%s", x.c_str());
        desc.vPosition = D3DXVECTOR3(0, 0, z);
        HOBJECT o = Engine.AddObject(&desc);
        EXPECT_NE(o, nullptr) << name;
        if (o) {
            o->m_bVisible = 1;
            o->m_dwFlags |= OBJECT_FLAG_VISIBLE;
        }
        return o;
    }
    uint32_t Frame() {
        Renderer.Update();
        Renderer.m_bHasSkyLitMeshes = 1;
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        Renderer.PreRenderScene();
        Renderer.RenderScene();
        m_device->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        if (pixels.empty()) return 0xDEADBEEFu;
        return pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2];
    }
    GlobalSettings m_saved;
};

uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

TEST_F(Scene20, MeshesAndTrucksAreLitInTheirOwnPasses) {
    ASSERT_NE(AddQuad("near", 0xFFFF0000u, 0.0f), nullptr);
    const uint32_t lit = Frame();
    EXPECT_GT(Channel(lit, 16), 0xE0u) << std::hex << lit;
    EXPECT_LT(Channel(lit, 0), 0x20u) << std::hex << lit;

    // A truck body is the truck pass's, in its paint, and drawn once.
    HOBJECT truck = AddQuad("truck", 0xFFFFFFFFu, -1.0f);
    ASSERT_NE(truck, nullptr);
    truck->m_bHasDents = 1;
    truck->m_bUsePaintColor = 1;
    truck->m_vPaintColor = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    const uint32_t painted = Frame();
    EXPECT_GT(Channel(painted, 8), 0xE0u) << std::hex << painted;
    EXPECT_LT(Channel(painted, 16), 0x20u) << std::hex << painted;

    // Without effects every pass stops at its start and the frame goes on.
    EffectMgr.DeleteEffects();
    EXPECT_EQ(Frame() & 0x00FFFFFFu, 0u);
}

std::string Traces(const testsupport::ScopedWorkDir& dir) {
    std::ifstream in(dir.Path() / "!techs.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Scene20, TheSequenceRunsItsPassesInOrderAndTheTransparentBaseOnlyWhenNeeded) {
    Settings.raporttechs = true;
    HOBJECT quad = AddQuad("plain", 0xFFFF0000u, 0.0f);
    ASSERT_NE(quad, nullptr);
    Frame();
    const std::string plain = Traces(m_dir);
    size_t at = 0;
    for (const char* label : {"RenderSceneBase", "RenderSkinMeshesBase", "RenderSceneAmbient", "RenderMeshesSkylight",
                              "RenderTruckSkylight", "RenderSceneAmbientWater", "Additive", "Stain",
                              "Exiting RenderScene"}) {
        const size_t found = plain.find(label, at);
        ASSERT_NE(found, std::string::npos) << label << " after " << at << " in\n" << plain;
        at = found;
    }
    EXPECT_EQ(plain.find("RenderSceneBaseT"), std::string::npos) << "no transparent subset was met";
    EXPECT_EQ(plain.find("RenderMeshesShadowcaster"), std::string::npos);

    // The shader-model-3 sequence is another: it has no base pass of its own.
    Settings.UsePS30 = true;
    std::remove((m_dir.Path() / "!techs.txt").string().c_str());
    Frame();
    EXPECT_EQ(Traces(m_dir).find("RenderTruckSkylight"), std::string::npos);
    EXPECT_EQ(Traces(m_dir).find("ERenderer::RenderSceneBase"), std::string::npos);
}

}  // namespace
