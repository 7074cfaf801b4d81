/*
 * Tests the sound manager against a DirectSound whose clock, device and buffer loss the tests
 * control. Two tests call the static curve and distance functions directly; the others use a
 * fixture that writes small wave files, starts the manager and works through handles whose records
 * expose the DirectSound buffers, so volumes and pans are read back from the buffer itself. Living
 * sounds form one linked list, and the debug registry counts records and waves, which is how a
 * leak shows. With the manual clock on, a test has to render audio and then call Update before an
 * ended one-shot leaves the list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Settings.h"
#include "core/SoundCache.h"
#include "core/SoundMgr.h"
#include "core/SoundFixture.h"
#include "core/SoundTestFiles.h"
#include "platform/dsound/DSoundTestControl.h"
#include "support/TestSupport.h"

namespace {

using namespace soundtest;

// Starts the manager anew for each test, with three files on disk: two mono ones and a stereo one,
// which is accepted in 2D and refused in 3D.
struct SoundMgrFixture : SoundFixture {
    void SetUp() override {
        SoundFixture::SetUp();
        Settings.sound = true;
        dir.Write("sounds/mono.wav", Wav16(2205, 1, 22050));  // 0.1 s
        dir.Write("sounds/short.wav", Wav16(441, 1, 22050));  // 0.02 s
        dir.Write("sounds/stereo.wav", Wav16(2205, 2, 22050));
        // The clock is switched before Init, so no sound made by the manager runs in real time and
        // the end of a sound depends on rendered audio alone.
        dsound::testcontrol::SetManualClock(true);
        SoundMgr.Init(nullptr);
        // Drops whatever Init printed, because some tests compare the complete list of console
        // lines.
        Console.ClearOutput();
    }
    void TearDown() override {
        // The manager goes first, while SystemDebug is still on: the base TearDown switches it
        // off, and the registry counts only while it is on.
        SoundMgr.Shutdown();
        dsound::testcontrol::SetManualClock(false);
        // The switches live outside the fixture, so a test that removed the device or turned sound
        // off must not pass that on to the next one.
        dsound::testcontrol::SetNoDevice(false);
        Settings.sound = true;
        SoundFixture::TearDown();
    }
    static LONG VolumeOf(HSOUND s) {
        // DirectSound volumes run from -10000 to 0, so 1 can't be mistaken for a reading if
        // GetVolume fails.
        LONG v = 1;
        s->pBuffer->GetVolume(&v);
        return v;
    }
    static int ListLength() {
        int n = 0;
        // Follows pNext from the newest sound; one-shot and kept sounds are counted alike.
        for (strSound* s = SoundMgr.GetFirstSound(); s; s = s->pNext) ++n;
        return n;
    }
};

// The expected values lie on straight segments between the levels 1, 0.5, 0.25, 0.125 and 0. For
// example, 0.375 is midway between 0.5 and 0.25, and -3250 is midway between -2000 and -4500.
// Levels outside 0 to 1 give the value of the nearer end.
TEST(SoundVolumeCurve, LevelsMapToHundredthsOfADecibel) {
    const struct {
        float level;
        LONG volume;
    } cases[] = {{1.0f, 0},       {0.75f, -1000},   {0.5f, -2000},  {0.375f, -3250}, {0.25f, -4500},
                 {0.125f, -7000}, {0.0625f, -8500}, {0.0f, -10000}, {2.0f, 0},       {-1.0f, -10000}};
    for (const auto& c : cases) EXPECT_EQ(CSoundMgr::LevelToVolume(c.level), c.volume) << c.level;
}

// The values fit 1.1 * (1 - distance / range), held to 1 at the top and cut to 0 below 0.1. At
// range 100, distance 5 gives 1.045 and so 1, distance 90 gives 0.11 and is kept, and distance 95
// gives 0.055 and becomes silence.
TEST(SoundDistanceRule, LevelFallsWithDistanceAndIsCutBelowATenth) {
    const struct {
        float distance, range, level;
    } cases[] = {{0.0f, 100.0f, 1.0f},   {50.0f, 100.0f, 0.55f}, {90.0f, 100.0f, 0.11f}, {95.0f, 100.0f, 0.0f},
                 {100.0f, 100.0f, 0.0f}, {400.0f, 100.0f, 0.0f}, {5.0f, 100.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(CSoundMgr::DistanceLevel(c.distance, c.range), c.level, 1e-5f) << c.distance;
}

TEST_F(SoundMgrFixture, VolumeAndPanReachTheBufferThroughTheCurveAndTheMasterVolume) {
    HSOUND s = SoundMgr.CreateSound2D("sounds\\mono.wav", false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VolumeOf(s), 0);
    // The master volume acts through its square root: a master of 0.0625 scales by 0.25, so level
    // 1 lands on -4500 and level 0.5 on 0.125, which is -7000.
    const struct {
        float master, level;
        LONG volume;
    } volumes[] = {
        {1.0f, 0.5f, -2000}, {1.0f, 2.0f, 0}, {1.0f, -1.0f, -10000}, {0.0625f, 1.0f, -4500}, {0.0625f, 0.5f, -7000}};
    for (const auto& c : volumes) {
        SoundMgr.SetVolume(c.master);
        SoundMgr.SetSoundVolume(s, c.level);
        EXPECT_EQ(VolumeOf(s), c.volume) << c.master << " " << c.level;
    }
    // The last loop turn left the sound at level 0.5. Had that level survived, master 0.25 would
    // give 0.5 * 0.5 = 0.25 and -4500; -2000 shows that it was replaced by 1.
    SoundMgr.SetVolume(0.25f);
    EXPECT_EQ(VolumeOf(s), -2000) << "SetVolume re-applies level 1 to every sound";

    // Pan is clamped to -1 to 1 and scaled by 10000, with the fraction dropped: 0.33333 becomes
    // 3333.
    const struct {
        float pan;
        LONG value;
    } pans[] = {{-2.0f, -10000}, {-0.5f, -5000}, {0.33333f, 3333}, {1.0f, 10000}, {7.0f, 10000}};
    for (const auto& c : pans) {
        SoundMgr.SetPan(s, c.pan);
        LONG v = 0;
        s->pBuffer->GetPan(&v);
        EXPECT_EQ(v, c.value) << c.pan;
    }
}

TEST_F(SoundMgrFixture, FrequencyIsClampedAndNeedsFrequencyControl) {
    HSOUND s = SoundMgr.CreateSound3D("sounds\\mono.wav", true);
    ASSERT_NE(s, nullptr);
    // The limits are 100 and 200000 Hz, and the fraction is dropped, not rounded: 22050.9 gives
    // 22050.
    const struct {
        float hertz;
        DWORD value;
    } cases[] = {{50.0f, 100}, {300000.5f, 200000}, {22050.9f, 22050}, {-5.0f, 100}, {100.0f, 100}};
    for (const auto& c : cases) {
        SoundMgr.SetFrequency(s, c.hertz);
        DWORD f = 0;
        s->pBuffer->GetFrequency(&f);
        EXPECT_EQ(f, c.value) << c.hertz;
    }
    HSOUND fixed = SoundMgr.CreateSound2D("sounds\\mono.wav", false);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->bFrequencyControl, 0);
    SoundMgr.SetFrequency(fixed, 8000.0f);  // no control: nothing to set
    DWORD f = 0;
    // DirectSound refuses frequency calls on a buffer created without frequency control, so the
    // failing read confirms that the buffer really lacks it.
    EXPECT_TRUE(FAILED(fixed->pBuffer->GetFrequency(&f)));
}

TEST_F(SoundMgrFixture, ThreeDSoundsFollowTheDistanceRuleAndAreMutedBeyondTheirRange) {
    HSOUND s = SoundMgr.CreateSound3D("sounds\\mono.wav", false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->fRange, 640.0f);
    // A range below 1 is raised to 1, which also keeps the division by the range away from zero.
    SoundMgr.SetRange(s, 0.5f);
    EXPECT_EQ(s->fRange, 1.0f);
    SoundMgr.SetRange(s, 100.0f);
    float minDistance = 0.0f, maxDistance = 0.0f;
    s->p3DBuffer->GetMinDistance(&minDistance);
    s->p3DBuffer->GetMaxDistance(&maxDistance);
    // With both distances equal to the range, DirectSound applies no falloff of its own inside it;
    // the fading checked below comes from the manager's own rule.
    EXPECT_EQ(minDistance, 100.0f);
    EXPECT_EQ(maxDistance, 100.0f);

    const D3DVECTOR listener = {10.0f, 0.0f, 0.0f};
    SoundMgr.SetListenerPosition(listener);
    // The listener stands at x = 10, so x = 60 is a distance of 50: level 0.55, and on the curve's
    // top segment -(1 - 0.55) * 4000 = -1800. At x = 105 the level of 0.055 falls under the cut
    // and the sound is muted.
    const struct {
        float x;
        LONG volume;
    } cases[] = {{10.0f, 0},       {60.0f, -1800},  {100.0f, -7360} /* level 0.11 */, {105.0f, -10000} /* 0.055 */,
                 {110.0f, -10000}, {500.0f, -10000}};
    for (const auto& c : cases) {
        const D3DVECTOR at = {c.x, 0.0f, 0.0f};
        SoundMgr.SetSoundPosition(s, &at);
        SoundMgr.SetSoundVolume(s, 1.0f);
        SoundMgr.Update();
        // One unit of tolerance absorbs the float rounding before the level becomes a whole
        // number.
        EXPECT_NEAR(VolumeOf(s), c.volume, 1) << c.x;
    }
    D3DVECTOR stored{};
    s->p3DBuffer->GetPosition(&stored);
    EXPECT_EQ(stored.x, 500.0f);

    // The kept helper places, ranges and starts a looping sound in one call.
    const D3DVECTOR far = {2000.0f, 0.0f, 0.0f};
    HSOUND loop = SoundMgr.CreateSound3DAt("sounds\\short.wav", &far, 200.0f, true, true, false);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->fRange, 200.0f);
    EXPECT_EQ(VolumeOf(loop), -10000) << "placed beyond its range";
    // Muting by distance does not stop the sound; it keeps looping silently.
    EXPECT_TRUE(SoundMgr.IsSoundPlaying(loop));
    EXPECT_EQ(SoundMgr.CreateSound3DAt("sounds\\none.wav", &far, 200.0f, true, true, false), nullptr);
    EXPECT_EQ(SoundMgr.CreateSound3DAt("sounds\\short.wav", nullptr, 200.0f, true, true, false), nullptr);
}

