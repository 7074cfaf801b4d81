// Textures and surfaces from image files, and surfaces saved as BMP, through the device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

#include "platform/d3d9/D3D9TestUtil.h"
#include "platform/d3dx/D3DXTexture.h"
#include "support/PlatformTestSupport.h"

namespace {

using d3d9test::DeviceTest;
using d3d9test::kWidth;

// A TGA of ARGB pixels (through stb, as RGBA bytes).
void WriteTga(const std::string& path, int w, int h, const std::vector<uint32_t>& argb) {
    // Channels are taken out by shifts, so the byte order does not depend on the host: 0x800000FF
    // becomes 00 00 FF 80, a blue of half alpha.
    std::vector<unsigned char> rgba(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        rgba[4 * i] = static_cast<unsigned char>(argb[i] >> 16);
        rgba[4 * i + 1] = static_cast<unsigned char>(argb[i] >> 8);
        rgba[4 * i + 2] = static_cast<unsigned char>(argb[i]);
        rgba[4 * i + 3] = static_cast<unsigned char>(argb[i] >> 24);
    }
    // ASSERT leaves only this helper, which must therefore return void. A caller goes on after a
    // failed write and then fails at its own load.
    ASSERT_TRUE(stbi_write_tga(path.c_str(), w, h, 4, rgba.data()));
}

// An uncompressed top-down 32-bit TGA: its length is the same for every picture of its size.
void WriteRawTga(const std::string& path, int w, int h, const std::vector<uint32_t>& argb) {
    // The header's 18 bytes start as zero, so only the fields that differ are set: type 2 is
    // uncompressed true colour, and 0x28 means eight alpha bits with the first row at the top. A
    // file is 18 + 4 * w * h bytes long, 16402 for 64 x 64.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(w & 0xFF);
    bytes[13] = static_cast<char>(w >> 8);
    bytes[14] = static_cast<char>(h & 0xFF);
    bytes[15] = static_cast<char>(h >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;
    // Low byte first turns an ARGB value into the blue, green, red, alpha order that TGA stores:
    // 0xFF8040C0 is written as C0 40 80 FF.
    for (const uint32_t p : argb)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((p >> (8 * i)) & 0xFF));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// Appends the value low byte first, as DDS and BMP headers need it, whatever the host's order: 124
// becomes 7C 00 00 00.
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One DXT1 block of a single 5:6:5 colour.
std::string SolidDxt1Block(uint16_t c) {
    // A DXT1 block is two 16-bit colours followed by sixteen 2-bit indices, 8 bytes in all. With
    // every index zero each texel takes the first colour, so the second one, left at zero, never
    // shows.
    std::string b;
    b.push_back(static_cast<char>(c & 0xFF));
    b.push_back(static_cast<char>(c >> 8));
    // The length is given because the literal holds zero bytes; without it the append would stop
    // at the first one and the block would be two bytes long.
    b.append("\0\0\0\0\0\0", 6);
    return b;
}

// An 8 x 8 DXT1 DDS file with three levels: red, green, blue.
std::string Dxt1Dds() {
    // The header is the 4-byte magic and 31 values of 32 bits, 128 bytes together. The tests find
    // the blocks by that offset, so adding or dropping a value here breaks their comparisons.
    std::string s = "DDS ";
    Put32(s, 124);
    // The flags say which fields count: caps, height, width, pixel format, level count and linear
    // size. The linear size below is 32, the four 8-byte blocks of the top level.
    Put32(s, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);
    Put32(s, 8);
    Put32(s, 8);
    Put32(s, 32);
    Put32(s, 0);
    Put32(s, 3);
    for (int i = 0; i < 11; ++i) Put32(s, 0);
    Put32(s, 32);
    Put32(s, 0x4);
    Put32(s, D3DFMT_DXT1);
    for (int i = 0; i < 5; ++i) Put32(s, 0);
    Put32(s, 0x1000 | 0x400000 | 0x8);
    for (int i = 0; i < 4; ++i) Put32(s, 0);
    // The 8 x 8 level takes 2 x 2 blocks, at bytes 128 to 159. The 4 x 4 level is one block at
    // 160, and the 2 x 2 level still takes a whole block, at 168.
    for (int i = 0; i < 4; ++i) s += SolidDxt1Block(0xF800);
    s += SolidDxt1Block(0x07E0);
    s += SolidDxt1Block(0x001F);
    return s;
}

// Copies one level row by row, because the pitch of a locked level may be larger than its width in
// bytes. It counts four bytes per texel, so it suits 32-bit formats only, not the DXT1 textures of
// this suite.
std::vector<uint32_t> LockedPixels(IDirect3DTexture9* tex, UINT level) {
    D3DSURFACE_DESC desc;
    tex->GetLevelDesc(level, &desc);
    std::vector<uint32_t> px(desc.Width * desc.Height);
    D3DLOCKED_RECT lr;
    // A failed lock gives an empty vector, which then fails the caller's comparison or size check.
    if (tex->LockRect(level, &lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return {};
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&px[y * desc.Width], static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch, desc.Width * 4);
    tex->UnlockRect(level);
    return px;
}

// Covers the plain load, the scaled and keyed load, and a missing file. The file is written as
// Textures/Rock.tga but opened with a backslash and other letter cases, so the loader has to find
// it regardless of both.
TEST_F(DeviceTest, TgaTextureHoldsItsPixelsAndTheColourKeyClearsBlack) {
    testsupport::ScopedTempDir dir;
    std::filesystem::create_directories("Textures");
    const std::vector<uint32_t> pixels = {0xFFFF0000, 0xFF00FF00, 0x800000FF, 0xFF000000};
    WriteTga("Textures/Rock.tga", 2, 2, pixels);

    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileA("textures\\rock.TGA", &info), D3D_OK);
    EXPECT_EQ(info.Width, 2u);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);

    IDirect3DTexture9* plain = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(m_device, "textures\\rock.TGA", &plain), D3D_OK);
    // A 2 x 2 picture has a full chain of two levels, 2 x 2 and 1 x 1, when no level count is
    // asked for.
    EXPECT_EQ(plain->GetLevelCount(), 2u);
    EXPECT_EQ(LockedPixels(plain, 0), pixels);
    plain->Release();

