// The cooked-mesh cache: file names, welding, the header check, and the file stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "physics/CookedMeshCache.h"
#include "physics/UserStream.h"
#include "platform/physx/NxCooking.h"
#include "platform/win32/TestControl.h"
#include "support/TestSupport.h"

namespace {

// Backslashes in the mesh path become underscores and the name ends at the first dot, so
// prefabs\a.b\c.x gives prefabs_a.bin. Two meshes can therefore get one name: prefabs\x_y.x and
// prefabs_x\y.x both give prefabs_x_y.bin. That is why a cache also has to be matched by the mesh
// path that IsCookedMeshCurrent takes.
TEST(CookedMeshCache, FileNameFromTheMeshPath) {
    const struct {
        const char* mesh;
        const char* cache;
    } cases[] = {
        {"prefabs\\trasa\\most.x", "!opt\\rigid_body_physics_parameters\\prefabs_trasa_most.bin"},
        {"prefabs\\a.b\\c.x", "!opt\\rigid_body_physics_parameters\\prefabs_a.bin"},
        {"prefabs\\x_y.x", "!opt\\rigid_body_physics_parameters\\prefabs_x_y.bin"},
        {"prefabs_x\\y.x", "!opt\\rigid_body_physics_parameters\\prefabs_x_y.bin"},
        {"", "!opt\\rigid_body_physics_parameters\\.bin"},
    };
    for (const auto& c : cases) {
        char out[300];
        GetCookedMeshFileName(c.mesh, out, sizeof out);
        EXPECT_STREQ(out, c.cache) << c.mesh;
    }
    // Bounded by the output's size, and a path longer than the 259 characters that count is cut.
    char small[12];
    // Twelve bytes hold eleven characters and the terminating zero, so the name stops inside the
    // folder part.
    GetCookedMeshFileName("prefabs\\trasa\\most.x", small, sizeof small);
    EXPECT_STREQ(small, "!opt\\rigid_");
    // The full name takes 35 + 259 + 4 = 298 characters, which fits the output of 400, so the cut
    // seen here comes from the limit on the path and not from the buffer.
    const std::string longPath(400, 'a');
    char out[400];
    GetCookedMeshFileName(longPath.c_str(), out, sizeof out);
    EXPECT_EQ(std::strlen(out), std::strlen("!opt\\rigid_body_physics_parameters\\") + 259 + 4);
}

TEST(CookedMeshCache, CoincidentVerticesAreWeldedToTheFirst) {
    const D3DXVECTOR3 vertices[5] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 0),
                                     D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1e-3f, 0, 0)};
    // Vertex 2 repeats vertex 0, while vertex 4 lies 1e-3 away and stays apart. The old indices 0
    // to 4 thus become 0, 1, 0, 2, 3, and these faces become 0 1 2 and 0 3 0. The second has lost
    // its area but is still kept, so the face count does not change.
    const uint16_t faces[6] = {2, 1, 3, 0, 4, 2};
    CookedMeshGeometry g;
    ASSERT_TRUE(WeldCookedMeshGeometry(vertices, 5, faces, 2, &g));
    ASSERT_EQ(g.vVertices.size(), 4u);
    EXPECT_EQ(g.vVertices[2], NxVec3(0, 1, 0));
    const NxU32 expected[6] = {0, 1, 2, 0, 3, 0};
    ASSERT_EQ(g.dwIndices.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g.dwIndices[i], expected[i]) << i;
    // Index 5 is one past the last of five vertices. The weld refuses the mesh and also empties
    // the geometry left in g by the call before.
    const uint16_t bad[3] = {0, 1, 5};
    EXPECT_FALSE(WeldCookedMeshGeometry(vertices, 5, bad, 1, &g));
    EXPECT_TRUE(g.vVertices.empty());
}

