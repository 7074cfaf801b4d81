/*
 * Keeps one rotation in three forms, which are reached by two routes. Mutators that combine or
 * replace rotations compute a quaternion, pass it through SetNormalisedQuaternion and let
 * UpdateFromQuaternion derive the matrix and axes. SetDirection and SetDirectionAndUp go the other
 * way: they find a front and a side vector, from which SetAxes makes the axes, the matrix and,
 * last, the quaternion.
 */
#include "core/Orientation.h"

#include "physics/GeometryHelpers.h"

#include <initializer_list>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<EOrientation>, "EOrientation is copied as raw bytes");

namespace {

const D3DXVECTOR3 kWorldFront(0.0f, 0.0f, 1.0f);
const D3DXVECTOR3 kWorldSide(1.0f, 0.0f, 0.0f);
const D3DXVECTOR3 kWorldUp(0.0f, 1.0f, 0.0f);

// A cross product shorter than this share of its factors' lengths means (nearly) parallel factors,
// whose side axis would be noise or zero.
constexpr float kParallelSinSq = 1e-8f;

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 r;
    return *D3DXVec3Cross(&r, &a, &b);
}

// The squared length of a cross product is both squared lengths times the squared sine of the
// angle, so 1e-8 means a sine of 0.0001, about 0.006 degrees. A zero vector also counts as
// parallel, since 0 <= 0.
bool NearlyParallel(const D3DXVECTOR3& cross, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVec3LengthSq(&cross) <= kParallelSinSq * D3DXVec3LengthSq(&a) * D3DXVec3LengthSq(&b);
}

// The direction as the front axis; a zero direction looks along +z.
D3DXVECTOR3 FrontFrom(const float* direction) {
    const D3DXVECTOR3 front(direction);
    return D3DXVec3LengthSq(&front) > 0.0f ? front : kWorldFront;
}

// side = hint x front; when the hint is parallel to the front, world up steers instead, and for a
// vertical front the side is world +x.
D3DXVECTOR3 SideFrom(const D3DXVECTOR3& hint, const D3DXVECTOR3& front) {
    for (const D3DXVECTOR3& h : {hint, kWorldUp}) {
        // The order fixes the sign: up (0,1,0) x front (0,0,1) is (1,0,0), the right side;
        // swapped, it would point left.
        const D3DXVECTOR3 side = Cross(h, front);
        if (!NearlyParallel(side, h, front)) {
            return side;
        }
    }
    return kWorldSide;
}

void Store(float* out, const D3DXVECTOR3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

D3DXVECTOR3 NormalisedRow(const D3DXMATRIX& m, int row) {
    const D3DXVECTOR3 v(m.m[row][0], m.m[row][1], m.m[row][2]);
    D3DXVECTOR3 r;
    return *D3DXVec3Normalize(&r, &v);
}

}

EOrientation::EOrientation() : m_vFront{}, m_vSide{}, m_vUp{} {
    D3DXQuaternionIdentity(&m_qRotation);
    UpdateFromQuaternion();
}

// Delegating first leaves the identity when the direction is null, because SetDirection then
// returns without writing.
EOrientation::EOrientation(const float* direction) : EOrientation() { SetDirection(direction); }

EOrientation::EOrientation(float yaw, float pitch, float roll) : EOrientation() { SetYawPitchRoll(yaw, pitch, roll); }

// With row vectors, a unit axis times the matrix is one of its rows: (0,0,1) picks row index 2,
// the front.
void EOrientation::UpdateFromQuaternion() {
    D3DXMatrixRotationQuaternion(&m_mRotation, &m_qRotation);
    Store(m_vFront, NormalisedRow(m_mRotation, 2));
    Store(m_vSide, NormalisedRow(m_mRotation, 0));
    Store(m_vUp, NormalisedRow(m_mRotation, 1));
}

// Leaves the matrix and axes as they are; each caller brings them into line itself.
void EOrientation::SetNormalisedQuaternion(const D3DXQUATERNION& q) {
    // Renormalised on every change so that rounding never builds up into a scaled matrix; a zero
    // quaternion has no rotation to keep and becomes the identity.
    D3DXQuaternionNormalize(&m_qRotation, &q);
    if (m_qRotation == D3DXQUATERNION()) {
        D3DXQuaternionIdentity(&m_qRotation);
    }
}

