#pragma once
// Sprite objects: camera-facing textured quads grouped by texture in blocks of 128, so that the
// sprites of one texture and one blending mode are drawn with one draw call.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx/D3DXMath.h"
#include "platform/win32/Win32Types.h"
#include "render/RenderHandles.h"

const int MAX_SINGLE_SPRITES = 128;
const int SPRITE_BLOCK_TABLE_SIZE = 1024;

// Bits of an object's flags and flags2 that the sprite manager reads.
enum : uint32_t {
    SPRITE_FLAG_SHOWN = 0x1,
    SPRITE_FLAG_ORIENTED = 0x2,
    SPRITE_FLAG_TEST_EVERY_FRAME = 0x100,
    SPRITE_FLAG_NO_DEPTH_TEST = 0x800,
    SPRITE_RENDER_ADDITIVE = 0x1,
    SPRITE_RENDER_MULTIPLY = 0x2,
    SPRITE_RENDER_SKIP_BLOCK = 0x10,
    SPRITE_RENDER_FAR = 0x20,
    SPRITE_RENDER_GROW_WITH_DISTANCE = 0x400,
};

// The three blending passes, each with a buffer of its own in every block.
enum { SPRITE_PASS_ADDITIVE = 0, SPRITE_PASS_MULTIPLY = 1, SPRITE_PASS_NORMAL = 2, SPRITE_PASSES = 3 };

struct strSprites;

struct strSingleSprite {
    HOBJECT hOwner = nullptr;
    D3DXVECTOR3 vPosition;
    D3DXVECTOR3 vScale;
    EOrientation Orientation;
    D3DCOLOR dwColour = 0;
    bool bInUse = false;
    D3DXVECTOR3 vFront;
    D3DXVECTOR3 vUp;
    D3DXVECTOR3 vSide;
    uint32_t dwFlags = 0;
    uint32_t dwRenderFlags = 0;
    float fVisibilityTimer = 0.0f;
    bool bVisible = false;
    strSprites* pBlock = nullptr;
};

struct strSprites {
    bool bSkip = false;
    HTEXTURE hTexture = 0;
    strSingleSprite Sprites[MAX_SINGLE_SPRITES];
    uint32_t dwNumLive = 0;
    uint32_t dwNumQuads[SPRITE_PASSES] = {};
    // AdditiveVB, MultiplyVB and NormalVB.
    IDirect3DVertexBuffer9* pVB[SPRITE_PASSES] = {};
    strSprites* pPrev = nullptr;
    strSprites* pNext = nullptr;
};

class ESpriteMgr {
public:
    virtual ~ESpriteMgr() = default;
    void Init();
    void Update();
    void Render();
    void DeleteAll();
    void UpdateVisibility();
    void FillVertexBuffers();
    // Gives a sprite object its record (the object's sprite record and renderable point to it);
    // with the texture's block full both stay null.
    void AddSprite(HOBJECT object, const EObjectDesc* desc);
    void DeleteSprite(HOBJECT object);
    void SetPosition(HOBJECT object, const D3DXVECTOR3* position);
    void GetPosition(HOBJECT object, D3DXVECTOR3* out) const;
    void SetScale(HOBJECT object, const D3DXVECTOR3* scale);
    void GetScale(HOBJECT object, D3DXVECTOR3* out) const;
    void SetColour(HOBJECT object, D3DCOLOR colour);
    void SetOrientation(HOBJECT object, const EOrientation* orientation);
    void GetOrientation(HOBJECT object, EOrientation* out) const;
    void SetFlags(HOBJECT object, uint32_t flags);
    void SetRenderFlags(HOBJECT object, uint32_t flags);

    const strSprites* GetBlocks() const { return m_pBlocks; }
    const strSprites* GetBlock(HTEXTURE texture) const;
    bool IsEnabled() const { return m_bEnabled; }

private:
    strSprites* m_pBlocks = nullptr;
    strSprites* m_pBlockTable[SPRITE_BLOCK_TABLE_SIZE] = {};
    float m_fFrameTime = 0.0f;
    D3DXVECTOR3 m_vCameraPosition{0, 0, 0};
    D3DXVECTOR3 m_vCameraUp{0, 1, 0};
    D3DXVECTOR3 m_vCameraSide{1, 0, 0};
    D3DXVECTOR3 m_vCameraFront{0, 0, 1};
    float m_fFarPlane = 0.0f;
    bool m_bEnabled = false;
};

extern ESpriteMgr SpriteMgr;
