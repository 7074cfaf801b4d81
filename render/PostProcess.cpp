/*
 * Turns a scene drawn into an off-screen texture into the final screen picture, using the passes
 * of the "dof" effect. BeginSceneCapture redirects drawing into the main texture and
 * EndSceneCapture puts the old target back; Render then builds the bloom, combines it with the
 * scene, adds depth of field and motion blur if they are on, and ends on the screen target.
 * BeginBWPass and EndBWPass bracket the drawing of a half-size mask that ToScreen binds while
 * black and white is on. Create must succeed before any of this runs, and Update sets the flags
 * that choose Render's path.
 */
#include "render/PostProcess.h"

#include <cstdio>
#include <cstring>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "game/GameServices.h"
#include "physics/IntersectSegment.h"
#include "render/EffectMgr.h"
#include "render/Env.h"
#include "render/Renderer.h"

namespace {

// Offsets in pixels, all inside a circle of radius 1. CreateResources divides them by the screen
// size before handing them to the effect: at 1920 x 1080 the first becomes about (-0.00017,
// -0.00038) in texture coordinates.
const float kFilterTaps[POSTPROCESS_FILTER_TAPS][2] = {
    {-0.326212f, -0.405805f}, {-0.840144f, -0.07358f}, {-0.695914f, 0.457137f}, {-0.203345f, 0.620716f},
    {0.96234f, -0.194983f},   {0.473434f, -0.480026f}, {0.519456f, 0.767022f},  {0.185461f, -0.893124f},
    {0.507431f, 0.064425f},   {0.89642f, 0.412458f},   {-0.32194f, -0.932615f}, {-0.791559f, -0.597705f},
};
// Growth of the blur amount per unit of frame time. With a frame time of 0.02 it gains 0.08 a
// frame, so twelve frames give 0.96 and the thirteenth is held at the 0.98 limit.
const float kMotionBlurRise = 4.0f;
const float kMotionBlurMax = 0.98f;
// Scales the amount on its way to the shader: at the limit the effect receives 0.98 * 0.6 = 0.588.
const float kMotionBlurCoef = 0.6f;
const float kSlowMotionBW = 0.01f;
const float kFocusRange = 5000.0f;
// Distance to focus on when the camera's ray meets nothing.
const float kFocusWithoutHit = 2500.0f;

// The engine's standard 56-byte vertex: position, normal, tangent, binormal, texture coordinate.
struct ScreenVertex {
    // Field order and size must agree with g_pMeshVertexDecl, because ToScreen draws with that
    // declaration and passes the size of this struct as the stride.
    float position[3];
    float normal[3];
    float tangent[3];
    float binormal[3];
    float uv[2];
};

// Drops the reference and clears the caller's pointer, so a second call on the same pointer does
// nothing. Code here also relies on the null to tell that a resource is absent.
template <class T>
void ReleaseInto(T** p) {
    if (*p) (*p)->Release();
    *p = nullptr;
}

int LevelFrame() { return GameLevelFrame(); }

}  // namespace

// Asked at both ends of a capture, so its inputs should stay the same between BeginSceneCapture
// and EndSceneCapture; otherwise the end returns early and leaves the main texture as the target.
bool EPostProcess::CaptureAllowed() const {
    return m_bCreated && LevelFrame() >= POSTPROCESS_FIRST_FRAME && !Settings.WireFrame;
}

