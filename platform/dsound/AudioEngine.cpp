#include "platform/dsound/AudioEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "platform/dsound/SoundBuffer.h"
#include "platform/win32/TestControl.h"

namespace dsound {

namespace {

constexpr int kOutputRate = 44100;
// Room for every sound a world keeps at once; 2D sources are fed as stereo.
constexpr int kMonoSources = 1024;
constexpr int kStereoSources = 256;
// How often the feeder looks at the playing buffers; well inside one mixing period.
constexpr auto kFeedInterval = std::chrono::milliseconds(5);
// The speed of sound in metres per second; the distance factor gives metres per unit.
constexpr float kSpeedOfSound = 343.3f;

std::mutex g_engineMutex;
// The tests' audio clock: the loopback output moves only when they render it.
std::atomic<bool> g_bManualClock{false};
std::weak_ptr<AudioEngine> g_engine;

// At exit the device may never have been released (the system keeps it for the whole run); its
// threads must end before the OpenAL library is unloaded.
struct ExitGuard {
    ~ExitGuard() {
        std::shared_ptr<AudioEngine> engine = AudioEngine::Current();
        if (engine) engine->Halt();
    }
} g_exitGuard;

std::vector<ALCint> DeviceAttributes(int iRate, bool bLoopback) {
    std::vector<ALCint> attrs = {ALC_FREQUENCY,      iRate,         ALC_MONO_SOURCES, kMonoSources,
                                 ALC_STEREO_SOURCES, kStereoSources};
    if (bLoopback) {
        attrs.insert(attrs.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT});
    }
    attrs.push_back(0);
    return attrs;
}

void SetAlVector(ALenum param, const float v[3]) { alListener3f(param, v[0], v[1], -v[2]); }

void FollowFixedClock(int) {
    if (testcontrol::Get().iFixedFrameMs <= 0) return;
    if (const std::shared_ptr<AudioEngine> engine = AudioEngine::Current())
        engine->RenderToClock(testcontrol::ClockNanos());
}

}

ALCdevice* OpenOutputQuietly(const char* name, std::string* why) {
    // Every back end of the library is tried in turn, and the ones that find nothing say so on
    // stderr (ALSA's own error lines among them); a missing device is one line of ours instead.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool redirected = saved >= 0 && quiet >= 0 && dup2(quiet, STDERR_FILENO) >= 0;
    ALCdevice* device = alcOpenDevice(name);
    bool anyDevice = true;
    if (!device) {
        const char* list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
        anyDevice = list && *list;
    }
    std::fflush(stderr);
    if (redirected) dup2(saved, STDERR_FILENO);
    if (saved >= 0) close(saved);
    if (quiet >= 0) close(quiet);
    if (!device && why) {
        if (!anyDevice)
            *why = "no sound device found";
        else if (name)
            *why = std::string("the sound device \"") + name + "\" could not be opened";
        else
            *why = "the default sound device could not be opened";
    }
    return device;
}

