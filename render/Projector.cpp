/*
 * Keeps a projector's texture record and matrices in step with the object it belongs to. Create
 * looks up the texture and sets a cone-shaped projection; Recalculate later replaces that
 * projection and builds the view from the object's position and axes. Both also write the
 * half-cone cosine back into the object, and without an object they leave the matrices as they
 * were.
 */
#include "render/Projector.h"

#include <cmath>

#include "core/Helpers.h"
#include "core/Object.h"
#include "render/Renderer.h"

namespace {

const float kPi = 3.14159265358979f;
const float kNear = 1.0f;

}

bool EProjector::Create(const char* textureName) {
    Trace("EProjector::Create");
    SetTexture(textureName);
    if (m_hObject) {
        D3DXMatrixPerspectiveFovLH(&m_mProjection, m_hObject->m_fCone, 1.0f, kNear, m_hObject->m_fRange);
        m_hObject->m_fCosHalfCone = std::cos(m_hObject->m_fCone * 0.5f);
        // Radians to degrees: a cone of 1.5708 gives about 90.
        m_fConeDegrees = m_hObject->m_fCone * 180.0f / kPi;
    }
    m_bCreated = true;
    Trace("EProjector::Create exit");
    return m_bCreated;
}

void EProjector::Release() { m_bCreated = false; }

void EProjector::SetTexture(const char* textureName) {
    // A null or empty name keeps the texture already set.
    if (!textureName || !textureName[0]) return;
    BoundedCopy(m_szTextureName, sizeof m_szTextureName, textureName);
    m_pTextureRecord = Renderer.GetTextureRecord(Renderer.CreateTexture(m_szTextureName));
}

// From the first recalculation on the light projects orthographically, a box of the projector's
// width and height and its range deep.
void EProjector::Recalculate() {
    Trace("EProjector::Recalculate");
    HOBJECT o = m_hObject;
    if (o) {
        const EOrientation& orientation = o->m_Orientation;
        const D3DXVECTOR3 front(orientation.m_vFront);
        o->m_vProjectorDirection = front;
        D3DXMatrixOrthoLH(&m_mProjection, o->m_fProjectorWidth, o->m_fProjectorHeight, kNear, o->m_fRange);
        o->m_fCosHalfCone = std::cos(o->m_fCone * 0.5f);
        // The look-at matrix takes a point to face, not a direction.
        const D3DXVECTOR3 at = o->m_vPosition + front;
        const D3DXVECTOR3 up(orientation.m_vUp);
        D3DXMatrixLookAtLH(&m_mView, &o->m_vPosition, &at, &up);
    }
    Trace("EProjector::Recalculate exit");
}
