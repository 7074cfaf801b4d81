// Triggers and actions of world objects: the commands an action runs, the motion it plays (a move,
// rotations, a door with its knob), the direction pointer and camera positioning.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "characters/SkinMesh.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "game/GameServices.h"
#include "physics/RigidBodySimulation.h"
#include "render/FX.h"
#include "render/Mesh.h"
#include "render/PostProcess.h"

namespace {

// Runs the actions attached to world objects and plays their motion over the following frames.
// RunAction tests whether an action may run, carries out its one-off commands in a fixed order and
// leaves the object marked running. UpdateTriggers, called with the object's action parameters
// set, starts actions by the player's nearness and passes running ones to UpdateActionMotion,
// which moves, turns or swings the object and flips m_bActionState when nothing moves any more.
// That state decides whether the next run goes out or comes back. The camera settings an action
// starts are stepped separately by UpdateCameraPositioning.
const float kTriggerReach = 320.0f;
const float kMovingObjectNear = 512.0f;
const float kMinMoveVector = 0.001f;
const float kMinTimeSpeed = 0.01f;
const float kBezierRampSeconds = 2.0f;
const float kDefaultCoCSize = 6.0f;
const float kPushLift = 0.1f;
const int kPathSize = 256;
const float kRadiansPerDegree = 3.14159265358979f / 180.0f;

void DebugPrint(const char* a, const char* b = "", const char* c = "") {
    if (Settings.Debug) Console.Print_sss(a, b, c);
}

// The object must not be null; callers that look one up by name test it first.
bool IsSkinned(HOBJECT o) { return o->m_iType == OT_SKINMESH; }

void PrintFormatted(const char* format, float a, float b) {
    char line[160];
    std::snprintf(line, sizeof line, format, static_cast<double>(a), static_cast<double>(b));
    Console.Print(line);
}

// Moves value towards target by step; true once it is there.
bool StepTowards(float* value, float target, float step) {
    // Overshoot is clamped, so the exact comparison at the end is reliable: 5 towards 6 by 2 gives
    // 7, then 6, and returns true. A value already at its target takes the second branch, steps
    // below it and is clamped back. The step must not be negative.
    if (*value < target) {
        *value += step;
        if (*value >= target) *value = target;
    } else {
        *value -= step;
        if (*value <= target) *value = target;
    }
    return *value == target;
}

// Reads the object's present parameters first and replaces only the start node, so the lap count
// and the other settings survive the write back.
void MoveOnBezier(HOBJECT o, const char* startNode) {
    EBezierMovingParams params;
    Engine.GetBezierMovingParams(o, &params);
    BoundedCopy(params.szStartNodeName, sizeof params.szStartNodeName, startNode);
    Engine.SetBezierMovingParams(o, &params);
    Engine.StartBezierMoving(o);
}

void ReleaseForcedCameraOf(HOBJECT o) {
    // The object's own flag is not enough: another action may have pointed the camera elsewhere
    // since, and that view must stay.
    if (o->m_bCameraForcedByAction && Engine.m_hForcedCameraAt == o) Engine.ForceCameraToLook(nullptr, nullptr);
}

// The action runs only while it is on, not already running and allowed by its trigger, its run-once
// flag, its script variables and its pause since the last run.
bool ActionMayRun(HOBJECT o, bool fromTrigger) {
    // A running object is refused here, which is what stops a chain of actions from looping.
    // m_bActionRunning stays set until the motion ends, so a second call during a move is dropped,
    // not queued.
    if (!o || !o->m_bUsed || o->m_bDeletePending || o->m_bActionRunning || !o->m_pActionParams) return false;
    const EActionParams& a = *o->m_pActionParams;
    // The player-trigger permission matters only for calls from the trigger; a call by name, by
    // another action or by the door timer passes without it.
    if (!a.bActionOn || (fromTrigger && !a.bPlayerTrigger) || (a.bRunOnce && o->m_bActionRanOnce)) return false;
    // An empty variable name means no condition. Both variable tests must pass when both names are
    // given.
    if (a.szIfSet[0] && !GameAI.GetVariable(a.szIfSet)) {
        DebugPrint("Jest ActionIf ", a.szIfSet, " a zmienna nie ustawiona, wychodze!");
        return false;
    }
    if (a.szActionIfNotSet[0] && GameAI.GetVariable(a.szActionIfNotSet)) {
        DebugPrint("Jest ActionIfNot ", a.szActionIfNotSet, " a zmienna ustawiona, wychodze!");
        return false;
    }
    // With a pause of 5, a call 3 seconds after the last run is refused and one at exactly 5 is
    // let through. Zero or less means no pause.
    if (a.fNextRunAfter > 0.0f && a.fNextRunAfter > o->m_fTimeSinceAction) {
        if (Settings.Debug)
            PrintFormatted("Czas od ost. uruchomienia: %f; wymagany: %f", o->m_fTimeSinceAction, a.fNextRunAfter);
        return false;
    }
    return true;
}

}

