// The frame step of the per-object logic: the object pass, ties, attached and ambient sounds, street
// obstacles, the not-important switch, sectors and miniguns.
#include "core/EngineObject.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "characters/SkinMesh.h"
#include "core/BezierMgr.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "game/GameServices.h"
#include "physics/CollisionMgr.h"
#include "physics/PhysXEngineMgr.h"
#include "physics/RigidBodySimulation.h"
#include "render/DepthMgr.h"
#include "render/FX.h"
#include "render/Mesh.h"
#include "render/Projector.h"
#include "render/SkyProjector.h"

namespace {

const float kPi = 3.14159265358979f;
// UpdateAttachedSound starts at level frame 200 and triggers need a frame above 202, so attached
// sounds begin at 200 and triggers at 203.
const int32_t kTriggersFrame = 202;
const int32_t kAttachedSoundsFrame = 200;
const float kAmbientFadePerSecond = 0.5f;
const float kShadowSkinDistance = 480.0f;
// Kept far above the touch distance so an obstacle's body is not added and removed over and over:
// it is made below 4 units, kept at 30 and dropped beyond 50.
const float kObstacleReleaseDistance = 50.0f;
const float kObstacleTouchDistance = 4.0f;
const float kObstacleContactRaise = 0.4f;
const float kObstacleBodyMass = 0.1f;
// These two values replace an object's whole flag words while it is switched off. ObjectPass finds
// such objects by OBJECT_FLAG_NOT_IMPORTANT, so a value without that bit would keep the pass from
// ever switching them back.
const uint32_t kNotImportantFlags = 0xC0;
const uint32_t kNotImportantFlags2 = 0x18011000;
const uint32_t kFlag2ObstaclePhysics = 0x10000000;
const uint32_t kFlag2NoLightDepthInvalidate = 0x8000000;
const uint32_t kFlag2GroundLights = 0x20000000;
const uint32_t kFlagFrozen = 0x400;
const uint32_t kFlagStreetObstacle = 0x1000;
const uint32_t kFlagFromWorldFirst = 0x400000;
const uint32_t kFlagNoBoneRefresh = 0x8000;
const float kNoLightSelection = 1e9f;

// The type check is what makes the cast valid. Null comes back for a null handle, another type or
// a skin mesh without a renderable, so callers test the result.
ESkinMesh* SkinOf(HOBJECT o) {
    return o && o->m_iType == OT_SKINMESH ? static_cast<ESkinMesh*>(o->m_pRenderable) : nullptr;
}

bool IsLight(HOBJECT o) { return o->m_iType == OT_LIGHT || o->m_iType == OT_PROJECTOR; }

// Moves value towards target by at most step, never past it.
float Approach(float value, float target, float step) {
    // With value 0.9, target 1.0 and step 0.25 the sum 1.15 would pass the target, so 1.0 is
    // returned. Equal values fall through to the second line, which returns the target.
    if (value < target) return value + step < target ? value + step : target;
    return value - step > target ? value - step : target;
}

}

EEngineObject::EEngineObject()
    : m_fFrameTime(0.0f), m_iUpdateCounter(0), m_fVisibilityRefreshTimer(0.0f), m_hLastShaker(nullptr),
      m_pAmbientSound(nullptr), m_szRequestedAmbient{}, m_szCurrentAmbient{}, m_fAmbientTargetVolume(0.0f),
      m_fAmbientVolume(0.0f), m_pCameraFinder(nullptr), m_vFinderPosition(0, 0, 0), m_vFinderFront(0, 0, 0),
      m_fFinderFarZ(0.0f), m_fFinderFOV(0.0f), m_fFinderAge(0.0f), m_bTriggersActive(false),
      m_vPrevPlayerPosition(0, 0, 0), m_vPlayerPosition(0, 0, 0), m_mShadingView(), m_mShadingProjection(),
      m_mShadingViewInverse(), m_vShadingCamera(0, 0, 0, 1), m_vLightSelectPosition(0, 0, 0),
      m_vLightSelectFront(0, 0, 0), m_fCameraRoll(0.0f), m_bCameraPositioning(false),
      m_bFullVisibilityRecompute(false), m_szDirectionPointerName{}, m_hDirectionPointerTarget(nullptr),
      m_iDeferDeletions(0) {}

