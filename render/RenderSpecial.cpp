// The passes outside the sky-lit pattern: water, additive glows, stains, the black-and-white mask and
// the showroom view of the front end.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "characters/SkinMesh.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "render/DepthMgr.h"
#include "render/EffectMgr.h"
#include "render/Env.h"
#include "render/Mesh.h"
#include "render/PostProcess.h"
#include "render/MeshMgr.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"
#include "render/ScenePass.h"

using namespace scenepass;

namespace {

// Membership of the showroom is decided by this flag alone in RenderGaraz, which takes the place
// of the visibility and second-pass tests that FrameUser makes for the scene passes.
const uint32_t OBJECT_FLAG_SHOWROOM = 0x2000000;

// The showroom's one lamp, above and in front of the stand.
const D3DXVECTOR4 GARAGE_LIGHT_POSITION(0.0f, -999.0f, 3.0f, 0.0f);
// RenderGaraz sends the lamp through its own effect parameters with each draw, separately from the
// g_bUseLight switches, which it sets to FALSE.
const float GARAGE_LIGHT_RANGE = 22.0f;
const float GARAGE_LIGHT_POWER = 2.0f;
const D3DXVECTOR4 GARAGE_LIGHT_DIFFUSE(0.8f, 0.78f, 0.6f, 0.0f);

// This stage takes either the water texture from DepthMgr or a cube map, depending on the
// reflection test in RenderSceneAmbientWater; STAGE_ENVIRONMENT only gets the cube map there.
const DWORD STAGE_WATER_REFLECTION = 3;
const DWORD STAGE_ENVIRONMENT = 6;
// A mip bias far below zero: water is always sampled at its sharpest level.
const float WATER_LOD_BIAS = -1000.0f;

// SetSamplerState takes a DWORD, so the float has to travel as its bit pattern; an ordinary
// numeric conversion would hand Direct3D a different bias. The value stays on the sampler until
// something sets it again.
void SamplerLodBias(DWORD sampler, float bias) {
    if (g_pD3DInterface) g_pD3DInterface->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, FloatBits(bias));
}

// Scales channels from 0..255 to the 0..1 range that the shaders work in, so 51 becomes 0.2 and
// 255 becomes 1. Nothing is clamped, and the fourth component is fixed at 1.
D3DXVECTOR4 Colour255(float r, float g, float b) { return D3DXVECTOR4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

// Works on texture stage 0 only.
void TSS(D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (g_pD3DInterface) g_pD3DInterface->SetTextureStageState(0, type, value);
}

// The owner of a mesh user that this frame's passes draw: visible, of this pass, with its geometry.
HOBJECT FrameUser(const strlistameshy& u, uint8_t secondPass) {
    // The order matters: each pointer is tested before it is followed. A non-null result also
    // promises a loaded m_pMesh, which is why the passes below call DrawSubset on it with no
    // further test.
    HOBJECT owner = u.hOwner;
    if (!u.pMesh || !owner || !owner->m_bVisible || !SecondPassAgrees(*owner, secondPass) || !owner->m_pMeshGeometry ||
        !owner->m_pMeshGeometry->m_pMesh)
        return nullptr;
    return owner;
}

}  // namespace

