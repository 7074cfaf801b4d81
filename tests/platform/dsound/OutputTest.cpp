// What the mixer actually puts out, heard on the silent output of a headless run: buffer memory
// written through Lock/Unlock, pan on the right channel, muting beyond the maximum distance.
#include <cmath>

#include "DSoundTestHelpers.h"

namespace dsoundtest {
namespace {

// The averages give the signed level of a constant signal; the peak is the largest absolute sample
// on either side. Listen raises iPeak but does not reset it, so a new peak measurement needs a
// fresh Heard.
struct Heard {
    float fLeft = 0.0f;
    float fRight = 0.0f;
    int iPeak = 0;
};

// Past what the feeder had queued before a change, and past one lap of a 0.1 s ring.
constexpr size_t kSettleFrames = 7056;
// Only these last frames are measured; at least 7056 - 2048 = 5008 frames before them are skipped
// as possibly older sound.
constexpr size_t kHeardFrames = 2048;

// The newest output once the last change has had time to arrive; false when nothing is recorded.
bool Listen(Heard* pHeard) {
    // The first take tells whether output is recorded at all and removes what was rendered before
    // the call.
    std::vector<int16_t> samples;
    if (!dsound::TakeRenderedOutput(&samples)) return false;
    samples.clear();
    std::vector<int16_t> more;
    // Output arrives in pieces, one for each rendering step, and is gathered until there is
    // enough. Samples are interleaved stereo, so a frame counts as two: 7056 frames are 14112
    // samples.
    if (!WaitFor([&] {
            dsound::TakeRenderedOutput(&more);
            samples.insert(samples.end(), more.begin(), more.end());
            return samples.size() >= kSettleFrames * 2;
        }))
        return false;
    double left = 0.0;
    double right = 0.0;
    // Starts 4096 samples before the end, which cannot underflow after the wait above, and steps
    // by whole frames so that i stays on a left sample.
    for (size_t i = samples.size() - kHeardFrames * 2; i < samples.size(); i += 2) {
        left += samples[i];
        right += samples[i + 1];
        // Widened to int so that the list has the one type std::max needs, and so that -32768 has
        // a positive counterpart.
        pHeard->iPeak = std::max({pHeard->iPeak, std::abs(int{samples[i]}), std::abs(int{samples[i + 1]})});
    }
    pHeard->fLeft = static_cast<float>(left / kHeardFrames);
    pHeard->fRight = static_cast<float>(right / kHeardFrames);
    return true;
}

class DSoundOutputTest : public DSoundTest {
protected:
    void SetUp() override {
        // The device must exist before the output is asked for its recording.
        DSoundTest::SetUp();
        std::vector<int16_t> samples;
        if (!dsound::TakeRenderedOutput(&samples))
            GTEST_SKIP() << "the output is a sound card, not the recorded headless output";
    }

    // A looping 0.1 s buffer whose every sample is the given value.
    IDirectSoundBuffer* PlayConstant(DWORD dwFlags, const WAVEFORMATEX& format, int16_t value) {
        IDirectSoundBuffer* pBuffer = nullptr;
        // A tenth of a second in bytes: 17640 for 16-bit stereo at 44100 Hz, 4410 for 16-bit mono
        // at 22050 Hz.
        EXPECT_EQ(DS_OK, Create(dwFlags, format, format.nAvgBytesPerSec / 10, &pBuffer));
        if (!pBuffer) return nullptr;
        Fill(pBuffer, value);
        EXPECT_EQ(DS_OK, pBuffer->Play(0, 0, DSBPLAY_LOOPING));
        return pBuffer;
    }

