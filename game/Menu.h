#pragma once
// The front-end and pause menus: screens of text items, a carousel of picture icons, sliders bound
// to float settings and a back icon, driven by the mouse cursor, the keyboard and the frame clock.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "platform/win32/Win32Types.h"
#include "render/Rect.h"
#include "render/Surface.h"

enum MenuScreen {
    MENU_QUIT_CONFIRM = 8,
    MENU_PROFILES = 9,
    MENU_MAIN = 10,
    MENU_DIFFICULTY = 11,
    MENU_RACE_DETAILS = 12,
    MENU_PAUSE = 13,
    MENU_RACE_OVER = 14,
    MENU_CITY_MAP = 30,
    MENU_GARAGE = 40,
    MENU_CHANGE_TRUCK = 41,
    MENU_BUY_TRUCK = 42,
    MENU_SELL_TRUCK = 43,
    MENU_WORKSHOP = 50,
    MENU_REPAIR = 51,
    MENU_TUNING = 52,
    MENU_TUNING_ENGINE = 520,
    MENU_TUNING_BRAKES = 521,
    MENU_TUNING_SUSPENSION = 522,
    MENU_PAINT = 523,
    MENU_SKIN = 524,
    MENU_ACHIEVEMENTS = 60,
    MENU_OPTIONS = 70,
    MENU_OPTIONS_VIDEO = 71,
    MENU_OPTIONS_SOUND = 72,
    MENU_OPTIONS_CONTROLS = 73,
    MENU_OPTIONS_GAME = 74,
    MENU_CREDITS = 80,
};

// The names the game object uses.
const int MENU_SCREEN_MAIN = MENU_MAIN;
const int MENU_SCREEN_PAUSE = MENU_PAUSE;
const int MENU_SCREEN_RACE_OVER = MENU_RACE_OVER;

const int MENU_ITEM_TEXT = 130;
const int MENU_ICONS = 64;
const int MENU_SLIDERS = 16;
const int MENU_RACE_PINS = 32;
const int MENU_PREVIEW_TRUCKS = 5;
const int MENU_NAME_SIZE = 32;
const int MENU_CONTROL_ROWS = 15;
const int MENU_DESCRIPTION_SIZE = 256;

enum { ITEM_CAPTION = 0, ITEM_SELECTABLE = 1, ITEM_PICTURE = 3 };

struct submenu {
    int32_t iOrdinal;
    int32_t iKind;
    int32_t iId;
    uint8_t bGrey;
    uint8_t bAlt;
    char szText[MENU_ITEM_TEXT];
    float fX, fY;
    float fAlpha;
    uint32_t dwAlphaBits;
    float fXUnaligned;
    float fWidth;
    uint8_t bRectValid;
    float fLeft, fRight, fTop, fBottom;
    submenu* pPrev;
    submenu* pNext;
};

struct strMenuIcon {
    uint8_t bUsed;
    uint8_t bVisible;
    submenu* pItem;
    char szCaption[64];
    ERect Picture;
    // The rectangle laid out this frame (pixels) and its colour.
    float fLeft, fTop, fRight, fBottom;
    D3DCOLOR dwColour;
};

struct strRacePin {
    int32_t iIcon;
    int32_t iRace;
    float fLeft, fTop, fRight, fBottom;
    float fCentreX, fCentreY;
    uint32_t dwColour;
};

struct strRace;

class CMenu {
public:
    CMenu();
    virtual ~CMenu();

    // Called from outside the menu.
    void Open(int screen, bool full);
    void Close();
    void Update();
    void Render();
    void OnKeyDown(int vk);
    void OnEnterWorld();
    void OnExitWorld();
    void LayoutRacePins();
    // Leaves the world for a front end opened during this frame; the main loop calls it after the
    // frame's render.
    void EndFrame();

    // The machinery of the screens.
    void BuildScreen(int screen);
    void OnSelect();
    int AddItem(int kind, const char* text, float x, float y, bool centre, int id, bool grey, bool right, bool alt);
    // The virtual-screen form: (x, y) on 1024 x 768.
    int AddItemV(int kind, const char* text, float x, float y, bool centre = true, int id = -1, bool grey = false,
                 bool right = false, bool alt = false);
    void AddIconItem(const char* textureFile, const char* caption);
    void SetBackItem(const char* textureFile, const char* caption, int target);
    void ClearItems();
    void ScrollLeft();
    void ScrollRight();
    void AddSlider(float x, float y, float width, float height, float* value);
    // The item of an ordinal on the current screen, or null.
    submenu* FindItem(int ordinal) const;

    // Per-frame steps (public so that the screens' tests drive them).
    void UpdateCursor();
    void FadeItems();
    void AnimateIcons();
    void LayoutBackItem();
    void DragSliders();
    void DrawItems();
    void DrawSliders();
    void DrawIcons();
    void DrawBackItem();
    void LoadFrontEndResources();
    void ReleaseFrontEndResources();
    void DrawLoadingScreen();
    void LoadPicture(ESurface* picture, const char* file);
    void DrawPicture(ESurface* picture);
    bool ScreenshotPending() const;

    // Race selection.
    void ListRaces();
    void SetRacePin(int pin, strRace* race, int index);
    void DescribeRacePin(int pin);
    void DrawCityMap();
    void UpdateCityMap();
    void StartRace(int pin);
    void BuildRaceDetails();