void EEngineObject::Update() {
    ++m_iUpdateCounter;
    Trace("EEngineObject::Update");
    // Copied once before the steps below, so the timers and the ambient fade of this frame advance
    // by the same amount.
    m_fFrameTime = Engine.m_fFrameTime;
    UpdateCameraFinder();
    UpdateAmbientSound();
    Trace("1");
    // Switching this off also stops ties, triggers, attached sounds and the bone refresh, since
    // they run inside the pass. Ambient sound, visibility and minigun aiming go on.
    if (Settings.UpdateObjects) ObjectPass();
    Trace("2");
    SelectApprovedLights();
    Trace("3");
    UpdateCameraPositioning();
    Trace("4");
    UpdateVisibility();
    // Runs after the object pass, so for a tied minigun within range this facing replaces the
    // orientation UpdateTies gave it.
    AimMiniguns();
    Trace("exiting EEngineObject::Update");
}

void EEngineObject::ObjectPass() {
    if (Settings.UpdateBezier) BezierMgr.UpdateMovingObjects();
    Trace("01");
    m_bTriggersActive = Settings.InGame && GameLevelFrame() > kTriggersFrame;
    m_vPlayerPosition = GamePlayerPosition();
    // While triggers are off the two positions are kept equal, so the pass sees no player
    // movement. Once they are on, the previous position is the one from the last pass.
    if (!m_bTriggersActive) m_vPrevPlayerPosition = m_vPlayerPosition;

    // Stays raised until the bone loop is done, because the loops hold pointers into the table
    // while actions and deaths may delete objects. It is a counter, so raises can nest; an early
    // return before the matching decrement would leave it raised.
    ++m_iDeferDeletions;
    for (int slot = 0; slot < OBJECTS_SPRITE_FIRST; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        if (!o->m_bUsed || o->m_bDeletePending) continue;
        o->m_bDepthMapUsed = 0;
        // Both timers advance before the hidden and frozen test, so they keep running for those
        // objects. The death timer further down does not: it pauses while an object is hidden or
        // frozen.
        o->m_fTimeSinceAction += m_fFrameTime;
        o->m_fTimeSinceDamage += m_fFrameTime;
        if (o->m_bSectorHidden || (o->m_dwFlags & kFlagFrozen)) continue;
        if (o->m_dwFlags & OBJECT_FLAG_NOT_IMPORTANT) {
            // Called before the skip so that a change of the setting is applied in both
            // directions, also in the frame the objects are switched off.
            ApplyNotImportant(o);
            if (!Settings.DrawNotImportant) continue;
        }
        ObjectStep(o);
        // ObjectStep may have deleted the object, so its state is tested again. A timer of 0.03 s
        // with frames of 0.02 s drops to 0.01, then to -0.01 and calls HandleDeath; zero or less
        // means no countdown is running.
        if (o->m_bUsed && !o->m_bDeletePending && o->m_fDeathTimer > 0.0f) {
            o->m_fDeathTimer -= m_fFrameTime;
            if (o->m_fDeathTimer <= 0.0f) HandleDeath(o);
        }
    }
    m_vPrevPlayerPosition = m_vPlayerPosition;
    Trace("02");
    // Ties wait until every slot has had its step, so a follower in a low slot still sees what its
    // target did this frame.
    UpdateTies();
    Trace("03");
    // Comes after the ties, so the matrices are built from the placement the ties have just set.
    for (int slot = OBJECTS_SKINMESH_FIRST; slot < g_iFreeIdxSkinMesh; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        if (!o->m_bUsed || (o->m_dwFlags & kFlagNoBoneRefresh)) continue;
        if (ESkinMesh* skin = SkinOf(o)) skin->UpdateBoneMatrices();
    }
    --m_iDeferDeletions;
    Trace("04");
}

