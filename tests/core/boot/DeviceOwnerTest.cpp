/*
 * Tests the object that owns the Direct3D device: its video settings file, the choice of a depth
 * format, device creation with its fallbacks, loss and reset, screenshots, and the engine services
 * started and stopped with it. The platform layer simulates failures through counters and flags,
 * which have to be set before the call that meets them. The tests share global objects, so the
 * fixture puts a fresh owner in place before each one and shuts it down afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/FocusMgr.h"
#include "core/Settings.h"
#include "platform/d3d9/D3D9Internal.h"
#include "platform/win32/TestControl.h"
#include "render/Env.h"
#include "support/TestSupport.h"

namespace {

// Matches part of a line as well, so a fixed message can be found without its variable ending.
bool Printed(const char* line) { return testsupport::ConsoleText("\n").find(line) != std::string::npos; }

struct DeviceOwnerFixture : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings savedSettings;

    void SetUp() override {
        testcontrol::Reset();
        d3d9internal::ResetDepthFormatSupport();
        Console.ClearOutput();
        g_D3DMain = D3DMain();
    }
    void TearDown() override {
        // The focus manager outlives the test, so the flag is cleared for the next one.
        FocusMgr.m_bOnFocus = false;
        g_D3DMain.Shutdown();
        // The interface is released after the owner has shut down. It is null in tests that never
        // created it.
        if (g_pD3D) g_pD3D->Release();
        g_pD3D = nullptr;
        d3d9internal::ResetDepthFormatSupport();
        testcontrol::Reset();
    }
    void Start() {
        g_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        // A failed ASSERT leaves only this function, not the calling test, so callers check
        // m_bDeviceCreated themselves.
        ASSERT_NE(g_pD3D, nullptr);
        g_D3DMain.Init(nullptr);
    }
};

TEST_F(DeviceOwnerFixture, VideoConfigRoundTripsItsThirtySixBytes) {
    Settings.DrawShadows = false;
    Settings.DepthOfField = true;
    Settings.TextureQuality = 1;
    Settings.ShadowMapSize = 2;
    Settings.ReduceObjects = true;
    g_D3DMain.SaveVideoConfig();
    const std::string bytes = dir.Read("save/video.cfg");
    ASSERT_EQ(bytes.size(), 36u);
    // The file starts with the version, 8, as a little-endian 32-bit number. The explicit length
    // is needed because the literal contains zero bytes.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x08\0\0\0", 4));
    EXPECT_EQ(bytes[6], 0) << "DrawShadows";
    EXPECT_EQ(bytes[25], 1) << "TextureQuality";
    EXPECT_EQ(bytes[35], 1) << "ReduceObjects";

    // Back to a fresh state, so that the values checked next must come from the file.
    Settings = GlobalSettings();
    ASSERT_TRUE(g_D3DMain.LoadVideoConfig());
    EXPECT_FALSE(Settings.DrawShadows);
    EXPECT_FALSE(Settings.ShadowMapsOn) << "derived from DrawShadows";
    EXPECT_TRUE(Settings.DepthOfField);
    EXPECT_EQ(Settings.TextureQuality, 1);
    EXPECT_EQ(Settings.ShadowMapSize, 2);
    EXPECT_FALSE(Settings.HighDetail) << "ReduceObjects is on";
}

TEST_F(DeviceOwnerFixture, DefaultsFollowTheVideoMemoryTier) {
    struct Case {
        int megabytes;
        int tier;
        bool shadows;
        bool postProcess;
        int textureQuality;
        int shadowQuality;
        bool carShadows;
    };
    // The rows 211 and 210 pin the edge between the first two tiers; the third begins somewhere
    // below 130 and holds at 128.
    const Case cases[] = {
        {4096, 0, true, true, 0, 0, true},   {2048, 0, true, true, 0, 0, true}, {256, 0, true, true, 0, 0, true},
        {211, 0, true, true, 0, 0, true},    {210, 1, true, true, 0, 1, false}, {130, 1, true, true, 0, 1, false},
        {128, 2, false, false, 2, 2, false},
    };
    for (const Case& c : cases) {
        testcontrol::Get().iVideoMemoryMB = c.megabytes;
        Settings = GlobalSettings();
        EXPECT_FALSE(g_D3DMain.LoadVideoConfig()) << "no file: defaults";
        EXPECT_EQ(Settings.VideoMemoryTier, c.tier) << c.megabytes;
        // 4096 MB is 2 to the power of 32 bytes, one more than a 32-bit count can hold, so the
        // largest whole figure is 4095.
        EXPECT_GE(Settings.VideoMemoryMB, std::min(c.megabytes, 4095)) << "DirectDraw reports at most 4 GiB - 1";
        EXPECT_EQ(Settings.DrawShadows, c.shadows) << c.megabytes;
        EXPECT_EQ(Settings.PostProcess, c.postProcess) << c.megabytes;
        EXPECT_EQ(Settings.TextureQuality, c.textureQuality) << c.megabytes;
        EXPECT_EQ(Settings.ShadowQuality, c.shadowQuality) << c.megabytes;
        EXPECT_EQ(Settings.CarShadows, c.carShadows) << c.megabytes;
        EXPECT_EQ(dir.Read("save/video.cfg").size(), 36u) << "the defaults are written at once";
        // The load has just written a valid file, which the next turn would read back. Emptying it
        // makes it count as missing again.
        dir.Write("save/video.cfg", "");
    }
}

TEST_F(DeviceOwnerFixture, OldShortAndOutOfRangeFilesAreHandled) {
    std::string v7(36, '\0');
    v7[0] = 7;
    dir.Write("save/video.cfg", v7);
    EXPECT_FALSE(g_D3DMain.LoadVideoConfig());
    EXPECT_EQ(dir.Read("save/video.cfg")[0], 8) << "a version-7 file is rewritten with the defaults";

    dir.Write("save/video.cfg", std::string("\x08\0\0\0\x01", 5));
    EXPECT_FALSE(g_D3DMain.LoadVideoConfig()) << "shorter than 36 bytes counts as missing";

    // Right version and length, but impossible values: these are brought into range and the load
    // still succeeds, unlike the two files above. TextureQuality 127 drops to its maximum of 2,
    // and the four 0xff bytes read as -1 and rise to 0.
    std::string wild(36, '\0');
    wild[0] = 8;
    wild[25] = 0x7f;  // TextureQuality 127
    wild[29] = static_cast<char>(0xff);
    wild[30] = wild[31] = wild[32] = static_cast<char>(0xff);  // ShadowMapSize -1
    dir.Write("save/video.cfg", wild);
    ASSERT_TRUE(g_D3DMain.LoadVideoConfig());
    EXPECT_EQ(Settings.TextureQuality, 2);
    EXPECT_EQ(Settings.ShadowMapSize, 0);
}

TEST_F(DeviceOwnerFixture, DepthStencilSearchTakesTheFirstSupportedFormatInOrder) {
    // The search asks only the Direct3D interface, so no device is created here.
    g_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(g_pD3D, nullptr);
    const D3DFORMAT all[] = {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32};
    struct Case {
        int depth, stencil;
        std::vector<D3DFORMAT> supported;
        D3DFORMAT expected;  // D3DFMT_UNKNOWN: none found
    };
    // A format must offer at least the wanted bits. With 15/4, D16 and D24X8 have no stencil and
    // D15S1 has one bit, so D24S8 is the first that fits.
    const Case cases[] = {
        {15, 4, {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4}, D3DFMT_D24S8},
        {15, 4, {D3DFMT_D24X4S4, D3DFMT_D32}, D3DFMT_D24X4S4},
        {15, 4, {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D32}, D3DFMT_UNKNOWN},
        {15, 1, {D3DFMT_D15S1, D3DFMT_D24S8}, D3DFMT_D15S1},
        {15, 1, {D3DFMT_D24X4S4}, D3DFMT_D24X4S4},
        {16, 0, {D3DFMT_D16, D3DFMT_D32}, D3DFMT_D16},
    };
    for (const Case& c : cases) {
        // Support set by the previous case would persist, so everything is switched off first.
        for (D3DFORMAT f : all) d3d9internal::SetDepthFormatSupported(f, false);
        for (D3DFORMAT f : c.supported) d3d9internal::SetDepthFormatSupported(f, true);
        g_D3DMain.m_iMinDepthBits = c.depth;
        g_D3DMain.m_iMinStencilBits = c.stencil;
        D3DFORMAT found = D3DFMT_UNKNOWN;
        const bool ok = FindStencilFormat(D3DFMT_X8R8G8B8, &found);
        EXPECT_EQ(ok, c.expected != D3DFMT_UNKNOWN) << c.depth << "/" << c.stencil;
        if (ok) {
            EXPECT_EQ(found, c.expected) << c.depth << "/" << c.stencil;
        }
    }
}

TEST_F(DeviceOwnerFixture, DeviceCreationFallsBackStepByStep) {
    struct Case {
        int failures;
        bool created;
        const char* line;
        bool noLight;
    };
    // Each row lets one more attempt fail. The fourth attempt is the one without light, so three
    // failures still end with a device and four end without one.
    const Case cases[] = {
        {0, true, nullptr, false},
        {1, true, "First Create failed, checking for different format", false},
        {2, true, "Second Create failed, checking for last different format", false},
        {3, true, "You will not have light in the game, sorry.", true},
        {4, false, "Switching to no light mode", true},
    };
    for (const Case& c : cases) {
        // The third fallback turns this on, which would spoil the check in the next turn.
        Settings.NoLightMode = false;
        testcontrol::Get().iCreateDeviceFailures = c.failures;
        Console.ClearOutput();
        Start();
        EXPECT_EQ(g_D3DMain.m_bDeviceCreated, c.created) << c.failures;
        if (c.line) {
            EXPECT_TRUE(Printed(c.line)) << c.failures;
        }
        EXPECT_EQ(Settings.NoLightMode, c.noLight) << c.failures;
        if (!c.created) {
            EXPECT_NE(dir.Read("!error.txt").find("First CreateDevice failed"), std::string::npos);
        }
        // Releases the device and replaces the owner, so the next turn starts with nothing
        // created.
        g_D3DMain.Shutdown();
        g_D3DMain = D3DMain();
    }
}

TEST_F(DeviceOwnerFixture, WithoutPixelShaderThreeTheSettingIsSwitchedOffAndSaved) {
    testcontrol::Get().bNoPixelShader30 = true;
    Settings.UsePS30 = true;
    Start();
    ASSERT_TRUE(g_D3DMain.m_bDeviceCreated);
    EXPECT_FALSE(Settings.UsePS30);
    EXPECT_FALSE(Settings.PS30Supported);
    EXPECT_TRUE(Printed("PixelShader model 3.0 not supported!"));
    const std::string saved = dir.Read("save/video.cfg");
    ASSERT_EQ(saved.size(), 36u);
    // Byte 33 holds UsePS30, so the setting stays off at the next start too.
    EXPECT_EQ(saved[33], 0);
}

TEST_F(DeviceOwnerFixture, LostDeviceIsReleasedOnceAndResetUntilItSucceeds) {
    Start();
    ASSERT_TRUE(g_D3DMain.m_bDeviceCreated);
    FocusMgr.Init();
    Env.SetFogColour(0x123456, 0);
    ASSERT_TRUE(FocusMgr.CheckState());

    // The loss begins at the next frame and lasts for one, so the first check finds the device
    // lost and the one a frame later may reset it.
    testcontrol::Get().iDeviceLostAtFrame = testcontrol::FrameNumber() + 1;
    testcontrol::Get().iDeviceLostFrames = 1;
    testcontrol::AdvanceFrame();
    EXPECT_FALSE(FocusMgr.CheckState()) << "lost: no frame";
    EXPECT_FALSE(FocusMgr.m_bOnFocus);
    // Overwrites the colour after the loss; otherwise the final check would pass even if nothing
    // had been restored.
    Env.SetFogColour(0, 0);

    testcontrol::AdvanceFrame();  // the device can be reset from now on
    testcontrol::Get().iResetFailResult = D3DERR_OUTOFVIDEOMEMORY;
    // Only the first reset fails, so the next CheckState has to try again by itself.
    testcontrol::Get().iResetFailCount = 1;
    Console.ClearOutput();
    EXPECT_FALSE(FocusMgr.CheckState());
    EXPECT_TRUE(Printed("Reset failed!"));
    EXPECT_TRUE(Printed("Out of video memory!"));
    EXPECT_FALSE(FocusMgr.m_bOnFocus);

    Console.ClearOutput();
    EXPECT_FALSE(FocusMgr.CheckState()) << "the turn of the successful reset draws nothing yet";
    EXPECT_TRUE(Printed("Focus gained"));
    EXPECT_FALSE(Printed("Reset failed!"));
    EXPECT_TRUE(FocusMgr.m_bOnFocus);
    uint32_t fog = 0;
    Env.GetFogColour(&fog, 0);
    EXPECT_EQ(fog, 0x123456u) << "the fog colour saved at the loss comes back";
    EXPECT_TRUE(FocusMgr.CheckState());
}

}

namespace {

TEST_F(DeviceOwnerFixture, ScreenshotsAreNumberedAndARepeatedRequestWritesOnce) {
    Start();
    ASSERT_TRUE(g_D3DMain.m_bDeviceCreated);
    FocusMgr.Init();
    Engine.RequestScreenshot();
    g_D3DMain.Render();
    // The file is written in the second Render after the latest request. Without the restart, the
    // Render below would already write it.
    Engine.RequestScreenshot();  // again within two frames: the countdown starts over
    g_D3DMain.Render();
    EXPECT_FALSE(dir.Exists("qz_screen0000.bmp"));
    g_D3DMain.Render();
    EXPECT_EQ(dir.Read("qz_screen0000.bmp").substr(0, 2), "BM");
    EXPECT_FALSE(dir.Exists("qz_screen0001.bmp"));
    Engine.RequestScreenshot();
    g_D3DMain.Render();
    g_D3DMain.Render();
    EXPECT_TRUE(dir.Exists("qz_screen0001.bmp")) << "the first free number";
}

}

namespace {

TEST_F(DeviceOwnerFixture, StartUpAndShutdownInitialiseAndDestroyTheEngineServices) {
    testsupport::ScopedCallRecord record;
    Start();
    ASSERT_TRUE(g_D3DMain.m_bDeviceCreated);
    // The record is read and cleared before Shutdown, so start-up and shutdown calls are compared
    // separately, each as a complete list in order.
    EXPECT_EQ(record.Calls(), (std::vector<std::string>{"SkinMeshMgr.Init", "MeshSocketsMgr.Init"}));
    record.Clear();
    // TearDown calls Shutdown once more, so a second call on an owner already shut down has to be
    // harmless.
    g_D3DMain.Shutdown();
    EXPECT_EQ(record.Calls(),
              (std::vector<std::string>{"BezierMgr.DeleteAllNodes", "VisBlockers.Clear", "RigidBodySimulation.DeInit",
                                        "Camera.OnExitWorld", "SkinMeshMgr.Destroy"}));
}

}
