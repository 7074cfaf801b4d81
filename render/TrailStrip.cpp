/*
 * Keeps a fading ribbon as a linked list of edge-point pairs and draws it with Direct3D 9.
 * AddPoint puts new pairs at the head, Update fades them, frees the oldest and rebuilds the
 * vertices through FillVertexBuffer, and Draw sends the triangles. A pair therefore shows up only
 * after the next Update. BeginDraw and EndDraw bracket Draw, saving and restoring the device
 * states in the object they are called on.
 */
#include "render/TrailStrip.h"

#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "render/Renderer.h"

namespace {

// The vertices carry the pairs' faded colour, so a strip fades out as its pairs do.
const DWORD kTrailFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Member order must match kTrailFVF: position, diffuse colour, then one texture coordinate pair.
struct STrailVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};

// Six vertices per segment, two separate triangles: 64 * 6 * 24 bytes = 9216.
const UINT kTrailBufferBytes = TRAIL_STRIP_SEGMENTS * 6 * sizeof(STrailVertex);

// One device state: stage picks texture stage 0 over a render state, and set tells whether
// BeginDraw also applies value. In stage 0 D3DTA_CURRENT means the diffuse colour, so the table
// multiplies texture alpha by vertex alpha, while the visible colour comes from the texture alone.
struct SStageState {
    bool stage;
    DWORD state;
    bool set;
    DWORD value;
};
// Saved in this order and put back in the same order; ALPHAREF and ALPHAFUNC are only saved.
const SStageState kStates[TRAIL_STRIP_SAVED_STATES] = {
    {false, D3DRS_ALPHABLENDENABLE, true, TRUE},
    {true, D3DTSS_ALPHAARG1, true, D3DTA_TEXTURE},
    {true, D3DTSS_ALPHAARG2, true, D3DTA_CURRENT},
    {true, D3DTSS_ALPHAOP, true, D3DTOP_MODULATE},
    {true, D3DTSS_COLORARG1, true, D3DTA_TEXTURE},
    {true, D3DTSS_COLORARG2, true, D3DTA_DIFFUSE},
    {true, D3DTSS_COLOROP, true, D3DTOP_SELECTARG1},
    {false, D3DRS_SRCBLEND, true, D3DBLEND_SRCALPHA},
    {false, D3DRS_DESTBLEND, true, D3DBLEND_INVSRCALPHA},
    {false, D3DRS_BLENDOP, true, D3DBLENDOP_ADD},
    {false, D3DRS_ALPHAREF, false, 0},
    {false, D3DRS_ALPHATESTENABLE, true, FALSE},
    {false, D3DRS_ALPHAFUNC, false, 0},
    {false, D3DRS_CULLMODE, true, D3DCULL_NONE},
    {false, D3DRS_ZWRITEENABLE, true, TRUE},
    {false, D3DRS_ZENABLE, true, TRUE},
    {false, D3DRS_LIGHTING, true, FALSE},
};

STrailVertex Vertex(const D3DXVECTOR3& p, D3DCOLOR c, float u, float v) { return {p.x, p.y, p.z, c, u, v}; }

}  // namespace

void ETrailStrip::Create(const char* textureName, float fadeSpeed, uint32_t colour) {
    Release();
    // Alpha lost per unit of frame time: at 0.25 a pair lasts 4 units.
    m_fFadeSpeed = fadeSpeed;
    m_dwColour = colour;
    // The vertex buffer is made when the strip first has a segment to draw: most strips of a world
    // never get one.
    m_iSegments = 0;
    m_hTexture = Renderer.CreateTexture(textureName);
    BoundedCopy(m_szTextureName, sizeof m_szTextureName, textureName ? textureName : "");
}

void ETrailStrip::Release() {
    while (strPair* pair = m_pHead) {
        m_pHead = pair->pNext;
        delete pair;
    }
    if (m_pVB) m_pVB->Release();
    // Cleared so a second Release does nothing and FillVertexBuffer makes a new buffer.
    m_pVB = nullptr;
    m_iSegments = 0;
}

void ETrailStrip::AddPoint(const D3DXVECTOR3* edgeA, const D3DXVECTOR3* edgeB) {
    if (!edgeA || !edgeB) return;
    // The list runs from newest to oldest, an order that Update's freeing and FillVertexBuffer's
    // choice of segments rely on.
    m_pHead = new strPair{*edgeA, *edgeB, m_dwColour, 1.0f, m_pHead};
}

