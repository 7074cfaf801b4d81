// The physics scene manager: step accounting, the body table, materials by object flag, box bodies on
// cooked static meshes and the cooked-mesh cache.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "physics/CookedMeshCache.h"
#include "physics/PhysXEngineMgr.h"
#include "physics/PhysicsTestWorld.h"
#include "platform/physx/PhysXTestControl.h"

namespace {

using physicstest::AddMesh;
using physicstest::Cube;

// Length of one simulation step. The fixture also uses it as the frame time, so in steady running
// one Update makes one step.
constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kGround = 13 | 0x100000;

// Gives an empty string when the file is missing or cannot be opened. Binary mode keeps the bytes
// as they are on disk, which the cache comparisons depend on.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before the caller goes on.
void WriteAll(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class PhysXMgr : public physicstest::WorldTest {
protected:
    // The cache folder is created first, so cooking finds it in place, and the frame time is set
    // to one step. ASSERT_TRUE stops a test whose manager failed to start, as the tests use its
    // scene directly.
    void SetUp() override {
        physicstest::WorldTest::SetUp();
        std::filesystem::create_directories(dir.Path() / "!opt" / "rigid_body_physics_parameters");
        Engine.m_fFrameTime = kStep;
        ASSERT_TRUE(PhysXEngineMgr.Init());
    }
    void TearDown() override {
        // The bodies refer to engine objects, so they are released while the world still exists.
        PhysXEngineMgr.ReleaseAll();
        physicstest::WorldTest::TearDown();
    }

    static int BodiesInUse() {
        int n = 0;
        for (const PhysXBodyEntry& e : PhysXEngineMgr.m_Bodies) n += e.bUsed;
        return n;
    }

    // Finds the first used entry of an object, or null. An object added several times has several
    // entries. The pointer leads into the manager's own table, so look it up again after
    // ReleaseAll.
    static PhysXBodyEntry* EntryOf(HOBJECT object) {
        for (PhysXBodyEntry& e : PhysXEngineMgr.m_Bodies)
            if (e.bUsed && e.hObject == object) return &e;
        return nullptr;
    }

    // The number of updates is rounded to the nearest whole, as 2 / kStep may come out just under
    // 120 in floating point. It assumes that the engine's frame time is still kStep.
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(seconds / kStep + 0.5f); ++i) PhysXEngineMgr.Update();
    }

    HOBJECT Ground(const char* file = "prefabs\\ground.x", uint32_t flags = kGround) {
        return AddMesh(dir, file, physicstest::Square(30), D3DXVECTOR3(0, 0, 0), EOrientation(), flags);
    }

    // The name comes back relative and with backslashes, so the tests compare it as text or hand
    // it to the cache functions, and build paths from dir.Path() to look at the file itself.
    static std::string CachePath(const char* meshPath) {
        char path[512];
        GetCookedMeshFileName(meshPath, path, sizeof path);
        return path;
    }
};

// The rule behind the table: the frame time is added to the accumulator, then steps are made and
// subtracted while it is not below zero. From 0 with a frame of 0.04 it goes 0.04, 0.0233, 0.0067,
// -0.01, which is three steps. The negative rest is time simulated ahead, and the next frame pays
// it back.
TEST_F(PhysXMgr, FixedStepsPayEachFrameOffAhead) {
    // High enough to fall freely through all the cases; a contact would change the speed and spoil
    // the count of steps.
    HOBJECT box = AddMesh(dir, "box.x", Cube(0.5f), D3DXVECTOR3(0, 500, 0));
    PhysXBoxParams params = {{0, 0, 0}, 1, 0, 0};
    PhysXEngineMgr.AddObject(box, &params);
    NxActor* actor = EntryOf(box)->pActor;
    ASSERT_NE(actor, nullptr);
    // Each step adds gravity × step to a falling body's speed.
    int steps = 0;
    auto frame = [&](float frameTime) {
        Engine.m_fFrameTime = frameTime;
        const float before = actor->getLinearVelocity().y;
        PhysXEngineMgr.Update();
        // Gravity is 24, so one step adds 24 / 60 = 0.4 to the falling speed, and a loss of 1.2
        // means three steps. Rounding removes the small floating-point error.
        return static_cast<int>(std::lround((before - actor->getLinearVelocity().y) / (24 * kStep)));
    };
    const struct {
        float accumulator, frameTime;
        int steps;
        float after;
    } cases[] = {
        {0, 0, 1, -kStep},          {-kStep, 0, 0, -kStep},     {0, 0.04f, 3, -0.01f},
        {-kStep, 0.04f, 2, -0.01f}, {-kStep, kStep, 1, -kStep},
    };
    for (const auto& c : cases) {
        // Set afresh so the cases do not depend on each other. The body's speed does carry over,
        // which is why frame() measures a difference.
        PhysXEngineMgr.m_fTimeAccumulator = c.accumulator;
        steps = frame(c.frameTime);
        EXPECT_EQ(steps, c.steps) << c.accumulator << " + " << c.frameTime;
        EXPECT_NEAR(PhysXEngineMgr.m_fTimeAccumulator, c.after, 1e-5f);
    }
    // The engine object follows its body.
    EXPECT_LT(box->m_vPosition.y, 500);
}

