#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/TestControl.h"
#include "platform/win32/Win32Window.h"
#include "support/ProfileWriter.h"
#include "support/ConsoleVariables.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs the program in a fresh copy of the data directory with the given environment.
struct ProgramRun : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    void SetUp() override {
        testsupport::CopyBuiltData(KESTRIN_DATA_DIR, dir.Path());
        fs::remove_all(dir.Path() / "save");
        fs::create_directories(dir.Path() / "save");
    }
    std::string Program() const { return std::string(KESTRIN_BIN_DIR) + "/app/kestrin2"; }
    int Run(const std::string& env) const {
        return RunWithKey(dir.Path(), "QZ_INSTANCE_KEY=" + dir.Path().filename().string() + " " + env);
    }
    // The program's exit code; its stdout and stderr go to out.txt in its directory.
    int RunWithKey(const fs::path& where, const std::string& env) const {
        const std::string cmd = "cd '" + where.string() + "' && timeout 600 env QZ_HEADLESS=1 " + env + " '" +
                                Program() + "' >out.txt 2>&1";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The tests' copy of the build's data is the data of a fresh build: a game played in the build's
// data left its caches, logs, screenshots and saves there, and they stay behind.
TEST(BuiltDataCopy, LeavesOutWhatAPlayWroteThere) {
    const struct {
        const char* path;
        bool copied;
    } files[] = {
        {"qz.cfg", true},
        {"worlds/1do1p.w", true},
        {"worlds/1do1p.bzr", true},
        {"scripts/ai/level.txt", true},
        {"save/0.prf", true},
        {"Music/Gravel.ogg", true},
        {"!opt/prefabs_budynki_dom.xvx.x", false},
        {"!opt/rigid_body_physics_parameters/prefabs_luzne_beczka.txt", false},
        {"!opt/rigid_body_physics_parameters/prefabs_trasa_droga_nocenter.bin", false},
        {"worlds/1do1p.w.grs", false},
        {"WORLDS/other.W.GRS", false},
        {"!console.txt", false},
        {"!labels.txt", false},
        {"qzshot_350.png", false},
        {"qz_screen0000.bmp", false},
        {"save/keys.cfg", false},
        {"save/video.cfg", false},
        {"save/1.prf", false},
    };
    testsupport::ScopedTempDir built, copy;
    for (const auto& f : files) built.Write(f.path, f.path);
    testsupport::CopyBuiltData(built.Path(), copy.Path() / "data");
    for (const auto& f : files) {
        EXPECT_EQ(copy.Exists(std::string("data/") + f.path), f.copied) << f.path;
        if (f.copied) {
            EXPECT_EQ(copy.Read(std::string("data/") + f.path), f.path);
        }
    }
}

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
        {false, "ok,start", true},         // graphics options first, then the launcher
        {true, "ok,start", false},         // the launcher first: "ok" is no button of it
        {true, "options,ok,start", true},  // its options button, OK, back to the launcher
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
    // With the switches of the frame, the drawing and the reports, which act in a running program.
    const std::vector<const char*> kNumeric = testsupport::NumericConsoleVariables({
        "UpdateRuchMgr",
        "DrawCharacterTextures",
        "RaportUndefinedTextures",
        "RaportDoubleTextures",
        "DrawShadowcasterLitObjects",
        "DrawSkylightLitObjects",
        "DrawProjectors",
        "PrintShakeScreenDistance",
        "DrawStickMarkers",
        "SingleSkyLight",
        "DrawNotImportant",
        "DrawDetail",
        "RecalculateSkyLightEveryFrame",
        "RaportVariables",
        "LoadOneLevelTextureOnly",
        "AddFX",
        "UpdateBezier",
        "UpdateModels",
        "DrawModels",
        "UpdateObjects",
        "DrawFX",
        "DebugPerformance",
        "DebugVM",
        "RecalculateCamera",
        "RecalculateSkyShadow",
        "UseSkyLight",
        "DrawFPS",
        "PrintPolygonCount",
        "DrawTransparent",
        "DrawAnimatedShadows",
        "DrawDisplace",
        "DrawSky",
        "DrawWater",
        "raportsubsets",
        "raporttextures",
        "sound",
        "extractusedtextures",
        "WireFrame",
        "DrawSprites",
        "EnableAntialiasing",
    });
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
            const int code = Run("QZ_QUIT_AFTER_FRAMES=60");
            const std::string out = dir.Read("out.txt");
            EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
            EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
            const std::string log = dir.Read("!console.txt");
            // A screen of 2147483647 pixels cannot be made: the program says so and ends.
            const bool ended = log.find("good bye") != std::string::npos ||
                               (!raceWorld && out.find("No graphics mode could be set up") != std::string::npos);
            EXPECT_TRUE(ended) << log;
            // Some limit values reach data the sample leaves out (a missing texture ends the program).
            if (code != 0) {
                EXPECT_TRUE(out.find("The game stopped: ") != std::string::npos ||
                            out.find("No graphics mode could be set up") != std::string::npos)
                    << "a failing run says why: " << out;
            }
            if (raceWorld) {
                EXPECT_NE(log.find("StartWorld"), std::string::npos) << log;
                EXPECT_EQ(log.find("No profile with a truck"), std::string::npos) << log;
            }
        }
    }
}