void EOrientation::SetQuaternion(const D3DXQUATERNION* q) {
    if (!q) {
        return;
    }
    SetNormalisedQuaternion(*q);
    UpdateFromQuaternion();
}

void EOrientation::SetYawPitchRoll(float yaw, float pitch, float roll) {
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
    SetNormalisedQuaternion(q);
    UpdateFromQuaternion();
}

void EOrientation::Multiply(const EOrientation* other) {
    if (!other) {
        return;
    }
    D3DXQUATERNION q;
    // The product goes to a local first, so other may be this same object.
    D3DXQuaternionMultiply(&q, &m_qRotation, &other->m_qRotation);
    SetNormalisedQuaternion(q);
    UpdateFromQuaternion();
}

void EOrientation::RotateAxis(const float* axis, float angle) {
    if (!axis) {
        return;
    }
    const D3DXVECTOR3 a(axis);
    D3DXQUATERNION r;
    D3DXQuaternionRotationAxis(&r, &a, angle);
    D3DXQUATERNION q;
    // The turn is the second factor, which makes the axis a world one; swapped, the axis would
    // turn with the object.
    D3DXQuaternionMultiply(&q, &m_qRotation, &r);
    SetNormalisedQuaternion(q);
    UpdateFromQuaternion();
}

void EOrientation::SlerpTo(const D3DXQUATERNION* target, float t) {
    if (!target) {
        return;
    }
    D3DXQUATERNION q;
    // Repeated calls with a fixed t close in on a target without landing on it: t = 0.5 takes a 90
    // degree gap to 45, then to 22.5.
    D3DXQuaternionSlerp(&q, &m_qRotation, target, t);
    SetNormalisedQuaternion(q);
    UpdateFromQuaternion();
}

void EOrientation::SetDirection(const float* direction) {
    if (!direction) {
        return;
    }
    const D3DXVECTOR3 front = FrontFrom(direction);
    SetAxes(front, SideFrom(kWorldUp, front));
}

void EOrientation::SetDirectionAndUp(const float* direction, const float* up) {
    if (!direction || !up) {
        return;
    }
    const D3DXVECTOR3 front = FrontFrom(direction);
    SetAxes(front, SideFrom(D3DXVECTOR3(up), front));
}

void EOrientation::SetAxes(const D3DXVECTOR3& front, const D3DXVECTOR3& side) {
    // Computed from front and side, not taken from the caller's hint, which may lean towards the
    // front. (0,0,1) x (1,0,0) gives (0,1,0).
    const D3DXVECTOR3 up = Cross(front, side);
    D3DXVECTOR3 f, s, u;
    D3DXVec3Normalize(&f, &front);
    D3DXVec3Normalize(&s, &side);
    D3DXVec3Normalize(&u, &up);
    Store(m_vFront, f);
    Store(m_vSide, s);
    Store(m_vUp, u);
    m_mRotation = D3DXMATRIX(s.x, s.y, s.z, 0.0f, u.x, u.y, u.z, 0.0f, f.x, f.y, f.z, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &m_mRotation);
    SetNormalisedQuaternion(q);
}

void EOrientation::GetYawPitchRoll(float* first, float* second, float* third) const {
    if (!first || !second || !third) {
        return;
    }
    MatrixToYawPitchRoll(&m_mRotation, first, second, third);
}

D3DXVECTOR3 FrontFromDegrees(float yawDegrees, float pitchDegrees) {
    const float toRadians = 3.1415927f / 180.0f;
    // Positive yaw turns from +z towards +x and positive pitch tips downwards: (90, 0) gives
    // (1,0,0) and (0, 90) gives (0,-1,0), up to rounding.
    const EOrientation o(yawDegrees * toRadians, pitchDegrees * toRadians, 0.0f);
    return D3DXVECTOR3(o.m_vFront[0], o.m_vFront[1], o.m_vFront[2]);
}
