// Particle-effect definitions: the "afx\*.afx" files, their table and the blood-drop lists.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"
#include "render/FX.h"

namespace {

const int kDefLineMax = 256;
const char kDefFolder[] = "afx\\";

struct SVectorKey {
    const char* keyword;
    D3DXVECTOR3 strFXDef::*field;
};
struct SFloatKey {
    const char* keyword;
    float strFXDef::*field;
};
struct SFlagKey {
    const char* keyword;
    bool strFXDef::*field;
};

const SVectorKey kVectorKeys[] = {
    {"Pos", &strFXDef::Pos},     {"Pos_Rand", &strFXDef::Pos_Rand},
    {"Scale", &strFXDef::Scale}, {"Scale_Rand", &strFXDef::Scale_Rand},
    {"Vel", &strFXDef::Vel},     {"Vel_Rand", &strFXDef::Vel_Rand},
    {"Color", &strFXDef::Color},
};

const SFloatKey kFloatKeys[] = {
    {"Life_Time", &strFXDef::Life_Time},
    {"Life_Time_Rand", &strFXDef::Life_Time_Rand},
    {"Gravity", &strFXDef::Gravity},
    {"Grow", &strFXDef::Grow},
    {"Disappear_Distance", &strFXDef::Disappear_Distance},
    {"FadeIn_Time", &strFXDef::FadeIn_Time},
    {"Spinning_Speed", &strFXDef::Spinning_Speed},
    {"Spinning_Speed_Rand", &strFXDef::Spinning_Speed_Rand},
    {"Accelerate_After", &strFXDef::Accelerate_After},
    {"Accelerate_Coef", &strFXDef::Accelerate_Coef},
    {"Accelerate_For", &strFXDef::Accelerate_For},
    {"Hurt_Player", &strFXDef::Hurt_Player},
    {"Explosion_Power", &strFXDef::Explosion_Power},
    {"Animated_Sprite_FPS", &strFXDef::Animated_Sprite_FPS},
};

const SFlagKey kFlagKeys[] = {
    {"Move", &strFXDef::Move},
    {"Fade_Out", &strFXDef::Fade_Out},
    {"Additive", &strFXDef::Additive},
    {"Multiply", &strFXDef::Multiply},
    {"Light_Sprite", &strFXDef::Light_Sprite},
    {"Use_Rotation", &strFXDef::Use_Rotation},
    {"Flat_Rotation", &strFXDef::Flat_Rotation},
    {"Apply_Physics_To_Mesh", &strFXDef::Apply_Physics_To_Mesh},
    {"Animated_Sprite_Texture", &strFXDef::Animated_Sprite_Texture},
    {"Spinning_Sprite", &strFXDef::Spinning_Sprite},
};

struct STypeName {
    const char* name;
    int32_t type;
};
const STypeName kTypeNames[] = {
    {"Sprite", FX_TYPE_SPRITE}, {"Mesh", FX_TYPE_MESH}, {"Spark", FX_TYPE_SPARK}, {"BloodDrop", FX_TYPE_BLOODDROP}};

void ZeroDef(strFXDef* def) { std::memset(static_cast<void*>(def), 0, sizeof *def); }

// An "After" or "Every" line: time, name and the value that starts the third word.
void ReadChild(const char* value, float* times, float* values, char (*names)[FX_NAME_SIZE]) {
    for (int i = 0; i < FX_CHILDREN; ++i) {
        if (names[i][0]) continue;
        times[i] = TextToFloat(value);
        BoundedCopy(names[i], FX_NAME_SIZE, GetWord(value, 1));
        values[i] = TextToFloat(GetWord(value, 2));
        // A line without a name fills no entry, so the next one takes its place.
        if (!names[i][0]) times[i] = values[i] = 0.0f;
        return;
    }
}

void ApplyDefLine(strFXDef* def, const char* line) {
    // The helpers' word buffers are shared: the value gets a copy of its own. The line's keyword is
    // found once and compared with every table's, as IsKeyword would find it for each.
    char value[kDefLineMax + 1];
    BoundedCopy(value, sizeof value, GetRestOfLine(line));
    const strWordSpan keyword = LeadingWord(line, 127);
    auto is = [&](const char* k) { return WordEqualsNoCase(keyword, k); };
    if (is("Type")) {
        for (const STypeName& t : kTypeNames)
            if (StrCmpNoCase(value, t.name) == 0) def->Type = t.type;
    }
    if (is("Filename")) BoundedCopy(def->Filename, sizeof def->Filename, value);
    for (const SVectorKey& k : kVectorKeys)
        if (is(k.keyword)) {
            D3DXVECTOR3 v(0, 0, 0);
            ParseVector(value, &v);
            def->*k.field = v;
        }
    for (const SFloatKey& k : kFloatKeys)
        if (is(k.keyword)) def->*k.field = TextToFloat(value);
    for (const SFlagKey& k : kFlagKeys)
        if (is(k.keyword)) def->*k.field = StrCmpNoCase(value, "true") == 0;
    if (is("After")) ReadChild(value, def->AfterTime, def->AfterValue, def->AfterName);
    if (is("Every")) ReadChild(value, def->EveryTime, def->EveryValue, def->EveryName);
}

void ReadBloodDropList(FILE* file, strBloodDropList* list) {
    if (!file) return;
    char line[kDefLineMax + 1];
    while (!std::feof(file) && list->m_iCount < MAX_BLOOD_DROPS) {
        ReadScriptLine(file, line, kDefLineMax);
        TrimRight(line);
        if (!line[0] || IsKeyword(line, "//")) continue;
        // A name longer than its slot is no texture the list could name: refused, not cut.
        if (std::strlen(line) >= BLOOD_DROP_NAME_SIZE) continue;
        BoundedCopy(list->m_szNames[list->m_iCount++], BLOOD_DROP_NAME_SIZE, line);
    }
    std::fclose(file);
}

}  // namespace

