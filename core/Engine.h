#pragma once
// The engine: frame clock, per-frame update and render order, world requests, keyboard routing and
// the release of everything at shutdown.
#include <cstdint>

#include "platform/win32/Win32Types.h"

class EObject;
typedef EObject* HOBJECT;

class EEngine {
public:
    EEngine();
    virtual ~EEngine() = default;

    void Init(HWND hWnd);
    bool CountTimes();
    bool Update();
    void Render();
    void Prerender();
    void SetWorldToStart(const char* worldName);
    bool ProcessStartWorld(const char* worldName);
    void OnExitWorld();
    void OnEnterWorld();
    void ReleaseAll();
    void FirstUpdate();
    void RequestQuit() { m_bQuitRequested = true; }
    void RequestScreenshot() { m_iScreenshotCountdown = 2; }
    void TakeScreenshot();
    void OnKeyDown(int virtualKey);
    void OnKeyUp(int virtualKey);
    void ForceCameraToLook(HOBJECT from, HOBJECT at);
    void ResolvePendingTies();
    void DeleteWorldObjects(bool all);
    void DeleteNotImportantObjects();
    void DeleteAllObjects();

private:
    void ApplyForcedCamera();
    void DeletePendingObjects();

public:
    HRESULT AcquireKeyboard();
    void ReleaseKeyboard();
    void InitMouse();
    void ReleaseMouse();

    bool m_bKeyboardAcquired;
    int32_t m_iTotalObjects;
    bool m_bWorldLoaded;
    bool m_bInitialized;
    double m_fLastFrameTime;  // the process clock, double precision
    float m_fFPSTime;
    float m_fFPS;
    uint32_t m_iFPSFrames;
    HWND m_hWnd;
    float m_fFrameTime;
    int32_t m_iFrameCount;
    bool m_bQuitRequested;
    bool m_bWorldLoading;
    char m_WorldToStart[128];
    int32_t m_iScreenshotCountdown;
    char m_szWorldName[256];
    char m_szLevelText[256];
    bool m_bWorldReady;
    bool m_bCameraForced;
    float m_fWorldTime;
    bool m_bFirstUpdateDone;
    HOBJECT m_hForcedCameraFrom;
    HOBJECT m_hForcedCameraAt;
    uint32_t m_dwForcedCameraSavedFlags;
};

extern EEngine Engine;
extern float g_fScreenScaleX;
extern float g_fScreenScaleY;
extern bool g_bWideScreen;
