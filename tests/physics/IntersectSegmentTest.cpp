// Segment queries: nearest hit over several objects, the filters, the tables by flags, hidden and
// turned meshes.
#include <gtest/gtest.h>

#include <cmath>

#include "characters/SkinMesh.h"
#include "core/ActionParams.h"
#include "game/Player.h"
#include "physics/PhysicsTestWorld.h"

namespace {

using physicstest::AddMesh;
using physicstest::Wall;

class SegmentQuery : public physicstest::WorldTest {
protected:
    // Player is a global that outlives the fixture, so its truck handle is cleared before the base
    // class tears down, and nothing set by one test reaches the next.
    void TearDown() override {
        Player.m_hTruck = nullptr;
        physicstest::WorldTest::TearDown();
    }

    // The end points come by value and the query keeps pointers to these copies, so it is valid
    // just for this one call. With the defaults, no filter is applied and the table of solid
    // objects is searched; lineOfSight switches to the table of objects that block sight.
    bool Query(D3DXVECTOR3 start, D3DXVECTOR3 end, strIntersectResult* result,
               IntersectFilterFn filter = IntersectFilterNone, void* userData = nullptr, bool lineOfSight = false) {
        strIntersectQuery query;
        query.m_pStart = &start;
        query.m_pEnd = &end;
        query.m_pFilter = filter;
        query.m_pUserData = userData;
        query.m_bLineOfSight = lineOfSight;
        return IntersectSegment.Intersect(&query, result);
    }
};

// The walls stand at x = 15, 5 and 10 in order of registration, so a search that stopped at the
// first entry it hit would give the wrong wall. From x = 12 down to 0 the wall at 10 is the
// nearest, at distance 2, and from 6 to 9 the segment ends before it reaches one.
TEST_F(SegmentQuery, NearestHitAmongSeveralWalls) {
    // Registered out of order along the x axis.
    HOBJECT walls[3] = {AddMesh(dir, "w.x", Wall(2), D3DXVECTOR3(15, 0, 0)),
                        AddMesh(dir, "w.x", Wall(2), D3DXVECTOR3(5, 0, 0)),
                        AddMesh(dir, "w.x", Wall(2), D3DXVECTOR3(10, 0, 0))};
    for (HOBJECT w : walls) ASSERT_NE(w, nullptr);
    const struct {
        D3DXVECTOR3 start, end;
        HOBJECT expected;
        float distance;
    } cases[] = {
        {D3DXVECTOR3(0, 0.5f, 0.3f), D3DXVECTOR3(20, 0.5f, 0.3f), walls[1], 5},
        {D3DXVECTOR3(20, -1, 1), D3DXVECTOR3(0, -1, 1), walls[0], 5},
        {D3DXVECTOR3(12, 0, 0), D3DXVECTOR3(0, 0, 0), walls[2], 2},
        {D3DXVECTOR3(6, 0, 0), D3DXVECTOR3(9, 0, 0), nullptr, 0},
        {D3DXVECTOR3(0, 3, 0), D3DXVECTOR3(20, 3, 0), nullptr, 0},  // above the walls
    };
    for (const auto& c : cases) {
        // A new result for each case, so a miss has to show a null object of its own and not what
        // an earlier hit left.
        strIntersectResult r;
        EXPECT_EQ(Query(c.start, c.end, &r), c.expected != nullptr);
        EXPECT_EQ(r.m_hObject, c.expected);
        if (!c.expected) continue;
        EXPECT_NEAR(r.m_fDistance, c.distance, 1e-4f);
        EXPECT_NEAR(r.m_vPoint.x, c.expected->m_vPosition.x, 1e-4f);
        // Only the size of the normal is checked, since the segments cross the walls from both
        // sides and the sign is left open.
        EXPECT_NEAR(std::fabs(r.m_vNormal.x), 1, 1e-5f);
        EXPECT_EQ(r.m_vStart, c.start);
        EXPECT_FALSE(r.m_bSkinMesh);
    }
    // A filter that leaves the nearest out gives the next.
    strIntersectResult r;
    // IntersectFilterMeshesOnly rejects the object passed as user data. With the wall at x = 5
    // left out, the one at x = 10 is the nearest that counts.
    ASSERT_TRUE(Query(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(20, 0, 0), &r, IntersectFilterMeshesOnly, walls[1]));
    EXPECT_EQ(r.m_hObject, walls[2]);
}

TEST_F(SegmentQuery, TurnedAndMovedMeshIsHitInWorldSpace) {
    // The wall turned a quarter about y faces the z axis.
    HOBJECT wall = AddMesh(dir, "w.x", Wall(1), D3DXVECTOR3(3, 0, 7), EOrientation(1.5707964f, 0, 0));
    ASSERT_NE(wall, nullptr);
    strIntersectResult r;
    // This segment runs inside the plane z = 7 of the turned wall and so misses it. If the turn
    // were ignored, the wall would still face the x axis and be hit at x = 3.
    EXPECT_FALSE(Query(D3DXVECTOR3(0, 0, 7), D3DXVECTOR3(6, 0, 7), &r));
    // The ray passes half a unit off the wall's centre in x and y, so the hit point must keep x =
    // 3.5 and not snap to the object's position at x = 3.
    ASSERT_TRUE(Query(D3DXVECTOR3(3.5f, 0.5f, 0), D3DXVECTOR3(3.5f, 0.5f, 10), &r));
    EXPECT_NEAR(r.m_vPoint.z, 7, 1e-4f);
    EXPECT_NEAR(r.m_vPoint.x, 3.5f, 1e-4f);
    EXPECT_NEAR(std::fabs(r.m_vNormal.z), 1, 1e-5f);
    EXPECT_NEAR(r.m_fDistance, 7, 1e-4f);
    // Moving it moves what is hit.
    const D3DXVECTOR3 moved(3, 0, 4);
    // The position goes through the engine's setter with no refresh by hand; the next query must
    // already find the wall at z = 4.
    Engine.SetPosition(wall, &moved);
    ASSERT_TRUE(Query(D3DXVECTOR3(3.5f, 0.5f, 0), D3DXVECTOR3(3.5f, 0.5f, 10), &r));
    EXPECT_NEAR(r.m_fDistance, 4, 1e-4f);
}

// Solid and sight-blocking are separate tables. Added to the base flags 13, bit 0x80 takes the
// wall out of the solid table, 0x1000 in the second flag word takes it out of the sight table, and
// 0x10000 there takes it out of both.
TEST_F(SegmentQuery, FlagsChooseTheTables) {
    const struct {
        uint32_t flags, flags2;
        bool solid, blocksSight;
    } cases[] = {
        {13, 0, true, true},         {13 | 0x80, 0, false, true},
        {13, 0x1000, true, false},   {13 | 0x80, 0x1000, false, false},
        {13, 0x10000, false, false},
    };
    for (const auto& c : cases) {
        HOBJECT wall = AddMesh(dir, "w.x", Wall(1), D3DXVECTOR3(5, 0, 0), EOrientation(), c.flags, c.flags2);
        ASSERT_NE(wall, nullptr);
        // Flags change after creation too: the engine's setters refresh the tables.
        Engine.SetFlags2(wall, c.flags2, 0xFFFFFFFFu);
        strIntersectResult r;
        EXPECT_EQ(Query(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), &r), c.solid) << c.flags << " " << c.flags2;
        EXPECT_EQ(Query(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), &r, IntersectFilterNone, nullptr, true),
                  c.blocksSight)
            << c.flags << " " << c.flags2;
        Engine.DeleteObject(wall);
        // Both table limits must fall back to zero once the only wall is gone, which also gives
        // the next case empty tables.
        EXPECT_EQ(IntersectSegment.m_Max_Intersect, 0u);
        EXPECT_EQ(IntersectSegment.m_Max_CanSeeThru, 0u);
    }
}

