// Render targets, depth surfaces, user clip planes and the effect layer's program seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/d3d9/D3D9Internal.h"
#include "platform/d3d9/GL.h"
#include "platform/d3d9/D3D9TestUtil.h"

namespace {

using d3d9test::DeviceTest;
using d3d9test::kHeight;
using d3d9test::kWidth;

// Draws, clears and copies through the device, then reads the pixels back to pin down how targets,
// depth surfaces, clip planes and outside GL programs behave. Many of the tests are about storage
// used again: a surface is filled, released and made anew with the same description, and must then
// read as if nothing had been in it. Pixels of a target are fetched by copying it to a
// system-memory surface and walking its rows by pitch. Code that switches the target or depth
// surface first fetches the current one, puts it back afterwards and releases that reference.
// VideoMemoryInUse and TextureName show what the device counts as held and which storage a texture
// got.
struct XyzVertex {
    float x, y, z;
    // Must follow the three floats directly: D3DFVF_XYZ | D3DFVF_DIFFUSE reads 12 bytes of
    // position and then the packed colour, a stride of 16.
    D3DCOLOR colour;
};

// Makes stage 0 pass the vertex colour through unchanged, alpha included, so that a test can
// compare pixels with the colour it drew. Lighting is off because it would replace that colour,
// and culling is off so that the winding of a quad does not matter.
void SelectDiffuse(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// A quad over the whole target at depth z.
void DrawFullQuad(IDirect3DDevice9* device, float z, D3DCOLOR c) {
    // Corners at -1 and 1 cover the target as long as the transforms are identity. The order is
    // that of a strip: top left, top right, bottom left, bottom right, giving two triangles.
    const XyzVertex v[4] = {{-1, 1, z, c}, {1, 1, z, c}, {-1, -1, z, c}, {1, -1, z, c}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // A failed ASSERT here leaves this helper but not the calling test, which goes on to its own
    // pixel checks.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(XyzVertex)), D3D_OK);
}

TEST_F(DeviceTest, RenderTargetTextureWithItsOwnDepthIsDrawnThenSampled) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(
        m_device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
        D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    // Made the same size as the target, as a depth surface smaller than the target cannot be used
    // with it.
    ASSERT_EQ(m_device->CreateDepthStencilSurface(16, 16, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* savedTarget = nullptr;
    IDirect3DSurface9* savedDepth = nullptr;
    // Both getters add a reference, which is released once the old pair is back in place.
    ASSERT_EQ(m_device->GetRenderTarget(0, &savedTarget), D3D_OK);
    ASSERT_EQ(m_device->GetDepthStencilSurface(&savedDepth), D3D_OK);

    ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(depth), D3D_OK);
    D3DVIEWPORT9 vp;
    // Setting a render target also resets the viewport to that target's size, so no SetViewport
    // call is needed before drawing.
    m_device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 16u);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.f, 0);
    SelectDiffuse(m_device);
    // Drawn first and nearer. The red quad at 0.6 then fails against the 0.3 stored here, so green
    // remaining proves that the target's own depth surface was in use.
    DrawFullQuad(m_device, 0.3f, 0xFF00FF00);
    DrawFullQuad(m_device, 0.6f, 0xFFFF0000);  // behind the green one

    // The target is unbound before it is sampled below; a texture must not be read while it is
    // also being drawn into.
    ASSERT_EQ(m_device->SetRenderTarget(0, savedTarget), D3D_OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(savedDepth), D3D_OK);
    savedTarget->Release();
    savedDepth->Release();
    level->Release();
    depth->Release();

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    m_device->SetTexture(0, target);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetRhwFixedStates();
    // Covers pixels 0 to 7 both ways, the right and bottom edges being outside.
    DrawRect(0, 0, 8, 8, 0xFFFFFFFF);
    // Unbound before the release, so that the stage no longer refers to the texture.
    m_device->SetTexture(0, nullptr);
    target->Release();
    const std::vector<uint32_t> px = ReadBack();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px[4 * kWidth + 4], 0xFF00FF00u);
    // Column 8 is the first one right of the rectangle and must still show the black of the clear.
    EXPECT_EQ(px[4 * kWidth + 8], 0xFF000000u);
}

TEST_F(DeviceTest, FloatRenderTargetReadsBackItsValue) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    IDirect3DSurface9* saved = nullptr;
    m_device->GetRenderTarget(0, &saved);
    m_device->SetRenderTarget(0, level);
    // The red byte 64 has to be stored as the fraction 64 / 255, about 0.251, as the format holds
    // a float and not a byte.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 64, 0, 0), 1.f, 0);
    m_device->SetRenderTarget(0, saved);
    saved->Release();
    IDirect3DSurface9* copy = nullptr;
    // Same size and format as the target, in system memory: GetRenderTargetData does not scale or
    // convert.
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(8, 8, D3DFMT_R32F, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(level, copy), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    float value;
    // Row 3, byte 12, which is texel 3 at 4 bytes each. Rows are stepped by the pitch, since it
    // may be larger than the 32 bytes of pixels.
    std::memcpy(&value, static_cast<const uint8_t*>(lr.pBits) + 3 * lr.Pitch + 12, 4);
    EXPECT_NEAR(value, 64.f / 255.f, 1e-3);
    copy->UnlockRect();
    copy->Release();
    level->Release();
    target->Release();
}

TEST_F(DeviceTest, UserClipPlaneCutsFixedFunctionGeometry) {
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    SelectDiffuse(m_device);
    const float keepUpperHalf[4] = {0.f, 1.f, 0.f, 0.f};  // y >= 0 in world space
    ASSERT_EQ(m_device->SetClipPlane(0, keepUpperHalf), D3D_OK);
    // The value is a bit mask: bit 0 switches on plane 0, the one set above.
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    DrawFullQuad(m_device, 0.5f, 0xFFFFFF00);
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    const std::vector<uint32_t> px = ReadBack();
    ASSERT_FALSE(px.empty());
    // Row 2 from the top has positive y and is kept; row kHeight - 2 lies below the middle and
    // must stay black.
    EXPECT_EQ(px[2 * kWidth + 2], 0xFFFFFF00u);
    EXPECT_EQ(px[(kHeight - 2) * kWidth + 2], 0xFF000000u);
    // Second round with the plane still set but its bit cleared: the lower half, cut before, must
    // now be covered.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    DrawFullQuad(m_device, 0.5f, 0xFFFFFF00);
    EXPECT_EQ(ReadBack()[(kHeight - 2) * kWidth + 2], 0xFFFFFF00u) << "a plane switched off cuts nothing";
}

TEST_F(DeviceTest, EffectProgramDrawsThroughTheDeviceUntilShadersAreCleared) {
    // The adapting code goes in after the version line, because GLSL wants #version ahead of
    // everything else, and before main, which calls qzClip from it.
    const std::string vs = std::string("#version 330 core\nlayout(location = 0) in vec4 aPos;\n") +
                           d3d9internal::ClipAdaptGlsl(m_device) +
                           "void main() { gl_Position = qzClip(vec4(aPos.xyz, 1.0)); }\n";
    const char* fs = "#version 330 core\nuniform vec4 uColour;\nout vec4 o;\nvoid main() { o = uColour; }\n";
    const unsigned program = d3d9internal::BuildProgram(m_device, vs.c_str(), fs);
    ASSERT_NE(program, 0u);
    // The effect layer's shaders have to name the same attribute slots as the device binds, so one
    // of these numbers is fixed here.
    EXPECT_EQ(d3d9internal::AttributeLocation(D3DDECLUSAGE_TEXCOORD, 1), 7);

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
    SelectDiffuse(m_device);
    d3d9internal::SetProgram(m_device, program);
    // The effect layer sets its own uniforms through GL.
    glUseProgram(program);
    // Uniform values are stored in the program object, so they are still there when the device
    // binds the program for the draw.
    glUniform4f(glGetUniformLocation(program, "uColour"), 0.f, 1.f, 1.f, 1.f);
    // The quad is red but the program ignores vertex colour, so the cyan of uColour shows that the
    // program drew it.
    DrawFullQuad(m_device, 0.5f, 0xFFFF0000);
    std::vector<uint32_t> px = ReadBack();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px[kWidth + 1], 0xFF00FFFFu);

