// The 2D overlay drawn on a real headless device and read back: rectangles, fonts, pictures, the
// console's lines and the loading screen.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/FocusMgr.h"
#include "core/Settings.h"
#include "core/TextMgr.h"
#include "game/MainGame.h"
#include "platform/win32/TestControl.h"
#include "platform/d3dx/D3DXFont.h"
#include "render/Font.h"
#include "render/Rect.h"
#include "render/Renderer.h"
#include "render/Surface.h"
#include "support/TestSupport.h"

namespace {

// ReadBack returns rows of exactly this width, so every pixel index in these tests is y * kWidth +
// x.
const UINT kWidth = 256;
const UINT kHeight = 192;

// Both helpers write the low byte first, as the TGA and BMP headers need: Le16(54) gives the bytes
// 54, 0. Le32 puts the low half first in the same way.
std::string Le16(int v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
std::string Le32(int v) { return Le16(v & 0xffff) + Le16((v >> 16) & 0xffff); }

// An uncompressed 32-bit TGA of one colour (top-down rows).
std::string Tga(int w, int h, uint32_t argb) {
    // The 18 header bytes start at zero, so only the fields that differ are set: type 2 for
    // uncompressed true colour, width and height low byte first, 32 bits per pixel, and a
    // descriptor 0x28 for 8 alpha bits and a top-left origin.
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = static_cast<char>(w & 0xff);
    t[13] = static_cast<char>(w >> 8);
    t[14] = static_cast<char>(h & 0xff);
    t[15] = static_cast<char>(h >> 8);
    t[16] = 32;
    t[17] = 0x28;
    for (int i = 0; i < w * h; ++i) t += Le32(static_cast<int>(argb));
    return t;
}

// A 24-bit BMP whose left half is one colour and right half another.
std::string Bmp(int w, int h, uint32_t left, uint32_t right) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 2 needs 6 bytes and takes 8, a
    // width of 8 needs 24 and takes 24. The sizes in the header use this padded length.
    const int row = (w * 3 + 3) & ~3;
    // The pixels start at 54, after a 14-byte file header and a 40-byte info header. The height is
    // positive, which means bottom-up rows; since all rows are equal, their order makes no
    // difference here.
    std::string b = "BM" + Le32(54 + row * h) + Le32(0) + Le32(54) + Le32(40) + Le32(w) + Le32(h) + Le16(1) + Le16(24) +
                    Le32(0) + Le32(row * h) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    for (int y = 0; y < h; ++y) {
        std::string r;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = x < w / 2 ? left : right;
            r += static_cast<char>(c & 0xff);
            r += static_cast<char>((c >> 8) & 0xff);
            r += static_cast<char>((c >> 16) & 0xff);
        }
        r.resize(static_cast<size_t>(row), '\0');
        b += r;
    }
    return b;
}

// Gives each test a temporary directory, a small screen and a device of its own, cleared to opaque
// black. The device sits in the global g_pD3DInterface because the code under test draws through
// it, so a test may replace it, and TearDown releases whichever device is there at the end.
struct OverlayFixture : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings saved;
    IDirect3D9* d3d = nullptr;

    void SetUp() override {
        testcontrol::Reset();
        Settings.screenwidth = static_cast<int32_t>(kWidth);
        Settings.screenheight = static_cast<int32_t>(kHeight);
        // The scale has to follow the new screen size before anything is drawn, since the console
        // and loading screen tests compute their expected positions from it.
        Settings.RecomputeScreenScale();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        g_pD3DInterface = testsupport::CreateHeadlessDevice(d3d, kWidth, kHeight);
        ASSERT_NE(g_pD3DInterface, nullptr);
        InitRenderStates();
        g_pD3DInterface->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    }
    // GoogleTest runs this even after a failed assertion in SetUp, hence the null checks. The
    // loading screen, fonts and textures go before the device that they live on, and the device
    // before the interface that made it.
    void TearDown() override {
        SetTimerSourceForTest(nullptr);
        Console.ReleaseLoadingScreen();
        TTFont.Release();
        Renderer.DeleteAllTextures();
        if (g_pD3DInterface) g_pD3DInterface->Release();
        g_pD3DInterface = nullptr;
        if (d3d) d3d->Release();
        saved.Restore();
        MainGame.m_iLicznik = 0;
    }

    std::vector<uint32_t> ReadBack() { return testsupport::ReadBackBuffer(g_pD3DInterface, true); }

    // Pixels in a box that are not the background.
    static int Ink(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1, uint32_t background = 0xFF000000) {
        // The box is half open: x0 and y0 are inside, x1 and y1 are not. All 32 bits are compared,
        // so the background must be given with its alpha byte. The box is not clipped and must lie
        // within the screen.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += px[static_cast<size_t>(y) * kWidth + x] != background;
        return n;
    }
};