// An uncompressed 32-bit TGA of one colour.
std::string Tga(uint32_t argb) {
    // The TGA header is 18 bytes, and the fields left at zero mean no image id, no colour map and
    // an origin of 0. The lines below set type 2 (uncompressed true colour), a size of 2 by 2, 32
    // bits a pixel, and a descriptor of 8 alpha bits with the top row first.
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = s[14] = 2;
    s[16] = 32;
    s[17] = 0x28;
    // Four equal pixels fill the 2 by 2 image, lowest byte first, which is the blue, green, red,
    // alpha order of the format: 0xFFFF0000 is written as 00 00 FF FF.
    for (int i = 0; i < 4; ++i)
        s += std::string{static_cast<char>(argb & 0xFF), static_cast<char>((argb >> 8) & 0xFF),
                         static_cast<char>((argb >> 16) & 0xFF), static_cast<char>(argb >> 24)};
    return s;
}

TEST_F(SegmentQuery, HitTakesTheTextureOfItsFacesSubset) {
    dir.Write("left.tga", Tga(0xFFFF0000));
    dir.Write("right.tga", Tga(0xFF00FF00));
    // Two halves of a wall at x = 0, z below 0 in the first subset, above 0 in the second.
    physicstest::TestMesh shape;
    // Each z adds a lower and an upper vertex, so the column at z = -1 holds indices 0 and 1, z =
    // 0 holds 2 and 3, and z = 1 holds 4 and 5. The middle column is shared by both halves.
    for (float z : {-1.0f, 0.0f, 1.0f}) {
        shape.vertices.push_back(D3DXVECTOR3(0, -1, z));
        shape.vertices.push_back(D3DXVECTOR3(0, 1, z));
    }
    shape.faces = {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4};
    // Each range is a first face and a face count: triangles 0 and 1 take the first texture, 2 and
    // 3 the second.
    shape.ranges = {{0, 2}, {2, 2}};
    HOBJECT wall =
        AddMesh(dir, "halves.x", shape, D3DXVECTOR3(5, 0, 0), EOrientation(), 13, 0, {"left.tga", "right.tga"});
    ASSERT_NE(wall, nullptr);
    const EMesh* mesh = static_cast<const EMesh*>(wall->m_pRenderable);
    // Both textures must have loaded and must differ, otherwise the comparison of handles below
    // would prove nothing.
    ASSERT_NE(mesh->m_hTextures[0], 0);
    ASSERT_NE(mesh->m_hTextures[1], 0);
    ASSERT_NE(mesh->m_hTextures[0], mesh->m_hTextures[1]);
    const struct {
        float z;
        HTEXTURE texture;
    } cases[] = {{-0.5f, mesh->m_hTextures[0]}, {0.5f, mesh->m_hTextures[1]}};
    for (const auto& c : cases) {
        strIntersectResult r;
        // At z = -0.5 and 0.5 the diagonal between the two triangles of a half lies at y = 0, so y
        // = 0.3 hits inside one triangle and not on the shared edge.
        ASSERT_TRUE(Query(D3DXVECTOR3(0, 0.3f, c.z), D3DXVECTOR3(10, 0.3f, c.z), &r));
        EXPECT_EQ(r.m_hTexture, c.texture) << c.z;
    }
}

