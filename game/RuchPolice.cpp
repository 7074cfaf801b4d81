// The traffic's police: speeding checks, the chase and its countdown, the police car's driving, the
// arrest and the escaped chases.
#include "game/RuchMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/BezierMgr.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Input.h"
#include "core/SoundMgr.h"
#include "game/MainGame.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RuchShared.h"
#include "physics/PhysXEngineMgr.h"

namespace {

// Turns a patrolling police car into a pursuer and ends the pursuit by arrest or escape.
// DrivePolice steers the physics rig, and a hit or speeding near the player sets m_fChaseDelay,
// which PoliceChaseCountdown runs down until StartChase. StartChase drops the rig, after which
// DrivePoliceOnPath moves the car by its route distance m_dPathPos. The functions share the slot's
// strCar, so the player distance has to be refreshed before the speeding check reads it.
const char* const kPoliceWheelModel = "prefabs\\samochody_nocenter\\kolo_police.x";
// The record offset of the escaped-chases counter inside the profile's achievement bytes.
const size_t kEscapedChasesByte = 11728 - 11688;

}

// Reports the first slot in chase. Either pointer may be null, and both outputs stay untouched
// when the result is false.
bool CRuchMgr::GetChasingPolice(float* chaseTime, float* distance) const {
    for (const strCar& car : m_Cars) {
        if (!car.m_bUsed || car.m_iType != CAR_POLICE || car.m_bChasing != 1) continue;
        if (chaseTime) *chaseTime = car.m_fChaseTime;
        if (distance) *distance = car.m_fPlayerDistance;
        return true;
    }
    return false;
}

// Without a police car the result is NO_POLICE_DISTANCE, so callers can compare it without a
// separate test.
float CRuchMgr::GetNearestPoliceDistance() const {
    float best = NO_POLICE_DISTANCE;
    for (const strCar& car : m_Cars)
        if (car.m_bUsed && car.m_iType == CAR_POLICE) best = std::min(best, car.m_fPlayerDistance);
    return best;
}

void CRuchMgr::DrivePolice(int slot) {
    strCar& car = m_Cars[slot];
    SampleCarMotion(car);
    car.m_fPlayerDistance = Length(car.m_vPosition - Player.m_vPosition);
    UpdatePathTarget(slot);
    // A wrecked car gets zero drive and steering and skips the rest, so its chase delay stands
    // still.
    if (car.m_bDestroyed) {
        PhysXEngineMgr.SetDriveAndSteering(car.m_pCarRig, 0, 0);
        return;
    }
    ComputeSteer(slot);
    UpdateCarSpeedTarget(slot);
    DriveRigToTargetSpeed(car);
    HandlePoliceHit(slot);
    CheckSpeeding(slot);
    PoliceChaseCountdown(slot);
}

void CRuchMgr::CheckSpeeding(int slot) {
    strCar& car = m_Cars[slot];
    // A delay already running is not restarted here, so steady speeding cannot postpone the chase.
    if (!car.m_bChasing && car.m_fChaseDelay <= 0 && car.m_fPlayerDistance <= 50 && Player.m_fSpeed >= 14)
        car.m_fChaseDelay = 3;
}

void CRuchMgr::HandlePoliceHit(int slot) {
    strCar& car = m_Cars[slot];
    if (!MainGame.m_bAnyKeyPressed || car.m_fAliveTime < 2) return;
    D3DXVECTOR3 p;
    if (!Overlap(car.m_hBody, Player.m_hTruck, &p)) return;
    // Any overlap counts as an obstacle hit, but sparks and the chase delay need a player speed
    // above 1. While such contact lasts the delay returns to 3 each frame, so it really runs from
    // the last touch.
    Player.m_bObstacleHit = true;
    if (Player.m_fSpeed > 1) {
        Input.PlayHitEffect(true);
        p.y += 0.6f;
        AddImpactSparks(&p, false);
        car.m_bChasing = 0;
        car.m_fChaseDelay = 3;
    }
}

void CRuchMgr::PoliceChaseCountdown(int slot) {
    strCar& car = m_Cars[slot];
    if (car.m_fChaseDelay <= 0) return;
    car.m_fChaseDelay -= m_fDt;
    if (car.m_fChaseDelay > 0) return;
    D3DXVECTOR3 nearest;
    double d = 0;
    BezierMgr.FindNearestPoint(Player.m_szRoute, &car.m_vPosition, &nearest, &d);
    // The chase starts only from behind: with the player at 200, a car at 185 starts, while one at
    // 190 tries again after 0.1 s.
    if (d < Player.m_dRouteDistance - 12)
        StartChase(slot);
    else
        car.m_fChaseDelay = 0.1f;
}