TEST_F(SoundMgrFixture, OneShotSoundsLeaveTheListOnceTheyEnd) {
    SoundMgr.PlaySound("sounds\\short.wav", 1.0f, 0.0f);
    const D3DVECTOR at = {1.0f, 2.0f, 3.0f};
    SoundMgr.PlaySound("sounds\\short.wav", &at, 50.0f);
    ASSERT_EQ(ListLength(), 2);
    // The 3D sound was started second and comes first, so new sounds enter at the head of the
    // list.
    EXPECT_EQ(SoundMgr.GetFirstSound()->b3D, 1);
    EXPECT_EQ(SoundMgr.GetFirstSound()->fRange, 50.0f);
    HSOUND kept = SoundMgr.CreateSound2D("sounds\\short.wav", false);
    SoundMgr.PlaySound(kept, false);
    // No audio has been rendered since the sounds started, so this Update must not take them for
    // ended ones.
    SoundMgr.Update();
    EXPECT_EQ(ListLength(), 3) << "nothing has been heard yet";
    // The sounds last 0.02 s; a tenth of a second of output is mixed, a frame at a time.
    for (int frame = 0; frame < 10; ++frame) {
        dsound::testcontrol::RenderAudio(10);
        SoundMgr.Update();
    }
    EXPECT_EQ(ListLength(), 1);
    EXPECT_EQ(SoundMgr.GetFirstSound(), kept.pRecord) << "a kept sound stays after it ends";
    EXPECT_FALSE(SoundMgr.IsSoundPlaying(kept));
}