// Sets m_bCreated only after the whole chain below has worked. Each early return leaves the flag
// as it was, and the other entry points test it before touching the device.
void EPostProcess::Create() {
    if (!Settings.PostProcess) return;
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    D3DCAPS9 caps{};
    d->GetDeviceCaps(&caps);
    if (caps.PixelShaderVersion < D3DPS_VERSION(2, 0)) {
        Console.Print("EPostProcess::Create error - PS 2.0 not supported!");
        return;
    }
    // The declaration outlives ReleaseResources, so a repeated Create reuses it instead of making
    // another.
    if (!m_pDecl) {
        // 24 bytes a vertex, matching the six floats in each row of m_FullScreenQuad. The position
        // is an ordinary one, not a pre-transformed one, so the vertex shader has to turn its
        // pixel coordinates into clip space.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END(),
        };
        if (FAILED(d->CreateVertexDeclaration(elements, &m_pDecl))) {
            m_pDecl = nullptr;
            return;
        }
    }
    CreateResources();
    // CreateResources reports nothing itself but stops at the first failure and makes the motion
    // blur texture last, so that texture's presence shows that the earlier steps were passed.
    if (!m_pTargetTex || !m_pTargetSurf || !m_pMotionBlurTex) return;
    // These need the effect that CreateResources has just found. The divisor 4 matches the
    // quarter-size bloom targets.
    SetPixelsToTexelsParam("ConvertPixelsToTexelsH", 4);
    SetPixelsToTexelsParam("ConvertPixelsToTexelsV", 4);
    SetPixelsToTexelsParam("ConvertPixelsToTexels", 2);
    // A new main texture has undefined contents; this makes BeginSceneCapture clear it until a
    // picture has been presented.
    m_bPresentedOnce = false;
    m_bCreated = true;
}

// Makes a single-level texture and fetches its surface, which holds a reference of its own; both
// must be released. If only the surface fails, the texture stays in *tex for ReleaseResources to
// free. Being in the default pool, it must be gone before the device is reset.
bool EPostProcess::CreateTarget(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** tex,
                                IDirect3DSurface9** surf, const char* texMessage, const char* surfMessage) {
    if (FAILED(g_pD3DInterface->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, tex,
                                              nullptr)) ||
        !*tex) {
        *tex = nullptr;
        Console.Print(texMessage);
        return false;
    }
    if (FAILED((*tex)->GetSurfaceLevel(0, surf)) || !*surf) {
        *surf = nullptr;
        Console.Print(surfMessage);
        return false;
    }
    return true;
}

bool EPostProcess::CreateDepth(UINT width, UINT height, IDirect3DSurface9** surf, const char* message) {
    const D3DFORMAT format =
        Settings.DepthStencilFormat ? static_cast<D3DFORMAT>(Settings.DepthStencilFormat) : D3DFMT_D16;
    // The TRUE asks for a discardable surface: its contents may be lost once another depth surface
    // is bound, so they can't be carried over from one use to the next.
    if (FAILED(g_pD3DInterface->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, surf,
                                                          nullptr))) {
        *surf = nullptr;
        Console.Print(message);
        return false;
    }
    return true;
}

