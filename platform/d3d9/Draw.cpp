// Drawing: vertex layouts from FVF codes and declarations, render and sampler states turned into
// GL state, and the draw calls.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/d3d9/D3D9Internal.h"
#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/GL.h"

namespace d3d9impl {
namespace {

// Turns Direct3D 9 vertex layouts, states and draw calls into OpenGL ones. Setters store state on
// the Device, and little reaches GL until a draw. PrepareDraw then picks the layout, binds
// targets, applies changed states and samplers, chooses an override program or a generated
// fixed-function one, and binds textures; BindAttributes points the vertex arrays at their buffers
// before the GL draw is issued. Buffered draws go through Draw, while the user-pointer draws first
// upload into shared buffers and call the same two helpers. Attribute locations are a convention
// shared by both layout builders and the programs.
GLenum ModeOf(D3DPRIMITIVETYPE type) {
    switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    }
    return GL_NONE;
}

// Lists use separate vertices while strips and fans share them: 4 triangles need 12 vertices as a
// list but 6 as a strip or fan. An unknown type gives 0.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    }
    return 0;
}

// A value outside the enumeration, 0 included, compares as GL_ALWAYS, so a bad state lets pixels
// through instead of hiding them.
GLenum CmpOf(DWORD f) {
    switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// Factors without a case here fall back to GL_ONE.
GLenum BlendOf(DWORD b) {
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

GLenum BlendOpOf(DWORD op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// The names cross over: Direct3D's INCRSAT clamps, which is plain GL_INCR, while its INCR wraps
// from 255 to 0, which is GL_INCR_WRAP. The DECR pair works the same way.
GLenum StencilOpOf(DWORD op) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// Modes other than mirror, clamp and border repeat.
GLint AddressOf(DWORD a) {
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

// Float states are stored as the bits of a DWORD, so 0x3F800000 reads as 1.0. Copying the bytes
// avoids both a numeric conversion and an aliasing violation.
float AsFloat(DWORD d) {
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

// Direct3D multiplies row vectors from the left, so the product applies a first and then b. The
// order of the arguments matters: world, view, projection.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float v = 0.f;
            for (int k = 0; k < 4; ++k) v += a.m[i][k] * b.m[k][j];
            r.m[i][j] = v;
        }
    return r;
}

// Splits a D3DCOLOR, whose bytes are ARGB from the top, into RGBA floats: 0x80FF0000 gives 1, 0, 0
// and about 0.502.
void Colour(DWORD c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.f;
    out[1] = ((c >> 8) & 0xFF) / 255.f;
    out[2] = (c & 0xFF) / 255.f;
    out[3] = (c >> 24) / 255.f;
}

}

// An FVF code fixes the order of the fields, so each offset is the sum of the sizes before it.
// XYZ, normal, diffuse and one 2D texture set lie at 0, 12, 24 and 28. On false the layout may be
// partly filled and must not be used.
bool LayoutOfFvf(DWORD fvf, VertexLayout* layout) {
    *layout = VertexLayout{};
    int offset = 0;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZ) {
        layout->attribs.push_back({0, 0, offset, 3, GL_FLOAT, false});
        offset += 12;
    } else if (position == D3DFVF_XYZRHW) {
        layout->attribs.push_back({0, 0, offset, 4, GL_FLOAT, false});
        layout->pretransformed = true;
        offset += 16;
    } else {
        // Positions with blend weights, or no position at all, are refused.
        return false;
    }
    if (fvf & D3DFVF_NORMAL) {
        layout->attribs.push_back({3, 0, offset, 3, GL_FLOAT, false});
        offset += 12;
    }
    // Point size has no attribute, but its 4 bytes must be skipped or the fields after it would be
    // read from the wrong place.
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        // A D3DCOLOR lies in memory as B, G, R, A. GL_BGRA in place of the component count makes
        // GL swap it back, which it allows for normalized bytes.
        layout->attribs.push_back({4, 0, offset, GL_BGRA, GL_UNSIGNED_BYTE, true});
        layout->hasDiffuse = true;
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        layout->attribs.push_back({5, 0, offset, GL_BGRA, GL_UNSIGNED_BYTE, true});
        offset += 4;
    }
    const int sets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // The count field is four bits wide and could say up to 15, while the locations from 6 have
    // room for eight sets.
    if (sets > 8) return false;
    // Indexed by the two-bit size code, in which 0 means two floats and 3 means one.
    static const int kSizes[4] = {2, 3, 4, 1};
    for (int i = 0; i < sets; ++i) {
        // Set i has its code at bit 16 + 2i, so set 1 is read from bits 18 and 19.
        const int size = kSizes[(fvf >> (16 + 2 * i)) & 3];
        layout->attribs.push_back({6 + i, 0, offset, size, GL_FLOAT, false});
        offset += 4 * size;
    }
    layout->texCoordSets = sets;
    return true;
}

