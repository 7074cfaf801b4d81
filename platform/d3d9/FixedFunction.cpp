// GLSL programs that emulate the fixed-function pipeline for the state that shapes them: vertex
// form, texture stages, alpha test and fog. Each key is compiled once and cached.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/GL.h"

namespace d3d9impl {
namespace {

// Builds the GLSL text for one stage argument: the select bits pick the source, and the modifier
// flags then wrap it. The outer parentheses let OpOf join arguments with operators without
// precedence trouble. A texture argument with the complement flag gives "((vec4(1.0) - tex)).rgb"
// for colour and the same with ".a" for alpha. A source that is not listed reads as zero.
std::string ArgOf(uint8_t arg, bool alpha) {
    std::string base;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "vDiffuse"; break;
    case D3DTA_CURRENT: base = "cur"; break;
    case D3DTA_TEXTURE: base = "tex"; break;
    case D3DTA_TFACTOR: base = "uTFactor"; break;
    default: base = "vec4(0.0)"; break;
    }
    if (arg & D3DTA_ALPHAREPLICATE) base = "vec4((" + base + ").a)";
    if (arg & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
    return "(" + base + (alpha ? ").a" : ").rgb");
}

// The stage result, or an empty text when the operation leaves the value unchanged.
std::string OpOf(uint8_t op, const std::string& a1, const std::string& a2, bool alpha) {
    const std::string one = alpha ? "1.0" : "vec3(1.0)";
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    // mix takes its second operand at weight 1, so the arguments are swapped: an alpha of 0.25
    // gives a quarter of a1 and three quarters of a2.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", vDiffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", tex.a)";
    default: return "";
    }
}

// Returns the condition under which a fragment passes. It refers to the local "a" that
// FragmentSource declares, which is a whole number from 0 to 255, so uAlphaRef has to be set on
// that scale too.
const char* CmpOf(uint8_t f) {
    switch (f) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return "a < uAlphaRef";
    case D3DCMP_EQUAL: return "a == uAlphaRef";
    case D3DCMP_LESSEQUAL: return "a <= uAlphaRef";
    case D3DCMP_GREATER: return "a > uAlphaRef";
    case D3DCMP_NOTEQUAL: return "a != uAlphaRef";
    case D3DCMP_GREATEREQUAL: return "a >= uAlphaRef";
    default: return "true";
    }
}

