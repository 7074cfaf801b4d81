// The commands of an object's action one by one: each row fills its fields of the action block, runs
// the action once and checks what the command changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "core/ActionParams.h"
#include "core/BezierMgr.h"
#include "core/ObjectParams.h"
#include "core/SoundMgr.h"
#include "core/SoundTestFiles.h"
#include "support/ObjectWorld.h"
#include "render/PostProcess.h"
#include "support/TestSupport.h"

namespace {

// Two straight paths along z: "a" from 0 to 100 and "b" from 200 to 300.
const char* const kPaths =
    "bezier_node a\nnr 1\nnext_in_path_nr 2\npos 0 0 0\nksztalt1 0 0 33\nksztalt2 0 0 66\nvalues 10 0 0 0 0\n"
    "bezier_node a_end\nnr 2\nnext_in_path_nr 99\npos 0 0 100\nksztalt1 0 0 100\nksztalt2 0 0 100\nvalues 10 0 0 0 0\n"
    "bezier_node b\nnr 3\nnext_in_path_nr 4\npos 0 0 200\nksztalt1 0 0 233\nksztalt2 0 0 266\nvalues 10 0 0 0 0\n"
    "bezier_node b_end\nnr 4\nnext_in_path_nr 99\npos 0 0 300\nksztalt1 0 0 300\nksztalt2 0 0 300\nvalues 10 0 0 0 "
    "0\n";

struct Objects {
    HOBJECT self = nullptr;   // the object whose action runs
    HOBJECT other = nullptr;  // "cel", the object the commands name
};

void Copy(char* field, size_t size, const char* text) { BoundedCopy(field, size, text); }
// sizeof takes the room from the field itself, so the field must be a char array; a char pointer
// would pass the pointer's own size instead.
#define NAME(field, text) Copy(field, sizeof field, text)

// Makes an object able to follow a path without setting it off. The parameters are read, changed
// in two places and written back, so the rest keep the object's own values. Rows that need an
// object already under way call Engine.StartBezierMoving afterwards.
void EnableBezier(HOBJECT o) {
    EBezierMovingParams p;
    Engine.GetBezierMovingParams(o, &p);
    p.bEnabled = 1;
    BoundedCopy(p.szStartNodeName, sizeof p.szStartNodeName, "a");
    Engine.SetBezierMovingParams(o, &p);
}

// Loads the paths and sound files that the rows name, and puts back the camera, sound and path
// state of the global managers, which would otherwise pass into the next test.
class ActionCommands : public objectworld::ObjectWorld {
protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        dir.Write("p.bzr", kPaths);
        ASSERT_TRUE(BezierMgr.LoadBezierFile("p.bzr"));
        dir.Write("sounds/dzwon.wav", soundtest::Wav16(2205, 1, 22050));
        dir.Write("sounds/cisza.wav", soundtest::Wav16(2205, 1, 22050));
        // The music row checks just the stored name, so the content need not be real audio.
        dir.Write("music/marsz.ogg", "stands in for a track");
        // Set before the test body takes its snapshot of the settings, so the restore ahead of
        // each row leaves sound on.
        Settings.sound = true;
        SoundMgr.Init(nullptr);
    }
    // Repeats part of the row loop's clean-up, because an ASSERT that fails in the loop itself
    // leaves the test before that clean-up is reached. The base class is torn down last, after the
    // managers filled by SetUp have been emptied.
    void TearDown() override {
        Engine.ForceCameraToLook(nullptr, nullptr);
        Engine.m_bCameraForced = false;
        Engine.m_WorldToStart[0] = '\0';
        Camera.m_Shake.Reset();
        SoundMgr.Shutdown();
        BezierMgr.DeleteAllNodes();
        ObjectWorld::TearDown();
    }
};

