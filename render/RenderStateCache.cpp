/*
 * Sends render, texture and sampler states to the Direct3D device and remembers in flags what it
 * last asked for. A technique stays open from BeginTechnique to EndTechnique, with pass 0 active
 * for the draws in between. Alpha testing and alpha blending exclude each other: turning one on
 * first turns the other off, and blending also suspends depth writes until AlphaBlendOff puts the
 * saved value back. SetAlphaBlend, SetAlphaTest and SetCullMode compare with the flags alone, so a
 * state changed on the device elsewhere goes unnoticed by them.
 */
#include "render/RenderStateCache.h"

#include <cstring>

#include "core/D3DMain.h"
#include "core/Settings.h"

namespace {

const DWORD MAX_STAGES = 16;
// Together with D3DCMP_GREATEREQUAL this lets alpha 128 to 255 through and drops 0 to 127.
const DWORD ALPHA_TEST_REFERENCE = 128;
const DWORD MAX_ANISOTROPY = 4;
// A negative bias selects larger mip levels than the distance calls for; -1.0 is one full level
// sharper.
const float STRONG_LOD_BIAS = -1.0f;
const float LIGHT_LOD_BIAS = -0.1f;

void RS(D3DRENDERSTATETYPE state, DWORD value) {
    if (g_pD3DInterface) g_pD3DInterface->SetRenderState(state, value);
}

}  // namespace

bool ERenderStateCache::BeginTechnique(ID3DXEffect* effect, D3DXHANDLE technique, bool reset) {
    if (!effect) return false;
    // Begin and End must pair up, so a technique still open is closed before the next one starts.
    if (m_bTechniqueBegun) EndTechnique(effect);
    if (g_pD3DInterface) {
        g_pD3DInterface->SetVertexShader(nullptr);
        g_pD3DInterface->SetPixelShader(nullptr);
        g_pD3DInterface->SetFVF(0);
    }
    effect->SetTechnique(technique);
    m_hCurrentTechnique = technique;
    UINT passes = 0;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    m_bTechniqueBegun = true;
    // Only the flag is cleared, not the device states, so the next SetAlphaTest with true sends
    // the full set again.
    if (reset) m_bAlphaTestOn = false;
    return true;
}

bool ERenderStateCache::BeginTechniqueByName(ID3DXEffect* effect, const char* technique, bool reset) {
    if (!effect) return false;
    return BeginTechnique(effect, effect->GetTechniqueByName(technique), reset);
}

void ERenderStateCache::EndTechnique(ID3DXEffect* effect) {
    if (!effect || !m_bTechniqueBegun) return;
    effect->EndPass();
    effect->End();
    m_hCurrentTechnique = nullptr;
    m_bTechniqueBegun = false;
}

