// What the scene passes of both shader paths share: object flags, the per-object shading they send,
// the camera, and the begin and end of a lit pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "render/EffectMgr.h"
#include "render/Mesh.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"

namespace scenepass {

constexpr int MAX_STAGES = 16;
constexpr uint32_t FLAGS2_NO_SKY_LIGHT = 0x8;
constexpr uint32_t FLAGS2_SECOND_PASS = 0x4000;
constexpr uint32_t FLAGS2_NO_FOG = 0x40000;
constexpr float NO_FOG_FAR = 80008.0f;
constexpr float NO_FOG_NEAR = 80000.0f;
constexpr int NO_AMBIENT_SLOT = -1;
constexpr int NO_FOG_SLOT = 255;
constexpr int TECHNIQUE_NAME_SIZE = 64;

// A texture without a normal map of its own has its image bound in the normal map's place.
inline bool NormalStandsIn(const strtexture* t) {
    return !t->m_bAnimated && !t->m_pNormal && !t->m_bMultitexture && !t->m_bAdditive;
}

// A texture lit without a normal map of its own: the lit techniques' NoNormal variants take the
// vertex normal. A multitexture texture gets no image in the normal map's place, so with the plain
// technique it would read whatever an earlier texture left on that stage.
inline bool LacksNormalMap(const strtexture* t) { return !t->m_bAnimated && !t->m_pNormal && !t->m_bAdditive; }

// The technique for base: with the suffix appended when the effect has that variant, else base itself.
inline void TechniqueVariant(ID3DXEffect* fx, const char* base, bool wanted, const char* suffix, char* out,
                             size_t size) {
    if (wanted) {
        // A name cut short by the buffer names no variant.
        const int n = std::snprintf(out, size, "%s%s", base, suffix);
        if (n > 0 && static_cast<size_t>(n) < size && fx->GetTechniqueByName(out)) return;
    }
    BoundedCopy(out, size, base);
}

inline DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

inline void RS(D3DRENDERSTATETYPE state, DWORD value) {
    if (g_pD3DInterface) g_pD3DInterface->SetRenderState(state, value);
}

// The per-object shading values a pass sends, as the per-object lighting prepared them this frame:
// matrices, the eye in the object's own space, ambient and fog of its environment slots.
struct ObjectShading {
    const D3DXMATRIX& world;
    const D3DXMATRIX& worldView;
    const D3DXMATRIX& worldViewProj;
    const D3DXVECTOR4& eyeInObject;
    const D3DXVECTOR4& ambient;
    const D3DXVECTOR4& fogColour;
    float fogFar, fogNear;

    explicit ObjectShading(const EObject& owner)
        : world(owner.m_mWorld), worldView(owner.m_mWorldView), worldViewProj(owner.m_mWorldViewProj),
          eyeInObject(owner.m_vEyeInObjectSpace), ambient(owner.m_vAmbientColor), fogColour(owner.m_vFogColor),
          fogFar(owner.m_fFogFar), fogNear(owner.m_fFogNear) {}
};

inline void SetCamera(HEFFECT e) {
    D3DXMATRIX viewInv;
    D3DXMatrixInverse(&viewInv, nullptr, &Camera.m_mView);
    e->effect->SetMatrix(e->g_mView, &Camera.m_mView);
    e->effect->SetMatrix(e->g_mViewInv, &viewInv);
    e->effect->SetMatrix(e->g_mProj, &Camera.m_mProjection);
    const float camera[4] = {Camera.m_vPosition.x, Camera.m_vPosition.y, Camera.m_vPosition.z, 1.0f};
    e->effect->SetValue(e->g_CameraPosition, camera, sizeof camera);
}

// Ambient and fog are sent again only when the object's slot differs from the one sent last.
struct SlotMemory {
    int ambient = NO_AMBIENT_SLOT;
    int fog = NO_FOG_SLOT;

