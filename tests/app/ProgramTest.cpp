#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/ProfileWriter.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs the program in a fresh copy of the data directory with the given environment.
struct ProgramRun : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    void SetUp() override {
        fs::copy(KESTRIN_DATA_DIR, dir.Path(), fs::copy_options::recursive);
        fs::remove_all(dir.Path() / "save");
    }
    std::string Program() const { return std::string(KESTRIN_BIN_DIR) + "/app/kestrin2"; }
    int Run(const std::string& env) const {
        const std::string cmd = "cd '" + dir.Path().string() + "' && env QZ_HEADLESS=1 QZ_INSTANCE_KEY=" +
                                dir.Path().filename().string() + " " + env + " '" + Program() + "' >out.txt 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ProgramRun, BootsRunsFramesAndSaysGoodbye) {
    EXPECT_EQ(Run("QZ_QUIT_AFTER_FRAMES=120"), 0);
    const std::string log = dir.Read("!console.txt");
    EXPECT_NE(log.find("Welcome to Kestrin 2"), std::string::npos) << log;
    EXPECT_NE(log.find("Tolvanir engine out, good bye!"), std::string::npos) << log;
    const std::string video = dir.Read("save/video.cfg");
    ASSERT_EQ(video.size(), 36u);
    EXPECT_EQ(video[0], 8);
}

TEST_F(ProgramRun, DialogOrderDependsOnTheSavedGraphicsSettings) {
    // Answers that only lead into the game when the dialogs come in the expected order.
    struct Case {
        bool savedSettings;
        const char* answers;
        bool plays;
    };
    const Case cases[] = {
        {false, "ok,start", true},            // graphics options first, then the launcher
        {true, "ok,start", false},            // the launcher first: "ok" is no button of it
        {true, "options,ok,start", true},     // its options button, OK, back to the launcher
        {true, "exit", false},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir.Path() / "save");
        fs::remove(dir.Path() / "!console.txt");
        if (c.savedSettings) dir.Write("save/video.cfg", std::string("\x08\0\0\0", 4) + std::string(32, '\0'));
        EXPECT_EQ(Run(std::string("QZ_QUIT_AFTER_FRAMES=3 QZ_DIALOG_ANSWERS=") + c.answers), 0) << c.answers;
        const bool played = dir.Read("!console.txt").find("good bye") != std::string::npos;
        EXPECT_EQ(played, c.plays) << c.answers << (c.savedSettings ? " with" : " without") << " saved settings";
    }
}

TEST_F(ProgramRun, ScriptedKeyReachesTheMenuWhichTakesAScreenshot) {
    // With the front-end menu up, F8 (scan code 0x42) asks for a screenshot.
    dir.Write("qz.cfg", "screenwidth 320\nscreenheight 240\nStartMenu 1\n");
    dir.Write("keys.txt", "# F8 pressed and released\n20 key 0x42 down\n21 key 0x42 up\n");
    EXPECT_EQ(Run("QZ_QUIT_AFTER_FRAMES=40 QZ_INPUT_SCRIPT=keys.txt"), 0);
    EXPECT_EQ(dir.Read("qz_screen0000.bmp").substr(0, 2), "BM");
    EXPECT_FALSE(dir.Exists("qz_screen0001.bmp")) << "one press, one screenshot";
}

