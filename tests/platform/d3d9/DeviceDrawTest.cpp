// Drawing through the device: clears, pre-transformed rectangles, textures and blending read back.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/d3d9/D3D9Internal.h"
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

namespace {

using d3d9test::RhwVertex;

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

void ExpectNear(uint32_t actual, uint32_t expected, const char* what) {
    for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(Channel(actual, shift), Channel(expected, shift), 2) << what << " channel " << shift;
}

TEST_F(DeviceTest, TexturedQuadModulatesTextureByDiffuse) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels + 2 * y, 8);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    SetRhwFixedStates();
    m_device->SetTexture(0, tex);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    DrawRect(0, 0, 8, 8, 0xFF808080);
    m_device->SetTexture(0, nullptr);
    tex->Release();

    const std::vector<uint32_t> px = ReadBack();
    ASSERT_FALSE(px.empty());
    ExpectNear(px[1 * kWidth + 1], 0xFF800000, "top left");
    ExpectNear(px[1 * kWidth + 6], 0xFF008000, "top right");
    ExpectNear(px[6 * kWidth + 1], 0xFF000080, "bottom left");
    ExpectNear(px[6 * kWidth + 6], 0xFF808080, "bottom right");
    EXPECT_EQ(px[1 * kWidth + 8], 0xFF000000u);
}

// Draws bind only the units whose texture changed: a switch between draws, a unit emptied, and a
// texture made where a released one was (GL may give it the released one's name) must all show.
TEST_F(DeviceTest, EachDrawSamplesTheTextureSetForItEvenWhenMadeInAReleasedOnesPlace) {
    auto solid = [this](uint32_t colour) {
        IDirect3DTexture9* tex = nullptr;
        EXPECT_EQ(m_device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        if (tex && tex->LockRect(0, &lr, nullptr, 0) == D3D_OK) {
            std::memcpy(lr.pBits, &colour, 4);
            tex->UnlockRect(0);
        }
        return tex;
    };
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    SetRhwFixedStates();
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    IDirect3DTexture9* red = solid(0xFFFF0000);
    IDirect3DTexture9* green = solid(0xFF00FF00);
    ASSERT_TRUE(red && green);
    m_device->SetTexture(0, red);
    DrawRect(0, 0, 8, 8, 0xFFFFFFFF);
    m_device->SetTexture(0, green);
    DrawRect(8, 0, 16, 8, 0xFFFFFFFF);
    m_device->SetTexture(0, nullptr);
    DrawRect(16, 0, 24, 8, 0xFF0000FF);
    red->Release();
    IDirect3DTexture9* white = solid(0xFFFFFFFF);
    ASSERT_NE(white, nullptr);
    m_device->SetTexture(0, white);
    DrawRect(24, 0, 32, 8, 0xFFFFFF00);
    m_device->SetTexture(0, nullptr);
    white->Release();
    green->Release();

    const std::vector<uint32_t> px = ReadBack();
    ASSERT_FALSE(px.empty());
    ExpectNear(px[4 * kWidth + 4], 0xFFFF0000, "first texture");
    ExpectNear(px[4 * kWidth + 12], 0xFF00FF00, "switched texture");
    ExpectNear(px[4 * kWidth + 20], 0xFF0000FF, "no texture");
    ExpectNear(px[4 * kWidth + 28], 0xFFFFFF00, "texture made after a release");
}

// A texture made from given levels takes back the storage of a released one that held exactly those
// bytes (no upload), found by the tag they were made under or by comparing them, and draws what it
// was made with in every case: after a release of the same or other bytes, of a texture written
// through a lock since it was made under the same tag, and of one whose memory changed under a
// read-only lock (which the device never sent to GL, so it must not be kept). Kept textures no
// texture took are freed after kKeptTexturePresents presents, and none count as video memory in use.
TEST_F(DeviceTest, TexturesMadeFromLevelsDrawTheirLevelsWhateverWasReleasedBefore) {
    using Texels = std::vector<uint32_t>;
    const Texels x = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    const Texels y = {0xFF202020, 0xFF404040, 0xFF606060, 0xFF808080};
    auto make = [this](const Texels& texels, uint64_t tag) {
        std::vector<std::vector<uint8_t>> content(2);
        content[0].resize(16);
        std::memcpy(content[0].data(), texels.data(), 16);
        content[1].assign(4, 0x7F);
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(d3d9internal::CreateTextureWithLevels(m_device, 2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                        content, tag, &t, nullptr),
                  D3D_OK);
        return t;
    };
    auto write = [](IDirect3DTexture9* t, const Texels& texels, DWORD flags) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, flags), D3D_OK);
        for (int row = 0; row < 2; ++row)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + row * lr.Pitch, texels.data() + 2 * row, 8);
        t->UnlockRect(0);
    };
    const uint64_t inUse = d3d9internal::VideoMemoryInUse();
    const struct {
        const Texels* made;
        const Texels* written;        // through a lock, after the making
        const Texels* writtenUnseen;  // into the memory copy under a read-only lock
    } rounds[] = {{&x, nullptr, nullptr}, {&x, &y, nullptr},      {&y, nullptr, &x},     {&x, nullptr, nullptr},
                  {&x, &y, nullptr},      {&x, nullptr, nullptr}, {&y, nullptr, nullptr}};
    // Without tags, then with one for each set of bytes.
    for (const uint64_t tagged : {0, 1}) {
        SCOPED_TRACE(tagged ? "tagged" : "compared");
        unsigned firstName = 0;
        for (size_t i = 0; i < std::size(rounds); ++i) {
            const auto& r = rounds[i];
            SCOPED_TRACE(testing::Message() << "round " << i);
            IDirect3DTexture9* t = make(*r.made, tagged * (r.made == &x ? 1 : 2));
            ASSERT_NE(t, nullptr);
            if (i == 0) firstName = d3d9internal::TextureName(t);
            if (i == 1) {
                EXPECT_EQ(d3d9internal::TextureName(t), firstName) << "the released texture of the same bytes";
                EXPECT_EQ(d3d9internal::KeptTextureBytes(m_device), 0u);
            }
            EXPECT_EQ(DrawnTexels(t), *r.made);
            if (r.written) {
                write(t, *r.written, 0);
                EXPECT_EQ(DrawnTexels(t), *r.written);
            }
            if (r.writtenUnseen) write(t, *r.writtenUnseen, D3DLOCK_READONLY);
            t->Release();
            if (i == 0) {
                EXPECT_EQ(d3d9internal::KeptTextureBytes(m_device), 20u);
            }
            EXPECT_EQ(d3d9internal::VideoMemoryInUse(), inUse);
        }
        EXPECT_GT(d3d9internal::KeptTextureBytes(m_device), 0u);
        for (uint64_t i = 0; i <= d3d9internal::kKeptTexturePresents; ++i)
            ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(d3d9internal::KeptTextureBytes(m_device), 0u);
    }
}

