/*
 * Draws single renderer passes into a small headless device and judges each by the colour it
 * leaves, mostly at the centre pixel. Every fixture builds on DeviceFixture: SetUp writes sample
 * effects and loads them, a helper adds one object, and Frame clears, prepares the lighting, runs
 * the pass and reads the back buffer. The tests then flip flags on the object, its texture record
 * or Settings between frames, so that a change in colour has one cause. Renderer, Engine, Env,
 * Settings, PostProcess and DepthMgr are globals shared by all of them, which is why settings are
 * saved and object lists and borrowed pointers are cleared again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "characters/CharacterTestSupport.h"
#include "characters/SkinMeshMgr.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/EngineObject.h"
#include "core/Object.h"
#include "core/Orientation.h"
#include "core/Settings.h"
#include "platform/d3dx/D3DXMesh.h"
#include "render/DepthMgr.h"
#include "render/Env.h"
#include "render/PostProcess.h"
#include "render/RenderFixture.h"
#include "render/RenderStateCache.h"
#include "support/TestSupport.h"

namespace {

// Bit of m_dwFlags that the showroom pass selects objects by; AddQuad sets it on the object after
// the engine has made it.
const uint32_t kShowroom = 0x2000000;

// The showroom pass on a quad 3 ahead of the camera, which stands at the showroom's lamp; no sky light.
class ShowroomFrame : public rendertest::DeviceFixture {
protected:
    // The base SetUp comes first because the effects need its device, and Truck.fxc must lie in
    // the work directory before EffectMgr.Init looks for it.
    void SetUp() override {
        DeviceFixture::SetUp();
        Settings.UsePS30 = true;
        Settings.DrawShadows = false;
        m_dir.Write("fx/Truck.fxc", rendertest::SampleEffect("Truck.fxc"));
        EffectMgr.Init();
        // With sky light 0 off, whatever exceeds the ambient colour in these frames comes from the
        // lamp.
        Env.m_bSkyLightInUse[0] = false;
        const D3DXVECTOR3 eye(0, -999, 3), at(0, -999, 6), up(0, 1, 0);
        D3DXMatrixLookAtLH(&Camera.m_mView, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&Camera.m_mProjection, 1.2f, 4.0f / 3.0f, 0.1f, 100.0f);
        Camera.m_vPosition = eye;
        m_dir.Write("white.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
        m_dir.Write("quad.x", rendertest::QuadX("white.tga"));
    }

    // Adds the shared quad at z = 6, that is 3 in front of the eye at z = 3. Visibility is left to
    // the test, since the pass has to ignore it. Returns null, with a failed expectation, when the
    // engine makes no object.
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
        // The showroom has its own lighting step, which must run before RenderGaraz draws with its
        // result.
        EngineObject.PrepareShowroomMeshLighting();
        Renderer.RenderGaraz(basePath);
        m_device->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        // A failed read back gives a colour that no check here accepts: it is not black, and its
        // red 0xAD and green 0xBE both stay under the 0xC0 asked of a lit quad.
        if (pixels.empty()) return 0xDEADBEEFu;
        return pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2];
    }

    // Constructed with the fixture, before SetUp changes any setting, and destroyed after
    // TearDown, so its scope spans every change a test makes.
    testsupport::ScopedSettings m_saved;
};

// Pixels are read back as ARGB, so 0xFF804020 has red 0x80 and green 0x40.
uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t Green(uint32_t c) { return (c >> 8) & 0xFF; }

TEST_F(ShowroomFrame, ShowroomObjectsAreDrawnLitByTheLampWhetherVisibleOrNot) {
    HOBJECT plain = AddQuad(0);
    ASSERT_NE(plain, nullptr);
    // Made visible so that only the missing flag can explain the black frame.
    plain->m_bVisible = 1;
    EXPECT_EQ(Frame(false) & 0x00FFFFFFu, 0u) << "an object without the showroom flag stays out";
    // Removed because it stands exactly where the next quad goes.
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
    // No pickup has been drawn so far, so neither path may have asked for the second pass.
    EXPECT_FALSE(Renderer.m_bPickupSecondPass);

    // The texture is white, so multiplying it by the paint (0, 1, 0) keeps the green and takes the
    // red to about 0.
    truck->m_bUsePaintColor = 1;
    truck->m_vPaintColor = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    const uint32_t painted = Frame(false);
    EXPECT_GT(Green(painted), 0xC0u) << std::hex << painted;
    EXPECT_LT(Red(painted), 0x10u) << std::hex << painted << ": the paint tints the texture";

    truck->m_bPickup = 1;
    // The pixel is ignored; this frame is run for the request and the render state it leaves
    // behind.
    Frame(false);
    EXPECT_TRUE(Renderer.m_bPickupSecondPass) << "a pickup asks for its afterimage";
    // Blending or alpha testing left on would carry over into whatever is drawn next, so the cache
    // must show both off after the pass.
    EXPECT_FALSE(RenderStateCache.m_bAlphaBlendOn);
    EXPECT_FALSE(RenderStateCache.m_bAlphaTestOn);
}

TEST_F(ShowroomFrame, WithoutTheTruckEffectNothingIsDrawnAndTheCauseIsSaid) {
    // The quad carries the flag and would be drawn if the effect were there, so the black frame is
    // due to the missing effect alone.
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
    // Loads only the ambient effect; derived fixtures and AddWater write further effect files and
    // call EffectMgr.Init again to pick them up.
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
        // The name serves both files, so each quad gets a texture record of its own whose flags a
        // test can change without touching another quad.
        const std::string tga = std::string(name) + ".tga", x = std::string(name) + ".x";
        m_dir.Write(tga.c_str(), rendertest::Tga(1, 1, {texel}));
        m_dir.Write(x.c_str(), rendertest::QuadX(tga.c_str()));
        EObjectDesc desc;
        desc.iType = OT_MESH;
        std::snprintf(desc.szFileName, OBJECT_FILE_NAME_SIZE, "%s", x.c_str());
        // The quad is remembered in m_object so that tests can set its flags; a later call
        // replaces the pointer.
        m_object = Engine.AddObject(&desc);
        EXPECT_NE(m_object, nullptr);
        if (!m_object) return nullptr;
        m_object->m_bVisible = 1;
        m_object->m_dwFlags |= OBJECT_FLAG_VISIBLE;
        // The record exists by now because loading the mesh brought in the texture it names.
        return Renderer.FindTextureRecord(tga.c_str());
    }

    // One frame of one pass; the pixel at the centre.
    uint32_t Frame(void (ERenderer::*pass)() = &ERenderer::RenderSceneAdditive) {
        // Takes the pass as a member pointer, with the additive pass as default. Update,
        // PreRenderScene and PrepareMeshLighting run first, in that order, so that the single pass
        // finds the state a full frame would have given it.
        Renderer.Update();
        // The background is grey, not black, so that added light, blending and darkening can all
        // be told from an untouched pixel, which stays 0x404040.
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

    // A white water quad tinted blue, unlit and without fog, under the water effect.
    strtexture* AddWater(const char* name) {
        // The effect file must be in place before the second Init; ambient.fxc, written in SetUp,
        // is still there and stays available.
        m_dir.Write("fx/water.fxc", rendertest::SampleEffect("water.fxc"));
        EffectMgr.Init();
        // Ambient and sky light are both black, so the colour that remains comes from the water's
        // own tint and not from lighting.
        Env.SetAmbientColour(0x00000000u, 0);
        Env.SetSkyLightColour(0, 0x00000000u);
        Env.SetFogFar(100000.0f, 0);
        Env.SetFogNear(99999.0f, 0);
        strtexture* t = AddQuad(name, 0xFFFFFFFFu);
        if (!t) return nullptr;
        t->m_bWater = 1;
        // Component 2 is blue: white times this tint leaves blue high and red near 0, which is
        // what the water tests look for.
        t->m_vWaterColor[2] = 1.0f;
        // The water has fog distances of its own besides slot 0 of Env; both are set far beyond
        // the quad, 3 away.
        t->m_fWaterFogFar = 1000.0f;
        t->m_fWaterFogNear = 999.0f;
        return t;
    }

    // The last object added, or null. The engine owns it, and the base TearDown deletes it with
    // all others.
    HOBJECT m_object = nullptr;
};

TEST_F(PassFrame, AGlowAddsItsColourWeightedByItselfWithinItsAppearDistance) {
    strtexture* t = AddQuad("glow", 0xFF800000u);
    ASSERT_NE(t, nullptr);

    EXPECT_EQ(Frame() & 0x00FFFFFFu, 0x404040u) << "a texture that is not additive is not this pass's";
    // Nothing else changes between the two frames, so this flag alone brings the texture into the
    // pass.
    t->m_bAdditive = 1;
    const uint32_t c = Frame();
    // 0x40 + 0x80 * 0x80 / 255: the source weighted by its own colour, added to the background.
    EXPECT_NEAR(static_cast<int>(Red(c)), 0x80, 3) << std::hex << c;
    EXPECT_EQ(Green(c), 0x40u) << std::hex << c;

    t->m_fAppearDistance = 2.0f;  // the quad is 3 away: beyond it, the glow is not seen
    EXPECT_EQ(Frame() & 0x00FFFFFFu, 0x404040u);
    // The limit of 2 is withdrawn first, so that the object's flag alone has to keep the glow out
    // of the next frame.
    t->m_fAppearDistance = 0.0f;
    m_object->m_dwFlags2 |= 0x4000;  // drawn only in the second pass
    EXPECT_EQ(Frame() & 0x00FFFFFFu, 0x404040u);
}

}  // namespace

namespace {

TEST_F(PassFrame, WaterIsTintedByItsColourAndAnimatedWaterIsLeftToOthers) {
    // PassFrame does not save Settings, so a test that changes them has to do it itself.
    testsupport::ScopedSettings saved;
    strtexture* t = AddWater("sea");
    ASSERT_NE(t, nullptr);

    auto frame = [&] { return Frame(&ERenderer::RenderSceneAmbientWater); };
    // High and low detail must agree here: no reflection target has been set, so both show the
    // plain tint.
    for (const bool high : {true, false}) {
        Settings.HighDetail = high;
        const uint32_t c = frame();
        EXPECT_GT(c & 0xFF, 0xE0u) << std::hex << c << " high detail " << high;
        EXPECT_LT(Red(c), 0x10u) << std::hex << c << " high detail " << high;
    }
    t->m_fWaterTransparent = 0.5f;  // half see-through over the grey
    const uint32_t half = frame();
    // The water's red is about 0, so half of the grey is all that is left: 0 * 0.5 + 0x40 * 0.5 =
    // 0x20.
    EXPECT_NEAR(static_cast<int>(Red(half)), 0x20, 3) << std::hex << half;
    t->m_bAnimated = 1;
    EXPECT_EQ(frame() & 0x00FFFFFFu, 0x404040u);
    // The animated flag goes back first, so that only DrawWater can explain the empty frame that
    // follows.
    t->m_bAnimated = 0;
    Settings.DrawWater = false;
    EXPECT_EQ(frame() & 0x00FFFFFFu, 0x404040u);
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
    // The stain flag stays set, which makes this a question of precedence: a texture that is both
    // goes to the water pass.
    t->m_bWater = 1;
    EXPECT_EQ(Frame(&ERenderer::RenderSceneStain) & 0x00FFFFFFu, 0x404040u) << "water is the water pass's";
}

}  // namespace

namespace {

TEST_F(PassFrame, TheMaskIsWhiteForListedObjectsAndTheClearColourForOthers) {
    ASSERT_NE(AddQuad("wall", 0xFFFF0000u), nullptr);
    // The list lives in the global PostProcess and not in the fixture, so the test starts by
    // emptying it.
    PostProcess.ClearBWObjects();
    const uint32_t other = Frame(&ERenderer::RenderSceneBW);
    // An object that the pass takes but that is not listed shows the mask's own clear colour, not
    // the grey that Frame cleared to. The two outcomes differ: grey means the pass left the object
    // out.
    EXPECT_NEAR(static_cast<int>(Red(other)), static_cast<int>(PostProcess.m_fBWClearColour[0] * 255.0f), 2)
        << std::hex << other;
    EXPECT_NEAR(static_cast<int>(Green(other)), static_cast<int>(PostProcess.m_fBWClearColour[1] * 255.0f), 2)
        << std::hex << other;
    PostProcess.AddBWObject(m_object);
    EXPECT_EQ(Frame(&ERenderer::RenderSceneBW) & 0x00FFFFFFu, 0xFFFFFFu);
    // The object is still listed, so a truck taken by mistake would come out white.
    m_object->m_bHasDents = 1;  // trucks are not in the mask
    EXPECT_EQ(Frame(&ERenderer::RenderSceneBW) & 0x00FFFFFFu, 0x404040u);
    // Emptied before TearDown deletes the object, so that the list does not keep a pointer to it.
    PostProcess.ClearBWObjects();
}

}  // namespace

namespace {

// The afterimage: a pickup quad drawn again as a shell 1.3 times its size, so that the shell shows
// beyond the quad's edge; here over the background alone.
class AfterimageFrame : public PassFrame {
protected:
    // Builds on the ambient-only set-up: Truck.fxc is added and Init is called again. The ambient
    // light is black and the fog far away, so that neither colours the shell.
    void SetUp() override {
        PassFrame::SetUp();
        Settings.UsePS30 = true;
        Settings.DrawShadows = false;
        m_dir.Write("fx/Truck.fxc", rendertest::SampleEffect("Truck.fxc"));
        EffectMgr.Init();
        Env.SetAmbientColour(0x00000000u, 0);
        Env.SetFogFar(100000.0f, 0);
        Env.SetFogNear(99999.0f, 0);
    }
    // The pass's frame: the pixel at the centre, and one just beyond the quad's top edge.
    std::pair<uint32_t, uint32_t> Shell() {
        const uint32_t centre = Frame(&ERenderer::RenderPickupSecondPass);
        // Nothing is drawn after Frame's own read back, so this second one returns the same
        // picture and both pixels belong to one frame.
        const std::vector<uint32_t> pixels = ReadBack();
        if (pixels.empty()) return {centre, 0xDEADBEEFu};
        // At distance 3 half the view height is 3 * tan(0.6), about 2.05, and covers 24 rows. The
        // quad's top edge at 1 is then 11.7 rows above the centre and the shell's at 1.3 about
        // 15.2. Row 24 - 14 has its centre 13.5 rows up, between the two, so only the enlarged
        // shell can colour it.
        return {centre, pixels[(rendertest::kHeight / 2 - 14) * rendertest::kWidth + rendertest::kWidth / 2]};
    }
    testsupport::ScopedSettings m_saved;
};

TEST_F(AfterimageFrame, APickupGetsASeeThroughShellFacingEitherWayAndOthersNone) {
    ASSERT_NE(AddQuad("gem", 0xFF00FF00u), nullptr);
    auto [centre, edge] = Shell();
    EXPECT_EQ(centre & 0x00FFFFFFu, 0x404040u) << "not a pickup";
    EXPECT_EQ(edge & 0x00FFFFFFu, 0x404040u);

    m_object->m_bPickup = 1;
    // Raised by hand, as drawing a pickup in the showroom pass would do, so that the check below
    // can see it taken back.
    Renderer.m_bPickupSecondPass = 1;
    std::tie(centre, edge) = Shell();
    for (const uint32_t c : {centre, edge}) {
        // The green shell, brightened, blended over the grey: greener than the grey, not opaque.
        EXPECT_GT(Green(c), 0x60u) << std::hex << c;
        EXPECT_LT(Green(c), 0xF0u) << std::hex << c;
        EXPECT_GT(Green(c), Red(c) + 0x10) << std::hex << c;
    }
    EXPECT_FALSE(Renderer.m_bPickupSecondPass) << "the pass takes back its request";
    // A technique left begun, or blending left on, would spoil the next pass, so the cache must
    // show both closed.
    EXPECT_FALSE(RenderStateCache.m_bTechniqueBegun);
    EXPECT_FALSE(RenderStateCache.m_bAlphaBlendOn);
    EXPECT_TRUE(RenderStateCache.m_bCullingOn);
    // The shell is drawn from either side, so the pass has to bring culling back afterwards. The
    // device is asked as well, since a cache that disagrees with it would skip or misjudge later
    // state changes.
    DWORD cull = 0;
    m_device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW)) << "culling back on, as the cache says";

    // Turned away from the camera: a one-sided texture's shell is still drawn.
    const EOrientation away(3.14159265f, 0.0f, 0.0f);
    // A half turn leaves the outline of the centred quad unchanged, so the same edge pixel can be
    // used. The request is not raised again by the test, yet a shell is still expected for the
    // object's m_bPickup.
    Engine.SetOrientation(m_object, &away);
    std::tie(centre, edge) = Shell();
    EXPECT_GT(Green(edge), 0x60u) << std::hex << edge;

    m_object->m_dwFlags2 |= 0x4000;  // second-pass objects are never drawn
    std::tie(centre, edge) = Shell();
    EXPECT_EQ(edge & 0x00FFFFFFu, 0x404040u);
}

}  // namespace

namespace {

// The skinned-mesh special passes on the pelvis box of a person, 0.9 ahead of the camera.
class SkinPassFrame : public PassFrame {
protected:
    // Keeps the projection of PassFrame but moves the eye from z = -3 to z = -1, close enough for
    // the person's box to cover the centre pixel.
    void SetUp() override {
        PassFrame::SetUp();
        m_dir.Write("fx/skinnedmesh.fxc", rendertest::SampleEffect("skinnedmesh.fxc"));
        EffectMgr.Init();
        Settings.DrawModels = true;
        const D3DXVECTOR3 eye(0, 0, -1), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&Camera.m_mView, &eye, &at, &up);
        Camera.m_vPosition = eye;
    }
    // The objects go before the manager of the models they use, and both go before the base
    // TearDown releases the device. The base deletes all objects once more, by then finding none.
    void TearDown() override {
        Engine.DeleteAllObjects();
        SkinMeshMgr.Destroy();
        PassFrame::TearDown();
    }
    // A person whose every box wears one texture of a single texel; the texture's record.
    strtexture* AddPerson(uint32_t texel) {
        m_dir.Write("cloth.tga", rendertest::Tga(1, 1, {texel}));
        std::string x = chartest::SkinnedModel(chartest::Person());
        std::string faces;
        // A material list holds one index per face: 24 zeros, each naming the single material, so
        // that every face wears the same cloth.
        for (int i = 0; i < 24; ++i) faces += i ? ",0" : "0";
        const std::string materials =
            " MeshMaterialList { 1; 24; " + faces +
            ";; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"cloth.tga\"; } } }\n";
        // The list has to sit inside the mesh block, so it goes in just ahead of the first skin
        // weights. If the model text had none, find would give npos and insert would throw.
        x.insert(x.find(" SkinWeights"), materials);
        m_dir.Write("models/man/man.x", x);
        EObjectDesc desc;
        desc.Reset();
        desc.iType = OT_SKINMESH;
        std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", "models\\man\\man.x");
        // Lowered by 1 to bring the pelvis to the height of the camera, which looks level along y
        // = 0.
        desc.vPosition = D3DXVECTOR3(0, -1, 0);
        m_object = Engine.AddObject(&desc);
        EXPECT_NE(m_object, nullptr);
        if (!m_object) return nullptr;
        m_object->m_bVisible = 1;
        m_object->m_dwFlags |= OBJECT_FLAG_VISIBLE;
        // The skinned passes draw from the bone matrices, so these are computed once here, before
        // the first frame.
        if (ESkinMesh* skin = SkinMeshOf(m_object)) skin->UpdateBoneMatrices();
        return Renderer.FindTextureRecord("cloth.tga");
    }
    testsupport::ScopedSettings m_saved;
};

TEST_F(SkinPassFrame, EachSkinnedPassDrawsOnlyItsOwnSubsets) {
    strtexture* t = AddPerson(0xFF800000u);
    ASSERT_NE(t, nullptr);
    // A texture without skinned users would make the cases that expect plain grey pass for the
    // wrong reason.
    ASSERT_NE(t->m_pSkinMeshUsers, nullptr);
    const uint32_t grey = 0x404040u;
    // Adding 0.5 before the cast rounds to the nearest step: a channel of 0.5 gives 127.5 + 0.5 =
    // 128, or 0x80. The three channels are then packed as red, green and blue.
    const uint32_t clear = (static_cast<uint32_t>(PostProcess.m_fBWClearColour[0] * 255.0f + 0.5f) << 16) |
                           (static_cast<uint32_t>(PostProcess.m_fBWClearColour[1] * 255.0f + 0.5f) << 8) |
                           static_cast<uint32_t>(PostProcess.m_fBWClearColour[2] * 255.0f + 0.5f);
    // 0x40 + 0x80 * 0x80 / 255: the glow weighted by itself added to the background.
    const uint32_t glow = 0x804040u;
    void (ERenderer::*const additive)() = &ERenderer::RenderSkinmeshesAdditive;
    void (ERenderer::*const mask)() = &ERenderer::RenderSkinmeshesBW;
    // One row per case: the pass, the four flags to set and the colour expected at the centre. The
    // refused mask cases all have the person listed, so that drawing one by mistake would show
    // white instead of grey.
    const struct {
        const char* what;
        void (ERenderer::*pass)();
        uint8_t additive, translucent, listed, secondPass;
        uint32_t expected;
    } cases[] = {
        {"a glow", additive, 1, 0, 0, 0, glow},
        {"a plain subset in the glow pass", additive, 0, 0, 0, 0, grey},
        {"a glow of the second pass", additive, 1, 0, 0, 1, grey},
        {"a listed person in the mask", mask, 0, 0, 1, 0, 0xFFFFFFu},
        {"an unlisted person in the mask", mask, 0, 0, 0, 0, clear},
        {"a glow in the mask", mask, 1, 0, 1, 0, grey},
        {"a translucent subset in the mask", mask, 0, 1, 1, 0, grey},
        {"a person of the second pass in the mask", mask, 0, 0, 1, 1, grey},
    };
    for (const auto& c : cases) {
        // All the flags are written anew for each row, the zeros too, so no case depends on the
        // one before it.
        t->m_bAdditive = c.additive;
        t->m_bTranslucent = c.translucent;
        PostProcess.ClearBWObjects();
        if (c.listed) PostProcess.AddBWObject(m_object);
        // Assigned and not OR-ed, so that the second-pass bit of one row does not survive into the
        // next.
        m_object->m_dwFlags2 = c.secondPass ? 0x4000u : 0u;
        const uint32_t got = Frame(c.pass) & 0x00FFFFFFu;
        // Compared channel by channel, because a tolerance of 3 on the packed number would cover
        // the blue channel only.
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF), 3)
                << c.what << ": " << std::hex << got;
        EXPECT_FALSE(RenderStateCache.m_bTechniqueBegun) << c.what;
    }
    PostProcess.ClearBWObjects();
}

// A posed person drawn after its model was loaded again (from what the loads before kept) gives the
// picture of the first load, and so does a load after everything kept was dropped.
TEST_F(SkinPassFrame, APoseDrawnAfterASecondLoadEqualsTheFirst) {
    // Loads, poses, draws and deletes one person and returns the whole picture. Any failure gives
    // an empty vector, which can never equal the first picture, as that is required to be
    // non-empty.
    auto draw = [&]() -> std::vector<uint32_t> {
        strtexture* t = AddPerson(0xFF800000u);
        ESkinMesh* skin = m_object ? SkinMeshOf(m_object) : nullptr;
        ESkinMeshNode* pelvis = nullptr;
        if (!t || !skin || !skin->FindNode("Bip01_Pelvis", &pelvis) || !pelvis) return {};
        t->m_bAdditive = 1;
        D3DXMATRIX tilt;
        D3DXMatrixRotationZ(&tilt, 0.5f);
        // With the row vectors of D3DX the left factor acts first, so the tilt of 0.5 radians
        // about z is applied in the pelvis's own space before its local transform.
        D3DXMatrixMultiply(&pelvis->mLocal, &tilt, &pelvis->mLocal);
        // AddPerson computed the matrices before the tilt; without this second call the frame
        // would show the untilted pose.
        skin->UpdateBoneMatrices();
        Frame(&ERenderer::RenderSkinmeshesAdditive);
        std::vector<uint32_t> pixels = ReadBack();
        Engine.DeleteObject(m_object);
        m_object = nullptr;
        // With no model left in use, the next AddPerson has to load it again and cannot share the
        // one just drawn.
        EXPECT_EQ(SkinMeshMgr.CountModels(), 0);
        return pixels;
    };
    const std::vector<uint32_t> first = draw();
    ASSERT_FALSE(first.empty());
    // Counts the pixels that differ from the background. Some but not all must differ: two blank
    // or completely filled pictures would be equal whatever the pose was.
    const size_t glowing = static_cast<size_t>(
        std::count_if(first.begin(), first.end(), [](uint32_t p) { return (p & 0x00FFFFFFu) != 0x404040u; }));
    EXPECT_GT(glowing, 0u) << "the person shows";
    EXPECT_LT(glowing, first.size());
    // The comparison is exact, pixel for pixel, without the tolerance used for colours elsewhere.
    EXPECT_TRUE(draw() == first) << "loaded again";
    // Both stores are dropped, the skinned meshes and the mesh files, so that the last load starts
    // from the file on disk. No object uses the model at this point.
    ReleaseKeptSkinnedMeshes();
    D3DXReleaseMeshFiles();
    EXPECT_TRUE(draw() == first) << "loaded with nothing kept";
}

TEST_F(SkinPassFrame, WithoutTheirEffectsTheSkinnedPassesSaySo) {
    strtexture* t = AddPerson(0xFF800000u);
    ASSERT_NE(t, nullptr);
    t->m_bAdditive = 1;
    // Dropped only after the person is loaded and marked as a glow, so the additive pass has
    // something to draw and only the effect is lacking.
    EffectMgr.DeleteEffects();
    EXPECT_EQ(Frame(&ERenderer::RenderSkinmeshesAdditive) & 0x00FFFFFFu, 0x404040u);
    EXPECT_TRUE(testsupport::ConsoleHas("No skinnedmesh additive effect!"));
    EXPECT_EQ(Frame(&ERenderer::RenderSkinmeshesBW) & 0x00FFFFFFu, 0x404040u);
    EXPECT_TRUE(testsupport::ConsoleHas("No ambient effect!"));
}

}  // namespace

namespace {

TEST_F(PassFrame, HighDetailWaterMirrorsTheReflectionTargetOnlyWhereItIsBound) {
    testsupport::ScopedSettings saved;
    strtexture* t = AddWater("lake");
    ASSERT_NE(t, nullptr);
    // A red sky in the target; the camera looks level across the surface, so it sees the sky ahead.
    m_dir.Write("sky.tga", rendertest::Tga(1, 1, {0xFFFF0000u}));
    const strtexture* sky = Renderer.GetTextureRecord(Renderer.CreateTexture("sky.tga"));
    ASSERT_NE(sky, nullptr);
    // The pointer is borrowed from the sky's texture record, with no reference taken here, and
    // stands in for a rendered reflection.
    DepthMgr.m_pWaterTexture = sky->m_pTexture;

    // Only high detail together with shader model 3 mirrors the target; turning off either one
    // must leave the water's own blue, whose red is near 0.
    const struct {
        bool highDetail, ps30;
        bool mirrored;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const auto& c : cases) {
        Settings.HighDetail = c.highDetail;
        Settings.UsePS30 = c.ps30;
        const uint32_t got = Frame(&ERenderer::RenderSceneAmbientWater);
        if (c.mirrored)
            EXPECT_GT(Red(got), 0x60u) << std::hex << got << " high detail " << c.highDetail;
        else
            EXPECT_LT(Red(got), 0x10u) << std::hex << got << " high detail " << c.highDetail << " ps30 " << c.ps30;
    }
    // Cleared for the last case, and also so that DepthMgr does not point at a texture that
    // TearDown deletes.
    DepthMgr.m_pWaterTexture = nullptr;
    // Both switches are on again, so the missing target is the only reason left for the water not
    // to mirror.
    Settings.HighDetail = true;
    Settings.UsePS30 = true;
    const uint32_t unbound = Frame(&ERenderer::RenderSceneAmbientWater);
    EXPECT_GT(unbound & 0xFF, 0xE0u) << std::hex << unbound << ": without a target the water keeps its colour";
}

}  // namespace
