// Scripted input (QZ_INPUT_SCRIPT files).
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/dinput/DInput.h"
#include "platform/dinput/InputScript.h"

// Parses the input straight from memory, with no file written in between.
void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<dinput::ScriptEvent> events;
    std::vector<std::string> errors;
    // The length is passed because the input has no terminator and may hold zero bytes.
    dinput::ParseInputScript(std::string(reinterpret_cast<const char*>(data), size), "script", &events, &errors);
    return 0;
}
