/*
 * Provides Win32 clocks, threads, semaphores, mutexes and random numbers on top of POSIX and the
 * C++ library. A handle is a pointer to a heap object that begins with Object, whose kind tells
 * the wait, release, priority and close functions which type to cast to. CloseHandle frees that
 * object, so a handle must not be used afterwards. Named mutexes are lock files: CreateMutex opens
 * the file, WaitForSingleObject locks it and closing the handle lets go of it.
 */
#include <fcntl.h>
#include <malloc.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/win32/TestControl.h"
#include "platform/win32/Win32Internal.h"
#include "platform/win32/Win32System.h"

namespace {

enum class Kind { Thread, Semaphore, Mutex };

// Has no virtual destructor, so an object must be deleted through its exact type, as CloseHandle
// does after its switch on kind.
struct Object {
    explicit Object(Kind k) : kind(k) {}
    Kind kind;
};

struct ThreadObject : Object {
    ThreadObject() : Object(Kind::Thread) {}
    std::thread thread;
    // Shared with the running thread, which may outlive a closed handle.
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    // The kernel's id of the thread (0 until it runs), for its scheduling priority.
    std::shared_ptr<std::atomic<pid_t>> tid = std::make_shared<std::atomic<pid_t>>(0);
};

struct SemaphoreObject : Object {
    SemaphoreObject() : Object(Kind::Semaphore) {}
    sem_t sem;
    LONG maximum = 1;
};

// The descriptor stays -1 for an unnamed mutex or a file that could not be opened; waiting then
// succeeds without a lock.
struct MutexObject : Object {
    MutexObject() : Object(Kind::Mutex) {}
    int fd = -1;
};

// Set during static initialisation; NanosSinceStart measures from here.
const timespec g_start = [] {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}();

// tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes 2024 and month
// 1. Weekdays start at Sunday = 0 in both.
void FillSystemTime(const tm& t, long millis, SYSTEMTIME* out) {
    out->wYear = static_cast<WORD>(t.tm_year + 1900);
    out->wMonth = static_cast<WORD>(t.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    out->wDay = static_cast<WORD>(t.tm_mday);
    out->wHour = static_cast<WORD>(t.tm_hour);
    out->wMinute = static_cast<WORD>(t.tm_min);
    out->wSecond = static_cast<WORD>(t.tm_sec);
    out->wMilliseconds = static_cast<WORD>(millis);
}

uint32_t g_randSeed = 1;

}

void GetLocalTime(SYSTEMTIME* time) {
    if (!time) return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm t;
    localtime_r(&now.tv_sec, &t);
    FillSystemTime(t, now.tv_nsec / 1000000, time);
}

void GetSystemTime(SYSTEMTIME* time) {
    if (!time) return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm t;
    gmtime_r(&now.tv_sec, &t);
    FillSystemTime(t, now.tv_nsec / 1000000, time);
}

// The nanosecond difference may be negative and still adds up: from 5 s 900,000,000 ns to 7 s
// 100,000,000 ns is 2,000,000,000 - 800,000,000 = 1,200,000,000.
int64_t win32::NanosSinceStart() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (static_cast<int64_t>(t.tv_sec) - g_start.tv_sec) * 1000000000LL + (t.tv_nsec - g_start.tv_nsec);
}

// The counter runs in nanoseconds from the process start, so it stays small and exact in a double.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    count->QuadPart = testcontrol::ClockNanos();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}

// Wraps to 0 after 2^32 ms, about 49.7 days; the unsigned difference of two readings stays right
// across one wrap.
DWORD timeGetTime() { return static_cast<DWORD>(testcontrol::ClockNanos() / 1000000LL); }

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD, DWORD* threadId) {
    if (!start) return nullptr;
    auto* t = new ThreadObject();
    static std::atomic<DWORD> nextId{1};
    const DWORD id = nextId++;
    if (threadId) *threadId = id;
    // Captures copies of the shared pointers instead of t, because CloseHandle may delete t while
    // the thread still runs.
    t->thread = std::thread([finished = t->finished, tid = t->tid, start, param] {
        *tid = static_cast<pid_t>(syscall(SYS_gettid));
        start(param);
        *finished = true;
    });
    return t;
}

// Windows priorities map to nice values of the thread relative to the process. Raising a thread
// above the process needs the right to do so; without it the call fails, as Windows' would.
BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (!thread || static_cast<Object*>(thread)->kind != Kind::Thread) return FALSE;
    auto* t = static_cast<ThreadObject*>(thread);
    // A new thread may not have stored its id yet, so this allows it 1000 naps of 100
    // microseconds, at least a tenth of a second.
    for (int i = 0; i < 1000 && *t->tid == 0 && !*t->finished; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const pid_t tid = *t->tid;
    if (tid == 0) return FALSE;
    // -1 is a valid nice value as well as the error result of getpriority, so only errno tells
    // them apart and it must be cleared first.
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    if (errno != 0) return FALSE;
    // Nice values run opposite to priorities: with a base of 0, priority 2 asks for nice -2 and
    // priority -1 for nice 1.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), base - priority) == 0 ? TRUE : FALSE;
}

