// Effects of our own text format (see EffectFormat.md): parsed into parameters, GLSL blocks and
// techniques; each pass becomes one GL program, bound through the device layer's program seam.
#include "platform/d3dx/D3DXEffect.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9Internal.h"
#include "platform/d3d9/GL.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Words.h"

namespace {

enum class ParamType { Bool, Int, Float, Float2, Float3, Float4, Float4x3, Float4x4, Texture, String };

struct TypeInfo {
    const char* name;
    ParamType type;
    int words;  // 32-bit words of one element
    const char* glsl;
};

const TypeInfo kTypes[] = {
    {"bool", ParamType::Bool, 1, "bool"},          {"int", ParamType::Int, 1, "int"},
    {"float", ParamType::Float, 1, "float"},       {"float2", ParamType::Float2, 2, "vec2"},
    {"float3", ParamType::Float3, 3, "vec3"},      {"float4", ParamType::Float4, 4, "vec4"},
    // Four rows of three: a transform without its constant last column, three vec4 slots in GLSL.
    {"float4x3", ParamType::Float4x3, 12, "mat3x4"}, {"float4x4", ParamType::Float4x4, 16, "mat4"},
    {"texture", ParamType::Texture, 0, nullptr},
    {"string", ParamType::String, 0, nullptr},
};

const int MAX_ARRAY = 256;
const int MAX_STAGES = 16;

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

// Render and sampler states a pass may set, with the words their values are written in.
enum class ValueKind { Number, Bool, Cull, Blend, BlendOp, Cmp, Fill, Address, Filter, Float };

struct StateName {
    const char* name;
    bool sampler;
    DWORD state;
    ValueKind kind;
};

const StateName kStates[] = {
    {"ZENABLE", false, D3DRS_ZENABLE, ValueKind::Bool},
    {"ZWRITEENABLE", false, D3DRS_ZWRITEENABLE, ValueKind::Bool},
    {"ZFUNC", false, D3DRS_ZFUNC, ValueKind::Cmp},
    {"ALPHATESTENABLE", false, D3DRS_ALPHATESTENABLE, ValueKind::Bool},
    {"ALPHAREF", false, D3DRS_ALPHAREF, ValueKind::Number},
    {"ALPHAFUNC", false, D3DRS_ALPHAFUNC, ValueKind::Cmp},
    {"ALPHABLENDENABLE", false, D3DRS_ALPHABLENDENABLE, ValueKind::Bool},
    {"SRCBLEND", false, D3DRS_SRCBLEND, ValueKind::Blend},
    {"DESTBLEND", false, D3DRS_DESTBLEND, ValueKind::Blend},
    {"BLENDOP", false, D3DRS_BLENDOP, ValueKind::BlendOp},
    {"CULLMODE", false, D3DRS_CULLMODE, ValueKind::Cull},
    {"FILLMODE", false, D3DRS_FILLMODE, ValueKind::Fill},
    {"STENCILENABLE", false, D3DRS_STENCILENABLE, ValueKind::Bool},
    {"COLORWRITEENABLE", false, D3DRS_COLORWRITEENABLE, ValueKind::Number},
    {"DEPTHBIAS", false, D3DRS_DEPTHBIAS, ValueKind::Float},
    {"SLOPESCALEDEPTHBIAS", false, D3DRS_SLOPESCALEDEPTHBIAS, ValueKind::Float},
    {"FOGENABLE", false, D3DRS_FOGENABLE, ValueKind::Bool},
    {"ADDRESSU", true, D3DSAMP_ADDRESSU, ValueKind::Address},
    {"ADDRESSV", true, D3DSAMP_ADDRESSV, ValueKind::Address},
    {"ADDRESSW", true, D3DSAMP_ADDRESSW, ValueKind::Address},
    {"MAGFILTER", true, D3DSAMP_MAGFILTER, ValueKind::Filter},
    {"MINFILTER", true, D3DSAMP_MINFILTER, ValueKind::Filter},
    {"MIPFILTER", true, D3DSAMP_MIPFILTER, ValueKind::Filter},
    {"MIPMAPLODBIAS", true, D3DSAMP_MIPMAPLODBIAS, ValueKind::Float},
    {"MAXANISOTROPY", true, D3DSAMP_MAXANISOTROPY, ValueKind::Number},
};

struct ValueName {
    ValueKind kind;
    const char* name;
    DWORD value;
};

const ValueName kValues[] = {
    {ValueKind::Bool, "TRUE", TRUE},
    {ValueKind::Bool, "FALSE", FALSE},
    {ValueKind::Cull, "NONE", D3DCULL_NONE},
    {ValueKind::Cull, "CW", D3DCULL_CW},
    {ValueKind::Cull, "CCW", D3DCULL_CCW},
    {ValueKind::Blend, "ZERO", D3DBLEND_ZERO},
    {ValueKind::Blend, "ONE", D3DBLEND_ONE},
    {ValueKind::Blend, "SRCCOLOR", D3DBLEND_SRCCOLOR},
    {ValueKind::Blend, "INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
    {ValueKind::Blend, "SRCALPHA", D3DBLEND_SRCALPHA},
    {ValueKind::Blend, "INVSRCALPHA", D3DBLEND_INVSRCALPHA},
    {ValueKind::Blend, "DESTALPHA", D3DBLEND_DESTALPHA},
    {ValueKind::Blend, "INVDESTALPHA", D3DBLEND_INVDESTALPHA},
    {ValueKind::Blend, "DESTCOLOR", D3DBLEND_DESTCOLOR},
    {ValueKind::Blend, "INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
    {ValueKind::BlendOp, "ADD", D3DBLENDOP_ADD},
    {ValueKind::BlendOp, "SUBTRACT", D3DBLENDOP_SUBTRACT},
    {ValueKind::BlendOp, "REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
    {ValueKind::BlendOp, "MIN", D3DBLENDOP_MIN},
    {ValueKind::BlendOp, "MAX", D3DBLENDOP_MAX},
    {ValueKind::Cmp, "NEVER", D3DCMP_NEVER},
    {ValueKind::Cmp, "LESS", D3DCMP_LESS},
    {ValueKind::Cmp, "EQUAL", D3DCMP_EQUAL},
    {ValueKind::Cmp, "LESSEQUAL", D3DCMP_LESSEQUAL},
    {ValueKind::Cmp, "GREATER", D3DCMP_GREATER},
    {ValueKind::Cmp, "NOTEQUAL", D3DCMP_NOTEQUAL},
    {ValueKind::Cmp, "GREATEREQUAL", D3DCMP_GREATEREQUAL},
    {ValueKind::Cmp, "ALWAYS", D3DCMP_ALWAYS},
    {ValueKind::Fill, "POINT", D3DFILL_POINT},
    {ValueKind::Fill, "WIREFRAME", D3DFILL_WIREFRAME},
    {ValueKind::Fill, "SOLID", D3DFILL_SOLID},
    {ValueKind::Address, "WRAP", D3DTADDRESS_WRAP},
    {ValueKind::Address, "MIRROR", D3DTADDRESS_MIRROR},
    {ValueKind::Address, "CLAMP", D3DTADDRESS_CLAMP},
    {ValueKind::Address, "BORDER", D3DTADDRESS_BORDER},
    {ValueKind::Filter, "NONE", D3DTEXF_NONE},
    {ValueKind::Filter, "POINT", D3DTEXF_POINT},
    {ValueKind::Filter, "LINEAR", D3DTEXF_LINEAR},
    {ValueKind::Filter, "ANISOTROPIC", D3DTEXF_ANISOTROPIC},
};

// A state or parameter value: a whole text that is a number within a float's range ("nan", "inf" and
// larger values are refused, since they convert to no float or integer state).
bool ParseNumber(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::fabs(*out) <= static_cast<double>(FLT_MAX);
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Every handle any live effect has handed out, so that a handle of another effect is refused
// instead of being read as a parameter name.
std::set<const void*>& LiveHandles() {
    static std::set<const void*> handles;
    return handles;
}

bool IsFloatType(const TypeInfo* t) { return t->type != ParamType::Bool && t->type != ParamType::Int; }

class Effect final : public ID3DXEffect {
public:
    Effect(IDirect3DDevice9* device, std::string file) : m_pDevice(device), m_File(std::move(file)) {
        if (m_pDevice) m_pDevice->AddRef();
    }

    bool Parse(const std::string& text);
    // Enters (or takes out) the handles of the parsed effect in the registry of live handles.
    void RegisterHandles(bool live);
    bool Build();
    const std::string& Errors() const { return m_Errors; }

    ULONG AddRef() override { return ++m_iRefs; }
    ULONG Release() override {
        const ULONG left = --m_iRefs;
        if (left == 0) delete this;
        return left;
    }

    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
        if (parent || !name) return nullptr;
        const int i = FindParameter(name);
        return i < 0 ? nullptr : Handle(m_Params[i].get());
    }
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override {
        if (parent || index >= m_Params.size()) return nullptr;
        return Handle(m_Params[index].get());
    }
    HRESULT GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* desc) override {
        Parameter* p = ParamOf(h);
        if (!p || !desc) return D3DERR_INVALIDCALL;
        desc->Name = p->name.c_str();
        desc->Elements = p->array ? static_cast<UINT>(p->count) : 0;
        desc->Bytes = static_cast<UINT>(p->words.size() * 4);
        return S_OK;
    }
    D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
        if (!name) return nullptr;
        for (const auto& t : m_Techniques)
            if (t->name == name) return Handle(t.get());
        return nullptr;
    }
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, LPCSTR name) override {
        if (!name) return nullptr;
        std::vector<Annotation>* list = nullptr;
        if (Parameter* p = ParamOf(object))
            list = &p->annotations;
        else if (Technique* t = TechniqueOf(object))
            list = &t->annotations;
        if (!list) return nullptr;
        for (Annotation& a : *list)
            if (a.name == name) return Handle(&a);
        return nullptr;
    }
    HRESULT FindNextValidTechnique(D3DXHANDLE technique, D3DXHANDLE* next) override {
        size_t start = 0;
        if (technique) {
            Technique* t = TechniqueOf(technique);
            if (!t) return D3DERR_INVALIDCALL;
            while (start < m_Techniques.size() && m_Techniques[start].get() != t) ++start;
            ++start;
        }
        for (size_t i = start; i < m_Techniques.size(); ++i)
            if (m_Techniques[i]->valid) {
                if (next) *next = Handle(m_Techniques[i].get());
                return S_OK;
            }
        if (next) *next = nullptr;
        return technique ? S_FALSE : E_FAIL;
    }
    HRESULT SetTechnique(D3DXHANDLE technique) override {
        Technique* t = TechniqueOf(technique);
        if (!t) return D3DERR_INVALIDCALL;
        m_pCurrent = t;
        return S_OK;
    }
    D3DXHANDLE GetCurrentTechnique() override { return m_pCurrent ? Handle(m_pCurrent) : nullptr; }

    HRESULT Begin(UINT* passes, DWORD flags) override;
    HRESULT BeginPass(UINT pass) override;
    HRESULT CommitChanges() override;
    HRESULT EndPass() override;
    HRESULT End() override;

    HRESULT SetValue(D3DXHANDLE h, LPCVOID data, UINT bytes) override {
        Parameter* p = ParamOf(h);
        if (!p || !data) return D3DERR_INVALIDCALL;
        if (p->type->type == ParamType::Texture)
            return SetTexture(h, *static_cast<IDirect3DBaseTexture9* const*>(data));
        const size_t n = std::min<size_t>(bytes / 4, p->words.size());
        if (std::memcmp(p->words.data(), data, n * 4) == 0) return S_OK;
        std::memcpy(p->words.data(), data, n * 4);
        p->dirty = true;
        return S_OK;
    }
    HRESULT GetValue(D3DXHANDLE h, LPVOID data, UINT bytes) override {
        Parameter* p = ParamOf(h);
        if (!p || !data) return D3DERR_INVALIDCALL;
        std::memcpy(data, p->words.data(), std::min<size_t>(bytes / 4, p->words.size()) * 4);
        return S_OK;
    }
    HRESULT SetBool(D3DXHANDLE h, BOOL v) override {
        const double value = v ? 1.0 : 0.0;
        return Store(h, 1, [&](size_t) { return value; });
    }
    HRESULT GetBool(D3DXHANDLE h, BOOL* v) override {
        double d = 0;
        const HRESULT hr = Load(h, &d, 1);
        if (v) *v = d != 0.0;
        return hr;
    }
    HRESULT SetBoolArray(D3DXHANDLE h, const BOOL* values, UINT count) override {
        if (!values) return D3DERR_INVALIDCALL;
        return Store(h, count, [&](size_t i) { return static_cast<double>(values[i]); });
    }
    HRESULT SetInt(D3DXHANDLE h, INT v) override {
        const double value = v;
        return Store(h, 1, [&](size_t) { return value; });
    }
    HRESULT GetInt(D3DXHANDLE h, INT* v) override {
        double d = 0;
        const HRESULT hr = Load(h, &d, 1);
        if (v) *v = static_cast<INT>(d);
        return hr;
    }
    HRESULT SetIntArray(D3DXHANDLE h, const INT* values, UINT count) override {
        if (!values) return D3DERR_INVALIDCALL;
        return Store(h, count, [&](size_t i) { return static_cast<double>(values[i]); });
    }
    HRESULT SetFloat(D3DXHANDLE h, FLOAT v) override {
        const double value = v;
        return Store(h, 1, [&](size_t) { return value; });
    }
    HRESULT GetFloat(D3DXHANDLE h, FLOAT* v) override {
        double d = 0;
        const HRESULT hr = Load(h, &d, 1);
        if (v) *v = static_cast<float>(d);
        return hr;
    }
    HRESULT SetFloatArray(D3DXHANDLE h, const FLOAT* values, UINT count) override {
        if (!values) return D3DERR_INVALIDCALL;
        return Store(h, count, [&](size_t i) { return static_cast<double>(values[i]); });
    }
    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override { return SetVectorArray(h, v, 1); }
    HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* v) override {
        double d[4] = {};
        const HRESULT hr = Load(h, d, 4);
        if (v) *v = D3DXVECTOR4(float(d[0]), float(d[1]), float(d[2]), float(d[3]));
        return hr;
    }
    // A vector goes into as many components as the parameter's element has (x, y, z of a float3).
    HRESULT SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT count) override {
        Parameter* p = ParamOf(h);
        if (!p || !v) return D3DERR_INVALIDCALL;
        const size_t per = static_cast<size_t>(std::max(1, std::min(4, p->type->words)));
        return Store(h, static_cast<UINT>(count * per),
                     [&](size_t i) { return static_cast<double>((&v[i / per].x)[i % per]); });
    }
    HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override { return SetMatrixArray(h, m, 1); }
    HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override {
        const Parameter* p = ParamOf(h);
        const int columns = p && p->type->type == ParamType::Float4x3 ? 3 : 4;
        double d[16] = {};
        const HRESULT hr = Load(h, d, static_cast<UINT>(4 * columns));
        if (m) {
            D3DXMatrixIdentity(m);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < columns; ++c) m->m[r][c] = static_cast<float>(d[r * columns + c]);
        }
        return hr;
    }
    // Row by row; a float4x3 takes the first three values of each row.
    HRESULT SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) override {
        const Parameter* p = ParamOf(h);
        if (!m || !p) return D3DERR_INVALIDCALL;
        const size_t columns = p->type->type == ParamType::Float4x3 ? 3 : 4, per = 4 * columns;
        return Store(h, static_cast<UINT>(count * per), [&](size_t i) {
            const size_t k = i % per;
            return static_cast<double>(m[i / per].m[k / columns][k % columns]);
        });
    }
    HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) override {
        Parameter* p = ParamOf(h);
        if (!p || p->type->type != ParamType::Texture) return D3DERR_INVALIDCALL;
        if (texture) texture->AddRef();
        if (p->texture) p->texture->Release();
        p->texture = texture;
        p->dirty = true;
        return S_OK;
    }
    HRESULT GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** texture) override {
        Parameter* p = ParamOf(h);
        if (!p || !texture || p->type->type != ParamType::Texture) return D3DERR_INVALIDCALL;
        *texture = p->texture;
        if (p->texture) p->texture->AddRef();
        return S_OK;
    }
    HRESULT GetString(D3DXHANDLE h, LPCSTR* text) override {
        if (!text) return D3DERR_INVALIDCALL;
        if (Annotation* a = AnnotationOf(h)) {
            *text = a->text.c_str();
            return S_OK;
        }
        Parameter* p = ParamOf(h);
        if (!p || p->type->type != ParamType::String) return D3DERR_INVALIDCALL;
        *text = p->text.c_str();
        return S_OK;
    }
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override {
        for (auto& p : m_Params) p->dirty = true;
        return S_OK;
    }