// Builds the set in a fixed order and returns at the first failure, leaving the later pointers
// null. Callers judge success by those pointers. Render also calls this when the main texture is
// missing, so it must work more than once.
void EPostProcess::CreateResources() {
    if (!Settings.PostProcess) return;
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    // The start without a world creates a set too and leaves no world to release it on exit: the
    // next world's entry would otherwise leak it.
    ReleaseResources();
    // ReleaseResources has just cleared the pointer, so without a record it stays null and
    // creation goes on.
    if (const strtexture* noise = Renderer.GetTextureRecord(CreateOptionalTexture("tesvik_noise.tga")))
        m_pNoiseTex = noise->m_pTexture;
    HEFFECT e = EffectMgr.FindEffect("dof");
    // Borrowed from the effect's record: no reference is added here and ReleaseResources releases
    // none. Without the effect no targets are made, and Create then fails its texture test.
    m_pEffect = e ? e->effect : nullptr;
    if (!m_pEffect) return;
    ID3DXEffect* fx = m_pEffect;
    const struct {
        D3DXHANDLE* handle;
        const char* name;
    } params[] = {
        {&m_hBloomCone, "g_fBloomCone"},      {&m_hBloomPower, "g_fBloomPower"},
        {&m_hSceneColor, "tSceneColor"},      {&m_hBW, "tBW"},
        {&m_hBloomBlur, "tBloomBlur"},        {&m_hMotionBlurCoef, "fMotionBlurCoef"},
        {&m_hBlurDepth, "tBlurDepth"},        {&m_hMaxCoC, "maxCoC"},
        {&m_hFocalRange, "g_FocalRange"},     {&m_hFocalDist, "g_FocalDist"},
        {&m_hViewportScale, "viewportScale"}, {&m_hViewportBias, "viewportBias"},
        {&m_hFilterTaps, "filterTaps"},
    };
    // Handles are looked up once here so that the passes need no search by name. A name the effect
    // lacks gives a null handle, and DrawQuad skips a null technique.
    for (const auto& p : params) *p.handle = fx->GetParameterByName(nullptr, p.name);
    const struct {
        D3DXHANDLE* handle;
        const char* name;
    } techniques[] = {
        {&m_hDownFilter, "DownFilter"},       {&m_hBrightPass, "BrightPass"}, {&m_hBloomHorizontal, "BloomHorizontal"},
        {&m_hBloomVertical, "BloomVertical"}, {&m_hCombine, "Combine"},       {&m_hMotionBlur, "MotionBlur"},
        {&m_hToScreen, "ToScreen"},           {&m_hFilterDoF, "FilterDoF"},
    };
    for (const auto& t : techniques) *t.handle = fx->GetTechniqueByName(t.name);

    // A size of zero or less becomes 1, which keeps the divisions below valid and gives each
    // texture at least one pixel.
    const UINT w = static_cast<UINT>(Settings.screenwidth > 0 ? Settings.screenwidth : 1);
    const UINT h = static_cast<UINT>(Settings.screenheight > 0 ? Settings.screenheight : 1);
    const UINT w2 = w / 2 > 0 ? w / 2 : 1, h2 = h / 2 > 0 ? h / 2 : 1;
    // The bloom's blur offsets are given in quarter-size texels and its down filter averages 4 x 4
    // pixels: at a quarter of the screen's size the bloom keeps its blur and costs a quarter of what
    // half size did.
    const UINT w4 = w / 4 > 0 ? w / 4 : 1, h4 = h / 4 > 0 ? h / 4 : 1;
    D3DXVECTOR4 taps[POSTPROCESS_FILTER_TAPS];
    for (int i = 0; i < POSTPROCESS_FILTER_TAPS; ++i)
        taps[i] = D3DXVECTOR4(kFilterTaps[i][0] / static_cast<float>(w), kFilterTaps[i][1] / static_cast<float>(h),
                              0.0f, 0.0f);
    fx->SetVectorArray(m_hFilterTaps, taps, POSTPROCESS_FILTER_TAPS);
    // Maps pixels to clip space as position * scale + bias: x = 0 gives -1 and x = w gives 1,
    // while y = 0 gives 1 and y = h gives -1. The negative y scale is there because pixel rows run
    // downwards and clip space runs upwards.
    const D3DXVECTOR4 scale(2.0f / static_cast<float>(w), -2.0f / static_cast<float>(h), 1.0f, 1.0f);
    const D3DXVECTOR4 bias(-1.0f, 1.0f, 0.0f, 0.0f);
    fx->SetVector(m_hViewportScale, &scale);
    fx->SetVector(m_hViewportBias, &bias);

    // A strip in the order bottom left, bottom right, top left, top right. Direct3D 9 puts pixel
    // centres on whole numbers and texel centres on halves, so the corners are moved by half a
    // pixel; without that, a same-size copy would blend neighbouring texels. Smaller targets use
    // the same quad, since the mapping above makes it fill any viewport.
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float quad[4][6] = {
        {-0.5f, fh - 0.5f, 0.0f, 1.0f, 0.0f, 1.0f},
        {fw - 0.5f, fh - 0.5f, 0.0f, 1.0f, 1.0f, 1.0f},
        {-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
        {fw - 0.5f, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
    };
    std::memcpy(m_FullScreenQuad, quad, sizeof quad);

    if (!CreateTarget(w, h, D3DFMT_A8R8G8B8, &m_pMainTex, &m_pMainSurf, "PostProcess: Failed creating MainTex",
                      "PostProcess: Failed creating MainSurf"))
        return;
    if (!CreateTarget(w2, h2, D3DFMT_A8R8G8B8, &m_pBWTex, &m_pBWSurf, "PostProcess: Failed creating BWTex",
                      "PostProcess: Failed creating BWSurf"))
        return;
    if (!CreateDepth(w2, h2, &m_pBWDepth, "Failed to create BW Depth Stencil")) return;
    if (!CreateTarget(w, h, D3DFMT_G16R16F, &m_pDepthTex, &m_pDepthSurf, "PostProcess: Failed creating DepthTex",
                      "PostProcess: Failed creating DepthSurf"))
        return;
    // Nothing renders scene depth into it: zero blur keeps the depth of field sharp.
    IDirect3DSurface9* current = nullptr;
    // GetRenderTarget adds a reference, hence the Release. The previous target must be bound
    // again, or later drawing would land in the depth texture.
    if (SUCCEEDED(d->GetRenderTarget(0, &current)) && current) {
        d->SetRenderTarget(0, m_pDepthSurf);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        d->SetRenderTarget(0, current);
        current->Release();
    }
    if (!CreateTarget(w2, h2, D3DFMT_A16B16G16R16F, &m_pAODepthTex, &m_pAODepthSurf,
                      "PostProcess: Failed creating AODepthTex", "PostProcess: Failed creating AODepthSurf"))
        return;
    if (!CreateDepth(w2, h2, &m_pAODepth, "Failed to create AO Depth Stencil")) return;
    if (!CreateTarget(w, h, D3DFMT_A8R8G8B8, &m_pTargetTex, &m_pTargetSurf, "PostProcess: Failed creating TargetTex",
                      "PostProcess: Failed creating TargetSurf"))
        return;
    // A pair, because a texture can't be read while it is being drawn to: the two blur passes go
    // from one to the other and back.
    for (int i = 0; i < 2; ++i) {
        char message[64];
        std::snprintf(message, sizeof message, "PostProcess: Failed creating BloomTex%i", i);
        if (!CreateTarget(w4, h4, D3DFMT_A8R8G8B8, &m_pBloomTex[i], &m_pBloomSurf[i], message,
                          "PostProcess: Failed creating BloomSurf"))
            return;
    }
    // Full size, as it carries the whole picture: depth of field writes it and MotionBlur reads
    // it.
    if (!CreateTarget(w, h, D3DFMT_A8R8G8B8, &m_pBloomTex2, &m_pBloomSurf2, "PostProcess: Failed creating BloomTex2",
                      "PostProcess: Failed creating BloomSurf2"))
        return;
    // The last step, so its result needs no test here; Create and Render check the texture
    // pointer.
    CreateTarget(w2, h2, D3DFMT_A8R8G8B8, &m_pMotionBlurTex, &m_pMotionBlurSurf,
                 "PostProcess: Failed creating MotionBlurTex", "PostProcess: Failed creating MotionBlurSurf");
}

// Frees the default-pool surfaces and textures, as a device reset requires. The vertex declaration
// and m_bCreated stay, which lets Render notice the missing main texture and build the set again.
void EPostProcess::ReleaseResources() {
    ReleaseInto(&m_pSavedTarget);
    ReleaseInto(&m_pBWSavedTarget);
    ReleaseInto(&m_pSavedDepth);
    IDirect3DSurface9** surfaces[] = {&m_pMainSurf,     &m_pBWSurf,     &m_pBWDepth,       &m_pDepthSurf,
                                      &m_pAODepthSurf,  &m_pAODepth,    &m_pTargetSurf,    &m_pBloomSurf[0],
                                      &m_pBloomSurf[1], &m_pBloomSurf2, &m_pMotionBlurSurf};
    for (IDirect3DSurface9** s : surfaces) ReleaseInto(s);
    IDirect3DTexture9** textures[] = {&m_pMainTex,     &m_pBWTex,       &m_pDepthTex,  &m_pAODepthTex,   &m_pTargetTex,
                                      &m_pBloomTex[0], &m_pBloomTex[1], &m_pBloomTex2, &m_pMotionBlurTex};
    for (IDirect3DTexture9** t : textures) ReleaseInto(t);
    // The noise texture belongs to the texture table.
    m_pNoiseTex = nullptr;
    // The history picture went with its texture, so the next MotionBlur must start afresh.
    m_bHistoryValid = false;
}

// Clearing m_bCreated stops capture, Render and the mask pass until Create has run again.
void EPostProcess::ReleaseVertexDeclaration() {
    ReleaseInto(&m_pDecl);
    m_bCreated = false;
}

// Finds each top-level effect parameter whose annotation names another parameter holding pixel
// offsets, and stores those offsets in it as texture coordinates. The source is left unchanged, so
// a later call with another screen size starts from the pixel values again. With a width of 1920
// and divisor 4, an offset of 6 becomes 6 / 480 = 0.0125.
void EPostProcess::SetPixelsToTexelsParam(const char* annotation, int divisor) {
    if (!m_pEffect || divisor <= 0) return;
    ID3DXEffect* fx = m_pEffect;
    const int w = Settings.screenwidth / divisor, h = Settings.screenheight / divisor;
    if (w <= 0 || h <= 0) return;
    // The loop has no count: GetParameter returns null past the last index, and that ends it.
    for (UINT i = 0;; ++i) {
        D3DXHANDLE p = fx->GetParameter(nullptr, i);
        if (!p) break;
        D3DXHANDLE a = fx->GetAnnotationByName(p, annotation);
        LPCSTR source = nullptr;
        // Most likely to skip a parameter simply because it lacks this annotation, which is no
        // error.
        if (!a || FAILED(fx->GetString(a, &source)) || !source) continue;
        D3DXHANDLE from = fx->GetParameterByName(nullptr, source);
        D3DXPARAMETER_DESC desc{};
        if (!from || FAILED(fx->GetParameterDesc(from, &desc))) continue;
        // Each offset is two floats, 8 bytes, so a parameter of 104 bytes holds 13 of them.
        const UINT count = desc.Bytes / 8;
        if (count == 0) continue;
        float values[2 * 256] = {};
        // Limits the read to what the local array can hold.
        const UINT n = count > 256 ? 256 : count;
        fx->GetValue(from, values, n * 8);
        for (UINT k = 0; k < n; ++k) {
            values[2 * k] /= static_cast<float>(w);
            values[2 * k + 1] /= static_cast<float>(h);
        }
        fx->SetValue(p, values, n * 8);
    }
}

void EPostProcess::BeginSceneCapture() {
    if (!CaptureAllowed() || !m_pMainSurf) return;
    IDirect3DDevice9* d = g_pD3DInterface;
    // GetRenderTarget overwrites the pointer, so a reference left from an earlier capture has to
    // be dropped first.
    ReleaseInto(&m_pSavedTarget);
    if (FAILED(d->GetRenderTarget(0, &m_pSavedTarget))) m_pSavedTarget = nullptr;
    d->SetRenderTarget(0, m_pMainSurf);
    // From the first presented picture on, this call clears nothing and the scene is drawn over
    // what the texture held.
    if (!m_bPresentedOnce)
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFFFFFFFF, 1.0f, 0);
}

void EPostProcess::EndSceneCapture() {
    // A null saved target means no capture was begun, so there is nothing to put back.
    if (!CaptureAllowed() || !m_pSavedTarget) return;
    g_pD3DInterface->SetRenderTarget(0, m_pSavedTarget);
    ReleaseInto(&m_pSavedTarget);
}

// Draws the full-screen quad once per pass of the technique and leaves the target bound. The
// caller must have set m_pDecl and the input textures, none of which may belong to the target.
// With a null technique or target nothing is drawn and the previous target stays.
void EPostProcess::DrawQuad(D3DXHANDLE technique, IDirect3DSurface9* target) {
    if (!technique || !target) return;
    IDirect3DDevice9* d = g_pD3DInterface;
    d->SetRenderTarget(0, target);
    ID3DXEffect* fx = m_pEffect;
    fx->SetTechnique(technique);
    UINT passes = 0;
    if (FAILED(fx->Begin(&passes, 0))) return;
    for (UINT p = 0; p < passes; ++p) {
        fx->BeginPass(p);
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, m_FullScreenQuad, sizeof m_FullScreenQuad[0]);
        fx->EndPass();
    }
    fx->End();
}

