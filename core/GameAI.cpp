#include "core/GameAI.h"

#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Settings.h"

namespace {

const char kVariablesLog[] = "!variables.txt";

// Names match when their first characters are equal exactly and the rest with ASCII case ignored.
bool SameName(const char* a, const char* b) { return a[0] == b[0] && StrCmpNoCase(a, b) == 0; }

// A name as its field holds it: longer names are cut, so a long name finds what it created.
struct FieldName {
    explicit FieldName(const char* name) { BoundedCopy(text, sizeof text, name); }
    char text[GAMEAI_NAME];
};

bool Ignored(const char* name) { return !name || name[0] == '\0' || name[0] == ' '; }

}

CGameAI::CGameAI() : m_szHitList{}, m_pZmienne(nullptr), m_szCacheNames{}, m_pCache{}, m_iCacheCount(0) {}

CGameAI::~CGameAI() { FreeVariables(); }

strzmienne* CGameAI::FindInNameCache(const char* name) {
    for (int i = 0; i < m_iCacheCount; ++i)
        if (SameName(m_szCacheNames[i], name)) return m_pCache[i];
    return nullptr;
}

void CGameAI::AddToNameCache(strzmienne* variable) {
    if (!variable || m_iCacheCount >= GAMEAI_NAME_CACHE) return;
    BoundedCopy(m_szCacheNames[m_iCacheCount], GAMEAI_NAME, variable->szName);
    m_pCache[m_iCacheCount++] = variable;
}

void CGameAI::ClearNameCache() {
    m_iCacheCount = 0;
    for (int i = 0; i < GAMEAI_NAME_CACHE; ++i) {
        m_szCacheNames[i][0] = '\0';
        m_pCache[i] = nullptr;
    }
}

strzmienne* CGameAI::FindVariable(const char* name) {
    if (!name) return nullptr;
    const FieldName key(name);
    if (strzmienne* cached = FindInNameCache(key.text)) return cached;
    for (strzmienne* v = m_pZmienne; v; v = v->pNext)
        if (SameName(v->szName, key.text)) {
            AddToNameCache(v);
            return v;
        }
    return nullptr;
}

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

void CGameAI::FreeVariables() {
    while (m_pZmienne) {
        strzmienne* next = m_pZmienne->pNext;
        delete m_pZmienne;
        Debug.RemoveAllocation("strzmienne");
        m_pZmienne = next;
    }
    ClearNameCache();
}

bool CGameAI::IsVariableSet(const char* name, HOBJECT* setBy) {
    if (!name || !*name) return false;
    const strzmienne* v = FindVariable(name);
    if (!v || !v->bValue) return false;
    if (setBy) *setBy = v->hSetBy;
    return true;
}

bool CGameAI::GetVariable(const char* name) {
    const strzmienne* v = FindVariable(name);
    return v && v->bValue;
}

void CGameAI::ReportChange(const char* name, HOBJECT by, bool set) {
    const char* verb = set ? "set" : "unset";
    if (Settings.Debug) {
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
        if (by) std::snprintf(line, sizeof line, "zmienna %s %s by %s", name, verb, by->m_szName);
        else std::snprintf(line, sizeof line, "zmienna %s %s", name, verb);
        AppendLogLine(line, kVariablesLog);
    }
}

void CGameAI::SetVariable(const char* name, HOBJECT setBy) {
    if (Ignored(name)) return;
    strzmienne* v = FindVariable(name);
    if (!v) v = NewVariable(name, GAMEAI_BOOL);
    switch (v->iType) {
    case GAMEAI_BOOL: v->bValue = 1; break;
    case GAMEAI_COUNTER: v->fCounter = 0.0f; break;
    default: v->iValue = 0; break;
    }
    v->hSetBy = setBy;
    ReportChange(v->szName, setBy, true);
}

void CGameAI::UnsetVariable(const char* name, HOBJECT unsetBy) {
    if (Ignored(name)) return;
    strzmienne* v = FindVariable(name);
    if (!v) v = NewVariable(name, GAMEAI_BOOL);
    switch (v->iType) {
    case GAMEAI_BOOL: v->bValue = 0; break;
    case GAMEAI_COUNTER: v->fCounter = 0.0f; break;
    default: v->iValue = 0; break;
    }
    v->hUnsetBy = unsetBy;
    ReportChange(v->szName, unsetBy, false);
}

void CGameAI::OnExitWorld() {
    for (strzmienne* v = m_pZmienne; v; v = v->pNext) {
        v->bValue = 0;
        v->fCounter = 0.0f;
        v->iValue = 0;
        v->hSetBy = nullptr;
        v->hUnsetBy = nullptr;
    }
    ClearNameCache();
}

void CGameAI::RunScriptActionByName(const char*) {}
