// Deaths and replacements, object light lists, approved lights with their depth-texture grants, and
// blinking, on objects made in a temporary directory and driven through EEngineObject.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "game/Player.h"
#include "physics/RigidBodySimulation.h"
#include "render/DepthMgr.h"
#include "render/Mesh.h"
#include "support/ObjectWorld.h"
#include "support/TestSupport.h"

namespace {

// A 10 x 10 floor in the y = 0 plane, facing up.
const char* const kFloorMesh =
    "xof 0303txt 0032\nMesh { 4; -5;0;-5;, -5;0;5;, 5;0;5;, 5;0;-5;;\n 2; 3;0,1,2;, 3;0,2,3;;\n"
    " MeshMaterialList { 1; 2; 0, 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } } }\n";

using objectworld::kBoxMesh;
using objectworld::kFrame;
// The object flag a light needs before it is lent a depth texture: the light without it in the
// grant test gets none.
const uint32_t kCastsShadows = 0x10;

// The world fixture with rubble and a floor, the camera at the origin and no depth textures.
struct DeathsAndLights : objectworld::ObjectWorld {
    void SetUp() override {
        dir.Write("rubble.x", kBoxMesh);
        dir.Write("floor.x", kFloorMesh);
        ObjectWorld::SetUp();
        Camera.SetPosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        DepthMgr.OnExitWorld();
        // Drops what the setup printed, so that console checks see only the test's own lines.
        Console.ClearOutput();
    }
    void TearDown() override {
        ObjectWorld::TearDown();
        // A test that wants depth textures sets these counts itself; left in place, they would let
        // lights of later tests be granted one.
        DepthMgr.m_iNumCubeLights = DepthMgr.m_iNumFlatLights = 0;
    }

