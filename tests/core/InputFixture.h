/*
 * Builds the state the input tests start from and takes it down again. SetUp resets the scripted
 * devices, opens a tiny popup window, publishes it as the main window and marks the program
 * focused, with no menu and the level frame counter at 0. A test then injects scripted events,
 * which the input objects pick up when they are polled. TearDown releases the devices first and
 * destroys the window last.
 */
#pragma once
// A main window, a focused device and the program's DirectInput object, for the tests of the
// command manager, the mouse and the controllers; every input global back to rest afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/FocusMgr.h"
#include "core/Input.h"
#include "core/Mouse.h"
#include "core/Shell.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "platform/dinput/DInputTestControl.h"
#include "platform/dinput/InputScript.h"
#include "platform/win32/Win32.h"
#include "support/TestSupport.h"

namespace testsupport {

struct InputFixture : ::testing::Test {
    void SetUp() override {
        dinput::ResetTestControls();
        static bool registered = false;
        // A second registration under the same class name would fail, so it is done once per
        // process; the flag stays false after a failure and the next test tries again.
        if (!registered) {
            WNDCLASSEX wc{};
            wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProc(h, m, w, l); };
            wc.lpszClassName = "InputFixtureClass";
            registered = RegisterClassEx(&wc) != 0;
        }
        window = CreateWindowEx(0, "InputFixtureClass", "Input fixture", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, 1, 1,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        g_hMainWindow = window;
        FocusMgr.m_bOnFocus = true;
        Menu.m_bActive = false;
        MainGame.m_iLicznik = 0;
        MainGame.m_bAnyKeyPressed = false;
        std::memset(CmdMgr.m_KeyState, 0, sizeof CmdMgr.m_KeyState);
        Console.ClearOutput();
    }
    void TearDown() override {
        Mouse.Release();
        CmdMgr.ReleaseKeyboard();
        Input.Release();
        dinput::DetachScriptControllers();
        dinput::ResetTestControls();
        FocusMgr.m_bOnFocus = false;
        g_hMainWindow = nullptr;
        // The mouse and keyboard may have been set up on this window, so it outlives them.
        DestroyWindow(window);
        Pump();
    }

    static void Pump() {
        MSG msg;
        // Messages are removed but not dispatched, so posted ones and timers do not reach the
        // window procedure.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    static void Inject(dinput::ScriptEvent::Device device, dinput::ScriptEvent::Kind kind, int code, int value) {
        dinput::ScriptEvent e;
        e.frame = 1;
        e.device = device;
        e.kind = kind;
        e.code = code;
        e.value = value;
        dinput::InjectScriptEvent(e);
    }
    static void Key(int scanCode, bool down) {
        Inject(dinput::ScriptEvent::Key, dinput::ScriptEvent::Button, scanCode, down ? 1 : 0);
    }

    HWND window = nullptr;
};

}
