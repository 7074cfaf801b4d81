/*
 * Implements the out-of-line quaternion and matrix arithmetic, followed by the validity checks for
 * mesh, actor and joint descriptors. Rotations pass between axis-angle, quaternion and 3x3 row
 * form, and the 3x4 poses build on the 3x3 routines for their rotation part. Nothing is shared
 * between calls: results depend on the object and the arguments alone. The rotation paths assume
 * unit quaternions and orthonormal matrices, so callers that let values drift must normalise
 * first.
 */
#include "platform/physx/NxPhysics.h"

#include <algorithm>

// Works on a normalised copy of the axis; a zero axis gives the identity. For 90 degrees about (0,
// 2, 0) the axis becomes (0, 1, 0), and y and w both come out near 0.7071.
void NxQuat::fromAngleAxisFast(NxReal angleRadians, const NxVec3& axis) {
    NxVec3 a = axis;
    if (a.normalize() == 0) {
        id();
        return;
    }
    const NxReal s = std::sin(angleRadians * 0.5f);
    x = a.x * s;
    y = a.y * s;
    z = a.z * s;
    w = std::cos(angleRadians * 0.5f);
}

// atan2 needs only the ratio of s to w, so a quaternion of any length gives the right angle. A
// negative w yields an angle above 180 degrees. With almost no vector part the axis is undefined,
// and x stands in for it.
void NxQuat::getAngleAxis(NxReal& angleDegrees, NxVec3& axis) const {
    const NxReal s = std::sqrt(x * x + y * y + z * z);
    if (s < 1e-12f) {
        angleDegrees = 0;
        axis.set(1, 0, 0);
        return;
    }
    axis.set(x / s, y / s, z / s);
    angleDegrees = NxMath::radToDeg(2.0f * std::atan2(s, w));
}

void NxQuat::normalize() {
    const NxReal m = magnitude();
    if (m > 0) {
        x /= m;
        y /= m;
        z /= m;
        w /= m;
    }
}

// Conjugate over squared length, so non-unit input works too: (0, 0, 0, 2) becomes (0, 0, 0, 0.5).
// A zero quaternion is left as it is.
void NxQuat::invert() {
    const NxReal m2 = x * x + y * y + z * z + w * w;
    if (m2 == 0) return;
    conjugate();
    x /= m2;
    y /= m2;
    z /= m2;
    w /= m2;
}

void NxQuat::multiply(const NxQuat& l, const NxQuat& r) {
    // All four results are held in locals because l or r may be this object.
    const NxReal nx = l.w * r.x + l.x * r.w + l.y * r.z - l.z * r.y;
    const NxReal ny = l.w * r.y + l.y * r.w + l.z * r.x - l.x * r.z;
    const NxReal nz = l.w * r.z + l.z * r.w + l.x * r.y - l.y * r.x;
    const NxReal nw = l.w * r.w - l.x * r.x - l.y * r.y - l.z * r.z;
    x = nx;
    y = ny;
    z = nz;
    w = nw;
}

// Rotates with two cross products instead of building a matrix; exact only for a unit quaternion.
// For 90 degrees about z and v = (1, 0, 0), t is (0, 1.414, 0), t * w adds (0, 1, 0) and q x t
// adds (-1, 0, 0), giving (0, 1, 0).
NxVec3 NxQuat::rot(const NxVec3& v) const {
    const NxVec3 q(x, y, z);
    const NxVec3 t = q.cross(v) * 2.0f;
    return v + t * w + q.cross(t);
}

NxVec3 NxQuat::invRot(const NxVec3& v) const {
    NxQuat c = *this;
    c.conjugate();
    return c.rot(v);
}

void NxMat33::id() {
    row[0].set(1, 0, 0);
    row[1].set(0, 1, 0);
    row[2].set(0, 0, 1);
}

void NxMat33::diagonal(const NxVec3& d) {
    row[0].set(d.x, 0, 0);
    row[1].set(0, d.y, 0);
    row[2].set(0, 0, d.z);
}