private:
    ~Effect() override {
        RegisterHandles(false);
        if (m_pDevice) {
            d3d9internal::MakeCurrent(m_pDevice);
            for (auto& t : m_Techniques)
                for (Pass& pass : t->passes)
                    if (pass.program) glDeleteProgram(pass.program);
        }
        for (auto& p : m_Params)
            if (p->texture) p->texture->Release();
        if (m_pDevice) m_pDevice->Release();
    }

    static D3DXHANDLE Handle(const void* p) { return static_cast<D3DXHANDLE>(p); }
    int FindParameter(const char* name) const {
        for (size_t i = 0; i < m_Params.size(); ++i)
            if (m_Params[i]->name == name) return static_cast<int>(i);
        return -1;
    }
    // A handle of ours, or else a parameter name.
    Parameter* ParamOf(D3DXHANDLE h) {
        if (!h) return nullptr;
        for (auto& p : m_Params)
            if (Handle(p.get()) == h) return p.get();
        if (LiveHandles().count(h)) return nullptr;
        const int i = FindParameter(h);
        return i < 0 ? nullptr : m_Params[i].get();
    }
    Technique* TechniqueOf(D3DXHANDLE h) {
        if (!h) return nullptr;
        for (auto& t : m_Techniques)
            if (Handle(t.get()) == h) return t.get();
        if (LiveHandles().count(h)) return nullptr;
        for (auto& t : m_Techniques)
            if (t->name == h) return t.get();
        return nullptr;
    }
    Annotation* AnnotationOf(D3DXHANDLE h) {
        for (auto& p : m_Params)
            for (Annotation& a : p->annotations)
                if (Handle(&a) == h) return &a;
        for (auto& t : m_Techniques)
            for (Annotation& a : t->annotations)
                if (Handle(&a) == h) return &a;
        return nullptr;
    }
    // Values in order (value(i) gives the i-th) into the parameter's words, converted to its element
    // type; extra values are dropped. Only a changed word marks the parameter for upload.
    template <typename Value>
    HRESULT Store(D3DXHANDLE h, UINT count, Value value) {
        Parameter* p = ParamOf(h);
        if (!p || p->words.empty()) return D3DERR_INVALIDCALL;
        const size_t n = std::min<size_t>(count, p->words.size());
        for (size_t i = 0; i < n; ++i) {
            const double v = value(i);
            uint32_t word;
            if (IsFloatType(p->type))
                word = FloatBits(static_cast<float>(v));
            else if (p->type->type == ParamType::Bool)
                word = v != 0.0 ? 1u : 0u;
            else
                word = static_cast<uint32_t>(static_cast<int32_t>(v));
            if (p->words[i] != word) {
                p->words[i] = word;
                p->dirty = true;
            }
        }
        return S_OK;
    }
    HRESULT Load(D3DXHANDLE h, double* values, UINT count) {
        Parameter* p = ParamOf(h);
        if (!p || p->words.empty()) return D3DERR_INVALIDCALL;
        for (size_t i = 0; i < std::min<size_t>(count, p->words.size()); ++i) {
            if (IsFloatType(p->type))
                values[i] = BitsFloat(p->words[i]);
            else
                values[i] = static_cast<int32_t>(p->words[i]);
        }
        return S_OK;
    }

    void Error(int line, const std::string& reason) {
        m_Errors += m_File + "(" + std::to_string(line) + "): " + reason + "\n";
    }
    bool ParseParam(const std::vector<std::string>& w, int line);
    bool ParseState(const std::vector<std::string>& w, size_t at, bool sampler, Pass* pass, int line);
    int FindBlock(const std::string& name) const {
        for (size_t i = 0; i < m_Blocks.size(); ++i)
            if (m_Blocks[i].name == name) return static_cast<int>(i);
        return -1;
    }
    std::string ProgramSource(const Pass& pass, bool vertex) const;
    unsigned CompileStage(GLenum kind, const std::string& source, const Pass& pass, const Technique& t);
    void Upload(Pass& pass, bool all);

    IDirect3DDevice9* m_pDevice;
    std::string m_File;
    std::string m_Errors;
    std::vector<std::unique_ptr<Parameter>> m_Params;
    std::vector<Sampler> m_Samplers;
    std::vector<GlslBlock> m_Blocks;
    std::vector<std::unique_ptr<Technique>> m_Techniques;
    Technique* m_pCurrent = nullptr;
    Technique* m_pBegun = nullptr;
    Pass* m_pPass = nullptr;
    std::vector<StateSetting> m_Saved;
    ULONG m_iRefs = 1;
};

