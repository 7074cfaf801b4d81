// Deaths of engine objects: the effects a death plays, the action and variable it passes on, the mesh
// that replaces the dead object, the objects moved or copied to its place and the object it kills.
#include <cstring>

#include "core/ActionParams.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "physics/RigidBodySimulation.h"
#include "render/FX.h"
#include "render/Mesh.h"
#include "render/MeshSockets.h"

namespace {

// HandleDeath refuses to kill an object that carries this bit in m_dwFlags.
const uint32_t kFlagHeroStick = 0x2000;
// Set on an object when it dies and masked out of the flags its replacement mesh receives.
const uint32_t kFlagDead = 0x80;
const uint32_t kFlag2ClearedOnReplacement = 0x400000;
const float kDeathSoundRange = 2000.0f;

void DebugLine(const char* a, const char* b) {
    if (Settings.Debug) Console.Print_ss(a, b);
}

// Ties `to` to the socket `from` is tied to; false when `from` is not tied.
bool CopyTie(HOBJECT from, HOBJECT to) {
    // The result starts as false and both names start empty, so a lookup that fills in nothing
    // reads as "not tied" and leaves `to` alone.
    bool tied = false;
    char target[OBJECT_TIE_NAME_SIZE] = {}, socket[OBJECT_TIE_NAME_SIZE] = {};
    Engine.GetTieNames(from, &tied, target, sizeof target, socket, sizeof socket);
    if (tied) Engine.TieToSocket(to, true, target, socket);
    return tied;
}

// The mesh that takes the dead object's place, with its placement, flags, slots, name and tie.
void CreateReplacementMesh(HOBJECT dead, const EDeathParams& death) {
    DebugLine("Podmieniam na mesha ", death.szCreateMeshOnDeath);
    // Position and scale start with neutral values, so the description stays usable if a getter
    // leaves its output untouched.
    D3DXVECTOR3 position(0.0f, 0.0f, 0.0f), scale(1.0f, 1.0f, 1.0f);
    EOrientation orientation;
    Engine.GetPosition(dead, &position);
    Engine.GetOrientation(dead, &orientation);
    Engine.GetScale(dead, &scale);

    EObjectDesc desc;
    desc.iType = OT_MESH;
    // The description holds a shorter name than the death block: a longer one is cut (and reported
    // by AddObject).
    BoundedCopy(desc.szFileName, sizeof desc.szFileName, death.szCreateMeshOnDeath);
    desc.dwFlags = 0;
    desc.vPosition = position;
    desc.vScale = scale;
    desc.Orientation = orientation;
    HOBJECT mesh = Engine.AddObject(&desc);
    if (!mesh) {
        Console.Print("Failed to create mesh");
        return;
    }
    mesh->m_bFromWorldFile = 1;
    float range = 0.0f;
    Engine.GetDisappearRange(dead, &range);
    Engine.SetDisappearRange(mesh, range);
    // HandleDeath has already set the dead bit by the time this runs, so copying the flags
    // unmasked would hand the new mesh the mark of a dead object. For example, 0x91 on the dead
    // object becomes 0x11 on the mesh.
    Engine.SetFlags(mesh, dead->m_dwFlags & ~kFlagDead, 0xFFFFFFFF);
    Engine.SetFlags2(mesh, dead->m_dwFlags2 & ~kFlag2ClearedOnReplacement, 0xFFFFFFFF);
    mesh->m_iAmbientSlot = dead->m_iAmbientSlot;
    mesh->m_iFogSlot = dead->m_iFogSlot;
    if (Settings.Debug) Console.Print("Flagi ustawione");
    // With no name in the death block, the mesh keeps whatever name AddObject left it with.
    if (death.szCreatedMeshName[0]) {
        DebugLine("Podmieniony mesh ma name ", death.szCreatedMeshName);
        BoundedCopy(mesh->m_szName, sizeof mesh->m_szName, death.szCreatedMeshName);
    }
    if (CopyTie(dead, mesh) && Settings.Debug) Console.Print("Ustawiono tie socket params");
    // The description already carried this scale; setting it again after the tie makes the dead
    // object's scale the last one applied.
    Engine.SetScale(mesh, &scale);
    if (death.bCreatedMeshDisappears) {
        if (Settings.Debug) Console.Print_sf("Ustawiam czas znikniecia na ", death.fTimeToDisappearCreatedMesh);
        // MeshOf can return null, in which case the replacement stays without a disappear time.
        if (EMesh* instance = MeshOf(mesh)) instance->SetDisappearTime(true, death.fTimeToDisappearCreatedMesh);
    }
}

}

