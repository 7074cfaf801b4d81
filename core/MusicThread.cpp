/*
 * Streams Ogg Vorbis music into a looping DirectSound buffer that serves as a ring, kept filled by
 * a worker thread. Open builds source, stream and buffer and starts the worker, which idles until
 * Play rewinds the stream, writes the first stretch and starts the buffer. From then on the worker
 * and IsPlaying both call FillBuffer, which overwrites what has been played and handles the end of
 * the track. A semaphore with a count of one is the lock; it is not recursive, so a method that
 * holds it must not call another that takes it.
 */
#include "core/MusicThread.h"

#include <cstring>

#include "core/Debug.h"
#include "platform/com/Com.h"
#include "platform/win32/Win32System.h"

namespace {

const DWORD kBufferDescSize = 36;
const DWORD kStreamFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_STATIC;
// Play starts the ring with 3584 bytes written ahead of the play cursor.
const DWORD kPrimePosition = 4096;
const DWORD kStartPosition = 1024;
const DWORD kRefillPauseMs = 20;
const DWORD kEndPauseMs = 1;
const int kMinRate = 100;
const int kMaxRate = 200000;

// When set, Start makes the lock but no thread, and the refilling has to be driven through
// RefillStep.
std::atomic<bool> g_bSteppedForTest{false};

}

void Thread::SetSteppedForTest(bool stepped) { g_bSteppedForTest = stepped; }

Thread::~Thread() { Stop(); }

DWORD Thread::Run() { return 0; }

DWORD Thread::ThreadProc(LPVOID self) { return static_cast<Thread*>(self)->Run(); }

void Thread::Start() {
    if (m_hThread) Stop();
    m_bRun = true;
    m_hLock = CreateSemaphore(nullptr, 1, 1, nullptr);
    if (m_hLock && g_bSteppedForTest) return;
    // No worker without its lock.
    m_hThread = m_hLock ? CreateThread(nullptr, 0, ThreadProc, this, 0, &m_dwThreadId) : nullptr;
    if (!m_hThread) {
        m_bRun = false;
        return;
    }
    SetThreadPriority(m_hThread, THREAD_PRIORITY_ABOVE_NORMAL);
}

void Thread::Stop() {
    if (m_hThread) {
        // The flag changes under the lock, so the worker is between two passes. The lock must be
        // given back before the wait for the thread, which needs it once more to see the flag;
        // only after that may the handle be closed.
        WaitForSingleObject(m_hLock, INFINITE);
        m_bRun = false;
        ReleaseSemaphore(m_hLock, 1, nullptr);
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    m_bRun = false;
    if (m_hLock) {
        CloseHandle(m_hLock);
        m_hLock = nullptr;
    }
}

CMusicThread::CMusicThread(IDirectSound8* device) : m_pDevice(device) {}

CMusicThread::~CMusicThread() {
    // The worker uses this class's members, so it has to end before they are destroyed; the base
    // destructor would come too late.
    Thread::Stop();
    Close();
}

// Without a lock (before Start, after Stop) there is no worker to keep out.
void CMusicThread::TakeLock() const {
    if (m_hLock) WaitForSingleObject(m_hLock, INFINITE);
}

void CMusicThread::ReleaseLock() const {
    if (m_hLock) ReleaseSemaphore(m_hLock, 1, nullptr);
}

bool CMusicThread::CreateBuffer(int channels, int rate) {
    if (!m_pDevice || channels < 1 || channels > 2 || rate < kMinRate || rate > kMaxRate) return false;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate * channels * 2);
    // One frame holds a 16-bit sample per channel: stereo at 44100 Hz gives 4 bytes per frame and
    // 176400 bytes per second.
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.wBitsPerSample = 16;
    DSBUFFERDESC desc{};
    desc.dwSize = kBufferDescSize;
    desc.dwFlags = kStreamFlags;
    desc.dwBufferBytes = static_cast<DWORD>(BufferSize(channels));
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = DS3DALG_DEFAULT;
    if (FAILED(m_pDevice->CreateSoundBuffer(&desc, &m_pBuffer, nullptr)) || !m_pBuffer) {
        m_pBuffer = nullptr;
        return false;
    }
    m_iChannels = channels;
    m_bPlaying = false;
    m_bEnded = false;
    m_bLoop = true;
    return true;
}

