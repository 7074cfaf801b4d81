// The opponent trucks: their race places, laps and times on screen, driving on the route, contacts,
// wrecks, catching up and recovery, and the ghost state after a reset.
#include "game/RuchMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Input.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "game/Checkpoint.h"
#include "game/MainGame.h"
#include "game/Panel.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchShared.h"
#include "physics/IntersectSegment.h"
#include "physics/PhysXEngineMgr.h"
#include "render/FX.h"
#include "render/Font.h"

namespace {

// Falls back to 0 without a profile and for an index outside the table, so the truck bonus in
// UpdateTruckSpeedTarget does not grow from a bad index.
int CurrentTruckIndex() {
    const strProfile* p = Profile();
    return p && p->iCurrentTruck >= 0 && p->iCurrentTruck < PROFILE_TRUCKS ? p->iCurrentTruck : 0;
}

const D3DCOLOR kRaceText = 0xFFFBF5E1;

// Text with its black shadow one pixel right and down.
void RaceText(const char* text, float x, float y, D3DCOLOR colour, bool right = false) {
    CPanel::ShadowedText(text, x, y, 1.0f, colour, false, right);
}

// A time in its three pieces, minutes, seconds with the colon and hundredths with the point, each
// 38 virtual units right of the one before, or right after it when the font draws it wider.
void RaceTimeText(float seconds, float x, float y, D3DCOLOR colour) {
    char text[32];
    CRuchMgr::FormatTime(seconds, text, sizeof text);
    // The point is searched from the colon onward, and the text is left undrawn if either mark is
    // absent. For 75.5 seconds the text "01:15.50" splits into "01", ":15" and ".50".
    char* colon = std::strchr(text, ':');
    char* point = colon ? std::strchr(colon, '.') : nullptr;
    if (!colon || !point) return;
    char minutes[16], secs[16];
    std::snprintf(minutes, sizeof minutes, "%.*s", static_cast<int>(colon - text), text);
    std::snprintf(secs, sizeof secs, "%.*s", static_cast<int>(point - colon), colon);
    const float sx = Settings.ScreenScaleX, sy = Settings.ScreenScaleY;
    // From here the x position is in screen pixels, as GetTextWidth's result is used beside it; y
    // is still virtual and is scaled in the draw call.
    float at = x * sx;
    for (const char* piece :
         {static_cast<const char*>(minutes), static_cast<const char*>(secs), static_cast<const char*>(point)}) {
        RaceText(piece, at, y * sy, colour);
        at += std::max(38 * sx, static_cast<float>(TTFont.GetTextWidth(piece)));
    }
}

}

bool CRuchMgr::OpponentRace() const {
    const strRace* race = RaceTable.GetRace(RaceTable.m_iCurrentRace);
    return race && race->bOpponents;
}

// Counts a lap when the path position jumps by more than half the path in one step, which is taken
// as the wrap at the start line. On a path of 1000, going from 990 to 10 adds a lap and going from
// 10 back to 990 takes one off. A truck must therefore move less than half the path between calls,
// and a path of length 0 counts nothing.
void CRuchMgr::CountTruckLaps(strCar& car) {
    const double half = car.m_dPathLength * 0.5;
    if (half > 0 && std::fabs(car.m_dPathPos - car.m_dPrevPathPos) > half)
        car.m_iCarLaps += car.m_dPathPos < car.m_dPrevPathPos ? 1 : -1;
    car.m_dPrevPathPos = car.m_dPathPos;
}

// Ranks by total distance: laps times the player's route length plus the position on the route.
// With a route of 1000, a player on lap 1 at 200 has 1200 and a truck on lap 1 at 300 has 1300, so
// the player is second. An equal distance leaves the player in front, and a wrecked truck still
// counts while its slot is used.
void CRuchMgr::UpdatePlaces() {
    if (!OpponentRace()) {
        m_iPlace = m_iRacers = -1;
        return;
    }
    const double L = Player.m_dRouteLength;
    const double player = m_iLaps * L + Player.m_dRouteDistance;
    m_iRacers = 1;
    m_iPlace = 1;
    for (const strCar& car : m_Cars) {
        if (!car.m_bUsed || car.m_iType != CAR_ENEMY_TRUCK) continue;
        ++m_iRacers;
        if (car.m_iCarLaps * L + car.m_dPathPos > player) ++m_iPlace;
    }
}

