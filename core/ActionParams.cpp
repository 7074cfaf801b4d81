/*
 * Turns script lines into the action settings of an engine object. The constructors supply the
 * defaults, and a keyword table ties each script keyword, and the position of a value on its line,
 * to one field of EActionParams. ApplyActionParamsLine runs one line against that table on a
 * parameter block held by the caller. ApplyObjectActionLine wraps it for a live object: it fetches
 * the object's current block, applies the line to the copy and stores the copy only on success.
 * Settings therefore build up line by line, except that a camera positioning line first puts its
 * own group back to the defaults.
 */
#include "core/ActionParams.h"

#include <cstddef>
#include <cstring>

#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/ParamKeywords.h"

// These defaults are used twice: when an EActionParams is built, and again whenever a script line
// with the keyword "action_camera_positioning" arrives. Changing a number here therefore also
// changes what such a line yields for values it does not supply.
ECameraPositioningParams::ECameraPositioningParams() {
    bOn = 0;
    // The six numbers are positions 2 to 7 of the "action_camera_positioning" line, so position n
    // lands in fParams[n - 2]. Position 2 replaces this 1.0 and position 7 replaces the 6.0 in
    // fParams[5]. Position 1 is bOn.
    fParams[0] = 1.0f;
    fParams[1] = 0.0f;
    fParams[2] = 1.0f;
    fParams[3] = 0.0f;
    fParams[4] = 0.0f;
    fParams[5] = 6.0f;
    // Comes last on the same line, at position 8, after the six numbers.
    bFlag = 0;
    // Has a keyword of its own, "action_camera1_positioning_motion_blur", yet lives in this
    // struct. It is therefore cleared along with the rest when a positioning line resets the
    // group.
    bMotionBlur = 0;
}

