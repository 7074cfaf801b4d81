#include "game/Menu.h"

#include "core/Engine.h"
#include "platform/win32/Win32Keys.h"

void CMenu::OnKeyDown(int virtualKey) {
    if (virtualKey == VK_F8) Engine.RequestScreenshot();
}
