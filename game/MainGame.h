#pragma once
// The game object: the hooks the engine core calls at start, once per frame, around each world load
// and at shutdown, and the level-frame counter that stages the start of every world.
#include <cstdint>

#include "platform/d3dx/D3DXMath.h"

const int CREDITS_LINES = 256;
const int CREDITS_LINE_CHARS = 256;
const int MAX_CREDITS_LINES = 255;

// The level frames at which a world's start is staged.
enum {
    LEVEL_FRAME_TRUCK = 100,
    LEVEL_FRAME_SCRIPTS = 151,
    LEVEL_FRAME_LEVEL_START = 199,
    LEVEL_FRAME_LOADING_RELEASED = 200,
    LEVEL_FRAME_NO_WORLD_MENU = 201,
    LEVEL_FRAME_TRAFFIC = 202,
    LEVEL_FRAME_WORLD_SHOWN = 209,
    LEVEL_FRAME_START_KEY = 210,
};

class CMainGame {
public:
    CMainGame();
    virtual ~CMainGame() = default;

    void Init();
    void UpdateMusic();
    void Update();
    void PreRender() {}
    void Render();
    void PreLoadWorld();
    void OnEnterWorld();
    void OnExitWorld();
    void Shutdown();
    void OnKeyDown(int virtualKey);
    void OnKeyUp(int virtualKey);
    void SetAnyKeyPressed() { m_bAnyKeyPressed = true; }
    // Stops the current music; starts the named Ogg Vorbis file when music is on and it exists.
    void PlayMusic(const char* fileName);
    // The staged level start, once per game frame without a menu.
    void SprawdzLicznik();
    void RenderPressAnyKey();
    void BuildCreditsText();
    void AddCreditsLine(const char* text);

    bool m_bInitialised = false;
    int32_t m_iLicznik = 0;
    bool m_bAnyKeyPressed = false;
    char m_szMusic[256] = {};
    char g_szCredits[CREDITS_LINES][CREDITS_LINE_CHARS];
    int32_t g_iNumCreditsLines = 0;
    D3DXVECTOR3 m_vWorldUp{0, 1, 0};

private:
    void ClearCredits();
    // Precaches every file of a folder that matches the pattern.
    void PrecacheFolder(const char* pattern, const char* folder, int32_t kind);
    void CacheFiles();
    // The race given at launch, or false (with the reason on the console) when the front end opens.
    bool StartLaunchRace();
};

extern CMainGame MainGame;