bool CMusicThread::Open(const char* fileName) {
    if (m_bOpen) return false;
    m_pSource = new CMusicSource();
    Debug.AddAllocation("CMusicSource");
    if (m_pSource->Open(fileName) != 0) {
        delete m_pSource;
        Debug.RemoveAllocation("CMusicSource");
        m_pSource = nullptr;
        return false;
    }
    m_pStream = new OGG_Stream(m_pSource);
    Debug.AddAllocation("OGG_Stream");
    // A file whose Vorbis headers cannot be read has no format a buffer could be made for.
    if (!m_pStream->IsOpen() || !CreateBuffer(m_pStream->GetChannels(), m_pStream->GetRate())) {
        // The stream goes before the source it reads from.
        delete m_pStream;
        Debug.RemoveAllocation("OGG_Stream");
        m_pStream = nullptr;
        delete m_pSource;
        Debug.RemoveAllocation("CMusicSource");
        m_pSource = nullptr;
        return false;
    }
    m_bOpen = true;
    Start();
    return true;
}

void CMusicThread::Play(double volume, double pan, bool loop) {
    if (!m_bOpen) return;
    // Called before TakeLock, since it takes the same lock and would otherwise wait for itself.
    Stop();
    TakeLock();
    m_iEndPosition = -1;
    m_bLoop = loop;
    m_iMargin = MUSIC_MARGIN;
    m_iWriteCursor = 0;
    SetVolume(volume);
    SetPan(pan);
    m_bEnded = false;
    // FillBuffer measures free room from the play cursor. With the cursor at 4096 and the write
    // position at 0, it fills the ring from its start up to about m_iMargin bytes short of 4096;
    // playing then begins at 1024, within the written part.
    m_pBuffer->SetCurrentPosition(kPrimePosition);
    m_pStream->Rewind();
    FillBuffer();
    m_pBuffer->SetCurrentPosition(kStartPosition);
    m_pBuffer->Play(0, 0, DSBPLAY_LOOPING);
    m_pBuffer->SetCurrentPosition(kStartPosition);
    m_bPlaying = true;
    ReleaseLock();
}

void CMusicThread::Stop() {
    if (!m_bOpen) return;
    TakeLock();
    m_bPlaying = false;
    m_pBuffer->Stop();
    ReleaseLock();
}

void CMusicThread::Pause() {
    if (!m_pBuffer) return;
    m_pBuffer->Stop();
    m_bPlaying = false;
}

void CMusicThread::Resume() {
    if (!m_pBuffer) return;
    // DirectSound keeps the cursor where Stop left it, and the write position is untouched, so the
    // music goes on from the same place.
    m_pBuffer->Play(0, 0, DSBPLAY_LOOPING);
    m_bPlaying = true;
}

bool CMusicThread::IsPlaying() {
    if (!m_bOpen) return false;
    TakeLock();
    // The worker's pass first: the end of a track is seen at the play cursor of the question, not at
    // the worker's next wake-up, so a run on the fixed frame clock ends a track on the same frame.
    if (m_bPlaying) FillBuffer();
    DWORD status = 0;
    const bool playing = SUCCEEDED(m_pBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) != 0;
    ReleaseLock();
    return playing;
}

LONG CMusicThread::VolumeToBuffer(double v) {
    // DirectSound counts in hundredths of a decibel: 0.5 gives -2500, or -25 dB. The negated test
    // also sends NaN to silence.
    if (!(v >= 0.05)) return DSBVOLUME_MIN;
    if (v >= 1.0) return DSBVOLUME_MAX;
    return static_cast<LONG>((1.0 - v) * -5000.0);
}

void CMusicThread::SetVolume(double v) {
    if (m_pBuffer) m_pBuffer->SetVolume(VolumeToBuffer(v));
}

void CMusicThread::SetPan(double p) {
    if (!m_pBuffer) return;
    const double clamped = p > 1.0 ? 1.0 : (p >= -1.0 ? p : -1.0);
    m_pBuffer->SetPan(static_cast<LONG>(clamped * 10000.0));
}

void CMusicThread::Close() {
    // Stop takes the lock itself and so comes first. The worker is not ended here; with m_bPlaying
    // false it leaves the buffer and the stream alone.
    Stop();
    TakeLock();
    m_bOpen = false;
    m_bPlaying = false;
    m_bEnded = false;
    if (m_pBuffer) {
        m_pBuffer->Stop();
        m_pBuffer->Release();
        m_pBuffer = nullptr;
    }
    if (m_pStream) {
        delete m_pStream;
        Debug.RemoveAllocation("OGG_Stream");
        m_pStream = nullptr;
    }
    if (m_pSource) {
        delete m_pSource;
        Debug.RemoveAllocation("CMusicSource");
        m_pSource = nullptr;
    }
    ReleaseLock();
}

