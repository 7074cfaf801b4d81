// Particle effects at run time: starting, moving, children, explosions and deletion.
#include "render/FX.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "game/GameServices.h"
#include "physics/IntersectSegment.h"
#include "platform/win32/Win32System.h"
#include "render/Renderer.h"

namespace {

const float kTwoPi = 6.2831855f;
const float kDegreesToRadians = 3.1415927f / 180.0f;
const float kNoAnimationFrameTime = 30.0f;
const int kAtlasFrames = 32;
const float kExplosionThreshold = 0.001f;
const int kExplosionFrame = 200;
const float kExplosionSoundRange = 6000.0f;
// This sits above a full life of 1.0, so a particle that has just been updated for the first time
// can still be picked for take-over.
const float kTakeOverFraction = 1.1f;
const float kSightDistancePerSecond = 6048.0f;
const float kChildNearDistance = 512.0f;
const float kMortarDepth = 48.0f;
const uint32_t kMeshParticleFlags = 0x881;
const uint32_t kMeshParticleFlags2 = 0x20000000;
const uint32_t kParticleCategory = 4;

void ZeroParticle(strFXParticle* p) { std::memset(static_cast<void*>(p), 0, sizeof *p); }

// Adds less than half of each positive spread component, with a random sign.
D3DXVECTOR3 Spread(const D3DXVECTOR3& v, const D3DXVECTOR3& spread) {
    // The result is a copy moved axis by axis, and the components are reached by index, which
    // relies on x, y and z lying next to each other in memory. The mask keeps 15 random bits, so R
    // / 65536 stays below 0.5: a spread of 2 with R = 16384 moves the axis by 0.5 either way.
    D3DXVECTOR3 out = v;
    for (int axis = 0; axis < 3; ++axis) {
        const float r = (&spread.x)[axis];
        // A zero or negative spread leaves the axis exact and draws no random numbers.
        if (r <= 0.0f) continue;
        const float sign = (rand() & 1) ? 1.0f : -1.0f;
        const float R = static_cast<float>(rand() & 0x7FFF);
        (&out.x)[axis] += sign * R * r / 65536.0f;
    }
    return out;
}

D3DXVECTOR3 Axis(const float* a) { return D3DXVECTOR3(a[0], a[1], a[2]); }

// `length` times the front axis of the direction turned by the orientation.
D3DXVECTOR3 TurnedBy(const D3DXVECTOR3& direction, float length, const EOrientation& by) {
    // The direction has to be of unit length, so callers divide by the length first and skip or
    // branch around a zero vector.
    EOrientation o(&direction.x);
    o.Multiply(&by);
    return Axis(o.m_vFront) * length;
}

// Channels are expected in 0..1: 0.5 becomes 127 and 1.0 becomes 255. The mask stops a channel
// from spilling into its neighbour but does not clamp it.
D3DCOLOR ColourBytes(float a, float r, float g, float b) {
    auto byte = [](float v) { return static_cast<D3DCOLOR>(static_cast<uint32_t>(v * 255.0f) & 0xFF); };
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A zero vector comes back as zero instead of dividing by zero.
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
    const float length = Length(v);
    return v / (length != 0.0f ? length : 1.0f);
}

}  // namespace

// Zeroed memory is the empty state for definitions and particles alike: not live, no serial, no
// handles. DeleteParticle returns slots to this same state.
CFX::CFX() {
    for (strFXDef& def : m_Defs) std::memset(static_cast<void*>(&def), 0, sizeof def);
    for (strFXParticle& p : m_Particles) ZeroParticle(&p);
    m_dwSparkFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;
}

