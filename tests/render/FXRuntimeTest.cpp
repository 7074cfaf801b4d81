/*
 * Follows effect particles from their start to their end: how a slot is chosen, what ends a
 * particle, how children start, and how effects hang on engine objects. Def and Sprite supply
 * definitions, Load starts the world, the AddFX calls hand out a slot, and Step advances the
 * updates that Live and the checks then look at. Slot 0 is a dummy that takes the writes of
 * callers whose effect could not start. Slots are used again, so a holder needs the particle's
 * serial besides its pointer to know that the effect is still its own.
 */
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/ActionParams.h"
#include "core/Console.h"
#include "core/EngineObject.h"
#include "core/ObjectParams.h"
#include "core/Object.h"
#include "render/FXTestSupport.h"

namespace {

using fxtest::FXFixture;

class FXRun : public FXFixture {
protected:
    // Writes the mesh file before the object that names it is added. The object belongs to Engine
    // and is removed with Engine.DeleteObject.
    HOBJECT AddMesh(const D3DXVECTOR3& at) {
        m_dir.Write("box.x", testsupport::kMeshX);
        EObjectDesc desc;
        desc.iType = OT_MESH;
        std::snprintf(desc.szFileName, sizeof desc.szFileName, "box.x");
        desc.vPosition = at;
        return Engine.AddObject(&desc);
    }
};

// A world's start leaves nothing of the effects before it: every slot, and the dummy callers write to.
TEST_F(FXRun, AWorldStartClearsEveryParticleAndTheDummy) {
    Load();
    const strFXDef sprite = Sprite();
    for (int i = 0; i < 3; ++i) ASSERT_NE(FX.AddFXFromDef(&sprite, nullptr, nullptr), nullptr);
    // Writes into the dummy as a caller would, to show that the next world start clears slot 0 as
    // well.
    FX.GetParticle(0)->m_fGravity = 5.0f;
    Load();
    for (int i = 0; i < MAX_FX_PARTICLES; ++i) {
        const strFXParticle* p = std::as_const(FX).GetParticle(i);
        EXPECT_TRUE(!p->m_bLive && !p->m_dwSerial && p->m_fGravity == 0.0f && !p->m_hTexture) << "slot " << i;
    }
}

// Most refused starts give the dummy, so a caller may write to the result unchecked. Before the
// race has started, or for a null definition, the result is null and has to be tested.
TEST_F(FXRun, StartsThatCannotHappenGiveNullOrTheDummy) {
    Load();
    strFXParticle* dummy = FX.GetParticle(0);
    struct Case {
        const char* what;
        void (*prepare)(strFXDef*);
        bool expectDummy;
    } const cases[] = {
        {"effects off", [](strFXDef*) { Settings.AddFX = false; }, true},
        {"drawing off", [](strFXDef*) { Settings.DrawFX = false; }, true},
        {"race not started", [](strFXDef*) { MainGame.m_bAnyKeyPressed = false; }, false},
        {"mesh under physics",
         [](strFXDef* d) {
             d->Type = FX_TYPE_MESH;
             d->Apply_Physics_To_Mesh = true;
         },
         true},
        {"sprite without a file", [](strFXDef* d) { d->Filename[0] = '\0'; }, true},
    };
    for (const Case& c : cases) {
        strFXDef d = Sprite();
        c.prepare(&d);
        strFXParticle* p = FX.AddFX(&d);
        EXPECT_EQ(p, c.expectDummy ? dummy : nullptr) << c.what;
        EXPECT_EQ(Live(), 0) << c.what;
        // Some cases change globals and not the definition, so these are set back before the next
        // case.
        Settings.AddFX = Settings.DrawFX = true;
        MainGame.m_bAnyKeyPressed = true;
    }
    EXPECT_EQ(FX.AddFX(nullptr), nullptr);
    EXPECT_FALSE(dummy->m_bLive);
}

TEST_F(FXRun, AFileWithoutLifeLivesThreeUpdatesAnEndlessOneUntilDeleted) {
    // The file has no Life_Time, which leaves it at 0, yet the particle is still live after three
    // updates and ends in the fourth.
    Def("blink", "Type Sprite\nFilename a.tga\n");
    Load();
    strFXParticle* p = FX.AddFXByName("blink", nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    const int slot = p->m_iIndex;
    Step(3);
    EXPECT_TRUE(FX.GetParticle(slot)->m_bLive);
    Step();
    EXPECT_FALSE(FX.GetParticle(slot)->m_bLive);

    strFXDef endless = Sprite(-1.0f);
    p = FX.AddFX(&endless);
    // Both positions are moved to 5000, well past the range of 1000 that a sprite gets when it
    // names no distance.
    p->m_vPosition = p->m_vRenderPosition = D3DXVECTOR3(0, 0, 5000);
    Step(100);
    EXPECT_TRUE(p->m_bLive) << "neither age nor distance ends it";
    FX.DeleteParticle(p);
    EXPECT_FALSE(p->m_bLive);
}

TEST_F(FXRun, AReusableParticleBeyondItsRangeIsDeleted) {
    Load();
    strFXDef d = Sprite(10.0f);
    // Both sprites stand at the same place. The first has a range of 300 and is deleted; the
    // second gives 0, which stands for a range of 1000, and stays.
    d.Pos = D3DXVECTOR3(0, 0, 400);
    d.Disappear_Distance = 300;
    strFXParticle* far = FX.AddFX(&d);
    d.Disappear_Distance = 0;
    strFXParticle* near = FX.AddFX(&d);
    Step(2);
    EXPECT_FALSE(far->m_bLive);
    EXPECT_TRUE(near->m_bLive);
    EXPECT_FLOAT_EQ(near->m_fRange, 1000.0f);
}

TEST_F(FXRun, AFullTableTakesOverTheReusableParticleNearestItsEnd) {
    Load();
    strFXDef endless = Sprite(-1.0f);
    // Slots are handed out upwards from 1, as slot 0 is the dummy. With endless particles in all
    // the others there is nothing to take over, so the next start gets the dummy.
    for (int i = 1; i < MAX_FX_PARTICLES; ++i) ASSERT_EQ(FX.AddFX(&endless)->m_iIndex, i);
    EXPECT_EQ(FX.AddFX(&endless), FX.GetParticle(0)) << "nothing reusable";

    FX.DeleteAllParticles();
    for (int i = 1; i < MAX_FX_PARTICLES; ++i) {
        // Slots 7 and 9 get a life of 1 and the others 100, so after the same steps those two have
        // the smallest share of life left. The tie goes to the lower slot.
        strFXDef d = Sprite(i == 7 || i == 9 ? 1.0f : 100.0f);
        FX.AddFX(&d);
    }
    Step(10);  // slots 7 and 9 reach the same, smallest life fraction
    strFXDef d = Sprite(5.0f);
    strFXParticle* p = FX.AddFX(&d);
    EXPECT_EQ(p->m_iIndex, 7);
    // The new life time shows that slot 7 now holds the new particle.
    EXPECT_FLOAT_EQ(p->m_fLifeTotal, 5.0f);
    EXPECT_TRUE(FX.GetParticle(9)->m_bLive);
}

TEST_F(FXRun, AtMostTwentyCappedParticlesLiveAtOnce) {
    Load();
    strFXDef d = Sprite(-1.0f);
    d.Capped = true;
    strFXParticle* first = nullptr;
    for (int i = 0; i < MAX_CAPPED_FX; ++i) {
        strFXParticle* p = FX.AddFX(&d);
        if (!first) first = p;
        ASSERT_NE(p, FX.GetParticle(0));
    }
    // The table still has free slots; it is the limit on capped particles that gives the dummy
    // here. Deleting one makes room for exactly one more.
    EXPECT_EQ(FX.AddFX(&d), FX.GetParticle(0));
    EXPECT_EQ(FX.GetCappedCount(), MAX_CAPPED_FX);
    FX.DeleteParticle(first);
    EXPECT_NE(FX.AddFX(&d), FX.GetParticle(0));
    EXPECT_EQ(FX.GetCappedCount(), MAX_CAPPED_FX);
}

TEST_F(FXRun, AnExplosionNeedsMoreThanTheThresholdAndTheRaceUnderWay) {
    Load();
    Settings.raporttechs = true;
    struct Case {
        float power;
        int frame;
        bool explodes;
    } const cases[] = {{0.001f, 300, false}, {0.0011f, 200, false}, {0.0011f, 201, true}};
    for (const Case& c : cases) {
        // The explosion is seen through its line in the report file, so the file is removed before
        // each case. If none is written, the stream stays empty and the text is not found.
        std::filesystem::remove(m_dir.Path() / "!techs.txt");
        MainGame.m_iLicznik = c.frame;
        strFXDef d;
        d.Explosion_Power = c.power;
        FX.AddFX(&d);
        std::ifstream in(m_dir.Path() / "!techs.txt");
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find("AddFX wola eksplozje") != std::string::npos, c.explodes)
            << c.power << " at frame " << c.frame;
    }
}

TEST_F(FXRun, AfterChildrenStartOnceEveryChildrenAtEachInterval) {
    // The child lives far longer than the test, so each one started is still there to be counted.
    Def("child", "Type Sprite\nFilename a.tga\nLife_Time 100\n");
    Def("once", "Life_Time -1\nAfter 0 child 0\n");
    Def("always", "Life_Time -1\nEvery 0 child\n");
    Def("far", "Life_Time -1\nDisappear_Distance 50\nPos 0 0 100\nAfter 0 child 0\n");
    Load();
    FX.AddFXByName("once", nullptr, nullptr);
    Step(5);
    // The effect and its one child.
    EXPECT_EQ(Live(), 2);
    FX.DeleteAllParticles();
    FX.AddFXByName("always", nullptr, nullptr);
    Step(5);
    // An interval of 0 starts a child in each update: the effect and five children.
    EXPECT_EQ(Live(), 6);
    FX.DeleteAllParticles();
    FX.AddFXByName("far", nullptr, nullptr);
    Step(5);
    EXPECT_EQ(Live(), 1) << "beyond its disappear distance an effect starts no children";
}

TEST_F(FXRun, ChildrenOfAMovingEffectStartWhereItIs) {
    Def("child", "Type Sprite\nFilename a.tga\nLife_Time 100\nPos 0 1 0\n");
    // At 50 units a second and 0.05 s a step the rocket moves 2.5 a step. The child is due after
    // 0.1 s, which is two steps, so it starts at z 5, with its own Pos adding 1 to y.
    Def("rocket", "Life_Time -1\nMove true\nVel 0 0 50\nAfter 0.1 child 0\n");
    Load();
    strFXParticle* rocket = FX.AddFXByName("rocket", nullptr, nullptr);
    Engine.m_fFrameTime = 0.05f;
    Step(3);
    ASSERT_EQ(Live(), 2);
    // Starts at 1 to pass over the dummy.
    for (int i = 1; i < MAX_FX_PARTICLES; ++i) {
        const strFXParticle* p = FX.GetParticle(i);
        if (!p->m_bLive || p == rocket) continue;
        EXPECT_NEAR(p->m_vPosition.y, 1.0f, 1e-4f);
        EXPECT_NEAR(p->m_vPosition.z, 5.0f, 1e-3f) << "two steps of 2.5 before the child";
    }
}

TEST_F(FXRun, AFollowingEffectSitsOnItsObjectAndOutlivesItUnattached) {
    Def("glow", "Type Sprite\nFilename a.tga\nLife_Time -1\n");
    Load();
    HOBJECT truck = AddMesh(D3DXVECTOR3(10, 0, 20));
    ASSERT_NE(truck, nullptr);
    // The mesh has no such socket, so the effect takes the object's own position and reports the
    // socket in each update.
    strFXParticle* p = FX.AddFXOnObject("glow", truck, "no_such_socket", true);
    ASSERT_NE(p, nullptr);
    Console.ClearOutput();
    Step(3);
    int messages = 0;
    for (const std::string& line : testsupport::ConsoleLines())
        messages += line.find("FX nie czyta socketa no_such_socket") != std::string::npos;
    EXPECT_EQ(messages, 3) << "once per update";
    EXPECT_EQ(p->m_vRenderPosition, D3DXVECTOR3(10, 0, 20));
    const D3DXVECTOR3 moved(11, 0, 20);
    Engine.SetPosition(truck, &moved);
    Step();
    EXPECT_EQ(p->m_vRenderPosition, moved);

    // Deleting the object only detaches a following effect: it stays live at the last position it
    // was given.
    Engine.DeleteObject(truck);
    Step();
    EXPECT_TRUE(p->m_bLive);
    EXPECT_EQ(p->m_hAttached, nullptr);
    EXPECT_EQ(p->m_vRenderPosition, moved);
}

TEST_F(FXRun, AnObjectsOwnAttachedEffectGoesWithTheObject) {
    Def("glow", "Type Sprite\nFilename a.tga\nLife_Time -1\n");
    Load();
    HOBJECT lamp = AddMesh(D3DXVECTOR3(0, 0, 10));
    MainGame.m_iLicznik = 150;
    Engine.SetAttachedFX(lamp, "glow");
    ASSERT_NE(lamp->m_pFX, nullptr);
    // The pointer is taken before the object is deleted, because it cannot be read from the lamp
    // afterwards.
    strFXParticle* p = lamp->m_pFX;
    EXPECT_TRUE(p->m_bLive);
    Engine.DeleteObject(lamp);
    EXPECT_FALSE(p->m_bLive);
}

TEST_F(FXRun, AnAttachedEffectThatEndedOfAgeLeavesItsSlotsNextEffectAlone) {
    Def("puff", "Type Sprite\nFilename a.tga\nLife_Time 0.05\n");
    Load();
    HOBJECT lamp = AddMesh(D3DXVECTOR3(0, 0, 10));
    MainGame.m_iLicznik = 150;
    Engine.SetAttachedFX(lamp, "puff");
    strFXParticle* own = lamp->m_pFX;
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(own->m_bLive);
    Step(5);
    ASSERT_FALSE(own->m_bLive);
    // The lamp still points at the slot that its ended effect has left. The new effect takes that
    // slot, so pointer and live flag alone would make it look like the lamp's.
    strFXDef d = Sprite(-1.0f);
    d.Pos = D3DXVECTOR3(5, 0, 5);
    strFXParticle* other = FX.AddFX(&d);
    ASSERT_EQ(other, own) << "the freed slot is taken again";
    Step();
    EXPECT_EQ(lamp->m_pFX, own) << "an ended effect is not started again";

    // Moving and then deleting the lamp must act on its own effect only, so the other one keeps
    // its place and stays live.
    const D3DXVECTOR3 moved(0, 0, 20);
    Engine.SetPosition(lamp, &moved);
    EXPECT_EQ(other->m_vRenderPosition, D3DXVECTOR3(5, 0, 5));
    Engine.DeleteObject(lamp);
    EXPECT_TRUE(other->m_bLive);
}

// A blinking lamp whose short effect has ended must not recolour the effect that took its slot, and
// the object step gives the lamp its own effect back; while effects are off it holds only the dummy.
TEST_F(FXRun, ABlinkingLampRecoloursOnlyItsOwnEffectAndGetsItBackOnceItEnds) {
    Def("puff", "Type Sprite\nFilename a.tga\nLife_Time 0.05\n");
    Load();
    // The object step needs its own world start, the frame time and a world marked ready; the end
    // of the test undoes this.
    EngineObject.OnEnterWorld();
    EngineObject.m_fFrameTime = Engine.m_fFrameTime;
    Engine.m_bWorldReady = true;
    MainGame.m_iLicznik = 150;
    EObjectDesc desc;
    desc.iType = OT_LIGHT;
    desc.vPosition = D3DXVECTOR3(0, 0, 10);
    HOBJECT lamp = Engine.AddObject(&desc);
    ASSERT_NE(lamp, nullptr);
    ELightBlinkingParams blink;
    blink.bBlinking = 1;
    blink.fPowerA = 0.5f;
    blink.fPowerB = 3.0f;
    blink.fPeriod = 0.01f;
    Engine.SetLightBlinkingParams(lamp, &blink);
    Engine.SetAttachedFX(lamp, "puff");
    strFXParticle* own = lamp->m_pFX;
    ASSERT_NE(own, nullptr);
    Step(5);
    ASSERT_FALSE(own->m_bLive);
    strFXDef d = Sprite(-1.0f);
    strFXParticle* other = FX.AddFX(&d);
    ASSERT_EQ(other, own) << "the freed slot is taken again";
    const D3DCOLOR otherColour = 0xFF123456u;
    other->m_dwColor = otherColour;
    // Several updates with a short period give the blinking many chances to write a colour.
    for (int i = 0; i < 20; ++i) EngineObject.UpdateBlinking(lamp);
    EXPECT_EQ(other->m_dwColor, otherColour) << "the blinking leaves another effect's colour alone";
    EActionParams a;
    a.bActionOn = 1;
    a.bSwitchBlinking = 1;
    Engine.SetActionParams(lamp, &a);
    EngineObject.RunAction(lamp, false);
    EXPECT_EQ(other->m_dwColor, otherColour) << "so does switching the blinking off";
    // Clears the running mark so that the action can be run again. The second run switches the
    // blinking back on, which the check on the new effect further down needs.
    lamp->m_bActionRunning = 0;
    EngineObject.RunAction(lamp, false);
    lamp->m_bActionRunning = 0;

    EngineObject.Update();
    // GetLive returns the particle only while the serial still matches, so this is the lamp's own
    // new effect and not the one in the old slot.
    strFXParticle* again = FX.GetLive(lamp->m_pFX, lamp->m_dwFXSerial);
    ASSERT_NE(again, nullptr) << "the lamp's own effect is attached again";
    EXPECT_NE(again, other);
    EXPECT_TRUE(other->m_bLive);
    // Zero is a marker: any other value afterwards was written by the blinking.
    again->m_dwColor = 0;
    for (int i = 0; i < 4; ++i) EngineObject.UpdateBlinking(lamp);
    EXPECT_NE(again->m_dwColor, 0u) << "and the blinking colours it";
    EXPECT_EQ(other->m_dwColor, otherColour);

    Settings.AddFX = false;
    Engine.SetAttachedFX(lamp, "puff");
    EXPECT_EQ(lamp->m_pFX, FX.GetParticle(0)) << "the dummy while effects are off";
    // This update runs while effects are off. The next one, with effects on, has to replace the
    // dummy by a real effect.
    EngineObject.Update();
    Settings.AddFX = true;
    EngineObject.Update();
    EXPECT_NE(FX.GetLive(lamp->m_pFX, lamp->m_dwFXSerial), nullptr) << "attached once effects are on";
    Engine.m_bWorldReady = false;
    EngineObject.OnExitWorld();
}

// Switching a lamp switches its attached effect with it.
TEST_F(FXRun, ALightSwitchSwitchesItsAttachedEffect) {
    Def("glow", "Type Sprite\nFilename a.tga\nLife_Time -1\n");
    Load();
    MainGame.m_iLicznik = 150;
    EObjectDesc desc;
    desc.iType = OT_LIGHT;
    HOBJECT lamp = Engine.AddObject(&desc);
    ASSERT_NE(lamp, nullptr);
    Engine.SetAttachedFX(lamp, "glow");
    strFXParticle* glow = FX.GetLive(lamp->m_pFX, lamp->m_dwFXSerial);
    ASSERT_NE(glow, nullptr);
    EActionParams a;
    a.bActionOn = 1;
    a.bSwitchLight = 1;
    Engine.SetActionParams(lamp, &a);
    // The action toggles, and the lamp starts lit, so three runs give off, on and off.
    for (const bool on : {false, true, false}) {
        EngineObject.RunAction(lamp, false);
        lamp->m_bActionRunning = 0;
        EXPECT_EQ(lamp->m_bLightOn != 0, on);
        EXPECT_EQ(glow->m_bVisible, on);
    }
    // The loop left the lamp off, and an effect attached now has to take over that state.
    Engine.SetAttachedFX(lamp, "glow");
    glow = FX.GetLive(lamp->m_pFX, lamp->m_dwFXSerial);
    ASSERT_NE(glow, nullptr);
    EXPECT_FALSE(glow->m_bVisible) << "a switched-off lamp's effect comes back dark";
}

TEST_F(FXRun, AMeshParticleOwnsItsEngineObject) {
    m_dir.Write("box.x", testsupport::kMeshX);
    Load();
    strFXDef d;
    d.Type = FX_TYPE_MESH;
    std::snprintf(d.Filename, sizeof d.Filename, "box.x");
    d.Scale = D3DXVECTOR3(2, 2, 2);
    strFXParticle* p = FX.AddFX(&d);
    ASSERT_NE(p->m_hMeshObject, nullptr);
    // The handle is kept because the check after the deletion reads the object's m_bUsed, which
    // shows whether the particle gave its object back.
    HOBJECT mesh = p->m_hMeshObject;
    EXPECT_EQ(mesh->m_dwCategory, 4u);
    EXPECT_TRUE(mesh->m_bUsed);
    FX.DeleteParticle(p);
    EXPECT_FALSE(mesh->m_bUsed);
}

TEST_F(FXRun, AMultiplyFadeInGoesFromWhiteToBlackAndStays) {
    Load();
    strFXDef d = Sprite(4.0f);
    d.Multiply = true;
    d.FadeIn_Time = 1.0f;
    strFXParticle* p = FX.AddFX(&d);
    EXPECT_EQ(p->m_dwBlendFlags, FX_BLEND_MULTIPLY);
    // The colour is worked out before the age moves on, so the first step still shows age 0. At
    // age 0.5 each byte is 255 * 0.5 = 127, or 0x7F.
    Engine.m_fFrameTime = 0.25f;
    Step();
    EXPECT_EQ(p->m_dwColor, 0xFFFFFFFFu) << "age 0";
    Step(2);
    EXPECT_EQ(p->m_dwColor, 0x7F7F7F7Fu) << "age 0.5";
    Step(3);
    const D3DCOLOR faded = p->m_dwColor;
    // At age 0.75 a byte would be 63, or 0x3F. The bound therefore also holds if the colour stops
    // at the last step inside the fade and does not reach 0.
    EXPECT_LE(faded, 0x40404040u);
    Step(2);
    EXPECT_EQ(p->m_dwColor, faded) << "after the fade-in the colour stays";
}

TEST_F(FXRun, DeletingAParticleThatIsNoneDoesNothing) {
    Load();
    strFXDef d = Sprite();
    strFXParticle* p = FX.AddFX(&d);
    // The cast picks the overload that takes a particle; the calls with a number take a slot
    // index. The values tried are null, the dummy, one past the last slot and a negative index.
    FX.DeleteParticle(static_cast<const strFXParticle*>(nullptr));
    FX.DeleteParticle(FX.GetParticle(0));
    FX.DeleteParticle(MAX_FX_PARTICLES);
    FX.DeleteParticle(-1);
    EXPECT_TRUE(p->m_bLive);
}

}  // namespace
