// The traffic: the slot table and the plans, laps and places, driving along paths, the incident
// table and the police chase, over a flat ground mesh, box-shaped vehicle models and known routes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/BezierMgr.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "core/SoundTestFiles.h"
#include "game/GameOptions.h"
#include "game/ItemMgr.h"
#include "game/MainGame.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"
#include "physics/PhysXEngineMgr.h"
#include "physics/PhysicsTestWorld.h"
#include "render/FX.h"
#include "support/TestSupport.h"

namespace {

using physicstest::AddMesh;
using physicstest::ConsoleSays;

// Route "0" runs along +z from z = 0 to 600, route "1" back; "bend" runs 100 along +z, then turns
// right to +x for 200.
const char kRoutes[] =
    "bezier_node 0\nnr 1\nnext_in_path_nr 2\npos 0 0 0\nksztalt1 0 0 200\nksztalt2 0 0 400\n"
    "bezier_node end0\nnr 2\npos 0 0 600\n"
    "bezier_node 1\nnr 3\nnext_in_path_nr 4\npos -6 0 600\nksztalt1 -6 0 400\nksztalt2 -6 0 200\n"
    "bezier_node end1\nnr 4\npos -6 0 0\n"
    "bezier_node bend\nnr 5\nnext_in_path_nr 6\npos 0 0 0\nksztalt1 0 0 33.333\nksztalt2 0 0 66.667\n"
    "bezier_node bend2\nnr 6\nnext_in_path_nr 7\npos 0 0 100\nksztalt1 66.667 0 100\nksztalt2 133.33 0 100\n"
    "bezier_node bend3\nnr 7\npos 200 0 100\n";

const char* const kModels[] = {
    "prefabs/samochody_nocenter/combi_nocenter.x",    "prefabs/samochody_nocenter/osobowy_nocenter.x",
    "prefabs/samochody_nocenter/pickup_nocenter.x",   "prefabs/samochody_nocenter/sportowy_nocenter.x",
    "prefabs/samochody_nocenter/terenowy_nocenter.x", "prefabs/samochody_nocenter/police_nocenter.x",
    "prefabs/samochody_nocenter/kolo_police.x",       "prefabs/samochody/beetwin6600_nocenter.x",
    "prefabs/samochody/cargomovercv300_nocenter.x",   "prefabs/samochody/crackmarble_nocenter.X",
    "prefabs/samochody/cracktr30_nocenter.X",         "prefabs/samochody/ken-ward700_nocenter.X",
};

int FindRace(bool opponents) {
    for (int i = 0; i < MAX_RACES; ++i)
        if (RaceTable.m_Races[i].bOpponents == opponents) return i;
    return 0;
}

int PhysicsEntriesOf(HOBJECT object) {
    int n = 0;
    for (const PhysXBodyEntry& e : PhysXEngineMgr.m_Bodies)
        if (e.bUsed && e.hObject == object) ++n;
    return n;
}

class Traffic : public physicstest::WorldTest {
protected:
    void SetUp() override {
        physicstest::WorldTest::SetUp();
        Engine.m_fFrameTime = 1.0f / 60.0f;
        ASSERT_TRUE(PhysXEngineMgr.Init());
        for (const char* model : kModels) dir.Write(model, physicstest::XFile(physicstest::Cube(1)));
        dir.Write("routes.bzr", kRoutes);
        ASSERT_TRUE(BezierMgr.LoadBezierFile("routes.bzr"));
        ground = AddMesh(dir, "ground.x", physicstest::Square(1000), D3DXVECTOR3(0, 0, 0), EOrientation(), 0x100001);
        RaceTable.Build();
        RaceTable.m_iCurrentRace = FindRace(false);
        ProfileMgr.m_Profiles[0] = strProfile{};
        ProfileMgr.m_Profiles[0].bUsed = 1;
        ProfileMgr.m_iCurrentSlot = 0;
        ProfileMgr.m_pProfile = &ProfileMgr.m_Profiles[0];
        ProfileMgr.m_pTruck = nullptr;
        MainGame.m_iLicznik = 300;
        MainGame.m_bAnyKeyPressed = true;
        Settings.ReduceObjects = false;
        Player.m_vPosition = D3DXVECTOR3(0, 0, 0);
        Player.m_dRouteDistance = 0;
        Player.m_dRouteLength = 600;
        Player.m_fSpeed = 0;
        Player.m_fShieldTime = 0;
        Player.m_hTruck = Player.m_hTruckBody = nullptr;
        Player.m_bRaceRunning = Player.m_bRaceEnded = false;
        Player.m_bObstacleHit = false;
        Player.m_iCountdown = -1;
        RuchMgr.Reset();
        RuchMgr.m_iLaps = 1;
    }
    void TearDown() override {
        RuchMgr.RemoveAllCars();
        RuchMgr.Reset();
        MainGame.m_iLicznik = 0;
        MainGame.m_bAnyKeyPressed = false;
        Player.m_hTruck = Player.m_hTruckBody = nullptr;
        ProfileMgr.m_Profiles[0] = strProfile{};
        RaceTable.m_iCurrentRace = 0;
        PhysXEngineMgr.ReleaseAll();
        BezierMgr.DeleteAllNodes();
        physicstest::WorldTest::TearDown();
    }

    strCar& Add(int slot, double pos, bool same, int type) {
        RuchMgr.DodajCar(slot, pos, same, type);
        return RuchMgr.m_Cars[slot];
    }
    // The player's truck as a box at a point of route "0".
    void PlayerAt(double distance, float speed) {
        if (!Player.m_hTruck) {
            Player.m_hTruck = AddMesh(dir, "player.x", physicstest::Cube(1), D3DXVECTOR3(0, 1, 0));
            Player.m_hTruckBody = Player.m_hTruck;
            Player.m_hTruck->m_bIsPlayerTruck = 1;
        }
        Player.m_dRouteDistance = distance;
        Player.m_vPosition = D3DXVECTOR3(0, 1, static_cast<float>(distance));
        Engine.SetPosition(Player.m_hTruck, &Player.m_vPosition);
        Player.m_fSpeed = speed;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) RuchMgr.Update();
    }

    HOBJECT ground = nullptr;
};

