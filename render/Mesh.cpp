#include "render/Mesh.h"

#include <cmath>

#include "core/Helpers.h"
#include "core/Object.h"
#include "physics/CollisionMgr.h"
#include "physics/IntersectSegment.h"

namespace {
const float kPi = 3.14159265358979f;
const float kDegToRad = kPi / 180.0f;
}

PathGenerationParams::PathGenerationParams() {
    bEnabled = 0;
    fParams[0] = 96.0f;
    fParams[1] = 32.0f;
    fParams[2] = 1536.0f;
    iParam = 2000;
}

EMesh::EMesh() {
    m_bCreated = 0;
    m_szFileName[0] = '\0';
    m_hObject = nullptr;
    D3DXMatrixIdentity(&m_mWorldMatrix);
    m_fRadius = 0.0f;
    m_fBaseRadius = 0.0f;
    m_vScale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    D3DXQuaternionIdentity(&m_qBase);
    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.0f, kPi / 2.0f, 0.0f);
    D3DXQuaternionRotationMatrix(&m_qRotation, &rotation);
}

bool EMesh::Create(const char* path) {
    if (!path || !path[0] || !FileExists(path)) return false;
    BoundedCopy(m_szFileName, sizeof m_szFileName, path);
    m_vBoxMin = D3DXVECTOR3(-1.0f, -1.0f, -1.0f);
    m_vBoxMax = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    m_fBaseRadius = std::sqrt(3.0f);
    m_fRadius = m_fBaseRadius;
    if (m_hObject) m_hObject->m_fRange = m_fRadius;
    m_bCreated = 1;
    m_vScale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    return true;
}

void EMesh::Destroy() { m_bCreated = 0; }

void EMesh::SetRotation(const EOrientation* orientation) {
    if (!orientation) return;
    m_qBase = orientation->m_qRotation;
    UpdateTransform();
}

void EMesh::GetOrientation(EOrientation* out) const {
    if (out) out->SetQuaternion(&m_qRotation);
}

void EMesh::SetScale(const D3DXVECTOR3* scale) {
    if (!scale) return;
    m_vScale = *scale;
    float largest = std::fabs(scale->x);
    if (std::fabs(scale->y) > largest) largest = std::fabs(scale->y);
    if (std::fabs(scale->z) > largest) largest = std::fabs(scale->z);
    m_fRadius = m_fBaseRadius * largest;
    UpdateTransform();
}

void EMesh::GetScale(D3DXVECTOR3* out) const {
    if (out) *out = m_vScale;
}

void EMesh::UpdateTransform() {
    if (!m_hObject) return;
    m_vPosition = m_hObject->m_vPosition;
    const float* angles = m_hObject->m_fActionRotation;
    if (angles[0] != 0.0f || angles[1] != 0.0f || angles[2] != 0.0f) {
        EOrientation turned;
        turned.SetQuaternion(&m_qBase);
        const D3DXVECTOR3 front(turned.m_vFront);
        const D3DXVECTOR3 side(turned.m_vSide);
        const D3DXVECTOR3 up(turned.m_vUp);
        turned.RotateAxis(front, angles[0] * kDegToRad);
        turned.RotateAxis(side, angles[1] * kDegToRad);
        turned.RotateAxis(up, angles[2] * kDegToRad);
        m_qRotation = turned.m_qRotation;
    } else {
        m_qRotation = m_qBase;
    }
    m_hObject->m_Orientation.SetQuaternion(&m_qRotation);
    D3DXMatrixTransformation(&m_mWorldMatrix, nullptr, nullptr, &m_vScale, nullptr, &m_qRotation, &m_vPosition);
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 corner((i & 1) ? m_vBoxMax.x : m_vBoxMin.x, (i & 2) ? m_vBoxMax.y : m_vBoxMin.y,
                                 (i & 4) ? m_vBoxMax.z : m_vBoxMin.z);
        D3DXVec3TransformCoord(&m_vWorldCorners[i], &corner, &m_mWorldMatrix);
        if (i == 0) {
            m_vWorldMin = m_vWorldCorners[0];
            m_vWorldMax = m_vWorldCorners[0];
            continue;
        }
        const D3DXVECTOR3& c = m_vWorldCorners[i];
        m_vWorldMin = D3DXVECTOR3(std::fmin(m_vWorldMin.x, c.x), std::fmin(m_vWorldMin.y, c.y), std::fmin(m_vWorldMin.z, c.z));
        m_vWorldMax = D3DXVECTOR3(std::fmax(m_vWorldMax.x, c.x), std::fmax(m_vWorldMax.y, c.y), std::fmax(m_vWorldMax.z, c.z));
    }
    IntersectSegment.RefreshObject(m_hObject);
    CollisionMgr.UpdateObject(m_hObject);
}

void EMesh::GetWorldMatrix(D3DXMATRIX* out) const {
    if (out) *out = m_mWorldMatrix;
}

void EMesh::SetRigidBodyParams(const ERigidBodyPhysicsParams* params) {
    if (params) m_RigidBodyParams = *params;
}

void EMesh::GetRigidBodyParams(ERigidBodyPhysicsParams* out) const {
    if (out) *out = m_RigidBodyParams;
}

void EMesh::SetPathGenerationParams(const PathGenerationParams* params) {
    if (params) m_PathGenerationParams = *params;
}

void EMesh::GetPathGenerationParams(PathGenerationParams* out) const {
    if (out) *out = m_PathGenerationParams;
}