bool Effect::ParseParam(const std::vector<std::string>& w, int line) {
    if (w.size() < 3) {
        Error(line, "param needs a type and a name");
        return false;
    }
    auto p = std::make_unique<Parameter>();
    for (const TypeInfo& t : kTypes)
        if (w[1] == t.name) p->type = &t;
    if (!p->type) {
        Error(line, "unknown parameter type '" + w[1] + "'");
        return false;
    }
    std::string name = w[2];
    const size_t bracket = name.find('[');
    if (bracket != std::string::npos) {
        double n = 0;
        const size_t close = name.find(']', bracket);
        if (close == std::string::npos || !ParseNumber(name.substr(bracket + 1, close - bracket - 1), &n) || n < 1 ||
            n > MAX_ARRAY || n != static_cast<int>(n)) {
            Error(line, "bad array size in '" + name + "'");
            return false;
        }
        p->count = static_cast<int>(n);
        p->array = true;
        name = name.substr(0, bracket);
    }
    if (name.empty() || FindParameter(name.c_str()) >= 0) {
        Error(line, "parameter '" + name + "' is declared twice or has no name");
        return false;
    }
    if (p->array && (p->type->type == ParamType::Texture || p->type->type == ParamType::String)) {
        Error(line, "a " + w[1] + " parameter cannot be an array");
        return false;
    }
    p->name = name;
    p->words.assign(static_cast<size_t>(p->type->words) * p->count, 0);
    if (w.size() > 3) {
        if (w[3] != "=") {
            Error(line, "expected '=' before the default value of '" + name + "'");
            return false;
        }
        if (p->type->type == ParamType::String) {
            p->text = w.size() > 4 ? w[4] : "";
        } else {
            if (w.size() - 4 > p->words.size()) {
                Error(line, "too many default values for '" + name + "'");
                return false;
            }
            for (size_t i = 4; i < w.size(); ++i) {
                double v = 0;
                if (w[i] == "true")
                    v = 1;
                else if ((w[i] != "false" && !ParseNumber(w[i], &v)) ||
                         (!IsFloatType(p->type) && !(v >= -2147483648.0 && v <= 4294967295.0))) {
                    Error(line, "bad default value '" + w[i] + "' of '" + name + "'");
                    return false;
                }
                const size_t k = i - 4;
                p->words[k] = IsFloatType(p->type) ? FloatBits(static_cast<float>(v))
                                                   : static_cast<uint32_t>(static_cast<int64_t>(v));
            }
        }
    }
    m_Params.push_back(std::move(p));
    return true;
}