TEST_F(SoundMgrFixture, AStaleHandleNeverControlsTheSoundThatTakesItsPlace) {
    const HSOUND stale = SoundMgr.CreateSound2D("sounds\\mono.wav", false);
    ASSERT_TRUE(stale);
    SoundMgr.DeleteSound(stale);
    // The freed record's address is usually the next record's.
    const HSOUND newer = SoundMgr.CreateSound2D("sounds\\mono.wav", false);
    ASSERT_TRUE(newer);
    SoundMgr.PlaySound(newer, true);
    const LONG volume = VolumeOf(newer);

    // The handle has to be told apart by more than the record's address, since both handles may
    // hold the same one. Each call below would otherwise mute, stop or delete the newer sound.
    EXPECT_FALSE(SoundMgr.IsLive(stale));
    EXPECT_FALSE(SoundMgr.IsSoundPlaying(stale));
    SoundMgr.SetSoundVolume(stale, 0.0f);
    SoundMgr.StopSound(stale);
    SoundMgr.DeleteSound(stale);

    EXPECT_TRUE(SoundMgr.IsLive(newer));
    EXPECT_TRUE(SoundMgr.IsSoundPlaying(newer));
    EXPECT_EQ(VolumeOf(newer), volume);
    EXPECT_EQ(ListLength(), 1);
}

