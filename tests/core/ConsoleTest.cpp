/*
 * Drives the console through command lines, script files and direct calls, then reads back the
 * screen lines, the log, the variables and the global Settings, Env and Engine that they change.
 * Both fixtures work on the one global Console, so state altered by one test can reach the next
 * unless the fixture resets it. The first fixture moves the log into a temporary folder and
 * empties the variable table; the second provides a mesh file and deletes the objects built from
 * it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "render/Env.h"
#include "core/Settings.h"
#include "support/ConsoleVariables.h"
#include "support/TestSupport.h"

namespace {

// The console logs into its start directory; these tests point it at their temporary one.
struct ConsoleFixture : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    EConsole& console = Console;
    // Copied while the fixture is constructed, which is before SetUp redirects the console, so
    // TearDown has the real start directory to go back to.
    std::string savedStart = Console.GetStartDirectory();
    void SetUp() override {
        console.SetStartDirectory(dir.Path().c_str());
        // FreeVars has to come before SetVar, or it would take "quit" away again; the variable
        // test expects to find it with value 0.
        console.FreeVars();
        console.SetVar("quit", 0.0f);
        console.ClearOutput();
    }
    void TearDown() override { console.SetStartDirectory(savedStart.c_str()); }
    // Counts line breaks, so a last line without its break would not be counted.
    size_t LogLines() const {
        const std::string log = dir.Read("!console.txt");
        size_t n = 0;
        for (char c : log) n += c == '\n';
        return n;
    }
};

TEST_F(ConsoleFixture, LongLinesWrapOnScreenAndAreLoggedOnce) {
    console.ClearOutput();
    console.Print(std::string(200, 'x').c_str());
    EXPECT_EQ(std::string(console.GetLine(125)).size(), 79u);
    EXPECT_EQ(std::string(console.GetLine(126)).size(), 79u);
    EXPECT_EQ(std::string(console.GetLine(127)).size(), 42u);
    EXPECT_EQ(LogLines(), 1u);

    console.Print("");
    EXPECT_STREQ(console.GetLine(127), "");
    EXPECT_EQ(LogLines(), 1u) << "an empty print only scrolls";

    console.Print(std::string(300, 'y').c_str());
    const std::string log = dir.Read("!console.txt");
    // 201 is the 200 characters of the first print plus its line break, and 257 is 256 characters
    // plus a break; the empty print between them adds no byte.
    EXPECT_EQ(log.size(), 201u + 257u) << "a 300-character line logs its first 256 characters";

    // Clearing first matters because the sum below runs over every screen line and would count the
    // earlier prints too.
    console.ClearOutput();
    console.Print(std::string(2000, 'z').c_str());
    int shown = 0;
    for (int i = 0; i < CONSOLE_LINES; ++i) shown += static_cast<int>(std::string(console.GetLine(i)).size());
    // 2000 characters go in and 1023 reach the screen, so a single print is cut before it is
    // wrapped.
    EXPECT_EQ(shown, 1023);
}

TEST_F(ConsoleFixture, VariablesAreFoundIgnoringCaseAndKeepTheirFirstName) {
    float v = 0.0f;
    EXPECT_TRUE(console.GetVar("quit", &v));
    EXPECT_EQ(v, 0.0f);
    console.ExecLine("a 1");
    // The second line finds the variable made by the first and changes its value to 2, but the
    // stored name stays "a".
    console.ExecLine("A 2");
    ASSERT_NE(console.FindVar("a"), nullptr);
    EXPECT_STREQ(console.FindVar("A")->name, "a");
    EXPECT_EQ(console.FindVar("a")->value, 2.0f);
    EXPECT_FALSE(console.GetVar("missing", &v));
    EXPECT_EQ(v, 0.0f);
    // DropDebug runs as a command: it prints its row of dots and leaves no variable of its own
    // behind.
    console.ExecLine("DropDebug 1");
    EXPECT_EQ(console.FindVar("DropDebug"), nullptr);
    EXPECT_STREQ(console.GetLine(127), "............");
}

TEST_F(ConsoleFixture, SettingsVariablesAndTheirConversions) {
    testsupport::ScopedSettings saved;
    struct Case {
        const char* line;
        // A lambda without captures converts to this plain function pointer; it reads the global
        // Settings when called, after the line has run.
        bool (*check)();
    };
    // Flags and integers drop the fraction, so 0.5 switches a flag off and 3.9 becomes 3, while
    // float settings keep theirs. Text that is no number counts as 0, several blanks may precede
    // the value, and a screen height of 0 is refused, leaving the old positive one.
    const Case cases[] = {
        {"DrawShadows 0.5", [] { return !Settings.DrawShadows; }},
        {"DrawShadows 3", [] { return Settings.DrawShadows; }},
        {"raporttechs abc", [] { return !Settings.raporttechs; }},
        {"Debug 2.7", [] { return Settings.Debug == 2; }},
        {"DebugLights 3.9", [] { return Settings.DebugLights == 3; }},
        {"NumApprovedLights 12", [] { return Settings.NumApprovedLights == 12; }},
        {"GlobalTimeSpeed 0.5", [] { return Settings.GlobalTimeSpeed == 0.5f; }},
        {"MuchaSpeed   7.25", [] { return Settings.MuchaSpeed == 7.25f; }},
        {"screenheight 0", [] { return Settings.screenheight > 0; }},
    };
    for (const Case& c : cases) {
        console.ExecLine(c.line);
        EXPECT_TRUE(c.check()) << c.line;
    }
}

TEST_F(ConsoleFixture, EveryOtherLineResetsFogAmbientAndSkyLight) {
    console.SetVar("Fog", 5.0f);
    console.ExecLine("anything 1");
    // Starting at -1 tells a variable that was really read as 0 from an output nobody wrote.
    float fog = -1.0f;
    EXPECT_TRUE(console.GetVar("Fog", &fog));
    EXPECT_EQ(fog, 0.0f);
    float ambient = -1.0f;
    EXPECT_TRUE(console.GetVar("Ambient", &ambient));
    EXPECT_EQ(ambient, 0.0f);
}

TEST_F(ConsoleFixture, RunworldIsStoredAtStartUpAndBoundedByItsField) {
    testsupport::ScopedSettings saved;
    dir.Write("qz.cfg", "runworld worlds\\1do1p.w\n");
    console.ExecFile("qz.cfg");
    EXPECT_STREQ(Settings.runworld, "worlds\\1do1p.w");
    // The 100-character name is dropped whole instead of being cut to fit, so the value read from
    // the script survives.
    console.ApplyVariable("runworld", std::string(100, 'w').c_str(), true);
    EXPECT_STREQ(Settings.runworld, "worlds\\1do1p.w") << "a name longer than the field is refused";
}

TEST_F(ConsoleFixture, MissingScriptDoesNothing) {
    console.ExecFile("nothing.cfg");
    // The folder is new for each test, so a missing log means that neither SetUp nor the failed
    // ExecFile printed a line into it.
    EXPECT_FALSE(dir.Exists("!console.txt"));
}

TEST_F(ConsoleFixture, BackupAtStartCopiesOnlyWhenAskedAndAlwaysDeletes) {
    dir.Write("!Console.txt", "old run\n");
    // SetUp freed the variables, so BackupConsole is not set for this first call; the second call
    // runs with it at 1.
    console.BackupConsole();
    EXPECT_FALSE(dir.Exists("!Console.txt"));
    dir.Write("!Console.txt", "old run\n");
    console.SetVar("BackupConsole", 1.0f);
    console.BackupConsole();
    EXPECT_FALSE(dir.Exists("!Console.txt"));
    bool backup = false;
    // A copy is recognised by the prefix "!Console " with its blank, which "!Console.txt" does not
    // have.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        backup |= e.path().filename().string().rfind("!Console ", 0) == 0;
    EXPECT_TRUE(backup);
}

}

namespace {

struct ConsoleEffects : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings saved;
    void SetUp() override { dir.Write("a.x", testsupport::kMeshX); }
    // Objects go first, then the settings, then the overlay line count, which is set back by a
    // command because the tests here change it through one.
    void TearDown() override {
        Engine.DeleteAllObjects();
        saved.Restore();
        Console.ExecLine("numconsolelines 5");
    }
    // The sector is assigned after the object exists, since the description passed to AddObject is
    // not given one here. The result may be null, so callers check it before use.
    HOBJECT Mesh(int sector) {
        EObjectDesc desc;
        desc.iType = OT_MESH;
        BoundedCopy(desc.szFileName, sizeof desc.szFileName, "a.x");
        HOBJECT o = Engine.AddObject(&desc);
        if (o) o->m_iSector = sector;
        return o;
    }
};

TEST_F(ConsoleEffects, VariablesActOnTheEnvironmentCameraSettingsAndObjects) {
    Console.ExecLine("Fog 10 20 30");
    uint32_t fog = 0;
    Env.GetFogColour(&fog, 0);
    // The three numbers are packed with red highest: 10, 20 and 30 are 0x0A, 0x14 and 0x1E.
    EXPECT_EQ(fog, 0x0A141Eu);
    float value = -1.0f;
    Console.GetVar("Fog", &value);
    EXPECT_EQ(value, 0.0f) << "the three-number form leaves its variable at 0";

    Console.ExecLine("FOV 1.25");
    EXPECT_FLOAT_EQ(Settings.FOV, 1.25f);
    EXPECT_FLOAT_EQ(Settings.CurrentFOV, 1.25f);

    Console.ExecLine("numconsolelines 0");
    EXPECT_EQ(Console.GetOverlayLines(), 0);

    HOBJECT five = Mesh(5);
    HOBJECT zero = Mesh(0);
    ASSERT_NE(five, nullptr);
    Console.ExecLine("SectorHide 5");
    EXPECT_TRUE(five->m_bSectorHidden);
    Console.ExecLine("SectorShow 0");
    EXPECT_TRUE(five->m_bSectorHidden) << "sector 0 is never shown or hidden";
    // The 9 does not select a sector: the object hidden in sector 5 becomes visible as well.
    Console.ExecLine("SectorShowAll 9");
    EXPECT_FALSE(five->m_bSectorHidden);
    EXPECT_FALSE(zero->m_bSectorHidden);
}

// Every numeric console variable at the ends of int, beyond them, too large for a float and "nan":
// nothing overflows (the sanitized build traps on it), what the variables store is finite, the
// integer settings saturate and the clamped values stay in their ranges.
TEST_F(ConsoleEffects, NumbersAtTheLimitsSaturateOrAreClamped) {
    // With the techniques' report and the objects' wipe-out, which the program run leaves out.
    const std::vector<const char*> kNumeric = testsupport::NumericConsoleVariables({
        "raporttechs",
        "WipeOut",
    });
    struct Value {
        const char* text;
        int32_t asInt;     // what an integer setting takes
        int32_t phase;     // the sky phase after "NieboSetFaza"
        int32_t lines;     // the overlay lines after "numconsolelines"
        uint32_t channel;  // a colour channel after "fogr"
        bool refused;      // too large for a float: the line changes nothing
    };
    // The whole numbers beyond int stop at its nearer end, "nan" counts as 0, and 1e39 is past the
    // largest float (about 3.4e38), so its line is refused.
    const Value values[] = {
        {"-2147483648", INT32_MIN, 0, 0, 0x00, false},
        {"2147483647", INT32_MAX, ENV_PHASES - 1, CONSOLE_LINES, 0xFF, false},
        {"-2147483649", INT32_MIN, 0, 0, 0x00, false},
        {"99999999999999999999", INT32_MAX, ENV_PHASES - 1, CONSOLE_LINES, 0xFF, false},
        {"nan", 0, 0, 0, 0x00, false},
        {"1e39", 0, 0, 0, 0x00, true},
    };
    for (const Value& v : values) {
        SCOPED_TRACE(v.text);
        // Each value starts from the same known state. A refused line must leave exactly these
        // figures, so without the reset the results of the previous value would show through.
        saved.Restore();
        Console.ExecLine("numconsolelines 5");
        Console.ExecLine("NieboSetFaza 3");
        Console.ExecLine("fogr 7");
        // With the table empty, GetVar succeeds below only if the line just executed created the
        // variable.
        Console.FreeVars();
        for (const char* name : kNumeric) {
            Console.ExecLine((std::string(name) + " " + v.text).c_str());
            float stored = 0.0f;
            EXPECT_EQ(Console.GetVar(name, &stored), !v.refused) << name;
            EXPECT_TRUE(std::isfinite(stored)) << name;
        }
        const int32_t kept = v.refused ? saved.Saved().Debug : v.asInt;
        EXPECT_EQ(Settings.Debug, kept);
        EXPECT_EQ(Settings.OstatniaTrasa, v.refused ? saved.Saved().OstatniaTrasa : v.asInt);
        EXPECT_EQ(Settings.DebugLights, v.refused ? saved.Saved().DebugLights : v.asInt);
        EXPECT_EQ(Settings.screenwidth, v.refused || v.asInt <= 0 ? saved.Saved().screenwidth : v.asInt)
            << "a screen of no pixels is refused";
        EXPECT_TRUE(std::isfinite(Settings.FOV) && std::isfinite(Settings.GlobalTimeSpeed));
        // The command counts phases from 1 and GetPhase from 0, so the 3 set at the start of the
        // round reads back as 2 when the value is refused.
        EXPECT_EQ(Env.GetPhase(), v.refused ? 2 : v.phase);
        EXPECT_EQ(Console.GetOverlayLines(), v.refused ? 5 : v.lines);
        float r = -1.0f;
        Env.GetFogR(&r, 0);
        EXPECT_EQ(static_cast<uint32_t>(r), v.refused ? 7u : v.channel);
    }
}

TEST_F(ConsoleEffects, WipeOutAndActionEndTheirCall) {
    // Set directly and not through ExecLine, because an ordinary line would reset Fog to 0; a 7
    // that survives shows that the command returned before that reset.
    Console.SetVar("Fog", 7.0f);
    Console.ExecLine("WipeOut 500");
    float fog = 0.0f;
    Console.GetVar("Fog", &fog);
    EXPECT_EQ(fog, 7.0f) << "Fog, Ambient and SkyLight are not reset by WipeOut";
    Console.ExecLine("Action nothing_by_this_name");
    Console.GetVar("Fog", &fog);
    EXPECT_EQ(fog, 7.0f);
}

}