TEST_F(ProgramRun, NoDirect3DShowsItsMessageAndFails) {
    EXPECT_NE(Run("QZ_FAIL_D3D=1"), 0);
    EXPECT_NE(dir.Read("out.txt").find("DX9.0c or newer could not have been found!"), std::string::npos);
}

TEST_F(ProgramRun, FailuresThatEndTheProgramSayWhyAndFail) {
    // The race world's mesh names a texture that is missing: the program ends after that frame.
    testsupport::WriteProfileFile(dir.Path(), 0, testsupport::RaceProfile());
    dir.Write("worlds/1do1p.w", "mesh box.x\n");
    dir.Write("box.x",
              "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
              " MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;;"
              " TextureFilename { \"nothere.tga\"; } } } }\n");
    EXPECT_NE(Run("QZ_QUIT_AFTER_FRAMES=400"), 0);
    EXPECT_NE(dir.Read("out.txt").find("The game stopped: texture nothere.tga does not exist (see !error.txt)."),
              std::string::npos)
        << dir.Read("out.txt");
    EXPECT_NE(dir.Read("!error.txt").find("Texture does not exist!"), std::string::npos);

    // Outside a data directory.
    testsupport::ScopedWorkDir elsewhere;
    const std::string cmd =
        "cd '" + elsewhere.Path().string() + "' && env QZ_HEADLESS=1 '" + Program() + "' >out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    const std::string expected = "No game data found in " + fs::canonical(elsewhere.Path()).string() +
                                 " (scripts\\text_keys.txt is missing): start the game in its data directory.";
    EXPECT_NE(elsewhere.Read("out.txt").find(expected), std::string::npos) << elsewhere.Read("out.txt");
    EXPECT_NE(elsewhere.Read("!error.txt").find(expected), std::string::npos);
}

TEST_F(ProgramRun, AWorldThatCannotBeLoadedSaysSoOnScreen) {
    testsupport::WriteProfileFile(dir.Path(), 0, testsupport::RaceProfile());
    fs::remove(dir.Path() / "worlds" / "1do1p.w");
    EXPECT_EQ(Run("QZ_QUIT_AFTER_FRAMES=20"), 0);
    const std::string line = "ERROR: World worlds\\1do1p.w could not be loaded!";
    EXPECT_NE(dir.Read("!console.txt").find(line), std::string::npos);
    EXPECT_NE(dir.Read("!error.txt").find(line), std::string::npos);
}

LRESULT IdleWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hWnd, message, wParam, lParam);
}

