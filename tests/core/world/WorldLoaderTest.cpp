/*
 * Runs small world texts through the global WorldMgr and checks what they leave in Engine, Env,
 * BezierMgr, LensFlare and Console. A test hands its text to Load, which writes it into a scoped
 * work directory and starts the loader; the test then looks objects up by name and compares their
 * fields. A load adds to the objects already present, so the fixture deletes objects and Bezier
 * nodes after each test. Sky lights, fog and the lens flare script are not reset by the fixture,
 * so a test that reads them has to set them itself. The last test applies the same rules to a
 * world file kept with the game data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/BezierMgr.h"
#include "core/Console.h"
#include "core/Helpers.h"
#include "core/ObjectParams.h"
#include "core/Engine.h"
#include "core/Settings.h"
#include "core/WorldMgr.h"
#include "game/MainGame.h"
#include "render/Env.h"
#include "render/LensFlare.h"
#include "render/Mesh.h"
#include "render/Projector.h"
#include "support/TestSupport.h"
#include "platform/win32/Win32Files.h"

namespace {

const float kPi = 3.14159265f;

struct WorldLoader : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings savedSettings;

    void SetUp() override {
        // The three files have the same content, so a visibility blocker can differ from an
        // ordinary mesh by its path alone. The worlds below write that path with a backslash and
        // in lower case, which names the same file on Windows.
        for (const char* mesh : {"a.x", "b.x", "other/VISIBILITY_BLOCKER.X"}) dir.Write(mesh, testsupport::kMeshX);
        Console.ClearOutput();
    }
    void TearDown() override {
        // Engine and BezierMgr are globals: an object left here would be found by name in the next
        // test, and MissingFileCreatesNothing needs an empty table.
        Engine.DeleteAllObjects();
        BezierMgr.DeleteAllNodes();
    }
    // Writes the text first, because the loader takes a file name and not a string. With the
    // default name the Bezier file that belongs to the world is w.bzr. Calling it twice in a test
    // keeps the objects of the first load.
    bool Load(const std::string& text, const char* name = "w.w") {
        dir.Write(name, text);
        return WorldMgr.LoadWorld(name);
    }
    // Gives null when no object has the name; several tests rely on this to show that a line made
    // nothing.
    static HOBJECT Find(const char* name) { return Engine.FindObject(name, true); }
    // The vector has no value until the engine fills it, so the callers check the handle before
    // they ask for a position.
    static D3DXVECTOR3 Position(HOBJECT o) {
        D3DXVECTOR3 p;
        Engine.GetPosition(o, &p);
        return p;
    }
};

// The fog line splits the text. Before it, xpos 5 reaches "first"; after it, xpos 99 is dropped,
// yet sector_idx, ambient_light_idx and fog_idx still reach "first" because no new object line has
// replaced it.
TEST_F(WorldLoader, WorldKeywordsEndTheObjectSectionButNotTheCurrentObject) {
    ASSERT_TRUE(
        Load("mesh a.x\nname first\nxpos 5\nfog 255 1000 10 1\nxpos 99\nsector_idx 7\n"
             "ambient_light_idx 7\nfog_idx 2\n"));
    HOBJECT o = Find("first");
    ASSERT_NE(o, nullptr);
    EXPECT_FLOAT_EQ(Position(o).x, 5.0f) << "xpos after fog is ignored";
    EXPECT_EQ(o->m_iSector, 7) << "the current object still takes its own keywords";
    // 7 is past the last ambient slot and becomes 3, while the fog index 2 is in range and stays
    // as written.
    EXPECT_EQ(o->m_iAmbientSlot, 3);
    EXPECT_EQ(o->m_iFogSlot, 2);
    EXPECT_TRUE(Env.IsFogEnabled());
    float far = 0.0f;
    Env.GetFogFar(&far, 0);
    EXPECT_FLOAT_EQ(far, 1000.0f);
}

// The line "mesh x" is the subtle one: it makes no object and the name after it is lost, but
// sector_idx 4 still lands on "spaced", the object that was current before it.
TEST_F(WorldLoader, ObjectLinesAndTheirValueRules) {
    ASSERT_TRUE(
        Load("   mesh a.x\nname spaced\nambient_light_idx -1\nrotation_angles 10 90 0\n"
             "mesh x\nname ignored\nsector_idx 4\n"
             "projector\nname proj\ncone 90\n"
             "light\nname lamp\npower 3.5\ndiffuse 1 0.5 0.25\n"
             "skylight_color 3 255\nskylight_color 2 65280\n"));
    HOBJECT spaced = Find("spaced");
    ASSERT_NE(spaced, nullptr) << "blanks before the keyword";
    // A negative index is brought to slot 3 as well, so -1 and 7 end in the same place.
    EXPECT_EQ(spaced->m_iAmbientSlot, 3);
    EXPECT_EQ(spaced->m_iSector, 4) << "a too-short mesh line keeps the previous object current";
    EXPECT_EQ(Find("ignored"), nullptr);
    // The object holds its renderable by a base type; the cast holds because a mesh line made this
    // object.
    const EMesh* mesh = static_cast<const EMesh*>(spaced->m_pRenderable);
    EXPECT_FLOAT_EQ(mesh->m_vRotationAngles.x, 10.0f);
    EXPECT_FLOAT_EQ(mesh->m_vRotationAngles.y, 90.0f);
    // Yaw 90 degrees turns the front axis from +z to +x; pitch 10 tips it down by 10 degrees.
    EXPECT_NEAR(spaced->m_Orientation.m_vFront[0], std::cos(10 * kPi / 180), 1e-4);
    // Front z is cos 10 times cos 90, which is 0 but for rounding, hence the tolerance.
    EXPECT_NEAR(spaced->m_Orientation.m_vFront[2], 0.0f, 1e-4);
    EXPECT_TRUE(spaced->m_bBaseOrientationSet);

    HOBJECT proj = Find("proj");
    ASSERT_NE(proj, nullptr);
    EXPECT_FLOAT_EQ(static_cast<const EProjector*>(proj->m_pRenderable)->m_fConeDegrees, 90.0f);
    // The projector keeps the cone in degrees as written, the object keeps it in radians: 90
    // becomes about 1.5708.
    EXPECT_NEAR(proj->m_fCone, kPi / 2, 1e-5);
    HOBJECT lamp = Find("lamp");
    ASSERT_NE(lamp, nullptr);
    // One power line sets both the current power and the base power.
    EXPECT_FLOAT_EQ(lamp->m_fLightPower, 3.5f);
    EXPECT_FLOAT_EQ(lamp->m_fLightPowerBase, 3.5f);
    EXPECT_FLOAT_EQ(lamp->m_vDiffuse.z, 0.25f);
    uint32_t colour = 0;
    Env.GetSkyLightColour(2, &colour);
    // The line for light 3 is out of range and changes nothing; the line for light 2 stores 65280,
    // which is 0xFF00.
    EXPECT_EQ(colour, 65280u);
}

// The name and xpos after the blocker belong to the blocker and go with it. The next mesh line
// starts a normal object, so "kept" shows that removing the blocker does not disturb what follows.
TEST_F(WorldLoader, VisibilityBlockerTakesItsLinesAndLeavesTheTable) {
    ASSERT_TRUE(Load("mesh other\\visibility_blocker.x\nname blocker\nxpos 5\nmesh a.x\nname kept\n"));
    EXPECT_EQ(Find("blocker"), nullptr);
    EXPECT_NE(Find("kept"), nullptr);
    // SetUp emptied the console, so text in either of these last two lines was written since then.
    EXPECT_NE(std::string(Console.GetLine(126)) + Console.GetLine(127), "");
}

// Blockers anywhere among the meshes leave the table, also the last mesh slots used.
TEST_F(WorldLoader, EveryVisibilityBlockerLeavesTheTable) {
    ASSERT_TRUE(
        Load("mesh a.x\nname gone\nmesh a.x\nname kept\nmesh other\\visibility_blocker.x\n"
             "mesh other\\visibility_blocker.x\n"));
    // Deleting "gone" leaves a gap in front of "kept", so the second load starts from a table with
    // a hole in it and not from a packed one.
    Engine.DeleteObject(Find("gone"));
    // Counted after the deletion. The second load has three mesh lines, two of them blockers, so
    // the total may grow by one.
    const int before = Engine.m_iTotalObjects;
    ASSERT_TRUE(Load("mesh other\\visibility_blocker.x\nmesh b.x\nname later\nmesh other\\visibility_blocker.x\n"));
    EXPECT_NE(Find("kept"), nullptr);
    EXPECT_NE(Find("later"), nullptr);
    EXPECT_EQ(Engine.m_iTotalObjects, before + 1) << "each blocker left the table";
}

TEST_F(WorldLoader, LongLinesSplitAtThreeThousandCharacters) {
    // "mesh a.x " has 9 characters with its trailing blank; 2991 more blanks make exactly 3000,
    // which puts the X at position 3001.
    std::string longLine = "mesh a.x " + std::string(3000 - 9, ' ');
    longLine += "Xmesh b.x";  // character 3001 is dropped, the rest is read as the next line
    ASSERT_TRUE(Load(longLine + "\nname second\n"));
    HOBJECT second = Find("second");
    ASSERT_NE(second, nullptr);
    // The file name tells which mesh took the name: without the split, "second" would be the a.x
    // object.
    EXPECT_STREQ(second->m_szFileName, "b.x");
}

// The Bezier name comes from the world name with the part after the dot replaced: w.w leads to
// w.bzr. The test does not name the Bezier file in the world text.
TEST_F(WorldLoader, BezierFileSitsBesideTheWorldFile) {
    dir.Write("w.bzr", "bezier_node start\nnr 1\npos 0 0 0\n");
    ASSERT_TRUE(Load("fog0 0 100 1\n"));
    EXPECT_NE(BezierMgr.FindNode("start"), nullptr);
    // Removes the nodes of the first file, so the second load starts without them.
    BezierMgr.DeleteAllNodes();
    dir.Write("bzr", "bezier_node plain\nnr 1\n");
    ASSERT_TRUE(Load("farz 900\n", "noextension"));
    EXPECT_NE(BezierMgr.FindNode("plain"), nullptr) << "a name without '.' loads the file named bzr";
}

TEST_F(WorldLoader, LensFlareScriptNameIsBounded) {
    ASSERT_TRUE(Load("lensflare_script " + std::string(400, 'n') + "\n"));
    // A name of 400 characters is cut to its first 255, not refused.
    EXPECT_EQ(std::strlen(LensFlare.GetScriptName()), 255u);
}

// Numbers at and beyond the limits of their types: integers saturate, 32-bit masks and colours keep
// their bit pattern, floats too large for a float and "nan" read as 0, indexes out of range are ignored.
TEST_F(WorldLoader, NumbersAtTheLimitsSaturateAndAreRangeChecked) {
    // Written before Load, which reads it together with w.w. Here nr is above the int range,
    // next_in_path_nr is one below it, and 1e400 is too large even for a double.
    dir.Write("w.bzr",
              "bezier_node big\nnr 99999999999\nnext_in_path_nr -2147483649\npos 1e39 3e38 nan\n"
              "pause_pause_time 1e400\n");
    // Light 1 gets 255 first so that the bad light numbers at the end have a value to spoil.
    // 4294967298 is 2 to the power 32 plus 2: a reader that kept just the low 32 bits would take
    // it for light 2 and store the power 9.
    ASSERT_TRUE(
        Load("skylight_color 1 255\n"
             "mesh a.x\nname limits\n"
             "sector_idx 2147483648\nenv_texture_idx -99999999999\nambient_light_idx -2147483648\n"
             "fog_idx 2147483647\nflags 4294967295\nflag2 99999999999\n"
             "pesel 4294967296 2147483648 -2147483649\n"
             "xpos 1e39\nypos 3e38\nzpos nan\n"
             "death_params_1 1 0 0 0 0 0 0 0 0 0 1e39\ndeath_params_pane_crash_params 2147483648\n"
             "bezier_moving_____params0 -2147483649 1 1e400 1e300\n"
             "fog 99999999999 1e39 -2147483648 -2147483648\n"
             "skylight_color 2147483648 0\nskylight_color -4294967298 0\nskylight_power 4294967298 9\n"));
    HOBJECT o = Find("limits");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->m_iSector, INT32_MAX);
    EXPECT_EQ(o->m_iEnvTexture, INT32_MIN);
    // Both ends of the int range fall outside the slots, and both are brought to slot 3.
    EXPECT_EQ(o->m_iAmbientSlot, 3);
    EXPECT_EQ(o->m_iFogSlot, 3);
    // 4294967295 fits in 32 bits exactly and 99999999999 does not, yet both give all bits set.
    // Masks must therefore not stop at the signed maximum.
    EXPECT_EQ(o->m_dwFlags, 0xFFFFFFFFu);
    EXPECT_EQ(o->m_dwFlags2, 0xFFFFFFFFu);
    // One line feeds three fields with different limits: the first saturates as unsigned, the
    // second at the top of int and the third at its bottom.
    EXPECT_EQ(o->m_dwCreateTime, 0xFFFFFFFFu);
    EXPECT_EQ(o->m_iCreateRandom, INT32_MAX);
    EXPECT_EQ(o->m_iCreateSlot, INT32_MIN);
    const D3DXVECTOR3 p = Position(o);
    // The largest float is about 3.4e38, so 1e39 reads as 0 while 3e38 is kept.
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 3e38f);
    EXPECT_EQ(p.z, 0.0f);
    EDeathParams death;
    Engine.GetDeathParams(o, &death);
    EXPECT_EQ(death.PaneCrash.iParam0, INT32_MAX);
    EXPECT_EQ(death.fHitPoints, 0.0f);
    EBezierMovingParams bezier;
    Engine.GetBezierMovingParams(o, &bezier);
    EXPECT_EQ(bezier.iLaps, INT32_MIN);
    // These two fields are doubles: 1e400 is beyond them and reads as 0, but 1e300 is kept
    // although a float could not hold it.
    EXPECT_EQ(bezier.dStartPause, 0.0);
    EXPECT_EQ(bezier.dLapPause, 1e300);
    uint32_t fog = 0;
    Env.GetFogColour(&fog, 0);
    EXPECT_EQ(fog, 0xFFFFFFFFu);
    // Starts at -1 so that the 0 checked below must have come from the call.
    float far = -1.0f;
    Env.GetFogFar(&far, 0);
    EXPECT_EQ(far, 0.0f);
    EXPECT_TRUE(Env.IsFogEnabled()) << "-2147483648 is a non-zero flag";
    uint32_t sky = 0;
    Env.GetSkyLightColour(1, &sky);
    EXPECT_EQ(sky, 255u) << "light numbers beyond int are no light 0..2: the lines are ignored";
    for (float power : Env.m_fSkyLightPower) EXPECT_NE(power, 9.0f);

    const BezierNode* node = BezierMgr.FindNode("big");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->iNr, INT32_MAX);
    EXPECT_EQ(node->iNextInPathNr, INT32_MIN);
    EXPECT_EQ(node->vPos.x, 0.0f);
    EXPECT_EQ(node->vPos.y, 3e38f);
    EXPECT_EQ(node->dPauseTime, 0.0);
}

// Each object type takes its own section's keywords and ignores the others' (a keyword of another
// type, or after a world keyword that ends the section); the keywords with a prefix row of their own
// go to their row.
TEST_F(WorldLoader, SectionKeywordsApplyByTheTypeOfTheLastObjectLine) {
    ASSERT_TRUE(
        Load("mesh a.x\nname m\nland_mine 2\ncone 45\nrange 5\ndiffuse 0.125 0.125 0.125\n"
             "invisible_in_edytor 1\n"
             "sound_for_mesh 12.5 bang.wav\nsound_for_mes_ifset armed\npath_generation 1 2 3 4 5\n"
             "mesh_light_control_params 1\nmesh_light_control2_light 40 far\nmesh_light_control2_light 3 lamp\n"
             "object_light_control2_light 32 too_far\nmesh_light_control_light1 second lamp\n"
             "projector\nname p\nland_mine 1\ncone 45\nrange 7\nprojector_direction_width 2.5\n"
             "surface_distance 0.75\nshadow_map_size 512\n"
             "light\nname l\nrotation_angles 10 20 30\ndiffuse 0.5 0.25 1\npower 4\nlight_linear_scatter 1\n"
             "ignore_calculating_player_visibility 1\nfarz 500\nrange 9\nsector_idx 6\n"));
    HOBJECT m = Find("m");
    HOBJECT p = Find("p");
    HOBJECT l = Find("l");
    // The handles are dereferenced from here on, so a missing object has to end the test now.
    ASSERT_TRUE(m && p && l);

    EXPECT_EQ(m->m_bLandMine, 1);
    // Compared with the refused value, so the check does not depend on what range a mesh starts
    // with.
    EXPECT_NE(m->m_fRange, 5.0f) << "range is a light's and a projector's";
    EXPECT_NE(m->m_vDiffuse.x, 0.125f) << "diffuse is a light's";
    uint32_t category = 0;
    Engine.GetCategory(m, &category);
    // invisible_in_edytor sets this bit; the mask leaves the other category bits out of the check.
    EXPECT_EQ(category & 0x80000u, 0x80000u);
    char file[256] = {}, condition[64] = {};
    float range = 0.0f;
    Engine.GetAttachedSound(m, file, sizeof file, &range, condition, sizeof condition);
    EXPECT_STREQ(file, "bang.wav");
    EXPECT_FLOAT_EQ(range, 12.5f);
    EXPECT_STREQ(condition, "armed");
    PathGenerationParams path;
    Engine.GetPathGenerationParams(m, &path);
    // The five numbers of path_generation go out in order: 1 switches it on, 2, 3 and 4 fill
    // fParams[0] to fParams[2], and 5 becomes iParam.
    EXPECT_TRUE(path.bEnabled);
    EXPECT_FLOAT_EQ(path.fParams[0], 2.0f);
    EXPECT_FLOAT_EQ(path.fParams[2], 4.0f);
    EXPECT_EQ(path.iParam, 5);
    ELightControlParams lights;
    Engine.GetLightControlParams(m, &lights);
    // With mesh_light_control2_light the slot is the first number of the line, with
    // mesh_light_control_light1 it is the end of the keyword. The rest of the line is the name, so
    // "second lamp" keeps its blank.
    EXPECT_STREQ(lights.szLights[3], "lamp");
    EXPECT_STREQ(lights.szLights[1], "second lamp");
    bool mesha = false, obiekt = false;
    for (int i = 0; i < CONSOLE_LINES; ++i) {
        // Slots 40 and 32 are both refused, each with its own message. The whole console is
        // searched because other output may stand between them.
        const std::string text = Console.GetLine(i);
        mesha = mesha || text == "ERROR: blad w pliku *.w, zly numer swiatla na mesha...";
        obiekt = obiekt || text == "ERROR: blad w pliku *.w, zly numer swiatla na obiekt...";
    }
    EXPECT_TRUE(mesha);
    EXPECT_TRUE(obiekt);

    EXPECT_EQ(p->m_bLandMine, 0) << "land_mine is a mesh's";
    const EProjector* projector = static_cast<const EProjector*>(p->m_pRenderable);
    EXPECT_FLOAT_EQ(projector->m_fConeDegrees, 45.0f);
    EXPECT_NEAR(p->m_fCone, 45.0f * kPi / 180.0f, 1e-5);
    EXPECT_FLOAT_EQ(p->m_fRange, 7.0f);
    EXPECT_FLOAT_EQ(p->m_fProjectorWidth, 2.5f);
    EXPECT_FLOAT_EQ(p->m_fSurfaceDistance, 0.75f);
    EXPECT_EQ(projector->m_iTextureSize, 512);

    EXPECT_FALSE(l->m_bBaseOrientationSet) << "rotation_angles is not a light's";
    EXPECT_FLOAT_EQ(l->m_vDiffuse.y, 0.25f);
    EXPECT_FLOAT_EQ(l->m_fLightPower, 4.0f);
    EXPECT_EQ(l->m_bLinearScatter, 1);
    EXPECT_EQ(l->m_bIgnorePlayerVisibility, 1);
    // The light had no range line before farz, so 320 is the range it was made with. sector_idx,
    // also after farz, still applies.
    EXPECT_FLOAT_EQ(l->m_fRange, 320.0f) << "range after farz is ignored";
    EXPECT_EQ(l->m_iSector, 6);
}

// Mesh and sky-mesh names of a world that lead outside the data directory are refused before any
// reader opens them: the objects are not made, as for missing files.
TEST_F(WorldLoader, NamesLeadingOutsideTheDataDirectoryAreTreatedAsMissing) {
    // This mesh really exists one level above the data directory, so a failure to make the object
    // comes from the refusal and not from a missing file.
    dir.Write("outside.x", testsupport::kMeshX);
    dir.Write("data/a.x", testsupport::kMeshX);
    ASSERT_TRUE(SetCurrentDirectory("data"));
    // The names resolve against the current directory, now data. "data\..\..\outside.x" begins
    // like a name inside but climbs out again, so a check of the first part alone would let it
    // through. Load is not used, as it would write w.w one level too high.
    dir.Write("data/w.w",
              "mesh ..\\outside.x\nname out\nmesh a.x\nname in\nmesh data\\..\\..\\outside.x\nname up\n"
              "sky_mesh ..\\outside.x\n");
    ForgetRefusedDataPaths();  // the world starts
    EXPECT_TRUE(WorldMgr.LoadWorld("w.w"));
    EXPECT_NE(Find("in"), nullptr);
    EXPECT_EQ(Find("out"), nullptr);
    EXPECT_EQ(Find("up"), nullptr);
    EXPECT_EQ(Env.GetSkyDome(), nullptr);
    EXPECT_TRUE(testsupport::ConsoleHas("Refused a name outside the data directory: ..\\outside.x"));
    // Shows that the empty sky dome above was due to the name: the same call with a mesh inside
    // the directory does make one.
    Env.SetSkyMesh("a.x");
    EXPECT_NE(Env.GetSkyDome(), nullptr) << "a sky mesh inside is made";
    // TearDown deletes objects and nodes but not the sky mesh.
    Env.DeleteSkyMesh();
    // The current directory belongs to the whole process, so it is set back for later tests. The
    // checks in between do not end the test, so this line is reached even when one fails.
    ASSERT_TRUE(SetCurrentDirectory(dir.Path().c_str()));
}

TEST_F(WorldLoader, MissingFileCreatesNothing) {
    EXPECT_FALSE(WorldMgr.LoadWorld("worlds\\missing.w"));
    EXPECT_EQ(Engine.m_iTotalObjects, 0);
}

// How a line's first word picks its row: any letter case, blanks before it, the whole word only,
// a row of its own before a prefix row it begins with; a parameter line keeps its own rule.
TEST_F(WorldLoader, KeywordsMatchWholeWordsInAnyCaseAndOwnRowsComeBeforePrefixRows) {
    // The fields are the expected state after the lines were applied to a fresh mesh named o. For
    // light0, null and "" differ: "" means the block exists but its slot 0 is empty.
    struct Case {
        std::string lines;
        float xpos;
        bool dying;
        const char* light0;  // null: no light-control block
        const char* message;
    };
    // "xposx" and "xpo" leave the 3 in place, but a bare "xpos" counts and reads as 0. The words
    // of 200 and 130 letters, the second ending in "xpos", are skipped without harming the next
    // line. A death_params_1 line may change case but not start with a blank.
    const Case cases[] = {
        {"XPOS 5\n", 5.0f, false, nullptr, nullptr},
        {" \t xpos 6\n", 6.0f, false, nullptr, nullptr},
        {"xpos 3\nxposx 5\nxpo 5\n", 3.0f, false, nullptr, nullptr},
        {"xpos 3\nxpos\n", 0.0f, false, nullptr, nullptr},
        {std::string(200, 'x') + " 1\n" + std::string(127, 'x') + "pos 1\nxpos 2\n", 2.0f, false, nullptr, nullptr},
        {"Death_Params_1 1 0 0 0 0 0 0 0 0 0 50\n", 0.0f, true, nullptr, nullptr},
        {" death_params_1 1 0 0 0 0 0 0 0 0 0 50\n", 0.0f, false, nullptr, nullptr},
        {"mesh_light_control_params 1\nMESH_LIGHT_CONTROL_LIGHT0 lamp\n", 0.0f, false, "lamp", nullptr},
        {"mesh_light_control_params 1\nmesh_light_control2_light 40 lamp\n", 0.0f, false, "",
         "ERROR: blad w pliku *.w, zly numer swiatla na mesha..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.substr(0, 60));
        Console.ClearOutput();
        ASSERT_TRUE(Load("mesh a.x\nname o\n" + c.lines));
        const HOBJECT o = Find("o");
        ASSERT_NE(o, nullptr);
        EXPECT_FLOAT_EQ(Position(o).x, c.xpos);
        // A mesh without death parameters has no block at all, so the pointer is tested before the
        // flag.
        EXPECT_EQ(o->m_pDeathParams != nullptr && o->m_pDeathParams->bEnabled, c.dying);
        if (c.light0) {
            ASSERT_NE(o->m_pLightControlParams, nullptr);
            EXPECT_STREQ(o->m_pLightControlParams->szLights[0], c.light0);
        } else {
            EXPECT_EQ(o->m_pLightControlParams, nullptr);
        }
        // A case without a message asks for "ERROR" instead and expects not to find it.
        EXPECT_EQ(testsupport::ConsoleHas(c.message ? c.message : "ERROR"), c.message != nullptr);
        // The next case uses the name o again and must not find this object.
        Engine.DeleteAllObjects();
    }
}

// The committed edge-case world, each of its lines held to the rule it is there for.
TEST_F(WorldLoader, EdgeCaseWorldKeepsEachLinesRule) {
    // Opened as binary so that the loader gets the line endings exactly as the file has them.
    std::ifstream committed(std::string(KESTRIN_DATA_DIR) + "/worlds/edge_cases.w", std::ios::binary);
    ASSERT_TRUE(committed) << "the build's copy of data/worlds/edge_cases.w";
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(committed)), std::istreambuf_iterator<char>());
    // The world names meshes that SetUp does not write.
    for (const char* mesh : {"prefabs/trasa/droga_nocenter.x", "prefabs/other/VISIBILITY_BLOCKER.X"})
        dir.Write(mesh, testsupport::kMeshX);
    // Earlier tests store colours in lights 1 and 2. Without this reset the zeros expected below
    // could fail for a reason outside this world.
    for (uint32_t light = 0; light < 3; ++light) Env.SetSkyLightColour(light, 0);
    ASSERT_TRUE(Load(text, "edge_cases.w"));

    // What the loader made: two meshes, the projector and the light; the blocker left the table.
    std::vector<HOBJECT> meshes, projectors, lights;
    for (EObject& o : Engine.m_Objects) {
        if (!o.m_bFromWorldFile) continue;
        if (o.m_iType == OT_MESH && o.m_pRenderable) meshes.push_back(&o);
        if (o.m_iType == OT_PROJECTOR) projectors.push_back(&o);
        if (o.m_iType == OT_LIGHT) lights.push_back(&o);
    }
    // These counts must hold before the lists are indexed below.
    ASSERT_EQ(meshes.size(), 2u) << "the title line and the too-short mesh line make nothing";
    ASSERT_EQ(projectors.size(), 1u);
    ASSERT_EQ(lights.size(), 1u);

    const HOBJECT spaced = Find("blanks_before_keyword");
    ASSERT_EQ(spaced, meshes[0]) << "blanks before the keyword";
    EXPECT_FLOAT_EQ(Position(spaced).x, 0.0f) << "xpos after fog is ignored";
    EXPECT_EQ(spaced->m_iSector, 7) << "the current object still takes its own keywords after fog";
    EXPECT_EQ(Find("still_blanks_before_keyword"), nullptr) << "a too-short mesh line names nothing";
    float far = 0.0f;
    Env.GetFogFar(&far, 0);
    EXPECT_FLOAT_EQ(far, 100.0f);
    EXPECT_FALSE(Env.IsFogEnabled());

    // This mesh has no name, so it is reached by its place in the table.
    const HOBJECT road = meshes[1];
    EXPECT_STREQ(road->m_szName, "");
    EXPECT_EQ(road->m_iAmbientSlot, 3) << "a slot past the last is the last";
    EXPECT_EQ(road->m_iFogSlot, 2);
    EXPECT_NEAR(road->m_Orientation.m_vFront[0], std::cos(10 * kPi / 180), 1e-4);

    EXPECT_EQ(Find("blocker"), nullptr) << "a visibility blocker leaves the table, with its xpos";
    // An x of 5 on a remaining mesh would mean that the blocker's xpos line had gone to a
    // neighbour.
    for (HOBJECT m : meshes) EXPECT_NE(Position(m).x, 5.0f);

    uint32_t colour[3] = {};
    for (uint32_t light = 0; light < 3; ++light) Env.GetSkyLightColour(light, &colour[light]);
    EXPECT_EQ(colour[0], 0u) << "sky light 3 is past the last: its line is ignored";
    EXPECT_EQ(colour[1], 0u);
    EXPECT_EQ(colour[2], 65280u);
    EXPECT_NEAR(projectors[0]->m_fCone, kPi / 2, 1e-5);
    EXPECT_FLOAT_EQ(lights[0]->m_fLightPower, 3.5f);
    EXPECT_STREQ(LensFlare.GetScriptName(), "scripts\\lensflare\\sun.txt");
}

}