// Copies whole surfaces without a shader, scaling when sizes differ; this is how the full-size
// picture gets into the half-size history.
void EPostProcess::StretchCopy(IDirect3DSurface9* from, IDirect3DSurface9* to) {
    if (from && to) g_pD3DInterface->StretchRect(from, nullptr, to, nullptr, D3DTEXF_LINEAR);
}

// Expects its input in m_pBloomTex2 and leaves the result in m_pTargetSurf, where ToScreen looks
// for it.
void EPostProcess::MotionBlur() {
    if (m_bHistoryValid) {
        m_pEffect->SetTexture(m_hSceneColor, m_pBloomTex2);
        m_pEffect->SetTexture(m_hBloomBlur, m_pMotionBlurTex);
        m_pEffect->SetFloat(m_hMotionBlurCoef, Settings.MotionBlurAmount * kMotionBlurCoef);
        DrawQuad(m_hMotionBlur, m_pTargetSurf);
    } else {
        // With no earlier picture to blend, the first frame passes through unchanged.
        StretchCopy(m_pBloomSurf2, m_pTargetSurf);
    }
    // The blended result is stored, not the plain frame, so older frames live on in it and fade
    // gradually.
    StretchCopy(m_pTargetSurf, m_pMotionBlurSurf);
    m_bHistoryValid = true;
}