    IDirect3DTexture9* keyed = nullptr;
    // Point filtering from 2 x 2 to 4 x 4 repeats each source pixel in a 2 x 2 block without
    // blending, so the four corners, indices 0, 3, 12 and 15, show the four source pixels
    // unchanged. One level is enough for that.
    ASSERT_EQ(D3DXCreateTextureFromFileExA(m_device, "textures\\rock.tga", 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           D3DX_FILTER_POINT, D3DX_DEFAULT, 0xFF000000, &info, nullptr, &keyed),
              D3D_OK);
    const std::vector<uint32_t> scaled = LockedPixels(keyed, 0);
    ASSERT_EQ(scaled.size(), 16u);
    EXPECT_EQ(scaled[0], 0xFFFF0000u);
    EXPECT_EQ(scaled[3], 0xFF00FF00u);
    EXPECT_EQ(scaled[12], 0x800000FFu);
    // The key is compared as a whole ARGB value, so only the opaque black pixel matches
    // 0xFF000000. It becomes zero in all channels, alpha included.
    EXPECT_EQ(scaled[15], 0x00000000u);
    keyed->Release();

    // Starts as null so that the last check shows that a failed load leaves no texture behind.
    IDirect3DTexture9* missing = nullptr;
    EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileA(m_device, "textures\\none.tga", &missing)));
    EXPECT_EQ(missing, nullptr);
}

// A texture made again from a file (as every world entry makes its textures) holds what a first
// making of that file's present bytes holds, with the same arguments: a file changed under the same
// name, or other arguments, give their own pixels, and the image information is filled each time.
TEST_F(DeviceTest, TexturesMadeAgainHoldWhatTheFileNowHolds) {
    testsupport::ScopedTempDir dir;
    const std::vector<uint32_t> first = {0xFFFF0000, 0xFF00FF00, 0x800000FF, 0xFF000000};
    const std::vector<uint32_t> second = {0xFF000000, 0xFF101010, 0xFF202020, 0xFF303030};
    // Returns the texels of every level and releases the texture first, so the second call of a
    // round makes its texture when the first one is already gone. A level count of 0 asks for the
    // whole chain: 4, 2 and 1 texels wide, three levels.
    auto make = [this](D3DCOLOR key, D3DXIMAGE_INFO* info) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileExA(m_device, "pic.tga", 4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                               D3DX_FILTER_POINT, D3DX_DEFAULT, key, info, nullptr, &t),
                  D3D_OK);
        std::vector<std::vector<uint32_t>> levels;
        for (UINT l = 0; t && l < t->GetLevelCount(); ++l) levels.push_back(LockedPixels(t, l));
        if (t) t->Release();
        return levels;
    };
    // The order matters. Round two keeps the bytes and changes only the key, round four goes back
    // to bytes and key used before another picture came between, and round five keys a picture
    // whose first pixel is the key colour itself.
    const struct {
        const std::vector<uint32_t>* pixels;
        D3DCOLOR key;
    } rounds[] = {{&first, 0}, {&first, 0xFF000000}, {&second, 0}, {&first, 0}, {&second, 0xFF000000}};
    for (const auto& r : rounds) {
        SCOPED_TRACE(testing::Message() << (r.pixels == &first ? "first" : "second") << " key " << r.key);
        WriteTga("pic.tga", 2, 2, *r.pixels);
        // Both are zeroed, so a field left unwritten in both would compare equal; the width check
        // on the second one shows that it was really filled.
        D3DXIMAGE_INFO made{}, again{};
        const auto levels = make(r.key, &made);
        ASSERT_EQ(levels.size(), 3u);
        // Only an opaque black first pixel under a key turns to 0. In round two the key is set but
        // the first pixel is red, so it stays 0xFFFF0000; in round five it is black and must be 0.
        EXPECT_EQ(levels[0][0], r.pixels->front() == 0xFF000000 && r.key ? 0u : r.pixels->front());
        EXPECT_EQ(make(r.key, &again), levels);
        EXPECT_EQ(again.Width, 2u);
        EXPECT_EQ(std::memcmp(&made, &again, sizeof made), 0);
    }
}

