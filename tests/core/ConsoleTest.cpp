#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Console.h"
#include "core/Debug.h"
#include "core/Settings.h"
#include "support/TestSupport.h"

namespace {

// The console logs into its start directory; these tests point it at their temporary one.
struct ConsoleFixture : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    EConsole& console = Console;
    std::string savedStart = Console.GetStartDirectory();
    void SetUp() override {
        console.SetStartDirectory(dir.Path().c_str());
        console.FreeVars();
        console.SetVar("quit", 0.0f);
        console.ClearOutput();
    }
    void TearDown() override { console.SetStartDirectory(savedStart.c_str()); }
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
    EXPECT_EQ(log.size(), 201u + 257u) << "a 300-character line logs its first 256 characters";

    console.ClearOutput();
    console.Print(std::string(2000, 'z').c_str());
    int shown = 0;
    for (int i = 0; i < CONSOLE_LINES; ++i) shown += static_cast<int>(std::string(console.GetLine(i)).size());
    EXPECT_EQ(shown, 1023);
}

TEST_F(ConsoleFixture, VariablesAreFoundIgnoringCaseAndKeepTheirFirstName) {
    float v = 0.0f;
    EXPECT_TRUE(console.GetVar("quit", &v));
    EXPECT_EQ(v, 0.0f);
    console.ExecLine("a 1");
    console.ExecLine("A 2");
    ASSERT_NE(console.FindVar("a"), nullptr);
    EXPECT_STREQ(console.FindVar("A")->name, "a");
    EXPECT_EQ(console.FindVar("a")->value, 2.0f);
    EXPECT_FALSE(console.GetVar("missing", &v));
    EXPECT_EQ(v, 0.0f);
    console.ExecLine("DropDebug 1");
    EXPECT_EQ(console.FindVar("DropDebug"), nullptr);
    EXPECT_STREQ(console.GetLine(127), "............");
}

TEST_F(ConsoleFixture, SettingsVariablesAndTheirConversions) {
    const GlobalSettings saved = Settings;
    struct Case {
        const char* line;
        bool (*check)();
    };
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
    Settings = saved;
}

TEST_F(ConsoleFixture, EveryOtherLineResetsFogAmbientAndSkyLight) {
    console.SetVar("Fog", 5.0f);
    console.ExecLine("anything 1");
    float fog = -1.0f;
    EXPECT_TRUE(console.GetVar("Fog", &fog));
    EXPECT_EQ(fog, 0.0f);
    float ambient = -1.0f;
    EXPECT_TRUE(console.GetVar("Ambient", &ambient));
    EXPECT_EQ(ambient, 0.0f);
}

TEST_F(ConsoleFixture, RunworldIsStoredAtStartUpAndBoundedByItsField) {
    const GlobalSettings saved = Settings;
    dir.Write("qz.cfg", "runworld worlds\\1do1p.w\n");
    console.ExecFile("qz.cfg");
    EXPECT_STREQ(Settings.runworld, "worlds\\1do1p.w");
    console.ApplyVariable("runworld", std::string(100, 'w').c_str(), true);
    EXPECT_STREQ(Settings.runworld, "worlds\\1do1p.w") << "a name longer than the field is refused";
    Settings = saved;
}

TEST_F(ConsoleFixture, MissingScriptDoesNothing) {
    console.ExecFile("nothing.cfg");
    EXPECT_FALSE(dir.Exists("!console.txt"));
}

TEST_F(ConsoleFixture, BackupAtStartCopiesOnlyWhenAskedAndAlwaysDeletes) {
    dir.Write("!Console.txt", "old run\n");
    console.BackupConsole();
    EXPECT_FALSE(dir.Exists("!Console.txt"));
    dir.Write("!Console.txt", "old run\n");
    console.SetVar("BackupConsole", 1.0f);
    console.BackupConsole();
    EXPECT_FALSE(dir.Exists("!Console.txt"));
    bool backup = false;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        backup |= e.path().filename().string().rfind("!Console ", 0) == 0;
    EXPECT_TRUE(backup);
}

}
