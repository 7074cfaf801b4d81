#pragma once
// Seams between the layer's own parts; never included by the system's code.
#include "platform/win32/Win32Types.h"

struct SDL_Window;

namespace win32 {

// The SDL window behind a window handle made by CreateWindow (null for an unknown handle).
SDL_Window* SdlWindowOf(HWND hWnd);
// The one main window the program made, or null.
HWND MainWindow();

}
