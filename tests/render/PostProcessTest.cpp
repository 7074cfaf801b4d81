// Post-processing: the black-and-white state rules, the level-frame gate of the scene capture, the
// mask drawn during it, the motion-blur history and the picture the chain makes of a captured scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "game/Player.h"
#include "platform/d3d9/D3D9Internal.h"
#include "render/PostProcess.h"
#include "render/RenderFixture.h"
#include "support/TestSupport.h"

namespace {

using rendertest::SampleEffect;

class PostProcessFixture : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        Settings.PostProcess = true;
        Settings.DepthOfField = true;
        Settings.WireFrame = false;
        Settings.screenwidth = static_cast<int32_t>(rendertest::kWidth);
        Settings.screenheight = static_cast<int32_t>(rendertest::kHeight);
        m_dir.Write("fx/dof.fxc", SampleEffect("dof.fxc"));
        EffectMgr.Init();
        PostProcess = EPostProcess{};
        MainGame.m_iLicznik = POSTPROCESS_FIRST_FRAME;
    }
    void TearDown() override {
        PostProcess.Release();
        PostProcess = EPostProcess{};
        MainGame.m_iLicznik = 0;
        Player.m_fSlowMotionTime = 0.0f;
        Player.m_hTruck = nullptr;
        m_saved.Restore();
        DeviceFixture::TearDown();
    }

    IDirect3DSurface9* CurrentTarget() {
        IDirect3DSurface9* s = nullptr;
        m_device->GetRenderTarget(0, &s);
        if (s) s->Release();
        return s;
    }
    // One frame whose captured scene is cleared to `colour`; the back buffer's centre pixel after it.
    uint32_t CapturedFrame(D3DCOLOR colour) {
        PostProcess.BeginSceneCapture();
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
        PostProcess.EndSceneCapture();
        PostProcess.Render();
        const std::vector<uint32_t> pixels = ReadBack();
        return pixels.empty() ? 0xDEADBEEFu
                              : pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2];
    }

    testsupport::ScopedSettings m_saved;
};

TEST_F(PostProcessFixture, BlackAndWhiteRules) {
    EObject objects[9] = {};
    for (EObject& o : objects) o.m_bUsed = 1;
    PostProcess.AddBWObject(nullptr);
    for (EObject& o : objects) PostProcess.AddBWObject(&o);
    EXPECT_EQ(PostProcess.GetNumBWObjects(), POSTPROCESS_BW_OBJECTS) << "a ninth object is ignored";
    EXPECT_TRUE(PostProcess.IsBWObject(&objects[7]));
    EXPECT_FALSE(PostProcess.IsBWObject(&objects[8]));

    PostProcess.TurnOnBW(true);
    PostProcess.TurnOffBW(false);
    EXPECT_TRUE(PostProcess.IsBWOn()) << "a script's black and white outlasts an unforced turn-off";
    PostProcess.TurnOffBW(true);
    EXPECT_FALSE(PostProcess.IsBWOn());

    PostProcess.SetAOIntensity(2.5f);
    EXPECT_FLOAT_EQ(PostProcess.GetAOIntensity(), 2.5f);

    // Slow motion turns black and white on once, keeping the truck in colour.
    PostProcess.Create();
    ASSERT_TRUE(PostProcess.IsCreated());
    PostProcess.ClearBWObjects();
    Player.m_hTruck = &objects[0];
    Player.m_fSlowMotionTime = 5.0f;
    PostProcess.Update();
    PostProcess.Update();
    EXPECT_TRUE(PostProcess.IsBWOn());
    EXPECT_FALSE(PostProcess.IsBWOnByScript());
    EXPECT_EQ(PostProcess.GetNumBWObjects(), 1);
    Player.m_fSlowMotionTime = 0.0f;
    PostProcess.Update();
    EXPECT_FALSE(PostProcess.IsBWOn());
}

