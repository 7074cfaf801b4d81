#include "core/WorldMgr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/BezierMgr.h"
#include "core/CallRecord.h"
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
#include "render/Mesh.h"
#include "render/Projector.h"
#include "characters/SkinMesh.h"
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
    return FrontFromDegrees(rotation, pitch);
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

namespace {

bool StartsWith(const char* line, const char* prefix) {
    while (IsBlank(*line)) ++line;
    for (; *prefix; ++prefix, ++line)
        if (!CharEqualNoCase(*line, *prefix)) return false;
    return true;
}

EMesh* MeshOf(HOBJECT o) { return o && o->m_iType == OT_MESH ? static_cast<EMesh*>(o->m_pRenderable) : nullptr; }
ESkinMesh* SkinMeshOf(HOBJECT o) {
    return o && o->m_iType == OT_SKINMESH ? static_cast<ESkinMesh*>(o->m_pRenderable) : nullptr;
}
EProjector* ProjectorOf(HOBJECT o) {
    return o && o->m_iType == OT_PROJECTOR ? static_cast<EProjector*>(o->m_pRenderable) : nullptr;
}

const int kMaxControlLight = 31;

}

void EWorldMgr::Word(const char* line, int n, char* out, size_t size) { BoundedCopy(out, size, WordAt(line, n)); }

void EWorldMgr::Rest(const char* line, char* out, size_t size) { BoundedCopy(out, size, RestOfLine(line)); }

// The "...link_by_socket" lines: word 1 the tie switch, words 2 and 3 the object and socket names.
void EWorldMgr::TieLine(const char* line, size_t bound, const char* objectLabel, const char* socketLabel) {
    char tie[WORLD_WORK_BUFFER], word[WORLD_WORK_BUFFER];
    char object[1000], socket[1000];
    Word(line, 1, tie, sizeof tie);
    Word(line, 2, word, sizeof word);
    safe_string_copy(objectLabel, bound, object, word);
    Word(line, 3, word, sizeof word);
    safe_string_copy(socketLabel, bound, socket, word);
    Engine.TieToSocket(m_hCurrent, Flag(tie), object, socket);
}

bool EWorldMgr::LoadWorld(const char* fileName) {
    RecordCall("WorldMgr.LoadWorld");
    Trace("EWorldMgr::LoadWorld");
    Trace(fileName ? fileName : "");
    FILE* f = FileOpen(fileName, "rt");
    if (!f) return false;

    m_Desc = EObjectDesc();
    m_hCurrent = nullptr;
    m_bInObject = false;
    m_iLastType = OT_MESH;
    char line[WORLD_LINE_CHARS + 1];
    while (!std::feof(f)) {
        std::memset(line, 0, sizeof line);
        ReadScriptLine(f, line, WORLD_LINE_CHARS);
        ApplyLine(line);
    }
    std::fclose(f);
    m_hCurrent = nullptr;

    // Visibility-blocker meshes hand their geometry to the blockers and leave the table.
    for (int i = 0; i < MAX_OBJECTS; ++i) {
        EObject& o = Engine.m_Objects[i];
        const EMesh* mesh = MeshOf(&o);
        if (!o.m_bUsed || !mesh) continue;
        const char* slash = std::strrchr(mesh->m_szFileName, '\\');
        const char* base = slash ? slash + 1 : mesh->m_szFileName;
        if (StrCmpNoCase(base, "visibility_blocker.x") != 0) continue;
        if (!VisBlockers.AddBlocker(&o)) Console.Print("visibility blocker FAILED...");
        Engine.DeleteObject(&o);
    }

    // Everything after the last '.' becomes "bzr"; a name without '.' becomes "bzr" itself.
    char bezier[512];
    BoundedCopy(bezier, sizeof bezier, fileName);
    if (char* dot = std::strrchr(bezier, '.')) dot[1] = '\0';
    else bezier[0] = '\0';
    const size_t n = std::strlen(bezier);
    BoundedCopy(bezier + n, sizeof bezier - n, "bzr");
    BezierMgr.LoadBezierFile(bezier);
    return true;
}

void EWorldMgr::ApplyLine(const char* line) {
    if (ObjectLine(line)) return;
    if (WorldLine(line)) return;
    if (!m_hCurrent) return;
    if (CurrentObjectLine(line)) return;
    if (m_bInObject) InObjectLine(line);
}

