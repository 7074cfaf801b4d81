/*
 * Checks the renderer's texture table: how a name leads to a record, which file a load takes, what
 * a missing file or a full table does, and how loaded textures are bound and reported while
 * drawing. A record is reached by its name or by its handle, and DeleteAllTextures stands for the
 * change from one world to the next. Several loops call it after each case, because a name already
 * in the table is handed back as loaded and the next case would not read its file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "core/Console.h"
#include "core/Settings.h"
#include "platform/win32/Win32Files.h"
#include "render/Env.h"
#include "render/Mesh.h"
#include "render/RenderFixture.h"
#include "support/TestSupport.h"

namespace {

class TextureTable : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        Console.ClearOutput();
    }
    static UINT WidthOf(const strtexture* t) {
        D3DSURFACE_DESC desc{};
        if (t && t->m_pTexture) t->m_pTexture->GetLevelDesc(0, &desc);
        return desc.Width;
    }

    testsupport::ScopedSettings m_saved;
};

TEST_F(TextureTable, NamesIgnoreCaseAndDirectories) {
    m_dir.Write("rock.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    // The file lies in the start directory itself, so this load works only because the folder part
    // of the name is dropped.
    const strtexture* first = Renderer.LoadTexture("Textures\\Rock.TGA", false, false, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Renderer.LoadTexture("rock.tga", true, true, false), first) << "a second request returns it as loaded";
    EXPECT_EQ(Renderer.FindTextureRecord("ROCK.tga"), first);
    EXPECT_EQ(Renderer.GetTextureRecord(first->m_hTexture), first);
    // Handle 0 means no texture and MAX_TEXTURES is the first value past the table; both must give
    // null.
    EXPECT_EQ(Renderer.GetTextureRecord(0), nullptr);
    EXPECT_EQ(Renderer.GetTextureRecord(MAX_TEXTURES), nullptr);
    EXPECT_NE(first->m_pTexture, nullptr);
    EXPECT_FALSE(Engine.m_bQuitRequested);
    // A deleted texture is no longer found, nor does it take another's record with it.
    m_dir.Write("stone.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    const strtexture* stone = Renderer.LoadTexture("STONE.tga", false, false, false);
    ASSERT_NE(stone, nullptr);
    // Deleting has to take the name out of the lookup along with the record; stone.tga, loaded
    // beside it, must still be found, and a new load of rock.tga must be reachable by name and by
    // handle.
    Renderer.DeleteTexture(Renderer.FindTextureRecord("Rock.tga"));
    EXPECT_EQ(Renderer.FindTextureRecord("rock.tga"), nullptr);
    EXPECT_EQ(Renderer.FindTextureRecord("stone.TGA"), stone);
    const strtexture* again = Renderer.LoadTexture("rock.tga", false, false, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Renderer.FindTextureRecord("ROCK.TGA"), again);
    EXPECT_EQ(Renderer.GetTextureRecord(again->m_hTexture), again);
    Renderer.DeleteAllTextures();
    EXPECT_EQ(Renderer.FindTextureRecord("stone.tga"), nullptr);
    // The next world's records are found again, and deleted one by one.
    const strtexture* next = Renderer.LoadTexture("stone.tga", false, false, false);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(Renderer.FindTextureRecord("STONE.tga"), next);
    EXPECT_EQ(Renderer.FindTextureRecord("rock.tga"), nullptr);
    Renderer.DeleteTexture(Renderer.FindTextureRecord("stone.tga"));
    EXPECT_EQ(Renderer.FindTextureRecord("stone.tga"), nullptr);
}

TEST_F(TextureTable, MeshTexturesFollowTheQualityLevel) {
    m_dir.Write("rock.tga", rendertest::Tga(2, 1, {0xFF808080u, 0xFF808080u}));
    // The widths tell the two files apart: 4 means the _high variant was taken, as at quality 0,
    // and 2 means the plain file.
    m_dir.Write("rock_high.tga", rendertest::Tga(4, 1, {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u}));
    m_dir.Write("rock.x", rendertest::QuadX("rock.tga"));
    const struct {
        int quality;
        UINT width;
    } cases[] = {{0, 4}, {1, 2}, {2, 2}};
    for (const auto& c : cases) {
        Settings.TextureQuality = c.quality;
        EMesh mesh;
        ASSERT_TRUE(mesh.Create("rock.x"));
        const strtexture* t = Renderer.GetTextureRecord(mesh.m_hTextures[0]);
        EXPECT_EQ(WidthOf(t), c.width) << "quality " << c.quality;
        mesh.Destroy();
        // Without this the next quality would get the record already loaded for rock.tga and keep
        // its width.
        Renderer.DeleteAllTextures();
    }
}

// Texture names are relative to the start directory wherever the current directory is, and a load
// leaves the current directory where it was, also while a world load holds the current directory.
TEST_F(TextureTable, TexturesLoadFromTheStartDirectoryAndKeepTheCurrentOne) {
    m_dir.Write("rock.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    // The same name in sub holds no picture, so a load that followed the current directory would
    // come back without an image.
    m_dir.Write("sub/rock.tga", "not a picture");
    for (const bool held : {false, true}) {
        std::optional<CurrentDirectoryHold> hold;
        if (held) hold.emplace();
        for (const char* current : {".", "sub", "."}) {
            // Going back to the start first is needed because sub is a relative path and the pass
            // before may have ended inside it.
            ASSERT_TRUE(SetCurrentDirectory(Console.GetStartDirectory()));
            ASSERT_TRUE(SetCurrentDirectory(current));
            char before[1024] = "", after[1024] = "";
            GetCurrentDirectory(sizeof before, before);
            const strtexture* t = Renderer.LoadTexture("rock.tga", false, false, false);
            GetCurrentDirectory(sizeof after, after);
            ASSERT_NE(t, nullptr) << current;
            EXPECT_NE(t->m_pTexture, nullptr) << "the start directory's file, from " << current << ", held " << held;
            EXPECT_STREQ(after, before);
            // The directory is asked for twice, through the Win32 call and through the standard
            // library, as the two have to agree.
            EXPECT_EQ(std::filesystem::current_path().string(), std::string(after)) << current << ", held " << held;
            Renderer.DeleteAllTextures();
        }
    }
    ASSERT_TRUE(SetCurrentDirectory(Console.GetStartDirectory()));
}

// The "_high" variant is looked for in its folder's listing, read once per world: any letter case
// matches, as on the disk, and a variant added between worlds is found by the next one.
TEST_F(TextureTable, HighVariantsAreFoundInTheirFolderAndOnesAddedBetweenWorlds) {
    m_dir.Write("Tex/ROCK_High.TGA", rendertest::Tga(1, 1, {0xFF808080u}));
    m_dir.Write("Tex/stone.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    // Writing keep makes sand_high.tga a folder, which the search must pass over.
    m_dir.Write("Tex/sand_high.tga/keep", "a folder is no texture");
    auto high = [](const char* path) {
        char out[TEXTURE_FULL_PATH];
        Renderer.GetHighVariantName(path, out, sizeof out);
        return std::string(out);
    };
    // The folder and the file are asked for in another letter case than the disk has. The answer
    // is the asked path with _high put before the extension, not the name as the disk spells it.
    EXPECT_EQ(high("tex\\rock.tga"), "tex\\rock_high.tga");
    EXPECT_EQ(high("tex\\stone.tga"), "tex\\stone.tga");
    EXPECT_EQ(high("tex\\sand.tga"), "tex\\sand.tga");
    EXPECT_EQ(high("none\\rock.tga"), "none\\rock.tga") << "no such folder";
    m_dir.Write("Tex/stone_high.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    // The listing of Tex is already held at this point; deleting all textures ends the world and
    // has the next question look at the folder anew.
    Renderer.DeleteAllTextures();
    EXPECT_EQ(high("tex\\stone.tga"), "tex\\stone_high.tga") << "added before the next world";
    Renderer.DeleteAllTextures();
    EXPECT_EQ(high("tex\\rock.tga"), "tex\\rock_high.tga") << "an unchanged folder in a later world";
    EXPECT_EQ(high("tex\\stone.tga"), "tex\\stone_high.tga");
    // The old name is deleted first because writing it in another case could open the existing
    // file and keep its old spelling.
    ASSERT_TRUE(DeleteFile("Tex\\ROCK_High.TGA"));
    m_dir.Write("Tex/rock_high.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    m_dir.Write("Tex/sand2_HIGH.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    Renderer.DeleteAllTextures();
    EXPECT_EQ(high("tex\\rock.tga"), "tex\\rock_high.tga") << "replaced in another letter case";
    EXPECT_EQ(high("tex\\sand2.tga"), "tex\\sand2_high.tga");
}

// A missing file is missing also when its "_high" variant exists.
TEST_F(TextureTable, MissingOrBadFilesKeepTheirRecordAndEndTheProgram) {
    const struct {
        const char* name;
        bool high;
        const char* written;  // a file written beforehand, or null
        const char* line;
    } cases[] = {{"missing.tga", false, nullptr, "Texture does not exist!"},
                 {"picture.bmp", false, "picture.bmp", "Bad Format!"},
                 {"lonely.tga", true, "lonely_high.tga", "Texture does not exist!"}};
    for (const auto& c : cases) {
        if (c.written) m_dir.Write(c.written, rendertest::Tga(1, 1, {0xFF808080u}));
        m_dir.Write("!error.txt", "");
        Engine.m_bQuitRequested = false;
        const strtexture* t = Renderer.LoadTexture(c.name, false, c.high, false);
        ASSERT_NE(t, nullptr) << c.name;
        // The record is kept although nothing loaded: the caller gets a handle other than 0 and a
        // null image.
        EXPECT_NE(t->m_hTexture, 0) << c.name;
        EXPECT_EQ(t->m_pTexture, nullptr) << c.name;
        EXPECT_TRUE(Engine.m_bQuitRequested) << c.name;
        EXPECT_NE(m_dir.Read("!error.txt").find(c.line), std::string::npos) << c.name;
        EXPECT_EQ(testsupport::ConsoleHas(std::string("Texture ") + c.name + " does not exist!"),
                  std::string(c.line) != "Bad Format!")
            << c.name;
    }
    // These calls have no result to compare: a texture without an image, handle 0 and a handle
    // past the table must each simply be accepted.
    Renderer.SetTexture(0, Renderer.CreateTexture("missing.tga"));
    Renderer.SetTexture(0, 0);
    Renderer.SetTexture(0, MAX_TEXTURES + 5);
}

// An optional texture is the file of its name in the current directory, loaded as any texture (from
// its description's path): one there loads (asked again, while it is there), one missing there gives
// 0 without a word or a record.
TEST_F(TextureTable, OptionalTexturesAreTheFilesOfTheCurrentDirectory) {
    m_dir.Write("sky.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    m_dir.Write("sub/deep.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    m_dir.Write("!error.txt", "");
    // The last row shows the two steps apart: deep.tga is found because sub is current, then
    // loaded through the path its description gives, so it is listed only for the pass with
    // descriptions. sky.tga asked from sub gives nothing in both passes, although the start
    // directory has it.
    const struct {
        const char* current;
        const char* name;
        bool loads;
        bool described;  // the case's outcome holds with descriptions read (or with none)
    } cases[] = {{".", "sky.tga", true, false},   {".", "SKY.TGA", true, false},    {".", "gone.tga", false, false},
                 {".", "deep.tga", false, false}, {"sub", "sky.tga", false, false}, {".", "sky.tga", true, true},
                 {".", "gone.tga", false, true},  {".", "deep.tga", false, true},   {"sub", "sky.tga", false, true},
                 {"sub", "deep.tga", true, true}};
    for (const bool described : {false, true}) {
        if (described) Renderer.LoadTextureList();
        for (const auto& c : cases) {
            if (c.described != described) continue;
            SCOPED_TRACE(testing::Message() << c.current << " " << c.name << (described ? " described" : ""));
            ASSERT_TRUE(SetCurrentDirectory(Console.GetStartDirectory()));
            ASSERT_TRUE(SetCurrentDirectory(c.current));
            const HTEXTURE h = CreateOptionalTexture(c.name);
            const strtexture* t = Renderer.GetTextureRecord(h);
            EXPECT_EQ(t != nullptr && t->m_pTexture != nullptr, c.loads);
            EXPECT_EQ(CreateOptionalTexture(c.name), h) << "asked again";
            if (!c.loads) {
                EXPECT_EQ(Renderer.FindTextureRecord(c.name), nullptr);
            }
            Renderer.DeleteAllTextures();
        }
        ASSERT_TRUE(SetCurrentDirectory(Console.GetStartDirectory()));
        ASSERT_NE(CreateOptionalTexture("sky.tga"), 0);
        // The record is still in the table here, yet the answer must be 0: the disk counts at a
        // repeated request too, not only at the first.
        std::filesystem::remove(std::filesystem::path(Console.GetStartDirectory()) / "sky.tga");
        EXPECT_EQ(CreateOptionalTexture("sky.tga"), 0) << "a loaded texture whose file went";
        m_dir.Write("sky.tga", rendertest::Tga(1, 1, {0xFF808080u}));
        Renderer.DeleteAllTextures();
    }
    Renderer.DeleteTexturePaths();
    EXPECT_FALSE(Engine.m_bQuitRequested);
    EXPECT_EQ(m_dir.Read("!error.txt"), "");
    EXPECT_FALSE(testsupport::ConsoleHas("does not exist"));
}

TEST_F(TextureTable, TheLastSlotIsThe1023rdTexture) {
    // With no device pointer CreateTexture only fills in records, so a full table needs no files.
    // The pointer is put back at the end, and the checks between are EXPECTs so that a failure
    // cannot skip that.
    g_pD3DInterface = nullptr;  // records only: no file needs to load
    HTEXTURE last = 0;
    // Slot 0 stands for no texture, so handles run from 1 to MAX_TEXTURES - 1, which is 1023.
    for (int i = 1; i < MAX_TEXTURES; ++i) last = Renderer.CreateTexture(("t" + std::to_string(i) + ".tga").c_str());
    EXPECT_EQ(last, MAX_TEXTURES - 1);
    EXPECT_FALSE(testsupport::ConsoleHas("MAX_TEXTURES hit!"));
    EXPECT_EQ(Renderer.CreateTexture("one_more.tga"), 0);
    EXPECT_TRUE(testsupport::ConsoleHas("MAX_TEXTURES hit!"));
    Renderer.DeleteAllTextures();
    EXPECT_EQ(Renderer.CreateTexture("after.tga"), 1) << "the table is empty again";
    g_pD3DInterface = m_device;
}

}  // namespace

namespace {

class TextureUse : public rendertest::DeviceFixture {
protected:
    IDirect3DBaseTexture9* Stage(DWORD s) {
        IDirect3DBaseTexture9* t = nullptr;
        // GetTexture adds a reference that is given back at once; the pointer is only compared,
        // while the texture's record keeps it alive.
        m_device->GetTexture(s, &t);
        if (t) t->Release();
        return t;
    }
};

TEST_F(TextureUse, AnimatedTexturesStepTheirFramesAndBindNothingForAMissingOne) {
    m_dir.Write("base.tga", rendertest::Tga(1, 1, {0xFFFFFFFFu}));
    m_dir.Write("frame1.tga", rendertest::Tga(1, 1, {0xFF000000u}));
    strtexture* base = Renderer.LoadTexture("base.tga", false, false, false);
    strtexture* frame = Renderer.LoadTexture("frame1.tga", false, false, false);
    ASSERT_TRUE(base && frame && base->m_pTexture && frame->m_pTexture);
    base->m_bAnimated = base->m_bAnimate = 1;
    base->m_iNumFrames = 2;  // frame 2 has no image
    base->m_pFrames[0] = frame;
    // At 0.3 s a call and 0.5 s a frame, every second call moves on: 0.3 is too little, 0.6 is
    // enough.
    base->m_fAnimationSpeed = 0.5f;
    base->m_pNormal = frame;
    Renderer.m_fRenderFrameTime = 0.3f;

    // Frame 0 is the texture's own image and frame 1 is m_pFrames[0], so two extra frames make a
    // round of three. On frame 2 nothing is bound and the image of frame 1 remains on stage 0,
    // until the round starts over.
    const struct {
        int frame;
        IDirect3DBaseTexture9* stage0;
    } steps[] = {{0, base->m_pTexture},  {1, frame->m_pTexture}, {1, frame->m_pTexture},
                 {2, frame->m_pTexture}, {2, frame->m_pTexture}, {0, base->m_pTexture}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        Renderer.SetSubsetTextures(base, true);
        EXPECT_EQ(base->m_iCurrentFrame, steps[i].frame) << "step " << i;
        EXPECT_EQ(Stage(0), steps[i].stage0) << "step " << i << ": a frame without an image leaves stage 0 as it was";
    }
}

TEST_F(TextureUse, AMissingNormalMapOrDescriptionIsReportedOncePerTexture) {
    m_dir.Write("plain.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    m_dir.Write("other.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    Console.ClearOutput();
    auto count = [](const std::string& text) {
        int n = 0;
        for (int i = 0; i < CONSOLE_LINES; ++i) n += std::string(Console.GetLine(i)) == text;
        return n;
    };
    EMesh mesh;
    for (int frame = 0; frame < 3; ++frame) {
        // A mesh that comes and goes makes the texture's first user again and again.
        ASSERT_NE(Renderer.CreateTextureForMesh("plain.tga", &mesh, 0), 0);
        ASSERT_NE(Renderer.CreateTextureForMesh("other.tga", &mesh, 0), 0);
        Renderer.SetSubsetTextures(Renderer.FindTextureRecord("plain.tga"), true);
        Renderer.SetSubsetTextures(Renderer.FindTextureRecord("other.tga"), true);
        Renderer.RemoveMeshFromTextures(&mesh);
    }
    // The Polish text says that the normal map is missing. Three frames with a new user each time
    // still give one line per texture, so the memory of having reported belongs to the texture
    // record and not to its users.
    EXPECT_EQ(count("plain.tga - brak normala!"), 1);
    EXPECT_EQ(count("other.tga - brak normala!"), 1);
    EXPECT_EQ(count("plain.tga Nie p"), 1);
    EXPECT_EQ(count("other.tga Nie p"), 1);

    Renderer.DeleteAllTextures();  // the next world has records of its own
    ASSERT_NE(Renderer.CreateTextureForMesh("plain.tga", &mesh, 0), 0);
    Renderer.SetSubsetTextures(Renderer.FindTextureRecord("plain.tga"), true);
    Renderer.RemoveMeshFromTextures(&mesh);
    EXPECT_TRUE(mesh.m_TextureUsers.empty());
    // Textures deleted under a mesh take its nodes with them; the mesh leaving later touches none.
    ASSERT_NE(Renderer.CreateTextureForMesh("plain.tga", &mesh, 0), 0);
    ASSERT_NE(Renderer.CreateTextureForMesh("other.tga", &mesh, 1), 0);
    // The mesh has a node in each of the two textures, and deleting other.tga must take its node
    // out of the mesh's list too; otherwise the later removal would touch a freed record.
    Renderer.DeleteTexture(Renderer.FindTextureRecord("other.tga"));
    EXPECT_EQ(mesh.m_TextureUsers.size(), 1u);
    Renderer.RemoveMeshFromTextures(&mesh);
    EXPECT_EQ(Renderer.FindTextureRecord("plain.tga")->m_pMeshUsers, nullptr);
    // The second line comes from the new record made after DeleteAllTextures; the textures
    // requested after that are not drawn and add none.
    EXPECT_EQ(count("plain.tga - brak normala!"), 2);
    EXPECT_EQ(count("plain.tga Nie p"), 2);
}

TEST_F(TextureUse, UsedTexturesAreCopiedOnlyUnderTheirOwnName) {
    testsupport::ScopedSettings saved;
    // The copy is made while loading, so the switch must be on before the first load.
    Settings.extractusedtextures = true;
    m_dir.Write("!textures/keep.txt", "");
    m_dir.Write("rock.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    m_dir.Write("sub/evil.tga", rendertest::Tga(1, 1, {0xFF808080u}));
    ASSERT_NE(Renderer.LoadTexture("rock.tga", false, false, false), nullptr);
    EXPECT_TRUE(m_dir.Exists("!textures/rock.tga"));
    // A load under such a name still returns a record; only the copy is left out.
    ASSERT_NE(Renderer.LoadTexture("sub/evil.tga", false, false, false), nullptr);
    EXPECT_FALSE(m_dir.Exists("!textures/sub")) << "a name with '/' is not copied";
}

}  // namespace
