// The menu's options, pause and information screens: settings, key bindings, race over, quit and credits.
#include <cstdio>

#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "game/GameOptions.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "game/MenuScreens.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "render/Font.h"

// Builds the settings, pause, result and confirmation screens as numbered items and acts on the
// number of the item chosen. BuildInfoScreen adds the captions, items and sliders of one screen,
// and SelectInfoScreen reads the ordinal against that order: counting starts at 0, captions count,
// sliders do not. Sliders are bound straight to the values they change. Key bindings go another
// way: UpdateControls draws and handles its table itself, using the rows below and the latch and
// waiting flag that BuildInfoScreen resets. DrawCredits moves the scroll position that
// BuildInfoScreen starts.
const strControlRow g_ControlRows[MENU_CONTROL_ROWS] = {
    {3, ">K01"},  {4, ">K03"},  {24, ">K05"}, {25, ">K07"}, {5, ">K09"},  {6, ">K11"},  {8, ">K13"},  {36, ">K17"},
    {35, ">K19"}, {38, ">K21"}, {33, ">K23"}, {34, ">K25"}, {39, ">K33"}, {41, ">K34"}, {40, ">K35"},
};

void CMenu::BuildInfoScreen(int screen) {
    const float sx = SX(), sy = SY();
    switch (screen) {
    case MENU_QUIT_CONFIRM:
        m_bDim = 1;
        AddItemV(ITEM_CAPTION, T(">M29"), 512, 248);
        AddItemV(ITEM_SELECTABLE, T(">MYes"), 416, 328);
        AddItemV(ITEM_SELECTABLE, T(">MNo"), 608, 328);
        break;
    case MENU_PAUSE:
        AddItemV(ITEM_CAPTION, T(">M68"), 512, 240);
        AddItemV(ITEM_SELECTABLE, T(">M69"), 512, 300);
        AddItemV(ITEM_SELECTABLE, T(">M70"), 512, 330);
        AddItemV(ITEM_SELECTABLE, T(">M71"), 512, 360);
        AddItemV(ITEM_SELECTABLE, T(">M72"), 512, 390);
        break;
    case MENU_RACE_OVER: {
        const char* const lines[4] = {Player.m_szResultTitle, Player.m_szResultText, Player.m_szResultPrize,
                                      Player.m_szResultUnlock};
        for (int i = 0; i < 4; ++i) AddItemV(ITEM_CAPTION, lines[i], 512, 410.0f + 30.0f * static_cast<float>(i));
        // The four result lines take ordinals 0 to 3, which makes these three items 4, 5 and 6 in
        // SelectInfoScreen. A line added above would shift them.
        AddItemV(ITEM_SELECTABLE, T(">M65"), 512, 545);
        AddItemV(ITEM_SELECTABLE, T(">M66"), 512, 575);
        AddItemV(ITEM_SELECTABLE, T(">M67"), 512, 605);
        break;
    }
    case MENU_ACHIEVEMENTS: {
        m_bDim = 1;
        AddItemV(ITEM_CAPTION, T(">Ac00"), 512, 40);
        // Each line: the flag's byte in the profile's achievement area and the text with the count its
        // condition tests ("more than" that many).
        struct Line {
            int flag;
            const char* format;
            const char* a;
            const char* b;
        };
        static const Line kLines[19] = {
            {89, "%s", ">Ac02", nullptr},
            {0, "%s", ">Ac10", nullptr},
            {90, "%s", ">Ac21", nullptr},
            {91, "%s", ">Ac22", nullptr},
            {92, "%s", ">Ac23", nullptr},
            {93, "%s", ">Ac24", nullptr},
            {94, "%s", ">Ac25", nullptr},
            {1, "%s", ">Ac11", nullptr},
            {2, "%s $1,000,000.", ">Ac03", nullptr},
            {3, "%s", ">Ac12", nullptr},
            {4, "%s 2 %s", ">Ac13", ">Ac14"},
            {12, "%s 25 %s", ">Ac13", ">Ac15"},
            {20, "%s 10 %s", ">Ac13", ">Ac16"},
            {28, "%s 8 %s", ">Ac04", ">Ac05"},
            {36, "%s 1:30.00", ">Ac17", nullptr},
            {37, "10 %s", ">Ac06", nullptr},
            {44, "%s 10 %s", ">Ac13", ">Ac18"},
            {68, "%s $50,000", ">Ac07", nullptr},
            {76, "%s 60 %s", ">Ac08", ">Ac09"},
        };
        const strProfile* p = Profile();
        int earned = 0;
        char line[256];
        for (const Line& l : kLines) {
            // Without a profile no line counts as earned, and the screen shows its title and a
            // total of 0.
            if (!p || !p->Achievements[l.flag]) continue;
            // Each text copied before the next is looked up: a missing key's text lives in one
            // shared buffer.
            char a[96], b[96];
            BoundedCopy(a, sizeof a, T(l.a));
            BoundedCopy(b, sizeof b, l.b ? T(l.b) : "");
            // The row's format must hold as many %s as it has texts: one when b is null, two
            // otherwise.
            if (l.b)
                std::snprintf(line, sizeof line, l.format, a, b);
            else
                std::snprintf(line, sizeof line, l.format, a);
            AddItemV(ITEM_CAPTION, line, 512, 88.0f + 24.0f * static_cast<float>(earned));
            ++earned;
        }
        // The 19 in this format is the length of kLines written by hand, so a new row needs both
        // changed.
        std::snprintf(line, sizeof line, "%s %i %s 19.", T(">Ac19"), earned, T(">Ac20"));
        AddItemV(ITEM_CAPTION, line, 512, 88.0f + 24.0f * static_cast<float>(earned));
        break;
    }
    case MENU_OPTIONS:
        AddItemV(ITEM_CAPTION, T(">M95"), 864, 32);
        AddIconItem("menu_ico_opcje_video.tga", T(">M96"));
        AddIconItem("menu_ico_opcje_dzwiek.tga", T(">M97"));
        AddIconItem("menu_ico_opcje_controls.tga", T(">M98"));
        AddIconItem("menu_ico_opcje_gry.tga", T(">M99"));
        break;
    case MENU_OPTIONS_VIDEO:
        m_bDim = 1;
        AddItemV(ITEM_CAPTION, T(">N01"), 512, 44);
        AddItemV(ITEM_CAPTION, T(">M14"), 512, 238);
        // AddSlider takes screen pixels while AddItemV takes virtual coordinates, hence the
        // scaling in these calls.
        AddSlider(384 * sx, 294 * sy, 256 * sx, 32 * sy, &Settings.MouseSensitivity);
        AddItemV(ITEM_CAPTION, T(">M16"), 512, 462);
        AddSlider(384 * sx, 518 * sy, 256 * sx, 32 * sy, &m_fGammaValue);
        AddItemV(ITEM_SELECTABLE, T(">M17"), 708, 518, false);
        break;
    case MENU_OPTIONS_SOUND:
        m_bDim = 1;
        AddItemV(ITEM_CAPTION, T(">N02"), 512, 44);
        AddItemV(ITEM_CAPTION, T(">M21"), 512, 238);
        AddSlider(384 * sx, 294 * sy, 256 * sx, 32 * sy, &Settings.SoundVolume);
        AddItemV(ITEM_CAPTION, T(">M23"), 512, 350);
        AddSlider(384 * sx, 406 * sy, 256 * sx, 32 * sy, &Settings.MusicVolume);
        break;
    case MENU_OPTIONS_CONTROLS:
        m_bClickLatch = 1;
        m_bDim = 1;
        // UpdateControls draws the keys on the same grid, from 230 in steps of 24, so row 14
        // stands at 566 in both. Change the two together.
        for (int row = 0; row < MENU_CONTROL_ROWS; ++row)
            AddItemV(ITEM_CAPTION, T(g_ControlRows[row].szLabel), 140, 230.0f + 24.0f * static_cast<float>(row), false,
                     2, true);
        m_bWaitingForKey = 0;
        // The button that opened this screen may still be down. The latch makes UpdateControls
        // wait for its release before a press counts as picking a cell.
        m_bButtonLatch = 1;
        Engine.AcquireKeyboard();
        break;
    case MENU_OPTIONS_GAME:
        m_bDim = 1;
        AddItemV(ITEM_CAPTION, T(">N00"), 512, 44);
        AddItemV(ITEM_SELECTABLE, T(GearboxAuto ? ">M50" : ">M51"), 512, 226);
        AddItemV(ITEM_SELECTABLE, T(PanelGauges ? ">M54" : ">M55"), 512, 262);
        AddItemV(ITEM_CAPTION, T(">M52"), 512, 334);
        AddSlider(384 * sx, 370 * sy, 256 * sx, 32 * sy, &SteeringSpeed);
        AddItemV(ITEM_CAPTION, T(">M53"), 512, 406);
        AddSlider(384 * sx, 442 * sy, 256 * sx, 32 * sy, &SteeringReturn);
        AddItemV(ITEM_CAPTION, T(">N03"), 512, 478);
        AddSlider(384 * sx, 514 * sy, 256 * sx, 32 * sy, &SteeringLinearity);
        break;
    case MENU_CREDITS: {
        m_bDim = 1;
        m_fCreditsScroll = 768.0f;
        MainGame.BuildCreditsText();
        break;
    }
    default: break;
    }
}

