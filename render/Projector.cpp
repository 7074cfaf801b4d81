#include "render/Projector.h"

#include "core/Helpers.h"

bool EProjector::Create(const char* textureName) {
    if (!textureName || !textureName[0]) return false;
    BoundedCopy(m_szTexture, sizeof m_szTexture, textureName);
    m_bCreated = true;
    return true;
}

void EProjector::Release() { m_bCreated = false; }

void EProjector::SetTexture(const char* textureName) {
    if (textureName) BoundedCopy(m_szTexture, sizeof m_szTexture, textureName);
}
