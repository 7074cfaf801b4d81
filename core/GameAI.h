#pragma once
// Script variables (named flags, counters and integers through which objects, paths, level scripts
// and the game talk to each other) and the level and action scripts that test and change them.
#include <cstdint>
#include <set>
#include <string>

#include "core/ObjectHandle.h"

const int GAMEAI_NAME = 64;
const int GAMEAI_TEXT = 128;
const int GAMEAI_FILE = 256;
const int GAMEAI_NAME_CACHE = 256;
const int GAMEAI_HIT_LIST = 32;
// The frame of the level before which no script runs, and before which no action runs by name.
const int32_t GAMEAI_UPDATE_FRAME = 150;
const int32_t GAMEAI_RUN_BY_NAME_FRAME = 12;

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

// One action record or one further step of an action: every field its keyword fills, zero when the
// keyword is absent. Only records with a name start a run.
struct strakcje {
    char szName[GAMEAI_NAME] = {};
    uint8_t bEditor = 0;
    uint8_t bOnce = 0;
    uint8_t bDone = 0;

    char szIf[GAMEAI_NAME] = {};
    char szIfNot[GAMEAI_NAME] = {};
    char szIfHit[GAMEAI_NAME] = {};
    char szIntName[GAMEAI_NAME] = {};
    int32_t iIntGreater = 0;
    int32_t iIntLess = 0;
    char szCounterName[GAMEAI_NAME] = {};
    float fCounterGreater = 0.0f;
    float fCounterLess = 0.0f;
    char szMeshName[GAMEAI_NAME] = {};
    float fMeshCloser = 0.0f;
    float fMeshFarther = 0.0f;
    float fHostileCloser = 0.0f;
    uint8_t bHostileOrWeaponTest = 0;  // conditions on hostiles and weapons: never pass here
    uint8_t bPlayerTest = 0;           // conditions on the player, deaths and shots: never pass here
    uint8_t bIfAction = 0;

    char szStartWorld[GAMEAI_TEXT] = {};
    char szSet[GAMEAI_NAME] = {};
    char szUnset[GAMEAI_NAME] = {};
    char szAnimObject[GAMEAI_NAME] = {};
    char szAnimName[GAMEAI_NAME] = {};
    uint8_t bAnimLoop = 0;
    char szInc[GAMEAI_NAME] = {};
    int32_t iInc = 0;
    char szDec[GAMEAI_NAME] = {};
    int32_t iDec = 0;
    char szMusic[GAMEAI_FILE] = {};
    char szSound[GAMEAI_FILE] = {};
    char szAmbientSound[GAMEAI_FILE] = {};
    char szPrint[GAMEAI_TEXT] = {};
    char szObjectAction[GAMEAI_NAME] = {};
    char szAttachObject[GAMEAI_NAME] = {};
    char szAttachTarget[GAMEAI_NAME] = {};
    char szAttachSocket[GAMEAI_NAME] = {};
    char szKillObject[GAMEAI_NAME] = {};

    strakcje* pNextStep = nullptr;
    strakcje* pPrev = nullptr;
    strakcje* pNext = nullptr;
};

// One level: the settings and actions of the world file it is named after.
struct strai {
    char szName[GAMEAI_TEXT] = {};
    char szLoadingPicture[GAMEAI_TEXT] = "misc\\loading\\loading1.bmp";
    uint8_t bIntro = 0;
    char level_d[GAMEAI_TEXT] = {};
    char szLensFlare[GAMEAI_TEXT] = {};
    char szLevelMusic[GAMEAI_FILE] = {};
    strakcje* pActions = nullptr;  // every record of the level, newest first
    char szShootingDisplay[GAMEAI_NAME] = {};
    uint8_t bEasy = 0;
    uint8_t bNoStats = 0;
    uint8_t bClearWeapons = 0;
    uint8_t bPoglos = 0;
    uint8_t bNoWaterSpecular = 0;
    char szMap[GAMEAI_TEXT] = {};
    float Light_Power_Multiplier = 1.0f;
    uint8_t bWinter = 0;
    uint8_t bRain = 0;
    strai* pPrev = nullptr;
    strai* pNext = nullptr;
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

    // Level and action scripts.
    void Init();
    void LoadScripts();
    void LoadScript(const char* path);
    void SelectLevel();
    void OnEnterWorld();
    void Update();
    bool RunScriptAction(strakcje* action);
    bool IsObjectCloser(float distance, const char* name);
    bool IsObjectFarther(float distance, const char* name);
    bool WasHit(const char* name);
    strai* NewLevel();
    strakcje* NewAction(strai* level);
    void FreeLevels();

    const strai* GetCurrentLevel() const { return m_pCurrentLevel; }
    const strai* GetFirstLevel() const { return m_pLevels; }

private:
    // One line of a script file, for the level being read.
    void ParseLine(const char* line);
    bool ParseStepLine(const char* line);
    // The record a step line writes into: the open one, or a new step linked after the last.
    strakcje* StepRecord();
    // Passes when the first condition present holds, or when none is present.
    bool TestConditions(const strakcje* step);
    void RunCommands(const strakcje* step);
    void ReportRepeatedOnceActions() const;
    // A command's complaint about a missing or unfit object: once per text and world, since an
    // action may run every update.
    void ReportOnce(const char* a, const char* b, const char* c);

    // Reports a set or an unset on the console (with `Debug`) and in "!variables.txt".
    void ReportChange(const char* name, HOBJECT by, bool set);

    char m_szHitList[GAMEAI_HIT_LIST][GAMEAI_NAME];
    strzmienne* m_pZmienne;
    char m_szCacheNames[GAMEAI_NAME_CACHE][GAMEAI_NAME];
    strzmienne* m_pCache[GAMEAI_NAME_CACHE];
    int32_t m_iCacheCount;
    strai* m_pLevels;
    strakcje* m_pCurrentStep;  // the parser's: the record the last step line wrote
    strai* m_pCurrentLevel;

public:
    uint8_t m_bScriptsEnabled;

private:
    // The parser's level (null before the first "level" line of a file) and whether the current
    // step record still waits for its line.
    strai* m_pParseLevel;
    bool m_bStepOpen;
    std::set<std::string> m_Reported;
};

extern CGameAI GameAI;
