#pragma once
// Scalar types and the vector, quaternion and matrix classes of the physics SDK. Matrices use column
// vectors (v' = M * v); quaternions are (x, y, z, w) with w the real part.
#include <cmath>
#include <cstdint>
#include <vector>

typedef float NxReal;
typedef float NxF32;
typedef double NxF64;
typedef int32_t NxI32;
typedef uint64_t NxU64;
typedef uint32_t NxU32;
typedef uint16_t NxU16;
typedef uint8_t NxU8;
typedef NxU16 NxMaterialIndex;

#define NX_MAX_REAL 3.402823466e+38F

namespace NxMath {
constexpr NxReal pi = 3.14159265358979323846f;
inline NxReal degToRad(NxReal deg) { return deg * (pi / 180.0f); }
inline NxReal radToDeg(NxReal rad) { return rad * (180.0f / pi); }
}

class NxVec3 {
public:
    NxReal x, y, z;

    NxVec3() : x(0), y(0), z(0) {}
    explicit NxVec3(NxReal a) : x(a), y(a), z(a) {}
    NxVec3(NxReal nx, NxReal ny, NxReal nz) : x(nx), y(ny), z(nz) {}

    void set(NxReal nx, NxReal ny, NxReal nz) {
        x = nx;
        y = ny;
        z = nz;
    }
    // Three floats, as the engine keeps positions.
    void set(const NxReal* v) {
        x = v[0];
        y = v[1];
        z = v[2];
    }
    void get(NxReal* v) const {
        v[0] = x;
        v[1] = y;
        v[2] = z;
    }
    void zero() { x = y = z = 0; }
    bool isZero() const { return x == 0 && y == 0 && z == 0; }
    NxReal& operator[](int i) { return (&x)[i]; }
    NxReal operator[](int i) const { return (&x)[i]; }

