/*
 * Checks how mouse events turn into button states, view angles and key states. Each test injects
 * relative movement, wheel or button events and then polls, which pumps the window messages and
 * calls Mouse.Update. What comes through depends on shared globals: the level's frame counter, the
 * wide screen flag, the menu, and the sensitivity, inversion and difficulty settings. Angles add
 * up over polls until they are reset, while movement deltas last for a single poll.
 */
#include <gtest/gtest.h>

#include "InputFixture.h"
#include "core/Engine.h"
#include "core/Mouse.h"
#include "core/Settings.h"
#include "platform/win32/TestControl.h"

namespace {

using E = dinput::ScriptEvent;

struct MouseFixture : testsupport::InputFixture {
    void SetUp() override {
        InputFixture::SetUp();
        // The mouse device is made from the DirectInput object, so Input.Create has to come before
        // Mouse.Init.
        Input.Create();
        ASSERT_NE(g_pDirectInput, nullptr);
        Settings.MouseSensitivity = 1.0f;
        Settings.MouseInvert = false;
        Settings.Difficulty = 1;
        g_bWideScreen = false;
        CmdMgr.SetDefaultConfig();
        Mouse.Init(window);
        ASSERT_EQ(Mouse.m_bCreated, 1);
    }
    void TearDown() override {
        g_bWideScreen = false;
        InputFixture::TearDown();
    }
    static void Move(int dx, int dy) {
        // A zero distance sends no event, so a test can move along one axis alone.
        if (dx) Inject(E::Mouse, E::MoveX, 0, dx);
        if (dy) Inject(E::Mouse, E::MoveY, 0, dy);
    }
    static void Button(int b, bool down) { Inject(E::Mouse, E::Button, b, down ? 1 : 0); }
    static void Poll() {
        Pump();
        Mouse.Update();
    }
};

TEST_F(MouseFixture, LevelFramesGateButtonsThenMovement) {
    // Buttons count from frame 150 and movement from frame 200, checked on both sides of each
    // limit. The wide screen flag stops movement but not the buttons.
    const struct {
        int frame;
        bool wide;
        bool buttonCounts;
        bool movementCounts;
    } cases[] = {{0, false, false, false},  {149, false, false, false}, {150, false, true, false},
                 {199, false, true, false}, {200, false, true, true},   {500, true, true, false}};
    for (const auto& c : cases) {
        // Yaw and key states would otherwise carry over from the previous case. A movement of 50
        // at sensitivity 1 adds 50 * 0.01 = 0.5.
        Mouse.m_State.yaw = 0.0;
        std::memset(Mouse.m_State.buttons, 0, sizeof Mouse.m_State.buttons);
        CmdMgr.m_KeyState[257] = 0;
        MainGame.m_iLicznik = c.frame;
        g_bWideScreen = c.wide;
        Button(1, true);
        Button(3, true);
        Move(50, 0);
        Poll();
        EXPECT_EQ(Mouse.m_State.buttons[1], c.buttonCounts ? 1 : 0) << c.frame;
        EXPECT_EQ(Mouse.m_State.buttons[3], c.buttonCounts ? 1 : 0) << c.frame;
        EXPECT_EQ(CmdMgr.m_KeyState[257], c.buttonCounts ? 1 : 0) << c.frame;
        EXPECT_EQ(GetMouseButtonState(1), c.buttonCounts) << c.frame;
        EXPECT_EQ(CmdMgr.IsCommandActive(8), c.buttonCounts) << "bound to mouse button 1 by default";
        EXPECT_DOUBLE_EQ(Mouse.m_State.yaw, c.movementCounts ? 0.5 : 0.0) << c.frame;
        Button(1, false);
        Button(3, false);
        Poll();
    }
    Menu.m_bActive = true;
    MainGame.m_iLicznik = 0;
    Button(0, true);
    Move(10, 0);
    Poll();
    // Mouse button n is key code 256 + n. Buttons 0 to 3 can be asked for, and an index outside
    // them reads as not pressed.
    EXPECT_EQ(CmdMgr.m_KeyState[256], 1) << "the menu reads the mouse from the first frame";
    EXPECT_GT(Mouse.m_State.yaw, 0.0);
    EXPECT_FALSE(GetMouseButtonState(4));
    EXPECT_FALSE(GetMouseButtonState(-1));
}

TEST_F(MouseFixture, VerticalFactorAndInversionDependOnTheMenuAndDifficulty) {
    MainGame.m_iLicznik = 300;
    const struct {
        bool menu;
        bool invert;
        int difficulty;
        // A movement of 10 is doubled at difficulty 1 and left as it is at difficulty 0. The menu
        // doubles it at either difficulty and ignores the inversion.
        double dy;
    } cases[] = {{false, false, 1, 20.0}, {false, true, 1, -20.0}, {false, false, 0, 10.0},
                 {false, true, 0, -10.0}, {true, true, 0, 20.0},   {true, false, 1, 20.0}};
    for (const auto& c : cases) {
        Menu.m_bActive = c.menu;
        Settings.MouseInvert = c.invert;
        Settings.Difficulty = c.difficulty;
        Mouse.m_State.pitch = 0.0;
        Move(0, 10);
        Poll();
        EXPECT_DOUBLE_EQ(Mouse.m_State.dy, c.dy) << c.menu << c.invert << c.difficulty;
        EXPECT_DOUBLE_EQ(Mouse.m_State.pitch, c.dy * 0.01);
    }
}

TEST_F(MouseFixture, SensitivityWheelAndPitchLimit) {
    MainGame.m_iLicznik = 300;
    // A sensitivity of 0 would freeze the view, so the poll raises the setting itself to 0.01. One
    // wheel notch is 120 and adds 120 * 0.01 * 0.01 = 0.012.
    Settings.MouseSensitivity = 0.0f;
    Inject(E::Mouse, E::Wheel, 0, 1);
    Poll();
    EXPECT_FLOAT_EQ(Settings.MouseSensitivity, 0.01f);
    EXPECT_DOUBLE_EQ(Mouse.m_State.dz, 120.0);
    EXPECT_NEAR(Mouse.m_State.wheel, 120.0 * 0.01f * 0.01, 1e-9);
    Poll();
    EXPECT_DOUBLE_EQ(Mouse.m_State.dz, 0.0) << "deltas are per poll";

    // At this sensitivity a movement of 500 asks for 500 * 2 * 100 * 0.01 = 1000, far beyond the
    // limit, so the pitch stops exactly on it.
    Settings.MouseSensitivity = 100.0f;
    Move(0, 500);
    Poll();
    EXPECT_DOUBLE_EQ(Mouse.m_State.pitch, MOUSE_PITCH_LIMIT);
    Move(0, -2000);
    Poll();
    EXPECT_DOUBLE_EQ(Mouse.m_State.pitch, -MOUSE_PITCH_LIMIT);
    Menu.m_bActive = true;
    Move(0, -500);
    Poll();
    EXPECT_LT(Mouse.m_State.pitch, -MOUSE_PITCH_LIMIT - 1.0) << "the menu has no limit";
}

TEST_F(MouseFixture, FocusLossAndGainKeepTheSavedAngles) {
    MainGame.m_iLicznik = 300;
    Move(40, 30);
    Poll();
    const double yaw = Mouse.m_State.yaw, pitch = Mouse.m_State.pitch;
    ASSERT_NE(yaw, 0.0);
    // The state is saved before Release, which clears the angles, and restored after Init has made
    // the device again.
    Mouse.SaveState();
    Mouse.Release();
    EXPECT_EQ(Mouse.m_bCreated, 0);
    EXPECT_DOUBLE_EQ(Mouse.m_State.yaw, 0.0);
    Mouse.Init(window);
    Mouse.RestoreState();
    EXPECT_DOUBLE_EQ(Mouse.m_State.yaw, yaw);
    EXPECT_DOUBLE_EQ(Mouse.m_State.pitch, pitch);
}

TEST_F(MouseFixture, LostInputAndOverflowLoseThatPoll) {
    MainGame.m_iLicznik = 300;
    dinput::LoseInputForTest();
    // This movement is gone for good: after the next one the yaw is 0.4, not 0.8.
    Move(40, 0);
    Poll();
    EXPECT_DOUBLE_EQ(Mouse.m_State.yaw, 0.0) << "the failing poll re-acquires";
    Move(40, 0);
    Poll();
    EXPECT_DOUBLE_EQ(Mouse.m_State.yaw, 0.4);

    // The loop runs up to and including the buffer size, which is one event too many. The
    // following poll works again and adds 0.1.
    for (DWORD i = 0; i <= MOUSE_BUFFER_EVENTS; ++i) Move(1, 0);
    Poll();
    EXPECT_DOUBLE_EQ(Mouse.m_State.yaw, 0.4) << "an overflowing read loses its events";
    Move(10, 0);
    Poll();
    EXPECT_DOUBLE_EQ(Mouse.m_State.yaw, 0.5);
}

TEST_F(MouseFixture, NoDirectInputLeavesTheMouseOutButTheTimerRuns) {
    // The window timers run on the test's clock: the 2 ms input timer is due once 2 ms have passed.
    static uint64_t clockMs;
    // The lambda below captures nothing, as a plain function pointer requires, and can read the
    // clock because it is static.
    clockMs = 5000;
    testcontrol::Get().pfnTimerClockMs = [] { return clockMs; };
    Input.Release();
    Mouse.Init(window);
    EXPECT_EQ(Mouse.m_bCreated, 0);
    EXPECT_EQ(Mouse.m_pDevice, nullptr);
    MSG msg;
    // Messages already waiting are dropped before the clock moves, so a timer message found
    // afterwards comes from the 2 ms step.
    while (PeekMessage(&msg, window, 0, 0, PM_REMOVE)) {
    }
    clockMs += MOUSE_TIMER_MS;
    bool timer = false;
    while (!timer && PeekMessage(&msg, window, 0, 0, PM_REMOVE))
        timer = msg.message == WM_TIMER && msg.wParam == MOUSE_TIMER_ID;
    testcontrol::Get().pfnTimerClockMs = nullptr;
    EXPECT_TRUE(timer);
}

}