void CRuchMgr::StartChase(int slot) {
    // Only one car chases at a time.
    if (GetChasingPolice(nullptr, nullptr)) return;
    strCar& car = m_Cars[slot];
    DisableCarPhysics(slot);
    PhysXEngineMgr.RemoveVehicle(car.m_pCarRig);
    car.m_pCarRig = nullptr;
    for (HOBJECT& wheel : car.m_hWheels)
        wheel = Engine.AddSimpleObject(OT_MESH, kPoliceWheelModel, kBodyFlags, 0x20, nullptr, nullptr);
    car.m_bChasing = 1;
    if (!car.m_bSameDirection) {
        car.m_bSameDirection = 1;
        std::snprintf(car.m_szPath, sizeof car.m_szPath, "%s", Player.m_szRoute);
        car.m_dPathLength = BezierMgr.GetPathLength(car.m_szPath);
        // An oncoming car is moved to the player's route 12 behind him, or to its start: a player
        // at 5 gives 0.
        car.m_dPathPos = std::max(Player.m_dRouteDistance - 12, 0.0);
    }
    car.m_bSameDirection = Player.m_dRouteDistance > car.m_dPlayerPathDistance;
    car.m_dSpeed = 0;
    const D3DVECTOR at = {car.m_vPosition.x, car.m_vPosition.y, car.m_vPosition.z};
    car.m_hSiren = SoundMgr.CreateSound3DAt("sounds\\siren1.wav", &at, 800, true, true, false);
}

void CRuchMgr::DrivePoliceOnPath(int slot) {
    strCar& car = m_Cars[slot];
    if (!car.m_bChasing) {
        if (car.m_fChaseDelay > 0 && Difficulty() != 0) {
            car.m_fChaseDelay -= m_fDt;
            if (car.m_fChaseDelay <= 0) {
                StartChase(slot);
                return;
            }
        }
        if (!GetChasingPolice(nullptr, nullptr) && car.m_fPlayerDistance <= 50 && Player.m_fSpeed >= 10)
            car.m_fChaseDelay = 3;
        return;
    }
    // Beyond 100 the car closes in faster. A missing truck counts as engine level 0, giving 25.2
    // far away and 15.4 near; levels above 2 meet the full 36 or 22.
    double target = car.m_fPlayerDistance > 100 ? 36 : 22;
    const strTruck* truck = ProfileMgr.m_pTruck;
    const int level = truck ? truck->iEngineLevel : 0;
    if (level == 0)
        target *= 0.7;
    else if (level == 1)
        target *= 0.8;
    else if (level == 2)
        target *= 0.9;
    car.m_dTargetSpeed = target;
    if (!MainGame.m_bAnyKeyPressed) {
        car.m_dSpeed = 0;
    } else if (car.m_dSpeed < target) {
        // Gains 2 per second and sheds 8, clamped so the speed never overshoots the target.
        car.m_dSpeed = std::min(car.m_dSpeed + 2 * m_dDt, target);
    } else {
        car.m_dSpeed = std::max(car.m_dSpeed - 8 * m_dDt, target);
    }
    const double step = car.m_dSpeed * m_dDt * GetCurveSpeedFactor(car.m_szPath, car.m_dPathPos);
    car.m_dWheelTurn = step;
    car.m_dPathPos += step;
    if (car.m_dPathPos < 0) car.m_dPathPos += car.m_dPathLength;
    // Wraps round the path: with length 1000, 1000.5 becomes 0.5.
    if (car.m_dPathPos > car.m_dPathLength) car.m_dPathPos -= car.m_dPathLength;
    D3DXVECTOR3 p, d;
    PathPoint(car.m_szPath, car.m_dPathPos, &p, &d);
    const EOrientation heading(&d.x);
    p += Unit(Vec(heading.m_vSide)) * static_cast<float>(car.m_dLane);
    // The side offset shrinks by 1 per second to the centre line, so 2.5 is gone after 2.5 s.
    if (car.m_dLane > 0)
        car.m_dLane = std::max(car.m_dLane - m_dDt, 0.0);
    else if (car.m_dLane < 0)
        car.m_dLane = std::min(car.m_dLane + m_dDt, 0.0);
    PlaceOnGround(slot, p, heading);
    const D3DVECTOR at = {car.m_vPosition.x, car.m_vPosition.y, car.m_vPosition.z};
    SoundMgr.SetSoundPosition(car.m_hSiren, &at);
    UpdateWheels(slot);
    car.m_fChaseTime += m_fDt;
    // An escape needs both over 60 s of chase and a path distance above 30. The counter stops at
    // INT32_MAX, and the return keeps the freed slot from the arrest test.
    if (car.m_fChaseTime > 60 && car.m_dPlayerPathDistance > 30) {
        FreeCar(slot);
        if (strProfile* p2 = Profile()) {
            int32_t escaped;
            std::memcpy(&escaped, p2->Achievements + kEscapedChasesByte, sizeof escaped);
            if (escaped < INT32_MAX) ++escaped;
            std::memcpy(p2->Achievements + kEscapedChasesByte, &escaped, sizeof escaped);
        }
        return;
    }
    // Overtaking also arrests: with the player at 200, a car past 210 is enough.
    if (car.m_fPlayerDistance < 6 || car.m_dPathPos > Player.m_dRouteDistance + 10) m_bPoliceArrest = true;
}
