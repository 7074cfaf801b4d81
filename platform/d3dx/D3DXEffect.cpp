// The run-time of the effects of our own text format: the parsed description (EffectParser.cpp)
// becomes one GL program a pass, bound through the device layer's program seam, and the values the
// engine sets are uploaded to it.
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
#include "platform/d3dx/EffectParser.h"
#include "platform/win32/Win32Files.h"

namespace {

using namespace d3dxeffect;

// Every handle any live effect has handed out, so that a handle of another effect is refused
// instead of being read as a parameter name.
std::set<const void*>& LiveHandles() {
    // A function-local static is built on first use, so an effect created during static
    // initialisation elsewhere still finds a constructed set.
    static std::set<const void*> handles;
    return handles;
}

// Calls run in this order: Parse, RegisterHandles(true), Build, then for drawing Begin, BeginPass,
// optional CommitChanges, EndPass, End. The setters write only into the parameters' CPU-side words
// or texture and mark them dirty; nothing reaches GL until BeginPass or CommitChanges calls
// Upload. Handles are the plain addresses of the Parameter, Technique and Annotation objects, so
// those objects must not move or be replaced once they are registered.
class Effect final : public ID3DXEffect {
public:
    Effect(IDirect3DDevice9* device, std::string file) : m_pDevice(device), m_File(std::move(file)) {
        // The device may be null: the effect can then still be parsed, queried and set, and the
        // drawing calls just keep track of the technique and pass.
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
        // Parameters form one flat list, so a lookup inside a parent finds nothing.
        if (parent || !name) return nullptr;
        const int i = FindParameter(name);
        return i < 0 ? nullptr : Handle(m_Params[i].get());
    }
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override {
        if (parent || index >= m_Params.size()) return nullptr;
        return Handle(m_Params[index].get());
    }
    // The name pointer belongs to the parameter and lasts as long as the effect. Elements is 0 for
    // a parameter that is not an array, which tells it from an array of one. Twelve words, for
    // example, are reported as 48 bytes.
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
    // The object may be a handle or a name, and parameters are tried first, so a parameter wins
    // over a technique of the same name. A technique's handle falls through to the second test
    // because ParamOf refuses live handles that are not its own parameters.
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
    // The search starts after the given technique, or at the first one for null. With techniques A
    // valid, B not valid and C valid, passing A starts at index 1, skips B and gives C.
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
        // S_FALSE, the end of an enumeration, passes a SUCCEEDED test, so a caller that loops must
        // look at the returned handle. A search from the start that finds nothing is a real
        // failure, and Begin relies on FAILED seeing it.
        return technique ? S_FALSE : E_FAIL;
    }
    HRESULT SetTechnique(D3DXHANDLE technique) override {
        Technique* t = TechniqueOf(technique);
        if (!t) return D3DERR_INVALIDCALL;
        // A technique already begun goes on unchanged, since the passes are taken from m_pBegun;
        // the new choice counts from the next Begin.
        m_pCurrent = t;
        return S_OK;
    }
    D3DXHANDLE GetCurrentTechnique() override { return m_pCurrent ? Handle(m_pCurrent) : nullptr; }

    HRESULT Begin(UINT* passes, DWORD flags) override;
    HRESULT BeginPass(UINT pass) override;
    HRESULT CommitChanges() override;
    HRESULT EndPass() override;
    HRESULT End() override;

