/*
 * Checks when ProfileMgr grants achievements, what it saves and what the popup says. The tests put
 * a fresh profile into slot 0 of the global manager, change its counters and call
 * CheckAchievements for one frame or CheckRaceAchievements for one result. A grant sets a flag in
 * the profile, writes the profile to disk and starts the popup, so a test can look at memory, at
 * the saved file and at the text. The fixture restores the globals it changed, since they outlive
 * a test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/Engine.h"
#include "core/TextMgr.h"
#include "game/ItemMgr.h"
#include "game/Menu.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "support/ProfileWriter.h"
#include "support/TestSupport.h"

namespace {

// The current profile in slot 0, used, with nothing earned.
struct Achievements : ::testing::Test {
    // Grants write the profile to disk; this directory receives the files.
    testsupport::ScopedWorkDir dir;
    Achievements() {
        ProfileMgr.m_Profiles[0] = testsupport::RaceProfile(1000);
        ProfileMgr.SelectProfile(0);
        // Clears the popup and the wreck count of the current world, so it has to come before a
        // test sets either.
        ProfileMgr.OnEnterWorld();
        ItemMgr.m_iPackages = ItemMgr.m_iPackagesTaken = 0;
        // CheckAchievements adds this to the play time on every call.
        Engine.m_fFrameTime = 0.1f;
        // Needed by the race tests, which ask the table for the cargo of each race.
        RaceTable.Build();
    }
    ~Achievements() override {
        ProfileMgr.m_Profiles[0] = strProfile{};
        ProfileMgr.SelectProfile(0);
        ProfileMgr.OnEnterWorld();
        ItemMgr.m_iPackages = ItemMgr.m_iPackagesTaken = 0;
        Engine.m_fFrameTime = 0.0f;
    }
    strProfile& P() { return ProfileMgr.m_Profiles[0]; }
    uint8_t SavedFlag(size_t flag) {
        // Loads into a second manager, so the answer comes from the file and not from the profile
        // in memory. 0xFF for a failed load differs from both flag values.
        CProfileMgr other;
        if (other.LoadProfile(0) != CProfileMgr::LOAD_OK) return 0xFF;
        return other.m_Profiles[0].Achievements[flag];
    }
    std::string Popup() { return ProfileMgr.m_szAchievementPopup; }
};

std::string Text(const char* key) { return TextMgr.GetText(key); }

// The popup and the trophy list name the count the condition tests: "more than 2" is earned by the
// third; "10" by reaching ten.
TEST_F(Achievements, EachCounterAchievementNeedsItsThresholdAndIsSavedWithItsText) {
    // set(profile, false) prepares the last state that must not earn the trophy, set(profile,
    // true) the first that must.
    struct Case {
        const char* name;
        size_t flag;
        std::function<void(strProfile&, bool)> set;  // just below the goal, or on it
        std::string text;
        std::string listText = "";  // when the list's line differs from the popup
    };
    // Two kinds of limit appear. Money, chases and spending are earned on reaching the number:
    // 999999 fails and 1000000 passes. Skidding, breakdowns and wrecks need more than the number
    // in their text: 10 breakdowns fail and 11 pass.
    const Case cases[] = {
        {"collector", ACH_COLLECTOR,
         [](strProfile& p, bool on) {
             for (int i = 0; i < PROFILE_TRUCKS; ++i) p.Achievements[ACH_BOUGHT + i] = on || i < 4;
         },
         Text(">Ac02")},
        {"million", ACH_MILLION, [](strProfile& p, bool on) { p.iMoney = on ? 1000000 : 999999; },
         Text(">Ac03") + " $1,000,000."},
        {"chases", ACH_CHASES, [](strProfile& p, bool on) { SetAchievementInt(p, ACH_CHASE_COUNT, on ? 10 : 9); },
         "10 " + Text(">Ac06")},
        {"spender", ACH_SPENDER, [](strProfile& p, bool on) { SetAchievementInt(p, ACH_SPENT, on ? 50000 : 49999); },
         Text(">Ac07") + " $50,000.", Text(">Ac07") + " $50,000"},
        {"skidder", ACH_SKIDDER,
         [](strProfile& p, bool on) { SetAchievementFloat(p, ACH_SKID_SECONDS, on ? 60.01f : 60.0f); },
         Text(">Ac08") + " 60 " + Text(">Ac09")},
        {"wrecked in this world", ACH_WRECKED_IN_RACE,
         [](strProfile&, bool on) { ProfileMgr.m_iWreckedInWorld = on ? 3 : 2; },
         Text(">Ac13") + " 2 " + Text(">Ac14")},
        {"breakdowns", ACH_BREAKDOWNS,
         [](strProfile& p, bool on) { SetAchievementInt(p, ACH_BREAKDOWN_COUNT, on ? 11 : 10); },
         Text(">Ac13") + " 10 " + Text(">Ac16")},
        {"wrecked in all", ACH_WRECKED_TOTAL, [](strProfile& p, bool on) { p.iWrecked = on ? 26 : 25; },
         Text(">Ac13") + " 25 " + Text(">Ac15")},
        {"wrecked with one truck", ACH_WRECKED_ONE_TRUCK,
         [](strProfile& p, bool on) {
             // Ten wrecks with every truck are still not enough, because the counts of different
             // trucks are not added together.
             for (int32_t& n : p.iWreckedPerTruck) n = 10;
             if (on) p.iWreckedPerTruck[3] = 11;
         },
         Text(">Ac13") + " 10 " + Text(">Ac18")},
        {"every power-up", ACH_ALL_POWERUPS,
         [](strProfile&, bool on) {
             ItemMgr.m_iPackages = 4;
             ItemMgr.m_iPackagesTaken = on ? 4 : 3;
         },
         Text(">Ac11")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new profile; a trophy left from the case before would take the
        // first line of the list.
        ProfileMgr.m_Profiles[0] = testsupport::RaceProfile(1000);
        ProfileMgr.SelectProfile(0);
        ProfileMgr.OnEnterWorld();
        ItemMgr.m_iPackages = ItemMgr.m_iPackagesTaken = 0;
        // Keeps the play time far from its own goal, so that achievement cannot replace the popup
        // under test.
        SetAchievementFloat(P(), ACH_PLAY_SECONDS, 0.0f);
        c.set(P(), false);
        ProfileMgr.CheckAchievements();
        EXPECT_EQ(P().Achievements[c.flag], 0);
        EXPECT_EQ(Popup(), "");
        c.set(P(), true);
        ProfileMgr.CheckAchievements();
        EXPECT_EQ(P().Achievements[c.flag], 1);
        EXPECT_EQ(SavedFlag(c.flag), 1) << "the grant saves the profile";
        EXPECT_EQ(Popup(), c.text);
        EXPECT_FLOAT_EQ(ProfileMgr.m_fAchievementPopupTime, 10.0f);
        Menu.ClearItems();
        Menu.BuildScreen(MENU_ACHIEVEMENTS);
        ASSERT_NE(Menu.FindItem(1), nullptr);
        EXPECT_EQ(std::string(Menu.FindItem(1)->szText), c.listText.empty() ? c.text : c.listText)
            << "the list's line of the only earned trophy";
        Menu.ClearItems();
    }
}

// Zero taken equals zero laid out, so equality alone must not count as having them all.
TEST_F(Achievements, NoPowerUpsLaidOutEarnNothing) {
    ProfileMgr.CheckAchievements();
    EXPECT_EQ(P().Achievements[ACH_ALL_POWERUPS], 0);
}

TEST_F(Achievements, PlayTimeCountsEachFrameUntilItsAchievementIsEarned) {
    SetAchievementFloat(P(), ACH_PLAY_SECONDS, 28799.95f);
    ProfileMgr.CheckAchievements();
    EXPECT_EQ(P().Achievements[ACH_PLAY_TIME], 1) << "28799.95 plus this frame's 0.1 s is past eight hours";
    EXPECT_EQ(Popup(), Text(">Ac04") + " 8 " + Text(">Ac05"));
    // Near 28800 a float still resolves steps of about 0.002, so another 0.1 s would be visible if
    // the counter went on.
    const float earned = GetAchievementFloat(P(), ACH_PLAY_SECONDS);
    ProfileMgr.CheckAchievements();
    EXPECT_EQ(GetAchievementFloat(P(), ACH_PLAY_SECONDS), earned) << "the counter stops once earned";
}

TEST_F(Achievements, TwoInOneFrameKeepBothFlagsAndShowTheLater) {
    P().iMoney = 2000000;
    SetAchievementInt(P(), ACH_SPENT, 60000);
    ProfileMgr.CheckAchievements();
    EXPECT_EQ(P().Achievements[ACH_MILLION], 1);
    EXPECT_EQ(P().Achievements[ACH_SPENDER], 1);
    // There is one popup text, so the later grant replaces the earlier one while both flags stay.
    EXPECT_EQ(Popup(), Text(">Ac07") + " $50,000.");
    EXPECT_EQ(SavedFlag(ACH_MILLION), 1);
    EXPECT_EQ(SavedFlag(ACH_SPENDER), 1);
}

TEST_F(Achievements, AnUnusedProfileEarnsNothing) {
    P().bUsed = 0;
    P().iMoney = 2000000;
    ProfileMgr.CheckAchievements();
    EXPECT_EQ(P().Achievements[ACH_MILLION], 0);
}

TEST_F(Achievements, RaceResultsGrantTheSprintTheCleanRunAndThePlacedGroups) {
    struct Case {
        float time;
        int mode;
        bool hit;
        bool sprint, clean;
    };
    // The sprint needs a time strictly below 90 and a mode of 0 or 1; a hit does not spoil it. The
    // clean run is lost through the hit.
    const Case cases[] = {{89.9f, 0, false, true, true},
                          {89.9f, 1, true, true, false},
                          {89.9f, 2, true, false, false},
                          {90.0f, 0, true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.time) + " mode " + std::to_string(c.mode));
        ProfileMgr.m_Profiles[0] = testsupport::RaceProfile(1000);
        ProfileMgr.CheckRaceAchievements(c.time, c.mode, c.hit);
        EXPECT_EQ(P().Achievements[ACH_SPRINT], c.sprint ? 1 : 0);
        EXPECT_EQ(P().Achievements[ACH_CLEAN_RUN], c.clean ? 1 : 0);
        EXPECT_EQ(P().Achievements[ACH_EVERY_RACE], 0);
    }
    // Every refinery race placed: that group only; then every race: all of them.
    ProfileMgr.m_Profiles[0] = testsupport::RaceProfile(1000);
    // Third place counts as placed. The races with cargo 1 form group 2, counted from 0.
    for (int i = 0; i < MAX_RACES; ++i)
        if (RaceTable.GetRace(i)->iCargo == 1) P().iBestPlace[i] = 3;
    // 200 seconds and a hit rule out the sprint and the clean run, so the popup can be checked for
    // the group's text.
    ProfileMgr.CheckRaceAchievements(200.0f, 0, true);
    for (int g = 0; g < 5; ++g) EXPECT_EQ(P().Achievements[ACH_GROUPS + g], g == 2 ? 1 : 0) << "group " << g;
    EXPECT_EQ(Popup(), Text(">Ac23"));
    for (int32_t& place : P().iBestPlace) place = 1;
    ProfileMgr.CheckRaceAchievements(200.0f, 0, true);
    EXPECT_EQ(P().Achievements[ACH_EVERY_RACE], 1);
    for (int g = 0; g < 5; ++g) EXPECT_EQ(P().Achievements[ACH_GROUPS + g], 1) << "group " << g;
    EXPECT_EQ(SavedFlag(ACH_GROUPS + 4), 1);
}

TEST_F(Achievements, ThePopupRunsTenSecondsOfShortFramesAndGoesAtTheWorldsStart) {
    P().iMoney = 2000000;
    ProfileMgr.CheckAchievements();
    Engine.m_fFrameTime = 0.6f;
    ProfileMgr.CheckAchievements();
    ProfileMgr.RenderAchievementPopup();
    EXPECT_FLOAT_EQ(ProfileMgr.m_fAchievementPopupTime, 10.0f) << "a long frame does not count";
    Engine.m_fFrameTime = 0.25f;
    ProfileMgr.CheckAchievements();
    // 39 frames of 0.25 s take 9.75 s off the 10. The check before them does not restart the
    // popup, because its achievement is already earned.
    for (int i = 0; i < 39; ++i) ProfileMgr.RenderAchievementPopup();
    EXPECT_NEAR(ProfileMgr.m_fAchievementPopupTime, 0.25f, 1e-4f);
    ProfileMgr.m_iWreckedInWorld = 5;
    ProfileMgr.OnEnterWorld();
    EXPECT_EQ(ProfileMgr.m_iWreckedInWorld, 0);
    EXPECT_EQ(ProfileMgr.m_fAchievementPopupTime, 0.0f);
    EXPECT_EQ(Popup(), "");
}

}  // namespace
