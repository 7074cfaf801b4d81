/*
 * Turns picture files into Direct3D 9 textures, cube textures and surfaces, and saves a surface
 * rectangle as a BMP. File bytes are read whole and decoded into a Picture, with DDS and plain
 * 24-bit BMP handled here and the rest left to stb_image; its levels are then copied as they are
 * or passed through 32-bit ARGB, where colour keying, scaling and conversion to the target format
 * take place. The texture calls share a list of finished level data, searched by file content and
 * arguments before anything is decoded and added to afterwards. Sizes declared in a header are
 * checked against the bytes present before pixel memory is allocated, and later steps rely on
 * that.
 */
#include "platform/d3dx/D3DXTexture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d9/D3D9Internal.h"
#include "platform/d3d9/Formats.h"
#include "platform/win32/Win32Files.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_HDR
#define STBI_NO_PSD
#define STBI_NO_PIC
#define STBI_NO_PNM
#define STBI_NO_GIF
// No data of the game is JPEG, and this stb_image's JPEG decoder writes out of bounds on damaged
// Huffman tables; a JPEG file is refused as an unknown format.
#define STBI_NO_JPEG
// The same limit as kMaxImageSize, so stb_image refuses on its own the sides that DeclaredSizeFits
// refuses; change the two together.
#define STBI_MAX_DIMENSIONS 16384
#include "stb_image.h"
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include "stb_dxt.h"

using d3d9impl::InfoOf;
using d3d9impl::IsDxt;
using d3d9impl::RowCount;
using d3d9impl::RowPitch;

namespace {

// 256 MiB also keeps a file's length within an int, which the casts in the stb_image calls need.
constexpr size_t kMaxFileBytes = 256u << 20;
// At this limit a picture has 2^28 pixels and takes 2^30 bytes as ARGB, and products such as x *
// sw in Scale stay within 32 bits when both sides keep to it.
constexpr UINT kMaxImageSize = 16384;

struct Level {
    UINT width = 0, height = 0;
    // There is no padding between rows, the top row comes first, and for DXT formats a row is a
    // row of blocks, so the number of rows is RowCount(format, height).
    std::vector<uint8_t> data;  // rows of RowPitch(format, width)
};

// The decoded form of a file. Every path that succeeds in decoding leaves faces x levels entries
// in images, and FillInfo and the loaders read images[0] without checking.
struct Picture {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT levels = 1, faces = 1;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
    std::vector<Level> images;  // faces x levels
    // Levels of one face lie together, largest first: with 4 levels, face 2 level 1 is entry 2 * 4
    // + 1 = 9. Code that rebuilds images has to keep this order and set levels to match.
    Level& At(UINT face, UINT level) { return images[face * levels + level]; }
};

// Returns false both when the file can't be opened and when it exceeds kMaxFileBytes, and the
// callers report either as not found. An empty file succeeds with no bytes, so the parsers test
// the length before they index.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
    FILE* f = FileOpen(path, "rb");
    if (!f) return false;
    bytes->clear();
    // The size first, so that the bytes are read in one piece; the loop still reads what a file
    // that grew meanwhile holds, up to the limit.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        // The size is just a hint for the allocation: a negative result from ftell or an oversized
        // file skips the reserve, and the loop below decides what is accepted.
        if (size > 0 && static_cast<uint64_t>(size) <= kMaxFileBytes) bytes->reserve(static_cast<size_t>(size));
        std::fseek(f, 0, SEEK_SET);
    }
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // Tested before the insert, so the vector does not grow past the limit even while the file
        // does.
        if (bytes->size() + n > kMaxFileBytes) {
            std::fclose(f);
            return false;
        }
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    std::fclose(f);
    return true;
}

// Reads little-endian whatever the host's byte order. The top byte is widened to unsigned first
// because a byte of 0x80 or more shifted by 24 would not fit a signed int. The caller must have
// checked that four bytes are there.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Counts the levels down to 1 x 1, halving with rounding down and holding the shorter side at 1:
// 256 x 64 gives 9, and 5 x 3 goes through 2 x 1 to 1 x 1 and gives 3.
UINT ChainLength(UINT w, UINT h) {
    UINT n = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++n;
    }
    return n;
}

// One channel of a packed pixel, scaled to 8 bits.
uint32_t MaskChannel(uint32_t v, uint32_t mask) {
    // A zero mask has no set bit, so the search for the shift below would not end; such a channel
    // reads as 0.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // The shifted mask is the channel's largest value, and adding half of it rounds to nearest.
    // For mask 0x7E0 the shift is 5 and the largest value 63, so a stored 32 becomes (32 * 255 +
    // 31) / 63 = 130.
    const uint32_t max = mask >> shift;
    return (((v & mask) >> shift) * 255 + max / 2) / max;
}

