#pragma once
// Forced failures of the physics SDK layer, for tests of the callers' fall-backs, and the real time
// its simulation steps take, for benchmarks.

namespace physxtest {

// While set, NxPhysicsSDK::createScene returns null.
void ForceCreateSceneFailure(bool fail);

// While set, NxPhysicsSDK::createTriangleMesh checks the search tree and edge map a cooked mesh
// stores as always, then builds both again from the triangles instead of taking them: a mesh built
// fresh, to compare with one read from its cooking.
void RebuildStoredTrees(bool rebuild);

// Seconds of real time spent in the scenes' simulate calls since the process started.
double SimulateSeconds();

}
