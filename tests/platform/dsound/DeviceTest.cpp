// The device: creation and its forced failure, the primary buffer, buffer descriptions refused.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DSoundTestHelpers.h"
#include "platform/dsound/AudioEngine.h"
#include "platform/dsound/DSoundTestControl.h"

namespace dsoundtest {
namespace {

TEST(DSoundDevice, ForcedNoDeviceFailsCreationUntilLifted) {
    dsound::testcontrol::SetNoDevice(true);
    IDirectSound8* pDevice = reinterpret_cast<IDirectSound8*>(static_cast<uintptr_t>(1));
    EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate8(nullptr, &pDevice, nullptr));
    EXPECT_EQ(nullptr, pDevice);
    dsound::testcontrol::SetNoDevice(false);
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &pDevice, nullptr));
    ASSERT_NE(nullptr, pDevice);
    pDevice->Release();
}

// Without a sound device the default output does not open, and stderr is left to the program: the
// libraries' probing (ALSA's and OpenAL's own error lines) is kept quiet and the reason comes back for
// the program's one line. The probe runs in a fresh process whose OpenAL tries the machine's own
// back ends (the tests' is the silent one); a machine with a sound device only opens it.
TEST(DSoundDevice, AnOutputThatDoesNotOpenSaysWhyAndKeepsTheLibrariesQuiet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("ALSOFT_DRIVERS", "alsa,oss", 1);
    EXPECT_EXIT(
        {
            std::string why;
            ALCdevice* device = dsound::OpenOutputQuietly(nullptr, &why);
            std::fprintf(stderr, "%s", device ? "opened" : why.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^(opened|no sound device found|the default sound device could not be opened)$");
    setenv("ALSOFT_DRIVERS", "null", 1);
}

TEST_F(DSoundTest, PrimaryFormatSetsTheOutputAndCarriesTheListener) {
    EXPECT_EQ(44100, dsound::OutputRate());
    WAVEFORMATEX format = PcmFormat(48000, 2, 16);
    ASSERT_EQ(DS_OK, m_pPrimary->SetFormat(&format));
    EXPECT_EQ(48000, dsound::OutputRate());
    format = PcmFormat(44100, 2, 16);
    ASSERT_EQ(DS_OK, m_pPrimary->SetFormat(&format));
    EXPECT_EQ(44100, dsound::OutputRate());
    format.wBitsPerSample = 12;
    EXPECT_EQ(DSERR_BADFORMAT, m_pPrimary->SetFormat(&format));

    // The listener comes only with a 3D primary buffer.
    DSBUFFERDESC desc{};
    desc.dwSize = 36;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* pPlain = nullptr;
    ASSERT_EQ(DS_OK, m_pDevice->CreateSoundBuffer(&desc, &pPlain, nullptr));
    IDirectSound3DListener* pListener = nullptr;
    EXPECT_EQ(E_NOINTERFACE, pPlain->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<LPVOID*>(&pListener)));
    EXPECT_EQ(nullptr, pListener);
    pPlain->Release();
}

TEST_F(DSoundTest, DescriptionsThatCannotPlayAreRefused) {
    const WAVEFORMATEX kMono = PcmFormat(22050, 1, 16);
    const WAVEFORMATEX kStereo = PcmFormat(22050, 2, 16);
    WAVEFORMATEX kWide = kMono;
    kWide.wBitsPerSample = 24;
    kWide.nBlockAlign = 3;
    WAVEFORMATEX kCompressed = kMono;
    kCompressed.wFormatTag = 2;
    const struct {
        const char* pName;
        DWORD dwFlags;
        const WAVEFORMATEX* pFormat;
        DWORD dwBytes;
        HRESULT hr;
    } cases[] = {
        {"3D stereo", kFlags3D, &kStereo, 4096, DSERR_INVALIDPARAM},
        {"3D with pan", DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, &kMono, 4096, DSERR_INVALIDPARAM},
        {"24-bit", kFlags2D, &kWide, 4096, DSERR_BADFORMAT},
        {"not PCM", kFlags2D, &kCompressed, 4096, DSERR_BADFORMAT},
        {"empty", kFlags2D, &kMono, 0, DSERR_INVALIDPARAM},
        {"no format", kFlags2D, nullptr, 4096, DSERR_INVALIDPARAM},
        {"unknown flag", kFlags2D | 0x00000008u, &kMono, 4096, DSERR_INVALIDPARAM},
        {"2D mono", kFlags2D | DSBCAPS_CTRLFREQUENCY, &kMono, 4096, DS_OK},
        {"3D mono", kFlags3D | DSBCAPS_CTRLFREQUENCY, &kMono, 4096, DS_OK},
    };
    for (const auto& c : cases) {
        WAVEFORMATEX format{};
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = c.dwFlags;
        desc.dwBufferBytes = c.dwBytes;
        if (c.pFormat) {
            format = *c.pFormat;
            desc.lpwfxFormat = &format;
        }
        IDirectSoundBuffer* pBuffer = nullptr;
        EXPECT_EQ(c.hr, m_pDevice->CreateSoundBuffer(&desc, &pBuffer, nullptr)) << c.pName;
        EXPECT_EQ(c.hr == DS_OK, pBuffer != nullptr) << c.pName;
        if (pBuffer) pBuffer->Release();
    }

    // A 2D buffer has no 3D interface.
    IDirectSoundBuffer* pBuffer = nullptr;
    ASSERT_EQ(DS_OK, Create(kFlags2D, kMono, 4096, &pBuffer));
    IDirectSound3DBuffer* p3D = nullptr;
    EXPECT_EQ(E_NOINTERFACE, pBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<LPVOID*>(&p3D)));
    pBuffer->Release();
}

}
}
