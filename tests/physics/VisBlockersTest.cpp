// Visibility blockers: quads copied from blocker meshes in world space, the segments they block and
// the meshes and skinned meshes they hide.
#include <gtest/gtest.h>

#include "characters/SkinMeshMgr.h"
#include "physics/PhysicsTestWorld.h"
#include "physics/VisBlockers.h"

namespace {

using physicstest::AddMesh;
using physicstest::Cube;
using physicstest::Wall;

// VisBlockers is one shared table, so it is cleared on both sides of each test; a wall left over
// would block segments in the next one. The eye mostly sits at the origin and looks along +x, with
// the wall at x = 5 in between.
class VisibilityBlockers : public physicstest::WorldTest {
protected:
    void SetUp() override {
        physicstest::WorldTest::SetUp();
        VisBlockers.Clear();
    }
    void TearDown() override {
        VisBlockers.Clear();
        physicstest::WorldTest::TearDown();
        // The skinned mesh test leaves its object in the world, so the manager is destroyed only
        // after the world has been torn down.
        SkinMeshMgr.Destroy();
    }
    // A blocker wall of side 2 across the x axis at x.
    HOBJECT Blocker(float x) {
        HOBJECT wall = AddMesh(dir, "visibility_blocker.x", Wall(1), D3DXVECTOR3(x, 0, 0));
        EXPECT_TRUE(VisBlockers.AddBlocker(wall));
        return wall;
    }
    // The points come by value so that a test can pass temporaries, while IsSegmentBlocked wants
    // addresses.
    bool Blocked(D3DXVECTOR3 from, D3DXVECTOR3 to) const { return VisBlockers.IsSegmentBlocked(&from, &to); }
};

TEST_F(VisibilityBlockers, ABlockerCopiesItsQuadOnceAndBlocksSegmentsThroughIt) {
    const D3DXVECTOR3 eye(0, 0, 0);
    HOBJECT box = AddMesh(dir, "box.x", Cube(0.3f), D3DXVECTOR3(8, 0, 0));
    EXPECT_FALSE(Blocked(eye, D3DXVECTOR3(10, 0, 0))) << "no blockers, nothing blocked";
    EXPECT_FALSE(VisBlockers.IsMeshHidden(&eye, box));

    HOBJECT wall = Blocker(5);
    // The wall spans -1 to 1 in y and z at x = 5. The second segment crosses it at (0.25, -0.25),
    // the third passes above at y = 1.5, and the last ends at x = 4, before reaching it.
    const struct {
        D3DXVECTOR3 to;
        bool blocked;
    } cases[] = {{D3DXVECTOR3(10, 0, 0), true},
                 {D3DXVECTOR3(10, 0.5f, -0.5f), true},
                 {D3DXVECTOR3(10, 3, 0), false},
                 {D3DXVECTOR3(4, 0, 0), false}};
    for (const auto& c : cases) EXPECT_EQ(Blocked(eye, c.to), c.blocked) << c.to.x << "," << c.to.y;
    EXPECT_TRUE(VisBlockers.IsMeshHidden(&eye, box));

    // The triangles stay where they were copied.
    const D3DXVECTOR3 away(50, 50, 50);
    Engine.SetPosition(wall, &away, false);
    EXPECT_TRUE(Blocked(eye, D3DXVECTOR3(10, 0, 0)));
    // The copied triangles do not depend on the object's life either; only Clear removes them.
    Engine.DeleteObject(wall);
    EXPECT_TRUE(Blocked(eye, D3DXVECTOR3(10, 0, 0)));
}

TEST_F(VisibilityBlockers, AnObjectIsHiddenOnlyWhenAllItsPointsAre) {
    const D3DXVECTOR3 eye(0, 0, 0);
    Blocker(5);
    // Straddling: the box covers y from 1.2 to 1.8. Seen from the eye, the far lower corner meets
    // the wall's plane at 1.2 * 5 / 8.3 = 0.72 and is blocked, but the near upper one meets it at
    // 1.8 * 5 / 7.7 = 1.17, above the edge, so the whole box counts as visible.
    const struct {
        const char* what;
        D3DXVECTOR3 at;
        bool hidden;
    } cases[] = {
        {"wholly behind", D3DXVECTOR3(8, 0, 0), true},
        {"straddling the edge", D3DXVECTOR3(8, 1.5f, 0), false},
        {"beside", D3DXVECTOR3(8, 0, 5), false},
        {"in front", D3DXVECTOR3(3, 0, 0), false},
    };
    for (const auto& c : cases) {
        HOBJECT box = AddMesh(dir, "box.x", Cube(0.3f), c.at);
        EXPECT_EQ(VisBlockers.IsMeshHidden(&eye, box), c.hidden) << c.what;
        Engine.DeleteObject(box);
    }
    EXPECT_FALSE(VisBlockers.IsMeshHidden(nullptr, nullptr));
}

TEST_F(VisibilityBlockers, ASkinnedMeshIsHiddenByItsBox) {
    dir.Write("man.x", testsupport::kOneFrameModel);
    Blocker(5);
    EObjectDesc desc;
    desc.Reset();
    desc.iType = OT_SKINMESH;
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "man.x");
    desc.vPosition = D3DXVECTOR3(8, 0, 0);
    HOBJECT man = Engine.AddObject(&desc);
    ASSERT_NE(man, nullptr);
    const D3DXVECTOR3 eye(0, 0, 0), side(0, 0, 9);
    EXPECT_TRUE(VisBlockers.IsSkinMeshHidden(&eye, man));
    // From z = 9 the line to the model's position crosses x = 5 at z = 9 - 9 * 5/8 = 3.4, well
    // outside the wall.
    EXPECT_FALSE(VisBlockers.IsSkinMeshHidden(&side, man));
    EXPECT_FALSE(VisBlockers.IsMeshHidden(&eye, man)) << "not a mesh";
}

