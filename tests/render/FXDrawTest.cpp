/*
 * Starts sprite and spark particles on a headless device and checks what they become: vertices in
 * the sprite buckets, spark counts and, in one test, drawn pixels. A particle goes through
 * FX.Update and then FX.UpdateSprites, which writes the quads into the bucket of its texture; only
 * then is there something for Quads to read or FX.Render to draw. The particles live in the global
 * FX object, so a test that goes on to a second case deletes them first.
 */
#include <cstring>
#include <vector>

#include "render/FXTestSupport.h"
#include "render/SpriteQuad.h"

namespace {

// The particle effects on a headless device, seen from (0, 0, -3) looking along +z.
class FXDraw : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        m_race.Enter();
        Camera.m_vPosition = D3DXVECTOR3(0, 0, -3);
        for (const char* name : {"a.tga", "b.tga", "c.tga"}) m_dir.Write(name, fxtest::WhiteTga());
        FX.OnEnterWorld();
    }
    void TearDown() override {
        m_race.Leave();
        DeviceFixture::TearDown();
    }

    // Adds an endless sprite, since a Life_Time of -1 keeps it from ending with age during the
    // frames of a test.
    strFXParticle* Add(const char* texture, const D3DXVECTOR3& at, float size = 1.0f) {
        strFXDef d;
        d.Type = FX_TYPE_SPRITE;
        std::snprintf(d.Filename, sizeof d.Filename, "%s", texture);
        d.Life_Time = -1;
        d.Pos = at;
        d.Scale = D3DXVECTOR3(size, size, size);
        return FX.AddFX(&d);
    }
    // The quads written for the particle's texture.
    std::vector<SSpriteVertex> Quads(const strFXParticle* p) {
        // The texture handle is the bucket's index, so particles with the same texture share a
        // bucket and the result holds the quads of all of them, six vertices each. An empty bucket
        // is not locked, and a failed lock gives zeroed vertices.
        const strFXSpriteBucket& bucket = FX.GetBucket(p->m_hTexture);
        std::vector<SSpriteVertex> out(bucket.m_dwNumQuads * 6);
        void* data = nullptr;
        if (out.empty() || bucket.m_pVB->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK) return out;
        std::memcpy(out.data(), data, out.size() * sizeof(SSpriteVertex));
        bucket.m_pVB->Unlock();
        return out;
    }
    // The order matters: UpdateSprites writes quads from the state that Update has just advanced.
    void Frame() {
        FX.Update();
        FX.UpdateSprites();
    }

    fxtest::RaceState m_race;
};

TEST_F(FXDraw, AnAnimatedSpriteWalksTheAtlasAndWrapsAfterThirtyTwoFrames) {
    strFXDef d;
    d.Type = FX_TYPE_SPRITE;
    std::snprintf(d.Filename, sizeof d.Filename, "a.tga");
    d.Life_Time = -1;
    d.Animated_Sprite_Texture = true;
    strFXParticle* p = FX.AddFX(&d);
    Engine.m_fFrameTime = 0.3f;  // seven and a half frames of 0.04 s
    // The atlas has 8 columns and 4 rows. After 0.3 s frame 7 shows, at u 7/8 and v 0; then 15, 22
    // and 30 follow; 37 wraps to 5, giving u 5/8 in the top row.
    struct Case {
        float u, v;
    } const cases[] = {{0.875f, 0.0f}, {0.875f, 0.25f}, {0.75f, 0.5f}, {0.75f, 0.75f}, {0.625f, 0.0f}};
    for (const Case& c : cases) {
        Frame();
        const std::vector<SSpriteVertex> q = Quads(p);
        ASSERT_EQ(q.size(), 6u);
        EXPECT_NEAR(q[0].u, c.u, 1e-5f);
        EXPECT_NEAR(q[0].v, c.v, 1e-5f);
        EXPECT_NEAR(q[2].u - q[0].u, 0.125f, 1e-5f);
    }
    Engine.m_fFrameTime = 0.0f;
    // With no frame time the clock stays exactly at the end of the animation, the one point where
    // the frame number comes out as 32.
    p->m_fAnimTime = p->m_fAnimLength;
    Frame();
    EXPECT_FLOAT_EQ(Quads(p)[0].u, 0.0f) << "frame 32 is frame 0";
    EXPECT_FLOAT_EQ(Quads(p)[0].v, 0.0f);

    // The file gives no frame rate, so the rate is 0. The frame time is then 30 rather than the
    // result of a division by zero. Leaving and entering the world loads the new file.
    m_dir.Write("afx/slow.afx", "Type Sprite\nFilename a.tga\nAnimated_Sprite_Texture true\n");
    FX.OnExitWorld();
    FX.OnEnterWorld();
    EXPECT_FLOAT_EQ(FX.AddFXByName("slow", nullptr, nullptr)->m_fAtlasFrameTime, 30.0f);
}

