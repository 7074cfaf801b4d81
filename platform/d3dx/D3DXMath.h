/*
 * Supplies small value types made of consecutive floats, plus free functions that work on them
 * through pointers. Component-wise operators and short formulas are inline, while matrix
 * arithmetic, normalising, transforms and the builders of rotations, views and projections are
 * declared for linking. A typical path builds scaling, rotation and translation matrices, joins
 * them by multiplication in the order they apply, and passes the product to a vector transform.
 * Rotations can instead be gathered as quaternions, which combine in the same left-to-right order,
 * and turned into a matrix at the end. Functions that produce a value take the destination first
 * and return it, so calls can nest, but the matrix inverse and the plane intersection can return
 * null and need a check first.
 */
#pragma once
// D3DX vector, matrix, quaternion and plane math: row vectors (v * M), left-handed, radians.
// Default construction zero-fills, so a value is never read uninitialised.
#include "platform/d3d9/D3D9Types.h"

#include <cmath>

struct D3DXMATRIX;

struct D3DXVECTOR2 {
    float x, y;

    D3DXVECTOR2() : x(0.0f), y(0.0f) {}
    // Reads two floats from p with no null check. Being explicit, it keeps a bare float pointer
    // from turning into a vector unnoticed.
    explicit D3DXVECTOR2(const float* p) : x(p[0]), y(p[1]) {}
    D3DXVECTOR2(float fx, float fy) : x(fx), y(fy) {}

    // Lets the vector be passed as a float array and subscripted, so v[1] is y. This depends on
    // the floats staying adjacent and in order, and the pointer is valid only as long as the
    // vector.
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) {
        x += v.x;
        y += v.y;
        return *this;
    }
    D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    D3DXVECTOR2& operator*=(float f) {
        x *= f;
        y *= f;
        return *this;
    }
    // One division and two multiplications, so the last bit can differ from dividing each
    // component. A zero f makes inv infinite: (4, 0) becomes (infinity, NaN).
    D3DXVECTOR2& operator/=(float f) {
        const float inv = 1.0f / f;
        x *= inv;
        y *= inv;
        return *this;
    }

    D3DXVECTOR2 operator+() const { return *this; }
    D3DXVECTOR2 operator-() const { return D3DXVECTOR2(-x, -y); }
    D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x + v.x, y + v.y); }
    D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x - v.x, y - v.y); }
    D3DXVECTOR2 operator*(float f) const { return D3DXVECTOR2(x * f, y * f); }
    D3DXVECTOR2 operator/(float f) const {
        const float inv = 1.0f / f;
        return D3DXVECTOR2(x * inv, y * inv);
    }
    friend D3DXVECTOR2 operator*(float f, const D3DXVECTOR2& v) { return v * f; }

    // Exact comparison with no tolerance: results that differ by rounding are unequal, a NaN
    // component makes a vector unequal to itself, and 0.0 equals -0.0.
    bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};

// Adds no data to D3DVECTOR, so a pointer to this type can be handed to code expecting the base. A
// new field or virtual method would change the size and break arrays shared as D3DVECTOR.
struct D3DXVECTOR3 : public D3DVECTOR {
    D3DXVECTOR3() : D3DVECTOR{0.0f, 0.0f, 0.0f} {}
    explicit D3DXVECTOR3(const float* p) : D3DVECTOR{p[0], p[1], p[2]} {}
    // Left implicit so that a plain D3DVECTOR can be used directly in these operators and wherever
    // a const D3DXVECTOR3 reference is taken.
    D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}
    D3DXVECTOR3(float fx, float fy, float fz) : D3DVECTOR{fx, fy, fz} {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    D3DXVECTOR3& operator*=(float f) {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    D3DXVECTOR3& operator/=(float f) {
        const float inv = 1.0f / f;
        x *= inv;
        y *= inv;
        z *= inv;
        return *this;
    }

    D3DXVECTOR3 operator+() const { return *this; }
    D3DXVECTOR3 operator-() const { return D3DXVECTOR3(-x, -y, -z); }
    D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x + v.x, y + v.y, z + v.z); }
    D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x - v.x, y - v.y, z - v.z); }
    D3DXVECTOR3 operator*(float f) const { return D3DXVECTOR3(x * f, y * f, z * f); }
    D3DXVECTOR3 operator/(float f) const {
        const float inv = 1.0f / f;
        return D3DXVECTOR3(x * inv, y * inv, z * inv);
    }
    friend D3DXVECTOR3 operator*(float f, const D3DXVECTOR3& v) { return v * f; }

    bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};