    // Clearing the pixel shader also takes the program out of use, and the next quad comes out in
    // its own red through the fixed stages.
    m_device->SetPixelShader(nullptr);
    // Nearer than the first quad's 0.5, so that the depth test cannot be what hides it.
    DrawFullQuad(m_device, 0.4f, 0xFFFF0000);
    px = ReadBack();
    EXPECT_EQ(px[kWidth + 1], 0xFFFF0000u);
    // Deleted after the device has gone back to the fixed stages, so no draw depends on it.
    glDeleteProgram(program);
}

}

namespace {

using d3d9test::DeviceTest;

// A depth surface made after one of its size and format was released (the post-processing and water
// depth surfaces come again at every world entry) tests depth and stencil as a new one does, whatever
// the released one was cleared to.
TEST_F(DeviceTest, ADepthSurfaceMadeAgainTestsAsANewOne) {
    for (const D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16}) {
        // Of the three formats, D24S8 alone carries stencil bits; for the others the stencil part
        // is skipped.
        const bool stencil = format == D3DFMT_D24S8;
        const uint64_t before = d3d9internal::VideoMemoryInUse();
        // Whether a quad at depth 0.5 passes the depth test, and one at depth 0 the stencil test
        // "equal to 0"; then the surface is cleared to far depth and stencil 0x55 before it goes.
        auto make = [&](bool fill) {
            IDirect3DSurface9* depth = nullptr;
            EXPECT_EQ(m_device->CreateDepthStencilSurface(kWidth, kHeight, format, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                                          nullptr),
                      D3D_OK);
            // The marker has no alpha, unlike the opaque colours drawn here, so it cannot pass for
            // a pixel. For formats without stencil the second value keeps it in all rounds and
            // compares equal.
            std::pair<uint32_t, uint32_t> seen{0xDEAD, 0xDEAD};
            if (!depth) return seen;
            IDirect3DSurface9* saved = nullptr;
            m_device->GetDepthStencilSurface(&saved);
            m_device->SetDepthStencilSurface(depth);
            SelectDiffuse(m_device);
            m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
            m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            // Clears the colour alone. Clearing depth as well would wipe out the very contents the
            // test is asking about.
            m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
            DrawFullQuad(m_device, 0.5f, 0xFFFF0000);
            // Pixel (1, 1) is red if 0.5 passed against the depth found in the surface, and black
            // if it did not.
            seen.first = ReadBack()[kWidth + 1];
            if (stencil) {
                // Back to black, so that the green of the stencil quad is not confused with the
                // red of the depth quad.
                m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
                m_device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
                m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
                m_device->SetRenderState(D3DRS_STENCILREF, 0);
                // Depth 0 passes LESSEQUAL against whatever depth is stored, so the stencil test
                // alone decides whether green appears.
                DrawFullQuad(m_device, 0.f, 0xFF00FF00);
                m_device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
                seen.second = ReadBack()[kWidth + 1];
            }
            // Done after the checks, so it affects the next surface and not this one. The stencil
            // flag is added for D24S8 only, as clearing stencil on a surface without it is an
            // invalid call.
            if (fill) m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | (stencil ? D3DCLEAR_STENCIL : 0), 0, 1.f, 0x55);
            // The old depth surface goes back before the release, so that the device does not keep
            // this one bound.
            m_device->SetDepthStencilSurface(saved);
            saved->Release();
            depth->Release();
            return seen;
        };
        // The first surface sets the standard: later rounds are compared with what it showed, not
        // with fixed colours.
        const std::pair<uint32_t, uint32_t> fresh = make(true);
        for (int round = 0; round < 3; ++round) {
            // Checked after each release: storage that the device keeps for reuse must not count
            // as memory in use.
            EXPECT_EQ(d3d9internal::VideoMemoryInUse(), before) << format << " round " << round;
            EXPECT_EQ(make(true), fresh) << format << " round " << round;
        }
    }
}

