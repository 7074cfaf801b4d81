#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/EngineObject.h"
#include "core/Object.h"
#include "characters/SkinMesh.h"
#include "characters/SkinMeshBase.h"
#include "core/Settings.h"
#include "render/RenderStateCache.h"
#include "render/Env.h"
#include "render/Mesh.h"
#include "render/RenderFixture.h"
#include "render/SkyProjector.h"
#include "support/TestSupport.h"

namespace {

using rendertest::SampleEffect;

class RendererFrame : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        Settings.UsePS30 = true;
        Settings.DrawSkylightLitObjects = true;
        Settings.UseSkyLight = true;
        Settings.DrawShadows = false;
        Settings.TextureQuality = 1;
    }

    HOBJECT AddQuad(const char* file, const D3DXVECTOR3& position) {
        EObjectDesc desc;
        desc.iType = OT_MESH;
        BoundedCopyName(desc.szFileName, file);
        desc.vPosition = position;
        HOBJECT o = Engine.AddObject(&desc);
        EXPECT_NE(o, nullptr) << file;
        if (o) {
            o->m_bVisible = 1;
            o->m_dwFlags |= OBJECT_FLAG_VISIBLE;
        }
        return o;
    }
    static void BoundedCopyName(char* out, const char* in) { std::snprintf(out, OBJECT_FILE_NAME_SIZE, "%s", in); }

    // The sample sky-lit effects, a light falling straight onto quads at the origin seen from -z,
    // black ambient and no fog.
    void SetUpScene() {
        m_dir.Write("fx/skylight.fxc", SampleEffect("skylight.fxc"));
        m_dir.Write("fx/Truck.fxc", SampleEffect("Truck.fxc"));
        m_dir.Write("fx/SkyLightSkinmesh.fxc", SampleEffect("SkyLightSkinmesh.fxc"));
        EffectMgr.Init();
        Env.SetAmbientColour(0x00000000u, 0);
        const D3DXVECTOR3 light(0, 0, 1);
        Env.SetSkyLightDirection(0, &light);
        Env.SetSkyLightColour(0, 0x00FFFFFFu);
        Env.m_fSkyLightPower[0] = 1.0f;
        Env.m_bSkyLightInUse[0] = true;
        rendertest::LookAtTheOriginFromTheFront();
    }
    // One engine frame of the scene; the pixel at the screen's centre row, `dx` from the middle.
    uint32_t Frame(int dx) {
        Renderer.Update();
        Renderer.m_bHasSkyLitMeshes = Renderer.m_bHasSkyLitSkinMeshes = 1;
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        Renderer.PreRenderScene();
        Renderer.RenderScene();
        m_device->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        if (pixels.empty()) return 0xDEADBEEFu;
        return pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2 + dx];
    }

    // One lit pass alone, drawn after the object step prepared the shading and `between` changed it;
    // the pixel at the screen's centre row, `dx` from the middle.
    uint32_t PassFrame(const std::function<void()>& between, const std::function<void()>& pass, int dx = 0) {
        Renderer.Update();
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        Renderer.PreRenderScene();
        EngineObject.PrepareMeshLighting();
        between();
        pass();
        m_device->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        if (pixels.empty()) return 0xDEADBEEFu;
        return pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2 + dx];
    }

    testsupport::ScopedSettings m_saved;
};

int ListLength(strtexture* const* list) {
    int n = 0;
    while (list[n]) ++n;
    return n;
}

