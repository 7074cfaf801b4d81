// Object lights: the list of lights that shine on each mesh, taken from its light-control block or
// from the placed mesh below it; the approved lights near the camera and the depth textures lent to
// the shadow-casting ones; blinking lights; and the per-object shading constants of the passes.
#include <cmath>
#include <cstring>

#include "core/Camera.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "game/GameServices.h"
#include "physics/IntersectSegment.h"
#include "render/DepthMgr.h"
#include "render/Env.h"
#include "render/FX.h"
#include "render/Mesh.h"

namespace {

// OnObjectMoved leaves the lights of an object without this bit alone.
const uint32_t kFlagShown = 0x1;
const uint32_t kFlagCastsShadows = 0x10;
// An object with this bit keeps its light list and leaves depth maps valid when it moves.
const uint32_t kFlagMovingKeepsLights = 0x800;
const uint32_t kFlagShowroom = 0x2000000;
const uint32_t kFlag2NoLightDepthInvalidate = 0x8000000;
// The object takes its lights from the placed object below it, and its light-control block is not
// consulted.
const uint32_t kFlag2GroundLights = 0x20000000;
const uint32_t kCategoryCharacter = 2;
const float kGroundLightsReprobe = 32.0f;
const float kGroundProbeRaise = 32.0f;
const float kGroundProbeLength = 1024.0f;
const float kReselectMove = 64.0f;
const float kReselectTurn = 0.1f;
const int32_t kReselectLevelFrames = 250;
const uint32_t kReselectUpdates = 5;
const int kMaxApprovedLights = 32;
const int kMaxShadowPointLights = 3;
// Marks an empty place in the distance table; it must exceed any real distance to a light, or that
// light would be passed over.
const float kNoDistance = 1e9f;

bool IsLight(HOBJECT o) { return o->m_iType == OT_LIGHT || o->m_iType == OT_PROJECTOR; }

// Turns channels of 0 to 255 into 0 to 1, so 51 becomes 0.2; w is passed through undivided.
D3DXVECTOR4 ColourOf(float r, float g, float b, float w) { return D3DXVECTOR4(r / 255.0f, g / 255.0f, b / 255.0f, w); }

}

// Clears the list first, so an object with neither ground lights nor a forced control block ends
// with no lights. Lights and projectors have no list of their own.
void EEngineObject::BuildLightList(HOBJECT o) {
    if (!o || !o->m_bUsed || IsLight(o)) return;
    std::memset(o->m_hLights, 0, sizeof o->m_hLights);
    o->m_iNumLights = 0;
    if (o->m_dwFlags2 & kFlag2GroundLights) {
        RefreshGroundLights(o);
        return;
    }
    const ELightControlParams* control = o->m_pLightControlParams;
    if (!control || !control->bForceLightControl) return;
    uint32_t count = 0;
    // Blank names, unknown names and objects that aren't lights are passed over without leaving a
    // hole: if the second of three names is missing, the first and third fill entries 0 and 1 and
    // the count is 2.
    for (int i = 0; i < MAX_LIGHT_CONTROL_LIGHTS && count < MAX_OBJECT_LIGHTS; ++i) {
        if (!control->szLights[i][0]) continue;
        HOBJECT light = Engine.FindObject(control->szLights[i], false);
        if (light && light->m_bUsed && IsLight(light)) o->m_hLights[count++] = light;
    }
    o->m_iNumLights = count;
}

void EEngineObject::RefreshGroundLights(HOBJECT o) {
    if (!o || !o->m_bUsed || IsLight(o)) return;
    // The distance is taken from the last successful probe, not the last call, so small steps add
    // up: two steps of 20 units the same way make 40 and pass the limit of 32. Characters probe on
    // each call, however little they moved.
    const D3DXVECTOR3 moved = o->m_vPosition - o->m_vGroundLightsPosition;
    if (D3DXVec3Length(&moved) > kGroundLightsReprobe || o->m_dwCategory == kCategoryCharacter)
        o->m_bGroundLightsValid = 0;
    if (!o->m_bGroundLightsValid) ProbeGroundLights(o);
}

