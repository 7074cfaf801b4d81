#pragma once
// Script variables (named flags, counters and integers through which objects, paths, level scripts
// and the game talk to each other) and the level and action scripts that test and change them.
#include <cstdint>

class EObject;
typedef EObject* HOBJECT;

const int GAMEAI_NAME = 64;
const int GAMEAI_NAME_CACHE = 256;
const int GAMEAI_HIT_LIST = 32;

enum { GAMEAI_BOOL = 0, GAMEAI_COUNTER = 1, GAMEAI_INT = 2 };

// One script variable.
struct strzmienne {
    char szName[GAMEAI_NAME] = {};
    int32_t iType = GAMEAI_BOOL;
    uint8_t bValue = 0;  // the bool value; IsVariableSet tests it for every kind
    float fCounter = 0.0f;
    int32_t iValue = 0;
    HOBJECT hSetBy = nullptr;
    HOBJECT hUnsetBy = nullptr;
    strzmienne* pNext = nullptr;
    strzmienne* pPrev = nullptr;
};

class CGameAI {
public:
    CGameAI();
    virtual ~CGameAI();

    strzmienne* FindVariable(const char* name);
    bool IsVariableSet(const char* name, HOBJECT* setBy);
    bool GetVariable(const char* name);
    void SetVariable(const char* name, HOBJECT setBy);
    void UnsetVariable(const char* name, HOBJECT unsetBy);
    void OnExitWorld();
    // Runs the named actions of the current level once (object actions ask for it).
    void RunScriptActionByName(const char* name);

    // A new record of that kind at the head of the list, the name cut to its field.
    strzmienne* NewVariable(const char* name, int32_t type);
    void FreeVariables();
    void ClearNameCache();
    void AddToNameCache(strzmienne* variable);
    strzmienne* FindInNameCache(const char* name);

    strzmienne* GetFirstVariable() const { return m_pZmienne; }

private:
    // Reports a set or an unset on the console (with `Debug`) and in "!variables.txt".
    void ReportChange(const char* name, HOBJECT by, bool set);

    char m_szHitList[GAMEAI_HIT_LIST][GAMEAI_NAME];
    strzmienne* m_pZmienne;
    char m_szCacheNames[GAMEAI_NAME_CACHE][GAMEAI_NAME];
    strzmienne* m_pCache[GAMEAI_NAME_CACHE];
    int32_t m_iCacheCount;
};

extern CGameAI GameAI;
