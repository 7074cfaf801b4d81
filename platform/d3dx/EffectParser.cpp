/*
 * Turns the text of an effect file into an EffectDescription. ParseEffect builds a Parser whose
 * members refer straight into the caller's description, and Parser::Parse walks the lines, splits
 * them into words and acts on the first word, passing param lines to ParseParam and state lines to
 * ParseState. Those two check words against the tables at the top and convert values to 32-bit
 * words. Parameters and glsl blocks must stand above the lines that name them, since lookups
 * search what has been stored so far. The first refused line stops the parse with one message.
 */
#include "platform/d3dx/EffectParser.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "platform/win32/Words.h"

namespace d3dxeffect {

namespace {

// The third column is the number of 32-bit words in one element, which sizes a parameter's default
// storage; the fourth is the GLSL type. Textures and strings hold no words and have no GLSL type.
// Parameters point into this table, so its entries must outlive them.
const TypeInfo kTypes[] = {
    {"bool", ParamType::Bool, 1, "bool"},
    {"int", ParamType::Int, 1, "int"},
    {"float", ParamType::Float, 1, "float"},
    {"float2", ParamType::Float2, 2, "vec2"},
    {"float3", ParamType::Float3, 3, "vec3"},
    {"float4", ParamType::Float4, 4, "vec4"},
    // Four rows of three: a transform without its constant last column, three vec4 slots in GLSL.
    {"float4x3", ParamType::Float4x3, 12, "mat3x4"},
    {"float4x4", ParamType::Float4x4, 16, "mat4"},
    {"texture", ParamType::Texture, 0, nullptr},
    {"string", ParamType::String, 0, nullptr},
};

// This limit is inclusive: name[256] is accepted and name[257] is refused.
const int MAX_ARRAY = 256;
// This limit is exclusive: stages run from 0 to 15.
const int MAX_STAGES = 16;

// Render and sampler states a pass may set, with the words their values are written in.
enum class ValueKind { Number, Bool, Cull, Blend, BlendOp, Cmp, Fill, Address, Filter, Float };

// Render states and sampler states are numbered separately and their numbers overlap
// (D3DRS_ZENABLE and D3DSAMP_MIPFILTER are both 7), so a state number means something only
// together with the sampler flag.
struct StateName {
    const char* name;
    bool sampler;
    DWORD state;
    ValueKind kind;
};

// Names are matched exactly, in upper case. The kind in the last column selects which rows of
// kValues apply and whether a number is stored as an integer or as float bits.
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

// A word is looked up together with its kind because the same word can stand for different values:
// NONE is 1 as a cull mode but 0 as a filter. Number and Float have no rows here, so their values
// must be written as numbers.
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
    // Without this test an empty text would pass as 0: strtod converts nothing and leaves end on
    // the terminating null, which is what the check below looks for.
    if (text.empty()) return false;
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    // Requiring end to reach the terminator refuses trailing characters, as in "12px". A NaN fails
    // the comparison too, so one test covers it along with infinities and large values such as
    // 1e39. The output is written even when the result is false.
    return end && *end == '\0' && std::fabs(*out) <= static_cast<double>(FLT_MAX);
}

// One parse: the description it fills and the messages of what it refuses.
struct Parser {
    // Nothing is copied here: the parser holds references to the file name and to the lists inside
    // the description, so both must outlive it.
    Parser(const std::string& file, EffectDescription* d, std::string* errors)
        : m_File(file), m_Errors(errors), m_Params(d->params), m_Samplers(d->samplers), m_Blocks(d->blocks),
          m_Techniques(d->techniques) {}

    bool Parse(const std::string& text);
    bool ParseParam(const std::vector<std::string>& w, int line);
    bool ParseState(const std::vector<std::string>& w, size_t at, bool sampler, Pass* pass, int line);
    void Error(int line, const std::string& reason) { AppendError(m_Errors, m_File, line, reason); }
    // The Find functions return an index, or -1 when the name is absent. Samplers and passes store
    // these indices rather than pointers; they stay valid because the parser only appends to the
    // lists.
    int FindParameter(const char* name) const {
        for (size_t i = 0; i < m_Params.size(); ++i)
            if (m_Params[i]->name == name) return static_cast<int>(i);
        return -1;
    }
    int FindBlock(const std::string& name) const {
        for (size_t i = 0; i < m_Blocks.size(); ++i)
            if (m_Blocks[i].name == name) return static_cast<int>(i);
        return -1;
    }
    int FindTechnique(const std::string& name) const {
        for (size_t i = 0; i < m_Techniques.size(); ++i)
            if (m_Techniques[i]->name == name) return static_cast<int>(i);
        return -1;
    }