// Casts a segment downwards and takes over the lights and environment slots of the object it hits.
// On a miss nothing is changed, so the old lights stay and a cleared valid mark makes the next
// refresh try again.
void EEngineObject::ProbeGroundLights(HOBJECT o) {
    if (!o || !o->m_bUsed || IsLight(o)) return;
    // The segment starts 32 units above the object, so ground level with its origin is still hit,
    // and ends 1024 below that start, which is 992 below the object.
    D3DXVECTOR3 start = o->m_vPosition;
    start.y += kGroundProbeRaise;
    D3DXVECTOR3 end = start;
    end.y -= kGroundProbeLength;
    strIntersectQuery query;
    query.m_pStart = &start;
    query.m_pEnd = &end;
    query.m_pFilter = IntersectFilterPlacedObjects;
    query.m_pUserData = o;
    strIntersectResult hit;
    if (!IntersectSegment.Intersect(&query, &hit) || !hit.m_bHit || !hit.m_hObject) return;
    const HOBJECT below = hit.m_hObject;
    // The clamp keeps the copy inside the array. Entries past the count keep old handles, so
    // readers have to go by m_iNumLights.
    const uint32_t count = below->m_iNumLights < MAX_OBJECT_LIGHTS ? below->m_iNumLights : MAX_OBJECT_LIGHTS;
    o->m_iNumLights = count;
    std::memcpy(o->m_hLights, below->m_hLights, count * sizeof o->m_hLights[0]);
    o->m_iAmbientSlot = below->m_iAmbientSlot;
    o->m_iFogSlot = below->m_iFogSlot;
    // Position and mark are stored together and after a hit alone; they are what
    // RefreshGroundLights tests.
    o->m_vGroundLightsPosition = o->m_vPosition;
    o->m_bGroundLightsValid = 1;
}

// Marks the depth maps of the lights on this object's list as out of date. Lights that hold no
// depth map are left alone.
void EEngineObject::InvalidateLightDepthMaps(HOBJECT o) {
    if (!o) return;
    const uint32_t count = o->m_iNumLights < MAX_OBJECT_LIGHTS ? o->m_iNumLights : MAX_OBJECT_LIGHTS;
    for (uint32_t i = 0; i < count; ++i)
        if (HOBJECT light = o->m_hLights[i]; light && light->m_bHasDepthMap) light->m_bDepthMapValid = 0;
}

void EEngineObject::OnObjectMoved(HOBJECT o) {
    if (!o || !o->m_bUsed || IsLight(o)) return;
    // The sound is moved before the flag tests, so it follows an object that isn't shown too.
    if (o->m_pAttachedSound && o->m_pAttachedSound->pSound) {
        const D3DVECTOR at = {o->m_vPosition.x, o->m_vPosition.y, o->m_vPosition.z};
        SoundMgr.SetSoundPosition(o->m_pAttachedSound->pSound, &at);
    }
    if (!(o->m_dwFlags & kFlagShown) || (o->m_dwFlags & kFlagMovingKeepsLights)) return;
    const bool casts = o->m_iType == OT_MESH || (o->m_iType == OT_SKINMESH && Settings.DrawAnimatedShadows);
    // This has to come before the ground lights are refreshed: the refresh may replace the list,
    // and the lights the object is leaving still hold its shadow.
    if (Settings.DrawShadows && casts && !(o->m_dwFlags2 & kFlag2NoLightDepthInvalidate)) InvalidateLightDepthMaps(o);
    if (o->m_dwFlags2 & kFlag2GroundLights) RefreshGroundLights(o);
}

