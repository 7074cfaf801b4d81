#pragma once
// Seams between the layer's own parts; never included by the system's code.
#include <cstdint>
#include <string>

#include "platform/win32/Win32Window.h"

struct SDL_Window;

// A window of the layer; dialogs and their controls have records of their own (Dialog.cpp).
struct HWND__ {
    SDL_Window* sdl = nullptr;
    WNDPROC proc = nullptr;
    std::string className;
    std::string title;
    int lockFd = -1;  // held while the window exists: the single-instance test of other processes
    std::string lockPath;
    bool destroyed = false;
};

namespace win32 {

// The SDL window behind a window handle made by CreateWindow (null for an unknown handle).
SDL_Window* SdlWindowOf(HWND hWnd);
// Starts SDL's video and event subsystems once (the offscreen driver when headless); false when
// SDL cannot start.
bool EnsureSdlVideo();
// True when the program runs without a display (QZ_HEADLESS=1 or no display to open).
bool IsHeadless();
// Observers of every SDL event the message pump takes (input devices read their events here);
// the argument is the SDL_Event.
typedef void (*SdlEventObserver)(const void* sdlEvent);
void AddSdlEventObserver(SdlEventObserver observer);
// Appends a line to "!error.txt" in the current directory.
void AppendErrorLog(const char* line);
// The one main window the program made, or null.
HWND MainWindow();
// The data directory the program runs in (the current directory, resolved).
std::string DataDirectory();
// The path of a lock file ("window", "mutex") of a name, for the current user, data directory and
// QZ_INSTANCE_KEY.
std::string InstanceLockPath(const char* kind, const std::string& name);
// A lock file this process made is removed when the process exits, or earlier by RemoveLockFile.
void RemoveLockFileAtExit(const std::string& path);
void RemoveLockFile(const std::string& path);
// Real time from the process start, whatever the test controls say (waits with a time-out use it).
int64_t NanosSinceStart();

}
