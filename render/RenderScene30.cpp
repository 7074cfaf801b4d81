// The shader-model-3 pass sequence and its sky-lit mesh and truck passes.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Camera.h"
#include "core/Orientation.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "render/Env.h"
#include "characters/SkinMesh.h"
#include "render/DepthMgr.h"
#include "render/Mesh.h"
#include "render/PostProcess.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"
#include "render/ScenePass.h"
#include "render/SkyProjector.h"

namespace {

using namespace scenepass;

const int SKY_SLOTS = 4;
const DWORD STAGE_DETAIL = 2;
const DWORD STAGE_SHADOW_0 = 3;
const DWORD STAGE_SHADOW_1 = 4;
const int MAX_POINT_LIGHTS = 3;
const uint32_t OBJECT_FLAG_CASTS_SHADOWS = 0x10;
const uint32_t OBJECT_FLAG_NO_FRESNEL = 0x80000;
const float AMBIENT_TILT = 0.6283185f;
const float AMBIENT_TURN = 1.7278761f;
const DWORD STAGE_ENVIRONMENT = 6;
const DWORD STAGE_MULTITEXTURE = 8;
const DWORD STAGE_SHADOW_3 = 14;
const float SHADOW_EPSILON_PER_FACTOR = 0.0037f;

bool ShadowsBound() { return Settings.DrawShadows && Env.m_bSkyLightInUse[0]; }

// The shadow techniques look a shadow map up: they are chosen only where the sky projector has drawn one.
bool ShadowLookup() { return ShadowsBound() && SkyProjector.HasShadowMap(0); }

// The sky-light use flag of slot i as the lit passes send it.
bool SkyLightUsed(int i, bool slot3Switch) {
    return Env.m_bSkyLightInUse[i] && (i == 0 || !Settings.SingleSkyLight) && (i != 3 || slot3Switch);
}

// Whether a pass looks the detailed shadow map up for an object: the pass's slot-3 switch is on, the
// map is drawn and the object lies in its reach.
bool DetailMapLookedUp(bool slot3Switch, bool detailLookup) {
    return slot3Switch && detailLookup && SkyProjector.HasShadowMap(SKY_PROJECTOR_DETAIL_SLOT);
}

// A texture drawn by the Basic variant: no normal map, detail, specular, mask or alpha test, under sky
// lights 0 and 1 only, and without the detailed shadow map (or out of its reach).
bool BasicShading(const strtexture* t, bool slot3Switch, bool detailLookup) {
    if (!NormalStandsIn(t) || t->m_bSpecular || (t->m_pDetail && Settings.DrawDetail) ||
        t->m_bFullyBrightInNormalMask || t->m_bTransparent || DetailMapLookedUp(slot3Switch, detailLookup))
        return false;
    for (int i = 2; i < 4; ++i)
        if (SkyLightUsed(i, slot3Switch)) return false;
    return true;
}

// The technique for a texture: the Basic variant where it applies and the effect has it, else the
// NoNormal variant for a texture without a normal map, else base itself, each of the last two as its
// NoCarShadow variant where the detailed shadow map is not looked up. The variants leave out the
// lookups whose results the texture cannot use, so that the image is not sampled twice and no
// uniform switch costs a lookup per pixel.
void TextureTechnique(ID3DXEffect* fx, const char* base, const strtexture* t, bool slot3Switch, bool detailLookup,
                      char* out, size_t size) {
    if (BasicShading(t, slot3Switch, detailLookup)) {
        std::snprintf(out, size, "%sBasic", base);
        if (fx->GetTechniqueByName(out)) return;
    }
    char lit[TECHNIQUE_NAME_SIZE];
    TechniqueVariant(fx, base, LacksNormalMap(t), "NoNormal", lit, sizeof lit);
    TechniqueVariant(fx, lit, !DetailMapLookedUp(slot3Switch, detailLookup), "NoCarShadow", out, size);
}

// A slot's drawn shadow map, or nothing where none is drawn.
IDirect3DTexture9* ShadowMap(int slot) {
    return SkyProjector.HasShadowMap(slot) ? SkyProjector.m_pShadowTexture[slot] : nullptr;
}

// Each slot's map size as the lit passes send it: 0 where the slot has no drawn map, or for slot 3
// while the pass leaves it out (slot3Switch) or the object is out of its reach (detailLookup), which
// the effects read as no shadow from that slot.
void SlotSizes(bool slot3Switch, bool detailLookup, float size[SKY_SLOTS]) {
    for (int i = 0; i < SKY_SLOTS; ++i) {
        int textureSize = 0;
        SkyProjector.GetSlotParams(i, &textureSize, nullptr, nullptr, nullptr);
        const bool mapped =
            SkyProjector.HasShadowMap(i) && (i != SKY_PROJECTOR_DETAIL_SLOT || (slot3Switch && detailLookup));
        size[i] = mapped ? static_cast<float>(textureSize) : 0.0f;
    }
}

// Whether the detailed map is looked up by the sky-lit passes this frame.
bool DetailLookup() {
    return Settings.CarShadows && ShadowLookup() && SkyProjector.HasShadowMap(SKY_PROJECTOR_DETAIL_SLOT);
}

void BindShadowMaps(bool slot3Switch) {
    if (!ShadowsBound()) return;
    RenderStateCache.SetExtraTexture(STAGE_SHADOW_0, ShadowMap(0));
    if (slot3Switch) RenderStateCache.SetExtraTexture(STAGE_SHADOW_3, ShadowMap(SKY_PROJECTOR_DETAIL_SLOT));
}

// The skinned pass binds its shadow stages after every change of technique, whatever DrawShadows says.
void BindSkinShadowMaps() {
    RenderStateCache.SetExtraTexture(STAGE_SHADOW_0, ShadowMap(0));
    if (Settings.DrawAnimatedShadows)
        RenderStateCache.SetExtraTexture(STAGE_SHADOW_3, ShadowMap(SKY_PROJECTOR_DETAIL_SLOT));
    if (!Settings.SingleSkyLight && Env.m_bSkyLightInUse[1])
        RenderStateCache.SetExtraTexture(STAGE_SHADOW_1, ShadowMap(1));
}

// Up to three of the object's point lights: used, switched on, approved this frame, not casting
// shadows, and with some power.
void SendPointLights(HEFFECT e, const EObject& owner) {
    BOOL use[MAX_POINT_LIGHTS] = {FALSE, FALSE, FALSE};
    float power[MAX_POINT_LIGHTS], range[MAX_POINT_LIGHTS];
    D3DXVECTOR4 diffuse[MAX_POINT_LIGHTS], position[MAX_POINT_LIGHTS];
    int n = 0;
    for (uint32_t i = 0; i < owner.m_iNumLights && i < static_cast<uint32_t>(MAX_OBJECT_LIGHTS) && n < MAX_POINT_LIGHTS;
         ++i) {
        const EObject* light = owner.m_hLights[i];
        if (!light || !light->m_bUsed || light->m_iType != OT_LIGHT || !light->m_bLightOn || !light->m_bApprovedLight ||
            (light->m_dwFlags & OBJECT_FLAG_CASTS_SHADOWS) || light->m_fLightPower <= 0.0f)
            continue;
        use[n] = TRUE;
        power[n] = light->m_fLightPower;
        range[n] = light->m_fRange;
        diffuse[n] = D3DXVECTOR4(light->m_vDiffuse, 0.0f);
        position[n] = D3DXVECTOR4(light->m_vPosition, 0.0f);
        ++n;
    }
    e->effect->SetBoolArray(e->g_bUseLight, use, MAX_POINT_LIGHTS);
    if (n == 0) return;
    e->effect->SetFloatArray(e->g_fLightPower, power, static_cast<UINT>(n));
    e->effect->SetFloatArray(e->g_fLightRange, range, static_cast<UINT>(n));
    e->effect->SetVectorArray(e->g_vLightDiffuse, diffuse, static_cast<UINT>(n));
    e->effect->SetVectorArray(e->g_vLightPos, position, static_cast<UINT>(n));
}

}  // namespace

