/*
 * Checks the parameter block of an object's action and the text lines that fill it. Two tables
 * carry most of the work: one pairs fields with their defaults, the other pairs a line with a
 * field it must change, and small lambdas read the field as a number or a text.
 * ApplyActionParamsLine is tried on bare blocks, while ApplyObjectActionLine works on the block of
 * an object, which exists only once an arming line has been read. The object tests share the
 * global engine and console, so their fixture redirects the console's start directory and restores
 * it afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ActionParams.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "support/TestSupport.h"

namespace {

// Reads one field of a block as a number. A lambda without captures converts to this plain
// function pointer, so the tables need no heavier wrapper. A double holds a 32-bit integer or a
// float without loss, which lets one signature serve flags, counts and measures alike.
typedef double (*NumberOf)(const EActionParams&);
// Reads one field as text. The pointer leads into the block that was passed in, so it must be used
// while that block is alive; the loops below compare it at once.
typedef const char* (*TextOf)(const EActionParams&);

// One field and the value it has in a fresh block. A row sets either number or text and leaves the
// other null. The test decides by number alone: with number set, text and szValue are not looked
// at, so a row must not fill both getters.
struct FieldDefault {
    // The field's own spelling, index included, as the macros turn it into a string. It is printed
    // on a failure to tell which row was wrong.
    const char* szField;
    NumberOf number;
    TextOf text;
    // Compared as a float, not as a double. This matters for a default such as 0.3: a float field
    // holding it widens to about 0.300000012, which is not the double 0.3, yet both give the same
    // float and EXPECT_FLOAT_EQ accepts them.
    double fValue;
    const char* szValue;
};

// Builds a number row. The field argument is placed behind "p." and also turned into a string, so
// an array element such as fMoving[0] works as well as a plain member, and a misspelt name fails
// to compile. The two nulls fill the text getter and the text value, in the order of the members
// of FieldDefault.
#define NUM(field, v)                                                                                    \
    {                                                                                                    \
#field, [](const EActionParams& p) { return static_cast<double>(p.field); }, nullptr, v, nullptr \
    }
// Builds a text row, with the number getter null and 0.0 as a filler. The cast turns the char
// array into a pointer to its first character, which is the return type TextOf asks for.
#define TEXT(field, s)                                                                                    \
    {                                                                                                     \
#field, nullptr, [](const EActionParams& p) { return static_cast<const char*>(p.field); }, 0.0, s \
    }

// Every field of the action block with its default.
const FieldDefault kDefaults[] = {
    NUM(bActionOn, 0),
    NUM(bPlayerTrigger, 0),
    NUM(bPartnerCanUse, 0),
    TEXT(szIfSet, ""),
    TEXT(szDefaultSet, ""),
    TEXT(szDefaultUnset, ""),
    TEXT(szDestSet, ""),
    TEXT(szDestUnset, ""),
    TEXT(szSoundsActivate, ""),
    TEXT(szSoundsDeactivate, ""),
    NUM(fSoundsRange, 0.0),
    NUM(bUseCameraPositioning, 0),
    TEXT(szCameraPositionMesh, ""),
    NUM(fMoving[0], 0.0),
    NUM(fMoving[1], 0.0),
    NUM(fMoving[2], 0.0),
    NUM(fMoving[3], 0.0),
    NUM(fMoving[4], 0.0),
    NUM(fRotation[0], 0.0),
    NUM(fRotation[1], 0.0),
    NUM(fRotation[2], 0.0),
    NUM(fRotation[3], 0.0),
    TEXT(szGiveActionToMesh, ""),
    NUM(fGiveActionToDelay, 0.0),
    NUM(bSwitchMovingOnAction, 0),
    NUM(bCanBeHeldUp, 0),
    TEXT(szTargetName, ""),
    TEXT(szSetIfPickedUp, ""),
    TEXT(szSetIfOnTarget, ""),
    NUM(bProximityTrigger, 0),
    NUM(bRunOnce, 0),
    TEXT(szRespawnCharacterName, ""),
    NUM(iRespawnParams1, 0),
    NUM(fRespawnParams0, 0.0),
    TEXT(szRespawnCharacterPhase0, "estimate"),
    TEXT(szRespawnCharacterPhase1, "estimate"),
    TEXT(szRespawnCharacterDoNotRespawnIf, ""),
    TEXT(szRespawnCharacterActionAfterLastRespawn, ""),
    NUM(bGeneral3[0], 0),
    NUM(bGeneral3[1], 0),
    NUM(bGeneral3[2], 0),
    NUM(fTakeHealthAway, 0.0),
    TEXT(szKillObject, ""),
    TEXT(szPushObject, ""),
    NUM(fPushObjForce, 0.0),
    NUM(bSwitchLight, 0),
    NUM(fKillDelay, 0.0),
    TEXT(szSetPhaseFor, ""),
    TEXT(szPhaseName, ""),
    NUM(bTeleportPlayerHere, 0),
    TEXT(szAllowPassingBlockers, ""),
    TEXT(szForbidPassingBlockers, ""),
    TEXT(szActionIfNotSet, ""),
    TEXT(szActivateAiAction, ""),
    TEXT(szPlayMusic, ""),
    NUM(fRotationAcceleration, 0.0),
    TEXT(szStartWorld, ""),
    NUM(bEmitBulletHitEffects, 0),
    TEXT(szRunScript, ""),
    TEXT(szConsolePrint, ""),
    NUM(bDoor0, 0),
    NUM(bDoor1, 0),
    NUM(fDoor2, 80.0),
    NUM(fDoor3, 80.0),
    NUM(fDoor4, 0.0),
    NUM(bKnobGeneral0, 0),
    TEXT(szKnobObject, ""),
    TEXT(szKnobSocket, ""),
    NUM(fKnobGeneral1, 45.0),
    NUM(fKnobGeneral2, 45.0),
    NUM(bEnemyCanOpenThisDoor, 0),
    TEXT(szDefaultSetFx, ""),
    TEXT(szDefaultUnsetFx, ""),
    NUM(bShootGeneral0, 0),
    TEXT(szShootTarget, ""),
    TEXT(szShootWeapon, "ColtM4"),
    NUM(iShootGeneral1, 10),
    NUM(iShootGeneral2, 5),
    TEXT(szDefaultSetAnimation, ""),
    TEXT(szDestinationSetAnimation, ""),
    TEXT(szPartnerRunsTo, ""),
    TEXT(szPartnerUsesBezier, ""),
    TEXT(szPartnerSetPhaseOnTarget, "estimate"),
    NUM(bLadder, 0),
    TEXT(szTeleportCharacterHere, ""),
    TEXT(szSetAnimForObjectName, ""),
    TEXT(szSetAnimForAnimationName, ""),
    TEXT(szStartMovingOnDifferentBezier, ""),
    TEXT(szRemoveJointsFor, ""),
    TEXT(szMakeObjectMoveOnBezierObjectName, ""),
    TEXT(szMakeObjectMoveOnBezierBezierName, ""),
    TEXT(szVoiceHero0, ""),
    TEXT(szVoiceHero1, ""),
    TEXT(szVoiceOther, ""),
    NUM(bControlBlackout, 0),
    NUM(bBlackout, 0),
    NUM(bSwitchBlinking, 0),
    TEXT(szKillCharacter, ""),
    TEXT(szTeleportObjectHere, ""),
    NUM(bTeleportWithMyRotation, 0),
    NUM(bSetDefaultAnimationLoop, 0),
    NUM(bSetDestinationAnimationLoop, 0),
    NUM(bTeleportMultiPartnerHere, 0),
    NUM(bMakeObjectMoveOnBezierLoop, 0),
    TEXT(szVoiceEnemy, ""),
    NUM(bActionIfAimedAndShotWithRocket, 0),
    TEXT(szSwitchGreenPointFor, ""),
    TEXT(szSwitchRedPointFor, ""),
    NUM(bHideIconIfActionInvalid, 0),
    NUM(bMultiCheckPoint, 0),
    NUM(bActionOnLook, 0),
    NUM(bShakeScreen, 0),
    NUM(bMiniGameOn, 0),
    NUM(iMiniGameType, 0),
    NUM(iMiniGameParameter, 3),
    TEXT(szMiniGameRunAfterSuccess, ""),
    TEXT(szMiniGameRunAfterNoSuccess, ""),
    NUM(fRenderParamsFarz, 0.0),
    NUM(bRenderParamsStates[0], 0),
    NUM(bRenderParamsStates[1], 0),
    NUM(bRenderParamsStates[2], 0),
    NUM(bRenderParamsStates[3], 0),
    NUM(bRenderParamsStates[4], 0),
    NUM(bRenderParamsStates[5], 0),
    NUM(bRenderParamsStates[6], 0),
    NUM(bRenderParamsStates[7], 0),
    NUM(bDefaultSetFxTieToMe, 0),
    NUM(bDefaultUnsetFxTieToMe, 0),
    TEXT(szSpreadAttachmentsForObject, ""),
    NUM(fSpreadAttachmentsForce, 1.0),
    TEXT(szCharacterNameRunsTo, ""),
    TEXT(szCharacterRunsToTarget, ""),
    TEXT(szCharacterUsesBezier, ""),
    TEXT(szCharacterSetPhaseOnTarget, ""),
    TEXT(szCharacterRunsToAnimationName, "idzie"),
    TEXT(szMiniGameParam2, ""),
    TEXT(szMoveCameraToObjectName, ""),
    NUM(fMoveCameraToObjectTime, 0.0),
    NUM(iShowSectors[0], 0),
    NUM(iShowSectors[1], 0),
    NUM(iShowSectors[2], 0),
    NUM(iShowSectors[3], 0),
    NUM(iShowSectors[4], 0),
    NUM(iShowSectors[5], 0),
    NUM(iShowSectors[6], 0),
    NUM(iShowSectors[7], 0),
    NUM(iShowSectors[8], 0),
    NUM(iShowSectors[9], 0),
    NUM(iShowSectors[10], 0),
    NUM(iShowSectors[11], 0),
    NUM(iShowSectors[12], 0),
    NUM(iShowSectors[13], 0),
    NUM(iShowSectors[14], 0),
    NUM(iShowSectors[15], 0),
    NUM(iShowSectors[16], 0),
    NUM(iShowSectors[17], 0),
    NUM(iShowSectors[18], 0),
    NUM(iShowSectors[19], 0),
    NUM(iShowSectors[20], 0),
    NUM(iShowSectors[21], 0),
    NUM(iShowSectors[22], 0),
    NUM(iShowSectors[23], 0),
    NUM(iShowSectors[24], 0),
    NUM(iShowSectors[25], 0),
    NUM(iShowSectors[26], 0),
    NUM(iShowSectors[27], 0),
    NUM(iShowSectors[28], 0),
    NUM(iShowSectors[29], 0),
    NUM(iShowSectors[30], 0),
    NUM(iShowSectors[31], 0),
    NUM(iHideSectors[0], 0),
    NUM(iHideSectors[1], 0),
    NUM(iHideSectors[2], 0),
    NUM(iHideSectors[3], 0),
    NUM(iHideSectors[4], 0),
    NUM(iHideSectors[5], 0),
    NUM(iHideSectors[6], 0),
    NUM(iHideSectors[7], 0),
    NUM(iHideSectors[8], 0),
    NUM(iHideSectors[9], 0),
    NUM(iHideSectors[10], 0),
    NUM(iHideSectors[11], 0),
    NUM(iHideSectors[12], 0),
    NUM(iHideSectors[13], 0),
    NUM(iHideSectors[14], 0),
    NUM(iHideSectors[15], 0),
    NUM(iHideSectors[16], 0),
    NUM(iHideSectors[17], 0),
    NUM(iHideSectors[18], 0),
    NUM(iHideSectors[19], 0),
    NUM(iHideSectors[20], 0),
    NUM(iHideSectors[21], 0),
    NUM(iHideSectors[22], 0),
    NUM(iHideSectors[23], 0),
    NUM(iHideSectors[24], 0),
    NUM(iHideSectors[25], 0),
    NUM(iHideSectors[26], 0),
    NUM(iHideSectors[27], 0),
    NUM(iHideSectors[28], 0),
    NUM(iHideSectors[29], 0),
    NUM(iHideSectors[30], 0),
    NUM(iHideSectors[31], 0),
    NUM(bUseRenderParams, 0),
    NUM(bCrouchingTeleportPlayerHere, 0),
    NUM(bRespawnObeAfterDeath, 0),
    NUM(bSwitchToPeacefulMode, 0),
    NUM(bSwitchToCombatMode, 0),
    NUM(fGlobalTimeSpeed, 0.0),
    NUM(bRespawnForbidObeAfterDeath, 0),
    TEXT(szCameraLookFromObject, ""),
    TEXT(szCameraLookFromSocket, ""),
    NUM(fCameraLookFromTime, 0.0),
    NUM(bLoopAnimFor, 0),
    TEXT(szSoundAmbientSound, ""),
    NUM(fSoundVolumeAmbientSound, 1.0),
    TEXT(szRespawnOnAlertAction, ""),
    TEXT(szRespawnEnemyType, ""),
    NUM(iRespawnNumEnemies, 0),
    NUM(bCharacterAllowSprint, 0),
    NUM(bCharacterForbidSprint, 0),
    NUM(fNextRunAfter, 0.0),
    TEXT(szStartHeroDialogue, ""),
    TEXT(szStartDialogue0, ""),
    TEXT(szStartDialogueActor0, ""),
    TEXT(szStartDialogueActor1, ""),
    TEXT(szStartDialogueActor2, ""),
    NUM(bCharacterHighJumpOn, 0),
    NUM(bCharacterHighJumpOff, 0),
    NUM(bCharacterAllowJumping, 0),
    NUM(bCharacterForbidJumping, 0),
    TEXT(szAddNewObjective, ""),
    TEXT(szAddNewHint, ""),
    NUM(bCameraLookFromCharacterNotObject, 0),
    NUM(bRespawnForbidModelsOtherThanFirst, 0),
    TEXT(szRespawnForceWeapon, ""),
    TEXT(szEnableStickMarker, ""),
    TEXT(szDisableStickMarker, ""),
    NUM(bRespawnCanThrowGrenades, 0),
    NUM(iRespawnAgressionMode, 0),
    NUM(bPlayerMoveAndViewTurnOnMovementRadius, 0),
    NUM(bPlayerMoveAndViewTurnOffMovementRadius, 0),
    NUM(fPlayerMoveAndViewMovementRadius, 0.0),
    NUM(bPlayerMoveAndViewTurnOnPanoramicScreen, 0),
    NUM(bPlayerMoveAndViewTurnOffPanoramicScreen, 0),
    NUM(bPlayerMoveAndViewTurnOnBezierWalk, 0),
    TEXT(szPlayerMoveAndViewBezierToWalkOn, ""),
    NUM(bPlayerMoveAndViewTurnOffBezierWalk, 0),
    NUM(bPlayerMoveAndViewTurnOnLookAt, 0),
    TEXT(szPlayerMoveAndViewObjectToLookAt, ""),
    NUM(bPlayerMoveAndViewTurnOffLookAt, 0),
    NUM(fPlayerMoveAndViewLookAtAngleDegrees, 0.0),
    NUM(bPlayerMoveAndViewTurnOnBwPostprocess, 0),
    NUM(bPlayerMoveAndViewTurnOffBwPostprocess, 0),
    TEXT(szPlayerMoveAndViewAddObjectToBwPostprocess, ""),
    TEXT(szPlayerMoveAndViewAddCharacterToBwPostprocess, ""),
    NUM(iDeleteSector, 0),
    NUM(fFovMultiplier, 0.0),
    NUM(bCheckpoint, 0),
    TEXT(szAfterPickup, ""),
    NUM(bRespawnShootsOnlyAbove, 0),
    TEXT(szAfterHeroStick, ""),
    NUM(bPlayerMoveAndViewFades0, 0),
    NUM(fPlayerMoveAndViewFades1, 1.0),
    NUM(bPlayerMoveAndViewFades2, 0),
    NUM(fPlayerMoveAndViewFades3, 1.0),
    NUM(bPlayerMoveAndViewMotionBlur0, 0),
    NUM(bPlayerMoveAndViewMotionBlur1, 0),
    NUM(bPlayerMoveAndViewMouseInertia0, 0),
    NUM(fPlayerMoveAndViewMouseInertia1, 0.3),
    NUM(bPlayerMoveAndViewMouseInertia2, 0),
    NUM(bSwitchToLorianne, 0),
    NUM(bSwitchToRusk, 0),
    NUM(bPlayerMoveAndViewTurnOnMonochromatic, 0),
    NUM(bPlayerMoveAndViewTurnOffMonochromatic, 0),
    NUM(bPlayerMoveAndViewAllowHeroStick, 0),
    NUM(bPlayerMoveAndViewForbidHeroStick, 0),
    NUM(bFullAmmo, 0),
    NUM(bEndGame, 0),
    TEXT(szStartLevelOnHs, ""),
    NUM(bRespawnRagdollPhysicsOnDeath, 0),
    TEXT(szDirectionPointerTo, ""),
    NUM(bRespawnForbidHat, 0),
    TEXT(szRadio, ""),
    NUM(bPlayerMoveAndViewTurnOnBezier2WalkUseRunningMode, 0),
    NUM(bCountdownTurnOn, 0),
    NUM(fCountdownTimeInSeconds, 60.0),
    TEXT(szCountdownActionOnFinish, ""),
    NUM(bCountdownTurnOff, 0),
    TEXT(szRespawnForceSkinmesh, ""),
};

// Goes through the table once and then checks the nested camera and shake blocks by hand. The
// checks are EXPECT, so one wrong default does not hide the ones after it. The loop visits just
// what the table holds: a new field needs a row there to be covered.
TEST(ActionParams, EveryFieldStartsAtItsDefault) {
    const EActionParams p;
    for (const FieldDefault& f : kDefaults) {
        if (f.number)
            EXPECT_FLOAT_EQ(f.number(p), f.fValue) << f.szField;
        else
            EXPECT_STREQ(f.text(p), f.szValue) << f.szField;
    }
    // The neutral camera setting: a field-of-view factor of 1 and a roll of 0 leave the picture as
    // it is, and speeds of 0 in entries 1 and 4 mean a jump rather than a ramp. The 6 in entry 5
    // is also the circle-of-confusion size that comes back when a forced camera is released.
    const float camera[6] = {1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 6.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.CameraPositioning.fParams[i], camera[i]) << i;
    EXPECT_EQ(p.CameraPositioning.bOn, 0);
    EXPECT_EQ(p.ShortShake.fDuration, 4.0f);
    EXPECT_EQ(p.ShortShake.fRange, 640.0f);
    EXPECT_EQ(p.ConstantShake.fRollPeriod, 1.0f);
    EXPECT_EQ(p.ConstantShake.bOn, 0);
}

// One line of action text and one field it has to fill. A line that fills several fields appears
// in several rows, one for each field looked at; action_camera_positioning has four. As in
// FieldDefault, number decides which getter and which expected value are used.
struct KeywordCase {
    // The whole line: the keyword, then its words parted by blanks. Zeros in front of 7.5 are
    // placeholders that push it to the word under test, so "action_door 0 0 7.5" aims at the third
    // word, fDoor2.
    const char* szLine;
    NumberOf number;
    TextOf text;
    // What is left of the word after conversion. The word 7.5 tells the kinds of field apart: a
    // float keeps 7.5, an integer cuts it to 7 and a flag becomes 1. With the word 1 all three
    // would read 1, and a field of the wrong kind would go unnoticed.
    double fValue;
    const char* szValue;
};

// Expands to two initialisers at once, the number getter and a null text getter, so a row goes on
// with the expected number and then nullptr for the text. Because of the bare comma it belongs
// directly in an initialiser list; in parentheses the comma would become an operator and drop the
// getter.
#define NUMF(field) [](const EActionParams& p) { return static_cast<double>(p.field); }, nullptr
// The mirror of NUMF: the null comes first because number is declared before text. Swapped, the
// row would not compile, as the two getters have different return types.
#define TEXTF(field) nullptr, [](const EActionParams& p) { return static_cast<const char*>(p.field); }

// One line per keyword and word: the word "7.5" lands in its field as a number, a flag or a text.
const KeywordCase kKeywords[] = {
    {"action_general_opt 7.5", NUMF(bActionOn), 1.0, nullptr},
    {"action_general_opt 0 7.5", NUMF(bPlayerTrigger), 1.0, nullptr},
    {"action_partner_can_use 7.5", NUMF(bPartnerCanUse), 1.0, nullptr},
    {"action_ifset 7.5", TEXTF(szIfSet), 0.0, "7.5"},
    {"action_default_set 7.5", TEXTF(szDefaultSet), 0.0, "7.5"},
    {"action_default_unset 7.5", TEXTF(szDefaultUnset), 0.0, "7.5"},
    {"action_dest_set 7.5", TEXTF(szDestSet), 0.0, "7.5"},
    {"action_dest_unset 7.5", TEXTF(szDestUnset), 0.0, "7.5"},
    {"action_sounds_activate 7.5", TEXTF(szSoundsActivate), 0.0, "7.5"},
    {"action_sounds_deactivate 7.5", TEXTF(szSoundsDeactivate), 0.0, "7.5"},
    {"action_sounds_range 7.5", NUMF(fSoundsRange), 7.5, nullptr},
    {"action_camera_position_mesh 7.5", NUMF(bUseCameraPositioning), 1.0, nullptr},
    {"action_camera_position_mesh 0 7.5", TEXTF(szCameraPositionMesh), 0.0, "7.5"},
    {"action_moving 7.5", NUMF(fMoving[0]), 7.5, nullptr},
    {"action_moving 0 7.5", NUMF(fMoving[1]), 7.5, nullptr},
    {"action_moving 0 0 7.5", NUMF(fMoving[2]), 7.5, nullptr},
    {"action_moving 0 0 0 7.5", NUMF(fMoving[3]), 7.5, nullptr},
    {"action_moving 0 0 0 0 7.5", NUMF(fMoving[4]), 7.5, nullptr},
    {"action_rotation 7.5", NUMF(fRotation[0]), 7.5, nullptr},
    {"action_rotation 0 7.5", NUMF(fRotation[1]), 7.5, nullptr},
    {"action_rotation 0 0 7.5", NUMF(fRotation[2]), 7.5, nullptr},
    {"action_rotation 0 0 0 7.5", NUMF(fRotation[3]), 7.5, nullptr},
    {"action_give_action_to___mesh 7.5", TEXTF(szGiveActionToMesh), 0.0, "7.5"},
    {"action_give_action_to___delay 7.5", NUMF(fGiveActionToDelay), 7.5, nullptr},
    {"action_switch_moving_on_action 7.5", NUMF(bSwitchMovingOnAction), 1.0, nullptr},
    {"action_can_be_held_up 7.5", NUMF(bCanBeHeldUp), 1.0, nullptr},
    {"action_target_name 7.5", TEXTF(szTargetName), 0.0, "7.5"},
    {"action_set_if_pickedup 7.5", TEXTF(szSetIfPickedUp), 0.0, "7.5"},
    {"action_set_if_ontarget 7.5", TEXTF(szSetIfOnTarget), 0.0, "7.5"},
    {"action_general_2 7.5", NUMF(bProximityTrigger), 1.0, nullptr},
    {"action_general_2 0 7.5", NUMF(bRunOnce), 1.0, nullptr},
    {"action_respawn_character_name 7.5", TEXTF(szRespawnCharacterName), 0.0, "7.5"},
    {"action_respawn_params 0 7.5", NUMF(iRespawnParams1), 7.0, nullptr},
    {"action_respawn_params 7.5", NUMF(fRespawnParams0), 7.5, nullptr},
    {"action_respawn_character_phase0 7.5", TEXTF(szRespawnCharacterPhase0), 0.0, "7.5"},
    {"action_respawn_character_phase1 7.5", TEXTF(szRespawnCharacterPhase1), 0.0, "7.5"},
    {"action_respawn_character_do_not_respawn_if 7.5", TEXTF(szRespawnCharacterDoNotRespawnIf), 0.0, "7.5"},
    {"action_respawn_character_action_after_last_respawn 7.5", TEXTF(szRespawnCharacterActionAfterLastRespawn), 0.0,
     "7.5"},
    {"action_general_3 7.5", NUMF(bGeneral3[0]), 1.0, nullptr},
    {"action_general_3 0 7.5", NUMF(bGeneral3[1]), 1.0, nullptr},
    {"action_general_3 0 0 7.5", NUMF(bGeneral3[2]), 1.0, nullptr},
    {"action_take_health_away 7.5", NUMF(fTakeHealthAway), 7.5, nullptr},
    {"action_kill_object 7.5", TEXTF(szKillObject), 0.0, "7.5"},
    {"action_push_object 7.5", TEXTF(szPushObject), 0.0, "7.5"},
    {"action_push_obj_force 7.5", NUMF(fPushObjForce), 7.5, nullptr},
    {"action_switch_light 7.5", NUMF(bSwitchLight), 1.0, nullptr},
    {"action_kill_delay 7.5", NUMF(fKillDelay), 7.5, nullptr},
    {"action_set_phase_for 7.5", TEXTF(szSetPhaseFor), 0.0, "7.5"},
    {"action_phase_name 7.5", TEXTF(szPhaseName), 0.0, "7.5"},
    {"action_teleport_player_here 7.5", NUMF(bTeleportPlayerHere), 1.0, nullptr},
    {"action_allow_passing_blockers 7.5", TEXTF(szAllowPassingBlockers), 0.0, "7.5"},
    {"action_forbid_passing_blockers 7.5", TEXTF(szForbidPassingBlockers), 0.0, "7.5"},
    {"action_action_if_not_set 7.5", TEXTF(szActionIfNotSet), 0.0, "7.5"},
    {"action_activate_ai_action 7.5", TEXTF(szActivateAiAction), 0.0, "7.5"},
    {"action_play_music 7.5", TEXTF(szPlayMusic), 0.0, "7.5"},
    {"action_rotation_acceleration 7.5", NUMF(fRotationAcceleration), 7.5, nullptr},
    {"action_start_world 7.5", TEXTF(szStartWorld), 0.0, "7.5"},
    {"action_emit_bullet_hit_effects 7.5", NUMF(bEmitBulletHitEffects), 1.0, nullptr},
    {"action_run_script 7.5", TEXTF(szRunScript), 0.0, "7.5"},
    {"action_console_print 7.5", TEXTF(szConsolePrint), 0.0, "7.5"},
    {"action_door 7.5", NUMF(bDoor0), 1.0, nullptr},
    {"action_door 0 7.5", NUMF(bDoor1), 1.0, nullptr},
    {"action_door 0 0 7.5", NUMF(fDoor2), 7.5, nullptr},
    {"action_door 0 0 0 7.5", NUMF(fDoor3), 7.5, nullptr},
    {"action_door 0 0 0 0 7.5", NUMF(fDoor4), 7.5, nullptr},
    {"action_knob_general 7.5", NUMF(bKnobGeneral0), 1.0, nullptr},
    {"action_knob_object 7.5", TEXTF(szKnobObject), 0.0, "7.5"},
    {"action_knob_socket 7.5", TEXTF(szKnobSocket), 0.0, "7.5"},
    {"action_knob_general 0 7.5", NUMF(fKnobGeneral1), 7.5, nullptr},
    {"action_knob_general 0 0 7.5", NUMF(fKnobGeneral2), 7.5, nullptr},
    {"action_2door_enemy_can_open_this_door 7.5", NUMF(bEnemyCanOpenThisDoor), 1.0, nullptr},
    {"action_default_set_fx 7.5", TEXTF(szDefaultSetFx), 0.0, "7.5"},
    {"action_default_unset_fx 7.5", TEXTF(szDefaultUnsetFx), 0.0, "7.5"},
    {"action_shoot_general 7.5", NUMF(bShootGeneral0), 1.0, nullptr},
    {"action_shoot_target 7.5", TEXTF(szShootTarget), 0.0, "7.5"},
    {"action_shoot_weapon 7.5", TEXTF(szShootWeapon), 0.0, "7.5"},
    {"action_shoot_general 0 7.5", NUMF(iShootGeneral1), 7.0, nullptr},
    {"action_shoot_general 0 0 7.5", NUMF(iShootGeneral2), 7.0, nullptr},
    {"action_default_set_animation 7.5", TEXTF(szDefaultSetAnimation), 0.0, "7.5"},
    {"action_destination_set_animation 7.5", TEXTF(szDestinationSetAnimation), 0.0, "7.5"},
    {"action_partner_runs_to 7.5", TEXTF(szPartnerRunsTo), 0.0, "7.5"},
    {"action_partner_uses_bezier 7.5", TEXTF(szPartnerUsesBezier), 0.0, "7.5"},
    {"action_partner_set_phase_on_target 7.5", TEXTF(szPartnerSetPhaseOnTarget), 0.0, "7.5"},
    {"action_ladder 7.5", NUMF(bLadder), 1.0, nullptr},
    {"action_teleport_character_here 7.5", TEXTF(szTeleportCharacterHere), 0.0, "7.5"},
    {"action_set_anim_for_object_name 7.5", TEXTF(szSetAnimForObjectName), 0.0, "7.5"},
    {"action_set_anim_for_animation_name 7.5", TEXTF(szSetAnimForAnimationName), 0.0, "7.5"},
    {"action_start_moving_on_different_bezier 7.5", TEXTF(szStartMovingOnDifferentBezier), 0.0, "7.5"},
    {"action_remove_joints_for 7.5", TEXTF(szRemoveJointsFor), 0.0, "7.5"},
    {"action_make_object_move_on_bezier_object_name 7.5", TEXTF(szMakeObjectMoveOnBezierObjectName), 0.0, "7.5"},
    {"action_make_object_move_on_bezier_bezier_name 7.5", TEXTF(szMakeObjectMoveOnBezierBezierName), 0.0, "7.5"},
    {"action_voice_brask 7.5", TEXTF(szVoiceHero0), 0.0, "7.5"},
    {"action_voice_hero0 7.5", TEXTF(szVoiceHero0), 0.0, "7.5"},
    {"action_voice_dorvin 7.5", TEXTF(szVoiceHero1), 0.0, "7.5"},
    {"action_voice_hero1 7.5", TEXTF(szVoiceHero1), 0.0, "7.5"},
    {"action_voice_other 7.5", TEXTF(szVoiceOther), 0.0, "7.5"},
    {"action_control_blackout 7.5", NUMF(bControlBlackout), 1.0, nullptr},
    {"action_blackout 7.5", NUMF(bBlackout), 1.0, nullptr},
    {"action_switch_blinking 7.5", NUMF(bSwitchBlinking), 1.0, nullptr},
    {"action_kill_character 7.5", TEXTF(szKillCharacter), 0.0, "7.5"},
    {"action_teleport_object_here 7.5", TEXTF(szTeleportObjectHere), 0.0, "7.5"},
    {"action_teleport_with_my_rotation 7.5", NUMF(bTeleportWithMyRotation), 1.0, nullptr},
    {"action_set_default_animation_loop 7.5", NUMF(bSetDefaultAnimationLoop), 1.0, nullptr},
    {"action_set_destination_animation_loop 7.5", NUMF(bSetDestinationAnimationLoop), 1.0, nullptr},
    {"action_teleport_multi_partner_here 7.5", NUMF(bTeleportMultiPartnerHere), 1.0, nullptr},
    {"action_make_object_move_on_bezier_loop 7.5", NUMF(bMakeObjectMoveOnBezierLoop), 1.0, nullptr},
    {"action_voice_enemy 7.5", TEXTF(szVoiceEnemy), 0.0, "7.5"},
    {"action_action_if_aimed_and_shot_with_rocket 7.5", NUMF(bActionIfAimedAndShotWithRocket), 1.0, nullptr},
    {"action_switch_green_point_for 7.5", TEXTF(szSwitchGreenPointFor), 0.0, "7.5"},
    {"action_switch_red_point_for 7.5", TEXTF(szSwitchRedPointFor), 0.0, "7.5"},
    {"action_hide_icon_if_action_invalid 7.5", NUMF(bHideIconIfActionInvalid), 1.0, nullptr},
    {"action_multi_check_point 7.5", NUMF(bMultiCheckPoint), 1.0, nullptr},
    {"action_action_on_look 7.5", NUMF(bActionOnLook), 1.0, nullptr},
    {"action_shake_screen 7.5", NUMF(bShakeScreen), 1.0, nullptr},
    {"action_mini_game_on 7.5", NUMF(bMiniGameOn), 1.0, nullptr},
    {"action_mini_game_type 7.5", NUMF(iMiniGameType), 7.0, nullptr},
    {"action_mini_game_parameter 7.5", NUMF(iMiniGameParameter), 7.0, nullptr},
    {"action_mini_game_run_after_success 7.5", TEXTF(szMiniGameRunAfterSuccess), 0.0, "7.5"},
    {"action_mini_game_run_after_no_success 7.5", TEXTF(szMiniGameRunAfterNoSuccess), 0.0, "7.5"},
    {"action_render_params_farz 7.5", NUMF(fRenderParamsFarz), 7.5, nullptr},
    {"action_render_params_states 7.5", NUMF(bRenderParamsStates[0]), 1.0, nullptr},
    {"action_render_params_states 0 7.5", NUMF(bRenderParamsStates[1]), 1.0, nullptr},
    {"action_render_params_states 0 0 7.5", NUMF(bRenderParamsStates[2]), 1.0, nullptr},
    {"action_render_params_states 0 0 0 7.5", NUMF(bRenderParamsStates[3]), 1.0, nullptr},
    {"action_render_params_states 0 0 0 0 7.5", NUMF(bRenderParamsStates[4]), 1.0, nullptr},
    {"action_render_params_states 0 0 0 0 0 7.5", NUMF(bRenderParamsStates[5]), 1.0, nullptr},
    {"action_render_params_states 0 0 0 0 0 0 7.5", NUMF(bRenderParamsStates[6]), 1.0, nullptr},
    {"action_render_params_states 0 0 0 0 0 0 0 7.5", NUMF(bRenderParamsStates[7]), 1.0, nullptr},
    {"action_default_set_fx_tie_to_me 7.5", NUMF(bDefaultSetFxTieToMe), 1.0, nullptr},
    {"action_default_unset_fx_tie_to_me 7.5", NUMF(bDefaultUnsetFxTieToMe), 1.0, nullptr},
    {"action_spread_attachments_for_object 7.5", TEXTF(szSpreadAttachmentsForObject), 0.0, "7.5"},
    {"action_spread_attachments_force 7.5", NUMF(fSpreadAttachmentsForce), 7.5, nullptr},
    {"action_character_name_runs_to 7.5", TEXTF(szCharacterNameRunsTo), 0.0, "7.5"},
    {"action_character_runs_to_target 7.5", TEXTF(szCharacterRunsToTarget), 0.0, "7.5"},
    {"action_character_uses_bezier 7.5", TEXTF(szCharacterUsesBezier), 0.0, "7.5"},
    {"action_character_set_phase_on_target 7.5", TEXTF(szCharacterSetPhaseOnTarget), 0.0, "7.5"},
    {"action_character_runs_to_animation_name 7.5", TEXTF(szCharacterRunsToAnimationName), 0.0, "7.5"},
    {"action_mini_game_param2 7.5", TEXTF(szMiniGameParam2), 0.0, "7.5"},
    {"action_move_camera_to_object_name 7.5", TEXTF(szMoveCameraToObjectName), 0.0, "7.5"},
    {"action_move_camera_to_object_time 7.5", NUMF(fMoveCameraToObjectTime), 7.5, nullptr},
    {"action_render_params_show_sectors 5 9", NUMF(iShowSectors[5]), 9.0, nullptr},
    {"action_render_params_hide_sectors 5 9", NUMF(iHideSectors[5]), 9.0, nullptr},
    {"action_render_params_use_render_params 7.5", NUMF(bUseRenderParams), 1.0, nullptr},
    {"action_crouching_teleport_player_here 7.5", NUMF(bCrouchingTeleportPlayerHere), 1.0, nullptr},
    {"action_respawn_obe_after_death 7.5", NUMF(bRespawnObeAfterDeath), 1.0, nullptr},
    {"action_switch_to_peaceful_mode 7.5", NUMF(bSwitchToPeacefulMode), 1.0, nullptr},
    {"action_switch_to_combat_mode 7.5", NUMF(bSwitchToCombatMode), 1.0, nullptr},
    {"action_global_time_speed 7.5", NUMF(fGlobalTimeSpeed), 7.5, nullptr},
    {"action_respawn_forbid_obe_after_death 7.5", NUMF(bRespawnForbidObeAfterDeath), 1.0, nullptr},
    {"action_camera_look_from_object 7.5", TEXTF(szCameraLookFromObject), 0.0, "7.5"},
    {"action_camera_look_from_socket 7.5", TEXTF(szCameraLookFromSocket), 0.0, "7.5"},
    {"action_camera_look_from_time 7.5", NUMF(fCameraLookFromTime), 7.5, nullptr},
    {"action_loop_anim_for 7.5", NUMF(bLoopAnimFor), 1.0, nullptr},
    {"action_sound_ambient_sound 7.5", TEXTF(szSoundAmbientSound), 0.0, "7.5"},
    {"action_sound_volume_ambient_sound 7.5", NUMF(fSoundVolumeAmbientSound), 7.5, nullptr},
    {"action_respawn_on_alert_action 7.5", TEXTF(szRespawnOnAlertAction), 0.0, "7.5"},
    {"action_respawn_enemy_type 7.5", TEXTF(szRespawnEnemyType), 0.0, "7.5"},
    {"action_respawn_num_enemies 7.5", NUMF(iRespawnNumEnemies), 7.0, nullptr},
    {"action_character_allow_sprint 7.5", NUMF(bCharacterAllowSprint), 1.0, nullptr},
    {"action_character_forbid_sprint 7.5", NUMF(bCharacterForbidSprint), 1.0, nullptr},
    {"action_next_run_after 7.5", NUMF(fNextRunAfter), 7.5, nullptr},
    {"action_start_hero_dialogue 7.5", TEXTF(szStartHeroDialogue), 0.0, "7.5"},
    {"action_start_dialogue0 7.5", TEXTF(szStartDialogue0), 0.0, "7.5"},
    {"action_start_dialogue_actor0 7.5", TEXTF(szStartDialogueActor0), 0.0, "7.5"},
    {"action_start_dialogue_actor1 7.5", TEXTF(szStartDialogueActor1), 0.0, "7.5"},
    {"action_start_dialogue_actor2 7.5", TEXTF(szStartDialogueActor2), 0.0, "7.5"},
    {"action_character_high_jump_on 7.5", NUMF(bCharacterHighJumpOn), 1.0, nullptr},
    {"action_character_high_jump_off 7.5", NUMF(bCharacterHighJumpOff), 1.0, nullptr},
    {"action_character_allow_jumping 7.5", NUMF(bCharacterAllowJumping), 1.0, nullptr},
    {"action_character_forbid_jumping 7.5", NUMF(bCharacterForbidJumping), 1.0, nullptr},
    {"action_add_new_objective 7.5", TEXTF(szAddNewObjective), 0.0, "7.5"},
    {"action_add_new_hint 7.5", TEXTF(szAddNewHint), 0.0, "7.5"},
    {"action_camera_look_from_character_not_object 7.5", NUMF(bCameraLookFromCharacterNotObject), 1.0, nullptr},
    {"action_respawn_forbid_models_other_than_first 7.5", NUMF(bRespawnForbidModelsOtherThanFirst), 1.0, nullptr},
    {"action_respawn_force_weapon 7.5", TEXTF(szRespawnForceWeapon), 0.0, "7.5"},
    {"action_enable_stick_marker 7.5", TEXTF(szEnableStickMarker), 0.0, "7.5"},
    {"action_disable_stick_marker 7.5", TEXTF(szDisableStickMarker), 0.0, "7.5"},
    {"action_respawn_can_throw_grenades 7.5", NUMF(bRespawnCanThrowGrenades), 1.0, nullptr},
    {"action_respawn_agression_mode 7.5", NUMF(iRespawnAgressionMode), 7.0, nullptr},
    {"action_player_move_and_view_turn_on_movement_radius 7.5", NUMF(bPlayerMoveAndViewTurnOnMovementRadius), 1.0,
     nullptr},
    {"action_player_move_and_view_turn_off_movement_radius 7.5", NUMF(bPlayerMoveAndViewTurnOffMovementRadius), 1.0,
     nullptr},
    {"action_player_move_and_view_movement_radius 7.5", NUMF(fPlayerMoveAndViewMovementRadius), 7.5, nullptr},
    {"action_player_move_and_view_turn_on_panoramic_screen 7.5", NUMF(bPlayerMoveAndViewTurnOnPanoramicScreen), 1.0,
     nullptr},
    {"action_player_move_and_view_turn_off_panoramic_screen 7.5", NUMF(bPlayerMoveAndViewTurnOffPanoramicScreen), 1.0,
     nullptr},
    {"action_player_move_and_view_turn_on_bezier_walk 7.5", NUMF(bPlayerMoveAndViewTurnOnBezierWalk), 1.0, nullptr},
    {"action_player_move_and_view_bezier_to_walk_on 7.5", TEXTF(szPlayerMoveAndViewBezierToWalkOn), 0.0, "7.5"},
    {"action_player_move_and_view_turn_off_bezier_walk 7.5", NUMF(bPlayerMoveAndViewTurnOffBezierWalk), 1.0, nullptr},
    {"action_player_move_and_view_turn_on_look_at 7.5", NUMF(bPlayerMoveAndViewTurnOnLookAt), 1.0, nullptr},
    {"action_player_move_and_view_object_to_look_at 7.5", TEXTF(szPlayerMoveAndViewObjectToLookAt), 0.0, "7.5"},
    {"action_player_move_and_view_turn_off_look_at 7.5", NUMF(bPlayerMoveAndViewTurnOffLookAt), 1.0, nullptr},
    {"action_player_move_and_view_look_at_angle_degrees 7.5", NUMF(fPlayerMoveAndViewLookAtAngleDegrees), 7.5, nullptr},
    {"action_player_move_and_view_turn_on_bw_postprocess 7.5", NUMF(bPlayerMoveAndViewTurnOnBwPostprocess), 1.0,
     nullptr},
    {"action_player_move_and_view_turn_off_bw_postprocess 7.5", NUMF(bPlayerMoveAndViewTurnOffBwPostprocess), 1.0,
     nullptr},
    {"action_player_move_and_view_add_object_to_bw_postprocess 7.5", TEXTF(szPlayerMoveAndViewAddObjectToBwPostprocess),
     0.0, "7.5"},
    {"action_player_move_and_view_add_character_to_bw_postprocess 7.5",
     TEXTF(szPlayerMoveAndViewAddCharacterToBwPostprocess), 0.0, "7.5"},
    {"action_render_params_delete_sector 7.5", NUMF(iDeleteSector), 7.0, nullptr},
    {"action_fov_multiplier 7.5", NUMF(fFovMultiplier), 7.5, nullptr},
    {"action_checkpoint_checkpoint 7.5", NUMF(bCheckpoint), 1.0, nullptr},
    {"action_after_pickup 7.5", TEXTF(szAfterPickup), 0.0, "7.5"},
    {"action_respawn_shoots_only_above 7.5", NUMF(bRespawnShootsOnlyAbove), 1.0, nullptr},
    {"action_after_herostick 7.5", TEXTF(szAfterHeroStick), 0.0, "7.5"},
    {"action_player_move_and_view_fades 7.5", NUMF(bPlayerMoveAndViewFades0), 1.0, nullptr},
    {"action_player_move_and_view_fades 0 7.5", NUMF(fPlayerMoveAndViewFades1), 7.5, nullptr},
    {"action_player_move_and_view_fades 0 0 7.5", NUMF(bPlayerMoveAndViewFades2), 1.0, nullptr},
    {"action_player_move_and_view_fades 0 0 0 7.5", NUMF(fPlayerMoveAndViewFades3), 7.5, nullptr},
    {"action_player_move_and_view_motion_blur 7.5", NUMF(bPlayerMoveAndViewMotionBlur0), 1.0, nullptr},
    {"action_player_move_and_view_motion_blur 0 7.5", NUMF(bPlayerMoveAndViewMotionBlur1), 1.0, nullptr},
    {"action_player_move_and_view_mouse_inertia 7.5", NUMF(bPlayerMoveAndViewMouseInertia0), 1.0, nullptr},
    {"action_player_move_and_view_mouse_inertia 0 7.5", NUMF(fPlayerMoveAndViewMouseInertia1), 7.5, nullptr},
    {"action_player_move_and_view_mouse_inertia 0 0 7.5", NUMF(bPlayerMoveAndViewMouseInertia2), 1.0, nullptr},
    {"action_switch_to_lorianne 7.5", NUMF(bSwitchToLorianne), 1.0, nullptr},
    {"action_switch_to_rusk 7.5", NUMF(bSwitchToRusk), 1.0, nullptr},
    {"action_player_move_and_view_turn_on_monochromatic 7.5", NUMF(bPlayerMoveAndViewTurnOnMonochromatic), 1.0,
     nullptr},
    {"action_player_move_and_view_turn_off_monochromatic 7.5", NUMF(bPlayerMoveAndViewTurnOffMonochromatic), 1.0,
     nullptr},
    {"action_player_move_and_view_allow_hero_stick 7.5", NUMF(bPlayerMoveAndViewAllowHeroStick), 1.0, nullptr},
    {"action_player_move_and_view_forbid_hero_stick 7.5", NUMF(bPlayerMoveAndViewForbidHeroStick), 1.0, nullptr},
    {"action_full_ammo 7.5", NUMF(bFullAmmo), 1.0, nullptr},
    {"action_end_game 7.5", NUMF(bEndGame), 1.0, nullptr},
    {"action_start_level_on_hs 7.5", TEXTF(szStartLevelOnHs), 0.0, "7.5"},
    {"action_respawn_ragdoll_physics_on_death 7.5", NUMF(bRespawnRagdollPhysicsOnDeath), 1.0, nullptr},
    {"action_direction_pointer_to 7.5", TEXTF(szDirectionPointerTo), 0.0, "7.5"},
    {"action_respawn_forbid_hat 7.5", NUMF(bRespawnForbidHat), 1.0, nullptr},
    {"action_radio_radio 7.5", TEXTF(szRadio), 0.0, "7.5"},
    {"action_player_move_and_view_turn_on_bezier2_walk_use_running_mode 7.5",
     NUMF(bPlayerMoveAndViewTurnOnBezier2WalkUseRunningMode), 1.0, nullptr},
    {"action_countdown_turn_on 7.5", NUMF(bCountdownTurnOn), 1.0, nullptr},
    {"action_countdown_time_in_seconds 7.5", NUMF(fCountdownTimeInSeconds), 7.5, nullptr},
    {"action_countdown_action_on_finish 7.5", TEXTF(szCountdownActionOnFinish), 0.0, "7.5"},
    {"action_countdown_turn_off 7.5", NUMF(bCountdownTurnOff), 1.0, nullptr},
    {"action_respawn_force_skinmesh 7.5", TEXTF(szRespawnForceSkinmesh), 0.0, "7.5"},
    {"action_camera_positioning 1 2 3 4 5 6 7 1", NUMF(CameraPositioning.bOn), 1.0, nullptr},
    {"action_camera_positioning 1 2 3 4 5 6 7 1", NUMF(CameraPositioning.fParams[0]), 2.0, nullptr},
    {"action_camera_positioning 1 2 3 4 5 6 7 1", NUMF(CameraPositioning.fParams[5]), 7.0, nullptr},
    {"action_camera_positioning 1 2 3 4 5 6 7 1", NUMF(CameraPositioning.bFlag), 1.0, nullptr},
    {"action_camera1_positioning_motion_blur 1", NUMF(CameraPositioning.bMotionBlur), 1.0, nullptr},
    {"action_constant_shake_screen 1", NUMF(ConstantShake.bOn), 1.0, nullptr},
    {"action_constant_shake_params 1 2 3 4 5 6", NUMF(ConstantShake.fPitchAmplitude), 1.0, nullptr},
    {"action_constant_shake_params 1 2 3 4 5 6", NUMF(ConstantShake.fYawPeriod), 4.0, nullptr},
    {"action_constant_shake_params 1 2 3 4 5 6", NUMF(ConstantShake.fRollPeriod), 6.0, nullptr},
    {"action_constant_shake_range 77", NUMF(ConstantShake.fRange), 77.0, nullptr},
    {"action_short_shake_screen 1", NUMF(ShortShake.bOn), 1.0, nullptr},
    {"action_short_shake_params 1 2 3 4 5 6 7 8", NUMF(ShortShake.fRollAmplitude), 5.0, nullptr},
    {"action_short_shake_params 1 2 3 4 5 6 7 8", NUMF(ShortShake.fRange), 7.0, nullptr},
    {"action_short_shake_params 1 2 3 4 5 6 7 8", NUMF(ShortShake.fDuration), 8.0, nullptr},
};

// Applies one line per row, reads the field back and then tries what must be refused. Two keywords
// can share a field: action_voice_brask and action_voice_hero0 both fill szVoiceHero0, and each
// has its own row, so dropping either spelling is noticed.
TEST(ActionParams, EveryKeywordFillsItsField) {
    for (const KeywordCase& c : kKeywords) {
        // A fresh block for each row; in a shared one, a value left by an earlier row could let a
        // later line pass though it filled nothing.
        EActionParams p;
        // True says that the keyword was known. It says nothing about where the words went, which
        // is why the field is read as well.
        EXPECT_TRUE(ApplyActionParamsLine(&p, c.szLine)) << c.szLine;
        if (c.number)
            EXPECT_FLOAT_EQ(c.number(p), c.fValue) << c.szLine;
        else
            EXPECT_STREQ(c.text(p), c.szValue) << c.szLine;
    }
    EActionParams p;
    // Three ways to be refused: a keyword without the action_ prefix, one with the prefix but no
    // matching entry, and a good line with no block to fill. The last has to return false rather
    // than write through the null pointer.
    EXPECT_FALSE(ApplyActionParamsLine(&p, "death_params_1 1"));
    EXPECT_FALSE(ApplyActionParamsLine(&p, "action_unknown 1"));
    EXPECT_FALSE(ApplyActionParamsLine(nullptr, "action_door 1"));
}

// Shows two ways in which a line undoes an earlier one: a later line for the same field replaces
// its text, and action_camera_positioning clears its whole nested block before it reads its words.
TEST(ActionParams, LaterLinesWinAndCameraPositioningStartsAfresh) {
    EActionParams p;
    ApplyActionParamsLine(&p, "action_voice_brask first");
    ApplyActionParamsLine(&p, "action_voice_hero0 second");
    EXPECT_STREQ(p.szVoiceHero0, "second");
    // Here the order of the two spellings is turned round. Taken with the pair above, this shows
    // that neither keyword outranks the other and that the position of the line decides.
    ApplyActionParamsLine(&p, "action_voice_hero1 third");
    ApplyActionParamsLine(&p, "action_voice_dorvin fourth");
    EXPECT_STREQ(p.szVoiceHero1, "fourth");

    // The blur flag is set before the positioning line and is lost. In a list of lines the blur
    // line therefore has to stand after action_camera_positioning to have an effect.
    ApplyActionParamsLine(&p, "action_camera1_positioning_motion_blur 1");
    // Two words are given: 1 goes to bOn and 0.5 to fParams[0]. The other five parameters have no
    // word.
    ApplyActionParamsLine(&p, "action_camera_positioning 1 0.5");
    EXPECT_EQ(p.CameraPositioning.bMotionBlur, 0);
    EXPECT_EQ(p.CameraPositioning.fParams[0], 0.5f);
    // The entry held 6 by default before the line, so a short line does not keep the defaults of
    // the words it leaves out.
    EXPECT_EQ(p.CameraPositioning.fParams[5], 0.0f) << "a missing word reads as 0";
}

// The list has the indices 0 to 31, so 32 is the first one past its end and -1 the nearest below
// its start. A line with such an index must leave the list alone, since a write there would land
// in memory outside it.
TEST(ActionParams, IndexOutsideTheSectorListIsRefused) {
    EActionParams p;
    for (const char* line : {"action_render_params_show_sectors 32 1", "action_render_params_show_sectors -1 1"}) {
        // The line still counts as taken, because its keyword is known; the bad index drops the
        // write without turning the result to false.
        EXPECT_TRUE(ApplyActionParamsLine(&p, line));
        // The whole list is checked, so an index pulled back into range and written to entry 31 or
        // 0 would be found too. Both lines share one block, which works because it has to stay
        // empty after the first.
        for (int i = 0; i < MAX_ACTION_SECTORS; ++i) EXPECT_EQ(p.iShowSectors[i], 0) << line;
    }
}

// Gives each test one object that has no action block yet, for the calls that go through an object
// rather than a bare block. Objects and start directory belong to global managers, so TearDown has
// to put them back for the tests that follow.
struct ActionObjectFixture : ::testing::Test {
    // As a member it outlives TearDown, so the console's start directory points elsewhere again
    // before this one goes.
    testsupport::ScopedWorkDir dir;
    // Taken while the fixture is built, which is before SetUp changes the directory; read any
    // later, it would save the scratch path. Being a string of its own, it does not follow the
    // console's later changes.
    std::string savedStart = Console.GetStartDirectory();
    HOBJECT object = nullptr;
    void SetUp() override {
        // The error file !error.txt is written to the start directory. Pointing that at the
        // scratch directory keeps the errors provoked below out of the real one and lets a test
        // read them back.
        Console.SetStartDirectory(dir.Path().c_str());
        Console.ClearOutput();
        object = Engine.AddSimpleObject(OT_LIGHT, "", 1, 0, nullptr, nullptr);
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override {
        Engine.DeleteAllObjects();
        Console.SetStartDirectory(savedStart.c_str());
    }
};

// Follows one object's block through its life: absent at first, created by action_general_opt 1,
// filled by the lines after it and removed by action_general_opt 0. The arming line must therefore
// come before the object's other action lines.
TEST_F(ActionObjectFixture, ALineBeforeTheArmingLineIsLost) {
    // True although nothing is stored: the keyword is known, so a caller cannot tell from the
    // result that the line was lost.
    EXPECT_TRUE(ApplyObjectActionLine(object, "action_moving 1 0 0 10 100"));
    EXPECT_EQ(object->m_pActionParams, nullptr);
    // The first 1 arms the action and brings the block into being; the second is the player
    // trigger. Lines read before this one are not made up for.
    ApplyObjectActionLine(object, "action_general_opt 1 1");
    // Three of five words are given: 1 for bDoor0, 0 for bDoor1 and 90 for fDoor2. The two left
    // over get 0 for want of a word, so fDoor3 loses the 80 it had by default.
    ApplyObjectActionLine(object, "action_door 1 0 90");
    ASSERT_NE(object->m_pActionParams, nullptr);
    // The line sent too early carried 10 in this place, so 0 shows that it was not kept back and
    // applied once the block existed.
    EXPECT_EQ(object->m_pActionParams->fMoving[3], 0.0f);
    EXPECT_EQ(object->m_pActionParams->bDoor0, 1);
    EXPECT_EQ(object->m_pActionParams->fDoor2, 90.0f);
    EXPECT_EQ(object->m_pActionParams->fDoor3, 0.0f) << "the line's missing words read as 0";
    ApplyObjectActionLine(object, "action_moving 1 0 0 10 100");
    EXPECT_EQ(object->m_pActionParams->fMoving[4], 100.0f);
    // Disarming drops the whole block, not just the flag, so the door and motion values are gone.
    // A pointer taken from m_pActionParams earlier must not be used any more.
    ApplyObjectActionLine(object, "action_general_opt 0");
    EXPECT_EQ(object->m_pActionParams, nullptr);
}

// An action line is taken by its whole first word in any letter case; blanks before the word or a
// word of no row leave the object's block as it is.
TEST_F(ActionObjectFixture, AnActionLineIsTakenByItsWholeFirstWordInAnyCase) {
    ASSERT_TRUE(ApplyObjectActionLine(object, "ACTION_GENERAL_OPT 1 1"));
    ASSERT_NE(object->m_pActionParams, nullptr);
    // The rows are a sequence on one object, not separate cases: door2 is what fDoor2 holds after
    // the line, whether that line or an earlier one put it there. Moving or adding a row can
    // change what the rows after it must expect.
    struct Case {
        const char* line;
        bool taken;
        // Traced: the first row sets 90. The three refused lines carry 45, so any of them being
        // taken would show, and 90 has to remain. The last line is taken without a third word,
        // which brings fDoor2 to 0.
        float door2;
    } const cases[] = {
        {"Action_Door 1 0 90", true, 90.0f},   {" action_door 1 0 45", false, 90.0f},
        {"action_doors 1 0 45", false, 90.0f}, {"action_do 1 0 45", false, 90.0f},
        {"action_door 1 0", true, 0.0f},
    };
    // The refused lines cover a leading blank, a word longer than the keyword and a word shorter
    // than it. Comparing just the length of the keyword would let action_doors in, and comparing
    // just the length of the given word would let action_do in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ApplyObjectActionLine(object, c.line), c.taken);
        ASSERT_NE(object->m_pActionParams, nullptr);
        EXPECT_EQ(object->m_pActionParams->fDoor2, c.door2);
    }
    ApplyObjectActionLine(object, "action_camera1_positioning_motion_blur 1");
    // The clearing of the camera block hangs on this one keyword, so it is tried in capitals too.
    // If the clearing went by exact letters, the words would land but the blur flag would survive.
    ApplyObjectActionLine(object, "ACTION_CAMERA_POSITIONING 1 0.5");
    EXPECT_EQ(object->m_pActionParams->CameraPositioning.bMotionBlur, 0) << "starts afresh in any letter case";
    EXPECT_EQ(object->m_pActionParams->CameraPositioning.fParams[0], 0.5f);
}

// Sends each field a text with no room for it and checks both places where the refusal is
// reported, the console and the error file. The limits differ: szKnobObject takes 30 characters
// and refuses 31, while the music name is tried with 128. A changed field size may need a new
// length here.
TEST_F(ActionObjectFixture, ATextThatDoesNotFitIsRefusedWithItsLabel) {
    struct Case {
        std::string line;
        // The second line of the report. It need not be the keyword: the label for
        // action_knob_object is action_knob_prefab, and action_ifset has an empty one. The exact
        // text is checked, so changing a label means changing it here as well.
        const char* label;
    } const cases[] = {
        {"action_play_music " + std::string(128, 'm'), "play music"},
        {"action_knob_object " + std::string(31, 'k'), "action_knob_prefab"},
        {"action_shoot_weapon " + std::string(31, 'w'), "action_shoot_weapon"},
        {"action_ifset " + std::string(32, 'v'), ""},
        {"action_run_script " + std::string(1200, 'r'), "run_script"},
    };
    for (const Case& c : cases) {
        EActionParams p;
        ApplyActionParamsLine(&p, c.line.c_str());
        // The newest output stands at the end: 127 is the last line and 126 the one before it. The
        // console is not cleared between cases, so each new pair has to push the earlier ones up.
        EXPECT_STREQ(Console.GetLine(126), "ERROR: safe_string_copy() Source String Too Long!") << c.line;
        // An empty label still takes up a line. Without it, the message of the action_ifset case
        // would stand at 127 instead of 126.
        EXPECT_STREQ(Console.GetLine(127), c.label);
    }
    // Read after all five cases, and the report of the first must still be there, so the file is
    // added to and not rewritten.
    const std::string errors = dir.Read("!error.txt");
    // Message and label are searched as one string with both line ends, so they must follow each
    // other directly.
    EXPECT_NE(errors.find("ERROR: safe_string_copy() Source String Too Long!\nplay music\n"), std::string::npos);

    EActionParams p;
    ApplyActionParamsLine(&p, ("action_knob_object " + std::string(30, 'k')).c_str());
    // Compared whole, so a text that just fits may not lose its last letter to the closing zero.
    EXPECT_EQ(std::string(p.szKnobObject), std::string(30, 'k')) << "30 characters fit";
    // The field starts with the default ColtM4, which makes the outcome telling: the refused text
    // is not cut to length and the default is not kept either, so the action is left without a
    // weapon name.
    ApplyActionParamsLine(&p, ("action_shoot_weapon " + std::string(31, 'w')).c_str());
    EXPECT_STREQ(p.szShootWeapon, "") << "a refused text empties the field";
}

}
