// The sample race world, loaded from the generated data into the engine on a headless device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/BezierMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/FocusMgr.h"
#include "core/GameAI.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"
#include "core/Object.h"
#include "physics/IntersectSegment.h"
#include "physics/PhysXEngineMgr.h"
#include "physics/RigidBodySimulation.h"
#include "platform/win32/TestControl.h"
#include "characters/SkinMesh.h"
#include "characters/SkinMeshBase.h"
#include "characters/SkinMeshMgr.h"
#include "core/Camera.h"
#include "physics/RigidBodyJoints.h"
#include "physics/VisBlockers.h"
#include "render/EffectMgr.h"
#include "render/Env.h"
#include "render/FX.h"
#include "render/MeshSockets.h"
#include "render/Renderer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct SampleWorld : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    IDirect3D9* d3d = nullptr;
    testsupport::ScopedSettings saved;

    void SetUp() override {
        testsupport::CopyBuiltData(KESTRIN_DATA_DIR, dir.Path());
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
    MainGame.m_bInitialised = true;
    Settings.MusicOn = false;
    // The frame of the level at which each script line and the truck's arrival came.
    struct Seen {
        const char* text;
        int frame = 0;
    } seen[] = {
        {"Wyscig: Piasek1 - Miasto1"}, {"Uwaga: ciezarowka na przejezdzie!"}, {"Przejazd otwarty"}, {"Przejazd wolny"}};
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
    MainGame.m_bInitialised = false;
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

// The nearest hit of a segment straight down from 100 above to 100 below the point, through one
// named object or, without a name, through every ground mesh (what a wheel can stand on; set pieces
// such as the gate's lift stand on the road without being part of it).
struct GroundHit {
    bool hit = false;
    float y = 0;
    std::string object;
};

const uint32_t kGroundFlag = 0x100000;

bool OnlyGround(HOBJECT object, void*) {
    return object && object->m_iType == OT_MESH && (object->m_dwFlags & kGroundFlag);
}

bool OnlyNamed(HOBJECT object, void* name) {
    return object && std::strcmp(object->m_szName, static_cast<const char*>(name)) == 0;
}

GroundHit ProbeDown(float x, float z, const char* only = nullptr) {
    D3DXVECTOR3 from(x, 100.0f, z), to(x, -100.0f, z);
    strIntersectQuery query;
    query.m_pStart = &from;
    query.m_pEnd = &to;
    query.m_pFilter = only ? OnlyNamed : OnlyGround;
    query.m_pUserData = const_cast<char*>(only);
    strIntersectResult result;
    GroundHit ground;
    if (IntersectSegment.Intersect(&query, &result) && result.m_bHit && result.m_hObject) {
        ground.hit = true;
        ground.y = result.m_vPoint.y;
        ground.object = result.m_hObject->m_szName;
    }
    return ground;
}

TEST_F(SampleWorld, RoadRunsAboveTheTerrainAndHousesStandOnClearPlots) {
    ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do1p.w"));
    // Along both routes, across the whole width of the road, the road is what a wheel meets first.
    // Each route keeps to its own lane, 4 right of the road's middle (the road is 16 wide).
    for (const char* route : {"0", "1"}) {
        const double length = BezierMgr.GetPathLength(route);
        ASSERT_GT(length, 100.0) << route;
        for (double along = 0; along < length; along += 10.0) {
            D3DXVECTOR3 centre, direction;
            BezierMgr.GetPointAtDistance(route, along, &centre, &direction);
            const D3DXVECTOR3 side(direction.z, 0, -direction.x);
            for (float across : {-11.0f, -4.0f, 0.0f, 3.0f}) {
                const D3DXVECTOR3 p = centre + side * across;
                const GroundHit hit = ProbeDown(p.x, p.z);
                ASSERT_TRUE(hit.hit) << route << " at " << along;
                EXPECT_EQ(hit.object, "droga")
                    << "route " << route << " at " << along << " m, " << across << " m across";
                const GroundHit terrain = ProbeDown(p.x, p.z, "teren");
                ASSERT_TRUE(terrain.hit);
                EXPECT_LT(terrain.y, hit.y - 0.2f) << "route " << route << " at " << along;
            }
        }
    }
    // The ground under every house is flat, at the height of its floor, so none is buried or floats.
    int houses = 0;
    for (const char* name : {"dom_przy_starcie", "dom_przy_starcie2", "dom_przy_mecie", "brama_miasta"}) {
        HOBJECT house = Engine.FindObject(name, true);
        ASSERT_NE(house, nullptr) << name;
        ++houses;
        const float floor = house->m_vPosition.y - 6.0f;
        for (float dx : {-8.0f, 0.0f, 8.0f})
            for (float dz : {-8.0f, 0.0f, 8.0f}) {
                const GroundHit terrain = ProbeDown(house->m_vPosition.x + dx, house->m_vPosition.z + dz, "teren");
                ASSERT_TRUE(terrain.hit) << name;
                EXPECT_NEAR(terrain.y, floor, 0.25f) << name << " at " << dx << ", " << dz;
            }
    }
    EXPECT_EQ(houses, 4);
    // The road and the terrain are the floor of the static physics world.
    EXPECT_NE(Engine.FindObject("droga", true)->m_dwFlags & 0x100000u, 0u);
    EXPECT_NE(Engine.FindObject("teren", true)->m_dwFlags & 0x900000u, 0u);
    // The sun stands in the sky: its light travels downwards.
    D3DXVECTOR3 sun;
    Env.GetSkyLightDirection(0, &sun);
    EXPECT_LT(sun.y, -0.5f);
}

// Every sample world with traffic routes gives their two directions lanes of their own, side by side
// for right-hand traffic: route "1" runs 8 to the left of route "0" (each lane's middle 4 from the
// road's), the other way.
TEST_F(SampleWorld, TheTwoRoutesOfEveryWorldDriveOnTheRightInLanesOfTheirOwn) {
    int worlds = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path() / "worlds")) {
        if (entry.path().extension() != ".bzr") continue;
        const std::string name = entry.path().filename().string();
        BezierMgr.DeleteAllNodes();
        ASSERT_TRUE(BezierMgr.LoadBezierFile(("worlds\\" + name).c_str())) << name;
        if (!BezierMgr.FindNode("0") || !BezierMgr.FindNode("1")) continue;
        ++worlds;
        const double length = BezierMgr.GetPathLength("0");
        ASSERT_GT(length, 100.0) << name;
        for (double along = 30.0; along < length - 30.0; along += 25.0) {
            D3DXVECTOR3 p, direction, q, back, nearest;
            BezierMgr.GetPointAtDistance("0", along, &p, &direction);
            double at = 0;
            BezierMgr.FindNearestPoint("1", &p, &nearest, &at);
            BezierMgr.GetPointAtDistance("1", at, &q, &back);
            D3DXVECTOR3 right(direction.z, 0, -direction.x);
            D3DXVec3Normalize(&right, &right);
            const D3DXVECTOR3 across = q - p;
            EXPECT_NEAR(across.x * right.x + across.z * right.z, -8.0f, 0.6f) << name << " at " << along;
            D3DXVec3Normalize(&direction, &direction);
            D3DXVec3Normalize(&back, &back);
            EXPECT_LT(D3DXVec3Dot(&direction, &back), -0.95f) << name << " at " << along;
        }
    }
    BezierMgr.DeleteAllNodes();
    EXPECT_EQ(worlds, 15) << "the race table's worlds";
}

