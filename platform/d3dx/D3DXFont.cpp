/*
 * Rasterises characters with FreeType into one 512x512 texture per font object and draws text from
 * it as triangles in screen coordinates. D3DXCreateFontA opens a face and hands it to a Font,
 * which keeps it until the last Release. DrawTextA splits the text into lines and measures them
 * through GlyphOf, which rasterises a character on first use and caches the result. AppendLine
 * then turns cached glyphs into vertices, and Draw submits them in one call. Measuring already
 * fills the atlas, so the texels are in place before Draw binds the texture.
 */
#include "platform/d3dx/D3DXFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/Win32Files.h"

namespace {

// Side of the square atlas in texels. Place uses it as the packing limit and AppendLine as the
// divisor for texture coordinates, so texel 128 becomes 0.25.
const int kAtlasSize = 512;

// The typeface: beside the data (the build copies it there), else where Debian installs it.
const char* const kFontFiles[] = {"DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

// Cached result for one character. A zero w marks a glyph with nothing to draw; its advance still
// moves the pen.
struct Glyph {
    int x = 0, y = 0, w = 0, h = 0;  // place in the atlas
    int left = 0, top = 0;           // bitmap offset from the pen on the baseline
    // Pen movement in whole pixels, rounded up from FreeType's 1/64 units.
    int advance = 0;
};

// The field order must match the FVF set in Draw: transformed position, diffuse colour, then one
// texture coordinate pair. Its size is also the stride passed to DrawPrimitiveUP.
struct TextVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

// Shared by the fonts created here: the first D3DXCreateFontA call initialises it and later calls
// reuse it.
FT_Library g_library = nullptr;

// Owns its FreeType face, its atlas and one reference on the device. The destructor is private, so
// an instance goes away through Release.
class Font final : public ID3DXFont {
public:
    Font(IDirect3DDevice9* device, FT_Face face, int height, bool bold)
        : m_pDevice(device), m_face(face), m_bBold(bold) {
        m_pDevice->AddRef();
        // A width of 0 tells FreeType to use the height for both directions; a height of 0 or less
        // becomes 1.
        FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(height > 0 ? height : 1));
        // FreeType gives metrics in 1/64 pixel, and adding 63 before the shift rounds up: 976
        // (15.25 pixels) becomes 1039 >> 6 = 16.
        m_iAscender = static_cast<int>((m_face->size->metrics.ascender + 63) >> 6);
        m_iLineHeight = static_cast<int>((m_face->size->metrics.height + 63) >> 6);
        // Lines are never closer together than the requested height, even if the face reports a
        // smaller spacing.
        if (m_iLineHeight < height) m_iLineHeight = height;
    }

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

    INT GetLineHeight() const override { return m_iLineHeight; }
    // Nothing to do on a lost or reset device: the atlas lives in the managed pool, which Direct3D
    // restores itself, and the vertices come from system memory.
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }

