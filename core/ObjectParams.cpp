/*
 * Turns keyword lines of a world file into changes of an object's parameter blocks. Constant
 * tables map a keyword and a word position to a member's offset and kind, and one shared path cuts
 * the word out of the line, converts it and writes it at that offset. A line can be applied to a
 * block the caller holds, or to an engine object, where the block is read, changed and stored
 * back. Both ways look the keyword up in an index built on first use, so the tables must stay
 * constant. A line whose keyword is known counts as handled even when its value is refused.
 */
#include "core/ObjectParams.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/ParamKeywords.h"
#include "core/WorldMgr.h"

// The bound includes the terminator, so a bound of 32 takes at most 31 characters. A null dest or
// a zero bound does nothing, and a null src is stored as an empty string.
void safe_string_copy(const char* label, size_t bound, char* dest, const char* src) {
    if (!dest || bound == 0) return;
    if (!src) src = "";
    // The strict comparison keeps a byte for the terminator, which the + 1 copies along. Bytes
    // after the terminator keep their earlier contents.
    if (std::strlen(src) < bound) {
        std::memcpy(dest, src, std::strlen(src) + 1);
        return;
    }
    static const char kTooLong[] = "ERROR: safe_string_copy() Source String Too Long!";
    // A null label still gives a second line, an empty one, so the error has the same two-line
    // shape in the log and on the console.
    const char* name = label ? label : "";
    AppendLogLine(kTooLong);
    Console.Print(kTooLong);
    AppendLogLine(name);
    Console.Print(name);
    // Nothing is truncated: the field also loses the text it held before the refused line.
    dest[0] = '\0';
}

namespace {

// World lines are longer than the common helpers' static words allow: values are split as the world
// loader splits them, into a buffer of its work-buffer size.
const size_t kValueBuffer = WORLD_WORK_BUFFER;

// Word 0 means the whole rest of the line after the keyword, blanks included; from 1 upwards it is
// a single word. The out buffer must hold kValueBuffer bytes, since that is the size CopyWord is
// told.
void ReadValue(const char* line, int word, char* out) {
    CopyWord(out, kValueBuffer,
             word == 0 ? FindRestOfLine(line, kValueBuffer - 1) : FindWord(line, word, kValueBuffer - 1));
}

// Converts the text by the entry's kind and writes it at a raw address inside the block. Nothing
// here checks the member's type, so the kind in a table row must match it: PK_DOUBLE on a float
// member would write eight bytes over four and damage the next field. The numbers go through
// memcpy, which needs neither alignment nor a typed pointer.
void StoreValue(const strParamKeyword& entry, char* field, const char* value) {
    switch (entry.eKind) {
    case PK_FLOAT: {
        const float f = TextToFloat(value);
        std::memcpy(field, &f, sizeof f);
        break;
    }
    case PK_DOUBLE: {
        const double d = TextToDouble(value);
        std::memcpy(field, &d, sizeof d);
        break;
    }
    case PK_INT: {
        const int32_t i = TextToInt(value);
        std::memcpy(field, &i, sizeof i);
        break;
    }
    case PK_INT_FROM_FLOAT: {
        const int32_t i = TextToIntFromFloat(value);
        std::memcpy(field, &i, sizeof i);
        break;
    }
    // Stored as exactly 1 or 0, whatever text TextToFlag accepted as true.
    case PK_FLAG8: *reinterpret_cast<uint8_t*>(field) = TextToFlag(value) ? 1 : 0; break;
    // Stricter than PK_FLAG8: the text must convert to the integer 1, so a value of 2 stores 0.
    case PK_FLAG8_EXACT1: *reinterpret_cast<uint8_t*>(field) = TextToInt(value) == 1 ? 1 : 0; break;
    // The same test as PK_FLAG8 but four bytes wide, so the two kinds can't be swapped for a
    // member.
    case PK_FLAG32: {
        const int32_t i = TextToFlag(value) ? 1 : 0;
        std::memcpy(field, &i, sizeof i);
        break;
    }
    // Text that does not fit empties the field and is reported under the row's label. The name
    // kinds below take the other route, BoundedCopy, and need no label.
    case PK_TEXT:
    case PK_INDEXED_TEXT: safe_string_copy(entry.szLabel, entry.iBound, field, value); break;
    case PK_NAME_REST:
    case PK_INDEXED_NAME: BoundedCopy(field, entry.iBound, value); break;
    // ApplyIndexed writes integers itself and does not pass this kind on, so there is nothing to
    // store here.
    case PK_INDEXED_INT: break;
    }
}

// Handles lines of the form keyword, index, value: word 1 picks the array element and word 2 is
// what goes into it. The row's own iWord is not used.
void ApplyIndexed(const strParamKeyword& entry, char* block, const char* line) {
    char index[kValueBuffer];
    char value[kValueBuffer];
    ReadValue(line, 1, index);
    ReadValue(line, 2, value);
    const int i = TextToInt(index);
    // A bad index prints a message and leaves the block as it was. The check must come before the
    // address is formed, because the index comes straight from the file and the write that follows
    // has no other limit.
    if (i < 0 || static_cast<size_t>(i) >= entry.iCount) {
        Console.Print_ssi("Index out of range: ", entry.szKeyword, i);
        return;
    }
    // The offset is that of element 0 and the stride is the size of one element: with a stride of
    // 64, index 3 lands 192 bytes past iOffset.
    char* field = block + entry.iOffset + static_cast<size_t>(i) * entry.iStride;
    // Integer elements are converted here; text and name elements share StoreValue, where iBound
    // limits the one element and not the whole array.
    if (entry.eKind == PK_INDEXED_INT) {
        const int32_t v = TextToInt(value);
        std::memcpy(field, &v, sizeof v);
    } else {
        StoreValue(entry, field, value);
    }
}

}

