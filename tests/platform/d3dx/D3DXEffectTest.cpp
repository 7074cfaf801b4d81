/*
 * Checks effects loaded from a text format of param, glsl, technique and pass blocks: load errors,
 * parameter values, state restoring and the pixels a pass draws. EffectTest writes the text to a
 * file, loads it through the D3DX entry point and hands the test an effect to release. The drawing
 * tests follow one path: set device states and parameters, choose a technique, call Begin and
 * BeginPass, draw, call EndPass and End, then examine the pixels from ReadBack after EndScene. In
 * kEffect the technique Flat changes states, while Other runs the same two programs and changes
 * none.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/d3d9/D3D9TestUtil.h"
#include "platform/d3dx/D3DXEffect.h"
#include "support/PlatformTestSupport.h"

namespace {

// A flat colour times a texture, with one pass that changes depth writes and culling.
const char* const kEffect = R"(# test effect
param float4 g_Colour = 1 1 1 1
param float4 g_Lights[4]
param bool g_bFlags[3]
param float g_Scale = 2
param float4x4 g_mWorldViewProjection
param texture g_Texture
param float4x3 g_mBones[2]
annotation g_Texture file "bialy.tga"
sampler sImage 0 2d g_Texture

glsl vs
out vec2 uv;
void main() {
    uv = qzTexCoord0;
    gl_Position = qzClip(g_mWorldViewProjection * vec4(qzPosition.xyz, 1.0));
}
end
glsl fs
in vec2 uv;
out vec4 colour;
void main() {
    colour = texture(sImage, uv) * g_Colour;
    if (colour.a < qzAlphaRef) discard;
}
end

technique Flat
annotation kind "plain"
pass p0
vertex vs
fragment fs
state ZWRITEENABLE FALSE
state CULLMODE NONE
sampler_state 0 ADDRESSU CLAMP
end

technique Other
pass p0
vertex vs
fragment fs
end
)";

class EffectTest : public d3d9test::DeviceTest {
protected:
    // Writes the text under one fixed name and loads it by a relative path with a backslash, the
    // form the expected error messages repeat. A second call in the same test rewrites that file
    // while the first effect may still be in use. Returns null when loading fails; otherwise the
    // caller owns the reference and must release it.
    ID3DXEffect* Create(const std::string& text, std::string* errors = nullptr) {
        m_dir.Write("fx/test.fxc", text);
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* buffer = nullptr;
        const HRESULT hr =
            D3DXCreateEffectFromFileA(m_device, "fx\\test.fxc", nullptr, nullptr,
                                      D3DXSHADER_OPTIMIZATION_LEVEL3 | D3DXFX_NOT_CLONEABLE, nullptr, &effect, &buffer);
        // The message is copied out before the buffer is released, since its pointer dies with the
        // buffer. Without a buffer the caller gets an empty string.
        if (errors) *errors = buffer ? static_cast<const char*>(buffer->GetBufferPointer()) : "";
        if (buffer) buffer->Release();
        // The result code and the pointer must agree: an effect on success, null on failure.
        EXPECT_EQ(SUCCEEDED(hr), effect != nullptr);
        return effect;
    }

    testsupport::ScopedTempDir m_dir;
};

TEST_F(EffectTest, LoadErrorsNameFileLineAndReason) {
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {"param float a\n", "fx\\test.fxc(1): no technique"},
        {"param float a\nbogus line\n", "fx\\test.fxc(2): unknown keyword 'bogus'"},
        {"param float3x3 m\n", "fx\\test.fxc(1): unknown parameter type 'float3x3'"},
        {"param float a[0]\n", "fx\\test.fxc(1): bad array size"},
        {"technique T\npass p\n", "technique 'T' has no end"},
        {"glsl vs\nvoid main() {}\nend\ntechnique T\npass p\nvertex vs\nfragment nothere\nend\n",
         "fx\\test.fxc(7): no glsl block 'nothere'"},
        {"technique T\npass p\nstate ZWRITEENABLE MAYBE\nend\n",
         "fx\\test.fxc(3): bad value 'MAYBE' of state ZWRITEENABLE"},
        // Numbers that fit no float or integer state: beyond a float, not a number, beyond 32 bits.
        {"technique T\npass p\nstate ZWRITEENABLE 1e300\nend\n", "fx\\test.fxc(3): bad value '1e300'"},
        {"technique T\npass p\nstate ZWRITEENABLE nan\nend\n", "fx\\test.fxc(3): bad value 'nan'"},
        {"technique T\npass p\nstate ZWRITEENABLE 1e11\nend\n", "fx\\test.fxc(3): bad value '1e11'"},
        {"param float a = 1e39\n", "fx\\test.fxc(1): bad default value '1e39'"},
        {"param int a = 1e30\n", "fx\\test.fxc(1): bad default value '1e30'"},
        {"glsl vs\nvoid main() { gl_Position = vec4(0.0); }\nend\n"
         "glsl fs\nout vec4 c;\nvoid main() {\n  c = vec4(1.0)\n}\nend\n"
         "technique T\npass p\nvertex vs\nfragment fs\nend\n",
         "fx\\test.fxc(8): fragment program of pass 'p' of technique 'T': "},
    };
    // The checks inside are non-fatal, so one wrong message does not hide the results of the later
    // cases.
    for (const auto& c : cases) {
        std::string errors;
        ID3DXEffect* effect = Create(c.text, &errors);
        EXPECT_EQ(effect, nullptr) << c.text;
        // Reached only when a text that should fail has loaded; the reference is still dropped so
        // that it does not outlive the case.
        if (effect) effect->Release();
        EXPECT_NE(errors.find(c.expected), std::string::npos) << "errors: " << errors << "\nexpected: " << c.expected;
    }
}

TEST_F(EffectTest, ParametersPersistAcrossTechniquesAndTakeHandlesOrNames) {
    ID3DXEffect* e = Create(kEffect);
    ASSERT_NE(e, nullptr);
    const D3DXHANDLE colour = e->GetParameterByName(nullptr, "g_Colour");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(e->GetParameterByName(nullptr, "g_Missing"), nullptr);
    EXPECT_EQ(e->SetFloat(nullptr, 1.0f), D3DERR_INVALIDCALL) << "a null handle does nothing";

    D3DXVECTOR4 v;
    e->GetVector(colour, &v);
    EXPECT_EQ(v, D3DXVECTOR4(1, 1, 1, 1)) << "default value";
    ASSERT_EQ(e->SetTechnique(e->GetTechniqueByName("Flat")), S_OK);
    const float xyz[3] = {0.25f, 0.5f, 0.75f};
    // Twelve bytes cover x, y and z only, so w must still be the 1 of the default value.
    e->SetValue(colour, xyz, 12);
    ASSERT_EQ(e->SetTechnique(e->GetTechniqueByName("Other")), S_OK);
    e->GetVector("g_Colour", &v);
    EXPECT_EQ(v, D3DXVECTOR4(0.25f, 0.5f, 0.75f, 1.0f)) << "12 bytes keep w; the value outlives the switch";
    const float xyzw[4] = {1, 2, 3, 4};
    e->SetValue("g_Colour", xyzw, 16);
    e->GetVector(colour, &v);
    EXPECT_EQ(v, D3DXVECTOR4(1, 2, 3, 4));

    // One element more than g_Lights declares. The call must succeed, keep the first four and drop
    // the fifth; reading back 4 in the last slot shows that the copy went right up to the end of
    // the array.
    const D3DXVECTOR4 lights[5] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}};
    EXPECT_EQ(e->SetVectorArray("g_Lights", lights, 5), S_OK) << "elements past the array are dropped";
    D3DXVECTOR4 back[4];
    e->GetValue("g_Lights", back, sizeof back);
    EXPECT_EQ(back[3].x, 4.0f);
    const BOOL flags[3] = {TRUE, FALSE, TRUE};
    e->SetBoolArray("g_bFlags", flags, 3);
    // Reading a single bool from an array parameter yields its first element.
    BOOL first = FALSE;
    e->GetBool("g_bFlags", &first);
    EXPECT_TRUE(first);
    // The default of g_Scale is 2, so reading 1 proves that the bool was stored as a float and not
    // ignored.
    e->SetBool("g_Scale", TRUE);
    float scale = 0;
    e->GetFloat("g_Scale", &scale);
    EXPECT_EQ(scale, 1.0f) << "a bool set on a float converts";

    // Annotations hang on parameters as well as on techniques, and both are found through the same
    // call with the owner's handle.
    const char* text = nullptr;
    ASSERT_EQ(e->GetString(e->GetAnnotationByName(e->GetParameterByName(nullptr, "g_Texture"), "file"), &text), S_OK);
    EXPECT_STREQ(text, "bialy.tga");
    ASSERT_EQ(e->GetString(e->GetAnnotationByName(e->GetTechniqueByName("Flat"), "kind"), &text), S_OK);
    EXPECT_STREQ(text, "plain");

    // Parameters by index in declaration order, with their sizes.
    D3DXPARAMETER_DESC desc{};
    // Index 1 is the second param line, g_Lights[4]: four vectors of 16 bytes make 64.
    ASSERT_EQ(e->GetParameterDesc(e->GetParameter(nullptr, 1), &desc), S_OK);
    EXPECT_STREQ(desc.Name, "g_Lights");
    EXPECT_EQ(desc.Elements, 4u);
    EXPECT_EQ(desc.Bytes, 64u);
    ASSERT_EQ(e->GetParameterDesc(e->GetParameter(nullptr, 0), &desc), S_OK);
    EXPECT_EQ(desc.Elements, 0u) << "a single value is no array";
    EXPECT_EQ(desc.Bytes, 16u);
    // The effect declares seven parameters, with indexes 0 to 6, so 7 is the first index outside.
    // The sampler line does not count as a parameter.
    EXPECT_EQ(e->GetParameter(nullptr, 7), nullptr) << "past the last parameter";

    // A 4x3 matrix keeps the first three columns of each row; the fourth reads back as 0, 0, 0, 1.
    D3DXMATRIX bones[2];
    // Numbers the 32 floats of both matrices in row order, so the element in row r and column c of
    // the first one holds (r - 1) * 4 + c. That gives 9 for _31 and 15 for _43. _14 held 4 and _44
    // held 16, so the 0 and 1 read back later cannot be the values passed in.
    for (int i = 0; i < 32; ++i) (&bones[0]._11)[i] = static_cast<float>(i + 1);
    EXPECT_EQ(e->SetMatrixArray("g_mBones", bones, 2), S_OK);
    ASSERT_EQ(e->GetParameterDesc("g_mBones", &desc), S_OK);
    // Four rows of three floats are 48 bytes for one matrix.
    EXPECT_EQ(desc.Bytes, 2u * 48u);
    D3DXMATRIX bone0;
    e->GetMatrix("g_mBones", &bone0);
    EXPECT_EQ(bone0._31, 9.0f);
    EXPECT_EQ(bone0._43, 15.0f);
    EXPECT_EQ(bone0._14, 0.0f);
    EXPECT_EQ(bone0._44, 1.0f);

    D3DXHANDLE valid = nullptr;
    // A null handle starts the search at the first technique, and passing a found handle continues
    // after it. The second call uses one variable for input and output, which works because the
    // handle is passed by value.
    ASSERT_EQ(e->FindNextValidTechnique(nullptr, &valid), S_OK);
    EXPECT_EQ(valid, e->GetTechniqueByName("Flat"));
    ASSERT_EQ(e->FindNextValidTechnique(valid, &valid), S_OK);
    EXPECT_EQ(valid, e->GetTechniqueByName("Other"));

    // Built from the same text, so both effects have parameters and techniques of the same names.
    // Handles must still be tied to the effect that gave them out, while names work on either.
    ID3DXEffect* other = Create(kEffect);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->SetVector(colour, &v), D3DERR_INVALIDCALL) << "a handle of another effect is refused";
    EXPECT_EQ(other->SetTechnique(e->GetTechniqueByName("Flat")), D3DERR_INVALIDCALL);
    EXPECT_EQ(other->SetVector("g_Colour", &v), S_OK);
    other->Release();
    e->Release();
}

TEST_F(EffectTest, EndRestoresTheStatesItsPassesChanged) {
    ID3DXEffect* e = Create(kEffect);
    ASSERT_NE(e, nullptr);
    // The starting values are the opposite of what Flat sets (FALSE, NONE and CLAMP), so a state
    // that was not restored shows up after End.
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    e->SetTechnique("Flat");
    UINT passes = 0;
    // Flags of 0 ask the effect to save the device state and put it back; D3DX skips that only
    // when told to by a flag.
    ASSERT_EQ(e->Begin(&passes, 0), S_OK);
    EXPECT_EQ(passes, 1u);
    ASSERT_EQ(e->BeginPass(0), S_OK);
    DWORD value = 0;
    m_device->GetRenderState(D3DRS_ZWRITEENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    m_device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_CLAMP));
    e->EndPass();
    e->End();
    // Restoring is checked only after End, not between EndPass and End.
    m_device->GetRenderState(D3DRS_ZWRITEENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    m_device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CCW));
    m_device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));
    e->Release();
}

// Draws a two-texel texture over the whole screen and reads one pixel from each half. The left one
// shows that the program, texture and g_Colour reached the draw, the right one that the alpha test
// did.
TEST_F(EffectTest, PassDrawsWithItsProgramTextureParameterAndAlphaTest) {
    ID3DXEffect* e = Create(kEffect);
    ASSERT_NE(e, nullptr);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    static_cast<uint32_t*>(lr.pBits)[0] = 0xFFFF8040u;  // left texel opaque
    static_cast<uint32_t*>(lr.pBits)[1] = 0x20FFFFFFu;  // right texel nearly transparent
    texture->UnlockRect(0);

    const D3DVERTEXELEMENT9 decl[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* vd = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(decl, &vd), D3D_OK);
    // Must match the declaration above: three floats of position fill bytes 0 to 11, and the
    // texture coordinates start at byte 12.
    struct V {
        float x, y, z, u, v;
    };
    // The whole screen in clip space: u 0 on the left half, 1 on the right (point-sampled texels).
    const V quad[6] = {{-1, 1, 0.5f, 0.25f, 0.5f}, {1, 1, 0.5f, 0.75f, 0.5f},  {1, -1, 0.5f, 0.75f, 0.5f},
                       {-1, 1, 0.5f, 0.25f, 0.5f}, {1, -1, 0.5f, 0.75f, 0.5f}, {-1, -1, 0.5f, 0.25f, 0.5f}};

    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    m_device->BeginScene();
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // The fragment program does the alpha test itself by comparing with qzAlphaRef. With a
    // reference of 128, the left texel's alpha of 255 passes and the right one's 32 is discarded,
    // leaving the black of the clear.
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAREF, 128);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // u runs from 0.25 to 0.75 across the screen, so linear filtering would blend the two texels
    // nearly everywhere. Point sampling switches from one to the other at the middle.
    for (DWORD s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
        m_device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(s), D3DTEXF_POINT);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Parameters are set before BeginPass, because in D3DX a change made inside a pass needs
    // CommitChanges to reach the device.
    e->SetMatrix("g_mWorldViewProjection", &identity);
    const D3DXVECTOR4 half(0.5f, 1.0f, 1.0f, 1.0f);
    e->SetVector("g_Colour", &half);
    e->SetTexture("g_Texture", texture);
    e->SetTechnique("Flat");
    UINT passes = 0;
    e->Begin(&passes, 0);
    e->BeginPass(0);
    m_device->SetVertexDeclaration(vd);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(V)), D3D_OK);
    e->EndPass();
    e->End();
    m_device->EndScene();

    const std::vector<uint32_t> pixels = ReadBack();
    // Fatal on purpose: the indexing below would run past the end of a short or empty read.
    ASSERT_EQ(pixels.size(), static_cast<size_t>(d3d9test::kWidth * d3d9test::kHeight));
    // Middle row, four pixels in from either edge, well away from the switch between texels at the
    // centre.
    const uint32_t left = pixels[(d3d9test::kHeight / 2) * d3d9test::kWidth + 4];
    const uint32_t right = pixels[(d3d9test::kHeight / 2) * d3d9test::kWidth + d3d9test::kWidth - 4];
    // Red is 255 * 0.5 = 127.5, which may round either way, hence the tolerance. Green and blue
    // are multiplied by 1 and keep the texel's 0x80 and 0x40.
    EXPECT_NEAR(static_cast<int>((left >> 16) & 0xFF), 0x80, 2) << std::hex << left;
    EXPECT_NEAR(static_cast<int>((left >> 8) & 0xFF), 0x80, 2) << std::hex << left;
    EXPECT_NEAR(static_cast<int>(left & 0xFF), 0x40, 2) << std::hex << left;
    EXPECT_EQ(right & 0x00FFFFFFu, 0u) << "the alpha test discards the right half";

    vd->Release();
    texture->Release();
    e->Release();
}

// Programs may gather the four texels round a point in one lookup where the driver has it (the
// shadow lookups of the sample effects do): the components come in the order they rely on.
TEST_F(EffectTest, AProgramGathersTheFourTexelsRoundAPoint) {
    // Both techniques use the same two programs; the define in the second pass selects the other
    // branch. Two draws are needed because the test reads three colour channels and a gather
    // returns four components. Where the extension is missing the program paints magenta instead.
    ID3DXEffect* e = Create(R"(param texture g_Texture
sampler sMap 0 2d g_Texture
glsl vs
void main() { gl_Position = qzClip(vec4(qzPosition.xyz, 1.0)); }
end
glsl fs
out vec4 colour;
void main() {
#ifdef GL_ARB_texture_gather
    vec4 g = textureGather(sMap, vec2(0.5));
#if GATHER_Y
    colour = vec4(g.y, 0.0, 0.0, 1.0);
#else
    colour = vec4(g.w, g.z, g.x, 1.0);
#endif
#else
    colour = vec4(1.0, 0.0, 1.0, 1.0);
#endif
}
end
technique GatherWZX
pass p0
vertex vs
fragment fs
end
technique GatherY
pass p0
vertex vs
fragment fs
define GATHER_Y 1
end
)");
    ASSERT_NE(e, nullptr);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_R32F, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const float texels[2][2] = {{0.1f, 0.2f}, {0.3f, 0.4f}};  // rows top to bottom
    // Rows are copied one by one because the pitch of a locked texture may be larger than the
    // eight bytes of a row.
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<char*>(lr.pBits) + y * lr.Pitch, texels[y], sizeof texels[y]);
    texture->UnlockRect(0);
    const float quad[6][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 0.5f}};
    // Positions alone are enough here: the vertex program passes on no texture coordinates, and
    // the gather point is a constant.
    m_device->SetFVF(D3DFVF_XYZ);
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    e->SetTexture("g_Texture", texture);
    // Draws the quad with the named technique and returns the centre pixel, or 0 if nothing could
    // be read. The texture is set once outside, as parameter values survive a change of technique.
    auto draw = [&](const char* technique) {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        e->SetTechnique(technique);
        UINT passes = 0;
        e->Begin(&passes, 0);
        e->BeginPass(0);
        m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof quad[0]);
        e->EndPass();
        e->End();
        m_device->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        return pixels.empty() ? 0u : pixels[(d3d9test::kHeight / 2) * d3d9test::kWidth + d3d9test::kWidth / 2];
    };
    const uint32_t wzx = draw("GatherWZX");
    // Magenta is the fallback colour. A working gather cannot produce it, since its green channel
    // would be about 51.
    ASSERT_NE(wzx & 0x00FFFFFFu, 0x00FF00FFu) << "the driver gathers no texels";
    const auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    // Texel values scaled to a byte: 0.1 gives 25.5, 0.2 gives 51, 0.3 gives 76.5 and 0.4 gives
    // 102. Four distinct values mean that any swap of components fails a check.
    EXPECT_NEAR(channel(wzx, 16), 26, 1) << "w: the texel at the corner, top left";
    EXPECT_NEAR(channel(wzx, 8), 51, 1) << "z: the one beside it in x";
    EXPECT_NEAR(channel(wzx, 0), 77, 1) << "x: the one beside it in y";
    EXPECT_NEAR(channel(draw("GatherY"), 16), 102, 1) << "y: the one diagonally across";
    texture->Release();
    e->Release();
}

// Draws a white quad under different clip planes and probes a pixel near each screen edge. The
// texture is white and g_Colour keeps its default of 1, so any black pixel was cut away.
TEST_F(EffectTest, UserClipPlanesCutWhatAPassDraws) {
    ID3DXEffect* e = Create(kEffect);
    ASSERT_NE(e, nullptr);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    static_cast<uint32_t*>(lr.pBits)[0] = 0xFFFFFFFFu;
    texture->UnlockRect(0);
    const D3DVERTEXELEMENT9 decl[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* vd = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(decl, &vd), D3D_OK);
    struct V {
        float x, y, z, u, v;
    };
    const V quad[6] = {{-1, 1, 0.5f, 0.5f, 0.5f}, {1, 1, 0.5f, 0.5f, 0.5f},  {1, -1, 0.5f, 0.5f, 0.5f},
                       {-1, 1, 0.5f, 0.5f, 0.5f}, {1, -1, 0.5f, 0.5f, 0.5f}, {-1, -1, 0.5f, 0.5f, 0.5f}};
    D3DXMATRIX scale;
    // The quad now reaches from -2 to 2 in x and y, so it still covers the screen.
    D3DXMatrixScaling(&scale, 2.0f, 2.0f, 1.0f);  // clip space differs from the vertices' own
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // A plane keeps the points where a*x + b*y + c*z + d*w is at least 0. The field enable is a
    // bit mask: 1 is plane 0, 2 is plane 1 and 3 is both. In the last case the sum is -w, which is
    // -1 everywhere, so nothing is left.
    const struct {
        const D3DXMATRIX* wvp;
        DWORD enable;
        float plane[4];  // clip space, as Direct3D takes planes while shaders draw
        bool top, bottom, left, right;
    } cases[] = {
        {&identity, 0, {1, 0, 0, 0}, true, true, true, true},   // planes off: everything
        {&identity, 1, {0, 1, 0, 0}, true, false, true, true},  // keep y >= 0: the upper half
        {&scale, 2, {-1, 0, 0, 0}, true, true, true, false},    // plane 1, keep x <= 0: the left half
        {&identity, 3, {0, 0, 0, -1}, false, false, false, false},
    };
    for (const auto& c : cases) {
        // Both slots get the same plane, so only the mask decides whether it cuts. The first case
        // sets a plane that would remove the left half, and with a mask of 0 it must have no
        // effect.
        m_device->SetClipPlane(0, c.plane);
        m_device->SetClipPlane(1, c.plane);
        m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, c.enable);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        m_device->BeginScene();
        m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        e->SetMatrix("g_mWorldViewProjection", c.wvp);
        e->SetTexture("g_Texture", texture);
        // Other leaves the cull mode alone, so the winding of the quad matters: both triangles run
        // clockwise on screen, which Direct3D's default culling keeps.
        e->SetTechnique("Other");
        UINT passes = 0;
        e->Begin(&passes, 0);
        e->BeginPass(0);
        m_device->SetVertexDeclaration(vd);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(V)), D3D_OK);
        e->EndPass();
        e->End();
        m_device->EndScene();
        const std::vector<uint32_t> px = ReadBack();
        ASSERT_EQ(px.size(), static_cast<size_t>(d3d9test::kWidth * d3d9test::kHeight));
        const int w = d3d9test::kWidth, h = d3d9test::kHeight;
        auto lit = [&](int x, int y) { return (px[static_cast<size_t>(y) * w + x] & 0x00FFFFFFu) != 0; };
        // The top and bottom probes lie in the left half and the left and right probes in the
        // upper half. A plane that keeps the left half therefore darkens only the right probe, and
        // one that keeps the upper half only the bottom probe.
        EXPECT_EQ(lit(w / 4, 2), c.top) << "enable " << c.enable;
        EXPECT_EQ(lit(w / 4, h - 3), c.bottom) << "enable " << c.enable;
        EXPECT_EQ(lit(2, h / 4), c.left) << "enable " << c.enable;
        EXPECT_EQ(lit(w - 3, h / 4), c.right) << "enable " << c.enable;
    }
    // The mask was set on the device outside Begin and End, so the effect does not put it back.
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    vd->Release();
    texture->Release();
    e->Release();
}

}  // namespace
