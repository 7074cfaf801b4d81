#pragma once
// The one place that switches effect techniques, alpha testing and blending (together with the
// matching flags of the current effect) and back-face culling; repeated cull requests cost nothing.
#include "platform/d3dx/D3DXEffect.h"
#include "render/EffectMgr.h"

class ERenderStateCache {
public:
    virtual ~ERenderStateCache() = default;
    bool BeginTechnique(ID3DXEffect* effect, D3DXHANDLE technique, bool reset);
    bool BeginTechniqueByName(ID3DXEffect* effect, const char* technique, bool reset);
    void EndTechnique(ID3DXEffect* effect);
    void AlphaTestOn(HEFFECT effect);
    void AlphaTestOff(HEFFECT effect);
    void AlphaBlendOn(HEFFECT effect);
    void AlphaBlendOff(HEFFECT effect);
    // Blending or the alpha test switched to `on`, through the calls above only when it changes.
    void SetAlphaBlend(HEFFECT effect, bool on);
    void SetAlphaTest(HEFFECT effect, bool on);
    void SetCullCCW();
    void SetCullMode(bool cull);
    void SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    void SetExtraTexture(DWORD stage, IDirect3DBaseTexture9* texture);

    D3DXHANDLE m_hCurrentTechnique = nullptr;
    bool m_bTechniqueBegun = false;
    DWORD m_dwSavedZWrite = 0;
    bool m_bCullingOn = false;
    bool m_bAlphaTestOn = false;
    bool m_bAlphaBlendOn = false;
};

// Filtering, LOD bias and wrapping of the sampler stages 0 .. count-1 (at most 16).
void SetupSamplers(int count, bool strongBias);

extern ERenderStateCache RenderStateCache;