TEST_F(VisibilityBlockers, AOneFacedBlockerBlocksThroughItsTriangleOnly) {
    physicstest::TestMesh half = Wall(1);
    // The list holds three indices per triangle, so keeping three entries leaves one triangle,
    // which covers the half of the quad where z <= y.
    half.faces.resize(3);  // the triangle of corners (y, z): (-1,-1), (1,-1), (1,1)
    HOBJECT tri = AddMesh(dir, "one\\visibility_blocker.x", half, D3DXVECTOR3(5, 0, 0));
    ASSERT_TRUE(VisBlockers.AddBlocker(tri));
    EXPECT_TRUE(Blocked(D3DXVECTOR3(0, 0.5f, -0.5f), D3DXVECTOR3(10, 0.5f, -0.5f)));
    // This segment would hit the full quad but falls in the removed half.
    EXPECT_FALSE(Blocked(D3DXVECTOR3(0, -0.5f, 0.5f), D3DXVECTOR3(10, -0.5f, 0.5f)));
}

TEST_F(VisibilityBlockers, TheTableHoldsFiftyAndClearingStartsItAgain) {
    HOBJECT wall = AddMesh(dir, "visibility_blocker.x", Wall(1), D3DXVECTOR3(5, 0, 0));
    // The same wall is added again and again: there is no check for duplicates, and each call
    // takes an entry.
    for (int i = 0; i < MAX_VISIBILITY_BLOCKERS; ++i) ASSERT_TRUE(VisBlockers.AddBlocker(wall)) << i;
    Console.ClearOutput();
    EXPECT_FALSE(VisBlockers.AddBlocker(wall));
    EXPECT_TRUE(physicstest::ConsoleSays("* VisBlockers * AddBlocker() * MAX_VISIBILITY_BLOCKERS exceeded!"));
    EXPECT_EQ(VisBlockers.m_iCount, MAX_VISIBILITY_BLOCKERS);
    VisBlockers.Clear();
    EXPECT_EQ(VisBlockers.m_iCount, 0);
    EXPECT_FALSE(Blocked(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)));
    EXPECT_TRUE(VisBlockers.AddBlocker(wall));
    // After clearing, filling begins again at index 0.
    EXPECT_TRUE(VisBlockers.m_Blockers[0].bUsed);
    EXPECT_FALSE(VisBlockers.AddBlocker(nullptr));
}

}