void NxMat33::fromQuat(const NxQuat& q) {
    const NxReal xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const NxReal xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const NxReal wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    row[0].set(1 - 2 * (yy + zz), 2 * (xy - wz), 2 * (xz + wy));
    row[1].set(2 * (xy + wz), 1 - 2 * (xx + zz), 2 * (yz - wx));
    row[2].set(2 * (xz - wy), 2 * (yz + wx), 1 - 2 * (xx + yy));
}

// Each branch solves first for a component known to be large, with s four times that component, so
// the divisions stay well away from zero. A half turn about x, diagonal (1, -1, -1), has trace -1
// and takes the second branch: s = 4, x = 1, the rest 0.
void NxMat33::toQuat(NxQuat& q) const {
    const NxReal m00 = row[0].x, m11 = row[1].y, m22 = row[2].z;
    const NxReal trace = m00 + m11 + m22;
    if (trace > 0) {
        const NxReal s = std::sqrt(trace + 1.0f) * 2.0f;
        q.setXYZW((row[2].y - row[1].z) / s, (row[0].z - row[2].x) / s, (row[1].x - row[0].y) / s, 0.25f * s);
    } else if (m00 > m11 && m00 > m22) {
        const NxReal s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q.setXYZW(0.25f * s, (row[0].y + row[1].x) / s, (row[0].z + row[2].x) / s, (row[2].y - row[1].z) / s);
    } else if (m11 > m22) {
        const NxReal s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q.setXYZW((row[0].y + row[1].x) / s, 0.25f * s, (row[1].z + row[2].y) / s, (row[0].z - row[2].x) / s);
    } else {
        const NxReal s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q.setXYZW((row[0].z + row[2].x) / s, (row[1].z + row[2].y) / s, 0.25f * s, (row[1].x - row[0].y) / s);
    }
    q.normalize();
}

void NxMat33::setRowMajor(const NxF32* m) {
    for (int r = 0; r < 3; ++r) row[r].set(m[r * 3], m[r * 3 + 1], m[r * 3 + 2]);
}

void NxMat33::getRowMajor(NxF32* m) const {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 3 + c] = row[r][c];
}

void NxMat33::setColumnMajor(const NxF32* m) {
    for (int c = 0; c < 3; ++c) setColumn(c, NxVec3(m[c * 3], m[c * 3 + 1], m[c * 3 + 2]));
}

void NxMat33::getColumnMajor(NxF32* m) const {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[c * 3 + r] = row[r][c];
}

void NxMat33::setRowMajorStride4(const NxF32* m) {
    for (int r = 0; r < 3; ++r) row[r].set(m[r * 4], m[r * 4 + 1], m[r * 4 + 2]);
}

void NxMat33::getRowMajorStride4(NxF32* m) const {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 4 + c] = row[r][c];
}

void NxMat33::setColumnMajorStride4(const NxF32* m) {
    for (int c = 0; c < 3; ++c) setColumn(c, NxVec3(m[c * 4], m[c * 4 + 1], m[c * 4 + 2]));
}

void NxMat33::getColumnMajorStride4(NxF32* m) const {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[c * 4 + r] = row[r][c];
}

// Summing the rows weighted by src equals multiplying by the transpose, without forming it.
void NxMat33::multiplyByTranspose(const NxVec3& src, NxVec3& dst) const {
    dst = row[0] * src.x + row[1] * src.y + row[2] * src.z;
}

NxMat33 NxMat33::operator*(const NxMat33& m) const {
    NxMat33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.row[i][j] = row[i].x * m.row[0][j] + row[i].y * m.row[1][j] + row[i].z * m.row[2][j];
    return r;
}

// m must be a different object: writing row[0][1] would destroy the value row[1][0] still needs.
// The overload without arguments passes a copy for this reason.
void NxMat33::setTransposed(const NxMat33& m) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) row[i][j] = m.row[j][i];
}

