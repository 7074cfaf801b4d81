/*
 * Shows the two start-up dialogs and carries the choices made in them into the global Settings and
 * the script "qz.cfg". Opening the launcher lists the screen sizes the adapter offers and the game
 * controllers; its Start and options buttons store the chosen size in Settings before the script
 * is rewritten. The graphics dialog writes each click into Settings at once and then brings its
 * controls in line again. The outcome travels through the three global flags, since the results of
 * the dialog calls are dropped.
 */
#include "core/Launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Helpers.h"
#include "core/Input.h"
#include "core/Settings.h"
#include "core/TextMgr.h"
#include "platform/d3d9/D3D9.h"
#include "platform/win32/Win32.h"

bool g_bShowLauncher = false;
bool g_bShowVideoOptions = false;
// Raised as soon as the launcher opens and lowered by Start, by the options button and by the
// opening of the graphics options, so a launcher that ends in some other way counts as cancelled.
bool g_bStartCancelled = false;

// Entry i of the names, heights and widths describes one size. The first empty name ends the list.
char g_ResolutionNames[MAX_RESOLUTIONS][RESOLUTION_NAME_SIZE];
int32_t g_ResolutionHeights[MAX_RESOLUTIONS];
int32_t g_ResolutionWidths[MAX_RESOLUTIONS];
int32_t g_iResolutionCount = 0;

namespace {

const char* const kSettingsScript = "qz.cfg";
const char* const kSettingsBackup = "qz.bak";
const int kScriptLineSize = 512;
const char* const kBuildLabel = " ver 1.28, 20 VII 2009.";
const int kLastSizeIndex = MAX_RESOLUTIONS - 1;

// The candidates in the launcher's order. 1680 x 1050 stands only once: a second entry would list
// the size twice.
const int kCandidateSizes[][2] = {{640, 480},   {800, 600},  {1024, 768},  {1280, 720},  {1280, 1024}, {1366, 768},
                                  {1680, 1050}, {1440, 900}, {1600, 1200}, {1920, 1080}, {1920, 1200}, {2048, 1536}};

const DLGITEMTEMPLATE kLauncherItems[] = {
    {DLGK_PICTURE, -1, 4, 4, 239, 147, nullptr, nullptr},
    {DLGK_GROUPBOX, -1, 248, 0, 120, 31, nullptr, nullptr},
    {DLGK_LABEL, 1027, 250, 7, 114, 8, "Kestrin 2 demo.", nullptr},
    {DLGK_LABEL, 1028, 250, 19, 112, 8, "build.", nullptr},
    {DLGK_LABEL, 1030, 246, 35, 108, 9, "Screen resolution:", nullptr},
    {DLGK_DROPDOWNLIST, IDC_LAUNCHER_RESOLUTION, 248, 46, 120, 63, nullptr, nullptr},
    {DLGK_PUSHBUTTON, IDC_LAUNCHER_OPTIONS, 248, 65, 120, 14, "Opcje grafiki", "options"},
    {DLGK_LABEL, 1032, 246, 83, 108, 9, "Sterowanie", nullptr},
    {DLGK_DROPDOWNLIST, IDC_LAUNCHER_STEERING, 248, 94, 120, 63, nullptr, nullptr},
    {DLGK_DEFPUSHBUTTON, IDC_LAUNCHER_START, 248, 120, 120, 15, "Start!", "start"},
    {DLGK_PUSHBUTTON, IDC_LAUNCHER_EXIT, 248, 137, 120, 14, "Exit", "exit"},
};
const DLGTEMPLATE kLauncherDialog = {
    371, 155, 9, false, kLauncherItems, static_cast<int>(sizeof kLauncherItems / sizeof kLauncherItems[0])};

// Ids need to differ only within one dialog: 1011, 1012, 1013 and 1032 belong to other controls in
// the launcher. In the texts, a letter that is also a hex digit is written as an escape when it
// follows one, because "\xf3b" would be read as a single escape.
const DLGITEMTEMPLATE kVideoItems[] = {
    {DLGK_CENTREDLABEL, 1033, 27, 7, 175, 8, "Kestrin 2 - opcje wy\x9cwietlania obrazu.", nullptr},
    {DLGK_CHECKBOX, IDC_VIDEO_PS20, 18, 23, 112, 10, "Pixel Shader 2.0", nullptr},
    {DLGK_GROUPBOX, -1, 7, 36, 233, 125, nullptr, nullptr},
    {DLGK_CHECKBOX, IDC_VIDEO_POSTPROCESS, 18, 51, 93, 10, "Obr\xf3\x62ka obrazu", nullptr},
    {DLGK_CHECKBOX, IDC_VIDEO_SHADOWS, 18, 65, 115, 10, "Cienie obiekt\xf3w", nullptr},
    {DLGK_CHECKBOX, IDC_VIDEO_CARSHADOWS, 28, 79, 104, 10, "Cienie samochod\xf3w", nullptr},
    {DLGK_LABEL, 1029, 18, 96, 112, 8, "Jako\x9c\xe6 tekstur \x9cwiata:", nullptr},
    {DLGK_LABEL, 1032, 18, 128, 130, 8, "Jako\x9c\xe6 cieni:", nullptr},
    {DLGK_DROPDOWNLIST, IDC_VIDEO_SHADOWQUALITY, 18, 141, 136, 51, nullptr, nullptr},
    {DLGK_DROPDOWNLIST, IDC_VIDEO_TEXTURES, 18, 109, 136, 53, nullptr, nullptr},
    {DLGK_CHECKBOX, IDC_VIDEO_REDUCE, 18, 167, 220, 10,
     "Zmniejsz ilo\x9c\xe6 obiekt\xf3w i odleg\xb3o\x9c\xe6 wy\x9cwietlania", nullptr},
    {DLGK_LABEL, 1034, 30, 177, 175, 8, "(polecane dla s\xb3\x61\x62szych komputer\xf3w)", nullptr},
    {DLGK_DEFPUSHBUTTON, IDOK, 18, 193, 75, 14, "OK", "ok"},
};
const DLGTEMPLATE kVideoDialog = {247,  214,         10,
                                  true, kVideoItems, static_cast<int>(sizeof kVideoItems / sizeof kVideoItems[0])};

struct DlgText {
    int id;
    const char* key;
};
const DlgText kLauncherTexts[] = {{1027, ">GameName"}, {IDC_LAUNCHER_OPTIONS, ">M96"}, {1030, ">Lt01"},
                                  {1032, ">Lt02"},     {IDC_LAUNCHER_START, ">Lt09"},  {IDC_LAUNCHER_EXIT, ">Lt11"}};
const DlgText kVideoTexts[] = {{IDOK, ">MOK"},
                               {1033, ">M96"},
                               {IDC_VIDEO_REDUCE, ">Lt12"},
                               {1034, ">Lt13"},
                               {IDC_VIDEO_POSTPROCESS, ">Lt14"},
                               {IDC_VIDEO_SHADOWS, ">Lt15"},
                               {IDC_VIDEO_CARSHADOWS, ">Lt16"},
                               {1029, ">Lt17"},
                               {1032, ">Lt18"}};

template <size_t N>
void SetTexts(HWND dialog, const DlgText (&texts)[N]) {
    for (const DlgText& t : texts) SetDlgItemText(dialog, t.id, TextMgr.GetText(t.key));
}

int ListSelection(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0)); }

