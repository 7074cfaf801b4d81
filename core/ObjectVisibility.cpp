// Which objects are drawn: the camera finder, the visibility pass and the light and mesh tests.
#include <cmath>
#include <cstdlib>

#include "characters/SkinMesh.h"
#include "core/Camera.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Settings.h"
#include "game/GameServices.h"
#include "physics/CollisionMgr.h"
#include "physics/VisBlockers.h"
#include "render/Env.h"
#include "render/Mesh.h"
#include "render/Renderer.h"

namespace {

const float kPi = 3.14159265358979f;
// Limits on how far the camera may drift from the stored one before the finder is rebuilt. The
// front limit is the length of the difference of two directions: for unit vectors 0.1 is a turn of
// about 5.7 degrees.
const float kFinderMoveLimit = 256.0f;
const float kFinderFrontLimit = 0.1f;
const float kFinderFarLimit = 64.0f;
const float kFinderFOVLimit = 0.1f;
const float kFinderMaxAge = 1.0f;
// This frame and the next constant belong together: new mesh occlusion is accepted for frames
// above 150, so it starts in frame 151, the one that also forces a finder refresh.
const int32_t kFinderRefreshFrame = 151;
const int32_t kNewOcclusionFrame = 150;
const float kRefreshPeriod = 0.3f;
// Distance divided by this gives the wait until the next blocker test, so far objects are tested
// less often. At a distance of 4000 a light waits 0.5 and a mesh, with its smaller divisor, 1.0.
const float kLightRetestDistance = 8000.0f;
const float kMeshRetestDistance = 4000.0f;
const float kMaxOcclusionTimer = 4.0f;
const float kMovedDistance = 8.0f;
const float kNearDistance = 4.0f;
const float kSkinAlwaysDrawn = 4000.0f;
const float kObstacleRange = 120.0f;
const float kObstacleRangeReduced = 60.0f;
const float kLightFarWide = 20000.0f;
const float kNearDynamicCaster = 1536.0f;

// The kFlag names are bits of m_dwFlags and the kFlag2 names are bits of m_dwFlags2. The values
// overlap in meaning between the two words, so a mask must be used with its own field.
const uint32_t kFlagShadowLight = 0x10;
const uint32_t kFlagEveryFrameBlockers = 0x100;
const uint32_t kFlagFrozen = 0x400;
const uint32_t kFlagStreetObstacle = 0x1000;
const uint32_t kFlagMarker = 0x2000;
const uint32_t kFlag2NoSkyLight = 0x8;
const uint32_t kFlag2AlwaysVisible = 0x20;
const uint32_t kFlag2FirstTest = 0x4000;
const uint32_t kFlag2NoBlockers = 0x8000;
const uint32_t kFlag2NoDynamicCaster = 0x10000000;
const uint32_t kFlag2OnlyWithShadows = 0x40000000;

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

D3DXVECTOR3 CameraPosition() {
    float eye[3];
    Camera.GetPosition(eye);
    return D3DXVECTOR3(eye[0], eye[1], eye[2]);
}

D3DXVECTOR3 CameraFront() {
    float front[3];
    Camera.GetFrontVector(front);
    return D3DXVECTOR3(front[0], front[1], front[2]);
}

// The category is compared as a whole value and not as a bit mask, so a category of 96 would not
// match.
bool IsHiddenCategory(uint32_t category) { return category == 32 || category == 64 || category == 256; }

}

