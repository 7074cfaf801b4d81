#pragma once
// The font set: four sizes of one typeface with left, centred and right-aligned drawing, in pixels
// or in the 1024 x 768 virtual screen.
#include <cstdint>

#include "platform/win32/Win32Types.h"

struct ID3DXFont;

const int TTFONT_SLOTS = 8;
const int TTFONT_SIZES = 4;

class TTFont {
public:
    TTFont();
    virtual ~TTFont() = default;

    void Create();
    void Release();
    void OnLostDevice();
    void OnResetDevice();
    // Makes a slot the current font (slots 4 to 7 hold none).
    void Select(int slot);
    void DrawText(const char* text, float x, float y, D3DCOLOR colour, bool centre = false, bool right = false);
    void DrawTextScaled(const char* text, float x, float y, D3DCOLOR colour, bool centre = false, bool right = false);
    int GetTextWidth(const char* text);

    int32_t m_iIndex;
    ID3DXFont* m_pFonts[TTFONT_SLOTS];
    ID3DXFont* m_pCurrent;
};

// The one font set; the instance carries the class's name.
extern class TTFont TTFont;