void ETrailStrip::Update() {
    m_fFrameTime = Engine.m_fFrameTime;
    const float stripAlpha = static_cast<float>(m_dwColour >> 24) / 255.0f;
    for (strPair* pair = m_pHead; pair; pair = pair->pNext) {
        pair->fAlpha -= m_fFadeSpeed * m_fFrameTime;
        const bool faded = pair->fAlpha <= 0.0f;
        // Clamped before the conversion below, which must not get a negative value.
        if (faded) pair->fAlpha = 0.0f;
        // The strip's own alpha scales the pair's: colour 0xFF204060 at fAlpha 0.5 gives 127.5,
        // cut to 127, so 0x7F204060.
        const uint32_t alpha = static_cast<uint32_t>(stripAlpha * pair->fAlpha * 255.0f) & 0xFF;
        pair->dwColour = (m_dwColour & 0x00FFFFFF) | (alpha << 24);
        if (!faded) continue;
        // The faded pair stays as the oldest until a newer one fades out.
        while (strPair* older = pair->pNext) {
            pair->pNext = older->pNext;
            delete older;
        }
        break;
    }
    FillVertexBuffer();
}

void ETrailStrip::FillVertexBuffer() {
    // Reset first, so that every early return leaves Draw with nothing to draw.
    m_iSegments = 0;
    if (!m_pHead || !m_pHead->pNext) return;
    // Made once and kept; if creation fails, the next Update with two pairs tries again.
    if (!m_pVB &&
        (!g_pD3DInterface || g_pD3DInterface->CreateVertexBuffer(kTrailBufferBytes, D3DUSAGE_WRITEONLY, kTrailFVF,
                                                                 D3DPOOL_MANAGED, &m_pVB, nullptr) != D3D_OK)) {
        m_pVB = nullptr;
        return;
    }
    void* data = nullptr;
    if (m_pVB->Lock(0, 0, &data, 0) != D3D_OK || !data) {
        m_pVB->Unlock();
        return;
    }
    STrailVertex* v = static_cast<STrailVertex*>(data);
    int segments = 0;
    // Neighbouring pairs share a segment, so 3 pairs give 2 segments and 12 vertices. Past 64
    // segments the oldest are not drawn, though their pairs stay listed until they fade.
    for (const strPair* p = m_pHead; p && p->pNext && segments < TRAIL_STRIP_SEGMENTS; p = p->pNext, ++segments) {
        const strPair* q = p->pNext;
        *v++ = Vertex(p->vA, p->dwColour, 0, 0);
        *v++ = Vertex(p->vB, p->dwColour, 1, 0);
        *v++ = Vertex(q->vA, q->dwColour, 0, 1);
        *v++ = Vertex(p->vB, p->dwColour, 1, 0);
        *v++ = Vertex(q->vB, q->dwColour, 1, 1);
        *v++ = Vertex(q->vA, q->dwColour, 0, 1);
    }
    m_pVB->Unlock();
    m_iSegments = segments;
}

// Call once before EndDraw: a second call would save the strip's own states over the caller's.
void ETrailStrip::BeginDraw() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    for (int i = 0; i < TRAIL_STRIP_SAVED_STATES; ++i) {
        const SStageState& s = kStates[i];
        if (s.stage)
            d->GetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(s.state), &m_dwSavedStates[i]);
        else
            d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), &m_dwSavedStates[i]);
        if (!s.set) continue;
        if (s.stage)
            d->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(s.state), s.value);
        else
            d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), s.value);
    }
}

void ETrailStrip::Draw() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d || !m_pVB || !m_iSegments) return;
    // Null shaders select the fixed-function pipeline, which the texture stage states need.
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);
    d->SetVertexDeclaration(nullptr);
    d->SetFVF(kTrailFVF);
    Renderer.SetTexture(0, m_hTexture);
    d->SetStreamSource(0, m_pVB, 0, sizeof(STrailVertex));
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2 * m_iSegments);
}

void ETrailStrip::EndDraw() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    // Entry i of kStates belongs to slot i of m_dwSavedStates, so both loops must walk the same
    // table.
    for (int i = 0; i < TRAIL_STRIP_SAVED_STATES; ++i) {
        const SStageState& s = kStates[i];
        if (s.stage)
            d->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(s.state), m_dwSavedStates[i]);
        else
            d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), m_dwSavedStates[i]);
    }
}
