// The sky phases "scripts\niebo.txt": read into the phase tables, then blended into slot 0.
#include "FuzzSupport.h"
#include "core/Console.h"
#include "render/Env.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("scripts/niebo.txt", data, size);
    Env = EEnv();
    Env.LoadLightDescription();
    for (int phase = 0; phase < ENV_PHASES; ++phase) {
        Env.SetPhaseState(phase, (phase + 1) % ENV_PHASES, 0.5f, 0.1f);
        Env.ApplyPhaseBlend();
    }
    Console.ClearOutput();
    return 0;
}