bool IsPlayableFormat(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (format.nChannels != 1 && format.nChannels != 2) return false;
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return false;
    if (format.nSamplesPerSec < DSBFREQUENCY_MIN || format.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
    return format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8;
}

std::shared_ptr<AudioEngine> AudioEngine::Acquire() {
    std::lock_guard<std::mutex> lock(g_engineMutex);
    std::shared_ptr<AudioEngine> engine = g_engine.lock();
    if (engine) return engine;
    engine.reset(new AudioEngine());
    if (!engine->Open()) return nullptr;
    g_engine = engine;
    return engine;
}

std::shared_ptr<AudioEngine> AudioEngine::Current() {
    std::lock_guard<std::mutex> lock(g_engineMutex);
    return g_engine.lock();
}

bool AudioEngine::Open() {
    // The default output, unless the run is headless; without one (a headless run, a machine with no
    // sound card) a loopback device rendered against the clock keeps time as a sound card would.
    if (!testcontrol::Get().bHeadless) {
        std::string why;
        m_pDevice = OpenOutputQuietly(nullptr, &why);
        static bool s_bToldNoSound = false;
        if (!m_pDevice && !s_bToldNoSound) {
            s_bToldNoSound = true;
            std::fprintf(stderr, "No sound output (%s): the game runs without sound.\n", why.c_str());
        }
    }
    if (!m_pDevice) {
        m_pDevice = alcLoopbackOpenDeviceSOFT(nullptr);
        m_bLoopback = m_pDevice != nullptr;
    }
    if (!m_pDevice) return false;
    const std::vector<ALCint> attrs = DeviceAttributes(kOutputRate, m_bLoopback);
    m_pContext = alcCreateContext(m_pDevice, attrs.data());
    if (!m_pContext || !alcMakeContextCurrent(m_pContext)) {
        if (m_pContext) alcDestroyContext(m_pContext);
        alcCloseDevice(m_pDevice);
        m_pContext = nullptr;
        m_pDevice = nullptr;
        return false;
    }
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    ReadDeviceTiming();
    ApplyListener();
    m_feeder = std::thread(&AudioEngine::FeedLoop, this);
    if (m_bLoopback) m_renderer = std::thread(&AudioEngine::RenderLoop, this);
    // A headless run on the fixed frame clock hears its silent output on that clock, not the wall
    // clock: sounds and music tracks end on the same frames however fast the machine loads and draws.
    if (m_bLoopback && testcontrol::Get().iFixedFrameMs > 0) {
        g_bManualClock = true;
        m_bFollowsClock = true;
        m_iFollowedNanos = testcontrol::ClockNanos();
        testcontrol::AddFrameObserver(FollowFixedClock);
    }
    return true;
}

void AudioEngine::ReadDeviceTiming() {
    ALCint iRate = 0;
    ALCint iRefresh = 0;
    alcGetIntegerv(m_pDevice, ALC_FREQUENCY, 1, &iRate);
    alcGetIntegerv(m_pDevice, ALC_REFRESH, 1, &iRefresh);
    m_iOutputRate = iRate > 0 ? iRate : kOutputRate;
    m_iPeriodFrames = iRefresh > 0 ? std::max(64, m_iOutputRate / iRefresh) : 1024;
}

AudioEngine::~AudioEngine() { Halt(); }

void AudioEngine::StopThreads() {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_bStopThreads = true;
    }
    m_wake.notify_all();
    if (m_feeder.joinable()) m_feeder.join();
    if (m_renderer.joinable()) m_renderer.join();
}

void AudioEngine::Halt() {
    StopThreads();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pContext) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_pContext);
        m_pContext = nullptr;
    }
    if (m_pDevice) {
        alcCloseDevice(m_pDevice);
        m_pDevice = nullptr;
    }
}

void AudioEngine::Register(SoundBuffer* pBuffer) { m_buffers.push_back(pBuffer); }

void AudioEngine::Unregister(SoundBuffer* pBuffer) {
    m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), pBuffer), m_buffers.end());
}

bool AudioEngine::SetOutputRate(int iRate) {
    if (iRate == m_iOutputRate) return true;
    if (!m_pDevice) return false;
    const std::vector<ALCint> attrs = DeviceAttributes(iRate, m_bLoopback);
    std::lock_guard<std::mutex> render(m_renderMutex);
    if (!alcResetDeviceSOFT(m_pDevice, attrs.data())) return false;
    ReadDeviceTiming();
    return true;
}

bool AudioEngine::AnyPlaying() const {
    return std::any_of(m_buffers.begin(), m_buffers.end(), [](const SoundBuffer* p) { return p->IsPlaying(); });
}

void AudioEngine::Kick() {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_bKicked = true;
    }
    m_wake.notify_all();
}

void AudioEngine::ApplyListener() {
    // The caller's coordinates are left-handed, OpenAL's right-handed: z turns round, once, here.
    SetAlVector(AL_POSITION, m_listener.position);
    SetAlVector(AL_VELOCITY, m_listener.velocity);
    const ALfloat orientation[6] = {m_listener.front[0], m_listener.front[1], -m_listener.front[2],
                                    m_listener.top[0],   m_listener.top[1],   -m_listener.top[2]};
    alListenerfv(AL_ORIENTATION, orientation);
    alSpeedOfSound(kSpeedOfSound / m_listener.fDistanceFactor);
    for (SoundBuffer* pBuffer : m_buffers) {
        if (pBuffer->Is3D()) pBuffer->Apply3D();
    }
    UpdateMutes();
}

void AudioEngine::CommitDeferred() {
    alDeferUpdatesSOFT();
    for (SoundBuffer* pBuffer : m_buffers) pBuffer->CommitDeferred3D();
    if (m_bListenerDirty) {
        m_listener = m_pendingListener;
        m_bListenerDirty = false;
        ApplyListener();
    }
    UpdateMutes();
    alProcessUpdatesSOFT();
}