TEST_F(Traffic, TrafficRacePlanPutsPoliceFirstAndCiviliansAlongTheRoute) {
    RuchMgr.SpawnVehicles();
    ASSERT_TRUE(RuchMgr.m_bSpawned);
    EXPECT_TRUE(RuchMgr.m_bActive);
    const double spacing = 600.0 / 12;
    for (int i = 0; i < MAX_TRAFFIC_CARS; ++i) {
        SCOPED_TRACE(i);
        const strCar& car = RuchMgr.m_Cars[i];
        ASSERT_TRUE(car.m_bUsed);
        ASSERT_NE(car.m_hBody, nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "CivilianCar%i", i);
        EXPECT_STREQ(car.m_hBody->m_szName, name);
        if (i < 2) {
            EXPECT_EQ(car.m_iType, CAR_POLICE);
            EXPECT_STREQ(car.m_szPath, "1") << "police drive on the other route";
            EXPECT_FALSE(car.m_hBody->m_bUsePaintColor) << "police keep their model's colours";
            EXPECT_LT(car.m_dPathPos, 300.0);
        } else {
            const double d = spacing * (i - 1);
            EXPECT_EQ(car.m_iType, CAR_CIVILIAN);
            EXPECT_GE(car.m_dPathPos, d);
            EXPECT_LT(car.m_dPathPos, d * 1.3);
            EXPECT_TRUE(car.m_hBody->m_bUsePaintColor);
            EXPECT_STREQ(car.m_szPath, car.m_bSameDirection ? "0" : "1");
        }
        EXPECT_EQ(car.m_iCarLaps, 1);
        EXPECT_NEAR(std::fabs(car.m_dLane), 1.5, 1e-9);
        EXPECT_LE(car.m_fAliveTime, 0.0f);
    }
    RuchMgr.UpdatePlaces();
    EXPECT_EQ(RuchMgr.m_iPlace, -1);
    EXPECT_EQ(RuchMgr.m_iRacers, -1);
}

TEST_F(Traffic, OpponentPlanWithReducedObjectsStopsAtTheEighthSlot) {
    RaceTable.m_iCurrentRace = FindRace(true);
    ProfileMgr.m_Profiles[0].iDifficulty = 2;
    Settings.ReduceObjects = true;
    RuchMgr.SpawnVehicles();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const strCar& car = RuchMgr.m_Cars[i];
        ASSERT_EQ(car.m_iType, CAR_ENEMY_TRUCK);
        EXPECT_NEAR(car.m_dPathPos, 24.0 + 16 * i, 1e-9) << "the first 24 ahead, then 16 apart";
        EXPECT_STREQ(car.m_szPath, "0");
        EXPECT_NE(car.m_pTruckRig, nullptr);
        ASSERT_NE(car.m_hBody, nullptr);
        EXPECT_TRUE(car.m_hBody->m_bTakesContactDamage);
        EXPECT_TRUE(car.m_hBody->m_bDamageZonesSet);
        EXPECT_NEAR(car.m_dLane, i & 1 ? -1.4 : 1.4, 1e-9);
        EXPECT_NEAR(car.m_dPhysicsLane, i & 1 ? -1.0 : 1.4, 1e-9);
    }
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(RuchMgr.m_Cars[i].m_iType, CAR_CIVILIAN);
        EXPECT_STREQ(RuchMgr.m_Cars[i].m_szPath, "1") << "towards the player";
    }
    RuchMgr.UpdatePlaces();
    EXPECT_EQ(RuchMgr.m_iRacers, 6);
    EXPECT_EQ(RuchMgr.m_iPlace, 6) << "every opponent starts ahead";

    // A ninth vehicle is refused; a route that is missing lays out nothing.
    RuchMgr.DodajCar(8, 10, true, CAR_CIVILIAN);
    RuchMgr.RemoveAllCars();
    for (const strCar& car : RuchMgr.m_Cars) EXPECT_FALSE(car.m_bUsed);
    BezierMgr.DeleteAllNodes();
    RuchMgr.Reset();
    RuchMgr.SpawnVehicles();
    EXPECT_FALSE(RuchMgr.m_bSpawned);
    EXPECT_FALSE(RuchMgr.m_bActive);
}

TEST_F(Traffic, FreeingACarRemovesItsBodyRigsAndTheBoxOfATrucksContact) {
    strCar& truck = Add(0, 50, true, CAR_ENEMY_TRUCK);
    strCar& car = Add(1, 50, true, CAR_CIVILIAN);
    RuchMgr.UpdatePathMode(0);
    RuchMgr.UpdatePathMode(1);
    ASSERT_TRUE(car.m_bPhysics);
    ASSERT_NE(car.m_pCarRig, nullptr);
    const HOBJECT body = car.m_hBody;
    // The truck is put on the car: every frame of the contact finds it, the box is made once.
    Engine.SetPosition(truck.m_hBody, &car.m_vPosition);
    truck.m_dPlayerPathDistance = 50;
    for (int frame = 0; frame < 3; ++frame) {
        truck.m_fPhysicsTime = 2;
        RuchMgr.HandleTruckContacts(0);
    }
    EXPECT_EQ(PhysicsEntriesOf(body), 1);
    RuchMgr.FreeCar(1);
    EXPECT_EQ(PhysicsEntriesOf(body), 0) << "no entry keeps the handle of a freed slot";
    EXPECT_FALSE(body->m_bUsed);
    EXPECT_FALSE(car.m_bUsed);
    EXPECT_EQ(car.m_pCarRig, nullptr);
    int rigs = 0;
    for (const PhysXVehicle& v : PhysXEngineMgr.m_Cars) rigs += v.bUsed;
    EXPECT_EQ(rigs, 0);
    // Leaving the world takes the rest of the traffic with it.
    const HOBJECT truckBody = truck.m_hBody;
    Player.OnExitWorld();
    EXPECT_FALSE(truck.m_bUsed);
    EXPECT_FALSE(truckBody->m_bUsed);
}

TEST_F(Traffic, RespawnSkipsThePlacesOfCarsOnItsSideOfTheRoad) {
    PlayerAt(300, 0);
    strCar& car = Add(0, 500, true, CAR_CIVILIAN);
    Add(1, 190, true, CAR_CIVILIAN);   // blocks 180, 190, 200
    Add(2, 212, true, CAR_CIVILIAN);   // blocks 210, 220
    Add(3, 230, false, CAR_CIVILIAN);  // the other side does not block
    car.m_bDestroyed = 1;
    car.m_fAliveTime = 9;
    D3DXVECTOR3 nearest;
    double d = 0;
    BezierMgr.FindNearestPoint("0", &Player.m_vPosition, &nearest, &d);
    RuchMgr.RespawnCar(0);
    EXPECT_NEAR(car.m_dPathPos, d - 120 + 50, 1e-6)
        << "ahead of the player it comes back 120 behind, past the blocked tries";
    EXPECT_FALSE(car.m_bDestroyed);
    EXPECT_EQ(car.m_fAliveTime, 0.0f);
    EXPECT_NEAR(car.m_vPosition.z, d - 70, 0.5f);
    EXPECT_NEAR(car.m_vPosition.y, 0.0f, 0.01f) << "on the ground";

    // Behind the player it comes back 120 ahead and steps back.
    Add(4, 420, true, CAR_CIVILIAN);
    car.m_dPathPos = 100;
    RuchMgr.RespawnCar(0);
    EXPECT_NEAR(car.m_dPathPos, d + 120 - 20, 1e-6);
}

