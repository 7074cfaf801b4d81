/*
 * Loads a world script by applying its lines one after another to the engine, the environment and
 * the object most recently created. An object line creates a mesh, skin mesh, projector or light;
 * other lines go through a keyword table whose rows give a scope, the object types allowed and
 * either a handler or a field to set. Three members carry state from line to line: the current
 * object, its type and whether its own section is still open, so the order of lines in the script
 * matters. After the last line, visibility-blocker meshes are turned into blockers and the
 * matching bezier file is loaded.
 */
#include "core/WorldMgr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// The front axis of the orientation of a light direction given as pitch and rotation in degrees;
// the console keeps both angles.
D3DXVECTOR3 LightFront(const char* rotationVar, const char* pitchVar, float pitch, float rotation) {
    Console.SetVar(rotationVar, rotation);
    Console.SetVar(pitchVar, pitch);
    // FrontFromDegrees takes the rotation first, the reverse of the order in which this function
    // receives the angles.
    return FrontFromDegrees(rotation, pitch);
}

// Sky-light numbers of the per-light keywords: 0 to 2, anything else ignores the line.
bool SkyLight(int32_t n, uint32_t* light) {
    // On refusal the output is left untouched, so callers use it after a true result and otherwise
    // drop the line.
    if (n < 0 || n > 2) return false;
    *light = static_cast<uint32_t>(n);
    return true;
}

}

// Compares the whole first word, ignoring case, so "fog" does not match a line that begins with
// "fog_in_game". A null line or keyword gives false.
bool EWorldMgr::TestKeyword(const char* line, const char* keyword) const {
    if (!line || !keyword) return false;
    return WordEqualsNoCase(FindWord(line, 0, 127), keyword);
}

// Only the word and its terminator are written: a reader of the result stops there.
const char* EWorldMgr::RestOfLine(const char* line) {
    CopyWord(m_Work, sizeof m_Work, FindRestOfLine(line, sizeof m_Work - 1));
    return m_Work;
}

// Shares m_Work with RestOfLine: the returned pointer is overwritten by the next call of either,
// so a caller that needs two words at once must copy the first.
const char* EWorldMgr::WordAt(const char* line, int n) {
    CopyWord(m_Work, sizeof m_Work, FindWord(line, n, sizeof m_Work - 1));
    return m_Work;
}

namespace {

// Skips leading blanks and ignores case, but asks for no word end after the prefix: "action_"
// matches any longer keyword that begins with it. A line shorter than the prefix fails at its
// terminator.
bool StartsWith(const char* line, const char* prefix) {
    while (IsBlank(*line)) ++line;
    for (; *prefix; ++prefix, ++line)
        if (!CharEqualNoCase(*line, *prefix)) return false;
    return true;
}

// Highest slot number accepted in light-control lines, so the slots run from 0 to 31.
const int kMaxControlLight = 31;

// One line being applied: its values, read through the loader's splitting (word n, 0 = the rest of
// the line), and the object it applies to.
struct WorldLine {
    // Text reads through the manager's shared word buffer, which is why a line object needs the
    // manager and not just the text.
    EWorldMgr& mgr;
    const char* line;
    HOBJECT o;
    int param;

