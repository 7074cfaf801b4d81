#pragma once
// WAV files read into memory, and the cache of decoded waves that often-created sounds share.
#include <cstdint>

#include "platform/dsound/MMSystem.h"

const int SOUND_CACHE_ENTRIES = 550;
const int SOUND_WAVE_NAME = 260;
const int SOUND_CACHE_NAME = 256;

// One RIFF WAVE file: its format record and sample data.
class CSoundWave {
public:
    CSoundWave();
    ~CSoundWave();
    CSoundWave(const CSoundWave&) = delete;
    CSoundWave& operator=(const CSoundWave&) = delete;

    // On failure the wave is left empty (a missing file leaves it as it was).
    bool LoadWaveFromFile(const char* fileName);
    void Release();

    char m_szFileName[SOUND_WAVE_NAME];
    WAVEFORMATEX m_Format;
    uint32_t m_dwDataSize;
    uint8_t* m_pReadedWaveData;
};

struct strSoundCacheEntry {
    uint8_t bInUse;
    char szWaveFileName[SOUND_CACHE_NAME];
    double fLoadTime;  // the engine's world clock when the wave was loaded
    CSoundWave* pWave;
};

class CSoundCache {
public:
    CSoundCache();
    ~CSoundCache();
    CSoundCache(const CSoundCache&) = delete;
    CSoundCache& operator=(const CSoundCache&) = delete;

    bool LoadToCache(const char* fileName);
    bool IsCached(const char* fileName) const;
    bool Find(const char* fileName, strSoundCacheEntry** entry);
    void FreeEntry(int index);
    void Clear();

    strSoundCacheEntry m_Entries[SOUND_CACHE_ENTRIES];

private:
    int FindIndex(const char* fileName) const;
};

extern CSoundCache SoundCache;
