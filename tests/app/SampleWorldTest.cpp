// The sample race world, loaded from the generated data into the engine on a headless device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/BezierMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Settings.h"
#include "physics/IntersectSegment.h"
#include "platform/win32/TestControl.h"
#include "render/Renderer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct SampleWorld : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    IDirect3D9* d3d = nullptr;
    GlobalSettings saved = Settings;

    void SetUp() override {
        fs::copy(KESTRIN_DATA_DIR, dir.Path(), fs::copy_options::recursive);
        testcontrol::Reset();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        g_pD3DInterface = testsupport::CreateHeadlessDevice(d3d, 320, 240);
        ASSERT_NE(g_pD3DInterface, nullptr);
        g_pD3DInterface->CreateVertexDeclaration(g_MeshVertexElements, &g_pMeshVertexDecl);
    }
    void TearDown() override {
        Engine.ProcessStartWorld("*");
        Console.ReleaseLoadingScreen();
        Renderer.DeleteAllTextures();
        if (g_pMeshVertexDecl) g_pMeshVertexDecl->Release();
        g_pMeshVertexDecl = nullptr;
        if (g_pD3DInterface) g_pD3DInterface->Release();
        g_pD3DInterface = nullptr;
        if (d3d) d3d->Release();
        Settings = saved;
    }
};

TEST_F(SampleWorld, ProbeDownAtTheStartLineHitsTheRoad) {
    ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do1p.w"));
    for (const char* name : {"teren", "droga", "Finish0", "Blokada0", "latarnia_miasto", "reflektor_bramy"})
        EXPECT_NE(Engine.FindObject(name, true), nullptr) << name;
    const BezierNode* start = BezierMgr.FindNode("start0");
    ASSERT_NE(start, nullptr);
    EXPECT_GT(BezierMgr.GetPathLength("0"), 2000.0) << "route 0 runs most of the loop";

    D3DXVECTOR3 from = start->vPos + D3DXVECTOR3(0.0f, 200.0f, 0.0f);
    D3DXVECTOR3 to = start->vPos - D3DXVECTOR3(0.0f, 200.0f, 0.0f);
    strIntersectQuery query;
    query.m_pStart = &from;
    query.m_pEnd = &to;
    query.m_pFilter = IntersectFilterMeshesOnly;
    strIntersectResult hit;
    ASSERT_TRUE(IntersectSegment.Intersect(&query, &hit));
    ASSERT_TRUE(hit.m_bHit);
    ASSERT_NE(hit.m_hObject, nullptr);
    EXPECT_STREQ(hit.m_hObject->m_szName, "droga");
    EXPECT_GT(hit.m_vNormal.y, 0.9f);
    const strtexture* texture = Renderer.GetTextureRecord(hit.m_hTexture);
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(std::string(texture->m_szName).find("droga"), std::string::npos) << texture->m_szName;
}

}
