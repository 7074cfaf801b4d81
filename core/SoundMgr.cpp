/*
 * Creates, plays and frees DirectSound sounds, fades 3D sounds by distance and runs one music
 * track. A sound is a strSound record in a linked list and in the m_Live set; callers hold an
 * HSOUND, which is checked against that set on use, so a handle to a deleted sound is ignored.
 * Samples come from SoundCache or from disk and are copied into the sound's own buffer. 3D
 * settings are deferred until the listener commits them, and Update, meant to be called regularly,
 * refreshes volumes, commits and removes finished one-shot sounds. Much of the DirectSound work is
 * done under the music object's lock, which must not be taken twice.
 */
#include "core/SoundMgr.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Helpers.h"
#include "core/MusicThread.h"
#include "core/Settings.h"
#include "core/SoundCache.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32System.h"

namespace {

const DWORD kBufferDescSize = 36;
// DirectSound refuses pan control together with 3D control, so the two kinds of sound need
// separate sets of flags.
const DWORD kFlags2D = DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
const DWORD kFlags3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_MUTE3DATMAXDISTANCE;
const float kListenerRolloff = 0.4f;
const DWORD kRestoreRetryMs = 10;
const float kDistanceGain = 1.1f;
const float kDistanceCutoff = 0.1f;

struct SCreateError {
    HRESULT hr;
    const char* name;
};

const SCreateError kCreateErrors[] = {
    {DSERR_ALLOCATED, "DSERR_ALLOCATED"},           {DSERR_BADFORMAT, "DSERR_BADFORMAT"},
    {DSERR_BUFFERTOOSMALL, "DSERR_BUFFERTOOSMALL"}, {DSERR_CONTROLUNAVAIL, "DSERR_CONTROLUNAVAIL"},
    {DSERR_DS8_REQUIRED, "DSERR_DS8_REQUIRED"},     {DSERR_INVALIDCALL, "DSERR_INVALIDCALL"},
    {DSERR_INVALIDPARAM, "DSERR_INVALIDPARAM"},     {DSERR_NOAGGREGATION, "DSERR_NOAGGREGATION"},
    {DSERR_OUTOFMEMORY, "DSERR_OUTOFMEMORY"},       {DSERR_UNINITIALIZED, "DSERR_UNINITIALIZED"},
    {DSERR_UNSUPPORTED, "DSERR_UNSUPPORTED"},
};

// The format must hold exactly one %s. A null name prints as empty, and a long line is cut to the
// buffer.
void PrintName(const char* format, const char* name) {
    char line[SOUND_NAME + 32];
    std::snprintf(line, sizeof line, format, name ? name : "");
    Console.Print(line);
}

float Clamp(float v, float lo, float hi) {
    if (v > hi) return hi;
    return v >= lo ? v : lo;  // NaN becomes lo
}

// 1 when the buffer was not lost, 0 after restoring it, or the error of the status read.
HRESULT RestoreBuffer(IDirectSoundBuffer* buffer, bool* wasRestored) {
    DWORD status = 0;
    const HRESULT hr = buffer->GetStatus(&status);
    if (FAILED(hr)) return hr;
    // Both 1 and 0 are success codes to FAILED and SUCCEEDED, so a caller that has to know whether
    // the samples were lost must pass wasRestored.
    if ((status & DSBSTATUS_BUFFERLOST) == 0) return 1;
    while (buffer->Restore() == DSERR_BUFFERLOST) Sleep(kRestoreRetryMs);
    if (wasRestored) *wasRestored = true;
    return 0;
}

}

// Looks the pointer up in m_Live before reading through it, because a stale handle may point to
// freed memory. The serial number then tells the sound from a newer one at the same address.
strSound* CSoundMgr::Resolve(HSOUND hSnd) const {
    strSound* record = hSnd.pRecord;
    if (!record || m_Live.count(record) == 0) return nullptr;
    return record->uSerial == hSnd.uSerial && record->pBuffer ? record : nullptr;
}

// Does nothing while there is no music. The lock is a semaphore, which does not recognise its
// holder, so taking it again on the same thread can block for good. Methods here therefore call
// other locking methods before taking it or after releasing it.
void CSoundMgr::TakeMusicLock() const {
    if (m_pMusic && m_pMusic->GetLock()) WaitForSingleObject(m_pMusic->GetLock(), INFINITE);
}