bool Effect::ParseState(const std::vector<std::string>& w, size_t at, bool sampler, Pass* pass, int line) {
    StateSetting s;
    s.sampler = sampler;
    if (sampler) {
        double stage = -1;
        if (w.size() <= at || !ParseNumber(w[at], &stage) || stage < 0 || stage >= MAX_STAGES) {
            Error(line, "sampler_state needs a stage 0-15");
            return false;
        }
        s.stage = static_cast<DWORD>(stage);
        ++at;
    }
    if (w.size() != at + 2) {
        Error(line, "a state needs a name and a value");
        return false;
    }
    const StateName* found = nullptr;
    for (const StateName& n : kStates)
        if (n.sampler == sampler && w[at] == n.name) found = &n;
    if (!found) {
        Error(line, "unknown " + std::string(sampler ? "sampler" : "render") + " state '" + w[at] + "'");
        return false;
    }
    s.state = found->state;
    const std::string& value = w[at + 1];
    bool named = false;
    for (const ValueName& v : kValues)
        if (v.kind == found->kind && value == v.name) {
            s.value = v.value;
            named = true;
        }
    if (!named) {
        double number = 0;
        if (!ParseNumber(value, &number) ||
            (found->kind != ValueKind::Float && !(number >= -2147483648.0 && number <= 4294967295.0))) {
            Error(line, "bad value '" + value + "' of state " + w[at]);
            return false;
        }
        s.value = found->kind == ValueKind::Float ? FloatBits(static_cast<float>(number))
                                                  : static_cast<DWORD>(static_cast<int64_t>(number));
    }
    pass->states.push_back(s);
    return true;
}

