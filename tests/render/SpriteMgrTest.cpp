/*
 * Checks the sprite manager through engine objects on a headless device: which sprites are seen,
 * when a far one is tested again, how sprites of one texture share a block, and in what order the
 * blocks are drawn. A test adds objects with Add, lets SpriteMgr.Update refresh visibility and
 * quads, then reads the object's sprite record, its block or the rendered pixels. Visibility and
 * quad counts mean something only after an Update, since that sets them.
 */
#include <cmath>

#include "core/Object.h"
#include "render/FXTestSupport.h"
#include "render/SpriteMgr.h"

namespace {

// Sprite objects on a headless device, the camera at the origin looking along +z.
class Sprites : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        m_race.Enter();
        m_dir.Write("a.tga", fxtest::WhiteTga());
        m_dir.Write("b.tga", fxtest::WhiteTga());
        SpriteMgr.Init();
    }
    // Objects go before the manager's blocks, because their sprite records point into those
    // blocks.
    void TearDown() override {
        Engine.DeleteAllObjects();
        SpriteMgr.DeleteAll();
        m_race.Leave();
        DeviceFixture::TearDown();
    }
    // Returns null when the engine makes no record, for instance when the block of that texture is
    // full. flags2 carries the render mode.
    static HOBJECT Add(const char* texture, const D3DXVECTOR3& at, uint32_t flags = 1, uint32_t flags2 = 0) {
        EObjectDesc desc;
        desc.iType = OT_SPRITE;
        std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", texture);
        desc.vPosition = at;
        desc.vScale = D3DXVECTOR3(1, 1, 1);
        desc.dwFlags = flags;
        desc.dwFlags2 = flags2;
        return Engine.AddObject(&desc);
    }
    static const strSprites* BlockOf(HOBJECT o) { return o && o->m_pSprite ? o->m_pSprite->pBlock : nullptr; }

    fxtest::RaceState m_race;
};

// The far plane lies between 900 and 1200 here. The 0x20 bit lifts the distance limit, so 1200
// straight ahead is seen, but not the angle limit: 170 degrees stays hidden with it.
TEST_F(Sprites, VisibleWithinSixtyDegreesOfTheViewAndTheFarPlane) {
    struct Case {
        float degrees, distance;
        uint32_t flags2;
        bool visible;
    } const cases[] = {
        {50, 100, 0, true},    {70, 100, 0, false}, {0, 1200, 0, false},
        {0, 1200, 0x20, true}, {0, 900, 0, true},   {170, 100, 0x20, false},
    };
    for (const Case& c : cases) {
        // The angle turns from +z towards +x: 50 degrees at 100 puts the sprite at about (76.6, 0,
        // 64.3).
        const float a = c.degrees * 3.1415927f / 180.0f;
        HOBJECT o = Add("a.tga", D3DXVECTOR3(std::sin(a), 0, std::cos(a)) * c.distance, 1, c.flags2);
        ASSERT_NE(o, nullptr);
        SpriteMgr.Update();
        EXPECT_EQ(o->m_pSprite->bVisible, c.visible) << c.degrees << " degrees at " << c.distance;
        EXPECT_EQ(BlockOf(o)->dwNumQuads[SPRITE_PASS_NORMAL], c.visible ? 1u : 0u);
        Engine.DeleteObject(o);
    }
}

TEST_F(Sprites, AFarSpriteIsRetestedOnItsTimerUnlessAskedEveryFrame) {
    HOBJECT timed = Add("a.tga", D3DXVECTOR3(0, 0, 2560));
    // 0x101 is the default flag 1 plus the 0x100 bit, which has this sprite tested at each Update.
    HOBJECT eager = Add("a.tga", D3DXVECTOR3(0, 0, 2560), 0x101);
    Camera.m_fFarZ = 3000;
    SpriteMgr.Update();
    EXPECT_FLOAT_EQ(timed->m_pSprite->fVisibilityTimer, 0.5f);
    ASSERT_TRUE(timed->m_pSprite->bVisible);
    Camera.m_vFront = D3DXVECTOR3(0, 0, -1);  // now looking away
    // The wait of 0.5 s falls to 0.2 at the next Update, so timed keeps its old answer; the Update
    // after that takes off 0.3 more and the test runs again.
    Engine.m_fFrameTime = 0.3f;
    SpriteMgr.Update();
    EXPECT_TRUE(timed->m_pSprite->bVisible) << "0.2 s still to wait";
    EXPECT_FALSE(eager->m_pSprite->bVisible);
    SpriteMgr.Update();
    EXPECT_FALSE(timed->m_pSprite->bVisible);
}

