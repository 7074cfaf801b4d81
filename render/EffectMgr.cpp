/*
 * Compiles the effect files of the fx folder through D3DX and keeps each usable one in a linked
 * list owned by the manager. Init runs LoadEffects, which turns directory entries into a name and
 * a path for CreateEffect; that compiles, checks for a usable technique, links a record at the
 * head of the list and fills its handles through CacheHandles. A file that fails is reported on
 * the console and skipped, so a later FindEffect for it gives null. OnLostDevice and OnResetDevice
 * pass device resets on to the list, and Release empties it.
 */
#include "render/EffectMgr.h"

#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"

namespace {

// The effect name of a directory entry: the entry name without its extension.
void EffectNameOf(const char* entry, char* out, size_t size) {
    // Two extension lengths are tried in turn, two letters and then three: "ambient.fxc" has 11
    // characters, its dot sits at 11 - 4 = 7, and "ambient" remains.
    BoundedCopy(out, size, entry);
    size_t n = std::strlen(out);
    if (n >= 3 && out[n - 3] == '.') out[n -= 3] = '\0';
    if (n >= 4 && out[n - 4] == '.') out[n - 4] = '\0';
}

// Needs the record to be at the head of the manager's list already, because AddEffectParam reads
// from the head's effect and not from e. The table holds addresses of the record's own fields, so
// one loop can fill them.
void CacheHandles(streffect* e) {
    ID3DXEffect* fx = e->effect;
    const struct {
        D3DXHANDLE* handle;
        const char* name;
    } params[] = {
        {&e->g_SkyLightDiffuse, "g_SkyLightDiffuse"},
        {&e->g_AmbientLightDiffuse, "g_AmbientLightDiffuse"},
        {&e->g_LightPos, "g_LightPos"},
        {&e->g_Texture, "g_Texture"},
        {&e->g_mWorld, "g_mWorld"},
        {&e->g_mView, "g_mView"},
        {&e->g_mViewInv, "g_mViewInv"},
        {&e->g_mProj, "g_mProj"},
        {&e->g_mWorldView, "g_mWorldView"},
        {&e->g_mWorldViewProjection, "g_mWorldViewProjection"},
        {&e->g_CameraPosition, "g_CameraPosition"},
        {&e->g_CameraModel, "g_CameraModel"},
        {&e->g_fDetailDensity, "g_fDetailDensity"},
        {&e->g_fNormalDensity, "g_fNormalDensity"},
        {&e->g_fDebugLights, "g_fDebugLights"},
        {&e->g_WaterColor, "g_WaterColor"},
        {&e->g_SpecularPower, "g_SpecularPower"},
        {&e->g_SpecularCone, "g_SpecularCone"},
        {&e->g_FogColor, "g_FogColor"},
        {&e->g_FogFar, "g_FogFar"},
        {&e->g_FogNear, "g_FogNear"},
        {&e->SHADOW_EPSILON, "SHADOW_EPSILON"},
        {&e->SMAP_SIZE, "SMAP_SIZE"},
        {&e->SMAP_SIZE1, "SMAP_SIZE1"},
        {&e->mWorldMatrixArray, "mWorldMatrixArray"},
        {&e->CurNumBones, "CurNumBones"},
        {&e->g_bDrawSpecular, "g_bDrawSpecular"},
        {&e->g_fTextureDensity, "g_fTextureDensity"},
        {&e->g_bDrawTransparent, "g_bDrawTransparent"},
        {&e->g_bDrawTranslucent, "g_bDrawTranslucent"},
        {&e->g_bUseSkyLight, "g_bUseSkyLight"},
        {&e->g_bFullyBrightINM, "g_bFullyBrightINM"},
        {&e->g_bDrawDetail, "g_bDrawDetail"},
        {&e->g_bDetailAsNormal, "g_bDetailAsNormal"},
        {&e->g_fBumpHeight, "g_fBumpHeight"},
        {&e->g_fFresnelCoef, "g_fFresnelCoef"},
        {&e->g_bUseLight, "g_bUseLight"},
        {&e->g_vLightPos, "g_vLightPos"},
        {&e->g_vLightDiffuse, "g_vLightDiffuse"},
        {&e->g_fLightRange, "g_fLightRange"},
        {&e->g_fLightPower, "g_fLightPower"},
        {&e->cShadowResolution, "cShadowResolution"},
        {&e->g_fMultitextureDensityR, "g_fMultitextureDensityR"},
        {&e->g_fMultitextureDensityG, "g_fMultitextureDensityG"},
        {&e->g_fMultitextureDensityB, "g_fMultitextureDensityB"},
    };
    // A null parent searches the top-level parameters. An effect that doesn't declare a name
    // leaves null in that field, so a cached handle may be null.
    for (const auto& p : params) *p.handle = fx->GetParameterByName(nullptr, p.name);
    EffectMgr.AddEffectParam(&e->g_SkyLightDir, "g_SkyLightDir");
    EffectMgr.AddEffectParam(&e->g_SkyLightDirUnused, "g_SkyLightDir");
    e->RenderScene = fx->GetTechniqueByName("RenderScene");
    e->RenderSceneBase = fx->GetTechniqueByName("RenderSceneBase");
    e->RenderSceneBaseT = fx->GetTechniqueByName("RenderSceneBaseT");
    e->RenderSceneAmbientWater = fx->GetTechniqueByName("RenderSceneAmbientWater");
}

const char* ErrorName(HRESULT hr) {
    if (hr == D3DXERR_INVALIDDATA) return "D3DXERR_INVALIDDATA";
    if (hr == D3DERR_INVALIDCALL) return "D3DERR_INVALIDCALL";
    return "UNKNOWN";
}

}  // namespace

