// Inertia-tensor cache files ("!opt\rigid_body_physics_parameters\*.txt") as the rigid bodies load them.
#include "FuzzSupport.h"
#include "core/Console.h"
#include "physics/RigidBodyParametersMgr.h"

void FuzzInit() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::WriteInput("!opt/rigid_body_physics_parameters/t.txt", data, size);
    RigidBodyParametersMgr.LoadFile("!opt\\rigid_body_physics_parameters\\t.txt");
    RigidBodyParametersMgr.Clear();
    Console.ClearOutput();
    return 0;
}