// There are three kinds of result: nullptr when there is no description or the game has not
// started, slot 0 as a dummy when the effect is deliberately not shown or no slot can be had, and
// otherwise a live slot. The dummy gives callers something to write to; both slot searches start
// at 1, so it never becomes live here.
strFXParticle* CFX::AddFX(strFXDef* desc, HOBJECT attach, const char* socket, bool follow) {
    strFXParticle* const dummy = &m_Particles[0];
    if (!desc) return nullptr;
    if (!Settings.AddFX || !Settings.DrawFX) return dummy;
    if (!GameStartConfirmed()) return nullptr;
    if (desc->Type == FX_TYPE_MESH && desc->Apply_Physics_To_Mesh) return dummy;
    if (desc->Type == FX_TYPE_SPRITE && !desc->Filename[0]) return dummy;
    // The place under the cap is taken before a slot is known, so the failing path below has to
    // give it back. DeleteParticle returns it for particles that did start.
    if (desc->Capped) {
        if (m_iCapped >= MAX_CAPPED_FX) return dummy;
        ++m_iCapped;
    }
    int slot = 0;
    for (int i = 1; i < MAX_FX_PARTICLES && !slot; ++i)
        if (!m_Particles[i].m_bLive) slot = i;
    // With the pool full, the reusable particle with the smallest share of its life left gives
    // way. For fractions 0.8, 0.3 and 0.3 the first 0.3 is taken, as ties keep the lower slot.
    // UpdateParticle sets m_bReusable, so a particle that has not been updated yet is not a
    // candidate.
    if (!slot) {
        float best = kTakeOverFraction;
        for (int i = 1; i < MAX_FX_PARTICLES; ++i) {
            const strFXParticle& q = m_Particles[i];
            // The particle being updated starts this one as its child: it is not taken over.
            if (i == m_iUpdating || !q.m_bReusable || q.m_fLifeFraction >= best) continue;
            best = q.m_fLifeFraction;
            slot = i;
        }
        if (!slot) {
            if (desc->Capped) --m_iCapped;
            return dummy;
        }
        // Going through DeleteParticle releases the old particle's mesh object and its place under
        // the cap before the slot is wiped.
        DeleteParticle(slot);
    }

    strFXParticle& p = m_Particles[slot];
    ZeroParticle(&p);
    // High-water mark of the slots used; OnEnterWorld clears only up to it.
    m_iParticlesWritten = std::max(m_iParticlesWritten, slot + 1);
    p.m_iIndex = slot;
    // Zero is skipped when the counter wraps, because a wiped slot has serial 0 and no live
    // particle may share it.
    if (++m_dwLastSerial == 0) ++m_dwLastSerial;
    p.m_dwSerial = m_dwLastSerial;
    // This changes the caller's description itself, and must precede the copying of the flags
    // below so that the particle gets it too.
    if (desc->Type == FX_TYPE_BLOODDROP) desc->Multiply = true;
    BoundedCopy(p.m_szName, sizeof p.m_szName, desc->Name);
    p.m_hAttached = attach;
    if (socket) {
        BoundedCopy(p.m_szSocket, sizeof p.m_szSocket, socket);
        // The pointer refers to the particle's own buffer, so the caller's string need not outlive
        // the call. It stays null when no socket was given, which the later code tests.
        p.m_pszSocket = p.m_szSocket;
    }
    p.m_bFollow = follow;
    p.m_bLive = true;
    p.m_bVisible = true;
    p.m_bAdditive = desc->Additive;
    p.m_bFadeOut = desc->Fade_Out;
    p.m_bMultiply = desc->Multiply;
    p.m_bMove = desc->Move;
    p.m_bUseRotation = desc->Use_Rotation;
    p.m_bLightSprite = desc->Light_Sprite;
    p.m_bCapped = desc->Capped;
    p.m_bFlatRotation = desc->Flat_Rotation;
    p.m_bApplyPhysics = desc->Apply_Physics_To_Mesh;
    p.m_bAnimated = desc->Animated_Sprite_Texture;
    p.m_fExplosionPower = desc->Explosion_Power;
    p.m_fGravity = desc->Gravity;
    p.m_fGrow = desc->Grow;
    p.m_fDisappearDistance = desc->Disappear_Distance;
    p.m_fFadeInTime = desc->FadeIn_Time;
    p.m_fAccelerateAfter = desc->Accelerate_After;
    p.m_fAccelerateCoef = desc->Accelerate_Coef;
    p.m_fAccelerateFor = desc->Accelerate_For;
    p.m_Orientation = desc->Orientation;

    // A negative total means an endless particle: Update counts down only totals of zero or more.
    p.m_fLifeTotal = p.m_fLifeLeft = desc->Life_Time + RandomFloat(desc->Life_Time_Rand);
    if (desc->Spinning_Sprite) {
        p.m_bSpinning = true;
        p.m_fSpinSpeed = (desc->Spinning_Speed + RandomFloat(desc->Spinning_Speed_Rand)) * kDegreesToRadians;
    }
    // At 25 frames per second a frame lasts 0.04 s and the 32-frame atlas 1.28 s. A rate near zero
    // gets a fixed long frame time instead of a division by zero.
    p.m_fAtlasFrameTime =
        desc->Animated_Sprite_FPS > 0.0001f ? 1.0f / desc->Animated_Sprite_FPS : kNoAnimationFrameTime;
    p.m_fAnimLength = kAtlasFrames * p.m_fAtlasFrameTime;

    p.m_vPosition = Spread(desc->Pos, desc->Pos_Rand);
    // The history starts at the particle's own position; left at zero, the first direction worked
    // out in UpdateParticle would point away from the world origin.
    for (D3DXVECTOR3& h : p.m_vHistory) h = p.m_vPosition;
    p.m_vScale = Spread(desc->Scale, desc->Scale_Rand);
    p.m_vRenderScale = p.m_vScale;
    p.m_vVelocity = Spread(desc->Vel, desc->Vel_Rand);
    if (desc->Use_Rotation) {
        // Length and direction are split so that the turn changes only the direction; a particle
        // at rest has none and is left alone.
        const float s = Length(p.m_vVelocity);
        if (s != 0.0f) p.m_vVelocity = TurnedBy(p.m_vVelocity / s, s, p.m_Orientation);
    }
    p.m_vColor = desc->Color;
    p.m_iType = desc->Type;

    if (attach) {
        // A moving effect takes only its start from the object: the velocity is turned into the
        // object's frame, the socket gives the position, and from then on it flies freely. A still
        // effect with a socket is instead placed at the socket.
        if (desc->Move) {
            const float s = Length(p.m_vVelocity);
            p.m_vVelocity = s == 0.0f ? Axis(attach->m_Orientation.m_vFront) * s
                                      : TurnedBy(p.m_vVelocity / s, s, attach->m_Orientation);
            if (p.m_pszSocket) {
                if (!Engine.GetSocketPosition(attach, p.m_pszSocket, &p.m_vPosition, nullptr))
                    Console.Print_ss("FX nie czyta socketa ", p.m_pszSocket);
                p.m_vRenderPosition = p.m_vPosition;
            }
        } else if (p.m_pszSocket) {
            D3DXVECTOR3 at = attach->m_vPosition;
            EOrientation o;
            // A socket the object lacks leaves the effect at the object, as following it does.
            if (!Engine.GetSocketPosition(attach, p.m_pszSocket, &at, &o)) {
                Console.Print_ss("FX nie czyta socketa ", p.m_pszSocket);
                at = attach->m_vPosition;
                o = EOrientation();
            }
            // For a still effect the described position is an offset in the socket's frame, so it
            // is turned by the socket's orientation before being added.
            const float offset = Length(p.m_vPosition);
            if (offset != 0.0f) at += TurnedBy(p.m_vPosition / offset, offset, o);
            p.m_vPosition = p.m_vRenderPosition = at;
            p.m_Orientation = o;
        }
    }

    for (int i = 0; i < FX_CHILDREN; ++i) {
        if (!desc->AfterName[i][0] && !desc->EveryName[i][0]) continue;
        // The two child timers run in opposite directions: "after" counts down to zero once, while
        // "every" counts up to its interval again and again.
        p.m_fAfterTimer[i] = desc->AfterTime[i] + RandomFloat(desc->AfterValue[i]);
        p.m_pAfterDef[i] = desc->AfterDef[i];
        p.m_fEveryTime[i] = desc->EveryTime[i];
        p.m_fEveryValue[i] = desc->EveryValue[i];
        // A negative start lengthens the first wait: with an interval of 0.5 s and a start of -0.2
        // it lasts 0.7 s.
        p.m_fEveryTimer[i] = -RandomFloat(desc->EveryValue[i]);
        p.m_pEveryDef[i] = desc->EveryDef[i];
    }

    // The explosion uses the final position, so it has to follow the socket placement above.
    // Effects added during the first 200 level frames start without one.
    if (desc->Explosion_Power > kExplosionThreshold && GameLevelFrame() > kExplosionFrame) {
        if (Settings.raporttechs) {
            char line[FX_NAME_SIZE + 32];
            std::snprintf(line, sizeof line, "AddFX wola eksplozje: %s", p.m_szName);
            Trace(line);
        }
        Engine.HandleExplosion(&p.m_vPosition.x, desc->Explosion_Power);
        char sound[40];
        // Picks one of the five files exp1.wav to exp5.wav.
        std::snprintf(sound, sizeof sound, "sounds\\weapons\\exp%d.wav", rand() % 5 + 1);
        SoundMgr.PlaySound(sound, &p.m_vPosition, kExplosionSoundRange);
        Renderer.AddFlashLight(&p.m_vPosition.x);
        Trace("Po zawolaniu eksplozji");
    }

    p.m_dwColor = ColourBytes(1.0f, p.m_vColor.x, p.m_vColor.y, p.m_vColor.z);
    p.m_vRenderPosition = p.m_vPosition;

    const uint32_t spriteFlags = (desc->Light_Sprite ? FX_SPRITE_GLOW : 0u) |
                                 ((desc->Use_Rotation || desc->Spinning_Sprite) ? FX_SPRITE_ROTATED : 0u);
    switch (desc->Type) {
    case FX_TYPE_SPRITE:
        p.m_hTexture = Renderer.CreateTexture(desc->Filename);
        p.m_dwSpriteFlags = spriteFlags;
        p.m_dwBlendFlags = (desc->Additive ? FX_BLEND_ADDITIVE : 0u) | (desc->Multiply ? FX_BLEND_MULTIPLY : 0u);
        break;
    case FX_TYPE_BLOODDROP:
        // Without any loaded blood drop names the particle still lives, but with no texture.
        if (m_BloodDrops[0].m_iCount > 0) {
            const int r = rand();
            p.m_vColor = D3DXVECTOR3(1, 1, 1);
            p.m_bFadeOut = false;
            p.m_hTexture = Renderer.CreateTexture(m_BloodDrops[0].m_szNames[r % m_BloodDrops[0].m_iCount]);
            p.m_dwSpriteFlags = spriteFlags;
            p.m_dwBlendFlags = FX_BLEND_MULTIPLY;
        }
        break;
    case FX_TYPE_MESH: {
        EObjectDesc mesh;
        mesh.iType = OT_MESH;
        if (desc->Filename[0])
            BoundedCopy(mesh.szFileName, sizeof mesh.szFileName, desc->Filename);
        else
            Console.Print_ss(p.m_szName, " tworzy mesha bez nazwy!");
        mesh.dwFlags = kMeshParticleFlags;
        mesh.dwFlags2 = kMeshParticleFlags2;
        mesh.dwCategory = kParticleCategory;
        mesh.vPosition = p.m_vPosition;
        if (desc->Use_Rotation) mesh.Orientation = p.m_Orientation;
        mesh.vScale = p.m_vScale;
        // The particle owns this object from here on; DeleteParticle deletes it.
        p.m_hMeshObject = Engine.AddObject(&mesh);
        Engine.SetScale(p.m_hMeshObject, &p.m_vScale);
        break;
    }
    default: break;
    }
    // The slot can be reused later, so a caller that keeps the pointer should keep m_dwSerial with
    // it and ask GetLive before using it.
    return &p;
}

