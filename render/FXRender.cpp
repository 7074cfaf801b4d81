// Particle effect drawing: sprite particles in one bucket per texture, sparks in one buffer.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/Camera.h"
#include "core/D3DMain.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "game/GameServices.h"
#include "render/FX.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"
#include "render/SpriteQuad.h"

namespace {

const UINT kSpriteStride = sizeof(SSpriteVertex);
// A full bucket is 127 quads of six vertices, 762 in all. The 18432 bytes hold that only while
// SSpriteVertex is at most 24 bytes (762 * 24 = 18288), so a larger vertex or a higher
// FX_BUCKET_PARTICLES needs a larger buffer.
const UINT kBucketBytes = 0x4800;
const UINT kSparkStride = 16;
// Exactly MAX_FX_SPARKS streaks: 128 sparks * 18 vertices * 16 bytes = 36864. There is no slack,
// so more triangles per spark or more sparks must raise this too.
const UINT kSparkBytes = 0x9000;
const float kCappedRange = 960.0f;
const float kGlowNearDistance = 100.0f;
const float kGlowGrowth = 0.05f;
const float kSparkWidth = 0.009f;
const float kSparkHeadLength = 0.02f;
const D3DCOLOR kSparkHot = 0xFFBA4200;
const D3DCOLOR kSparkCool = 0xFFA07060;
const float kAtlasColumn = 0.125f;
const float kAtlasRow = 0.25f;

struct SSparkVertex {
    float x, y, z;
    D3DCOLOR colour;
};
static_assert(sizeof(SSparkVertex) == kSparkStride);

SSparkVertex SparkVertex(const D3DXVECTOR3& p, D3DCOLOR c) { return {p.x, p.y, p.z, c}; }

struct SSpritePass {
    int blendMode;
    SSpriteBlend blend;
};
// Drawn in this order: darkening sprites first, then alpha-blended ones, then additive ones, so
// that glowing sprites are not darkened by a later multiply. White leaves the picture unchanged in
// the multiply pass, black in the additive one.
const SSpritePass kSpritePasses[] = {
    {FX_BUCKET_MULTIPLY, {D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR}},
    {FX_BUCKET_NORMAL, {D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}},
    {FX_BUCKET_ADDITIVE, {D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DBLEND_SRCCOLOR, D3DBLEND_ONE}},
};

}  // namespace

