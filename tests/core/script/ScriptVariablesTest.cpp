/*
 * Exercises the script variable store of the global GameAI directly, without loading a script.
 * Records come into being either by setting or unsetting an unknown name or through NewVariable,
 * and are then looked up by name and checked for kind, value and setter. The store outlives each
 * test, so the fixture empties it before and after.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Engine.h"
#include "core/GameAI.h"
#include "core/Settings.h"
#include "support/TestSupport.h"

namespace {

struct ScriptVariables : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings saved;
    void SetUp() override { GameAI.FreeVariables(); }
    void TearDown() override { GameAI.FreeVariables(); }
};

TEST_F(ScriptVariables, SetUnsetAndTestByKind) {
    // NewVariable returns the record itself, so the test can plant values that a later set must
    // reset.
    GameAI.NewVariable("licz", GAMEAI_COUNTER)->fCounter = 7.0f;
    GameAI.NewVariable("punkty", GAMEAI_INT)->iValue = 5;
    EObject setter{};
    std::strcpy(setter.m_szName, "brama");

    struct Case {
        const char* step;  // "+name" sets, "-name" unsets, "?name" only tests
        // Holds only for bools: counters and ints read as not set even after a set, which changes
        // their number instead.
        bool set;          // IsVariableSet afterwards
        float counter;
        int32_t value;
    };
    // The rows build on each other, so their order matters. Setting licz takes its counter from 7
    // to 0 and setting punkty takes its value from 5 to 0, while both still read as not set.
    const Case cases[] = {
        {"?nowa", false, 0, 0},                               // never used: not set, and nothing is created
        {"+nowa", true, 0, 0},                                // first set creates a bool
        {"?Nowa", false, 0, 0},                               // the first character compares exactly
        {"?nOWA", true, 0, 0},                                // the rest ignores ASCII case
        {"-NOWA", false, 0, 0},                               // another variable (first letter differs): created unset
        {"-nowa", false, 0, 0},   {"+licz", false, 0, 0},     // a counter restarts at 0; its bool byte is never touched
        {"+punkty", false, 0, 0}, {"- spacja", false, 0, 0},  // names beginning with a space are ignored
    };
    for (const Case& c : cases) {
        // Skips the marker only, so "- spacja" passes on a name that begins with a space.
        const char* name = c.step + 1;
        if (c.step[0] == '+') GameAI.SetVariable(name, &setter);
        if (c.step[0] == '-') GameAI.UnsetVariable(name, nullptr);
        HOBJECT by = nullptr;
        EXPECT_EQ(GameAI.IsVariableSet(name, &by), c.set) << c.step;
        if (c.set) {
            EXPECT_EQ(by, &setter) << c.step;
        }
        // Names that were never created have no record, so the number columns of those rows are
        // not compared.
        if (const strzmienne* v = GameAI.FindVariable(name)) {
            EXPECT_EQ(v->fCounter, c.counter) << c.step;
            EXPECT_EQ(v->iValue, c.value) << c.step;
        }
    }
    EXPECT_EQ(GameAI.FindVariable("nowa")->iType, GAMEAI_BOOL);
    EXPECT_EQ(GameAI.FindVariable(" spacja"), nullptr);
    // A first letter of different case makes two separate records, even though the rest of the
    // name ignores case.
    EXPECT_NE(GameAI.FindVariable("NOWA"), GameAI.FindVariable("nowa"));
    EXPECT_FALSE(GameAI.IsVariableSet("", nullptr));
    EXPECT_FALSE(GameAI.GetVariable(nullptr));
}

TEST_F(ScriptVariables, LongNamesAreCutToTheirField) {
    const std::string longName(100, 'x');
    GameAI.SetVariable(longName.c_str(), nullptr);
    // The lookup with all 100 characters succeeds, so names are cut when searching as well as when
    // storing.
    const strzmienne* v = GameAI.FindVariable(longName.c_str());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v->szName), std::string(GAMEAI_NAME - 1, 'x'));
    EXPECT_TRUE(GameAI.IsVariableSet(std::string(GAMEAI_NAME - 1, 'x').c_str(), nullptr));
}

TEST_F(ScriptVariables, WorldExitResetsValuesAndKeepsNamesAndKinds) {
    EObject setter{};
    GameAI.SetVariable("a", &setter);
    GameAI.NewVariable("t", GAMEAI_COUNTER)->fCounter = 3.0f;
    GameAI.NewVariable("n", GAMEAI_INT)->iValue = 4;
    // Leaving a world clears values and the setter but keeps the records, which is why the lookups
    // below may be used without a null check.
    GameAI.OnExitWorld();
    EXPECT_FALSE(GameAI.IsVariableSet("a", nullptr));
    EXPECT_EQ(GameAI.FindVariable("a")->hSetBy, nullptr);
    EXPECT_EQ(GameAI.FindVariable("t")->fCounter, 0.0f);
    EXPECT_EQ(GameAI.FindVariable("t")->iType, GAMEAI_COUNTER);
    EXPECT_EQ(GameAI.FindVariable("n")->iValue, 0);
}

TEST_F(ScriptVariables, ARepeatedCounterIsFoundAsFirstCached) {
    strzmienne* older = GameAI.NewVariable("t", GAMEAI_COUNTER);
    // This lookup happens while only one record exists, so older is the one the cache holds when
    // the second is added.
    EXPECT_EQ(GameAI.FindVariable("t"), older);
    GameAI.NewVariable("t", GAMEAI_COUNTER);
    EXPECT_EQ(GameAI.FindVariable("t"), older) << "the cached record wins over the newer one";
    GameAI.OnExitWorld();
    // Both records survive the world exit but the cache doesn't, and a fresh search meets the
    // newer record first.
    EXPECT_NE(GameAI.FindVariable("t"), older) << "with the cache emptied the newer one is found";
}

TEST_F(ScriptVariables, ReportsGoToTheConsoleAndTheVariablesLog) {
    // Turns the reports on; the fixture's saved settings put the old value back.
    Settings.RaportVariables = true;
    EObject setter{};
    std::strcpy(setter.m_szName, "brama");
    GameAI.SetVariable("otwarte", &setter);
    GameAI.UnsetVariable("otwarte", nullptr);
    // The "by" part appears only when an object did the setting; a null setter leaves it out.
    EXPECT_EQ(dir.Read("!variables.txt"), "zmienna otwarte set by brama\nzmienna otwarte unset\n");
}

}
