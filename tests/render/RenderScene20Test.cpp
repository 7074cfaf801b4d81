#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "core/Camera.h"
#include "core/EngineObject.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "render/Env.h"
#include "render/Mesh.h"
#include "render/PostProcess.h"
#include "render/RenderFixture.h"
#include "render/RenderStateCache.h"
#include "support/TestSupport.h"

namespace {

using rendertest::SampleEffect;

// The scene of the renderer's frame tests, drawn with the device's pixel shader 3.0 switched off.
class Scene20 : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        Settings.UsePS30 = false;
        Settings.DrawSkylightLitObjects = true;
        Settings.DrawTransparent = true;
        Settings.UseSkyLight = true;
        Settings.DrawShadows = false;
        Settings.TextureQuality = 1;
        for (const char* fx : {"skylight.fxc", "Truck.fxc", "ambient.fxc", "SkyLightSkinmesh.fxc", "light.fxc"})
            m_dir.Write(std::string("fx/") + fx, SampleEffect(fx));
        EffectMgr.Init();
        Env.SetAmbientColour(0x00000000u, 0);
        const D3DXVECTOR3 light(0, 0, 1);
        Env.SetSkyLightDirection(0, &light);
        Env.SetSkyLightColour(0, 0x00FFFFFFu);
        Env.m_fSkyLightPower[0] = 1.0f;
        Env.m_bSkyLightInUse[0] = true;
        rendertest::LookAtTheOriginFromTheFront();
    }
    // A quad of one colour at depth z, facing the camera, or facing away with its faces turned.
    HOBJECT AddQuad(const char* name, uint32_t colour, float z, bool facingAway = false) {
        const std::string tga = std::string(name) + ".tga", x = std::string(name) + ".x";
        m_dir.Write(tga, rendertest::Tga(1, 1, {colour}));
        std::string mesh = rendertest::QuadX(tga.c_str());
        if (facingAway) {
            const std::string front = "3;0,1,2;, 3;0,2,3;;", back = "3;0,2,1;, 3;0,3,2;;";
            mesh.replace(mesh.find(front), front.size(), back);
        }
        m_dir.Write(x, mesh);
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
    // One frame; shadowLit marks the objects lit by shadow-casting lights, as the visibility step would.
    uint32_t Frame(std::initializer_list<HOBJECT> shadowLit = {}) {
        Renderer.ClearPassFlags();
        Renderer.Update();
        Renderer.m_bHasSkyLitMeshes = 1;
        for (HOBJECT o : shadowLit) {
            o->m_bShadowLit = 1;
            Renderer.m_bHasLightLitMeshes = 1;
        }
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        Renderer.PreRenderScene();
        // The frame's 2D drawing leaves culling off.
        RenderStateCache.SetCullCCW();
        RenderStateCache.SetCullMode(false);
        Renderer.RenderScene();
        m_device->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        if (pixels.empty()) return 0xDEADBEEFu;
        return pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2];
    }
    testsupport::ScopedSettings m_saved;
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
    for (const char* label :
         {"RenderSceneBase", "RenderSkinMeshesBase", "RenderSceneAmbient", "RenderMeshesSkylight",
          "RenderTruckSkylight", "RenderSceneAmbientWater", "Additive", "Stain", "Exiting RenderScene"}) {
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

// The base lays down the depth: the nearest surface shows whatever order the lit pass draws in, and a
// face turned away from the camera, culled, hides nothing.
TEST_F(Scene20, TheBaseLaysDownTheDepthOfFrontFacesSoTheNearestSurfaceShows) {
    ASSERT_NE(AddQuad("near", 0xFF00FF00u, 0.0f), nullptr);
    ASSERT_NE(AddQuad("far", 0xFFFF0000u, 1.0f), nullptr);
    ASSERT_NE(AddQuad("away", 0xFF0000FFu, -1.0f, true), nullptr);
    const uint32_t c = Frame();
    EXPECT_GT(Channel(c, 8), 0xE0u) << std::hex << c;
    EXPECT_LT(Channel(c, 16), 0x20u) << std::hex << c;
    EXPECT_LT(Channel(c, 0), 0x20u) << std::hex << c;
}

// Ambient plus one sky light head-on on an image without a normal map: both paths give the image
// times (ambient + light). Read as a normal map, this image (no blue) would turn the normal away from
// the light; slot 3, which carries sky light 0 again for its detailed shadows, adds no second sun.
TEST_F(Scene20, BothPathsLightAnImageWithoutANormalMapAlike) {
    Env.SetAmbientColour(0x00202020u, 0);
    Env.m_fSkyLightPower[0] = 0.5f;
    Env.m_bSkyLightInUse[3] = true;
    Settings.CarShadows = Settings.DrawAnimatedShadows = true;
    ASSERT_NE(AddQuad("olive", 0xFF808000u, 0.0f), nullptr);
    for (strtexture* t = Renderer.m_pTextures; t; t = t->m_pNext) t->m_fNormalDensity = 1.0f;
    const int expected = static_cast<int>(128.0f * (32.0f / 255.0f + 0.5f));
    for (bool ps30 : {false, true}) {
        Settings.UsePS30 = ps30;
        const uint32_t c = Frame();
        EXPECT_NEAR(static_cast<int>(Channel(c, 16)), expected, 6) << "UsePS30 " << ps30 << " " << std::hex << c;
        EXPECT_NEAR(static_cast<int>(Channel(c, 8)), expected, 6) << "UsePS30 " << ps30 << " " << std::hex << c;
        EXPECT_LT(Channel(c, 0), 8u) << "UsePS30 " << ps30 << " " << std::hex << c;
    }
}

// A mesh lit by a shadow-casting light is drawn by the shadow-caster pass in its ambient light and the
// sky's, after the sky-lit passes; without the light effect it is said once, not every frame, and the
// base leaves the mesh's depth only.
TEST_F(Scene20, AShadowLitMeshIsTheShadowCasterPasssAndAMissingEffectIsSaidOnce) {
    Settings.raporttechs = true;
    Settings.DrawShadowcasterLitObjects = true;
    Env.SetAmbientColour(0x00202020u, 0);
    Env.m_fSkyLightPower[0] = 0.25f;
    HOBJECT lamp = AddQuad("lamp", 0xFFFFFFFFu, 0.0f);
    ASSERT_NE(lamp, nullptr);
    const uint32_t skyLit = Frame();
    const uint32_t c = Frame({lamp});
    for (int shift : {0, 8, 16}) {
        EXPECT_NEAR(static_cast<int>(Channel(c, shift)), static_cast<int>(Channel(skyLit, shift)), 4) << std::hex << c;
        EXPECT_GT(static_cast<int>(Channel(c, shift)), 0x40) << std::hex << c << ": more than the ambient light";
        EXPECT_LT(static_cast<int>(Channel(c, shift)), 0xF0) << std::hex << c;
    }
    const std::string traces = Traces(m_dir);
    const size_t sky = traces.find("RenderTruckSkylight"), caster = traces.find("RenderMeshesShadowcaster");
    ASSERT_NE(caster, std::string::npos) << traces;
    EXPECT_LT(sky, caster) << traces;

    EffectMgr.FindEffect("light")->effect->Release();
    EffectMgr.FindEffect("light")->effect = nullptr;
    Frame({lamp});
    EXPECT_EQ(Frame({lamp}) & 0x00FFFFFFu, 0u);
    int said = 0;
    for (const std::string& line : testsupport::ConsoleLines())
        said += line.find("No light ID3DXEffect") != std::string::npos;
    EXPECT_EQ(said, 1);
    Renderer.OnEnterWorld();
    Frame({lamp});
    said = 0;
    for (const std::string& line : testsupport::ConsoleLines())
        said += line.find("No light ID3DXEffect") != std::string::npos;
    EXPECT_EQ(said, 2) << "said again in the next world";
}

// The black-and-white mask takes the base pass's objects: a shadow-lit mesh only while shadow-caster
// lit objects are drawn.
TEST_F(Scene20, TheMaskLeavesOutAShadowLitMeshWhileSuchMeshesAreNotDrawn) {
    HOBJECT lamp = AddQuad("lamp", 0xFFFFFFFFu, 0.0f);
    ASSERT_NE(lamp, nullptr);
    PostProcess.ClearBWObjects();
    PostProcess.AddBWObject(lamp);
    for (bool drawn : {true, false}) {
        Settings.DrawShadowcasterLitObjects = drawn;
        Renderer.Update();
        lamp->m_bShadowLit = 1;
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        Renderer.PreRenderScene();
        EngineObject.PrepareMeshLighting();
        Renderer.RenderSceneBW();
        m_device->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2] & 0x00FFFFFFu,
                  drawn ? 0xFFFFFFu : 0u)
            << "shadow-caster lit objects drawn: " << drawn;
    }
    PostProcess.ClearBWObjects();
}

