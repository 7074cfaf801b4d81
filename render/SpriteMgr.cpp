/*
 * Draws textured quads that face the camera or keep their own axes, grouped into one block per
 * texture so that a block takes one draw call per blending pass. AddSprite claims a free record in
 * the texture's block and hangs it on the object, and the setters change that record. Update then
 * retests visibility and rewrites the vertex buffers, and Render draws what the last Update wrote.
 * Update and Render do nothing while m_bEnabled is off, so Init has to come first. Blocks and
 * their buffers stay until DeleteAll, even when their sprites are gone.
 */
#include "render/SpriteMgr.h"

#include <cmath>

#include "core/Camera.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"
#include "render/SpriteQuad.h"

namespace {

// Has to hold MAX_SINGLE_SPRITES quads of two triangles each, because FillVertexBuffers stops at
// that count and does not look at the size.
const UINT kBlockBufferBytes = 0x4800;
const char* const kBufferNames[SPRITE_PASSES] = {"AdditiveVB", "MultiplyVB", "NormalVB"};
// The wait between visibility tests grows with distance: 5120 units give a timer of 1.0, 512 units
// give 0.1.
const float kVisibilityTimerPerUnit = 1.0f / 5120.0f;
// The dot product is taken with the direction from sprite to camera, so straight ahead is -1 and
// -0.5 lies 60 degrees off the view direction.
const float kViewConeDot = -0.5f;
const float kFarSpriteRange = 16000.0f;
const float kGrowthStart = 100.0f;
const float kGrowthFactor = 0.05f;

struct SPass {
    int pass;
    SSpriteBlend blend;
};
// Render goes through the passes in this order, so alpha-blended sprites come last, over the
// additive and multiplied ones.
const SPass kPasses[] = {
    {SPRITE_PASS_ADDITIVE, {D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DBLEND_SRCCOLOR, D3DBLEND_ONE}},
    {SPRITE_PASS_MULTIPLY, {D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR}},
    {SPRITE_PASS_NORMAL, {D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}},
};

// True when the sprite's blending keeps it out of the pass.
bool PassOf(uint32_t renderFlags, int pass) {
    // A sprite with both the additive and the multiply flag is drawn in both of those passes; the
    // normal pass takes only sprites with neither.
    switch (pass) {
    case SPRITE_PASS_ADDITIVE: return !(renderFlags & SPRITE_RENDER_ADDITIVE);
    case SPRITE_PASS_MULTIPLY: return !(renderFlags & SPRITE_RENDER_MULTIPLY);
    default: return (renderFlags & (SPRITE_RENDER_ADDITIVE | SPRITE_RENDER_MULTIPLY)) != 0;
    }
}

float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Gives null for an object without a sprite or with a freed record; the setters then do nothing
// and the getters leave their output untouched.
strSingleSprite* RecordOf(HOBJECT object) {
    if (!object || !object->m_pSprite || !object->m_pSprite->bInUse) return nullptr;
    return object->m_pSprite;
}

// Orientation is the source and the three vectors are copies. FillVertexBuffers reads the copies,
// so every change of Orientation has to be followed by this call.
void CopyAxes(strSingleSprite* sprite) {
    sprite->vFront = D3DXVECTOR3(sprite->Orientation.m_vFront);
    sprite->vUp = D3DXVECTOR3(sprite->Orientation.m_vUp);
    sprite->vSide = D3DXVECTOR3(sprite->Orientation.m_vSide);
}

}

