// Texture descriptions: the walk of the working directory, the description scripts, what loaded
// textures take from them, the substitute lists and the two reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/Console.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "render/Mesh.h"
#include "render/RenderFixture.h"
#include "support/TestSupport.h"

namespace {

const std::string kPixel = rendertest::Tga(1, 1, {0xFF808080u});

// Each test lays out texture files and scripts in the scratch directory, has the renderer read
// them, and looks at the records that come out. The description and substitute lists belong to the
// global Renderer, so they are emptied after every test.
class TextureScripts : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        Console.ClearOutput();
        Engine.m_szQuitError[0] = '\0';
    }
    void TearDown() override {
        Renderer.DeleteTexturePaths();
        Renderer.DeleteTextureSubstitutes();
        DeviceFixture::TearDown();
        m_saved.Restore();
        Engine.m_szQuitError[0] = '\0';
    }
    // One texture file described by the script text, read as at engine start.
    const strtexturepaths* Describe(const std::string& script, const char* file = "rock.tga") {
        // The file comes first because the walk records only what is on the disk, and script lines
        // for a texture without a record are dropped. Linking needs the finished list, since it
        // passes values between a .tga and a .dds record of one name. The result points into the
        // renderer's list, so use it before the table is read again; it is null when the name has
        // no record.
        m_dir.Write(file, kPixel);
        m_dir.Write("scripts/textures.txt", script);
        Renderer.LoadTextureList();
        Renderer.LinkTgaDdsDescriptions();
        return Renderer.FindTextureDescription(file);
    }

    testsupport::ScopedSettings m_saved;
};

