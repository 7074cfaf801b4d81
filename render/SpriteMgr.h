#pragma once
// Sprite objects: camera-facing quads whose records the sprite manager keeps. The records are held
// in one fixed pool so far; drawing them comes with the sprite renderer.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "platform/d3dx/D3DXMath.h"
#include "platform/win32/Win32Types.h"

const int MAX_SPRITE_RECORDS = 256;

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
};

class ESpriteMgr {
public:
    virtual ~ESpriteMgr() = default;
    void Init() {}
    void Update() {}
    void Render() {}
    void DeleteAll() {}
    // Gives a sprite object its record (the object's sprite record and renderable point to it);
    // with every record in use both stay null.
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

private:
    strSingleSprite m_Sprites[MAX_SPRITE_RECORDS];
};

extern ESpriteMgr SpriteMgr;
