/*
 * Provides a fixture that runs the sound layer on a manual audio clock, which WaitFor advances by
 * rendering two milliseconds at a time. SetUp builds the device, primary buffer and listener in
 * that order, each from the one before, and TearDown releases them in reverse. Tests make
 * secondary buffers with Create or MakeFilled and observe them through the static helpers. Buffers
 * and 3D interfaces handed out this way belong to the test, which must release them.
 */
#pragma once
// A device with its primary buffer and listener, and secondary buffers made the way the sound code makes them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/dsound/DSound.h"
#include "platform/dsound/DSoundInternal.h"
#include "platform/dsound/DSoundTestControl.h"

namespace dsoundtest {

// Any handle does: the layer only keeps it.
inline HWND TestWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(1)); }

// The derived fields build on each other: 22050 Hz, 2 channels and 16 bits give a block of 4 bytes
// and then 88200 bytes a second, so nBlockAlign has to be set before nAvgBytesPerSec.
inline WAVEFORMATEX PcmFormat(DWORD dwRate, WORD wChannels, WORD wBits) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = wChannels;
    format.nSamplesPerSec = dwRate;
    format.nBlockAlign = static_cast<WORD>(wChannels * wBits / 8);
    format.nAvgBytesPerSec = dwRate * format.nBlockAlign;
    format.wBitsPerSample = wBits;
    return format;
}

// Renders the output a little at a time until the condition holds or two seconds of audio have
// been mixed: the cursors follow the tests' audio clock, not the wall clock.
inline bool WaitFor(const std::function<bool()>& condition) {
    // The condition is tested before rendering, so one that already holds does not move the clock.
    for (int iMs = 0; iMs < 2000; iMs += 2) {
        if (condition()) return true;
        dsound::testcontrol::RenderAudio(2);
    }
    // Catches a condition that came true with the last of the 1000 steps.
    return condition();
}

class DSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        dsound::testcontrol::SetManualClock(true);
        ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &m_pDevice, nullptr));
        ASSERT_EQ(DS_OK, m_pDevice->SetCooperativeLevel(TestWindow(), DSSCL_PRIORITY));
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(desc);
        // 3D control is what makes the listener interface available on the primary buffer.
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        ASSERT_EQ(DS_OK, m_pDevice->CreateSoundBuffer(&desc, &m_pPrimary, nullptr));
        const WAVEFORMATEX format = PcmFormat(44100, 2, 16);
        ASSERT_EQ(DS_OK, m_pPrimary->SetFormat(&format));
        ASSERT_EQ(S_OK,
                  m_pPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<LPVOID*>(&m_pListener)));
    }

    void TearDown() override {
        // TearDown also runs after an assertion in SetUp has failed, when some of these are still
        // null.
        if (m_pListener) m_pListener->Release();
        if (m_pPrimary) m_pPrimary->Release();
        if (m_pDevice) m_pDevice->Release();
        dsound::testcontrol::SetManualClock(false);
    }

    HRESULT Create(DWORD dwFlags, const WAVEFORMATEX& format, DWORD dwBytes, IDirectSoundBuffer** ppBuffer) {
        // The description takes a non-const pointer, so it is given a local copy of the caller's
        // format.
        WAVEFORMATEX copy = format;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = dwFlags;
        desc.dwBufferBytes = dwBytes;
        desc.lpwfxFormat = &copy;
        desc.guid3DAlgorithm = DS3DALG_DEFAULT;
        return m_pDevice->CreateSoundBuffer(&desc, ppBuffer, nullptr);
    }

    // A buffer of the given length filled through Lock/Unlock with a square wave.
    IDirectSoundBuffer* MakeFilled(DWORD dwFlags, const WAVEFORMATEX& format, DWORD dwBytes) {
        IDirectSoundBuffer* pBuffer = nullptr;
        EXPECT_EQ(DS_OK, Create(dwFlags, format, dwBytes, &pBuffer));
        if (!pBuffer) return nullptr;
        LPVOID p1 = nullptr;
        LPVOID p2 = nullptr;
        DWORD n1 = 0;
        DWORD n2 = 0;
        // With DSBLOCK_ENTIREBUFFER the byte count is ignored, hence the 0. A lock of everything
        // from offset 0 does not wrap, so the first region holds it all and the second is empty.
        EXPECT_EQ(DS_OK, pBuffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER));
        EXPECT_EQ(dwBytes, n1);
        EXPECT_EQ(0u, n2);
        auto* pBytes = static_cast<uint8_t*>(p1);
        // Runs of 64 bytes alternate between 0xC0 and 0x40, which in 8-bit sound lie 64 above and
        // 64 below the centre of 128.
        for (DWORD i = 0; i < n1; ++i) pBytes[i] = (i / 64) % 2 ? 0x40 : 0xC0;
        EXPECT_EQ(DS_OK, pBuffer->Unlock(p1, n1, p2, n2));
        return pBuffer;
    }

    static DWORD PlayCursor(IDirectSoundBuffer* pBuffer) {
        // A start value that cannot be mistaken for a cursor at the beginning of the buffer.
        DWORD dwPlay = 0xFFFFFFFF;
        EXPECT_EQ(DS_OK, pBuffer->GetCurrentPosition(&dwPlay, nullptr));
        return dwPlay;
    }

    static bool Playing(IDirectSoundBuffer* pBuffer) {
        DWORD dwStatus = 0;
        EXPECT_EQ(DS_OK, pBuffer->GetStatus(&dwStatus));
        return (dwStatus & DSBSTATUS_PLAYING) != 0;
    }

    // QueryInterface adds a reference, so the result needs its own Release besides the buffer's.
    static IDirectSound3DBuffer* Query3D(IDirectSoundBuffer* pBuffer) {
        IDirectSound3DBuffer* p3D = nullptr;
        EXPECT_EQ(S_OK, pBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<LPVOID*>(&p3D)));
        return p3D;
    }

    IDirectSound8* m_pDevice = nullptr;
    IDirectSoundBuffer* m_pPrimary = nullptr;
    IDirectSound3DListener* m_pListener = nullptr;
};

// Frequency control is left out of both sets and added by the tests that need it. The 3D set has
// no pan, since a buffer asking for both is refused.
constexpr DWORD kFlags2D = DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
constexpr DWORD kFlags3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_MUTE3DATMAXDISTANCE;

}