void EEngineObject::ObjectStep(HOBJECT o) {
    const bool skinned = o->m_iType == OT_SKINMESH;
    // An animated skin changes its silhouette as it moves, so light depth maps that contain it go
    // stale. Only skins within 480 units of the camera pay for this, unless g_bWideScreen lifts
    // the limit.
    if (skinned && o->m_bVisible && (o->m_fDistanceToCamera < kShadowSkinDistance || g_bWideScreen) &&
        Settings.DrawAnimatedShadows && Settings.DrawShadows && !(o->m_dwFlags2 & kFlag2NoLightDepthInvalidate))
        InvalidateLightDepthMaps(o);
    if (o->m_dwFlags & kFlagStreetObstacle) UpdateStreetObstacle(o);
    // An attached effect that has ended (or the dummy given while effects are off) counts as none, so
    // the object's own effect comes back; its slot may belong to another effect by now.
    if (o->m_pFXName && !o->m_bFXAttachFailed && !FX.GetLive(o->m_pFX, o->m_dwFXSerial) && Engine.m_bWorldReady)
        Engine.SetAttachedFX(o, o->m_pFXName);
    if (o->m_pAttachedSound) UpdateAttachedSound(o);
    UpdateBlinking(o);
    if (o->m_iType == OT_MESH || skinned) {
        // Worked out again on each step because its inputs change: a body may be added later, and
        // FirstUpdate clears kFlagFromWorldFirst on objects from the world file.
        o->m_bDynamic = skinned || o->m_pRigidBody || o->m_bNotImportantApplied ||
                        (o->m_dwFlags & kFlagFromWorldFirst) || (o->m_pDeathParams && o->m_pDeathParams->bEnabled);
    }
    if ((o->m_dwFlags2 & kFlag2GroundLights) && !o->m_bGroundLightsValid) ProbeGroundLights(o);
    if (ESkinMesh* skin = SkinOf(o)) skin->Update();
    const EDeathParams* death = o->m_pDeathParams;
    // The distance to the player is measured from the object's first visibility test on; before it,
    // the zero it starts with would kill every such object as the world loads.
    if (death && o->m_bFirstObjectUpdateDone && death->fKillIfPlayerCloserThan > 1.0f &&
        death->fKillIfPlayerCloserThan > o->m_fDistanceToPlayer) {
        // A setting of 5 kills the object at a distance of 4.9; a setting of 1 or less turns the
        // test off. The return keeps the rest of the step away from an object that has just died.
        HandleDeath(o);
        return;
    }
    if (o->m_pActionParams && m_bTriggersActive) UpdateTriggers(o);
    // A trigger's action may delete the very object being stepped, so nothing more is written to
    // its slot in that case.
    if (!o->m_bUsed || o->m_bDeletePending) return;
    o->m_bWasShown = (o->m_dwFlags & OBJECT_FLAG_VISIBLE) ? 1 : 0;
    // Recorded before UpdateTies runs, so for a tied object it does not include the move made
    // later in the same pass.
    o->m_vLastPosition = o->m_vPosition;
}

void EEngineObject::FirstUpdate(HOBJECT o) {
    // Also arms the kill-by-distance test in ObjectStep, which ignores the object until this flag
    // is set.
    o->m_bFirstObjectUpdateDone = 1;
    if (o->m_bFromWorldFile && (o->m_dwFlags & kFlagFromWorldFirst)) Engine.SetFlags(o, 0, kFlagFromWorldFirst);
    if (o->m_iType == OT_PROJECTOR) {
        if (o->m_pRenderable) static_cast<EProjector*>(o->m_pRenderable)->Recalculate();
    } else if (o->m_iType != OT_SPRITE) {
        BuildLightList(o);
        // Makes the next ObjectStep probe the ground lights again if the object uses them.
        o->m_bGroundLightsValid = 0;
    }
    if (const EActionParams* action = o->m_pActionParams) {
        if (action->bDoor0 && action->bKnobGeneral0) PlaceKnob(o, *action);
        Engine.PrecacheResource(action->szSoundsActivate, 8);
        Engine.PrecacheResource(action->szSoundsDeactivate, 8);
        Engine.PrecacheResource(action->szSoundAmbientSound, 8);
    }
    // An object that already has a body keeps it, so a body created earlier is not replaced.
    if (o->m_iType == OT_MESH && !o->m_pRigidBody) o->m_pRigidBody = RigidBodySimulation.AddObject(o);
    Trace("1st update After CreatePhysics");
}