// DDS files: DXT1/3/5, R32F, and uncompressed RGB, luminance or alpha layouts; cube maps of six faces.
bool ParseDds(const std::vector<uint8_t>& b, Picture* pic) {
    // The magic and the 124-byte header make 128 bytes, which covers all the fixed offsets read
    // below.
    if (b.size() < 128 || std::memcmp(b.data(), "DDS ", 4) != 0 || U32(&b[4]) != 124) return false;
    const uint32_t flags = U32(&b[8]), height = U32(&b[12]), width = U32(&b[16]), mipCount = U32(&b[28]);
    const uint32_t pfFlags = U32(&b[80]), fourCC = U32(&b[84]), bits = U32(&b[88]);
    const uint32_t rMask = U32(&b[92]), gMask = U32(&b[96]), bMask = U32(&b[100]), aMask = U32(&b[104]);
    const uint32_t caps2 = U32(&b[112]);
    // The sides are bounded before they enter ChainLength or a size calculation; zero would also
    // make a level without pixels.
    if (width == 0 || height == 0 || width > kMaxImageSize || height > kMaxImageSize) return false;
    if (caps2 & 0x200000) return false;  // volume textures
    pic->faces = 1;
    // The six bits of 0xFC00 stand for the six faces. A cube map that leaves some out is refused,
    // so faces is either 1 or 6 and the rest of the code needs no list of present faces.
    if (caps2 & 0x200) {
        if ((caps2 & 0xFC00) != 0xFC00) return false;
        pic->faces = 6;
    }
    // The count is believed when its header flag is set and it isn't zero; otherwise the file has
    // the top level alone.
    pic->levels = (flags & 0x20000) && mipCount > 0 ? mipCount : 1;
    // Keeps a wild count from sizing the images vector. The longest chain allowed is 15 levels,
    // for a side of 16384, which also keeps the shifts by l below small.
    if (pic->levels > ChainLength(width, height)) return false;
    pic->fileFormat = D3DXIFF_DDS;

    // Same means the file's bytes already are rows of pic->format and are copied as they stand.
    // Masks means the pixels are taken apart by the header's channel masks and rebuilt as 32-bit
    // ARGB.
    enum class Source { Same, Masks } source = Source::Same;
    UINT sourceBytes = 0;
    if (pfFlags & 0x4) {
        if (fourCC == D3DFMT_DXT1 || fourCC == D3DFMT_DXT3 || fourCC == D3DFMT_DXT5 || fourCC == D3DFMT_R32F)
            pic->format = static_cast<D3DFORMAT>(fourCC);
        else
            return false;
    } else if ((pfFlags & 0x40) && (bits == 16 || bits == 24 || bits == 32)) {
        // The alpha mask counts only when the alpha flag is set, so a 32-bit file with a mask but
        // no flag matches X8R8G8B8 and not A8R8G8B8.
        const uint32_t a = (pfFlags & 0x1) ? aMask : 0;
        struct Known {
            uint32_t bits, r, g, b, a;
            D3DFORMAT format;
        };
        // Layouts with an exact Direct3D format, compared by bit count and all four masks, so that
        // their data can be copied without conversion.
        const Known known[] = {{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, D3DFMT_A8R8G8B8},
                               {32, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_X8R8G8B8},
                               {16, 0xF800, 0x7E0, 0x1F, 0, D3DFMT_R5G6B5},
                               {16, 0x7C00, 0x3E0, 0x1F, 0x8000, D3DFMT_A1R5G5B5},
                               {16, 0x7C00, 0x3E0, 0x1F, 0, D3DFMT_X1R5G5B5},
                               {16, 0xF00, 0xF0, 0xF, 0xF000, D3DFMT_A4R4G4B4}};
        pic->format = D3DFMT_UNKNOWN;
        for (const Known& k : known)
            if (k.bits == bits && k.r == rMask && k.g == gMask && k.b == bMask && k.a == a) pic->format = k.format;
        // Other layouts, such as 24-bit RGB or 32-bit with red and blue exchanged, are widened to
        // four bytes a pixel; the target keeps an alpha channel if the file has one.
        if (pic->format == D3DFMT_UNKNOWN) {
            source = Source::Masks;
            sourceBytes = bits / 8;
            pic->format = a ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        }
    } else if ((pfFlags & 0x20000) && bits == 8) {
        pic->format = D3DFMT_L8;
    } else if ((pfFlags & 0x2) && bits == 8) {
        pic->format = D3DFMT_A8;
    } else {
        return false;
    }

    size_t offset = 128;
    // At most 6 faces of 15 levels, by the checks above.
    pic->images.resize(static_cast<size_t>(pic->faces) * pic->levels);
    for (UINT f = 0; f < pic->faces; ++f)
        for (UINT l = 0; l < pic->levels; ++l) {
            // The file stores a face's whole chain before the next face begins, which is the order
            // of these loops, so one running offset is enough.
            Level& lv = pic->At(f, l);
            lv.width = std::max(1u, width >> l);
            lv.height = std::max(1u, height >> l);
            const size_t size = d3d9impl::LevelBytes(pic->format, lv.width, lv.height);
            if (source == Source::Same) {
                // offset starts at 128, which the length check covers, and moves on only after
                // this test, so the subtraction can't wrap below zero. A truncated file fails here
                // before its level is allocated.
                if (b.size() - offset < size) return false;
                lv.data.assign(b.begin() + static_cast<long>(offset), b.begin() + static_cast<long>(offset + size));
                offset += size;
                continue;
            }
            const size_t pixels = static_cast<size_t>(lv.width) * lv.height;
            // The test uses the file's pixel size, not the four bytes a pixel takes once
            // converted; a 24-bit level needs 3 bytes for each.
            if (b.size() - offset < pixels * sourceBytes) return false;
            lv.data.resize(pixels * 4);
            const uint32_t a = (pfFlags & 0x1) ? aMask : 0;
            for (size_t i = 0; i < pixels; ++i) {
                uint32_t v = 0;
                // Puts the pixel together from its low byte up: the bytes 10 20 30 (hex) give
                // 0x302010, to which the masks then apply.
                for (UINT k = 0; k < sourceBytes; ++k)
                    v |= static_cast<uint32_t>(b[offset + i * sourceBytes + k]) << (8 * k);
                // Without an alpha mask the top byte is set to 255, so X8R8G8B8 pixels are opaque
                // if they are later read as ARGB.
                const uint32_t argb = ((a ? MaskChannel(v, a) : 255u) << 24) | (MaskChannel(v, rMask) << 16) |
                                      (MaskChannel(v, gMask) << 8) | MaskChannel(v, bMask);
                std::memcpy(&lv.data[i * 4], &argb, 4);
            }
            offset += pixels * sourceBytes;
        }
    return true;
}

// TGA has no signature at its start, so it is the answer for whatever matches nothing else, even
// an empty file. It is a guess to be confirmed by the decoder and not proof of a TGA. JPEG is
// recognised so that DeclaredSizeFits can refuse it in its default case.
D3DXIMAGE_FILEFORMAT FileFormatOf(const std::vector<uint8_t>& b) {
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return D3DXIFF_BMP;
    if (b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return D3DXIFF_PNG;
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return D3DXIFF_JPG;
    return D3DXIFF_TGA;
}

uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Whether the file holds the pixel data its header declares for w x h pixels (at most the largest
// texture size), checked before the decoder allocates anything of that size: stored rows for TGA and
// BMP (at least one run packet per 128 pixels for RLE TGA) and the filtered rows at deflate's best
// ratio for PNG.
bool DeclaredSizeFits(const std::vector<uint8_t>& b, UINT w, UINT h) {
    // w and h must be at least 1, which the callers check: the BMP case uses h - 1, which would
    // wrap for zero.
    if (w > kMaxImageSize || h > kMaxImageSize) return false;
    const uint64_t pixels = static_cast<uint64_t>(w) * h;
    const uint64_t size = b.size();
    switch (FileFormatOf(b)) {
    case D3DXIFF_TGA: {
        if (size < 18) return false;
        // A colour map lies between the header and the pixels, b[5] holding its entry count and
        // b[7] the bits of an entry, rounded up to bytes; 256 entries of 24 bits add 768 bytes.
        const uint64_t mapBytes = b[1] ? static_cast<uint64_t>(U16(&b[5])) * ((b[7] + 7) / 8) : 0;
        const uint64_t header = 18 + b[0] + mapBytes;
        const uint64_t bytesPerPixel = (b[16] + 7u) / 8u;
        const bool rle = (b[2] & 8) != 0;
        // An RLE packet covers at most 128 pixels with one count byte and one pixel. A 256 x 256
        // picture of 24 bits therefore needs at least 512 packets of 4 bytes, 2048 bytes in all.
        const uint64_t data = rle ? (pixels + 127) / 128 * (1 + bytesPerPixel) : pixels * bytesPerPixel;
        return size >= header + data;
    }
    case D3DXIFF_BMP: {
        // The farthest field read below is the bit count at offsets 28 and 29.
        if (size < 30) return false;
        // The old 12-byte header keeps its bit count at offset 24, the longer ones at 28.
        const uint64_t bits = U32(&b[14]) == 12 ? U16(&b[24]) : U16(&b[28]);
        // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 15 bytes and take
        // 16. The multiplication is done in 64 bits because bits is 64 bits wide.
        const uint64_t rowBytes = (w * bits + 31) / 32 * 4;
        // The last row's padding may be missing.
        return size >= U32(&b[10]) + rowBytes * (h - 1) + (w * bits + 7) / 8;
    }
    case D3DXIFF_PNG: {
        if (size < 26) return false;
        // Indexed by the PNG colour type: grey, RGB, palette, grey with alpha and RGBA are types
        // 0, 2, 3, 4 and 6. Types 1 and 5 do not exist.
        const uint32_t channelsOfType[7] = {1, 0, 3, 1, 2, 0, 4};
        const uint64_t channels = b[25] < 7 ? channelsOfType[b[25]] : 4;
        // A row is one filter byte and its packed pixels. A 1000 x 1000 RGBA picture of 8 bits has
        // 1000 * 4001 = 4,001,000 raw bytes, so a file shorter than 3877 bytes can't hold it.
        const uint64_t raw = h * (1 + (w * channels * std::max<uint32_t>(b[24], 1) + 7) / 8);
        return raw <= size * 1032;
    }
    default: return false;
    }
}

// stb_image's decode of a picture whose declared size the file can hold; null otherwise.
stbi_uc* DecodePicture(const std::vector<uint8_t>& bytes, int* w, int* h, int* comp) {
    // This call reads the header without decoding pixels, which is what lets the size be judged
    // before the decoder allocates.
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), w, h, comp) || *w <= 0 || *h <= 0 ||
        !DeclaredSizeFits(bytes, static_cast<UINT>(*w), static_cast<UINT>(*h)))
        return nullptr;
    // The 4 asks for RGBA output, while comp still receives the number of channels in the file,
    // from which DecodeFile tells whether alpha is real. The caller frees the result with
    // stbi_image_free.
    return stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), w, h, comp, 4);
}