void CSoundMgr::ReleaseMusicLock() const {
    if (m_pMusic && m_pMusic->GetLock()) ReleaseSemaphore(m_pMusic->GetLock(), 1, nullptr);
}

// Must not be called over a live device, because the pointers are cleared without being released.
// A failure in a required step ends in Shutdown with m_pDS null, after which CreateSound returns
// empty handles.
void CSoundMgr::Init(HWND hWnd) {
    m_pHead = nullptr;
    m_pDS = nullptr;
    m_pListener = nullptr;
    if (FAILED(DirectSoundCreate8(nullptr, &m_pDS, nullptr)) || !m_pDS) {
        m_pDS = nullptr;
        Console.Print("Sound Initialize Failed... (DirectSoundCreate8)");
        Shutdown();
        return;
    }
    if (FAILED(m_pDS->SetCooperativeLevel(hWnd, DSSCL_PRIORITY))) {
        Console.Print("Sound Initialize Failed... (SetCooperativeLevel)");
        Shutdown();
        return;
    }
    // The primary buffer is opened twice: first plainly to set the output format, then with 3D
    // control to obtain the listener.
    DSBUFFERDESC desc{};
    desc.dwSize = kBufferDescSize;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    if (FAILED(m_pDS->CreateSoundBuffer(&desc, &primary, nullptr)) || !primary) {
        Console.Print("Sound Initialize Failed (Create Primary Buffer)...");
        Shutdown();
        return;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    // 44100 samples of 4 bytes, the block size of two 16-bit channels, make 176400 bytes a second.
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    const HRESULT formatSet = primary->SetFormat(&format);
    primary->Release();
    if (FAILED(formatSet)) {
        Console.Print("Sound Initialize Failed (SetPrimaryBufferFormat)...");
        Shutdown();
        return;
    }
    // A missing listener is not fatal: Init goes on, and the listener methods return early while
    // m_pListener is null.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    primary = nullptr;
    if (SUCCEEDED(m_pDS->CreateSoundBuffer(&desc, &primary, nullptr)) && primary) {
        if (FAILED(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<LPVOID*>(&m_pListener))))
            m_pListener = nullptr;
        primary->Release();
    }
    if (m_pListener) {
        Debug.AddAllocation("m_pDSListener");
        m_pListener->SetVelocity(0.0f, 0.0f, 0.0f, DS3D_DEFERRED);
        m_pListener->SetDistanceFactor(1.0f, DS3D_DEFERRED);
        m_pListener->SetRolloffFactor(kListenerRolloff, DS3D_DEFERRED);
    }
    CommitDeferredSettings();
    m_fMasterVolume = 1.0f;
    m_pMusic = nullptr;
    m_fMusicVolume = 1.0f;
}

// Each step accepts what is already gone, so this also cleans up after an Init that failed
// halfway. The sounds and the music go before the device they were created from, and the music
// goes after the sounds because deleting those uses its lock.
void CSoundMgr::Shutdown() {
    DeleteAllSounds();
    SoundCache.Clear();
    if (m_pListener) {
        m_pListener->Release();
        Debug.RemoveAllocation("m_pDSListener");
        m_pListener = nullptr;
    }
    Music_Release();
    // Released too, so that a later Init starts from a clean device.
    if (m_pDS) {
        m_pDS->Release();
        m_pDS = nullptr;
    }
}

// Frees just the memory. The caller must already have released the buffers and taken the record
// out of the list and m_Live.
void CSoundMgr::FreeRecord(strSound* record) {
    delete record;
    Debug.RemoveAllocation("strSound");
}

// Copies the samples, so the wave may be deleted as soon as this returns. The caller holds the
// music lock if there is one.
void CSoundMgr::FillBuffer(const CSoundWave* wave, IDirectSoundBuffer* buffer) {
    if (!wave || !buffer) return;
    if (FAILED(RestoreBuffer(buffer, nullptr))) return;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    if (FAILED(buffer->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, DSBLOCK_ENTIREBUFFER)) || !first) return;
    // Silence is 128 in unsigned 8-bit samples and 0 in 16-bit ones. The whole buffer is silenced
    // first, so a buffer longer than the data ends quietly: 900 bytes of data in a 1000-byte
    // buffer leave 100 silent bytes.
    std::memset(first, wave->m_Format.wBitsPerSample == 8 ? 128 : 0, firstBytes);
    const DWORD copy = wave->m_dwDataSize < firstBytes ? wave->m_dwDataSize : firstBytes;
    if (wave->m_pReadedWaveData) std::memcpy(first, wave->m_pReadedWaveData, copy);
    buffer->Unlock(first, firstBytes, second, secondBytes);
}