strFXParticle* CFX::AddFXFromDef(const strFXDef* def, const float* offset, const EOrientation* orientation) {
    if (!def) return nullptr;
    // Working on a copy keeps the shift and the orientation of this one start out of the
    // definition.
    strFXDef copy = *def;
    if (offset) copy.Pos += D3DXVECTOR3(offset[0], offset[1], offset[2]);
    if (orientation) copy.Orientation = *orientation;
    return AddFX(&copy);
}

strFXParticle* CFX::AddFXByName(const char* name, const float* position, const EOrientation* orientation) {
    if (!name || !name[0]) return nullptr;
    const strFXDef* def = FindDef(name);
    if (!def) {
        Console.Print_sss("Effect ", name, " not found");
        return nullptr;
    }
    // The position is added to the definition's own Pos, not put in its place.
    return AddFXFromDef(def, position, orientation);
}

strFXParticle* CFX::AddFXOnObject(const char* name, HOBJECT object, const char* socket, bool follow) {
    if (!name || !name[0]) return nullptr;
    strFXDef* def = FindDef(name);
    if (!def) {
        Console.Print_sss("Effect ", name, " not found");
        return nullptr;
    }
    // The definition is passed on without a copy, unlike in AddFXFromDef.
    return AddFX(def, object, socket, follow);
}

