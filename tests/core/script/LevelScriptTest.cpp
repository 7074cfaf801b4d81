/*
 * Runs level scripts through the global game objects and checks what they leave behind. A test
 * writes script text into a temporary work directory, calls Start to load it and enter the world,
 * lets GameAI.Update make a pass over the actions, and then reads script variables, console lines
 * or engine fields. The order matters: the file must exist before Start, and Start must come
 * before the first update. Since GameAI, Engine, Console and the rest outlive a test, the fixture
 * resets them, and tests that run several scripts also free levels and variables between them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/ActionParams.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "support/TestSupport.h"

namespace {

// Used both for the level line of the scripts and as the engine's world name; a level is selected
// only when the two match.
const char kWorld[] = "worlds\\test.w";

struct LevelScripts : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings saved;
    // Read when the fixture is constructed, before a test body can change the frame time, so
    // TearDown can put the original back.
    float savedFrameTime = Engine.m_fFrameTime;

    void TearDown() override {
        // Leaves the world that Start entered: its complaints, said once a world, are said again in the next.
        GameAI.OnExitWorld();
        // Objects such as the lamp of CommandsOnObjects belong to the global engine and would
        // otherwise be found by name in a later test.
        Engine.DeleteAllObjects();
        GameAI.FreeLevels();
        GameAI.FreeVariables();
        GameAI.m_bScriptsEnabled = 0;
        MainGame.m_iLicznik = 0;
        Engine.m_WorldToStart[0] = '\0';
        Engine.m_szWorldName[0] = '\0';
        Engine.m_szLevelText[0] = '\0';
        Engine.m_fFrameTime = savedFrameTime;
    }
    // Loads the scripts, enters the world the level is named after and enables the scripts.
    void Start(const char* world = kWorld) {
        // A refused file name is reported once, so earlier refusals are forgotten here to let the
        // script about to load report its own.
        ForgetRefusedDataPaths();
        GameAI.Init();
        // Must precede SelectLevel, which looks for the level by this name among those Init has
        // just loaded.
        BoundedCopy(Engine.m_szWorldName, sizeof Engine.m_szWorldName, world);
        GameAI.SelectLevel();
        GameAI.OnEnterWorld();
        GameAI.m_bScriptsEnabled = 1;
        // The first frame at which Update runs scripts; one frame lower and every update in these
        // tests would do nothing.
        MainGame.m_iLicznik = GAMEAI_UPDATE_FRAME;
    }
};

// "+a" sets and "-a" unsets a variable before an update.
void Apply(const std::string& ops) {
    // Splits at white space and works from left to right, so "-a -b" is two operations and an
    // empty string is none. Any first character other than '+' unsets.
    std::istringstream in(ops);
    for (std::string op; in >> op;) {
        if (op[0] == '+')
            GameAI.SetVariable(op.c_str() + 1, nullptr);
        else
            GameAI.UnsetVariable(op.c_str() + 1, nullptr);
    }
}

// "a=1" (set) and "a=0" (not set), "n#3" (int value) and "world=name" (the requested world).
void Check(const std::string& expected, const std::string& where) {
    std::istringstream in(expected);
    for (std::string e; in >> e;) {
        // Tested first because this form also contains '=' and would otherwise be read as a
        // variable named world. The search is pinned to position 0, so only a prefix counts.
        if (e.rfind("world=", 0) == 0) {
            EXPECT_EQ(std::string(Engine.m_WorldToStart), e.substr(6)) << where;
        } else if (const size_t hash = e.find('#'); hash != std::string::npos) {
            const strzmienne* v = GameAI.FindVariable(e.substr(0, hash).c_str());
            // Guards the read of iValue below. A failure returns from Check alone: the remaining
            // expectations in the string are skipped, but the calling test goes on.
            ASSERT_NE(v, nullptr) << where << " " << e;
            EXPECT_EQ(v->iValue, std::atoi(e.c_str() + hash + 1)) << where << " " << e;
        } else {
            const size_t eq = e.find('=');
            // A variable that was never created reads as not set, so "b=0" holds both for an unset
            // b and for a missing one.
            EXPECT_EQ(GameAI.IsVariableSet(e.substr(0, eq).c_str(), nullptr), e[eq + 1] == '1') << where << " " << e;
        }
    }
}

TEST_F(LevelScripts, ConditionsAndCommands) {
    // The operations in before are applied first, then one update runs, then expect is checked.
    // State carries over from one entry to the next within a case.
    struct Update {
        const char* before;
        const char* expect;
    };
    struct Case {
        const char* what;
        const char* script;  // lines after the "level" line
        std::vector<Update> updates;
    };
    // In the inc and dec case the actions run as less, watch, count. Watch sees n before count
    // raises it, so in update 3 it still finds 2 and big stays 0; in update 4 it finds 3 and sets
    // big, and n becomes 4. In update 5 less takes 5 away, leaving -1, and count brings it to 0,
    // so dec may go below zero.
    const Case cases[] = {
        {"a condition gates the steps after it",
         "action t\nif a\nset b\n",
         {{"", "b=0"}, {"+a", "b=1"}, {"-a -b", "b=0"}}},
        {"a once-action succeeds once", "action_once t\nif a\nset b\n", {{"", "b=0"}, {"+a", "b=1"}, {"-b", "b=0"}}},
        {"steps before a failing condition still run",
         "action t\nset x\nif y\nset z\n",
         {{"", "x=1 z=0"}, {"-x +y", "x=1 z=1"}}},
        {"ifnot needs the variable to exist", "action t\nifnot a\nset b\n", {{"", "b=0"}, {"-a", "b=1"}}},
        {"an int threshold of 0 is no test", "int score\naction t\nif_int_greater 0 score\nset p\n", {{"", "p=1"}}},
        {"later actions run first; inc and dec count",
         "int n\naction count\ninc n\naction watch\nif_int_greater 2 n\nset big\naction less\nif big\ndec 5 n\n",
         {{"", "n#1 big=0"}, {"", "n#2"}, {"", "n#3 big=0"}, {"", "n#4 big=1"}, {"", "n#0"}}},
        {"a missing counter passes", "action t\nif_counter_greater 5 t\nset p\n", {{"", "p=1"}}},
        {"a counter counts the updates' frame time (2 s each)",
         "counter t\naction w\nif_counter_greater 5 t\nset p\n",
         {{"", "p=0"}, {"", "p=0"}, {"", "p=1"}, {"+t", "p=1"}}},
        {"start_world ends the run as a success",
         "action_once go\nset a\nstart_world worlds\\b.w\nset c\n",
         {{"", "a=1 c=0 world=worlds\\b.w"}, {"-a", "a=0"}}},
        {"editor actions never run",
         "editor_action e\nset x\naction f\nna_edytor\nset y\naction g\nset z\nset w\nna_edytor\n",
         {{"", "x=0 y=0 z=1 w=1"}}},  // the last na_edytor marks a step, which starts no run
        {"hostile, player and action conditions never pass",
         "action h\nifdead x\nset a\naction i\nifseenbyhostile\nset b\naction j\nifaction k\nset c\n"
         "action k\nifhostileblizejniz 50\nset d\n",
         {{"", "a=0 b=0 c=0 d=0"}}},
        {"steps of other games do nothing", "action t\nadd_hint h\nset y\n", {{"", "y=1"}}},
        {"nothing is hit", "action t\nif_hit barrel\nset y\n", {{"", "y=0"}}},
        {"steps before the first action are ignored", "set early\naction t\nset later\n", {{"", "early=0 later=1"}}},
    };
    for (const Case& c : cases) {
        dir.Write("scripts/ai/level.txt", std::string("level ") + kWorld + "\n" + c.script);
        Start();
        // At 2 s an update the counter stands at 2, 4 and 6 when its condition is tested, so it
        // passes 5 on the third update. This also fixes that the time is added before the actions
        // run.
        Engine.m_fFrameTime = 2.0f;
        int n = 0;
        for (const Update& u : c.updates) {
            // Applied between updates, so the script sees the change in the same pass that is
            // checked next.
            Apply(u.before);
            GameAI.Update();
            Check(u.expect, std::string(c.what) + ", update " + std::to_string(++n));
        }
        Engine.m_WorldToStart[0] = '\0';
        GameAI.FreeLevels();
        // The cases reuse short names such as a, b and t. A variable left set would open a
        // condition in the next case, and one left unset would satisfy an ifnot that needs it to
        // be missing.
        GameAI.FreeVariables();
    }
}

// Closes one gate at a time: first the frame number, then the enabling flag, with the other one
// open, so each is shown to stop the script alone.
TEST_F(LevelScripts, ScriptsWaitForTheirLevelFrameAndTheGame) {
    dir.Write("scripts/ai/level.txt", std::string("level ") + kWorld + "\naction t\nset ran\n");
    Start();
    MainGame.m_iLicznik = GAMEAI_UPDATE_FRAME - 1;
    GameAI.Update();
    EXPECT_FALSE(GameAI.IsVariableSet("ran", nullptr));
    MainGame.m_iLicznik = GAMEAI_UPDATE_FRAME;
    GameAI.m_bScriptsEnabled = 0;
    GameAI.Update();
    EXPECT_FALSE(GameAI.IsVariableSet("ran", nullptr));
    GameAI.m_bScriptsEnabled = 1;
    GameAI.Update();
    EXPECT_TRUE(GameAI.IsVariableSet("ran", nullptr));

    GameAI.UnsetVariable("ran", nullptr);
    // Running an action by name has a frame limit of its own. Update isn't called from here on, so
    // only the named run can set the variable again.
    MainGame.m_iLicznik = GAMEAI_RUN_BY_NAME_FRAME - 1;
    GameAI.RunScriptActionByName("T");
    EXPECT_FALSE(GameAI.IsVariableSet("ran", nullptr));
    MainGame.m_iLicznik = GAMEAI_RUN_BY_NAME_FRAME;
    GameAI.RunScriptActionByName("T");
    EXPECT_TRUE(GameAI.IsVariableSet("ran", nullptr)) << "named actions compare ignoring case";
}

// Covers which level is chosen for a world and what choosing it copies into the engine and the
// settings.
TEST_F(LevelScripts, LevelSelectionAndSettings) {
    // Files are read sorted by name, letter case ignored, so of two levels with one name the one in
    // the later file wins.
    dir.Write("scripts/ai/B_second.txt",
              "level worlds\\Test.w\nlevel_d Second\nLight_Power_Multiplier 1.5\n"
              "level_music music\\a.ogg\naction_once x\nset a\naction_once X\nset b\n");
    // Ignoring case puts a_first before B_second, so Second wins. Plain byte order would put 'B'
    // ahead of 'a' and give First.
    dir.Write("scripts/ai/a_first.txt", "level worlds\\test.w\nlevel_d First\n");
    dir.Write("scripts/ai/.hidden.txt", "level worlds\\test.w\nlevel_d Hidden\n");
    // Sorted last of all, yet not chosen, because it names a different world.
    dir.Write("scripts/ai/other.txt", "level worlds\\other.w\n");
    // Emptied before Start because the lines checked below are written while the scripts load.
    Console.ClearOutput();
    Start();
    const strai* level = GameAI.GetCurrentLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_STREQ(level->level_d, "Second");
    EXPECT_STREQ(level->szLevelMusic, "music\\a.ogg");
    // The script names no picture, so this is the default.
    EXPECT_STREQ(level->szLoadingPicture, "misc\\loading\\loading1.bmp");
    EXPECT_STREQ(Engine.m_szLevelText, "Second");
    EXPECT_STREQ(Settings.LevelDescription, "Second");
    // Keeps the spelling of the level line, although the world was entered as test.w; the two
    // match without regard to case.
    EXPECT_STREQ(Settings.runworld, "worlds\\Test.w");
    EXPECT_FLOAT_EQ(Settings.LightPowerMultiplier, 1.5f);
    // Higher indexes are newer lines. The second action_once, X, is compared with the earlier x
    // and reported as identical, since action names ignore case.
    EXPECT_STREQ(Console.GetLine(125), "Swiat: worlds\\Test.w");
    EXPECT_STREQ(Console.GetLine(126), "Porownuje X z x");
    EXPECT_STREQ(Console.GetLine(127), " *** Identyczne!");

    BoundedCopy(Engine.m_szWorldName, sizeof Engine.m_szWorldName, "worlds\\none.w");
    // A world without a level clears the current one instead of keeping the level selected before,
    // so callers must expect null.
    GameAI.SelectLevel();
    EXPECT_EQ(GameAI.GetCurrentLevel(), nullptr);
}

TEST_F(LevelScripts, ComplaintsOfARepeatingActionComeOncePerWorld) {
    dir.Write("scripts/ai/level.txt", std::string("level ") + kWorld + "\naction tie\nattach_object ghost lamp hook\n");
    Start();
    Console.ClearOutput();
    // The action repeats and no ghost object exists, so the command fails three times, yet one
    // line is expected: the slot before the newest is still empty.
    for (int i = 0; i < 3; ++i) GameAI.Update();
    EXPECT_STREQ(Console.GetLine(CONSOLE_LINES - 1), "Nie znaleziono obiektu do attachowania!");
    EXPECT_STREQ(Console.GetLine(CONSOLE_LINES - 2), "");
    GameAI.OnExitWorld();
    // The console wasn't cleared, so a second complaint pushes the first one up to CONSOLE_LINES -
    // 2, where the check looks for it.
    GameAI.Update();
    EXPECT_STREQ(Console.GetLine(CONSOLE_LINES - 2), "Nie znaleziono obiektu do attachowania!")
        << "again in the next world";
}

TEST_F(LevelScripts, LongNamesAndTextsAreCutToTheirFields) {
    const std::string longName(300, 'n');
    dir.Write("scripts/ai/level.txt", std::string("level ") + kWorld + "\naction_once " + longName + "\nprint " +
                                          std::string(300, 'p') + "\nset " + longName + "\n");
    Start();
    GameAI.Update();
    // Looks up the cut name: GAMEAI_NAME - 1 characters plus the terminator fill the field.
    EXPECT_TRUE(GameAI.IsVariableSet(std::string(GAMEAI_NAME - 1, 'n').c_str(), nullptr));
    // The list begins with what was read last, here the set line, so szSet holds that line's cut
    // name.
    const strakcje* last = GameAI.GetCurrentLevel()->pActions;
    EXPECT_EQ(std::string(last->szSet), std::string(GAMEAI_NAME - 1, 'n'));
}

TEST_F(LevelScripts, CommandsOnObjects) {
    EObjectDesc desc;
    desc.iType = OT_LIGHT;
    HOBJECT lamp = Engine.AddObject(&desc);
    BoundedCopy(lamp->m_szName, sizeof lamp->m_szName, "lamp");
    // Changed after AddObject, so the lamp stays at the origin for now; the new position takes
    // effect only with SetPosition further down.
    desc.vPosition = D3DXVECTOR3(0, 0, 100);
    Camera.SetPosition(D3DXVECTOR3(0, 0, 70));
    EActionParams action;
    action.bActionOn = 1;
    // The variable that gets set when the lamp's action runs, which makes the object_action
    // command visible to the test.
    BoundedCopy(action.szDefaultSet, sizeof action.szDefaultSet, "lamp_ran");
    Engine.SetActionParams(lamp, &action);
    dir.Write("scripts/ai/level.txt", std::string("level ") + kWorld +
                                          "\naction_once run\nobject_action lamp\nprint Lamp switched\n"
                                          "action_once near\nifmeshblizejniz 40 lamp\nset near\n"
                                          "action_once far\nifmeshdalejniz 20 lamp\nset far\n"
                                          "action_once nobody\nifmeshblizejniz 40 nobody\nset nobody\n"
                                          "action_once anim\nset_anim lamp walk\nset_anim ghost walk\n"
                                          "action_once tie\nattach_object ghost lamp hook\n");
    Start();
    Console.ClearOutput();
    GameAI.Update();
    EXPECT_TRUE(GameAI.IsVariableSet("lamp_ran", nullptr)) << "the object's action ran";
    // 70 is not within 40, so near fails, and it is beyond 20, so far passes. A distance condition
    // on an object that doesn't exist fails.
    Check("near=0 far=1 nobody=0", "the lamp is at the origin, 70 from the camera");
    // Later actions run first, so tie complains before anim and run prints last. Inside anim the
    // steps keep their script order: lamp, then ghost.
    const std::vector<std::string> expected = {"Lamp switched", "Object to set anim ghost NOT found!",
                                               "Object to set anim lamp is NOT a skinmesh!",
                                               "Nie znaleziono obiektu do attachowania!"};  // newest first
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_STREQ(Console.GetLine(CONSOLE_LINES - 1 - static_cast<int>(i)), expected[i].c_str());
    Console.ClearOutput();
    GameAI.Update();
    EXPECT_STREQ(Console.GetLine(CONSOLE_LINES - 1), "") << "the once-actions are done";

    // Moves the lamp to z = 100 with the camera still at 70, a distance of 30: nearer than 40 and
    // farther than 20, so both conditions pass.
    Engine.SetPosition(lamp, &desc.vPosition);
    GameAI.FreeLevels();
    dir.Write("scripts/ai/level.txt", std::string("level ") + kWorld +
                                          "\naction near\nifmeshblizejniz 40 lamp\nset near\n"
                                          "action far\nifmeshdalejniz 20 lamp\nset far\n"
                                          "action off\nifmeshblizejniz 1 lamp\nset untested\n");
    Start();
    GameAI.Update();
    // The action off passes although 30 is well over 1, because a limit of 1 or less switches the
    // test off.
    Check("near=1 far=1 untested=1", "the lamp 30 from the camera; a distance of 1 or less is no test");
}

TEST_F(LevelScripts, FileNamesStayInsideTheDataDirectory) {
    // Each command once with a name that leaves the data directory (refused and said once) and once
    // with one inside it (taken, its separators made backslashes).
    struct Case {
        const char* command;
        const char* outside;
        const char* inside;
    };
    // The outside names cover three ways out: climbing with "..", starting at the root and naming
    // a drive.
    const Case cases[] = {
        {"start_world", "..\\worlds\\b.w", "worlds/b.w"},
        {"music", "..\\..\\m.ogg", "music/m.ogg"},
        {"sound", "\\sounds\\s.wav", "sounds/s.wav"},
        {"ambient_sound", "C:\\sounds\\a.wav", "sounds/a.wav"},
    };
    for (const Case& c : cases) {
        for (const char* name : {c.outside, c.inside}) {
            // Compares pointers, not text; name is copied from one of the two fields, so this
            // tells which of them it is.
            const bool refused = name == c.outside;
            const std::string where = std::string(c.command) + " " + name;
            dir.Write("scripts/ai/level.txt",
                      std::string("level ") + kWorld + "\naction_once t\n" + c.command + " " + name + "\nset ran\n");
            // The start_world and ambient_sound checks expect an empty string after a refusal, so
            // nothing may be left here from the round before.
            EngineObject.m_szRequestedAmbient[0] = '\0';
            Console.ClearOutput();
            Start();
            GameAI.Update();
            // The second update gives a refused name the chance to be reported twice, which the
            // count below would catch.
            GameAI.Update();
            // Builds the form the engine is expected to store: worlds/b.w becomes worlds\b.w. The
            // outside names already use backslashes and stay as they are.
            std::string path = name;
            for (char& ch : path)
                if (ch == '/') ch = '\\';
            // Works both ways: the message must appear for an outside name and must be absent for
            // an inside one.
            EXPECT_EQ(testsupport::ConsoleHas("Refused a name outside the data directory: " + path), refused) << where;
            int refusals = 0;
            for (const std::string& line : testsupport::ConsoleLines())
                refusals += line.find("Refused a name") != std::string::npos;
            EXPECT_LE(refusals, 1) << where << ": said once";
            if (std::strcmp(c.command, "start_world") == 0) {
                EXPECT_EQ(std::string(Engine.m_WorldToStart), refused ? "" : path) << where;
                // A start_world ends the run even when its name is refused, so the set after it is
                // not reached; the sound commands let the run go on.
                EXPECT_FALSE(GameAI.IsVariableSet("ran", nullptr)) << where << ": the run still ends there";
            } else {
                EXPECT_TRUE(GameAI.IsVariableSet("ran", nullptr)) << where << ": the steps after it run";
            }
            if (std::strcmp(c.command, "ambient_sound") == 0) {
                EXPECT_EQ(std::string(EngineObject.m_szRequestedAmbient), refused ? "" : path) << where;
            }
            Engine.m_WorldToStart[0] = '\0';
            GameAI.FreeLevels();
            GameAI.FreeVariables();
        }
    }
    // TearDown doesn't touch these two fields, so the test resets them itself.
    EngineObject.m_szRequestedAmbient[0] = '\0';
    EngineObject.m_fAmbientTargetVolume = 0.0f;
}

}
