#pragma once
// The sound manager's music controls as the key bindings use them; no music track exists yet, so
// pausing and resuming have nothing to act on.

class CSoundMgr {
public:
    virtual ~CSoundMgr() = default;
    void Music_SetVolume(float volume) { m_fMusicVolume = volume; }
    void Music_Pause() {}
    void Music_Resume() {}

    float m_fMusicVolume = 0.0f;
};

extern CSoundMgr SoundMgr;