// Binds the target Render saved, drops that reference, and draws the finished picture from
// m_pTargetTex. It leaves the mesh declaration set in place of the quad's own.
void EPostProcess::ToScreen() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (m_pSavedTarget) d->SetRenderTarget(0, m_pSavedTarget);
    ReleaseInto(&m_pSavedTarget);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(0);
    d->SetVertexDeclaration(g_pMeshVertexDecl);
    // Clip-space corners carrying the camera's far-plane corners in their normals.
    const D3DXVECTOR3* far = Camera.m_vFarCorners;
    // The strip runs top right, bottom right, top left, bottom left, so the far corners are taken
    // as 1, 2, 0, 3 to match their order around the screen from the top left.
    const ScreenVertex quad[4] = {
        {{1, 1, 0}, {far[1].x, far[1].y, far[1].z}, {}, {}, {1, 0}},
        {{1, -1, 0}, {far[2].x, far[2].y, far[2].z}, {}, {}, {1, 1}},
        {{-1, 1, 0}, {far[0].x, far[0].y, far[0].z}, {}, {}, {0, 0}},
        {{-1, -1, 0}, {far[3].x, far[3].y, far[3].z}, {}, {}, {0, 1}},
    };
    ID3DXEffect* fx = m_pEffect;
    fx->SetTechnique(m_hToScreen);
    fx->SetTexture(m_hSceneColor, m_pTargetTex);
    // The flag is written in both cases because an effect keeps its parameter values from frame to
    // frame.
    if (m_bBW) {
        fx->SetTexture(m_hBW, m_pBWTex);
        fx->SetBool("g_bBW", TRUE);
    } else {
        fx->SetBool("g_bBW", FALSE);
    }
    fx->SetFloat("g_fBW", 1.0f);
    fx->SetFloat("g_fRed", 0.0f);
    UINT passes = 0;
    if (SUCCEEDED(fx->Begin(&passes, 0))) {
        for (UINT p = 0; p < passes; ++p) {
            fx->BeginPass(p);
            fx->CommitChanges();
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
            fx->EndPass();
        }
        fx->End();
    }
    m_bPresentedOnce = true;
}