void AudioEngine::UpdateMutes() {
    for (SoundBuffer* pBuffer : m_buffers) pBuffer->UpdateMute();
}

void AudioEngine::LoseBuffers() {
    for (SoundBuffer* pBuffer : m_buffers) pBuffer->Lose();
}

void AudioEngine::FeedLoop() {
    for (;;) {
        bool bPlaying;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (SoundBuffer* pBuffer : m_buffers) pBuffer->Service();
            bPlaying = AnyPlaying();
        }
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        const auto woken = [this] { return m_bStopThreads || m_bKicked; };
        if (bPlaying)
            m_wake.wait_for(lock, kFeedInterval, woken);
        else
            m_wake.wait(lock, woken);
        if (m_bStopThreads) return;
        m_bKicked = false;
    }
}

bool AudioEngine::TakeRendered(std::vector<int16_t>* pSamples) {
    std::lock_guard<std::mutex> render(m_renderMutex);
    pSamples->swap(m_rendered);
    m_rendered.clear();
    return m_bLoopback;
}

void AudioEngine::SetManualClock(bool bManual) { g_bManualClock = bManual; }

void AudioEngine::RenderPeriod(std::vector<int16_t>* pSink, int* piFrames, int* piRate) {
    // Fed right before each period is mixed, so a busy machine never starves the sources.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (SoundBuffer* pBuffer : m_buffers) pBuffer->Service();
    }
    std::lock_guard<std::mutex> render(m_renderMutex);
    *piFrames = m_iPeriodFrames;
    *piRate = m_iOutputRate;
    pSink->resize(static_cast<size_t>(*piFrames) * 2);
    alcRenderSamplesSOFT(m_pDevice, pSink->data(), *piFrames);
    m_rendered.insert(m_rendered.end(), pSink->begin(), pSink->end());
    const size_t kept = static_cast<size_t>(*piRate) * 2;
    if (m_rendered.size() > kept)
        m_rendered.erase(m_rendered.begin(), m_rendered.end() - static_cast<std::ptrdiff_t>(kept));
}

void AudioEngine::RenderFor(DWORD dwMilliseconds) {
    if (!m_bLoopback) return;
    std::vector<int16_t> sink;
    int64_t due = 0;
    int64_t done = 0;
    for (;;) {
        int iFrames = 0;
        int iRate = 0;
        {
            std::lock_guard<std::mutex> render(m_renderMutex);
            due = static_cast<int64_t>(m_iOutputRate) * dwMilliseconds / 1000;
        }
        if (done >= due) return;
        RenderPeriod(&sink, &iFrames, &iRate);
        done += iFrames;
    }
}

void AudioEngine::RenderToClock(int64_t iNowNanos) {
    if (!m_bFollowsClock) return;
    int iRate = 0;
    {
        std::lock_guard<std::mutex> render(m_renderMutex);
        iRate = m_iOutputRate;
    }
    if (iNowNanos > m_iFollowedNanos) m_dFramesOwed += static_cast<double>(iNowNanos - m_iFollowedNanos) * 1e-9 * iRate;
    m_iFollowedNanos = iNowNanos;
    std::vector<int16_t> sink;
    while (m_dFramesOwed > 0.0) {
        int iFrames = 0;
        RenderPeriod(&sink, &iFrames, &iRate);
        if (iFrames <= 0) break;
        m_dFramesOwed -= iFrames;
    }
}

void AudioEngine::RenderLoop() {
    // Nothing hears a loopback device; rendering it in real time keeps the play cursors moving as a
    // sound card would. The latest second is kept for the layer's tests to listen to.
    std::vector<int16_t> sink;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        int iFrames = 0;
        int iRate = 0;
        if (!g_bManualClock) {
            RenderPeriod(&sink, &iFrames, &iRate);
        } else {
            std::lock_guard<std::mutex> render(m_renderMutex);
            iFrames = m_iPeriodFrames;
            iRate = m_iOutputRate;
        }
        const auto period = std::chrono::microseconds(static_cast<int64_t>(iFrames) * 1000000 / iRate);
        next += period;
        // After a stall the clock goes on from now rather than rushing through the missed periods.
        const auto now = std::chrono::steady_clock::now();
        if (next < now - 2 * period) next = now;
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        if (m_wake.wait_until(lock, next, [this] { return m_bStopThreads; })) return;
    }
}

}