// Returns an empty handle when sound is off, there is no device, the name is empty, or the file or
// the buffer fails. The record joins the list and m_Live only after its buffer exists, so the
// failure paths have nothing to unlink.
HSOUND CSoundMgr::CreateSound(const char* waveFileName, DWORD flags) {
    if (!Settings.sound) return nullptr;
    // Stands before TakeMusicLock because it takes that lock itself.
    DeleteFinishedSounds();
    if (!m_pDS || !waveFileName || !*waveFileName) return nullptr;

    TakeMusicLock();
    strSound* record = new strSound{};
    Debug.AddAllocation("strSound");
    record->pNext = m_pHead;
    BoundedCopy(record->szWaveFileName, sizeof record->szWaveFileName, waveFileName);

    const CSoundWave* wave = nullptr;
    CSoundWave* temporary = nullptr;
    strSoundCacheEntry* entry = nullptr;
    // A cached wave is borrowed and must not be deleted here; one loaded from disk belongs to this
    // call and is deleted once the buffer is filled.
    if (SoundCache.Find(waveFileName, &entry)) {
        wave = entry->pWave;
    } else {
        temporary = new CSoundWave();
        Debug.AddAllocation("CSoundWave");
        if (!temporary->LoadWaveFromFile(waveFileName)) {
            Console.Print("ERROR: SoundMgr  *** Sound loading problem!");
            PrintName("WaveFileName: %s", waveFileName);
            Console.Print(" ");
            delete temporary;
            Debug.RemoveAllocation("CSoundWave");
            FreeRecord(record);
            ReleaseMusicLock();
            return nullptr;
        }
        wave = temporary;
    }

    WAVEFORMATEX format = wave->m_Format;
    DSBUFFERDESC desc{};
    desc.dwSize = kBufferDescSize;
    desc.dwFlags = flags;
    desc.dwBufferBytes = wave->m_dwDataSize;
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = DS3DALG_DEFAULT;
    record->Format = wave->m_Format;
    const HRESULT hr = m_pDS->CreateSoundBuffer(&desc, &record->pBuffer, nullptr);
    if (FAILED(hr) || !record->pBuffer) {
        record->pBuffer = nullptr;
        Console.Print(" ");
        Console.Print("ERROR in SoundMgr:");
        PrintName("WaveFileName: %s", waveFileName);
        Console.Print("CreateSoundBuffer() failed...");
        for (const SCreateError& e : kCreateErrors)
            if (e.hr == hr) Console.Print(e.name);
        // DirectSound accepts just one channel for a 3D buffer, so a stereo file is the likely
        // cause and gets its own hint.
        if ((flags & DSBCAPS_CTRL3D) && wave->m_Format.nChannels != 1) Console.Print("---> 3D Sound has to be mono!");
        Console.Print(" ");
    } else {
        FillBuffer(wave, record->pBuffer);
    }
    if (temporary) {
        delete temporary;
        Debug.RemoveAllocation("CSoundWave");
    }

    HSOUND result;
    if (record->pBuffer) {
        // A fresh number for each sound is what makes old handles fail in Resolve when the address
        // is used again.
        record->uSerial = m_uNextSerial++;
        m_pHead = record;
        m_Live.insert(record);
        result = HandleOf(record);
    } else {
        FreeRecord(record);
    }
    ReleaseMusicLock();
    return result;
}

// Frequency control has to be chosen now: DirectSound fixes a buffer's abilities at creation, and
// SetFrequency ignores a sound made without it.
HSOUND CSoundMgr::CreateSound2D(const char* waveFileName, bool frequencyControl) {
    HSOUND s = CreateSound(waveFileName, frequencyControl ? kFlags2D | DSBCAPS_CTRLFREQUENCY : kFlags2D);
    if (!s) return nullptr;
    SetSoundVolume(s, 1.0f);
    s->bFrequencyControl = frequencyControl ? 1 : 0;
    return s;
}

