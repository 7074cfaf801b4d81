#include "game/MainGame.h"

#include <cstring>

#include "core/CommandMgr.h"
#include "core/BezierMgr.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/FocusMgr.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "game/Menu.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "physics/PhysXEngineMgr.h"
#include "render/FX.h"
#include "render/PlantMgr.h"

namespace {

const int32_t kWorldReadyFrame = 209;
const int32_t kNoWorldReadyFrame = 201;
const int32_t kLoadingReleaseFrame = 200;
const int32_t kLevelStartFrame = 199;
const int32_t kStartKeyFrame = 210;
const char kMenuMusic[] = "music\\MainTheme.ogg";
const float kStartCameraBehind = 14.0f;
const float kStartCameraHeight = 4.5f;
const float kStartCameraDip = 0.12f;

}

void CMainGame::Init() {
    m_bInitialized = true;
    PhysXEngineMgr.Init();
    CmdMgr.SetDefaultConfig();
    CmdMgr.LoadCfg();
    ProfileMgr.LoadAll();
    if (Settings.StartMenu) {
        Menu.Open(MENU_SCREEN_MAIN, true);
        return;
    }
    if (const strRace* race = RaceTable.GetRace(Settings.OstatniaTrasa)) Engine.SetWorldToStart(race->szWorld);
}

void CMainGame::Update() {
    if (!FocusMgr.m_bOnFocus || !m_bInitialized) return;
    if (GameAI.IsVariableSet("quit", nullptr)) {
        Engine.RequestQuit();
        return;
    }
    if (!Menu.m_bActive) {
        ++m_iLicznik;
        if (Engine.m_bWorldLoaded) {
            PlaceStartCamera();
            if (m_iLicznik == kLevelStartFrame) EngineObject.RunAction(Engine.FindObject("level_start", false), false);
            if (m_iLicznik == kLoadingReleaseFrame) {
                Console.ReleaseLoadingScreen();
                PlantMgr.CreatePlants();
            }
            if (m_iLicznik == kWorldReadyFrame) Engine.m_bWorldReady = true;
            if (Engine.m_bWorldReady) FX.Update();
        } else if (m_iLicznik == kNoWorldReadyFrame) {
            Engine.m_bWorldReady = true;
            Menu.Open(MENU_SCREEN_MAIN, true);
            PlayMusic(kMenuMusic);
        }
    }
    if (Menu.m_bActive) Menu.Update();
    SoundMgr.Update();
}

void CMainGame::Render() {
    if (!m_bInitialized) return;
    if (m_iLicznik < kLoadingReleaseFrame) Console.AddLoadingProgress(1);
    if (Settings.DebugVM) Debug.RenderVideoMemoryStats();
    if (Settings.PrintPolygonCount) Debug.RenderPolygonStats();
    if (Settings.DebugLights) Debug.RenderDebugLights();
    if (Settings.DebugPerformance) Debug.PrintPerformance();
}

void CMainGame::PreLoadWorld() {}

void CMainGame::OnEnterWorld() {
    m_iLicznik = 0;
    m_bStartConfirmed = false;
}

void CMainGame::OnExitWorld() { GameAI.OnExitWorld(); }

void CMainGame::Shutdown() {
    m_bInitialized = false;
    Engine.m_bWorldReady = false;
}

void CMainGame::OnKeyDown(int) {
    if (m_iLicznik > kStartKeyFrame && !m_bStartConfirmed) SetAnyKeyPressed();
}

void CMainGame::PlayMusic(const char* fileName) {
    SoundMgr.Music_Stop();
    SoundMgr.Music_Release();
    SoundMgr.Music_SetVolume(Settings.MusicVolume);
    SoundMgr.SetVolume(Settings.SoundVolume);
    if (!fileName || !*fileName || !Settings.MusicOn || !FileExists(fileName) || std::strlen(fileName) < 4) return;
    BoundedCopy(m_szMusic, sizeof m_szMusic, fileName);
    SoundMgr.Music_Play(m_szMusic, true);
}

void CMainGame::PlaceStartCamera() {
    const strRace* race = RaceTable.GetRace(Settings.OstatniaTrasa);
    const bool reverse = race && race->bReverse;
    const BezierNode* start = BezierMgr.FindNode(reverse ? "start1" : "start0");
    if (!start) return;
    const char* route = reverse ? "1" : "0";
    D3DXVECTOR3 onPath = start->vPos;
    double along = 0.0;
    D3DXVECTOR3 direction(0.0f, 0.0f, 1.0f);
    BezierMgr.FindNearestPoint(route, &start->vPos, &onPath, &along);
    BezierMgr.GetPointAtDistance(route, along, nullptr, &direction);
    const D3DXVECTOR3 eye = start->vPos - direction * kStartCameraBehind + D3DXVECTOR3(0.0f, kStartCameraHeight, 0.0f);
    const D3DXVECTOR3 look = direction - D3DXVECTOR3(0.0f, kStartCameraDip, 0.0f);
    const EOrientation orientation(static_cast<const float*>(look));
    Camera.SetPosition(eye);
    Camera.SetOrientation(&orientation);
}
