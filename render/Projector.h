#pragma once
// The projector light behind a projector object: its projected texture and texture size. The
// projection itself is built with the projector passes.
#include <cstdint>

#include "core/ObjectHandle.h"

class EProjector {
public:
    virtual ~EProjector() = default;

    bool Create(const char* textureName);
    void Release();
    void Recalculate() {}
    void SetTexture(const char* textureName);

    HOBJECT m_hObject = nullptr;
    char m_szTexture[128] = {};
    int32_t m_iTextureSize = 256;
    bool m_bCreated = false;
    // The world file's "rotation_angles" (pitch, yaw, roll) and "cone" as written, in degrees.
    float m_vRotationAngles[3] = {};
    float m_fConeDegrees = 0.0f;
};