// If the 3D interface cannot be had, the sound is still returned and can play; setting its
// position or range then does nothing, while the distance fade still applies.
HSOUND CSoundMgr::CreateSound3D(const char* waveFileName, bool frequencyControl) {
    HSOUND s = CreateSound(waveFileName, frequencyControl ? kFlags3D | DSBCAPS_CTRLFREQUENCY : kFlags3D);
    if (!s) return nullptr;
    s->fRange = SOUND_DEFAULT_RANGE;
    s->b3D = 1;
    s->bFrequencyControl = frequencyControl ? 1 : 0;
    SetSoundVolume(s, 1.0f);
    TakeMusicLock();
    if (FAILED(s->pBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<LPVOID*>(&s->p3DBuffer))) ||
        !s->p3DBuffer) {
        s->p3DBuffer = nullptr;
        Console.Print("ERROR in CSoundMgr::CreateSound3D() problems with 3D buffer...");
    } else {
        s->p3DBuffer->SetMode(DS3DMODE_NORMAL, DS3D_DEFERRED);
        s->p3DBuffer->SetVelocity(0.0f, 0.0f, 0.0f, DS3D_DEFERRED);
    }
    // Calls the listener directly, since CommitDeferredSettings would take the lock that is
    // already held.
    if (m_pListener) m_pListener->CommitDeferredSettings();
    ReleaseMusicLock();
    return s;
}

HSOUND CSoundMgr::CreateSound3DAt(const char* waveFileName, const D3DVECTOR* position, float range, bool playNow,
                                  bool loop, bool frequencyControl) {
    // Tested first, so a missing file gives an empty handle without the console errors of
    // CreateSound.
    if (!waveFileName || !position || !FileExists(waveFileName)) return nullptr;
    HSOUND s = CreateSound3D(waveFileName, frequencyControl);
    if (!s) return nullptr;
    // The fade computed here still uses the default range. PlaySound computes it again with the
    // range set next, and so does Update.
    SetSoundPosition(s, position);
    SetRange(s, range);
    if (playNow) {
        PlaySound(s, loop);
        CommitDeferredSettings();
    }
    return s;
}

// Called with the music lock held, so nothing in here may take it. If the file cannot be read a
// message is printed and playback goes on.
void CSoundMgr::ReloadBuffer(strSound* hSnd) {
    strSoundCacheEntry* entry = nullptr;
    if (SoundCache.Find(hSnd->szWaveFileName, &entry)) {
        FillBuffer(entry->pWave, hSnd->pBuffer);
        return;
    }
    CSoundWave* wave = new CSoundWave();
    Debug.AddAllocation("CSoundWave");
    if (wave->LoadWaveFromFile(hSnd->szWaveFileName)) {
        FillBuffer(wave, hSnd->pBuffer);
    } else {
        Console.Print("ERROR in CSoundMgr::PlaySound(): Sound loading problem!");
        PrintName("WaveFileName: %s", hSnd->szWaveFileName);
    }
    delete wave;
    Debug.RemoveAllocation("CSoundWave");
}

// Starts from the beginning even when the sound is already playing. A lost buffer comes back
// without its samples, so they are loaded again before Play.
void CSoundMgr::PlaySound(HSOUND hSnd, bool loop) {
    if (!Settings.sound || !IsLive(hSnd)) return;
    Trace("PlaySound hSnd");
    TakeMusicLock();
    hSnd->bLoop = loop ? 1 : 0;
    const DWORD playFlags = loop ? DSBPLAY_LOOPING : 0;
    bool restored = false;
    if (SUCCEEDED(RestoreBuffer(hSnd->pBuffer, &restored))) {
        if (restored) ReloadBuffer(hSnd.pRecord);
        hSnd->pBuffer->SetCurrentPosition(0);
        hSnd->pBuffer->Play(0, 0, playFlags);
    }
    ReleaseMusicLock();
    // Done after the lock is released, because both calls take it themselves.
    if (hSnd->b3D) {
        ApplyDistanceAttenuation(hSnd);
        CommitDeferredSettings();
    }
    Trace("exiting PlaySound hSnd");
}

// Fire and forget: the caller gets no handle, and the record is removed by a later sweep. A null
// position leaves the sound at the origin.
void CSoundMgr::PlaySound(const char* waveFileName, const D3DVECTOR* position, float range) {
    if (!Settings.sound) return;
    HSOUND s = CreateSound3D(waveFileName, false);
    if (!s) return;
    // A sound that has not started counts as finished, so no call that runs DeleteFinishedSounds,
    // such as creating another sound, may come between this line and PlaySound.
    s->bAutoDelete = 1;
    if (position) SetSoundPosition(s, position);
    SetRange(s, range);
    SetSoundVolume(s, 1.0f);
    PlaySound(s, false);
    CommitDeferredSettings();
}