// Probes 48 units straight down from the position and picks the effect by the material of the
// texture that was hit. With no hit nothing is started; a hit without a texture record has its own
// effect. The effect appears at the given position, not at the hit point.
void CFX::AddMortarExplosion(HOBJECT source, const float* position) {
    if (!source || !position) return;
    D3DXVECTOR3 from(position[0], position[1], position[2]);
    D3DXVECTOR3 to = from - D3DXVECTOR3(0, kMortarDepth, 0);
    strIntersectQuery query;
    query.m_pStart = &from;
    query.m_pEnd = &to;
    query.m_pFilter = IntersectFilterMeshesOnly;
    query.m_pUserData = source;
    strIntersectResult hit;
    if (!IntersectSegment.Intersect(&query, &hit) || !hit.m_bHit) return;
    const char* name = "z_wybuch_mozdzierz_cement_caly";
    const strtexture* texture = Renderer.GetTextureRecord(hit.m_hTexture);
    if (!texture)
        name = "z_wybuch_mozdzierz_powietrze";
    else if (texture->m_iMaterial == 3 || texture->m_iMaterial == 6)
        name = "z_wybuch_mozdzierz_piasek";
    AddFXByName(name, position, nullptr);
}

void CFX::DeleteParticle(int index) {
    if (index < 0 || index >= MAX_FX_PARTICLES) return;
    strFXParticle& p = m_Particles[index];
    // A repeated call ends here, so the cap count is not lowered twice for one particle.
    if (!p.m_bLive) return;
    // The mesh handle and the cap flag must be used before the wipe, which loses both.
    if (p.m_hMeshObject) Engine.DeleteObject(p.m_hMeshObject);
    if (p.m_bCapped) --m_iCapped;
    ZeroParticle(&p);
}

