// The power-ups: the slot table and the models, the layout along the route in each mode, every
// effect and the pick-up test, over a flat ground, a straight route and box-shaped models.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/BezierMgr.h"
#include "game/GameOptions.h"
#include "game/ItemMgr.h"
#include "game/Panel.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "physics/PhysicsTestWorld.h"

namespace {

using physicstest::AddMesh;

// Route "0" runs along +z from the origin for 2000; "1" back beside it.
const char kRoutes[] =
    "bezier_node 0\nnr 1\nnext_in_path_nr 2\npos 0 0 0\nksztalt1 0 0 600\nksztalt2 0 0 1400\n"
    "bezier_node end0\nnr 2\npos 0 0 2000\n";

// Each path is written with the same small cube in SetUp, so a test can tell which model an item
// got only by its file name. The names are expected back with backslashes.
const char* const kModels[] = {
    "prefabs/powerups/nitro.x",        "prefabs/powerups/shield.x",      "prefabs/powerups/repair.x",
    "prefabs/powerups/time.x",         "prefabs/powerups/slow_motion.x", "prefabs/powerups/przycz_plus.x",
    "prefabs/powerups/przycz_minus.x", "prefabs/powerups/slow_down.x",   "prefabs/powerups/treat.x",
    "prefabs/obiekty/paczka.x",
};

// The manager, player, profile and panel under test are globals, so the fixture puts them into a
// known state before each test and clears them after it. The route is straight and lies on flat
// ground at height 0, which lets tests read distance along the route directly from z.
class PowerUps : public physicstest::WorldTest {
protected:
    void SetUp() override {
        physicstest::WorldTest::SetUp();
        // Tests overwrite GameMode, so the value found here is kept and put back in TearDown.
        m_iMode = GameMode;
        for (const char* model : kModels) dir.Write(model, physicstest::XFile(physicstest::Cube(0.5f)));
        dir.Write("routes.bzr", kRoutes);
        ASSERT_TRUE(BezierMgr.LoadBezierFile("routes.bzr"));
        AddMesh(dir, "ground.x", physicstest::Square(3000), D3DXVECTOR3(0, 0, 0), EOrientation(), 0x100001);
        std::strcpy(Player.m_szRoute, "0");
        Player.m_dRouteDistance = 0;
        // The length can only be asked for once the route file has been loaded; for route "0" it
        // is the 2000 between its two nodes.
        Player.m_dRouteLength = BezierMgr.GetPathLength("0");
        Player.m_hTruck = Player.m_hEndMarker = nullptr;
        ResetPlayer();
        // A blank profile starts with no money, which lets the Effects test expect an exact sum.
        ProfileMgr.m_Profiles[0] = strProfile{};
        ProfileMgr.m_Profiles[0].bUsed = 1;
        ProfileMgr.m_pProfile = &ProfileMgr.m_Profiles[0];
        ProfileMgr.m_pTruck = nullptr;
        // A fixed step makes 30 updates exactly half a second, which the spin check relies on.
        Engine.m_fFrameTime = 1.0f / 60.0f;
        ItemMgr.OnEnterWorld();
    }
    void TearDown() override {
        ItemMgr.OnExitWorld();
        Panel.OnExitWorld();
        ResetPlayer();
        Player.m_hTruck = Player.m_hEndMarker = nullptr;
        ProfileMgr.m_Profiles[0] = strProfile{};
        ProfileMgr.m_pProfile = nullptr;
        GameMode = m_iMode;
        BezierMgr.DeleteAllNodes();
        physicstest::WorldTest::TearDown();
    }
    // Also called between table cases, so that a timer left running by one effect cannot pass for
    // the result of the next.
    void ResetPlayer() {
        Player.m_fShieldTime = Player.m_fSlowMotionTime = Player.m_fGripPlusTime = Player.m_fGripMinusTime =
            Player.m_fSlowDownTime = 0.0f;
        Player.m_fRaceClock = 0.0f;
        Player.m_fTimeSinceScore = 3.0f;
    }
    // Returns pointers into the manager's own table, in slot order. They stay readable after an
    // item is removed, but their contents then describe a free slot.
    std::vector<const strItem*> Laid() const {
        std::vector<const strItem*> items;
        for (const strItem& item : ItemMgr.m_Items)
            if (item.m_bUsed) items.push_back(&item);
        return items;
    }

