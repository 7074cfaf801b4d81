// The depth maps of shadow-casting lights drawn on a headless device, and the shadows the lit pass
// reads from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/Camera.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "render/DepthMgr.h"
#include "render/Env.h"
#include "render/RenderFixture.h"
#include "support/TestSupport.h"

namespace {

using rendertest::SampleEffect;

// A quad facing the camera at the origin and, between it and a point light above the camera's line,
// a small quad that shadows the quad's centre. Both are lit by the light and by nothing else.
class DepthMapFrame : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        Settings.UsePS30 = true;
        Settings.UseSkyLight = true;
        Settings.DrawShadows = true;
        Settings.ShadowMapsOn = true;
        Settings.DrawShadowcasterLitObjects = true;
        Settings.DrawSkylightLitObjects = true;
        Settings.ShadowQuality = 1;
        Settings.TextureQuality = 1;
        Settings.DepthStencilFormat = D3DFMT_D16;
        m_dir.Write("fx/skylight.fxc", SampleEffect("skylight.fxc"));
        m_dir.Write("fx/CubeDepth.fxc", SampleEffect("CubeDepth.fxc"));
        m_dir.Write("fx/Truck.fxc", SampleEffect("Truck.fxc"));
        EffectMgr.Init();
        Env.SetAmbientColour(0x00000000u, 0);
        Env.m_bSkyLightInUse[0] = false;
        rendertest::LookAtTheOriginFromTheFront();

        m_dir.Write("white.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
        m_dir.Write("white.x", rendertest::QuadX("white.tga"));
        EObjectDesc desc;
        desc.iType = OT_LIGHT;
        desc.vPosition = D3DXVECTOR3(0.0f, 0.6f, -2.0f);
        desc.fRange = 20.0f;
        desc.fLightPower = 1.0f;
        m_light = Engine.AddObject(&desc);
        ASSERT_NE(m_light, nullptr);
        m_light->m_dwFlags |= 0x10;
        m_ground = AddQuad(D3DXVECTOR3(0, 0, 0));
        m_caster = AddQuad(D3DXVECTOR3(0.0f, 0.3f, -1.0f));
        ASSERT_TRUE(m_ground && m_caster);
        const D3DXVECTOR3 small(0.15f, 0.15f, 0.15f);
        Engine.SetScale(m_caster, &small);
        DepthMgr.OnEnterWorld();
        DepthMgr.RequestDepthTexture(m_light);
        ASSERT_TRUE(m_light->m_bHasDepthMap);
        ASSERT_NE(DepthMgr.m_pCubeDepth[0], nullptr);
    }
    void TearDown() override {
        DepthMgr.OnExitWorld();
        DepthMgr.m_iNumCubeLights = DepthMgr.m_iNumFlatLights = 0;
        Renderer.ClearPassFlags();
        DeviceFixture::TearDown();
    }

    HOBJECT AddQuad(const D3DXVECTOR3& position) {
        EObjectDesc desc;
        desc.iType = OT_MESH;
        std::snprintf(desc.szFileName, sizeof desc.szFileName, "white.x");
        desc.vPosition = position;
        HOBJECT o = Engine.AddObject(&desc);
        if (!o) return nullptr;
        o->m_bVisible = 1;
        o->m_dwFlags |= OBJECT_FLAG_VISIBLE;
        o->m_hLights[0] = m_light;
        o->m_iNumLights = 1;
        return o;
    }