// Cuts the hundredths off instead of rounding them, so a time is not shown before it is reached.
// RaceTimeText splits this text at its colon and point, so the format must keep both.
void CRuchMgr::FormatTime(float seconds, char* out, size_t size) {
    if (!out || size == 0) return;
    // Written as a negated comparison so that NaN, which fails any comparison, also becomes 0.
    if (!(seconds >= 0.0f)) seconds = 0.0f;
    // The limit is 99999 minutes and 59 seconds, which keeps the minutes at five digits and the
    // int conversions in range.
    if (seconds > 5999999.0f) seconds = 5999999.0f;
    const int m = static_cast<int>(seconds / 60);
    const float rest = seconds - m * 60.0f;
    const int s = static_cast<int>(rest);
    // The remainder drops the whole seconds: a rest of 15.5 gives 1550, and 1550 % 100 leaves 50.
    const int c = static_cast<int>(rest * 100) % 100;
    std::snprintf(out, size, "%02d:%02d.%02d", m, s, c);
}

void CRuchMgr::RenderRaceText() {
    TTFont.Select(2);
    const float sx = Settings.ScreenScaleX, sy = Settings.ScreenScaleY;
    const strRace* race = RaceTable.GetRace(RaceTable.m_iCurrentRace);
    char text[64];
    if (race && race->bOpponents) {
        std::snprintf(text, sizeof text, "%i/%i", m_iPlace, m_iRacers);
        RaceText(text, 934 * sx, 86 * sy, kRaceText);
    }
    RaceTimeText(Player.m_fRaceClock, 870, 17, kRaceText);
    if (Checkpoint.m_bActive)
        RaceTimeText(Checkpoint.m_fTimeLeft, 870, 81, Checkpoint.m_fTimeLeft < 6.0f ? 0xFFFF2020 : kRaceText);
    const strProfile* profile = ProfileMgr.m_pProfile;
    // WreckTruck sets m_fTimeSinceScore to 0, so the balance appears for five seconds after a
    // reward.
    if (profile && profile->iMoney != 0 && Player.m_fTimeSinceScore < 5.0f) {
        std::snprintf(text, sizeof text, "%d", profile->iMoney);
        RaceText(text, 970 * sx, 156 * sy, kRaceText, true);
    }
    TTFont.Select(0);
}

// Sets the truck on its lane at the current path position and switches its physics on in the same
// call. EnableTruckPhysics then restarts m_fPhysicsTime.
void CRuchMgr::DriveTruckOnPath(int slot) {
    strCar& car = m_Cars[slot];
    car.m_fPhysicsTime += m_fDt;
    car.m_fLaneSwitchTime += m_fDt;
    if (car.m_fPhysicsTime <= 2) {
        D3DXVECTOR3 p, d;
        PathPoint(car.m_szPath, car.m_dPathPos, &p, &d);
        const EOrientation heading(&d.x);
        // The sign of m_dLane picks the side of the path, and HandleTruckContacts changes lanes by
        // flipping it.
        p += Unit(Vec(heading.m_vSide)) * static_cast<float>(car.m_dLane);
        PlaceOnGround(slot, p, heading);
    }
    EnableTruckPhysics(slot);
}

// The physics clock restarts even when physics is already on. DriveTruck applies the boost only
// while this clock is under 5 seconds, and HandleTruckContacts tests other cars only once it is
// past 1, so each call opens both periods again.
void CRuchMgr::EnableTruckPhysics(int slot) {
    strCar& car = m_Cars[slot];
    car.m_fPhysicsTime = 0;
    // A truck that is already simulated keeps its present motion instead of being resumed with a
    // new velocity.
    if (car.m_bPhysics) return;
    car.m_bPhysics = 1;
    // The model drives along its negative side axis, as HeadingAlong sets it up, hence the minus
    // sign.
    const D3DXVECTOR3 v = Vec(car.m_Orientation.m_vSide) * static_cast<float>(-car.m_dSpeed);
    PhysXEngineMgr.ResumeTruckPhysics(car.m_pTruckRig, &v);
    PhysXEngineMgr.UseLowGripWheelMaterial(car.m_pTruckRig);
}

