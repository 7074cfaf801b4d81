#pragma once
// Whole races run in this process with drivers at the controls. `ProgramRace` runs the program itself
// (its `WinMain`, headless on the fixed frame clock) and gives the drivers' input the way scripted
// input does, kept as a script that replays the same run in the program. `InProcessRace`, the race
// benchmark's, runs a copy of the main loop's frame after a short start-up and times the frame's
// parts. The route driver holds the throttle and steers the player's truck along its route with the
// keyboard; the menu driver chooses a race in the front end with the mouse.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/BezierMgr.h"
#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/FocusMgr.h"
#include "core/Settings.h"
#include "core/Shell.h"
#include "core/TextMgr.h"
#include "game/Checkpoint.h"
#include "game/ItemMgr.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"
#include "platform/dinput/InputScript.h"
#include "platform/physx/PhysXTestControl.h"
#include "platform/win32/TestControl.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Window.h"
#include "render/LensFlare.h"

namespace racerun {

// Scan codes of the keys the driver uses (the default bindings).
const int kKeyEnter = 0x1C;
const int kKeyUp = 200;     // throttle
const int kKeyDown = 208;   // brake
const int kKeyLeft = 203;   // steer left
const int kKeyRight = 205;  // steer right
const int kKeyCamera = 46;  // C: next camera view
// The first level frame the start key counts on, and when the driver presses it.
const int kStartKeyLevelFrame = 215;

// Real seconds of each part of the frames run so far, and the CPU seconds the process spent on them
// (every thread's, the graphics driver's among them).
struct FrameTimes {
    double engine = 0, game = 0, physics = 0, render = 0;
    double cpu = 0;
    int frames = 0;
};

// Steers along the route by pure pursuit: the point some way ahead on the route gives the curvature to
// drive, which the truck's steering gives at about kCurvaturePerSteer per unit of wheel angle; the
// steering input follows the wanted one with the keys, as a player's hands would. The route is the
// truck's own lane. In traffic the driver weighs every vehicle near its way at once: it keeps to the
// side it chose of one it draws level with, goes round slower or stopped ones within the checkpoint
// gates' width (over the road's middle only where the lane leaves too little room, clear of the other
// lane's traffic), slows down where it cannot yet get round, follows or waits behind one it cannot
// pass, backs out when the truck pushes a vehicle or makes no headway although it wants to, and turns
// round when a crash left it facing away. It passes wide of the power-ups that would take its grip
// or speed.
class RouteDriver {
public:
    // The keys to hold for the next frame. `coming`, when given, are keys already pressed that the
    // truck feels only in the coming frame (scripted input is read a frame after it is injected): their
    // steering is counted in before the next keys are chosen.
    void Decide(std::vector<int>* keys, const std::vector<int>* coming = nullptr) {
        const float steer = Player.m_fSteerInput;
        m_fSteerStep = std::max(m_fSteerStep, std::fabs(steer - m_fLastSteer));
        m_fLastSteer = steer;
        keys->clear();
        if (Menu.m_bActive) return;
        const int level = MainGame.m_iLicznik;
        if (level >= kStartKeyLevelFrame && level < kStartKeyLevelFrame + 2) keys->push_back(kKeyEnter);
        // Two presses of C: from the cabin view to the near chase view.
        if (level == kStartKeyLevelFrame + 10 || level == kStartKeyLevelFrame + 14) keys->push_back(kKeyCamera);
        if (level < kStartKeyLevelFrame || !Player.m_bRaceRunning || Player.m_bRaceEnded) return;
        const float speed = std::max(Player.m_fSpeed, 0.0f);
        // The truck's own top speed, lower while a power-up takes grip away: the curves are taken at
        // that speed.
        float top = Player.m_fGripMinusTime > 0 ? kSlipperySpeed : kTopSpeed;
        GateWindow(speed);
        const float across = Across();
        float lane = Traffic(speed, across, &top);
        if (NoHeadway(top) || m_iContactFrames > kContactFrames) {
            m_iContactFrames = 0;
            m_iBackFrames = kBackFrames;
            ++m_iBackAways;
        }
        if (m_iBackFrames > 0) {
            --m_iBackFrames;
            keys->push_back(kKeyDown);  // straight back, the wheel let go
            return;
        }
        const double ahead = 9.0 + 0.8 * speed;
        D3DXVECTOR3 target, direction;
        BezierMgr.GetPointAtDistance(Player.m_szRoute, Player.m_dRouteDistance + ahead, &target, &direction);
        D3DXVECTOR3 right(direction.z, 0, -direction.x);
        D3DXVec3Normalize(&right, &right);
        // Beside a gate, and going round something, the aim is moved against the truck's distance
        // from where it is wanted.
        if (m_bNearGate || std::fabs(lane) > kOffMiddle)
            lane -= std::clamp(kAcrossGain * (across - lane), -kAcrossCorrection, kAcrossCorrection);
        target += right * lane;
        const D3DXVECTOR3 to = target - Player.m_vPosition;
        const D3DXVECTOR3& f = Player.m_vFront;
        // Positive: the point lies to the left (the heading's angle in x-z grows towards it).
        const float alpha = std::atan2(f.x * to.z - f.z * to.x, f.x * to.x + f.z * to.z);
        const float curvature = 2.0f * std::sin(alpha) / static_cast<float>(ahead);
        float k = std::min((39.0f - speed) / 39.0f, 0.75f);
        k = std::max(k, 0.2f);
        const float limit = std::min(k * 1.2f, 1.0f);
        float wanted = std::clamp(-curvature / (kCurvaturePerSteer * limit), -MAX_STEER_INPUT, MAX_STEER_INPUT);
        // Facing away from the aim (turned round by a crash): full lock towards it, slowly.
        if (std::fabs(alpha) > kRightAngle) {
            wanted = alpha > 0 ? -MAX_STEER_INPUT : MAX_STEER_INPUT;
            top = std::min(top, kTurnRoundSpeed);
        }
        if (speed < top) keys->push_back(kKeyUp);
        if (speed > top + kBrakeAbove) keys->push_back(kKeyDown);
        float felt = steer;
        if (coming) {
            const bool left = std::find(coming->begin(), coming->end(), kKeyLeft) != coming->end();
            const bool right = std::find(coming->begin(), coming->end(), kKeyRight) != coming->end();
            if (right != left)
                felt += right ? m_fSteerStep : -m_fSteerStep;
            else
                felt = felt > 0 ? std::max(felt - m_fSteerStep, 0.0f) : std::min(felt + m_fSteerStep, 0.0f);
        }
        if (felt < wanted - kSteerDeadBand) keys->push_back(kKeyRight);
        if (felt > wanted + kSteerDeadBand) keys->push_back(kKeyLeft);
    }