TEST_F(Traffic, LapsAndPlaces) {
    RaceTable.m_iCurrentRace = FindRace(true);
    // An opponent's laps rise as its distance wraps round the route, and fall when it wraps back.
    strCar lap;
    lap.Clear();
    lap.m_dPathLength = 1000;
    const struct {
        double from, to;
        int laps;
    } wraps[] = {{990, 5, 2}, {5, 300, 2}, {300, 700, 2}, {700, 995, 2}, {995, 2, 3}, {2, 990, 2}};
    lap.m_iCarLaps = 1;
    lap.m_dPrevPathPos = 0;
    for (const auto& w : wraps) {
        lap.m_dPrevPathPos = w.from;
        lap.m_dPathPos = w.to;
        RuchMgr.CountTruckLaps(lap);
        EXPECT_EQ(lap.m_iCarLaps, w.laps) << w.from << " -> " << w.to;
    }

    Player.m_dRouteLength = 1000;
    Player.m_dRouteDistance = 10;
    RuchMgr.m_iLaps = 2;
    strCar& truck = Add(0, 0, true, CAR_ENEMY_TRUCK);
    const struct {
        int laps;
        double pos;
        int place;
    } places[] = {{1, 900, 1}, {2, 10, 1}, {2, 11, 2}, {3, 0, 2}};
    for (const auto& p : places) {
        truck.m_iCarLaps = p.laps;
        truck.m_dPathPos = p.pos;
        RuchMgr.UpdatePlaces();
        EXPECT_EQ(RuchMgr.m_iPlace, p.place) << p.laps << " " << p.pos;
        EXPECT_EQ(RuchMgr.m_iRacers, 2);
    }

    // The player's own laps: each wrap of the route counts, the fourth lap finishes.
    RuchMgr.RemoveAllCars();
    RuchMgr.m_bActive = 1;
    RuchMgr.m_iLaps = 1;
    Player.m_bRaceRunning = true;
    RuchMgr.m_dPrevPlayerPathPos = 990;
    Player.m_dRouteDistance = 5;
    RuchMgr.Update();
    EXPECT_EQ(RuchMgr.m_iLaps, 2);
    RuchMgr.m_dPrevPlayerPathPos = 995;
    RuchMgr.Update();
    EXPECT_EQ(RuchMgr.m_iLaps, 3);
    EXPECT_FALSE(Player.m_bRaceEnded);
    RuchMgr.m_dPrevPlayerPathPos = 999;
    RuchMgr.Update();
    EXPECT_TRUE(Player.m_bRaceEnded);
}

TEST_F(Traffic, PathModePlacesACarOnTheGroundInItsLaneFacingAlongTheRoute) {
    strCar& car = Add(0, 100, true, CAR_CIVILIAN);
    car.m_dLane = 1.5;
    strCar& truck = Add(1, 200, true, CAR_ENEMY_TRUCK);
    RuchMgr.UpdatePathMode(0);
    RuchMgr.UpdatePathMode(1);
    const struct {
        strCar* car;
        float x, z;
    } cases[] = {{&car, 1.5f, 100}, {&truck, -1.4f, 200}};
    for (const auto& c : cases) {
        D3DXVECTOR3 at;
        EOrientation o;
        Engine.GetPosition(c.car->m_hBody, &at);
        Engine.GetOrientation(c.car->m_hBody, &o);
        EXPECT_NEAR(at.x, c.x, 0.01f);
        EXPECT_NEAR(at.y, 0.0f, 0.01f) << "on the road, not in it nor above it";
        EXPECT_NEAR(at.z, c.z, 0.1f);
        // The models face along their negative x axis.
        EXPECT_NEAR(o.m_vSide[2], -1.0f, 1e-3f);
        EXPECT_NEAR(o.m_vUp[1], 1.0f, 1e-3f);
        EXPECT_TRUE(c.car->m_bPhysics) << "the first path step hands the vehicle to its rig";
    }
    EXPECT_NE(car.m_pCarRig, nullptr);
}

TEST_F(Traffic, SteeringAimsAtThePathAndItsLane) {
    // A vehicle heading along +z on the path; its front axis points to its right (+x).
    const EOrientation heading = [] {
        const D3DXVECTOR3 d(0, 0, 1);
        EOrientation h(&d.x);
        const D3DXVECTOR3 up(0, 1, 0);
        h.RotateAxis(&up.x, 3.14159265f / 2);
        return h;
    }();
    const struct {
        int type;
        D3DXVECTOR3 ahead;
        float physicsTime;
        float steer;
    } cases[] = {
        {CAR_CIVILIAN, D3DXVECTOR3(0, 0, 4), 0, 0.0f},      {CAR_CIVILIAN, D3DXVECTOR3(4, 0, 0), 0, 0.5f},
        {CAR_CIVILIAN, D3DXVECTOR3(-4, 0, 0), 0, -0.5f},    {CAR_ENEMY_TRUCK, D3DXVECTOR3(9, 0, 0), 0, 0.6f},
        {CAR_ENEMY_TRUCK, D3DXVECTOR3(-9, 0, 0), 0, -0.6f}, {CAR_ENEMY_TRUCK, D3DXVECTOR3(0, 0, 9), 0, 0.0f},
    };
    strCar& car = RuchMgr.m_Cars[0];
    for (const auto& c : cases) {
        car.Clear();
        car.m_bUsed = 1;
        car.m_iType = c.type;
        car.m_Orientation = heading;
        car.m_vPosition = car.m_vPathPoint = D3DXVECTOR3(0, 0, 0);
        car.m_vAheadPoint = c.ahead;
        car.m_fPhysicsTime = c.physicsTime;
        EXPECT_NEAR(RuchMgr.ComputeSteer(0), c.steer, 1e-5f) << c.type << " " << c.ahead.x;
        EXPECT_EQ(car.m_fSteer, RuchMgr.ComputeSteer(0));
    }
    EXPECT_NEAR(car.m_fHeadingMatch, 1.0f, 1e-5f);
    // After 8 s of physics the vehicle aims at its lane instead of the path itself.
    car.m_iType = CAR_CIVILIAN;
    car.m_dPhysicsLane = 1.5;
    car.m_vAheadPoint = D3DXVECTOR3(0, 0, 4);
    car.m_fPhysicsTime = 7;
    EXPECT_NEAR(RuchMgr.ComputeSteer(0), 0.0f, 1e-5f);
    car.m_fPhysicsTime = 9;
    EXPECT_GT(RuchMgr.ComputeSteer(0), 0.05f) << "towards its lane on the right";
    car.m_dPhysicsLane = -1.5;
    EXPECT_LT(RuchMgr.ComputeSteer(0), -0.05f);
}