void ERenderStateCache::AlphaTestOn(HEFFECT effect) {
    // Has to come first: AlphaBlendOff disables blending, which the next line needs on, and
    // restores the depth write.
    if (m_bAlphaBlendOn) AlphaBlendOff(effect);
    RS(D3DRS_ALPHABLENDENABLE, TRUE);
    RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    RS(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    RS(D3DRS_ALPHAREF, ALPHA_TEST_REFERENCE);
    RS(D3DRS_ALPHATESTENABLE, TRUE);
    RS(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    if (effect && effect->effect) effect->effect->SetBool(effect->g_bDrawTransparent, TRUE);
    m_bAlphaTestOn = true;
}

void ERenderStateCache::AlphaTestOff(HEFFECT effect) {
    RS(D3DRS_ALPHABLENDENABLE, FALSE);
    RS(D3DRS_ALPHATESTENABLE, FALSE);
    if (effect && effect->effect) effect->effect->SetBool(effect->g_bDrawTransparent, FALSE);
    RS(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    m_bAlphaTestOn = false;
}

void ERenderStateCache::AlphaBlendOn(HEFFECT effect) {
    if (m_bAlphaTestOn) AlphaTestOff(effect);
    RS(D3DRS_ALPHABLENDENABLE, TRUE);
    RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    RS(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    RS(D3DRS_ALPHAREF, 0);
    RS(D3DRS_ALPHATESTENABLE, FALSE);
    RS(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    if (effect && effect->effect) effect->effect->SetBool(effect->g_bDrawTranslucent, TRUE);
    // Read before the next line disables it. A second AlphaBlendOn without an AlphaBlendOff would
    // store FALSE here, which the flag check in SetAlphaBlend prevents.
    if (g_pD3DInterface) g_pD3DInterface->GetRenderState(D3DRS_ZWRITEENABLE, &m_dwSavedZWrite);
    RS(D3DRS_ZWRITEENABLE, FALSE);
    m_bAlphaBlendOn = true;
}

void ERenderStateCache::SetAlphaBlend(HEFFECT effect, bool on) {
    if (on && !m_bAlphaBlendOn)
        AlphaBlendOn(effect);
    else if (!on && m_bAlphaBlendOn)
        AlphaBlendOff(effect);
}

void ERenderStateCache::SetAlphaTest(HEFFECT effect, bool on) {
    if (on && !m_bAlphaTestOn)
        AlphaTestOn(effect);
    else if (!on && m_bAlphaTestOn)
        AlphaTestOff(effect);
}

void ERenderStateCache::AlphaBlendOff(HEFFECT effect) {
    RS(D3DRS_ALPHABLENDENABLE, FALSE);
    RS(D3DRS_ALPHATESTENABLE, FALSE);
    if (effect && effect->effect) effect->effect->SetBool(effect->g_bDrawTranslucent, FALSE);
    // The saved value only has a meaning after AlphaBlendOn; its initial 0 would switch depth
    // writes off.
    if (m_bAlphaBlendOn) RS(D3DRS_ZWRITEENABLE, m_dwSavedZWrite);
    m_bAlphaBlendOn = false;
}

void ERenderStateCache::SetCullCCW() {
    // Sent whatever the flag says, which brings device and flag back into step.
    RS(D3DRS_CULLMODE, D3DCULL_CCW);
    m_bCullingOn = true;
}

void ERenderStateCache::SetCullMode(bool cull) {
    if (cull && !m_bCullingOn) {
        RS(D3DRS_CULLMODE, D3DCULL_CCW);
        m_bCullingOn = true;
    } else if (!cull && m_bCullingOn) {
        RS(D3DRS_CULLMODE, D3DCULL_NONE);
        m_bCullingOn = false;
    }
}

void ERenderStateCache::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage < MAX_STAGES && g_pD3DInterface) g_pD3DInterface->SetTexture(stage, texture);
}

void ERenderStateCache::SetExtraTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage < MAX_STAGES && g_pD3DInterface) g_pD3DInterface->SetTexture(stage, texture);
}

void SetupSamplers(int count, bool strongBias) {
    if (!g_pD3DInterface) return;
    if (count > static_cast<int>(MAX_STAGES)) count = MAX_STAGES;
    DWORD filter = D3DTEXF_LINEAR;
    float bias = 0.0f;
    // Quality 0 gives anisotropic filtering and 1 linear, both with a bias; other values give
    // linear without bias.
    if (Settings.SkinTextureQuality == 0 || Settings.SkinTextureQuality == 1) {
        filter = Settings.SkinTextureQuality == 0 ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
        bias = strongBias ? STRONG_LOD_BIAS : LIGHT_LOD_BIAS;
    }
    DWORD biasBits;
    // SetSamplerState takes a DWORD but reads the float's bit pattern: -1.0f must arrive as
    // 0xBF800000, where a cast would convert the number instead.
    std::memcpy(&biasBits, &bias, sizeof biasBits);
    for (int i = 0; i < count; ++i) {
        const DWORD s = static_cast<DWORD>(i);
        g_pD3DInterface->SetSamplerState(s, D3DSAMP_MIPMAPLODBIAS, biasBits);
        g_pD3DInterface->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
        g_pD3DInterface->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
        g_pD3DInterface->SetSamplerState(s, D3DSAMP_MIPFILTER, filter);
        g_pD3DInterface->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, MAX_ANISOTROPY);
        g_pD3DInterface->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        g_pD3DInterface->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    }
}
