#pragma once
// Reader of the force-feedback effect files (".ffe"), our own text format; EffectFile.md describes it.
#include <string>
#include <vector>

#include "platform/dinput/DInput.h"

namespace dinput {

// One effect of a file, with the storage its DIEFFECT points into.
struct FileEffect {
    char name[MAX_PATH] = {};
    GUID type = {};
    DWORD durationUs = INFINITE;
    DWORD gain = DI_FFNOMINALMAX;
    DWORD startDelayUs = 0;
    DWORD axisCount = 1;
    LONG direction = 9000;
    DICONSTANTFORCE constant = {};
    DIPERIODIC periodic = {};
    DICONDITION condition = {};
    bool hasEnvelope = false;
    DIENVELOPE envelope = {};

    // The effect's parameters; the pointers inside stay valid while `storage` lives.
    struct Params {
        DIEFFECT effect;
        DWORD axes[2];
        LONG directions[2];
        DIENVELOPE envelope;
        DICONDITION conditions[2];
    };
    void Fill(Params* storage) const;
};

const int kMaxEffectsPerFile = 16;
const int kMaxEffectFileLine = 255;

// Reads a file; every problem is one line "file:line: text" in `errors` and the reader carries on.
// Returns false when the file cannot be opened.
bool ReadEffectFile(const char* path, std::vector<FileEffect>* effects, std::vector<std::string>* errors);
// The same for text already in memory (`sourceName` names it in the messages).
void ParseEffectText(const std::string& text, const char* sourceName, std::vector<FileEffect>* effects,
                     std::vector<std::string>* errors);

}
