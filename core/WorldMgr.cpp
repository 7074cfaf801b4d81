#include "core/WorldMgr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/BezierMgr.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/ObjectParams.h"
#include "core/ActionParams.h"
#include "core/Orientation.h"
#include "core/Settings.h"
#include "physics/VisBlockers.h"
#include "platform/win32/Win32Files.h"
#include "render/Env.h"
#include "render/LensFlare.h"
#include "render/PostProcess.h"

namespace {

const float kDegreesToRadians = 3.14159265358979f / 180.0f;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int Int(const char* text) { return std::atoi(text); }
float Float(const char* text) { return static_cast<float>(std::atof(text)); }
bool Flag(const char* text) { return Int(text) != 0; }
D3DCOLOR Colour(const char* text) { return static_cast<D3DCOLOR>(std::strtol(text, nullptr, 10)); }

// The front axis of the orientation of a light direction given as pitch and rotation in degrees;
// the console keeps both angles.
D3DXVECTOR3 LightFront(const char* rotationVar, const char* pitchVar, float pitch, float rotation) {
    Console.SetVar(rotationVar, rotation);
    Console.SetVar(pitchVar, pitch);
    const EOrientation o(rotation * kDegreesToRadians, pitch * kDegreesToRadians, 0.0f);
    return D3DXVECTOR3(o.m_vFront[0], o.m_vFront[1], o.m_vFront[2]);
}

// Sky-light numbers of the per-light keywords: 0 to 2, anything else ignores the line.
bool SkyLight(const char* word, uint32_t* light) {
    const int n = Int(word);
    if (n < 0 || n > 2) return false;
    *light = static_cast<uint32_t>(n);
    return true;
}

}

bool EWorldMgr::TestKeyword(const char* line, const char* keyword) const {
    if (!line || !keyword) return false;
    while (IsBlank(*line)) ++line;
    return IsKeyword(line, keyword);
}

const char* EWorldMgr::RestOfLine(const char* line) {
    std::memset(m_Work, 0, sizeof m_Work);
    if (!line) return m_Work;
    while (IsBlank(*line)) ++line;
    BoundedCopy(m_Work, sizeof m_Work, line);
    if (m_Work[0] == '\0') return m_Work;
    TrimRight(m_Work);
    char* p = m_Work;
    while (*p && !IsBlank(*p)) ++p;
    while (IsBlank(*p)) ++p;
    return p;
}

const char* EWorldMgr::WordAt(const char* line, int n) {
    std::memset(m_Work, 0, sizeof m_Work);
    if (!line) return m_Work;
    while (IsBlank(*line)) ++line;
    BoundedCopy(m_Work, sizeof m_Work, line);
    if (m_Work[0] == '\0') return m_Work;
    TrimRight(m_Work);
    char* p = m_Work;
    for (int i = 0; i < n && *p; ++i) {
        while (*p && !IsBlank(*p)) ++p;
        while (IsBlank(*p)) ++p;
    }
    char* end = p;
    while (*end && !IsBlank(*end)) ++end;
    *end = '\0';
    return p;
}
