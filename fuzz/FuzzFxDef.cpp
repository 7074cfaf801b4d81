// Particle-effect definitions ("afx\*.afx") and the blood-drop list, as the effect manager reads
// them at world entry.
#include "FuzzSupport.h"
#include "core/Console.h"
#include "render/FX.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("afx/fuzz.afx", data, size);
    fuzzsupport::WriteInput("afx/child.afx", data, size / 2);
    fuzzsupport::WriteInput("scripts/BloodDrops.txt", data, size);
    FX.LoadEffects();
    Console.ClearOutput();
    return 0;
}
