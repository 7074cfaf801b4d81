#pragma once
// Time, threads, synchronisation and the C runtime's random numbers.
#include <cstdlib>

#include "platform/win32/Win32Types.h"

#undef RAND_MAX
#define RAND_MAX 0x7fff

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// Milliseconds since the process started.
DWORD timeGetTime();
void Sleep(DWORD milliseconds);
// Memory the process frees stays in its heap for the next use instead of going back to the system:
// fresh pages fault in one by one, zeroed, only to be overwritten (each world load frees and makes
// again much of the same). Called once at start by the program and by what measures it.
void KeepFreedMemoryForReuse();

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID);

HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    DWORD* threadId);
BOOL SetThreadPriority(HANDLE thread, int priority);
HANDLE CreateSemaphore(void* security, LONG initialCount, LONG maximumCount, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);
// A named mutex is process-wide across processes: an advisory lock file keyed on its name.
HANDLE CreateMutex(void* security, BOOL initialOwner, LPCSTR name);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

// The Windows C runtime's generator: values 0 to 32767 from its linear congruential sequence,
// seed 1 until seeded. Tests can seed it with srand.
extern "C" int rand(void) noexcept;
extern "C" void srand(unsigned int seed) noexcept;
// The generator's state: srand with it goes on with the sequence from where it was read.
unsigned int GetRandState() noexcept;
