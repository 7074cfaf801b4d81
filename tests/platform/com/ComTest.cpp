// The DirectDraw 7 video-memory query: the setting, the default, and what the device layer holds.
#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Internal.h"
#include "platform/win32/TestControl.h"
#include "support/PlatformTestSupport.h"

namespace {

// Resets the test settings before and after each test, so a memory size set by one cannot reach
// the next, and keeps COM initialised while the test runs.
class VideoMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        testcontrol::Reset();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    void TearDown() override {
        CoUninitialize();
        testcontrol::Reset();
    }

    // The way the debug registry asks: COM object, initialise, local video memory.
    static bool Query(DWORD* total, DWORD* free) {
        IDirectDraw7* dd = nullptr;
        if (FAILED(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                                    reinterpret_cast<LPVOID*>(&dd))))
            return false;
        DDSCAPS2 caps{DDSCAPS_LOCALVIDMEM, 0, 0, 0};
        // An object from CoCreateInstance must refuse the query until Initialize has run; the &&
        // below then stops at the first failure, and Release follows either way.
        EXPECT_EQ(dd->GetAvailableVidMem(&caps, total, free), DDERR_NOTINITIALIZED);
        const bool ok = SUCCEEDED(dd->Initialize(nullptr)) && SUCCEEDED(dd->GetAvailableVidMem(&caps, total, free));
        dd->Release();
        return ok;
    }
};

TEST_F(VideoMemoryTest, TotalComesFromTheSettingOrTheDriverOrTheDefault) {
    DWORD total = 0, free = 0;
    testcontrol::Get().iVideoMemoryMB = 128;
    ASSERT_TRUE(Query(&total, &free));
    // The setting is in megabytes and the answer in bytes: 128 << 20 is 134217728.
    EXPECT_EQ(total, 128u << 20);
    EXPECT_LE(free, total);

    testcontrol::Get().iVideoMemoryMB = 0;
    ASSERT_TRUE(Query(&total, &free));
    const int driver = d3d9internal::QueryVideoMemoryMB();
    // A setting of 0 hands the choice to the driver's figure; when that is not positive, 256 MB is
    // expected, which is 268435456 bytes.
    EXPECT_EQ(total, static_cast<DWORD>(driver > 0 ? driver : 256) << 20);

    LPVOID other = nullptr;
    const GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &other), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(other, nullptr);
}

TEST_F(VideoMemoryTest, FreeMemoryShrinksWhileTheDeviceHoldsATexture) {
    testcontrol::Get().iVideoMemoryMB = 512;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS p = testsupport::HeadlessPresentParameters(32, 32);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    IDirectDraw7* dd = nullptr;
    // Unlike the object in Query, one from DirectDrawCreateEx answers without a call to
    // Initialize.
    ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<LPVOID*>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
    DDSCAPS2 caps{DDSCAPS_LOCALVIDMEM, 0, 0, 0};
    DWORD before = 0, during = 0, after = 0;
    // The total may be null when only the free figure is wanted.
    ASSERT_EQ(dd->GetAvailableVidMem(&caps, nullptr, &before), DD_OK);
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(
        device->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr),
        D3D_OK);
    ASSERT_EQ(dd->GetAvailableVidMem(&caps, nullptr, &during), DD_OK);
    tex->Release();
    ASSERT_EQ(dd->GetAvailableVidMem(&caps, nullptr, &after), DD_OK);
    // One level of 256 x 256 pixels at 4 bytes each takes 262144 bytes; the values are unsigned,
    // so a rise in free memory would wrap to a huge difference and fail too.
    EXPECT_EQ(before - during, 256u * 256u * 4u);
    EXPECT_EQ(after, before);
    dd->Release();
    device->Release();
    d3d->Release();
}

}
