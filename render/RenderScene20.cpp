// The shader-model-2 pass sequence: an ambient base that lays down depth, the sky-lit, truck and
// shadow-caster lighting drawn over it, then water and the additive subsets of skinned meshes.
#include <cmath>
#include <cstdio>

#include "core/Engine.h"
#include "core/Helpers.h"
#include "render/DepthMgr.h"
#include "render/Renderer.h"
#include "render/ScenePass.h"

using namespace scenepass;

namespace {

const DWORD BASE_SAMPLERS = 8;
const float BASE_LOD_BIAS = -0.5f;
const DWORD BASE_ANISOTROPY = 4;

// The textures the lit passes of this path select: no translucent (noted for the frame), water, lava,
// additive, stain, nor transparent while transparency is off.
bool SkipLitTexture(const strtexture* t, uint8_t* hasTranslucent) {
    if (t->m_bTranslucent) {
        *hasTranslucent = 1;
        return true;
    }
    return t->m_bWater || t->m_pLava || t->m_bAdditive || (t->m_bTransparent && !Settings.DrawTransparent) ||
           t->m_bStain;
}

// Water is left out of the base: its depth would keep the lit passes from what lies below it, which
// the water pass then shows through its surface.
bool IsWater(const strtexture* t) { return t && t->m_bWater; }

// A lit technique of this path, begun by name for every texture: its NoNormal variant for a texture
// without a normal map, since the image read as a normal map (or, for a multitexture texture, what
// an earlier texture left in its place) would bend every normal away from the light.
void BeginTextureTechnique(ID3DXEffect* fx, const char* base, const strtexture* t) {
    char technique[TECHNIQUE_NAME_SIZE];
    TechniqueVariant(fx, base, LacksNormalMap(t), "NoNormal", technique, sizeof technique);
    RenderStateCache.BeginTechniqueByName(fx, technique, false);
}

void BeginLitPass(HEFFECT e) {
    for (int s = 0; s < MAX_STAGES; ++s) RenderStateCache.SetTexture(static_cast<DWORD>(s), nullptr);
    RenderStateCache.EndTechnique(e->effect);
    if (g_pD3DInterface) {
        g_pD3DInterface->SetFVF(0);
        g_pD3DInterface->SetVertexShader(nullptr);
        g_pD3DInterface->SetPixelShader(nullptr);
    }
    RenderStateCache.BeginTechnique(e->effect, e->RenderScene, true);
}

}  // namespace

