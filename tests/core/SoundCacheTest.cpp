/*
 * Loads generated WAV files through CSoundWave and the sound cache, and checks what is kept, what
 * is refused and which console lines appear. CSoundWave walks the chunks of one file, while
 * SoundCache owns waves in a fixed number of entries, finds them by name ignoring case, and gives
 * up the earliest loaded one when full. Load times come from Engine.m_fWorldTime, which the tests
 * set before loading to control the replacement order. Allocation counts show that failed,
 * replaced and cleared waves are freed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundCache.h"
#include "core/SoundFixture.h"
#include "core/SoundTestFiles.h"
#include "support/TestSupport.h"
#include "platform/win32/Win32Files.h"

namespace {

using namespace soundtest;

struct SoundFilesFixture : SoundFixture {
    void TearDown() override {
        // The cache outlives a single test, so it is emptied here; otherwise the waves left in it
        // would upset the allocation counts and name lookups of the next one.
        SoundCache.Clear();
        SoundFixture::TearDown();
    }
};

// One file image with the result of loading it. For a refused file the size and the channel count
// are 0, because a failed load leaves the record empty.
struct SWaveCase {
    const char* what;
    std::string file;
    bool loads;
    std::vector<std::string> lines;
    uint32_t dataSize;
    uint16_t channels;
};

TEST_F(SoundFilesFixture, WaveChunksAreWalkedAndBadFilesRefusedWithTheirMessages) {
    const std::string pcm = SineData(5, 1, 22050);  // 10 bytes
    const std::string fmt = Chunk("fmt ", FmtBody(1, 1, 22050, 16));
    // RIFF chunks are padded to an even length, so after the 7 bytes of "INFOabc" the walk has to
    // step 8 to find the next header. The declared sizes are checked against the bytes really
    // left: one case claims 11 with 10 remaining, and another claims a size so near the 32-bit
    // limit that adding it to an offset would wrap around. That case's size bytes are built with
    // an explicit length, because the literal would otherwise end at its first zero.
    const std::vector<SWaveCase> cases = {
        {"LIST before fmt, odd chunk before data",
         Riff(Chunk("LIST", "INFOabc") + fmt + Chunk("junk", "x") + Chunk("data", pcm)),
         true,
         {},
         10,
         1},
        {"fmt with extra bytes, odd data size",
         Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 8, 2)) + Chunk("data", "abc")),
         true,
         {},
         3,
         2},
        {"a later data chunk replaces the samples",
         Riff(fmt + Chunk("data", pcm) + Chunk("data", "wxyz")),
         true,
         {},
         4,
         1},
        {"fmt but no data", Riff(fmt), false, {"ERR #3: data chunk wrong"}, 0, 0},
        {"neither",
         Riff(Chunk("LIST", "abcd")),
         false,
         {"ERR #2: format chunk wrong", "ERR #3: data chunk wrong"},
         0,
         0},
        {"data but no fmt", Riff(Chunk("data", pcm)), false, {"ERR #2: format chunk wrong"}, 0, 0},
        {"a fmt chunk too short for its fields",
         Riff(Chunk("fmt ", "abcd") + Chunk("data", pcm)),
         false,
         {"ERR #2: format chunk wrong"},
         0,
         0},
        {"huge data chunk",
         Riff(fmt + Chunk("data", pcm, 0xFFFFFFF0u)),
         false,
         {"ERR #4: chunk larger than the rest of the file"},
         0,
         0},
        {"data one byte past the end",
         Riff(fmt) + "data" + std::string("\x0b\0\0\0", 4) + pcm,
         false,
         {"ERR #4: chunk larger than the rest of the file"},
         0,
         0},
        {"not PCM",
         Riff(Chunk("fmt ", FmtBody(3, 1, 22050, 16)) + Chunk("data", pcm)),
         false,
         {"ERR #7: format not playable (PCM, one or two channels, 8 or 16 bits)"},
         0,
         0},
        {"three channels",
         Riff(Chunk("fmt ", FmtBody(1, 3, 22050, 16)) + Chunk("data", pcm)),
         false,
         {"ERR #7: format not playable (PCM, one or two channels, 8 or 16 bits)"},
         0,
         0},
        {"24 bits",
         Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 24)) + Chunk("data", pcm)),
         false,
         {"ERR #7: format not playable (PCM, one or two channels, 8 or 16 bits)"},
         0,
         0},
        {"only the RIFF header", Riff(""), false, {"ERR #2: format chunk wrong", "ERR #3: data chunk wrong"}, 0, 0},
    };
    for (const SWaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("sounds/test.wav", c.file);
        // Cleared for each case, so the comparison below sees the lines of this load alone.
        Console.ClearOutput();
        CSoundWave wave;
        EXPECT_EQ(wave.LoadWaveFromFile("sounds\\test.wav"), c.loads);
        EXPECT_EQ(testsupport::ConsoleLines(), c.lines);
        EXPECT_EQ(wave.m_dwDataSize, c.dataSize);
        EXPECT_EQ(wave.m_Format.nChannels, c.channels);
        EXPECT_EQ(wave.m_pReadedWaveData != nullptr, c.loads) << "a failed load keeps no samples";
        if (!c.loads) {
            EXPECT_EQ(wave.m_Format.wFormatTag, 0) << "nor a format";
            EXPECT_STREQ(wave.m_szFileName, "");
        }
    }
    // Every wave is gone by now, so this also covers the case with two data chunks, where the
    // first block of samples has to be freed when the second replaces it.
    EXPECT_EQ(Debug.GetAllocationCount("m_pReadedWaveData"), 0);
}

TEST_F(SoundFilesFixture, AWaveKeepsItsSamplesAndAMissingFileLeavesItAsItWas) {
    const std::string pcm = SineData(7, 1, 11025);
    dir.Write("a.wav", Riff(Chunk("fmt ", FmtBody(1, 1, 11025, 16)) + Chunk("data", pcm)));
    CSoundWave wave;
    ASSERT_TRUE(wave.LoadWaveFromFile("A.WAV"));
    // The samples are binary and may contain zero bytes, so they are compared by length and not as
    // a C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wave.m_pReadedWaveData), wave.m_dwDataSize), pcm);
    EXPECT_EQ(wave.m_Format.nSamplesPerSec, 11025u);
    // 11025 frames a second of 2 bytes each make 22050.
    EXPECT_EQ(wave.m_Format.nAvgBytesPerSec, 22050u);
    EXPECT_EQ(wave.m_Format.nBlockAlign, 2);
    EXPECT_EQ(wave.m_Format.wBitsPerSample, 16);
    EXPECT_EQ(wave.m_Format.cbSize, 0);
    EXPECT_STREQ(wave.m_szFileName, "A.WAV");

    Console.ClearOutput();
    // A missing file is noticed before the old content is released, unlike a file that opens and
    // turns out to be bad, which leaves the wave empty.
    EXPECT_FALSE(wave.LoadWaveFromFile("missing.wav"));
    EXPECT_EQ(testsupport::ConsoleLines(), std::vector<std::string>{"ERR #1: There's no disk file!"});
    EXPECT_EQ(wave.m_dwDataSize, pcm.size()) << "the earlier content stays";
    Console.ClearOutput();
    // The length is checked before the disk: no such file exists, yet the message is about the
    // name and not about a missing file.
    EXPECT_FALSE(wave.LoadWaveFromFile(std::string(300, 'a').c_str())) << "a name the record cannot hold";
    EXPECT_EQ(testsupport::ConsoleLines(), std::vector<std::string>{"ERR #8: file name too long"});
    wave.Release();
    EXPECT_EQ(wave.m_pReadedWaveData, nullptr);
    EXPECT_EQ(Debug.GetAllocationCount("m_pReadedWaveData"), 0);
}

// A sound name of the data that leads outside the data directory (through ".." or an absolute path,
// as "sound_for_mesh" may give) is refused before the file is opened, and reported once.
TEST_F(SoundFilesFixture, ANameOutsideTheDataDirectoryIsNeverOpened) {
    dir.Write("outside.wav", Wav16(100, 1, 11025));
    dir.Write("data/inside.wav", Wav16(100, 1, 11025));
    // The data directory is the current one, so "data" becomes the root and outside.wav, one level
    // up, exists but lies beyond it.
    ASSERT_TRUE(SetCurrentDirectory("data"));
    const std::string absolute = (dir.Path() / "outside.wav").string();
    CSoundWave wave;
    EXPECT_TRUE(wave.LoadWaveFromFile("inside.wav"));
    Console.ClearOutput();
    // Names already reported are remembered to keep the console quiet. Forgetting them first makes
    // the count below independent of earlier tests.
    ForgetRefusedDataPaths();  // a world starts
    // Three names tried twice are six refusals but three reports. In the second name the first
    // ".." merely cancels "sounds" and the next one leaves the root, so the whole path has to be
    // resolved, not just its beginning.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(wave.LoadWaveFromFile("..\\outside.wav"));
        EXPECT_FALSE(wave.LoadWaveFromFile("sounds/../../outside.wav"));
        EXPECT_FALSE(wave.LoadWaveFromFile(absolute.c_str()));
    }
    const std::string text = testsupport::ConsoleText();
    int refusals = 0;
    // The search resumes one character after the last match, or it would find the same one for
    // ever.
    for (size_t at = text.find("Refused a name"); at != std::string::npos; at = text.find("Refused a name", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 3) << "each name is reported once: " << testsupport::ConsoleText("\n");
    EXPECT_TRUE(testsupport::ConsoleHas("Refused a name outside the data directory: ..\\outside.wav"));
    wave.Release();
    // Goes back to the fixture's own directory before TearDown, so that relative names mean the
    // same there as in the other tests.
    ASSERT_TRUE(SetCurrentDirectory(dir.Path().c_str()));
}

TEST_F(SoundFilesFixture, CachedNamesMatchIgnoringCaseAndAreNotReloaded) {
    dir.Write("sounds/pip.wav", Wav16(10, 1, 22050));
    Engine.m_fWorldTime = 3.0f;
    ASSERT_TRUE(SoundCache.LoadToCache("sounds\\pip.wav"));
    strSoundCacheEntry* entry = nullptr;
    // Find hands out a pointer to the entry itself, not a copy, so the checks after the second
    // load see any change made to it.
    ASSERT_TRUE(SoundCache.Find("Sounds\\Pip.WAV", &entry));
    EXPECT_TRUE(SoundCache.IsCached("SOUNDS\\PIP.WAV"));
    const CSoundWave* wave = entry->pWave;

    Engine.m_fWorldTime = 9.0f;
    EXPECT_TRUE(SoundCache.LoadToCache("SOUNDS\\pip.wav"));
    EXPECT_EQ(entry->pWave, wave) << "not reloaded";
    // Keeping the first load time means that replacement goes by age since loading, not by last
    // use.
    EXPECT_EQ(entry->fLoadTime, 3.0) << "nor its load time updated";
    EXPECT_EQ(Debug.GetAllocationCount("CSoundWave"), 1);

    EXPECT_FALSE(SoundCache.LoadToCache(nullptr));
    EXPECT_FALSE(SoundCache.IsCached(nullptr));
    EXPECT_FALSE(SoundCache.Find(nullptr, &entry));
    Console.ClearOutput();
    EXPECT_FALSE(SoundCache.LoadToCache("sounds\\none.wav"));
    EXPECT_EQ(testsupport::ConsoleLines(),
              (std::vector<std::string>{"ERR #1: There's no disk file!",
                                        "ERROR in CSoundCache::LoadToCache(): LoadWaveFromFile() failed...",
                                        "sounds\\none.wav"}));

    // The valid indices run from 0 to SOUND_CACHE_ENTRIES - 1, so both calls lie just outside the
    // range and must do nothing.
    SoundCache.FreeEntry(SOUND_CACHE_ENTRIES);
    SoundCache.FreeEntry(-1);
    SoundCache.Clear();
    EXPECT_FALSE(SoundCache.IsCached("sounds\\pip.wav"));
    EXPECT_EQ(Debug.GetAllocationCount("CSoundWave"), 0);
}

// Precaching loads a sound file that exists, once: a missing file is passed over without a word, and a
// cached sound stays as it was loaded, its file there or not.
TEST_F(SoundFilesFixture, PrecachingLoadsAnExistingSoundOnce) {
    dir.Write("sounds/pip.wav", Wav16(100, 1, 11025));
    Console.ClearOutput();
    Engine.PrecacheResource("sounds\\pip.wav", 8);
    Engine.PrecacheResource("sounds\\none.wav", 8);
    strSoundCacheEntry* entry = nullptr;
    ASSERT_TRUE(SoundCache.Find("sounds\\pip.wav", &entry));
    const CSoundWave* wave = entry->pWave;
    EXPECT_FALSE(SoundCache.IsCached("sounds\\none.wav"));
    // With the file deleted, the sound can stay available only if the next call does not go to the
    // disk.
    std::filesystem::remove(dir.Path() / "sounds/pip.wav");
    Engine.PrecacheResource("SOUNDS\\PIP.WAV", 8);
    ASSERT_TRUE(SoundCache.Find("sounds\\pip.wav", &entry));
    EXPECT_EQ(entry->pWave, wave);
    EXPECT_EQ(Debug.GetAllocationCount("CSoundWave"), 1);
    EXPECT_TRUE(testsupport::ConsoleLines().empty());
}

TEST_F(SoundFilesFixture, AFullCacheReplacesTheEarliestLoadedEntry) {
    const std::string wav = Wav16(4, 1, 22050);
    auto name = [](int i) { return "w" + std::to_string(i) + ".wav"; };
    // Two files more than the cache has entries, one for each replacement that succeeds.
    for (int i = 0; i <= SOUND_CACHE_ENTRIES + 1; ++i) dir.Write(name(i), wav);
    // Entry 7 is the earliest; entries 3 and 9 tie for the next place.
    for (int i = 0; i < SOUND_CACHE_ENTRIES; ++i) {
        // An empty cache fills in index order, so file i lands in entry i. The other entries get
        // times from 10 upwards, which makes the order of replacement 7, then 3, then 9.
        Engine.m_fWorldTime = (i == 7) ? 0.5f : (i == 3 || i == 9) ? 1.0f : 10.0f + i;
        ASSERT_TRUE(SoundCache.LoadToCache(name(i).c_str()));
    }
    // Later than all the times above, so a newly loaded sound is not the next one to be replaced.
    Engine.m_fWorldTime = 2000.0f;
    ASSERT_TRUE(SoundCache.LoadToCache(name(SOUND_CACHE_ENTRIES).c_str()));
    EXPECT_FALSE(SoundCache.IsCached(name(7).c_str()));
    EXPECT_STREQ(SoundCache.m_Entries[7].szWaveFileName, name(SOUND_CACHE_ENTRIES).c_str());

    ASSERT_TRUE(SoundCache.LoadToCache(name(SOUND_CACHE_ENTRIES + 1).c_str()));
    EXPECT_FALSE(SoundCache.IsCached(name(3).c_str())) << "equal times: the lowest index goes";
    EXPECT_TRUE(SoundCache.IsCached(name(9).c_str()));

    // A failed load into the full cache leaves the entry it freed free.
    EXPECT_FALSE(SoundCache.LoadToCache("missing.wav"));
    EXPECT_FALSE(SoundCache.IsCached(name(9).c_str()));
    EXPECT_FALSE(SoundCache.m_Entries[9].bInUse);
    // The entry is freed before the file is read, so the failed load costs the cache one wave,
    // w9.wav, and puts nothing in its place.
    EXPECT_EQ(Debug.GetAllocationCount("CSoundWave"), SOUND_CACHE_ENTRIES - 1);
}

}
