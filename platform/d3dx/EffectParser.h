#pragma once
// What an effect file of our own text format (see EffectFormat.md) describes: its parameters,
// samplers, GLSL blocks and techniques with their passes, read by ParseEffect. The run-time effect
// (D3DXEffect.cpp) keeps these records and adds the GL programs and the values set on them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace d3dxeffect {

enum class ParamType { Bool, Int, Float, Float2, Float3, Float4, Float4x3, Float4x4, Texture, String };

struct TypeInfo {
    const char* name;
    ParamType type;
    int words;  // 32-bit words of one element
    const char* glsl;
};

struct Annotation {
    std::string name;
    std::string text;
};

struct Parameter {
    std::string name;
    const TypeInfo* type = nullptr;
    int count = 1;  // array elements; 1 for a single value
    bool array = false;
    std::vector<uint32_t> words;  // float bits for float types, 0/1 or integers otherwise
    IDirect3DBaseTexture9* texture = nullptr;
    std::string text;
    std::vector<Annotation> annotations;
    bool dirty = true;
};

struct Sampler {
    std::string name;
    int stage = 0;
    bool cube = false;
    int textureParam = -1;
};

struct GlslBlock {
    std::string name;
    int firstLine = 0;
    std::string source;
};

struct StateSetting {
    bool sampler = false;
    DWORD stage = 0;
    DWORD state = 0;
    DWORD value = 0;
};

struct Pass {
    std::string name;
    std::vector<int> vertexBlocks;
    std::vector<int> fragmentBlocks;
    std::vector<std::pair<std::string, std::string>> defines;
    std::vector<StateSetting> states;
    int line = 0;
    unsigned program = 0;
    std::vector<int> locations;  // by parameter
    int alphaRefLocation = -1;
    float alphaRefSent = -2.0f;  // below any value Upload sends, so the first is always sent
};

struct Technique {
    std::string name;
    std::vector<Pass> passes;
    std::vector<Annotation> annotations;
    DWORD requiredPixelShader = 0;
    bool valid = true;
};

// Everything a parse gives; an effect is built only from a parse that succeeded.
struct EffectDescription {
    std::vector<std::unique_ptr<Parameter>> params;
    std::vector<Sampler> samplers;
    std::vector<GlslBlock> blocks;
    std::vector<std::unique_ptr<Technique>> techniques;
};

// Parses an effect file's text into `out`. Every problem appends "file(line): reason" and a line
// break to `errors`; the parse stops at the first one and answers false.
bool ParseEffect(const std::string& text, const std::string& file, EffectDescription* out, std::string* errors);

// The same message form for the problems found later, when the programs are built.
void AppendError(std::string* errors, const std::string& file, int line, const std::string& reason);

// A float value as the parameter words hold it, and back.
inline uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

inline float BitsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline bool IsFloatType(const TypeInfo* t) { return t->type != ParamType::Bool && t->type != ParamType::Int; }

}