TEST_F(TextureScripts, KeywordsFillTheRecordOfTheTextureLine) {
    using Check = std::function<void(const strtexturepaths&)>;
    // Every row's lines follow the line "texture rock.tga" in a script of its own, and the whole
    // table is read again for each row, so a check sees the defaults plus that row's keywords
    // alone.
    const struct {
        const char* lines;
        Check check;
    } cases[] = {
        {"",
         [](const strtexturepaths& d) {
             EXPECT_TRUE(d.bDescribed);
             EXPECT_FLOAT_EQ(d.fSpecularPower, 1.05f);
             EXPECT_FLOAT_EQ(d.fSpecularCone, 24.0f);
             EXPECT_FLOAT_EQ(d.fWaterHeight, 16.0f);
             EXPECT_FLOAT_EQ(d.fWaterFogFar, 20000.0f);
             EXPECT_FLOAT_EQ(d.fDetailDensity, 16.0f);
             EXPECT_FLOAT_EQ(d.vWaterColor[2], 1.0f);
             EXPECT_EQ(d.iMaterial, 0);
             EXPECT_STREQ(d.szFullPath, ".\\rock.tga");
         }},
        {"water\nmetal\n",
         [](const strtexturepaths& d) {
             // The keyword water sets both the flag and material 5; metal then replaces the
             // material with 1 but does not touch the flag.
             EXPECT_TRUE(d.bWater);
             EXPECT_EQ(d.iMaterial, 1) << "a later material wins and the water flag stays";
         }},
        {"WATER\n", [](const strtexturepaths& d) { EXPECT_EQ(d.iMaterial, 5); }},
        {"specular\n",
         [](const strtexturepaths& d) {
             EXPECT_TRUE(d.bSpecular);
             EXPECT_FLOAT_EQ(d.fSpecularPower, 1.05f);
         }},
        {"specular 2.5\n",
         [](const strtexturepaths& d) {
             // The numbers of specular are optional from the right: none keeps 1.05 and 24, one
             // sets the power, two set the cone as well.
             EXPECT_FLOAT_EQ(d.fSpecularPower, 2.5f);
             EXPECT_FLOAT_EQ(d.fSpecularCone, 24.0f);
         }},
        {"specular 2 30\n", [](const strtexturepaths& d) { EXPECT_FLOAT_EQ(d.fSpecularCone, 30.0f); }},
        {"water_color 255 0 51\n",
         [](const strtexturepaths& d) {
             // Colours are written as 0 to 255 and kept as 0 to 1, so 51 becomes 51 / 255 = 0.2.
             EXPECT_FLOAT_EQ(d.vWaterColor[0], 1.0f);
             EXPECT_FLOAT_EQ(d.vWaterColor[1], 0.0f);
             EXPECT_FLOAT_EQ(d.vWaterColor[2], 0.2f);
         }},
        {"displace d.tga more\nnormal\t  n.tga  \n",
         [](const strtexturepaths& d) {
             EXPECT_STREQ(d.szDisplace, "d.tga") << "the first word only";
             EXPECT_STREQ(d.szNormal, "n.tga") << "the rest of the line without its blanks";
         }},
        {"2_sided\nadd_water_param 3\nanimation_speed fast\nunknown 7\n",
         [](const strtexturepaths& d) {
             EXPECT_TRUE(d.b2Sided);
             EXPECT_FLOAT_EQ(d.fAddWaterHeight, 3.0f);
             EXPECT_FLOAT_EQ(d.fAnimationSpeed, 0.0f) << "text that is no number";
         }},
        {"transparent\nadditive",
         [](const strtexturepaths& d) {
             // A description script must finish with a line end, or its last keyword is lost; the
             // reader of the substitute lists does take such a line.
             EXPECT_TRUE(d.bTransparent);
             EXPECT_FALSE(d.bAdditive) << "a last line without a line end is not read";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const strtexturepaths* d = Describe(std::string("texture rock.tga\n") + c.lines);
        ASSERT_NE(d, nullptr);
        c.check(*d);
    }
}

// Every number of a description lands in the range its use can take: a value beyond it is clamped
// to its end; one that is not finite (too large for a double), and a density that is not positive,
// is refused with the field's default. Text that is no number ("nan", "inf") reads as 0.
TEST_F(TextureScripts, NumbersOutOfTheirRangeAreClampedOrRefused) {
    using Field = float strtexturepaths::*;
    // Each row names the field its line must fill through a pointer to member, so one loop serves
    // them all. Clamping or refusing turns on the double: 1e300 fits, so detail_density becomes
    // the upper end 1024, while 1e999 overflows and leaves the default 16. A density also refuses
    // 0 and less, so -1 gives Multitexture_Density_R its default 1, but 1e-30 is positive and
    // rises to 1 / 1024. bump_height is no density, so -2 goes to its lower end 0 and not to its
    // default 1.
    const struct {
        const char* line;
        Field field;
        float expected;
    } cases[] = {
        {"texture_density 4", &strtexturepaths::fTextureDensity, 4.0f},
        {"texture_density 0", &strtexturepaths::fTextureDensity, 0.0f},
        {"texture_density -3", &strtexturepaths::fTextureDensity, 0.0f},
        {"texture_density nan", &strtexturepaths::fTextureDensity, 0.0f},
        {"texture_density 1e30", &strtexturepaths::fTextureDensity, 1024.0f},
        {"texture_density 1e-30", &strtexturepaths::fTextureDensity, 1.0f / 1024.0f},
        {"detail_density 0", &strtexturepaths::fDetailDensity, 16.0f},
        {"detail_density -inf", &strtexturepaths::fDetailDensity, 16.0f},
        {"detail_density 1e999", &strtexturepaths::fDetailDensity, 16.0f},
        {"detail_density 1e300", &strtexturepaths::fDetailDensity, 1024.0f},
        {"Multitexture_Density_R -1", &strtexturepaths::fMultitextureDensityR, 1.0f},
        {"Multitexture_Density_G inf", &strtexturepaths::fMultitextureDensityG, 1.0f},
        {"Multitexture_Density_B 5000", &strtexturepaths::fMultitextureDensityB, 1024.0f},
        {"add_water_density 0", &strtexturepaths::fAddWaterDensity, 1.0f},
        {"appear_distance -50", &strtexturepaths::fAppearDistance, 0.0f},
        {"appear_distance 1e30", &strtexturepaths::fAppearDistance, 1.0e6f},
        {"appear_distance 120", &strtexturepaths::fAppearDistance, 120.0f},
        {"bump_height 1e999", &strtexturepaths::fBumpHeight, 1.0f},
        {"bump_height -2", &strtexturepaths::fBumpHeight, 0.0f},
        {"bump_height 1e9", &strtexturepaths::fBumpHeight, 16.0f},
        {"normal_density 0.5", &strtexturepaths::fNormalDensity, 0.5f},
        {"normal_density -1e30", &strtexturepaths::fNormalDensity, 0.0f},
        {"lava_speed_up 1e30", &strtexturepaths::fLavaSpeedUp, 1024.0f},
        {"lava_speed_down -4", &strtexturepaths::fLavaSpeedDown, 0.0f},
        {"lava_map_coef -1e999", &strtexturepaths::fLavaMapCoef, 1.0f},
        {"lava_map_coef nan", &strtexturepaths::fLavaMapCoef, 0.0f},
        {"water_height -1e30", &strtexturepaths::fWaterHeight, -1.0e6f},
        {"water_height -3", &strtexturepaths::fWaterHeight, -3.0f},
        {"water_transparent 7", &strtexturepaths::fWaterTransparent, 1.0f},
        {"water_transparent -7", &strtexturepaths::fWaterTransparent, 0.0f},
        {"water_fog_far 1e999", &strtexturepaths::fWaterFogFar, 20000.0f},
        {"water_fog_near -10", &strtexturepaths::fWaterFogNear, 0.0f},
        {"add_water_param 1e30", &strtexturepaths::fAddWaterHeight, 1.0e6f},
        {"animation_speed -1", &strtexturepaths::fAnimationSpeed, 0.0f},
        {"specular 1e30 1e999", &strtexturepaths::fSpecularPower, 1024.0f},
        {"specular 1e30 1e999", &strtexturepaths::fSpecularCone, 24.0f},
        {"specular -2 -2", &strtexturepaths::fSpecularCone, 0.0f},
    };
    for (const auto& c : cases) {
        const strtexturepaths* d = Describe(std::string("texture rock.tga\n") + c.line + "\n");
        ASSERT_NE(d, nullptr);
        EXPECT_FLOAT_EQ(d->*c.field, c.expected) << c.line;
    }
    // Colour parts are clamped to 0..255 before the division by 255. The last row goes past the
    // range of a 32-bit integer on both sides: it must end at 1 and 0, not wrap round to some
    // other value.
    const struct {
        const char* line;
        float red, green, blue;
    } colours[] = {
        {"water_color 999999 -5 128", 1.0f, 0.0f, 128.0f / 255.0f},
        {"water_color nan 99999999999 -99999999999", 0.0f, 1.0f, 0.0f},
    };
    for (const auto& c : colours) {
        const strtexturepaths* d = Describe(std::string("texture rock.tga\n") + c.line + "\n");
        ASSERT_NE(d, nullptr);
        EXPECT_FLOAT_EQ(d->vWaterColor[0], c.red) << c.line;
        EXPECT_FLOAT_EQ(d->vWaterColor[1], c.green) << c.line;
        EXPECT_FLOAT_EQ(d->vWaterColor[2], c.blue) << c.line;
    }
}

TEST_F(TextureScripts, GrowIsIgnoredWithoutLightAndFramesStopAt127) {
    std::string script = "texture rock.tga\ngrow g.tga\n";
    // Three frames more than fit: f0 to f126 fill the 127 places and f127 to f129 are dropped. The
    // frame files need not exist, since only their names are kept at this point.
    for (int i = 0; i < 130; ++i) script += "animation_frame f" + std::to_string(i) + ".tga\n";
    // The mode has to be set before the script is read, because grow is dropped during reading;
    // m_saved puts the setting back.
    Settings.NoLightMode = true;
    const strtexturepaths* d = Describe(script);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->szGrow, "");
    EXPECT_EQ(d->iNumFrames, MAX_TEXTURE_FRAMES);
    EXPECT_STREQ(d->pFrameNames[126], "f126.tga");
}

TEST_F(TextureScripts, EntriesForMissingOrDescribedFilesAreReported) {
    // Scripts in scripts/textures are read as well, after scripts/textures.txt, so this entry is
    // the second one for rock.tga: it gives the material and keeps the additive flag of the first.
    m_dir.Write("scripts/textures/more.txt", "texture rock.tga\nmetal\n");
    const strtexturepaths* d =
        Describe("texture nothing.tga\nwater\ntexture rock\nstain\ntexture rock.tga\nadditive\n");
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->bWater) << "lines of a missing texture are ignored";
    EXPECT_FALSE(d->bStain) << "a name without an extension finds nothing";
    EXPECT_TRUE(d->bAdditive);
    EXPECT_EQ(d->iMaterial, 1) << "the second entry adds to the first";
    const std::string text = testsupport::ConsoleText();
    // The Polish messages say that a texture is missing though it has a description, and that this
    // is a further entry for the same texture, with the script it stands in.
    EXPECT_NE(text.find("nothing.tga - tekstury nie ma, a jest opis!"), std::string::npos) << text;
    EXPECT_NE(text.find("rock.tga - Kolejny wpis (scripts\\textures\\more.txt)"), std::string::npos) << text;
}

