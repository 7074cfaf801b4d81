#include "game/MainGame.h"

#include "core/Console.h"
#include "core/Engine.h"
#include "core/FocusMgr.h"
#include "core/Settings.h"
#include "game/Menu.h"
#include "game/RaceTable.h"

namespace {

const int32_t kWorldReadyFrame = 209;
const int32_t kNoWorldReadyFrame = 201;
const int32_t kLoadingReleaseFrame = 200;
const int32_t kStartKeyFrame = 210;

}

void CMainGame::Init() {
    m_bInitialized = true;
    if (Settings.StartMenu) {
        Menu.Open();
        return;
    }
    if (const strRace* race = RaceTable.GetRace(Settings.OstatniaTrasa)) Engine.SetWorldToStart(race->szWorld);
}

void CMainGame::Update() {
    if (!FocusMgr.m_bOnFocus || !m_bInitialized) return;
    float quit = 0.0f;
    if (Console.GetVar("quit", &quit) && quit != 0.0f) {
        Engine.RequestQuit();
        return;
    }
    if (Menu.m_bActive) return;
    ++m_iLicznik;
    if (Engine.m_bWorldLoaded) {
        if (m_iLicznik == kLoadingReleaseFrame) Console.ReleaseLoadingScreen();
        if (m_iLicznik == kWorldReadyFrame) Engine.m_bWorldReady = true;
    } else if (m_iLicznik == kNoWorldReadyFrame) {
        Engine.m_bWorldReady = true;
        Menu.Open();
    }
}

void CMainGame::Render() {}

void CMainGame::PreLoadWorld() {}

void CMainGame::OnEnterWorld() {
    m_iLicznik = 0;
    m_bStartConfirmed = false;
}

void CMainGame::OnExitWorld() {}

void CMainGame::Shutdown() {
    m_bInitialized = false;
    Engine.m_bWorldReady = false;
}

void CMainGame::OnKeyDown(int) {
    if (m_iLicznik > kStartKeyFrame && !m_bStartConfirmed) SetAnyKeyPressed();
}
