/*
 * Runs the other vehicles of a race: it spawns them into fixed slots, moves them along named paths
 * and frees them. Each frame Update counts the player's laps, then hands every used car to path
 * mode, which places it on its path, or to physics mode, which steers its rig. Civilian cars pass
 * from the first to the second after one placement. Physics steps share state in the car record,
 * so position and path target are sampled before steering and speed are worked out. Civilian cars
 * left far behind are moved back near the player instead of being freed.
 */
#include "game/RuchMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/BezierMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Input.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "game/MainGame.h"
#include "game/Panel.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchShared.h"
#include "physics/IntersectSegment.h"
#include "physics/PhysXEngineMgr.h"
#include "render/FX.h"
#include "render/Mesh.h"

namespace {

const char* const kCivilianModels[5] = {
    "prefabs\\samochody_nocenter\\combi_nocenter.x",    "prefabs\\samochody_nocenter\\osobowy_nocenter.x",
    "prefabs\\samochody_nocenter\\pickup_nocenter.x",   "prefabs\\samochody_nocenter\\sportowy_nocenter.x",
    "prefabs\\samochody_nocenter\\terenowy_nocenter.x",
};
const char* const kPoliceModel = "prefabs\\samochody_nocenter\\police_nocenter.x";
const char* const kTruckModels[5] = {
    "prefabs\\samochody\\beetwin6600_nocenter.x", "prefabs\\samochody\\cargomovercv300_nocenter.x",
    "prefabs\\samochody\\crackmarble_nocenter.X", "prefabs\\samochody\\cracktr30_nocenter.X",
    "prefabs\\samochody\\ken-ward700_nocenter.X",
};

const unsigned char kPaint[TRAFFIC_PAINT_COLOURS][3] = {
    {230, 23, 23},   {153, 14, 14},   {87, 8, 8},      {233, 59, 0},    {159, 40, 0},  {2, 2, 2},    {76, 76, 76},
    {120, 120, 120}, {172, 172, 172}, {250, 250, 250}, {255, 204, 0},   {241, 136, 0}, {113, 67, 8}, {66, 47, 23},
    {238, 207, 0},   {184, 169, 66},  {128, 217, 0},   {119, 144, 65},  {53, 90, 0},   {22, 35, 2},  {88, 105, 63},
    {0, 90, 11},     {0, 90, 83},     {25, 127, 185},  {14, 0, 64},     {0, 43, 204},  {15, 30, 88}, {45, 16, 120},
    {116, 19, 152},  {199, 147, 202}, {199, 217, 223}, {210, 209, 209},
};

// Left and right alternate, front pair first. UpdateWheels treats an odd index as a right wheel,
// so both lists must keep this order.
const char* const kCarSockets[4] = {"kolo_lewy_przod", "kolo_prawy_przod", "kolo_lewy_tyl", "kolo_prawy_tyl"};
const char* const kTruckSockets[4] = {"kolo_lp", "kolo_pp", "kolo_lt", "kolo_pt"};

template <typename T>
T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

D3DXVECTOR3 TrafficPaintColour(int index) {
    // The mask wraps any index into the 32 colours, so 33 gives colour 1 and -1 gives colour 31.
    // It works only while the count is a power of two.
    const unsigned char* c = kPaint[index & (TRAFFIC_PAINT_COLOURS - 1)];
    return D3DXVECTOR3(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
}

void strCar::Clear() {
    // Every field a number, a handle or text: zero is the empty slot.
    EOrientation identity;
    // This forgets handles without releasing them, so a slot in use goes through FreeCar. An
    // all-zero orientation is no valid rotation, so a default one is put back afterwards.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    m_Orientation = identity;
}

CRuchMgr::CRuchMgr()
    : m_fDt(0), m_dDt(0), m_bActive(0), m_dPrevPlayerPathPos(0), m_fRespawnClock(0), m_bSpawned(false),
      m_bPoliceArrest(false), m_iPlace(-1), m_iRacers(-1), m_iLaps(1), m_vRouteDirAtPlayer(0, 0, 1),
      m_bRaceStarted(false), m_bClearTraffic(false), m_szReportedSockets(), m_iReportedSockets(0) {
    for (strCar& car : m_Cars) car.Clear();
}

// Clears flags and counters only; the cars stay in their slots until FreeCar or RemoveAllCars
// takes them.
void CRuchMgr::Reset() {
    m_bActive = 0;
    m_bSpawned = m_bPoliceArrest = m_bRaceStarted = m_bClearTraffic = false;
    m_fRespawnClock = 0;
    m_iPlace = m_iRacers = -1;
    m_iReportedSockets = 0;
}

void CRuchMgr::SpawnVehicles() {
    const double L = BezierMgr.GetPathLength("0");
    // Without a usable path "0" nothing is spawned. The negated test also stops on NaN.
    if (!(L >= 1.0)) return;
    m_bSpawned = true;
    const double spacing = L / 12;
    int n = 0;
    const bool opponents = OpponentRace();
    if (!opponents) {
        DodajCar(0, RandomFloat(static_cast<float>(L * 0.5)), false, CAR_POLICE);
        DodajCar(1, RandomFloat(static_cast<float>(L * 0.5)), false, CAR_POLICE);
        n = 2;
    } else {
        const int difficulty = Difficulty();
        // Three opponents on difficulty 0, four on 1 and five on any other value.
        const int k = difficulty == 0 ? 3 : (difficulty == 1 ? 4 : 5);
        double p = Player.m_dRouteDistance + 8;
        for (int i = n; i < n + k; ++i) {
            // The step comes before the spawn, so with the player at 100 the trucks stand at 124,
            // 140, 156 and so on. Odd slots take the other lane, which staggers the grid.
            p += 16;
            DodajCar(i, p, true, CAR_ENEMY_TRUCK);
        }
        n = k;
    }
    const int end = Settings.ReduceObjects ? (n > 0 ? n + 4 : 4) : MAX_TRAFFIC_CARS;
    if (!opponents) {
        double d = spacing;
        for (int i = n; i < end; ++i) {
            DodajCar(i, d + RandomFloat(static_cast<float>(0.3 * d)), (rand() & 1) != 0, CAR_CIVILIAN);
            d += spacing;
        }
    } else {
        D3DXVECTOR3 nearest(0, 0, 0);
        double q = 0;
        // Finds where the player stands along the opposite route, since distances on the two
        // routes don't match. Oncoming cars start 120 before that point: with q at 500 and four
        // trucks the step is 60, giving 380, 440, 500 and on. At most five trucks are spawned, so
        // the divisor stays at 3 or more.
        BezierMgr.FindNearestPoint(Player.m_szOtherRoute, &Player.m_vPosition, &nearest, &q);
        double d = std::max(q - 120, 0.0);
        const double step = 240.0 / (8 - n);
        for (int i = n; i < end; ++i) {
            DodajCar(i, d, false, CAR_CIVILIAN);
            d += step;
        }
    }
    m_dPrevPlayerPathPos = 1.0;
    m_bActive = 1;
    m_iLaps = 1;
}

void CRuchMgr::SetPaint(HOBJECT body) {
    // Drawn before the null test, so the sequence of rand() doesn't depend on whether the body was
    // created.
    const D3DXVECTOR3 colour = TrafficPaintColour(rand() & 31);
    if (!body) return;
    body->m_vPaintColor = colour;
    body->m_bUsePaintColor = 1;
}

// Sets up one vehicle in a slot that must already be empty. The direction picks the path, the
// player's own route or the opposite one, and pathPos is a distance along that path.
void CRuchMgr::DodajCar(int slot, double pathPos, bool sameDirection, int type) {
    Trace("DodajCar");
    if (slot < 0 || slot >= MAX_TRAFFIC_CARS) return;
    strCar& car = m_Cars[slot];
    car.Clear();
    char name[OBJECT_NAME_SIZE];
    if (type == CAR_CIVILIAN || type == CAR_POLICE) {
        const int pick = rand() % 5;
        car.m_hBody = Engine.AddSimpleObject(OT_MESH, type == CAR_POLICE ? kPoliceModel : kCivilianModels[pick],
                                             kBodyFlags, 0, nullptr, nullptr);
        std::snprintf(name, sizeof name, "CivilianCar%i", slot);
        car.m_dSpeed = 4.0;
        car.m_dTargetSpeed = 9.0;
        // Sideways distance from the path's line; the sign picks the side.
        car.m_dLane = car.m_dPhysicsLane = 1.5;
        if (rand() & 1) car.m_dLane = car.m_dPhysicsLane = -1.5;
        // HandleCarHits skips a car until its age reaches 2, so one that starts at -7 can't be
        // wrecked for its first 9 seconds.
        car.m_fAliveTime = -RandomFloat(10);
    } else {
        const char* model = kTruckModels[rand() % 5];
        // A cargo race's opponents drive the player's model, when it is one of the known trucks.
        const strRace* race = RaceTable.GetRace(RaceTable.m_iCurrentRace);
        const strTruck* truck = ProfileMgr.m_pTruck;
        // A cargo of -1 marks a city to city race, which keeps the random model. Case is ignored
        // because the profile's table spells some of these files with ".X" where this one has
        // ".x".
        if (race && race->iCargo != -1 && truck) {
            for (const char* known : kTruckModels)
                if (strcasecmp(known, truck->szModelFile) == 0) model = known;
        }
        car.m_hBody = Engine.AddSimpleObject(OT_MESH, model, kBodyFlags, 0, nullptr, nullptr);
        if (car.m_hBody) {
            car.m_hBody->m_bTakesContactDamage = 1;
            CPlayer::SetDamageZones(car.m_hBody, nullptr);
        }
        std::snprintf(name, sizeof name, "EnemyTruck%i", slot);
        car.m_dSpeed = 0;
        car.m_dTargetSpeed = 10.0;
        car.m_dLane = car.m_dPhysicsLane = 1.4;
        if (slot & 1) {
            car.m_dLane = -1.4;
            // ComputeSteer uses m_dPhysicsLane, so an odd truck keeps closer to the middle under
            // physics than its m_dLane says.
            car.m_dPhysicsLane = -1.0;
        }
        if (car.m_hBody) {
            car.m_pTruckRig = PhysXEngineMgr.AddTruck(car.m_hBody);
            // The truck starts in path mode, as Clear left m_bPhysics at 0, so its rig must not
            // move the body yet.
            PhysXEngineMgr.SuspendVehiclePhysics(car.m_pTruckRig);
        }
    }
    if (car.m_hBody) std::snprintf(car.m_hBody->m_szName, sizeof car.m_hBody->m_szName, "%s", name);
    car.m_bUsed = 1;
    car.m_iType = type;
    car.m_dPathPos = car.m_dPrevPathPos = pathPos;
    car.m_bSameDirection = sameDirection ? 1 : 0;
    car.m_iCarLaps = 1;
    if (type != CAR_POLICE) SetPaint(car.m_hBody);
    std::snprintf(car.m_szPath, sizeof car.m_szPath, "%s", sameDirection ? Player.m_szRoute : Player.m_szOtherRoute);
    car.m_dPathLength = BezierMgr.GetPathLength(car.m_szPath);
    if (car.m_hBody) {
        Engine.GetPosition(car.m_hBody, &car.m_vPosition);
        car.m_vPrevPos = car.m_vPosition;
    }
    Trace("exiting DodajCar");
}

void CRuchMgr::Update() {
    if (!m_bActive || MainGame.m_iLicznik < LEVEL_FRAME_TRUCK || !Settings.UpdateRuchMgr) return;
    m_fRespawnClock += Engine.m_fFrameTime;
    D3DXVECTOR3 point, direction(0, 0, 1);
    PathPoint(Player.m_szRoute, Player.m_dRouteDistance, &point, &direction);
    m_vRouteDirAtPlayer = direction;
    // A jump of more than half the route in one frame means the player crossed the point where
    // distances wrap. On a route of 1000, going from 990 to 10 adds a lap, and backing from 10 to
    // 990 takes one away.
    if (std::fabs(Player.m_dRouteDistance - m_dPrevPlayerPathPos) > Player.m_dRouteLength * 0.5) {
        m_iLaps += Player.m_dRouteDistance < m_dPrevPlayerPathPos ? 1 : -1;
        if (m_iLaps > TRAFFIC_LAPS) {
            // Stored before the early return too, or the same crossing would be counted again on
            // the next call.
            m_dPrevPlayerPathPos = Player.m_dRouteDistance;
            Player.Finish();
            return;
        }
    }
    m_dPrevPlayerPathPos = Player.m_dRouteDistance;
    m_fDt = Engine.m_fFrameTime;
    m_dDt = Engine.m_fFrameTime;
    for (int i = 0; i < MAX_TRAFFIC_CARS; ++i) {
        strCar& car = m_Cars[i];
        if (!car.m_bUsed) continue;
        if (car.m_bGhost) {
            UpdateGhost(i);
            continue;
        }
        if (car.m_bPhysics) {
            if (car.m_iType == CAR_CIVILIAN && car.m_bDestroyed) {
                D3DXVECTOR3 at(0, 0, 0);
                Engine.GetPosition(car.m_hBody, &at);
                car.m_fPlayerDistance = Length(at - Player.m_vPosition);
            }
            // RespawnCar sets the clock back to 0, so this branch moves at most one wreck in any
            // three seconds.
            if (car.m_iType == CAR_CIVILIAN && car.m_bDestroyed && car.m_fPlayerDistance > 120 &&
                car.m_fAliveTime > 5 && m_fRespawnClock > 3) {
                DisableCarPhysics(i);
                RespawnCar(i);
                EnableCarPhysics(i);
            } else {
                UpdatePhysicsMode(i);
            }
        } else {
            UpdatePathMode(i);
        }
        // The step above may have freed the slot.
        if (!car.m_bUsed) continue;
        if (car.m_iType == CAR_ENEMY_TRUCK) {
            CheckTruckRecovery(i);
            CountTruckLaps(car);
        }
    }
    UpdatePlaces();
    // Done after the loop, so a request raised during the frame doesn't free cars that are still
    // being updated.
    if (m_bClearTraffic) RemoveAllCars();
}

void CRuchMgr::FreeCar(int slot) {
    if (slot < 0 || slot >= MAX_TRAFFIC_CARS) return;
    strCar& car = m_Cars[slot];
    // The physics side first, so no entry is left with the handle of a deleted body.
    if (car.m_bBoxed && car.m_hBody) PhysXEngineMgr.RemoveObject(car.m_hBody);
    PhysXEngineMgr.RemoveVehicle(car.m_pTruckRig);
    PhysXEngineMgr.RemoveVehicle(car.m_pCarRig);
    // Stopped before it is deleted, and both before Clear forgets the handle.
    if (car.m_hSiren) {
        SoundMgr.StopSound(car.m_hSiren);
        SoundMgr.DeleteSound(car.m_hSiren);
    }
    if (car.m_hBody) Engine.DeleteObject(car.m_hBody);
    for (HOBJECT& wheel : car.m_hWheels)
        if (wheel) Engine.DeleteObject(wheel);
    car.Clear();
}

void CRuchMgr::RemoveAllCars() {
    for (int i = 0; i < MAX_TRAFFIC_CARS; ++i)
        if (m_Cars[i].m_bUsed) FreeCar(i);
    m_bClearTraffic = false;
}

// Drops the point onto the ground up to 64 units below it. With no hit the point stays as it was,
// and ground above the start isn't found.
void CRuchMgr::GroundPoint(D3DXVECTOR3* point) {
    D3DXVECTOR3 start = *point;
    D3DXVECTOR3 end = *point - D3DXVECTOR3(0, 64, 0);
    strIntersectQuery query;
    query.m_pStart = &start;
    query.m_pEnd = &end;
    query.m_pFilter = IntersectFilterGround;
    strIntersectResult hit;
    if (IntersectSegment.Intersect(&query, &hit) && hit.m_bHit) *point = hit.m_vPoint;
}

void CRuchMgr::PathPoint(const char* path, double distance, D3DXVECTOR3* point, D3DXVECTOR3* direction) {
    *point = D3DXVECTOR3(0, 0, 0);
    *direction = D3DXVECTOR3(0, 0, 0);
    // Both outputs were zeroed first, so they hold defined values even if the lookup writes
    // nothing.
    BezierMgr.GetPointAtDistance(path, distance, point, direction);
    *direction = Unit(*direction);
}

// Looks for a free place on the player's route, moving on by 6 while any car is within 12. With
// the player at 100 and a car at 110 it passes 100, 106, 112 and 118 and settles on 124. After
// nine tries it takes the last distance untested. Either output may be null.
void CRuchMgr::FindStartSpot(D3DXVECTOR3* position, EOrientation* orientation) {
    double d = Player.m_dRouteDistance;
    for (int i = 0; i < 9; ++i) {
        bool near = false;
        for (const strCar& car : m_Cars)
            if (car.m_bUsed && std::fabs(d - car.m_dPathPos) <= 12) near = true;
        if (!near) break;
        d += 6;
    }
    D3DXVECTOR3 p, dir;
    PathPoint(Player.m_szRoute, d, &p, &dir);
    GroundPoint(&p);
    if (position) *position = p;
    if (orientation) *orientation = HeadingAlong(dir);
}

// ---------------------------------------------------------------------------------------------
// Driving along paths.

void CRuchMgr::UpdatePathMode(int slot) {
    strCar& car = m_Cars[slot];
    // These distances are refreshed before the driving steps and the smoke test below, which read
    // them.
    car.m_dPlayerPathDistance = std::fabs(Player.m_dRouteDistance - car.m_dPathPos);
    car.m_fPlayerDistance = Length(car.m_vPosition - Player.m_vPosition);
    car.m_bPlayerAhead = Player.m_dRouteDistance > car.m_dPathPos;
    if (car.m_iType == CAR_CIVILIAN || (car.m_iType == CAR_POLICE && !car.m_bChasing))
        DriveCarOnPath(slot);
    else if (car.m_iType == CAR_ENEMY_TRUCK)
        DriveTruckOnPath(slot);
    if (car.m_iType == CAR_POLICE && car.m_bUsed) DrivePoliceOnPath(slot);
    // A civilian car has just had its physics switched on, so it gets no smoke here.
    if (car.m_bUsed && !car.m_bPhysics && car.m_dPlayerPathDistance < 40) AddExhaustSmoke(slot);
}

void CRuchMgr::DriveCarOnPath(int slot) {
    strCar& car = m_Cars[slot];
    car.m_fPhysicsTime += m_fDt;
    car.m_fLaneSwitchTime += m_fDt;
    car.m_fAliveTime += m_fDt;
    D3DXVECTOR3 p, d;
    PathPoint(car.m_szPath, car.m_dPathPos, &p, &d);
    const EOrientation along(&d.x);
    const D3DXVECTOR3 side = Unit(Vec(along.m_vSide));
    p += side * static_cast<float>(car.m_dLane);
    // The car bodies have their side axis along the road: m_vFront points across it and minus
    // m_vSide is the way the car travels. The heading is therefore built from the side vector, and
    // the velocity and steering code relies on the same convention.
    const EOrientation heading(&side.x);
    Engine.SetOrientation(car.m_hBody, &heading);
    PlaceOnGround(slot, p, heading);
    // Comes after the placement, so the rig takes over with the body already on its lane; from the
    // next frame the car is updated in physics mode.
    EnableCarPhysics(slot);
}

void CRuchMgr::EnableCarPhysics(int slot) {
    strCar& car = m_Cars[slot];
    // Reset even when physics is already on, which restarts the start boost and the time before
    // ComputeSteer applies the lane.
    car.m_fPhysicsTime = 0;
    if (car.m_bPhysics) return;
    // The rig is built on first use and kept; DisableCarPhysics merely suspends it, and FreeCar
    // removes it.
    if (!car.m_pCarRig && car.m_hBody) {
        car.m_pCarRig = PhysXEngineMgr.AddCivilianCar(car.m_hBody);
        PhysXEngineMgr.SuspendVehiclePhysics(car.m_pCarRig);
    }
    car.m_bPhysics = 1;
    const D3DXVECTOR3 v = Vec(car.m_Orientation.m_vSide) * static_cast<float>(-car.m_dSpeed);
    PhysXEngineMgr.ResumeCivilianCarPhysics(car.m_pCarRig, &v);
}

void CRuchMgr::DisableCarPhysics(int slot) {
    strCar& car = m_Cars[slot];
    PhysXEngineMgr.SuspendVehiclePhysics(car.m_pCarRig);
    car.m_bPhysics = 0;
}

// Sets a body on the ground below p and tilts it to the slope. With no ground within 164 units it
// keeps the given height and stands upright.
void CRuchMgr::PlaceOnGround(int slot, D3DXVECTOR3 p, const EOrientation& heading) {
    strCar& car = m_Cars[slot];
    if (car.m_bGhost) return;
    const D3DXVECTOR3 f = Unit(Vec(heading.m_vFront));
    D3DXVECTOR3 n = kWorldUp;
    {
        D3DXVECTOR3 start = p;
        D3DXVECTOR3 end = p - D3DXVECTOR3(0, 164, 0);
        strIntersectQuery query;
        query.m_pStart = &start;
        query.m_pEnd = &end;
        query.m_pFilter = IntersectFilterGround;
        strIntersectResult hit;
        if (IntersectSegment.Intersect(&query, &hit) && hit.m_bHit) {
            p = hit.m_vPoint;
            n = Unit(hit.m_vNormal);
        }
    }
    const bool running = Player.m_bRaceRunning;
    if (running && !car.m_bPhysics && car.m_hBody) {
        D3DXVECTOR3 q;
        Engine.GetPosition(car.m_hBody, &q);
        // Covers 80% of the way each frame, so a gap of 5 leaves 1. Before the race runs, or under
        // physics, the body goes straight to its place.
        p = q + (p - q) * 0.8f;
    }
    car.m_vPosition = p;
    Engine.SetPosition(car.m_hBody, &p, true);
    EOrientation target;
    target.SetDirectionAndUp(&f.x, &n.x);
    // UpdateWheels turns the wheels back by the same quarter under the same condition, so the two
    // tests must stay alike.
    if ((car.m_iType == CAR_ENEMY_TRUCK && !car.m_bPhysics) || (car.m_iType == CAR_POLICE && car.m_bChasing))
        target.RotateAxis(&n.x, kPi / 2);
    EOrientation result = target;
    if (running && car.m_hBody) {
        Engine.GetOrientation(car.m_hBody, &result);
        // The share turned per frame grows with frame time: 1/60 second gives about 0.043. The
        // limits keep some turning on very short frames and stop a long one from snapping the body
        // round.
        result.SlerpTo(&target.m_qRotation, Clamp(m_fDt * 2.6f, 0.02f, 0.9f));
    }
    Engine.SetOrientation(car.m_hBody, &result);
    car.m_Orientation = result;
    UpdateWheels(slot);
    car.m_vFront = Unit(Vec(result.m_vFront));
}

void CRuchMgr::UpdatePhysicsMode(int slot) {
    const int type = m_Cars[slot].m_iType;
    if (type == CAR_ENEMY_TRUCK)
        DriveTruck(slot);
    else if (type == CAR_CIVILIAN)
        DriveCar(slot);
    else
        DrivePolice(slot);
    if (m_Cars[slot].m_bUsed) UpdateWheels(slot);
}

void CRuchMgr::UpdatePathTarget(int slot) {
    strCar& car = m_Cars[slot];
    const bool truck = car.m_iType == CAR_ENEMY_TRUCK;
    car.m_fResampleTime -= m_fDt;
    // A new sample needs both the timer to run out and a move of at least 1, so a car that stands
    // still keeps its old target.
    if (car.m_fResampleTime <= 0 && Length(car.m_vPosition - car.m_vLastSample) >= 1) {
        const float r = RandomFloat(0.1f);
        car.m_fResampleTime = truck ? r + 0.3f : RandomFloat(0.2f) + 0.6f;
        car.m_vLastSample = car.m_vPosition;
        // Uses the height of the path last found, not the body's, so a bouncing or lifted body
        // doesn't pull the search to another part of the path.
        D3DXVECTOR3 from(car.m_vPosition.x, car.m_fPathHeight, car.m_vPosition.z);
        D3DXVECTOR3 nearest = from;
        double d = car.m_dPathPos;
        BezierMgr.FindNearestPoint(car.m_szPath, &from, &nearest, &d);
        car.m_dPathPos = d;
        car.m_fPathHeight = nearest.y;
        PathPoint(car.m_szPath, car.m_dPathPos, &car.m_vPathPoint, &car.m_vPathDir);
        // The point ComputeSteer aims at. Trucks look 9 units ahead and cars 4.
        PathPoint(car.m_szPath, car.m_dPathPos + (truck ? 9 : 4), &car.m_vAheadPoint, &car.m_vAheadDir);
        car.m_bPlayerAhead = Player.m_dRouteDistance > car.m_dPathPos;
    }
    car.m_dPlayerPathDistance = std::fabs(Player.m_dRouteDistance - car.m_dPathPos);
}

float CRuchMgr::ComputeSteer(int slot) {
    strCar& car = m_Cars[slot];
    const bool truck = car.m_iType == CAR_ENEMY_TRUCK;
    const D3DXVECTOR3 a = FlatUnit(car.m_vAheadPoint - car.m_vPathPoint);
    const D3DXVECTOR3 fr = FlatUnit(Vec(car.m_Orientation.m_vFront));
    // Heading error: the front axis points across the road, so this is 0 when the car runs
    // straight along the path, and its sign tells which way to turn.
    const float s1 = Clamp(Dot(fr, a), -0.5f, 0.5f);
    car.m_fHeadingMatch = Dot(FlatUnit(-Vec(car.m_Orientation.m_vSide)), a);
    // For the first 8 seconds under physics the car aims at the path's middle line, and after that
    // at its lane.
    const double lane = car.m_fPhysicsTime < 8 ? 0.0 : car.m_dPhysicsLane;
    const EOrientation along(&a.x);
    const D3DXVECTOR3 target = car.m_vAheadPoint + Unit(Vec(along.m_vSide)) * static_cast<float>(lane);
    float s2 = Dot(FlatUnit(target - car.m_vPosition), fr);
    // Lane error, held to a small share so that it can't outweigh the heading: a value of 0.5 adds
    // 0.08 for a truck and 0.15 for a car.
    s2 = truck ? Clamp(s2, -0.2f, 0.2f) * 0.4f : Clamp(s2, -0.5f, 0.5f) * 0.3f;
    float steer = s1 + s2;
    if (truck) {
        // A truck past half lock goes to a fixed 0.6: a heading part of 0.45 plus 0.08 makes 0.53
        // and becomes 0.6.
        if (steer > 0.5f)
            steer = 0.6f;
        else if (steer < -0.5f)
            steer = -0.6f;
    } else {
        steer = Clamp(steer, -0.5f, 0.5f);
    }
    car.m_fSteer = steer;
    return steer;
}

// The timers of a physics-driven car and where its body stands and moves this frame.
void CRuchMgr::SampleCarMotion(strCar& car) {
    car.m_fPhysicsTime += m_fDt;
    car.m_fLaneSwitchTime += m_fDt;
    car.m_fAliveTime += m_fDt;
    Engine.GetPosition(car.m_hBody, &car.m_vPosition);
    Engine.GetOrientation(car.m_hBody, &car.m_Orientation);
    // The direction comes from the move since the last frame, the size from m_dSpeed as last
    // measured, so a sudden shift of the body can't give a huge velocity.
    car.m_vMoveVelocity = Unit(car.m_vPosition - car.m_vPrevPos) * static_cast<float>(car.m_dSpeed);
    // ApplyContactDamage reads this copy from the body, as it is handed bodies and not car
    // records.
    if (car.m_hBody) car.m_hBody->m_vContactVelocity = car.m_vMoveVelocity;
    car.m_vPrevPos = car.m_vPosition;
}

// The car's rig driven towards its target speed (with the start boost), held still until the race
// starts and braked by a push when too fast.
void CRuchMgr::DriveRigToTargetSpeed(strCar& car) {
    if (!MainGame.m_bAnyKeyPressed) {
        car.m_dTargetSpeed = 0;
        PhysXEngineMgr.SetDriveAndSteering(car.m_pCarRig, 0, 0);
        PhysXEngineMgr.PlaceCarWheelsOnBody(car.m_pCarRig);
    } else {
        double v = car.m_dTargetSpeed;
        // The boost counts only in the first 5 seconds after physics was switched on.
        if (car.m_fPhysicsTime < 5) v += car.m_fBoost;
        car.m_dSpeed = PhysXEngineMgr.GetVehicleSpeed(car.m_pCarRig);
        double d = v - car.m_dSpeed;
        if (!m_bRaceStarted) {
            // With no difference there is neither drive nor braking push; only the steering still
            // reaches the rig.
            d = 0;
            PhysXEngineMgr.PlaceCarWheelsOnBody(car.m_pCarRig);
        }
        // With target 12 and speed 10 the drive is 96000. At speed 12.5 the drive is 0 and the
        // push below is 1000000 times the frame time, about 16667 at 1/60 second.
        PhysXEngineMgr.SetDriveAndSteering(car.m_pCarRig, d > 0 ? static_cast<float>(d * 48000) : 0.0f, car.m_fSteer);
        if (d < 0) PhysXEngineMgr.PushVehicle(car.m_pCarRig, static_cast<float>(d * -2000000.0 * m_fDt));
    }
}

void CRuchMgr::DriveCar(int slot) {
    strCar& car = m_Cars[slot];
    SampleCarMotion(car);
    UpdatePathTarget(slot);
    // A wreck isn't steered and makes no further hits; it rolls undriven until it may respawn.
    if (car.m_bDestroyed) {
        PhysXEngineMgr.SetDriveAndSteering(car.m_pCarRig, 0, 0);
        CheckCarRespawn(slot);
        return;
    }
    ComputeSteer(slot);
    UpdateCarSpeedTarget(slot);
    DriveRigToTargetSpeed(car);
    HandleCarHits(slot);
    if (car.m_bUsed) CheckCarRespawn(slot);
}

// Returns true while a curve limits the speed. The target goes back to 12 when the timer runs out
// or the car has almost stopped; a curve caps it at 6 and sets the timer to 2, so the car speeds
// up again about two seconds after the last curve was seen.
bool CRuchMgr::UpdateCarSpeedTarget(int slot) {
    strCar& car = m_Cars[slot];
    car.m_fSpeedCheckTime -= m_fDt;
    if (car.m_fSpeedCheckTime < 0 || car.m_dSpeed < 0.25) {
        car.m_dTargetSpeed = 12;
        car.m_fSpeedCheckTime = 6;
    }
    if (IsCurveAhead(slot)) {
        car.m_dTargetSpeed = std::min(car.m_dTargetSpeed, 6.0);
        car.m_fSpeedCheckTime = 2;
        return true;
    }
    return false;
}

bool CRuchMgr::IsCurveAhead(int slot) {
    strCar& car = m_Cars[slot];
    car.m_fCurveCheckTime -= m_fDt;
    // Between checks the last answer is given again. The random interval spreads the path sampling
    // of different cars over several frames.
    if (car.m_fCurveCheckTime > 0) return car.m_bCurveAhead != 0;
    car.m_fCurveCheckTime = car.m_iType == CAR_ENEMY_TRUCK ? RandomFloat(0.2f) + 0.2f : RandomFloat(0.6f) + 0.6f;
    double a = car.m_dPathPos + 8;
    double b = car.m_dPathPos + 64;
    if (a > car.m_dPathLength) a -= car.m_dPathLength;
    if (b > car.m_dPathLength) b -= car.m_dPathLength;
    D3DXVECTOR3 p, d;
    PathPoint(car.m_szPath, a, &p, &d);
    const D3DXVECTOR3 d0 = FlatUnit(d);
    int samples = 0;
    for (double x = a + 2; x < b && samples < 100; x += 2, ++samples) {
        PathPoint(car.m_szPath, x, &p, &d);
        // Compares the direction 8 units ahead with points up to 64 ahead in steps of 2. A dot
        // product under 0.7 is a turn of more than about 45 degrees.
        if (Dot(d0, FlatUnit(d)) < 0.7f) {
            car.m_bCurveAhead = 1;
            return true;
        }
    }
    car.m_bCurveAhead = 0;
    return false;
}

// Measures how far the path strays from a straight line over 4 units. A straight gives 0.998, a
// miss of 2 gives 0.5, and from 3.2 on the factor stays at 0.2.
float CRuchMgr::GetCurveSpeedFactor(const char* path, double x) {
    D3DXVECTOR3 p0, d0, p1, d1;
    PathPoint(path, x, &p0, &d0);
    PathPoint(path, x + 4, &p1, &d1);
    const float e = Length(p0 + d0 * 4.0f - p1);
    return Clamp(1.0f - 0.25f * e, 0.2f, 0.998f);
}

// Reports each pair of model file and socket once, as UpdateWheels would otherwise print it every
// frame. When the list is full, new pairs are dropped silently.
void CRuchMgr::ReportMissingSocket(int slot, const char* socket) {
    const HOBJECT body = m_Cars[slot].m_hBody;
    char key[160];
    std::snprintf(key, sizeof key, "%s|%s", body ? body->m_szFileName : "", socket);
    for (int i = 0; i < m_iReportedSockets; ++i)
        if (std::strcmp(m_szReportedSockets[i], key) == 0) return;
    if (m_iReportedSockets < MAX_REPORTED_SOCKETS)
        std::snprintf(m_szReportedSockets[m_iReportedSockets++], sizeof m_szReportedSockets[0], "%s", key);
    else
        return;
    Console.Print_ss("Brak socketu ", socket);
}

void CRuchMgr::UpdateWheels(int slot) {
    strCar& car = m_Cars[slot];
    if (!car.m_hBody) return;
    const bool civilian = car.m_iType == CAR_CIVILIAN;
    const char* const* sockets = civilian ? kCarSockets : kTruckSockets;
    car.m_fWheelAngle += static_cast<float>(2 * car.m_dWheelTurn);
    if (car.m_fWheelAngle > 2 * kPi) car.m_fWheelAngle -= 2 * kPi;
    if (civilian && car.m_bPhysics) car.m_fWheelAngle = kPi;
    EOrientation body;
    Engine.GetOrientation(car.m_hBody, &body);
    EOrientation left = body;
    const D3DXVECTOR3 side = Unit(Vec(body.m_vSide));
    left.RotateAxis(&side.x, car.m_fWheelAngle);
    EOrientation right = left;
    // Right wheels are the left ones turned half round, so that they face outwards.
    right.RotateAxis(&kWorldUp.x, kPi);
    if ((car.m_iType == CAR_ENEMY_TRUCK && !car.m_bPhysics) || (car.m_iType == CAR_POLICE && car.m_bChasing)) {
        left.RotateAxis(&kWorldUp.x, -kPi / 2);
        right.RotateAxis(&kWorldUp.x, -kPi / 2);
    }
    for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 at;
        EOrientation socketOrientation;
        if (!Engine.GetSocketPosition(car.m_hBody, sockets[i], &at, &socketOrientation)) {
            ReportMissingSocket(slot, sockets[i]);
            // A missing socket puts the wheel at the body's own position, so the loop goes on with
            // a defined point.
            Engine.GetPosition(car.m_hBody, &at);
        }
        if (car.m_hWheels[i]) {
            const EOrientation& o = civilian && car.m_bPhysics ? body : (i & 1 ? right : left);
            Engine.SetPositionAndOrientation(car.m_hWheels[i], &at, &o);
        }
        AddGravelDust(slot, at - D3DXVECTOR3(0, 0.25f, 0));
    }
}

void CRuchMgr::AddGravelDust(int slot, const D3DXVECTOR3& position) {
    strCar& car = m_Cars[slot];
    // The four wheels share this timer and each takes the frame time off it, so the 0.2 lasts
    // about 0.05 seconds of play.
    car.m_fGravelTime -= m_fDt;
    if (car.m_fGravelTime > 0 || car.m_bPhysics) return;
    car.m_fGravelTime = 0.2f;
    if (Player.IsOnGravel(position)) {
        strFXDef dust;
        dust.Type = FX_TYPE_SPRITE;
        std::snprintf(dust.Filename, sizeof dust.Filename, "%s", "spr_zwir.tga");
        dust.Pos = position + D3DXVECTOR3(0, 0.4f, 0);
        dust.Scale = D3DXVECTOR3(1.5f, 1.5f, 1.5f);
        dust.Color = D3DXVECTOR3(0.6f, 0.6f, 0.6f);
        dust.Life_Time = 4.5f;
        dust.Grow = 0.6f;
        dust.Fade_Out = true;
        FX.AddFX(&dust);
    }
}

void CRuchMgr::AddExhaustSmoke(int slot) {
    strCar& car = m_Cars[slot];
    car.m_fExhaustTime -= m_fDt;
    if (car.m_fExhaustTime > 0) return;
    // Set before the socket lookup, so a model without an exhaust socket is searched at this
    // interval and not every frame.
    car.m_fExhaustTime = 0.15f;
    D3DXVECTOR3 at;
    EOrientation o;
    if (!car.m_hBody || !Engine.GetSocketPosition(car.m_hBody, "rura_wydechowa", &at, &o)) return;
    strFXDef smoke;
    smoke.Type = FX_TYPE_SPRITE;
    std::snprintf(smoke.Filename, sizeof smoke.Filename, "spr_dymek_%i.tga", rand() % 3);
    smoke.Pos = at;
    smoke.Scale = D3DXVECTOR3(0.5f, 0.5f, 0.5f);
    smoke.Life_Time = 1.5f;
    smoke.Grow = 0.5f + RandomFloat(0.5f);
    smoke.Fade_Out = true;
    FX.AddFX(&smoke);
}

// ---------------------------------------------------------------------------------------------
// Incidents: sparks, damage, hits and respawns.

void CRuchMgr::AddImpactSparks(const D3DXVECTOR3* point, bool burst) {
    if (!point) return;
    if (!burst) {
        FX.AddFXByName("impact1", &point->x, nullptr);
        return;
    }
    for (int i = 0; i < 16; ++i) {
        D3DXVECTOR3 at = *point;
        for (int axis = 0; axis < 3; ++axis) {
            // Below 1 for a rand() of up to 32767, so the 16 sparks of a burst spread within 1
            // unit of the point on each axis.
            float offset = rand() / 32768.0f;
            if (rand() & 1) offset = -offset;
            (&at.x)[axis] += offset;
        }
        FX.AddFXByName("impact1", &at.x, nullptr);
    }
}

void CRuchMgr::PlayHitSound(const D3DXVECTOR3& point) {
    char file[32];
    std::snprintf(file, sizeof file, "sounds\\hit%i.wav", rand() % 5 + 1);
    const D3DVECTOR at = {point.x, point.y, point.z};
    SoundMgr.PlaySound(file, &at, 800);
}

void CRuchMgr::AddDamage(HOBJECT object, const D3DXVECTOR3& point, float amount) {
    if (!object) return;
    const bool playerTruck = object == Player.m_hTruck;
    EMesh* mesh = MeshOf(object);
    int zone = -1;
    if (mesh && object->m_bDamageZonesSet) {
        D3DXMATRIX world;
        mesh->GetWorldMatrix(&world);
        // Only a zone centre closer than 1.6 to the contact can take the damage, and the nearest
        // one wins; farther contacts change no zone.
        float best = 1.6f;
        for (int i = 0; i < 8; ++i) {
            const float* z = object->m_fDamageZones[i];
            D3DXVECTOR3 local(z[0], z[1], z[2]), at;
            D3DXVec3TransformCoord(&at, &local, &world);
            const float d = Length(at - point);
            if (d < best) {
                best = d;
                zone = i;
            }
        }
    }
    // Contacts can arrive every frame, so an object takes no more damage until over 0.1 has passed
    // since the last.
    if (zone >= 0 && object->m_fTimeSinceDamage > 0.1f) {
        object->m_fDamage[zone] = std::min(object->m_fDamage[zone] + amount, 1.0f);
        object->m_fTimeSinceDamage = 0;
        if (playerTruck) Player.UpdateN2O(amount * 0.5f);
    }
    if (playerTruck) Player.CheckDamage();
}

void CRuchMgr::ApplyContactDamage(HOBJECT a, HOBJECT b, const D3DXVECTOR3& point) {
    const D3DXVECTOR3 va = a ? a->m_vContactVelocity : D3DXVECTOR3(0, 0, 0);
    const D3DXVECTOR3 vb = b ? b->m_vContactVelocity : D3DXVECTOR3(0, 0, 0);
    // The sum of both speeds, weighted by how directly they meet. Two bodies at 10 head-on give
    // 20, or 0.4 damage after the division by 50; driving the same way gives the floor of 0.25, so
    // 5 and 0.1.
    const float s = (Length(va) + Length(vb)) * std::max(Dot(Unit(va), Unit(-vb)), 0.25f);
    const bool shieldOff = Player.m_fShieldTime < 0.01f;
    if (a && a->m_bTakesContactDamage && a->m_fDistanceToCamera < 20) AddDamage(a, point, s / 50);
    if (a && a == Player.m_hTruck && shieldOff) AddDamage(a, point, s / 90);
    if (b && b->m_bTakesContactDamage && b->m_fDistanceToCamera < 20) AddDamage(b, point, s / 50);
    if (b && b == Player.m_hTruck && shieldOff) AddDamage(b, point, s / 90);
}

// Turns a collision into a wreck. Once m_bDestroyed is set DriveCar no longer calls this, so the
// sparks, score and money come once per wreck.
void CRuchMgr::HandleCarHits(int slot) {
    strCar& car = m_Cars[slot];
    if (!MainGame.m_bAnyKeyPressed || car.m_fAliveTime < 2) return;
    D3DXVECTOR3 p;
    // Hits between cars are tested only near the player.
    if (car.m_fPlayerDistance < 50) {
        for (int j = 0; j < MAX_TRAFFIC_CARS; ++j) {
            const strCar& other = m_Cars[j];
            if (j == slot || !other.m_bUsed || other.m_iType == CAR_POLICE) continue;
            if (Length(other.m_vPosition - car.m_vPosition) >= 18 || !Overlap(car.m_hBody, other.m_hBody, &p)) continue;
            if (car.m_dSpeed > 1) {
                p.y += 0.6f;
                AddImpactSparks(&p, true);
                PlayHitSound(p);
                car.m_bDestroyed = 1;
            }
            // The first overlap ends the check, even when the car was too slow to be wrecked, so
            // the player's truck isn't tested in that frame.
            return;
        }
    }
    if (Length(Player.m_vPosition - car.m_vPosition) < 18 && Overlap(car.m_hBody, Player.m_hTruck, &p) &&
        Player.m_fSpeed > 1) {
        Input.PlayHitEffect(true);
        p.y += 0.6f;
        AddImpactSparks(&p, true);
        Player.m_bObstacleHit = true;
        PlayHitSound(p);
        Panel.AddScorePopup("ico_pkty_100.tga", car.m_vPosition);
        ProfileMgr.AddMoney(100);
        Player.m_fTimeSinceScore = 0;
        car.m_bDestroyed = 1;
    }
}

void CRuchMgr::CheckCarRespawn(int slot) {
    strCar& car = m_Cars[slot];
    D3DXVECTOR3 at(0, 0, 0);
    Engine.GetPosition(car.m_hBody, &at);
    car.m_fPlayerDistance = Length(at - Player.m_vPosition);
    const bool visible = car.m_hBody && car.m_hBody->m_bVisible;
    // From 240 away the car may go even if visible; between 120 and 240 it must be out of view.
    // The age of 3 stops it from moving again straight after a respawn.
    if (car.m_fPlayerDistance >= 120 && car.m_fAliveTime >= 3 && (car.m_fPlayerDistance >= 240 || !visible)) {
        DisableCarPhysics(slot);
        RespawnCar(slot);
        EnableCarPhysics(slot);
    }
}

// Moves a civilian car to a free place about 120 units from the player. Callers suspend its
// physics first and resume it afterwards, so the rig restarts from the new position and heading.
void CRuchMgr::RespawnCar(int slot) {
    strCar& car = m_Cars[slot];
    if (car.m_iType != CAR_CIVILIAN) return;
    m_fRespawnClock = 0;
    D3DXVECTOR3 nearest;
    double d = 0;
    BezierMgr.FindNearestPoint(car.m_szPath, &Player.m_vPosition, &nearest, &d);
    car.m_dPathLength = BezierMgr.GetPathLength(car.m_szPath);
    double x, step;
    // A car beyond the player's point goes to the near side and searches forwards, any other goes
    // beyond it and searches backwards. With the player at 500, a car at 700 tries 380, 390, 400
    // and so on.
    if (car.m_dPathPos > d) {
        x = std::max(d - 120, 0.0);
        step = 10;
    } else {
        x = std::min(d + 120, car.m_dPathLength);
        step = -10;
    }
    bool clear = false;
    for (int attempt = 0; attempt < RESPAWN_TRIES; ++attempt) {
        bool blocked = false;
        for (int j = 0; j < MAX_TRAFFIC_CARS; ++j) {
            const strCar& other = m_Cars[j];
            // Only cars going the same way block a place, as the others measure their distance
            // along a different path.
            if (j != slot && other.m_bUsed && other.m_bSameDirection == car.m_bSameDirection &&
                std::fabs(other.m_dPathPos - x) < 15)
                blocked = true;
        }
        if (!blocked) {
            clear = true;
            break;
        }
        x += step;
    }
    // Cleared even when no place is found: the car then stays where it is, and its zero age delays
    // the next try.
    car.m_bDestroyed = 0;
    car.m_fAliveTime = 0;
    if (!clear) return;
    // A box made by a truck's contact goes: the car drives on its rig again.
    if (car.m_bBoxed) {
        PhysXEngineMgr.RemoveObject(car.m_hBody);
        car.m_bBoxed = 0;
    }
    car.m_dPathPos = x;
    D3DXVECTOR3 p, dir;
    PathPoint(car.m_szPath, x, &p, &dir);
    GroundPoint(&p);
    car.m_vPosition = p;
    car.m_vPrevPos = p;
    car.m_vFront = dir;
    // Must come before PlaceOnGround, which during a race moves the body 80% of the way from where
    // it stands; from the old place the car would end up short of the new one.
    Engine.SetPosition(car.m_hBody, &p, true);
    SetPaint(car.m_hBody);
    const EOrientation heading = HeadingAlong(dir);
    Engine.SetOrientation(car.m_hBody, &heading);
    car.m_Orientation = heading;
    PlaceOnGround(slot, p, heading);
}