bool EWorldMgr::ObjectLine(const char* line) {
    struct ObjectKeyword {
        const char* keyword;
        int type;
        const char* label;
        const char* trace;
    };
    static const ObjectKeyword kObjects[] = {
        {"mesh", OT_MESH, "mesh file name", "before AddObject mesh"},
        {"skinmesh", OT_SKINMESH, "skin mesh file name", "before AddObject SkinMesh"},
        {"projector", OT_PROJECTOR, nullptr, "before AddObject projector"},
        {"light", OT_LIGHT, nullptr, "before AddObject light"},
    };
    for (const ObjectKeyword& k : kObjects) {
        if (!TestKeyword(line, k.keyword)) continue;
        m_bInObject = false;
        char file[OBJECT_FILE_NAME_SIZE + 1] = {};
        if (k.label) {
            char word[WORLD_WORK_BUFFER];
            Word(line, 1, word, sizeof word);
            if (std::strlen(word) < 2) return true;
            m_Desc.Reset();
            safe_string_copy(k.label, OBJECT_FILE_NAME_SIZE, m_Desc.szFileName, word);
            BoundedCopy(file, sizeof file, m_Desc.szFileName);
        } else {
            m_Desc.Reset();
        }
        m_Desc.iType = k.type;
        Trace(k.trace);
        if (k.label) Trace(file);
        m_hCurrent = Engine.AddObject(&m_Desc);
        Trace("after AddObject");
        m_iLastType = k.type;
        if (m_hCurrent) {
            m_hCurrent->m_bFromWorldFile = 1;
            m_bInObject = true;
        }
        return true;
    }
    return false;
}