// Decides whether the camera has changed enough for a full test of the objects and, if so,
// rebuilds the finder that UpdateMeshVisibility asks. It is the place where
// m_bFullVisibilityRecompute is cleared; UpdateVisibility can only raise it, so this has to run
// first in a frame.
void EEngineObject::UpdateCameraFinder() {
    m_bFullVisibilityRecompute = false;
    const D3DXVECTOR3 eye = CameraPosition();
    const D3DXVECTOR3 front = CameraFront();
    const float farZ = Camera.GetFarZ();
    m_fFinderAge += m_fFrameTime;
    const D3DXVECTOR3 turn = front - m_vFinderFront;
    // The comparison is with the camera of the last refresh, not of the last frame, so slow
    // movement adds up: at 60 units a frame the distance is 240 after four frames and 300 after
    // five, which passes the limit of 256.
    const bool due = Distance(eye, m_vFinderPosition) > kFinderMoveLimit || D3DXVec3Length(&turn) > kFinderFrontLimit ||
                     std::fabs(farZ - m_fFinderFarZ) > kFinderFarLimit ||
                     std::fabs(Settings.CurrentFOV - m_fFinderFOV) > kFinderFOVLimit || m_fFinderAge > kFinderMaxAge ||
                     GameLevelFrame() == kFinderRefreshFrame;
    if (!due) return;
    m_bFullVisibilityRecompute = true;
    // The stored camera is replaced only on a refresh; updating it earlier would hide slow drift
    // from the test above.
    m_fFinderAge = 0.0f;
    m_fFinderFOV = Settings.CurrentFOV;
    m_fFinderFarZ = farZ;
    m_vFinderPosition = eye;
    m_vFinderFront = front;
    EOrientation view;
    Camera.GetOrientation(&view);
    CollisionMgr.UpdateProjectorFinder(m_pCameraFinder, &eye, &view, farZ, m_fFinderFOV * kPi * 0.5f);
}

// Throws the stored finder position far away at random, so that the next UpdateCameraFinder almost
// surely sees a distance above its limit and does a full refresh. The real camera is not moved.
void EEngineObject::ForceCameraMoved() {
    for (int axis = 0; axis < 3; ++axis) {
        const float sign = (std::rand() & 1) ? 1.0f : -1.0f;
        // A random value of 16384 gives 24999.75 * 64, about 1.6 million units, against a limit of
        // 256. The indexing relies on x, y and z lying next to each other.
        const float r = static_cast<float>(std::rand() & 0xFFFF);
        (&m_vFinderPosition.x)[axis] = r * 99999.0f / 65536.0f * sign * 64.0f;
    }
}

