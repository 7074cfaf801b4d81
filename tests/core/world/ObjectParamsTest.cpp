/*
 * Checks how lines of parameter text become typed parameter blocks. The parser tests feed lines to
 * a local struct and compare its fields, while most ParamsFixture tests send lines through
 * ApplyObjectParamsLine to a live mesh and read the result from the object or through an Engine
 * getter. Words are taken by their position after the keyword, and the returned flag tells whether
 * the keyword was recognised, not whether anything was stored. The fixture points the global
 * Console at a temporary directory, which supplies the mesh and receives the error file.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/ObjectParams.h"
#include "render/Mesh.h"
#include "support/TestSupport.h"

namespace {

// A unit cube with one untextured material, so mesh objects are made from a mesh the loader prepares.
const char* const kBoxMesh =
    "xof 0303txt 0032\nMesh { 8; -1;-1;-1;, 1;-1;-1;, 1;1;-1;, -1;1;-1;, -1;-1;1;, 1;-1;1;, 1;1;1;, -1;1;1;;\n"
    " 4; 3;0,3,2;, 3;0,2,1;, 3;4,5,6;, 3;4,6,7;;\n"
    " MeshMaterialList { 1; 4; 0, 0, 0, 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } } }\n";

// savedStart is read while the fixture is being built, before SetUp redirects the global Console.
// Read any later, it would hold the temporary path and TearDown would restore the wrong directory.
struct ParamsFixture : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    std::string savedStart = Console.GetStartDirectory();
    void SetUp() override {
        Console.SetStartDirectory(dir.Path().c_str());
        Console.ClearOutput();
        dir.Write("box.x", kBoxMesh);
        dir.Write("!opt/prepared.txt", "");
    }
    // Objects are deleted while the start directory still points at the work directory; dir itself
    // is destroyed only after TearDown has returned.
    void TearDown() override {
        Engine.DeleteAllObjects();
        Console.SetStartDirectory(savedStart.c_str());
    }
    HOBJECT Add(int32_t type, const char* file) { return Engine.AddSimpleObject(type, file, 13, 0, nullptr, nullptr); }
};

// The bound counts the terminator, so a 32-byte field takes 31 characters and refuses 32. A
// refused copy does not truncate: it empties the field, so the earlier "old" is gone too.
TEST_F(ParamsFixture, SafeStringCopyRefusesATextOfTheBoundsLength) {
    struct Case {
        size_t length;
        bool kept;
    } const cases[] = {{0, true}, {31, true}, {32, false}, {300, false}};
    for (const Case& c : cases) {
        Console.ClearOutput();
        char field[32] = "old";
        const std::string text(c.length, 'n');
        safe_string_copy("label", sizeof field, field, text.c_str());
        EXPECT_EQ(std::string(field), c.kept ? text : std::string()) << c.length;
        EXPECT_STREQ(Console.GetLine(127), c.kept ? "" : "label") << c.length;
    }
    // Clearing the console does not touch the error file, so it holds both refusals, for 32 and
    // for 300 characters, each as a message followed by the label.
    const std::string errors = dir.Read("!error.txt");
    EXPECT_EQ(errors,
              "ERROR: safe_string_copy() Source String Too Long!\nlabel\n"
              "ERROR: safe_string_copy() Source String Too Long!\nlabel\n");
}

TEST(DeathParams, DefaultsAndTheWordsOfDeathParams1) {
    EDeathParams p;
    EXPECT_EQ(p.bEnabled, 0);
    EXPECT_EQ(p.fHitPoints, 1.0f);
    EXPECT_EQ(p.bDeathFlag6, 1);
    EXPECT_EQ(p.bDeathFlag7, 1);
    EXPECT_EQ(p.fAddSpeed[1], 64.0f);
    EXPECT_EQ(p.fExplosionPowerCoef, 1.0f);
    EXPECT_EQ(p.PaneCrash.iCount1, 24);
    EXPECT_EQ(p.PaneCrash.fParam5, 1.8f);
    EXPECT_EQ(p.ShortShake.fDuration, 4.0f);

    // The first ten words are flags and the eleventh is the hit points. The eighth word is 2 but
    // reads back as 1, because a flag records only that its word is not zero. Words six and seven
    // are 0 since those two flags default to 1, so a skipped word would show.
    ASSERT_TRUE(ApplyDeathParamsLine(&p, "death_params_1 1 1 1 0 1 0 0 2 0 1 25.5"));
    struct Case {
        const char* field;
        int value, expected;
    } const flags[] = {
        {"bEnabled", p.bEnabled, 1},
        {"bActivateObjectOnDeath", p.bActivateObjectOnDeath, 1},
        {"bPlayDeadAnim", p.bPlayDeadAnim, 1},
        {"bPlayHitAnim", p.bPlayHitAnim, 0},
        {"bDestroyObject", p.bDestroyObject, 1},
        {"bDeathFlag6", p.bDeathFlag6, 0},
        {"bDeathFlag7", p.bDeathFlag7, 0},
        {"bDeathFlag8", p.bDeathFlag8, 1},
        {"bDeathFlag9", p.bDeathFlag9, 0},
        {"bPlaySound", p.bPlaySound, 1},
    };
    for (const Case& c : flags) EXPECT_EQ(c.value, c.expected) << c.field;
    EXPECT_EQ(p.fHitPoints, 25.5f);

    // Eight words fill the sub-block in order: 3 goes to iParam0, the two zeros to bParam1 and
    // bParam2, and 1.5 up to 5.5 to fParam3 up to fParam7.
    ApplyDeathParamsLine(&p, "death_params_pane_crash_params 3 0 0 1.5 2.5 3.5 4.5 5.5");
    EXPECT_EQ(p.PaneCrash.iParam0, 3);
    EXPECT_EQ(p.PaneCrash.bParam1, 0);
    EXPECT_EQ(p.PaneCrash.fParam3, 1.5f);
    EXPECT_EQ(p.PaneCrash.fParam7, 5.5f);
    ApplyDeathParamsLine(&p, "death_params_teleport_objects_here_list 9 crate_9");
    // A line with index 10 must leave entry 9 as the line before it set it.
    ApplyDeathParamsLine(&p, "death_params_teleport_objects_here_list 10 crate_10");
    EXPECT_STREQ(p.szTeleportObjectsHere[9], "crate_9");
    ApplyDeathParamsLine(&p, "death_params_SoundName  boom.wav  ");
    EXPECT_STREQ(p.szSoundName, "boom.wav") << "the rest of the line without its outer blanks";
    EXPECT_FALSE(ApplyDeathParamsLine(&p, "action_general_opt 1"));
}

// A line's keyword is the whole first word, in any letter case; a word that only begins or extends a
// keyword sets nothing.
TEST(DeathParams, KeywordsMatchWholeWordsInAnyLetterCase) {
    const struct {
        const char* keyword;
        bool matched;
    } cases[] = {{"death_params_1", true}, {"DEATH_PARAMS_1", true},   {"Death_Params_1", true},
                 {"death_params_", false}, {"death_params_1x", false}, {"death_params", false}};
    for (const auto& c : cases) {
        // A fresh record for each case lets a rejected line be recognised by its defaults: hit
        // points 1 and bEnabled 0 instead of the 7 and 1 in the text.
        EDeathParams p;
        const std::string line = std::string(c.keyword) + " 1 0 0 0 0 0 0 0 0 0 7";
        EXPECT_EQ(ApplyDeathParamsLine(&p, line.c_str()), c.matched) << line;
        EXPECT_EQ(p.fHitPoints, c.matched ? 7.0f : 1.0f) << line;
        EXPECT_EQ(p.bEnabled, c.matched ? 1 : 0) << line;
    }
    EDeathParams p;
    EXPECT_TRUE(ApplyDeathParamsLine(&p, "DEATH_PARAMS_SOUNDNAME boom.wav"));
    EXPECT_STREQ(p.szSoundName, "boom.wav");
}

// The tested word stands second, fifth, sixth and seventh on the line. The second, bEnabled, is
// set by any non-zero value, so 2 and -1 switch it on; the last three compare with 1, so the same
// 2 and -1 leave them 0.
TEST(BezierMovingParams, WordsFiveToSevenSetTheirFlagsOnlyForExactlyOne) {
    struct Case {
        const char* word;
        int exactFlag, ordinaryFlag;
    } const cases[] = {{"1", 1, 1}, {"2", 0, 1}, {"0", 0, 0}, {"-1", 0, 1}};
    for (const Case& c : cases) {
        EBezierMovingParams p;
        const std::string line =
            std::string("bezier_moving_____params0 3 ") + c.word + " 1.5 2.5 " + c.word + " " + c.word + " " + c.word;
        ASSERT_TRUE(ApplyBezierMovingParamsLine(&p, line.c_str()));
        EXPECT_EQ(p.iLaps, 3);
        EXPECT_EQ(p.bEnabled, c.ordinaryFlag) << c.word;
        EXPECT_EQ(p.dStartPause, 1.5);
        EXPECT_EQ(p.dLapPause, 2.5);
        EXPECT_EQ(p.bStartAtLoad, c.exactFlag) << c.word;
        EXPECT_EQ(p.bParam6, c.exactFlag) << c.word;
        EXPECT_EQ(p.bBlockerSwitch, c.exactFlag) << c.word;
    }
    // Reset must undo a move in progress: the speed factor returns to 1 rather than 0, stopping at
    // blockers is on again, and the fourth rotation component is 1, as in an identity quaternion.
    EBezierMovingState s;
    s.bMoving = 1;
    s.dSpeedFactor = 0.2;
    s.Reset();
    EXPECT_EQ(s.bMoving, 0);
    EXPECT_EQ(s.dSpeedFactor, 1.0);
    EXPECT_EQ(s.bStopAtBlocker, 1);
    EXPECT_EQ(s.qStartRotation[3], 1.0f);
}

TEST(LightBlinkingParams, EveryLineStartsFromAFreshRecord) {
    ELightBlinkingParams p;
    EXPECT_EQ(p.fPowerB, 2.0f);
    EXPECT_EQ(p.fPeriod, 1.0f);
    ApplyLightBlinkingParamsLine(&p, "blinking1 1 0.5 0.1 3 0.2 0.75 0.3");
    EXPECT_EQ(p.bBlinking, 1);
    EXPECT_EQ(p.fPowerB, 3.0f);
    EXPECT_EQ(p.fPeriodRandom, 0.3f);
    // This line stops after two words, and fPowerB is the fourth. It becomes 0, neither the 3 of
    // the line before nor the default 2, so a short line does not keep defaults for what it omits.
    ApplyLightBlinkingParamsLine(&p, "blinking1 1 0.5");
    EXPECT_EQ(p.fPowerB, 0.0f) << "missing words read as 0, not as the earlier line's values";
    EXPECT_FALSE(ApplyLightBlinkingParamsLine(&p, "blinking2 1"));
}

TEST(RigidBodyParams, DefaultsAndKeywords) {
    ERigidBodyPhysicsParams p;
    EXPECT_EQ(p.fMass, 8.0f);
    EXPECT_EQ(p.bGeneral2, 1);
    EXPECT_EQ(p.bReactAfterExplosion, 1);
    EXPECT_EQ(p.fFrictionCoef, 1.0f);
    EXPECT_EQ(p.fJointParam, 1.0f);
    ApplyRigidBodyParamsLine(&p, "rigid_body_physics_general 2 12.5 0");
    EXPECT_EQ(p.iPhysicsType, 2);
    EXPECT_EQ(p.fMass, 12.5f);
    EXPECT_EQ(p.bGeneral2, 0);
    ApplyRigidBodyParamsLine(&p, "rigid_body_physics_collision_sound 0.5 crash.wav");
    EXPECT_EQ(p.fCollisionSoundParam, 0.5f);
    EXPECT_STREQ(p.szCollisionSound, "crash.wav");
    // The numbered keyword counts from 1 and the list keyword from 0: "_1 wall" lands in entry 0,
    // while "_list 24 fence" lands in entry 24.
    ApplyRigidBodyParamsLine(&p, "rigid_body_physics_disable_collision_with_1 wall");
    ApplyRigidBodyParamsLine(&p, "rigid_body_physics_disable_collision_with_list 24 fence");
    // Index 25 must not disturb entry 24, which is checked below.
    ApplyRigidBodyParamsLine(&p, "rigid_body_physics_disable_collision_with_list 25 gate");
    EXPECT_STREQ(p.szDisableCollisionWith[0], "wall");
    EXPECT_STREQ(p.szDisableCollisionWith[24], "fence");
}

TEST_F(ParamsFixture, LightControlLinesBeforeTheSwitchAreLost) {
    HOBJECT mesh = Add(OT_MESH, "box.x");
    ASSERT_NE(mesh, nullptr);
    // The call returns true because the keyword is known, although the name is dropped: no light
    // control block exists until a mesh_light_control_params line with a non-zero word creates
    // one.
    EXPECT_TRUE(ApplyObjectParamsLine(mesh, "mesh_light_control2_light 3 lamp_a"));
    EXPECT_EQ(mesh->m_pLightControlParams, nullptr);
    ApplyObjectParamsLine(mesh, "mesh_light_control_params 1");
    ApplyObjectParamsLine(mesh, "mesh_light_control2_light 3 lamp_a");
    // This form carries the slot number in the keyword, so the whole rest of the line is the name
    // and may contain a blank.
    ApplyObjectParamsLine(mesh, "mesh_light_control_light0 lamp zero");
    // The object_ spelling reaches the same block as the mesh_ spelling. Of the 40 characters 31
    // are kept, unlike safe_string_copy, which would store nothing.
    ApplyObjectParamsLine(mesh, ("object_light_control2_light 4 " + std::string(40, 'x')).c_str());
    ASSERT_NE(mesh->m_pLightControlParams, nullptr);
    EXPECT_STREQ(mesh->m_pLightControlParams->szLights[3], "lamp_a");
    EXPECT_STREQ(mesh->m_pLightControlParams->szLights[0], "lamp zero");
    EXPECT_EQ(std::string(mesh->m_pLightControlParams->szLights[4]), std::string(31, 'x'))
        << "a long light name is cut to its slot";

    // An object of type OT_LIGHT gets no light control block, even from the line that creates one
    // on a mesh.
    HOBJECT light = Add(OT_LIGHT, "");
    ApplyObjectParamsLine(light, "object_light_control_params 1");
    EXPECT_EQ(light->m_pLightControlParams, nullptr);
}

TEST_F(ParamsFixture, ObjectLinesReachTheirBlocks) {
    HOBJECT mesh = Add(OT_MESH, "box.x");
    ASSERT_TRUE(ApplyObjectParamsLine(mesh, "death_params_1 1 0 0 0 0 1 1 1 1 0 40"));
    // Later lines add to the block that the death_params_1 line put on the object; the hit points
    // of 40 must survive this one and are also copied to m_fHP.
    ApplyObjectParamsLine(mesh, "death_params_SetWhenDead bridge_down");
    ASSERT_NE(mesh->m_pDeathParams, nullptr);
    EXPECT_STREQ(mesh->m_pDeathParams->szSetWhenDead, "bridge_down");
    EXPECT_EQ(mesh->m_fHP, 40.0f);

    ApplyObjectParamsLine(mesh, "blinking1 1 0 0 2 0 0.5 0");
    ASSERT_NE(mesh->m_pLightBlinkingParams, nullptr);
    EXPECT_EQ(mesh->m_pLightBlinkingParams->fPeriod, 0.5f);

    ApplyObjectParamsLine(mesh, "bezier_moving_____start_node_name  depot 1");
    EXPECT_STREQ(mesh->m_BezierMovingParams.szStartNodeName, "depot 1");

    ApplyObjectParamsLine(mesh, "rigid_body_physics_general 3 2");
    ERigidBodyPhysicsParams body;
    Engine.GetRigidBodyParams(mesh, &body);
    EXPECT_EQ(body.iPhysicsType, 3);
    // No line has set path generation values for this mesh, so the getter returns the defaults.
    PathGenerationParams path;
    Engine.GetPathGenerationParams(mesh, &path);
    EXPECT_EQ(path.fParams[2], 1536.0f);
    EXPECT_EQ(path.iParam, 2000);

    // Neither a keyword outside the parameter tables nor a null object is an error; both just
    // return false.
    EXPECT_FALSE(ApplyObjectParamsLine(mesh, "position 1 2 3"));
    EXPECT_FALSE(ApplyObjectParamsLine(nullptr, "death_params_1 1"));
}

// A parameter line reaches the one block whose table holds its first word, in any letter case, with
// every row of that word; blanks before the word or a longer word reach none.
TEST_F(ParamsFixture, AParameterLineReachesTheBlockOfItsKeyword) {
    struct Case {
        const char* line;
        bool applied;
        float hitPoints;  // of the death block, 0 when it is absent
        float blinkPeriod;
        int32_t laps;
        int32_t physicsType;
    };
    const Case cases[] = {
        {"DEATH_PARAMS_1 1 0 0 0 0 0 0 0 0 0 40", true, 40.0f, 0, 0, 0},
        {" death_params_1 1 0 0 0 0 0 0 0 0 0 40", false, 0, 0, 0, 0},
        {"death_params_1x 1 0 0 0 0 0 0 0 0 0 40", false, 0, 0, 0, 0},
        {"Blinking1 1 0 0 2 0 0.5 0", true, 0, 0.5f, 0, 0},
        {"blinking 1 0 0 2 0 0.5 0", false, 0, 0, 0, 0},
        {"bezier_moving_____PARAMS0 3", true, 0, 0, 3, 0},
        {"Rigid_Body_Physics_General 3 2", true, 0, 0, 0, 3},
        {"mesh_light_control_params", true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        HOBJECT mesh = Add(OT_MESH, "box.x");
        EXPECT_EQ(ApplyObjectParamsLine(mesh, c.line), c.applied);
        EXPECT_EQ(mesh->m_pDeathParams ? mesh->m_pDeathParams->fHitPoints : 0.0f, c.hitPoints);
        EXPECT_EQ(mesh->m_pLightBlinkingParams ? mesh->m_pLightBlinkingParams->fPeriod : 0.0f, c.blinkPeriod);
        // Laps and, further down, the physics type are compared only in the rows that set them. In
        // the other rows both sides are 0, so the object's defaults do not matter.
        EXPECT_EQ(c.laps ? mesh->m_BezierMovingParams.iLaps : 0, c.laps);
        ERigidBodyPhysicsParams body;
        Engine.GetRigidBodyParams(mesh, &body);
        EXPECT_EQ(c.physicsType ? body.iPhysicsType : 0, c.physicsType);
        // This holds even for the mesh_light_control_params row: its missing word reads as 0, and
        // a light control block whose first field is 0 is not kept.
        EXPECT_EQ(mesh->m_pLightControlParams, nullptr);
        Engine.DeleteAllObjects();
    }

    // Every row of one keyword takes its own word of the line.
    HOBJECT mesh = Add(OT_MESH, "box.x");
    // The block has to be enabled first, because the object does not keep a death block whose
    // bEnabled is 0.
    ApplyObjectParamsLine(mesh, "death_params_1 1");
    ASSERT_TRUE(ApplyObjectParamsLine(mesh, "death_params_pane_crash_params 7 1 0 2.5"));
    ASSERT_NE(mesh->m_pDeathParams, nullptr);
    EXPECT_EQ(mesh->m_pDeathParams->PaneCrash.iParam0, 7);
    EXPECT_EQ(mesh->m_pDeathParams->PaneCrash.bParam1, 1);
    EXPECT_EQ(mesh->m_pDeathParams->PaneCrash.bParam2, 0);
    EXPECT_EQ(mesh->m_pDeathParams->PaneCrash.fParam3, 2.5f);
}

}
