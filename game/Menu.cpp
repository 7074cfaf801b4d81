/*
 * Builds, steps and draws the menu, both as the full front end and as an overlay on a race.
 * BuildScreen throws away the old screen and fills the item list, the icon row, the sliders and
 * the back icon for the new one. Each frame Update lays out the icons, finds the item under the
 * cursor and calls OnSelect when the button is released; OnSelect picks the action from the screen
 * and the item's ordinal. Render draws from the same state. Open only marks the world for leaving,
 * and EndFrame leaves it and loads the front end's resources. Item pointers do not survive a
 * BuildScreen or Close, so code must not use them afterwards.
 */
#include "game/Menu.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Camera.h"
#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Mouse.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "core/TextMgr.h"
#include "game/GameOptions.h"
#include "game/MenuScale.h"
#include "game/Music.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "platform/win32/Win32Keys.h"
#include "render/Font.h"

namespace {

const float kPi = 3.14159265358979f;
const D3DCOLOR kCaption = 0xFF5C91AE;
const D3DCOLOR kItem = 0xFF5C91AE;
const D3DCOLOR kHovered = 0xFFFFB630;
const D3DCOLOR kPressed = 0xFFD9D5BF;
const D3DCOLOR kGrey = 0xFF808080;
const D3DCOLOR kAlt = 0xFFCFBC98;
const D3DCOLOR kIconHovered = 0xFFDEB90F;
const D3DCOLOR kArrowIdle = 0x60808080;
const D3DCOLOR kArrowHovered = 0x80A0A0A0;
const D3DCOLOR kSideIcon = 0xA0A0A0A0;
const D3DCOLOR kWhite = 0xFFFFFFFF;

// Keeps the colour and swaps the alpha byte: 0xFF5C91AE with alpha bits 0x7F000000 gives
// 0x7F5C91AE.
D3DCOLOR WithAlpha(D3DCOLOR colour, uint32_t alphaBits) { return (colour & 0x00FFFFFF) | (alphaBits & 0xFF000000); }

// The edges themselves count as outside.
bool Inside(float x, float y, float left, float top, float right, float bottom) {
    return x > left && x < right && y > top && y < bottom;
}

// A picture that was not created is skipped, so callers need no test of their own.
void DrawRect(ERect& rect, float left, float top, float right, float bottom, D3DCOLOR colour) {
    if (!rect.IsCreated()) return;
    rect.SetRect(left, top, right, bottom);
    rect.SetColour(colour);
    rect.BeginDraw(false);
    rect.Draw(true);
    rect.EndDraw();
}

}

// In the truck, slot and profile fields -1 stands for none, because 0 is a valid index.
CMenu::CMenu()
    : m_bFull(0), m_bActive(0), m_iScreen(0), m_pItems(nullptr), m_pHovered(nullptr), m_pPressed(nullptr),
      m_iOrdinal(0), m_Icons{}, m_iIconCount(0), m_iCentredIcon(0), m_bScrolling(0), m_bScrollToPrevious(0),
      m_fScrollPhase(0), m_fSliderX{}, m_fSliderY{}, m_fSliderW{}, m_fSliderH{}, m_pSliderValue{}, m_iSliderCount(0),
      m_bBackPresent(0), m_szBackCaption{}, m_iBackTarget(0), m_fBackLeft(0), m_fBackRight(0), m_fBackTop(0),
      m_fBackBottom(0), m_fCursorX(0), m_fCursorY(0), m_bClick(0), m_bClickPrev(0), m_bClickLatch(0), m_fFrameTime(0),
      m_fGammaValue(1.0f / 3.0f), m_fGammaApplied(1.0f / 3.0f), m_bDim(0), m_hPreviewTrucks{}, m_iPreviewTruck(-1),
      m_iBuySlot(-1), m_iShowroomScene(0), m_fShowroomTargetHeading(-0.5f), m_fShowroomHeading(-0.5f),
      m_hGarage(nullptr),
      m_hWorkshop(nullptr), m_hWheels{}, m_iSkinPrice{}, m_szSkinHint{}, m_szNoTruck{}, m_szRefusal{}, m_Pins{},
      m_iSelectedPin(0), m_iPinCount(0), m_bCityMap(0), m_szDescription{}, m_iNamingSlot(-1), m_szName{},
      m_iNameCursor(0), m_iSelectedProfile(-1), m_iDeleteProfile(-1), m_bWaitingForKey(0), m_bButtonLatch(0),
      m_iRebindRow(0), m_iRebindColumn(0), m_fCreditsScroll(768.0f), m_bLeaveWorldPending(0), m_bEscapeTaken(0),
      m_bResourcesLoaded(0) {}

// At exit the engine and the device may be gone before the menu: only the menu's own heap records
// are freed here.
CMenu::~CMenu() {
    while (m_pItems) {
        submenu* next = m_pItems->pNext;
        delete m_pItems;
        m_pItems = next;
    }
}

// While the countdown runs the items, icons and cursor are not drawn, which keeps them out of the
// screenshot.
bool CMenu::ScreenshotPending() const { return Engine.m_iScreenshotCountdown != 0; }

void CMenu::DrawText(const char* text, float x, float y, D3DCOLOR colour, bool centre) {
    TTFont.DrawText(text, x, y, colour, centre, false);
}

