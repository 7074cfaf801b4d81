#pragma once
// The base of the sound tests: a working directory of their own (also the console's start
// directory), the debug registry counting (it counts only while SystemDebug is on) and an empty
// console output.
#include <gtest/gtest.h>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Settings.h"
#include "support/TestSupport.h"

namespace soundtest {

struct SoundFixture : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    void SetUp() override {
        Settings.SystemDebug = 1;
        Debug.ClearAllocations();
        Console.ClearOutput();
    }
    void TearDown() override { Settings.SystemDebug = 0; }
};

}