void EPostProcess::Render() {
    if (!m_bCreated || LevelFrame() < POSTPROCESS_FIRST_FRAME) return;
    // Covers the case where ReleaseResources has run but m_bCreated still holds.
    if (!m_pMainTex) CreateResources();
    if (!m_pMotionBlurTex || Settings.WireFrame || !m_pEffect) return;
    IDirect3DDevice9* d = g_pD3DInterface;
    d->SetVertexDeclaration(m_pDecl);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(0);
    ReleaseInto(&m_pSavedTarget);
    // The target bound on entry is taken to be the screen, so EndSceneCapture has to come before
    // this.
    if (FAILED(d->GetRenderTarget(0, &m_pSavedTarget))) m_pSavedTarget = nullptr;

    ID3DXEffect* fx = m_pEffect;
    fx->SetFloat(m_hBloomCone, m_fBloomCone);
    fx->SetFloat(m_hBloomPower, m_fBloomPower);
    fx->SetTexture(m_hSceneColor, m_pMainTex);
    // Bloom goes from the main texture into 1, blurs across into 0, then down back into 1. The
    // source texture is changed before each pass so that it differs from the target.
    DrawQuad(m_hDownFilter, m_pBloomSurf[1]);
    fx->SetTexture(m_hSceneColor, m_pBloomTex[1]);
    DrawQuad(m_hBloomHorizontal, m_pBloomSurf[0]);
    fx->SetTexture(m_hSceneColor, m_pBloomTex[0]);
    DrawQuad(m_hBloomVertical, m_pBloomSurf[1]);
    fx->SetTexture(m_hSceneColor, m_pMainTex);
    fx->SetTexture(m_hBloomBlur, m_pBloomTex[1]);
    if (CombineToScreen()) {
        // Nothing follows the bloom but the copy to the screen, which would give back each pixel as it
        // is: the combined picture goes to the screen at once, saving a full-screen pass.
        DrawQuad(m_hCombine, m_pSavedTarget);
        ReleaseInto(&m_pSavedTarget);
        d->SetVertexDeclaration(g_pMeshVertexDecl);
        // This path skips ToScreen, so it must do the same closing work: release the saved target,
        // set the mesh declaration and mark a picture as presented.
        m_bPresentedOnce = true;
        return;
    }
    DrawQuad(m_hCombine, m_pTargetSurf);

    if (Settings.DepthOfField) {
        fx->SetTexture(m_hSceneColor, m_pTargetTex);
        fx->SetTexture(m_hBlurDepth, m_pDepthTex);
        fx->SetFloat(m_hMaxCoC, m_fCoCSize * 0.5f);
        // Reads m_pTargetTex and therefore has to write elsewhere; either branch below brings the
        // picture back into m_pTargetSurf.
        DrawQuad(m_hFilterDoF, m_pBloomSurf2);
        if (m_bMotionOn) {
            MotionBlur();
        } else {
            StretchCopy(m_pBloomSurf2, m_pTargetSurf);
            // The stored picture grows stale while blur is off; dropping it makes the next blur
            // begin with a plain copy.
            m_bHistoryValid = false;
        }
    } else if (m_bMotionOn) {
        // Without depth of field the picture is still in m_pTargetSurf, while MotionBlur reads it
        // from m_pBloomTex2.
        StretchCopy(m_pTargetSurf, m_pBloomSurf2);
        MotionBlur();
    }
    d->SetVertexDeclaration(m_pDecl);
    ToScreen();
}