bool Effect::Parse(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(start, end - start);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
        start = end + 1;
    }
    Technique* technique = nullptr;
    Pass* pass = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int line = static_cast<int>(i) + 1;
        const std::vector<std::string> w = win32::SplitWords(lines[i], win32::EQuotes::Group);
        if (w.empty() || w[0][0] == '#' || w[0].rfind("//", 0) == 0) continue;
        const std::string& key = w[0];
        if (technique) {
            if (key == "end") {
                if (technique->passes.empty()) {
                    Error(line, "technique '" + technique->name + "' has no pass");
                    return false;
                }
                technique = nullptr;
                pass = nullptr;
            } else if (key == "pass") {
                technique->passes.push_back(Pass{});
                pass = &technique->passes.back();
                pass->name = w.size() > 1 ? w[1] : "";
                pass->line = line;
            } else if (key == "annotation") {
                if (w.size() != 3) {
                    Error(line, "annotation needs a name and a text");
                    return false;
                }
                technique->annotations.push_back({w[1], w[2]});
            } else if (key == "requires") {
                if (w.size() != 2 || (w[1] != "ps_2_0" && w[1] != "ps_3_0")) {
                    Error(line, "requires takes ps_2_0 or ps_3_0");
                    return false;
                }
                technique->requiredPixelShader = w[1] == "ps_3_0" ? D3DPS_VERSION(3, 0) : D3DPS_VERSION(2, 0);
            } else if (!pass) {
                Error(line, "'" + key + "' outside a pass");
                return false;
            } else if (key == "vertex" || key == "fragment") {
                if (w.size() < 2) {
                    Error(line, key + " needs the name of a glsl block");
                    return false;
                }
                for (size_t k = 1; k < w.size(); ++k) {
                    const int b = FindBlock(w[k]);
                    if (b < 0) {
                        Error(line, "no glsl block '" + w[k] + "'");
                        return false;
                    }
                    (key == "vertex" ? pass->vertexBlocks : pass->fragmentBlocks).push_back(b);
                }
            } else if (key == "define") {
                if (w.size() < 2 || w.size() > 3) {
                    Error(line, "define needs a name and at most one value");
                    return false;
                }
                pass->defines.push_back({w[1], w.size() == 3 ? w[2] : "1"});
            } else if (key == "state") {
                if (!ParseState(w, 1, false, pass, line)) return false;
            } else if (key == "sampler_state") {
                if (!ParseState(w, 1, true, pass, line)) return false;
            } else {
                Error(line, "unknown keyword '" + key + "' in a technique");
                return false;
            }
            continue;
        }
        if (key == "param") {
            if (!ParseParam(w, line)) return false;
        } else if (key == "annotation") {
            const int p = w.size() == 4 ? FindParameter(w[1].c_str()) : -1;
            if (p < 0) {
                Error(line, "annotation needs a declared parameter, a name and a text");
                return false;
            }
            m_Params[p]->annotations.push_back({w[2], w[3]});
        } else if (key == "sampler") {
            Sampler s;
            double stage = -1;
            if (w.size() < 4 || w.size() > 5 || !ParseNumber(w[2], &stage) || stage < 0 || stage >= MAX_STAGES ||
                (w[3] != "2d" && w[3] != "cube")) {
                Error(line, "sampler needs a name, a stage 0-15 and 2d or cube");
                return false;
            }
            s.name = w[1];
            s.stage = static_cast<int>(stage);
            s.cube = w[3] == "cube";
            if (w.size() == 5) {
                s.textureParam = FindParameter(w[4].c_str());
                if (s.textureParam < 0 || m_Params[s.textureParam]->type->type != ParamType::Texture) {
                    Error(line, "'" + w[4] + "' is no texture parameter");
                    return false;
                }
            }
            m_Samplers.push_back(s);
        } else if (key == "glsl") {
            if (w.size() != 2 || FindBlock(w[1]) >= 0) {
                Error(line, "glsl needs one new block name");
                return false;
            }
            GlslBlock b{w[1], line + 1, {}};
            size_t k = i + 1;
            for (; k < lines.size(); ++k) {
                const std::vector<std::string> e = win32::SplitWords(lines[k], win32::EQuotes::Group);
                if (e.size() == 1 && e[0] == "end") break;
                b.source += lines[k] + "\n";
            }
            if (k >= lines.size()) {
                Error(line, "glsl block '" + w[1] + "' has no end");
                return false;
            }
            m_Blocks.push_back(b);
            i = k;
        } else if (key == "technique") {
            if (w.size() != 2 || GetTechniqueByName(w[1].c_str())) {
                Error(line, "technique needs one new name");
                return false;
            }
            m_Techniques.push_back(std::make_unique<Technique>());
            technique = m_Techniques.back().get();
            technique->name = w[1];
        } else {
            Error(line, "unknown keyword '" + key + "'");
            return false;
        }
    }
    if (technique) {
        Error(static_cast<int>(lines.size()), "technique '" + technique->name + "' has no end");
        return false;
    }
    if (m_Techniques.empty()) {
        Error(static_cast<int>(lines.size()), "no technique");
        return false;
    }
    for (auto& t : m_Techniques)
        for (Pass& p : t->passes)
            if (p.vertexBlocks.empty() || p.fragmentBlocks.empty()) {
                Error(p.line,
                      "pass '" + p.name + "' of technique '" + t->name + "' needs a vertex and a fragment program");
                return false;
            }
    return true;
}

