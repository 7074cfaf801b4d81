/*
 * Brackets sprite drawing between Begin and End, with SetBlend and SetDepthTest choosing the
 * device state in between. Begin must come first, because it stores the device pointer and the
 * saved values that the other three methods use. End puts back the nine listed render states; the
 * world transform, texture stages, shaders and vertex format stay as the sprite code set them.
 */
#include "render/SpriteQuad.h"

#include "render/RenderStateCache.h"

namespace {

const D3DRENDERSTATETYPE kSavedStates[] = {D3DRS_BLENDOP,   D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                                           D3DRS_DESTBLEND, D3DRS_ALPHATESTENABLE,  D3DRS_ALPHAREF,
                                           D3DRS_ALPHAFUNC, D3DRS_ZENABLE,          D3DRS_ZWRITEENABLE};
// Index of D3DRS_ZENABLE in kSavedStates, counted from 0. It must follow any reordering of that
// list, or Begin would start the depth-test cache from another state's value.
const size_t kSavedZEnable = 7;
static_assert(sizeof kSavedStates / sizeof kSavedStates[0] == 9);

}  // namespace

void CSpriteStates::Begin(IDirect3DDevice9* device) {
    m_pDevice = device;
    for (size_t i = 0; i < 9; ++i) device->GetRenderState(kSavedStates[i], &m_dwSaved[i]);
    m_dwDepthTest = m_dwSaved[kSavedZEnable];
    RenderStateCache.SetCullMode(false);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    for (DWORD stage = 1; stage <= 4; ++stage) {
        device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(kSpriteFVF);
}

void CSpriteStates::SetBlend(const SSpriteBlend& blend) {
    IDirect3DDevice9* d = m_pDevice;
    d->SetTextureStageState(0, D3DTSS_COLOROP, blend.colourOp);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, blend.colourArg2);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, blend.alphaArg2);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_SRCBLEND, blend.srcBlend);
    d->SetRenderState(D3DRS_DESTBLEND, blend.destBlend);
}

void CSpriteStates::SetDepthTest(bool on) {
    const DWORD wanted = on ? TRUE : FALSE;
    // Begin takes the cached value from the device, so even the first request costs no call when
    // it matches.
    if (wanted == m_dwDepthTest) return;
    m_pDevice->SetRenderState(D3DRS_ZENABLE, wanted);
    m_dwDepthTest = wanted;
}

void CSpriteStates::End() {
    for (size_t i = 0; i < 9; ++i) m_pDevice->SetRenderState(kSavedStates[i], m_dwSaved[i]);
    RenderStateCache.SetCullCCW();
}
