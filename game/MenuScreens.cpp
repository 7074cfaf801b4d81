// The menu's screens: race selection on the city map, profiles and name entry, garage and workshop
// with the economy, options, pause and information screens.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Camera.h"
#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Helpers.h"
#include "core/Mouse.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "core/TextMgr.h"
#include "game/GameOptions.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "game/MenuScale.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"
#include "platform/win32/Win32Keys.h"
#include "render/Font.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"

namespace {

// Colours here are D3DCOLOR values with alpha in the top byte: 0xFF5C91AE is opaque, with red 5C,
// green 91 and blue AE.
const D3DCOLOR kCaption = 0xFF5C91AE;
const D3DCOLOR kPanelText = 0xFFD9D5BF;
const float kPi = 3.14159265f;

// Takes virtual coordinates and scales them, so vx 512 is the middle of the 1024 wide virtual
// screen at any resolution. Text is centred on vx unless centre is false, as in the profile panel.
void DrawV(const char* text, float vx, float vy, D3DCOLOR colour, bool centre = true) {
    TTFont.DrawText(text, vx * SX(), vy * SY(), colour, centre, false);
}

// Null while no profile is selected, for example after the one in use was deleted, so callers test
// the result. A pointer fetched before a change of profile must be fetched again afterwards.
strProfile* Profile() { return ProfileMgr.m_pProfile; }

// The achievement bytes of a profile hold the garage's spent money and the per-truck bought flags.
const size_t kSpentOffset = 72;
// One byte per truck slot: slot 0 uses byte 84 and slot 4 byte 88. The spent sum takes bytes 72 to
// 75, and byte 89 is already a flag in the achievement list, so a sixth truck would overwrite it.
const size_t kBoughtOffset = 84;

// Keeps a running total inside a byte area, so it is read and written with memcpy, free of
// alignment and aliasing trouble. The sum is made in 64 bits and capped: 2147483000 + 7000 would
// not fit an int32 and is stored as 2147483647. There is no lower cap, as callers pass zero or
// more. Only memory changes here; the caller's Save writes it out.
void AddSpent(strProfile* p, int32_t amount) {
    int32_t spent;
    std::memcpy(&spent, p->Achievements + kSpentOffset, sizeof spent);
    const int64_t sum = static_cast<int64_t>(spent) + amount;
    spent = sum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(sum);
    std::memcpy(p->Achievements + kSpentOffset, &spent, sizeof spent);
}

void Save() {
    // Does nothing when no profile is selected, so a caller such as Restart needs no test of its
    // own.
    if (ProfileMgr.m_pProfile) ProfileMgr.SaveProfile(ProfileMgr.m_iCurrentSlot);
}

// The next owned (or, with owned false, not owned) slot from `from` in a direction, at most five steps;
// `from` itself when none.
int StepSlot(const strProfile* p, int from, int direction, bool owned) {
    int s = from;
    for (int i = 0; i < PROFILE_TRUCKS; ++i) {
        // Adding PROFILE_TRUCKS before the remainder keeps the index from going negative: with
        // five slots, a step of -1 from slot 0 gives (0 - 1 + 5) % 5 = 4. The last step comes back
        // to `from`, so that slot is tested too, after the others.
        s = (s + direction + PROFILE_TRUCKS) % PROFILE_TRUCKS;
        if ((p->bOwned[s] != 0) == owned) return s;
    }
    return from;
}

// Read with a city number from 0 to 2; DescribeRacePin and DrawCityMap replace any other number by
// 0 first.
const char* const kCityKeys[3] = {">MP06", ">MP07", ">MP08"};

// The skin table: each truck model by slot (as its file name holds it), the base of its body and
// cargo-box texture names ("<base>_kolor.tga", "<base>_paka.tga") and the endings of its three skins.
struct strSkinModel {
    const char* model;
    const char* base;
    // Indexed by the skin number, 0 to 2, which SetSkin clamps before it reads here.
    const char* endings[3];
};
const strSkinModel kSkinModels[PROFILE_TRUCKS] = {
    {"beetwin6600", "beetwin", {"", "_01", "_custom"}},
    {"cracktr30", "cracktr30", {"", "_01", "_custom"}},
    {"crackmarble", "crackmarble", {"", "_01", "_custom"}},
    {"ken-ward700", "ken-ward700", {"", "_01", "_custom"}},
    {"cargomovercv300", "cargomovercv300", {"", "A", "_custom"}},
};

}

// ---------------------------------------------------------------------------------------------
// Race selection

void RaceFeeAndPrizes(int cargo, bool opponents, int32_t* fee, int32_t prizes[3]) {
    // A row belongs to one cargo, from -1 to 3. Its first half is for a race with opponents, the
    // second for one without, and each half holds the fee followed by three prizes in falling
    // order.
    static const int32_t kTable[5][2][4] = {
        {{500, 5000, 2000, 1000}, {0, 1000, 500, 200}},        {{1500, 8000, 4000, 2000}, {1000, 5000, 3000, 1500}},
        {{2000, 10000, 6000, 3000}, {1500, 6000, 4000, 2000}}, {{1000, 6000, 4000, 2000}, {500, 4000, 2000, 1000}},
        {{3000, 12000, 8000, 4000}, {2000, 7000, 4000, 2000}},
    };
    // Cargo 1 with opponents reads row 2, first half: fee 2000, prizes 10000, 6000 and 3000. A
    // cargo outside -1 to 3 is priced as -1.
    const int row = (cargo >= -1 && cargo <= 3) ? cargo + 1 : 0;
    const int32_t* v = kTable[row][opponents ? 0 : 1];
    *fee = v[0];
    for (int i = 0; i < 3; ++i) prizes[i] = v[i + 1];
}

// Cargo -1 goes with any slot, even with -1 when no truck is previewed; cargoes 0 to 3 each need
// one fixed slot. An unknown cargo is refused, which keeps such a race off the map in ListRaces.
bool TruckTakesCargo(int truckSlot, int cargo) {
    switch (cargo) {
    case -1: return true;
    case 0: return truckSlot == 2;
    case 1: return truckSlot == 3;
    case 2: return truckSlot == 1;
    case 3: return truckSlot == 4;
    default: return false;
    }
}

// Scatters the pins over the city picture. At scale 1 a pin is 48 wide and r is 512 - 96 = 416, so
// with RandomFloat(416) between 0 and 416 a centre lies at x 368 to 784 and y 128 to 544, inside
// the picture that DrawCityMap places at 320 to 860 by 80 to 620. Sizes take the vertical scale on
// both axes, so pins stay square. If the picture's place changes, these offsets must follow.
void CMenu::LayoutRacePins() {
    const float s = 48.0f * SY(), r = 512.0f * SY() - 2.0f * s, h = s / 2.0f;
    for (int i = 0; i < MENU_RACE_PINS; ++i) {
        float x = 0.0f, y = 0.0f;
        // The limit of forty draws guarantees an end on a crowded map; after the last one the
        // place is kept even if it overlaps another pin.
        for (int draw = 0; draw < 40; ++draw) {
            x = s + RandomFloat(r) + 320.0f * SX();
            y = s + RandomFloat(r) + 80.0f * SY();
            bool overlap = false;
            // Compares with the pins already placed. Two squares of side s overlap when their
            // centres are closer than s on both axes: 30 apart in x and 60 in y is free when s is
            // 48.
            for (int j = 0; j < i && !overlap; ++j)
                overlap = std::fabs(x - m_Pins[j].fCentreX) < s && std::fabs(y - m_Pins[j].fCentreY) < s;
            if (!overlap) break;
        }
        strRacePin& pin = m_Pins[i];
        pin.fCentreX = x;
        pin.fCentreY = y;
        pin.fLeft = x - h;
        pin.fTop = y - h;
        pin.fRight = x + h;
        pin.fBottom = y + h;
        // A starting colour that ListRaces and SetRacePin replace. A layout made after ListRaces
        // would wipe the colours it had set.
        pin.dwColour = 0xFF0000FF;
    }
}

// Gives the pins their races, icons and colours but not their places, which come from
// LayoutRacePins. Pins 0 and 1 are fixed and carry negative race numbers, since they lead to the
// workshop and the garage in UpdateCityMap. Without a profile the map shows just these two.
void CMenu::ListRaces() {
    m_bCityMap = 1;
    m_iPinCount = 0;
    m_Pins[0].iIcon = 0;
    m_Pins[0].iRace = -2;
    m_Pins[0].dwColour = 0xFF00FF00;
    m_Pins[1].iIcon = 1;
    m_Pins[1].iRace = -1;
    m_Pins[1].dwColour = 0xFF00FF00;
    int n = 2;
    const strProfile* p = Profile();
    const int truck = m_iPreviewTruck;
    // Race pins run from 2 to 31, so at most 30 races are shown and later matches in the table are
    // left out.
    for (int i = 0; i < MAX_RACES && n <= 31 && p; ++i) {
        strRace* race = RaceTable.GetRace(i);
        // A race needs to start in the profile's city and suit the previewed truck. With truck
        // slot 1, for example, races with cargo -1 or 2 pass.
        if (!race || race->iFromCity != p->iCity || !TruckTakesCargo(truck, race->iCargo)) continue;
        SetRacePin(n, race, i);
        ++n;
    }
    // Stored at the end: drawing and hit tests stop at this count, so older contents of the pins
    // above it do no harm.
    m_iPinCount = n;
}

