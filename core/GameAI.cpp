/*
 * Keeps a list of named script variables and runs text scripts that test and change them. Init
 * reads the script files: ParseLine turns declarations into variables and the rest into levels,
 * each owning a list of records in which an action is a chain of steps. SelectLevel must then pick
 * the level of the loaded world before OnEnterWorld, Update or a run by name can do anything.
 * Update advances the counters and tries the actions of that level; RunScriptAction walks a chain,
 * stops at the first failed condition and carries out the commands it passes. Conditions and
 * commands both find variables through FindVariable, which keeps a cache of names in front of the
 * list.
 */
#include "core/GameAI.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "game/GameServices.h"
#include "platform/win32/Win32Files.h"

namespace {

const char kVariablesLog[] = "!variables.txt";
const char kScriptFolder[] = "scripts\\ai\\";
const int kScriptLine = 510;
// A step's distance or counter limit must be above these values to count as a condition, since a
// record without the keyword holds zero. A mesh distance of 0.5, for instance, is read as no test.
const float kDistanceTestFrom = 1.0f;
const float kCounterTestFrom = 0.001f;

// Names match when their first characters are equal exactly and the rest with ASCII case ignored.
bool SameName(const char* a, const char* b) { return a[0] == b[0] && StrCmpNoCase(a, b) == 0; }

// A name as its field holds it: longer names are cut, so a long name finds what it created.
struct FieldName {
    // GAMEAI_NAME is 64, so 63 characters and the terminator are kept. NewVariable cuts names the
    // same way, and a lookup with the uncut name would miss such a variable.
    explicit FieldName(const char* name) { BoundedCopy(text, sizeof text, name); }
    char text[GAMEAI_NAME];
};

// Names that set and unset pass over without creating a variable: null, empty, or starting with a
// space.
bool Ignored(const char* name) { return !name || name[0] == '\0' || name[0] == ' '; }

}

CGameAI::CGameAI()
    : m_szHitList{}, m_pZmienne(nullptr), m_szCacheNames{}, m_pCache{}, m_iCacheCount(0), m_pLevels(nullptr),
      m_pCurrentStep(nullptr), m_pCurrentLevel(nullptr), m_bScriptsEnabled(0), m_pParseLevel(nullptr),
      m_bStepOpen(false) {}

// The levels and the variables hold no pointers to each other, so either list can go first.
CGameAI::~CGameAI() {
    FreeVariables();
    FreeLevels();
}

// Compares against the copied names, so a variable is reached only on a hit. Entries fill the
// front of the array without gaps, and m_iCacheCount bounds the search.
strzmienne* CGameAI::FindInNameCache(const char* name) {
    for (int i = 0; i < m_iCacheCount; ++i)
        if (SameName(m_szCacheNames[i], name)) return m_pCache[i];
    return nullptr;
}

// There is no eviction: after 256 entries further variables are still found, by walking the list.
// Duplicates are not checked here, so add a variable only after the cache has missed it, as
// FindVariable does.
void CGameAI::AddToNameCache(strzmienne* variable) {
    if (!variable || m_iCacheCount >= GAMEAI_NAME_CACHE) return;
    BoundedCopy(m_szCacheNames[m_iCacheCount], GAMEAI_NAME, variable->szName);
    m_pCache[m_iCacheCount++] = variable;
}

// Must run whenever variables are deleted, because the cache holds plain pointers to them.
void CGameAI::ClearNameCache() {
    m_iCacheCount = 0;
    for (int i = 0; i < GAMEAI_NAME_CACHE; ++i) {
        m_szCacheNames[i][0] = '\0';
        m_pCache[i] = nullptr;
    }
}

// Looks in the cache, then in the list, and caches what the list yields. Returns null for a null
// or unknown name and creates nothing.
strzmienne* CGameAI::FindVariable(const char* name) {
    if (!name) return nullptr;
    const FieldName key(name);
    if (strzmienne* cached = FindInNameCache(key.text)) return cached;
    for (strzmienne* v = m_pZmienne; v; v = v->pNext)
        if (SameName(v->szName, key.text)) {
            AddToNameCache(v);
            return v;
        }
    // A miss is not cached, so a variable created later under this name will be found.
    return nullptr;
}

// Does not look for an existing variable of that name; a caller that wants a single record calls
// FindVariable first. The list owns the record until FreeVariables.
strzmienne* CGameAI::NewVariable(const char* name, int32_t type) {
    strzmienne* v = new strzmienne();
    Debug.AddAllocation("strzmienne");
    BoundedCopy(v->szName, sizeof v->szName, name);
    v->iType = type;
    v->pNext = m_pZmienne;
    if (m_pZmienne) m_pZmienne->pPrev = v;
    m_pZmienne = v;
    return v;
}