void Effect::RegisterHandles(bool live) {
    auto enter = [live](const void* h) {
        if (live)
            LiveHandles().insert(h);
        else
            LiveHandles().erase(h);
    };
    for (auto& p : m_Params) {
        enter(p.get());
        for (Annotation& a : p->annotations) enter(&a);
    }
    for (auto& t : m_Techniques) {
        enter(t.get());
        for (Annotation& a : t->annotations) enter(&a);
    }
}

std::string Effect::ProgramSource(const Pass& pass, bool vertex) const {
    std::string s = "#version 330 core\n";
    for (const auto& [name, value] : pass.defines) s += "#define " + name + " " + value + "\n";
    for (const auto& p : m_Params) {
        if (!p->type->glsl) continue;
        s += std::string("uniform ") + p->type->glsl + " " + p->name;
        if (p->array) {
            s += '[';
            s += std::to_string(p->count);
            s += ']';
        }
        s += ";\n";
    }
    s += "uniform float qzAlphaRef;\n";
    for (const Sampler& sm : m_Samplers)
        s += std::string("uniform ") + (sm.cube ? "samplerCube " : "sampler2D ") + sm.name + ";\n";
    if (vertex) {
        s += d3d9internal::ClipAdaptGlsl(m_pDevice) + "\n";
        static const struct {
            BYTE usage, index;
            const char* decl;
        } attributes[] = {
            {D3DDECLUSAGE_POSITION, 0, "vec4 qzPosition"},
            {D3DDECLUSAGE_BLENDWEIGHT, 0, "vec4 qzBlendWeight"},
            {D3DDECLUSAGE_BLENDINDICES, 0, "vec4 qzBlendIndices"},
            {D3DDECLUSAGE_NORMAL, 0, "vec3 qzNormal"},
            {D3DDECLUSAGE_COLOR, 0, "vec4 qzColor"},
            {D3DDECLUSAGE_TEXCOORD, 0, "vec2 qzTexCoord0"},
            {D3DDECLUSAGE_TEXCOORD, 1, "vec2 qzTexCoord1"},
            {D3DDECLUSAGE_TANGENT, 0, "vec3 qzTangent"},
            {D3DDECLUSAGE_BINORMAL, 0, "vec3 qzBinormal"},
        };
        for (const auto& a : attributes)
            s += "layout(location = " + std::to_string(d3d9internal::AttributeLocation(a.usage, a.index)) + ") in " +
                 a.decl + ";\n";
    }
    for (int b : vertex ? pass.vertexBlocks : pass.fragmentBlocks)
        s += "#line " + std::to_string(m_Blocks[b].firstLine) + "\n" + m_Blocks[b].source;
    return s;
}

