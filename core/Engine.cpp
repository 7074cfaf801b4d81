/*
 * Drives the engine's life: start-up, the per-frame time, update and render steps, world changes
 * and the final release. Init has to run first, since Update and Render do nothing until it sets
 * m_bInitialized. SetWorldToStart only stores a world name, while ProcessStartWorld does the
 * change by leaving the old world, emptying the mesh, texture and sound stores, loading the new
 * one and entering it. World time stands still from entry until the first Update, because
 * CountTimes advances it only once m_bFirstUpdateDone is set. The keyboard is held through a flag,
 * so acquiring or releasing it repeatedly does no harm.
 */
#include "core/Engine.h"

#include <cstdio>
#include <cstring>

#include "characters/SkinMeshMgr.h"
#include "core/BezierMgr.h"
#include "core/Camera.h"
#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/FocusMgr.h"
#include "core/Helpers.h"
#include "core/Mouse.h"
#include "core/EngineObject.h"
#include "core/Debug.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "core/WorldMgr.h"
#include "game/GameServices.h"
#include "physics/CollisionObject.h"
#include "physics/RigidBodySimulation.h"
#include "physics/VisBlockers.h"
#include "platform/d3dx/D3DXTexture.h"
#include "platform/win32/Win32Files.h"
#include "render/DepthMgr.h"
#include "render/EffectMgr.h"
#include "render/Env.h"
#include "render/FX.h"
#include "render/Font.h"
#include "render/LensFlare.h"
#include "render/MeshMgr.h"
#include "render/MeshSockets.h"
#include "render/PlantMgr.h"
#include "render/PostProcess.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"
#include "render/SpriteMgr.h"

// Start values, replaced in Init by the scales from Settings.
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
    m_szQuitError[0] = '\0';
    m_bWorldLoading = false;
    std::memset(m_WorldToStart, 0, sizeof m_WorldToStart);
    m_iScreenshotCountdown = 0;
    std::memset(m_szWorldName, 0, sizeof m_szWorldName);
    std::memset(m_szLevelText, 0, sizeof m_szLevelText);
    m_bWorldReady = false;
    m_bCameraForced = false;
    m_fWorldTime = 0.0f;
    m_bFirstUpdateDone = false;
    m_hForcedCameraFrom = nullptr;
    m_hForcedCameraAt = nullptr;
    m_dwForcedCameraSavedFlags = 0;
}

// Brings up the subsystems in sequence, with a trace line after most steps so that a failed start
// shows how far it got. Settings must be loaded beforehand, because the screen scales are copied
// from it here.
void EEngine::Init(HWND hWnd) {
    Trace("***");
    Trace("void EEngine::Init(HWND hWnd)");
    m_bInitialized = true;
    g_fScreenScaleX = Settings.ScreenScaleX;
    g_fScreenScaleY = Settings.ScreenScaleY;
    Camera.SetFarZ(10240.0f);
    Trace("FarZ set");
    m_hWnd = hWnd;
    TimerQuery(TIMER_RESET);
    TimerQuery(TIMER_START);
    Trace("Timers set");
    // Run once to set the time of the last frame. The frame time is then zeroed, so the span
    // measured during start-up does not count as game time.
    CountTimes();
    m_fFrameTime = 0.0f;
    Trace("CountTimes passed");
    Renderer.Init();
    Trace("Renderer.Init();");
    MeshMgr.Init();
    Trace("MeshMgr.Init();");
    SkinMeshMgr.Init();
    Trace("SkinMeshMgr.Init();");
    MeshSocketsMgr.Init();
    Trace("MeshSocketsMgr.Init();");
    Console.Init();
    Trace("Console.Init();");
    EffectMgr.Init();
    Trace("EffectMgr.Init();");
    SoundMgr.Init(hWnd);
    Trace("SoundMgr.Init(hWnd);");
    Mouse.Init(hWnd);
    Trace("Mouse.Init(hWnd);");
    GameMenuLayoutRacePins();
    Trace("Exiting EEngine::Init(HWND hWnd)");
    Trace("***");
}

