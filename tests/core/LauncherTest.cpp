/*
 * Runs the launcher and graphics options dialogs on scripted answers and checks the settings,
 * flags and files they leave behind. A test puts the settings in a known state, often writes
 * "qz.cfg", calls Answer and then runs the dialog, which takes the answers in order. Start and the
 * options button both write the chosen size into the script, but only Start stores the steering
 * and saves the key bindings; Exit and the close keystroke change no file. The graphics options
 * work differently: a change counts at once, and OK adds the saved file.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "InputFixture.h"
#include "core/D3DMain.h"
#include "core/Launcher.h"
#include "core/Settings.h"
#include "platform/d3d9/D3D9.h"
#include "platform/win32/TestControl.h"
#include "support/TestSupport.h"

namespace {

using Modes = std::vector<std::pair<int, int>>;

// The launcher and the graphics options, run headless in a temporary directory; each dialog answer
// is one user action (a control clicked, "id=N" a list entry chosen, "cancel" the close keystroke).
struct LauncherFixture : testsupport::InputFixture {
    void SetUp() override {
        InputFixture::SetUp();
        // The key bindings and the video configuration are written below "save", so the directory
        // has to exist before a dialog saves.
        std::filesystem::create_directory(dir.Path() / "save");
        // The launcher takes its list of sizes from the adapter through this object, so it must
        // exist before the dialog runs.
        g_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(g_pD3D, nullptr);
        g_bShowLauncher = g_bShowVideoOptions = g_bStartCancelled = false;
    }
    void TearDown() override {
        g_pD3D->Release();
        g_pD3D = nullptr;
        testcontrol::Reset();
        saved.Restore();
        g_bShowLauncher = g_bShowVideoOptions = g_bStartCancelled = false;
        InputFixture::TearDown();
    }
    // From the first answer on, with the adapter's modes.
    void Answer(std::vector<std::string> answers) const {
        // The reset comes first so that nothing from an earlier case lingers. Further controls,
        // such as the free disk space, therefore have to be set after this call.
        testcontrol::Reset();
        testcontrol::Get().displayModes = modes;
        testcontrol::Get().dialogAnswers = std::move(answers);
    }
    static std::vector<std::string> ListedSizes() {
        std::vector<std::string> names;
        for (int i = 0; i < g_iResolutionCount; ++i) names.emplace_back(g_ResolutionNames[i]);
        return names;
    }

    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings saved;
    // These four are listed in this order, so "1011=2" chooses 1024x768 and "1011=3" chooses
    // 1920x1080 in the tests that keep the default.
    Modes modes = {{640, 480}, {800, 600}, {1024, 768}, {1920, 1080}};
};

TEST_F(LauncherFixture, ListsTheAdapterSizesAndStartAppliesTheChosenOne) {
    struct Case {
        Modes modes;
        std::pair<int, int> current;
        std::vector<std::string> answers;
        std::vector<std::string> listed;
        std::pair<int, int> started;
    };
    // The list runs from small to large although the adapter reports the larger size first. A
    // current size in the list is preselected; 1280x1024 is not in it, so Start takes the first
    // entry, 800x600. The odd size 333x222 is not offered at all, which leaves 1920x1080 as entry
    // 1.
    const Case cases[] = {
        {{{1024, 768}, {800, 600}}, {1024, 768}, {"start"}, {"800x600", "1024x768"}, {1024, 768}},
        {{{1024, 768}, {800, 600}}, {1280, 1024}, {"start"}, {"800x600", "1024x768"}, {800, 600}},
        {{{640, 480}, {1920, 1080}, {333, 222}},
         {640, 480},
         {"1011=1", "start"},
         {"640x480", "1920x1080"},
         {1920, 1080}},
    };
    for (const Case& c : cases) {
        modes = c.modes;
        Answer(c.answers);
        Settings.screenwidth = c.current.first;
        Settings.screenheight = c.current.second;
        RunLauncherDialog(nullptr, window);
        EXPECT_EQ(ListedSizes(), c.listed);
        EXPECT_EQ(Settings.screenwidth, c.started.first);
        EXPECT_EQ(Settings.screenheight, c.started.second);
        // The scales are relative to a 1024x768 screen: 1920x1080 gives 1.875 across and 1.40625
        // down.
        EXPECT_FLOAT_EQ(Settings.ScreenScaleX, c.started.first / 1024.0f);
        EXPECT_FLOAT_EQ(Settings.ScreenScaleY, c.started.second / 768.0f);
        EXPECT_FALSE(g_bStartCancelled);
        EXPECT_FALSE(g_bShowVideoOptions || g_bShowLauncher);
    }
}

TEST_F(LauncherFixture, ControllerListAndTheSteeringChoice) {
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(dinput::AttachScriptController(i));
    // Two controllers make a list of three: entry 0 is the keyboard and entry n is controller n -
    // 1, so a steering of 2 means device 1.
    Input.Create();
    struct Case {
        int stored;
        std::vector<std::string> answers;
        int steering;
        int selectedDevice;
    };
    // The order of the cases matters. The selected device carries over from one to the next: it is
    // -1 until the fourth case selects device 1, and the last two expect to find it still there.
    const Case cases[] = {
        {3, {"exit"}, 0, -1},              // beyond the list of three entries
        {-1, {"exit"}, 0, -1},             // negative, taken as unsigned
        {2, {"exit"}, 2, -1},              // kept; Exit selects nothing
        {0, {"1013=2", "start"}, 2, 1},    // the second controller
        {2, {"1013=0", "start"}, 0, 1},    // the keyboard passes -1: the previous controller stays
        {0, {"1013=1", "options"}, 0, 1},  // the options button neither stores nor applies it
    };
    for (const Case& c : cases) {
        modes = {{1024, 768}};
        Settings.steering = c.stored;
        Answer(c.answers);
        RunLauncherDialog(nullptr, window);
        EXPECT_EQ(Settings.steering, c.steering) << c.answers[0];
        EXPECT_EQ(Input.m_iSelectedDevice, c.selectedDevice) << c.answers[0];
    }
}

TEST_F(LauncherFixture, StartRewritesTheSizeAndSteeringLinesOfTheSettingsScript) {
    // The lines differ in ways the rewrite must cope with. Names match whatever their case, a
    // carriage return and the blank line disappear, and a tab becomes a space. The third size line
    // starts with a space and is therefore not taken for one, so it keeps 640. With no controller
    // attached the steering becomes 0.
    dir.Write("qz.cfg", "ScreenWidth 640\r\nscreenheight 480\n\n screenwidth 640\nsteering 1\nStartMenu\t0\n");
    Settings.screenwidth = 640;
    Settings.screenheight = 480;
    Answer({"1011=2", "start"});
    RunLauncherDialog(nullptr, window);
    EXPECT_EQ(dir.Read("qz.cfg"), "ScreenWidth 1024\nScreenHeight 768\n screenwidth 640\nsteering 0\nStartMenu 0\n");
    // The copy made before the rewrite is removed once the new script is in place.
    EXPECT_FALSE(dir.Exists("qz.bak"));
    EXPECT_TRUE(dir.Exists("save/keys.cfg")) << "Start saves the key bindings";
    float width = 0.0f;
    ASSERT_TRUE(Console.GetVar("ScreenWidth", &width));
    EXPECT_FLOAT_EQ(width, 1024.0f) << "the lines are run at once";
    EXPECT_EQ(Settings.screenheight, 768);
}

TEST_F(LauncherFixture, WithNoSizeListedStartKeepsTheSizeLines) {
    dir.Write("qz.cfg", "ScreenWidth 320\nScreenHeight 240\nsteering 0\n");
    Settings.screenwidth = 320;
    Settings.screenheight = 240;
    // The adapter's only size is one the launcher does not offer. The list is then empty and Start
    // has no size to apply or write.
    modes = {{320, 240}};
    Answer({"start"});
    RunLauncherDialog(nullptr, window);
    EXPECT_EQ(g_iResolutionCount, 0);
    EXPECT_EQ(dir.Read("qz.cfg"), "ScreenWidth 320\nScreenHeight 240\nsteering 0\n");
    EXPECT_EQ(Settings.screenwidth, 320);
    EXPECT_EQ(Settings.screenheight, 240);
}

TEST_F(LauncherFixture, OptionsAndExitPaths) {
    struct Case {
        std::vector<std::string> answers;
        bool cancelled, showOptions;
        const char* script;
    };
    // The options button writes the chosen size just as Start does, but asks for the next dialog
    // instead of the game. An answer that matches no control ends like the close keystroke, as a
    // cancelled start.
    const Case cases[] = {
        {{"1011=3", "options"}, false, true, "ScreenWidth 1920\nScreenHeight 1080\n"},
        {{"1011=3", "exit"}, true, false, "screenwidth 640\nscreenheight 480\n"},
        {{"cancel"}, true, false, "screenwidth 640\nscreenheight 480\n"},
        {{"no such button"}, true, false, "screenwidth 640\nscreenheight 480\n"},
    };
    for (const Case& c : cases) {
        // The first case changes the script and the settings, so both are put back before each
        // run.
        dir.Write("qz.cfg", "screenwidth 640\nscreenheight 480\n");
        Settings.screenwidth = 640;
        Settings.screenheight = 480;
        g_bShowVideoOptions = false;
        Answer(c.answers);
        RunLauncherDialog(nullptr, window);
        EXPECT_EQ(g_bStartCancelled, c.cancelled) << c.answers[0];
        EXPECT_EQ(g_bShowVideoOptions, c.showOptions) << c.answers[0];
        EXPECT_EQ(dir.Read("qz.cfg"), c.script) << c.answers[0];
        EXPECT_FALSE(dir.Exists("save/keys.cfg")) << "only Start saves the key bindings";
    }
}

TEST_F(LauncherFixture, AMissingSettingsScriptIsLeftAlone) {
    // No script is written beforehand: Start must neither create one nor leave a copy, and still
    // counts as a normal start.
    Answer({"start"});
    RunLauncherDialog(nullptr, window);
    EXPECT_FALSE(dir.Exists("qz.cfg"));
    EXPECT_FALSE(dir.Exists("qz.bak"));
    EXPECT_FALSE(g_bStartCancelled);
}

// Start on a full disk: whether the disk fills during the key bindings, the copy to "qz.bak" or the
// new script, "qz.cfg" keeps every line.
TEST_F(LauncherFixture, StartOnAFullDiskLeavesTheSettingsScriptAsItWas) {
    const std::string script = "ScreenWidth 640\nScreenHeight 480\nsteering 0\nStartMenu 0\nFOV 0.8\n";
    const int64_t keys = KEYS_CFG_SIZE;  // Start saves the key bindings first
    const int64_t script64 = static_cast<int64_t>(script.size());
    // The script is 64 bytes long. With 0 bytes free not even the key bindings fit; with 10 beyond
    // them the copy breaks off; with 64 the copy just fits and the new script gets nothing; with
    // 20 more the new script breaks off in its second line, since its first takes 17.
    for (const int64_t free : {int64_t{0}, keys + 10, keys + script64, keys + script64 + 20}) {
        dir.Write("qz.cfg", script);
        Settings.screenwidth = 640;
        Settings.screenheight = 480;
        Answer({"1011=2", "start"});
        testcontrol::Get().iDiskFreeBytes = free;
        RunLauncherDialog(nullptr, window);
        // A value of -1 lifts the limit, so that it covers the dialog run and nothing else.
        testcontrol::Get().iDiskFreeBytes = -1;
        EXPECT_EQ(dir.Read("qz.cfg"), script) << free << " bytes free";
        // A half-written new script must not stay behind under its temporary name.
        EXPECT_FALSE(dir.Exists("qz.cfg.tmp"));
    }
}

TEST_F(LauncherFixture, AReadOnlySettingsScriptIsNotReplaced) {
    const std::string script = "ScreenWidth 640\nScreenHeight 480\n";
    dir.Write("qz.cfg", script);
    const std::filesystem::path path = dir.Path() / "qz.cfg";
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    Settings.screenwidth = 640;
    Settings.screenheight = 480;
    Answer({"1011=2", "start"});
    RunLauncherDialog(nullptr, window);
    // The file is made writable again before the checks, so a failing one cannot leave it
    // read-only in the temporary directory.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(dir.Read("qz.cfg"), script);
    EXPECT_EQ(dir.Read("qz.bak"), script) << "the copy stays when the script cannot be written";
}

TEST_F(LauncherFixture, TheRewriteKeepsTheBytesOfALineAfterANulByte) {
    // Built by count, because a literal holding just a NUL would convert to an empty string.
    const std::string nul(1, '\0');
    // A NUL must not end a line early: the text behind it survives, and its tab still turns into a
    // space as elsewhere. The script has no height line and the rewrite does not add one.
    dir.Write("qz.cfg", "FOV 0.8" + nul + "\tkept\nscreenwidth 640\n" + nul + "x\n");
    Settings.screenwidth = 640;
    Settings.screenheight = 480;
    Answer({"1011=2", "start"});
    RunLauncherDialog(nullptr, window);
    EXPECT_EQ(dir.Read("qz.cfg"), "FOV 0.8" + nul + " kept\nScreenWidth 1024\n" + nul + "x\n");
}

TEST_F(LauncherFixture, GraphicsOptionsFollowTheirRules) {
    struct Flags {
        // In the cases below, 1005 toggles ps30, 1006 post, 1007 reduce, 1008 shadows and 1013
        // carShadows. The last flag has no control of its own: it is true when ps30 is on and
        // reduce is off.
        bool ps30, post, shadows, carShadows, reduce, highDetail;
    };
    struct Case {
        std::vector<std::string> answers;
        Flags expected;
    };
    // From shader model 3, post-processing and both shadows on.
    const Case cases[] = {
        {{"1005"}, {false, false, false, false, false, false}},
        {{"1005", "1006", "1008"}, {false, false, false, false, false, false}},  // greyed out
        {{"1005", "1005"}, {true, false, false, false, false, true}},            // enabled again, unchecked
        {{"1005", "1005", "1008", "1013"}, {true, false, true, true, false, true}},
        {{"1008"}, {true, true, false, false, false, true}},
        {{"1008", "1013"}, {true, true, false, false, false, true}},  // car shadows greyed out
        {{"1006"}, {true, false, true, true, false, true}},
        {{"1007"}, {true, true, true, true, true, false}},
        {{"1007", "1007"}, {true, true, true, true, false, true}},
    };
    for (const Case& c : cases) {
        Settings.UsePS30 = Settings.PostProcess = Settings.DrawShadows = Settings.CarShadows = true;
        Settings.ReduceObjects = false;
        // These two start at the opposite of what is expected below, which shows that the dialog
        // sets them itself, whatever was clicked.
        Settings.DepthOfField = true;
        Settings.VideoFlag14 = false;
        std::vector<std::string> answers = c.answers;
        // The scripted answers have to end the dialog; closing it this way does not undo the
        // clicks.
        answers.push_back("cancel");
        Answer(answers);
        RunVideoOptionsDialog(nullptr, window);
        const Flags& e = c.expected;
        const std::string what = c.answers.back() + " after " + std::to_string(c.answers.size());
        EXPECT_EQ(Settings.UsePS30, e.ps30) << what;
        EXPECT_EQ(Settings.PostProcess, e.post) << what;
        EXPECT_EQ(Settings.DrawShadows, e.shadows) << what;
        EXPECT_EQ(Settings.CarShadows, e.carShadows) << what;
        EXPECT_EQ(Settings.ReduceObjects, e.reduce) << what;
        EXPECT_EQ(Settings.HighDetail, e.highDetail) << what;
        EXPECT_EQ(Settings.UsePS30Passes, e.highDetail) << what;
        EXPECT_FALSE(Settings.DepthOfField);
        EXPECT_TRUE(Settings.VideoFlag14);
    }
}

TEST_F(LauncherFixture, OkSavesTheVideoConfigAndTheCloseKeystrokeDoesNot) {
    Settings.TextureQuality = Settings.ShadowQuality = 0;
    // The control numbers belong to the dialog: here 1011 is the texture quality and 1012 the
    // shadow quality, while 1011 in the launcher is the screen size.
    Answer({"1011=2", "1012=1", "ok"});
    g_bShowVideoOptions = true;
    RunVideoOptionsDialog(nullptr, window);
    EXPECT_EQ(Settings.TextureQuality, 2);
    EXPECT_EQ(Settings.ShadowQuality, 1);
    EXPECT_TRUE(g_bShowLauncher);
    EXPECT_FALSE(g_bShowVideoOptions || g_bStartCancelled);
    const std::string saved = dir.Read("save/video.cfg");
    // An ASSERT, because the checks below index into the string at fixed offsets.
    ASSERT_EQ(saved.size(), static_cast<size_t>(VIDEO_CONFIG_SIZE));
    EXPECT_EQ(saved[25], 2) << "texture quality";
    EXPECT_EQ(saved[21], 1) << "shadow quality";
    EXPECT_EQ(saved[9], 0) << "depth of field";

    // The file saved by OK is removed and the flag cleared, so that the second run has to show by
    // itself that closing returns to the launcher without saving.
    std::filesystem::remove(dir.Path() / "save" / "video.cfg");
    g_bShowLauncher = false;
    Answer({"1011=1", "cancel"});
    RunVideoOptionsDialog(nullptr, window);
    EXPECT_EQ(Settings.TextureQuality, 1) << "every change takes effect at once";
    EXPECT_TRUE(g_bShowLauncher);
    EXPECT_FALSE(g_bStartCancelled);
    EXPECT_FALSE(dir.Exists("save/video.cfg"));
}

}
