/*
 * Checks the generator of the sample data from its encoders up to whole runs. Encoded pictures and
 * sounds are read back by other means than the code that wrote them: stb_image, plain header
 * reads, and the MCI player for the intro movie. Generator steps write through a CDataDir into a
 * temporary directory, and the tests then look at the files there and at its counts of written and
 * unchanged files. The CMake script that copies the sample data is run as a separate process on
 * small source and target trees.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "platform/mci/Mci.h"
#include "platform/mci/MciInternal.h"
#include "platform/win32/Win32.h"
#include "platform/win32/Win32Internal.h"
#include "support/PlatformTestSupport.h"
#include "tools/datagen/Common.h"
#include "tools/datagen/Steps.h"

namespace {

using datagen::Bytes;
using datagen::CDataDir;
using datagen::CImage;
using datagen::SColour;

// A file that can't be opened gives an empty result and no error, so callers notice it through
// their own comparison or length check.
Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A picture whose every pixel differs, so a swapped channel, row or column shows.
CImage Pattern(int w, int h) {
    CImage img(w, h);
    // The factors keep each channel within a byte for the sizes used here: at most 5 by 3, where
    // red reaches 4 * 40 + 1 = 161. Red would wrap from x = 7 on, green from y = 6.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.Set(x, y,
                    SColour{static_cast<uint8_t>(x * 40 + 1), static_cast<uint8_t>(y * 50 + 2),
                            static_cast<uint8_t>(x * 7 + y * 11 + 3), static_cast<uint8_t>(x * 13 + y * 17 + 4)});
    return img;
}

// Reads four bytes, lowest first, without a bounds check: 22 56 00 00 in hex is 22050. The top
// byte is widened to unsigned before the shift, as a value of 128 or more would run into the sign
// bit of an int.
uint32_t U32At(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(DatagenWriters, PicturesReadBackPixelForPixel) {
    struct SCase {
        const char* format;
        int width, height;
    };
    // Widths of 1, 3 and 5 pixels leave 1, 3 and 1 bytes of BMP row padding.
    const SCase cases[] = {{"bmp", 1, 1}, {"bmp", 3, 2}, {"bmp", 5, 3}, {"tga24", 3, 2}, {"tga32", 5, 3}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width));
        const CImage img = Pattern(c.width, c.height);
        const bool bmp = std::strcmp(c.format, "bmp") == 0;
        const bool alpha = std::strcmp(c.format, "tga32") == 0;
        const Bytes file = bmp ? datagen::EncodeBmp24(img) : datagen::EncodeTga(img, alpha);
        if (bmp) {
            // A BMP header holds the length of the whole file at offset 2, padding included.
            EXPECT_EQ(U32At(file, 2), file.size());
        }
        int w = 0, h = 0, channels = 0;
        // The final 4 asks for RGBA pixels whatever the file holds, while channels still reports
        // the file's own count. Files without alpha therefore come back with 255 there.
        stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 4);
        ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(channels, alpha ? 4 : 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const SColour want = img.Get(x, y);
                const stbi_uc* got = pixels + (y * w + x) * 4;
                ASSERT_EQ(got[0], want.r) << x << "," << y;
                ASSERT_EQ(got[1], want.g) << x << "," << y;
                ASSERT_EQ(got[2], want.b) << x << "," << y;
                ASSERT_EQ(got[3], alpha ? want.a : 255) << x << "," << y;
            }
        stbi_image_free(pixels);
    }
}

TEST(DatagenWriters, WavHeaderDescribesItsSamples) {
    const std::vector<int16_t> samples = {0, 1000, -1000, 32767, -32768, 7};
    const Bytes wav = datagen::EncodeWav16(samples, 2, 22050);
    // Six samples in two channels are 12 bytes, so the file has 44 + 12 = 56 bytes.
    ASSERT_EQ(wav.size(), 44u + samples.size() * 2);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size leaves out the tag and the size field themselves: 56 - 8 = 48.
    EXPECT_EQ(U32At(wav, 4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(wav[20] | (wav[21] << 8), 1);  // PCM
    EXPECT_EQ(wav[22] | (wav[23] << 8), 2);  // channels
    EXPECT_EQ(U32At(wav, 24), 22050u);
    EXPECT_EQ(U32At(wav, 28), 22050u * 4);   // bytes per second
    EXPECT_EQ(wav[32] | (wav[33] << 8), 4);  // block align
    EXPECT_EQ(wav[34] | (wav[35] << 8), 16);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(U32At(wav, 40), samples.size() * 2);
    // The two bytes are joined low first and then cast to get the sign back: 18 FC in hex is
    // 64536, which becomes -1000.
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(static_cast<int16_t>(wav[44 + i * 2] | (wav[45 + i * 2] << 8)), samples[i]);
}

TEST(DatagenRandom, SeedGivesItsOwnSequenceAndIntStaysInRange) {
    datagen::CRandom a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 64; ++i) {
        const uint32_t va = a.Next();
        EXPECT_EQ(va, b.Next());
        // One differing draw is enough, because two seeds may happen to agree on a single value.
        differs = differs || va != c.Next();
    }
    EXPECT_TRUE(differs);
    bool sawLo = false, sawHi = false;
    for (int i = 0; i < 2000; ++i) {
        // Both ends belong to the range, so there are seven possible values, and 2000 draws leave
        // practically no chance of missing an end. The fixed seed gives the same draws on each
        // run.
        const int v = a.Int(-3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        sawLo = sawLo || v == -3;
        sawHi = sawHi || v == 3;
        const float f = a.Unit();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
    EXPECT_TRUE(sawLo && sawHi);
}

TEST(DatagenDataDir, WritesOnlyWhatChanged) {
    testsupport::ScopedTempDir work;
    const auto path = work.Path() / "data/misc/a/b.bin";
    {
        CDataDir run(work.Path() / "data");
        ASSERT_TRUE(run.Write("misc\\a\\b.bin", Bytes{1, 2, 3}));
        ASSERT_TRUE(work.Exists("data/misc/a/b.bin"));
        EXPECT_EQ(run.FilesWritten(), 1);
    }
    // The next run with the same bytes leaves the file and its time stamp alone.
    const auto firstStamp = std::filesystem::last_write_time(path);
    // Sets the stamp back by an hour, so that a rewrite shows even if it falls within the clock's
    // resolution of the first write.
    std::filesystem::last_write_time(path, firstStamp - std::chrono::hours(1));
    CDataDir dir(work.Path() / "data");
    ASSERT_TRUE(dir.Write("misc\\a\\b.bin", Bytes{1, 2, 3}));
    EXPECT_EQ(std::filesystem::last_write_time(path), firstStamp - std::chrono::hours(1));
    EXPECT_EQ(dir.FilesUnchanged(), 1);
    // A run with other bytes rewrites it.
    CDataDir changed(work.Path() / "data");
    ASSERT_TRUE(changed.Write("misc\\a\\b.bin", Bytes{1, 2, 4}));
    EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 4}));
    EXPECT_EQ(changed.FilesWritten(), 1);
    // A second owner of a file in the same run is refused, whatever the letter case or separator.
    EXPECT_FALSE(changed.Write("MISC/a/B.bin", Bytes{9}));
    EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 4}));
    // The same path with the same bytes is still accepted in this run; it was the differing
    // content that got the call before it refused.
    EXPECT_TRUE(changed.Write("misc/a/b.bin", Bytes{1, 2, 4}));
}

// A mesh written anew drops the game's caches made from its old bytes, and only those.
TEST(DatagenDataDir, AChangedMeshTakesItsCachesWithIt) {
    testsupport::ScopedTempDir work;
    // Cache names come from the mesh path with its separators turned into underscores:
    // prefabs\a\crate.x gives prefabs_a_crate. The upper-case name has to be matched too.
    const char* const caches[] = {"data/!opt/prefabs_a_crate.xvx.x",
                                  "data/!opt/rigid_body_physics_parameters/prefabs_a_crate.bin",
                                  "data/!opt/rigid_body_physics_parameters/PREFABS_A_CRATE.txt"};
    // One name merely begins like the mesh's and the other belongs to another directory, so
    // matching by prefix or by file name alone would delete too much.
    const char* const others[] = {"data/!opt/prefabs_a_crate2.xvx.x", "data/!opt/prefabs_b_crate.xvx.x"};
    {
        CDataDir first(work.Path() / "data");
        ASSERT_TRUE(first.Write("prefabs\\a\\crate.x", Bytes{1}));
    }
    // The caches are put there after the first run, whose own write of the new mesh would
    // otherwise be a reason to drop them.
    for (const char* f : caches) work.Write(f, "cache");
    for (const char* f : others) work.Write(f, "cache");
    CDataDir same(work.Path() / "data");
    ASSERT_TRUE(same.Write("prefabs\\a\\crate.x", Bytes{1}));
    for (const char* f : caches) EXPECT_TRUE(work.Exists(f)) << "unchanged bytes keep " << f;
    CDataDir changed(work.Path() / "data");
    ASSERT_TRUE(changed.Write("prefabs\\a\\crate.x", Bytes{2}));
    for (const char* f : caches) EXPECT_FALSE(work.Exists(f)) << f;
    for (const char* f : others) EXPECT_TRUE(work.Exists(f)) << f;
}

// The build's copy of the committed data: brought up to date where the user left a file alone, kept
// where the user edited it.
TEST(SampleDataCopy, KeepsWhatTheUserEdited) {
    testsupport::ScopedTempDir work;
    const auto copy = [&] {
        // Each path is quoted in case it holds spaces, and the -D settings come before -P because
        // CMake needs them defined ahead of the script. Only standard output is dropped, so error
        // messages still show. The manifest keeps its place between calls, outside both trees.
        const std::string command = std::string("\"") + KESTRIN_CMAKE_COMMAND + "\" -DSRC=\"" +
                                    (work.Path() / "src").string() + "\" -DDST=\"" + (work.Path() / "dst").string() +
                                    "\" -DMANIFEST=\"" + (work.Path() / "copied.txt").string() +
                                    "\" -P \"" KESTRIN_COPY_DATA_SCRIPT "\" > /dev/null";
        return std::system(command.c_str());
    };
    work.Write("src/qz.cfg", "screenwidth 1024\n");
    work.Write("src/worlds/a.w", "farz 6000\n");
    ASSERT_EQ(copy(), 0);
    EXPECT_EQ(work.Read("dst/qz.cfg"), "screenwidth 1024\n");
    EXPECT_EQ(work.Read("dst/worlds/a.w"), "farz 6000\n");

    work.Write("dst/qz.cfg", "screenwidth 1280\n");  // the user's edit
    work.Write("src/qz.cfg", "screenwidth 800\n");   // and a new sample of both files
    work.Write("src/worlds/a.w", "farz 5000\n");
    ASSERT_EQ(copy(), 0);
    EXPECT_EQ(work.Read("dst/qz.cfg"), "screenwidth 1280\n");
    EXPECT_EQ(work.Read("dst/worlds/a.w"), "farz 5000\n");
    // Nothing has changed since the last copy, so this shows that the edited file isn't taken for
    // an untouched one the second time round.
    ASSERT_EQ(copy(), 0);
    EXPECT_EQ(work.Read("dst/qz.cfg"), "screenwidth 1280\n") << "an edit is kept on every later build";
    // A deleted copy comes back as the sample has it.
    std::filesystem::remove(work.Path() / "dst/qz.cfg");
    ASSERT_EQ(copy(), 0);
    // The sample was changed to 800 earlier on, so the restored file has the current text and not
    // the 1024 of the first copy.
    EXPECT_EQ(work.Read("dst/qz.cfg"), "screenwidth 800\n");
}

LRESULT TestWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hWnd, message, wParam, lParam);
}

// Every file of the whole generator, by its path below the root.
std::map<std::string, Bytes> Tree(const std::filesystem::path& root) {
    // Paths are taken relative to the root so that trees under different roots can be compared by
    // name. Directories themselves are left out.
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).string()] = ReadBytes(entry.path());
    return files;
}

TEST(DatagenSteps, TwoRunsOfTheWholeGeneratorGiveTheSameBytes) {
    testsupport::ScopedTempDir work;
    size_t count = 0;
    const datagen::SStep* steps = datagen::AllSteps(&count);
    for (const char* run : {"first", "second"}) {
        // A fresh directory for each run means every file has to be written; unchanged bytes can
        // then only come from an earlier step of the same run.
        CDataDir dir(work.Path() / run);
        for (size_t i = 0; i < count; ++i) EXPECT_TRUE(steps[i].run(dir)) << run << " " << steps[i].name;
        EXPECT_GT(dir.FilesWritten(), 40) << run;
        EXPECT_EQ(dir.FilesUnchanged(), 0) << run << ": a file is written by two steps";
    }
    const auto first = Tree(work.Path() / "first");
    const auto second = Tree(work.Path() / "second");
    // Equal counts, together with each name of the first tree being found in the second, prove
    // that both hold the same set of files.
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [name, bytes] : first) {
        const auto other = second.find(name);
        ASSERT_NE(other, second.end()) << name;
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_TRUE(bytes == other->second) << name << " differs between runs";
    }
}

TEST(DatagenSteps, TheIntroPlaysAndTheLoadingPictureLoads) {
    testsupport::ScopedTempDir work;
    CDataDir dir(work.Path());
    ASSERT_TRUE(datagen::GenerateIntroMovie(dir));
    ASSERT_TRUE(datagen::GenerateLoadingPicture(dir));

    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TestWndProc;
    wc.lpszClassName = "DatagenTest";
    RegisterClassEx(&wc);
    ASSERT_NE(CreateWindowEx(0, "DatagenTest", "DatagenTest", WS_POPUP | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 1, 1,
                             nullptr, nullptr, GetModuleHandle(nullptr), nullptr),
              nullptr);
    ASSERT_EQ(mciSendString("open intro.avi type AVIVideo alias kst2mov", nullptr, 0, nullptr), 0u);
    // The word wait holds the call until the movie has ended, so the frame counts read below are
    // final.
    ASSERT_EQ(mciSendString("play kst2mov fullscreen wait", nullptr, 0, nullptr), 0u);
    EXPECT_EQ(mciSendString("close kst2mov", nullptr, 0, nullptr), 0u);
    // Two to three seconds at 25 frames a second.
    EXPECT_GE(mci::LastPlayReport().iFramesDecoded, 50);
    EXPECT_LE(mci::LastPlayReport().iFramesDecoded, 75);
    // Equal counts mean that no decoded frame was dropped on the way to the screen.
    EXPECT_EQ(mci::LastPlayReport().iFramesShown, mci::LastPlayReport().iFramesDecoded);

    int w = 0, h = 0, channels = 0;
    // Reads the header without decoding the pixels. The path is relative, as is the movie's above,
    // so the temporary directory has to be the current one.
    ASSERT_EQ(stbi_info("misc/loading/loading.bmp", &w, &h, &channels), 1);
    EXPECT_LE(w, 1024);
    EXPECT_LE(h, 768);
    // Multiplying crosswise compares the 1280 to 800 shape without rounding: 1024 by 640 gives
    // 819200 on both sides.
    EXPECT_EQ(w * 800, h * 1280);  // the shape the loading screen draws it at
    EXPECT_EQ(channels, 3);
}

}

namespace {

// Seconds of a generated Ogg Vorbis file: the granule position (samples) of its last page over the
// sample rate of its identification header.
double OggSeconds(const Bytes& ogg) {
    const char id[] = "\x01vorbis";
    // Searches for seven bytes, a packet type of 1 and the word vorbis, without the literal's
    // closing zero.
    const auto header = std::search(ogg.begin(), ogg.end(), id, id + 7);
    if (header == ogg.end() || ogg.end() - header < 16) return 0.0;
    // The rate follows the 7 marker bytes, a 4-byte version and a channel byte, hence offset 12;
    // the check for 16 bytes covers its four. A result of 0.0 makes the callers' minimum length
    // fail.
    const uint32_t rate = U32At(ogg, static_cast<size_t>(header - ogg.begin()) + 12);
    if (rate == 0) return 0.0;
    // Goes backwards to find the last page first. It starts 27 bytes before the end, the length of
    // a page header without its segment table, so the reads below stay inside the data.
    for (size_t at = ogg.size() >= 27 ? ogg.size() - 27 : 0; at > 0; --at)
        if (std::memcmp(&ogg[at], "OggS", 4) == 0) {
            uint64_t granule = 0;
            // The granule position is 64 bits at offset 6, lowest byte first, so it is built from
            // the highest byte down. At 44100 samples a second, 5292000 would be 120 seconds.
            for (int i = 7; i >= 0; --i) granule = (granule << 8) | ogg[at + 6 + static_cast<size_t>(i)];
            return static_cast<double>(granule) / rate;
        }
    return 0.0;
}

// The front end plays its theme once, and a race plays the playlist: the theme outlasts two
// minutes in the menus and each track a minute and a half of racing.
TEST(DatagenSteps, TheMenuThemeAndThePlaylistTracksLastLongEnough) {
    testsupport::ScopedTempDir work;
    CDataDir dir(work.Path());
    ASSERT_TRUE(datagen::GenerateMusic(dir));
    EXPECT_GE(OggSeconds(ReadBytes(work.Path() / "music" / "MainTheme.ogg")), 120.0);
    int tracks = 0;
    // The theme is read from music and the tracks from Music; where the file system tells letter
    // case apart these are two directories, and the loop sees only the second.
    for (const auto& entry : std::filesystem::directory_iterator(work.Path() / "Music")) {
        SCOPED_TRACE(entry.path().filename().string());
        // Anything in this directory that isn't Ogg Vorbis measures 0.0 and fails here, so stray
        // files are noticed as well.
        EXPECT_GE(OggSeconds(ReadBytes(entry.path())), 90.0);
        ++tracks;
    }
    EXPECT_EQ(tracks, 3);
}

}  // namespace