// Compiler messages carry the file's own line numbers (each block starts with a #line); they are
// rewritten as "file(line): reason".
unsigned Effect::CompileStage(GLenum kind, const std::string& source, const Pass& pass, const Technique& t) {
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[4096] = {};
    glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
    glDeleteShader(shader);
    const std::string where = std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") + " program of pass '" +
                              pass.name + "' of technique '" + t.name + "': ";
    bool any = false;
    for (const char* p = log; *p;) {
        const char* end = std::strchr(p, '\n');
        const std::string msg(p, end ? end : p + std::strlen(p));
        p = end ? end + 1 : p + msg.size();
        if (msg.empty()) continue;
        int fileNo = 0, lineNo = 0;
        if (std::sscanf(msg.c_str(), "%d:%d", &fileNo, &lineNo) == 2 ||
            std::sscanf(msg.c_str(), "%d(%d)", &fileNo, &lineNo) == 2) {
            const size_t colon = msg.find(": ");
            Error(lineNo, where + (colon == std::string::npos ? msg : msg.substr(colon + 2)));
        } else {
            Error(pass.line, where + msg);
        }
        any = true;
    }
    if (!any) Error(pass.line, where + "does not compile");
    return 0;
}

bool Effect::Build() {
    if (!m_pDevice) return true;
    D3DCAPS9 caps{};
    m_pDevice->GetDeviceCaps(&caps);
    d3d9internal::MakeCurrent(m_pDevice);
    for (auto& t : m_Techniques) {
        t->valid = caps.PixelShaderVersion >= t->requiredPixelShader;
        for (Pass& pass : t->passes) {
            const GLuint vs = CompileStage(GL_VERTEX_SHADER, ProgramSource(pass, true), pass, *t);
            const GLuint fs = CompileStage(GL_FRAGMENT_SHADER, ProgramSource(pass, false), pass, *t);
            if (!vs || !fs) {
                if (vs) glDeleteShader(vs);
                if (fs) glDeleteShader(fs);
                return false;
            }
            pass.program = glCreateProgram();
            glAttachShader(pass.program, vs);
            glAttachShader(pass.program, fs);
            glLinkProgram(pass.program);
            glDeleteShader(vs);
            glDeleteShader(fs);
            GLint ok = 0;
            glGetProgramiv(pass.program, GL_LINK_STATUS, &ok);
            if (!ok) {
                char log[2048] = {};
                glGetProgramInfoLog(pass.program, sizeof log - 1, nullptr, log);
                Error(pass.line, "pass '" + pass.name + "' of technique '" + t->name + "' does not link: " + log);
                return false;
            }
            glUseProgram(pass.program);
            for (const Sampler& s : m_Samplers) {
                const GLint loc = glGetUniformLocation(pass.program, s.name.c_str());
                if (loc >= 0) glUniform1i(loc, s.stage);
            }
            for (const auto& p : m_Params)
                pass.locations.push_back(p->type->glsl ? glGetUniformLocation(pass.program, p->name.c_str()) : -1);
            pass.alphaRefLocation = glGetUniformLocation(pass.program, "qzAlphaRef");
        }
    }
    glUseProgram(0);
    return true;
}

HRESULT Effect::Begin(UINT* passes, DWORD flags) {
    if (!m_pCurrent) {
        D3DXHANDLE first = nullptr;
        if (FAILED(FindNextValidTechnique(nullptr, &first))) return D3DERR_INVALIDCALL;
        m_pCurrent = TechniqueOf(first);
    }
    m_pBegun = m_pCurrent;
    if (passes) *passes = static_cast<UINT>(m_pBegun->passes.size());
    m_Saved.clear();
    if (m_pDevice && !(flags & D3DXFX_DONOTSAVESTATE))
        for (const Pass& pass : m_pBegun->passes)
            for (const StateSetting& s : pass.states) {
                bool seen = false;
                for (const StateSetting& k : m_Saved)
                    seen = seen || (k.sampler == s.sampler && k.stage == s.stage && k.state == s.state);
                if (seen) continue;
                StateSetting keep = s;
                if (s.sampler)
                    m_pDevice->GetSamplerState(s.stage, static_cast<D3DSAMPLERSTATETYPE>(s.state), &keep.value);
                else
                    m_pDevice->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), &keep.value);
                m_Saved.push_back(keep);
            }
    return S_OK;
}