// An uncompressed 24-bit BMP (the usual kind) read straight into ARGB rows; false for any other kind,
// which stb_image reads.
bool DecodeBmp24(const std::vector<uint8_t>& b, Level* lv) {
    // 54 bytes are the 14-byte file header and the 40-byte picture header. What follows asks for
    // one plane, 24 bits and no compression. A false return leaves lv as it was, so DecodeFile can
    // go on to stb_image with the same Picture.
    if (b.size() < 54 || FileFormatOf(b) != D3DXIFF_BMP || U32(&b[14]) < 40 || U16(&b[26]) != 1 || U16(&b[28]) != 24 ||
        U32(&b[30]) != 0)
        return false;
    const int32_t w = static_cast<int32_t>(U32(&b[18])), h = static_cast<int32_t>(U32(&b[22]));
    // INT32_MIN has no positive counterpart, so negating it for a top-down picture would overflow.
    if (w <= 0 || h == 0 || h == INT32_MIN) return false;
    const UINT width = static_cast<UINT>(w), height = static_cast<UINT>(h < 0 ? -h : h);
    // Makes sure that every row read below lies inside the file, from the pixel offset in the
    // header to the last used byte of the last row; the loop itself tests nothing.
    if (!DeclaredSizeFits(b, width, height)) return false;
    const size_t rowBytes = (static_cast<size_t>(width) * 24 + 31) / 32 * 4;
    lv->width = width;
    lv->height = height;
    lv->data.resize(static_cast<size_t>(width) * height * 4);
    for (UINT y = 0; y < height; ++y) {
        // Rows are stored bottom up unless the height is negative.
        const uint8_t* src = &b[U32(&b[10]) + rowBytes * (h < 0 ? y : height - 1 - y)];
        uint8_t* dst = &lv->data[static_cast<size_t>(y) * width * 4];
        for (UINT x = 0; x < width; ++x, src += 3, dst += 4) {
            // The file stores blue, green, red, which is also the order of X8R8G8B8 in memory, so
            // the bytes need no exchange and just the unused fourth byte is added.
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 0xFF;
        }
    }
    return true;
}

// A DDS signature settles the choice: a DDS file that fails to parse isn't offered to the other
// decoders. After a failure pic may be partly filled and must not be used.
HRESULT DecodeFile(const std::vector<uint8_t>& bytes, Picture* pic) {
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "DDS ", 4) == 0)
        return ParseDds(bytes, pic) ? D3D_OK : D3DXERR_INVALIDDATA;
    // DecodeBmp24 writes straight into this entry, so it has to exist first.
    pic->images.resize(1);
    if (DecodeBmp24(bytes, &pic->images[0])) {
        pic->format = D3DFMT_X8R8G8B8;
        pic->levels = pic->faces = 1;
        pic->fileFormat = D3DXIFF_BMP;
        return D3D_OK;
    }
    int w = 0, h = 0, comp = 0;
    stbi_uc* rgba = DecodePicture(bytes, &w, &h, &comp);
    if (!rgba) return D3DXERR_INVALIDDATA;
    if (w <= 0 || h <= 0 || static_cast<UINT>(w) > kMaxImageSize || static_cast<UINT>(h) > kMaxImageSize) {
        stbi_image_free(rgba);
        return D3DXERR_INVALIDDATA;
    }
    // Two channels are grey with alpha and four are RGBA. For one and three stb_image fills the
    // alpha byte with 255, so the unused byte of X8R8G8B8 is defined.
    pic->format = (comp == 2 || comp == 4) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    pic->levels = pic->faces = 1;
    pic->fileFormat = FileFormatOf(bytes);
    pic->images.resize(1);
    Level& lv = pic->images[0];
    lv.width = static_cast<UINT>(w);
    lv.height = static_cast<UINT>(h);
    lv.data.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        const stbi_uc* p = rgba + 4 * i;
        // stb_image delivers the bytes in the order R, G, B, A; the bytes 11 22 33 FF (hex) become
        // the number 0xFF112233.
        const uint32_t argb = (static_cast<uint32_t>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
        std::memcpy(&lv.data[4 * i], &argb, 4);
    }
    stbi_image_free(rgba);
    return D3D_OK;
}

// For callers that need just the picture. CreateFromFile reads the file itself because it also
// needs the raw bytes as a key.
HRESULT LoadPicture(const char* file, Picture* pic) {
    if (!file) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(file, &bytes)) return D3DERR_NOTFOUND;
    return DecodeFile(bytes, pic);
}

// Needs a decoded picture with at least one image; a null info is allowed and ignored. Six faces
// are the mark of a cube map, as ParseDds lets no other count but one through.
void FillInfo(const Picture& pic, D3DXIMAGE_INFO* info) {
    if (!info) return;
    info->Width = pic.images[0].width;
    info->Height = pic.images[0].height;
    info->Depth = 1;
    info->MipLevels = pic.levels;
    info->Format = pic.format;
    info->ResourceType = pic.faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    info->ImageFileFormat = pic.fileFormat;
}

std::vector<uint32_t> ToArgb(D3DFORMAT format, const Level& lv) {
    // The vector starts as zeros, so pixels the converter does not write read as transparent
    // black.
    std::vector<uint32_t> out(static_cast<size_t>(lv.width) * lv.height);
    d3d9impl::ImageToArgb(format, lv.data.data(), RowPitch(format, lv.width), lv.width, lv.height, out.data());
    return out;
}

// Compares all 32 bits, alpha included: a key of 0xFF000000 clears opaque black and leaves black
// of alpha 0x80 alone. A key of 0 means no keying.
void ApplyColourKey(std::vector<uint32_t>* argb, D3DCOLOR key) {
    if (key == 0) return;
    for (uint32_t& p : *argb)
        if (p == key) p = 0;
}