// Places each tied object at its target's socket. Slots are handled in ascending order, so in a
// chain of ties an object whose target sits in a higher slot follows the placement that target had
// before its own tie was updated in this pass.
void EEngineObject::UpdateTies() {
    for (int slot = 0; slot < OBJECTS_SPRITE_FIRST; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        if (!o->m_bUsed || !o->m_bTied || !o->m_hTieTarget) continue;
        HOBJECT target = o->m_hTieTarget;
        // The target's slot may have been freed or handed to another object since the tie was made.
        if (!target->m_bUsed || target->m_dwSerial != o->m_dwTieTargetSerial) {
            o->m_hTieTarget = nullptr;
            o->m_bTied = 0;
            continue;
        }
        // One visible partner is enough to keep the tie up to date; it is skipped only when
        // neither can be seen.
        if (!(o->m_dwFlags & OBJECT_FLAG_VISIBLE) && !(target->m_dwFlags & OBJECT_FLAG_VISIBLE)) continue;
        // The bone loop of ObjectPass runs after the ties, so without this refresh the socket
        // would be read from older matrices.
        if (ESkinMesh* skin = SkinOf(target)) skin->UpdateBoneMatrices();
        D3DXVECTOR3 socket;
        EOrientation socketOrientation;
        // If the socket cannot be found, the object stays where it is and the tie is kept for the
        // next pass.
        if (!Engine.GetSocketPosition(target, o->m_szTieSocket, &socket, &socketOrientation)) continue;
        // The offset is added as it stands and is not turned with the socket, so it keeps its
        // direction when the target rotates.
        const D3DXVECTOR3 position = socket + o->m_vActionOffset;
        Engine.SetPosition(o, &position);
        EOrientation orientation = socketOrientation;
        if (o->m_bBaseOrientationSet) {
            orientation = o->m_TieOrientation;
            orientation.Multiply(&socketOrientation);
            if (o->m_pActionParams && o->m_bActionRanOnce) {
                // Each turn takes its axis from the orientation left by the turns before it, so
                // the order front, side, up is part of the result.
                orientation.RotateAxis(orientation.m_vFront, o->m_fActionRotation[0]);
                orientation.RotateAxis(orientation.m_vSide, o->m_fActionRotation[1]);
                orientation.RotateAxis(orientation.m_vUp, o->m_fActionRotation[2]);
            }
        }
        Engine.SetOrientation(o, &orientation);
    }
}

void EEngineObject::UpdateAttachedSound(HOBJECT o) {
    if (GameLevelFrame() < kAttachedSoundsFrame) return;
    strAttachedSound& a = *o->m_pAttachedSound;
    // Out of range the sound is deleted, not paused, so on return it is created afresh. A failed
    // file stays marked in bFailed and is not tried again.
    if (o->m_fDistanceToCamera > a.fRange) {
        if (a.pSound) {
            SoundMgr.StopSound(a.pSound);
            SoundMgr.DeleteSound(a.pSound);
            a.pSound = nullptr;
        }
        return;
    }
    const bool conditioned = a.szCondition[0] != '\0';
    if (!a.pSound) {
        if (a.bFailed || (conditioned && !GameAI.IsVariableSet(a.szCondition, nullptr))) return;
        // Failures are shared by file name, so one object's failed load spares the others theirs.
        // Setting bFailed then saves this object from building the lookup key in later frames.
        if (AttachmentFailed("sound", a.szFileName)) {
            a.bFailed = true;
            return;
        }
        const D3DVECTOR at = {o->m_vPosition.x, o->m_vPosition.y, o->m_vPosition.z};
        a.pSound = SoundMgr.CreateSound3DAt(a.szFileName, &at, a.fRange, true, true, false);
        // Without sound nothing was read; the file may still play once sound is on.
        if (!a.pSound && Settings.sound && SoundMgr.HasDevice()) {
            a.bFailed = true;
            RememberFailedAttachment("sound", a.szFileName);
        }
        return;
    }
    // When the condition variable is no longer set the sound is deleted, which brings the object
    // back to the creation branch above. It starts again there once the variable is set.
    if (conditioned && !GameAI.IsVariableSet(a.szCondition, nullptr) && SoundMgr.IsSoundPlaying(a.pSound)) {
        SoundMgr.StopSound(a.pSound);
        SoundMgr.DeleteSound(a.pSound);
        a.pSound = nullptr;
    }
}