TEST_F(PhysXMgr, InitStartsWithOneStepOwed) {
    HOBJECT box = AddMesh(dir, "box.x", Cube(0.5f), D3DXVECTOR3(0, 500, 0));
    PhysXEngineMgr.AddObject(box, nullptr);
    // With no frame time the first Update can step only because Init leaves the accumulator at
    // zero. That step takes it to -kStep, so the second Update makes none and the speed stays at
    // -0.4.
    Engine.m_fFrameTime = 0;
    PhysXEngineMgr.Update();
    EXPECT_NEAR(EntryOf(box)->pActor->getLinearVelocity().y, -24 * kStep, 1e-4f);
    PhysXEngineMgr.Update();
    EXPECT_NEAR(EntryOf(box)->pActor->getLinearVelocity().y, -24 * kStep, 1e-4f);
}

TEST_F(PhysXMgr, TheThousandAndFirstBodyIsRefused) {
    HOBJECT a = AddMesh(dir, "box.x", Cube(0.5f), D3DXVECTOR3(0, 5, 0));
    HOBJECT b = AddMesh(dir, "box.x", Cube(0.5f), D3DXVECTOR3(0, 9, 0));
    PhysXEngineMgr.AddObject(b, nullptr);
    // Starts at 1 because b already holds an entry. Adding the same object again is not refused
    // and takes a new entry each time, so one mesh is enough to fill the table.
    for (int i = 1; i < MAX_PHYSX_BODIES; ++i) PhysXEngineMgr.AddObject(a, nullptr);
    EXPECT_EQ(BodiesInUse(), MAX_PHYSX_BODIES);
    EXPECT_FALSE(physicstest::ConsoleSays("no place for more objects"));
    PhysXEngineMgr.AddObject(a, nullptr);
    EXPECT_TRUE(
        physicstest::ConsoleSays("INTERNAL ERROR in EPhysXEngineMgr::AddObject(): no place for more objects..."));
    EXPECT_EQ(BodiesInUse(), MAX_PHYSX_BODIES);
    // Removing an object frees every entry it has.
    PhysXEngineMgr.RemoveObject(a);
    // The entry that remains is the one of b; all those of a went in a single call.
    EXPECT_EQ(BodiesInUse(), 1);
    PhysXEngineMgr.ReleaseAll();
    EXPECT_EQ(BodiesInUse(), 0);
    EXPECT_EQ(PhysXEngineMgr.m_pScene->getNbActors(), 1u);  // the ground plane stays
}