    // Valid until the next value of the line is read.
    const char* Text(int n) const { return n == 0 ? mgr.RestOfLine(line) : mgr.WordAt(line, n); }
    // Moves the value out of the shared buffer, for handlers that read another word before they
    // are done with this one.
    void Copy(int n, char* out, size_t size) const { BoundedCopy(out, size, Text(n)); }
    int32_t Int(int n) const { return TextToInt(Text(n)); }
    float Float(int n) const { return TextToFloat(Text(n)); }
    bool Flag(int n) const { return TextToFlag(Text(n)); }
    D3DCOLOR Colour(int n) const { return TextToColour(Text(n)); }
    uint32_t Bits(int n) const { return TextToDword(Text(n)); }
    // Each Float call has turned its word into a number before the next one starts, so the shared
    // buffer is no problem here, whatever order the arguments are evaluated in.
    D3DXVECTOR3 Vector(int first) const { return D3DXVECTOR3(Float(first), Float(first + 1), Float(first + 2)); }
};

// Where a keyword applies: anywhere, to the current object whatever the in-object flag, or to the
// last object line's own section while the in-object flag is set.
enum EWorldScope : uint8_t { WS_WORLD, WS_OBJECT, WS_IN_OBJECT };

// What a row does: its handler, its handler for every keyword beginning with the row's text, or
// one field of the object from word `iWord` (0 = the rest of the line).
enum EWorldKind : uint8_t { WK_HANDLER, WK_PREFIX, WK_INT, WK_FLOAT, WK_FLAG };

// Object types a row applies to: of the last object line for in-object rows, of the object itself
// for the current object's rows.
const uint32_t T_MESH = 1u << OT_MESH;
const uint32_t T_SKINMESH = 1u << OT_SKINMESH;
const uint32_t T_PROJECTOR = 1u << OT_PROJECTOR;
const uint32_t T_LIGHT = 1u << OT_LIGHT;
// Groups of type bits. ApplyLine tests them with 1 shifted left by the object type, so a row for
// T_MESHLIKE accepts a mesh or a skin mesh and passes over a light.
const uint32_t T_MESHLIKE = T_MESH | T_SKINMESH;
const uint32_t T_LIGHTLIKE = T_LIGHT | T_PROJECTOR;
const uint32_t T_ALL = T_MESHLIKE | T_LIGHTLIKE;

typedef void (*WorldHandler)(const WorldLine& l);

// One table row. eKind decides which members count: the handler kinds use pHandler and iParam, and
// the field kinds use iWord with the one member pointer that fits. The helpers below fill the
// unused pointers with null, so a row should be built through them to keep kind and pointer in
// step.
struct strWorldKeyword {
    const char* szKeyword;
    EWorldScope eScope;
    EWorldKind eKind;
    uint32_t iTypes;
    bool bEndsObject;  // the last object's own keywords that follow are ignored
    WorldHandler pHandler;
    // Handed to the handler as WorldLine::param, so that one function can serve several keywords,
    // such as Position for the three axes.
    int iParam;
    int iWord;
    int32_t EObject::*pInt;
    float EObject::*pFloat;
    uint8_t EObject::*pFlag;
};

// World rows run without a check for a current object, so their handlers must not touch
// WorldLine::o, which is null before the first object line. The type mask is not tested for them
// either.
constexpr strWorldKeyword World(const char* kw, WorldHandler h, int param = 0) {
    return {kw, WS_WORLD, WK_HANDLER, T_ALL, false, h, param, 0, nullptr, nullptr, nullptr};
}
// Like World, but closes the object's section after the handler has run. After a "fog" line, "xpos
// 5" is ignored until another object is added, while "sector_idx 3" still reaches the current
// object, because that row has object scope.
constexpr strWorldKeyword WorldEnds(const char* kw, WorldHandler h, int param = 0) {
    return {kw, WS_WORLD, WK_HANDLER, T_ALL, true, h, param, 0, nullptr, nullptr, nullptr};
}
// For rows of this scope ApplyLine has already checked that an object exists and that its type is
// in the mask, so handlers use WorldLine::o without a null test.
constexpr strWorldKeyword Current(const char* kw, WorldHandler h, int param = 0, uint32_t types = T_ALL) {
    return {kw, WS_OBJECT, WK_HANDLER, types, false, h, param, 0, nullptr, nullptr, nullptr};
}
constexpr strWorldKeyword CurrentPrefix(const char* prefix, WorldHandler h) {
    return {prefix, WS_OBJECT, WK_PREFIX, T_ALL, false, h, 0, 0, nullptr, nullptr, nullptr};
}
// Word 0 makes the value the whole rest of the line after the keyword.
constexpr strWorldKeyword CurrentInt(const char* kw, int32_t EObject::*field) {
    return {kw, WS_OBJECT, WK_INT, T_ALL, false, nullptr, 0, 0, field, nullptr, nullptr};
}
constexpr strWorldKeyword CurrentFlag(const char* kw, uint32_t types, uint8_t EObject::*field) {
    return {kw, WS_OBJECT, WK_FLAG, types, false, nullptr, 0, 0, nullptr, nullptr, field};
}
constexpr strWorldKeyword In(const char* kw, uint32_t types, WorldHandler h, int param = 0) {
    return {kw, WS_IN_OBJECT, WK_HANDLER, types, false, h, param, 0, nullptr, nullptr, nullptr};
}
// Matches by the beginning of the line, so one row covers a family of keywords. The handler gets
// no separate suffix and has to work from the full line.
constexpr strWorldKeyword InPrefix(const char* prefix, uint32_t types, WorldHandler h, int param = 0) {
    return {prefix, WS_IN_OBJECT, WK_PREFIX, types, false, h, param, 0, nullptr, nullptr, nullptr};
}
constexpr strWorldKeyword InFloat(const char* kw, uint32_t types, float EObject::*field) {
    return {kw, WS_IN_OBJECT, WK_FLOAT, types, false, nullptr, 0, 0, nullptr, field, nullptr};
}
// Reads word 1, unlike CurrentFlag, which converts the whole rest of the line.
constexpr strWorldKeyword InFlag(const char* kw, uint32_t types, uint8_t EObject::*field) {
    return {kw, WS_IN_OBJECT, WK_FLAG, types, false, nullptr, 0, 1, nullptr, nullptr, field};
}

// The "...link_by_socket" lines: word 1 the tie switch, words 2 and 3 the object and socket names.
void Tie(const WorldLine& l, size_t bound, const char* objectLabel, const char* socketLabel) {
    char word[WORLD_WORK_BUFFER];
    char object[1000], socket[1000];
    // The switch is converted at once, and both names are copied into their own arrays, because
    // TieToSocket needs all three together while the words share one buffer.
    const bool tie = l.Flag(1);
    l.Copy(2, word, sizeof word);
    safe_string_copy(objectLabel, bound, object, word);
    l.Copy(3, word, sizeof word);
    safe_string_copy(socketLabel, bound, socket, word);
    Engine.TieToSocket(l.o, tie, object, socket);
}

// Word order is colour, far distance, near distance, switch. The values go to slot 0 and are
// stored even when the switch turns fog off.
void Fog(const WorldLine& l) {
    Env.SetFogColour(l.Colour(1), 0);
    Env.SetFogFar(l.Float(2), 0);
    Env.SetFogNear(l.Float(3), 0);
    if (l.Flag(4))
        Env.EnableFog();
    else
        Env.DisableFog();
}

void FogInGame(const WorldLine& l) {
    if (l.Flag(1))
        Env.EnableFog();
    else
        Env.DisableFog();
}

// The slot comes from the table row, not from the line. Unlike "fog", these lines leave the fog
// switch as it was, so "fog2" changes just the numbers of slot 2.
void FogSlot(const WorldLine& l) {
    const uint32_t slot = static_cast<uint32_t>(l.param);
    Env.SetFogColour(l.Colour(1), slot);
    Env.SetFogFar(l.Float(2), slot);
    Env.SetFogNear(l.Float(3), slot);
}

// Angles of a light direction in degrees, from word `first` on: pitch, then rotation.
D3DXVECTOR3 Direction(const WorldLine& l, const char* rotationVar, const char* pitchVar, int first) {
    const float pitch = l.Float(first);
    const float rotation = l.Float(first + 1);
    return LightFront(rotationVar, pitchVar, pitch, rotation);
}

void LensFlareDirection(const WorldLine& l) {
    const D3DXVECTOR3 front = Direction(l, "LensFlareRotation", "LensFlarePitch", 1);
    Env.SetLensFlareDirection(&front);
}

void SkyLightDirection(const WorldLine& l) {
    const D3DXVECTOR3 front = Direction(l, "SkyLightRotation", "SkyLightPitch", 1);
    Env.SetSkyLightDirection(0, &front);
}

void SoundsWorldBank(const WorldLine& l) {
    char bank[260];
    safe_string_copy("sounds_world_bank", sizeof bank, bank, l.Text(1));
}

void SkyLightProjector(const WorldLine& l) {
    Env.SetSkyLightProjectorParams(0, l.Int(1), l.Int(2), l.Int(3), l.Float(4));
}

// The per-light sky keywords: word 1 the light 0..2, the values after it.
void SkyLightUse(const WorldLine& l) {
    uint32_t light = 0;
    if (SkyLight(l.Int(1), &light)) Env.m_bSkyLightInUse[light] = l.Flag(2);
}

// Word 1 is the light, so the angles start at word 2. All sky lights write the same two console
// variables, which therefore show the angles of the last direction line applied.
void SkyLightNDirection(const WorldLine& l) {
    uint32_t light = 0;
    if (!SkyLight(l.Int(1), &light)) return;
    const D3DXVECTOR3 front = Direction(l, "SkyLightRotation", "SkyLightPitch", 2);
    Env.SetSkyLightDirection(light, &front);
}

void SkyLightNColour(const WorldLine& l) {
    uint32_t light = 0;
    if (SkyLight(l.Int(1), &light)) Env.SetSkyLightColour(light, l.Colour(2));
}

void SkyLightNPower(const WorldLine& l) {
    uint32_t light = 0;
    if (SkyLight(l.Int(1), &light)) Env.m_fSkyLightPower[light] = l.Float(2);
}

void SkyLightNProjector(const WorldLine& l) {
    uint32_t light = 0;
    if (!SkyLight(l.Int(1), &light)) return;
    // The same four values as in SkyLightProjector, moved one word to the right by the light
    // number.
    Env.SetSkyLightProjectorParams(static_cast<int>(light), l.Int(2), l.Int(3), l.Int(4), l.Float(5));
}

void Pesel(const WorldLine& l) {
    l.o->m_dwCreateTime = l.Bits(1);
    l.o->m_iCreateRandom = l.Int(2);
    l.o->m_iCreateSlot = l.Int(3);
}

void ContainerPesel(const WorldLine& l) {
    for (int i = 0; i < 3; ++i) l.o->m_ContainerPesel[i] = l.Int(i + 1);
}

void SetFx(const WorldLine& l) {
    char name[255];
    safe_string_copy("", sizeof name, name, l.Text(0));
    Engine.SetAttachedFX(l.o, name);
}

// Passes the complete line, keyword included, since several table rows lead here and the called
// function needs the keyword to tell them apart.
void ParamsLine(const WorldLine& l) { ApplyObjectParamsLine(l.o, l.line); }
void ActionLine(const WorldLine& l) { ApplyObjectActionLine(l.o, l.line); }

void Name(const WorldLine& l) {
    const char* rest = l.Text(0);
    // A name line with nothing after the keyword keeps the name the object already has.
    if (rest[0]) safe_string_copy("", OBJECT_NAME_SIZE, l.o->m_szName, rest);
}

// Changes one axis and keeps the other two by reading the position back first. With the object at
// (1, 2, 3), "ypos 5" has param 1 and gives (1, 5, 3), so the three lines can come in any order.
void Position(const WorldLine& l) {
    const float value = l.Float(0);
    D3DXVECTOR3 p;
    Engine.GetPosition(l.o, &p);
    (&p.x)[l.param] = value;
    Engine.SetPosition(l.o, &p);
}

void RotationAngles(const WorldLine& l) {
    const D3DXVECTOR3 angles = l.Vector(1);
    const float pitch = angles.x, yaw = angles.y, roll = angles.z;
    // The typed object keeps the angles in degrees as written, beside the orientation computed
    // from them. The three lookups are tested for null because the row serves meshes, skin meshes
    // and projectors.
    if (EMesh* m = MeshOf(l.o)) m->m_vRotationAngles = angles;
    if (ESkinMesh* sm = SkinMeshOf(l.o)) sm->m_vRotationAngles = angles;
    if (EProjector* pr = ProjectorOf(l.o)) {
        pr->m_vRotationAngles[0] = pitch;
        pr->m_vRotationAngles[1] = yaw;
        pr->m_vRotationAngles[2] = roll;
    }
    // The line gives pitch, yaw, roll, but the orientation takes yaw first and wants radians.
    // "rotation_angles 0 90 0" becomes a yaw of about 1.5708 with no pitch or roll.
    const EOrientation orientation(yaw * kDegreesToRadians, pitch * kDegreesToRadians, roll * kDegreesToRadians);
    Engine.SetOrientation(l.o, &orientation);
    // The same orientation is recorded as the tie orientation and marked as set, so these must
    // change together with the one given to the engine.
    l.o->m_TieOrientation = orientation;
    l.o->m_bBaseOrientationSet = 1;
}

void ScalingAxis(const WorldLine& l) {
    const D3DXVECTOR3 scale = l.Vector(1);
    Engine.SetScale(l.o, &scale);
}

// The full mask replaces all the flag bits, so a "flags" line placed after "invisible_in_game"
// also decides the lowest bit, which that line may have cleared.
void Flags(const WorldLine& l) { Engine.SetFlags(l.o, l.Bits(0), 0xFFFFFFFFu); }
void Flags2(const WorldLine& l) { Engine.SetFlags2(l.o, l.Bits(0), 0xFFFFFFFFu); }

// Turning this on clears the lowest flag and sets a category bit. Turning it off clears the
// category bit alone: the lowest flag is not put back.
void InvisibleInGame(const WorldLine& l) {
    if (l.Flag(0)) {
        Engine.SetFlags(l.o, 0, 1);
        Engine.SetCategory(l.o, 0x20000, 0x20000);
    } else {
        Engine.SetCategory(l.o, 0, 0x20000);
    }
}

void InvisibleInEditor(const WorldLine& l) { Engine.SetCategory(l.o, l.Flag(0) ? 0x80000 : 0, 0x80000); }

// "sound_for_mesh" (param 0) and "bush_sound" (param 1, read and given to nothing): word 1 the range,
// word 2 the sound file.
void MeshSound(const WorldLine& l) {
    const bool bush = l.param == 1;
    const float range = l.Float(1);
    char file[256];
    safe_string_copy(bush ? "bush_sound" : "sound_for_mesh", sizeof file, file, l.Text(2));
    if (!bush) Engine.SetAttachedSound(l.o, file, range, nullptr);
}

void MeshSoundIfSet(const WorldLine& l) {
    char condition[32];
    safe_string_copy("sound_for_mes_ifset", sizeof condition, condition, l.Text(0));
    char file[256];
    float range = 0.0f;
    // The condition is set together with file and range, so those two are read back and sent again
    // unchanged. The line that names the mesh's sound therefore has to come before this one.
    Engine.GetAttachedSound(l.o, file, sizeof file, &range, nullptr, 0);
    Engine.SetAttachedSound(l.o, file, range, condition);
}

void MeshTie(const WorldLine& l) { Tie(l, 1000, "szObjectName", "szSocketName"); }
void LightTie(const WorldLine& l) { Tie(l, 32, "light_link_by_socket_ObjectName", "light_link_by_socket_SocketName"); }

void PathGeneration(const WorldLine& l) {
    PathGenerationParams p;
    // Starts from the object's present parameters, so members that the line does not give keep
    // their values. Word 1 is the switch, words 2 to 4 the floats and word 5 the integer.
    Engine.GetPathGenerationParams(l.o, &p);
    p.bEnabled = l.Flag(1);
    for (int i = 0; i < 3; ++i) p.fParams[i] = l.Float(i + 2);
    p.iParam = l.Int(5);
    Engine.SetPathGenerationParams(l.o, &p);
}

// Light-control lines; param 1 and 2: word 1 is a slot, checked first (for objects and for meshes).
void LightControl(const WorldLine& l) {
    // The cast lets one comparison cover both ends of the range: slot 31 passes, 32 fails, and -1
    // becomes 4294967295 and fails too. Rows with param 0 carry no slot to test and skip the
    // check.
    if (l.param != 0 && static_cast<uint32_t>(l.Int(1)) > kMaxControlLight) {
        Console.Print(l.param == 1 ? "ERROR: blad w pliku *.w, zly numer swiatla na obiekt..."
                                   : "ERROR: blad w pliku *.w, zly numer swiatla na mesha...");
        return;
    }
    ApplyObjectParamsLine(l.o, l.line);
}

void SkinMeshSound(const WorldLine& l) {
    const float range = l.Float(1);
    char word[WORLD_WORK_BUFFER];
    l.Copy(2, word, sizeof word);
    char file[256], condition[64];
    float oldRange = 0.0f;
    // Fetches the condition so that the new file and range do not drop it. This must come before
    // the copy below, because the call also writes the old file name into the array that then
    // receives the new one.
    Engine.GetAttachedSound(l.o, file, sizeof file, &oldRange, condition, sizeof condition);
    safe_string_copy("skinmesh_sound_filename", 255, file, word);
    Engine.SetAttachedSound(l.o, file, range, condition);
}

void SkinMeshSoundIfSet(const WorldLine& l) {
    char word[WORLD_WORK_BUFFER];
    l.Copy(1, word, sizeof word);
    char file[256], condition[64];
    float range = 0.0f;
    // The reverse of SkinMeshSound: file and range are kept and the condition is replaced, so the
    // old condition is not asked for.
    Engine.GetAttachedSound(l.o, file, sizeof file, &range, nullptr, 0);
    safe_string_copy("skinmesh_sound_ifset", 63, condition, word);
    Engine.SetAttachedSound(l.o, file, range, condition);
}

// Sets the base power along with the present one, so the two agree after loading.
void Power(const WorldLine& l) { l.o->m_fLightPower = l.o->m_fLightPowerBase = l.Float(0); }

void Cone(const WorldLine& l) {
    const float degrees = l.Float(0);
    // The projector keeps degrees while the engine gets radians: "cone 90" stores 90 and passes
    // about 1.5708.
    if (EProjector* pr = ProjectorOf(l.o)) pr->m_fConeDegrees = degrees;
    Engine.SetCone(l.o, degrees * kDegreesToRadians);
}

void ProjectorTexture(const WorldLine& l) {
    char texture[256];
    safe_string_copy("texture_for_projector", sizeof texture, texture, l.Text(0));
    Engine.SetProjectorTexture(l.o, texture);
}

// The world file's keywords after the object lines, in the order they are tested: world keywords,
// the current object's, then the last object line's own section. Every keyword is one whole word,
// so only the prefix rows depend on the order: each keyword that begins with a prefix row's text and
// has a row of its own comes before that prefix row.
const strWorldKeyword kWorldKeywords[] = {
    WorldEnds("fog", Fog),
    World("fog_in_game", FogInGame),
    WorldEnds("fog0", FogSlot, 0),
    WorldEnds("fog1", FogSlot, 1),
    WorldEnds("fog2", FogSlot, 2),
    WorldEnds("fog3", FogSlot, 3),
    WorldEnds("farz", [](const WorldLine& l) { Camera.SetFarZ(l.Float(0)); }),
    WorldEnds("ambient_occlusion_depth", [](const WorldLine& l) { PostProcess.SetAODepth(l.Float(0)); }),
    WorldEnds("ambient_occlusion_intensity", [](const WorldLine& l) { PostProcess.SetAOIntensity(l.Float(0)); }),
    WorldEnds("global_ambient_light", [](const WorldLine& l) { Env.SetAmbientColour(l.Colour(0), 0); }),
    WorldEnds("global_ambient_light0", [](const WorldLine& l) { Env.SetAmbientColour(l.Colour(0), 0); }),
    WorldEnds("global_ambient_light1", [](const WorldLine& l) { Env.SetAmbientColour(l.Colour(0), 1); }),
    WorldEnds("global_ambient_light2", [](const WorldLine& l) { Env.SetAmbientColour(l.Colour(0), 2); }),
    WorldEnds("global_ambient_light3", [](const WorldLine& l) { Env.SetAmbientColour(l.Colour(0), 3); }),
    WorldEnds("background_color", [](const WorldLine& l) { Camera.SetBackgroundColor(l.Colour(0)); }),
    World("lensflare_script", [](const WorldLine& l) { LensFlare.SetScriptName(l.Text(1)); }),
    World("lens_flare_direction", LensFlareDirection),
    World("use_sky_light", [](const WorldLine& l) { Settings.UseSkyLight = l.Flag(1); }),
    World("sounds_world_bank", SoundsWorldBank),
    World("sky_light_direction", SkyLightDirection),
    World("sky_light_color", [](const WorldLine& l) { Env.SetSkyLightColour(0, l.Colour(1)); }),
    World("sky_light_power", [](const WorldLine& l) { Env.m_fSkyLightPower[0] = l.Float(1); }),
    World("sky_mesh", [](const WorldLine& l) { Env.SetSkyMesh(l.Text(0)); }),
    World("sky_light_projector", SkyLightProjector),
    World("skylight_use", SkyLightUse),
    World("skinmesh_skylight_coef", [](const WorldLine& l) { Settings.SkinmeshLightCoef = l.Float(1); }),
    World("skinmesh_ambient_coef", [](const WorldLine& l) { Settings.SkinmeshAmbientCoef = l.Float(1); }),
    World("skylight_direction", SkyLightNDirection),
    World("skylight_color", SkyLightNColour),
    World("skylight_power", SkyLightNPower),
    World("skylight_projector", SkyLightNProjector),
    World("bloom_params", [](const WorldLine& l) { SetBloomParams(l.Float(1), l.Float(2)); }),

    Current("pesel", Pesel),
    Current("container_pesel", ContainerPesel),
    Current("ambient_light_idx", [](const WorldLine& l) { Engine.SetAmbientSlot(l.o, l.Int(0)); }),
    Current("fog_idx", [](const WorldLine& l) { Engine.SetFogSlot(l.o, l.Int(0)); }),
    CurrentInt("sector_idx", &EObject::m_iSector),
    CurrentFlag("ignore_calculating_player_visibility", T_LIGHTLIKE, &EObject::m_bIgnorePlayerVisibility),
    CurrentFlag("light_linear_scatter", T_LIGHT, &EObject::m_bLinearScatter),
    CurrentInt("env_texture_idx", &EObject::m_iEnvTexture),
    Current("disappear_range", [](const WorldLine& l) { Engine.SetDisappearRange(l.o, l.Float(1)); }),
    Current("link_by_socket", MeshTie),
    Current("set_fx", SetFx),
    Current("blinking1", ParamsLine),
    CurrentPrefix("bezier_moving_____", ParamsLine),

    In("name", T_ALL, Name),
    In("xpos", T_ALL, Position, 0),
    In("ypos", T_ALL, Position, 1),
    In("zpos", T_ALL, Position, 2),
    In("rotation_angles", T_MESHLIKE | T_PROJECTOR, RotationAngles),
    In("scaling_axis", T_MESHLIKE, ScalingAxis),
    In("flags", T_ALL, Flags),
    In("invisible_in_game", T_MESHLIKE, InvisibleInGame),
    In("invisible_in_edytor", T_MESHLIKE, InvisibleInEditor),
    In("flag2", T_ALL, Flags2),
    InPrefix("action_", T_ALL, ActionLine),
    InPrefix("death_params_", T_ALL, ParamsLine),
    In("sound_for_mesh", T_MESH, MeshSound, 0),
    In("bush_sound", T_MESH, MeshSound, 1),
    In("sound_for_mes_ifset", T_MESH, MeshSoundIfSet),
    InFlag("land_mine", T_MESH, &EObject::m_bLandMine),
    InFlag("green_point", T_MESH, &EObject::m_bGreenPoint),
    InFlag("red_point", T_MESH, &EObject::m_bRedPoint),
    In("mesh_link_by_socket", T_MESH, MeshTie),
    InPrefix("rigid_body_physics_", T_MESH, ParamsLine),
    In("path_generation", T_MESH, PathGeneration),
    In("object_light_control_params", T_MESHLIKE, LightControl, 0),
    In("object_light_control2_light", T_MESHLIKE, LightControl, 1),
    In("mesh_light_control2_light", T_MESH, LightControl, 2),
    InPrefix("mesh_light_control", T_MESH, LightControl, 0),
    In("skinmesh_sound_range_and_filename", T_SKINMESH, SkinMeshSound),
    In("skinmesh_sound_ifset", T_SKINMESH, SkinMeshSoundIfSet),
    In("range", T_LIGHTLIKE, [](const WorldLine& l) { Engine.SetRange(l.o, l.Float(0)); }),
    In("power", T_LIGHTLIKE, Power),
    In("diffuse", T_LIGHT, [](const WorldLine& l) { l.o->m_vDiffuse = l.Vector(1); }),
    In("light_link_by_socket", T_LIGHT, LightTie),
    In("cone", T_PROJECTOR, Cone),
    InFloat("projector_direction_width", T_PROJECTOR, &EObject::m_fProjectorWidth),
    InFloat("projector_direction_height", T_PROJECTOR, &EObject::m_fProjectorHeight),
    InFloat("projector_texture_density_x", T_PROJECTOR, &EObject::m_fProjectorDensityX),
    InFloat("projector_texture_density_y", T_PROJECTOR, &EObject::m_fProjectorDensityY),
    In("shadow_map_size", T_PROJECTOR, [](const WorldLine& l) { Engine.SetProjectorTextureSize(l.o, l.Int(0)); }),
    In("texture_for_projector", T_PROJECTOR, ProjectorTexture),
    InFloat("surface_distance", T_PROJECTOR, &EObject::m_fSurfaceDistance),
};

}

