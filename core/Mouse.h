#pragma once
// The mouse: buffered DirectInput reading on the 2 ms input timer of the main window, turned into
// accumulated angles and per-poll deltas, and its buttons into the command manager's key states.
#include "platform/dinput/DInput.h"
#include "platform/win32/Win32Types.h"

const UINT_PTR MOUSE_TIMER_ID = 0;
const UINT MOUSE_TIMER_MS = 2;
const int MOUSE_BUTTONS = 4;
const DWORD MOUSE_BUFFER_EVENTS = 1024;
// The pitch limit outside the menu.
const double MOUSE_PITCH_LIMIT = 1.5358899;

struct MouseState {
    BYTE buttons[MOUSE_BUTTONS];
    double yaw;
    double pitch;
    double wheel;
    double dx;
    double dy;
    double dz;
};

class EMouse {
public:
    EMouse();
    virtual ~EMouse() = default;
    void Init(HWND hWnd);
    void Update();
    void Release();
    void SaveState() { m_SavedState = m_State; }
    void RestoreState() { m_State = m_SavedState; }

    IDirectInputDevice8* m_pDevice = nullptr;
    BYTE m_bCreated = 0;
    HWND m_hWnd = nullptr;
    MouseState m_State;
    MouseState m_SavedState;

private:
    void ZeroLiveState();
};

extern EMouse Mouse;
