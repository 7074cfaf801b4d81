// The forced failures of test control, device loss and reset, the gamma ramp as Present shows it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"

#include "platform/d3d9/D3D9Internal.h"
#include "platform/d3d9/D3D9TestUtil.h"
#include "support/PlatformTestSupport.h"

namespace {

using d3d9test::DeviceTest;
using d3d9test::Params;

// Forces failures on the Direct3D 9 layer and checks the results, caps and pictures a caller then
// gets. The tests write settings into the global testcontrol state, call ordinary device methods
// and compare what comes back. Settings tied to a frame number take effect as
// testcontrol::AdvanceFrame steps the count, so a test puts them in place first and moves the
// frames on afterwards. What Present shows is judged by screenshot files, whose red channel tells
// one picture from another. This fixture serves the tests that need no ready device and keeps
// their settings from leaking into others.
class ForcedFailureTest : public ::testing::Test {
protected:
    // Reset on both sides of a test: before it, so that no earlier setting is inherited, and after
    // it, since TearDown also runs when an ASSERT has ended the test early.
    void SetUp() override { testcontrol::Reset(); }
    void TearDown() override { testcontrol::Reset(); }
};

TEST_F(ForcedFailureTest, NoDirect3DGivesNoObject) {
    testcontrol::Get().bNoDirect3D = true;
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    // With the forced failure switched off, the null from the next call comes from the wrong SDK
    // version alone.
    testcontrol::Get().bNoDirect3D = false;
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION - 1), nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // The count reaches 0 because the one reference is that handed out by Direct3DCreate9.
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(ForcedFailureTest, CreateDeviceFailsTheGivenNumberOfTimes) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // Each failing call uses up one of the two, so the loop takes both and the third CreateDevice
    // goes through.
    testcontrol::Get().iCreateDeviceFailures = 2;
    IDirect3DDevice9* device = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Filled anew for each attempt, as CreateDevice may write back into the structure it is
        // given.
        D3DPRESENT_PARAMETERS p = Params();
        EXPECT_TRUE(
            FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device)));
        // A failed call must leave the pointer null, or a caller that tests the pointer would use
        // or release a device that does not exist.
        EXPECT_EQ(device, nullptr);
    }
    D3DPRESENT_PARAMETERS p = Params();
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    // The device goes first. It holds a reference to its IDirect3D9, so the 0 from the release
    // after it also shows that this reference was given back.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(ForcedFailureTest, DepthFormatsWalkTheSearchOrder) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // A depth format counts as usable when it passes both questions: it exists as a depth surface,
    // and it may be paired with an X8R8G8B8 target.
    auto supported = [&](D3DFORMAT f) {
        return d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f) ==
                   D3D_OK &&
               d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, f) == D3D_OK;
    };
    EXPECT_TRUE(supported(D3DFMT_D16));
    EXPECT_TRUE(supported(D3DFMT_D24S8));
    EXPECT_FALSE(supported(D3DFMT_D24X4S4));
    EXPECT_FALSE(supported(D3DFMT_D15S1));
    // A colour format must be refused as a depth format, though it is a valid format elsewhere.
    EXPECT_FALSE(supported(D3DFMT_X8R8G8B8));
    // Tests of the device owner take formats away or add them.
    d3d9internal::SetDepthFormatSupported(D3DFMT_D24S8, false);
    // The two overrides turn round two of the answers seen above: D24S8 goes from true to false,
    // D24X4S4 from false to true.
    d3d9internal::SetDepthFormatSupported(D3DFMT_D24X4S4, true);
    EXPECT_FALSE(supported(D3DFMT_D24S8));
    EXPECT_TRUE(supported(D3DFMT_D24X4S4));
    // The overrides are set without naming an object, so releasing d3d is no way to end them; they
    // are undone by hand and D24S8 is offered again.
    d3d9internal::ResetDepthFormatSupport();
    EXPECT_TRUE(supported(D3DFMT_D24S8));
    d3d->Release();
}