void CSoundMgr::PlaySound(const char* waveFileName, float volume, float pan) {
    if (!Settings.sound) return;
    HSOUND s = CreateSound2D(waveFileName, false);
    if (!s) return;
    s->bAutoDelete = 1;
    SetSoundVolume(s, volume);
    SetPan(s, pan);
    PlaySound(s, false);
}

// Keeps the record and the play position; PlaySound would start again from the beginning. A sound
// marked for automatic deletion goes at the next sweep.
void CSoundMgr::StopSound(HSOUND hSnd) {
    if (!IsLive(hSnd)) return;
    TakeMusicLock();
    hSnd->pBuffer->Stop();
    ReleaseMusicLock();
}

// A dead handle or a failed status read counts as not playing.
bool CSoundMgr::IsSoundPlaying(HSOUND hSnd) {
    if (!IsLive(hSnd)) return false;
    TakeMusicLock();
    DWORD status = 0;
    const bool playing = SUCCEEDED(hSnd->pBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) != 0;
    ReleaseMusicLock();
    return playing;
}

// Copies of the handle stay with their callers but resolve to nothing from now on, because the
// record leaves m_Live before its memory is freed.
void CSoundMgr::DeleteSound(HSOUND hSnd) {
    if (!IsLive(hSnd)) return;
    TakeMusicLock();
    hSnd->pBuffer->Stop();
    hSnd->pBuffer->Release();
    hSnd->pBuffer = nullptr;
    if (hSnd->p3DBuffer) {
        hSnd->p3DBuffer->Release();
        hSnd->p3DBuffer = nullptr;
    }
    // Walks the links instead of the records, so removing the head needs no separate case.
    for (strSound** link = &m_pHead; *link; link = &(*link)->pNext)
        if (*link == hSnd.pRecord) {
            *link = hSnd->pNext;
            break;
        }
    m_Live.erase(hSnd.pRecord);
    FreeRecord(hSnd.pRecord);
    ReleaseMusicLock();
}

// Relies on DeleteSound removing the head each time. A record in the list but not in m_Live, or
// without a buffer, would be ignored there and this loop would never end, so the list and the set
// must stay in step.
void CSoundMgr::DeleteAllSounds() {
    while (m_pHead) DeleteSound(HandleOf(m_pHead));
}

void CSoundMgr::DeleteFinishedSounds() {
    strSound* s = m_pHead;
    while (s) {
        // Read before the record may be deleted.
        strSound* next = s->pNext;
        if (s->bAutoDelete && !IsSoundPlaying(HandleOf(s))) DeleteSound(HandleOf(s));
        s = next;
    }
}

// Turns a level of 0 to 1 into DirectSound's hundredths of a decibel along four straight pieces
// that meet at their ends: 1 gives 0 dB, 0.5 gives 20, 0.25 gives 45, 0.125 gives 70 and 0 gives
// 100 dB of attenuation. A level of 0.75 is 40 * 0.25 = 10 dB, so the result is -1000. Changing
// one piece means matching its neighbours.
LONG CSoundMgr::LevelToVolume(float level) {
    const float l = Clamp(level, 0.0f, 1.0f);
    float attenuation;  // decibels
    if (l > 0.5f)
        attenuation = 40.0f * (1.0f - l);
    else if (l > 0.25f)
        attenuation = 20.0f + 100.0f * (0.5f - l);
    else if (l > 0.125f)
        attenuation = 45.0f + 200.0f * (0.25f - l);
    else
        attenuation = 70.0f + 240.0f * (0.125f - l);
    const LONG volume = static_cast<LONG>(-100.0f * attenuation);
    return volume < DSBVOLUME_MIN ? DSBVOLUME_MIN : (volume > DSBVOLUME_MAX ? DSBVOLUME_MAX : volume);
}

// The level is scaled by the master volume and not stored, so it cannot be read back or reapplied
// later.
void CSoundMgr::SetSoundVolume(HSOUND hSnd, float level) {
    if (!IsLive(hSnd)) return;
    const LONG volume = LevelToVolume(Clamp(level, 0.0f, 1.0f) * m_fMasterVolume);
    TakeMusicLock();
    hSnd->pBuffer->SetVolume(volume);
    ReleaseMusicLock();
}