void AddListEntry(HWND dialog, int id, const char* text) {
    SendDlgItemMessage(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void FillQualityList(HWND dialog, int id, const char* const (&keys)[3], int32_t selection) {
    // InitVideoOptionsDialog fills the lists again after each checkbox click; without this reset
    // three more entries would be added each time.
    SendDlgItemMessage(dialog, id, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < 3; ++i)
        SendDlgItemMessage(dialog, id, CB_INSERTSTRING, static_cast<WPARAM>(i),
                           reinterpret_cast<LPARAM>(TextMgr.GetText(keys[i])));
    SendDlgItemMessage(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

void CheckAs(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void Enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

void InitLauncherDialog(HWND dialog) {
    BringWindowToTop(dialog);
    g_bStartCancelled = true;
    // The listing loop below stops at the first empty name, so the names of an earlier opening
    // must be wiped, or a shorter list would run on into old entries.
    std::memset(g_ResolutionNames, 0, sizeof g_ResolutionNames);
    g_iResolutionCount = 0;
    for (const auto& size : kCandidateSizes) AddResolution(size[0], size[1]);

    int selected = 0;
    // List positions equal array indexes, which lets ApplyChosenSize use the selection as an
    // index. When no listed size matches Settings, the first entry is selected.
    for (int i = 0; i < MAX_RESOLUTIONS && g_ResolutionNames[i][0]; ++i) {
        AddListEntry(dialog, IDC_LAUNCHER_RESOLUTION, g_ResolutionNames[i]);
        if (g_ResolutionHeights[i] == Settings.screenheight && g_ResolutionWidths[i] == Settings.screenwidth)
            selected = i;
    }
    SendDlgItemMessage(dialog, IDC_LAUNCHER_RESOLUTION, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);

    CmdMgr.LoadCfg();
    AddListEntry(dialog, IDC_LAUNCHER_STEERING, TextMgr.GetText(">Lt03"));
    for (int i = 0; i < Input.m_iDeviceCount; ++i) AddListEntry(dialog, IDC_LAUNCHER_STEERING, Input.GetDeviceName(i));
    // Entry 0 is the fixed text and entry n is controller n - 1, so with two controllers 0 to 2
    // are valid. The unsigned comparison catches both ends: 3 is too large, and -1 turns into
    // 4294967295. Either falls back to 0.
    if (static_cast<uint32_t>(Settings.steering) >= static_cast<uint32_t>(Input.m_iDeviceCount + 1))
        Settings.steering = 0;
    SendDlgItemMessage(dialog, IDC_LAUNCHER_STEERING, CB_SETCURSEL, static_cast<WPARAM>(Settings.steering), 0);

    SetTexts(dialog, kLauncherTexts);
    SetDlgItemText(dialog, 1028, kBuildLabel);
}

// With no size listed there is nothing to choose: the settings keep their size.
void ApplyChosenSize(HWND dialog) {
    if (g_iResolutionCount == 0) return;
    const int selection = ListSelection(dialog, IDC_LAUNCHER_RESOLUTION);
    const int index = (selection >= 0 && selection < kLastSizeIndex) ? selection : kLastSizeIndex;
    Settings.screenheight = g_ResolutionHeights[index];
    Settings.screenwidth = g_ResolutionWidths[index];
    // The scales are relative to 1024 x 768, as 0.0009765625 is 1/1024: 1280 x 720 gives 1.25 and
    // 0.9375.
    Settings.ScreenScaleX = static_cast<float>(Settings.screenwidth) * 0.0009765625f;
    Settings.ScreenScaleY = static_cast<float>(Settings.screenheight) / 768.0f;
}

// Empties the queue up to the WM_QUIT that the dialog procedure posts on WM_DESTROY. Left there,
// that message would end the next message loop at once.
void PumpUntilQuit() {
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// Every byte of a file; false when it does not open or a read fails.
bool ReadWholeFile(const char* path, std::string* out) {
    // Binary mode keeps line ends as they are, so two files can be compared byte for byte.
    FILE* f = FileOpen(path, "rb");
    if (!f) return false;
    out->clear();
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->append(chunk, n);
    // fread gives 0 both at the end and on an error; ferror tells them apart and must be asked
    // before the file is closed. An empty file counts as read.
    const bool read = !std::ferror(f);
    std::fclose(f);
    return read;
}

}

void AddResolution(int width, int height) {
    // Without the Direct3D object, or with all 64 slots taken, nothing is added, so g_pD3D must
    // exist before the launcher opens for it to list a size.
    if (g_iResolutionCount > MAX_RESOLUTIONS - 1 || !g_pD3D) return;
    const UINT modes = g_pD3D->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8);
    if (modes == 0) return;
    for (UINT i = 0;; ++i) {
        if (i >= modes) return;
        D3DDISPLAYMODE mode;
        if (FAILED(g_pD3D->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, i, &mode))) return;
        // The adapter reports the same size once for each refresh rate; leaving at the first match
        // lists it a single time.
        if (static_cast<int>(mode.Width) == width && static_cast<int>(mode.Height) == height) break;
    }
    std::snprintf(g_ResolutionNames[g_iResolutionCount], RESOLUTION_NAME_SIZE, "%ix%i", width, height);
    g_ResolutionHeights[g_iResolutionCount] = height;
    g_ResolutionWidths[g_iResolutionCount] = width;
    ++g_iResolutionCount;
}

// The new script is made from "qz.bak" only when the copy holds every byte of "qz.cfg" (a full disk
// makes a short copy), and is written beside "qz.cfg" and renamed over it, so a failed write, or a
// "qz.cfg" that cannot be written, leaves it as it was.
void RewriteSettingsScript() {
    std::string original, copy;
    if (!ReadWholeFile(kSettingsScript, &original)) return;
    // The copy is read back and compared, since success of CopyFile alone is not taken as proof.
    // FALSE lets it replace a backup left by an earlier run.
    if (!CopyFile(kSettingsScript, kSettingsBackup, FALSE) || !ReadWholeFile(kSettingsBackup, &copy) ||
        copy != original) {
        DeleteFile(kSettingsBackup);
        return;
    }
    FILE* backup = FileOpen(kSettingsBackup, "r");
    if (!backup) return;
    FileReplacement script(kSettingsScript);
    if (!script.File()) {
        std::fclose(backup);
        return;
    }
    int sizeIndex = 0;
    // Looks for the slot that holds the size in Settings; index 0 stands when none matches, so the
    // first listed size is then written.
    for (int i = 0; i < kLastSizeIndex; ++i)
        if (g_ResolutionHeights[i] == Settings.screenheight && g_ResolutionWidths[i] == Settings.screenwidth) {
            sizeIndex = i;
            break;
        }
    // With no size listed the size lines stay as they are: an empty slot would write a size of 0.
    const bool sized = g_iResolutionCount > 0;
    char line[kScriptLineSize + 1];
    while (!std::feof(backup)) {
        int length = ReadScriptLine(backup, line, kScriptLineSize);
        // The new line is also run, so that the script and the running program hold the same
        // number. length takes the count from snprintf, because WriteLine is told how many
        // characters to write.
        if (sized && IsKeyword(line, "screenwidth")) {
            length = std::snprintf(line, sizeof line, "ScreenWidth %d", g_ResolutionWidths[sizeIndex]);
            Console.ExecLine(line);
        }
        if (sized && IsKeyword(line, "screenheight")) {
            length = std::snprintf(line, sizeof line, "ScreenHeight %d", g_ResolutionHeights[sizeIndex]);
            Console.ExecLine(line);
        }
        if (IsKeyword(line, "steering")) {
            length = std::snprintf(line, sizeof line, "steering %d", Settings.steering);
            Console.ExecLine(line);
        }
        if (length > 0) WriteLine(script.File(), line, static_cast<size_t>(length), kScriptLineSize);
    }
    const bool read = !std::ferror(backup);
    std::fclose(backup);
    // The backup goes only after the new script is in place. If reading or the commit fails, it
    // stays on disk as a full copy of the old script.
    if (read && script.Commit()) DeleteFile(kSettingsBackup);
}

INT_PTR LauncherDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: InitLauncherDialog(dialog); return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_LAUNCHER_START:
            ApplyChosenSize(dialog);
            Settings.steering = ListSelection(dialog, IDC_LAUNCHER_STEERING);
            // List entry 0 gives -1, an index that IsDeviceSelected counts as no controller; entry
            // 1 gives device 0.
            Input.SelectDevice(Settings.steering - 1);
            CmdMgr.SaveCfg();
            RewriteSettingsScript();
            // EndDialog only asks for the end: the rest of the case still runs, so the flag is set
            // before RunLauncherDialog returns.
            EndDialog(dialog, IDOK);
            g_bStartCancelled = false;
            return TRUE;
        case IDC_LAUNCHER_OPTIONS:
            ApplyChosenSize(dialog);
            RewriteSettingsScript();
            EndDialog(dialog, 0);
            g_bShowVideoOptions = true;
            g_bStartCancelled = false;
            return TRUE;
        // Closing the launcher by the system's keystroke leaves as Exit does.
        case IDC_LAUNCHER_EXIT:
        case IDCANCEL:
            g_bStartCancelled = true;
            EndDialog(dialog, IDOK);
            return TRUE;
        default: return FALSE;
        }
    case WM_DESTROY: PostQuitMessage(0); return TRUE;
    default: return FALSE;
    }
}