void EEngineObject::UpdateStreetObstacle(HOBJECT o) {
    // While slow motion runs, the body is kept even beyond the release distance.
    if (o->m_fDistanceToPlayer > kObstacleReleaseDistance && GameSlowMotionTime() <= 0.0f) {
        if (o->m_bObstaclePhysics) {
            PhysXEngineMgr.RemoveObject(o);
            o->m_bObstaclePhysics = 0;
        }
        return;
    }
    if (!o->m_bObstaclePhysics && o->m_fDistanceToPlayer < kObstacleTouchDistance) {
        PhysXBoxParams params = {};
        params.fMass = kObstacleBodyMass;
        PhysXEngineMgr.AddObject(o, &params);
        o->m_bObstaclePhysics = 1;
        Engine.SetFlags2(o, kFlag2ObstaclePhysics, kFlag2ObstaclePhysics);
    }
    D3DXVECTOR3 contact;
    // m_bObstacleHit is not reset here, not even when the body is removed, so an obstacle reports
    // one hit however often the player returns. The truck is tested before the overlap call
    // because there may be none.
    if (o->m_bObstaclePhysics && !o->m_bObstacleHit && o->m_fDistanceToPlayer < kObstacleTouchDistance &&
        GamePlayerTruck() && PhysXEngineMgr.ObjectsOverlap(o, GamePlayerTruck(), &contact)) {
        contact.y += kObstacleContactRaise;
        GameOnObstacleHit(o, &contact);
        o->m_bObstacleHit = 1;
    }
}

void EEngineObject::ApplyNotImportant(HOBJECT o) {
    // Returns when the object already matches the setting. With drawing on and nothing applied
    // both sides are true. This guard is essential: a second switch-off would save the replacement
    // flags over the real ones, and the object could not be restored.
    if (Settings.DrawNotImportant == static_cast<bool>(!o->m_bNotImportantApplied)) return;
    if (Settings.DrawNotImportant) {
        // The saved words are written back whole, so flag changes made while the object was
        // switched off are lost.
        o->m_dwFlags = o->m_dwSavedFlags;
        o->m_dwFlags2 = o->m_dwSavedFlags2;
        o->m_bNotImportantApplied = 0;
    } else {
        o->m_dwSavedFlags = o->m_dwFlags;
        o->m_dwSavedFlags2 = o->m_dwFlags2;
        o->m_dwFlags = kNotImportantFlags;
        o->m_dwFlags2 = kNotImportantFlags2;
        o->m_bNotImportantApplied = 1;
    }
    o->m_bVisible = (o->m_dwFlags & OBJECT_FLAG_VISIBLE) ? 1 : 0;
    if (IsLight(o)) {
        // A light has to redraw its own depth map, while a mesh affects the maps of the lights
        // that reach it. The sky shadow maps are invalidated for either kind.
        o->m_bDepthMapValid = 0;
    } else if ((o->m_iType == OT_MESH || (o->m_iType == OT_SKINMESH && Settings.DrawAnimatedShadows)) &&
               !(o->m_dwFlags2 & kFlag2NoLightDepthInvalidate)) {
        InvalidateLightDepthMaps(o);
    }
    SkyProjector.InvalidateShadowMaps();
}