// Walks the slots below the sprites and settles m_bVisible for lights, projectors and meshes. The
// costly tests run only when a full recompute is on; in other frames an object keeps its last
// result, apart from the cheap switches checked here.
void EEngineObject::UpdateVisibility() {
    if (Engine.m_bCameraForced) m_bFullVisibilityRecompute = true;
    m_fVisibilityRefreshTimer -= m_fFrameTime;
    // Even with a camera at rest a full recompute comes about every 0.3, which lets moving objects
    // and run-down occlusion timers be noticed.
    if (m_fVisibilityRefreshTimer < 0.0f) {
        m_fVisibilityRefreshTimer = kRefreshPeriod;
        m_bFullVisibilityRecompute = true;
    }
    const D3DXVECTOR3 eye = CameraPosition();
    for (int slot = 0; slot < OBJECTS_SPRITE_FIRST; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        if (!o->m_bUsed) continue;
        if (o->m_bSectorHidden) {
            o->m_bVisible = 0;
            continue;
        }
        // A frozen object keeps the visibility it had, and the lighting part and FirstUpdate are
        // skipped for it too.
        if (o->m_dwFlags & kFlagFrozen) continue;
        const bool shown = (o->m_dwFlags & OBJECT_FLAG_VISIBLE) != 0;
        const bool unimportantHidden = (o->m_dwFlags & OBJECT_FLAG_NOT_IMPORTANT) && !Settings.DrawNotImportant;
        if (o->m_iType == OT_LIGHT || o->m_iType == OT_PROJECTOR) {
            if (unimportantHidden)
                o->m_bVisible = 0;
            else if (shown && m_bFullVisibilityRecompute)
                UpdateLightVisibility(o);
        } else if (o->m_iType == OT_MESH || o->m_iType == OT_SKINMESH) {
            if (unimportantHidden) {
                o->m_bVisible = 0;
            } else if (o->m_dwFlags & kFlagMarker) {
                if (Settings.DrawStickMarkers) {
                    // The shown bit is set along with m_bVisible because the check after the
                    // branches hides whatever lacks it.
                    Engine.SetFlags(o, OBJECT_FLAG_VISIBLE, OBJECT_FLAG_VISIBLE);
                    o->m_bVisible = 1;
                    // Markers don't go through UpdateMeshVisibility from here, which is where
                    // other meshes get their geometry, so it is fetched at this point.
                    if (o->m_iType == OT_MESH && o->m_pRenderable)
                        o->m_pMeshGeometry = static_cast<EMesh*>(o->m_pRenderable)->m_pMeshRecord;
                } else {
                    o->m_bVisible = 0;
                }
            } else if (shown && m_bFullVisibilityRecompute) {
                UpdateMeshVisibility(o);
            } else {
                // Without a full test the distance still has to follow the camera, since the near
                // caster check further down uses it in the same pass.
                o->m_fDistanceToCamera = Distance(eye, o->m_vPosition);
            }
        }
        // However the shown bit was cleared, a hidden object is not drawn.
        if (!(o->m_dwFlags & OBJECT_FLAG_VISIBLE)) o->m_bVisible = 0;
        if (o->m_iType == OT_MESH || o->m_iType == OT_SKINMESH) {
            // Worked out anew in each pass that reaches it, so a hidden mesh ends with 0.
            o->m_bShadowLit = 0;
            if (o->m_bVisible) {
                bool shadowLight = false;
                // m_iNumLights may be larger than the array, so the loop stops at its size.
                const uint32_t count = o->m_iNumLights < MAX_OBJECT_LIGHTS ? o->m_iNumLights : MAX_OBJECT_LIGHTS;
                for (uint32_t i = 0; i < count; ++i)
                    if (o->m_hLights[i] && (o->m_hLights[i]->m_dwFlags & kFlagShadowLight)) shadowLight = true;
                // A mesh counts as sky lit only if no shadow light reaches it, the setting is on
                // and it has not opted out; failing one of these makes it shadow lit.
                if (!shadowLight && Settings.UseSkyLight && !(o->m_dwFlags2 & kFlag2NoSkyLight)) {
                    if (o->m_iType == OT_MESH)
                        Renderer.m_bHasSkyLitMeshes = 1;
                    else
                        Renderer.m_bHasSkyLitSkinMeshes = 1;
                } else {
                    o->m_bShadowLit = 1;
                    if (o->m_iType == OT_MESH) Renderer.m_bHasLightLitMeshes = 1;
                }
                o->m_bNearDynamicCaster = 0;
                // Measured to the object's near edge: at a distance of 1600 with a range of 100
                // the result is 1500, below 1536, so it counts as near.
                if (Env.m_bSkyLightInUse[0] && !(o->m_dwFlags2 & kFlag2NoDynamicCaster) && o->m_bDynamic &&
                    o->m_fDistanceToCamera - o->m_fRange < kNearDynamicCaster)
                    o->m_bNearDynamicCaster = 1;
            }
        }
        // Comes after the visibility is settled and does not depend on it; sector-hidden and
        // frozen slots have already left the loop.
        if (!o->m_bFirstObjectUpdateDone) FirstUpdate(o);
    }
}

