// Inertia tensors of meshes and their cache files: the sampled tensors of known solids, the welding
// table, the file round trip and what a malformed or missing file gives.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/Debug.h"
#include "physics/PhysicsTestWorld.h"
#include "physics/RigidBodyParametersMgr.h"
#include "platform/win32/Win32System.h"

namespace {

using physicstest::Box;
using physicstest::TestMesh;

// A closed sphere of the given radius: rings of latitude between two poles.
TestMesh Sphere(float radius, int rings, int segments) {
    // Vertex 0 is the top pole, then come rings - 1 rings of the given number of segments, and the
    // bottom pole is last. For 16 rings and 24 segments that is 1 + 15 * 24 + 1 = 362 vertices.
    // The total has to fit 16-bit indices.
    TestMesh shape;
    shape.vertices.push_back(D3DXVECTOR3(0, radius, 0));
    for (int r = 1; r < rings; ++r) {
        const float theta = 3.14159265f * r / rings;
        for (int s = 0; s < segments; ++s) {
            const float phi = 6.2831853f * s / segments;
            shape.vertices.push_back(D3DXVECTOR3(radius * std::sin(theta) * std::cos(phi), radius * std::cos(theta),
                                                 radius * std::sin(theta) * std::sin(phi)));
        }
    }
    shape.vertices.push_back(D3DXVECTOR3(0, -radius, 0));
    const uint16_t bottom = static_cast<uint16_t>(shape.vertices.size() - 1);
    // Rings count from 1, as the pole takes index 0. The remainder closes the seam: with 24
    // segments, at(1, 24) is 1 again, the first vertex of the ring.
    auto at = [&](int ring, int s) { return static_cast<uint16_t>(1 + (ring - 1) * segments + s % segments); };
    // A fan of triangles joins each pole to its nearest ring, and two triangles fill each cell
    // between neighbouring rings. All are wound the same way as seen from outside, so the surface
    // is closed and consistent: 48 + 2 * 24 * 14 = 720 faces for 16 rings and 24 segments.
    for (int s = 0; s < segments; ++s) {
        shape.faces.insert(shape.faces.end(), {0, at(1, s + 1), at(1, s)});
        shape.faces.insert(shape.faces.end(), {bottom, at(rings - 1, s), at(rings - 1, s + 1)});
        for (int r = 1; r + 1 < rings; ++r) {
            shape.faces.insert(shape.faces.end(), {at(r, s), at(r, s + 1), at(r + 1, s)});
            shape.faces.insert(shape.faces.end(), {at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)});
        }
    }
    return shape;
}

// What every tensor file holds (name, rows and counts of a mesh without vertices), the given lines and
// the blank lines that end it.
std::string TensorFile(const std::string& mesh, const std::string& more = "") {
    // The extra lines come after the counts, so they can give a count a second time, as the file
    // for huge.x does. The ending matters too: Init takes a file without its end as damaged.
    return "mesh_filename " + mesh +
           "\nibody_row 0 1 0 0\nibody_row 1 0 1 0\nibody_row 2 0 0 1\nibodyinv_row 0 1 0 0\nibodyinv_row 1 0 1 0\n"
           "ibodyinv_row 2 0 0 1\nnum_old_vertices 0\nnum_new_vertices 0\n" +
           more + " \n \n";
}

// The parameters manager is a global that keeps its table between tests, so it is emptied and
// started anew around each one. Init reads the cache files present at that moment and returns how
// many it loaded; a test that writes files itself has to call Clear and Init again. Looking up a
// mesh that is not in the table computes its tensor from the mesh file and saves a cache file.
class InertiaTensors : public physicstest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        RigidBodyParametersMgr.Clear();
        RigidBodyParametersMgr.Init();
    }
    void TearDown() override {
        RigidBodyParametersMgr.Clear();
        WorldTest::TearDown();
    }
    void Mesh(const char* file, const TestMesh& shape) {
        // Mesh names carry backslashes, while the work directory is addressed with forward
        // slashes.
        std::string onDisk = file;
        std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
        dir.Write(onDisk, physicstest::XFile(shape));
    }
    // Takes the name from the manager's own naming function, so the tests look where it writes,
    // and turns it into a path that the work directory accepts.
    std::string CacheFile(const char* mesh) {
        char path[512];
        InertiaTensorFileName(mesh, path, sizeof path);
        std::string rel = path;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        return rel;
    }
};