TEST_F(OverlayFixture, RectangleCoversExactlyItsPixelsInItsColour) {
    dir.Write("white.tga", Tga(4, 4, 0xFFFFFFFF));
    ERect rect;
    // The last four numbers before the colour are left, top, right and bottom, with right and
    // bottom outside: columns 10 to 29 and rows 20 to 24 are filled. The checks take two opposite
    // corners and the pixels just beyond each side.
    rect.Create("white.tga", 10, 20, 30, 25, 0xFF20C040);
    ASSERT_TRUE(rect.IsCreated());
    g_pD3DInterface->BeginScene();
    rect.BeginDraw(false);
    rect.Draw(true);
    rect.EndDraw();
    g_pD3DInterface->EndScene();
    const std::vector<uint32_t> px = ReadBack();
    // This must stop the test on a failed read-back, because the lambda below indexes the vector
    // without a bounds check.
    ASSERT_EQ(px.size(), kWidth * kHeight);
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * kWidth + x]; };
    EXPECT_EQ(at(10, 20), 0xFF20C040u);
    EXPECT_EQ(at(29, 24), 0xFF20C040u);
    EXPECT_EQ(at(9, 20), 0xFF000000u);
    EXPECT_EQ(at(30, 24), 0xFF000000u);
    EXPECT_EQ(at(10, 19), 0xFF000000u);
    EXPECT_EQ(at(10, 25), 0xFF000000u);
    rect.ReleaseVB();
}

TEST_F(OverlayFixture, RectangleSettersBeforeCreationAndAlphaBelowSixIsNotDrawn) {
    dir.Write("white.tga", Tga(4, 4, 0xFFFFFFFF));
    ERect early;
    early.SetRect(0, 0, 10, 10);
    early.SetColour(0xFF112233);
    EXPECT_FALSE(early.IsCreated()) << "setting the rectangle before creation does nothing";
    EXPECT_EQ(early.GetColour(), 0xFF112233u) << "the colour is stored";
    early.Create("white.tga", 0, 0, 4, 4, 0xFF445566);
    EXPECT_EQ(early.GetColour(), 0xFF445566u) << "creation overwrites it";
    early.ReleaseVB();

    ERect faint;
    // White on black makes even a faint blend visible: alpha 5 would add about 5 to each channel,
    // and Ink counts any difference from the background.
    faint.Create("white.tga", 0, 0, 16, 16, 0x05FFFFFF);
    g_pD3DInterface->BeginScene();
    faint.BeginDraw(false);
    faint.Draw(true);
    faint.EndDraw();
    g_pD3DInterface->EndScene();
    EXPECT_EQ(Ink(ReadBack(), 0, 0, 16, 16), 0) << "the alpha test drops alpha 5";
    faint.ReleaseVB();
}