// Leaves m_bPhysics as it is. A caller that wants the rig running again must clear the flag first,
// or EnableTruckPhysics returns before resuming it; CatchUpTruck and UpdateGhost both do so.
void CRuchMgr::DisableTruckPhysics(int slot) {
    strCar& car = m_Cars[slot];
    Console.Print_ss(car.m_hBody ? car.m_hBody->m_szName : "", " - wylaczam fizyke");
    PhysXEngineMgr.SuspendVehiclePhysics(car.m_pTruckRig);
}

// One step of a simulated truck: read the pose back from the engine, update the path target, then
// steer, choose a speed and apply drive. Contacts and catching up come last, because they may
// change the physics state or move the truck that the earlier steps measured.
void CRuchMgr::DriveTruck(int slot) {
    strCar& car = m_Cars[slot];
    car.m_fPhysicsTime += m_fDt;
    car.m_fLaneSwitchTime += m_fDt;
    Engine.GetPosition(car.m_hBody, &car.m_vPosition);
    Engine.GetOrientation(car.m_hBody, &car.m_Orientation);
    car.m_fPlayerDistance = Length(car.m_vPosition - Player.m_vPosition);
    // The direction comes from the last movement and the size from the speed read in the previous
    // step. A truck that has not moved gets a zero vector, since Unit divides by 1 then.
    // m_vPrevPos may be overwritten only after this.
    car.m_vMoveVelocity = Unit(car.m_vPosition - car.m_vPrevPos) * static_cast<float>(car.m_dSpeed);
    if (car.m_hBody) car.m_hBody->m_vContactVelocity = car.m_vMoveVelocity;
    car.m_vPrevPos = car.m_vPosition;
    UpdatePathTarget(slot);
    // A wreck still has its position and path target updated but gets no steering, drive, contact
    // handling or catching up.
    if (IsWrecked(slot)) return;
    ComputeSteer(slot);
    UpdateTruckSpeedTarget(slot);
    double v = car.m_dTargetSpeed;
    if (car.m_fPhysicsTime < 5) v += car.m_fBoost;
    car.m_dSpeed = PhysXEngineMgr.GetVehicleSpeed(car.m_pTruckRig);
    double d = v - car.m_dSpeed;
    // Before the start the speed difference is forced to 0, so the truck gets neither drive nor
    // push while it waits.
    if (!m_bRaceStarted) {
        d = 0;
        PhysXEngineMgr.PlaceTruckWheelsOnBody(car.m_pTruckRig);
    }
    // Drive grows with the missing speed: a target of 20 at speed 18 gives 2 * 48000 = 96000. At
    // or above the target the drive is 0.
    PhysXEngineMgr.SetDriveAndSteering(car.m_pTruckRig, d > 0 ? static_cast<float>(d * 48000) : 0.0f, car.m_fSteer);
    // Excess speed is answered by a push scaled with the frame time: 2 too fast over 0.02 seconds
    // gives 320000.
    if (d < 0) PhysXEngineMgr.PushVehicle(car.m_pTruckRig, static_cast<float>(d * -8000000.0 * m_fDt));
    HandleTruckContacts(slot);
    CatchUpTruck(slot);
}

// Draws a new target speed when the ten seconds run out or the truck has almost stopped. With
// draws of 10 and 3, difficulty 1 and truck index 2 the target is 29 - 3 + 4 + 3 = 33. The result
// tells whether a curve limited the speed; DriveTruck does not use it.
bool CRuchMgr::UpdateTruckSpeedTarget(int slot) {
    strCar& car = m_Cars[slot];
    car.m_fSpeedCheckTime -= m_fDt;
    if (car.m_fSpeedCheckTime < 0 || car.m_dSpeed < 0.25) {
        const float a = RandomFloat(20);
        const float b = RandomFloat(6);
        car.m_dTargetSpeed = (a + 19) - b + 4.0 * Difficulty() + 1.5 * CurrentTruckIndex();
        // The two bonuses add up, so a truck 120 units behind the player gets 20 more and one 60
        // behind gets 10.
        if (car.m_bPlayerAhead && car.m_fPlayerDistance > 50) car.m_dTargetSpeed += 10;
        if (car.m_bPlayerAhead && car.m_fPlayerDistance > 100) car.m_dTargetSpeed += 10;
        car.m_fSpeedCheckTime = 10;
        if (car.m_hBody)
            for (float damage : car.m_hBody->m_fDamage) car.m_dTargetSpeed -= damage;
    }
    // The limit of 14 is renewed while the curve is ahead, and the short timer lets a faster
    // target be drawn about two seconds after it.
    if (IsCurveAhead(slot)) {
        car.m_dTargetSpeed = std::min(car.m_dTargetSpeed, 14.0);
        car.m_fSpeedCheckTime = 2;
        return true;
    }
    return false;
}