// Takes layout units and scales them to pixels; DrawText takes pixels.
void CMenu::DrawTextV(const char* text, float vx, float vy, D3DCOLOR colour, bool centre) {
    TTFont.DrawText(text, vx * SX(), vy * SY(), colour, centre, false);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CMenu::Open(int screen, bool full) {
    // A second Open would save the menu's own mouse and camera state over the player's, so it is
    // refused while the menu is active.
    if (m_bActive || Engine.m_bCameraForced) return;
    m_iDeleteProfile = -1;
    m_bFull = full ? 1 : 0;
    // A slow-motion power-up running when the race ended must not slow the menu down.
    Settings.GlobalTimeSpeed = 1.0f;
    // The world is left at the end of this frame (EndFrame): the caller may be walking the world's
    // objects right now.
    if (full) m_bLeaveWorldPending = 1;
    m_Cursor.Create("hud_kursor.tga", 0.0f, 0.0f, 48.0f * SX(), 48.0f * SY(), kWhite);
    m_Dim.Create("czarne.tga", 0.0f, 0.0f, static_cast<float>(Settings.screenwidth),
                 static_cast<float>(Settings.screenheight), 0xA0000000);
    for (strMenuIcon& icon : m_Icons) {
        icon.bUsed = 0;
        icon.pItem = nullptr;
    }
    // Sliders work from 0 to 1 and gamma from 0 to 3, so a gamma of 1.0 becomes 0.333. Setting
    // both fields alike keeps Render from applying it again.
    m_fGammaValue = Camera.GetGamma() / 3.0f;
    m_fGammaApplied = m_fGammaValue;
    m_szSkinHint[0][0] = m_szSkinHint[1][0] = '\0';
    Engine.ReleaseKeyboard();
    Mouse.SaveState();
    // While the menu is open the look angles serve as the cursor position, and zero is the top
    // left corner. The real angles were saved just above, and Close restores them.
    Mouse.m_State.yaw = 0.0;
    Mouse.m_State.pitch = 0.0;
    Camera.SaveView();
    m_bActive = 1;
    Settings.InGame = false;
    // Until a profile has been selected the front end opens on the profile screen, whichever
    // screen was asked for.
    if (!ProfileMgr.m_bSelected && full) {
        ClearItems();
        Engine.ReleaseKeyboard();
        // A button still held from before must be released before it can count as a click.
        m_bClickLatch = 1;
        BuildScreen(MENU_PROFILES);
    } else {
        BuildScreen(screen);
    }
}

void CMenu::EndFrame() {
    // The flag is cleared before the next test, so one Open leads to at most one exit from the
    // world.
    if (!m_bLeaveWorldPending) return;
    m_bLeaveWorldPending = 0;
    // The menu may have been closed again within the same frame; the world then stays.
    if (!m_bActive || !m_bFull) return;
    // The world goes first. Loading before this would put the showroom's objects into the world
    // being left.
    Engine.OnExitWorld();
    Engine.m_szWorldName[0] = '\0';
    LoadFrontEndResources();
    // The front end plays a playlist track picked at random (none when the draw is 0).
    Music.OnEnterWorld();
    for (int n = std::rand() % 10; n > 0; --n) Music.NextTrack();
}

// Undoes Open: it saves the bindings, gives the mouse, keyboard and camera back to the race and
// frees what the menu holds.
void CMenu::Close() {
    if (!m_bActive) return;
    CmdMgr.SaveCfg();
    Mouse.RestoreState();
    Engine.AcquireKeyboard();
    Settings.InGame = true;
    m_bActive = 0;
    // A world exit not yet carried out is dropped, since the race goes on.
    m_bLeaveWorldPending = 0;
    Camera.RestoreView();
    ClearItems();
    DeletePreviewTrucks();
    ReleaseFrontEndResources();
    m_Cursor.ReleaseVB();
    m_Dim.ReleaseVB();
    // Update holds the effects volume at 0 while the menu is open, so the player's setting is put
    // back here.
    SoundMgr.SetVolume(Settings.SoundVolume);
}

void CMenu::OnEnterWorld() {
    Trace("CMenu::OnEnterWorld");
    m_fShowroomTargetHeading = -0.5f;
    m_fShowroomHeading = -0.5f;
}

void CMenu::OnExitWorld() { Trace("CMenu::OnExitWorld"); }

void CMenu::LoadFrontEndResources() {
    // Loaded first so that the loading screen has something to show while the rest is read.
    LoadPicture(&m_LoadingPicture, "misc\\loading\\intro.bmp");
    DrawLoadingScreen();
    LoadShowroom();
    LoadPreviewTrucks();
    static const char* const kCities[3] = {"mapa_miasto1.tga", "mapa_miasto2.tga", "mapa_miasto3.tga"};
    // The sizes given to Create here are placeholders; DrawRect sets the real rectangle at each
    // draw.
    for (int i = 0; i < 3; ++i) m_CityPictures[i].Create(kCities[i], 0, 0, 64, 64, kWhite);
    static const char* const kPins[7] = {"mapa_ico_warsztat.tga",   "mapa_ico_garaz.tga",     "mapa_ico_centrala.tga",
                                         "mapa_ico_budowlany.tga",  "mapa_ico_rafineria.tga", "mapa_ico_wysypisko.tga",
                                         "mapa_ico_przetwornia.tga"};
    for (int i = 0; i < 7; ++i) m_PinIcons[i].Create(kPins[i], 0, 0, 64, 64, kWhite);
    m_ArrowLeft.Create("menu_strzalka_lewo.tga", 0, 0, 64, 64, kWhite);
    m_ArrowRight.Create("menu_strzalka_prawo.tga", 0, 0, 64, 64, kWhite);
    m_Logo.Create("kestrin2_logo.tga", 0, 0, 64, 64, kWhite);
    m_Frame.Create("menu_czarne.tga", 0, 0, static_cast<float>(Settings.screenwidth),
                   static_cast<float>(Settings.screenheight), kWhite);
    m_SliderBar.Create("hud_menu_slider_bar.tga", 0, 0, 10, 10, kWhite);
    m_SliderKnob.Create("hud_menu_slider.tga", 0, 0, 10, 10, kWhite);
    LoadPicture(&m_ProfilesPicture, "misc\\hud\\hud_menu.bmp");
    static const char* const kPanel[5] = {"menu_ico2_profil.tga", "menu_ico2_kasa.tga", "menu_ico2_easy.tga",
                                          "menu_ico2_normal.tga", "menu_ico2_hard.tga"};
    for (int i = 0; i < 5; ++i) m_PanelIcons[i].Create(kPanel[i], 0, 0, 64, 64, kWhite);
    // Tells ReleaseFrontEndResources that there are showroom objects to delete.
    m_bResourcesLoaded = 1;
}

void CMenu::ReleaseFrontEndResources() {
    m_LoadingPicture.Release();
    m_ProfilesPicture.Release();
    for (ERect& r : m_CityPictures) r.ReleaseVB();
    for (ERect& r : m_PinIcons) r.ReleaseVB();
    for (ERect& r : m_PanelIcons) r.ReleaseVB();
    m_ArrowLeft.ReleaseVB();
    m_ArrowRight.ReleaseVB();
    m_Logo.ReleaseVB();
    m_Frame.ReleaseVB();
    m_SliderBar.ReleaseVB();
    m_SliderKnob.ReleaseVB();
    // A menu opened over a race loads no showroom, so there is nothing for the engine to delete
    // then.
    if (m_bResourcesLoaded) {
        Engine.DeleteObject(m_hGarage);
        Engine.DeleteObject(m_hWorkshop);
        for (HOBJECT& w : m_hWheels) {
            Engine.DeleteObject(w);
            w = nullptr;
        }
    }
    m_hGarage = m_hWorkshop = nullptr;
    m_bResourcesLoaded = 0;
}

// Presents a frame of its own, because loading runs inside one call and no normal frame is drawn
// until it ends.
void CMenu::DrawLoadingScreen() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    if (FAILED(d->BeginScene())) return;
    DrawPicture(&m_LoadingPicture);
    TTFont.Select(2);
    DrawTextV(TextMgr.GetText(">MLoading"), 512, 600, kCaption, true);
    TTFont.Select(0);
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
}