// Pictures of one size that differ in a single texel anywhere, beside long runs of equal bytes, are
// each made with their own pixels, also after all of them were made once.
TEST_F(DeviceTest, PicturesOfOneSizeDifferingInOneTexelKeepTheirOwnPixels) {
    testsupport::ScopedTempDir dir;
    const int side = 64;
    const std::vector<uint32_t> clear(static_cast<size_t>(side * side), 0u);
    // Width and height 0 take the size from the file. The texture is released before returning, so
    // each picture is loaded after the previous texture has been given up.
    auto made = [this]() {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileExA(m_device, "pic.tga", 0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                               D3DX_FILTER_POINT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
                  D3D_OK);
        std::vector<uint32_t> pixels = t ? LockedPixels(t, 0) : std::vector<uint32_t>();
        if (t) t->Release();
        return pixels;
    };
    // Texel -1 stands for the untouched picture and 4095 is the last of 64 * 64; the others lie in
    // the first row, and in rows 15 and 32. The second round loads each picture again after five
    // different ones of the same length and name.
    for (int round = 0; round < 2; ++round)
        for (const int texel : {-1, 0, 37, 1000, 2049, 4095}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " texel " << texel);
            std::vector<uint32_t> pixels = clear;
            if (texel >= 0) pixels[static_cast<size_t>(texel)] = 0xFF8040C0u;
            // The raw writer keeps every file at 16402 bytes. The writer through stb run-length
            // encodes by default, so there the length would change with the picture and could tell
            // two files apart by itself.
            WriteRawTga("pic.tga", side, side, pixels);
            EXPECT_EQ(made(), pixels);
        }
}

// What a texture made again from a file draws (the device may take back a released texture of the
// same bytes) is what the file holds at that making: a file changed between two makings, as between
// two world entries, draws its new pixels, and going back to the old bytes draws the old ones.
TEST_F(DeviceTest, TexturesMadeAgainDrawWhatTheFileNowHolds) {
    testsupport::ScopedTempDir dir;
    const std::vector<uint32_t> first = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    const std::vector<uint32_t> second = {0xFF202020, 0xFF404040, 0xFF606060, 0xFF808080};
    // Goes through drawing instead of locking, so it checks the texels the device samples and not
    // just the copy a lock returns. The release after drawing leaves the texture free to be taken
    // back by the next making.
    auto drawn = [this]() {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileExA(m_device, "pic.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                               D3DX_DEFAULT, D3DX_FILTER_LINEAR, 0, nullptr, nullptr, &t),
                  D3D_OK);
        const std::vector<uint32_t> texels = DrawnTexels(t);
        if (t) t->Release();
        return texels;
    };
    // The sequence holds both a repeat and a change of bytes, and a return to each picture. The
    // two pictures share no colour, so any texel left over from the other one shows.
    for (const std::vector<uint32_t>* pixels : {&first, &first, &second, &second, &first, &second}) {
        SCOPED_TRACE(pixels == &first ? "first" : "second");
        WriteTga("pic.tga", 2, 2, *pixels);
        // Drawn twice on purpose: the second making follows the release of a texture made from the
        // very same bytes.
        EXPECT_EQ(drawn(), *pixels);
        EXPECT_EQ(drawn(), *pixels);
    }
}

