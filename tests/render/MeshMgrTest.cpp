/*
 * Checks how meshes are loaded from ".x" files, centred, cached in the "!opt" folder and shared
 * between object instances. Most tests write a small box into a temporary folder, load it through
 * the mesh manager or as an engine object, and compare its bounds, faces or console output with
 * values worked out by hand. A mesh still held by the manager is not read again, so tests that
 * look at the cache call DeleteAllMeshes between loads, and they call Init first because it makes
 * the cache folder. The later tests follow the same box into world space: its scaled radius, its
 * corners, its collision copy and its inverse matrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "core/Orientation.h"
#include "physics/CollisionMgr.h"
#include "physics/CollisionObject.h"
#include "render/Mesh.h"
#include "platform/win32/TestControl.h"
#include "render/RenderFixture.h"
#include "support/TestSupport.h"

namespace {

// A box from (0, 0, 0) to (2, 4, 6), one face per side pair, no texture.
const char* const kBox = R"(xof 0303txt 0032
Mesh { 8; 0;0;0;, 2;0;0;, 2;4;0;, 0;4;0;, 0;0;6;, 2;0;6;, 2;4;6;, 0;4;6;;
  4; 3;0,3,2;, 3;0,2,1;, 3;4,5,6;, 3;4,6,7;;
  MeshTextureCoords { 8; 0;0;, 1;0;, 1;1;, 0;1;, 0;0;, 1;0;, 1;1;, 0;1;; }
  MeshMaterialList { 1; 4; 0, 0, 0, 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } } }
)";

// The box above, `width` wide.
std::string BoxOfWidth(const char* width) {
    const std::string box = kBox, w = width;
    // The cut is at the last vertex, whose x is 0 at any width. From there on the text of kBox is
    // reused, so the faces, texture coordinates and materials stay the same and only the four
    // vertices at x = 2 change.
    const size_t faces = box.find("0;4;6;;");
    return "xof 0303txt 0032\nMesh { 8; 0;0;0;, " + w + ";0;0;, " + w + ";4;0;, 0;4;0;, 0;0;6;, " + w + ";0;6;, " + w +
           ";4;6;, " + box.substr(faces);
}

class MeshMgrTest : public rendertest::DeviceFixture {
protected:
    // The record belongs to the manager. Callers copy the numbers they need before DeleteAllMeshes
    // and do not use the pointer after it.
    const EMeshMgr::strmesh* Load(const char* path) {
        const HMESH h = MeshMgr.AddMesh(path);
        return MeshMgr.GetMeshRecord(h);
    }
};

TEST_F(MeshMgrTest, APathInAnyCaseIsLoadedOnce) {
    m_dir.Write("prefabs/rocks/stone.x", kBox);
    const HMESH a = MeshMgr.AddMesh("prefabs\\rocks\\stone.x");
    ASSERT_GE(a, 0);
    // The same handle for another spelling shows that the path is compared without regard to case
    // and that no second slot is taken.
    EXPECT_EQ(MeshMgr.AddMesh("PREFABS\\Rocks\\Stone.X"), a);
    EXPECT_NE(MeshMgr.GetMesh(a), nullptr);
    // Valid handles end at MAX_MESHES - 1, so this is the first one out of range.
    EXPECT_EQ(MeshMgr.GetMesh(MAX_MESHES), nullptr);
    EXPECT_EQ(MeshMgr.AddMesh(""), -1);
}

// The box spans 0 to 2 in x and 0 to 4 in y. Centred, that becomes -1 to 1 and -2 to 2, so the
// lowest x and the highest y together tell whether both axes were moved. The last two cases keep
// their place: one has "_nocenter" in its name, the other is not under "prefabs".
TEST_F(MeshMgrTest, PrefabsAreCentredUnlessTheirPathSaysNot) {
    const struct {
        const char* path;
        float minX, maxY;
    } cases[] = {
        {"prefabs\\props\\box.x", -1.0f, 2.0f},
        {"prefabs\\props\\box_nocenter.x", 0.0f, 4.0f},
        {"worlds\\box.x", 0.0f, 4.0f},
    };
    for (const auto& c : cases) {
        std::string file = c.path;
        // The game's paths use backslashes, while the test folder is written with forward slashes.
        for (char& ch : file)
            if (ch == '\\') ch = '/';
        m_dir.Write(file, kBox);
        const EMeshMgr::strmesh* m = Load(c.path);
        ASSERT_NE(m, nullptr) << c.path;
        EXPECT_FLOAT_EQ(m->m_vBoxMin[0], c.minX) << c.path;
        EXPECT_FLOAT_EQ(m->m_vBoxMax[1], c.maxY) << c.path;
        EXPECT_EQ(m->m_pMesh->GetNumBytesPerVertex(), 56u);
    }
}

TEST_F(MeshMgrTest, ThePreparedMeshIsCachedAndReadBack) {
    m_dir.Write("prefabs/rocks/stone.x", kBox);
    MeshMgr.Init();
    ASSERT_TRUE(m_dir.Exists("!opt")) << "the cache folder is made at start";
    const EMeshMgr::strmesh* first = Load("prefabs\\rocks\\stone.x");
    ASSERT_NE(first, nullptr);
    // The cache name is the mesh's path with its backslashes turned into underscores, so meshes of
    // different folders can share one cache folder.
    ASSERT_TRUE(m_dir.Exists("!opt/prefabs_rocks_stone.xvx.x"));
    const float radius = first->m_fRadius;
    const DWORD faces = first->m_pMesh->GetNumFaces();
    // Empties the manager, so that the next Load has to go to the files. The radius and face count
    // were copied above because the record does not survive this.
    MeshMgr.DeleteAllMeshes();

    // The source can no longer be parsed, so a mesh with the old radius and face count can only
    // have come from the cache.
    m_dir.Write("prefabs/rocks/stone.x", "xof 0303txt 0032\nbroken");  // a stale cache is used as it is
    const EMeshMgr::strmesh* cached = Load("prefabs\\rocks\\stone.x");
    ASSERT_NE(cached, nullptr);
    EXPECT_FLOAT_EQ(cached->m_fRadius, radius);
    EXPECT_EQ(cached->m_pMesh->GetNumFaces(), faces);
    EXPECT_EQ(cached->m_AttribTable[0].FaceCount, faces);
}

// What the cache gives back is what the fresh load made: the same vertices, faces and subsets.
TEST_F(MeshMgrTest, TheCachedMeshEqualsTheFreshOne) {
    // The faces alternate between materials 1 and 0, so the prepared mesh has to group them into
    // two subsets of three faces. With faces already in order, a cache that lost the grouping
    // could go unnoticed.
    m_dir.Write("prefabs/rocks/two.x", R"(xof 0303txt 0032
Mesh { 8; 0;0;0;, 2;0;0;, 2;4;0;, 0;4;0;, 0;0;6;, 2;0;6;, 2;4;6;, 0;4;6;;
  6; 3;0,3,2;, 3;4,5,6;, 3;0,2,1;, 3;4,6,7;, 3;0,1,5;, 3;0,5,4;;
  MeshTextureCoords { 8; 0;0;, 1;0;, 1;1;, 0;1;, 0;0;, 1;0;, 1;1;, 0;1;; }
  MeshMaterialList { 2; 6; 1, 0, 1, 0, 1, 0;;
    Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } Material { 1;0;0;1;; 1; 0;0;0;; 0;0;0;; } } }
)");
    MeshMgr.Init();
    struct Snapshot {
        std::string vertices, indices, attributes;
        float box[6], centre[3], radius;
        D3DXATTRIBUTERANGE table[2];
    };
    // The result goes out through a pointer because ASSERT_NE returns without a value and so needs
    // a void function. That return leaves only the lambda, not the test.
    auto take = [this](Snapshot* s) {
        const EMeshMgr::strmesh* m = Load("prefabs\\rocks\\two.x");
        ASSERT_NE(m, nullptr);
        ID3DXMesh* mesh = m->m_pMesh;
        void* p = nullptr;
        mesh->LockVertexBuffer(D3DLOCK_READONLY, &p);
        s->vertices.assign(static_cast<const char*>(p), mesh->GetNumVertices() * mesh->GetNumBytesPerVertex());
        mesh->UnlockVertexBuffer();
        mesh->LockIndexBuffer(D3DLOCK_READONLY, &p);
        // Three 16-bit indices per face.
        s->indices.assign(static_cast<const char*>(p), mesh->GetNumFaces() * 3 * sizeof(uint16_t));
        mesh->UnlockIndexBuffer();
        DWORD* a = nullptr;
        mesh->LockAttributeBuffer(D3DLOCK_READONLY, &a);
        s->attributes.assign(reinterpret_cast<const char*>(a), mesh->GetNumFaces() * sizeof(DWORD));
        mesh->UnlockAttributeBuffer();
        std::memcpy(s->box, m->m_vBoxMin, sizeof(float) * 3);
        std::memcpy(s->box + 3, m->m_vBoxMax, sizeof(float) * 3);
        std::memcpy(s->centre, m->m_vSphereCentre, sizeof s->centre);
        s->radius = m->m_fRadius;
        std::memcpy(s->table, m->m_AttribTable, sizeof s->table);
        // Makes the second call read from disk: the first call prepares the mesh and writes the
        // cache, the second one reads it.
        MeshMgr.DeleteAllMeshes();
    };
    Snapshot fresh, cached;
    take(&fresh);
    ASSERT_TRUE(m_dir.Exists("!opt/prefabs_rocks_two.xvx.x"));
    take(&cached);
    EXPECT_EQ(cached.vertices, fresh.vertices);
    EXPECT_EQ(cached.indices, fresh.indices);
    EXPECT_EQ(cached.attributes, fresh.attributes);
    // Compared byte for byte, without a tolerance: the cache must give back the very same floats.
    EXPECT_EQ(std::memcmp(cached.box, fresh.box, sizeof fresh.box), 0);
    EXPECT_EQ(std::memcmp(cached.centre, fresh.centre, sizeof fresh.centre), 0);
    EXPECT_EQ(cached.radius, fresh.radius);
    EXPECT_EQ(std::memcmp(cached.table, fresh.table, sizeof fresh.table), 0);
}

// A cache cut short (a full disk, a killed run), emptied, of another layout or a folder standing in its
// place is deleted with one line and prepared again from the ".x" file: the mesh is as before, and the
// new cache serves the next start.
TEST_F(MeshMgrTest, ADamagedCacheIsDeletedAndPreparedAgain) {
    const char* const kCache = "!opt/prefabs_rocks_stone.xvx.x";
    MeshMgr.Init();
    m_dir.Write("prefabs/rocks/stone.x", kBox);
    Console.ClearOutput();
    const EMeshMgr::strmesh* fresh = Load("prefabs\\rocks\\stone.x");
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(testsupport::ConsoleHas("Reading mesh failed")) << "no cache yet is no failure";
    EXPECT_FALSE(testsupport::ConsoleHas("Damaged cache file deleted"));
    const float radius = fresh->m_fRadius;
    const DWORD faces = fresh->m_pMesh->GetNumFaces();
    MeshMgr.DeleteAllMeshes();
    const std::string good = m_dir.Read(kCache);
    // Makes sure that the shortened copies below are real cuts of a file with content.
    ASSERT_GT(good.size(), 100u);

    const char* const kFolder = "a folder";
    // In order: half the file, all but its last byte, nothing, a single byte, a readable mesh in
    // the layout of a source file instead of a cache, and a marker that stands for a folder in the
    // cache's place.
    const std::string damaged[] = {
        good.substr(0, good.size() / 2), good.substr(0, good.size() - 1), "", "x", kBox, kFolder};
    for (const std::string& d : damaged) {
        const std::string what = d == kFolder ? d : std::to_string(d.size()) + " bytes";
        // Clears the good cache that the previous round left, since create_directory needs the
        // name to be free.
        std::filesystem::remove(m_dir.Path() / kCache);
        if (d == kFolder)
            std::filesystem::create_directory(m_dir.Path() / kCache);
        else
            m_dir.Write(kCache, d);
        Console.ClearOutput();
        const EMeshMgr::strmesh* again = Load("prefabs\\rocks\\stone.x");
        ASSERT_NE(again, nullptr) << what;
        EXPECT_FLOAT_EQ(again->m_fRadius, radius) << what;
        EXPECT_EQ(again->m_pMesh->GetNumFaces(), faces) << what;
        EXPECT_TRUE(testsupport::ConsoleHas("Damaged cache file deleted")) << what;
        EXPECT_TRUE(testsupport::ConsoleHas("Reading mesh failed: ")) << what;
        MeshMgr.DeleteAllMeshes();
        // Preparing the same source again must give the same bytes. This also leaves a good cache
        // file for the next round to replace.
        EXPECT_EQ(m_dir.Read(kCache), good) << what;
    }
}

// What a load reads is what the files hold at that load: a cache written over gives its new mesh, and so
// does a changed ".x" file once its cache is gone.
TEST_F(MeshMgrTest, AChangedCacheOrSourceGivesItsNewMeshAtTheNextLoad) {
    const char* const kCache = "!opt/prefabs_rocks_stone.xvx.x";
    MeshMgr.Init();
    // Returns the largest minus the smallest x, which is the same whether or not the box was
    // centred. A failed load gives -1, which matches no expected width. Dropping the meshes each
    // time makes every call read the files as they are then.
    auto widthOf = [this](const char* path) {
        const EMeshMgr::strmesh* m = Load(path);
        const float width = m ? m->m_vBoxMax[0] - m->m_vBoxMin[0] : -1.0f;
        MeshMgr.DeleteAllMeshes();
        return width;
    };
    m_dir.Write("prefabs/rocks/stone.x", BoxOfWidth("2"));
    m_dir.Write("prefabs/rocks/wide.x", BoxOfWidth("8"));
    EXPECT_FLOAT_EQ(widthOf("prefabs\\rocks\\stone.x"), 2.0f);
    EXPECT_FLOAT_EQ(widthOf("prefabs\\rocks\\stone.x"), 2.0f) << "from its cache";
    EXPECT_FLOAT_EQ(widthOf("prefabs\\rocks\\wide.x"), 8.0f);
    // The cache of the wide box now stands under the name of the narrow one. Width 8 shows that
    // the file's present content is used, not something remembered from the earlier loads of that
    // path.
    m_dir.Write(kCache, m_dir.Read("!opt/prefabs_rocks_wide.xvx.x"));
    EXPECT_FLOAT_EQ(widthOf("prefabs\\rocks\\stone.x"), 8.0f) << "the cache written over";
    m_dir.Write("prefabs/rocks/stone.x", BoxOfWidth("5"));
    // While a cache exists the changed source is not looked at, so the cache has to go for width 5
    // to appear.
    std::filesystem::remove(m_dir.Path() / kCache);
    EXPECT_FLOAT_EQ(widthOf("prefabs\\rocks\\stone.x"), 5.0f) << "the source changed, its cache gone";
    EXPECT_FLOAT_EQ(widthOf("prefabs\\rocks\\stone.x"), 5.0f) << "from its new cache";
}

// On a full disk the cache is not written at all, so the next start prepares the mesh again.
TEST_F(MeshMgrTest, ACacheSavedOnAFullDiskLeavesNoPartialFile) {
    MeshMgr.Init();
    m_dir.Write("prefabs/rocks/stone.x", kBox);
    // Less than the cache of this box needs; the damaged cache test asserts that the same box
    // takes more than 100 bytes.
    testcontrol::Get().iDiskFreeBytes = 100;
    const EMeshMgr::strmesh* m = Load("prefabs\\rocks\\stone.x");
    // Put back before the first ASSERT, which could leave the test early and keep the small disk
    // for later ones.
    testcontrol::Get().iDiskFreeBytes = -1;
    ASSERT_NE(m, nullptr) << "the mesh is still used";
    EXPECT_TRUE(testsupport::ConsoleHas("Failed to save "));
    EXPECT_FALSE(m_dir.Exists("!opt/prefabs_rocks_stone.xvx.x"));
    // Neither the final name nor the temporary one may stay behind, or the next load could meet
    // half a cache.
    EXPECT_FALSE(m_dir.Exists("!opt/prefabs_rocks_stone.xvx.x.tmp"));
    // With space available again, the next Load prepares the mesh from its source and this time
    // saves the cache.
    MeshMgr.DeleteAllMeshes();
    ASSERT_NE(Load("prefabs\\rocks\\stone.x"), nullptr);
    EXPECT_TRUE(m_dir.Exists("!opt/prefabs_rocks_stone.xvx.x"));
}

TEST_F(MeshMgrTest, AFailedLoadLeavesItsSlotFree) {
    // The only face uses vertex 9, but the mesh has just three vertices, 0 to 2.
    m_dir.Write("bad.x", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,9;; }");
    m_dir.Write("good.x", kBox);
    EXPECT_EQ(MeshMgr.AddMesh("bad.x"), -1);
    EXPECT_NE(m_dir.Read("!error.txt").find("*** Mesh bad.x failed!"), std::string::npos);
    // Handle 0 is the first slot, so the failed load before it did not use one up.
    EXPECT_EQ(MeshMgr.AddMesh("good.x"), 0);
    // A question mark cannot be part of a Windows file name.
    EXPECT_EQ(MeshMgr.AddMesh("bad name?.x"), -1);
}

TEST_F(MeshMgrTest, InstanceScaleAndSubsets) {
    m_dir.Write("prefabs/box.x", kBox);
    EObjectDesc desc;
    desc.iType = OT_MESH;
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", "prefabs\\box.x");
    HOBJECT o = Engine.AddObject(&desc);
    ASSERT_NE(o, nullptr);
    EMesh* mesh = MeshOf(o);
    ASSERT_TRUE(mesh->m_bCreated);
    EXPECT_EQ(mesh->m_iNumSubsets, 1u);
    EXPECT_EQ(mesh->m_hTextures[0], 0) << "a subset without a texture name draws with texture 0";
    EXPECT_NE(m_dir.Read("!error.txt").find("empty subset 0"), std::string::npos);
    const float base = mesh->m_fRadius;
    // Only x is stretched, yet the radius is expected to double: the largest of the three factors
    // counts, so the sphere still encloses the mesh. The squared radius grows by 2 * 2 = 4.
    const D3DXVECTOR3 doubled(2, 1, 1);
    mesh->SetScale(&doubled);
    EXPECT_FLOAT_EQ(mesh->m_fRadius, 2 * base);
    EXPECT_FLOAT_EQ(o->m_fRange, 2 * base);
    EXPECT_FLOAT_EQ(mesh->m_fScaledRadiusSq, 4 * mesh->m_fMaxVertexDistSq);
    // The object points at the record shared through the manager, not at a copy of its own.
    EXPECT_EQ(o->m_pMeshGeometry, mesh->m_pMeshRecord);
}

// Copies of a mesh share what is measured from its buffers; a scale changes only the scaled radius,
// and vertices written later give every instance the bound of the new vertices.
TEST_F(MeshMgrTest, TheVertexBoundFollowsScaleCopiesAndWrittenVertices) {
    m_dir.Write("prefabs/box.x", kBox);  // centred: (-1, -2, -3) to (1, 2, 3), 14 squared
    EObjectDesc desc;
    desc.iType = OT_MESH;
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", "prefabs\\box.x");
    EMesh* a = MeshOf(Engine.AddObject(&desc));
    EMesh* b = MeshOf(Engine.AddObject(&desc));
    ASSERT_TRUE(a && b && a->m_bCreated && b->m_bCreated);
    // Both instances draw from one mesh, which is why the write further down reaches them both.
    ASSERT_EQ(a->m_pMesh, b->m_pMesh);
    const D3DXVECTOR3 doubled(2, 1, 1), tripled(3, 3, 3), one(1, 1, 1);
    a->SetScale(&doubled);
    b->SetScale(&tripled);
    const struct {
        const EMesh* mesh;
        // The unscaled bound is 1 + 4 + 9 = 14 for both. Scaled by 2 it is 14 * 4 = 56, scaled by
        // 3 it is 14 * 9 = 126.
        float distSq, scaledSq;
    } scaled[] = {{a, 14.0f, 56.0f}, {b, 14.0f, 126.0f}};
    for (const auto& c : scaled) {
        EXPECT_FLOAT_EQ(c.mesh->m_fMaxVertexDistSq, c.distSq);
        EXPECT_FLOAT_EQ(c.mesh->m_fMaxVertexDist, std::sqrt(c.distSq));
        EXPECT_FLOAT_EQ(c.mesh->m_fScaledRadiusSq, c.scaledSq);
        EXPECT_EQ(c.mesh->m_dwSubsetFaces[0], 4u);
        // The box has one material, so its four faces are all in subset 0 and the next entry stays
        // 0.
        EXPECT_EQ(c.mesh->m_dwSubsetFaces[1], 0u);
    }

    // Every vertex moved twice as far: the bound is measured again, not taken from before.
    ID3DXMesh* shared = a->m_pMesh;
    unsigned char* v = nullptr;
    // Locked without the read-only flag, because the vertices are about to be changed.
    ASSERT_EQ(shared->LockVertexBuffer(0, reinterpret_cast<void**>(&v)), S_OK);
    for (DWORD i = 0; i < shared->GetNumVertices(); ++i) {
        // The position is the first three floats of a vertex; the stride comes from the mesh,
        // since other data follows the position.
        float* p = reinterpret_cast<float*>(v + static_cast<size_t>(i) * shared->GetNumBytesPerVertex());
        for (int k = 0; k < 3; ++k) p[k] *= 2.0f;
    }
    shared->UnlockVertexBuffer();
    // Setting a scale is enough to have the changed vertices measured again. Every coordinate
    // doubled, so the squared bound is 14 * 4 = 56, and at scale 1 the scaled value is the same.
    b->SetScale(&one);
    EXPECT_FLOAT_EQ(b->m_fMaxVertexDistSq, 56.0f);
    EXPECT_FLOAT_EQ(b->m_fScaledRadiusSq, 56.0f);
    EMesh* c = MeshOf(Engine.AddObject(&desc));
    ASSERT_TRUE(c && c->m_bCreated);
    EXPECT_FLOAT_EQ(c->m_fMaxVertexDistSq, 56.0f) << "a new copy";
    // This instance has had no new scale since the write and is measured through this call
    // instead. It keeps its factor of 2, so the scaled bound becomes 4 * 56 = 224.
    a->ComputeSubsetsBoundProbes();
    EXPECT_FLOAT_EQ(a->m_fMaxVertexDistSq, 56.0f);
    EXPECT_FLOAT_EQ(a->m_fScaledRadiusSq, 4 * 56.0f);
    EXPECT_EQ(c->m_dwSubsetFaces[0], 4u);

    // The collision copy made after the write holds the new vertices; the copies made before keep theirs.
    const CollisionObject* before = CollisionMgr.GetCollisionObject(a->m_hObject);
    const CollisionObject* after = CollisionMgr.GetCollisionObject(c->m_hObject);
    ASSERT_TRUE(before && after);
    // Different data shows that the later object did not reuse the collision vertices copied
    // before the write.
    EXPECT_NE(before->pMeshData, after->pMeshData);
    // Measures the largest squared distance from the origin among the copy's own local vertices,
    // the same quantity as the bound of the mesh.
    auto farthest = [](const CollisionObject* copy) {
        float largest = 0.0f;
        for (uint32_t i = 0; i < copy->dwVertexCount; ++i)
            largest = std::fmax(largest, D3DXVec3LengthSq(&copy->vVerticesLocal[i]));
        return largest;
    };
    EXPECT_FLOAT_EQ(farthest(before), 14.0f);
    EXPECT_FLOAT_EQ(farthest(after), 56.0f);
}

// A world entered again measures what its files hold then: the same cache read again gives the same
// bound, a cache written over gives the bound of its new vertices.
TEST_F(MeshMgrTest, EachWorldsBoundIsThatOfTheFileItRead) {
    const char* const kCache = "!opt/prefabs_rocks_stone.xvx.x";
    MeshMgr.Init();
    struct Bound {
        float width, radius, distSq;
        DWORD faces;
    };
    // Copies the numbers out first, then deletes the object before the mesh it uses. Nothing is
    // left loaded, so the next step reads its file again. The -1 values stay when the mesh was not
    // created and match none of the expected ones.
    auto boundOf = [](const char* path) {
        EObjectDesc desc;
        desc.iType = OT_MESH;
        std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", path);
        HOBJECT o = Engine.AddObject(&desc);
        const EMesh* mesh = MeshOf(o);
        Bound b{-1.0f, -1.0f, -1.0f, 0};
        if (mesh && mesh->m_bCreated)
            b = {mesh->m_pMeshRecord->m_vBoxMax[0] - mesh->m_pMeshRecord->m_vBoxMin[0], mesh->m_pMeshRecord->m_fRadius,
                 mesh->m_fMaxVertexDistSq, mesh->m_dwSubsetFaces[0]};
        Engine.DeleteObject(o);
        MeshMgr.DeleteAllMeshes();
        return b;
    };
    m_dir.Write("prefabs/rocks/stone.x", BoxOfWidth("2"));  // centred: 1, 2 and 3 from the middle
    m_dir.Write("prefabs/rocks/wide.x", BoxOfWidth("8"));   // 4, 2 and 3
    // The squared bounds are 1 + 4 + 9 = 14 for the narrow box and 16 + 4 + 9 = 29 for the wide
    // one. The steps depend on their order: the wide box has to be loaded before its cache can be
    // copied over the other, and the last step relies on that copy still being there.
    const struct {
        const char* what;
        const char* path;
        bool overwrite;
        float width, distSq;
    } steps[] = {
        {"prepared", "prefabs\\rocks\\stone.x", false, 2.0f, 14.0f},
        {"from its cache", "prefabs\\rocks\\stone.x", false, 2.0f, 14.0f},
        {"from its cache again", "prefabs\\rocks\\stone.x", false, 2.0f, 14.0f},
        {"another mesh", "prefabs\\rocks\\wide.x", false, 8.0f, 29.0f},
        {"another mesh from its cache", "prefabs\\rocks\\wide.x", false, 8.0f, 29.0f},
        {"its cache written over", "prefabs\\rocks\\stone.x", true, 8.0f, 29.0f},
        {"that cache again", "prefabs\\rocks\\stone.x", false, 8.0f, 29.0f},
    };
    for (const auto& step : steps) {
        if (step.overwrite) m_dir.Write(kCache, m_dir.Read("!opt/prefabs_rocks_wide.xvx.x"));
        const Bound b = boundOf(step.path);
        EXPECT_FLOAT_EQ(b.width, step.width) << step.what;
        // The box is centred, so its bounding sphere reaches exactly to the corners: the square
        // root of 14 is about 3.742, that of 29 about 5.385.
        EXPECT_FLOAT_EQ(b.radius, std::sqrt(step.distSq)) << step.what;
        EXPECT_FLOAT_EQ(b.distSq, step.distSq) << step.what;
        EXPECT_EQ(b.faces, 4u) << step.what;
    }
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

// The caller must have written "prefabs/box.x" before this. The wheel test adds another bit to the
// default flags.
HOBJECT AddBox(uint32_t flags = 13) {
    EObjectDesc desc;
    desc.iType = OT_MESH;
    desc.dwFlags = flags;
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", "prefabs\\box.x");
    return Engine.AddObject(&desc);
}

TEST_F(MeshMgrTest, WorldCornersFollowTheCollisionOrderAndSegmentsHitTheBox) {
    m_dir.Write("prefabs/box.x", kBox);  // centred: (-1, -2, -3) to (1, 2, 3)
    HOBJECT o = AddBox();
    ASSERT_NE(o, nullptr);
    EMesh* mesh = static_cast<EMesh*>(o->m_pRenderable);
    EOrientation turned;
    // Turned about the vertical axis by half a radian, so that corners computed without the
    // rotation would not match.
    turned.SetYawPitchRoll(0.5f, 0.0f, 0.0f);
    const D3DXVECTOR3 at(10, 0, 0);
    Engine.SetPositionAndOrientation(o, &at, &turned);
    const CollisionObject* copy = CollisionMgr.GetCollisionObject(o);
    ASSERT_NE(copy, nullptr);
    // Corners are compared by index, so the world corners and the collision copy must both keep
    // the order that GetBoxCorners gives, not merely hold the same eight points.
    D3DXVECTOR3 local[8];
    GetBoxCorners(mesh->m_vBoxMin, mesh->m_vBoxMax, local);
    for (int i = 0; i < 8; ++i) {
        D3DXVECTOR3 expected;
        D3DXVec3TransformCoord(&expected, &local[i], &mesh->m_mWorldMatrix);
        EXPECT_NEAR(Distance(mesh->m_vWorldCorners[i], expected), 0.0f, 1e-4f) << "corner " << i;
        EXPECT_NEAR(Distance(mesh->m_vWorldCorners[i], copy->vWorldCorners[i]), 0.0f, 1e-4f) << "corner " << i;
    }

    // The box stands around (10, 0, 0), reaches from -2 to 2 in y and at most the square root of
    // 10, about 3.16, sideways. The third segment stops at y = 5 and the fourth passes 10 away in
    // x and 20 in z. The third would hit if it were taken as an endless line.
    const struct {
        D3DXVECTOR3 from, to;
        bool hits;
    } cases[] = {
        {{10, 10, 0}, {10, -10, 0}, true},     // straight down through the middle
        {{0, 0, 0}, {20, 0, 0}, true},         // along x through it
        {{10, 10, 0}, {10, 5, 0}, false},      // ends above it
        {{20, 10, 20}, {20, -10, 20}, false},  // beside it
    };
    for (const auto& c : cases) EXPECT_EQ(mesh->SegmentHitsBox(&c.from, &c.to), c.hits) << c.from.x << "," << c.from.y;
    // A missing end point counts as no hit.
    EXPECT_FALSE(mesh->SegmentHitsBox(nullptr, &cases[0].to));
    Engine.DeleteObject(o);
}

TEST_F(MeshMgrTest, AWheelKeepsItsInverseButIsShadedFromWhereItIsDrawn) {
    m_dir.Write("prefabs/box.x", kBox);
    HOBJECT wheel = AddBox(13 | 0x80);
    ASSERT_NE(wheel, nullptr);
    EMesh* mesh = static_cast<EMesh*>(wheel->m_pRenderable);
    EOrientation straight;
    const D3DXVECTOR3 eye(0, 5, 0);
    const D3DXVECTOR3 stops[] = {{3, 0, 0}, {7, 1, -2}};
    // The inverse as it was when the object was added. It must stay as it is while the wheel
    // moves, so it cannot be used to bring the eye into object space at the later stops.
    const D3DXMATRIX kept = mesh->m_mInverseWorld;
    // Two different places, so that a result kept from the first stop would fail at the second.
    for (const D3DXVECTOR3& at : stops) {
        Engine.SetPositionAndOrientation(wheel, &at, &straight);
        D3DXVECTOR3 inObject;
        mesh->EyeInObjectSpace(&eye, &inObject);
        D3DXVECTOR3 expected;
        D3DXMATRIX inverse;
        // The expected value comes from inverting the current world matrix here. The call returns
        // null for a matrix without an inverse, which would make the comparison meaningless.
        ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &mesh->m_mWorldMatrix), nullptr);
        D3DXVec3TransformCoord(&expected, &eye, &inverse);
        EXPECT_NEAR(Distance(inObject, expected), 0.0f, 1e-4f) << at.x;
        EXPECT_EQ(std::memcmp(&mesh->m_mInverseWorld, &kept, sizeof kept), 0) << "the inverse itself is kept";
    }
    Engine.DeleteObject(wheel);
}

}  // namespace
