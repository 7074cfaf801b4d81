// The per-object frame update, visibility, and triggers and actions, driven frame by frame through
// EEngineObject::Update on objects made in a temporary directory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/ActionParams.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "core/SoundTestFiles.h"
#include "game/MainGame.h"
#include "game/Player.h"
#include "render/MeshSockets.h"
#include "render/Renderer.h"
#include "support/ObjectWorld.h"
#include "support/TestSupport.h"

namespace {

using objectworld::kFrame;

// The world fixture with two sockets on the box mesh.
struct ObjectLogic : objectworld::ObjectWorld {
    void SetUp() override {
        // The mesh and socket files have to exist before LoadFile reads them, and the sockets are
        // loaded before the base fixture is set up. If the load fails, the assertion leaves SetUp
        // and the base part does not run.
        dir.Write("box.x", objectworld::kBoxMesh);
        dir.Write("!opt/prepared.txt", "");
        dir.Write("sockets.txt", "mesh_filename box.x\nsocket top 0 3 0\nsocket klamka 1 0 0\n");
        ASSERT_TRUE(MeshSocketsMgr.LoadFile("sockets.txt"));
        ObjectWorld::SetUp();
    }
    void TearDown() override {
        ObjectWorld::TearDown();
        // Goes last, the reverse of SetUp, so the sockets are still there while the base fixture
        // is torn down.
        MeshSocketsMgr.Clear();
    }
    // Returns the object it was given, so that making an object and giving it an action fit in one
    // expression.
    static HOBJECT WithAction(HOBJECT o, const EActionParams& a) {
        Engine.SetActionParams(o, &a);
        return o;
    }
    // The smallest action that RunAction accepts: with bActionOn at 0 nothing runs, as the "off"
    // row of the gate test shows.
    static EActionParams Action() {
        EActionParams a;
        a.bActionOn = 1;
        return a;
    }
    // Counts whole lines that equal the text, not lines that contain it. Tests that expect an
    // exact count clear the console first or use a text of their own.
    static int Printed(const std::string& text) {
        int n = 0;
        for (int i = 0; i < CONSOLE_LINES; ++i) n += text == Console.GetLine(i) ? 1 : 0;
        return n;
    }
};

TEST_F(ObjectLogic, ObjectPassGatesFrozenHiddenSectorsAndNotImportantObjects) {
    // Three effects are kept apart because the gates differ: a frozen object gets neither the step
    // nor its first update, while one that is not important and not drawn misses the step but
    // still gets the first update.
    struct Case {
        const char* what;
        uint32_t flags;
        bool sectorHidden;
        bool drawNotImportant;
        bool updateObjects;
        bool stepped;    // the object step ran: its death timer and last position moved on
        bool firstDone;  // the visibility pass gave it its first update
        bool visible;    // after a full recompute; a frozen object keeps what it had
    } const cases[] = {
        {"plain", 0x1, false, true, true, true, true, true},
        {"frozen", 0x1 | 0x400, false, true, true, false, false, true},
        {"hidden sector", 0x1, true, true, true, false, false, false},
        {"not important, drawn", 0x1 | 0x40, false, true, true, true, true, true},
        {"not important, not drawn", 0x1 | 0x40, false, false, true, false, true, false},
        {"objects not updated", 0x1, false, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        Settings.DrawNotImportant = c.drawNotImportant;
        Settings.UpdateObjects = c.updateObjects;
        HOBJECT o = Mesh("obiekt", D3DXVECTOR3(0.0f, 0.0f, 20.0f), c.flags);
        ASSERT_NE(o, nullptr);
        o->m_iSector = 7;
        // The sector is assigned before it is hidden. The later rows put new objects in sector 7
        // as well and expect to see them, so the hiding must not carry over to objects made
        // afterwards.
        if (c.sectorHidden) EngineObject.SetSectorHidden(7, true);
        o->m_fDeathTimer = 5.0f;
        // Deliberately differs from the real position, so that the two are equal afterwards only
        // if the step has copied it.
        o->m_vLastPosition = D3DXVECTOR3(9.0f, 9.0f, 9.0f);
        // Preset to visible: the frozen row passes because nothing touches this value, the hidden
        // rows because something clears it.
        o->m_bVisible = 1;
        Frames(3);
        // This timer runs for frozen and hidden objects too and depends on UpdateObjects alone;
        // three frames of 0.125 s give 0.375.
        EXPECT_NEAR(o->m_fTimeSinceAction, c.updateObjects ? 3 * kFrame : 0.0f, 1e-6f) << c.what;
        EXPECT_EQ(o->m_fDeathTimer < 5.0f, c.stepped) << c.what;
        EXPECT_EQ(o->m_vLastPosition == o->m_vPosition, c.stepped) << c.what;
        EXPECT_EQ(o->m_bFirstObjectUpdateDone != 0, c.firstDone) << c.what;
        EXPECT_EQ(o->m_bVisible != 0, c.visible) << c.what;
        Engine.DeleteObject(o);
    }
}

TEST_F(ObjectLogic, NotImportantSwitchSavesAndRestoresTheFlags) {
    HOBJECT o = Mesh("krzak", D3DXVECTOR3(0.0f, 0.0f, 20.0f), 0x1 | 0x40 | 0x100);
    o->m_dwFlags2 = 0x5;
    Settings.DrawNotImportant = false;
    Frames(1);
    // The flags are replaced, not just masked: 0x141 becomes 0xC0, which keeps 0x40, loses 0x1 and
    // 0x100 and gains 0x80. The old words therefore have to be kept somewhere to be restored.
    EXPECT_EQ(o->m_dwFlags, 0xC0u);
    EXPECT_EQ(o->m_dwFlags2, 0x18011000u);
    EXPECT_TRUE(o->m_bNotImportantApplied);
    EXPECT_FALSE(o->m_bVisible);
    Settings.DrawNotImportant = true;
    Frames(1);
    // One frame with the switch back on is enough to bring back both words exactly as they were
    // before.
    EXPECT_EQ(o->m_dwFlags, 0x1u | 0x40u | 0x100u);
    EXPECT_EQ(o->m_dwFlags2, 0x5u);
    EXPECT_FALSE(o->m_bNotImportantApplied);
}

TEST_F(ObjectLogic, VisibilityCullsByShownBitViewDistanceAndSector) {
    struct Case {
        const char* what;
        D3DXVECTOR3 at;
        uint32_t flags;
        float disappear;
        bool visible;
    } const cases[] = {
        {"ahead", {0.0f, 0.0f, 100.0f}, 0x1, 0.0f, true},
        {"ahead, shown bit clear", {0.0f, 0.0f, 100.0f}, 0x0, 0.0f, false},
        {"behind the camera", {0.0f, 0.0f, -200.0f}, 0x1, 0.0f, false},
        {"far to the side", {600.0f, 0.0f, 0.0f}, 0x1, 0.0f, false},
        {"beyond the far plane", {0.0f, 0.0f, 1200.0f}, 0x1, 0.0f, false},
        {"beyond its disappear range", {0.0f, 0.0f, 400.0f}, 0x1, 200.0f, false},
        {"within its disappear range", {0.0f, 0.0f, 100.0f}, 0x1, 200.0f, true},
        {"disappear range 1 is no limit", {0.0f, 0.0f, 400.0f}, 0x1, 1.0f, true},
        {"touching the camera from behind", {0.0f, 0.0f, -51.0f}, 0x1, 0.0f, true},
    };
    for (const Case& c : cases) {
        HOBJECT o = Mesh("dom", c.at, c.flags);
        ASSERT_NE(o, nullptr) << c.what;
        o->m_fDisappearRange = c.disappear;
        Frames(3);  // a full recompute comes at least every 0.3 s
        EXPECT_EQ(o->m_bVisible != 0, c.visible) << c.what;
        if (c.visible) {
            EXPECT_TRUE(Renderer.m_bHasSkyLitMeshes) << c.what;
        }
        Engine.DeleteObject(o);
        // Reset so that the next visible row has to raise the flag itself.
        Renderer.m_bHasSkyLitMeshes = 0;
    }
    // The shown bit cleared later hides the object at once, whatever cleared it.
    HOBJECT o = Mesh("dom", D3DXVECTOR3(0.0f, 0.0f, 100.0f));
    Frames(1);
    ASSERT_TRUE(o->m_bVisible);
    o->m_dwFlags &= ~OBJECT_FLAG_VISIBLE;
    Frames(1);
    EXPECT_FALSE(o->m_bVisible);
    // A hidden sector hides, showing it brings the object back.
    o->m_dwFlags |= OBJECT_FLAG_VISIBLE;
    o->m_iSector = 3;
    // Hiding has to take effect within a single frame; showing the sector again is given three
    // frames, 0.375 s, which covers the 0.3 s to a full recompute.
    EngineObject.SetSectorHidden(3, true);
    Frames(1);
    EXPECT_FALSE(o->m_bVisible);
    // The other entries are zero-initialised, so 3 is the one sector named here.
    const int32_t sectors[MAX_ACTION_SECTORS] = {3};
    EngineObject.ShowSectors(sectors);
    Frames(3);
    EXPECT_TRUE(o->m_bVisible);
}

TEST_F(ObjectLogic, VisibilityKeepsOnlyWhatTheViewPyramidHoldsOfAWideGrid) {
    // The camera at the origin looks along +z with a 90 degree pyramid reaching 1000: its far
    // rectangle lies 707 ahead, and a point of its cap reaches further along the axis.
    LookFrom(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    Settings.CurrentFOV = 1.0f;
    // 441 objects, 110 apart, from -1100 to 1100 on both axes; i runs along x and k along z.
    HOBJECT grid[21][21];
    for (int i = 0; i < 21; ++i)
        for (int k = 0; k < 21; ++k)
            grid[i][k] = Mesh("kamien", D3DXVECTOR3((i - 10) * 110.0f, 0.0f, (k - 10) * 110.0f));
    Frames(3);
    int visible = 0, checked = 0;
    for (int i = 0; i < 21; ++i)
        for (int k = 0; k < 21; ++k) {
            const D3DXVECTOR3& p = grid[i][k]->m_vPosition;
            const float distance = D3DXVec3Length(&p);
            visible += grid[i][k]->m_bVisible;
            // With 90 degrees the side planes are |x| = z, and the margin of 3 leaves room for the
            // box's own size. The point (110, 330) is inside, (330, 110) is outside, and (110,
            // 110) lies on the edge and is skipped. So is (0, 770), between the far rectangle and
            // the cap.
            const bool inside = p.z > 0.0f && std::fabs(p.x) < p.z - 3.0f && p.z < 700.0f;
            const bool outside = std::fabs(p.x) > p.z + 3.0f || distance > 1010.0f;
            if (!inside && !outside) continue;  // on the pyramid's edge
            ++checked;
            EXPECT_EQ(grid[i][k]->m_bVisible != 0, inside) << p.x << " " << p.z;
        }
    // Guards against a test that skips too much: 36 of the 441 points are undecided, which leaves
    // 405.
    EXPECT_GT(checked, 380);
    // 441 / 4 is 110 in integers. 36 points are surely inside, and with all 36 undecided ones the
    // count could reach 72.
    EXPECT_LT(visible, 21 * 21 / 4) << "a quarter of the plane at most lies in view";
}

TEST_F(ObjectLogic, VisibilityFollowsTheCameraAndFreezesWithoutRecalculation) {
    HOBJECT o = Mesh("dom", D3DXVECTOR3(0.0f, 0.0f, 100.0f));
    Frames(1);
    ASSERT_TRUE(o->m_bVisible);
    // Same place, opposite direction: the object at z 100 is now behind the camera.
    LookFrom(D3DXVECTOR3(0.0f, 0.0f, -50.0f), D3DXVECTOR3(0.0f, 0.0f, -1.0f));
    Frames(1);
    EXPECT_FALSE(o->m_bVisible) << "turning away rebuilds the finder at once";
    Settings.RecalculateCamera = false;
    // The object is straight ahead again, 100 - 50 = 50 away, so it would come into view if
    // visibility were still being recalculated.
    LookFrom(D3DXVECTOR3(0.0f, 0.0f, 50.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    Frames(5);
    EXPECT_FALSE(o->m_bVisible) << "visibility stays as it was";
    EXPECT_NEAR(o->m_fDistanceToCamera, 50.0f, 1e-3f) << "while the distance is kept up";
}

TEST_F(ObjectLogic, TiesFollowTheSocketAndDropATargetWhoseSlotChangedHands) {
    HOBJECT lift = Mesh("winda", D3DXVECTOR3(10.0f, 0.0f, 0.0f));
    HOBJECT crate = Mesh("skrzynka", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    HOBJECT lost = Mesh("zgubiona", D3DXVECTOR3(5.0f, 0.0f, 0.0f));
    Engine.TieToSocket(crate, true, "winda", "top");
    // The socket file has no "brak", so the tie is refused in the call itself, before a frame has
    // run.
    Engine.TieToSocket(lost, true, "winda", "brak");
    EXPECT_FALSE(lost->m_bTied) << "a target without the socket is not tied to";
    Frames(1);
    // The lift's position plus the socket offset: (10, 0, 0) + (0, 3, 0). With the lift raised to
    // 7 the same sum gives a height of 10.
    EXPECT_EQ(crate->m_vPosition, D3DXVECTOR3(10.0f, 3.0f, 0.0f));
    const D3DXVECTOR3 up(10.0f, 7.0f, 0.0f);
    Engine.SetPosition(lift, &up);
    Frames(1);
    EXPECT_EQ(crate->m_vPosition, D3DXVECTOR3(10.0f, 10.0f, 0.0f));

    // The lift goes and another object takes its slot while a stale tie still names the slot: the
    // tie is dropped and the crate stays where it was.
    EObject* slot = lift;
    Engine.DeleteObject(lift);
    // The newcomer has the same name and mesh as the lift, so neither the name nor the pointer
    // tells them apart. If the tie were followed, the crate would jump to (-40, 3, 0).
    HOBJECT other = Mesh("winda", D3DXVECTOR3(-40.0f, 0.0f, 0.0f));
    // A precondition of what follows: if the slot were not reused, the stale tie would not be
    // tested at all.
    ASSERT_EQ(other, slot);
    // The tie is put back by hand, to be sure that it points at the slot after its change of
    // owner.
    crate->m_bTied = 1;
    crate->m_hTieTarget = slot;
    Frames(1);
    EXPECT_FALSE(crate->m_bTied);
    EXPECT_EQ(crate->m_vPosition, D3DXVECTOR3(10.0f, 10.0f, 0.0f));
}

TEST_F(ObjectLogic, MinigunsFaceTheCameraAndKeepTheirFacingStraightBelowIt) {
    HOBJECT gun = Mesh("Minigun", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    Frames(1);
    EXPECT_NEAR(gun->m_Orientation.m_vFront[2], -1.0f, 1e-4f) << "turned towards the camera at z -50";
    // Straight above the gun the horizontal direction to the camera has no length. Normalising it
    // would divide by zero, so the facing from the previous frame has to survive.
    LookFrom(D3DXVECTOR3(0.0f, 80.0f, 0.0f), D3DXVECTOR3(0.0f, -1.0f, 0.0f));
    Frames(1);
    EXPECT_TRUE(std::isfinite(gun->m_Orientation.m_vFront[0]));
    EXPECT_NEAR(gun->m_Orientation.m_vFront[2], -1.0f, 1e-4f) << "straight below the camera the facing is kept";
}

TEST_F(ObjectLogic, AmbientSoundFadesOutTheOldOneAndInTheNew) {
    Settings.sound = true;
    dir.Write("sounds/a.wav", soundtest::Wav16(2205, 1, 22050));
    dir.Write("sounds/b.wav", soundtest::Wav16(2205, 1, 22050));
    SoundMgr.Init(nullptr);
    // The steps form one sequence, and each starts from the sound and volume the one before it
    // left. A frame is 0.125 s, so four frames at 0.5 a second give 0.25, and going from 0.375
    // down to 0 takes six.
    struct Step {
        const char* file;  // null: no new request
        float target;
        int frames;
        const char* current;
        float volume;
    } const steps[] = {
        // 1/16 of volume a frame.
        {"sounds\\a.wav", 0.5f, 1, "sounds\\a.wav", 0.0f},     // nothing playing: starts at once from 0
        {nullptr, 0.5f, 4, "sounds\\a.wav", 0.25f},            // fades in at 0.5 a second
        {nullptr, 0.5f, 10, "sounds\\a.wav", 0.5f},            // and stops at the target
        {"SOUNDS\\A.WAV", 0.25f, 2, "sounds\\a.wav", 0.375f},  // the same file: only the volume fades
        {"sounds\\b.wav", 0.5f, 6, "sounds\\a.wav", 0.0f},     // another: the old one fades out first
        {nullptr, 0.5f, 1, "sounds\\b.wav", 0.0f},             // then the new one starts from 0
        {nullptr, 0.5f, 2, "sounds\\b.wav", 0.125f},
        {"sounds\\missing.wav", 0.5f, 1, "sounds\\b.wav", 0.0625f},
        {nullptr, 0.5f, 2, "", 0.0f},  // a missing file stops the old sound and starts nothing
        {nullptr, 0.5f, 3, "", 0.0f},
    };
    for (const Step& s : steps) {
        // Rows without a file make no call, so their target has no effect and the last request
        // stays in force.
        if (s.file) EngineObject.SetAmbientSound(s.file, s.target);
        Frames(s.frames);
        EXPECT_STREQ(EngineObject.m_szCurrentAmbient, s.current) << (s.file ? s.file : "-");
        EXPECT_NEAR(EngineObject.m_fAmbientVolume, s.volume, 1e-4f) << (s.file ? s.file : "-");
        // The sound pointer and the current name have to change together: one is set exactly when
        // the other is not empty.
        EXPECT_EQ(EngineObject.m_pAmbientSound != nullptr, s.current[0] != '\0');
    }
    // 600 characters are more than the buffer takes; the name is cut to its size less one, which
    // leaves room for the terminator.
    std::string longName(600, 'x');
    EngineObject.SetAmbientSound(longName.c_str(), 1.0f);
    EXPECT_EQ(std::strlen(EngineObject.m_szRequestedAmbient), sizeof EngineObject.m_szRequestedAmbient - 1);
    // Comes before the shutdown, because EngineObject is what holds the ambient sound and the
    // pending request.
    EngineObject.OnExitWorld();
    SoundMgr.Shutdown();
}

TEST_F(ObjectLogic, AttachedSoundPlaysWithinRangeWhileItsVariableIsSet) {
    Settings.sound = true;
    dir.Write("sounds/woda.wav", soundtest::Wav16(2205, 1, 22050));
    SoundMgr.Init(nullptr);
    HOBJECT fountain = Mesh("fontanna", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    Engine.SetAttachedSound(fountain, "sounds\\woda.wav", 100.0f, "woda");
    // The fountain is at the origin and its range is 100, so the camera's z is the distance: 50
    // and 99 are heard, 150 is not. All steps use the same object, so the sound has to stop and
    // start again, not just start once.
    struct Step {
        const char* what;
        int32_t levelFrame;
        float cameraZ;
        bool variable;
        bool playing;
    } const steps[] = {
        {"before level frame 200", 150, -50.0f, true, false},
        {"within range, variable set", 300, -50.0f, true, true},
        {"variable unset", 300, -50.0f, false, false},
        {"variable unset, stays off", 300, -50.0f, false, false},
        {"set again", 300, -50.0f, true, true},
        {"out of range", 300, -150.0f, true, false},
        {"back in range", 300, -99.0f, true, true},
    };
    for (const Step& s : steps) {
        MainGame.m_iLicznik = s.levelFrame;
        if (s.variable)
            GameAI.SetVariable("woda", nullptr);
        else
            GameAI.UnsetVariable("woda", nullptr);
        LookFrom(D3DXVECTOR3(0.0f, 0.0f, s.cameraZ), D3DXVECTOR3(0.0f, 0.0f, 1.0f));
        Frames(2);  // the distance of one frame is heard in the next
        // Fetched afresh in each step, since the handle is null whenever the sound is off.
        const HSOUND sound = fountain->m_pAttachedSound->pSound;
        EXPECT_EQ(sound != nullptr, s.playing) << s.what;
        if (sound) {
            EXPECT_TRUE(SoundMgr.IsSoundPlaying(sound)) << s.what;
        }
    }
    // The object goes first, while the sound manager that its attached sound came from is still
    // running.
    Engine.DeleteObject(fountain);
    SoundMgr.Shutdown();
}

TEST_F(ObjectLogic, AFailedAttachmentIsReportedOncePerCauseAndNotTriedAgain) {
    Settings.sound = true;
    dir.Write("sounds/zly.wav", "RIFF, but not a wave at all");
    SoundMgr.Init(nullptr);
    Engine.m_bWorldReady = true;
    MainGame.m_iLicznik = 100;  // before the level frames that attach effects and sounds
    // Two objects share one missing effect and one unreadable sound, which separates "once per
    // cause" from "once per object".
    for (const char* name : {"latarnia", "latarnia2"}) {
        HOBJECT o = Mesh(name, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        Engine.SetAttachedFX(o, "nie_ma");
        Engine.SetAttachedSound(o, "sounds\\zly.wav", 100.0f, "");
    }
    MainGame.m_iLicznik = 300;
    // Drops whatever the setup printed, so that only messages from the frames are counted.
    Console.ClearOutput();
    const auto lines = [] {
        int n = 0;
        for (int i = 0; i < CONSOLE_LINES; ++i) n += Console.GetLine(i)[0] != '\0';
        return n;
    };
    Frames(1);
    // The first frame may report the failures; the total it leaves is the mark that the next 49
    // frames must not pass.
    const int firstFrame = lines();
    Frames(49);
    EXPECT_EQ(lines(), firstFrame) << "the 49 frames after the first say nothing";
    EXPECT_EQ(Printed("Effect nie_ma not found"), 1) << "once for both objects";
    EXPECT_EQ(Printed("ERROR: SoundMgr  *** Sound loading problem!"), 1) << "the file is read once";

    // Entering a world forgets which causes were reported but not which objects failed. The two
    // old objects therefore stay silent, while a new one with the same effect is reported again.
    EngineObject.OnEnterWorld();
    Frames(1);
    EXPECT_EQ(Printed("Effect nie_ma not found"), 1) << "each object remembers its own failure";
    HOBJECT later = Mesh("latarnia3", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    // No frame follows before the check: at level frame 300 the attachment is tried, and its
    // failure reported, inside this call.
    Engine.SetAttachedFX(later, "nie_ma");
    EXPECT_EQ(Printed("Effect nie_ma not found"), 2) << "reported again in the next world";
    Engine.m_bWorldReady = false;
    Engine.DeleteAllObjects();
    SoundMgr.Shutdown();
}

TEST_F(ObjectLogic, RunActionGatesAndRunsCommandsOnce) {
    // The setups are lambdas without captures, which is what lets them convert to the plain
    // function pointer held here. Each changes one gate of an otherwise runnable action, and the
    // printed line counts how many of the two attempts got through.
    struct Case {
        const char* what;
        void (*setup)(EActionParams&, HOBJECT);
        bool fromTrigger;
        int runs;  // of two attempts
    } const cases[] = {
        {"plain", [](EActionParams&, HOBJECT) {}, false, 2},
        {"trigger without player trigger", [](EActionParams&, HOBJECT) {}, true, 0},
        {"trigger with player trigger", [](EActionParams& a, HOBJECT) { a.bPlayerTrigger = 1; }, true, 2},
        {"off", [](EActionParams& a, HOBJECT) { a.bActionOn = 0; }, false, 0},
        {"run once", [](EActionParams& a, HOBJECT) { a.bRunOnce = 1; }, false, 1},
        {"if set, never set", [](EActionParams& a, HOBJECT) { BoundedCopy(a.szIfSet, 32, "nigdy"); }, false, 0},
        {"if set, set", [](EActionParams& a, HOBJECT) { BoundedCopy(a.szIfSet, 32, "brama"); }, false, 2},
        {"if not set, set", [](EActionParams& a, HOBJECT) { BoundedCopy(a.szActionIfNotSet, 32, "brama"); }, false, 0},
        {"if not set, never set", [](EActionParams& a, HOBJECT) { BoundedCopy(a.szActionIfNotSet, 32, "nigdy"); },
         false, 2},
        {"next run after 5 s, 3 s later", [](EActionParams& a, HOBJECT) { a.fNextRunAfter = 5.0f; }, false, 1},
    };
    // The one variable the table relies on being set; "nigdy" is never set.
    GameAI.SetVariable("brama", nullptr);
    for (const Case& c : cases) {
        Console.ClearOutput();
        // Built anew for each row, so that no gate carries over to the next.
        EActionParams a = Action();
        BoundedCopy(a.szConsolePrint, sizeof a.szConsolePrint, "dzwonek");
        HOBJECT o = Mesh("dzwon", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        c.setup(a, o);
        WithAction(o, a);
        // Long enough ago for the first attempt to pass the 5 s wait; the 3 s set after it make
        // the second one fall short.
        o->m_fTimeSinceAction = 100.0f;
        for (int attempt = 0; attempt < 2; ++attempt) {
            EngineObject.RunAction(o, c.fromTrigger);
            o->m_bActionRunning = 0;  // as if its motion had ended
            o->m_fTimeSinceAction = 3.0f;
        }
        EXPECT_EQ(Printed("dzwonek"), c.runs) << c.what;
        Engine.DeleteObject(o);
    }
}

TEST_F(ObjectLogic, EachStateSetsAndUnsetsItsOwnVariables) {
    EActionParams a = Action();
    BoundedCopy(a.szDefaultSet, sizeof a.szDefaultSet, "otwarte");
    BoundedCopy(a.szDefaultUnset, sizeof a.szDefaultUnset, "zamkniete");
    BoundedCopy(a.szDestSet, sizeof a.szDestSet, "zamkniete");
    BoundedCopy(a.szDestUnset, sizeof a.szDestUnset, "otwarte");
    HOBJECT o = WithAction(Mesh("brama", D3DXVECTOR3(0.0f, 0.0f, 0.0f)), a);
    // Runs 0 and 2 leave the default state and run 1 comes back. The Default names are applied on
    // the way out and the Dest names on the way back, so after each run exactly one of the two
    // variables is set.
    for (int run = 0; run < 3; ++run) {
        EngineObject.RunAction(o, false);
        // Ends the run. The action has no motion, so one update flips the state and the next
        // RunAction goes the other way.
        EngineObject.UpdateActionMotion(o);
        const bool forward = run % 2 == 0;
        // Starts as null and is filled in only for a set variable, which is why null is expected
        // after the way back.
        HOBJECT by = nullptr;
        EXPECT_EQ(GameAI.IsVariableSet("otwarte", &by), forward) << run;
        EXPECT_EQ(GameAI.GetVariable("zamkniete"), !forward) << run;
        EXPECT_EQ(by, forward ? o : nullptr) << "the setter is the object";
    }
}

TEST_F(ObjectLogic, ActionsThatComeBackToThemselvesRunOnce) {
    struct Case {
        const char* what;
        const char* firstGivesTo;
        const char* secondGivesTo;
    } const cases[] = {
        {"passes to itself", "a", ""},
        {"two pass to each other", "b", "a"},
    };
    // In the second row a passes to b and b back to a. Without a guard against re-entry, RunAction
    // would call itself until the stack ran out.
    for (const Case& c : cases) {
        Console.ClearOutput();
        EActionParams first = Action(), second = Action();
        BoundedCopy(first.szConsolePrint, sizeof first.szConsolePrint, "a runs");
        BoundedCopy(first.szGiveActionToMesh, sizeof first.szGiveActionToMesh, c.firstGivesTo);
        BoundedCopy(second.szConsolePrint, sizeof second.szConsolePrint, "b runs");
        BoundedCopy(second.szGiveActionToMesh, sizeof second.szGiveActionToMesh, c.secondGivesTo);
        HOBJECT a = WithAction(Mesh("a", D3DXVECTOR3(0.0f, 0.0f, 0.0f)), first);
        HOBJECT b = WithAction(Mesh("b", D3DXVECTOR3(5.0f, 0.0f, 0.0f)), second);
        EngineObject.RunAction(a, false);
        EXPECT_EQ(Printed("a runs"), 1) << c.what;
        EXPECT_EQ(Printed("b runs"), c.secondGivesTo[0] ? 1 : 0) << c.what;
        // Both have to go before the next row, because actions are passed on by name and a
        // leftover "a" or "b" could receive them instead.
        Engine.DeleteObject(a);
        Engine.DeleteObject(b);
    }
}

TEST_F(ObjectLogic, MotionsArriveAndMotionsWithoutSpeedEndAtOnce) {
    // In fMoving, [1] is the y direction, [3] the speed and [4] the distance; in fRotation, [3] is
    // the speed; fDoor2 is the angle and fDoor3 the speed. At 0.125 s a frame, 4 units at 2 a
    // second take 16 frames and 1 rad at 2 a second takes 4. The door's turn takes 8 frames, and
    // its state flips two frames later.
    struct Case {
        const char* what;
        void (*setup)(EActionParams&);
        int framesToEnd;  // frames of motion until the state flips
        float endHeight;
    } const cases[] = {
        {"move 4 at 2 a second",
         [](EActionParams& a) { a.fMoving[1] = 1.0f, a.fMoving[3] = 2.0f, a.fMoving[4] = 4.0f; }, 16, 4.0f},
        {"move without speed", [](EActionParams& a) { a.fMoving[1] = 1.0f, a.fMoving[4] = 4.0f; }, 1, 0.0f},
        {"move backwards", [](EActionParams& a) { a.fMoving[1] = 1.0f, a.fMoving[3] = -2.0f, a.fMoving[4] = 4.0f; }, 1,
         0.0f},
        {"only a zero move", [](EActionParams&) {}, 1, 0.0f},
        {"rotation 1 rad at 2 a second", [](EActionParams& a) { a.fRotation[0] = 1.0f, a.fRotation[3] = 2.0f; }, 4,
         0.0f},
        {"rotation without speed", [](EActionParams& a) { a.fRotation[0] = 1.0f; }, 1, 0.0f},
        {"rotation with negative speed", [](EActionParams& a) { a.fRotation[2] = -1.0f, a.fRotation[3] = -1.0f; }, 1,
         0.0f},
        {"door without speed", [](EActionParams& a) { a.bDoor0 = 1, a.fDoor3 = 0.0f; }, 1, 0.0f},
        {"door 90 at 90 a second", [](EActionParams& a) { a.bDoor0 = 1, a.fDoor2 = 90.0f, a.fDoor3 = 90.0f; }, 10,
         0.0f},
    };
    for (const Case& c : cases) {
        EActionParams a = Action();
        c.setup(a);
        HOBJECT o = WithAction(Mesh("ruchomy", D3DXVECTOR3(0.0f, 0.0f, 0.0f)), a);
        EngineObject.RunAction(o, false);
        int frames = 0;
        // The limit of 100 turns a motion that never ends into a failed count instead of a hanging
        // test.
        while (o->m_bActionRunning && frames < 100) {
            EngineObject.UpdateActionMotion(o);
            ++frames;
        }
        EXPECT_EQ(frames, c.framesToEnd) << c.what;
        // The state flips even when nothing has moved; otherwise an action without speed would
        // stay running and block later runs.
        EXPECT_EQ(o->m_bActionState, 1) << c.what;
        EXPECT_NEAR(o->m_vPosition.y, c.endHeight, 1e-4f) << c.what;
        // The way back ends too, at the start.
        EngineObject.RunAction(o, false);
        for (frames = 0; o->m_bActionRunning && frames < 100; ++frames) EngineObject.UpdateActionMotion(o);
        EXPECT_LT(frames, 100) << c.what;
        EXPECT_EQ(o->m_bActionState, 0) << c.what;
        EXPECT_NEAR(o->m_vPosition.y, 0.0f, 1e-4f) << c.what;
        EXPECT_NEAR(o->m_fDoorAngle, 0.0f, 1e-4f) << c.what;
        Engine.DeleteObject(o);
    }
}

TEST_F(ObjectLogic, DoorTurnsItsKnobOpensClosesByItselfAndCarriesTheKnob) {
    EActionParams a = Action();
    a.bDoor0 = 1;
    a.fDoor2 = 90.0f;
    a.fDoor3 = 90.0f;
    a.fDoor4 = 1.0f;
    // fKnobGeneral1 is the knob's angle and fKnobGeneral2 its speed: 45 degrees at 90 a second
    // take 0.5 s, the four frames run below.
    a.bKnobGeneral0 = 1;
    a.fKnobGeneral1 = 45.0f;
    a.fKnobGeneral2 = 90.0f;
    BoundedCopy(a.szKnobObject, sizeof a.szKnobObject, "klamka");
    // The same word names two things: the knob object, and the socket on the door's mesh where it
    // sits.
    BoundedCopy(a.szKnobSocket, sizeof a.szKnobSocket, "klamka");
    HOBJECT door = WithAction(Mesh("drzwi", D3DXVECTOR3(0.0f, 0.0f, 0.0f)), a);
    // Placed well away from the door, so that only the first update can have brought it to the
    // socket at (1, 0, 0).
    HOBJECT knob = Mesh("klamka", D3DXVECTOR3(50.0f, 0.0f, 0.0f));
    Frames(1);
    EXPECT_EQ(knob->m_vPosition, D3DXVECTOR3(1.0f, 0.0f, 0.0f)) << "the first update puts the knob at its socket";

    EngineObject.RunAction(door, false);
    Frames(4);
    EXPECT_FLOAT_EQ(door->m_fKnobAngle, 45.0f) << "the knob turns first";
    EXPECT_FLOAT_EQ(door->m_fDoorAngle, 0.0f);
    float previous = 0.0f;
    while (door->m_bActionRunning) {
        Frames(1);
        // The angle may pause but must not go back while the door opens.
        EXPECT_GE(door->m_fDoorAngle, previous);
        previous = door->m_fDoorAngle;
    }
    EXPECT_FLOAT_EQ(door->m_fDoorAngle, 90.0f);
    // Turning the socket (1, 0, 0) by 90 degrees takes it to (0, 0, 1).
    EXPECT_NEAR(knob->m_vPosition.z, 1.0f, 1e-3f) << "the knob's socket swung round with the door";
    EXPECT_NEAR(knob->m_vPosition.x, 0.0f, 1e-3f);
    // 11 frames are 1.375 s, past the wait of 1 s in fDoor4, so the door is already on its way
    // back.
    Frames(11);
    EXPECT_TRUE(door->m_bActionRunning) << "a second after it opened the door closes by itself";
    for (int i = 0; i < 100 && door->m_bActionRunning; ++i) Frames(1);
    EXPECT_EQ(door->m_bActionState, 0);
    EXPECT_FLOAT_EQ(door->m_fDoorAngle, 0.0f);
    EXPECT_FLOAT_EQ(door->m_fKnobAngle, 0.0f) << "the knob turns back once the door has closed";
}

TEST_F(ObjectLogic, ProximityTriggerFiresWhenThePlayerPassesThroughTheObject) {
    EActionParams a = Action();
    a.bPlayerTrigger = 1;
    a.bProximityTrigger = 1;
    // The later steps from 19.5 to 30 and back to 20 pass through the object too; running once
    // keeps the count at 1.
    a.bRunOnce = 1;
    BoundedCopy(a.szConsolePrint, sizeof a.szConsolePrint, "brama otwarta");
    WithAction(Mesh("brama", D3DXVECTOR3(0.0f, 0.0f, 20.0f)), a);
    // The first two steps are taken at level frame 100, when triggers are still off. The third is
    // at frame 300 but stops short of the object.
    const float path[] = {-30.0f, 0.0f, 15.0f, 19.5f, 30.0f, 20.0f};
    const int expected[] = {0, 0, 0, 1, 1, 1};  // the step from 15 to 19.5 enters the box
    MainGame.m_iLicznik = 100;
    for (int i = 0; i < 6; ++i) {
        Player.m_vPosition = D3DXVECTOR3(0.0f, 0.0f, path[i]);
        if (i == 2) MainGame.m_iLicznik = 300;  // triggers wait for level frame 203
        Frames(1);
        EXPECT_EQ(Printed("brama otwarta"), expected[i]) << "step " << i;
    }
}

TEST_F(ObjectLogic, KillsAndDeletionsFromActions) {
    EActionParams killer = Action();
    BoundedCopy(killer.szKillObject, sizeof killer.szKillObject, "ofiara");
    killer.fKillDelay = 2.0f;
    HOBJECT k = WithAction(Mesh("zabojca", D3DXVECTOR3(0.0f, 0.0f, 0.0f)), killer);
    HOBJECT victim = Mesh("ofiara", D3DXVECTOR3(4.0f, 0.0f, 0.0f));
    EngineObject.RunAction(k, false);
    // The kill writes its delay into the victim's death timer and does not remove it yet.
    EXPECT_FLOAT_EQ(victim->m_fDeathTimer, 2.0f);

    // An action passed on after a delay deletes its own sector from inside the object pass: the
    // objects wait for the engine's deferred deletions, and the pass goes on over them.
    EActionParams remover = Action();
    remover.iDeleteSector = 9;
    BoundedCopy(remover.szConsolePrint, sizeof remover.szConsolePrint, "sektor usuniety");
    HOBJECT r = WithAction(Mesh("burzyciel", D3DXVECTOR3(0.0f, 0.0f, 0.0f)), remover);
    EActionParams starter = Action();
    BoundedCopy(starter.szGiveActionToMesh, sizeof starter.szGiveActionToMesh, "burzyciel");
    // The delay moves the deletion out of the RunAction call below and into the object pass. It is
    // over by the second frame, 0.25 s, so three frames are enough.
    starter.fGiveActionToDelay = 0.15f;
    HOBJECT s = WithAction(Mesh("starter", D3DXVECTOR3(0.0f, 0.0f, 0.0f)), starter);
    // The remover belongs to the sector it deletes, so an immediate deletion would free the object
    // whose action is still running.
    r->m_iSector = 9;
    victim->m_iSector = 9;
    EngineObject.RunAction(s, false);
    Frames(3);
    EXPECT_EQ(Printed("sektor usuniety"), 1);
    EXPECT_TRUE(r->m_bUsed && r->m_bDeletePending);
    // The victim's own timer of 2 s cannot have run out after 0.375 s, so the pending deletion
    // comes from the sector.
    EXPECT_TRUE(victim->m_bUsed && victim->m_bDeletePending);
    EXPECT_FALSE(s->m_bDeletePending);
    EXPECT_EQ(Engine.FindObject("ofiara", false), nullptr) << "an object waiting for deletion is not found";
    // Outside the pass and any action a sector goes at once.
    s->m_iSector = 4;
    EngineObject.DeleteSector(4);
    // With nothing walking the object list there is no reason to wait, and the slot is free as
    // soon as the call returns.
    EXPECT_FALSE(s->m_bUsed);
}

TEST_F(ObjectLogic, NamesFromWorldDataStayInsideTheDataDirectory) {
    // The script's single effect is to switch DrawWater off, which is how the test sees that it
    // ran.
    dir.Write("scripts/ok.txt", "DrawWater 0\n");
    Settings.DrawWater = true;
    struct Case {
        const char* name;
        bool runs;
    } const cases[] = {
        {"scripts/ok.txt", true}, {"..\\scripts\\ok.txt", false}, {"scripts\\..\\..\\ok.txt", false},
        {"\\etc\\passwd", false}, {"C:\\ok.txt", false},
    };
    for (const Case& c : cases) {
        Console.ClearOutput();
        // Switched back on for each row, since the accepted script turned it off and a refused
        // name would otherwise look as if it had run.
        Settings.DrawWater = true;
        EActionParams a = Action();
        BoundedCopy(a.szRunScript, sizeof a.szRunScript, c.name);
        BoundedCopy(a.szStartWorld, sizeof a.szStartWorld, c.name);
        // Emptied for each row, so that a name found afterwards can only come from this action.
        Engine.m_WorldToStart[0] = '\0';
        HOBJECT o = WithAction(Mesh("skrypt", D3DXVECTOR3(0.0f, 0.0f, 0.0f)), a);
        EngineObject.RunAction(o, false);
        EXPECT_EQ(!Settings.DrawWater, c.runs) << c.name;
        EXPECT_EQ(Engine.m_WorldToStart[0] != '\0', c.runs) << c.name;
        if (c.runs) {
            EXPECT_EQ(std::strchr(Engine.m_WorldToStart, '/'), nullptr) << "separators are normalised";
        }
        Engine.DeleteObject(o);
    }
    // The accepted row left a request to start a world; the name and the flags are taken back so
    // that no later test acts on it.
    Engine.m_WorldToStart[0] = '\0';
    Engine.m_bWorldReady = false;
    Engine.m_bWorldLoading = false;
}

}