// Picks the nearest visible lights as approved and shares out depth textures among the shadow
// casters. The choice is kept between calls until the camera has moved or turned enough, apart
// from the first level frames and updates, when it is made on each call.
void EEngineObject::SelectApprovedLights() {
    const D3DXVECTOR3 eye = Camera.m_vPosition;
    const D3DXVECTOR3 front = Camera.m_vFront;
    const D3DXVECTOR3 moved = eye - m_vLightSelectPosition;
    // The length of the difference between two unit vectors grows with the angle between them; the
    // limit of 0.1 is about 5.7 degrees.
    const D3DXVECTOR3 turned = front - m_vLightSelectFront;
    const bool due = D3DXVec3Length(&moved) > kReselectMove || D3DXVec3Length(&turned) > kReselectTurn ||
                     GameLevelFrame() < kReselectLevelFrames || m_iUpdateCounter < kReselectUpdates;
    if (!due) return;
    // Stored just when a selection runs, so slow movement adds up until it passes the limit.
    m_vLightSelectPosition = eye;
    m_vLightSelectFront = front;
    // The limit is written back to the settings and keeps n within the fixed tables below.
    if (Settings.NumApprovedLights >= kMaxApprovedLights) Settings.NumApprovedLights = kMaxApprovedLights;
    const int n = Settings.NumApprovedLights;

    float distance[kMaxApprovedLights];
    HOBJECT nearest[kMaxApprovedLights] = {};
    for (float& d : distance) d = kNoDistance;
    for (int slot = OBJECTS_LIGHT_FIRST; slot < g_iFreeIdxLight; ++slot) {
        HOBJECT light = &Engine.m_Objects[slot];
        if (!light->m_bUsed || !IsLight(light)) continue;
        // Both marks are cleared before the visibility test, so a light that has since been hidden
        // loses its approval.
        light->m_bKeepDepthMap = 0;
        light->m_bApprovedLight = 0;
        if (!light->m_bVisible) continue;
        const D3DXVECTOR3 to = light->m_vPosition - eye;
        const float d = D3DXVec3Length(&to);
        // Inserts the light into a table sorted by distance. With n = 3 and distances 5, 10 and
        // 20, a light at 7 gets place 1; 10 and 20 move down, and 20 lands in place 3, outside the
        // approved range.
        int i = 0;
        while (i < n && distance[i] < d) ++i;
        if (i >= n) continue;
        for (int j = kMaxApprovedLights - 1; j > i; --j) {
            distance[j] = distance[j - 1];
            nearest[j] = nearest[j - 1];
        }
        distance[i] = d;
        nearest[i] = light;
    }
    // The table fills from the front without holes, so this count is also the number of leading
    // entries that are approved. The search for casters below relies on that.
    int approved = 0;
    for (int i = 0; i < n; ++i) {
        if (!nearest[i]) continue;
        nearest[i]->m_bApprovedLight = 1;
        ++approved;
    }
    if (!Settings.DrawShadows || !Settings.ShadowMapsOn) return;

    for (int i = 0; i < kMaxApprovedLights - 1; ++i) {
        HOBJECT p = nearest[i];
        if (p && p->m_iType == OT_PROJECTOR && (p->m_dwFlags & kFlagCastsShadows) && !p->m_bHasDepthMap)
            DepthMgr.RequestDepthTexture(p);
    }
    HOBJECT casters[kMaxShadowPointLights] = {};
    int numCasters = 0;
    // Runs from nearest to farthest, so the three closest approved point lights that cast shadows
    // win. Those that already have a texture are marked so that the next loop doesn't take it
    // away.
    for (int i = 0; i < approved && numCasters < kMaxShadowPointLights; ++i) {
        HOBJECT light = nearest[i];
        if (!light || light->m_iType != OT_LIGHT || !(light->m_dwFlags & kFlagCastsShadows)) continue;
        casters[numCasters++] = light;
        if (light->m_bHasDepthMap) light->m_bKeepDepthMap = 1;
    }
    // Textures are given back before new ones are requested, so the requests can draw on what was
    // released. Projectors are not touched here.
    for (int slot = OBJECTS_LIGHT_FIRST; slot < g_iFreeIdxLight; ++slot) {
        HOBJECT light = &Engine.m_Objects[slot];
        if (light->m_bUsed && light->m_iType == OT_LIGHT && light->m_bHasDepthMap && !light->m_bKeepDepthMap)
            DepthMgr.ReleaseDepthTexture(light);
    }
    for (int i = 0; i < numCasters; ++i)
        if (!casters[i]->m_bHasDepthMap) DepthMgr.RequestDepthTexture(casters[i]);
}

void EEngineObject::UpdateBlinking(HOBJECT o) {
    const ELightBlinkingParams* blink = o ? o->m_pLightBlinkingParams : nullptr;
    if (!blink || !blink->bBlinking) return;
    // Counts down by the frame time and switches at most once per call. The timer is set anew, not
    // carried over: with a period of 0.5, a timer of 0.01 and a frame of 0.03 it goes to -0.02 and
    // then to 0.5, not 0.48.
    o->m_fBlinkTimer -= m_fFrameTime;
    if (o->m_fBlinkTimer > 0.0f) return;
    o->m_fBlinkTimer = blink->fPeriod;
    if (blink->fPeriodRandom > 0.0f) o->m_fBlinkTimer += RandomFloat(blink->fPeriodRandom);
    o->m_iBlinkState = o->m_iBlinkState ? 0 : 1;
    if (o->m_iBlinkState) {
        o->m_fLightPower = blink->fPowerB;
        if (blink->fPowerBRandom > 0.0f) o->m_fLightPower += RandomFloat(blink->fPowerBRandom);
    } else {
        o->m_fLightPower = blink->fPowerA;
        if (blink->fPowerARandom > 0.0f) o->m_fLightPower += RandomFloat(blink->fPowerARandom);
    }
    // The new power is already stored at this point, so without a live particle just the colour
    // change is skipped.
    strFXParticle* fx = FX.GetLive(o->m_pFX, o->m_dwFXSerial);
    if (!fx) return;
    // The particle's level is relative to the stronger state. With powers 2 and 1 and no random
    // part, a current power of 1 gives 127.5, cut to 127, and the colour 0x7F7F7F7F.
    const float b = blink->fPowerB + blink->fPowerBRandom;
    const float a = blink->fPowerA + blink->fPowerARandom;
    const float brightest = b > a ? b : a;
    // Without any power to compare with (both sums 0 or below) the particle keeps its colour.
    if (brightest <= 0.0f) return;
    float level = o->m_fLightPower / brightest * 255.0f;
    // The clamp has to come before the cast: converting a negative float to unsigned is undefined,
    // and a value above 255 would spill into the neighbouring channel.
    level = level < 0.0f ? 0.0f : (level > 255.0f ? 255.0f : level);
    const uint32_t g = static_cast<uint32_t>(level);
    fx->m_dwColor = (g << 24) | (g << 16) | (g << 8) | g;
}

