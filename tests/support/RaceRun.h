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
// truck's own lane; in traffic the driver goes round a slower or stopped vehicle in its lane, within
// the checkpoint gates' width, and backs away from one it has run into.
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
        float lane = Traffic(speed, &top);
        if (m_iBackFrames > 0) {  // straight back, the wheel let go
            --m_iBackFrames;
            keys->push_back(kKeyDown);
            return;
        }
        if (speed < top) keys->push_back(kKeyUp);
        if (speed > top + kBrakeAbove) keys->push_back(kKeyDown);
        const double ahead = 9.0 + 0.8 * speed;
        D3DXVECTOR3 target, direction;
        BezierMgr.GetPointAtDistance(Player.m_szRoute, Player.m_dRouteDistance + ahead, &target, &direction);
        D3DXVECTOR3 right(direction.z, 0, -direction.x);
        D3DXVec3Normalize(&right, &right);
        if (lane == 0.0f) lane = std::clamp(Dodge(), m_fMostLeft, m_fMostRight);
        if (m_bNearGate) lane -= std::clamp(kGateGain * (Across() - lane), -kGateCorrection, kGateCorrection);
        target += right * lane;
        const D3DXVECTOR3 to = target - Player.m_vPosition;
        const D3DXVECTOR3& f = Player.m_vFront;
        // Positive: the point lies to the left (the heading's angle in x-z grows towards it).
        const float alpha = std::atan2(f.x * to.z - f.z * to.x, f.x * to.x + f.z * to.z);
        const float curvature = 2.0f * std::sin(alpha) / static_cast<float>(ahead);
        float k = std::min((39.0f - speed) / 39.0f, 0.75f);
        k = std::max(k, 0.2f);
        const float limit = std::min(k * 1.2f, 1.0f);
        const float wanted = std::clamp(-curvature / (kCurvaturePerSteer * limit), -MAX_STEER_INPUT, MAX_STEER_INPUT);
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
    // Vehicles the driver went round, and times it backed away from one.
    int Overtakes() const { return m_iOvertakes; }
    int BackAways() const { return m_iBackAways; }

