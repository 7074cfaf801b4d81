#pragma once
// A whole race run in this process, frame by frame as the program's main loop runs it (engine update,
// game update, render, then a pending world start), on the platform's fixed frame clock, with a
// driver that holds the throttle and steers the player's truck along its route with the keyboard.
// The keys the driver presses are kept as the program's scripted input ("frame key code down|up"),
// so the same race can be replayed by the program itself. Used by the end-to-end race test and the
// race benchmark.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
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
#include "game/MainGame.h"
#include "game/Menu.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "platform/physx/PhysXTestControl.h"
#include "platform/win32/TestControl.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Window.h"
#include "render/LensFlare.h"

namespace racerun {

// Scan codes of the keys the driver uses (the default bindings).
const int kKeyEnter = 0x1C;
const int kKeyUp = 200;     // throttle
const int kKeyLeft = 203;   // steer left
const int kKeyRight = 205;  // steer right
const int kKeyCamera = 46;  // C: next camera view
// The first level frame the start key counts on, and when the driver presses it.
const int kStartKeyLevelFrame = 215;

// Real seconds of each part of the frames run so far.
struct FrameTimes {
    double engine = 0, game = 0, physics = 0, render = 0;
    int frames = 0;
};

// Steers along the route by pure pursuit: the point some way ahead on the route gives the curvature to
// drive, which the truck's steering gives at about kCurvaturePerSteer per unit of wheel angle; the
// steering input follows the wanted one with the keys, as a player's hands would.
class RouteDriver {
public:
    // The keys to hold for the next frame.
    void Decide(std::vector<int>* keys) {
        keys->clear();
        const int level = MainGame.m_iLicznik;
        if (level >= kStartKeyLevelFrame && level < kStartKeyLevelFrame + 2) keys->push_back(kKeyEnter);
        // Two presses of C: from the cabin view to the near chase view.
        if (level == kStartKeyLevelFrame + 10 || level == kStartKeyLevelFrame + 14) keys->push_back(kKeyCamera);
        if (level < kStartKeyLevelFrame || !Player.m_bRaceRunning || Player.m_bRaceEnded) return;
        keys->push_back(kKeyUp);
        const float speed = std::max(Player.m_fSpeed, 0.0f);
        const double ahead = 9.0 + 0.8 * speed;
        D3DXVECTOR3 target, direction;
        BezierMgr.GetPointAtDistance(Player.m_szRoute, Player.m_dRouteDistance + ahead, &target, &direction);
        const D3DXVECTOR3 to = target - Player.m_vPosition;
        const D3DXVECTOR3& f = Player.m_vFront;
        // Positive: the point lies to the left (the heading's angle in x-z grows towards it).
        const float alpha = std::atan2(f.x * to.z - f.z * to.x, f.x * to.x + f.z * to.z);
        const float curvature = 2.0f * std::sin(alpha) / static_cast<float>(ahead);
        float k = std::min((39.0f - speed) / 39.0f, 0.75f);
        k = std::max(k, 0.2f);
        const float limit = std::min(k * 1.2f, 1.0f);
        const float wanted = std::clamp(-curvature / (kCurvaturePerSteer * limit), -MAX_STEER_INPUT, MAX_STEER_INPUT);
        if (Player.m_fSteerInput < wanted - kSteerDeadBand) keys->push_back(kKeyRight);
        if (Player.m_fSteerInput > wanted + kSteerDeadBand) keys->push_back(kKeyLeft);
    }

private:
    static constexpr float kCurvaturePerSteer = 0.1f;
    static constexpr float kSteerDeadBand = 0.03f;
};

class InProcessRace {
public:
    // Starts the program's shell steps up to its main loop in the current directory (a copy of the
    // data): settings script, profiles, device and engine, game. False when the device is missing.
    bool Start(int fixedFrameMs, bool render = true) {
        m_bRender = render;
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
        m_hWnd = CreateWindowEx(0, "RaceRun", "RaceRun", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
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
        const Clock::time_point a = Clock::now();
        Engine.Update();
        const Clock::time_point b = Clock::now();
        MainGame.Update();
        LensFlare.Update();
        const Clock::time_point c = Clock::now();
        if (m_bRender && (Engine.m_bWorldReady || Menu.m_bActive)) g_D3DMain.Render();
        const Clock::time_point d = Clock::now();
        Menu.EndFrame();
        if (Engine.m_WorldToStart[0] != '\0') {
            char world[sizeof Engine.m_WorldToStart];
            std::snprintf(world, sizeof world, "%s", Engine.m_WorldToStart);
            Engine.ProcessStartWorld(world);
        }
        if (Player.m_bRaceRunning) {
            const double physics = physxtest::SimulateSeconds() - physics0;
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
            for (int k : keys)
                if (std::find(held.begin(), held.end(), k) == held.end()) Event(frame - 1, k, true);
            for (int k : held)
                if (std::find(keys.begin(), keys.end(), k) == keys.end()) Event(frame - 1, k, false);
            held = keys;
            Frame(keys);
            if (Player.m_bRaceRunning && !Player.m_bRaceEnded) {
                D3DXVECTOR3 at, direction;
                BezierMgr.GetPointAtDistance(Player.m_szRoute, Player.m_dRouteDistance, &at, &direction);
                const D3DXVECTOR3 off = Player.m_vPosition - at;
                D3DXVec3Normalize(&direction, &direction);
                m_fMostOffRoute = std::max(m_fMostOffRoute, std::fabs(off.x * direction.z - off.z * direction.x));
                m_dRouteReached = Player.m_dRouteDistance;
            }
            if (Player.m_bRaceEnded && m_iEndFrame == 0) m_iEndFrame = testcontrol::FrameNumber();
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
    // How far the truck came from the route's centre line at most while it raced, and how far along
    // the route it got.
    float MostOffRoute() const { return m_fMostOffRoute; }
    double RouteReached() const { return m_dRouteReached; }

private:
    static double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    }
    void Event(int frame, int key, bool down) {
        if (frame < 1) frame = 1;
        m_script += std::to_string(frame) + " key " + std::to_string(key) + (down ? " down\n" : " up\n");
    }

    std::string m_script;
    HWND m_hWnd = nullptr;
    bool m_bRender = true;
    float m_fMostOffRoute = 0;
    double m_dRouteReached = 0;
    int m_iEndFrame = 0;
    FrameTimes m_times;
};

}  // namespace racerun