// The player's first truck, built through the physics scene on the sample world's cooked road at the
// start line, facing along the route.
struct TruckAtTheStart {
    PhysXVehicle* truck = nullptr;
    HOBJECT body = nullptr;
    D3DXVECTOR3 onPath{0, 0, 0};
    D3DXVECTOR3 ahead{0, 0, 0};
    float road = 0;

    void Build(const fs::path& dir) {
        ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do1p.w"));
        MeshSocketsMgr.Init();
        ASSERT_TRUE(PhysXEngineMgr.Init());
        // The cooked-mesh cache's folder, made at world entry by the rigid-body parameters.
        fs::create_directories(dir / "!opt" / "rigid_body_physics_parameters");
        PhysXEngineMgr.AddStaticWorld();
        EXPECT_EQ(PhysXEngineMgr.m_pScene->getNbActors(), 3u) << "the ground plane, the terrain and the road";

        const BezierNode* start = BezierMgr.FindNode("start0");
        ASSERT_NE(start, nullptr);
        double along = 0;
        BezierMgr.FindNearestPoint("0", &start->vPos, &onPath, &along);
        BezierMgr.GetPointAtDistance("0", along, &onPath, &ahead);
        ahead.y = 0;
        D3DXVec3Normalize(&ahead, &ahead);
        road = ProbeDown(onPath.x, onPath.z).y;
        // The truck's nose is its -x: turn it to face along the route.
        EObjectDesc desc;
        desc.Reset();
        std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", "prefabs\\samochody\\beetwin6600_nocenter.X");
        desc.vPosition = D3DXVECTOR3(onPath.x, road, onPath.z);
        desc.Orientation = EOrientation(std::atan2(ahead.z, -ahead.x), 0, 0);
        body = Engine.AddObject(&desc);
        ASSERT_NE(body, nullptr);
        truck = PhysXEngineMgr.AddTruck(body);
        ASSERT_NE(truck, nullptr);
        ASSERT_NE(truck->pTruck, nullptr);
        Engine.m_fFrameTime = 1.0f / 60.0f;
    }
    // Speed along the route (negative when rolling back).
    float ForwardSpeed() const {
        const NxVec3 v = truck->pTruck->m_pChassis->getLinearVelocity();
        return v.x * ahead.x + v.z * ahead.z;
    }
    float Along(const D3DXVECTOR3& from) const {
        const D3DXVECTOR3 moved = body->m_vPosition - from;
        return D3DXVec3Dot(&moved, &ahead);
    }
};