// Null pointers and pointers from outside the pool are ignored.
void CFX::DeleteParticle(const strFXParticle* particle) {
    if (particle >= m_Particles && particle < m_Particles + MAX_FX_PARTICLES)
        DeleteParticle(static_cast<int>(particle - m_Particles));
}

// Tells whether a kept pointer still means the same particle. If the slot was emptied or given to
// a newer effect, the serial differs or the live flag is off and the result is nullptr. The range
// is checked before the pointer is read.
strFXParticle* CFX::GetLive(strFXParticle* particle, uint32_t serial) {
    if (particle < m_Particles || particle >= m_Particles + MAX_FX_PARTICLES) return nullptr;
    return particle->m_bLive && particle->m_dwSerial == serial ? particle : nullptr;
}

void CFX::DeleteAllParticles() {
    for (int i = 0; i < MAX_FX_PARTICLES; ++i) DeleteParticle(i);
}

// Both arrays are input and output: on a hit, start receives the hit point and end the surface
// normal, so callers must not reuse end as a position. Returns 0 for no hit, 1 for an object of
// type OT_MESH and 2 for another object; on 0 the arrays are unchanged.
int CFX::TestSegment(float* start, float* end, HOBJECT ignoreA, bool skipCategory4, HOBJECT ignoreB,
                     bool skipCategories2And32, bool skipCategory16, bool sightQuery) {
    if (!start || !end) return 0;
    // The sum of the axis distances is compared, not the true length: 0.3 on each axis gives 0.9
    // and counts as no hit.
    if (std::fabs(end[0] - start[0]) + std::fabs(end[1] - start[1]) + std::fabs(end[2] - start[2]) < 1.0f) return 0;
    // These settings live in one shared object rather than in the query, so all five are written
    // on each call; a skipped one would keep the choice of an earlier call.
    IntersectFilterSettings.m_hIgnoreA = ignoreA;
    IntersectFilterSettings.m_hIgnoreB = ignoreB;
    IntersectFilterSettings.m_bSkipCategory4 = skipCategory4;
    IntersectFilterSettings.m_bSkipCategories2And32 = skipCategories2And32;
    IntersectFilterSettings.m_bSkipCategory16 = skipCategory16;
    D3DXVECTOR3 from(start[0], start[1], start[2]), to(end[0], end[1], end[2]);
    strIntersectQuery query;
    query.m_pStart = &from;
    query.m_pEnd = &to;
    query.m_pFilter = IntersectFilterConfigurable;
    query.m_pUserData = ignoreA;
    query.m_bLineOfSight = sightQuery;
    strIntersectResult hit;
    if (!IntersectSegment.Intersect(&query, &hit) || !hit.m_bHit || !hit.m_hObject) return 0;
    for (int i = 0; i < 3; ++i) {
        start[i] = (&hit.m_vPoint.x)[i];
        end[i] = (&hit.m_vNormal.x)[i];
    }
    return hit.m_hObject->m_iType == OT_MESH ? 1 : 2;
}