    // Traffic vehicles that came within kMetDistance of the truck while it raced, by slot.
    int TrafficMet() const { return static_cast<int>(std::count(m_bMet, m_bMet + MAX_TRAFFIC_CARS, true)); }
    // Vehicles in the truck's lane it went round, and times it backed out.
    int Overtakes() const { return m_iOvertakes; }
    int BackAways() const { return m_iBackAways; }

private:
    // Something near the truck's way, seen along its route: how far ahead (centre to centre), how far
    // to the right of the route, and for a vehicle its slot, its speed along the route (negative when
    // it comes the other way) and whether it stands.
    struct Seen {
        int slot;
        double ahead;
        float right;
        float speed;
        bool stopped;
    };

    // Where a point lies along the truck's route and across it (to the right positive).
    static void AlongRoute(const D3DXVECTOR3& p, double* along, float* right, D3DXVECTOR3* direction) {
        D3DXVECTOR3 nearest, point;
        BezierMgr.FindNearestPoint(Player.m_szRoute, &p, &nearest, along);
        BezierMgr.GetPointAtDistance(Player.m_szRoute, *along, &point, direction);
        D3DXVec3Normalize(direction, direction);
        const D3DXVECTOR3 off = p - point;
        *right = off.x * direction->z - off.z * direction->x;
    }

