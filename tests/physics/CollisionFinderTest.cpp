// Finders of the collision manager: touch lists kept by the grown box, the finder table's limit, the
// world triangles gathered for a box, and the projector finder's pyramid.
#include <gtest/gtest.h>

#include <vector>

#include "PhysicsTestWorld.h"
#include "characters/SkinMeshMgr.h"
#include "physics/VisBlockers.h"

using physicstest::AddMesh;
using physicstest::ConsoleSays;
using physicstest::Cube;
using physicstest::Square;
using physicstest::TestMesh;

namespace {

class CollisionFinderTest : public physicstest::WorldTest {
protected:
    void TearDown() override {
        for (CollisionFinder* f : m_finders) CollisionMgr.RemoveFinder(f);
        physicstest::WorldTest::TearDown();
    }
    CollisionFinder* Box(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
        CollisionFinder* f = CollisionMgr.AddBoxFinder(&lo, &hi);
        if (f) m_finders.push_back(f);
        return f;
    }
    std::vector<CollisionFinder*> m_finders;
};

bool Lists(const CollisionFinder* finder, HOBJECT object) {
    for (int i = 0; i < CollisionMgr.GetTouchCount(finder); ++i)
        if (CollisionMgr.GetTouchObject(finder, i) == object) return true;
    return false;
}

TEST_F(CollisionFinderTest, TouchListFollowsTheGrownBoxOfTheFinderAndTheObjects) {
    HOBJECT near = AddMesh(dir, "near.x", Cube(1), D3DXVECTOR3(0, 0, 0));
    HOBJECT far = AddMesh(dir, "far.x", Cube(1), D3DXVECTOR3(500, 0, 0));
    CollisionFinder* f = Box(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(1, 1, 1));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(CollisionMgr.GetTouchCount(f), 1);
    EXPECT_EQ(CollisionMgr.GetTouchObject(f, 0), near);
    EXPECT_EQ(CollisionMgr.GetTouchObject(f, 1), nullptr);
    EXPECT_FALSE(Lists(f, far));

    // Within its grown box the finder keeps its list, even once the object is out of the box itself.
    D3DXVECTOR3 lo(30, -1, -1), hi(32, 1, 1);
    CollisionMgr.UpdateBoxFinder(f, &lo, &hi);
    EXPECT_TRUE(Lists(f, near));
    // Moved farther, the list is rebuilt from the object table.
    lo = D3DXVECTOR3(498, -1, -1), hi = D3DXVECTOR3(502, 1, 1);
    CollisionMgr.UpdateBoxFinder(f, &lo, &hi);
    EXPECT_TRUE(Lists(f, far));
    EXPECT_FALSE(Lists(f, near));

    // An object leaving the grown box drops out at once, one coming in is added; a deleted one goes.
    const D3DXVECTOR3 away(900, 0, 0), in(520, 0, 0);
    Engine.SetPosition(far, &away);
    EXPECT_FALSE(Lists(f, far));
    Engine.SetPosition(near, &in);
    EXPECT_TRUE(Lists(f, near));
    Engine.DeleteObject(near);
    EXPECT_EQ(CollisionMgr.GetTouchCount(f), 0);
    EXPECT_EQ(CollisionMgr.GetTouchCount(nullptr), 0);

    // A finder made as a point at the origin still fills its list.
    HOBJECT centre = AddMesh(dir, "centre.x", Cube(1), D3DXVECTOR3(0, 0, 0));
    const D3DXVECTOR3 origin(0, 0, 0);
    EXPECT_TRUE(Lists(Box(origin, origin), centre));
}

TEST_F(CollisionFinderTest, FullFinderTableRefusesUntilOneIsRemoved) {
    const D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
    const int before = CollisionMgr.CountFinders();
    for (int i = before; i < MAX_COLLISION_FINDERS; ++i) ASSERT_NE(Box(lo, hi), nullptr);
    EXPECT_EQ(CollisionMgr.AddBoxFinder(&lo, &hi), nullptr);
    EXPECT_TRUE(ConsoleSays("CRITICAL ERROR in ECollisionMgr:: Finder Table Size Exceeded!"));
    CollisionMgr.RemoveFinder(m_finders[m_finders.size() / 2]);
    m_finders.erase(m_finders.begin() + static_cast<long>(m_finders.size() / 2));
    EXPECT_NE(Box(lo, hi), nullptr);
    EXPECT_EQ(CollisionMgr.AddBoxFinder(nullptr, &hi), nullptr);
}

// A closed box of 12 faces with repeats of its first faces up to the given count.
TestMesh Dense(float hx, float hy, float hz, size_t faces) {
    TestMesh shape = Cube(1);
    for (D3DXVECTOR3& v : shape.vertices) v = D3DXVECTOR3(v.x * hx, v.y * hy, v.z * hz);
    for (size_t f = 12; f < faces; ++f)
        shape.faces.insert(shape.faces.end(), shape.faces.begin() + static_cast<long>((f - 12) * 3),
                           shape.faces.begin() + static_cast<long>((f - 12) * 3 + 3));
    shape.faces.resize(faces * 3);
    return shape;
}

TEST_F(CollisionFinderTest, GathersOwnFacesOrTheBoxOfSmallDenseMeshes) {
    struct Case {
        const char* file;
        TestMesh shape;
        int gathered;
    };
    const Case cases[] = {
        {"dense.x", Dense(14.95f, 14.95f, 14.95f, 16), 16},  // box: 12 sides and 4 diagonals
        {"sparse.x", Dense(14.95f, 14.95f, 14.95f, 15), 15},
        {"long.x", Dense(15.0f, 14.95f, 14.95f, 16), 16},  // one side of 30: own faces
        {"ground.x", Square(100), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        HOBJECT object = AddMesh(dir, c.file, c.shape, D3DXVECTOR3(0, 0, 0));
        CollisionFinder* f = Box(D3DXVECTOR3(-200, -200, -200), D3DXVECTOR3(200, 200, 200));
        std::vector<CollisionTriangle> t(40);
        int count = 0;
        EXPECT_TRUE(CollisionMgr.GatherTriangles(f, &count, t.data(), 40, GATHER_MODE_WORLD));
        EXPECT_EQ(count, c.gathered);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(t[i].hObject, object);
            EXPECT_NEAR(D3DXVec3Length(&t[i].vNormal), 1.0f, 1e-4f);
        }
        if (std::string(c.file) == "ground.x") {
            EXPECT_NEAR(t[0].vNormal.y, 1.0f, 1e-5f);
        }
        if (std::string(c.file) == "dense.x") {
            for (int i = 12; i < 16; ++i) EXPECT_GE(t[i].vNormal.y, 0.0f);
            // Room for fewer than 17 more: the box is skipped whole.
            count = 24;
            EXPECT_FALSE(CollisionMgr.GatherTriangles(f, &count, t.data(), 40, GATHER_MODE_WORLD));
            EXPECT_EQ(count, 24);
        }
        Engine.DeleteObject(object);
    }
    // Triangles outside the box are left out; a projector finder gathers nothing.
    AddMesh(dir, "ground.x", Square(100), D3DXVECTOR3(0, 0, 0));
    CollisionFinder* f = Box(D3DXVECTOR3(60, 5, 60), D3DXVECTOR3(70, 15, 70));
    std::vector<CollisionTriangle> t(4);
    int count = 0;
    EXPECT_FALSE(CollisionMgr.GatherTriangles(f, &count, t.data(), 4, GATHER_MODE_WORLD));
    EXPECT_EQ(count, 0);
    const D3DXVECTOR3 at(0, 0, 0);
    const EOrientation along;
    CollisionFinder* projector = CollisionMgr.AddProjectorFinder(&at, &along, 100.0f, 1.0f);
    m_finders.push_back(projector);
    count = 0;
    EXPECT_FALSE(CollisionMgr.GatherTriangles(projector, &count, t.data(), 4, GATHER_MODE_WORLD));
}

// A projector finder at the origin looking along +x, reaching 100 with a spread of 90 degrees: its
// sides are the planes |y| = x and |z| = x up to the far rectangle at x = 70.7, and its cap runs to a
// tip at x = 115.
class ProjectorFinderTest : public CollisionFinderTest {
protected:
    void TearDown() override {
        VisBlockers.Clear();
        CollisionFinderTest::TearDown();
        SkinMeshMgr.Destroy();
    }
    CollisionFinder* Pyramid() {
        const D3DXVECTOR3 apex(0, 0, 0), along(1, 0, 0);
        const EOrientation look(static_cast<const float*>(along));
        CollisionFinder* f = CollisionMgr.AddProjectorFinder(&apex, &look, 100.0f, 1.5707964f);
        if (f) m_finders.push_back(f);
        return f;
    }
};

TEST_F(ProjectorFinderTest, ABoxIsInThePyramidWhenAnyPartOfItIs) {
    const struct {
        const char* what;
        D3DXVECTOR3 lo, hi;
        bool in;
    } cases[] = {
        {"inside", {29, -1, -1}, {31, 1, 1}, true},
        {"beside", {29, -1, 59}, {31, 1, 61}, false},
        {"behind the apex", {-31, -1, -1}, {-29, 1, 1}, false},
        {"straddling a side", {29, -1, 29}, {31, 1, 31}, true},
        {"past the tip", {129, -1, -1}, {131, 1, 1}, false},
        {"round the tip", {114, -1, -1}, {116, 1, 1}, true},
        {"a slab through the middle, every corner outside", {50, -1, -200}, {52, 1, 200}, true},
        {"enclosing the whole pyramid", {-200, -200, -200}, {200, 200, 200}, true},
    };
    CollisionFinder* f = Pyramid();
    ASSERT_NE(f, nullptr);
    for (const auto& c : cases) {
        HOBJECT box = AddMesh(dir, "box.x", physicstest::Box(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(1, 1, 1)),
                              (c.lo + c.hi) * 0.5f);
        ASSERT_NE(box, nullptr) << c.what;
        const D3DXVECTOR3 scale = (c.hi - c.lo) * 0.5f;
        Engine.SetScale(box, &scale);
        CollisionMgr.UpdateObject(box);
        EXPECT_TRUE(Lists(f, box)) << c.what << ": in the touch list";
        EXPECT_EQ(CollisionMgr.IsObjectInFinder(f, box, 0), c.in) << c.what;
        Engine.DeleteObject(box);
    }
    EXPECT_FALSE(CollisionMgr.IsObjectInFinder(nullptr, nullptr, 0));
}

TEST_F(ProjectorFinderTest, ASkinnedMeshHiddenBehindABlockerFromTheApexIsNotInIt) {
    dir.Write("man.x", testsupport::kOneFrameModel);
    VisBlockers.Clear();
    EObjectDesc desc;
    desc.Reset();
    desc.iType = OT_SKINMESH;
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "man.x");
    desc.vPosition = D3DXVECTOR3(8, 0, 0);
    HOBJECT man = Engine.AddObject(&desc);
    ASSERT_NE(man, nullptr);
    CollisionFinder* f = Pyramid();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(Lists(f, man));
    EXPECT_TRUE(CollisionMgr.IsObjectInFinder(f, man, 0)) << "in the open";
    HOBJECT wall = AddMesh(dir, "visibility_blocker.x", physicstest::Wall(1), D3DXVECTOR3(5, 0, 0));
    ASSERT_TRUE(VisBlockers.AddBlocker(wall));
    EXPECT_FALSE(CollisionMgr.IsObjectInFinder(f, man, 0)) << "behind the blocker, though inside the pyramid";
}