bool LayoutOfElements(const D3DVERTEXELEMENT9* e, VertexLayout* layout) {
    *layout = VertexLayout{};
    // Stops at the end marker or, if it is absent, after MAXD3DDECLLENGTH elements.
    for (int i = 0; i < MAXD3DDECLLENGTH && e[i].Stream != 0xFF; ++i) {
        const D3DVERTEXELEMENT9& el = e[i];
        // Streams index fixed arrays of kMaxStreams entries at draw time, so a larger number must
        // not get into a layout.
        if (el.Stream >= kMaxStreams) return false;
        int size;
        GLenum type;
        bool normalized = false;
        switch (el.Type) {
        case D3DDECLTYPE_FLOAT1:
            size = 1;
            type = GL_FLOAT;
            break;
        case D3DDECLTYPE_FLOAT2:
            size = 2;
            type = GL_FLOAT;
            break;
        case D3DDECLTYPE_FLOAT3:
            size = 3;
            type = GL_FLOAT;
            break;
        case D3DDECLTYPE_FLOAT4:
            size = 4;
            type = GL_FLOAT;
            break;
        case D3DDECLTYPE_D3DCOLOR:
            size = GL_BGRA;
            type = GL_UNSIGNED_BYTE;
            normalized = true;
            break;
        // Not normalized: the shader receives 0 to 255 as floats, whereas UBYTE4N gives 0 to 1.
        case D3DDECLTYPE_UBYTE4:
            size = 4;
            type = GL_UNSIGNED_BYTE;
            break;
        case D3DDECLTYPE_UBYTE4N:
            size = 4;
            type = GL_UNSIGNED_BYTE;
            normalized = true;
            break;
        case D3DDECLTYPE_SHORT2:
            size = 2;
            type = GL_SHORT;
            break;
        case D3DDECLTYPE_SHORT4:
            size = 4;
            type = GL_SHORT;
            break;
        case D3DDECLTYPE_SHORT2N:
            size = 2;
            type = GL_SHORT;
            normalized = true;
            break;
        case D3DDECLTYPE_SHORT4N:
            size = 4;
            type = GL_SHORT;
            normalized = true;
            break;
        case D3DDECLTYPE_FLOAT16_2:
            size = 2;
            type = GL_HALF_FLOAT;
            break;
        case D3DDECLTYPE_FLOAT16_4:
            size = 4;
            type = GL_HALF_FLOAT;
            break;
        default: return false;
        }
        // A usage without a location yields -1. Its element is left out of the attributes, but its
        // type must still be one of those above.
        const int location = d3d9internal::AttributeLocation(el.Usage, el.UsageIndex);
        if (el.Usage == D3DDECLUSAGE_POSITIONT) layout->pretransformed = true;
        if (el.Usage == D3DDECLUSAGE_COLOR && el.UsageIndex == 0) layout->hasDiffuse = true;
        // Counts up to the highest index, not the number of elements: TEXCOORD2 alone makes three
        // sets.
        if (el.Usage == D3DDECLUSAGE_TEXCOORD && el.UsageIndex < 8)
            layout->texCoordSets = std::max(layout->texCoordSets, el.UsageIndex + 1);
        if (location >= 0) layout->attribs.push_back({location, el.Stream, el.Offset, size, type, normalized});
    }
    // A declaration from which no element can be fed to a program counts as invalid.
    return !layout->attribs.empty();
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
    if (!count) return D3DERR_INVALIDCALL;
    // With null elements a caller learns the count first. The array must have room for the whole
    // list, end marker included, as the value passed in *count isn't read.
    if (elements) std::copy(m_elements.begin(), m_elements.end(), elements);
    *count = static_cast<UINT>(m_elements.size());
    return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) {
    if (!elements || !decl) return D3DERR_INVALIDCALL;
    *decl = nullptr;
    // The layout is worked out once here, so draws using the declaration don't parse the elements
    // again.
    VertexDeclaration* d = new VertexDeclaration();
    if (!LayoutOfElements(elements, &d->m_layout)) {
        d->Release();
        return D3DERR_INVALIDCALL;
    }
    // Counts with the same bounds as LayoutOfElements, so both see the same elements.
    int n = 0;
    while (n < MAXD3DDECLLENGTH && elements[n].Stream != 0xFF) ++n;
    d->m_elements.assign(elements, elements + n);
    // The stored list gets its own end marker, which GetDeclaration hands back and includes in its
    // count.
    d->m_elements.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
    *decl = d;
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
    // The new reference is taken before the old one is dropped. Setting the declaration that is
    // already set could otherwise destroy it in between.
    if (decl) decl->AddRef();
    if (m_decl) m_decl->Release();
    m_decl = static_cast<VertexDeclaration*>(decl);
    // A declaration replaces an FVF code. Passing null leaves the code as it is, so an FVF set
    // earlier stays in use.
    if (decl) m_fvf = 0;
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) {
    if (!decl) return D3DERR_INVALIDCALL;
    *decl = m_decl;
    // The caller receives its own reference and must release it; with no declaration set it gets
    // null and D3D_OK.
    if (m_decl) m_decl->AddRef();
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    // Clears the code alone. A declaration that is set stays, so this can't undo
    // SetVertexDeclaration.
    if (fvf == 0) {
        m_fvf = 0;
        return D3D_OK;
    }
    // Built in a local so that a refused code leaves the current layout, code and declaration
    // untouched.
    VertexLayout layout;
    if (!LayoutOfFvf(fvf, &layout)) return D3DERR_INVALIDCALL;
    m_fvf = fvf;
    m_fvfLayout = layout;
    // PrepareDraw prefers a declaration to an FVF, so it must go for the new code to take effect.
    if (m_decl) m_decl->Release();
    m_decl = nullptr;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = m_fvf;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    if (shader) shader->AddRef();
    if (m_vertexShader) m_vertexShader->Release();
    m_vertexShader = shader;
    // Removing the shader also drops a program given through SetProgram, and drawing returns to
    // the fixed-function programs. SetPixelShader does the same, so SetProgram has to come after
    // any such null call.
    if (!shader) m_programOverride = 0;
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    if (shader) shader->AddRef();
    if (m_pixelShader) m_pixelShader->Release();
    m_pixelShader = shader;
    if (!shader) m_programOverride = 0;
    return D3D_OK;
}

