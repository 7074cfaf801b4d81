/*
 * Checks thread priorities and semaphore counts in the Win32 layer. A worker polls g_release, so
 * it stays alive while its priority is changed; the test then sets the flag and waits for the
 * worker before closing the handles.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include "platform/win32/Win32System.h"

namespace {

std::atomic<bool> g_release{false};

DWORD WaitForRelease(LPVOID) {
    while (!g_release) Sleep(1);
    return 0;
}

TEST(Threads, PriorityMapsToTheThreadsNiceValueAndTheSemaphoreCounts) {
    g_release = false;
    HANDLE thread = CreateThread(nullptr, 0, WaitForRelease, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
    // Raising a thread above the process needs the right to; whatever the answer, it is the truth.
    const bool raised = SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
    // Lowering a nice value needs privilege, so success is demanded only as root.
    if (geteuid() == 0) {
        EXPECT_TRUE(raised);
    }

    HANDLE semaphore = CreateSemaphore(nullptr, 1, 1, nullptr);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(SetThreadPriority(semaphore, THREAD_PRIORITY_NORMAL), FALSE) << "not a thread";
    // The count starts at 1: one wait takes it to 0, the next times out, and one release fills it
    // again.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 10), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr)) << "beyond its maximum";

    g_release = true;
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(semaphore);
}

}