TEST_F(Traffic, TargetSpeedSlowsBeforeACurve) {
    const struct {
        int type;
        double pos;
        bool curve;
        double target;
    } cases[] = {
        {CAR_CIVILIAN, 50, true, 6},
        {CAR_CIVILIAN, 150, false, 12},
        {CAR_ENEMY_TRUCK, 60, true, 14},
        {CAR_CIVILIAN, 10, false, 12},  // the bend lies beyond the 64 ahead
    };
    strCar& car = RuchMgr.m_Cars[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        car.Clear();
        car.m_bUsed = 1;
        car.m_iType = c.type;
        std::snprintf(car.m_szPath, sizeof car.m_szPath, "bend");
        car.m_dPathLength = BezierMgr.GetPathLength("bend");
        car.m_dPathPos = c.pos;
        car.m_dSpeed = 0.1;  // standing still: a new target at once
        if (c.type == CAR_CIVILIAN)
            EXPECT_EQ(RuchMgr.UpdateCarSpeedTarget(0), c.curve);
        else
            EXPECT_EQ(RuchMgr.UpdateTruckSpeedTarget(0), c.curve);
        if (c.type == CAR_CIVILIAN)
            EXPECT_DOUBLE_EQ(car.m_dTargetSpeed, c.target);
        else
            EXPECT_LE(car.m_dTargetSpeed, c.target);
        EXPECT_EQ(car.m_bCurveAhead, c.curve);
    }
    EXPECT_NEAR(RuchMgr.GetCurveSpeedFactor("0", 100), 0.998f, 1e-4f);
    EXPECT_LT(RuchMgr.GetCurveSpeedFactor("bend", 98), 0.9f);
}

TEST_F(Traffic, MissingWheelSocketsAreReportedOncePerModel) {
    strCar& car = Add(0, 100, true, CAR_CIVILIAN);
    RuchMgr.UpdatePathMode(0);
    for (int i = 0; i < 5; ++i) RuchMgr.UpdateWheels(0);
    int reports = 0;
    for (int i = 0; i < CONSOLE_LINES; ++i)
        if (std::strstr(Console.GetLine(i), "Brak socketu kolo_lewy_przod")) ++reports;
    EXPECT_EQ(reports, 1);
    (void)car;
}

// Which contacts damage: opponents near the camera, the player's truck without its shield.
TEST_F(Traffic, ContactDamageTable) {
    PlayerAt(100, 10);
    strCar& truck = Add(0, 100, true, CAR_ENEMY_TRUCK);
    const HOBJECT a = truck.m_hBody;
    const HOBJECT b = Player.m_hTruck;
    CPlayer::SetDamageZones(b, nullptr);
    Engine.SetPosition(a, &Player.m_vPosition);
    const D3DXVECTOR3 zone0 = Player.m_vPosition + D3DXVECTOR3(-1.3f, 0.8f, 0);
    const struct {
        float cameraDistance;
        float shield;
        float damageA, damageB;
    } cases[] = {{10, 0, 0.4f, 20.0f / 90}, {30, 0, 0, 20.0f / 90}, {10, 5, 0.4f, 0}};
    for (const auto& c : cases) {
        for (HOBJECT o : {a, b}) {
            std::memset(o->m_fDamage, 0, sizeof o->m_fDamage);
            o->m_fTimeSinceDamage = 1;
            o->m_fDistanceToCamera = c.cameraDistance;
        }
        a->m_vContactVelocity = D3DXVECTOR3(10, 0, 0);
        b->m_vContactVelocity = D3DXVECTOR3(-10, 0, 0);
        Player.m_fShieldTime = c.shield;
        RuchMgr.ApplyContactDamage(a, b, zone0);
        EXPECT_NEAR(a->m_fDamage[0], c.damageA, 1e-5f) << c.cameraDistance << " " << c.shield;
        EXPECT_NEAR(b->m_fDamage[0], c.damageB, 1e-5f) << c.cameraDistance << " " << c.shield;
    }
    // A zone stops at 1.0; a hit within 0.1 s of the last counted one adds nothing; far from
    // every zone nothing counts.
    a->m_fDamage[0] = 0.9f;
    a->m_fTimeSinceDamage = 1;
    RuchMgr.AddDamage(a, zone0, 0.5f);
    EXPECT_FLOAT_EQ(a->m_fDamage[0], 1.0f);
    a->m_fDamage[1] = 0;
    RuchMgr.AddDamage(a, zone0 + D3DXVECTOR3(1.1f, 0, 1.2f), 0.5f);
    EXPECT_FLOAT_EQ(a->m_fDamage[1], 0.0f);
    a->m_fTimeSinceDamage = 1;
    RuchMgr.AddDamage(a, zone0 + D3DXVECTOR3(0, 10, 0), 0.5f);
    EXPECT_EQ(a->m_fTimeSinceDamage, 1.0f);

    // Enough damage on the player's truck breaks it down while the race runs.
    Player.m_bRaceRunning = true;
    for (float& d : b->m_fDamage) d = 0.7f;
    b->m_fTimeSinceDamage = 0;
    RuchMgr.AddDamage(b, zone0, 0.1f);
    EXPECT_TRUE(Player.m_bRaceEnded);
}

// Brakes the player's truck gets from its speed cap; no drive, so every push is the cap's.
class CapRig : public IPlayerRig {
public:
    float speed = 0.0f;
    double push = 0.0;
    void SetDriveAndSteering(PhysXVehicle*, float, float) override {}
    void PushVehicle(PhysXVehicle*, float force) override { push += force; }
    void PushVehicleAlongHeading(PhysXVehicle*, double) override {}
    void SetHandbrake(PhysXVehicle*, bool) override {}
    void AddRearWheelForce(PhysXVehicle*, double) override {}
    float GetVehicleSpeed(PhysXVehicle*) override { return speed; }
    void StepPhysics() override {}
};