namespace {

// A keyword table's entries by keyword. The tables are the program's constant arrays, so each is
// indexed once, by its address and size.
const EKeywordIndex& EntriesByKeyword(const strParamKeyword* table, size_t count) {
    // The lock covers both the search and the filling, so two threads can't build the same index
    // at once. The map is allocated and not freed, which keeps it usable while other static
    // objects are destroyed at exit.
    static std::mutex lock;
    static auto* indexes = new std::map<std::pair<const strParamKeyword*, size_t>, EKeywordIndex>;
    std::lock_guard<std::mutex> guard(lock);
    // The pair is inserted with an empty index only when it is new, and made then says that the
    // rows still have to be added. The value stored for a keyword is its row number in the table.
    auto [at, made] = indexes->try_emplace({table, count});
    if (made)
        for (size_t n = 0; n < count; ++n) at->second.Add(table[n].szKeyword, n);
    // The reference outlives the lock: std::map does not move its elements when others are
    // inserted, and an index is not changed again once it is filled.
    return at->second;
}

// The table's entries for the line's first word (leading blanks not skipped); null when none.
const std::vector<size_t>* EntriesOf(const strParamKeyword* table, size_t count, const char* line) {
    // A null table or line, or a line without a first word, ends here before an index is built for
    // the table.
    if (!table || !line) return nullptr;
    const strWordSpan word = KeywordOf(line);
    if (!word.pText) return nullptr;
    return EntriesByKeyword(table, count).Find(word);
}

}

// Runs all the rows that share the line's keyword, so one line can fill several fields. For
// "death_params_AddSpeed 0 64 0" three rows match and words 1, 2 and 3 go to fAddSpeed[0], [1] and
// [2]. False means a null argument or an unknown keyword; true says only that the keyword was
// found, since an index out of range or a text too long does not change the result.
bool ApplyParamKeywords(const strParamKeyword* table, size_t count, void* block, const char* line) {
    if (!table || !block || !line) return false;
    char* base = static_cast<char*>(block);
    // The line's first word is looked up, not compared with each entry: the action table has hundreds.
    const std::vector<size_t>* found = EntriesOf(table, count, line);
    if (!found) return false;
    // No row is skipped for a short line: whatever ReadValue yields for an absent word is
    // converted and stored like a given one.
    for (const size_t n : *found) ApplyParamEntry(table[n], base, line);
    return true;
}