// With the lock held.
void CMusicThread::FillBuffer() {
    if (!m_pBuffer) return;
    const int size = BufferSize(m_iChannels);
    const int frameBytes = m_iChannels * 2;
    for (;;) {
        DWORD playCursor = 0;
        DWORD writeCursor = 0;
        if (FAILED(m_pBuffer->GetCurrentPosition(&playCursor, &writeCursor))) return;
        const int play = static_cast<int>(playCursor);
        // Say the ring has 16384 bytes, the margin is 512 and the write position 3584: a play
        // cursor at 6000 leaves 1904 bytes, while one at 1000 has wrapped and leaves -3096 + 16384
        // = 13288. The margin keeps the write position from catching up with the cursor.
        int free = play - m_iMargin - m_iWriteCursor;
        if (play <= m_iWriteCursor) free += size;
        // Whole frames only, or the channels would get out of step in the next write.
        free -= free % frameBytes;
        if (free <= m_iMargin) return;

        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0;
        DWORD secondBytes = 0;
        if (FAILED(m_pBuffer->Lock(static_cast<DWORD>(m_iWriteCursor), static_cast<DWORD>(free), &first, &firstBytes,
                                   &second, &secondBytes, 0)))
            return;
        const int firstGot = m_pStream->Read(static_cast<int16_t*>(first), static_cast<int>(firstBytes));
        // A short read means the end of the track; the rest is filled with silence, as the ring
        // still holds older sound there.
        if (firstGot < static_cast<int>(firstBytes)) {
            std::memset(static_cast<uint8_t*>(first) + firstGot, 0, firstBytes - firstGot);
            if (second) std::memset(second, 0, secondBytes);
            m_bEnded = true;
        } else if (second && secondBytes) {
            const int secondGot = m_pStream->Read(static_cast<int16_t*>(second), static_cast<int>(secondBytes));
            if (secondGot < static_cast<int>(secondBytes)) {
                std::memset(static_cast<uint8_t*>(second) + secondGot, 0, secondBytes - secondGot);
                m_bEnded = true;
            }
        }
        m_pBuffer->Unlock(first, firstBytes, second, secondBytes);

        m_iWriteCursor += free;
        if (m_iWriteCursor >= size) m_iWriteCursor -= size;

        if ((m_pStream->IsEOF() || m_bEnded) && m_iEndPosition < 0) {
            m_iEndPosition = m_iWriteCursor;
            // The track is over when the cursor reaches the mark, not when the last byte is
            // written. A cursor at 6000 with the mark at 2000 must wrap first: m_iEndBehind stays
            // 1 until the cursor is seen below 2000, and the end comes once it is at 2000 or
            // beyond again.
            m_iEndBehind = play >= m_iEndPosition ? 1 : 0;
        }
        if (m_iEndPosition < 0) return;
        if (m_iEndBehind) {
            if (play >= m_iEndPosition) return;
            m_iEndBehind = 0;
        }
        if (play < m_iEndPosition) return;
        if (!m_bLoop) {
            m_pBuffer->Stop();
            m_bPlaying = false;
            return;
        }
        m_pStream->Rewind();
        m_iEndPosition = -1;
        // Left set, it would make the next pass mark an end at once although the stream has been
        // rewound.
        m_bEnded = false;
    }
}

bool CMusicThread::RefillStep(DWORD* pause) {
    if (!m_hLock) return false;
    WaitForSingleObject(m_hLock, INFINITE);
    if (!m_bRun) {
        ReleaseSemaphore(m_hLock, 1, nullptr);
        return false;
    }
    DWORD next = kRefillPauseMs;
    if (m_bPlaying) {
        FillBuffer();
        // While an end is pending the worker looks about every millisecond, so that the stop or
        // restart comes close to the mark.
        next = m_iEndPosition >= 0 ? kEndPauseMs : kRefillPauseMs;
    }
    ReleaseSemaphore(m_hLock, 1, nullptr);
    if (pause) *pause = next;
    return true;
}

DWORD CMusicThread::Run() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DWORD pause = kRefillPauseMs;
    while (RefillStep(&pause)) Sleep(pause);
    CoUninitialize();
    return 0;
}