    // What the traffic asks of the driver this frame: the offset of its aim to the right of the route
    // (the middle of the truck's lane), and `top` lowered where the truck must slow down, follow or wait.
    float Traffic(float speed, float across, float* top) {
        Seen cars[MAX_TRAFFIC_CARS];
        int count = 0;
        bool near[MAX_TRAFFIC_CARS] = {};
        const float dt = std::max(Engine.m_fFrameTime, 0.001f);
        for (int i = 0; i < MAX_TRAFFIC_CARS; ++i) {
            const strCar& car = RuchMgr.m_Cars[i];
            const bool seenBefore = m_bCarSeen[i];
            m_bCarSeen[i] = false;
            if (!car.m_bUsed || !car.m_hBody) continue;
            // A wreck may still slide or roll: its speed is the one it moves at.
            const D3DXVECTOR3 moved = (car.m_vPosition - m_vCarAt[i]) / dt;
            m_vCarAt[i] = car.m_vPosition;
            m_bCarSeen[i] = true;
            const D3DXVECTOR3 to = car.m_vPosition - Player.m_vPosition;
            const float distance = D3DXVec3Length(&to);
            if (distance < kMetDistance) m_bMet[i] = true;
            if (distance > kSeeDistance) continue;
            double along = 0;
            float right = 0;
            D3DXVECTOR3 direction;
            AlongRoute(car.m_vPosition, &along, &right, &direction);
            Seen s = {i, along - Player.m_dRouteDistance, right, 0.0f, false};
            if (car.m_bDestroyed) {
                s.speed = seenBefore ? moved.x * direction.x + moved.z * direction.z : 0.0f;
                s.stopped = !seenBefore || D3DXVec3Length(&moved) < kStandingSpeed;
            } else {
                const float carSpeed = static_cast<float>(std::fabs(car.m_dSpeed));
                s.speed = std::strcmp(car.m_szPath, Player.m_szRoute) == 0 ? carSpeed : -carSpeed;
            }
            // Behind the truck, beyond its look ahead (further for one coming the other way, which
            // closes in while the truck passes), or ahead and pulling away: no matter.
            const double reach = kLookAhead + kLookAheadPerSpeed * speed + std::max(-s.speed, 0.0f) * kOncomingSeconds;
            if (s.ahead < -kPassBehind || s.ahead > reach || (s.ahead > kAlongside && s.speed > speed + 1.0f)) continue;
            near[i] = true;
            cars[count++] = s;
        }
        // A vehicle against the truck's front that stays there is being pushed: back out of it.
        bool contact = false;
        for (int i = 0; i < count; ++i)
            contact = contact || (cars[i].ahead > kContactFrom && cars[i].ahead < kContactAhead &&
                                  std::fabs(across - cars[i].right) < kContactWidth);
        m_iContactFrames = contact ? m_iContactFrames + 1 : 0;
        // The side the truck keeps of a vehicle it draws level with: the side its aim lies on, or the
        // side the truck is clearly on. One in the truck's lane that falls behind it was gone round.
        for (int i = 0; i < count; ++i) {
            const Seen& s = cars[i];
            int& side = m_iSide[s.slot];
            if (s.ahead > kCommitAhead) {
                if (std::abs(side) == 1) side = 0;
                continue;
            }
            if (side == 0) side = m_fAim < s.right ? -1 : 1;
            const float off = across - s.right;
            if (std::fabs(off) > kClearlyBeside && (off < 0) != (side < 0)) side = off < 0 ? -1 : 1;
            if (std::abs(side) == 1 && s.ahead < -kAlongside && std::fabs(s.right) < kLaneHalf) {
                side *= 2;  // counted once
                ++m_iOvertakes;
            }
        }
        for (int i = 0; i < MAX_TRAFFIC_CARS; ++i)
            if (!near[i]) m_iSide[i] = 0;
        // The power-ups that would take grip or speed away (or may: the surprise) near the way ahead.
        float items[MAX_ITEMS];
        int itemCount = 0;
        for (const strItem& item : ItemMgr.m_Items) {
            if (!item.m_bUsed || !item.m_hItem || itemCount == MAX_ITEMS) continue;
            if (item.m_iType != ITEM_GRIP_MINUS && item.m_iType != ITEM_SLOW_DOWN && item.m_iType != ITEM_SURPRISE)
                continue;
            const D3DXVECTOR3 to = item.m_vPosition - Player.m_vPosition;
            if (D3DXVec3Length(&to) > kDodgeAhead) continue;
            double along = 0;
            float right = 0;
            D3DXVECTOR3 direction;
            AlongRoute(item.m_vPosition, &along, &right, &direction);
            if (along - Player.m_dRouteDistance < -kDodgeBehind) continue;
            items[itemCount++] = right;
        }
        // Of the aims that leave every vehicle room the cheapest: near the lane's middle and the aim so
        // far, with the vehicles' full clearance, wide of the power-ups, not over the road's middle.
        // Without one, the least cramped aim, and the truck follows.
        const float lo = m_bNearGate ? m_fMostLeft : kWideLeft;
        float aim = m_fAim, best = 1e30f, leastShort = 1e30f, leastShortAim = m_fAim;
        bool found = false;
        for (int step = 0;; ++step) {
            const float o = lo + kAimStep * static_cast<float>(step);
            if (o > m_fMostRight + 1e-4f) break;
            float shortBy = 0, cost = std::fabs(o) + kKeepAim * std::fabs(o - m_fAim);
            for (int i = 0; i < count; ++i) {
                const float gap = Gap(cars[i], o), need = Need(cars[i]);
                shortBy += std::max(need - kClearanceSlack - gap, 0.0f);
                cost += kTightCost * std::max(need - gap, 0.0f);
            }
            for (int i = 0; i < itemCount; ++i)
                cost += kItemCost * std::max(kItemClearance - std::fabs(o - items[i]), 0.0f);
            cost += kWideCost * std::max(m_fMostLeft - o, 0.0f);
            if (shortBy > 0) {
                if (shortBy < leastShort) {
                    leastShort = shortBy;
                    leastShortAim = o;
                }
            } else if (cost < best) {
                best = cost;
                aim = o;
                found = true;
            }
        }
        if (!found) aim = leastShortAim;
        m_fAim = aim;
        // Speed: a vehicle in front of the truck that its aim cannot clear is followed (at the
        // distance kFollowGap, waiting behind it when it stands); one the aim clears but the truck's
        // present line does not is closed in on only as fast as the truck can move across.
        for (int i = 0; i < count; ++i) {
            const Seen& s = cars[i];
            // Going by one closer than its full clearance, the truck closes in no faster than
            // kCloseBy, so that a drift across has time to be mended.
            if (s.ahead > -kAlongside && std::fabs(across - s.right) < Need(s))
                *top = std::min(*top, std::max(s.speed, 0.0f) + kCloseBy);
            if (s.ahead <= kAlongside) continue;
            const float room = Need(s) - kClearanceSlack;
            const float gap = static_cast<float>(std::max(s.ahead - kFollowGap, 0.0));
            const float ahead = std::max(s.speed, 0.0f);
            if (Gap(s, aim) < room)
                *top = std::min(*top, std::max(ahead - 1.0f, 0.0f) + gap * kApproachPerUnit);
            else if (std::fabs(across - s.right) < room)
                *top = std::min(*top, std::max(ahead + gap / kShiftSeconds, kCreepSpeed));
        }
        return aim;
    }
    // The width to keep from a vehicle's middle: more from one that stands, which may be a wreck
    // lying across; beside a gate there is no going wider.
    float Need(const Seen& s) const { return s.stopped && !m_bNearGate ? kStoppedClearance : kMovingClearance; }
    // How far an aim keeps from a vehicle's middle; none on the far side of one the truck keeps a side of.
    float Gap(const Seen& s, float aim) const {
        const int side = m_iSide[s.slot];
        if (side != 0 && (aim - s.right) * static_cast<float>(side) < 0) return 0.0f;
        return std::fabs(aim - s.right);
    }