void CMenu::SetRacePin(int n, strRace* race, int index) {
    if (n < 0 || n > 31 || !race) return;
    strRacePin& pin = m_Pins[n];
    pin.iRace = index;
    // Icons 0 and 1 belong to the fixed pins, so cargo -1 to 3 maps to icons 2 to 6 and any other
    // cargo falls back to 2.
    pin.iIcon = race->iCargo + 3;
    if (pin.iIcon < 2 || pin.iIcon > 6) pin.iIcon = 2;
    const strProfile* p = Profile();
    // The index goes into the profile's array unchecked; ListRaces passes a number below
    // MAX_RACES.
    const int place = p ? p->iBestPlace[index] : 0;
    static const uint32_t kPlaceColours[4] = {0xFF0000FF, 0xFFF9D751, 0xFFCEDFDF, 0xFF76500E};
    // Place 0, also used without a profile, gives blue, and places 1 to 3 have a colour each. Any
    // other place keeps the colour the pin had.
    if (place >= 0 && place <= 3) pin.dwColour = kPlaceColours[place];
}

// Fills the four lines under the map for one pin and, for a race, also writes its fee and prizes
// into the race table. BuildRaceDetails and StartRace later read that fee, so a race has to be
// described before it is offered or started. The lines are emptied first, which makes a call with
// -1 a plain clear.
void CMenu::DescribeRacePin(int pin) {
    for (char* line : m_szDescription) line[0] = '\0';
    if (pin < 0 || pin >= MENU_RACE_PINS) return;
    const size_t n = MENU_DESCRIPTION_SIZE;
    if (pin == 0) {
        BoundedCopy(m_szDescription[0], n, T(">MP01"));
        BoundedCopy(m_szDescription[1], n, T(">MP02"));
        return;
    }
    if (pin == 1) {
        BoundedCopy(m_szDescription[0], n, T(">MP03"));
        BoundedCopy(m_szDescription[1], n, T(">MP04"));
        return;
    }
    const int index = m_Pins[pin].iRace;
    strRace* e = RaceTable.GetRace(index);
    const strProfile* p = Profile();
    if (!e || !p) return;
    const char* kind = T(e->bOpponents ? ">MP10" : ">MP11");
    // Cargo -1 is described by its destination city, the other cargoes by a text pair of which
    // bReverse picks one.
    if (e->iCargo == -1) {
        const int city = (e->iToCity >= 0 && e->iToCity <= 2) ? e->iToCity : 0;
        std::snprintf(m_szDescription[0], n, "%s %s %s", T(">MP09"), T(kCityKeys[city]), kind);
    } else {
        static const char* const kCargo[4][2] = {
            {">MP13", ">MP14"}, {">MP15", ">MP16"}, {">MP17", ">MP18"}, {">MP19", ">MP20"}};
        const int c = (e->iCargo >= 0 && e->iCargo <= 3) ? e->iCargo : 0;
        std::snprintf(m_szDescription[0], n, "%s %s", T(kCargo[c][e->bReverse ? 1 : 0]), kind);
    }
    RaceFeeAndPrizes(e->iCargo, e->bOpponents, &e->iFee, e->iPrize);
    // Shows the first prize only, and adds a further text after the fee when the profile has less
    // money than it costs.
    std::snprintf(m_szDescription[1], n, "%s $%i%s. %s $%i.", T(">G30"), e->iFee, p->iMoney < e->iFee ? T(">G31") : "",
                  T(">G32"), e->iPrize[0]);
    char best[32], medal[32];
    CRuchMgr::FormatTime(p->fBestTime[index], best, sizeof best);
    // With opponents there is just the best time to show; without them the race is driven against
    // a time, so the first medal time comes before it.
    if (e->bOpponents) {
        std::snprintf(m_szDescription[2], n, "%s %s.", T(">MP12"), best);
    } else {
        CRuchMgr::FormatTime(e->fMedalTime[0], medal, sizeof medal);
        std::snprintf(m_szDescription[2], n, "%s %s. %s %s.", T(">G29"), medal, T(">MP12"), best);
    }
    // bRaceDonePoints is tested first, so its text wins when both flags are set.
    const char* done = p->bRaceDonePoints[index] ? ">G73" : (p->bRaceDone[index] ? ">G72" : ">G71");
    BoundedCopy(m_szDescription[3], n, T(done));
}

void CMenu::DrawCityMap() {
    const strProfile* p = Profile();
    const int city = (p && p->iCity >= 0 && p->iCity <= 2) ? p->iCity : 0;
    const float sx = SX(), sy = SY();
    ERect& map = m_CityPictures[city];
    if (map.IsCreated()) {
        // The height scale sets both sides of the picture, which keeps it square on wide screens;
        // only its left edge follows the width scale, as in LayoutRacePins.
        map.SetRect(320 * sx, 80 * sy, 320 * sx + 540 * sy, 80 * sy + 540 * sy);
        map.SetColour(0xFFFFFFFF);
        map.BeginDraw(false);
        map.Draw(true);
        map.EndDraw();
    }
    for (int i = 0; i < m_iPinCount && i < MENU_RACE_PINS; ++i) {
        const strRacePin& pin = m_Pins[i];
        // An icon number outside 0 to 6 would index past the picture array, so it is drawn with
        // icon 2.
        ERect& icon = m_PinIcons[(pin.iIcon >= 0 && pin.iIcon < 7) ? pin.iIcon : 2];
        if (!icon.IsCreated()) continue;
        icon.SetRect(pin.fLeft, pin.fTop, pin.fRight, pin.fBottom);
        icon.SetColour(pin.dwColour);
        icon.BeginDraw(false);
        icon.Draw(true);
        icon.EndDraw();
    }
    char title[256];
    std::snprintf(title, sizeof title, "%s %s.", T(">MP05"), T(kCityKeys[city]));
    DrawV(title, 512, 40, kPanelText);
    // The lines stand at 640, 670, 700 and 730, as last filled by DescribeRacePin.
    for (int i = 0; i < 4; ++i) DrawV(m_szDescription[i], 512, 640.0f + 30.0f * static_cast<float>(i), kPanelText);
}

// Finds the pin under the cursor, describes it and acts on a click. Starting with
// DescribeRacePin(-1) clears the text once the cursor has left a pin.
void CMenu::UpdateCityMap() {
    DescribeRacePin(-1);
    int under = -1;
    for (int i = 0; i < m_iPinCount && i < MENU_RACE_PINS; ++i) {
        const strRacePin& pin = m_Pins[i];
        if (m_fCursorX > pin.fLeft && m_fCursorX < pin.fRight && m_fCursorY > pin.fTop && m_fCursorY < pin.fBottom) {
            DescribeRacePin(i);
            under = i;
            // The first match ends the search, so where two pins overlap the one with the lower
            // number is taken.
            break;
        }
    }
    if (!m_bClick || under < 0) return;
    // Takes the click, so that nothing later can answer the same one on the screen built next.
    m_bClick = 0;
    // Scene 1 is the workshop and scene 0 the garage, as RenderShowroom picks them.
    if (under == 0) {
        m_iShowroomScene = 1;
        BuildScreen(MENU_MAIN);
    } else if (under == 1) {
        m_iShowroomScene = 0;
        BuildScreen(MENU_MAIN);
    } else {
        m_iSelectedPin = under;
        m_bClickLatch = 1;
        // The race was described a moment ago in this call, so its fee is in the table and
        // m_szDescription holds its lines, both of which BuildRaceDetails reads.
        BuildScreen(MENU_RACE_DETAILS);
    }
}

