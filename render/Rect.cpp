/*
 * Draws a textured, coloured rectangle or free quad as two triangles through the fixed-function
 * pipeline. Create makes the vertex buffer, which SetRect, SetColour and SetQuad rewrite in place.
 * A draw is bracketed: BeginDraw saves the device states and sets its own, Draw issues the
 * triangles, and EndDraw puts the saved values back, so EndDraw must follow a BeginDraw on the
 * same object.
 */
#include "render/Rect.h"

#include <cstring>

#include "core/D3DMain.h"
#include "core/Debug.h"
#include "render/Renderer.h"

namespace {

// The layout has to match m_dwFVF, and its 28 bytes are the stride Draw passes to the device.
struct RectVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

const UINT kVertices = 6;

// The render states BeginDraw saves, in the order EndDraw restores them.
struct SavedState {
    bool stage;  // a texture stage 0 state rather than a render state
    DWORD type;
};

// Entry i belongs to m_SavedStates[i]. BeginDraw and EndDraw both loop to a literal 16, so a new
// entry means changing both loops and the array as well.
const SavedState kSaved[16] = {
    {false, D3DRS_ALPHABLENDENABLE}, {true, D3DTSS_ALPHAARG1}, {true, D3DTSS_ALPHAARG2},
    {true, D3DTSS_ALPHAOP},          {true, D3DTSS_COLORARG1}, {true, D3DTSS_COLORARG2},
    {true, D3DTSS_COLOROP},          {false, D3DRS_SRCBLEND},  {false, D3DRS_DESTBLEND},
    {false, D3DRS_BLENDOP},          {false, D3DRS_ALPHAREF},  {false, D3DRS_ALPHATESTENABLE},
    {false, D3DRS_ALPHAFUNC},        {false, D3DRS_CULLMODE},  {false, D3DRS_ZWRITEENABLE},
    {false, D3DRS_ZENABLE},
};

}

ERect::ERect()
    : m_dwFVF(ERECT_FVF), m_SavedStates{}, m_bCreated(false), m_hTexture(0), m_pVB(nullptr), m_fLeft(0), m_fTop(0),
      m_fRight(0), m_fBottom(0), m_dwColour(0) {
    Debug.AddAllocation("::ERect");
}

ERect::~ERect() { Debug.RemoveAllocation("::ERect"); }

// A repeated call drops the old buffer first, so a failure afterwards leaves nothing to draw.
void ERect::Create(const char* textureFile, float left, float top, float right, float bottom, D3DCOLOR colour) {
    if (m_bCreated) ReleaseVB();
    m_hTexture = Renderer.CreateTexture(textureFile);
    if (m_hTexture == 0 || !g_pD3DInterface) return;
    m_fLeft = left;
    m_fTop = top;
    m_fRight = right;
    m_fBottom = bottom;
    m_dwColour = colour;
    // Managed memory lets the buffer survive a device reset without being filled again.
    if (FAILED(g_pD3DInterface->CreateVertexBuffer(kVertices * sizeof(RectVertex), D3DUSAGE_WRITEONLY, m_dwFVF,
                                                   D3DPOOL_MANAGED, &m_pVB, nullptr)) ||
        !m_pVB) {
        m_pVB = nullptr;
        return;
    }
    Debug.AddAllocation("ERectVB");
    m_bCreated = true;
    FillVertexBuffer();
}

// Writes both triangles from the stored edges and colour. For left 10, top 20, right 110, bottom
// 70 the first is (10,20), (10,70), (110,70), and the second closes the other half. If the lock
// fails, the old vertices stay.
void ERect::FillVertexBuffer() {
    if (!m_pVB) return;
    void* data = nullptr;
    if (FAILED(m_pVB->Lock(0, 0, &data, 0)) || !data) return;
    const RectVertex v[kVertices] = {
        {m_fLeft, m_fTop, 1, 1, m_dwColour, 0, 0},     {m_fLeft, m_fBottom, 1, 1, m_dwColour, 0, 1},
        {m_fRight, m_fBottom, 1, 1, m_dwColour, 1, 1}, {m_fRight, m_fBottom, 1, 1, m_dwColour, 1, 1},
        {m_fRight, m_fTop, 1, 1, m_dwColour, 1, 0},    {m_fLeft, m_fTop, 1, 1, m_dwColour, 0, 0},
    };
    std::memcpy(data, v, sizeof v);
    m_pVB->Unlock();
}