void EEffectMgr::Init() {
    m_bInitialized = true;
    LoadEffects();
}

void EEffectMgr::LoadEffects() {
    for (const strFolderEntry& e : ListFolder("fx\\*.fxc")) {
        if (e.sName[0] == '.' || e.bFolder) continue;
        // Leaves out names with nothing in front of a four-character extension.
        if (e.sName.size() <= 4) continue;
        char path[EFFECT_PATH_SIZE];
        std::snprintf(path, sizeof path, "%s\\%s", "fx", e.sName.c_str());
        char name[EFFECT_NAME_SIZE];
        EffectNameOf(e.sName.c_str(), name, sizeof name);
        // A null result is ignored here: CreateEffect has already printed the reason, and the
        // remaining files still load.
        CreateEffect(name, path);
    }
}

HEFFECT EEffectMgr::FindEffect(const char* name) const {
    if (!name) return nullptr;
    // Names compare without regard to case, so two names differing only in case refer to the same
    // record.
    for (streffect* e = m_pEffects; e; e = e->next)
        if (StrCmpNoCase(e->name, name) == 0) return e;
    return nullptr;
}

HEFFECT EEffectMgr::CreateEffect(const char* name, const char* path) {
    // An effect already loaded under this name is returned as it is, and the path is not looked
    // at.
    if (HEFFECT found = FindEffect(name)) return found;
    char copy[EFFECT_PATH_SIZE];
    BoundedCopy(copy, sizeof copy, path ? path : "");
    // A null path was copied as an empty string, so it ends here as well, without a console
    // message.
    if (std::strlen(copy) < 4) return nullptr;
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    // A non-cloneable effect takes less memory, because D3DX doesn't keep the shader binaries; in
    // return, CloneEffect can't be used on it.
    const HRESULT hr =
        D3DXCreateEffectFromFileA(g_pD3DInterface, copy, nullptr, nullptr,
                                  D3DXSHADER_OPTIMIZATION_LEVEL3 | D3DXFX_NOT_CLONEABLE, nullptr, &effect, &errors);
    if (FAILED(hr)) {
        char line[1024];
        // The number printed is the low 16 bits of the result, the code without severity and
        // facility: D3DERR_INVALIDCALL, 0x8876086C, prints as 2156.
        std::snprintf(line, sizeof line, "effect %s (%s) create error %s (%u)!", name, copy, ErrorName(hr),
                      static_cast<unsigned>(static_cast<uint32_t>(hr) & 0xFFFFu));
        Console.Print(line);
        if (errors) errors->Release();
        return nullptr;
    }
    // The error buffer can be filled on success too, with warnings, so it is released on both
    // paths.
    if (errors) errors->Release();
    D3DXHANDLE technique = nullptr;
    // A file can compile and still hold no technique this device can run. The search starts from
    // null, the first technique; only its success matters, and the handle found is dropped.
    if (FAILED(effect->FindNextValidTechnique(nullptr, &technique))) {
        char line[1024];
        std::snprintf(line, sizeof line, "effect %s - no valid technique!", copy);
        Console.Print(line);
        effect->Release();
        return nullptr;
    }
    // Value initialisation zeroes the record, so handles that are never filled and the prev link
    // of the new head are null.
    streffect* e = new streffect{};
    e->next = m_pEffects;
    if (m_pEffects) m_pEffects->prev = e;
    // The record becomes the head before CacheHandles runs, since AddEffectParam takes its effect
    // from there.
    m_pEffects = e;
    Debug.AddAllocation("efekt");
    BoundedCopy(e->name, sizeof e->name, name);
    BoundedCopy(e->path, sizeof e->path, copy);
    e->effect = effect;
    CacheHandles(e);
    return e;
}

void EEffectMgr::AddEffectParam(D3DXHANDLE* out, const char* name) {
    if (!out || !name) {
        Console.Print("AddEffectParam: one of params is NULL");
        return;
    }
    // With an empty list, or a head without an effect, *out keeps its old value.
    if (!m_pEffects || !m_pEffects->effect) return;
    *out = m_pEffects->effect->GetParameterByName(nullptr, name);
}

// Has to run before the device is reset: D3DX effects hold state blocks and other resources that
// would make the reset fail. OnResetDevice follows once the reset has succeeded.
void EEffectMgr::OnLostDevice() {
    for (streffect* e = m_pEffects; e; e = e->next)
        if (e->effect) e->effect->OnLostDevice();
}

void EEffectMgr::OnResetDevice() {
    for (streffect* e = m_pEffects; e; e = e->next)
        if (e->effect) e->effect->OnResetDevice();
}

void EEffectMgr::DeleteEffects() {
    while (m_pEffects) {
        // The link is read before the record is deleted. Any HEFFECT still held elsewhere points
        // to freed memory after this loop.
        streffect* next = m_pEffects->next;
        if (m_pEffects->effect) m_pEffects->effect->Release();
        delete m_pEffects;
        Debug.RemoveAllocation("efekt");
        m_pEffects = next;
        if (m_pEffects) m_pEffects->prev = nullptr;
    }
}

void EEffectMgr::Release() {
    DeleteEffects();
    m_bInitialized = false;
}