// Several released textures of one description are kept side by side: each new texture takes back
// the one of its own bytes, whatever the order (by tag or by comparing them), with that one's GL
// texture and its memory copies of every level.
TEST_F(DeviceTest, ReleasedTexturesOfOneDescriptionAreEachTakenBackByTheirOwnBytes) {
    using Texels = std::vector<uint32_t>;
    const Texels sets[] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
                           {0xFF202020, 0xFF404040, 0xFF606060, 0xFF808080},
                           {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0}};
    auto make = [this, &sets](size_t set, uint64_t tag) {
        std::vector<std::vector<uint8_t>> content(2);
        content[0].resize(16);
        std::memcpy(content[0].data(), sets[set].data(), 16);
        content[1].assign(4, static_cast<uint8_t>(0x10 + set));
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(d3d9internal::CreateTextureWithLevels(m_device, 2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                        content, tag, &t, nullptr),
                  D3D_OK);
        return t;
    };
    auto level = [](IDirect3DTexture9* t, UINT l, size_t bytes) {
        std::vector<uint8_t> out;
        D3DLOCKED_RECT lr;
        if (t->LockRect(l, &lr, nullptr, D3DLOCK_READONLY) != D3D_OK) return out;
        for (size_t row = 0; row < bytes / (l == 0 ? 8 : 4); ++row) {
            const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + row * lr.Pitch;
            out.insert(out.end(), p, p + (l == 0 ? 8 : 4));
        }
        t->UnlockRect(l);
        return out;
    };
    const struct {
        const char* name;
        std::vector<size_t> again;  // the order the sets are made in after all were released
    } cases[] = {{"same order", {0, 1, 2}}, {"reversed", {2, 1, 0}}, {"middle first", {1, 2, 0}}};
    for (const uint64_t tagged : {0, 1})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (tagged ? ", tagged" : ", compared"));
            unsigned names[3] = {};
            for (size_t set = 0; set < 3; ++set) {
                IDirect3DTexture9* t = make(set, tagged * (10 + set));
                ASSERT_NE(t, nullptr);
                names[set] = d3d9internal::TextureName(t);
                EXPECT_EQ(DrawnTexels(t), sets[set]);
                t->Release();
            }
            for (const size_t set : c.again) {
                SCOPED_TRACE(testing::Message() << "set " << set);
                IDirect3DTexture9* t = make(set, tagged * (10 + set));
                ASSERT_NE(t, nullptr);
                EXPECT_EQ(d3d9internal::TextureName(t), names[set]);
                EXPECT_EQ(DrawnTexels(t), sets[set]);
                std::vector<uint8_t> top(16);
                std::memcpy(top.data(), sets[set].data(), 16);
                EXPECT_EQ(level(t, 0, 16), top);
                EXPECT_EQ(level(t, 1, 4), std::vector<uint8_t>(4, static_cast<uint8_t>(0x10 + set)));
                t->Release();  // read back through a lock: not kept
            }
            EXPECT_EQ(d3d9internal::KeptTextureBytes(m_device), 0u);
        }
}