TEST_F(SegmentQuery, HiddenBehindBlockersIsPassedThrough) {
    HOBJECT near = AddMesh(dir, "w.x", Wall(1), D3DXVECTOR3(2, 0, 0));
    HOBJECT far = AddMesh(dir, "w.x", Wall(1), D3DXVECTOR3(4, 0, 0));
    // The mark is set straight on the object after it was admitted, with no refresh, so the query
    // has to look at it while it runs.
    near->m_bOccluded = 1;
    strIntersectResult r;
    ASSERT_TRUE(Query(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), &r));
    EXPECT_EQ(r.m_hObject, far);
}

TEST_F(SegmentQuery, CoarseSkinnedMeshIsHitAtItsCentreWhenStrictlyNearer) {
    dir.Write("man.x", testsupport::kOneFrameModel);
    EObjectDesc desc;
    desc.Reset();
    desc.iType = OT_SKINMESH;
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "man.x");
    desc.vPosition = D3DXVECTOR3(5, 0, 0);
    HOBJECT man = Engine.AddObject(&desc);
    ASSERT_NE(man, nullptr);
    // The radius is written by hand first and the object refreshed after it; the count then shows
    // that the object holds a single skinned entry.
    SkinMeshOf(man)->m_fBoundingRadius = 1;
    IntersectSegment.RefreshObject(man);
    EXPECT_EQ(IntersectSegment.CountSkinMeshes(), 1);

    const struct {
        float wallX;  // 0: no wall
        // The skinned mesh counts as hit at its centre, 5 units away. A wall at 6 lies behind it
        // and loses, a wall at 5 ties and wins, and a wall at 3 is plainly nearer.
        bool skinWins;
    } cases[] = {{0, true}, {6, true}, {5, false}, {3, false}};
    for (const auto& c : cases) {
        HOBJECT wall = c.wallX > 0 ? AddMesh(dir, "w.x", Wall(1), D3DXVECTOR3(c.wallX, 0, 0)) : nullptr;
        D3DXVECTOR3 start(0, 0, 0), end(10, 0, 0);
        strIntersectQuery query;
        query.m_pStart = &start;
        query.m_pEnd = &end;
        query.m_bCoarseSkinMeshes = true;
        query.m_fCoarseDistance = 1.0f;
        strIntersectResult r;
        ASSERT_TRUE(IntersectSegment.Intersect(&query, &r)) << c.wallX;
        EXPECT_EQ(r.m_bSkinMesh, c.skinWins) << c.wallX;
        EXPECT_EQ(r.m_hObject, c.skinWins ? man : wall) << c.wallX;
        if (c.skinWins) {
            EXPECT_NEAR(r.m_fDistance, 5, 1e-5f);
            // The coarse hit has no face to take a normal from; the expected one points back along
            // the segment, which runs towards +x.
            EXPECT_NEAR(r.m_vNormal.x, -1, 1e-5f);
            EXPECT_STREQ(r.m_szBone, "Bip01");
            EXPECT_EQ(r.m_iBodyPart, 0);
            EXPECT_EQ(r.m_hTexture, 0);
        } else {
            // When the wall wins, the result must not keep a skin hit from the candidate that
            // lost.
            EXPECT_FALSE(r.m_SkinHit.m_bHit);
        }
        if (wall) Engine.DeleteObject(wall);
    }
    Engine.DeleteObject(man);
    EXPECT_EQ(IntersectSegment.CountSkinMeshes(), 0);
}