// Runs as a direct call, not as a trigger, so it also reaches actions the player cannot set off.
// An unknown name does nothing.
void EEngineObject::RunActionByName(const char* name) {
    if (HOBJECT o = Engine.FindObject(name, false)) RunAction(o, false);
}

// BeginActionRun and EndActionRun must stay paired, with no return between them, or the deletion
// count would remain raised. The parameters are held by reference through all the steps, which
// relies on that deferral.
void EEngineObject::RunAction(HOBJECT o, bool fromTrigger) {
    if (!ActionMayRun(o, fromTrigger)) return;
    const EActionParams& a = *o->m_pActionParams;
    BeginActionRun(o);
    // Taken once, so every step sees the same direction: false for the way out, true for the way
    // back. The flip comes later, in UpdateActionMotion.
    const bool state = o->m_bActionState != 0;
    RunWorldCommands(o, a);
    RunObjectCommands(o, a);
    RunMotionCommands(o, a, state);
    RunScriptCommands(o, a);
    ApplyActionState(o, a, state);
    HandActionOn(o, a, fromTrigger);
    PositionActionCamera(o, a);
    EndActionRun(o);
}

void EEngineObject::BeginActionRun(HOBJECT o) {
    DebugPrint(o->m_szName, " w srodku, uruchamiam akcje");
    if (Settings.raporttechs) {
        char line[128];
        std::snprintf(line, sizeof line, "%s w srodku, uruchamiam akcje", o->m_szName);
        Trace(line);
    }
    // The acceleration in StepActionRotation is measured from this time, so each run starts again
    // from the base speed.
    o->m_fActionTime = 0.0f;
    o->m_bActionRanOnce = 1;
    o->m_fTimeSinceAction = 0.0f;
    // Marked running before its commands: an action that comes back to itself, directly or through
    // others or a death, finds it running and stops there.
    o->m_bActionRunning = 1;
    // Nothing the commands delete is freed before the run ends.
    ++m_iDeferDeletions;
}

void EEngineObject::RunWorldCommands(HOBJECT o, const EActionParams& a) {
    char path[kPathSize];
    if (a.iDeleteSector) DeleteSector(a.iDeleteSector);
    // The object list is cleared only if the script has not already switched the effect on, so a
    // second action can add to a list in use. The object named below is added after this,
    // otherwise the clearing would drop it.
    if (a.bPlayerMoveAndViewTurnOnBwPostprocess) {
        if (!PostProcess.IsBWOnByScript()) PostProcess.ClearBWObjects();
        PostProcess.TurnOnBW(true);
    }
    if (a.bPlayerMoveAndViewTurnOffBwPostprocess) PostProcess.TurnOffBW(true);
    if (a.szPlayerMoveAndViewAddObjectToBwPostprocess[0])
        PostProcess.AddBWObject(Engine.FindObject(a.szPlayerMoveAndViewAddObjectToBwPostprocess, false));
    // Zero means the action does not set this value; several numeric fields here follow the same
    // rule.
    if (a.fFovMultiplier > 0.0f) Settings.FOVMultiplier = a.fFovMultiplier;
    if (a.szSoundAmbientSound[0] && DataPath(a.szSoundAmbientSound, path, sizeof path)) {
        DebugPrint("Ambient Sound ", path);
        SetAmbientSound(path, a.fSoundVolumeAmbientSound);
    }
    if (a.bUseRenderParams) {
        if (a.fRenderParamsFarz != 0.0f) Camera.SetFarZ(a.fRenderParamsFarz);
        // The states work in pairs, with the odd index switching off and the even one before it
        // switching on. Off is tested first, so if both of a pair are set the feature ends up on.
        const uint8_t* s = a.bRenderParamsStates;
        if (s[5]) Settings.DrawWater = false;
        if (s[4]) Settings.DrawWater = true;
        if (s[3]) {
            Settings.DrawShadowcasterLitObjects = false;
            DebugPrint(o->m_szName, " wylacza render obiektow Shadowcasted");
        }
        if (s[2]) {
            Settings.DrawShadowcasterLitObjects = true;
            DebugPrint(o->m_szName, " wlacza render obiektow Shadowcasted");
        }
        if (s[1]) {
            Settings.DrawSkylightLitObjects = false;
            DebugPrint(o->m_szName, " wylacza render obiektow SkyLight");
        }
        if (s[0]) {
            Settings.DrawSkylightLitObjects = true;
            DebugPrint(o->m_szName, " wlacza render obiektow Skylight");
        }
        // A first entry of zero marks an empty sector list. Both lists are read only when
        // bUseRenderParams is set.
        if (a.iShowSectors[0]) ShowSectors(a.iShowSectors);
        if (a.iHideSectors[0]) HideSectors(a.iHideSectors);
    }
    // Values up to 0.01 count as not given, so an action cannot bring time to a halt through this
    // field. The console variable is written too, to keep it equal to the setting.
    if (a.fGlobalTimeSpeed > kMinTimeSpeed) {
        if (Settings.Debug) Console.Print_sf("Setting GlobalTimeSpeed to ", a.fGlobalTimeSpeed);
        Settings.GlobalTimeSpeed = a.fGlobalTimeSpeed;
        Console.SetVar("GlobalTimeSpeed", a.fGlobalTimeSpeed);
    }
}