// Scales the picture to the screen's height at a ratio of 1600 to 1024 and cuts the sides when
// that is too wide. At 1024 by 768 the width is 1200 and x is -88, so columns 88 to 1112 are
// shown.
void CMenu::LoadPicture(ESurface* picture, const char* file) {
    const int h = Settings.screenheight;
    const int w = h * 1600 / 1024;
    if (picture->Load(file, static_cast<UINT>(w), static_cast<UINT>(h)) != 0 && !picture->IsLoaded()) return;
    const int x = (Settings.screenwidth - w) / 2;
    if (x < 0) picture->SetSourceRect(-x, 0, -x + Settings.screenwidth, h);
}

// Must use the same arithmetic as LoadPicture. At 1920 by 1080 the width is 1687 and the picture
// starts at 116. A negative x was already handled by the source rectangle, so drawing then starts
// at 0.
void CMenu::DrawPicture(ESurface* picture) {
    if (!picture->IsLoaded()) return;
    const int h = Settings.screenheight;
    const int x = (Settings.screenwidth - h * 1600 / 1024) / 2;
    picture->DrawAt(x < 0 ? 0 : x, 0);
}

// ---------------------------------------------------------------------------------------------
// Items, icons, sliders and the back icon

int CMenu::AddItem(int kind, const char* text, float x, float y, bool centre, int id, bool grey, bool right, bool alt) {
    // Render draws the items in font 1, so the width has to be measured in it too.
    TTFont.Select(1);
    submenu* item = new submenu{};
    Debug.AddAllocation("submenu");
    // New items go to the head, so the list runs from newest to oldest. UpdateCursor relies on
    // that order.
    item->pNext = m_pItems;
    if (m_pItems) m_pItems->pPrev = item;
    m_pItems = item;
    item->fX = item->fXUnaligned = x;
    item->fY = y;
    BoundedCopy(item->szText, sizeof item->szText, text ? text : "");
    // Counts from 0 in the order of adding, and captions use up a number too. The Select methods
    // identify items by this number, so moving an AddItem call changes what a choice does.
    item->iOrdinal = m_iOrdinal++;
    item->iKind = kind;
    // The margin of 48 units widens both the clickable area and the width used for alignment.
    item->fWidth = static_cast<float>(TTFont.GetTextWidth(item->szText)) + 48.0f * SX();
    item->bGrey = grey ? 1 : 0;
    item->bAlt = alt ? 1 : 0;
    item->fAlpha = 1.0f;
    item->dwAlphaBits = 0xFF000000;
    item->iId = id;
    // Items with an id start transparent and are brought in by FadeItems; the others are opaque
    // from the start.
    if (id >= 0) {
        item->fAlpha = 0.0f;
        item->dwAlphaBits = 0;
    }
    // The unaligned x stays in fXUnaligned. With a width of 200, x 512 becomes 412 when centred
    // and 312 when right-aligned; centring wins if both are asked for.
    if (centre)
        item->fX -= item->fWidth / 2.0f;
    else if (right)
        item->fX -= item->fWidth;
    TTFont.Select(0);
    return item->iOrdinal;
}

int CMenu::AddItemV(int kind, const char* text, float x, float y, bool centre, int id, bool grey, bool right,
                    bool alt) {
    return AddItem(kind, text, x * SX(), y * SY(), centre, id, grey, right, alt);
}

// Adds a picture item and its entry in the icon row. The item has no position of its own;
// AnimateIcons gives it a clickable area once it rests in the centre.
void CMenu::AddIconItem(const char* textureFile, const char* caption) {
    submenu* item = m_pItems;
    AddItem(ITEM_PICTURE, caption, 0.0f, 0.0f, false, -1, false, false, false);
    // AddItem has just put the new item at the head of the list.
    item = m_pItems;
    // With the icon row full the item stays without an icon. It is never given a clickable area,
    // but it still uses an ordinal.
    if (m_iIconCount >= MENU_ICONS) return;
    strMenuIcon& icon = m_Icons[m_iIconCount++];
    icon.bUsed = 1;
    icon.bVisible = 0;
    icon.pItem = item;
    BoundedCopy(icon.szCaption, sizeof icon.szCaption, caption ? caption : "");
    icon.Picture.Create(textureFile, 0.0f, 0.0f, 64.0f, 64.0f, kWhite);
    icon.fLeft = icon.fTop = icon.fRight = icon.fBottom = 0.0f;
    icon.dwColour = 0;
}

// The target is the screen that BuildScreen is given when the icon is clicked or Escape is
// pressed.
void CMenu::SetBackItem(const char* textureFile, const char* caption, int target) {
    m_BackPicture.ReleaseVB();
    m_BackPicture.Create(textureFile, 0.0f, 0.0f, 64.0f, 64.0f, kWhite);
    BoundedCopy(m_szBackCaption, sizeof m_szBackCaption, caption ? caption : "");
    m_iBackTarget = target;
    m_bBackPresent = 1;
    LayoutBackItem();
}