// Runs a death in a fixed order: the tests that can refuse it, the dead marks, the effects, the
// action and variable passed on, the replacement and teleports, and last the linked object's
// death. The parameters a and b are not read here; they are just handed to the nested call.
void EEngineObject::HandleDeath(HOBJECT object, int a, int b) {
    // The m_bDead test makes a second call harmless and also ends chains that loop. If A destroys
    // B and B destroys A, the nested call for A finds it already dead and returns.
    if (!object || !object->m_bUsed || object->m_bDead || !object->m_pDeathParams) return;
    DebugLine("EEngineObject::HandleDeath ", object->m_szName);
    // The block is read from a copy: the death may replace, move or delete objects, this one too.
    const EDeathParams death = *object->m_pDeathParams;
    // This test and the next come before anything is changed, so a refused object stays alive and
    // a later call can still kill it once the variable is set.
    if (death.szHandleDeathIf[0] && !GameAI.GetVariable(death.szHandleDeathIf)) {
        if (Settings.Debug) Console.Print_sss("Wymagana zmienna ", death.szHandleDeathIf, " ale nie ustawiona!");
        return;
    }
    if (object->m_dwFlags & kFlagHeroStick) {
        Console.Print_ss("FATAL! Cannot kill HeroStick! Operation aborted for ", object->m_szName);
        return;
    }
    if (death.szConsolePrint[0]) Console.Print(death.szConsolePrint);

    // The mark is set before any effect, action or nested death, because those may lead back to
    // this object and must then find it dead.
    object->m_bDead = 1;
    Engine.SetAttachedSound(object, nullptr, 0.0f, nullptr);
    Engine.SetFlags(object, kFlagDead, kFlagDead);
    Engine.SetAttachedFX(object, nullptr);

    if (death.szFXOnDeath[0]) {
        // The effect plays at the object's own position, except for a land mine, where the "laser"
        // socket takes over. If that socket can't be found, the object's position stands.
        D3DXVECTOR3 at = object->m_vPosition;
        if (object->m_bLandMine) {
            float socket[3];
            if (MeshSocketsMgr.GetSocketWorldPos(object, "laser", socket))
                at = D3DXVECTOR3(socket[0], socket[1], socket[2]);
        }
        FX.AddFXByName(death.szFXOnDeath, at, &object->m_Orientation);
    }
    if (death.bMortarExplosion) FX.AddMortarExplosion(object, object->m_vPosition);
    if (death.bPlayDeadAnim) {
        DebugLine("Wlaczam anim ", death.szDeadAnimName);
        Engine.PlayAnimation(object, death.szDeadAnimName, false, 0.0f);
    }
    if (death.bPlaySound && death.szSoundName[0]) {
        const D3DVECTOR at = {object->m_vPosition.x, object->m_vPosition.y, object->m_vPosition.z};
        SoundMgr.PlaySound(death.szSoundName, &at, kDeathSoundRange);
    }
    if (death.bRemoveJointsWhenDead) RigidBodySimulation.RemoveJointsOfObject(object);
    if (death.bShakeScreen) {
        // The two shakes are independent and both may start. The constant one is given the object
        // itself, the short one just the position of the death.
        if (death.ConstantShake.bOn) Camera.StartConstantShake(&death.ConstantShake, object);
        if (death.ShortShake.bOn) Camera.StartShortShake(&death.ShortShake, object->m_vPosition);
    }
    Engine.StopBezierMoving(object);

    // The object to destroy is looked up before the action, the variable and the replacement run,
    // so a new mesh that is given the same name can't be picked in its place. With no match
    // `other` is null and the function ends after the delete mark.
    HOBJECT other = death.bDestroyObject ? Engine.FindObject(death.szDestroyObjectName, false) : nullptr;
    if (death.bActivateObjectOnDeath) {
        DebugLine("Przekazuje akcje na ", death.szActivateObjectName);
        Engine.FireObjectAction(death.szActivateObjectName, false);
    }
    if (death.szSetWhenDead[0]) GameAI.SetVariable(death.szSetWhenDead, nullptr);
    // The replacement reads position, scale, flags and tie from the dead object, so it has to be
    // made while that object still holds them, before the delete mark below.
    if (death.szCreateMeshOnDeath[0]) CreateReplacementMesh(object, death);
    if (death.bTeleportObjectsHereUse) TeleportObjectHereOnDeath(object);
    // This merely marks the object; nothing in this function frees its slot.
    if (death.bDeathFlag6) object->m_bDeletePending = 1;

    if (!other) return;
    // A pause other than zero is stored as the other object's death timer and its death does not
    // run here. With a pause of 0 the other object dies at once, inside this call, with its own
    // death block.
    if (death.fDestroyOtherPause != 0.0f) {
        DebugLine("Wlaczam oczekiwanie na smierc dla ", other->m_szName);
        other->m_fDeathTimer = death.fDestroyOtherPause;
    } else {
        DebugLine("Zabijam obiekt ", other->m_szName);
        HandleDeath(other, a, b);
    }
}