    // The truck wants to move but gets no headway along its route: it stands against something.
    bool NoHeadway(float top) {
        const double at = Player.m_dRouteDistance;
        if (m_iBackFrames > 0 || top < kStuckSpeed || at > m_dHeadwayMark + kStuckHeadway) {
            m_dHeadwayMark = at;
            m_iStuckFrames = 0;
            return false;
        }
        if (++m_iStuckFrames <= kStuckFrames) return false;
        m_iStuckFrames = 0;
        return true;
    }

    // How far across the route the aim may go this frame. Nearing the next checkpoint gate it keeps
    // near the route, where the gate stands: the truck's front must pass within the gate's posts,
    // about 4 to either side, and a pass at the lane's edge took it a unit or two further out. A
    // vehicle in the lane there is passed closer or followed through the gate.
    void GateWindow(float speed) {
        m_fMostLeft = kMostLeft;
        m_fMostRight = kMostRight;
        m_bNearGate = false;
        if (!Checkpoint.m_bActive || Checkpoint.m_iCurrentGate >= CHECKPOINT_GATES) return;
        const double ahead = Checkpoint.m_Gates[Checkpoint.m_iCurrentGate].dDistance - Player.m_dRouteDistance;
        if (ahead < -kGateBehind || ahead > kGateAhead + kGateAheadPerSpeed * speed) return;
        m_bNearGate = true;
        m_fMostLeft = std::max(m_fMostLeft, -kGateHalf);
        m_fMostRight = std::min(m_fMostRight, kGateHalf);
    }
    // Where the truck is across its route (to the right positive).
    static float Across() {
        D3DXVECTOR3 at, direction;
        BezierMgr.GetPointAtDistance(Player.m_szRoute, Player.m_dRouteDistance, &at, &direction);
        D3DXVECTOR3 right(direction.z, 0, -direction.x);
        D3DXVec3Normalize(&right, &right);
        const D3DXVECTOR3 off = Player.m_vPosition - at;
        return off.x * right.x + off.z * right.z;
    }
    // The aim a point some way ahead gives cuts a bend's inside by a unit or two.
    static constexpr float kAcrossGain = 1.0f, kAcrossCorrection = 2.0f, kOffMiddle = 0.5f;
    static constexpr float kGateHalf = 2.5f, kGateAhead = 25.0f, kGateAheadPerSpeed = 1.2f, kGateBehind = 3.0f;

