#include "platform/win32/TestControl.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/win32/Win32Window.h"

namespace testcontrol {
namespace {

Controls g_controls;
bool g_loaded = false;
int g_frame = 0;
size_t g_nextAnswer = 0;
std::vector<FrameObserver> g_frameObservers;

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

void Load() {
    g_controls = Controls();
    g_controls.bHeadless = EnvInt("QZ_HEADLESS", 0) != 0;
    g_controls.iQuitAfterFrames = EnvInt("QZ_QUIT_AFTER_FRAMES", 0);
    g_controls.dialogAnswers = SplitCommas(std::getenv("QZ_DIALOG_ANSWERS"));
    for (const std::string& f : SplitCommas(std::getenv("QZ_SCREENSHOT_AT")))
        g_controls.screenshotAt.push_back(std::atoi(f.c_str()));
    g_controls.iVideoMemoryMB = EnvInt("QZ_VIDEO_MEMORY_MB", 0);
    if (const char* k = std::getenv("QZ_INSTANCE_KEY")) g_controls.instanceKey = k;
    g_controls.bNoDirect3D = EnvInt("QZ_FAIL_D3D", 0) != 0;
    g_controls.iCreateDeviceFailures = EnvInt("QZ_FAIL_CREATEDEVICE", 0);
    if (const char* r = std::getenv("QZ_FAIL_RESET"))
        g_controls.iResetFailResult = static_cast<int32_t>(std::strtoul(r, nullptr, 16));
    g_controls.iResetFailCount = EnvInt("QZ_FAIL_RESET_COUNT", g_controls.iResetFailResult ? 1 : 0);
    g_controls.bNoPixelShader30 = EnvInt("QZ_NO_PS30", 0) != 0;
    g_controls.iDeviceLostAtFrame = EnvInt("QZ_LOSE_DEVICE_AT", 0);
    g_controls.iDeviceLostFrames = EnvInt("QZ_LOSE_DEVICE_FRAMES", 1);
    g_loaded = true;
}

}

Controls& Get() {
    if (!g_loaded) Load();
    return g_controls;
}

void Reset() {
    Load();
    g_frame = 0;
    g_nextAnswer = 0;
}

int FrameNumber() { return g_frame; }

void AdvanceFrame() {
    ++g_frame;
    for (FrameObserver observer : g_frameObservers) observer(g_frame);
    if (Get().iQuitAfterFrames > 0 && g_frame == Get().iQuitAfterFrames) PostQuitMessage(0);
}

void AddFrameObserver(FrameObserver observer) {
    for (FrameObserver o : g_frameObservers)
        if (o == observer) return;
    g_frameObservers.push_back(observer);
}

std::string NextDialogAnswer(const std::string& defaultAnswer) {
    const Controls& c = Get();
    if (g_nextAnswer < c.dialogAnswers.size()) return c.dialogAnswers[g_nextAnswer++];
    return defaultAnswer;
}

}
