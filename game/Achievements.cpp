// The nineteen achievements of a profile: counters tested every frame, race results at a finish,
// and the popup that names the one just earned.
#include <cstdio>
#include <cstring>

#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/TextMgr.h"
#include "game/ItemMgr.h"
#include "game/MenuScale.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "render/Font.h"

namespace {

const int32_t kMillion = 1000000;
const float kPlayTimeGoal = 28800.0f;  // eight hours
const int32_t kChasesGoal = 10;
const int32_t kSpentGoal = 50000;
const float kSkidGoal = 60.0f;
// The limits named Above are exclusive: a third wreck in one world earns the achievement, a second
// does not. The chase and spending goals are inclusive, tested with >=.
const int32_t kWreckedInWorldAbove = 2;
const int32_t kBreakdownsAbove = 10;
const int32_t kWreckedTotalAbove = 25;
const int32_t kWreckedOneTruckAbove = 10;
const float kSprintTime = 90.0f;
const float kPopupLongFrame = 0.5f;
const int kPopupFont = 1;

// A popup text of a format and one or two text keys; each text is copied before the next is looked
// up, as a missing key's text lives in one shared buffer.
void Compose(char* out, size_t size, const char* format, const char* keyA, const char* keyB = nullptr) {
    char a[96], b[96];
    BoundedCopy(a, sizeof a, T(keyA));
    BoundedCopy(b, sizeof b, keyB ? T(keyB) : "");
    // The format must hold as many %s as there are keys: "%s 60 %s" goes with two, "10 %s" with
    // one. Fixed numbers are written into the format itself.
    if (keyB)
        std::snprintf(out, size, format, a, b);
    else
        std::snprintf(out, size, format, a);
}

// True when no race considered is still without a place. Empty table entries are skipped, so a
// group that has no races counts as complete. The group is ignored when wholeTable is set.
bool AllRacesPlaced(const strProfile& p, bool wholeTable, int group) {
    for (int i = 0; i < MAX_RACES; ++i) {
        const strRace* race = RaceTable.GetRace(i);
        // Groups run one ahead of iCargo: group 0 selects races with iCargo -1, group 3 those with
        // iCargo 2.
        if (!race || (!wholeTable && race->iCargo + 1 != group)) continue;
        if (p.iBestPlace[i] == 0) return false;
    }
    return true;
}

}  // namespace

// Counters live inside the profile's byte array at offsets that need not be aligned, so they are
// copied out with memcpy instead of read through a cast pointer. The offset is not checked; four
// bytes must fit behind it.
int32_t GetAchievementInt(const strProfile& p, size_t offset) {
    int32_t v;
    std::memcpy(&v, p.Achievements + offset, sizeof v);
    return v;
}

void SetAchievementInt(strProfile& p, size_t offset, int32_t value) {
    std::memcpy(p.Achievements + offset, &value, sizeof value);
}

// Nothing in the bytes records their type, so an offset written as a float must also be read as
// one.
float GetAchievementFloat(const strProfile& p, size_t offset) {
    float v;
    std::memcpy(&v, p.Achievements + offset, sizeof v);
    return v;
}

void SetAchievementFloat(strProfile& p, size_t offset, float value) {
    std::memcpy(p.Achievements + offset, &value, sizeof value);
}

// The flag is set before saving so that the file includes it, and it stops the same test from
// passing again next frame. Callers must have checked m_pProfile. When several are earned in one
// frame each is saved, but the popup shows the last.
void CProfileMgr::GrantAchievement(size_t flag, const char* text) {
    m_pProfile->Achievements[flag] = 1;
    SaveProfile(m_iCurrentSlot);
    BoundedCopy(m_szAchievementPopup, sizeof m_szAchievementPopup, text);
    m_fAchievementPopupTime = ACHIEVEMENT_POPUP_TIME;
}