    // Traffic: how far the driver looks, and the widths it keeps. The sample road is 16 wide, each
    // lane 8, a car about 1.9 and the truck 2.2; the other lane's cars keep within 2.5 of its middle,
    // 8 to the left of the route. Beyond kMostLeft the truck is over the road's middle.
    static constexpr float kMetDistance = 25.0f, kSeeDistance = 70.0f;
    static constexpr float kLaneHalf = 4.0f, kLookAhead = 12.0f, kLookAheadPerSpeed = 1.2f, kPassBehind = 7.0f;
    static constexpr float kOncomingSeconds = 2.0f, kAlongside = 3.0f, kStandingSpeed = 1.0f;
    static constexpr float kMovingClearance = 3.0f, kStoppedClearance = 3.6f, kClearanceSlack = 0.6f;
    static constexpr float kMostLeft = -3.0f, kMostRight = 1.7f, kWideLeft = -4.0f;
    static constexpr float kCommitAhead = 10.0f, kClearlyBeside = 2.0f;
    // The aims tried, and what weighs in choosing one: the distance from the lane's middle, the
    // change from the aim so far, every unit short of a vehicle's full clearance or of a power-up's,
    // and every unit over the road's middle.
    static constexpr float kAimStep = 0.1f, kKeepAim = 0.5f, kTightCost = 2.0f, kItemCost = 6.0f, kWideCost = 3.0f;
    static constexpr double kFollowGap = 9.0;
    static constexpr float kApproachPerUnit = 0.5f, kShiftSeconds = 1.2f, kCreepSpeed = 3.0f, kCloseBy = 10.0f;
    // Power-ups: how far the driver looks for them and how wide it passes their middle.
    static constexpr float kDodgeAhead = 60.0f, kDodgeBehind = 4.0f, kItemClearance = 3.5f;
    // Wanting at least kStuckSpeed and not kStuckHeadway along the route in kStuckFrames: back out.
    static constexpr float kStuckSpeed = 1.0f;
    static constexpr double kStuckHeadway = 1.0;
    static constexpr int kStuckFrames = 60, kBackFrames = 30;
    // A vehicle's middle this near ahead of the truck's and across it touches the truck's front (the
    // truck about 6 long, a car about 4; their half widths add up to 2.05).
    static constexpr float kContactFrom = 1.0f, kContactAhead = 5.5f, kContactWidth = 2.3f;
    static constexpr int kContactFrames = 8;
    float m_fMostLeft = kMostLeft, m_fMostRight = kMostRight;
    bool m_bNearGate = false;
    float m_fAim = 0;
    int m_iSide[MAX_TRAFFIC_CARS] = {};  // -1 passing on its left, 1 on its right; doubled once passed
    D3DXVECTOR3 m_vCarAt[MAX_TRAFFIC_CARS] = {};
    bool m_bCarSeen[MAX_TRAFFIC_CARS] = {};
    double m_dHeadwayMark = 0;
    int m_iStuckFrames = 0, m_iBackFrames = 0, m_iContactFrames = 0;
    int m_iOvertakes = 0, m_iBackAways = 0;
    bool m_bMet[MAX_TRAFFIC_CARS] = {};

    // The largest change of the steering input in one frame seen so far: a steering key's step.
    float m_fSteerStep = 0;
    float m_fLastSteer = 0;
    static constexpr float kCurvaturePerSteer = 0.1f;
    static constexpr float kTopSpeed = 29.5f;
    static constexpr float kSlipperySpeed = 20.0f;
    static constexpr float kBrakeAbove = 2.0f;
    static constexpr float kSteerDeadBand = 0.03f;
    static constexpr float kRightAngle = 1.5707964f, kTurnRoundSpeed = 6.0f;
};

// How far the truck came from its route at most to either side while it raced (to the right
// positive), and how far along the route it got.
struct RaceTrack {
    float fMostLeft = 0, fMostRight = 0;
    double dRouteReached = 0;
    void Watch() {
        if (!Player.m_bRaceRunning || Player.m_bRaceEnded) return;
        D3DXVECTOR3 at, direction;
        BezierMgr.GetPointAtDistance(Player.m_szRoute, Player.m_dRouteDistance, &at, &direction);
        const D3DXVECTOR3 off = Player.m_vPosition - at;
        D3DXVec3Normalize(&direction, &direction);
        const float right = off.x * direction.z - off.z * direction.x;
        fMostLeft = std::min(fMostLeft, right);
        fMostRight = std::max(fMostRight, right);
        dRouteReached = Player.m_dRouteDistance;
    }
};

// The scripted input line of an event (README, "Scripted input"): keys, mouse buttons and movement.
inline std::string ScriptLine(const dinput::ScriptEvent& e) {
    std::string line = std::to_string(e.frame) + (e.device == dinput::ScriptEvent::Key ? " key " : " mouse ");
    switch (e.kind) {
    case dinput::ScriptEvent::MoveX: return line + "x " + std::to_string(e.value) + "\n";
    case dinput::ScriptEvent::MoveY: return line + "y " + std::to_string(e.value) + "\n";
    default: break;
    }
    if (e.device == dinput::ScriptEvent::Mouse) line += "button";
    return line + std::to_string(e.code) + (e.value ? " down\n" : " up\n");
}

inline dinput::ScriptEvent KeyEvent(int frame, int key, bool down) {
    dinput::ScriptEvent e;
    e.frame = frame;
    e.device = dinput::ScriptEvent::Key;
    e.code = key;
    e.value = down ? 1 : 0;
    return e;
}

// The key events that turn what was held into what is to be held.
inline void KeyChanges(int frame, const std::vector<int>& held, const std::vector<int>& keys,
                       std::vector<dinput::ScriptEvent>* events) {
    for (int k : keys)
        if (std::find(held.begin(), held.end(), k) == held.end()) events->push_back(KeyEvent(frame, k, true));
    for (int k : held)
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) events->push_back(KeyEvent(frame, k, false));
}

