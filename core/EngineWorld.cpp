// The engine's forced camera, deferred deletions, explosions and object actions.
#include <cmath>
#include <cstdio>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "physics/RigidBodySimulation.h"
#include "render/FX.h"

namespace {

// Doubles as the divisor for the damage falloff and the death delay, so changing it rescales both.
const float kExplosionReach = 320.0f;
// Shorter than the damage reach: an object 256 to 320 units away can be hurt but is not pushed.
const float kExplosionImpulseReach = 256.0f;
// A cap for each explosion, spent in table order, so low indices win over nearer objects.
const int kExplosionMaxPushed = 4;
const float kExplosionImpulsePerPower = 2000.0f;
const float kExplosionDamagePerPower = 600.0f;
const uint32_t kHiddenFlags = 128;

// True only when the death block exists and both its switches are on, so a pane crash always gets
// past the damage filter in HandleExplosion.
bool IsPaneCrash(const EDeathParams* d) { return d && d->bEnabled && d->bDeathFlag7 && d->PaneCrash.bOn; }

// The rigid-body block of the object's mesh asks for a body that reacts to explosions.
bool MeshAllowsExplosionPush(HOBJECT object) {
    ERigidBodyPhysicsParams params;
    Engine.GetRigidBodyParams(object, &params);
    return params.iPhysicsType != 0 && params.bReactAfterExplosion;
}

}

void EEngine::ForceCameraToLook(HOBJECT from, HOBJECT at) {
    if (Settings.Debug > 2) {
        Console.Print("EEngine::ForceCameraToLook");
        if (from) Console.Print("Jest from");
        if (at) Console.Print("Jest at");
    }
    // Give the previous camera object its flags back before the new ones are saved. There is one
    // save slot, and forcing the same object twice would otherwise record the hidden flags as its
    // own.
    if (m_hForcedCameraFrom) SetFlags(m_hForcedCameraFrom, m_dwForcedCameraSavedFlags, 0xFFFFFFFFu);
    m_hForcedCameraFrom = from;
    m_hForcedCameraAt = at;
    // A null from ends the forced view: the old object is already restored and the camera stays
    // where it is.
    if (!from) return;
    m_dwForcedCameraSavedFlags = from->m_dwFlags;
    SetFlags(from, kHiddenFlags, 0xFFFFFFFFu);
    Settings.CurrentFOV = Settings.FOV;
    Camera.SetupCamera();
    D3DXVECTOR3 position;
    GetPosition(from, &position);
    Camera.SetPosition(position);
}

// Reads both positions afresh on each call, so the view follows moving objects. Both handles must
// be set, since the debug line dereferences them.
void EEngine::ApplyForcedCamera() {
    D3DXVECTOR3 from, at;
    GetPosition(m_hForcedCameraFrom, &from);
    GetPosition(m_hForcedCameraAt, &at);
    Camera.SetPosition(from);
    const D3DXVECTOR3 direction = at - from;
    const EOrientation look(direction);
    Camera.SetOrientation(&look);
    m_bCameraForced = true;
    g_bWideScreen = true;
    if (Settings.Debug >= 3) {
        char line[160];
        std::snprintf(line, sizeof line, "%s->%s: %f", m_hForcedCameraFrom->m_szName, m_hForcedCameraAt->m_szName,
                      static_cast<double>(m_hForcedCameraAt->m_fDistanceToCamera));
        Console.Print(line);
    }
}

void EEngine::DeletePendingObjects() {
    for (int i = 0; i < g_iFreeIdxLight && i < OBJECTS_SPRITE_FIRST; ++i) {
        EObject& o = m_Objects[i];
        if (!o.m_bUsed || !o.m_bDeletePending) continue;
        // Cleared before the deletion, so the request does not outlive the object in its slot.
        o.m_bDeletePending = 0;
        DeleteObject(&o);
    }
}

