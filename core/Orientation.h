#pragma once
// A rotation held at once as a quaternion, its rotation matrix and the three unit axes taken from
// the matrix, so that readers never convert. Left-handed, y up, row vectors: at identity the front
// axis is +z, the side (right) axis +x and the up axis +y. Every mutator re-derives all forms and
// does nothing when given a null pointer.
#include "platform/d3dx/D3DXMath.h"

class EOrientation {
public:
    EOrientation();
    explicit EOrientation(const float* direction);
    EOrientation(float yaw, float pitch, float roll);

    // Matrix from the quaternion; front, side and up are its rows 3, 1 and 2.
    void UpdateFromQuaternion();
    void SetQuaternion(const D3DXQUATERNION* q);
    // Roll about z first, then pitch about x, then yaw about y (radians).
    void SetYawPitchRoll(float yaw, float pitch, float roll);
    // This rotation followed by the other's.
    void Multiply(const EOrientation* other);
    // This rotation followed by a turn about a world-space axis.
    void RotateAxis(const float* axis, float angle);
    void SlerpTo(const D3DXQUATERNION* target, float t);
    // Front = the direction, with world up steering the side axis. The matrix is written from the
    // axes with its fourth row and column all zero, until the next mutator rebuilds it.
    void SetDirection(const float* direction);
    // As SetDirection with the given up steering the side axis; the stored up is re-derived.
    void SetDirectionAndUp(const float* direction, const float* up);
    // first = pitch, second = yaw, third = roll, each in [0, 2 pi]; nothing unless all are given.
    void GetYawPitchRoll(float* first, float* second, float* third) const;

    D3DXQUATERNION m_qRotation;
    D3DXMATRIX m_mRotation;
    float m_vFront[3];
    float m_vSide[3];
    float m_vUp[3];

private:
    void SetAxes(const D3DXVECTOR3& front, const D3DXVECTOR3& side);
    void SetNormalisedQuaternion(const D3DXQUATERNION& q);
};

// The front axis of the orientation of yaw and pitch given in degrees (roll 0): how light
// directions are written in world files and console variables.
D3DXVECTOR3 FrontFromDegrees(float yawDegrees, float pitchDegrees);
