/*
 * Exercises music playback from level mapping and Ogg decoding up to the refill worker and the
 * SoundMgr calls that drive it. The fixtures replace real time with an audio clock the tests move
 * themselves and run the worker by hand through RefillStep, so cursor positions and track ends are
 * repeatable. A generated Ogg file is decoded by OGG_Stream into a circular DirectSound buffer,
 * where the worker's write cursor chases the play cursor. The tests read that shared cursor state
 * through Locked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/MusicThread.h"
#include "core/OggStream.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "core/SoundFixture.h"
#include "core/SoundTestFiles.h"
#include "platform/dsound/DSoundTestControl.h"
#include "platform/win32/TestControl.h"
#include "platform/win32/Win32System.h"
#include "support/TestSupport.h"

namespace {

using namespace soundtest;

// From 0.05 up to 1 the level is linear, (v - 1) * 5000 hundredths of a decibel: 0.5 gives -2500
// and 0.05 gives -4750. Below 0.05 it drops straight to DirectSound's silence, -10000, and above 1
// it is held at 0, since a buffer cannot be amplified.
TEST(MusicLevels, VolumeSamplesAndBufferSizes) {
    const struct {
        double v;
        LONG volume;
    } volumes[] = {{0.04, -10000}, {0.05, -4750}, {0.5, -2500}, {1.0, 0}, {-3.0, -10000}, {1.5, 0}};
    for (const auto& c : volumes) EXPECT_EQ(CMusicThread::VolumeToBuffer(c.v), c.volume) << c.v;

    // Samples are clamped to -1..1, scaled by 32767 and truncated towards zero: 0.5 gives 16383.5
    // and so 16383, and -0.25 gives -8191.75 and so -8191. The scale is the same on both sides, so
    // -32768 is not produced.
    const struct {
        float sample;
        int16_t value;
    } samples[] = {{1.5f, 32767}, {-1.5f, -32767}, {1.0f, 32767}, {-1.0f, -32767},
                   {0.5f, 16383}, {-0.25f, -8191}, {0.0f, 0},     {0.00002f, 0}};
    for (const auto& c : samples) EXPECT_EQ(OGG_Stream::ConvertSample(c.sample), c.value) << c.sample;

    // Both sizes hold 9216 frames of 16-bit samples, 2 bytes a frame in mono and 4 in stereo. The
    // length in time therefore depends on the rate: about 209 ms at 44100 Hz and 418 ms at 22050
    // Hz.
    EXPECT_EQ(CMusicThread::BufferSize(1), 18432);
    EXPECT_EQ(CMusicThread::BufferSize(2), 36864);
}

// Gives each test an initialised SoundMgr whose output and worker stand still until the test moves
// them. The allocation counts in TearDown make a leaked track, stream or source fail the test that
// leaked it.
struct MusicFixture : SoundFixture {
    void SetUp() override {
        SoundFixture::SetUp();
        Settings.sound = true;
        // The manual clock and the stepped threads are switched on before Init, so that nothing
        // SoundMgr starts can run on real time.
        dsound::testcontrol::SetManualClock(true);
        Thread::SetSteppedForTest(true);
        SoundMgr.Init(nullptr);
        Console.ClearOutput();
    }
    void TearDown() override {
        // Shutdown comes first: it has to release the track while the threads are still stepped,
        // and the counts below reach zero only once that is done.
        SoundMgr.Shutdown();
        Thread::SetSteppedForTest(false);
        dsound::testcontrol::SetManualClock(false);
        EXPECT_EQ(Debug.GetAllocationCount("CMusicThread"), 0);
        EXPECT_EQ(Debug.GetAllocationCount("OGG_Stream"), 0);
        EXPECT_EQ(Debug.GetAllocationCount("CMusicSource"), 0);
        EXPECT_EQ(Debug.GetAllocationCount("MusicSource.m_pData"), 0);
        SoundFixture::TearDown();
    }
    // Runs `read` on the track's state with the worker kept out.
    template <typename Read>
    static auto Locked(CMusicThread* music, Read read) {
        // The lock is a semaphore, so it is not re-entrant: `read` must not take it again, or the
        // wait never ends. The worker must still exist, because GetLock returns null once it has
        // been stopped.
        WaitForSingleObject(music->GetLock(), INFINITE);
        // The result is copied before the lock is released, so the caller never looks at state the
        // worker may be changing.
        const auto value = read();
        ReleaseSemaphore(music->GetLock(), 1, nullptr);
        return value;
    }
    // Mixes up to `ms` of output a millisecond at a time, the worker taking a pass after each, until
    // `done` holds: the track follows the tests' audio clock, not the wall clock.
    static bool PlayUntil(CMusicThread* music, int ms, const auto& done) {
        // The condition is tested before each millisecond, so a state that already holds costs no
        // playback.
        for (int t = 0; t < ms; ++t) {
            if (done()) return true;
            dsound::testcontrol::RenderAudio(1);
            music->RefillStep(nullptr);
        }
        // Asked once more, so that a condition met by the very last pass still counts.
        return done();
    }
};

TEST_F(MusicFixture, TheStreamDecodesTheWholeTrackAndRewinds) {
    const int frames = 30000;
    // 30000 stereo frames are 120000 bytes, exactly 60 full blocks of 2000, so decodeAll needs a
    // 61st, short read to notice the end.
    dir.Write("music/t.ogg", OggVorbis(frames, 2, 22050));
    CMusicSource source;
    // The name differs from the written one in case and slash direction, and must still be found.
    // Open returns 0 for success.
    ASSERT_EQ(source.Open("MUSIC\\T.ogg"), 0);
    OGG_Stream stream(&source);
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.GetChannels(), 2);
    EXPECT_EQ(stream.GetRate(), 22050);

    auto decodeAll = [&stream] {
        std::vector<int16_t> all;
        // 1000 samples are 2000 bytes, one byte less than the reads ask for. Rounding 2001 down to
        // whole 4-byte frames is what keeps Read inside the block.
        std::vector<int16_t> block(1000);
        for (;;) {
            const int got = stream.Read(block.data(), 2001);  // an odd count: whole frames only
            EXPECT_EQ(got % 4, 0);
            all.insert(all.end(), block.begin(), block.begin() + got / 2);
            if (got < 2000) break;
        }
        return all;
    };
    const std::vector<int16_t> first = decodeAll();
    EXPECT_EQ(first.size(), static_cast<size_t>(frames) * 2);
    EXPECT_TRUE(stream.IsEOF());
    int16_t peak = 0;
    // The absolute value always fits 16 bits, because ConvertSample goes no lower than -32767.
    for (int16_t v : first) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(v)));
    // Half of full scale is about 16383. The bounds are wide because Vorbis is lossy and the
    // decoded peak is not exact.
    EXPECT_GT(peak, 12000) << "a sine of amplitude 0.5";
    EXPECT_LT(peak, 20000);

    // Several rounds show that a rewind leaves no decoder state behind: the samples must be
    // identical, not merely similar.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(stream.Rewind());
        EXPECT_FALSE(stream.IsEOF());
        EXPECT_EQ(decodeAll(), first);
    }
}

TEST_F(MusicFixture, BuffersFollowTheChannelsAndTheFilesOwnRate) {
    const struct {
        int channels, rate, bytes;
    } cases[] = {{1, 44100, 18432}, {2, 44100, 36864}, {2, 22050, 36864}, {1, 32000, 18432}};
    for (const auto& c : cases) {
        dir.Write("music/t.ogg", OggVorbis(4000, c.channels, c.rate));
        // Each case plays over the track of the one before, so the buffer must be created anew for
        // the new format instead of being reused.
        SoundMgr.Music_Play("music\\t.ogg", true);
        CMusicThread* music = SoundMgr.GetMusic();
        ASSERT_NE(music, nullptr);
        IDirectSoundBuffer* buffer = music->GetBuffer();
        ASSERT_NE(buffer, nullptr);
        void* data = nullptr;
        DWORD bytes = 0;
        // With DSBLOCK_ENTIREBUFFER the size argument is ignored and the whole buffer is returned,
        // which makes `bytes` its real size.
        ASSERT_TRUE(SUCCEEDED(buffer->Lock(0, 0, &data, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER)));
        buffer->Unlock(data, bytes, nullptr, 0);
        EXPECT_EQ(static_cast<int>(bytes), c.bytes);
        LONG volume = 1;
        buffer->GetVolume(&volume);
        // From the second case on this also shows that the -1299 left by the previous case is not
        // carried over to a new track.
        EXPECT_EQ(volume, 0) << "the stored music volume 1.0, unmapped";
        SoundMgr.Music_SetVolume(0.0f);
        buffer->GetVolume(&volume);
        EXPECT_EQ(volume, -10000);
        // Music_SetVolume scales by 0.3 and takes the fourth root before the linear mapping: 0.5 *
        // 0.3 = 0.15, its fourth root is 0.6223, and (0.6223 - 1) * 5000 truncates to -1888.
        SoundMgr.Music_SetVolume(0.5f);
        buffer->GetVolume(&volume);
        EXPECT_EQ(volume, -1888) << "fourth root of 0.15";
        SoundMgr.Music_SetVolume(1.0f);
        buffer->GetVolume(&volume);
        EXPECT_EQ(volume, -1299) << "fourth root of 0.3";
    }
}

TEST_F(MusicFixture, ThePlayCursorFollowsTheOutputAndEachWorkerPassRefillsWhatWasPlayed) {
    // The cursor runs at the file's own rate.
    const struct { int channels, rate; } cases[] = {{2, 44100}, {1, 22050}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        dir.Write("music/MainTheme.ogg", OggVorbis(c.rate * 3, c.channels, c.rate));
        SoundMgr.Music_Play("music\\MainTheme.ogg", true);
        CMusicThread* music = SoundMgr.GetMusic();
        ASSERT_NE(music, nullptr);
        ASSERT_TRUE(SoundMgr.Music_IsPlaying());
        IDirectSoundBuffer* buffer = music->GetBuffer();
        const int size = CMusicThread::BufferSize(c.channels);
        const int frameBytes = c.channels * 2;

        DWORD last = 0;
        buffer->GetCurrentPosition(&last, nullptr);
        int64_t played = 0;
        for (int pass = 0; pass < 30; ++pass) {
            const int32_t writeBefore = Locked(music, [music] { return music->GetWriteCursor(); });
            dsound::testcontrol::RenderAudio(20);
            DWORD play = 0;
            buffer->GetCurrentPosition(&play, nullptr);
            // The cursor wraps at the buffer size, so the step is taken modulo `size`. This is
            // unambiguous only while one step is shorter than the buffer: 20 ms of 44100 Hz stereo
            // is about 3528 bytes of 36864.
            played += (static_cast<int64_t>(play) - last + size) % size;
            last = play;
            DWORD pause = 0;
            ASSERT_TRUE(music->RefillStep(&pause));
            EXPECT_EQ(pause, 20u) << "refilled about every 20 ms";
            const int32_t write = Locked(music, [music] { return music->GetWriteCursor(); });
            EXPECT_NE(write, writeBefore) << "pass " << pass;
            // The distance from the write cursor forward to the play cursor is the part left
            // unfilled. It has to stay at least MUSIC_MARGIN, so that fresh data never reaches
            // what is being played, and less than one frame more, so that the buffer is as full as
            // whole frames allow.
            const int behind = (static_cast<int>(play) - write + size) % size;
            EXPECT_GE(behind, MUSIC_MARGIN) << "pass " << pass << ": filled up to the margin behind the cursor";
            EXPECT_LT(behind, MUSIC_MARGIN + frameBytes) << "pass " << pass;
        }
        // 0.6 s of output, mixed in whole periods of the device.
        const double expected = 0.6 * c.rate * frameBytes;
        // For 44100 Hz stereo 105840 bytes are expected, almost three laps of the buffer, so the
        // wrap is exercised as well.
        EXPECT_GT(played, expected * 0.9);
        EXPECT_LT(played, expected * 1.2);
        EXPECT_EQ(Locked(music, [music] { return music->GetEndPosition(); }), -1)
            << "a three-second track has not reached its end";
    }
}

// A headless run on the fixed frame clock: the output moves by the frame time at each frame, never by
// the wall clock, and the end is seen when asked, so a track ends after the same frames every time.
struct FixedFrameMusic : MusicFixture {
    // The frame time is set before the base SetUp and cleared after the base TearDown, so SoundMgr
    // lives entirely under the fixed clock.
    void SetUp() override {
        testcontrol::Get().iFixedFrameMs = 20;
        MusicFixture::SetUp();
    }
    void TearDown() override {
        MusicFixture::TearDown();
        testcontrol::Get().iFixedFrameMs = 0;
    }
    static int FramesToTheEnd() {
        SoundMgr.Music_Play("music\\short.ogg", false);
        int frames = 0;
        // The limit of 100 frames, two seconds of output, turns a track that never ends into a
        // failed range check instead of a hang.
        while (SoundMgr.Music_IsPlaying() && frames < 100) {
            testcontrol::OnIdle();
            testcontrol::AdvanceFrame();
            ++frames;
        }
        return frames;
    }
};

TEST_F(FixedFrameMusic, ATrackEndsAfterTheSameFramesEveryTime) {
    dir.Write("music/short.ogg", OggVorbis(1102, 1, 22050));  // 0.05 s, the end known at the first fill
    const int frames = FramesToTheEnd();
    // 50 ms of sound takes at least three frames of 20 ms. The upper bound leaves room for the
    // padding after the samples and for whole device periods.
    EXPECT_GE(frames, 3);
    EXPECT_LE(frames, 8);
    EXPECT_EQ(FramesToTheEnd(), frames);
}

TEST_F(MusicFixture, AShortTrackEndsAndALoopingOneRewinds) {
    // 0.05 s of mono at 22050 Hz is 2205 bytes: the end is known at the first refill.
    dir.Write("music/short.ogg", OggVorbis(1102, 1, 22050));
    SoundMgr.Music_Play("music\\short.ogg", false);
    CMusicThread* music = SoundMgr.GetMusic();
    ASSERT_NE(music, nullptr);
    // Music_Play has already made the first fill, so the end is set before any RefillStep. A
    // negative position means that no end is known yet.
    EXPECT_EQ(Locked(music, [music] { return music->GetEndPosition(); }), 3584);
    // IsEnded says that the decoder has run out, not that the output has: the track still counts
    // as playing until the play cursor passes the end.
    EXPECT_TRUE(music->IsEnded());
    EXPECT_TRUE(SoundMgr.Music_IsPlaying());
    DWORD pause = 0;
    ASSERT_TRUE(music->RefillStep(&pause));
    EXPECT_EQ(pause, 1u) << "every millisecond once the end is pending";
    EXPECT_TRUE(PlayUntil(music, 2000, [] { return !SoundMgr.Music_IsPlaying(); }));
    EXPECT_EQ(SoundMgr.GetMusic(), music) << "a stopped track stays until released";
    // Asked with no pass of the worker in between, the track is over once the output passed its end.
    SoundMgr.Music_Play("music\\short.ogg", false);
    int ms = 0;
    while (SoundMgr.Music_IsPlaying() && ms < 2000) {
        dsound::testcontrol::RenderAudio(1);
        ++ms;
    }
    EXPECT_FALSE(SoundMgr.Music_IsPlaying());

    dir.Write("music/loop.ogg", OggVorbis(2205, 1, 22050));  // 0.1 s
    SoundMgr.Music_Play("music\\loop.ogg", true);
    // Fetched again because Music_Play replaces the track, so the earlier pointer must not be used
    // any more.
    music = SoundMgr.GetMusic();
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(
        PlayUntil(music, 2000, [music] { return Locked(music, [music] { return music->GetEndPosition(); }) >= 0; }));
    // The end turning negative again is the visible sign of a rewind, as a track that does not
    // loop would stop here instead.
    EXPECT_TRUE(PlayUntil(music, 2000, [music] {
        return Locked(music, [music] { return music->GetEndPosition(); }) < 0;
    })) << "at the end the decoder is rewound and the end forgotten";
    // The condition never holds, so this simply plays 400 ms, about four laps of the 0.1 s track.
    PlayUntil(music, 400, [] { return false; });
    EXPECT_TRUE(SoundMgr.Music_IsPlaying()) << "still playing after several laps";

    SoundMgr.Music_Pause();
    EXPECT_FALSE(SoundMgr.Music_IsPlaying());
    SoundMgr.Music_Resume();
    EXPECT_TRUE(SoundMgr.Music_IsPlaying());
    SoundMgr.Music_Stop();
    EXPECT_FALSE(SoundMgr.Music_IsPlaying());
    SoundMgr.Music_Release();
    EXPECT_EQ(SoundMgr.GetMusic(), nullptr);
}

TEST_F(MusicFixture, MissingAndUnreadableFilesLeaveNoMusic) {
    dir.Write("music/a.ogg", OggVorbis(44100, 2, 44100));
    SoundMgr.Music_Play("music\\a.ogg", true);
    ASSERT_NE(SoundMgr.GetMusic(), nullptr);
    Console.ClearOutput();
    // The old track is released even though the new file cannot be found, so a failed Music_Play
    // ends in silence, not in the previous music.
    SoundMgr.Music_Play("music\\none.ogg", true);
    EXPECT_EQ(SoundMgr.GetMusic(), nullptr) << "the previous track is gone too";
    EXPECT_EQ(testsupport::ConsoleLines(),
              (std::vector<std::string>{" ", "ERROR in CSoundMgr::Music_Play(): Music file doesn't exist!",
                                        "Music File: music\\none.ogg", " "}));

    // These files exist, so they get past the existence check and fail in loading, with a
    // different message. The 60 bytes of the second case hold the first Ogg page, 58 bytes with
    // the identification header, and leave out the other two Vorbis headers.
    const struct {
        const char* what;
        std::string bytes;
    } bad[] = {{"not Ogg at all", std::string(5000, 'x')},
               {"cut inside the headers", OggVorbis(44100, 2, 44100).substr(0, 60)},
               {"empty", ""}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        dir.Write("music/bad.ogg", c.bytes);
        Console.ClearOutput();
        SoundMgr.Music_Play("music\\bad.ogg", false);
        EXPECT_EQ(SoundMgr.GetMusic(), nullptr);
        EXPECT_EQ(testsupport::ConsoleLines(),
                  (std::vector<std::string>{" ", "ERROR in CSoundMgr::Music_Play(): loading failed...",
                                            "Music File: music\\bad.ogg", " "}));
    }
    SoundMgr.Music_Play(nullptr, true);
    EXPECT_FALSE(SoundMgr.Music_IsPlaying());
}

TEST_F(MusicFixture, TheWorkerEndsBeforeTheTrackIsClosed) {
    dir.Write("music/a.ogg", OggVorbis(44100, 1, 44100));
    IDirectSound8* device = nullptr;
    ASSERT_TRUE(SUCCEEDED(DirectSoundCreate8(nullptr, &device, nullptr)));
    {
        // The track is built directly on a device, without SoundMgr, so that its worker can be
        // stopped separately from its playback.
        CMusicThread music(device);
        ASSERT_TRUE(music.Open("music\\a.ogg"));
        EXPECT_FALSE(music.Open("music\\a.ogg")) << "already open";
        music.Play(1.0, 0.0, true);
        EXPECT_TRUE(music.IsPlaying());
        // Once the worker is stopped its lock is gone; the track's own steps then take no lock.
        static_cast<Thread&>(music).Stop();
        // The call above goes through Thread because CMusicThread has a Stop of its own, which
        // stops the playback and not the worker.
        EXPECT_EQ(music.GetLock(), nullptr);
        music.Play(1.0, 0.0, false);
        EXPECT_TRUE(music.IsPlaying());
        music.Stop();
        EXPECT_FALSE(music.IsPlaying());
        music.Close();
        EXPECT_FALSE(music.IsOpen());
        EXPECT_FALSE(music.IsPlaying());
    }
    {
        CMusicThread playing(device);
        ASSERT_TRUE(playing.Open("music\\a.ogg"));
        // The destructor has to end the worker and the playback by itself, with no Stop or Close
        // before it.
        playing.Play(1.0, 0.0, true);
    }  // deleted while playing
    // Released after both scopes, because the tracks use the device until they are destroyed.
    device->Release();
}

}