// The last two rows combine flags and fix the precedence: 0x1800000 is gravel with bouncy and
// gives gravel, 0x1100000 is road with bouncy and gives bouncy.
TEST_F(PhysXMgr, StaticMeshMaterialByObjectFlag) {
    const struct {
        uint32_t flags;
        const char* expected;
    } cases[] = {
        {0x100000, "road"}, {0x800000, "gravel"}, {0x1000000, "bouncy"}, {0x1800000, "gravel"}, {0x1100000, "bouncy"},
    };
    for (const auto& c : cases) {
        HOBJECT ground = Ground("prefabs\\ground.x", 13 | c.flags);
        PhysXEngineMgr.AddStaticWorld();
        const PhysXBodyEntry* entry = EntryOf(ground);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->pActor, nullptr);
        EXPECT_EQ(PhysXEngineMgr.m_pLastStaticActor, entry->pActor);
        const NxMaterialIndex material = entry->pActor->getShapes()[0]->getMaterial();
        const std::string name = material == PhysXEngineMgr.m_wRoadMaterial     ? "road"
                                 : material == PhysXEngineMgr.m_wGravelMaterial ? "gravel"
                                 : material == PhysXEngineMgr.m_wBouncyMaterial ? "bouncy"
                                                                                : "other";
        EXPECT_EQ(name, c.expected) << std::hex << c.flags;
        // The body goes before its object, and the next case starts from an empty table, where
        // EntryOf can find just the new ground.
        PhysXEngineMgr.ReleaseAll();
        Engine.DeleteObject(ground);
    }
}

TEST_F(PhysXMgr, MaterialSettersChangeTheMaterialsInPlace) {
    // The arguments are restitution, static friction and dynamic friction, in that order; three
    // different values show up a swap.
    PhysXEngineMgr.SetRoadMaterial(0.1f, 0.2f, 0.3f);
    PhysXEngineMgr.SetLowGripWheelMaterial(0.4f, 0.5f, 0.6f);
    EXPECT_FLOAT_EQ(PhysXEngineMgr.m_pRoadMaterial->getRestitution(), 0.1f);
    EXPECT_FLOAT_EQ(PhysXEngineMgr.m_pRoadMaterial->getStaticFriction(), 0.2f);
    EXPECT_FLOAT_EQ(PhysXEngineMgr.m_pRoadMaterial->getDynamicFriction(), 0.3f);
    EXPECT_FLOAT_EQ(PhysXEngineMgr.m_pLowGripWheelMaterial->getDynamicFriction(), 0.6f);
    // Index 0 is the scene's default material. It must keep its own friction values after both
    // setters have run.
    NxMaterial* material0 = PhysXEngineMgr.m_pScene->getMaterialFromIndex(0);
    EXPECT_FLOAT_EQ(material0->getStaticFriction(), 2.0f);
    EXPECT_FLOAT_EQ(material0->getDynamicFriction(), 1.0f);
}

TEST_F(PhysXMgr, BoxFallsOntoACookedStaticMeshAndRests) {
    Ground();
    HOBJECT box = AddMesh(dir, "box.x", Cube(0.5f), D3DXVECTOR3(1, 3, -2));
    PhysXEngineMgr.AddStaticWorld();
    PhysXBoxParams params = {{0, 0, 0}, 0.1f, 0, 0};
    PhysXEngineMgr.AddObject(box, &params);
    // The box has 2.5 units to fall, which takes about half a second at a gravity of 24, so two
    // seconds leave it time to settle.
    Run(2);
    // It stays on the surface, upright where it fell (the layer's contacts on one large triangle
    // leave it trembling by a few millimetres).
    for (int i = 0; i < 120; ++i) {
        PhysXEngineMgr.Update();
        // The position is the centre of the box, so resting means half its size above the surface.
        // Checking each frame catches a box that sinks slowly or drops through later.
        ASSERT_NEAR(box->m_vPosition.y, 0.5f, 0.05f) << i;
    }
    EXPECT_NEAR(box->m_vPosition.x, 1, 0.1f);
    EXPECT_NEAR(box->m_vPosition.z, -2, 0.1f);
    // The second component of the up vector is 1 for an upright box, so this fails if it has
    // tipped over.
    EXPECT_GT(box->m_Orientation.m_vUp[1], 0.99f);
}

TEST_F(PhysXMgr, AFreshDirectoryWithoutTheCacheFolderStillGetsItsGround) {
    // Removes the folder that SetUp made, so the cooking has to create it again before it can
    // write.
    std::filesystem::remove_all(dir.Path() / "!opt");
    HOBJECT ground = Ground();
    PhysXEngineMgr.AddObject(ground);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "!opt" / "rigid_body_physics_parameters" / "prefabs_ground.bin"));
    ASSERT_NE(EntryOf(ground), nullptr);
    EXPECT_NE(EntryOf(ground)->pActor, nullptr);
}

