#include "core/Engine.h"

#include <cstdio>
#include <cstring>

#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/FocusMgr.h"
#include "core/Helpers.h"
#include "core/Mouse.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "platform/d3dx/D3DXTexture.h"
#include "platform/win32/Win32Files.h"

float g_fScreenScaleX = 0.625f;
float g_fScreenScaleY = 0.625f;
bool g_bWideScreen = false;

EEngine::EEngine() {
    m_bKeyboardAcquired = false;
    m_iTotalObjects = 0;
    m_bWorldLoaded = false;
    m_bInitialized = false;
    m_fLastFrameTime = 0.0f;
    m_fFPSTime = 0.0f;
    m_fFPS = 0.0f;
    m_iFPSFrames = 0;
    m_hWnd = nullptr;
    m_fFrameTime = 0.0f;
    m_iFrameCount = 0;
    m_bQuitRequested = false;
    m_bWorldLoading = false;
    std::memset(m_WorldToStart, 0, sizeof m_WorldToStart);
    m_iScreenshotCountdown = 0;
    std::memset(m_szWorldName, 0, sizeof m_szWorldName);
    std::memset(m_szLevelText, 0, sizeof m_szLevelText);
    m_bWorldReady = false;
    m_bCameraForced = false;
    m_fWorldTime = 0.0f;
    m_bFirstUpdateDone = false;
}

void EEngine::Init(HWND hWnd) {
    Trace("***");
    Trace("void EEngine::Init(HWND hWnd)");
    m_bInitialized = true;
    g_fScreenScaleX = Settings.ScreenScaleX;
    g_fScreenScaleY = Settings.ScreenScaleY;
    Trace("FarZ set");
    m_hWnd = hWnd;
    TimerQuery(TIMER_RESET);
    TimerQuery(TIMER_START);
    Trace("Timers set");
    CountTimes();
    m_fFrameTime = 0.0f;
    Trace("CountTimes passed");
    Console.Init();
    Trace("Console.Init();");
    Mouse.Init(hWnd);
    Trace("Mouse.Init(hWnd);");
    Menu.LayoutRacePins();
    Trace("Exiting EEngine::Init(HWND hWnd)");
    Trace("***");
}

bool EEngine::CountTimes() {
    const float now = static_cast<float>(TimerQuery(TIMER_GETABSOLUTETIME));
    const float dt = now - m_fLastFrameTime;
    if (dt < 0.001f) return false;
    m_fFrameTime = dt > 0.5f ? 0.5f : dt;
    m_fLastFrameTime = now;
    m_fFPSTime += m_fFrameTime;
    m_iFPSFrames += 1;
    m_fFrameTime *= Settings.GlobalTimeSpeed;
    if (m_fFPSTime > 0.05f) {
        m_fFPS = static_cast<float>(m_iFPSFrames) / m_fFPSTime;
        m_fFPSTime = 0.0f;
        m_iFPSFrames = 0;
    }
    if (m_bFirstUpdateDone) m_fWorldTime += m_fFrameTime;
    return true;
}

bool EEngine::Update() {
    if (!FocusMgr.m_bOnFocus || !m_bInitialized) return false;
    m_iFrameCount += 1;
    if (!Menu.m_bActive) AcquireKeyboard();
    if (!m_bFirstUpdateDone) FirstUpdate();
    MainGame.UpdateMusic();
    Console.SetVar("TotalObjects", static_cast<float>(m_iTotalObjects));
    return true;
}

void EEngine::Render() {}

void EEngine::Prerender() { m_bCameraForced = false; }

void EEngine::FirstUpdate() {
    m_bFirstUpdateDone = true;
    m_fWorldTime = 0.0f;
}

void EEngine::SetWorldToStart(const char* worldName) {
    BoundedCopy(m_WorldToStart, sizeof m_WorldToStart, worldName);
    m_bWorldReady = false;
    m_bWorldLoading = true;
}

bool EEngine::ProcessStartWorld(const char* worldName) {
    char name[sizeof m_WorldToStart];
    BoundedCopy(name, sizeof name, worldName);
    m_WorldToStart[0] = '\0';
    OnExitWorld();
    m_bWorldLoading = false;
    if (name[0] == '*') return true;
    // The world loader comes with the world files; until then a request leaves the engine without a world.
    Console.Print_ss("World could not be loaded: ", name);
    return false;
}

void EEngine::OnExitWorld() {
    MainGame.OnExitWorld();
    m_bWorldLoaded = false;
    m_bFirstUpdateDone = false;
    m_szWorldName[0] = '\0';
}

void EEngine::OnEnterWorld() { MainGame.OnEnterWorld(); }

void EEngine::ReleaseAll() {
    ReleaseKeyboard();
    ReleaseMouse();
    m_bInitialized = false;
}

void EEngine::TakeScreenshot() {
    if (!g_pD3DInterface || m_iScreenshotCountdown == 0) return;
    if (--m_iScreenshotCountdown != 0) return;
    char name[32];
    for (int n = 0; n < 1000; ++n) {
        std::snprintf(name, sizeof name, "qz_screen%04d.bmp", n);
        if (!FileExists(name)) break;
    }
    if (!g_pBackBuffer) return;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(g_pD3DInterface->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
    D3DXSaveSurfaceToFile(name, D3DXIFF_BMP, back, nullptr, nullptr);
    back->Release();
}

void EEngine::OnKeyDown(int virtualKey) {
    if (Menu.m_bActive) Menu.OnKeyDown(virtualKey);
    else MainGame.OnKeyDown(virtualKey);
}

void EEngine::OnKeyUp(int) {}

HRESULT EEngine::AcquireKeyboard() {
    if (m_bKeyboardAcquired) return S_OK;
    const HRESULT hr = CmdMgr.CreateKeyboard(m_hWnd);
    if (SUCCEEDED(hr)) m_bKeyboardAcquired = true;
    return hr;
}

void EEngine::ReleaseKeyboard() {
    if (!m_bKeyboardAcquired) return;
    CmdMgr.ReleaseKeyboard();
    m_bKeyboardAcquired = false;
}

void EEngine::InitMouse() { Mouse.Init(m_hWnd); }

void EEngine::ReleaseMouse() { Mouse.Release(); }
