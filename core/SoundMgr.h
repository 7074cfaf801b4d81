#pragma once
// Sounds: the wave cache and 2D and 3D sounds. So far only the calls of the shell, the engine, the
// camera, the object table and the key bindings: no sound or music plays yet, so there is none to
// stop, delete, pause or resume, and the listener and the music volume are only remembered.
#include "platform/d3dx/D3DXMath.h"
#include "platform/win32/Win32Types.h"

struct strSound;

class CSoundMgr {
public:
    virtual ~CSoundMgr() = default;
    void Init(HWND) {}
    void Update() {}
    void ClearSoundCache() {}
    void DeleteAllSounds() {}
    void Shutdown() {}
    void StopSound(strSound*) {}
    void DeleteSound(strSound*) {}
    void PrecacheSound(const char*) {}
    void SetListenerPosition(const D3DXVECTOR3& position) { m_vListenerPosition = position; }
    void SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& up) {
        m_vListenerFront = front;
        m_vListenerUp = up;
    }
    void CommitDeferredSettings() {}
    void Music_SetVolume(float volume) { m_fMusicVolume = volume; }
    void Music_Pause() {}
    void Music_Resume() {}

    D3DXVECTOR3 m_vListenerPosition;
    D3DXVECTOR3 m_vListenerFront;
    D3DXVECTOR3 m_vListenerUp;
    float m_fMusicVolume = 0.0f;
};

extern CSoundMgr SoundMgr;
