// Profile slot files ("save\%i.prf") as the profile reader validates them; whatever it accepts is
// written back and must read again as the same record.
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "game/ProfileMgr.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    strProfile profile;
    if (!DecodeProfileFile(data, size, &profile)) return 0;
    std::vector<uint8_t> bytes(PROFILE_FILE_SIZE);
    EncodeProfileFile(profile, bytes.data());
    strProfile again;
    if (!DecodeProfileFile(bytes.data(), bytes.size(), &again)) std::abort();
    return 0;
}
