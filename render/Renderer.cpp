#include "render/Renderer.h"

#include <cstring>

#include "core/D3DMain.h"
#include "core/Helpers.h"
#include "platform/d3dx/D3DXTexture.h"
#include "platform/win32/Win32Files.h"

ERenderer::ERenderer() { std::memset(m_Textures, 0, sizeof m_Textures); }

HTEXTURE ERenderer::CreateTexture(const char* fileName) {
    if (!fileName || !*fileName || !g_pD3DInterface) return 0;
    for (int i = 1; i < MAX_TEXTURES; ++i)
        if (m_Textures[i].pTexture && StrCmpNoCase(m_Textures[i].szName, fileName) == 0) return i;
    for (int i = 1; i < MAX_TEXTURES; ++i) {
        if (m_Textures[i].pTexture) continue;
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(D3DXCreateTextureFromFileA(g_pD3DInterface, fileName, &texture)) || !texture) return 0;
        BoundedCopy(m_Textures[i].szName, sizeof m_Textures[i].szName, fileName);
        m_Textures[i].pTexture = texture;
        return i;
    }
    return 0;
}

void ERenderer::SetTexture(int stage, HTEXTURE texture) {
    if (!g_pD3DInterface) return;
    IDirect3DTexture9* t = (texture > 0 && texture < MAX_TEXTURES) ? m_Textures[texture].pTexture : nullptr;
    g_pD3DInterface->SetTexture(static_cast<DWORD>(stage), t);
}

void ERenderer::ReleaseTextures() {
    for (strtexture& t : m_Textures) {
        if (t.pTexture) t.pTexture->Release();
        t = strtexture{};
    }
}