void ERenderer::BindSkyShadowMaps(bool slot3Switch) { BindShadowMaps(slot3Switch); }

// The begin the two sky-lit mesh passes share: every stage and the fixed-function state cleared,
// the scene technique begun with the sky lights, the shadow maps and the camera, blending on.
void ERenderer::BeginMeshSkylightPass(HEFFECT e) {
    ID3DXEffect* fx = e->effect;
    for (int s = 0; s < MAX_STAGES; ++s) RenderStateCache.SetTexture(static_cast<DWORD>(s), nullptr);
    RenderStateCache.EndTechnique(fx);
    if (g_pD3DInterface) {
        g_pD3DInterface->SetFVF(0);
        g_pD3DInterface->SetVertexShader(nullptr);
        g_pD3DInterface->SetPixelShader(nullptr);
    }
    RenderStateCache.BeginTechnique(fx, e->RenderScene, true);
    SetSkyLightConstants(e, Settings.CarShadows, 1.0f);
    BindShadowMaps(Settings.CarShadows);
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

// "RenderScene<shadows><environment map><last digit>", or its variant for the texture (above).
void ERenderer::SkyLitTechnique(ID3DXEffect* fx, const strtexture* t, bool lastDigit, char* out, size_t size,
                                bool casterLit, bool detailLookup) {
    char base[TECHNIQUE_NAME_SIZE];
    std::snprintf(base, sizeof base, "RenderScene%s%i%i%i", casterLit ? "Lit" : "", ShadowLookup() ? 1 : 0,
                  t->m_pEnvironmental ? 1 : 0, lastDigit ? 1 : 0);
    TextureTechnique(fx, base, t, Settings.CarShadows, detailLookup, out, size);
}

// The sky-light constants of the lit passes; colourFactor scales the light colours.
void ERenderer::SetSkyLightConstants(HEFFECT e, bool slot3Switch, float colourFactor) {
    float size[SKY_SLOTS], size1[SKY_SLOTS], epsilon[SKY_SLOTS];
    BOOL use[SKY_SLOTS];
    D3DXMATRIX viewToLight[SKY_SLOTS];
    D3DXVECTOR4 dir[SKY_SLOTS], diffuse[SKY_SLOTS];
    D3DXMATRIX viewInv;
    D3DXMatrixInverse(&viewInv, nullptr, &Camera.m_mView);
    SlotSizes(slot3Switch, true, size);
    for (int i = 0; i < SKY_SLOTS; ++i) {
        // A slot not bound (shadows off or sky light 0 unused) has size 0 too, which the effects read as
        // no shadow from that slot.
        if (!ShadowsBound()) size[i] = 0.0f;
        float factor = 0.0f;
        SkyProjector.GetSlotParams(i, nullptr, nullptr, nullptr, &factor);
        size1[i] = size[i] > 0.0f ? 1.0f / size[i] : 1.0f;
        use[i] = SkyLightUsed(i, slot3Switch);
        epsilon[i] = factor * SHADOW_EPSILON_PER_FACTOR;
        viewToLight[i] = viewInv * SkyProjector.m_mView[i] * SkyProjector.m_mProjection[i];
        D3DXVECTOR3 d;
        Env.GetSkyLightDirection(static_cast<uint32_t>(i), &d);
        float len = D3DXVec3Length(&d);
        if (len == 0.0f) len = 1.0f;
        dir[i] = D3DXVECTOR4(d.x / len, d.y / len, d.z / len, 0.0f);
        uint32_t colour = 0;
        float power = 0.0f;
        Env.GetSkyLightColour(static_cast<uint32_t>(i), &colour);
        Env.GetSkyLightPower(static_cast<uint32_t>(i), &power);
        const float k = power * colourFactor / 255.0f;
        diffuse[i] = D3DXVECTOR4(((colour >> 16) & 0xFF) * k, ((colour >> 8) & 0xFF) * k, (colour & 0xFF) * k, 1.0f);
    }
    ID3DXEffect* fx = e->effect;
    fx->SetFloatArray(e->SMAP_SIZE, size, SKY_SLOTS);
    fx->SetFloatArray(e->SMAP_SIZE1, size1, SKY_SLOTS);
    fx->SetFloatArray(e->SHADOW_EPSILON, epsilon, SKY_SLOTS);
    fx->SetMatrixArray("g_mViewToLightProj", viewToLight, SKY_SLOTS);
    fx->SetVectorArray(e->g_SkyLightDir, dir, SKY_SLOTS);
    fx->SetVectorArray(e->g_SkyLightDiffuse, diffuse, SKY_SLOTS);
    if (FAILED(fx->SetBoolArray("g_bUseSkyLightX", use, SKY_SLOTS))) Console.Print("Set failed");
}

void ERenderer::SetSubsetTextures(strtexture* texture, bool withNormal) {
    strtexture* image = texture;
    if (texture->m_bAnimated) {
        if (texture->m_bAnimate) texture->m_fAnimationTimer += m_fRenderFrameTime;
        if (texture->m_fAnimationSpeed < texture->m_fAnimationTimer) {
            texture->m_iCurrentFrame += 1;
            texture->m_fAnimationTimer = 0.0f;
            if (texture->m_iCurrentFrame > texture->m_iNumFrames) texture->m_iCurrentFrame = 0;
        }
        const int frame = texture->m_iCurrentFrame;
        image = frame == 0 ? texture : (frame <= MAX_TEXTURE_FRAMES ? texture->m_pFrames[frame - 1] : nullptr);
        if (!image) return;
        RenderStateCache.SetTexture(0, image->m_pTexture);
    } else if (g_pD3DInterface) {
        g_pD3DInterface->SetTexture(0, image->m_pTexture);
    }
    if (!withNormal) return;
    if (image->m_pNormal) {
        RenderStateCache.SetTexture(1, image->m_pNormal->m_pTexture);
    } else if (!texture->m_bMultitexture && !texture->m_bAdditive) {
        if (!texture->m_bNoNormalReported) Console.Print_ss(texture->m_szName, " - brak normala!");
        texture->m_bNoNormalReported = 1;
        RenderStateCache.SetTexture(1, image->m_pTexture);
    }
}

// The texture's own parameters, set at its first drawn user; the shader-model-2 techniques have no
// bump height and no environment map.
void ERenderer::SetTextureParameters(HEFFECT e, strtexture* t, bool multitexture, bool shaderModel3) {
    ID3DXEffect* fx = e->effect;
    SetSubsetTextures(t, true);
    fx->SetFloat(e->g_fNormalDensity, t->m_fNormalDensity);
    if (shaderModel3) fx->SetFloat(e->g_fBumpHeight, t->m_fBumpHeight);
    RenderStateCache.SetCullMode(!t->m_b2Sided);
    RenderStateCache.SetAlphaBlend(e, t->m_bTranslucent);
    RenderStateCache.SetAlphaTest(e, t->m_bTransparent);
    if (multitexture) {
        const struct {
            strtexture* layer;
            float density;
            D3DXHANDLE handle;
        } layers[] = {{t->m_pMultitextureR, t->m_fMultitextureDensityR, e->g_fMultitextureDensityR},
                      {t->m_pMultitextureG, t->m_fMultitextureDensityG, e->g_fMultitextureDensityG},
                      {t->m_pMultitextureB, t->m_fMultitextureDensityB, e->g_fMultitextureDensityB}};
        for (DWORD i = 0; i < 3; ++i) {
            if (!layers[i].layer) continue;
            RenderStateCache.SetTexture(STAGE_MULTITEXTURE + 2 * i, layers[i].layer->m_pTexture);
            if (layers[i].layer->m_pNormal)
                RenderStateCache.SetTexture(STAGE_MULTITEXTURE + 2 * i + 1, layers[i].layer->m_pNormal->m_pTexture);
            fx->SetFloat(layers[i].handle, layers[i].density);
        }
    }
    if (t->m_bSpecular) {
        fx->SetFloat(e->g_SpecularCone, t->m_fSpecularCone);
        fx->SetFloat(e->g_SpecularPower, t->m_fSpecularPower);
        fx->SetBool(e->g_bDrawSpecular, TRUE);
    } else {
        fx->SetBool(e->g_bDrawSpecular, FALSE);
    }
    fx->SetFloat(e->g_fTextureDensity, t->m_fTextureDensity != 0.0f ? t->m_fTextureDensity : 1.0f);
    if (t->m_pDetail && Settings.DrawDetail) {
        RenderStateCache.SetTexture(STAGE_DETAIL, t->m_pDetail->m_pTexture);
        fx->SetFloat(e->g_fDetailDensity, t->m_fDetailDensity);
        fx->SetBool(e->g_bDrawDetail, TRUE);
        fx->SetBool(e->g_bDetailAsNormal, t->m_bDetailAsNormal);
    } else {
        fx->SetBool(e->g_bDrawDetail, FALSE);
        fx->SetBool(e->g_bDetailAsNormal, FALSE);
    }
    // The mirror's cube slot of the depth maps is never made, so a mirror clears the stage.
    if (shaderModel3 && t->m_pEnvironmental && Settings.UsePS30Passes)
        RenderStateCache.SetExtraTexture(
            STAGE_ENVIRONMENT, t->m_bMirror && Settings.HighDetail ? nullptr : t->m_pEnvironmental->m_pCubeTexture);
    fx->SetBool(e->g_bFullyBrightINM, t->m_bFullyBrightInNormalMask);
    fx->CommitChanges();
}

// A truck's texture parameters: set at its first user, and again for a user that wears a
// replacement of this texture, which then binds the replacement and leaves them to be set anew.
void ERenderer::SetTruckTextureParameters(HEFFECT e, strtexture* t, const EObject& owner, bool* parametersSet,
                                          bool shaderModel3) {
    const bool replaced =
        t->m_hTexture == owner.m_hTextureToReplace[0] || t->m_hTexture == owner.m_hTextureToReplace[1];
    if (*parametersSet && !replaced) return;
    SetTextureParameters(e, t, false, shaderModel3);
    *parametersSet = true;
    for (int pair = 0; pair < 2; ++pair)
        if (owner.m_hTextureToReplace[pair] != 0 && owner.m_hTextureToReplace[pair] == t->m_hTexture) {
            SetTexture(0, owner.m_hTextureReplacement[pair]);
            *parametersSet = false;
        }
}

void ERenderer::RenderScene30() {
    SetupSamplers(16, false);
    RenderStateCache.SetCullCCW();
    RS(D3DRS_STENCILENABLE, FALSE);
    RS(D3DRS_ZENABLE, TRUE);
    RS(D3DRS_ZWRITEENABLE, FALSE);
    RS(D3DRS_ALPHABLENDENABLE, FALSE);
    RS(D3DRS_ALPHATESTENABLE, FALSE);
    m_bSecondPass = 0;
    if (g_pD3DInterface) {
        g_pD3DInterface->SetVertexShader(nullptr);
        g_pD3DInterface->SetFVF(0);
        g_pD3DInterface->SetVertexDeclaration(g_pMeshVertexDecl);
    }
    RS(D3DRS_DEPTHBIAS, 0);
    if (Settings.PrintPolygonCount) {
        Debug.m_Polygons.iRenderedMeshPolygons = 0;
        Debug.m_Polygons.iSwitchedSubsets = 0;
        Debug.m_Polygons.iSubsetsBelow100 = Debug.m_Polygons.iSubsets100To499 = Debug.m_Polygons.iSubsets500To999 = 0;
    }
    Trace("RenderSceneBase");

    SetupSamplers(2, false);
    if (m_bHasSkyLitMeshes && Settings.DrawSkylightLitObjects) {
        RS(D3DRS_ZWRITEENABLE, TRUE);
        RS(D3DRS_ZENABLE, TRUE);
        Trace("RenderMeshesSkylight");
        RenderMeshesSkylight(false);
        RS(D3DRS_ZWRITEENABLE, TRUE);
        RS(D3DRS_ZENABLE, TRUE);
        Trace("RenderMeshesSkylight");
        RenderTruckSkylight30(false);
        if (m_bPickupSecondPass) {
            RS(D3DRS_ZWRITEENABLE, FALSE);
            RS(D3DRS_ZENABLE, TRUE);
            Trace("RenderPickupSecondPass");
            RenderPickupSecondPass();
        }
    }
    // The meshes of shadow-casting lights, lit by them through their depth maps.
    if (m_bHasLightLitMeshes && Settings.DrawShadowcasterLitObjects) {
        RS(D3DRS_ZWRITEENABLE, TRUE);
        RS(D3DRS_ZENABLE, TRUE);
        Trace("RenderMeshesShadowcaster");
        RenderMeshesSkylight(false, true);
    }
    SetupSamplers(2, false);
    SetupSamplers(16, true);
    if (m_bHasSkyLitSkinMeshes && Settings.DrawSkylightLitObjects && !Settings.ReduceObjects) {
        RS(D3DRS_ZENABLE, TRUE);
        RS(D3DRS_ZWRITEENABLE, TRUE);
        RS(D3DRS_ALPHABLENDENABLE, FALSE);
        Trace("RenderSkinmeshesSkylight");
        RenderSkinmeshesSkylight(false);
    }
    if (m_bHasWater && Settings.DrawWater) RenderSceneAmbientWater();
    if (m_bHasAdditive) {
        SetupSamplers(2, false);
        RenderSceneAdditive();
    }
    if (m_bHasStain && !Settings.ReduceObjects) RenderSceneStain();
    // Translucent surfaces come after water, additive and stains, so they blend over all that is opaque.
    if (m_bHasSkyLitTranslucent && Settings.DrawSkylightLitObjects) {
        RS(D3DRS_ZWRITEENABLE, FALSE);
        RS(D3DRS_ZENABLE, TRUE);
        Trace("RenderMeshesSkylight translucent");
        RenderMeshesSkylight(true);
        RenderTruckSkylight30(true);
        if (m_bHasLightLitMeshes && Settings.DrawShadowcasterLitObjects) RenderMeshesSkylight(true, true);
    }
    if (m_bHasSkinTranslucent && Settings.DrawSkylightLitObjects && !Settings.ReduceObjects) {
        RS(D3DRS_ZENABLE, TRUE);
        RS(D3DRS_ZWRITEENABLE, TRUE);
        Trace("RenderSkinmeshesSkylight translucent");
        RenderSkinmeshesSkylight(true);
    }
    if (Settings.PostProcess && PostProcess.IsBWOn()) {
        PostProcess.BeginBWPass();
        if (g_pD3DInterface) {
            g_pD3DInterface->SetVertexShader(nullptr);
            g_pD3DInterface->SetFVF(0);
            g_pD3DInterface->SetVertexDeclaration(g_pMeshVertexDecl);
        }
        RenderSceneBW();
        if (g_pD3DInterface) g_pD3DInterface->SetVertexDeclaration(g_pSkinVertexDecl);
        RenderSkinmeshesBW();
        PostProcess.EndBWPass();
        if (g_pD3DInterface) g_pD3DInterface->SetVertexDeclaration(g_pMeshVertexDecl);
    }
}

void ERenderer::RenderMeshesSkylight(bool translucent, bool shadowLit) {
    HEFFECT e = FindPassEffect("skylight", "skylight");
    if (!e) return;
    ID3DXEffect* fx = e->effect;
    BeginMeshSkylightPass(e);

    char lastTechnique[TECHNIQUE_NAME_SIZE] = "";
    SlotMemory slots;
    // Where the detailed map is drawn, a mesh out of its reach takes the technique without its lookup
    // (and its size 0 where the technique keeps the lookup), which finds such a mesh lit anyway.
    const bool detailMap = DetailLookup();
    bool detailSent = true;
    auto sendDetail = [&](bool on) {
        if (on == detailSent) return;
        float size[SKY_SLOTS];
        SlotSizes(Settings.CarShadows, on, size);
        fx->SetFloatArray(e->SMAP_SIZE, size, SKY_SLOTS);
        detailSent = on;
    };
    for (int i = 0; m_MeshTextureList[i]; ++i) {
        strtexture* t = m_MeshTextureList[i];
        if (t->m_bTranslucent && !translucent) {
            m_bHasSkyLitTranslucent = 1;
            continue;
        }
        if ((Settings.DrawDisplace && t->m_pDisplace) || (translucent && !t->m_bTranslucent) || t->m_bWater ||
            t->m_pLava || t->m_bAdditive || (t->m_bTransparent && !Settings.DrawTransparent) || t->m_bStain)
            continue;
        char techniques[2][TECHNIQUE_NAME_SIZE];
        SkyLitTechnique(fx, t, t->m_bMultitexture != 0, techniques[1], sizeof techniques[1], shadowLit);
        if (detailMap)
            SkyLitTechnique(fx, t, t->m_bMultitexture != 0, techniques[0], sizeof techniques[0], shadowLit, false);
        bool parametersSet = false;
        for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
            HOBJECT owner = SkyLitMeshUser(*u, m_bSecondPass, shadowLit);
            if (!owner) continue;
            const bool inReach = !detailMap || SkyProjector.InDetailReach(u->pMesh->m_vBoxMin, u->pMesh->m_vBoxMax,
                                                                          u->pMesh->m_mWorldMatrix);
            const char* technique = techniques[inReach ? 1 : 0];
            if (std::strcmp(technique, lastTechnique) != 0) {
                if (RenderStateCache.BeginTechniqueByName(fx, technique, false)) BindShadowMaps(Settings.CarShadows);
                BoundedCopy(lastTechnique, sizeof lastTechnique, technique);
                parametersSet = false;
            }
            if (detailMap) sendDetail(inReach);
            const ObjectShading shading(*owner);
            SendObject(e, shading);
            if (!parametersSet) {
                SetTextureParameters(e, t, true);
                parametersSet = true;
            }
            slots.Send(e, *owner, shading, t->m_bAnimated);
            SendPaint(e, *owner);
            if (shadowLit) DepthMgr.SetCasterLights(e, *owner);
            CommitAndDraw(e, *u);
        }
    }
    sendDetail(true);
    EndSkylightPass(e);
    if (shadowLit) DepthMgr.UnbindCasterLights();
}

