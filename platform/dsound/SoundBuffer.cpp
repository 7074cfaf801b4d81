/*
 * Plays a secondary buffer's memory through an OpenAL source. Callers write straight into the
 * memory through Lock; short chunks of it are converted to 16 bits and queued on the source, with
 * m_queue mirroring that queue so the play cursor can be computed. Play starts the feeding, and
 * Service takes back played chunks, tops up the queue and notices the end. The engine's mutex
 * guards the source and the playing state: the interface methods take it, while helpers such as
 * Service, TopUp, Flush, Lose and View expect it held. 3D settings exist twice, pending and
 * applied, so that deferred changes can wait for a commit.
 */
#include "platform/dsound/SoundBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace dsound {

namespace {

// Any other flag makes Create fail, DSBCAPS_PRIMARYBUFFER among them.
constexpr DWORD kSecondaryFlags = DSBCAPS_STATIC | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                                  DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE;
constexpr DWORD kMinBufferBytes = 4;
constexpr DWORD kMaxBufferBytes = 0x0FFFFFFF;
// The smallest chunk worth an OpenAL buffer of its own.
constexpr DWORD kMinChunkFrames = 64;

// 8-bit samples are unsigned with silence at 128: 128 becomes 0, 0 becomes -32768 and 255 becomes
// 32512. 16-bit samples are copied out with memcpy because the byte pointer carries no promise of
// alignment.
int16_t SampleAt(const uint8_t* p, bool b16) {
    if (!b16) return static_cast<int16_t>((static_cast<int>(p[0]) - 128) * 256);
    int16_t s;
    std::memcpy(&s, p, sizeof(s));
    return s;
}

}

