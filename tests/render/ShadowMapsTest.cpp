// Depth-map grants, projector matrices and the sky projector's slot rules, without a device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Settings.h"
#include "render/DepthMgr.h"
#include "render/Env.h"
#include "render/Projector.h"
#include "render/RenderFixture.h"
#include "render/SkyProjector.h"
#include "support/TestSupport.h"

namespace {

struct ShadowMaps : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings savedSettings;
    std::string savedStart = Console.GetStartDirectory();

    void SetUp() override {
        Console.SetStartDirectory(dir.Path().c_str());
        dir.Write("bialy.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
        Console.ClearOutput();
    }
    void TearDown() override {
        Engine.DeleteAllObjects();
        DepthMgr.OnExitWorld();
        DepthMgr.m_iNumCubeLights = DepthMgr.m_iNumFlatLights = 0;
        SkyProjector.Destroy();
        Console.SetStartDirectory(savedStart.c_str());
    }
    static HOBJECT Add(int32_t type, const char* name, const char* file = "") {
        EObjectDesc desc;
        desc.iType = type;
        std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", file);
        HOBJECT o = Engine.AddObject(&desc);
        if (o) std::snprintf(o->m_szName, sizeof o->m_szName, "%s", name);
        return o;
    }
};

TEST_F(ShadowMaps, GrantsGoToFreeSlotsAndRunOutByAgeUnlessRefreshed) {
    DepthMgr.m_iNumCubeLights = 2;
    DepthMgr.m_iNumFlatLights = 2;
    Settings.ShadowMapsOn = true;
    HOBJECT lights[3] = {Add(OT_LIGHT, "a"), Add(OT_LIGHT, "b"), Add(OT_LIGHT, "c")};
    for (HOBJECT l : lights) DepthMgr.RequestDepthTexture(l);
    EXPECT_TRUE(lights[0]->m_bHasDepthMap && lights[1]->m_bHasDepthMap);
    EXPECT_EQ(lights[1]->m_iDepthMap, 1);
    EXPECT_FALSE(lights[2]->m_bHasDepthMap);
    EXPECT_TRUE(testsupport::ConsoleHas("c requests depth texture."));

    HOBJECT projector = Add(OT_PROJECTOR, "p");
    Settings.DrawProjectors = false;
    DepthMgr.RequestDepthTexture(projector);
    EXPECT_FALSE(projector->m_bHasDepthMap);
    Settings.DrawProjectors = true;
    DepthMgr.RequestDepthTexture(projector);
    EXPECT_TRUE(projector->m_bHasDepthMap);
    EXPECT_FALSE(projector->m_bDepthMapValid);

    // Ageing in steps of 0.25 s: the cube grants end in the first update past 1 s, the flat one past
    // 5 s; a refreshed grant in use starts its age again.
    Engine.m_fFrameTime = 0.25f;
    for (int i = 0; i < 4; ++i) DepthMgr.Update();
    EXPECT_TRUE(lights[0]->m_bHasDepthMap);
    lights[1]->m_bDepthMapUsed = 1;
    DepthMgr.RefreshGrants();
    DepthMgr.Update();
    EXPECT_FALSE(lights[0]->m_bHasDepthMap);
    EXPECT_EQ(lights[0]->m_iDepthMap, DEPTH_NO_MAP);
    EXPECT_TRUE(lights[1]->m_bHasDepthMap);
    DepthMgr.RequestDepthTexture(lights[2]);
    EXPECT_EQ(lights[2]->m_iDepthMap, 0);
    // A light asks again whenever its grant ran out; that is said once.
    int said = 0;
    for (const std::string& line : testsupport::ConsoleLines()) said += line == "c requests depth texture." ? 1 : 0;
    EXPECT_EQ(said, 1);
    for (int i = 0; i < 15; ++i) DepthMgr.Update();
    EXPECT_TRUE(projector->m_bHasDepthMap);
    DepthMgr.Update();
    EXPECT_FALSE(projector->m_bHasDepthMap);

    // Releasing a light that holds nothing still marks it without a map.
    HOBJECT none = Add(OT_LIGHT, "d");
    none->m_iDepthMap = 0;
    DepthMgr.ReleaseDepthTexture(none);
    EXPECT_EQ(none->m_iDepthMap, DEPTH_NO_MAP);
    EXPECT_FALSE(none->m_bHasDepthMap);
}

TEST_F(ShadowMaps, WorldEntryCountsTheShadowCastersAndSizesTheCubesByQuality) {
    struct Case {
        int32_t quality;
        int32_t level;
    } const cases[] = {{0, 9}, {1, 7}, {2, 5}};
    for (int i = 0; i < 3; ++i) {
        HOBJECT l = Add(OT_LIGHT, "l");
        l->m_dwFlags |= 0x10;
    }
    Add(OT_LIGHT, "bez_cienia");
    for (const Case& c : cases) {
        Settings.ShadowQuality = c.quality;
        DepthMgr.OnEnterWorld();
        EXPECT_EQ(DepthMgr.m_iNumCubeLights, 2u);
        EXPECT_EQ(DepthMgr.m_iNumFlatLights, 0u);
        EXPECT_EQ(DepthMgr.m_iCubeSizeLevel, c.level);
        EXPECT_EQ(DepthMgr.m_iCubeSize, 1 << c.level);
    }
    // No "CubeDepth" effect is loaded here: the world gets no maps and says so.
    EXPECT_TRUE(testsupport::ConsoleHas("No CubeDepth effect"));
    EXPECT_EQ(DepthMgr.m_pCubeDepth[0], nullptr);
}

TEST_F(ShadowMaps, AProjectorLooksAlongItsFrontAndProjectsAnOrthographicBoxOnceMoved) {
    HOBJECT o = Add(OT_PROJECTOR, "p");
    ASSERT_NE(o, nullptr);
    EProjector* p = ProjectorOf(o);
    EXPECT_STREQ(p->m_szTextureName, "bialy.tga");
    ASSERT_NE(p->m_pTextureRecord, nullptr);
    EXPECT_FLOAT_EQ(o->m_fCosHalfCone, std::cos(0.7853982f));
    EXPECT_FLOAT_EQ(p->m_fConeDegrees, 90.0f);

    Engine.SetRange(o, 300.0f);
    o->m_fProjectorWidth = 100.0f;
    o->m_fProjectorHeight = 50.0f;
    const D3DXVECTOR3 at(10, 20, 30);
    const EOrientation down(0.0f, 1.5707964f, 0.0f);
    Engine.SetPositionAndOrientation(o, &at, &down);
    EXPECT_FLOAT_EQ(p->m_mProjection._11, 2.0f / 100.0f);
    EXPECT_FLOAT_EQ(p->m_mProjection._22, 2.0f / 50.0f);
    EXPECT_FLOAT_EQ(p->m_mProjection._33, 1.0f / 299.0f);
    EXPECT_FLOAT_EQ(p->m_mProjection._44, 1.0f);
    EXPECT_NEAR(o->m_vProjectorDirection.y, -1.0f, 1e-5f);
    // The projector's own position is the view's origin, and a point ahead of it lies on its axis.
    D3DXVECTOR3 eye, ahead;
    D3DXVec3TransformCoord(&eye, &at, &p->m_mView);
    const D3DXVECTOR3 below = at + o->m_vProjectorDirection * 5.0f;
    D3DXVec3TransformCoord(&ahead, &below, &p->m_mView);
    EXPECT_NEAR(D3DXVec3Length(&eye), 0.0f, 1e-4f);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-4f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-4f);
    EXPECT_NEAR(ahead.z, 5.0f, 1e-4f);
}