TEST_F(DeviceTest, NoPixelShader30ReportsVersion20) {
    D3DCAPS9 caps;
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, static_cast<DWORD>(D3DPS_VERSION(3, 0)));
    // Set on a device that already exists: the second GetDeviceCaps must see it without the device
    // being made again.
    testcontrol::Get().bNoPixelShader30 = true;
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, static_cast<DWORD>(D3DPS_VERSION(2, 0)));
    // Callers compare shader versions as plain numbers, so the order matters as well as the value:
    // 0xFFFF0200 is below 0xFFFF0300.
    EXPECT_LT(caps.PixelShaderVersion, static_cast<DWORD>(D3DPS_VERSION(3, 0)));
}

// The tests run on Mesa's software rasteriser, which the layer treats as a card without the
// anisotropic filter: its caps say so, and the filter falls back to linear.
TEST_F(DeviceTest, ASoftwareRasteriserOffersNoAnisotropicFilter) {
    IDirect3D9* d3d = nullptr;
    ASSERT_EQ(m_device->GetDirect3D(&d3d), D3D_OK);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    // GetDirect3D added a reference, which is given back at once; the identifier was copied into
    // id and stays usable.
    d3d->Release();
    // The expectations below hold for the software rasteriser, so on another driver the test is
    // skipped rather than failed.
    if (!std::strstr(id.Description, "llvmpipe")) GTEST_SKIP() << "not on llvmpipe: " << id.Description;
    D3DCAPS9 caps;
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.MaxAnisotropy, 1u);
    // Both bits are masked together, so either one left set fails the check.
    EXPECT_EQ(caps.TextureFilterCaps & (D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC), 0u);
    EXPECT_NE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR, 0u);
}

TEST_F(DeviceTest, ResetFailsWithTheForcedResultThenSucceeds) {
    testcontrol::Get().iResetFailResult = D3DERR_OUTOFVIDEOMEMORY;
    // One forced failure: the first Reset below uses it up and the second is a normal one.
    testcontrol::Get().iResetFailCount = 1;
    D3DPRESENT_PARAMETERS p = Params();
    EXPECT_EQ(m_device->Reset(&p), D3DERR_OUTOFVIDEOMEMORY);
    // A failed Reset leaves the device unusable but ready for another try, which is DEVICENOTRESET
    // and not DEVICELOST.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(m_device->Reset(&p), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(DeviceTest, ResetRefusesWhileDefaultPoolResourcesOrTheBackBufferAreHeld) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(
        m_device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
        D3D_OK);
    IDirect3DTexture9* managed = nullptr;
    // Zero levels asks for the full chain: 16, 8, 4, 2, 1, the 5 levels counted at the end. The
    // texture stays held through all three Resets, which shows that managed resources do not block
    // one.
    ASSERT_EQ(m_device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    D3DPRESENT_PARAMETERS p = Params();
    EXPECT_EQ(m_device->Reset(&p), D3DERR_INVALIDCALL);
    target->Release();
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    // The default-pool target is gone by now, so this refusal is due to the back buffer reference
    // alone.
    EXPECT_EQ(m_device->Reset(&p), D3DERR_INVALIDCALL);
    bb->Release();
    // The managed texture survives the reset with its contents.
    D3DLOCKED_RECT lr;
    ASSERT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
    *static_cast<uint32_t*>(lr.pBits) = 0xFF123456;
    managed->UnlockRect(0);
    EXPECT_EQ(m_device->Reset(&p), D3D_OK);
    // Locked again after the Reset, since a pointer from the earlier lock is no longer valid once
    // unlocked.
    ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<uint32_t*>(lr.pBits), 0xFF123456u);
    managed->UnlockRect(0);
    EXPECT_EQ(managed->GetLevelCount(), 5u);
    managed->Release();
}

