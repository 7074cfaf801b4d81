/*
 * Builds the race table from a short list of routes, giving four races per route: forwards and
 * backwards, with traffic and against opponents. The table is all zero until Build has run, and
 * Build then logs the world files it can't find.
 */
#include "game/RaceTable.h"

#include <cstdio>
#include <cstring>

#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"

namespace {

struct Route {
    const char* world;
    // The route's two place names; a forward race is named from the second to the first.
    const char* first;
    const char* second;
    // These are for the forward race; Build swaps them for a backward one.
    int32_t fromCity;
    int32_t toCity;
    int32_t cargo;
};

const Route kRoutes[RACE_ROUTES] = {
    {"worlds\\1do1p.w", "Piasek1", "Miasto1", 0, 0, 0},    {"worlds\\1do1r.w", "Rafineria1", "Miasto1", 0, 0, 1},
    {"worlds\\1do1w.w", "Wysypisko1", "Miasto1", 0, 0, 2}, {"worlds\\1do1z.w", "Zywnosc1", "Miasto1", 0, 0, 3},
    {"worlds\\1do2.w", "Miasto2", "Miasto1", 0, 1, -1},    {"worlds\\1do3.w", "Miasto3", "Miasto1", 0, 2, -1},
    {"worlds\\2do2p.w", "Piasek2", "Miasto2", 1, 1, 0},    {"worlds\\2do2r.w", "Rafineria2", "Miasto2", 1, 1, 1},
    {"worlds\\2do2w.w", "Wysypisko2", "Miasto2", 1, 1, 2}, {"worlds\\2do2z.w", "Zywnosc2", "Miasto2", 1, 1, 3},
    {"worlds\\2do3.w", "Miasto3", "Miasto2", 1, 2, -1},    {"worlds\\3do3p.w", "Piasek3", "Miasto3", 2, 2, 0},
    {"worlds\\3do3r.w", "Rafineria3", "Miasto3", 2, 2, 1}, {"worlds\\3do3w.w", "Wysypisko3", "Miasto3", 2, 2, 2},
    {"worlds\\3do3z.w", "Zywnosc3", "Miasto3", 2, 2, 3},
};

// A row number in kRoutes, so it must follow its route if the rows are reordered.
const int kLongerRoute = 6;
const float kMedalTimes[3] = {210.0f, 240.0f, 300.0f};
const float kLongerRouteExtra[3] = {10.0f, 15.0f, 20.0f};

}

CRaceTable::CRaceTable() {
    std::memset(m_Races, 0, sizeof m_Races);
    m_iCurrentRace = 0;
}

strRace* CRaceTable::GetRace(int index) { return (index >= 0 && index < MAX_RACES) ? &m_Races[index] : nullptr; }

void CRaceTable::Build() {
    std::memset(m_Races, 0, sizeof m_Races);
    for (int k = 0; k < RACE_ROUTES; ++k) {
        const Route& r = kRoutes[k];
        for (int group = 0; group < 4; ++group) {
            // Groups lie 15 apart. Route 6 in group 3 is race 51: backwards, against opponents,
            // with medal times 220, 255 and 320.
            strRace& race = m_Races[k + RACE_ROUTES * group];
            BoundedCopy(race.szWorld, sizeof race.szWorld, r.world);
            const bool reverse = group == 1 || group == 3;
            const bool opponents = group >= 2;
            std::snprintf(race.szName, sizeof race.szName, opponents ? "%s -> %s (przeciwnicy)" : "%s -> %s (z ruchem)",
                          reverse ? r.first : r.second, reverse ? r.second : r.first);
            race.bReverse = reverse;
            race.bOpponents = opponents;
            race.iFromCity = reverse ? r.toCity : r.fromCity;
            race.iToCity = reverse ? r.fromCity : r.toCity;
            race.iCargo = r.cargo;
            for (int m = 0; m < 3; ++m)
                race.fMedalTime[m] = kMedalTimes[m] + (k == kLongerRoute ? kLongerRouteExtra[m] : 0.0f);
        }
    }
    // Starts the report afresh. A missing world is listed four times, once for each race of its
    // route.
    DeleteFile("!trasy_err.txt");
    for (const strRace& race : m_Races)
        if (!FileExists(race.szWorld)) AppendLogLine(race.szWorld, "!trasy_err.txt");
}