void EEngineObject::RunObjectCommands(HOBJECT o, const EActionParams& a) {
    if (a.szSwitchGreenPointFor[0]) {
        if (HOBJECT t = Engine.FindObject(a.szSwitchGreenPointFor, false)) {
            // The message is chosen before the flip, so a point that is on now is reported as
            // going OFF.
            DebugPrint("Przelaczam green point dla ", t->m_szName,
                       t->m_bGreenPoint ? " w pozycje OFF." : " w pozycje ON.");
            t->m_bGreenPoint = !t->m_bGreenPoint;
        } else {
            DebugPrint("Przelaczanie green point dla ", a.szSwitchGreenPointFor, " FAILED - nie ma obiektu!");
        }
    }
    if (a.szSwitchRedPointFor[0]) {
        if (HOBJECT t = Engine.FindObject(a.szSwitchRedPointFor, false)) {
            DebugPrint("Przelaczam red point dla ", t->m_szName, t->m_bRedPoint ? " w pozycje OFF." : " w pozycje ON.");
            t->m_bRedPoint = !t->m_bRedPoint;
        }
    }
    if (a.bSwitchLight && (o->m_iType == OT_LIGHT || o->m_iType == OT_PROJECTOR)) {
        o->m_bLightOn = !o->m_bLightOn;
        // The attached effect is fetched by pointer and serial together, so a slot that has passed
        // to another effect is not touched.
        if (strFXParticle* fx = FX.GetLive(o->m_pFX, o->m_dwFXSerial)) fx->m_bVisible = o->m_bLightOn != 0;
    }
    if (a.bSwitchBlinking && o->m_pLightBlinkingParams) {
        ELightBlinkingParams& blink = *o->m_pLightBlinkingParams;
        blink.bBlinking = !blink.bBlinking;
        // Blinking may stop at any brightness, so the base power and the effect's colour are put
        // back.
        if (!blink.bBlinking) {
            o->m_fLightPower = o->m_fLightPowerBase;
            if (strFXParticle* fx = FX.GetLive(o->m_pFX, o->m_dwFXSerial)) fx->m_dwColor = 0xFFFFFFFF;
        }
    }
    if (a.szDirectionPointerTo[0]) SetDirectionPointer(a.szDirectionPointerTo);
    if (a.szTeleportObjectHere[0]) {
        DebugPrint("Chce teleportowac tu obiekt ", a.szTeleportObjectHere);
        if (HOBJECT t = Engine.FindObject(a.szTeleportObjectHere, false)) {
            DebugPrint("Obiekt znaleziony");
            // A Bezier move in progress is stopped before the new position is set, so that the
            // path does not compete with the teleport.
            if (t->m_BezierMovingParams.bEnabled && t->m_BezierMovingState.bMoving) Engine.StopBezierMoving(t);
            Engine.SetPosition(t, &o->m_vPosition);
            if (a.bTeleportWithMyRotation) Engine.SetOrientation(t, &o->m_Orientation);
            t->m_fOcclusionTimer = 0.0f;
        } else {
            DebugPrint("Nie ma obiektu do teleportacji!");
        }
    }
    // The same object cannot start the shake twice in a row; here m_hLastShaker changes only when
    // a different object shakes the screen. The constant shake is tied to the object, the short
    // one to its position at this moment.
    if (a.bShakeScreen && o != m_hLastShaker) {
        DebugPrint(o->m_szName, " ustawia shake screen.");
        if (a.ConstantShake.bOn) Camera.StartConstantShake(&a.ConstantShake, o);
        if (a.ShortShake.bOn) Camera.StartShortShake(&a.ShortShake, o->m_vPosition);
        m_hLastShaker = o;
    }
    if (a.szRemoveJointsFor[0])
        if (HOBJECT t = Engine.FindObject(a.szRemoveJointsFor, false)) RigidBodySimulation.RemoveJointsOfObject(t);
}

