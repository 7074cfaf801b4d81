#include <gtest/gtest.h>

#include <string>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/EngineObject.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "render/Env.h"
#include "render/PostProcess.h"
#include "render/RenderFixture.h"
#include "render/RenderStateCache.h"
#include "support/TestSupport.h"

namespace {

const uint32_t kShowroom = 0x2000000;

// The showroom pass on a quad 3 ahead of the camera, which stands at the showroom's lamp; no sky light.
class ShowroomFrame : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        m_saved = Settings;
        Settings.UsePS30 = true;
        Settings.DrawShadows = false;
        m_dir.Write("fx/Truck.fxc", rendertest::SampleEffect("Truck.fxc"));
        EffectMgr.Init();
        Env.m_bSkyLightInUse[0] = false;
        const D3DXVECTOR3 eye(0, -999, 3), at(0, -999, 6), up(0, 1, 0);
        D3DXMatrixLookAtLH(&Camera.m_mView, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&Camera.m_mProjection, 1.2f, 4.0f / 3.0f, 0.1f, 100.0f);
        Camera.m_vPosition = eye;
        m_dir.Write("white.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
        m_dir.Write("quad.x", rendertest::QuadX("white.tga"));
    }
    void TearDown() override {
        DeviceFixture::TearDown();
        Settings = m_saved;
    }

    HOBJECT AddQuad(uint32_t flags) {
        EObjectDesc desc;
        desc.iType = OT_MESH;
        std::snprintf(desc.szFileName, OBJECT_FILE_NAME_SIZE, "%s", "quad.x");
        desc.vPosition = D3DXVECTOR3(0, -999, 6);
        HOBJECT o = Engine.AddObject(&desc);
        EXPECT_NE(o, nullptr);
        if (o) o->m_dwFlags |= flags;
        return o;
    }

    // One showroom frame as the front end draws it; the pixel at the centre.
    uint32_t Frame(bool basePath) {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        EngineObject.PrepareShowroomMeshLighting();
        Renderer.RenderGaraz(basePath);
        m_device->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        if (pixels.empty()) return 0xDEADBEEFu;
        return pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2];
    }

    GlobalSettings m_saved;
};

uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t Green(uint32_t c) { return (c >> 8) & 0xFF; }

TEST_F(ShowroomFrame, ShowroomObjectsAreDrawnLitByTheLampWhetherVisibleOrNot) {
    HOBJECT plain = AddQuad(0);
    ASSERT_NE(plain, nullptr);
    plain->m_bVisible = 1;
    EXPECT_EQ(Frame(false) & 0x00FFFFFFu, 0u) << "an object without the showroom flag stays out";
    Engine.DeleteObject(plain);

    HOBJECT truck = AddQuad(kShowroom);
    ASSERT_NE(truck, nullptr);
    truck->m_bVisible = 0;
    truck->m_pMeshGeometry = nullptr;  // no visibility test ran: the geometry comes from its mesh
    for (const bool basePath : {false, true}) {
        const uint32_t lit = Frame(basePath);
        // Ambient alone is (50, 60, 65); the lamp 3 away adds far more.
        EXPECT_GT(Red(lit), 0xC0u) << std::hex << lit << " base path " << basePath;
        EXPECT_GT(Green(lit), 0xC0u) << std::hex << lit << " base path " << basePath;
    }
    EXPECT_FALSE(Renderer.m_bPickupSecondPass);

    truck->m_bUsePaintColor = 1;
    truck->m_vPaintColor = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    const uint32_t painted = Frame(false);
    EXPECT_GT(Green(painted), 0xC0u) << std::hex << painted;
    EXPECT_LT(Red(painted), 0x10u) << std::hex << painted << ": the paint tints the texture";

    truck->m_bPickup = 1;
    Frame(false);
    EXPECT_TRUE(Renderer.m_bPickupSecondPass) << "a pickup asks for its afterimage";
    EXPECT_FALSE(RenderStateCache.m_bAlphaBlendOn);
    EXPECT_FALSE(RenderStateCache.m_bAlphaTestOn);
}

TEST_F(ShowroomFrame, WithoutTheTruckEffectNothingIsDrawnAndTheCauseIsSaid) {
    ASSERT_NE(AddQuad(kShowroom), nullptr);
    EffectMgr.DeleteEffects();
    EXPECT_EQ(Frame(false) & 0x00FFFFFFu, 0u);
    EXPECT_TRUE(testsupport::ConsoleHas("No truck HEFFECT"));
}

}  // namespace

namespace {

// One special pass over a grey background, the quad 3 ahead of the camera.
class PassFrame : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        m_dir.Write("fx/ambient.fxc", rendertest::SampleEffect("ambient.fxc"));
        EffectMgr.Init();
        const D3DXVECTOR3 eye(0, 0, -3), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&Camera.m_mView, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&Camera.m_mProjection, 1.2f, 4.0f / 3.0f, 0.1f, 100.0f);
        Camera.m_vPosition = eye;
    }

    // A visible quad of its own texture; the texture's record.
    strtexture* AddQuad(const char* name, uint32_t texel) {
        const std::string tga = std::string(name) + ".tga", x = std::string(name) + ".x";
        m_dir.Write(tga.c_str(), rendertest::Tga(1, 1, {texel}));
        m_dir.Write(x.c_str(), rendertest::QuadX(tga.c_str()));
        EObjectDesc desc;
        desc.iType = OT_MESH;
        std::snprintf(desc.szFileName, OBJECT_FILE_NAME_SIZE, "%s", x.c_str());
        m_object = Engine.AddObject(&desc);
        EXPECT_NE(m_object, nullptr);
        if (!m_object) return nullptr;
        m_object->m_bVisible = 1;
        m_object->m_dwFlags |= OBJECT_FLAG_VISIBLE;
        return Renderer.FindTextureRecord(tga.c_str());
    }

    // One frame of one pass; the pixel at the centre.
    uint32_t Frame(void (ERenderer::*pass)() = &ERenderer::RenderSceneAdditive) {
        Renderer.Update();
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040u, 1.0f, 0);
        m_device->BeginScene();
        Renderer.PreRenderScene();
        EngineObject.PrepareMeshLighting();
        (Renderer.*pass)();
        m_device->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        if (pixels.empty()) return 0xDEADBEEFu;
        return pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2];
    }

    HOBJECT m_object = nullptr;
};