// Checks that DXT1 blocks are kept as stored and not decoded, that they draw in the right colour,
// and that the skip count in the mip filter drops levels from the top.
TEST_F(DeviceTest, Dxt1DdsTextureHoldsItsBlocksDrawsThemAndSkipsTopLevels) {
    testsupport::ScopedTempDir dir;
    const std::string dds = Dxt1Dds();
    dir.Write("rock.dds", dds);

    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(m_device, "ROCK.DDS", &tex), D3D_OK);
    D3DSURFACE_DESC desc;
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    EXPECT_EQ(desc.Width, 8u);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The data starts after the 128-byte header. Comparing 32 bytes at once takes in both block
    // rows, so it also expects a pitch of exactly 16 bytes, two blocks of 8.
    EXPECT_EQ(std::memcmp(lr.pBits, dds.data() + 128, 32), 0);
    tex->UnlockRect(0);

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    SetRhwFixedStates();
    m_device->SetTexture(0, tex);
    // Selecting the texture argument alone keeps the vertex colour out of the result, so the pixel
    // read back is the texel itself.
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    DrawRect(0, 0, 8, 8, 0xFFFFFFFF);
    m_device->SetTexture(0, nullptr);
    tex->Release();
    const std::vector<uint32_t> px = ReadBack();
    ASSERT_FALSE(px.empty());
    // Pixel (3, 3) lies inside the 8 x 8 rectangle. The 5:6:5 red 0xF800 must widen to a full
    // 0xFF, not to 0xF8.
    EXPECT_EQ(px[3 * kWidth + 3], 0xFFFF0000u);

    IDirect3DTexture9* reduced = nullptr;
    ASSERT_EQ(
        D3DXCreateTextureFromFileExA(m_device, "rock.dds", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                     D3DX_SKIP_DDS_MIP_LEVELS(2, D3DX_FILTER_LINEAR), 0, nullptr, nullptr, &reduced),
        D3D_OK);
    // The skip count sits above bit 26 and the filter in the low bits: 2 << 26 is 0x08000000, and
    // the linear filter adds 3.
    EXPECT_EQ(static_cast<DWORD>(D3DX_SKIP_DDS_MIP_LEVELS(2, D3DX_FILTER_LINEAR)), 0x08000003u);
    reduced->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 2u);
    ASSERT_EQ(reduced->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Skipping two levels makes the 2 x 2 level the top one. Its block follows the 32 bytes of
    // level 0 and the 8 of level 1, and is the blue one.
    EXPECT_EQ(std::memcmp(lr.pBits, dds.data() + 128 + 32 + 8, 8), 0);
    reduced->UnlockRect(0);
    reduced->Release();
}

