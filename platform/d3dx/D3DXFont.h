#pragma once
// ID3DXFont over FreeType: glyphs of the layer's free typeface rasterised into an atlas texture and
// drawn as pre-transformed quads. The face the system asks for ("Tahoma") is served by DejaVu Sans.
#include "platform/d3d9/D3D9.h"

#define DT_TOP 0x00000000u
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_WORDBREAK 0x00000010u
#define DT_SINGLELINE 0x00000020u
#define DT_NOCLIP 0x00000100u
#define DT_CALCRECT 0x00000400u

#define FW_NORMAL 400
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define EASTEUROPE_CHARSET 238
#define OUT_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0

struct ID3DXSprite;

struct ID3DXFont : IUnknown {
    // Draws (or with DT_CALCRECT only measures, setting the rectangle's right and bottom) a
    // Windows-1250 text; `count` -1 means up to the terminator. Returns the text's height.
    virtual INT DrawTextA(ID3DXSprite* sprite, LPCSTR text, INT count, RECT* rect, DWORD format, D3DCOLOR colour) = 0;
    INT DrawText(ID3DXSprite* sprite, LPCSTR text, INT count, RECT* rect, DWORD format, D3DCOLOR colour) {
        return DrawTextA(sprite, text, count, rect, format, colour);
    }
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
    // Pixel height of a line.
    virtual INT GetLineHeight() const = 0;
};

HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
                        DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName,
                        ID3DXFont** font);
inline HRESULT D3DXCreateFont(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels,
                              BOOL italic, DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                              LPCSTR faceName, ID3DXFont** font) {
    return D3DXCreateFontA(device, height, width, weight, mipLevels, italic, charSet, outputPrecision, quality,
                           pitchAndFamily, faceName, font);
}
