#pragma once
// Sounds: the wave cache and 2D and 3D sounds.
#include "platform/win32/Win32Types.h"

class CSoundMgr {
public:
    virtual ~CSoundMgr() = default;
    void Init(HWND) {}
    void Update() {}
    void ClearSoundCache() {}
    void DeleteAllSounds() {}
    void Shutdown() {}
};

extern CSoundMgr SoundMgr;
