// Volume, pan and frequency: DirectSound's units turned into what OpenAL plays.
#include "DSoundTestHelpers.h"

namespace dsoundtest {
namespace {

// The gain is 10 to the power of volume / 2000, so -600 gives 10^-0.3 = 0.50119. The lowest value
// is a special case: -9999 still gives about 0.00001, while -10000 is exact silence.
TEST(DSoundConversion, VolumeInHundredthsOfADecibelBecomesLinearGain) {
    const struct {
        LONG lVolume;
        float fGain;
    } cases[] = {{0, 1.0f}, {-600, 0.50119f}, {-2000, 0.1f}, {-4500, 0.0056234f}, {-9999, 1.0012e-5f}, {-10000, 0.0f}};
    // The tolerance is a thousandth of the expected gain plus a tiny constant. A fixed one fit for
    // 1.0 would let wrong values through near -9999, and a purely relative one would be zero for
    // the silent row.
    for (const auto& c : cases)
        EXPECT_NEAR(c.fGain, dsound::VolumeToGain(c.lVolume), c.fGain * 1e-3f + 1e-9f) << c.lVolume;
}

// Positive pan lowers the left channel and negative pan the right, on the same curve as volume:
// 2000 gives 0.1. The other channel stays at full gain.
TEST(DSoundConversion, PanAttenuatesTheFarChannelOnly) {
    const struct {
        LONG lPan;
        float fLeft;
        float fRight;
    } cases[] = {{0, 1.0f, 1.0f},       {2000, 0.1f, 1.0f},  {-2000, 1.0f, 0.1f},
                 {600, 0.50119f, 1.0f}, {10000, 0.0f, 1.0f}, {-10000, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        // No gain is negative, so an output that was not written shows up in the checks.
        float fLeft = -1.0f;
        float fRight = -1.0f;
        dsound::PanToGains(c.lPan, &fLeft, &fRight);
        EXPECT_NEAR(c.fLeft, fLeft, 1e-4f) << c.lPan;
        EXPECT_NEAR(c.fRight, fRight, 1e-4f) << c.lPan;
    }
}

TEST_F(DSoundTest, VolumeAndPanReachTheSourceAndAreRangeChecked) {
    IDirectSoundBuffer* pBuffer = nullptr;
    ASSERT_EQ(DS_OK, Create(kFlags2D, PcmFormat(22050, 1, 8), 4410, &pBuffer));
    dsound::SourceView view;
    ASSERT_EQ(DS_OK, pBuffer->SetVolume(-2000));
    ASSERT_EQ(DS_OK, pBuffer->SetPan(-2000));
    ASSERT_TRUE(dsound::ViewSource(pBuffer, &view));
    // Volume and pan are kept apart: the right side reads 0.1 for the pan alone, not 0.01 for both
    // together.
    EXPECT_NEAR(0.1f, view.fGain, 1e-4f);
    EXPECT_NEAR(1.0f, view.fLeftGain, 1e-4f);
    EXPECT_NEAR(0.1f, view.fRightGain, 1e-4f);
    EXPECT_TRUE(view.bRelative);
    LONG lValue = 0;
    EXPECT_EQ(DS_OK, pBuffer->GetVolume(&lValue));
    EXPECT_EQ(-2000, lValue);
    EXPECT_EQ(DS_OK, pBuffer->GetPan(&lValue));
    EXPECT_EQ(-2000, lValue);

    // Each value is one step outside its range, -10000..0 for volume and -10000..10000 for pan.
    EXPECT_EQ(DSERR_INVALIDPARAM, pBuffer->SetVolume(1));
    EXPECT_EQ(DSERR_INVALIDPARAM, pBuffer->SetVolume(-10001));
    EXPECT_EQ(DSERR_INVALIDPARAM, pBuffer->SetPan(10001));
    // 11025 is a valid frequency; it is refused because kFlags2D does not ask for frequency
    // control.
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, pBuffer->SetFrequency(11025));
    pBuffer->Release();

    // Created with volume control only, so even the centre position is refused.
    ASSERT_EQ(DS_OK, Create(DSBCAPS_CTRLVOLUME, PcmFormat(22050, 1, 8), 4410, &pBuffer));
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, pBuffer->SetPan(0));
    pBuffer->Release();
}

TEST_F(DSoundTest, FrequencyIsSetReadAndPlayedAsPitch) {
    IDirectSoundBuffer* pBuffer = nullptr;
    ASSERT_EQ(DS_OK, Create(kFlags2D | DSBCAPS_CTRLFREQUENCY, PcmFormat(22050, 2, 16), 8820, &pBuffer));
    DWORD dwFrequency = 0;
    ASSERT_EQ(DS_OK, pBuffer->GetFrequency(&dwFrequency));
    EXPECT_EQ(22050u, dwFrequency);

    // Pitch is the set frequency over the buffer's own 22050. The order of the rows matters: the
    // two refused values must leave the 100 set by the row before them.
    const struct {
        DWORD dwSet;
        HRESULT hr;
        DWORD dwRead;
        float fPitch;
    } cases[] = {{44100, DS_OK, 44100, 2.0f},
                 {11025, DS_OK, 11025, 0.5f},
                 {DSBFREQUENCY_MIN, DS_OK, 100, 100.0f / 22050.0f},
                 {DSBFREQUENCY_MIN - 1, DSERR_INVALIDPARAM, 100, 100.0f / 22050.0f},
                 {DSBFREQUENCY_MAX + 1, DSERR_INVALIDPARAM, 100, 100.0f / 22050.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.hr, pBuffer->SetFrequency(c.dwSet)) << c.dwSet;
        ASSERT_EQ(DS_OK, pBuffer->GetFrequency(&dwFrequency));
        EXPECT_EQ(c.dwRead, dwFrequency) << c.dwSet;
        dsound::SourceView view;
        ASSERT_TRUE(dsound::ViewSource(pBuffer, &view));
        EXPECT_NEAR(c.fPitch, view.fPitch, 1e-5f) << c.dwSet;
    }
    pBuffer->Release();
}

TEST_F(DSoundTest, DoubleFrequencyMovesTheCursorTwiceAsFast) {
    const WAVEFORMATEX format = PcmFormat(22050, 1, 16);
    IDirectSoundBuffer* pSlow = MakeFilled(kFlags2D | DSBCAPS_CTRLFREQUENCY, format, 88200);  // 2 s
    IDirectSoundBuffer* pFast = MakeFilled(kFlags2D | DSBCAPS_CTRLFREQUENCY, format, 88200);
    ASSERT_TRUE(pSlow && pFast);
    ASSERT_EQ(DS_OK, pFast->SetFrequency(44100));
    ASSERT_EQ(DS_OK, pSlow->Play(0, 0, 0));
    ASSERT_EQ(DS_OK, pFast->Play(0, 0, 0));
    DWORD dwSlow = 0;
    // The assignment keeps the cursor value that met the condition. WaitFor renders nothing more
    // once it holds, so the fast cursor read next belongs to the same moment of audio time.
    ASSERT_TRUE(WaitFor([&] { return (dwSlow = PlayCursor(pSlow)) >= 8192; }));
    const DWORD dwFast = PlayCursor(pFast);
    // Ideally the ratio is 2; half as much again is enough. With the slow cursor at 8192 the fast
    // one must be past 12288, far from the end of the 88200 bytes, so neither has wrapped.
    EXPECT_GT(dwFast, dwSlow * 3 / 2);
    pSlow->Release();
    pFast->Release();
}

}
}
