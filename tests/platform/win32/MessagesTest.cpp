#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/Win32.h"

namespace {

std::vector<UINT> g_seen;

LRESULT RecordingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back(message);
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

    g_seen.clear();
    PostMessage(hWnd, WM_APP + 1, 0, 0);
    SetTimer(hWnd, 1, 2, nullptr);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 1)) << "posted messages come before timers";
    DispatchMessage(&msg);
    const DWORD start = timeGetTime();
    bool timer = false;
    while (!timer && timeGetTime() - start < 2000) {
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) timer = msg.message == WM_TIMER;
    }
    EXPECT_TRUE(timer);
    KillTimer(hWnd, 1);

    PostMessage(hWnd, WM_CLOSE, 0, 0);
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT) DispatchMessage(&msg);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(g_seen.back(), static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(FindWindow("MessagesTestClass", "Messages test"), nullptr);
}

}