// Frees the items and drops the pointers to them held as hovered, pressed and icon items, then
// resets the row, the sliders and the back icon.
void CMenu::ClearItems() {
    while (m_pItems) {
        submenu* next = m_pItems->pNext;
        delete m_pItems;
        Debug.RemoveAllocation("submenu");
        m_pItems = next;
    }
    // Ordinals start from 0 again on each screen, which the Select methods count on.
    m_iOrdinal = 0;
    m_pHovered = m_pPressed = nullptr;
    m_iSliderCount = 0;
    for (strMenuIcon& icon : m_Icons) {
        if (icon.bUsed) icon.Picture.ReleaseVB();
        icon.bUsed = 0;
        icon.bVisible = 0;
        icon.pItem = nullptr;
        icon.szCaption[0] = '\0';
    }
    m_iIconCount = 0;
    m_iCentredIcon = 0;
    m_bScrolling = 0;
    m_fScrollPhase = 0.0f;
    m_bBackPresent = 0;
    m_BackPicture.ReleaseVB();
    // A refusal message therefore lasts until the next screen is built.
    m_szRefusal[0] = '\0';
}

submenu* CMenu::FindItem(int ordinal) const {
    for (submenu* i = m_pItems; i; i = i->pNext)
        if (i->iOrdinal == ordinal) return i;
    return nullptr;
}

// Keeps the pointer, not the value: the target must live as long as the screen. Dragging writes 0
// to 1 straight into it. Sliders past the limit are ignored.
void CMenu::AddSlider(float x, float y, float width, float height, float* value) {
    if (m_iSliderCount >= MENU_SLIDERS) return;
    const int i = m_iSliderCount++;
    m_fSliderX[i] = x;
    m_fSliderY[i] = y;
    m_fSliderW[i] = width;
    m_fSliderH[i] = height;
    m_pSliderValue[i] = value;
}

void CMenu::ScrollLeft() {
    // A request during a scroll is ignored, so a running movement is not started afresh halfway.
    if (m_iCentredIcon <= 0 || m_bScrolling) return;
    m_bScrolling = 1;
    m_fScrollPhase = 0.0f;
    m_bScrollToPrevious = 1;
}

void CMenu::ScrollRight() {
    // With no icons the right side is -1, so an empty row cannot scroll either.
    if (m_iCentredIcon >= m_iIconCount - 1 || m_bScrolling) return;
    m_bScrolling = 1;
    m_fScrollPhase = 0.0f;
    m_bScrollToPrevious = 0;
}

// ---------------------------------------------------------------------------------------------
// Building and selecting

void CMenu::BuildScreen(int screen) {
    // The old items are freed here, so a caller must copy what it needs from them before asking
    // for a screen.
    ClearItems();
    Engine.ReleaseKeyboard();
    m_bDim = 0;
    m_bCityMap = 0;
    m_iScreen = screen;
    int parent = -2;  // -2: no back icon
    switch (screen) {
    case MENU_MAIN: BuildMain(); break;
    case MENU_PROFILES: BuildProfiles(); break;
    case MENU_DIFFICULTY: BuildDifficulty(); break;
    case MENU_CITY_MAP:
        ProfileMgr.CountOwnedTrucks();
        m_iPreviewTruck = ProfileMgr.m_pProfile ? ProfileMgr.m_pProfile->iCurrentTruck : -1;
        ListRaces();
        parent = MENU_MAIN;
        break;
    case MENU_RACE_DETAILS:
        BuildRaceDetails();
        parent = MENU_CITY_MAP;
        break;
    case MENU_GARAGE:
    case MENU_WORKSHOP:
        BuildGarageScreen(screen);
        parent = MENU_MAIN;
        break;
    case MENU_CHANGE_TRUCK:
    case MENU_BUY_TRUCK:
    case MENU_SELL_TRUCK:
        BuildGarageScreen(screen);
        parent = MENU_GARAGE;
        break;
    case MENU_REPAIR:
    case MENU_TUNING:
        BuildGarageScreen(screen);
        parent = MENU_WORKSHOP;
        break;
    case MENU_TUNING_ENGINE:
    case MENU_TUNING_BRAKES:
    case MENU_TUNING_SUSPENSION:
    case MENU_PAINT:
    case MENU_SKIN:
        BuildGarageScreen(screen);
        parent = MENU_TUNING;
        break;
    case MENU_QUIT_CONFIRM:
    case MENU_PAUSE:
    case MENU_RACE_OVER: BuildInfoScreen(screen); break;
    case MENU_ACHIEVEMENTS:
    case MENU_OPTIONS:
    case MENU_CREDITS:
        BuildInfoScreen(screen);
        parent = MENU_MAIN;
        break;
    case MENU_OPTIONS_VIDEO:
    case MENU_OPTIONS_SOUND:
    case MENU_OPTIONS_CONTROLS:
    case MENU_OPTIONS_GAME:
        BuildInfoScreen(screen);
        parent = MENU_OPTIONS;
        break;
    // An unknown number leaves an empty screen without a back icon.
    default: return;
    }
    // The main screen has no parent; its corner icon leads to the quit question instead.
    if (screen == MENU_MAIN)
        SetBackItem("menu_ico_wyjdz.tga", TextMgr.GetText(">M64"), MENU_QUIT_CONFIRM);
    else if (parent != -2)
        SetBackItem("menu_ico_wroc.tga", TextMgr.GetText(">MBack"), parent);
}

void CMenu::BuildMain() {
    ProfileMgr.CountOwnedTrucks();
    // Stays -1 without a profile, and SelectMain then refuses the screens that need a truck.
    m_iPreviewTruck = ProfileMgr.m_pProfile ? ProfileMgr.m_pProfile->iCurrentTruck : -1;
    BoundedCopy(m_szNoTruck, sizeof m_szNoTruck, TextMgr.GetText(">MNoCar"));
    // The caption takes ordinal 0, so the seven icons below are 1 to 7. The cases in SelectMain
    // must follow their order.
    AddItemV(ITEM_CAPTION, TextMgr.GetText(">M63"), 864, 32);
    AddIconItem("menu_ico_wyscig.tga", TextMgr.GetText(">M56"));
    AddIconItem("menu_ico_garaz.tga", TextMgr.GetText(">M57"));
    AddIconItem("menu_ico_warsztat.tga", TextMgr.GetText(">M58"));
    AddIconItem("menu_ico_achievements.tga", TextMgr.GetText(">M59"));
    AddIconItem("menu_ico_profile.tga", TextMgr.GetText(">M60"));
    AddIconItem("menu_ico_opcje.tga", TextMgr.GetText(">M61"));
    AddIconItem("menu_ico_tworcy.tga", TextMgr.GetText(">M62"));
}

