#pragma once
// The 60 races: 15 routes, each driven forwards or backwards, with traffic or against opponents.
#include <cstdint>

const int RACE_ROUTES = 15;
const int MAX_RACES = 60;

struct strRace {
    bool bOpponents;
    bool bReverse;
    char szWorld[256];
    char szName[256];
    int32_t iFee;
    int32_t iPrize[3];
    float fMedalTime[3];
    int32_t iFromCity;
    int32_t iToCity;
    int32_t iCargo;  // -1 city to city; 0 sand pit, 1 refinery, 2 dump, 3 food
};

class CRaceTable {
public:
    CRaceTable();
    virtual ~CRaceTable() = default;
    // Fills the table and reports missing world files; called once the working directory is the data's.
    void Build();
    // The race of an index, or null outside 0..59.
    strRace* GetRace(int index);

    strRace m_Races[MAX_RACES];
    int32_t m_iCurrentRace;
};

extern CRaceTable RaceTable;