TEST_F(OverlayFixture, FontsOfEverySizeLeaveInkWhereTheyDraw) {
    TTFont.Create();
    int previousHeight = 0;
    // Each slot is drawn on a freshly cleared target, so ink from a larger or smaller font before
    // it cannot satisfy the check. The growing line height also shows that the slots hold
    // different fonts in ascending size.
    for (int slot = 0; slot < TTFONT_SIZES; ++slot) {
        ASSERT_NE(TTFont.m_pFonts[slot], nullptr) << slot;
        TTFont.Select(slot);
        g_pD3DInterface->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        g_pD3DInterface->BeginScene();
        TTFont.DrawText("Kestrin", 20, 40, 0xFFFFFFFF);
        g_pD3DInterface->EndScene();
        const std::vector<uint32_t> px = ReadBack();
        // The box takes its width from GetTextWidth, which ties the measured width to where the
        // glyphs really land. The next check leaves columns 18 and 19 out, a small allowance for a
        // glyph that reaches left of x = 20.
        EXPECT_GT(Ink(px, 20, 40, 20 + TTFont.GetTextWidth("Kestrin"), 90), 20) << slot;
        EXPECT_EQ(Ink(px, 0, 0, 18, kHeight), 0) << "nothing left of the text, slot " << slot;
        const int height = TTFont.m_pFonts[slot]->GetLineHeight();
        EXPECT_GT(height, previousHeight) << slot;
        previousHeight = height;
    }
    TTFont.Select(0);
    EXPECT_EQ(TTFont.GetTextWidth(""), 0);
    EXPECT_LT(TTFont.GetTextWidth("Kes"), TTFont.GetTextWidth("Kestrin"));
    TTFont.Select(5);
    EXPECT_EQ(TTFont.GetTextWidth("Kestrin"), 0) << "slots 4 to 7 hold no font";
}

TEST_F(OverlayFixture, RightAlignedTextEndsAtItsX) {
    TTFont.Create();
    g_pD3DInterface->BeginScene();
    // The final true makes x = 200 the right edge instead of the left one. Columns 200 and 201 are
    // in neither check, so a glyph edge may spill over slightly.
    TTFont.DrawText("Right", 200, 60, 0xFFFFFFFF, false, true);
    g_pD3DInterface->EndScene();
    const std::vector<uint32_t> px = ReadBack();
    EXPECT_GT(Ink(px, 150, 60, 200, 100), 10);
    EXPECT_EQ(Ink(px, 202, 60, kWidth, 100), 0);
}

TEST_F(OverlayFixture, TextLeavesTheCallersFilteringAndVertexFormat) {
    TTFont.Create();
    IDirect3DDevice9* d = g_pD3DInterface;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(d->CreateVertexDeclaration(elements, &decl), D3D_OK);
    // A device holds its vertex layout either as an FVF code or as a declaration, and setting one
    // replaces the other. The two cases cover both forms, each with a different filter, so text
    // drawing that restored fixed values would fail one of them.
    const struct {
        DWORD filter;
        IDirect3DVertexDeclaration9* decl;
        DWORD fvf;
    } cases[] = {{D3DTEXF_LINEAR, nullptr, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1}, {D3DTEXF_ANISOTROPIC, decl, 0}};
    d->BeginScene();
    for (const auto& c : cases) {
        for (D3DSAMPLERSTATETYPE s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
            d->SetSamplerState(0, s, c.filter);
        if (c.decl)
            d->SetVertexDeclaration(c.decl);
        else
            d->SetFVF(c.fvf);
        TTFont.DrawText("Filter", 20, 40, 0xFFFFFFFF);
        for (D3DSAMPLERSTATETYPE s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER}) {
            DWORD value = 0;
            d->GetSamplerState(0, s, &value);
            EXPECT_EQ(value, c.filter) << "sampler state " << s;
        }
        // Starting at 1 makes sure that the 0 expected in the declaration case was written by
        // GetFVF and is not just the initial value.
        DWORD fvf = 1;
        d->GetFVF(&fvf);
        EXPECT_EQ(fvf, c.fvf);
        IDirect3DVertexDeclaration9* now = nullptr;
        d->GetVertexDeclaration(&now);
        EXPECT_EQ(now, c.decl);
        // GetVertexDeclaration adds a reference to what it returns, which has to be given back
        // here.
        if (now) now->Release();
    }
    d->EndScene();
    // Setting an FVF unbinds the declaration from the device before the test drops its own
    // reference.
    d->SetFVF(D3DFVF_XYZ);
    decl->Release();
}

