#pragma once
// The mouse: buffered DirectInput reading on the 2 ms input timer of the main window.
#include "platform/win32/Win32Types.h"

const UINT_PTR MOUSE_TIMER_ID = 1;
const UINT MOUSE_TIMER_MS = 2;

class EMouse {
public:
    virtual ~EMouse() = default;
    void Init(HWND hWnd);
    void Update();
    void Release();
    void SaveState();
    void RestoreState();

private:
    HWND m_hWnd = nullptr;
};

extern EMouse Mouse;