// Point sampling, or an average of the source pixels each destination pixel covers.
std::vector<uint32_t> Scale(const std::vector<uint32_t>& src, UINT sw, UINT sh, UINT dw, UINT dh, bool point) {
    // A destination pixel x covers the source columns from x * sw / dw up to, but not including,
    // (x + 1) * sw / dw. Reducing 5 columns to 2 gives columns 0 and 1 to the first pixel and 2, 3
    // and 4 to the second.
    if (sw == dw && sh == dh) return src;
    std::vector<uint32_t> out(static_cast<size_t>(dw) * dh);
    if (!point && sw == 2 * dw && sh == 2 * dh) {
        // The next level of a mip chain: each pixel the rounded mean of a 2 x 2 block, as below.
        for (UINT y = 0; y < dh; ++y) {
            const uint32_t* row0 = &src[static_cast<size_t>(2 * y) * sw];
            const uint32_t* row1 = row0 + sw;
            uint32_t* to = &out[static_cast<size_t>(y) * dw];
            for (UINT x = 0; x < dw; ++x) {
                const uint32_t a = row0[2 * x], b = row0[2 * x + 1], c = row1[2 * x], d = row1[2 * x + 1];
                // Two channels at once in the even and odd bytes: each sum fits in 10 bits.
                const uint32_t even =
                    (a & 0x00FF00FFu) + (b & 0x00FF00FFu) + (c & 0x00FF00FFu) + (d & 0x00FF00FFu) + 0x00020002u;
                const uint32_t odd = ((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu) + ((c >> 8) & 0x00FF00FFu) +
                                     ((d >> 8) & 0x00FF00FFu) + 0x00020002u;
                // A lane's sum is at most 4 * 255 + 2 = 1022, so it does not run into the next
                // lane 16 bits up, and the mask removes the bits the shift brings down from there.
                // The added 2 rounds: 1, 2, 2, 2 give (7 + 2) >> 2 = 2.
                to[x] = ((even >> 2) & 0x00FF00FFu) | (((odd >> 2) & 0x00FF00FFu) << 8);
            }
        }
        return out;
    }
    // sw / dw + 1 is the most columns one destination pixel can cover, and likewise for rows, so
    // the product bounds the pixels in a sum. 256 * 255 = 65280 still fits a 16-bit lane; a larger
    // limit would carry into the neighbouring channel.
    if (!point && sw >= dw && sh >= dh && (sw / dw + 1) * (sh / dh + 1) <= 256) {
        // A reduction: the columns each destination pixel covers are found once, and the four
        // channels are summed together in 16-bit lanes of one 64-bit number (at most 256 pixels a sum).
        std::vector<UINT> columnStart(dw + 1);
        for (UINT x = 0; x < dw; ++x) columnStart[x] = x * sw / dw;
        columnStart[dw] = sw;
        // (c + n / 2) / n as a multiplication: exact for c below 2^17 and n up to 256.
        uint64_t reciprocal[257] = {};
        // For n = 9 and a sum of 100, (100 + 4) * 477218589 shifted right by 32 is 11, the same as
        // 104 / 9. The table is 64 bits wide because the entry for n = 1 is 2^32 + 1. Entry 0 is
        // not used, as a destination pixel covers at least one source pixel.
        for (uint32_t n = 1; n <= 256; ++n) reciprocal[n] = (uint64_t{1} << 32) / n + 1;
        auto mean = [&](uint32_t c, uint32_t n) { return static_cast<uint32_t>(((c + n / 2) * reciprocal[n]) >> 32); };
        // Gives each channel 16 bits of room, in the order blue, red, green, alpha from the
        // bottom: 0x80102030 becomes 0x0080002000100030.
        auto spread = [](uint32_t p) -> uint64_t {
            return static_cast<uint64_t>(p & 0x00FF00FFu) | (static_cast<uint64_t>((p >> 8) & 0x00FF00FFu) << 32);
        };
        for (UINT y = 0; y < dh; ++y) {
            const UINT y0 = y * sh / dh, y1 = std::max(y0 + 1, (y + 1) * sh / dh);
            for (UINT x = 0; x < dw; ++x) {
                const UINT x0 = columnStart[x], x1 = std::max(x0 + 1, (x + 1) * sw / dw);
                uint64_t sum = 0;
                for (UINT sy = y0; sy < y1; ++sy) {
                    const uint32_t* row = &src[static_cast<size_t>(sy) * sw];
                    for (UINT sx = x0; sx < x1; ++sx) sum += spread(row[sx]);
                }
                const uint32_t n = (x1 - x0) * (y1 - y0);
                // The second lane holds channel 2 and the third channel 1, following the order
                // that spread produces; the names put them back in place for the packing below.
                const uint32_t c0 = static_cast<uint32_t>(sum & 0xFFFF),
                               c2 = static_cast<uint32_t>((sum >> 16) & 0xFFFF);
                const uint32_t c1 = static_cast<uint32_t>((sum >> 32) & 0xFFFF), c3 = static_cast<uint32_t>(sum >> 48);
                out[static_cast<size_t>(y) * dw + x] =
                    mean(c0, n) | (mean(c1, n) << 8) | (mean(c2, n) << 16) | (mean(c3, n) << 24);
            }
        }
        return out;
    }
    // What is left is point sampling, enlargement, and reductions too strong for the 16-bit lanes,
    // which are summed one channel at a time in 32-bit numbers.
    for (UINT y = 0; y < dh; ++y)
        for (UINT x = 0; x < dw; ++x) {
            const UINT x0 = x * sw / dw, y0 = y * sh / dh;
            // Point sampling takes the first pixel of the covered area, its top left corner.
            if (point) {
                out[static_cast<size_t>(y) * dw + x] = src[static_cast<size_t>(y0) * sw + x0];
                continue;
            }
            // In an enlargement the covered range can be empty, so it is widened to one pixel:
            // from 2 to 4 columns, x = 0 gives 0 to 0 and becomes 0 to 1. Without this n would be
            // 0 in the division below.
            const UINT x1 = std::max(x0 + 1, (x + 1) * sw / dw), y1 = std::max(y0 + 1, (y + 1) * sh / dh);
            uint32_t sum[4] = {};
            for (UINT sy = y0; sy < y1; ++sy)
                for (UINT sx = x0; sx < x1; ++sx) {
                    const uint32_t p = src[static_cast<size_t>(sy) * sw + sx];
                    for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
                }
            const uint32_t n = (x1 - x0) * (y1 - y0);
            uint32_t p = 0;
            for (int c = 0; c < 4; ++c) p |= ((sum[c] + n / 2) / n) << (8 * c);
            out[static_cast<size_t>(y) * dw + x] = p;
        }
    return out;
}

// Writes the blocks without gaps, row after row, so dst must have room for all of them;
// WriteLocked spreads them over the pitch of the locked level. argb holds w x h pixels, and both
// sides must be at least 1.
void EncodeDxt(D3DFORMAT format, const std::vector<uint32_t>& argb, UINT w, UINT h, uint8_t* dst) {
    // Partial blocks at the right and bottom edges count as whole ones: 5 x 5 pixels take 2 x 2
    // blocks.
    const UINT bw = (w + 3) / 4, bh = (h + 3) / 4;
    const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    for (UINT by = 0; by < bh; ++by)
        for (UINT bx = 0; bx < bw; ++bx) {
            unsigned char rgba[64];
            for (int i = 0; i < 16; ++i) {
                // Positions past the edge repeat the last column or row, so the filling adds no
                // new colours to the block. With w = 5 the second block reads columns 4, 4, 4, 4.
                const UINT x = std::min(w - 1, bx * 4 + (i & 3)), y = std::min(h - 1, by * 4 + (i >> 2));
                const uint32_t p = argb[static_cast<size_t>(y) * w + x];
                // stb_dxt expects bytes in the order R, G, B, A, while the ARGB number has red in
                // bits 16 to 23.
                rgba[4 * i] = static_cast<unsigned char>(p >> 16);
                rgba[4 * i + 1] = static_cast<unsigned char>(p >> 8);
                rgba[4 * i + 2] = static_cast<unsigned char>(p);
                rgba[4 * i + 3] = static_cast<unsigned char>(p >> 24);
            }
            uint8_t* block = dst + (static_cast<size_t>(by) * bw + bx) * blockBytes;
            if (format == D3DFMT_DXT5) {
                // With the alpha argument set stb_dxt writes 16 bytes, the alpha half first and
                // the colour half after it.
                stb_compress_dxt_block(block, rgba, 1, STB_DXT_NORMAL);
            } else if (format == D3DFMT_DXT3) {
                // DXT3 stores four bits of alpha per pixel, two pixels to a byte with the first in
                // the low half: alphas 0x80 and 0xF0 give the byte 0xF8. stb_dxt has no mode for
                // this, so the alpha half is written here and the colour half follows at byte 8.
                for (int i = 0; i < 8; ++i)
                    block[i] = static_cast<uint8_t>((rgba[4 * (2 * i) + 3] >> 4) | (rgba[4 * (2 * i + 1) + 3] & 0xF0));
                stb_compress_dxt_block(block + 8, rgba, 0, STB_DXT_NORMAL);
            } else {
                // Colour alone is passed on here; the alpha of the pixels does not affect a DXT1
                // block.
                stb_compress_dxt_block(block, rgba, 0, STB_DXT_NORMAL);
            }
        }
}

// Writes ARGB pixels into a locked rectangle of the format.
bool WriteLocked(D3DFORMAT format, const std::vector<uint32_t>& argb, UINT w, UINT h, const D3DLOCKED_RECT& lr) {
    uint8_t* dst = static_cast<uint8_t*>(lr.pBits);
    if (IsDxt(format)) {
        // The blocks are made in a buffer of their own first, since EncodeDxt knows nothing of the
        // locked pitch, which may be larger than a row of blocks.
        std::vector<uint8_t> packed(d3d9impl::LevelBytes(format, w, h));
        EncodeDxt(format, argb, w, h, packed.data());
        const UINT pitch = RowPitch(format, w);
        for (UINT r = 0; r < RowCount(format, h); ++r)
            std::memcpy(dst + static_cast<size_t>(r) * lr.Pitch, packed.data() + static_cast<size_t>(r) * pitch, pitch);
        return true;
    }
    // False means that RowFromArgb does not write this format; the level stays locked, and
    // unlocking it is left to the caller.
    for (UINT y = 0; y < h; ++y)
        if (!d3d9impl::RowFromArgb(format, &argb[static_cast<size_t>(y) * w], dst + static_cast<size_t>(y) * lr.Pitch,
                                   w))
            return false;
    return true;
}

// The locked level must have the format and size of lv. Just the used bytes of a row are copied,
// and any padding up to lr.Pitch is left as it is.
void CopyRaw(D3DFORMAT format, const Level& lv, const D3DLOCKED_RECT& lr) {
    const UINT pitch = RowPitch(format, lv.width);
    for (UINT r = 0; r < RowCount(format, lv.height); ++r)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + static_cast<size_t>(r) * lr.Pitch,
                    lv.data.data() + static_cast<size_t>(r) * pitch, pitch);
}