TEST_F(PhysXMgr, CacheIsWrittenOnceAndReadAfterwards) {
    HOBJECT ground = Ground();
    const std::string cache = CachePath("prefabs\\ground.x");
    EXPECT_EQ(cache, "!opt\\rigid_body_physics_parameters\\prefabs_ground.bin");
    const std::filesystem::path file = dir.Path() / "!opt" / "rigid_body_physics_parameters" / "prefabs_ground.bin";
    EXPECT_FALSE(std::filesystem::exists(file));
    // The count keeps running between tests, so only its growth from here means anything.
    const uint64_t welds = CookedMeshWeldCount();
    PhysXEngineMgr.AddObject(ground);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(CookedMeshWeldCount(), welds + 1) << "welded for cooking";
    // The time stamp is moved back an hour, so a second write would show even if it came within
    // the resolution of the file clock.
    const auto written = std::filesystem::last_write_time(file) - std::chrono::hours(1);
    std::filesystem::last_write_time(file, written);
    // Releasing drops the body and its mesh, so the next AddObject has to go back to the cache
    // file.
    PhysXEngineMgr.ReleaseAll();
    PhysXEngineMgr.AddObject(ground);
    EXPECT_EQ(std::filesystem::last_write_time(file), written);
    EXPECT_EQ(CookedMeshWeldCount(), welds + 1) << "a current cache is used without welding the mesh again";
    ASSERT_NE(EntryOf(ground), nullptr);
    EXPECT_NE(EntryOf(ground)->pActor, nullptr);
}

TEST_F(PhysXMgr, StaticMeshesAndBoxBodiesTakeTheObjectsScale) {
    HOBJECT ground = Ground();
    const D3DXVECTOR3 wide(2, 1, 3);
    Engine.SetScale(ground, &wide);
    // The box stands at x = 40, z = 50. The square reaches 30 unscaled, but 60 in x and 90 in z
    // once scaled, so there is ground under the box only if the scale was applied.
    HOBJECT box = AddMesh(dir, "box.x", Cube(0.5f), D3DXVECTOR3(40, 4, 50));
    const D3DXVECTOR3 doubled(2, 2, 2);
    Engine.SetScale(box, &doubled);
    PhysXEngineMgr.AddStaticWorld();
    // The collision copy keeps its local vertices unscaled while the cooked mesh has the scale
    // worked into its points. That makes the copy the reference here: x is doubled and z tripled.
    const CollisionObject* copy = CollisionMgr.GetCollisionObject(ground);
    ASSERT_NE(EntryOf(ground), nullptr);
    ASSERT_NE(EntryOf(ground)->pMesh, nullptr);
    NxTriangleMeshDesc desc;
    EntryOf(ground)->pMesh->saveToDesc(desc);
    const NxVec3* points = static_cast<const NxVec3*>(desc.points);
    for (NxU32 i = 0; i < desc.numVertices && i < copy->dwVertexCount; ++i) {
        EXPECT_FLOAT_EQ(points[i].x, 2 * copy->vVerticesLocal[i].x) << i;
        EXPECT_FLOAT_EQ(points[i].z, 3 * copy->vVerticesLocal[i].z) << i;
    }
    // Beyond the unscaled square (30) but on the scaled one, a box of twice its size rests on its
    // doubled half height.
    PhysXBoxParams params = {{0, 0, 0}, 0.1f, 0, 0};
    PhysXEngineMgr.AddObject(box, &params);
    Run(3);
    EXPECT_NEAR(box->m_vPosition.y, 1.0f, 0.08f);
    EXPECT_NEAR(box->m_vPosition.x, 40, 0.2f);

    // Scaled again, the mesh is cooked again.
    PhysXEngineMgr.ReleaseAll();
    const uint64_t welds = CookedMeshWeldCount();
    const D3DXVECTOR3 one(1, 1, 1);
    Engine.SetScale(ground, &one);
    PhysXEngineMgr.AddObject(ground);
    // The scale is part of the hash of the source, so the cache file written for the wide ground
    // no longer matches and one more weld is made.
    EXPECT_EQ(CookedMeshWeldCount(), welds + 1);
    ASSERT_NE(EntryOf(ground), nullptr);
    EntryOf(ground)->pMesh->saveToDesc(desc);
    EXPECT_FLOAT_EQ(static_cast<const NxVec3*>(desc.points)[1].x, copy->vVerticesLocal[1].x);
}