// Handles each used object below the sprite range in one pass: push, shelter test, damage, linked
// kill, then death. The push comes before the death filter, so a mesh without death parameters can
// still be thrown.
void EEngine::HandleExplosion(const float* position, float power) {
    if (!position) return;
    Trace("Engine::HandleExplosion");
    const D3DXVECTOR3 centre(position[0], position[1], position[2]);
    int pushed = 0;
    for (int i = 0; i < g_iFreeIdxLight && i < OBJECTS_SPRITE_FIRST; ++i) {
        EObject& o = m_Objects[i];
        if (!o.m_bUsed) continue;
        D3DXVECTOR3 at;
        GetPosition(&o, &at);
        const D3DXVECTOR3 toObject = at - centre;
        const float d = D3DXVec3Length(&toObject);
        // Keeps d / kExplosionReach below 1 from here on, so the falloff stays positive.
        if (d >= kExplosionReach) continue;
        EDeathParams* death = o.m_pDeathParams;
        const bool paneCrash = IsPaneCrash(death);

        if (pushed < kExplosionMaxPushed && o.m_iType == OT_MESH && d < kExplosionImpulseReach && !paneCrash &&
            o.m_pRigidBody && MeshAllowsExplosionPush(&o)) {
            // Dividing by the length makes the push equally strong at any distance: with power 1
            // and an offset of (0, 0, 100) the scale is 20 and the force (0, 0, 2000). At distance
            // zero the divisor 1 avoids a division by zero and the force is zero.
            const float length = d > 0.0f ? d : 1.0f;
            const float scale = power * kExplosionImpulsePerPower / length;
            const float force[3] = {toObject.x * scale, toObject.y * scale, toObject.z * scale};
            const float point[3] = {at.x, at.y, at.z};
            char line[128];
            std::snprintf(line, sizeof line, "Przed impulsem z eksplozji %s", o.m_szName);
            Trace(line);
            RigidBodySimulation.ApplyImpulseF(&o, point, force);
            Trace("Po impulsie");
            ++pushed;
        }

        // Damage and its consequences apply only to the objects the explosion can hurt.
        if (!death || !death->bEnabled || !death->bDeathFlag7) continue;
        if (!paneCrash) {
            // The object itself and the particles' own meshes do not shelter it.
            float from[3] = {centre.x, centre.y, centre.z};
            float to[3] = {at.x, at.y, at.z};
            // A blocked segment skips the linked kill and the death check too, not just the
            // damage.
            if (FX.TestSegment(from, to, &o, true, nullptr, true, true, false)) continue;
            // Damage falls linearly with distance: power 1 at 80 units takes 0.75 * 600 = 450 HP.
            o.m_fHP -= (1.0f - d / kExplosionReach) * power * kExplosionDamagePerPower;
        } else {
            // A pane breaks whatever the distance, power or cover; the negative HP makes the death
            // check below succeed.
            o.m_fHP = -1.0f;
        }
        // Tested against the HP left after this blast, and strictly: a threshold of 50 fires at 40
        // HP but not at 50.
        if (death->szKillOtherObjectIfHpLessThanObject[0] != '\0' && death->fKillOtherObjectIfHpLessThanHp > o.m_fHP) {
            if (Settings.Debug) {
                char line[200];
                std::snprintf(line, sizeof line, "%s zabija %s bo HP ponizej progu %f", o.m_szName,
                              death->szKillOtherObjectIfHpLessThanObject,
                              static_cast<double>(death->fKillOtherObjectIfHpLessThanHp));
                Console.Print(line);
            }
            if (HOBJECT other = FindObject(death->szKillOtherObjectIfHpLessThanObject, true))
                EngineObject.HandleDeath(other);
        }
        if (o.m_fHP <= 0.0f) {
            o.m_bDying = 1;
            // Farther objects get a longer timer, so deaths spread outwards: 0.1 at the centre,
            // 0.6 at 160 units.
            o.m_fDeathTimer = d / kExplosionReach + 0.1f;
        }
    }
    Trace("exiting EEngine::HandleExplosion");
}

void EEngine::FireObjectAction(const char* name, bool fromTrigger) {
    // A name that finds no object is ignored.
    if (HOBJECT object = FindObject(name, true)) EngineObject.RunAction(object, fromTrigger);
}