// Water lays down no base depth: what lies below it is lit and shows through the water's surface.
TEST_F(Scene20, WhatLiesBelowWaterIsLitAndShowsThroughIt) {
    m_dir.Write("fx/water.fxc", SampleEffect("water.fxc"));
    EffectMgr.Init();
    ASSERT_NE(AddQuad("bed", 0xFFFF0000u, 1.0f), nullptr);
    ASSERT_NE(AddQuad("sea", 0xFFFFFFFFu, 0.0f), nullptr);
    strtexture* sea = Renderer.FindTextureRecord("sea.tga");
    ASSERT_NE(sea, nullptr);
    sea->m_bWater = 1;
    sea->m_vWaterColor[2] = 1.0f;
    sea->m_fWaterTransparent = 0.5f;
    sea->m_fWaterFogFar = 1000.0f;
    sea->m_fWaterFogNear = 999.0f;
    const uint32_t c = Frame();
    EXPECT_GT(Channel(c, 16), 0x60u) << std::hex << c;
    EXPECT_GT(Channel(c, 0), 0x60u) << std::hex << c;
}

// A transparent subset's base is alpha-tested: its holes lay down no depth, so what lies behind them
// shows, and the transparent base runs only when the base met such a subset.
TEST_F(Scene20, TheHolesOfATransparentSubsetHideNothing) {
    Settings.raporttechs = true;
    ASSERT_NE(AddQuad("wall", 0xFFFF0000u, 1.0f), nullptr);
    HOBJECT fence = AddQuad("fence", 0x0000FF00u, 0.0f);
    ASSERT_NE(fence, nullptr);
    Renderer.FindTextureRecord("fence.tga")->m_bTransparent = 1;
    MeshOf(fence)->m_bSubsetTransparent[0] = 1;
    const uint32_t c = Frame();
    EXPECT_GT(Channel(c, 16), 0xE0u) << std::hex << c;
    EXPECT_LT(Channel(c, 8), 0x20u) << std::hex << c;
    EXPECT_NE(Traces(m_dir).find("RenderSceneBaseT"), std::string::npos);
}

