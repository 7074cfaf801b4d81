#pragma once
// The OpenAL side of the sound layer: one output device and context for the process, the one lock
// that keeps the OpenAL calls of the main thread and the music thread apart, and the feeder thread
// that keeps every playing buffer's source supplied from the buffer's own memory.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dsound/DSound.h"

namespace dsound {

class SoundBuffer;

// Listener settings in the caller's left-handed coordinates.
struct ListenerState {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float front[3] = {0.0f, 0.0f, 1.0f};
    float top[3] = {0.0f, 1.0f, 0.0f};
    float fDistanceFactor = 1.0f;
    float fRolloffFactor = 1.0f;
};

// PCM, one or two channels of 8 or 16 bits, a rate the frequency control could also set.
bool IsPlayableFormat(const WAVEFORMATEX& format);
inline bool IsValidApply(DWORD dwApply) { return dwApply == DS3D_IMMEDIATE || dwApply == DS3D_DEFERRED; }

// Opens a sound output (the default one for null) with the sound libraries' own probing messages
// kept off stderr. Null when none opens; `why` then says why.
ALCdevice* OpenOutputQuietly(const char* name, std::string* why);

class AudioEngine {
public:
    // The process's engine, opened on first use and shared while anything holds it; null when no
    // output opens, not even a silent one.
    static std::shared_ptr<AudioEngine> Acquire();
    // The engine while one is open, else null; opens nothing.
    static std::shared_ptr<AudioEngine> Current();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    std::mutex& Mutex() { return m_mutex; }

    // Everything below is called with the mutex held.
    void Register(SoundBuffer* pBuffer);
    void Unregister(SoundBuffer* pBuffer);
    int OutputRate() const { return m_iOutputRate; }
    int PeriodFrames() const { return m_iPeriodFrames; }
    bool SetOutputRate(int iRate);
    bool AnyPlaying() const;
    // Wakes the feeder after a buffer started playing.
    void Kick();

    const ListenerState& Listener() const { return m_listener; }
    // Applies a listener change now (DS3D_IMMEDIATE) or keeps it for the next commit (DS3D_DEFERRED).
    template <typename Change>
    void ChangeListener(DWORD dwApply, Change change) {
        change(m_pendingListener);
        if (dwApply == DS3D_IMMEDIATE) {
            change(m_listener);
            ApplyListener();
        } else {
            m_bListenerDirty = true;
        }
    }
    const ListenerState& PendingListener() const { return m_pendingListener; }
    // Every deferred listener and buffer setting takes effect in one OpenAL update.
    void CommitDeferred();
    // Re-evaluates the muting beyond maximum distance of every 3D buffer.
    void UpdateMutes();
    void LoseBuffers();

    // The stereo frames the loopback output rendered since the last call (the latest second at most);
    // false when the output is a real device. Taken without the mutex.
    bool TakeRendered(std::vector<int16_t>* pSamples);

    // At process exit, before the OpenAL library goes away: threads stopped, device closed.
    void Halt();

    // While the clock is manual the loopback output stands still, and only RenderFor moves it: the
    // tests' clock for play cursors, the ends of sounds and streaming. Taken without the mutex.
    static void SetManualClock(bool bManual);
    void RenderFor(DWORD dwMilliseconds);
    // When the output follows the program's clock, mixes it up to that clock (nanoseconds) in whole
    // periods, owing or ahead by less than one; on the thread that advances the frames.
    void RenderToClock(int64_t iNowNanos);

private:
    AudioEngine() = default;
    bool Open();
    void ReadDeviceTiming();
    void ApplyListener();
    void StopThreads();
    void FeedLoop();
    void RenderLoop();
    // Feeds every source, then mixes one period of frames onto the kept output.
    void RenderPeriod(std::vector<int16_t>* pSink, int* piFrames, int* piRate);

    std::mutex m_mutex;
    ALCdevice* m_pDevice = nullptr;
    ALCcontext* m_pContext = nullptr;
    bool m_bLoopback = false;
    // Changed with both the mutex and the render mutex held.
    int m_iOutputRate = 0;
    int m_iPeriodFrames = 1024;
    std::vector<SoundBuffer*> m_buffers;
    ListenerState m_listener;
    ListenerState m_pendingListener;
    bool m_bListenerDirty = false;

    // Keeps a loopback render and a device reset (new output rate) apart.
    std::mutex m_renderMutex;
    std::vector<int16_t> m_rendered;  // under the render mutex
    std::thread m_feeder;
    std::thread m_renderer;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_bStopThreads = false;
    bool m_bKicked = false;
    // The output follows the program's clock (a headless run on the fixed frame clock): the clock as
    // the output last followed it, and the frames it is owed.
    bool m_bFollowsClock = false;
    int64_t m_iFollowedNanos = 0;
    double m_dFramesOwed = 0.0;
};

}
