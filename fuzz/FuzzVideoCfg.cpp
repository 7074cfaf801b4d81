// The graphics settings file "save\video.cfg".
#include "FuzzSupport.h"
#include "core/D3DMain.h"
#include "core/Settings.h"
#include "platform/win32/TestControl.h"

namespace {
GlobalSettings g_Defaults;
}

// A fixed video memory keeps each load from asking the GL driver, which leaks a little per context.
void FuzzInit() {
    testcontrol::Get().iVideoMemoryMB = 512;
    g_Defaults = Settings;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("save/video.cfg", data, size);
    g_D3DMain.LoadVideoConfig();
    Settings = g_Defaults;
    return 0;
}