// Homogeneous vector, and the output type of D3DXVec3Transform, which needs room for the w that a
// projection produces.
struct D3DXVECTOR4 {
    float x, y, z, w;

    D3DXVECTOR4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    explicit D3DXVECTOR4(const float* p) : x(p[0]), y(p[1]), z(p[2]), w(p[3]) {}
    // Extends a 3D vector with a chosen w: 1 makes a point that a matrix can translate, 0 a
    // direction that translation leaves alone.
    D3DXVECTOR4(const D3DVECTOR& v, float fw) : x(v.x), y(v.y), z(v.z), w(fw) {}
    D3DXVECTOR4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    D3DXVECTOR4& operator*=(float f) {
        x *= f;
        y *= f;
        z *= f;
        w *= f;
        return *this;
    }
    // Divides w as well. Since f is passed by value, v /= v.w works even though w is overwritten:
    // (2, 4, 6, 2) becomes (1, 2, 3, 1).
    D3DXVECTOR4& operator/=(float f) {
        const float inv = 1.0f / f;
        return *this *= inv;
    }

    D3DXVECTOR4 operator+() const { return *this; }
    D3DXVECTOR4 operator-() const { return D3DXVECTOR4(-x, -y, -z, -w); }
    D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return D3DXVECTOR4(x + v.x, y + v.y, z + v.z, w + v.w); }
    D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return D3DXVECTOR4(x - v.x, y - v.y, z - v.z, w - v.w); }
    D3DXVECTOR4 operator*(float f) const { return D3DXVECTOR4(x * f, y * f, z * f, w * f); }
    D3DXVECTOR4 operator/(float f) const {
        const float inv = 1.0f / f;
        return *this * inv;
    }
    friend D3DXVECTOR4 operator*(float f, const D3DXVECTOR4& v) { return v * f; }

    bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};

// Adds no fields to D3DMATRIX, so either type can be viewed as the other. With row vectors, the
// translation sits in the fourth row, _41 to _43.
struct D3DXMATRIX : public D3DMATRIX {
    // Gives the zero matrix, not the identity; call D3DXMatrixIdentity before using a fresh matrix
    // as a starting transform.
    D3DXMATRIX();
    explicit D3DXMATRIX(const float* p);
    D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}
    D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24, float f31,
               float f32, float f33, float f34, float f41, float f42, float f43, float f44);

    // Indices count from zero while the field names count from one, so (3, 0) is _41. Nothing
    // checks the range.
    float& operator()(UINT row, UINT col) { return m[row][col]; }
    float operator()(UINT row, UINT col) const { return m[row][col]; }

    // Views the matrix as 16 floats stored row by row: element row * 4 + col, so _41 is at index
    // 12.
    operator float*() { return &_11; }
    operator const float*() const { return &_11; }

    // A true matrix product, unlike the component-wise += and -=. The other matrix goes on the
    // right, so its transform applies after the one already held.
    D3DXMATRIX& operator*=(const D3DXMATRIX& other);
    D3DXMATRIX& operator+=(const D3DXMATRIX& other);
    D3DXMATRIX& operator-=(const D3DXMATRIX& other);
    D3DXMATRIX& operator*=(float f);
    D3DXMATRIX& operator/=(float f);

    D3DXMATRIX operator+() const { return *this; }
    D3DXMATRIX operator-() const;
    // Order matters: world * view * projection applies world first when a row vector is multiplied
    // by the result.
    D3DXMATRIX operator*(const D3DXMATRIX& other) const;
    D3DXMATRIX operator+(const D3DXMATRIX& other) const;
    D3DXMATRIX operator-(const D3DXMATRIX& other) const;
    D3DXMATRIX operator*(float f) const;
    D3DXMATRIX operator/(float f) const;
    friend D3DXMATRIX operator*(float f, const D3DXMATRIX& mat) { return mat * f; }

    bool operator==(const D3DXMATRIX& other) const;
    bool operator!=(const D3DXMATRIX& other) const { return !(*this == other); }
};

// A default-constructed value is all zeros, which is no rotation at all; use
// D3DXQuaternionIdentity to start from "no turn".
struct D3DXQUATERNION {
    float x, y, z, w;