void ERenderer::RenderTruckSkylight30(bool translucent) {
    HEFFECT e = FindPassEffect("Truck", "truck");
    if (!e) return;
    ID3DXEffect* fx = e->effect;
    m_bPickupSecondPass = 0;
    BeginMeshSkylightPass(e);

    char lastTechnique[TECHNIQUE_NAME_SIZE] = "";
    SlotMemory slots;
    const BOOL noLights[3] = {FALSE, FALSE, FALSE};
    for (int i = 0; m_MeshTextureList[i]; ++i) {
        strtexture* t = m_MeshTextureList[i];
        if (t->m_bTranslucent && !translucent) {
            m_bHasSkyLitTranslucent = 1;
            continue;
        }
        if ((Settings.DrawDisplace && t->m_pDisplace) || (translucent && !t->m_bTranslucent) || t->m_bWater ||
            t->m_pLava || t->m_bAdditive || (t->m_bTransparent && !Settings.DrawTransparent) || t->m_bStain)
            continue;
        bool parametersSet = false;
        for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
            // Trucks and pickups under a shadow-casting light (a pickup takes the lights of the road
            // below it) are drawn here too, lit by the sky alone: no other pass of this path draws them.
            HOBJECT owner = SkyLitTruckUser(*u, m_bSecondPass, true);
            if (!owner) continue;
            char technique[TECHNIQUE_NAME_SIZE];
            SkyLitTechnique(fx, t, owner->m_bPickup != 0, technique, sizeof technique);
            if (owner->m_bPickup) m_bPickupSecondPass = 1;
            if (StrCmpNoCase(technique, lastTechnique) != 0 &&
                RenderStateCache.BeginTechniqueByName(fx, technique, false)) {
                BoundedCopy(lastTechnique, sizeof lastTechnique, technique);
                BindShadowMaps(Settings.CarShadows);
                parametersSet = false;
            }
            const ObjectShading shading(*owner);
            SendObject(e, shading);
            SetTruckTextureParameters(e, t, *owner, &parametersSet, true);
            slots.Send(e, *owner, shading, t->m_bAnimated);
            fx->SetBoolArray(e->g_bUseLight, noLights, 3);
            SendPaintAndDents(e, *owner);
            CommitAndDraw(e, *u);
        }
    }
    EndSkylightPass(e);
}