// Starts an action that asks for nothing: every flag is 0 and nearly every text is empty, so an
// effect has to be requested by a script line. The exceptions are parameters that only matter once
// their effect is requested, such as door and knob numbers, phase names or the countdown time.
// CameraPositioning is already filled by its own constructor when this body begins. A new field
// needs a default here and a row in the keyword table to be reachable from scripts.
EActionParams::EActionParams() {
    // This flag and bPlayerTrigger share one script line, "action_general_opt", at positions 1 and
    // 2. bPartnerCanUse has its own keyword.
    bActionOn = 0;
    bPlayerTrigger = 0;
    bPartnerCanUse = 0;
    // The texts are character arrays inside the struct, so sizeof covers the whole buffer.
    // Clearing all of it, not just the first character, leaves the same bytes in every fresh
    // block. If one of them became a pointer, this form would clear only the pointer.
    std::memset(szIfSet, 0, sizeof szIfSet);
    std::memset(szDefaultSet, 0, sizeof szDefaultSet);
    std::memset(szDefaultUnset, 0, sizeof szDefaultUnset);
    std::memset(szDestSet, 0, sizeof szDestSet);
    std::memset(szDestUnset, 0, sizeof szDestUnset);
    // Both sound lists have rows with a size of 256, far longer than the 32 of the set and unset
    // names above, so the limits of the two groups must not be mixed up when rows are copied.
    std::memset(szSoundsActivate, 0, sizeof szSoundsActivate);
    std::memset(szSoundsDeactivate, 0, sizeof szSoundsDeactivate);
    fSoundsRange = 0.0f;
    // One line, "action_camera_position_mesh", carries both this flag at position 1 and the mesh
    // name at position 2. A script can therefore store a name and still leave the flag at 0.
    bUseCameraPositioning = 0;
    std::memset(szCameraPositionMesh, 0, sizeof szCameraPositionMesh);
    // The table fills elements 0 to 4 from positions 1 to 5 of "action_moving". The loop clears
    // the array whatever its length, but an added element would stay at 0 until it gets a row too.
    for (auto& v : fMoving) v = 0.0f;
    // Positions 1 to 4 of "action_rotation" go to elements 0 to 3. The acceleration is not a fifth
    // value of that line; it is read through "action_rotation_acceleration" into its own field.
    for (auto& v : fRotation) v = 0.0f;
    // The keywords for this name and for the delay that goes with it contain three underscores in
    // a row, "action_give_action_to___mesh" and "action_give_action_to___delay". Scripts have to
    // spell them that way.
    std::memset(szGiveActionToMesh, 0, sizeof szGiveActionToMesh);
    fGiveActionToDelay = 0.0f;
    bSwitchMovingOnAction = 0;
    bCanBeHeldUp = 0;
    std::memset(szTargetName, 0, sizeof szTargetName);
    std::memset(szSetIfPickedUp, 0, sizeof szSetIfPickedUp);
    std::memset(szSetIfOnTarget, 0, sizeof szSetIfOnTarget);
    // Position 1 of "action_general_2"; bRunOnce is position 2 of the same line. The number
    // belongs to the keyword and is not a position.
    bProximityTrigger = 0;
    bRunOnce = 0;
    std::memset(szRespawnCharacterName, 0, sizeof szRespawnCharacterName);
    // The digits in these two names count from 0 while the table counts from 1: fRespawnParams0 is
    // position 1 and iRespawnParams1 is position 2 of "action_respawn_params". The second is an
    // integer field read with PK_INT_FROM_FLOAT, unlike the PK_INT used for other integers.
    iRespawnParams1 = 0;
    fRespawnParams0 = 0.0f;
    std::memset(szRespawnCharacterPhase0, 0, sizeof szRespawnCharacterPhase0);
    // Both respawn phases begin as "estimate" instead of empty, so an action that names only a
    // character still has a phase for each. The clearing must come first: done after the copy, it
    // would wipe the default again.
    BoundedCopy(szRespawnCharacterPhase0, sizeof szRespawnCharacterPhase0, "estimate");
    std::memset(szRespawnCharacterPhase1, 0, sizeof szRespawnCharacterPhase1);
    BoundedCopy(szRespawnCharacterPhase1, sizeof szRespawnCharacterPhase1, "estimate");
    std::memset(szRespawnCharacterDoNotRespawnIf, 0, sizeof szRespawnCharacterDoNotRespawnIf);
    std::memset(szRespawnCharacterActionAfterLastRespawn, 0, sizeof szRespawnCharacterActionAfterLastRespawn);
    // Three flags that share the line "action_general_3", with positions 1 to 3 going to elements
    // 0 to 2.
    for (auto& v : bGeneral3) v = 0;
    fTakeHealthAway = 0.0f;
    std::memset(szKillObject, 0, sizeof szKillObject);
    std::memset(szPushObject, 0, sizeof szPushObject);
    // The force is separate from the object name and starts at 0. A script that names an object to
    // push but sends no "action_push_obj_force" line leaves the force at 0.
    fPushObjForce = 0.0f;
    bSwitchLight = 0;
    fKillDelay = 0.0f;
    // Who changes phase and which phase it takes are two texts set by two separate lines. Unlike
    // the respawn phases above, the phase name has no default and stays empty until its own line
    // arrives.
    std::memset(szSetPhaseFor, 0, sizeof szSetPhaseFor);
    std::memset(szPhaseName, 0, sizeof szPhaseName);
    bTeleportPlayerHere = 0;
    std::memset(szAllowPassingBlockers, 0, sizeof szAllowPassingBlockers);
    std::memset(szForbidPassingBlockers, 0, sizeof szForbidPassingBlockers);
    std::memset(szActionIfNotSet, 0, sizeof szActionIfNotSet);
    std::memset(szActivateAiAction, 0, sizeof szActivateAiAction);
    std::memset(szPlayMusic, 0, sizeof szPlayMusic);
    fRotationAcceleration = 0.0f;
    // World, script and console texts have larger sizes in their rows than object names do: 128
    // for the world and 255 for the other two.
    std::memset(szStartWorld, 0, sizeof szStartWorld);
    bEmitBulletHitEffects = 0;
    std::memset(szRunScript, 0, sizeof szRunScript);
    std::memset(szConsolePrint, 0, sizeof szConsolePrint);
    // The five door fields are positions 1 to 5 of "action_door", with field digits one lower than
    // the position: position 3 sets fDoor2 and position 5 sets fDoor4. The two values of 80 stay
    // in force for an object whose script never supplies positions 3 and 4, whatever the two flags
    // say.
    bDoor0 = 0;
    bDoor1 = 0;
    fDoor2 = 80.0f;
    fDoor3 = 80.0f;
    fDoor4 = 0.0f;
    // The knob settings are spread over three keywords. "action_knob_general" holds this flag and
    // then fKnobGeneral1 and fKnobGeneral2 at positions 2 and 3, which both start at 45, while the
    // object and socket names come on lines of their own.
    bKnobGeneral0 = 0;
    std::memset(szKnobObject, 0, sizeof szKnobObject);
    std::memset(szKnobSocket, 0, sizeof szKnobSocket);
    fKnobGeneral1 = 45.0f;
    fKnobGeneral2 = 45.0f;
    // Its keyword is "action_2door_enemy_can_open_this_door", with a digit that the field name
    // does not show. Searching scripts for the field name alone will miss it.
    bEnemyCanOpenThisDoor = 0;
    std::memset(szDefaultSetFx, 0, sizeof szDefaultSetFx);
    std::memset(szDefaultUnsetFx, 0, sizeof szDefaultUnsetFx);
    // The flag and the two integers below are positions 1 to 3 of "action_shoot_general", while
    // target and weapon have separate lines. Their defaults, a weapon name and the numbers 10 and
    // 5, are complete from the start, but the target is empty, so a script has to supply at least
    // the flag and a target.
    bShootGeneral0 = 0;
    std::memset(szShootTarget, 0, sizeof szShootTarget);
    std::memset(szShootWeapon, 0, sizeof szShootWeapon);
    BoundedCopy(szShootWeapon, sizeof szShootWeapon, "ColtM4");
    iShootGeneral1 = 10;
    iShootGeneral2 = 5;
    std::memset(szDefaultSetAnimation, 0, sizeof szDefaultSetAnimation);
    std::memset(szDestinationSetAnimation, 0, sizeof szDestinationSetAnimation);
    std::memset(szPartnerRunsTo, 0, sizeof szPartnerRunsTo);
    std::memset(szPartnerUsesBezier, 0, sizeof szPartnerUsesBezier);
    std::memset(szPartnerSetPhaseOnTarget, 0, sizeof szPartnerSetPhaseOnTarget);
    // The partner's phase on reaching the target starts as "estimate", like the respawn phases.
    // The matching field for a named character, szCharacterSetPhaseOnTarget, starts empty, so the
    // two groups behave differently when a script leaves the phase out.
    BoundedCopy(szPartnerSetPhaseOnTarget, sizeof szPartnerSetPhaseOnTarget, "estimate");
    bLadder = 0;
    std::memset(szTeleportCharacterHere, 0, sizeof szTeleportCharacterHere);
    std::memset(szSetAnimForObjectName, 0, sizeof szSetAnimForObjectName);
    std::memset(szSetAnimForAnimationName, 0, sizeof szSetAnimForAnimationName);
    std::memset(szStartMovingOnDifferentBezier, 0, sizeof szStartMovingOnDifferentBezier);
    std::memset(szRemoveJointsFor, 0, sizeof szRemoveJointsFor);
    // Moving an object on a curve takes two names, this object and the curve in the next field,
    // plus a loop flag further down. Each comes from its own line, and neither name has a default.
    std::memset(szMakeObjectMoveOnBezierObjectName, 0, sizeof szMakeObjectMoveOnBezierObjectName);
    std::memset(szMakeObjectMoveOnBezierBezierName, 0, sizeof szMakeObjectMoveOnBezierBezierName);
    // Two keywords in the table write this same buffer, and szVoiceHero1 below likewise has two.
    // Scripts may use either spelling; when both appear for one object, the line applied later
    // decides. Renaming the field means changing both rows.
    std::memset(szVoiceHero0, 0, sizeof szVoiceHero0);
    std::memset(szVoiceHero1, 0, sizeof szVoiceHero1);
    std::memset(szVoiceOther, 0, sizeof szVoiceOther);
    bControlBlackout = 0;
    bBlackout = 0;
    bSwitchBlinking = 0;
    std::memset(szKillCharacter, 0, sizeof szKillCharacter);
    std::memset(szTeleportObjectHere, 0, sizeof szTeleportObjectHere);
    // Positions and rotation are requested separately: the teleport lines name who or what is
    // moved, and this flag is one setting shared by the whole action, not one for each teleport
    // target.
    bTeleportWithMyRotation = 0;
    bSetDefaultAnimationLoop = 0;
    bSetDestinationAnimationLoop = 0;
    bTeleportMultiPartnerHere = 0;
    bMakeObjectMoveOnBezierLoop = 0;
    std::memset(szVoiceEnemy, 0, sizeof szVoiceEnemy);
    // The last flag in table order that is read as PK_FLAG32. The flags from
    // bHideIconIfActionInvalid onwards, including those inside CameraPositioning and the two shake
    // groups, use PK_FLAG8. The kind in a row has to match the width of the field, so a change of
    // a flag's type must be made in both places.
    bActionIfAimedAndShotWithRocket = 0;
    std::memset(szSwitchGreenPointFor, 0, sizeof szSwitchGreenPointFor);
    std::memset(szSwitchRedPointFor, 0, sizeof szSwitchRedPointFor);
    bHideIconIfActionInvalid = 0;
    bMultiCheckPoint = 0;
    bActionOnLook = 0;
    bShakeScreen = 0;
    bMiniGameOn = 0;
    iMiniGameType = 0;
    // The parameter starts at 3 while the game type starts at 0. Type, parameter and the on flag
    // each have their own line, so switching a mini game on by itself runs with type 0 and
    // parameter 3.
    iMiniGameParameter = 3;
    // Two follow-up names, one for each outcome. Both are empty by default, so neither outcome
    // names a follow-up until a script does.
    std::memset(szMiniGameRunAfterSuccess, 0, sizeof szMiniGameRunAfterSuccess);
    std::memset(szMiniGameRunAfterNoSuccess, 0, sizeof szMiniGameRunAfterNoSuccess);
    fRenderParamsFarz = 0.0f;
    // Eight flags from one line: position n of "action_render_params_states" sets element n - 1,
    // up to position 8 for element 7. The distance above is read from a different keyword.
    for (auto& v : bRenderParamsStates) v = 0;
    bDefaultSetFxTieToMe = 0;
    bDefaultUnsetFxTieToMe = 0;
    std::memset(szSpreadAttachmentsForObject, 0, sizeof szSpreadAttachmentsForObject);
    // Starts at 1 rather than 0, unlike fPushObjForce, so naming an object for
    // szSpreadAttachmentsForObject is enough to get a force that isn't zero.
    fSpreadAttachmentsForce = 1.0f;
    std::memset(szCharacterNameRunsTo, 0, sizeof szCharacterNameRunsTo);
    std::memset(szCharacterRunsToTarget, 0, sizeof szCharacterRunsToTarget);
    std::memset(szCharacterUsesBezier, 0, sizeof szCharacterUsesBezier);
    std::memset(szCharacterSetPhaseOnTarget, 0, sizeof szCharacterSetPhaseOnTarget);
    std::memset(szCharacterRunsToAnimationName, 0, sizeof szCharacterRunsToAnimationName);
    // The only text of the character run group that is filled in advance. A script that gives the
    // character and its target but no animation line leaves "idzie" as the animation name.
    BoundedCopy(szCharacterRunsToAnimationName, sizeof szCharacterRunsToAnimationName, "idzie");
    std::memset(szMiniGameParam2, 0, sizeof szMiniGameParam2);
    std::memset(szMoveCameraToObjectName, 0, sizeof szMoveCameraToObjectName);
    fMoveCameraToObjectTime = 0.0f;
    // Both sector lists are cleared to 0 throughout. The table reaches them through indexed rows,
    // one for the show list and one for the hide list, instead of one row for each element as with
    // the render states.
    for (auto& v : iShowSectors) v = 0;
    for (auto& v : iHideSectors) v = 0;
    // The render settings above are collected whether or not this flag is set, since it has its
    // own keyword. The order of the lines in a script therefore makes no difference to them.
    bUseRenderParams = 0;
    bCrouchingTeleportPlayerHere = 0;
    bRespawnObeAfterDeath = 0;
    bSwitchToPeacefulMode = 0;
    bSwitchToCombatMode = 0;
    // Starts at 0, not at a neutral 1. Code that multiplies by it has to treat 0 as "not given",
    // because a time step of 0.02 times 0 would be 0. The field of view multiplier further down
    // has the same default.
    fGlobalTimeSpeed = 0.0f;
    bRespawnForbidObeAfterDeath = 0;
    // The look-from object, its socket and the time are independent lines.
    // bCameraLookFromCharacterNotObject, set much further down, belongs to them too and starts at
    // 0.
    std::memset(szCameraLookFromObject, 0, sizeof szCameraLookFromObject);
    std::memset(szCameraLookFromSocket, 0, sizeof szCameraLookFromSocket);
    fCameraLookFromTime = 0.0f;
    bLoopAnimFor = 0;
    std::memset(szSoundAmbientSound, 0, sizeof szSoundAmbientSound);
    // Full volume by default, so a script that only names an ambient sound does not end up with a
    // volume of 0.
    fSoundVolumeAmbientSound = 1.0f;
    std::memset(szRespawnOnAlertAction, 0, sizeof szRespawnOnAlertAction);
    std::memset(szRespawnEnemyType, 0, sizeof szRespawnEnemyType);
    iRespawnNumEnemies = 0;
    // Allowing and forbidding are two flags instead of one, so that both at 0 can mean that the
    // action asks for no change. Nothing here stops a script from setting both, because each row
    // writes just its own field. High jump, jumping and several view settings below follow the
    // same pattern.
    bCharacterAllowSprint = 0;
    bCharacterForbidSprint = 0;
    fNextRunAfter = 0.0f;
    std::memset(szStartHeroDialogue, 0, sizeof szStartHeroDialogue);
    std::memset(szStartDialogue0, 0, sizeof szStartDialogue0);
    // The dialogue is named by szStartDialogue0 and its actors by three separate texts with a
    // keyword for each. An actor that isn't named stays an empty string.
    std::memset(szStartDialogueActor0, 0, sizeof szStartDialogueActor0);
    std::memset(szStartDialogueActor1, 0, sizeof szStartDialogueActor1);
    std::memset(szStartDialogueActor2, 0, sizeof szStartDialogueActor2);
    bCharacterHighJumpOn = 0;
    bCharacterHighJumpOff = 0;
    bCharacterAllowJumping = 0;
    bCharacterForbidJumping = 0;
    std::memset(szAddNewObjective, 0, sizeof szAddNewObjective);
    std::memset(szAddNewHint, 0, sizeof szAddNewHint);
    bCameraLookFromCharacterNotObject = 0;
    bRespawnForbidModelsOtherThanFirst = 0;
    // The size in this text's row is 64, where the neighbouring stick marker rows have 63, and its
    // position is 0 where theirs is 1. The respawn texts mostly follow this pattern, so copy a row
    // from the same group when adding one.
    std::memset(szRespawnForceWeapon, 0, sizeof szRespawnForceWeapon);
    std::memset(szEnableStickMarker, 0, sizeof szEnableStickMarker);
    std::memset(szDisableStickMarker, 0, sizeof szDisableStickMarker);
    bRespawnCanThrowGrenades = 0;
    iRespawnAgressionMode = 0;
    // From here the long field names map one to one onto keywords that begin with
    // "action_player_move_and_view_". The on flag, the off flag and the value of an effect are
    // separate lines, so turning the movement radius on without sending a radius leaves it at 0.
    bPlayerMoveAndViewTurnOnMovementRadius = 0;
    bPlayerMoveAndViewTurnOffMovementRadius = 0;
    fPlayerMoveAndViewMovementRadius = 0.0f;
    bPlayerMoveAndViewTurnOnPanoramicScreen = 0;
    bPlayerMoveAndViewTurnOffPanoramicScreen = 0;
    bPlayerMoveAndViewTurnOnBezierWalk = 0;
    std::memset(szPlayerMoveAndViewBezierToWalkOn, 0, sizeof szPlayerMoveAndViewBezierToWalkOn);
    bPlayerMoveAndViewTurnOffBezierWalk = 0;
    bPlayerMoveAndViewTurnOnLookAt = 0;
    std::memset(szPlayerMoveAndViewObjectToLookAt, 0, sizeof szPlayerMoveAndViewObjectToLookAt);
    bPlayerMoveAndViewTurnOffLookAt = 0;
    // The angle is in degrees, as its keyword also says, so it must be converted before it goes to
    // a function that expects radians: 90 becomes about 1.57.
    fPlayerMoveAndViewLookAtAngleDegrees = 0.0f;
    bPlayerMoveAndViewTurnOnBwPostprocess = 0;
    bPlayerMoveAndViewTurnOffBwPostprocess = 0;
    std::memset(szPlayerMoveAndViewAddObjectToBwPostprocess, 0, sizeof szPlayerMoveAndViewAddObjectToBwPostprocess);
    std::memset(szPlayerMoveAndViewAddCharacterToBwPostprocess, 0, sizeof szPlayerMoveAndViewAddCharacterToBwPostprocess);
    // A single integer with a keyword of its own, unlike the show and hide lists, so one action
    // holds one such sector number at a time. A later line replaces an earlier one.
    iDeleteSector = 0;
    fFovMultiplier = 0.0f;
    bCheckpoint = 0;
    std::memset(szAfterPickup, 0, sizeof szAfterPickup);
    bRespawnShootsOnlyAbove = 0;
    std::memset(szAfterHeroStick, 0, sizeof szAfterHeroStick);
    // One line with four values: positions 1 and 3 are flags, and positions 2 and 4 the numbers
    // that go with them. Both numbers start at 1, so a fade that is switched on without a number
    // has 1 and not 0.
    bPlayerMoveAndViewFades0 = 0;
    fPlayerMoveAndViewFades1 = 1.0f;
    bPlayerMoveAndViewFades2 = 0;
    fPlayerMoveAndViewFades3 = 1.0f;
    // Two flags from positions 1 and 2 of one line. They are unrelated to
    // CameraPositioning.bMotionBlur, which has a different keyword and is not touched by this one.
    bPlayerMoveAndViewMotionBlur0 = 0;
    bPlayerMoveAndViewMotionBlur1 = 0;
    // The line mixes kinds: a flag at position 1, the number that starts at 0.3 at position 2, and
    // another flag at position 3. The rows must keep those kinds in that order.
    bPlayerMoveAndViewMouseInertia0 = 0;
    fPlayerMoveAndViewMouseInertia1 = 0.3f;
    bPlayerMoveAndViewMouseInertia2 = 0;
    bSwitchToLorianne = 0;
    bSwitchToRusk = 0;
    bPlayerMoveAndViewTurnOnMonochromatic = 0;
    bPlayerMoveAndViewTurnOffMonochromatic = 0;
    bPlayerMoveAndViewAllowHeroStick = 0;
    bPlayerMoveAndViewForbidHeroStick = 0;
    bFullAmmo = 0;
    bEndGame = 0;
    std::memset(szStartLevelOnHs, 0, sizeof szStartLevelOnHs);
    bRespawnRagdollPhysicsOnDeath = 0;
    std::memset(szDirectionPointerTo, 0, sizeof szDirectionPointerTo);
    bRespawnForbidHat = 0;
    std::memset(szRadio, 0, sizeof szRadio);
    // The keyword has "bezier2_walk" where the other walk keywords have "bezier_walk", and the row
    // depends on that spelling. It only adds a mode: the curve name and the on flag still come
    // from their own lines.
    bPlayerMoveAndViewTurnOnBezier2WalkUseRunningMode = 0;
    bCountdownTurnOn = 0;
    // Sending just the line that turns the countdown on gives 60 seconds, since the time has a
    // separate keyword. The action to run at the end has no default and stays empty.
    fCountdownTimeInSeconds = 60.0f;
    std::memset(szCountdownActionOnFinish, 0, sizeof szCountdownActionOnFinish);
    bCountdownTurnOff = 0;
    // The last default set here. The body leaves out ConstantShake and ShortShake, which the table
    // also fills, so their starting values are a matter of their own type and not of this list.
    std::memset(szRespawnForceSkinmesh, 0, sizeof szRespawnForceSkinmesh);
}

