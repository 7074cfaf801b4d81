// The visibility pass's light test, its blocker occlusion of lights and meshes, and the street-obstacle
// step of the per-object update.
#include <gtest/gtest.h>

#include <string>

#include "support/ObjectWorld.h"
#include "physics/VisBlockers.h"
#include "render/Mesh.h"

namespace {

// A square wall of side 2 x half in the x-y plane, facing the camera down the z axis.
std::string WallX(float half) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "xof 0303txt 0032\nMesh { 4; -%g;-%g;0;, -%g;%g;0;, %g;%g;0;, %g;-%g;0;;\n 2; 3;0,1,2;, 3;0,2,3;;\n"
                  " MeshMaterialList { 1; 2; 0, 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } } }\n",
                  half, half, half, half, half, half, half, half);
    return text;
}

class ObjectVisibility : public objectworld::ObjectWorld {
protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        VisBlockers.Clear();
        dir.Write("visibility_blocker.x", WallX(100.0f));
        Camera.SetFarZ(5000.0f);
    }
    void TearDown() override {
        VisBlockers.Clear();
        ObjectWorld::TearDown();
    }
    // A blocker wall half way between the camera at z = -50 and z = 1050.
    void Block() {
        HOBJECT wall = Add(OT_MESH, "sciana", D3DXVECTOR3(0, 0, 500), 13, "visibility_blocker.x");
        ASSERT_NE(wall, nullptr);
        ASSERT_TRUE(VisBlockers.AddBlocker(wall));
    }
    static D3DXVECTOR3 Eye() { return D3DXVECTOR3(0, 0, -50); }
    static D3DXVECTOR3 Side() {
        float s[3];
        Camera.GetSideVector(s);
        return D3DXVECTOR3(s[0], s[1], s[2]);
    }
};

TEST_F(ObjectVisibility, TheLightTestTakesReachConeFarPlaneAndTwiceTheDisappearRange) {
    struct Case {
        const char* what;
        D3DXVECTOR3 at;
        float range, disappear;
        uint32_t flags, flags2;
        bool shadows;
        bool visible;
    } const cases[] = {
        {"ahead", Eye() + D3DXVECTOR3(0, 0, 100), 10, 0, 1, 0, false, true},
        {"behind, the camera within its reach", Eye() + D3DXVECTOR3(0, 0, -20), 30, 0, 1, 0, false, true},
        {"beside, just past its reach: the cone hides it", Eye() - Side() * 20.25f, 20, 0, 1, 0, false, false},
        {"beside, well past its reach", Eye() - Side() * 25.0f, 20, 0, 1, 0, false, true},
        {"beside within its reach", Eye() - Side() * 19.8f, 20, 0, 1, 0, false, true},
        {"the same with a disappear range: the cone decides", Eye() - Side() * 19.8f, 20, 100, 1, 0, false, false},
        {"within twice its disappear range", Eye() + D3DXVECTOR3(0, 0, 150), 10, 80, 1, 0, false, true},
        {"beyond twice its disappear range", Eye() + D3DXVECTOR3(0, 0, 150), 10, 70, 1, 0, false, false},
        {"beyond the far plane", Eye() + D3DXVECTOR3(0, 0, 5200), 10, 0, 1, 0, false, false},
        {"beyond the far plane, seen to 20000", Eye() + D3DXVECTOR3(0, 0, 5200), 10, 0, 1, 0x20, false, true},
        {"shown bit clear", Eye() + D3DXVECTOR3(0, 0, 100), 10, 0, 0, 0, false, false},
        {"only with shadows, shadows off", Eye() + D3DXVECTOR3(0, 0, 100), 10, 0, 1, 0x40000000, false, false},
        {"only with shadows, shadows on", Eye() + D3DXVECTOR3(0, 0, 100), 10, 0, 1, 0x40000000, true, true},
    };
    for (const Case& c : cases) {
        Settings.DrawShadows = c.shadows;
        HOBJECT o = Light("lampa", c.at, c.flags);
        ASSERT_NE(o, nullptr) << c.what;
        Engine.SetRange(o, c.range);
        o->m_fDisappearRange = c.disappear;
        o->m_dwFlags2 = c.flags2;
        o->m_bVisible = c.visible ? 0 : 1;  // the test decides either way
        EngineObject.UpdateLightVisibility(o);
        EXPECT_EQ(o->m_bVisible != 0, c.visible) << c.what;
        const D3DXVECTOR3 d = c.at - Eye();
        EXPECT_NEAR(o->m_fDistanceToCamera, D3DXVec3Length(&d), 1e-3f) << c.what;
        Engine.DeleteObject(o);
    }
    // Without recalculation the light keeps what it had while its distance is kept up.
    Settings.RecalculateCamera = false;
    HOBJECT o = Light("lampa", Eye() + D3DXVECTOR3(0, 0, 5200));
    o->m_bVisible = 1;
    EngineObject.UpdateLightVisibility(o);
    EXPECT_TRUE(o->m_bVisible);
    EXPECT_NEAR(o->m_fDistanceToCamera, 5200.0f, 1e-2f);
}