// A render target made after one of its size and format was released (as every world entry makes the
// set the last exit released) reads as a new one, whatever the released one held, and the released
// one no longer counts as video memory in use; float targets too (the post-processing depth targets).
TEST_F(DeviceTest, ARenderTargetMadeAgainReadsAsANewOne) {
    // Bytes per texel stand beside each format because the rows are copied and compared as raw
    // bytes.
    const struct {
        D3DFORMAT format;
        int bytes;
    } cases[] = {{D3DFMT_A8R8G8B8, 4}, {D3DFMT_G16R16F, 4}, {D3DFMT_A16B16G16R16F, 8}, {D3DFMT_R32F, 4}};
    for (const auto& c : cases) {
        const uint64_t before = d3d9internal::VideoMemoryInUse();
        auto make = [&](D3DCOLOR fill) {
            IDirect3DTexture9* target = nullptr;
            EXPECT_EQ(
                m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, c.format, D3DPOOL_DEFAULT, &target, nullptr),
                D3D_OK);
            // Filled with 0xAB so that a target that could not be made, or a copy that never
            // happened, does not read as zeros.
            std::vector<uint8_t> px(static_cast<size_t>(64 * c.bytes), 0xAB);
            if (!target) return px;
            IDirect3DSurface9* level = nullptr;
            target->GetSurfaceLevel(0, &level);
            IDirect3DSurface9* copy = nullptr;
            m_device->CreateOffscreenPlainSurface(8, 8, c.format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
            // The target is read before anything is drawn into it, so what arrives is what it was
            // created with.
            EXPECT_EQ(m_device->GetRenderTargetData(level, copy), D3D_OK);
            D3DLOCKED_RECT lr;
            copy->LockRect(&lr, nullptr, D3DLOCK_READONLY);
            // Copied row by row, since the rows of the locked surface may be padded while px is
            // packed.
            for (int y = 0; y < 8; ++y)
                std::memcpy(&px[static_cast<size_t>(y * 8 * c.bytes)],
                            static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch, static_cast<size_t>(8 * c.bytes));
            copy->UnlockRect();
            copy->Release();
            // Filled after the read, so that the storage goes back with pixels the next target
            // must not show.
            if (fill) {
                IDirect3DSurface9* saved = nullptr;
                m_device->GetRenderTarget(0, &saved);
                m_device->SetRenderTarget(0, level);
                m_device->Clear(0, nullptr, D3DCLEAR_TARGET, fill, 1.f, 0);
                m_device->SetRenderTarget(0, saved);
                saved->Release();
            }
            level->Release();
            target->Release();
            return px;
        };
        const std::vector<uint8_t> fresh = make(0xFFFF0000);
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(d3d9internal::VideoMemoryInUse(), before) << c.format << " round " << round;
            // The fill differs from the red of the first target, and each round leaves its green
            // for the next one to hide.
            EXPECT_EQ(make(0xFF00FF00), fresh) << c.format << " round " << round;
        }
        // Comparing rounds with each other would also accept the same leftovers each time, so the
        // first result is held to zeros as well.
        EXPECT_EQ(fresh, std::vector<uint8_t>(fresh.size(), 0)) << c.format << ": a new target reads as zeros";
    }
}
}

namespace {

// Every image (face x levels + level) of a render target, read back through its surfaces.
std::vector<std::vector<uint8_t>> ReadTarget(IDirect3DDevice9* device, IDirect3DBaseTexture9* texture, UINT faces,
                                             UINT levels, UINT edge, D3DFORMAT format, int bytes) {
    // The image of face f and level l ends up at f * levels + l, as the inner loop runs over the
    // levels.
    std::vector<std::vector<uint8_t>> images;
    for (UINT f = 0; f < faces; ++f)
        for (UINT l = 0; l < levels; ++l) {
            // The edge halves per level but stops at 1: for 16 the levels are 16, 8, 4, 2, 1, and
            // a shift further would give 0.
            const UINT side = std::max(1u, edge >> l);
            IDirect3DSurface9* level = nullptr;
            // The face count decides the cast, and nothing checks it: 6 must come with a cube
            // texture, any other count with a flat one.
            if (faces == 6)
                static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(f), l,
                                                                                &level);
            else
                static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(l, &level);
            // If any step below fails, the 0xAB bytes stay and the image cannot match an expected
            // one of zeros.
            std::vector<uint8_t> px(static_cast<size_t>(side * side * bytes), 0xAB);
            IDirect3DSurface9* copy = nullptr;
            device->CreateOffscreenPlainSurface(side, side, format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
            if (level && copy && device->GetRenderTargetData(level, copy) == D3D_OK) {
                D3DLOCKED_RECT lr;
                copy->LockRect(&lr, nullptr, D3DLOCK_READONLY);
                for (UINT y = 0; y < side; ++y)
                    std::memcpy(&px[static_cast<size_t>(y * side * bytes)],
                                static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch,
                                static_cast<size_t>(side * bytes));
                copy->UnlockRect();
            }
            // Released apart from each other, since either may exist when the other could not be
            // made.
            if (copy) copy->Release();
            if (level) level->Release();
            images.push_back(std::move(px));
        }
    return images;
}

}  // namespace