    D3DXQUATERNION() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    explicit D3DXQUATERNION(const float* p) : x(p[0]), y(p[1]), z(p[2]), w(p[3]) {}
    D3DXQUATERNION(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXQUATERNION& operator+=(const D3DXQUATERNION& q) {
        x += q.x;
        y += q.y;
        z += q.z;
        w += q.w;
        return *this;
    }
    D3DXQUATERNION& operator-=(const D3DXQUATERNION& q) {
        x -= q.x;
        y -= q.y;
        z -= q.z;
        w -= q.w;
        return *this;
    }
    // Quaternion product as D3DXQuaternionMultiply(this, q): this rotation followed by q.
    D3DXQUATERNION& operator*=(const D3DXQUATERNION& q);
    // Changes the quaternion's length, not the angle it turns by; use D3DXQuaternionSlerp for a
    // partial rotation.
    D3DXQUATERNION& operator*=(float f) {
        x *= f;
        y *= f;
        z *= f;
        w *= f;
        return *this;
    }
    // Dividing a zero quaternion by its own length yields NaN, whereas D3DXQuaternionNormalize
    // handles that case.
    D3DXQUATERNION& operator/=(float f) {
        const float inv = 1.0f / f;
        return *this *= inv;
    }

    D3DXQUATERNION operator+() const { return *this; }
    // Negating all four components leaves the rotation unchanged; reversing it takes
    // D3DXQuaternionConjugate, which keeps w.
    D3DXQUATERNION operator-() const { return D3DXQUATERNION(-x, -y, -z, -w); }
    D3DXQUATERNION operator+(const D3DXQUATERNION& q) const {
        return D3DXQUATERNION(x + q.x, y + q.y, z + q.z, w + q.w);
    }
    D3DXQUATERNION operator-(const D3DXQUATERNION& q) const {
        return D3DXQUATERNION(x - q.x, y - q.y, z - q.z, w - q.w);
    }
    D3DXQUATERNION operator*(const D3DXQUATERNION& q) const;
    D3DXQUATERNION operator*(float f) const { return D3DXQUATERNION(x * f, y * f, z * f, w * f); }
    D3DXQUATERNION operator/(float f) const {
        const float inv = 1.0f / f;
        return *this * inv;
    }
    friend D3DXQUATERNION operator*(float f, const D3DXQUATERNION& q) { return q * f; }

    // Compares components, not rotations: q and -q turn a vector identically yet compare unequal.
    bool operator==(const D3DXQUATERNION& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
};

// The plane a x + b y + c z + d = 0; (a, b, c) is its normal.
struct D3DXPLANE {
    // With a unit normal, -d is the plane's offset from the origin along that normal: the plane y
    // = 5 is (0, 1, 0, -5).
    float a, b, c, d;

    D3DXPLANE() : a(0.0f), b(0.0f), c(0.0f), d(0.0f) {}
    explicit D3DXPLANE(const float* p) : a(p[0]), b(p[1]), c(p[2]), d(p[3]) {}
    D3DXPLANE(float fa, float fb, float fc, float fd) : a(fa), b(fb), c(fc), d(fd) {}

    operator float*() { return &a; }
    operator const float*() const { return &a; }

    // Compares coefficients, so (0, 1, 0, -5) and (0, 2, 0, -10) are unequal although they
    // describe the same plane.
    bool operator==(const D3DXPLANE& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
    bool operator!=(const D3DXPLANE& p) const { return !(*this == p); }
};

// Vectors. Every function writes through pOut and returns it; pOut may alias an input.
inline float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
// Avoids the square root, which suits comparing distances: test against the squared radius.
// Squaring overflows to infinity once a component passes roughly 1.8e19.
inline float D3DXVec3LengthSq(const D3DXVECTOR3* pV) { return D3DXVec3Dot(pV, pV); }
inline float D3DXVec3Length(const D3DXVECTOR3* pV) { return std::sqrt(D3DXVec3LengthSq(pV)); }
inline D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    // All three components are finished before the store, because writing x early would spoil the
    // inputs of y and z when pOut is a or b. Order sets the sign: (1, 0, 0) x (0, 1, 0) is (0, 0,
    // 1), and swapping them gives (0, 0, -1).
    const D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    *pOut = r;
    return pOut;
}
// t is not clamped, so values outside 0 to 1 extrapolate: between x = 0 and x = 10, t = 0.25 gives
// 2.5 and t = 2 gives 20. At t = 1 rounding may leave the result slightly off b.
inline D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t) {
    *pOut = *a + (*b - *a) * t;
    return pOut;
}
// A zero vector normalises to zero.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV);
// (x, y, z, 1) * M, the full four-component result.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// (x, y, z, 1) * M divided by its w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// (x, y, z, 0) * M: a direction, unaffected by translation.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);

// A zero vector normalises to zero.
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV);
// Uses the vector's own w and does not divide by the resulting w, so a projected point still needs
// that division.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM);

