#include "platform/physx/PhysXTestScene.h"
#include "platform/physx/PhysXTestControl.h"

#include <cmath>
#include <functional>

using namespace physxtests;

namespace {

// Header fields after the source name: counts and sizes (4 × u32), three hashes (u64), the check.
constexpr size_t kHeaderAfterName = 16 + 24 + 4;

class PhysXCookingTest : public PhysXTest {
protected:
    // Four points with padding between them (stride 16) and 16-bit indices.
    struct Source {
        NxF32 points[4][4] = {{0, 0, 0, 9}, {1, 0, 0, 9}, {1, 0, 1, 9}, {0, 0, 1, 9}};
        NxU16 triangles[6] = {0, 1, 2, 0, 2, 3};
    };

    NxTriangleMeshDesc Desc(const Source& s) const {
        NxTriangleMeshDesc desc;
        desc.numVertices = 4;
        desc.numTriangles = 2;
        desc.pointStrideBytes = 16;
        desc.triangleStrideBytes = 6;
        desc.points = s.points;
        desc.triangles = s.triangles;
        desc.flags = NX_MF_16_BIT_INDICES;
        desc.sourceName = "prefabs\\trasa\\most.x";
        return desc;
    }
};

TEST_F(PhysXCookingTest, CookedMeshIsReadBackAsWritten) {
    const Source source;
    NxTriangleMeshDesc desc = Desc(source);
    desc.flags |= NX_MF_FLIPNORMALS;
    MemoryStream stream;
    ASSERT_TRUE(cooking->NxCookTriangleMesh(desc, stream));
    EXPECT_EQ(stream.bytes.compare(0, 4, "KCTM"), 0);
    EXPECT_NE(stream.bytes.find("prefabs\\trasa\\most.x"), std::string::npos);

    NxTriangleMesh* mesh = sdk->createTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 1u);
    NxTriangleMeshDesc back;
    ASSERT_TRUE(mesh->saveToDesc(back));
    ASSERT_EQ(back.numVertices, 4u);
    ASSERT_EQ(back.numTriangles, 2u);
    const auto* points = static_cast<const NxVec3*>(back.points);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(points[i], NxVec3(source.points[i][0], source.points[i][1], source.points[i][2])) << i;
    const auto* indices = static_cast<const NxU32*>(back.triangles);
    const NxU32 flipped[6] = {0, 2, 1, 0, 3, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[i], flipped[i]) << i;

    // Shapes hold the mesh; the SDK keeps a mesh in use.
    NxTriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    NxActorDesc actor;
    actor.shapes.pushBack(&shape);
    NxActor* ground = scene->createActor(actor);
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(mesh->getReferenceCount(), 1u);
    sdk->releaseTriangleMesh(*mesh);
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 1u);
    scene->releaseActor(*ground);
    sdk->releaseTriangleMesh(*mesh);
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 0u);
}

TEST_F(PhysXCookingTest, DamagedForeignOrStaleDataIsRejected) {
    const Source source;
    MemoryStream good;
    ASSERT_TRUE(cooking->NxCookTriangleMesh(Desc(source), good));
    const size_t nameEnd = 4 + 4 + 2 + 20;  // magic, version, name length, name
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"empty", [](std::string& b) { b.clear(); }},
        {"foreign magic", [](std::string& b) { b[0] = 'X'; }},
        {"other version", [](std::string& b) { b[4] = 1; }},
        {"vertex count", [&](std::string& b) { b[nameEnd] = 100; }},
        {"huge triangle count", [&](std::string& b) { b[nameEnd + 7] = '\x7f'; }},
        {"geometry byte", [&](std::string& b) { b[nameEnd + kHeaderAfterName + 5] ^= 0x40; }},
        {"tree byte", [](std::string& b) { b[b.size() - 5] ^= 0x40; }},
        {"tree size", [&](std::string& b) { b[nameEnd + 12] ^= 4; }},
        {"truncated", [](std::string& b) { b.resize(b.size() - 10); }},
        {"tree cut off", [&](std::string& b) { b.resize(nameEnd + kHeaderAfterName + 4 * 12 + 2 * 12); }},
        {"header only", [&](std::string& b) { b.resize(nameEnd + 32); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream bad;
        bad.bytes = good.bytes;
        c.damage(bad.bytes);
        EXPECT_EQ(sdk->createTriangleMesh(bad), nullptr);
    }
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 0u);
    EXPECT_NE(sdk->createTriangleMesh(good), nullptr);
}