// Mip-chained and cube render targets (the water reflection, the cube depth maps) made again after
// one of their description was released read as new ones on every face and level the released one
// had drawn into, and the released one's storage is what the new one gets.
TEST_F(DeviceTest, AMipChainOrCubeTargetMadeAgainReadsAsANewOne) {
    // Zero levels asks for the full chain: 5 levels for the edge of 16, and 4 for the cube of 8,
    // so 24 images over its six faces. The middle case stops at three levels: 16, 8 and 4.
    const struct {
        UINT faces, levels, edge;
        D3DFORMAT format;
        int bytes;
    } cases[] = {{1, 0, 16, D3DFMT_X8R8G8B8, 4}, {1, 3, 16, D3DFMT_A8R8G8B8, 4}, {6, 0, 8, D3DFMT_R32F, 4}};
    for (const auto& c : cases) {
        const uint64_t before = d3d9internal::VideoMemoryInUse();
        // Storage name of the first target, which each later one must match.
        unsigned name = 0;
        // Makes the target, reads it, then (with `fill`) clears level 0 and the last level of every face
        // (the last one only of the first face), as drawing into them would, and releases it.
        auto make = [&](D3DCOLOR fill, unsigned* madeName) {
            IDirect3DBaseTexture9* texture = nullptr;
            if (c.faces == 6) {
                IDirect3DCubeTexture9* cube = nullptr;
                EXPECT_EQ(m_device->CreateCubeTexture(c.edge, c.levels, D3DUSAGE_RENDERTARGET, c.format,
                                                      D3DPOOL_DEFAULT, &cube, nullptr),
                          D3D_OK);
                texture = cube;
            } else {
                IDirect3DTexture9* flat = nullptr;
                EXPECT_EQ(m_device->CreateTexture(c.edge, c.edge, c.levels, D3DUSAGE_RENDERTARGET, c.format,
                                                  D3DPOOL_DEFAULT, &flat, nullptr),
                          D3D_OK);
                texture = flat;
            }
            // An empty list stands for a target that could not be made; the ASSERT after the first
            // call stops on it.
            if (!texture) return std::vector<std::vector<uint8_t>>{};
            *madeName = d3d9internal::TextureName(texture);
            // Asked of the texture, because c.levels may be 0, which means the full chain and not
            // a number of levels.
            const UINT levels = texture->GetLevelCount();
            // Read before the fill below, so these are the pixels the target came with.
            auto images = ReadTarget(m_device, texture, c.faces, levels, c.edge, c.format, c.bytes);
            if (fill) {
                IDirect3DSurface9* saved = nullptr;
                m_device->GetRenderTarget(0, &saved);
                for (UINT f = 0; f < c.faces; ++f)
                    for (UINT l : {0u, levels - 1}) {
                        // Leaves faces 1 to 5 with a cleared level 0 and an untouched last level,
                        // so that used and unused images are mixed within one released texture.
                        if (l == levels - 1 && f > 0) continue;
                        IDirect3DSurface9* level = nullptr;
                        if (c.faces == 6)
                            static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(
                                static_cast<D3DCUBEMAP_FACES>(f), l, &level);
                        else
                            static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(l, &level);
                        m_device->SetRenderTarget(0, level);
                        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, fill, 1.f, 0);
                        level->Release();
                    }
                // Put back before the texture is released, as the last level set above would
                // otherwise still be the current target.
                m_device->SetRenderTarget(0, saved);
                saved->Release();
            }
            texture->Release();
            return images;
        };
        const auto fresh = make(0xFFFF0000, &name);
        ASSERT_FALSE(fresh.empty()) << c.format;
        for (const auto& image : fresh)
            EXPECT_EQ(image, std::vector<uint8_t>(image.size(), 0)) << c.format << ": a new target reads as zeros";
        for (int round = 0; round < 3; ++round) {
            // The released chain, all its faces and levels, must have left the count of memory in
            // use.
            EXPECT_EQ(d3d9internal::VideoMemoryInUse(), before) << c.format << " round " << round;
            unsigned again = 0;
            EXPECT_EQ(make(0xFF00FF00, &again), fresh) << c.format << " round " << round;
            // Same name means the storage was taken over and not made anew; without this check,
            // zeros could simply come from fresh storage.
            EXPECT_EQ(again, name) << c.format << " round " << round << ": the released target's storage";
        }
    }
}