void EEngineObject::AimMiniguns() {
    const float farZ = Camera.GetFarZ();
    float eye[3];
    Camera.GetPosition(eye);
    for (int slot = 0; slot < OBJECTS_SPRITE_FIRST; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        if (!o->m_bUsed || StrCmpNoCase(o->m_szName, "minigun") != 0 || o->m_fDistanceToCamera >= farZ) continue;
        const D3DXVECTOR3 direction(eye[0] - o->m_vPosition.x, eye[1] - o->m_vPosition.y, eye[2] - o->m_vPosition.z);
        // Straight above or below (or on the camera) the facing is undefined: keep the last one.
        const float level = std::fabs(direction.x) + std::fabs(direction.z);
        // The limit grows with the height difference: at 99 units it is 0.01.
        if (level <= 1e-4f * (1.0f + std::fabs(direction.y))) continue;
        const EOrientation facing(static_cast<const float*>(direction));
        Engine.SetOrientation(o, &facing);
        // The bone loop has already run this frame, so the new facing would otherwise not reach
        // the matrices until the next pass.
        if (ESkinMesh* skin = SkinOf(o)) skin->UpdateBoneMatrices();
    }
}

// Only records the wish; UpdateAmbientSound does the fading and the switch. A null file, or the
// one already playing, changes just the target volume and does not restart the sound.
void EEngineObject::SetAmbientSound(const char* file, float volume) {
    m_fAmbientTargetVolume = volume;
    if (!file || StrCmpNoCase(file, m_szCurrentAmbient) == 0) return;
    BoundedCopy(m_szRequestedAmbient, sizeof m_szRequestedAmbient, file);
}

void EEngineObject::StopAmbientSound() {
    if (m_pAmbientSound) {
        SoundMgr.StopSound(m_pAmbientSound);
        SoundMgr.DeleteSound(m_pAmbientSound);
        m_pAmbientSound = nullptr;
    }
    // Clearing the name lets the same file be requested again; otherwise SetAmbientSound would
    // take it for still playing.
    m_szCurrentAmbient[0] = '\0';
    m_fAmbientVolume = 0.0f;
}

// Fades the old sound out, swaps files once the volume falls below zero, then fades towards the
// target. From full volume 1.0 at 0.5 per second the fade-out takes about two seconds.
void EEngineObject::UpdateAmbientSound() {
    const float step = kAmbientFadePerSecond * m_fFrameTime;
    if (m_szRequestedAmbient[0]) {
        m_fAmbientVolume -= step;
        if (m_fAmbientVolume < 0.0f) {
            StopAmbientSound();
            if (FileExists(m_szRequestedAmbient)) {
                m_fAmbientVolume = 0.0f;
                m_pAmbientSound = SoundMgr.CreateSound2D(m_szRequestedAmbient, false);
                // Silenced before it starts, so the new sound does not begin with a burst at
                // another volume.
                SoundMgr.SetSoundVolume(m_pAmbientSound, 0.0f);
                SoundMgr.PlaySound(m_pAmbientSound, true);
                BoundedCopy(m_szCurrentAmbient, sizeof m_szCurrentAmbient, m_szRequestedAmbient);
            }
            // Cleared even when the file does not exist: the old sound has stopped, silence
            // follows and the file is not looked for again each frame.
            m_szRequestedAmbient[0] = '\0';
        }
    } else {
        m_fAmbientVolume = Approach(m_fAmbientVolume, m_fAmbientTargetVolume, step);
    }
    // Without a sound the volume must not climb towards the target, or the next request would
    // first spend time fading out silence.
    if (!m_pAmbientSound) m_fAmbientVolume = 0.0f;
    SoundMgr.SetSoundVolume(m_pAmbientSound, m_fAmbientVolume);
}