// The weld through cells gives what the plain search for the first kept vertex nearer than the weld
// distance gives: on a grid of many coincident and nearly coincident vertices (some just inside the
// distance across a cell's edge, some just outside), and with far and not-a-number positions.
TEST(CookedMeshCache, WeldingGivesThePlainSearchsVerticesAndIndices) {
    auto plain = [](const std::vector<D3DXVECTOR3>& v) {
        std::vector<NxVec3> kept;
        std::vector<NxU32> unique;
        for (const D3DXVECTOR3& p : v) {
            const NxVec3 q(p.x, p.y, p.z);
            // Stops at the first kept vertex that is not at least the weld distance away. A
            // distance that is not a number compares false as well, so such a vertex is joined to
            // kept vertex 0; the cell search has to give the same answer.
            size_t u = 0;
            while (u < kept.size() && kept[u].distance(q) >= 1e-8f) ++u;
            if (u == kept.size()) kept.push_back(q);
            unique.push_back(static_cast<NxU32>(u));
        }
        return std::make_pair(kept, unique);
    };
    std::vector<D3DXVECTOR3> grid;
    for (int z = 0; z < 30; ++z)
        for (int x = 0; x < 30; ++x) {
            // Columns are 0.7e-8 apart, below the weld distance of 1e-8, and rows are 0.25 apart,
            // so welding happens along x alone. In a row, x = 0 is kept and takes in 0.6e-8 and
            // 0.7e-8; 1.3e-8 is too far from it and becomes the next kept vertex. The result
            // depends on the order of the vertices.
            const float fx = x * 1e-8f * 0.7f, fz = z * 0.25f;
            grid.push_back(D3DXVECTOR3(fx, 0, fz));
            grid.push_back(D3DXVECTOR3(fx + 0.6e-8f, 0, fz));
            grid.push_back(D3DXVECTOR3(fx, 0, fz));
        }
    std::vector<D3DXVECTOR3> odd = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2e9f, 0, 0), D3DXVECTOR3(0, 0, 0),
                                    D3DXVECTOR3(1, 1, 1)};
    odd.push_back(D3DXVECTOR3(std::nanf(""), 0, 0));
    odd.push_back(D3DXVECTOR3(1, 1, 1));
    for (const std::vector<D3DXVECTOR3>* v : {&grid, &odd}) {
        // Consecutive triples use each vertex once, so comparing the face indices checks the index
        // given to each vertex. The grid has 30 * 30 * 3 = 2700 vertices, which fits 16-bit
        // indices.
        std::vector<uint16_t> faces;
        for (size_t i = 0; i + 2 < v->size(); i += 3)
            faces.insert(faces.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
        CookedMeshGeometry g;
        ASSERT_TRUE(WeldCookedMeshGeometry(v->data(), static_cast<uint32_t>(v->size()), faces.data(),
                                           static_cast<uint32_t>(faces.size() / 3), &g));
        const auto [kept, unique] = plain(*v);
        ASSERT_EQ(g.vVertices.size(), kept.size());
        // Compared byte for byte: a kept vertex has to be the first of its group unchanged, not an
        // average or a value that is merely close.
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(std::memcmp(&g.vVertices[i], &kept[i], sizeof kept[i]), 0) << i;
        for (size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(g.dwIndices[i], unique[faces[i]]) << i;
    }
    EXPECT_LT(plain(grid).first.size(), grid.size()) << "the grid welds some";
}

TEST(CookedMeshCache, WeldingTakesTheScaleAndTheSourceHashTellsGeometriesApart) {
    const D3DXVECTOR3 vertices[4] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1, 0, 1),
                                     D3DXVECTOR3(0, 0, 1)};
    const uint16_t faces[6] = {0, 2, 1, 0, 3, 2};
    const D3DXVECTOR3 scale(2, 3, 4);
    CookedMeshGeometry g;
    // The scale is applied axis by axis before the result is stored: (1, 0, 1) by (2, 3, 4) gives
    // (2, 0, 4).
    ASSERT_TRUE(WeldCookedMeshGeometry(vertices, 4, faces, 2, &g, &scale));
    EXPECT_EQ(g.vVertices[2], NxVec3(2, 0, 4));

    const D3DXVECTOR3 one(1, 1, 1);
    const uint64_t base = HashCookedMeshSource(vertices, 4, faces, 2, one);
    EXPECT_EQ(HashCookedMeshSource(vertices, 4, faces, 2, one), base);
    D3DXVECTOR3 moved[4] = {vertices[0], vertices[1], vertices[2], vertices[3]};
    moved[3].y = 1e-3f;
    // The same corners with two of them swapped in each face, which reverses the winding; the hash
    // must depend on the order of the indices and not just on the set of them.
    const uint16_t turned[6] = {0, 1, 2, 0, 2, 3};
    const uint64_t others[] = {
        HashCookedMeshSource(vertices, 4, faces, 2, scale),  // another scale
        HashCookedMeshSource(moved, 4, faces, 2, one),       // a vertex moved
        HashCookedMeshSource(vertices, 4, turned, 2, one),   // faces turned
        HashCookedMeshSource(vertices, 4, faces, 1, one),    // a face fewer
    };
    for (uint64_t other : others) EXPECT_NE(other, base);
}

