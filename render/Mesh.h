#pragma once
// The drawable instance of a shared mesh behind every mesh object: its position, rotation and
// scale, world matrix and world box, and the parameter blocks kept with it. Until shared meshes are
// loaded, an instance is made from any existing file and takes a unit box as its shape.
#include <cstdint>

#include "core/ObjectParams.h"
#include "core/Orientation.h"
#include "platform/d3dx/D3DXMath.h"

class EObject;
typedef EObject* HOBJECT;

// The block of the world keyword "path_generation".
struct PathGenerationParams {
    PathGenerationParams();

    uint8_t bEnabled;
    float fParams[3];
    int32_t iParam;
};

class EMesh {
public:
    EMesh();
    virtual ~EMesh() = default;

    bool Create(const char* path);
    void Destroy();
    void SetRotation(const EOrientation* orientation);
    void GetOrientation(EOrientation* out) const;
    void SetScale(const D3DXVECTOR3* scale);
    void GetScale(D3DXVECTOR3* out) const;
    void UpdateTransform();
    void GetWorldMatrix(D3DXMATRIX* out) const;
    void SetRigidBodyParams(const ERigidBodyPhysicsParams* params);
    void GetRigidBodyParams(ERigidBodyPhysicsParams* out) const;
    void SetPathGenerationParams(const PathGenerationParams* params);
    void GetPathGenerationParams(PathGenerationParams* out) const;

    PathGenerationParams m_PathGenerationParams;
    ERigidBodyPhysicsParams m_RigidBodyParams;
    uint8_t m_bCreated;
    char m_szFileName[256];
    HOBJECT m_hObject;
    D3DXMATRIX m_mWorldMatrix;
    D3DXVECTOR3 m_vBoxMin;
    D3DXVECTOR3 m_vBoxMax;
    float m_fRadius;
    float m_fBaseRadius;
    D3DXVECTOR3 m_vWorldCorners[8];
    D3DXVECTOR3 m_vWorldMin;
    D3DXVECTOR3 m_vWorldMax;
    D3DXVECTOR3 m_vPosition;
    D3DXVECTOR3 m_vScale;
    D3DXQUATERNION m_qBase;
    D3DXQUATERNION m_qRotation;
};
