// Force-feedback effect files (".ffe"), each effect's parameters filled as the device takes them.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/dinput/DInput.h"
#include "platform/dinput/EffectFile.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("e.ffe", data, size);
    std::vector<dinput::FileEffect> effects;
    std::vector<std::string> errors;
    dinput::ReadEffectFile("e.ffe", &effects, &errors);
    for (const dinput::FileEffect& e : effects) {
        dinput::FileEffect::Params params;
        e.Fill(&params);
    }
    return 0;
}