TEST_F(OverlayFixture, PictureIsScaledToItsSurfaceWithItsColourKey) {
    dir.Write("misc/pic.bmp", Bmp(8, 4, 0x00FF8000, 0x00000000));
    ESurface picture;
    ASSERT_EQ(picture.Load("misc\\pic.bmp", kWidth, kHeight / 2), 0);
    // The blue background differs from both picture colours, so black pixels that were copied can
    // be told from black pixels that were skipped. The picture fills 256 x 96 pixels from row 48,
    // which puts the sampled row 96 at its middle and row 5 well above it.
    g_pD3DInterface->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF3050A0, 1.0f, 0);
    picture.DrawAt(0, kHeight / 4);
    const std::vector<uint32_t> px = ReadBack();
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * kWidth + x]; };
    EXPECT_EQ(at(10, kHeight / 2), 0xFFFF8000u) << "left half of the picture, scaled";
    EXPECT_EQ(at(kWidth - 10, kHeight / 2), 0xFF000000u) << "the colour key's black is copied as black";
    EXPECT_EQ(at(10, 5), 0xFF3050A0u) << "above the picture the frame is untouched";
}

// The loading picture is loaded at every world start: the same file again gives the picture kept from
// the last decoding, a changed one is decoded anew.
TEST_F(OverlayFixture, APictureLoadedAgainFromTheSameFileIsKeptAndAChangedOneDecoded) {
    ESurface picture;
    // Clears, draws and samples the pixel at (64, 48). That point lies inside the full-size
    // picture and also inside the 128 x 96 one loaded last, so the same probe serves every step; a
    // picture that failed to draw would show the blue clear colour.
    auto centre = [&] {
        g_pD3DInterface->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF3050A0, 1.0f, 0);
        picture.DrawAt(0, 0);
        return ReadBack()[static_cast<size_t>(kHeight / 4) * kWidth + kWidth / 4];
    };
    dir.Write("misc/pic.bmp", Bmp(8, 4, 0x00FF8000, 0x00FF8000));
    ASSERT_EQ(picture.Load("misc\\pic.bmp", kWidth, kHeight), 0);
    EXPECT_EQ(centre(), 0xFFFF8000u);
    picture.Release();
    ASSERT_EQ(picture.Load("misc\\pic.bmp", kWidth, kHeight), 0);
    EXPECT_TRUE(picture.IsLoaded());
    EXPECT_EQ(centre(), 0xFFFF8000u) << "the kept picture";
    // The new file has the same name, dimensions and byte length as the old one (54 + 24 * 4 =
    // 150), and only its colour bytes differ. A check of name and length alone would return the
    // old orange picture.
    dir.Write("misc/pic.bmp", Bmp(8, 4, 0x000080FF, 0x000080FF));
    ASSERT_EQ(picture.Load("misc\\pic.bmp", kWidth, kHeight), 0);
    EXPECT_EQ(centre(), 0xFF0080FFu) << "the file changed: decoded again";
    // The file is unchanged here and only the requested size differs, so the size must be part of
    // what decides whether a kept picture fits.
    ASSERT_EQ(picture.Load("misc\\pic.bmp", kWidth / 2, kHeight / 2), 0);
    EXPECT_EQ(centre(), 0xFF0080FFu) << "another size: decoded for it";
}