TEST_F(InertiaTensors, SampledTensorsOfKnownSolidsMatchTheirFormulas) {
    // The expected values are for a body of mass 1, whatever its volume. A box with sides 2, 4 and
    // 6 has (16 + 36) / 12 about x, without a factor of 48. The unit cube has (1 + 1) / 12 = 1/6,
    // and a ball of radius 1 has 2/5. The tolerances leave room for the error of sampling.
    const double third = 1.0 / 3.0;
    const struct Case {
        const char* file;
        TestMesh shape;
        double expected[3][3];
        double tolerance;
    } cases[] = {
        {"cube.x",
         Box(D3DXVECTOR3(-0.5f, -0.5f, -0.5f), D3DXVECTOR3(0.5f, 0.5f, 0.5f)),
         {{1.0 / 6, 0, 0}, {0, 1.0 / 6, 0}, {0, 0, 1.0 / 6}},
         0.01},
        // About the origin, not the centre: a corner there gives 2/3 on the diagonal and -1/4 off it.
        {"corner.x",
         Box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)),
         {{2 * third, -0.25, -0.25}, {-0.25, 2 * third, -0.25}, {-0.25, -0.25, 2 * third}},
         0.03},
        {"slab.x",
         Box(D3DXVECTOR3(-1, -2, -3), D3DXVECTOR3(1, 2, 3)),
         {{(16.0 + 36.0) / 12, 0, 0}, {0, (4.0 + 36.0) / 12, 0}, {0, 0, (4.0 + 16.0) / 12}},
         0.15},
        {"ball.x", Sphere(1.0f, 16, 24), {{0.4, 0, 0}, {0, 0.4, 0}, {0, 0, 0.4}}, 0.02},
    };
    for (const Case& c : cases) {
        Mesh(c.file, c.shape);
        double ibody[9], ibodyinv[9];
        ASSERT_TRUE(RigidBodyParametersMgr.GetTensor(c.file, ibody, ibodyinv)) << c.file;
        // The nine values are stored row by row: i = 5 is row 1, column 2.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(ibody[i], c.expected[i / 3][i % 3], c.tolerance) << c.file << " " << i;
        // The inverse times the tensor is the identity.
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) {
                double sum = 0;
                for (int k = 0; k < 3; ++k) sum += ibody[r * 3 + k] * ibodyinv[k * 3 + col];
                // The tolerance can be far tighter than the one above, because the inverse belongs
                // to the sampled tensor itself and the sampling error does not enter the product.
                EXPECT_NEAR(sum, r == col ? 1.0 : 0.0, 1e-6) << c.file;
            }
    }
}

// A square encloses no volume, so there is nothing to sample and no inverse exists. The lookup
// still succeeds with zeros in both matrices, and callers have to expect an inverse of zero.
TEST_F(InertiaTensors, AFlatMeshGetsZeroTensorsAndItsFileAllTheSame) {
    Mesh("flat.x", physicstest::Square(1.0f));
    InertiaTensorRecord* r = nullptr;
    ASSERT_TRUE(RigidBodyParametersMgr.FindTensor("flat.x", &r));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(r->Ibody[i / 3][i % 3], 0.0);
        EXPECT_EQ(r->Ibodyinv[i / 3][i % 3], 0.0);
    }
    EXPECT_TRUE(dir.Exists(CacheFile("flat.x")));
}