// Returns false just when the file cannot be opened. Once it is open the result is true, whatever
// happens to single lines, blockers or the bezier file. Objects already in the engine are not
// removed here.
bool EWorldMgr::LoadWorld(const char* fileName) {
    RecordCall("WorldMgr.LoadWorld");
    Trace("EWorldMgr::LoadWorld");
    Trace(fileName ? fileName : "");
    FILE* f = FileOpen(fileName, "rt");
    if (!f) return false;

    m_Desc = EObjectDesc();
    // With no current object, object keywords that stand before the first object line are skipped.
    m_hCurrent = nullptr;
    m_bInObject = false;
    m_iLastType = OT_MESH;
    char line[WORLD_LINE_CHARS + 1];
    while (!std::feof(f)) {
        // Clearing the buffer means that a read which stores nothing yields an empty line, not the
        // previous line applied a second time.
        std::memset(line, 0, sizeof line);
        ReadScriptLine(f, line, WORLD_LINE_CHARS);
        ApplyLine(line);
    }
    std::fclose(f);
    // The loop below may delete the object this points to, so the handle is dropped first.
    m_hCurrent = nullptr;

    // Visibility-blocker meshes hand their geometry to the blockers and leave the table.
    // Meshes live in their own slot range, used up to its free index: the rest of the table is not
    // walked.
    for (int i = OBJECTS_MESH_FIRST; i < g_iFreeIdxMesh && i < OBJECTS_SKINMESH_FIRST; ++i) {
        EObject& o = Engine.m_Objects[i];
        const EMesh* mesh = MeshOf(&o);
        if (!o.m_bUsed || !mesh) continue;
        const char* slash = std::strrchr(mesh->m_szFileName, '\\');
        const char* base = slash ? slash + 1 : mesh->m_szFileName;
        // Compares the name after the last backslash, ignoring case, so the folder the mesh lies
        // in does not matter.
        if (StrCmpNoCase(base, "visibility_blocker.x") != 0) continue;
        // The object is handed over before it is deleted, since AddBlocker needs it alive. It is
        // deleted even when adding fails, so a blocker mesh does not stay in the world as an
        // ordinary object.
        if (!VisBlockers.AddBlocker(&o)) Console.Print("visibility blocker FAILED...");
        Engine.DeleteObject(&o);
    }

    // Everything after the last '.' becomes "bzr"; a name without '.' becomes "bzr" itself.
    char bezier[512];
    BoundedCopy(bezier, sizeof bezier, fileName);
    if (char* dot = std::strrchr(bezier, '.'))
        dot[1] = '\0';
    else
        bezier[0] = '\0';
    const size_t n = std::strlen(bezier);
    // Writes over the terminator left after the dot. For "level.w" the cut name is "level." with n
    // = 6, and "bzr" goes to offset 6, giving "level.bzr".
    BoundedCopy(bezier + n, sizeof bezier - n, "bzr");
    BezierMgr.LoadBezierFile(bezier);
    return true;
}