// Each delete is paired with a RemoveAllocation to balance the AddAllocation in NewVariable.
void CGameAI::FreeVariables() {
    while (m_pZmienne) {
        // The next pointer is read before the delete, as the record is gone afterwards.
        strzmienne* next = m_pZmienne->pNext;
        delete m_pZmienne;
        Debug.RemoveAllocation("strzmienne");
        m_pZmienne = next;
    }
    // Without this the cache would go on handing out deleted variables.
    ClearNameCache();
}

// True only for an existing variable whose bValue is set. The value of a counter or an integer
// plays no part: an int holding 5 does not count as set for that reason.
bool CGameAI::IsVariableSet(const char* name, HOBJECT* setBy) {
    if (!name || !*name) return false;
    const strzmienne* v = FindVariable(name);
    if (!v || !v->bValue) return false;
    // Written only on success; on false the caller's handle keeps its old value. It can be null,
    // since script steps set variables with no object.
    if (setBy) *setBy = v->hSetBy;
    return true;
}

bool CGameAI::GetVariable(const char* name) {
    const strzmienne* v = FindVariable(name);
    return v && v->bValue;
}

// Called on every set and unset, whether or not the value changed, so an action that sets a flag
// on each update also reports it each time.
void CGameAI::ReportChange(const char* name, HOBJECT by, bool set) {
    const char* verb = set ? "set" : "unset";
    if (Settings.Debug) {
        // The longest tail, " unset by ", takes 10 characters and a terminator, so 16 bytes are
        // enough.
        char tail[16];
        if (by) {
            std::snprintf(tail, sizeof tail, " %s by ", verb);
            Console.Print_ssss("zmienna ", name, tail, by->m_szName);
        } else {
            std::snprintf(tail, sizeof tail, " %s!", verb);
            Console.Print_sss("zmienna ", name, tail);
        }
    }
    if (Settings.RaportVariables) {
        char line[192];
        if (by)
            std::snprintf(line, sizeof line, "zmienna %s %s by %s", name, verb, by->m_szName);
        else
            std::snprintf(line, sizeof line, "zmienna %s %s", name, verb);
        AppendLogLine(line, kVariablesLog);
    }
}

// Creates the variable as a bool when the name is new, so scripts and objects may set flags nobody
// declared.
void CGameAI::SetVariable(const char* name, HOBJECT setBy) {
    if (Ignored(name)) return;
    strzmienne* v = FindVariable(name);
    if (!v) v = NewVariable(name, GAMEAI_BOOL);
    // Setting means 1 only for a bool. A counter or an integer goes back to zero, which is how a
    // script restarts a timer.
    switch (v->iType) {
    case GAMEAI_BOOL: v->bValue = 1; break;
    case GAMEAI_COUNTER: v->fCounter = 0.0f; break;
    default: v->iValue = 0; break;
    }
    v->hSetBy = setBy;
    // Reports the stored name, which may be shorter than the one passed in.
    ReportChange(v->szName, setBy, true);
}

// Also creates an unknown variable, with the value 0. This matters to if_not, which passes only
// for a variable that exists.
void CGameAI::UnsetVariable(const char* name, HOBJECT unsetBy) {
    if (Ignored(name)) return;
    strzmienne* v = FindVariable(name);
    if (!v) v = NewVariable(name, GAMEAI_BOOL);
    switch (v->iType) {
    case GAMEAI_BOOL: v->bValue = 0; break;
    case GAMEAI_COUNTER: v->fCounter = 0.0f; break;
    default: v->iValue = 0; break;
    }
    // Only the unsetter is recorded; hSetBy still names the last object that set the variable.
    v->hUnsetBy = unsetBy;
    ReportChange(v->szName, unsetBy, false);
}

// Resets values but keeps the variables and their types, since the declarations are read only in
// Init and must last from world to world.
void CGameAI::OnExitWorld() {
    for (strzmienne* v = m_pZmienne; v; v = v->pNext) {
        v->bValue = 0;
        v->fCounter = 0.0f;
        v->iValue = 0;
        // The handles belong to objects of the world being left, so they must not be carried into
        // the next one.
        v->hSetBy = nullptr;
        v->hUnsetBy = nullptr;
    }
    ClearNameCache();
    // Lets ReportOnce print the same complaint again in the next world.
    m_Reported.clear();
}

// ---- Level and action scripts ----

