#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/BezierMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Settings.h"
#include "core/WorldMgr.h"
#include "game/MainGame.h"
#include "render/Env.h"
#include "render/LensFlare.h"
#include "render/Mesh.h"
#include "render/Projector.h"
#include "support/TestSupport.h"

namespace {

const float kPi = 3.14159265f;

struct WorldLoader : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    GlobalSettings savedSettings = Settings;

    void SetUp() override {
        for (const char* mesh : {"a.x", "b.x", "other/VISIBILITY_BLOCKER.X"}) dir.Write(mesh, testsupport::kMeshX);
        Console.ClearOutput();
    }
    void TearDown() override {
        Engine.DeleteAllObjects();
        BezierMgr.DeleteAllNodes();
        Settings = savedSettings;
    }
    bool Load(const std::string& text, const char* name = "w.w") {
        dir.Write(name, text);
        return WorldMgr.LoadWorld(name);
    }
    static HOBJECT Find(const char* name) { return Engine.FindObject(name, true); }
    static D3DXVECTOR3 Position(HOBJECT o) {
        D3DXVECTOR3 p;
        Engine.GetPosition(o, &p);
        return p;
    }
};

TEST_F(WorldLoader, WorldKeywordsEndTheObjectSectionButNotTheCurrentObject) {
    ASSERT_TRUE(Load("mesh a.x\nname first\nxpos 5\nfog 255 1000 10 1\nxpos 99\nsector_idx 7\n"
                     "ambient_light_idx 7\nfog_idx 2\n"));
    HOBJECT o = Find("first");
    ASSERT_NE(o, nullptr);
    EXPECT_FLOAT_EQ(Position(o).x, 5.0f) << "xpos after fog is ignored";
    EXPECT_EQ(o->m_iSector, 7) << "the current object still takes its own keywords";
    EXPECT_EQ(o->m_iAmbientSlot, 3);
    EXPECT_EQ(o->m_iFogSlot, 2);
    EXPECT_TRUE(Env.IsFogEnabled());
    float far = 0.0f;
    Env.GetFogFar(&far, 0);
    EXPECT_FLOAT_EQ(far, 1000.0f);
}

TEST_F(WorldLoader, ObjectLinesAndTheirValueRules) {
    ASSERT_TRUE(Load("   mesh a.x\nname spaced\nambient_light_idx -1\nrotation_angles 10 90 0\n"
                     "mesh x\nname ignored\nsector_idx 4\n"
                     "projector\nname proj\ncone 90\n"
                     "light\nname lamp\npower 3.5\ndiffuse 1 0.5 0.25\n"
                     "skylight_color 3 255\nskylight_color 2 65280\n"));
    HOBJECT spaced = Find("spaced");
    ASSERT_NE(spaced, nullptr) << "blanks before the keyword";
    EXPECT_EQ(spaced->m_iAmbientSlot, 3);
    EXPECT_EQ(spaced->m_iSector, 4) << "a too-short mesh line keeps the previous object current";
    EXPECT_EQ(Find("ignored"), nullptr);
    const EMesh* mesh = static_cast<const EMesh*>(spaced->m_pRenderable);
    EXPECT_FLOAT_EQ(mesh->m_vRotationAngles.x, 10.0f);
    EXPECT_FLOAT_EQ(mesh->m_vRotationAngles.y, 90.0f);
    // Yaw 90 degrees turns the front axis from +z to +x; pitch 10 tips it down by 10 degrees.
    EXPECT_NEAR(spaced->m_Orientation.m_vFront[0], std::cos(10 * kPi / 180), 1e-4);
    EXPECT_NEAR(spaced->m_Orientation.m_vFront[2], 0.0f, 1e-4);
    EXPECT_TRUE(spaced->m_bBaseOrientationSet);

    HOBJECT proj = Find("proj");
    ASSERT_NE(proj, nullptr);
    EXPECT_FLOAT_EQ(static_cast<const EProjector*>(proj->m_pRenderable)->m_fConeDegrees, 90.0f);
    EXPECT_NEAR(proj->m_fCone, kPi / 2, 1e-5);
    HOBJECT lamp = Find("lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_FLOAT_EQ(lamp->m_fLightPower, 3.5f);
    EXPECT_FLOAT_EQ(lamp->m_fLightPowerBase, 3.5f);
    EXPECT_FLOAT_EQ(lamp->m_vDiffuse.z, 0.25f);
    uint32_t colour = 0;
    Env.GetSkyLightColour(2, &colour);
    EXPECT_EQ(colour, 65280u);
}

TEST_F(WorldLoader, VisibilityBlockerTakesItsLinesAndLeavesTheTable) {
    ASSERT_TRUE(Load("mesh other\\visibility_blocker.x\nname blocker\nxpos 5\nmesh a.x\nname kept\n"));
    EXPECT_EQ(Find("blocker"), nullptr);
    EXPECT_NE(Find("kept"), nullptr);
    EXPECT_NE(std::string(Console.GetLine(126)) + Console.GetLine(127), "");
}

TEST_F(WorldLoader, LongLinesSplitAtThreeThousandCharacters) {
    std::string longLine = "mesh a.x " + std::string(3000 - 9, ' ');
    longLine += "Xmesh b.x";  // character 3001 is dropped, the rest is read as the next line
    ASSERT_TRUE(Load(longLine + "\nname second\n"));
    HOBJECT second = Find("second");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->m_szFileName, "b.x");
}

TEST_F(WorldLoader, BezierFileSitsBesideTheWorldFile) {
    dir.Write("w.bzr", "bezier_node start\nnr 1\npos 0 0 0\n");
    ASSERT_TRUE(Load("fog0 0 100 1\n"));
    EXPECT_NE(BezierMgr.FindNode("start"), nullptr);
    BezierMgr.DeleteAllNodes();
    dir.Write("bzr", "bezier_node plain\nnr 1\n");
    ASSERT_TRUE(Load("farz 900\n", "noextension"));
    EXPECT_NE(BezierMgr.FindNode("plain"), nullptr) << "a name without '.' loads the file named bzr";
}

TEST_F(WorldLoader, LensFlareScriptNameIsBounded) {
    ASSERT_TRUE(Load("lensflare_script " + std::string(400, 'n') + "\n"));
    EXPECT_EQ(std::strlen(LensFlare.GetScriptName()), 255u);
}

TEST_F(WorldLoader, MissingFileCreatesNothing) {
    EXPECT_FALSE(WorldMgr.LoadWorld("worlds\\missing.w"));
    EXPECT_EQ(Engine.m_iTotalObjects, 0);
}

}