// Writes the vertex shader for one key. The attribute locations 0, 4 and 6 upwards are a contract
// with whatever code sets up the vertex arrays, and the vTex outputs must match the inputs that
// FragmentSource declares from the same texCoordSets.
std::string VertexSource(const FixedKey& k, bool clipControl) {
    std::string s = "#version 330 core\nlayout(location = 0) in vec4 aPos;\n";
    if (k.hasDiffuse) s += "layout(location = 4) in vec4 aDiffuse;\n";
    for (int i = 0; i < k.texCoordSets; ++i) {
        s += "layout(location = " + std::to_string(6 + i) + ") in vec2 aTex" + std::to_string(i) + ";\n";
        s += "out vec2 vTex" + std::to_string(i) + ";\n";
    }
    s += "out float gl_ClipDistance[" + std::to_string(kMaxClipPlanes) + "];\n";
    s += "uniform vec4 uClipPlanes[" + std::to_string(kMaxClipPlanes) + "];\n";
    s += "uniform mat4 uWvp;\nuniform mat4 uWorld;\nuniform mat4 uWorldView;\nuniform vec4 uViewport;\nuniform vec2 "
         "uDepth;\n"
         "uniform vec3 uFog;\nout vec4 vDiffuse;\nout float vFog;\n";
    s += ClipAdaptGlsl(clipControl);
    s += "void main() {\n";
    if (k.pretransformed) {
        // Pixel centres sit at integer coordinates in Direct3D and half-way in GL.
        s += "    float w = aPos.w > 0.0 ? 1.0 / aPos.w : 1.0;\n"
             "    vec2 ndc = vec2((aPos.x + 0.5 - uViewport.x) / uViewport.z * 2.0 - 1.0,\n"
             "                    1.0 - (aPos.y + 0.5 - uViewport.y) / uViewport.w * 2.0);\n"
             "    float z = uDepth.y != uDepth.x ? (aPos.z - uDepth.x) / (uDepth.y - uDepth.x) : 0.0;\n"
             "    gl_Position = qzClip(vec4(ndc * w, z * w, w));\n";
        // A positive distance keeps the vertex, so user clip planes have no effect on
        // pretransformed geometry. The values must still be written, since an enabled clip
        // distance that is left unset is undefined.
        for (int i = 0; i < kMaxClipPlanes; ++i) s += "    gl_ClipDistance[" + std::to_string(i) + "] = 1.0;\n";
    } else {
        s += "    gl_Position = qzClip(uWvp * vec4(aPos.xyz, 1.0));\n"
             "    vec4 world = uWorld * vec4(aPos.xyz, 1.0);\n";
        // The planes are tested against the world position, so uClipPlanes must be given in world
        // space.
        for (int i = 0; i < kMaxClipPlanes; ++i)
            s += "    gl_ClipDistance[" + std::to_string(i) + "] = dot(world, uClipPlanes[" + std::to_string(i) +
                 "]);\n";
    }
    // vFog is the share of the fragment's own colour that survives: 1 means no fog and 0 means fog
    // colour only.
    s += "    vFog = 1.0;\n";
    if (k.fog) {
        s += "    float d = abs((uWorldView * vec4(aPos.xyz, 1.0)).z);\n";
        if (k.fog == D3DFOG_EXP)
            s += "    vFog = clamp(exp(-uFog.z * d), 0.0, 1.0);\n";
        else if (k.fog == D3DFOG_EXP2)
            s += "    vFog = clamp(exp(-(uFog.z * d) * (uFog.z * d)), 0.0, 1.0);\n";
        else
            s += "    vFog = uFog.y != uFog.x ? clamp((uFog.y - d) / (uFog.y - uFog.x), 0.0, 1.0) : 1.0;\n";
    }
    s += k.hasDiffuse ? "    vDiffuse = aDiffuse;\n" : "    vDiffuse = vec4(1.0);\n";
    for (int i = 0; i < k.texCoordSets; ++i)
        s += "    vTex" + std::to_string(i) + " = aTex" + std::to_string(i) + ";\n";
    s += "}\n";
    return s;
}

// Writes the fragment shader: the stages run in order on "cur", followed by the alpha test and
// then fog. A textured stage must name a texCoord below texCoordSets, otherwise it reads a vTex
// input that was not declared and the shader fails to compile.
std::string FragmentSource(const FixedKey& k) {
    std::string s = "#version 330 core\nin vec4 vDiffuse;\nin float vFog;\n";
    for (int i = 0; i < k.texCoordSets; ++i) s += "in vec2 vTex" + std::to_string(i) + ";\n";
    for (int i = 0; i < kMaxStages; ++i)
        if (k.stage[i].textured) s += "uniform sampler2D uTex" + std::to_string(i) + ";\n";
    s += "uniform float uAlphaRef;\nuniform vec3 uFogColor;\nuniform vec4 uTFactor;\nout vec4 oColor;\n"
         "void main() {\n    vec4 cur = vDiffuse;\n    vec4 tex = vec4(1.0);\n";
    // The chain ends at the first stage whose colorOp is zero; later stages are ignored even when
    // they have a texture.
    for (int i = 0; i < kMaxStages && k.stage[i].colorOp; ++i) {
        const FixedKey::Stage& st = k.stage[i];
        const std::string n = std::to_string(i);
        // A stage without a texture samples white.
        s += st.textured ? "    tex = texture(uTex" + n + ", vTex" + std::to_string(st.texCoord) + ");\n"
                         : "    tex = vec4(1.0);\n";
        const std::string c = OpOf(st.colorOp, ArgOf(st.colorArg1, false), ArgOf(st.colorArg2, false), false);
        const std::string a = OpOf(st.alphaOp, ArgOf(st.alphaArg1, true), ArgOf(st.alphaArg2, true), true);
        // Colour and alpha are both computed from the old "cur" before it is replaced, so neither
        // sees the other's result. The braces give each stage its own scope, which lets the names
        // rgb and alpha repeat.
        s += "    {\n        vec3 rgb = " + (c.empty() ? std::string("cur.rgb") : "clamp(" + c + ", 0.0, 1.0)") + ";\n";
        s += "        float alpha = " + (a.empty() ? std::string("cur.a") : "clamp(" + a + ", 0.0, 1.0)") + ";\n";
        s += "        cur = vec4(rgb, alpha);\n    }\n";
    }
    if (k.alphaFunc) {
        // Rounds alpha to the nearest 8-bit step so that the equality tests compare whole numbers:
        // 0.5 becomes floor(128.0) = 128.
        s += "    float a = floor(cur.a * 255.0 + 0.5);\n";
        s += std::string("    if (!(") + CmpOf(k.alphaFunc) + ")) discard;\n";
    }
    if (k.fog) s += "    cur.rgb = mix(uFogColor, cur.rgb, vFog);\n";
    s += "    oColor = cur;\n}\n";
    return s;
}

