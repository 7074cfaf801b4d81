// Filling the depth maps lent to shadow-casting lights, and binding them for the lit techniques that
// read them. A map holds, towards each direction from the light, the distance of the nearest caster
// over the far distance of the maps ("CubeDepth"); it is drawn only when it is out of date.
#include <cmath>
#include <initializer_list>

#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "render/DepthMgr.h"
#include "render/Mesh.h"
#include "render/Projector.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"

namespace {

const uint32_t kFlagShown = 0x1;
const uint32_t kFlagCastsShadows = 0x10;
const D3DCOLOR kNothingNearer = 0xFFFFFFFF;  // 1.0 in the map's one channel: no caster up to the far distance
const float kQuarterTurn = 1.5707964f;
const int kCasterPointLights = 2;
const int kCasterLights = 3;  // two point lights and a projector
const int kProjectorEntry = 2;

// The six faces of a cube map in Direct3D's order, each with the axis it looks along and its up axis.
struct CubeFace {
    D3DCUBEMAP_FACES face;
    D3DXVECTOR3 look;
    D3DXVECTOR3 up;
};
const CubeFace kFaces[6] = {
    {D3DCUBEMAP_FACE_POSITIVE_X, {1, 0, 0}, {0, 1, 0}},  {D3DCUBEMAP_FACE_NEGATIVE_X, {-1, 0, 0}, {0, 1, 0}},
    {D3DCUBEMAP_FACE_POSITIVE_Y, {0, 1, 0}, {0, 0, -1}}, {D3DCUBEMAP_FACE_NEGATIVE_Y, {0, -1, 0}, {0, 0, 1}},
    {D3DCUBEMAP_FACE_POSITIVE_Z, {0, 0, 1}, {0, 1, 0}},  {D3DCUBEMAP_FACE_NEGATIVE_Z, {0, 0, -1}, {0, 1, 0}},
};

bool ListsLight(const EObject& o, const EObject* light) {
    const uint32_t count = o.m_iNumLights < MAX_OBJECT_LIGHTS ? o.m_iNumLights : MAX_OBJECT_LIGHTS;
    for (uint32_t i = 0; i < count; ++i)
        if (o.m_hLights[i] == light) return true;
    return false;
}

// The sphere round a mesh's world box.
void BoundingSphere(const EMesh& mesh, D3DXVECTOR3* centre, float* radius) {
    *centre = (mesh.m_vWorldMin + mesh.m_vWorldMax) * 0.5f;
    const D3DXVECTOR3 half = (mesh.m_vWorldMax - mesh.m_vWorldMin) * 0.5f;
    *radius = D3DXVec3Length(&half);
}

// Whether a sphere at `offset` from the light reaches into the 90-degree pyramid of a cube face.
bool SphereInFace(const D3DXVECTOR3& offset, float radius, const D3DXVECTOR3& look, const D3DXVECTOR3& up) {
    D3DXVECTOR3 side;
    D3DXVec3Cross(&side, &up, &look);
    const float along = D3DXVec3Dot(&offset, &look);
    const float reach = radius * 1.4142136f;  // the side planes lean at 45 degrees
    return along - std::fabs(D3DXVec3Dot(&offset, &side)) >= -reach &&
           along - std::fabs(D3DXVec3Dot(&offset, &up)) >= -reach;
}

// A caster of the light: a shown mesh that the light lights (its moves mark the light's map out of
// date) and that reaches into the light's range; its sphere is given back.
bool IsCaster(const EObject& o, const EObject* light, D3DXVECTOR3* centre, float* radius) {
    const EMesh* mesh = MeshOf(const_cast<EObject*>(&o));
    if (!o.m_bUsed || o.m_iType != OT_MESH || !mesh || !(o.m_dwFlags & kFlagShown) || !o.m_pMeshGeometry ||
        !o.m_pMeshGeometry->m_pMesh || !ListsLight(o, light))
        return false;
    BoundingSphere(*mesh, centre, radius);
    const D3DXVECTOR3 offset = *centre - light->m_vPosition;
    return D3DXVec3Length(&offset) <= light->m_fRange + *radius;
}

// FNV-1a over raw bytes: a map drawn for the same light and the same casters in the same places
// holds what it would be drawn with again.
void Mix(uint64_t* hash, const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) *hash = (*hash ^ p[i]) * 1099511628211ull;
}