// Every numeric console variable at the lowest and the highest int in the settings script: the
// program starts, runs and quits without overflowing (the sanitized build reports any overflow on
// stderr and stops). Once as written, and once with the race world started on a small screen, so
// the world is loaded and drawn with every other value at its limit.
TEST_F(ProgramRun, ConsoleVariablesAtTheLimitsOfIntRunCleanly) {
    static const char* const kNumeric[] = {
        "HideHUD", "UpdatePhysics", "UpdateRuchMgr", "DrawPlants", "DrawCharacterTextures",
        "RaportUndefinedTextures", "RaportDoubleTextures", "DrawShadowcasterLitObjects", "DrawSkylightLitObjects",
        "DrawProjectors", "PrintShakeScreenDistance", "DrawStickMarkers", "SingleSkyLight", "DrawNotImportant",
        "DrawDetail", "UsePS30", "RecalculateSkyLightEveryFrame", "RaportVariables", "LoadOneLevelTextureOnly",
        "AddFX", "UpdateBezier", "UpdateModels", "DrawModels", "UpdateObjects", "DrawFX", "DebugPerformance",
        "DebugVM", "RecalculateCamera", "RecalculateSkyShadow", "UseSkyLight", "DrawFPS", "PrintPolygonCount",
        "DrawTransparent", "DrawAnimatedShadows", "DrawShadows", "DrawDisplace", "DrawSky", "DrawWater",
        "raportsubsets", "raporttextures", "sound", "extractusedtextures", "WireFrame", "DrawSprites", "StartMenu",
        "EnableAntialiasing", "steering", "OstatniaTrasa", "NumApprovedLights", "screenwidth", "screenheight",
        "Difficulty", "Debug", "SystemDebug", "DebugLights", "SkinmeshLightCoef", "LightPowerMultiplier",
        "SkinMeshSpeed", "GlobalTimeSpeed", "MuchaSpeed", "SectorShow", "SectorHide", "SectorShowAll", "AODepth",
        "AOIntensity", "NieboSetFaza", "BloomCone", "BloomPower", "WideScreen", "SkyLightPower", "mucha", "FOV",
        "DrawFog", "numconsolelines", "farz", "fogfar", "fognear", "fogr", "fogg", "fogb", "Fog", "ambientr",
        "ambientg", "ambientb", "ambient", "skylightr", "skylightg", "skylightb", "SkyLight", "SkyLightRotation",
        "SkyLightPitch", "LensFlareRotation", "LensFlarePitch", "Gamma", "GammaR", "GammaG", "GammaB",
    };
    const std::string base = dir.Read("qz.cfg");
    for (const char* value : {"-2147483648", "2147483647"}) {
        for (const bool raceWorld : {false, true}) {
            std::string script = base;
            for (const char* name : kNumeric) script += std::string(name) + " " + value + "\n";
            if (raceWorld) script += "StartMenu 0\nOstatniaTrasa 0\nscreenwidth 320\nscreenheight 240\n";
            // A launch race needs a career with a truck in the first slot.
            fs::remove_all(dir.Path() / "save");
            if (raceWorld) testsupport::WriteProfileFile(dir.Path(), 0, testsupport::RaceProfile());
            dir.Write("qz.cfg", script);
            fs::remove(dir.Path() / "!console.txt");
            SCOPED_TRACE(std::string(value) + (raceWorld ? " with the race world" : ""));
            EXPECT_EQ(Run("QZ_QUIT_AFTER_FRAMES=60"), 0);
            const std::string out = dir.Read("out.txt");
            EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
            EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
            const std::string log = dir.Read("!console.txt");
            // A screen of 2147483647 pixels cannot be made: the program says so and ends.
            const bool ended = log.find("good bye") != std::string::npos ||
                               (!raceWorld && out.find("No graphics mode could be set up") != std::string::npos);
            EXPECT_TRUE(ended) << log;
            if (raceWorld) {
                EXPECT_NE(log.find("StartWorld"), std::string::npos) << log;
                EXPECT_EQ(log.find("No profile with a truck"), std::string::npos) << log;
            }
        }
    }
}

TEST_F(ProgramRun, NoDirect3DShowsItsMessage) {
    EXPECT_EQ(Run("QZ_FAIL_D3D=1"), 0);
    EXPECT_NE(dir.Read("out.txt").find("DX9.0c or newer could not have been found!"), std::string::npos);
}

TEST_F(ProgramRun, SecondInstanceExitsAtOnceWithoutTouchingTheLogs) {
    const std::string key = dir.Path().filename().string();
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        const std::string k = "QZ_INSTANCE_KEY=" + key;
        if (chdir(dir.Path().c_str()) != 0) _exit(99);
        putenv(const_cast<char*>("QZ_HEADLESS=1"));
        putenv(const_cast<char*>("QZ_QUIT_AFTER_FRAMES=100000"));
        putenv(const_cast<char*>(k.c_str()));
        execl(Program().c_str(), Program().c_str(), static_cast<char*>(nullptr));
        _exit(98);
    }
    // Wait for the first instance's window (its console log shows the welcome line first).
    for (int i = 0; i < 200 && dir.Read("!console.txt").find("Welcome") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dir.Write("!error.txt", "keep me\n");
    EXPECT_EQ(Run("QZ_QUIT_AFTER_FRAMES=5"), 0);
    // The running first instance may append to its log; the second must not have deleted it.
    EXPECT_EQ(dir.Read("!error.txt").rfind("keep me\n", 0), 0u);
    kill(first, SIGTERM);
    int status = 0;
    waitpid(first, &status, 0);
}

}
