// The menu's profile screens: choosing, creating and deleting a profile, the difficulty and the name entry.
#include <cstdio>
#include <cstring>

#include "core/Helpers.h"
#include "game/Menu.h"
#include "game/MenuScreens.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RuchMgr.h"
#include "platform/win32/Win32Keys.h"
#include "render/Font.h"

// Runs the profile list as a small state machine over three fields: the selected slot, the slot
// waiting for a delete confirmation and the slot being named. BuildProfiles clears all three, so
// SelectProfiles sets them after it rebuilds the list, then adds the extra items whose ordinals it
// answers next. Naming ends in EditProfileName, where Return creates and saves the profile, while
// DrawNameEntry shows the text being typed. Choosing a profile passes through OnProfileLoaded,
// which clears the former race, and goes on to the difficulty screen if none is set yet.
void CMenu::BuildProfiles() {
    m_iDeleteProfile = -1;
    m_iSelectedProfile = -1;
    m_bClickLatch = 1;
    AddItemV(ITEM_CAPTION, T(">M05"), 204, 140, false, -1, false, false, true);
    AddItemV(ITEM_SELECTABLE, T(">M08"), 204, 540, false);
    static const char* const kDifficulty[3] = {">M42", ">M43", ">M44"};
    for (int s = 0; s < MAX_PROFILES; ++s) {
        const strProfile& p = ProfileMgr.m_Profiles[s];
        char row[MENU_ITEM_TEXT];
        if (p.bUsed) {
            char name[PROFILE_NAME_SIZE];
            BoundedCopy(name, sizeof name, p.szName);
            const char* difficulty = (p.iDifficulty >= 0 && p.iDifficulty <= 2) ? T(kDifficulty[p.iDifficulty]) : "";
            std::snprintf(row, sizeof row, "%s. %s %i. %s", name, T(">M09"), p.iMoney, difficulty);
        } else {
            // A free slot still gets a row, so slot s keeps ordinal s + 2 whichever slots are in
            // use.
            BoundedCopy(row, sizeof row, " ");
        }
        AddItemV(ITEM_SELECTABLE, row, 204, 212.0f + 36.0f * static_cast<float>(s), false, 1);
    }
    m_iNamingSlot = -1;
    m_iNameCursor = 0;
    m_szName[0] = '\0';
}

void CMenu::BuildDifficulty() {
    m_iDeleteProfile = -1;
    m_iSelectedProfile = -1;
    m_bClickLatch = 1;
    m_bDim = 1;
    AddItemV(ITEM_CAPTION, T(">M45"), 512, 180);
    AddItemV(ITEM_CAPTION, T(">M46"), 512, 220);
    AddItemV(ITEM_SELECTABLE, T(">M42"), 512, 320);
    AddItemV(ITEM_SELECTABLE, T(">M43"), 512, 380);
    AddItemV(ITEM_SELECTABLE, T(">M44"), 512, 440);
}

// Ordinals count from 0 in the order the items were added, captions included. On the list 1 is the
// new profile item, 2 to 9 are the rows, and 10 onwards exist after a row was chosen.
void CMenu::SelectProfiles(int ordinal) {
    if (m_iScreen == MENU_DIFFICULTY) {
        strProfile* p = Profile();
        if (!p || ordinal < 2 || ordinal > 4) return;
        // The two captions come first, so ordinals 2, 3 and 4 become difficulties 0, 1 and 2.
        p->iDifficulty = ordinal - 2;
        Save();
        ProfileMgr.CountOwnedTrucks();
        m_iBuySlot = 0;
        BuildScreen(MENU_BUY_TRUCK);
        return;
    }
    if (ordinal == 1) {
        int slot = -1;
        for (int s = 0; s < MAX_PROFILES && slot < 0; ++s)
            if (!ProfileMgr.m_Profiles[s].bUsed) slot = s;
        // With each slot in use nothing happens: a profile must be deleted before another can be
        // named.
        if (slot < 0) return;
        m_iSelectedProfile = -1;
        m_szName[0] = '\0';
        m_iNameCursor = 0;
        m_iDeleteProfile = -1;
        m_iNamingSlot = slot;
        return;
    }
    if (ordinal >= 2 && ordinal <= 9) {
        const int s = ordinal - 2;
        if (!ProfileMgr.m_Profiles[s].bUsed) return;
        BuildScreen(MENU_PROFILES);
        const float y = 212.0f + 36.0f * static_cast<float>(s);
        AddItemV(ITEM_SELECTABLE, T(">M07"), 780, y, false);
        AddItemV(ITEM_SELECTABLE, T(">M06"), 920, y, false);
        // Set after the rebuild, because BuildProfiles resets both fields to -1.
        m_iSelectedProfile = s;
        m_iDeleteProfile = -1;
        return;
    }
    if (ordinal == 10) {
        const int s = m_iSelectedProfile;
        if (s < 0 || s >= MAX_PROFILES || !ProfileMgr.m_Profiles[s].bUsed) return;
        ProfileMgr.SelectProfile(s);
        OnProfileLoaded();
        const strProfile* p = Profile();
        // A negative difficulty marks a profile whose owner has not chosen one yet.
        BuildScreen(p && p->iDifficulty < 0 ? MENU_DIFFICULTY : MENU_MAIN);
        RefreshPreviewTrucks();
        return;
    }
    if (ordinal == 11) {
        const int s = m_iSelectedProfile;
        if (s < 0 || s >= MAX_PROFILES) return;
        BuildScreen(MENU_PROFILES);
        const float y = 212.0f + 36.0f * static_cast<float>(s);
        // The blank item holds ordinal 10, which keeps delete at 11 and puts yes and no at 12 and
        // 13.
        AddItemV(ITEM_SELECTABLE, " ", 800, y, false);
        AddItemV(ITEM_SELECTABLE, T(">M06"), 900, y, false);
        AddItemV(ITEM_SELECTABLE, T(">MYes"), 860, y + 36.0f);
        AddItemV(ITEM_SELECTABLE, T(">MNo"), 960, y + 36.0f);
        m_iSelectedProfile = s;
        m_iDeleteProfile = s;
        return;
    }
    if (ordinal == 12 && m_iDeleteProfile >= 0) {
        const int s = m_iDeleteProfile;
        ProfileMgr.ResetProfile(s);
        // Deleting the profile in use leaves none selected.
        if (ProfileMgr.m_bSelected && ProfileMgr.m_iCurrentSlot == s) {
            ProfileMgr.m_bSelected = false;
            ProfileMgr.m_pProfile = nullptr;
            ProfileMgr.m_pTruck = nullptr;
            ProfileMgr.m_iCurrentSlot = -1;
            m_iPreviewTruck = -1;
        }
        m_iDeleteProfile = -1;
        m_iSelectedProfile = -1;
        BuildScreen(MENU_PROFILES);
        return;
    }
    if (ordinal == 13 && m_iDeleteProfile >= 0) {
        m_iDeleteProfile = -1;
        m_iSelectedProfile = -1;
        BuildScreen(MENU_PROFILES);
    }
}