void ESpriteMgr::AddSprite(HOBJECT object, const EObjectDesc* desc) {
    if (!object || !desc || !Settings.DrawSprites) return;
    if (Settings.raporttechs) Trace(desc->szFileName);
    // Cleared first, so that an object refused below, for a bad texture or a full block, ends up
    // without a sprite.
    object->m_pSprite = nullptr;
    object->m_pRenderable = nullptr;
    const HTEXTURE texture = Renderer.CreateTexture(desc->szFileName);
    // The handle indexes m_pBlockTable directly, so one outside the table cannot be given a block.
    if (texture < 0 || texture >= SPRITE_BLOCK_TABLE_SIZE) return;
    strSprites* block = m_pBlockTable[texture];
    if (!block) {
        block = new strSprites();
        Debug.AddAllocation("strSprites");
        block->pNext = m_pBlocks;
        if (m_pBlocks) m_pBlocks->pPrev = block;
        m_pBlocks = block;
        block->hTexture = texture;
        m_pBlockTable[texture] = block;
        const uint32_t blend = desc->dwFlags2;
        // Only the passes wanted by the block's first sprite get a buffer. A pass without one is
        // passed over both when filling and when drawing.
        const bool wanted[SPRITE_PASSES] = {(blend & SPRITE_RENDER_ADDITIVE) != 0,
                                            (blend & SPRITE_RENDER_MULTIPLY) != 0,
                                            !(blend & (SPRITE_RENDER_ADDITIVE | SPRITE_RENDER_MULTIPLY))};
        for (int pass = 0; pass < SPRITE_PASSES; ++pass) {
            if (!wanted[pass] || !g_pD3DInterface) continue;
            // Managed buffers survive a device reset, so nothing here has to be rebuilt after one.
            if (g_pD3DInterface->CreateVertexBuffer(kBlockBufferBytes, D3DUSAGE_WRITEONLY, kSpriteFVF, D3DPOOL_MANAGED,
                                                    &block->pVB[pass], nullptr) == D3D_OK)
                Debug.AddAllocation(kBufferNames[pass]);
            else
                block->pVB[pass] = nullptr;
        }
    }
    strSingleSprite* sprite = nullptr;
    for (strSingleSprite& s : block->Sprites)
        if (!s.bInUse) {
            sprite = &s;
            break;
        }
    // A block does not grow: once all its records are in use, further sprites with this texture
    // are refused and the object keeps no sprite.
    if (!sprite) {
        if (Settings.raporttechs) {
            Trace(desc->szFileName);
            Trace("Przekroczono MAX_SINGLE_SPRITES");
        }
        return;
    }
    *sprite = strSingleSprite();
    sprite->bInUse = true;
    ++block->dwNumLive;
    sprite->dwFlags = desc->dwFlags;
    sprite->dwRenderFlags = desc->dwFlags2;
    sprite->vPosition = desc->vPosition;
    sprite->vScale = desc->vScale;
    sprite->Orientation = desc->Orientation;
    CopyAxes(sprite);
    sprite->dwColour = 0xFFFFFFFF;
    sprite->hOwner = object;
    sprite->pBlock = block;
    object->m_pSprite = sprite;
    object->m_pRenderable = sprite;
    // The skip flag belongs to the whole block, so the sprite added last decides it for all
    // sprites sharing the texture.
    block->bSkip = (sprite->dwRenderFlags & SPRITE_RENDER_SKIP_BLOCK) != 0;
}

// Frees the record for reuse by AddSprite. The block stays listed with its buffers, and Update and
// Render pass over it while dwNumLive is 0.
void ESpriteMgr::DeleteSprite(HOBJECT object) {
    if (!object || !object->m_bUsed || !object->m_pRenderable || !object->m_pSprite) return;
    strSingleSprite* sprite = object->m_pSprite;
    if (!sprite->pBlock) return;
    // Testing bInUse first keeps a second delete from lowering the count twice.
    if (sprite->bInUse) --sprite->pBlock->dwNumLive;
    sprite->bInUse = false;
    sprite->hOwner = nullptr;
}

const strSprites* ESpriteMgr::GetBlock(HTEXTURE texture) const {
    return texture >= 0 && texture < SPRITE_BLOCK_TABLE_SIZE ? m_pBlockTable[texture] : nullptr;
}

// Empties the lookup table but not the block list, so it belongs before the first sprite or after
// DeleteAll; blocks still listed could no longer be found by texture.
void ESpriteMgr::Init() {
    for (strSprites*& entry : m_pBlockTable) entry = nullptr;
    m_bEnabled = true;
}

// The sprite records live inside the blocks, so pointers to them held by objects are invalid after
// this call.
void ESpriteMgr::DeleteAll() {
    while (strSprites* block = m_pBlocks) {
        // The next block has to be read before this one is deleted.
        m_pBlocks = block->pNext;
        for (int pass = 0; pass < SPRITE_PASSES; ++pass)
            if (block->pVB[pass]) {
                block->pVB[pass]->Release();
                Debug.RemoveAllocation(kBufferNames[pass]);
            }
        delete block;
        Debug.RemoveAllocation("strSprites");
    }
    for (strSprites*& entry : m_pBlockTable) entry = nullptr;
    m_bEnabled = false;
}