TEST_F(SegmentQuery, AdmittingTwiceKeepsOneEntryAndRemovalLowersTheCount) {
    HOBJECT a = AddMesh(dir, "w.x", Wall(1), D3DXVECTOR3(2, 0, 0));
    HOBJECT b = AddMesh(dir, "w.x", Wall(1), D3DXVECTOR3(4, 0, 0));
    // AddMesh has already admitted both walls, so these calls are repeats: the counts must stay at
    // 2 and not grow to 4.
    IntersectSegment.AddObject(a);
    IntersectSegment.AddObject(a);
    EXPECT_EQ(IntersectSegment.CountObjects(), 2);
    EXPECT_EQ(IntersectSegment.CountLineOfSightObjects(), 2);
    Engine.DeleteObject(b);
    EXPECT_EQ(IntersectSegment.CountObjects(), 1);
    Engine.DeleteObject(a);
    EXPECT_EQ(IntersectSegment.m_Max_Intersect, 0u);
}

TEST_F(SegmentQuery, DegenerateSegmentsAndRecordsMissEverything) {
    AddMesh(dir, "w.x", Wall(1), D3DXVECTOR3(2, 0, 0));
    strIntersectResult r;
    // Start and end are the same point, lying right on the wall. A segment without length has no
    // direction, so it hits nothing even there.
    EXPECT_FALSE(Query(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(2, 0, 0), &r));
    EXPECT_FALSE(IntersectSegment.Intersect(nullptr, &r));
    strIntersectQuery query;
    EXPECT_FALSE(IntersectSegment.Intersect(&query, nullptr));
}

// One object of each kind the filters tell apart.
struct Kind {
    const char* name;
    // Applied to a zeroed object that is already marked as used and as a mesh, so a setter changes
    // just what makes its kind different.
    void (*set)(EObject&);
};

// Global because the setters in KINDS are plain function pointers and cannot capture it. The test
// fills it in before the ladder kind is used.
EActionParams g_ladder;