// Starts the current race's world again without taking the fee that StartRace charges. With no
// valid current race the menu still closes, the profile is saved and the music stops, but no world
// is set.
void CMenu::Restart() {
    Console.Print("Restart");
    Close();
    Save();
    SoundMgr.Music_Stop();
    if (const strRace* race = RaceTable.GetRace(RaceTable.m_iCurrentRace)) {
        char world[sizeof race->szWorld];
        BoundedCopy(world, sizeof world, race->szWorld);
        Engine.SetWorldToStart(world);
    }
}

void CMenu::SelectInfoScreen(int ordinal) {
    switch (m_iScreen) {
    case MENU_QUIT_CONFIRM:
        if (ordinal == 1) {
            Close();
            Engine.RequestQuit();
        } else if (ordinal == 2) {
            BuildScreen(MENU_MAIN);
        }
        return;
    case MENU_PAUSE:
        if (ordinal == 1)
            Close();
        else if (ordinal == 2) {
            Close();
            Open(MENU_MAIN, true);
        } else if (ordinal == 3) {
            Restart();
        } else if (ordinal == 4) {
            Close();
            Engine.RequestQuit();
        }
        return;
    case MENU_RACE_OVER:
        if (ordinal == 4) {
            Close();
            Open(MENU_MAIN, true);
        } else if (ordinal == 5) {
            Restart();
        } else if (ordinal == 6) {
            Close();
            Engine.RequestQuit();
        }
        return;
    case MENU_OPTIONS:
        // Relies on the four option screens having consecutive numbers in icon order: ordinal 3
        // gives MENU_OPTIONS_VIDEO + 2, the controls.
        if (ordinal >= 1 && ordinal <= 4) BuildScreen(MENU_OPTIONS_VIDEO + ordinal - 1);
        return;
    case MENU_OPTIONS_VIDEO:
        if (ordinal == 3) m_fGammaValue = 1.0f / 3.0f;
        return;
    case MENU_OPTIONS_GAME:
        if (ordinal == 1)
            GearboxAuto = !GearboxAuto;
        else if (ordinal == 2)
            PanelGauges = !PanelGauges;
        else
            return;
        // The texts of both switches are chosen while the screen is built, so a rebuild is needed
        // to show the new state.
        BuildScreen(MENU_OPTIONS_GAME);
        return;
    default: return;
    }
}