void strFXDef::SetDefaults() {
    const EOrientation kept = Orientation;
    *this = strFXDef();
    Orientation = kept;
}

void CFX::LoadEffects() {
    ++m_dwDefLoads;
    for (int i = 0; i < m_iDefsWritten; ++i) ZeroDef(&m_Defs[i]);
    m_iDefsWritten = 0;
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, "%s*.afx", kDefFolder);
    for (const strFolderEntry& e : ListFolder(pattern)) {
        if (e.sName[0] == '.' || e.bFolder) continue;
        char path[MAX_PATH + sizeof kDefFolder];
        std::snprintf(path, sizeof path, "%s%s", kDefFolder, e.sName.c_str());
        LoadDef(path);
    }
    // Files gone from the folder (or no longer read) leave nothing behind.
    for (auto it = m_KeptDefs.begin(); it != m_KeptDefs.end();)
        it = it->second.dwLoad == m_dwDefLoads ? std::next(it) : m_KeptDefs.erase(it);
    ResolveChildEffects();
    LoadBloodDrops();
}

void CFX::ForgetKeptDefs() {
    m_KeptDefs.clear();
    m_KeptDefs.rehash(0);
}

void CFX::LoadDef(const char* path) {
    if (!path || !path[0]) return;
    std::string bytes;
    if (!ReadFileBytes(path, &bytes)) return;
    FILE* file = nullptr;
    auto kept = m_KeptDefs.find(path);
    if (kept == m_KeptDefs.end() || kept->second.sBytes != bytes) {
        file = OpenTextBytes(bytes);
        if (!file) return;
    }
    strFXDef* def = nullptr;
    for (strFXDef& d : m_Defs)
        if (!d.Name[0]) {
            def = &d;
            break;
        }
    if (!def) {
        Console.Print("MAX_FXCACHE exceeded!");
        if (file) std::fclose(file);
        return;
    }
    m_iDefsWritten = std::max(m_iDefsWritten, static_cast<int>(def - m_Defs) + 1);
    if (!file) {
        *def = kept->second.Def;
        kept->second.dwLoad = m_dwDefLoads;
        return;
    }
    const char* slash = std::strrchr(path, '\\');
    const char* base = slash ? slash + 1 : path;
    BoundedCopy(def->Name, sizeof def->Name, base);
    const size_t length = std::strlen(def->Name);
    if (length > 4) def->Name[length - 4] = '\0';
    // A file whose name leaves no text would free its slot again: it keeps the whole name.
    if (!def->Name[0]) BoundedCopy(def->Name, sizeof def->Name, base);
    char line[kDefLineMax + 1];
    while (!std::feof(file)) {
        ReadScriptLine(file, line, kDefLineMax);
        ApplyDefLine(def, line);
    }
    std::fclose(file);
    // A '>' may start a key name that the text table expands, which the bytes alone do not tell.
    if (bytes.find('>') != std::string::npos) {
        if (kept != m_KeptDefs.end()) m_KeptDefs.erase(kept);
        return;
    }
    if (kept == m_KeptDefs.end() && m_KeptDefs.size() >= 2 * static_cast<size_t>(MAX_FXCACHE)) m_KeptDefs.clear();
    strKeptDef& entry = m_KeptDefs[path];
    entry.sBytes = std::move(bytes);
    entry.Def = *def;
    entry.dwLoad = m_dwDefLoads;
}

void CFX::ResolveChildEffects() {
    for (strFXDef& def : m_Defs) {
        // A free slot names no children: the table was cleared before it was filled.
        if (!def.Name[0]) continue;
        for (int i = 0; i < FX_CHILDREN; ++i) {
            if (def.AfterName[i][0]) def.AfterDef[i] = FindDef(def.AfterName[i]);
            if (def.EveryName[i][0]) def.EveryDef[i] = FindDef(def.EveryName[i]);
        }
    }
}

strFXDef* CFX::FindDef(const char* name) {
    if (!name || !name[0]) return nullptr;
    for (strFXDef& def : m_Defs)
        if (def.Name[0] && StrCmpNoCase(def.Name, name) == 0) return &def;
    return nullptr;
}

void CFX::LoadBloodDrops() {
    m_BloodDrops[0].m_iCount = m_BloodDrops[1].m_iCount = 0;
    // Without the first list neither is read.
    FILE* first = FileOpen("scripts\\BloodDrops.txt", "rt");
    if (!first) return;
    ReadBloodDropList(first, &m_BloodDrops[0]);
    ReadBloodDropList(FileOpen("scripts\\BloodDropsOF.txt", "rt"), &m_BloodDrops[1]);
}