    void Send(HEFFECT e, const EObject& owner, const ObjectShading& s, bool animated) {
        if (owner.m_iAmbientSlot != ambient || animated) {
            e->effect->SetVector(e->g_AmbientLightDiffuse, &s.ambient);
            ambient = animated ? NO_AMBIENT_SLOT : owner.m_iAmbientSlot;
        }
        if (owner.m_dwFlags2 & FLAGS2_NO_FOG) {
            e->effect->SetFloat(e->g_FogFar, NO_FOG_FAR);
            e->effect->SetFloat(e->g_FogNear, NO_FOG_NEAR);
            fog = NO_FOG_SLOT;
        } else if (owner.m_iFogSlot != fog) {
            e->effect->SetVector(e->g_FogColor, &s.fogColour);
            e->effect->SetFloat(e->g_FogFar, s.fogFar);
            e->effect->SetFloat(e->g_FogNear, s.fogNear);
            fog = owner.m_iFogSlot;
        }
        if (Settings.UseSkyLight) e->effect->SetBool(e->g_bUseSkyLight, !(owner.m_dwFlags2 & FLAGS2_NO_SKY_LIGHT));
    }
};

inline void SendObject(HEFFECT e, const ObjectShading& s) {
    e->effect->SetMatrix(e->g_mWorldViewProjection, &s.worldViewProj);
    e->effect->SetMatrix(e->g_mWorld, &s.world);
    e->effect->SetMatrix(e->g_mWorldView, &s.worldView);
    e->effect->SetVector(e->g_CameraModel, &s.eyeInObject);
}

inline void SendObject(HEFFECT e, const EObject& owner) { SendObject(e, ObjectShading(owner)); }

inline void SendPaint(HEFFECT e, const EObject& owner) {
    // Paint colour 0 is what a new profile's trucks carry: no paint, the model's own texture shows.
    const D3DXVECTOR3& c = owner.m_vPaintColor;
    const bool painted = c.x > 0.0f || c.y > 0.0f || c.z > 0.0f;
    if (owner.m_bUsePaintColor && painted) {
        const D3DXVECTOR4 paint(owner.m_vPaintColor, 1.0f);
        e->effect->SetVector("vCarColor", &paint);
        e->effect->SetBool("bCarColor", TRUE);
    } else {
        e->effect->SetBool("bCarColor", FALSE);
    }
}

// A truck's paint and its dents.
inline void SendPaintAndDents(HEFFECT e, const EObject& owner) {
    SendPaint(e, owner);
    e->effect->SetVectorArray("vWgniecenia", owner.m_vDentPoints, 8);
    e->effect->SetFloatArray("fWgniecenia", owner.m_fDentDepths, 8);
}

inline bool SecondPassAgrees(const EObject& owner, uint8_t secondPass) {
    return ((owner.m_dwFlags2 & FLAGS2_SECOND_PASS) != 0) == (secondPass != 0);
}

// Whether the kind of light on an object is drawn: a shadow-lit object's under the shadow-caster
// switch, any other's under the sky-light switch.
inline bool LitSwitchOn(const EObject& owner) {
    return owner.m_bShadowLit ? Settings.DrawShadowcasterLitObjects : Settings.DrawSkylightLitObjects;
}

// A mesh object the base pass and the black-and-white mask lay down: used, visible, not a truck body,
// with subsets and geometry, of this pass, shown, and under a light that is drawn.
inline EMesh* BaseMeshObject(HOBJECT o, uint8_t secondPass) {
    EMesh* mesh = MeshOf(o);
    if (!mesh || !o->m_bUsed || !o->m_bVisible || o->m_bHasDents || mesh->m_iNumSubsets == 0 ||
        !SecondPassAgrees(*o, secondPass) || !o->m_pMeshGeometry || !o->m_pMeshGeometry->m_pMesh ||
        !(o->m_dwFlags & OBJECT_FLAG_VISIBLE))
        return nullptr;
    return LitSwitchOn(*o) ? mesh : nullptr;
}

inline void CountPolygons(const EMesh& mesh, int subset) {
    if (!Settings.PrintPolygonCount) return;
    const DWORD faces = mesh.m_dwSubsetFaces[subset];
    Debug.m_Polygons.iRenderedMeshPolygons += static_cast<int32_t>(faces);
    Debug.m_Polygons.iSwitchedSubsets += 1;
    if (faces < 100)
        Debug.m_Polygons.iSubsetsBelow100 += 1;
    else if (faces < 500)
        Debug.m_Polygons.iSubsets100To499 += 1;
    else if (faces < 1000)
        Debug.m_Polygons.iSubsets500To999 += 1;
}

inline void DrawMeshSubset(const EObject& owner, int subset) {
    if (owner.m_pMeshGeometry && owner.m_pMeshGeometry->m_pMesh)
        owner.m_pMeshGeometry->m_pMesh->DrawSubset(static_cast<DWORD>(subset));
}

// The owner of a mesh user the sky-lit mesh passes draw, or null: visible, of this pass, with its
// geometry, under the sky lights (with shadowLit, under shadow-casting lights instead), and neither a
// truck body nor a pickup (the truck passes' own).
inline HOBJECT SkyLitMeshUser(const strlistameshy& u, uint8_t secondPass, bool shadowLit = false) {
    HOBJECT owner = u.hOwner;
    if (!u.pMesh || !owner || !owner->m_bVisible || (owner->m_bShadowLit != 0) != shadowLit || owner->m_bHasDents ||
        owner->m_bPickup || !SecondPassAgrees(*owner, secondPass) || !owner->m_pMeshGeometry)
        return nullptr;
    return owner;
}

// The owner of a mesh user the sky-lit truck passes draw, or null: a truck body or a pickup, under the
// sky lights or, with evenShadowLit, under shadow-casting lights too.
inline HOBJECT SkyLitTruckUser(const strlistameshy& u, uint8_t secondPass, bool evenShadowLit = false) {
    HOBJECT owner = u.hOwner;
    if (!u.pMesh || !owner || !(owner->m_bHasDents || owner->m_bPickup) || !owner->m_bVisible ||
        (owner->m_bShadowLit && !evenShadowLit) || !SecondPassAgrees(*owner, secondPass) || !owner->m_pMeshGeometry)
        return nullptr;
    return owner;
}

// The end of every lit draw: the parameters committed, the subset counted and drawn.
inline void CommitAndDraw(HEFFECT e, const strlistameshy& u) {
    e->effect->CommitChanges();
    CountPolygons(*u.pMesh, u.iSubset);
    DrawMeshSubset(*u.hOwner, u.iSubset);
}

// The effect of a lit pass; a missing one (or one without its program) is said on the console under
// the pass's label, once per world since the pass would say it every frame, and the pass draws nothing.
inline HEFFECT FindPassEffect(const char* name, const char* label) {
    HEFFECT e = EffectMgr.FindEffect(name);
    if (!e || !e->effect) {
        char text[TECHNIQUE_NAME_SIZE];
        std::snprintf(text, sizeof text, "No %s %s", label, e ? "ID3DXEffect" : "HEFFECT");
        Renderer.ReportOnce(text);
        return nullptr;
    }
    return e;
}

// The end every sky-lit pass shares: alpha test and blending off, the technique ended.
inline void EndSkylightPass(HEFFECT e) {
    RenderStateCache.AlphaTestOff(e);
    RenderStateCache.AlphaBlendOff(e);
    RenderStateCache.EndTechnique(e->effect);
}

}  // namespace scenepass
