// The device, the primary buffer with the 3D listener, and the layer's entry points.
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/dsound/AudioEngine.h"
#include "platform/dsound/DSoundInternal.h"
#include "platform/dsound/DSoundTestControl.h"
#include "platform/dsound/SoundBuffer.h"

// The two identifiers differ only in their first field, so an interface is told from its neighbour
// by comparing the whole GUID.
const IID IID_IDirectSound3DBuffer = {0x6b3d2a10, 0x51c4, 0x4e0b, {0x9a, 0x27, 0x3d, 0x1f, 0x58, 0x0c, 0x42, 0x11}};
const IID IID_IDirectSound3DListener = {0x6b3d2a11, 0x51c4, 0x4e0b, {0x9a, 0x27, 0x3d, 0x1f, 0x58, 0x0c, 0x42, 0x11}};

namespace dsound {

namespace {

// A buffer description is accepted at its size here and at its size in the 32-bit DirectSound
// interface, which callers may have written down as a number.
constexpr DWORD kDescriptionSize32 = 36;
// CreateSoundBuffer refuses a primary description with any bit outside this set, so volume, pan or
// frequency control cannot be asked of the primary buffer.
constexpr DWORD kPrimaryFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
constexpr float kMaxRolloffFactor = 10.0f;
// Hundredths of a decibel per decade of linear gain.
constexpr float kCentibelsPerDecade = 2000.0f;

// Atomic because SetNoDevice and DirectSoundCreate8 touch it without a lock. It is read only at
// creation, so a device that is already open carries on when it is set.
std::atomic<bool> g_bNoDevice{false};

// The fields of a GUID fill its 16 bytes without padding, so equal bytes mean equal values.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

void SetVector(float v[3], D3DVALUE x, D3DVALUE y, D3DVALUE z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// The primary buffer stands for the mixer's output: its format sets the output rate, and with
// CTRL3D it carries the one listener of the process.
class PrimaryBuffer final : public IDirectSoundBuffer, public IDirectSound3DListener {
public:
    // The priority is a snapshot: a cooperative level set after creation does not change what
    // SetFormat allows on this buffer. The reference count starts at one, which belongs to the
    // creator.
    PrimaryBuffer(const std::shared_ptr<AudioEngine>& engine, DWORD dwFlags, bool bPriority)
        : m_engine(engine), m_dwFlags(dwFlags), m_bPriority(bPriority) {}

    ULONG AddRef() override { return ++m_ulRefs; }
    // The count is kept in a local because the object may be gone by the time it is returned. The
    // decrement is atomic, so just one of several threads releasing at once sees zero and deletes.
    ULONG Release() override {
        const ULONG ulLeft = --m_ulRefs;
        if (ulLeft == 0) delete this;
        return ulLeft;
    }

    // The listener interface is a second base of this same object and shares its reference count,
    // so a listener pointer keeps the primary buffer alive and needs its own Release. The
    // static_cast matters: the listener base lies at another address than the first base, and a
    // raw this stored as void* would be the wrong pointer.
    HRESULT QueryInterface(REFIID riid, LPVOID* ppvObject) override {
        if (!ppvObject) return E_INVALIDARG;
        *ppvObject = nullptr;
        if ((m_dwFlags & DSBCAPS_CTRL3D) == 0 || !SameGuid(riid, IID_IDirectSound3DListener)) return E_NOINTERFACE;
        *ppvObject = static_cast<IDirectSound3DListener*>(this);
        AddRef();
        return S_OK;
    }

    // Only the sample rate reaches the engine; the channels and the sample width are just checked
    // for being playable. A buffer made without priority is refused before its format is looked
    // at.
    HRESULT SetFormat(LPCWAVEFORMATEX pcfxFormat) override {
        if (!pcfxFormat) return DSERR_INVALIDPARAM;
        if (!m_bPriority) return DSERR_INVALIDCALL;
        if (!IsPlayableFormat(*pcfxFormat)) return DSERR_BADFORMAT;
        std::lock_guard<std::mutex> lock(m_engine->Mutex());
        return m_engine->SetOutputRate(static_cast<int>(pcfxFormat->nSamplesPerSec)) ? DS_OK : DSERR_BADFORMAT;
    }

    HRESULT GetStatus(LPDWORD pdwStatus) override {
        if (!pdwStatus) return DSERR_INVALIDPARAM;
        // The primary buffer has no playing state of its own, since Play and Stop are refused, so
        // the answer comes from the engine's view of the playing buffers.
        std::lock_guard<std::mutex> lock(m_engine->Mutex());
        *pdwStatus = m_engine->AnyPlaying() ? DSBSTATUS_PLAYING : 0;
        return DS_OK;
    }

    // The mixer's output has no memory, cursor or controls of its own to reach.
    HRESULT GetCurrentPosition(LPDWORD, LPDWORD) override { return DSERR_INVALIDCALL; }
    HRESULT GetFrequency(LPDWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetPan(LPLONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetVolume(LPLONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return DSERR_INVALIDCALL; }
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
    // There is no memory here to lose or bring back, so restoring succeeds with nothing done.
    HRESULT Restore() override { return DS_OK; }

    HRESULT CommitDeferredSettings() override {
        // The mutex is held for the whole commit, so a caller that takes it too sees the settings
        // from before or after, not a mixture.
        std::lock_guard<std::mutex> lock(m_engine->Mutex());
        m_engine->CommitDeferred();
        return DS_OK;
    }

    HRESULT GetOrientation(D3DVECTOR* pvOrientFront, D3DVECTOR* pvOrientTop) override {
        if (!pvOrientFront || !pvOrientTop) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(m_engine->Mutex());
        // This is the pending state, not the one sources take their rolloff from through
        // Listener(). The vectors are returned as stored, without the turn of z that OpenAL needs.
        const ListenerState& state = m_engine->PendingListener();
        *pvOrientFront = {state.front[0], state.front[1], state.front[2]};
        *pvOrientTop = {state.top[0], state.top[1], state.top[2]};
        return DS_OK;
    }

    HRESULT GetPosition(D3DVECTOR* pvPosition) override {
        if (!pvPosition) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(m_engine->Mutex());
        const ListenerState& state = m_engine->PendingListener();
        *pvPosition = {state.position[0], state.position[1], state.position[2]};
        return DS_OK;
    }

    HRESULT SetDistanceFactor(D3DVALUE flDistanceFactor, DWORD dwApply) override {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values; the plain test for <= 0 would let NaN through.
        if (!(flDistanceFactor > 0.0f)) return DSERR_INVALIDPARAM;
        return Change(dwApply, [&](ListenerState& s) { s.fDistanceFactor = flDistanceFactor; });
    }

    HRESULT SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop,
                           D3DVALUE zTop, DWORD dwApply) override {
        // Front and top go in as one change under one lock, so no reader holding the mutex finds a
        // new front paired with an old top.
        return Change(dwApply, [&](ListenerState& s) {
            SetVector(s.front, xFront, yFront, zFront);
            SetVector(s.top, xTop, yTop, zTop);
        });
    }

    HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) override {
        return Change(dwApply, [&](ListenerState& s) { SetVector(s.position, x, y, z); });
    }

    HRESULT SetRolloffFactor(D3DVALUE flRolloffFactor, DWORD dwApply) override {
        // Both ends are allowed, 0 and 10, and NaN fails the comparison and is refused.
        if (!(flRolloffFactor >= 0.0f && flRolloffFactor <= kMaxRolloffFactor)) return DSERR_INVALIDPARAM;
        return Change(dwApply, [&](ListenerState& s) { s.fRolloffFactor = flRolloffFactor; });
    }

    HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) override {
        return Change(dwApply, [&](ListenerState& s) { SetVector(s.velocity, x, y, z); });
    }

private:
    // Private, so the object can only end through Release and cannot be made on the stack.
    ~PrimaryBuffer() override = default;

    // The common path of the listener's setters: the apply mode is checked before the lock is
    // taken, then the engine runs the change on its listener state. The setters check their own
    // values first, so a refused call changes nothing.
    template <typename F>
    HRESULT Change(DWORD dwApply, F change) {
        if (!IsValidApply(dwApply)) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(m_engine->Mutex());
        m_engine->ChangeListener(dwApply, change);
        return DS_OK;
    }

    // Shared ownership: the buffer keeps the engine and its mutex alive even after the DirectSound
    // object that made it is released.
    std::shared_ptr<AudioEngine> m_engine;
    std::atomic<ULONG> m_ulRefs{1};
    const DWORD m_dwFlags;
    const bool m_bPriority;
};

// The device object holds little more than a reference to the engine and the cooperative level. It
// hands the engine on to each buffer it makes and keeps no list of them, so buffers may outlive
// it.
class DirectSound final : public IDirectSound8 {
public:
    explicit DirectSound(const std::shared_ptr<AudioEngine>& engine) : m_engine(engine) {}