// The hash and the check made whole again over damaged tree bytes, as a forger would: what the SDK
// still refuses is the tree itself. `tree` is the offset of the tree bytes.
void Reseal(std::string& b, size_t* tree = nullptr) {
    NxU16 nameLength;
    std::memcpy(&nameLength, &b[8], 2);
    const size_t fields = 10 + nameLength;
    NxU32 payload, treeSize;
    std::memcpy(&payload, &b[fields + 8], 4);
    std::memcpy(&treeSize, &b[fields + 12], 4);
    const size_t at = fields + kHeaderAfterName + payload;
    if (tree) *tree = at;
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = at; i < at + treeSize && i < b.size(); ++i)
        hash = (hash ^ static_cast<uint8_t>(b[i])) * 1099511628211ull;
    std::memcpy(&b[fields + 24], &hash, 8);
    NxU32 check = 2166136261u;
    for (size_t i = 0; i < fields + 40; ++i) check = (check ^ static_cast<uint8_t>(b[i])) * 16777619u;
    std::memcpy(&b[fields + 40], &check, 4);
}

// A tree whose hash and header check hold but which does not fit the triangles is refused before
// Bullet walks it: a leaf past the last triangle, a jump past the last node, an edge entry of a
// triangle the mesh does not have.
TEST_F(PhysXCookingTest, SealedTreesThatDoNotFitTheTrianglesAreRefused) {
    const Source source;
    MemoryStream good;
    ASSERT_TRUE(cooking->NxCookTriangleMesh(Desc(source), good));
    size_t tree = 0;
    std::string resealed = good.bytes;
    Reseal(resealed, &tree);
    ASSERT_EQ(resealed, good.bytes) << "resealing sound bytes changes nothing";
    NxU32 nodes, entries;
    std::memcpy(&nodes, &good.bytes[tree], 4);
    std::memcpy(&entries, &good.bytes[tree + 8], 4);
    ASSERT_GE(nodes, 3u);
    ASSERT_GE(entries, 1u);
    const size_t firstNode = tree + 12 + 24 + 36;
    auto nodeWith = [&](bool leaf) {
        for (size_t n = 0; n < nodes; ++n) {
            NxI32 v;
            std::memcpy(&v, &good.bytes[firstNode + n * 16 + 12], 4);
            if ((v >= 0) == leaf) return firstNode + n * 16 + 12;
        }
        return size_t{0};
    };
    NxU32 subtrees;
    std::memcpy(&subtrees, &good.bytes[tree + 4], 4);
    const size_t firstEntry = firstNode + nodes * 16 + subtrees * 20 + 24;
    const struct {
        const char* what;
        size_t at;
        NxI32 value;
    } cases[] = {
        {"leaf past the last triangle", nodeWith(true), 2},
        {"jump past the last node", nodeWith(false), -100},
        {"edge entry of no triangle", firstEntry, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream bad;
        bad.bytes = good.bytes;
        std::memcpy(&bad.bytes[c.at], &c.value, 4);
        Reseal(bad.bytes);
        EXPECT_EQ(sdk->createTriangleMesh(bad), nullptr);
    }
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 0u);
}

