/*
 * Checks a two-edged fading ribbon by feeding it point pairs, setting the global frame time by
 * hand and calling Update. The fixture makes a white texture and a fresh strip for each test, with
 * the frame time at 0 so that Update builds segments without ageing anything. The tests then read
 * the strip's linked list of pairs, its segment count or the rendered pixels.
 */
#include "render/FXTestSupport.h"
#include "render/TrailStrip.h"

namespace {

class TrailStrip : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        m_dir.Write("slad.tga", fxtest::WhiteTga());
        Engine.m_fFrameTime = 0.0f;
        m_strip.Create("slad.tga", 0.05f, 0xFFFFFFFF);
    }
    void TearDown() override {
        m_strip.Release();
        Engine.m_fFrameTime = 0.0f;
        DeviceFixture::TearDown();
    }
    // The pairs lie one unit apart along z and one unit wide in x, so n pairs make a flat ribbon
    // at y = 0.
    void AddPairs(int n) {
        for (int i = 0; i < n; ++i) {
            const D3DXVECTOR3 a(0, 0, static_cast<float>(i)), b(1, 0, static_cast<float>(i));
            m_strip.AddPoint(&a, &b);
        }
    }
    static int Count(const ETrailStrip& s) {
        int n = 0;
        for (const ETrailStrip::strPair* p = s.GetPairs(); p; p = p->pNext) ++n;
        return n;
    }

    ETrailStrip m_strip;
};

TEST_F(TrailStrip, SegmentsJoinNeighbouringPairsUpToSixtyFour) {
    struct Case {
        int pairs, segments;
    } const cases[] = {{0, 0}, {1, 0}, {2, 1}, {65, 64}, {100, 64}};
    for (const Case& c : cases) {
        // Creating the strip again empties it; otherwise the pairs of earlier cases would add up,
        // and the case of 2 pairs would see 3 and give 2 segments.
        m_strip.Create("slad.tga", 0.05f, 0xFFFFFFFF);
        AddPairs(c.pairs);
        m_strip.Update();
        EXPECT_EQ(m_strip.GetSegmentCount(), c.segments) << c.pairs << " pairs";
        EXPECT_EQ(m_strip.HasVertexBuffer(), c.segments > 0) << c.pairs << " pairs: a buffer only to draw";
    }
    m_strip.AddPoint(nullptr, nullptr);
    // The null points add no pair, and all 100 pairs are still listed: the limit of 64 applies to
    // segments, not to stored pairs.
    EXPECT_EQ(Count(m_strip), 100);
}

TEST_F(TrailStrip, APairFadesOutInTwentySecondsAndFreesTheOlderOnes) {
    AddPairs(3);
    // The fade rate is 0.05 per second, so 10 s leave alpha 0.5, and 0.5 * 255 = 127.5 is cut to
    // 127.
    Engine.m_fFrameTime = 10.0f;
    m_strip.Update();
    EXPECT_EQ(Count(m_strip), 3);
    EXPECT_EQ(m_strip.GetPairs()->dwColour >> 24, 127u) << "the alpha byte follows the fade";
    AddPairs(1);
    m_strip.Update();  // the three old pairs reach alpha 0 at 20 s
    EXPECT_EQ(Count(m_strip), 2) << "the newest faded pair stays as the oldest";
    EXPECT_FLOAT_EQ(m_strip.GetPairs()->pNext->fAlpha, 0.0f);
}

TEST_F(TrailStrip, AStripDrawsItsRibbonAndPutsTheStatesBack) {
    D3DXMATRIX view, projection, identity;
    // The view centre meets the ribbon at x 0.5, z 1.01: inside the 0 to 2 that three pairs span,
    // and just off the edge at z = 1 which both segments share.
    const D3DXVECTOR3 eye(0.5f, 3, 1), at(0.5f, 0, 1.01f), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 4.0f / 3.0f, 0.1f, 100.0f);
    D3DXMatrixIdentity(&identity);
    m_device->SetTransform(D3DTS_VIEW, &view);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    m_device->SetTransform(D3DTS_WORLD, &identity);
    AddPairs(3);
    m_strip.Update();
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    m_device->BeginScene();
    m_strip.BeginDraw();
    m_strip.Draw();
    m_strip.EndDraw();
    m_device->EndScene();
    DWORD cull = 0;
    m_device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2] & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