namespace {

// What a step line puts into its record.
enum class Step {
    If,
    IfNot,
    MeshCloser,
    MeshFarther,
    IntGreater,
    IntLess,
    CounterGreater,
    CounterLess,
    IfHit,
    HostileOrWeapon,
    Player,
    IfAction,
    HostileCloser,
    Set,
    Unset,
    SetAnim,
    SetAnimLoop,
    Inc,
    Dec,
    Music,
    Sound,
    AmbientSound,
    Print,
    ObjectAction,
    AttachObject,
    KillObject,
    StartWorld,
    Nothing,
    Subtitle
};

// Ties every spelling of a keyword to one step, so the parser needs a single case for all of them.
struct StepKeyword {
    const char* names;  // synonyms separated by '/'
    Step step;
};

// Searched from the top, and the first row that matches wins. A new step needs a row here, a case
// in ParseStepLine and a field of the record that TestConditions or RunCommands reads.
const StepKeyword kStepKeywords[] = {
    {"if/if_set", Step::If},
    {"ifnot/if_not/if_not_set", Step::IfNot},
    {"ifmeshblizejniz/if_mesh_blizej_niz", Step::MeshCloser},
    {"ifmeshdalejniz/if_mesh_dalej_niz", Step::MeshFarther},
    {"if_int_greater", Step::IntGreater},
    {"if_int_less", Step::IntLess},
    {"iflicznikwiekszyniz/if_licznik_wiekszy_niz/if_counter_greater", Step::CounterGreater},
    {"iflicznikmniejszyniz/if_licznik_mniejszy_niz/if_counter_less", Step::CounterLess},
    {"if_hit", Step::IfHit},
    {"ifactionhostile/if_action_hostile/ifseenbyhostile/if_seen_by_hostile/if_lost_primary_weapon/"
     "iflostprimaryweapon",
     Step::HostileOrWeapon},
    {"ifplayerseenby/if_player_seen_by/ifplayerhas/if_player_has/ifdead/if_dead/if_postrzal", Step::Player},
    {"ifaction/if_action", Step::IfAction},
    {"ifhostileblizejniz/if_hostile_blizej_niz", Step::HostileCloser},
    {"set", Step::Set},
    {"unset", Step::Unset},
    {"set_anim", Step::SetAnim},
    {"set_anim_loop", Step::SetAnimLoop},
    {"inc", Step::Inc},
    {"dec", Step::Dec},
    {"music", Step::Music},
    {"sound", Step::Sound},
    {"ambient_sound", Step::AmbientSound},
    {"print", Step::Print},
    {"object_action", Step::ObjectAction},
    {"attach_object", Step::AttachObject},
    {"kill_object", Step::KillObject},
    {"startlevel/start_level/start_world", Step::StartWorld},
    {"subtitle0", Step::Subtitle},
    // Steps of the engine's earlier uses (weapons, hostiles, objectives, dialogues): they do nothing.
    {"ifweapondrawn/if_weapon_drawn/ifweaponhidden/if_weapon_hidden/ifalive/if_alive/ifgraczblizejniz/"
     "if_gracz_blizej_niz/ifgraczdalejniz/if_gracz_dalej_niz/if_objective_completed/if_objective_not_completed/"
     "if_is_primary_objective/if_is_not_primary_objective/if_is_secondary_objective/"
     "if_is_not_secondary_objective/add_primary_objective/add_secondary_objective/add_hint/complete_objective/"
     "remove_objective/stop_dialogue/kill_character/cutscene/hostileattack/hostile_attack/tnijitems/tnij_items/"
     "outro/subtitle1/set_corpse_disappear_time/setfaza/set_faza/setallfaza/set_all_faza/kill_em_all/"
     "kill_them_all/delete_em_all/delete_them_all/zdrowie",
     Step::Nothing},
};

// The first word of the line equals one of the '/'-separated names.
bool IsOneOf(const char* line, const char* names) {
    // Holds one synonym at a time; one longer than 63 characters would be cut and could not match.
    char name[64];
    for (const char* p = names; *p;) {
        size_t n = 0;
        while (p[n] && p[n] != '/') ++n;
        BoundedCopy(name, n + 1 < sizeof name ? n + 1 : sizeof name, p);
        if (IsKeyword(line, name)) return true;
        // Steps over the name and its slash, or only over the name at the end of the text. In
        // "licznik/counter" n is 7, so p moves 8 to "counter", then 7 to the terminator, which
        // ends the loop.
        p += p[n] ? n + 1 : n;
    }
    return false;
}

// The value of a line: its rest, the first word of that rest and the rest of the rest.
struct Value {
    // For "if_int_greater 3 keys" rest is "3 keys", first is "3" and restOfRest is "keys".
    explicit Value(const char* line) {
        BoundedCopy(rest, sizeof rest, GetRestOfLine(line));
        BoundedCopy(first, sizeof first, GetWord(rest, 0));
        BoundedCopy(restOfRest, sizeof restOfRest, GetRestOfLine(rest));
    }
    char rest[kScriptLine + 1];
    char first[kScriptLine + 1];
    char restOfRest[kScriptLine + 1];
};

// Takes the size from the array itself, so it works only on true array fields; through a plain
// pointer BoundedCopy must be given the size.
template <size_t N>
void Copy(char (&field)[N], const char* text) {
    BoundedCopy(field, N, text);
}

}

// Puts the level at the head of the list, so the level read last is the first one a search meets.
strai* CGameAI::NewLevel() {
    strai* level = new strai();
    Debug.AddAllocation("strai");
    level->pNext = m_pLevels;
    if (m_pLevels) m_pLevels->pPrev = level;
    m_pLevels = level;
    return level;
}