// The truck settles on its four wheels at their sockets and drives off straight under a full
// first-gear drive.
TEST_F(SampleWorld, TruckRestsOnItsWheelsAtTheSocketsAndDrivesOff) {
    TruckAtTheStart t;
    ASSERT_NO_FATAL_FAILURE(t.Build(dir.Path()));
    PhysXVehicle* truck = t.truck;
    HOBJECT body = t.body;
    for (HOBJECT wheel : truck->hWheels) ASSERT_NE(wheel, nullptr) << "the wheel meshes are in the data";
    EXPECT_NEAR(truck->fWheelRadius, 0.5f, 0.01f);

    // The wheels stand at their sockets as soon as the truck is built.
    const char* const built[4] = {"kolo_pp", "kolo_lp", "kolo_pt", "kolo_lt"};
    for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 socket;
        ASSERT_TRUE(Engine.GetSocketPosition(body, built[i], &socket, nullptr)) << built[i];
        const D3DXVECTOR3 off = truck->hWheels[i]->m_vPosition - socket;
        EXPECT_LT(D3DXVec3Length(&off), 1e-3f) << built[i];
    }

    auto run = [&](int frames, float drive) {
        for (int i = 0; i < frames; ++i) {
            PhysXEngineMgr.SetDriveAndSteering(truck, drive, 0);
            PhysXEngineMgr.Update();
        }
    };
    // The wheel objects show the spheres built at "kolo_pp", "kolo_lp", "kolo_pt" and "kolo_lt".
    auto expectOnWheels = [&](const char* when) {
        EXPECT_GT(body->m_Orientation.m_vUp[1], 0.99f) << when;
        for (int i = 0; i < 4; ++i) {
            D3DXVECTOR3 socket;
            ASSERT_TRUE(Engine.GetSocketPosition(body, built[i], &socket, nullptr)) << built[i];
            const D3DXVECTOR3& wheel = truck->hWheels[i]->m_vPosition;
            // The body is shown 0.12 above its chassis, the wheels where the chassis carries them.
            EXPECT_NEAR(wheel.x, socket.x, 0.06f) << when << " " << built[i];
            EXPECT_NEAR(wheel.z, socket.z, 0.06f) << when << " " << built[i];
            EXPECT_NEAR(wheel.y, socket.y - 0.12f, 0.06f) << when << " " << built[i];
            EXPECT_NEAR(wheel.y - truck->fWheelRadius, t.road, 0.06f) << when << " " << built[i] << " touches the road";
        }
    };
    run(120, 0);
    expectOnWheels("at rest");
    EXPECT_LT(PhysXEngineMgr.GetVehicleSpeed(truck), 0.1f);
    const D3DXVECTOR3 rest = body->m_vPosition;
    EXPECT_LT(std::fabs(rest.x - t.onPath.x) + std::fabs(rest.z - t.onPath.z), 0.2f);

    // About what the driving model sends in first gear at full throttle.
    run(120, 6e5f);
    const D3DXVECTOR3 moved = body->m_vPosition - rest;
    EXPECT_GT(t.Along(rest), 2.0f) << "forward along the route";
    EXPECT_LT(std::fabs(moved.x * t.ahead.z - moved.z * t.ahead.x), 0.2f * D3DXVec3Length(&moved)) << "and straight";
    EXPECT_GT(PhysXEngineMgr.GetVehicleSpeed(truck), 1.0f);
    expectOnWheels("driving");

    PhysXEngineMgr.ReleaseAll();
    MeshSocketsMgr.Clear();
}

// The front end's showroom: the truck on the stand has its four wheels at its wheel sockets, and
// they leave with the truck.
TEST_F(SampleWorld, TheShowroomTruckStandsOnItsWheels) {
    ASSERT_GE(MeshSocketsMgr.Init(), 2u);
    ProfileMgr.NewProfile(0);
    ProfileMgr.m_Profiles[0].bUsed = 1;
    ProfileMgr.SelectProfile(0);
    Menu.LoadShowroom();
    Menu.LoadPreviewTrucks();
    HOBJECT truck = Menu.m_hPreviewTrucks[0];
    ASSERT_TRUE(truck && Menu.m_hGarage);
    Menu.m_iScreen = MENU_MAIN;
    Menu.m_iShowroomScene = 0;
    Menu.m_iPreviewTruck = 0;
    Menu.RenderShowroom();
    const char* const sockets[4] = {"kolo_lp", "kolo_pp", "kolo_lt", "kolo_pt"};
    for (int i = 0; i < 4; ++i) {
        HOBJECT wheel = Menu.m_hWheels[i];
        ASSERT_NE(wheel, nullptr);
        D3DXVECTOR3 socket;
        ASSERT_TRUE(Engine.GetSocketPosition(truck, sockets[i], &socket, nullptr)) << sockets[i];
        const D3DXVECTOR3 off = wheel->m_vPosition - socket;
        EXPECT_LT(D3DXVec3Length(&off), 1e-3f) << sockets[i];
        EXPECT_EQ(wheel->m_dwFlags & 0x2000081u, 0x2000001u) << sockets[i] << " is shown in the showroom";
        // The right-hand wheels face the other way, their outer side outwards.
        EXPECT_NEAR(wheel->m_Orientation.m_vFront[0], (i & 1 ? -1.0f : 1.0f) * truck->m_Orientation.m_vFront[0], 1e-3f);
    }
    Menu.m_iPreviewTruck = -1;
    Menu.RenderShowroom();
    for (HOBJECT wheel : Menu.m_hWheels) EXPECT_LT(wheel->m_vPosition.y, -1500.0f);

    Menu.DeletePreviewTrucks();
    for (HOBJECT* o : {&Menu.m_hGarage, &Menu.m_hWorkshop, &Menu.m_hWheels[0], &Menu.m_hWheels[1], &Menu.m_hWheels[2],
                       &Menu.m_hWheels[3]}) {
        Engine.DeleteObject(*o);
        *o = nullptr;
    }
    ProfileMgr.m_Profiles[0] = strProfile{};
    ProfileMgr.m_bSelected = false;
    ProfileMgr.m_pProfile = nullptr;
    ProfileMgr.m_pTruck = nullptr;
    ProfileMgr.m_iCurrentSlot = -1;
    MeshSocketsMgr.Clear();
}