// Adds up two groups of five damage values, with values 0 and 4 in both. Five values of 0.7 make
// 3.5 and wreck the truck, while a sum of exactly 3 does not. The first call past the limit runs
// WreckTruck, and later calls stop at m_bDestroyed.
bool CRuchMgr::IsWrecked(int slot) {
    strCar& car = m_Cars[slot];
    if (car.m_bDestroyed) return true;
    if (!car.m_hBody) return false;
    const float* d = car.m_hBody->m_fDamage;
    if (d[0] + d[1] + d[2] + d[3] + d[4] > 3 || d[0] + d[4] + d[5] + d[6] + d[7] > 3) {
        WreckTruck(slot);
        return true;
    }
    return false;
}

void CRuchMgr::WreckTruck(int slot) {
    strCar& car = m_Cars[slot];
    const D3DVECTOR at = {car.m_vPosition.x, car.m_vPosition.y, car.m_vPosition.z};
    SoundMgr.PlaySound("sounds\\expl_big.wav", &at, 800);
    FX.AddFXOnObject("z_butla_w_gore", car.m_hBody, "kamera_kabina", true);
    // This flag keeps IsWrecked from coming here again, so the reward and the counters are given
    // once per wreck.
    car.m_bDestroyed = 1;
    Panel.AddScorePopup("ico_pkty_500.tga", car.m_vPosition);
    ProfileMgr.AddMoney(500);
    Player.m_fTimeSinceScore = 0;
    ++ProfileMgr.m_iWreckedInWorld;
    if (strProfile* p = Profile()) {
        // The counters stop at INT32_MAX, since going past it would overflow a signed integer.
        if (p->iWrecked < INT32_MAX) ++p->iWrecked;
        // The per-truck counter only for a truck index the table has.
        if (p->iCurrentTruck >= 0 && p->iCurrentTruck < PROFILE_TRUCKS &&
            p->iWreckedPerTruck[p->iCurrentTruck] < INT32_MAX)
            ++p->iWreckedPerTruck[p->iCurrentTruck];
        ProfileMgr.SaveProfile(ProfileMgr.m_iCurrentSlot);
    }
}