    // Profiles.
    void BuildProfiles();
    void SelectProfiles(int ordinal);
    void BuildDifficulty();
    void EditProfileName(int vk);
    void DrawNameEntry();
    void OnProfileLoaded();

    // Garage and workshop.
    void LoadShowroom();
    void LoadPreviewTrucks();
    void RefreshPreviewTrucks();
    void DeletePreviewTrucks();
    void RenderShowroom();
    void BuildGarageScreen(int screen);
    void SelectGarageScreen(int ordinal);
    // Shows why a purchase was refused until the next screen is built.
    void Refuse(const char* key);
    // Pays from the current profile's money; false, with the refusal shown, when it is short.
    bool Pay(int price);
    int RepairCost() const;
    int UpgradeLevel(int kind) const;
    static int UpgradePrice(int kind, int level);
    // Leaving the paint or skin screen puts the truck record's colour or skin back on the preview.
    void RestorePreviewOnLeave();
    void ShowCentredSkin();

    // Options and information screens.
    void BuildInfoScreen(int screen);
    void SelectInfoScreen(int ordinal);
    void UpdateControls();
    void DrawCredits();
    void Restart();

    uint8_t m_bFull;
    uint8_t m_bActive;
    int32_t m_iScreen;

    submenu* m_pItems;
    submenu* m_pHovered;
    submenu* m_pPressed;
    int32_t m_iOrdinal;

    strMenuIcon m_Icons[MENU_ICONS];
    int32_t m_iIconCount;
    int32_t m_iCentredIcon;
    uint8_t m_bScrolling;
    uint8_t m_bScrollToPrevious;
    float m_fScrollPhase;

    float m_fSliderX[MENU_SLIDERS], m_fSliderY[MENU_SLIDERS], m_fSliderW[MENU_SLIDERS], m_fSliderH[MENU_SLIDERS];
    float* m_pSliderValue[MENU_SLIDERS];
    int32_t m_iSliderCount;

    uint8_t m_bBackPresent;
    ERect m_BackPicture;
    char m_szBackCaption[64];
    int32_t m_iBackTarget;
    float m_fBackLeft, m_fBackRight, m_fBackTop, m_fBackBottom;

    float m_fCursorX, m_fCursorY;
    ERect m_Cursor;
    uint8_t m_bClick, m_bClickPrev, m_bClickLatch;
    float m_fFrameTime;
    float m_fGammaValue, m_fGammaApplied;
    uint8_t m_bDim;

    // Garage and workshop.
    HOBJECT m_hPreviewTrucks[MENU_PREVIEW_TRUCKS];
    int32_t m_iPreviewTruck;
    int32_t m_iBuySlot;
    int32_t m_iShowroomScene;
    float m_fShowroomTargetHeading, m_fShowroomHeading;
    HOBJECT m_hGarage, m_hWorkshop, m_hWheels[4];
    int32_t m_iSkinPrice[3];
    char m_szSkinHint[2][256];
    char m_szNoTruck[128];
    char m_szRefusal[128];

    // Race selection.
    strRacePin m_Pins[MENU_RACE_PINS];
    int32_t m_iSelectedPin;
    int32_t m_iPinCount;
    uint8_t m_bCityMap;
    char m_szDescription[4][MENU_DESCRIPTION_SIZE];

    // Profiles.
    int32_t m_iNamingSlot;
    char m_szName[MENU_NAME_SIZE];
    int32_t m_iNameCursor;
    int32_t m_iSelectedProfile;
    int32_t m_iDeleteProfile;

    // The controls screen's capture.
    uint8_t m_bWaitingForKey;
    uint8_t m_bButtonLatch;
    int32_t m_iRebindRow;
    int32_t m_iRebindColumn;

    float m_fCreditsScroll;
    // The race end's four result lines.
    uint8_t m_bLeaveWorldPending;
    uint8_t m_bEscapeTaken;

    // Front-end pictures.
    ESurface m_LoadingPicture;
    ESurface m_ProfilesPicture;
    ERect m_Dim;
    ERect m_Frame;
    ERect m_Logo;
    ERect m_SliderBar, m_SliderKnob;
    ERect m_ArrowLeft, m_ArrowRight;
    ERect m_PanelIcons[5];
    ERect m_CityPictures[3];
    ERect m_PinIcons[7];
    uint8_t m_bResourcesLoaded;

private:
    void BuildMain();
    void SelectMain(int ordinal);
    void DrawText(const char* text, float x, float y, D3DCOLOR colour, bool centre = false);
    void DrawTextV(const char* text, float vx, float vy, D3DCOLOR colour, bool centre = true);
    void LayoutIcon(strMenuIcon& icon, float left, float top, float right, float bottom, D3DCOLOR colour);
};

// Applies the skin (0..2) of its truck model to a preview or player truck object; with the hint the
// two hint lines of the skin screen name the replacement textures.
void SetSkin(HOBJECT truck, int skin, bool withHint);

// The fee and the three prizes of a race by its cargo type and kind.
void RaceFeeAndPrizes(int cargo, bool opponents, int32_t* fee, int32_t prizes[3]);
// Whether a truck slot may take a race of a cargo type.
bool TruckTakesCargo(int truckSlot, int cargo);

// The rows of the controls screen: the command and its label key.
struct strControlRow {
    int32_t iCommand;
    const char* szLabel;
};
extern const strControlRow g_ControlRows[MENU_CONTROL_ROWS];

extern CMenu Menu;