TEST_F(TextureScripts, TheWalkTakesTexturesOnlyAndStopsAtABadName) {
    m_dir.Write("a/rock.dds", "DDS ");
    m_dir.Write("notes.txt", "x");
    m_dir.Write("rock.bmp", "BM");
    Describe("texture rock.tga\nadditive\nmetal\n");
    const strtexturepaths* tga = Renderer.m_pTexturePaths;
    ASSERT_NE(tga, nullptr);
    EXPECT_STREQ(tga->szFileName, "rock.tga") << "the last file found heads the list";
    ASSERT_NE(tga->pNext, nullptr);
    EXPECT_EQ(tga->pNext->pNext, nullptr) << "other files make no record";
    // The ".dds" record stands in for the ".tga" one and takes its surface kind.
    const strtexturepaths* d = Renderer.FindTextureDescription("ROCK.xyz");
    // The extension and the letter case of the asked name play no part, so ROCK.xyz reaches the
    // record that stands for the name. The script lines went to rock.tga; linking carried additive
    // over to the .dds record but not the metal material.
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->szFullPath, ".\\a\\rock.dds");
    EXPECT_TRUE(d->bAdditive);
    EXPECT_EQ(d->iMaterial, 0) << "its other values stay its own";
    EXPECT_EQ(Renderer.FindTextureDescription("roc"), nullptr);
    EXPECT_FALSE(Engine.m_bQuitRequested);

    m_dir.Write("new textures/x.tga", kPixel);
    Renderer.LoadTextureList();
    EXPECT_TRUE(Engine.m_bQuitRequested);
    EXPECT_NE(m_dir.Read("!error.txt").find(".\\new textures\\x.tga"), std::string::npos);
    EXPECT_EQ(Renderer.FindTextureDescription("x.tga"), nullptr);
}