// State is sent at three rates: camera, ambient, sky and fog colour once for the pass; textures,
// waves and water fog once per texture, when its first drawable user turns up; transform and
// object fog for each draw. A new parameter belongs at the rate at which its value changes.
void ERenderer::RenderSceneAmbientWater() {
    if (!Settings.DrawWater) return;
    if (g_pD3DInterface) {
        // An FVF code and a vertex declaration replace one another in Direct3D 9, so the
        // declaration has to be set second to be the one in force.
        g_pD3DInterface->SetFVF(0);
        g_pD3DInterface->SetVertexDeclaration(g_pMeshVertexDecl);
    }
    HEFFECT e = EffectMgr.FindEffect("water");
    // Leaving here is possible because no technique has been started yet; after the begin call
    // below, the function has to reach EndTechnique.
    if (!e || !e->effect) return;
    ID3DXEffect* fx = e->effect;
    if (Settings.HighDetail)
        RenderStateCache.BeginTechniqueByName(fx, "RenderSceneAmbientWaterReflection", true);
    else
        RenderStateCache.BeginTechnique(fx, e->RenderSceneAmbientWater, true);
    SamplerLodBias(STAGE_ENVIRONMENT, WATER_LOD_BIAS);

    SetCamera(e);
    float r, g, b;
    // r, g and b are scratch space for the getters. Colour255 copies the values into a vector at
    // once, so the same three variables can serve again for the fog and the sky colour.
    const D3DXVECTOR4 ambient = Colour255(*Env.GetAmbientR(&r, 0), *Env.GetAmbientG(&g, 0), *Env.GetAmbientB(&b, 0));
    fx->SetVector(e->g_AmbientLightDiffuse, &ambient);
    fx->SetFloat(e->g_fDebugLights, 0.0f);
    const D3DXVECTOR4 fog = Colour255(*Env.GetFogR(&r, 0), *Env.GetFogG(&g, 0), *Env.GetFogB(&b, 0));
    fx->SetVector("g_FogColor", &fog);
    D3DXVECTOR3 dir;
    Env.GetSkyLightDirection(0, &dir);
    float len = D3DXVec3Length(&dir);
    // A zero direction is divided by 1 and stays zero instead of turning into NaN. Otherwise the
    // vector is normalised: (0, 3, 4) has length 5 and is sent as (0, 0.6, 0.8).
    if (len == 0.0f) len = 1.0f;
    const D3DXVECTOR4 skyDir(dir.x / len, dir.y / len, dir.z / len, 1.0f);
    fx->SetVector(e->g_SkyLightDir, &skyDir);
    const strai* level = GameAI.GetCurrentLevel();
    // A level with bNoWaterSpecular gets a black sky light for its water. Having no current level
    // counts as an ordinary one and uses the colour from Env.
    const D3DXVECTOR4 skyColour =
        level && level->bNoWaterSpecular
            ? D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f)
            : Colour255(*Env.GetSkyLightR(0, &r), *Env.GetSkyLightG(0, &g), *Env.GetSkyLightB(0, &b));
    fx->SetVector(e->g_SkyLightDiffuse, &skyColour);

    const float time = Engine.m_fWorldTime;
    const bool waves30 = Settings.HighDetail && Settings.UsePS30;
    // The list ends at its first null entry, so whoever fills it has to keep that terminator.
    for (int i = 0; m_MeshTextureList[i]; ++i) {
        strtexture* t = m_MeshTextureList[i];
        if (!t->m_bWater || t->m_bAnimated) continue;
        // The texture's state waits for a user that passes FrameUser, so a water texture with
        // nothing to draw this frame causes no state changes.
        bool first = true;
        for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
            HOBJECT owner = FrameUser(*u, m_bSecondPass);
            if (!owner) continue;
            SendObject(e, *owner);
            const bool noFog = (owner->m_dwFlags2 & FLAGS2_NO_FOG) != 0;
            if (first) {
                first = false;
                if (g_pD3DInterface) g_pD3DInterface->SetTexture(0, t->m_pTexture);
                SamplerLodBias(STAGE_ENVIRONMENT, WATER_LOD_BIAS);
                SamplerLodBias(STAGE_WATER_REFLECTION, WATER_LOD_BIAS);
                if (t->m_pNormal) RenderStateCache.SetTexture(1, t->m_pNormal->m_pTexture);
                fx->SetFloat(e->g_fNormalDensity, t->m_fNormalDensity);
                // The reflection texture needs high detail, shader model 3 and an existing
                // DepthMgr texture, all at once. If one of them is lacking, the texture's own cube
                // map stands in, bound to both the reflection and the environment stage.
                const bool reflection = Settings.HighDetail && DepthMgr.m_pWaterTexture && Settings.UsePS30;
                fx->SetBool("g_bWaterReflection", reflection);
                if (reflection) {
                    RenderStateCache.SetExtraTexture(STAGE_WATER_REFLECTION, DepthMgr.m_pWaterTexture);
                } else if (t->m_pEnvironmental) {
                    RenderStateCache.SetExtraTexture(STAGE_WATER_REFLECTION, t->m_pEnvironmental->m_pCubeTexture);
                    RenderStateCache.SetExtraTexture(STAGE_ENVIRONMENT, t->m_pEnvironmental->m_pCubeTexture);
                }
                const D3DXVECTOR4 water(t->m_vWaterColor[0], t->m_vWaterColor[1], t->m_vWaterColor[2], 0.0f);
                fx->SetVector(e->g_WaterColor, &water);
                if (waves30) {
                    // The sine has an amplitude of 64 here and a period of about 63 units of world
                    // time (2 pi / 0.1). The two offsets grow steadily with time: at time 100
                    // g_FalaX is 0.0464 and g_FalaZ is (3.7 + 0.4) * 0.016 = 0.0656.
                    fx->SetFloat("g_SinF", 64.0f * std::sin(0.1f * time));
                    fx->SetFloat("g_FalaX", 0.029f * 0.016f * time);
                    fx->SetFloat("g_FalaZ", (0.037f * time + 0.4f) * 0.016f);
                } else {
                    // The simpler path has an amplitude of 1 and a period of about 25 units, with
                    // much slower offsets: at time 100 g_FalaX is 0.004 and g_FalaZ is 0.505.
                    fx->SetFloat("g_SinF", std::sin(0.25f * time));
                    fx->SetFloat("g_FalaX", 0.00004f * time);
                    fx->SetFloat("g_FalaZ", 0.00005f * time + 0.5f);
                }
                fx->SetFloat("g_WaterHeight", t->m_fWaterHeight);
                fx->SetFloat("g_LevelTime", time);
                fx->SetFloat("g_WaterFogFar", noFog ? NO_FOG_FAR : t->m_fWaterFogFar);
                fx->SetFloat("g_WaterFogNear", noFog ? NO_FOG_NEAR : t->m_fWaterFogNear);
                fx->SetFloat("g_WaterTransparent", t->m_fWaterTransparent);
            }
            // Effect parameters keep the values of the previous draw, so an object without fog has
            // to send its own range too. Its fog colour is not sent.
            if (noFog) {
                fx->SetFloat(e->g_FogFar, NO_FOG_FAR);
                fx->SetFloat(e->g_FogNear, NO_FOG_NEAR);
            } else {
                fx->SetVector(e->g_FogColor, &owner->m_vFogColor);
                fx->SetFloat(e->g_FogFar, owner->m_fFogFar);
                fx->SetFloat(e->g_FogNear, owner->m_fFogNear);
            }
            // Parameters changed while an effect pass is active reach the device only through
            // CommitChanges, so it has to come after the last Set call and before the draw.
            fx->CommitChanges();
            owner->m_pMeshGeometry->m_pMesh->DrawSubset(static_cast<DWORD>(u->iSubset));
        }
    }
    RenderStateCache.EndTechnique(fx);
    // Sampler state set by hand outlasts the technique, so the environment stage goes back to a
    // neutral bias for whatever samples it next.
    SamplerLodBias(STAGE_ENVIRONMENT, 0.0f);
}