void EEngineObject::SetSectorHidden(int32_t sector, bool hidden) {
    // Sector 0 stands for no particular sector, so a call with it must not touch the objects that
    // carry that value.
    if (sector == 0) return;
    for (EObject& o : Engine.m_Objects) {
        if (!o.m_bUsed || o.m_iSector != sector) continue;
        o.m_bSectorHidden = hidden;
        if (hidden && IsLight(&o) && o.m_bHasDepthMap) DepthMgr.ReleaseDepthTexture(&o);
    }
}

void EEngineObject::DeleteSector(int32_t sector) {
    // Without this test a zero would delete every object that belongs to no sector.
    if (sector == 0) return;
    for (EObject& o : Engine.m_Objects)
        if (o.m_bUsed && o.m_iSector == sector) Engine.DeleteObject(&o);
}

void EEngineObject::HideSectors(const int32_t* sectors) {
    // Zero entries are skipped and do not end the list, so the array may have gaps but must hold
    // MAX_ACTION_SECTORS elements.
    for (int i = 0; i < MAX_ACTION_SECTORS; ++i)
        if (sectors[i]) SetSectorHidden(sectors[i], true);
}

void EEngineObject::ShowSectors(const int32_t* sectors) {
    for (int i = 0; i < MAX_ACTION_SECTORS; ++i)
        if (sectors[i]) SetSectorHidden(sectors[i], false);
    m_bFullVisibilityRecompute = true;
}

bool EEngineObject::AttachmentFailed(const char* kind, const char* name) const {
    return m_FailedAttachments.count(AttachmentKey(kind, name)) != 0;
}

void EEngineObject::RememberFailedAttachment(const char* kind, const char* name) {
    m_FailedAttachments.insert(AttachmentKey(kind, name));
}

// Kind and name are joined and lowered, so "sound" with "Wind.WAV" gives "sound:wind.wav" and
// spelling by case does not matter. A null name counts as empty.
std::string EEngineObject::AttachmentKey(const char* kind, const char* name) {
    std::string key = std::string(kind) + ':' + (name ? name : "");
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

void EEngineObject::OnEnterWorld() {
    m_hLastShaker = nullptr;
    // A file that failed in the last world gets a new try in this one.
    m_FailedAttachments.clear();
    const D3DXVECTOR3 start(1.0f, 0.0f, 0.0f);
    const EOrientation along(static_cast<const float*>(start));
    CollisionMgr.RemoveFinder(m_pCameraFinder);
    m_pCameraFinder = CollisionMgr.AddProjectorFinder(&start, &along, 10000.0f, kPi / 2.0f);
    // These four fields repeat the arguments just given to AddProjectorFinder, so change them
    // together.
    m_vFinderPosition = start;
    m_vFinderFront = start;
    m_fFinderFarZ = 10000.0f;
    m_fFinderFOV = kPi / 2.0f;
    m_fFinderAge = 0.0f;
    m_fVisibilityRefreshTimer = 0.0f;
    m_szDirectionPointerName[0] = '\0';
    m_hDirectionPointerTarget = nullptr;
    // The pointer is dropped, not deleted, so OnExitWorld has to run first. Its StopAmbientSound
    // frees the sound and also clears m_szCurrentAmbient, which is not reset here.
    m_pAmbientSound = nullptr;
    m_fAmbientTargetVolume = 0.0f;
    m_fAmbientVolume = 0.0f;
    m_szRequestedAmbient[0] = '\0';
    m_fCameraRoll = 0.0f;
    m_bCameraPositioning = false;
    // The last approved-light selection was of the world left: the first update selects this world's
    // lights wherever the camera stands.
    m_vLightSelectPosition = D3DXVECTOR3(kNoLightSelection, kNoLightSelection, kNoLightSelection);
}

void EEngineObject::OnExitWorld() {
    StopAmbientSound();
    CollisionMgr.RemoveFinder(m_pCameraFinder);
    // OnEnterWorld passes this pointer to RemoveFinder again, so it must not keep the finder that
    // has just been removed.
    m_pCameraFinder = nullptr;
}