namespace {

// Edge shared by the two helpers below and the test after them; the rectangles in its cases lie
// within 0 to 16.
constexpr UINT kSide = 16;

// A 16 x 16 A8R8G8B8 target's pixels (ARGB, row by row), read back; empty when it cannot be read.
std::vector<uint32_t> TargetPixels(IDirect3DDevice9* device, IDirect3DSurface9* level) {
    // Gets its size only when all three calls succeed, so a caller can tell a failed read from a
    // black picture by the length.
    std::vector<uint32_t> px;
    IDirect3DSurface9* copy = nullptr;
    D3DLOCKED_RECT lr;
    // The order of the conditions matters: the copy is made first, then filled, then locked, and a
    // failure stops the steps that depend on it.
    if (device->CreateOffscreenPlainSurface(kSide, kSide, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
            D3D_OK &&
        device->GetRenderTargetData(level, copy) == D3D_OK &&
        copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        px.resize(kSide * kSide);
        for (UINT y = 0; y < kSide; ++y)
            std::memcpy(&px[y * kSide], static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch, kSide * 4);
        copy->UnlockRect();
    }
    // Outside the condition because the copy may have been made although a later step failed.
    if (copy) copy->Release();
    return px;
}

// A 16 x 16 A8R8G8B8 target, its level 0 cleared to `fill` unless it is 0.
IDirect3DTexture9* MakeTarget(IDirect3DDevice9* device, D3DCOLOR fill, UINT levels = 1) {
    IDirect3DTexture9* t = nullptr;
    // Failure gives null. On success the caller owns the one reference and has to release it.
    if (device->CreateTexture(kSide, kSide, levels, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t,
                              nullptr) != D3D_OK)
        return nullptr;
    // With a fill of 0 the target is not touched at all, which leaves its first use to the caller.
    // Clearing it here would hide what it was taken back with.
    if (fill) {
        IDirect3DSurface9* saved = nullptr;
        IDirect3DSurface9* level = nullptr;
        device->GetRenderTarget(0, &saved);
        t->GetSurfaceLevel(0, &level);
        device->SetRenderTarget(0, level);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, fill, 1.f, 0);
        // The old target is current again before the two references are dropped.
        device->SetRenderTarget(0, saved);
        level->Release();
        saved->Release();
    }
    return t;
}

}  // namespace