TEST_F(SoundMgrFixture, NullAndStaleHandlesAreIgnored) {
    HSOUND s = SoundMgr.CreateSound3D("sounds\\mono.wav", true);
    ASSERT_NE(s, nullptr);
    SoundMgr.DeleteSound(s);
    HSOUND other = SoundMgr.CreateSound2D("sounds\\mono.wav", false);
    ASSERT_NE(other, nullptr);
    SoundMgr.DeleteAllSounds();
    const D3DVECTOR at = {0.0f, 0.0f, 0.0f};
    // Three kinds of dead handle: one that never had a sound, one whose sound was deleted singly
    // and one whose sound went with DeleteAllSounds.
    for (HSOUND h : {HSOUND(), s, other}) {
        SoundMgr.PlaySound(h, true);
        SoundMgr.StopSound(h);
        EXPECT_FALSE(SoundMgr.IsSoundPlaying(h));
        SoundMgr.SetSoundVolume(h, 0.5f);
        SoundMgr.SetPan(h, 0.5f);
        SoundMgr.SetFrequency(h, 1000.0f);
        SoundMgr.SetSoundPosition(h, &at);
        SoundMgr.SetRange(h, 10.0f);
        SoundMgr.ApplyDistanceAttenuation(h);
        SoundMgr.DeleteSound(h);
        EXPECT_FALSE(SoundMgr.IsLive(h));
    }
    EXPECT_EQ(SoundMgr.GetFirstSound(), nullptr);
    EXPECT_EQ(Debug.GetAllocationCount("strSound"), 0);
    EXPECT_EQ(Debug.GetAllocationCount("CSoundWave"), 0);
}

TEST_F(SoundMgrFixture, CreationIsRefusedWithItsMessages) {
    Settings.sound = false;
    EXPECT_EQ(SoundMgr.CreateSound2D("sounds\\mono.wav", false), nullptr);
    EXPECT_EQ(SoundMgr.CreateSound3D("sounds\\mono.wav", false), nullptr);
    SoundMgr.PlaySound("sounds\\mono.wav", 1.0f, 0.0f);
    // The nullptr selects the overload that takes a position; with sound switched off it must
    // return without adding a sound.
    SoundMgr.PlaySound("sounds\\mono.wav", nullptr, 10.0f);
    EXPECT_EQ(ListLength(), 0) << "the sound switch is off";
    Settings.sound = true;

    EXPECT_EQ(SoundMgr.CreateSound2D("", false), nullptr);
    EXPECT_EQ(SoundMgr.CreateSound2D(nullptr, false), nullptr);
    // Clears the output of the two calls above, so that the lines compared next belong to the
    // missing file alone.
    Console.ClearOutput();
    EXPECT_EQ(SoundMgr.CreateSound2D("sounds\\none.wav", false), nullptr);
    EXPECT_EQ(testsupport::ConsoleLines(),
              (std::vector<std::string>{"ERR #1: There's no disk file!", "ERROR: SoundMgr  *** Sound loading problem!",
                                        "WaveFileName: sounds\\none.wav", " "}));
    Console.ClearOutput();
    // DirectSound accepts only mono data for a 3D buffer, so the failure comes from
    // CreateSoundBuffer after the file has been loaded.
    EXPECT_EQ(SoundMgr.CreateSound3D("sounds\\stereo.wav", false), nullptr);
    EXPECT_EQ(testsupport::ConsoleLines(),
              (std::vector<std::string>{" ", "ERROR in SoundMgr:", "WaveFileName: sounds\\stereo.wav",
                                        "CreateSoundBuffer() failed...", "DSERR_INVALIDPARAM",
                                        "---> 3D Sound has to be mono!", " "}));
    EXPECT_NE(SoundMgr.CreateSound2D("sounds\\stereo.wav", false), nullptr) << "stereo is fine in 2D";
    EXPECT_EQ(ListLength(), 1);
    EXPECT_EQ(Debug.GetAllocationCount("CSoundWave"), 0) << "temporary waves are deleted";
}