// True when no later step needs the combined picture in a texture; the black and white mask counts
// as one, since it is applied in ToScreen. The sizes must match because the quad and its
// half-pixel shift are laid out for the target texture's size. If either description can't be
// read, the longer route is taken.
bool EPostProcess::CombineToScreen() const {
    if (Settings.DepthOfField || m_bMotionOn || m_bBW || !m_pSavedTarget) return false;
    D3DSURFACE_DESC screen{}, target{};
    return SUCCEEDED(m_pSavedTarget->GetDesc(&screen)) && SUCCEEDED(m_pTargetSurf->GetDesc(&target)) &&
           screen.Width == target.Width && screen.Height == target.Height;
}

// Motion blur builds up over several frames but drops to zero at once when its cause ends.
void EPostProcess::Update() {
    if (!m_bCreated) return;
    m_bMotionOn =
        GameNitroActive() || (EngineObject.m_bCameraPositioning && EngineObject.m_CameraPositioning.bMotionBlur);
    if (m_bMotionOn) {
        Settings.MotionBlurAmount += kMotionBlurRise * Engine.m_fFrameTime;
        if (Settings.MotionBlurAmount > kMotionBlurMax) Settings.MotionBlurAmount = kMotionBlurMax;
    } else {
        Settings.MotionBlurAmount = 0.0f;
    }
    const bool wanted = GameSlowMotionTime() > kSlowMotionBW;
    // Acts on changes only. Black and white is switched on once when slow motion starts and off
    // once when it ends, so in the frames between, this code leaves m_bBW alone.
    if (wanted && !m_bBWWasWanted) {
        m_bBW = true;
        m_bBWByScript = false;
        AddBWObject(GamePlayerTruck());
    } else if (!wanted && m_bBWWasWanted) {
        TurnOffBW(false);
    }
    m_bBWWasWanted = wanted;
}

