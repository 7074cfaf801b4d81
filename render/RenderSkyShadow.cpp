// The sky projector's shadow maps: the light's parameters on the "SkyDepth" effect, the slot's target,
// and the objects drawn into it (static ones into the wide maps, moving ones near the camera into the
// detailed map).
#include <cstdio>
#include <vector>

#include "core/D3DMain.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "render/Mesh.h"
#include "render/MeshMgr.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"
#include "render/SkyProjector.h"

namespace {

const uint32_t kFlagShown = 0x1;
const uint32_t kFlagMoving = 0x400000;
const uint32_t kFlag2ObstaclePhysics = 0x10000000;
const float kEpsilonPerFactor = 0.0037f;
const float kDetailedShadowDistance = 100.0f;

// Draws one caster's subsets into the map; a special subset is left out and reported to the caller.
bool DrawCaster(ID3DXEffect* fx, HEFFECT e, HOBJECT o, const D3DXMATRIX* lightView) {
    const EMesh* mesh = MeshOf(o);
    const D3DXMATRIX& world = mesh->m_mWorldMatrix;
    const D3DXMATRIX worldView = world * *lightView;
    fx->SetMatrix(e->g_mWorld, &world);
    fx->SetMatrix(e->g_mWorldView, &worldView);
    fx->CommitChanges();
    bool skipped = false;
    for (uint32_t i = 0; i < mesh->m_iNumSubsets && i < static_cast<uint32_t>(MAX_MESH_SUBSETS); ++i) {
        if (mesh->m_bSubsetSpecial[i]) {
            skipped = true;
            continue;
        }
        if (!o->m_pMeshGeometry->m_pMesh || FAILED(o->m_pMeshGeometry->m_pMesh->DrawSubset(i)))
            Console.Print_ssi(o->m_szFileName, " failed subset ", static_cast<int>(i));
    }
    return skipped;
}

HEFFECT BeginShadowPass(const char* label) {
    if (g_pD3DInterface) {
        g_pD3DInterface->SetFVF(0);
        g_pD3DInterface->SetVertexDeclaration(g_pMeshVertexDecl);
    }
    HEFFECT e = EffectMgr.FindEffect("SkyDepth");
    if (!e || !e->effect) return nullptr;
    Trace(label);
    RenderStateCache.BeginTechniqueByName(e->effect, "RenderShadow", true);
    return e;
}

// A shown mesh with its geometry; hidden meshes (markers, blockades) cast no shadow.
bool IsCaster(const EObject& o) {
    return o.m_bUsed && !o.m_bOccluded && (o.m_dwFlags & kFlagShown) && o.m_pMeshGeometry && o.m_iType == OT_MESH &&
           o.m_pRenderable;
}

// The moving meshes near the camera that the detailed map shows.
bool IsDetailCaster(const EObject& o) {
    return IsCaster(o) && !(o.m_dwFlags2 & kFlag2ObstaclePhysics) && (o.m_dwFlags & kFlagMoving) &&
           o.m_fDistanceToCamera <= kDetailedShadowDistance && o.m_bNearDynamicCaster;
}

// The detailed map's casters as they stand now, in the order they are drawn.
void CollectDetailCasters(std::vector<strDetailCaster>* out) {
    out->clear();
    for (int slot = OBJECTS_MESH_FIRST; slot < g_iFreeIdxMesh; ++slot) {
        EObject& o = Engine.m_Objects[slot];
        if (!IsDetailCaster(o)) continue;
        strDetailCaster c;
        c.pObject = &o;
        c.pGeometry = o.m_pMeshGeometry;
        c.mWorld = MeshOf(&o)->m_mWorldMatrix;
        out->push_back(c);
    }
}

}

bool ERenderer::RenderSkyProjectorSceneShadow(const D3DXMATRIX* lightView) {
    const char* label = "ERenderer::RenderSkyProjectorSceneShadow";
    HEFFECT e = BeginShadowPass(label);
    if (!e) return false;
    RenderStateCache.AlphaTestOff(e);
    bool skipped = false;
    for (int slot = OBJECTS_MESH_FIRST; slot < g_iFreeIdxMesh; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        if (!IsCaster(*o) || (o->m_dwFlags2 & kFlag2ObstaclePhysics) || (o->m_dwFlags & kFlagMoving)) continue;
        skipped = DrawCaster(e->effect, e, o, lightView) || skipped;
    }
    RenderStateCache.EndTechnique(e->effect);
    Trace(label);
    return skipped;
}