// Chooses a race in the front end as a player does: the first profile and its loading on the
// profiles screen, Enter on the main menu's first icon (the race), a press on the race's pin on the
// city map, a click on the first game mode of its details. It moves the mouse by relative counts,
// learns their scale from a first move, and watches the menu's cursor and the item under it.
class MenuDriver {
public:
    explicit MenuDriver(int race) : m_iRace(race) {}

    // The input events for the frame that begins.
    void Decide(int frame, std::vector<dinput::ScriptEvent>* events) {
        if (Chosen() || !Menu.m_bActive) return;
        if (m_bPressed) {  // a press lasts one frame, the cursor held still
            events->push_back(m_bEnter ? KeyEvent(frame, kKeyEnter, false) : Button(frame, false));
            m_bPressed = false;
            ++m_iStep;
            m_iSettle = kSettleFrames;
            return;
        }
        if (m_iSettle > 0) {
            --m_iSettle;
            return;
        }
        const Step& step = kSteps[m_iStep];
        if (Menu.m_iScreen != step.iScreen) return;
        m_bEnter = step.eAction == Enter;
        if (m_bEnter) return Press(frame, events);
        float x = 0, y = 0;
        if (step.eAction == PressPin) {
            const strRacePin* pin = Pin();
            if (!pin) return;
            const float cx = Menu.m_fCursorX, cy = Menu.m_fCursorY;
            if (cx > pin->fLeft && cx < pin->fRight && cy > pin->fTop && cy < pin->fBottom) return Press(frame, events);
            x = pin->fCentreX;
            y = pin->fCentreY;
        } else {
            const submenu* item = Menu.FindItem(step.iOrdinal);
            if (!item) return;
            if (Menu.m_pHovered == item) return Press(frame, events);
            // Near the start of the item's text: every item kind takes the cursor there.
            x = item->fX + std::min(item->fWidth, 100.0f * Settings.ScreenScaleX) / 2;
            y = item->fY + 8.0f * Settings.ScreenScaleY;
        }
        Aim(frame, x, y, events);
    }

    bool Chosen() const { return m_iStep >= kStepCount; }

private:
    enum Action { ClickItem, Enter, PressPin };
    struct Step {
        int iScreen;
        Action eAction;
        int iOrdinal;
    };
    static constexpr int kStepCount = 5;
    // The first profile's row, its load item; the race icon; the race's pin; game mode 0.
    static constexpr Step kSteps[kStepCount] = {{MENU_PROFILES, ClickItem, 2},
                                                {MENU_PROFILES, ClickItem, 10},
                                                {MENU_MAIN, Enter, 0},
                                                {MENU_CITY_MAP, PressPin, 0},
                                                {MENU_RACE_DETAILS, ClickItem, 5}};
    // Frames for a menu to build its screen and fade its items in, and for a move to reach the cursor
    // (the next frame's input poll, then the menu's update).
    static constexpr int kSettleFrames = 10;
    static constexpr int kMoveFrames = 3;
    static constexpr int kProbeCounts = 400;

    const strRacePin* Pin() const {
        for (int i = 0; i < Menu.m_iPinCount && i < MENU_RACE_PINS; ++i)
            if (Menu.m_Pins[i].iRace == m_iRace) return &Menu.m_Pins[i];
        return nullptr;
    }
    static dinput::ScriptEvent Button(int frame, bool down) {
        dinput::ScriptEvent e;
        e.frame = frame;
        e.device = dinput::ScriptEvent::Mouse;
        e.code = 0;
        e.value = down ? 1 : 0;
        return e;
    }
    static dinput::ScriptEvent Move(int frame, dinput::ScriptEvent::Kind axis, int counts) {
        dinput::ScriptEvent e;
        e.frame = frame;
        e.device = dinput::ScriptEvent::Mouse;
        e.kind = axis;
        e.value = counts;
        return e;
    }
    // The key or button goes down now and up in the next frame, which ends the step.
    void Press(int frame, std::vector<dinput::ScriptEvent>* events) {
        events->push_back(m_bEnter ? KeyEvent(frame, kKeyEnter, true) : Button(frame, true));
        m_bPressed = true;
    }
    // One move of the cursor towards the point: the first is a probe that gives the pixels per count.
    void Aim(int frame, float x, float y, std::vector<dinput::ScriptEvent>* events) {
        const float cx = Menu.m_fCursorX, cy = Menu.m_fCursorY;
        if (m_fPixelsPerCountX <= 0 || m_fPixelsPerCountY <= 0) {
            if (m_bProbed) {
                m_fPixelsPerCountX = (cx - m_fProbeX) / kProbeCounts;
                m_fPixelsPerCountY = (cy - m_fProbeY) / kProbeCounts;
            }
            if (m_fPixelsPerCountX <= 0 || m_fPixelsPerCountY <= 0) {
                m_fProbeX = cx;
                m_fProbeY = cy;
                m_bProbed = true;
                events->push_back(Move(frame, dinput::ScriptEvent::MoveX, kProbeCounts));
                events->push_back(Move(frame, dinput::ScriptEvent::MoveY, kProbeCounts));
                m_iSettle = kMoveFrames;
                return;
            }
        }
        const int dx = std::clamp(static_cast<int>(std::lround((x - cx) / m_fPixelsPerCountX)), -10000, 10000);
        const int dy = std::clamp(static_cast<int>(std::lround((y - cy) / m_fPixelsPerCountY)), -10000, 10000);
        if (dx) events->push_back(Move(frame, dinput::ScriptEvent::MoveX, dx));
        if (dy) events->push_back(Move(frame, dinput::ScriptEvent::MoveY, dy));
        m_iSettle = kMoveFrames;
    }