// Gives each test a work directory with mesh.bin in it. SetUp welds a unit square of two faces and
// cooks it under the mesh path prefabs\Ground.x and the hash kSource, the two values a cache is
// later compared with.
class CookedFile : public ::testing::Test {
protected:
    void SetUp() override {
        const D3DXVECTOR3 v[4] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1, 0, 1),
                                  D3DXVECTOR3(0, 0, 1)};
        const uint16_t f[6] = {0, 2, 1, 0, 3, 2};
        ASSERT_TRUE(WeldCookedMeshGeometry(v, 4, f, 2, &geometry));
        Cook("mesh.bin", "prefabs\\Ground.x", geometry, kSource);
    }

    static constexpr uint64_t kSource = 0x1234567890ABCDEFull;

    // The description points into g without copying it, so g has to outlive the cooking call. The
    // stream is local, and the tests read the file after it has gone out of scope. A failed ASSERT
    // leaves just this function, but since it runs within SetUp, gtest then skips the test body.
    static void Cook(const char* path, const char* source, const CookedMeshGeometry& g, uint64_t sourceHash) {
        NxCookingInterface* cooking = NxGetCookingLib(NX_PHYSICS_SDK_VERSION);
        cooking->NxInitCooking();
        NxTriangleMeshDesc desc;
        desc.numVertices = static_cast<NxU32>(g.vVertices.size());
        desc.numTriangles = static_cast<NxU32>(g.dwIndices.size() / 3);
        // Both strides are 12 bytes: three floats to a point, three 32-bit indices to a triangle.
        desc.pointStrideBytes = 12;
        desc.triangleStrideBytes = 12;
        desc.points = g.vVertices.data();
        desc.triangles = g.dwIndices.data();
        desc.sourceName = source;
        desc.sourceHash = sourceHash;
        UserStream stream(path, false);
        ASSERT_TRUE(cooking->NxCookTriangleMesh(desc, stream));
    }

    testsupport::ScopedWorkDir dir;
    CookedMeshGeometry geometry;
};

TEST_F(CookedFile, HeaderNamesItsMeshAndSource) {
    EXPECT_TRUE(IsCookedMeshCurrent("mesh.bin", "prefabs\\Ground.x", kSource));
    EXPECT_TRUE(IsCookedMeshCurrent("MESH.BIN", "PREFABS\\ground.x", kSource));  // paths in any case
    EXPECT_FALSE(IsCookedMeshCurrent("mesh.bin", "prefabs\\ground2.x", kSource));
    EXPECT_FALSE(IsCookedMeshCurrent("missing.bin", "prefabs\\Ground.x", kSource));
    EXPECT_FALSE(IsCookedMeshCurrent("mesh.bin", "prefabs\\Ground.x", kSource + 1)) << "another source geometry";

    const std::string good = dir.Read("mesh.bin");
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"one byte more", good + "x"},
        {"cut short", good.substr(0, good.size() - 1)},
        {"header only", good.substr(0, 40)},
        {"empty", ""},
        {"magic", "X" + good.substr(1)},
        {"vertex count", good.substr(0, 27) + static_cast<char>(good[27] ^ 1) + good.substr(28)},
    };
    // Each damaged version is built from the good bytes and replaces the whole file, so the
    // damages do not add up. A file longer than expected is refused just like a shorter one.
    for (const auto& d : damaged) {
        dir.Write("mesh.bin", d.bytes);
        EXPECT_FALSE(IsCookedMeshCurrent("mesh.bin", "prefabs\\Ground.x", kSource)) << d.name;
    }
}