    ULONG AddRef() override { return ++m_ulRefs; }
    ULONG Release() override {
        const ULONG ulLeft = --m_ulRefs;
        if (ulLeft == 0) delete this;
        return ulLeft;
    }

    // The window is ignored. The level counts for primary buffers created from now on, so it has
    // to be set before the primary buffer whose format is to be changed.
    HRESULT SetCooperativeLevel(HWND, DWORD dwLevel) override {
        if (dwLevel != DSSCL_PRIORITY) return DSERR_INVALIDPARAM;
        m_dwLevel = dwLevel;
        return DS_OK;
    }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC pcDSBufferDesc, LPDIRECTSOUNDBUFFER* ppDSBuffer,
                              LPUNKNOWN pUnkOuter) override {
        if (!pcDSBufferDesc || !ppDSBuffer) return DSERR_INVALIDPARAM;
        *ppDSBuffer = nullptr;
        if (pUnkOuter) return DSERR_NOAGGREGATION;
        const DSBUFFERDESC& desc = *pcDSBufferDesc;
        if (desc.dwSize != sizeof(DSBUFFERDESC) && desc.dwSize != kDescriptionSize32) return DSERR_INVALIDPARAM;
        if ((desc.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
            // A primary buffer is described by its flags alone: a size or a format here is an
            // error, and the format comes later through SetFormat.
            if ((desc.dwFlags & ~kPrimaryFlags) != 0 || desc.dwBufferBytes != 0 || desc.lpwfxFormat)
                return DSERR_INVALIDPARAM;
            *ppDSBuffer = new PrimaryBuffer(m_engine, desc.dwFlags, m_dwLevel == DSSCL_PRIORITY);
            return DS_OK;
        }
        // Create fills a SoundBuffer pointer, which must be converted to the interface afterwards.
        // On failure it is null, so the caller receives null together with the error.
        SoundBuffer* pBuffer = nullptr;
        const HRESULT hr = SoundBuffer::Create(m_engine, desc, &pBuffer);
        *ppDSBuffer = pBuffer;
        return hr;
    }

private:
    ~DirectSound() override = default;

    std::shared_ptr<AudioEngine> m_engine;
    std::atomic<ULONG> m_ulRefs{1};
    // Stays 0 until SetCooperativeLevel succeeds; a primary buffer made before that refuses
    // SetFormat.
    std::atomic<DWORD> m_dwLevel{0};
};

}

// Gain is 10 to the power of volume / 2000: 0 gives 1.0, -600 about 0.5 and -2000 gives 0.1. The
// minimum is cut to an exact zero, as the formula would still leave a faint 0.00001 at -10000.
// Values above the maximum count as the maximum, so the gain does not exceed 1.
float VolumeToGain(LONG lVolume) {
    if (lVolume <= DSBVOLUME_MIN) return 0.0f;
    return std::pow(10.0f, static_cast<float>(std::min<LONG>(lVolume, DSBVOLUME_MAX)) / kCentibelsPerDecade);
}

// A pan of 1000 keeps the right channel at 1.0 and lowers the left to VolumeToGain(-1000), about
// 0.32; at 10000 the left is silent. In the centre both stay at 1.0.
void PanToGains(LONG lPan, float* pfLeft, float* pfRight) {
    *pfLeft = lPan > 0 ? VolumeToGain(-lPan) : 1.0f;
    *pfRight = lPan < 0 ? VolumeToGain(lPan) : 1.0f;
}

bool ViewSource(IDirectSoundBuffer* pBuffer, SourceView* pView) {
    // The cast gives null for a primary buffer as well as for a null pointer, and both end in
    // false.
    SoundBuffer* pSound = dynamic_cast<SoundBuffer*>(pBuffer);
    const std::shared_ptr<AudioEngine> engine = AudioEngine::Current();
    if (!pSound || !pView || !engine) return false;
    std::lock_guard<std::mutex> lock(engine->Mutex());
    pSound->View(pView);
    return true;
}

bool ViewListener(ListenerView* pView) {
    const std::shared_ptr<AudioEngine> engine = AudioEngine::Current();
    if (!pView || !engine) return false;
    std::lock_guard<std::mutex> lock(engine->Mutex());
    // The numbers come straight from OpenAL and are not turned back into DirectSound's left-handed
    // coordinates.
    alGetListener3f(AL_POSITION, &pView->position[0], &pView->position[1], &pView->position[2]);
    ALfloat orientation[6] = {};
    // OpenAL packs the orientation into six floats, the direction first and the up vector after
    // it.
    alGetListenerfv(AL_ORIENTATION, orientation);
    for (int i = 0; i < 3; ++i) {
        pView->at[i] = orientation[i];
        pView->up[i] = orientation[3 + i];
    }
    return true;
}

int OutputRate() {
    const std::shared_ptr<AudioEngine> engine = AudioEngine::Current();
    if (!engine) return 0;
    std::lock_guard<std::mutex> lock(engine->Mutex());
    return engine->OutputRate();
}

// The vector must exist, as it is emptied before anything else; without an engine the caller is
// left with no samples instead of stale ones.
bool TakeRenderedOutput(std::vector<int16_t>* pSamples) {
    const std::shared_ptr<AudioEngine> engine = AudioEngine::Current();
    pSamples->clear();
    return engine && engine->TakeRendered(pSamples);
}

namespace testcontrol {

void SetNoDevice(bool bNoDevice) { g_bNoDevice = bNoDevice; }

void SetManualClock(bool bManual) { AudioEngine::SetManualClock(bManual); }

// Does nothing while no device is open. Unlike LoseBuffers it calls the engine without taking the
// mutex first.
void RenderAudio(DWORD dwMilliseconds) {
    if (const std::shared_ptr<AudioEngine> engine = AudioEngine::Current()) engine->RenderFor(dwMilliseconds);
}

void LoseBuffers() {
    const std::shared_ptr<AudioEngine> engine = AudioEngine::Current();
    if (!engine) return;
    // Losing a buffer stops its source and empties its queue, and SoundBuffer::Lose takes no lock
    // itself, so the mutex has to be held here.
    std::lock_guard<std::mutex> lock(engine->Mutex());
    engine->LoseBuffers();
}

}

}

// The result is nulled before the later checks, so a failed call leaves no stale pointer behind.
// An aggregating caller is refused before the device is even considered.
HRESULT DirectSoundCreate8(LPCGUID pcGuidDevice, LPDIRECTSOUND8* ppDS8, LPUNKNOWN pUnkOuter) {
    if (!ppDS8) return DSERR_INVALIDPARAM;
    *ppDS8 = nullptr;
    if (pUnkOuter) return DSERR_NOAGGREGATION;
    // Only the default output exists here, named by no identifier or the null one.
    if (pcGuidDevice && !dsound::SameGuid(*pcGuidDevice, GUID{})) return DSERR_NODRIVER;
    // The same error as a failed Acquire just below, so callers cannot tell the forced failure
    // from a real one.
    if (dsound::g_bNoDevice) return DSERR_NODRIVER;
    const std::shared_ptr<dsound::AudioEngine> engine = dsound::AudioEngine::Acquire();
    if (!engine) return DSERR_NODRIVER;
    *ppDS8 = new dsound::DirectSound(engine);
    return DS_OK;
}
