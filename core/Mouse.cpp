#include "core/Mouse.h"

#include "platform/win32/Win32Window.h"

void EMouse::Init(HWND hWnd) {
    m_hWnd = hWnd;
    if (hWnd) SetTimer(hWnd, MOUSE_TIMER_ID, MOUSE_TIMER_MS, nullptr);
}

void EMouse::Update() {}

void EMouse::Release() {
    if (m_hWnd) KillTimer(m_hWnd, MOUSE_TIMER_ID);
    m_hWnd = nullptr;
}

void EMouse::SaveState() {}

void EMouse::RestoreState() {}
