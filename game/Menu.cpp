#include "game/Menu.h"

#include "core/Engine.h"
#include "core/Settings.h"
#include "platform/win32/Win32Keys.h"

void CMenu::Open(int screen, bool fullFrontEnd) {
    m_bActive = true;
    m_iScreen = screen;
    m_bFullFrontEnd = fullFrontEnd;
    // A slow-motion power-up running when the race ended must not slow the menu down.
    Settings.GlobalTimeSpeed = 1.0f;
}

void CMenu::OnKeyDown(int virtualKey) {
    if (virtualKey == VK_F8) Engine.RequestScreenshot();
}