// Tests a light from cheap to costly and stops at the first one that decides. An early return
// without a write to m_bVisible keeps the previous result.
void EEngineObject::UpdateLightVisibility(HOBJECT o) {
    const D3DXVECTOR3 eye = CameraPosition();
    o->m_fDistanceToCamera = Distance(eye, o->m_vPosition);
    o->m_fDistanceToPlayer = Distance(GamePlayerPosition(), o->m_vPosition);
    if (!Settings.DrawShadows && (o->m_dwFlags2 & kFlag2OnlyWithShadows)) {
        o->m_bVisible = 0;
        return;
    }
    if (!Settings.RecalculateCamera) return;
    // A timer of -1 makes the blocker test due on this call. Otherwise it runs down by one frame's
    // time for a call, and UpdateVisibility makes the call only on full recomputes.
    o->m_fOcclusionTimer = (o->m_dwFlags & kFlagEveryFrameBlockers) ? -1.0f : o->m_fOcclusionTimer - m_fFrameTime;
    if (o->m_bOccluded) {
        // An occluded light stays hidden until its wait is over, without another segment test.
        if (o->m_fOcclusionTimer >= 0.0f) return;
        o->m_fOcclusionTimer = o->m_fDistanceToCamera / kLightRetestDistance;
        if (VisBlockers.IsSegmentBlocked(&eye, &o->m_vPosition)) {
            o->m_bVisible = 0;
            return;
        }
    } else if (!(o->m_dwFlags2 & kFlag2NoBlockers) && o->m_fOcclusionTimer < 0.0f) {
        o->m_fOcclusionTimer = o->m_fDistanceToCamera / kLightRetestDistance;
        if (VisBlockers.IsSegmentBlocked(&eye, &o->m_vPosition)) {
            o->m_bOccluded = 1;
            o->m_bVisible = 0;
            return;
        }
    }
    o->m_bOccluded = 0;
    o->m_bVisible = 1;
    if (!(o->m_dwFlags & OBJECT_FLAG_VISIBLE)) {
        o->m_bVisible = 0;
        return;
    }
    const float disappear = o->m_fDisappearRange;
    // Values above 1 act as a cutoff at twice the range: 500 hides the light beyond 1000.
    if (disappear > 1.0f && o->m_fDistanceToCamera > 2.0f * disappear) {
        o->m_bVisible = 0;
        return;
    }
    if (disappear < 1.0f && o->m_fDistanceToCamera < o->m_fRange) return;
    D3DXVECTOR3 u = eye - o->m_vPosition;
    const float length = D3DXVec3Length(&u);
    // A camera exactly at the light gives length 0; dividing by 1 instead avoids a division by
    // zero.
    u /= length > 0.0f ? length : 1.0f;
    float side[3];
    Camera.GetSideVector(side);
    const D3DXVECTOR3 p = o->m_vPosition + D3DXVECTOR3(side[0], side[1], side[2]) * o->m_fRange - eye;
    const D3DXVECTOR3 front = CameraFront();
    if (D3DXVec3Dot(&front, &u) - std::fabs(D3DXVec3Dot(&p, &u)) > -0.5f) {
        o->m_bVisible = 0;
        return;
    }
    const float farZ = (o->m_dwFlags2 & kFlag2AlwaysVisible) ? kLightFarWide : Camera.GetFarZ();
    // The light's near edge is compared, so one whose centre lies past the far plane stays while
    // its range still reaches in front of it.
    if (farZ < o->m_fDistanceToCamera - o->m_fRange) {
        o->m_bVisible = 0;
        return;
    }
    if (disappear > 1.0f && o->m_fDistanceToCamera > 2.0f * disappear) o->m_bVisible = 0;
}

