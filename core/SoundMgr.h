#pragma once
// Sounds: the wave cache and 2D and 3D sounds. So far only the calls of the shell, the engine, the
// camera and the object table: no sound plays yet, so there is none to stop or delete, and the
// listener is only remembered.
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

    D3DXVECTOR3 m_vListenerPosition;
    D3DXVECTOR3 m_vListenerFront;
    D3DXVECTOR3 m_vListenerUp;
};

extern CSoundMgr SoundMgr;