    int32_t m_iMode = GAME_MODE_RACE;
};

TEST_F(PowerUps, SlotsModelsAndTheTableLimit) {
    // Types outside the known range keep their number in the item but borrow a model from the
    // nearest end: -3 gets the nitro box and 12 the treat box.
    const struct {
        int32_t type;
        const char* model;
    } cases[] = {{ITEM_NITRO, "prefabs\\powerups\\nitro.x"},
                 {ITEM_SLOW_DOWN, "prefabs\\powerups\\slow_down.x"},
                 {ITEM_PACKAGE, "prefabs\\obiekty\\paczka.x"},
                 {-3, "prefabs\\powerups\\nitro.x"},
                 {12, "prefabs\\powerups\\treat.x"}};
    for (const auto& c : cases) {
        strItem* item = ItemMgr.AddItem(c.type, D3DXVECTOR3(1, 3, 5), EOrientation());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->m_iType, c.type);
        ASSERT_NE(item->m_hItem, nullptr) << c.model;
        EXPECT_STREQ(item->m_hItem->m_szFileName, c.model);
        EXPECT_TRUE(item->m_hItem->m_bPickup);
        // Comparing the masked value with the full mask demands both bits; a plain non-zero test
        // would accept either one.
        EXPECT_EQ(item->m_hItem->m_dwFlags & 0x81u, 0x81u);
        ItemMgr.RemoveItem(item->m_iIndex);
        // Removal clears the flag in the slot and leaves the slot itself in place, so the pointer
        // can still be read.
        EXPECT_FALSE(item->m_bUsed);
    }
    // Freed slots are taken again first; slots beyond the table are ignored.
    for (int i = 0; i < MAX_ITEMS; ++i)
        ASSERT_NE(ItemMgr.AddItem(ITEM_SHIELD, D3DXVECTOR3(0, 3, 0), EOrientation()), nullptr);
    // The loop has filled the table, so one more item yields null and a console message instead of
    // overwriting a slot.
    EXPECT_EQ(ItemMgr.AddItem(ITEM_SHIELD, D3DXVECTOR3(0, 3, 0), EOrientation()), nullptr);
    EXPECT_TRUE(physicstest::ConsoleSays("MAX_ITEMS exceeded!"));
    // The first two indices lie outside the table and must change nothing. Slot 17 is then the one
    // free place, so the next item has to land there.
    ItemMgr.RemoveItem(600);
    ItemMgr.RemoveItem(-1);
    ItemMgr.RemoveItem(17);
    EXPECT_EQ(ItemMgr.AddItem(ITEM_NITRO, D3DXVECTOR3(0, 3, 0), EOrientation())->m_iIndex, 17);
}

TEST_F(PowerUps, LaidAlongTheRouteOnTheGroundAtGapsOf160To320) {
    for (int32_t mode : {GAME_MODE_RACE, GAME_MODE_POINTS}) {
        SCOPED_TRACE(mode);
        GameMode = mode;
        // A fixed seed makes the random gaps and types the same on each run.
        std::srand(11);
        Player.m_dRouteDistance = 100;
        ItemMgr.SpawnAlongRoute();
        std::vector<const strItem*> items = Laid();
        // Gaps stay below 320, so four items reach at most 100 + 4 * 320 = 1380, still more than
        // 320 short of the end. A fifth must therefore follow.
        ASSERT_GE(items.size(), 5u);
        // Starting from the player's route distance puts the first item under the same gap rule:
        // it lies between 260 and 420.
        float previous = 100.0f;
        for (const strItem* item : items) {
            EXPECT_NE(item->m_iType, ITEM_TIME);
            EXPECT_GE(item->m_iType, ITEM_NITRO);
            EXPECT_LE(item->m_iType, ITEM_SURPRISE);
            EXPECT_NEAR(item->m_vPosition.x, 0.0f, 1e-3f);
            EXPECT_NEAR(item->m_vPosition.y, 1.5f, 1e-3f);
            const float gap = item->m_vPosition.z - previous;
            EXPECT_GE(gap, 160.0f);
            EXPECT_LT(gap, 320.0f);
            previous = item->m_vPosition.z;
        }
        EXPECT_LE(previous, 2000.0f);
        // If the last item were 320 or more short of the end, another would still have fitted.
        EXPECT_GT(previous, 2000.0f - 320.0f);
        EXPECT_EQ(ItemMgr.m_iPackages, 0);
        // Emptying the table here keeps the second mode from counting the first mode's items.
        ItemMgr.OnExitWorld();
        EXPECT_TRUE(Laid().empty());
    }
}