bool EWorldMgr::WorldLine(const char* line) {
    char w1[WORLD_WORK_BUFFER], w2[WORLD_WORK_BUFFER], w3[WORLD_WORK_BUFFER], w4[WORLD_WORK_BUFFER];
    auto words = [&](int count) {
        if (count >= 1) Word(line, 1, w1, sizeof w1);
        if (count >= 2) Word(line, 2, w2, sizeof w2);
        if (count >= 3) Word(line, 3, w3, sizeof w3);
        if (count >= 4) Word(line, 4, w4, sizeof w4);
    };
    if (TestKeyword(line, "fog")) {
        words(4);
        Env.SetFogColour(Colour(w1), 0);
        Env.SetFogFar(Float(w2), 0);
        Env.SetFogNear(Float(w3), 0);
        if (Flag(w4)) Env.EnableFog();
        else Env.DisableFog();
        m_bInObject = false;
        return true;
    }
    if (TestKeyword(line, "fog_in_game")) {
        words(1);
        if (Flag(w1)) Env.EnableFog();
        else Env.DisableFog();
        return true;
    }
    static const char* const kFogSlots[4] = {"fog0", "fog1", "fog2", "fog3"};
    for (uint32_t slot = 0; slot < 4; ++slot)
        if (TestKeyword(line, kFogSlots[slot])) {
            words(3);
            Env.SetFogColour(Colour(w1), slot);
            Env.SetFogFar(Float(w2), slot);
            Env.SetFogNear(Float(w3), slot);
            m_bInObject = false;
            return true;
        }
    char rest[WORLD_WORK_BUFFER];
    if (TestKeyword(line, "farz")) {
        Rest(line, rest, sizeof rest);
        Camera.SetFarZ(Float(rest));
        m_bInObject = false;
        return true;
    }
    if (TestKeyword(line, "ambient_occlusion_depth")) {
        Rest(line, rest, sizeof rest);
        PostProcess.SetAODepth(Float(rest));
        m_bInObject = false;
        return true;
    }
    if (TestKeyword(line, "ambient_occlusion_intensity")) {
        Rest(line, rest, sizeof rest);
        PostProcess.SetAOIntensity(Float(rest));
        m_bInObject = false;
        return true;
    }
    static const char* const kAmbient[5] = {"global_ambient_light", "global_ambient_light0", "global_ambient_light1",
                                            "global_ambient_light2", "global_ambient_light3"};
    for (uint32_t i = 0; i < 5; ++i)
        if (TestKeyword(line, kAmbient[i])) {
            Rest(line, rest, sizeof rest);
            Env.SetAmbientColour(Colour(rest), i == 0 ? 0 : i - 1);
            m_bInObject = false;
            return true;
        }
    if (TestKeyword(line, "background_color")) {
        Rest(line, rest, sizeof rest);
        Camera.SetBackgroundColor(Colour(rest));
        m_bInObject = false;
        return true;
    }
    if (TestKeyword(line, "lensflare_script")) {
        words(1);
        LensFlare.SetScriptName(w1);
        return true;
    }
    if (TestKeyword(line, "lens_flare_direction")) {
        words(2);
        const D3DXVECTOR3 front = LightFront("LensFlareRotation", "LensFlarePitch", Float(w1), Float(w2));
        Env.SetLensFlareDirection(&front);
        return true;
    }
    if (TestKeyword(line, "use_sky_light")) {
        words(1);
        Settings.UseSkyLight = Flag(w1);
        return true;
    }
    if (TestKeyword(line, "sounds_world_bank")) {
        words(1);
        char bank[260];
        safe_string_copy("sounds_world_bank", sizeof bank, bank, w1);
        return true;
    }
    if (TestKeyword(line, "sky_light_direction")) {
        words(2);
        const D3DXVECTOR3 front = LightFront("SkyLightRotation", "SkyLightPitch", Float(w1), Float(w2));
        Env.SetSkyLightDirection(0, &front);
        return true;
    }
    if (TestKeyword(line, "sky_light_color")) {
        words(1);
        Env.SetSkyLightColour(0, Colour(w1));
        return true;
    }
    if (TestKeyword(line, "sky_light_power")) {
        words(1);
        Env.m_fSkyLightPower[0] = Float(w1);
        return true;
    }
    if (TestKeyword(line, "sky_mesh")) {
        Rest(line, rest, sizeof rest);
        Env.SetSkyMesh(rest);
        return true;
    }
    if (TestKeyword(line, "sky_light_projector")) {
        words(4);
        Env.SetSkyLightProjectorParams(0, Int(w1), Int(w2), Int(w3), Float(w4));
        return true;
    }
    uint32_t light = 0;
    if (TestKeyword(line, "skylight_use")) {
        words(2);
        if (SkyLight(w1, &light)) Env.m_bSkyLightInUse[light] = Flag(w2);
        return true;
    }
    if (TestKeyword(line, "skinmesh_skylight_coef")) {
        words(1);
        Settings.SkinmeshLightCoef = Float(w1);
        return true;
    }
    if (TestKeyword(line, "skinmesh_ambient_coef")) {
        words(1);
        Settings.SkinmeshAmbientCoef = Float(w1);
        return true;
    }
    if (TestKeyword(line, "skylight_direction")) {
        words(3);
        if (SkyLight(w1, &light)) {
            const D3DXVECTOR3 front = LightFront("SkyLightRotation", "SkyLightPitch", Float(w2), Float(w3));
            Env.SetSkyLightDirection(light, &front);
        }
        return true;
    }
    if (TestKeyword(line, "skylight_color")) {
        words(2);
        if (SkyLight(w1, &light)) Env.SetSkyLightColour(light, Colour(w2));
        return true;
    }
    if (TestKeyword(line, "skylight_power")) {
        words(2);
        if (SkyLight(w1, &light)) Env.m_fSkyLightPower[light] = Float(w2);
        return true;
    }
    if (TestKeyword(line, "skylight_projector")) {
        words(1);
        if (SkyLight(w1, &light)) {
            char w5[WORLD_WORK_BUFFER];
            Word(line, 2, w2, sizeof w2);
            Word(line, 3, w3, sizeof w3);
            Word(line, 4, w4, sizeof w4);
            Word(line, 5, w5, sizeof w5);
            Env.SetSkyLightProjectorParams(static_cast<int>(light), Int(w2), Int(w3), Int(w4), Float(w5));
        }
        return true;
    }
    if (TestKeyword(line, "bloom_params")) {
        words(2);
        SetBloomParams(Float(w1), Float(w2));
        return true;
    }
    return false;
}

