/*
 * Holds one constant table of the supported Direct3D pixel formats and uses it to size image
 * memory; the same code turns pixels into 32-bit ARGB and back. The size functions look a format
 * up, so compressed formats count 4x4 blocks where the others count pixels. Whole images enter at
 * ImageToArgb, which sends DXT data to the block decoder and takes other images row by row. The
 * way back exists for single uncompressed rows only. No state is kept between calls, and OpenGL
 * appears just as constants in the table.
 */
#include "platform/d3d9/Formats.h"

#include <cstring>

#include "platform/d3d9/GL.h"

namespace d3d9impl {
namespace {

// Lookup goes by format and stops at the first match, so a format belongs here once. The transfer
// columns rely on little-endian memory, where A8R8G8B8 lies as B, G, R, A and so matches GL_BGRA
// bytes. The swizzle supplies channels a format lacks: L8 is stored in red and sampled as (r, r,
// r, 1). In the DXT rows the GL columns describe decoded pixels, while the byte count is per
// block.
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8,
     4,
     false,
     false,
     0,
     0,
     GL_RGBA8,
     GL_BGRA,
     GL_UNSIGNED_BYTE,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_X8R8G8B8, 4, false, false, 0, 0, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}},
    {D3DFMT_A8B8G8R8,
     4,
     false,
     false,
     0,
     0,
     GL_RGBA8,
     GL_RGBA,
     GL_UNSIGNED_BYTE,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_R5G6B5,
     2,
     false,
     false,
     0,
     0,
     GL_RGB565,
     GL_RGB,
     GL_UNSIGNED_SHORT_5_6_5,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}},
    {D3DFMT_X1R5G5B5,
     2,
     false,
     false,
     0,
     0,
     GL_RGB5_A1,
     GL_BGRA,
     GL_UNSIGNED_SHORT_1_5_5_5_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}},
    {D3DFMT_A1R5G5B5,
     2,
     false,
     false,
     0,
     0,
     GL_RGB5_A1,
     GL_BGRA,
     GL_UNSIGNED_SHORT_1_5_5_5_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_A4R4G4B4,
     2,
     false,
     false,
     0,
     0,
     GL_RGBA4,
     GL_BGRA,
     GL_UNSIGNED_SHORT_4_4_4_4_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_L8, 1, false, false, 0, 0, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}},
    {D3DFMT_A8, 1, false, false, 0, 0, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}},
    {D3DFMT_R32F, 4, false, false, 0, 0, GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}},
    // Half-float render targets (scene depth for the post-process); never locked.
    {D3DFMT_G16R16F, 4, false, false, 0, 0, GL_RG16F, GL_RG, GL_HALF_FLOAT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {D3DFMT_A16B16G16R16F,
     8,
     false,
     false,
     0,
     0,
     GL_RGBA16F,
     GL_RGBA,
     GL_HALF_FLOAT,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_DXT1, 8, true, false, 0, 0, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_DXT3, 16, true, false, 0, 0, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_DXT5, 16, true, false, 0, 0, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {D3DFMT_D16, 2, false, true, 16, 0, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {0, 0, 0, 0}},
    {D3DFMT_D15S1, 2, false, true, 15, 1, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {0, 0, 0, 0}},
    {D3DFMT_D24S8, 4, false, true, 24, 8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {0, 0, 0, 0}},
    {D3DFMT_D24X8, 4, false, true, 24, 0, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {0, 0, 0, 0}},
    {D3DFMT_D24X4S4, 4, false, true, 24, 4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {0, 0, 0, 0}},
    {D3DFMT_D32, 4, false, true, 32, 0, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, {0, 0, 0, 0}},
};

// Scales a channel to 0..255, rounded to nearest by the added max / 2, so 0 stays 0 and the
// largest value becomes exactly 255. A 5-bit 16 gives (4080 + 15) / 31 = 132, where a shift by 3
// would give 128. The value must already be masked to its width.
uint32_t Expand(uint32_t v, int bits) {
    const uint32_t max = (1u << bits) - 1;
    return (v * 255 + max / 2) / max;
}

uint32_t Rgb565ToArgb(uint16_t c) {
    return 0xFF000000u | (Expand((c >> 11) & 31, 5) << 16) | (Expand((c >> 5) & 63, 6) << 8) | Expand(c & 31, 5);
}

// Decodes the 8-byte colour part of a block into 16 pixels, row by row. The order of the endpoints
// is itself data: in DXT1, c0 > c1 selects four opaque colours, and any other order three plus
// transparent black. DXT3 and DXT5 use the four-colour mode whatever the order, hence the flag.
void DecodeColourBlock(const uint8_t* b, bool dxt1, uint32_t out[16]) {
    const uint16_t c0 = static_cast<uint16_t>(b[0] | (b[1] << 8));
    const uint16_t c1 = static_cast<uint16_t>(b[2] | (b[3] << 8));
    uint32_t pal[4];
    pal[0] = Rgb565ToArgb(c0);
    pal[1] = Rgb565ToArgb(c1);
    // Blends the endpoints channel by channel and leaves alpha full. With 255 in c0 and 0 in c1,
    // mix(2, 1, 3) gives (510 + 1) / 3 = 170 and mix(1, 1, 2) gives 128.
    auto mix = [&](int w0, int w1, int div) {
        uint32_t r = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t a = (pal[0] >> shift) & 0xFF, c = (pal[1] >> shift) & 0xFF;
            r |= ((a * w0 + c * w1 + div / 2) / div) << shift;
        }
        return r;
    };
    if (c0 > c1 || !dxt1) {
        pal[2] = mix(2, 1, 3);
        pal[3] = mix(1, 2, 3);
    } else {
        pal[2] = mix(1, 1, 2);
        pal[3] = 0x00000000u;
    }
    // Two index bits per pixel, lowest first: pixel 5 (second row, second column) takes bits 10
    // and 11. The last byte is widened first because a shift by 24 could reach the sign bit of an
    // int.
    const uint32_t bits = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<uint32_t>(b[7]) << 24);
    for (int i = 0; i < 16; ++i) out[i] = pal[(bits >> (2 * i)) & 3];
}

}

