#pragma once
// Test helpers of the engine's tests, over the platform's.
#include <string>

#include "support/PlatformTestSupport.h"

namespace testsupport {

// A temporary working directory (see ScopedTempDir) that is also the console's start directory
// (where the logs go) for the test's lifetime.
class ScopedWorkDir : public ScopedTempDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();

private:
    std::string m_previousStart;
};

}