void ERenderer::RenderSkinmeshesSkylight(bool translucent) {
    if (g_pD3DInterface) {
        g_pD3DInterface->SetFVF(0);
        g_pD3DInterface->SetVertexDeclaration(g_pSkinVertexDecl);
    }
    if (!Settings.DrawModels || !m_SkinMeshTextureList[0]) return;
    HEFFECT e = FindPassEffect("SkyLightSkinmesh", "SkyLightSkinmesh");
    if (!e) return;
    ID3DXEffect* fx = e->effect;
    SetSkyLightConstants(e, Settings.DrawAnimatedShadows, Settings.SkinmeshLightCoef);
    RenderStateCache.EndTechnique(fx);
    RenderStateCache.BeginTechnique(fx, e->RenderScene, true);
    BindSkinShadowMaps();
    RenderStateCache.AlphaBlendOff(e);
    RenderStateCache.AlphaTestOff(e);
    const BOOL noLights[3] = {FALSE, FALSE, FALSE};
    fx->SetBoolArray(e->g_bUseLight, noLights, 3);
    fx->SetBool(e->g_bUseSkyLight, Settings.UseSkyLight);
    fx->SetBool(e->g_bFullyBrightINM, FALSE);
    SetCamera(e);

    // Three ambient directions: ahead of the camera tipped down, and that turned to either side.
    D3DXVECTOR3 front(Camera.m_vFront);
    float len = D3DXVec3Length(&front);
    if (len == 0.0f) len = 1.0f;
    front /= len;
    EOrientation o1;
    o1.SetDirection(front);
    const D3DXVECTOR3 side(o1.m_vSide);
    o1.RotateAxis(side, AMBIENT_TILT);
    EOrientation o2 = o1, o3 = o1;
    const float worldUp[3] = {0.0f, 1.0f, 0.0f};
    o2.RotateAxis(worldUp, AMBIENT_TURN);
    o3.RotateAxis(worldUp, -AMBIENT_TURN);
    const D3DXVECTOR4 ambientDirections[3] = {D3DXVECTOR4(D3DXVECTOR3(o1.m_vFront), 0.0f),
                                              D3DXVECTOR4(D3DXVECTOR3(o2.m_vFront), 0.0f),
                                              D3DXVECTOR4(D3DXVECTOR3(o3.m_vFront), 0.0f)};
    fx->SetVectorArray("g_AmbientLightDirection", ambientDirections, 3);

    // Without a drawn shadow map the variants without the shadow lookup are used where the effect has them.
    char technique[TECHNIQUE_NAME_SIZE];
    auto skinTechnique = [&](bool environment) {
        TechniqueVariant(fx, environment ? "RenderScene1" : "RenderScene", !ShadowLookup(), "NoShadow", technique,
                         sizeof technique);
        return technique;
    };
    const bool firstHasEnvironment = m_SkinMeshTextureList[0]->m_pEnvironmental != nullptr;
    RenderStateCache.BeginTechniqueByName(fx, skinTechnique(firstHasEnvironment), false);
    BindSkinShadowMaps();
    SetupSamplers(16, true);

    int lastChoice = -1;
    SlotMemory slots;
    for (int i = 0; m_SkinMeshTextureList[i]; ++i) {
        strtexture* t = m_SkinMeshTextureList[i];
        if (t->m_bDoNotRender || t->m_bAdditive || t->m_bStain) continue;
        if (t->m_bTranslucent && !translucent) {
            m_bHasSkinTranslucent = 1;
            continue;
        }
        if (translucent && !t->m_bTranslucent) continue;
        bool parametersSet = false;
        for (strlistaskinmeshy* u = t->m_pSkinMeshUsers; u; u = u->pNext) {
            HOBJECT owner = u->hOwner;
            if (!u->pSkinMesh || !owner || owner->m_bShadowLit || !(owner->m_dwFlags & OBJECT_FLAG_VISIBLE) ||
                !owner->m_bVisible)
                continue;
            if (!parametersSet) {
                const int choice = t->m_pEnvironmental ? 1 : 0;
                if (choice != lastChoice) {
                    RenderStateCache.BeginTechniqueByName(fx, skinTechnique(choice != 0), false);
                    BindSkinShadowMaps();
                    lastChoice = choice;
                }
                RenderStateCache.SetTexture(0, Settings.DrawCharacterTextures ? t->m_pTexture : m_pWhiteTexture);
                RenderStateCache.SetCullMode(!t->m_b2Sided);
                if (t->m_pNormal) {
                    RenderStateCache.SetTexture(1, t->m_pNormal->m_pTexture);
                    fx->SetFloat(e->g_fNormalDensity, t->m_fNormalDensity);
                }
                // The test first: a texture that is both keeps blending here.
                RenderStateCache.SetAlphaTest(e, t->m_bTransparent);
                RenderStateCache.SetAlphaBlend(e, t->m_bTranslucent);
                if (t->m_bSpecular) {
                    fx->SetFloat(e->g_SpecularCone, t->m_fSpecularCone);
                    fx->SetFloat(e->g_SpecularPower, t->m_fSpecularPower);
                    fx->SetBool(e->g_bDrawSpecular, TRUE);
                } else {
                    fx->SetBool(e->g_bDrawSpecular, FALSE);
                }
                fx->SetFloat(e->g_fTextureDensity, t->m_fTextureDensity != 0.0f ? t->m_fTextureDensity : 1.0f);
                if (t->m_pEnvironmental && Settings.UsePS30Passes)
                    RenderStateCache.SetExtraTexture(STAGE_ENVIRONMENT, t->m_pEnvironmental->m_pCubeTexture);
                fx->SetBool(e->g_bFullyBrightINM, t->m_bFullyBrightInNormalMask);
                fx->CommitChanges();
                parametersSet = true;
            }
            // Ambient and fog as the object step prepared them this frame.
            slots.Send(e, *owner, ObjectShading(*owner), t->m_bAnimated);
            SendPointLights(e, *owner);
            fx->SetFloat(e->g_fFresnelCoef, (owner->m_dwFlags & OBJECT_FLAG_NO_FRESNEL) ? 0.0f : 1.0f);
            fx->CommitChanges();
            u->pSkinMesh->Render(t->m_hTexture, u->iSubset, e);
        }
    }
    EndSkylightPass(e);
}