// A target and a depth surface taken back from what the device kept of released ones, which held other
// pixels (and far depth, stencil 0x55), read as new ones on every path that reads or writes them:
// zeros wherever nothing was put since, whether the first use samples, reads back, copies, draws into
// part of it, clears or writes part of it, or tests depth and stencil against it.
TEST_F(DeviceTest, ATargetTakenBackReadsAsNewOnEveryPath) {
    // kOld has a non-zero value in all four channels and equals neither of the colours put, so
    // leftover pixels cannot pass for zeros or for a result.
    constexpr D3DCOLOR kOld = 0xFF3366CC, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
    // A rectangle that must hold one colour at the end; right and bottom are outside it, as in a
    // RECT.
    struct Put {
        RECT rect;
        D3DCOLOR colour;
    };
    // One way of using the target first. The texture is passed by reference because a case may
    // release it and put another in its place; the loop releases whatever is there afterwards. An
    // empty put means that the whole result has to be zeros.
    struct Case {
        const char* name;
        // Uses the taken target (and depth surface) first; the pixels seen, and what was put where.
        std::function<std::vector<uint32_t>(IDirect3DTexture9*&, IDirect3DSurface9*)> use;
        std::vector<Put> put;
    };
    // Helper targets have two levels, so that the pair taken back is the pair released.
    auto drawInto = [](IDirect3DDevice9* d, IDirect3DSurface9* level, IDirect3DSurface9* depth,
                       const std::function<void()>& draw) {
        IDirect3DSurface9* savedTarget = nullptr;
        IDirect3DSurface9* savedDepth = nullptr;
        d->GetRenderTarget(0, &savedTarget);
        d->GetDepthStencilSurface(&savedDepth);
        d->SetRenderTarget(0, level);
        // A null depth leaves the current depth surface bound, for cases that care about colour
        // alone.
        if (depth) d->SetDepthStencilSurface(depth);
        draw();
        d->SetRenderTarget(0, savedTarget);
        d->SetDepthStencilSurface(savedDepth);
        savedTarget->Release();
        savedDepth->Release();
    };
    // Hands out a new reference, so each caller below releases the level when done.
    auto levelOf = [](IDirect3DTexture9* t) {
        IDirect3DSurface9* level = nullptr;
        t->GetSurfaceLevel(0, &level);
        return level;
    };
    auto readTarget = [&](IDirect3DTexture9* t) {
        IDirect3DSurface9* level = levelOf(t);
        std::vector<uint32_t> px = TargetPixels(m_device, level);
        level->Release();
        return px;
    };
    const Case cases[] = {
        {"sampled",
         [&](IDirect3DTexture9*& t, IDirect3DSurface9*) {
             // Grey behind the rectangle: if the draw did nothing, the grey would show instead of
             // zeros.
             m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.f, 0);
             SetRhwFixedStates();
             m_device->SetTexture(0, t);
             m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
             m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
             // Point sampling at one texel per pixel, so that each screen pixel stands for exactly
             // one texel.
             m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
             m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
             DrawRect(0, 0, kSide, kSide, 0xFFFFFFFF);
             m_device->SetTexture(0, nullptr);
             const std::vector<uint32_t> screen = ReadBack();
             std::vector<uint32_t> px;
             // The top byte is masked off, so the comparison covers the colour channels alone. If
             // the screen could not be read, px stays empty and the size check fails.
             for (UINT y = 0; y < kSide && !screen.empty(); ++y)
                 for (UINT x = 0; x < kSide; ++x) px.push_back(screen[y * kWidth + x] & 0x00FFFFFF);
             return px;
         },
         {}},
        {"read back", [&](IDirect3DTexture9*& t, IDirect3DSurface9*) { return readTarget(t); }, {}},
        {"stretched from",
         [&](IDirect3DTexture9*& t, IDirect3DSurface9*) {
             // Filled with white, so that a copy that did nothing is seen; the zeros expected can
             // come only from the source.
             IDirect3DTexture9* other = MakeTarget(m_device, 0xFFFFFFFF, 2);
             IDirect3DSurface9* from = levelOf(t);
             IDirect3DSurface9* to = levelOf(other);
             EXPECT_EQ(m_device->StretchRect(from, nullptr, to, nullptr, D3DTEXF_LINEAR), D3D_OK);
             std::vector<uint32_t> px = TargetPixels(m_device, to);
             to->Release();
             from->Release();
             other->Release();
             return px;
         },
         {}},
        {"partly drawn into",
         [&](IDirect3DTexture9*& t, IDirect3DSurface9*) {
             IDirect3DSurface9* level = levelOf(t);
             drawInto(m_device, level, nullptr, [&] {
                 SetRhwFixedStates();
                 m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                 m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                 m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                 m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
                 // 16 of the 256 pixels are drawn; the remaining 240 have to be zeros and not the
                 // old colour.
                 DrawRect(0, 0, 4, 4, kGreen);
             });
             level->Release();
             return readTarget(t);
         },
         {{{0, 0, 4, 4}, kGreen}}},
        {"partly cleared",
         [&](IDirect3DTexture9*& t, IDirect3DSurface9*) {
             IDirect3DSurface9* level = levelOf(t);
             drawInto(m_device, level, nullptr, [&] {
                 // A D3DRECT holds two corners, not a size: this covers columns and rows 4 to 7.
                 const D3DRECT r{4, 4, 8, 8};
                 m_device->Clear(1, &r, D3DCLEAR_TARGET, kBlue, 1.f, 0);
             });
             level->Release();
             return readTarget(t);
         },
         {{{4, 4, 8, 8}, kBlue}}},
        {"cleared to zeros, then partly drawn into",
         [&](IDirect3DTexture9*& t, IDirect3DSurface9*) {
             IDirect3DSurface9* level = levelOf(t);
             drawInto(m_device, level, nullptr, [&] {
                 // Asks for what a new target holds anyway. The old pixels must be gone all the
                 // same outside the corner drawn next.
                 m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
                 SetRhwFixedStates();
                 m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                 m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                 m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                 m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
                 DrawRect(12, 12, 16, 16, kGreen);
             });
             level->Release();
             return readTarget(t);
         },
         {{{12, 12, 16, 16}, kGreen}}},
        {"partly written from memory",
         [&](IDirect3DTexture9*& t, IDirect3DSurface9*) {
             IDirect3DSurface9* memory = nullptr;
             EXPECT_EQ(
                 m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr),
                 D3D_OK);
             D3DLOCKED_RECT lr;
             memory->LockRect(&lr, nullptr, 0);
             // Written through the pitch, since a row of the surface may be longer than its 16
             // bytes of pixels.
             for (UINT y = 0; y < 4; ++y)
                 for (UINT x = 0; x < 4; ++x)
                     static_cast<uint32_t*>(static_cast<void*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch))[x] =
                         kBlue;
             memory->UnlockRect();
             IDirect3DSurface9* level = levelOf(t);
             // A point is enough for the destination, as UpdateSurface does not scale: the 4 x 4
             // source lands on 8 to 11 both ways.
             const POINT at{8, 8};
             EXPECT_EQ(m_device->UpdateSurface(memory, nullptr, level, &at), D3D_OK);
             level->Release();
             memory->Release();
             return readTarget(t);
         },
         {{{8, 8, 12, 12}, kBlue}}},
        {"partly stretched into",
         [&](IDirect3DTexture9*& t, IDirect3DSurface9*) {
             IDirect3DTexture9* other = MakeTarget(m_device, kGreen, 2);
             IDirect3DSurface9* from = levelOf(other);
             IDirect3DSurface9* to = levelOf(t);
             // The whole 16 x 16 source is shrunk into 4 x 4 pixels. It is one solid colour, so
             // the scaling cannot change the values.
             const RECT into{0, 8, 4, 12};
             EXPECT_EQ(m_device->StretchRect(from, nullptr, to, &into, D3DTEXF_POINT), D3D_OK);
             to->Release();
             from->Release();
             other->Release();
             return readTarget(t);
         },
         {{{0, 8, 4, 12}, kGreen}}},
        {"depth and stencil tested against",
         [&](IDirect3DTexture9*& t, IDirect3DSurface9* depth) {
             IDirect3DSurface9* level = levelOf(t);
             drawInto(m_device, level, depth, [&] {
                 SetRhwFixedStates();
                 m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                 m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                 m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                 m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
                 m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
                 // Depth writes are off so that the first rectangle cannot change the depth the
                 // test is about.
                 m_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
                 // Fails against depth 0 (passes against the released surface's far depth).
                 m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
                 // Covers the whole target, so blue showing anywhere means that far depth was left
                 // over.
                 DrawRect(0, 0, kSide, kSide, kBlue);
                 // Passes on stencil 0 only (fails on the released surface's 0x55).
                 m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
                 m_device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
                 m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
                 m_device->SetRenderState(D3DRS_STENCILREF, 0);
                 // Smaller than the blue rectangle: the result must be green in 8 x 8 and zeros
                 // elsewhere, which checks both tests in one picture.
                 DrawRect(0, 0, 8, 8, kGreen);
                 m_device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
                 // The cases share one device, so the states changed here are put back for the
                 // next one.
                 m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
                 m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
             });
             level->Release();
             return readTarget(t);
         },
         {{{0, 0, 8, 8}, kGreen}}},
        {"released unused, then taken again",
         [&](IDirect3DTexture9*& t, IDirect3DSurface9*) {
             // Goes back without having been read or drawn into, and must still come out as zeros
             // the second time.
             t->Release();
             t = MakeTarget(m_device, 0);
             // An empty result fails the size check in the loop, which also covers a target that
             // could not be made.
             return t ? readTarget(t) : std::vector<uint32_t>{};
         },
         {}},
    };
    for (const Case& c : cases) {
        // The released pair, holding other pixels, far depth and stencil 0x55.
        IDirect3DTexture9* old = MakeTarget(m_device, kOld);
        IDirect3DSurface9* oldDepth = nullptr;
        // D24S8, as the released surface needs both depth and stencil to leave behind.
        ASSERT_EQ(m_device->CreateDepthStencilSurface(kSide, kSide, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                      &oldDepth, nullptr),
                  D3D_OK);
        ASSERT_NE(old, nullptr);
        IDirect3DSurface9* oldLevel = levelOf(old);
        drawInto(m_device, oldLevel, oldDepth,
                 [&] { m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.f, 0x55); });
        oldLevel->Release();
        // Noted while the texture is alive, to be compared with the one taken back.
        const unsigned oldName = d3d9internal::TextureName(old);
        // Both go before the new pair is made; while they are held, their storage cannot be taken.
        old->Release();
        oldDepth->Release();

        IDirect3DTexture9* taken = MakeTarget(m_device, 0);
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(m_device->CreateDepthStencilSurface(kSide, kSide, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                                      nullptr),
                  D3D_OK);
        ASSERT_NE(taken, nullptr);
        // Nothing has touched the taken pair since it was made, so the case's own call is its
        // first use.
        const std::vector<uint32_t> seen = c.use(taken, depth);
        // Sorts out failed reads, which come back empty, before the pixels are compared.
        ASSERT_EQ(seen.size(), kSide * kSide) << c.name;
        // Zeros first, then each put painted over them. The rectangle 4, 4, 8, 8 sets index 4 * 16
        // + 4 = 68 up to 7 * 16 + 7 = 119.
        std::vector<uint32_t> expected(kSide * kSide, 0);
        for (const Put& p : c.put)
            for (LONG y = p.rect.top; y < p.rect.bottom; ++y)
                for (LONG x = p.rect.left; x < p.rect.right; ++x) expected[y * kSide + x] = p.colour;
        EXPECT_EQ(seen, expected) << c.name;
        // The case that takes the target a second time may have left a null here.
        if (taken) {
            EXPECT_EQ(d3d9internal::TextureName(taken), oldName) << c.name << ": the released target's storage";
            taken->Release();
        }
        depth->Release();
    }
}