// A mesh read with its stored search tree and edge map collides exactly as one whose tree and map
// are built from its triangles: a box and a rolling wheel on rough ground end in the same poses.
TEST_F(PhysXCookingTest, AMeshReadWithItsStoredTreeCollidesAsOneBuiltFresh) {
    MemoryStream cooked;
    CookGround(cooked, 18, 24, nullptr, [](int i, int j) { return 0.3f * std::sin(0.7f * i) * std::cos(0.5f * j); });

    struct World {
        NxScene* scene;
        NxActor* box;
        NxActor* wheel;
    };
    auto world = [&](bool fresh) {
        NxSceneDesc sceneDesc;
        sceneDesc.gravity.set(0, -9.81f, 0);
        World w{sdk->createScene(sceneDesc), nullptr, nullptr};
        MemoryStream stream;
        stream.bytes = cooked.bytes;
        physxtest::RebuildStoredTrees(fresh);
        NxTriangleMeshShapeDesc ground;
        ground.meshData = sdk->createTriangleMesh(stream);
        physxtest::RebuildStoredTrees(false);
        if (!w.scene || !ground.meshData) return w;
        NxActorDesc groundDesc;
        groundDesc.shapes.pushBack(&ground);
        w.scene->createActor(groundDesc);
        NxBoxShapeDesc box;
        box.dimensions = NxVec3(0.5f);
        NxSphereShapeDesc sphere;
        sphere.radius = 0.45f;
        NxBodyDesc body;
        body.mass = 100;
        for (NxActor** actor : {&w.box, &w.wheel}) {
            NxActorDesc a;
            a.shapes.pushBack(actor == &w.box ? static_cast<NxShapeDesc*>(&box) : &sphere);
            a.body = &body;
            a.globalPose = NxMat34(NxMat33(NxQuat(30, NxVec3(1, 0, 1))),
                                   actor == &w.box ? NxVec3(2.2f, 1.5f, -3.1f) : NxVec3(-14, 0.9f, 0.4f));
            *actor = w.scene->createActor(a);
        }
        if (w.wheel) w.wheel->setLinearVelocity(NxVec3(7, 0, 0.5f));
        return w;
    };
    const World stored = world(false), fresh = world(true);
    ASSERT_TRUE(stored.box && stored.wheel && fresh.box && fresh.wheel);
    for (int i = 0; i < 240; ++i) {
        for (NxScene* s : {stored.scene, fresh.scene}) {
            s->simulate(kStep);
            s->fetchResults(NX_RIGID_BODY_FINISHED, true);
        }
        for (const auto& [a, b] : {std::pair{stored.box, fresh.box}, std::pair{stored.wheel, fresh.wheel}}) {
            const NxMat34 p = a->getGlobalPose(), q = b->getGlobalPose();
            ASSERT_EQ(std::memcmp(&p, &q, sizeof p), 0) << "step " << i;
        }
    }
    EXPECT_GT(stored.wheel->getGlobalPosition().x, -6) << "the wheel rolled over the seams";
    EXPECT_LT(stored.box->getGlobalPosition().y, 1.0f) << "the box came down on the ground";
}

// A header whose check holds but whose counts (4M vertices and triangles, 96 MB) are far more than the
// few bytes behind it: refused before the payload is allocated or read.
TEST_F(PhysXCookingTest, ForgedCountsBeyondTheStreamAreRefusedBeforeThePayload) {
    const NxU32 counts = 1u << 22, payload = 2 * counts * 12;
    std::string header("KCTM", 4);
    auto put32 = [&header](NxU32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    put32(3);
    header.append("\x01\x00x", 3);  // a name of one character
    for (NxU32 v : {counts, counts, payload, 1000u, 0u, 0u, 0u, 0u, 0u, 0u}) put32(v);
    NxU32 check = 2166136261u;
    for (unsigned char c : header) check = (check ^ c) * 16777619u;
    put32(check);
    MemoryStream forged;
    forged.bytes = header + std::string(48, '\0');
    EXPECT_EQ(sdk->createTriangleMesh(forged), nullptr);
    EXPECT_EQ(forged.readPos, header.size()) << "nothing of the payload was read";
}

TEST_F(PhysXCookingTest, CookingRefusesBadDescriptionsAndWorksOnlyWhenInitialised) {
    Source source;
    source.triangles[4] = 4;  // past the last vertex
    MemoryStream stream;
    EXPECT_FALSE(cooking->NxCookTriangleMesh(Desc(source), stream));
    EXPECT_TRUE(stream.bytes.empty());

    const Source good;
    cooking->NxCloseCooking();
    EXPECT_FALSE(cooking->NxCookTriangleMesh(Desc(good), stream));
    EXPECT_TRUE(stream.bytes.empty());
    cooking->NxInitCooking();
    EXPECT_TRUE(cooking->NxCookTriangleMesh(Desc(good), stream));
}

}
