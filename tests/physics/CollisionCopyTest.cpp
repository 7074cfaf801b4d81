// Collision copies: the runs of faces, the checks of what a mesh gives, and the world copy of a
// moved and turned mesh.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/GeometryHelpers.h"
#include "physics/PhysicsTestWorld.h"

namespace {

using physicstest::TestMesh;

// A strip of n triangles sharing vertex 0, in the x-y plane.
TestMesh Fan(int n) {
    TestMesh shape;
    shape.vertices.push_back(D3DXVECTOR3(0, 0, 0));
    for (int i = 0; i <= n; ++i) shape.vertices.push_back(D3DXVECTOR3(static_cast<float>(i), 1, 0));
    for (int i = 0; i < n; ++i) {
        shape.faces.push_back(0);
        shape.faces.push_back(static_cast<uint16_t>(i + 1));
        shape.faces.push_back(static_cast<uint16_t>(i + 2));
    }
    return shape;
}

struct CopyFixture : ::testing::Test {
    void TearDown() override { copy.Free(); }
    CollisionObject copy{};
};

TEST_F(CopyFixture, FacesAreCutIntoRunsOfAtMostAHundredPerAttributeRange) {
    const struct {
        int faces;
        std::vector<CollisionFaceRange> ranges;
        std::vector<uint32_t> firsts, counts;
    } cases[] = {
        {350, {{0, 100}, {100, 250}, {350, 0}}, {0, 100, 200, 300}, {100, 100, 100, 50}},
        {30, {}, {0}, {30}},
        // Ranges that claim more faces than the mesh has are cut at its face count.
        {120, {{0, 100}, {100, 900}}, {0, 100}, {100, 20}},
    };
    for (const auto& c : cases) {
        TestMesh shape = Fan(c.faces);
        shape.ranges = c.ranges;
        ASSERT_TRUE(copy.Build(nullptr, physicstest::SourceOf(shape)));
        ASSERT_EQ(copy.dwBoxCount, c.firsts.size()) << c.faces;
        for (size_t i = 0; i < c.firsts.size(); ++i) {
            EXPECT_EQ(copy.pBoxes[i].dwFirstFace, c.firsts[i]);
            EXPECT_EQ(copy.pBoxes[i].dwFaceCount, c.counts[i]);
            // The run's box holds exactly its faces' vertices: x from 0 to its last face's far vertex.
            EXPECT_FLOAT_EQ(copy.pBoxes[i].vLocalMax.x, static_cast<float>(c.firsts[i] + c.counts[i]));
        }
        copy.Free();
    }
}

TEST_F(CopyFixture, MeshDataThatDoNotFitTogetherGiveNoCopy) {
    TestMesh shape = Fan(2);
    shape.faces[4] = 9;  // past the 4 vertices
    EXPECT_FALSE(copy.Build(nullptr, physicstest::SourceOf(shape)));
    EXPECT_FALSE(copy.bUsed);
    CollisionMeshSource source = physicstest::SourceOf(Fan(2));
    source.dwVertexStride = 8;
    EXPECT_FALSE(copy.Build(nullptr, source));
    source = physicstest::SourceOf(Fan(2));
    source.dwFaceCount = 0;
    EXPECT_FALSE(copy.Build(nullptr, source));
}

// Indices are checked once per geometry made, not per copy: a mesh whose faces refer past its vertices
// is refused every time, with or without a content stamp, also while a copy of its sound form lives.
TEST_F(CopyFixture, FacesPastTheVerticesAreRefusedAtEveryCopy) {
    const TestMesh sound = Fan(2);
    TestMesh bad = sound;
    bad.faces[4] = 9;
    CollisionObject kept{};
    ASSERT_TRUE(kept.Build(nullptr, physicstest::SourceOf(sound)));
    for (const uint64_t stamp : {0ull, 1ull << 61, 1ull << 61}) {
        Console.ClearOutput();
        CollisionMeshSource source = physicstest::SourceOf(bad);
        source.iContentStamp = stamp;
        EXPECT_FALSE(copy.Build(nullptr, source)) << stamp;
        EXPECT_FALSE(copy.bUsed) << stamp;
        EXPECT_TRUE(physicstest::ConsoleSays("refers to vertex 9 of 4")) << stamp;
    }
    // The sound form under the stamp the bad one had is made and found again.
    CollisionMeshSource source = physicstest::SourceOf(sound);
    source.iContentStamp = 1ull << 61;
    ASSERT_TRUE(copy.Build(nullptr, source));
    EXPECT_EQ(copy.pMeshData, kept.pMeshData);
    kept.Free();
}

// A run's world box follows the last placement, whether or not it was read between placements.
TEST_F(CopyFixture, RunBoxesFollowTheLastPlacement) {
    TestMesh shape = Fan(250);
    shape.ranges = {{0, 100}, {100, 150}};
    ASSERT_TRUE(copy.Build(nullptr, physicstest::SourceOf(shape)));
    ASSERT_EQ(copy.dwBoxCount, 3u);
    const struct {
        D3DXVECTOR3 move;
        bool read;
    } placements[] = {{{5, 0, 0}, false}, {{0, -3, 2}, true}, {{7, 7, 7}, false}, {{-1, 0, 4}, true}};
    for (const auto& p : placements) {
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, p.move.x, p.move.y, p.move.z);
        copy.Transform(world, true, false);
        if (!p.read) continue;
        for (uint32_t b = 0; b < copy.dwBoxCount; ++b) {
            const CollisionBox& run = copy.RunBox(b);
            const D3DXVECTOR3 low = run.vLocalMin + p.move, high = run.vLocalMax + p.move;
            EXPECT_EQ(run.vWorldMin, low) << b << " at " << p.move.x;
            EXPECT_EQ(run.vWorldMax, high) << b << " at " << p.move.x;
        }
    }
    // Turned a quarter about z, the run of faces 100..199 (x 0..200, y 0..1) lies at x -1..0, y 0..200.
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 1.57079633f);
    copy.Transform(turn, true, false);
    EXPECT_NEAR(copy.RunBox(1).vWorldMin.x, -1.0f, 1e-3f);
    EXPECT_NEAR(copy.RunBox(1).vWorldMax.x, 0.0f, 1e-3f);
    EXPECT_NEAR(copy.RunBox(1).vWorldMax.y, 200.0f, 1e-3f);
}