    // One frame as the engine draws it: the maps before the scene, then the passes; the grey level of
    // the pixel on the centre row, `dx` from the middle.
    int Frame(int dx) {
        Renderer.Update();
        m_ground->m_bShadowLit = 1;
        m_caster->m_bShadowLit = 1;
        Renderer.m_bHasLightLitMeshes = 1;
        Renderer.m_bHasSkyLitMeshes = 1;  // the truck pass runs with the sky-lit meshes
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        Renderer.PreRenderScene();
        Renderer.RenderScene();
        m_device->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        if (pixels.empty()) return -1;
        return static_cast<int>(pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2 + dx] &
                                0xFF);
    }

    // The map's value at a texel of one face, over the far distance; -1 when it cannot be read.
    float Texel(D3DCUBEMAP_FACES face, int x, int y) {
        const int size = DepthMgr.m_iCubeSize;
        IDirect3DSurface9* level = nullptr;
        IDirect3DSurface9* copy = nullptr;
        float value = -1.0f;
        if (FAILED(DepthMgr.m_pCubeDepth[0]->GetCubeMapSurface(face, 0, &level))) return value;
        if (SUCCEEDED(
                m_device->CreateOffscreenPlainSurface(size, size, D3DFMT_R32F, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            SUCCEEDED(m_device->GetRenderTargetData(level, copy))) {
            D3DLOCKED_RECT lr;
            if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
                value = reinterpret_cast<const float*>(static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch)[x];
                copy->UnlockRect();
            }
        }
        if (copy) copy->Release();
        level->Release();
        return value;
    }

    // Fills one face of the map with 0.5.
    void Mark(D3DCUBEMAP_FACES face) {
        IDirect3DSurface9* level = nullptr;
        IDirect3DSurface9* back = nullptr;
        ASSERT_TRUE(SUCCEEDED(DepthMgr.m_pCubeDepth[0]->GetCubeMapSurface(face, 0, &level)));
        D3DVIEWPORT9 saved = {};
        m_device->GetViewport(&saved);
        IDirect3DSurface9* backDepth = nullptr;
        m_device->GetRenderTarget(0, &back);
        m_device->GetDepthStencilSurface(&backDepth);
        m_device->SetRenderTarget(0, level);
        m_device->SetDepthStencilSurface(DepthMgr.m_pCubeDepthSurface[0]);
        m_device->SetViewport(&DepthMgr.m_LevelViewports[0]);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0);
        m_device->SetRenderTarget(0, back);
        m_device->SetDepthStencilSurface(backDepth);
        m_device->SetViewport(&saved);
        back->Release();
        if (backDepth) backDepth->Release();
        level->Release();
    }

    testsupport::ScopedSettings m_saved;
    HOBJECT m_light = nullptr;
    HOBJECT m_ground = nullptr;
    HOBJECT m_caster = nullptr;
};

TEST_F(DepthMapFrame, AGrantedMapIsDrawnOnceWithItsCastersAndMarkedValid) {
    EXPECT_FALSE(m_light->m_bDepthMapValid);
    Frame(0);
    EXPECT_TRUE(m_light->m_bDepthMapValid);
    EXPECT_TRUE(m_light->m_bDepthMapUsed) << "the lit pass read the map, so its grant is kept";
    const int size = DepthMgr.m_iCubeSize;
    // The caster lies ahead of the light along +z and a little below it, about 1.04 away; behind the
    // light, towards the camera, there is nothing.
    const float caster = Texel(D3DCUBEMAP_FACE_POSITIVE_Z, size / 2, size * 65 / 100);
    EXPECT_GT(caster, 1.0f / DepthMgr.m_fFar);
    EXPECT_LT(caster, 1.2f / DepthMgr.m_fFar);
    EXPECT_FLOAT_EQ(Texel(D3DCUBEMAP_FACE_NEGATIVE_Z, size / 2, size / 2), 1.0f);

    // Its content goes with a device reset; it is drawn again, and not looked up before that.
    DepthMgr.OnLostDevice();
    DepthMgr.OnResetDevice();
    EXPECT_FALSE(DepthMgr.IsDepthMapDrawn(m_light));
    DepthMgr.RenderDepthMaps();
    EXPECT_TRUE(DepthMgr.IsDepthMapDrawn(m_light));
    EXPECT_FLOAT_EQ(Texel(D3DCUBEMAP_FACE_POSITIVE_Z, size / 2, size * 65 / 100), caster);

    // A valid map is not drawn again: a caster moved without telling the light stays where it was.
    const D3DXVECTOR3 away(5.0f, 5.0f, 5.0f);
    m_caster->m_vPosition = away;
    DepthMgr.RenderDepthMaps();
    EXPECT_FLOAT_EQ(Texel(D3DCUBEMAP_FACE_POSITIVE_Z, size / 2, size * 65 / 100), caster);
    // A pose written again unchanged (the physics copies static bodies back every frame) marks the
    // map out of date, but it is not drawn again: a mark put into the map stays.
    const D3DXVECTOR3 still = D3DXVECTOR3(0.0f, 0.3f, -1.0f);
    m_caster->m_vPosition = still;
    Mark(D3DCUBEMAP_FACE_NEGATIVE_Z);
    Engine.SetPosition(m_caster, &still);
    EXPECT_FALSE(m_light->m_bDepthMapValid);
    DepthMgr.RenderDepthMaps();
    EXPECT_TRUE(m_light->m_bDepthMapValid);
    EXPECT_NEAR(Texel(D3DCUBEMAP_FACE_NEGATIVE_Z, size / 2, size / 2), 0.5f, 0.01f);
    // Moved through the engine, the caster marks its light's map out of date and it is drawn again.
    Engine.SetPosition(m_caster, &away);
    EXPECT_FALSE(m_light->m_bDepthMapValid);
    DepthMgr.RenderDepthMaps();
    EXPECT_GT(Texel(D3DCUBEMAP_FACE_POSITIVE_Z, size / 2, size * 65 / 100), 2.0f / DepthMgr.m_fFar)
        << "the quad behind, which the light lights too, is what the map holds there now";
}