void ERect::SetRect(float left, float top, float right, float bottom) {
    if (!m_bCreated) return;
    m_fLeft = left;
    m_fTop = top;
    m_fRight = right;
    m_fBottom = bottom;
    FillVertexBuffer();
}

// Before creation the colour is only stored, and Create then overwrites it with its own argument.
void ERect::SetColour(D3DCOLOR colour) {
    m_dwColour = colour;
    if (m_bCreated) FillVertexBuffer();
}

// Takes the corners in order around the quad, starting at the one that gets uLeft and vTop. Only
// the buffer changes, not the stored edges, so a later SetRect or SetColour turns the quad back
// into the upright rectangle.
void ERect::SetQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float uLeft,
                    float uRight, float vTop, float vBottom, float depth) {
    if (!m_bCreated || !m_pVB) return;
    void* data = nullptr;
    if (FAILED(m_pVB->Lock(0, 0, &data, 0)) || !data) return;
    const RectVertex p0{x0, y0, depth, depth, m_dwColour, uLeft, vTop};
    const RectVertex p1{x1, y1, depth, depth, m_dwColour, uRight, vTop};
    const RectVertex p2{x2, y2, depth, depth, m_dwColour, uRight, vBottom};
    const RectVertex p3{x3, y3, depth, depth, m_dwColour, uLeft, vBottom};
    // Both triangles share the diagonal from p0 to p2.
    const RectVertex v[kVertices] = {p0, p2, p3, p0, p1, p2};
    std::memcpy(data, v, sizeof v);
    m_pVB->Unlock();
}

void ERect::BeginDraw(bool additive) {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    // Saving has to come before the first state change below, or EndDraw would restore this
    // class's own values.
    for (int i = 0; i < 16; ++i) {
        if (kSaved[i].stage)
            d->GetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(kSaved[i].type), &m_SavedStates[i]);
        else
            d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(kSaved[i].type), &m_SavedStates[i]);
    }
    for (DWORD s = 0; s < 2; ++s) {
        d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Texture times vertex colour, for alpha as well: 0.5 by 0.5 gives 0.25.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    if (additive) {
        // The source is weighted by itself, so a channel of 0.5 adds 0.25 to the picture. Alpha
        // then matters only to the alpha test.
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    } else {
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    // Pixels with a combined alpha of 0 to 5 out of 255 are dropped; 6 passes.
    d->SetRenderState(D3DRS_ALPHAREF, 6);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // For an upright rectangle FillVertexBuffer winds counter-clockwise on screen and SetQuad
    // clockwise, so culling either side would hide one of them.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    for (DWORD s = 1; s < 8; ++s) {
        d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    d->SetFVF(m_dwFVF);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
}

// Passing false draws with whatever texture is already bound to stage 0.
void ERect::Draw(bool setTexture) {
    if (!m_bCreated || !m_pVB || !g_pD3DInterface) return;
    if (setTexture) Renderer.SetTexture(0, m_hTexture);
    g_pD3DInterface->SetStreamSource(0, m_pVB, 0, sizeof(RectVertex));
    g_pD3DInterface->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
}

// Covers just the states in kSaved; the sampler filters, the later stages, the vertex format and
// the null shaders stay as BeginDraw set them.
void ERect::EndDraw() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    for (int i = 0; i < 16; ++i) {
        if (kSaved[i].stage)
            d->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(kSaved[i].type), m_SavedStates[i]);
        else
            d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(kSaved[i].type), m_SavedStates[i]);
    }
}

// Clearing the pointer and the flag makes a second call harmless and turns Draw, SetRect and
// SetQuad into no-ops until the next Create.
void ERect::ReleaseVB() {
    if (m_pVB) {
        m_pVB->Release();
        Debug.RemoveAllocation("ERectVB");
    }
    m_pVB = nullptr;
    m_bCreated = false;
}
