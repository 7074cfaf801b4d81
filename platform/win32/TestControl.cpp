/*
 * Holds the run's test controls, the frame count, the idle count and the position in the scripted
 * dialog answers in one shared state. The first Get() fills the controls from the environment, and
 * later calls return the same object, so a test's direct edits last until Reset() reads the
 * environment again. AdvanceFrame drives whatever depends on frames, while OnIdle drives
 * ClockNanos when a fixed frame time is set. Nothing here takes a lock.
 */
#include "platform/win32/TestControl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/win32/Win32Internal.h"
#include "platform/win32/Win32Window.h"

namespace testcontrol {
namespace {

// Built on first use, like every global of the layer that a constructor of another global may reach.
struct State {
    Controls controls;
    bool loaded = false;
    int frame = 0;
    int64_t idleTicks = 0;
    size_t nextAnswer = 0;
    std::vector<FrameObserver> frameObservers;
};

State& S() {
    static State state;
    return state;
}

// Base 0 accepts hexadecimal and octal, so "0x10" gives 16 and "010" gives 8. The fallback covers
// only an unset or empty variable; text without a leading number gives 0.
int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? static_cast<int>(std::strtol(v, nullptr, 0)) : fallback;
}

std::vector<std::string> SplitCommas(const char* v) {
    std::vector<std::string> out;
    if (!v) return out;
    std::stringstream s(v);
    std::string item;
    while (std::getline(s, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

// Works through S() and not Get(): loaded is still false on the first call, so Get() would call
// Load again without end.
void Load() {
    S().controls = Controls();
    S().controls.bHeadless = EnvInt("QZ_HEADLESS", 0) != 0;
    S().controls.iQuitAfterFrames = EnvInt("QZ_QUIT_AFTER_FRAMES", 0);
    S().controls.dialogAnswers = SplitCommas(std::getenv("QZ_DIALOG_ANSWERS"));
    S().controls.bDialogShots = EnvInt("QZ_DIALOG_SHOT", 0) != 0;
    for (const std::string& f : SplitCommas(std::getenv("QZ_SCREENSHOT_AT")))
        S().controls.screenshotAt.push_back(std::atoi(f.c_str()));
    for (const std::string& m : SplitCommas(std::getenv("QZ_DISPLAY_MODES"))) {
        int w = 0, h = 0;
        if (std::sscanf(m.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0)
            S().controls.displayModes.emplace_back(w, h);
    }
    S().controls.iVideoMemoryMB = EnvInt("QZ_VIDEO_MEMORY_MB", 0);
    if (const char* k = std::getenv("QZ_INSTANCE_KEY")) S().controls.instanceKey = k;
    S().controls.bNoDirect3D = EnvInt("QZ_FAIL_D3D", 0) != 0;
    S().controls.iCreateDeviceFailures = EnvInt("QZ_FAIL_CREATEDEVICE", 0);
    if (const char* r = std::getenv("QZ_FAIL_RESET"))
        S().controls.iResetFailResult = static_cast<int32_t>(std::strtoul(r, nullptr, 16));
    S().controls.iResetFailCount = EnvInt("QZ_FAIL_RESET_COUNT", S().controls.iResetFailResult ? 1 : 0);
    S().controls.bNoPixelShader30 = EnvInt("QZ_NO_PS30", 0) != 0;
    S().controls.iDeviceLostAtFrame = EnvInt("QZ_LOSE_DEVICE_AT", 0);
    S().controls.iDeviceLostFrames = EnvInt("QZ_LOSE_DEVICE_FRAMES", 1);
    S().controls.iFixedFrameMs = std::max(EnvInt("QZ_FIXED_FRAME_MS", 0), 0);
    S().loaded = true;
}

}

Controls& Get() {
    if (!S().loaded) Load();
    return S().controls;
}

// Frame observers stay registered, since the parts that added them are not told of a reset.
void Reset() {
    Load();
    S().frame = 0;
    S().idleTicks = 0;
    S().nextAnswer = 0;
}

int FrameNumber() { return S().frame; }

void AdvanceFrame() {
    // Counted before the observers run, so the first call reports frame 1. The equality test below
    // posts the quit message at that one frame only.
    ++S().frame;
    for (FrameObserver observer : S().frameObservers) observer(S().frame);
    if (Get().iQuitAfterFrames > 0 && S().frame == Get().iQuitAfterFrames) PostQuitMessage(0);
}

void AddFrameObserver(FrameObserver observer) {
    for (FrameObserver o : S().frameObservers)
        if (o == observer) return;
    S().frameObservers.push_back(observer);
}

int64_t ClockNanos() {
    const int fixedMs = Get().iFixedFrameMs;
    // With 16 ms frames and 3 idle ticks this gives 48,000,000 ns.
    if (fixedMs > 0) return S().idleTicks * fixedMs * 1000000LL;
    return win32::NanosSinceStart();
}

void OnIdle() {
    if (Get().iFixedFrameMs > 0) ++S().idleTicks;
}

std::string NextDialogAnswer(const std::string& defaultAnswer) {
    const Controls& c = Get();
    if (S().nextAnswer < c.dialogAnswers.size()) return c.dialogAnswers[S().nextAnswer++];
    return defaultAnswer;
}

bool HasDialogAnswer() { return S().nextAnswer < Get().dialogAnswers.size(); }

}