void ESpriteMgr::Update() {
    if (!m_bEnabled || !Settings.DrawSprites) return;
    m_fFrameTime = Engine.m_fFrameTime;
    // Each getter is handed the address of x and fills y and z behind it.
    Camera.GetPosition(&m_vCameraPosition.x);
    Camera.GetFrontVector(&m_vCameraFront.x);
    Camera.GetSideVector(&m_vCameraSide.x);
    Camera.GetUpVector(&m_vCameraUp.x);
    m_fFarPlane = Camera.GetFarZ();
    // Visibility comes first because the fill leaves out sprites whose bVisible is off.
    UpdateVisibility();
    FillVertexBuffers();
}

void ESpriteMgr::UpdateVisibility() {
    for (strSprites* block = m_pBlocks; block; block = block->pNext)
        for (strSingleSprite& s : block->Sprites) {
            if (!s.bInUse) continue;
            if (!(s.dwFlags & SPRITE_FLAG_TEST_EVERY_FRAME)) {
                // Until the timer runs out the sprite keeps its last bVisible, which saves testing
                // distant sprites at each update. SPRITE_FLAG_TEST_EVERY_FRAME bypasses the wait.
                s.fVisibilityTimer -= m_fFrameTime;
                if (s.fVisibilityTimer > 0.0f) continue;
            }
            const D3DXVECTOR3 toCamera = m_vCameraPosition - s.vPosition;
            const float d = Length(toCamera);
            s.fVisibilityTimer = d * kVisibilityTimerPerUnit;
            const bool far = (s.dwRenderFlags & SPRITE_RENDER_FAR) != 0;
            // The second length is measured from a point one front vector ahead of the camera; if
            // that is no farther from the sprite, the sprite lies ahead. Far sprites skip both
            // tests but still have to be inside the view cone.
            const bool near = d <= m_fFarPlane && Length(toCamera + m_vCameraFront) <= d;
            // A sprite exactly at the camera gets a zero vector, so its dot product is 0 and it is
            // not visible.
            const D3DXVECTOR3 unit = toCamera / (d != 0.0f ? d : 1.0f);
            const float facing = m_vCameraFront.x * unit.x + m_vCameraFront.y * unit.y + m_vCameraFront.z * unit.z;
            s.bVisible = (far || near) && facing < kViewConeDot;
        }
}

void ESpriteMgr::FillVertexBuffers() {
    for (strSprites* block = m_pBlocks; block; block = block->pNext) {
        if (!block->dwNumLive) continue;
        for (int pass = 0; pass < SPRITE_PASSES; ++pass) {
            // Reset before the lock, so that a pass whose lock fails draws nothing instead of an
            // old count.
            block->dwNumQuads[pass] = 0;
            IDirect3DVertexBuffer9* vb = block->pVB[pass];
            void* data = nullptr;
            if (!vb || vb->Lock(0, 0, &data, D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE) != D3D_OK || !data) continue;
            SSpriteVertex* v = static_cast<SSpriteVertex*>(data);
            for (const strSingleSprite& s : block->Sprites) {
                if (!s.bInUse || !s.bVisible || !(s.dwFlags & SPRITE_FLAG_SHOWN) || PassOf(s.dwRenderFlags, pass))
                    continue;
                // The distance is measured again because bVisible may date from several updates
                // ago, when the camera was elsewhere.
                const float d = Length(m_vCameraPosition - s.vPosition);
                const float limit = (s.dwRenderFlags & SPRITE_RENDER_FAR) ? kFarSpriteRange : m_fFarPlane;
                if (d > limit) continue;
                // Half the scale goes to each side of the centre, so vScale is the full size.
                // Growth joins smoothly: at 100 units 0.05 * sqrt(100) is the same 0.5, and at 400
                // units it is 1.0, twice the size.
                float k = 0.5f;
                if ((s.dwRenderFlags & SPRITE_RENDER_GROW_WITH_DISTANCE) && d > kGrowthStart)
                    k = kGrowthFactor * std::sqrt(d);
                const bool oriented = (s.dwFlags & SPRITE_FLAG_ORIENTED) != 0;
                const D3DXVECTOR3 U = (oriented ? s.vUp : m_vCameraUp) * (s.vScale.y * k);
                const D3DXVECTOR3 S = (oriented ? s.vSide : m_vCameraSide) * (s.vScale.x * k);
                v = WriteQuad(v, s.vPosition, U, S, s.dwColour);
                // Only written quads are counted, so they lie packed at the start of the buffer
                // and Render can draw them in one run.
                if (++block->dwNumQuads[pass] >= MAX_SINGLE_SPRITES) break;
            }
            vb->Unlock();
        }
    }
}