bool EWorldMgr::CurrentObjectLine(const char* line) {
    HOBJECT o = m_hCurrent;
    char w1[WORLD_WORK_BUFFER], w2[WORLD_WORK_BUFFER], w3[WORLD_WORK_BUFFER], rest[WORLD_WORK_BUFFER];
    if (TestKeyword(line, "pesel") || TestKeyword(line, "container_pesel")) {
        Word(line, 1, w1, sizeof w1);
        Word(line, 2, w2, sizeof w2);
        Word(line, 3, w3, sizeof w3);
        if (TestKeyword(line, "pesel")) {
            o->m_dwCreateTime = static_cast<uint32_t>(Int(w1));
            o->m_iCreateRandom = Int(w2);
            o->m_iCreateSlot = Int(w3);
        } else {
            o->m_ContainerPesel[0] = Int(w1);
            o->m_ContainerPesel[1] = Int(w2);
            o->m_ContainerPesel[2] = Int(w3);
        }
        return true;
    }
    if (TestKeyword(line, "ambient_light_idx")) {
        Rest(line, rest, sizeof rest);
        Engine.SetAmbientSlot(o, Int(rest));
        return true;
    }
    if (TestKeyword(line, "fog_idx")) {
        Rest(line, rest, sizeof rest);
        Engine.SetFogSlot(o, Int(rest));
        return true;
    }
    if (TestKeyword(line, "sector_idx")) {
        Rest(line, rest, sizeof rest);
        o->m_iSector = Int(rest);
        return true;
    }
    if (TestKeyword(line, "ignore_calculating_player_visibility")) {
        Rest(line, rest, sizeof rest);
        if (o->m_iType == OT_LIGHT || o->m_iType == OT_PROJECTOR) o->m_bIgnorePlayerVisibility = Flag(rest);
        return true;
    }
    if (TestKeyword(line, "light_linear_scatter")) {
        Rest(line, rest, sizeof rest);
        if (o->m_iType == OT_LIGHT) o->m_bLinearScatter = Flag(rest);
        return true;
    }
    if (TestKeyword(line, "env_texture_idx")) {
        Rest(line, rest, sizeof rest);
        o->m_iEnvTexture = Int(rest);
        return true;
    }
    if (TestKeyword(line, "disappear_range")) {
        Word(line, 1, w1, sizeof w1);
        Engine.SetDisappearRange(o, Float(w1));
        return true;
    }
    if (TestKeyword(line, "link_by_socket")) {
        TieLine(line, 1000, "szObjectName", "szSocketName");
        return true;
    }
    if (TestKeyword(line, "set_fx")) {
        Rest(line, rest, sizeof rest);
        char name[255];
        safe_string_copy("", sizeof name, name, rest);
        Engine.SetAttachedFX(o, name);
        return true;
    }
    if (TestKeyword(line, "blinking1") || StartsWith(line, "bezier_moving_____")) return ApplyObjectParamsLine(o, line);
    return false;
}