// A light 1100 away retests its blockers each time its timer (1100 / 8000 s, less the frame time at
// every test) runs out, and at every test with flags bit 0x100; an occluded light stays hidden until
// then even when the blocker is gone.
TEST_F(ObjectVisibility, ALightIsRetestedAgainstTheBlockersOnItsTimer) {
    struct Case {
        uint32_t flags;
        const char* visible;  // one test after another; the blocker stands for the tests marked by |
    } const cases[] = {
        {OBJECT_FLAG_VISIBLE, "1|10|01"},
        {OBJECT_FLAG_VISIBLE | 0x100, "1|00|11"},
    };
    for (const Case& c : cases) {
        HOBJECT o = Light("lampa", D3DXVECTOR3(0, 0, 1050), c.flags);
        ASSERT_NE(o, nullptr);
        Engine.SetRange(o, 10.0f);
        bool blocked = false;
        std::string seen;
        for (const char* step = c.visible; *step; ++step) {
            if (*step == '|') {
                if (blocked) {
                    VisBlockers.Clear();
                } else {
                    Block();
                }
                blocked = !blocked;
                seen += '|';
                continue;
            }
            EngineObject.UpdateLightVisibility(o);
            seen += o->m_bVisible ? '1' : '0';
            EXPECT_EQ(o->m_bOccluded != 0, !o->m_bVisible) << seen;
        }
        EXPECT_EQ(seen, c.visible) << "flags " << std::hex << c.flags;
        Engine.DeleteObject(o);
        VisBlockers.Clear();
    }
}

// A mesh 1100 away: its blocker timer is 1100 / 4000 s, less the frame time at every test; it is newly
// occluded only when the timer ran out (or at every test with flags bit 0x100) and only after level
// frame 150, never with flags2 0x8000; an occluded mesh is tested again at every full recompute.
TEST_F(ObjectVisibility, AMeshIsOccludedByTheBlockersOnItsTimerAndOnlyAfterLevelFrame150) {
    struct Case {
        const char* what;
        uint32_t flags, flags2;
        int32_t levelFrame;
        const char* visible;
    } const cases[] = {
        {"on its timer", OBJECT_FLAG_VISIBLE, 0, 300, "1|110|1"},
        {"every test", OBJECT_FLAG_VISIBLE | 0x100, 0, 300, "1|0|1"},
        {"up to level frame 150", OBJECT_FLAG_VISIBLE | 0x100, 0, 150, "1|111"},
        {"no blockers for it", OBJECT_FLAG_VISIBLE | 0x100, 0x8000, 300, "1|111"},
        {"seen always", OBJECT_FLAG_VISIBLE | 0x100, 0x20, 300, "1|111"},
    };
    for (const Case& c : cases) {
        MainGame.m_iLicznik = c.levelFrame;
        HOBJECT o = Mesh("dom", D3DXVECTOR3(0, 0, 1050), c.flags);
        ASSERT_NE(o, nullptr) << c.what;
        o->m_dwFlags2 |= c.flags2;
        EngineObject.UpdateCameraFinder();
        bool blocked = false;
        std::string seen;
        for (const char* step = c.visible; *step; ++step) {
            if (*step == '|') {
                if (blocked) {
                    VisBlockers.Clear();
                } else {
                    Block();
                }
                blocked = !blocked;
                seen += '|';
                continue;
            }
            EngineObject.m_bFullVisibilityRecompute = true;
            EngineObject.UpdateMeshVisibility(o);
            seen += o->m_bVisible ? '1' : '0';
        }
        EXPECT_EQ(seen, c.visible) << c.what;
        // After level frame 150 the next test occludes what stood hidden before.
        if (c.levelFrame == 150 && blocked) {
            MainGame.m_iLicznik = 151;
            EngineObject.m_bFullVisibilityRecompute = true;
            EngineObject.UpdateMeshVisibility(o);
            EXPECT_FALSE(o->m_bVisible) << c.what;
        }
        Engine.DeleteObject(o);
        VisBlockers.Clear();
    }
    // A timer above 4 s is cut to 4 before the frame time is taken off.
    HOBJECT distant = Mesh("daleko", D3DXVECTOR3(0, 0, 1050));
    distant->m_fOcclusionTimer = 10.0f;
    EngineObject.UpdateMeshVisibility(distant);
    EXPECT_FLOAT_EQ(distant->m_fOcclusionTimer, 4.0f - objectworld::kFrame);
}