// The order is tied to the letter strings in the test below: entry k is judged by letter k, so a
// new kind needs a letter at the same place in each row. "user data" changes nothing here, because
// the test recognises it by name and passes the object itself as user data.
const Kind KINDS[] = {
    {"mesh", [](EObject&) {}},
    {"skinned mesh", [](EObject& o) { o.m_iType = OT_SKINMESH; }},
    {"light", [](EObject& o) { o.m_iType = OT_LIGHT; }},
    {"player truck", [](EObject& o) { Player.m_hTruck = &o; }},
    {"user data", [](EObject&) {}},
    {"ladder", [](EObject& o) { o.m_pActionParams = &g_ladder; }},
    {"category 2", [](EObject& o) { o.m_dwCategory = 2; }},
    {"category 4", [](EObject& o) { o.m_dwCategory = 4; }},
    {"category 16", [](EObject& o) { o.m_dwCategory = 16; }},
    {"category 32", [](EObject& o) { o.m_dwCategory = 32; }},
    {"category 128", [](EObject& o) { o.m_dwCategory = 128; }},
    {"category bit 8", [](EObject& o) { o.m_dwCategory = 0x100 | 1; }},
    {"placed", [](EObject& o) { o.m_bFromWorldFile = 1; }},
    {"placed, skipped",
     [](EObject& o) {
         o.m_bFromWorldFile = 1;
         o.m_dwFlags2 = 0x20000000;
     }},
    {"dead", [](EObject& o) { o.m_bDead = 1; }},
    {"ground", [](EObject& o) { o.m_dwFlags = 0x100000; }},
    {"gravel", [](EObject& o) { o.m_dwFlags = 0x800000; }},
    {"ignored A", [](EObject& o) { IntersectFilterSettings.m_hIgnoreA = &o; }},
};

TEST(IntersectFilters, EachFilterByObjectKind) {
    g_ladder = EActionParams{};
    g_ladder.bLadder = 1;
    IntersectFilterSettings = {};
    IntersectFilterSettings.m_bSkipCategory4 = true;
    IntersectFilterSettings.m_bSkipCategories2And32 = true;
    const struct {
        IntersectFilterFn filter;
        const char* name;
        const char* counts;  // one letter per kind of KINDS: y counts, n does not
    } cases[] = {
        {IntersectFilterNoPlayer, "NoPlayer", "yyynynyyyynyyyyyyy"},
        {IntersectFilterPlacedObjects, "PlacedObjects", "nnnnnnnnnnnnynnnnn"},
        {IntersectFilterMeshesAndSkinMeshes, "MeshesAndSkinMeshes", "yynnnnyyyyyyyyyyyy"},
        {IntersectFilterMeshesOnly, "MeshesOnly", "ynnnnnnyynynyyyyyy"},
        {IntersectFilterConfigurable, "Configurable (skipping 4, 2 and 32)", "yyyyynnnynyyyynyyn"},
        {IntersectFilterGround, "Ground", "nnnnnnnnnnnnnnnyyn"},
    };
    for (const auto& c : cases) {
        // Checked before the loop, since a string shorter than KINDS would be read past its end.
        ASSERT_EQ(std::strlen(c.counts), std::size(KINDS)) << c.name;
        for (size_t k = 0; k < std::size(KINDS); ++k) {
            EObject object{};
            object.m_bUsed = 1;
            object.m_iType = OT_MESH;
            KINDS[k].set(object);
            const bool isUserData = std::strcmp(KINDS[k].name, "user data") == 0;
            EObject other{};
            // For the other kinds the user data is a different object and not null, so a filter
            // that compares against it meets a real pointer that does not match.
            void* userData = isUserData ? &object : &other;
            EXPECT_EQ(c.filter(&object, userData), c.counts[k] == 'y') << c.name << " / " << KINDS[k].name;
            // Two of the kinds store the address of the local object in a global. Both are cleared
            // before the object goes out of scope, so the next kind does not meet a stale pointer.
            Player.m_hTruck = nullptr;
            IntersectFilterSettings.m_hIgnoreA = nullptr;
        }
        EXPECT_FALSE(c.filter(nullptr, nullptr)) << c.name;
    }
}

}