bool ERenderer::RenderSkyProjectorSceneDetailedShadow(const D3DXMATRIX* lightView) {
    if (g_pD3DInterface) {
        g_pD3DInterface->SetRenderState(D3DRS_ZENABLE, TRUE);
        g_pD3DInterface->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    }
    const char* label = "ERenderer::RenderSkyProjectorSceneDetailedShadow";
    HEFFECT e = BeginShadowPass(label);
    if (!e) return false;
    for (int slot = OBJECTS_MESH_FIRST; slot < g_iFreeIdxMesh; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        if (IsDetailCaster(*o)) DrawCaster(e->effect, e, o, lightView);
    }
    RenderStateCache.EndTechnique(e->effect);
    Trace(label);
    return false;
}

void ERenderer::RenderSkyProjectorShadowMap(int slot) {
    ESkyProjector& sky = SkyProjector;
    if (!sky.m_bCreated || !Settings.RecalculateSkyShadow || slot < 0 || slot >= SKY_PROJECTOR_SLOTS) return;
    const bool detail = slot == SKY_PROJECTOR_DETAIL_SLOT;
    // The detailed map follows the camera and the moving objects near it: it is drawn again only when
    // its light camera or one of its casters changed, so a still scene keeps the map it has.
    static std::vector<strDetailCaster> casters;
    if (detail) {
        CollectDetailCasters(&casters);
        if (sky.m_mView[slot] != sky.m_mDetailDrawnView || sky.m_mProjection[slot] != sky.m_mDetailDrawnProjection ||
            casters != sky.m_DetailCasters)
            sky.m_bRendered[slot] = 0;
    }
    if (sky.m_bRendered[slot] && sky.m_pShadowTexture[slot]) return;
    HEFFECT e = EffectMgr.FindEffect("SkyDepth");
    if (!e || !e->effect) return;
    ID3DXEffect* fx = e->effect;

    const D3DXMATRIX& view = sky.m_mView[slot];
    const D3DXVECTOR4 direction(sky.m_vLightDir[slot], 0.0f);
    D3DXVECTOR4 lightDir;
    D3DXVec4Transform(&lightDir, &direction, &view);
    D3DXVECTOR3 lightDir3(lightDir.x, lightDir.y, lightDir.z);
    D3DXVec3Normalize(&lightDir3, &lightDir3);
    const D3DXVECTOR4 lightDirInView(lightDir3, 0.0f);
    D3DXVECTOR4 lightPos;
    D3DXVec3Transform(&lightPos, &sky.m_vLastEye[slot], &view);
    const D3DXVECTOR4 eye(sky.m_vLastEye[slot], 0.0f);
    const float size = static_cast<float>(sky.m_iTextureSize[slot]);
    fx->SetVector("g_vLightDir", &lightDirInView);
    fx->SetVector("g_vLightPos", &lightPos);
    fx->SetMatrix("g_mProj", &sky.m_mProjection[slot]);
    fx->SetVector(e->g_LightPos, &eye);
    fx->SetMatrix("g_mView", &view);
    fx->SetFloat(e->SMAP_SIZE, size);
    fx->SetFloat(e->SMAP_SIZE1, size > 0.0f ? 1.0f / size : 1.0f);
    sky.m_fTimeSinceShadow = 0.0f;
    fx->SetFloat(e->SHADOW_EPSILON, sky.m_fShadowFactor[slot] * kEpsilonPerFactor);

    if (detail && casters.empty()) {
        // Nothing to draw: the map would hold no shadow, so it is neither cleared nor looked up.
        sky.m_bDetailEmpty = 1;
    } else {
        if (!sky.SetRenderTarget(slot)) return;
        if (detail) {
            sky.m_bDetailEmpty = 0;
            RenderSkyProjectorSceneDetailedShadow(&view);
        } else {
            RenderStateCache.AlphaTestOff(e);
            RenderSkyProjectorSceneShadow(&view);
        }
        sky.RestoreRenderTarget();
    }
    if (detail) {
        sky.m_mDetailDrawnView = view;
        sky.m_mDetailDrawnProjection = sky.m_mProjection[slot];
        sky.m_DetailCasters = casters;
    }
    sky.m_bRendered[slot] = 1;
}