void EWorldMgr::InObjectLine(const char* line) {
    HOBJECT o = m_hCurrent;
    const int type = m_iLastType;
    const bool meshLike = type == OT_MESH || type == OT_SKINMESH;
    char w1[WORLD_WORK_BUFFER], w2[WORLD_WORK_BUFFER], w3[WORLD_WORK_BUFFER], rest[WORLD_WORK_BUFFER];

    if (TestKeyword(line, "name")) {
        Rest(line, rest, sizeof rest);
        if (rest[0]) safe_string_copy("", OBJECT_NAME_SIZE, o->m_szName, rest);
        return;
    }
    static const char* const kAxes[3] = {"xpos", "ypos", "zpos"};
    for (int axis = 0; axis < 3; ++axis)
        if (TestKeyword(line, kAxes[axis])) {
            Rest(line, rest, sizeof rest);
            D3DXVECTOR3 p;
            Engine.GetPosition(o, &p);
            (&p.x)[axis] = Float(rest);
            Engine.SetPosition(o, &p);
            return;
        }
    if (TestKeyword(line, "rotation_angles") && type != OT_LIGHT) {
        Word(line, 1, w1, sizeof w1);
        Word(line, 2, w2, sizeof w2);
        Word(line, 3, w3, sizeof w3);
        const float pitch = Float(w1), yaw = Float(w2), roll = Float(w3);
        if (EMesh* m = MeshOf(o)) m->m_vRotationAngles = D3DXVECTOR3(pitch, yaw, roll);
        if (ESkinMesh* sm = SkinMeshOf(o)) sm->m_vRotationAngles = D3DXVECTOR3(pitch, yaw, roll);
        if (EProjector* pr = ProjectorOf(o)) {
            pr->m_vRotationAngles[0] = pitch;
            pr->m_vRotationAngles[1] = yaw;
            pr->m_vRotationAngles[2] = roll;
        }
        const EOrientation orientation(yaw * kDegreesToRadians, pitch * kDegreesToRadians, roll * kDegreesToRadians);
        Engine.SetOrientation(o, &orientation);
        o->m_TieOrientation = orientation;
        o->m_bBaseOrientationSet = 1;
        return;
    }
    if (TestKeyword(line, "scaling_axis") && meshLike) {
        Word(line, 1, w1, sizeof w1);
        Word(line, 2, w2, sizeof w2);
        Word(line, 3, w3, sizeof w3);
        const D3DXVECTOR3 scale(Float(w1), Float(w2), Float(w3));
        Engine.SetScale(o, &scale);
        return;
    }
    if (TestKeyword(line, "flags")) {
        Rest(line, rest, sizeof rest);
        Engine.SetFlags(o, static_cast<uint32_t>(Int(rest)), 0xFFFFFFFFu);
        return;
    }
    if (TestKeyword(line, "invisible_in_game") && meshLike) {
        Rest(line, rest, sizeof rest);
        if (Flag(rest)) {
            Engine.SetFlags(o, 0, 1);
            Engine.SetCategory(o, 0x20000, 0x20000);
        } else {
            Engine.SetCategory(o, 0, 0x20000);
        }
        return;
    }
    if (TestKeyword(line, "invisible_in_edytor") && meshLike) {
        Rest(line, rest, sizeof rest);
        Engine.SetCategory(o, Flag(rest) ? 0x80000 : 0, 0x80000);
        return;
    }
    if (TestKeyword(line, "flag2")) {
        Rest(line, rest, sizeof rest);
        Engine.SetFlags2(o, static_cast<uint32_t>(Int(rest)), 0xFFFFFFFFu);
        return;
    }
    if (StartsWith(line, "action_")) {
        ApplyObjectActionLine(o, line);
        return;
    }
    if (StartsWith(line, "death_params_")) {
        ApplyObjectParamsLine(o, line);
        return;
    }

    if (type == OT_MESH) {
        if (TestKeyword(line, "sound_for_mesh") || TestKeyword(line, "bush_sound")) {
            const bool bush = TestKeyword(line, "bush_sound");
            Word(line, 1, w1, sizeof w1);
            Word(line, 2, w2, sizeof w2);
            char file[256];
            safe_string_copy(bush ? "bush_sound" : "sound_for_mesh", sizeof file, file, w2);
            if (!bush) Engine.SetAttachedSound(o, file, Float(w1), nullptr);
            return;
        }
        if (TestKeyword(line, "sound_for_mes_ifset")) {
            Rest(line, rest, sizeof rest);
            char condition[32];
            safe_string_copy("sound_for_mes_ifset", sizeof condition, condition, rest);
            char file[256];
            float range = 0.0f;
            Engine.GetAttachedSound(o, file, sizeof file, &range, nullptr, 0);
            Engine.SetAttachedSound(o, file, range, condition);
            return;
        }
        if (TestKeyword(line, "land_mine") || TestKeyword(line, "green_point") || TestKeyword(line, "red_point")) {
            Word(line, 1, w1, sizeof w1);
            uint8_t& field = TestKeyword(line, "land_mine")     ? o->m_bLandMine
                             : TestKeyword(line, "green_point") ? o->m_bGreenPoint
                                                                : o->m_bRedPoint;
            field = Flag(w1);
            return;
        }
        if (TestKeyword(line, "mesh_link_by_socket")) {
            TieLine(line, 1000, "szObjectName", "szSocketName");
            return;
        }
        if (StartsWith(line, "rigid_body_physics_")) {
            ApplyObjectParamsLine(o, line);
            return;
        }
        if (TestKeyword(line, "path_generation")) {
            PathGenerationParams p;
            Engine.GetPathGenerationParams(o, &p);
            char w[5][WORLD_WORK_BUFFER];
            for (int i = 0; i < 5; ++i) Word(line, i + 1, w[i], sizeof w[i]);
            p.bEnabled = Flag(w[0]);
            for (int i = 0; i < 3; ++i) p.fParams[i] = Float(w[i + 1]);
            p.iParam = Int(w[4]);
            Engine.SetPathGenerationParams(o, &p);
            return;
        }
    }
    if (meshLike && (TestKeyword(line, "object_light_control_params") || TestKeyword(line, "object_light_control2_light") ||
                     (type == OT_MESH && (StartsWith(line, "mesh_light_control"))))) {
        const bool numbered = TestKeyword(line, "object_light_control2_light") ||
                              TestKeyword(line, "mesh_light_control2_light");
        if (numbered) {
            Word(line, 1, w1, sizeof w1);
            if (static_cast<unsigned>(Int(w1)) > kMaxControlLight) {
                Console.Print(TestKeyword(line, "object_light_control2_light")
                                  ? "ERROR: blad w pliku *.w, zly numer swiatla na obiekt..."
                                  : "ERROR: blad w pliku *.w, zly numer swiatla na mesha...");
                return;
            }
        }
        ApplyObjectParamsLine(o, line);
        return;
    }
    if (type == OT_SKINMESH) {
        if (TestKeyword(line, "skinmesh_sound_range_and_filename")) {
            Word(line, 1, w1, sizeof w1);
            Word(line, 2, w2, sizeof w2);
            char file[256], condition[64];
            float range = 0.0f;
            Engine.GetAttachedSound(o, file, sizeof file, &range, condition, sizeof condition);
            safe_string_copy("skinmesh_sound_filename", 255, file, w2);
            Engine.SetAttachedSound(o, file, Float(w1), condition);
            return;
        }
        if (TestKeyword(line, "skinmesh_sound_ifset")) {
            Word(line, 1, w1, sizeof w1);
            char file[256], condition[64];
            float range = 0.0f;
            Engine.GetAttachedSound(o, file, sizeof file, &range, nullptr, 0);
            safe_string_copy("skinmesh_sound_ifset", 63, condition, w1);
            Engine.SetAttachedSound(o, file, range, condition);
            return;
        }
    }
    if (type == OT_LIGHT || type == OT_PROJECTOR) {
        if (TestKeyword(line, "range")) {
            Rest(line, rest, sizeof rest);
            Engine.SetRange(o, Float(rest));
            return;
        }
        if (TestKeyword(line, "power")) {
            Rest(line, rest, sizeof rest);
            o->m_fLightPower = o->m_fLightPowerBase = Float(rest);
            return;
        }
    }
    if (type == OT_LIGHT) {
        if (TestKeyword(line, "diffuse")) {
            Word(line, 1, w1, sizeof w1);
            Word(line, 2, w2, sizeof w2);
            Word(line, 3, w3, sizeof w3);
            o->m_vDiffuse = D3DXVECTOR3(Float(w1), Float(w2), Float(w3));
            return;
        }
        if (TestKeyword(line, "light_link_by_socket")) {
            TieLine(line, 32, "light_link_by_socket_ObjectName", "light_link_by_socket_SocketName");
            return;
        }
    }
    if (type == OT_PROJECTOR) {
        Rest(line, rest, sizeof rest);
        if (TestKeyword(line, "cone")) {
            if (EProjector* pr = ProjectorOf(o)) pr->m_fConeDegrees = Float(rest);
            Engine.SetCone(o, Float(rest) * kDegreesToRadians);
        } else if (TestKeyword(line, "projector_direction_width")) {
            o->m_fProjectorWidth = Float(rest);
        } else if (TestKeyword(line, "projector_direction_height")) {
            o->m_fProjectorHeight = Float(rest);
        } else if (TestKeyword(line, "projector_texture_density_x")) {
            o->m_fProjectorDensityX = Float(rest);
        } else if (TestKeyword(line, "projector_texture_density_y")) {
            o->m_fProjectorDensityY = Float(rest);
        } else if (TestKeyword(line, "shadow_map_size")) {
            Engine.SetProjectorTextureSize(o, Int(rest));
        } else if (TestKeyword(line, "texture_for_projector")) {
            char texture[256];
            safe_string_copy("texture_for_projector", sizeof texture, texture, rest);
            Engine.SetProjectorTexture(o, texture);
        } else if (TestKeyword(line, "surface_distance")) {
            o->m_fSurfaceDistance = Float(rest);
        }
    }
}