private:
    // A traffic vehicle near the truck, seen along the truck's route: its slot, how far ahead, how far
    // to the right of the route, its speed along the route (negative when it comes the other way),
    // and whether it stands wrecked.
    struct Seen {
        int slot;
        double ahead;
        float right;
        float speed;
        bool stopped;
    };

    // What the traffic asks of the driver this frame: the offset of its aim to the right of the
    // route, which is the middle of the truck's lane. A vehicle ahead in the lane is passed within
    // the lane's width and the road's middle, on the side it leaves free, clear of the other lane's
    // traffic, which the respawns keep coming; where that leaves too little room the driver follows
    // it (`top` lowered). Starts backing away when the truck stands against a vehicle.
    float Traffic(float speed, float* top) {
        Seen seen[MAX_TRAFFIC_CARS];
        int count = 0;
        float nearestAhead = 1e9f;
        for (int i = 0; i < MAX_TRAFFIC_CARS; ++i) {
            const strCar& car = RuchMgr.m_Cars[i];
            if (!car.m_bUsed || !car.m_hBody) continue;
            const D3DXVECTOR3 to = car.m_vPosition - Player.m_vPosition;
            const float distance = D3DXVec3Length(&to);
            if (distance < kMetDistance) m_bMet[i] = true;
            if (distance > kSeeDistance) continue;
            D3DXVECTOR3 nearest, point, direction;
            double along = 0;
            BezierMgr.FindNearestPoint(Player.m_szRoute, &car.m_vPosition, &nearest, &along);
            BezierMgr.GetPointAtDistance(Player.m_szRoute, along, &point, &direction);
            D3DXVECTOR3 right(direction.z, 0, -direction.x);
            D3DXVec3Normalize(&right, &right);
            const D3DXVECTOR3 off = car.m_vPosition - point;
            const bool same = std::strcmp(car.m_szPath, Player.m_szRoute) == 0;
            const bool stopped = car.m_bDestroyed != 0;
            const float carSpeed = stopped ? 0.0f : static_cast<float>(std::fabs(car.m_dSpeed));
            seen[count++] = {i, along - Player.m_dRouteDistance, off.x * right.x + off.z * right.z,
                             same ? carSpeed : -carSpeed, stopped};
            const float front = to.x * Player.m_vFront.x + to.z * Player.m_vFront.z;
            if (front > 0) nearestAhead = std::min(nearestAhead, distance);
        }
        // Standing against a vehicle: back away from it, then go round.
        m_iStuckFrames = speed < kStuckSpeed && nearestAhead < kStuckDistance ? m_iStuckFrames + 1 : 0;
        if (m_iStuckFrames > kStuckFrames) {
            m_iStuckFrames = 0;
            m_iBackFrames = kBackFrames;
            ++m_iBackAways;
        }
        // The nearest vehicle in the lane from alongside to some way ahead, unless it pulls away.
        const Seen* lane = nullptr;
        for (int i = 0; i < count; ++i) {
            const Seen& s = seen[i];
            if (std::fabs(s.right) > kLaneHalf || s.ahead < -kPassBehind) continue;
            if (s.ahead > kLookAhead + kLookAheadPerSpeed * speed || s.speed > speed + 1.0f) continue;
            if (!lane || s.ahead < lane->ahead) lane = &s;
        }
        if (!lane) {
            m_iPassSlot = -1;
            return 0.0f;
        }
        // The side its place in the lane leaves wider, kept once the truck draws near.
        const float clearance = lane->stopped ? kStoppedClearance : kMovingClearance;
        if (m_iPassSlot != lane->slot) ++m_iOvertakes;
        if (m_iPassSlot != lane->slot || lane->ahead > kCommitAhead) {
            m_iPassSlot = lane->slot;
            const float leftShort = std::max(m_fMostLeft - (lane->right - clearance), 0.0f);
            const float rightShort = std::max(lane->right + clearance - m_fMostRight, 0.0f);
            m_bPassLeft = leftShort <= rightShort;
        }
        const float wanted = m_bPassLeft ? lane->right - clearance : lane->right + clearance;
        const float offset = std::clamp(wanted, m_fMostLeft, m_fMostRight);
        // Beside a gate a stopped vehicle is passed closer too, as there is no going wider.
        const float room = m_bNearGate ? std::min(clearance, kMovingClearance) : clearance;
        if (std::fabs(offset - lane->right) < room - kClearanceSlack) {  // no room beside it: follow
            *top = std::min(*top, std::max(lane->speed - 1.0f, 0.0f));
            if (lane->ahead < kFollowGap) *top = 0.0f;
        }
        return offset;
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
    // The aim a point some way ahead gives cuts a bend's inside by a unit or two: beside a gate the
    // aim is moved against the truck's distance from where it is wanted.
    static constexpr float kGateGain = 1.0f, kGateCorrection = 2.0f;
    static constexpr float kGateHalf = 2.5f, kGateAhead = 25.0f, kGateAheadPerSpeed = 1.2f, kGateBehind = 3.0f;

    // A power-up that takes grip away or slows the truck down (or may: the surprise), lying on the
    // truck's line not far ahead, is passed on the side: the offset of the aim across the route.
    static float Dodge() {
        for (const strItem& item : ItemMgr.m_Items) {
            if (!item.m_bUsed || !item.m_hItem) continue;
            if (item.m_iType != ITEM_GRIP_MINUS && item.m_iType != ITEM_SLOW_DOWN && item.m_iType != ITEM_SURPRISE)
                continue;
            const D3DXVECTOR3 to = item.m_vPosition - Player.m_vPosition;
            const float ahead = to.x * Player.m_vFront.x + to.z * Player.m_vFront.z;
            if (ahead < -kDodgeBehind || ahead > kDodgeAhead) continue;
            // Pass on the side of the road's middle: the route keeps to the right-hand lane.
            return -kDodgeOffset;
        }
        return 0.0f;
    }
    static constexpr float kDodgeAhead = 60.0f, kDodgeBehind = 4.0f, kDodgeOffset = 3.0f;

    // Traffic: how far the driver looks, and the widths it keeps. The sample road is 16 wide, each
    // lane 8, a car about 1.9 and the truck 2.2; the other lane's cars keep within 2.5 of its middle,
    // 8 to the left of the route.
    static constexpr float kMetDistance = 25.0f, kSeeDistance = 70.0f;
    static constexpr float kLaneHalf = 4.0f, kLookAhead = 12.0f, kLookAheadPerSpeed = 1.2f, kPassBehind = 7.0f;
    static constexpr float kMovingClearance = 3.0f, kStoppedClearance = 3.6f, kClearanceSlack = 0.6f;
    static constexpr float kMostLeft = -3.0f, kMostRight = 1.7f, kCommitAhead = 10.0f;
    static constexpr double kFollowGap = 9.0;
    static constexpr float kStuckSpeed = 1.0f, kStuckDistance = 9.0f;
    static constexpr int kStuckFrames = 20, kBackFrames = 30;
    float m_fMostLeft = kMostLeft, m_fMostRight = kMostRight;
    bool m_bNearGate = false;
    int m_iPassSlot = -1;
    bool m_bPassLeft = false;
    int m_iStuckFrames = 0, m_iBackFrames = 0;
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
