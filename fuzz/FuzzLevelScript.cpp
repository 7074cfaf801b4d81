// Level and action scripts ("scripts\ai\*.txt") as the script reader takes them, then run for a few
// updates so the steps they declare are applied.
#include "FuzzSupport.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/GameAI.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("scripts/ai/s.txt", data, size);
    GameAI.LoadScript("scripts\\ai\\s.txt");
    GameAI.SelectLevel();
    GameAI.OnEnterWorld();
    GameAI.m_bScriptsEnabled = 1;
    Engine.m_fFrameTime = 0.02f;
    for (int i = 0; i < 3; ++i) GameAI.Update();
    GameAI.OnExitWorld();
    GameAI.FreeLevels();
    GameAI.FreeVariables();
    Console.ClearOutput();
    return 0;
}
