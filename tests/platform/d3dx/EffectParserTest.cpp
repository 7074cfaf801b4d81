#include <gtest/gtest.h>

#include <string>

#include "platform/d3dx/EffectParser.h"

namespace {

using namespace d3dxeffect;

// The parser reads an effect into its description with no device at all: parameters with their
// defaults and annotations, samplers, the GLSL blocks with the file line they start on, and each
// pass's states in the device's own values.
TEST(EffectParser, ReadsTheDescriptionWithoutADevice) {
    const char* const text = R"(param float4 g_Colour = 1 0.5 0 1
param texture g_Texture
annotation g_Texture file "bialy pies.tga"
sampler sImage 2 cube g_Texture
glsl vs
void main() {}
end
glsl fs
void main() {}
end
technique Flat
requires ps_3_0
pass p0
vertex vs
fragment fs
define LIGHTS 4
state CULLMODE NONE
sampler_state 2 ADDRESSU CLAMP
end
)";
    EffectDescription d;
    std::string errors;
    ASSERT_TRUE(ParseEffect(text, "flat.fxc", &d, &errors)) << errors;
    EXPECT_EQ(errors, "");
    ASSERT_EQ(d.params.size(), 2u);
    EXPECT_EQ(d.params[0]->words,
              (std::vector<uint32_t>{FloatBits(1.0f), FloatBits(0.5f), FloatBits(0.0f), FloatBits(1.0f)}));
    ASSERT_EQ(d.params[1]->annotations.size(), 1u);
    EXPECT_EQ(d.params[1]->annotations[0].text, "bialy pies.tga");
    ASSERT_EQ(d.samplers.size(), 1u);
    EXPECT_EQ(d.samplers[0].stage, 2);
    EXPECT_TRUE(d.samplers[0].cube);
    EXPECT_EQ(d.samplers[0].textureParam, 1);
    ASSERT_EQ(d.blocks.size(), 2u);
    EXPECT_EQ(d.blocks[1].firstLine, 9);
    ASSERT_EQ(d.techniques.size(), 1u);
    const Technique& t = *d.techniques[0];
    EXPECT_EQ(t.requiredPixelShader, D3DPS_VERSION(3, 0));
    ASSERT_EQ(t.passes.size(), 1u);
    const Pass& p = t.passes[0];
    EXPECT_EQ(p.defines, (std::vector<std::pair<std::string, std::string>>{{"LIGHTS", "4"}}));
    ASSERT_EQ(p.states.size(), 2u);
    EXPECT_FALSE(p.states[0].sampler);
    EXPECT_EQ(p.states[0].state, static_cast<DWORD>(D3DRS_CULLMODE));
    EXPECT_EQ(p.states[0].value, static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_TRUE(p.states[1].sampler);
    EXPECT_EQ(p.states[1].stage, 2u);
    EXPECT_EQ(p.states[1].value, static_cast<DWORD>(D3DTADDRESS_CLAMP));
}

// A refused effect names the file and the line of its first problem.
TEST(EffectParser, TheFirstProblemIsToldWithFileAndLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"param float2 g_V = 1 2 3\n", "bad.fxc(1): too many default values for 'g_V'\n"},
        {"glsl vs\nvoid main() {}\n", "bad.fxc(1): glsl block 'vs' has no end\n"},
        {"\ntechnique T\npass p\nstate NOSUCH 1\nend\n", "bad.fxc(4): unknown render state 'NOSUCH'\n"},
        {"# nothing\n", "bad.fxc(1): no technique\n"},
    };
    for (const Case& c : cases) {
        EffectDescription d;
        std::string errors;
        EXPECT_FALSE(ParseEffect(c.text, "bad.fxc", &d, &errors)) << c.text;
        EXPECT_EQ(errors, c.error) << c.text;
    }
}

}  // namespace