void CMenu::BuildRaceDetails() {
    ProfileMgr.CountOwnedTrucks();
    m_bClickLatch = 1;
    m_bDim = 1;
    const strProfile* p = Profile();
    const int pin = (m_iSelectedPin >= 0 && m_iSelectedPin < MENU_RACE_PINS) ? m_iSelectedPin : 0;
    const strRace* e = RaceTable.GetRace(m_Pins[pin].iRace);
    // The fee that DescribeRacePin stored when the cursor found the pin. A pin without a race
    // costs 0.
    const int fee = e ? e->iFee : 0;
    const int money = p ? p->iMoney : 0;
    AddItemV(ITEM_CAPTION, T(">M73"), 512, 32);
    AddItemV(ITEM_CAPTION, m_szDescription[0], 512, 240);
    AddItemV(ITEM_CAPTION, m_szDescription[1], 512, 268);
    AddItemV(ITEM_CAPTION, m_szDescription[2], 512, 296);
    char line[256];
    if (money < fee)
        std::snprintf(line, sizeof line, "%s $%i %s", T(">G30"), fee, T(">G31"));
    else
        std::snprintf(line, sizeof line, "%s $%i", T(">G30"), fee);
    AddItemV(ITEM_CAPTION, line, 512, 324);
    if (money >= fee) {
        AddItemV(ITEM_SELECTABLE, T(">G74"), 512, 352);
        const int r = m_Pins[pin].iRace;
        const bool done = p && r >= 0 && r < MAX_RACES && p->bRaceDone[r];
        const bool donePoints = p && r >= 0 && r < MAX_RACES && p->bRaceDonePoints[r];
        // The item is added in either case, as a caption when the flag is not set, so the ordinals
        // of the lines do not depend on what the profile has done.
        AddItemV(done ? ITEM_SELECTABLE : ITEM_CAPTION, T(done ? ">G75" : ">G76"), 512, 380);
        AddItemV(donePoints ? ITEM_SELECTABLE : ITEM_CAPTION, T(donePoints ? ">G77" : ">G78"), 512, 408);
    } else {
        // With too little money there is nothing to select, just a caption in place of the three
        // lines.
        AddItemV(ITEM_CAPTION, T(">G79"), 512, 352);
    }
}

void CMenu::StartRace(int pin) {
    if (pin < 0 || pin > 31) return;
    RaceTable.m_iCurrentRace = m_Pins[pin].iRace;
    strRace* e = RaceTable.GetRace(m_Pins[pin].iRace);
    strProfile* p = Profile();
    // Comparing with the fee before taking it keeps the money from going below zero; a fee equal
    // to the money is accepted. The fee is the one DescribeRacePin wrote into the table.
    if (!e || !p || p->iMoney < e->iFee) return;
    Console.Print("Start wyscigu");
    // The previewed truck becomes the current one, since ListRaces chose the races by it. m_pTruck
    // is then set again to match the new slot.
    if (m_iPreviewTruck >= 0 && m_iPreviewTruck < PROFILE_TRUCKS) p->iCurrentTruck = m_iPreviewTruck;
    ProfileMgr.m_pTruck = CurrentTruck(p);
    Close();
    p->iMoney -= e->iFee;
    // Comes after both the truck change and the fee, so one save records the two together.
    Save();
    SoundMgr.Music_Stop();
    // The buffer has the size of szWorld itself, so BoundedCopy has room for any name that fits
    // the table.
    char world[sizeof e->szWorld];
    BoundedCopy(world, sizeof world, e->szWorld);
    Engine.SetWorldToStart(world);
    Console.Print_ss("Start turnieju: ", world);
}

// ---------------------------------------------------------------------------------------------
// Profiles

void CMenu::BuildProfiles() {
    // BuildProfiles drops any selection, pending delete and half-typed name, so code that wants to
    // keep one must set it after the rebuild.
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
            // A free slot gets a blank row rather than none, so slot s keeps ordinal s + 2 and the
            // new profile item keeps 1.
            BoundedCopy(row, sizeof row, " ");
        }
        AddItemV(ITEM_SELECTABLE, row, 204, 212.0f + 36.0f * static_cast<float>(s), false, 1);
    }
    // A negative naming slot turns the name entry off: DrawNameEntry returns at once and Return in
    // EditProfileName creates nothing.
    m_iNamingSlot = -1;
    m_iNameCursor = 0;
    m_szName[0] = '\0';
}

// Two captions take ordinals 0 and 1, so the difficulties are 2 to 4, which SelectProfiles turns
// into 0 to 2.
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