HANDLE CreateSemaphore(void*, LONG initialCount, LONG maximumCount, LPCSTR) {
    if (initialCount < 0 || maximumCount <= 0 || initialCount > maximumCount) return nullptr;
    auto* s = new SemaphoreObject();
    s->maximum = maximumCount;
    if (sem_init(&s->sem, 0, static_cast<unsigned>(initialCount)) != 0) {
        delete s;
        return nullptr;
    }
    return s;
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    if (!semaphore || static_cast<Object*>(semaphore)->kind != Kind::Semaphore || releaseCount <= 0) return FALSE;
    auto* s = static_cast<SemaphoreObject*>(semaphore);
    int value = 0;
    sem_getvalue(&s->sem, &value);
    // All or nothing: with a maximum of 4 and a count of 3, releasing 2 fails, posts nothing and
    // leaves previousCount untouched.
    if (value + releaseCount > s->maximum) return FALSE;
    if (previousCount) *previousCount = value;
    for (LONG i = 0; i < releaseCount; ++i) sem_post(&s->sem);
    return TRUE;
}

HANDLE CreateMutex(void*, BOOL, LPCSTR name) {
    auto* m = new MutexObject();
    if (name) {
        const std::string path = win32::InstanceLockPath("mutex", name);
        // O_CLOEXEC keeps the descriptor out of programs started from here, which would otherwise
        // hold the lock open after this process closes it.
        m->fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m->fd >= 0) win32::RemoveLockFileAtExit(path);
    }
    return m;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (!handle) return WAIT_FAILED;
    Object* o = static_cast<Object*>(handle);
    if (o->kind == Kind::Thread) {
        auto* t = static_cast<ThreadObject*>(o);
        const int64_t deadline = win32::NanosSinceStart() + static_cast<int64_t>(milliseconds) * 1000000LL;
        while (!*t->finished) {
            if (milliseconds != INFINITE && win32::NanosSinceStart() >= deadline) return WAIT_TIMEOUT;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The flag is set just before the thread ends, so join waits out the rest. A later wait on
        // the same handle finds nothing to join and succeeds at once.
        if (t->thread.joinable()) t->thread.join();
        return WAIT_OBJECT_0;
    }
    if (o->kind == Kind::Semaphore) {
        auto* s = static_cast<SemaphoreObject*>(o);
        if (milliseconds == INFINITE) {
            while (sem_wait(&s->sem) != 0)
                if (errno != EINTR) return WAIT_FAILED;
            return WAIT_OBJECT_0;
        }
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        // sem_timedwait wants an absolute CLOCK_REALTIME deadline with tv_nsec below one second,
        // hence the carry: 2750 ms from a tv_nsec of 400,000,000 gives ns = 1,150,000,000, so
        // tv_sec grows by 2 + 1 and tv_nsec becomes 150,000,000. Being absolute, it is not
        // extended by retries after EINTR.
        const int64_t ns = until.tv_nsec + static_cast<int64_t>(milliseconds % 1000) * 1000000LL;
        until.tv_sec += milliseconds / 1000 + ns / 1000000000LL;
        until.tv_nsec = ns % 1000000000LL;
        while (sem_timedwait(&s->sem, &until) != 0) {
            if (errno == ETIMEDOUT) return WAIT_TIMEOUT;
            if (errno != EINTR) return WAIT_FAILED;
        }
        return WAIT_OBJECT_0;
    }
    auto* m = static_cast<MutexObject*>(o);
    // flock belongs to the opened file, so two handles made from the same name exclude each other
    // even within one process.
    return (m->fd < 0 || flock(m->fd, LOCK_EX) == 0) ? WAIT_OBJECT_0 : WAIT_FAILED;
}

BOOL CloseHandle(HANDLE handle) {
    if (!handle || handle == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1))) return FALSE;
    Object* o = static_cast<Object*>(handle);
    switch (o->kind) {
    case Kind::Thread: {
        auto* t = static_cast<ThreadObject*>(o);
        // Destroying a std::thread that is still joinable ends the program, so it is joined or
        // detached before the delete.
        if (t->thread.joinable()) {
            if (*t->finished)
                t->thread.join();
            else
                t->thread.detach();
        }
        delete t;
        break;
    }
    case Kind::Semaphore: {
        auto* s = static_cast<SemaphoreObject*>(o);
        sem_destroy(&s->sem);
        delete s;
        break;
    }
    case Kind::Mutex: {
        auto* m = static_cast<MutexObject*>(o);
        if (m->fd >= 0) close(m->fd);
        delete m;
        break;
    }
    }
    return TRUE;
}

// Steps the state modulo 2^32 and returns bits 16 to 30, a range of 0 to 32767. From seed 1 the
// state becomes 2,745,024 and the result is 41.
extern "C" int rand(void) noexcept {
    g_randSeed = g_randSeed * 214013u + 2531011u;
    return static_cast<int>((g_randSeed >> 16) & 0x7fffu);
}

extern "C" void srand(unsigned int seed) noexcept { g_randSeed = seed; }

// Returns the whole 32-bit state, not the last result; handing it to srand later resumes the
// sequence at this point.
unsigned int GetRandState() noexcept { return g_randSeed; }

void KeepFreedMemoryForReuse() {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Free memory at the top of the heap goes back to the kernel only once it exceeds this size,
    // 256 MiB.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}
