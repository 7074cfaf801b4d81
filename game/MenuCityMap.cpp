// The menu's race selection: the race pins on the city map, their fees, prizes and details, and the
// race start.
#include <cmath>
#include <cstdio>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/SoundMgr.h"
#include "game/Menu.h"
#include "game/MenuScreens.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"

namespace {

// Text keys indexed by city number, so both users in this file bring the number into 0 to 2 before
// the lookup.
const char* const kCityKeys[3] = {">MP06", ">MP07", ">MP08"};

}

// Looks the fee and the three prizes up by cargo and by whether opponents take part. Cargo 2 with
// opponents reads row 3, column 0, which gives a fee of 1000 and prizes of 6000, 4000 and 2000;
// without opponents the fee is 500.
void RaceFeeAndPrizes(int cargo, bool opponents, int32_t* fee, int32_t prizes[3]) {
    static const int32_t kTable[5][2][4] = {
        {{500, 5000, 2000, 1000}, {0, 1000, 500, 200}},        {{1500, 8000, 4000, 2000}, {1000, 5000, 3000, 1500}},
        {{2000, 10000, 6000, 3000}, {1500, 6000, 4000, 2000}}, {{1000, 6000, 4000, 2000}, {500, 4000, 2000, 1000}},
        {{3000, 12000, 8000, 4000}, {2000, 7000, 4000, 2000}},
    };
    // Cargo numbers start at -1, hence the shift by one. A number outside -1 to 3 is priced like
    // cargo -1.
    const int row = (cargo >= -1 && cargo <= 3) ? cargo + 1 : 0;
    const int32_t* v = kTable[row][opponents ? 0 : 1];
    *fee = v[0];
    for (int i = 0; i < 3; ++i) prizes[i] = v[i + 1];
}

// Cargo -1 suits every slot, while each other cargo belongs to one slot. Slot 0 appears in no
// case, so it gets cargo -1 races only.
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

// Scatters the pins at random as squares of side s, redrawing a position that collides with an
// earlier pin. The pass also resets every pin's colour, so the colours set by ListRaces and
// SetRacePin last only if those run afterwards.
void CMenu::LayoutRacePins() {
    const float s = 48.0f * SY(), r = 512.0f * SY() - 2.0f * s, h = s / 2.0f;
    for (int i = 0; i < MENU_RACE_PINS; ++i) {
        float x = 0.0f, y = 0.0f;
        // After 40 failed draws the last position is kept even if it overlaps, so a crowded map
        // cannot hold the loop up for ever.
        for (int draw = 0; draw < 40; ++draw) {
            x = s + RandomFloat(r) + 320.0f * SX();
            y = s + RandomFloat(r) + 80.0f * SY();
            bool overlap = false;
            // Two squares of side s intersect when their centres are closer than s on both axes.
            // Only pins below i are compared, as the later ones still hold positions from before
            // this pass.
            for (int j = 0; j < i && !overlap; ++j)
                overlap = std::fabs(x - m_Pins[j].fCentreX) < s && std::fabs(y - m_Pins[j].fCentreY) < s;
            if (!overlap) break;
        }
        strRacePin& pin = m_Pins[i];
        pin.fCentreX = x;
        pin.fCentreY = y;
        // The edges are stored because DrawCityMap draws with them and UpdateCityMap tests the
        // cursor against them.
        pin.fLeft = x - h;
        pin.fTop = y - h;
        pin.fRight = x + h;
        pin.fBottom = y + h;
        pin.dwColour = 0xFF0000FF;
    }
}

// Fills the pin list in two parts: pins 0 and 1 are fixed entries whose negative iRace is not a
// table index, and the races follow from pin 2. It changes icons, races and colours but not
// positions, which come from LayoutRacePins.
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
    // The limit on n keeps the list within 32 pins, the two fixed ones included. Without a profile
    // the loop does not run and just the fixed pins remain.
    for (int i = 0; i < MAX_RACES && n <= 31 && p; ++i) {
        strRace* race = RaceTable.GetRace(i);
        // A race is listed when it leaves from the profile's city and the previewed truck takes
        // its cargo, so the list has to be rebuilt when either changes.
        if (!race || race->iFromCity != p->iCity || !TruckTakesCargo(truck, race->iCargo)) continue;
        SetRacePin(n, race, i);
        ++n;
    }
    m_iPinCount = n;
}