TEST_F(PassFrame, AGlowAddsItsColourWeightedByItselfWithinItsAppearDistance) {
    strtexture* t = AddQuad("glow", 0xFF800000u);
    ASSERT_NE(t, nullptr);

    EXPECT_EQ(Frame() & 0x00FFFFFFu, 0x404040u) << "a texture that is not additive is not this pass's";
    t->m_bAdditive = 1;
    const uint32_t c = Frame();
    // 0x40 + 0x80 * 0x80 / 255: the source weighted by its own colour, added to the background.
    EXPECT_NEAR(static_cast<int>(Red(c)), 0x80, 3) << std::hex << c;
    EXPECT_EQ(Green(c), 0x40u) << std::hex << c;

    t->m_fAppearDistance = 2.0f;  // the quad is 3 away: beyond it, the glow is not seen
    EXPECT_EQ(Frame() & 0x00FFFFFFu, 0x404040u);
    t->m_fAppearDistance = 0.0f;
    m_object->m_dwFlags2 |= 0x4000;  // drawn only in the second pass
    EXPECT_EQ(Frame() & 0x00FFFFFFu, 0x404040u);
}

}  // namespace

namespace {

TEST_F(PassFrame, WaterIsTintedByItsColourAndAnimatedWaterIsLeftToOthers) {
    const GlobalSettings saved = Settings;
    m_dir.Write("fx/water.fxc", rendertest::SampleEffect("water.fxc"));
    EffectMgr.Init();
    Env.SetAmbientColour(0x00000000u, 0);
    Env.SetSkyLightColour(0, 0x00000000u);
    Env.SetFogFar(100000.0f, 0);
    Env.SetFogNear(99999.0f, 0);
    strtexture* t = AddQuad("sea", 0xFFFFFFFFu);
    ASSERT_NE(t, nullptr);
    t->m_bWater = 1;
    t->m_vWaterColor[2] = 1.0f;
    t->m_fWaterFogFar = 1000.0f;
    t->m_fWaterFogNear = 999.0f;

    auto frame = [&] { return Frame(&ERenderer::RenderSceneAmbientWater); };
    for (const bool high : {true, false}) {
        Settings.HighDetail = high;
        const uint32_t c = frame();
        EXPECT_GT(c & 0xFF, 0xE0u) << std::hex << c << " high detail " << high;
        EXPECT_LT(Red(c), 0x10u) << std::hex << c << " high detail " << high;
    }
    t->m_fWaterTransparent = 0.5f;  // half see-through over the grey
    const uint32_t half = frame();
    EXPECT_NEAR(static_cast<int>(Red(half)), 0x20, 3) << std::hex << half;
    t->m_bAnimated = 1;
    EXPECT_EQ(frame() & 0x00FFFFFFu, 0x404040u);
    t->m_bAnimated = 0;
    Settings.DrawWater = false;
    EXPECT_EQ(frame() & 0x00FFFFFFu, 0x404040u);
    Settings = saved;
}

}  // namespace

namespace {

TEST_F(PassFrame, AStainBlendsByItsAlphaOverWhatIsDrawn) {
    strtexture* t = AddQuad("stain", 0x80FF0000u);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Frame(&ERenderer::RenderSceneStain) & 0x00FFFFFFu, 0x404040u) << "not a stain: not drawn";
    t->m_bStain = 1;
    const uint32_t c = Frame(&ERenderer::RenderSceneStain);
    // Half of the red over the grey: 0xFF * 0.5 + 0x40 * 0.5, green 0x40 * 0.5.
    EXPECT_NEAR(static_cast<int>(Red(c)), 0x9F, 3) << std::hex << c;
    EXPECT_NEAR(static_cast<int>(Green(c)), 0x20, 3) << std::hex << c;
    t->m_bWater = 1;
    EXPECT_EQ(Frame(&ERenderer::RenderSceneStain) & 0x00FFFFFFu, 0x404040u) << "water is the water pass's";
}

}  // namespace

namespace {

TEST_F(PassFrame, TheMaskIsWhiteForListedObjectsAndTheClearColourForOthers) {
    ASSERT_NE(AddQuad("wall", 0xFFFF0000u), nullptr);
    PostProcess.ClearBWObjects();
    const uint32_t other = Frame(&ERenderer::RenderSceneBW);
    EXPECT_NEAR(static_cast<int>(Red(other)), static_cast<int>(PostProcess.m_fBWClearColour[0] * 255.0f), 2)
        << std::hex << other;
    EXPECT_NEAR(static_cast<int>(Green(other)), static_cast<int>(PostProcess.m_fBWClearColour[1] * 255.0f), 2)
        << std::hex << other;
    PostProcess.AddBWObject(m_object);
    EXPECT_EQ(Frame(&ERenderer::RenderSceneBW) & 0x00FFFFFFu, 0xFFFFFFu);
    m_object->m_bHasDents = 1;  // trucks are not in the mask
    EXPECT_EQ(Frame(&ERenderer::RenderSceneBW) & 0x00FFFFFFu, 0x404040u);
    PostProcess.ClearBWObjects();
}

}  // namespace