    // Copies raw bits with no conversion, unlike Store, so the data must already have the
    // parameter's element type. For a texture the data is the address of an interface pointer, not
    // the texture itself.
    HRESULT SetValue(D3DXHANDLE h, LPCVOID data, UINT bytes) override {
        Parameter* p = ParamOf(h);
        if (!p || !data) return D3DERR_INVALIDCALL;
        if (p->type->type == ParamType::Texture)
            return SetTexture(h, *static_cast<IDirect3DBaseTexture9* const*>(data));
        // Whole words only, and no more than the parameter holds: 10 bytes write two words and the
        // last two bytes are ignored.
        const size_t n = std::min<size_t>(bytes / 4, p->words.size());
        // Setting the same bits again leaves the dirty flag alone, which saves an upload at the
        // next CommitChanges.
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
        // Reduced to 0 or 1 before storing, so that an int or float parameter receives 1 for
        // whatever non-zero BOOL is passed.
        const double value = v ? 1.0 : 0.0;
        return Store(h, 1, [&](size_t) { return value; });
    }
    HRESULT GetBool(D3DXHANDLE h, BOOL* v) override {
        // Stays zero if Load fails, so the caller's variable becomes FALSE while the error is
        // still returned. GetInt and GetFloat work the same way.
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
        // A double holds every 32-bit integer exactly, so going through Store's common value type
        // loses nothing for an int parameter; a float parameter rounds large values.
        const double value = v;
        return Store(h, 1, [&](size_t) { return value; });
    }
    HRESULT GetInt(D3DXHANDLE h, INT* v) override {
        double d = 0;
        const HRESULT hr = Load(h, &d, 1);
        // The fraction is cut off toward zero, so a float parameter of 2.7 reads as 2 and one of
        // -2.7 as -2.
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
        // Load fills only as many values as the parameter has, so reading a three-component
        // parameter gives w = 0.
        double d[4] = {};
        const HRESULT hr = Load(h, d, 4);
        if (v) *v = D3DXVECTOR4(float(d[0]), float(d[1]), float(d[2]), float(d[3]));
        return hr;
    }
    // A vector goes into as many components as the parameter's element has (x, y, z of a float3).
    HRESULT SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT count) override {
        Parameter* p = ParamOf(h);
        if (!p || !v) return D3DERR_INVALIDCALL;
        // Components taken from each vector, held between 1 and 4. With per = 3 and two vectors,
        // six values are stored, and i = 4 picks v[1] (4 / 3) and its y (4 % 3). The indexing from
        // x onward needs the four floats to lie next to each other in D3DXVECTOR4.
        const size_t per = static_cast<size_t>(std::max(1, std::min(4, p->type->words)));
        return Store(h, static_cast<UINT>(count * per),
                     [&](size_t i) { return static_cast<double>((&v[i / per].x)[i % per]); });
    }
    HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override { return SetMatrixArray(h, m, 1); }
    HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override {
        const Parameter* p = ParamOf(h);
        // This must match the column count in SetMatrixArray: a Float4x3 is packed as four rows of
        // three words with no padding, so reading it with four columns would shift each row after
        // the first.
        const int columns = p && p->type->type == ParamType::Float4x3 ? 3 : 4;
        double d[16] = {};
        const HRESULT hr = Load(h, d, static_cast<UINT>(4 * columns));
        if (m) {
            // The identity supplies what a Float4x3 does not store: its fourth column comes back
            // as 0, 0, 0, 1.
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
        // For a Float4x3 per is 12, so value 16 comes from the second matrix (16 / 12 = 1) with k
        // = 4, that is row 1, column 1. A short source array is not detected: count matrices must
        // be readable, unless the parameter fills up first.
        const size_t columns = p->type->type == ParamType::Float4x3 ? 3 : 4, per = 4 * columns;
        return Store(h, static_cast<UINT>(count * per), [&](size_t i) {
            const size_t k = i % per;
            return static_cast<double>(m[i / per].m[k / columns][k % columns]);
        });
    }
    HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) override {
        Parameter* p = ParamOf(h);
        if (!p || p->type->type != ParamType::Texture) return D3DERR_INVALIDCALL;
        // The new texture is referenced before the old one is released; if both are the same
        // object and the effect holds its last reference, the other order would destroy it. The
        // effect keeps this reference until the texture is replaced or the effect dies.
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
        // The caller gets a reference of its own and has to release it.
        if (p->texture) p->texture->AddRef();
        return S_OK;
    }
    HRESULT GetString(D3DXHANDLE h, LPCSTR* text) override {
        if (!text) return D3DERR_INVALIDCALL;
        // Annotations are matched by address alone, so a parameter name passed as the handle falls
        // through to ParamOf. The text returned in either case stays owned by the effect and must
        // not be freed.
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
        // Marks everything for the next CommitChanges. BeginPass sends all values whatever the
        // flags say.
        for (auto& p : m_Params) p->dirty = true;
        return S_OK;
    }