// Returns 0 on failure, which is never a valid shader name, after printing the log and the source.
unsigned Compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "Direct3D: shader does not compile: %s\n%s\n", log, source);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}

// Compares raw bytes, padding included, so a key must be zeroed before its fields are filled in;
// otherwise equal states could miss the cache. FixedKeyHash reads the same bytes and depends on
// the same rule.
bool FixedKey::operator==(const FixedKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }

size_t FixedKeyHash::operator()(const FixedKey& k) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&k);
    size_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof k; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Defines qzClip, through which both vertex paths send their position. It negates y, and without
// clip control it also remaps depth from 0..w to GL's -w..w: z = 0 becomes -w and z = w stays w.
const char* ClipAdaptGlsl(bool clipControl) {
    return clipControl ? "vec4 qzClip(vec4 p) { return vec4(p.x, -p.y, p.z, p.w); }\n"
                       : "vec4 qzClip(vec4 p) { return vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w); }\n";
}

// Returns a linked program that the caller must delete, or 0. Both shaders are compiled before
// either is checked, so one call reports the errors of both.
unsigned BuildProgram(const char* vertexSource, const char* fragmentSource) {
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting an attached shader only marks it; GL frees it once the program itself is deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        std::fprintf(stderr, "Direct3D: program does not link: %s\n", log);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Returns the program for a key, building it on first use, or null if it could not be built. The
// pointer refers to the cache entry and must not be used after Release. clipControl is not part of
// the key and matters only when the program is built, so it has to stay the same while the cache
// is filled.
const FixedProgram* FixedFunction::Get(const FixedKey& key, bool clipControl) {
    auto it = m_cache.find(key);
    if (it != m_cache.end()) return it->second.program ? &it->second : nullptr;
    FixedProgram p;
    p.program = BuildProgram(VertexSource(key, clipControl).c_str(), FragmentSource(key).c_str());
    if (p.program) {
        // glUniform1i acts on the current program, hence the bind. It is not undone, so a first
        // build changes the current program while a cache hit does not.
        glUseProgram(p.program);
        for (int i = 0; i < kMaxStages; ++i) {
            const std::string name = "uTex" + std::to_string(i);
            const GLint loc = glGetUniformLocation(p.program, name.c_str());
            // Sampler i reads texture unit i. The location is -1 when the stage has no texture or
            // the compiler dropped the sampler.
            if (loc >= 0) glUniform1i(loc, i);
        }
        p.uWvp = glGetUniformLocation(p.program, "uWvp");
        p.uWorldView = glGetUniformLocation(p.program, "uWorldView");
        p.uWorld = glGetUniformLocation(p.program, "uWorld");
        p.uClipPlanes = glGetUniformLocation(p.program, "uClipPlanes");
        p.uViewport = glGetUniformLocation(p.program, "uViewport");
        p.uDepth = glGetUniformLocation(p.program, "uDepth");
        p.uAlphaRef = glGetUniformLocation(p.program, "uAlphaRef");
        p.uFog = glGetUniformLocation(p.program, "uFog");
        p.uFogColor = glGetUniformLocation(p.program, "uFogColor");
        p.uTFactor = glGetUniformLocation(p.program, "uTFactor");
    }
    // A key that failed stays in the cache so that it is not compiled again every draw.
    auto inserted = m_cache.emplace(key, p).first;
    return p.program ? &inserted->second : nullptr;
}

// Needs the GL context to be current. Failed entries are dropped as well, so those keys are tried
// again afterwards.
void FixedFunction::Release() {
    for (auto& entry : m_cache)
        if (entry.second.program) glDeleteProgram(entry.second.program);
    m_cache.clear();
}

}