// Saves a small surface and loads it back, then saves the back buffer and looks at the raw bytes.
// The width of 5 is chosen so that the rows of the file need padding.
TEST_F(DeviceTest, BmpSaveRoundTripsSurfacesAndTheBackBuffer) {
    testsupport::ScopedTempDir dir;
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(5, 3, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(surface->LockRect(&lr, nullptr, 0), D3D_OK);
    // Every pixel gets its own value and no channel passes 255, so swapped rows, columns or
    // channels would show. The last one, x = 4 and y = 2, is 0xFFC8C82A.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
                0xFF000000u | (x * 50u << 16) | (y * 100u << 8) | (x * 10u + y);
    surface->UnlockRect();
    // No directory named save exists here, and saving does not make one: it fails.
    ASSERT_EQ(D3DXSaveSurfaceToFileA("save\\shot.bmp", D3DXIFF_BMP, surface, nullptr, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(D3DXSaveSurfaceToFileA("shot.bmp", D3DXIFF_BMP, surface, nullptr, nullptr), D3D_OK);
    // The file is 24-bit: 54 bytes of headers, then three rows of 5 * 3 = 15 bytes padded to 16,
    // 102 bytes in all.
    EXPECT_EQ(dir.Read("shot.bmp").size(), 54u + 16u * 3u);

    IDirect3DSurface9* loaded = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(5, 3, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &loaded, nullptr),
              D3D_OK);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(loaded, nullptr, nullptr, "SHOT.bmp", nullptr, D3DX_DEFAULT, 0, &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    D3DLOCKED_RECT a, b;
    surface->LockRect(&a, nullptr, D3DLOCK_READONLY);
    loaded->LockRect(&b, nullptr, D3DLOCK_READONLY);
    // Rows are compared one at a time since the two pitches need not match. The 20 bytes are five
    // whole pixels, so the unused fourth byte counts too: the file does not hold it, and the
    // loader has to put back 0xFF.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(
            std::memcmp(static_cast<uint8_t*>(a.pBits) + y * a.Pitch, static_cast<uint8_t*>(b.pBits) + y * b.Pitch, 20),
            0)
            << "row " << y;
    surface->UnlockRect();
    loaded->UnlockRect();
    surface->Release();
    loaded->Release();

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.f, 0);
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(D3DXSaveSurfaceToFileA("screen.bmp", D3DXIFF_BMP, bb, nullptr, nullptr), D3D_OK);
    bb->Release();
    D3DXIMAGE_INFO screen{};
    ASSERT_EQ(D3DXGetImageInfoFromFileA("screen.bmp", &screen), D3D_OK);
    EXPECT_EQ(screen.Width, kWidth);
    const std::string bytes = dir.Read("screen.bmp");
    // Guards the three reads below, which would otherwise run past the end of a short file.
    ASSERT_GT(bytes.size(), 57u);
    // Pixels start at byte 54 in blue, green, red order, so 0xFF336699 is stored as 99 66 33. The
    // whole buffer has one colour, so the row order plays no part.
    EXPECT_EQ(static_cast<unsigned char>(bytes[54]), 0x99);
    EXPECT_EQ(static_cast<unsigned char>(bytes[55]), 0x66);
    EXPECT_EQ(static_cast<unsigned char>(bytes[56]), 0x33);
}

// Follows a picture from the file through a system memory surface to the back buffer. The 2 x 2
// picture is point-stretched to 4 x 4, so each colour fills a 2 x 2 block.
TEST_F(DeviceTest, PictureLoadedIntoASurfaceIsCopiedToTheBackBufferAtAPoint) {
    testsupport::ScopedTempDir dir;
    WriteTga("title.tga", 2, 2, {0xFFFF0000, 0xFF000000, 0xFF00FF00, 0xFF0000FF});
    IDirect3DSurface9* picture = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &picture, nullptr),
              D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(picture, nullptr, nullptr, "title.tga", nullptr, D3DX_FILTER_POINT, 0xFF000000,
                                       nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(picture->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[3], 0x00000000u);  // the keyed black
    picture->UnlockRect();

    // White is not in the picture, so pixels the copy must not touch can be told from copied ones.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.f, 0);
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    const RECT source{0, 0, 4, 4};
    const POINT at{10, 5};
    // The 4 x 4 source lands on columns 10 to 13 and rows 5 to 8. It is a plain copy without
    // blending, so the keyed pixel arrives as black and does not let the white through.
    ASSERT_EQ(m_device->UpdateSurface(picture, &source, bb, &at), D3D_OK);
    bb->Release();
    picture->Release();
    const std::vector<uint32_t> px = ReadBack();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px[5 * kWidth + 10], 0xFFFF0000u);
    EXPECT_EQ(px[5 * kWidth + 13], 0xFF000000u);
    EXPECT_EQ(px[8 * kWidth + 10], 0xFF00FF00u);
    EXPECT_EQ(px[8 * kWidth + 13], 0xFF0000FFu);
    // The pixel left of the copied area and the one below it must still be white, which fixes its
    // left and lower edges.
    EXPECT_EQ(px[5 * kWidth + 9], 0xFFFFFFFFu);
    EXPECT_EQ(px[9 * kWidth + 10], 0xFFFFFFFFu);
}

}

namespace {

using d3d9test::DeviceTest;

// A 4 x 4 DXT1 cube map of one level, each face one colour.
std::string CubeDds(const uint16_t colours[6]) {
    // Laid out like the header of Dxt1Dds, 128 bytes, but the second caps value marks a cube map
    // (0x200) with all six faces present (0xFC00). Each face is one 8-byte block, so face f starts
    // at byte 128 + 8 * f.
    std::string s = "DDS ";
    Put32(s, 124);
    Put32(s, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
    Put32(s, 4);
    Put32(s, 4);
    Put32(s, 8);
    Put32(s, 0);
    Put32(s, 1);
    for (int i = 0; i < 11; ++i) Put32(s, 0);
    Put32(s, 32);
    Put32(s, 0x4);
    Put32(s, D3DFMT_DXT1);
    for (int i = 0; i < 5; ++i) Put32(s, 0);
    Put32(s, 0x1000 | 0x8);
    Put32(s, 0x200 | 0xFC00);
    for (int i = 0; i < 3; ++i) Put32(s, 0);
    for (int f = 0; f < 6; ++f) s += SolidDxt1Block(colours[f]);
    return s;
}

// The six colours all differ, so faces stored in the wrong order are noticed. The same file must
// be refused by the loader of flat textures.
TEST_F(DeviceTest, CubeDdsFillsEveryFaceAndIsNoFlatTexture) {
    testsupport::ScopedTempDir dir;
    const uint16_t colours[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF};
    const std::string dds = CubeDds(colours);
    dir.Write("sky.dds", dds);
    IDirect3DCubeTexture9* cube = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateCubeTextureFromFileExA(m_device, "sky.dds", D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                               D3DX_DEFAULT, D3DX_FILTER_LINEAR, 0, &info, nullptr, &cube),
              D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    // The file holds one level, but a count of 0 asks for the whole chain of 4, 2 and 1, so the
    // loader has to make the two lower levels itself. Only level 0 is compared with the file.
    EXPECT_EQ(cube->GetLevelCount(), 3u);
    for (int f = 0; f < 6; ++f) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(std::memcmp(lr.pBits, dds.data() + 128 + 8 * f, 8), 0) << "face " << f;
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
    }
    cube->Release();
    IDirect3DTexture9* flat = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileA(m_device, "sky.dds", &flat), D3DXERR_INVALIDDATA);
    // 140 bytes are the header and 12 of the 48 bytes of face data, so the data ends in the middle
    // of the second face.
    dir.Write("broken.dds", dds.substr(0, 140));
    EXPECT_EQ(D3DXCreateCubeTextureFromFileA(m_device, "broken.dds", &cube), D3DXERR_INVALIDDATA);
}

