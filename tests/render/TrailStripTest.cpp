#include <gtest/gtest.h>

#include "core/Engine.h"
#include "render/TrailStrip.h"

namespace {

TEST(TrailStrip, PairsFadeAndAFadedPairFreesEveryOlderOne) {
    ETrailStrip strip;
    strip.Create(nullptr, 0.05f, 0x40FFFFFF);
    const D3DXVECTOR3 a(0, 0, 0), b(1, 0, 0);
    strip.AddPoint(&a, nullptr);
    EXPECT_EQ(strip.PairCount(), 0) << "a null edge adds nothing";
    Engine.m_fFrameTime = 5.0f;
    for (int i = 0; i < 3; ++i) {
        strip.AddPoint(&a, &b);
        strip.Update();
    }
    EXPECT_EQ(strip.PairCount(), 3);
    EXPECT_FLOAT_EQ(strip.m_pHead->pNext->pNext->fAlpha, 0.25f) << "15 s at 0.05 a second";
    strip.Update();
    EXPECT_EQ(strip.PairCount(), 3) << "the faded pair stays as the oldest";
    EXPECT_EQ(strip.m_pHead->pNext->pNext->fAlpha, 0.0f);
    EXPECT_EQ(strip.m_pHead->pNext->pNext->dwColour >> 24, 0u);
    strip.Update();
    EXPECT_EQ(strip.PairCount(), 2) << "the next pair to fade frees it";
    Engine.m_fFrameTime = 0.0f;
}

}  // namespace
