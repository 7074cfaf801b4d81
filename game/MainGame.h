#pragma once
// The game object: the hooks the engine core calls at start, once per frame, around each world load
// and at shutdown.
#include <cstdint>

class CMainGame {
public:
    virtual ~CMainGame() = default;

    void Init();
    void Update();
    void PreRender() {}
    void Render();
    void PreLoadWorld();
    void OnEnterWorld();
    void OnExitWorld();
    void Shutdown();
    void UpdateMusic() {}
    void OnKeyDown(int virtualKey);
    void SetAnyKeyPressed() { m_bStartConfirmed = true; }
    // Stops the current music; starts the named Ogg Vorbis file when music is on and it exists.
    void PlayMusic(const char* fileName);
    // Until the player's cameras exist: the camera stands behind the race's start node, looking
    // along the route.
    void PlaceStartCamera();

    int32_t m_iLicznik = 0;
    bool m_bStartConfirmed = false;
    bool m_bInitialized = false;
    char m_szMusic[256] = {};
};

extern CMainGame MainGame;
