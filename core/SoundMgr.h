#pragma once
// All sound output: the device, the 3D listener, the list of live 2D and 3D sounds made from WAV
// files, the distance rule, and the controls of the current music track.
#include <cstdint>
#include <unordered_set>

#include "platform/d3d9/D3D9Types.h"
#include "platform/dsound/DSound.h"
#include "platform/win32/Win32Types.h"
#include "core/SoundHandle.h"

class CMusicThread;

const int SOUND_NAME = 256;
const float SOUND_DEFAULT_RANGE = 640.0f;

// One live sound; callers keep an HSOUND naming it.
struct strSound {
    char szWaveFileName[SOUND_NAME];
    IDirectSoundBuffer* pBuffer;
    WAVEFORMATEX Format;
    uint8_t bAutoDelete;
    uint8_t bLoop;
    uint8_t b3D;
    float vPosition[3];
    float fRange;
    uint8_t bFrequencyControl;
    IDirectSound3DBuffer* p3DBuffer;
    strSound* pNext;
    uint32_t uSerial;
};

class CSoundMgr {
public:
    CSoundMgr() = default;
    virtual ~CSoundMgr() = default;
    CSoundMgr(const CSoundMgr&) = delete;
    CSoundMgr& operator=(const CSoundMgr&) = delete;

    void Init(HWND hWnd);
    void Shutdown();

    HSOUND CreateSound(const char* waveFileName, DWORD flags);
    HSOUND CreateSound2D(const char* waveFileName, bool frequencyControl);
    HSOUND CreateSound3D(const char* waveFileName, bool frequencyControl);
    HSOUND CreateSound3DAt(const char* waveFileName, const D3DVECTOR* position, float range, bool playNow, bool loop,
                           bool frequencyControl);
    void PlaySound(HSOUND hSnd, bool loop);
    // One-shot sounds, deleted by the manager once they end.
    void PlaySound(const char* waveFileName, const D3DVECTOR* position, float range);
    void PlaySound(const char* waveFileName, float volume, float pan);
    void StopSound(HSOUND hSnd);
    bool IsSoundPlaying(HSOUND hSnd);
    void DeleteSound(HSOUND hSnd);
    void DeleteAllSounds();
    void DeleteFinishedSounds();

    void SetSoundVolume(HSOUND hSnd, float level);
    void SetPan(HSOUND hSnd, float pan);
    void SetFrequency(HSOUND hSnd, float hertz);
    void SetSoundPosition(HSOUND hSnd, const D3DVECTOR* position);
    void SetRange(HSOUND hSnd, float range);
    void SetMinDistance(HSOUND hSnd, float distance);
    void ApplyDistanceAttenuation(HSOUND hSnd);
    void SetListenerPosition(const D3DVECTOR& position);
    void SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& up);
    void CommitDeferredSettings();
    void Update();
    void SetVolume(float x);

    bool PrecacheSound(const char* waveFileName);
    void ClearSoundCache();

    void Music_Play(const char* oggFileName, bool loop);
    void Music_Stop();
    void Music_Release();
    void Music_Pause();
    void Music_Resume();
    bool Music_IsPlaying();
    void Music_SetVolume(float x);
    float GetMusicVolume() const { return m_fMusicVolume; }

    // A live sound of this manager: handles kept across DeleteSound or a world change are not.
    bool IsLive(HSOUND hSnd) const { return Resolve(hSnd) != nullptr; }
    strSound* GetFirstSound() const { return m_pHead; }
    CMusicThread* GetMusic() const { return m_pMusic; }

    // The volume curve: a linear level 0..1 in hundredths of a decibel.
    static LONG LevelToVolume(float level);
    // The distance rule: the level of a 3D sound d away from the listener.
    static float DistanceLevel(float distance, float range);
    // Sounds can be made: a device was opened.
    bool HasDevice() const { return m_pDS != nullptr; }

private:
    void TakeMusicLock() const;
    void ReleaseMusicLock() const;
    // The record a handle names while its sound lives, else null.
    strSound* Resolve(HSOUND hSnd) const;
    static HSOUND HandleOf(strSound* record) { return HSOUND(record, record->uSerial); }
    void FreeRecord(strSound* record);
    void FillBuffer(const class CSoundWave* wave, IDirectSoundBuffer* buffer);
    void ReloadBuffer(strSound* record);

    IDirectSound8* m_pDS = nullptr;
    IDirectSound3DListener* m_pListener = nullptr;
    strSound* m_pHead = nullptr;
    float m_fMasterVolume = 0.0f;
    CMusicThread* m_pMusic = nullptr;
    float m_fMusicVolume = 0.0f;
    float m_vListenerPosition[3] = {0.0f, 0.0f, 0.0f};
    std::unordered_set<const strSound*> m_Live;
    uint32_t m_uNextSerial = 1;
};

extern CSoundMgr SoundMgr;