bool LightShines(const EObject* light) {
    return light && light->m_bUsed && light->m_bLightOn && light->m_fLightPower > 0.0f &&
           (light->m_dwFlags & kFlagCastsShadows);
}

}  // namespace

bool EDepthMgr::IsDepthMapDrawn(const EObject* light) const {
    if (!light || !light->m_bHasDepthMap || !light->m_bDepthMapValid || light->m_iDepthMap < 0 ||
        light->m_iDepthMap >= DEPTH_GRANT_SLOTS)
        return false;
    const int slot = light->m_iDepthMap;
    return light->m_iType == OT_PROJECTOR ? m_pFlatDepth[slot] && m_hFlatDrawnFor[slot] == light
                                          : m_pCubeDepth[slot] && m_hCubeDrawnFor[slot] == light;
}

uint64_t EDepthMgr::CasterSignature(const EObject* light) const {
    uint64_t hash = 14695981039346656037ull;
    Mix(&hash, &light->m_vPosition, sizeof light->m_vPosition);
    Mix(&hash, &light->m_fRange, sizeof light->m_fRange);
    if (const EProjector* p = ProjectorOf(const_cast<EObject*>(light))) {
        Mix(&hash, &p->m_mView, sizeof p->m_mView);
        Mix(&hash, &p->m_mProjection, sizeof p->m_mProjection);
    }
    for (int slot = OBJECTS_MESH_FIRST; slot < g_iFreeIdxMesh; ++slot) {
        const EObject& o = Engine.m_Objects[slot];
        D3DXVECTOR3 centre;
        float radius = 0.0f;
        if (!IsCaster(o, light, &centre, &radius)) continue;
        Mix(&hash, &slot, sizeof slot);
        Mix(&hash, &MeshOf(const_cast<EObject*>(&o))->m_mWorldMatrix, sizeof(D3DXMATRIX));
    }
    return hash;
}

// A map marked out of date whose light and casters stand as they stood when it was drawn (a pose
// written again unchanged, as the physics does for static bodies every frame) is only marked valid.
bool EDepthMgr::StillHolds(HOBJECT light, HOBJECT* drawnFor, uint64_t* signature) {
    const uint64_t now = CasterSignature(light);
    const bool same = *drawnFor == light && *signature == now;
    *drawnFor = light;
    *signature = now;
    if (same) light->m_bDepthMapValid = 1;
    return same;
}

void EDepthMgr::RenderDepthMaps() {
    if (!m_pCubeDepthEffect || !Settings.DrawShadows || !Settings.ShadowMapsOn) return;
    Trace("EDepthMgr::RenderDepthMaps");
    // A map whose content went with its texture (a device reset) is drawn again as well.
    for (uint32_t i = 0; i < m_iNumCubeLights; ++i)
        if (HOBJECT owner = m_hCubeOwner[i]; owner && (!owner->m_bDepthMapValid || m_hCubeDrawnFor[i] != owner))
            RenderCubeDepthMap(static_cast<int>(i));
    if (Settings.DrawProjectors)
        for (uint32_t i = 0; i < m_iNumFlatLights; ++i)
            if (HOBJECT owner = m_hFlatOwner[i]; owner && (!owner->m_bDepthMapValid || m_hFlatDrawnFor[i] != owner))
                RenderFlatDepthMap(static_cast<int>(i));
    Trace("EDepthMgr::RenderDepthMaps exit");
}

bool EDepthMgr::BeginDepthTarget(IDirect3DSurface9* target, IDirect3DSurface9* depth, const D3DVIEWPORT9& viewport) {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d || !target || !depth) return false;
    d->SetRenderTarget(0, target);
    d->SetDepthStencilSurface(depth);
    d->SetViewport(&viewport);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kNothingNearer, 1.0f, 0);
    return true;
}