// More than a display step: it also forces settings that depend on each other into a matching
// combination. It runs when the dialog opens and again after each checkbox click.
void InitVideoOptionsDialog(HWND dialog) {
    GlobalSettings& s = Settings;
    s.DepthOfField = false;
    if (s.UsePS30) {
        CheckAs(dialog, IDC_VIDEO_PS20, false);
        Enable(dialog, IDC_VIDEO_POSTPROCESS, true);
        Enable(dialog, IDC_VIDEO_SHADOWS, true);
        Enable(dialog, IDC_VIDEO_CARSHADOWS, true);
        CheckAs(dialog, IDC_VIDEO_POSTPROCESS, s.PostProcess);
        // Car shadows need object shadows. The box was enabled just above, so it has to be
        // disabled after that, and the setting is cleared so that it does not come back by itself
        // when object shadows are turned on again.
        if (!s.DrawShadows) {
            s.CarShadows = false;
            Enable(dialog, IDC_VIDEO_CARSHADOWS, false);
        }
        CheckAs(dialog, IDC_VIDEO_SHADOWS, s.DrawShadows);
        CheckAs(dialog, IDC_VIDEO_CARSHADOWS, s.CarShadows);
    } else {
        // Without UsePS30 the effects are cleared in Settings, not merely greyed out; switching it
        // back on enables the boxes but leaves them unticked.
        s.VideoFlag13 = s.CarShadows = s.ShadowMapsOn = s.DrawShadows = false;
        s.DepthOfField = s.PostProcess = s.HighDetail = s.UsePS30Passes = false;
        CheckAs(dialog, IDC_VIDEO_PS20, true);
        for (const int id : {IDC_VIDEO_POSTPROCESS, IDC_VIDEO_SHADOWS, IDC_VIDEO_CARSHADOWS}) {
            CheckAs(dialog, id, false);
            Enable(dialog, id, false);
        }
    }
    CheckAs(dialog, IDC_VIDEO_REDUCE, s.ReduceObjects);
    // Both follow from two boxes and have none of their own: with UsePS30 on and ReduceObjects
    // ticked they are off, and unticking ReduceObjects turns them on.
    s.UsePS30Passes = s.HighDetail = s.UsePS30 && !s.ReduceObjects;
    SetTexts(dialog, kVideoTexts);
    const char* const shadowKeys[3] = {">Lv01", ">Lv02", ">Lv03"};
    const char* const textureKeys[3] = {">Lv04", ">Lv05", ">Lv06"};
    FillQualityList(dialog, IDC_VIDEO_SHADOWQUALITY, shadowKeys, s.ShadowQuality);
    FillQualityList(dialog, IDC_VIDEO_TEXTURES, textureKeys, s.TextureQuality);
    s.VideoFlag14 = true;
    s.DepthOfField = false;
}