void EEngineObject::RunMotionCommands(HOBJECT o, const EActionParams& a, bool state) {
    // The default animation belongs to the way out and the destination animation to the way back,
    // so one run plays at most one of them.
    if (a.szDefaultSetAnimation[0] && !state && IsSkinned(o))
        Engine.PlayAnimation(o, a.szDefaultSetAnimation, a.bSetDefaultAnimationLoop, 0.0f);
    if (a.szDestinationSetAnimation[0] && state && IsSkinned(o))
        Engine.PlayAnimation(o, a.szDestinationSetAnimation, a.bSetDestinationAnimationLoop, 0.0f);
    if (a.szSetAnimForObjectName[0]) {
        HOBJECT t = Engine.FindObject(a.szSetAnimForObjectName, false);
        if (!t)
            Console.Print_sss("SetAnimFor ", a.szSetAnimForObjectName, " nie ma obiektu!");
        else if (IsSkinned(t))
            Engine.PlayAnimation(t, a.szSetAnimForAnimationName, a.bLoopAnimFor, 0.0f);
        else
            Console.Print_sss("SetAnimFor ", a.szSetAnimForObjectName, " - obiekt nie jest skinmeshem!");
    }
    if (a.szStartMovingOnDifferentBezier[0]) {
        DebugPrint("StartMovingOnDifferentBezier ", a.szStartMovingOnDifferentBezier);
        MoveOnBezier(o, a.szStartMovingOnDifferentBezier);
    }
    if (a.szMakeObjectMoveOnBezierObjectName[0] && a.szMakeObjectMoveOnBezierBezierName[0]) {
        if (HOBJECT t = Engine.FindObject(a.szMakeObjectMoveOnBezierObjectName, false)) {
            EBezierMovingParams params;
            Engine.GetBezierMovingParams(t, &params);
            // A lap count of 0 stands for the loop and 1 for a single pass. It must be stored
            // before MoveOnBezier, which reads the parameters back and changes only the start
            // node.
            params.iLaps = a.bMakeObjectMoveOnBezierLoop ? 0 : 1;
            Engine.SetBezierMovingParams(t, &params);
            MoveOnBezier(t, a.szMakeObjectMoveOnBezierBezierName);
        } else {
            Console.Print("Zmuszenie obiektu do ruchu na bezierze failed - nie ma obiektu!");
            Console.Print(a.szMakeObjectMoveOnBezierObjectName);
        }
    }
    if (a.bDoor0) StartDoor(o);
}

void EEngineObject::RunScriptCommands(HOBJECT o, const EActionParams& a) {
    char path[kPathSize];
    if (a.szConsolePrint[0]) Console.Print(a.szConsolePrint);
    if (a.szRunScript[0] && DataPath(a.szRunScript, path, sizeof path)) {
        DebugPrint("RunScript ", path);
        Console.Exec(path);
    }
    if (a.szPushObject[0]) {
        if (HOBJECT t = Engine.FindObject(a.szPushObject, false)) {
            DebugPrint("Kopie obiekt ", a.szPushObject);
            if (t->m_iType == OT_MESH) {
                D3DXVECTOR3 push(o->m_Orientation.m_vFront);
                // The lift is added after normalising, so it is a fixed share of the force: a
                // front of (1, 0, 0) becomes (1, 0.1, 0), and a force of 50 gives (50, 5, 0).
                D3DXVec3Normalize(&push, &push);
                push.y += kPushLift;
                push *= a.fPushObjForce;
                PutForceToObject(t, &push, false);
            }
        } else {
            Console.Print_sss(o->m_szName, " nie znalazl obiektu do kopniecia ", a.szPushObject);
        }
    }
    if (a.szKillObject[0]) {
        if (HOBJECT t = Engine.FindObject(a.szKillObject, false)) {
            // Without a delay the death is handled inside this run, and anything it deletes is
            // kept until the run ends. With a delay only the object's death timer is set.
            if (a.fKillDelay <= 0.0f) {
                DebugPrint("Zabijam obiekt ", a.szKillObject);
                HandleDeath(t);
            } else {
                DebugPrint("Wlaczam oczekiwanie na smierc dla ", a.szKillObject);
                t->m_fDeathTimer = a.fKillDelay;
            }
        }
    }
}

void EEngineObject::ApplyActionState(HOBJECT o, const EActionParams& a, bool state) {
    char path[kPathSize];
    // The way out starts from rest, so the offset and angles left by earlier runs are cleared. The
    // way back must keep them, since it counts them down to zero.
    if (!state) {
        o->m_vActionOffset = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        o->m_fActionDistance = 0.0f;
        for (float& angle : o->m_fActionRotation) angle = 0.0f;
        if (a.szDefaultSetFx[0]) Engine.SetAttachedFX(o, a.szDefaultSetFx);
    }
    if (state && a.szDefaultUnsetFx[0]) Engine.SetAttachedFX(o, a.szDefaultUnsetFx);
    // The activate sound goes with the way out and the deactivate sound with the way back.
    const char* sound = state ? a.szSoundsDeactivate : a.szSoundsActivate;
    if (sound[0] && DataPath(sound, path, sizeof path)) {
        const D3DVECTOR at = {o->m_vPosition.x, o->m_vPosition.y, o->m_vPosition.z};
        SoundMgr.PlaySound(path, &at, a.fSoundsRange);
    }
    if (a.szPlayMusic[0] && DataPath(a.szPlayMusic, path, sizeof path)) GamePlayMusic(path);
    if (a.szStartWorld[0] && DataPath(a.szStartWorld, path, sizeof path)) {
        DebugPrint("Dodaje Engine.m_WorldToStart ", path);
        Engine.SetWorldToStart(path);
    }
    // The default pair is applied on the way out and the destination pair on the way back. Setting
    // comes before unsetting, so the order matters if both name the same variable.
    const char* set = state ? a.szDestSet : a.szDefaultSet;
    const char* unset = state ? a.szDestUnset : a.szDefaultUnset;
    if (set[0]) GameAI.SetVariable(set, o);
    if (unset[0]) GameAI.UnsetVariable(unset, o);
}

