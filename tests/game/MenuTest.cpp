/*
 * Drives the truck game's menu through its global managers and checks what a click, a key or a
 * frame leaves in them. The fixture puts profiles, input and menu flags into a known state, and
 * its helpers then act in one of two ways: Select runs an item's action directly, while MoveTo and
 * Button only write input that the menu reads in its next Update or UpdateCursor. Items get their
 * kind and text while a screen is being built, so a test that changes money, owned trucks or
 * damage builds the screen again before looking at its items.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Mouse.h"
#include "core/Object.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/TextMgr.h"
#include "game/GameOptions.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"
#include "platform/win32/Win32Keys.h"
#include "render/Renderer.h"
#include "render/RenderFixture.h"
#include "core/SoundMgr.h"
#include "core/SoundTestFiles.h"
#include "support/TestSupport.h"

namespace {

// The mouse angles run from 0 to this value across the full width or height of the screen; MoveTo
// relies on that range.
const double kPi = 3.14159265358979;

// The menu, the managers and the settings are globals that outlive a test, so SetUp writes the
// state the tests depend on and TearDown puts back what would disturb a later one. Globals that
// only a few tests touch, such as GameMode or the sound setting, are put back by those tests
// themselves.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The profiles' first save makes the folder; the bindings file goes into it.
        dir.Write("save/.keep", "");
        // Tests that state positions as plain numbers, such as the 88 + 48 of the trophy list,
        // count on this screen size.
        SetScreen(1024, 768);
        // Some tests rebuild the race table and others write straight into single races, so the
        // whole table is copied here and written back in TearDown.
        m_savedRaces = new CRaceTable(RaceTable);
        Mouse.m_State = MouseState{};
        // One Menu.Update therefore counts as a tenth of a second. The carousel test needs this:
        // two updates stay below its 0.25 s step and the third passes it.
        Engine.m_fFrameTime = 0.1f;
        Engine.m_WorldToStart[0] = '\0';
        Engine.m_bQuitRequested = false;
        // The manager's profile and truck pointers point into this array, so they are cleared
        // together with the records.
        for (int s = 0; s < MAX_PROFILES; ++s) ProfileMgr.m_Profiles[s] = strProfile{};
        ProfileMgr.m_bSelected = false;
        ProfileMgr.m_pProfile = nullptr;
        ProfileMgr.m_pTruck = nullptr;
        ProfileMgr.m_iCurrentSlot = -1;
        std::memset(CmdMgr.m_KeyState, 0, sizeof CmdMgr.m_KeyState);
        Menu.ClearItems();
        // The menu counts as open from the start, which lets a test call BuildScreen directly. A
        // test of Open has to clear this flag first, because opening an open menu is ignored.
        Menu.m_bActive = 1;
        Menu.m_bFull = 1;
        // A press or a latch left by an earlier test would otherwise turn the first Update into a
        // click, or swallow one.
        Menu.m_bClick = Menu.m_bClickPrev = Menu.m_bClickLatch = 0;
        Menu.m_iPreviewTruck = -1;
        for (HOBJECT& o : Menu.m_hPreviewTrucks) o = nullptr;
    }
    void TearDown() override {
        // Some tests store the address of a local EObject here. That object is gone once the test
        // body has returned, so the pointers are dropped before any other menu call.
        for (HOBJECT& o : Menu.m_hPreviewTrucks) o = nullptr;
        Menu.ClearItems();
        Menu.m_bActive = 0;
        // The table is restored by value, so pointers into it keep their meaning; only then is the
        // copy freed.
        RaceTable = *m_savedRaces;
        delete m_savedRaces;
        Engine.m_WorldToStart[0] = '\0';
        Engine.m_bQuitRequested = false;
    }

    static void SetScreen(int w, int h) {
        Settings.screenwidth = w;
        Settings.screenheight = h;
        // ScreenScaleX and ScreenScaleY follow from the size just written, so they are recomputed
        // before any layout or cursor position uses them.
        Settings.RecomputeScreenScale();
    }
    // The cursor to a pixel position, through the mouse's angle accumulators as the menu reads them.
    static void MoveTo(float x, float y) {
        // At a width of 1024, x 512 gives 512 / 1024 x pi, half the range. Only the angles change
        // here: the hovered item stays what it was until the menu next updates its cursor.
        Mouse.m_State.yaw = x / Settings.screenwidth * kPi;
        Mouse.m_State.pitch = y / Settings.screenheight * kPi;
    }
    // Takes a position on the virtual screen and scales it to pixels, so a test can use the
    // numbers of the menu's layout at any screen size.
    static void MoveToV(float vx, float vy) { MoveTo(vx * Settings.ScreenScaleX, vy * Settings.ScreenScaleY); }
    // The button is written in two places, as mouse state and as an entry of the key table,
    // because the controls screen can also bind it like a key. Writing only one of them would
    // leave the two disagreeing.
    static void Button(bool down) {
        Mouse.m_State.buttons[0] = down ? 1 : 0;
        CmdMgr.m_KeyState[KEY_MOUSE_BUTTON0] = down ? 1 : 0;
    }
    // Skips cursor, hover and click handling, so it also reaches an item that the cursor could
    // not. If the ordinal is missing, the assertion leaves this helper only: OnSelect is not
    // called, but the calling test goes on.
    static void Select(int ordinal) {
        Menu.m_pHovered = Menu.FindItem(ordinal);
        ASSERT_NE(Menu.m_pHovered, nullptr) << "ordinal " << ordinal;
        Menu.OnSelect();
    }
    // A used, selected profile in slot 0 with the given money and owned trucks (the first is current).
    static strProfile& MakeProfile(int money, std::initializer_list<int> owned = {}) {
        // The new record brings the trucks' prices that the buying and selling tests read; the
        // lines below overwrite just the fields a test cares about.
        ProfileMgr.NewProfile(0);
        strProfile& p = ProfileMgr.m_Profiles[0];
        p.bUsed = 1;
        BoundedCopy(p.szName, sizeof p.szName, "TEST");
        p.iDifficulty = 1;
        p.iMoney = money;
        for (int t : owned) p.bOwned[t] = 1;
        // Without owned trucks the current one is -1, which means none; with {2} it is truck 2.
        p.iCurrentTruck = owned.size() ? *owned.begin() : -1;
        // Selected last, so that the manager takes over a record whose owned and current trucks
        // are already set. The returned reference is the manager's own record, so later writes
        // through it are seen by the menu at once.
        ProfileMgr.SelectProfile(0);
        return p;
    }
    // The money spent on a profile's trucks is kept as four bytes from offset 72 inside the
    // achievements array. Copying them out avoids reading an int through a byte pointer that may
    // not be aligned.
    static int32_t Spent(const strProfile& p) {
        int32_t v;
        std::memcpy(&v, p.Achievements + 72, sizeof v);
        return v;
    }

    // Relative paths such as save/0.prf are written and looked up in this test's own folder, so
    // the existence checks do not see files of another test.
    testsupport::ScopedWorkDir dir;
    // Owned by the fixture from SetUp to TearDown.
    CRaceTable* m_savedRaces = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Framework

TEST_F(MenuTest, OpeningStartsAtTheProfilesWithoutOneAndLeavesTheWorldOnlyAtTheFramesEnd) {
    // SetUp leaves the menu open and an open menu ignores Open, so it is shut first.
    Menu.m_bActive = 0;
    Engine.m_bCameraForced = true;
    Menu.Open(MENU_MAIN, true);
    EXPECT_FALSE(Menu.m_bActive) << "a cut-scene camera keeps the menu shut";
    Engine.m_bCameraForced = false;

    // Any value other than 0 will do: Open has to put it away and zero the cursor, and Close has
    // to bring this same 2.0 back.
    Mouse.m_State.yaw = 2.0;
    Settings.InGame = true;
    Menu.Open(MENU_MAIN, true);
    EXPECT_TRUE(Menu.m_bActive);
    EXPECT_EQ(Menu.m_iScreen, MENU_PROFILES) << "no profile selected";
    EXPECT_TRUE(Menu.m_bClickLatch);
    EXPECT_FALSE(Settings.InGame);
    EXPECT_EQ(Mouse.m_State.yaw, 0.0) << "the cursor starts at the top-left corner";
    EXPECT_TRUE(Menu.m_bLeaveWorldPending) << "the world is left when the frame ends, not inside it";
    // The request for the pause screen is dropped whole, so the screen stays at the profiles and
    // is not replaced halfway.
    Menu.Open(MENU_PAUSE, false);
    EXPECT_EQ(Menu.m_iScreen, MENU_PROFILES) << "opening an open menu is ignored";

    Menu.Close();
    EXPECT_FALSE(Menu.m_bActive);
    EXPECT_TRUE(Settings.InGame);
    EXPECT_FALSE(Menu.m_bLeaveWorldPending);
    EXPECT_EQ(Mouse.m_State.yaw, 2.0) << "the mouse state comes back";
    EXPECT_TRUE(dir.Exists("save/keys.cfg"));

    // With a profile selected, the screen asked for is the one that opens, not the profile list.
    MakeProfile(0, {0});
    Menu.Open(MENU_PAUSE, false);
    EXPECT_EQ(Menu.m_iScreen, MENU_PAUSE);
    EXPECT_FALSE(Menu.m_bLeaveWorldPending) << "an in-race menu keeps its world";
    Menu.Close();
    Menu.m_bActive = 1;
}

TEST_F(MenuTest, HoverSkipsCaptionsAndGreyItemsUsesFixedBoxesForFadingItemsAndTheFirstAddedWins) {
    // No items come with screen number 999, so the first one added gets ordinal 0 and a test has
    // the whole screen to itself.
    Menu.BuildScreen(999);
    const float sx = Settings.ScreenScaleX;
    const int caption = Menu.AddItem(ITEM_CAPTION, "caption", 100, 100, false, -1, false, false, false);
    // The first of the flags set to true is what makes this selectable item grey.
    const int grey = Menu.AddItem(ITEM_SELECTABLE, "grey", 100, 200, false, -1, true, false, false);
    const int first = Menu.AddItem(ITEM_SELECTABLE, "first", 300, 300, false, -1, false, false, false);
    const int second = Menu.AddItem(ITEM_SELECTABLE, "second", 300, 300, false, -1, false, false, false);
    // The 1 where the others pass -1 makes this a fading item, whose hover box has a fixed size
    // and does not depend on its text.
    const int row = Menu.AddItem(ITEM_SELECTABLE, "row", 500, 400, false, 1, false, false, false);
    const int plain = Menu.AddItem(ITEM_SELECTABLE, "plain", 500, 500, false, -1, false, false, false);
    struct Case {
        float x, y;
        int hovered;  // ordinal, -1 none
    };
    // With a scale of 1 the fading row's box runs from x 484 to 700 and from y 392 to 424, so the
    // point 650, 420 hits it. The same x offset misses the plain item, whose box is only its text
    // width plus 48.
    const Case cases[] = {
        {110, 110, -1},                   // captions never hover
        {110, 210, -1},                   // nor grey items
        {310, 310, first},                // overlapping boxes: the item added first
        {299, 310, -1},                   // left of both
        {500 + 150 * sx, 400 + 20, row},  // a fading item's fixed 216 x 32 box from (x - 16, y - 8)
        {500 - 10 * sx, 400 - 4, row},
        {500 + 150 * sx, 500 + 10, -1},  // an ordinary item is its text width plus 48 wide
        {500 + 40 * sx, 500 + 10, plain},
        {500 + 40 * sx, 500 + 30, -1},  // and 24 high
    };
    (void)caption;
    (void)grey;
    (void)second;
    // The items stay as they are and only the cursor moves, so each case also shows that the hover
    // of the case before it has been dropped.
    for (const Case& c : cases) {
        MoveTo(c.x, c.y);
        Menu.UpdateCursor();
        const int got = Menu.m_pHovered ? Menu.m_pHovered->iOrdinal : -1;
        EXPECT_EQ(got, c.hovered) << c.x << ", " << c.y;
    }
}

TEST_F(MenuTest, AnItemActsOnReleaseUnderTheCursorAndALatchedPressDoesNothing) {
    // On the driving options, ordinal 1 toggles the gearbox and ordinal 2 the gauges.
    const float gearY = 235, gaugesY = 270, emptyY = 600;
    struct Case {
        const char* name;
        bool latched;
        float pressY, releaseY;
        bool gearboxToggled, gaugesToggled;
    };
    // The cases differ in where the button goes down, where it comes up and whether the press was
    // already there. Only the place of the release should decide which item acts.
    const Case cases[] = {
        {"press and release on one item", false, gearY, gearY, true, false},
        {"release over another item selects that one", false, gearY, gaugesY, false, true},
        {"release where there is no item", false, gearY, emptyY, false, false},
        {"a press held from the previous screen", true, gearY, gearY, false, false},
    };
    for (const Case& c : cases) {
        // Both options are set again for every case, since a toggle from the previous one would
        // turn the expectation round.
        GearboxAuto = true;
        PanelGauges = false;
        Menu.BuildScreen(MENU_OPTIONS_GAME);
        // Written after BuildScreen, so the case's own value holds whatever the building left in
        // the latch.
        Menu.m_bClickLatch = c.latched ? 1 : 0;
        if (c.latched) Button(true);
        MoveToV(512, c.pressY);
        // Three frames follow: the press, the move with the button held, and the release. Pressing
        // at 235 and releasing at 270 thus toggles the gauges and leaves the gearbox alone.
        Button(true);
        Menu.Update();
        MoveToV(512, c.releaseY);
        Menu.Update();
        Button(false);
        Menu.Update();
        // The gearbox starts true and the gauges start false, so a toggle shows as false for the
        // first and as true for the second.
        EXPECT_EQ(GearboxAuto, !c.gearboxToggled) << c.name;
        EXPECT_EQ(PanelGauges, c.gaugesToggled) << c.name;
    }
    // Once the latched button was released, the next click acts.
    MoveToV(512, gearY);
    // The latched case has to stay the last in the table: this click shows that its release has
    // cleared the latch.
    Button(true);
    Menu.Update();
    Button(false);
    Menu.Update();
    EXPECT_FALSE(GearboxAuto);
}

TEST_F(MenuTest, TheBackIconActsOnThePressAndEscapeClosesAnInRaceMenu) {
    Menu.BuildScreen(MENU_OPTIONS_SOUND);
    // The icon is a square of 64 from 80, 650 on the virtual screen, so this point lies near its
    // middle.
    MoveToV(112, 680);
    Button(true);
    Menu.Update();
    EXPECT_EQ(Menu.m_iScreen, MENU_OPTIONS) << "built on the press, before any release";
    EXPECT_TRUE(dir.Exists("save/keys.cfg")) << "leaving an options screen saves the settings";
    // The button is let go over the new screen. If that release counted as a click there, the menu
    // would move on from the options.
    Button(false);
    Menu.Update();
    EXPECT_EQ(Menu.m_iScreen, MENU_OPTIONS);

    Menu.OnKeyDown(VK_ESCAPE);
    EXPECT_EQ(Menu.m_iScreen, MENU_MAIN);

    // Clearing this flag makes it an in-race menu, where Escape on the first screen closes the
    // menu because there is no main menu to go back to.
    Menu.m_bFull = 0;
    Menu.BuildScreen(MENU_PAUSE);
    Menu.OnKeyDown(VK_ESCAPE);
    EXPECT_FALSE(Menu.m_bActive);
}

TEST_F(MenuTest, CarouselScrollsOneIconPerQuarterSecondAndOnlyTheCentredIconIsClickable) {
    Menu.BuildScreen(MENU_OPTIONS);
    ASSERT_EQ(Menu.m_iIconCount, 4);
    Menu.ScrollLeft();
    EXPECT_FALSE(Menu.m_bScrolling) << "nothing before the first icon";
    // Clickable rectangles are set while the icons are animated, so a freshly built carousel needs
    // this call before they can be checked.
    Menu.AnimateIcons();
    EXPECT_TRUE(Menu.m_Icons[0].pItem->bRectValid);
    EXPECT_FALSE(Menu.m_Icons[1].pItem->bRectValid);

    Menu.ScrollRight();
    EXPECT_TRUE(Menu.m_bScrolling);
    Menu.Update();
    Menu.Update();
    EXPECT_TRUE(Menu.m_bScrolling) << "0.2 s of the 0.25 s step";
    EXPECT_EQ(Menu.m_iCentredIcon, 0);
    EXPECT_FALSE(Menu.m_Icons[0].pItem->bRectValid) << "no icon is clickable while scrolling";
    // The third frame brings the step to 0.3 s, past its 0.25 s, so the scroll ends with the next
    // icon in the centre.
    Menu.Update();
    EXPECT_FALSE(Menu.m_bScrolling);
    EXPECT_EQ(Menu.m_iCentredIcon, 1);

    // Holding the button over the right arrow scrolls step after step up to the last icon.
    Engine.m_fFrameTime = 0.05f;
    MoveToV(970, 670);
    Button(true);
    // Forty frames of 0.05 s make 2 s, far more than the two steps from icon 1 to icon 3 take. The
    // rest of the time shows that a held button stops at the last icon and does not wrap round.
    for (int i = 0; i < 40; ++i) Menu.Update();
    EXPECT_EQ(Menu.m_iCentredIcon, 3);
    EXPECT_FALSE(Menu.m_bScrolling);
    Button(false);
    Menu.Update();

    // Enter selects the centred icon: the fourth builds the driving options.
    Menu.OnKeyDown(VK_RETURN);
    EXPECT_EQ(Menu.m_iScreen, MENU_OPTIONS_GAME);
    // Without icons Enter does nothing.
    Menu.OnKeyDown(VK_RETURN);
    EXPECT_EQ(Menu.m_iScreen, MENU_OPTIONS_GAME);

    Menu.BuildScreen(999);
    Menu.AddIconItem("menu_ico_opcje.tga", "one");
    Menu.ScrollRight();
    Menu.ScrollLeft();
    EXPECT_FALSE(Menu.m_bScrolling) << "a single icon never scrolls";
}

TEST_F(MenuTest, LayoutScalesTheVirtualScreenAtTwoScreenSizes) {
    // The second size has another aspect ratio, so a position that is scaled with sx where sy is
    // due, or the other way round, fails there.
    for (const auto& size : {std::make_pair(1024, 768), std::make_pair(1600, 900)}) {
        SetScreen(size.first, size.second);
        const float sx = Settings.ScreenScaleX, sy = Settings.ScreenScaleY;
        SCOPED_TRACE(size.first);
        Menu.BuildScreen(MENU_OPTIONS_SOUND);
        // The title is centred on x 512: without a font its width is the 48 * sx margin alone.
        const submenu* title = Menu.FindItem(0);
        ASSERT_NE(title, nullptr);
        EXPECT_FLOAT_EQ(title->fX, 512 * sx - 24 * sx);
        EXPECT_FLOAT_EQ(title->fY, 44 * sy);
        // The back icon's square scales with sx in both directions.
        Menu.LayoutBackItem();
        EXPECT_FLOAT_EQ(Menu.m_fBackLeft, 80 * sx);
        EXPECT_FLOAT_EQ(Menu.m_fBackTop, 650 * sy);
        EXPECT_FLOAT_EQ(Menu.m_fBackBottom, 650 * sy + 64 * sx);
        // The sound slider: dragging to its middle gives a half.
        Settings.SoundVolume = 0.0f;
        // The slider starts at 384 and is 256 long, so 128 further on is its middle: 128 / 256 =
        // 0.5.
        MoveTo((384 + 128) * sx, 310 * sy);
        Button(true);
        // Dragging is handled while the cursor is updated, so the volume changes with the button
        // still down and no release is needed.
        Menu.UpdateCursor();
        Button(false);
        EXPECT_NEAR(Settings.SoundVolume, 0.5f, 1e-3f);
        // This second call shows the menu that the button is up, before the next screen is built.
        Menu.UpdateCursor();
        // The centred icon of a carousel.
        Menu.BuildScreen(MENU_OPTIONS);
        Menu.AnimateIcons();
        const strMenuIcon& centre = Menu.m_Icons[0];
        // The centre slot is 64 wide, from 816 to 880, and the slot on its right begins exactly
        // where it ends.
        EXPECT_FLOAT_EQ(centre.fLeft, 816 * sx);
        EXPECT_FLOAT_EQ(centre.fRight, 880 * sx);
        EXPECT_FLOAT_EQ(centre.fBottom, 650 * sy + 64 * sx);
        EXPECT_FLOAT_EQ(Menu.m_Icons[1].fLeft, 880 * sx) << "the next icon in the right slot";
    }
}

TEST_F(MenuTest, TextsLongerThanAnItemHoldAreCutAtTheirField) {
    Menu.BuildScreen(999);
    // 400 characters are more than either field holds. Both copies have to keep room for the
    // closing zero, so the texts end up one shorter than their fields.
    const std::string longText(400, 'x');
    Menu.AddItem(ITEM_SELECTABLE, longText.c_str(), 0, 0, false, -1, false, false, false);
    Menu.AddIconItem("menu_ico_opcje.tga", longText.c_str());
    EXPECT_EQ(std::strlen(Menu.FindItem(0)->szText), static_cast<size_t>(MENU_ITEM_TEXT - 1));
    EXPECT_EQ(std::strlen(Menu.m_Icons[0].szCaption), sizeof Menu.m_Icons[0].szCaption - 1);
}

// ---------------------------------------------------------------------------------------------
// Race selection

TEST_F(MenuTest, FeesAndPrizesByCargoAndKind) {
    struct Case {
        int cargo;
        bool opponents;
        int fee, first, second, third;
    };
    // Cargo -1 is a plain run between cities. For each cargo, the race with opponents costs more
    // to enter and pays more for all three places than the one without.
    const Case cases[] = {
        {-1, true, 500, 5000, 2000, 1000},  {-1, false, 0, 1000, 500, 200},     {0, true, 1500, 8000, 4000, 2000},
        {0, false, 1000, 5000, 3000, 1500}, {1, true, 2000, 10000, 6000, 3000}, {1, false, 1500, 6000, 4000, 2000},
        {2, true, 1000, 6000, 4000, 2000},  {2, false, 500, 4000, 2000, 1000},  {3, true, 3000, 12000, 8000, 4000},
        {3, false, 2000, 7000, 4000, 2000},
    };
    for (const Case& c : cases) {
        // The fee starts at -1 so that the 0 of the free race proves it was written.
        int32_t fee = -1, prizes[3] = {};
        RaceFeeAndPrizes(c.cargo, c.opponents, &fee, prizes);
        EXPECT_EQ(fee, c.fee) << c.cargo << c.opponents;
        EXPECT_EQ(prizes[0], c.first);
        EXPECT_EQ(prizes[1], c.second);
        EXPECT_EQ(prizes[2], c.third);
    }
    // Which trucks take which cargo.
    for (int truck = 0; truck < 5; ++truck) {
        // A run without cargo is open to every truck.
        EXPECT_TRUE(TruckTakesCargo(truck, -1));
        for (int cargo = 0; cargo < 4; ++cargo) {
            // Indexed by cargo, this names the one truck that takes it: cargo 0 goes to truck 2,
            // cargo 1 to truck 3. Truck 0 appears nowhere, which is why the map test below sees
            // only runs between cities.
            const int only[4] = {2, 3, 1, 4};
            EXPECT_EQ(TruckTakesCargo(truck, cargo), truck == only[cargo]) << truck << " " << cargo;
        }
    }
}

TEST_F(MenuTest, TheMapListsTheCitysRacesForTheTruckAndAHoverWritesTheFee) {
    RaceTable.Build();
    strProfile& p = MakeProfile(10000, {0});
    p.iCity = 1;
    // Gives the pins their places on the map; the hover further down aims at the centre of one of
    // them.
    Menu.LayoutRacePins();
    Menu.BuildScreen(MENU_CITY_MAP);
    ASSERT_GE(Menu.m_iPinCount, 3);
    // The first two pins are not races: their negative numbers cannot index the race table. Race
    // pins begin at index 2, and so does the count below.
    EXPECT_EQ(Menu.m_Pins[0].iRace, -2);
    EXPECT_EQ(Menu.m_Pins[1].iRace, -1);
    int expected = 2;
    // The expected number is counted again from the table itself, so the test holds however many
    // races the table is built with.
    for (int i = 0; i < MAX_RACES; ++i) {
        const strRace* r = RaceTable.GetRace(i);
        if (r->iFromCity == 1 && r->iCargo == -1) ++expected;
    }
    EXPECT_EQ(Menu.m_iPinCount, expected) << "truck 0 sees only the city-to-city runs";
    for (int i = 2; i < Menu.m_iPinCount; ++i) {
        const strRace* r = RaceTable.GetRace(Menu.m_Pins[i].iRace);
        EXPECT_EQ(r->iFromCity, 1);
        EXPECT_EQ(r->iCargo, -1);
    }

    strRace* race = RaceTable.GetRace(Menu.m_Pins[2].iRace);
    // Cleared so that a fee of 500 afterwards can only have been written by the hover.
    race->iFee = 0;
    const strRacePin& pin = Menu.m_Pins[2];
    MoveTo(pin.fCentreX, pin.fCentreY);
    Menu.Update();
    EXPECT_EQ(race->iFee, race->bOpponents ? 500 : 0) << "hovering a pin fixes its fee";
    EXPECT_NE(Menu.m_szDescription[1][0], '\0');
    // A press on a race pin opens its details at once.
    Button(true);
    Menu.Update();
    EXPECT_EQ(Menu.m_iScreen, MENU_RACE_DETAILS);
    // The pin acted on the press, so the button is still down on the details screen. The latch
    // keeps its release from selecting an item there.
    EXPECT_TRUE(Menu.m_bClickLatch);
}

TEST_F(MenuTest, ThePinDescriptionFormatsBestTimesAsTheRaceClockDoes) {
    RaceTable.Build();
    strProfile& p = MakeProfile(10000, {0});
    Menu.LayoutRacePins();
    Menu.BuildScreen(MENU_CITY_MAP);
    ASSERT_GE(Menu.m_iPinCount, 3);
    const int race = Menu.m_Pins[2].iRace;
    // Any time a profile file may hold, up to the largest float, gives minutes, seconds, hundredths.
    const struct {
        float best;
        const char* text;
    } cases[] = {{65.5f, "01:05.50"}, {1800.0f, "30:00.00"}, {3.4e38f, "99999:59.00"}, {-1.0f, "00:00.00"}};
    // 65.5 s is 1 minute, 5 seconds and 50 hundredths. The huge value stops at 99999 minutes and
    // 59 seconds, which bounds the length of the text, and a negative time counts as 0.
    for (const auto& c : cases) {
        p.fBestTime[race] = c.best;
        Menu.DescribeRacePin(2);
        const std::string line = Menu.m_szDescription[2];
        // The full stop after the time belongs to the search, so a text with further digits behind
        // the hundredths would not match.
        EXPECT_NE(line.find(std::string(c.text) + "."), std::string::npos) << line;
    }
}

TEST_F(MenuTest, AStartPaysTheFeeAndIsRefusedWithoutTheMoney) {
    strProfile& p = MakeProfile(100, {0});
    // Races 5 and 6 are filled in by hand, so the test knows for sure which one has opponents and
    // which world each starts.
    strRace& rival = RaceTable.m_Races[5];
    rival.bOpponents = true;
    rival.iCargo = -1;
    BoundedCopy(rival.szWorld, sizeof rival.szWorld, "worlds\\rival.w");
    strRace& traffic = RaceTable.m_Races[6];
    traffic.bOpponents = false;
    traffic.iCargo = -1;
    BoundedCopy(traffic.szWorld, sizeof traffic.szWorld, "worlds\\traffic.w");
    // The pins are pointed at the two races without building the map; describing them then
    // prepares them as a hover would.
    Menu.m_Pins[2].iRace = 5;
    Menu.m_Pins[3].iRace = 6;
    Menu.DescribeRacePin(2);
    Menu.DescribeRacePin(3);
    Menu.m_iPreviewTruck = 0;

    // Too little money for the 500 of a rival race: the race is noted, nothing starts.
    Menu.m_iSelectedPin = 2;
    Menu.BuildScreen(MENU_RACE_DETAILS);
    EXPECT_EQ(Menu.FindItem(5)->iKind, ITEM_CAPTION) << "the start items need the fee";
    // The start item is only a caption now, so StartRace is called directly to show that it checks
    // the money itself.
    Menu.StartRace(2);
    EXPECT_EQ(RaceTable.m_iCurrentRace, 5);
    EXPECT_STREQ(Engine.m_WorldToStart, "");
    EXPECT_TRUE(Menu.m_bActive);

    // Negative money refuses even a free traffic race.
    p.iMoney = -1;
    // Even a fee of 0 is more than -1, so debt from a repair blocks every start until it is paid
    // off.
    Menu.StartRace(3);
    EXPECT_STREQ(Engine.m_WorldToStart, "");

    // With money 0 the free race starts, in the chosen mode, and the profile is saved.
    p.iMoney = 0;
    // A first delivery on this race is what turns the second start item into one that can be
    // selected; the third stays a caption.
    p.bRaceDone[6] = 1;
    Menu.m_iSelectedPin = 3;
    Menu.BuildScreen(MENU_RACE_DETAILS);
    ASSERT_EQ(Menu.FindItem(6)->iKind, ITEM_SELECTABLE) << "mode 1 after a first delivery";
    EXPECT_EQ(Menu.FindItem(7)->iKind, ITEM_CAPTION);
    Select(6);
    EXPECT_EQ(GameMode, GAME_MODE_POINTS);
    EXPECT_STREQ(Engine.m_WorldToStart, "worlds\\traffic.w");
    EXPECT_FALSE(Menu.m_bActive);
    EXPECT_TRUE(dir.Exists("save/0.prf"));

    // With the money, the fee is taken.
    Menu.m_bActive = 1;
    // 600 less the fee of 500 leaves 100. The start before this one closed the menu, so it was
    // opened again above.
    p.iMoney = 600;
    Menu.StartRace(2);
    EXPECT_EQ(p.iMoney, 100);
    EXPECT_STREQ(Engine.m_WorldToStart, "worlds\\rival.w");
}

// ---------------------------------------------------------------------------------------------
// Garage, workshop and the economy

TEST_F(MenuTest, BuyingATruckPaysItsPriceOrIsRefused) {
    strProfile& p = MakeProfile(1000);
    const int price = p.Trucks[0].iPrice;
    // The refusal below only means something if the truck costs more than the 1000 in the profile.
    ASSERT_GT(price, 1000);
    // Chooses the truck the screen offers, so it has to be set before the screen is built.
    Menu.m_iBuySlot = 0;
    Menu.BuildScreen(MENU_BUY_TRUCK);
    Select(2);
    EXPECT_EQ(Menu.m_iScreen, MENU_BUY_TRUCK) << "too little money: refused, on the same screen";
    EXPECT_EQ(p.iMoney, 1000);
    EXPECT_FALSE(p.bOwned[0]);
    EXPECT_NE(Menu.m_szRefusal[0], '\0');

    // The extra 10 shows that exactly the price is taken and not all the money.
    p.iMoney = price + 10;
    Menu.BuildScreen(MENU_BUY_TRUCK);
    Select(2);
    EXPECT_EQ(Menu.m_iScreen, MENU_GARAGE);
    EXPECT_EQ(p.iMoney, 10);
    EXPECT_TRUE(p.bOwned[0]);
    EXPECT_EQ(p.iCurrentTruck, 0);
    EXPECT_EQ(ProfileMgr.m_pTruck, &p.Trucks[0]);
    EXPECT_EQ(p.Achievements[84], 1) << "the bought flag of the slot";
    // The price of a truck does not count as money spent; the package bought next does.
    EXPECT_EQ(Spent(p), 0);

    // The package: levels 2 and 7000 counted as spent, saved with the purchase.
    const int price1 = p.Trucks[1].iPrice;
    // Exactly enough for truck and package, so the purchase has to leave 0. It also shows that
    // having just the price is no ground for refusal.
    p.iMoney = price1 + 7000;
    // A level above the package's 2 shows that the package sets the levels and does not merely
    // raise them.
    p.Trucks[1].iEngineLevel = 3;
    Menu.m_iBuySlot = 1;
    Menu.BuildScreen(MENU_BUY_TRUCK);
    Select(5);
    EXPECT_EQ(p.iMoney, 0);
    EXPECT_EQ(p.Trucks[1].iEngineLevel, 2);
    EXPECT_EQ(p.Trucks[1].iBrakeLevel, 2);
    EXPECT_EQ(p.Trucks[1].iSuspensionLevel, 2);
    EXPECT_EQ(Spent(p), 7000);
    // The record in memory is wiped, so the 7000 and the bought flag checked below can only come
    // from the file.
    ProfileMgr.m_Profiles[0] = strProfile{};
    ASSERT_EQ(ProfileMgr.LoadProfile(0), CProfileMgr::LOAD_OK);
    EXPECT_EQ(Spent(ProfileMgr.m_Profiles[0]), 7000) << "the file holds the spent money";
    EXPECT_EQ(ProfileMgr.m_Profiles[0].Achievements[85], 1);
}

TEST_F(MenuTest, SellingNeedsTwoTrucksAndGivesHalfThePrice) {
    strProfile& p = MakeProfile(0, {2});
    Menu.BuildScreen(MENU_SELL_TRUCK);
    EXPECT_EQ(Menu.FindItem(2)->iKind, ITEM_CAPTION) << "one truck: nothing to sell";
    // The cursor never hovers a caption, so it is put under the selection by hand: the action must
    // refuse the sale even then.
    Menu.m_pHovered = Menu.FindItem(2);
    Menu.OnSelect();
    EXPECT_TRUE(p.bOwned[2]);

    p.bOwned[4] = 1;
    // Built again because the sell item was made a caption while only one truck was owned.
    Menu.BuildScreen(MENU_SELL_TRUCK);
    Select(2);
    EXPECT_FALSE(p.bOwned[2]);
    // The profile started with no money, so the balance is the sale itself: half the price in
    // whole numbers, with an odd unit dropped.
    EXPECT_EQ(p.iMoney, p.Trucks[2].iPrice / 2);
    EXPECT_EQ(p.iCurrentTruck, 4) << "the next owned truck becomes current";
    EXPECT_EQ(p.iTrucksOwned, 1);
    EXPECT_EQ(Menu.m_iScreen, MENU_GARAGE);
}

TEST_F(MenuTest, UpgradesJumpToTheBoughtLevelAndShortMoneyIsRefused) {
    strProfile& p = MakeProfile(10500, {0});
    Menu.BuildScreen(MENU_TUNING_ENGINE);
    // Goes from level 0 to 3 in one purchase for 10000, which leaves 500 of the 10500.
    Select(3);
    EXPECT_EQ(p.Trucks[0].iEngineLevel, 3);
    EXPECT_EQ(p.iMoney, 500);
    EXPECT_EQ(Spent(p), 10000);
    EXPECT_EQ(Menu.m_iScreen, MENU_TUNING);
    Menu.BuildScreen(MENU_TUNING_ENGINE);
    // Icon k - 1 stands for level k. Having level 3 covers the two levels below it, so all three
    // icons carry the same caption.
    for (int k = 1; k <= 3; ++k) EXPECT_STREQ(Menu.m_Icons[k - 1].szCaption, TextMgr.GetText(">T19")) << k;

    Menu.BuildScreen(MENU_TUNING_BRAKES);
    // A refusal keeps the level, the money and the screen as they are and only sets the refusal
    // text.
    Select(1);
    EXPECT_EQ(p.Trucks[0].iBrakeLevel, 0) << "1000 for 500 of money";
    EXPECT_EQ(p.iMoney, 500);
    EXPECT_EQ(Menu.m_iScreen, MENU_TUNING_BRAKES);
    EXPECT_NE(Menu.m_szRefusal[0], '\0');
}

TEST_F(MenuTest, PaintTakesThePreviewColourAndRepairsCostTwoHundredPerDamage) {
    strProfile& p = MakeProfile(150, {0});
    EObject preview;
    preview.m_vPaintColor = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    Menu.m_hPreviewTrucks[0] = &preview;
    Menu.m_iPreviewTruck = 0;
    Menu.BuildScreen(MENU_PAINT);
    ASSERT_EQ(Menu.m_iSliderCount, 3);
    // The slider holds a pointer to the preview object's own colour, so dragging it repaints the
    // truck on show while the profile's record stays unchanged until the paint is bought.
    EXPECT_EQ(Menu.m_pSliderValue[0], &preview.m_vPaintColor[0]);
    // Changes the colour as a drag of the second slider would. Buying then copies it into the
    // record and takes 100 of the 150.
    preview.m_vPaintColor[1] = 0.75f;
    Select(4);
    EXPECT_FLOAT_EQ(p.Trucks[0].fColour[1], 0.75f);
    EXPECT_EQ(p.iMoney, 50);
    EXPECT_EQ(Spent(p), 100);

    // Without a loaded preview the sliders are bound to nothing.
    Menu.m_hPreviewTrucks[0] = nullptr;
    Menu.BuildScreen(MENU_PAINT);
    EXPECT_EQ(Menu.m_pSliderValue[0], nullptr);

    // Repair: 200 x (1.5 + 1.0) = 500, paid even from 50 of money, which goes below zero (no race starts
    // then); it clears all damage, is not saved by itself and adds nothing to the spent money.
    p.Trucks[0].fDamage[0] = 1.5f;
    p.Trucks[0].fDamage[7] = 1.0f;
    // The paint purchase saved the profile. With that file removed, its absence at the end proves
    // that the repair did not save.
    std::filesystem::remove(dir.Path() / "save" / "0.prf");
    Menu.m_szRefusal[0] = '\0';
    Menu.BuildScreen(MENU_REPAIR);
    EXPECT_EQ(Menu.RepairCost(), 500);
    Select(2);
    EXPECT_EQ(p.iMoney, -450);
    for (float d : p.Trucks[0].fDamage) EXPECT_FLOAT_EQ(d, 0.0f);
    EXPECT_EQ(Menu.m_iScreen, MENU_WORKSHOP);
    EXPECT_EQ(Menu.m_szRefusal[0], '\0');
    EXPECT_EQ(Spent(p), 100);
    EXPECT_FALSE(dir.Exists("save/0.prf"));

    // A cost below 1 truncates to 0: nothing to repair.
    p.Trucks[0].fDamage[3] = 0.004f;
    // 200 x 0.004 = 0.8, which is cut to 0. The earlier repair cleared all other damage, so
    // nothing else adds to the cost.
    Menu.BuildScreen(MENU_REPAIR);
    EXPECT_EQ(Menu.FindItem(2)->iKind, ITEM_CAPTION);
}

TEST_F(MenuTest, PreviewTrucksWearTheirRecordsDamageFromALoadAndARepair) {
    strProfile& p = MakeProfile(1000, {0});
    EObject preview;
    Menu.m_hPreviewTrucks[0] = &preview;
    p.Trucks[0].fDamage[2] = 0.5f;
    p.Trucks[0].fDamage[6] = 0.25f;
    // Copies the damage in the profile's truck records onto the preview objects, which would
    // otherwise still look undamaged.
    Menu.RefreshPreviewTrucks();
    EXPECT_TRUE(preview.m_bDamageZonesSet);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(preview.m_fDamage[i], p.Trucks[0].fDamage[i]) << i;
    Menu.BuildScreen(MENU_REPAIR);
    // The repair costs 200 x (0.5 + 0.25) = 150. It has to clear the preview as well as the
    // record, since the two hold separate copies of the damage.
    Select(2);
    for (float d : preview.m_fDamage) EXPECT_FLOAT_EQ(d, 0.0f) << "the repaired truck loses its dents";
}

// The texture a skin puts in place of one of a truck's two textures.
std::string Replacement(const EObject& o, int pair) {
    // Pair 0 is the colour texture and pair 1 the box texture. A handle without a record gives an
    // empty name, so a missing replacement fails the comparison and does not crash the test.
    const strtexture* t = Renderer.GetTextureRecord(o.m_hTextureReplacement[pair]);
    return t ? t->m_szName : "";
}

TEST_F(MenuTest, SkinsReplaceTheColourAndBoxTexturesOfTheirModel) {
    // Skins 0 and -1 give the plain texture names, and 2 and 7 both give the custom ones. Skin 1
    // ends in _01 for one model but in A for the other, and the model's name is matched whatever
    // its case.
    const struct {
        const char* model;
        int skin;
        const char* colour;
        const char* box;
    } cases[] = {
        {"prefabs\\samochody\\beetwin6600_nocenter.X", 1, "beetwin_kolor_01.tga", "beetwin_paka_01.tga"},
        {"prefabs\\samochody\\beetwin6600_nocenter.X", 2, "beetwin_kolor_custom.tga", "beetwin_paka_custom.tga"},
        {"prefabs\\samochody\\beetwin6600_nocenter.X", 0, "beetwin_kolor.tga", "beetwin_paka.tga"},
        {"prefabs\\samochody\\BEETWIN6600_NOCENTER.X", 7, "beetwin_kolor_custom.tga", "beetwin_paka_custom.tga"},
        {"prefabs\\samochody\\cargomovercv300_nocenter.X", 1, "cargomovercv300_kolorA.tga",
         "cargomovercv300_pakaA.tga"},
        {"prefabs\\samochody\\cargomovercv300_nocenter.X", -1, "cargomovercv300_kolor.tga", "cargomovercv300_paka.tga"},
    };
    // One pixel is enough, as only the names of the loaded textures are compared.
    const std::string tga = rendertest::Tga(1, 1, {0xFFFFFFFF});
    // Writes each ending for both models and both textures, 16 files in all, including endings
    // that one of the models does not use.
    for (const char* base : {"beetwin", "cargomovercv300"})
        for (const char* ending : {"", "_01", "A", "_custom"}) {
            dir.Write(std::string(base) + "_kolor" + ending + ".tga", tga);
            dir.Write(std::string(base) + "_paka" + ending + ".tga", tga);
        }
    for (const auto& c : cases) {
        // A new object for each case, so no replacement of the case before can pass for this one.
        EObject truck;
        BoundedCopy(truck.m_szFileName, sizeof truck.m_szFileName, c.model);
        SetSkin(&truck, c.skin, false);
        EXPECT_EQ(Replacement(truck, 0), c.colour) << c.model << " " << c.skin;
        EXPECT_EQ(Replacement(truck, 1), c.box) << c.model << " " << c.skin;
    }
    // Another model is named and left alone.
    EObject other;
    BoundedCopy(other.m_szFileName, sizeof other.m_szFileName, "prefabs\\samochody_nocenter\\combi_nocenter.x");
    // Emptied so that the message found below must come from the call that follows.
    Console.ClearOutput();
    SetSkin(&other, 1, true);
    EXPECT_EQ(other.m_hTextureReplacement[0], 0u);
    bool named = false;
    // All lines are searched, so the test does not depend on where in the console the message
    // lands.
    for (int i = 0; i < CONSOLE_LINES; ++i)
        named = named || std::strstr(Console.GetLine(i), "SetSkin() nie zidentyfikowala samochodu") != nullptr;
    EXPECT_TRUE(named);
    // The renderer keeps loaded textures beyond the test, so they are dropped here.
    Renderer.DeleteAllTextures();
}

TEST_F(MenuTest, TheSkinScreenPreviewsTheCentredSkinRestoresItOnLeavingAndRefusesShortMoney) {
    const std::string tga = rendertest::Tga(1, 1, {0xFFFFFFFF});
    for (const char* ending : {"", "_01", "_custom"}) {
        dir.Write(std::string("beetwin_kolor") + ending + ".tga", tga);
        dir.Write(std::string("beetwin_paka") + ending + ".tga", tga);
    }
    strProfile& p = MakeProfile(700, {0});
    EObject preview;
    BoundedCopy(preview.m_szFileName, sizeof preview.m_szFileName, "prefabs\\samochody\\beetwin6600_nocenter.X");
    Menu.m_hPreviewTrucks[0] = &preview;
    Menu.m_iPreviewTruck = 0;
    Menu.BuildScreen(MENU_SKIN);
    EXPECT_EQ(Menu.m_iSkinPrice[0], 0) << "the truck's own skin is free";
    EXPECT_EQ(Menu.m_iSkinPrice[1], 1000);
    EXPECT_EQ(Menu.m_iSkinPrice[2], 2000);
    // Browsing: the preview wears the centred icon's skin, the custom one with its hint.
    Menu.m_iCentredIcon = 2;
    // The centred icon was set by hand without scrolling; it is the frame update that puts its
    // skin on the preview.
    Menu.Update();
    EXPECT_EQ(Replacement(preview, 0), "beetwin_kolor_custom.tga");
    EXPECT_NE(Menu.m_szSkinHint[1][0], '\0');
    // Leaving without buying puts the record's skin back.
    Menu.OnKeyDown(VK_ESCAPE);
    EXPECT_EQ(Menu.m_iScreen, MENU_TUNING);
    EXPECT_EQ(Replacement(preview, 0), "beetwin_kolor.tga");
    // 700 does not pay for skin 1 (1000): the preview gets the record's skin back, nothing is paid.
    Menu.BuildScreen(MENU_SKIN);
    Menu.m_iCentredIcon = 1;
    Menu.Update();
    EXPECT_EQ(Replacement(preview, 0), "beetwin_kolor_01.tga");
    // Ordinal 2 is the icon of skin 1. A refusal here leads back to the tuning menu, unlike the
    // buying and upgrade screens, which stay where they are.
    Select(2);
    EXPECT_EQ(Menu.m_iScreen, MENU_TUNING);
    EXPECT_EQ(p.iMoney, 700);
    EXPECT_EQ(p.Trucks[0].iSkin, 0);
    EXPECT_EQ(Replacement(preview, 0), "beetwin_kolor.tga");
    // With the money it is bought.
    p.iMoney = 1500;
    Menu.BuildScreen(MENU_SKIN);
    Select(2);
    // 1500 less 1000. Unlike the price of a truck, a skin counts as money spent.
    EXPECT_EQ(p.iMoney, 500);
    EXPECT_EQ(Spent(p), 1000);
    EXPECT_EQ(p.Trucks[0].iSkin, 1);
    Renderer.DeleteAllTextures();
}

// ---------------------------------------------------------------------------------------------
// Profiles

void Type(const char* keys) {
    // Characters are passed as key codes. This works for capital letters and digits, whose Win32
    // key codes equal their character codes; a small letter would arrive as a different key.
    for (const char* k = keys; *k; ++k) Menu.EditProfileName(*k);
}

TEST_F(MenuTest, NameEntryEditsAtTheCursorAndKeepsThirtyOneCharacters) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        const char* text;
        int cursor;
    };
    // In the period case the cursor goes from 2 back to 1, the character goes in there and the
    // cursor moves behind it to 2. In the delete case it goes from 3 to 1, B disappears and the
    // cursor stays.
    const Case cases[] = {
        {"letters, digits and space", {'A', '1', VK_SPACE, 'Z'}, "A1 Z", 4},
        {"period in the middle", {'A', 'B', VK_LEFT, 190}, "A.B", 2},
        {"minus and backslash", {189, 220}, "-\\", 2},
        {"backspace at the start does nothing", {'A', VK_LEFT, VK_BACK}, "A", 0},
        {"backspace removes before the cursor", {'A', 'B', VK_BACK}, "A", 1},
        {"delete in the middle", {'A', 'B', 'C', VK_LEFT, VK_LEFT, VK_DELETE}, "AC", 1},
        {"delete at the end does nothing", {'A', VK_DELETE}, "A", 1},
        {"left and right stop at the ends", {'A', VK_LEFT, VK_LEFT, VK_RIGHT, VK_RIGHT}, "A", 1},
        {"other keys are ignored", {'A', VK_F1, 0xBA}, "A", 1},
    };
    for (const Case& c : cases) {
        // Text and cursor are reset together, since a cursor beyond the end of the text would
        // point outside the name.
        Menu.m_szName[0] = '\0';
        Menu.m_iNameCursor = 0;
        for (int k : c.keys) Menu.EditProfileName(k);
        EXPECT_STREQ(Menu.m_szName, c.text) << c.name;
        EXPECT_EQ(Menu.m_iNameCursor, c.cursor) << c.name;
    }
    Menu.m_szName[0] = '\0';
    Menu.m_iNameCursor = 0;
    // 36 keys are typed and 31 are kept: the 26 letters and the digits 0 to 4. The rest are
    // ignored and replace nothing.
    Type("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    EXPECT_EQ(std::string(Menu.m_szName), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    Menu.EditProfileName(VK_BACK);
    EXPECT_EQ(std::strlen(Menu.m_szName), 30u) << "backspace still works at the limit";
}

TEST_F(MenuTest, ProfilesAreCreatedByNameLoadedThroughTheDifficultyAndDeleted) {
    Menu.BuildScreen(MENU_PROFILES);
    // Enter with an empty name creates nothing.
    Select(1);
    ASSERT_EQ(Menu.m_iNamingSlot, 0);
    Menu.OnKeyDown(VK_RETURN);
    EXPECT_FALSE(ProfileMgr.m_Profiles[0].bUsed);
    EXPECT_EQ(Menu.m_iNamingSlot, -1);

    // Ordinal 1 starts a new name, for slot 0 now and for slot 1 once slot 0 is used. Ordinal 2 is
    // the profile in slot 0.
    Select(1);
    Type("ANNA");
    Menu.OnKeyDown(VK_RETURN);
    ASSERT_TRUE(ProfileMgr.m_Profiles[0].bUsed);
    EXPECT_STREQ(ProfileMgr.m_Profiles[0].szName, "ANNA");
    EXPECT_TRUE(dir.Exists("save/0.prf"));
    EXPECT_EQ(Menu.m_iScreen, MENU_PROFILES);

    // Escape while typing abandons the name; on the list it quits.
    Select(1);
    EXPECT_EQ(Menu.m_iNamingSlot, 1);
    Type("X");
    // The same key has two meanings here: the quit flag must stay clear while a name is being
    // typed and is set only at the end of the test, from the list.
    Menu.OnKeyDown(VK_ESCAPE);
    EXPECT_EQ(Menu.m_iNamingSlot, -1);
    EXPECT_FALSE(ProfileMgr.m_Profiles[1].bUsed);
    EXPECT_FALSE(Engine.m_bQuitRequested);

    // Load: a new profile chooses its difficulty, then buys its first truck.
    Select(2);
    EXPECT_EQ(Menu.m_iSelectedProfile, 0);
    // With a profile chosen, 10 loads it and 11 asks about deleting it; 12 then answers yes and 13
    // no.
    Select(10);
    EXPECT_TRUE(ProfileMgr.m_bSelected);
    EXPECT_EQ(Menu.m_iScreen, MENU_DIFFICULTY);
    // The third item sets difficulty 1. The new profile owns no truck, so the menu goes on to the
    // purchase and not to the main menu.
    Select(3);
    EXPECT_EQ(ProfileMgr.m_Profiles[0].iDifficulty, 1);
    EXPECT_EQ(Menu.m_iScreen, MENU_BUY_TRUCK);
    EXPECT_EQ(Menu.m_iBuySlot, 0);

    // Delete, answered no and then yes: the profile in use is no longer selected.
    Menu.BuildScreen(MENU_PROFILES);
    Select(2);
    Select(11);
    EXPECT_EQ(Menu.m_iDeleteProfile, 0);
    Select(13);
    EXPECT_TRUE(ProfileMgr.m_Profiles[0].bUsed);
    Select(2);
    Select(11);
    Select(12);
    EXPECT_FALSE(ProfileMgr.m_Profiles[0].bUsed);
    EXPECT_FALSE(dir.Exists("save/0.prf"));
    // Both pointers led into the record that was just deleted, so the selection has to go with it.
    EXPECT_FALSE(ProfileMgr.m_bSelected);
    EXPECT_EQ(ProfileMgr.m_pProfile, nullptr);
    EXPECT_EQ(ProfileMgr.m_pTruck, nullptr);

    Menu.OnKeyDown(VK_ESCAPE);
    EXPECT_TRUE(Engine.m_bQuitRequested);
}

// The race-over screen shows the four result lines the race end wrote, above its three items.
TEST_F(MenuTest, LoadingAProfileEndsTheRaceRemovesTheTrafficAndStopsTheTrucksSounds) {
    dir.Write("sounds/engine.wav", soundtest::Wav16(2205, 1, 22050));
    const bool sound = Settings.sound;
    // Switched on before the manager is started and put back at the end, so the test makes real
    // sounds whatever the setting was.
    Settings.sound = true;
    SoundMgr.Init(nullptr);
    MakeProfile(0, {0});
    // The race is made to look as if it were still running, with traffic car 3 in use, so that
    // loading has something to end and remove.
    Player.m_bRaceEnded = false;
    RuchMgr.m_Cars[3].m_bUsed = 1;
    const D3DVECTOR at = {0, 0, 0};
    const HSOUND engine = SoundMgr.CreateSound3DAt("sounds\\engine.wav", &at, 180, true, true, true);
    const HSOUND horn = SoundMgr.CreateSound3DAt("sounds\\engine.wav", &at, 180, true, true, false);
    // Both sounds are checked as live first; otherwise their absence after loading would prove
    // nothing.
    ASSERT_TRUE(SoundMgr.IsLive(engine));
    ASSERT_TRUE(SoundMgr.IsLive(horn));
    Player.m_hEngineSound = engine;
    Player.m_hHornSound = horn;
    Menu.BuildScreen(MENU_PROFILES);
    Select(2);
    // This profile already has a difficulty and a truck, so loading leads straight to the main
    // menu.
    Select(10);
    EXPECT_EQ(Menu.m_iScreen, MENU_MAIN);
    EXPECT_TRUE(Player.m_bRaceEnded);
    EXPECT_FALSE(RuchMgr.m_Cars[3].m_bUsed);
    EXPECT_FALSE(SoundMgr.IsLive(engine));
    EXPECT_FALSE(SoundMgr.IsLive(horn));
    EXPECT_FALSE(Player.m_hEngineSound);
    EXPECT_FALSE(Player.m_hHornSound);
    Player.m_bRaceEnded = false;
    SoundMgr.Shutdown();
    Settings.sound = sound;
}

TEST_F(MenuTest, TheCreditsScreenShowsTheCreditsGroupsThenTheMusicCredits) {
    // Written before the screen is built, because building it is what fills the credit lines.
    dir.Write("scripts/music.txt", "Road song: The Haulers\n");
    Menu.BuildScreen(MENU_CREDITS);
    EXPECT_FLOAT_EQ(Menu.m_fCreditsScroll, 768.0f);
    const int n = MainGame.g_iNumCreditsLines;
    ASSERT_GT(n, 3);
    EXPECT_STREQ(MainGame.g_szCredits[0], TextMgr.GetText(">GameName"));
    EXPECT_STREQ(MainGame.g_szCredits[2], TextMgr.GetText(">CR00"));
    // The music credits come after all other groups, so the file's only line is the last one,
    // without its line break.
    EXPECT_STREQ(MainGame.g_szCredits[n - 1], "Road song: The Haulers");
}

TEST_F(MenuTest, PauseAndRaceOverItemsAndARestartThatTakesNoFeeAgain) {
    strProfile& p = MakeProfile(1000, {0});
    RaceTable.m_iCurrentRace = 7;
    strRace& race = RaceTable.m_Races[7];
    BoundedCopy(race.szWorld, sizeof race.szWorld, "worlds\\seven.w");
    // A fee is set so that the unchanged 1000 of money shows that a restart does not charge it
    // again.
    race.iFee = 500;
    GameMode = GAME_MODE_POINTS;
    // The pictures an opened menu draws.
    for (const char* picture : {"hud_kursor.tga", "czarne.tga", "menu_ico_wyscig.tga", "menu_ico_garaz.tga",
                                "menu_ico_warsztat.tga", "menu_ico_achievements.tga", "menu_ico_profile.tga",
                                "menu_ico_opcje.tga", "menu_ico_tworcy.tga", "menu_ico_wyjdz.tga"})
        dir.Write(picture, rendertest::Tga(1, 1, {0xFFFFFFFF}));
    // Each row names an item and what it must do: keep the menu open, go to the front end, restart
    // or quit. The first pause item does none of these and just closes the menu. The race-over
    // items start at 4 because four result lines come before them.
    const struct {
        int screen, ordinal;
        bool open, frontEnd, restart, quit;
    } cases[] = {
        {MENU_PAUSE, 1, false, false, false, false},    {MENU_PAUSE, 2, true, true, false, false},
        {MENU_PAUSE, 3, false, false, true, false},     {MENU_PAUSE, 4, false, false, false, true},
        {MENU_RACE_OVER, 4, true, true, false, false},  {MENU_RACE_OVER, 5, false, false, true, false},
        {MENU_RACE_OVER, 6, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen << " item " << c.ordinal);
        // Set again for every case: Open ignores an open menu, and a world or a quit request from
        // the case before would pass for this one's result.
        Menu.m_bActive = 0;
        Engine.m_WorldToStart[0] = '\0';
        Engine.m_bQuitRequested = false;
        Console.ClearOutput();
        Menu.Open(c.screen, false);
        ASSERT_EQ(Menu.m_iScreen, c.screen);
        Select(c.ordinal);
        EXPECT_EQ(Menu.m_bActive != 0, c.open);
        if (c.frontEnd) {
            EXPECT_TRUE(Menu.m_bFull);
            EXPECT_EQ(Menu.m_iScreen, MENU_MAIN);
            EXPECT_TRUE(Menu.m_bLeaveWorldPending) << "the race's world is left";
        }
        EXPECT_STREQ(Engine.m_WorldToStart, c.restart ? "worlds\\seven.w" : "");
        EXPECT_EQ(Engine.m_bQuitRequested, c.quit);
        EXPECT_EQ(p.iMoney, 1000) << "a restart takes no fee";
        EXPECT_EQ(GameMode, GAME_MODE_POINTS);
        if (c.restart) {
            bool said = false;
            for (int i = 0; i < CONSOLE_LINES; ++i) said = said || std::strcmp(Console.GetLine(i), "Restart") == 0;
            EXPECT_TRUE(said);
            EXPECT_TRUE(dir.Exists("save/0.prf")) << "the profile is saved";
        }
        // No engine frame runs here to carry out the pending leave, so the test drops the request
        // itself.
        Menu.m_bLeaveWorldPending = 0;
        Menu.Close();
    }
    // The fixture does not reset the game mode, so it is put back here.
    GameMode = GAME_MODE_RACE;
    Menu.m_bActive = 1;
    Renderer.DeleteAllTextures();
}

TEST_F(MenuTest, RacePinsTakeTheColourOfTheBestPlace) {
    strProfile& p = MakeProfile(0, {0});
    strRace& race = RaceTable.m_Races[9];
    race.iCargo = -1;
    // Places 0 to 3 each have a colour of their own. From 4 on the pin keeps the colour it had,
    // which is why the last two rows start from different colours and expect them back.
    const struct {
        int place;
        uint32_t before, after;
    } cases[] = {{0, 0xFF123456, 0xFF0000FF}, {1, 0xFF123456, 0xFFF9D751}, {2, 0xFF123456, 0xFFCEDFDF},
                 {3, 0xFF123456, 0xFF76500E}, {4, 0xFF123456, 0xFF123456}, {7, 0xFFF9D751, 0xFFF9D751}};
    for (const auto& c : cases) {
        p.iBestPlace[9] = c.place;
        Menu.m_Pins[5].dwColour = c.before;
        Menu.SetRacePin(5, &race, 9);
        EXPECT_EQ(Menu.m_Pins[5].dwColour, c.after) << "best place " << c.place;
        EXPECT_EQ(Menu.m_Pins[5].iRace, 9);
        EXPECT_EQ(Menu.m_Pins[5].iIcon, 2);
    }
}

TEST_F(MenuTest, TheRaceOverScreenShowsTheRaceEndsResultLines) {
    BoundedCopy(Player.m_szResultTitle, sizeof Player.m_szResultTitle, "Gold 01:02.03");
    BoundedCopy(Player.m_szResultText, sizeof Player.m_szResultText, "Delivered");
    BoundedCopy(Player.m_szResultPrize, sizeof Player.m_szResultPrize, "Prize 900");
    BoundedCopy(Player.m_szResultUnlock, sizeof Player.m_szResultUnlock, "Unlocked");
    Menu.m_bFull = 0;
    Menu.BuildScreen(MENU_RACE_OVER);
    const char* const expected[4] = {"Gold 01:02.03", "Delivered", "Prize 900", "Unlocked"};
    // The four lines take ordinals 0 to 3 as captions, so the first item that can be selected is
    // number 4.
    for (int i = 0; i < 4; ++i) {
        const submenu* line = Menu.FindItem(i);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->iKind, ITEM_CAPTION);
        EXPECT_STREQ(line->szText, expected[i]);
    }
    EXPECT_EQ(Menu.FindItem(4)->iKind, ITEM_SELECTABLE);
    // The player object outlives the test, so its texts are emptied again.
    for (char* text : {Player.m_szResultTitle, Player.m_szResultText, Player.m_szResultPrize, Player.m_szResultUnlock})
        text[0] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Options and the controls capture

TEST_F(MenuTest, ControlsCaptureWaitsForAFreshPressAndBindsTheNextNamedKey) {
    // Starts from known bindings. One key is then given a name and another has its name removed,
    // because the capture accepts named keys only.
    CmdMgr.SetDefaultConfig();
    BoundedCopy(CmdMgr.m_KeyNames[0x1E], KEY_NAME_SIZE, "A");
    CmdMgr.m_KeyNames[0x70][0] = '\0';
    // Indices of the two commands in the bindings table; each command has a first and a second
    // key.
    const int gearUp = 24, throttle = 3;
    Menu.BuildScreen(MENU_OPTIONS_CONTROLS);
    EXPECT_TRUE(Menu.m_bButtonLatch);
    const float sx = Settings.ScreenScaleX, sy = Settings.ScreenScaleY;
    // The cell of row 2 (gear up), second key.
    Menu.m_fCursorX = 760 * sx + 50;
    // Rows begin at 230 and are 24 high, so row 2 covers 278 to 302 and this is its middle, 290.
    // The cursor fields are written directly because UpdateControls is called here without a
    // cursor update.
    Menu.m_fCursorY = (230 + 2 * 24 + 12) * sy;

    Button(true);  // still held from the click that opened the screen
    Menu.UpdateControls();
    EXPECT_FALSE(Menu.m_bWaitingForKey);
    Button(false);
    Menu.UpdateControls();
    // The release seen in the frame before cleared the latch, so this press is the first that may
    // choose a cell.
    Button(true);
    Menu.UpdateControls();
    EXPECT_TRUE(Menu.m_bWaitingForKey);
    EXPECT_EQ(Menu.m_iRebindRow, 2);
    EXPECT_EQ(Menu.m_iRebindColumn, 1);
    // The mouse button is a key too: while it is held the latch keeps it from being bound.
    Menu.UpdateControls();
    EXPECT_TRUE(Menu.m_bWaitingForKey);
    Button(false);
    Menu.UpdateControls();

    // A key without a name cannot be bound; the capture goes on waiting.
    CmdMgr.m_KeyState[0x70] = 1;
    Menu.UpdateControls();
    EXPECT_TRUE(Menu.m_bWaitingForKey);
    // Let go so that the next capture finds only the key meant for it.
    CmdMgr.m_KeyState[0x70] = 0;

    // A key another command uses is taken from it.
    CmdMgr.m_Bindings[throttle][0] = 0x1E;
    CmdMgr.m_KeyState[0x1E] = 1;
    Menu.UpdateControls();
    CmdMgr.m_KeyState[0x1E] = 0;
    EXPECT_FALSE(Menu.m_bWaitingForKey);
    // The key moves to the new command and its old place becomes 0, which is no key, so one key
    // does not serve both commands.
    EXPECT_EQ(CmdMgr.m_Bindings[gearUp][1], 0x1E);
    EXPECT_EQ(CmdMgr.m_Bindings[throttle][0], 0);

    // A press on empty space re-arms the last chosen cell.
    Menu.m_fCursorX = 20;
    Menu.m_fCursorY = 20;
    Button(true);
    // The position is outside the table, so the row and column remembered from the last capture
    // are used again.
    Menu.UpdateControls();
    Button(false);
    Menu.UpdateControls();
    EXPECT_TRUE(Menu.m_bWaitingForKey);
    EXPECT_EQ(Menu.m_iRebindRow, 2);

    // OK saves the bindings; Escape leaves with the saved ones, through one handler only.
    Menu.m_bWaitingForKey = 0;
    Menu.m_fCursorX = 350 * sx + 20;
    // 230 + 15 x 24 + 10 = 600 puts the cursor in the line of row 15, on OK.
    Menu.m_fCursorY = (230 + 15 * 24 + 10) * sy;
    Button(true);
    Menu.UpdateControls();
    Button(false);
    EXPECT_EQ(Menu.m_iScreen, MENU_OPTIONS);
    ASSERT_TRUE(dir.Exists("save/keys.cfg"));
    Menu.BuildScreen(MENU_OPTIONS_CONTROLS);
    // Changed in memory only. Leaving with Escape must read the file again, or this 0 would
    // survive.
    CmdMgr.m_Bindings[gearUp][1] = 0;
    Menu.OnKeyDown(VK_ESCAPE);
    EXPECT_EQ(Menu.m_iScreen, MENU_OPTIONS);
    EXPECT_EQ(CmdMgr.m_Bindings[gearUp][1], 0x1E) << "the saved binding is back";

    Menu.BuildScreen(MENU_OPTIONS_CONTROLS);
    CmdMgr.m_KeyState[1] = 1;
    // The same Escape reaches the menu twice, first in the key table and then as a key message. If
    // both counted, one press would go back from the controls past the options to the main menu.
    Menu.UpdateControls();
    CmdMgr.m_KeyState[1] = 0;
    EXPECT_EQ(Menu.m_iScreen, MENU_OPTIONS);
    Menu.OnKeyDown(VK_ESCAPE);
    EXPECT_EQ(Menu.m_iScreen, MENU_OPTIONS) << "the key message of the same Escape goes back no further";
}

TEST_F(MenuTest, TheTrophyListShowsTheEarnedOnesAndTheirCount) {
    strProfile& p = MakeProfile(0, {0});
    Menu.BuildScreen(MENU_ACHIEVEMENTS);
    ASSERT_NE(Menu.FindItem(1), nullptr);
    EXPECT_EQ(Menu.FindItem(2), nullptr) << "none earned: the title and the count line";
    EXPECT_NE(std::string(Menu.FindItem(1)->szText).find(" 0 "), std::string::npos);
    p.Achievements[20] = 1;  // breakdowns
    p.Achievements[89] = 1;  // all five trucks
    Menu.BuildScreen(MENU_ACHIEVEMENTS);
    // The list has its own order, not that of the flags: the trophy of flag 89 comes before that
    // of flag 20.
    EXPECT_STREQ(Menu.FindItem(1)->szText, TextMgr.GetText(">Ac02")) << "in the list's order";
    const std::string breakdowns = Menu.FindItem(2)->szText;
    EXPECT_NE(breakdowns.find(" 10 "), std::string::npos) << "the count the condition tests: " << breakdowns;
    // The count line follows the trophies: two rows of 24 below the first one at 88 give 136.
    EXPECT_FLOAT_EQ(Menu.FindItem(3)->fY, 88.0f + 48.0f);
    EXPECT_NE(std::string(Menu.FindItem(3)->szText).find(" 2 "), std::string::npos);
}

TEST_F(MenuTest, OptionScreensToggleAndResetTheirSettings) {
    GearboxAuto = true;
    Menu.BuildScreen(MENU_OPTIONS_GAME);
    EXPECT_STREQ(Menu.FindItem(1)->szText, TextMgr.GetText(">M50"));
    Select(1);
    EXPECT_FALSE(GearboxAuto);
    EXPECT_STREQ(Menu.FindItem(1)->szText, TextMgr.GetText(">M51")) << "rebuilt with the other text";
    Menu.BuildScreen(MENU_OPTIONS_VIDEO);
    // Set away from the default, so that the reset to a third can be seen.
    Menu.m_fGammaValue = 0.9f;
    Select(3);
    EXPECT_FLOAT_EQ(Menu.m_fGammaValue, 1.0f / 3.0f);
    // The credits start below the screen each time and scroll up 16 virtual pixels a second.
    Menu.BuildScreen(MENU_CREDITS);
    EXPECT_FLOAT_EQ(Menu.m_fCreditsScroll, 768.0f);
    Engine.m_fFrameTime = 0.5f;
    // Half a second at 16 a second moves the text by 8, from 768 to 760. Drawing is what advances
    // the scroll.
    Menu.DrawCredits();
    EXPECT_FLOAT_EQ(Menu.m_fCreditsScroll, 760.0f);
}

}