// A world's whole set of targets (the sample world makes 14 and 4 depth surfaces) is kept at its exit
// and taken back at the next entry, none made anew.
TEST_F(DeviceTest, AWorldsSetOfTargetsIsTakenBackWhole) {
    constexpr UINT kTargets = 20;
    std::vector<IDirect3DTexture9*> made(kTargets, nullptr);
    std::vector<unsigned> names(kTargets, 0);
    // Round 0 makes the set and notes the names; round 1 makes it again and compares.
    for (int round = 0; round < 2; ++round) {
        for (UINT i = 0; i < kTargets; ++i) {
            // The widths run from 8 to 27, all different, so each released target can serve one
            // request only and the names can be compared index by index.
            ASSERT_EQ(m_device->CreateTexture(8 + i, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                              &made[i], nullptr),
                      D3D_OK);
            const unsigned name = d3d9internal::TextureName(made[i]);
            if (round == 1) {
                EXPECT_EQ(name, names[i]) << "target " << i;
            }
            names[i] = name;
        }
        // Released together after the whole set was made, so the device has to keep all 20 at once
        // for round 1 to find them.
        for (IDirect3DTexture9*& t : made) t->Release();
    }
}

// Copies between render targets (a kept picture onto the back buffer, the post-processing passes)
// write the source's bytes exactly into their rectangle and nothing outside it, in the order of the
// calls: a copy shows the source as it was at the copy, and a clear of the destination after it
// covers it.
TEST_F(DeviceTest, ACopyBetweenTargetsWritesItsRectangleAsTheSourceWasThen) {
    const struct {
        D3DFORMAT format;
        int bytes;
    } cases[] = {{D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_A16B16G16R16F, 8}, {D3DFMT_R32F, 4}};
    // Four colours with different alpha and colour bytes, so that a copy that drops or forces a
    // channel is noticed.
    const D3DCOLOR first = 0x80FF2010, second = 0x4010E030, behind = 0x11223344, after = 0xFF0000FF;
    for (const auto& c : cases) {
        auto target = [&] {
            IDirect3DTexture9* t = nullptr;
            EXPECT_EQ(m_device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, c.format, D3DPOOL_DEFAULT, &t, nullptr),
                      D3D_OK);
            return t;
        };
        IDirect3DTexture9* source = target();
        IDirect3DTexture9* dest = target();
        ASSERT_TRUE(source && dest) << c.format;
        IDirect3DSurface9 *from = nullptr, *to = nullptr, *saved = nullptr;
        source->GetSurfaceLevel(0, &from);
        dest->GetSurfaceLevel(0, &to);
        m_device->GetRenderTarget(0, &saved);
        // Without a rectangle the count is 0 and the whole surface is cleared; with one it is 1.
        // The saved target is put back each time, so neither surface stays bound during a copy.
        auto clear = [&](IDirect3DSurface9* s, D3DCOLOR colour, const D3DRECT* rect) {
            m_device->SetRenderTarget(0, s);
            m_device->Clear(rect ? 1 : 0, rect, D3DCLEAR_TARGET, colour, 1.f, 0);
            m_device->SetRenderTarget(0, saved);
        };
        // Each colour's bytes in the format, as a clear of the whole target leaves them.
        auto bytesOf = [&](D3DCOLOR colour) {
            // Uses dest as scratch space, so this has to run before dest is prepared for the test.
            clear(to, colour, nullptr);
            std::vector<uint8_t> px = ReadTarget(m_device, dest, 1, 1, 16, c.format, c.bytes)[0];
            px.resize(static_cast<size_t>(c.bytes));
            return px;
        };
        // The expected bytes are taken from real clears, which spares the test from converting
        // colours to each format itself.
        const std::vector<uint8_t> a = bytesOf(first), b = bytesOf(second), d = bytesOf(behind), e = bytesOf(after);

        clear(to, behind, nullptr);
        clear(from, first, nullptr);
        // Source and destination are both 4 x 4 but in different places, so a copy that ignored
        // either rectangle would show.
        const RECT firstFrom{0, 0, 4, 4}, firstTo{2, 2, 6, 6};
        ASSERT_EQ(m_device->StretchRect(from, &firstFrom, to, &firstTo, D3DTEXF_NONE), D3D_OK) << c.format;
        // The source changes right after the first copy, which must still show the first colour at
        // the end.
        clear(from, second, nullptr);
        const RECT secondFrom{4, 4, 8, 8}, secondTo{8, 8, 12, 12};
        // Linear filtering at the same size must still give exact bytes, as no pixel falls between
        // two texels.
        ASSERT_EQ(m_device->StretchRect(from, &secondFrom, to, &secondTo, D3DTEXF_LINEAR), D3D_OK) << c.format;
        // Covers the last quarter of the second copy, 2 x 2 pixels, and has to win there because
        // it comes later.
        const D3DRECT over{10, 10, 12, 12};
        clear(to, after, &over);

        const std::vector<uint8_t> px = ReadTarget(m_device, dest, 1, 1, 16, c.format, c.bytes)[0];
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inFirst = x >= 2 && x < 6 && y >= 2 && y < 6;
                const bool inSecond = x >= 8 && x < 12 && y >= 8 && y < 12;
                const bool inAfter = x >= 10 && x < 12 && y >= 10 && y < 12;
                // Tested from the latest write to the earliest. The pixel (11, 11) lies in the
                // second copy and in the clear after it, and the clear counts.
                const std::vector<uint8_t>& want = inAfter ? e : inSecond ? b : inFirst ? a : d;
                // First byte of the pixel in the packed image: for (3, 2) at 8 bytes a texel it is
                // (2 * 16 + 3) * 8 = 280.
                const auto at = px.begin() + (y * 16 + x) * c.bytes;
                EXPECT_TRUE(std::equal(want.begin(), want.end(), at)) << c.format << " at " << x << "," << y;
            }
        saved->Release();
        from->Release();
        to->Release();
        source->Release();
        dest->Release();
    }
}