// Writes the low 16 bits, low byte first, and drops anything above them; the sizes used here, up
// to 20000, fit.
void Put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// An 18-byte TGA header of the image type, size and bits per pixel.
std::string TgaHeader(int type, UINT w, UINT h, int bits) {
    // Three bytes, nine zeros for the colour map and origin, two 16-bit sizes, the depth and a
    // zero descriptor make 18. The zero descriptor means rows from the bottom up, unlike
    // WriteRawTga.
    std::string s = {0, 0, static_cast<char>(type)};
    s.append(9, '\0');
    Put16(s, w);
    Put16(s, h);
    s.push_back(static_cast<char>(bits));
    s.push_back(0);
    return s;
}

// A BMP's file and information headers (no palette), 24 bits per pixel.
std::string BmpHeader(int32_t w, int32_t h) {
    // The headers are 14 + 40 = 54 bytes, which is also the pixel offset. A negative height, which
    // marks rows stored from the top down, is kept as two's complement: -8000 becomes 0xFFFFE0C0.
    std::string s = "BM";
    Put32(s, 54);
    Put32(s, 0);
    Put32(s, 54);
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(w));
    Put32(s, static_cast<uint32_t>(h));
    Put16(s, 1);
    Put16(s, 24);
    for (int i = 0; i < 6; ++i) Put32(s, 0);
    return s;
}

// A PNG signature and IHDR of the size, 8-bit RGBA, and nothing after it.
std::string PngHeader(uint32_t w, uint32_t h) {
    std::string s = "\x89PNG\r\n\x1a\n";
    // PNG numbers are stored high byte first, the reverse of Put32.
    auto big32 = [&s](uint32_t v) {
        for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    big32(13);
    s += "IHDR";
    big32(w);
    big32(h);
    // Depth 8, colour type 6 (RGBA) and three zero bytes; the explicit length keeps the zeros.
    // With the two sizes this makes the 13 bytes announced above.
    s += std::string("\x08\x06\x00\x00\x00", 5);
    big32(0);
    return s;
}

// A DDS header of the size and pixel format, with its pixel data.
std::string DdsOf(UINT w, UINT h, uint32_t fourCC, const std::string& data) {
    // The flags name only caps, height, width and pixel format, and the fourteen zeros cover
    // pitch, depth, level count and the reserved values, so the file has a single level. The
    // header is again 128 bytes.
    std::string s = "DDS ";
    Put32(s, 124);
    Put32(s, 0x1007);
    Put32(s, h);
    Put32(s, w);
    for (int i = 0; i < 14; ++i) Put32(s, 0);
    Put32(s, 32);
    Put32(s, 0x4);
    Put32(s, fourCC);
    for (int i = 0; i < 5; ++i) Put32(s, 0);
    Put32(s, 0x1000);
    for (int i = 0; i < 4; ++i) Put32(s, 0);
    return s + data;
}

// Each file declares far more pixels than it holds, or is a JPEG (no data of the game is, and the
// decoder writes out of bounds on this damaged one): it is refused before anything of the declared
// size is allocated, by the image information and by the texture loader alike.
TEST_F(DeviceTest, OversizedAndJpegPicturesAreRefused) {
    testsupport::ScopedTempDir dir;
    // The sizes show the gap: 16384 x 16384 at 32 bits would need 1 GiB. The 4 x 4 TGA needs 48
    // bytes and has 47, and the one RLE packet covers 128 of some 16.7 million pixels. The 20000 x
    // 2 picture does hold its 40000 bytes and is refused for its width alone. Strings with zero
    // bytes inside carry explicit lengths.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"TGA 16384 x 16384 without pixels", TgaHeader(2, 16384, 16384, 32)},
        {"TGA one pixel short", TgaHeader(2, 4, 4, 24) + std::string(47, '\x7f')},
        {"RLE TGA 4096 x 4096 with one packet", TgaHeader(10, 4096, 4096, 24) + std::string("\xff\x01\x02\x03", 4)},
        {"BMP 16384 x 16384 without pixels", BmpHeader(16384, 16384)},
        {"top-down BMP 8000 x 8000 without pixels", BmpHeader(8000, -8000)},
        {"PNG 16384 x 16384 with no image data", PngHeader(16384, 16384)},
        {"DXT1 DDS 16384 x 16384 without blocks", DdsOf(16384, 16384, D3DFMT_DXT1, "")},
        {"TGA larger than any texture", TgaHeader(2, 20000, 2, 8) + std::string(40000, '\0')},
        {"JPEG with a damaged Huffman table",
         std::string("\xff\xd8\xff\xc4\x16\x00\x00\x00\x00\x20\x00\x00\x00\x00\x00\xff\xc4\xc4\xc4\xc4\xc4"
                     "\xc4\xc4\xc4\xc4\x2c\x00\x00\xff\x00\x83\x05\xfe",
                     33)},
    };
    for (const auto& c : cases) {
        // All cases go under one .tga name, also the BMP, PNG, DDS and JPEG ones, so the name's
        // ending does not tell the loader what it reads.
        dir.Write("big.tga", c.bytes);
        D3DXIMAGE_INFO info{};
        EXPECT_EQ(D3DXGetImageInfoFromFileA("big.tga", &info), D3DXERR_INVALIDDATA) << c.what;
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileA(m_device, "big.tga", &texture), D3DXERR_INVALIDDATA) << c.what;
        EXPECT_EQ(texture, nullptr);
    }
    // A file that holds its pixels still loads.
    dir.Write("whole.tga", TgaHeader(2, 4, 4, 24) + std::string(48, '\x7f'));
    // With 48 bytes of pixels, one more than the refused 4 x 4 picture above, the limit is shown
    // to be exact.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(m_device, "whole.tga", &texture), D3D_OK);
    texture->Release();
}