// The table read again finds each name's new record, and none for a file gone; of two files of
// one name in other letter cases the one heading the list is found, whichever case is asked.
TEST_F(TextureScripts, ATableReadAgainFindsWhatItsFilesAreNow) {
    m_dir.Write("a/rock.tga", kPixel);
    m_dir.Write("a/gone.tga", kPixel);
    Describe("", "other.tga");
    ASSERT_NE(Renderer.FindTextureDescription("gone.tga"), nullptr);
    ASSERT_NE(Renderer.FindTextureDescription("Rock.tga"), nullptr);

    std::filesystem::remove(m_dir.Path() / "a/gone.tga");
    std::filesystem::remove(m_dir.Path() / "a/rock.tga");
    m_dir.Write("b/ROCK.tga", kPixel);
    m_dir.Write("c/Rock.tga", kPixel);
    Renderer.LoadTextureList();
    Renderer.LinkTgaDdsDescriptions();
    EXPECT_EQ(Renderer.FindTextureDescription("gone.tga"), nullptr);
    const strtexturepaths* head = nullptr;
    // New records go to the head of the list, so the first match is the file found last. Which
    // folder that is depends on the order of the walk, so the path check below accepts either.
    for (const strtexturepaths* r = Renderer.m_pTexturePaths; r && !head; r = r->pNext)
        if (StrCmpNoCase(r->szName, "rock") == 0) head = r;
    ASSERT_NE(head, nullptr);
    for (const char* asked : {"rock.tga", "ROCK.TGA", "rOcK.dds"})
        EXPECT_EQ(Renderer.FindTextureDescription(asked), head) << asked;
    EXPECT_TRUE(std::string(head->szFullPath) == ".\\b\\ROCK.tga" || std::string(head->szFullPath) == ".\\c\\Rock.tga")
        << head->szFullPath;
}