// Serves the difficulty screen and the profile list. Ordinals count from 0 in the order items were
// added, captions included; on the list 1 is the new profile, 2 to 9 are the slots, 10 and 11
// choose or delete the selected one, and 12 and 13 confirm or cancel. The items from 10 on are
// added by this method itself, after a rebuild.
void CMenu::SelectProfiles(int ordinal) {
    if (m_iScreen == MENU_DIFFICULTY) {
        strProfile* p = Profile();
        if (!p || ordinal < 2 || ordinal > 4) return;
        p->iDifficulty = ordinal - 2;
        Save();
        ProfileMgr.CountOwnedTrucks();
        // A new profile goes straight on to buying its first truck, with the offer starting at
        // slot 0.
        m_iBuySlot = 0;
        BuildScreen(MENU_BUY_TRUCK);
        return;
    }
    if (ordinal == 1) {
        int slot = -1;
        // Takes the lowest free slot, as the loop ends once one is found. With none free the
        // choice has no effect.
        for (int s = 0; s < MAX_PROFILES && slot < 0; ++s)
            if (!ProfileMgr.m_Profiles[s].bUsed) slot = s;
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
        // The order matters: BuildProfiles sets m_iSelectedProfile to -1, and ordinals 10 and 11
        // read it to know which row they belong to.
        m_iSelectedProfile = s;
        m_iDeleteProfile = -1;
        return;
    }
    if (ordinal == 10) {
        const int s = m_iSelectedProfile;
        if (s < 0 || s >= MAX_PROFILES || !ProfileMgr.m_Profiles[s].bUsed) return;
        ProfileMgr.SelectProfile(s);
        // Runs after the new profile is selected and before its first screen is built, so the old
        // race is gone by the time the menu goes on.
        OnProfileLoaded();
        const strProfile* p = Profile();
        // The profile pointer was fetched again after SelectProfile, since the former one belongs
        // to the old slot. A negative difficulty means that none was chosen yet.
        BuildScreen(p && p->iDifficulty < 0 ? MENU_DIFFICULTY : MENU_MAIN);
        RefreshPreviewTrucks();
        return;
    }
    if (ordinal == 11) {
        const int s = m_iSelectedProfile;
        if (s < 0 || s >= MAX_PROFILES) return;
        BuildScreen(MENU_PROFILES);
        const float y = 212.0f + 36.0f * static_cast<float>(s);
        // This blank item takes the place of the choose item at ordinal 10, so delete stays at 11
        // and yes and no become 12 and 13.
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
            // No truck is shown once its profile is gone.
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

// Edits m_szName in place, one key at a time, with the cursor as a position from 0 to the length.
// Return turns the text into a profile in the slot that SelectProfiles reserved.
void CMenu::EditProfileName(int vk) {
    const int n = static_cast<int>(std::strlen(m_szName));
    int& c = m_iNameCursor;
    // Pulls the cursor back if the text has become shorter than its position, so the moves below
    // never get a negative count.
    if (c > n) c = n;
    char ch = 0;
    // Letter and digit keys have virtual-key codes equal to ASCII capitals and digits, so the code
    // is the character and names are in capitals.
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
        // One byte is kept for the terminator, so a full name ignores further characters.
        if (n >= MENU_NAME_SIZE - 1) return;
        // The count n - c + 1 carries the terminator along. With "AC", n = 2 and c = 1, two bytes
        // move right, B goes in between and the text is "ABC".
        std::memmove(m_szName + c + 1, m_szName + c, static_cast<size_t>(n - c + 1));
        m_szName[c] = ch;
        ++c;
        return;
    }
    switch (vk) {
    case VK_BACK:
        if (c == 0) return;
        // Copies the tail, terminator included, over the character before the cursor: "ABC" at c =
        // 2 becomes "AC" at c = 1.
        std::memmove(m_szName + c - 1, m_szName + c, static_cast<size_t>(n - c + 1));
        --c;
        return;
    case VK_DELETE:
        if (c >= n) return;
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
        if (n > 0 && slot >= 0 && slot < MAX_PROFILES) {
            // The used flag and the name are set after NewProfile, so nothing it writes to the
            // slot can undo them, and before SaveProfile, so the file has them.
            ProfileMgr.NewProfile(slot);
            strProfile& p = ProfileMgr.m_Profiles[slot];
            p.bUsed = 1;
            BoundedCopy(p.szName, sizeof p.szName, m_szName);
            ProfileMgr.SaveProfile(slot);
        }
        // Rebuilding empties m_szName, which is why the name is copied out above.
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
    // The cursor is limited to 0 to n here as well, because drawing may come before
    // EditProfileName has corrected it.
    const int c = m_iNameCursor < 0 ? 0 : (m_iNameCursor > n ? n : m_iNameCursor);
    // Prints c characters, the bar and the rest: "ABC" with c = 2 shows as "AB|C".
    std::snprintf(text, sizeof text, "%.*s|%s", c, m_szName, m_szName + c);
    const float sx = SX(), sy = SY();
    // The black copy is drawn first as a shadow. Its offset uses the width scale on both axes, so
    // it falls at the same slant on any screen shape.
    TTFont.DrawText(">", 420 * sx + 2 * sx, 538 * sy + 2 * sx, 0xFF000000);
    TTFont.DrawText(">", 420 * sx, 538 * sy, kCaption);
    TTFont.DrawText(text, 436 * sx + 2 * sx, 538 * sy + 2 * sx, 0xFF000000);
    TTFont.DrawText(text, 436 * sx, 538 * sy, kCaption);
}

// SelectProfiles calls this between selecting the slot and building the next screen.
void CMenu::OnProfileLoaded() {
    // Nothing of a race driven with the profile before may outlive the change of profile.
    Player.m_bRaceEnded = true;
    RuchMgr.RemoveAllCars();
    Player.PlayTruckSound(nullptr, &Player.m_hEngineSound, false);
    Player.PlayTruckSound(nullptr, &Player.m_hHornSound, false);
}

// ---------------------------------------------------------------------------------------------
// Garage, workshop and the showroom

void SetSkin(HOBJECT truck, int skin, bool withHint) {
    // Without an object nothing changes, not even the skin hint. Callers can therefore pass the
    // handle of a preview that did not load.
    if (!truck) return;
    if (skin < 0) skin = 0;
    if (skin > 2) skin = 2;
    int slot = -1;
    for (int i = 0; i < PROFILE_TRUCKS && slot < 0; ++i) {
        char model[48];
        std::snprintf(model, sizeof model, "%s_nocenter", kSkinModels[i].model);
        // The truck is recognised by its model file name, ignoring case, not by its slot in the
        // profile. Renaming a model file means changing kSkinModels too.
        if (FindTextNoCase(truck->m_szFileName, model)) slot = i;
    }
    if (slot < 0) {
        Console.Print_ss("SetSkin() nie zidentyfikowala samochodu ", truck->m_szFileName);
        return;
    }
    const strSkinModel& m = kSkinModels[slot];
    char colour[64], box[64], colourSkin[64], boxSkin[64];
    std::snprintf(colour, sizeof colour, "%s_kolor.tga", m.base);
    std::snprintf(box, sizeof box, "%s_paka.tga", m.base);
    // For the first row and skin 1 the body texture beetwin_kolor.tga is replaced by
    // beetwin_kolor_01.tga, and the box texture beetwin_paka.tga by beetwin_paka_01.tga.
    std::snprintf(colourSkin, sizeof colourSkin, "%s_kolor%s.tga", m.base, m.endings[skin]);
    std::snprintf(boxSkin, sizeof boxSkin, "%s_paka%s.tga", m.base, m.endings[skin]);
    // Number 0 is the body's replacement and 1 the box's, so a new skin takes over the two entries
    // of the former one.
    Engine.SetTextureReplacement(truck, 0, colour, colourSkin);
    Engine.SetTextureReplacement(truck, 1, box, boxSkin);
    // The hint names the two texture files of the skin on show. Without it both lines are emptied,
    // so an old hint does not stay beside another skin.
    if (withHint) {
        BoundedCopy(Menu.m_szSkinHint[0], sizeof Menu.m_szSkinHint[0], TextMgr.GetText(">G67"));
        std::snprintf(Menu.m_szSkinHint[1], sizeof Menu.m_szSkinHint[1], "%s %s %s %s", TextMgr.GetText(">G68"),
                      colourSkin, TextMgr.GetText(">G69"), boxSkin);
    } else {
        Menu.m_szSkinHint[0][0] = Menu.m_szSkinHint[1][0] = '\0';
    }
}

// Both rooms are loaded at the same spot, so RenderShowroom has to show one at a time. Wheels 0
// and 1 use the front model and 2 and 3 the rear one, in the order of its socket list; they wait
// here until it places them.
void CMenu::LoadShowroom() {
    const D3DXVECTOR3 at(0.0f, -998.0f, 5.0f);
    m_hGarage = Engine.AddSimpleObject(0, "prefabs\\gar_war\\garaz.x", 0x2000080, 0, &at, nullptr);
    m_hWorkshop = Engine.AddSimpleObject(0, "prefabs\\gar_war\\warsztat.x", 0x2000080, 0, &at, nullptr);
    m_hWheels[0] = Engine.AddSimpleObject(0, "prefabs\\samochody\\kolo_przod.x", 0x2000080, 0, &at, nullptr);
    m_hWheels[1] = Engine.AddSimpleObject(0, "prefabs\\samochody\\kolo_przod.x", 0x2000080, 0, &at, nullptr);
    m_hWheels[2] = Engine.AddSimpleObject(0, "prefabs\\samochody\\kolo_tyl.x", 0x2000080, 0, &at, nullptr);
    m_hWheels[3] = Engine.AddSimpleObject(0, "prefabs\\samochody\\kolo_tyl.x", 0x2000080, 0, &at, nullptr);
}

// Replaces the preview objects with those of the selected profile. Old ones are deleted first, so
// without a profile the handles end up null. A model that fails to load is logged and leaves a
// null handle, which the other methods test for.
void CMenu::LoadPreviewTrucks() {
    const strProfile* p = Profile();
    for (int i = 0; i < MENU_PREVIEW_TRUCKS; ++i) {
        Engine.DeleteObject(m_hPreviewTrucks[i]);
        m_hPreviewTrucks[i] = nullptr;
        if (!p) continue;
        const strTruck& t = p->Trucks[i];
        const D3DXVECTOR3 at(0.0f, -1000.0f, 0.0f);
        m_hPreviewTrucks[i] = Engine.AddSimpleObject(0, t.szModelFile, 0x2000080, 0, &at, nullptr);
        if (!m_hPreviewTrucks[i]) Console.Print_ss("Nie ma ", t.szModelFile);
    }
    // Damage, paint and skin are not part of the loaded model and must be put on afterwards.
    RefreshPreviewTrucks();
}

// Brings the loaded previews in line with the profile without loading them again, as after a
// change of profile in SelectProfiles.
void CMenu::RefreshPreviewTrucks() {
    const strProfile* p = Profile();
    if (!p) return;
    for (int i = 0; i < MENU_PREVIEW_TRUCKS; ++i) {
        HOBJECT o = m_hPreviewTrucks[i];
        if (!o) continue;
        const strTruck& t = p->Trucks[i];
        CPlayer::SetDamageZones(o, t.fDamage);
        // Copies the colour into the object. The paint screen's sliders change that copy, so the
        // profile keeps the bought colour until the new one is paid for.
        for (int k = 0; k < 3; ++k) o->m_vPaintColor[k] = t.fColour[k];
        o->m_bUsePaintColor = 1;
        SetSkin(o, t.iSkin, false);
    }
}

void CMenu::DeletePreviewTrucks() {
    for (HOBJECT& o : m_hPreviewTrucks) {
        Engine.DeleteObject(o);
        // The handles are set to null, so later code skips them instead of using a deleted object.
        o = nullptr;
    }
}

// Undoes a colour or skin that was tried but not bought, by copying the truck's own values back to
// its preview. After a purchase those values already match what is shown. It looks at m_iScreen,
// so it has to run before that changes to the next screen.
void CMenu::RestorePreviewOnLeave() {
    const strTruck* t = ProfileMgr.m_pTruck;
    if (m_iPreviewTruck < 0 || m_iPreviewTruck >= MENU_PREVIEW_TRUCKS || !t) return;
    HOBJECT o = m_hPreviewTrucks[m_iPreviewTruck];
    if (m_iScreen == MENU_PAINT && o)
        for (int k = 0; k < 3; ++k) o->m_vPaintColor[k] = t->fColour[k];
    if (m_iScreen == MENU_SKIN) SetSkin(o, t->iSkin, false);
}

void CMenu::ShowCentredSkin() {
    if (m_iPreviewTruck < 0 || m_iPreviewTruck >= MENU_PREVIEW_TRUCKS) return;
    // Puts the skin in the middle of the icon row on the truck as a trial. The file name hint is
    // asked for only with icon 2, the third skin.
    SetSkin(m_hPreviewTrucks[m_iPreviewTruck], m_iCentredIcon, m_iCentredIcon == 2);
}

void CMenu::Refuse(const char* key) { BoundedCopy(m_szRefusal, sizeof m_szRefusal, T(key)); }

// Draws the room, truck and wheels in 3D and then the flat parts over them: dimming, frame, logo,
// city map and texts. The order is the layering, so the dimming darkens the room but not what
// follows. If the room is missing, placing and camera are skipped and the drawing goes on.
void CMenu::RenderShowroom() {
    const float sx = SX(), sy = SY();
    HOBJECT scene = m_iShowroomScene == 1 ? m_hWorkshop : m_hGarage;
    const strProfile* p = Profile();
    // A truck stands when its preview model loaded (the buy screen shows trucks not yet owned).
    const bool truckShown = m_iScreen != MENU_DIFFICULTY && m_iPreviewTruck >= 0 &&
                            m_iPreviewTruck < MENU_PREVIEW_TRUCKS && p && m_hPreviewTrucks[m_iPreviewTruck];
    // The heading follows the wheel, at most one radian per second.
    m_fShowroomTargetHeading += static_cast<float>(Mouse.m_State.wheel) / 360.0f;
    // The wheel movement is used up here; left in place, it would be added again in the next call.
    // A value of 120 turns the target by a third of a radian.
    Mouse.m_State.wheel = 0.0;
    ApproachValue(&m_fShowroomHeading, &m_fShowroomTargetHeading, m_fFrameTime);
    if (scene) {
        D3DXVECTOR3 eye, stand;
        // Camera and truck places come from sockets in the room model. Without this one the camera
        // keeps its former setting.
        if (Engine.GetSocketPosition(scene, "kamera", &eye, nullptr)) {
            EOrientation identity;
            Camera.SetFarZ(1000.0f);
            Settings.CurrentFOV = m_iShowroomScene == 1 ? 1.0f : 1.2f;
            Camera.SetOrientation(&identity);
            Camera.SetPosition(&eye.x);
            Camera.Update();
            Camera.SetupCamera();
        }
        if (Engine.GetSocketPosition(scene, "samochod", &stand, nullptr)) {
            EOrientation heading(m_fShowroomHeading, 0.0f, 0.0f);
            // Trucks and wheels not on show are moved far below the room instead of being
            // unloaded, so switching trucks needs no loading.
            const D3DXVECTOR3 away(0.0f, -2000.0f, 0.0f);
            for (int i = 0; i < MENU_PREVIEW_TRUCKS; ++i) {
                if (!m_hPreviewTrucks[i]) continue;
                if (truckShown && i == m_iPreviewTruck) {
                    Engine.SetPositionAndOrientation(m_hPreviewTrucks[i], &stand, &heading);
                    Engine.SetFlags(m_hPreviewTrucks[i], 0x2000001, 0x2000081);
                } else {
                    Engine.SetPosition(m_hPreviewTrucks[i], &away);
                }
            }
            // The wheels stand at the shown truck's sockets, front pair first; the right-hand ones
            // turn to face outwards.
            static const char* const kWheelSockets[4] = {"kolo_lp", "kolo_pp", "kolo_lt", "kolo_pt"};
            const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
            for (int w = 0; w < 4; ++w) {
                if (!m_hWheels[w]) continue;
                D3DXVECTOR3 at;
                EOrientation o;
                // The sockets are read after the truck was placed and turned above, so the wheels
                // follow its new heading. A truck without the socket gets no wheel there.
                if (truckShown &&
                    Engine.GetSocketPosition(m_hPreviewTrucks[m_iPreviewTruck], kWheelSockets[w], &at, &o)) {
                    // Wheels 1 and 3 are the right-hand ones, the second of each pair.
                    if (w & 1) o.RotateAxis(&up.x, kPi);
                    Engine.SetPositionAndOrientation(m_hWheels[w], &at, &o);
                    Engine.SetFlags(m_hWheels[w], 0x2000001, 0x2000081);
                } else {
                    Engine.SetPosition(m_hWheels[w], &away);
                }
            }
        }
        // Both rooms get the same flags first and the chosen one its own afterwards, so a change
        // of scene needs no memory of the former one.
        Engine.SetFlags(m_hGarage, 0x80, 0x2000081);
        Engine.SetFlags(m_hWorkshop, 0x80, 0x2000081);
        Engine.SetFlags(scene, 0x2000001, 0x2000081);
    }
    if (IDirect3DDevice9* d = g_pD3DInterface) {
        // The depth, culling and fill states are set outright, so the 3D pass does not depend on
        // what was drawn before it.
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        RenderStateCache.SetCullCCW();
        d->SetRenderState(D3DRS_FILLMODE, Settings.WireFrame ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
        d->SetRenderState(D3DRS_DEPTHBIAS, 0);
    }
    // Stands before RenderGaraz, which draws the room and trucks.
    EngineObject.PrepareShowroomMeshLighting();
    Renderer.RenderGaraz(!Settings.UsePS30);
    if (m_bDim && !ScreenshotPending() && m_Dim.IsCreated()) {
        m_Dim.BeginDraw(false);
        m_Dim.Draw(true);
        m_Dim.EndDraw();
    }
    if (m_Frame.IsCreated()) {
        m_Frame.SetRect(0, 0, static_cast<float>(Settings.screenwidth), static_cast<float>(Settings.screenheight));
        m_Frame.BeginDraw(false);
        m_Frame.Draw(true);
        m_Frame.EndDraw();
    }
    if (m_Logo.IsCreated()) {
        // Both sides use the width scale, 192 by 96, so the logo keeps its two to one shape.
        m_Logo.SetRect(32 * sx, 32 * sy, 224 * sx, 32 * sy + 96 * sx);
        m_Logo.BeginDraw(false);
        m_Logo.Draw(true);
        m_Logo.EndDraw();
    }
    if (m_bCityMap && !ScreenshotPending()) DrawCityMap();
    // A pending screenshot gets the room, the frame and the logo but none of the dimming, map or
    // texts.
    if (ScreenshotPending()) return;
    if (ProfileMgr.m_bSelected && p) {
        const int d = p->iDifficulty;
        // Icons 2, 3 and 4 stand for difficulties 0, 1 and 2, and any other value shows icon 2.
        // The three rows are name, difficulty and money.
        const int icon = (d == 1) ? 3 : (d == 2 ? 4 : 2);
        const int order[3] = {0, icon, 1};
        for (int k = 0; k < 3; ++k) {
            ERect& r = m_PanelIcons[order[k]];
            if (!r.IsCreated()) continue;
            const float y = (156.0f + 30.0f * static_cast<float>(k)) * sy;
            r.SetRect(35 * sx, y, 35 * sx + 22 * sx, y + 22 * sx);
            r.SetColour(kPanelText);
            r.BeginDraw(false);
            r.Draw(true);
            r.EndDraw();
        }
        char name[PROFILE_NAME_SIZE];
        BoundedCopy(name, sizeof name, p->szName);
        DrawV(name, 60, 160, kPanelText, false);
        static const char* const kDifficulty[3] = {">M42", ">M43", ">M44"};
        if (d >= 0 && d <= 2) DrawV(T(kDifficulty[d]), 60, 190, kPanelText, false);
        char money[32];
        std::snprintf(money, sizeof money, "%i", p->iMoney);
        DrawV(money, 60, 220, kPanelText, false);
    }
    // Levels are shown for the truck on the stand, and t stays null when none is shown.
    const strTruck* t = (truckShown && p) ? &p->Trucks[m_iPreviewTruck] : nullptr;
    if (t && (m_iScreen == MENU_TUNING || m_iScreen == MENU_TUNING_ENGINE || m_iScreen == MENU_TUNING_BRAKES ||
              m_iScreen == MENU_TUNING_SUSPENSION)) {
        static const char* const kEngine[4] = {">T03", ">T04", ">T05", ">T06"};
        static const char* const kBrakes[4] = {">T09", ">T10", ">T11", ">T12"};
        static const char* const kSusp[4] = {">T15", ">T16", ">T17", ">T18"};
        // Limits a level to 0 to 3 so that it cannot index outside the four texts of a row.
        auto lv = [](int v) { return v < 0 ? 0 : (v > 3 ? 3 : v); };
        char line[256];
        std::snprintf(line, sizeof line, "%s %s.", T(">T01"), T(kEngine[lv(t->iEngineLevel)]));
        DrawV(line, 512, 530, kCaption);
        std::snprintf(line, sizeof line, "%s %s.", T(">T07"), T(kBrakes[lv(t->iBrakeLevel)]));
        DrawV(line, 512, 560, kCaption);
        std::snprintf(line, sizeof line, "%s %s.", T(">T13"), T(kSusp[lv(t->iSuspensionLevel)]));
        DrawV(line, 512, 590, kCaption);
    }
    // The "no truck" line is for a profile without a truck, not for a preview model that did not load.
    if (!t && m_iScreen != MENU_DIFFICULTY && (!p || p->iCurrentTruck < 0)) DrawV(m_szNoTruck, 512, 500, kPanelText);
    if (m_iScreen == MENU_SKIN)
        for (int k = 0; k < 2; ++k) {
            if (!m_szSkinHint[k][0]) continue;
            // Shadow first, two units right and down, then the text over it.
            DrawV(m_szSkinHint[k], 514, 532.0f + 30.0f * static_cast<float>(k), 0xFF000000);
            DrawV(m_szSkinHint[k], 512, 530.0f + 30.0f * static_cast<float>(k), kCaption);
        }
    if (t && m_iScreen != MENU_CITY_MAP) {
        DrawV(T(">G81"), 514, 737, 0xFF000000);
        DrawV(T(">G81"), 512, 735, 0x80808080);
    }
}

// Lays out one garage or workshop screen. SelectGarageScreen answers by ordinal, counted from 0
// with captions included and sliders left out, so items that may be missing are replaced by
// captions or added last. Without a current truck ct is null and the texts fall back to 0 or no
// name.
void CMenu::BuildGarageScreen(int screen) {
    strProfile* p = Profile();
    ProfileMgr.CountOwnedTrucks();
    const int current = p ? p->iCurrentTruck : -1;
    const strTruck* ct = (p && current >= 0 && current < PROFILE_TRUCKS) ? &p->Trucks[current] : nullptr;
    char line[256];
    switch (screen) {
    case MENU_GARAGE:
    case MENU_WORKSHOP:
        // Puts the owned truck back on the stand, which the buy screen may have given to another.
        m_iPreviewTruck = current;
        BoundedCopy(m_szNoTruck, sizeof m_szNoTruck, T(">MNoCar"));
        m_iShowroomScene = screen == MENU_WORKSHOP ? 1 : 0;
        if (screen == MENU_GARAGE) {
            AddItemV(ITEM_CAPTION, T(">M63"), 864, 32);
            AddIconItem("menu_ico_zamien.tga", T(">M74"));
            AddIconItem("menu_ico_kup.tga", T(">M75"));
            AddIconItem("menu_ico_sprzedaj.tga", T(">M76"));
        } else {
            AddItemV(ITEM_CAPTION, T(">M77"), 864, 32);
            AddIconItem("menu_ico_naprawa.tga", T(">M78"));
            AddIconItem("menu_ico_tuning.tga", T(">M79"));
        }
        break;
    case MENU_CHANGE_TRUCK:
        m_iPreviewTruck = current;
        AddItemV(ITEM_CAPTION, T(">M80"), 512, 44);
        std::snprintf(line, sizeof line, "%s %s", T(">G06"), ct ? ct->szName : "");
        AddItemV(ITEM_CAPTION, line, 512, 210);
        AddItemV(ITEM_SELECTABLE, T(">MOK"), 512, 530);
        AddItemV(ITEM_SELECTABLE, T(">G03"), 312, 530);
        AddItemV(ITEM_SELECTABLE, T(">G04"), 712, 530);
        break;
    case MENU_BUY_TRUCK: {
        // An invalid buy slot, such as the -1 left by a purchase or sale, shows slot 0.
        const int b = (m_iBuySlot >= 0 && m_iBuySlot < PROFILE_TRUCKS) ? m_iBuySlot : 0;
        const int price = p ? p->Trucks[b].iPrice : 0;
        const int money = p ? p->iMoney : 0;
        m_iPreviewTruck = b;
        AddItemV(ITEM_CAPTION, T(">M81"), 512, 44);
        std::snprintf(line, sizeof line, "%s %s ($%i)", T(">G06"), p ? p->Trucks[b].szName : "", price);
        AddItemV(ITEM_CAPTION, line, 512, 210);
        AddItemV(ITEM_SELECTABLE, T(">G05"), 512, 530);
        AddItemV(ITEM_SELECTABLE, T(">G03"), 312, 530);
        AddItemV(ITEM_SELECTABLE, T(">G04"), 712, 530);
        // The package adds 7000 to the price and brings engine, brakes and suspension to level 2,
        // which bought singly would cost 5000 + 2000 + 2000 = 9000. The 7000 appears again in
        // SelectGarageScreen, and the two must agree.
        if (money >= price + 7000) {
            std::snprintf(line, sizeof line, "%s $%i", T(">G11"), price + 7000);
            AddItemV(ITEM_SELECTABLE, line, 512, 560);
        } else {
            // A caption keeps ordinal 5 filled when the package is too dear, and the line about
            // missing money comes after it, so no ordinal moves.
            AddItemV(ITEM_CAPTION, T(">G12"), 512, 560);
        }
        if (money < price) AddItemV(ITEM_CAPTION, T(">G57"), 512, 240);
        break;
    }
    case MENU_SELL_TRUCK: {
        m_iPreviewTruck = current;
        AddItemV(ITEM_CAPTION, T(">M82"), 512, 44);
        // A truck sells for half its price in whole numbers, so an odd price loses the half: 25001
        // gives 12500. SelectGarageScreen pays by the same rule.
        std::snprintf(line, sizeof line, "%s %s ($%i)", T(">G06"), ct ? ct->szName : "", ct ? ct->iPrice / 2 : 0);
        AddItemV(ITEM_CAPTION, line, 512, 210);
        // The last truck cannot be sold; a caption is shown and there is nothing to select.
        if (!p || p->iTrucksOwned < 2) {
            AddItemV(ITEM_CAPTION, T(">G80"), 512, 530);
        } else {
            AddItemV(ITEM_SELECTABLE, T(">G59"), 512, 530);
            AddItemV(ITEM_SELECTABLE, T(">G03"), 312, 530);
            AddItemV(ITEM_SELECTABLE, T(">G04"), 712, 530);
        }
        break;
    }
    case MENU_REPAIR: {
        m_iPreviewTruck = current;
        const int cost = RepairCost();
        AddItemV(ITEM_CAPTION, T(">M83"), 512, 44);
        std::snprintf(line, sizeof line, "%s.  %s $%i.", ct ? ct->szName : "", T(">G61"), cost);
        AddItemV(ITEM_CAPTION, line, 512, 210);
        // With nothing to repair the button becomes a caption in the same place.
        if (cost > 0)
            AddItemV(ITEM_SELECTABLE, T(">G62"), 512, 530);
        else
            AddItemV(ITEM_CAPTION, T(">G82"), 512, 530);
        break;
    }
    case MENU_TUNING:
        // The icon order is the ordinal order and must match kScreens in SelectGarageScreen.
        AddItemV(ITEM_CAPTION, T(">M84"), 864, 32);
        AddIconItem("menu_ico_tuning_silnik.tga", T(">M85"));
        AddIconItem("menu_ico_tuning_hamulce.tga", T(">M86"));
        AddIconItem("menu_ico_tuning_zawieszenie.tga", T(">M87"));
        AddIconItem("menu_ico_tuning_kolor.tga", T(">M88"));
        AddIconItem("menu_ico_tuning_skin.tga", T(">M89"));
        break;
    case MENU_TUNING_ENGINE:
    case MENU_TUNING_BRAKES:
    case MENU_TUNING_SUSPENSION: {
        // The three upgrade screens have consecutive numbers, so the difference gives kind 0 for
        // engine, 1 for brakes and 2 for suspension, as UpgradeLevel and UpgradePrice expect.
        const int kind = screen - MENU_TUNING_ENGINE;
        static const char* const kTitle[3] = {">M90", ">M91", ">M92"};
        static const char* const kBought[3] = {">T19", ">T20", ">T21"};
        static const char* const kOffer[3] = {">T02", ">T08", ">T14"};
        static const char* const kLevels[3][3] = {
            {">T04", ">T05", ">T06"}, {">T10", ">T11", ">T12"}, {">T16", ">T17", ">T18"}};
        static const char* const kPicture[3] = {"menu_ico_silnik_v%i%s.tga", "menu_ico_hamulce_v%i%s.tga",
                                                "menu_ico_zawieszenie_v%i%s.tga"};
        static const char* const kBoughtSuffix[3] = {"_kupiony", "_kupione", "_kupione"};
        AddItemV(ITEM_CAPTION, T(kTitle[kind]), 864, 32);
        const int level = UpgradeLevel(kind);
        for (int k = 1; k <= 3; ++k) {
            char picture[64];
            // A level includes those below it. With engine level 2 the first two icons use the
            // bought picture, menu_ico_silnik_v1_kupiony.tga and its v2, and the third offers
            // level 3 for $10000.
            const bool bought = level >= k;
            std::snprintf(picture, sizeof picture, kPicture[kind], k, bought ? kBoughtSuffix[kind] : "");
            if (bought)
                std::snprintf(line, sizeof line, "%s", T(kBought[kind]));
            else
                std::snprintf(line, sizeof line, "%s %s ($%i).", T(kOffer[kind]), T(kLevels[kind][k - 1]),
                              UpgradePrice(kind, k));
            AddIconItem(picture, line);
        }
        break;
    }
    case MENU_PAINT: {
        AddItemV(ITEM_CAPTION, T(">M94"), 512, 44);
        AddItemV(ITEM_CAPTION, T(">T22"), 300, 430, false, -1, false, true);
        AddItemV(ITEM_CAPTION, T(">T23"), 300, 466, false, -1, false, true);
        AddItemV(ITEM_CAPTION, T(">T24"), 300, 502, false, -1, false, true);
        HOBJECT preview = (m_iPreviewTruck >= 0 && m_iPreviewTruck < MENU_PREVIEW_TRUCKS)
                              ? m_hPreviewTrucks[m_iPreviewTruck]
                              : nullptr;
        // A preview truck that failed to load has no colour to bind: its sliders are drawn disabled.
        for (int k = 0; k < 3; ++k)
            AddSlider(320 * SX(), (430.0f + 36.0f * static_cast<float>(k)) * SY(), 256 * SX(), 32 * SY(),
                      preview ? &preview->m_vPaintColor[k] : nullptr);
        // The price in this text is fixed and has to match the 100 taken in SelectGarageScreen.
        std::snprintf(line, sizeof line, "%s ($100).", T(">MAccept"));
        AddItemV(ITEM_SELECTABLE, line, 300, 574);
        break;
    }
    case MENU_SKIN: {
        AddItemV(ITEM_CAPTION, T(">M93"), 512, 44);
        static const char* const kKeys[3] = {">G64", ">G65", ">G66"};
        static const int kPrices[3] = {500, 1000, 2000};
        const int skin = ct ? ct->iSkin : 0;
        for (int k = 0; k < 3; ++k) {
            char picture[32];
            std::snprintf(picture, sizeof picture, "menu_ico_skin_%i.tga", k + 1);
            // The price is kept for SelectGarageScreen, so what is charged is what was shown. The
            // skin already on the truck costs 0.
            m_iSkinPrice[k] = (k == skin) ? 0 : kPrices[k];
            if (k == skin)
                std::snprintf(line, sizeof line, "%s ($0 %s)", T(kKeys[k]), T(">G70"));
            else
                std::snprintf(line, sizeof line, "%s ($%i)", T(kKeys[k]), kPrices[k]);
            AddIconItem(picture, line);
        }
        break;
    }
    default: break;
    }
}

// Adds up the damage of the current truck's zones at 200 each and drops the fraction: damages of
// 0.5 and 0.25 cost 150. A sum below 0.005 costs 0, and the repair screen then offers nothing.
int CMenu::RepairCost() const {
    const strTruck* t = ProfileMgr.m_pTruck;
    if (!t) return 0;
    float sum = 0.0f;
    for (float d : t->fDamage) sum += d;
    return static_cast<int>(200.0f * sum);
}

int CMenu::UpgradeLevel(int kind) const {
    const strTruck* t = ProfileMgr.m_pTruck;
    if (!t) return 0;
    // The mapping of kinds is repeated where SelectGarageScreen writes the new level; both must
    // stay the same.
    return kind == 0 ? t->iEngineLevel : (kind == 1 ? t->iBrakeLevel : t->iSuspensionLevel);
}

// Prices stand for the level itself, not for the step to it: going from 0 straight to engine level
// 3 costs 10000. Levels outside 1 to 3 give 0, so callers check the range first.
int CMenu::UpgradePrice(int kind, int level) {
    static const int kEngine[3] = {2000, 5000, 10000};
    static const int kOther[3] = {1000, 2000, 5000};
    if (level < 1 || level > 3) return 0;
    return kind == 0 ? kEngine[level - 1] : kOther[level - 1];
}

// Pays a price from the current profile; false, with the refusal shown, when the money is short.
bool CMenu::Pay(int price) {
    strProfile* p = Profile();
    if (!p) return false;
    // Money equal to the price is enough. Nothing is taken on a refusal, so a caller can simply
    // return.
    if (p->iMoney < price) {
        Refuse(">GNoMoney");
        return false;
    }
    p->iMoney -= price;
    return true;
}

// Carries out the choice on the current garage screen. Purchases make their checks first and take
// the money last, so a refused choice costs nothing. The owned count is refreshed at the start,
// because several screens depend on it.
void CMenu::SelectGarageScreen(int ordinal) {
    strProfile* p = Profile();
    if (!p) return;
    ProfileMgr.CountOwnedTrucks();
    const int owned = p->iTrucksOwned;
    switch (m_iScreen) {
    case MENU_GARAGE:
        if (ordinal == 1 && owned >= 1) BuildScreen(MENU_CHANGE_TRUCK);
        if (ordinal == 2 && owned < PROFILE_TRUCKS) {
            // Starting from the last slot and stepping forward tests slot 0 first, so the offer
            // opens at the lowest truck not owned: with 0 and 2 owned it is slot 1.
            m_iBuySlot = StepSlot(p, PROFILE_TRUCKS - 1, 1, false);
            BuildScreen(MENU_BUY_TRUCK);
        }
        if (ordinal == 3 && owned >= 1) BuildScreen(MENU_SELL_TRUCK);
        return;
    case MENU_WORKSHOP:
        if (ordinal == 1 && owned >= 1) BuildScreen(MENU_REPAIR);
        if (ordinal == 2 && owned >= 1) BuildScreen(MENU_TUNING);
        return;
    case MENU_CHANGE_TRUCK:
    case MENU_SELL_TRUCK: {
        const bool sell = m_iScreen == MENU_SELL_TRUCK;
        const int okOrdinal = 2;
        if (ordinal == okOrdinal && !sell) {
            // Browsing has already changed the current truck in memory; OK writes it to the
            // profile's file.
            Save();
            BuildScreen(MENU_GARAGE);
            return;
        }
        if (ordinal == okOrdinal && sell) {
            const int c = p->iCurrentTruck;
            // Checked again although the screen shows no sell item with fewer than two trucks.
            if (c < 0 || c >= PROFILE_TRUCKS || owned < 2) return;
            ProfileMgr.AddMoney(p->Trucks[c].iPrice / 2);
            p->bOwned[c] = 0;
            // The owned flag is cleared first, so the search cannot return the sold truck. With 1
            // and 3 owned, selling 3 tests 4, 0 and 1 and ends at 1.
            p->iCurrentTruck = StepSlot(p, c, 1, true);
            ProfileMgr.CountOwnedTrucks();
            if (p->iTrucksOwned == 0) {
                p->iCurrentTruck = -1;
                m_iPreviewTruck = -1;
            }
            // The pointer still refers to the sold truck and has to follow iCurrentTruck.
            ProfileMgr.m_pTruck = CurrentTruck(p);
            Save();
            m_iBuySlot = -1;
            m_iPreviewTruck = p->iCurrentTruck;
            BuildScreen(MENU_GARAGE);
            return;
        }
        if (ordinal == 3 || ordinal == 4) {
            if (p->iCurrentTruck < 0) return;
            // Ordinals 3 and 4 step back and forward among the owned trucks; with a single one
            // StepSlot returns the same slot.
            p->iCurrentTruck = StepSlot(p, p->iCurrentTruck, ordinal == 3 ? -1 : 1, true);
            m_iPreviewTruck = p->iCurrentTruck;
            ProfileMgr.m_pTruck = CurrentTruck(p);
            BuildScreen(m_iScreen);
        }
        return;
    }
    case MENU_BUY_TRUCK: {
        const int b = m_iBuySlot;
        if (b < 0 || b >= PROFILE_TRUCKS) return;
        const int price = p->Trucks[b].iPrice;
        if (ordinal == 3 || ordinal == 4) {
            // Steps through trucks not owned, since owned ones cannot be bought.
            m_iBuySlot = StepSlot(p, b, ordinal == 3 ? -1 : 1, false);
            BuildScreen(MENU_BUY_TRUCK);
            return;
        }
        const bool package = ordinal == 5;
        if (ordinal != 2 && !package) return;
        // These tests stand before Pay, which takes the money at once.
        if (p->bOwned[b] || owned >= PROFILE_TRUCKS) return;
        if (!Pay(package ? price + 7000 : price)) return;
        p->bOwned[b] = 1;
        p->iCurrentTruck = b;
        ProfileMgr.m_pTruck = CurrentTruck(p);
        // Marks that this slot was bought at some time. Selling clears bOwned but leaves this byte
        // set: slot 3 uses byte 87.
        p->Achievements[kBoughtOffset + static_cast<size_t>(b)] = 1;
        if (package) {
            strTruck& t = p->Trucks[b];
            t.iEngineLevel = t.iBrakeLevel = t.iSuspensionLevel = 2;
            // Only the upgrade part of the package counts as spent; the truck's own price is not
            // added.
            AddSpent(p, 7000);
        }
        ProfileMgr.CountOwnedTrucks();
        Save();
        m_iBuySlot = -1;
        m_iPreviewTruck = b;
        BuildScreen(MENU_GARAGE);
        return;
    }
    case MENU_REPAIR: {
        const int cost = RepairCost();
        strTruck* t = ProfileMgr.m_pTruck;
        if (ordinal != 2 || cost <= 0 || !t) return;
        if (!Pay(cost)) return;
        for (float& d : t->fDamage) d = 0.0f;
        if (m_iPreviewTruck >= 0 && m_iPreviewTruck < MENU_PREVIEW_TRUCKS)
            CPlayer::SetDamageZones(m_hPreviewTrucks[m_iPreviewTruck], t->fDamage);
        BuildScreen(MENU_WORKSHOP);
        return;
    }
    case MENU_TUNING:
        if (ordinal >= 1 && ordinal <= 5) {
            static const int kScreens[5] = {MENU_TUNING_ENGINE, MENU_TUNING_BRAKES, MENU_TUNING_SUSPENSION, MENU_PAINT,
                                            MENU_SKIN};
            BuildScreen(kScreens[ordinal - 1]);
        }
        return;
    case MENU_TUNING_ENGINE:
    case MENU_TUNING_BRAKES:
    case MENU_TUNING_SUSPENSION: {
        const int kind = m_iScreen - MENU_TUNING_ENGINE;
        const int k = ordinal;
        strTruck* t = ProfileMgr.m_pTruck;
        // A level already reached, or one below it, cannot be bought again, but levels may be
        // skipped on the way up.
        if (k < 1 || k > 3 || !t || UpgradeLevel(kind) >= k) return;
        const int price = UpgradePrice(kind, k);
        if (!Pay(price)) return;
        AddSpent(p, price);
        // A reference, so the assignment below writes into the truck itself.
        int32_t& field = kind == 0 ? t->iEngineLevel : (kind == 1 ? t->iBrakeLevel : t->iSuspensionLevel);
        field = k;
        Save();
        BuildScreen(MENU_TUNING);
        return;
    }
    case MENU_PAINT: {
        strTruck* t = ProfileMgr.m_pTruck;
        if (!t || ordinal != 4) return;
        HOBJECT preview = (m_iPreviewTruck >= 0 && m_iPreviewTruck < MENU_PREVIEW_TRUCKS)
                              ? m_hPreviewTrucks[m_iPreviewTruck]
                              : nullptr;
        // Without a preview there is no colour to take over, so this must come before the payment.
        if (!preview) return;
        if (!Pay(100)) return;
        // Copies the colour set by the sliders from the preview to the truck, which makes it
        // permanent once saved.
        for (int k = 0; k < 3; ++k) t->fColour[k] = preview->m_vPaintColor[k];
        AddSpent(p, 100);
        Save();
        BuildScreen(MENU_TUNING);
        return;
    }
    case MENU_SKIN: {
        strTruck* t = ProfileMgr.m_pTruck;
        const int k = ordinal;
        if (!t || k < 1 || k > 3) return;
        // The price that BuildGarageScreen stored for this skin, 0 for the one already on the
        // truck.
        const int price = m_iSkinPrice[k - 1];
        HOBJECT preview = (m_iPreviewTruck >= 0 && m_iPreviewTruck < MENU_PREVIEW_TRUCKS)
                              ? m_hPreviewTrucks[m_iPreviewTruck]
                              : nullptr;
        // Pay is not used here because a refusal has more to do: the preview gets its old skin
        // back and the menu returns to the tuning screen.
        const bool refused = p->iMoney < price;
        if (refused) {
            SetSkin(preview, t->iSkin, false);
        } else {
            p->iMoney -= price;
            AddSpent(p, price);
            t->iSkin = k - 1;
            Save();
        }
        BuildScreen(MENU_TUNING);
        // Written after the rebuild, so nothing BuildScreen does to the refusal text can wipe it.
        if (refused) Refuse(">GNoMoney");
        return;
    }
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// Options, pause and information screens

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
        // Ordinals 4 to 6 in SelectInfoScreen, since the four result lines come before them.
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
            // A line not earned leaves no gap: y depends on the earned count, so the third earned
            // line stands at 88 + 2 * 24 = 136 whatever its place in the table.
            if (!p || !p->Achievements[l.flag]) continue;
            // Each text copied before the next is looked up: a missing key's text lives in one
            // shared buffer.
            char a[96], b[96];
            BoundedCopy(a, sizeof a, T(l.a));
            BoundedCopy(b, sizeof b, l.b ? T(l.b) : "");
            // Rows with a null b have a single %s in their format, the others two; a mismatch
            // would make snprintf read an argument that is not there.
            if (l.b)
                std::snprintf(line, sizeof line, l.format, a, b);
            else
                std::snprintf(line, sizeof line, l.format, a);
            AddItemV(ITEM_CAPTION, line, 512, 88.0f + 24.0f * static_cast<float>(earned));
            ++earned;
        }
        // The total 19 is part of the format text and has to follow the length of kLines.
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
        // Slider places are given in screen pixels, unlike those of AddItemV, so they are scaled
        // here.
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
        for (int row = 0; row < MENU_CONTROL_ROWS; ++row)
            AddItemV(ITEM_CAPTION, T(g_ControlRows[row].szLabel), 140, 230.0f + 24.0f * static_cast<float>(row), false,
                     2, true);
        m_bWaitingForKey = 0;
        // Set because the click that opened the screen may still be held; UpdateControls accepts a
        // new press after a release.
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

// Takes no fee, unlike StartRace. Without a valid current race the menu closes and saves but no
// new world is set.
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

// Answers by ordinal, counted from 0 in the order BuildInfoScreen added the items, with captions
// counted and sliders not. On the video screen, for example, three captions precede the reset
// item, which is therefore 3.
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
        // Needs the four option screens numbered one after another in the order of their icons.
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
        // The rebuild is what changes the switch's text, because BuildInfoScreen picks it from the
        // flag.
        BuildScreen(MENU_OPTIONS_GAME);
        return;
    default: return;
    }
}

// Draws the binding table and handles it in the same pass. Picking a cell and giving it a key
// happen in different calls, linked by the waiting flag and the latch. Leaving by OK saves the
// bindings; leaving by Escape reloads them and so drops the changes.
void CMenu::UpdateControls() {
    const float sx = SX(), sy = SY();
    const float x1 = 480 * sx, x2 = 760 * sx, y0 = 230 * sy, line = 24 * sy, w = 200 * sx, shadow = 2 * sx;
    const bool b = GetMouseButtonState(0);
    const float okX = 350 * sx, okY = y0 + 15 * line;
    bool ok = false;
    D3DCOLOR okColour = 0xFFB0B070;
    // OK does not react while a cell waits for a key.
    if (!m_bWaitingForKey && m_fCursorX > okX && m_fCursorX < okX + w / 2 && m_fCursorY > okY &&
        m_fCursorY < okY + line) {
        okColour = 0xFFD9D5BF;
        ok = b;
    }
    TTFont.DrawText(T(">MOK"), okX + shadow, okY + shadow, 0xFF000000);
    TTFont.DrawText(T(">MOK"), okX, okY, okColour);
    // Comes before the scan for a new key, so Escape ends the screen and is not taken as a
    // binding.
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
    const int row = (m_iRebindRow >= 0 && m_iRebindRow < MENU_CONTROL_ROWS) ? m_iRebindRow : 0;
    const int column = m_iRebindColumn ? 1 : 0;
    // Waits until the picking press has been released, so that press cannot be read as the key.
    if (m_bWaitingForKey && !m_bButtonLatch) {
        for (int k = 0; k < NUM_KEY_CODES; ++k) {
            // Takes the first code that is down and has a name; a key without a name could not be
            // shown in the table.
            if (!CmdMgr.m_KeyState[k] || !CmdMgr.m_KeyNames[k][0]) continue;
            // Clears the key wherever it was bound, so no two entries share it. The command that
            // had it shows dashes until it gets another.
            for (auto& keys : CmdMgr.m_Bindings)
                for (int32_t& key : keys)
                    if (key == k) key = 0;
            CmdMgr.m_Bindings[g_ControlRows[row].iCommand][column] = k;
            m_bWaitingForKey = 0;
            // If the mouse button is down at this moment, the latch stops it from starting another
            // change at once.
            m_bButtonLatch = 1;
            break;
        }
    }
    bool freshPress = false;
    // One press counts once, until its release. The loop below then finds the cell under the
    // cursor.
    if (b && !m_bButtonLatch) {
        m_bWaitingForKey = 1;
        m_bButtonLatch = 1;
        freshPress = true;
    }
    if (!b) m_bButtonLatch = 0;
    for (int r = 0; r < MENU_CONTROL_ROWS; ++r) {
        const float y = y0 + static_cast<float>(r) * line;
        for (int col = 0; col < 2; ++col) {
            const float x = col ? x2 : x1;
            // An entry of 0 means unbound; it, codes out of range and codes without a name are
            // drawn as dashes.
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
            // Last in the chain, so the picked cell turns green in the same call as the press.
            if (m_bWaitingForKey && r == m_iRebindRow && col == m_iRebindColumn) colour = 0xFF00FF00;
            TTFont.DrawText(name, x + shadow, y + shadow, 0xFF000000);
            TTFont.DrawText(name, x, y, colour);
        }
    }
}

// Lines are 32 units apart and move up together with m_fCreditsScroll, which starts at 768, the
// bottom edge of the virtual screen.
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
