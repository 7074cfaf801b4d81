// Bezier path files (".bzr"): loaded, linked and sampled.
#include "FuzzSupport.h"
#include "core/BezierMgr.h"
#include "core/Console.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("p.bzr", data, size);
    BezierMgr.LoadBezierFile("p.bzr");
    BezierMgr.DeleteAllNodes();
    Console.ClearOutput();
    return 0;
}