    // For 16-bit buffers only: the bytes are written as int16_t, n1 / 2 of them. It may be called
    // while the buffer plays.
    static void Fill(IDirectSoundBuffer* pBuffer, int16_t value) {
        LPVOID p1 = nullptr;
        DWORD n1 = 0;
        ASSERT_EQ(DS_OK, pBuffer->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));
        auto* pSamples = static_cast<int16_t*>(p1);
        std::fill(pSamples, pSamples + n1 / 2, value);
        ASSERT_EQ(DS_OK, pBuffer->Unlock(p1, n1, nullptr, 0));
    }
};

TEST_F(DSoundOutputTest, PanAttenuatesTheFarChannelOfTheOutput) {
    IDirectSoundBuffer* pBuffer = PlayConstant(kFlags2D, PcmFormat(44100, 2, 16), 8000);
    ASSERT_NE(nullptr, pBuffer);
    // Both channels of the buffer hold 8000, so each output side shows its own gain: pan 2000
    // leaves a tenth, 800, on the left, and -10000 silences the right.
    const struct {
        LONG lPan;
        float fLeft;
        float fRight;
    } cases[] = {{0, 8000.0f, 8000.0f}, {2000, 800.0f, 8000.0f}, {-10000, 8000.0f, 0.0f}};
    for (const auto& c : cases) {
        ASSERT_EQ(DS_OK, pBuffer->SetPan(c.lPan));
        Heard heard;
        ASSERT_TRUE(Listen(&heard));
        EXPECT_NEAR(c.fLeft, heard.fLeft, 40.0f) << c.lPan;
        EXPECT_NEAR(c.fRight, heard.fRight, 40.0f) << c.lPan;
    }
    pBuffer->Release();
}

TEST_F(DSoundOutputTest, DataWrittenWhilePlayingIsHeardOnTheNextLap) {
    IDirectSoundBuffer* pBuffer = PlayConstant(kFlags2D, PcmFormat(22050, 1, 16), 0);
    ASSERT_NE(nullptr, pBuffer);
    Heard heard;
    ASSERT_TRUE(Listen(&heard));
    // Silence is established first, so the -6000 heard later can come only from the second Fill.
    EXPECT_LE(heard.iPeak, 4);
    Fill(pBuffer, -6000);
    ASSERT_TRUE(Listen(&heard));
    // Only the averages are read after the reuse of heard. The mono sound must reach both sides at
    // its full level.
    EXPECT_NEAR(-6000.0f, heard.fLeft, 40.0f);
    EXPECT_NEAR(-6000.0f, heard.fRight, 40.0f);
    pBuffer->Release();
}

TEST_F(DSoundOutputTest, EightBitSamplesAreHeardCentredOnSilence) {
    IDirectSoundBuffer* pBuffer = nullptr;
    const WAVEFORMATEX format = PcmFormat(11025, 1, 8);
    // 1103 is a tenth of 11025 rounded up, at one byte a sample. PlayConstant is no use here, as
    // it fills with 16-bit values.
    ASSERT_EQ(DS_OK, Create(kFlags2D, format, 1103, &pBuffer));
    LPVOID p1 = nullptr;
    DWORD n1 = 0;
    ASSERT_EQ(DS_OK, pBuffer->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));
    // 8-bit sound is unsigned with silence at 128. A byte of 160 is 32 above it, and one 8-bit
    // step is 256 steps of the 16-bit output, so 8192 is expected.
    std::memset(p1, 128 + 32, n1);
    ASSERT_EQ(DS_OK, pBuffer->Unlock(p1, n1, nullptr, 0));
    ASSERT_EQ(DS_OK, pBuffer->Play(0, 0, DSBPLAY_LOOPING));
    Heard heard;
    ASSERT_TRUE(Listen(&heard));
    EXPECT_NEAR(32.0f * 256.0f, heard.fLeft, 40.0f);
    EXPECT_NEAR(32.0f * 256.0f, heard.fRight, 40.0f);
    pBuffer->Release();
}