void ESpriteMgr::Render() {
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!m_bEnabled || !Settings.DrawSprites || !d) return;
    CSpriteStates states;
    states.Begin(d);
    for (const SPass& pass : kPasses) {
        states.SetBlend(pass.blend);
        if (pass.pass != SPRITE_PASS_ADDITIVE) {
            d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        }
        if (pass.pass == SPRITE_PASS_NORMAL) d->SetRenderState(D3DRS_ALPHAREF, 0);
        for (const strSprites* block = m_pBlocks; block; block = block->pNext) {
            if (block->bSkip || !block->dwNumLive || !block->dwNumQuads[pass.pass] || !block->pVB[pass.pass]) continue;
            // One draw call covers the whole block, so the flags of its first record decide the
            // depth test for every sprite in it.
            states.SetDepthTest(!(block->Sprites[0].dwFlags & SPRITE_FLAG_NO_DEPTH_TEST));
            Renderer.SetTexture(0, block->hTexture);
            d->SetStreamSource(0, block->pVB[pass.pass], 0, sizeof(SSpriteVertex));
            // Two triangles a quad, so 10 quads make 20 primitives.
            d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, block->dwNumQuads[pass.pass] * 2);
        }
    }
    states.End();
}

// The quad moves at the next Update, when the buffers are rewritten; Render alone still shows the
// old place.
void ESpriteMgr::SetPosition(HOBJECT object, const D3DXVECTOR3* position) {
    strSingleSprite* sprite = RecordOf(object);
    if (sprite && position) sprite->vPosition = *position;
}

void ESpriteMgr::GetPosition(HOBJECT object, D3DXVECTOR3* out) const {
    const strSingleSprite* sprite = RecordOf(object);
    if (sprite && out) *out = sprite->vPosition;
}

void ESpriteMgr::SetScale(HOBJECT object, const D3DXVECTOR3* scale) {
    strSingleSprite* sprite = RecordOf(object);
    if (sprite && scale) sprite->vScale = *scale;
}

void ESpriteMgr::GetScale(HOBJECT object, D3DXVECTOR3* out) const {
    const strSingleSprite* sprite = RecordOf(object);
    if (sprite && out) *out = sprite->vScale;
}

void ESpriteMgr::SetColour(HOBJECT object, D3DCOLOR colour) {
    strSingleSprite* sprite = RecordOf(object);
    if (sprite) sprite->dwColour = colour;
}

// The axes shape the quad only with SPRITE_FLAG_ORIENTED set; otherwise the camera's up and side
// vectors are used.
void ESpriteMgr::SetOrientation(HOBJECT object, const EOrientation* orientation) {
    strSingleSprite* sprite = RecordOf(object);
    if (!sprite || !orientation) return;
    sprite->Orientation = *orientation;
    CopyAxes(sprite);
}

void ESpriteMgr::GetOrientation(HOBJECT object, EOrientation* out) const {
    const strSingleSprite* sprite = RecordOf(object);
    if (sprite && out) *out = sprite->Orientation;
}

// Replaces the whole word, so flags to be kept, SPRITE_FLAG_SHOWN among them, have to be passed
// again.
void ESpriteMgr::SetFlags(HOBJECT object, uint32_t flags) {
    strSingleSprite* sprite = RecordOf(object);
    if (sprite) sprite->dwFlags = flags;
}

// Changes which passes take the sprite from the next Update on, but neither creates buffers for
// the block nor changes its bSkip, which AddSprite sets.
void ESpriteMgr::SetRenderFlags(HOBJECT object, uint32_t flags) {
    strSingleSprite* sprite = RecordOf(object);
    if (sprite) sprite->dwRenderFlags = flags;
}