private:
    // Private, so that an Effect cannot be a local variable and Release is the way to end it. The
    // order matters: handles leave the registry while their objects still exist, the programs are
    // deleted with the device's context current, and the device reference goes last because the
    // steps before it use the device.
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
    // Same order as in ParamOf: own addresses, then refusal of other live handles, and only then
    // the text is compared with the technique names.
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
            // A float is kept as its bit pattern in a 32-bit word, so that one array serves all
            // element types and can be handed to GL unconverted.
            if (IsFloatType(p->type))
                word = FloatBits(static_cast<float>(v));
            else if (p->type->type == ParamType::Bool)
                word = v != 0.0 ? 1u : 0u;
            else
                word = static_cast<uint32_t>(static_cast<int32_t>(v));
            // The bits are compared, not the values: 0.0 and -0.0 count as different, while the
            // same NaN pattern counts as unchanged.
            if (p->words[i] != word) {
                p->words[i] = word;
                p->dirty = true;
            }
        }
        return S_OK;
    }
    // The reverse of Store. Elements beyond the parameter's size are left untouched, as is the
    // whole array on failure, so callers zero it beforehand.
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

    void Error(int line, const std::string& reason) { AppendError(&m_Errors, m_File, line, reason); }
    std::string ProgramSource(const Pass& pass, bool vertex) const;
    unsigned CompileStage(GLenum kind, const std::string& source, const Pass& pass, const Technique& t);
    void Upload(Pass& pass, bool all);

    IDirect3DDevice9* m_pDevice;
    std::string m_File;
    std::string m_Errors;
    // Held by pointer so that the addresses used as handles stay fixed. The order matters too:
    // Pass::locations and Sampler::textureParam are indexes into this list.
    std::vector<std::unique_ptr<Parameter>> m_Params;
    std::vector<Sampler> m_Samplers;
    std::vector<GlslBlock> m_Blocks;
    std::vector<std::unique_ptr<Technique>> m_Techniques;
    // The chosen technique, which outlives End, so that several Begin and End pairs can follow one
    // SetTechnique. Null until one is set or Begin picks the first valid one.
    Technique* m_pCurrent = nullptr;
    // Set from Begin to End; BeginPass takes its passes from here.
    Technique* m_pBegun = nullptr;
    // The pass being drawn, null outside BeginPass and EndPass. It points into the begun
    // technique's pass list.
    Pass* m_pPass = nullptr;
    // Device values from before Begin, one for each different state the technique's passes set;
    // End writes them back.
    std::vector<StateSetting> m_Saved;
    ULONG m_iRefs = 1;
};

bool Effect::Parse(const std::string& text) {
    EffectDescription d;
    // The lists are taken over even when parsing fails; the caller has to check the result before
    // it goes on to Build.
    const bool parsed = ParseEffect(text, m_File, &d, &m_Errors);
    m_Params = std::move(d.params);
    m_Samplers = std::move(d.samplers);
    m_Blocks = std::move(d.blocks);
    m_Techniques = std::move(d.techniques);
    return parsed;
}

// Has to run after Parse has put the lists in their final place, and again with false before they
// are destroyed, or the registry would keep addresses that a later allocation may reuse.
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

