/*
 * Exercises the global Music playlist: scanning a folder for tracks, adding tracks by hand,
 * skipping through them and deciding when the track's tab shows. The fixture puts a new CMusic in
 * place around each test, so the tests fill it with Rescan or AddTrack first and then drive it
 * with NextTrack, PreviousTrack or Update. The random start and the tab also depend on the frame
 * counter and the menu flag, which are globals the tests set by hand. Results are read straight
 * from the fields of Music.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/Engine.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "game/Music.h"
#include "support/TestSupport.h"

namespace {

struct Playlist : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings saved;
    Playlist() {
        Music = CMusic();
        Menu.m_bActive = false;
        MainGame.m_iLicznik = 0;
        Engine.m_fFrameTime = 0.5f;
    }
    ~Playlist() override {
        Music = CMusic();
        MainGame.m_iLicznik = 0;
        Engine.m_fFrameTime = 0.0f;
    }
    // The order in which a folder scan returns files is not fixed, so tracks are looked up by
    // stored path. The pointer leads into Music's own table.
    const strMusicTrack* Find(const std::string& file) const {
        for (unsigned i = 0; i < Music.m_iNumTracks; ++i)
            if (std::string(Music.m_Tracks[i].m_szPath) == "Music\\" + file) return &Music.m_Tracks[i];
        return nullptr;
    }
};

// Of seven entries four become tracks: the text file, the dot file and the directory named
// folder.ogg are left out. The contents are not music, so the scan goes by name. The dash stays
// with the artist, and a name without one is all artist with an empty title.
TEST_F(Playlist, TheScanTakesEveryOggFileAndSplitsArtistFromTitleAtTheFirstDash) {
    for (const char* f : {"Band-Song.ogg", "X-Y-Z.ogg", "-x.ogg", "ab.ogg", "notes.txt", ".hidden.ogg"})
        dir.Write(std::string("Music/") + f, "not music");
    std::filesystem::create_directories(dir.Path() / "Music" / "folder.ogg");
    Music.Rescan();
    EXPECT_EQ(Music.m_iNumTracks, 4u);
    EXPECT_EQ(Music.m_iCurrent, MUSIC_NO_TRACK);
    const struct {
        const char* file;
        const char* artist;
        const char* title;
    } cases[] = {
        {"Band-Song.ogg", "Band-", "Song"}, {"X-Y-Z.ogg", "X-", "Y-Z"}, {"-x.ogg", "-", "x"}, {"ab.ogg", "ab", ""}};
    for (const auto& c : cases) {
        const strMusicTrack* t = Find(c.file);
        ASSERT_NE(t, nullptr) << c.file;
        EXPECT_STREQ(t->m_szArtist, c.artist) << c.file;
        EXPECT_STREQ(t->m_szTitle, c.title) << c.file;
    }
}

TEST_F(Playlist, NoFolderGivesAnEmptyListAndTheTableKeepsSixtyThree) {
    Music.Rescan();
    EXPECT_EQ(Music.m_iNumTracks, 0u);
    // With no tracks, a skip in either direction must leave the current track unset.
    Music.NextTrack();
    Music.PreviousTrack();
    EXPECT_EQ(Music.m_iCurrent, MUSIC_NO_TRACK) << "an empty list only stops the music";
    for (int i = 0; i < 70; ++i) Music.AddTrack(("Music\\t" + std::to_string(i) + ".ogg").c_str());
    EXPECT_EQ(Music.m_iNumTracks, 63u);
    Music.AddTrack(nullptr);
    Music.AddTrack("a.o");
    EXPECT_EQ(Music.m_iNumTracks, 63u);
}

TEST_F(Playlist, SkippingWrapsBothWaysAndShowsTheTrack) {
    for (const char* f : {"Music\\A-One.ogg", "Music\\B-Two.ogg", "Music\\C-Three.ogg"}) Music.AddTrack(f);
    const struct {
        bool next;
        unsigned current;
        const char* artist;
    } steps[] = {{true, 0, "A-"}, {true, 1, "B-"},  {true, 2, "C-"},
                 {true, 0, "A-"}, {false, 2, "C-"}, {false, 1, "B-"}};
    for (const auto& s : steps) {
        // A non-zero time first, so the check below sees the skip set it back to 0.
        Music.m_fShowTime = 5.0f;
        s.next ? Music.NextTrack() : Music.PreviousTrack();
        EXPECT_EQ(Music.m_iCurrent, s.current);
        EXPECT_STREQ(Music.m_szShownArtist, s.artist);
        EXPECT_EQ(Music.m_fShowTime, 0.0f);
    }
    // Back before any track: entry 63, which holds no file; the next skip starts at the first.
    Music.m_iCurrent = MUSIC_NO_TRACK;
    Music.PreviousTrack();
    EXPECT_EQ(Music.m_iCurrent, 63u);
    EXPECT_STREQ(Music.m_szShownArtist, "");
    Music.NextTrack();
    EXPECT_EQ(Music.m_iCurrent, 0u);
}

TEST_F(Playlist, ARaceStartsAfterARandomTrackFromFrame220) {
    for (const char* f : {"Music\\A-One.ogg", "Music\\B-Two.ogg", "Music\\C-Three.ogg"}) Music.AddTrack(f);
    MainGame.m_iLicznik = 219;
    Music.Update();
    EXPECT_EQ(Music.m_iCurrent, MUSIC_NO_TRACK);
    std::srand(11);
    // Update draws one random track and then skips to the one after it. With a draw that leaves 2
    // modulo 3 the result is (2 + 1) % 3 = 0. Seeding again with 11 gives Update the same first
    // draw.
    const unsigned expected = (static_cast<unsigned>(std::rand()) % 3 + 1) % 3;
    std::srand(11);
    MainGame.m_iLicznik = 220;
    Music.Update();
    EXPECT_EQ(Music.m_iCurrent, expected);
    Menu.m_bActive = true;
    Music.m_fShowTime = 1.0f;
    Music.Update();
    EXPECT_EQ(Music.m_fShowTime, 1.0f) << "no time passes for the tab under a menu";
}

TEST_F(Playlist, TheTabShowsForEightSecondsOfATrackInTheRace) {
    Music.AddTrack("Music\\A-One.ogg");
    MainGame.m_iLicznik = 220;
    EXPECT_FALSE(Music.IsTabShown()) << "no track started yet";
    Music.NextTrack();
    // The limit of 8 seconds is inclusive, so 8.0 still shows and 8.1 does not. Frame 219, an open
    // menu or a hidden HUD each hide the tab on their own.
    const struct {
        float shown;
        int frame;
        bool menu, hide, up;
    } cases[] = {{0.0f, 220, false, false, true},  {8.0f, 220, false, false, true}, {8.1f, 220, false, false, false},
                 {1.0f, 219, false, false, false}, {1.0f, 300, true, false, false}, {1.0f, 300, false, true, false}};
    for (const auto& c : cases) {
        Music.m_fShowTime = c.shown;
        MainGame.m_iLicznik = c.frame;
        Menu.m_bActive = c.menu;
        Settings.HideHUD = c.hide;
        EXPECT_EQ(Music.IsTabShown(), c.up) << c.shown << " " << c.frame << " " << c.menu << " " << c.hide;
    }
    Menu.m_bActive = false;
}

}  // namespace