void EDepthMgr::RenderCubeDepthMap(int slot) {
    HOBJECT light = m_hCubeOwner[slot];
    IDirect3DCubeTexture9* cube = m_pCubeDepth[slot];
    if (!light || !cube || !m_pCubeDepthSurface[slot] || !g_pD3DInterface) return;
    if (StillHolds(light, &m_hCubeDrawnFor[slot], &m_uCubeSignature[slot])) return;
    Trace("EDepthMgr::RenderCubeDepthMap");
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, kQuarterTurn, 1.0f, m_fNear, m_fFar);
    SaveRenderTarget();
    for (const CubeFace& f : kFaces) {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(cube->GetCubeMapSurface(f.face, 0, &surface))) continue;
        if (BeginDepthTarget(surface, m_pCubeDepthSurface[slot], m_LevelViewports[0])) {
            const D3DXVECTOR3 at = light->m_vPosition + f.look;
            D3DXMATRIX view;
            D3DXMatrixLookAtLH(&view, &light->m_vPosition, &at, &f.up);
            DrawCasters(light, view * projection, &f.look, &f.up);
        }
        surface->Release();
    }
    RestoreRenderTarget();
    light->m_bDepthMapValid = 1;
}

void EDepthMgr::RenderFlatDepthMap(int slot) {
    HOBJECT light = m_hFlatOwner[slot];
    const EProjector* projector = ProjectorOf(light);
    IDirect3DSurface9* level = nullptr;
    if (!projector || !m_pFlatDepth[slot] || !m_pFlatDepthSurface[slot] || !g_pD3DInterface ||
        FAILED(m_pFlatDepth[slot]->GetSurfaceLevel(0, &level)))
        return;
    if (StillHolds(light, &m_hFlatDrawnFor[slot], &m_uFlatSignature[slot])) {
        level->Release();
        return;
    }
    Trace("EDepthMgr::RenderFlatDepthMap");
    D3DVIEWPORT9 viewport = {};
    viewport.Width = static_cast<DWORD>(m_iFlatWidth);
    viewport.Height = static_cast<DWORD>(m_iFlatHeight);
    viewport.MaxZ = 1.0f;
    SaveRenderTarget();
    if (BeginDepthTarget(level, m_pFlatDepthSurface[slot], viewport))
        DrawCasters(light, projector->m_mView * projector->m_mProjection, nullptr, nullptr);
    level->Release();
    RestoreRenderTarget();
    light->m_bDepthMapValid = 1;
}

// The casters of a light are the shown meshes that it lights (its objects, whose moves mark its map
// out of date) and that reach into its range.
void EDepthMgr::DrawCasters(HOBJECT light, const D3DXMATRIX& viewProj, const D3DXVECTOR3* faceLook,
                            const D3DXVECTOR3* faceUp) {
    ID3DXEffect* fx = m_pCubeDepthEffect;
    IDirect3DDevice9* d = g_pD3DInterface;
    d->SetFVF(0);
    d->SetVertexDeclaration(g_pMeshVertexDecl);
    const D3DXVECTOR4 eye(light->m_vPosition, 1.0f);
    fx->SetMatrix("g_mViewProj", &viewProj);
    fx->SetVector("g_LightPos", &eye);
    fx->SetFloat("g_fFar", m_fFar);
    RenderStateCache.BeginTechniqueByName(fx, "RenderCubeDepth", true);
    for (int slot = OBJECTS_MESH_FIRST; slot < g_iFreeIdxMesh; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        D3DXVECTOR3 centre;
        float radius = 0.0f;
        if (!IsCaster(*o, light, &centre, &radius)) continue;
        if (faceLook && !SphereInFace(centre - light->m_vPosition, radius, *faceLook, *faceUp)) continue;
        const EMesh* mesh = MeshOf(o);
        fx->SetMatrix("g_mWorld", &mesh->m_mWorldMatrix);
        fx->CommitChanges();
        for (uint32_t i = 0; i < mesh->m_iNumSubsets && i < static_cast<uint32_t>(MAX_MESH_SUBSETS); ++i)
            if (!mesh->m_bSubsetSpecial[i]) o->m_pMeshGeometry->m_pMesh->DrawSubset(i);
    }
    RenderStateCache.EndTechnique(fx);
}