// The cross products of row pairs, divided by the determinant, are the inverse's columns. For
// diagonal (2, 4, 5), c0 is (20, 0, 0), det is 40 and column 0 becomes (0.5, 0, 0). On failure dst
// is not touched.
bool NxMat33::getInverse(NxMat33& dst) const {
    const NxVec3 c0 = row[1].cross(row[2]);
    const NxReal det = row[0].dot(c0);
    if (std::fabs(det) < 1e-20f) return false;
    const NxVec3 c1 = row[2].cross(row[0]);
    const NxVec3 c2 = row[0].cross(row[1]);
    NxMat33 inv;
    inv.setColumn(0, c0 / det);
    inv.setColumn(1, c1 / det);
    inv.setColumn(2, c2 / det);
    dst = inv;
    return true;
}

// The translation is removed before the rotation is undone, the reverse of the order in operator*.
void NxMat34::multiplyByInverseRT(const NxVec3& src, NxVec3& dst) const { M.multiplyByTranspose(src - t, dst); }

bool NxMat34::getInverseRT(NxMat34& dst) const {
    NxMat34 inv;
    inv.M.setTransposed(M);
    // From v' = M * v + t follows v = Mt * v' - Mt * t, where Mt, the transpose, is the inverse
    // only for a pure rotation.
    inv.t = -(inv.M * t);
    dst = inv;
    return true;
}

void NxMat34::setColumnMajor44(const NxF32* m) {
    M.setColumnMajorStride4(m);
    t.set(m[12], m[13], m[14]);
}

void NxMat34::getColumnMajor44(NxF32* m) const {
    M.getColumnMajorStride4(m);
    // The stride-4 getter skips every fourth element, so the bottom row has to be filled here.
    m[3] = m[7] = m[11] = 0;
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    m[15] = 1;
}

void NxMat34::setRowMajor44(const NxF32* m) {
    M.setRowMajorStride4(m);
    // In row-major order the translation is the last element of each of the first three rows.
    t.set(m[3], m[7], m[11]);
}

void NxMat34::getRowMajor44(NxF32* m) const {
    M.getRowMajorStride4(m);
    m[3] = t.x;
    m[7] = t.y;
    m[11] = t.z;
    m[12] = m[13] = m[14] = 0;
    m[15] = 1;
}

bool NxSimpleTriangleMesh::isValid() const {
    if (numVertices < 3 || numTriangles < 1 || !points || !triangles) return false;
    const NxU32 indexSize = (flags & NX_MF_16_BIT_INDICES) ? 2u : 4u;
    // A point needs three floats, 12 bytes; a triangle needs 6 bytes with 16-bit indices and 12
    // otherwise. Larger strides allow interleaved data.
    return pointStrideBytes >= 12 && triangleStrideBytes >= 3 * indexSize;
}

bool NxActorDesc::isValid() const {
    if (density < 0) return false;
    for (const NxShapeDesc* s : shapes)
        if (!s || !s->isValid()) return false;
    // A static actor needs at least one shape and skips the mass rules below.
    if (!body) return !shapes.isEmpty();
    if (!body->isValid()) return false;
    for (const NxShapeDesc* s : shapes)
        if (s->getType() == NX_SHAPE_PLANE || s->getType() == NX_SHAPE_MESH) return false;
    // Without shapes there is nothing to derive mass or inertia from, so the body must supply
    // both.
    if (shapes.isEmpty()) return body->mass > 0 && !body->massSpaceInertia.isZero();
    if (body->mass > 0 || density > 0) return true;
    // The last possible source of mass is a shape's own; the default of -1 does not count.
    for (const NxShapeDesc* s : shapes)
        if (s->mass > 0) return true;
    return false;
}

bool NxJointDesc::isValid() const {
    // Also rejects two null actors, which would join the world to itself; a single null is
    // allowed.
    if (actor[0] == actor[1]) return false;
    for (int i = 0; i < 2; ++i)
        if (localAxis[i].magnitudeSquared() < 1e-12f || localNormal[i].magnitudeSquared() < 1e-12f) return false;
    return maxForce > 0 && maxTorque > 0;
}