void EEngineObject::HandActionOn(HOBJECT o, const EActionParams& a, bool fromTrigger) {
    if (a.szActivateAiAction[0]) {
        DebugPrint("ActivateAIAction ", a.szActivateAiAction);
        GameAI.RunScriptActionByName(a.szActivateAiAction);
    }
    if (a.szRespawnCharacterName[0]) {
        DebugPrint("Respawnuje postac z id ", a.szRespawnCharacterName);
        RespawnCharacter(o);
    }
    // Only direct calls toggle the Bezier motion; the player's nearness does not. A standing
    // object is brought up to full speed and a moving one slowed to a stop, each over two seconds.
    if (a.bSwitchMovingOnAction && !fromTrigger) {
        if (!Engine.IsBezierMoving(o))
            Engine.SpeedBezierToFull(o, kBezierRampSeconds);
        else
            Engine.SlowBezierToStop(o, kBezierRampSeconds);
    }
    if (a.szAllowPassingBlockers[0]) {
        if (HOBJECT t = Engine.FindObject(a.szAllowPassingBlockers, false)) {
            DebugPrint("Wlaczam PassingThroughBlockers dla ", a.szAllowPassingBlockers);
            Engine.SetPassingThroughBlockers(t, true);
        } else {
            DebugPrint("Chce wlaczyc PassingThroughBlockers dla ", a.szAllowPassingBlockers, " ale nie ma obiektu!");
        }
    }
    if (a.szForbidPassingBlockers[0]) {
        if (HOBJECT t = Engine.FindObject(a.szForbidPassingBlockers, false)) {
            DebugPrint("Wylaczam PassingThroughBlockers dla ", a.szForbidPassingBlockers);
            Engine.SetPassingThroughBlockers(t, false);
        } else {
            DebugPrint("Chce wylaczyc PassingThroughBlockers dla ", a.szForbidPassingBlockers, " ale nie ma obiektu!");
        }
    }
    if (a.szGiveActionToMesh[0]) {
        // A delayed hand-over is only noted here; UpdateActionMotion counts the timer up and fires
        // it. With no delay the other action is fired at once, nested inside this run.
        if (a.fGiveActionToDelay != 0.0f) {
            DebugPrint("Mesh wola spauzowane przekazanie akcji na ", a.szGiveActionToMesh);
            if (Settings.Debug) Console.Print_sf("Pauza: ", o->m_fGiveActionTimer);
            o->m_bGiveActionPending = 1;
            o->m_fGiveActionTimer = 0.0f;
        } else {
            DebugPrint("Mesh wola przekazanie akcji na ", a.szGiveActionToMesh);
            Engine.FireObjectAction(a.szGiveActionToMesh, false);
        }
    }
}

void EEngineObject::PositionActionCamera(HOBJECT o, const EActionParams& a) {
    // Cleared first, so that a flag from an earlier run cannot make the end of this one release a
    // camera it did not force.
    o->m_bCameraForcedByAction = 0;
    if (a.bUseCameraPositioning) {
        if (Settings.Debug > 2) Console.Print_ss("bUseCameraPositioning ", a.szCameraPositionMesh);
        if (HOBJECT from = Engine.FindObject(a.szCameraPositionMesh, false)) {
            Engine.ForceCameraToLook(from, o);
            o->m_bCameraForcedByAction = 1;
        }
    }
    if (a.CameraPositioning.bOn) StartCameraPositioning(o);
}