TEST_F(TextureScripts, LoadedTexturesTakeTheirDescriptionAndCompanions) {
    // The picture is two pixels wide where its companions have one, so the width of 2 below shows
    // that the mesh's texture got its own image. It lies in maps while the mesh asks for a bare
    // name, which only the description's path can resolve.
    m_dir.Write("maps/rock.tga", rendertest::Tga(2, 1, {0xFF808080u, 0xFF808080u}));
    m_dir.Write("maps/rock_normal.tga", kPixel);
    m_dir.Write("maps/det.tga", kPixel);
    m_dir.Write("maps/f1.tga", kPixel);
    m_dir.Write("rock.x", rendertest::QuadX("rock.tga"));
    // The normal map is not named in the entry of rock.tga: it is found by its _normal ending, and
    // it is described itself. The detail map and the frame are named by keywords.
    m_dir.Write("scripts/textures.txt",
                "texture rock.tga\nspecular 3\nsand\ndetail det.tga\nanimation_frame f1.tga\n"
                "texture rock_normal.tga\ntexture det.tga\ntexture f1.tga\n");
    Renderer.LoadTextureList();
    Renderer.LinkTgaDdsDescriptions();
    EMesh mesh;
    ASSERT_TRUE(mesh.Create("rock.x"));
    const strtexture* t = Renderer.GetTextureRecord(mesh.m_hTextures[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->m_pTexture, nullptr) << "loaded from the description's path";
    EXPECT_FALSE(Engine.m_bQuitRequested);
    EXPECT_EQ(t->m_iWidth, 2);
    EXPECT_TRUE(t->m_bSpecular);
    EXPECT_FLOAT_EQ(t->m_fSpecularPower, 3.0f);
    EXPECT_EQ(t->m_iMaterial, 3);
    EXPECT_FALSE(t->m_bDoNotRender);
    ASSERT_NE(t->m_pNormal, nullptr) << "the described \"_normal\" file";
    EXPECT_TRUE(t->m_pNormal->m_bDoNotRender);
    ASSERT_NE(t->m_pDetail, nullptr);
    EXPECT_TRUE(t->m_pDetail->m_bDoNotRender);
    EXPECT_TRUE(t->m_bAnimated);
    // The count covers the extra frames only; the texture's own image is not among them.
    EXPECT_EQ(t->m_iNumFrames, 1);
    ASSERT_NE(t->m_pFrames[0], nullptr);
    EXPECT_STREQ(t->m_pFrames[0]->m_szName, "f1.tga");
    mesh.Destroy();
}

TEST_F(TextureScripts, SubstitutesAreFoundByNameWithoutExtension) {
    Renderer.DeleteTextureSubstitutes();
    std::string script = "substitute early.tga\ntexture man.tga\nsubstitute a.tga\ntexture Girl.tga\n";
    // Four more than a record holds: g0 to g30 make 31, and the rest are dropped without spoiling
    // the entry that follows.
    for (int i = 0; i < 35; ++i) script += "substitute g" + std::to_string(i) + ".tga\n";
    script += "texture abc\nsubstitute last.tga";
    m_dir.Write("scripts/texture_substitutes.txt", script);
    Renderer.LoadTextureSubstitutes();
    const strtexturesubstitutes* man = Renderer.FindTextureSubstitutes("MAN.dds");
    ASSERT_NE(man, nullptr);
    EXPECT_EQ(man->iNumSubstitutes, 1) << "a substitute before any texture is ignored";
    EXPECT_STREQ(man->szSubstitutes[0], "a.tga");
    const strtexturesubstitutes* girl = Renderer.FindTextureSubstitutes("girl.tga");
    ASSERT_NE(girl, nullptr);
    EXPECT_EQ(girl->iNumSubstitutes, 31);
    EXPECT_STREQ(girl->szSubstitutes[30], "g30.tga");
    // The record for abc does exist, as the list head shows next; only the lookup of such a short
    // name gives nothing.
    EXPECT_EQ(Renderer.FindTextureSubstitutes("abc"), nullptr) << "names of three characters";
    const strtexturesubstitutes* head = Renderer.m_pTextureSubstitutes;
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->szName, "abc") << "short names are kept whole";
    EXPECT_STREQ(head->szSubstitutes[0], "last.tga") << "the last line is read";
}

TEST_F(TextureScripts, ReportsListUndescribedAndDuplicatedFilesOnce) {
    m_dir.Write("a/rock.tga", kPixel);
    m_dir.Write("b/rock.dds", "DDS ");
    m_dir.Write("sand.tga", kPixel);
    // sand.tga is the described one, so the first report leaves it out; no other file shares its
    // name, so the second does too.
    Describe("texture sand.tga\n", "rock.tga");
    Settings.RaportUndefinedTextures = Settings.RaportDoubleTextures = true;
    Renderer.Update();
    EXPECT_FALSE(Settings.RaportUndefinedTextures);
    EXPECT_FALSE(Settings.RaportDoubleTextures);
    EXPECT_EQ(m_dir.Read("UndefinedTextures.txt"),
              "Textures not defined in scripts:\n \n.\\rock.tga\n.\\b\\rock.dds\n.\\a\\rock.tga\n");
    // Each record is compared with those after it in the list, regardless of extension. So three
    // files named rock give two groups: the first with all three, then the second with the third;
    // the last has nothing after it.
    EXPECT_EQ(m_dir.Read("DoubleTextures.txt"),
              "Duplicated textures:\n \n"
              " \n0: Found duplicated texture:\n.\\rock.tga\n.\\b\\rock.dds\n.\\a\\rock.tga\n"
              " \n0: Found duplicated texture:\n.\\b\\rock.dds\n.\\a\\rock.tga\n");

    std::filesystem::remove(m_dir.Path() / "UndefinedTextures.txt");
    // This makes a folder with the report's name, so that the report file cannot be opened.
    m_dir.Write("UndefinedTextures.txt/keep", "x");
    Settings.RaportUndefinedTextures = true;
    Renderer.ReportUndefinedTextures();
    EXPECT_TRUE(Settings.RaportUndefinedTextures) << "no report, so the request stands";
}

}  // namespace