TEST_F(SoundMgrFixture, PrecachedWavesServeCreationWithoutTheFile) {
    EXPECT_FALSE(SoundMgr.PrecacheSound(nullptr));
    ASSERT_TRUE(SoundMgr.PrecacheSound("sounds\\mono.wav"));
    // With the file gone, creation can succeed only from the cache; the changed letter case in the
    // next call shows that names are matched without regard to it.
    std::filesystem::remove(dir.Path() / "sounds" / "mono.wav");
    HSOUND s = SoundMgr.CreateSound2D("SOUNDS\\Mono.wav", false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Format.nSamplesPerSec, 22050u);
    void* data = nullptr;
    DWORD bytes = 0;
    ASSERT_TRUE(SUCCEEDED(s->pBuffer->Lock(0, 0, &data, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER)));
    // 2205 mono frames of 2 bytes each.
    EXPECT_EQ(bytes, 4410u);
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), SineData(2205, 1, 22050));
    s->pBuffer->Unlock(data, bytes, nullptr, 0);
    SoundMgr.ClearSoundCache();
    // Fails because the cache is empty and the file was removed, which also proves that the
    // earlier success came from the cache.
    EXPECT_EQ(SoundMgr.CreateSound2D("sounds\\mono.wav", false), nullptr);
}

TEST_F(SoundMgrFixture, LostBuffersAreRestoredAndRefilledAtTheNextPlay) {
    // Copies the whole buffer. Locking a lost buffer fails, so an empty string means that it has
    // not been restored.
    auto contents = [](HSOUND s) {
        void* data = nullptr;
        DWORD bytes = 0;
        if (FAILED(s->pBuffer->Lock(0, 0, &data, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) return std::string();
        const std::string copy(static_cast<const char*>(data), bytes);
        s->pBuffer->Unlock(data, bytes, nullptr, 0);
        return copy;
    };
    dir.Write("sounds/cached.wav", Wav16(300, 1, 22050));
    ASSERT_TRUE(SoundMgr.PrecacheSound("sounds\\cached.wav"));
    HSOUND fromFile = SoundMgr.CreateSound2D("sounds\\mono.wav", false);
    HSOUND fromCache = SoundMgr.CreateSound2D("sounds\\cached.wav", false);
    HSOUND gone = SoundMgr.CreateSound2D("sounds\\short.wav", false);
    ASSERT_TRUE(fromFile && fromCache && gone);
    // After this, the cached sound can be refilled only from memory, and the short one has no
    // source left at all.
    std::filesystem::remove(dir.Path() / "sounds" / "cached.wav");
    std::filesystem::remove(dir.Path() / "sounds" / "short.wav");

    // Restore gives a lost buffer its memory back but not its contents, so PlaySound has to fill
    // it again before starting it.
    dsound::testcontrol::LoseBuffers();
    Console.ClearOutput();
    for (HSOUND s : {fromFile, fromCache}) {
        SoundMgr.PlaySound(s, true);
        EXPECT_TRUE(SoundMgr.IsSoundPlaying(s));
    }
    EXPECT_EQ(contents(fromFile), SineData(2205, 1, 22050)) << "reloaded from its file";
    EXPECT_EQ(contents(fromCache), SineData(300, 1, 22050)) << "refilled from the cached wave";
    EXPECT_TRUE(testsupport::ConsoleLines().empty());

    SoundMgr.PlaySound(gone, false);
    EXPECT_EQ(testsupport::ConsoleLines(),
              (std::vector<std::string>{"ERR #1: There's no disk file!",
                                        "ERROR in CSoundMgr::PlaySound(): Sound loading problem!",
                                        "WaveFileName: sounds\\short.wav"}));
    EXPECT_EQ(Debug.GetAllocationCount("CSoundWave"), 1) << "only the cached wave is left";
}

TEST_F(SoundMgrFixture, WithoutADeviceTheProgramRunsSilently) {
    // The fixture has already started the manager with a device, so it is shut down and started
    // again without one. TearDown then calls Shutdown on a manager whose Init failed.
    SoundMgr.Shutdown();
    dsound::testcontrol::SetNoDevice(true);
    Console.ClearOutput();
    SoundMgr.Init(nullptr);
    EXPECT_EQ(testsupport::ConsoleLines(), std::vector<std::string>{"Sound Initialize Failed... (DirectSoundCreate8)"});
    EXPECT_EQ(SoundMgr.CreateSound2D("sounds\\mono.wav", false), nullptr);
    SoundMgr.PlaySound("sounds\\mono.wav", 1.0f, 0.0f);
    SoundMgr.Update();
    EXPECT_EQ(SoundMgr.GetFirstSound(), nullptr);
    EXPECT_EQ(Debug.GetAllocationCount("m_pDSListener"), 0);
}

}