// An uncompressed 24-bit BMP reads in either row order, its rows padded to four bytes; one byte short
// of its last row's pixels it is refused.
TEST_F(DeviceTest, Bmp24ReadsBothRowOrders) {
    testsupport::ScopedTempDir dir;
    // 3 x 2 pixels, blue-green-red bytes, each row padded by 3 bytes; the first row stored is the top
    // one for a negative height.
    const std::string rowA = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9) + std::string(3, '\0');
    const std::string rowB = std::string("\x11\x12\x13\x14\x15\x16\x17\x18\x19", 9) + std::string(3, '\0');
    // Bytes 01 02 03 are blue, green and red, so the pixel reads 0xFF030201; the alpha, which a
    // 24-bit file lacks, is filled with 0xFF.
    const uint32_t a[3] = {0xFF030201u, 0xFF060504u, 0xFF090807u}, b[3] = {0xFF131211u, 0xFF161514u, 0xFF191817u};
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(3, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    // The file always stores rowA first. With height 2 the first stored row is the bottom one, so
    // b is on top; with height -2 it is the top one.
    const struct {
        int32_t height;
        const uint32_t* top;
        const uint32_t* bottom;
    } orders[] = {{2, b, a}, {-2, a, b}};
    for (const auto& o : orders) {
        dir.Write("p.bmp", BmpHeader(3, o.height) + rowA + rowB);
        ASSERT_EQ(D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, "p.bmp", nullptr, D3DX_FILTER_NONE, 0, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(std::memcmp(lr.pBits, o.top, 12), 0) << o.height;
        EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(lr.pBits) + lr.Pitch, o.bottom, 12), 0) << o.height;
        surface->UnlockRect();
    }
    // Eight of the nine pixel bytes of the last row remain, so its third pixel has no red.
    dir.Write("short.bmp", BmpHeader(3, 2) + rowA + rowB.substr(0, 8));
    EXPECT_EQ(D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, "short.bmp", nullptr, D3DX_FILTER_NONE, 0, nullptr),
              D3DXERR_INVALIDDATA);
    surface->Release();
}