TEST_F(Traffic, AContactLowersTheSpeedCapAndARepairRaisesItAgain) {
    PlayerAt(100, 18.75f);
    CPlayer::SetDamageZones(Player.m_hTruck, nullptr);
    CapRig rig;
    Player.SetRig(&rig);
    Player.m_iGear = 3;
    Player.m_iPendingGear = NO_PENDING_GEAR;
    Player.m_fWheelForce = Player.m_fBrake = 0.0f;
    const bool gearbox = GearboxAuto;
    GearboxAuto = true;
    const float dt = Engine.m_fFrameTime;
    // Speed 18.75 against the cap of 19 of truck 0 without upgrades.
    auto brakeAtCap = [&]() {
        rig.push = 0.0;
        rig.speed = Player.m_fSpeed = 18.75f;
        Player.UpdateMovement();
        return rig.push / (500000.0 * dt);
    };
    EXPECT_NEAR(brakeAtCap(), 0.0, 1e-3) << "below the cap";
    Player.m_hTruck->m_fTimeSinceDamage = 1;
    RuchMgr.AddDamage(Player.m_hTruck, Player.m_vPosition + D3DXVECTOR3(-1.3f, 0.8f, 0), 1.0f);
    ASSERT_FLOAT_EQ(Player.m_hTruck->m_fDamage[0], 1.0f);
    EXPECT_NEAR(brakeAtCap(), 0.75, 1e-3) << "the cap falls to 18";
    ItemMgr.ApplyEffect(ITEM_REPAIR);
    EXPECT_NEAR(brakeAtCap(), 0.25, 1e-3) << "half a zone repaired: the cap is 18.5";
    ItemMgr.ApplyEffect(ITEM_REPAIR);
    EXPECT_NEAR(brakeAtCap(), 0.0, 1e-3);
    GearboxAuto = gearbox;
    Player.SetRig(nullptr);
}

TEST_F(Traffic, HitsPayScoreAndWreck) {
    PlayerAt(100, 5);
    strCar& car = Add(0, 100, true, CAR_CIVILIAN);
    car.m_vPosition = Player.m_vPosition;
    Engine.SetPosition(car.m_hBody, &car.m_vPosition);
    car.m_fPlayerDistance = 0;
    const struct {
        float alive;
        float speed;
        bool anyKey;
        bool hit;
    } cases[] = {{1, 5, true, false}, {3, 0.5f, true, false}, {3, 5, false, false}, {3, 5, true, true}};
    for (const auto& c : cases) {
        car.m_bDestroyed = 0;
        car.m_fAliveTime = c.alive;
        Player.m_fSpeed = c.speed;
        Player.m_bObstacleHit = false;
        MainGame.m_bAnyKeyPressed = c.anyKey;
        ProfileMgr.m_pProfile->iMoney = 0;
        RuchMgr.HandleCarHits(0);
        EXPECT_EQ(car.m_bDestroyed, c.hit) << c.alive << " " << c.speed;
        EXPECT_EQ(Player.m_bObstacleHit, c.hit);
        EXPECT_EQ(ProfileMgr.m_pProfile->iMoney, c.hit ? 100 : 0);
    }

    // A wrecked opponent pays 500 and counts; a truck index outside the table counts only in total.
    strCar& truck = Add(1, 300, true, CAR_ENEMY_TRUCK);
    strProfile& p = *ProfileMgr.m_pProfile;
    p.iMoney = 0;
    p.iCurrentTruck = 2;
    EXPECT_FALSE(RuchMgr.IsWrecked(1));
    for (int z : {0, 1, 2, 3}) truck.m_hBody->m_fDamage[z] = 0.8f;
    EXPECT_TRUE(RuchMgr.IsWrecked(1));
    EXPECT_TRUE(truck.m_bDestroyed);
    EXPECT_EQ(p.iMoney, 500);
    EXPECT_EQ(p.iWrecked, 1);
    EXPECT_EQ(p.iWreckedPerTruck[2], 1);
    EXPECT_TRUE(RuchMgr.IsWrecked(1));
    EXPECT_EQ(p.iMoney, 500) << "wrecked once";
    truck.m_bDestroyed = 0;
    p.iCurrentTruck = 9;
    RuchMgr.IsWrecked(1);
    EXPECT_EQ(p.iWrecked, 2);
    EXPECT_EQ(p.iWreckedPerTruck[2], 1);
}

// The live effect attached to an object, or none.
const strFXParticle* EffectOn(HOBJECT object) {
    for (int i = 1; i < MAX_FX_PARTICLES; ++i) {
        const strFXParticle* p = FX.GetParticle(i);
        if (p->m_bLive && p->m_hAttached == object) return p;
    }
    return nullptr;
}

int SoundsOf(const char* file) {
    int n = 0;
    for (strSound* s = SoundMgr.GetFirstSound(); s; s = s->pNext) n += std::strcmp(s->szWaveFileName, file) == 0;
    return n;
}

TEST_F(Traffic, AWreckedOpponentExplodesOnceAndStandsWithoutBecomingAGhost) {
    dir.Write("afx/z_butla_w_gore.afx", "Type Sprite\nFilename a.tga\nLife_Time -1\n");
    dir.Write("sounds/expl_big.wav", soundtest::Wav16(2205, 1, 22050));
    testsupport::ScopedSettings saved;
    Settings.AddFX = Settings.DrawFX = Settings.sound = true;
    FX.OnEnterWorld();
    SoundMgr.Init(nullptr);
    RuchMgr.m_bActive = 1;
    RuchMgr.m_bRaceStarted = true;
    PlayerAt(0, 0);
    strCar& truck = Add(0, 100, true, CAR_ENEMY_TRUCK);
    MainGame.m_bAnyKeyPressed = false;  // no recovery before the start
    Frames(1);
    ASSERT_TRUE(truck.m_bPhysics);
    ASSERT_FALSE(truck.m_bGhost);
    MainGame.m_bAnyKeyPressed = true;
    for (int z : {0, 1, 2, 3}) truck.m_hBody->m_fDamage[z] = 0.8f;
    Frames(1);
    ASSERT_TRUE(truck.m_bDestroyed);
    EXPECT_EQ(SoundsOf("sounds\\expl_big.wav"), 1);
    const strFXParticle* fire = EffectOn(truck.m_hBody);
    ASSERT_NE(fire, nullptr) << "the bottle effect rides on the wreck";
    EXPECT_STREQ(fire->m_szSocket, "kamera_kabina");
    EXPECT_TRUE(fire->m_bFollow);
    EXPECT_EQ(ProfileMgr.m_pProfile->iMoney, 500);
    // Upside down and without speed it would be stuck and overturned: a wreck stays where it is.
    const D3DXVECTOR3 x(1, 0, 0);
    EOrientation upsideDown = truck.m_Orientation;
    upsideDown.RotateAxis(&x.x, 3.14159265f);
    Engine.SetOrientation(truck.m_hBody, &upsideDown);
    truck.m_dSpeed = 0;
    const D3DXVECTOR3 at = truck.m_vPosition;
    Console.ClearOutput();
    for (int i = 0; i < 5 * 60; ++i) {
        Frames(1);
        ASSERT_FALSE(truck.m_bGhost) << "frame " << i;
    }
    EXPECT_FALSE(ConsoleSays("wylaczam"));
    const D3DXVECTOR3 moved = truck.m_vPosition - at;
    EXPECT_LT(D3DXVec3Length(&moved), 0.01f);
    EXPECT_EQ(SoundsOf("sounds\\expl_big.wav"), 1) << "wrecked once";
    EXPECT_EQ(ProfileMgr.m_pProfile->iMoney, 500);
    SoundMgr.Shutdown();
    FX.OnExitWorld();
}

