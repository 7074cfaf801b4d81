#pragma once
// Sounds: the wave cache and 2D and 3D sounds, and the music controls the key bindings use; no music
// track exists yet, so pausing and resuming have nothing to act on.
#include "platform/win32/Win32Types.h"

class CSoundMgr {
public:
    virtual ~CSoundMgr() = default;
    void Init(HWND) {}
    void Update() {}
    void ClearSoundCache() {}
    void DeleteAllSounds() {}
    void Shutdown() {}
    void Music_SetVolume(float volume) { m_fMusicVolume = volume; }
    void Music_Pause() {}
    void Music_Resume() {}

    float m_fMusicVolume = 0.0f;
};

extern CSoundMgr SoundMgr;