void EEngineObject::EndActionRun(HOBJECT o) {
    // A count, not a flag, because actions can nest: deletions stay deferred until the outermost
    // run is over. m_bActionRunning is left set, so even an action without motion needs one pass
    // of UpdateActionMotion to finish and flip its state.
    --m_iDeferDeletions;
    DebugPrint(o->m_szName, " - wychodze z uruchomienia akcji OK.");
    if (Settings.raporttechs) {
        char line[128];
        std::snprintf(line, sizeof line, "%s - wychodze z uruchomienia akcji OK.", o->m_szName);
        Trace(line);
    }
}
void EEngineObject::UpdateTriggers(HOBJECT o) {
    const EActionParams& a = *o->m_pActionParams;
    // The pending hand-over is tested as well as the run, because its delay may outlast the
    // motion.
    if (o->m_bGiveActionPending || o->m_bActionRunning) UpdateActionMotion(o);
    // The update above may have fired another action that removed this object or its parameters,
    // so both are tested again before use.
    if (!o->m_bUsed || !o->m_pActionParams) return;
    if (a.bProximityTrigger && a.bPlayerTrigger && a.bActionOn && (!a.bRunOnce || !o->m_bActionRanOnce)) {
        const D3DXVECTOR3 d = o->m_vPosition - m_vPlayerPosition;
        const float distance = D3DXVec3Length(&d);
        // The larger reach wins: a range of 100 still triggers within 320, and a range of 500
        // within 500.
        if (distance < o->m_fRange || distance < kTriggerReach) {
            bool touches = true;
            if (!o->m_pRenderable)
                touches = false;
            else if (o->m_iType == OT_MESH)
                touches =
                    static_cast<EMesh*>(o->m_pRenderable)->SegmentHitsBox(&m_vPrevPlayerPosition, &m_vPlayerPosition);
            if (touches) RunAction(o, true);
        }
    }
    // Closes an open door by itself: with fDoor4 at 3, the return run is asked for once the door
    // has stood open for more than 3 seconds. Zero leaves it open. StartDoor resets the time at
    // each opening.
    if (a.bDoor0 && a.fDoor4 != 0.0f && o->m_bActionState && !o->m_bActionRunning) {
        o->m_fDoorOpenTime += m_fFrameTime;
        if (a.fDoor4 < o->m_fDoorOpenTime) RunAction(o, false);
    }
}

void EEngineObject::UpdateActionMotion(HOBJECT o) {
    if (!o || o->m_bDead || !o->m_pActionParams) return;
    const EActionParams& a = *o->m_pActionParams;
    if (o->m_bGiveActionPending) {
        o->m_fGiveActionTimer += m_fFrameTime;
        if (a.fGiveActionToDelay <= o->m_fGiveActionTimer) {
            // Cleared before firing, so that a chain leading back to this object can set a new
            // hand-over without losing it.
            o->m_bGiveActionPending = 0;
            Engine.FireObjectAction(a.szGiveActionToMesh, false);
        }
    }
    if (!o->m_bActionRunning) return;
    o->m_fActionTime += m_fFrameTime;
    const bool state = o->m_bActionState != 0;
    bool moving = false;

    // The first three values give only a direction, the fourth the speed and the fifth the
    // distance. The vector is normalised below, so its length has no effect beyond the minimum
    // that guards the division.
    D3DXVECTOR3 v(a.fMoving[0], a.fMoving[1], a.fMoving[2]);
    const float length = D3DXVec3Length(&v);
    const float speed = a.fMoving[3];
    // A move without speed would never arrive: it ends where it stands.
    if (length > kMinMoveVector && speed > 0.0f) {
        v /= length;
        const float distance = a.fMoving[4];
        // With speed 100, distance 50 and frames of 0.25 seconds, the first pass reaches 25 and is
        // still moving; the second reaches 50 and has arrived.
        if (!state && distance > o->m_fActionDistance) {
            o->m_fActionDistance += speed * m_fFrameTime;
            if (o->m_fActionDistance >= distance)
                o->m_fActionDistance = distance;
            else
                moving = true;
            o->m_vActionOffset = v * o->m_fActionDistance;
        } else if (state && o->m_fActionDistance != 0.0f) {
            // The way back shortens the same distance to zero, so a returning object retraces its
            // line.
            o->m_fActionDistance -= speed * m_fFrameTime;
            if (o->m_fActionDistance <= 0.0f)
                o->m_fActionDistance = 0.0f;
            else
                moving = true;
            o->m_vActionOffset = v * o->m_fActionDistance;
        }
    }
    // The second and third parameters are crossed over on their way into m_fActionRotation; code
    // reading those angles depends on this order.
    StepActionRotation(o, a.fRotation[0], &o->m_fActionRotation[0], &moving);
    StepActionRotation(o, a.fRotation[2], &o->m_fActionRotation[1], &moving);
    StepActionRotation(o, a.fRotation[1], &o->m_fActionRotation[2], &moving);
    if (a.bDoor0) UpdateDoor(o, &moving);
    // The run ends only when the move, all three rotations and the door report no motion in the
    // same pass. Flipping the state makes the next run go the other way.
    if (!moving) {
        o->m_bActionRunning = 0;
        o->m_bActionState = !o->m_bActionState;
        ReleaseForcedCameraOf(o);
    }
    if (o->m_fDistanceToPlayer < kMovingObjectNear && moving) GameSetMovingObjectNear();
    // The position is rebuilt from the spawn point and the whole offset, not added to the current
    // one, so rounding errors do not pile up. It is set on the last pass too, which puts the
    // object exactly at its end point.
    const D3DXVECTOR3 position = o->m_vSpawnPosition + o->m_vActionOffset;
    Engine.SetPosition(o, &position, true);
}