// Used for actions and for their further steps alike. The level's list owns both; pNextStep only
// links records for a run and must not be used to free them.
strakcje* CGameAI::NewAction(strai* level) {
    if (!level) return nullptr;
    strakcje* record = new strakcje();
    Debug.AddAllocation("strakcje");
    record->pNext = level->pActions;
    if (level->pActions) level->pActions->pPrev = record;
    level->pActions = record;
    return record;
}

// Frees the records of each level through pNext, which reaches the steps as well, then the level
// itself.
void CGameAI::FreeLevels() {
    while (m_pLevels) {
        strai* next = m_pLevels->pNext;
        while (strakcje* record = m_pLevels->pActions) {
            m_pLevels->pActions = record->pNext;
            delete record;
            Debug.RemoveAllocation("strakcje");
        }
        delete m_pLevels;
        Debug.RemoveAllocation("strai");
        m_pLevels = next;
    }
    // These pointed into the records just deleted. With no current level, Update does nothing
    // until SelectLevel is called again.
    m_pCurrentLevel = nullptr;
    m_pCurrentStep = nullptr;
    m_pParseLevel = nullptr;
}

// Starts from nothing: variables made by earlier sets are dropped along with the declared ones.
// Scripts stay off until m_bScriptsEnabled is set from outside.
void CGameAI::Init() {
    FreeVariables();
    FreeLevels();
    LoadScripts();
    m_bScriptsEnabled = 0;
}

void CGameAI::LoadScripts() {
    const std::string pattern = std::string(kScriptFolder) + "*.txt";
    // The listing comes sorted by name, so every run reads the files in one order.
    for (const strFolderEntry& e : ListFolder(pattern.c_str())) {
        // Skips subfolders and names that begin with a dot; the search does not go into folders.
        if (e.bFolder || e.sName[0] == '.') continue;
        LoadScript((std::string(kScriptFolder) + e.sName).c_str());
    }
}

// A file that cannot be opened is passed over, and what was loaded before stays.
void CGameAI::LoadScript(const char* path) {
    FILE* f = path ? FileOpen(path, "rt") : nullptr;
    if (!f) return;
    // Each file starts without a level or an action, so its first lines cannot join the last ones
    // of the file before.
    m_pParseLevel = nullptr;
    m_pCurrentStep = nullptr;
    m_bStepOpen = false;
    char line[kScriptLine + 1];
    while (!std::feof(f)) {
        ReadScriptLine(f, line, kScriptLine);
        TrimRight(line);
        ParseLine(line);
    }
    std::fclose(f);
    m_pParseLevel = nullptr;
    m_pCurrentStep = nullptr;
}

