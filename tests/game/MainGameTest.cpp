/*
 * Checks the main game's staged start, which is driven by a frame counter, along with the launch
 * decision, sound pre-caching and the credits. Entering a world sets m_iLicznik back to 0 and
 * updates raise it while no menu is open; at certain counts the game builds the truck, starts
 * scripts, places traffic, shows the world and accepts a key. Tests advance to a chosen count and
 * read the flags that the other managers expose. Those managers are globals, so the fixture resets
 * them before and after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/BezierMgr.h"
#include "core/ActionParams.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/FocusMgr.h"
#include "core/Settings.h"
#include "core/SoundCache.h"
#include "core/SoundTestFiles.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "game/Opady.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"
#include "render/PostProcess.h"
#include "support/PlatformTestSupport.h"
#include "support/TestSupport.h"

namespace {

// Matches part of a line and looks through everything the console still holds. Clear the output
// first when an older message could match.
bool ConsoleSays(const char* text) {
    for (int i = 0; i < CONSOLE_LINES; ++i)
        if (std::strstr(Console.GetLine(i), text)) return true;
    return false;
}

// Leaves the game initialised, focused and in game at frame 0, with no world waiting to start and
// no truck chosen. Tests change the globals freely and the destructor puts them back.
struct MainGameFixture : ::testing::Test {
    testsupport::ScopedWorkDir dir;

    MainGameFixture() {
        // An open menu would stop the frame counter, so it is closed before anything is counted.
        Menu.Close();
        MainGame.OnEnterWorld();
        MainGame.m_bInitialised = true;
        FocusMgr.m_bOnFocus = true;
        Settings.InGame = true;
        Engine.m_bWorldReady = false;
        Engine.m_WorldToStart[0] = '\0';
        // The launch test looks up a race by its number, so the table has to be filled beforehand.
        RaceTable.Build();
        // No driver with a truck, whatever an earlier test selected.
        ProfileMgr.m_Profiles[0] = strProfile{};
        ProfileMgr.m_pProfile = &ProfileMgr.m_Profiles[0];
        ProfileMgr.m_iCurrentSlot = 0;
        ProfileMgr.m_pTruck = nullptr;
    }
    ~MainGameFixture() override {
        Menu.Close();
        MainGame.OnEnterWorld();
        MainGame.m_bInitialised = false;
        Engine.m_bWorldLoaded = false;
        Engine.m_bWorldReady = false;
        Engine.m_WorldToStart[0] = '\0';
        Settings.StartMenu = false;
        Settings.OstatniaTrasa = 0;
        // Slot 1 is the one the launch test fills in; left behind, it would hand later tests a
        // driver with a truck.
        ProfileMgr.m_Profiles[1] = strProfile{};
        ProfileMgr.m_pProfile = &ProfileMgr.m_Profiles[0];
        ProfileMgr.m_iCurrentSlot = 0;
        ProfileMgr.SelectProfile(0);
        RaceTable.m_iCurrentRace = 0;
    }
};

// Entering a world loads every weapon sound of the two folders, and nothing else, without a message.
TEST_F(MainGameFixture, EnteringAWorldPrecachesTheWeaponSounds) {
    // All the files hold the same valid sound, so whether one is cached depends on its name and
    // folder alone.
    const std::string wav = soundtest::Wav16(100, 1, 11025);
    for (const char* file : {"sounds/weapons/shot.wav", "sounds/weapons/reload/clip.wav", "sounds/weapons/.old.wav",
                             "sounds/weapons/shot.txt", "sounds/other/far.wav"})
        dir.Write(file, wav);
    // A folder whose name ends in .wav must be skipped and not opened as a sound, which would
    // leave a message.
    std::filesystem::create_directories(dir.Path() / "sounds/weapons/folder.wav");
    // The fixture has already entered a world once, so the cache and the console are emptied
    // before the call being tested.
    SoundCache.Clear();
    Console.ClearOutput();
    MainGame.OnEnterWorld();
    const struct {
        const char* name;
        bool cached;
    } cases[] = {
        {"sounds\\weapons\\shot.wav", true},  {"sounds\\weapons\\reload\\clip.wav", true},
        {"sounds\\weapons\\.old.wav", false}, {"sounds\\weapons\\shot.txt", false},
        {"sounds\\other\\far.wav", false},    {"sounds\\weapons\\folder.wav", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SoundCache.IsCached(c.name), c.cached) << c.name;
    EXPECT_FALSE(ConsoleSays("LoadToCache"));
    SoundCache.Clear();
}

TEST_F(MainGameFixture, LevelFramesStageTheWorldsStart) {
    // With a world loaded the counter leads to the race start; without one it opens the menu at
    // frame 201.
    Engine.m_bWorldLoaded = true;
    // The traffic is laid out along route "0".
    dir.Write("route.bzr",
              "bezier_node 0\nnr 1\nnext_in_path_nr 2\npos 0 0 0\nksztalt1 0 0 33\nksztalt2 0 0 66\n"
              "bezier_node end\nnr 2\npos 0 0 100\n");
    ASSERT_TRUE(BezierMgr.LoadBezierFile("route.bzr"));
    struct Stage {
        int frame;
        bool worldShown;
        bool trafficPlaced;
        bool keyConfirms;
    };
    // The rows sit on both sides of each switch: traffic appears between 202 and 203, the world
    // between 208 and 209, and a key counts from 211. Frames must rise, because the loop only runs
    // forward.
    const Stage stages[] = {
        {1, false, false, false},   {99, false, false, false}, {100, false, false, false}, {200, false, false, false},
        {202, false, false, false}, {203, false, true, false}, {208, false, true, false},  {209, true, true, false},
        {210, true, true, false},   {211, true, true, true},
    };
    int frame = 0;
    for (const Stage& s : stages) {
        SCOPED_TRACE(s.frame);
        while (frame < s.frame) {
            MainGame.Update();
            ++frame;
        }
        EXPECT_EQ(MainGame.m_iLicznik, s.frame);
        EXPECT_EQ(Engine.m_bWorldReady, s.worldShown);
        EXPECT_EQ(RuchMgr.m_bSpawned, s.trafficPlaced);
        EXPECT_FALSE(Menu.m_bActive);
        // A key is pressed at every stage. Before 211 it must be ignored and not remembered, or
        // the start would follow without a new key.
        MainGame.OnKeyDown(0x20);
        EXPECT_EQ(MainGame.m_bAnyKeyPressed, s.keyConfirms);
    }
    EXPECT_FLOAT_EQ(PostProcess.GetCoCSize(), 6.0f);
    // No truck is selected, so the attempt to build one leaves this message, and that shows the
    // step was reached.
    EXPECT_TRUE(ConsoleSays("No truck selected")) << "the truck is built at frame 100";
    // The key alone does not start the countdown; the next update does, once it sees the key.
    EXPECT_FALSE(Player.m_bCountdownStarted);
    MainGame.Update();
    EXPECT_TRUE(Player.m_bCountdownStarted) << "the start follows the key after frame 210";

    // A menu stops the counter.
    Menu.Open(MENU_SCREEN_PAUSE, false);
    MainGame.Update();
    // 211 staged frames plus the update that started the countdown make 212; the update under the
    // menu adds nothing.
    EXPECT_EQ(MainGame.m_iLicznik, 212);
    // Entering the next world starts again.
    MainGame.OnEnterWorld();
    EXPECT_EQ(MainGame.m_iLicznik, 0);
    EXPECT_FALSE(MainGame.m_bAnyKeyPressed);
    EXPECT_FALSE(RuchMgr.m_bSpawned);
    // The fixture's destructor names neither the cars nor the route, so the test clears them
    // itself.
    RuchMgr.RemoveAllCars();
    BezierMgr.DeleteAllNodes();
}

TEST_F(MainGameFixture, Frames151To200StartTheScriptsTheLevelAndAFreshLookAtTheWorld) {
    Engine.m_bWorldLoaded = true;
    // The rain needs a device for its drops.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    IDirect3DDevice9* device = testsupport::CreateHeadlessDevice(d3d, 64, 64);
    ASSERT_NE(device, nullptr);
    // The global points at the test's device only for the length of this test; it is set back to
    // null before the device is released.
    g_pD3DInterface = device;
    // The level script of this world names its music.
    dir.Write("scripts/ai/level.txt", "level worlds\\t.w\nlevel_music music\\t.ogg\n");
    // The contents need not be real music, because the test looks only at which name was chosen.
    dir.Write("music/t.ogg", "not decoded here");
    GameAI.LoadScripts();
    BoundedCopy(Engine.m_szWorldName, sizeof Engine.m_szWorldName, "worlds\\t.w");
    // The level is found through the world's name, so the scripts must be loaded and the name set
    // before this call.
    GameAI.SelectLevel();
    ASSERT_NE(GameAI.GetCurrentLevel(), nullptr);
    const bool musicOn = Settings.MusicOn;
    Settings.MusicOn = true;
    // Emptied so that a name found later must have come from the level script.
    MainGame.m_szMusic[0] = '\0';
    EObjectDesc desc;
    desc.iType = OT_LIGHT;
    HOBJECT start = Engine.AddObject(&desc);
    ASSERT_NE(start, nullptr);
    BoundedCopy(start->m_szName, sizeof start->m_szName, "level_start");
    EActionParams action;
    action.bActionOn = 1;
    Engine.SetActionParams(start, &action);
    GameAI.m_bScriptsEnabled = 0;
    // Starting at the camera's own position gives a distance of exactly 0, so any later gap was
    // made by the counter.
    EngineObject.m_vFinderPosition = Camera.m_vPosition;
    EngineObject.m_bFullVisibilityRecompute = false;
    // Rows stand just before and just after a step, and flags stay on once set: scripts and music
    // at 151, the level's start object at 199, the fresh look at 200.
    const struct {
        int frame;
        bool scripts, levelStart, freshLook;
    } steps[] = {{150, false, false, false},
                 {151, true, false, false},
                 {198, true, false, false},
                 {199, true, true, false},
                 {200, true, true, true}};
    // freshLook: the camera counts as moved and the rain has started.
    int frame = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.frame);
        while (frame < s.frame) {
            // Calls the counter step directly, so the rest of the update cannot move the camera or
            // disturb the flags.
            MainGame.SprawdzLicznik();
            ++frame;
        }
        EXPECT_EQ(GameAI.m_bScriptsEnabled != 0, s.scripts);
        EXPECT_STREQ(MainGame.m_szMusic, s.scripts ? "music\\t.ogg" : "") << "the level's music from 151";
        EXPECT_EQ(Opady.m_bCreated != 0, s.freshLook);
        EXPECT_EQ(start->m_bActionRanOnce != 0, s.levelStart) << "\"level_start\" runs its action at 199";
        const D3DXVECTOR3 away = EngineObject.m_vFinderPosition - Camera.m_vPosition;
        if (s.freshLook) {
            // The remembered position is pushed more than 256 units away, which makes the next
            // search treat the view as new.
            EXPECT_GT(D3DXVec3Length(&away), 256.0f) << "the camera counts as moved";
            EXPECT_TRUE(EngineObject.m_bFullVisibilityRecompute);
        } else {
            EXPECT_EQ(D3DXVec3Length(&away), 0.0f);
        }
    }
    Engine.DeleteObject(start);
    GameAI.m_bScriptsEnabled = 0;
    MainGame.PlayMusic(nullptr);
    Settings.MusicOn = musicOn;
    Engine.m_szWorldName[0] = '\0';
    GameAI.FreeLevels();
    // Run again with an empty world name after the levels are freed, so the current level is
    // worked out afresh and not left over from this test.
    GameAI.SelectLevel();
    // The rain is shut down while the device still exists.
    Opady.OnExitWorld();
    g_pD3DInterface = nullptr;
    device->Release();
    d3d->Release();
}

// 200 updates must leave the menu closed and the next one opens it. The world counts as ready even
// though none is loaded.
TEST_F(MainGameFixture, WithoutAWorldTheMenuOpensAtFrame201) {
    Engine.m_bWorldLoaded = false;
    for (int i = 0; i < 200; ++i) MainGame.Update();
    EXPECT_FALSE(Menu.m_bActive);
    MainGame.Update();
    EXPECT_TRUE(Menu.m_bActive);
    // The fixture does not fix whether a profile is selected, so the expected screen follows the
    // flag.
    EXPECT_EQ(Menu.m_iScreen, ProfileMgr.m_bSelected ? MENU_SCREEN_MAIN : MENU_PROFILES);
    EXPECT_TRUE(Menu.m_bFull);
    EXPECT_TRUE(Engine.m_bWorldReady);
}

TEST_F(MainGameFixture, LaunchStartsTheRaceOfOstatniaTrasaOrOpensTheFrontEnd) {
    struct Case {
        const char* what;
        bool startMenu;
        int race;
        bool profile;
        bool racing;
        const char* message;
    };
    // StartMenu wins even over a valid race and driver. After it come a number too high, a
    // negative one and a missing driver, each falling back to the menu with its own reason on the
    // console; only the last row has nothing in its way.
    const Case cases[] = {
        {"StartMenu on", true, 21, true, false, nullptr},
        {"race out of range", false, 60, true, false, "OstatniaTrasa is not a race"},
        {"negative race", false, -1, true, false, "OstatniaTrasa is not a race"},
        {"no profile", false, 21, false, false, "No profile with a truck"},
        {"the launch race", false, 21, true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two rows expect the same message, so without this the second could pass on the first
        // one's text.
        Console.ClearOutput();
        Menu.Close();
        Engine.m_WorldToStart[0] = '\0';
        RaceTable.m_iCurrentRace = 0;
        ProfileMgr.m_Profiles[1] = strProfile{};
        // Otherwise slot 1 stays blank, which makes the "no profile" row fail for lack of a driver
        // with a truck.
        if (c.profile) {
            ProfileMgr.NewProfile(1);
            ProfileMgr.m_Profiles[1].bUsed = 1;
            ProfileMgr.m_Profiles[1].iCurrentTruck = 2;
        }
        ProfileMgr.m_pProfile = &ProfileMgr.m_Profiles[1];
        ProfileMgr.m_iCurrentSlot = 1;
        Settings.StartMenu = c.startMenu;
        Settings.OstatniaTrasa = c.race;
        MainGame.Init();
        EXPECT_EQ(Menu.m_bActive, !c.racing);
        if (!c.racing) {
            EXPECT_EQ(Menu.m_iScreen, ProfileMgr.m_bSelected ? MENU_SCREEN_MAIN : MENU_PROFILES);
        }
        // The launch only notes the world to start; an empty name means the front end was chosen.
        EXPECT_EQ(std::string(Engine.m_WorldToStart), c.racing ? "worlds\\2do2p.w" : "");
        EXPECT_EQ(RaceTable.m_iCurrentRace, c.racing ? 21 : 0) << "the race runs as its own entry";
        if (c.message) {
            EXPECT_TRUE(ConsoleSays(c.message));
        }
    }
}

TEST_F(MainGameFixture, CreditsAreBoundedAndReadTheMusicList) {
    dir.Write("scripts/music.txt", "Track one\nTrack two\n");
    MainGame.BuildCreditsText();
    const int lines = MainGame.g_iNumCreditsLines;
    EXPECT_GT(lines, 20);
    // The lines of the music file come last in the credits.
    EXPECT_STREQ(MainGame.g_szCredits[lines - 1], "Track two");
    // Running up to 300 goes past the table's end, and each 400-character line is longer than a
    // row, so both limits are hit.
    for (int i = lines; i < 300; ++i) MainGame.AddCreditsLine(std::string(400, 'x').c_str());
    EXPECT_EQ(MainGame.g_iNumCreditsLines, MAX_CREDITS_LINES);
    // One character of the row is kept for the closing zero.
    EXPECT_EQ(std::strlen(MainGame.g_szCredits[MAX_CREDITS_LINES - 1]), static_cast<size_t>(CREDITS_LINE_CHARS - 1));
    EXPECT_TRUE(ConsoleSays("Credits przekroczyly 255 linii!"));
    MainGame.BuildCreditsText();
    // Building again gives the same count, so it starts from an empty list and does not append to
    // the overfull one.
    EXPECT_EQ(MainGame.g_iNumCreditsLines, lines);
}

TEST_F(MainGameFixture, OpeningTheFrontEndResetsTheTimeSpeed) {
    // A slowed speed stands for a race left in slow motion; opening the front end has to bring it
    // back to 1.
    Settings.GlobalTimeSpeed = 0.55f;
    Menu.Open(MENU_SCREEN_RACE_OVER, true);
    EXPECT_FLOAT_EQ(Settings.GlobalTimeSpeed, 1.0f);
}

}  // namespace
