#pragma once
// A secondary buffer: the caller's sample memory, played as a ring (looping) or once through an
// OpenAL source. The feeder copies the memory into small queued OpenAL buffers just ahead of the
// play cursor, so data written through Lock/Unlock behind the cursor is heard on the next lap.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/dsound/AudioEngine.h"
#include "platform/dsound/DSoundInternal.h"

namespace dsound {

class SoundBuffer final : public IDirectSoundBuffer, public IDirectSound3DBuffer {
public:
    // DS_OK and a buffer with one reference, or the error for a description it cannot play.
    static HRESULT Create(const std::shared_ptr<AudioEngine>& engine, const DSBUFFERDESC& desc, SoundBuffer** ppBuffer);

    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT QueryInterface(REFIID riid, LPVOID* ppvObject) override;
    HRESULT GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) override;
    HRESULT GetFrequency(LPDWORD pdwFrequency) override;
    HRESULT GetPan(LPLONG plPan) override;
    HRESULT GetStatus(LPDWORD pdwStatus) override;
    HRESULT GetVolume(LPLONG plVolume) override;
    HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1, LPVOID* ppvAudioPtr2,
                 LPDWORD pdwAudioBytes2, DWORD dwFlags) override;
    HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) override;
    HRESULT SetCurrentPosition(DWORD dwNewPosition) override;
    HRESULT SetFormat(LPCWAVEFORMATEX pcfxFormat) override;
    HRESULT SetVolume(LONG lVolume) override;
    HRESULT SetPan(LONG lPan) override;
    HRESULT SetFrequency(DWORD dwFrequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2, DWORD dwAudioBytes2) override;
    HRESULT Restore() override;

    HRESULT GetMaxDistance(D3DVALUE* pflMaxDistance) override;
    HRESULT GetMinDistance(D3DVALUE* pflMinDistance) override;
    HRESULT GetPosition(D3DVECTOR* pvPosition) override;
    HRESULT SetMaxDistance(D3DVALUE flMaxDistance, DWORD dwApply) override;
    HRESULT SetMinDistance(D3DVALUE flMinDistance, DWORD dwApply) override;
    HRESULT SetMode(DWORD dwMode, DWORD dwApply) override;
    HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) override;
    HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) override;

    // With the engine's mutex held.
    void Service();
    bool IsPlaying() const { return m_bPlaying; }
    bool Is3D() const { return (m_dwFlags & DSBCAPS_CTRL3D) != 0; }
    void CommitDeferred3D();
    void Apply3D();
    void UpdateMute();
    void View(SourceView* pView) const;
    void Lose();

private:
    struct Params3D {
        float position[3] = {0.0f, 0.0f, 0.0f};
        float velocity[3] = {0.0f, 0.0f, 0.0f};
        float fMinDistance = 1.0f;
        float fMaxDistance = 1.0e9f;
    };
    struct Chunk {
        DWORD dwPos;
        DWORD dwFrames;
        ALuint uiBuffer;
    };

    SoundBuffer(const std::shared_ptr<AudioEngine>& engine, const DSBUFFERDESC& desc);
    ~SoundBuffer() override;
    bool MakeSource();

    template <typename Change>
    HRESULT Change3D(DWORD dwApply, Change change);
    DWORD PlayCursor() const;
    void StartFeeding(DWORD dwFrom);
    void Flush();
    void TopUp();
    void QueueChunk(DWORD dwFrames);
    void UnqueueFront(int iCount);
    void ApplyGain();

    std::shared_ptr<AudioEngine> m_engine;
    std::atomic<ULONG> m_ulRefs{1};
    const DWORD m_dwFlags;
    WAVEFORMATEX m_format{};
    std::vector<uint8_t> m_data;
    DWORD m_dwPlayBytes = 0;  // the whole frames of the memory; the ring's length
    ALuint m_uiSource = 0;

    LONG m_lVolume = 0;
    LONG m_lPan = 0;
    DWORD m_dwFrequency = 0;
    float m_fLeftGain = 1.0f;
    float m_fRightGain = 1.0f;
    bool m_bMuted = false;
    Params3D m_3d;
    Params3D m_pending3d;
    bool m_b3dDirty = false;

    bool m_bLost = false;
    bool m_bPlaying = false;
    bool m_bLooping = false;
    DWORD m_dwPosition = 0;  // the play cursor while stopped
    DWORD m_dwFeedPos = 0;   // where the next queued chunk starts
    bool m_bFedToEnd = false;
    std::deque<Chunk> m_queue;
    std::vector<ALuint> m_freeBuffers;
    std::vector<int16_t> m_scratch;
};

}
