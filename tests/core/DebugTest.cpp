/*
 * Exercises the allocation registry, the profile timers and the performance report of the global
 * Debug object, reading its messages from the console's last lines. The registry works only while
 * Settings.SystemDebug is on, so each registry test sets that switch first. The fixture restores
 * the switch and empties the registry on both sides of a test.
 */
#include <gtest/gtest.h>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Settings.h"

namespace {

struct DebugFixture : ::testing::Test {
    int32_t saved = Settings.SystemDebug;
    void SetUp() override { Debug.ClearAllocations(); }
    void TearDown() override {
        Settings.SystemDebug = saved;
        Debug.ClearAllocations();
    }
};

TEST_F(DebugFixture, RegistryCountsOnlyWithSystemDebug) {
    Settings.SystemDebug = 0;
    Debug.AddAllocation("X");
    EXPECT_EQ(Debug.GetAllocationCount("X"), 0);
    Console.ClearOutput();
    Debug.RemoveAllocation("X");
    EXPECT_STREQ(Console.GetLine(127), "") << "nothing is reported while off";
}

TEST_F(DebugFixture, AnnouncementsAndWithdrawalsPairByNameIgnoringCase) {
    Settings.SystemDebug = 1;
    Debug.AddAllocation("X");
    // Both spellings share one entry, so the count goes to 2 and the removal that follows brings
    // it to 1.
    Debug.AddAllocation("x");
    Debug.RemoveAllocation("X");
    EXPECT_EQ(Debug.GetAllocationCount("X"), 1);
    Console.ClearOutput();
    Debug.PrintAllocations();
    EXPECT_STREQ(Console.GetLine(126), "*** Current memory allocations:");
    EXPECT_STREQ(Console.GetLine(127), "X: 1");
    Debug.RemoveAllocation("X");
    EXPECT_EQ(Debug.GetAllocationCount("X"), 0);
    // The count is already 0, so this removal has no partner and is reported instead of taking the
    // count below zero.
    Debug.RemoveAllocation("X");
    EXPECT_STREQ(Console.GetLine(127), "Remove X nie ma odpowiednika!");
}

TEST_F(DebugFixture, FullRegistryDropsNewNamesSilently) {
    Settings.SystemDebug = 1;
    // Distinct names are needed to fill the table, as a repeated name would only raise an existing
    // count.
    for (int i = 0; i < MAX_DEBUG_ALLOCATIONS; ++i) Debug.AddAllocation(("n" + std::to_string(i)).c_str());
    Debug.AddAllocation("one too many");
    EXPECT_EQ(Debug.GetAllocationCount("one too many"), 0);
    EXPECT_EQ(Debug.GetAllocationCount("n1023"), 1);
}

TEST_F(DebugFixture, ProfileTimersOutsideTheirRangeReadZero) {
    EXPECT_EQ(Debug.GetProfileTime(512), 0.0);
    EXPECT_EQ(Debug.GetProfileTime(-1), 0.0);
    Debug.StartProfileTimer(3);
    EXPECT_GE(Debug.GetProfileTime(3), 0.0);
}

TEST_F(DebugFixture, PerformanceReportGuardsAgainstNothingMeasured) {
    Debug.m_Performance = EDebugPerformance{};
    Console.ClearOutput();
    Debug.PrintPerformance();
    EXPECT_STREQ(Console.GetLine(127), "fTotal==0");
    // A nonzero total passes the first guard and lets the report reach the second one.
    Debug.m_Performance.fUpdate = 1.0;
    Debug.PrintPerformance();
    EXPECT_STREQ(Console.GetLine(127), "Szczatkowe == 0");
}

}