    NxReal dot(const NxVec3& v) const { return x * v.x + y * v.y + z * v.z; }
    NxVec3 cross(const NxVec3& v) const { return NxVec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x); }
    NxReal magnitudeSquared() const { return dot(*this); }
    NxReal magnitude() const { return std::sqrt(magnitudeSquared()); }
    NxReal distance(const NxVec3& v) const { return (*this - v).magnitude(); }
    // Normalises in place and returns the former length; a zero vector stays zero.
    NxReal normalize() {
        const NxReal m = magnitude();
        if (m > 0) {
            x /= m;
            y /= m;
            z /= m;
        }
        return m;
    }

    NxVec3 operator+(const NxVec3& v) const { return NxVec3(x + v.x, y + v.y, z + v.z); }
    NxVec3 operator-(const NxVec3& v) const { return NxVec3(x - v.x, y - v.y, z - v.z); }
    NxVec3 operator-() const { return NxVec3(-x, -y, -z); }
    NxVec3 operator*(NxReal f) const { return NxVec3(x * f, y * f, z * f); }
    NxVec3 operator/(NxReal f) const { return NxVec3(x / f, y / f, z / f); }
    NxVec3& operator+=(const NxVec3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    NxVec3& operator-=(const NxVec3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    NxVec3& operator*=(NxReal f) {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    NxVec3& operator/=(NxReal f) {
        x /= f;
        y /= f;
        z /= f;
        return *this;
    }
    bool operator==(const NxVec3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const NxVec3& v) const { return !(*this == v); }
};

inline NxVec3 operator*(NxReal f, const NxVec3& v) { return v * f; }

class NxQuat {
public:
    NxReal x, y, z, w;

    NxQuat() : x(0), y(0), z(0), w(1) {}
    // Rotation of angleDegrees about axis (the SDK's angles here are in degrees).
    NxQuat(NxReal angleDegrees, const NxVec3& axis) { fromAngleAxis(angleDegrees, axis); }

    void id() {
        x = y = z = 0;
        w = 1;
    }
    void setXYZW(NxReal nx, NxReal ny, NxReal nz, NxReal nw) {
        x = nx;
        y = ny;
        z = nz;
        w = nw;
    }
    void setWXYZ(NxReal nw, NxReal nx, NxReal ny, NxReal nz) {
        x = nx;
        y = ny;
        z = nz;
        w = nw;
    }
    void getXYZW(NxReal* d) const {
        d[0] = x;
        d[1] = y;
        d[2] = z;
        d[3] = w;
    }
    void fromAngleAxis(NxReal angleDegrees, const NxVec3& axis) {
        fromAngleAxisFast(NxMath::degToRad(angleDegrees), axis);
    }
    // Radians; axis need not be unit length.
    void fromAngleAxisFast(NxReal angleRadians, const NxVec3& axis);
    // Angle in degrees and unit axis.
    void getAngleAxis(NxReal& angleDegrees, NxVec3& axis) const;

    NxReal magnitude() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    void normalize();
    void conjugate() {
        x = -x;
        y = -y;
        z = -z;
    }
    void invert();
    NxReal dot(const NxQuat& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }

    // this = left * right: right's rotation applied first.
    void multiply(const NxQuat& left, const NxQuat& right);
    NxQuat operator*(const NxQuat& q) const {
        NxQuat r;
        r.multiply(*this, q);
        return r;
    }
    // v rotated by this (unit) quaternion, and by its inverse.
    NxVec3 rot(const NxVec3& v) const;
    NxVec3 invRot(const NxVec3& v) const;
    void rotate(NxVec3& v) const { v = rot(v); }
    void inverseRotate(NxVec3& v) const { v = invRot(v); }
};

class NxMat33 {
public:
    NxVec3 row[3];

    NxMat33() { id(); }
    explicit NxMat33(const NxQuat& q) { fromQuat(q); }
    NxMat33(const NxVec3& r0, const NxVec3& r1, const NxVec3& r2) {
        row[0] = r0;
        row[1] = r1;
        row[2] = r2;
    }

    void id();
    void zero() {
        row[0].zero();
        row[1].zero();
        row[2].zero();
    }
    void diagonal(const NxVec3& d);
    void fromQuat(const NxQuat& q);
    void toQuat(NxQuat& q) const;

    NxReal operator()(int r, int c) const { return row[r][c]; }
    NxReal& operator()(int r, int c) { return row[r][c]; }
    void setRow(int r, const NxVec3& v) { row[r] = v; }
    void getRow(int r, NxVec3& v) const { v = row[r]; }
    void setColumn(int c, const NxVec3& v) {
        row[0][c] = v.x;
        row[1][c] = v.y;
        row[2][c] = v.z;
    }
    void getColumn(int c, NxVec3& v) const { v.set(row[0][c], row[1][c], row[2][c]); }

    // Nine floats, row after row or column after column; the Stride4 forms read and write the upper
    // left 3x3 of a 4x4 array (a Direct3D matrix read as columns is this rotation).
    void setRowMajor(const NxF32* m);
    void getRowMajor(NxF32* m) const;
    void setColumnMajor(const NxF32* m);
    void getColumnMajor(NxF32* m) const;
    void setRowMajorStride4(const NxF32* m);
    void getRowMajorStride4(NxF32* m) const;
    void setColumnMajorStride4(const NxF32* m);
    void getColumnMajorStride4(NxF32* m) const;

    NxVec3 operator*(const NxVec3& v) const { return NxVec3(row[0].dot(v), row[1].dot(v), row[2].dot(v)); }
    void multiply(const NxVec3& src, NxVec3& dst) const { dst = *this * src; }
    void multiplyByTranspose(const NxVec3& src, NxVec3& dst) const;
    NxMat33 operator*(const NxMat33& m) const;
    void multiply(const NxMat33& left, const NxMat33& right) { *this = left * right; }
    void setTransposed(const NxMat33& m);
    void setTransposed() { setTransposed(NxMat33(*this)); }
    NxMat33 getTransposed() const {
        NxMat33 t;
        t.setTransposed(*this);
        return t;
    }
    // False (and this unchanged) for a singular matrix.
    bool getInverse(NxMat33& dst) const;
};

class NxMat34 {
public:
    NxMat33 M;
    NxVec3 t;

    NxMat34() = default;
    NxMat34(const NxMat33& rot, const NxVec3& trans) : M(rot), t(trans) {}

    void id() {
        M.id();
        t.zero();
    }
    NxVec3 operator*(const NxVec3& v) const { return M * v + t; }
    void multiply(const NxVec3& src, NxVec3& dst) const { dst = *this * src; }
    // src taken into this frame's local space, assuming a rotation and a translation only.
    void multiplyByInverseRT(const NxVec3& src, NxVec3& dst) const;
    NxMat34 operator*(const NxMat34& m) const { return NxMat34(M * m.M, M * m.t + t); }
    void multiply(const NxMat34& left, const NxMat34& right) { *this = left * right; }
    bool getInverseRT(NxMat34& dst) const;

    // A 4x4 array; column-major is the layout of a Direct3D (row-vector) matrix.
    void setColumnMajor44(const NxF32* m);
    void getColumnMajor44(NxF32* m) const;
    void setRowMajor44(const NxF32* m);
    void getRowMajor44(NxF32* m) const;
};

// The SDK's growable array, as descriptors hold their lists.
template <class T>
class NxArray {
public:
    void pushBack(const T& v) { m_items.push_back(v); }
    void popBack() { m_items.pop_back(); }
    void clear() { m_items.clear(); }
    NxU32 size() const { return static_cast<NxU32>(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    T& operator[](NxU32 i) { return m_items[i]; }
    const T& operator[](NxU32 i) const { return m_items[i]; }
    typename std::vector<T>::const_iterator begin() const { return m_items.begin(); }
    typename std::vector<T>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<T> m_items;
};
