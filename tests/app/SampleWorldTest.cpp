// The sample race world, loaded from the generated data into the engine on a headless device.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/BezierMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/FocusMgr.h"
#include "core/GameAI.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "game/Player.h"
#include "physics/IntersectSegment.h"
#include "platform/win32/TestControl.h"
#include "render/MeshSockets.h"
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
        MeshSocketsMgr.Clear();
        MainGame.m_iLicznik = 0;
        Player.m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        Settings = saved;
    }
};

// The town gate: the player walking through the door opens it, the door turns its knob and carries
// it at its socket, passes its action on to the lift, which lifts the crate tied to its hook, and
// the door closes again by itself.
TEST_F(SampleWorld, GateDoorOpensForThePlayerCarriesItsKnobAndStartsTheLiftWithItsCrate) {
    ASSERT_GE(MeshSocketsMgr.Init(), 2u);
    ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do1p.w"));
    HOBJECT door = Engine.FindObject("drzwi_bramy", true);
    HOBJECT knob = Engine.FindObject("klamka_bramy", true);
    HOBJECT lift = Engine.FindObject("winda", true);
    HOBJECT crate = Engine.FindObject("skrzynka", true);
    ASSERT_TRUE(door && knob && lift && crate);
    ASSERT_TRUE(crate->m_bTied) << "the crate's tie waited for the world and found the hook";
    MainGame.m_iLicznik = 300;
    Engine.m_fFrameTime = 0.125f;
    const auto onSocket = [](HOBJECT target, const char* socket, HOBJECT o) {
        D3DXVECTOR3 at;
        if (!Engine.GetSocketPosition(target, socket, &at, nullptr)) return false;
        const D3DXVECTOR3 d = at - o->m_vPosition;
        return D3DXVec3Length(&d) < 1e-3f;
    };

    bool opened = false;
    for (float z = 30.0f; z <= 50.0f && !opened; z += 0.5f) {
        Player.m_vPosition = D3DXVECTOR3(605.9f, 1.0f, z);
        EngineObject.Update();
        opened = door->m_bActionRunning != 0;
    }
    ASSERT_TRUE(opened) << "walking through the door fires its trigger";
    EXPECT_GT(Player.m_vPosition.z, 38.0f) << "not before the player reached it";
    EXPECT_TRUE(lift->m_bActionRunning) << "the door passed its action on to the lift";
    Player.m_vPosition = D3DXVECTOR3(605.9f, 1.0f, 80.0f);

    bool wideOpen = false, closedAgain = false, crateFollowed = true, knobFollowed = true;
    float highest = 0.0f;
    for (int frame = 0; frame < 200; ++frame) {
        EngineObject.Update();
        wideOpen = wideOpen || std::fabs(door->m_fDoorAngle) > 89.9f;
        closedAgain = closedAgain || (wideOpen && door->m_fDoorAngle == 0.0f);
        crateFollowed = crateFollowed && onSocket(lift, "hak", crate);
        knobFollowed = knobFollowed && onSocket(door, "klamka", knob);
        highest = std::fmax(highest, lift->m_vPosition.y);
    }
    EXPECT_TRUE(wideOpen);
    EXPECT_TRUE(closedAgain) << "the door closes by itself";
    EXPECT_TRUE(crateFollowed);
    EXPECT_TRUE(knobFollowed);
    EXPECT_NEAR(highest, 5.2f, 1e-3f) << "the lift rose its 5 units";
}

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

TEST_F(SampleWorld, TheLevelScriptPrintsAtItsFramesAndTheTruckCrossesOnTime) {
    const float frameTime = 0.02f;
    GameAI.Init();
    ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do1p.w"));
    ASSERT_NE(GameAI.GetCurrentLevel(), nullptr);
    HOBJECT truck = Engine.FindObject("wagonik", true);
    ASSERT_NE(truck, nullptr);
    D3DXVECTOR3 at;
    Engine.GetPosition(truck, &at);
    EXPECT_NEAR(at.x, 598.0f, 0.01f) << "placed at the start of its path when the paths were loaded";

    FocusMgr.m_bOnFocus = true;
    MainGame.m_bInitialized = true;
    Settings.MusicOn = false;
    // The frame of the level at which each script line and the truck's arrival came.
    struct Seen {
        const char* text;
        int frame = 0;
    } seen[] = {{"Skrypt: poziom Piasek1 - Miasto1 wystartowal"},
                {"Skrypt: klatka 250, ciezarowka rusza"},
                {"Skrypt: klatka 500, przejazd otwarty"},
                {"Skrypt: ciezarowka przejechala skrzyzowanie"}};
    int arrived = 0, heldFrom = 0;
    for (int frame = 1; frame <= 900; ++frame) {
        Console.ClearOutput();
        Engine.m_fFrameTime = frameTime;
        EngineObject.Update();
        MainGame.Update();
        for (int i = 0; i < CONSOLE_LINES; ++i)
            for (Seen& s : seen)
                if (!s.frame && std::string(Console.GetLine(i)) == s.text) s.frame = MainGame.m_iLicznik;
        if (!heldFrom && truck->m_BezierMovingState.bBlocked) heldFrom = MainGame.m_iLicznik;
        if (!arrived && GameAI.IsVariableSet("wagonik_na_mecie", nullptr)) arrived = MainGame.m_iLicznik;
    }
    MainGame.m_bInitialized = false;
    EXPECT_EQ(seen[0].frame, 151);
    EXPECT_EQ(seen[1].frame, 250);
    EXPECT_EQ(seen[2].frame, 500);
    // Off at 250: 8 units to the blocker at 12 units a second, held until 500; then 24 units, a
    // pause of 1.5 s and 10 units: 4.33 s, 217 frames of 0.02 s.
    EXPECT_EQ(heldFrom, 250 + 34);
    EXPECT_NEAR(arrived, 500 + 217, 1);
    EXPECT_EQ(seen[3].frame, arrived) << "paths move before the scripts run";
    EXPECT_FALSE(Engine.IsBezierMoving(truck)) << "one lap of an open path ends at its end";
    Engine.GetPosition(truck, &at);
    EXPECT_NEAR(at.x, 556.0f, 0.01f);
    EXPECT_NEAR(at.z, 110.0f, 0.01f);
}

}
