/*
 * Writes effect definitions, text keys and blood drop lists into a scratch folder, loads them
 * through the global FX object and compares the resulting tables with the text. Def puts one
 * definition into the folder, Load reads the folder into the table, and FindDef or GetDef then
 * looks into it. Files have to be in place before Load, and tests that load again look their
 * definitions up again, since the table follows the files at each load. The last test needs no
 * files and checks the record's own defaults.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "core/Console.h"
#include "core/Helpers.h"
#include "core/TextMgr.h"
#include "render/FXTestSupport.h"

namespace {

using fxtest::FXFixture;

class FXDefs : public FXFixture {};

TEST_F(FXDefs, KeywordLinesFillTheFieldsAFileLeavesTheRestZero) {
    // Each odd line pins one parsing rule. A number is read up to the first character that does
    // not fit, so 2.5x is 2.5 and abc is 0; a missing third colour part is 0; blanks after true do
    // no harm.
    Def("smoke",
        "Type sprite\nFilename dym 1.tga\nColor 1 0.5\nMove TRUE\nAdditive 1\nMultiply yes\n"
        "Life_Time 2.5x\nGravity abc\nFade_Out\ttrue\n  Light_Sprite true\nunknown 5\nGrow 1\nGrow 3\n"
        "After 1.5 flash\nEvery 0.2 smoke_puff 0.1x\nFlat_Rotation true  \n");
    // The type word is unknown here, and the record starts from zeros, so the type stays at the
    // zero value, FX_TYPE_EMITTER. Spinning_Speed likewise stays 0 instead of taking the record's
    // default of 90.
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
    // Even the orientation is zeroed: w is 0, not the 1 of an identity quaternion.
    EXPECT_FLOAT_EQ(x->Orientation.m_qRotation.w, 0.0f);
    // Free slots have an empty name, so a search for an empty name must not stop at one of them.
    EXPECT_EQ(FX.FindDef(""), nullptr);
    EXPECT_EQ(FX.FindDef(nullptr), nullptr);
}

TEST_F(FXDefs, EightChildrenOfEachKindAreKeptAndNamesResolveToTheFirstMatch) {
    std::string text;
    // Nine After lines for eight places: child0 to child7 are kept and child8 is dropped.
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
    // child1 was named by the parent but has no file, so its name is kept while its pointer stays
    // null.
    EXPECT_EQ(p->AfterDef[1], nullptr);
    const strFXDef* first = nullptr;
    // Counting down makes the last assignment the lowest slot, which is the definition loaded
    // first. The test therefore does not assume which of the two spellings that is.
    for (int i = MAX_FXCACHE - 1; i >= 0; --i)
        if (StrCmpNoCase(FX.GetDef(i)->Name, "child") == 0) first = FX.GetDef(i);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(p->EveryDef[0], first) << "names differing in case: the one loaded first";
    EXPECT_EQ(FX.FindDef("Child"), first);
}

TEST_F(FXDefs, TheTableHoldsThreeHundredTwentyDefinitionsAndReportsTheRest) {
    // Two definitions more than the table holds. The zero-padded numbers make name order equal to
    // number order, so e319 is the last that fits and e320 the first left out.
    for (int i = 0; i < MAX_FXCACHE + 2; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "e%03d", i);
        Def(name, "Life_Time 1\n");
    }
    // Each load that meets the full table says so, also when the files are unchanged.
    for (int load = 0; load < 2; ++load) {
        Console.ClearOutput();
        Load();
        EXPECT_NE(FX.FindDef("e319"), nullptr);
        EXPECT_EQ(FX.FindDef("e320"), nullptr);
        EXPECT_TRUE(testsupport::ConsoleHas("MAX_FXCACHE exceeded!")) << load;
    }
}

// Definitions are kept between loads, but every load gives what the files say then: a file changed
// (to the same size), added or removed since the last load, in each step below.
TEST_F(FXDefs, EachLoadGivesTheFilesAsTheyAreThen) {
    // One state of the folder and what the load after it must give. The steps build on each other,
    // since each starts from what the previous load kept.
    struct Step {
        const char* a;  // the text of "a", or null for no file
        const char* b;
        float aLife;   // a's Life_Time after the load; -1 when there is no "a"
        bool bFindsA;  // b's first After child resolved to a
    };
    // In order: a alone; a changed and b added; nothing changed, where b must still find a; a
    // removed, where b's kept definition must lose its pointer; a back again, with b rewritten to
    // have no child.
    const Step steps[] = {
        {"Life_Time 1\n", nullptr, 1.0f, false},         {"Life_Time 3\n", "After 0 a 0\n", 3.0f, true},
        {"Life_Time 3\n", "After 0 a 0\n", 3.0f, true},  {nullptr, "After 0 a 0\n", -1.0f, false},
        {"Life_Time 5\n", "Life_Time 2\n", 5.0f, false},
    };
    for (const Step& s : steps) {
        const size_t index = static_cast<size_t>(&s - steps);
        // A null text removes the file. Removing one that does not exist is no error, as with b in
        // the first step.
        for (const auto& [name, text] : {std::pair{"a", s.a}, std::pair{"b", s.b}}) {
            if (text)
                Def(name, text);
            else
                std::filesystem::remove(m_dir.Path() / "afx" / (std::string(name) + ".afx"));
        }
        Load();
        const strFXDef* a = FX.FindDef("a");
        const strFXDef* b = FX.FindDef("b");
        ASSERT_EQ(a != nullptr, s.a != nullptr) << index;
        ASSERT_EQ(b != nullptr, s.b != nullptr) << index;
        if (a) {
            EXPECT_FLOAT_EQ(a->Life_Time, s.aLife) << index;
        }
        if (b) {
            EXPECT_EQ(b->AfterDef[0] != nullptr && b->AfterDef[0] == a, s.bFindsA) << index;
        }
        EXPECT_EQ(FX.GetKeptDefCount(), static_cast<size_t>((s.a != nullptr) + (s.b != nullptr)))
            << index << ": nothing is kept of a file that is gone";
        int named = 0;
        // Counts the slots in use, and checks that a free slot carries no life time or child name
        // over from an earlier load.
        for (int i = 0; i < MAX_FXCACHE; ++i) {
            const strFXDef* d = std::as_const(FX).GetDef(i);
            named += d->Name[0] != 0;
            if (!d->Name[0]) {
                EXPECT_TRUE(d->Life_Time == 0.0f && !d->AfterName[0][0]) << index << ": slot " << i << " is free";
            }
        }
        EXPECT_EQ(named, (s.a != nullptr) + (s.b != nullptr)) << index;
    }
    FX.ForgetKeptDefs();
    EXPECT_EQ(FX.GetKeptDefCount(), 0u);
}

// A load that finds a file unchanged gives the same definition as the load that read it first.
TEST_F(FXDefs, AnUnchangedFileGivesTheSameDefinitionAgain) {
    // The text mixes a CR LF line end, a tab and a repeated keyword, so that an unchanged file is
    // compared over these cases too. The Every child is the effect itself, which lets the pointer
    // be checked against d.
    Def("smoke",
        "Type sprite\r\nFilename dym 1.tga\nColor 1 0.5\nFade_Out\ttrue\nGrow 1\nGrow 3\n"
        "After 1.5 flash\nEvery 0.2 smoke 0.1x\nScale_Rand 1 2 3\n");
    strFXDef first;
    for (int load = 0; load < 3; ++load) {
        Load();
        const strFXDef* d = FX.FindDef("smoke");
        ASSERT_NE(d, nullptr);
        if (load == 0) {
            // Copies the record by value, because later loads fill the same table again and a
            // pointer into it could not serve as the reference.
            first = *d;
            continue;
        }
        EXPECT_STREQ(d->Name, first.Name);
        EXPECT_EQ(d->Type, first.Type);
        EXPECT_STREQ(d->Filename, first.Filename);
        EXPECT_EQ(d->Color, first.Color);
        EXPECT_EQ(d->Scale_Rand, first.Scale_Rand);
        EXPECT_EQ(d->Fade_Out, first.Fade_Out);
        EXPECT_FLOAT_EQ(d->Grow, first.Grow);
        EXPECT_STREQ(d->AfterName[0], first.AfterName[0]);
        EXPECT_FLOAT_EQ(d->AfterTime[0], first.AfterTime[0]);
        EXPECT_STREQ(d->EveryName[0], first.EveryName[0]);
        EXPECT_FLOAT_EQ(d->EveryValue[0], first.EveryValue[0]);
        EXPECT_EQ(d->EveryDef[0], d) << "children resolve into this load's table";
    }
}

// A key name in a definition takes the text table's text at each load, also when the file stays.
TEST_F(FXDefs, AKeyNameFollowsTheTextTable) {
    Def("named", "Filename >FXTEX\n");
    // The definition file stays the same while the key's text changes. A kept definition that
    // stored the replaced text would still answer one.tga on the second pass.
    for (const char* texture : {"one.tga", "two.tga"}) {
        m_dir.Write("keys.txt", std::string(">FXTEX ") + texture + "\n");
        TextMgr.Load("keys.txt");
        Load();
        const strFXDef* d = FX.FindDef("named");
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->Filename, texture);
    }
    // TextMgr is global, so the text keys from the start directory are loaded again for the tests
    // that follow.
    TextMgr.Load((std::filesystem::path(Console.GetStartDirectory()) / "scripts" / "text_keys.txt").c_str());
}

TEST_F(FXDefs, WithoutTheFolderNothingIsFoundByName) {
    Load();
    // An unknown name gives null, not the dummy particle.
    EXPECT_EQ(FX.AddFXByName("smoke", nullptr, nullptr), nullptr);
    EXPECT_TRUE(testsupport::ConsoleHas("Effect smoke not found"));
}

TEST_F(FXDefs, BloodDropListsSkipCommentsAndStopAtThirtyTwo) {
    // "// comment" and the empty line are skipped, but //x.tga counts as a name. Trailing blanks
    // are cut from krew_a.tga, and the name of 74 characters is left out, which puts k0.tga third.
    // The 40 names at the end run past the limit.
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

    // The second list is still on disk, so its count of 0 comes from the first list being gone.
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
    // SetDefaults resets the life time but leaves the orientation alone, so the direction set here
    // has to survive the call.
    d.Orientation.SetDirection(dir);
    d.Life_Time = 7;
    d.SetDefaults();
    EXPECT_FLOAT_EQ(d.Life_Time, 1.0f);
    EXPECT_FLOAT_EQ(d.Orientation.m_vFront[0], 1.0f);
}

}  // namespace
