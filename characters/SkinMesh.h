#pragma once
// The skinned-mesh instance behind a skinned-mesh object: its own position, orientation and scale
// and the animation it plays. Until skinned models are loaded, an instance is made from any
// existing model file, has no sockets and finishes every animation at once.
#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/EffectMgr.h"
#include "render/RenderHandles.h"

struct strPhysicsPosition {
    D3DXVECTOR3 vPosition;
};

class ESkinMesh {
public:
    ESkinMesh();
    virtual ~ESkinMesh() { Destroy(); }

    bool Create(const char* modelName);
    void Destroy();
    void SetPosition(const D3DXVECTOR3* position);
    void SetOrientation(const EOrientation* orientation);
    void SetScale(const D3DXVECTOR3* scale);
    bool GetSocketTransform(const char* socket, D3DXVECTOR3* position, EOrientation* orientation);
    void PlayAnimation(const char* animation, bool loop, float blendTime);
    bool IsAnimationFinished() const { return true; }
    void Update() {}
    void UpdateBoneMatrices() {}
    // One subset drawn with the technique the sky-lit pass has begun; skinned geometry comes with
    // the model loader, so there is nothing to draw yet.
    void Render(HTEXTURE, int, HEFFECT) {}

    HOBJECT m_hObject;
    bool m_bCreated;
    D3DXVECTOR3 m_vPosition;
    EOrientation m_Orientation;
    D3DXVECTOR3 m_vScale;
    D3DXVECTOR3 m_vRotationAngles;
    strPhysicsPosition* m_pPhysicsPosition;
    float m_fBoundingRadius;
    D3DXMATRIX m_mWorld;

private:
    void RebuildWorld();
};
