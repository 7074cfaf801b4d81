#pragma once
// The game as the engine sees it: every hook the shell, the engine core, the renderer, the physics
// and the characters call in the game, and every value of the game they read. The engine includes
// no other game header, so this list is the whole of its reach into the game.
#include <cstdint>

#include "core/ObjectHandle.h"

struct D3DXVECTOR3;

// The game object's hooks, in the order a run meets them.
// The shell's start-up, before the window: the race table and the profiles of "save".
void GameLoadTables();
// After the first frame: key bindings, scripts, playlist; opens the menu or requests the last race.
void GameInit();
// The playlist's step, early in the engine's update.
void GameUpdateMusic();
// The game's frame step, after the engine's update.
void GameUpdate();
void GamePreRender();
// The overlay of a frame without the menu.
void GameRender();
void GamePreLoadWorld();
void GameOnEnterWorld();
void GameOnExitWorld();
void GameShutdown();
void GameOnKeyDown(int virtualKey);
void GameOnKeyUp(int virtualKey);
// Stops the current music; starts the named Ogg Vorbis file when music is on and it exists.
void GamePlayMusic(const char* fileName);
// Level frames since the current world was entered; the engine's staged steps wait for it.
int32_t GameLevelFrame();
// The first key of a level start confirms it; until then no particle effect starts or runs.
bool GameStartConfirmed();
void GameConfirmStart();
// The console's "gimme": adds to the money of the profile in use and saves it.
void GameGiveMoney(int32_t amount);

// The menu.
bool GameMenuActive();
void GameMenuRender();
void GameMenuOnKeyDown(int virtualKey);
void GameMenuLayoutRacePins();
// At the end of the shell's frame: a front end opened during the frame leaves its world now.
void GameMenuEndFrame();

// The player.
const D3DXVECTOR3& GamePlayerPosition();
// The player's truck object, or null while none is in the world.
HOBJECT GamePlayerTruck();
// Seconds of slow motion left; not above 0 when none runs.
float GameSlowMotionTime();
bool GameNitroActive();
// From the end of the start countdown to the race end.
bool GameRaceRunning();
// A moving action object is near the player this frame.
void GameSetMovingObjectNear();
// A street obstacle touched by the truck, reported once per obstacle.
void GameOnObstacleHit(HOBJECT obstacle, const D3DXVECTOR3* contact);

// The game's part of the world render: tyre marks and rain.
void GameRenderTyreMarks();
void GameRenderRain();

// The game's options that "save\keys.cfg" keeps after the settings, in the file's order.
struct strGameKeyOptions {
    bool bShowMap = false;
    // Only the file uses it.
    bool bLookBack = false;
    int32_t iCamera = 0;
    bool bGearboxAuto = false;
    float fSteeringSpeed = 0.0f;
    float fSteeringReturn = 0.0f;
    bool bPanelGauges = false;
    float fSteeringLinearity = 0.0f;
};

// What a key-bindings file too short to hold the options leaves in the two flags.
const bool GEARBOX_AUTO_INITIAL = true;
const bool PANEL_GAUGES_INITIAL = false;

strGameKeyOptions GameKeyOptions();
// Values out of range are brought into it: a camera the game lacks leaves the current one, the
// steering values are clamped to 0..1.
void GameSetKeyOptions(const strGameKeyOptions& options);