    // Adds a mesh object and gives it its name afterwards, since the name is not part of this
    // description. Returns null when the engine adds none.
    static HOBJECT Mesh(const char* name, const D3DXVECTOR3& at = D3DXVECTOR3(0, 0, 0), uint32_t flags = 0x1,
                        const char* file = "box.x") {
        EObjectDesc desc;
        desc.iType = OT_MESH;
        desc.dwFlags = flags;
        desc.vPosition = at;
        BoundedCopy(desc.szFileName, sizeof desc.szFileName, file);
        HOBJECT o = Engine.AddObject(&desc);
        if (o) BoundedCopy(o->m_szName, sizeof o->m_szName, name);
        return o;
    }
    static HOBJECT Light(const char* name, const D3DXVECTOR3& at, int32_t type = OT_LIGHT, uint32_t flags = 0x1) {
        EObjectDesc desc;
        desc.iType = type;
        desc.dwFlags = flags;
        desc.vPosition = at;
        HOBJECT o = Engine.AddObject(&desc);
        if (o) {
            BoundedCopy(o->m_szName, sizeof o->m_szName, name);
            // Selection passes over lights that are not visible, so a light made here is marked
            // visible by hand. One test takes the mark away again.
            o->m_bVisible = 1;
        }
        return o;
    }
    // A death that is enabled but has no further effect. bDeathFlag6 is cleared because with it
    // set the object is also marked for deletion.
    static EDeathParams Death() {
        EDeathParams d;
        d.bEnabled = 1;
        d.bDeathFlag6 = 0;
        return d;
    }
    // Setting the block also fills the object's hit points from it. Returns the object so that the
    // call can wrap its creation.
    static HOBJECT Dying(HOBJECT o, const EDeathParams& d) {
        Engine.SetDeathParams(o, &d);
        return o;
    }
};

TEST_F(DeathsAndLights, ADeathHappensOnceAndOnlyWhenItsRulesAllow) {
    struct Case {
        const char* what;
        const char* handleIf;  // the required script variable, set before the second call when given
        uint32_t flags;
        bool deletes;
        // Whether the object is dead after the first call; the next field says the same for the
        // second call, made once the variable is set.
        bool diesFirst;
        bool diesOnceSet;
        const char* message;
    } const cases[] = {
        {"plain", "", 0x1, false, true, true, ""},
        {"deleted after death", "", 0x1, true, true, true, ""},
        {"waits for its variable", "most_zerwany", 0x1, false, false, true, ""},
        {"hero stick", "", 0x1 | 0x2000, false, false, false, "FATAL! Cannot kill HeroStick! Operation aborted for o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EDeathParams d = Death();
        BoundedCopy(d.szHandleDeathIf, sizeof d.szHandleDeathIf, c.handleIf);
        BoundedCopy(d.szSetWhenDead, sizeof d.szSetWhenDead, "zniszczone");
        BoundedCopy(d.szConsolePrint, sizeof d.szConsolePrint, "Bum!");
        d.bDeathFlag6 = c.deletes;
        HOBJECT o = Dying(Mesh("o", D3DXVECTOR3(0, 0, 0), c.flags), d);
        EngineObject.HandleDeath(o);
        EXPECT_EQ(o->m_bDead != 0, c.diesFirst);
        // Only the waiting case sets its variable. In the others the second call meets an object
        // already dead, or one that cannot be killed.
        if (c.handleIf[0]) GameAI.SetVariable(c.handleIf, nullptr);
        EngineObject.HandleDeath(o);
        EXPECT_EQ(o->m_bDead != 0, c.diesOnceSet);
        // A dead object also carries 0x80 in its first flags.
        EXPECT_EQ((o->m_dwFlags & 0x80) != 0, c.diesOnceSet);
        // Deletion is only marked as pending, so the object can still be read here.
        EXPECT_EQ(o->m_bDeletePending != 0, c.deletes);
        EXPECT_EQ(GameAI.GetVariable("zniszczone"), c.diesOnceSet);
        // The death's line is printed once: the second call finds the object dead.
        EXPECT_EQ(testsupport::ConsoleHas("Bum!"), c.diesOnceSet);
        if (c.message[0]) {
            EXPECT_TRUE(testsupport::ConsoleHas(c.message));
        }
        Engine.DeleteAllObjects();
        // Leaving the world clears the script variables. A zniszczone left set by an earlier case
        // would make the hero stick seem to have died.
        GameAI.OnExitWorld();
        Console.ClearOutput();
    }
    // Neither a null handle nor an object without a death block may be treated as a death.
    EngineObject.HandleDeath(nullptr);
    HOBJECT noBlock = Mesh("bez_smierci");
    EngineObject.HandleDeath(noBlock);
    EXPECT_FALSE(noBlock->m_bDead);
}

TEST_F(DeathsAndLights, AReplacementMeshTakesTheDeadObjectsPlaceFlagsSlotsAndName) {
    EDeathParams d = Death();
    BoundedCopy(d.szCreateMeshOnDeath, sizeof d.szCreateMeshOnDeath, "rubble.x");
    BoundedCopy(d.szCreatedMeshName, sizeof d.szCreatedMeshName, "gruz");
    d.bCreatedMeshDisappears = 1;
    d.fTimeToDisappearCreatedMesh = 7.5f;
    HOBJECT o = Dying(Mesh("dom", D3DXVECTOR3(10, 2, -4), 0x1 | 0x4 | 0x10000), d);
    // The full mask writes all bits of the second flags. The replacement is expected to keep 0x8
    // but not 0x400000.
    Engine.SetFlags2(o, 0x400000 | 0x8, 0xFFFFFFFF);
    Engine.SetDisappearRange(o, 450.0f);
    Engine.SetAmbientSlot(o, 2);
    Engine.SetFogSlot(o, 1);
    const D3DXVECTOR3 scale(2, 3, 4);
    Engine.SetScale(o, &scale);

    EngineObject.HandleDeath(o);
    // The replacement goes by the name given in the death block, not by the name of the dead
    // object.
    HOBJECT rubble = Engine.FindObject("gruz", false);
    ASSERT_NE(rubble, nullptr);
    EXPECT_STREQ(rubble->m_szFileName, "rubble.x");
    EXPECT_TRUE(rubble->m_bFromWorldFile);
    EXPECT_EQ(rubble->m_vPosition, D3DXVECTOR3(10, 2, -4));
    // These are the first flags the object had while alive: the 0x80 it gets on dying is not
    // passed on.
    EXPECT_EQ(rubble->m_dwFlags, 0x1u | 0x4u | 0x10000u);
    EXPECT_EQ(rubble->m_dwFlags2, 0x8u);
    float range = 0.0f;
    Engine.GetDisappearRange(rubble, &range);
    EXPECT_FLOAT_EQ(range, 450.0f);
    EXPECT_EQ(rubble->m_iAmbientSlot, 2);
    EXPECT_EQ(rubble->m_iFogSlot, 1);
    D3DXVECTOR3 got;
    Engine.GetScale(rubble, &got);
    EXPECT_EQ(got, scale);
    ASSERT_NE(MeshOf(rubble), nullptr);
    EXPECT_TRUE(MeshOf(rubble)->m_bDisappear);
    EXPECT_FLOAT_EQ(MeshOf(rubble)->m_fDisappearTime, 7.5f);

    // A mesh file that does not exist must end in a console line, not in a replacement.
    EDeathParams missing = Death();
    BoundedCopy(missing.szCreateMeshOnDeath, sizeof missing.szCreateMeshOnDeath, "nie_ma.x");
    EngineObject.HandleDeath(Dying(Mesh("drugi"), missing));
    EXPECT_TRUE(testsupport::ConsoleHas("Failed to create mesh"));
}

TEST_F(DeathsAndLights, DeathsKillOtherObjectsNowOrAfterTheirPauseAndChainsStop) {
    EDeathParams a = Death();
    // The two objects name each other. The death of a kills b, whose own death names a again, and
    // the chain has to stop there instead of going round.
    a.bDestroyObject = 1;
    BoundedCopy(a.szDestroyObjectName, sizeof a.szDestroyObjectName, "b");
    EDeathParams b = a;
    BoundedCopy(b.szDestroyObjectName, sizeof b.szDestroyObjectName, "a");
    HOBJECT first = Dying(Mesh("a"), a);
    HOBJECT second = Dying(Mesh("b"), b);
    EngineObject.HandleDeath(first);
    EXPECT_TRUE(first->m_bDead);
    EXPECT_TRUE(second->m_bDead);

    EDeathParams later = Death();
    later.bDestroyObject = 1;
    later.fDestroyOtherPause = 0.5f;
    BoundedCopy(later.szDestroyObjectName, sizeof later.szDestroyObjectName, "d");
    HOBJECT c = Dying(Mesh("c"), later);
    HOBJECT dd = Dying(Mesh("d"), Death());
    EngineObject.HandleDeath(c);
    EXPECT_FALSE(dd->m_bDead);
    // The pause is put on the victim's own timer: d is still alive, with 0.5 to go.
    EXPECT_FLOAT_EQ(dd->m_fDeathTimer, 0.5f);
    // The counts depend on the fixture's frame time: the 0.5 must outlast three updates and run
    // out on the fourth. A change of the frame time changes them.
    for (int i = 0; i < 3; ++i) EngineObject.Update();
    EXPECT_FALSE(dd->m_bDead);
    EngineObject.Update();
    EXPECT_TRUE(dd->m_bDead);
}

TEST_F(DeathsAndLights, APlayerComingCloseKillsButALoadingWorldDoesNot) {
    EDeathParams d = Death();
    d.fKillIfPlayerCloserThan = 5.0f;
    HOBJECT crates = Dying(Mesh("skrzynie", D3DXVECTOR3(100, 0, 0)), d);
    Player.m_vPosition = D3DXVECTOR3(0, 0, 0);
    for (int i = 0; i < 4; ++i) EngineObject.Update();
    EXPECT_FALSE(crates->m_bDead);
    // Now 3 away from the crates, inside the limit of 5; before, the distance was 100. Four
    // updates are allowed for each place, so the check need not fall on the first.
    Player.m_vPosition = D3DXVECTOR3(97, 0, 0);
    for (int i = 0; i < 4; ++i) EngineObject.Update();
    EXPECT_TRUE(crates->m_bDead);
}

TEST_F(DeathsAndLights, AnExplosionTakesHitPointsSeededFromTheBlockUntilTheObjectDies) {
    EDeathParams d = Death();
    // The object gets these points when the block is set, before any damage.
    d.fHitPoints = 1e6f;
    HOBJECT tough = Dying(Mesh("twardy", D3DXVECTOR3(1, 0, 0)), d);
    EXPECT_FLOAT_EQ(tough->m_fHP, 1e6f);
    d.fHitPoints = 0.001f;
    HOBJECT weak = Dying(Mesh("slaby", D3DXVECTOR3(-1, 0, 0)), d);
    const float centre[3] = {0, 0, 0};
    // Both objects stand 1 from the centre on opposite sides, so only their hit points tell them
    // apart: 0.001 is used up, while a million is merely reduced.
    Engine.HandleExplosion(centre, 10.0f);
    EXPECT_LT(tough->m_fHP, 1e6f);
    // The death is looked for after several updates, so it need not happen within HandleExplosion
    // itself.
    for (int i = 0; i < 8; ++i) EngineObject.Update();
    EXPECT_TRUE(weak->m_bDead);
    EXPECT_FALSE(tough->m_bDead);
}

TEST_F(DeathsAndLights, TheTeleportListMovesOrCopiesItsObjectsAndSkipsMissingNames) {
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "move");
        EDeathParams d = Death();
        d.bTeleportObjectsHereUse = 1;
        d.bTeleportObjectsHereCopy = copy;
        // Neither a name that is not found in slot 0 nor the empty slot 1 may end the list before
        // slot 2 is reached.
        BoundedCopy(d.szTeleportObjectsHere[0], sizeof d.szTeleportObjectsHere[0], "nie_ma");
        BoundedCopy(d.szTeleportObjectsHere[2], sizeof d.szTeleportObjectsHere[2], "skrzynia");
        HOBJECT dead = Dying(Mesh("pinata", D3DXVECTOR3(50, 0, 0)), d);
        HOBJECT crate = Mesh("skrzynia", D3DXVECTOR3(-50, 0, 0));
        Engine.SetCategory(crate, 4, 0xFFFFFFFF);
        EDeathParams crateDeath = Death();
        crateDeath.fHitPoints = 3.0f;
        Dying(crate, crateDeath);
        EngineObject.HandleDeath(dead);
        EXPECT_TRUE(testsupport::ConsoleHas("TeleportObjectHereOnDeath from pinata can't find nie_ma"));
        int atDeath = 0;
        HOBJECT copied = nullptr;
        // Searches the mesh slots in use for whatever stands at the dead object's place, leaving
        // out the dead object. In a move that is the crate itself; in a copy it is a new object
        // and the crate stays behind.
        for (int slot = 0; slot < g_iFreeIdxMesh; ++slot) {
            HOBJECT o = &Engine.m_Objects[slot];
            if (!o->m_bUsed || o == dead || o->m_vPosition != D3DXVECTOR3(50, 0, 0)) continue;
            ++atDeath;
            if (o != crate) copied = o;
        }
        EXPECT_EQ(atDeath, 1);
        if (copy) {
            ASSERT_NE(copied, nullptr);
            EXPECT_EQ(crate->m_vPosition, D3DXVECTOR3(-50, 0, 0));
            // The copy has no name, so a search for skrzynia still has only the original to find.
            EXPECT_STREQ(copied->m_szName, "");
            EXPECT_EQ(copied->m_dwCategory, 4u);
            // The copy has a death block too, with its hit points filled from it.
            ASSERT_NE(copied->m_pDeathParams, nullptr);
            EXPECT_FLOAT_EQ(copied->m_fHP, 3.0f);
        } else {
            EXPECT_EQ(copied, nullptr);
            EXPECT_EQ(crate->m_vPosition, D3DXVECTOR3(50, 0, 0));
        }
        Engine.DeleteAllObjects();
        Console.ClearOutput();
    }
    // A light is not copied: the call gives null.
    HOBJECT lamp = Light("lampa", D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(EngineObject.CopyObject(lamp), nullptr);
}

// A copy carries the source's blinking, depth-map and occlusion state, and its physics is made from
// the rigid-body parameters it was given, whether or not the source had a body yet.
TEST_F(DeathsAndLights, ACopyTakesTheSourcesStateAndMakesItsPhysicsFromTheParameters) {
    // All three prefabs get the same box mesh, because the test asks only whether a body exists
    // and not what shape it has.
    for (const char* prefab : {"rigidbody_box.x", "rigidbody_cylinder.x", "rigidbody_sphere.x"})
        dir.Write(std::string("prefabs/special/") + prefab, kBoxMesh);
    ASSERT_TRUE(RigidBodySimulation.Init());
    const struct {
        const char* what;
        int32_t physicsType;
        bool body;
    } cases[] = {{"a body in its parameters", 1, true}, {"no physics in its parameters", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HOBJECT source = Mesh("zrodlo", D3DXVECTOR3(10, 0, 0));
        source->m_bFromWorldFile = 1;
        ERigidBodyPhysicsParams rigid;
        rigid.iPhysicsType = c.physicsType;
        rigid.fMass = 5.0f;
        Engine.SetRigidBodyParams(source, &rigid);
        // The source has only its parameters so far. A copy that decided by the source's body
        // pointer would make none, while iPhysicsType 1 asks for one and 0 does not.
        ASSERT_EQ(source->m_pRigidBody, nullptr) << "the source has not made its body yet";
        ELightBlinkingParams blink;
        blink.bBlinking = 1;
        Engine.SetLightBlinkingParams(source, &blink);
        // These values are set by hand, without running an update or a selection, so the copy can
        // have them only from the source.
        source->m_iBlinkState = 1;
        source->m_fBlinkTimer = 0.3f;
        source->m_fLightPower = 3.5f;
        source->m_bOccluded = 1;
        source->m_bKeepDepthMap = 1;
        source->m_bDepthMapUsed = 1;
        source->m_bDepthMapValid = 1;
        HOBJECT copy = EngineObject.CopyObject(source);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->m_iBlinkState, 1);
        EXPECT_FLOAT_EQ(copy->m_fBlinkTimer, 0.3f);
        EXPECT_FLOAT_EQ(copy->m_fLightPower, 3.5f);
        EXPECT_TRUE(copy->m_bOccluded);
        EXPECT_TRUE(copy->m_bKeepDepthMap);
        EXPECT_TRUE(copy->m_bDepthMapUsed);
        EXPECT_TRUE(copy->m_bDepthMapValid);
        EXPECT_FALSE(copy->m_bHasDepthMap) << "a depth texture is granted to one holder";
        EXPECT_EQ(copy->m_pRigidBody != nullptr, c.body);
        ERigidBodyPhysicsParams copied;
        Engine.GetRigidBodyParams(copy, &copied);
        EXPECT_EQ(copied.iPhysicsType, c.physicsType);
        EXPECT_FLOAT_EQ(copied.fMass, 5.0f);
        Engine.DeleteAllObjects();
    }
    // The objects were deleted at the end of each case, so no body of theirs is left when the
    // simulation is shut down.
    RigidBodySimulation.DeInit();
}

TEST_F(DeathsAndLights, ALightControlBlockListsItsFirstNineLightsFoundByName) {
    ELightControlParams control;
    control.bForceLightControl = 1;
    // Ten lights for nine places: l0 to l8 go to slots 3 to 11 and l9 to slot 31. The list is
    // filled in slot order, so l9 is the one left out.
    for (int i = 0; i < 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "l%i", i);
        Light(name, D3DXVECTOR3(static_cast<float>(i), 0, 0));
        // Slots 0..2 name nothing or a mesh, so the lights stand in slots 3 and on, the last in 31.
        BoundedCopy(control.szLights[i == 9 ? 31 : i + 3], 32, name);
    }
    // This name is found but belongs to a mesh, and nie_ma is not found at all. Neither may take a
    // place in the list.
    Mesh("siatka");
    BoundedCopy(control.szLights[1], 32, "siatka");
    BoundedCopy(control.szLights[2], 32, "nie_ma");
    HOBJECT lit = Mesh("oswietlony");
    Engine.SetLightControlParams(lit, &control);
    EngineObject.BuildLightList(lit);
    ASSERT_EQ(lit->m_iNumLights, 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(lit->m_hLights[i], Engine.FindObject(("l" + std::to_string(i)).c_str(), false));

    // Nine slots empty but the last: slot 31 is read like any other.
    ELightControlParams last;
    last.bForceLightControl = 1;
    BoundedCopy(last.szLights[31], 32, "l9");
    // The second build replaces the first list: the count falls from 9 to 1 and is not added to.
    Engine.SetLightControlParams(lit, &last);
    EngineObject.BuildLightList(lit);
    ASSERT_EQ(lit->m_iNumLights, 1u);
    EXPECT_EQ(lit->m_hLights[0], Engine.FindObject("l9", false));

    // Moving away keeps the named lights.
    const D3DXVECTOR3 far(5000, 0, 0);
    // A list chosen by distance could drop l9 here; one forced by name must not depend on the
    // position.
    Engine.SetPosition(lit, &far);
    EXPECT_EQ(lit->m_iNumLights, 1u);
}

TEST_F(DeathsAndLights, AGroundLitObjectTakesTheLightsOfThePlacedMeshBelowAndReprobesFarAway) {
    HOBJECT lampA = Light("lampa_a", D3DXVECTOR3(0, 10, 0));
    HOBJECT lampB = Light("lampa_b", D3DXVECTOR3(40, 10, 0));
    HOBJECT ground[3] = {Mesh("plac_a", D3DXVECTOR3(0, 0, 0), 0x1, "floor.x"),
                         Mesh("plac_b", D3DXVECTOR3(20, 0, 0), 0x1, "floor.x"),
                         Mesh("plac_c", D3DXVECTOR3(40, 0, 0), 0x1, "floor.x")};
    for (int i = 0; i < 3; ++i) {
        ground[i]->m_bFromWorldFile = 1;
        ground[i]->m_iNumLights = 1;
        // The lists are filled by hand, so the lamp found on the car tells which floor it was
        // taken from: lampA for the first, lampB for the other two.
        ground[i]->m_hLights[0] = i == 0 ? lampA : lampB;
        Engine.SetAmbientSlot(ground[i], i == 0 ? 0 : 2);
    }
    HOBJECT car = Mesh("auto", D3DXVECTOR3(0, 3, 0));
    // This bit of the second flags makes an object take its lights from the ground below it.
    Engine.SetFlags2(car, 0x20000000, 0x20000000);
    EngineObject.BuildLightList(car);
    ASSERT_EQ(car->m_iNumLights, 1u);
    EXPECT_EQ(car->m_hLights[0], lampA);
    EXPECT_TRUE(car->m_bGroundLightsValid);

    // The first probe was made at x 0. At x 20 the car stands over the second floor but has moved
    // less than 32, so it keeps lampA. No probe was made there, so x 40 is measured from 0 as
    // well, is beyond 32, and brings lampB and ambient slot 2.
    const struct {
        float x;
        HOBJECT lamp;
        int32_t ambient;
    } moves[] = {{20.0f, lampA, 0}, {40.0f, lampB, 2}};  // within 32 of the last probe, then beyond
    for (const auto& m : moves) {
        const D3DXVECTOR3 at(m.x, 3, 0);
        // Setting the position is enough to bring a new probe when it is due; the list is not
        // built again by hand.
        Engine.SetPosition(car, &at);
        EXPECT_EQ(car->m_hLights[0], m.lamp) << m.x;
        EXPECT_EQ(car->m_iAmbientSlot, m.ambient) << m.x;
    }
}

TEST_F(DeathsAndLights, TheNearestVisibleLightsAreApprovedUpToTheSetting) {
    MainGame.m_iLicznik = 0;  // early in a level every update selects again
    HOBJECT near1 = Light("a", D3DXVECTOR3(10, 0, 0));
    HOBJECT near2 = Light("b", D3DXVECTOR3(0, 10, 0));  // as near as a, in a higher slot
    HOBJECT far = Light("c", D3DXVECTOR3(100, 0, 0));
    // This light is the nearest of all, at distance 1, so it would be approved first if visibility
    // did not count.
    HOBJECT hidden = Light("d", D3DXVECTOR3(1, 0, 0));
    hidden->m_bVisible = 0;
    Settings.NumApprovedLights = 1;
    EngineObject.SelectApprovedLights();
    EXPECT_FALSE(near1->m_bApprovedLight);
    EXPECT_TRUE(near2->m_bApprovedLight);
    EXPECT_FALSE(far->m_bApprovedLight);
    EXPECT_FALSE(hidden->m_bApprovedLight);

    Settings.NumApprovedLights = 40;
    EngineObject.SelectApprovedLights();
    // The limit of 32 is written back into the setting itself, not just applied to the selection.
    EXPECT_EQ(Settings.NumApprovedLights, 32);
    EXPECT_TRUE(near1->m_bApprovedLight && near2->m_bApprovedLight && far->m_bApprovedLight);
    EXPECT_FALSE(hidden->m_bApprovedLight);
}

// Late in a level and past the program's first updates only a camera move selects again; a world
// entered with the camera where the last world's selection was still selects its own lights.
TEST_F(DeathsAndLights, AWorldEnteredSelectsItsLightsWhereverTheCameraStands) {
    MainGame.m_iLicznik = 300;
    EngineObject.m_iUpdateCounter = 5;
    const D3DXVECTOR3 at(10, 0, 0);
    HOBJECT first = Light("lampa", at);
    EngineObject.SelectApprovedLights();
    ASSERT_TRUE(first->m_bApprovedLight);

    // Goes through the change of world in order: leave, delete the objects, enter.
    EngineObject.OnExitWorld();
    Engine.DeleteAllObjects();
    EngineObject.OnEnterWorld();
    // The light and the camera stand exactly where they did before, so only the world entry can
    // cause the new selection.
    HOBJECT again = Light("lampa", at);
    EngineObject.SelectApprovedLights();
    EXPECT_TRUE(again->m_bApprovedLight);
}

TEST_F(DeathsAndLights, TheNearestShadowCastingLightsAreLentTheDepthTextures) {
    MainGame.m_iLicznik = 0;
    Settings.NumApprovedLights = 3;
    Settings.DrawShadows = true;
    Settings.ShadowMapsOn = true;
    Settings.DrawProjectors = true;
    // Two textures for ordinary lights and one for projectors, counted apart.
    DepthMgr.m_iNumCubeLights = 2;
    DepthMgr.m_iNumFlatLights = 1;
    HOBJECT lights[3];
    // The lights stand 10, 20 and 30 from the camera. With two cube textures the first two are
    // served and the third goes without.
    for (int i = 0; i < 3; ++i)
        lights[i] =
            Light(("s" + std::to_string(i)).c_str(), D3DXVECTOR3(10.0f * (i + 1), 0, 0), OT_LIGHT, 0x1 | kCastsShadows);
    // Has no shadow flag, so it must not be granted a texture.
    HOBJECT plain = Light("zwykla", D3DXVECTOR3(200, 0, 0));
    HOBJECT projector = Light("reflektor", D3DXVECTOR3(5, 0, 0), OT_PROJECTOR, 0x1 | kCastsShadows);
    EngineObject.SelectApprovedLights();
    EXPECT_TRUE(lights[0]->m_bHasDepthMap);
    EXPECT_TRUE(lights[1]->m_bHasDepthMap);
    EXPECT_FALSE(lights[2]->m_bHasDepthMap);
    EXPECT_FALSE(plain->m_bHasDepthMap);
    EXPECT_TRUE(projector->m_bHasDepthMap);
    // The projector takes index 0 of the flat textures. Though it is the nearest, it costs the
    // ordinary lights none of theirs.
    EXPECT_EQ(projector->m_iDepthMap, 0);
    EXPECT_TRUE(testsupport::ConsoleHas("granted texture 0 for object reflektor"));

    // The camera moves next to the third light and two lights are approved: the farthest grant goes
    // back and the third light gets it.
    Camera.SetPosition(D3DXVECTOR3(30, 0, 0));
    Settings.NumApprovedLights = 2;
    EngineObject.SelectApprovedLights();
    // From x 30 the distances are now 0, 10 and 20 for the third, second and first light, so the
    // first is the one to give its texture back.
    EXPECT_TRUE(lights[2]->m_bHasDepthMap);
    EXPECT_TRUE(lights[1]->m_bHasDepthMap);
    EXPECT_FALSE(lights[0]->m_bHasDepthMap);
    // Giving a texture back also resets the index, so the light does not go on pointing at a
    // texture lent to another.
    EXPECT_EQ(lights[0]->m_iDepthMap, DEPTH_NO_MAP);
}

TEST_F(DeathsAndLights, ABlinkingLightSwitchesItsPowerEveryPeriodStartingWithPowerB) {
    HOBJECT lamp = Light("migacz", D3DXVECTOR3(0, 0, 0));
    ELightBlinkingParams blink;
    blink.bBlinking = 1;
    blink.fPowerA = 0.5f;
    blink.fPowerB = 3.0f;
    blink.fPeriod = 1.0f;
    Engine.SetLightBlinkingParams(lamp, &blink);
    // Power B holds for the first eight updates and power A follows on the ninth. The count comes
    // from the period of 1 and the fixture's frame time, so changing either changes this row.
    const float expected[] = {3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 3.0f, 0.5f, 0.5f};
    for (float power : expected) {
        EngineObject.UpdateBlinking(lamp);
        EXPECT_FLOAT_EQ(lamp->m_fLightPower, power);
    }
    // Switched off in the object's own block. The power must stay at the 0.5 it had reached, over
    // ten updates, which is longer than the eight for which B was held.
    lamp->m_pLightBlinkingParams->bBlinking = 0;
    for (int i = 0; i < 10; ++i) EngineObject.UpdateBlinking(lamp);
    EXPECT_FLOAT_EQ(lamp->m_fLightPower, 0.5f);
}

}  // namespace