TEST_F(Traffic, GravelDustIsGreyAndRisesOnlyOverGravelInPathMode) {
    testsupport::ScopedSettings saved;
    Settings.AddFX = Settings.DrawFX = true;
    FX.OnEnterWorld();
    // A gravel patch a little above the road around z = 300.
    AddMesh(dir, "gravel.x", physicstest::Square(10), D3DXVECTOR3(0, 0.05f, 300), EOrientation(), 0x900001);
    strCar& car = Add(0, 100, true, CAR_CIVILIAN);
    const struct {
        float z;
        bool physics;
        bool dust;
    } cases[] = {{300, false, true}, {100, false, false}, {300, true, false}};
    for (const auto& c : cases) {
        FX.DeleteAllParticles();
        car.m_bPhysics = c.physics;
        car.m_fGravelTime = 0;
        RuchMgr.m_fDt = 1.0f / 60;
        RuchMgr.AddGravelDust(0, D3DXVECTOR3(0, 0.2f, c.z));
        const strFXParticle* dust = nullptr;
        for (int i = 1; i < MAX_FX_PARTICLES && !dust; ++i)
            if (FX.GetParticle(i)->m_bLive) dust = FX.GetParticle(i);
        EXPECT_EQ(dust != nullptr, c.dust) << c.z << " " << c.physics;
        if (dust) {
            EXPECT_EQ(dust->m_vColor, D3DXVECTOR3(0.6f, 0.6f, 0.6f));
            EXPECT_NEAR(dust->m_vPosition.y, 0.6f, 1e-4f);
            EXPECT_FLOAT_EQ(dust->m_fLifeTotal, 4.5f);
        }
        EXPECT_FLOAT_EQ(car.m_fGravelTime, c.physics ? -1.0f / 60 : 0.2f);
    }
    FX.OnExitWorld();
}

TEST_F(Traffic, TruckContactsBoostTheLeaderSwapTheTrailersLaneAndHitThePlayer) {
    strCar& a = Add(0, 100, true, CAR_ENEMY_TRUCK);
    strCar& b = Add(1, 100, true, CAR_ENEMY_TRUCK);
    RuchMgr.UpdatePathMode(0);
    RuchMgr.UpdatePathMode(1);
    const D3DXVECTOR3 together(0, 1, 100);
    RuchMgr.m_fDt = 1.0f / 60;
    const struct {
        double posA, posB;
        float laneTimeA, laneTimeB;
        bool boostA;        // else the other truck leads and gets the bigger boost
        bool swapA, swapB;  // the trailer's lane flips when it last switched more than 5 s ago
    } cases[] = {{110, 100, 0, 6, true, false, true},
                 {100, 110, 6, 6, false, true, false},
                 {100, 110, 4, 6, false, false, false},
                 {100, 100, 6, 6, true, false, true}};
    for (const auto& c : cases) {
        for (strCar* t : {&a, &b}) {
            Engine.SetPosition(t->m_hBody, &together);
            t->m_fBoost = 0;
            t->m_fPhysicsTime = 2;
            t->m_dLane = 1.5;
            t->m_dSpeed = 0;
            t->m_dPlayerPathDistance = 50;
        }
        a.m_dPathPos = c.posA;
        b.m_dPathPos = c.posB;
        a.m_fLaneSwitchTime = c.laneTimeA;
        b.m_fLaneSwitchTime = c.laneTimeB;
        RuchMgr.HandleTruckContacts(0);
        const strCar& leader = c.boostA ? a : b;
        const strCar& other = c.boostA ? b : a;
        const float low = c.boostA ? 1.0f : 2.0f;
        EXPECT_GE(leader.m_fBoost, low) << c.posA << " " << c.posB;
        EXPECT_LT(leader.m_fBoost, low + 1.0f);
        EXPECT_EQ(other.m_fBoost, 0.0f);
        EXPECT_DOUBLE_EQ(a.m_dLane, c.swapA ? -1.5 : 1.5);
        EXPECT_DOUBLE_EQ(b.m_dLane, c.swapB ? -1.5 : 1.5);
        EXPECT_EQ(a.m_fPhysicsTime, 0.0f);
        EXPECT_EQ(b.m_fPhysicsTime, 0.0f);
    }
    // Far from the player along the route, or just out of physics, trucks pass through each other.
    a.m_fBoost = b.m_fBoost = 0;
    a.m_dPlayerPathDistance = 150;
    RuchMgr.HandleTruckContacts(0);
    EXPECT_EQ(b.m_fBoost + a.m_fBoost, 0.0f);

    // The player's truck: the hit and its damage, and a boost for a truck ahead of the player.
    const D3DXVECTOR3 away(50, 1, 400);
    Engine.SetPosition(b.m_hBody, &away);
    PlayerAt(100, 5);
    CPlayer::SetDamageZones(Player.m_hTruck, nullptr);
    Player.m_hTruck->m_fTimeSinceDamage = 1;
    Player.m_hTruck->m_vContactVelocity = D3DXVECTOR3(0, 0, 5);
    a.m_hBody->m_vContactVelocity = D3DXVECTOR3(0, 0, -5);
    Engine.SetPosition(a.m_hBody, &Player.m_vPosition);
    a.m_dPathPos = 105;
    a.m_fBoost = 0;
    a.m_fPhysicsTime = 3;
    Player.m_bObstacleHit = false;
    RuchMgr.HandleTruckContacts(0);
    EXPECT_TRUE(Player.m_bObstacleHit);
    EXPECT_EQ(a.m_fPhysicsTime, 0.0f);
    EXPECT_GE(a.m_fBoost, 2.0f);
    float damage = 0;
    for (float d : Player.m_hTruck->m_fDamage) damage += d;
    EXPECT_GT(damage, 0.0f) << "the player's truck takes the contact";
}