// Sorts the shown particles into the bucket of their texture, then writes each used bucket's quads
// for RenderSprites to draw. It advances sprite animation by the frame time, so a second call in
// one frame would play it too fast.
void CFX::UpdateSprites() {
    for (strFXSpriteBucket& bucket : m_Buckets) bucket.m_dwNumParticles = 0;
    // Slot 0 is the dummy and is not drawn.
    for (int i = 1; i < MAX_FX_PARTICLES; ++i) {
        strFXParticle& p = m_Particles[i];
        if (!p.m_bLive || (p.m_iType != FX_TYPE_SPRITE && p.m_iType != FX_TYPE_BLOODDROP)) continue;
        const float range = p.m_bCapped ? kCappedRange : p.m_fRange;
        const bool shown = p.m_bVisible && !(p.m_bLightSprite && !p.m_bLineOfSight) && p.m_fDistanceToCamera <= range;
        if (!shown) {
            // The count is only lowered here, so it has to be set before this call. Particles
            // dropped below for a bad texture handle or a full bucket stay counted.
            --m_iRendered;
            continue;
        }
        // The texture handle is the bucket's index, and RenderSprites turns the index back into
        // the texture. A handle outside the table has no bucket.
        if (p.m_hTexture < 0 || p.m_hTexture >= FX_SPRITE_BUCKETS) continue;
        strFXSpriteBucket& bucket = m_Buckets[p.m_hTexture];
        // Particles beyond 127 with the same texture are left out for this frame; those in lower
        // slots win.
        if (bucket.m_dwNumParticles < FX_BUCKET_PARTICLES) bucket.m_pParticles[bucket.m_dwNumParticles++] = &p;
    }
    D3DXVECTOR3 cameraSide, cameraUp;
    Camera.GetSideVector(&cameraSide.x);
    Camera.GetUpVector(&cameraUp.x);
    for (strFXSpriteBucket& bucket : m_Buckets) {
        // Cleared before anything can fail: if the buffer cannot be created or locked,
        // RenderSprites finds no quads and does not draw stale ones.
        bucket.m_dwNumQuads = 0;
        if (!bucket.m_dwNumParticles || !g_pD3DInterface) continue;
        if (!bucket.m_pVB && g_pD3DInterface->CreateVertexBuffer(kBucketBytes, D3DUSAGE_WRITEONLY, kSpriteFVF,
                                                                 D3DPOOL_MANAGED, &bucket.m_pVB, nullptr) != D3D_OK) {
            bucket.m_pVB = nullptr;
            continue;
        }
        void* data = nullptr;
        if (bucket.m_pVB->Lock(0, 0, &data, 0) != D3D_OK || !data) continue;
        SSpriteVertex* v = static_cast<SSpriteVertex*>(data);
        for (uint32_t n = 0; n < bucket.m_dwNumParticles; ++n) {
            strFXParticle& p = *bucket.m_pParticles[n];
            float uL = 0, vT = 0, uR = 1, vB = 1;
            if (p.m_bAnimated) {
                p.m_fAnimTime += m_fFrameTime;
                if (p.m_fAnimTime > p.m_fAnimLength) p.m_fAnimTime -= p.m_fAnimLength;
                // The atlas has 8 columns and 4 rows, read row by row. Frame 13 is column 5, row
                // 1, so its corner is at u 0.625, v 0.25. The modulo keeps the frame inside the
                // atlas whatever the animation's length.
                const int frame = static_cast<int>(p.m_fAnimTime / p.m_fAtlasFrameTime) % 32;
                uL = (frame % 8) * kAtlasColumn;
                vT = (frame / 8) * kAtlasRow;
                uR = uL + kAtlasColumn;
                vB = vT + kAtlasRow;
            }
            // Uncapped particles have already passed this test. A capped one was let through up to
            // 960 and is still dropped here when its own range is shorter.
            if (p.m_fDistanceToCamera > p.m_fRange) continue;
            // The mode belongs to the whole bucket and the last quad written decides it, so
            // effects that share a texture should share a blend mode.
            bucket.m_iBlendMode = (p.m_dwBlendFlags & FX_BLEND_ADDITIVE)   ? FX_BUCKET_ADDITIVE
                                  : (p.m_dwBlendFlags & FX_BLEND_MULTIPLY) ? FX_BUCKET_MULTIPLY
                                                                           : FX_BUCKET_NORMAL;
            // Half the size, as the quad's axes are half extents. Beyond 100 units a light sprite
            // grows with the square root of the distance: the factor is 0.5 at 100, so nothing
            // jumps there, and 1.0 at 400.
            float k = 0.5f;
            if (p.m_bLightSprite && p.m_fDistanceToCamera > kGlowNearDistance)
                k = kGlowGrowth * std::sqrt(p.m_fDistanceToCamera);
            const D3DXVECTOR3& size = p.m_vRenderScale;
            D3DXVECTOR3 U, S;
            // A rotated sprite uses the particle's own axes and takes precedence over a flat one,
            // which lies in the world's XZ plane. The rest face the camera.
            if (p.m_dwSpriteFlags & FX_SPRITE_ROTATED) {
                U = p.m_vUp * (size.y * k);
                S = p.m_vSide * (size.x * k);
            } else if (p.m_bFlatRotation) {
                U = D3DXVECTOR3(size.y * k, 0, 0);
                S = D3DXVECTOR3(0, 0, size.x * k);
            } else {
                U = cameraUp * (size.y * k);
                S = cameraSide * (size.x * k);
            }
            v = WriteQuad(v, p.m_vRenderPosition, U, S, p.m_dwColor, uL, vT, uR, vB);
            if (++bucket.m_dwNumQuads >= FX_BUCKET_PARTICLES) break;
        }
        bucket.m_pVB->Unlock();
    }
}

void CFX::Render() {
    if (!Settings.DrawFX || !GameStartConfirmed()) return;
    Trace("CFX::Render");
    if (m_dwNumSparks) RenderSparks();
    Trace("RenderSprites");
    RenderSprites();
    Trace("Exiting CFX::Render");
}

void CFX::RenderSprites() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!Settings.DrawSprites || !d) return;
    CSpriteStates states;
    states.Begin(d);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    for (const SSpritePass& pass : kSpritePasses) {
        states.SetBlend(pass.blend);
        // Each bucket is looked at in every pass but drawn only in the one that matches its blend
        // mode.
        for (int i = 0; i < FX_SPRITE_BUCKETS; ++i) {
            const strFXSpriteBucket& bucket = m_Buckets[i];
            if (!bucket.m_dwNumQuads || bucket.m_iBlendMode != pass.blendMode || !bucket.m_pParticles[0] ||
                !bucket.m_pVB)
                continue;
            // The first particle's glow flag switches the depth test off for the whole bucket,
            // since the bucket is one draw call.
            states.SetDepthTest(!(bucket.m_pParticles[0]->m_dwSpriteFlags & FX_SPRITE_GLOW));
            Renderer.SetTexture(0, i);
            d->SetStreamSource(0, bucket.m_pVB, 0, kSpriteStride);
            d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, bucket.m_dwNumQuads * 2);
        }
    }
    states.End();
}

