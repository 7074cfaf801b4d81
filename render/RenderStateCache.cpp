#include "render/RenderStateCache.h"

#include "core/D3DMain.h"

void ERenderStateCache::SetCullCCW() {
    if (g_pD3DInterface) g_pD3DInterface->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}
