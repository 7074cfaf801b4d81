#include <cstring>
#include <filesystem>

#include "core/Console.h"
#include "core/Helpers.h"
#include "render/FXTestSupport.h"

namespace {

using fxtest::FXFixture;

class FXDefs : public FXFixture {};

TEST_F(FXDefs, KeywordLinesFillTheFieldsAFileLeavesTheRestZero) {
    Def("smoke",
        "Type sprite\nFilename dym 1.tga\nColor 1 0.5\nMove TRUE\nAdditive 1\nMultiply yes\n"
        "Life_Time 2.5x\nGravity abc\nFade_Out\ttrue\n  Light_Sprite true\nunknown 5\nGrow 1\nGrow 3\n"
        "After 1.5 flash\nEvery 0.2 smoke_puff 0.1x\nFlat_Rotation true  \n");
    Def("x", "Type Particle\nSpinning_Sprite true\n");
    Load();
    const strFXDef* d = FX.FindDef("SMOKE");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->Name, "smoke");
    EXPECT_EQ(d->Type, FX_TYPE_SPRITE);
    EXPECT_STREQ(d->Filename, "dym 1.tga");
    EXPECT_EQ(d->Color, D3DXVECTOR3(1, 0.5f, 0));
    EXPECT_TRUE(d->Move);
    EXPECT_FALSE(d->Additive) << "only the word true switches a flag on";
    EXPECT_FALSE(d->Multiply);
    EXPECT_FLOAT_EQ(d->Life_Time, 2.5f);
    EXPECT_FLOAT_EQ(d->Gravity, 0.0f);
    EXPECT_TRUE(d->Fade_Out) << "a tab counts as a blank";
    EXPECT_FALSE(d->Light_Sprite) << "a line that begins with a blank matches no keyword";
    EXPECT_FLOAT_EQ(d->Grow, 3.0f) << "the last of a repeated keyword holds";
    EXPECT_TRUE(d->Flat_Rotation);
    EXPECT_FLOAT_EQ(d->AfterTime[0], 1.5f);
    EXPECT_STREQ(d->AfterName[0], "flash");
    EXPECT_FLOAT_EQ(d->AfterValue[0], 0.0f);
    EXPECT_FLOAT_EQ(d->EveryTime[0], 0.2f);
    EXPECT_STREQ(d->EveryName[0], "smoke_puff");
    EXPECT_FLOAT_EQ(d->EveryValue[0], 0.1f);
    EXPECT_EQ(d->AfterDef[0], nullptr) << "an unknown child name resolves to nothing";
    EXPECT_EQ(d->Scale, D3DXVECTOR3(0, 0, 0)) << "a file starts from zeros, not the defaults";

    const strFXDef* x = FX.FindDef("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->Type, FX_TYPE_EMITTER) << "an unknown type leaves the type as it was";
    EXPECT_FLOAT_EQ(x->Life_Time, 0.0f);
    EXPECT_FLOAT_EQ(x->Spinning_Speed, 0.0f);
    EXPECT_FLOAT_EQ(x->Animated_Sprite_FPS, 0.0f);
    EXPECT_FLOAT_EQ(x->Orientation.m_qRotation.w, 0.0f);
    EXPECT_EQ(FX.FindDef(""), nullptr);
    EXPECT_EQ(FX.FindDef(nullptr), nullptr);
}

TEST_F(FXDefs, EightChildrenOfEachKindAreKeptAndNamesResolveToTheFirstMatch) {
    std::string text;
    for (int i = 0; i < 9; ++i) text += "After " + std::to_string(i) + " child" + std::to_string(i) + "\n";
    text += "Every 0.5 Child\n";
    Def("parent", text);
    Def("child", "Life_Time 1\n");
    Def("CHILD", "Life_Time 2\n");
    Def("child0", "");
    Load();
    const strFXDef* p = FX.FindDef("parent");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->AfterName[7], "child7");
    for (int i = 0; i < FX_CHILDREN; ++i) EXPECT_FLOAT_EQ(p->AfterTime[i], static_cast<float>(i));
    EXPECT_EQ(p->AfterDef[0], FX.FindDef("child0"));
    EXPECT_EQ(p->AfterDef[1], nullptr);
    const strFXDef* first = nullptr;
    for (int i = MAX_FXCACHE - 1; i >= 0; --i)
        if (StrCmpNoCase(FX.GetDef(i)->Name, "child") == 0) first = FX.GetDef(i);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(p->EveryDef[0], first) << "names differing in case: the one loaded first";
    EXPECT_EQ(FX.FindDef("Child"), first);
}

TEST_F(FXDefs, TheTableHoldsThreeHundredTwentyDefinitionsAndReportsTheRest) {
    for (int i = 0; i < MAX_FXCACHE + 2; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "e%03d", i);
        Def(name, "Life_Time 1\n");
    }
    Load();
    EXPECT_NE(FX.FindDef("e319"), nullptr);
    EXPECT_EQ(FX.FindDef("e320"), nullptr);
    EXPECT_TRUE(testsupport::ConsoleHas("MAX_FXCACHE exceeded!"));
}

TEST_F(FXDefs, WithoutTheFolderNothingIsFoundByName) {
    Load();
    EXPECT_EQ(FX.AddFXByName("smoke", nullptr, nullptr), nullptr);
    EXPECT_TRUE(testsupport::ConsoleHas("Effect smoke not found"));
}

TEST_F(FXDefs, BloodDropListsSkipCommentsAndStopAtThirtyTwo) {
    std::string list = "// comment\n\n//x.tga\nkrew_a.tga   \n" + std::string(70, 'k') + ".tga\n";
    for (int i = 0; i < 40; ++i) list += "k" + std::to_string(i) + ".tga\n";
    m_dir.Write("scripts/BloodDrops.txt", list);
    m_dir.Write("scripts/BloodDropsOF.txt", "of.tga\n");
    Load();
    const strBloodDropList& first = FX.GetBloodDrops(0);
    ASSERT_EQ(first.m_iCount, MAX_BLOOD_DROPS);
    EXPECT_STREQ(first.m_szNames[0], "//x.tga");
    EXPECT_STREQ(first.m_szNames[1], "krew_a.tga");
    EXPECT_STREQ(first.m_szNames[2], "k0.tga") << "a name too long for its slot is refused";
    EXPECT_EQ(FX.GetBloodDrops(1).m_iCount, 1);

    std::filesystem::remove(m_dir.Path() / "scripts/BloodDrops.txt");
    Load();
    EXPECT_EQ(FX.GetBloodDrops(0).m_iCount, 0);
    EXPECT_EQ(FX.GetBloodDrops(1).m_iCount, 0) << "without the first list the second is not read";
}

TEST(FXDefRecord, DefaultsAndSetDefaultsKeepTheOrientation) {
    strFXDef d;
    EXPECT_EQ(d.Scale, D3DXVECTOR3(1, 1, 1));
    EXPECT_FLOAT_EQ(d.Life_Time, 1.0f);
    EXPECT_FLOAT_EQ(d.Spinning_Speed, 90.0f);
    EXPECT_FLOAT_EQ(d.Animated_Sprite_FPS, 25.0f);
    EXPECT_FLOAT_EQ(d.Orientation.m_qRotation.w, 1.0f);
    const float dir[3] = {1, 0, 0};
    d.Orientation.SetDirection(dir);
    d.Life_Time = 7;
    d.SetDefaults();
    EXPECT_FLOAT_EQ(d.Life_Time, 1.0f);
    EXPECT_FLOAT_EQ(d.Orientation.m_vFront[0], 1.0f);
}

}  // namespace