// The driving model's own first-gear drive at full throttle on the first truck of a new profile
// pulls the truck away at a truck's rate, and the brake brings it to rest.
TEST_F(SampleWorld, FirstGearAtFullThrottlePullsAwayAndTheBrakeStopsTheTruck) {
    TruckAtTheStart t;
    ASSERT_NO_FATAL_FAILURE(t.Build(dir.Path()));
    ProfileMgr.NewProfile(0);
    ProfileMgr.m_Profiles[0].iCurrentTruck = 0;
    ProfileMgr.m_pProfile = &ProfileMgr.m_Profiles[0];
    ProfileMgr.m_pTruck = &ProfileMgr.m_Profiles[0].Trucks[0];
    ASSERT_NE(ProfileMgr.m_pTruck, nullptr);

    // The model outside a running race keeps its gear; the commands follow its forward-gear rules.
    auto model = std::make_unique<CPlayer>();
    model->m_iGear = 1;
    const float dt = Engine.m_fFrameTime;
    float firstDrive = 0;
    auto frame = [&](float throttle, float brakePedal) {
        model->m_fThrottle = throttle;
        model->m_fSpeed = PhysXEngineMgr.GetVehicleSpeed(t.truck);
        model->CalculateDrivingForces();
        const float drive = model->m_fWheelForce * 3.9f;
        const float brake = brakePedal * 9000000.0f * dt * 0.8f;
        if (firstDrive == 0) firstDrive = drive;
        PhysXEngineMgr.SetDriveAndSteering(t.truck, std::max(drive, 0.0f), 0);
        if (drive <= 1.0f && brake > 0.0f && t.ForwardSpeed() > 0.0f) PhysXEngineMgr.PushVehicle(t.truck, brake);
        PhysXEngineMgr.Update();
    };

    for (int i = 0; i < 60; ++i) frame(0, 0);
    const D3DXVECTOR3 rest = t.body->m_vPosition;
    float speedAt[4] = {};
    for (int s = 1; s <= 3; ++s) {
        for (int i = 0; i < 60; ++i) frame(1, 0);
        speedAt[s] = t.ForwardSpeed();
    }
    EXPECT_GT(firstDrive, 3e5f);
    EXPECT_LT(firstDrive, 1e6f);
    EXPECT_GT(speedAt[1], 0.5f) << "moving within a second";
    EXPECT_GT(speedAt[3], 4.0f) << "several m/s within three seconds";
    EXPECT_LT(speedAt[3], 15.0f) << "a truck, not a rocket";
    EXPECT_GT(speedAt[3], speedAt[2]);
    EXPECT_GT(t.Along(rest), 4.0f);
    EXPECT_GT(model->m_fRPM, 2000.0f) << "the engine speed follows the wheels";

    int frames = 0;
    while (t.ForwardSpeed() > 0.2f && frames < 300) {
        frame(0, 1);
        ++frames;
    }
    EXPECT_LT(frames, 240) << "stopped within four seconds";
    const D3DXVECTOR3 stopped = t.body->m_vPosition;
    for (int i = 0; i < 60; ++i) frame(0, 0);
    EXPECT_LT(PhysXEngineMgr.GetVehicleSpeed(t.truck), 0.3f) << "and it stays at rest";
    EXPECT_LT(std::fabs(t.Along(stopped)), 0.5f);
    EXPECT_GT(t.body->m_Orientation.m_vUp[1], 0.99f) << "on its wheels";

    ProfileMgr.m_pProfile = nullptr;
    ProfileMgr.m_pTruck = nullptr;
    PhysXEngineMgr.ReleaseAll();
    MeshSocketsMgr.Clear();
}

}  // namespace