// A multitexture texture without a normal map takes the NoNormal variant of its technique, which the
// sample effect has, and is lit by its vertex normal: the previous texture's normal map, which bends
// the normal away from the light, is not read in its place.
TEST_F(Scene20, AMultitextureWithoutANormalMapIsLitByItsVertexNormal) {
    for (const char* name : {"RenderScene20_01NoNormal", "RenderScene20_11NoNormal"})
        EXPECT_NE(EffectMgr.FindEffect("skylight")->effect->GetTechniqueByName(name), nullptr) << name;

    Env.m_fSkyLightPower[0] = 0.5f;
    HOBJECT layered = AddQuad("layered", 0xFFFF0000u, 0.0f);
    HOBJECT bent = AddQuad("bent", 0xFFFFFFFFu, -1.0f, true);
    ASSERT_TRUE(bent && layered);
    m_dir.Write("away_n.tga", rendertest::Tga(1, 1, {0xFF808000u}));  // a normal along -z: away from the light
    m_dir.Write("layer.tga", rendertest::Tga(1, 1, {0xFF00FF00u}));
    strtexture* b = Renderer.FindTextureRecord("bent.tga");
    strtexture* l = Renderer.FindTextureRecord("layered.tga");
    ASSERT_TRUE(b && l);
    b->m_pNormal = Renderer.GetTextureRecord(Renderer.CreateTexture("away_n.tga"));
    l->m_bMultitexture = 1;
    l->m_pMultitextureR = Renderer.GetTextureRecord(Renderer.CreateTexture("layer.tga"));
    l->m_fMultitextureDensityR = 1.0f;
    for (strtexture* t = Renderer.m_pTextures; t; t = t->m_pNext) t->m_fNormalDensity = 1.0f;
    bent->m_bVisible = 0;
    const uint32_t alone = Frame();
    EXPECT_NEAR(static_cast<int>(Channel(alone, 8)), 128, 6)
        << std::hex << alone << ": the red layer's green, half lit";
    bent->m_bVisible = 1;
    // The bent quad, nearer but turned away and culled, is drawn first and leaves its normal map bound.
    const uint32_t after = Frame();
    ASSERT_EQ(Renderer.m_MeshTextureList[0], b);
    EXPECT_NEAR(static_cast<int>(Channel(after, 8)), static_cast<int>(Channel(alone, 8)), 6) << std::hex << after;

    // The variant is the one the pass chose: an effect that paints each technique its own colour.
    m_dir.Write("fx/skylight.fxc",
                "param float4x4 g_mWorldViewProjection\n"
                "glsl vs\nvoid main() { gl_Position = qzClip(g_mWorldViewProjection * "
                "vec4(qzPosition.xyz, 1.0)); }\nend\n"
                "glsl fs\nout vec4 colour;\nvoid main() { colour = vec4(COLOUR, 1.0); }\nend\n"
                "technique RenderScene\npass p0\nvertex vs\nfragment fs\ndefine COLOUR vec3(0,0,0)\nend\n"
                "technique RenderScene20_01\npass p0\nvertex vs\nfragment fs\ndefine COLOUR "
                "vec3(1,0,0)\nend\n"
                "technique RenderScene20_01NoNormal\npass p0\nvertex vs\nfragment fs\ndefine COLOUR "
                "vec3(0,1,0)\nend\n");
    EffectMgr.DeleteEffects();
    EffectMgr.Init();
    bent->m_bVisible = 0;
    EXPECT_EQ(Frame() & 0x00FFFFFFu, 0x00FF00u);
}

}  // namespace