// The afterimage of the pickups the opaque truck pass drew: each drawn again as a see-through shell,
// without writing depth. Culling stays off for the whole pass, so every shell is seen from inside
// and out whatever the order of its textures.
void ERenderer::RenderPickupSecondPass() {
    HEFFECT e = FindPassEffect("Truck", "truck");
    if (!e) return;
    ID3DXEffect* fx = e->effect;
    BeginMeshSkylightPass(e);
    m_bPickupSecondPass = 0;
    RS(D3DRS_CULLMODE, D3DCULL_NONE);

    char lastTechnique[TECHNIQUE_NAME_SIZE] = "";
    SlotMemory slots;
    for (int i = 0; m_MeshTextureList[i]; ++i) {
        strtexture* t = m_MeshTextureList[i];
        if (t->m_bWater || t->m_pLava || t->m_bAdditive || t->m_bStain ||
            (t->m_bTransparent && !Settings.DrawTransparent))
            continue;
        bool parametersSet = false;
        for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
            HOBJECT owner = u->hOwner;
            if (!u->pMesh || !owner || !owner->m_bPickup || !owner->m_bVisible || owner->m_bShadowLit ||
                !SecondPassAgrees(*owner, m_bSecondPass) || !owner->m_pMeshGeometry)
                continue;
            const ObjectShading shading(*owner);
            if (!parametersSet) {
                char technique[TECHNIQUE_NAME_SIZE];
                std::snprintf(technique, sizeof technique, "Powidok%i", t->m_pEnvironmental ? 1 : 0);
                if (StrCmpNoCase(technique, lastTechnique) != 0 &&
                    RenderStateCache.BeginTechniqueByName(fx, technique, false))
                    BoundedCopy(lastTechnique, sizeof lastTechnique, technique);
                SetTextureParameters(e, t, false);
                // The shell is always blended, and a transparent texture's alpha test gives way to it.
                RenderStateCache.SetAlphaBlend(e, true);
                RS(D3DRS_CULLMODE, D3DCULL_NONE);
                parametersSet = true;
            }
            SendObject(e, shading);
            slots.Send(e, *owner, shading, t->m_bAnimated);
            fx->CommitChanges();
            DrawMeshSubset(*owner, u->iSubset);
        }
    }
    // Through the cache, so that it knows culling is on again.
    RenderStateCache.SetCullCCW();
    EndSkylightPass(e);
}