namespace {

// The traffic of a traffic race: all eight slots get their models, find every wheel socket, and drive
// along the road on their rigs.
TEST_F(SampleWorld, TrafficFillsItsSlotsAndDrivesOnTheRoad) {
    ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do1p.w"));
    // Entering a world seeds the generator from the clock; the traffic's draws are made repeatable.
    srand(1);
    MeshSocketsMgr.Init();
    ASSERT_TRUE(PhysXEngineMgr.Init());
    fs::create_directories(dir.Path() / "!opt" / "rigid_body_physics_parameters");
    PhysXEngineMgr.AddStaticWorld();
    RaceTable.Build();
    RaceTable.m_iCurrentRace = 0;
    while (RaceTable.m_Races[RaceTable.m_iCurrentRace].bOpponents) ++RaceTable.m_iCurrentRace;
    Player.m_dRouteDistance = 0;
    Player.m_dRouteLength = BezierMgr.GetPathLength("0");
    BezierMgr.GetPointAtDistance("0", 0, &Player.m_vPosition, nullptr);
    MainGame.m_iLicznik = 300;
    MainGame.m_bAnyKeyPressed = true;
    Console.ClearOutput();
    RuchMgr.Reset();
    RuchMgr.SpawnVehicles();
    RuchMgr.m_bRaceStarted = true;
    double start[MAX_TRAFFIC_CARS];
    for (int i = 0; i < MAX_TRAFFIC_CARS; ++i) {
        ASSERT_TRUE(RuchMgr.m_Cars[i].m_bUsed);
        ASSERT_NE(RuchMgr.m_Cars[i].m_hBody, nullptr) << "the model of slot " << i << " is in the data";
        start[i] = RuchMgr.m_Cars[i].m_dPathPos;
    }
    Engine.m_fFrameTime = 1.0f / 60.0f;
    for (int frame = 0; frame < 150; ++frame) {
        RuchMgr.Update();
        PhysXEngineMgr.Update();
    }
    EXPECT_FALSE(testsupport::ConsoleHas("Brak socketu"));
    for (int i = 0; i < MAX_TRAFFIC_CARS; ++i) {
        SCOPED_TRACE(i);
        const strCar& car = RuchMgr.m_Cars[i];
        D3DXVECTOR3 at;
        Engine.GetPosition(car.m_hBody, &at);
        const GroundHit road = ProbeDown(at.x, at.z);
        EXPECT_EQ(road.object, "droga");
        EXPECT_NEAR(at.y, road.y, 0.6f) << "on the road, neither in it nor floating";
        EXPECT_TRUE(car.m_bPhysics);
        EXPECT_GT(car.m_dPathPos - start[i], 5.0) << "driven along its route";
    }
    RuchMgr.RemoveAllCars();
    RuchMgr.Reset();
    MainGame.m_bAnyKeyPressed = false;
    RaceTable.m_iCurrentRace = 0;
    Player.m_dRouteLength = 0;
    PhysXEngineMgr.ReleaseAll();
}

// The loose crates and barrels beside the road: bodies from their world lines after the first update,
// standing on the ground, their tensors cached once, and an explosion beside them wakes and pushes them.
TEST_F(SampleWorld, LooseCratesAndBarrelsStandBesideTheRoadAndWakeUnderAnExplosion) {
    ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do1p.w"));
    Console.ClearOutput();
    EngineObject.Update();
    const struct {
        const char* name;
        float halfHeight;
        bool onGround;
    } loose[] = {{"skrzynia1", 0.6f, true},  {"skrzynia2", 0.6f, true}, {"skrzynia3", 0.6f, true},
                 {"skrzynia4", 0.6f, false}, {"beczka1", 0.55f, true},  {"beczka2", 0.55f, true},
                 {"beczka3", 0.55f, true}};
    std::vector<HOBJECT> bodies;
    for (const auto& l : loose) {
        HOBJECT o = Engine.FindObject(l.name, true);
        ASSERT_NE(o, nullptr) << l.name;
        ASSERT_NE(o->m_pRigidBody, nullptr) << l.name;
        EXPECT_FALSE(o->m_pRigidBody->pBody->IsAwake()) << l.name;
        EXPECT_GT(o->m_pRigidBody->pBody->m_Ibody[1][1], 0.0) << l.name;
        if (l.onGround) {
            const GroundHit ground = ProbeDown(o->m_vPosition.x, o->m_vPosition.z, "teren");
            ASSERT_TRUE(ground.hit) << l.name;
            EXPECT_NEAR(o->m_vPosition.y - l.halfHeight, ground.y, 0.1f) << l.name << " stands on the ground";
        }
        bodies.push_back(o);
    }
    for (const char* file : {"prefabs_special_rigidbody_box.txt", "prefabs_luzne_beczka.txt"})
        EXPECT_TRUE(fs::exists(dir.Path() / "!opt" / "rigid_body_physics_parameters" / file)) << file;
    EXPECT_FALSE(testsupport::ConsoleHas("DZIWNA")) << "every construction mesh faces outwards";
    EXPECT_FALSE(testsupport::ConsoleHas("nie znalazlem"));

    // A blast on the road beside the stack: the crates wake and the pushed ones move away from it.
    const float centre[3] = {590.0f, 0.5f, 75.5f};
    Engine.HandleExplosion(centre, 1.0f);
    int pushed = 0;
    for (size_t i = 0; i < 4; ++i) {
        const ERigidBodyPhysics* body = bodies[i]->m_pRigidBody->pBody;
        EXPECT_TRUE(body->IsAwake()) << bodies[i]->m_szName;
        const double away = (bodies[i]->m_vPosition.x - centre[0]) * body->m_P[0] +
                            (bodies[i]->m_vPosition.z - centre[2]) * body->m_P[2];
        EXPECT_GE(away, 0.0) << bodies[i]->m_szName;
        pushed += away > 0.0;
    }
    EXPECT_GT(pushed, 0);
    // The truck pushing a barrel.
    const D3DXVECTOR3 push(0, 0, 30);
    PutForceToObject(bodies[4], &push, false);
    EXPECT_TRUE(bodies[4]->m_pRigidBody->pBody->IsAwake());
    EXPECT_DOUBLE_EQ(bodies[4]->m_pRigidBody->pBody->m_P[2], 30.0);
}

}  // namespace