void CSoundMgr::SetPan(HSOUND hSnd, float pan) {
    if (!IsLive(hSnd)) return;
    // A pan of 0.5 becomes 5000, which lowers the left channel by 50 dB; negative values lower the
    // right one.
    const LONG value = static_cast<LONG>(Clamp(pan, -1.0f, 1.0f) * 10000.0f);
    TakeMusicLock();
    hSnd->pBuffer->SetPan(value);
    ReleaseMusicLock();
}

void CSoundMgr::SetFrequency(HSOUND hSnd, float hertz) {
    if (!IsLive(hSnd) || !hSnd->bFrequencyControl) return;
    // A value of 0 becomes the minimum frequency, so it cannot be used to ask for the wave's own
    // rate.
    const DWORD value = static_cast<DWORD>(Clamp(hertz, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX));
    hSnd->pBuffer->SetFrequency(value);
}

void CSoundMgr::SetSoundPosition(HSOUND hSnd, const D3DVECTOR* position) {
    if (!IsLive(hSnd) || !hSnd->b3D || !hSnd->p3DBuffer || !position) return;
    TakeMusicLock();
    // Takes effect at the next commit. The copy in vPosition is what the distance fade is computed
    // from.
    hSnd->p3DBuffer->SetPosition(position->x, position->y, position->z, DS3D_DEFERRED);
    ReleaseMusicLock();
    hSnd->vPosition[0] = position->x;
    hSnd->vPosition[1] = position->y;
    hSnd->vPosition[2] = position->z;
    ApplyDistanceAttenuation(hSnd);
}

void CSoundMgr::SetRange(HSOUND hSnd, float range) {
    if (!IsLive(hSnd) || !hSnd->b3D || !hSnd->p3DBuffer) return;
    // Keeps the range at 1 or more; a NaN also becomes 1.
    const float r = range > 1.0f ? range : 1.0f;
    TakeMusicLock();
    // With both distances equal, DirectSound does no gradual fading of its own inside the range
    // and mutes beyond it, which leaves the fade to DistanceLevel.
    hSnd->p3DBuffer->SetMaxDistance(r, DS3D_DEFERRED);
    hSnd->p3DBuffer->SetMinDistance(r, DS3D_DEFERRED);
    ReleaseMusicLock();
    hSnd->fRange = r;
}

// Callers pass half the range; minimum and maximum distance both stay the range.
void CSoundMgr::SetMinDistance(HSOUND, float) {}

// Falls in a straight line from the listener to the range, with a little gain and a cut at the
// end. For a range of 50, distance 25 gives 0.5 * 1.1 = 0.55, distance 2 gives 1.056 and is held
// at 1, and distance 46 gives 0.088, below the cutoff, and so 0.
float CSoundMgr::DistanceLevel(float distance, float range) {
    const float level = (1.0f - distance / (range > 1.0f ? range : 1.0f)) * kDistanceGain;
    // Written as a negated comparison so that a NaN distance also ends in silence.
    if (!(level >= kDistanceCutoff)) return 0.0f;
    return level > 1.0f ? 1.0f : level;
}

// Replaces whatever level was set on a 3D sound before, so a volume given to one by hand lasts
// until the next call of this.
void CSoundMgr::ApplyDistanceAttenuation(HSOUND hSnd) {
    if (!IsLive(hSnd) || !hSnd->b3D) return;
    const float dx = hSnd->vPosition[0] - m_vListenerPosition[0];
    const float dy = hSnd->vPosition[1] - m_vListenerPosition[1];
    const float dz = hSnd->vPosition[2] - m_vListenerPosition[2];
    SetSoundVolume(hSnd, DistanceLevel(std::sqrt(dx * dx + dy * dy + dz * dz), hSnd->fRange));
}

// Volumes are not recomputed here; they follow the new position at the next Update.
void CSoundMgr::SetListenerPosition(const D3DVECTOR& position) {
    if (!m_pListener) return;
    TakeMusicLock();
    m_pListener->SetPosition(position.x, position.y, position.z, DS3D_DEFERRED);
    ReleaseMusicLock();
    m_vListenerPosition[0] = position.x;
    m_vListenerPosition[1] = position.y;
    m_vListenerPosition[2] = position.z;
}

