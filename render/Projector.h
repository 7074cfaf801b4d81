#pragma once
// The projector light behind a projector object: the texture it projects along its front axis and
// the light's view and projection matrices, which the lit passes read.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "platform/d3dx/D3DXMath.h"

struct strtexture;

class EProjector {
public:
    virtual ~EProjector() = default;

    bool Create(const char* textureName);
    void Release();
    void Recalculate();
    void SetTexture(const char* textureName);

    strtexture* m_pTextureRecord = nullptr;
    char m_szTextureName[256] = {};
    HOBJECT m_hObject = nullptr;
    D3DXMATRIX m_mProjection;
    D3DXMATRIX m_mView;
    bool m_bCreated = false;
    float m_fConeDegrees = 0.0f;
    // The world file's "shadow_map_size" and "rotation_angles" (pitch, yaw, roll in degrees) as written.
    int32_t m_iTextureSize = 256;
    float m_vRotationAngles[3] = {};
};
