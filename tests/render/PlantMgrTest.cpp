// Plants: the mask rule, generation over a forest-marked ground quad, the cache file's round trip and
// its refused forms, and the window fills around the camera.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/BezierMgr.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "render/Env.h"
#include "render/PlantMgr.h"
#include "platform/win32/TestControl.h"
#include "render/RenderFixture.h"
#include "support/TestSupport.h"

namespace {

using rendertest::SampleEffect;

// A 40 x 40 ground quad at y = 0 round the origin, facing up, textured with `texture`.
std::string GroundX(const std::string& texture) {
    return "xof 0303txt 0032\nMesh {\n 4; -20;0;-20;, -20;0;20;, 20;0;20;, 20;0;-20;;\n 2; 3;0,1,2;, 3;0,2,3;;\n"
           " MeshNormals { 1; 0;1;0;; 2; 3;0,0,0;, 3;0,0,0;; }\n"
           " MeshTextureCoords { 4; 0;1;, 0;0;, 1;0;, 1;1;; }\n"
           " MeshMaterialList { 1; 2; 0, 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"" +
           texture + "\"; } } }\n}\n";
}

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Header(int32_t version, int32_t cols, int32_t rows) {
    std::string h(PLANT_CACHE_HEADER_BYTES, '\0');
    std::memcpy(&h[0], &version, 4);
    const float size[3] = {4.0f * cols, 800.0f, 4.0f * rows};
    std::memcpy(&h[16], size, 12);
    std::memcpy(&h[28], &cols, 4);
    std::memcpy(&h[32], &rows, 4);
    return h;
}

TEST(PlantMask, ColourGivesTheKind) {
    const struct {
        D3DCOLOR colour;
        bool tree;
        int kind;
    } cases[] = {
        {0xFF00C8FFu, true, PLANT_TREE_SPRUCE},  // green is tested before blue
        {0xFF00C8FFu, false, PLANT_GRASS},       // odd cells only grow grass
        {0x00FF0000u, true, PLANT_TREE_LEAVES},  // trees whatever the alpha
        {0x000000FFu, true, PLANT_TREE_OAK},
        {0x7E7F7F7Fu, true, -1},            // alpha 126, no channel at 0x80
        {0x7F000000u, false, PLANT_GRASS},  // alpha 127
        {0x00000000u, false, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(PlantKindFromMask(c.colour, c.tree), c.kind) << std::hex << c.colour;
}

TEST(PlantMask, SquareOfACoordinate) {
    const struct {
        float x;
        int32_t square;
    } cases[] = {{-10.0f, -16},  // -10 is 4294967286 unsigned, 6 modulo 48; -48 likewise goes to -64
                 {0.0f, 0},     {47.9f, 0}, {48.0f, 48}, {100.0f, 96}, {-48.0f, -64}};
    for (const auto& c : cases) EXPECT_EQ(PlantSquareOf(c.x), c.square) << c.x;
}

class Plants : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        Settings.TextureQuality = 0;
        Settings.DrawPlants = true;
        // The probe draws through the camera's projection.
        Camera.SetFarZ(1000.0f);
        std::snprintf(Engine.m_szWorldName, sizeof Engine.m_szWorldName, "%s", "t.w");
    }
    void TearDown() override {
        PlantMgr.OnExitWorld();
        Engine.m_szWorldName[0] = '\0';
        m_saved.Restore();
        DeviceFixture::TearDown();
    }

    // A forest ground quad under a mask of one colour; the probe's effect from the sample data.
    HOBJECT MakeForest(D3DCOLOR mask, bool forest = true) {
        m_dir.Write("fx/ambient.fxc", SampleEffect("ambient.fxc"));
        EffectMgr.Init();
        m_dir.Write("ground.tga", rendertest::Tga(1, 1, {0xFF406020u}));
        m_dir.Write("zielenina.tga", rendertest::Tga(2, 2, {mask, mask, mask, mask}));
        m_dir.Write("ground.x", GroundX("ground.tga"));
        EObjectDesc desc;
        desc.iType = OT_MESH;
        std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", "ground.x");
        HOBJECT o = Engine.AddObject(&desc);
        if (strtexture* t = Renderer.FindTextureRecord("ground.tga")) t->m_bForest = forest ? 1 : 0;
        return o;
    }

    testsupport::ScopedSettings m_saved;
};

TEST_F(Plants, GroundUnderTheMaskGrowsTreesOnEvenCellsAndGrassElsewhereAndIsCached) {
    ASSERT_NE(MakeForest(0xFFFF0000u), nullptr);
    PlantMgr.OnEnterWorld();
    srand(7);
    const int drawAfter7 = rand();
    srand(7);
    PlantMgr.CreatePlants();
    // A visit that reads the cache draws nothing: generating leaves the game's sequence where it was.
    EXPECT_EQ(rand(), drawAfter7) << "generating draws none of the game's random numbers";
    ASSERT_EQ(PlantMgr.GetCols(), 1000u);
    ASSERT_EQ(PlantMgr.GetRows(), 500u);
    const strPlantCell* cells = PlantMgr.GetCells();
    int trees = 0, grass = 0;
    for (uint32_t r = 0; r < PlantMgr.GetRows(); ++r)
        for (uint32_t c = 0; c < PlantMgr.GetCols(); ++c) {
            const strPlantCell& p = cells[r * PlantMgr.GetCols() + c];
            if (!p.present) continue;
            ASSERT_LE(std::fabs(p.position[0]), 20.0f);
            ASSERT_LE(std::fabs(p.position[2]), 20.0f);
            if (r % 2 == 0 && c % 2 == 0) {
                ++trees;
                EXPECT_EQ(p.kind, PLANT_TREE_LEAVES);
                EXPECT_GE(p.size[1], 8.0f);
                EXPECT_LE(p.size[1], 14.4f);
                EXPECT_FLOAT_EQ(p.position[1], p.size[1] / 2.0f) << "a tree stands on the ground";
            } else {
                ++grass;
                EXPECT_EQ(p.kind, PLANT_GRASS);
                EXPECT_GE(p.size[0], 3.0f);
                EXPECT_LE(p.size[0], 5.0f);
                EXPECT_GE(p.size[1], 1.1f);
                EXPECT_LE(p.size[1], 2.1f);
                EXPECT_NEAR(std::hypot(p.direction[0], p.direction[2]), 1.0f, 1e-4f);
            }
        }
    EXPECT_GT(trees, 15);
    EXPECT_GT(grass, 50);
    EXPECT_EQ(PlantMgr.GetPlantCount(), static_cast<uint32_t>(trees + grass));
    EXPECT_EQ(std::filesystem::file_size("t.w.grs"), 24000036u);

    // The next visit reads the same plants back.
    std::vector<strPlantCell> before(cells, cells + 1000 * 500);
    Console.ClearOutput();
    srand(7);
    PlantMgr.CreatePlants();
    EXPECT_TRUE(testsupport::ConsoleHas("Data read"));
    EXPECT_EQ(rand(), drawAfter7);
    ASSERT_NE(PlantMgr.GetCells(), nullptr);
    EXPECT_EQ(std::memcmp(before.data(), PlantMgr.GetCells(), before.size() * sizeof(strPlantCell)), 0);
    EXPECT_EQ(PlantMgr.GetPlantCount(), static_cast<uint32_t>(trees + grass));

    // A cache cut short is deleted and generated again: the same plants, and a whole cache.
    std::filesystem::resize_file("t.w.grs", 24000036u / 2);
    srand(7);
    PlantMgr.CreatePlants();
    EXPECT_EQ(rand(), drawAfter7);
    ASSERT_NE(PlantMgr.GetCells(), nullptr);
    EXPECT_EQ(std::memcmp(before.data(), PlantMgr.GetCells(), before.size() * sizeof(strPlantCell)), 0);
    EXPECT_EQ(std::filesystem::file_size("t.w.grs"), 24000036u);
}

TEST_F(Plants, GroundNotMarkedAsForestOrAMaskWithoutAlphaGrowsNothing) {
    const struct {
        D3DCOLOR mask;
        bool forest;
    } cases[] = {{0xFFFFFFFFu, false}, {0x7E000000u, true}};
    for (const auto& c : cases) {
        ASSERT_NE(MakeForest(c.mask, c.forest), nullptr);
        PlantMgr.OnEnterWorld();
        std::remove("t.w.grs");
        PlantMgr.CreatePlants();
        ASSERT_NE(PlantMgr.GetCells(), nullptr);
        int present = 0, odd = 0;
        for (uint32_t r = 0; r < PlantMgr.GetRows(); ++r)
            for (uint32_t col = 0; col < PlantMgr.GetCols(); ++col) {
                present += PlantMgr.GetCells()[r * PlantMgr.GetCols() + col].present;
                odd += PlantMgr.GetCells()[r * PlantMgr.GetCols() + col].present && (r % 2 || col % 2);
            }
        EXPECT_EQ(odd, 0) << std::hex << c.mask;
        if (!c.forest) {
            EXPECT_EQ(present, 0);
        }
        EXPECT_TRUE(std::filesystem::exists("t.w.grs")) << "an empty grid is cached as well";
        PlantMgr.OnExitWorld();
        Engine.DeleteAllObjects();
    }
}

// A cache of another version is left to be overwritten; one whose size or counts do not match its
// header (cut short by a full disk or a killed run) is refused and deleted, so it is generated again.
TEST_F(Plants, CacheOfAnotherVersionIsRegeneratedAndDamagedCachesAreDeleted) {
    const int32_t cols = 3, rows = 2;
    std::string cell(PLANT_CELL_BYTES, '\0');
    cell[25] = 1;    // a tree
    cell[26] = 200;  // a rotation beyond the table
    cell[44] = 1;
    std::string badKind = cell;
    badKind[25] = 9;
    const std::string empty(PLANT_CELL_BYTES, '\0');
    const std::string whole = Header(7, cols, rows) + cell + badKind + empty + empty + empty + empty;
    const struct {
        std::string bytes;
        bool loads, kept;
    } cases[] = {
        {whole, true, true},
        {whole.substr(0, whole.size() - 1), false, false},  // short
        {Header(7, cols, rows) + cell + badKind, false, false},
        {whole + "x", false, false},  // longer than its header says
        {"", false, false},
        {Header(6, cols, rows), false, true},
        {Header(7, 5000, 1), false, false},
        {Header(7, 2000, 2000), false, false},
        {Header(7, -1, 2), false, false},
        {Header(7, cols, rows).substr(0, 20), false, false},
    };
    for (const auto& c : cases) {
        m_dir.Write("t.w.grs", c.bytes);
        Console.ClearOutput();
        EXPECT_EQ(PlantMgr.LoadCache(), c.loads) << c.bytes.size();
        EXPECT_EQ(m_dir.Exists("t.w.grs"), c.kept) << c.bytes.size();
        EXPECT_EQ(testsupport::ConsoleLines().size(), c.kept ? 0u : 1u) << "one line for a deleted cache";
        if (!c.loads) continue;
        EXPECT_EQ(PlantMgr.GetCols(), 3u);
        EXPECT_EQ(PlantMgr.GetPlantCount(), 1u);
        EXPECT_EQ(PlantMgr.GetCells()[0].rotation, 200 & 15);
        EXPECT_EQ(PlantMgr.GetCells()[1].present, 0) << "an unknown kind is no plant";
    }

    // A cache saved on a full disk is not written: the one before stays whole.
    m_dir.Write("t.w.grs", whole);
    ASSERT_TRUE(PlantMgr.LoadCache());
    testcontrol::Get().iDiskFreeBytes = 100;
    PlantMgr.SaveCache();
    testcontrol::Get().iDiskFreeBytes = -1;
    EXPECT_EQ(m_dir.Read("t.w.grs"), whole);

    ASSERT_NE(MakeForest(0x00000000u), nullptr);
    PlantMgr.OnEnterWorld();
    m_dir.Write("t.w.grs", Header(6, cols, rows));
    PlantMgr.CreatePlants();
    const std::string rewritten = ReadAll("t.w.grs");
    ASSERT_EQ(rewritten.size(), 24000036u) << "a cache of another version is generated again";
    int32_t version = 0;
    std::memcpy(&version, rewritten.data(), 4);
    EXPECT_EQ(version, PLANT_CACHE_VERSION);
}

TEST_F(Plants, WindowFillsFollowTheDistanceRuleAndOnlyANewSquareRefills) {
    const float centre[3] = {0, 0, 0}, size[3] = {4000, 800, 2000};
    PlantMgr.OnEnterWorld();
    PlantMgr.SetGrid(centre, size, 1000, 500);
    strPlantCell* cells = PlantMgr.GetCells();
    // Cell (c, r) lies at x = 4c - 2000, z = 4r - 1000. The camera stands at the origin.
    auto put = [&](uint32_t c, uint32_t r, uint8_t kind) {
        strPlantCell& p = cells[r * 1000 + c];
        p = strPlantCell{};
        p.present = 1;
        p.kind = kind;
        p.position[0] = 4.0f * c - 2000.0f;
        p.position[2] = 4.0f * r - 1000.0f;
        p.size[0] = p.size[1] = p.size[2] = kind == PLANT_GRASS ? 4.0f : 8.0f;
        p.direction[0] = 1.0f;
    };
    put(500, 250, PLANT_GRASS);             // at the camera
    put(500 + 37, 250 + 1, PLANT_GRASS);    // about 150 away, both indices odd: not drawn
    put(500 + 38, 250 + 1, PLANT_GRASS);    // about 150 away, one index odd: drawn
    put(500 + 72, 250, PLANT_TREE_LEAVES);  // 288 away: drawn
    put(500 + 78, 250, PLANT_TREE_LEAVES);  // 312 away: not drawn
    Camera.m_vPosition = D3DXVECTOR3(1.0f, 0.0f, 1.0f);
    PlantMgr.Update();
    EXPECT_EQ(PlantMgr.GetLastCellX(), 0);
    EXPECT_EQ(PlantMgr.GetGrassQuads(), 4u) << "two crossed quads for each of two grass cells";
    EXPECT_EQ(PlantMgr.GetTreeQuads(0), 3u) << "three quads for the near tree";

    put(500 + 2, 250, PLANT_GRASS);
    Camera.m_vPosition = D3DXVECTOR3(40.0f, 0.0f, 30.0f);
    PlantMgr.Update();
    EXPECT_EQ(PlantMgr.GetGrassQuads(), 4u) << "inside the same 48-unit square nothing is refilled";
    Camera.m_vPosition = D3DXVECTOR3(-10.0f, 0.0f, 1.0f);
    PlantMgr.Update();
    EXPECT_EQ(PlantMgr.GetLastCellX(), -16);
    EXPECT_EQ(PlantMgr.GetGrassQuads(), 6u);
}

// The race route keeps the plants off the road: nothing grows within 9 (across the ground, whatever
// the height) of the paths "0" and "1", here straight along z at x = 0 and, 10 above it, at x = 15.
TEST_F(Plants, NothingGrowsOnTheRoutePaths) {
    ASSERT_NE(MakeForest(0xFFFF0000u), nullptr);
    m_dir.Write(
        "route.bzr",
        "bezier_node 0\nnr 1\nnext_in_path_nr 2\npos 0 0 -30\nksztalt1 0 0 -10\nksztalt2 0 0 10\nvalues 10 0 0 0 0\n"
        "bezier_node 0_end\nnr 2\nnext_in_path_nr 99\npos 0 0 30\nksztalt1 0 0 30\nksztalt2 0 0 30\n"
        "values 10 0 0 0 0\n"
        "bezier_node 1\nnr 3\nnext_in_path_nr 4\npos 15 10 -30\nksztalt1 15 10 -10\nksztalt2 15 10 10\n"
        "values 10 0 0 0 0\n"
        "bezier_node 1_end\nnr 4\nnext_in_path_nr 99\npos 15 10 30\nksztalt1 15 10 30\nksztalt2 15 10 30\n"
        "values 10 0 0 0 0\n");
    ASSERT_TRUE(BezierMgr.LoadBezierFile("route.bzr"));
    PlantMgr.OnEnterWorld();
    PlantMgr.CreatePlants();
    ASSERT_NE(PlantMgr.GetCells(), nullptr);
    int kept = 0, onRoad = 0;
    for (uint32_t r = 0; r < PlantMgr.GetRows(); ++r)
        for (uint32_t c = 0; c < PlantMgr.GetCols(); ++c) {
            const strPlantCell& p = PlantMgr.GetCells()[r * PlantMgr.GetCols() + c];
            if (!p.present) continue;
            ++kept;
            // A margin of half a unit for the sampled nearest point of a path.
            if (std::fabs(p.position[0]) < 8.5f || std::fabs(p.position[0] - 15.0f) < 8.5f) ++onRoad;
        }
    EXPECT_EQ(onRoad, 0);
    EXPECT_GT(kept, 10) << "the ground away from the road, x below -9, still grows";
    BezierMgr.DeleteAllNodes();
}

}  // namespace