    // Handles the text line by line, with an empty text counting as one line. Of the format bits
    // it reads DT_CALCRECT, DT_CENTER and DT_RIGHT; without them lines start at the left edge. The
    // first line starts at the rectangle's top.
    INT DrawTextA(ID3DXSprite*, LPCSTR text, INT count, RECT* rect, DWORD format, D3DCOLOR colour) override {
        if (!text || !rect) return 0;
        // Any negative count means up to the terminator. With a positive count the loop below
        // still stops early at a zero byte.
        const size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
        std::vector<std::string> lines(1);
        for (size_t i = 0; i < n && text[i]; ++i) {
            // Each newline opens a new line, so "a\n" counts as two lines. Carriage returns are
            // dropped, which makes "\r\n" act as a single break.
            if (text[i] == '\n')
                lines.emplace_back();
            else if (text[i] != '\r')
                lines.back().push_back(text[i]);
        }
        int width = 0;
        for (const std::string& l : lines) width = std::max(width, LineWidth(l));
        const int height = m_iLineHeight * static_cast<int>(lines.size());
        // Only right and bottom are written, measured from the caller's left and top: two lines of
        // height 20 under top 100 give bottom 140.
        if (format & DT_CALCRECT) {
            rect->right = rect->left + width;
            rect->bottom = rect->top + height;
            return height;
        }
        std::vector<TextVertex> quads;
        int y = rect->top;
        for (const std::string& l : lines) {
            int x = rect->left;
            // A 40 pixel line in a rectangle from 10 to 110 starts at 10 + (100 - 40) / 2 = 40
            // when centred and at 70 when right-aligned. A line wider than the rectangle starts
            // left of it.
            if (format & DT_CENTER)
                x = rect->left + (rect->right - rect->left - LineWidth(l)) / 2;
            else if (format & DT_RIGHT)
                x = rect->right - LineWidth(l);
            AppendLine(l, x, y, colour, quads);
            y += m_iLineHeight;
        }
        Draw(quads);
        return height;
    }

private:
    ~Font() override {
        if (m_pAtlas) m_pAtlas->Release();
        FT_Done_Face(m_face);
        m_pDevice->Release();
    }

    int LineWidth(const std::string& line) {
        int w = 0;
        // The cast to unsigned char keeps bytes from 0x80 up from turning negative before the code
        // page lookup.
        for (char c : line) w += GlyphOf(win32::Cp1250ToUnicode(static_cast<unsigned char>(c))).advance;
        return w;
    }