// Handles at most one contact with another car per call and returns after it, so the player's
// truck is tested only when no such contact was found.
void CRuchMgr::HandleTruckContacts(int slot) {
    strCar& car = m_Cars[slot];
    // The boost fades by 0.5 a second, so a boost of 2 would last four seconds.
    car.m_fBoost = std::max(car.m_fBoost - m_fDt * 0.5f, 0.0f);
    D3DXVECTOR3 p;
    if (car.m_dPlayerPathDistance < 100 && car.m_fPhysicsTime > 1) {
        for (int j = 0; j < MAX_TRAFFIC_CARS; ++j) {
            strCar& other = m_Cars[j];
            if (j == slot || !other.m_bUsed || !Overlap(car.m_hBody, other.m_hBody, &p)) continue;
            if (car.m_dSpeed > 1) {
                p.y += 0.6f;
                AddImpactSparks(&p, true);
                ApplyContactDamage(car.m_hBody, other.m_hBody, p);
            }
            if (other.m_iType == CAR_CIVILIAN) {
                // Once: a second box entry for the same body would outlive the slot.
                if (!other.m_bBoxed) {
                    PhysXBoxParams params = {{0, 0, 0}, 8000, 0.16f, 1};
                    PhysXEngineMgr.AddObject(other.m_hBody, &params);
                    other.m_bBoxed = 1;
                }
                other.m_fPhysicsTime = 0;
                other.m_bPhysics = 1;
            } else if (other.m_iType == CAR_ENEMY_TRUCK) {
                EnableTruckPhysics(j);
                other.m_fPhysicsTime = 0;
                // The leader is found by path position alone, without laps, and a tie goes to this
                // truck. The leader gets a boost and the trailer may change lane, so that the two
                // come apart.
                const bool thisLeads = car.m_dPathPos >= other.m_dPathPos;
                strCar& leader = thisLeads ? car : other;
                strCar& trailer = thisLeads ? other : car;
                leader.m_fBoost = thisLeads ? 1 + RandomFloat(1) : 2 + RandomFloat(1);
                // At least five seconds must pass between lane changes, or lasting contact would
                // swing the truck from side to side.
                if (trailer.m_fLaneSwitchTime > 5) {
                    trailer.m_fLaneSwitchTime = 0;
                    trailer.m_dLane = -trailer.m_dLane;
                }
            }
            EnableTruckPhysics(slot);
            car.m_fPhysicsTime = 0;
            return;
        }
    }
    if (Overlap(car.m_hBody, Player.m_hTruckBody, &p)) {
        EnableTruckPhysics(slot);
        car.m_fPhysicsTime = 0;
        Player.m_bObstacleHit = true;
        Input.PlayHitEffect(true);
        if (car.m_dSpeed > 1 || Player.m_fSpeed > 1) {
            D3DXVECTOR3 at = p + D3DXVECTOR3(0, 0.6f, 0);
            AddImpactSparks(&at, false);
            ApplyContactDamage(car.m_hBody, Player.m_hTruck, p);
        }
        if (car.m_dPathPos > Player.m_dRouteDistance) car.m_fBoost = 2 + RandomFloat(1);
    }
}

// Moves a truck that has fallen 200 or more behind to 120 ahead of the player. Both positions are
// set to the new point, so the next DriveTruck does not take the jump for movement.
void CRuchMgr::CatchUpTruck(int slot) {
    strCar& car = m_Cars[slot];
    if (!car.m_bPlayerAhead || car.m_dPlayerPathDistance < 200) return;
    car.m_dPathPos = Player.m_dRouteDistance + 120;
    D3DXVECTOR3 p, d;
    PathPoint(car.m_szPath, car.m_dPathPos, &p, &d);
    const EOrientation heading = HeadingAlong(FlatUnit(d));
    GroundPoint(&p);
    DisableTruckPhysics(slot);
    car.m_vPosition = p;
    car.m_vPrevPos = p;
    car.m_Orientation = heading;
    Engine.SetPositionAndOrientation(car.m_hBody, &p, &heading);
    car.m_dTargetSpeed = 40;
    // Without this EnableTruckPhysics would take the truck for a running one and leave its rig
    // suspended.
    car.m_bPhysics = 0;
    EnableTruckPhysics(slot);
    // Moved to the player's lap: its lap count follows the move, not a wrap of the route.
    car.m_iCarLaps = m_iLaps;
    car.m_dPrevPathPos = car.m_dPathPos;
}

// Four conditions lead to a reset: more than 4 above the ground, more than 2 seconds the wrong
// way, more than 1 second overturned, or more than 1 second almost still. The three timers restart
// as soon as their condition ends.
void CRuchMgr::CheckTruckRecovery(int slot) {
    strCar& car = m_Cars[slot];
    // A wrecked truck stands where it was wrecked; it gets no speed any more, so the stuck rule
    // would put it back as a ghost again and again.
    if (car.m_bGhost || car.m_bDestroyed || !MainGame.m_bAnyKeyPressed) return;
    // This value stays when the truck has no body or no ground lies within 64 below it, so either
    // case counts as too high.
    float height = 9999;
    if (car.m_hBody) {
        D3DXVECTOR3 start, end;
        Engine.GetPosition(car.m_hBody, &start);
        end = start - D3DXVECTOR3(0, 64, 0);
        strIntersectQuery query;
        query.m_pStart = &start;
        query.m_pEnd = &end;
        query.m_pFilter = IntersectFilterGround;
        strIntersectResult hit;
        if (IntersectSegment.Intersect(&query, &hit) && hit.m_bHit) height = start.y - hit.m_vPoint.y;
    }
    bool reset = height > 4;
    if (car.m_fHeadingMatch < 0)
        car.m_fWrongWayTime += m_fDt;
    else
        car.m_fWrongWayTime = 0;
    if (car.m_fWrongWayTime > 2) reset = true;
    if (Dot(Vec(car.m_Orientation.m_vUp), kWorldUp) < 0)
        car.m_fOverturnTime += m_fDt;
    else
        car.m_fOverturnTime = 0;
    if (car.m_fOverturnTime > 1) reset = true;
    if (car.m_dSpeed < 0.15) {
        // While the countdown is above -1 the stuck time starts over in each call, so trucks
        // waiting for the start are not reset.
        if (Player.m_iCountdown > -1) car.m_fStuckTime = 0;
        car.m_fStuckTime += m_fDt;
    } else {
        car.m_fStuckTime = 0;
    }
    if (car.m_fStuckTime > 1) reset = true;
    if (reset) ResetTruckOnRoute(slot);
}