namespace {

// The rows a line's keyword can match: its own row by keyword, and the prefix rows (few) that are
// tested against the line itself.
struct WorldKeywordIndex {
    EKeywordIndex rows;
    std::vector<size_t> prefixRows;
};

// Built on the first call and kept for the rest of the run. Rows are visited in table order, so
// the list of prefix rows is ascending, which the merge in ApplyLine relies on.
const WorldKeywordIndex& WorldIndex() {
    static const WorldKeywordIndex index = [] {
        WorldKeywordIndex made;
        for (size_t n = 0; n < sizeof kWorldKeywords / sizeof kWorldKeywords[0]; ++n) {
            if (kWorldKeywords[n].eKind == WK_PREFIX)
                made.prefixRows.push_back(n);
            else
                made.rows.Add(kWorldKeywords[n].szKeyword, n);
        }
        return made;
    }();
    return index;
}

}

// Applies at most one row: the first candidate in table order whose scope and object type fit. A
// line with an unknown keyword, or one that fits no row, is dropped without a message.
void EWorldMgr::ApplyLine(const char* line) {
    const strWordSpan keyword = FindWord(line, 0, 127);
    if (ObjectLine(line, keyword)) return;
    // The candidate rows in table order: the keyword's own rows merged with the matching prefix rows.
    const WorldKeywordIndex& index = WorldIndex();
    static const std::vector<size_t> kNone;
    const std::vector<size_t>* own = index.rows.Find(keyword);
    // Gives the merge an empty list when the keyword has no row of its own, so begin and end stay
    // valid and prefix rows are still tried.
    if (!own) own = &kNone;
    auto nextOwn = own->begin();
    auto nextPrefix = index.prefixRows.begin();
    for (;;) {
        while (nextPrefix != index.prefixRows.end() && !StartsWith(line, kWorldKeywords[*nextPrefix].szKeyword))
            ++nextPrefix;
        size_t row;
        // The lower row number goes first. For "mesh_light_control2_light" the keyword's own row
        // stands before the "mesh_light_control" prefix row, so on a mesh it wins and its slot
        // check is not bypassed.
        if (nextOwn != own->end() && (nextPrefix == index.prefixRows.end() || *nextOwn < *nextPrefix))
            row = *nextOwn++;
        else if (nextPrefix != index.prefixRows.end())
            row = *nextPrefix++;
        else
            return;
        const strWorldKeyword& k = kWorldKeywords[row];
        if (k.eScope != WS_WORLD) {
            // A row that does not fit is passed over and the search goes on, so a later prefix row
            // can still take the line.
            if (!m_hCurrent || (k.eScope == WS_IN_OBJECT && !m_bInObject)) continue;
            // In-object rows are judged by the type of the last object line, and the other object
            // rows by the type stored in the object itself.
            const int type = k.eScope == WS_IN_OBJECT ? m_iLastType : m_hCurrent->m_iType;
            if (!(k.iTypes & (1u << type))) continue;
        }
        const WorldLine l{*this, line, m_hCurrent, k.iParam};
        switch (k.eKind) {
        case WK_HANDLER:
        case WK_PREFIX: k.pHandler(l); break;
        case WK_INT: m_hCurrent->*k.pInt = l.Int(k.iWord); break;
        case WK_FLOAT: m_hCurrent->*k.pFloat = l.Float(k.iWord); break;
        case WK_FLAG: m_hCurrent->*k.pFlag = l.Flag(k.iWord); break;
        }
        if (k.bEndsObject) m_bInObject = false;
        // The line counts as used once a row has run, even if its handler refused the values. A
        // bad light slot is therefore not offered to a later row.
        return;
    }
}