// Brings the named objects, or copies of them, to the place of the dead one. It repeats the checks
// on the block, so it doesn't depend on the caller having made them.
void EEngineObject::TeleportObjectHereOnDeath(HOBJECT object) {
    if (!object || !object->m_pDeathParams || !object->m_pDeathParams->bTeleportObjectsHereUse) return;
    const EDeathParams death = *object->m_pDeathParams;
    for (const char* name : death.szTeleportObjectsHere) {
        // Empty names are skipped rather than ending the loop, so the list may have gaps. A name
        // that isn't found or can't be copied also costs just its own entry.
        if (!name[0]) continue;
        HOBJECT found = Engine.FindObject(name, false);
        if (!found) {
            Console.Print_ssss("TeleportObjectHereOnDeath from ", object->m_szName, " can't find ", name);
            continue;
        }
        // Without the copy option the found object itself is moved and keeps its own orientation.
        // With it, the original stays where it is and the copy takes the dead object's
        // orientation.
        HOBJECT moved = found;
        if (death.bTeleportObjectsHereCopy) {
            moved = CopyObject(found);
            if (!moved) {
                Console.Print("Copy object failed!");
                continue;
            }
            Engine.SetOrientation(moved, &object->m_Orientation);
        }
        Engine.SetPosition(moved, &object->m_vPosition);
        moved->m_fOcclusionTimer = 0.0f;
        moved->m_bVisible = 1;
        // Clearing the mark makes the next RefreshGroundLights probe again even when the jump was
        // shorter than its 32-unit limit. For a copy it also drops the mark that CopyObject took
        // over from the source.
        moved->m_bGroundLightsValid = 0;
        if (death.bPhysicsHitTeleportedObjectsOn) {
            if (Settings.Debug)
                Console.Print(death.bTeleportObjectsHereCopy ? "Applying physics to object teleported (copied) here"
                                                             : "Applying physics to object teleported (moved) here");
            const D3DXVECTOR3 force(death.fPhysicsHitForce[0], death.fPhysicsHitForce[1], death.fPhysicsHitForce[2]);
            PutForceToObject(moved, &force, false);
        }
    }
}

