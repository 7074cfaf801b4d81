#pragma once
// The player's eight careers, one per save slot, kept in memory for the whole process and stored as
// "save\%i.prf": money, the results of the 60 races, the current city and five truck records.
#include <cstddef>
#include <cstdint>

#include "game/RaceTable.h"

const int MAX_PROFILES = 8;
const int PROFILE_TRUCKS = 5;
const int TRUCK_DAMAGE_ZONES = 8;
const int TRUCK_HUD_ICONS = 12;
const int PROFILE_NAME_SIZE = 35;
const int PROFILE_ACHIEVEMENT_BYTES = 96;
const int32_t PROFILE_VERSION = 28;
const size_t TRUCK_RECORD_SIZE = 2200;
const size_t PROFILE_RECORD_SIZE = 11784;
const size_t PROFILE_FILE_SIZE = 4 + PROFILE_RECORD_SIZE;
const float NO_BEST_TIME = 1800.0f;
const int TRUCK_MAX_LEVEL = 3;
const int TRUCK_SKINS = 3;

struct strTruck {
    int32_t iModel = 0;
    char szName[64] = {};
    char szModelFile[256] = {};
    char szSteeringWheelFile[256] = {};
    char szHudIcons[TRUCK_HUD_ICONS][64] = {};
    char szHornSound[256] = {};
    char szEngineStartSound[256] = {};
    char szEngineIdleSound[256] = {};
    int32_t iPrice = 0;
    float fUnused2120 = 0.0f;
    float fFinalDrive = 0.0f;
    float fUnused2128 = 0.0f;
    float fUnused2132 = 0.0f;
    int32_t iEngineLevel = 0;
    int32_t iSuspensionLevel = 0;
    int32_t iBrakeLevel = 0;
    int32_t iSkin = 0;
    float fDamage[TRUCK_DAMAGE_ZONES] = {};
    float fN2O = 0.0f;
    float fColour[3] = {};
};

struct strProfile {
    uint8_t bUsed = 0;
    char szName[PROFILE_NAME_SIZE] = {};
    int32_t iBestPlace[MAX_RACES] = {};
    float fBestTime[MAX_RACES] = {};
    uint8_t bRaceDone[MAX_RACES] = {};
    uint8_t bRaceDonePoints[MAX_RACES] = {};
    int32_t iMoney = 0;
    int32_t iDifficulty = 0;
    int32_t iCity = 0;
    int32_t iTrucksOwned = 0;
    strTruck Trucks[PROFILE_TRUCKS];
    uint8_t bOwned[PROFILE_TRUCKS] = {};
    int32_t iCurrentTruck = -1;
    int32_t iWrecked = 0;
    int32_t iWreckedPerTruck[PROFILE_TRUCKS] = {};
    uint8_t Achievements[PROFILE_ACHIEVEMENT_BYTES] = {};
};

// Offsets into a profile's achievement bytes (the record's offset 11688 and on).
const size_t ACH_EVERY_RACE = 0;          // ">Ac10"
const size_t ACH_ALL_POWERUPS = 1;        // ">Ac11"
const size_t ACH_MILLION = 2;             // ">Ac03"
const size_t ACH_CLEAN_RUN = 3;           // ">Ac12"
const size_t ACH_WRECKED_IN_RACE = 4;     // ">Ac14"
const size_t ACH_WRECKED_TOTAL = 12;      // ">Ac15"
const size_t ACH_BREAKDOWNS = 20;         // ">Ac16"
const size_t ACH_BREAKDOWN_COUNT = 24;    // int32
const size_t ACH_PLAY_TIME = 28;          // ">Ac05"
const size_t ACH_PLAY_SECONDS = 32;       // float32
const size_t ACH_SPRINT = 36;             // ">Ac17"
const size_t ACH_CHASES = 37;             // ">Ac06"
const size_t ACH_CHASE_COUNT = 40;        // int32
const size_t ACH_WRECKED_ONE_TRUCK = 44;  // ">Ac18"
const size_t ACH_SPENDER = 68;            // ">Ac07"
const size_t ACH_SPENT = 72;              // int32
const size_t ACH_SKIDDER = 76;            // ">Ac09"
const size_t ACH_SKID_SECONDS = 80;       // float32
const size_t ACH_BOUGHT = 84;             // uint8[5]
const size_t ACH_COLLECTOR = 89;          // ">Ac02"
const size_t ACH_GROUPS = 90;             // uint8[5]: ">Ac21" to ">Ac25"
const float ACHIEVEMENT_POPUP_TIME = 10.0f;

int32_t GetAchievementInt(const strProfile& p, size_t offset);
void SetAchievementInt(strProfile& p, size_t offset, int32_t value);
float GetAchievementFloat(const strProfile& p, size_t offset);
void SetAchievementFloat(strProfile& p, size_t offset, float value);

// The gearbox of the driving model, set when the profiles are loaded.
const int GEAR_RATIOS = 7;
extern int32_t g_iHighestGear;
extern float g_fShiftDelay;
extern float g_fGearRatios[GEAR_RATIOS];

// The bytes of "save\%i.prf" (version and profile) and back. Decoding checks every field and gives
// false, leaving `out` untouched, for a file that is short, long, of another version or out of range.
// The file names of each truck record are rebuilt from its model, never taken from the bytes.
void EncodeProfileFile(const strProfile& profile, uint8_t* out);
bool DecodeProfileFile(const uint8_t* bytes, size_t size, strProfile* out);

class CProfileMgr {
public:
    enum LoadResult { LOAD_OK, LOAD_MISSING, LOAD_INVALID };

    CProfileMgr();
    virtual ~CProfileMgr() = default;

    void SaveProfile(int slot);
    LoadResult LoadProfile(int slot);
    void NewProfile(int slot);
    void ResetProfile(int slot);
    void SelectProfile(int slot);
    void ReloadCurrentProfile();
    void CountOwnedTrucks();
    // Loads every slot and rewrites what loaded; called once the working directory is the data's.
    void LoadAll();
    void OnEnterWorld();
    // Money of the current profile, kept within the int32 range.
    void AddMoney(int32_t amount);
    // The current profile with a current truck: what a race needs.
    bool HasRaceProfile() const { return m_pProfile && m_pProfile->bUsed && m_pTruck; }

    // Achievements: the counter-based ones each frame, the result-based ones at a finish.
    void CheckAchievements();
    void CheckRaceAchievements(float time, int mode, bool hitAnything);
    void RenderAchievementPopup();

    bool m_bSelected = false;
    int32_t m_iCurrentSlot = 0;
    strProfile m_Profiles[MAX_PROFILES];
    int32_t m_iWreckedInWorld = 0;
    char m_szAchievementPopup[256] = {};
    float m_fAchievementPopupTime = 0.0f;
    float m_fFrameTime = 0.0f;
    strProfile* m_pProfile = nullptr;
    // Null while the current profile has no current truck.
    strTruck* m_pTruck = nullptr;

private:
    void RefreshCurrentTruck();
    // Sets the flag, saves the current slot and shows the text.
    void GrantAchievement(size_t flag, const char* text);
};

// The profile's current truck record, or null.
strTruck* CurrentTruck(strProfile* profile);

extern CProfileMgr ProfileMgr;