void CMenu::SetRacePin(int n, strRace* race, int index) {
    if (n < 0 || n > 31 || !race) return;
    strRacePin& pin = m_Pins[n];
    pin.iRace = index;
    // Icons 0 and 1 belong to the fixed pins, so cargo -1 maps to icon 2 and cargo 3 to icon 6.
    // Other cargo numbers fall back to icon 2.
    pin.iIcon = race->iCargo + 3;
    if (pin.iIcon < 2 || pin.iIcon > 6) pin.iIcon = 2;
    const strProfile* p = Profile();
    // Place 0 stands in when there is no profile, and its colour is the one LayoutRacePins gives.
    // A place outside 0 to 3 leaves the pin's colour as it was.
    const int place = p ? p->iBestPlace[index] : 0;
    static const uint32_t kPlaceColours[4] = {0xFF0000FF, 0xFFF9D751, 0xFFCEDFDF, 0xFF76500E};
    if (place >= 0 && place <= 3) pin.dwColour = kPlaceColours[place];
}

// Fills the four description lines for a pin; -1 just clears them. For a race pin it also writes
// the fee and prizes into the race table entry, and BuildRaceDetails and StartRace read the fee
// from there.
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
    if (e->iCargo == -1) {
        const int city = (e->iToCity >= 0 && e->iToCity <= 2) ? e->iToCity : 0;
        std::snprintf(m_szDescription[0], n, "%s %s %s", T(">MP09"), T(kCityKeys[city]), kind);
    } else {
        static const char* const kCargo[4][2] = {
            {">MP13", ">MP14"}, {">MP15", ">MP16"}, {">MP17", ">MP18"}, {">MP19", ">MP20"}};
        const int c = (e->iCargo >= 0 && e->iCargo <= 3) ? e->iCargo : 0;
        std::snprintf(m_szDescription[0], n, "%s %s", T(kCargo[c][e->bReverse ? 1 : 0]), kind);
    }
    // This must come before the text below, which prints the values it stores in the entry.
    RaceFeeAndPrizes(e->iCargo, e->bOpponents, &e->iFee, e->iPrize);
    // The extra text appears only when the money is below the fee: with a fee of 1500 it shows at
    // 1499 but not at 1500. Of the prizes, just the first is printed.
    std::snprintf(m_szDescription[1], n, "%s $%i%s. %s $%i.", T(">G30"), e->iFee, p->iMoney < e->iFee ? T(">G31") : "",
                  T(">G32"), e->iPrize[0]);
    char best[32], medal[32];
    CRuchMgr::FormatTime(p->fBestTime[index], best, sizeof best);
    // A race with opponents shows the player's best time alone; one without them puts the first
    // medal time in front of it.
    if (e->bOpponents) {
        std::snprintf(m_szDescription[2], n, "%s %s.", T(">MP12"), best);
    } else {
        CRuchMgr::FormatTime(e->fMedalTime[0], medal, sizeof medal);
        std::snprintf(m_szDescription[2], n, "%s %s. %s %s.", T(">G29"), medal, T(">MP12"), best);
    }
    // The points flag takes precedence, so a race with both flags set shows the >G73 text.
    const char* done = p->bRaceDonePoints[index] ? ">G73" : (p->bRaceDone[index] ? ">G72" : ">G71");
    BoundedCopy(m_szDescription[3], n, T(done));
}