// Adds a new object from the source's file, flags, position and scale, then carries over its
// state, blocks, physics and tie. Lights, projectors and unused slots give null, as does a failed
// creation, so callers must test the result.
HOBJECT EEngineObject::CopyObject(HOBJECT source) {
    if (!source || !source->m_bUsed || (source->m_iType != OT_MESH && source->m_iType != OT_SKINMESH)) return nullptr;
    D3DXVECTOR3 scale(1.0f, 1.0f, 1.0f);
    Engine.GetScale(source, &scale);
    HOBJECT copy = Engine.AddSimpleObject(source->m_iType, source->m_szFileName, source->m_dwFlags, source->m_dwFlags2,
                                          &source->m_vPosition, &scale);
    if (!copy) {
        Console.Print_sss("Copy creation of ", source->m_szName, " FAILED");
        return nullptr;
    }

    // The per-object state; the copy keeps its own slot, renderable, registrations and blocks, and
    // gets no name.
    copy->m_fTimeSinceAction = source->m_fTimeSinceAction;
    copy->m_bActionRunning = source->m_bActionRunning;
    copy->m_bActionState = source->m_bActionState;
    copy->m_bActionRanOnce = source->m_bActionRanOnce;
    copy->m_vActionOffset = source->m_vActionOffset;
    copy->m_fActionDistance = source->m_fActionDistance;
    std::memcpy(copy->m_fActionRotation, source->m_fActionRotation, sizeof copy->m_fActionRotation);
    // A source that is already waiting to die gives a copy with the same time on its timer.
    copy->m_fDeathTimer = source->m_fDeathTimer;
    copy->m_bVisible = source->m_bVisible;
    copy->m_bOccluded = source->m_bOccluded;
    copy->m_fOcclusionTimer = source->m_fOcclusionTimer;
    // A granted depth texture stays the source's own; the copy takes only the marks.
    copy->m_bKeepDepthMap = source->m_bKeepDepthMap;
    copy->m_bDepthMapUsed = source->m_bDepthMapUsed;
    copy->m_bDepthMapValid = source->m_bDepthMapValid;
    copy->m_iBlinkState = source->m_iBlinkState;
    copy->m_fBlinkTimer = source->m_fBlinkTimer;
    copy->m_fLightPower = source->m_fLightPower;
    // The list holds handles, so the copy is lit by the same light objects as the source; no
    // lights are duplicated.
    std::memcpy(copy->m_hLights, source->m_hLights, sizeof copy->m_hLights);
    copy->m_iNumLights = source->m_iNumLights;
    copy->m_bGroundLightsValid = source->m_bGroundLightsValid;
    // The position goes along with the valid mark because RefreshGroundLights measures the
    // distance moved from it.
    copy->m_vGroundLightsPosition = source->m_vGroundLightsPosition;
    copy->m_iAmbientSlot = source->m_iAmbientSlot;
    copy->m_iFogSlot = source->m_iFogSlot;
    copy->m_bBaseOrientationSet = source->m_bBaseOrientationSet;
    copy->m_BezierMovingParams = source->m_BezierMovingParams;
    copy->m_BezierMovingState = source->m_BezierMovingState;
    // A pending tie needs both the object name and the socket name; with either one missing it is
    // not passed on.
    if (source->m_pPendingTieObject && source->m_pPendingTieSocket)
        Engine.SetPendingTie(copy, source->m_pPendingTieObject, source->m_pPendingTieSocket);
    if (source->m_pFXName) Engine.SetAttachedFX(copy, source->m_pFXName);

    // The blocks go through the engine's setters instead of having the source's pointers assigned,
    // in keeping with the rule above that the copy has its own blocks.
    if (source->m_pActionParams) Engine.SetActionParams(copy, source->m_pActionParams);
    if (source->m_pDeathParams) Engine.SetDeathParams(copy, source->m_pDeathParams);
    // Just plain meshes get physics here; a skinned copy skips this step. The rigid body
    // parameters must be set before CreatePhysics, which builds from them.
    if (copy->m_iType == OT_MESH) {
        ERigidBodyPhysicsParams rigid;
        Engine.GetRigidBodyParams(source, &rigid);
        Engine.SetRigidBodyParams(copy, &rigid);
        // The copy of a world object keeps its parameters: the physics is made from them.
        copy->m_bFromWorldFile = source->m_bFromWorldFile;
        Engine.CreatePhysics(copy, false);
    }
    if (source->m_pLightBlinkingParams) Engine.SetLightBlinkingParams(copy, source->m_pLightBlinkingParams);
    if (source->m_pLightControlParams) Engine.SetLightControlParams(copy, source->m_pLightControlParams);
    if (const strAttachedSound* sound = source->m_pAttachedSound)
        Engine.SetAttachedSound(copy, sound->szFileName, sound->fRange, sound->szCondition);

    copy->m_TieOrientation = source->m_TieOrientation;
    copy->m_Orientation = source->m_Orientation;
    CopyTie(source, copy);
    copy->m_dwCategory = source->m_dwCategory;
    // Applied last, after the tie, so that the copy ends with the orientation the engine reports
    // for the source.
    EOrientation orientation;
    Engine.GetOrientation(source, &orientation);
    Engine.SetOrientation(copy, &orientation);
    return copy;
}
