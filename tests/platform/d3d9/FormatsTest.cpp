// Pixel format conversions and the DXT decoder (used where S3TC is missing and for copies).
#include <gtest/gtest.h>

#include "platform/d3d9/Formats.h"

namespace {

using namespace d3d9impl;

TEST(Formats, RowsRoundTripThroughArgbToTheFormatsPrecision) {
    struct Case {
        D3DFORMAT format;
        uint32_t in, out;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0x80FF4020, 0x80FF4020}, {D3DFMT_X8R8G8B8, 0x10FF4020, 0xFFFF4020},
        {D3DFMT_A8B8G8R8, 0x80FF4020, 0x80FF4020}, {D3DFMT_R5G6B5, 0xFFFF8000, 0xFFFF8200},
        {D3DFMT_A1R5G5B5, 0x80FF0000, 0xFFFF0000}, {D3DFMT_A1R5G5B5, 0x7F00FF00, 0x0000FF00},
        {D3DFMT_A4R4G4B4, 0x80F01000, 0x88FF1100}, {D3DFMT_L8, 0xFF808080, 0xFF808080},
        {D3DFMT_A8, 0x40FFFFFF, 0x40000000},
    };
    for (const Case& c : cases) {
        uint8_t bytes[8] = {};
        uint32_t back = 0;
        ASSERT_TRUE(RowFromArgb(c.format, &c.in, bytes, 1)) << c.format;
        ASSERT_TRUE(RowToArgb(c.format, bytes, &back, 1)) << c.format;
        EXPECT_EQ(back, c.out) << "format " << c.format;
    }
    EXPECT_EQ(RowPitch(D3DFMT_DXT1, 10), 24u);
    EXPECT_EQ(RowCount(D3DFMT_DXT5, 10), 3u);
    EXPECT_EQ(LevelBytes(D3DFMT_DXT5, 1, 1), 16u);
}

TEST(Formats, DxtBlocksDecodeTheirPalettesAndAlpha) {
    // DXT1, four-colour mode (c0 > c1): red, blue and the two thirds between them.
    const uint8_t four[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
    uint32_t px[16];
    DecodeDxt(D3DFMT_DXT1, four, 4, 4, px);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFF0000FFu);
    EXPECT_EQ(px[2], 0xFFAA0055u);
    EXPECT_EQ(px[3], 0xFF5500AAu);
    // DXT1, three-colour mode (c0 <= c1): index 3 is transparent black.
    const uint8_t three[8] = {0x1F, 0x00, 0x00, 0xF8, 0xC0, 0, 0, 0};
    DecodeDxt(D3DFMT_DXT1, three, 4, 4, px);
    EXPECT_EQ(px[0], 0xFF0000FFu);
    EXPECT_EQ(px[3], 0x00000000u);
    // DXT5: alpha 255 and 0 with six steps between; colour white.
    const uint8_t five[16] = {255, 0, 0x08, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    DecodeDxt(D3DFMT_DXT5, five, 4, 4, px);
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    EXPECT_EQ(px[1], 0x00FFFFFFu);
    // DXT3: explicit 4-bit alpha.
    const uint8_t explicitAlpha[16] = {0x0F, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    DecodeDxt(D3DFMT_DXT3, explicitAlpha, 4, 4, px);
    EXPECT_EQ(px[0] >> 24, 0xFFu);
    EXPECT_EQ(px[1] >> 24, 0u);
}

}