// Draws the map, then the pins over it, then the title and description. The picture's width and
// height both use the vertical scale, so it stays square on a wide screen.
void CMenu::DrawCityMap() {
    const strProfile* p = Profile();
    const int city = (p && p->iCity >= 0 && p->iCity <= 2) ? p->iCity : 0;
    const float sx = SX(), sy = SY();
    ERect& map = m_CityPictures[city];
    if (map.IsCreated()) {
        map.SetRect(320 * sx, 80 * sy, 320 * sx + 540 * sy, 80 * sy + 540 * sy);
        map.SetColour(0xFFFFFFFF);
        map.BeginDraw(false);
        map.Draw(true);
        map.EndDraw();
    }
    for (int i = 0; i < m_iPinCount && i < MENU_RACE_PINS; ++i) {
        const strRacePin& pin = m_Pins[i];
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
    for (int i = 0; i < 4; ++i) DrawV(m_szDescription[i], 512, 640.0f + 30.0f * static_cast<float>(i), kPanelText);
}

// Rebuilds the description from the cursor position on each call, then acts on a click. The first
// pin that contains the cursor wins, so the lower number answers where two overlap.
void CMenu::UpdateCityMap() {
    DescribeRacePin(-1);
    int under = -1;
    for (int i = 0; i < m_iPinCount && i < MENU_RACE_PINS; ++i) {
        const strRacePin& pin = m_Pins[i];
        if (m_fCursorX > pin.fLeft && m_fCursorX < pin.fRight && m_fCursorY > pin.fTop && m_fCursorY < pin.fBottom) {
            DescribeRacePin(i);
            under = i;
            break;
        }
    }
    // A click that hits no pin is left pending; one that hits a pin is cleared here so that it
    // acts once.
    if (!m_bClick || under < 0) return;
    m_bClick = 0;
    if (under == 0) {
        m_iShowroomScene = 1;
        BuildScreen(MENU_MAIN);
    } else if (under == 1) {
        m_iShowroomScene = 0;
        BuildScreen(MENU_MAIN);
    } else {
        // The pin is stored before the screen is built because BuildRaceDetails reads it from
        // m_iSelectedPin.
        m_iSelectedPin = under;
        m_bClickLatch = 1;
        BuildScreen(MENU_RACE_DETAILS);
    }
}

// Builds the entry screen from what DescribeRacePin left behind: the description lines and the fee
// in the race entry. Money equal to the fee is enough to get the selectable lines.
void CMenu::BuildRaceDetails() {
    ProfileMgr.CountOwnedTrucks();
    m_bClickLatch = 1;
    m_bDim = 1;
    const strProfile* p = Profile();
    const int pin = (m_iSelectedPin >= 0 && m_iSelectedPin < MENU_RACE_PINS) ? m_iSelectedPin : 0;
    const strRace* e = RaceTable.GetRace(m_Pins[pin].iRace);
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
        // The range check is needed because the fixed pins carry -2 and -1, which must not index
        // the profile's arrays.
        const bool done = p && r >= 0 && r < MAX_RACES && p->bRaceDone[r];
        const bool donePoints = p && r >= 0 && r < MAX_RACES && p->bRaceDonePoints[r];
        AddItemV(done ? ITEM_SELECTABLE : ITEM_CAPTION, T(done ? ">G75" : ">G76"), 512, 380);
        AddItemV(donePoints ? ITEM_SELECTABLE : ITEM_CAPTION, T(donePoints ? ">G77" : ">G78"), 512, 408);
    } else {
        AddItemV(ITEM_CAPTION, T(">G79"), 512, 352);
    }
}

// Starts the pin's race if the fee can be paid. The table's current race is set before the checks,
// so it changes even when the start is refused.
void CMenu::StartRace(int pin) {
    if (pin < 0 || pin > 31) return;
    RaceTable.m_iCurrentRace = m_Pins[pin].iRace;
    strRace* e = RaceTable.GetRace(m_Pins[pin].iRace);
    strProfile* p = Profile();
    if (!e || !p || p->iMoney < e->iFee) return;
    Console.Print("Start wyscigu");
    // The previewed truck becomes the current one, as the list was filtered for it. m_pTruck is
    // then looked up again to match.
    if (m_iPreviewTruck >= 0 && m_iPreviewTruck < PROFILE_TRUCKS) p->iCurrentTruck = m_iPreviewTruck;
    ProfileMgr.m_pTruck = CurrentTruck(p);
    Close();
    // The fee is taken before Save, so the stored profile already has it deducted when the race
    // world is set.
    p->iMoney -= e->iFee;
    Save();
    SoundMgr.Music_Stop();
    char world[sizeof e->szWorld];
    BoundedCopy(world, sizeof world, e->szWorld);
    Engine.SetWorldToStart(world);
    Console.Print_ss("Start turnieju: ", world);
}
