// The text table "scripts\text_keys.txt": loaded, looked up and expanded.
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "core/TextMgr.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("scripts/text_keys.txt", data, size);
    TextMgr.Load("scripts\\text_keys.txt");
    TextMgr.GetText(">menu_start");
    TextMgr.GetText("");
    char line[256];
    // One byte is kept for the terminator: a 300-byte input copies 255 bytes and puts the zero at
    // line[255]. ExpandKeys works in place and gets the full 256.
    const size_t n = std::min(size, sizeof line - 1);
    std::memcpy(line, data, n);
    line[n] = 0;
    TextMgr.ExpandKeys(line, sizeof line);
    TextMgr.Free();
    return 0;
}