TEST_F(Sprites, ABlockHoldsOneHundredTwentyEightAndItsFirstSpriteChoosesTheBuffers) {
    HOBJECT first = Add("a.tga", D3DXVECTOR3(0, 0, 10), 1, SPRITE_RENDER_ADDITIVE);
    const strSprites* a = BlockOf(first);
    ASSERT_NE(a, nullptr);
    for (int i = 1; i < MAX_SINGLE_SPRITES; ++i) ASSERT_NE(Add("a.tga", D3DXVECTOR3(0, 0, 10)), nullptr);
    EXPECT_EQ(Add("a.tga", D3DXVECTOR3(0, 0, 10)), nullptr);
    // The block and its choice of buffers outlast the sprite that made it, and the place it leaves
    // can be taken again.
    Engine.DeleteObject(first);
    EXPECT_EQ(a->dwNumLive, static_cast<uint32_t>(MAX_SINGLE_SPRITES - 1));
    EXPECT_NE(Add("a.tga", D3DXVECTOR3(0, 0, 10), 1, SPRITE_RENDER_ADDITIVE), nullptr);
    EXPECT_NE(BlockOf(Add("b.tga", D3DXVECTOR3(0, 0, 10))), a);
    EXPECT_EQ(SpriteMgr.GetBlock(a->hTexture), a);

    SpriteMgr.Update();
    EXPECT_EQ(a->dwNumLive, static_cast<uint32_t>(MAX_SINGLE_SPRITES));
    // The 127 normal sprites are live but get no quads; the one quad is that of the additive
    // sprite added after the deletion.
    EXPECT_EQ(a->dwNumQuads[SPRITE_PASS_ADDITIVE], 1u);
    EXPECT_EQ(a->dwNumQuads[SPRITE_PASS_NORMAL], 0u) << "the block has no buffer for normal sprites";
    EXPECT_EQ(a->pVB[SPRITE_PASS_NORMAL], nullptr);
}

TEST_F(Sprites, AGrowingSpriteAtFourHundredIsDrawnAtFullSize) {
    HOBJECT o = Add("a.tga", D3DXVECTOR3(0, 0, 400), 1, SPRITE_RENDER_GROW_WITH_DISTANCE);
    SpriteMgr.Update();
    IDirect3DVertexBuffer9* vb = BlockOf(o)->pVB[SPRITE_PASS_NORMAL];
    ASSERT_NE(vb, nullptr);
    void* data = nullptr;
    // A size of 0 locks the whole buffer. The checks up to Unlock are EXPECTs, so a failing one
    // still leaves the buffer unlocked.
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    const float* v = static_cast<const float*>(data);
    EXPECT_NEAR(v[0], -1.0f, 1e-4f);  // Q + U - S with k = 1
    EXPECT_NEAR(v[1], 1.0f, 1e-4f);
    vb->Unlock();
}

// The expected centre pixel depends on this order: grey 128,128,128 plus blue is 128,128,255;
// times grey it is 64,64,128; half red over it gives 160,32,64. With the normal pass first, red
// would end near 96 instead.
TEST_F(Sprites, PassesRunAdditiveThenMultiplyThenNormal) {
    m_dir.Write("grey.tga", rendertest::Tga(2, 2, {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080}));
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 4.0f / 3.0f, 0.1f, 100.0f);
    m_device->SetTransform(D3DTS_VIEW, &view);
    m_device->SetTransform(D3DTS_PROJECTION, &projection);
    const D3DXVECTOR3 big(8, 8, 8);
    HOBJECT additive = Add("a.tga", D3DXVECTOR3(0, 0, 3), 1, SPRITE_RENDER_ADDITIVE);
    HOBJECT multiply = Add("grey.tga", D3DXVECTOR3(0, 0, 3), 1, SPRITE_RENDER_MULTIPLY);
    HOBJECT normal = Add("b.tga", D3DXVECTOR3(0, 0, 3));
    for (HOBJECT o : {additive, multiply, normal}) Engine.SetScale(o, &big);
    Engine.SetSpriteColor(additive, 1, 0, 0, 1);
    Engine.SetSpriteColor(normal, 0.5f, 1, 0, 0);
    SpriteMgr.Update();
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080u, 1.0f, 0);
    m_device->BeginScene();
    SpriteMgr.Render();
    m_device->EndScene();
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_FALSE(pixels.empty());
    const uint32_t c = pixels[(rendertest::kHeight / 2) * rendertest::kWidth + rendertest::kWidth / 2];
    // Grey, plus blue, halved by the multiply, then half red over it.
    EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), 160, 3) << std::hex << c;
    EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 32, 3) << std::hex << c;
    EXPECT_NEAR(static_cast<int>(c & 0xFF), 64, 3) << std::hex << c;
}

TEST_F(Sprites, WithoutSpriteDrawingNoRecordIsMade) {
    Settings.DrawSprites = false;
    EXPECT_EQ(Add("a.tga", D3DXVECTOR3(0, 0, 10)), nullptr);
}

}  // namespace
