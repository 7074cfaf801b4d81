// TEMPORARY stand-in (not committed).
#include "platform/d3dx/D3DXTexture.h"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
#include <cstring>
#include <vector>
#include "platform/win32/Win32Files.h"
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR file, IDirect3DTexture9** texture) {
    int w, h, n; unsigned char* px = stbi_load(ResolvePath(file).c_str(), &w, &h, &n, 4);
    if (!px) return E_FAIL;
    if (FAILED(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture, nullptr))) { stbi_image_free(px); return E_FAIL; }
    D3DLOCKED_RECT lr; (*texture)->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < h; ++y) { uint32_t* d = (uint32_t*)((char*)lr.pBits + y * lr.Pitch); for (int x = 0; x < w; ++x) { unsigned char* s = px + 4 * (y * w + x); d[x] = (s[3] << 24) | (s[0] << 16) | (s[1] << 8) | s[2]; } }
    (*texture)->UnlockRect(0); stbi_image_free(px); return S_OK;
}
HRESULT D3DXLoadSurfaceFromFileA(IDirect3DSurface9* surface, const void*, const RECT*, LPCSTR file, const RECT*, DWORD, D3DCOLOR key, D3DXIMAGE_INFO* info) {
    int w, h, n; unsigned char* px = stbi_load(ResolvePath(file).c_str(), &w, &h, &n, 4);
    if (!px) return E_FAIL;
    D3DSURFACE_DESC desc; surface->GetDesc(&desc); D3DLOCKED_RECT lr; surface->LockRect(&lr, nullptr, 0);
    for (UINT y = 0; y < desc.Height; ++y) { uint32_t* d = (uint32_t*)((char*)lr.pBits + y * lr.Pitch); for (UINT x = 0; x < desc.Width; ++x) { int sx = x * w / desc.Width, sy = y * h / desc.Height; unsigned char* s = px + 4 * (sy * w + sx); uint32_t c = 0xFF000000u | (s[0] << 16) | (s[1] << 8) | s[2]; d[x] = c == key ? 0 : c; } }
    surface->UnlockRect(); if (info) { info->Width = w; info->Height = h; } stbi_image_free(px); return S_OK;
}
HRESULT D3DXSaveSurfaceToFileA(LPCSTR file, D3DXIMAGE_FILEFORMAT, IDirect3DSurface9* surface, const void*, const RECT*) {
    D3DSURFACE_DESC desc; surface->GetDesc(&desc); D3DLOCKED_RECT lr; if (FAILED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) return E_FAIL;
    std::vector<unsigned char> rgb(desc.Width * desc.Height * 3);
    for (UINT y = 0; y < desc.Height; ++y) { uint32_t* s = (uint32_t*)((char*)lr.pBits + y * lr.Pitch); for (UINT x = 0; x < desc.Width; ++x) { unsigned char* d = &rgb[3 * (y * desc.Width + x)]; d[0] = s[x] >> 16; d[1] = s[x] >> 8; d[2] = s[x]; } }
    surface->UnlockRect(); return stbi_write_bmp(ResolvePath(file).c_str(), desc.Width, desc.Height, 3, rgb.data()) ? S_OK : E_FAIL;
}