void CFX::Update() {
    // While this returns early, particles neither move nor age; they resume where they stopped.
    if (!Settings.DrawFX || GameMenuActive() || !GameStartConfirmed()) return;
    m_fFrameTime = Engine.m_fFrameTime;
    m_bSparksPresent = false;
    m_iRendered = 0;
    for (strFXSpriteBucket& bucket : m_Buckets) bucket.m_dwNumParticles = 0;
    Trace("FX.Update");
    for (int i = 0; i < MAX_FX_PARTICLES; ++i) {
        if (!m_Particles[i].m_bLive) continue;
        // Marks the slot for AddFX, which must not take over a parent while it is starting a
        // child.
        m_iUpdating = i;
        UpdateParticle(i);
        m_iUpdating = -1;
        strFXParticle& p = m_Particles[i];
        // UpdateParticle may have deleted the particle for being out of range.
        if (!p.m_bLive) continue;
        // Ageing follows the update, so the first update sees the full life. A particle is kept
        // for at least three updates however short its life, and even a zero lifetime gets them.
        if (p.m_fLifeTotal >= 0.0f) {
            p.m_fLifeLeft -= m_fFrameTime;
            if (p.m_fLifeLeft <= 0.0f && p.m_iUpdates > 2) {
                DeleteParticle(i);
                continue;
            }
        }
        // A child placed in a higher slot than its parent is reached later in this same pass; one
        // in a lower slot waits for the next Update.
        ++p.m_iUpdates;
        ++m_iRendered;
    }
    if (m_bSparksPresent)
        FillSparks();
    else
        m_dwNumSparks = 0;
    Trace("exiting FX.Update");
}

// An attached particle is judged by its object: not occluded, within the far plane, and either
// within 512 units or in front of the camera. A free one is judged by distance alone, where a
// disappear distance of 1 or less sets no limit of its own.
bool CFX::ChildrenInRange(const strFXParticle& p) const {
    const float farZ = Camera.GetFarZ();
    if (p.m_hAttached) {
        const EObject& o = *p.m_hAttached;
        return !o.m_bOccluded && o.m_fDistanceToCamera <= farZ &&
               (o.m_fDistanceToCamera <= kChildNearDistance || o.m_bInFrontOfCamera);
    }
    if (p.m_fDisappearDistance > 1.0f && p.m_fDisappearDistance < p.m_fDistanceToCamera) return false;
    return p.m_fDistanceToCamera <= farZ;
}

// Places the child by case. A free parent adds its position to the child's offset. With an
// attached parent, a moving child has its offset turned into the object's frame first, while a
// still child keeps the plain offset because AddFX works from the object's socket. The parent
// reference and its socket string stay valid during AddFX only because the slot being updated is
// not taken over.
void CFX::SpawnChild(const strFXParticle& parent, const strFXDef* def) {
    strFXDef copy = *def;
    const bool attached = parent.m_hAttached != nullptr;
    if (attached && copy.Move) {
        const float length = Length(copy.Pos);
        if (length != 0.0f) copy.Pos = TurnedBy(copy.Pos / length, length, parent.m_hAttached->m_Orientation);
    }
    if (!attached || copy.Move) copy.Pos += parent.m_vPosition;
    copy.Orientation = parent.m_Orientation;
    if (attached)
        AddFX(&copy, parent.m_hAttached, parent.m_pszSocket, parent.m_bFollow);
    else
        AddFX(&copy);
}

