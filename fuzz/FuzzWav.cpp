// WAV files as the sound cache reads them.
#include "FuzzSupport.h"
#include "core/Console.h"
#include "core/SoundCache.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("s.wav", data, size);
    CSoundWave wave;
    wave.LoadWaveFromFile("s.wav");
    Console.ClearOutput();
    return 0;
}