TEST_F(PostProcessFixture, NitroOrAMotionBlurringCameraMoveBlursWhileItLasts) {
    PostProcess.Create();
    ASSERT_TRUE(PostProcess.IsCreated());
    Engine.m_fFrameTime = 0.1f;
    const struct {
        bool nitro, positioning, motion;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "nitro " << c.nitro << ", camera move " << c.positioning);
        Player.m_bN2O = c.nitro;
        EngineObject.m_bCameraPositioning = c.positioning;
        EngineObject.m_CameraPositioning.bMotionBlur = c.positioning;
        Settings.MotionBlurAmount = 0.0f;
        PostProcess.Update();
        EXPECT_EQ(PostProcess.IsMotionOn(), c.motion);
        EXPECT_NEAR(Settings.MotionBlurAmount, c.motion ? 0.4f : 0.0f, 1e-5f);
        for (int i = 0; i < 5; ++i) PostProcess.Update();
        EXPECT_NEAR(Settings.MotionBlurAmount, c.motion ? 0.98f : 0.0f, 1e-5f) << "rising to its limit";
    }
    Player.m_bN2O = false;
    EngineObject.m_bCameraPositioning = false;
    EngineObject.m_CameraPositioning.bMotionBlur = false;
    Engine.m_fFrameTime = 0.0f;
}

TEST_F(PostProcessFixture, CaptureWaitsForTheLevelFrameAndTheChainKeepsThePicture) {
    PostProcess.Create();
    ASSERT_TRUE(PostProcess.IsCreated());
    PostProcess.Update();
    ASSERT_FALSE(PostProcess.IsMotionOn()) << "no camera move asks for motion blur";
    // The blur offsets the effect gives in pixels are turned into texels of the screen size.
    float texels[8] = {};
    EffectMgr.FindEffect("dof")->effect->GetValue("downTexels", texels, sizeof texels);
    EXPECT_FLOAT_EQ(texels[0], -0.5f / (rendertest::kWidth / 2));
    EXPECT_FLOAT_EQ(texels[1], -0.5f / (rendertest::kHeight / 2));
    IDirect3DSurface9* back = CurrentTarget();
    MainGame.m_iLicznik = POSTPROCESS_FIRST_FRAME - 1;
    PostProcess.BeginSceneCapture();
    EXPECT_EQ(CurrentTarget(), back) << "before level frame 151 the scene goes straight to the back buffer";
    PostProcess.EndSceneCapture();
    MainGame.m_iLicznik = POSTPROCESS_FIRST_FRAME;
    PostProcess.BeginSceneCapture();
    EXPECT_NE(CurrentTarget(), back);
    PostProcess.EndSceneCapture();
    EXPECT_EQ(CurrentTarget(), back);

    PostProcess.SetBloomParams(4.0f, 0.0f);
    EXPECT_EQ(CapturedFrame(0xFF3366CCu) & 0xFFFFFFu, 0x3366CCu) << "without bloom the chain copies the scene";
    EXPECT_TRUE(PostProcess.WasPresentedOnce());

    // Default bloom brightens what is nearly white and leaves mid grey nearly alone: no white-out.
    PostProcess.SetBloomParams(4.0f, 0.35f);
    const uint32_t grey = CapturedFrame(0xFF808080u);
    EXPECT_GE(grey & 0xFF, 0x80u);
    EXPECT_LE(grey & 0xFF, 0x90u);
    const uint32_t white = CapturedFrame(0xFFF0F0F0u);
    EXPECT_GT(white & 0xFF, 0xF0u);
}

TEST_F(PostProcessFixture, TheMaskDrawnDuringTheCaptureLeavesThePictureItsWayToTheScreen) {
    PostProcess.Create();
    ASSERT_TRUE(PostProcess.IsCreated());
    PostProcess.Update();
    PostProcess.SetBloomParams(4.0f, 0.0f);
    PostProcess.TurnOnBW(true);
    IDirect3DSurface9* back = CurrentTarget();
    PostProcess.BeginSceneCapture();
    IDirect3DSurface9* scene = CurrentTarget();
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF3366CCu, 1.0f, 0);
    PostProcess.BeginBWPass();
    EXPECT_NE(CurrentTarget(), scene);
    PostProcess.EndBWPass();
    EXPECT_EQ(CurrentTarget(), scene) << "the scene goes on into its capture";
    PostProcess.EndSceneCapture();
    EXPECT_EQ(CurrentTarget(), back);
    PostProcess.Render();
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_FALSE(pixels.empty());
    // Nothing is in the mask: the whole picture turns grey, 0.3 r + 0.59 g + 0.11 b.
    const uint32_t c = pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2];
    for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(static_cast<int>((c >> shift) & 0xFF), 0x62, 3) << std::hex << c;
}