// Measures the time since the last accepted frame and returns false if it is under a millisecond.
// In that case the last frame time is left alone, so the short span is not lost but becomes part
// of the next one.
bool EEngine::CountTimes() {
    const double now = TimerQuery(TIMER_GETABSOLUTETIME);
    const double dt = now - m_fLastFrameTime;
    if (dt < 0.001) return false;
    // A long pause, such as a world load, counts as half a second at most, which keeps the
    // simulation from taking one huge step.
    m_fFrameTime = dt > 0.5 ? 0.5f : static_cast<float>(dt);
    m_fLastFrameTime = now;
    m_fFPSTime += m_fFrameTime;
    m_iFPSFrames += 1;
    // Scaled only after the real time has gone into the FPS sum, so slow motion changes game time
    // but not the displayed rate.
    m_fFrameTime *= Settings.GlobalTimeSpeed;
    // The rate is an average over slightly more than 0.05 s. Frames of 20 ms add up to 0.06 s on
    // the third one, giving 3 / 0.06 = 50.
    if (m_fFPSTime > 0.05f) {
        m_fFPS = static_cast<float>(m_iFPSFrames) / m_fFPSTime;
        m_fFPSTime = 0.0f;
        m_iFPSFrames = 0;
    }
    if (m_bFirstUpdateDone) m_fWorldTime += m_fFrameTime;
    return true;
}

// Advances the world by one frame. Returns false, with nothing changed, when the window has no
// focus or Init has not run.
bool EEngine::Update() {
    if (!FocusMgr.m_bOnFocus || !m_bInitialized) return false;
    m_iFrameCount += 1;
    // Tried again on every frame outside the menu, so a keyboard that could not be acquired
    // earlier is picked up as soon as it becomes available.
    if (!GameMenuActive()) AcquireKeyboard();
    Renderer.ClearPassFlags();
    Trace(" *** Engine::Update()");
    if (!m_bFirstUpdateDone) FirstUpdate();
    GameUpdateMusic();
    Trace("Before Env.Update");
    Env.Update();
    Trace("Before UpdateAllCharacters");
    Trace("Before HandleInput");
    // Read once so that each timer start has its matching read, even if the setting changes during
    // the updates.
    const bool profile = Settings.DebugPerformance;
    Trace("Before EngineObject.Update");
    if (profile) Debug.StartProfileTimer(408);
    EngineObject.Update();
    if (profile) Debug.m_Performance.fEngineObject = Debug.GetProfileTime(408);
    Trace("Before Renderer.Update");
    if (profile) Debug.StartProfileTimer(409);
    Renderer.Update();
    if (profile) Debug.m_Performance.fRendererUpdate = Debug.GetProfileTime(409);
    Trace("Before PostProcess.Update");
    PostProcess.Update();
    Trace("Before Console.Update");
    Trace("Before PlantMgr.Update");
    PlantMgr.Update();
    // Comes after the object, renderer and plant updates, so objects marked for deletion during
    // those stay in place until they have finished. The total reported below is taken afterwards.
    DeletePendingObjects();
    DepthMgr.Update();
    Console.SetVar("TotalObjects", static_cast<float>(m_iTotalObjects));
    Trace("*** exiting  Engine::Update()");
    return true;
}