void CSoundMgr::SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& up) {
    if (!m_pListener) return;
    TakeMusicLock();
    m_pListener->SetOrientation(front.x, front.y, front.z, up.x, up.y, up.z, DS3D_DEFERRED);
    ReleaseMusicLock();
}

// The listener's commit applies the deferred settings of the 3D buffers as well, not just its own.
// Without a listener nothing is committed.
void CSoundMgr::CommitDeferredSettings() {
    if (!m_pListener) return;
    TakeMusicLock();
    m_pListener->CommitDeferredSettings();
    ReleaseMusicLock();
}

// Set the listener's position before this, since the fades are computed from it. Finished sounds
// are removed last, after the walk over the list.
void CSoundMgr::Update() {
    for (strSound* s = m_pHead; s; s = s->pNext)
        if (s->b3D) ApplyDistanceAttenuation(HandleOf(s));
    CommitDeferredSettings();
    DeleteFinishedSounds();
}

void CSoundMgr::SetVolume(float x) {
    // The square root lifts the lower part of the scale: 0.25 becomes a master volume of 0.5,
    // which at full level gives -2000.
    m_fMasterVolume = std::sqrt(Clamp(x, 0.0f, 1.0f));
    // No level is stored with a sound, so each one is set to full level under the new master
    // volume; 3D sounds get their distance level back at the next Update.
    for (strSound* s = m_pHead; s; s = s->pNext) SetSoundVolume(HandleOf(s), 1.0f);
}

// Later calls of CreateSound for this name take the samples from memory. Returns false if the name
// is null or the file cannot be loaded.
bool CSoundMgr::PrecacheSound(const char* waveFileName) {
    if (!waveFileName) return false;
    return SoundCache.LoadToCache(waveFileName);
}

// Existing sounds go on playing, as their buffers hold their own copies; a lost buffer is then
// refilled from disk.
void CSoundMgr::ClearSoundCache() { SoundCache.Clear(); }

// The old track is ended before the new file is looked for, so a missing file leaves silence. If
// opening fails the music object is deleted again, and m_pMusic is non-null only while a track is
// open.
void CSoundMgr::Music_Play(const char* oggFileName, bool loop) {
    if (!oggFileName) return;
    Trace("Music_Play");
    Music_Stop();
    Music_Release();
    if (!FileExists(oggFileName)) {
        Console.Print(" ");
        Console.Print("ERROR in CSoundMgr::Music_Play(): Music file doesn't exist!");
        PrintName("Music File: %s", oggFileName);
        Console.Print(" ");
        Trace("exiting Music_Play");
        return;
    }
    if (m_pDS) {
        m_pMusic = new CMusicThread(m_pDS);
        Debug.AddAllocation("CMusicThread");
        if (!m_pMusic->Open(oggFileName)) {
            Console.Print(" ");
            Console.Print("ERROR in CSoundMgr::Music_Play(): loading failed...");
            PrintName("Music File: %s", oggFileName);
            Console.Print(" ");
            Music_Release();
        } else {
            m_pMusic->Play(m_fMusicVolume, 0.0, loop);
        }
    }
    Trace("exiting Music_Play");
}

void CSoundMgr::Music_Stop() {
    if (m_pMusic) m_pMusic->Stop();
}

// With m_pMusic null again the lock methods do nothing, so this must not be called between taking
// and releasing the lock.
void CSoundMgr::Music_Release() {
    if (!m_pMusic) return;
    delete m_pMusic;
    Debug.RemoveAllocation("CMusicThread");
    m_pMusic = nullptr;
}

void CSoundMgr::Music_Pause() {
    if (m_pMusic) m_pMusic->Pause();
}

void CSoundMgr::Music_Resume() {
    if (m_pMusic) m_pMusic->Resume();
}

bool CSoundMgr::Music_IsPlaying() { return m_pMusic && m_pMusic->IsPlaying(); }

// Remembers x for the next track even when none is playing. The power curve raises quiet settings
// and keeps the top below full: 1 gives about 0.74 and 0 gives 0, and a negative x counts as 0.
void CSoundMgr::Music_SetVolume(float x) {
    m_fMusicVolume = x;
    if (m_pMusic) m_pMusic->SetVolume(std::pow(0.3 * (x > 0.0f ? x : 0.0f), 0.25));
}
