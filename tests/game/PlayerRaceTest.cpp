/*
 * Takes the global Player through races without a built world: countdown, clock, the several
 * endings, respawns, key commands, camera and checkpoints. RaceFixture puts a known profile in
 * slot 0, gives one race fixed medal times and prizes, and then runs OnEnterWorld on RuchMgr,
 * Checkpoint and Player. Time passes by Engine.m_fFrameTime per update, so seconds are counted in
 * frames. Outcomes are read from the profile, the menu and the result lines, and what must be on
 * disk is loaded through a second CProfileMgr. Calling Player.OnEnterWorld again starts a fresh
 * race on the same profile.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "core/BezierMgr.h"
#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "core/TextMgr.h"
#include "game/Checkpoint.h"
#include "game/GameOptions.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"
#include "game/Slady.h"
#include "support/ProfileWriter.h"
#include "support/TestSupport.h"

namespace {

// Matches any part of a line, so callers give just the telling piece of the message.
bool ConsoleSays(const char* text) {
    for (int i = 0; i < CONSOLE_LINES; ++i)
        if (std::strstr(Console.GetLine(i), text)) return true;
    return false;
}

// The global player on a profile in slot 0, without a world: no truck objects, no rig.
struct RaceFixture : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    // The same index picks the race in RaceTable and the best place and time in the profile.
    const int kRace = 5;

    // The profile, race and mode must be in place before Player.OnEnterWorld at the end, which
    // already reads the mode to set the race clock. With 1000 in the bank, the prizes of 300, 200
    // and 100 show in the balance which medal was paid.
    RaceFixture() {
        ProfileMgr.m_Profiles[0] = testsupport::RaceProfile(1000);
        ProfileMgr.SelectProfile(0);
        RaceTable.m_iCurrentRace = kRace;
        strRace& race = RaceTable.m_Races[kRace];
        race.bOpponents = false;
        race.fMedalTime[0] = 60.0f;
        race.fMedalTime[1] = 80.0f;
        race.fMedalTime[2] = 100.0f;
        race.iPrize[0] = 300;
        race.iPrize[1] = 200;
        race.iPrize[2] = 100;
        race.iToCity = 2;
        GameMode = GAME_MODE_RACE;
        Engine.m_bCameraForced = false;
        // Four frames make a second, and 0.25 is exact in binary, so sums of frames carry no
        // rounding error.
        Engine.m_fFrameTime = 0.25f;
        Settings.mucha = false;
        // Past level frame 150, below which the countdown waits.
        MainGame.m_iLicznik = 300;
        MainGame.m_bAnyKeyPressed = true;
        CmdMgr.SetDefaultConfig();
        // Clears keys still held from an earlier test, which would otherwise act as commands here.
        std::memset(CmdMgr.m_KeyState, 0, sizeof CmdMgr.m_KeyState);
        Menu.m_bActive = false;
        Menu.m_iScreen = 0;
        RuchMgr.OnEnterWorld();
        Checkpoint.OnEnterWorld();
        Player.OnEnterWorld();
    }
    // Endings open the menu and tests change the mode, so both are put back along with an empty
    // profile in slot 0.
    ~RaceFixture() override {
        Player.OnExitWorld();
        Menu.m_bActive = false;
        GameMode = GAME_MODE_RACE;
        MainGame.m_bAnyKeyPressed = false;
        ProfileMgr.m_Profiles[0] = strProfile{};
        ProfileMgr.SelectProfile(0);
    }
    strProfile& Profile() { return ProfileMgr.m_Profiles[0]; }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Player.Update();
    }
    // A race that ran for `seconds` and finished.
    void FinishAfter(float seconds) {
        // Both times are set because they agree only in modes that count up. In the time mode the
        // clock holds what is left, so that test sets them apart by hand.
        Player.m_bRaceRunning = true;
        Player.m_fRaceClock = seconds;
        Player.m_fRaceTime = seconds;
        Player.Finish();
    }
};

TEST_F(RaceFixture, CountdownRunsFourThreeTwoOneThenRacesAndTheClockStartsWithTheRace) {
    Player.StartCountdown();
    EXPECT_TRUE(Player.m_bCountdownStarted);
    EXPECT_EQ(Player.m_iCountdown, 4);
    EXPECT_EQ(Player.Truck()->fN2O, 0.0f);
    // The timer starts full: the first second passes on the first frame.
    struct Step {
        int countdown;
        bool running;
    };
    // One entry per frame. The first frame drops 4 to 3, then each value lasts four frames: 3 for
    // frames 1 to 4, 2 for 5 to 8, 1 for 9 to 12. The race runs from the 0 of frame 13, and -1 at
    // frame 17 means the countdown is over.
    const Step steps[] = {{3, false}, {3, false}, {3, false}, {3, false}, {2, false}, {2, false},
                          {2, false}, {2, false}, {1, false}, {1, false}, {1, false}, {1, false},
                          {0, true},  {0, true},  {0, true},  {0, true},  {-1, true}, {-1, true}};
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        Frames(1);
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_EQ(Player.m_iCountdown, steps[i].countdown);
        EXPECT_EQ(Player.m_bRaceRunning, steps[i].running);
    }
    EXPECT_TRUE(RuchMgr.m_bRaceStarted);
    // Running from frame 13 on, the clock counts every frame after: 6 frames of 0.25 s.
    EXPECT_FLOAT_EQ(Player.m_fRaceClock, 1.5f);
    EXPECT_FLOAT_EQ(Player.m_fRaceTime, 1.5f);
}

// The countdown does not need PlaceAtStart to have been called, as other tests here show, but
// after a call that failed it must refuse to start.
TEST_F(RaceFixture, WithoutItsStartNodeTheRaceIsNotStarted) {
    BezierMgr.DeleteAllNodes();
    EXPECT_FALSE(Player.PlaceAtStart());
    EXPECT_TRUE(ConsoleSays("Failed to find node start0"));
    EXPECT_TRUE(ConsoleSays("Failed to find end marker \"Finish0\""));
    Player.StartCountdown();
    EXPECT_FALSE(Player.m_bCountdownStarted);
    EXPECT_EQ(Player.m_iCountdown, -1);
}

TEST_F(RaceFixture, BelowLevelFrame150TheCountdownWaits) {
    Player.StartCountdown();
    MainGame.m_iLicznik = 149;
    // Two seconds of frames, which would otherwise bring the count down to 2.
    Frames(8);
    EXPECT_EQ(Player.m_iCountdown, 4);
}

TEST_F(RaceFixture, TimeModeFailsOnTheFrameTheClockReachesZeroOtherModesCountUp) {
    for (int mode : {GAME_MODE_TIME, GAME_MODE_RACE, GAME_MODE_POINTS}) {
        SCOPED_TRACE(mode);
        GameMode = mode;
        Menu.m_bActive = false;
        // Called after the mode is set, since this is where the clock gets its 30 seconds or 0.
        Player.OnEnterWorld();
        EXPECT_FLOAT_EQ(Player.m_fRaceClock, mode == GAME_MODE_TIME ? 30.0f : 0.0f);
        Player.m_bRaceRunning = true;
        Engine.m_fFrameTime = 1.0f;
        // 29 frames of one second leave 1 second of the 30, so the next frame is the one that
        // fails the race. In the other modes the clock goes on to 30 + 100 = 130.
        Frames(29);
        EXPECT_FALSE(Player.m_bRaceEnded);
        Frames(1);
        EXPECT_EQ(Player.m_bRaceEnded, mode == GAME_MODE_TIME);
        if (mode == GAME_MODE_TIME) {
            EXPECT_TRUE(Menu.m_bActive);
            EXPECT_EQ(Menu.m_iScreen, MENU_SCREEN_RACE_OVER);
            EXPECT_NE(std::strstr(Player.m_szResultTitle, ">G45"), nullptr) << Player.m_szResultTitle;
        } else {
            Frames(100);
            EXPECT_FLOAT_EQ(Player.m_fRaceClock, 130.0f);
        }
    }
}

// Every race ending, in every result state, finds its result lines in the sample text table, so the
// race-over screen never shows a missing-label placeholder.
TEST_F(RaceFixture, EveryEndingFindsItsResultLinesInTheSampleTextTable) {
    TextMgr.Load(KESTRIN_DATA_DIR "/scripts/text_keys.txt");
    // Stops here when the table did not load, so that the failure is not reported as a row of
    // missing labels.
    ASSERT_NE(TextMgr.FindKey(">GameName"), nullptr);
    const struct {
        const char* name;
        std::function<void()> run;
    } endings[] = {
        {"gold", [&] { FinishAfter(50.0f); }},     {"silver", [&] { FinishAfter(70.0f); }},
        {"bronze", [&] { FinishAfter(90.0f); }},   {"no medal", [&] { FinishAfter(120.0f); }},
        {"fail", [] { Player.Fail(); }},           {"breakdown", [] { Player.Awaria(); }},
        {"arrest", [] { Player.PoliceArrest(); }},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        Menu.m_bActive = false;
        // An ending is taken once per race, so without a fresh race each later ending would be
        // ignored and leave no result of its own.
        Player.OnEnterWorld();
        e.run();
        for (const char* line :
             {Player.m_szResultTitle, Player.m_szResultText, Player.m_szResultPrize, Player.m_szResultUnlock})
            EXPECT_EQ(std::strstr(line, "*Brak labelki"), nullptr) << line;
        EXPECT_NE(Player.m_szResultTitle[0], '\0');
    }
    // The text table is global, and other tests look for keys such as >G45 in the result lines
    // without a table loaded.
    TextMgr.Free();
}

// Points go by the model's file name, whatever its case. The hit is noted in both modes, but money
// is paid only in the points mode: a stop sign there turns 1000 into 1020.
TEST_F(RaceFixture, StreetObjectPointsByModelAndOnlyTheirModePaysThem) {
    struct Case {
        const char* model;
        int points;
        const char* icon;
    };
    const Case cases[] = {
        {"prefabs\\obiekty\\pachol_uliczny.X", 10, "ico_pkty_010.tga"},
        {"PREFABS\\OBIEKTY\\PACHOL_ULICZNY.x", 10, "ico_pkty_010.tga"},
        {"prefabs\\obiekty\\znak_stop.x", 20, "ico_pkty_020.tga"},
        {"prefabs\\obiekty\\koziol.x", 20, "ico_pkty_020.tga"},
        {"prefabs\\obiekty\\stroper.x", 50, "ico_pkty_050.tga"},
        {"prefabs\\obiekty\\beczka.x", 10, "ico_pkty_010.tga"},
    };
    for (const Case& c : cases) {
        const char* icon = nullptr;
        EXPECT_EQ(CPlayer::ObstaclePoints(c.model, &icon), c.points) << c.model;
        EXPECT_STREQ(icon, c.icon) << c.model;
    }
    EObject sign;
    std::strcpy(sign.m_szFileName, "prefabs\\obiekty\\znak_stop.x");
    for (int mode : {GAME_MODE_RACE, GAME_MODE_POINTS}) {
        GameMode = mode;
        Profile().iMoney = 1000;
        // 3.0 marks the timer, so a return to 0 shows that points were paid; a hit in the race
        // mode must leave it alone.
        Player.m_fTimeSinceScore = 3.0f;
        Player.m_bObstacleHit = false;
        Player.OnObstacleHit(&sign, &sign.m_vPosition);
        EXPECT_TRUE(Player.m_bObstacleHit);
        EXPECT_EQ(Profile().iMoney, mode == GAME_MODE_POINTS ? 1020 : 1000);
        EXPECT_EQ(Player.m_fTimeSinceScore, mode == GAME_MODE_POINTS ? 0.0f : 3.0f);
    }
    Player.OnObstacleHit(nullptr, nullptr);  // nothing touched, nothing happens
}

TEST_F(RaceFixture, MedalBoundariesPrizesAndRecords) {
    struct Case {
        float time;
        int state;
        int prize;
        const char* title;
    };
    // A medal needs a time strictly below its limit: 59.99 is gold and 60.0 already silver, and
    // 100.0 gives no medal. ResultState is 1 to 3 for the medals and 0 for none.
    const Case cases[] = {
        {59.99f, 1, 300, ">G42"}, {60.0f, 2, 200, ">G39"}, {79.9f, 2, 200, ">G39"},
        {80.0f, 3, 100, ">G34"},  {99.9f, 3, 100, ">G34"}, {100.0f, 0, 0, ">G45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // A new profile for each case, since the best place and time of the case before would
        // otherwise stand.
        Profile() = testsupport::RaceProfile(1000);
        Player.OnEnterWorld();
        FinishAfter(c.time);
        EXPECT_TRUE(Player.m_bRaceEnded);
        EXPECT_FALSE(Player.m_bRaceRunning);
        EXPECT_EQ(Player.ResultState(), c.state);
        EXPECT_EQ(Profile().iMoney, 1000 + c.prize);
        EXPECT_NE(std::strstr(Player.m_szResultTitle, c.title), nullptr) << Player.m_szResultTitle;
        EXPECT_EQ(Profile().iBestPlace[kRace], c.state);
        EXPECT_FLOAT_EQ(Profile().fBestTime[kRace], c.time);
        // The move to the race's target city does not depend on a medal; it also holds for the
        // last case.
        EXPECT_EQ(Profile().iCity, 2);
        EXPECT_EQ(Menu.m_iScreen, MENU_SCREEN_RACE_OVER);
        EXPECT_FALSE(Menu.m_bFull);
    }
    // The saved file holds the result.
    CProfileMgr other;
    ASSERT_EQ(other.LoadProfile(0), CProfileMgr::LOAD_OK);
    // The last case ran on a new profile, so its 100 seconds are the best time in the file.
    EXPECT_FLOAT_EQ(other.m_Profiles[0].fBestTime[kRace], 100.0f);
}

// Both 50 and 5 seconds would be gold, so the prize cannot tell which was used. The stored best
// time can: it must be the 50 of the race, not the 5 left on the clock.
TEST_F(RaceFixture, TimeModeGivesMedalsAndTheBestTimeByTheTimeTheRaceTook) {
    GameMode = GAME_MODE_TIME;
    Player.OnEnterWorld();
    Player.m_bRaceRunning = true;
    Player.m_fRaceTime = 50.0f;
    Player.m_fRaceClock = 5.0f;  // what is left of the countdown clock
    Player.Finish();
    EXPECT_EQ(Profile().iMoney, 1300);
    EXPECT_FLOAT_EQ(Profile().fBestTime[kRace], 50.0f);
}

// With opponents the place decides the prize and the time does not: 400 seconds is beyond each
// medal limit. Place and time are kept apart, so the unpaid fourth place still lowers the best
// time from 500 to 400. The win afterwards improves the place to 1, while its slower 450 leaves
// the time at 400.
TEST_F(RaceFixture, PlacesInAnOpponentRace) {
    RaceTable.m_Races[kRace].bOpponents = true;
    Profile().iBestPlace[kRace] = 2;
    Profile().fBestTime[kRace] = 500.0f;
    RuchMgr.m_iPlace = 4;
    FinishAfter(400.0f);
    EXPECT_EQ(Player.ResultState(), 0);
    EXPECT_EQ(Profile().iMoney, 1000) << "fourth pays nothing";
    EXPECT_EQ(Profile().iBestPlace[kRace], 2);
    EXPECT_FLOAT_EQ(Profile().fBestTime[kRace], 400.0f);
    EXPECT_EQ(Profile().iCity, 2);

    Player.OnEnterWorld();
    RuchMgr.m_iPlace = 1;
    FinishAfter(450.0f);
    EXPECT_EQ(Profile().iMoney, 1300);
    EXPECT_EQ(Profile().iBestPlace[kRace], 1);
    EXPECT_FLOAT_EQ(Profile().fBestTime[kRace], 400.0f);
}

TEST_F(RaceFixture, UnlockLineOnTheFirstMedalAndOnceMoreInThePointsMode) {
    struct Step {
        int mode;
        float time;
        const char* unlock;  // null: empty
    };
    // The profile is kept from step to step on purpose. The bronze of step two brings the first
    // unlock line and the better gold after it brings none; the first medal in the points mode
    // brings a line once more.
    const Step steps[] = {{GAME_MODE_RACE, 200.0f, nullptr},  // no medal: nothing done
                          {GAME_MODE_RACE, 90.0f, ">G72"},
                          {GAME_MODE_RACE, 50.0f, nullptr},
                          {GAME_MODE_POINTS, 50.0f, ">G73"},
                          {GAME_MODE_POINTS, 50.0f, nullptr}};
    for (const Step& s : steps) {
        GameMode = s.mode;
        Player.OnEnterWorld();
        FinishAfter(s.time);
        if (s.unlock)
            EXPECT_NE(std::strstr(Player.m_szResultUnlock, s.unlock), nullptr) << Player.m_szResultUnlock;
        else
            EXPECT_STREQ(Player.m_szResultUnlock, "");
    }
}

// The finish pays 300 for gold, and the failure and breakdown after it must change nothing.
TEST_F(RaceFixture, AnEndingRunsOncePerRace) {
    FinishAfter(50.0f);
    Player.Fail();
    Player.Awaria();
    EXPECT_EQ(Profile().iMoney, 1300);
    EXPECT_EQ(Profile().iWrecked, 0);
}

// The fine is 500, as 900 turning into 400 at the end shows. With 300 the balance stops at 0
// instead of going negative. The five calls stand for an arrest reported on several frames of the
// same race.
TEST_F(RaceFixture, ArrestWithTooLittleMoneyLeavesZeroAndFinesOnce) {
    Profile().iMoney = 300;
    Player.m_bRaceRunning = true;
    for (int i = 0; i < 5; ++i) Player.PoliceArrest();
    EXPECT_EQ(Profile().iMoney, 0);
    EXPECT_FALSE(Player.m_bRaceEnded) << "an arrest leaves the race-ended flag clear";
    EXPECT_FALSE(Player.m_bRaceRunning);
    EXPECT_NE(std::strstr(Player.m_szResultTitle, ">G24"), nullptr);
    // At a balance of 0 a second fine would not show, so money is put back before the next call.
    Profile().iMoney = 900;
    Player.PoliceArrest();
    EXPECT_EQ(Profile().iMoney, 900);
    CProfileMgr other;
    ASSERT_EQ(other.LoadProfile(0), CProfileMgr::LOAD_OK);
    // The file still holds 0: it was written by the first arrest, before the balance was raised by
    // hand.
    EXPECT_EQ(other.m_Profiles[0].iMoney, 0);
    // A new race may be arrested again.
    Player.OnEnterWorld();
    Player.PoliceArrest();
    EXPECT_EQ(Profile().iMoney, 400);
}

TEST_F(RaceFixture, BreakdownIsCountedAndSavedWithItsResult) {
    Player.m_bRaceRunning = true;
    Player.Awaria();
    EXPECT_TRUE(Player.m_bRaceEnded);
    EXPECT_TRUE(RuchMgr.m_bClearTraffic);
    EXPECT_NE(std::strstr(Player.m_szResultTitle, ">G51"), nullptr);
    // Read back from disk, because the counter has to be saved by the breakdown itself.
    CProfileMgr other;
    ASSERT_EQ(other.LoadProfile(0), CProfileMgr::LOAD_OK);
    EXPECT_EQ(GetAchievementInt(other.m_Profiles[0], ACH_BREAKDOWN_COUNT), 1) << "the breakdown counter";
    EXPECT_EQ(other.m_Profiles[0].iWrecked, 0) << "a breakdown wrecks no opponent";
    EXPECT_TRUE(ConsoleSays("Wolam menu"));
}

TEST_F(RaceFixture, OverturnPutsTheTruckBackEveryFrameItStaysTipped) {
    EObject truck;
    // Points at a local object, so it has to be cleared before the test returns: the fixture's
    // destructor still calls Player.OnExitWorld.
    Player.m_hTruck = &truck;
    Player.m_vLastGoodPosition = D3DXVECTOR3(5, 1, 7);
    // The truck counts as overturned when its up axis drops below 0.6. The cosine of 0.8 is about
    // 0.70, so this lean is left alone.
    truck.m_Orientation = EOrientation(0, 0, 0.8f);  // up axis still at cos 0.8 > 0.6
    Player.UpdatePrzekrecenie();
    EXPECT_EQ(Player.m_iRespawns, 0);
    for (int i = 0; i < 3; ++i) {
        // A respawn sets the truck upright, so it is tipped again on each pass; three passes must
        // give three respawns.
        truck.m_Orientation = EOrientation(0, 0, 1.0f);  // cos 1.0 = 0.54
        Player.UpdatePrzekrecenie();
    }
    EXPECT_EQ(Player.m_iRespawns, 3);
    // No route and no traffic placement: the truck stands at its last good position, upright.
    EXPECT_EQ(truck.m_vPosition, D3DXVECTOR3(5, 1, 7));
    EXPECT_GT(truck.m_Orientation.m_vUp[1], 0.99f);
    Player.m_hTruck = nullptr;
}

TEST_F(RaceFixture, ANewWorldKeepsNothingOfTheLastWorldsRoute) {
    // The last world's race: 500 along a route of 2000.
    std::strcpy(Player.m_szRoute, "0");
    Player.m_dRouteLength = 2000.0;
    // Non-zero progress and respawn distance, so anything carried over would put the truck back
    // 500 along the old route.
    Player.m_dRouteDistance = Player.m_dRespawnDistance = 500.0;
    Player.OnExitWorld();
    // The next world has no start: the truck stands where it is put and the race has no route.
    Player.OnEnterWorld();
    EObject truck;
    Player.m_hTruck = &truck;
    // Set after OnEnterWorld, as this is the place the respawn must use when the world has no
    // route.
    Player.m_vLastGoodPosition = D3DXVECTOR3(5, 1, 7);
    truck.m_Orientation = EOrientation(0, 0, 1.0f);
    Player.UpdatePrzekrecenie();
    EXPECT_EQ(Player.m_iRespawns, 1);
    EXPECT_EQ(truck.m_vPosition, D3DXVECTOR3(5, 1, 7)) << "put back where it was, not on the old route";
    EXPECT_EQ(Player.m_dRouteDistance, 0.0) << "no progress made in this world";
    Player.m_hTruck = nullptr;
}

TEST_F(RaceFixture, ResetRespawnsOncePerPressAndOnlyAfterTheCountdown) {
    const int resetKey = CmdMgr.m_Bindings[35][0];
    ASSERT_NE(resetKey, 0);
    // Zero is the last stage of the countdown, not its end; reset works from -1 on.
    Player.m_iCountdown = 0;
    CmdMgr.m_KeyState[resetKey] = 1;
    Player.HandleRaceCommands();
    EXPECT_EQ(Player.m_iRespawns, 0) << "still counting down";
    // The key is released for one call, so that the next press counts as new and not as the same
    // one still held.
    CmdMgr.m_KeyState[resetKey] = 0;
    Player.HandleRaceCommands();
    Player.m_iCountdown = -1;
    for (int press = 0; press < 2; ++press) {
        CmdMgr.m_KeyState[resetKey] = 1;
        // Four calls with the key down stand for four frames. Two presses must give two respawns,
        // not eight.
        for (int held = 0; held < 4; ++held) Player.HandleRaceCommands();
        CmdMgr.m_KeyState[resetKey] = 0;
        Player.HandleRaceCommands();
    }
    EXPECT_EQ(Player.m_iRespawns, 2);
}

TEST_F(RaceFixture, PauseOpensOnAPressNotWhileHeld) {
    const int pauseKey = CmdMgr.m_Bindings[11][0];
    ASSERT_NE(pauseKey, 0);
    CmdMgr.m_KeyState[pauseKey] = 1;
    Player.Update();
    EXPECT_TRUE(Menu.m_bActive);
    EXPECT_EQ(Menu.m_iScreen, MENU_SCREEN_PAUSE);
    // Closed by hand with the key still down, so another opening could come only from the held
    // key.
    Menu.m_bActive = false;
    Player.Update();
    EXPECT_FALSE(Menu.m_bActive) << "held from before: no second opening";
}

TEST_F(RaceFixture, CameraCommandCyclesTheFourViews) {
    // The command may be bound in either of its two slots, so the first one in use is taken.
    const int key = CmdMgr.m_Bindings[8][0] ? CmdMgr.m_Bindings[8][0] : CmdMgr.m_Bindings[8][1];
    Player.m_iCamera = 0;
    const int expected[] = {1, 2, 3, 0, 1};
    for (int want : expected) {
        CmdMgr.m_KeyState[key] = 1;
        // Two calls with the key down must move the view by one step; the release after them arms
        // the next press. From view 3 the cycle goes back to 0.
        Player.HandleRaceCommands();
        Player.HandleRaceCommands();
        CmdMgr.m_KeyState[key] = 0;
        Player.HandleRaceCommands();
        EXPECT_EQ(Player.m_iCamera, want);
    }
}

// Route "0": 400 units straight along z.
TEST_F(RaceFixture, TheStationCommandOpensTheFrontEndWithTheTruckAndReadsNothingFurther) {
    EObject truck;
    Player.m_hTruck = &truck;
    Settings.InGame = true;
    const bool gearbox = GearboxAuto;
    // With manual gears, the gear-up key is what asks for a gear.
    GearboxAuto = false;
    // The truck record shows a model other than its slot, to tell the two apart.
    ProfileMgr.m_pTruck->iModel = 3;
    const int kStation = 37, kGearUp = 24;
    const struct {
        bool station;
        bool menu;
        int pending;
    } cases[] = {{false, false, 2}, {true, true, NO_PENDING_GEAR}};
    for (const auto& c : cases) {
        std::memset(CmdMgr.m_KeyState, 0, sizeof CmdMgr.m_KeyState);
        CmdMgr.m_KeyState[CmdMgr.m_Bindings[kStation][0]] = 1;
        CmdMgr.m_KeyState[CmdMgr.m_Bindings[kGearUp][0]] = 1;
        // A cleared latch makes the held key count as a fresh press in each case.
        Player.m_bGearUpLatch = false;
        Player.m_bRaceRunning = true;
        Player.m_iGear = 1;
        Player.m_iPendingGear = NO_PENDING_GEAR;
        Player.m_bStation = c.station;
        Player.HandleInput();
        Player.TakeMenuRequest();
        EXPECT_EQ(Menu.m_bActive != 0, c.menu) << c.station;
        EXPECT_EQ(Player.m_iPendingGear, c.pending) << "a gear change in the station's frame: " << c.station;
        if (c.menu) {
            EXPECT_EQ(Menu.m_iScreen, MENU_SCREEN_MAIN);
            EXPECT_EQ(Menu.m_iPreviewTruck, 3) << "the front end shows the truck's model";
        }
        Menu.Close();
        // Close alone is not relied on: the pending leave request is also cleared, so it cannot
        // reach the next case.
        Menu.m_bLeaveWorldPending = 0;
    }
    std::memset(CmdMgr.m_KeyState, 0, sizeof CmdMgr.m_KeyState);
    GearboxAuto = gearbox;
    Player.m_hTruck = nullptr;
}

// Adds what checkpoints need to the race: a straight route of 400 units along z and a finish
// marker at its end.
struct CheckpointFixture : RaceFixture {
    EObject finish;
    CheckpointFixture() {
        // The inner control points stand at one and two thirds, so the curve runs evenly and
        // distance along it follows z.
        dir.Write("r.bzr",
                  "bezier_node 0\nnr 1\nnext_in_path_nr 2\npos 0 0 0\nksztalt1 0 0 133.33333\nksztalt2 0 0 266.66667\n"
                  "bezier_node end\nnr 2\nnext_in_path_nr 99\npos 0 0 400\n");
        BezierMgr.DeleteAllNodes();
        EXPECT_TRUE(BezierMgr.LoadBezierFile("r.bzr"));
        finish.m_vPosition = D3DXVECTOR3(0, 0, 400);
        Player.m_hEndMarker = &finish;
        Player.m_dRespawnDistance = 0.0;
    }
    ~CheckpointFixture() override {
        // The marker is a member of this fixture and is gone before the base destructor calls
        // Player.OnExitWorld, so the pointer is dropped first.
        Player.m_hEndMarker = nullptr;
        BezierMgr.DeleteAllNodes();
    }
    // One unit beside the route's centre line, between posts that stand 8 apart.
    void At(float z) { Player.m_vPosition = D3DXVECTOR3(1, 0, z); }
};

TEST_F(CheckpointFixture, FourGatesInOrderEachSectionWithTheSameTime) {
    Checkpoint.Start();
    ASSERT_TRUE(Checkpoint.m_bActive);
    for (int i = 0; i < CHECKPOINT_GATES; ++i) {
        // The finish's nearest route point is a sampled one, a little before the marker.
        EXPECT_NEAR(Checkpoint.m_Gates[i].dDistance, Checkpoint.m_Gates[0].dDistance * (i + 1), 1e-3);
        // Gates stand at quarters of the distance to the finish, near z = 100, 200, 300 and 400.
        // An error in the finish's route point is shared out among them, so the tolerance grows
        // with the gate.
        EXPECT_NEAR(Checkpoint.m_Gates[i].vPosition.z, 100.0f * (i + 1), 2.0f * (i + 1));
        EXPECT_NEAR(Checkpoint.m_Gates[i].vPosition.y, 1.25f, 1e-4f);
        const D3DXVECTOR3 span = Checkpoint.m_Gates[i].vPostA - Checkpoint.m_Gates[i].vPostB;
        EXPECT_NEAR(D3DXVec3Length(&span), 8.0f, 1e-3f);
    }
    // A section allows 0.07 seconds per unit, about 7 seconds for 100 units.
    EXPECT_NEAR(Checkpoint.m_fSectionTime, Checkpoint.m_Gates[0].dDistance * 0.07, 1e-4);
    EXPECT_NEAR(Checkpoint.m_fSectionTime, 7.0f, 0.15f);
    Engine.m_fFrameTime = 0.5f;
    // Before the race runs no time is used.
    Player.m_bRaceRunning = false;
    // 40 frames of 0.5 make 20 seconds, far more than a section's 7, so any time used before the
    // start would show.
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(Checkpoint.Update());
    EXPECT_FLOAT_EQ(Checkpoint.m_fTimeLeft, Checkpoint.m_fSectionTime);
    Player.m_bRaceRunning = true;
    At(Checkpoint.m_Gates[1].vPosition.z);  // the second gate first: nothing
    EXPECT_TRUE(Checkpoint.Update());
    EXPECT_EQ(Checkpoint.m_iCurrentGate, 0);
    for (int gate = 0; gate < CHECKPOINT_GATES; ++gate) {
        At(Checkpoint.m_Gates[gate].vPosition.z);
        EXPECT_TRUE(Checkpoint.Update());
        EXPECT_EQ(Checkpoint.m_iCurrentGate, gate + 1);
        // The fourth gate has no section after it, so there is no restarted time to check.
        if (gate < 3) {
            EXPECT_FLOAT_EQ(Checkpoint.m_fTimeLeft, Checkpoint.m_fSectionTime) << "each gate restarts the section";
        }
    }
    EXPECT_FALSE(Checkpoint.m_bActive) << "the fourth gate ends the run";
    EXPECT_TRUE(Checkpoint.Update());
}

TEST_F(CheckpointFixture, SectionTimeRunningOutFailsTheRace) {
    Checkpoint.Start();
    Player.m_bRaceRunning = true;
    Engine.m_fFrameTime = 1.0f;
    // Half way to the first gate, so no gate is passed and the section time just runs down.
    At(50);
    // Six seconds leave about 1 of the 7, and the seventh update uses it up and returns false.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(Checkpoint.Update());
    EXPECT_FALSE(Checkpoint.Update());
}

TEST_F(CheckpointFixture, NoCheckpointsWithOpponentsInTimeModeOrWithoutAFinish) {
    struct Case {
        bool opponents;
        int mode;
        bool finish;
    };
    const Case cases[] = {{true, GAME_MODE_RACE, true}, {false, GAME_MODE_TIME, true}, {false, GAME_MODE_RACE, false}};
    for (const Case& c : cases) {
        RaceTable.m_Races[kRace].bOpponents = c.opponents;
        GameMode = c.mode;
        Player.m_hEndMarker = c.finish ? &finish : nullptr;
        Checkpoint.Start();
        EXPECT_FALSE(Checkpoint.m_bActive);
        Player.m_bRaceRunning = true;
        // One frame of 100 seconds would use up any section, so a true result shows that no
        // checkpoint is timing the race.
        Engine.m_fFrameTime = 100.0f;
        EXPECT_TRUE(Checkpoint.Update());
    }
    EXPECT_TRUE(ConsoleSays("Brak EndMarker"));
}

// A section of no length would have a time limit of 0 and fail the race on its first frame, so
// Start must stay inactive instead.
TEST_F(CheckpointFixture, ZeroLengthSectionsGiveNoCheckpointsAndTheRaceRuns) {
    // A finish before the start, at the start, and a start whose route does not exist.
    const struct {
        double start;
        float finishZ;
        const char* route;
    } cases[] = {{300.0, 100.0f, "0"}, {300.0, 300.0f, "0"}, {0.0, 400.0f, "missing"}};
    for (const auto& c : cases) {
        Player.m_dRespawnDistance = c.start;
        finish.m_vPosition = D3DXVECTOR3(0, 0, c.finishZ);
        std::snprintf(Player.m_szRoute, sizeof Player.m_szRoute, "%s", c.route);
        Checkpoint.Start();
        EXPECT_FALSE(Checkpoint.m_bActive) << c.finishZ << " " << c.route;
        Player.m_bRaceRunning = true;
        Engine.m_fFrameTime = 0.5f;
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(Checkpoint.Update()) << c.finishZ << " " << c.route;
        Player.m_bRaceRunning = false;
    }
    // Player is global, so the route name is put back after the missing one.
    std::snprintf(Player.m_szRoute, sizeof Player.m_szRoute, "%s", "0");
}

TEST_F(RaceFixture, ChaseLagByTruckSpeed) {
    // Moving 1 unit per 0.05 s frame along x, newest first.
    for (int i = 0; i < CPlayer::HISTORY; ++i) {
        Player.m_vHistoryPos[i] = D3DXVECTOR3(100.0f - i, 0, 0);
        Player.m_fHistoryTime[i] = 0.05f;
    }
    struct Case {
        float speed;
        bool rig;
        float length;
    };
    // The lag grows between speeds 2 and 8: 5 lies half way and gives 1, half of the full 2. Above
    // 8 it grows no further, and without a rig there is none.
    const Case cases[] = {{0, true, 0}, {1.9f, true, 0}, {2, true, 0},  {5, true, 1},
                          {8, true, 2}, {30, true, 2},   {30, false, 0}};
    for (const Case& c : cases) {
        const D3DXVECTOR3 lag = Player.ChaseLagFor(c.speed, c.rig);
        EXPECT_NEAR(D3DXVec3Length(&lag), c.length, 1e-4f) << c.speed;
        if (c.length > 0) {
            EXPECT_GT(lag.x, 0.0f) << "the lag points along the motion";
        }
    }
    // The reverse view turns the lag round, so its x becomes negative.
    Player.m_bReverseView = true;
    EXPECT_LT(Player.ChaseLagFor(30, true).x, 0.0f);
    Player.m_bReverseView = false;
    // Frames of zero time divide nothing; a history shorter than both windows gives no lag.
    for (float& t : Player.m_fHistoryTime) t = 0.0f;
    const D3DXVECTOR3 none = Player.ChaseLagFor(30, true);
    EXPECT_EQ(D3DXVec3Length(&none), 0.0f);
    EXPECT_TRUE(std::isfinite(none.x));
}

TEST_F(RaceFixture, HistoryWindowsWeighTheEntryThatCrossesThem) {
    // Entries of 0.2 s: the first window takes entry 0 whole and half of entry 1.
    for (int i = 0; i < CPlayer::HISTORY; ++i) {
        Player.m_vHistoryPos[i] = D3DXVECTOR3(static_cast<float>(i), 0, 0);
        Player.m_fHistoryTime[i] = 0.2f;
    }
    D3DXVECTOR3 a, b;
    ASSERT_TRUE(Player.HistoryWindowMean(0.0f, 0.3f, &a));
    ASSERT_TRUE(Player.HistoryWindowMean(0.3f, 0.3f, &b));
    EXPECT_NEAR(a.x, (0 * 1.0f + 1 * 0.5f) / 1.5f, 1e-4f);
    // The second window covers 0.3 to 0.6 seconds: the later half of entry 1 and the whole of
    // entry 2, so (0.5 + 2) / 1.5 = 1.67. Weights are the share of the entry inside the window.
    EXPECT_NEAR(b.x, (1 * 0.5f + 2 * 1.0f) / 1.5f, 1e-4f);
}

TEST_F(RaceFixture, FieldOfViewTargetsByViewSpeedAndNitrous) {
    struct Case {
        int camera;
        bool n2o;
        float speed;
        float target;
    };
    // Without nitrous the targets follow 0.8 + 0.3 * speed / 22 for view 0 and 0.6 in place of 0.3
    // for views 2 and 3, with the ratio capped at 1.4. View 2 at speed 11 gives 0.8 + 0.5 * 0.6 =
    // 1.1. Nitrous widens the standing view further, and by more in view 1 than in view 0.
    const Case cases[] = {{0, false, 0, 0.8f},  {0, false, 22, 1.1f}, {0, false, 100, 0.8f + 1.4f * 0.3f},
                          {2, false, 11, 1.1f}, {3, false, 22, 1.4f}, {2, false, 100, 0.8f + 1.4f * 0.6f},
                          {0, true, 0, 1.2f},   {1, true, 0, 1.7f}};
    for (const Case& c : cases) {
        Player.m_iCamera = c.camera;
        Player.m_bN2O = c.n2o;
        EXPECT_NEAR(Player.FOVTarget(c.speed), c.target, 1e-5f) << c.camera << " " << c.speed;
    }
    Player.m_bN2O = false;
    // During the countdown the console value holds; then it eases at 0.3 per second.
    Settings.FOV = 0.8f;
    Player.m_iCountdown = 2;
    Player.m_fDt = 0.5f;
    Settings.CurrentFOV = 1.5f;
    Player.UpdateFOV();
    EXPECT_FLOAT_EQ(Settings.CurrentFOV, 0.8f);
    Player.m_iCountdown = -1;
    Player.m_iCamera = 2;
    Player.m_fSpeed = 100.0f;
    // The history is filled as well as the current speed, so a smoothed speed also comes to 100.
    for (float& s : Player.m_fSpeedHistory) s = 100.0f;
    Player.UpdateFOV();
    // Half a second at 0.3 per second adds 0.15 to 0.8, still far from the target of 1.64.
    EXPECT_NEAR(Settings.CurrentFOV, 0.95f, 1e-5f);
    Settings.CurrentFOV = Settings.FOV;
}

}  // namespace

namespace {

TEST_F(RaceFixture, AFinishChecksTheRaceAchievementsAndAFailClearsTheTyreMarks) {
    // 80 seconds is over the silver limit but still within the 90 of the sprint achievement.
    FinishAfter(80.0f);
    EXPECT_EQ(Profile().Achievements[ACH_SPRINT], 1) << "under 90 s in the race mode";
    EXPECT_EQ(Profile().Achievements[ACH_CLEAN_RUN], 1) << "nothing was hit";
    // Loaded from disk, since the achievement has to be set before the finish saves the profile.
    CProfileMgr other;
    ASSERT_EQ(other.LoadProfile(0), CProfileMgr::LOAD_OK);
    EXPECT_EQ(other.m_Profiles[0].Achievements[ACH_SPRINT], 1);

    // The finished race takes no second ending, so the world is left and entered again before
    // Fail.
    Player.OnExitWorld();
    Menu.m_bActive = false;
    Player.OnEnterWorld();
    // One front mark is set as in use by hand. Fail must free it and put the current index back to
    // -1, which stands for no mark.
    Slady.m_Front[0].bUsed = 1;
    Slady.m_iCurrent[0] = 0;
    Player.m_bRaceRunning = true;
    Player.Fail();
    EXPECT_EQ(Slady.m_Front[0].bUsed, 0);
    EXPECT_EQ(Slady.m_iCurrent[0], -1);
}

}  // namespace
