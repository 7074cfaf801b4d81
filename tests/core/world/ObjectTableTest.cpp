/*
 * Tests the engine's fixed table of objects: how slots are handed out and freed, what creation and
 * deletion do to linked systems, and what the setters accept. Each type draws from its own slot
 * range, with meshes from 0, skinned meshes from 2048, lights and projectors together from 2560
 * and sprites from 2816. A handle points at its slot, so the tests can inspect a slot after its
 * object is gone and see it reused. Engine, Console, Camera and the collision managers are globals
 * shared by all tests, which is why counts are compared with a baseline and TearDown empties the
 * table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "characters/SkinMesh.h"
#include "core/ActionParams.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "physics/CollisionMgr.h"
#include "physics/IntersectSegment.h"
#include "physics/RigidBodySimulation.h"
#include "render/Projector.h"
#include "render/SpriteMgr.h"
#include "support/TestSupport.h"

namespace {

// A unit cube with one untextured material, so mesh objects are made from a mesh the loader prepares.
const char* const kBoxMesh =
    "xof 0303txt 0032\nMesh { 8; -1;-1;-1;, 1;-1;-1;, 1;1;-1;, -1;1;-1;, -1;-1;1;, 1;-1;1;, 1;1;1;, -1;1;1;;\n"
    " 4; 3;0,3,2;, 3;0,2,1;, 3;4,5,6;, 3;4,6,7;;\n"
    " MeshMaterialList { 1; 4; 0, 0, 0, 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } } }\n";

// A working directory with one mesh file and one model file; every object is deleted afterwards.
struct ObjectTable : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings savedSettings;
    // Taken during construction, before SetUp replaces the start directory, so that TearDown can
    // put the real one back.
    std::string savedStart = Console.GetStartDirectory();

    void SetUp() override {
        Console.SetStartDirectory(dir.Path().c_str());
        dir.Write("box.x", kBoxMesh);
        dir.Write("!opt/prepared.txt", "");
        dir.Write("man.x", testsupport::kOneFrameModel);
        Settings.DrawSprites = true;
        Settings.SystemDebug = 1;
        Console.ClearOutput();
    }
    // ScopedWorkDir and the saved settings do not cover the engine's globals. The loaded flag
    // matters most: left true, it would make TieToSocket act at once in a later test that expects
    // it to wait.
    void TearDown() override {
        Engine.DeleteAllObjects();
        Engine.m_bWorldLoaded = false;
        MainGame.m_iLicznik = 0;
        Console.SetStartDirectory(savedStart.c_str());
    }

    // Creates an object through the full AddObject path, with a file that suits the type; lights,
    // projectors and sprites get an empty file name. The object's name is written straight into
    // the slot afterwards, so creation itself never sees it. Returns null when creation is
    // refused.
    HOBJECT Add(int32_t type, const char* file = nullptr, const char* name = nullptr) {
        EObjectDesc desc;
        desc.iType = type;
        const char* defaultFile = type == OT_MESH ? "box.x" : (type == OT_SKINMESH ? "man.x" : "");
        BoundedCopy(desc.szFileName, sizeof desc.szFileName, file ? file : defaultFile);
        HOBJECT object = Engine.AddObject(&desc);
        if (object && name) BoundedCopy(object->m_szName, sizeof object->m_szName, name);
        return object;
    }
    // Index 127 is the newest console line; the ones written before it are at 126, 125 and so on.
    std::string LastLine() const { return Console.GetLine(127); }
};

// Fills the mesh range to its limit of 2048. The next mesh is refused while the other types still
// get the first slot of their own ranges, so a full range does not spill into its neighbour. The
// mark g_iFreeIdxMesh is one past the highest used slot, hence 2048 and not 2047.
TEST_F(ObjectTable, EachTypeFillsOnlyItsOwnSlotRange) {
    for (int i = 0; i < 2048; ++i) ASSERT_NE(Add(OT_MESH), nullptr) << "mesh " << i;
    EXPECT_EQ(Add(OT_MESH), nullptr);
    EXPECT_EQ(LastLine(), "*** Over Objects Limit!");
    EXPECT_EQ(g_iFreeIdxMesh, 2048);

    struct Case {
        int32_t type;
        int firstSlot;
    } const others[] = {{OT_SKINMESH, 2048}, {OT_LIGHT, 2560}, {OT_PROJECTOR, 2561}, {OT_SPRITE, 2816}};
    for (const Case& c : others) {
        const HOBJECT object = Add(c.type);
        ASSERT_NE(object, nullptr) << "type " << c.type;
        EXPECT_EQ(object->m_iSlot, c.firstSlot);
        EXPECT_EQ(object->m_iType, c.type);
    }
    EXPECT_EQ(Engine.m_iTotalObjects, 2048 + 4);
}

// A type without a range is refused with the same message as a full range, so the console line
// alone does not tell the two apart. A null description also yields null.
TEST_F(ObjectTable, UnusedTypeCodesHaveNoSlots) {
    for (int32_t type : {3, 4, 7, -1}) {
        Console.ClearOutput();
        EXPECT_EQ(Add(type), nullptr) << "type " << type;
        EXPECT_EQ(LastLine(), "*** Over Objects Limit!");
    }
    EXPECT_EQ(Engine.m_iTotalObjects, 0);
    EXPECT_EQ(Engine.AddObject(nullptr), nullptr);
}

// 200 lights and 56 projectors make 256, which fills slots 2560 to 2815. After that both types are
// refused, and the mark stands at 2816, one past the last slot of the range.
TEST_F(ObjectTable, LightsAndProjectorsShareTheirRange) {
    for (int i = 0; i < 200; ++i) ASSERT_NE(Add(OT_LIGHT), nullptr);
    for (int i = 0; i < 56; ++i) ASSERT_NE(Add(OT_PROJECTOR), nullptr) << "projector " << i;
    EXPECT_EQ(Add(OT_PROJECTOR), nullptr);
    EXPECT_EQ(Add(OT_LIGHT), nullptr);
    EXPECT_EQ(g_iFreeIdxLight, 2816);
}

// Four meshes occupy slots 0 to 3, so the mark is 4. Freeing 1 and 0 leaves it there because slot
// 3 is still used. Freeing 3 lowers it to 3, as slot 2 is used, and freeing 2 drops it straight to
// 0, past the two slots freed earlier. Loops that stop at the mark therefore still meet free slots
// below it.
TEST_F(ObjectTable, HighWaterMarkFallsOnlyWhenTheTopSlotIsFreed) {
    HOBJECT m[4];
    for (HOBJECT& h : m) h = Add(OT_MESH);
    struct Step {
        int deleteIndex;
        int32_t mark;
    } const steps[] = {{1, 4}, {0, 4}, {3, 3}, {2, 0}};
    for (const Step& s : steps) {
        Engine.DeleteObject(m[s.deleteIndex]);
        EXPECT_EQ(g_iFreeIdxMesh, s.mark) << "after deleting slot " << s.deleteIndex;
    }
    HOBJECT sprite = Add(OT_SPRITE);
    EXPECT_EQ(g_iFreeIdxSprite, 2817);
    Engine.DeleteObject(sprite);
    EXPECT_EQ(g_iFreeIdxSprite, 2816) << "never below the range start";
}

// "Door" and "door" both match, and the one in the lower slot is returned. The unnamed mesh is
// there to show that an empty search text finds nothing instead of the first object without a
// name, and the sprite shows that its range is not searched even when typedOnly is false.
TEST_F(ObjectTable, FindObjectComparesNamesIgnoringCaseAndNeverFindsSprites) {
    const HOBJECT low = Add(OT_MESH, nullptr, "Door");
    Add(OT_MESH, nullptr, "door");
    const HOBJECT light = Add(OT_LIGHT, nullptr, "Lamp");
    Add(OT_SPRITE, nullptr, "Flare");
    Add(OT_MESH, nullptr, "");
    struct Case {
        const char* name;
        bool typedOnly;
        HOBJECT expected;
    } const cases[] = {
        {"DOOR", false, low}, {"door", true, low},       {"lamp", true, light},     {"Flare", false, nullptr},
        {"", false, nullptr}, {nullptr, false, nullptr}, {"Doors", false, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Engine.FindObject(c.name, c.typedOnly), c.expected) << (c.name ? c.name : "(null)");
}

TEST_F(ObjectTable, RenderableCreationFailuresLeaveTheSlotFree) {
    struct Case {
        int32_t type;
        const char* message;
    } const cases[] = {{OT_MESH, "Mesh Nie Created!"}, {OT_SKINMESH, "SkinMesh Nie Created!"}};
    for (const Case& c : cases) {
        Console.ClearOutput();
        EXPECT_EQ(Add(c.type, "missing.x"), nullptr);
        // A failure writes two lines, the file name first and the message after it, so the name is
        // one line above the newest.
        EXPECT_EQ(std::string(Console.GetLine(126)), "missing.x");
        EXPECT_EQ(LastLine(), c.message);
    }
    EXPECT_EQ(Engine.m_iTotalObjects, 0);
    // Slot 0 is the one the failed mesh would have taken. Together with the allocation counts it
    // shows that a half-made object is undone completely.
    EXPECT_FALSE(Engine.m_Objects[0].m_bUsed);
    EXPECT_EQ(Debug.GetAllocationCount("EMesh"), 0);
    EXPECT_EQ(Debug.GetAllocationCount("ESkinMesh"), 0);
}

TEST_F(ObjectTable, CreationSetsTheDefaultsAndRegistersMeshesForCollision) {
    // Baselines are needed because these managers are global and may hold entries that do not
    // belong to this test.
    const int collisions = CollisionMgr.CountObjects();
    const int segments = IntersectSegment.CountObjects();
    const int skins = IntersectSegment.CountSkinMeshes();
    const HOBJECT mesh = Add(OT_MESH);
    const HOBJECT skin = Add(OT_SKINMESH);
    const HOBJECT projector = Add(OT_PROJECTOR);
    ASSERT_TRUE(mesh && skin && projector);
    // A mesh gets a collision copy and a segment-query entry; a skinned mesh its skin-mesh entry.
    EXPECT_EQ(CollisionMgr.CountObjects(), collisions + 1);
    EXPECT_EQ(IntersectSegment.CountObjects(), segments + 1);
    EXPECT_EQ(IntersectSegment.CountSkinMeshes(), skins + 1);
    EXPECT_NE(mesh->m_iCollisionSlot, 0) << "slot 0 means not registered";
    // 13 is binary 1101: bits 0, 2 and 3 are set. Bit 0 is the one that SetFlags mirrors into
    // m_bVisible.
    EXPECT_EQ(mesh->m_dwFlags, 13u);
    EXPECT_EQ(mesh->m_fSurfaceDistance, 1.0f);
    EXPECT_EQ(mesh->m_vDiffuse, D3DXVECTOR3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(mesh->m_BezierMovingParams.bStartAtLoad, 1);
    EXPECT_EQ(mesh->m_BezierMovingState.dSpeedFactor, 1.0);
    EXPECT_EQ(skin->m_fRange, 0.0f) << "the radius of a model without collision elements";
    EXPECT_EQ(projector->m_fProjectorWidth, 512.0f);
    EXPECT_EQ(projector->m_fProjectorDensityY, 24.0f);
    EXPECT_TRUE(projector->m_bIsLight && projector->m_bLightOn);
    EXPECT_NE(projector->m_pLightFinder, nullptr);
    // Add passes an empty file name for projectors, so this is the texture a projector has when
    // none is given.
    EXPECT_STREQ(ProjectorOf(projector)->m_szTextureName, "bialy.tga");
    EXPECT_EQ(Debug.GetAllocationCount("EMesh"), 1);
}

// The text fills the description's field except for its last byte. Creation still succeeds: the
// object keeps the front part that fits with its terminator, and the cut is reported on the
// console.
TEST_F(ObjectTable, TooLongFileNameIsCutToTheFieldAndReported) {
    EObjectDesc desc;
    desc.iType = OT_LIGHT;
    std::memset(desc.szFileName, 'a', sizeof desc.szFileName - 1);
    const HOBJECT light = Engine.AddObject(&desc);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(LastLine(), "AddObject FileName>126");
    EXPECT_EQ(std::strlen(light->m_szFileName), sizeof light->m_szFileName - 1);
}

TEST_F(ObjectTable, DeletingFreesEverythingTheObjectOwns) {
    const int collisions = CollisionMgr.CountObjects();
    // Counted before the projector exists, because a projector brings its own light finder; the
    // number must be back at this value once it is deleted.
    const int finders = CollisionMgr.CountFinders();
    HOBJECT mesh = Add(OT_MESH, nullptr, "crate");
    HOBJECT projector = Add(OT_PROJECTOR);
    EActionParams action;
    action.bActionOn = 1;
    Engine.SetActionParams(mesh, &action);
    EDeathParams death;
    death.bEnabled = 1;
    Engine.SetDeathParams(mesh, &death);
    ELightControlParams lights;
    lights.bForceLightControl = 1;
    Engine.SetLightControlParams(mesh, &lights);
    const ELightBlinkingParams blinking;
    Engine.SetLightBlinkingParams(mesh, &blinking);
    Engine.SetAttachedSound(mesh, "hum.wav", 100.0f, "power");
    Engine.SetAttachedFX(mesh, "smoke");
    Engine.SetPendingTie(mesh, "truck", "hook");
    Engine.CreatePhysics(mesh, true);
    ASSERT_NE(mesh->m_pRigidBody, nullptr);
    // Counted after CreatePhysics, unlike the other baselines, so deleting the mesh has to bring
    // it down by one.
    const int bodies = RigidBodySimulation.CountBodies();

    Engine.DeleteObject(projector);
    Engine.DeleteObject(mesh);
    for (HOBJECT freed : {mesh, projector}) {
        // Counting zero bytes over the whole slot covers every field and the padding, so a field
        // added to EObject later is checked too. Reading it after deletion works because the
        // handle points into the table, not at memory that was released.
        const char* bytes = reinterpret_cast<const char*>(freed);
        EXPECT_EQ(std::count(bytes, bytes + sizeof(EObject), '\0'), static_cast<long>(sizeof(EObject)))
            << "a free slot is all zero";
    }
    EXPECT_EQ(Engine.m_iTotalObjects, 0);
    EXPECT_EQ(CollisionMgr.CountObjects(), collisions);
    EXPECT_EQ(CollisionMgr.CountFinders(), finders);
    EXPECT_EQ(RigidBodySimulation.CountBodies(), bodies - 1);
    EXPECT_EQ(Debug.GetAllocationCount("EMesh"), 0);
    EXPECT_EQ(Debug.GetAllocationCount("EProjector"), 0);
    // The slot is already free here. A second deletion must not lower the object count below 0.
    Engine.DeleteObject(mesh);
    Engine.DeleteObject(nullptr);
    EXPECT_EQ(Engine.m_iTotalObjects, 0) << "deleting a free slot or null does nothing";
}

// The entry is set to null in place: b keeps index 1 and the count stays 3. Code that walks the
// first m_iNumLights entries must therefore expect null among them.
TEST_F(ObjectTable, DeletingALightClearsItFromLightListsWithoutShifting) {
    HOBJECT mesh = Add(OT_MESH);
    HOBJECT a = Add(OT_LIGHT);
    HOBJECT b = Add(OT_LIGHT);
    mesh->m_hLights[0] = a;
    mesh->m_hLights[1] = b;
    mesh->m_hLights[2] = a;
    mesh->m_iNumLights = 3;
    Engine.DeleteObject(a);
    EXPECT_EQ(mesh->m_hLights[0], nullptr);
    EXPECT_EQ(mesh->m_hLights[1], b);
    EXPECT_EQ(mesh->m_hLights[2], a) << "only the first entry is cleared";
    EXPECT_EQ(mesh->m_iNumLights, 3u);
}

TEST_F(ObjectTable, DeletingATieTargetUntiesItsRidersAndGivesMeshesABody) {
    Engine.m_bWorldLoaded = true;
    HOBJECT target = Add(OT_MESH, nullptr, "truck");
    HOBJECT rider = Add(OT_MESH, nullptr, "box");
    // The tie is written by hand because TieToSocket needs a socket on the target, and the test
    // box has none.
    rider->m_bTied = 1;
    rider->m_hTieTarget = target;
    Engine.DeleteObject(target);
    EXPECT_FALSE(rider->m_bTied);
    EXPECT_EQ(rider->m_hTieTarget, nullptr);
    ASSERT_NE(rider->m_pRigidBody, nullptr);
    EXPECT_TRUE(rider->m_pRigidBody->pBody->IsAwake()) << "pushed with a zero force";
}

// Riders of every kind and in any slot, below or above the target's and after slots freed in between,
// are untied when their target goes.
TEST_F(ObjectTable, DeletingATieTargetUntiesRidersInEveryRangeAndSlot) {
    Engine.m_bWorldLoaded = true;
    HOBJECT below = Add(OT_MESH, nullptr, "below");
    HOBJECT gap = Add(OT_MESH);
    HOBJECT target = Add(OT_MESH, nullptr, "truck");
    HOBJECT above = Add(OT_MESH, nullptr, "above");
    HOBJECT man = Add(OT_SKINMESH, nullptr, "man");
    HOBJECT lamp = Add(OT_LIGHT, nullptr, "lamp");
    HOBJECT unrelated = Add(OT_MESH, nullptr, "other");
    ASSERT_TRUE(below && gap && target && above && man && lamp && unrelated);
    // Leaves a free slot between below and target. With the mesh slots now used, free, used, used,
    // a search for riders that stopped at the first gap would miss the mesh called above.
    Engine.DeleteObject(gap);
    for (HOBJECT rider : {below, above, man, lamp}) {
        rider->m_bTied = 1;
        rider->m_hTieTarget = target;
    }
    // This mesh is tied to below and not to the deleted truck. It guards against a deletion that
    // unties every rider it meets.
    unrelated->m_bTied = 1;
    unrelated->m_hTieTarget = below;
    Engine.DeleteObject(target);
    for (HOBJECT rider : {below, above, man, lamp}) {
        EXPECT_FALSE(rider->m_bTied) << rider->m_szName;
        EXPECT_EQ(rider->m_hTieTarget, nullptr) << rider->m_szName;
    }
    EXPECT_EQ(unrelated->m_hTieTarget, below) << "a tie to another object stays";
}

// An unknown target name still leaves the rider marked as tied, with a null target. Code that sees
// m_bTied set must not assume that m_hTieTarget can be followed.
TEST_F(ObjectTable, TyingToAnUnknownObjectStillTies) {
    Engine.m_bWorldLoaded = true;
    HOBJECT rider = Add(OT_MESH);
    Engine.TieToSocket(rider, true, "nobody", "hook");
    EXPECT_TRUE(rider->m_bTied);
    EXPECT_EQ(rider->m_hTieTarget, nullptr);
    bool tied = false;
    char target[4];
    char socket[64];
    // Both names come back although no target was found, so they are kept apart from the handle.
    // The four-byte buffer gets three characters and a terminator.
    Engine.GetTieNames(rider, &tied, target, sizeof target, socket, sizeof socket);
    EXPECT_TRUE(tied);
    EXPECT_STREQ(target, "nob") << "cut to the caller's buffer";
    EXPECT_STREQ(socket, "hook");
}

TEST_F(ObjectTable, TiesMadeWhileLoadingWaitForTheWorld) {
    HOBJECT target = Add(OT_MESH, nullptr, "truck");
    HOBJECT rider = Add(OT_MESH);
    Engine.TieToSocket(rider, true, "truck", "hook");
    // Before the world is loaded the request is only stored on the rider, since its target may not
    // have been created yet.
    EXPECT_FALSE(rider->m_bTied);
    ASSERT_NE(rider->m_pPendingTieObject, nullptr);
    // The flag goes up first, because a tie requested while it is false is merely queued.
    Engine.m_bWorldLoaded = true;
    Engine.ResolvePendingTies();
    // The request is used up even though it failed. A missing socket leaves the rider untied,
    // whereas a missing target object, as in the test before, still ties it.
    EXPECT_EQ(rider->m_pPendingTieObject, nullptr);
    EXPECT_FALSE(rider->m_bTied) << "the target has no socket named hook";
    EXPECT_NE(std::string(Console.GetLine(127)).find("nie ma socketa hook"), std::string::npos);
    (void)target;
}

// The result is the old value with the masked bits replaced by those of the new one: (old & ~mask)
// | (value & mask). For 0xFF, 0x100 and mask 0xF00 that gives 0xFF | 0x100 = 0x1FF. With mask 0
// the value 0xFF changes nothing, so value bits outside the mask are dropped and not merged in.
TEST_F(ObjectTable, FlagSettersCombineValueAndMask) {
    struct Case {
        uint32_t old, value, mask, expected;
    } const cases[] = {
        {0x0Du, 0u, 1u, 0x0Cu},          {0x0Cu, 1u, 1u, 0x0Du},    {0xF0F0u, 0x0F0Fu, 0xFFFFFFFFu, 0x0F0Fu},
        {0xFFu, 0x100u, 0xF00u, 0x1FFu}, {0x12u, 0xFFu, 0u, 0x12u},
    };
    HOBJECT mesh = Add(OT_MESH);
    for (const Case& c : cases) {
        // The old value is written directly to the field, so each row starts from a known state
        // and does not depend on the row before.
        mesh->m_dwFlags = c.old;
        Engine.SetFlags(mesh, c.value, c.mask);
        uint32_t flags = 0;
        Engine.GetFlags(mesh, &flags);
        EXPECT_EQ(flags, c.expected);
        EXPECT_EQ(mesh->m_bVisible, c.expected & 1u);
        mesh->m_dwFlags2 = c.old;
        Engine.SetFlags2(mesh, c.value, c.mask);
        EXPECT_EQ(mesh->m_dwFlags2, c.expected);
        mesh->m_dwCategory = c.old;
        Engine.SetCategory(mesh, c.value, c.mask);
        EXPECT_EQ(mesh->m_dwCategory, c.expected);
    }
    Engine.SetFlags(nullptr, 0, 0xFFFFFFFFu);
}

// Each component is clamped to 0..1, multiplied by 255 and cut to a whole number, then packed as
// alpha, red, green, blue. 0.5 gives 127.5 and so 0x7F, and 0.25 gives 63.75 and so 0x3F; rounding
// would produce 0x80 and 0x40. In the last row 2 becomes 0xFF and -1 becomes 0x00.
TEST_F(ObjectTable, SpriteColourPacksClampedComponents) {
    HOBJECT sprite = Add(OT_SPRITE);
    ASSERT_NE(sprite, nullptr);
    struct Case {
        float a, r, g, b;
        D3DCOLOR expected;
    } const cases[] = {
        {1.0f, 0.5f, 0.0f, 0.25f, 0xFF7F003Fu},
        {0.0f, 1.0f, 1.0f, 1.0f, 0x00FFFFFFu},
        {2.0f, -1.0f, 1.5f, 0.5f, 0xFF00FF7Fu},
    };
    for (const Case& c : cases) {
        Engine.SetSpriteColor(sprite, c.a, c.r, c.g, c.b);
        EXPECT_EQ(sprite->m_pSprite->dwColour, c.expected) << std::hex << c.expected;
    }
}

// The order of the cases matters: 4 and -1 come after 3 was stored and must leave it there. That
// -1 reads back as 3 shows that a bad slot is ignored and not clamped to the nearest valid one.
TEST_F(ObjectTable, SlotSettersKeepTheirLimits) {
    HOBJECT mesh = Add(OT_MESH);
    struct Case {
        int32_t slot, stored;
    } const cases[] = {{0, 0}, {2, 2}, {3, 3}, {4, 3}, {-1, 3}};
    for (const Case& c : cases) {
        Engine.SetAmbientSlot(mesh, c.slot);
        Engine.SetFogSlot(mesh, c.slot);
        EXPECT_EQ(mesh->m_iAmbientSlot, c.stored) << c.slot;
        EXPECT_EQ(mesh->m_iFogSlot, c.stored) << c.slot;
    }

    HOBJECT projector = Add(OT_PROJECTOR);
    EProjector* p = ProjectorOf(projector);
    const int32_t before = p->m_iTextureSize;
    // A size of 300 is turned down without changing the current one, while 1024 is taken.
    Engine.SetProjectorTextureSize(projector, 300);
    EXPECT_EQ(p->m_iTextureSize, before);
    Engine.SetProjectorTextureSize(projector, 1024);
    EXPECT_EQ(p->m_iTextureSize, 1024);

    // The 7 is a marker planted in pair 0. Pairs outside the valid range must not overwrite it,
    // while the call for pair 0 with no second name, further down, does reset it to 0.
    mesh->m_hTextureToReplace[0] = 7;
    for (int32_t pair : {-1, 2, 5}) {
        Engine.SetTextureReplacement(mesh, pair, nullptr, nullptr);
        EXPECT_EQ(mesh->m_hTextureToReplace[0], 7) << "pair " << pair << " is ignored";
    }
    Engine.SetTextureReplacement(mesh, 0, "a.tga", nullptr);
    EXPECT_EQ(mesh->m_hTextureToReplace[0], 0);

    const float range = mesh->m_fRange;
    Engine.SetRange(mesh, 999.0f);
    EXPECT_EQ(mesh->m_fRange, range) << "a mesh's range is its bounding radius";
    Engine.SetRange(projector, 999.0f);
    EXPECT_EQ(projector->m_fRange, 999.0f);
}

TEST_F(ObjectTable, PositionsScalesAndAnimationsByType) {
    HOBJECT mesh = Add(OT_MESH);
    const D3DXVECTOR3 spawn = mesh->m_vSpawnPosition;
    const D3DXVECTOR3 moved(10.0f, 20.0f, 30.0f);
    // The move is made with true as last argument, and the spawn position must stay where creation
    // put it.
    Engine.SetPosition(mesh, &moved, true);
    EXPECT_EQ(mesh->m_vSpawnPosition, spawn);
    D3DXVECTOR3 read;
    Engine.GetPosition(mesh, &read);
    EXPECT_EQ(read, moved);
    D3DXVECTOR3 half;
    Engine.GetMeshHalfExtents(mesh, &half);
    EXPECT_EQ(half, D3DXVECTOR3(1.0f, 1.0f, 1.0f)) << "the test box";

    EObjectDesc desc;
    desc.iType = OT_SKINMESH;
    BoundedCopy(desc.szFileName, sizeof desc.szFileName, "man.x");
    desc.vScale = D3DXVECTOR3(3.0f, 3.0f, 3.0f);
    HOBJECT skin = Engine.AddObject(&desc);
    D3DXVECTOR3 scale;
    Engine.GetScale(skin, &scale);
    EXPECT_EQ(scale, D3DXVECTOR3(1.0f, 1.0f, 1.0f)) << "creation does not apply the description's scale";

    Engine.PlayAnimation(skin, "idzie", true, 0.2f);
    EXPECT_STREQ(skin->m_szAnimation, "idzie");
    EXPECT_TRUE(skin->m_bAnimationLoop);
    // A plain mesh has no animation, so the request is dropped without storing its name. Such an
    // object, like null, counts as finished, so code that waits for the end of an animation does
    // not wait on it forever.
    Engine.PlayAnimation(mesh, "idzie", true, 0.2f);
    EXPECT_STREQ(mesh->m_szAnimation, "");
    EXPECT_TRUE(Engine.IsAnimationFinished(mesh));
    EXPECT_TRUE(Engine.IsAnimationFinished(nullptr));
}

// The first field of a block acts as its on switch. Setting a block with a non-zero first field
// stores a copy, and setting one with 0 there removes what the object had. The getters then still
// fill the caller's struct, with default values, so the caller cannot tell an absent block from a
// default one by the call itself.
TEST_F(ObjectTable, ParameterBlocksAreCopiesAndAZeroFirstFieldRemovesThem) {
    HOBJECT mesh = Add(OT_MESH);
    EDeathParams death;
    death.bEnabled = 1;
    death.fHitPoints = 5.0f;
    BoundedCopy(death.szSetWhenDead, sizeof death.szSetWhenDead, "dead");
    Engine.SetDeathParams(mesh, &death);
    // Setting a death block also loads the object's current hit points from it.
    EXPECT_EQ(mesh->m_fHP, 5.0f);
    BoundedCopy(death.szSetWhenDead, sizeof death.szSetWhenDead, "changed");
    EDeathParams read;
    Engine.GetDeathParams(mesh, &read);
    EXPECT_STREQ(read.szSetWhenDead, "dead") << "the object keeps its own copy";
    death.bEnabled = 0;
    Engine.SetDeathParams(mesh, &death);
    EXPECT_EQ(mesh->m_pDeathParams, nullptr);
    Engine.GetDeathParams(mesh, &read);
    EXPECT_STREQ(read.szSetWhenDead, "");
    EXPECT_EQ(read.fHitPoints, 1.0f);

    EActionParams action;
    action.bActionOn = 1;
    action.fDoor2 = 12.0f;
    Engine.SetActionParams(mesh, &action);
    ASSERT_NE(mesh->m_pActionParams, nullptr);
    EXPECT_EQ(mesh->m_pActionParams->fDoor2, 12.0f);
    action.bActionOn = 0;
    Engine.SetActionParams(mesh, &action);
    EXPECT_EQ(mesh->m_pActionParams, nullptr);
    // The getter overwrites the whole struct that is passed in: the 12 still held in fDoor2 gives
    // way to the default 80.
    Engine.GetActionParams(mesh, &action);
    EXPECT_EQ(action.fDoor2, 80.0f);

    ELightControlParams lights;
    lights.bForceLightControl = 1;
    HOBJECT light = Add(OT_LIGHT);
    Engine.SetLightControlParams(light, &lights);
    EXPECT_EQ(light->m_pLightControlParams, nullptr) << "lights never carry one";
    Engine.SetLightControlParams(mesh, &lights);
    EXPECT_NE(mesh->m_pLightControlParams, nullptr);
    lights.bForceLightControl = 0;
    Engine.SetLightControlParams(mesh, &lights);
    EXPECT_EQ(mesh->m_pLightControlParams, nullptr);

    // The light drops the block with mass 3, and reading it back into the same struct replaces the
    // 3 with the default 8.
    ERigidBodyPhysicsParams body;
    body.fMass = 3.0f;
    Engine.SetRigidBodyParams(light, &body);
    Engine.GetRigidBodyParams(light, &body);
    EXPECT_EQ(body.fMass, 8.0f) << "only meshes keep a rigid-body block";
}

TEST_F(ObjectTable, AttachedSoundAndEffectNames) {
    HOBJECT mesh = Add(OT_MESH);
    Engine.SetAttachedSound(mesh, "engine_hum.wav", 250.0f, "power_on");
    char file[8];
    char condition[64];
    float range = 0.0f;
    Engine.GetAttachedSound(mesh, file, sizeof file, &range, condition, sizeof condition);
    // Eight bytes hold seven characters and the terminator, so the name is cut to the caller's
    // buffer, as GetTieNames does.
    EXPECT_STREQ(file, "engine_");
    EXPECT_EQ(range, 250.0f);
    EXPECT_STREQ(condition, "power_on");
    // An empty file name removes the sound, after which the getter reports an empty name and a
    // range of 0.
    Engine.SetAttachedSound(mesh, "", 0.0f, nullptr);
    Engine.GetAttachedSound(mesh, file, sizeof file, &range, condition, sizeof condition);
    EXPECT_STREQ(file, "");
    EXPECT_EQ(range, 0.0f);

    MainGame.m_iLicznik = 10;
    Engine.SetAttachedFX(mesh, "smoke");
    ASSERT_NE(mesh->m_pFXName, nullptr);
    EXPECT_STREQ(mesh->m_pFXName, "smoke");
    // Attaching an effect only records its name here; no effect object exists right after the
    // call. An empty name drops the record again.
    EXPECT_EQ(mesh->m_pFX, nullptr);
    Engine.SetAttachedFX(mesh, "");
    EXPECT_EQ(mesh->m_pFXName, nullptr);
}

// The failed start writes three lines: the error, the object and the node it looked for. The mesh
// then does not count as moving, although its block is enabled.
TEST_F(ObjectTable, StartingABezierMoveWithoutItsNodeIsReported) {
    HOBJECT mesh = Add(OT_MESH, nullptr, "tram");
    EBezierMovingParams params;
    params.bEnabled = 1;
    BoundedCopy(params.szStartNodeName, sizeof params.szStartNodeName, "depot");
    Engine.SetBezierMovingParams(mesh, &params);
    Engine.StartBezierMoving(mesh);
    EXPECT_STREQ(Console.GetLine(125), "ERROR with Bezier Moving: Start node doesn't exist!");
    EXPECT_STREQ(Console.GetLine(126), "object name: tram");
    EXPECT_STREQ(Console.GetLine(127), "bad node name: depot");
    EXPECT_FALSE(Engine.IsBezierMoving(mesh));
    // The switch is stored the other way round: allowing passage clears bStopAtBlocker.
    Engine.SetPassingThroughBlockers(mesh, true);
    EXPECT_EQ(mesh->m_BezierMovingState.bStopAtBlocker, 0);
    // The ramp is recorded even though the mesh is not moving.
    Engine.SlowBezierToStop(mesh, 2.0f);
    EXPECT_EQ(mesh->m_BezierMovingState.iSpeedRamp, 1);
    EXPECT_FALSE(Engine.IsBezierMoving(nullptr));
}

// Each call must leave objects for the next one. Flag 0x40 marks the sprite as unimportant and it
// goes first. DeleteWorldObjects(false) then takes the mesh from the world file and the light, and
// only the call with true removes the mesh made during play.
TEST_F(ObjectTable, BulkDeletionsChooseTheirObjects) {
    HOBJECT placed = Add(OT_MESH);
    placed->m_bFromWorldFile = 1;
    HOBJECT made = Add(OT_MESH);
    HOBJECT light = Add(OT_LIGHT);
    HOBJECT minor = Add(OT_SPRITE);
    minor->m_dwFlags |= 0x40;
    Engine.DeleteNotImportantObjects();
    EXPECT_FALSE(minor->m_bUsed);
    EXPECT_TRUE(made->m_bUsed);
    Engine.DeleteWorldObjects(false);
    EXPECT_FALSE(placed->m_bUsed);
    EXPECT_FALSE(light->m_bUsed) << "lights and projectors go whatever the switch says";
    EXPECT_TRUE(made->m_bUsed);
    Engine.DeleteWorldObjects(true);
    EXPECT_FALSE(made->m_bUsed);
    EXPECT_EQ(Engine.m_iTotalObjects, 0);
}

// Near objects are kept only when they are not occluded, and at 5000 the third is beyond the limit
// of 1000 whatever its occlusion. The objects are placed along x from the camera's own position,
// so these distances hold wherever earlier tests left the camera.
TEST_F(ObjectTable, WipeOutDeletesFarAndOccludedObjects) {
    float eye[3];
    Camera.GetPosition(eye);
    struct Case {
        float distance;
        bool occluded, kept;
    } const cases[] = {{100.0f, false, true}, {100.0f, true, false}, {5000.0f, false, false}};
    HOBJECT objects[3];
    for (int i = 0; i < 3; ++i) {
        objects[i] = Add(OT_LIGHT);
        const D3DXVECTOR3 at(eye[0] + cases[i].distance, eye[1], eye[2]);
        Engine.SetPosition(objects[i], &at);
        objects[i]->m_fRange = 100.0f;
        objects[i]->m_bOccluded = cases[i].occluded;
    }
    Engine.WipeOut(1000.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(objects[i]->m_bUsed != 0, cases[i].kept) << i;
    // rfind with start position 0 matches only at the beginning, so this checks the prefix and
    // leaves the rest of the line open.
    EXPECT_EQ(std::string(Console.GetLine(127)).rfind("WipeOut complete for ", 0), 0u);
}

// Kind 16 is given the skinned model and the other kinds the box. The marks are checked as well as
// the count: both are back at the start of their ranges, so no slot stays taken.
TEST_F(ObjectTable, PrecachingAnObjectLeavesNoObjectBehind) {
    for (int32_t kind : {4, 16, 2, 3}) {
        Engine.PrecacheResource(kind == 16 ? "man.x" : "box.x", kind);
        EXPECT_EQ(Engine.m_iTotalObjects, 0) << "kind " << kind;
    }
    EXPECT_EQ(Debug.GetAllocationCount("EMesh"), 0);
    EXPECT_EQ(g_iFreeIdxMesh, 0);
    EXPECT_EQ(g_iFreeIdxSprite, 2816);
}

}

namespace {

// Power 1 at the origin: an object x away with a death block loses (1 - x/320) x 600 hit points.
TEST_F(ObjectTable, ExplosionsDamageKillAndPushByDistanceDeathBlockAndBody) {
    // kBodyDeaf and kBodyNoPhysics both have a real body; they differ from kBody only in the
    // parameters set after the body was made.
    enum Body { kNoBody, kBody, kBodyDeaf, kBodyNoPhysics };
    // The rows are in slot order, which decides who gets the limited pushes: 160, 32, 100 and 200
    // use up all four, so the mesh at 20 gets none although it is nearer. At 160 the loss is 0.5 x
    // 600 = 300, at 32 it is 0.9 x 600 = 540, and at 300 it is 0.0625 x 600 = 37.5. A pane ends at
    // -1 whatever the distance; the formula would have left it 418.75.
    const struct {
        const char* what;
        float x;
        bool deathBlock, paneCrash;
        Body body;
        float hpBefore, hpAfter;
        bool dying, pushed;
    } cases[] = {
        {"hurt and pushed", 160.0f, true, false, kBody, 1000.0f, 700.0f, false, true},
        {"killed and pushed", 32.0f, true, false, kBody, 500.0f, -40.0f, true, true},
        {"no death block: pushed only", 100.0f, false, false, kBody, 1000.0f, 1000.0f, false, true},
        {"a body deaf to explosions", 50.0f, false, false, kBodyDeaf, 1000.0f, 1000.0f, false, false},
        {"a mesh whose block asks for no body", 50.0f, false, false, kBodyNoPhysics, 1000.0f, 1000.0f, false, false},
        {"a pane crashes and is not pushed", 10.0f, true, true, kBody, 1000.0f, -1.0f, true, false},
        {"beyond the push reach", 300.0f, true, false, kBody, 1000.0f, 962.5f, false, false},
        {"the fourth push", 200.0f, false, false, kBody, 1000.0f, 1000.0f, false, true},
        {"a fifth is not pushed", 20.0f, false, false, kBody, 1000.0f, 1000.0f, false, false},
        {"out of reach", 320.0f, true, false, kBody, 1000.0f, 1000.0f, false, false},
        {"no body, hurt", 160.0f, true, false, kNoBody, 1000.0f, 700.0f, false, false},
    };
    std::vector<HOBJECT> objects;
    for (const auto& c : cases) {
        const HOBJECT o = Add(OT_MESH);
        ASSERT_NE(o, nullptr) << c.what;
        const D3DXVECTOR3 at(c.x, 0.0f, 0.0f);
        Engine.SetPosition(o, &at);
        if (c.deathBlock) {
            EDeathParams death;
            death.bEnabled = 1;
            death.bDeathFlag7 = 1;
            death.PaneCrash.bOn = c.paneCrash ? 1 : 0;
            Engine.SetDeathParams(o, &death);
        }
        // Has to follow SetDeathParams, which sets m_fHP from the block and would overwrite this
        // value.
        o->m_fHP = c.hpBefore;
        if (c.body != kNoBody) {
            // The body is created while the mesh still has its default parameters. Changing them
            // afterwards gives a mesh that owns a body but whose block refuses physics, which is
            // the case the explosion must skip.
            Engine.CreatePhysics(o, true);
            ASSERT_NE(o->m_pRigidBody, nullptr) << c.what;
            ERigidBodyPhysicsParams params;
            Engine.GetRigidBodyParams(o, &params);
            if (c.body == kBodyDeaf) params.bReactAfterExplosion = 0;
            if (c.body == kBodyNoPhysics) params.iPhysicsType = 0;
            Engine.SetRigidBodyParams(o, &params);
        }
        objects.push_back(o);
    }
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    Engine.HandleExplosion(centre, 1.0f);
    for (size_t i = 0; i < objects.size(); ++i) {
        const auto& c = cases[i];
        const HOBJECT o = objects[i];
        EXPECT_NEAR(o->m_fHP, c.hpAfter, 1e-3f) << c.what;
        EXPECT_EQ(o->m_bDying != 0, c.dying) << c.what;
        if (c.dying) {
            // The delay grows with distance: at 32 it is 0.1 + 0.1 = 0.2, and for the pane at 10
            // it is about 0.131.
            EXPECT_NEAR(o->m_fDeathTimer, c.x / 320.0f + 0.1f, 1e-5f) << c.what << ": nearer objects die sooner";
        }
        // An awake body is the sign of a push, so bodies that were not pushed must still be
        // asleep. A mesh without a body counts as not pushed.
        EXPECT_EQ(o->m_pRigidBody && o->m_pRigidBody->pBody->IsAwake(), c.pushed) << c.what;
    }
}

}

namespace {

// Deleting either end of a forced camera view must end the whole view, because the engine holds
// raw handles to both objects and remembers the flags of the from-object. The loop deletes each
// end in turn.
TEST_F(ObjectTable, ADeletedObjectLeavesTheForcedCameraAndTheConstantShake) {
    const DWORD visible = 13;
    for (bool deleteFrom : {true, false}) {
        HOBJECT from = Add(OT_MESH, nullptr, "from");
        HOBJECT at = Add(OT_MESH, nullptr, "at");
        Engine.SetFlags(from, visible, 0xFFFFFFFFu);
        Engine.ForceCameraToLook(from, at);
        const HOBJECT gone = deleteFrom ? from : at;
        Engine.DeleteObject(gone);
        EXPECT_EQ(Engine.m_hForcedCameraFrom, nullptr) << deleteFrom;
        EXPECT_EQ(Engine.m_hForcedCameraAt, nullptr) << deleteFrom;
        if (!deleteFrom) {
            EXPECT_EQ(from->m_dwFlags, visible) << "the from-object gets its flags back";
        }

        // The next object takes the freed slot; no later camera step touches it.
        const HOBJECT next = Add(OT_MESH, nullptr, "next");
        ASSERT_EQ(next, gone);
        // The value 5 differs from the 13 that the earlier object carried. If the engine still
        // held the old handle, ending the view on the next line would write the remembered flags
        // into this new object.
        Engine.SetFlags(next, 5, 0xFFFFFFFFu);
        Engine.ForceCameraToLook(nullptr, nullptr);
        EXPECT_EQ(next->m_dwFlags, 5u) << deleteFrom;
        Engine.DeleteAllObjects();
    }

    HOBJECT source = Add(OT_MESH, nullptr, "quake");
    EConstantShakeParams shake;
    shake.fPitchAmplitude = 10.0f;
    shake.fRange = 100.0f;
    Camera.StartConstantShake(&shake, source);
    ASSERT_TRUE(Camera.m_Shake.bConstantActive);
    // The shake holds a handle to its source, so deleting the source must both clear the handle
    // and stop the shake; otherwise it would follow whatever object takes the slot next.
    Engine.DeleteObject(source);
    EXPECT_EQ(Camera.m_Shake.hConstantSource, nullptr);
    EXPECT_FALSE(Camera.m_Shake.bConstantActive);
    // The fixture does not restore the global camera, so it is reset here to keep the shake
    // settings out of later tests.
    Camera = ECamera();
}

}