// Tries declarations, level settings, actions and finally steps, and returns at the first match.
// Variables are not tied to a level, so their declarations are accepted before any "level" line.
void CGameAI::ParseLine(const char* line) {
    const Value v(line);
    // Declarations; a declaration without a name has nothing to declare.
    if (IsKeyword(line, "bool")) {
        // The lookup lets several files declare the same flag and share one variable. A name
        // already in use by another type is left as it is.
        if (v.rest[0] && !FindVariable(v.rest)) NewVariable(v.rest, GAMEAI_BOOL);
        return;
    }
    if (IsOneOf(line, "licznik/counter")) {
        if (v.rest[0]) NewVariable(v.rest, GAMEAI_COUNTER);
        return;
    }
    if (IsKeyword(line, "int")) {
        if (v.rest[0]) NewVariable(v.rest, GAMEAI_INT);
        return;
    }
    if (IsKeyword(line, "level")) {
        // A level named in two files gets two records. SelectLevel takes the first match from the
        // head, which is the one read later.
        m_pParseLevel = NewLevel();
        Copy(m_pParseLevel->szName, v.rest);
        // Closes the action of the previous level, so that steps before the first action here are
        // dropped instead of joining it.
        m_pCurrentStep = nullptr;
        m_bStepOpen = false;
        return;
    }
    strai* level = m_pParseLevel;
    // Everything below writes into a level, so lines before the first "level" line are ignored.
    if (!level) return;

    struct TextSetting {
        const char* keyword;
        char* field;
        size_t size;
    };
    // Rebuilt for every line because the pointers lead into the level being read. The size stands
    // beside the field, as the fields differ in length.
    const TextSetting texts[] = {
        {"loading_screen", level->szLoadingPicture, sizeof level->szLoadingPicture},
        {"level_d", level->level_d, sizeof level->level_d},
        {"lensflare", level->szLensFlare, sizeof level->szLensFlare},
        {"level_music", level->szLevelMusic, sizeof level->szLevelMusic},
        {"wyswietlacz_strzelania", level->szShootingDisplay, sizeof level->szShootingDisplay},
        {"map", level->szMap, sizeof level->szMap},
    };
    for (const TextSetting& t : texts)
        if (IsKeyword(line, t.keyword)) {
            BoundedCopy(t.field, t.size, v.rest);
            return;
        }
    // Flags take no value: the keyword alone turns them on, and a level without it keeps the zero
    // from its record.
    struct FlagSetting {
        const char* keyword;
        uint8_t* flag;
    };
    const FlagSetting flags[] = {
        {"ex_intro", &level->bIntro},   {"easy", &level->bEasy},
        {"no_stats", &level->bNoStats}, {"clear_weapons", &level->bClearWeapons},
        {"poglos", &level->bPoglos},    {"no_water_specular", &level->bNoWaterSpecular},
        {"winter", &level->bWinter},    {"rain", &level->bRain},
    };
    for (const FlagSetting& fl : flags)
        if (IsKeyword(line, fl.keyword)) {
            *fl.flag = 1;
            return;
        }
    if (IsKeyword(line, "Light_Power_Multiplier")) {
        level->Light_Power_Multiplier = static_cast<float>(std::atof(v.rest));
        return;
    }

    struct ActionLine {
        const char* keyword;
        bool once, editor;
    };
    const ActionLine actions[] = {
        {"action", false, false}, {"action_once", true, false}, {"editor_action", false, true}};
    for (const ActionLine& a : actions)
        if (IsKeyword(line, a.keyword)) {
            // The name and the first step share a record. "action open", "if a", "set b" give one
            // record with name "open" and szIf "a", and a second with szSet "b" linked through
            // pNextStep.
            strakcje* record = NewAction(level);
            Copy(record->szName, v.rest);
            record->bOnce = a.once;
            record->bEditor = a.editor;
            m_pCurrentStep = record;
            m_bStepOpen = true;
            return;
        }
    if (IsKeyword(line, "na_edytor")) {
        // Marks the newest record, which is at the head of the list. Update looks at this flag
        // only on the named record of an action.
        if (level->pActions) level->pActions->bEditor = 1;
        return;
    }
    ParseStepLine(line);
}

// Needs a current step and a parse level, which ParseLine and ParseStepLine check beforehand. The
// first call after an action line returns the action's own record, later calls append a new one,
// so each record holds at most one step.
strakcje* CGameAI::StepRecord() {
    if (m_bStepOpen) {
        m_bStepOpen = false;
        return m_pCurrentStep;
    }
    strakcje* step = NewAction(m_pParseLevel);
    m_pCurrentStep->pNextStep = step;
    m_pCurrentStep = step;
    return step;
}

// Finds the keyword, takes a record and fills the fields of that step. Returns false for an
// unknown keyword or when no action is open, leaving the records unchanged.
bool CGameAI::ParseStepLine(const char* line) {
    const StepKeyword* keyword = nullptr;
    for (const StepKeyword& k : kStepKeywords)
        if (IsOneOf(line, k.names)) {
            keyword = &k;
            break;
        }
    // Step lines before the first action of a level have no action to join.
    if (!keyword || !m_pCurrentStep) return false;
    if (keyword->step == Step::Subtitle) {
        // Closing the step first forces a new record, and opening it again hands that record to
        // the next step line. The subtitle itself stores nothing.
        m_bStepOpen = false;
        StepRecord();
        m_bStepOpen = true;
        return true;
    }
    strakcje& r = *StepRecord();
    const Value v(line);
    // Text that is not a number gives 0, which TestConditions reads as a condition that is absent.
    const float number = static_cast<float>(std::atof(v.first));
    const int32_t integer = std::atoi(v.first);
    switch (keyword->step) {
    case Step::If: Copy(r.szIf, v.rest); break;
    case Step::IfNot: Copy(r.szIfNot, v.rest); break;
    case Step::MeshCloser:
        r.fMeshCloser = number;
        Copy(r.szMeshName, v.restOfRest);
        break;
    case Step::MeshFarther:
        r.fMeshFarther = number;
        Copy(r.szMeshName, v.restOfRest);
        break;
    case Step::IntGreater:
        r.iIntGreater = integer;
        Copy(r.szIntName, v.restOfRest);
        break;
    case Step::IntLess:
        r.iIntLess = integer;
        Copy(r.szIntName, v.restOfRest);
        break;
    case Step::CounterGreater:
        r.fCounterGreater = number;
        Copy(r.szCounterName, v.restOfRest);
        break;
    case Step::CounterLess:
        r.fCounterLess = number;
        Copy(r.szCounterName, v.restOfRest);
        break;
    case Step::IfHit: Copy(r.szIfHit, v.rest); break;
    case Step::HostileOrWeapon: r.bHostileOrWeaponTest = 1; break;
    case Step::Player: r.bPlayerTest = 1; break;
    case Step::IfAction: r.bIfAction = 1; break;
    case Step::HostileCloser: r.fHostileCloser = number; break;
    case Step::Set: Copy(r.szSet, v.rest); break;
    case Step::Unset: Copy(r.szUnset, v.rest); break;
    case Step::SetAnim:
    case Step::SetAnimLoop:
        // The object is the first word and the animation is everything after it, so only the
        // animation name may contain spaces.
        Copy(r.szAnimObject, v.first);
        Copy(r.szAnimName, v.restOfRest);
        r.bAnimLoop = keyword->step == Step::SetAnimLoop;
        break;
    case Step::Inc:
    case Step::Dec: {
        // "inc 5 coins" adds 5 to "coins", while "inc coins" has a single word and adds 1. With
        // two words or more the first is taken as the amount.
        const bool counted = v.restOfRest[0] != '\0';
        char* name = keyword->step == Step::Inc ? r.szInc : r.szDec;
        BoundedCopy(name, GAMEAI_NAME, counted ? v.restOfRest : v.rest);
        (keyword->step == Step::Inc ? r.iInc : r.iDec) = counted ? integer : 1;
        break;
    }
    case Step::Music: Copy(r.szMusic, v.rest); break;
    case Step::Sound: Copy(r.szSound, v.rest); break;
    case Step::AmbientSound: Copy(r.szAmbientSound, v.rest); break;
    case Step::Print: Copy(r.szPrint, v.rest); break;
    case Step::ObjectAction: Copy(r.szObjectAction, v.rest); break;
    case Step::AttachObject:
        // Word 0 is the keyword, so the object, the target and the socket are words 1 to 3, and
        // none of them can contain a space.
        Copy(r.szAttachObject, GetWord(line, 1));
        Copy(r.szAttachTarget, GetWord(line, 2));
        Copy(r.szAttachSocket, GetWord(line, 3));
        break;
    case Step::KillObject: Copy(r.szKillObject, v.rest); break;
    case Step::StartWorld: Copy(r.szStartWorld, v.rest); break;
    // The record has been taken all the same. It is empty, so a run passes through it: an ignored
    // condition such as if_alive does not stop the action.
    case Step::Nothing:
    case Step::Subtitle: break;
    }
    return true;
}