    const std::string& m_File;
    std::string* m_Errors;
    std::vector<std::unique_ptr<Parameter>>& m_Params;
    std::vector<Sampler>& m_Samplers;
    std::vector<GlslBlock>& m_Blocks;
    // Each technique is a separate heap object, so a raw pointer to one survives growth of this
    // list.
    std::vector<std::unique_ptr<Technique>>& m_Techniques;
};

// Takes the words of "param type name[count] = values", where the count and the default are
// optional. For example, "param float4 c[2] = 1 2 3 4" gets 4 * 2 = 8 words, of which the first
// four are set and the rest stay 0.
bool Parser::ParseParam(const std::vector<std::string>& w, int line) {
    if (w.size() < 3) {
        Error(line, "param needs a type and a name");
        return false;
    }
    // The parameter is owned locally until the push at the end, so a refused line adds nothing to
    // the list.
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
        // The range is tested before the cast to int, so the cast cannot overflow; comparing with
        // the cast value then refuses fractions such as 2.5. A declaration of name[1] still counts
        // as an array, with one element.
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
    // All words start at 0, so a missing or short default leaves zeros. Textures get an empty
    // list, which makes the size check below refuse a default value for them.
    p->words.assign(static_cast<size_t>(p->type->words) * p->count, 0);
    if (w.size() > 3) {
        if (w[3] != "=") {
            Error(line, "expected '=' before the default value of '" + name + "'");
            return false;
        }
        if (p->type->type == ParamType::String) {
            p->text = w.size() > 4 ? w[4] : "";
        } else {
            // The subtraction cannot wrap, because the '=' at index 3 has already been found and
            // there are at least four words.
            if (w.size() - 4 > p->words.size()) {
                Error(line, "too many default values for '" + name + "'");
                return false;
            }
            for (size_t i = 4; i < w.size(); ++i) {
                double v = 0;
                // "true" becomes 1 and "false" leaves v at 0, for float types as well, where 1 is
                // then stored as the bits of 1.0f.
                if (w[i] == "true")
                    v = 1;
                else if ((w[i] != "false" && !ParseNumber(w[i], &v)) ||
                         (!IsFloatType(p->type) && !(v >= -2147483648.0 && v <= 4294967295.0))) {
                    Error(line, "bad default value '" + w[i] + "' of '" + name + "'");
                    return false;
                }
                const size_t k = i - 4;
                // Integer types accept the signed and the unsigned 32-bit range together. Going
                // through int64_t keeps negative values well defined: -1 becomes 0xFFFFFFFF, the
                // same word as 4294967295. Fractions are cut towards zero.
                p->words[k] = IsFloatType(p->type) ? FloatBits(static_cast<float>(v))
                                                   : static_cast<uint32_t>(static_cast<int64_t>(v));
            }
        }
    }
    m_Params.push_back(std::move(p));
    return true;
}

// The index at points to the first word after the keyword. For "sampler_state 0 ADDRESSU CLAMP" it
// starts at the stage and moves on to the name; for "state ZFUNC LESSEQUAL" it is at the name from
// the start. The setting is added to the pass only when all of it is valid, so settings keep their
// order in the file.
bool Parser::ParseState(const std::vector<std::string>& w, size_t at, bool sampler, Pass* pass, int line) {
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
    // This exact count also guarantees that the reads of w[at] and w[at + 1] below stay in range.
    if (w.size() != at + 2) {
        Error(line, "a state needs a name and a value");
        return false;
    }
    // The sampler flag must match as well as the name, so "state ADDRESSU WRAP" is refused as an
    // unknown render state.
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
    // A number is accepted for any kind when no word matched, so "CULLMODE 1" means the same as
    // "CULLMODE NONE".
    if (!named) {
        double number = 0;
        if (!ParseNumber(value, &number) ||
            (found->kind != ValueKind::Float && !(number >= -2147483648.0 && number <= 4294967295.0))) {
            Error(line, "bad value '" + value + "' of state " + w[at]);
            return false;
        }
        // Direct3D 9 takes float states as the bit pattern of a float in a DWORD, so a DEPTHBIAS
        // of 0.5 is stored as 0x3F000000, while an ALPHAREF of 128 is stored as the integer 128.
        s.value = found->kind == ValueKind::Float ? FloatBits(static_cast<float>(number))
                                                  : static_cast<DWORD>(static_cast<int64_t>(number));
    }
    pass->states.push_back(s);
    return true;
}

// Reads the file in one pass over its lines, then checks what can be judged only at the end.
// Returns false at the first error, leaving in the description whatever was stored before it.
bool Parser::Parse(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Blank lines are kept as empty entries so that index + 1 is the line number used in messages.
    // A final newline adds no extra entry, and a last line without one is still taken.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(start, end - start);
        // Files with CR LF line ends would otherwise carry the CR into the GLSL source.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
        start = end + 1;
    }
    // These two pointers are the parser's state: a set technique means the line is inside a
    // technique, and a set pass means settings have somewhere to go. A pass has no end keyword; it
    // lasts until the next pass or the technique's end.
    Technique* technique = nullptr;
    Pass* pass = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int line = static_cast<int>(i) + 1;
        const std::vector<std::string> w = win32::SplitWords(lines[i], win32::EQuotes::Group);
        // Skips blank lines and whole-line comments. Lines such as #define inside a glsl block do
        // not reach this test, because the glsl branch consumes the block itself.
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
                // The pointer is taken again after each push, so one to an earlier pass is not
                // used once the list may have moved its elements.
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
                // Stored on the technique, not the pass; if the line is repeated, the last one
                // wins.
                technique->requiredPixelShader = w[1] == "ps_3_0" ? D3DPS_VERSION(3, 0) : D3DPS_VERSION(2, 0);
            } else if (!pass) {
                // This branch must come before the ones below, which use pass without a check.
                // Annotations and requires lines are handled above it, so they may stand before
                // the first pass.
                Error(line, "'" + key + "' outside a pass");
                return false;
            } else if (key == "vertex" || key == "fragment") {
                if (w.size() < 2) {
                    Error(line, key + " needs the name of a glsl block");
                    return false;
                }
                // One line can name several blocks, and further lines add to the list, so the
                // blocks are kept in the order they are written.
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
                // A define without a value gets "1", as with a compiler's command-line define.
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
            // The word count is tested first so that w[1] is not read on a short line; a wrong
            // count and an unknown parameter both end as -1.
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
                // The texture name is optional. When given, it is stored as an index into the
                // parameter list and must name a texture parameter declared above.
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
            // Source lines are copied as they stand, comments included, until a line whose sole
            // word is "end". The words are split only to recognise that line.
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
            // Moves the outer loop onto the "end" line, and its increment then steps past it.
            // Otherwise the shader source would be read again as keywords.
            i = k;
        } else if (key == "technique") {
            if (w.size() != 2 || FindTechnique(w[1]) >= 0) {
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
    // A technique still open here ran into the end of the file, so the message gives the last
    // line.
    if (technique) {
        Error(static_cast<int>(lines.size()), "technique '" + technique->name + "' has no end");
        return false;
    }
    if (m_Techniques.empty()) {
        Error(static_cast<int>(lines.size()), "no technique");
        return false;
    }
    // Checked after the whole file because vertex and fragment lines may come in any order within
    // a pass. The line stored with the pass lets the message point to its start.
    for (auto& t : m_Techniques)
        for (Pass& p : t->passes)
            if (p.vertexBlocks.empty() || p.fragmentBlocks.empty()) {
                Error(p.line,
                      "pass '" + p.name + "' of technique '" + t->name + "' needs a vertex and a fragment program");
                return false;
            }
    return true;
}

}  // namespace

// Appends one line in the form file(line): reason, so earlier messages in the string are kept. The
// errors pointer is dereferenced unconditionally and must not be null.
void AppendError(std::string* errors, const std::string& file, int line, const std::string& reason) {
    *errors += file + "(" + std::to_string(line) + "): " + reason + "\n";
}

// The description is not cleared first: names already in it count as declared, so repeating one is
// refused. After a false result it may be partly filled.
bool ParseEffect(const std::string& text, const std::string& file, EffectDescription* out, std::string* errors) {
    return Parser(file, out, errors).Parse(text);
}

}
