// Mesh socket files ("scripts\mesh_sockets\*.txt") as the socket reader takes them.
#include "FuzzSupport.h"
#include "core/Console.h"
#include "render/MeshSockets.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("scripts/mesh_sockets/s.txt", data, size);
    MeshSocketsMgr.LoadFile("scripts\\mesh_sockets\\s.txt");
    MeshSocketsMgr.Clear();
    Console.ClearOutput();
    return 0;
}