// Only prints. It compares the named once-actions of every level, not just the current one, and
// starts b after a so that each pair is reported once.
void CGameAI::ReportRepeatedOnceActions() const {
    for (const strai* level = m_pLevels; level; level = level->pNext)
        for (const strakcje* a = level->pActions; a; a = a->pNext) {
            if (!a->szName[0] || !a->bOnce) continue;
            for (const strakcje* b = a->pNext; b; b = b->pNext) {
                if (!b->szName[0] || !b->bOnce || StrCmpNoCase(a->szName, b->szName) != 0) continue;
                Console.Print_ss("Swiat: ", level->szName);
                Console.Print_ssss("Porownuje ", a->szName, " z ", b->szName);
                Console.Print(" *** Identyczne!");
            }
        }
}

// Matches the level name to the world name, ignoring case, and needs the world name to be set
// already. With no match there is no current level and the settings keep their previous values.
void CGameAI::SelectLevel() {
    m_pCurrentLevel = nullptr;
    for (strai* level = m_pLevels; level; level = level->pNext)
        if (StrCmpNoCase(level->szName, Engine.m_szWorldName) == 0) {
            m_pCurrentLevel = level;
            break;
        }
    if (!m_pCurrentLevel) return;
    BoundedCopy(Settings.runworld, sizeof Settings.runworld, m_pCurrentLevel->szName);
    BoundedCopy(Settings.LevelDescription, sizeof Settings.LevelDescription, m_pCurrentLevel->level_d);
    BoundedCopy(Engine.m_szLevelText, sizeof Engine.m_szLevelText, m_pCurrentLevel->level_d);
    Settings.LightPowerMultiplier = m_pCurrentLevel->Light_Power_Multiplier;
    ReportRepeatedOnceActions();
}

// Loads the sounds of all steps ahead, so the first use does not have to. Call it after
// SelectLevel, as it reads the current level.
void CGameAI::OnEnterWorld() {
    if (!m_pCurrentLevel) return;
    char path[GAMEAI_FILE];
    for (const strakcje* r = m_pCurrentLevel->pActions; r; r = r->pNext) {
        // A leading '*' is a command to the music step and not a file. Only names containing
        // ".wav" are loaded ahead here.
        if (r->szMusic[0] != '*' && FindTextNoCase(r->szMusic, ".wav") && DataPath(r->szMusic, path, sizeof path))
            Engine.PrecacheResource(path, 8);
        if (r->szSound[0] && DataPath(r->szSound, path, sizeof path)) Engine.PrecacheResource(path, 8);
    }
    // The scripts wait until the flag is set again from outside.
    m_bScriptsEnabled = 0;
}

