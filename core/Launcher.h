#pragma once
// The launcher and graphics-options dialogs shown before the device starts.
#include "platform/win32/Win32Types.h"

extern bool g_bShowLauncher;
extern bool g_bShowVideoOptions;
extern bool g_bStartCancelled;

// Each runs its dialog modally and returns once the dialog has ended.
void RunLauncherDialog(HINSTANCE instance, HWND parent);
void RunVideoOptionsDialog(HINSTANCE instance, HWND parent);