// Applies one row without comparing its keyword with the line, so the caller must have matched
// them already. Indexed kinds branch off because they need two words of the line; the others read
// the single word named by iWord.
void ApplyParamEntry(const strParamKeyword& entry, char* block, const char* line) {
    if (entry.eKind == PK_INDEXED_INT || entry.eKind == PK_INDEXED_TEXT || entry.eKind == PK_INDEXED_NAME) {
        ApplyIndexed(entry, block, line);
        return;
    }
    char value[kValueBuffer];
    ReadValue(line, entry.iWord, value);
    StoreValue(entry, block + entry.iOffset, value);
}

// Assigning a new object brings back the member defaults from the header, several of which are not
// zero: dSpeedFactor returns to 1.0 and bStopAtBlocker to 1. Clearing the memory would lose them.
void EBezierMovingState::Reset() { *this = EBezierMovingState{}; }

// Goes back to the header's defaults, such as a mass of 8 and a friction of 1. It also resets
// bPresetA and bPresetB, which no row of the keyword table touches.
void ERigidBodyPhysicsParams::Reset() { *this = ERigidBodyPhysicsParams{}; }

namespace {

typedef EDeathParams D;
// Rows with the same keyword split one line among several members by word number. Numbers without
// a row are ignored, such as words 1 and 3 of "death_params_2". Text rows with word 0 take the
// rest of the line, so their value may contain blanks. Bounds may be smaller than the member but
// must not exceed it; a bound of 31 accepts 30 characters.
const strParamKeyword kDeathKeywords[] = {
    PK_FIELD(D, "death_params_1", 1, PK_FLAG8, bEnabled),
    PK_FIELD(D, "death_params_1", 2, PK_FLAG8, bActivateObjectOnDeath),
    PK_FIELD(D, "death_params_1", 3, PK_FLAG8, bPlayDeadAnim),
    PK_FIELD(D, "death_params_1", 4, PK_FLAG8, bPlayHitAnim),
    PK_FIELD(D, "death_params_1", 5, PK_FLAG8, bDestroyObject),
    PK_FIELD(D, "death_params_1", 6, PK_FLAG8, bDeathFlag6),
    PK_FIELD(D, "death_params_1", 7, PK_FLAG8, bDeathFlag7),
    PK_FIELD(D, "death_params_1", 8, PK_FLAG8, bDeathFlag8),
    PK_FIELD(D, "death_params_1", 9, PK_FLAG8, bDeathFlag9),
    PK_FIELD(D, "death_params_1", 10, PK_FLAG8, bPlaySound),
    PK_FIELD(D, "death_params_1", 11, PK_FLOAT, fHitPoints),
    PK_TEXTF(D, "death_params_HandleDeathIf", 0, szHandleDeathIf, 32, ""),
    PK_FIELD(D, "death_params_kill_if_player_closer_than", 1, PK_FLOAT, fKillIfPlayerCloserThan),
    PK_TEXTF(D, "death_params_SetWhenHit", 0, szSetWhenHit, 32, ""),
    PK_TEXTF(D, "death_params_UnsetWhenHit", 0, szUnsetWhenHit, 32, ""),
    PK_TEXTF(D, "death_params_SetWhenDead", 0, szSetWhenDead, 32, ""),
    PK_TEXTF(D, "death_params_UnsetWhenDead", 0, szUnsetWhenDead, 32, ""),
    // The keyword takes its word 1 like the other death flags, so a world file can switch it on.
    PK_FIELD(D, "death_params_remove_joints_when_dead", 1, PK_FLAG8, bRemoveJointsWhenDead),
    PK_TEXTF(D, "death_params_SoundName", 0, szSoundName, 256, "Sound Name"),
    PK_TEXTF(D, "death_params_HitAnimName", 0, szHitAnimName, 32, ""),
    PK_TEXTF(D, "death_params_DeadAnimName", 0, szDeadAnimName, 32, ""),
    PK_TEXTF(D, "death_params_ActivateObjectName", 0, szActivateObjectName, 32, ""),
    PK_TEXTF(D, "death_params_DestroyObjectName", 0, szDestroyObjectName, 32, ""),
    PK_FIELD(D, "death_params_2", 2, PK_FLAG8, bMoveOnDeath),
    PK_FIELD(D, "death_params_2", 4, PK_FLAG8, bDeath2Flag4),
    PK_FIELD(D, "death_params_2", 5, PK_FLAG8, bDeath2Flag5),
    PK_FIELD(D, "death_params_ExplosionPowerCoef", 1, PK_FLOAT, fExplosionPowerCoef),
    PK_TEXTF(D, "death_params_CreateMeshOnDeath", 0, szCreateMeshOnDeath, 256, "Create Mesh On Death"),
    PK_TEXTF(D, "death_params_CreateMeshOnGroundHit", 0, szCreateMeshOnGroundHit, 256, "Create Mesh On Ground Hit"),
    PK_FIELD(D, "death_params_4", 1, PK_FLAG8, bDeathParams4),
    PK_ELEM(D, "death_params_AddSpeed", 1, PK_FLOAT, fAddSpeed, 0),
    PK_ELEM(D, "death_params_AddSpeed", 2, PK_FLOAT, fAddSpeed, 1),
    PK_ELEM(D, "death_params_AddSpeed", 3, PK_FLOAT, fAddSpeed, 2),
    PK_FIELD(D, "death_params_5", 1, PK_FLAG8, bDeathParams5),
    PK_FIELD(D, "death_params_DestroyOtherPause", 1, PK_FLOAT, fDestroyOtherPause),
    PK_FIELD(D, "death_params_6", 1, PK_FLAG8, bDeathParams6Flag1),
    PK_FIELD(D, "death_params_6", 2, PK_FLAG8, bDeathParams6Flag2),
    PK_ELEM(D, "death_params_6", 3, PK_FLOAT, fDeathParams6, 0),
    PK_ELEM(D, "death_params_6", 4, PK_FLOAT, fDeathParams6, 1),
    PK_ELEM(D, "death_params_6", 5, PK_FLOAT, fDeathParams6, 2),
    PK_TEXTF(D, "death_params_created_mesh_name", 0, szCreatedMeshName, 32, ""),
    PK_FIELD(D, "death_params_created_mesh_disappears", 1, PK_FLAG8, bCreatedMeshDisappears),
    PK_FIELD(D, "death_params_time_to_disappear_created_mesh", 1, PK_FLOAT, fTimeToDisappearCreatedMesh),
    PK_TEXTF(D, "death_params_console_print", 0, szConsolePrint, 255, "console_print"),
    PK_TEXTF(D, "death_params_FX_On_Hit", 0, szFXOnHit, 31, "death_params_FX_On_Hit"),
    PK_TEXTF(D, "death_params_FX_On_Death", 0, szFXOnDeath, 31, "death_params_FX_On_Death"),
    PK_TEXTF(D, "death_params_FX_On_GroundHit", 0, szFXOnGroundHit, 31, "death_params_FX_On_GroundHit"),
    PK_TEXTF(D, "death_params_FX_In_HighestPoint", 0, szFXInHighestPoint, 31, "death_params_FX_In_HighestPoint"),
    PK_TEXTF(D, "death_params_kill_other_object_if_hp_less_than_object", 1, szKillOtherObjectIfHpLessThanObject, 63,
             "death_params_kill_other_object_if_hp_less_than_object"),
    PK_FIELD(D, "death_params_kill_other_object_if_hp_less_than_hp", 1, PK_FLOAT, fKillOtherObjectIfHpLessThanHp),
    PK_FIELD(D, "death_params_sound_when_hit", 1, PK_FLAG8, bSoundWhenHit),
    PK_TEXTF(D, "death_params_sound_name_when_hit", 1, szSoundNameWhenHit, 254, "SoundWhenHitName"),
    PK_FIELD(D, "death_params_teleport_objects_here_use", 1, PK_FLAG8, bTeleportObjectsHereUse),
    PK_INDEXED(D, "death_params_teleport_objects_here_list", PK_INDEXED_TEXT, szTeleportObjectsHere, 63,
               "TeleportObjectsHere"),
    PK_FIELD(D, "death_params_teleport_objects_here_copy", 1, PK_FLAG8, bTeleportObjectsHereCopy),
    PK_FIELD(D, "death_params_shake_screen", 1, PK_FLAG8, bShakeScreen),
    PK_FIELD(D, "death_params_pane_crash_on", 1, PK_FLAG8, PaneCrash.bOn),
    PK_FIELD(D, "death_params_pane_crash_params", 1, PK_INT, PaneCrash.iParam0),
    PK_FIELD(D, "death_params_pane_crash_params", 2, PK_FLAG8, PaneCrash.bParam1),
    PK_FIELD(D, "death_params_pane_crash_params", 3, PK_FLAG8, PaneCrash.bParam2),
    PK_FIELD(D, "death_params_pane_crash_params", 4, PK_FLOAT, PaneCrash.fParam3),
    PK_FIELD(D, "death_params_pane_crash_params", 5, PK_FLOAT, PaneCrash.fParam4),
    PK_FIELD(D, "death_params_pane_crash_params", 6, PK_FLOAT, PaneCrash.fParam5),
    PK_FIELD(D, "death_params_pane_crash_params", 7, PK_FLOAT, PaneCrash.fParam6),
    PK_FIELD(D, "death_params_pane_crash_params", 8, PK_FLOAT, PaneCrash.fParam7),
    PK_FIELD(D, "death_params_pane_crash_parameters2", 1, PK_INT, PaneCrash.iCount0),
    PK_FIELD(D, "death_params_pane_crash_parameters2", 2, PK_INT, PaneCrash.iCount1),
    PK_TEXTF(D, "death_params_activate_object_on_hit", 1, szActivateObjectOnHit, 31, "ActivateObjectOnHit"),
    PK_FIELD(D, "death_params_physics_hit_teleported_objects_on", 1, PK_FLAG8, bPhysicsHitTeleportedObjectsOn),
    PK_ELEM(D, "death_params_physics_hit_teleported_objects_hit_force", 1, PK_FLOAT, fPhysicsHitForce, 0),
    PK_ELEM(D, "death_params_physics_hit_teleported_objects_hit_force", 2, PK_FLOAT, fPhysicsHitForce, 1),
    PK_ELEM(D, "death_params_physics_hit_teleported_objects_hit_force", 3, PK_FLOAT, fPhysicsHitForce, 2),
    PK_TEXTF(D, "death_params_move_to_object_before_death_object", 1, szMoveToObjectBeforeDeathObject, 63,
             "death_params_move_to_object_before_death_object"),
    PK_FIELD(D, "death_params_move_to_object_before_death_speed", 1, PK_FLOAT, fMoveToObjectBeforeDeathSpeed),
};

typedef ELightControlParams L;
// Addresses one slot of szLights directly: i = 6 gives an offset of 6 * 32 = 192 bytes into the
// array. The 32 must stay equal to the length of a szLights row, and i must stay below
// MAX_LIGHT_CONTROL_LIGHTS, because a row of this kind gets no index check when it is applied.
#define PK_LIGHT_NAME(kw, i) \
    { kw, 0, PK_NAME_REST, offsetof(L, szLights) + (i)*32, 32, 0, 0, nullptr }
// The object and mesh spellings write the same members, so the later line in the file wins.
// "mesh_light_control_light3 lamp" and "mesh_light_control2_light 3 lamp" both end up in
// szLights[3]. The numbered spelling reaches slots 0 to 6 only; higher slots need the indexed one.
const strParamKeyword kLightControlKeywords[] = {
    PK_FIELD(L, "object_light_control_params", 1, PK_FLAG8, bForceLightControl),
    PK_FIELD(L, "object_light_control_params", 2, PK_FLAG8, bLightControlParam2),
    PK_FIELD(L, "mesh_light_control_params", 1, PK_FLAG8, bForceLightControl),
    PK_FIELD(L, "mesh_light_control_params", 2, PK_FLAG8, bLightControlParam2),
    PK_INDEXED(L, "object_light_control2_light", PK_INDEXED_NAME, szLights, 32, nullptr),
    PK_INDEXED(L, "mesh_light_control2_light", PK_INDEXED_NAME, szLights, 32, nullptr),
    PK_LIGHT_NAME("mesh_light_control_light0", 0),
    PK_LIGHT_NAME("mesh_light_control_light1", 1),
    PK_LIGHT_NAME("mesh_light_control_light2", 2),
    PK_LIGHT_NAME("mesh_light_control_light3", 3),
    PK_LIGHT_NAME("mesh_light_control_light4", 4),
    PK_LIGHT_NAME("mesh_light_control_light5", 5),
    PK_LIGHT_NAME("mesh_light_control_light6", 6),
};
#undef PK_LIGHT_NAME

typedef ELightBlinkingParams K;
// The seven rows cover the seven members of the record, so a single "blinking1" line describes it
// completely.
const strParamKeyword kBlinkingKeywords[] = {
    PK_FIELD(K, "blinking1", 1, PK_FLAG8, bBlinking),     PK_FIELD(K, "blinking1", 2, PK_FLOAT, fPowerA),
    PK_FIELD(K, "blinking1", 3, PK_FLOAT, fPowerARandom), PK_FIELD(K, "blinking1", 4, PK_FLOAT, fPowerB),
    PK_FIELD(K, "blinking1", 5, PK_FLOAT, fPowerBRandom), PK_FIELD(K, "blinking1", 6, PK_FLOAT, fPeriod),
    PK_FIELD(K, "blinking1", 7, PK_FLOAT, fPeriodRandom),
};

typedef EBezierMovingParams B;
// Words 5 to 7 of params0 use the exact kind, so only a 1 switches them on. The two pauses are
// doubles in the block and need PK_DOUBLE. The node name's bound of 130 lets 129 characters into
// its 132-byte field.
const strParamKeyword kBezierKeywords[] = {
    PK_FIELD(B, "bezier_moving_____params0", 1, PK_INT, iLaps),
    PK_FIELD(B, "bezier_moving_____params0", 2, PK_FLAG8, bEnabled),
    PK_FIELD(B, "bezier_moving_____params0", 3, PK_DOUBLE, dStartPause),
    PK_FIELD(B, "bezier_moving_____params0", 4, PK_DOUBLE, dLapPause),
    PK_FIELD(B, "bezier_moving_____params0", 5, PK_FLAG8_EXACT1, bStartAtLoad),
    PK_FIELD(B, "bezier_moving_____params0", 6, PK_FLAG8_EXACT1, bParam6),
    PK_FIELD(B, "bezier_moving_____params0", 7, PK_FLAG8_EXACT1, bBlockerSwitch),
    PK_FIELD(B, "bezier_moving_____params1", 1, PK_FLAG8, bKeepStartRotation),
    PK_FIELD(B, "bezier_moving_____params1", 2, PK_FLAG8, bPlaceOnPathAtLoad),
    PK_TEXTF(B, "bezier_moving_____start_node_name", 0, szStartNodeName, 130, "start_bezier_node_name"),
};

typedef ERigidBodyPhysicsParams R;
// The "_1" and "_list" forms of disable_collision_with share one array: the first is written by
// hand with the offset of the array itself, so it fills element 0, the same slot as "_list" with
// index 0. For the collision sound, word 1 is a number and word 2 the file name, both on one line.
const strParamKeyword kRigidBodyKeywords[] = {
    PK_FIELD(R, "rigid_body_physics_general", 1, PK_INT, iPhysicsType),
    PK_FIELD(R, "rigid_body_physics_general", 2, PK_FLOAT, fMass),
    PK_FIELD(R, "rigid_body_physics_general", 3, PK_FLAG8, bGeneral2),
    PK_FIELD(R, "rigid_body_physics_react_after_bullet_hit", 1, PK_FLAG8, bReactAfterBulletHit),
    PK_FIELD(R, "rigid_body_physics_react_after_explosion", 1, PK_FLAG8, bReactAfterExplosion),
    PK_FIELD(R, "rigid_body_physics_not_important", 1, PK_FLAG8, bNotImportant),
    PK_FIELD(R, "rigid_body_physics_friction_coef", 1, PK_FLOAT, fFrictionCoef),
    PK_FIELD(R, "rigid_body_physics_joint_general", 1, PK_FLAG8, bJoint),
    PK_FIELD(R, "rigid_body_physics_joint_general", 2, PK_FLOAT, fJointParam),
    PK_TEXTF(R, "rigid_body_physics_joint_my_socket", 1, szJointMySocket, 31, "szJointMySocket"),
    PK_TEXTF(R, "rigid_body_physics_joint_to_object", 1, szJointToObject, 31, "szJointToObject"),
    PK_TEXTF(R, "rigid_body_physics_joint_object_socket", 1, szJointObjectSocket, 31, "szJointObjectSocket"),
    PK_TEXTF(R, "rigid_body_physics_give_action_to", 1, szGiveActionTo, 31, "rigid_body_physics_give_action_to"),
    PK_TEXTF(R, "rigid_body_physics_sound_filename", 1, szSoundFilename, 254, "rigid_body_physics_sound_filename"),
    PK_FIELD(R, "rigid_body_physics_sound_params", 1, PK_FLAG8, bSoundOn),
    PK_FIELD(R, "rigid_body_physics_sound_params", 2, PK_FLOAT, fSoundParam),
    PK_FIELD(R, "rigid_body_physics_silence_between_sounds", 1, PK_FLOAT, fSilenceBetweenSounds),
    PK_FIELD(R, "rigid_body_physics_collision_sound", 1, PK_FLOAT, fCollisionSoundParam),
    PK_TEXTF(R, "rigid_body_physics_collision_sound", 2, szCollisionSound, 254, "rigid_body_physics_collision_sound"),
    PK_FIELD(R, "rigid_body_physics_disable_all_collisions", 1, PK_FLAG8, bDisableAllCollisions),
    PK_FIELD(R, "rigid_body_physics_disable_collisions_with_other_physics", 1, PK_FLAG8,
             bDisableCollisionsWithOtherPhysics),
    {"rigid_body_physics_disable_collision_with_1", 1, PK_TEXT, offsetof(R, szDisableCollisionWith), 31, 0, 0,
     "szDisableCollisionWith"},
    PK_INDEXED(R, "rigid_body_physics_disable_collision_with_list", PK_INDEXED_TEXT, szDisableCollisionWith, 31,
               "szDisableCollisionWith"),
    PK_TEXTF(R, "rigid_body_physics_construction_prefab_filename", 1, szConstructionPrefabFilename, 127,
             "rigid_body_physics_construction_prefab_filename"),
};

// N is deduced from the array, so the row count follows the table when rows are added. It works on
// the arrays themselves and not on a pointer to them.
template <size_t N>
bool Apply(const strParamKeyword (&table)[N], void* block, const char* line) {
    return ApplyParamKeywords(table, N, block, line);
}

// The keywords of the object blocks' tables, in the order a line is offered to them: entry
// (table << 16 | row), so a keyword's entries come table by table.
enum EObjectTable { OB_DEATH, OB_LIGHT_CONTROL, OB_BLINKING, OB_BEZIER, OB_RIGID_BODY };
// Leaves the low 16 bits for the row, so a table may have at most 65536 rows before row numbers
// run into the table number.
const int kTableShift = 16;

// Built on the first call and constant afterwards. The language makes the initialization of a
// local static happen once even when several threads arrive together.
const EKeywordIndex& ObjectTablesIndex() {
    static const EKeywordIndex index = [] {
        // The position in this array becomes the table number, and ApplyObjectParamsLine casts it
        // back to EObjectTable. The order here must therefore match the enum, or a line would be
        // applied to the wrong kind of block.
        const std::pair<const strParamKeyword*, size_t> tables[] = {
            {kDeathKeywords, std::size(kDeathKeywords)},
            {kLightControlKeywords, std::size(kLightControlKeywords)},
            {kBlinkingKeywords, std::size(kBlinkingKeywords)},
            {kBezierKeywords, std::size(kBezierKeywords)},
            {kRigidBodyKeywords, std::size(kRigidBodyKeywords)},
        };
        EKeywordIndex made;
        for (size_t t = 0; t < std::size(tables); ++t)
            for (size_t n = 0; n < tables[t].second; ++n)
                made.Add(tables[t].first[n].szKeyword, (t << kTableShift) | n);
        return made;
    }();
    return index;
}

// Applies the rows of the first table that holds the keyword to its block.
void ApplyTableRows(const strParamKeyword* table, const std::vector<size_t>& entries, void* block, const char* line) {
    // Needs a non-empty list, and the table must be the one that the first entry names, because
    // the row numbers mean nothing in another table.
    const size_t first = entries[0] >> kTableShift;
    // Entries of later tables with the same keyword are passed over: their offsets belong to a
    // different struct and would write to wrong places in this block.
    for (const size_t e : entries)
        if (e >> kTableShift == first)
            ApplyParamEntry(table[e & ((1u << kTableShift) - 1)], static_cast<char*>(block), line);
}

}