// The buffer is referenced while it is set. Offset and stride are kept here and reach GL in
// BindAttributes, so changing a stream costs no GL call.
HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride) {
    if (stream >= kMaxStreams) return D3DERR_INVALIDCALL;
    if (buffer) buffer->AddRef();
    if (m_streams[stream]) m_streams[stream]->Release();
    m_streams[stream] = static_cast<VertexBuffer*>(buffer);
    m_streamOffset[stream] = offsetInBytes;
    m_streamStride[stream] = stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) {
    // Nothing is bound here; DrawIndexedPrimitive binds the index buffer at draw time.
    if (indices) indices->AddRef();
    if (m_indices) m_indices->Release();
    m_indices = static_cast<IndexBuffer*>(indices);
    return D3D_OK;
}

void Device::ApplyStates() {
    // One flag covers everything below, viewport, scissor and clip planes included, so code that
    // changes any of them must set it or the change won't reach GL.
    m_statesDirty = false;
    const auto& rs = m_rs;
    if (rs[D3DRS_ZENABLE])
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthFunc(CmpOf(rs[D3DRS_ZFUNC]));
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);

    if (rs[D3DRS_ALPHABLENDENABLE])
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    // Without separate alpha blending, alpha takes the colour factors and operation, and the
    // stored alpha states are ignored.
    const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    glBlendFuncSeparate(BlendOf(rs[D3DRS_SRCBLEND]), BlendOf(rs[D3DRS_DESTBLEND]),
                        BlendOf(separate ? rs[D3DRS_SRCBLENDALPHA] : rs[D3DRS_SRCBLEND]),
                        BlendOf(separate ? rs[D3DRS_DESTBLENDALPHA] : rs[D3DRS_DESTBLEND]));
    glBlendEquationSeparate(BlendOpOf(rs[D3DRS_BLENDOP]),
                            BlendOpOf(separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]));

    // Rows run top down in our framebuffers, so a triangle clockwise on the Direct3D screen is
    // counter-clockwise to GL: Direct3D's front faces are GL's front faces with glFrontFace(GL_CCW).
    glFrontFace(GL_CCW);
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        // By the winding above, D3DCULL_CW removes GL's front faces and D3DCULL_CCW its back
        // faces.
        glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
    }
    glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                     : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                             : GL_FILL);
    // Bits 1, 2, 4 and 8 are red, green, blue and alpha; a mask of 7 writes colour and keeps the
    // stored alpha.
    const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                mask & 8 ? GL_TRUE : GL_FALSE);

    if (rs[D3DRS_STENCILENABLE]) {
        glEnable(GL_STENCIL_TEST);
        const GLint ref = static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF);
        const GLuint readMask = rs[D3DRS_STENCILMASK] & 0xFF;
        glStencilFuncSeparate(GL_FRONT, CmpOf(rs[D3DRS_STENCILFUNC]), ref, readMask);
        glStencilOpSeparate(GL_FRONT, StencilOpOf(rs[D3DRS_STENCILFAIL]), StencilOpOf(rs[D3DRS_STENCILZFAIL]),
                            StencilOpOf(rs[D3DRS_STENCILPASS]));
        // In two-sided mode the CCW states go to GL's back faces, which are counter-clockwise on
        // the Direct3D screen. Otherwise both faces get the same states. Reference and masks are
        // shared either way.
        const bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        glStencilFuncSeparate(GL_BACK, CmpOf(twoSided ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC]), ref,
                              readMask);
        glStencilOpSeparate(GL_BACK, StencilOpOf(twoSided ? rs[D3DRS_CCW_STENCILFAIL] : rs[D3DRS_STENCILFAIL]),
                            StencilOpOf(twoSided ? rs[D3DRS_CCW_STENCILZFAIL] : rs[D3DRS_STENCILZFAIL]),
                            StencilOpOf(twoSided ? rs[D3DRS_CCW_STENCILPASS] : rs[D3DRS_STENCILPASS]));
        glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
    } else {
        glDisable(GL_STENCIL_TEST);
    }

    // Both states hold float bits, so comparing the raw DWORDs with 0 would treat negative zero as
    // a bias.
    const float bias = AsFloat(rs[D3DRS_DEPTHBIAS]), slope = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.f || slope != 0.f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        // Direct3D's bias is an amount of depth, but GL counts in depth buffer steps. Scaling by
        // 16777215, which is 2^24 - 1, turns a bias of 0.001 into about 16777 steps. The slope
        // factor comes first in GL's call.
        glPolygonOffset(slope, bias * 16777215.f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        glEnable(GL_SCISSOR_TEST);
        // The top edge is passed without a flip, since framebuffer rows run top down. Sizes are
        // held at 0 or more because GL rejects negative ones, so an inverted rectangle clips
        // everything.
        glScissor(m_scissor.left, m_scissor.top, std::max<LONG>(0, m_scissor.right - m_scissor.left),
                  std::max<LONG>(0, m_scissor.bottom - m_scissor.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    for (int i = 0; i < kMaxClipPlanes; ++i) {
        if (rs[D3DRS_CLIPPLANEENABLE] & (1u << i))
            glEnable(GL_CLIP_DISTANCE0 + i);
        else
            glDisable(GL_CLIP_DISTANCE0 + i);
    }
    // As with the scissor, Y needs no flip.
    glViewport(static_cast<GLint>(m_viewport.X), static_cast<GLint>(m_viewport.Y),
               static_cast<GLsizei>(m_viewport.Width), static_cast<GLsizei>(m_viewport.Height));
    glDepthRange(m_viewport.MinZ, m_viewport.MaxZ);
}

void Device::ApplySamplers() {
    for (int s = 0; s < kMaxSamplers; ++s) {
        // Sampler objects keep their parameters, so an unchanged one needs no GL calls.
        if (!m_samplerDirty[s]) continue;
        m_samplerDirty[s] = false;
        const DWORD* ss = m_ss[s];
        const GLuint sampler = m_samplers[s];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressOf(ss[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressOf(ss[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressOf(ss[D3DSAMP_ADDRESSW]));
        float border[4];
        Colour(ss[D3DSAMP_BORDERCOLOR], border);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        const DWORD mag = ss[D3DSAMP_MAGFILTER], min = ss[D3DSAMP_MINFILTER], mip = ss[D3DSAMP_MIPFILTER];
        // Magnification knows nearest and linear alone, so an anisotropic request becomes linear
        // here and takes effect through the anisotropy amount below.
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            mag == D3DTEXF_POINT || mag == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR);
        // GL joins the filter within a level and the one between levels in a single value, so the
        // six combinations are spelled out.
        const bool minLinear = min != D3DTEXF_POINT && min != D3DTEXF_NONE;
        GLint minFilter;
        // No mip filter means the base level alone is sampled, even if the texture has more
        // levels.
        if (mip == D3DTEXF_NONE)
            minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        else if (mip == D3DTEXF_POINT)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        // At 1 or below the parameter isn't touched, as GL would raise an error where anisotropy
        // isn't supported.
        if (m_maxAnisotropy > 1.f) {
            const bool anisotropic = min == D3DTEXF_ANISOTROPIC || mag == D3DTEXF_ANISOTROPIC;
            // A request for 16 on a driver with a limit of 8 gives 8, and 0 gives 1. Setting 1
            // otherwise matters, because it removes an amount left from an earlier filter.
            const float amount =
                anisotropic ? std::clamp(static_cast<float>(ss[D3DSAMP_MAXANISOTROPY]), 1.f, m_maxAnisotropy) : 1.f;
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, amount);
        }
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, AsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
        // Direct3D's MAXMIPLEVEL names the most detailed level allowed, which for GL is the lowest
        // level of detail: 2 keeps levels 0 and 1 from being used.
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(ss[D3DSAMP_MAXMIPLEVEL]));
    }
}

// Gathers what shapes the generated program's code; values such as colours and matrices go in as
// uniforms instead. Settings that draw alike are folded into the same key to avoid building
// duplicate programs.
FixedKey Device::KeyFor(const VertexLayout& layout) const {
    FixedKey key;
    // Clears the padding bytes too, so equal settings give keys that are equal byte for byte, and
    // a field left alone below reads as 0, meaning off.
    std::memset(&key, 0, sizeof key);
    key.pretransformed = layout.pretransformed;
    key.hasDiffuse = layout.hasDiffuse;
    key.texCoordSets = static_cast<uint8_t>(layout.texCoordSets);
    // Pretransformed vertices get no fog. Otherwise the table mode wins, and the vertex mode
    // counts when the table mode is D3DFOG_NONE.
    if (m_rs[D3DRS_FOGENABLE] && !layout.pretransformed) {
        const DWORD mode =
            m_rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? m_rs[D3DRS_FOGTABLEMODE] : m_rs[D3DRS_FOGVERTEXMODE];
        key.fog = static_cast<uint8_t>(mode);
    }
    // A test that passes everything is the same as none, so both leave alphaFunc at 0.
    if (m_rs[D3DRS_ALPHATESTENABLE] && m_rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS)
        key.alphaFunc = static_cast<uint8_t>(m_rs[D3DRS_ALPHAFUNC]);
    for (int s = 0; s < kMaxStages; ++s) {
        const DWORD* t = m_tss[s];
        // The first disabled stage ends the chain, and the ones after it stay zero whatever their
        // states hold.
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        FixedKey::Stage& st = key.stage[s];
        st.colorOp = static_cast<uint8_t>(t[D3DTSS_COLOROP]);
        // An operation that selects one argument ignores the other, which is zeroed so that
        // leftovers in it don't produce another key.
        st.colorArg1 = static_cast<uint8_t>(st.colorOp == D3DTOP_SELECTARG2 ? 0 : t[D3DTSS_COLORARG1]);
        st.colorArg2 = static_cast<uint8_t>(st.colorOp == D3DTOP_SELECTARG1 ? 0 : t[D3DTSS_COLORARG2]);
        st.alphaOp = static_cast<uint8_t>(t[D3DTSS_ALPHAOP]);
        st.alphaArg1 = static_cast<uint8_t>(st.alphaOp == D3DTOP_SELECTARG2 ? 0 : t[D3DTSS_ALPHAARG1]);
        st.alphaArg2 = static_cast<uint8_t>(st.alphaOp == D3DTOP_SELECTARG1 ? 0 : t[D3DTSS_ALPHAARG2]);
        // The upper bits of this state hold flags for generated coordinates, which the mask drops.
        // An index past the layout's sets falls back to 0: index 1 with a single set reads set 0.
        const DWORD tc = t[D3DTSS_TEXCOORDINDEX] & 7;
        st.texCoord = static_cast<uint8_t>(static_cast<int>(tc) < layout.texCoordSets ? tc : 0);
        const TextureStore* store = StoreOf(m_textures[s]);
        // Cube maps, with six faces, and layouts without coordinates count as untextured for the
        // fixed-function path.
        st.textured = store && store->m_glTexture && store->m_faces == 1 && layout.texCoordSets > 0;
    }
    return key;
}

// Some drivers clip by every distance a program writes, enabled or not: a plane that is off gets
// one that keeps everything (distance w: 1 in world space, positive before the eye in clip space).
void Device::ActiveClipPlanes(float planes[kMaxClipPlanes][4]) const {
    for (int i = 0; i < kMaxClipPlanes; ++i) {
        const bool on = (m_rs[D3DRS_CLIPPLANEENABLE] & (1u << i)) != 0;
        for (int k = 0; k < 4; ++k) planes[i][k] = on ? m_clipPlanes[i][k] : (k == 3 ? 1.f : 0.f);
    }
}

void Device::SetFixedUniforms(const FixedProgram& p, const VertexLayout& layout) {
    // Screen-space vertices need the viewport and depth range to get back to clip space. They skip
    // the matrices and the clip planes, so those uniforms are left unset.
    if (layout.pretransformed) {
        glUniform4f(p.uViewport, static_cast<float>(m_viewport.X), static_cast<float>(m_viewport.Y),
                    static_cast<float>(m_viewport.Width), static_cast<float>(m_viewport.Height));
        glUniform2f(p.uDepth, m_viewport.MinZ, m_viewport.MaxZ);
    } else {
        const D3DMATRIX worldView = Multiply(m_world, m_view);
        const D3DMATRIX wvp = Multiply(worldView, m_projection);
        // The rows are uploaded as GL columns, which amounts to a transpose, so the column-vector
        // product in a shader equals Direct3D's row-vector product.
        glUniformMatrix4fv(p.uWvp, 1, GL_FALSE, &wvp.m[0][0]);
        glUniformMatrix4fv(p.uWorldView, 1, GL_FALSE, &worldView.m[0][0]);
        glUniformMatrix4fv(p.uWorld, 1, GL_FALSE, &m_world.m[0][0]);
        float planes[kMaxClipPlanes][4];
        ActiveClipPlanes(planes);
        glUniform4fv(p.uClipPlanes, kMaxClipPlanes, &planes[0][0]);
    }
    // Handed over on the 0 to 255 scale, not divided down to 0 to 1.
    glUniform1f(p.uAlphaRef, static_cast<float>(m_rs[D3DRS_ALPHAREF] & 0xFF));
    glUniform3f(p.uFog, AsFloat(m_rs[D3DRS_FOGSTART]), AsFloat(m_rs[D3DRS_FOGEND]), AsFloat(m_rs[D3DRS_FOGDENSITY]));
    float c[4];
    Colour(m_rs[D3DRS_FOGCOLOR], c);
    glUniform3f(p.uFogColor, c[0], c[1], c[2]);
    Colour(m_rs[D3DRS_TEXTUREFACTOR], c);
    glUniform4f(p.uTFactor, c[0], c[1], c[2], c[3]);
}

// Gets everything but vertex data ready. It returns false when neither a declaration nor an FVF is
// set or no fixed-function program is available, and the callers report that as an invalid call.
bool Device::PrepareDraw(const VertexLayout*& layout) {
    layout = m_decl ? &m_decl->m_layout : (m_fvf ? &m_fvfLayout : nullptr);
    if (!layout) return false;
    // Each GL call below acts on the current context, so this comes first.
    MakeCurrent();
    // A stale texture is cleared before it is sampled (unless drawn into first, which clears it).
    if (m_staleSampled) {
        m_staleSampled = false;
        for (IDirect3DBaseTexture9* t : m_textures)
            if (TextureStore* store = StoreOf(t)) ClearStale(*store);
    }
    BindTargets();
    // Checked after ClearStale and BindTargets, so that states either of them marks dirty are
    // still applied for this draw.
    if (m_statesDirty) ApplyStates();
    ApplySamplers();
    const FixedProgram* fixed = nullptr;
    // A program from SetProgram takes the place of the fixed-function one. It gets none of the
    // fixed uniforms, just the clip planes if it has them.
    unsigned program = m_programOverride;
    if (!program) {
        fixed = m_fixed.Get(KeyFor(*layout), m_clipControl);
        if (!fixed) return false;
        program = fixed->program;
    }
    glUseProgram(program);
    if (fixed) SetFixedUniforms(*fixed, *layout);
    // A program's clip planes are in clip space, as Direct3D takes them with shaders.
    else if (m_overrideClipPlanes >= 0) {
        float planes[kMaxClipPlanes][4];
        ActiveClipPlanes(planes);
        glUniform4fv(m_overrideClipPlanes, kMaxClipPlanes, &planes[0][0]);
    }
    // An override program may sample from any unit, while fixed-function programs go no further
    // than the texture stages.
    const int units = m_programOverride ? kMaxSamplers : kMaxStages;
    for (int s = 0; s < units; ++s) {
        const TextureStore* store = StoreOf(m_textures[s]);
        const bool cube = store && store->m_faces == 6;
        // A unit has separate 2D and cube bindings. The target not in use is set to 0, so a
        // texture from an earlier draw doesn't linger there.
        const unsigned flat = store && !cube ? store->m_glTexture : 0, cubeMap = cube ? store->m_glTexture : 0;
        // The cached names save a GL call when nothing changed. Code that binds textures elsewhere
        // has to keep them in step or call ForgetTextureBindings.
        if (flat == m_bound2D[s] && cubeMap == m_boundCube[s]) continue;
        glActiveTexture(GL_TEXTURE0 + s);
        if (flat != m_bound2D[s]) glBindTexture(GL_TEXTURE_2D, flat);
        if (cubeMap != m_boundCube[s]) glBindTexture(GL_TEXTURE_CUBE_MAP, cubeMap);
        m_bound2D[s] = flat;
        m_boundCube[s] = cubeMap;
    }
    // Which sampler object sits on which unit doesn't change, so one pass lasts until
    // ForgetTextureBindings.
    if (!m_samplersBound) {
        for (int s = 0; s < kMaxSamplers; ++s) glBindSampler(static_cast<GLuint>(s), m_samplers[s]);
        m_samplersBound = true;
    }
    return true;
}

// The three arrays are indexed by stream, which lets the caller pass either the device's streams
// or the temporary buffers of a user-pointer draw.
void Device::BindAttributes(const VertexLayout& layout, const unsigned* buffers, const UINT* offsets,
                            const UINT* strides) {
    unsigned enabled = 0;
    for (const VertexAttrib& a : layout.attribs) {
        const GLuint loc = static_cast<GLuint>(a.location);
        // An attribute on a stream without a buffer is skipped, and its location ends up disabled
        // below.
        if (!buffers[a.stream]) continue;
        // glVertexAttribPointer records the buffer bound at the time of the call, so this binding
        // has to come first.
        glBindBuffer(GL_ARRAY_BUFFER, buffers[a.stream]);
        // With a buffer bound the pointer argument is a byte offset: that of the stream plus that
        // of the attribute.
        glVertexAttribPointer(loc, a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE,
                              static_cast<GLsizei>(strides[a.stream]),
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(offsets[a.stream] + a.offset)));
        enabled |= 1u << loc;
    }
    // Changes just the locations that differ from the last draw. Going from 0, 3, 4, 6 to 0, 4, 6
    // takes the mask from 0x59 to 0x51 and disables location 3 alone.
    for (GLuint loc = 0; loc < 16; ++loc) {
        const unsigned bit = 1u << loc;
        if ((enabled & bit) && !(m_enabledAttribs & bit)) glEnableVertexAttribArray(loc);
        if (!(enabled & bit) && (m_enabledAttribs & bit)) glDisableVertexAttribArray(loc);
    }
    m_enabledAttribs = enabled;
}

HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT startVertex, const void* indexOffset,
                     D3DFORMAT indexFormat, INT baseVertex) {
    const GLenum mode = ModeOf(type);
    if (mode == GL_NONE) return D3DERR_INVALIDCALL;
    // Drawing on a lost device succeeds without doing anything, as Direct3D does; the caller
    // learns of the loss elsewhere.
    if (primitiveCount == 0 || m_lost) return D3D_OK;
    const VertexLayout* layout = nullptr;
    if (!PrepareDraw(layout)) return D3DERR_INVALIDCALL;
    unsigned buffers[kMaxStreams] = {};
    for (int s = 0; s < kMaxStreams; ++s) buffers[s] = m_streams[s] ? m_streams[s]->GlBuffer() : 0;
    // Checked before any array is set up, because a draw with an attribute that has no buffer
    // behind it is refused as a whole.
    for (const VertexAttrib& a : layout->attribs)
        if (!buffers[a.stream]) return D3DERR_INVALIDCALL;
    BindAttributes(*layout, buffers, m_streamOffset, m_streamStride);
    const GLsizei count = static_cast<GLsizei>(VertexCountOf(type, primitiveCount));
    // D3DFMT_UNKNOWN marks a draw without indices. In that case startVertex counts, and
    // indexOffset and baseVertex are ignored.
    if (indexFormat == D3DFMT_UNKNOWN) {
        glDrawArrays(mode, static_cast<GLint>(startVertex), count);
    } else {
        // The base vertex is added to each index after it is read, so negative values work as long
        // as the sums stay at 0 or above.
        glDrawElementsBaseVertex(mode, count, indexFormat == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 indexOffset, baseVertex);
    }
    return D3D_OK;
}