TEST_F(PowerUps, TimeModeLaysPackagesBesideTheRouteUpTo80BeforeTheFinish) {
    GameMode = GAME_MODE_TIME;
    // The marker at z 1200 stands well before the route's end at 2000, so the limit of 1120 can
    // only come from the marker.
    Player.m_hEndMarker = AddMesh(dir, "marker.x", physicstest::Cube(1), D3DXVECTOR3(0, 3, 1200));
    std::srand(5);
    ItemMgr.SpawnAlongRoute();
    int packages = 0;
    for (const strItem* item : Laid()) {
        // Ordinary power-ups may be laid in this mode too, and they follow other offsets, so they
        // are passed over.
        if (item->m_iType != ITEM_PACKAGE) continue;
        ++packages;
        // The absolute value accepts either side of the route, 2 units off its centre line.
        EXPECT_NEAR(std::fabs(item->m_vPosition.x), 2.0f, 1e-3f);
        EXPECT_NEAR(item->m_vPosition.y, 0.5f, 1e-3f);
        EXPECT_LE(item->m_vPosition.z, 1200.0f - 80.0f);
    }
    EXPECT_GT(packages, 3);
    EXPECT_EQ(ItemMgr.m_iPackages, packages);

    // Without a finish marker the packages run up to 80 before the route point nearest the origin.
    ItemMgr.OnExitWorld();
    Player.m_hEndMarker = nullptr;
    ItemMgr.SpawnAlongRoute();
    EXPECT_TRUE(physicstest::ConsoleSays("Brak EndMarker!"));
    // The route begins at the origin, so the limit is 0 - 80, behind the start, and nothing is
    // laid. The count of the first layout must not survive either.
    EXPECT_EQ(ItemMgr.m_iPackages, 0);
}

