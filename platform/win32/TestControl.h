#pragma once
// Test control of the platform layer: forced failures and run controls for tests (this C++ interface)
// and for whole-program runs (the QZ_* environment variables, read once at the first call of Get()).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testcontrol {

struct Controls {
    bool bHeadless = false;                  // QZ_HEADLESS=1, or no display
    int iQuitAfterFrames = 0;                // QZ_QUIT_AFTER_FRAMES=N: quit message posted after N frames (0 = never)
    std::vector<std::string> dialogAnswers;  // QZ_DIALOG_ANSWERS=a,b,c: user actions in the modal dialogs, in order
    bool bDialogShots = false;               // QZ_DIALOG_SHOT=1: a dialog drawn in a window writes qzdialog_N.bmp
                                             // before each answer it takes
    std::vector<int> screenshotAt;           // QZ_SCREENSHOT_AT=N,M: frames whose picture is written to qzshot_N.png
    // QZ_DISPLAY_MODES=800x600,1024x768: the adapter's display modes (empty = the display's own, or a
    // fixed list of common sizes when headless)
    std::vector<std::pair<int, int>> displayModes;
    int iVideoMemoryMB = 0;         // QZ_VIDEO_MEMORY_MB (0 = ask the driver)
    std::string instanceKey;        // QZ_INSTANCE_KEY: scopes the single-instance lock
    bool bNoDirect3D = false;       // QZ_FAIL_D3D=1: Direct3DCreate9 returns null
    int iCreateDeviceFailures = 0;  // QZ_FAIL_CREATEDEVICE=N: the first N CreateDevice calls fail
    int32_t iResetFailResult = 0;   // QZ_FAIL_RESET=hex result: Reset fails with it (0 = none)
    int iResetFailCount = 0;        // QZ_FAIL_RESET_COUNT=N: how many Resets fail (default 1 when a result is set)
    bool bNoPixelShader30 = false;  // QZ_NO_PS30=1: the device reports pixel shader 2.0
    int iDeviceLostAtFrame = 0;     // QZ_LOSE_DEVICE_AT=N: the device is lost at frame N
    int iDeviceLostFrames = 1;      // QZ_LOSE_DEVICE_FRAMES=N: frames the device stays lost before it can be reset
    uint64_t (*pfnTimerClockMs)() =
        nullptr;            // tests: the milliseconds the window timers run on (null = the real clock)
    int iFixedFrameMs = 0;  // QZ_FIXED_FRAME_MS=N: the clock advances N ms per engine frame (0 = real time)
    // tests: the bytes the disk still takes (-1 = no limit). Every byte the file layer writes takes
    // one; past the last a write fails with ENOSPC, as on a full disk, while creating, renaming and
    // deleting files still works (an empty file needs no free blocks).
    int64_t iDiskFreeBytes = -1;
};

// The current controls; tests may change them directly.
Controls& Get();
// Back to the defaults and the environment, and frame 0 (for tests).
void Reset();

// The frame counter of the run: advanced once per engine frame by the frame loop. At the frame
// QZ_QUIT_AFTER_FRAMES names, the quit message is posted.
int FrameNumber();
void AdvanceFrame();
// Parts of the layer that act at given frames (a lost device, scripted input) watch the counter.
typedef void (*FrameObserver)(int frame);
void AddFrameObserver(FrameObserver observer);

// The program's clock in nanoseconds: real time from the process start or, with a fixed frame time,
// that time for each wait of the program (a look at an empty message queue), so that the frame
// loop, which waits once between frames, sees exactly that frame time and a headless run repeats.
int64_t ClockNanos();
// The message queue was found empty.
void OnIdle();

// Pops the next dialog answer, or returns the given default when none is left.
std::string NextDialogAnswer(const std::string& defaultAnswer);
bool HasDialogAnswer();

}
