/*
 * Sends the MCI command strings open, play and close against movies the tests encode themselves,
 * and checks the return codes, the play report, the window and the GL context. WriteTestMovie
 * makes the file, mciSendString runs it, and LastPlayReport then gives the frame counts, the
 * screen size and two picture colours. Between calls a device is known only by its alias, so a
 * test must open before it plays and close before it can open under the same alias again. The
 * fixture reuses an existing main window and makes one only when there is none.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/mci/Mci.h"
#include "platform/mci/MciInternal.h"
#include "platform/win32/Win32.h"
#include "platform/win32/Win32Internal.h"
#include "support/PlatformTestSupport.h"
#include "tools/datagen/Movie.h"

namespace {

using datagen::CImage;
using datagen::SColour;

const SColour kRed{255, 0, 0};
const SColour kBlue{0, 0, 255};
const SColour kGrey{128, 128, 128};

LRESULT TestWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hWnd, message, wParam, lParam);
}

// The program's 1 x 1 popup window, as the shell makes it before the intro.
HWND EnsureMainWindow() {
    if (HWND w = win32::MainWindow()) return w;
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TestWndProc;
    wc.lpszClassName = "MciTest";
    RegisterClassEx(&wc);
    return CreateWindowEx(0, "MciTest", "MciTest", WS_POPUP | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 1, 1, nullptr,
                          nullptr, GetModuleHandle(nullptr), nullptr);
}

// A failed ASSERT in a void helper returns from the helper only; the calling test carries on with
// the old display mode.
void SetDisplayMode(DWORD width, DWORD height) {
    DEVMODE mode{};
    EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    // Names width and height as the members to apply; the rest of the current mode filled in above
    // is not part of the request.
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    ASSERT_EQ(ChangeDisplaySettings(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
}

// Grey frames, the last one red above and blue below, so the shown picture proves its orientation.
void WriteTestMovie(const std::string& path, int frameCount) {
    std::vector<CImage> frames(static_cast<size_t>(frameCount - 1), CImage(64, 48, kGrey));
    CImage last(64, 48, kRed);
    // Rows 0 to 23 stay red and blue starts at row 24, half of the 48 rows.
    last.FillRect(0, 24, 64, 48, kBlue);
    frames.push_back(last);
    datagen::Bytes bytes;
    std::string error;
    ASSERT_TRUE(datagen::EncodeAviMovie(frames, 25, bytes, error)) << error;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes the colour as 0xAARRGGBB and ignores the top byte. The margin of 24 per channel still
// tells the frames apart: a grey frame's red of 128 misses the expected 255 by 127.
void ExpectColourNear(uint32_t argb, SColour expected) {
    const int r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    EXPECT_NEAR(r, expected.r, 24) << std::hex << argb;
    EXPECT_NEAR(g, expected.g, 24) << std::hex << argb;
    EXPECT_NEAR(b, expected.b, 24) << std::hex << argb;
}

class MciTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_hWnd = EnsureMainWindow();
        // A fatal failure here makes gtest skip the test body, so the tests can use m_hWnd without
        // checking it.
        ASSERT_NE(m_hWnd, nullptr);
    }
    testsupport::ScopedTempDir m_dir;
    HWND m_hWnd = nullptr;
};

TEST_F(MciTest, PlaysEveryFrameFullScreenAtTheDisplayModeAndGivesTheWindowBack) {
    WriteTestMovie("movie.avi", 7);
    struct SMode {
        DWORD width, height;
    };
    // The alias is the same in both rounds, so the second open depends on the close that ends the
    // first.
    for (const SMode mode : {SMode{640, 480}, SMode{800, 600}}) {
        SCOPED_TRACE(mode.width);
        SetDisplayMode(mode.width, mode.height);
        // The shell's own file name case differs from the disk's: the resolver finds it.
        ASSERT_EQ(mciSendString("open MOVIE.AVI type AVIVideo alias kst2mov", nullptr, 0, nullptr), 0u);
        // Played twice: the second play starts again from the first frame.
        for (int play = 0; play < 2; ++play) {
            ASSERT_EQ(mciSendString("play kst2mov fullscreen wait", nullptr, 0, nullptr), 0u);
            const mci::SPlayReport& report = mci::LastPlayReport();
            // Seven again on the second play, not 14: the counts belong to one play and do not add
            // up.
            EXPECT_EQ(report.iFramesDecoded, 7);
            EXPECT_EQ(report.iFramesShown, 7);
            EXPECT_EQ(report.iScreenWidth, static_cast<int>(mode.width));
            EXPECT_EQ(report.iScreenHeight, static_cast<int>(mode.height));
            ExpectColourNear(report.dwUpperColour, kRed);
            ExpectColourNear(report.dwLowerColour, kBlue);
        }
        EXPECT_EQ(mciSendString("close kst2mov", nullptr, 0, nullptr), 0u);

        // Read after the close, since the 1 x 1 client area has to be back once the movie has
        // filled the whole screen.
        RECT client{};
        ASSERT_TRUE(GetClientRect(m_hWnd, &client));
        EXPECT_EQ(client.right, 1);
        EXPECT_EQ(client.bottom, 1);
        // The movie's context is gone, so the device layer can make its own.
        EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    }
}

TEST_F(MciTest, RefusesWhatItCannotOpenOrDoesNotKnow) {
    // A sound movie, so the rows that name it with a wrong type, a missing alias or an unknown
    // keyword fail on the command and not on the file.
    WriteTestMovie("movie.avi", 3);
    m_dir.Write("notes.avi", "this is no movie");
    // Playlists that would open the film they list (or any other file) if their kind were guessed.
    m_dir.Write("concat.avi", "ffconcat version 1.0\nfile 'movie.avi'\n");
    m_dir.Write("hls.avi", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nmovie.avi\n#EXT-X-ENDLIST\n");
    struct SCase {
        const char* command;
        MCIERROR expected;
    };
    // The rows run in order and share one alias, so an open that wrongly succeeded would also
    // spoil the later play and close rows.
    const SCase cases[] = {
        {"open missing.avi type AVIVideo alias kst2mov", MCIERR_FILE_NOT_FOUND},
        {"open notes.avi type AVIVideo alias kst2mov", MCIERR_INVALID_FILE},
        {"open concat.avi type AVIVideo alias kst2mov", MCIERR_INVALID_FILE},
        {"open hls.avi type AVIVideo alias kst2mov", MCIERR_INVALID_FILE},
        {"open movie.avi type WaveAudio alias kst2mov", MCIERR_INVALID_DEVICE_NAME},
        {"open movie.avi type AVIVideo alias", MCIERR_MISSING_PARAMETER},
        {"open movie.avi type AVIVideo shareable yes", MCIERR_UNRECOGNIZED_KEYWORD},
        {"open", MCIERR_MISSING_PARAMETER},
        // Nothing above opened a device under the alias.
        {"play kst2mov fullscreen wait", MCIERR_INVALID_DEVICE_NAME},
        {"close kst2mov", MCIERR_INVALID_DEVICE_NAME},
        {"rewind kst2mov", MCIERR_UNRECOGNIZED_COMMAND},
        {"", MCIERR_UNRECOGNIZED_COMMAND},
    };
    for (const SCase& c : cases) EXPECT_EQ(mciSendString(c.command, nullptr, 0, nullptr), c.expected) << c.command;
}

TEST_F(MciTest, AnAliasNamesOneDeviceUntilItIsClosed) {
    WriteTestMovie("my movie.avi", 3);
    // Filled beforehand so that the empty answer expected below must have been written by the
    // call.
    char answer[16] = "stale";
    EXPECT_EQ(mciSendString("open \"my movie.avi\" type AVIVideo alias kst2mov", answer, sizeof answer, nullptr), 0u);
    EXPECT_STREQ(answer, "");
    // The alias differs only in case and still counts as taken.
    EXPECT_EQ(mciSendString("open \"my movie.avi\" type AVIVideo alias KST2MOV", nullptr, 0, nullptr),
              MCIERR_DUPLICATE_ALIAS);
    // Without the word wait, the report read straight afterwards must still count all 3 frames.
    EXPECT_EQ(mciSendString("play kst2mov fullscreen", nullptr, 0, nullptr), 0u);
    EXPECT_EQ(mci::LastPlayReport().iFramesDecoded, 3);
    // The refused play leaves the device open: the close that follows succeeds.
    EXPECT_EQ(mciSendString("play kst2mov backwards", nullptr, 0, nullptr), MCIERR_UNRECOGNIZED_KEYWORD);
    EXPECT_EQ(mciSendString("close kst2mov", nullptr, 0, nullptr), 0u);
    EXPECT_EQ(mciSendString("close kst2mov", nullptr, 0, nullptr), MCIERR_INVALID_DEVICE_NAME);
    // Closing frees the alias, so the same open that was refused as a duplicate now works.
    EXPECT_EQ(mciSendString("open \"my movie.avi\" type AVIVideo alias kst2mov", nullptr, 0, nullptr), 0u);
    EXPECT_EQ(mciSendString("close kst2mov", nullptr, 0, nullptr), 0u);
}

}