// The values that mean taking the side from the file. D3DX_DEFAULT isn't rounded up to a power of
// two here: a file 100 pixels wide asks the device for a texture 100 wide.
bool IsFileSize(UINT v) { return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT_NONPOW2 || v == D3DX_FROM_FILE; }

// What the texture loader wrote into a texture's levels for a file's bytes and the call's arguments,
// so that a texture made again from an unchanged file (every world entry makes the same ones) is
// copied instead of decoded, keyed and filtered again. The newest are kept, up to kMaxPreparedBytes.
struct PreparedTexture {
    // The bytes themselves are the key, not the path: a file changed on disk no longer matches,
    // and equal files under two names share an entry.
    std::vector<uint8_t> file;
    // A digest of bytes spread over the file: pictures of one size and kind share their length and
    // often long runs of bytes (a clear border), and mostly differ here, so they are told apart
    // without comparing them byte by byte.
    uint64_t sample = 0;
    bool cube = false;
    // These are the arguments as the caller passed them, before defaults are resolved; the
    // resolved values are in the made fields further down.
    UINT width = 0, height = 0, mipLevels = 0;
    DWORD usage = 0, filter = 0, mipFilter = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    D3DCOLOR colorKey = 0;
    // Describes the file and not the texture; given to the caller's srcInfo when the entry is used
    // again.
    D3DXIMAGE_INFO info{};
    // The texture as made: size, levels and format, and each face's levels as locked (rows of the
    // format's pitch).
    UINT madeWidth = 0, madeHeight = 0, madeLevels = 0;
    D3DFORMAT madeFormat = D3DFMT_UNKNOWN;
    // Ordered face by face with the largest level first, as the loops of CreateFromFile append
    // them.
    std::vector<std::vector<uint8_t>> levels;
    // Names the levels for the device, which may then take back a released texture made from them
    // without comparing them: kept entries never change, and each gets a serial of its own.
    uint64_t serial = 0;

    // Compares the key alone. The made fields, the info and the levels follow from it, and serial
    // differs between entries by design. The file bytes come last, so this long comparison runs
    // only when everything else already agrees. A new argument that changes the result must be
    // added here.
    bool Same(const PreparedTexture& o) const {
        return cube == o.cube && width == o.width && height == o.height && mipLevels == o.mipLevels &&
               usage == o.usage && filter == o.filter && mipFilter == o.mipFilter && format == o.format &&
               pool == o.pool && colorKey == o.colorKey && sample == o.sample && file == o.file;
    }
    // The size that counts against kMaxPreparedBytes, file bytes as well as level data.
    size_t Bytes() const {
        size_t n = file.size();
        for (const std::vector<uint8_t>& l : levels) n += l.size();
        return n;
    }
};

constexpr size_t kMaxPreparedBytes = 64u << 20;

// Equal digests prove nothing by themselves, since just some of the bytes are read; Same compares
// the whole file after them.
uint64_t SampleOf(const std::vector<uint8_t>& bytes) {
    constexpr size_t kSamples = 256;
    uint64_t h = 0xcbf29ce484222325ull ^ bytes.size();
    const size_t n = bytes.size();
    // The positions run evenly from the first byte to the last: for 1021 bytes they are 0, 4, 8
    // and so on up to 1020. Files shorter than 256 bytes have some bytes read more than once, and
    // n > 0 keeps an empty file from being indexed.
    for (size_t i = 0; n > 0 && i < kSamples; ++i) {
        h ^= bytes[(n - 1) * i / (kSamples - 1)];
        h *= 0x100000001b3ull;
    }
    return h;
}

// Oldest entry first, because KeepPrepared appends at the end and removes from the front. Either
// change can move the entries, so a pointer to one must not be held across a call of KeepPrepared.
std::vector<PreparedTexture>& Prepared() {
    static std::vector<PreparedTexture> prepared;
    return prepared;
}

// Takes the entry by value so that its buffers can be moved in. Serials start at 1 and are not
// used twice while the program runs, even if the entry is dropped.
void KeepPrepared(PreparedTexture p) {
    static uint64_t serials = 0;
    p.serial = ++serials;
    std::vector<PreparedTexture>& all = Prepared();
    // An equal entry can exist when it was found but the device did not make a texture from it,
    // and the file was then decoded again. The new one replaces it.
    std::erase_if(all, [&](const PreparedTexture& o) { return o.Same(p); });
    const size_t bytes = p.Bytes();
    // An entry too large for the whole budget is not kept; otherwise the loop below would empty
    // the list for it.
    if (bytes > kMaxPreparedBytes) return;
    size_t total = bytes;
    for (const PreparedTexture& o : all) total += o.Bytes();
    // With 40 and 20 MiB kept and 10 new, the total of 70 is over 64, so the 40 is dropped and 30
    // remain. Once the list is empty the total is the new entry alone, which was found to fit.
    while (!all.empty() && total > kMaxPreparedBytes) {
        total -= all.front().Bytes();
        all.erase(all.begin());
    }
    all.push_back(std::move(p));
}

