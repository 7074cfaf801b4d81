// Console scripts (such as "qz.cfg"): every line applied as the start-up script applies it.
#include "FuzzSupport.h"
#include "core/Console.h"
#include "core/Settings.h"

namespace {
GlobalSettings g_Defaults;
}

void FuzzInit() { g_Defaults = Settings; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("script.cfg", data, size);
    Console.Exec("script.cfg");
    Console.FreeVars();
    Console.ClearOutput();
    Settings = g_Defaults;
    return 0;
}