namespace {

// A short name for the table rows, which repeat the struct type each time. It sits in the unnamed
// namespace, so it can't clash with other source files.
typedef EActionParams A;
// Each row links a keyword and a value position to a field and the kind of value to store there.
// Several rows may share a keyword, one for each value on the line, and several keywords may share
// a field. Positions that matter count from 1, so "action_moving" position 1 goes to element 0.
// ConstantShake and ShortShake differ: the range of the first has a keyword of its own, while the
// second takes range and duration as positions 7 and 8 of its parameter line.
const strParamKeyword kActionKeywords[] = {
    PK_FIELD(A, "action_general_opt", 1, PK_FLAG32, bActionOn),
    PK_FIELD(A, "action_general_opt", 2, PK_FLAG32, bPlayerTrigger),
    PK_FIELD(A, "action_partner_can_use", 1, PK_FLAG32, bPartnerCanUse),
    PK_TEXTF(A, "action_ifset", 0, szIfSet, 32, ""),
    PK_TEXTF(A, "action_default_set", 0, szDefaultSet, 32, ""),
    PK_TEXTF(A, "action_default_unset", 0, szDefaultUnset, 32, ""),
    PK_TEXTF(A, "action_dest_set", 0, szDestSet, 32, ""),
    PK_TEXTF(A, "action_dest_unset", 0, szDestUnset, 32, ""),
    PK_TEXTF(A, "action_sounds_activate", 0, szSoundsActivate, 256, "sound activate"),
    PK_TEXTF(A, "action_sounds_deactivate", 0, szSoundsDeactivate, 256, "deactivate sound"),
    PK_FIELD(A, "action_sounds_range", 0, PK_FLOAT, fSoundsRange),
    PK_FIELD(A, "action_camera_position_mesh", 1, PK_FLAG32, bUseCameraPositioning),
    PK_TEXTF(A, "action_camera_position_mesh", 2, szCameraPositionMesh, 32, "action_camera_position_mesh"),
    PK_ELEM(A, "action_moving", 1, PK_FLOAT, fMoving, 0),
    PK_ELEM(A, "action_moving", 2, PK_FLOAT, fMoving, 1),
    PK_ELEM(A, "action_moving", 3, PK_FLOAT, fMoving, 2),
    PK_ELEM(A, "action_moving", 4, PK_FLOAT, fMoving, 3),
    PK_ELEM(A, "action_moving", 5, PK_FLOAT, fMoving, 4),
    PK_ELEM(A, "action_rotation", 1, PK_FLOAT, fRotation, 0),
    PK_ELEM(A, "action_rotation", 2, PK_FLOAT, fRotation, 1),
    PK_ELEM(A, "action_rotation", 3, PK_FLOAT, fRotation, 2),
    PK_ELEM(A, "action_rotation", 4, PK_FLOAT, fRotation, 3),
    PK_TEXTF(A, "action_give_action_to___mesh", 0, szGiveActionToMesh, 32, ""),
    PK_FIELD(A, "action_give_action_to___delay", 0, PK_FLOAT, fGiveActionToDelay),
    PK_FIELD(A, "action_switch_moving_on_action", 0, PK_FLAG32, bSwitchMovingOnAction),
    PK_FIELD(A, "action_can_be_held_up", 0, PK_FLAG32, bCanBeHeldUp),
    PK_TEXTF(A, "action_target_name", 0, szTargetName, 32, ""),
    PK_TEXTF(A, "action_set_if_pickedup", 0, szSetIfPickedUp, 32, ""),
    PK_TEXTF(A, "action_set_if_ontarget", 0, szSetIfOnTarget, 32, ""),
    PK_FIELD(A, "action_general_2", 1, PK_FLAG32, bProximityTrigger),
    PK_FIELD(A, "action_general_2", 2, PK_FLAG32, bRunOnce),
    PK_TEXTF(A, "action_respawn_character_name", 0, szRespawnCharacterName, 32, ""),
    PK_FIELD(A, "action_respawn_params", 2, PK_INT_FROM_FLOAT, iRespawnParams1),
    PK_FIELD(A, "action_respawn_params", 1, PK_FLOAT, fRespawnParams0),
    PK_TEXTF(A, "action_respawn_character_phase0", 0, szRespawnCharacterPhase0, 32, ""),
    PK_TEXTF(A, "action_respawn_character_phase1", 0, szRespawnCharacterPhase1, 32, ""),
    PK_TEXTF(A, "action_respawn_character_do_not_respawn_if", 0, szRespawnCharacterDoNotRespawnIf, 32, ""),
    PK_TEXTF(A, "action_respawn_character_action_after_last_respawn", 0, szRespawnCharacterActionAfterLastRespawn, 32, ""),
    PK_ELEM(A, "action_general_3", 1, PK_FLAG32, bGeneral3, 0),
    PK_ELEM(A, "action_general_3", 2, PK_FLAG32, bGeneral3, 1),
    PK_ELEM(A, "action_general_3", 3, PK_FLAG32, bGeneral3, 2),
    PK_FIELD(A, "action_take_health_away", 0, PK_FLOAT, fTakeHealthAway),
    PK_TEXTF(A, "action_kill_object", 0, szKillObject, 32, ""),
    PK_TEXTF(A, "action_push_object", 0, szPushObject, 32, ""),
    PK_FIELD(A, "action_push_obj_force", 0, PK_FLOAT, fPushObjForce),
    PK_FIELD(A, "action_switch_light", 0, PK_FLAG32, bSwitchLight),
    PK_FIELD(A, "action_kill_delay", 0, PK_FLOAT, fKillDelay),
    PK_TEXTF(A, "action_set_phase_for", 0, szSetPhaseFor, 32, ""),
    PK_TEXTF(A, "action_phase_name", 0, szPhaseName, 32, ""),
    PK_FIELD(A, "action_teleport_player_here", 0, PK_FLAG32, bTeleportPlayerHere),
    PK_TEXTF(A, "action_allow_passing_blockers", 0, szAllowPassingBlockers, 32, ""),
    PK_TEXTF(A, "action_forbid_passing_blockers", 0, szForbidPassingBlockers, 32, ""),
    PK_TEXTF(A, "action_action_if_not_set", 0, szActionIfNotSet, 32, ""),
    PK_TEXTF(A, "action_activate_ai_action", 0, szActivateAiAction, 32, ""),
    PK_TEXTF(A, "action_play_music", 0, szPlayMusic, 128, "play music"),
    PK_FIELD(A, "action_rotation_acceleration", 1, PK_FLOAT, fRotationAcceleration),
    PK_TEXTF(A, "action_start_world", 0, szStartWorld, 128, "start_world"),
    PK_FIELD(A, "action_emit_bullet_hit_effects", 1, PK_FLAG32, bEmitBulletHitEffects),
    PK_TEXTF(A, "action_run_script", 0, szRunScript, 255, "run_script"),
    PK_TEXTF(A, "action_console_print", 0, szConsolePrint, 255, "console_print"),
    PK_FIELD(A, "action_door", 1, PK_FLAG32, bDoor0),
    PK_FIELD(A, "action_door", 2, PK_FLAG32, bDoor1),
    PK_FIELD(A, "action_door", 3, PK_FLOAT, fDoor2),
    PK_FIELD(A, "action_door", 4, PK_FLOAT, fDoor3),
    PK_FIELD(A, "action_door", 5, PK_FLOAT, fDoor4),
    PK_FIELD(A, "action_knob_general", 1, PK_FLAG32, bKnobGeneral0),
    PK_TEXTF(A, "action_knob_object", 1, szKnobObject, 31, "action_knob_prefab"),
    PK_TEXTF(A, "action_knob_socket", 1, szKnobSocket, 31, "action_knob_socket"),
    PK_FIELD(A, "action_knob_general", 2, PK_FLOAT, fKnobGeneral1),
    PK_FIELD(A, "action_knob_general", 3, PK_FLOAT, fKnobGeneral2),
    PK_FIELD(A, "action_2door_enemy_can_open_this_door", 1, PK_FLAG32, bEnemyCanOpenThisDoor),
    PK_TEXTF(A, "action_default_set_fx", 1, szDefaultSetFx, 31, "action_default_set_fx"),
    PK_TEXTF(A, "action_default_unset_fx", 1, szDefaultUnsetFx, 31, "action_default_unset_fx"),
    PK_FIELD(A, "action_shoot_general", 1, PK_FLAG32, bShootGeneral0),
    PK_TEXTF(A, "action_shoot_target", 1, szShootTarget, 31, "action_shoot_target"),
    PK_TEXTF(A, "action_shoot_weapon", 1, szShootWeapon, 31, "action_shoot_weapon"),
    PK_FIELD(A, "action_shoot_general", 2, PK_INT, iShootGeneral1),
    PK_FIELD(A, "action_shoot_general", 3, PK_INT, iShootGeneral2),
    PK_TEXTF(A, "action_default_set_animation", 1, szDefaultSetAnimation, 31, "action_default_set_animation"),
    PK_TEXTF(A, "action_destination_set_animation", 1, szDestinationSetAnimation, 31, "action_destination_set_animation"),
    PK_TEXTF(A, "action_partner_runs_to", 1, szPartnerRunsTo, 63, "action_partner_runs_to"),
    PK_TEXTF(A, "action_partner_uses_bezier", 1, szPartnerUsesBezier, 63, "action_partner_uses_bezier"),
    PK_TEXTF(A, "action_partner_set_phase_on_target", 1, szPartnerSetPhaseOnTarget, 63, "action_partner_set_phase_on_target"),
    PK_FIELD(A, "action_ladder", 1, PK_FLAG32, bLadder),
    PK_TEXTF(A, "action_teleport_character_here", 0, szTeleportCharacterHere, 63, ""),
    PK_TEXTF(A, "action_set_anim_for_object_name", 1, szSetAnimForObjectName, 63, "set_anim_for_object_name"),
    PK_TEXTF(A, "action_set_anim_for_animation_name", 1, szSetAnimForAnimationName, 63, "set_anim_for_animation_name"),
    PK_TEXTF(A, "action_start_moving_on_different_bezier", 1, szStartMovingOnDifferentBezier, 63, "start_moving_on_different_bezier"),
    PK_TEXTF(A, "action_remove_joints_for", 1, szRemoveJointsFor, 63, "action_remove_joints_for"),
    PK_TEXTF(A, "action_make_object_move_on_bezier_object_name", 1, szMakeObjectMoveOnBezierObjectName, 63, "action_make_object_move_on_bezier_object_name"),
    PK_TEXTF(A, "action_make_object_move_on_bezier_bezier_name", 1, szMakeObjectMoveOnBezierBezierName, 63, "action_make_object_move_on_bezier_bezier_name"),
    PK_TEXTF(A, "action_voice_brask", 1, szVoiceHero0, 63, "action_voice_brask"),
    PK_TEXTF(A, "action_voice_hero0", 1, szVoiceHero0, 63, "action_voice_hero0"),
    PK_TEXTF(A, "action_voice_dorvin", 1, szVoiceHero1, 63, "action_voice_dorvin"),
    PK_TEXTF(A, "action_voice_hero1", 1, szVoiceHero1, 63, "action_voice_hero1"),
    PK_TEXTF(A, "action_voice_other", 1, szVoiceOther, 63, "action_voice_other"),
    PK_FIELD(A, "action_control_blackout", 1, PK_FLAG32, bControlBlackout),
    PK_FIELD(A, "action_blackout", 1, PK_FLAG32, bBlackout),
    PK_FIELD(A, "action_switch_blinking", 1, PK_FLAG32, bSwitchBlinking),
    PK_TEXTF(A, "action_kill_character", 1, szKillCharacter, 63, "action_kill_character"),
    PK_TEXTF(A, "action_teleport_object_here", 1, szTeleportObjectHere, 63, "action_teleport_object_here"),
    PK_FIELD(A, "action_teleport_with_my_rotation", 1, PK_FLAG32, bTeleportWithMyRotation),
    PK_FIELD(A, "action_set_default_animation_loop", 1, PK_FLAG32, bSetDefaultAnimationLoop),
    PK_FIELD(A, "action_set_destination_animation_loop", 1, PK_FLAG32, bSetDestinationAnimationLoop),
    PK_FIELD(A, "action_teleport_multi_partner_here", 0, PK_FLAG32, bTeleportMultiPartnerHere),
    PK_FIELD(A, "action_make_object_move_on_bezier_loop", 0, PK_FLAG32, bMakeObjectMoveOnBezierLoop),
    PK_TEXTF(A, "action_voice_enemy", 1, szVoiceEnemy, 63, "action_voice_enemy"),
    PK_FIELD(A, "action_action_if_aimed_and_shot_with_rocket", 0, PK_FLAG32, bActionIfAimedAndShotWithRocket),
    PK_TEXTF(A, "action_switch_green_point_for", 1, szSwitchGreenPointFor, 63, "action_switch_green_point_for"),
    PK_TEXTF(A, "action_switch_red_point_for", 1, szSwitchRedPointFor, 63, "action_switch_red_point_for"),
    PK_FIELD(A, "action_hide_icon_if_action_invalid", 0, PK_FLAG8, bHideIconIfActionInvalid),
    PK_FIELD(A, "action_multi_check_point", 0, PK_FLAG8, bMultiCheckPoint),
    PK_FIELD(A, "action_action_on_look", 0, PK_FLAG8, bActionOnLook),
    PK_FIELD(A, "action_shake_screen", 1, PK_FLAG8, bShakeScreen),
    PK_FIELD(A, "action_mini_game_on", 1, PK_FLAG8, bMiniGameOn),
    PK_FIELD(A, "action_mini_game_type", 1, PK_INT, iMiniGameType),
    PK_FIELD(A, "action_mini_game_parameter", 1, PK_INT, iMiniGameParameter),
    PK_TEXTF(A, "action_mini_game_run_after_success", 1, szMiniGameRunAfterSuccess, 63, "action_mini_game_run_after_success"),
    PK_TEXTF(A, "action_mini_game_run_after_no_success", 1, szMiniGameRunAfterNoSuccess, 63, "action_mini_game_run_after_no_success"),
    PK_FIELD(A, "action_render_params_farz", 1, PK_FLOAT, fRenderParamsFarz),
    PK_ELEM(A, "action_render_params_states", 1, PK_FLAG8, bRenderParamsStates, 0),
    PK_ELEM(A, "action_render_params_states", 2, PK_FLAG8, bRenderParamsStates, 1),
    PK_ELEM(A, "action_render_params_states", 3, PK_FLAG8, bRenderParamsStates, 2),
    PK_ELEM(A, "action_render_params_states", 4, PK_FLAG8, bRenderParamsStates, 3),
    PK_ELEM(A, "action_render_params_states", 5, PK_FLAG8, bRenderParamsStates, 4),
    PK_ELEM(A, "action_render_params_states", 6, PK_FLAG8, bRenderParamsStates, 5),
    PK_ELEM(A, "action_render_params_states", 7, PK_FLAG8, bRenderParamsStates, 6),
    PK_ELEM(A, "action_render_params_states", 8, PK_FLAG8, bRenderParamsStates, 7),
    PK_FIELD(A, "action_default_set_fx_tie_to_me", 1, PK_FLAG8, bDefaultSetFxTieToMe),
    PK_FIELD(A, "action_default_unset_fx_tie_to_me", 1, PK_FLAG8, bDefaultUnsetFxTieToMe),
    PK_TEXTF(A, "action_spread_attachments_for_object", 1, szSpreadAttachmentsForObject, 63, "action_spread_attachments_for_object"),
    PK_FIELD(A, "action_spread_attachments_force", 1, PK_FLOAT, fSpreadAttachmentsForce),
    PK_TEXTF(A, "action_character_name_runs_to", 1, szCharacterNameRunsTo, 63, "action_character_name_runs_to"),
    PK_TEXTF(A, "action_character_runs_to_target", 1, szCharacterRunsToTarget, 63, "action_character_runs_to_target"),
    PK_TEXTF(A, "action_character_uses_bezier", 1, szCharacterUsesBezier, 63, "action_character_uses_bezier"),
    PK_TEXTF(A, "action_character_set_phase_on_target", 1, szCharacterSetPhaseOnTarget, 63, "action_character_set_phase_on_target"),
    PK_TEXTF(A, "action_character_runs_to_animation_name", 1, szCharacterRunsToAnimationName, 63, "action_character_runs_to_animation_name"),
    PK_TEXTF(A, "action_mini_game_param2", 1, szMiniGameParam2, 63, "action_mini_game_param2"),
    PK_TEXTF(A, "action_move_camera_to_object_name", 1, szMoveCameraToObjectName, 63, "action_move_camera_to_object_name"),
    PK_FIELD(A, "action_move_camera_to_object_time", 1, PK_FLOAT, fMoveCameraToObjectTime),
    PK_INDEXED(A, "action_render_params_show_sectors", PK_INDEXED_INT, iShowSectors, 0, nullptr),
    PK_INDEXED(A, "action_render_params_hide_sectors", PK_INDEXED_INT, iHideSectors, 0, nullptr),
    PK_FIELD(A, "action_render_params_use_render_params", 1, PK_FLAG8, bUseRenderParams),
    PK_FIELD(A, "action_crouching_teleport_player_here", 1, PK_FLAG8, bCrouchingTeleportPlayerHere),
    PK_FIELD(A, "action_respawn_obe_after_death", 1, PK_FLAG8, bRespawnObeAfterDeath),
    PK_FIELD(A, "action_switch_to_peaceful_mode", 1, PK_FLAG8, bSwitchToPeacefulMode),
    PK_FIELD(A, "action_switch_to_combat_mode", 1, PK_FLAG8, bSwitchToCombatMode),
    PK_FIELD(A, "action_global_time_speed", 1, PK_FLOAT, fGlobalTimeSpeed),
    PK_FIELD(A, "action_respawn_forbid_obe_after_death", 1, PK_FLAG8, bRespawnForbidObeAfterDeath),
    PK_TEXTF(A, "action_camera_look_from_object", 1, szCameraLookFromObject, 63, "action_camera_look_from_object"),
    PK_TEXTF(A, "action_camera_look_from_socket", 1, szCameraLookFromSocket, 63, "action_camera_look_from_socket"),
    PK_FIELD(A, "action_camera_look_from_time", 1, PK_FLOAT, fCameraLookFromTime),
    PK_FIELD(A, "action_loop_anim_for", 1, PK_FLAG8, bLoopAnimFor),
    PK_TEXTF(A, "action_sound_ambient_sound", 1, szSoundAmbientSound, 254, "action_sound_ambient_sound"),
    PK_FIELD(A, "action_sound_volume_ambient_sound", 1, PK_FLOAT, fSoundVolumeAmbientSound),
    PK_TEXTF(A, "action_respawn_on_alert_action", 0, szRespawnOnAlertAction, 64, ""),
    PK_TEXTF(A, "action_respawn_enemy_type", 0, szRespawnEnemyType, 64, ""),
    PK_FIELD(A, "action_respawn_num_enemies", 1, PK_INT, iRespawnNumEnemies),
    PK_FIELD(A, "action_character_allow_sprint", 1, PK_FLAG8, bCharacterAllowSprint),
    PK_FIELD(A, "action_character_forbid_sprint", 1, PK_FLAG8, bCharacterForbidSprint),
    PK_FIELD(A, "action_next_run_after", 1, PK_FLOAT, fNextRunAfter),
    PK_TEXTF(A, "action_start_hero_dialogue", 1, szStartHeroDialogue, 63, "action_start_hero_dialogue"),
    PK_TEXTF(A, "action_start_dialogue0", 1, szStartDialogue0, 63, "action_start_dialogue0"),
    PK_TEXTF(A, "action_start_dialogue_actor0", 1, szStartDialogueActor0, 63, "action_start_dialogue_actor0"),
    PK_TEXTF(A, "action_start_dialogue_actor1", 1, szStartDialogueActor1, 63, "action_start_dialogue_actor1"),
    PK_TEXTF(A, "action_start_dialogue_actor2", 1, szStartDialogueActor2, 63, "action_start_dialogue_actor2"),
    PK_FIELD(A, "action_character_high_jump_on", 1, PK_FLAG8, bCharacterHighJumpOn),
    PK_FIELD(A, "action_character_high_jump_off", 1, PK_FLAG8, bCharacterHighJumpOff),
    PK_FIELD(A, "action_character_allow_jumping", 1, PK_FLAG8, bCharacterAllowJumping),
    PK_FIELD(A, "action_character_forbid_jumping", 1, PK_FLAG8, bCharacterForbidJumping),
    PK_TEXTF(A, "action_add_new_objective", 1, szAddNewObjective, 63, "action_add_new_objective"),
    PK_TEXTF(A, "action_add_new_hint", 1, szAddNewHint, 63, "action_add_new_hint"),
    PK_FIELD(A, "action_camera_look_from_character_not_object", 1, PK_FLAG8, bCameraLookFromCharacterNotObject),
    PK_FIELD(A, "action_respawn_forbid_models_other_than_first", 1, PK_FLAG8, bRespawnForbidModelsOtherThanFirst),
    PK_TEXTF(A, "action_respawn_force_weapon", 0, szRespawnForceWeapon, 64, "action_respawn_force_weapon"),
    PK_TEXTF(A, "action_enable_stick_marker", 1, szEnableStickMarker, 63, "action_enable_stick_marker"),
    PK_TEXTF(A, "action_disable_stick_marker", 1, szDisableStickMarker, 63, "action_disable_stick_marker"),
    PK_FIELD(A, "action_respawn_can_throw_grenades", 1, PK_FLAG8, bRespawnCanThrowGrenades),
    PK_FIELD(A, "action_respawn_agression_mode", 1, PK_INT, iRespawnAgressionMode),
    PK_FIELD(A, "action_player_move_and_view_turn_on_movement_radius", 1, PK_FLAG8, bPlayerMoveAndViewTurnOnMovementRadius),
    PK_FIELD(A, "action_player_move_and_view_turn_off_movement_radius", 1, PK_FLAG8, bPlayerMoveAndViewTurnOffMovementRadius),
    PK_FIELD(A, "action_player_move_and_view_movement_radius", 1, PK_FLOAT, fPlayerMoveAndViewMovementRadius),
    PK_FIELD(A, "action_player_move_and_view_turn_on_panoramic_screen", 1, PK_FLAG8, bPlayerMoveAndViewTurnOnPanoramicScreen),
    PK_FIELD(A, "action_player_move_and_view_turn_off_panoramic_screen", 1, PK_FLAG8, bPlayerMoveAndViewTurnOffPanoramicScreen),
    PK_FIELD(A, "action_player_move_and_view_turn_on_bezier_walk", 1, PK_FLAG8, bPlayerMoveAndViewTurnOnBezierWalk),
    PK_TEXTF(A, "action_player_move_and_view_bezier_to_walk_on", 1, szPlayerMoveAndViewBezierToWalkOn, 63, "action_player_move_and_view_bezier_to_walk_on"),
    PK_FIELD(A, "action_player_move_and_view_turn_off_bezier_walk", 1, PK_FLAG8, bPlayerMoveAndViewTurnOffBezierWalk),
    PK_FIELD(A, "action_player_move_and_view_turn_on_look_at", 1, PK_FLAG8, bPlayerMoveAndViewTurnOnLookAt),
    PK_TEXTF(A, "action_player_move_and_view_object_to_look_at", 1, szPlayerMoveAndViewObjectToLookAt, 63, "action_player_move_and_view_object_to_look_at"),
    PK_FIELD(A, "action_player_move_and_view_turn_off_look_at", 1, PK_FLAG8, bPlayerMoveAndViewTurnOffLookAt),
    PK_FIELD(A, "action_player_move_and_view_look_at_angle_degrees", 1, PK_FLOAT, fPlayerMoveAndViewLookAtAngleDegrees),
    PK_FIELD(A, "action_player_move_and_view_turn_on_bw_postprocess", 1, PK_FLAG8, bPlayerMoveAndViewTurnOnBwPostprocess),
    PK_FIELD(A, "action_player_move_and_view_turn_off_bw_postprocess", 1, PK_FLAG8, bPlayerMoveAndViewTurnOffBwPostprocess),
    PK_TEXTF(A, "action_player_move_and_view_add_object_to_bw_postprocess", 1, szPlayerMoveAndViewAddObjectToBwPostprocess, 63, "action_player_move_and_view_add_object_to_bw_postprocess"),
    PK_TEXTF(A, "action_player_move_and_view_add_character_to_bw_postprocess", 1, szPlayerMoveAndViewAddCharacterToBwPostprocess, 63, "action_player_move_and_view_add_character_to_bw_postprocess"),
    PK_FIELD(A, "action_render_params_delete_sector", 1, PK_INT, iDeleteSector),
    PK_FIELD(A, "action_fov_multiplier", 1, PK_FLOAT, fFovMultiplier),
    PK_FIELD(A, "action_checkpoint_checkpoint", 1, PK_FLAG8, bCheckpoint),
    PK_TEXTF(A, "action_after_pickup", 1, szAfterPickup, 63, "action_after_pickup"),
    PK_FIELD(A, "action_respawn_shoots_only_above", 1, PK_FLAG8, bRespawnShootsOnlyAbove),
    PK_TEXTF(A, "action_after_herostick", 1, szAfterHeroStick, 63, "action_after_herostick"),
    PK_FIELD(A, "action_player_move_and_view_fades", 1, PK_FLAG8, bPlayerMoveAndViewFades0),
    PK_FIELD(A, "action_player_move_and_view_fades", 2, PK_FLOAT, fPlayerMoveAndViewFades1),
    PK_FIELD(A, "action_player_move_and_view_fades", 3, PK_FLAG8, bPlayerMoveAndViewFades2),
    PK_FIELD(A, "action_player_move_and_view_fades", 4, PK_FLOAT, fPlayerMoveAndViewFades3),
    PK_FIELD(A, "action_player_move_and_view_motion_blur", 1, PK_FLAG8, bPlayerMoveAndViewMotionBlur0),
    PK_FIELD(A, "action_player_move_and_view_motion_blur", 2, PK_FLAG8, bPlayerMoveAndViewMotionBlur1),
    PK_FIELD(A, "action_player_move_and_view_mouse_inertia", 1, PK_FLAG8, bPlayerMoveAndViewMouseInertia0),
    PK_FIELD(A, "action_player_move_and_view_mouse_inertia", 2, PK_FLOAT, fPlayerMoveAndViewMouseInertia1),
    PK_FIELD(A, "action_player_move_and_view_mouse_inertia", 3, PK_FLAG8, bPlayerMoveAndViewMouseInertia2),
    PK_FIELD(A, "action_switch_to_lorianne", 1, PK_FLAG8, bSwitchToLorianne),
    PK_FIELD(A, "action_switch_to_rusk", 1, PK_FLAG8, bSwitchToRusk),
    PK_FIELD(A, "action_player_move_and_view_turn_on_monochromatic", 1, PK_FLAG8, bPlayerMoveAndViewTurnOnMonochromatic),
    PK_FIELD(A, "action_player_move_and_view_turn_off_monochromatic", 1, PK_FLAG8, bPlayerMoveAndViewTurnOffMonochromatic),
    PK_FIELD(A, "action_player_move_and_view_allow_hero_stick", 1, PK_FLAG8, bPlayerMoveAndViewAllowHeroStick),
    PK_FIELD(A, "action_player_move_and_view_forbid_hero_stick", 1, PK_FLAG8, bPlayerMoveAndViewForbidHeroStick),
    PK_FIELD(A, "action_full_ammo", 1, PK_FLAG8, bFullAmmo),
    PK_FIELD(A, "action_end_game", 1, PK_FLAG8, bEndGame),
    PK_TEXTF(A, "action_start_level_on_hs", 1, szStartLevelOnHs, 63, "action_start_level_on_hs"),
    PK_FIELD(A, "action_respawn_ragdoll_physics_on_death", 1, PK_FLAG8, bRespawnRagdollPhysicsOnDeath),
    PK_TEXTF(A, "action_direction_pointer_to", 1, szDirectionPointerTo, 63, "action_direction_pointer_to"),
    PK_FIELD(A, "action_respawn_forbid_hat", 1, PK_FLAG8, bRespawnForbidHat),
    PK_TEXTF(A, "action_radio_radio", 1, szRadio, 63, "action_radio_radio"),
    PK_FIELD(A, "action_player_move_and_view_turn_on_bezier2_walk_use_running_mode", 1, PK_FLAG8, bPlayerMoveAndViewTurnOnBezier2WalkUseRunningMode),
    PK_FIELD(A, "action_countdown_turn_on", 1, PK_FLAG8, bCountdownTurnOn),
    PK_FIELD(A, "action_countdown_time_in_seconds", 1, PK_FLOAT, fCountdownTimeInSeconds),
    PK_TEXTF(A, "action_countdown_action_on_finish", 1, szCountdownActionOnFinish, 63, "action_countdown_action_on_finish"),
    PK_FIELD(A, "action_countdown_turn_off", 1, PK_FLAG8, bCountdownTurnOff),
    PK_TEXTF(A, "action_respawn_force_skinmesh", 0, szRespawnForceSkinmesh, 255, "action_respawn_force_skinmesh"),
    PK_FIELD(A, "action_camera_positioning", 1, PK_FLAG8, CameraPositioning.bOn),
    PK_ELEM(A, "action_camera_positioning", 2, PK_FLOAT, CameraPositioning.fParams, 0),
    PK_ELEM(A, "action_camera_positioning", 3, PK_FLOAT, CameraPositioning.fParams, 1),
    PK_ELEM(A, "action_camera_positioning", 4, PK_FLOAT, CameraPositioning.fParams, 2),
    PK_ELEM(A, "action_camera_positioning", 5, PK_FLOAT, CameraPositioning.fParams, 3),
    PK_ELEM(A, "action_camera_positioning", 6, PK_FLOAT, CameraPositioning.fParams, 4),
    PK_ELEM(A, "action_camera_positioning", 7, PK_FLOAT, CameraPositioning.fParams, 5),
    PK_FIELD(A, "action_camera_positioning", 8, PK_FLAG8, CameraPositioning.bFlag),
    PK_FIELD(A, "action_camera1_positioning_motion_blur", 1, PK_FLAG8, CameraPositioning.bMotionBlur),
    PK_FIELD(A, "action_constant_shake_screen", 1, PK_FLAG8, ConstantShake.bOn),
    PK_FIELD(A, "action_constant_shake_params", 1, PK_FLOAT, ConstantShake.fPitchAmplitude),
    PK_FIELD(A, "action_constant_shake_params", 2, PK_FLOAT, ConstantShake.fPitchPeriod),
    PK_FIELD(A, "action_constant_shake_params", 3, PK_FLOAT, ConstantShake.fYawAmplitude),
    PK_FIELD(A, "action_constant_shake_params", 4, PK_FLOAT, ConstantShake.fYawPeriod),
    PK_FIELD(A, "action_constant_shake_params", 5, PK_FLOAT, ConstantShake.fRollAmplitude),
    PK_FIELD(A, "action_constant_shake_params", 6, PK_FLOAT, ConstantShake.fRollPeriod),
    PK_FIELD(A, "action_constant_shake_range", 1, PK_FLOAT, ConstantShake.fRange),
    PK_FIELD(A, "action_short_shake_screen", 1, PK_FLAG8, ShortShake.bOn),
    PK_FIELD(A, "action_short_shake_params", 1, PK_FLOAT, ShortShake.fPitchAmplitude),
    PK_FIELD(A, "action_short_shake_params", 2, PK_FLOAT, ShortShake.fPitchPeriod),
    PK_FIELD(A, "action_short_shake_params", 3, PK_FLOAT, ShortShake.fYawAmplitude),
    PK_FIELD(A, "action_short_shake_params", 4, PK_FLOAT, ShortShake.fYawPeriod),
    PK_FIELD(A, "action_short_shake_params", 5, PK_FLOAT, ShortShake.fRollAmplitude),
    PK_FIELD(A, "action_short_shake_params", 6, PK_FLOAT, ShortShake.fRollPeriod),
    PK_FIELD(A, "action_short_shake_params", 7, PK_FLOAT, ShortShake.fRange),
    PK_FIELD(A, "action_short_shake_params", 8, PK_FLOAT, ShortShake.fDuration),
};

}