TEST_F(ShadowMaps, SkySlotsFollowTheCameraInStepsOf100AndTheDetailedSlotEveryUpdate) {
    Settings.DrawShadows = true;
    Settings.RecalculateSkyLightEveryFrame = false;
    const D3DXVECTOR3 light(0, -1, 0);
    Env.SetSkyLightDirection(0, &light);
    Env.m_bSkyLightInUse[0] = true;
    SkyProjector.SetSlotParams(0, 2048, 1280, 2000, 0.26f);
    SkyProjector.Create();
    Camera.m_vPosition = D3DXVECTOR3(0.5f, 10.7f, -3.9f);
    SkyProjector.Update();
    // Straight down: the light camera stands half the range above the camera, in whole units.
    EXPECT_EQ(SkyProjector.m_vLastEye[0], D3DXVECTOR3(0.0f, 1010.0f, -3.0f));
    EXPECT_EQ(SkyProjector.m_vLastEye[3], D3DXVECTOR3(0.0f, 60.0f, -3.0f));

    struct Step {
        float dx;
        bool slot0Moves;
    } const steps[] = {{99.0f, false}, {0.5f, true}, {99.0f, false}, {100.0f, true}};
    for (const Step& s : steps) {
        SkyProjector.m_bRendered[0] = SkyProjector.m_bRendered[3] = 1;
        const D3DXVECTOR3 before = SkyProjector.m_vLastEye[0];
        Camera.m_vPosition.x += s.dx;
        SkyProjector.Update();
        EXPECT_EQ(SkyProjector.m_vLastEye[0] != before, s.slot0Moves) << Camera.m_vPosition.x;
        EXPECT_EQ(SkyProjector.m_bRendered[0] == 0, s.slot0Moves);
        // The detailed slot follows at once; whether its map is drawn again is decided where it is drawn.
        EXPECT_EQ(SkyProjector.m_vLastEye[3].x, std::trunc(Camera.m_vPosition.x));
    }
    // The detailed slot's box is fixed by every update; a slot number above 3 reads it.
    int size = 0, extent = 0, range = 0;
    float factor = 0.0f;
    SkyProjector.GetSlotParams(7, &size, &extent, &range, &factor);
    EXPECT_EQ(extent, 80);
    EXPECT_EQ(range, 100);
    SkyProjector.GetSlotParams(0, &size, &extent, &range, &factor);
    EXPECT_EQ(size, 2048);
    EXPECT_EQ(extent, 1280);
    EXPECT_FLOAT_EQ(factor, 0.26f);
    // The light camera looks at the camera through an orthographic box of the slot's extent.
    EXPECT_FLOAT_EQ(SkyProjector.m_mProjection[0]._11, 2.0f / 1280.0f);
    D3DXVECTOR3 centre;
    D3DXVec3TransformCoord(&centre, &Camera.m_vPosition, &SkyProjector.m_mView[0]);
    EXPECT_NEAR(centre.x, 0.0f, 1.0f);
    EXPECT_NEAR(centre.z, 1000.0f, 1.0f);
}

}  // namespace