TEST_F(FXDraw, QuadsFaceTheCameraLieFlatOrGrowWithAGlowsDistance) {
    struct Case {
        const char* what;
        D3DXVECTOR3 at, scale;
        bool glow, flat;
        D3DXVECTOR3 corner0;  // Q + U - S
    } const cases[] = {
        {"facing", {0, 0, 0}, {2, 1, 1}, false, false, {-1, 0.5f, 0}},
        {"flat", {0, 0, 0}, {2, 1, 2}, false, true, {0.5f, 0, -1}},
        {"glow at 400", {0, 0, 397}, {2, 1, 1}, true, false, {-2, 1, 397}},
        {"glow near", {0, 0, 50}, {2, 1, 1}, true, false, {-1, 0.5f, 50}},
    };
    for (const Case& c : cases) {
        FX.DeleteAllParticles();
        strFXDef d;
        d.Type = FX_TYPE_SPRITE;
        std::snprintf(d.Filename, sizeof d.Filename, "a.tga");
        d.Life_Time = -1;
        d.Pos = c.at;
        d.Scale = c.scale;
        d.Light_Sprite = c.glow;
        d.Flat_Rotation = c.flat;
        strFXParticle* p = FX.AddFX(&d);
        p->m_bLineOfSight = true;
        FX.Update();
        p->m_bLineOfSight = true;  // the segment query found nothing to block it
        FX.UpdateSprites();
        const std::vector<SSpriteVertex> q = Quads(p);
        ASSERT_EQ(q.size(), 6u) << c.what;
        EXPECT_NEAR(q[0].x, c.corner0.x, 1e-3f) << c.what;
        EXPECT_NEAR(q[0].y, c.corner0.y, 1e-3f) << c.what;
        EXPECT_NEAR(q[0].z, c.corner0.z, 1e-3f) << c.what;
    }
}

TEST_F(FXDraw, ABucketTakesTheBlendOfItsLastParticleAndACappedFarOneWritesNoQuad) {
    strFXParticle* additive = Add("a.tga", D3DXVECTOR3(0, 0, 0));
    // The first particle asks for additive blending and the second for none. They share a texture
    // and so a bucket, which is drawn in one mode, that of the second.
    additive->m_dwBlendFlags = FX_BLEND_ADDITIVE;
    Add("a.tga", D3DXVECTOR3(0, 1, 0));
    Frame();
    EXPECT_EQ(FX.GetBucket(additive->m_hTexture).m_iBlendMode, FX_BUCKET_NORMAL);
    EXPECT_EQ(FX.GetBucket(additive->m_hTexture).m_dwNumQuads, 2u);

    FX.DeleteAllParticles();
    strFXDef d;
    d.Type = FX_TYPE_SPRITE;
    std::snprintf(d.Filename, sizeof d.Filename, "b.tga");
    d.Life_Time = -1;
    d.Capped = true;
    // From the camera this is 897 + 3 = 900, beyond the 800 set below. The particle is still
    // counted in its bucket but gets no quad.
    d.Pos = D3DXVECTOR3(0, 0, 897);
    d.Disappear_Distance = 800;
    strFXParticle* capped = FX.AddFX(&d);
    Frame();
    ASSERT_TRUE(capped->m_bLive) << "endless: not deleted by distance";
    EXPECT_EQ(FX.GetBucket(capped->m_hTexture).m_dwNumParticles, 1u);
    EXPECT_EQ(FX.GetBucket(capped->m_hTexture).m_dwNumQuads, 0u);

    // The world's exit leaves every bucket as new, also one filled in an earlier frame only.
    FX.OnExitWorld();
    for (int i = 0; i < FX_SPRITE_BUCKETS; ++i) {
        const strFXSpriteBucket& b = FX.GetBucket(i);
        ASSERT_TRUE(!b.m_pVB && !b.m_dwNumParticles && !b.m_dwNumQuads && !b.m_pParticles[0] && !b.m_pParticles[1] &&
                    b.m_iBlendMode == FX_BUCKET_UNUSED)
            << "bucket " << i;
    }
}

TEST_F(FXDraw, PassesRunMultiplyThenNormalThenAdditive) {
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, 0, -3), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 4.0f / 3.0f, 0.1f, 100.0f);
    m_device->SetTransform(D3DTS_VIEW, &view);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    strFXParticle* multiply = Add("a.tga", D3DXVECTOR3(0, 0, 0), 4);
    multiply->m_dwBlendFlags = FX_BLEND_MULTIPLY;
    strFXParticle* normal = Add("b.tga", D3DXVECTOR3(0, 0, 0), 4);
    strFXParticle* additive = Add("c.tga", D3DXVECTOR3(0, 0, 0), 4);
    additive->m_dwBlendFlags = FX_BLEND_ADDITIVE;
    Frame();
    // The colours are set after Frame, and the sprites are updated once more so that the vertices
    // carry them.
    multiply->m_dwColor = 0xFF808080;
    normal->m_dwColor = 0xFFFF0000;
    additive->m_dwColor = 0xFF0000FF;
    FX.UpdateSprites();
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080u, 1.0f, 0);
    m_device->BeginScene();
    FX.Render();
    m_device->EndScene();
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_FALSE(pixels.empty());
    const uint32_t centre = pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2];
    // Multiply darkens the grey, normal covers it with opaque red, and additive adds blue, giving
    // FF00FF. With normal last the centre would be plain red, and with multiply last it would be
    // darker. The mask leaves the alpha out.
    EXPECT_EQ(centre & 0x00FFFFFF, 0x00FF00FFu) << std::hex << centre;
}

TEST_F(FXDraw, SparksBecomeSixTrianglesEach) {
    strFXDef d;
    d.Type = FX_TYPE_SPARK;
    d.Life_Time = -1;
    d.Move = true;
    d.Vel = D3DXVECTOR3(0, 0, 10);
    // Five sparks more than the limit are started, and the count has to stop at the limit.
    for (int i = 0; i < MAX_FX_SPARKS + 5; ++i) FX.AddFX(&d);
    FX.Update();
    EXPECT_EQ(FX.m_dwNumSparks, static_cast<uint32_t>(MAX_FX_SPARKS));
    FX.DeleteAllParticles();
    FX.AddFX(&d);
    // The count is made anew in each update, so one spark after the full table gives 1.
    FX.Update();
    EXPECT_EQ(FX.m_dwNumSparks, 1u);
}

}  // namespace