// Applies one script line to a block owned by the caller and returns what the keyword lookup
// reports. A null block or line gives false with nothing changed. Fields that the line does not
// address keep their values, which lets a script build up an action over many calls on the same
// block.
bool ApplyActionParamsLine(EActionParams* params, const char* line) {
    if (!params || !line) return false;
    // Drops the values of an earlier positioning line before the new one is read: if fParams[5]
    // had been set to 9, it is back at 6 unless this line supplies it. The reset also clears
    // bMotionBlur, so a line for "action_camera1_positioning_motion_blur" has to come after the
    // positioning line to last. The shake groups get no such reset.
    if (IsKeyword(line, "action_camera_positioning")) params->CameraPositioning = ECameraPositioningParams();
    // The row count is taken from the array itself, so rows can be added or removed without
    // changing a number here.
    return ApplyParamKeywords(kActionKeywords, sizeof kActionKeywords / sizeof kActionKeywords[0], params, line);
}

// Changes the settings of an object by reading, editing and writing back its whole block. The line
// is applied to a local copy, so other settings of the object survive and a line that isn't
// accepted changes nothing on it. Every call copies the full struct in both directions; for many
// lines at once, calling ApplyActionParamsLine on one block and storing it at the end does less
// work.
bool ApplyObjectActionLine(HOBJECT object, const char* line) {
    if (!object || !line) return false;
    EActionParams params;
    // The current settings must be fetched before the line is applied. Starting from the
    // constructor's defaults instead would make each line wipe out what earlier lines had set.
    Engine.GetActionParams(object, &params);
    // Returning here skips the write, which also discards a camera positioning reset that was
    // already made on the local copy.
    if (!ApplyActionParamsLine(&params, line)) return false;
    Engine.SetActionParams(object, &params);
    return true;
}
