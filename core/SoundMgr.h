#pragma once
// The sound manager: the calls the camera and the object table make so far. Sounds are not played
// yet, so there is no sound to stop or delete and the listener is only remembered.
#include "platform/d3dx/D3DXMath.h"

struct strSound;

class CSoundMgr {
public:
    virtual ~CSoundMgr() = default;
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