TEST_F(DeviceTest, AlphaBlendingAndAlphaTestCombineWithTheTarget) {
    struct Case {
        DWORD src, dest;
        D3DCOLOR colour;
        uint32_t expected;
    };
    const Case cases[] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x80FF0000, 0xFF80007F},  // half red over blue
        {D3DBLEND_ONE, D3DBLEND_ONE, 0xFF00FF00, 0xFF00FFFF},               // additive
        {D3DBLEND_ZERO, D3DBLEND_ONE, 0xFFFFFFFF, 0xFF0000FF},              // keeps the target
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x05FFFFFF, 0xFF0000FF},  // below the alpha reference
    };
    SetRhwFixedStates();
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAREF, 6);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    for (const Case& c : cases) {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0);
        m_device->SetRenderState(D3DRS_SRCBLEND, c.src);
        m_device->SetRenderState(D3DRS_DESTBLEND, c.dest);
        DrawRect(0, 0, 4, 4, c.colour);
        const std::vector<uint32_t> px = ReadBack();
        ASSERT_FALSE(px.empty());
        ExpectNear(px[kWidth + 1], c.expected, "blend case");
    }
}

struct XyzVertex {
    float x, y, z;
    D3DCOLOR colour;
};

void DrawCulledAndDepthTestedTriangles(IDirect3DDevice9* device) {
    // Depth cleared to 0.5: only what is nearer shows, which also checks depth keeps 0..1.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Clockwise on screen (top left, top right, bottom left): the front face, kept by CCW culling.
    const XyzVertex front[3] = {{-1, 1, 0.3f, 0xFFFF0000}, {1, 1, 0.3f, 0xFFFF0000}, {-1, -1, 0.3f, 0xFFFF0000}};
    // Counter-clockwise (bottom right): culled.
    const XyzVertex back[3] = {{1, 1, 0.2f, 0xFF00FF00}, {-1, -1, 0.2f, 0xFF00FF00}, {1, -1, 0.2f, 0xFF00FF00}};
    // Behind the first one in depth: hidden where they overlap.
    const XyzVertex behind[3] = {{-1, 1, 0.45f, 0xFF0000FF}, {1, 1, 0.45f, 0xFF0000FF}, {1, -1, 0.45f, 0xFF0000FF}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, front, sizeof(XyzVertex)), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, back, sizeof(XyzVertex)), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, behind, sizeof(XyzVertex)), D3D_OK);
}

void ExpectCulledAndDepthTested(const std::vector<uint32_t>& px) {
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px[2 * kWidth + 2], 0xFFFF0000u);                       // top left: front triangle
    EXPECT_EQ(px[(kHeight - 3) * kWidth + kWidth / 2], 0xFF000000u);  // bottom middle: only the culled one
    EXPECT_EQ(px[2 * kWidth + kWidth - 3], 0xFF0000FFu);              // top right: only the one behind
}

TEST_F(DeviceTest, TransformedTrianglesFollowCullingAndDepth) {
    DrawCulledAndDepthTestedTriangles(m_device);
    ExpectCulledAndDepthTested(ReadBack());
}

