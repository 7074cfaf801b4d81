#include "render/TrailStrip.h"

#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "render/Renderer.h"

namespace {

const DWORD kFVF = D3DFVF_XYZ | D3DFVF_TEX1;
struct TrailVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(TrailVertex) == 20, "trail vertices are 20 bytes");
const UINT kBufferBytes = TRAIL_MAX_SEGMENTS * 6 * sizeof(TrailVertex);

struct SavedState {
    bool stage;  // a texture-stage state of stage 0, else a render state
    DWORD state;
    DWORD value;
    bool set;
};

const SavedState kStates[TRAIL_SAVED_STATES] = {
    {false, D3DRS_ALPHABLENDENABLE, TRUE, true},
    {true, D3DTSS_ALPHAARG1, D3DTA_TEXTURE, true},
    {true, D3DTSS_ALPHAARG2, D3DTA_CURRENT, true},
    {true, D3DTSS_ALPHAOP, D3DTOP_MODULATE, true},
    {true, D3DTSS_COLORARG1, D3DTA_TEXTURE, true},
    {true, D3DTSS_COLORARG2, D3DTA_DIFFUSE, true},
    {true, D3DTSS_COLOROP, D3DTOP_SELECTARG1, true},
    {false, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, true},
    {false, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, true},
    {false, D3DRS_BLENDOP, D3DBLENDOP_ADD, true},
    {false, D3DRS_ALPHAREF, 0, false},
    {false, D3DRS_ALPHATESTENABLE, FALSE, true},
    {false, D3DRS_ALPHAFUNC, 0, false},
    {false, D3DRS_CULLMODE, D3DCULL_NONE, true},
    {false, D3DRS_ZWRITEENABLE, TRUE, true},
    {false, D3DRS_ZENABLE, TRUE, true},
    {false, D3DRS_LIGHTING, FALSE, true},
};

}  // namespace

DWORD ETrailStrip::s_SavedStates[TRAIL_SAVED_STATES] = {};

void ETrailStrip::Create(const char* textureFile, float fadeSpeed, D3DCOLOR colour) {
    Release();
    m_fFadeSpeed = fadeSpeed;
    m_dwColour = colour;
    if (g_pD3DInterface && FAILED(g_pD3DInterface->CreateVertexBuffer(kBufferBytes, D3DUSAGE_WRITEONLY, kFVF,
                                                                      D3DPOOL_MANAGED, &m_pVB, nullptr)))
        m_pVB = nullptr;
    m_iSegments = 0;
    BoundedCopy(m_szTexture, sizeof m_szTexture, textureFile ? textureFile : "");
    m_hTexture = textureFile ? Renderer.CreateTexture(textureFile) : 0;
}

void ETrailStrip::FreePairs(strTrailPair* first) {
    while (first) {
        strTrailPair* next = first->pNext;
        delete first;
        first = next;
    }
}

void ETrailStrip::Release() {
    FreePairs(m_pHead);
    m_pHead = nullptr;
    m_iSegments = 0;
    if (m_pVB) m_pVB->Release();
    m_pVB = nullptr;
}

void ETrailStrip::AddPoint(const D3DXVECTOR3* edgeA, const D3DXVECTOR3* edgeB) {
    if (!edgeA || !edgeB) return;
    m_pHead =
        new strTrailPair{{edgeA->x, edgeA->y, edgeA->z}, {edgeB->x, edgeB->y, edgeB->z}, m_dwColour, 1.0f, m_pHead};
}

int ETrailStrip::PairCount() const {
    int n = 0;
    for (const strTrailPair* p = m_pHead; p; p = p->pNext) ++n;
    return n;
}

void ETrailStrip::Update() {
    m_fFrameTime = Engine.m_fFrameTime;
    const float alpha = static_cast<float>(m_dwColour >> 24) / 255.0f;
    for (strTrailPair* p = m_pHead; p; p = p->pNext) {
        p->fAlpha -= m_fFadeSpeed * m_fFrameTime;
        const bool faded = p->fAlpha <= 0.0f;
        if (faded) p->fAlpha = 0.0f;
        const DWORD a = static_cast<DWORD>(alpha * p->fAlpha * 255.0f);
        p->dwColour = (m_dwColour & 0x00FFFFFF) | (a << 24);
        if (faded) {
            // The faded pair stays as the oldest until a newer one fades out too.
            FreePairs(p->pNext);
            p->pNext = nullptr;
            break;
        }
    }
    FillVertexBuffer();
}

void ETrailStrip::FillVertexBuffer() {
    m_iSegments = 0;
    if (!m_pHead || !m_pVB) return;
    void* data = nullptr;
    if (FAILED(m_pVB->Lock(0, 0, &data, 0)) || !data) {
        m_pVB->Unlock();
        return;
    }
    TrailVertex* v = static_cast<TrailVertex*>(data);
    int n = 0;
    for (const strTrailPair* p = m_pHead; p && p->pNext && n < TRAIL_MAX_SEGMENTS; p = p->pNext, ++n) {
        const strTrailPair* q = p->pNext;
        TrailVertex* s = v + n * 6;
        s[0] = {p->vA[0], p->vA[1], p->vA[2], 0, 0};
        s[1] = {p->vB[0], p->vB[1], p->vB[2], 1, 0};
        s[2] = {q->vA[0], q->vA[1], q->vA[2], 0, 1};
        s[3] = {p->vB[0], p->vB[1], p->vB[2], 1, 0};
        s[4] = {q->vB[0], q->vB[1], q->vB[2], 1, 1};
        s[5] = {q->vA[0], q->vA[1], q->vA[2], 0, 1};
    }
    m_pVB->Unlock();
    m_iSegments = n;
}

void ETrailStrip::BeginDraw() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    for (int i = 0; i < TRAIL_SAVED_STATES; ++i) {
        const SavedState& s = kStates[i];
        if (s.stage)
            d->GetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(s.state), &s_SavedStates[i]);
        else
            d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), &s_SavedStates[i]);
        if (!s.set) continue;
        if (s.stage)
            d->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(s.state), s.value);
        else
            d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), s.value);
    }
}

void ETrailStrip::Draw() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d || !m_pVB || m_iSegments == 0) return;
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetFVF(kFVF);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    Renderer.SetTexture(0, m_hTexture);
    d->SetStreamSource(0, m_pVB, 0, sizeof(TrailVertex));
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(m_iSegments) * 2);
}

void ETrailStrip::EndDraw() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    for (int i = 0; i < TRAIL_SAVED_STATES; ++i) {
        const SavedState& s = kStates[i];
        if (s.stage)
            d->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(s.state), s_SavedStates[i]);
        else
            d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), s_SavedStates[i]);
    }
}