TEST_F(CopyFixture, FaceNormalsAndBoxes) {
    TestMesh shape = Fan(1);
    shape.vertices.push_back(D3DXVECTOR3(2, 2, 0));
    shape.vertices.push_back(D3DXVECTOR3(4, 4, 0));
    shape.faces.insert(shape.faces.end(), {0, 3, 4});  // collinear
    ASSERT_TRUE(copy.Build(nullptr, physicstest::SourceOf(shape)));
    EXPECT_FLOAT_EQ(copy.vFaceLocalNormal[0].z, -1);
    EXPECT_FLOAT_EQ(D3DXVec3Length(&copy.vFaceLocalNormal[1]), 0);
    EXPECT_FLOAT_EQ(copy.vFacesDimMax[1].x, 4);
    EXPECT_FLOAT_EQ(copy.vFacesDimMin[1].y, 0);
}

TEST(CollisionTable, TheLastSlotIsRefusedWithItsMessage) {
    Console.ClearOutput();
    const TestMesh triangle = Fan(1);
    std::vector<EObject> objects(MAX_OBJECTS_IN_COLLISION_MGR);
    for (EObject& o : objects) o.m_iType = OT_MESH;
    const int before = CollisionMgr.CountObjects();
    for (int i = before + 1; i < MAX_OBJECTS_IN_COLLISION_MGR; ++i)
        CollisionMgr.AddObjectGeometry(&objects[i], physicstest::SourceOf(triangle));
    EXPECT_EQ(CollisionMgr.CountObjects(), MAX_OBJECTS_IN_COLLISION_MGR - 1);
    EXPECT_FALSE(physicstest::ConsoleSays("MAX_OBJECTS_IN_COLLISION_MGR"));
    CollisionMgr.AddObjectGeometry(&objects[0], physicstest::SourceOf(triangle));
    EXPECT_EQ(objects[0].m_iCollisionSlot, 0);
    EXPECT_TRUE(physicstest::ConsoleSays("ERROR in CollisionMgr: MAX_OBJECTS_IN_COLLISION_MGR exceeded!"));
    for (EObject& o : objects) CollisionMgr.RemoveObject(&o);
    EXPECT_EQ(CollisionMgr.CountObjects(), before);
}