void CMenu::SelectMain(int ordinal) {
    switch (ordinal) {
    case 1:
        // Without a truck this choice and the workshop do nothing, while the garage, which leads
        // to buying one, stays open.
        if (m_iPreviewTruck >= 0) BuildScreen(MENU_CITY_MAP);
        break;
    case 2: BuildScreen(MENU_GARAGE); break;
    case 3:
        if (m_iPreviewTruck >= 0) BuildScreen(MENU_WORKSHOP);
        break;
    case 4: BuildScreen(MENU_ACHIEVEMENTS); break;
    case 5: BuildScreen(MENU_PROFILES); break;
    case 6: BuildScreen(MENU_OPTIONS); break;
    case 7: BuildScreen(MENU_CREDITS); break;
    default: break;
    }
}

void CMenu::OnSelect() {
    if (!m_pHovered) return;
    // Copied first, because the handlers below can build another screen and free the hovered item.
    const int ordinal = m_pHovered->iOrdinal;
    switch (m_iScreen) {
    case MENU_MAIN: SelectMain(ordinal); break;
    case MENU_PROFILES:
    case MENU_DIFFICULTY: SelectProfiles(ordinal); break;
    case MENU_RACE_DETAILS:
        // Ordinals 5 to 7 become modes 0 to 2, so item 6 starts mode 1. BuildRaceDetails has to
        // add its mode items at these places.
        if (ordinal >= 5 && ordinal <= 7) {
            GameMode = ordinal - 5;
            StartRace(m_iSelectedPin);
        }
        break;
    case MENU_GARAGE:
    case MENU_CHANGE_TRUCK:
    case MENU_BUY_TRUCK:
    case MENU_SELL_TRUCK:
    case MENU_WORKSHOP:
    case MENU_REPAIR:
    case MENU_TUNING:
    case MENU_TUNING_ENGINE:
    case MENU_TUNING_BRAKES:
    case MENU_TUNING_SUSPENSION:
    case MENU_PAINT:
    case MENU_SKIN: SelectGarageScreen(ordinal); break;
    default: SelectInfoScreen(ordinal); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Per frame

void CMenu::UpdateCursor() {
    // References, so the clamps act on the mouse state itself. Movement past an edge is not stored
    // up, and the cursor turns back at once.
    double& yaw = Mouse.m_State.yaw;
    double& pitch = Mouse.m_State.pitch;
    if (yaw < 0.0) yaw = 0.0;
    if (yaw > kPi) yaw = kPi;
    if (pitch < 0.0) pitch = 0.0;
    if (pitch > kPi) pitch = kPi;
    const float w = static_cast<float>(Settings.screenwidth);
    const float h = static_cast<float>(Settings.screenheight);
    // The angle range 0 to pi covers the screen: on a width of 1024, half of pi gives 512.
    m_fCursorX = static_cast<float>(yaw / kPi) * w;
    // Stops 8 units short of the edge, so a part of the pointer stays in sight.
    if (m_fCursorX > w - 8.0f * SX()) m_fCursorX = w - 8.0f * SX();
    m_fCursorY = static_cast<float>(pitch / kPi) * h;
    if (m_fCursorY > h - 8.0f * SY()) m_fCursorY = h - 8.0f * SY();
    m_Cursor.SetRect(m_fCursorX, m_fCursorY, m_fCursorX + 32.0f * SX(), m_fCursorY + 32.0f * SY());

    // Kept before the new state is read; Update compares the two to find the moment of press and
    // of release.
    m_bClickPrev = m_bClick;
    if (GetMouseButtonState(0)) {
        // While the latch is set a held button reads as not pressed. Releasing it clears the
        // latch.
        m_bClick = m_bClickLatch ? 0 : 1;
    } else {
        m_bClickLatch = 0;
        m_bClick = 0;
    }

    m_pHovered = nullptr;
    for (submenu* i = m_pItems; i; i = i->pNext) {
        if (i->iKind == ITEM_CAPTION || i->bGrey) continue;
        float left, top, right, bottom;
        if (i->iKind == ITEM_PICTURE) {
            // Set by AnimateIcons for the icon resting in the centre, which is why Update calls
            // that method first.
            if (!i->bRectValid) continue;
            left = i->fLeft;
            right = i->fRight;
            top = i->fTop;
            bottom = i->fBottom;
        } else if (i->iId < 0) {
            left = i->fX;
            right = i->fX + i->fWidth;
            top = i->fY;
            bottom = i->fY + 24.0f * SY();
        } else {
            // Items with an id have a fixed area of 216 by 32 whatever their text. At scale 1 an
            // item at 300, 200 reacts from 284 to 500 across and from 192 to 224 down.
            left = i->fX - 16.0f * SX();
            top = i->fY - 8.0f * SY();
            right = left + 216.0f * SX();
            bottom = top + 32.0f * SY();
        }
        // Walking from the newest, the last match is the oldest: the item added first wins.
        if (Inside(m_fCursorX, m_fCursorY, left, top, right, bottom)) m_pHovered = i;
    }
    m_pPressed = m_bClick ? m_pHovered : nullptr;
    if (m_bClick) DragSliders();
}

void CMenu::FadeItems() {
    for (submenu* i = m_pItems; i; i = i->pNext) {
        if (i->iId < 0) continue;
        // Full opacity takes a sixth of a second. A first frame of 0.05 seconds gives 0.3, an
        // alpha of 76.
        i->fAlpha += 6.0f * m_fFrameTime;
        if (i->fAlpha > 1.0f) i->fAlpha = 1.0f;
        i->dwAlphaBits = static_cast<uint32_t>(i->fAlpha * 255.0f) << 24;
    }
}

void CMenu::DragSliders() {
    for (int i = 0; i < m_iSliderCount; ++i) {
        // Centres the strip on the knob, which DrawSliders also draws 18 units below the slider's
        // y.
        const float top = m_fSliderY[i] - m_fSliderH[i] / 2.0f + 18.0f * SY();
        if (m_fCursorX < m_fSliderX[i] || m_fCursorX > m_fSliderX[i] + m_fSliderW[i]) continue;
        if (m_fCursorY < top || m_fCursorY > top + m_fSliderH[i]) continue;
        // The width is a divisor just below, so zero has to be turned away.
        if (!m_pSliderValue[i] || m_fSliderW[i] <= 0.0f) continue;
        // A slider at 300 with width 200 and the cursor at 350 gives 0.25. The value jumps to the
        // cursor, so the knob itself need not be caught.
        float v = (m_fCursorX - m_fSliderX[i]) / m_fSliderW[i];
        if (v < 0.0f) v = 0.0f;
        if (v > 1.0f) v = 1.0f;
        *m_pSliderValue[i] = v;
    }
}

void CMenu::LayoutIcon(strMenuIcon& icon, float left, float top, float right, float bottom, D3DCOLOR colour) {
    icon.bVisible = 1;
    icon.fLeft = left;
    icon.fTop = top;
    icon.fRight = right;
    icon.fBottom = bottom;
    icon.dwColour = colour;
}

// Places up to three resting icons, or four while the row moves, and gives the resting centre its
// clickable area. It runs before UpdateCursor, so the click and cursor it reads are those of the
// previous frame.
void CMenu::AnimateIcons() {
    const float sx = SX(), sy = SY();
    // Sizes use the horizontal scale in both directions, which keeps the icons square on any
    // screen shape.
    const float c = 64.0f * sx, e = 48.0f * sx, y = 650.0f * sy;
    // The three slots: previous, centre, next (left, top, right, bottom).
    const float slots[3][4] = {
        {768 * sx, y, 816 * sx, y + e}, {816 * sx, y, 880 * sx, y + c}, {880 * sx, y, 928 * sx, y + e}};
    // All icons start the frame hidden; only those placed below are shown again.
    for (strMenuIcon& icon : m_Icons) {
        icon.bVisible = 0;
        if (icon.pItem) icon.pItem->bRectValid = 0;
    }
    if (m_iIconCount <= 0) return;

    // Arrows start and hold scrolling while the button is pressed over them.
    const float arrowTop = y, arrowBottom = y + 48.0f * sx;
    if (m_bClick && m_fCursorY > arrowTop && m_fCursorY < arrowBottom) {
        // The zones are wider than the arrows. The left one runs from 706 to 816 and takes in the
        // previous icon as well; the right one, 880 to 994, takes in the next.
        if (m_fCursorX > 754 * sx - 48 * sx && m_fCursorX < 816 * sx)
            ScrollLeft();
        else if (m_fCursorX > 880 * sx && m_fCursorX < 994 * sx)
            ScrollRight();
    }

    if (m_bScrolling) {
        // One step takes a quarter of a second. The phase runs from 0 up to 1 towards the previous
        // icon and from 0 down to -1 towards the next.
        m_fScrollPhase += (m_bScrollToPrevious ? 4.0f : -4.0f) * m_fFrameTime;
        if ((m_bScrollToPrevious && m_fScrollPhase > 1.0f) || (!m_bScrollToPrevious && m_fScrollPhase <= -1.0f)) {
            // The centre changes only when the movement ends. The icon arriving in the middle slot
            // is then the new centre, so the resting layout shows no jump.
            m_iCentredIcon += m_bScrollToPrevious ? -1 : 1;
            m_bScrolling = 0;
            m_fScrollPhase = 0.0f;
        }
    }

    const D3DCOLOR sideColours[3] = {kSideIcon, kWhite, kSideIcon};
    auto place = [&](int index, int fromSlot, int toSlot, float t) {
        if (index < 0 || index >= m_iIconCount || !m_Icons[index].bUsed) return;
        // Slot -1 lies outside the row. Such an icon stays on the rectangle of its other slot and
        // only fades, from or to colour 0, so one of the two slots must be valid.
        const float* a = fromSlot >= 0 && fromSlot < 3 ? slots[fromSlot] : slots[toSlot];
        const float* b = toSlot >= 0 && toSlot < 3 ? slots[toSlot] : slots[fromSlot];
        D3DCOLOR ca = fromSlot >= 0 && fromSlot < 3 ? sideColours[fromSlot] : 0;
        D3DCOLOR cb = toSlot >= 0 && toSlot < 3 ? sideColours[toSlot] : 0;
        LayoutIcon(m_Icons[index], Lerp(a[0], b[0], t), Lerp(a[1], b[1], t), Lerp(a[2], b[2], t), Lerp(a[3], b[3], t),
                   LerpColor(ca, cb, t));
    };
    const int m = m_iCentredIcon;
    if (!m_bScrolling) {
        place(m - 1, 0, 0, 0.0f);
        place(m, 1, 1, 0.0f);
        place(m + 1, 2, 2, 0.0f);
        strMenuIcon& centre = m_Icons[m];
        if (centre.bUsed && centre.pItem) {
            // Only a centred icon at rest can be chosen; during a scroll no icon has a valid area.
            centre.pItem->bRectValid = 1;
            centre.pItem->fLeft = centre.fLeft;
            centre.pItem->fRight = centre.fRight;
            centre.pItem->fTop = centre.fTop;
            centre.pItem->fBottom = centre.fBottom;
            if (Inside(m_fCursorX, m_fCursorY, centre.fLeft, centre.fTop, centre.fRight, centre.fBottom))
                centre.dwColour = kIconHovered;
        }
    } else if (m_bScrollToPrevious) {
        const float t = m_fScrollPhase;
        // The new left icon fades in, the next two move one slot to the right, and the old right
        // icon fades out.
        place(m - 2, -1, 0, t);
        place(m - 1, 0, 1, t);
        place(m, 1, 2, t);
        place(m + 1, 2, -1, t);
    } else {
        // The phase is negative in this direction, while the interpolation needs 0 to 1.
        const float t = -m_fScrollPhase;
        place(m - 1, 0, -1, t);
        place(m, 1, 0, t);
        place(m + 1, 2, 1, t);
        place(m + 2, -1, 2, t);
    }
}

void CMenu::LayoutBackItem() {
    const float sx = SX(), sy = SY();
    m_fBackLeft = 80.0f * sx;
    m_fBackRight = m_fBackLeft + 64.0f * sx;
    m_fBackTop = 650.0f * sy;
    m_fBackBottom = m_fBackTop + 64.0f * sx;
}

void CMenu::Update() {
    Trace("CMenu::Update");
    m_fFrameTime = Engine.m_fFrameTime;
    if (m_iScreen == MENU_PROFILES && !GetMouseButtonState(0)) m_bClickLatch = 0;
    ProfileMgr.CheckAchievements();
    Trace("CMenu::Update 1");
    FadeItems();
    AnimateIcons();
    LayoutBackItem();
    UpdateCursor();
    if (m_bCityMap) UpdateCityMap();
    // The map can close the menu, and its items are then gone. The same holds after OnSelect
    // below.
    if (!m_bActive) return;
    Trace("CMenu::Update 2");
    // Items act when the button is released, on whatever is under the cursor at that moment.
    // Moving off an item before letting go cancels the choice.
    if (m_bClickPrev && !m_bClick) OnSelect();
    if (!m_bActive) return;
    // The back icon acts on the press instead, and is tested after OnSelect. Escape in OnKeyDown
    // takes the same steps, so the two must be changed together.
    if (!m_bClickPrev && m_bClick && m_bBackPresent &&
        Inside(m_fCursorX, m_fCursorY, m_fBackLeft, m_fBackTop, m_fBackRight, m_fBackBottom)) {
        RestorePreviewOnLeave();
        CmdMgr.SaveCfg();
        BuildScreen(m_iBackTarget);
        return;
    }
    Trace("CMenu::Update 3");
    // Applied on each frame so that a moved slider is heard at once. The effects are muted for as
    // long as the menu runs.
    SoundMgr.Music_SetVolume(Settings.MusicVolume);
    SoundMgr.SetVolume(0.0f);
    if (Settings.MusicOn)
        SoundMgr.Music_Resume();
    else
        SoundMgr.Music_Pause();
    if (m_iScreen == MENU_SKIN) ShowCentredSkin();
    Trace("CMenu::Update exit");
}

void CMenu::OnKeyDown(int vk) {
    // Enter chooses the centred icon wherever the mouse is, by making it the hovered item. On a
    // screen without icons Enter goes on to the code below, which the name entry needs.
    if (vk == VK_RETURN && m_iCentredIcon >= 0 && m_iCentredIcon < MENU_ICONS && m_Icons[m_iCentredIcon].bUsed &&
        m_Icons[m_iCentredIcon].pItem) {
        m_pHovered = m_Icons[m_iCentredIcon].pItem;
        OnSelect();
        return;
    }
    if (vk == VK_ESCAPE) {
        // The flag has a meaning on the options screen alone; found on another screen it is a
        // leftover and must not swallow this key press.
        if (m_bEscapeTaken && m_iScreen != MENU_OPTIONS) m_bEscapeTaken = 0;
        // Over a race Escape goes straight back to the race from any screen of the menu.
        if (!m_bFull) {
            Close();
        } else if (m_bEscapeTaken) {
            // The controls screen's keyboard poll already took this Escape.
            m_bEscapeTaken = 0;
        } else if (m_iScreen == MENU_OPTIONS_CONTROLS) {
            // One handler for Escape here: back to the options with the saved bindings.
            CmdMgr.LoadCfg();
            BuildScreen(MENU_OPTIONS);
        } else if (m_bBackPresent) {
            RestorePreviewOnLeave();
            CmdMgr.SaveCfg();
            BuildScreen(m_iBackTarget);
        } else if (m_iScreen == MENU_PROFILES) {
            // Escape during name entry returns to the profile list; on the list itself it quits
            // the program.
            if (m_iNamingSlot >= 0)
                BuildScreen(MENU_PROFILES);
            else
                Engine.RequestQuit();
        }
        return;
    }
    // While a name is being typed the remaining keys go to the editor, so the arrows and F8 have
    // no menu function.
    if (m_iScreen == MENU_PROFILES && m_iNamingSlot >= 0) {
        EditProfileName(vk);
        return;
    }
    if (vk == VK_F8)
        Engine.RequestScreenshot();
    else if (vk == VK_RIGHT)
        ScrollRight();
    else if (vk == VK_LEFT)
        ScrollLeft();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void CMenu::Render() {
    // The gamma is set only when the slider has moved: a value of 0.5 sets 1.5.
    if (m_fGammaValue != m_fGammaApplied) {
        Camera.SetGamma(m_fGammaValue * 3.0f);
        m_fGammaApplied = m_fGammaValue;
    }
    TTFont.Select(1);
    if (m_iScreen == MENU_PROFILES) {
        DrawPicture(&m_ProfilesPicture);
    } else if (m_bFull) {
        RenderShowroom();
    } else if (m_iScreen == MENU_RACE_OVER) {
        // Loaded at the screen's size by the race end.
        if (Player.m_ResultPicture.IsLoaded()) Player.m_ResultPicture.DrawAt(0, 0);
    } else if (m_Dim.IsCreated()) {
        DrawRect(m_Dim, 312 * SX(), 200 * SY(), 712 * SX(), 480 * SY(), 0x80FFFFFF);
        m_Dim.SetRect(0, 0, static_cast<float>(Settings.screenwidth), static_cast<float>(Settings.screenheight));
        m_Dim.SetColour(0xA0000000);
    }
    if (m_iScreen == MENU_OPTIONS_CONTROLS && !ScreenshotPending()) {
        UpdateControls();
        // The first call can leave for another screen, so the screen is tested again.
        if (m_iScreen == MENU_OPTIONS_CONTROLS) UpdateControls();
    }
    if (m_iScreen == MENU_PROFILES) DrawNameEntry();
    DrawItems();
    if (m_iScreen == MENU_CREDITS) DrawCredits();
    if (!ScreenshotPending()) {
        DrawIcons();
        DrawBackItem();
        // Drawn last, so the cursor lies on top of everything else in the menu.
        if (m_Cursor.IsCreated()) {
            m_Cursor.SetColour(kWhite);
            m_Cursor.BeginDraw(false);
            m_Cursor.Draw(true);
            m_Cursor.EndDraw();
        }
    }
    TTFont.Select(0);
}

void CMenu::DrawItems() {
    // The warnings, the refusal message and the sliders are drawn further down, so a screen
    // without items shows none of them.
    if (!m_pItems || ScreenshotPending()) return;
    ProfileMgr.RenderAchievementPopup();
    // The marker follows rows 36 units apart: profile 2 is marked at 284.
    if (m_iScreen == MENU_PROFILES && m_iSelectedProfile >= 0 && m_iSelectedProfile < 8)
        DrawTextV(">", 190, 212.0f + 36.0f * static_cast<float>(m_iSelectedProfile), kHovered, false);
    for (submenu* i = m_pItems; i; i = i->pNext) {
        // Pictures belong to DrawIcons, which knows their place in the row.
        if (i->iKind == ITEM_PICTURE) continue;
        if (i->bGrey) {
            DrawText(i->szText, i->fX, i->fY, WithAlpha(kGrey, i->dwAlphaBits));
            continue;
        }
        if (i->bAlt) {
            DrawText(i->szText, i->fX, i->fY, WithAlpha(kAlt, i->dwAlphaBits));
            continue;
        }
        if (i->iKind == ITEM_CAPTION) {
            DrawText(i->szText, i->fX + 2.0f, i->fY + 2.0f, WithAlpha(0xFF000000, i->dwAlphaBits));
            DrawText(i->szText, i->fX, i->fY, WithAlpha(kCaption, i->dwAlphaBits));
            continue;
        }
        D3DCOLOR colour = kItem;
        float offset = 0.0f;
        if (i == m_pHovered) colour = kHovered;
        if (i == m_pPressed) {
            colour = kPressed;
            // The text moves towards its shadow, which stays where it is, so the item looks pushed
            // in.
            offset = 1.5f;
        }
        DrawText(i->szText, i->fX + 2.0f, i->fY + 2.0f, WithAlpha(0xFF000000, i->dwAlphaBits));
        DrawText(i->szText, i->fX + offset, i->fY + offset, WithAlpha(colour, i->dwAlphaBits));
    }
    if (!Settings.PS30Detected) {
        DrawTextV(TextMgr.GetText(">WARN0"), 512, 700, 0xFFFF0000, true);
        DrawTextV(TextMgr.GetText(">WARN1"), 512, 730, 0xFFFF0000, true);
    }
    if (m_szRefusal[0]) DrawTextV(m_szRefusal, 512, 620, 0xFFFF6040, true);
    DrawSliders();
}

void CMenu::DrawSliders() {
    const float sy = SY();
    for (int i = 0; i < m_iSliderCount; ++i) {
        const float x = m_fSliderX[i], y = m_fSliderY[i], w = m_fSliderW[i], h = m_fSliderH[i];
        DrawRect(m_SliderBar, x, y + 12.0f * sy, x + w, y + h - 12.0f * sy, kWhite);
        if (!m_pSliderValue[i]) continue;
        // Works on a copy: a value out of range puts the knob at the end of the bar and is not
        // changed.
        float v = *m_pSliderValue[i];
        if (v < 0.0f) v = 0.0f;
        if (v > 1.0f) v = 1.0f;
        // The reverse of DragSliders: 0.25 on a slider at 300 with width 200 puts the knob at 350.
        const float cx = x + w * v, cy = y + 18.0f * sy;
        DrawRect(m_SliderKnob, cx - h / 2.0f, cy - h / 2.0f, cx + h / 2.0f, cy + h / 2.0f, kWhite);
    }
}

void CMenu::DrawIcons() {
    if (m_iIconCount <= 0) return;
    const float sx = SX(), sy = SY();
    for (int i = 0; i < m_iIconCount; ++i) {
        strMenuIcon& icon = m_Icons[i];
        if (!icon.bUsed || !icon.bVisible) continue;
        DrawRect(icon.Picture, icon.fLeft, icon.fTop, icon.fRight, icon.fBottom, icon.dwColour);
    }
    const float top = 650.0f * sy, bottom = top + 48.0f * sx;
    // The same zones as in AnimateIcons, so the highlight matches where a click scrolls; change
    // both together.
    const bool overLeft = Inside(m_fCursorX, m_fCursorY, 754 * sx - 48 * sx, top, 816 * sx, bottom);
    const bool overRight = Inside(m_fCursorX, m_fCursorY, 880 * sx, top, 994 * sx, bottom);
    D3DCOLOR left = overLeft ? kArrowHovered : kArrowIdle;
    D3DCOLOR right = overRight ? kArrowHovered : kArrowIdle;
    if (m_bScrolling && m_bScrollToPrevious) left = kIconHovered;
    if (m_bScrolling && !m_bScrollToPrevious) right = kIconHovered;
    DrawRect(m_ArrowLeft, 754 * sx - 48 * sx, top, 754 * sx, bottom, left);
    DrawRect(m_ArrowRight, 946 * sx, top, 994 * sx, bottom, right);
    // No caption is shown during a scroll, since the centre index still names the icon that is
    // leaving.
    if (!m_bScrolling && m_iCentredIcon >= 0 && m_iCentredIcon < m_iIconCount) {
        const char* caption = m_Icons[m_iCentredIcon].szCaption;
        float x = 850.0f * sx;
        const float half = static_cast<float>(TTFont.GetTextWidth(caption)) / 2.0f;
        const float w = static_cast<float>(Settings.screenwidth);
        // Keeps a long caption on the screen: at width 1024 and scale 1, half a width of 180 would
        // reach 1030, so the middle moves from 850 to 840.
        if (x + half > w - 4.0f * sx) x = w - 4.0f * sx - half;
        const float y = 650.0f * sy - 0.45f * 64.0f * sx;
        DrawText(caption, x + 2.0f, y + 2.0f, 0xFF000000, true);
        DrawText(caption, x, y, kWhite, true);
    }
}

void CMenu::DrawBackItem() {
    if (!m_bBackPresent) return;
    const bool over = Inside(m_fCursorX, m_fCursorY, m_fBackLeft, m_fBackTop, m_fBackRight, m_fBackBottom);
    DrawRect(m_BackPicture, m_fBackLeft, m_fBackTop, m_fBackRight, m_fBackBottom, over ? kIconHovered : kWhite);
    const float y = 650.0f * SY() - 0.45f * 64.0f * SX();
    // 112 is the middle of the icon, which starts at 80 and is 64 wide.
    DrawText(m_szBackCaption, 112.0f * SX() + 2.0f, y + 2.0f, 0xFF000000, true);
    DrawText(m_szBackCaption, 112.0f * SX(), y, kWhite, true);
}