TEST_F(DSoundOutputTest, PositionedSoundFallsSilentBeyondItsMaxDistance) {
    IDirectSoundBuffer* pBuffer = PlayConstant(kFlags3D, PcmFormat(22050, 1, 16), 8000);
    ASSERT_NE(nullptr, pBuffer);
    IDirectSound3DBuffer* p3D = Query3D(pBuffer);
    ASSERT_NE(nullptr, p3D);
    // Minimum and maximum distance both at the range, as the sound manager sets them: no
    // attenuation inside the range.
    ASSERT_EQ(DS_OK, p3D->SetMaxDistance(10.0f, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, p3D->SetMinDistance(10.0f, DS3D_IMMEDIATE));
    // 9.5 is just inside the limit of 10 and the later 10.5 just outside. Muting there depends on
    // DSBCAPS_MUTE3DATMAXDISTANCE, which is part of kFlags3D.
    ASSERT_EQ(DS_OK, p3D->SetPosition(0.0f, 0.0f, 9.5f, DS3D_IMMEDIATE));
    Heard heard;
    ASSERT_TRUE(Listen(&heard));
    // Straight ahead: the same on both sides.
    EXPECT_GT(heard.fLeft, 4000.0f);
    EXPECT_NEAR(heard.fLeft, heard.fRight, 40.0f);

    ASSERT_EQ(DS_OK, p3D->SetPosition(0.0f, 0.0f, 10.5f, DS3D_IMMEDIATE));
    // Without a fresh Heard the peak of the audible position would remain and fail the silence
    // check.
    heard = Heard();
    ASSERT_TRUE(Listen(&heard));
    EXPECT_LE(heard.iPeak, 4);
    p3D->Release();
    pBuffer->Release();
}

// Left-handed: looking down +z with y up, +x is on the right; looking down +x, -z is.
TEST_F(DSoundOutputTest, PositionedSoundIsHeardOnTheSideTheLeftHandedFrameSays) {
    IDirectSoundBuffer* pBuffer = PlayConstant(kFlags3D, PcmFormat(22050, 1, 16), 8000);
    ASSERT_NE(nullptr, pBuffer);
    IDirectSound3DBuffer* p3D = Query3D(pBuffer);
    ASSERT_NE(nullptr, p3D);
    ASSERT_EQ(DS_OK, p3D->SetMaxDistance(10.0f, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, p3D->SetMinDistance(10.0f, DS3D_IMMEDIATE));
    // Each source is 5 from the listener, within the distance of 10, so the level differs between
    // the sides by direction and not by range.
    const struct {
        D3DVECTOR front;
        D3DVECTOR source;
        bool bRight;
    } cases[] = {{{0.0f, 0.0f, 1.0f}, {5.0f, 0.0f, 0.0f}, true},
                 {{0.0f, 0.0f, 1.0f}, {-5.0f, 0.0f, 0.0f}, false},
                 {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -5.0f}, true},
                 {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 5.0f}, false}};
    for (const auto& c : cases) {
        // Orientation and position are both deferred and take effect in one commit, so the new
        // position is not combined with the previous row's orientation.
        ASSERT_EQ(DS_OK, m_pListener->SetOrientation(c.front.x, c.front.y, c.front.z, 0.0f, 1.0f, 0.0f, DS3D_DEFERRED));
        ASSERT_EQ(DS_OK, p3D->SetPosition(c.source.x, c.source.y, c.source.z, DS3D_DEFERRED));
        ASSERT_EQ(DS_OK, m_pListener->CommitDeferredSettings());
        Heard heard;
        ASSERT_TRUE(Listen(&heard));
        // The sides are named by where the source should be, so one comparison serves the left and
        // right rows; a swapped axis would make the far side the louder one.
        const float fNear = c.bRight ? heard.fRight : heard.fLeft;
        const float fFar = c.bRight ? heard.fLeft : heard.fRight;
        EXPECT_GT(fNear, 2.0f * fFar) << c.source.x << " " << c.source.z << " facing " << c.front.x;
    }
    ASSERT_EQ(DS_OK, m_pListener->SetOrientation(0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, DS3D_IMMEDIATE));
    p3D->Release();
    pBuffer->Release();
}

}
}