// Order matters here: lost objects are detached first, then range, placement, spin, sight, colour
// and scale are settled, and children come last so that they inherit this frame's position and
// orientation.
void CFX::UpdateParticle(int index) {
    strFXParticle& p = m_Particles[index];
    const float dt = m_fFrameTime;
    if (p.m_iType == FX_TYPE_SPARK) m_bSparksPresent = true;
    // The particle outlives its object and carries on unattached; this has to precede every use of
    // the handle below.
    if (p.m_hAttached && !p.m_hAttached->m_bUsed) p.m_hAttached = nullptr;
    if (p.m_bUseRotation) {
        p.m_vFront = Axis(p.m_Orientation.m_vFront);
        p.m_vSide = Axis(p.m_Orientation.m_vSide);
        p.m_vUp = Axis(p.m_Orientation.m_vUp);
    }
    const D3DXVECTOR3 eye = Camera.m_vPosition;
    const float farZ = Camera.GetFarZ();
    p.m_fDistanceToCamera = Length(p.m_vRenderPosition - eye);
    // With a far plane of 5000, a disappear distance of 300 gives a range of 300, and 0 gives
    // 5000.
    p.m_fRange = p.m_fDisappearDistance > 1.0f && p.m_fDisappearDistance < farZ ? p.m_fDisappearDistance : farZ;
    // A particle still waiting to start an "after" child is neither reusable nor removed by
    // distance, or that child would be lost.
    bool childPending = false;
    for (const strFXDef* child : p.m_pAfterDef) childPending = childPending || child;
    p.m_bReusable = p.m_iType != FX_TYPE_RESERVED && p.m_fLifeTotal > 0.0f && !childPending;
    if (p.m_bReusable) p.m_fLifeFraction = p.m_fLifeLeft / p.m_fLifeTotal;
    if (p.m_fDistanceToCamera > p.m_fRange && p.m_bReusable) {
        DeleteParticle(p.m_iIndex);
        // The slot is wiped at this point, so nothing after it may run.
        return;
    }

    // Following moves only what is drawn, the mesh object or the render position; m_vPosition
    // keeps its own value.
    if (p.m_hAttached && !p.m_bMove && p.m_bFollow) {
        D3DXVECTOR3 q = p.m_hAttached->m_vPosition;
        if (p.m_pszSocket && !Engine.GetSocketPosition(p.m_hAttached, p.m_pszSocket, &q, nullptr)) {
            Console.Print_ss("FX nie czyta socketa ", p.m_pszSocket);
            q = p.m_hAttached->m_vPosition;
        }
        if (p.m_iType == FX_TYPE_MESH)
            Engine.SetPosition(p.m_hMeshObject, &q);
        else
            p.m_vRenderPosition = q;
    }

    const bool moving = p.m_bMove && !p.m_bApplyPhysics;
    if (moving) {
        // After the delay, speed falls by the coefficient for the set time: speed 10, coefficient
        // 4 and a step of 0.5 s give 8. A negative coefficient speeds the particle up. Speed stops
        // at zero instead of reversing.
        if (p.m_fAccelerateCoef != 0.0f) {
            p.m_fAccelerateAfter -= dt;
            if (p.m_fAccelerateAfter <= 0.0f) {
                p.m_fAccelerateAfter = 0.0f;
                p.m_fAccelerateFor -= dt;
                if (p.m_fAccelerateFor <= 0.0f) {
                    // Clearing the coefficient ends the phase, as the block is skipped from then
                    // on.
                    p.m_fAccelerateCoef = 0.0f;
                } else {
                    const float s = Length(p.m_vVelocity);
                    const float s2 = s - dt * p.m_fAccelerateCoef;
                    p.m_vVelocity = s2 > 0.0f ? Normalised(p.m_vVelocity) * s2 : D3DXVECTOR3(0, 0, 0);
                }
            }
        }
        // Oldest entry first, or one position would be copied over all of them.
        p.m_vHistory[2] = p.m_vHistory[1];
        p.m_vHistory[1] = p.m_vHistory[0];
        p.m_vHistory[0] = p.m_vPosition;
        // The position has not been advanced yet, so this is the direction of the previous step;
        // on the first moving update it is the zero vector.
        p.m_vFront = Normalised(p.m_vPosition - p.m_vHistory[1]);
        const EOrientation along(&p.m_vFront.x);
        p.m_vSide = Axis(along.m_vSide);
        p.m_vUp = Axis(along.m_vUp);
        // Velocity changes before position, so the step already uses it: from rest, gravity 10 and
        // 0.1 s give a speed of -1 and a drop of 0.1.
        p.m_vVelocity.y -= p.m_fGravity * dt;
        p.m_vPosition += p.m_vVelocity * dt;
        p.m_vRenderPosition = p.m_vPosition;
    }

    if (p.m_bSpinning) {
        const D3DXVECTOR3 d = Normalised(p.m_vPosition - eye);
        // The orientation is rebuilt each frame along the line from the camera and then turned by
        // the accumulated angle, so the sprite keeps facing the viewer. It replaces m_Orientation,
        // which children inherit.
        EOrientation o(&d.x);
        p.m_fSpinAngle += dt * p.m_fSpinSpeed;
        if (p.m_fSpinAngle > kTwoPi) p.m_fSpinAngle -= kTwoPi;
        if (p.m_fSpinAngle < -kTwoPi) p.m_fSpinAngle += kTwoPi;
        o.RotateAxis(&d.x, p.m_fSpinAngle);
        if (p.m_iType == FX_TYPE_MESH && !p.m_bApplyPhysics) Engine.SetOrientation(p.m_hMeshObject, &o);
        p.m_Orientation = o;
        p.m_vUp = Axis(o.m_vUp);
        p.m_vSide = Axis(o.m_vSide);
        p.m_vFront = Axis(o.m_vFront);
    }

    if (p.m_bLightSprite) {
        p.m_fSightTimer -= dt;
        if (p.m_fSightTimer <= 0.0f) {
            // Distant lights are tested less often: at 6048 units once a second, at 604.8 ten
            // times. The timer starts at zero, so the first update always tests.
            p.m_fSightTimer = Length(p.m_vPosition - eye) / kSightDistancePerSecond;
            D3DXVECTOR3 from = eye, to = p.m_vPosition;
            strIntersectQuery query;
            query.m_pStart = &from;
            query.m_pEnd = &to;
            query.m_pFilter = IntersectFilterMeshesAndSkinMeshes;
            query.m_pUserData = GamePlayerTruck();
            query.m_bLineOfSight = true;
            query.m_fCoarseDistance = 1.0f;
            strIntersectResult hit;
            p.m_bLineOfSight = !(IntersectSegment.Intersect(&query, &hit) && hit.m_bHit);
        }
    }

    if (moving) {
        if (p.m_iType == FX_TYPE_MESH)
            Engine.SetPosition(p.m_hMeshObject, &p.m_vPosition);
        else
            p.m_vRenderPosition = p.m_vPosition;
    }

    // Fade-in goes first, and fade-out covers the rest of the life. With a fade-in of 0.5 s in a
    // life of 2.5 s, age 0.25 gives 0.5 and age 1.5 gives 1 - 1.0 / 2.0 = 0.5. When neither
    // applies the colour is left untouched.
    const float age = p.m_fLifeTotal - p.m_fLifeLeft;
    bool fade = true;
    float f = 1.0f;
    if (p.m_fFadeInTime != 0.0f && p.m_fFadeInTime > age)
        f = age / p.m_fFadeInTime;
    else if (p.m_bFadeOut && p.m_fLifeTotal - p.m_fFadeInTime > 0.0f)
        f = 1.0f - (age - p.m_fFadeInTime) / (p.m_fLifeTotal - p.m_fFadeInTime);
    else
        fade = false;
    if (fade) {
        // Multiplied effects run the scale the other way: 0.25 becomes 0.75.
        if (p.m_bMultiply) f = 1.0f - f;
        const D3DXVECTOR3 c = p.m_vColor * f;
        if (p.m_iType == FX_TYPE_MESH)
            Engine.SetSpriteColor(p.m_hMeshObject, c.x, c.x, c.y, c.z);
        else
            p.m_dwColor = ColourBytes(c.x, c.x, c.y, c.z);
    }

    if (p.m_fGrow != 0.0f) {
        // Growth is proportional to the current size, so it compounds: scale 2 with a rate of 0.5
        // over 0.1 s becomes 2.1. A negative rate shrinks.
        p.m_vScale += p.m_vScale * (p.m_fGrow * dt);
        if (p.m_iType == FX_TYPE_MESH) Engine.SetScale(p.m_hMeshObject, &p.m_vScale);
        p.m_vRenderScale = p.m_vScale;
    }

    // Out of range both kinds of child timer stand still, so a pending "after" child is delayed
    // rather than dropped.
    if (!ChildrenInRange(p)) return;
    for (int i = 0; i < FX_CHILDREN; ++i) {
        if (!p.m_pEveryDef[i]) continue;
        p.m_fEveryTimer[i] += dt;
        if (p.m_fEveryTimer[i] < p.m_fEveryTime[i]) continue;
        // The timer restarts from the random offset and drops any overshoot, so a long frame
        // starts one child, not several.
        p.m_fEveryTimer[i] = -RandomFloat(p.m_fEveryValue[i]);
        SpawnChild(p, p.m_pEveryDef[i]);
    }
    for (int i = 0; i < FX_CHILDREN; ++i) {
        if (!p.m_pAfterDef[i]) continue;
        p.m_fAfterTimer[i] -= dt;
        if (p.m_fAfterTimer[i] > 0.0f) continue;
        const strFXDef* child = p.m_pAfterDef[i];
        SpawnChild(p, child);
        // Clearing the entry makes the child start once and, when no other is pending, lets the
        // next update mark the particle reusable.
        p.m_pAfterDef[i] = nullptr;
    }
}

void CFX::OnEnterWorld() {
    ZeroParticle(&m_Particles[0]);
    // Slots are wiped without DeleteParticle, so mesh objects have to be gone already, which
    // OnExitWorld sees to. The cap count is reset by hand for the same reason.
    for (int i = 1; i < m_iParticlesWritten; ++i) ZeroParticle(&m_Particles[i]);
    m_iParticlesWritten = 0;
    m_iCapped = 0;
    LoadEffects();
    CreateSparkBuffer();
}

void CFX::OnExitWorld() {
    ReleaseSparkBuffer();
    // Particles are deleted one by one rather than wiped, because mesh particles own engine
    // objects.
    DeleteAllParticles();
    ReleaseSpriteBuffers();
}