// The order of the text is fixed by GLSL: #version comes first, and #extension has to precede the
// declarations. The pass's defines come next, so they apply to everything below, and the uniforms
// and inputs precede the blocks that use them.
std::string Effect::ProgramSource(const Pass& pass, bool vertex) const {
    // Gathering four texels in one lookup is asked for where the driver has it; a program tests
    // GL_ARB_texture_gather before it uses textureGather.
    std::string s = "#version 330 core\n#extension GL_ARB_texture_gather : enable\n";
    for (const auto& [name, value] : pass.defines) s += "#define " + name + " " + value + "\n";
    for (const auto& p : m_Params) {
        // Types with no GLSL counterpart are not declared; Build enters location -1 for them. With
        // glsl "vec4", name "c" and count 3 an array gives "uniform vec4 c[3];".
        if (!p->type->glsl) continue;
        s += std::string("uniform ") + p->type->glsl + " " + p->name;
        if (p->array) {
            s += '[';
            s += std::to_string(p->count);
            s += ']';
        }
        s += ";\n";
    }
    // The alpha test threshold that Upload sends. It is declared in both stages, and a program
    // that does not use it simply has no location for it.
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
        // Input locations are written into the source from the usage and index, so the linker does
        // not choose them and they are the same in all programs built here.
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
    // One byte is kept back for the terminating zero, and a longer log is cut off.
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
    // A driver may fail without a message; the caller should still get at least one error.
    if (!any) Error(pass.line, where + "does not compile");
    return 0;
}

