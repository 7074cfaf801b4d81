// What the traffic manager's files share: the vector helpers, the model heading, the bodies' flags,
// the current profile's difficulty and the contact test. Included only by RuchMgr, RuchPolice and
// RuchTrucks.
#pragma once

#include <cmath>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "game/ProfileMgr.h"
#include "physics/PhysXEngineMgr.h"

namespace {

const float kPi = 3.14159265f;
const uint32_t kBodyFlags = 0x400081;
const D3DXVECTOR3 kWorldUp(0, 1, 0);

inline float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
inline float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Normalising a vector of length 0 divides by 1.
inline D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
    const float l = Length(v);
    return v / (l > 0.0f ? l : 1.0f);
}
inline D3DXVECTOR3 Flat(D3DXVECTOR3 v) {
    v.y = 0;
    return v;
}
inline D3DXVECTOR3 FlatUnit(const D3DXVECTOR3& v) { return Unit(Flat(v)); }
inline D3DXVECTOR3 Vec(const float* f) { return D3DXVECTOR3(f[0], f[1], f[2]); }

// The heading orientation of a truck or a placed car: built from the direction, turned a quarter
// about world up so the model's negative x runs along the direction.
inline EOrientation HeadingAlong(const D3DXVECTOR3& direction) {
    EOrientation h(&direction.x);
    h.RotateAxis(&kWorldUp.x, kPi / 2);
    return h;
}

inline strProfile* Profile() { return ProfileMgr.m_pProfile; }
inline int Difficulty() { return Profile() ? Profile()->iDifficulty : 0; }

inline bool Overlap(HOBJECT a, HOBJECT b, D3DXVECTOR3* point) {
    if (!a || !b) return false;
    return PhysXEngineMgr.ObjectsOverlap(a, b, point);
}

}