TEST_F(DeviceTest, DepthAdaptedInShadersWithoutClipControlGivesTheSamePicture) {
    m_device->Release();
    m_device = nullptr;
    d3d9internal::SetClipControlAllowed(false);
    D3DPRESENT_PARAMETERS p = d3d9test::Params();
    const HRESULT hr =
        m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device);
    d3d9internal::SetClipControlAllowed(true);
    ASSERT_EQ(hr, D3D_OK);
    DrawCulledAndDepthTestedTriangles(m_device);
    ExpectCulledAndDepthTested(ReadBack());
}

TEST_F(DeviceTest, IndexedDrawFromBuffersUsesTheMeshDeclaration) {
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                                          {0, 24, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
                                          {0, 36, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
                                          {0, 48, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(4 * 56, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    float* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    const float corners[4][2] = {{-1, 1}, {0, 1}, {0, 0}, {-1, 0}};  // the top-left quarter of the screen
    for (int i = 0; i < 4; ++i) {
        float* p = v + i * 14;
        std::fill(p, p + 14, 0.f);
        p[0] = corners[i][0];
        p[1] = corners[i][1];
        p[2] = 0.5f;
    }
    vb->Unlock();
    WORD* idx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
    const WORD quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(idx, quad, sizeof quad);
    ib->Unlock();

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF20C040);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    m_device->SetVertexDeclaration(decl);
    m_device->SetStreamSource(0, vb, 0, 56);
    m_device->SetIndices(ib);
    ASSERT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    m_device->SetIndices(nullptr);
    m_device->SetVertexDeclaration(nullptr);
    decl->Release();
    vb->Release();
    ib->Release();
    const std::vector<uint32_t> px = ReadBack();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px[1 * kWidth + 1], 0xFF20C040u);
    EXPECT_EQ(px[(kHeight / 2 - 1) * kWidth + kWidth / 2 - 1], 0xFF20C040u);
    EXPECT_EQ(px[(kHeight / 2) * kWidth + 1], 0xFF000000u);
    EXPECT_EQ(px[1 * kWidth + kWidth / 2], 0xFF000000u);
}

}

// A vertex buffer holds zeros until written: never locked it draws nothing, and a lock of part of
// it leaves the rest as it was, whenever its bytes reach the driver.
TEST_F(DeviceTest, AVertexBufferDrawsWhatWasWrittenIntoItAndZerosElsewhere) {
    const UINT quadBytes = kQuadBytes;
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(
        m_device->CreateVertexBuffer(2 * quadBytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr),
        D3D_OK);
    auto writeQuad = [&](int quad, float left) { WriteQuad(vb, quad, left); };
    auto draw = [&]() { return DrawQuads(vb); };
    const int left = 1 * kWidth + 1, right = 1 * kWidth + kWidth - 2;
    std::vector<uint32_t> px = draw();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px[left], 0xFF000000u);
    EXPECT_EQ(px[right], 0xFF000000u);
    writeQuad(1, 0.0f);  // the top right quarter; the first quad stays zero
    px = draw();
    EXPECT_EQ(px[left], 0xFF000000u);
    EXPECT_EQ(px[right], 0xFF20C040u);
    writeQuad(0, -1.0f);
    px = draw();
    EXPECT_EQ(px[left], 0xFF20C040u);
    EXPECT_EQ(px[right], 0xFF20C040u);
    vb->Release();

    // Written before its first draw.
    ASSERT_EQ(
        m_device->CreateVertexBuffer(2 * quadBytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr),
        D3D_OK);
    writeQuad(1, 0.0f);
    px = draw();
    EXPECT_EQ(px[left], 0xFF000000u);
    EXPECT_EQ(px[right], 0xFF20C040u);
    vb->Release();
}