// Works on a block the caller owns and does not touch the engine. A null params gives false, the
// same answer as a keyword of another block.
bool ApplyDeathParamsLine(EDeathParams* params, const char* line) { return Apply(kDeathKeywords, params, line); }

bool ApplyLightControlParamsLine(ELightControlParams* params, const char* line) {
    return Apply(kLightControlKeywords, params, line);
}

bool ApplyLightBlinkingParamsLine(ELightBlinkingParams* params, const char* line) {
    // The keyword is tested before the reset; otherwise a line meant for another block would wipe
    // this record and still return false.
    if (!params || !IsKeyword(line, "blinking1")) return false;
    *params = ELightBlinkingParams();
    return Apply(kBlinkingKeywords, params, line);
}

bool ApplyBezierMovingParamsLine(EBezierMovingParams* params, const char* line) {
    return Apply(kBezierKeywords, params, line);
}

bool ApplyRigidBodyParamsLine(ERigidBodyPhysicsParams* params, const char* line) {
    return Apply(kRigidBodyKeywords, params, line);
}

// The line's keyword is looked up once, and only the block whose table holds it is fetched and
// stored back: the blocks are large and a world has many parameter lines.
bool ApplyObjectParamsLine(HOBJECT object, const char* line) {
    if (!object || !line) return false;
    const strWordSpan word = KeywordOf(line);
    const std::vector<size_t>* found = ObjectTablesIndex().Find(word);
    if (!found) return false;
    // The first entry alone decides which block is fetched, as ApplyTableRows uses the rows of
    // that same table.
    switch (static_cast<EObjectTable>((*found)[0] >> kTableShift)) {
    case OB_DEATH: {
        EDeathParams death;
        // One line changes only a few members, so the current block has to be read first. Storing
        // a newly constructed one would put defaults over what earlier lines had set.
        Engine.GetDeathParams(object, &death);
        ApplyTableRows(kDeathKeywords, *found, &death, line);
        Engine.SetDeathParams(object, &death);
        break;
    }
    case OB_LIGHT_CONTROL: {
        ELightControlParams lightControl;
        Engine.GetLightControlParams(object, &lightControl);
        ApplyTableRows(kLightControlKeywords, *found, &lightControl, line);
        Engine.SetLightControlParams(object, &lightControl);
        break;
    }
    case OB_BLINKING: {
        // Every blinking line starts from a fresh record.
        ELightBlinkingParams blinking;
        // Nothing is read from the engine here, unlike in the other cases, so the object's
        // previous blinking values do not survive the line.
        ApplyTableRows(kBlinkingKeywords, *found, &blinking, line);
        Engine.SetLightBlinkingParams(object, &blinking);
        break;
    }
    case OB_BEZIER: {
        EBezierMovingParams bezier;
        Engine.GetBezierMovingParams(object, &bezier);
        ApplyTableRows(kBezierKeywords, *found, &bezier, line);
        Engine.SetBezierMovingParams(object, &bezier);
        break;
    }
    case OB_RIGID_BODY: {
        ERigidBodyPhysicsParams rigidBody;
        Engine.GetRigidBodyParams(object, &rigidBody);
        ApplyTableRows(kRigidBodyKeywords, *found, &rigidBody, line);
        Engine.SetRigidBodyParams(object, &rigidBody);
        break;
    }
    }
    // Reached for a known keyword, also when its value was refused and the block went back
    // unchanged.
    return true;
}