TEST_F(RendererFrame, TexturesOfVisibleMeshesEnterTheFrameLists) {
    m_dir.Write("a.tga", rendertest::Tga(1, 1, {0xFFFF0000u}));
    m_dir.Write("b.tga", rendertest::Tga(1, 1, {0xFF00FF00u}));
    m_dir.Write("sprite.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    m_dir.Write("a.x", rendertest::QuadX("textures\\\\a.tga"));
    m_dir.Write("b.x", rendertest::QuadX("b.tga"));
    HOBJECT a = AddQuad("a.x", D3DXVECTOR3(0, 0, 0));
    HOBJECT b = AddQuad("b.x", D3DXVECTOR3(5, 0, 0));
    ASSERT_TRUE(a && b);
    const HTEXTURE sprite = Renderer.CreateTexture("sprite.tga");
    EXPECT_EQ(Renderer.CreateTexture("SPRITE.TGA"), sprite) << "names compare ignoring case";
    b->m_bVisible = 0;

    Renderer.BuildTextureLists();
    ASSERT_EQ(ListLength(Renderer.m_MeshTextureList), 1);
    EXPECT_STREQ(Renderer.m_MeshTextureList[0]->m_szName, "a.tga") << "the directory part is dropped";
    ASSERT_EQ(ListLength(Renderer.m_NonMeshTextureList), 1) << "b.tga has an invisible user: in neither list";
    EXPECT_EQ(Renderer.m_NonMeshTextureList[0]->m_hTexture, sprite);
    EXPECT_EQ(ListLength(Renderer.m_FrameTextureList), 1);

    b->m_bVisible = 1;
    Renderer.BuildTextureLists();
    EXPECT_EQ(ListLength(Renderer.m_MeshTextureList), 2);
    Engine.DeleteObject(a);
    Renderer.BuildTextureLists();
    ASSERT_EQ(ListLength(Renderer.m_MeshTextureList), 1) << "a destroyed mesh leaves the user lists";
    EXPECT_STREQ(Renderer.m_MeshTextureList[0]->m_szName, "b.tga");
}

TEST_F(RendererFrame, ListsGroupLikeTexturesAndPutTranslucentOnesLast) {
    strtexture t[4] = {};
    strtexture* list[5] = {&t[0], &t[1], &t[2], &t[3], nullptr};
    t[0].m_bTranslucent = t[2].m_bTranslucent = 1;
    Renderer.SortTextureList(list);
    EXPECT_EQ(list[0], &t[3]);
    EXPECT_EQ(list[1], &t[1]);
    EXPECT_EQ(list[2], &t[2]);
    EXPECT_EQ(list[3], &t[0]);

    for (const char* name : {"one.tga", "two.tga", "three.tga"})
        m_dir.Write(name, rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    m_dir.Write("one.x", rendertest::QuadX("one.tga"));
    m_dir.Write("two.x", rendertest::QuadX("two.tga"));
    m_dir.Write("three.x", rendertest::QuadX("three.tga"));
    AddQuad("one.x", D3DXVECTOR3(0, 0, 0));
    AddQuad("two.x", D3DXVECTOR3(0, 0, 0));
    AddQuad("three.x", D3DXVECTOR3(0, 0, 0));
    Renderer.BuildTextureLists();
    // The walk meets the newest record first, and each equal texture goes before the first equal entry.
    ASSERT_EQ(ListLength(Renderer.m_MeshTextureList), 3);
    EXPECT_STREQ(Renderer.m_MeshTextureList[0]->m_szName, "one.tga");
    EXPECT_STREQ(Renderer.m_MeshTextureList[2]->m_szName, "three.tga");
}

TEST_F(RendererFrame, OneFrameDrawsALitTexturedQuad) {
    SetUpScene();
    ASSERT_NE(EffectMgr.FindEffect("skylight"), nullptr);
    // Left half of the texture red, right half blue.
    m_dir.Write("wall.tga", rendertest::Tga(4, 1, {0xFFFF0000u, 0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu}));
    m_dir.Write("wall.x", rendertest::QuadX("wall.tga"));
    ASSERT_NE(AddQuad("wall.x", D3DXVECTOR3(0, 0, 0)), nullptr);

    // The light falls straight on the quad (n.l = 1), so the texture shows at full strength.
    const uint32_t left = Frame(-4), right = Frame(4), corner = Frame(-static_cast<int>(rendertest::kWidth) / 2 + 1);
    EXPECT_GT((left >> 16) & 0xFF, 0xE0u) << std::hex << left;
    EXPECT_LT(left & 0xFF, 0x20u) << std::hex << left;
    EXPECT_GT(right & 0xFF, 0xE0u) << std::hex << right;
    EXPECT_LT((right >> 16) & 0xFF, 0x20u) << std::hex << right;
    EXPECT_EQ(corner & 0x00FFFFFFu, 0u) << "outside the quad the clear colour stays";

    // Turned away from the light, only the (black) ambient is left.
    const D3DXVECTOR3 behind(0, 0, -1);
    Env.SetSkyLightDirection(0, &behind);
    const uint32_t unlit = Frame(-4);
    EXPECT_LT((unlit >> 16) & 0xFF, 0x10u) << std::hex << unlit;
}

TEST_F(RendererFrame, TrucksAreDrawnByTheTruckPassInTheirPaint) {
    SetUpScene();
    m_dir.Write("white.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    m_dir.Write("truck.x", rendertest::QuadX("white.tga"));
    HOBJECT truck = AddQuad("truck.x", D3DXVECTOR3(0, 0, 0));
    ASSERT_NE(truck, nullptr);
    truck->m_bHasDents = 1;
    truck->m_bUsePaintColor = 1;
    truck->m_vPaintColor = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    const uint32_t painted = Frame(0);
    EXPECT_GT((painted >> 8) & 0xFF, 0xE0u) << std::hex << painted;
    EXPECT_LT((painted >> 16) & 0xFF, 0x20u) << std::hex << painted << ": drawn once, by the truck pass only";

    // Unpainted, and painted in colour 0 (a new profile's trucks): the texture shows, not black.
    for (const uint8_t use : {0, 1}) {
        truck->m_bUsePaintColor = use;
        truck->m_vPaintColor = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        const uint32_t plain = Frame(0);
        EXPECT_GT((plain >> 16) & 0xFF, 0xE0u) << std::hex << plain << " use paint " << int(use);
        EXPECT_GT((plain >> 8) & 0xFF, 0xE0u) << std::hex << plain << " use paint " << int(use);
    }

    HEFFECT skylight = EffectMgr.FindEffect("skylight");
    ASSERT_NE(skylight, nullptr);
    EffectMgr.DeleteEffects();  // without effects every pass stops at its start and the frame goes on
    EXPECT_EQ(Frame(0) & 0x00FFFFFFu, 0u);
}

TEST_F(RendererFrame, SkinnedUsersListTheirTexturesAndLeaveTranslucentOnesForTheirOwnCall) {
    SetUpScene();
    Settings.DrawModels = true;
    m_dir.Write("skin.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    m_dir.Write("shared.x", rendertest::QuadX("skin.tga"));
    HOBJECT mesh = AddQuad("shared.x", D3DXVECTOR3(0, 0, 0));
    ASSERT_NE(mesh, nullptr);
    EObject owner;
    owner.m_bVisible = 1;
    owner.m_dwFlags = OBJECT_FLAG_VISIBLE;
    ESkinMesh skin;
    skin.m_hObject = &owner;
    const HTEXTURE h = Renderer.CreateTextureForSkinMesh("models\\skin.tga", &skin, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(Renderer.CreateTextureForSkinMesh("skin.tga", &skin, 0), h) << "the same subset is entered once";

    Renderer.BuildTextureLists();
    int n = 0;
    while (Renderer.m_FrameTextureList[n]) ++n;
    EXPECT_EQ(n, 2) << "a texture of a mesh and a skinned mesh stands in both lists";
    EXPECT_EQ(Renderer.m_SkinMeshTextureList[0]->m_hTexture, h);

    Renderer.GetTextureRecord(h)->m_bTranslucent = 1;
    Renderer.m_bHasSkinTranslucent = 0;
    Renderer.RenderSkinmeshesSkylight(false);
    EXPECT_TRUE(Renderer.m_bHasSkinTranslucent);
    Renderer.RenderSkinmeshesSkylight(true);
    EXPECT_FALSE(RenderStateCache.m_bTechniqueBegun) << "every pass ends its technique";
    EXPECT_FALSE(RenderStateCache.m_bAlphaBlendOn);
    Renderer.RemoveSkinMeshFromTextures(&skin);
    EXPECT_EQ(Renderer.GetTextureRecord(h)->m_pSkinMeshUsers, nullptr);
}

// A skinned model of `bones` bones under its root, each moving one quad facing -z: the last bone's
// quad (half size 0.3) at the model's origin, every other one far below, all in one material.
std::string ManyBonesX(int bones) {
    std::string vertices, faces, frames, weights;
    for (int b = 0; b < bones; ++b) {
        const float y = b + 1 < bones ? -50.0f : 0.0f;
        const char* corner[4] = {"-0.3;%.1f;0;", "-0.3;%.1f;0;", "0.3;%.1f;0;", "0.3;%.1f;0;"};
        const float dy[4] = {-0.3f, 0.3f, 0.3f, -0.3f};
        for (int i = 0; i < 4; ++i) {
            char v[64];
            std::snprintf(v, sizeof v, corner[i], static_cast<double>(y + dy[i]));
            vertices += std::string(b || i ? ",\n" : "") + v;
        }
        const int f = b * 4;
        faces += (b ? ",\n" : "") + std::string("3;") + std::to_string(f) + "," + std::to_string(f + 1) + "," +
                 std::to_string(f + 2) + ";,\n3;" + std::to_string(f) + "," + std::to_string(f + 2) + "," +
                 std::to_string(f + 3) + ";";
        char t[64];
        std::snprintf(t, sizeof t, "0,%.1f,0,1;;", static_cast<double>(y));
        const std::string name = "Bone" + std::to_string(b);
        frames += " Frame " + name + " { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, " + t + " } }\n";
        std::snprintf(t, sizeof t, "0,%.1f,0,1;;", static_cast<double>(-y));
        weights += " SkinWeights { \"" + name + "\"; 4; " + std::to_string(f) + "," + std::to_string(f + 1) + "," +
                   std::to_string(f + 2) + "," + std::to_string(f + 3) + "; 1,1,1,1; 1,0,0,0, 0,1,0,0, 0,0,1,0, " + t +
                   " }\n";
    }
    const std::string n = std::to_string(bones * 4), tris = std::to_string(bones * 2);
    std::string normals, uvs, materials;
    for (int i = 0; i < bones * 4; ++i) {
        normals += std::string(i ? "," : "") + "0;0;-1;";
        uvs += std::string(i ? "," : "") + "0.5;0.5;";
    }
    for (int i = 0; i < bones * 2; ++i) materials += std::string(i ? "," : "") + "0";
    return "xof 0303txt 0032\nFrame Bip01 {\n FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n"
           " Mesh body {\n " +
           n + ";\n" + vertices + ";\n " + tris + ";\n" + faces +
           ";\n"
           " MeshNormals { " +
           n + "; " + normals + "; " + tris + "; " + faces +
           "; }\n"
           " MeshTextureCoords { " +
           n + "; " + uvs +
           "; }\n"
           " MeshMaterialList { 1; " +
           tris + "; " + materials +
           ";; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; "
           "TextureFilename { \"skin.tga\"; } } }\n"
           " XSkinMeshHeader { 1; 1; " +
           std::to_string(bones) + "; }\n" + weights + " }\n" + frames + "}\n";
}

// Forty bones share one palette: the quad of the last of them (palette entry 39) is drawn where its
// bone puts it, to the right of the centre, where the object stands.
TEST_F(RendererFrame, ASkinWhosePaletteHoldsFortyBonesDrawsTheLastOneWhereItsBoneIs) {
    SetUpScene();
    Settings.DrawModels = true;
    m_dir.Write("skin.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    m_dir.Write("models/many/many.x", ManyBonesX(40));
    EObjectDesc desc;
    desc.Reset();
    desc.iType = OT_SKINMESH;
    BoundedCopyName(desc.szFileName, "models\\many\\many.x");
    desc.vPosition = D3DXVECTOR3(0.6f, 0, 0);
    HOBJECT man = Engine.AddObject(&desc);
    ASSERT_NE(man, nullptr);
    man->m_bVisible = 1;
    man->m_dwFlags |= OBJECT_FLAG_VISIBLE;
    ESkinMesh* skin = SkinMeshOf(man);
    ASSERT_NE(skin, nullptr);
    skin->UpdateBoneMatrices();  // at the object's position, as the engine's frame does
    ASSERT_EQ(skin->m_iNumPalettes, 1);
    const D3DXMESHCONTAINER_DERIVED* c = skin->m_pMeshes[0].pMeshContainer;
    EXPECT_EQ(c->NumAttributeGroups, 1u) << "one group holds all forty bones";
    EXPECT_EQ(c->NumPaletteEntries, 40u);

    const uint32_t right = Frame(7), centre = Frame(0);
    EXPECT_GT(right & 0xFF, 0x20u) << std::hex << right;
    EXPECT_EQ(centre & 0x00FFFFFFu, 0u) << std::hex << centre << ": not at the model's origin";
    Engine.DeleteObject(man);
}

// The sky-lit passes send what the object step prepared for each object: its ambient and fog
// colours and fog distances (the skinned-mesh pass too), and the eye in the object's own space, from
// which the effects measure the fog's distance. Each case changes one prepared value after the step.
TEST_F(RendererFrame, TheLitPassesSendTheShadingTheObjectStepPrepared) {
    SetUpScene();
    Settings.DrawModels = true;
    Env.m_bSkyLightInUse[0] = false;  // ambient and fog alone
    m_dir.Write("white.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    m_dir.Write("white.x", rendertest::QuadX("white.tga"));
    m_dir.Write("skin.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    m_dir.Write("models/one/one.x", ManyBonesX(1));
    HOBJECT mesh = AddQuad("white.x", D3DXVECTOR3(0, 0, 0));
    HOBJECT truck = AddQuad("white.x", D3DXVECTOR3(0, 0, 0));
    EObjectDesc desc;
    desc.Reset();
    desc.iType = OT_SKINMESH;
    BoundedCopyName(desc.szFileName, "models\\one\\one.x");
    HOBJECT man = Engine.AddObject(&desc);
    ASSERT_TRUE(mesh && truck && man);
    truck->m_bHasDents = 1;
    man->m_bVisible = 1;
    man->m_dwFlags |= OBJECT_FLAG_VISIBLE | 0x80000;  // no Fresnel rim over the ambient light
    SkinMeshOf(man)->UpdateBoneMatrices();

    const D3DXVECTOR4 red(1, 0, 0, 1), blue(0, 0, 1, 1);
    const std::function<void()> meshes = [] { Renderer.RenderMeshesSkylight(false); },
                                trucks = [] { Renderer.RenderTruckSkylight30(false); },
                                skins = [] { Renderer.RenderSkinmeshesSkylight(false); };
    auto ambient = [&](HOBJECT o) { return [o, red] { o->m_vAmbientColor = red; }; };
    auto fog = [&](HOBJECT o) {
        return [o, blue] {
            o->m_vFogColor = blue;
            o->m_fFogFar = 1.0f;
            o->m_fFogNear = 0.0f;
        };
    };
    // Fog from 99 to 100: none at the camera's 3, all of it with the eye put 1000 away.
    auto eyeFar = [&](HOBJECT o, float z) {
        return [o, blue, z] {
            o->m_vFogColor = blue;
            o->m_fFogFar = 100.0f;
            o->m_fFogNear = 99.0f;
            o->m_vEyeInObjectSpace = D3DXVECTOR4(0, 0, z, 1);
        };
    };
    struct Case {
        const char* what;
        HOBJECT shown;
        std::function<void()> pass;
        std::function<void()> between;
        uint32_t expected;
    } const cases[] = {
        {"mesh ambient", mesh, meshes, ambient(mesh), 0xFF0000u},
        {"mesh fog", mesh, meshes, fog(mesh), 0x0000FFu},
        {"mesh eye near", mesh, meshes, eyeFar(mesh, -3.0f), 0x000000u},
        {"mesh eye far", mesh, meshes, eyeFar(mesh, -1000.0f), 0x0000FFu},
        {"truck ambient", truck, trucks, ambient(truck), 0xFF0000u},
        {"truck eye far", truck, trucks, eyeFar(truck, -1000.0f), 0x0000FFu},
        {"skinned ambient", man, skins, ambient(man), 0xFF0000u},
        {"skinned fog", man, skins, fog(man), 0x0000FFu},
    };
    for (const Case& c : cases) {
        for (HOBJECT o : {mesh, truck, man}) o->m_bVisible = o == c.shown;
        const uint32_t pixel = PassFrame(c.between, c.pass) & 0x00FFFFFFu;
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF), 8)
                << c.what << " " << std::hex << pixel;
    }
    Engine.DeleteObject(man);
}

// An effect whose techniques each paint one colour, to see which technique a pass chose.
std::string ColourTechniques(const std::vector<std::pair<std::string, std::string>>& techniques) {
    std::string fx =
        "param float4x4 g_mWorldViewProjection\n"
        "glsl vs\nvoid main() { gl_Position = qzClip(g_mWorldViewProjection * vec4(qzPosition.xyz, 1.0)); }\nend\n"
        "glsl fs\nout vec4 colour;\nvoid main() { colour = vec4(COLOUR, 1.0); }\nend\n";
    for (const auto& [name, colour] : techniques)
        fx += "technique " + name + "\npass p0\nvertex vs\nfragment fs\ndefine COLOUR vec3(" + colour + ")\nend\n";
    return fx;
}

TEST_F(RendererFrame, PassesLookUpNoShadowMapThatIsNotDrawnAndNoImageTwice) {
    SetUpScene();
    m_dir.Write("fx/skylight.fxc", ColourTechniques({{"RenderScene", "0,0,0"},
                                                     {"RenderScene000", "0,1,0"},
                                                     {"RenderScene000NoNormal", "0,0,1"},
                                                     {"RenderScene100", "1,0,0"},
                                                     {"RenderScene100NoNormal", "1,0,1"}}));
    EffectMgr.DeleteEffects();
    EffectMgr.Init();
    m_dir.Write("plain.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    m_dir.Write("bumpy.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    m_dir.Write("bumpy_n.tga", rendertest::Tga(1, 1, {0xFF8080FFu}));
    m_dir.Write("plain.x", rendertest::QuadX("plain.tga"));
    m_dir.Write("bumpy.x", rendertest::QuadX("bumpy.tga"));
    HOBJECT plain = AddQuad("plain.x", D3DXVECTOR3(0, 0, 0));
    HOBJECT bumpy = AddQuad("bumpy.x", D3DXVECTOR3(0, 0, 0));
    ASSERT_TRUE(plain && bumpy);
    strtexture* bumpyTexture = Renderer.GetTextureRecord(Renderer.CreateTexture("bumpy.tga"));
    ASSERT_NE(bumpyTexture, nullptr);
    bumpyTexture->m_pNormal = Renderer.GetTextureRecord(Renderer.CreateTexture("bumpy_n.tga"));
    ASSERT_NE(bumpyTexture->m_pNormal, nullptr);

    struct Case {
        bool shadows;
        bool plainShown;
        uint32_t expected;
        const char* why;
    } cases[] = {
        {false, true, 0x0000FFu, "no normal map: the variant without the lookup"},
        {true, true, 0x0000FFu, "shadows on, but no shadow map is drawn: no shadow lookup"},
        {true, false, 0x00FF00u, "a normal map of its own: the technique the name gives"},
        {false, false, 0x00FF00u, "shadows off"},
    };
    for (const Case& c : cases) {
        Settings.DrawShadows = c.shadows;
        plain->m_bVisible = c.plainShown;
        bumpy->m_bVisible = !c.plainShown;
        EXPECT_EQ(Frame(0) & 0x00FFFFFFu, c.expected) << c.why;
    }
}

TEST_F(RendererFrame, OpaqueUsersDrawNearestFirstAndTranslucentOnesFarthestFirst) {
    SetUpScene();
    m_dir.Write("shared.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    m_dir.Write("shared.x", rendertest::QuadX("shared.tga"));
    // Added in no order of depth; the user list holds them newest first.
    const float depths[] = {4.0f, 1.0f, 9.0f, 2.0f};
    std::vector<HOBJECT> objects;
    for (float z : depths) objects.push_back(AddQuad("shared.x", D3DXVECTOR3(0, 0, z)));
    strtexture* t = Renderer.GetTextureRecord(Renderer.CreateTexture("shared.tga"));
    ASSERT_NE(t, nullptr);
    auto order = [&] {
        std::vector<float> z;
        const strlistameshy* prev = nullptr;
        for (const strlistameshy* u = t->m_pMeshUsers; u; prev = u, u = u->pNext) {
            EXPECT_EQ(u->pPrev, prev) << "the list stays linked both ways";
            z.push_back(u->hOwner->m_vPosition.z);
        }
        return z;
    };
    Renderer.SortMeshUsers(t);
    EXPECT_EQ(order(), (std::vector<float>{1.0f, 2.0f, 4.0f, 9.0f})) << "the camera looks from z = -3";
    t->m_bTranslucent = 1;
    Renderer.SortMeshUsers(t);
    EXPECT_EQ(order(), (std::vector<float>{9.0f, 4.0f, 2.0f, 1.0f}));
    t->m_bTranslucent = 0;
    Engine.DeleteObject(objects[2]);
    Renderer.SortMeshUsers(t);
    EXPECT_EQ(order(), (std::vector<float>{1.0f, 2.0f, 4.0f}));
    // Users out of sight are not sorted: they follow the drawn ones in the order they had.
    objects[1]->m_bVisible = 0;
    Renderer.SortMeshUsers(t);
    EXPECT_EQ(order(), (std::vector<float>{2.0f, 4.0f, 1.0f}));
    objects[1]->m_bVisible = 1;
    Renderer.SortMeshUsers(t);
    EXPECT_EQ(order(), (std::vector<float>{1.0f, 2.0f, 4.0f}));
}

}  // namespace

namespace {

// A frame of the sky-lit scene with the sky projector's map: a quad facing the camera at the origin,
// lit slantwise by sky light 0, and a small quad up the light that casts its shadow onto the
// centre of the first.
class SkyShadowFrame : public RendererFrame {
protected:
    void SetUp() override {
        RendererFrame::SetUp();
        SetUpScene();
        m_dir.Write("fx/SkyDepth.fxc", SampleEffect("SkyDepth.fxc"));
        EffectMgr.DeleteEffects();
        EffectMgr.Init();
        const D3DXVECTOR3 slant(1, 0, 1);
        Env.SetSkyLightDirection(0, &slant);
        m_dir.Write("white.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
        m_dir.Write("white.x", rendertest::QuadX("white.tga"));
        m_ground = AddQuad("white.x", D3DXVECTOR3(0, 0, 0));
        m_caster = AddQuad("white.x", D3DXVECTOR3(-1, 0, -1));
        const D3DXVECTOR3 small(0.3f, 0.3f, 0.3f);
        Engine.SetScale(m_caster, &small);
        Settings.DrawShadows = true;
        Settings.CarShadows = false;
        Settings.RecalculateSkyShadow = true;
        Settings.DepthStencilFormat = D3DFMT_D16;
        SkyProjector.Create();
        SkyProjector.SetSlotParams(0, 256, 8, 20, 0.26f);
    }
    void TearDown() override {
        SkyProjector.Destroy();
        SkyProjector.SetSlotParams(0, 2048, 1280, 2000, 0.26f);
        RendererFrame::TearDown();
    }
    static int Grey(uint32_t pixel) { return static_cast<int>(pixel & 0xFF); }
    // The small quad as a moving object near the camera, which the detailed map shows, or as a still one.
    void MakeDetailCaster(bool moving) {
        const uint32_t flagMoving = 0x400000;
        Engine.SetFlags(m_caster, moving ? flagMoving : 0, flagMoving);
        m_caster->m_bNearDynamicCaster = moving ? 1 : 0;
        m_caster->m_fDistanceToCamera = 3.0f;
    }

    HOBJECT m_ground = nullptr;
    HOBJECT m_caster = nullptr;
};

TEST_F(SkyShadowFrame, ACasterShadowsTheLitQuadOnlyWhileTheMapIsDrawnAndHoldsIt) {
    ASSERT_TRUE(m_ground && m_caster);
    struct Case {
        bool shadows;
        bool casterShown;
        bool shadowed;
        const char* why;
    } const cases[] = {
        {false, true, false, "shadows off: no map, the lit technique without lookup"},
        {true, true, true, "the map holds the caster"},
        {true, false, false, "a hidden mesh casts no shadow"},
    };
    for (const Case& c : cases) {
        Settings.DrawShadows = c.shadows;
        Engine.SetFlags(m_caster, c.casterShown ? OBJECT_FLAG_VISIBLE : 0, OBJECT_FLAG_VISIBLE);
        SkyProjector.InvalidateShadowMaps();
        const int centre = Grey(Frame(0));
        EXPECT_EQ(SkyProjector.HasShadowMap(0), c.shadows) << c.why;
        if (c.shadowed) {
            EXPECT_LT(centre, 60) << c.why;
        } else {
            EXPECT_GT(centre, 150) << c.why;
        }
        // Beside the shadow the quad stays lit.
        EXPECT_GT(Grey(Frame(8)), 150) << c.why;
    }
}

TEST_F(SkyShadowFrame, ASlotWhoseTargetCannotBeMadeIsTriedAtEveryRequestAndSaidOnceAWorld) {
    Settings.DepthStencilFormat = 0;  // no depth surface of this format can be made
    SkyProjector.ReleaseRenderTextures();
    auto said = [] {
        int n = 0;
        for (const std::string& line : testsupport::ConsoleLines())
            n += line.find("Sky Shadow depth not created") != std::string::npos;
        return n;
    };
    Console.ClearOutput();
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(SkyProjector.SetRenderTarget(0));
    EXPECT_EQ(SkyProjector.m_pShadowTexture[0], nullptr);
    EXPECT_EQ(said(), 1);
    SkyProjector.Destroy();
    SkyProjector.Create();
    EXPECT_FALSE(SkyProjector.SetRenderTarget(0));
    EXPECT_EQ(said(), 2) << "the next world says it again";
}

TEST_F(SkyShadowFrame, TheBasicVariantIsLeftOutWhereThePassUsesTheDetailedShadowMap) {
    m_dir.Write("fx/skylight.fxc", ColourTechniques({{"RenderScene100", "1,0,0"},
                                                     {"RenderScene100NoNormal", "0,0,1"},
                                                     {"RenderScene100Basic", "0,1,0"}}));
    EffectMgr.DeleteEffects();
    EffectMgr.Init();
    // Slot 3 follows sky light 0; with a single sky light its use flag stays off, so only the drawn
    // detailed map tells the pass that the Basic variant (which has no lookup of it) will not do.
    Env.m_bSkyLightInUse[3] = true;
    Settings.SingleSkyLight = true;
    Settings.ShadowQuality = 2;
    const struct {
        bool carShadows;
        bool detailCaster;
        uint32_t expected;
        const char* why;
    } cases[] = {
        {false, true, 0x00FF00u, "no detailed map: Basic"},
        {true, false, 0x00FF00u, "the detailed map holds no caster: it is left out, and Basic will do"},
        {true, true, 0x0000FFu, "the detailed map drawn and used: the variant that looks it up"},
    };
    for (const auto& c : cases) {
        Settings.CarShadows = c.carShadows;
        MakeDetailCaster(c.detailCaster);
        EXPECT_EQ(Frame(8) & 0x00FFFFFFu, c.expected) << c.why;
        EXPECT_EQ(SkyProjector.HasShadowMap(SKY_PROJECTOR_DETAIL_SLOT), c.carShadows && c.detailCaster) << c.why;
    }
    Env.m_bSkyLightInUse[3] = false;
}

// A texture the Basic variant cannot draw takes the variant without the detailed map's lookup
// wherever that map is not looked up, and the one with it where it is.
TEST_F(SkyShadowFrame, TheCarShadowLookupIsLeftOutWhereTheDetailedMapIsNotLookedUp) {
    m_dir.Write("fx/skylight.fxc", ColourTechniques({{"RenderScene100NoNormal", "0,0,1"},
                                                     {"RenderScene100NoNormalNoCarShadow", "0,1,0"}}));
    EffectMgr.DeleteEffects();
    EffectMgr.Init();
    Settings.ShadowQuality = 2;
    const struct {
        bool carShadows;
        bool detailCaster;
        uint32_t expected;
        const char* why;
    } cases[] = {
        {false, true, 0x00FF00u, "car shadows off: no lookup of the detailed map"},
        {true, false, 0x00FF00u, "the detailed map holds no caster: no lookup"},
        {true, true, 0x0000FFu, "the detailed map drawn and the quad in its reach: the lookup"},
    };
    for (const auto& c : cases) {
        Settings.CarShadows = c.carShadows;
        MakeDetailCaster(c.detailCaster);
        EXPECT_EQ(Frame(8) & 0x00FFFFFFu, c.expected) << c.why;
    }
}

// The garage view reads the sky light's shadow maps it binds, on either technique: a showroom caster
// darkens the showroom quad where the map holds it, and with shadows off (no map bound) it is lit.
TEST_F(SkyShadowFrame, TheGarageViewReadsTheShadowMapItBinds) {
    ASSERT_TRUE(m_ground && m_caster);
    const uint32_t kShowroom = 0x2000000;
    Engine.SetFlags(m_ground, kShowroom, kShowroom);
    Engine.SetFlags(m_caster, kShowroom, kShowroom);
    auto garage = [this](bool basePath, int dx) {
        Renderer.Update();
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        Renderer.PreRenderScene();
        EngineObject.PrepareShowroomMeshLighting();
        Renderer.RenderGaraz(basePath);
        m_device->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        if (pixels.empty()) return 0xDEADBEEFu;
        return pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2 + dx];
    };
    for (const bool basePath : {false, true}) {
        for (const bool shadows : {true, false}) {
            Settings.DrawShadows = shadows;
            SkyProjector.InvalidateShadowMaps();
            const uint32_t centre = garage(basePath, 0), beside = garage(basePath, 8);
            EXPECT_EQ(SkyProjector.HasShadowMap(0), shadows);
            // The showroom's ambient red is 50 of 255; the sky light adds 0.71 of full, 0.15 of that
            // in shadow.
            const int red = static_cast<int>((centre >> 16) & 0xFF);
            if (shadows) {
                EXPECT_LT(red, 110) << std::hex << centre << " base path " << basePath;
            } else {
                EXPECT_GT(red, 180) << std::hex << centre << " base path " << basePath;
            }
            EXPECT_GT(static_cast<int>((beside >> 16) & 0xFF), 180) << std::hex << beside << " base path " << basePath;
        }
    }
}

// The lit pass finds a point's place in the shadow map through the object's prepared world-view
// matrix: moved aside in it, the quad's centre no longer looks up the caster's shadow.
TEST_F(SkyShadowFrame, TheLitPassLooksUpTheShadowThroughThePreparedWorldView) {
    ASSERT_TRUE(m_ground && m_caster);
    for (const float aside : {0.0f, 3.0f}) {
        SkyProjector.InvalidateShadowMaps();
        auto move = [this, aside] { m_ground->m_mWorldView._41 += aside; };
        const int centre = Grey(PassFrame(move, [] { Renderer.RenderMeshesSkylight(false); }));
        if (aside == 0.0f) {
            EXPECT_LT(centre, 60);
        } else {
            EXPECT_GT(centre, 150) << "looked up " << aside << " aside";
        }
    }
}

TEST_F(SkyShadowFrame, TheDetailedMapIsDrawnAgainWhenItsCasterMovesAndKeptWhileNothingDoes) {
    Settings.CarShadows = true;
    Settings.ShadowQuality = 0;
    MakeDetailCaster(true);
    EXPECT_LT(Grey(Frame(0)), 60) << "the moving caster shadows the quad through the detailed map";
    EXPECT_TRUE(SkyProjector.HasShadowMap(SKY_PROJECTOR_DETAIL_SLOT));
    SkyProjector.m_fTimeSinceShadow = 1.0f;
    EXPECT_LT(Grey(Frame(0)), 60);
    EXPECT_GT(SkyProjector.m_fTimeSinceShadow, 0.0f) << "nothing moved: no map was drawn again";
    const D3DXVECTOR3 aside(-1, 0, -4);
    Engine.SetPosition(m_caster, &aside);
    EXPECT_GT(Grey(Frame(0)), 150) << "the caster moved: the map is drawn again without its old shadow";
    EXPECT_EQ(SkyProjector.m_fTimeSinceShadow, 0.0f);
}

// Where the detailed map can give a shadow: a box in its square and in front of its far depth.
TEST(SkyProjectorReach, ABoxIsInReachOfTheDetailedMapOnlyWhereItsLookupCanFindAShadow) {
    ESkyProjector sky;
    const int s = SKY_PROJECTOR_DETAIL_SLOT;
    // Straight down from 50 above the origin over an 80 x 80 square, 100 deep.
    const D3DXVECTOR3 eye(0, 50, 0), at(0, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&sky.m_mView[s], &eye, &at, &up);
    D3DXMatrixOrthoLH(&sky.m_mProjection[s], 80.0f, 80.0f, 1.0f, 100.0f);
    const struct {
        D3DXVECTOR3 at;
        bool inReach;
        const char* why;
    } cases[] = {
        {{0, 0, 0}, true, "under the light camera"},  {{40.5f, 0, 0}, true, "straddling the square's edge"},
        {{42, 0, 0}, false, "beyond the edge in x"},  {{0, 0, -45}, false, "beyond the edge in z"},
        {{0, -60, 0}, false, "beyond the far depth"},
    };
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const auto& c : cases) {
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, c.at.x, c.at.y, c.at.z);
        EXPECT_EQ(sky.InDetailReach(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(1, 1, 1), world), c.inReach) << c.why;
    }
}

}  // namespace
