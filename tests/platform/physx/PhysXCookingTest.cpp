#include "platform/physx/PhysXTestScene.h"

#include <functional>

using namespace physxtests;

namespace {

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
        {"payload byte", [](std::string& b) { b[b.size() - 5] ^= 0x40; }},
        {"truncated", [](std::string& b) { b.resize(b.size() - 10); }},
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

// A header whose check holds but whose counts (4M vertices and triangles, 96 MB) are far more than the
// few bytes behind it: refused before the payload is allocated or read.
TEST_F(PhysXCookingTest, ForgedCountsBeyondTheStreamAreRefusedBeforeThePayload) {
    const NxU32 counts = 1u << 22, payload = 2 * counts * 12;
    std::string header("KCTM", 4);
    auto put32 = [&header](NxU32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    put32(2);
    header.append("\x01\x00x", 3);  // a name of one character
    for (NxU32 v : {counts, counts, payload, 0u, 0u, 0u, 0u}) put32(v);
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
