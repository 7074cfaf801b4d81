#pragma once
// Forced failures of the physics SDK layer, for tests of the callers' fall-backs.

namespace physxtest {

// While set, NxPhysicsSDK::createScene returns null.
void ForceCreateSceneFailure(bool fail);

}