// To be called when texture or sampler bindings were changed behind the cache. The marker must
// equal no real binding, 0 included, so that the next draw compares unequal and binds every unit
// it uses.
void Device::ForgetTextureBindings() {
    std::fill(std::begin(m_bound2D), std::end(m_bound2D), kUnknownBinding);
    std::fill(std::begin(m_boundCube), std::end(m_boundCube), kUnknownBinding);
    m_samplersBound = false;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    return Draw(type, primitiveCount, startVertex, nullptr, D3DFMT_UNKNOWN, 0);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount) {
    // A lost device may have no GL index buffer, so that case still succeeds; on a working device
    // missing indices are an error.
    if (!m_indices || !m_indices->m_gl) return m_lost ? D3D_OK : D3DERR_INVALIDCALL;
    MakeCurrent();
    // Bound before Draw, which issues the call but doesn't bind the index buffer itself.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices->m_gl);
    const UINT size = m_indices->m_format == D3DFMT_INDEX32 ? 4 : 2;
    // The start index becomes a byte offset into the buffer: index 30 is byte 60 with 16-bit
    // indices and byte 120 with 32-bit ones.
    return Draw(type, primitiveCount, 0, reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * size),
                m_indices->m_format, baseVertexIndex);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT vertexStride) {
    if (!vertexData || vertexStride == 0) return D3DERR_INVALIDCALL;
    if (m_lost) return D3D_OK;
    MakeCurrent();
    const UINT bytes = VertexCountOf(type, primitiveCount) * vertexStride;
    glBindBuffer(GL_ARRAY_BUFFER, m_upVertices);
    // The shared buffer grows to at least twice its size, so that slowly rising needs don't
    // reallocate each time: from 1000 bytes, a need of 1200 gives 2000 and a need of 5000 gives
    // 5000. It doesn't shrink here.
    if (bytes > m_upVertexBytes) {
        m_upVertexBytes = std::max(bytes, m_upVertexBytes * 2);
        glBufferData(GL_ARRAY_BUFFER, m_upVertexBytes, nullptr, GL_STREAM_DRAW);
    }
    // The caller's memory is copied now, so it need not outlive the call.
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertexData);
    // As Direct3D: the user-pointer draw leaves stream 0 unset.
    SetStreamSource(0, nullptr, 0, 0);
    const VertexLayout* layout = nullptr;
    if (!PrepareDraw(layout)) return D3DERR_INVALIDCALL;
    // Stream 0 is the only one with a buffer, so attributes that a declaration places on other
    // streams are skipped by BindAttributes.
    const unsigned buffers[kMaxStreams] = {m_upVertices};
    const UINT offsets[kMaxStreams] = {};
    const UINT strides[kMaxStreams] = {vertexStride};
    BindAttributes(*layout, buffers, offsets, strides);
    glDrawArrays(ModeOf(type), 0, static_cast<GLsizei>(VertexCountOf(type, primitiveCount)));
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT vertexStride) {
    if (!indexData || !vertexData || vertexStride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    if (m_lost || primitiveCount == 0) return D3D_OK;
    MakeCurrent();
    // Indices count from the start of vertexData, not from minVertexIndex, so the vertices before
    // the minimum are uploaded too and the indices stay as they are. A minimum of 10 with 20
    // vertices of 24 bytes uploads 720 bytes.
    const UINT vertexBytes = (minVertexIndex + numVertices) * vertexStride;
    const UINT indexBytes = VertexCountOf(type, primitiveCount) * (indexFormat == D3DFMT_INDEX32 ? 4 : 2);
    glBindBuffer(GL_ARRAY_BUFFER, m_upVertices);
    if (vertexBytes > m_upVertexBytes) {
        m_upVertexBytes = std::max(vertexBytes, m_upVertexBytes * 2);
        glBufferData(GL_ARRAY_BUFFER, m_upVertexBytes, nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, vertexBytes, vertexData);
    // This binding must still hold at glDrawElements, which reads its indices from it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_upIndices);
    if (indexBytes > m_upIndexBytes) {
        m_upIndexBytes = std::max(indexBytes, m_upIndexBytes * 2);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, m_upIndexBytes, nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, indexBytes, indexData);
    SetStreamSource(0, nullptr, 0, 0);
    // Resets the device's own index reference, as Direct3D does after such a draw. The GL binding
    // made above is untouched.
    SetIndices(nullptr);
    const VertexLayout* layout = nullptr;
    if (!PrepareDraw(layout)) return D3DERR_INVALIDCALL;
    const unsigned buffers[kMaxStreams] = {m_upVertices};
    const UINT offsets[kMaxStreams] = {};
    const UINT strides[kMaxStreams] = {vertexStride};
    BindAttributes(*layout, buffers, offsets, strides);
    // With an element buffer bound, the null pointer means byte offset 0 into it.
    glDrawElements(ModeOf(type), static_cast<GLsizei>(VertexCountOf(type, primitiveCount)),
                   indexFormat == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
    return D3D_OK;
}

}

namespace d3d9internal {

// Makes draws use a GL program in place of the fixed-function ones; 0 switches back. Setting a
// null vertex or pixel shader ends it as well.
void SetProgram(IDirect3DDevice9* device, unsigned program) {
    if (!device) return;
    d3d9impl::Device* d = static_cast<d3d9impl::Device*>(device);
    d->m_programOverride = program;
    // -1 means the program has no clip plane uniform, and PrepareDraw then uploads none.
    d->m_overrideClipPlanes = -1;
    if (program) {
        d->MakeCurrent();
        // The name must match the uniform that ClipAdaptGlsl declares. Looking it up once here
        // spares a query on each draw.
        d->m_overrideClipPlanes = glGetUniformLocation(program, "qzClipPlanes");
    }
}

// Returns 0 for a null texture or one without storage. The name still belongs to the texture, so
// the caller must not delete it.
unsigned TextureName(IDirect3DBaseTexture9* texture) {
    d3d9impl::TextureStore* store = d3d9impl::StoreOf(texture);
    // Whoever binds the name reads it as a new texture.
    if (store && store->m_device) store->m_device->ClearStale(*store);
    return store ? store->m_glTexture : 0;
}

// The convention that layouts and shaders share: colours at 4 and 5, texture sets at 6 to 13,
// tangent and binormal at 14 and 15. LayoutOfFvf has the same numbers written in, so both must
// change together. All 16 locations are covered by the loop in BindAttributes.
int AttributeLocation(BYTE usage, BYTE usageIndex) {
    switch (usage) {
    case D3DDECLUSAGE_POSITION:
    // Both kinds of position share location 0; the layout's pretransformed flag tells them apart.
    case D3DDECLUSAGE_POSITIONT: return usageIndex == 0 ? 0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return usageIndex == 0 ? 1 : -1;
    case D3DDECLUSAGE_BLENDINDICES: return usageIndex == 0 ? 2 : -1;
    case D3DDECLUSAGE_NORMAL: return usageIndex == 0 ? 3 : -1;
    case D3DDECLUSAGE_COLOR: return usageIndex < 2 ? 4 + usageIndex : -1;
    case D3DDECLUSAGE_TEXCOORD: return usageIndex < 8 ? 6 + usageIndex : -1;
    case D3DDECLUSAGE_TANGENT: return usageIndex == 0 ? 14 : -1;
    case D3DDECLUSAGE_BINORMAL: return usageIndex == 0 ? 15 : -1;
    default: return -1;
    }
}

// Builds GLSL text that each vertex program includes and calls with its Direct3D clip position.
// The distances are taken from that position before y is flipped, since the planes are given in
// Direct3D's clip space.
std::string ClipAdaptGlsl(IDirect3DDevice9* device) {
    const bool clipControl = device && static_cast<d3d9impl::Device*>(device)->m_clipControl;
    // The clip distances of the user clip planes come from the Direct3D clip position that every
    // program hands to qzClip.
    std::string s = "out float gl_ClipDistance[" + std::to_string(d3d9impl::kMaxClipPlanes) + "];\n";
    s += "uniform vec4 qzClipPlanes[" + std::to_string(d3d9impl::kMaxClipPlanes) + "];\n";
    s += "vec4 qzClip(vec4 p) {\n";
    for (int i = 0; i < d3d9impl::kMaxClipPlanes; ++i)
        s += "    gl_ClipDistance[" + std::to_string(i) + "] = dot(p, qzClipPlanes[" + std::to_string(i) + "]);\n";
    // Negating y makes rows run top down. Direct3D's depth spans 0 to w; without clip control GL
    // expects -w to w, so z = 0 becomes -w and z = w stays w. With clip control the depth passes
    // unchanged. A null device gets the remapped form.
    s +=
        clipControl ? "    return vec4(p.x, -p.y, p.z, p.w);\n" : "    return vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);\n";
    s += "}\n";
    return s;
}

// Returns 0 for a null argument. The context is made current first, because a program belongs to
// the context it is built in.
unsigned BuildProgram(IDirect3DDevice9* device, const char* vertexSource, const char* fragmentSource) {
    if (!device || !vertexSource || !fragmentSource) return 0;
    static_cast<d3d9impl::Device*>(device)->MakeCurrent();
    return d3d9impl::BuildProgram(vertexSource, fragmentSource);
}

void MakeCurrent(IDirect3DDevice9* device) {
    if (device) static_cast<d3d9impl::Device*>(device)->MakeCurrent();
}

}