class CollisionWorld : public physicstest::WorldTest {};

// A copy moved while the world loads stays where it is put and keeps no world arrays of its own; one
// moved in the running world keeps them. Both read the same world copy.
TEST_F(CollisionWorld, MovedAndTurnedMeshKeepsItsWorldCopy) {
    const struct {
        uint32_t flags;
        uint32_t flags2;
        bool loading;
        bool worldGeometry;
    } cases[] = {{13, 0, false, true}, {13, 0, true, true}, {9, 0, false, false}, {13, 0x10000, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.flags2 << (c.loading ? " loading" : ""));
        Engine.m_bWorldLoading = c.loading;
        HOBJECT object = physicstest::AddMesh(dir, "m.x", physicstest::Square(1), D3DXVECTOR3(0, 0, 0), EOrientation(),
                                              c.flags, c.flags2);
        ASSERT_NE(object, nullptr);
        const D3DXVECTOR3 position(10, 2, -3);
        const EOrientation turned(1.2f, 0.4f, 0.3f);
        Engine.SetPositionAndOrientation(object, &position, &turned);
        Engine.m_bWorldLoading = false;
        const CollisionObject* copy = CollisionMgr.GetCollisionObject(object);
        ASSERT_NE(copy, nullptr);
        D3DXMATRIX world;
        MeshOf(object)->GetWorldMatrix(&world);

        D3DXVECTOR3 corners[8];
        GetBoxCorners(copy->vLocalMin, copy->vLocalMax, corners);
        for (int i = 0; i < 8; ++i) {
            D3DXVECTOR3 expected;
            TransformPoint(&expected, &corners[i], &world);
            EXPECT_NEAR(copy->vWorldCorners[i].x, expected.x, 1e-5f);
            EXPECT_NEAR(copy->vWorldCorners[i].y, expected.y, 1e-5f);
            EXPECT_NEAR(copy->vWorldCorners[i].z, expected.z, 1e-5f);
            EXPECT_GE(copy->vWorldCorners[i].y, copy->vWorldMin.y);
            EXPECT_LE(copy->vWorldCorners[i].y, copy->vWorldMax.y);
        }
        for (uint32_t v = 0; v < copy->dwVertexCount; ++v) {
            D3DXVECTOR3 expected = copy->vVerticesLocal[v];
            if (c.worldGeometry) TransformPoint(&expected, &copy->vVerticesLocal[v], &world);
            EXPECT_NEAR(copy->WorldVertex(v).x, expected.x, 1e-5f);
            EXPECT_NEAR(copy->WorldVertex(v).z, expected.z, 1e-5f);
        }
        D3DXVECTOR3 face[3], faceMin, faceMax, normal;
        copy->WorldFace(0, face, &faceMin, &faceMax, &normal);
        if (c.worldGeometry) {
            // The up-facing square's normal turns with the mesh; its box holds its world corners.
            EXPECT_NEAR(normal.x, turned.m_vUp[0], 1e-5f);
            EXPECT_NEAR(normal.y, turned.m_vUp[1], 1e-5f);
            EXPECT_NEAR(normal.z, turned.m_vUp[2], 1e-5f);
            for (const D3DXVECTOR3& p : face) {
                EXPECT_GE(p.x, faceMin.x);
                EXPECT_LE(p.y, faceMax.y);
            }
        } else {
            EXPECT_EQ(D3DXVec3Length(&normal), 0.0f);
        }
        EXPECT_EQ(!copy->worldVertices.empty(), c.worldGeometry && !c.loading) << "world arrays for what moves";
        Engine.DeleteObject(object);
        EXPECT_EQ(CollisionMgr.CountObjects(), 0);
    }
}