void EEngineObject::StepActionRotation(HOBJECT o, float target, float* angle, bool* moving) {
    // A target of zero means the action does not turn this axis.
    if (target == 0.0f) return;
    const EActionParams& a = *o->m_pActionParams;
    // The step grows with the time since the run began: acceleration 10, base speed 30, a frame of
    // 0.1 and 1 second elapsed give 1 + 3 = 4.
    const float inc = a.fRotationAcceleration * m_fFrameTime * o->m_fActionTime + a.fRotation[3] * m_fFrameTime;
    // A turn that does not advance would never arrive: the axis ends where it stands.
    if (inc <= 0.0f) return;
    if (!o->m_bActionState) {
        // Magnitudes are compared so that negative targets work the same way; an axis already
        // there no longer holds the run open while others finish.
        if (std::fabs(*angle) >= std::fabs(target)) return;
        if (target > 0.0f) {
            *angle += inc;
            if (*angle < target)
                *moving = true;
            else
                *angle = target;
        } else {
            *angle -= inc;
            if (*angle > target)
                *moving = true;
            else
                *angle = target;
        }
    } else if (*angle > 0.0f) {
        *angle -= inc;
        // On the way back the sign of the angle picks the direction, not the target. A step past
        // zero is clamped: 3 less 4 gives -1, which becomes 0.
        if (*angle > 0.0f)
            *moving = true;
        else
            *angle = 0.0f;
    } else if (*angle < 0.0f) {
        *angle += inc;
        if (*angle < 0.0f)
            *moving = true;
        else
            *angle = 0.0f;
    }
}

void EEngineObject::StartDoor(HOBJECT o) {
    const EActionParams& a = *o->m_pActionParams;
    // Only an opening run chooses a target; the closing run still needs the old one to work out
    // its speed.
    if (o->m_bActionState || !a.bDoor0) return;
    o->m_fDoorTarget = a.fDoor2;
    if (a.bDoor1) {
        const D3DXVECTOR3 ahead = o->m_vPosition + D3DXVECTOR3(o->m_Orientation.m_vFront);
        const D3DXVECTOR3 d1 = o->m_vPosition - m_vPlayerPosition;
        const D3DXVECTOR3 d2 = ahead - m_vPlayerPosition;
        const float away = std::fabs(a.fDoor2);
        // Makes the door swing by the side the player is on. With the door at the origin facing
        // (0, 0, 1) and the player at (0, 0, -2), the distances are 2 to the door and 3 to the
        // point ahead, so an angle of 90 becomes -90.
        o->m_fDoorTarget = D3DXVec3Length(&d1) < D3DXVec3Length(&d2) ? -away : away;
    }
    // The knob turns before the panel moves; UpdateDoor leaves the panel alone while this phase is
    // set.
    if (a.bKnobGeneral0) o->m_bKnobPhase = 1;
    o->m_fDoorOpenTime = 0.0f;
}

void EEngineObject::UpdateDoor(HOBJECT o, bool* moving) {
    const EActionParams& a = *o->m_pActionParams;
    const bool closing = o->m_bActionState != 0;
    if (o->m_bKnobPhase) {
        const float step = a.fKnobGeneral2 * m_fFrameTime;
        // A knob without speed gives way at once.
        if (step <= 0.0f) {
            o->m_bKnobPhase = 0;
        } else if (!closing) {
            *moving = true;
            // Motion is reported even on the pass where the knob arrives; otherwise the run could
            // end before the panel has begun to swing.
            if (StepTowards(&o->m_fKnobAngle, a.fKnobGeneral1, step)) o->m_bKnobPhase = 0;
        } else if (StepTowards(&o->m_fKnobAngle, 0.0f, step)) {
            // When closing, the knob comes last, so its arrival at zero reports no motion and lets
            // the run finish.
            o->m_bKnobPhase = 0;
        } else {
            *moving = true;
        }
    } else if (a.fDoor3 > 0.0f) {
        const float r = o->m_fDoorTarget != 0.0f ? o->m_fDoorAngle / o->m_fDoorTarget : 0.0f;
        if (!closing) {
            // Opening speeds up from half the set speed to one and a half times it. With a target
            // of 90 and an angle of 45 the factor is 1, so speed 60 and a frame of 0.5 add 30. A
            // zero target uses 1 and avoids the division.
            const float f = o->m_fDoorTarget != 0.0f ? r + 0.5f : 1.0f;
            if (!StepTowards(&o->m_fDoorAngle, o->m_fDoorTarget, a.fDoor3 * m_fFrameTime * f)) *moving = true;
        } else if (o->m_fDoorAngle != 0.0f) {
            // Closing mirrors this: half speed when fully open, rising towards one and a half
            // times near the shut position.
            const float f = o->m_fDoorTarget != 0.0f ? (1.0f - r) + 0.5f : 1.0f;
            *moving = true;
            // Once the panel is shut the knob phase starts for the next pass. Motion was reported
            // just above, so the run stays alive for it.
            if (StepTowards(&o->m_fDoorAngle, 0.0f, a.fDoor3 * m_fFrameTime * f) && a.bKnobGeneral0)
                o->m_bKnobPhase = 1;
        }
    }
    // Each pass starts from the tie orientation and applies the whole angle, so the turns do not
    // accumulate on the current orientation.
    EOrientation orientation = o->m_TieOrientation;
    const float down[3] = {0.0f, -1.0f, 0.0f};
    orientation.RotateAxis(down, o->m_fDoorAngle * kRadiansPerDegree);
    Engine.SetOrientation(o, &orientation);
    // Placed after the door has been turned, because the knob follows the door's new orientation
    // and socket.
    if (a.bKnobGeneral0) PlaceKnob(o, a);
}