// Measures the distance along the camera's view with a ray to the far plane, then moves the focus
// towards it at a limited speed, so a sudden change of target doesn't make the focus jump.
void EPostProcess::UpdateAutoFocus() {
    if (!m_bCreated) return;
    m_fFocusRange = kFocusRange;
    float from[3], front[3];
    Camera.GetPosition(from);
    Camera.GetFrontVector(front);
    const float farZ = Camera.GetFarZ();
    D3DXVECTOR3 start(from[0], from[1], from[2]);
    D3DXVECTOR3 end(from[0] + front[0] * farZ, from[1] + front[1] * farZ, from[2] + front[2] * farZ);
    strIntersectQuery q;
    q.m_pStart = &start;
    q.m_pEnd = &end;
    q.m_pFilter = IntersectFilterMeshesAndSkinMeshes;
    q.m_bCoarseSkinMeshes = true;
    q.m_fCoarseDistance = 1.0f;
    strIntersectResult r;
    m_fMeasuredFocus = IntersectSegment.Intersect(&q, &r) && r.m_bHit ? r.m_fDistance : kFocusWithoutHit;
    // The focus can cross the whole view depth in one unit of frame time. With a far plane of 5000
    // and a frame time of 0.02 the step is 100: going from 2500 to 2560 it would overshoot, so it
    // stops at 2560.
    const float step = Engine.m_fFrameTime * farZ;
    if (m_fFocusDistance < m_fMeasuredFocus)
        m_fFocusDistance = m_fFocusDistance + step > m_fMeasuredFocus ? m_fMeasuredFocus : m_fFocusDistance + step;
    else
        m_fFocusDistance = m_fFocusDistance - step < m_fMeasuredFocus ? m_fMeasuredFocus : m_fFocusDistance - step;
}

// A null or unused object, or one too many for the array, is dropped without notice. Duplicates
// aren't looked for: an object added twice takes two slots.
void EPostProcess::AddBWObject(HOBJECT object) {
    if (!object || !object->m_bUsed || m_iNumBWObjects >= POSTPROCESS_BW_OBJECTS) return;
    m_hBWObjects[m_iNumBWObjects++] = object;
}

// The used flag is tested first, so an object no longer in use gives false even if its handle is
// still in the list.
bool EPostProcess::IsBWObject(HOBJECT object) const {
    if (!object || !object->m_bUsed) return false;
    for (int i = 0; i < m_iNumBWObjects; ++i)
        if (m_hBWObjects[i] == object) return true;
    return false;
}

// Keeps the current target and depth surface, then binds the mask's own pair. The frame test is
// the same as Render's: for whole numbers, at most FIRST_FRAME - 1 means below FIRST_FRAME.
void EPostProcess::BeginBWPass() {
    if (!m_bCreated || LevelFrame() <= POSTPROCESS_FIRST_FRAME - 1 || !m_pBWSurf || !m_pBWDepth) return;
    IDirect3DDevice9* d = g_pD3DInterface;
    ReleaseInto(&m_pBWSavedTarget);
    ReleaseInto(&m_pSavedDepth);
    if (FAILED(d->GetRenderTarget(0, &m_pBWSavedTarget))) m_pBWSavedTarget = nullptr;
    if (FAILED(d->GetDepthStencilSurface(&m_pSavedDepth))) m_pSavedDepth = nullptr;
    d->SetRenderTarget(0, m_pBWSurf);
    d->SetDepthStencilSurface(m_pBWDepth);
    // Turns 0..1 into 0..255 by cutting off the fraction, so 0.5 gives 127. Values must stay in
    // that range, or their bits would run into the neighbouring channels. The array holds red,
    // green, blue, alpha, while D3DCOLOR wants alpha on top.
    const auto channel = [this](int i) { return static_cast<DWORD>(static_cast<int>(m_fBWClearColour[i] * 255.0f)); };
    const D3DCOLOR clear = (channel(3) << 24) | (channel(0) << 16) | (channel(1) << 8) | channel(2);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, clear, 1.0f, 0);
}

// Restores what BeginBWPass saved. If that returned early, both pointers are null and the current
// surfaces stay bound.
void EPostProcess::EndBWPass() {
    if (!m_bCreated || LevelFrame() <= POSTPROCESS_FIRST_FRAME - 1) return;
    IDirect3DDevice9* d = g_pD3DInterface;
    if (m_pBWSavedTarget) d->SetRenderTarget(0, m_pBWSavedTarget);
    if (m_pSavedDepth) d->SetDepthStencilSurface(m_pSavedDepth);
    ReleaseInto(&m_pBWSavedTarget);
    ReleaseInto(&m_pSavedDepth);
}
