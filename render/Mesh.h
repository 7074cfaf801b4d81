#pragma once
// The drawable instance of a shared mesh behind every mesh object: its position, rotation and
// scale, world matrix and world box, its own copy of the subset materials, one texture per subset
// with the flags that tell the passes how to draw it, and the parameter blocks kept with it.
#include <cstdint>
#include <vector>

#include "core/ObjectHandle.h"
#include "core/ObjectParams.h"
#include "core/Orientation.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/MeshMgr.h"
#include "render/RenderHandles.h"

// The block of the world keyword "path_generation".
struct PathGenerationParams {
    PathGenerationParams();

    uint8_t bEnabled;
    float fParams[3];
    int32_t iParam;
};

struct strlistameshy;

class EMesh {
public:
    EMesh();
    virtual ~EMesh();

    bool Create(const char* path);
    void Destroy();
    void SetRotation(const EOrientation* orientation);
    void GetOrientation(EOrientation* out) const;
    void SetScale(const D3DXVECTOR3* scale);
    void GetScale(D3DXVECTOR3* out) const;
    void UpdateTransform();
    void GetWorldMatrix(D3DXMATRIX* out) const;
    // A world point (the camera) in the mesh's own space, through the inverse of the matrix it is
    // drawn with.
    void EyeInObjectSpace(const D3DXVECTOR3* eye, D3DXVECTOR3* out) const;
    // The segment against the oriented box of the owner's collision copy; false without one.
    bool SegmentHitsBox(const D3DXVECTOR3* from, const D3DXVECTOR3* to) const;
    void SetRigidBodyParams(const ERigidBodyPhysicsParams* params);
    void GetRigidBodyParams(ERigidBodyPhysicsParams* out) const;
    void SetPathGenerationParams(const PathGenerationParams* params);
    void GetPathGenerationParams(PathGenerationParams* out) const;
    void SetDisappearTime(bool disappear, float time);
    void ComputeSubsetsBoundProbes();

    D3DMATERIAL9* m_pMeshMaterials;
    ID3DXBuffer* m_pMaterialsBuffer;
    ID3DXMesh* m_pMesh;
    PathGenerationParams m_PathGenerationParams;
    uint8_t m_bDisappear;
    float m_fDisappearTime;
    ERigidBodyPhysicsParams m_RigidBodyParams;
    uint8_t m_bCreated;
    uint8_t m_bSubsetTransparent[MAX_MESH_SUBSETS];
    uint8_t m_bSubsetSpecial[MAX_MESH_SUBSETS];
    char m_szFileName[256];
    HOBJECT m_hObject;
    HMESH m_hMesh;
    HTEXTURE m_hTextures[MAX_MESH_SUBSETS];
    // The mesh's nodes in the textures' user lists: leaving, it takes out only these.
    std::vector<strlistameshy*> m_TextureUsers;
    D3DXMATRIX m_mWorldMatrix;
    D3DXVECTOR3 m_vBoxMin;
    D3DXVECTOR3 m_vBoxMax;
    float m_fRadius;
    float m_fBaseRadius;
    D3DXVECTOR3 m_vWorldCorners[8];
    D3DXVECTOR3 m_vWorldMin;
    D3DXVECTOR3 m_vWorldMax;
    D3DXMATRIX m_mInverseWorld;
    float m_fMaxVertexDistSq;
    float m_fMaxVertexDist;
    float m_fScaledRadiusSq;
    uint32_t m_iNumSubsets;
    // Faces of each subset, from the attribute table, for the passes' polygon statistics.
    DWORD m_dwSubsetFaces[MAX_MESH_SUBSETS];
    D3DXVECTOR3 m_vPosition;
    D3DXVECTOR3 m_vScale;
    D3DXQUATERNION m_qBase;
    D3DXQUATERNION m_qRotation;
    // The "rotation_angles" of the world file as written: pitch, yaw, roll in degrees.
    D3DXVECTOR3 m_vRotationAngles;
    EMeshMgr::strmesh* m_pMeshRecord;

private:
    float LargestScale() const;
    // Flags 0x80 or flags2 0x10000: the inverse stays as it was while the object moves.
    bool KeepsInverse() const;
    uint8_t m_bInverseKnown;
};