// Handles the binding table over several calls: a press picks a cell and sets the waiting flag,
// the release clears the latch, and the next call that finds a named key down stores it. Changes
// stay in CmdMgr until OK saves them or Escape reloads the saved ones.
void CMenu::UpdateControls() {
    const float sx = SX(), sy = SY();
    const float x1 = 480 * sx, x2 = 760 * sx, y0 = 230 * sy, line = 24 * sy, w = 200 * sx, shadow = 2 * sx;
    const bool b = GetMouseButtonState(0);
    // The OK button takes the line after the fifteen binding rows, at 230 + 15 * 24 = 590.
    const float okX = 350 * sx, okY = y0 + 15 * line;
    bool ok = false;
    D3DCOLOR okColour = 0xFFB0B070;
    if (!m_bWaitingForKey && m_fCursorX > okX && m_fCursorX < okX + w / 2 && m_fCursorY > okY &&
        m_fCursorY < okY + line) {
        okColour = 0xFFD9D5BF;
        ok = b;
    }
    TTFont.DrawText(T(">MOK"), okX + shadow, okY + shadow, 0xFF000000);
    TTFont.DrawText(T(">MOK"), okX, okY, okColour);
    // Tested before the key scan below, so Escape leaves the screen even while a cell waits and
    // cannot be bound itself.
    if (CmdMgr.m_KeyState[1]) {
        // Escape leaves with the saved bindings; its key message, arriving after this, is swallowed.
        CmdMgr.LoadCfg();
        m_bEscapeTaken = 1;
        BuildScreen(MENU_OPTIONS);
        return;
    }
    if (ok) {
        CmdMgr.SaveCfg();
        BuildScreen(MENU_OPTIONS);
        return;
    }
    // Read before the cell loop further down can change them, so a key goes to the cell picked in
    // an earlier call.
    const int row = (m_iRebindRow >= 0 && m_iRebindRow < MENU_CONTROL_ROWS) ? m_iRebindRow : 0;
    const int column = m_iRebindColumn ? 1 : 0;
    // While the latch is set, the press that picked the cell is still held, and scanning now could
    // take that press as the new key.
    if (m_bWaitingForKey && !m_bButtonLatch) {
        for (int k = 0; k < NUM_KEY_CODES; ++k) {
            if (!CmdMgr.m_KeyState[k] || !CmdMgr.m_KeyNames[k][0]) continue;
            // A key serves one command at a time. If code 17 sits in another command's second
            // column, that entry becomes 0, shown as dashes, before 17 is stored in the picked
            // cell.
            for (auto& keys : CmdMgr.m_Bindings)
                for (int32_t& key : keys)
                    if (key == k) key = 0;
            CmdMgr.m_Bindings[g_ControlRows[row].iCommand][column] = k;
            m_bWaitingForKey = 0;
            m_bButtonLatch = 1;
            break;
        }
    }
    bool freshPress = false;
    if (b && !m_bButtonLatch) {
        m_bWaitingForKey = 1;
        m_bButtonLatch = 1;
        freshPress = true;
    }
    // Clearing the latch after the press test means a held button gives one fresh press, not one
    // per call.
    if (!b) m_bButtonLatch = 0;
    for (int r = 0; r < MENU_CONTROL_ROWS; ++r) {
        const float y = y0 + static_cast<float>(r) * line;
        for (int col = 0; col < 2; ++col) {
            const float x = col ? x2 : x1;
            const int key = CmdMgr.m_Bindings[g_ControlRows[r].iCommand][col];
            const char* name =
                (key > 0 && key < NUM_KEY_CODES && CmdMgr.m_KeyNames[key][0]) ? CmdMgr.m_KeyNames[key] : "-----";
            const bool inside = m_fCursorX > x && m_fCursorX < x + w && m_fCursorY > y && m_fCursorY < y + line;
            D3DCOLOR colour = 0xFFB0B070;
            if (inside && !m_bWaitingForKey) colour = 0xFFD9D5BF;
            if (inside && freshPress) {
                m_iRebindRow = r;
                m_iRebindColumn = col;
            }
            // Comes last so that the waiting cell's green wins over the hover colour.
            if (m_bWaitingForKey && r == m_iRebindRow && col == m_iRebindColumn) colour = 0xFF00FF00;
            TTFont.DrawText(name, x + shadow, y + shadow, 0xFF000000);
            TTFont.DrawText(name, x, y, colour);
        }
    }
}

// Line i stands 32 virtual units below line i - 1, and lines well above or below the screen are
// skipped. BuildInfoScreen starts the scroll at 768, the bottom edge.
void CMenu::DrawCredits() {
    const float sx = SX(), sy = SY();
    for (int i = 0; i < MainGame.g_iNumCreditsLines && i < CREDITS_LINES; ++i) {
        const float y = sy * (32.0f * static_cast<float>(i) + m_fCreditsScroll);
        if (y < -64.0f || y > 768.0f * sy) continue;
        const char* line = MainGame.g_szCredits[i];
        TTFont.DrawText(line, 640 * sx + 2 * sx, y + 2 * sx, 0xFF000000, true);
        TTFont.DrawText(line, 640 * sx, y, 0xFFBDDCF2, true);
    }
    m_fCreditsScroll -= 16.0f * Engine.m_fFrameTime;
}
