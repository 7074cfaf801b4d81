#pragma once
// TEMPORARY (lead's local stand-in until the device engineer's texture loader lands; not committed).
#include "platform/d3d9/D3D9.h"
enum D3DXIMAGE_FILEFORMAT { D3DXIFF_BMP = 0, D3DXIFF_TGA = 3, D3DXIFF_PNG = 4 };
struct D3DXIMAGE_INFO { UINT Width, Height, Depth, MipLevels; D3DFORMAT Format; };
#define D3DX_DEFAULT ((UINT)-1)
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR file, IDirect3DTexture9** texture);
HRESULT D3DXLoadSurfaceFromFileA(IDirect3DSurface9* surface, const void* palette, const RECT* destRect, LPCSTR file,
                                 const RECT* srcRect, DWORD filter, D3DCOLOR colourKey, D3DXIMAGE_INFO* info);
HRESULT D3DXSaveSurfaceToFileA(LPCSTR file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const void* palette, const RECT* rect);
inline HRESULT D3DXSaveSurfaceToFile(LPCSTR f, D3DXIMAGE_FILEFORMAT x, IDirect3DSurface9* s, const void* p, const RECT* r) { return D3DXSaveSurfaceToFileA(f, x, s, p, r); }