void CMenu::EditProfileName(int vk) {
    const int n = static_cast<int>(std::strlen(m_szName));
    int& c = m_iNameCursor;
    // The cursor is a position between characters, from 0 to n, and c is a reference, so changes
    // reach m_iNameCursor directly.
    if (c > n) c = n;
    char ch = 0;
    // Virtual-key codes of letters and digits equal their ASCII capitals and digits, so names are
    // typed in capitals.
    if (vk >= 'A' && vk <= 'Z')
        ch = static_cast<char>(vk);
    else if (vk >= '0' && vk <= '9')
        ch = static_cast<char>(vk);
    else if (vk == VK_SPACE)
        ch = ' ';
    else if (vk == 189)
        ch = '-';
    else if (vk == 190)
        ch = '.';
    else if (vk == 220)
        ch = '\\';
    if (ch) {
        if (n >= MENU_NAME_SIZE - 1) return;
        // The n - c + 1 bytes moved include the terminator. Typing B into "AC" at c = 1 moves "C"
        // and its zero one place right and leaves "ABC" with c = 2.
        std::memmove(m_szName + c + 1, m_szName + c, static_cast<size_t>(n - c + 1));
        m_szName[c] = ch;
        ++c;
        return;
    }
    switch (vk) {
    case VK_BACK:
        if (c == 0) return;
        std::memmove(m_szName + c - 1, m_szName + c, static_cast<size_t>(n - c + 1));
        --c;
        return;
    case VK_DELETE:
        if (c >= n) return;
        // Moves n - c bytes, terminator included: "ABC" at c = 1 becomes "AC" and the cursor
        // stays.
        std::memmove(m_szName + c, m_szName + c + 1, static_cast<size_t>(n - c));
        return;
    case VK_LEFT:
        if (c > 0) --c;
        return;
    case VK_RIGHT:
        if (c < n) ++c;
        return;
    case VK_RETURN: {
        const int slot = m_iNamingSlot;
        // Return on an empty name creates nothing and just ends the naming.
        if (n > 0 && slot >= 0 && slot < MAX_PROFILES) {
            ProfileMgr.NewProfile(slot);
            strProfile& p = ProfileMgr.m_Profiles[slot];
            p.bUsed = 1;
            // The name must be copied before BuildScreen below, since BuildProfiles empties
            // m_szName.
            BoundedCopy(p.szName, sizeof p.szName, m_szName);
            ProfileMgr.SaveProfile(slot);
        }
        BuildScreen(MENU_PROFILES);
        m_iNamingSlot = -1;
        m_iNameCursor = 0;
        m_iSelectedProfile = -1;
        m_iDeleteProfile = -1;
        return;
    }
    default: return;
    }
}

void CMenu::DrawNameEntry() {
    if (m_iNamingSlot < 0) return;
    char text[MENU_NAME_SIZE + 2];
    const int n = static_cast<int>(std::strlen(m_szName));
    const int c = m_iNameCursor < 0 ? 0 : (m_iNameCursor > n ? n : m_iNameCursor);
    // The bar marks the cursor: "ABC" with c = 1 prints as "A|BC". The buffer has room for the
    // longest name, the bar and the terminator.
    std::snprintf(text, sizeof text, "%.*s|%s", c, m_szName, m_szName + c);
    const float sx = SX(), sy = SY();
    TTFont.DrawText(">", 420 * sx + 2 * sx, 538 * sy + 2 * sx, 0xFF000000);
    TTFont.DrawText(">", 420 * sx, 538 * sy, kCaption);
    TTFont.DrawText(text, 436 * sx + 2 * sx, 538 * sy + 2 * sx, 0xFF000000);
    TTFont.DrawText(text, 436 * sx, 538 * sy, kCaption);
}

void CMenu::OnProfileLoaded() {
    // Nothing of a race driven with the profile before may outlive the change of profile.
    Player.m_bRaceEnded = true;
    RuchMgr.RemoveAllCars();
    Player.PlayTruckSound(nullptr, &Player.m_hEngineSound, false);
    Player.PlayTruckSound(nullptr, &Player.m_hHornSound, false);
}