void Effect::Upload(Pass& pass, bool all) {
    glUseProgram(pass.program);
    for (size_t i = 0; i < m_Params.size(); ++i) {
        Parameter& p = *m_Params[i];
        if (!all && !p.dirty) continue;
        const GLint loc = pass.locations[i];
        if (loc >= 0) {
            const GLsizei n = p.count;
            const float* f = reinterpret_cast<const float*>(p.words.data());
            const GLint* k = reinterpret_cast<const GLint*>(p.words.data());
            switch (p.type->type) {
            case ParamType::Bool:
            case ParamType::Int: glUniform1iv(loc, n, k); break;
            case ParamType::Float: glUniform1fv(loc, n, f); break;
            case ParamType::Float2: glUniform2fv(loc, n, f); break;
            case ParamType::Float3: glUniform3fv(loc, n, f); break;
            case ParamType::Float4: glUniform4fv(loc, n, f); break;
            // Rows of the engine's matrix become the columns of GLSL's: `m * v` there is `v * m` here.
            case ParamType::Float4x4: glUniformMatrix4fv(loc, n, GL_FALSE, f); break;
            // Its rows stay GLSL's rows, so that `v * m` there is `v * m` here as well.
            case ParamType::Float4x3: glUniformMatrix3x4fv(loc, n, GL_TRUE, f); break;
            default: break;
            }
        }
    }
    for (const Sampler& s : m_Samplers)
        if (s.textureParam >= 0) {
            Parameter& t = *m_Params[s.textureParam];
            if ((all || t.dirty) && t.texture) m_pDevice->SetTexture(static_cast<DWORD>(s.stage), t.texture);
        }
    for (auto& p : m_Params) p->dirty = false;
    // The alpha test of the device's states is done by the program: it discards below this value.
    DWORD test = FALSE, ref = 0, func = D3DCMP_ALWAYS;
    m_pDevice->GetRenderState(D3DRS_ALPHATESTENABLE, &test);
    m_pDevice->GetRenderState(D3DRS_ALPHAREF, &ref);
    m_pDevice->GetRenderState(D3DRS_ALPHAFUNC, &func);
    const bool active = test && (func == D3DCMP_GREATEREQUAL || func == D3DCMP_GREATER);
    const float alphaRef = active ? static_cast<float>(ref & 0xFF) / 255.0f : -1.0f;
    if (pass.alphaRefLocation >= 0 && alphaRef != pass.alphaRefSent) {
        glUniform1f(pass.alphaRefLocation, alphaRef);
        pass.alphaRefSent = alphaRef;
    }
}

HRESULT Effect::BeginPass(UINT index) {
    if (!m_pBegun || index >= m_pBegun->passes.size()) return D3DERR_INVALIDCALL;
    m_pPass = &m_pBegun->passes[index];
    if (!m_pDevice) return S_OK;
    for (const StateSetting& s : m_pPass->states) {
        if (s.sampler)
            m_pDevice->SetSamplerState(s.stage, static_cast<D3DSAMPLERSTATETYPE>(s.state), s.value);
        else
            m_pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), s.value);
    }
    d3d9internal::MakeCurrent(m_pDevice);
    Upload(*m_pPass, true);
    d3d9internal::SetProgram(m_pDevice, m_pPass->program);
    return S_OK;
}

HRESULT Effect::CommitChanges() {
    if (!m_pPass) return D3DERR_INVALIDCALL;
    if (!m_pDevice) return S_OK;
    d3d9internal::MakeCurrent(m_pDevice);
    Upload(*m_pPass, false);
    return S_OK;
}

HRESULT Effect::EndPass() {
    if (!m_pPass) return D3DERR_INVALIDCALL;
    m_pPass = nullptr;
    if (m_pDevice) d3d9internal::SetProgram(m_pDevice, 0);
    return S_OK;
}

HRESULT Effect::End() {
    if (!m_pBegun) return D3DERR_INVALIDCALL;
    if (m_pPass) EndPass();
    if (m_pDevice)
        for (const StateSetting& s : m_Saved) {
            if (s.sampler)
                m_pDevice->SetSamplerState(s.stage, static_cast<D3DSAMPLERSTATETYPE>(s.state), s.value);
            else
                m_pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), s.value);
        }
    m_Saved.clear();
    m_pBegun = nullptr;
    return S_OK;
}

class EffectPool final : public ID3DXEffectPool {
public:
    ULONG AddRef() override { return ++m_iRefs; }
    ULONG Release() override {
        const ULONG left = --m_iRefs;
        if (left == 0) delete this;
        return left;
    }

private:
    ULONG m_iRefs = 1;
};

void SetErrors(const std::string& text, ID3DXBuffer** errors) {
    std::fprintf(stderr, "%s", text.c_str());
    if (!errors) return;
    if (FAILED(D3DXCreateBuffer(static_cast<DWORD>(text.size() + 1), errors))) return;
    std::memcpy((*errors)->GetBufferPointer(), text.c_str(), text.size() + 1);
}

}  // namespace

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR fileName, const D3DXMACRO*, ID3DXInclude*, DWORD,
                                  ID3DXEffectPool*, ID3DXEffect** effect, ID3DXBuffer** errors) {
    if (errors) *errors = nullptr;
    if (!fileName || !effect) return D3DERR_INVALIDCALL;
    *effect = nullptr;
    FILE* f = FileOpen(fileName, "rb");
    if (!f) {
        SetErrors(std::string(fileName) + "(0): the file cannot be opened\n", errors);
        return D3DXERR_INVALIDDATA;
    }
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    Effect* e = new Effect(device, fileName);
    const bool parsed = e->Parse(text);
    e->RegisterHandles(true);
    if (!parsed || !e->Build()) {
        SetErrors(e->Errors(), errors);
        e->Release();
        return D3DXERR_INVALIDDATA;
    }
    *effect = e;
    return S_OK;
}

HRESULT D3DXCreateEffectPool(ID3DXEffectPool** pool) {
    if (!pool) return D3DERR_INVALIDCALL;
    *pool = new EffectPool();
    return S_OK;
}
