#include "render/SpriteMgr.h"

#include "core/Object.h"
#include "core/Settings.h"

namespace {

strSingleSprite* RecordOf(HOBJECT object) {
    if (!object || !object->m_pSprite || !object->m_pSprite->bInUse) return nullptr;
    return object->m_pSprite;
}

void CopyAxes(strSingleSprite* sprite) {
    sprite->vFront = D3DXVECTOR3(sprite->Orientation.m_vFront);
    sprite->vUp = D3DXVECTOR3(sprite->Orientation.m_vUp);
    sprite->vSide = D3DXVECTOR3(sprite->Orientation.m_vSide);
}

}

void ESpriteMgr::AddSprite(HOBJECT object, const EObjectDesc* desc) {
    if (!object || !desc || !Settings.DrawSprites) return;
    object->m_pSprite = nullptr;
    object->m_pRenderable = nullptr;
    for (strSingleSprite& sprite : m_Sprites) {
        if (sprite.bInUse) continue;
        sprite.bInUse = true;
        sprite.hOwner = object;
        sprite.dwFlags = desc->dwFlags;
        sprite.dwRenderFlags = desc->dwFlags2;
        sprite.vPosition = desc->vPosition;
        sprite.vScale = desc->vScale;
        sprite.Orientation = desc->Orientation;
        CopyAxes(&sprite);
        sprite.dwColour = 0xFFFFFFFF;
        object->m_pSprite = &sprite;
        object->m_pRenderable = &sprite;
        return;
    }
}

void ESpriteMgr::DeleteSprite(HOBJECT object) {
    strSingleSprite* sprite = RecordOf(object);
    if (!sprite) return;
    sprite->bInUse = false;
    sprite->hOwner = nullptr;
}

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

void ESpriteMgr::SetFlags(HOBJECT object, uint32_t flags) {
    strSingleSprite* sprite = RecordOf(object);
    if (sprite) sprite->dwFlags = flags;
}

void ESpriteMgr::SetRenderFlags(HOBJECT object, uint32_t flags) {
    strSingleSprite* sprite = RecordOf(object);
    if (sprite) sprite->dwRenderFlags = flags;
}