// The lock of a running copy is held here by a window of the game's class and title in the test's
// own directory, so no second process and no waiting is needed.
TEST_F(ProgramRun, OnlyOneCopyRunsInADataDirectory) {
    const fs::path locks = dir.Path() / "locks";
    fs::create_directories(locks);
    struct LocksHere {
        explicit LocksHere(const fs::path& p) { setenv("TMPDIR", p.c_str(), 1); }
        ~LocksHere() { unsetenv("TMPDIR"); }
    } locksHere(locks);
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = IdleWindowProc;
    wc.lpszClassName = "Kestrin 2";
    ASSERT_NE(RegisterClassEx(&wc), 0);
    const HWND running = CreateWindowEx(0, "Kestrin 2", "Kestrin 2", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                        GetModuleHandle(nullptr), nullptr);
    ASSERT_NE(running, nullptr);
    const std::string env =
        "TMPDIR='" + locks.string() + "' QZ_INSTANCE_KEY=" + testcontrol::Get().instanceKey + " QZ_QUIT_AFTER_FRAMES=5";

    dir.Write("!error.txt", "keep me\n");
    EXPECT_NE(RunWithKey(dir.Path(), env), 0) << "refused";
    EXPECT_EQ(dir.Read("!error.txt"), "keep me\n") << "the running copy's logs are left alone";
    EXPECT_EQ(dir.Read("out.txt"),
              "Another copy of Kestrin 2 is already running in " + fs::canonical(dir.Path()).string() + ".\n");

    // Another copy of the data runs beside it, and leaves no lock file behind.
    const fs::path other = dir.Path() / "copy";
    testsupport::CopyBuiltData(KESTRIN_DATA_DIR, other);
    const size_t before = std::distance(fs::directory_iterator(locks), fs::directory_iterator());
    EXPECT_EQ(RunWithKey(other, env), 0) << dir.Read("copy/out.txt");
    EXPECT_NE(dir.Read("copy/!console.txt").find("good bye"), std::string::npos);
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(locks), fs::directory_iterator())), before);

    DestroyWindow(running);
    EXPECT_TRUE(fs::is_empty(locks)) << "the window's lock file goes with it";
}

}