TEST_F(PowerUps, Effects) {
    Player.m_hTruck = AddMesh(dir, "truck.x", physicstest::Cube(1), D3DXVECTOR3(0, 3, 0));
    // Time adds 10 to the race clock only in time mode and does nothing in a race. The last row is
    // an unknown type, which must leave every timer as it was.
    const struct {
        int32_t type;
        int32_t mode;
        float shield, slowMotion, gripPlus, gripMinus, slowDown, clock;
    } cases[] = {
        {ITEM_SHIELD, GAME_MODE_RACE, 10, 0, 0, 4, 0, 0},      {ITEM_SLOW_MOTION, GAME_MODE_RACE, 0, 10, 0, 4, 0, 0},
        {ITEM_GRIP_PLUS, GAME_MODE_RACE, 0, 0, 10, 0, 0, 0},   {ITEM_GRIP_MINUS, GAME_MODE_RACE, 0, 0, 0, 10, 0, 0},
        {ITEM_SLOW_DOWN, GAME_MODE_RACE, 0, 0, 0, 4, 10, 0},   {ITEM_TIME, GAME_MODE_RACE, 0, 0, 0, 4, 0, 0},
        {ITEM_TIME, GAME_MODE_TIME, 0, 0, 0, 4, 0, 10},        {ITEM_PACKAGE, GAME_MODE_TIME, 0, 0, 0, 4, 0, 5},
        {ITEM_SURPRISE + 5, GAME_MODE_RACE, 0, 0, 0, 4, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ResetPlayer();
        // Grip minus starts at 4 so each row shows whether the effect touches it: grip plus clears
        // it, grip minus sets it to 10, the others leave 4.
        Player.m_fGripMinusTime = 4.0f;
        GameMode = c.mode;
        ItemMgr.ApplyEffect(c.type);
        EXPECT_FLOAT_EQ(Player.m_fShieldTime, c.shield);
        EXPECT_FLOAT_EQ(Player.m_fSlowMotionTime, c.slowMotion);
        EXPECT_FLOAT_EQ(Player.m_fGripPlusTime, c.gripPlus);
        EXPECT_FLOAT_EQ(Player.m_fGripMinusTime, c.gripMinus);
        EXPECT_FLOAT_EQ(Player.m_fSlowDownTime, c.slowDown);
        EXPECT_FLOAT_EQ(Player.m_fRaceClock, c.clock);
    }
    // Grip minus after grip plus cancels it too.
    ItemMgr.ApplyEffect(ITEM_GRIP_PLUS);
    ItemMgr.ApplyEffect(ITEM_GRIP_MINUS);
    EXPECT_FLOAT_EQ(Player.m_fGripPlusTime, 0.0f);
    // A package pays, counts and shows the money again.
    EXPECT_EQ(ProfileMgr.m_pProfile->iMoney, 50);
    // One row of the table was a package, so both the sum and the count come from a single
    // pick-up.
    EXPECT_EQ(ItemMgr.m_iPackagesTaken, 1);
    // Repair takes 0.5 off every zone, never below 0.
    const float before[8] = {0.2f, 0.5f, 0.9f, 0, 1.0f, 0.49f, 0.7f, 0.1f};
    // Values on both sides of 0.5 cover the floor: 0.9 becomes 0.4, while 0.2 and 0.49 stop at 0.
    std::memcpy(Player.m_hTruck->m_fDamage, before, sizeof before);
    ItemMgr.ApplyEffect(ITEM_REPAIR);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(Player.m_hTruck->m_fDamage[i], std::max(before[i] - 0.5f, 0.0f), 1e-6f);
    // Without a truck there is nothing to repair; the call merely has to return.
    Player.m_hTruck = nullptr;
    ItemMgr.ApplyEffect(ITEM_REPAIR);
}

TEST_F(PowerUps, PickedUpOnlyWhenTheTruckTouchesItNearTheCamera) {
    Player.m_hTruck = AddMesh(dir, "truck.x", physicstest::Cube(1), D3DXVECTOR3(0, 3, 0));
    // The first row meets both conditions and each later row breaks one: too far from the camera,
    // then too far from the truck. The camera limit is pinned only to somewhere between 5 and 11.
    const struct {
        D3DXVECTOR3 at;
        float cameraDistance;
        bool taken;
    } cases[] = {
        {D3DXVECTOR3(0, 3, 0.5f), 5.0f, true},
        {D3DXVECTOR3(0, 3, 0.5f), 11.0f, false},
        {D3DXVECTOR3(0, 3, 8.0f), 5.0f, false},
    };
    for (const auto& c : cases) {
        ResetPlayer();
        strItem* item = ItemMgr.AddItem(ITEM_SHIELD, c.at, EOrientation());
        ASSERT_NE(item, nullptr);
        // Set by hand, so the case alone decides the distance.
        item->m_hItem->m_fDistanceToCamera = c.cameraDistance;
        ItemMgr.Update();
        EXPECT_EQ(!item->m_bUsed, c.taken) << c.at.z << " " << c.cameraDistance;
        EXPECT_FLOAT_EQ(Player.m_fShieldTime, c.taken ? 10.0f : 0.0f);
        EXPECT_EQ(Panel.m_Popups[0].m_bUsed != 0, c.taken);
        // An item that was not taken, or a popup still showing, would otherwise leak into the next
        // case.
        ItemMgr.OnExitWorld();
        Panel.OnExitWorld();
    }
    // The spin: two radians a second about the vertical.
    strItem* item = ItemMgr.AddItem(ITEM_NITRO, D3DXVECTOR3(50, 3, 50), EOrientation());
    // 30 steps of 1/60 s at two radians a second turn the item by 1 radian. It stands far from the
    // truck, so the updates spin it without picking it up.
    for (int i = 0; i < 30; ++i) ItemMgr.Update();
    // The angle of the front vector measured from +z towards +x is the turn about the vertical.
    EXPECT_NEAR(std::atan2(item->m_hItem->m_Orientation.m_vFront[0], item->m_hItem->m_Orientation.m_vFront[2]), 1.0f,
                1e-3f);
}

}  // namespace