// R32F pixels become ARGB as (r, 1, 1, 1); a NaN reads as 0, like a negative value.
TEST_F(DeviceTest, R32fDdsPixelsAreClampedAndNanReadsAsZero) {
    testsupport::ScopedTempDir dir;
    // One value for each case: not a number, within the range, above 1 and below 0.
    const float values[4] = {std::nanf(""), 0.5f, 7.0f, -3.0f};
    dir.Write("depth.dds", DdsOf(4, 1, D3DFMT_R32F, std::string(reinterpret_cast<const char*>(values), sizeof values)));
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, "depth.dds", nullptr, D3DX_FILTER_NONE, 0, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* px = static_cast<const uint32_t*>(lr.pBits);
    EXPECT_EQ(px[0], 0xFF00FFFFu);
    // 0.5 * 255 is 127.5, which rounds up to 0x80. Red carries the value, while alpha, green and
    // blue are 1 and read as 0xFF.
    EXPECT_EQ(px[1], 0xFF80FFFFu);
    EXPECT_EQ(px[2], 0xFFFFFFFFu);
    EXPECT_EQ(px[3], 0xFF00FFFFu);
    surface->UnlockRect();
    surface->Release();
}

}

namespace {

// The rounded mean of the source pixels each destination pixel covers, channel by channel.
std::vector<uint32_t> BoxMean(const std::vector<uint32_t>& src, UINT sw, UINT sh, UINT dw, UINT dh) {
    // Works as an independent reference for the loader's scaling, in integers only, so the results
    // can be compared exactly.
    std::vector<uint32_t> out(static_cast<size_t>(dw) * dh);
    for (UINT y = 0; y < dh; ++y)
        for (UINT x = 0; x < dw; ++x) {
            // Block edges are rounded down, so neighbouring blocks meet without gaps when
            // reducing: from 40 to 25 columns, pixel 0 covers column 0 and pixel 1 covers columns
            // 1 and 2.
            const UINT x0 = x * sw / dw, y0 = y * sh / dh;
            // When stretching, both edges can fall on the same source pixel: from 40 to 64, pixel
            // 0 would run from 0 to 0. The maximum keeps at least one pixel in the block and so
            // keeps n from being zero.
            const UINT x1 = std::max(x0 + 1, (x + 1) * sw / dw), y1 = std::max(y0 + 1, (y + 1) * sh / dh);
            uint32_t p = 0;
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (UINT sy = y0; sy < y1; ++sy)
                    for (UINT sx = x0; sx < x1; ++sx) sum += (src[sy * sw + sx] >> (8 * c)) & 0xFF;
                const uint32_t n = (x1 - x0) * (y1 - y0);
                // Adding n / 2 rounds to nearest, halves upward: a sum of 5 over 2 pixels gives 3.
                // A block of full channels gives exactly 255, so the shifted value stays within
                // its own byte.
                p |= ((sum + n / 2) / n) << (8 * c);
            }
            out[static_cast<size_t>(y) * dw + x] = p;
        }
    return out;
}

TEST_F(DeviceTest, ReducedPicturesAreTheRoundedMeansOfTheBlocksTheyCover) {
    testsupport::ScopedTempDir dir;
    const UINT sw = 40, sh = 24;
    std::vector<uint32_t> pixels(sw * sh);
    // A fixed seed and wrapping unsigned arithmetic give the same noise on every run, so a failure
    // can be repeated.
    uint32_t seed = 7;
    for (uint32_t& p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        p = seed;
    }
    pixels[0] = 0xFFFFFFFFu;  // full channels must not spill into their neighbours
    pixels[1] = 0xFFFFFFFFu;
    pixels[sw] = 0xFFFFFFFFu;
    pixels[sw + 1] = 0xFFFFFFFFu;
    WriteTga("noise.tga", static_cast<int>(sw), static_cast<int>(sh), pixels);

    // Halves (as a mip step does), an uneven reduction, a strong one, and a stretch.
    const struct { UINT w, h; } sizes[] = {{20, 12}, {25, 15}, {3, 2}, {64, 30}};
    for (const auto& size : sizes) {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(m_device->CreateOffscreenPlainSurface(size.w, size.h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface,
                                                        nullptr),
                  D3D_OK);
        // Although the filter asked for is the linear one, the loader has to give box means when
        // reducing. For the 64 x 30 stretch each block is a single source pixel, so pixels are
        // repeated and not blended.
        ASSERT_EQ(
            D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, "noise.tga", nullptr, D3DX_FILTER_LINEAR, 0, nullptr),
            D3D_OK);
        const std::vector<uint32_t> expected = BoxMean(pixels, sw, sh, size.w, size.h);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Mismatches are counted and reported once per size, since a wrong filter could otherwise
        // print up to 1920 failures for the largest one.
        int wrong = 0;
        for (UINT y = 0; y < size.h; ++y)
            for (UINT x = 0; x < size.w; ++x)
                wrong += reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch)[x] !=
                         expected[y * size.w + x];
        surface->UnlockRect();
        surface->Release();
        EXPECT_EQ(wrong, 0) << size.w << " x " << size.h;
    }
}

}  // namespace