// Returns true for every line that begins with one of the four object keywords, even if no object
// results, so that ApplyLine does not look it up in the table as well.
bool EWorldMgr::ObjectLine(const char* line, strWordSpan keyword) {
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
        // The whole word must match, so "mesh" does not catch "mesh_link_by_socket" and the order
        // of the four entries is free.
        if (!line || !WordEqualsNoCase(keyword, k.keyword)) continue;
        // Closed before anything can fail, so the lines that belong to a rejected object are not
        // applied to the previous object's section.
        m_bInObject = false;
        char file[OBJECT_FILE_NAME_SIZE + 1] = {};
        if (k.label) {
            char word[WORLD_WORK_BUFFER];
            BoundedCopy(word, sizeof word, WordAt(line, 1));
            // A missing or one-character file name creates nothing. The current object stays the
            // earlier one, so keywords of object scope still go to it, while in-object keywords
            // are ignored.
            if (std::strlen(word) < 2) return true;
            m_Desc.Reset();
            safe_string_copy(k.label, OBJECT_FILE_NAME_SIZE, m_Desc.szFileName, word);
            BoundedCopy(file, sizeof file, m_Desc.szFileName);
        } else {
            m_Desc.Reset();
        }
        // Set after Reset in both branches, so that the type given to AddObject is the one from
        // this line.
        m_Desc.iType = k.type;
        Trace(k.trace);
        if (k.label) Trace(file);
        // If this yields null, both the object rows and the in-object rows are skipped until
        // another object line succeeds.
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
