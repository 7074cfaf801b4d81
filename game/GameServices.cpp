/*
 * Gives the game's global objects a face of plain functions, so a caller needs neither their
 * classes nor their headers. Most calls pass straight through and keep no state here. The
 * exceptions are GameGiveMoney, which also saves the profile, and the key option pair, which packs
 * settings spread over Player and the option globals into one struct and puts them back.
 */
#include "game/GameServices.h"

#include "game/GameOptions.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "game/Opady.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/Slady.h"

void GameLoadTables() {
    RaceTable.Build();
    ProfileMgr.LoadAll();
}

void GameInit() { MainGame.Init(); }
void GameUpdateMusic() { MainGame.UpdateMusic(); }
void GameUpdate() { MainGame.Update(); }
void GamePreRender() { MainGame.PreRender(); }
void GameRender() { MainGame.Render(); }
void GamePreLoadWorld() { MainGame.PreLoadWorld(); }
void GameOnEnterWorld() { MainGame.OnEnterWorld(); }
void GameOnExitWorld() { MainGame.OnExitWorld(); }
void GameShutdown() { MainGame.Shutdown(); }
void GameOnKeyDown(int virtualKey) { MainGame.OnKeyDown(virtualKey); }
void GameOnKeyUp(int virtualKey) { MainGame.OnKeyUp(virtualKey); }
void GamePlayMusic(const char* fileName) { MainGame.PlayMusic(fileName); }
int32_t GameLevelFrame() { return MainGame.m_iLicznik; }
bool GameStartConfirmed() { return MainGame.m_bAnyKeyPressed; }
void GameConfirmStart() { MainGame.SetAnyKeyPressed(); }

void GameGiveMoney(int32_t amount) {
    // Only a profile in use is saved: an empty slot may stand for a damaged file kept on disk.
    if (!ProfileMgr.m_pProfile || !ProfileMgr.m_pProfile->bUsed) return;
    // The money is added first so that the saved file holds the new amount.
    ProfileMgr.AddMoney(amount);
    ProfileMgr.SaveProfile(ProfileMgr.m_iCurrentSlot);
}

bool GameMenuActive() { return Menu.m_bActive; }
void GameMenuRender() { Menu.Render(); }
void GameMenuOnKeyDown(int virtualKey) { Menu.OnKeyDown(virtualKey); }
void GameMenuLayoutRacePins() { Menu.LayoutRacePins(); }
void GameMenuEndFrame() { Menu.EndFrame(); }

// Returns a reference to the live position, which changes as the player moves; copy it to keep a
// moment's value.
const D3DXVECTOR3& GamePlayerPosition() { return Player.m_vPosition; }
HOBJECT GamePlayerTruck() { return Player.m_hTruck; }
float GameSlowMotionTime() { return Player.m_fSlowMotionTime; }
bool GameNitroActive() { return Player.m_bN2O; }
bool GameRaceRunning() { return Player.m_bRaceRunning; }
// This can only raise the flag; nothing here lowers it.
void GameSetMovingObjectNear() { Player.m_bMovingObjectNear = true; }
void GameOnObstacleHit(HOBJECT obstacle, const D3DXVECTOR3* contact) { Player.OnObstacleHit(obstacle, contact); }

void GameRenderTyreMarks() { Slady.Render(); }
void GameRenderRain() { Opady.Render(); }

// Returns a snapshot by value. A new option has to be added both here and in GameSetKeyOptions, or
// it is lost on the way out or back.
strGameKeyOptions GameKeyOptions() {
    strGameKeyOptions options;
    options.bShowMap = Player.m_bShowMap;
    options.bLookBack = Player.m_bLookBack;
    options.iCamera = Player.m_iCamera;
    options.bGearboxAuto = GearboxAuto;
    options.fSteeringSpeed = SteeringSpeed;
    options.fSteeringReturn = SteeringReturn;
    options.bPanelGauges = PanelGauges;
    options.fSteeringLinearity = SteeringLinearity;
    return options;
}

void GameSetKeyOptions(const strGameKeyOptions& options) {
    Player.m_bShowMap = options.bShowMap;
    Player.m_bLookBack = options.bLookBack;
    // An index out of range is ignored and the current camera kept, since clamping would pick a
    // camera nobody chose.
    if (options.iCamera >= 0 && options.iCamera < NUM_PLAYER_CAMERAS) Player.m_iCamera = options.iCamera;
    GearboxAuto = options.bGearboxAuto;
    // Values from outside are limited before use: 1.7 becomes 1, -0.2 becomes 0, and NaN becomes
    // 0.5, which gives a steering rate of 2 x 0.5 + 0.1 = 1.1.
    SteeringSpeed = ClampOptionValue(options.fSteeringSpeed);
    SteeringReturn = ClampOptionValue(options.fSteeringReturn);
    PanelGauges = options.bPanelGauges;
    SteeringLinearity = ClampOptionValue(options.fSteeringLinearity);
}
