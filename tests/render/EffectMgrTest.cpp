/*
 * Tests how effects are loaded from a folder and looked up by name, how the render state cache
 * switches alpha and cull states, and how sampler stages are set up. The effect tests write small
 * files into the fixture's directory, let EffectMgr.Init read them and then work with the handles
 * it returns. Results are checked against the device's own state, so a cache that disagrees with
 * the device shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Console.h"
#include "core/Settings.h"
#include "render/RenderFixture.h"
#include "render/RenderStateCache.h"
#include "support/TestSupport.h"

namespace {

// Declares just the parameters and the one technique these tests use; handles for anything else
// must therefore come back null.
const char* const kSmall = R"(param float g_FogFar
param float4x4 g_mWorldViewProjection
param bool g_bDrawTransparent
param bool g_bDrawTranslucent
glsl vs
void main() { gl_Position = qzClip(g_mWorldViewProjection * qzPosition); }
end
glsl fs
out vec4 c;
void main() { c = vec4(g_FogFar, g_bDrawTransparent ? 1.0 : 0.0, g_bDrawTranslucent ? 1.0 : 0.0, 1.0); }
end
technique RenderScene
pass p
vertex vs
fragment fs
end
)";

class EffectMgrTest : public rendertest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // Console text from earlier tests would otherwise satisfy the search for an error message.
        Console.ClearOutput();
    }
};

TEST_F(EffectMgrTest, LoadsTheFolderOnceByNameIgnoringCase) {
    // Only the first of these files may yield an effect: the second has nothing before its
    // extension, the third has another extension, and the fourth stops inside its technique.
    m_dir.Write("fx/Truck.fxc", kSmall);
    m_dir.Write("fx/.fxc", kSmall);
    m_dir.Write("fx/skylight.txt", kSmall);
    m_dir.Write("fx/broken.fxc", "technique T\n");
    EffectMgr.Init();
    const HEFFECT truck = EffectMgr.FindEffect("Truck");
    ASSERT_NE(truck, nullptr);
    EXPECT_EQ(EffectMgr.FindEffect("truck"), truck);
    EXPECT_STREQ(truck->path, "fx\\Truck.fxc");
    EXPECT_EQ(EffectMgr.FindEffect("skylight"), nullptr);
    EXPECT_EQ(EffectMgr.FindEffect(""), nullptr);
    EXPECT_EQ(EffectMgr.FindEffect("broken"), nullptr);
    EXPECT_TRUE(testsupport::ConsoleHas("effect broken (fx\\broken.fxc) create error D3DXERR_INVALIDDATA (2905)!"));
    // The name is matched, ignoring case, before the path matters: no fx\other.fxc was written,
    // yet the loaded effect is returned.
    EXPECT_EQ(EffectMgr.CreateEffect("TRUCK", "fx\\other.fxc"), truck) << "a known name reads nothing";

    EXPECT_NE(truck->g_FogFar, nullptr);
    EXPECT_NE(truck->RenderScene, nullptr);
    EXPECT_EQ(truck->g_SkyLightDir, nullptr) << "a parameter the file lacks has a null handle";
    EXPECT_EQ(truck->RenderSceneBase, nullptr);
    // Passing such a null handle on is an ordinary failed call, so a caller may set a parameter
    // the effect does not have.
    EXPECT_EQ(truck->effect->SetFloat(truck->g_SkyLightDir, 1.0f), D3DERR_INVALIDCALL);

    EffectMgr.Release();
    EXPECT_EQ(EffectMgr.FindEffect("Truck"), nullptr);
}

TEST_F(EffectMgrTest, StateCacheSwitchesAlphaModesWithTheEffectFlags) {
    m_dir.Write("fx/Truck.fxc", kSmall);
    EffectMgr.Init();
    HEFFECT e = EffectMgr.FindEffect("Truck");
    ASSERT_NE(e, nullptr);
    ERenderStateCache cache;
    ASSERT_TRUE(cache.BeginTechnique(e->effect, e->RenderScene, true));
    EXPECT_FALSE(cache.BeginTechnique(nullptr, e->RenderScene, true));
    auto state = [&](D3DRENDERSTATETYPE s) {
        DWORD v = 0;
        m_device->GetRenderState(s, &v);
        return v;
    };
    auto flag = [&](D3DXHANDLE h) {
        BOOL b = FALSE;
        e->effect->GetBool(h, &b);
        return b;
    };

    // Depth writes start on so that blending has a state to save: it turns them off while active
    // and puts the saved value back when it ends.
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    cache.AlphaBlendOn(e);
    EXPECT_EQ(state(D3DRS_ZWRITEENABLE), static_cast<DWORD>(FALSE));
    EXPECT_TRUE(flag(e->g_bDrawTranslucent));
    cache.AlphaTestOn(e);  // turns blending off first, restoring depth writes
    EXPECT_EQ(state(D3DRS_ZWRITEENABLE), static_cast<DWORD>(TRUE));
    EXPECT_FALSE(flag(e->g_bDrawTranslucent));
    EXPECT_TRUE(flag(e->g_bDrawTransparent));
    // With this reference and comparison an alpha of 128 is drawn and 127 is dropped.
    EXPECT_EQ(state(D3DRS_ALPHAREF), 128u);
    EXPECT_EQ(state(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATEREQUAL));
    cache.AlphaTestOff(e);
    EXPECT_EQ(state(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(FALSE));

    cache.AlphaBlendOn(e);
    cache.AlphaBlendOn(e);  // saves the depth-write state the first call turned off
    cache.AlphaBlendOff(e);
    // The first call saved TRUE and wrote FALSE, the second saved that FALSE, and switching off
    // restores it: calls do not nest.
    EXPECT_EQ(state(D3DRS_ZWRITEENABLE), static_cast<DWORD>(FALSE));

    cache.SetCullCCW();
    // Changes the device behind the cache's back. The cache compares requests with its own mark,
    // so asking for culling again writes nothing; only after switching it off does the next
    // request reach the device.
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cache.SetCullMode(true);
    EXPECT_EQ(state(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE)) << "the cache still marks culling on";
    cache.SetCullMode(false);
    EXPECT_EQ(state(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    cache.SetCullMode(true);
    EXPECT_EQ(state(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    cache.EndTechnique(e->effect);
    EXPECT_FALSE(cache.m_bTechniqueBegun);
}

// Quality 0 filters anisotropically and the others linearly. The strong flag deepens the mip bias
// from -0.1 to -1.0, except at quality 2, where the bias is 0 even with the flag set.
TEST_F(EffectMgrTest, SamplerSetupFollowsTheQualityAndClampsTheCount) {
    testsupport::ScopedSettings saved;
    const struct {
        int quality;
        bool strong;
        DWORD filter;
        float bias;
    } cases[] = {
        {0, false, D3DTEXF_ANISOTROPIC, -0.1f},
        {0, true, D3DTEXF_ANISOTROPIC, -1.0f},
        {1, true, D3DTEXF_LINEAR, -1.0f},
        {2, true, D3DTEXF_LINEAR, 0.0f},
    };
    for (const auto& c : cases) {
        Settings.SkinTextureQuality = c.quality;
        // Asks for more stages than the 16 pixel samplers of Direct3D 9; stage 15, the last one,
        // is read back to show that the setup reaches the end of the range.
        SetupSamplers(20, c.strong);
        DWORD filter = 0, bias = 0;
        m_device->GetSamplerState(15, D3DSAMP_MINFILTER, &filter);
        m_device->GetSamplerState(15, D3DSAMP_MIPMAPLODBIAS, &bias);
        float f;
        // The bias is a float whose bits are stored in a DWORD, so the bits are copied; a numeric
        // conversion would give a different value.
        std::memcpy(&f, &bias, 4);
        EXPECT_EQ(filter, c.filter) << c.quality;
        EXPECT_FLOAT_EQ(f, c.bias) << c.quality;
    }
    // Clamp addressing serves as a mark on stage 0 that must survive the call.
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    SetupSamplers(0, false);
    DWORD address = 0;
    m_device->GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
    EXPECT_EQ(address, static_cast<DWORD>(D3DTADDRESS_CLAMP)) << "a count of 0 sets no stage";
}

}  // namespace