    int m_iRace;
    int m_iStep = 0;
    int m_iSettle = 0;
    bool m_bPressed = false, m_bEnter = false, m_bProbed = false;
    float m_fProbeX = 0, m_fProbeY = 0, m_fPixelsPerCountX = 0, m_fPixelsPerCountY = 0;
};

class InProcessRace {
public:
    // Starts the program's shell steps up to its main loop in the current directory (a copy of the
    // data): settings script, profiles, device and engine, game. False when the device is missing.
    bool Start(int fixedFrameMs) {
        testcontrol::Reset();
        testcontrol::Get().iFixedFrameMs = fixedFrameMs;
        srand(1);
        Console.ExecFile("qz.cfg");
        CreateDirectory("save", nullptr);
        RaceTable.Build();
        ProfileMgr.LoadAll();
        // A small popup window as the shell makes; the device sizes it to the screen.
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "RaceRun";
        RegisterClassEx(&wc);
        m_hWnd = CreateWindowEx(0, "RaceRun", "RaceRun", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                nullptr);
        ShowWindow(m_hWnd, SW_SHOWNORMAL);
        g_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        if (!g_pD3D || !m_hWnd) return false;
        g_hMainWindow = m_hWnd;
        g_D3DMain.Init(m_hWnd);
        if (!g_D3DMain.m_bDeviceCreated) return false;
        FocusMgr.m_bOnFocus = true;
        g_D3DMain.Render();
        MainGame.Init();
        return true;
    }

    // One turn of the main loop that runs a frame, with the keys held down during it.
    void Frame(const std::vector<int>& keys) {
        using Clock = std::chrono::steady_clock;
        std::fill(std::begin(CmdMgr.m_KeyState), std::end(CmdMgr.m_KeyState), 0);
        for (int k : keys) CmdMgr.m_KeyState[k] = 1;
        if (!keys.empty() && MainGame.m_iLicznik > 210 && !MainGame.m_bAnyKeyPressed) MainGame.SetAnyKeyPressed();
        testcontrol::OnIdle();
        if (!Engine.CountTimes()) return;
        testcontrol::AdvanceFrame();
        const double physics0 = physxtest::SimulateSeconds();
        const double cpu0 = CpuSeconds();
        const Clock::time_point a = Clock::now();
        Engine.Update();
        const Clock::time_point b = Clock::now();
        MainGame.Update();
        LensFlare.Update();
        const Clock::time_point c = Clock::now();
        if (Engine.m_bWorldReady || Menu.m_bActive) g_D3DMain.Render();
        const Clock::time_point d = Clock::now();
        Menu.EndFrame();
        if (Engine.m_WorldToStart[0] != '\0') {
            char world[sizeof Engine.m_WorldToStart];
            std::snprintf(world, sizeof world, "%s", Engine.m_WorldToStart);
            Engine.ProcessStartWorld(world);
        }
        if (Player.m_bRaceRunning) {
            const double physics = physxtest::SimulateSeconds() - physics0;
            m_times.cpu += CpuSeconds() - cpu0;
            m_times.engine += Seconds(a, b);
            m_times.game += Seconds(b, c) - physics;
            m_times.physics += physics;
            m_times.render += Seconds(c, d);
            m_times.frames += 1;
        }
    }

    // Drives the race to its end or the given number of frames; the keys pressed are kept as
    // scripted input lines. True when the race ended.
    bool Drive(int maxFrames) {
        RouteDriver driver;
        std::vector<int> held, keys;
        for (int frame = 1; frame <= maxFrames; ++frame) {
            driver.Decide(&keys);
            // What is held during this frame was pressed at the end of the one before.
            std::vector<dinput::ScriptEvent> changes;
            KeyChanges(std::max(frame - 1, 1), held, keys, &changes);
            for (const dinput::ScriptEvent& e : changes) m_script += ScriptLine(e);
            held = keys;
            Frame(keys);
            m_track.Watch();
            // A profile loaded in the front end marks the race ended too: only a started race ends.
            if (Player.m_bRaceEnded && Player.m_bCountdownStarted && m_iEndFrame == 0)
                m_iEndFrame = testcontrol::FrameNumber();
            if (m_iEndFrame && testcontrol::FrameNumber() > m_iEndFrame + 5) return true;
        }
        return m_iEndFrame != 0;
    }

