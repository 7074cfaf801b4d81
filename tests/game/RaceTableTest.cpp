#include <gtest/gtest.h>

#include <string>

#include "game/RaceTable.h"
#include "support/TestSupport.h"

namespace {

TEST(RaceTable, FourRacesPerRouteWithTheirDirectionsCitiesAndMedals) {
    testsupport::ScopedWorkDir dir;
    dir.Write("worlds/1do1p.w", "");
    CRaceTable table;
    EXPECT_FALSE(dir.Exists("!trasy_err.txt")) << "construction writes nothing";
    table.Build();
    struct Case {
        int index;
        const char* name;
        bool reverse;
        bool opponents;
        int from, to, cargo;
        float gold;
    };
    const Case cases[] = {
        {0, "Miasto1 -> Piasek1 (z ruchem)", false, false, 0, 0, 0, 210.0f},
        {19, "Miasto2 -> Miasto1 (z ruchem)", true, false, 1, 0, -1, 210.0f},
        {21, "Piasek2 -> Miasto2 (z ruchem)", true, false, 1, 1, 0, 220.0f},
        {36, "Miasto2 -> Piasek2 (przeciwnicy)", false, true, 1, 1, 0, 220.0f},
        {59, "Zywnosc3 -> Miasto3 (przeciwnicy)", true, true, 2, 2, 3, 210.0f},
    };
    for (const Case& c : cases) {
        const strRace* r = table.GetRace(c.index);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->szName, c.name) << c.index;
        EXPECT_EQ(r->bReverse, c.reverse) << c.index;
        EXPECT_EQ(r->bOpponents, c.opponents) << c.index;
        EXPECT_EQ(r->iFromCity, c.from) << c.index;
        EXPECT_EQ(r->iToCity, c.to) << c.index;
        EXPECT_EQ(r->iCargo, c.cargo) << c.index;
        EXPECT_FLOAT_EQ(r->fMedalTime[0], c.gold) << c.index;
        EXPECT_EQ(r->iFee, 0);
    }
    EXPECT_FLOAT_EQ(table.GetRace(21)->fMedalTime[2], 320.0f);
    EXPECT_EQ(table.GetRace(60), nullptr);
    EXPECT_EQ(table.GetRace(-1), nullptr);
    // 14 missing worlds, each listed four times.
    const std::string errors = dir.Read("!trasy_err.txt");
    size_t lines = 0;
    for (char ch : errors) lines += ch == '\n';
    EXPECT_EQ(lines, 56u);
    EXPECT_EQ(errors.find("1do1p"), std::string::npos);
}

}

namespace {

TEST(RaceTable, WithEveryWorldPresentNoReportIsLeft) {
    testsupport::ScopedWorkDir dir;
    CRaceTable table;
    table.Build();
    for (int k = 0; k < RACE_ROUTES; ++k) dir.Write(std::string("worlds/") + (table.GetRace(k)->szWorld + 7), "");
    dir.Write("!trasy_err.txt", "stale\n");
    table.Build();
    EXPECT_FALSE(dir.Exists("!trasy_err.txt"));
}

}
