#include "render/RenderStateCache.h"

#include "core/D3DMain.h"

void ERenderStateCache::SetCullCCW() {
    if (g_pD3DInterface) g_pD3DInterface->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

void ERenderStateCache::SetCullMode(bool on) {
    if (g_pD3DInterface) g_pD3DInterface->SetRenderState(D3DRS_CULLMODE, on ? D3DCULL_CCW : D3DCULL_NONE);
}