namespace {

// The roadworks ahead of the start: every street-obstacle model stands on the road with the
// obstacle flag, here and on two of the generated roads, and the farm track is on the minimap.
TEST_F(SampleWorld, RoadworksStandAlongTheRoadAndTheFarmTrackIsOnTheMinimap) {
    for (const char* world : {"worlds\\1do1p.w", "worlds\\1do3.w", "worlds\\2do2r.w"}) {
        SCOPED_TRACE(world);
        ASSERT_TRUE(Engine.ProcessStartWorld(world));
        int found[4] = {};
        const char* const models[4] = {"pachol_uliczny", "znak", "koziol", "stroper"};
        for (int i = 0; i < MAX_OBJECTS; ++i) {
            const EObject& o = Engine.m_Objects[i];
            if (!o.m_bUsed || !(o.m_dwFlags & 0x1000)) continue;
            for (int m = 0; m < 4; ++m) found[m] += std::string(o.m_szFileName).find(models[m]) != std::string::npos;
            const GroundHit road = ProbeDown(o.m_vPosition.x, o.m_vPosition.z);
            EXPECT_EQ(road.object, "droga") << o.m_szName << " stands on the road";
        }
        for (int m = 0; m < 4; ++m) EXPECT_GT(found[m], 0) << models[m];
    }
    ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do1p.w"));
    EXPECT_GT(BezierMgr.GetPathLength("bezier0"), 100.0);
}

// The truck driving into the fuel drum sets it off: the blast's particle chain explodes, the drum
// is replaced by its burnt remains, the loose crates wake with their joint and run their action, the
// screen shakes, and the player reads what happened.
TEST_F(SampleWorld, TheFuelDrumExplodesWhenTheTruckDrivesIntoIt) {
    ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do1p.w"));
    MainGame.m_iLicznik = 300;
    Engine.m_fFrameTime = 0.02f;
    Player.m_vPosition = D3DXVECTOR3(598.0f, 1.0f, 28.0f);
    EngineObject.Update();
    HOBJECT drum = Engine.FindObject("beczka_paliwa", true);
    HOBJECT crate = Engine.FindObject("skrzynia1", true);
    HOBJECT top = Engine.FindObject("skrzynia4", true);
    HOBJECT dog = Engine.FindObject("pies_stroza", true);
    ASSERT_TRUE(drum && crate && top && dog && crate->m_pRigidBody && top->m_pRigidBody);
    FX.OnEnterWorld();
    MainGame.m_bAnyKeyPressed = true;  // effects start once the player has pressed a key
    Engine.m_bWorldReady = true;
    // The chimney by the start smokes: its own effect, kept going while the world runs.
    HOBJECT chimney = Engine.FindObject("komin", true);
    ASSERT_TRUE(chimney && chimney->m_pFXName);
    EXPECT_STREQ(chimney->m_pFXName, "z_dym_komin");
    EngineObject.Update();
    EXPECT_NE(chimney->m_pFX, nullptr) << "smoking";
    EXPECT_FALSE(crate->m_pRigidBody->pBody->IsAwake());
    Console.ClearOutput();
    Player.m_vPosition = D3DXVECTOR3(594.6f, 1.0f, 64.5f);
    for (int frame = 0; frame < 30; ++frame) EngineObject.Update();
    EXPECT_TRUE(testsupport::ConsoleHas("Beczka z paliwem wybuchla!"));
    EXPECT_TRUE(GameAI.IsVariableSet("beczka_wybuchla", nullptr));
    EXPECT_EQ(Engine.FindObject("beczka_paliwa", true), nullptr) << "the drum is gone";
    EXPECT_NE(Engine.FindObject("beczka_spalona", true), nullptr) << "and its remains lie in its place";
    EXPECT_TRUE(crate->m_pRigidBody->pBody->IsAwake()) << "the blast of z_wybuch woke the crates";
    EXPECT_TRUE(top->m_pRigidBody->pBody->IsAwake());
    ASSERT_NE(top->m_pRigidBody->pBody->m_pJoints[0], nullptr) << "the top crate is tied to the one below";
    EXPECT_TRUE(top->m_pRigidBody->pBody->m_pJoints[0]->bActive);
    EXPECT_TRUE(dog->m_bActionRanOnce) << "the woken crate ran its action";
    EXPECT_TRUE(Camera.m_Shake.bShortActive) << "the blast shakes the camera";
    EXPECT_GT(FX.GetBloodDrops(0).m_iCount, 0) << "the oil drops have their textures";
    MainGame.m_bAnyKeyPressed = false;
    Engine.m_bWorldReady = false;
    FX.OnExitWorld();
}

// The shed behind the house by the start is hidden from the road by the blocker in the house.
TEST_F(SampleWorld, TheHouseHidesTheShedBehindIt) {
    ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do1p.w"));
    HOBJECT shed = Engine.FindObject("szopa", true);
    HOBJECT house = Engine.FindObject("dom_przy_starcie2", true);
    ASSERT_TRUE(shed && house);
    EXPECT_EQ(Engine.FindObject("blokada_widoku", true), nullptr) << "the blocker itself is no object";
    for (const float z : {100.0f, 122.0f, 140.0f}) {
        const D3DXVECTOR3 onRoad(586.0f, 2.5f, z);
        EXPECT_TRUE(VisBlockers.IsMeshHidden(&onRoad, shed)) << z;
        EXPECT_FALSE(VisBlockers.IsMeshHidden(&onRoad, house)) << z;
    }
}

// The level start flies the camera down to the start line along its path, zooming in, and hands
// the view back when the fly-by ends; the people by the road nod to the truck as it drives up.
TEST_F(SampleWorld, TheLevelStartFliesByAndThePeopleNodToTheTruck) {
    SkinMeshMgr.Init();  // the common animations, as the engine's start-up finds them
    ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do1p.w"));
    HOBJECT camera = Engine.FindObject("przelot_kamera", true);
    HOBJECT target = Engine.FindObject("przelot_cel", true);
    HOBJECT man = Engine.FindObject("ludzik", true);
    ASSERT_TRUE(camera && target && man && SkinMeshOf(man));
    MainGame.m_iLicznik = 300;
    Engine.m_fFrameTime = 0.02f;
    Player.m_vPosition = D3DXVECTOR3(598.0f, 1.0f, 28.0f);
    EngineObject.Update();
    EngineObject.RunActionByName("level_start");
    EXPECT_EQ(Engine.m_hForcedCameraFrom, camera);
    EXPECT_TRUE(Engine.IsBezierMoving(camera)) << "the camera rides its path";
    const D3DXVECTOR3 from = camera->m_vPosition;
    bool released = false;
    float fov = 1.0f;
    for (int frame = 0; frame < 200 && !released; ++frame) {
        EngineObject.Update();
        fov = std::fmin(fov, Settings.CurrentFOV);
        released = Engine.m_hForcedCameraFrom == nullptr;
    }
    EXPECT_TRUE(released) << "the fly-by ends";
    EXPECT_LT(fov, 0.9f) << "zooming in as it comes";
    const D3DXVECTOR3 moved = camera->m_vPosition - from;
    EXPECT_GT(D3DXVec3Length(&moved), 20.0f);

    Console.ClearOutput();
    for (float z = 30.0f; z <= 50.0f; z += 0.5f) {
        Player.m_vPosition = D3DXVECTOR3(596.0f, 1.0f, z);
        EngineObject.Update();
    }
    EXPECT_TRUE(Engine.FindObject("machanie", true)->m_bActionRanOnce) << "the truck drove through the gate";
    const ESkinMesh* skin = SkinMeshOf(man);
    const int slot = skin->m_Layers[0].iSlot;
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, skin->m_pBase->m_iNumAnimations);
    EXPECT_STREQ(skin->m_pBase->m_pAnimations[slot]->szName, "kiwa") << "he nods to the truck";
    EXPECT_TRUE(skin->m_pBase->m_pAnimations[slot]->bCommon) << "with the common animation";
    EXPECT_FALSE(testsupport::ConsoleHas("nie ma obiektu"));
}

