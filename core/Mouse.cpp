/*
 * Drains the mouse's DirectInput event buffer and turns it into movement for this poll, running
 * angles and button states, which also go to the command manager. Init opens the device and sets
 * m_bCreated only after its last step succeeded; until then, and while the game lacks the focus,
 * Update does nothing. Update adds up the events, applies the limits of a level's start and scales
 * the sums into the angles.
 */
#include "core/Mouse.h"

#include <cstring>

#include "core/CommandMgr.h"
#include "core/Engine.h"
#include "core/FocusMgr.h"
#include "core/Input.h"
#include "core/Settings.h"
#include "game/GameServices.h"
#include "platform/win32/Win32Window.h"

namespace {

const float kMinSensitivity = 0.01f;
const double kSensitivityScale = 0.01;
const int32_t kButtonsFrame = 150;
const int32_t kMovementFrame = 200;
const DWORD kButtonDownBit = 0x80;

}

EMouse::EMouse() {
    std::memset(&m_State, 0, sizeof m_State);
    std::memset(&m_SavedState, 0, sizeof m_SavedState);
}

void EMouse::ZeroLiveState() { std::memset(&m_State, 0, sizeof m_State); }

void EMouse::Init(HWND hWnd) {
    m_hWnd = hWnd;
    ZeroLiveState();
    // Gives up a device from an earlier Init first. Release also kills the timer, so SetTimer has
    // to follow it.
    Release();
    SetTimer(m_hWnd, MOUSE_TIMER_ID, MOUSE_TIMER_MS, nullptr);
    if (!g_pDirectInput) return;
    if (FAILED(g_pDirectInput->CreateDevice(GUID_SysMouse, &m_pDevice, nullptr))) {
        m_pDevice = nullptr;
        return;
    }
    if (FAILED(m_pDevice->SetDataFormat(&c_dfDIMouse))) return;
    if (FAILED(m_pDevice->SetCooperativeLevel(m_hWnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND))) return;
    DIPROPDWORD buffer{};
    buffer.diph.dwSize = sizeof buffer;
    buffer.diph.dwHeaderSize = sizeof buffer.diph;
    buffer.diph.dwObj = 0;
    buffer.diph.dwHow = DIPH_DEVICE;
    buffer.dwData = MOUSE_BUFFER_EVENTS;
    // DirectInput's default buffer size is 0, with which GetDeviceData fails, and the size cannot
    // be changed once the device is acquired.
    if (FAILED(m_pDevice->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph))) return;
    if (FAILED(m_pDevice->Acquire())) return;
    m_bCreated = 1;
}

void EMouse::Release() {
    if (m_hWnd) KillTimer(m_hWnd, MOUSE_TIMER_ID);
    if (m_pDevice) {
        m_pDevice->Unacquire();
        m_pDevice->Release();
        m_pDevice = nullptr;
    }
    m_bCreated = 0;
    ZeroLiveState();
}

void EMouse::Update() {
    if (!m_bCreated || !FocusMgr.m_bOnFocus) return;
    if (Settings.MouseSensitivity < kMinSensitivity) Settings.MouseSensitivity = kMinSensitivity;
    m_State.dx = m_State.dy = m_State.dz = 0.0;

    DIDEVICEOBJECTDATA events[MOUSE_BUFFER_EVENTS];
    DWORD count = MOUSE_BUFFER_EVENTS;
    HRESULT hr = m_pDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0);
    // A lost device is taken back here and read on the next call. Angles and buttons keep their
    // values and the deltas stay 0.
    if (hr != DI_OK) {
        do {
            hr = m_pDevice->Acquire();
        } while (hr == DIERR_INPUTLOST);
        return;
    }

    const bool inGame = !GameMenuActive();
    // The events are already out of the buffer by now, so clicks made in a level's first 150
    // frames are lost rather than held back.
    if (inGame && GameLevelFrame() < kButtonsFrame) {
        std::memset(m_State.buttons, 0, sizeof m_State.buttons);
        for (int b = 0; b < 3; ++b) CmdMgr.m_KeyState[KEY_MOUSE_BUTTON0 + b] = 0;
        return;
    }

    // A motion of 10 changes dy by 20, but only by 10 in game with Difficulty below 1.
    const double yFactor = (inGame && Settings.Difficulty < 1) ? 1.0 : 2.0;
    for (DWORD i = 0; i < count; ++i) {
        const DIDEVICEOBJECTDATA& e = events[i];
        // Movement is a signed number in an unsigned field: 0xFFFFFFFD has to count as -3.
        const double value = static_cast<LONG>(e.dwData);
        const BYTE down = (e.dwData & kButtonDownBit) ? 1 : 0;
        switch (e.dwOfs) {
        case DIMOFS_X: m_State.dx += value; break;
        case DIMOFS_Y:
            if (Settings.MouseInvert && inGame)
                m_State.dy -= yFactor * value;
            else
                m_State.dy += yFactor * value;
            break;
        case DIMOFS_Z: m_State.dz += value; break;
        case DIMOFS_BUTTON0:
        case DIMOFS_BUTTON1:
        case DIMOFS_BUTTON2: {
            const int b = static_cast<int>(e.dwOfs - DIMOFS_BUTTON0);
            m_State.buttons[b] = down;
            CmdMgr.m_KeyState[KEY_MOUSE_BUTTON0 + b] = down;
            break;
        }
        case DIMOFS_BUTTON3: m_State.buttons[3] = down; break;
        default: break;
        }
    }

    // Done after the events so that buttons work from frame 150 on, while movement waits for frame
    // 200.
    if (inGame && (GameLevelFrame() < kMovementFrame || g_bWideScreen)) m_State.dx = m_State.dy = m_State.dz = 0.0;
    // With a sensitivity of 1, a dx of 30 adds 0.3 to yaw.
    const double s = Settings.MouseSensitivity * kSensitivityScale;
    m_State.yaw += m_State.dx * s;
    m_State.pitch += m_State.dy * s;
    m_State.wheel += m_State.dz * s;
    if (inGame) {
        // The limit holds in game only; in the menu pitch runs on.
        if (m_State.pitch > MOUSE_PITCH_LIMIT) m_State.pitch = MOUSE_PITCH_LIMIT;
        if (m_State.pitch < -MOUSE_PITCH_LIMIT) m_State.pitch = -MOUSE_PITCH_LIMIT;
    }
}