// Puts the truck back on the route as a ghost with its physics suspended; UpdateGhost gives the
// physics back once there is room.
void CRuchMgr::ResetTruckOnRoute(int slot) {
    strCar& car = m_Cars[slot];
    car.m_fGhostTime = car.m_fBlinkTime = 0;
    car.m_bGhost = 1;
    car.m_bBlinkVisible = 0;
    car.m_dSpeed = 0;
    car.m_fHeadingMatch = 1;
    car.m_fWrongWayTime = car.m_fStuckTime = 0;
    DisableTruckPhysics(slot);
    // Moves on by 8 to get away from the spot of trouble, but not past the end: on a path of 1000,
    // 990 becomes 998 and 995 stays.
    if (car.m_dPathPos + 8 < car.m_dPathLength) car.m_dPathPos += 8;
    D3DXVECTOR3 p, d;
    PathPoint(car.m_szPath, car.m_dPathPos, &p, &d);
    const EOrientation heading = HeadingAlong(FlatUnit(d));
    GroundPoint(&p);
    car.m_vPosition = p;
    car.m_vPrevPos = p;
    car.m_Orientation = heading;
    Engine.SetPositionAndOrientation(car.m_hBody, &p, &heading);
}

// Blinks the truck for at least a second and then makes it solid in the first call where it
// overlaps nothing that blocks it. Until then speed and recovery timers are held at rest.
void CRuchMgr::UpdateGhost(int slot) {
    strCar& car = m_Cars[slot];
    car.m_fGhostTime += m_fDt;
    car.m_fBlinkTime += m_fDt;
    car.m_fHeadingMatch = 1;
    car.m_fWrongWayTime = car.m_fStuckTime = 0;
    car.m_dSpeed = 0;
    if (car.m_fGhostTime > 1) {
        D3DXVECTOR3 p;
        bool clear = !Overlap(car.m_hBody, Player.m_hTruck, &p);
        for (int j = 0; j < MAX_TRAFFIC_CARS && clear; ++j) {
            const strCar& other = m_Cars[j];
            // Other ghosts do not block, or two overlapping ghosts would wait for each other.
            if (j == slot || !other.m_bUsed || other.m_bGhost) continue;
            if (other.m_iType == CAR_CIVILIAN && !other.m_bPhysics) continue;
            if (Overlap(car.m_hBody, other.m_hBody, &p)) clear = false;
        }
        if (clear) {
            car.m_bGhost = 0;
            // The blinking may have left the body hidden, so it is shown before the ghost state
            // ends.
            Engine.SetFlags(car.m_hBody, 1, 1);
            PhysXEngineMgr.PlaceTruckWheelsOnBody(car.m_pTruckRig);
            Console.Print_ss(car.m_hBody ? car.m_hBody->m_szName : "", " wylaczam migotanie i przywracam fizyke");
            car.m_bPhysics = 0;
            EnableTruckPhysics(slot);
            return;
        }
    }
    if (car.m_fBlinkTime >= 0.15f) {
        car.m_fBlinkTime = 0;
        car.m_bBlinkVisible = !car.m_bBlinkVisible;
        Engine.SetFlags(car.m_hBody, car.m_bBlinkVisible ? 1 : 0, 1);
    }
    PhysXEngineMgr.PlaceTruckWheelsOnBody(car.m_pTruckRig);
}