void EEngineObject::PlaceKnob(HOBJECT door, const EActionParams& a) {
    HOBJECT knob = Engine.FindObject(a.szKnobObject, false);
    D3DXVECTOR3 socket;
    // Without the knob object or the socket, the knob stays where it is and the door moves on its
    // own.
    if (!knob || !Engine.GetSocketPosition(door, a.szKnobSocket, &socket, nullptr)) return;
    EOrientation orientation = door->m_Orientation;
    orientation.RotateAxis(orientation.m_vFront, door->m_fKnobAngle * kRadiansPerDegree);
    Engine.SetPositionAndOrientation(knob, &socket, &orientation);
}

void EEngineObject::RespawnCharacter(HOBJECT o) {
    const EActionParams& a = *o->m_pActionParams;
    if (!a.szRespawnCharacterName[0]) {
        Console.Print("EEngineObject::RespawnCharacter nie ma name!");
        return;
    }
    DebugPrint("EngineObject.RespawnCharacter ", a.szRespawnCharacterName);
    const char* phase = (rand() & 1) ? a.szRespawnCharacterPhase0 : a.szRespawnCharacterPhase1;
    DebugPrint("Respawn phase randomised to ", phase);
}

void EEngineObject::SetDirectionPointer(const char* name) {
    // Cleared before the lookup, so an empty or unknown name switches the pointer off. The name is
    // stored only together with a found target.
    m_hDirectionPointerTarget = nullptr;
    m_szDirectionPointerName[0] = '\0';
    if (!name || !name[0]) return;
    DebugPrint("Setting direction pointer to ", name);
    if (HOBJECT target = Engine.FindObject(name, false)) {
        m_hDirectionPointerTarget = target;
        DebugPrint("Object found and set as target.");
        BoundedCopy(m_szDirectionPointerName, sizeof m_szDirectionPointerName, name);
    } else {
        DebugPrint("Object not found, resetting direction pointer.");
    }
}

void EEngineObject::StartCameraPositioning(HOBJECT o) {
    const EActionParams& a = *o->m_pActionParams;
    if (!a.CameraPositioning.bOn) return;
    // Copied, so the camera steps of later frames do not depend on the object or its parameters.
    m_CameraPositioning = a.CameraPositioning;
    PostProcess.SetCoCSize(m_CameraPositioning.fParams[5]);
    // The field of view returns to the normal setting first, so UpdateCameraPositioning steps from
    // a known value.
    Settings.CurrentFOV = Settings.FOV;
    Camera.SetupCamera();
    m_bCameraPositioning = true;
}

void EEngineObject::UpdateCameraPositioning() {
    if (!m_bCameraPositioning && !Engine.m_bCameraForced) return;
    // The end of the forced camera also ends the positioning: view angle, roll and focus go back
    // to their defaults. With the flag cleared, the next call leaves at the first test.
    if (!Engine.m_bCameraForced) {
        Settings.CurrentFOV = Settings.FOV;
        m_fCameraRoll = 0.0f;
        PostProcess.SetCoCSize(kDefaultCoCSize);
        m_bCameraPositioning = false;
        m_CameraPositioning.bMotionBlur = 0;
        return;
    }
    const float* p = m_CameraPositioning.fParams;
    PostProcess.SetCoCSize(p[5]);
    // The roll moves towards fParams[3] at the rate in fParams[4], and a rate of zero jumps there
    // at once. The camera is set up again only on frames where the value changes.
    if (m_fCameraRoll != p[3]) {
        if (p[4] == 0.0f)
            m_fCameraRoll = p[3];
        else
            StepTowards(&m_fCameraRoll, p[3], std::fabs(p[4]) * m_fFrameTime);
        Camera.SetupCamera();
    }
    // The field of view does the same with fParams[0] and fParams[1]. The sign of the rate is
    // ignored, since StepTowards finds the direction: from 90 towards 60 at -20, a frame of 0.5
    // seconds gives 80.
    if (Settings.CurrentFOV != p[0]) {
        if (p[1] == 0.0f)
            Settings.CurrentFOV = p[0];
        else
            StepTowards(&Settings.CurrentFOV, p[0], std::fabs(p[1]) * m_fFrameTime);
        Camera.SetupCamera();
    }
}