    // Returns a reference into the map, which stays valid when later glyphs are inserted. Failures
    // are cached too, so a character that cannot be loaded is tried once and then has zero width
    // and advance.
    const Glyph& GlyphOf(uint32_t code) {
        auto it = m_glyphs.find(code);
        if (it != m_glyphs.end()) return it->second;
        Glyph g;
        if (FT_Load_Char(m_face, code, FT_LOAD_DEFAULT) == 0) {
            // Bold is made by thickening the outline, so it must happen before rendering. The
            // strength is in 1/64 pixel: at 16 pixels per em it is 32, half a pixel.
            if (m_bBold && m_face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
                FT_Outline_Embolden(&m_face->glyph->outline, m_face->size->metrics.x_ppem * 2);
            if (FT_Render_Glyph(m_face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& bm = m_face->glyph->bitmap;
                g.w = static_cast<int>(bm.width);
                g.h = static_cast<int>(bm.rows);
                g.left = m_face->glyph->bitmap_left;
                g.top = m_face->glyph->bitmap_top;
                g.advance = static_cast<int>((m_face->glyph->advance.x + 63) >> 6);
                // An empty bitmap, such as a space, or one that finds no room gets a zero size but
                // keeps the advance set above.
                if (g.w > 0 && g.h > 0 && Place(g))
                    Upload(g, bm);
                else
                    g.w = g.h = 0;
            }
        }
        return m_glyphs[code] = g;
    }

    // Shelf packing into the atlas; false when it is full (the glyph is then drawn as a gap).
    bool Place(Glyph& g) {
        // Tested before the shelf changes, so a glyph too large for the atlas does not close the
        // current shelf.
        if (g.w + 1 > kAtlasSize || g.h + 1 > kAtlasSize) return false;
        // Each glyph takes one extra texel to the right and below as a gap. At m_shelfX 505 a
        // glyph 10 wide would need 516 texels, so a new shelf starts under the tallest glyph of
        // the old one.
        if (m_shelfX + g.w + 1 > kAtlasSize) {
            m_shelfY += m_shelfHeight;
            m_shelfX = 0;
            m_shelfHeight = 0;
        }
        if (m_shelfY + g.h + 1 > kAtlasSize) return false;
        g.x = m_shelfX;
        g.y = m_shelfY;
        m_shelfX += g.w + 1;
        if (g.h + 1 > m_shelfHeight) m_shelfHeight = g.h + 1;
        return true;
    }

    void Upload(const Glyph& g, const FT_Bitmap& bm) {
        // The texture is created with the first visible glyph. If that fails m_pAtlas stays null,
        // and Draw then returns without drawing.
        if (!m_pAtlas && FAILED(m_pDevice->CreateTexture(kAtlasSize, kAtlasSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                         &m_pAtlas, nullptr)))
            return;
        D3DLOCKED_RECT lr;
        if (FAILED(m_pAtlas->LockRect(0, &lr, nullptr, 0))) return;
        for (int row = 0; row < g.h; ++row) {
            uint32_t* dst =
                reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(lr.pBits) +
                                            static_cast<size_t>(g.y + row) * static_cast<size_t>(lr.Pitch)) +
                g.x;
            // FreeType's pitch is the byte step between rows and may differ from the width, so
            // rows are stepped by it.
            const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
            // Coverage goes into alpha over white, so that modulating with the vertex colour in
            // Draw gives the text colour with smoothed edges.
            for (int col = 0; col < g.w; ++col) dst[col] = (static_cast<uint32_t>(src[col]) << 24) | 0x00FFFFFFu;
        }
        m_pAtlas->UnlockRect(0);
    }

    void AppendLine(const std::string& line, int x, int y, D3DCOLOR colour, std::vector<TextVertex>& out) {
        // The y passed in is the top of the line, while glyph offsets count from the baseline.
        // With y 100, ascender 16 and top 12, the bitmap starts at row 104.
        const int baseline = y + m_iAscender;
        for (char c : line) {
            const Glyph& g = GlyphOf(win32::Cp1250ToUnicode(static_cast<unsigned char>(c)));
            if (g.w > 0) {
                // Pre-transformed pixel centres lie on integers: the half-pixel shift maps texels 1:1.
                const float x0 = static_cast<float>(x + g.left) - 0.5f;
                const float y0 = static_cast<float>(baseline - g.top) - 0.5f;
                const float x1 = x0 + static_cast<float>(g.w);
                const float y1 = y0 + static_cast<float>(g.h);
                const float u0 = static_cast<float>(g.x) / kAtlasSize, v0 = static_cast<float>(g.y) / kAtlasSize;
                const float u1 = static_cast<float>(g.x + g.w) / kAtlasSize;
                const float v1 = static_cast<float>(g.y + g.h) / kAtlasSize;
                const TextVertex q[6] = {{x0, y0, 0, 1, colour, u0, v0}, {x1, y0, 0, 1, colour, u1, v0},
                                         {x1, y1, 0, 1, colour, u1, v1}, {x0, y0, 0, 1, colour, u0, v0},
                                         {x1, y1, 0, 1, colour, u1, v1}, {x0, y1, 0, 1, colour, u0, v1}};
                out.insert(out.end(), q, q + 6);
            }
            x += g.advance;
        }
    }

    // Reads the device states first, sets its own, draws, then writes the saved values back.
    // Anything new that is set here needs a matching save and restore.
    void Draw(const std::vector<TextVertex>& quads) {
        if (quads.empty() || !m_pAtlas) return;
        IDirect3DDevice9* d = m_pDevice;
        struct Saved {
            D3DRENDERSTATETYPE state;
            DWORD value;
        };
        Saved states[] = {{D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_SRCBLEND, 0},        {D3DRS_DESTBLEND, 0},
                          {D3DRS_BLENDOP, 0},          {D3DRS_ZENABLE, 0},         {D3DRS_ZWRITEENABLE, 0},
                          {D3DRS_CULLMODE, 0},         {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_FOGENABLE, 0},
                          {D3DRS_LIGHTING, 0}};
        for (Saved& s : states) d->GetRenderState(s.state, &s.value);
        struct SavedStage {
            D3DTEXTURESTAGESTATETYPE state;
            DWORD value;
        };
        SavedStage stages[] = {{D3DTSS_COLOROP, 0}, {D3DTSS_COLORARG1, 0}, {D3DTSS_COLORARG2, 0},
                               {D3DTSS_ALPHAOP, 0}, {D3DTSS_ALPHAARG1, 0}, {D3DTSS_ALPHAARG2, 0}};
        for (SavedStage& s : stages) d->GetTextureStageState(0, s.state, &s.value);
        DWORD stage1Colour = 0, stage1Alpha = 0;
        d->GetTextureStageState(1, D3DTSS_COLOROP, &stage1Colour);
        d->GetTextureStageState(1, D3DTSS_ALPHAOP, &stage1Alpha);
        IDirect3DBaseTexture9* previous = nullptr;
        // GetTexture adds a reference to what it returns; it is released after the texture has
        // been bound again.
        d->GetTexture(0, &previous);
        // The caller's filtering and vertex format come back too, as D3DX's own sprite restores them.
        DWORD filters[3] = {};
        const D3DSAMPLERSTATETYPE filterStates[3] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER};
        for (int i = 0; i < 3; ++i) d->GetSamplerState(0, filterStates[i], &filters[i]);
        DWORD previousFvf = 0;
        d->GetFVF(&previousFvf);
        IDirect3DVertexDeclaration9* previousDecl = nullptr;
        d->GetVertexDeclaration(&previousDecl);

        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Stage 0 multiplies texture by vertex colour for both colour and alpha; disabling stage 1
        // ends the cascade there.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        // Point sampling suits the 1:1 texel mapping and keeps neighbouring glyphs from bleeding
        // in.
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        d->SetTexture(0, m_pAtlas);
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(quads.size() / 3), quads.data(), sizeof(TextVertex));