// Rebuilds the spark buffer from the live sparks in range. The count is zeroed first, so without a
// buffer or a lock Render skips the sparks.
void CFX::FillSparks() {
    m_dwNumSparks = 0;
    if (!m_pSparkVB) return;
    void* data = nullptr;
    if (m_pSparkVB->Lock(0, 0, &data, 0) != D3D_OK || !data) return;
    SSparkVertex* v = static_cast<SSparkVertex*>(data);
    for (const strFXParticle& p : m_Particles) {
        if (!p.m_bLive || p.m_iType != FX_TYPE_SPARK || p.m_fDistanceToCamera > p.m_fRange) continue;
        const D3DXVECTOR3 P = p.m_vPosition, T = p.m_vHistory[1];
        const D3DXVECTOR3 U = p.m_vUp * kSparkWidth, S = p.m_vSide * kSparkWidth;
        const D3DXVECTOR3 head = P + p.m_vFront * kSparkHeadLength;
        // With a life fraction of 0.4, t is 0.6: h is 60% of the way from hot to cool, but c,
        // blended towards h by t again, only 36%. From two thirds on both are fully cool.
        const float t = std::fmin(1.5f * p.m_fLifeFraction, 1.0f);
        const D3DCOLOR h = LerpColor(kSparkHot, kSparkCool, t);
        const D3DCOLOR c = LerpColor(kSparkHot, h, t);
        // Three points around the spark, across its front axis. Each forms a thin triangle with
        // the centre and an end, once towards the history point and once towards the head, so the
        // streak has width from any side: 6 triangles, 18 vertices.
        const D3DXVECTOR3 corners[3] = {P + U, P + S - U, P - S - U};
        for (const D3DXVECTOR3& end : {T, head})
            for (const D3DXVECTOR3& corner : corners) {
                *v++ = SparkVertex(P, h);
                *v++ = SparkVertex(corner, c);
                *v++ = SparkVertex(end, c);
            }
        if (++m_dwNumSparks >= MAX_FX_SPARKS) break;
    }
    m_pSparkVB->Unlock();
}

// Draws what FillSparks wrote. Only the texture stage and blend states are saved and restored;
// lighting, fog, depth writing and culling stay as set here, so drawing that follows must set its
// own.
void CFX::RenderSparks() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!m_pSparkVB || !d) return;
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    RenderStateCache.SetCullMode(false);
    const D3DTEXTURESTAGESTATETYPE stageStates[] = {D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_COLOROP,
                                                    D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_ALPHAOP};
    const D3DRENDERSTATETYPE blendStates[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_BLENDOP};
    DWORD savedStage[6], savedBlend[4];
    for (int i = 0; i < 6; ++i) d->GetTextureStageState(0, stageStates[i], &savedStage[i]);
    for (int i = 0; i < 4; ++i) d->GetRenderState(blendStates[i], &savedBlend[i]);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Spark vertices are already in world space.
    d->SetTransform(D3DTS_WORLD, &identity);
    if (Settings.raporttechs) {
        char line[48];
        std::snprintf(line, sizeof line, "m_dwNumSparks == %u", m_dwNumSparks);
        Trace(line);
    }
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetStreamSource(0, m_pSparkVB, 0, kSparkStride);
    // The format must describe a position and a diffuse colour, matching the 16 bytes of
    // SSparkVertex. CreateSparkBuffer uses the same value, so it has to be set before that call.
    d->SetFVF(m_dwSparkFVF);
    d->SetTexture(0, nullptr);
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, m_dwNumSparks * 6);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    for (int i = 0; i < 6; ++i) d->SetTextureStageState(0, stageStates[i], savedStage[i]);
    for (int i = 0; i < 4; ++i) d->SetRenderState(blendStates[i], savedBlend[i]);
}

// Releasing first makes a repeated call replace the buffer instead of leaking it. On failure the
// pointer stays null, which filling and drawing both take as nothing to do.
void CFX::CreateSparkBuffer() {
    ReleaseSparkBuffer();
    if (!g_pD3DInterface || g_pD3DInterface->CreateVertexBuffer(kSparkBytes, D3DUSAGE_WRITEONLY, m_dwSparkFVF,
                                                                D3DPOOL_MANAGED, &m_pSparkVB, nullptr) != D3D_OK)
        m_pSparkVB = nullptr;
}

void CFX::ReleaseSparkBuffer() {
    if (m_pSparkVB) m_pSparkVB->Release();
    m_pSparkVB = nullptr;
    m_dwNumSparks = 0;
}

void CFX::ReleaseSpriteBuffers() {
    for (strFXSpriteBucket& bucket : m_Buckets) {
        // A bucket no frame has filled since the last release is as new (most never are); a filled
        // one has its first particle set.
        if (!bucket.m_pVB && !bucket.m_pParticles[0] && !bucket.m_dwNumParticles && !bucket.m_dwNumQuads &&
            bucket.m_iBlendMode == FX_BUCKET_UNUSED)
            continue;
        if (bucket.m_pVB) bucket.m_pVB->Release();
        // The reset drops the pointer just released and returns the blend mode to unused, which no
        // pass matches. UpdateSprites creates a new buffer when the texture is next needed.
        bucket = strFXSpriteBucket();
    }
}