// Rows of a locked level: block rows for the compressed formats.
UINT LockedRows(D3DFORMAT format, UINT height) { return IsDxt(format) ? std::max(1u, (height + 3) / 4) : height; }

// The texture made again from what was kept for the same file and arguments; false when nothing was
// kept or the new texture does not take it (nothing is left made then).
bool CreateFromPrepared(IDirect3DDevice9* device, const PreparedTexture& key, D3DXIMAGE_INFO* srcInfo,
                        IDirect3DTexture9** texture2d, IDirect3DCubeTexture9** textureCube) {
    // Points into the shared list and is used just until this call returns, while nothing is added
    // or removed.
    const PreparedTexture* p = nullptr;
    for (const PreparedTexture& o : Prepared())
        if (o.Same(key)) p = &o;
    if (!p) return false;
    const UINT faces = key.cube ? 6 : 1;
    // The device is given one buffer for each face and level, so the count has to agree with the
    // made level count.
    if (p->levels.size() != static_cast<size_t>(faces) * p->madeLevels) return false;
    // Size, level count and format are those of the finished texture, while usage and pool come
    // from the key, where they equal the kept ones.
    if (FAILED(d3d9internal::CreateTextureWithLevels(device, p->madeWidth, p->madeHeight, p->madeLevels, faces,
                                                     key.usage, p->madeFormat, key.pool, p->levels, p->serial,
                                                     texture2d, textureCube)))
        return false;
    // Written on success alone; after a false return the caller decodes the file and fills it
    // then.
    if (srcInfo) *srcInfo = p->info;
    return true;
}

// The texture loader behind the 2D and cube calls.
HRESULT CreateFromFile(IDirect3DDevice9* device, LPCSTR file, bool cube, UINT width, UINT height, UINT mipLevels,
                       DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                       D3DXIMAGE_INFO* srcInfo, IDirect3DTexture9** texture2d, IDirect3DCubeTexture9** textureCube) {
    if (!device || !file) return D3DERR_INVALIDCALL;
    // Serves first as the key for the lookup and then, with the made fields and levels filled in
    // below, as the entry to keep.
    PreparedTexture kept;
    if (!ReadWholeFile(file, &kept.file)) return D3DERR_NOTFOUND;
    kept.sample = SampleOf(kept.file);
    kept.cube = cube;
    kept.width = width;
    kept.height = height;
    kept.mipLevels = mipLevels;
    kept.usage = usage;
    kept.format = format;
    kept.pool = pool;
    kept.filter = filter;
    kept.mipFilter = mipFilter;
    kept.colorKey = colorKey;
    // Render targets neither come from the kept list nor enter it, as the test at the end of this
    // function repeats.
    if (!(usage & D3DUSAGE_RENDERTARGET) && CreateFromPrepared(device, kept, srcInfo, texture2d, textureCube))
        return D3D_OK;
    Picture pic;
    const HRESULT loaded = DecodeFile(kept.file, &pic);
    if (FAILED(loaded)) return loaded;
    // A cube call needs a file with six faces and a 2D call one with a single face.
    if (cube != (pic.faces == 6)) return D3DXERR_INVALIDDATA;
    // Filled before top levels are skipped, so both records give the size and level count stored
    // in the file.
    FillInfo(pic, srcInfo);
    FillInfo(pic, &kept.info);

    // Skipping the top levels of a DDS file (never the last one).
    const UINT skip =
        mipFilter == D3DX_DEFAULT || pic.fileFormat != D3DXIFF_DDS
            ? 0
            : std::min((mipFilter >> D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) & D3DX_SKIP_DDS_MIP_LEVELS_MASK, pic.levels - 1);
    // Skipping 2 of 9 levels of a 256 x 256 file leaves 7, starting at 64 x 64. The images are
    // gathered face by face because At computes its index from the new level count. Inside this
    // block kept is a Picture and hides the cache entry of the same name.
    if (skip > 0) {
        Picture kept = pic;
        kept.levels = pic.levels - skip;
        kept.images.clear();
        for (UINT f = 0; f < pic.faces; ++f)
            for (UINT l = skip; l < pic.levels; ++l) kept.images.push_back(pic.At(f, l));
        pic = std::move(kept);
    }
    // Read after the skipping, so a size taken from the file is that of the first level left.
    const UINT w = IsFileSize(width) ? pic.images[0].width : width;
    // Cube faces are square, so height is not looked at for them.
    const UINT h = cube ? w : (IsFileSize(height) ? pic.images[0].height : height);
    const D3DFORMAT f = (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) ? pic.format : format;
    // A format unknown to the format table is refused before the device is asked for anything.
    if (!InfoOf(f)) return D3DERR_INVALIDCALL;
    // 0 asks the device for the full chain down to 1 x 1; D3DX_FROM_FILE gives as many levels as
    // remain after the skipping.
    const UINT levels = mipLevels == D3DX_FROM_FILE ? pic.levels : (mipLevels == D3DX_DEFAULT ? 0 : mipLevels);

    // Lets the level count and the release be written once for both kinds of texture; it holds no
    // reference of its own.
    IDirect3DBaseTexture9* base = nullptr;
    HRESULT hr;
    if (cube) {
        hr = device->CreateCubeTexture(w, levels, usage, f, pool, textureCube, nullptr);
        if (SUCCEEDED(hr)) base = *textureCube;
    } else {
        hr = device->CreateTexture(w, h, levels, usage, f, pool, texture2d, nullptr);
        if (SUCCEEDED(hr)) base = *texture2d;
    }
    if (FAILED(hr)) return hr;
    kept.madeWidth = w;
    kept.madeHeight = h;
    // Asked of the texture, since a request for 0 levels leaves the number to the device.
    kept.madeLevels = base->GetLevelCount();
    kept.madeFormat = f;

    // The low byte holds the kind of filter, and the bits above it are options. D3DX_DEFAULT has
    // all bits set, matches neither value and so averages.
    const bool point = (filter & 0xFF) == D3DX_FILTER_POINT || (filter & 0xFF) == D3DX_FILTER_NONE;
    for (UINT face = 0; face < pic.faces; ++face) {
        // The ARGB pixels of the level just written, with pw and ph as its size: the source for
        // the next level when the file has none of its own.
        std::vector<uint32_t> previous;
        UINT pw = 0, ph = 0;
        for (UINT l = 0; l < base->GetLevelCount(); ++l) {
            D3DSURFACE_DESC desc;
            D3DLOCKED_RECT lr;
            if (cube) {
                (*textureCube)->GetLevelDesc(l, &desc);
                hr = (*textureCube)->LockRect(static_cast<D3DCUBEMAP_FACES>(face), l, &lr, nullptr, 0);
            } else {
                (*texture2d)->GetLevelDesc(l, &desc);
                hr = (*texture2d)->LockRect(l, &lr, nullptr, 0);
            }
            if (FAILED(hr)) break;
            const Level* fromFile = nullptr;
            // A level of the file is used only if its size is exactly that of the texture's level;
            // with another size requested by the caller, the levels that don't match are scaled
            // instead.
            if (l < pic.levels && pic.At(face, l).width == desc.Width && pic.At(face, l).height == desc.Height)
                fromFile = &pic.At(face, l);
            bool ok = true;
            // With the same format and no colour key the bytes are copied untouched, so DXT blocks
            // are not decoded and compressed a second time.
            if (fromFile && pic.format == f && colorKey == 0) {
                CopyRaw(f, *fromFile, lr);
                // Still needed after a raw copy, because the next level may be missing in the file
                // and is then made from this one.
                previous = ToArgb(pic.format, *fromFile);
            } else {
                if (fromFile) {
                    previous = ToArgb(pic.format, *fromFile);
                    ApplyColourKey(&previous, colorKey);
                } else if (l == 0) {
                    // The texture's top level differs in size from the file's, so it is scaled
                    // from the largest image. Keying comes first, as it looks for exact colours
                    // that averaging would change.
                    previous = ToArgb(pic.format, pic.At(face, 0));
                    ApplyColourKey(&previous, colorKey);
                    previous =
                        Scale(previous, pic.At(face, 0).width, pic.At(face, 0).height, desc.Width, desc.Height, point);
                } else {
                    // Levels the file lacks are averaged from the one above whatever the filter: a
                    // file with just a 256 x 256 image gives 128 from 256, 64 from 128 and so on.
                    // The colour key has already been applied to that source.
                    previous = Scale(previous, pw, ph, desc.Width, desc.Height, false);
                }
                ok = WriteLocked(f, previous, desc.Width, desc.Height, lr);
            }
            pw = desc.Width;
            ph = desc.Height;
            // Copied before the unlock, since pBits is valid only while the level is locked. The
            // copy takes whole pitches, padding included, because CreateFromPrepared gives the
            // buffers back in this layout.
            if (ok) {
                const auto* bits = static_cast<const uint8_t*>(lr.pBits);
                kept.levels.emplace_back(bits, bits + static_cast<size_t>(lr.Pitch) * LockedRows(desc.Format, ph));
            }
            if (cube)
                (*textureCube)->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), l);
            else
                (*texture2d)->UnlockRect(l);
            // The level is unlocked by now, so the texture can be released, and the caller's
            // pointer is cleared so that it does not keep a released object.
            if (!ok) {
                base->Release();
                if (cube)
                    *textureCube = nullptr;
                else
                    *texture2d = nullptr;
                return D3DERR_INVALIDCALL;
            }
        }
    }
    // Kept only when every face and level was captured, which is the count CreateFromPrepared
    // expects.
    if (!(usage & D3DUSAGE_RENDERTARGET) && kept.levels.size() == static_cast<size_t>(pic.faces) * kept.madeLevels)
        KeepPrepared(std::move(kept));
    return D3D_OK;
}