void ERenderer::RenderScene20() {
    if (g_pD3DInterface) {
        for (DWORD s = 0; s < BASE_SAMPLERS; ++s) {
            g_pD3DInterface->SetSamplerState(s, D3DSAMP_MIPMAPLODBIAS, FloatBits(BASE_LOD_BIAS));
            g_pD3DInterface->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
            g_pD3DInterface->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
            g_pD3DInterface->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_ANISOTROPIC);
            g_pD3DInterface->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, BASE_ANISOTROPY);
        }
    }
    m_bSecondPass = 0;
    if (!Settings.PS30Supported) Settings.VideoFlag13 = false;
    if (g_pD3DInterface) {
        g_pD3DInterface->SetVertexShader(nullptr);
        g_pD3DInterface->SetFVF(0);
        g_pD3DInterface->SetVertexDeclaration(g_pMeshVertexDecl);
    }
    RS(D3DRS_DEPTHBIAS, 0);
    if (Settings.PrintPolygonCount) {
        Debug.m_Polygons.iRenderedMeshPolygons = Debug.m_Polygons.iVisibleMeshPolygons = 0;
        Debug.m_Polygons.iSwitchedSubsets = 0;
        Debug.m_Polygons.iSubsetsBelow100 = Debug.m_Polygons.iSubsets100To499 = Debug.m_Polygons.iSubsets500To999 = 0;
    }

    Trace("RenderSceneBase");
    if (RenderSceneBase()) {
        Trace("RenderSceneBaseT");
        RenderSceneBaseT();
    }
    Trace("RenderSkinMeshesBase");
    Trace("RenderSceneAmbient");

    SetupSamplers(2, false);
    if (m_bHasSkyLitMeshes && Settings.DrawSkylightLitObjects) {
        RS(D3DRS_ZWRITEENABLE, FALSE);
        RS(D3DRS_ZENABLE, TRUE);
        Trace("RenderMeshesSkylight");
        RenderMeshesSkylight20(false);
        RS(D3DRS_ZWRITEENABLE, TRUE);
        RS(D3DRS_ZENABLE, TRUE);
        Trace("RenderTruckSkylight");
        RenderTruckSkylight(false);
    }
    SetupSamplers(2, false);
    if (m_bHasLightLitMeshes && Settings.DrawShadowcasterLitObjects) {
        RS(D3DRS_ZWRITEENABLE, FALSE);
        RS(D3DRS_ZENABLE, TRUE);
        Trace("RenderMeshesShadowcaster");
        RenderMeshesShadowcaster(false);
    }
    SetupSamplers(16, true);
    // Characters are drawn lit by the sky as on the shader-model-3 path: this path has no pass of its own
    // for them, and a scene without its drivers and crowd would look broken.
    if (m_bHasSkyLitSkinMeshes && Settings.DrawSkylightLitObjects && !Settings.ReduceObjects) {
        RS(D3DRS_ZENABLE, TRUE);
        RS(D3DRS_ZWRITEENABLE, TRUE);
        RS(D3DRS_ALPHABLENDENABLE, FALSE);
        Trace("RenderSkinmeshesSkylight");
        RenderSkinmeshesSkylight(false);
        if (g_pD3DInterface) g_pD3DInterface->SetVertexDeclaration(g_pMeshVertexDecl);
    }
    Trace("RenderSceneAmbientWater");
    RenderSceneAmbientWater();
    Trace("Additive");
    if (!Settings.ReduceObjects) RenderSkinmeshesAdditive();
    Trace("Stain");
    Trace("PathMgr");
    Trace("Exiting RenderScene");
    if (g_pD3DInterface) g_pD3DInterface->SetVertexDeclaration(nullptr);
}

bool ERenderer::RenderSceneBase() {
    HEFFECT e = EffectMgr.FindEffect("ambient");
    if (!e || !e->effect) return false;
    ID3DXEffect* fx = e->effect;
    Trace("ERenderer::RenderSceneBase");
    RenderStateCache.AlphaBlendOff(e);
    RenderStateCache.AlphaTestOff(e);
    // Back faces are culled as in the lit passes: the frame's 2D drawing leaves culling off, and the
    // inside of the cab around the camera would then hide the whole scene behind its depth.
    RenderStateCache.SetCullCCW();
    if (g_pD3DInterface) g_pD3DInterface->SetVertexDeclaration(g_pMeshVertexDecl);
    fx->SetMatrix(e->g_mView, &Camera.m_mView);
    fx->SetMatrix(e->g_mProj, &Camera.m_mProjection);
    RenderStateCache.BeginTechnique(fx, e->RenderSceneBase, true);
    Trace("1");

    bool metTransparent = false;
    const int32_t end = g_iFreeIdxMesh < MAX_OBJECTS ? g_iFreeIdxMesh : MAX_OBJECTS;
    for (int32_t slot = OBJECTS_MESH_FIRST; slot < end; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        const EMesh* mesh = BaseMeshObject(o, m_bSecondPass);
        if (!mesh || o->m_bPickup) continue;
        fx->SetMatrix(e->g_mWorldViewProjection, &o->m_mWorldViewProj);
        fx->SetMatrix(e->g_mWorld, &o->m_mWorld);
        fx->CommitChanges();
        const uint32_t subsets = mesh->m_iNumSubsets < MAX_MESH_SUBSETS ? mesh->m_iNumSubsets : MAX_MESH_SUBSETS;
        for (uint32_t i = 0; i < subsets; ++i) {
            if (Settings.PrintPolygonCount)
                Debug.m_Polygons.iVisibleMeshPolygons += static_cast<int32_t>(mesh->m_dwSubsetFaces[i]);
            if (mesh->m_bSubsetTransparent[i]) {
                metTransparent = true;
                continue;
            }
            if (mesh->m_bSubsetSpecial[i] || IsWater(GetTextureRecord(mesh->m_hTextures[i]))) continue;
            DrawMeshSubset(*o, static_cast<int>(i));
        }
    }
    Trace("exiting ERenderer::RenderSceneBase");
    RenderStateCache.EndTechnique(fx);
    return metTransparent;
}