// Walks the table: for each row two new objects are made, setup fills a default block, the action
// runs once on self and check looks at the result. Objects and global state are put back after
// each row, so a new row should not lean on what an earlier one left behind.
TEST_F(ActionCommands, EachCommandDoesWhatItsFieldsSay) {
    struct Row {
        const char* what;
        int32_t selfType;
        // Runs once both objects exist but before the block is handed to self, so it may change
        // objects, settings and block alike.
        std::function<void(EActionParams&, Objects&)> setup;
        std::function<void(Objects&)> check;
    };
    const Row rows[] = {
        {"render parameters off", OT_MESH,
         [](EActionParams& a, Objects&) {
             a.bUseRenderParams = 1;
             a.fRenderParamsFarz = 777.0f;
             // Odd entries switch off, even entries switch on, as the next row shows. The settings
             // start out the opposite way, so an ignored entry would be seen.
             a.bRenderParamsStates[5] = a.bRenderParamsStates[3] = a.bRenderParamsStates[1] = 1;
             Settings.DrawWater = Settings.DrawShadowcasterLitObjects = Settings.DrawSkylightLitObjects = true;
         },
         [](Objects&) {
             EXPECT_FLOAT_EQ(Camera.GetFarZ(), 777.0f);
             EXPECT_FALSE(Settings.DrawWater);
             EXPECT_FALSE(Settings.DrawShadowcasterLitObjects);
             EXPECT_FALSE(Settings.DrawSkylightLitObjects);
         }},
        {"render parameters on", OT_MESH,
         [](EActionParams& a, Objects&) {
             a.bUseRenderParams = 1;
             a.bRenderParamsStates[4] = a.bRenderParamsStates[2] = a.bRenderParamsStates[0] = 1;
             Settings.DrawWater = Settings.DrawShadowcasterLitObjects = Settings.DrawSkylightLitObjects = false;
         },
         [](Objects&) {
             EXPECT_FLOAT_EQ(Camera.GetFarZ(), 1000.0f) << "a far plane of 0 is left alone";
             EXPECT_TRUE(Settings.DrawWater);
             EXPECT_TRUE(Settings.DrawShadowcasterLitObjects);
             EXPECT_TRUE(Settings.DrawSkylightLitObjects);
         }},
        {"sectors shown and hidden", OT_MESH,
         [](EActionParams& a, Objects& w) {
             a.bUseRenderParams = 1;
             a.iShowSectors[0] = 3;
             a.iHideSectors[0] = 5;
             w.self->m_iSector = 3;
             w.other->m_iSector = 5;
             // Sector 3 is hidden beforehand, with self already in it, so that showing it is a
             // real change. Sector 5 starts visible, so hiding it is one too.
             EngineObject.SetSectorHidden(3, true);
         },
         [](Objects& w) {
             EXPECT_FALSE(w.self->m_bSectorHidden);
             EXPECT_TRUE(w.other->m_bSectorHidden);
         }},
        {"a sector list whose first entry is 0 shows nothing", OT_MESH,
         [](EActionParams& a, Objects& w) {
             a.bUseRenderParams = 1;
             // Entry 0 keeps its default of 0 and ends the list at once, so the 3 behind it is not
             // reached.
             a.iShowSectors[1] = 3;
             w.self->m_iSector = 3;
             EngineObject.SetSectorHidden(3, true);
         },
         [](Objects& w) { EXPECT_TRUE(w.self->m_bSectorHidden); }},
        {"render sectors need the render switch", OT_MESH,
         [](EActionParams& a, Objects& w) {
             a.iHideSectors[0] = 5;
             w.other->m_iSector = 5;
         },
         [](Objects& w) { EXPECT_FALSE(w.other->m_bSectorHidden); }},
        {"time speed", OT_MESH, [](EActionParams& a, Objects&) { a.fGlobalTimeSpeed = 0.5f; },
         [](Objects&) {
             EXPECT_FLOAT_EQ(Settings.GlobalTimeSpeed, 0.5f);
             float variable = 0.0f;
             EXPECT_TRUE(Console.GetVar("GlobalTimeSpeed", &variable));
             EXPECT_FLOAT_EQ(variable, 0.5f);
         }},
        {"time speed of 0.005 changes nothing", OT_MESH,
         [](EActionParams& a, Objects&) { a.fGlobalTimeSpeed = 0.005f; },
         [](Objects&) { EXPECT_FLOAT_EQ(Settings.GlobalTimeSpeed, 1.0f); }},
        {"green and red points toggle", OT_MESH,
         [](EActionParams& a, Objects& w) {
             NAME(a.szSwitchGreenPointFor, "cel");
             NAME(a.szSwitchRedPointFor, "cel");
             // Red starts on and green off, so one run has to turn one off and the other on; a
             // command that merely set both flags would fail.
             w.other->m_bRedPoint = 1;
         },
         [](Objects& w) {
             EXPECT_TRUE(w.other->m_bGreenPoint);
             EXPECT_FALSE(w.other->m_bRedPoint);
         }},
        {"a light switches", OT_LIGHT,
         [](EActionParams& a, Objects& w) {
             a.bSwitchLight = 1;
             w.self->m_bLightOn = 1;
         },
         [](Objects& w) { EXPECT_FALSE(w.self->m_bLightOn); }},
        {"a mesh has no light to switch", OT_MESH,
         [](EActionParams& a, Objects& w) {
             a.bSwitchLight = 1;
             w.self->m_bLightOn = 1;
         },
         [](Objects& w) { EXPECT_TRUE(w.self->m_bLightOn); }},
        {"blinking stops at the base power", OT_LIGHT,
         [](EActionParams& a, Objects& w) {
             a.bSwitchBlinking = 1;
             ELightBlinkingParams blink;
             blink.bBlinking = 1;
             Engine.SetLightBlinkingParams(w.self, &blink);
             w.self->m_fLightPowerBase = 2.0f;
             // 0.25 plays a light caught in the dim part of a blink. Stopping has to bring back
             // the base of 2.0, or the light would stay dim.
             w.self->m_fLightPower = 0.25f;
         },
         [](Objects& w) {
             // Guards the dereference below. A failure leaves just this lambda, and the loop still
             // cleans up.
             ASSERT_NE(w.self->m_pLightBlinkingParams, nullptr);
             EXPECT_FALSE(w.self->m_pLightBlinkingParams->bBlinking);
             EXPECT_FLOAT_EQ(w.self->m_fLightPower, 2.0f);
         }},
        {"blinking starts again", OT_LIGHT,
         [](EActionParams& a, Objects& w) {
             a.bSwitchBlinking = 1;
             ELightBlinkingParams blink;
             Engine.SetLightBlinkingParams(w.self, &blink);
             w.self->m_fLightPower = 0.25f;
         },
         [](Objects& w) {
             EXPECT_TRUE(w.self->m_pLightBlinkingParams->bBlinking);
             EXPECT_FLOAT_EQ(w.self->m_fLightPower, 0.25f);
         }},
        {"teleport with my rotation stops the path", OT_MESH,
         [](EActionParams& a, Objects& w) {
             NAME(a.szTeleportObjectHere, "cel");
             a.bTeleportWithMyRotation = 1;
             // Self is given a rotation of its own; with both objects at the same default, the
             // front vectors would agree without any rotation being taken over.
             const EOrientation turned(1.0f, 0.0f, 0.0f);
             Engine.SetOrientation(w.self, &turned);
             EnableBezier(w.other);
             Engine.StartBezierMoving(w.other);
             ASSERT_TRUE(Engine.IsBezierMoving(w.other));
             w.other->m_fOcclusionTimer = 3.0f;
         },
         [](Objects& w) {
             EXPECT_EQ(w.other->m_vPosition, w.self->m_vPosition);
             EXPECT_EQ(w.other->m_vSpawnPosition, w.self->m_vPosition);
             EXPECT_NEAR(w.other->m_Orientation.m_vFront[0], w.self->m_Orientation.m_vFront[0], 1e-5f);
             EXPECT_FALSE(Engine.IsBezierMoving(w.other));
             EXPECT_FLOAT_EQ(w.other->m_fOcclusionTimer, 0.0f);
         }},
        {"one shaker does not shake twice in a row", OT_MESH,
         [](EActionParams& a, Objects&) {
             a.bShakeScreen = 1;
             a.ShortShake.bOn = 1;
         },
         [](Objects& w) {
             EXPECT_TRUE(Camera.m_Shake.bShortActive);
             EXPECT_EQ(Camera.m_Shake.vShortSource, w.self->m_vPosition);
             Camera.m_Shake.Reset();
             // The first run is still marked as running, since no motion update has ended it.
             // Clearing the flag leaves the repeated shaker as the reason why the second run does
             // not shake.
             w.self->m_bActionRunning = 0;
             EngineObject.RunAction(w.self, false);
             EXPECT_FALSE(Camera.m_Shake.bShortActive) << "the same shaker again";
             // The second object gets the same parameters, so the object that shakes is the
             // difference between the two runs.
             EActionParams b = *w.self->m_pActionParams;
             Engine.SetActionParams(w.other, &b);
             EngineObject.RunAction(w.other, false);
             EXPECT_TRUE(Camera.m_Shake.bShortActive) << "another shaker";
         }},
        {"moving on a different path", OT_MESH,
         [](EActionParams& a, Objects& w) {
             NAME(a.szStartMovingOnDifferentBezier, "b");
             EnableBezier(w.self);
         },
         [](Objects& w) {
             EXPECT_STREQ(w.self->m_BezierMovingParams.szStartNodeName, "b");
             EXPECT_TRUE(Engine.IsBezierMoving(w.self));
         }},
        {"another object made to move one lap", OT_MESH,
         [](EActionParams& a, Objects& w) {
             NAME(a.szMakeObjectMoveOnBezierObjectName, "cel");
             NAME(a.szMakeObjectMoveOnBezierBezierName, "a");
             EnableBezier(w.other);
         },
         [](Objects& w) {
             EXPECT_STREQ(w.other->m_BezierMovingParams.szStartNodeName, "a");
             // Without the loop flag the command sets one lap; the next row sets the flag and gets
             // 0, which means no limit.
             EXPECT_EQ(w.other->m_BezierMovingParams.iLaps, 1);
             EXPECT_TRUE(Engine.IsBezierMoving(w.other));
         }},
        {"another object made to move without a lap limit", OT_MESH,
         [](EActionParams& a, Objects& w) {
             NAME(a.szMakeObjectMoveOnBezierObjectName, "cel");
             NAME(a.szMakeObjectMoveOnBezierBezierName, "b");
             a.bMakeObjectMoveOnBezierLoop = 1;
             EnableBezier(w.other);
         },
         [](Objects& w) {
             EXPECT_EQ(w.other->m_BezierMovingParams.iLaps, 0);
             EXPECT_TRUE(Engine.IsBezierMoving(w.other));
         }},
        {"a missing object is said", OT_MESH,
         [](EActionParams& a, Objects&) {
             NAME(a.szMakeObjectMoveOnBezierObjectName, "nikt");
             NAME(a.szMakeObjectMoveOnBezierBezierName, "a");
         },
         [](Objects&) {
             EXPECT_TRUE(testsupport::ConsoleHas("Zmuszenie obiektu do ruchu na bezierze failed - nie ma obiektu!"));
         }},
        {"a standing path object speeds up over 2 s", OT_MESH,
         [](EActionParams& a, Objects& w) {
             a.bSwitchMovingOnAction = 1;
             EnableBezier(w.self);
         },
         [](Objects& w) {
             // The one switch works both ways: 2 is speeding up from a stand, 1 in the next row is
             // slowing down from motion.
             EXPECT_EQ(w.self->m_BezierMovingState.iSpeedRamp, 2);
             EXPECT_DOUBLE_EQ(w.self->m_BezierMovingState.dSpeedRampTime, 2.0);
         }},
        {"a moving path object slows to a stop over 2 s", OT_MESH,
         [](EActionParams& a, Objects& w) {
             a.bSwitchMovingOnAction = 1;
             EnableBezier(w.self);
             Engine.StartBezierMoving(w.self);
         },
         [](Objects& w) {
             EXPECT_EQ(w.self->m_BezierMovingState.iSpeedRamp, 1);
             EXPECT_DOUBLE_EQ(w.self->m_BezierMovingState.dSpeedRampTime, 2.0);
         }},
        {"the activation sound at the object, in its range", OT_MESH,
         [](EActionParams& a, Objects&) {
             NAME(a.szSoundsActivate, "sounds/dzwon.wav");
             // Both sounds are named, so the row shows that the action state picks one: the
             // starting state takes the activation sound, state 1 in the next row the other.
             NAME(a.szSoundsDeactivate, "sounds/cisza.wav");
             a.fSoundsRange = 50.0f;
         },
         [](Objects& w) {
             // The loop deletes all sounds after each row, so the first sound is the one this
             // action started.
             const strSound* s = SoundMgr.GetFirstSound();
             ASSERT_NE(s, nullptr);
             // The slash given in the field comes back as a backslash; the music and world names
             // below are turned the same way.
             EXPECT_STREQ(s->szWaveFileName, "sounds\\dzwon.wav");
             EXPECT_TRUE(s->b3D);
             EXPECT_FLOAT_EQ(s->fRange, 50.0f);
             EXPECT_EQ(D3DXVECTOR3(s->vPosition[0], s->vPosition[1], s->vPosition[2]), w.self->m_vPosition);
         }},
        {"the deactivation sound in the destination state", OT_MESH,
         [](EActionParams& a, Objects& w) {
             NAME(a.szSoundsActivate, "sounds/dzwon.wav");
             NAME(a.szSoundsDeactivate, "sounds/cisza.wav");
             w.self->m_bActionState = 1;
         },
         [](Objects&) {
             const strSound* s = SoundMgr.GetFirstSound();
             ASSERT_NE(s, nullptr);
             EXPECT_STREQ(s->szWaveFileName, "sounds\\cisza.wav");
         }},
        {"music", OT_MESH,
         [](EActionParams& a, Objects&) {
             NAME(a.szPlayMusic, "music/marsz.ogg");
             Settings.MusicOn = true;
         },
         [](Objects&) { EXPECT_STREQ(MainGame.m_szMusic, "music\\marsz.ogg"); }},
        {"start world", OT_MESH, [](EActionParams& a, Objects&) { NAME(a.szStartWorld, "worlds/b.w"); },
         [](Objects&) { EXPECT_STREQ(Engine.m_WorldToStart, "worlds\\b.w"); }},
        {"the camera forced to look at the object from another", OT_MESH,
         [](EActionParams& a, Objects&) {
             a.bUseCameraPositioning = 1;
             NAME(a.szCameraPositionMesh, "cel");
         },
         [](Objects& w) {
             EXPECT_EQ(Engine.m_hForcedCameraFrom, w.other);
             EXPECT_EQ(Engine.m_hForcedCameraAt, w.self);
             EXPECT_TRUE(w.self->m_bCameraForcedByAction);
             // The run's end (no motion) releases the camera it forced.
             EngineObject.UpdateActionMotion(w.self);
             EXPECT_FALSE(w.self->m_bActionRunning);
             EXPECT_EQ(Engine.m_hForcedCameraFrom, nullptr);
         }},
        {"no camera from a missing object", OT_MESH,
         [](EActionParams& a, Objects&) {
             a.bUseCameraPositioning = 1;
             NAME(a.szCameraPositionMesh, "nikt");
         },
         [](Objects& w) {
             EXPECT_EQ(Engine.m_hForcedCameraFrom, nullptr);
             EXPECT_FALSE(w.self->m_bCameraForcedByAction);
         }},
        {"positioning ramps the roll and the field of view while the camera is forced", OT_MESH,
         [](EActionParams& a, Objects&) {
             // Worked for an update of 1/8 s: 0.4 x 0.125 = 0.05 of field of view and 0.8 x 0.125
             // = 0.1 of roll. The targets are 1.0 x 0.5 = 0.5 and 0.25.
             ECameraPositioningParams& p = a.CameraPositioning;
             p.bOn = 1;
             p.fParams[0] = 0.5f;   // field-of-view factor
             p.fParams[1] = 0.4f;   // per second: 0.05 a frame
             p.fParams[3] = 0.25f;  // roll
             p.fParams[4] = 0.8f;   // per second: 0.1 a frame
             p.fParams[5] = 9.0f;
             Settings.FOV = 1.0f;
         },
         [](Objects&) {
             EXPECT_FLOAT_EQ(PostProcess.GetCoCSize(), 9.0f);
             // The run itself applies the value of entry 5, while the field of view waits for
             // UpdateCameraPositioning.
             EXPECT_FLOAT_EQ(Settings.CurrentFOV, 1.0f);
             Engine.m_bCameraForced = true;
             // The third step would reach 0.3 and is held at 0.25. The field of view goes 0.95,
             // 0.90, 0.85, 0.80 and is still short of 0.5 after four updates.
             const float roll[] = {0.1f, 0.2f, 0.25f, 0.25f};
             for (int i = 0; i < 4; ++i) {
                 EngineObject.UpdateCameraPositioning();
                 EXPECT_NEAR(EngineObject.m_fCameraRoll, roll[i], 1e-5f) << "update " << i;
                 EXPECT_NEAR(Settings.CurrentFOV, 1.0f - 0.05f * (i + 1), 1e-5f) << "update " << i;
             }
             // Released, the camera takes its own field of view and no roll again.
             Engine.m_bCameraForced = false;
             EngineObject.UpdateCameraPositioning();
             EXPECT_FLOAT_EQ(Settings.CurrentFOV, 1.0f);
             EXPECT_FLOAT_EQ(EngineObject.m_fCameraRoll, 0.0f);
             EXPECT_FLOAT_EQ(PostProcess.GetCoCSize(), 6.0f);
             EXPECT_FALSE(EngineObject.m_bCameraPositioning);
         }},
        {"positioning speeds of 0 go at once", OT_MESH,
         [](EActionParams& a, Objects&) {
             // Entries 1 and 4 stay at their default of 0, so a single update jumps to the
             // targets. The 0.5 expected below relies on a restored FOV of 1.
             a.CameraPositioning.bOn = 1;
             a.CameraPositioning.fParams[0] = 0.5f;
             a.CameraPositioning.fParams[3] = 0.25f;
         },
         [](Objects&) {
             Engine.m_bCameraForced = true;
             EngineObject.UpdateCameraPositioning();
             EXPECT_FLOAT_EQ(EngineObject.m_fCameraRoll, 0.25f);
             EXPECT_FLOAT_EQ(Settings.CurrentFOV, 0.5f);
         }},
    };
    testsupport::ScopedSettings start;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The rows overwrite settings freely and expect the starting values, such as a time speed
        // of 1 right after the row that set 0.5.
        start.Restore();
        Camera.SetFarZ(1000.0f);
        Console.ClearOutput();
        Objects w;
        w.self =
            Add(r.selfType, "akcja", D3DXVECTOR3(10, 0, 0), OBJECT_FLAG_VISIBLE, r.selfType == OT_MESH ? "box.x" : "");
        w.other = Mesh("cel", D3DXVECTOR3(50, 0, 0));
        ASSERT_TRUE(w.self && w.other);
        EActionParams a;
        // Arms the block ahead of setup, so rows fill in just their own fields.
        a.bActionOn = 1;
        r.setup(a, w);
        Engine.SetActionParams(w.self, &a);
        EngineObject.RunAction(w.self, false);
        r.check(w);
        Engine.ForceCameraToLook(nullptr, nullptr);
        // Has to precede the update below: with the camera released, UpdateCameraPositioning takes
        // back roll and field of view, which keeps a positioning row from leaking into the next.
        Engine.m_bCameraForced = false;
        EngineObject.UpdateCameraPositioning();
        Engine.m_WorldToStart[0] = '\0';
        Camera.m_Shake.Reset();
        EngineObject.OnEnterWorld();  // forgets the last shaker
        SoundMgr.DeleteAllSounds();
        // These are the sectors the rows use; a row with another sector number needs it added
        // here.
        for (int s : {3, 5}) EngineObject.SetSectorHidden(s, false);
        // Both go before the next row, which creates objects of the same names; commands such as
        // the teleport find their object by name.
        Engine.DeleteObject(w.self);
        Engine.DeleteObject(w.other);
    }
}

}  // namespace