// Built in two stages: the constructor only allocates memory and may throw, while MakeSource needs
// the engine's mutex and reports failure by its result. The caller gets a pointer only when both
// have succeeded.
HRESULT SoundBuffer::Create(const std::shared_ptr<AudioEngine>& engine, const DSBUFFERDESC& desc,
                            SoundBuffer** ppBuffer) {
    *ppBuffer = nullptr;
    if ((desc.dwFlags & ~kSecondaryFlags) != 0 || !desc.lpwfxFormat) return DSERR_INVALIDPARAM;
    const WAVEFORMATEX& format = *desc.lpwfxFormat;
    if (!IsPlayableFormat(format)) return DSERR_BADFORMAT;
    // The buffer must hold at least one whole frame; otherwise the playable length would round
    // down to 0 and the cursor's modulo would divide by zero.
    if (desc.dwBufferBytes < kMinBufferBytes || desc.dwBufferBytes > kMaxBufferBytes ||
        desc.dwBufferBytes < format.nBlockAlign)
        return DSERR_INVALIDPARAM;
    // A positioned sound is a point source: one channel, no pan of its own.
    if ((desc.dwFlags & DSBCAPS_CTRL3D) != 0 && (format.nChannels != 1 || (desc.dwFlags & DSBCAPS_CTRLPAN) != 0))
        return DSERR_INVALIDPARAM;

    SoundBuffer* pBuffer = nullptr;
    try {
        pBuffer = new SoundBuffer(engine, desc);
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    bool bMade;
    {
        // The buffer is registered only once it has a source, and under the same lock, so the
        // engine does not meet one that is half made.
        std::lock_guard<std::mutex> lock(engine->Mutex());
        bMade = pBuffer->MakeSource();
        if (bMade) engine->Register(pBuffer);
    }
    if (!bMade) {
        // Deleted outside the locked scope above: the destructor takes the same mutex, which is
        // not recursive.
        delete pBuffer;
        return DSERR_ALLOCATED;
    }
    *ppBuffer = pBuffer;
    return DS_OK;
}

SoundBuffer::SoundBuffer(const std::shared_ptr<AudioEngine>& engine, const DSBUFFERDESC& desc)
    : m_engine(engine), m_dwFlags(desc.dwFlags), m_format(*desc.lpwfxFormat), m_data(desc.dwBufferBytes, 0) {
    // The structure was copied without any extra format bytes that may have followed it, so their
    // count is cleared.
    m_format.cbSize = 0;
    // The part that plays is cut to whole frames: 1003 bytes of 4-byte frames play as 1000. Lock
    // still reaches all 1003.
    m_dwPlayBytes = desc.dwBufferBytes - desc.dwBufferBytes % m_format.nBlockAlign;
    m_dwFrequency = m_format.nSamplesPerSec;
}

// The buffer leaves the engine's list before its OpenAL objects go. The source must be stopped and
// detached first, because OpenAL refuses to delete a buffer still attached to a source. This also
// runs after a failed MakeSource, so Unregister has to accept a buffer that was not registered.
SoundBuffer::~SoundBuffer() {
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    m_engine->Unregister(this);
    if (m_uiSource) {
        alSourceStop(m_uiSource);
        alSourcei(m_uiSource, AL_BUFFER, 0);
        alDeleteSources(1, &m_uiSource);
    }
    for (const Chunk& chunk : m_queue) alDeleteBuffers(1, &chunk.uiBuffer);
    if (!m_freeBuffers.empty()) alDeleteBuffers(static_cast<ALsizei>(m_freeBuffers.size()), m_freeBuffers.data());
}

bool SoundBuffer::MakeSource() {
    // Clears an error left by an earlier call, so that the check below speaks only of
    // alGenSources.
    alGetError();
    alGenSources(1, &m_uiSource);
    if (alGetError() != AL_NO_ERROR) {
        // Zero marks that there is no source, which the destructor tests.
        m_uiSource = 0;
        return false;
    }
    alSourcef(m_uiSource, AL_PITCH, 1.0f);
    if (Is3D()) {
        alSourcei(m_uiSource, AL_SOURCE_RELATIVE, AL_FALSE);
        Apply3D();
    } else {
        // 2D data is fed as stereo with the pan already applied, straight to the two speakers.
        alSourcei(m_uiSource, AL_SOURCE_RELATIVE, AL_TRUE);
        // Placed at the listener's own position, with no rolloff, the sound keeps its level
        // wherever the listener moves.
        alSource3f(m_uiSource, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(m_uiSource, AL_ROLLOFF_FACTOR, 0.0f);
        if (alIsExtensionPresent("AL_SOFT_direct_channels")) alSourcei(m_uiSource, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    // The gain must be set here even though UpdateMute follows, since that one touches the gain
    // only when the muted state changes.
    ApplyGain();
    UpdateMute();
    return true;
}

ULONG SoundBuffer::AddRef() { return ++m_ulRefs; }

// Must not be called with the engine's mutex held: the last release runs the destructor, which
// locks it.
ULONG SoundBuffer::Release() {
    const ULONG ulLeft = --m_ulRefs;
    if (ulLeft == 0) delete this;
    return ulLeft;
}

HRESULT SoundBuffer::QueryInterface(REFIID riid, LPVOID* ppvObject) {
    if (!ppvObject) return E_INVALIDARG;
    *ppvObject = nullptr;
    // The 3D interface exists only on buffers created with 3D control. It shares this object's
    // reference count.
    if (Is3D() && std::memcmp(&riid, &IID_IDirectSound3DBuffer, sizeof(GUID)) == 0) {
        *ppvObject = static_cast<IDirectSound3DBuffer*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// Playing and the play cursor.

DWORD SoundBuffer::PlayCursor() const {
    // While stopped the source has no queue to ask, so the position saved by Stop,
    // SetCurrentPosition or the end of the sound is the answer.
    if (!m_bPlaying) return m_dwPosition;
    // The sample offset counts from the first buffer still queued, which the queue's front mirrors.
    ALint iOffset = 0;
    alGetSourcei(m_uiSource, AL_SAMPLE_OFFSET, &iOffset);
    const uint64_t start = m_queue.empty() ? m_dwFeedPos : m_queue.front().dwPos;
    // A front chunk at byte 4000 and an offset of 250 frames of 4 bytes give 5000, which wraps to
    // 200 in a buffer of 4800. The sum is made in 64 bits so that it cannot overflow before the
    // wrap.
    const uint64_t pos = start + static_cast<uint64_t>(std::max(iOffset, 0)) * m_format.nBlockAlign;
    return static_cast<DWORD>(pos % m_dwPlayBytes);
}

// Expects an empty queue: callers come here from the stopped state or right after Flush. Data is
// queued before the source starts, as a source with nothing queued would stop at once.
void SoundBuffer::StartFeeding(DWORD dwFrom) {
    m_dwFeedPos = dwFrom;
    m_bFedToEnd = false;
    TopUp();
    alSourcePlay(m_uiSource);
}

// Setting the source's buffer to 0 is allowed once it is stopped and drops the whole queue, chunks
// not yet played included. The play cursor is lost with it, so whoever needs it must read it
// first.
void SoundBuffer::Flush() {
    alSourceStop(m_uiSource);
    alSourcei(m_uiSource, AL_BUFFER, 0);
    for (const Chunk& chunk : m_queue) m_freeBuffers.push_back(chunk.uiBuffer);
    m_queue.clear();
}

void SoundBuffer::TopUp() {
    // Keep one and a half mixing periods queued: the mixer takes a whole period at a time and the
    // feeder turns several times per period, and data written just ahead of the play cursor (a stream
    // refilled late) is still picked up.
    const double fPeriod =
        static_cast<double>(m_engine->PeriodFrames()) * m_dwFrequency / static_cast<double>(m_engine->OutputRate());
    // The period is counted in frames of this sound at its current frequency. With 1024 output
    // frames at 44100 Hz and a sound at 22050 Hz it is 512 frames, the chunk 128 and the target
    // 512 + 256 = 768, one and a half periods.
    const DWORD dwChunk = std::max(kMinChunkFrames, static_cast<DWORD>(std::ceil(fPeriod / 4.0)));
    const DWORD dwTarget = static_cast<DWORD>(std::ceil(fPeriod)) + 2 * dwChunk;
    DWORD dwQueued = 0;
    // Counts whole chunks, including the played part of the front one, so what is really left
    // ahead can be up to a chunk less than the target.
    for (const Chunk& chunk : m_queue) dwQueued += chunk.dwFrames;
    while (dwQueued < dwTarget && !m_bFedToEnd) {
        DWORD dwFrames = dwChunk;
        // Without looping the last chunk is cut at the end of the data; with looping it stays full
        // and QueueChunk wraps round.
        if (!m_bLooping) dwFrames = std::min(dwFrames, (m_dwPlayBytes - m_dwFeedPos) / m_format.nBlockAlign);
        if (dwFrames == 0) {
            m_bFedToEnd = true;
            break;
        }
        const size_t before = m_queue.size();
        QueueChunk(dwFrames);
        // An unchanged queue means that OpenAL gave no buffer. Without this exit the loop would
        // count frames that were not queued.
        if (m_queue.size() == before) break;
        dwQueued += dwFrames;
    }
}

void SoundBuffer::QueueChunk(DWORD dwFrames) {
    const bool b16 = m_format.wBitsPerSample == 16;
    const DWORD dwSampleBytes = m_format.wBitsPerSample / 8;
    const bool bStereoIn = m_format.nChannels == 2;
    // OpenAL positions only mono data, so a 3D sound stays at one channel. 2D sound becomes stereo
    // even from a mono source, to carry the pan.
    const int iOutChannels = Is3D() ? 1 : 2;
    m_scratch.resize(static_cast<size_t>(dwFrames) * iOutChannels);
    DWORD dwPos = m_dwFeedPos;
    for (DWORD f = 0; f < dwFrames; ++f) {
        const uint8_t* p = m_data.data() + dwPos;
        const int16_t left = SampleAt(p, b16);
        if (iOutChannels == 1) {
            m_scratch[f] = left;
        } else {
            const int16_t right = bStereoIn ? SampleAt(p + dwSampleBytes, b16) : left;
            // The gains lie between 0 and 1, so the product still fits 16 bits: -20000 at 0.5
            // becomes -10000.
            m_scratch[2 * f] = static_cast<int16_t>(std::lrint(left * m_fLeftGain));
            m_scratch[2 * f + 1] = static_cast<int16_t>(std::lrint(right * m_fRightGain));
        }
        dwPos += m_format.nBlockAlign;
        // Tested after each frame, so a short loop may repeat within one chunk: 64 frames from a
        // loop of 10, starting at its first frame, play it six times and end 4 frames in.
        if (dwPos >= m_dwPlayBytes) dwPos = 0;
    }

    ALuint uiBuffer = 0;
    // Buffers on the free list have been taken off the source, so they can be refilled; new ones
    // are made only when the list is empty.
    if (!m_freeBuffers.empty()) {
        uiBuffer = m_freeBuffers.back();
        m_freeBuffers.pop_back();
    } else {
        alGetError();
        alGenBuffers(1, &uiBuffer);
        if (alGetError() != AL_NO_ERROR) return;
    }
    // The data carries the format's own sample rate. A changed frequency acts through the source's
    // pitch instead, so it also reaches chunks already queued.
    alBufferData(uiBuffer, iOutChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, m_scratch.data(),
                 static_cast<ALsizei>(m_scratch.size() * sizeof(int16_t)),
                 static_cast<ALsizei>(m_format.nSamplesPerSec));
    alSourceQueueBuffers(m_uiSource, 1, &uiBuffer);
    // Added in the same order as on the source; PlayCursor relies on the front entry being the
    // source's first buffer.
    m_queue.push_back({m_dwFeedPos, dwFrames, uiBuffer});
    // Must come before the feed position moves: dwPos has already wrapped to 0 at the end of the
    // data and could not show that it was reached.
    if (!m_bLooping && m_dwFeedPos + dwFrames * m_format.nBlockAlign >= m_dwPlayBytes) m_bFedToEnd = true;
    m_dwFeedPos = dwPos;
}

// Takes chunks off the source and the mirror together, oldest first, and keeps their buffers for
// reuse. The count must not exceed what OpenAL reports as processed, since it refuses to unqueue a
// buffer still to be played.
void SoundBuffer::UnqueueFront(int iCount) {
    for (int i = 0; i < iCount && !m_queue.empty(); ++i) {
        ALuint uiBuffer = m_queue.front().uiBuffer;
        alSourceUnqueueBuffers(m_uiSource, 1, &uiBuffer);
        m_freeBuffers.push_back(uiBuffer);
        m_queue.pop_front();
    }
}

void SoundBuffer::Service() {
    if (!m_bPlaying) return;
    ALint iState = AL_STOPPED;
    ALint iProcessed = 0;
    // The state is read before the processed count. If it says stopped, the count that follows
    // covers the whole queue; the other way round, a source stopping between the two calls would
    // leave its last chunk in the queue to be played again.
    alGetSourcei(m_uiSource, AL_SOURCE_STATE, &iState);
    alGetSourcei(m_uiSource, AL_BUFFERS_PROCESSED, &iProcessed);
    UnqueueFront(iProcessed);
    // Only a source that stopped after the last data was queued has finished. One that stopped
    // with data still to feed has run dry and is started again below.
    if (iState == AL_STOPPED && m_queue.empty() && m_bFedToEnd) {
        m_bPlaying = false;
        // A finished sound goes back to the start, so the next Play repeats it from the beginning.
        m_dwPosition = 0;
        return;
    }
    TopUp();
    // A source that ran dry (the feeder was late) goes on from where the data ended.
    if (iState != AL_PLAYING) alSourcePlay(m_uiSource);
}

HRESULT SoundBuffer::Play(DWORD, DWORD, DWORD dwFlags) {
    if ((dwFlags & ~DSBPLAY_LOOPING) != 0) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    if (m_bLost) return DSERR_BUFFERLOST;
    m_bLooping = (dwFlags & DSBPLAY_LOOPING) != 0;
    // Playing a sound that already plays does not restart it and changes only the looping. Once
    // the end has been fed, the feed position stands at 0 again, so clearing the flag lets a new
    // loop go on from the start.
    if (m_bPlaying) {
        if (m_bLooping) m_bFedToEnd = false;
        return DS_OK;
    }
    m_bPlaying = true;
    // Goes on from where Stop or SetCurrentPosition left the cursor.
    StartFeeding(m_dwPosition);
    m_engine->Kick();
    return DS_OK;
}

HRESULT SoundBuffer::Stop() {
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    if (m_bPlaying) {
        // Read before Flush, which throws away the queue and the source offset it is computed
        // from.
        m_dwPosition = PlayCursor();
        Flush();
        m_bPlaying = false;
    }
    return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD dwNewPosition) {
    if (dwNewPosition >= m_dwPlayBytes) return DSERR_INVALIDPARAM;
    // Rounded down to a whole frame: 1003 becomes 1000 with 4-byte frames. Starting inside a frame
    // would mix up channels and sample bytes.
    const DWORD dwPos = dwNewPosition - dwNewPosition % m_format.nBlockAlign;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    if (m_bPlaying) {
        // Chunks from the old position are dropped, so the jump is heard without playing them out
        // first.
        Flush();
        StartFeeding(dwPos);
    } else {
        m_dwPosition = dwPos;
    }
    return DS_OK;
}

HRESULT SoundBuffer::GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) {
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    // Brings the state up to date first, so that a sound that has just ended is reported at
    // position 0. Either result pointer may be null.
    Service();
    if (pdwCurrentPlayCursor) *pdwCurrentPlayCursor = PlayCursor();
    // Everything up to the end of the queued data is already on its way; beyond it writing is safe.
    if (pdwCurrentWriteCursor) *pdwCurrentWriteCursor = m_bPlaying ? m_dwFeedPos % m_dwPlayBytes : m_dwPosition;
    return DS_OK;
}

HRESULT SoundBuffer::GetStatus(LPDWORD pdwStatus) {
    if (!pdwStatus) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    // Without this a finished sound would still count as playing until the next service.
    Service();
    *pdwStatus = (m_bPlaying ? DSBSTATUS_PLAYING : 0) | (m_bLost ? DSBSTATUS_BUFFERLOST : 0);
    return DS_OK;
}

// The memory.

HRESULT SoundBuffer::Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1,
                          LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2, DWORD dwFlags) {
    // The second pointer and its size are optional; the first pair is required.
    if (!ppvAudioPtr1 || !pdwAudioBytes1 || (dwFlags & ~DSBLOCK_ENTIREBUFFER) != 0) return DSERR_INVALIDPARAM;
    const DWORD dwSize = static_cast<DWORD>(m_data.size());
    if ((dwFlags & DSBLOCK_ENTIREBUFFER) != 0) {
        dwOffset = 0;
        dwBytes = dwSize;
    }
    if (dwOffset >= dwSize || dwBytes == 0 || dwBytes > dwSize) return DSERR_INVALIDPARAM;
    {
        std::lock_guard<std::mutex> lock(m_engine->Mutex());
        if (m_bLost) return DSERR_BUFFERLOST;
    }
    // A range past the end continues at the start: 300 bytes at offset 900 of a 1000-byte buffer
    // give 100 bytes there and 200 from the beginning. The pointers lead into the memory the
    // feeder reads, so no copy is made at Unlock.
    const DWORD dwFirst = std::min(dwBytes, dwSize - dwOffset);
    const DWORD dwSecond = dwBytes - dwFirst;
    *ppvAudioPtr1 = m_data.data() + dwOffset;
    *pdwAudioBytes1 = dwFirst;
    if (ppvAudioPtr2) *ppvAudioPtr2 = dwSecond != 0 ? m_data.data() : nullptr;
    // A caller that takes no second pointer is told 0 bytes for it and can see from the first size
    // that it got less than it asked for.
    if (pdwAudioBytes2) *pdwAudioBytes2 = ppvAudioPtr2 ? dwSecond : 0;
    return DS_OK;
}

// The data is already in place, so this only checks that the pointers could have come from Lock.
// The second part can only begin at the start of the memory, the one place a wrapped range
// continues.
HRESULT SoundBuffer::Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2, DWORD dwAudioBytes2) {
    const uint8_t* pBegin = m_data.data();
    const uint8_t* pEnd = pBegin + m_data.size();
    const uint8_t* p1 = static_cast<const uint8_t*>(pvAudioPtr1);
    // The size is compared with the room left after the pointer, which avoids an addition that
    // could overflow.
    if (!p1 || p1 < pBegin || p1 >= pEnd || dwAudioBytes1 > static_cast<size_t>(pEnd - p1)) return DSERR_INVALIDPARAM;
    if (pvAudioPtr2 && (pvAudioPtr2 != pBegin || dwAudioBytes2 > m_data.size())) return DSERR_INVALIDPARAM;
    return DS_OK;
}

HRESULT SoundBuffer::SetFormat(LPCWAVEFORMATEX) { return DSERR_INVALIDCALL; }

HRESULT SoundBuffer::Restore() {
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    // Only the flag is cleared. The contents were zeroed when the buffer was lost, so the caller
    // has to write its sound again before playing.
    m_bLost = false;
    return DS_OK;
}

// Runs with the engine's mutex held by the caller. The source itself is kept, so volume, pan and
// 3D settings outlast the loss.
void SoundBuffer::Lose() {
    if (m_bPlaying) {
        Flush();
        m_bPlaying = false;
    }
    m_dwPosition = 0;
    std::fill(m_data.begin(), m_data.end(), 0);
    m_bLost = true;
}

// Volume, pan and frequency.

void SoundBuffer::ApplyGain() { alSourcef(m_uiSource, AL_GAIN, m_bMuted ? 0.0f : VolumeToGain(m_lVolume)); }

HRESULT SoundBuffer::SetVolume(LONG lVolume) {
    if ((m_dwFlags & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
    if (lVolume < DSBVOLUME_MIN || lVolume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    m_lVolume = lVolume;
    // While the buffer is muted by distance this keeps the gain at 0; the new volume is stored and
    // heard when the mute ends.
    ApplyGain();
    return DS_OK;
}

HRESULT SoundBuffer::GetVolume(LPLONG plVolume) {
    if ((m_dwFlags & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
    if (!plVolume) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    *plVolume = m_lVolume;
    return DS_OK;
}

HRESULT SoundBuffer::SetPan(LONG lPan) {
    if ((m_dwFlags & DSBCAPS_CTRLPAN) == 0) return DSERR_CONTROLUNAVAIL;
    if (lPan < DSBPAN_LEFT || lPan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    m_lPan = lPan;
    // Heard from the next chunk the feeder queues.
    PanToGains(lPan, &m_fLeftGain, &m_fRightGain);
    return DS_OK;
}

HRESULT SoundBuffer::GetPan(LPLONG plPan) {
    if ((m_dwFlags & DSBCAPS_CTRLPAN) == 0) return DSERR_CONTROLUNAVAIL;
    if (!plPan) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    *plPan = m_lPan;
    return DS_OK;
}

HRESULT SoundBuffer::SetFrequency(DWORD dwFrequency) {
    if ((m_dwFlags & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
    if (dwFrequency < DSBFREQUENCY_MIN || dwFrequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    m_dwFrequency = dwFrequency;
    // The pitch is the ratio to the recorded rate: 44100 on a sound of 22050 Hz gives 2.0. TopUp
    // reads the new frequency too and queues more frames, as they are used up faster.
    alSourcef(m_uiSource, AL_PITCH, static_cast<float>(dwFrequency) / static_cast<float>(m_format.nSamplesPerSec));
    return DS_OK;
}

HRESULT SoundBuffer::GetFrequency(LPDWORD pdwFrequency) {
    if ((m_dwFlags & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
    if (!pdwFrequency) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    *pdwFrequency = m_dwFrequency;
    return DS_OK;
}

// 3D.

template <typename Change>
HRESULT SoundBuffer::Change3D(DWORD dwApply, Change change) {
    if (!IsValidApply(dwApply)) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    // The pending copy takes each change, deferred or not. An immediate one is then run on the
    // applied copy alone, so earlier deferred changes keep waiting: after a deferred SetPosition,
    // an immediate SetMinDistance changes the distance now and leaves the position for the commit.
    change(m_pending3d);
    if (dwApply == DS3D_IMMEDIATE) {
        change(m_3d);
        Apply3D();
        UpdateMute();
    } else {
        m_b3dDirty = true;
    }
    return DS_OK;
}

void SoundBuffer::CommitDeferred3D() {
    if (!m_b3dDirty) return;
    // The pending copy holds the immediate changes too, so copying it whole undoes none of them.
    m_3d = m_pending3d;
    m_b3dDirty = false;
    Apply3D();
}

void SoundBuffer::Apply3D() {
    // Left-handed to OpenAL's right-handed coordinates: z turns round.
    alSource3f(m_uiSource, AL_POSITION, m_3d.position[0], m_3d.position[1], -m_3d.position[2]);
    alSource3f(m_uiSource, AL_VELOCITY, m_3d.velocity[0], m_3d.velocity[1], -m_3d.velocity[2]);
    alSourcef(m_uiSource, AL_REFERENCE_DISTANCE, m_3d.fMinDistance);
    alSourcef(m_uiSource, AL_MAX_DISTANCE, m_3d.fMaxDistance);
    // OpenAL keeps the rolloff factor on each source while DirectSound keeps it on the listener,
    // so a new listener factor reaches this source only when this runs again.
    alSourcef(m_uiSource, AL_ROLLOFF_FACTOR, m_engine->Listener().fRolloffFactor);
}

void SoundBuffer::UpdateMute() {
    if ((m_dwFlags & DSBCAPS_MUTE3DATMAXDISTANCE) == 0 || !Is3D()) return;
    const float* pListener = m_engine->Listener().position;
    const float dx = m_3d.position[0] - pListener[0];
    const float dy = m_3d.position[1] - pListener[1];
    const float dz = m_3d.position[2] - pListener[2];
    // Squares are compared to save the root: with a maximum of 100, offsets of 60 and 80 give
    // exactly 10000 and stay audible, and anything farther is muted. Both positions are in
    // DirectSound's coordinates, so z needs no turn.
    const bool bMuted = dx * dx + dy * dy + dz * dz > m_3d.fMaxDistance * m_3d.fMaxDistance;
    if (bMuted != m_bMuted) {
        m_bMuted = bMuted;
        ApplyGain();
    }
}

HRESULT SoundBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) {
    return Change3D(dwApply, [&](Params3D& p) {
        p.position[0] = x;
        p.position[1] = y;
        p.position[2] = z;
    });
}

HRESULT SoundBuffer::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) {
    return Change3D(dwApply, [&](Params3D& p) {
        p.velocity[0] = x;
        p.velocity[1] = y;
        p.velocity[2] = z;
    });
}

HRESULT SoundBuffer::SetMinDistance(D3DVALUE flMinDistance, DWORD dwApply) {
    // The negated test refuses NaN as well as zero and negative distances.
    if (!(flMinDistance > 0.0f)) return DSERR_INVALIDPARAM;
    return Change3D(dwApply, [&](Params3D& p) { p.fMinDistance = flMinDistance; });
}

HRESULT SoundBuffer::SetMaxDistance(D3DVALUE flMaxDistance, DWORD dwApply) {
    if (!(flMaxDistance > 0.0f)) return DSERR_INVALIDPARAM;
    return Change3D(dwApply, [&](Params3D& p) { p.fMaxDistance = flMaxDistance; });
}

HRESULT SoundBuffer::SetMode(DWORD dwMode, DWORD dwApply) {
    // Positions are always in world space: normal is the one mode there is.
    if (dwMode != DS3DMODE_NORMAL) return DSERR_INVALIDPARAM;
    // Nothing is changed, but the apply mode is still checked as in the other setters.
    return Change3D(dwApply, [](Params3D&) {});
}

// Answers from the pending copy, as the distance getters do, so a deferred value is read back
// before it is committed.
HRESULT SoundBuffer::GetPosition(D3DVECTOR* pvPosition) {
    if (!pvPosition) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    *pvPosition = {m_pending3d.position[0], m_pending3d.position[1], m_pending3d.position[2]};
    return DS_OK;
}

HRESULT SoundBuffer::GetMinDistance(D3DVALUE* pflMinDistance) {
    if (!pflMinDistance) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    *pflMinDistance = m_pending3d.fMinDistance;
    return DS_OK;
}

HRESULT SoundBuffer::GetMaxDistance(D3DVALUE* pflMaxDistance) {
    if (!pflMaxDistance) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(m_engine->Mutex());
    *pflMaxDistance = m_pending3d.fMaxDistance;
    return DS_OK;
}

// Expects the engine's mutex to be held, as ViewSource does. The pan gains come from this object
// because OpenAL does not know them: they are already mixed into the samples.
void SoundBuffer::View(SourceView* pView) const {
    alGetSourcef(m_uiSource, AL_GAIN, &pView->fGain);
    alGetSourcef(m_uiSource, AL_PITCH, &pView->fPitch);
    alGetSource3f(m_uiSource, AL_POSITION, &pView->position[0], &pView->position[1], &pView->position[2]);
    alGetSourcef(m_uiSource, AL_REFERENCE_DISTANCE, &pView->fReferenceDistance);
    alGetSourcef(m_uiSource, AL_MAX_DISTANCE, &pView->fMaxDistance);
    alGetSourcef(m_uiSource, AL_ROLLOFF_FACTOR, &pView->fRolloffFactor);
    ALint iRelative = AL_FALSE;
    alGetSourcei(m_uiSource, AL_SOURCE_RELATIVE, &iRelative);
    pView->bRelative = iRelative == AL_TRUE;
    pView->fLeftGain = m_fLeftGain;
    pView->fRightGain = m_fRightGain;
}

}