TEST_F(CollisionWorld, RemovingAnObjectWithoutACopyChangesNoSlot) {
    HOBJECT a = physicstest::AddMesh(dir, "a.x", physicstest::Square(1), D3DXVECTOR3(0, 0, 0));
    ASSERT_NE(a, nullptr);
    const int slot = a->m_iCollisionSlot;
    EObject stranger{};
    CollisionMgr.RemoveObject(&stranger);
    stranger.m_iCollisionSlot = slot;  // a stale index naming another object's slot
    CollisionMgr.RemoveObject(&stranger);
    EXPECT_EQ(CollisionMgr.GetCollisionObject(a), &CollisionMgr.m_Objects[slot]);
    EXPECT_EQ(CollisionMgr.CountObjects(), 1);
}

}

namespace {

// Copies of one mesh share what belongs to the mesh; world arrays are a copy's own, and only a copy
// whose world geometry is kept has them.
TEST(CollisionCopies, CopiesOfOneMeshShareItsDataAndKeepOnlyTheirWorldGeometry) {
    const TestMesh shape = Fan(3);
    const TestMesh other = Fan(4);
    CollisionObject a{}, b{}, c{};
    ASSERT_TRUE(a.Build(nullptr, physicstest::SourceOf(shape)));
    ASSERT_TRUE(b.Build(nullptr, physicstest::SourceOf(shape)));
    ASSERT_TRUE(c.Build(nullptr, physicstest::SourceOf(other)));
    EXPECT_EQ(a.pMeshData, b.pMeshData);
    EXPECT_EQ(a.vVerticesLocal, b.vVerticesLocal);
    EXPECT_NE(a.pMeshData, c.pMeshData) << "another geometry has data of its own";
    EXPECT_NE(a.pBoxes, b.pBoxes) << "the runs' world boxes are each copy's own";

    D3DXMATRIX right, up;
    D3DXMatrixTranslation(&right, 10, 0, 0);
    D3DXMatrixTranslation(&up, 0, 10, 0);
    a.Transform(right, true, true);
    b.Transform(up, false, true);
    EXPECT_TRUE(b.worldVertices.empty()) << "no world geometry kept, no world arrays";
    EXPECT_FLOAT_EQ(a.WorldVertex(1).x, 10.0f);
    EXPECT_FLOAT_EQ(b.WorldVertex(1).x, 0.0f) << "reads as the mesh where it was built";
    EXPECT_FLOAT_EQ(b.vWorldMin.y, 10.0f);
    D3DXVECTOR3 face[3], faceMin, faceMax, normal;
    a.WorldFace(0, face, &faceMin, &faceMax, &normal);
    EXPECT_FLOAT_EQ(faceMin.x, 10.0f);
    b.WorldFace(0, face, &faceMin, &faceMax, &normal);
    EXPECT_FLOAT_EQ(faceMin.x, 0.0f);
    EXPECT_FLOAT_EQ(a.vVerticesLocal[1].x, 0.0f) << "the shared local vertices stay as the mesh has them";

    // A copy that stays where it is put reads exactly as one that keeps its world arrays, turned too.
    CollisionObject placed{};
    ASSERT_TRUE(placed.Build(nullptr, physicstest::SourceOf(shape)));
    D3DXMATRIX turned;
    D3DXMatrixRotationYawPitchRoll(&turned, 0.7f, 0.2f, -0.4f);
    turned._41 = 123.25f;
    turned._43 = -7.5f;
    a.Transform(turned, true, true);
    placed.Transform(turned, true, false);
    EXPECT_TRUE(placed.worldVertices.empty());
    for (uint32_t f = 0; f < placed.dwFaceCount; ++f) {
        D3DXVECTOR3 p[3], q[3], pMin, pMax, pNormal, qMin, qMax, qNormal;
        a.WorldFace(f, p, &pMin, &pMax, &pNormal);
        placed.WorldFace(f, q, &qMin, &qMax, &qNormal);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], q[k]) << f;
        EXPECT_EQ(pMin, qMin);
        EXPECT_EQ(pMax, qMax);
        EXPECT_EQ(pNormal, qNormal);
    }
    // Losing its world geometry later, a copy keeps reading the world copy it last had.
    placed.Transform(up, false, false);
    EXPECT_EQ(placed.WorldVertex(2), a.WorldVertex(2));
    placed.Free();

    const std::weak_ptr<const CollisionMeshData> shared = a.pMeshData;
    a.Free();
    EXPECT_FALSE(shared.expired()) << "the other copy still holds it";
    b.Free();
    c.Free();

    // Without copies the data waits for the next worlds, and is freed once four worlds (that used other
    // meshes) did not ask for it.
    auto aWorldWith = [](const TestMesh& mesh) {
        CollisionObject copy{};
        EXPECT_TRUE(copy.Build(nullptr, physicstest::SourceOf(mesh)));
        const std::shared_ptr<const CollisionMeshData> data = copy.pMeshData;
        copy.Free();
        EndCollisionMeshRound();
        return data;
    };
    EndCollisionMeshRound();
    ASSERT_FALSE(shared.expired());
    EXPECT_EQ(aWorldWith(shape).get(), shared.lock().get()) << "the next world finds it";
    for (int world = 1; world <= 3; ++world) {
        aWorldWith(other);
        EXPECT_FALSE(shared.expired()) << "used " << world << " worlds before";
    }
    aWorldWith(other);
    EXPECT_TRUE(shared.expired());
}

