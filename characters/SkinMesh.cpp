#include "characters/SkinMesh.h"

#include "core/Helpers.h"

ESkinMesh::ESkinMesh() {
    m_hObject = nullptr;
    m_bCreated = false;
    m_vScale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    m_pPhysicsPosition = nullptr;
    m_fBoundingRadius = 64.0f;
    D3DXMatrixIdentity(&m_mWorld);
}

bool ESkinMesh::Create(const char* modelName) {
    if (!modelName || !modelName[0] || !FileExists(modelName)) return false;
    m_bCreated = true;
    return true;
}

void ESkinMesh::Destroy() { m_bCreated = false; }

void ESkinMesh::RebuildWorld() {
    D3DXMatrixTransformation(&m_mWorld, nullptr, nullptr, &m_vScale, nullptr, &m_Orientation.m_qRotation, &m_vPosition);
}

void ESkinMesh::SetPosition(const D3DXVECTOR3* position) {
    if (!position) return;
    m_vPosition = *position;
    RebuildWorld();
}

void ESkinMesh::SetOrientation(const EOrientation* orientation) {
    if (!orientation) return;
    m_Orientation = *orientation;
    RebuildWorld();
}

void ESkinMesh::SetScale(const D3DXVECTOR3* scale) {
    if (!scale) return;
    m_vScale = *scale;
    RebuildWorld();
}

bool ESkinMesh::GetSocketTransform(const char*, D3DXVECTOR3*, EOrientation*) { return false; }

void ESkinMesh::PlayAnimation(const char*, bool, float) {}