TEST_F(Traffic, APoliceCarHitByAMovingPlayerCallsOffItsChase) {
    PlayerAt(100, 5);
    strCar& police = Add(0, 100, true, CAR_POLICE);
    const struct {
        bool anyKey;
        float alive, speed;
        bool touching;
        bool hit, calledOff;
    } cases[] = {{true, 3, 5, true, true, true},
                 {true, 3, 0.5f, true, true, false},
                 {true, 1, 5, true, false, false},
                 {false, 3, 5, true, false, false},
                 {true, 3, 5, false, false, false}};
    for (const auto& c : cases) {
        const D3DXVECTOR3 at = c.touching ? Player.m_vPosition : Player.m_vPosition + D3DXVECTOR3(30, 0, 0);
        Engine.SetPosition(police.m_hBody, &at);
        MainGame.m_bAnyKeyPressed = c.anyKey;
        police.m_fAliveTime = c.alive;
        police.m_bChasing = 1;
        police.m_fChaseDelay = 0;
        Player.m_fSpeed = c.speed;
        Player.m_bObstacleHit = false;
        RuchMgr.HandlePoliceHit(0);
        EXPECT_EQ(Player.m_bObstacleHit, c.hit) << c.anyKey << " " << c.alive << " " << c.speed << " " << c.touching;
        EXPECT_EQ(police.m_bChasing, c.calledOff ? 0 : 1);
        EXPECT_FLOAT_EQ(police.m_fChaseDelay, c.calledOff ? 3.0f : 0.0f);
    }
}

TEST_F(Traffic, ACivilianIsRespawnedOnlyFarFromThePlayerAndOutOfSight) {
    PlayerAt(300, 0);
    strCar& car = Add(0, 100, true, CAR_CIVILIAN);
    RuchMgr.UpdatePathMode(0);
    // A car ahead of the player comes back 120 behind it, one behind 120 ahead.
    const struct {
        float z;
        float alive;
        bool visible;
        bool respawned;
        double at;
    } cases[] = {{400, 5, false, false, 0},  {450, 5, true, false, 0}, {450, 5, false, true, 180},
                 {150, 5, false, true, 420}, {50, 5, true, true, 420}, {50, 2, false, false, 0}};
    for (const auto& c : cases) {
        const D3DXVECTOR3 at(0, 0, c.z);
        Engine.SetPosition(car.m_hBody, &at);
        car.m_dPathPos = c.z;
        car.m_fAliveTime = c.alive;
        car.m_hBody->m_bVisible = c.visible;
        RuchMgr.CheckCarRespawn(0);
        EXPECT_NEAR(car.m_fPlayerDistance, std::fabs(c.z - 300), 1.5f);
        EXPECT_EQ(car.m_fAliveTime == 0.0f, c.respawned) << c.z << " " << c.alive << " " << c.visible;
        if (c.respawned) {
            EXPECT_NEAR(car.m_dPathPos, c.at, 2.5) << c.z << ": the nearest route point is a sampled one";
            EXPECT_TRUE(car.m_bPhysics);
        }
    }
}

TEST_F(Traffic, TheChasingPoliceSpeedFollowsTheDistanceAndTheTrucksEngine) {
    PlayerAt(300, 0);
    ProfileMgr.m_pTruck = &ProfileMgr.m_pProfile->Trucks[0];
    strCar& police = Add(0, 100, true, CAR_POLICE);
    police.m_bChasing = 1;
    RuchMgr.m_dDt = RuchMgr.m_fDt = 0.5f;
    const struct {
        float distance;
        int engine;
        double target;
    } cases[] = {{50, 0, 22 * 0.7}, {50, 1, 22 * 0.8},  {50, 2, 22 * 0.9},
                 {50, 3, 22},       {150, 0, 36 * 0.7}, {150, 3, 36}};
    for (const auto& c : cases) {
        ProfileMgr.m_pTruck->iEngineLevel = c.engine;
        police.m_fPlayerDistance = c.distance;
        police.m_dSpeed = 10;
        police.m_dPathPos = 100;
        police.m_fChaseTime = 0;
        RuchMgr.DrivePoliceOnPath(0);
        EXPECT_NEAR(police.m_dTargetSpeed, c.target, 1e-9) << c.distance << " " << c.engine;
        // Speeding up by 2 a second, slowing down by 8, never past the target.
        const double expected = c.target > 10 ? std::min(10 + 2 * 0.5, c.target) : std::max(10 - 8 * 0.5, c.target);
        EXPECT_NEAR(police.m_dSpeed, expected, 1e-9);
        // On route "0", straight: the curve factor is its upper bound.
        EXPECT_NEAR(police.m_dPathPos, 100 + expected * 0.5 * 0.998, 1e-4);
    }
    // The curve factor: straight 0.998, in the bend of "bend" less, never below 0.2.
    EXPECT_FLOAT_EQ(RuchMgr.GetCurveSpeedFactor("0", 100), 0.998f);
    const float bend = RuchMgr.GetCurveSpeedFactor("bend", 100);
    EXPECT_LT(bend, 0.998f);
    EXPECT_GE(bend, 0.2f);
    ProfileMgr.m_pTruck = nullptr;
}

TEST_F(Traffic, AChaseTakesACarFromTheOtherRouteOntoThePlayersBehindThePlayer) {
    PlayerAt(200, 0);
    const struct {
        bool sameDirection;
        double pos;
        double playerPathDistance;
        double expectedPos;
        bool expectedSame;
    } cases[] = {{false, 500, 50, 188, true}, {true, 150, 50, 150, true}, {false, 500, 250, 188, false}};
    for (const auto& c : cases) {
        strCar& police = Add(0, c.pos, c.sameDirection, CAR_POLICE);
        RuchMgr.UpdatePathMode(0);
        ASSERT_TRUE(police.m_bPhysics);
        police.m_dPathPos = c.pos;
        police.m_dPlayerPathDistance = c.playerPathDistance;
        police.m_dSpeed = 7;
        RuchMgr.StartChase(0);
        EXPECT_TRUE(police.m_bChasing);
        EXPECT_STREQ(police.m_szPath, "0");
        EXPECT_DOUBLE_EQ(police.m_dPathPos, c.expectedPos) << c.sameDirection << " " << c.pos;
        EXPECT_EQ(police.m_bSameDirection != 0, c.expectedSame);
        EXPECT_EQ(police.m_dSpeed, 0.0);
        EXPECT_FALSE(police.m_bPhysics);
        EXPECT_EQ(police.m_pCarRig, nullptr);
        // Only one chase at a time.
        strCar& second = Add(1, 300, true, CAR_POLICE);
        RuchMgr.StartChase(1);
        EXPECT_FALSE(second.m_bChasing);
        RuchMgr.FreeCar(1);
        RuchMgr.FreeCar(0);
    }
}