// A buffer made after a released one of its length, usage and pool (which may reuse the released
// one's storage) shows none of the released one's bytes: it reads and draws zeros until written,
// then exactly what was written. The same for an index buffer, whose zeros draw nothing.
TEST_F(DeviceTest, ABufferMadeAfterAReleasedOneOfItsSizeShowsNoneOfItsBytes) {
    struct Case {
        DWORD usage;
        D3DPOOL pool;
    };
    const Case cases[] = {{D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED},
                          {D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT}};
    const UINT quadBytes = kQuadBytes;
    const int left = 1 * kWidth + 1, right = 1 * kWidth + kWidth - 2;
    auto writeQuad = [](IDirect3DVertexBuffer9* vb, int quad, float x) { WriteQuad(vb, quad, x); };
    auto draw = [&](IDirect3DVertexBuffer9* vb, IDirect3DIndexBuffer9* ib) { return DrawQuads(vb, ib); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usage);
        auto makeVb = [&]() {
            IDirect3DVertexBuffer9* vb = nullptr;
            EXPECT_EQ(m_device->CreateVertexBuffer(2 * quadBytes, c.usage, D3DFVF_XYZ, c.pool, &vb, nullptr), D3D_OK);
            return vb;
        };
        auto makeIb = [&]() {
            IDirect3DIndexBuffer9* ib = nullptr;
            EXPECT_EQ(m_device->CreateIndexBuffer(12 * 2, c.usage, D3DFMT_INDEX16, c.pool, &ib, nullptr), D3D_OK);
            return ib;
        };
        IDirect3DVertexBuffer9* vb = makeVb();
        ASSERT_NE(vb, nullptr);
        writeQuad(vb, 0, -1.0f);
        writeQuad(vb, 1, 0.0f);
        std::vector<uint32_t> px = draw(vb, nullptr);
        ASSERT_FALSE(px.empty());
        EXPECT_EQ(px[left], 0xFF20C040u);
        EXPECT_EQ(px[right], 0xFF20C040u);
        vb->Release();

        vb = makeVb();
        ASSERT_NE(vb, nullptr);
        px = draw(vb, nullptr);
        EXPECT_EQ(px[left], 0xFF000000u);
        EXPECT_EQ(px[right], 0xFF000000u);
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        const float* read = static_cast<const float*>(data);
        EXPECT_TRUE(std::all_of(read, read + 2 * quadBytes / sizeof(float), [](float f) { return f == 0.f; }));
        vb->Unlock();
        writeQuad(vb, 1, 0.0f);
        px = draw(vb, nullptr);
        EXPECT_EQ(px[left], 0xFF000000u);
        EXPECT_EQ(px[right], 0xFF20C040u);

        // Indices: the released buffer's drew both quads; the new one's zeros draw nothing.
        writeQuad(vb, 0, -1.0f);
        IDirect3DIndexBuffer9* ib = makeIb();
        ASSERT_NE(ib, nullptr);
        WORD* idx = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
        for (WORD i = 0; i < 12; ++i) idx[i] = i;
        ib->Unlock();
        px = draw(vb, ib);
        EXPECT_EQ(px[left], 0xFF20C040u);
        EXPECT_EQ(px[right], 0xFF20C040u);
        ib->Release();
        ib = makeIb();
        ASSERT_NE(ib, nullptr);
        px = draw(vb, ib);
        EXPECT_EQ(px[left], 0xFF000000u);
        EXPECT_EQ(px[right], 0xFF000000u);
        ib->Release();
        vb->Release();
    }
}

namespace {

// The samples that pass the depth test between the query's begin and end, over every draw between.
TEST_F(DeviceTest, OcclusionQueryCountsTheSamplesThatPassTheDepthTest) {
    ASSERT_EQ(m_device->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3D_OK);
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(m_device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    SetRhwFixedStates();
    m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    auto samples = [&](auto draw) {
        query->Issue(D3DISSUE_BEGIN);
        draw();
        query->Issue(D3DISSUE_END);
        DWORD n = ~0u;
        HRESULT hr;
        while ((hr = query->GetData(&n, sizeof n, D3DGETDATA_FLUSH)) == S_FALSE) {
        }
        EXPECT_EQ(hr, D3D_OK);
        return n;
    };
    m_device->BeginScene();
    // A 10 x 10 rectangle on cleared depth, then the same one again at its own depth, which the
    // less-than test rejects, beside one half over it and half on free ground.
    EXPECT_EQ(samples([&] { DrawRect(10, 5, 20, 15, 0xFFFF0000); }), 100u);
    EXPECT_EQ(samples([&] {
                  DrawRect(10, 5, 20, 15, 0xFF00FF00);
                  DrawRect(15, 5, 25, 15, 0xFF0000FF);
              }),
              50u);
    m_device->EndScene();
    EXPECT_EQ(query->Release(), 0u);
}

}