    void Stop() {
        Engine.ProcessStartWorld("*");
        MainGame.Shutdown();
        g_D3DMain.Shutdown();
        if (g_pD3D) g_pD3D->Release();
        g_pD3D = nullptr;
        if (m_hWnd) DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
        g_hMainWindow = nullptr;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        FocusMgr.m_bOnFocus = false;
        testcontrol::Get().iFixedFrameMs = 0;
        testcontrol::Reset();
    }

    const std::string& Script() const { return m_script; }
    int EndFrame() const { return m_iEndFrame; }
    const FrameTimes& Times() const { return m_times; }
    // How far the truck came from its route at most to either side while it raced (to the left
    // negative), and how far along the route it got.
    float MostLeft() const { return m_track.fMostLeft; }
    float MostRight() const { return m_track.fMostRight; }
    double RouteReached() const { return m_track.dRouteReached; }

private:
    static double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    }
    static double CpuSeconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
    std::string m_script;
    HWND m_hWnd = nullptr;
    RaceTrack m_track;
    int m_iEndFrame = 0;
    FrameTimes m_times;
};

// The whole program (`WinMain`) run in this process in the current directory, headless on the fixed
// frame clock, with the drivers watching each frame as it begins and giving their input there as the
// program's scripted input does (the same SDL events at the same frame), so that their input, kept as
// a script, replays the same run in the program itself. With a race to choose, the menu driver picks
// it in the front end first (the settings' StartMenu 1); the route driver then drives it.
class ProgramRace {
public:
    explicit ProgramRace(int chooseRace = -1) : m_menu(chooseRace), m_bChoose(chooseRace >= 0) {}

    // Runs the program until the race has ended and a few frames more, or to the given frame. False
    // when the program failed.
    bool Run(int fixedFrameMs, int maxFrames, const char* instanceKey) {
        testcontrol::Reset();
        testcontrol::Controls& c = testcontrol::Get();
        c.bHeadless = true;
        c.iFixedFrameMs = fixedFrameMs;
        c.iQuitAfterFrames = maxFrames;
        c.instanceKey = instanceKey;
        // The program's text table is read as it starts, in its data directory; this process started
        // elsewhere.
        TextMgr.Load(kTextTable);
        s_pRunning = this;
        testcontrol::AddFrameObserver(OnFrame);
        const int exitCode = WinMain(GetModuleHandle(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
        s_pRunning = nullptr;
        c.iFixedFrameMs = 0;
        return exitCode == 0;
    }

    const std::string& Script() const { return m_script; }
    // The last frame of the race (the one in which it ended), 0 when it did not end.
    int EndFrame() const { return m_iEndFrame; }
    // The frame whose end started the race's world, 0 when the launch race or none.
    int RaceChosenFrame() const { return m_iChosenFrame; }
    float MostLeft() const { return m_track.fMostLeft; }
    float MostRight() const { return m_track.fMostRight; }
    double RouteReached() const { return m_track.dRouteReached; }
    const RouteDriver& Driver() const { return m_driver; }

private:
    static constexpr int kFramesAfterEnd = 5;
    static constexpr const char* kTextTable = "scripts\\text_keys.txt";

    static void OnFrame(int frame) {
        if (s_pRunning) s_pRunning->Begin(frame);
    }
    // At the start of the frame: what the one before left.
    void Begin(int frame) {
        std::vector<dinput::ScriptEvent> events;
        if (m_bChoose && !m_menu.Chosen()) {
            m_menu.Decide(frame, &events);
            if (m_menu.Chosen()) m_iChosenFrame = frame;
        } else {
            m_track.Watch();
            // A profile loaded in the front end marks the race ended too: only a started race ends.
            if (Player.m_bRaceEnded && Player.m_bCountdownStarted && m_iEndFrame == 0) m_iEndFrame = frame - 1;
            if (m_iEndFrame && frame > m_iEndFrame + kFramesAfterEnd && !m_bQuitPosted) {
                m_bQuitPosted = true;
                PostQuitMessage(0);
            }
            std::vector<int> keys;
            m_driver.Decide(&keys, &m_held);
            KeyChanges(frame, m_held, keys, &events);
            m_held = keys;
        }
        for (const dinput::ScriptEvent& e : events) {
            m_script += ScriptLine(e);
            dinput::InjectScriptEvent(e);
        }
    }

    static inline ProgramRace* s_pRunning = nullptr;
    MenuDriver m_menu;
    bool m_bChoose;
    RouteDriver m_driver;
    std::vector<int> m_held;
    std::string m_script;
    RaceTrack m_track;
    int m_iEndFrame = 0;
    int m_iChosenFrame = 0;
    bool m_bQuitPosted = false;
};

}  // namespace racerun