TEST_F(InertiaTensors, WeldingJoinsOnlyVerticesAtOnePosition) {
    // Two triangles of their own corners, the second repeating two corners of the first.
    TestMesh shape;
    // Vertex 3 repeats vertex 1 and vertex 5 repeats vertex 2, so six vertices become four.
    shape.vertices = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0),
                      D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(0, 1, 0)};
    shape.faces = {0, 1, 2, 3, 4, 5};
    // The mesh loader welds on its own, so the copy is given these vertices directly.
    Mesh("pair.x", physicstest::Square(1.0f));
    HOBJECT object = physicstest::AddMesh(dir, "pair.x", shape, D3DXVECTOR3(0, 0, 0), EOrientation(), 12);
    ASSERT_NE(object, nullptr);
    // Replaces the collision geometry registered when the object was added with the unwelded
    // vertices, which SaveFile then works from. Loading the saved file puts its record in the
    // table, so the lookup below returns that record instead of computing one from the mesh file.
    CollisionMgr.RemoveObject(object);
    CollisionMgr.AddObjectGeometry(object, physicstest::SourceOf(shape));
    RigidBodyParametersMgr.SaveFile(object);
    ASSERT_TRUE(RigidBodyParametersMgr.LoadFile(CacheFile("pair.x").c_str()));
    InertiaTensorRecord* r = nullptr;
    ASSERT_TRUE(RigidBodyParametersMgr.FindTensor("pair.x", &r));
    ASSERT_EQ(r->dwOldVertices, 6u);
    ASSERT_EQ(r->dwNewVertices, 4u);
    // New numbers are given in order of first appearance, and the way back names the first old
    // vertex at each position: new vertex 3 is old vertex 4, the corner (1, 1, 0).
    const int32_t oldToNew[6] = {0, 1, 2, 1, 3, 2};
    const int32_t newToOld[4] = {0, 1, 2, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r->pMapOldToNew[i], oldToNew[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r->pMapNewToOld[i], newToOld[i]) << i;

    Mesh("cube.x", physicstest::Cube(1.0f));
    ASSERT_TRUE(RigidBodyParametersMgr.FindTensor("cube.x", &r));
    EXPECT_EQ(r->dwNewVertices, r->dwOldVertices) << "no shared positions, nothing welded";
    for (uint32_t i = 0; i < r->dwOldVertices; ++i) EXPECT_EQ(r->pMapOldToNew[i], static_cast<int32_t>(i));
}

TEST_F(InertiaTensors, AWrittenFileLoadsBackAtTheNextWorldEntry) {
    Mesh("prefabs\\special\\crate.x", Box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 1, 1)));
    // Notes the first number drawn after this seed and then seeds again. The draw after the lookup
    // equals it just when the computation has left the generator's sequence untouched.
    srand(7);
    const int expectedDraw = rand();
    srand(7);
    InertiaTensorRecord* written = nullptr;
    ASSERT_TRUE(RigidBodyParametersMgr.FindTensor("prefabs\\special\\crate.x", &written));
    EXPECT_EQ(rand(), expectedDraw) << "computing the file draws none of the game's random numbers";
    // This copies the record but not the maps it points to, and Clear frees those. The map is
    // therefore copied into a vector now, and after Clear just the matrices and the count of this
    // copy may be used.
    const InertiaTensorRecord saved = *written;
    std::vector<int32_t> oldToNew(saved.pMapOldToNew, saved.pMapOldToNew + saved.dwOldVertices);
    EXPECT_EQ(CacheFile("prefabs\\special\\crate.x"), "!opt/rigid_body_physics_parameters/prefabs_special_crate.txt");

    RigidBodyParametersMgr.Clear();
    EXPECT_EQ(Debug.GetAllocationCount("map_old_to_new"), 0);
    // One file is on disk, the one written above, so the lookup that follows is answered from it.
    // The name is given in capitals because lookups ignore case.
    ASSERT_EQ(RigidBodyParametersMgr.Init(), 1);
    InertiaTensorRecord* loaded = nullptr;
    ASSERT_TRUE(RigidBodyParametersMgr.FindTensor("PREFABS\\SPECIAL\\CRATE.X", &loaded));
    for (int i = 0; i < 9; ++i) {
        // The fresh tensor is the one its file gives, so a run that computes it drives as one that reads it.
        EXPECT_EQ(loaded->Ibody[i / 3][i % 3], saved.Ibody[i / 3][i % 3]);
        EXPECT_EQ(loaded->Ibodyinv[i / 3][i % 3], saved.Ibodyinv[i / 3][i % 3]);
    }
    ASSERT_EQ(loaded->dwOldVertices, saved.dwOldVertices);
    EXPECT_EQ(std::vector<int32_t>(loaded->pMapOldToNew, loaded->pMapOldToNew + loaded->dwOldVertices), oldToNew);
}