// A kept picture lives on the device between loads: it must not stop the device from resetting (a
// reset refuses while device resources live), must draw the same after it, and must not be taken to
// a device that replaced the one it was made on.
TEST_F(OverlayFixture, AKeptPictureSurvivesADeviceResetAndANewDevice) {
    ESurface picture;
    auto centre = [&] {
        g_pD3DInterface->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF3050A0, 1.0f, 0);
        picture.DrawAt(0, kHeight / 4);
        return ReadBack()[static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 4];
    };
    dir.Write("misc/pic.bmp", Bmp(8, 4, 0x00FF8000, 0x00FF8000));
    ASSERT_EQ(picture.Load("misc\\pic.bmp", kWidth, kHeight / 2), 0);
    EXPECT_EQ(centre(), 0xFFFF8000u);
    // After this the test's own surface is let go, and what remains on the device is the kept
    // copy, which is the one the reset has to cope with.
    picture.Release();

    // The reset takes its parameters from this global, so they must describe the same headless
    // screen that ReadBack expects.
    g_d3dpp = testsupport::HeadlessPresentParameters(kWidth, kHeight);
    // Emptying the output first means that a failure message found below can only come from this
    // reset.
    Console.ClearOutput();
    FocusMgr.GainFocus();
    FocusMgr.m_bOnFocus = false;
    EXPECT_EQ(testsupport::ConsoleText("\n").find("Reset failed!"), std::string::npos);
    ASSERT_EQ(picture.Load("misc\\pic.bmp", kWidth, kHeight / 2), 0);
    EXPECT_EQ(centre(), 0xFFFF8000u) << "drawn after the reset";

    picture.Release();
    g_pD3DInterface->Release();
    g_pD3DInterface = testsupport::CreateHeadlessDevice(d3d, kWidth, kHeight);
    ASSERT_NE(g_pD3DInterface, nullptr);
    // A new device starts with default render states, so the setup done by the fixture has to be
    // repeated.
    InitRenderStates();
    ASSERT_EQ(picture.Load("misc\\pic.bmp", kWidth, kHeight / 2), 0);
    EXPECT_EQ(centre(), 0xFFFF8000u) << "drawn on the new device";
}

TEST_F(OverlayFixture, InvalidPictureNameIsRefusedAndLogged) {
    // The file is really there, so the -1 is due to the space in its name and not to a missing
    // file.
    dir.Write("bad name.bmp", Bmp(2, 2, 0, 0));
    ESurface picture;
    EXPECT_EQ(picture.Load("bad name.bmp", 16, 16), -1);
    EXPECT_FALSE(picture.IsLoaded());
    EXPECT_NE(dir.Read("!error.txt").find("bad name.bmp"), std::string::npos);
    EXPECT_EQ(picture.Load("c:pic.bmp", 16, 16), -1);
}

TEST_F(OverlayFixture, ConsoleLinesShowAtTheTopLeft) {
    TTFont.Create();
    Console.ClearOutput();
    Console.Print("first console line");
    Console.Print("second console line");
    MainGame.m_iLicznik = 1;
    g_pD3DInterface->BeginScene();
    Console.Render();
    g_pD3DInterface->EndScene();
    const std::vector<uint32_t> px = ReadBack();
    // The five newest lines fill the top of the screen: the two printed ones are the last two.
    const int lineHeight = static_cast<int>(21.0f * Settings.ScreenScaleY);
    EXPECT_GT(Ink(px, 0, 3 * lineHeight, kWidth / 2, 5 * lineHeight + 4), 30);
    EXPECT_EQ(Ink(px, 0, 0, kWidth, 3 * lineHeight - 2), 0) << "the older lines are empty";
}

// The timer source is a plain function pointer and cannot capture a local, so the time is kept in
// a global that the test resets before use.
double g_loadingClock = 0.0;
double LoadingClock() { return g_loadingClock; }

