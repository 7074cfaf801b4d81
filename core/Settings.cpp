/*
 * Derives the screen scale from a 1024 x 768 reference and keeps one process-wide timer in
 * seconds. TimerQuery runs each command on the shared g_timer. While stopTime is non-zero, queries
 * for application and elapsed time see that frozen moment instead of RealClock.
 */
#include "core/Settings.h"

#include "platform/win32/Win32System.h"

void GlobalSettings::RecomputeScreenScale() {
    // Needs another call after the screen size changes; 1280 x 720 gives 1.25 and 0.9375.
    ScreenScaleX = static_cast<float>(screenwidth) / 1024.0f;
    ScreenScaleY = static_cast<float>(screenheight) / 768.0f;
}

namespace {

struct TimerState {
    bool initialised = false;
    double baseTime = 0.0;
    double stopTime = 0.0;
    double lastElapsedTime = 0.0;
    bool stopped = true;
};

TimerState g_timer;
double (*g_timerSource)() = nullptr;

// The real clock: the performance counter from the process start, in double precision, so frame
// gating holds however long the machine has been up.
double RealClock() {
    if (g_timerSource) return g_timerSource();
    LARGE_INTEGER frequency, counter;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 && QueryPerformanceCounter(&counter))
        return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
    return static_cast<double>(timeGetTime()) * 0.001;
}

}

// The state starts afresh because times from two clocks cannot be compared; null brings back the
// real clock.
void SetTimerSourceForTest(double (*source)()) {
    g_timerSource = source;
    g_timer = TimerState();
}

double TimerQuery(int32_t command) {
    g_timer.initialised = true;
    double now;
    if (g_timer.stopTime != 0.0 && command != TIMER_START && command != TIMER_GETABSOLUTETIME)
        now = g_timer.stopTime;
    else
        now = RealClock();

    switch (command) {
    case TIMER_RESET:
        g_timer.baseTime = now;
        g_timer.lastElapsedTime = now;
        g_timer.stopTime = 0.0;
        g_timer.stopped = false;
        return 0.0;
    case TIMER_START:
        // Moves the base by the length of the pause: base 2, stopped at 10 and started at 14 gives
        // base 6, so application time resumes at 8. On a fresh timer stopTime is 0, so the base
        // becomes now.
        if (g_timer.stopped) g_timer.baseTime += now - g_timer.stopTime;
        g_timer.stopTime = 0.0;
        g_timer.lastElapsedTime = now;
        g_timer.stopped = false;
        return 0.0;
    case TIMER_STOP:
        // A repeated stop must not move the frozen time.
        if (!g_timer.stopped) {
            g_timer.stopTime = now;
            g_timer.lastElapsedTime = now;
            g_timer.stopped = true;
        }
        return 0.0;
    case TIMER_ADVANCE: g_timer.stopTime += 0.1; return 0.0;
    case TIMER_GETABSOLUTETIME: return now;
    case TIMER_GETAPPTIME: return now - g_timer.baseTime;
    case TIMER_GETELAPSEDTIME: {
        // Each query begins the next interval, so two callers would split the elapsed time between
        // them.
        const double elapsed = now - g_timer.lastElapsedTime;
        g_timer.lastElapsedTime = now;
        return elapsed;
    }
    default: return -1.0;
    }
}