// Glows: the texture's colour added to what is behind, weighted by itself, without writing depth.
void ERenderer::RenderSceneAdditive() {
    HEFFECT e = EffectMgr.FindEffect("ambient");
    if (!e || !e->effect) return;
    ID3DXEffect* fx = e->effect;
    if (g_pD3DInterface) {
        g_pD3DInterface->SetVertexShader(nullptr);
        g_pD3DInterface->SetPixelShader(nullptr);
        g_pD3DInterface->SetFVF(0);
    }
    RenderStateCache.BeginTechnique(fx, fx->GetTechniqueByName("Additive"), true);
    // These calls have to come before the render states further down, which turn blending on by
    // hand; placed after them, they would switch the glow's blending off again.
    RenderStateCache.AlphaBlendOff(e);
    RenderStateCache.AlphaTestOff(e);
    RenderStateCache.SetCullCCW();
    SetCamera(e);
    // Texture stage states govern fixed-function pixel processing. SELECTARG1 passes the first
    // argument through unchanged, so both colour and alpha come straight from the texture and the
    // second arguments have no influence.
    TSS(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    TSS(D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    TSS(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    TSS(D3DTSS_COLORARG1, D3DTA_TEXTURE);
    TSS(D3DTSS_COLORARG2, D3DTA_CURRENT);
    TSS(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The result is source * source + destination: a texel of 0.5 over a background of 0.4 gives
    // 0.25 + 0.4 = 0.65. Black texels add nothing, so the dark parts of a glow texture vanish
    // without an alpha channel.
    RS(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    RS(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
    RS(D3DRS_DESTBLEND, D3DBLEND_ONE);
    RS(D3DRS_ALPHATESTENABLE, FALSE);
    RS(D3DRS_ALPHABLENDENABLE, TRUE);
    RenderStateCache.SetCullMode(true);
    // The depth test stays on so that nearer solid surfaces hide a glow. With writing off,
    // overlapping glows do not cut each other out, whatever order they are drawn in.
    RS(D3DRS_ZENABLE, TRUE);
    RS(D3DRS_ZWRITEENABLE, FALSE);
    if (g_pD3DInterface) g_pD3DInterface->SetVertexDeclaration(g_pMeshVertexDecl);

    for (int i = 0; m_MeshTextureList[i]; ++i) {
        strtexture* t = m_MeshTextureList[i];
        // A texture marked both additive and water is left out here; RenderSceneAmbientWater
        // selects by the water flag.
        if (!t->m_bAdditive || t->m_bWater) continue;
        bool first = true;
        for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
            HOBJECT owner = FrameUser(*u, m_bSecondPass);
            if (!owner) continue;
            if (first) {
                SetSubsetTextures(t, false);
                // Replaces the culling set before the loop, texture by texture: a two-sided
                // texture shows its back faces as well.
                RenderStateCache.SetCullMode(!t->m_b2Sided);
                fx->SetFloat("g_fAppearDistance", t->m_fAppearDistance);
                first = false;
            }
            SendObject(e, *owner);
            fx->CommitChanges();
            owner->m_pMeshGeometry->m_pMesh->DrawSubset(static_cast<DWORD>(u->iSubset));
        }
    }
    // The blend factors stay as set: the next pass's alpha calls switch blending off.
    RenderStateCache.EndTechnique(fx);
}

// Stains: decals blended over the surfaces they lie on, by the effect's technique.
void ERenderer::RenderSceneStain() {
    HEFFECT e = EffectMgr.FindEffect("ambient");
    if (!e || !e->effect) return;
    ID3DXEffect* fx = e->effect;
    // Unlike in RenderSceneAdditive, the alpha calls precede the technique, so they cannot undo
    // blend states that the technique itself sets when it begins.
    RenderStateCache.AlphaTestOff(e);
    RenderStateCache.AlphaBlendOff(e);
    RenderStateCache.BeginTechniqueByName(fx, "Stain", true);
    if (g_pD3DInterface) g_pD3DInterface->SetVertexDeclaration(g_pMeshVertexDecl);
    SetCamera(e);
    uint32_t fogSlot = UINT32_MAX;
    for (int i = 0; m_MeshTextureList[i]; ++i) {
        strtexture* t = m_MeshTextureList[i];
        // Water is excluded even when it is also marked as a stain, the same precedence as in the
        // additive pass.
        if (!t->m_bStain || t->m_bWater) continue;
        bool first = true;
        for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
            HOBJECT owner = FrameUser(*u, m_bSecondPass);
            if (!owner) continue;
            // Texture and culling are shared by the texture's users, so they are sent once, with
            // the first one that is drawn.
            if (first) {
                fx->SetTexture(e->g_Texture, t->m_pTexture);
                RenderStateCache.SetCullMode(!t->m_b2Sided);
                first = false;
            }
            SendObject(e, *owner);
            if (owner->m_dwFlags2 & FLAGS2_NO_FOG) {
                fx->SetFloat(e->g_FogFar, NO_FOG_FAR);
                fx->SetFloat(e->g_FogNear, NO_FOG_NEAR);
            } else if (static_cast<uint32_t>(owner->m_iFogSlot) != fogSlot) {
                fogSlot = static_cast<uint32_t>(owner->m_iFogSlot);
                float fogFar = 0.0f, fogNear = 0.0f;
                Env.GetFogFar(&fogFar, fogSlot);
                Env.GetFogNear(&fogNear, fogSlot);
                fx->SetFloat(e->g_FogFar, fogFar);
                fx->SetFloat(e->g_FogNear, fogNear);
            }
            fx->CommitChanges();
            owner->m_pMeshGeometry->m_pMesh->DrawSubset(static_cast<DWORD>(u->iSubset));
        }
    }
    RenderStateCache.EndTechnique(fx);
}

// The black-and-white mask: listed objects white, all others in the mask's clear colour, so that
// post-processing keeps only the listed ones in colour.
void ERenderer::RenderSceneBW() {
    HEFFECT e = EffectMgr.FindEffect("ambient");
    if (!e || !e->effect) return;
    ID3DXEffect* fx = e->effect;
    Trace("ERenderer::RenderSceneBW");
    RenderStateCache.AlphaBlendOff(e);
    RenderStateCache.AlphaTestOff(e);
    fx->SetMatrix(e->g_mView, &Camera.m_mView);
    fx->SetMatrix(e->g_mProj, &Camera.m_mProjection);
    RenderStateCache.BeginTechniqueByName(fx, "RenderSceneBW", true);
    const D3DXVECTOR4 white(1.0f, 1.0f, 1.0f, 1.0f);
    const D3DXVECTOR4 clear(PostProcess.m_fBWClearColour);
    // The mask's colour depends on the object and not on its texture, so this pass walks the
    // object slots instead of the texture lists. g_iFreeIdxMesh is the exclusive upper end.
    for (int slot = OBJECTS_MESH_FIRST; slot < g_iFreeIdxMesh; ++slot) {
        HOBJECT o = &Engine.m_Objects[slot];
        const EMesh* mesh = BaseMeshObject(o, m_bSecondPass);
        if (!mesh) continue;
        // This matrix is taken as stored on the object and not computed here, so it has to be up
        // to date with the camera before the pass runs.
        fx->SetMatrix(e->g_mWorldViewProjection, &o->m_mWorldViewProj);
        fx->SetMatrix(e->g_mWorld, &o->m_mWorld);
        // An unlisted mesh is drawn in the clear colour and not skipped, so where it covers a
        // listed one the mask reads as if nothing listed were there.
        fx->SetVector("g_BWColor", PostProcess.IsBWObject(o) ? &white : &clear);
        fx->CommitChanges();
        // The subset count is capped at MAX_MESH_SUBSETS before it indexes the flags. Transparent
        // and special subsets leave the mask as it was.
        for (uint32_t i = 0; i < mesh->m_iNumSubsets && i < static_cast<uint32_t>(MAX_MESH_SUBSETS); ++i)
            if (!mesh->m_bSubsetTransparent[i] && !mesh->m_bSubsetSpecial[i])
                o->m_pMeshGeometry->m_pMesh->DrawSubset(i);
    }
    Trace("exiting ERenderer::RenderSceneBase");
    RenderStateCache.EndTechnique(fx);
}

// Draws the showroom texture by texture, starting a technique only when its name changes. basePath
// selects one fixed technique for everything; otherwise the choice depends on whether the texture
// has an environment map.
void ERenderer::RenderGaraz(bool basePath) {
    HEFFECT e = FindPassEffect("Truck", "truck");
    if (!e) return;
    ID3DXEffect* fx = e->effect;
    // Cleared first and raised again in the loop when a showroom pickup comes up, so afterwards it
    // tells whether this call met one.
    m_bPickupSecondPass = 0;
    BeginMeshSkylightPass(e);

    // The empty name differs from every technique name built below, so the first object drawn
    // starts its technique.
    char lastTechnique[TECHNIQUE_NAME_SIZE] = "";
    const BOOL noLights[3] = {FALSE, FALSE, FALSE};
    // The whole texture list: showroom objects pass no visibility test, so they are in no frame list.
    for (strtexture* t = m_pTextures; t; t = t->m_pNext) {
        // Transparent textures stay in this pass as long as the setting allows them; the other
        // four kinds are skipped regardless of settings.
        if (t->m_bWater || t->m_pLava || t->m_bAdditive || t->m_bStain ||
            (t->m_bTransparent && !Settings.DrawTransparent))
            continue;
        bool parametersSet = false;
        for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
            HOBJECT owner = u->hOwner;
            if (!u->pMesh || !owner || !(owner->m_dwFlags & OBJECT_FLAG_SHOWROOM)) continue;
            // An owner without geometry takes over its mesh's record. The assignment is to the
            // object itself, so it lasts beyond this draw.
            if (!owner->m_pMeshGeometry) owner->m_pMeshGeometry = u->pMesh->m_pMeshRecord;
            if (!owner->m_pMeshGeometry || !owner->m_pMeshGeometry->m_pMesh) continue;
            char technique[TECHNIQUE_NAME_SIZE];
            if (basePath)
                BoundedCopy(technique, sizeof technique, "RenderGaraz20");
            else
                std::snprintf(technique, sizeof technique, "RenderGaraz%i", t->m_pEnvironmental ? 1 : 0);
            if (owner->m_bPickup) m_bPickupSecondPass = 1;
            // The name is remembered only when the technique really began, so after a failure the
            // next object tries again. A successful change also binds the shadow maps anew and
            // clears parametersSet, so that the texture's parameters are sent under the new
            // technique.
            if (StrCmpNoCase(technique, lastTechnique) != 0 &&
                RenderStateCache.BeginTechniqueByName(fx, technique, false)) {
                BoundedCopy(lastTechnique, sizeof lastTechnique, technique);
                BindSkyShadowMaps(Settings.CarShadows);
                parametersSet = false;
            }
            SendObject(e, *owner);
            SetTruckTextureParameters(e, t, *owner, &parametersSet, true);
            fx->SetVector(e->g_AmbientLightDiffuse, &owner->m_vAmbientColor);
            fx->SetVector(e->g_FogColor, &owner->m_vFogColor);
            fx->SetFloat(e->g_FogFar, owner->m_fFogFar);
            fx->SetFloat(e->g_FogNear, owner->m_fFogNear);
            // The three ordinary light switches are turned off for each object, leaving the lamp
            // to the vLight and fLight parameters that follow.
            fx->SetBoolArray(e->g_bUseLight, noLights, 3);
            fx->SetVector("vLightPos", &GARAGE_LIGHT_POSITION);
            fx->SetFloat("fLightRange", GARAGE_LIGHT_RANGE);
            fx->SetFloat("fLightPower", GARAGE_LIGHT_POWER);
            fx->SetVector("vLightDiffuse", &GARAGE_LIGHT_DIFFUSE);
            SendPaintAndDents(e, *owner);
            fx->CommitChanges();
            owner->m_pMeshGeometry->m_pMesh->DrawSubset(static_cast<DWORD>(u->iSubset));
        }
    }
    // Alpha testing and blending are switched off after the loop, so that no state left by the
    // last texture carries over into later drawing.
    RenderStateCache.AlphaTestOff(e);
    RenderStateCache.AlphaBlendOff(e);
    RenderStateCache.EndTechnique(fx);
}

namespace {

// The camera of the skinned-mesh special passes; the eye is read off the inverse view.
void SendSkinPassCamera(HEFFECT e) {
    // The parameter handles come from the effect passed in, so the same helper serves both the
    // "skinnedmesh" and the "ambient" effect.
    D3DXMATRIX viewInv;
    D3DXMatrixInverse(&viewInv, nullptr, &Camera.m_mView);
    e->effect->SetMatrix(e->g_mView, &Camera.m_mView);
    e->effect->SetMatrix(e->g_mViewInv, &viewInv);
    e->effect->SetMatrix(e->g_mProj, &Camera.m_mProjection);
    // With Direct3D's row vectors the fourth row of the inverse view is the camera's world
    // position. A view that only translates by (0, 0, 5) has (0, 0, -5) there, which is where the
    // eye stands.
    const float eye[3] = {viewInv._41, viewInv._42, viewInv._43};
    // SetValue copies raw bytes, here three floats or 12 bytes, so the array's size and the length
    // passed must stay in step.
    e->effect->SetValue(e->g_CameraPosition, eye, sizeof eye);
}

// The owner of a skinned-mesh user that this frame's special passes draw: visible and of this pass.
HOBJECT SkinFrameUser(const strlistaskinmeshy& u, uint8_t secondPass) {
    // No geometry record is tested, unlike in FrameUser, because the callers draw through
    // pSkinMesh. A non-null result means that pSkinMesh is non-null too.
    HOBJECT owner = u.hOwner;
    if (!u.pSkinMesh || !owner || !owner->m_bVisible || !SecondPassAgrees(*owner, secondPass)) return nullptr;
    return owner;
}

}  // namespace

// Glows on characters: their additive subsets, blended as the effect's technique says.
void ERenderer::RenderSkinmeshesAdditive() {
    if (g_pD3DInterface) g_pD3DInterface->SetVertexDeclaration(g_pSkinVertexDecl);
    HEFFECT e = EffectMgr.FindEffect("skinnedmesh");
    if (!e || !e->effect) {
        Console.Print("No skinnedmesh additive effect!");
        return;
    }
    ID3DXEffect* fx = e->effect;
    RenderStateCache.BeginTechniqueByName(fx, "Additive", true);
    SendSkinPassCamera(e);
    for (int i = 0; m_SkinMeshTextureList[i]; ++i) {
        strtexture* t = m_SkinMeshTextureList[i];
        if (!t->m_bAdditive || t->m_bDoNotRender) continue;
        bool first = true;
        for (strlistaskinmeshy* u = t->m_pSkinMeshUsers; u; u = u->pNext) {
            // The owner serves only as a filter here; the drawing itself goes through the user's
            // skin mesh.
            if (!SkinFrameUser(*u, m_bSecondPass)) continue;
            if (first) {
                fx->SetTexture(e->g_Texture, t->m_pTexture);
                RenderStateCache.SetCullMode(!t->m_b2Sided);
                first = false;
            }
            // The skin mesh draws itself: it is told which texture and subset are wanted and which
            // effect is active, so the technique has to be running by now.
            u->pSkinMesh->Render(t->m_hTexture, u->iSubset, e);
        }
    }
    RenderStateCache.AlphaTestOff(e);
    RenderStateCache.AlphaBlendOff(e);
    RenderStateCache.EndTechnique(fx);
}

// The black-and-white mask of the characters, as for meshes: listed ones white, the others in the
// mask's clear colour. Subsets that let the scene show through leave the mask alone.
void ERenderer::RenderSkinmeshesBW() {
    HEFFECT e = EffectMgr.FindEffect("ambient");
    if (!e || !e->effect) {
        Console.Print("No ambient effect!");
        return;
    }
    ID3DXEffect* fx = e->effect;
    RenderStateCache.BeginTechniqueByName(fx, "RenderSkinmeshesBW", true);
    SendSkinPassCamera(e);
    const D3DXVECTOR4 white(1.0f, 1.0f, 1.0f, 1.0f);
    const D3DXVECTOR4 clear(PostProcess.m_fBWClearColour);
    for (int i = 0; m_SkinMeshTextureList[i]; ++i) {
        strtexture* t = m_SkinMeshTextureList[i];
        if (t->m_bDoNotRender || t->m_bTransparent || t->m_bTranslucent || t->m_bAdditive || t->m_bStain) continue;
        for (strlistaskinmeshy* u = t->m_pSkinMeshUsers; u; u = u->pNext) {
            HOBJECT owner = SkinFrameUser(*u, m_bSecondPass);
            if (!owner) continue;
            // The colour is chosen again for each user, since one texture's list can hold both
            // listed and unlisted characters.
            fx->SetVector("g_BWColor", PostProcess.IsBWObject(owner) ? &white : &clear);
            u->pSkinMesh->Render(t->m_hTexture, u->iSubset, e);
        }
    }
    RenderStateCache.EndTechnique(fx);
}
