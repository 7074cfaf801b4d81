/*
 * Draws and measures text through a set of D3DX fonts sized for the screen height. Create builds
 * the fonts and selects the first; Select changes the one that later calls use, and without a
 * valid one drawing does nothing and widths are 0. Around a device reset, OnLostDevice must run
 * before it and OnResetDevice after it.
 */
#include "render/Font.h"

#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Settings.h"
#include "platform/d3dx/D3DXFont.h"

namespace {

const int kHeightsAt768[TTFONT_SIZES] = {20, 24, 28, 32};
// The numbers in the messages skip 1: "TTFont[2]" reports slot 1.
const char* const kFailures[TTFONT_SIZES] = {"TTFont[0] creation failed!", "TTFont[2] creation failed!",
                                             "TTFont[3] creation failed!", "TTFont[4] creation failed!"};

}

TTFont::TTFont() : m_iIndex(0), m_pFonts{}, m_pCurrent(nullptr) {}

void TTFont::Create() {
    const float scale = static_cast<float>(Settings.screenheight) / 768.0f;
    for (int i = 0; i < TTFONT_SIZES; ++i) {
        // Truncated, not rounded: at a height of 1080, 24 becomes 33.75 and then 33.
        const int height = static_cast<int>(static_cast<float>(kHeightsAt768[i]) * scale);
        if (FAILED(D3DXCreateFontA(g_pD3DInterface, height, 0, FW_SEMIBOLD, 1, FALSE,
                                   i == 0 ? EASTEUROPE_CHARSET : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH, "Tahoma", &m_pFonts[i]))) {
            m_pFonts[i] = nullptr;
            Console.Print(kFailures[i]);
        }
    }
    Select(0);
}

void TTFont::Release() {
    for (ID3DXFont*& f : m_pFonts) {
        if (f) f->Release();
        f = nullptr;
    }
    // This pointer only borrows one of the fonts above and would dangle.
    m_pCurrent = nullptr;
}

void TTFont::OnLostDevice() {
    for (ID3DXFont* f : m_pFonts)
        if (f) f->OnLostDevice();
}

void TTFont::OnResetDevice() {
    for (ID3DXFont* f : m_pFonts)
        if (f) f->OnResetDevice();
}

void TTFont::Select(int slot) {
    m_iIndex = slot;
    m_pCurrent = (slot >= 0 && slot < TTFONT_SLOTS) ? m_pFonts[slot] : nullptr;
}

void TTFont::DrawText(const char* text, float x, float y, D3DCOLOR colour, bool centre, bool right) {
    if (!text || !m_pCurrent) return;
    RECT r{static_cast<LONG>(x), static_cast<LONG>(y), 0, 0};
    // DT_CALCRECT only measures. With x 100 and a width of 60, centred text spans 70 to 130 and
    // right-aligned text 40 to 100; centre wins if both are set.
    if (centre) {
        m_pCurrent->DrawTextA(nullptr, text, -1, &r, DT_CALCRECT, colour);
        const LONG w = r.right - r.left;
        r.left -= w / 2;
        r.right -= w / 2;
    } else if (right) {
        m_pCurrent->DrawTextA(nullptr, text, -1, &r, DT_CALCRECT, colour);
        const LONG oldLeft = r.left;
        r.left = 2 * r.left - r.right;
        r.right = oldLeft;
    }
    // Left-aligned text still has a zero right and bottom edge, so it shows only because clipping
    // is off.
    m_pCurrent->DrawTextA(nullptr, text, -1, &r, DT_NOCLIP, colour);
}

void TTFont::DrawTextScaled(const char* text, float x, float y, D3DCOLOR colour, bool centre, bool right) {
    // Only the position is scaled; the glyphs got their size in Create.
    DrawText(text, x * Settings.ScreenScaleX, y * Settings.ScreenScaleY, colour, centre, right);
}

int TTFont::GetTextWidth(const char* text) {
    if (!text || !m_pCurrent) return 0;
    RECT r{0, 0, 0, 0};
    m_pCurrent->DrawTextA(nullptr, text, -1, &r, DT_CALCRECT, 0);
    return r.right - r.left;
}