// The lamp post by the start in a race under way (past the level frames that select the approved
// lights every frame), seen from beside its foot, where the shadow-casting lamp under its head throws
// the post's shadow on the kerb: the frames of a second start of the world in the same process,
// with the caches the first one wrote, are the first start's.
TEST_F(SampleWorld, ASecondStartDrawsTheFramesOfTheFirst) {
    D3DCAPS9 caps{};
    g_pD3DInterface->GetDeviceCaps(&caps);
    Settings.PS30Supported = Settings.UsePS30 = caps.PixelShaderVersion >= D3DPS_VERSION(3, 0);
    g_D3DMain.SetDefaultVideoConfig();
    ASSERT_TRUE(Settings.DrawShadows && Settings.ShadowMapsOn);
    Settings.DepthStencilFormat =
        static_cast<int32_t>(testsupport::HeadlessPresentParameters(320, 240).AutoDepthStencilFormat);
    EffectMgr.Init();
    const int kFrames = 5;
    const auto start = [&] {
        std::vector<std::vector<uint32_t>> frames;
        if (!Engine.ProcessStartWorld("worlds\\1do1p.w")) return frames;
        // The world's entry seeds the random sequence from the clock: both starts draw the same.
        std::srand(1);
        MainGame.m_iLicznik = 1000;
        Engine.m_fFrameTime = 0.02f;
        HOBJECT post = Engine.FindObject("slup_latarni", true);
        if (!post) return frames;
        const D3DXVECTOR3 eye = post->m_vPosition + D3DXVECTOR3(6.0f, -1.5f, 6.0f);
        D3DXVECTOR3 look = post->m_vPosition + D3DXVECTOR3(0.0f, -3.5f, -2.0f) - eye;
        D3DXVec3Normalize(&look, &look);
        EOrientation along;
        along.SetDirection(look);
        Camera.SetOrientation(&along);
        Camera.SetPosition(static_cast<const float*>(eye));
        Camera.SetupCamera();
        for (int i = 0; i < kFrames; ++i) {
            Renderer.ClearPassFlags();
            EngineObject.Update();
            Renderer.Update();
            Renderer.PreRenderScene();
            g_pD3DInterface->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
            g_pD3DInterface->BeginScene();
            Renderer.RenderScene();
            g_pD3DInterface->EndScene();
            frames.push_back(testsupport::ReadBackBuffer(g_pD3DInterface));
        }
        Engine.ProcessStartWorld("*");
        return frames;
    };
    const auto first = start();
    const auto second = start();
    EffectMgr.Release();
    ASSERT_EQ(first.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(second.size(), first.size());
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(second[i].size(), first[i].size());
        size_t differing = 0;
        for (size_t p = 0; p < first[i].size(); ++p) differing += first[i][p] != second[i][p];
        EXPECT_EQ(differing, 0u) << "frame " << i;
    }
}