// Takes one snapshot of the camera for a whole pass. It must run before PrepareObjectMatrices,
// which reads these members and not the camera.
void EEngineObject::PrepareCameraShading() {
    m_mShadingView = Camera.m_mView;
    m_mShadingProjection = Camera.m_mProjection;
    D3DXMatrixInverse(&m_mShadingViewInverse, nullptr, &m_mShadingView);
    m_vShadingCamera = D3DXVECTOR4(Camera.m_vPosition, 1.0f);
}

void EEngineObject::PrepareObjectMatrices(HOBJECT o) {
    const EMesh* mesh = MeshOf(o);
    if (!mesh) return;
    const D3DXMATRIX world = mesh->m_mWorldMatrix;
    D3DXMATRIX worldView;
    // D3DX multiplies row vectors, so the order is world, then view, then projection; swapping the
    // factors would give a different transform.
    D3DXMatrixMultiply(&worldView, &world, &m_mShadingView);
    D3DXMatrixMultiply(&o->m_mWorldViewProj, &worldView, &m_mShadingProjection);
    o->m_mWorld = world;
    o->m_mWorldView = worldView;
    D3DXMATRIX inverse;
    // The inverse world matrix brings the camera into the object's own space. For an object moved
    // by (10, 0, 0) without rotation or scale, a camera at (12, 0, 0) becomes (2, 0, 0); the
    // camera's w of 1 is what lets the translation count.
    D3DXMatrixInverse(&inverse, nullptr, &world);
    D3DXVec4Transform(&o->m_vEyeInObjectSpace, &m_vShadingCamera, &inverse);
}

namespace {

// The ambient and fog colours and the fog distances of the object's environment slots.
void PrepareSlotColours(HOBJECT o) {
    const uint32_t ambient = static_cast<uint32_t>(o->m_iAmbientSlot);
    const uint32_t fog = static_cast<uint32_t>(o->m_iFogSlot);
    float r = 0.0f, g = 0.0f, b = 0.0f;
    Env.GetAmbientR(&r, ambient);
    Env.GetAmbientG(&g, ambient);
    Env.GetAmbientB(&b, ambient);
    o->m_vAmbientColor = ColourOf(r, g, b, 1.0f);
    Env.GetFogR(&r, fog);
    Env.GetFogG(&g, fog);
    Env.GetFogB(&b, fog);
    o->m_vFogColor = ColourOf(r, g, b, 1.0f);
    Env.GetFogFar(&o->m_fFogFar, fog);
    Env.GetFogNear(&o->m_fFogNear, fog);
}

}  // namespace

void EEngineObject::PrepareMeshLighting() {
    PrepareCameraShading();
    for (int slot = OBJECTS_MESH_FIRST; slot < g_iFreeIdxMesh; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        // Objects skipped here keep the constants of an earlier pass.
        if (!o->m_bUsed || !o->m_bVisible || !MeshOf(o)) continue;
        PrepareObjectMatrices(o);
        PrepareSlotColours(o);
    }
    // The skinned-mesh pass copies the same colours; its matrices are the skin's own.
    for (int slot = OBJECTS_SKINMESH_FIRST; slot < g_iFreeIdxSkinMesh; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        if (o->m_bUsed && o->m_bVisible && o->m_iType == OT_SKINMESH) PrepareSlotColours(o);
    }
}

void EEngineObject::PrepareShowroomMeshLighting() {
    PrepareCameraShading();
    for (int slot = OBJECTS_MESH_FIRST; slot < g_iFreeIdxMesh; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        // Objects are chosen by the showroom flag and not by m_bVisible, so a hidden one is
        // prepared as well.
        if (!o->m_bUsed || !(o->m_dwFlags & kFlagShowroom) || !MeshOf(o)) continue;
        PrepareObjectMatrices(o);
        // Fixed colours and distances replace the environment slots, so the showroom looks the
        // same whatever the level's ambient and fog are. The fog colour's w is 0 here, where
        // PrepareSlotColours gives 1.
        o->m_vAmbientColor = ColourOf(50.0f, 60.0f, 65.0f, 1.0f);
        o->m_vFogColor = ColourOf(80.0f, 95.0f, 85.0f, 0.0f);
        o->m_fFogFar = 80.0f;
        o->m_fFogNear = 0.0f;
    }
}