// Matrices.
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut);
// a * b: a's transform first, then b's.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* a, const D3DXMATRIX* b);
// For a pure rotation the transpose is also the inverse, and cheaper than D3DXMatrixInverse;
// scaling or translation breaks that equality.
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM);
// Null, with pOut untouched, when the matrix is singular; pDeterminant may be null.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* pM);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z);
// A zero factor flattens an axis and makes the matrix singular, so D3DXMatrixInverse then returns
// null.
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz);
// A positive angle turns +y towards +z: a quarter turn takes (0, 1, 0) to (0, 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, float angle);
// A positive angle turns +z towards +x.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float angle);
// A positive angle turns +x towards +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float angle);
// The axis passes through the origin. To turn about another point, translate that point to the
// origin first, rotate, then translate back.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pAxis, float angle);
// Roll about z first, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, float yaw, float pitch, float roll);
// Gives a pure rotation for a unit quaternion; normalise one built from many products first, since
// rounding lets its length drift.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ);
// Scaling about the scaling centre in the frame of the scaling rotation, then the rotation about the
// rotation centre, then the translation; any null argument is the identity of its step.
D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* pOut, const D3DXVECTOR3* pScalingCenter,
                                     const D3DXQUATERNION* pScalingRotation, const D3DXVECTOR3* pScaling,
                                     const D3DXVECTOR3* pRotationCenter, const D3DXQUATERNION* pRotation,
                                     const D3DXVECTOR3* pTranslation);
// Builds the world-to-view matrix: the eye moves to the origin and the target lands on +z. The eye
// and target must differ, and pUp must not be parallel to the line between them, or the cross
// products that form the axes collapse to zero.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp);
// View-space z becomes w, and after the division depth runs from 0 at zn to 1 at zf. With zn = 1
// and zf = 101 the depth scale is 101 / 100 = 1.01, so z = 1 gives 1.01 - 1.01 = 0. zn must be
// above zero and differ from zf. aspect is width over height.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovY, float aspect, float zn, float zf);
// w and h are the view volume's size in view units, centred on the axis: with w = 800, x = 400
// maps to 1. Distance does not shrink anything, as w stays 1.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf);
// Bottom comes before top in the arguments. For pixel coordinates with y down, pass l = 0, r =
// 800, b = 600, t = 0, and y = 0 maps to +1, the top edge.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn, float zf);

// Quaternions (x, y, z, w); the identity is (0, 0, 0, 1).
inline D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* pOut) {
    *pOut = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    return pOut;
}
// For unit quaternions this is the cosine of half the angle between the rotations. A negative
// value means the two lie on the longer arc, and negating one gives the shorter.
inline float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
inline float D3DXQuaternionLength(const D3DXQUATERNION* pQ) { return std::sqrt(D3DXQuaternionDot(pQ, pQ)); }
// Reverses the rotation of a unit quaternion, matching D3DXQuaternionInverse without its division;
// at other lengths the two differ.
inline D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ) {
    *pOut = D3DXQUATERNION(-pQ->x, -pQ->y, -pQ->z, pQ->w);
    return pOut;
}
// A zero quaternion normalises to zero.
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
// Conjugate over squared length; a zero quaternion gives zero.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
// The rotation of a followed by the rotation of b (the Hamilton product b a).
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* a, const D3DXQUATERNION* b);
// The quaternion holds half the angle: a quarter turn about z is about (0, 0, 0.707, 0.707).
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pAxis, float angle);
// Arguments are listed in the reverse of the order applied, as in D3DXMatrixRotationYawPitchRoll:
// roll acts first and yaw last.
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, float yaw, float pitch, float roll);
// The rotation part of the matrix (its upper 3x3).
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM);
// The shorter arc from a (t = 0) to b (t = 1).
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t);

// Planes.
inline float D3DXPlaneDotCoord(const D3DXPLANE* pP, const D3DXVECTOR3* pV) {
    // The sign tells which side of the plane the point is on, positive being where the normal
    // points. It is a true distance only for a unit normal: (0, 1, 0, -5) with (0, 7, 0) gives 2,
    // so use D3DXPlaneNormalize first when distance matters.
    return pP->a * pV->x + pP->b * pV->y + pP->c * pV->z + pP->d;
}
// Scales the plane so that its normal has unit length; a zero normal gives the zero plane.
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* pP);
// The plane through three points, its normal (p2 - p1) x (p3 - p1) normalised.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* pOut, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2, const D3DXVECTOR3* p3);
// Where the line through v1 and v2 meets the plane; null when the line is parallel to it.
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* pOut, const D3DXPLANE* pP, const D3DXVECTOR3* v1,
                                    const D3DXVECTOR3* v2);