// The tunnel of "worlds\1do3.w": driving in shows its lamps and hides the houses outside, driving
// out the other way round.
TEST_F(SampleWorld, TheTunnelSwitchesItsSectorsAsTheTruckDrivesThrough) {
    ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do3.w"));
    HOBJECT lamps = Engine.FindObject("tunel_lampy", true);
    HOBJECT house = Engine.FindObject("dom_0", true);
    ASSERT_TRUE(lamps && house);
    MainGame.m_iLicznik = 300;
    Engine.m_fFrameTime = 0.02f;
    const double length = BezierMgr.GetPathLength("0");
    auto driveTo = [&](double from, double to) {
        for (double d = from; d <= to; d += 0.5) {
            D3DXVECTOR3 at;
            BezierMgr.GetPointAtDistance("0", d, &at, nullptr);
            Player.m_vPosition = at + D3DXVECTOR3(0, 0.5f, 0);
            EngineObject.Update();
        }
    };
    driveTo(0.30 * length, 0.50 * length);
    EXPECT_FALSE(lamps->m_bSectorHidden) << "inside the tunnel";
    EXPECT_TRUE(house->m_bSectorHidden);
    driveTo(0.50 * length, 0.70 * length);
    EXPECT_TRUE(lamps->m_bSectorHidden) << "out of the tunnel";
    EXPECT_FALSE(house->m_bSectorHidden);
}

}  // namespace

namespace {

// The first truck driving off the start line straight into the roadworks knocks the bollard in its
// way over: the obstacle gets its body as the truck comes near and reports the hit to the game.
TEST_F(SampleWorld, TheTruckKnocksOverTheBollardInItsWay) {
    TruckAtTheStart t;
    ASSERT_NO_FATAL_FAILURE(t.Build(dir.Path()));
    HOBJECT bollard = Engine.FindObject("pachol1", true);
    ASSERT_NE(bollard, nullptr);
    MainGame.m_iLicznik = 300;
    Player.m_hTruck = t.body;
    Player.m_bObstacleHit = false;
    int frames = 0;
    for (; frames < 900 && !bollard->m_bObstacleHit; ++frames) {
        PhysXEngineMgr.SetDriveAndSteering(t.truck, 6e5f, 0);
        PhysXEngineMgr.Update();
        Player.m_vPosition = t.body->m_vPosition;
        EngineObject.Update();
    }
    EXPECT_TRUE(bollard->m_bObstaclePhysics) << "it got its body as the truck came near";
    EXPECT_TRUE(bollard->m_bObstacleHit) << "hit after " << frames << " frames, truck at " << t.body->m_vPosition.z;
    EXPECT_TRUE(Player.m_bObstacleHit) << "and the game heard of it";
    Player.m_hTruck = nullptr;
    Player.m_bObstacleHit = false;
    PhysXEngineMgr.ReleaseAll();
    MeshSocketsMgr.Clear();
}

}  // namespace

namespace {

// The last barrel is not important: with six bodies moving (the count runs on over the races of a
// session) it sleeps on while its important neighbours wake.
TEST_F(SampleWorld, TheNotImportantBarrelSleepsWhileManyBodiesMove) {
    const D3DXVECTOR3 push(0, 0, 30);
    // The truck knocks the crate stack about in two races: the first crate wakes the other three.
    for (int race = 0; race < 2; ++race) {
        ASSERT_TRUE(Engine.ProcessStartWorld("worlds\\1do1p.w"));
        EngineObject.Update();
        HOBJECT crate = Engine.FindObject("skrzynia1", true);
        ASSERT_TRUE(crate && crate->m_pRigidBody);
        PutForceToObject(crate, &push, false);
        for (const char* name : {"skrzynia2", "skrzynia3", "skrzynia4"})
            EXPECT_TRUE(Engine.FindObject(name, true)->m_pRigidBody->pBody->IsAwake()) << name;
    }
    HOBJECT first = Engine.FindObject("beczka1", true);
    HOBJECT important = Engine.FindObject("beczka2", true);
    HOBJECT minor = Engine.FindObject("beczka3", true);
    ASSERT_TRUE(first && important && minor && first->m_pRigidBody && important->m_pRigidBody && minor->m_pRigidBody);
    PutForceToObject(first, &push, false);
    EXPECT_TRUE(first->m_pRigidBody->pBody->IsAwake());
    EXPECT_TRUE(important->m_pRigidBody->pBody->IsAwake()) << "its important neighbour wakes";
    EXPECT_FALSE(minor->m_pRigidBody->pBody->IsAwake()) << "the unimportant one sleeps on";
}

}  // namespace