TEST_F(PhysXMgr, BadCachesAreCookedAgain) {
    // The header of "prefabs\x_y.x": fixed fields and the name; the geometry and the tree follow.
    static constexpr size_t kHeaderBytes = 54 + 13;
    const std::filesystem::path file = dir.Path() / "!opt" / "rigid_body_physics_parameters" / "prefabs_x_y.bin";
    // Each entry harms the good file in one way. The loop can run them one after another because
    // it checks that every cook has restored the file byte for byte.
    const struct {
        const char* name;
        void (*damage)(const std::filesystem::path&);
    } cases[] = {
        {"geometry byte",
         [](const std::filesystem::path& f) {
             std::string bytes = ReadAll(f);
             // Byte 67 + 3 = 70 is the fourth byte of the geometry. Flipping one bit leaves the
             // file's length unchanged, so the size alone cannot give the damage away.
             bytes[kHeaderBytes + 3] ^= 0x40;
             WriteAll(f, bytes);
         }},
        {"stored tree byte",
         [](const std::filesystem::path& f) {
             std::string bytes = ReadAll(f);
             bytes[bytes.size() - 5] ^= 0x40;
             WriteAll(f, bytes);
         }},
        {"stored tree cut short",
         [](const std::filesystem::path& f) { std::filesystem::resize_file(f, std::filesystem::file_size(f) - 7); }},
        {"left empty by a failed cook", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 0); }},
        {"a folder in its place",
         [](const std::filesystem::path& f) {
             // A folder cannot be opened or overwritten like a file, so it has to be removed
             // before the new cache can be written under that name.
             std::filesystem::remove(f);
             std::filesystem::create_directory(f);
         }},
        {"header count",
         [](const std::filesystem::path& f) {
             std::string bytes = ReadAll(f);
             bytes[30] ^= 1;
             WriteAll(f, bytes);
         }},
    };
    HOBJECT mesh =
        AddMesh(dir, "prefabs\\x_y.x", physicstest::Square(5), D3DXVECTOR3(0, 0, 0), EOrientation(), kGround);
    PhysXEngineMgr.AddObject(mesh);
    // The file of the first cook is the reference. Comparing against it needs cooking to give the
    // same bytes each time for the same mesh.
    const std::string good = ReadAll(file);
    // Each damaged cache is deleted with one console line before it is cooked again.
    auto discards = [] {
        const std::string text = testsupport::ConsoleText("\n");
        size_t n = 0;
        // The search goes on one character after the start of each match, so each message is
        // counted once and the loop ends when none is left.
        for (size_t at = text.find("Damaged cache file deleted"); at != std::string::npos;
             at = text.find("Damaged cache file deleted", at + 1))
            ++n;
        return n;
    };
    for (const auto& c : cases) {
        PhysXEngineMgr.ReleaseAll();
        c.damage(file);
        // The console keeps the messages of earlier cases, so each case is judged by the increase,
        // which must be exactly one.
        const size_t before = discards();
        PhysXEngineMgr.AddObject(mesh);
        ASSERT_NE(EntryOf(mesh), nullptr) << c.name;
        EXPECT_NE(EntryOf(mesh)->pActor, nullptr) << c.name;
        EXPECT_EQ(ReadAll(file), good) << c.name;
        EXPECT_EQ(discards(), before + 1) << c.name;
    }
    // The damage must be noticed before the stored data is handed to the physics library, so its
    // own failure message never appears.
    EXPECT_FALSE(physicstest::ConsoleSays("createTriangleMesh() failed"));
}