// Requires a rectangle of at least one pixel inside w x h. Callers subtract its edges as unsigned
// numbers afterwards, which would wrap for a reversed one.
bool ValidRect(const RECT& r, UINT w, UINT h) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= static_cast<LONG>(w) &&
           r.bottom <= static_cast<LONG>(h);
}

// Bytes go out low first whatever the host's order. A failed write isn't reported here; WriteBmp
// finds it through ferror at the end.
void Put16(FILE* f, uint32_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void Put32(FILE* f, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

// A 24-bit bottom-up BMP.
bool WriteBmp(const char* file, const std::vector<uint32_t>& argb, UINT w, UINT h) {
    FILE* f = FileOpen(file, "wb");
    if (!f) return false;
    // Rounds the row up to a multiple of four: 5 pixels take 15 bytes and become 16.
    const UINT rowBytes = (w * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * h;
    std::fwrite("BM", 1, 2, f);
    // The pixels begin after 14 bytes of file header and 40 of picture header, so 54 is both the
    // offset written below and the amount added to the file size.
    Put32(f, 54 + imageBytes);
    Put32(f, 0);
    Put32(f, 54);
    Put32(f, 40);
    Put32(f, w);
    // A positive height declares the rows as bottom up, which the loop below has to follow.
    Put32(f, h);
    Put16(f, 1);
    Put16(f, 24);
    Put32(f, 0);
    Put32(f, imageBytes);
    Put32(f, 2835);
    Put32(f, 2835);
    Put32(f, 0);
    Put32(f, 0);
    // Starts as zeros, and the loop overwrites just the first 3 * w bytes, so the padding is
    // written as zeros in every row.
    std::vector<uint8_t> row(rowBytes, 0);
    // Testing before the decrement lets the unsigned counter visit row 0 and then stop.
    for (UINT y = h; y-- > 0;) {
        for (UINT x = 0; x < w; ++x) {
            const uint32_t p = argb[static_cast<size_t>(y) * w + x];
            row[3 * x] = static_cast<uint8_t>(p);
            row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(p >> 16);
        }
        std::fwrite(row.data(), 1, rowBytes, f);
    }
    // The error flag has to be read before fclose ends the stream, and fclose can fail too when it
    // writes out the last buffered bytes; both must succeed.
    const bool ok = !std::ferror(f);
    return std::fclose(f) == 0 && ok;
}

// The pixels of a surface rectangle; render targets are copied to system memory first.
bool ReadSurface(IDirect3DSurface9* surface, const RECT& r, std::vector<uint32_t>* argb) {
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
    IDirect3DSurface9* readable = surface;
    IDirect3DSurface9* copy = nullptr;
    D3DLOCKED_RECT lr;
    // Compressed surfaces are locked whole, since their pixels exist only as 4 x 4 blocks; the
    // rectangle is cut out after decoding.
    const bool whole = IsDxt(desc.Format);
    // A surface that refuses the lock, as a plain render target does, is read through a copy.
    // GetRenderTargetData needs a system memory surface of the same size and format, so the whole
    // surface is copied even for a small rectangle.
    if (FAILED(surface->LockRect(&lr, whole ? nullptr : &r, D3DLOCK_READONLY))) {
        IDirect3DDevice9* device = nullptr;
        if (FAILED(surface->GetDevice(&device))) return false;
        const bool copied = SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                                          D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
                            SUCCEEDED(device->GetRenderTargetData(surface, copy));
        // GetDevice added a reference, which is given back here whether or not the copy worked.
        device->Release();
        if (!copied || FAILED(copy->LockRect(&lr, &r, D3DLOCK_READONLY))) {
            if (copy) copy->Release();
            return false;
        }
        // Records which surface holds the lock, as that one has to be unlocked at the end.
        readable = copy;
    }
    argb->resize(static_cast<size_t>(w) * h);
    bool ok = true;
    if (whole) {
        // Decodes the whole surface and then copies w pixels of each wanted row, starting at
        // r.left in row r.top + y.
        std::vector<uint32_t> all(static_cast<size_t>(desc.Width) * desc.Height);
        d3d9impl::DecodeDxt(desc.Format, static_cast<const uint8_t*>(lr.pBits), desc.Width, desc.Height, all.data());
        for (UINT y = 0; y < h; ++y)
            std::memcpy(&(*argb)[static_cast<size_t>(y) * w],
                        &all[static_cast<size_t>(r.top + y) * desc.Width + r.left], w * 4);
    } else {
        // The lock was made for the rectangle, so pBits already points at its top left pixel and
        // no offset is added. The loop stops at the first row the converter refuses.
        for (UINT y = 0; y < h && ok; ++y)
            ok = d3d9impl::RowToArgb(desc.Format,
                                     static_cast<const uint8_t*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch,
                                     &(*argb)[static_cast<size_t>(y) * w], w);
    }
    // Unlocked before the copy is released, since readable may be that copy.
    readable->UnlockRect();
    if (copy) copy->Release();
    return ok;
}

}

HRESULT D3DXGetImageInfoFromFileA(LPCSTR file, D3DXIMAGE_INFO* info) {
    if (!file || !info) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(file, &bytes)) return D3DERR_NOTFOUND;
    Picture pic;
    // DDS files are parsed in full, so one with missing level data fails here as it would when
    // loaded.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "DDS ", 4) == 0) {
        if (!ParseDds(bytes, &pic)) return D3DXERR_INVALIDDATA;
        FillInfo(pic, info);
        return D3D_OK;
    }
    int w = 0, h = 0, comp = 0;
    // Just the header is read, with no pixels decoded. The size check is the one DecodePicture
    // makes, so a file too short for its declared size isn't reported as usable.
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp) || w <= 0 || h <= 0 ||
        !DeclaredSizeFits(bytes, static_cast<UINT>(w), static_cast<UINT>(h)))
        return D3DXERR_INVALIDDATA;
    *info = D3DXIMAGE_INFO{
        static_cast<UINT>(w), static_cast<UINT>(h), 1, 1, (comp == 2 || comp == 4) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
        D3DRTYPE_TEXTURE,     FileFormatOf(bytes)};
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR file, IDirect3DTexture9** texture) {
    // These defaults take the size and format from the file, make a full mip chain in managed
    // memory, average when scaling and apply no colour key.
    return D3DXCreateTextureFromFileExA(device, file, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR file, UINT width, UINT height, UINT mipLevels,
                                     DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                     IDirect3DTexture9** texture) {
    // The pointer is cleared before the loader runs, so after an error the caller finds null
    // there. The palette argument is accepted and ignored.
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    return CreateFromFile(device, file, false, width, height, mipLevels, usage, format, pool, filter, mipFilter,
                          colorKey, srcInfo, texture, nullptr);
}

HRESULT D3DXCreateCubeTextureFromFileA(IDirect3DDevice9* device, LPCSTR file, IDirect3DCubeTexture9** texture) {
    // The same defaults as in the 2D call, with one size argument for the square faces.
    return D3DXCreateCubeTextureFromFileExA(device, file, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

HRESULT D3DXCreateCubeTextureFromFileExA(IDirect3DDevice9* device, LPCSTR file, UINT size, UINT mipLevels, DWORD usage,
                                         D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                         D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                         IDirect3DCubeTexture9** texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The one size goes in as both width and height, and as the 2D output is unused it is passed
    // as null.
    return CreateFromFile(device, file, true, size, size, mipLevels, usage, format, pool, filter, mipFilter, colorKey,
                          srcInfo, nullptr, texture);
}

HRESULT D3DXLoadSurfaceFromFileA(IDirect3DSurface9* surface, const PALETTEENTRY*, const RECT* destRect, LPCSTR file,
                                 const RECT* srcRect, DWORD filter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo) {
    if (!surface || !file) return D3DERR_INVALIDCALL;
    Picture pic;
    const HRESULT loaded = LoadPicture(file, &pic);
    if (FAILED(loaded)) return loaded;
    // A surface takes a single image: the largest level, and for a cube map that of the first
    // face.
    const Level& top = pic.images[0];
    const RECT sr = srcRect ? *srcRect : RECT{0, 0, static_cast<LONG>(top.width), static_cast<LONG>(top.height)};
    // Checked before the unsigned subtractions below and before any copying, which rely on
    // rectangles that lie inside the picture and the surface.
    if (!ValidRect(sr, top.width, top.height)) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    const RECT dr = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (!ValidRect(dr, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
    // A compressed surface can be written as a whole only, because EncodeDxt starts at the first
    // block of the target.
    if (IsDxt(desc.Format) && destRect) return D3DERR_INVALIDCALL;
    // Filled after the arguments have been accepted, so a refused rectangle leaves the caller's
    // record alone.
    FillInfo(pic, srcInfo);
    const UINT sw = static_cast<UINT>(sr.right - sr.left), sh = static_cast<UINT>(sr.bottom - sr.top);
    const UINT dw = static_cast<UINT>(dr.right - dr.left), dh = static_cast<UINT>(dr.bottom - dr.top);

    // A whole picture of the surface's size in a plain format goes row by row, with no image-sized copy.
    if (sw == top.width && sh == top.height && sw == dw && sh == dh && !IsDxt(pic.format) && !IsDxt(desc.Format)) {
        // The surface is locked through the whole loop, so the loop ends by its condition and not
        // by a return; the unlock after it runs in either case.
        D3DLOCKED_RECT lr;
        const HRESULT hr = surface->LockRect(&lr, destRect ? &dr : nullptr, 0);
        if (FAILED(hr)) return hr;
        std::vector<uint32_t> row(sw);
        const UINT pitch = RowPitch(pic.format, top.width);
        bool ok = true;
        for (UINT y = 0; y < sh && ok; ++y) {
            // A format the converter does not know reads as zeros, as below.
            if (!d3d9impl::RowToArgb(pic.format, top.data.data() + static_cast<size_t>(y) * pitch, row.data(), sw))
                std::fill(row.begin(), row.end(), 0u);
            if (colorKey != 0)
                for (uint32_t& p : row)
                    if (p == colorKey) p = 0;
            // A refused target format ends the loop and becomes an error once the surface is
            // unlocked.
            ok = d3d9impl::RowFromArgb(desc.Format, row.data(), static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, sw);
        }
        surface->UnlockRect();
        return ok ? D3D_OK : D3DERR_INVALIDCALL;
    }

    // The general path: decode, cut out the source rectangle, apply the key, scale, then convert
    // into the locked surface.
    std::vector<uint32_t> all = ToArgb(pic.format, top);
    // The whole picture needs no copy of its own.
    std::vector<uint32_t> crop;
    if (sw == top.width && sh == top.height) {
        // Swapping hands the pixels over without copying and leaves all empty.
        crop.swap(all);
    } else {
        crop.resize(static_cast<size_t>(sw) * sh);
        for (UINT y = 0; y < sh; ++y)
            std::memcpy(&crop[static_cast<size_t>(y) * sw], &all[static_cast<size_t>(sr.top + y) * top.width + sr.left],
                        sw * 4);
    }
    // Before scaling, because the key matches exact colours, and averaging would blend key pixels
    // with their neighbours.
    if (colorKey != 0) ApplyColourKey(&crop, colorKey);
    const bool point = (filter & 0xFF) == D3DX_FILTER_POINT || (filter & 0xFF) == D3DX_FILTER_NONE;
    std::vector<uint32_t> resized;
    if (sw != dw || sh != dh) resized = Scale(crop, sw, sh, dw, dh, point);
    // Refers to one of the two vectors without copying: the resized one when the sizes differ,
    // otherwise the cropped one.
    const std::vector<uint32_t>& scaled = sw != dw || sh != dh ? resized : crop;
    D3DLOCKED_RECT lr;
    // Locked after all the pixel work is done, so the lock is held just for the final write and
    // nothing before it needs an unlock on failure.
    const HRESULT hr = surface->LockRect(&lr, destRect ? &dr : nullptr, 0);
    if (FAILED(hr)) return hr;
    const bool ok = WriteLocked(desc.Format, scaled, dw, dh, lr);
    surface->UnlockRect();
    return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT D3DXSaveSurfaceToFileA(LPCSTR file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const PALETTEENTRY*, const RECT* srcRect) {
    // BMP is the one format that can be written; others are refused before the surface is touched.
    if (!file || !surface || format != D3DXIFF_BMP) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    const RECT r = srcRect ? *srcRect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (!ValidRect(r, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
    std::vector<uint32_t> argb;
    // The pixels are read before WriteBmp opens the file for writing, which empties it, so a
    // surface that can't be read leaves an existing file unchanged. The alpha read here isn't
    // saved, as the file has 24 bits per pixel.
    if (!ReadSurface(surface, r, &argb)) return D3DERR_INVALIDCALL;
    return WriteBmp(file, argb, static_cast<UINT>(r.right - r.left), static_cast<UINT>(r.bottom - r.top))
               ? D3D_OK
               : D3DERR_INVALIDCALL;
}