TEST_F(PostProcessFixture, AWorldEnteredAfterTheStartWithoutOneKeepsOneSetOfTargets) {
    PostProcess.Create();  // the start without a world, which leaves nothing to release on exit
    ASSERT_TRUE(PostProcess.IsCreated());
    const uint64_t oneSet = d3d9internal::VideoMemoryInUse();
    PostProcess.Create();  // the next world's entry
    EXPECT_TRUE(PostProcess.IsCreated());
    EXPECT_EQ(d3d9internal::VideoMemoryInUse(), oneSet);
}

// Without depth of field or motion blur the bloom's combination is drawn to the screen at once: the
// picture is that of the chain through the target and the copy to the screen.
TEST_F(PostProcessFixture, WithoutDepthOfFieldTheCombinedPictureGoesToTheScreenAsThroughTheChain) {
    PostProcess.Create();
    ASSERT_TRUE(PostProcess.IsCreated());
    PostProcess.Update();
    ASSERT_FALSE(PostProcess.IsMotionOn());
    PostProcess.SetBloomParams(4.0f, 0.35f);
    IDirect3DSurface9* back = CurrentTarget();
    for (const D3DCOLOR colour : {0xFF808080u, 0xFFF0F0F0u, 0xFF3366CCu}) {
        Settings.DepthOfField = true;
        const uint32_t chain = CapturedFrame(colour);
        Settings.DepthOfField = false;
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        EXPECT_EQ(CapturedFrame(colour), chain) << std::hex << colour;
        EXPECT_EQ(CurrentTarget(), back) << "the screen is the target again after the frame";
    }
}

// The bloom's glow reaches a few pixels round a bright spot on the screen and no further, whatever
// the size of the targets it is blurred in.
TEST_F(PostProcessFixture, ABrightSpotGlowsOverAFewPixelsRoundIt) {
    PostProcess.Create();
    ASSERT_TRUE(PostProcess.IsCreated());
    PostProcess.Update();
    Settings.DepthOfField = false;
    PostProcess.SetBloomParams(4.0f, 0.35f);
    // An 8 x 8 white square in the middle of black.
    const int left = rendertest::kWidth / 2 - 4, top = rendertest::kHeight / 2 - 4;
    PostProcess.BeginSceneCapture();
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    const D3DRECT spot = {left, top, left + 8, top + 8};
    m_device->Clear(1, &spot, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    PostProcess.EndSceneCapture();
    PostProcess.Render();
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_FALSE(pixels.empty());
    const uint32_t* row = &pixels[static_cast<size_t>(rendertest::kHeight / 2) * rendertest::kWidth];
    // The glow d pixels beside the square, on its left and on its right.
    auto glow = [&](int d, bool rightSide) {
        return static_cast<int>(row[rightSide ? left + 7 + d : left - d] & 0xFF);
    };
    for (const bool rightSide : {false, true}) {
        SCOPED_TRACE(rightSide ? "right" : "left");
        EXPECT_GE(glow(1, rightSide), 8) << "the square glows beside it";
        EXPECT_LE(glow(1, rightSide), 64) << "a glow, not a white-out";
        EXPECT_LT(2 * glow(6, rightSide), glow(1, rightSide)) << "fading with the distance";
        for (int d = 12; d < 16; ++d) EXPECT_LE(glow(d, rightSide), 1) << "no glow " << d << " pixels away";
    }
}

TEST_F(PostProcessFixture, MotionBlurCopiesUntilItHasAHistory) {
    PostProcess.Create();
    ASSERT_TRUE(PostProcess.IsCreated());
    ASSERT_TRUE(PostProcess.IsMotionOn()) << "motion is wanted until the first update";
    EXPECT_FALSE(PostProcess.IsHistoryValid());
    PostProcess.SetBloomParams(4.0f, 0.0f);
    EXPECT_EQ(CapturedFrame(0xFF2040A0u) & 0xFFFFFFu, 0x2040A0u);
    EXPECT_TRUE(PostProcess.IsHistoryValid());
    PostProcess.OnLostDevice();
    PostProcess.OnResetDevice();
    EXPECT_FALSE(PostProcess.IsHistoryValid()) << "a reset drops the history, so the next frame copies";

    Settings.PostProcess = false;
    PostProcess.Release();
    PostProcess.Create();
    EXPECT_FALSE(PostProcess.IsCreated()) << "switched off, nothing is made";
}

}  // namespace