// A street obstacle takes a body when the player comes within 4, reports the truck's touch once, and
// gives the body up beyond 50 unless slow motion runs; it is drawn within 120 of the camera (60 with
// ReduceObjects).
TEST_F(ObjectVisibility, AStreetObstacleTakesABodyNearThePlayerAndReportsItsHitOnce) {
    HOBJECT cone = Mesh("pacholek", D3DXVECTOR3(0, 0, 0), 0x1 | 0x4 | 0x1000);
    HOBJECT truck = Mesh("ciezarowka", D3DXVECTOR3(0, 0, 500), 0x1 | 0x4);
    ASSERT_TRUE(cone && truck);
    Player.m_hTruck = truck;
    struct Step {
        const char* what;
        float playerZ, truckZ, slowMotion;
        bool body, hit;
    } const steps[] = {
        {"player far", 100, 500, 0, false, false},        {"player near, truck elsewhere", 3, 500, 0, true, false},
        {"the truck touches it", 3, 1.5f, 0, true, true}, {"touching again reports nothing", 3, 1.5f, 0, true, false},
        {"player 10 away", 10, 500, 0, true, false},      {"player 60 away in slow motion", 60, 500, 5, true, false},
        {"player 60 away", 60, 500, 0, false, false},
    };
    for (const Step& s : steps) {
        Player.m_vPosition = D3DXVECTOR3(0, 0, s.playerZ);
        Player.m_fSlowMotionTime = s.slowMotion;
        Player.m_bObstacleHit = false;
        const D3DXVECTOR3 at(0, 0, s.truckZ);
        Engine.SetPosition(truck, &at);
        Frames(3);  // the distance to the player is measured at a full recompute
        EXPECT_EQ(cone->m_bObstaclePhysics != 0, s.body) << s.what;
        EXPECT_EQ(Player.m_bObstacleHit, s.hit) << s.what;
        if (s.body) {
            EXPECT_TRUE(cone->m_dwFlags2 & 0x10000000u) << s.what;
        }
    }
    EXPECT_TRUE(cone->m_bObstacleHit);
    Player.m_fSlowMotionTime = 0.0f;

    const struct {
        float cameraZ;
        bool reduce, visible;
    } views[] = {{-100, false, true}, {-130, false, false}, {-50, true, true}, {-70, true, false}};
    for (const auto& v : views) {
        Settings.ReduceObjects = v.reduce;
        LookFrom(D3DXVECTOR3(0, 0, v.cameraZ), D3DXVECTOR3(0, 0, 1));
        Frames(3);
        EXPECT_EQ(cone->m_bVisible != 0, v.visible) << v.cameraZ << " reduce " << v.reduce;
    }
}

}  // namespace