TEST_F(DepthMapFrame, APixelBehindACasterIsDarkerThanOneInTheOpenOnlyWhereAMapIsDrawn) {
    struct Case {
        bool maps;
        bool casterShown;
        bool shadowed;
        const char* why;
    } const cases[] = {
        {true, true, true, "the map holds the caster"},
        {false, true, false, "without maps the light lights without shadows, the map drawn before unread"},
        {true, false, false, "a hidden mesh casts no shadow"},
    };
    for (const Case& c : cases) {
        Settings.ShadowMapsOn = c.maps;
        Engine.SetFlags(m_caster, c.casterShown ? OBJECT_FLAG_VISIBLE : 0, OBJECT_FLAG_VISIBLE);
        m_caster->m_bVisible = c.casterShown;
        if (c.maps) m_light->m_bDepthMapValid = 0;
        const int centre = Frame(0);
        const int open = Frame(8);
        EXPECT_GT(open, 100) << c.why;
        if (c.shadowed) {
            EXPECT_LT(centre, open / 3) << c.why;
        } else {
            EXPECT_GT(centre, 100) << c.why;
        }
    }
}

TEST_F(DepthMapFrame, APickupUnderTheLightIsStillDrawnByTheTruckPass) {
    // A pickup takes the lights of the road below it; the truck pass draws it lit by the sky and the
    // ambient light, which is all there is of it here.
    Env.SetAmbientColour(0x00808080u, 0);
    m_ground->m_bPickup = 1;
    EXPECT_GT(Frame(8), 0x60);
    EXPECT_LT(Frame(8), 0xA0) << "drawn once, without the point light";
}

TEST_F(DepthMapFrame, AProjectorThrowsItsImageWithTheShadowsOfItsFlatMap) {
    // The point light goes dark; a projector up and to the left looks past the small quad at the
    // centre of the large one through an orthographic box of 8 x 8.
    m_light->m_bLightOn = 0;
    m_dir.Write("bialy.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    EObjectDesc desc;
    desc.iType = OT_PROJECTOR;
    desc.vPosition = D3DXVECTOR3(-1.5f, 0.0f, -1.5f);
    desc.Orientation = EOrientation(0.7853982f, 0.0f, 0.0f);
    HOBJECT projector = Engine.AddObject(&desc);
    ASSERT_NE(projector, nullptr);
    projector->m_dwFlags |= 0x10;
    projector->m_fProjectorWidth = projector->m_fProjectorHeight = 8.0f;
    Engine.SetRange(projector, 20.0f);
    ASSERT_NEAR(projector->m_vProjectorDirection.x, 0.7071f, 1e-3f);
    const D3DXVECTOR3 caster(-0.75f, 0.0f, -0.75f);
    Engine.SetPosition(m_caster, &caster);
    for (HOBJECT o : {m_ground, m_caster}) o->m_hLights[0] = projector;
    Settings.DrawProjectors = true;  // as the renderer's update sets it while the maps are on
    DepthMgr.OnEnterWorld();
    DepthMgr.RequestDepthTexture(projector);
    ASSERT_TRUE(projector->m_bHasDepthMap);

    const int centre = Frame(0);
    EXPECT_TRUE(projector->m_bDepthMapValid);
    const int open = Frame(8);
    EXPECT_GT(open, 150);
    EXPECT_LT(centre, open / 3);
    // Without the maps projectors are off (the renderer's update derives one from the other): no map
    // is drawn and the projector lights nothing.
    Settings.ShadowMapsOn = false;
    projector->m_bDepthMapValid = 0;
    EXPECT_EQ(Frame(8), 0);
    EXPECT_FALSE(projector->m_bDepthMapValid);
}

}  // namespace