TEST_F(ProjectorFinderTest, UpdatingKeepsTheSortedBoxUntilThePyramidLeavesIt) {
    CollisionFinder* f = Pyramid();
    ASSERT_NE(f, nullptr);
    const D3DXVECTOR3 grow(65, 65, 65);
    EXPECT_EQ(f->vSortedMin, f->vBoxMin - grow);
    EXPECT_EQ(f->vSortedMax, f->vBoxMax + grow);
    const D3DXVECTOR3 sortedMin = f->vSortedMin, sortedMax = f->vSortedMax;
    HOBJECT ahead = AddMesh(dir, "box.x", Cube(1), D3DXVECTOR3(30, 0, 0));
    ASSERT_TRUE(Lists(f, ahead));

    // Turned to look along +z from 10 further on: the pyramid is elsewhere, its box within the old
    // grown box, which the finder keeps with its touch list.
    const D3DXVECTOR3 nearby(10, 0, 0), along(0, 0, 1), farAway(500, 0, 0);
    const EOrientation turned(static_cast<const float*>(along));
    CollisionMgr.UpdateProjectorFinder(f, &nearby, &turned, 50.0f, 1.5707964f);
    EXPECT_EQ(f->vPosition, nearby);
    EXPECT_EQ(f->vSortedMin, sortedMin);
    EXPECT_EQ(f->vSortedMax, sortedMax);
    EXPECT_TRUE(Lists(f, ahead));
    EXPECT_FALSE(CollisionMgr.IsObjectInFinder(f, ahead, 0)) << "the pyramid turned away from it";
    HOBJECT side = AddMesh(dir, "box.x", Cube(1), D3DXVECTOR3(10, 0, 30));
    EXPECT_TRUE(CollisionMgr.IsObjectInFinder(f, side, 0));

    // Moved beyond the grown box: the box is sorted again from the table.
    CollisionMgr.UpdateProjectorFinder(f, &farAway, &turned, 50.0f, 1.5707964f);
    EXPECT_EQ(f->vSortedMin, f->vBoxMin - grow);
    EXPECT_EQ(f->vSortedMax, f->vBoxMax + grow);
    EXPECT_FALSE(Lists(f, ahead));
    EXPECT_FALSE(Lists(f, side));
    // A null finder or one of another kind is left alone.
    CollisionMgr.UpdateProjectorFinder(nullptr, &nearby, &turned, 50.0f, 1.0f);
    CollisionFinder* box = Box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    ASSERT_NE(box, nullptr);
    CollisionMgr.UpdateProjectorFinder(box, &farAway, &turned, 50.0f, 1.0f);
    EXPECT_EQ(box->vBoxMax, D3DXVECTOR3(1, 1, 1));
}

}  // namespace