// The device counts the default-pool resources still held whatever order they go in, and a
// released buffer it may keep for reuse holds no reset back.
TEST_F(DeviceTest, ResetWaitsForEveryDefaultPoolBufferWhateverTheOrderOfTheirRelease) {
    // Indices into held: 0 and 1 are vertex buffers, 2 and 3 index buffers. The orders are
    // forward, backward and two that mix the kinds.
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}, {2, 0, 3, 1}};
    D3DPRESENT_PARAMETERS p = Params();
    for (const std::vector<int>& order : orders) {
        SCOPED_TRACE(testing::PrintToString(order));
        // Held as IUnknown so that one loop can release both kinds in whatever order is listed.
        IUnknown* held[4] = {};
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        IDirect3DVertexBuffer9* managed = nullptr;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(m_device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFVF_XYZ,
                                                   D3DPOOL_DEFAULT, &vb, nullptr),
                      D3D_OK);
            held[i] = vb;
            ASSERT_EQ(m_device->CreateIndexBuffer(24, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                  D3DPOOL_DEFAULT, &ib, nullptr),
                      D3D_OK);
            held[2 + i] = ib;
        }
        // Still held when the last Reset succeeds, so a managed buffer must not be among those
        // counted.
        ASSERT_EQ(m_device->CreateVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
        // Given storage, so that their release may keep them.
        for (int i = 0; i < 2; ++i) {
            void* data = nullptr;
            ASSERT_EQ(static_cast<IDirect3DVertexBuffer9*>(held[i])->Lock(0, 0, &data, 0), D3D_OK);
            static_cast<IDirect3DVertexBuffer9*>(held[i])->Unlock();
        }
        for (int i : order) {
            // Tried before each release, so Reset is refused with 4, 3, 2 and 1 buffers left; a
            // count that dropped too early would let one through.
            EXPECT_EQ(m_device->Reset(&p), D3DERR_INVALIDCALL);
            held[i]->Release();
        }
        EXPECT_EQ(m_device->Reset(&p), D3D_OK);
        managed->Release();
    }
}

TEST_F(DeviceTest, DeviceLostAtAFrameStaysLostThenWaitsForReset) {
    testcontrol::Get().iDeviceLostAtFrame = 3;
    // Lost from frame 3 for 2 frames: frames 1 and 2 are fine, 3 and 4 are lost, 5 and 6 wait for
    // a Reset.
    testcontrol::Get().iDeviceLostFrames = 2;
    D3DPRESENT_PARAMETERS p = Params();
    for (int frame = 1; frame <= 6; ++frame) {
        testcontrol::AdvanceFrame();
        const HRESULT expected = frame < 3 ? D3D_OK : (frame < 5 ? D3DERR_DEVICELOST : D3DERR_DEVICENOTRESET);
        EXPECT_EQ(m_device->TestCooperativeLevel(), expected) << "frame " << frame;
        if (frame == 3) {
            // While the device is lost, drawing calls still report success; the loss shows in
            // Present, and Reset is refused until the loss has ended.
            EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0), D3D_OK);
            EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
            EXPECT_EQ(m_device->Reset(&p), D3DERR_DEVICELOST);
        }
    }
    EXPECT_EQ(m_device->Reset(&p), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, ForcedLossAlsoEndsWhenFramesStopWhileLost) {
    testcontrol::Get().iDeviceLostAtFrame = 1;
    testcontrol::Get().iDeviceLostFrames = 2;
    testcontrol::AdvanceFrame();
    // The main loop keeps testing the device but runs no frame while it is lost.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // No frame has passed since the loss began, so it is the tests themselves that use up its
    // length of 2: two answers of lost, then the third asks for a Reset.
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS p = Params();
    EXPECT_EQ(m_device->Reset(&p), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
}

// The red channel of the top-left pixel of a screenshot file.
int ShotRed(const char* name) {
    int w = 0, h = 0, n = 0;
    // Asks for 4 channels whatever the file stores, so byte 0 is the red of the first pixel.
    unsigned char* data = stbi_load(name, &w, &h, &n, 4);
    // Lies outside 0 to 255, so a missing or unreadable file can match no expected shade.
    if (!data) return -1;
    const int red = data[0];
    stbi_image_free(data);
    return red;
}

TEST_F(DeviceTest, GammaRampChangesWhatPresentShows) {
    testsupport::ScopedTempDir dir;
    testcontrol::Get().screenshotAt = {0, 1};
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.f, 0);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(ShotRed("qzshot_0.png"), 0x40);
    // Frame 1 is listed but has not begun, so its file must not be there yet.
    EXPECT_FALSE(dir.Exists("qzshot_1.png"));

    D3DGAMMARAMP ramp;
    // An inverted ramp. The factor 257 spreads 0..255 over 0..65535 exactly: entry 0 is 65535,
    // entry 255 is 0, and entry 0x40 is 191 * 257, which shows as 191.
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<WORD>((255 - i) * 257);
    m_device->SetGammaRamp(0, D3DSGR_CALIBRATE, &ramp);
    D3DGAMMARAMP back;
    m_device->GetGammaRamp(0, &back);
    EXPECT_EQ(back.red[0], 0xFFFF);
    testcontrol::AdvanceFrame();
    // The same grey as before the ramp was set, so the change from 0x40 to 0xBF in the screenshot
    // comes from the ramp.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.f, 0);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(ShotRed("qzshot_1.png"), 255 - 0x40);
}