// Called once per frame: the counters grow by the frame time, so a second call in the same frame
// would make them run too fast.
void CGameAI::Update() {
    if (!m_bScriptsEnabled || !m_pCurrentLevel || GameLevelFrame() < GAMEAI_UPDATE_FRAME) return;
    // Counters move before the actions run, so their tests see this frame's time. They stand still
    // while scripts are disabled.
    for (strzmienne* v = m_pZmienne; v; v = v->pNext)
        if (v->iType == GAMEAI_COUNTER) v->fCounter += Engine.m_fFrameTime;
    for (strakcje* r = m_pCurrentLevel->pActions; r; r = r->pNext) {
        // Records without a name are further steps and run only through their action; starting
        // them here would skip the conditions before them.
        if (!r->szName[0] || r->bEditor || (r->bOnce && r->bDone)) continue;
        // A once-action is tried on every update until a run reaches its end. The list is newest
        // first, so actions run in the reverse of their order in the script.
        r->bDone = RunScriptAction(r);
    }
    // Cleared after the loop so that all actions of one update see the same hits.
    for (char* hit : m_szHitList) hit[0] = '\0';
}

// Runs every action of that name, ignoring case. It does not look at m_bScriptsEnabled, bEditor or
// bDone and does not set bDone, so a once-action can be run this way repeatedly.
void CGameAI::RunScriptActionByName(const char* name) {
    if (!name || !m_pCurrentLevel || GameLevelFrame() < GAMEAI_RUN_BY_NAME_FRAME) return;
    for (strakcje* r = m_pCurrentLevel->pActions; r; r = r->pNext)
        if (r->szName[0] && StrCmpNoCase(r->szName, name) == 0) RunScriptAction(r);
}

bool CGameAI::TestConditions(const strakcje* s) {
    // These kinds of condition always fail, so the steps behind them are not reached.
    if (s->bHostileOrWeaponTest) return false;
    if (s->fHostileCloser > kDistanceTestFrom) return false;
    if (s->fMeshCloser > kDistanceTestFrom) return IsObjectCloser(s->fMeshCloser, s->szMeshName);
    if (s->fMeshFarther > kDistanceTestFrom) return IsObjectFarther(s->fMeshFarther, s->szMeshName);
    // Zero means the keyword is absent. With "if_int_greater 3 keys" the values 0 to 3 fail and 4
    // passes; a missing variable or one of another type fails.
    if (s->iIntGreater != 0) {
        const strzmienne* v = FindVariable(s->szIntName);
        return v && v->iType == GAMEAI_INT && v->iValue > s->iIntGreater;
    }
    if (s->iIntLess != 0) {
        const strzmienne* v = FindVariable(s->szIntName);
        return v && v->iType == GAMEAI_INT && v->iValue < s->iIntLess;
    }
    if (s->fCounterGreater > kCounterTestFrom || s->fCounterLess > kCounterTestFrom) {
        // A missing counter is no test: the later conditions decide.
        if (const strzmienne* v = FindVariable(s->szCounterName)) {
            // A counter restarted by a set passes "if_counter_greater 2.5 t" once the frame times
            // added since then exceed 2.5.
            if (s->fCounterGreater > kCounterTestFrom) return v->fCounter > s->fCounterGreater;
            return v->fCounter < s->fCounterLess;
        }
    }
    if (s->bPlayerTest) return false;
    if (s->szIfHit[0]) return WasHit(s->szIfHit);
    if (s->bIfAction) return false;
    return true;
}

void CGameAI::ReportOnce(const char* a, const char* b, const char* c) {
    // The whole text is the key, so the same complaint about another object is still printed.
    const std::string text = std::string(a) + b + c;
    if (m_Reported.insert(text).second) Console.Print(text.c_str());
}

