// Binary animations ("BINA"): read into a record, evaluated looping and not at times around and
// beyond the duration, then freed.
#include <initializer_list>

#include "FuzzSupport.h"
#include "characters/SkinMeshAnimation.h"
#include "core/Console.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("a.bin", data, size);
    strSkinMeshAnimation animation;
    if (SkinMeshAnimation.Load_Animation_From_Bin_File("a.bin", &animation)) {
        for (const double t : {0.0, 0.4, 1.0, 7.5, -1.0, 1e9}) {
            for (const bool loop : {false, true}) {
                ESkinMeshAnimLayer layer;
                layer.dTime = t;
                layer.bLoop = loop;
                SkinMeshAnimation.ResetLinkFields();
                SkinMeshAnimation.Evaluate(&animation, &layer);
            }
        }
    }
    SkinMeshAnimation.FreeKeys(&animation);
    SkinMeshAnimation.FreeLinkFields();
    Console.ClearOutput();
    return 0;
}