// A file cut short (a full disk, a killed run) lacks rows, counts or map lines: it is deleted when the
// world is entered and computed again when a body needs it, giving the tensor and maps it had.
TEST_F(InertiaTensors, ATruncatedFileIsDeletedAndComputedAgain) {
    Mesh("prefabs\\special\\crate.x", Box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 1, 1)));
    ASSERT_TRUE(RigidBodyParametersMgr.FindTensor("prefabs\\special\\crate.x", nullptr));
    const std::string file = CacheFile("prefabs\\special\\crate.x");
    const std::string whole = dir.Read(file);
    double ibody[9], ibodyinv[9];
    ASSERT_TRUE(RigidBodyParametersMgr.GetTensor("prefabs\\special\\crate.x", ibody, ibodyinv));
    const size_t lastMapLine = whole.rfind("map_old_vertices_to_new");
    // The cuts fall between matrix rows, before the counts, among the map lines and inside single
    // lines. The keyword and its space take 24 characters, so lastMapLine + 25 leaves one
    // character of the first number. The cut after .42 leaves a number that still reads as valid,
    // so the damage shows just by what is absent after it. The last cut drops a single byte.
    for (const size_t cut : {size_t{0}, whole.find("ibody_row 1"), whole.find("ibodyinv_row"),
                             whole.find("num_new_vertices"), whole.find("map_new_vertices_to_old 1"), lastMapLine,
                             lastMapLine + 25, whole.find(".4264") + 3, whole.size() - 1}) {
        dir.Write(file, whole.substr(0, cut));
        // Without this the record in memory would answer the lookup and the file would not matter.
        // The console is emptied too, so that the message found belongs to this cut.
        RigidBodyParametersMgr.Clear();
        Console.ClearOutput();
        EXPECT_EQ(RigidBodyParametersMgr.Init(), 0) << cut;
        EXPECT_TRUE(physicstest::ConsoleSays("Damaged cache file deleted")) << cut;
        EXPECT_FALSE(dir.Exists(file)) << cut;
        double again[9], againInv[9];
        ASSERT_TRUE(RigidBodyParametersMgr.GetTensor("prefabs\\special\\crate.x", again, againInv)) << cut;
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(again[i], ibody[i]) << cut;
            EXPECT_EQ(againInv[i], ibodyinv[i]) << cut;
        }
        // Computing again has to give the same bytes, so the sampling must not depend on what ran
        // before.
        EXPECT_EQ(dir.Read(file), whole) << cut;
    }

    // A folder standing where the file should be is no file: it goes, and the tensor is computed.
    std::filesystem::remove(dir.Path() / file);
    std::filesystem::create_directory(dir.Path() / file);
    RigidBodyParametersMgr.Clear();
    EXPECT_EQ(RigidBodyParametersMgr.Init(), 0);
    ASSERT_TRUE(RigidBodyParametersMgr.FindTensor("prefabs\\special\\crate.x", nullptr));
    EXPECT_EQ(dir.Read(file), whole);
}