bool Effect::Build() {
    if (!m_pDevice) return true;
    D3DCAPS9 caps{};
    m_pDevice->GetDeviceCaps(&caps);
    d3d9internal::MakeCurrent(m_pDevice);
    for (auto& t : m_Techniques) {
        // Techniques above the device's pixel shader version are still compiled below, so an error
        // in them fails the whole effect; the flag only steers FindNextValidTechnique.
        t->valid = caps.PixelShaderVersion >= t->requiredPixelShader;
        for (Pass& pass : t->passes) {
            // Both stages are compiled before either is checked, so one attempt reports the errors
            // of both. The first pass that fails ends the build.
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
            // An attached shader is only marked for deletion, so it lives on until its program is
            // deleted.
            glDeleteShader(vs);
            glDeleteShader(fs);
            GLint ok = 0;
            glGetProgramiv(pass.program, GL_LINK_STATUS, &ok);
            if (!ok) {
                char log[2048] = {};
                glGetProgramInfoLog(pass.program, sizeof log - 1, nullptr, log);
                Error(pass.line, "pass '" + pass.name + "' of technique '" + t->name + "' does not link: " + log);
                // The failed program stays in pass.program and is deleted by the destructor.
                return false;
            }
            // glUniform1i acts on the program in use, so the program must be made current before
            // its samplers get their units. These never change, so setting them once is enough.
            glUseProgram(pass.program);
            for (const Sampler& s : m_Samplers) {
                const GLint loc = glGetUniformLocation(pass.program, s.name.c_str());
                if (loc >= 0) glUniform1i(loc, s.stage);
            }
            // One entry for every parameter, -1 included, because Upload reads this list with the
            // parameter's index. Skipping an entry would send values to the wrong uniforms.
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
    // Stays empty with D3DXFX_DONOTSAVESTATE or without a device, and End then restores nothing.
    m_Saved.clear();
    if (m_pDevice && !(flags & D3DXFX_DONOTSAVESTATE))
        for (const Pass& pass : m_pBegun->passes)
            for (const StateSetting& s : pass.states) {
                // A state is identified by its kind, stage and number. If two passes set the same
                // one it is kept once, and since no pass has been applied yet, the value read is
                // the one from before the effect.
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

// Sends the values to the program of the pass. Uniform values belong to a program, so a newly
// begun pass needs all of them; within a pass the dirty ones are enough.
void Effect::Upload(Pass& pass, bool all) {
    glUseProgram(pass.program);
    for (size_t i = 0; i < m_Params.size(); ++i) {
        Parameter& p = *m_Params[i];
        if (!all && !p.dirty) continue;
        const GLint loc = pass.locations[i];
        // A location of -1 means the program does not use this parameter.
        if (loc >= 0) {
            const GLsizei n = p.count;
            // The same words are viewed as floats or integers according to the type; n counts
            // array elements, not words.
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
    // Cleared only after the sampler loop, which still needs the flags of the texture parameters.
    // Clearing also those this program does not use loses nothing, since the next BeginPass sends
    // everything.
    for (auto& p : m_Params) p->dirty = false;
    // The alpha test of the device's states is done by the program: it discards below this value.
    DWORD test = FALSE, ref = 0, func = D3DCMP_ALWAYS;
    m_pDevice->GetRenderState(D3DRS_ALPHATESTENABLE, &test);
    m_pDevice->GetRenderState(D3DRS_ALPHAREF, &ref);
    m_pDevice->GetRenderState(D3DRS_ALPHAFUNC, &func);
    const bool active = test && (func == D3DCMP_GREATEREQUAL || func == D3DCMP_GREATER);
    // A reference of 128 becomes 128 / 255, about 0.502. With the test inactive -1 is sent, which
    // lies below any alpha from 0 to 1, so nothing is discarded.
    const float alphaRef = active ? static_cast<float>(ref & 0xFF) / 255.0f : -1.0f;
    // The last value is remembered for each pass because the uniform lives in that pass's program;
    // an unchanged threshold costs no GL call.
    if (pass.alphaRefLocation >= 0 && alphaRef != pass.alphaRefSent) {
        glUniform1f(pass.alphaRefLocation, alphaRef);
        pass.alphaRefSent = alphaRef;
    }
}

HRESULT Effect::BeginPass(UINT index) {
    if (!m_pBegun || index >= m_pBegun->passes.size()) return D3DERR_INVALIDCALL;
    m_pPass = &m_pBegun->passes[index];
    if (!m_pDevice) return S_OK;
    // The states go first, because Upload reads the alpha test back from the device and has to see
    // what this pass has set.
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

// Values set after BeginPass take effect for later draws only through this call.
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
    // Takes the program off the device. The states set by the pass stay in force until End, or
    // until another pass overwrites them.
    if (m_pDevice) d3d9internal::SetProgram(m_pDevice, 0);
    return S_OK;
}

HRESULT Effect::End() {
    if (!m_pBegun) return D3DERR_INVALIDCALL;
    // A pass left open is closed here, so that its program does not stay bound after the effect.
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

// Carries nothing but its reference count; effects do not register with it or share parameters
// through it.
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
    // Printed whether or not the caller asked for a buffer. The "%s" keeps percent signs in the
    // text from being read as formats.
    std::fprintf(stderr, "%s", text.c_str());
    if (!errors) return;
    // One byte more than the text for the terminating zero, so the caller can read the buffer as a
    // C string. The caller owns the buffer and releases it.
    if (FAILED(D3DXCreateBuffer(static_cast<DWORD>(text.size() + 1), errors))) return;
    std::memcpy((*errors)->GetBufferPointer(), text.c_str(), text.size() + 1);
}

}  // namespace

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR fileName, const D3DXMACRO*, ID3DXInclude*, DWORD,
                                  ID3DXEffectPool*, ID3DXEffect** effect, ID3DXBuffer** errors) {
    // Both outputs are nulled before the work begins, so a caller that checks them after a failure
    // does not meet an old pointer.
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
    // Reads blocks until fread gives 0: a file of 10000 bytes arrives as 4096, 4096 and 1808.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    Effect* e = new Effect(device, fileName);
    const bool parsed = e->Parse(text);
    // Done even after a failed parse, so that the destructor's removal always has a matching
    // entry.
    e->RegisterHandles(true);
    if (!parsed || !e->Build()) {
        // The messages are copied out before Release, which drops the only reference and destroys
        // the effect together with its error text.
        SetErrors(e->Errors(), errors);
        e->Release();
        return D3DXERR_INVALIDDATA;
    }
    *effect = e;
    return S_OK;
}

// The pool starts with one reference, which belongs to the caller.
HRESULT D3DXCreateEffectPool(ID3DXEffectPool** pool) {
    if (!pool) return D3DERR_INVALIDCALL;
    *pool = new EffectPool();
    return S_OK;
}