// Each face and level of a managed texture has one surface, made when first asked for: asked again it
// is the same one, and what a lock of it writes is that level's memory (the neighbours untouched).
TEST_F(DeviceTest, LevelSurfacesOfManagedTexturesStandForTheirOwnLevel) {
    for (const UINT faces : {1u, 6u}) {
        SCOPED_TRACE(testing::Message() << faces << " faces");
        IDirect3DTexture9* flat = nullptr;
        IDirect3DCubeTexture9* cube = nullptr;
        // Exactly one of flat and cube is set from here on, and the lambdas below choose their
        // calls by it.
        if (faces == 1)
            ASSERT_EQ(m_device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &flat, nullptr), D3D_OK);
        else
            ASSERT_EQ(m_device->CreateCubeTexture(4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
        // Returns a surface with a reference of its own, which the caller has to release.
        auto surface = [&](UINT f, UINT l) {
            IDirect3DSurface9* s = nullptr;
            const HRESULT hr =
                flat ? flat->GetSurfaceLevel(l, &s) : cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(f), l, &s);
            EXPECT_EQ(hr, D3D_OK);
            return s;
        };
        // Reads the first texel through the texture's own lock and not through the surface, so it
        // checks the memory from the other side.
        auto first = [&](UINT f, UINT l) {
            D3DLOCKED_RECT lr{};
            const HRESULT hr =
                flat ? flat->LockRect(l, &lr, nullptr, D3DLOCK_READONLY)
                     : cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), l, &lr, nullptr, D3DLOCK_READONLY);
            // A value that no check below expects, so a failed lock cannot pass as a result.
            if (hr != D3D_OK) return 0xDEADBEEFu;
            const uint32_t texel = *static_cast<const uint32_t*>(lr.pBits);
            if (flat) flat->UnlockRect(l);
            if (cube) cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), l);
            return texel;
        };
        // For the cube this is face 5, level 1, of 2 x 2 texels: the image furthest from the
        // start, where a wrong offset would show.
        const UINT f = faces - 1, l = 1;  // the last face's smaller level
        IDirect3DSurface9* s = surface(f, l);
        ASSERT_NE(s, nullptr);
        IDirect3DSurface9* again = surface(f, l);
        // The same pointer, not just an equal surface. It still counts as a second reference,
        // released on its own.
        EXPECT_EQ(again, s);
        again->Release();
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
        *static_cast<uint32_t*>(lr.pBits) = 0xFF123456u;
        s->UnlockRect();
        // The last of the test's references to the surface; the texel is read afterwards and must
        // have stayed in the texture.
        s->Release();
        EXPECT_EQ(first(f, l), 0xFF123456u);
        // Level 0 of the same face was never written and must still be zero.
        EXPECT_EQ(first(f, 0), 0u);
        if (faces == 6) {
            // The same level of face 0, to show that the write did not land on another face.
            EXPECT_EQ(first(0, l), 0u);
        }
        if (flat) flat->Release();
        if (cube) cube->Release();
    }
}