        d->SetTexture(0, previous);
        if (previous) previous->Release();
        for (const Saved& s : states) d->SetRenderState(s.state, s.value);
        for (const SavedStage& s : stages) d->SetTextureStageState(0, s.state, s.value);
        d->SetTextureStageState(1, D3DTSS_COLOROP, stage1Colour);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, stage1Alpha);
        for (int i = 0; i < 3; ++i) d->SetSamplerState(0, filterStates[i], filters[i]);
        // In Direct3D 9 a vertex declaration and an FVF replace each other, so only one is set
        // back, the declaration if there was one.
        if (previousDecl) {
            d->SetVertexDeclaration(previousDecl);
            previousDecl->Release();
        } else {
            d->SetFVF(previousFvf);
        }
    }

    // Starts at 1: the caller of D3DXCreateFontA owns the first reference.
    ULONG m_refs = 1;
    IDirect3DDevice9* m_pDevice;
    FT_Face m_face;
    bool m_bBold;
    int m_iAscender = 0;
    int m_iLineHeight = 0;
    IDirect3DTexture9* m_pAtlas = nullptr;
    std::map<uint32_t, Glyph> m_glyphs;
    // Packing position: the next free column, the top of the current shelf and the tallest glyph
    // on it, gaps included.
    int m_shelfX = 0, m_shelfY = 0, m_shelfHeight = 0;
};

}

// The unnamed parameters, among them width, italic and face name, have no effect. After the
// argument check the output is set to null, so later failures leave it null.
HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT, UINT weight, UINT, BOOL, DWORD, DWORD, DWORD, DWORD,
                        LPCSTR, ID3DXFont** font) {
    if (!device || !font) return D3DERR_INVALIDCALL;
    *font = nullptr;
    if (!g_library && FT_Init_FreeType(&g_library) != 0) return E_FAIL;
    FT_Face face = nullptr;
    // The first file that opens wins. Each font gets a face of its own, so setting one font's
    // pixel size does not change another's.
    for (const char* file : kFontFiles) {
        const std::string path = ResolvePath(file);
        if (FT_New_Face(g_library, path.c_str(), 0, &face) == 0) break;
        face = nullptr;
    }
    if (!face) return E_FAIL;
    *font = new Font(device, face, height < 0 ? -height : height, weight >= FW_SEMIBOLD);
    return S_OK;
}