void EEngine::Render() {
    if (!m_bInitialized) return;
    Trace("Engine::Render");
    IDirect3DDevice9* d = g_pD3DInterface;
    if (d) {
        // Sets the basic states afresh each frame, since earlier drawing may have left others
        // behind.
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        RenderStateCache.SetCullMode(true);
        d->SetRenderState(D3DRS_FILLMODE, Settings.WireFrame ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
        d->SetRenderState(D3DRS_CLIPPING, TRUE);
        d->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
        d->SetRenderState(D3DRS_DEPTHBIAS, 0);
        d->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    }
    // Held in a local so that BeginSceneCapture is always followed by EndSceneCapture within this
    // call, whatever happens to the settings in between.
    const bool capture = Settings.PostProcess && !Settings.SkipSceneEffects;
    if (capture) PostProcess.BeginSceneCapture();
    Trace("Env.Render();");
    Env.Render();
    Trace("Renderer.RenderScene();");
    Renderer.RenderScene();
    if (d) {
        // Clears what the scene left set on the device before plants, tyre marks, effects, sprites
        // and rain are drawn.
        d->SetRenderState(D3DRS_DEPTHBIAS, 0);
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        d->SetVertexDeclaration(nullptr);
    }
    Trace("PlantMgr.Render()");
    PlantMgr.Render();
    Trace("Slady.Render()");
    GameRenderTyreMarks();
    Trace("FX.Render()");
    FX.Render();
    Trace("SpriteMgr.Render()");
    SpriteMgr.Render();
    Trace("Opady.Render()");
    GameRenderRain();
    // The capture ends after the rain, so everything drawn above goes through post-processing.
    if (capture) {
        PostProcess.EndSceneCapture();
        PostProcess.Render();
    }
    Trace("InnerRender");
    Trace("Exiting EEngine::Render");
}

// Prepares the camera for the frame. The forced and wide-screen flags are reset first, and a
// forced view is applied only when both its objects are set. This has to precede UpdateView, which
// would otherwise build the view from the old camera.
void EEngine::Prerender() {
    m_bCameraForced = false;
    g_bWideScreen = false;
    if (m_hForcedCameraFrom && m_hForcedCameraAt) ApplyForcedCamera();
    Camera.UpdateView();
    Camera.PeriodicListenerUpdate();
}

// Restarts world time at 0 on the first update after a world is entered, and lets CountTimes
// advance it from then on.
void EEngine::FirstUpdate() {
    Trace("EEngine::FirstUpdate");
    m_bFirstUpdateDone = true;
    m_fWorldTime = 0.0f;
    Trace("exiting EEngine::FirstUpdate");
}

void EEngine::SetWorldToStart(const char* worldName) {
    BoundedCopy(m_WorldToStart, sizeof m_WorldToStart, worldName);
    m_bWorldReady = false;
    m_bWorldLoading = true;
}

// Replaces the current world and returns false if the new one cannot be loaded. A name starting
// with '*', or an empty one, unloads the current world and enters an empty one without loading a
// file.
bool EEngine::ProcessStartWorld(const char* worldName) {
    // The load changes the current directory only through the file layer, which then knows it.
    CurrentDirectoryHold directoryHold;
    if (Settings.Debug) Console.Print_ss("StartWorld ", worldName);
    m_bWorldReady = false;
    m_bWorldLoading = true;
    Trace("EEngine::ProcessStartWorld");
    Trace(worldName ? worldName : "");
    Console.ExecLine("EnableAntialiasing 0");
    char name[sizeof m_WorldToStart];
    // Copied before m_WorldToStart is cleared two lines below, because the caller may pass that
    // very buffer.
    BoundedCopy(name, sizeof name, worldName);
    if (name[0] == '*') name[0] = '\0';
    m_WorldToStart[0] = '\0';
    // The old world is left before its meshes and textures are deleted, so its objects are gone by
    // the time the data they use is released.
    if (m_bWorldLoaded) {
        Trace("before Engine.OnExitWorld");
        OnExitWorld();
    }
    m_bWorldLoaded = false;
    Trace("before MeshMgr.DeleteUnused");
    MeshMgr.DeleteAllMeshes();
    EndCollisionMeshRound();
    Trace("before Renderer.DeleteAllTextures");
    Renderer.DeleteAllTextures();
    Trace("Before PlayMusic");
    GamePlayMusic(nullptr);
    Trace("Before ReleaseCache");
    SoundMgr.ClearSoundCache();
    Trace("Before PreEnterWorld");
    BoundedCopy(m_szWorldName, sizeof m_szWorldName, name);
    m_szLevelText[0] = '\0';
    ForgetRefusedDataPaths();
    m_bFirstUpdateDone = false;
    Trace("Before MainGame.PreLoadWorld");
    GamePreLoadWorld();
    Trace("Before Console.StartLoadingBlock");
    Console.StartLoadingBlock(name);
    if (name[0] != '\0') {
        Trace("before WorldMgr.LoadWorld");
        if (!WorldMgr.LoadWorld(name)) {
            Trace("returning false");
            // Said on screen: otherwise the player sees a black screen without a word.
            char line[sizeof m_szWorldName + 48];
            std::snprintf(line, sizeof line, "ERROR: World %s could not be loaded!", name);
            Console.Print(line);
            AppendLogLine(line);
            // A failed load leaves no world name, and m_bWorldLoaded is still false from above, so
            // the next call will not try to leave a world that was never entered.
            m_bWorldLoading = false;
            m_szWorldName[0] = '\0';
            return false;
        }
    }
    Trace("before MeshMgr.AfterLoadWorld");
    // Set before OnEnterWorld, so the entry code already sees the world as loaded.
    m_bWorldLoaded = true;
    Settings.InGame = true;
    m_bWorldReady = false;
    Trace("before Engine.OnEnterWorld");
    OnEnterWorld();
    Trace("before Engine.RecalculateAllMeshLights");
    // An empty name went through OnEnterWorld like a real world, but no world counts as loaded
    // afterwards.
    if (name[0] == '\0') m_bWorldLoaded = false;
    Trace("before Console.EndLoadingBlock");
    m_bWorldLoading = false;
    Trace("exiting StartWorld");
    return true;
}

// Takes the world down while its managers still exist. ProcessStartWorld calls it only when a
// world is loaded.
void EEngine::OnExitWorld() {
    PostProcess.Release();
    PlantMgr.OnExitWorld();
    LensFlare.Unload();
    ReleaseKeyboard();
    Env.OnExitWorld();
    // Comes before DeleteWorldObjects, because Prerender tests the two forced-camera handles only
    // for null and would go on using handles of deleted objects.
    ForceCameraToLook(nullptr, nullptr);
    m_bCameraForced = false;
    GameOnExitWorld();
    Trace("before DeleteWorldObjects");
    DeleteWorldObjects(true);
    SpriteMgr.DeleteAll();
    BezierMgr.DeleteAllNodes();
    VisBlockers.Clear();
    EngineObject.OnExitWorld();
    Renderer.OnExitWorld();
    SoundMgr.DeleteAllSounds();
    SoundMgr.ClearSoundCache();
    DepthMgr.OnExitWorld();
    RigidBodySimulation.DeInit();
    Camera.OnExitWorld();
}

// Starts the subsystems for a world whose objects are already loaded. World time and frame count
// restart at 0, and clearing m_bFirstUpdateDone makes the next Update run FirstUpdate.
void EEngine::OnEnterWorld() {
    Trace("EEngine::OnEnterWorld");
    m_bFirstUpdateDone = false;
    Camera.OnEnterWorld();
    Trace("After Camera.OnEnterWorld");
    RigidBodySimulation.Init();
    Trace("RigidBodySimulation.Init();");
    ResolvePendingTies();
    DepthMgr.OnEnterWorld();
    Renderer.OnEnterWorld();
    EngineObject.OnEnterWorld();
    SpriteMgr.Init();
    Trace("SpriteMgr.Init();");
    PlantMgr.OnEnterWorld();
    m_fWorldTime = 0.0f;
    m_iFrameCount = 0;
    Env.OnEnterWorld();
    GameOnEnterWorld();
    AcquireKeyboard();
    LensFlare.Load();
    PostProcess.Create();
    // Done near the end, once the managers above have entered the world with the full set of
    // objects.
    if (!Settings.DrawNotImportant) DeleteNotImportantObjects();
    Trace("Exiting EEngine::OnEnterWorld");
}

void EEngine::RequestQuitWithError(const char* reason) {
    m_bQuitRequested = true;
    // Only the first reason is kept, so later errors caused by the same failure cannot hide it. A
    // null reason still requests the quit.
    if (!m_szQuitError[0] && reason) BoundedCopy(m_szQuitError, sizeof m_szQuitError, reason);
}

// Final release. Objects go before the mesh, collision and renderer data they use, and clearing
// m_bInitialized turns any later Update or Render into a no-op.
void EEngine::ReleaseAll() {
    Mouse.Release();
    DeleteAllObjects();
    m_bInitialized = false;
    ReleaseKeyboard();
    EffectMgr.Release();
    FX.ForgetKeptDefs();
    SkinMeshMgr.Destroy();
    MeshMgr.Release();
    ReleaseCollisionMeshData();
    BezierMgr.ForgetKeptNodes();
    Renderer.Release();
    SoundMgr.Shutdown();
    TTFont.Release();
}

// Called repeatedly with a countdown: a value of 2 lets one call pass and saves on the next, while
// 0 means no screenshot is wanted.
void EEngine::TakeScreenshot() {
    if (!g_pD3DInterface || m_iScreenshotCountdown == 0) return;
    if (--m_iScreenshotCountdown != 0) return;
    char name[32];
    // Takes the first free number: with 0000 and 0001 on disk, the file becomes qz_screen0002.bmp.
    for (int n = 0; n < 1000; ++n) {
        std::snprintf(name, sizeof name, "qz_screen%04d.bmp", n);
        if (!FileExists(name)) break;
    }
    if (!g_pBackBuffer) return;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(g_pD3DInterface->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
    D3DXSaveSurfaceToFile(name, D3DXIFF_BMP, back, nullptr, nullptr);
    // GetBackBuffer adds a reference, which must be given back or it would keep the surface alive.
    back->Release();
}

// An active menu takes the key press, so the game does not see it.
void EEngine::OnKeyDown(int virtualKey) {
    if (GameMenuActive())
        GameMenuOnKeyDown(virtualKey);
    else
        GameOnKeyDown(virtualKey);
}

// Releases reach the game only while no menu is active; the menu itself has no handler for them
// here.
void EEngine::OnKeyUp(int virtualKey) {
    if (!GameMenuActive()) GameOnKeyUp(virtualKey);
}

// Does nothing when the keyboard is already held. On failure the flag stays false, so a later call
// tries again.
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