TEST_F(CookedFile, StreamReadsWhatItWroteAndZerosPastTheEnd) {
    {
        // The writer lives in a block of its own so that it is gone before the file is read.
        UserStream out("values.bin", false);
        ASSERT_NE(out.fp, nullptr);
        out.storeByte(0xAB).storeWord(0x1234).storeDword(0xDEADBEEF).storeFloat(1.5f).storeDouble(-2.25);
        out.storeBuffer("xyz", 3);
    }
    EXPECT_EQ(dir.Read("values.bin").size(), 1u + 2 + 4 + 4 + 8 + 3);
    // The dword starts at offset 3, after one byte and one word.
    EXPECT_EQ(dir.Read("values.bin").substr(3, 4), std::string("\xEF\xBE\xAD\xDE", 4));  // little-endian
    UserStream in("values.bin", true);
    EXPECT_EQ(in.getRemainingBytes(), 22u);
    EXPECT_EQ(in.readByte(), 0xAB);
    EXPECT_EQ(in.getRemainingBytes(), 21u) << "counted from the read position";
    EXPECT_EQ(in.readWord(), 0x1234);
    EXPECT_EQ(in.readDword(), 0xDEADBEEFu);
    EXPECT_EQ(in.readFloat(), 1.5f);
    EXPECT_EQ(in.readDouble(), -2.25);
    // Three bytes are left for a read of five. The question marks show that the last two are set
    // to zero by the read rather than left as they were.
    char text[5] = {'?', '?', '?', '?', '?'};
    in.readBuffer(text, 5);
    EXPECT_EQ(std::string(text, 5), std::string("xyz\0\0", 5));
    EXPECT_EQ(in.readDword(), 0u);
    EXPECT_EQ(in.getRemainingBytes(), 0u);
    in.close();
    EXPECT_EQ(in.fp, nullptr);

    // The folder does not exist, so there is no file behind the stream: close reports failure, and
    // a store has to be harmless. A reader of an absent file acts like one at its end.
    UserStream none("no\\such\\folder\\file.bin", false);
    EXPECT_FALSE(none.close());
    EXPECT_EQ(none.fp, nullptr);
    none.storeDword(7);
    UserStream nothing("absent.bin", true);
    EXPECT_EQ(nothing.readDword(), 0u);
    EXPECT_EQ(nothing.getRemainingBytes(), 0u);
}

// A cache written on a full disk is not completed, so the cache before it (or none) stays whole.
TEST_F(CookedFile, AWriteCutShortLeavesTheCacheBeforeIt) {
    const std::string good = dir.Read("mesh.bin");
    // Ten bytes of room against 400 bytes written. Opening still succeeds, and the failure is
    // reported by close, so a caller has to look at its result.
    testcontrol::Get().iDiskFreeBytes = 10;
    UserStream out("mesh.bin", false);
    ASSERT_NE(out.fp, nullptr);
    for (int i = 0; i < 100; ++i) out.storeDword(static_cast<NxU32>(i));
    EXPECT_FALSE(out.close());
    // The disk limit is global state; it is put back before the files are looked at and before
    // other tests run.
    testcontrol::Reset();
    EXPECT_EQ(dir.Read("mesh.bin"), good);
    EXPECT_FALSE(dir.Exists("mesh.bin.tmp"));
}

}