// Runs each command whose field is filled. An absent target is skipped or reported and does not
// stop the action.
void CGameAI::RunCommands(const strakcje* s) {
    if (s->szSet[0]) SetVariable(s->szSet, nullptr);
    if (s->szUnset[0]) UnsetVariable(s->szUnset, nullptr);
    if (s->szAnimObject[0]) {
        HOBJECT object = Engine.FindObject(s->szAnimObject, false);
        if (!object) {
            ReportOnce("Object to set anim ", s->szAnimObject, " NOT found!");
        } else if (object->m_iType != OT_SKINMESH) {
            ReportOnce("Object to set anim ", s->szAnimObject, " is NOT a skinmesh!");
        } else {
            Engine.PlayAnimation(object, s->szAnimName, s->bAnimLoop, 0.0f);
            if (Settings.Debug >= 2) Console.Print_ssss("Anim ", s->szAnimName, " set to ", s->szAnimObject);
        }
    }
    struct Count {
        const char* name;
        int32_t amount;
    };
    // A dec is an inc with the sign turned: "dec 3 keys" becomes an amount of -3. Both loops share
    // the checks below.
    for (const Count& c : {Count{s->szInc, s->iInc}, Count{s->szDec, -s->iDec}}) {
        if (!c.name[0]) continue;
        strzmienne* v = FindVariable(c.name);
        // Unlike set, inc and dec create nothing: a name that is not a declared integer is skipped
        // without a message.
        if (!v || v->iType != GAMEAI_INT) continue;
        v->iValue += c.amount;
        if (Settings.Debug >= 2) Console.Print_ssi(c.name, " zwiekszam o ", c.amount < 0 ? -c.amount : c.amount);
    }
    // File names are taken only inside the data directory, as object actions take theirs.
    char path[GAMEAI_FILE];
    if (s->szMusic[0] == '*')
        GamePlayMusic(nullptr);
    else if (s->szMusic[0] && DataPath(s->szMusic, path, sizeof path))
        GamePlayMusic(path);
    if (s->szSound[0] && DataPath(s->szSound, path, sizeof path)) SoundMgr.PlaySound(path, 1.0f, 0.0f);
    if (s->szAmbientSound[0] == '*')
        EngineObject.SetAmbientSound("", 0.0f);
    else if (s->szAmbientSound[0] && DataPath(s->szAmbientSound, path, sizeof path))
        EngineObject.SetAmbientSound(path, 1.0f);
    if (s->szPrint[0]) Console.Print(s->szPrint);
    // An object action may run script actions by name, so this call can lead back into
    // RunScriptAction before the current step is finished.
    if (s->szObjectAction[0]) Engine.FireObjectAction(s->szObjectAction, false);
    if (s->szAttachObject[0]) {
        if (Settings.Debug) {
            // Three names of up to 63 characters and 26 of fixed text make 215, so the 232 bytes
            // hold the whole line.
            char line[3 * GAMEAI_NAME + 40];
            std::snprintf(line, sizeof line, "Attachuje %s do %s na sokecie %s", s->szAttachObject, s->szAttachTarget,
                          s->szAttachSocket);
            Console.Print(line);
        }
        if (HOBJECT object = Engine.FindObject(s->szAttachObject, false))
            Engine.TieToSocket(object, true, s->szAttachTarget, s->szAttachSocket);
        else
            ReportOnce("Nie znaleziono obiektu do attachowania!", "", "");
    }
    if (s->szKillObject[0]) EngineObject.HandleDeath(Engine.FindObject(s->szKillObject, false));
}

// Returns true when the chain reached its end or started a world, false at the first failed
// condition. Commands before that condition have already run: with "set a", "if b", "set c" the
// first set is repeated on every update until b is set.
bool CGameAI::RunScriptAction(strakcje* action) {
    for (const strakcje* s = action; s; s = s->pNextStep) {
        if (s->szIf[0]) {
            if (!IsVariableSet(s->szIf, nullptr)) return false;
            continue;
        }
        if (s->szIfNot[0]) {
            const strzmienne* v = FindVariable(s->szIfNot);
            // A variable that does not exist fails here just as in the test above, so if_not needs
            // the flag to be declared or to have been set or unset before.
            if (!v || v->bValue) return false;
            continue;
        }
        if (!TestConditions(s)) return false;
        if (s->szStartWorld[0]) {
            // A world outside the data directory is not requested; the step still ends the run.
            char path[GAMEAI_TEXT];
            if (DataPath(s->szStartWorld, path, sizeof path)) Engine.SetWorldToStart(path);
            // Steps after a world start are not run, and a once-action counts as done.
            return true;
        }
        RunCommands(s);
    }
    return true;
}

namespace {

// The distance from the camera to the object of that name; false when there is none.
bool DistanceFromCamera(const char* name, float* distance) {
    HOBJECT object = name ? Engine.FindObject(name, false) : nullptr;
    if (!object) return false;
    D3DXVECTOR3 at, eye;
    Engine.GetPosition(object, &at);
    Camera.GetPosition(eye);
    const D3DXVECTOR3 d = at - eye;
    *distance = D3DXVec3Length(&d);
    return true;
}

}

// False when no object has that name, so neither this nor IsObjectFarther passes for a missing
// one. At a real distance of 8 a limit of 10 passes here; at exactly 10 both fail.
bool CGameAI::IsObjectCloser(float distance, const char* name) {
    float d = 0.0f;
    return DistanceFromCamera(name, &d) && distance > d;
}

bool CGameAI::IsObjectFarther(float distance, const char* name) {
    float d = 0.0f;
    return DistanceFromCamera(name, &d) && distance < d;
}

// The empty name is refused first, because it would match the unused, empty slots of the list.
bool CGameAI::WasHit(const char* name) {
    if (!name || !*name) return false;
    for (const char* hit : m_szHitList)
        if (StrCmpNoCase(hit, name) == 0) {
            if (Settings.Debug > 2) Console.Print_sss("Sprawdzono postrzal obiektu ", name, " - TRUE!");
            return true;
        }
    return false;
}
