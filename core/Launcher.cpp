#include "core/Launcher.h"

#include "core/D3DMain.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Window.h"

bool g_bShowLauncher = false;
bool g_bShowVideoOptions = false;
bool g_bStartCancelled = false;

// The dialogs take the button the modal-dialog runner reports ("start", "options", "exit" for the
// launcher; "ok" for the graphics options); without an answer the default button is taken.
void RunLauncherDialog(HINSTANCE, HWND hWnd) {
    g_bStartCancelled = true;
    const std::string answer = RunModalDialog(hWnd, "start");
    if (StrCmpNoCase(answer.c_str(), "options") == 0) {
        g_bShowVideoOptions = true;
        g_bStartCancelled = false;
    } else if (StrCmpNoCase(answer.c_str(), "start") == 0) {
        g_bStartCancelled = false;
    }
}

void RunVideoOptionsDialog(HINSTANCE, HWND hWnd) {
    g_bStartCancelled = false;
    const std::string answer = RunModalDialog(hWnd, "ok");
    if (StrCmpNoCase(answer.c_str(), "exit") == 0 || StrCmpNoCase(answer.c_str(), "cancel") == 0) {
        g_bStartCancelled = true;
        return;
    }
    g_D3DMain.SaveVideoConfig();
    g_bStartCancelled = false;
    g_bShowVideoOptions = false;
    g_bShowLauncher = true;
}