TEST_F(PhysXMgr, CollidingCacheNamesAndChangedMeshesAreCookedAgain) {
    // Two paths that share one cache file, each with geometry of its own.
    HOBJECT a = AddMesh(dir, "prefabs\\x_y.x", physicstest::Square(5), D3DXVECTOR3(0, 0, 0), EOrientation(), kGround);
    HOBJECT b = AddMesh(dir, "prefabs_x\\y.x", physicstest::Square(9), D3DXVECTOR3(0, 0, 0), EOrientation(), kGround);
    // The folder separator becomes an underscore, so both paths end in prefabs_x_y.bin.
    ASSERT_EQ(CachePath("prefabs\\x_y.x"), CachePath("prefabs_x\\y.x"));
    const std::string cache = CachePath("prefabs\\x_y.x");
    // Each object finds the file left by the one before it and has to replace it. Coming back to a
    // shows that a mesh cooked earlier is not taken for current once b has overwritten the file.
    for (HOBJECT object : {a, b, a}) {
        PhysXEngineMgr.ReleaseAll();
        PhysXEngineMgr.AddObject(object);
        const CollisionObject* copy = CollisionMgr.GetCollisionObject(object);
        const uint64_t source = HashCookedMeshSource(copy->vVerticesLocal, copy->dwVertexCount, copy->dwFaces,
                                                     copy->dwFaceCount, D3DXVECTOR3(1, 1, 1));
        EXPECT_TRUE(IsCookedMeshCurrent(cache.c_str(), object->m_szFileName, source)) << object->m_szFileName;
        NxTriangleMeshDesc desc;
        ASSERT_NE(EntryOf(object), nullptr);
        NxTriangleMesh* triangles = EntryOf(object)->pMesh;
        ASSERT_NE(triangles, nullptr);
        triangles->saveToDesc(desc);
        // The point must match this object's own geometry, which differs between the two squares;
        // a mesh loaded from the other's cache would fail here.
        EXPECT_FLOAT_EQ(static_cast<const NxVec3*>(desc.points)[2].x, copy->vVerticesLocal[2].x);
    }
    EXPECT_FALSE(physicstest::ConsoleSays("Damaged cache file deleted")) << "a stale cache is not a damaged one";
}

// The cubes reach 1 unit from their centres, so ungrown boxes would stop crossing at a distance of
// 2. Overlap at 2.3 but not at 2.6 puts the growth of the two boxes together between 0.3 and 0.6.
TEST_F(PhysXMgr, ObjectsOverlapWhenTheirGrownBoxesCross) {
    HOBJECT a = AddMesh(dir, "box.x", Cube(1), D3DXVECTOR3(0, 0, 0));
    const struct {
        float x;
        bool overlap;
    } cases[] = {{1.5f, true}, {2.3f, true}, {2.6f, false}};
    for (const auto& c : cases) {
        HOBJECT b = AddMesh(dir, "box.x", Cube(1), D3DXVECTOR3(c.x, 0.5f, 0));
        // Starts at a value that none of the cases expects, so a middle point that was not written
        // is noticed. The expected one lies halfway between the two centres: y = 0.25 for 0 and
        // 0.5.
        D3DXVECTOR3 middle(-1, -1, -1);
        EXPECT_EQ(PhysXEngineMgr.ObjectsOverlap(a, b, &middle), c.overlap) << c.x;
        if (c.overlap) {
            EXPECT_FLOAT_EQ(middle.x, c.x / 2);
            EXPECT_FLOAT_EQ(middle.y, 0.25f);
        }
        Engine.DeleteObject(b);
    }
    EXPECT_FALSE(PhysXEngineMgr.ObjectsOverlap(a, nullptr, nullptr));
}

TEST(PhysXMgrInit, FailingSceneIsReportedAndEverythingWaits) {
    // Clears earlier output, so the error line found below must come from this Init.
    Console.ClearOutput();
    physxtest::ForceCreateSceneFailure(true);
    // Lives as long as the program, like the engine's own manager: neither releases its SDK at exit.
    static EPhysXEngineMgr mgr;
    EXPECT_FALSE(mgr.Init());
    // The forced failure applies to the whole program, so it is switched off at once and later
    // tests get their scene.
    physxtest::ForceCreateSceneFailure(false);
    EXPECT_TRUE(physicstest::ConsoleSays("FATAL INTERNAL ERROR in EPhysXEngineMgr::Init(): createScene() failed..."));
    // After a failed Init there is no scene, so these calls have to return without using one.
    // AddTruck reports it with null, while the others simply do nothing visible.
    mgr.Update();
    EObject body{};
    EXPECT_EQ(mgr.AddTruck(&body), nullptr);
    mgr.SetRoadMaterial(1, 1, 1);
    mgr.AddStaticWorld();
}

}