TEST_F(OverlayFixture, LoadingScreenShowsPictureBarAndCaption) {
    g_loadingClock = 0.0;
    SetTimerSourceForTest(LoadingClock);
    TTFont.Create();
    dir.Write("worlds/w.w", "mesh a.x\nmesh b.x\n");
    dir.Write("misc/loading/loading.bmp", Bmp(8, 5, 0x002060FF, 0x002060FF));
    dir.Write("hud_progress_bar.tga", Tga(4, 4, 0xFFFFFFFF));
    Console.StartLoadingBlock("worlds\\w.w");
    ASSERT_TRUE(Console.IsLoading());
    // The world file has two mesh lines, so the total is 321 + 2 = 323.
    EXPECT_EQ(Console.GetLoadingTotal(), 323);
    std::vector<uint32_t> px = ReadBack();
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * kWidth + x]; };
    EXPECT_EQ(at(kWidth / 2, kHeight / 2), 0xFF2060FFu) << "the picture, drawn at once";
    const float sx = Settings.ScreenScaleX, sy = Settings.ScreenScaleY;
    int frame = 0;
    // The bar's position is scaled from a larger layout and rounded, so three neighbouring rows
    // are tried and one match is enough.
    for (int y = static_cast<int>(718 * sy) - 1; y <= static_cast<int>(718 * sy) + 1; ++y)
        frame += at(kWidth / 2, y) == 0xFFA6A392u;
    EXPECT_GT(frame, 0) << "the bar's frame";
    EXPECT_GT(Ink(px, static_cast<int>(298 * sx), static_cast<int>(688 * sy), kWidth, static_cast<int>(716 * sy),
                  0xFF2060FFu),
              10)
        << "the caption";

    // Redrawn at most every half second: a cleared screen stays cleared until the interval is over.
    const struct {
        double advance;
        uint32_t centre;
    } steps[] = {{0.0, 0xFF000000u}, {0.49, 0xFF000000u}, {0.01, 0xFF2060FFu}};
    for (const auto& step : steps) {
        g_loadingClock += step.advance;
        g_pD3DInterface->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Console.AddLoadingProgress(100);
        px = ReadBack();
        EXPECT_EQ(at(kWidth / 2, kHeight / 2), step.centre) << "at " << g_loadingClock << " s";
    }
    // All three calls of 100 are counted, including the two that drew nothing: only the drawing is
    // held back, not the progress.
    EXPECT_EQ(Console.GetLoadingDone(), 300);
    Console.ReleaseLoadingScreen();
    EXPECT_FALSE(Console.IsLoading());
}

// The loading total is 321 and one for each line of the world file whose keyword is "mesh", lines
// read as the script reader reads them: 256 characters at most, the one at a cut dropped and the rest
// going on as a line of its own, text-table references expanded, the keyword at the line's start.
TEST_F(OverlayFixture, TheLoadingTotalCountsTheWorldFilesMeshLines) {
    dir.Write("names.txt", ">MSH mesh\n");
    TextMgr.Load("names.txt");
    // Exactly one full line of 256 characters, so the next character falls on the cut. After it,
    // "Xmesh" loses its X and leaves a line that counts, "mesh" loses its m and leaves "esh", and
    // a newline is itself the dropped character, so the mesh line after it is whole.
    const std::string cut(256, 'a');
    // In the first text mesh a.x, MESH c.x and the unfinished last line count: case is ignored,
    // while indented lines and "meshes" do not match. The text with zero bytes needs explicit
    // lengths, because a plain literal would end at the first zero; its 11 includes the literal's
    // own terminator, which then begins the second line. In the last text >MSH expands to mesh,
    // but >MSHX is another key.
    const struct {
        std::string text;
        int meshes;
    } cases[] = {
        {"mesh a.x\n\tmesh b.x\r\nMESH c.x\r\nmeshes d.x\n  mesh e.x\nmesh", 3},
        {"", 0},
        {"\n\nmesh\n\n", 1},
        {"#mesh a.x\nobject mesh\nmesh", 1},
        {cut + "Xmesh f.x\n", 1},
        {cut + "mesh f.x\n", 0},
        {cut + "\nmesh f.x\n", 1},
        {std::string("mesh\0 a.x\n", 11) + std::string("x\0mesh\n", 7), 1},
        {">MSH a.x\n>MSHX b.x\n", 1},
    };
    for (const auto& c : cases) {
        dir.Write("worlds/w.w", c.text);
        Console.StartLoadingBlock("worlds\\w.w");
        EXPECT_EQ(Console.GetLoadingTotal(), 321 + c.meshes) << c.text;
        Console.ReleaseLoadingScreen();
    }
    // The text table is global, so the regular one is loaded again to keep this test's single
    // entry out of later tests.
    TextMgr.Load((std::filesystem::path(Console.GetStartDirectory()) / "scripts" / "text_keys.txt").c_str());
}

TEST_F(OverlayFixture, MissingWorldOpensNoLoadingBlock) {
    Console.StartLoadingBlock("worlds\\none.w");
    EXPECT_FALSE(Console.IsLoading());
    // The total still takes its base value with no mesh lines added, so it cannot be used to tell
    // whether a block is open; IsLoading can.
    EXPECT_EQ(Console.GetLoadingTotal(), 321);
}

}
