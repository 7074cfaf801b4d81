#pragma once
// The launcher and graphics-options dialogs shown before the device starts.
#include <cstdint>

#include "platform/win32/Win32Dialog.h"
#include "platform/win32/Win32Types.h"

extern bool g_bShowLauncher;
extern bool g_bShowVideoOptions;
extern bool g_bStartCancelled;

const int MAX_RESOLUTIONS = 64;
const int RESOLUTION_NAME_SIZE = 64;

// The screen sizes of the launcher's list, filled anew each time it opens.
extern char g_ResolutionNames[MAX_RESOLUTIONS][RESOLUTION_NAME_SIZE];
extern int32_t g_ResolutionHeights[MAX_RESOLUTIONS];
extern int32_t g_ResolutionWidths[MAX_RESOLUTIONS];
extern int32_t g_iResolutionCount;

// Controls of the launcher.
const int IDC_LAUNCHER_START = 1025;
const int IDC_LAUNCHER_EXIT = 1026;
const int IDC_LAUNCHER_OPTIONS = 1012;
const int IDC_LAUNCHER_RESOLUTION = 1011;
const int IDC_LAUNCHER_STEERING = 1013;
// Controls of the graphics options.
const int IDC_VIDEO_PS20 = 1005;
const int IDC_VIDEO_POSTPROCESS = 1006;
const int IDC_VIDEO_REDUCE = 1007;
const int IDC_VIDEO_SHADOWS = 1008;
const int IDC_VIDEO_CARSHADOWS = 1013;
const int IDC_VIDEO_TEXTURES = 1011;
const int IDC_VIDEO_SHADOWQUALITY = 1012;

// Each runs its dialog modally and returns once the dialog has ended.
void RunLauncherDialog(HINSTANCE instance, HWND parent);
void RunVideoOptionsDialog(HINSTANCE instance, HWND parent);

INT_PTR LauncherDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR VideoOptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Offers one screen size when the adapter has it.
void AddResolution(int width, int height);
// Rewrites the screen-size and steering lines of "qz.cfg" and runs them.
void RewriteSettingsScript();
// Brings the graphics options' controls in line with the settings.
void InitVideoOptionsDialog(HWND dialog);