// Buffers of one content stamp are found by it, but only with the box and runs they were found with;
// without a stamp, or with another, the same geometry is still found by its vertices and faces.
TEST(CollisionCopies, AContentStampFindsItsDataOnlyWithTheSameBoxAndRuns) {
    const TestMesh shape = Fan(3);
    const uint64_t stamp = 1ull << 60;
    auto sourceWith = [&](uint64_t s) {
        CollisionMeshSource source = physicstest::SourceOf(shape);
        source.iContentStamp = s;
        return source;
    };
    CollisionObject first{};
    ASSERT_TRUE(first.Build(nullptr, sourceWith(stamp)));
    const CollisionFaceRange twoRanges[] = {{0, 1}, {1, 2}};
    const struct {
        const char* what;
        uint64_t stamp;
        float boxGrowth;
        bool ranges;
        bool shared;
    } cases[] = {
        {"the same stamp", stamp, 0.0f, false, true},
        {"the same stamp, another box", stamp, 1.0f, false, false},
        {"the same stamp, other runs", stamp, 0.0f, true, false},
        {"no stamp", 0, 0.0f, false, true},
        {"another stamp", stamp + 1, 0.0f, false, true},
        {"the first stamp after another", stamp, 0.0f, false, true},
    };
    for (const auto& c : cases) {
        CollisionMeshSource source = sourceWith(c.stamp);
        source.vBoxMax.x += c.boxGrowth;
        if (c.ranges) {
            source.pRanges = twoRanges;
            source.dwRangeCount = 2;
        }
        CollisionObject copy{};
        ASSERT_TRUE(copy.Build(nullptr, source)) << c.what;
        EXPECT_EQ(copy.pMeshData == first.pMeshData, c.shared) << c.what;
        EXPECT_EQ(copy.pMeshData->boxMax.x, source.vBoxMax.x) << c.what;
        EXPECT_EQ(copy.dwBoxCount, c.ranges ? 2u : 1u) << c.what;
        copy.Free();
    }
    first.Free();
}

}
