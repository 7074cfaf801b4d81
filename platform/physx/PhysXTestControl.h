#pragma once
// Forced failures of the physics SDK layer, for tests of the callers' fall-backs, and the real time
// its simulation steps take, for benchmarks.

namespace physxtest {

// While set, NxPhysicsSDK::createScene returns null.
void ForceCreateSceneFailure(bool fail);

// Seconds of real time spent in the scenes' simulate calls since the process started.
double SimulateSeconds();

}