// Refreshes the distances first, then goes through occlusion, range and finder tests. Returns that
// come before m_bVisible is written leave the last result standing.
void EEngineObject::UpdateMeshVisibility(HOBJECT o) {
    if (o->m_bFromWorldFile && (o->m_dwFlags2 & kFlag2FirstTest)) Engine.SetFlags2(o, 0, kFlag2FirstTest);
    const D3DXVECTOR3 eye = CameraPosition();
    const bool skinned = o->m_iType == OT_SKINMESH;
    D3DXVECTOR3 reference = o->m_vPosition;
    // For these categories the distances are taken from the physics position when there is one;
    // otherwise m_vPosition serves.
    if (skinned && (o->m_dwCategory == 2 || o->m_dwCategory == 16) && o->m_pRenderable) {
        const ESkinMesh* skin = static_cast<ESkinMesh*>(o->m_pRenderable);
        if (skin->m_pPhysicsPosition) reference = skin->m_pPhysicsPosition->vPosition;
    }
    o->m_fDistanceToCamera = Distance(eye, reference);
    o->m_fDistanceToPlayer = Distance(GamePlayerPosition(), reference);
    D3DXVECTOR3 toCamera = eye - reference;
    const float length = D3DXVec3Length(&toCamera);
    if (length > 0.0f) toCamera /= length;
    const D3DXVECTOR3 front = CameraFront();
    // The vector points from the object to the eye, so an object ahead gives a negative product.
    // One exactly at the eye has a zero vector, gives 0 and counts as in front.
    o->m_bInFrontOfCamera = D3DXVec3Dot(&front, &toCamera) <= 0.0f ? 1 : 0;

    if (o->m_dwFlags & kFlagStreetObstacle) {
        const float reach = Settings.ReduceObjects ? kObstacleRangeReduced : kObstacleRange;
        if (o->m_fDistanceToCamera > reach) {
            o->m_bVisible = 0;
            return;
        }
    }
    if (o->m_dwFlags & kFlagMarker) {
        o->m_bVisible = Settings.DrawStickMarkers ? 1 : 0;
        return;
    }
    if (!Settings.RecalculateCamera) return;
    if ((Engine.m_bCameraForced || g_bWideScreen) && IsHiddenCategory(o->m_dwCategory)) {
        o->m_bVisible = 0;
        return;
    }
    bool moved = false;
    // Limits the wait of very distant meshes: at 40000 the division gives 10, which is cut to 4 on
    // the next call.
    if (o->m_fOcclusionTimer > kMaxOcclusionTimer) o->m_fOcclusionTimer = kMaxOcclusionTimer;
    if (o->m_dwFlags2 & kFlag2AlwaysVisible) {
        o->m_bOccluded = 0;
        o->m_bVisible = 1;
    } else {
        o->m_fOcclusionTimer = (o->m_dwFlags & kFlagEveryFrameBlockers) ? -1.0f : o->m_fOcclusionTimer - m_fFrameTime;
        const auto hidden = [&]() {
            return skinned ? VisBlockers.IsSkinMeshHidden(&eye, o) : VisBlockers.IsMeshHidden(&eye, o);
        };
        if (o->m_bOccluded) {
            // Unlike a light, an occluded mesh is tested again on a full recompute even if its
            // timer has not run out.
            if (!(o->m_fOcclusionTimer < 0.0f || m_bFullVisibilityRecompute)) return;
            o->m_fOcclusionTimer = o->m_fDistanceToCamera / kMeshRetestDistance;
            if (hidden()) {
                o->m_bVisible = 0;
                return;
            }
            // No longer blocked, but m_bVisible is still 0 from the occlusion; this forces the
            // tests below to run and decide it anew.
            moved = true;
        } else if (!(o->m_dwFlags2 & kFlag2NoBlockers) && o->m_fOcclusionTimer < 0.0f) {
            o->m_fOcclusionTimer = o->m_fDistanceToCamera / kMeshRetestDistance;
            // In the first 150 frames a blocked result is dropped and the mesh goes on to the
            // other tests, though its timer has already been restarted.
            if (hidden() && GameLevelFrame() > kNewOcclusionFrame) {
                o->m_bOccluded = 1;
                o->m_bVisible = 0;
                return;
            }
        }
    }
    const bool shown = (o->m_dwFlags & OBJECT_FLAG_VISIBLE) != 0;
    if (static_cast<bool>(o->m_bWasShown) != shown || Distance(reference, o->m_vLastPosition) > kMovedDistance)
        moved = true;
    // With nothing moved and no full recompute the last m_bVisible still holds.
    if (!moved && !m_bFullVisibilityRecompute) return;
    if (o->m_iType == OT_MESH) {
        const EMesh* mesh = static_cast<EMesh*>(o->m_pRenderable);
        o->m_pMeshGeometry = mesh ? mesh->m_pMeshRecord : nullptr;
        if (!o->m_pMeshGeometry) {
            o->m_bVisible = 0;
            return;
        }
    }
    o->m_bOccluded = 0;
    o->m_bVisible = 1;
    if (!shown) {
        o->m_bVisible = 0;
        return;
    }
    if (o->m_dwFlags2 & kFlag2AlwaysVisible) return;
    // Very near, or with the camera inside its range, the mesh is drawn without asking the finder.
    if (o->m_fDistanceToCamera < kNearDistance || o->m_fDistanceToCamera < o->m_fRange) return;
    // Distance to the near edge: 900 with a range of 100 gives 800, so a disappear range of 700
    // hides the mesh. The lights compare their centre distance with twice the range instead.
    const float beyond = o->m_fDistanceToCamera - o->m_fRange;
    if (o->m_fDisappearRange > 1.0f && o->m_fDisappearRange < beyond) {
        o->m_bVisible = 0;
        return;
    }
    if (Camera.GetFarZ() < beyond) {
        o->m_bVisible = 0;
        return;
    }
    o->m_bVisible = CollisionMgr.IsObjectInFinder(m_pCameraFinder, o, 0) ? 1 : 0;
    // A skinned mesh nearer than 4000 is drawn even when the finder misses it. The disappear range
    // and the far plane have been applied before and still hide it.
    if (skinned && o->m_fDistanceToCamera < kSkinAlwaysDrawn) o->m_bVisible = 1;
}