TEST_F(DeviceTest, EachListedFrameIsWrittenWithThePictureOnScreenAtThatFrame) {
    testsupport::ScopedTempDir dir;
    // Frame 3 is left out on purpose: it presents a picture and must still leave no file.
    testcontrol::Get().screenshotAt = {1, 2, 4};
    auto present = [&](D3DCOLOR colour) {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.f, 0);
        ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    };
    present(0xFF101010);
    testcontrol::AdvanceFrame();  // frame 1 presents twice: the last picture counts
    present(0xFF181818);
    present(0xFF202020);
    EXPECT_EQ(ShotRed("qzshot_1.png"), 0x20);
    testcontrol::AdvanceFrame();  // frame 2 draws but presents nothing
    // This grey reaches the back buffer but not the screen, so 0x30 must turn up in no screenshot.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF303030, 1.f, 0);
    EXPECT_FALSE(dir.Exists("qzshot_2.png"));
    testcontrol::AdvanceFrame();
    EXPECT_EQ(ShotRed("qzshot_2.png"), 0x20) << "written when frame 3 begins, with what frame 2 showed";
    // Frame 3's picture. It must leave the file of frame 2 alone, and it is what frame 4 finds on
    // screen.
    present(0xFF404040);
    EXPECT_EQ(ShotRed("qzshot_2.png"), 0x20) << "not overwritten by a later frame";
    EXPECT_FALSE(dir.Exists("qzshot_3.png"));
    testcontrol::AdvanceFrame();  // the run ends in frame 4 before its Present
    EXPECT_FALSE(dir.Exists("qzshot_4.png"));
    // The last listed frame has no later frame to trigger its file, so releasing the device has to
    // write it.
    EXPECT_EQ(m_device->Release(), 0u);
    // The device is gone; cleared so that nothing uses the old pointer after the test body.
    m_device = nullptr;
    EXPECT_EQ(ShotRed("qzshot_4.png"), 0x40);
}

}

namespace {

using d3d9test::DeviceTest;

TEST_F(DeviceTest, VideoMemoryInUseFollowsTheResourcesTheDeviceHolds) {
    testcontrol::Get().iVideoMemoryMB = 128;
    // Taken as a base line, since the device may hold memory of its own before the test makes
    // anything.
    const uint64_t before = d3d9internal::VideoMemoryInUse();
    EXPECT_EQ(m_device->GetAvailableTextureMem(), static_cast<UINT>((128ull << 20) - before));
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(
        m_device->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr),
        D3D_OK);
    // One level of 256 x 256 texels at 4 bytes each: 262144 bytes, with nothing added for the
    // depth or the mip chain.
    EXPECT_EQ(d3d9internal::VideoMemoryInUse() - before, 256u * 256u * 4u);
    tex->Release();
    EXPECT_EQ(d3d9internal::VideoMemoryInUse(), before);

    // Without the setting the total is the driver's figure, or 256 MB when the driver does not tell.
    testcontrol::Get().iVideoMemoryMB = 0;
    const int driver = d3d9internal::QueryVideoMemoryMB();
    // Widened before the shift, as 2048 MB shifted left by 20 no longer fits an int.
    const uint64_t total = static_cast<uint64_t>(driver > 0 ? driver : 256) << 20;
    EXPECT_EQ(m_device->GetAvailableTextureMem(), static_cast<UINT>(total - before));
}

}