TEST_F(InertiaTensors, MalformedLinesAreBoundedOrSkipped) {
    // Row numbers outside 0 to 2 are moved to the nearest row: 7 fills row 2 and -1 fills row 0.
    // With row 1 given plainly, all three rows are present and the file counts as complete. The
    // second mesh_filename replaces the first, which is why the record is found as odd.x.
    dir.Write("!opt/rigid_body_physics_parameters/odd.txt",
              "map_new_vertices_to_old 0 1\n"
              "mesh_filename first.x\n"
              "mesh_filename odd.x\n"
              "ibody_row 7 1 2 3\n"
              "ibody_row -1 4 5 junk\n"
              "ibody_row 1 0 0 0\n"
              "ibodyinv_row 0 0 0 0\nibodyinv_row 1 0 0 0\nibodyinv_row 2 0 0 0\n"
              "num_old_vertices 3\n"
              "num_new_vertices 2\n"
              "map_new_vertices_to_old 1 2\n"
              "map_new_vertices_to_old 2 0\n"
              "map_new_vertices_to_old 0 3\n"
              "map_old_vertices_to_new 0 0\n"
              "map_old_vertices_to_new 1 1\n"
              "map_old_vertices_to_new 2 1\n"
              "map_old_vertices_to_new 1 -1\n"
              "num_old_vertices_extra 5\n"
              "map_new_vertices_to_old 0 0\n \n \n");
    dir.Write("!opt/rigid_body_physics_parameters/huge.txt", TensorFile("huge.x", "num_old_vertices 2000000000\n"));
    // The Init in SetUp ran before these files existed, so the folder has to be read again. Both
    // files load in spite of their bad lines.
    RigidBodyParametersMgr.Clear();
    ASSERT_EQ(RigidBodyParametersMgr.Init(), 2);
    InertiaTensorRecord* r = nullptr;
    ASSERT_TRUE(RigidBodyParametersMgr.FindTensor("odd.x", &r));
    EXPECT_EQ(r->Ibody[2][0], 1.0);
    EXPECT_EQ(r->Ibody[2][2], 3.0);
    EXPECT_EQ(r->Ibody[0][0], 4.0);
    // The word that is not a number reads as 0, while the 4 and 5 before it are kept.
    EXPECT_EQ(r->Ibody[0][2], 0.0);
    EXPECT_EQ(r->pMapNewToOld[0], 0) << "a map line before its count is ignored";
    EXPECT_EQ(r->pMapNewToOld[1], 2);
    EXPECT_EQ(r->pMapOldToNew[1], 1) << "a negative index is out of range";
    EXPECT_EQ(r->pMapOldToNew[2], 1);

    ASSERT_TRUE(RigidBodyParametersMgr.FindTensor("huge.x", &r));
    // The oversized count is refused and reported while the zero given before it stays, so no map
    // is allocated for it.
    EXPECT_EQ(r->dwOldVertices, 0u);
    EXPECT_EQ(r->pMapOldToNew, nullptr);
    EXPECT_TRUE(physicstest::ConsoleSays("vertex count out of range"));
    EXPECT_FALSE(RigidBodyParametersMgr.LoadFile("no_such_file.txt"));
}

TEST_F(InertiaTensors, AFullTableComputesTwiceAndFails) {
    // Each file holds a different mesh name, so each takes an entry of its own and the table is
    // exactly full.
    for (int i = 0; i < MAX_FILES_WITH_PARAMETERS; ++i)
        dir.Write("!opt/rigid_body_physics_parameters/m" + std::to_string(1000 + i) + ".txt",
                  TensorFile("m" + std::to_string(i) + ".x"));
    RigidBodyParametersMgr.Clear();
    EXPECT_EQ(RigidBodyParametersMgr.Init(), MAX_FILES_WITH_PARAMETERS);
    Mesh("late.x", physicstest::Cube(1.0f));
    Console.ClearOutput();
    // The mesh is not in the table, so its tensor is computed, saved and loaded; the load is
    // refused for lack of room. The same is tried once more before the lookup gives up, hence two
    // messages.
    EXPECT_FALSE(RigidBodyParametersMgr.FindTensor("late.x", nullptr));
    const std::string text = testsupport::ConsoleText();
    const std::string message = "LoadFile(): MAX_FILES_WITH_PARAMETERS exceeded!";
    int messages = 0;
    for (size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1)) ++messages;
    EXPECT_EQ(messages, 2);
    // The refusal concerns the table in memory, so the file that was written stays on disk.
    EXPECT_TRUE(dir.Exists(CacheFile("late.x")));
    // No mesh file of this name was written, so this lookup fails earlier, when the mesh is
    // created, and with a message of its own.
    EXPECT_FALSE(RigidBodyParametersMgr.FindTensor("missing.x", nullptr));
    EXPECT_TRUE(physicstest::ConsoleSays("ERROR in ComputeAndSaveInertiaTensor(): mesh creation failed: missing.x"));
}

}