INT_PTR VideoOptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    GlobalSettings& s = Settings;
    switch (message) {
    case WM_INITDIALOG:
        BringWindowToTop(dialog);
        g_bStartCancelled = false;
        InitVideoOptionsDialog(dialog);
        return TRUE;
    // Checkbox cases break out to the refresh at the end, because one box can enable or clear
    // others; list cases return at once, as no other control depends on them. OK only adds the
    // save, since the values are already in Settings.
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_VIDEO_PS20: s.UsePS30 = !Checked(dialog, IDC_VIDEO_PS20); break;
        case IDC_VIDEO_POSTPROCESS: s.PostProcess = Checked(dialog, IDC_VIDEO_POSTPROCESS); break;
        case IDC_VIDEO_REDUCE: s.ReduceObjects = Checked(dialog, IDC_VIDEO_REDUCE); break;
        case IDC_VIDEO_SHADOWS: s.DrawShadows = Checked(dialog, IDC_VIDEO_SHADOWS); break;
        case IDC_VIDEO_CARSHADOWS: s.CarShadows = Checked(dialog, IDC_VIDEO_CARSHADOWS); break;
        case IDC_VIDEO_TEXTURES: s.TextureQuality = ListSelection(dialog, IDC_VIDEO_TEXTURES); return TRUE;
        case IDC_VIDEO_SHADOWQUALITY: s.ShadowQuality = ListSelection(dialog, IDC_VIDEO_SHADOWQUALITY); return TRUE;
        case IDOK:
            g_bStartCancelled = false;
            g_bShowLauncher = true;
            g_bShowVideoOptions = false;
            g_D3DMain.SaveVideoConfig();
            EndDialog(dialog, IDOK);
            return TRUE;
        // Closing by the system's keystroke goes back to the launcher without saving.
        case IDCANCEL:
            g_bShowLauncher = true;
            g_bShowVideoOptions = false;
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default: return FALSE;
        }
        InitVideoOptionsDialog(dialog);
        return TRUE;
    case WM_DESTROY: PostQuitMessage(0); return TRUE;
    default: return FALSE;
    }
}

void RunLauncherDialog(HINSTANCE instance, HWND parent) {
    // The call blocks until the dialog is destroyed, so the quit message from WM_DESTROY is
    // already waiting when the loop starts.
    DialogBoxIndirectParam(instance, &kLauncherDialog, parent, LauncherDlgProc, 0);
    PumpUntilQuit();
}

void RunVideoOptionsDialog(HINSTANCE instance, HWND parent) {
    DialogBoxIndirectParam(instance, &kVideoDialog, parent, VideoOptionsDlgProc, 0);
    PumpUntilQuit();
}
