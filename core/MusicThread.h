#pragma once
// One music track: an Ogg Vorbis file decoded by a worker thread of its own into a small circular
// sound buffer, refilled behind the play cursor.
#include <atomic>
#include <cstdint>

#include "core/OggStream.h"
#include "platform/dsound/DSound.h"
#include "platform/win32/Win32Types.h"

// A worker thread with a run flag and a binary semaphore as its lock.
class Thread {
public:
    Thread() = default;
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    virtual DWORD Run();
    void Start();
    void Stop();
    // Null before Start and after Stop.
    HANDLE GetLock() const { return m_hLock; }
    // Test seam: while set, Start makes the lock but no thread, and the test runs the worker's passes.
    static void SetSteppedForTest(bool stepped);

protected:
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    std::atomic<bool> m_bRun{false};
    HANDLE m_hLock = nullptr;

private:
    static DWORD ThreadProc(LPVOID self);
};

const int MUSIC_BUFFER_BYTES_PER_CHANNEL = 18432;
const int MUSIC_MARGIN = 512;

class CMusicThread : public Thread {
public:
    explicit CMusicThread(IDirectSound8* device);
    ~CMusicThread() override;

    bool Open(const char* fileName);
    void Play(double volume, double pan, bool loop);
    void Stop();
    // Stops the buffer and the refilling without the lock (the sound manager's pause).
    void Pause();
    void Resume();
    bool IsPlaying();
    void SetVolume(double v);
    void SetPan(double p);
    void Close();
    DWORD Run() override;
    // One pass of the worker: with the lock held, refills behind the play cursor while playing and
    // gives the pause before the next pass; false once the worker is to stop.
    bool RefillStep(DWORD* pause);

    bool IsOpen() const { return m_bOpen; }
    bool IsEnded() const { return m_bEnded; }
    IDirectSoundBuffer* GetBuffer() const { return m_pBuffer; }
    // Read under the lock: the worker changes them.
    int32_t GetWriteCursor() const { return m_iWriteCursor; }
    int32_t GetEndPosition() const { return m_iEndPosition; }

    static int BufferSize(int channels) { return channels * MUSIC_BUFFER_BYTES_PER_CHANNEL; }
    // The buffer volume in hundredths of a decibel for a music level.
    static LONG VolumeToBuffer(double v);

private:
    bool CreateBuffer(int channels, int rate);
    void FillBuffer();
    void TakeLock() const;
    void ReleaseLock() const;

    IDirectSound8* m_pDevice;
    std::atomic<bool> m_bEnded{false};
    int32_t m_iWriteCursor = 0;
    int32_t m_iMargin = MUSIC_MARGIN;
    int32_t m_iEndPosition = -1;
    int32_t m_iEndBehind = 0;
    IDirectSoundBuffer* m_pBuffer = nullptr;
    std::atomic<bool> m_bPlaying{false};
    std::atomic<bool> m_bLoop{false};
    std::atomic<bool> m_bOpen{false};
    OGG_Stream* m_pStream = nullptr;
    CMusicSource* m_pSource = nullptr;
    int m_iChannels = 0;
};