void ERenderer::RenderSceneBaseT() {
    if (!Settings.DrawTransparent) return;
    HEFFECT e = EffectMgr.FindEffect("ambient");
    if (!e || !e->effect) return;
    ID3DXEffect* fx = e->effect;
    RenderStateCache.BeginTechnique(fx, e->RenderSceneBaseT, true);
    RenderStateCache.SetCullMode(false);
    for (int i = 0; m_FrameTextureList[i]; ++i) {
        strtexture* t = m_FrameTextureList[i];
        if (!t->m_bTransparent || t->m_bTranslucent || t->m_bWater || t->m_bAdditive || t->m_bStain || t->m_pLava)
            continue;
        bool first = true;
        for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
            HOBJECT owner = u->hOwner;
            if (!u->pMesh || !owner || !owner->m_bVisible || !LitSwitchOn(*owner) || owner->m_bHasDents ||
                owner->m_bPickup || !SecondPassAgrees(*owner, m_bSecondPass) || !owner->m_pMeshGeometry)
                continue;
            if (first) {
                fx->SetTexture(e->g_Texture, t->m_pTexture);
                RenderStateCache.SetCullMode(!t->m_b2Sided);
                first = false;
            }
            fx->SetMatrix(e->g_mWorldViewProjection, &owner->m_mWorldViewProj);
            fx->SetMatrix(e->g_mWorld, &owner->m_mWorld);
            fx->CommitChanges();
            DrawMeshSubset(*owner, u->iSubset);
        }
    }
    RenderStateCache.SetCullMode(true);
    // The technique's alpha test is not left on for the passes after it.
    RenderStateCache.AlphaTestOff(e);
    RenderStateCache.EndTechnique(fx);
}

// The begin the sky-lit passes of this path share: as on shader model 3, but slot 3 follows the
// animated-shadow switch and no shadow map is bound.
void ERenderer::BeginSkylightPass20(HEFFECT e) {
    ID3DXEffect* fx = e->effect;
    BeginLitPass(e);
    SetSkyLightConstants(e, Settings.DrawAnimatedShadows, 1.0f);
    SetCamera(e);
    if (g_pD3DInterface) g_pD3DInterface->SetVertexDeclaration(g_pMeshVertexDecl);
    RenderStateCache.AlphaTestOff(e);
    RenderStateCache.AlphaBlendOn(e);
    RenderStateCache.SetCullCCW();
    fx->SetBool(e->g_bUseSkyLight, Settings.UseSkyLight);
    fx->SetBool(e->g_bDrawDetail, FALSE);
    fx->SetBool(e->g_bDetailAsNormal, FALSE);
    fx->SetBool(e->g_bFullyBrightINM, FALSE);
}

void ERenderer::RenderMeshesSkylight20(bool translucent) {
    HEFFECT e = FindPassEffect("skylight", "skylight");
    if (!e) return;
    ID3DXEffect* fx = e->effect;
    BeginSkylightPass20(e);
    SlotMemory slots;
    for (int i = 0; m_MeshTextureList[i]; ++i) {
        strtexture* t = m_MeshTextureList[i];
        if (translucent ? !t->m_bTranslucent : SkipLitTexture(t, &m_bHasSkyLitTranslucent)) continue;
        char base[TECHNIQUE_NAME_SIZE];
        std::snprintf(base, sizeof base, "RenderScene20_%i%i", t->m_pEnvironmental ? 1 : 0, t->m_bMultitexture ? 1 : 0);
        BeginTextureTechnique(fx, base, t);
        bool parametersSet = false;
        for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
            HOBJECT owner = SkyLitMeshUser(*u, m_bSecondPass);
            if (!owner) continue;
            const ObjectShading shading(*owner);
            SendObject(e, shading);
            if (!parametersSet) {
                SetTextureParameters(e, t, true, false);
                parametersSet = true;
            }
            slots.Send(e, *owner, shading, t->m_bAnimated);
            SendPaint(e, *owner);
            CommitAndDraw(e, *u);
        }
    }
    EndSkylightPass(e);
}