void EDepthMgr::SetCasterLights(HEFFECT e, const EObject& owner) {
    ID3DXEffect* fx = e->effect;
    BOOL use[kCasterLights] = {FALSE, FALSE, FALSE};
    D3DXVECTOR4 position[kCasterLights] = {}, diffuse[kCasterLights] = {};
    int points = 0;
    bool projector = false;
    const uint32_t count = owner.m_iNumLights < MAX_OBJECT_LIGHTS ? owner.m_iNumLights : MAX_OBJECT_LIGHTS;
    for (uint32_t i = 0; i < count; ++i) {
        HOBJECT light = owner.m_hLights[i];
        if (!LightShines(light)) continue;
        int entry = -1;
        if (light->m_iType == OT_LIGHT && points < kCasterPointLights) entry = points++;
        if (light->m_iType == OT_PROJECTOR && !projector && Settings.DrawProjectors && ProjectorOf(light)) {
            entry = kProjectorEntry;
            projector = true;
        }
        if (entry < 0) continue;
        // With shadows switched off a map drawn before is not read.
        const bool drawn = Settings.DrawShadows && Settings.ShadowMapsOn && IsDepthMapDrawn(light);
        use[entry] = TRUE;
        position[entry] = D3DXVECTOR4(light->m_vPosition, light->m_fRange);
        diffuse[entry] = D3DXVECTOR4(light->m_vDiffuse * light->m_fLightPower, drawn ? 1.0f : 0.0f);
        if (light->m_bHasDepthMap) light->m_bDepthMapUsed = 1;
        if (entry == kProjectorEntry) {
            const EProjector* p = ProjectorOf(light);
            const D3DXMATRIX viewProj = p->m_mView * p->m_mProjection;
            const D3DXVECTOR4 front(light->m_vProjectorDirection, 0.0f);
            fx->SetMatrix("g_mCasterProjector", &viewProj);
            fx->SetVector("g_vCasterProjectorDir", &front);
            RenderStateCache.SetExtraTexture(DEPTH_STAGE_PROJECTED,
                                             p->m_pTextureRecord ? p->m_pTextureRecord->m_pTexture : nullptr);
            RenderStateCache.SetExtraTexture(DEPTH_STAGE_FLAT, drawn ? m_pFlatDepth[light->m_iDepthMap] : nullptr);
        } else {
            RenderStateCache.SetExtraTexture(entry == 0 ? DEPTH_STAGE_CUBE_0 : DEPTH_STAGE_CUBE_1,
                                             drawn ? m_pCubeDepth[light->m_iDepthMap] : nullptr);
        }
    }
    fx->SetBoolArray("g_bUseCasterLight", use, kCasterLights);
    fx->SetVectorArray("g_vCasterLightPos", position, kCasterLights);
    fx->SetVectorArray("g_vCasterLightDiffuse", diffuse, kCasterLights);
    fx->SetFloat("g_fCasterFar", m_fFar);
    const float size = std::ldexp(1.0f, m_iCubeSizeLevel - m_iShadowMapLevelOffset);
    const D3DXVECTOR4 resolution(size, 1.0f / size, 0.0f, 0.0f);
    fx->SetVector("cShadowResolution", &resolution);
}

void EDepthMgr::UnbindCasterLights() {
    for (DWORD stage : {DEPTH_STAGE_CUBE_0, DEPTH_STAGE_CUBE_1, DEPTH_STAGE_FLAT, DEPTH_STAGE_PROJECTED})
        RenderStateCache.SetExtraTexture(stage, nullptr);
}