const FormatInfo* InfoOf(D3DFORMAT format) {
    for (const FormatInfo& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

// Must agree with the compressed flags of the table: RowPitch goes by the flag and ImageToArgb by
// this test, so a new block format needs both.
bool IsDxt(D3DFORMAT format) { return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5; }

// A partial block takes a whole one: a DXT1 row 5 pixels wide is (5 + 3) / 4 = 2 blocks, 16 bytes.
// An unknown format gives 0, which makes LevelBytes 0 too.
UINT RowPitch(D3DFORMAT format, UINT width) {
    const FormatInfo* f = InfoOf(format);
    if (!f) return 0;
    if (f->compressed) return ((width + 3) / 4) * f->bytes;
    return width * f->bytes;
}

UINT RowCount(D3DFORMAT format, UINT height) {
    const FormatInfo* f = InfoOf(format);
    if (f && f->compressed) return (height + 3) / 4;
    return height;
}

size_t LevelBytes(D3DFORMAT format, UINT width, UINT height) {
    return static_cast<size_t>(RowPitch(format, width)) * RowCount(format, height);
}

bool RowToArgb(D3DFORMAT format, const uint8_t* src, uint32_t* dst, UINT width) {
    // The common formats whole rows at a time, not a format test per pixel.
    if (format == D3DFMT_A8R8G8B8) {
        std::memcpy(dst, src, static_cast<size_t>(width) * 4);
        return true;
    }
    if (format == D3DFMT_X8R8G8B8) {
        std::memcpy(dst, src, static_cast<size_t>(width) * 4);
        for (UINT x = 0; x < width; ++x) dst[x] |= 0xFF000000u;
        return true;
    }
    for (UINT x = 0; x < width; ++x) {
        switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: {
            uint32_t v;
            std::memcpy(&v, src + 4 * x, 4);
            dst[x] = format == D3DFMT_X8R8G8B8 ? (v | 0xFF000000u) : v;
            break;
        }
        case D3DFMT_A8B8G8R8: {
            const uint8_t* p = src + 4 * x;
            dst[x] = (static_cast<uint32_t>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
            break;
        }
        case D3DFMT_R5G6B5: {
            const uint16_t c = static_cast<uint16_t>(src[2 * x] | (src[2 * x + 1] << 8));
            dst[x] = Rgb565ToArgb(c);
            break;
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            const uint16_t c = static_cast<uint16_t>(src[2 * x] | (src[2 * x + 1] << 8));
            const uint32_t a = (format == D3DFMT_X1R5G5B5 || (c & 0x8000)) ? 0xFFu : 0u;
            dst[x] =
                (a << 24) | (Expand((c >> 10) & 31, 5) << 16) | (Expand((c >> 5) & 31, 5) << 8) | Expand(c & 31, 5);
            break;
        }
        case D3DFMT_A4R4G4B4: {
            const uint16_t c = static_cast<uint16_t>(src[2 * x] | (src[2 * x + 1] << 8));
            dst[x] = (Expand((c >> 12) & 15, 4) << 24) | (Expand((c >> 8) & 15, 4) << 16) |
                     (Expand((c >> 4) & 15, 4) << 8) | Expand(c & 15, 4);
            break;
        }
        case D3DFMT_L8: dst[x] = 0xFF000000u | (src[x] << 16) | (src[x] << 8) | src[x]; break;
        // Colour is left at 0, matching the swizzle (0, 0, 0, r) with which the table has A8
        // sampled.
        case D3DFMT_A8: dst[x] = static_cast<uint32_t>(src[x]) << 24; break;
        case D3DFMT_R32F: {
            float f;
            std::memcpy(&f, src + 4 * x, 4);
            // Written so that NaN lands on 0, never reaching the integer conversion.
            const float c = f > 0.f ? (f < 1.f ? f : 1.f) : 0.f;
            // Sampled as (r, 1, 1, 1).
            dst[x] = 0xFF00FFFFu | (static_cast<uint32_t>(c * 255.f + 0.5f) << 16);
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Narrowing drops the low bits, which exactly undoes Expand: a 5-bit 16 widened to 132 comes back
// as 132 >> 3 = 16.
bool RowFromArgb(D3DFORMAT format, const uint32_t* src, uint8_t* dst, UINT width) {
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
        std::memcpy(dst, src, static_cast<size_t>(width) * 4);
        return true;
    }
    for (UINT x = 0; x < width; ++x) {
        const uint32_t v = src[x];
        const uint32_t a = v >> 24, r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: std::memcpy(dst + 4 * x, &v, 4); break;
        case D3DFMT_A8B8G8R8:
            dst[4 * x] = static_cast<uint8_t>(r);
            dst[4 * x + 1] = static_cast<uint8_t>(g);
            dst[4 * x + 2] = static_cast<uint8_t>(b);
            dst[4 * x + 3] = static_cast<uint8_t>(a);
            break;
        case D3DFMT_R5G6B5: {
            const uint16_t c = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            dst[2 * x] = static_cast<uint8_t>(c);
            dst[2 * x + 1] = static_cast<uint8_t>(c >> 8);
            break;
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            const uint16_t c =
                static_cast<uint16_t>(((a >= 128 ? 1u : 0u) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
            dst[2 * x] = static_cast<uint8_t>(c);
            dst[2 * x + 1] = static_cast<uint8_t>(c >> 8);
            break;
        }
        case D3DFMT_A4R4G4B4: {
            const uint16_t c = static_cast<uint16_t>(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
            dst[2 * x] = static_cast<uint8_t>(c);
            dst[2 * x + 1] = static_cast<uint8_t>(c >> 8);
            break;
        }
        // The luma weights add up to 256, so white stays at 255 after the shift and the sum cannot
        // overflow a byte.
        case D3DFMT_L8: dst[x] = static_cast<uint8_t>((r * 77 + g * 150 + b * 29) >> 8); break;
        case D3DFMT_A8: dst[x] = static_cast<uint8_t>(a); break;
        case D3DFMT_R32F: {
            const float f = static_cast<float>(r) / 255.f;
            std::memcpy(dst + 4 * x, &f, 4);
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Blocks are read as tightly packed, with no pitch. Any format other than DXT1 and DXT3 is decoded
// as DXT5, so the caller checks with IsDxt first.
void DecodeDxt(D3DFORMAT format, const uint8_t* data, UINT width, UINT height, uint32_t* dst) {
    const UINT bw = (width + 3) / 4, bh = (height + 3) / 4;
    const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    for (UINT by = 0; by < bh; ++by)
        for (UINT bx = 0; bx < bw; ++bx) {
            const uint8_t* b = data + (static_cast<size_t>(by) * bw + bx) * blockBytes;
            uint32_t px[16];
            if (format == D3DFMT_DXT1) {
                DecodeColourBlock(b, true, px);
            } else {
                DecodeColourBlock(b + 8, false, px);
                if (format == D3DFMT_DXT3) {
                    for (int i = 0; i < 16; ++i) {
                        // Two pixels share a byte, the low nibble first; times 17 maps 0..15 onto
                        // 0..255 exactly.
                        const uint32_t a4 = (b[i / 2] >> ((i & 1) * 4)) & 15;
                        px[i] = (px[i] & 0x00FFFFFFu) | ((a4 * 17) << 24);
                    }
                } else {
                    const uint32_t a0 = b[0], a1 = b[1];
                    uint32_t pal[8] = {a0, a1};
                    // The endpoint order picks the alpha mode. With a0 = 255 and a1 = 0 there are
                    // six steps between them, from (1530 + 3) / 7 = 219 down to 36; otherwise
                    // there are four steps, and the last two entries are fixed at 0 and 255.
                    if (a0 > a1) {
                        for (int i = 1; i < 7; ++i) pal[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
                    } else {
                        for (int i = 1; i < 5; ++i) pal[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
                        pal[6] = 0;
                        pal[7] = 255;
                    }
                    uint64_t bits = 0;
                    for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(b[2 + i]) << (8 * i);
                    for (int i = 0; i < 16; ++i) px[i] = (px[i] & 0x00FFFFFFu) | (pal[(bits >> (3 * i)) & 7] << 24);
                }
            }
            for (int i = 0; i < 16; ++i) {
                const UINT x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                // Blocks at the right and bottom edges may reach past the image; those pixels are
                // dropped.
                if (x < width && y < height) dst[static_cast<size_t>(y) * width + x] = px[i];
            }
        }
}

// The output is packed at width pixels per row, whatever the source pitch. A refusal depends on
// the format alone and comes at the first pixel, so false means that nothing was written.
bool ImageToArgb(D3DFORMAT format, const uint8_t* data, UINT pitch, UINT width, UINT height, uint32_t* dst) {
    if (IsDxt(format)) {
        DecodeDxt(format, data, width, height, dst);
        return true;
    }
    for (UINT y = 0; y < height; ++y)
        if (!RowToArgb(format, data + static_cast<size_t>(y) * pitch, dst + static_cast<size_t>(y) * width, width))
            return false;
    return true;
}

}
