#pragma once
// Windows, the message queue, timers, message boxes and display modes, over SDL2.
#include <string>

#include "platform/win32/Win32Types.h"

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void* HICON;
typedef void* HCURSOR;
typedef void* HBRUSH;
typedef void* HMENU;
typedef void* HDC;

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ACTIVATEAPP 0x001C
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_APP 0x8000

#define WA_INACTIVE 0
#define WA_ACTIVE 1

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_POPUP 0x80000000u
#define WS_VISIBLE 0x10000000u
#define CW_USEDEFAULT ((int)0x80000000)
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define COLOR_WINDOW 5
#define IDC_ARROW ((LPCSTR)32512)

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define IDOK 1

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSEX {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

// The instance handle of the program (one module).
HINSTANCE GetModuleHandle(LPCSTR moduleName);
HICON LoadIcon(HINSTANCE hInstance, int resourceId);
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR cursorName);
HBRUSH GetSysColorBrush(int index);

WORD RegisterClassEx(const WNDCLASSEX* wc);
// Finds a window of this class and title, in this process or in another one of the same user
// (the single-instance test); null when none.
HWND FindWindow(LPCSTR className, LPCSTR windowName);
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int showCommand);
BOOL UpdateWindow(HWND hWnd);
BOOL SetForegroundWindow(HWND hWnd);
BOOL BringWindowToTop(HWND hWnd);
HWND SetFocus(HWND hWnd);
HWND GetFocus();
BOOL GetClientRect(HWND hWnd, RECT* rect);
BOOL SetWindowText(HWND hWnd, LPCSTR text);
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* paint);
BOOL ValidateRect(HWND hWnd, const RECT* rect);

BOOL PeekMessage(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL GetMessage(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs, void* timerProc);
BOOL KillTimer(HWND hWnd, UINT_PTR id);

// A real box on a desktop; when headless, the text goes to stderr and "!error.txt".
int MessageBox(HWND hWnd, LPCSTR text, LPCSTR caption, UINT type);

// The frame loop marks the start of each engine frame. The layer counts the frames: its parts that
// act at a given frame (scripted input, screenshots, a lost device) follow the count, and a run told
// to stop after a number of frames gets the quit message then.
void MarkFrameStart();

#define ENUM_CURRENT_SETTINGS ((DWORD)-1)
#define DM_BITSPERPEL 0x00040000u
#define DM_PELSWIDTH 0x00080000u
#define DM_PELSHEIGHT 0x00100000u
#define DM_DISPLAYFREQUENCY 0x00400000u
#define CDS_FULLSCREEN 0x00000004u
#define DISP_CHANGE_SUCCESSFUL 0
#define DISP_CHANGE_FAILED (-1)

struct DEVMODE {
    WORD dmSize;
    DWORD dmFields;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFrequency;
};

BOOL EnumDisplaySettings(LPCSTR deviceName, DWORD modeNum, DEVMODE* mode);
// The program's display mode: what the layer reports as current and what a full-screen window
// of the program fills; the desktop's own mode is left as it is.
LONG ChangeDisplaySettings(DEVMODE* mode, DWORD flags);
