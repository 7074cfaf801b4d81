// Drawing through the device: clears, pre-transformed rectangles, textures and blending read back.
#include <gtest/gtest.h>

#include "platform/d3d9/D3D9TestUtil.h"

namespace {

using d3d9test::DeviceTest;
using d3d9test::kHeight;
using d3d9test::kWidth;

TEST_F(DeviceTest, ClearReadsBackAsItsColourInsideTheViewportOnly) {
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.f, 0),
              D3D_OK);
    D3DVIEWPORT9 vp{8, 4, 16, 10, 0.f, 1.f};
    ASSERT_EQ(m_device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFC0FFEE, 1.f, 0), D3D_OK);
    const std::vector<uint32_t> px = ReadBack();
    ASSERT_EQ(px.size(), kWidth * kHeight);
    EXPECT_EQ(px[0], 0xFF102030u);
    EXPECT_EQ(px[4 * kWidth + 8], 0xFFC0FFEEu);
    EXPECT_EQ(px[13 * kWidth + 23], 0xFFC0FFEEu);
    EXPECT_EQ(px[14 * kWidth + 23], 0xFF102030u);
    EXPECT_EQ(px[13 * kWidth + 24], 0xFF102030u);
}

TEST_F(DeviceTest, PretransformedRectangleCoversExactlyItsPixels) {
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    SetRhwFixedStates();
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    m_device->BeginScene();
    DrawRect(10, 5, 20, 15, 0xFFFF0000);
    // A neighbour sharing the edge x = 20: no gap and no overlap between them.
    DrawRect(20, 5, 30, 15, 0xFF00FF00);
    m_device->EndScene();
    const std::vector<uint32_t> px = ReadBack();
    ASSERT_EQ(px.size(), kWidth * kHeight);
    auto at = [&](int x, int y) { return px[y * kWidth + x]; };
    EXPECT_EQ(at(10, 5), 0xFFFF0000u);
    EXPECT_EQ(at(19, 14), 0xFFFF0000u);
    EXPECT_EQ(at(20, 5), 0xFF00FF00u);
    EXPECT_EQ(at(29, 14), 0xFF00FF00u);
    EXPECT_EQ(at(9, 5), 0xFF000000u);
    EXPECT_EQ(at(10, 4), 0xFF000000u);
    EXPECT_EQ(at(30, 14), 0xFF000000u);
    EXPECT_EQ(at(19, 15), 0xFF000000u);
}

}
