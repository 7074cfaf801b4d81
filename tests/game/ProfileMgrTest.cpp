/*
 * Exercises the profile manager mainly through the files it leaves on disk: their size and byte
 * offsets, validation, replacement and deletion, along with truck prices, selection and money.
 * Each test gets its own fixture with a work folder and a manager, and those that need a saved
 * profile call SavedProfile, which writes slot 2 and returns the raw bytes. Tests then read or
 * spoil those bytes by offset and often load them into a second manager, so that the checked
 * values come from disk and not from memory. The last test works on the global ProfileMgr instead
 * and resets part of its state at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "core/Console.h"
#include "game/ProfileMgr.h"
#include "support/TestSupport.h"

namespace {

const size_t kPayload = 4;  // the version before the profile

// Joins four bytes, lowest first, whatever the byte order of the host. The cast to uint8_t comes
// first because char may be signed: 201.5f is stored as 00 80 49 43, and its byte 80 would
// otherwise widen to FFFFFF80 and set the higher bits too. The caller must make sure that at + 3
// lies inside the string.
uint32_t GetU32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return v;
}

float GetF32(const std::string& b, size_t at) {
    const uint32_t u = GetU32(b, at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Overwrites four bytes in place and never lengthens the string, so at + 3 must already exist. The
// cast keeps the low 8 bits of each shift: 27 becomes 1B 00 00 00.
void PutU32(std::string* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}

// Copies the bit pattern, not the numeric value, so NaN and infinity can be planted in a file.
void PutF32(std::string* b, size_t at, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutU32(b, at, u);
}

// Matches a substring, so a caller can pass just the path that a message should contain.
bool ConsoleSays(const char* text) {
    for (int i = 0; i < CONSOLE_LINES; ++i)
        if (std::strstr(Console.GetLine(i), text)) return true;
    return false;
}

struct ProfileFixture : ::testing::Test {
    // Declared before mgr, so it is constructed before the manager and destroyed after it.
    testsupport::ScopedWorkDir dir;
    std::unique_ptr<CProfileMgr> mgr = std::make_unique<CProfileMgr>();

    // A used profile in slot 2 with its second truck current, saved.
    std::string SavedProfile() {
        mgr->NewProfile(2);
        strProfile& p = mgr->m_Profiles[2];
        // Saving depends on this flag: a used slot is written, while a slot reset to unused loses
        // its file.
        p.bUsed = 1;
        std::strcpy(p.szName, "Ala");
        p.iMoney = 12345;
        p.iDifficulty = 1;
        p.iCity = 2;
        p.iBestPlace[5] = 2;
        p.fBestTime[5] = 201.5f;
        p.bRaceDone[5] = 1;
        p.bOwned[1] = 1;
        p.iCurrentTruck = 1;
        p.Trucks[1].iEngineLevel = 3;
        p.Trucks[1].fDamage[7] = 0.25f;
        p.Trucks[1].fColour[2] = 0.5f;
        // This lands on the last byte of the file: 4 + 11688 + 95 = 11787, in a file of 11788
        // bytes.
        p.Achievements[95] = 7;
        mgr->SaveProfile(2);
        return dir.Read("save/2.prf");
    }
};

TEST_F(ProfileFixture, SavedFileHasItsExactSizeAndOffsetsAndLoadsBackByteForByte) {
    const std::string file = SavedProfile();
    ASSERT_EQ(file.size(), PROFILE_FILE_SIZE);
    // The literal pins the format. A layout change that moved the constant and the written size
    // together would pass the check above but fail here.
    EXPECT_EQ(PROFILE_FILE_SIZE, 11788u);
    EXPECT_EQ(GetU32(file, 0), 28u);
    EXPECT_EQ(file[kPayload + 0], 1);
    EXPECT_STREQ(file.c_str() + kPayload + 1, "Ala");
    EXPECT_EQ(GetU32(file, kPayload + 36 + 5 * 4), 2u);
    EXPECT_FLOAT_EQ(GetF32(file, kPayload + 276 + 5 * 4), 201.5f);
    // SavedProfile leaves entry 0 alone, so it still has the 1800 seconds that NewProfile gave it.
    EXPECT_FLOAT_EQ(GetF32(file, kPayload + 276), 1800.0f);
    EXPECT_EQ(file[kPayload + 516 + 5], 1);
    EXPECT_EQ(GetU32(file, kPayload + 636), 12345u);
    EXPECT_EQ(GetU32(file, kPayload + 640), 1u);
    EXPECT_EQ(GetU32(file, kPayload + 644), 2u);
    // Five truck records fill the profile from 652 to 11652, which makes each 2200 bytes long, so
    // truck 1 starts at 4 + 652 + 2200 = 2856.
    const size_t truck1 = kPayload + 652 + TRUCK_RECORD_SIZE;
    EXPECT_EQ(GetU32(file, truck1), 1u);
    EXPECT_STREQ(file.c_str() + truck1 + 68, "prefabs\\samochody\\cracktr30_nocenter.X");
    EXPECT_STREQ(file.c_str() + truck1 + 580 + 11 * 64, "hud_car_ja.tga");
    EXPECT_STREQ(file.c_str() + truck1 + 1860, "sounds\\engine_idle02.wav");
    EXPECT_EQ(GetU32(file, truck1 + 2116), 19000u);
    EXPECT_FLOAT_EQ(GetF32(file, truck1 + 2120), 37500.0f);
    EXPECT_FLOAT_EQ(GetF32(file, truck1 + 2124), 0.86f);
    EXPECT_FLOAT_EQ(GetF32(file, truck1 + 2132), 3.0f);
    EXPECT_EQ(GetU32(file, truck1 + 2136), 3u);
    EXPECT_FLOAT_EQ(GetF32(file, truck1 + 2152 + 7 * 4), 0.25f);
    EXPECT_FLOAT_EQ(GetF32(file, truck1 + 2188 + 8), 0.5f);
    EXPECT_EQ(file[kPayload + 11652 + 1], 1);
    EXPECT_EQ(GetU32(file, kPayload + 11660), 1u);
    EXPECT_EQ(file[kPayload + 11688 + 95], 7);

    CProfileMgr other;
    ASSERT_EQ(other.LoadProfile(2), CProfileMgr::LOAD_OK);
    other.SaveProfile(2);
    const std::string again = dir.Read("save/2.prf");
    ASSERT_EQ(again.size(), file.size());
    // The size check above keeps both indexes in range, and the loop stops at the first differing
    // offset.
    for (size_t i = 0; i < file.size(); ++i) ASSERT_EQ(again[i], file[i]) << "offset " << i;
    // SavedProfile sets one owned flag but never this count, which must still agree with the flags
    // after loading.
    EXPECT_EQ(other.m_Profiles[2].iTrucksOwned, 1);
}

TEST_F(ProfileFixture, FileFailingValidationIsLeftOnDiskAndItsSlotShownEmpty) {
    const std::string good = SavedProfile();
    struct Case {
        const char* what;
        void (*spoil)(std::string*);
    };
    // Each entry breaks one rule, often by the smallest step: truck index 5 is one past the last
    // of five records. PutU32 takes unsigned values, so 0xFFFFFFFF stands for -1 and 0x80000000
    // for the lowest int32_t. The lambdas capture nothing, which lets them convert to the plain
    // function pointer in Case.
    const Case cases[] = {
        {"short file", [](std::string* b) { b->resize(b->size() - 1); }},
        {"long file", [](std::string* b) { b->push_back('x'); }},
        {"another version", [](std::string* b) { PutU32(b, 0, 27); }},
        {"used not a flag", [](std::string* b) { (*b)[kPayload] = 2; }},
        {"name unterminated", [](std::string* b) { std::memset(&(*b)[kPayload + 1], 'a', 35); }},
        {"best place", [](std::string* b) { PutU32(b, kPayload + 36, 4); }},
        {"best time not finite", [](std::string* b) { PutF32(b, kPayload + 276, std::nanf("")); }},
        {"difficulty", [](std::string* b) { PutU32(b, kPayload + 640, 3); }},
        {"city", [](std::string* b) { PutU32(b, kPayload + 644, 3); }},
        {"truck model", [](std::string* b) { PutU32(b, kPayload + 652, 5); }},
        {"truck name unterminated", [](std::string* b) { std::memset(&(*b)[kPayload + 652 + 4], 'b', 64); }},
        {"engine level", [](std::string* b) { PutU32(b, kPayload + 652 + 2136, 4); }},
        {"brake level", [](std::string* b) { PutU32(b, kPayload + 652 + 2144, 0xFFFFFFFFu); }},
        {"skin", [](std::string* b) { PutU32(b, kPayload + 652 + 2148, 3); }},
        {"final drive infinite",
         [](std::string* b) { PutF32(b, kPayload + 652 + 2124, std::numeric_limits<float>::infinity()); }},
        {"damage", [](std::string* b) { PutF32(b, kPayload + 652 + 2152, 1.5f); }},
        {"N2O tank", [](std::string* b) { PutF32(b, kPayload + 652 + 2184, -0.1f); }},
        {"owned not a flag", [](std::string* b) { (*b)[kPayload + 11652] = 9; }},
        {"current truck", [](std::string* b) { PutU32(b, kPayload + 11660, 5); }},
        {"wrecked negative", [](std::string* b) { PutU32(b, kPayload + 11664, 0x80000000u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps one spoiled field from hiding the effect of the next.
        std::string bad = good;
        c.spoil(&bad);
        dir.Write("save/2.prf", bad);
        CProfileMgr other;
        EXPECT_EQ(other.LoadProfile(2), CProfileMgr::LOAD_INVALID);
        EXPECT_EQ(other.m_Profiles[2].bUsed, 0);
        EXPECT_TRUE(ConsoleSays("save\\2.prf"));
        // The rejected slot is now empty in memory, yet LoadAll must not treat that as a reason to
        // delete or rewrite its file.
        other.LoadAll();
        EXPECT_TRUE(dir.Read("save/2.prf") == bad) << "start-up leaves a damaged file alone";
    }
}

TEST_F(ProfileFixture, FileNamesOfATruckComeFromItsModelNotFromTheFile) {
    std::string file = SavedProfile();
    const size_t truck1 = kPayload + 652 + TRUCK_RECORD_SIZE;
    std::memset(&file[truck1 + 68], 'z', 255);  // an unterminated, foreign model file
    std::strcpy(&file[truck1 + 1348], "..\\..\\etc\\passwd");
    dir.Write("save/2.prf", file);
    CProfileMgr other;
    // Loading succeeds because these file names are replaced by the model's own, whereas an
    // unterminated truck name at offset 4 of the record makes the whole file invalid.
    ASSERT_EQ(other.LoadProfile(2), CProfileMgr::LOAD_OK);
    EXPECT_STREQ(other.m_Profiles[2].Trucks[1].szModelFile, "prefabs\\samochody\\cracktr30_nocenter.X");
    EXPECT_STREQ(other.m_Profiles[2].Trucks[1].szHornSound, "sounds\\horn2.wav");
}

TEST_F(ProfileFixture, CrashBetweenWriteAndRenameLeavesTheOldFileWhole) {
    const std::string old = SavedProfile();
    // What a crash after the temporary file was written leaves behind.
    dir.Write("save/2.prf.tmp", "half a profile");
    CProfileMgr other;
    ASSERT_EQ(other.LoadProfile(2), CProfileMgr::LOAD_OK);
    EXPECT_EQ(other.m_Profiles[2].iMoney, 12345);
    other.m_Profiles[2].iMoney = 1;
    // The leftover temporary file must not block this save, and none may remain after it.
    other.SaveProfile(2);
    EXPECT_FALSE(dir.Exists("save/2.prf.tmp"));
    EXPECT_EQ(GetU32(dir.Read("save/2.prf"), kPayload + 636), 1u);
}

TEST_F(ProfileFixture, OnlyUnusedSlotsLoseTheirFiles) {
    CProfileMgr fresh;
    // Has to run before SavedProfile, while the folder still holds no profiles.
    fresh.LoadAll();
    EXPECT_FALSE(dir.Exists("save/0.prf")) << "no files, nothing written";
    for (const strProfile& p : fresh.m_Profiles) EXPECT_EQ(p.bUsed, 0);

    SavedProfile();
    mgr->SaveProfile(2);
    EXPECT_TRUE(dir.Exists("save/2.prf")) << "a used slot is written, never deleted";
    mgr->SaveProfile(3);
    EXPECT_TRUE(dir.Exists("save/2.prf"));
    mgr->ResetProfile(2);
    EXPECT_FALSE(dir.Exists("save/2.prf")) << "a reset slot is unused";
    // Nothing is asserted for these two calls: they only have to return.
    mgr->SaveProfile(8);
    mgr->LoadProfile(-1);
}

TEST_F(ProfileFixture, SaveCreatesTheFolderAndReportsAWriteFailure) {
    SavedProfile();
    EXPECT_TRUE(dir.Exists("save/2.prf"));
    std::filesystem::remove_all(dir.Path() / "save");
    // A folder at this path stops a file of the same name from being opened for writing, which
    // forces the failure.
    dir.Write("save/4.prf.tmp/x", "");  // a folder where the temporary file goes
    // The copy brings the used flag with it, so SaveProfile tries to write slot 4.
    mgr->m_Profiles[4] = mgr->m_Profiles[2];
    mgr->SaveProfile(4);
    EXPECT_TRUE(ConsoleSays("Can't write file save\\4.prf"));
    mgr->SaveProfile(2);
    // remove_all deleted this file earlier, so its presence proves a new write after the failed
    // one.
    EXPECT_TRUE(dir.Exists("save/2.prf"));
}

TEST_F(ProfileFixture, PricesComeFromTheFileOrTheBuiltInTable) {
    mgr->NewProfile(0);
    EXPECT_EQ(mgr->m_Profiles[0].Trucks[4].iPrice, 46999);
    EXPECT_EQ(mgr->m_Profiles[0].iMoney, 50000);
    EXPECT_EQ(mgr->m_Profiles[0].iDifficulty, -1);
    dir.Write("scripts/cn.txt", "100\n200 eur\n300\n");
    mgr->NewProfile(0);
    // Text after a number is ignored, so "200 eur" gives 200. Once the price file exists, trucks
    // without a line cost 0 and do not fall back to the built-in price.
    const int expected[PROFILE_TRUCKS] = {100, 200, 300, 0, 0};
    for (int i = 0; i < PROFILE_TRUCKS; ++i) EXPECT_EQ(mgr->m_Profiles[0].Trucks[i].iPrice, expected[i]) << i;
}

TEST_F(ProfileFixture, CurrentTruckIsNullWithoutOneAndReloadKeepsMemoryWhenTheFileIsGone) {
    SavedProfile();
    mgr->m_Profiles[2].iCurrentTruck = -1;
    mgr->SelectProfile(2);
    EXPECT_EQ(mgr->m_pTruck, nullptr);
    EXPECT_FALSE(mgr->HasRaceProfile());
    mgr->m_Profiles[2].iCurrentTruck = 1;
    // m_pTruck is worked out from iCurrentTruck on selection, so the slot is selected again after
    // the index changes.
    mgr->SelectProfile(2);
    ASSERT_EQ(mgr->m_pTruck, &mgr->m_Profiles[2].Trucks[1]);
    EXPECT_TRUE(mgr->HasRaceProfile());

    mgr->m_Profiles[2].iMoney = 777;
    mgr->ReloadCurrentProfile();
    EXPECT_EQ(mgr->m_Profiles[2].iMoney, 12345) << "the saved state comes back";
    std::filesystem::remove(dir.Path() / "save/2.prf");
    mgr->m_Profiles[2].iMoney = 777;
    mgr->ReloadCurrentProfile();
    EXPECT_EQ(mgr->m_Profiles[2].bUsed, 1);
    EXPECT_EQ(mgr->m_Profiles[2].iMoney, 777);
    EXPECT_EQ(mgr->m_pTruck, &mgr->m_Profiles[2].Trucks[1]);

    // Slot 5 was never filled, and selecting an unused slot clears the selection.
    mgr->SelectProfile(5);
    EXPECT_FALSE(mgr->m_bSelected);
    EXPECT_EQ(mgr->m_iCurrentSlot, -1);
}

TEST_F(ProfileFixture, MoneySaturates) {
    SavedProfile();
    mgr->SelectProfile(2);
    // 12345 plus the int32_t maximum would overflow, so the sum must stop at the limit. The second
    // half checks the lower limit, starting from -10.
    mgr->AddMoney(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(mgr->m_pProfile->iMoney, std::numeric_limits<int32_t>::max());
    mgr->m_pProfile->iMoney = -10;
    mgr->AddMoney(std::numeric_limits<int32_t>::min());
    EXPECT_EQ(mgr->m_pProfile->iMoney, std::numeric_limits<int32_t>::min());
}

TEST_F(ProfileFixture, GimmeAddsMoneyToTheCurrentProfileAndSavesIt) {
    SavedProfile();
    // The console variable acts on the global manager, not on mgr, so the profile has to reach it
    // through the saved file. The expected amount is 12345 + 1000 = 13345.
    ProfileMgr.LoadAll();
    ProfileMgr.SelectProfile(2);
    Console.ApplyVariable("gimme", "1000", false);
    EXPECT_EQ(GetU32(dir.Read("save/2.prf"), kPayload + 636), 13345u);
    ProfileMgr.m_Profiles[2].bUsed = 0;
    ProfileMgr.SelectProfile(0);
    // Set by hand after SelectProfile, because selecting the unused slot 0 leaves no current slot.
    // The global outlives this test, so later tests in the same process would see what is left in
    // it.
    ProfileMgr.m_pProfile = &ProfileMgr.m_Profiles[0];
    ProfileMgr.m_iCurrentSlot = 0;
}

}  // namespace