TEST_F(Traffic, SpeedingPastThePoliceStartsAChaseThatEndsInAnArrest) {
    ProfileMgr.m_Profiles[0].iDifficulty = 1;
    RuchMgr.m_bActive = 1;
    RuchMgr.m_bRaceStarted = true;
    // The police car stands on the other route, level with the player at first.
    strCar& police = Add(0, 500, false, CAR_POLICE);
    PlayerAt(100, 20);
    Frames(1);
    ASSERT_TRUE(police.m_bPhysics);
    const D3DXVECTOR3 policeAt(-6, 0, 100);
    Engine.SetPosition(police.m_hBody, &policeAt);
    police.m_fAliveTime = 0;
    Frames(1);
    EXPECT_FLOAT_EQ(police.m_fChaseDelay, 3.0f - 1.0f / 60) << "within 50 of a speeding player, counting at once";
    // Level with the player the countdown keeps looking again every 0.1 s.
    Frames(200);
    EXPECT_FALSE(police.m_bChasing);
    EXPECT_GT(police.m_fChaseDelay, 0.0f);
    EXPECT_LE(police.m_fChaseDelay, 0.1f);
    // The player passes it by more than 12 along the route: the chase begins.
    PlayerAt(130, 20);
    Frames(10);
    ASSERT_TRUE(police.m_bChasing);
    EXPECT_FALSE(police.m_bPhysics);
    EXPECT_EQ(police.m_pCarRig, nullptr);
    EXPECT_STREQ(police.m_szPath, "0") << "moved to the player's route";
    for (HOBJECT w : police.m_hWheels) EXPECT_NE(w, nullptr);
    float chaseTime = -1, distance = -1;
    EXPECT_TRUE(RuchMgr.GetChasingPolice(&chaseTime, &distance));
    EXPECT_GE(chaseTime, 0.0f);
    EXPECT_LT(RuchMgr.GetNearestPoliceDistance(), NO_POLICE_DISTANCE);
    // It follows the route and catches the player standing still.
    Player.m_fSpeed = 0;
    for (int i = 0; i < 60 * 20 && !RuchMgr.m_bPoliceArrest; ++i) Frames(1);
    EXPECT_TRUE(RuchMgr.m_bPoliceArrest);
    EXPECT_NEAR(police.m_vPosition.y, 0.0f, 0.01f) << "on the road while chasing";
    EXPECT_GT(police.m_dPathPos, 118.0);
}

TEST_F(Traffic, AChaseLongerThanAMinuteEndsFarFromThePlayer) {
    RuchMgr.m_bActive = 1;
    strCar& police = Add(0, 10, true, CAR_POLICE);
    PlayerAt(500, 0);
    police.m_bChasing = 1;
    police.m_fChaseTime = 61;
    int32_t escaped = 0;
    RuchMgr.UpdatePathMode(0);
    EXPECT_FALSE(police.m_bUsed);
    std::memcpy(&escaped, ProfileMgr.m_pProfile->Achievements + (11728 - 11688), sizeof escaped);
    EXPECT_EQ(escaped, 1);
    EXPECT_FALSE(RuchMgr.m_bPoliceArrest);
    EXPECT_EQ(RuchMgr.GetNearestPoliceDistance(), NO_POLICE_DISTANCE);
}

TEST_F(Traffic, StuckOpponentsBlinkAsGhostsUntilClearAndLaggardsCatchUp) {
    strCar& truck = Add(0, 100, true, CAR_ENEMY_TRUCK);
    RuchMgr.UpdatePathMode(0);
    ASSERT_TRUE(truck.m_bPhysics);
    // Standing still for more than a second puts it back on the road 8 further, as a ghost.
    truck.m_dSpeed = 0;
    for (int i = 0; i < 61 && !truck.m_bGhost; ++i) {
        RuchMgr.m_fDt = 1.0f / 60;
        RuchMgr.CheckTruckRecovery(0);
    }
    ASSERT_TRUE(truck.m_bGhost);
    EXPECT_NEAR(truck.m_dPathPos, 108.0, 1e-9);
    EXPECT_NEAR(truck.m_vPosition.z, 108.0f, 0.5f);
    EXPECT_TRUE(ConsoleSays("EnemyTruck0 - wylaczam fizyke"));
    // It blinks while it waits, then takes its physics back once nothing overlaps it.
    bool hidden = false;
    for (int i = 0; i < 50; ++i) {
        RuchMgr.UpdateGhost(0);
        hidden = hidden || !(truck.m_hBody->m_dwFlags & 1);
    }
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(truck.m_bGhost) << "not before a second";
    for (int i = 0; i < 20 && truck.m_bGhost; ++i) RuchMgr.UpdateGhost(0);
    EXPECT_FALSE(truck.m_bGhost);
    EXPECT_TRUE(truck.m_hBody->m_dwFlags & 1);
    EXPECT_TRUE(truck.m_bPhysics);
    EXPECT_TRUE(ConsoleSays("EnemyTruck0 wylaczam migotanie i przywracam fizyke"));

    // Overturned for more than a second: reset as well.
    const D3DXVECTOR3 x(1, 0, 0);
    truck.m_Orientation.RotateAxis(&x.x, 3.14159265f);
    truck.m_dSpeed = 5;
    for (int i = 0; i < 70 && !truck.m_bGhost; ++i) RuchMgr.CheckTruckRecovery(0);
    EXPECT_TRUE(truck.m_bGhost);

    // A truck 200 behind the player is moved 120 ahead of it, on the player's lap.
    truck.m_bGhost = 0;
    RuchMgr.m_iLaps = 2;
    PlayerAt(400, 0);
    truck.m_dPathPos = 150;
    truck.m_bPlayerAhead = 1;
    truck.m_dPlayerPathDistance = 250;
    RuchMgr.CatchUpTruck(0);
    EXPECT_NEAR(truck.m_dPathPos, 520.0, 1e-9);
    EXPECT_NEAR(truck.m_vPosition.z, 520.0f, 0.5f);
    EXPECT_EQ(truck.m_iCarLaps, 2);
    EXPECT_DOUBLE_EQ(truck.m_dTargetSpeed, 40.0);
}

TEST_F(Traffic, FormatTime) {
    const struct {
        float seconds;
        const char* text;
    } cases[] = {{65.5f, "01:05.50"}, {0, "00:00.00"}, {6000, "100:00.00"}, {-3, "00:00.00"}};
    for (const auto& c : cases) {
        char text[16];
        CRuchMgr::FormatTime(c.seconds, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    char tiny[4];
    CRuchMgr::FormatTime(65.5f, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "01:");
}

}  // namespace
