#pragma once
// The program's entry point, its window and window procedure, start-up, main loop and shutdown.
#include "platform/win32/Win32.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
LRESULT WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT MessageHook(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void QuitGame();
void PlayIntroMovie(const char* fileName);

extern HWND g_hMainWindow;
extern HINSTANCE g_hInstance;
extern bool g_bQuitDone;