void CProfileMgr::CheckAchievements() {
    // Stored before the early return because RenderAchievementPopup counts down with it even when
    // no profile is in use.
    m_fFrameTime = Engine.m_fFrameTime;
    if (!m_pProfile || !m_pProfile->bUsed) return;
    strProfile& p = *m_pProfile;
    char text[256];
    // This points into the live profile, not a copy, so a flag set by GrantAchievement is visible
    // through it at once.
    const uint8_t* a = p.Achievements;

    bool allBought = true;
    for (int i = 0; i < PROFILE_TRUCKS; ++i) allBought = allBought && a[ACH_BOUGHT + i];
    if (!a[ACH_COLLECTOR] && allBought) GrantAchievement(ACH_COLLECTOR, T(">Ac02"));

    if (!a[ACH_MILLION] && p.iMoney >= kMillion) {
        Compose(text, sizeof text, "%s $1,000,000.", ">Ac03");
        GrantAchievement(ACH_MILLION, text);
    }
    // The seconds are kept in the profile's own bytes, so they go wherever the profile is saved.
    // Counting stops once the flag is set.
    if (!a[ACH_PLAY_TIME]) {
        const float played = GetAchievementFloat(p, ACH_PLAY_SECONDS) + m_fFrameTime;
        SetAchievementFloat(p, ACH_PLAY_SECONDS, played);
        if (played > kPlayTimeGoal) {
            Compose(text, sizeof text, "%s 8 %s", ">Ac04", ">Ac05");
            GrantAchievement(ACH_PLAY_TIME, text);
        }
    }
    if (!a[ACH_CHASES] && GetAchievementInt(p, ACH_CHASE_COUNT) >= kChasesGoal) {
        Compose(text, sizeof text, "10 %s", ">Ac06");
        GrantAchievement(ACH_CHASES, text);
    }
    if (!a[ACH_SPENDER] && GetAchievementInt(p, ACH_SPENT) >= kSpentGoal) {
        Compose(text, sizeof text, "%s $50,000.", ">Ac07");
        GrantAchievement(ACH_SPENDER, text);
    }
    if (!a[ACH_SKIDDER] && GetAchievementFloat(p, ACH_SKID_SECONDS) > kSkidGoal) {
        Compose(text, sizeof text, "%s 60 %s", ">Ac08", ">Ac09");
        GrantAchievement(ACH_SKIDDER, text);
    }
    if (!a[ACH_WRECKED_IN_RACE] && m_iWreckedInWorld > kWreckedInWorldAbove) {
        // "More than" the count the condition tests, as the trophy list says.
        Compose(text, sizeof text, "%s 2 %s", ">Ac13", ">Ac14");
        GrantAchievement(ACH_WRECKED_IN_RACE, text);
    }
    if (!a[ACH_BREAKDOWNS] && GetAchievementInt(p, ACH_BREAKDOWN_COUNT) > kBreakdownsAbove) {
        Compose(text, sizeof text, "%s 10 %s", ">Ac13", ">Ac16");
        GrantAchievement(ACH_BREAKDOWNS, text);
    }
    if (!a[ACH_WRECKED_TOTAL] && p.iWrecked > kWreckedTotalAbove) {
        Compose(text, sizeof text, "%s 25 %s", ">Ac13", ">Ac15");
        GrantAchievement(ACH_WRECKED_TOTAL, text);
    }
    // One truck must pass the limit by itself: two trucks wrecked 6 times each do not qualify, one
    // wrecked 11 times does.
    bool oneTruck = false;
    for (int32_t n : p.iWreckedPerTruck) oneTruck = oneTruck || n > kWreckedOneTruckAbove;
    if (!a[ACH_WRECKED_ONE_TRUCK] && oneTruck) {
        Compose(text, sizeof text, "%s 10 %s", ">Ac13", ">Ac18");
        GrantAchievement(ACH_WRECKED_ONE_TRUCK, text);
    }
    // Without the test for zero, a world with no packages would grant this at once, as 0 >= 0.
    if (!a[ACH_ALL_POWERUPS] && ItemMgr.m_iPackages != 0 && ItemMgr.m_iPackagesTaken >= ItemMgr.m_iPackages)
        GrantAchievement(ACH_ALL_POWERUPS, T(">Ac11"));
}

void CProfileMgr::CheckRaceAchievements(float time, int mode, bool hitAnything) {
    if (!m_pProfile || !m_pProfile->bUsed) return;
    strProfile& p = *m_pProfile;
    char text[256];
    // The limit is exclusive: 89.99 seconds earns it, exactly 90 (1:30.00) does not.
    if (!p.Achievements[ACH_SPRINT] && mode < 2 && time < kSprintTime) {
        Compose(text, sizeof text, "%s 1:30.00", ">Ac17");
        GrantAchievement(ACH_SPRINT, text);
    }
    if (!p.Achievements[ACH_CLEAN_RUN] && !hitAnything) GrantAchievement(ACH_CLEAN_RUN, T(">Ac12"));
    // This reads iBestPlace, so the race just finished counts only if its place was recorded
    // before the call.
    if (!p.Achievements[ACH_EVERY_RACE] && AllRacesPlaced(p, true, 0)) GrantAchievement(ACH_EVERY_RACE, T(">Ac10"));
    // The five group flags are consecutive bytes from ACH_GROUPS, and their texts follow the same
    // order: g = 0 uses ">Ac21", g = 4 uses ">Ac25".
    for (int g = 0; g < 5; ++g) {
        if (p.Achievements[ACH_GROUPS + g] || !AllRacesPlaced(p, false, g)) continue;
        char key[8];
        std::snprintf(key, sizeof key, ">Ac%d", 21 + g);
        GrantAchievement(ACH_GROUPS + g, T(key));
    }
}

void CProfileMgr::RenderAchievementPopup() {
    // A long frame (a load, a stall) does not eat the popup.
    if (m_fFrameTime < kPopupLongFrame) m_fAchievementPopupTime -= m_fFrameTime;
    if (!(m_fAchievementPopupTime > 0.0f) || !m_szAchievementPopup[0]) return;
    const char* title = T(">Ac01");
    TTFont.Select(kPopupFont);
    // Each text is drawn first in black one pixel right and down, then in colour on top; the other
    // order would put the shadow over the letters.
    TTFont.DrawTextScaled(title, 513, 97, 0xFF000000, true);
    TTFont.DrawTextScaled(title, 512, 96, 0xFFD9D5BF, true);
    TTFont.DrawTextScaled(m_szAchievementPopup, 513, 129, 0xFF000000, true);
    TTFont.DrawTextScaled(m_szAchievementPopup, 512, 128, 0xFFFFB630, true);
    // Font 0 is selected again so that later drawing does not inherit the popup's font.
    TTFont.Select(0);
}