namespace {

// The launch race of the sample driver: the truck is built at level frame 100 and the world shown
// from frame 209; without a profile the front end opens instead.
TEST_F(ProgramRun, LaunchRaceBuildsTheTruckOrOpensTheFrontEnd) {
    dir.Write("qz.cfg", "screenwidth 320\nscreenheight 240\nStartMenu 0\nOstatniaTrasa 0\nDebugDriving 1\n");
    fs::copy_file(std::string(KESTRIN_DATA_DIR) + "/save/0.prf", dir.Path() / "save" / "0.prf",
                  fs::copy_options::overwrite_existing);
    ASSERT_EQ(Run("QZ_QUIT_AFTER_FRAMES=260"), 0);
    std::string log = dir.Read("!console.txt");
    EXPECT_NE(log.find("Gear 0 at"), std::string::npos) << "the truck shifted into neutral: " << log;
    EXPECT_EQ(log.find("No truck selected"), std::string::npos) << log;
    EXPECT_EQ(log.find("No profile with a truck"), std::string::npos) << log;

    fs::remove(dir.Path() / "save" / "0.prf");
    fs::remove(dir.Path() / "!console.txt");
    ASSERT_EQ(Run("QZ_QUIT_AFTER_FRAMES=5"), 0);
    log = dir.Read("!console.txt");
    EXPECT_NE(log.find("No profile with a truck to race with: opening the menu"), std::string::npos) << log;
}

// Caches cut short by a full disk or a killed run (optimised meshes, cooked meshes, inertia tensors,
// plants) are deleted and built again at the next start, and the world looks as it did.
TEST_F(ProgramRun, CachesCutShortAreBuiltAgainAndTheWorldLooksTheSame) {
    // No console lines on screen: the second run rightly reports the caches it deletes, and the
    // picture compares the world alone.
    dir.Write("qz.cfg", "screenwidth 320\nscreenheight 240\nStartMenu 0\nOstatniaTrasa 0\nnumconsolelines 0\n");
    fs::copy_file(std::string(KESTRIN_DATA_DIR) + "/save/0.prf", dir.Path() / "save" / "0.prf",
                  fs::copy_options::overwrite_existing);
    const std::string env = "QZ_FIXED_FRAME_MS=20 QZ_QUIT_AFTER_FRAMES=252 QZ_SCREENSHOT_AT=250";
    ASSERT_EQ(Run(env), 0);
    const std::string shot = dir.Read("qzshot_250.png");
    ASSERT_FALSE(shot.empty());

    std::vector<std::pair<fs::path, uintmax_t>> caches;
    for (const auto& e : fs::recursive_directory_iterator(dir.Path() / "!opt"))
        if (e.is_regular_file()) caches.emplace_back(e.path(), e.file_size());
    for (const auto& e : fs::directory_iterator(dir.Path() / "worlds"))
        if (e.path().extension() == ".grs") caches.emplace_back(e.path(), e.file_size());
    ASSERT_GT(caches.size(), 10u);
    bool plants = false, tensors = false, cooked = false;
    for (size_t i = 0; i < caches.size(); ++i) {
        const fs::path& p = caches[i].first;
        plants = plants || p.extension() == ".grs";
        tensors = tensors || p.extension() == ".txt";
        cooked = cooked || p.extension() == ".bin";
        fs::resize_file(p, i % 3 == 0 ? 0 : caches[i].second / 2);
    }
    EXPECT_TRUE(plants && tensors && cooked) << "every kind of cache was written";
    fs::remove(dir.Path() / "qzshot_250.png");
    fs::remove(dir.Path() / "!console.txt");

    ASSERT_EQ(Run(env), 0);
    EXPECT_TRUE(dir.Read("qzshot_250.png") == shot) << "the world looks as it did";
    for (const auto& [path, size] : caches) EXPECT_EQ(fs::file_size(path), size) << path;
    const std::string log = dir.Read("!console.txt");
    EXPECT_NE(log.find("Damaged cache file deleted"), std::string::npos) << log;
    EXPECT_EQ(log.find("createTriangleMesh() failed"), std::string::npos) << log;
}

// A tap of Escape shorter than a frame (pressed and released between two frames, as at a low frame
// rate) opens the pause menu: F8 then takes a screenshot, which only the menu does. The tap comes
// after the level start's fly-by, which holds the camera and ignores the player's keys until frame
// 330 or so.
TEST_F(ProgramRun, ATapOfEscapeShorterThanAFrameOpensThePauseMenu) {
    dir.Write("qz.cfg", "screenwidth 320\nscreenheight 240\nStartMenu 0\nOstatniaTrasa 0\n");
    fs::copy_file(std::string(KESTRIN_DATA_DIR) + "/save/0.prf", dir.Path() / "save" / "0.prf",
                  fs::copy_options::overwrite_existing);
    dir.Write("keys.txt", "360 key 1 down\n360 key 1 up\n370 key 0x42 down\n371 key 0x42 up\n");
    ASSERT_EQ(Run("QZ_FIXED_FRAME_MS=20 QZ_QUIT_AFTER_FRAMES=375 QZ_INPUT_SCRIPT=keys.txt"), 0);
    EXPECT_TRUE(dir.Exists("qz_screen0000.bmp")) << "the pause menu did not open";
}

// Hostile data folders start, play the sample race and stop normally: folders holding links back
// into their own tree (two per level, which the folder walks once followed without end) and a road
// texture description whose numbers are zero, negative, too large for a float or for a double.
struct HostileData {
    const char* name;
    std::function<void(const fs::path& data)> prepare;
};

void LinkedAnimations(const fs::path& data) {
    const fs::path animations = data / "models/ludzik/animations";
    fs::create_directory_symlink("..", animations / "up");
    fs::create_directory_symlink(".", animations / "self");
    fs::create_directories(animations / "more");
    fs::create_directory_symlink("..", animations / "more/up");
    fs::create_directory_symlink("../..", animations / "more/top");
}

void LinkedDataFolder(const fs::path& data) {
    fs::create_directory_symlink(".", data / "loop");
    fs::create_directory_symlink("..", data / "scripts/back");
    fs::create_directory_symlink("../..", data / "scripts/ai/top");
}

void HostileRoadDescription(const fs::path& data) {
    std::string road =
        "texture droga.tga\ncement\npriority\nnormal droga.tga\ndetail droga.tga\n"
        "Multitexture_R droga.tga\nMultitexture_G zwir.tga\nwater\nspecular 1e30 -1e30\n"
        "water_color 99999999999 -5 nan\n";
    const char* const keys[] = {
        "texture_density", "detail_density",  "Multitexture_Density_R", "Multitexture_Density_G",
        "appear_distance", "bump_height",     "normal_density",         "lava_map_coef",
        "lava_speed_up",   "lava_speed_down", "water_height",           "water_transparent",
        "water_fog_far",   "water_fog_near",  "add_water_density",      "animation_speed"};
    const char* const values[] = {"0", "-3.5", "3e38", "1e300", "1e999", "nan"};
    int i = 0;
    for (const char* k : keys) road += std::string(k) + " " + values[i++ % 6] + "\n";
    std::ofstream(data / "scripts/textures/road.txt") << road << "\n";
}

void PrintTo(const HostileData& d, std::ostream* os) { *os << d.name; }

struct HostileDataRun : ProgramRun, ::testing::WithParamInterface<HostileData> {};

TEST_P(HostileDataRun, StartsPlaysTheSampleRaceAndStops) {
    GetParam().prepare(dir.Path());
    dir.Write("qz.cfg", "screenwidth 320\nscreenheight 240\nStartMenu 0\nOstatniaTrasa 0\nDebugDriving 1\n");
    fs::copy_file(std::string(KESTRIN_DATA_DIR) + "/save/0.prf", dir.Path() / "save" / "0.prf",
                  fs::copy_options::overwrite_existing);
    // The start key, then the throttle held.
    dir.Write("keys.txt", "215 key 0x1C down\n216 key 0x1C up\n217 key 200 down\n");
    ASSERT_EQ(Run("QZ_FIXED_FRAME_MS=20 QZ_QUIT_AFTER_FRAMES=300 QZ_INPUT_SCRIPT=keys.txt"), 0) << dir.Read("out.txt");
    const std::string log = dir.Read("!console.txt");
    EXPECT_NE(log.find("Gear 0 at"), std::string::npos) << "the truck was built and drives: " << log;
    EXPECT_NE(log.find("good bye"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileDataRun,
                         ::testing::Values(HostileData{"LinkedAnimations", LinkedAnimations},
                                           HostileData{"LinkedDataFolder", LinkedDataFolder},
                                           HostileData{"HostileRoadDescription", HostileRoadDescription}),
                         [](const ::testing::TestParamInfo<HostileData>& info) { return info.param.name; });

}  // namespace

namespace {

// The README's headless run of the sample race on a 40 ms clock, held a little longer: the truck drives into
// the roadworks and sets off the fuel drum, whose blast smashes the crate stack beside the road; the
// console log tells it all, while the screen shows no console line and no texture lacks its normal
// map.
TEST_F(ProgramRun, TheSampleRaceDrivesIntoTheRoadworksAndSetsOffTheFuelDrum) {
    fs::copy_file(fs::path(KESTRIN_DATA_DIR) / "save" / "0.prf", dir.Path() / "save" / "0.prf");
    const std::string settings = dir.Read("qz.cfg");
    EXPECT_NE(settings.find("numconsolelines 0"), std::string::npos) << "the player sees no console lines";
    dir.Write("qz.cfg", "screenwidth 320\nscreenheight 240\n" + settings.substr(settings.find("steering")));
    dir.Write("keys.txt", "260 key 0x1C down\n261 key 0x1C up\n262 key 200 down\n");
    EXPECT_EQ(Run("QZ_FIXED_FRAME_MS=40 QZ_QUIT_AFTER_FRAMES=640 QZ_INPUT_SCRIPT=keys.txt QZ_DISPLAY_MODES=320x240"),
              0);
    const std::string log = dir.Read("!console.txt");
    size_t at = 0;
    for (const char* line :
         {"Wyscig: Piasek1 - Miasto1", "Race started", "Beczka z paliwem wybuchla!", "Skrzynie rozbite!"}) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " in order in\n" << log;
        if (found != std::string::npos) at = found;
    }
    for (const char* fault : {"brak normala", "not found", "nie ma", "FAILED", "Can't read socket"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << " in\n" << log;
}

}  // namespace
