/*
 * Drives the Win32 layer's message queue, window lookup, timers and clocks through real window
 * classes and windows. Both tests share one window procedure, which records what it receives in
 * g_seen and answers WM_DESTROY by posting a quit message. Time comes from the process-wide test
 * control: the first test installs a clock it steps by hand, the second sets a fixed frame time,
 * and each clears its setting at the end so that later tests do not inherit it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "platform/win32/TestControl.h"
#include "platform/win32/Win32.h"

namespace {

std::vector<UINT> g_seen;
uint64_t g_clockMs = 0;
uint64_t ClockMs() { return g_clockMs; }

LRESULT RecordingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back(message);
    // The 7 travels as the exit code and comes back as the wParam of WM_QUIT, which tells this
    // quit apart from a default one.
    if (message == WM_DESTROY) PostQuitMessage(7);
    return DefWindowProc(hWnd, message, wParam, lParam);
}

TEST(Messages, QueueDispatchesPostedMessagesTimersAndQuit) {
    WNDCLASSEX wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "MessagesTestClass";
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND hWnd = CreateWindowEx(0, "MessagesTestClass", "Messages test", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, 1, 1,
                               nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd, nullptr);
    EXPECT_EQ(FindWindow("MessagesTestClass", "Messages test"), hWnd);
    EXPECT_EQ(FindWindow("MessagesTestClass", "Other title"), nullptr);

    // Creating the window may already have recorded messages, so the list starts afresh here. The
    // clock is installed before SetTimer because the timer's due time is counted from it: set at
    // 1000 with a period of 2, it is silent at 1001 and fires at 1002.
    g_seen.clear();
    g_clockMs = 1000;
    testcontrol::Get().pfnTimerClockMs = ClockMs;
    PostMessage(hWnd, WM_APP + 1, 0, 0);
    SetTimer(hWnd, 1, 2, nullptr);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 1)) << "posted messages come before timers";
    DispatchMessage(&msg);
    g_clockMs += 1;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "not due yet";
    g_clockMs += 1;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "the next one is due 2 ms later";
    KillTimer(hWnd, 1);
    testcontrol::Get().pfnTimerClockMs = nullptr;

    // The default handling of WM_CLOSE destroys the window, which brings WM_DESTROY to the
    // procedure and so posts the quit message that ends the loop.
    PostMessage(hWnd, WM_CLOSE, 0, 0);
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT) DispatchMessage(&msg);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(g_seen.back(), static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(FindWindow("MessagesTestClass", "Messages test"), nullptr);
}

}

namespace {

// With a fixed frame time the counters and the window timers stand still while the program works
// and move on by exactly that time each time it waits (finds its message queue empty), as the
// frame loop does once between frames, however long the frame really took.
TEST(Messages, FixedFrameTimeDrivesTheClocksAndTheTimersByWaits) {
    testcontrol::Reset();
    testcontrol::Get().iFixedFrameMs = 25;
    WNDCLASSEX wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "FixedClockTestClass";
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND hWnd = CreateWindowEx(0, "FixedClockTestClass", "Fixed clock", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               nullptr);
    ASSERT_NE(hWnd, nullptr);
    // Emptying the queue ends with a peek that finds nothing, which itself moves the fixed clock,
    // so the starting readings are taken only afterwards.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    QueryPerformanceCounter(&before);
    const DWORD msBefore = timeGetTime();
    usleep(3000);
    QueryPerformanceCounter(&after);
    EXPECT_EQ(after.QuadPart, before.QuadPart) << "no wait, no time";

    // A frame of 25 ms spans many 2 ms periods, yet the timer yields one message per frame: the
    // next round's first peek must find the queue empty again.
    SetTimer(hWnd, 1, 2, nullptr);
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "the wait between frames " << frame;
        ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << frame;
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER)) << "due once the time has moved on";
    }
    QueryPerformanceCounter(&after);
    // Three empty peeks of 25 ms make 75 ms; at a frequency of 1000000 that would be 75000 ticks.
    EXPECT_EQ(after.QuadPart - before.QuadPart, 3 * 25 * frequency.QuadPart / 1000);
    EXPECT_EQ(timeGetTime() - msBefore, 75u);
    KillTimer(hWnd, 1);
    // Destroying the window posts a quit message too; the loop takes it out so that it does not
    // linger in the queue.
    DestroyWindow(hWnd);
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT) DispatchMessage(&msg);
    testcontrol::Reset();
}

}  // namespace