void ERenderer::RenderTruckSkylight(bool translucent) {
    HEFFECT e = FindPassEffect("truck", "truck");
    if (!e) return;
    ID3DXEffect* fx = e->effect;
    BeginSkylightPass20(e);
    SlotMemory slots;
    for (int i = 0; m_MeshTextureList[i]; ++i) {
        strtexture* t = m_MeshTextureList[i];
        if (translucent ? !t->m_bTranslucent : SkipLitTexture(t, &m_bHasSkyLitTranslucent)) continue;
        BeginTextureTechnique(fx, "RenderScene20", t);
        bool parametersSet = false;
        for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
            HOBJECT owner = SkyLitTruckUser(*u, m_bSecondPass);
            if (!owner) continue;
            const ObjectShading shading(*owner);
            SendObject(e, shading);
            SetTruckTextureParameters(e, t, *owner, &parametersSet, false);
            slots.Send(e, *owner, shading, t->m_bAnimated);
            SendPaintAndDents(e, *owner);
            CommitAndDraw(e, *u);
        }
    }
    EndSkylightPass(e);
}

void ERenderer::RenderMeshesShadowcaster(bool translucent) {
    HEFFECT e = FindPassEffect("light", "light");
    if (!e) return;
    ID3DXEffect* fx = e->effect;
    BeginLitPass(e);
    if (g_pD3DInterface) g_pD3DInterface->SetVertexDeclaration(g_pMeshVertexDecl);
    RenderStateCache.AlphaTestOff(e);
    RenderStateCache.AlphaBlendOff(e);
    RenderStateCache.SetCullCCW();
    fx->SetBool(e->g_bFullyBrightINM, FALSE);
    SetCamera(e);
    fx->SetBool(e->g_bDrawDetail, FALSE);
    fx->SetBool(e->g_bDetailAsNormal, FALSE);
    const float s = std::ldexp(1.0f, DepthMgr.m_iCubeSizeLevel - DepthMgr.m_iShadowMapLevelOffset);
    const D3DXVECTOR4 resolution(s, 1.0f / s, 0.0f, 0.0f);
    fx->SetVector("cShadowResolution", &resolution);
    // A mesh under a shadow-casting light keeps the sky's light, as the sky-lit meshes beside it have.
    SetSkyLightConstants(e, Settings.DrawAnimatedShadows, 1.0f);
    fx->SetBool(e->g_bUseSkyLight, Settings.UseSkyLight);

    SlotMemory slots;
    const BOOL noLights[3] = {FALSE, FALSE, FALSE};
    uint8_t translucentMet = 0;
    for (int i = 0; m_MeshTextureList[i]; ++i) {
        strtexture* t = m_MeshTextureList[i];
        if (translucent ? !t->m_bTranslucent : SkipLitTexture(t, &translucentMet)) continue;
        if (Settings.DrawDisplace && t->m_pDisplace) continue;
        BeginTextureTechnique(fx, "RenderScene20", t);
        bool parametersSet = false;
        for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
            HOBJECT owner = u->hOwner;
            if (!u->pMesh || !owner || !owner->m_bVisible || !owner->m_bShadowLit ||
                !SecondPassAgrees(*owner, m_bSecondPass) || !owner->m_pMeshGeometry)
                continue;
            const ObjectShading shading(*owner);
            SendObject(e, shading);
            if (!parametersSet) {
                SetTextureParameters(e, t, false, true);
                parametersSet = true;
            }
            slots.Send(e, *owner, shading, t->m_bAnimated);
            // A dented truck body is the truck passes' alone.
            if (owner->m_bHasDents) continue;
            fx->SetBoolArray(e->g_bUseLight, noLights, 3);
            CommitAndDraw(e, *u);
        }
    }
    RenderStateCache.AlphaBlendOff(e);
    RenderStateCache.AlphaTestOff(e);
    RenderStateCache.EndTechnique(fx);
}
