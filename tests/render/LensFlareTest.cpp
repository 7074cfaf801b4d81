/*
 * Checks when the lens flare loads, shows and hides, using a small script and white textures
 * written to a temporary folder. The fixture puts the camera at the origin looking along +z and
 * saves the environment's flare direction. A test then names a script, loads it, places the sun
 * and calls Update, reading the result from the flare's elements, shown state and flash strength.
 * The flare, environment and engine are globals shared by the tests, so teardown has to undo what
 * a test set.
 */
#include <cmath>

#include "core/Object.h"
#include "render/Env.h"
#include "render/FXTestSupport.h"
#include "render/LensFlare.h"
#include "render/SpriteMgr.h"
#include "platform/win32/Win32Files.h"

namespace {

// Eleven elements of the flare, each of the test's white texture, brightness 1, axis position i,
// size 0.01 and additive.
std::string FlareScript() {
    std::string s;
    for (int i = 0; i < LENS_FLARE_ELEMENTS; ++i) s += "a.tga\n1\n" + std::to_string(i) + "\n0.01\n1\n";
    return s;
}

class Flare : public ::testing::Test {
protected:
    void SetUp() override {
        m_race.Enter();
        m_dir.Write("a.tga", fxtest::WhiteTga());
        m_dir.Write("bialy.tga", fxtest::WhiteTga());
        m_dir.Write("flara.txt", FlareScript());
        SpriteMgr.Init();
        m_savedDirection = Env.GetLensFlareDirection();
    }
    void TearDown() override {
        // These globals outlive the test. Without the cleared script name, a later test that loads
        // without naming a script would find this one.
        LensFlare.Unload();
        LensFlare.SetScriptName("");
        Env.SetLensFlareDirection(&m_savedDirection);
        SpriteMgr.DeleteAll();
        m_race.Leave();
    }
    // The sun in the given direction (the flare's direction points from the sun to the eye).
    static void Sun(const D3DXVECTOR3& towardsSun) {
        // The setter takes a pointer, so the negated vector needs a name. A sun at (0, 0, 1) is
        // stored as (0, 0, -1).
        const D3DXVECTOR3 d = -towardsSun;
        Env.SetLensFlareDirection(&d);
    }
    // An element that does not exist counts as not shown, so this also works while no flare is
    // loaded.
    static bool Shown(int i) { return LensFlare.GetElement(i) && (LensFlare.GetElement(i)->m_dwFlags & 1); }

    testsupport::ScopedWorkDir m_dir;
    fxtest::RaceState m_race;
    D3DXVECTOR3 m_savedDirection;
};

TEST_F(Flare, TheSunStraightAheadShowsTheChainAtFullIntensity) {
    LensFlare.SetScriptName("flara.txt");
    LensFlare.Load();
    ASSERT_TRUE(LensFlare.IsLoaded());
    for (int i = 0; i < LENS_FLARE_ELEMENTS; ++i) EXPECT_FALSE(Shown(i)) << "hidden after loading";
    D3DXVECTOR3 scale;
    Engine.GetScale(LensFlare.GetElement(3), &scale);
    // The script gives size 0.01, so the expected scale is 0.01 * 128 * 40 = 51.2.
    EXPECT_NEAR(scale.x, 0.01f * 128 * 40, 1e-3f) << "the sun itself is forty times larger";

    Sun(D3DXVECTOR3(0, 0, 1));
    LensFlare.Update();
    ASSERT_TRUE(LensFlare.IsShown());
    EXPECT_NEAR(LensFlare.GetFlashStrength(), 0.75f, 1e-4f);
    const HOBJECT sun = LensFlare.GetElement(3);
    // That is 1536 along the view axis, past the fixture's far plane of 1000.
    EXPECT_NEAR(sun->m_vPosition.z, 32.0f * 48.0f, 1e-2f);
    EXPECT_EQ(sun->m_pSprite->dwColour, 0xFFFFFFFFu);
}

TEST_F(Flare, BehindTheCameraOrCoveredTheFlareHides) {
    LensFlare.SetScriptName("flara.txt");
    LensFlare.Load();
    Sun(D3DXVECTOR3(0, 0, 1));
    LensFlare.Update();
    ASSERT_TRUE(LensFlare.IsShown());

    Sun(D3DXVECTOR3(0, 0, -1));
    LensFlare.Update();
    EXPECT_FALSE(LensFlare.IsShown()) << "sun behind the camera";
    EXPECT_FLOAT_EQ(LensFlare.GetFlashStrength(), 0.0f);

    m_dir.Write("box.x", testsupport::kMeshX);
    EObjectDesc wall;
    wall.iType = OT_MESH;
    std::snprintf(wall.szFileName, sizeof wall.szFileName, "box.x");
    wall.vPosition = D3DXVECTOR3(0, 0, 20);
    wall.vScale = D3DXVECTOR3(50, 50, 50);
    HOBJECT box = Engine.AddObject(&wall);
    ASSERT_NE(box, nullptr);
    Sun(D3DXVECTOR3(0, 0, 1));
    // One update now spans the whole 0.1 s; the 0.02 s frame set by Enter would need several.
    Engine.m_fFrameTime = 0.1f;
    LensFlare.Update();
    EXPECT_FALSE(LensFlare.IsShown()) << "covered: hidden within 0.1 s";

    // Uncovered, it shows again within 0.1 s; the test ends so, since the flare keeps its last look
    // at the sun past its unloading.
    Engine.DeleteObject(box);
    LensFlare.Update();
    EXPECT_TRUE(LensFlare.IsShown()) << "uncovered: shown within 0.1 s";
}

TEST_F(Flare, AScriptOutsideTheDataDirectoryIsNotRead) {
    // Both textures exist in the new working directory, so their absence cannot be why the load is
    // refused.
    m_dir.Write("data/a.tga", fxtest::WhiteTga());
    m_dir.Write("data/bialy.tga", fxtest::WhiteTga());
    ASSERT_TRUE(SetCurrentDirectory("data"));
    LensFlare.SetScriptName("..\\flara.txt");
    LensFlare.Load();
    EXPECT_FALSE(LensFlare.IsLoaded());
    // The working directory belongs to the process, so it is put back before teardown.
    ASSERT_TRUE(SetCurrentDirectory(m_dir.Path().c_str()));
}

TEST_F(Flare, AWorldWithoutAScriptHasNoFlare) {
    LensFlare.Load();
    EXPECT_FALSE(LensFlare.IsLoaded());
    Sun(D3DXVECTOR3(0, 0, 1));
    LensFlare.Update();
    for (int i = 0; i < LENS_FLARE_ELEMENTS; ++i) EXPECT_EQ(LensFlare.GetElement(i), nullptr);
    LensFlare.SetScriptName("missing.txt");
    LensFlare.Load();
    EXPECT_FALSE(LensFlare.IsLoaded());

    LensFlare.SetScriptName("flara.txt");
    LensFlare.Load();
    ASSERT_TRUE(LensFlare.IsLoaded());
    // Unload also forgets the script name, so the Load after it has nothing to read.
    LensFlare.Unload();
    LensFlare.Load();
    EXPECT_FALSE(LensFlare.IsLoaded()) << "the next world without a script has no flare";
}

}  // namespace
