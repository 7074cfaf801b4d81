/*
 * Implements matrix, vector, quaternion and plane arithmetic under the D3DX names, for row
 * vectors: a point is multiplied from the left, translation sits in the fourth row, and in a
 * product the left matrix acts first. The operators forward to the free functions or to their own
 * compound forms. Functions finish reading their inputs, or copy them, before writing the output,
 * so the output may be one of the inputs. Larger transforms are built from the simple ones, and
 * projections map depth to the range 0 to 1 with a left-handed view.
 */
#include "platform/d3dx/D3DXMath.h"

namespace {

// Sets only the diagonal and relies on the default constructor having zeroed the rest.
D3DXMATRIX MakeIdentity() {
    D3DXMATRIX r;
    r._11 = r._22 = r._33 = r._44 = 1.0f;
    return r;
}

}

// Zeroes every element. MakeIdentity, the scaling and the perspective functions count on this and
// fill in only what differs from zero.
D3DXMATRIX::D3DXMATRIX() {
    for (auto& row : m) {
        for (float& v : row) {
            v = 0.0f;
        }
    }
}

// Reads 16 floats row by row: index 6 goes to row 1, column 2, which is _23.
D3DXMATRIX::D3DXMATRIX(const float* p) {
    for (int i = 0; i < 16; ++i) {
        m[i / 4][i % 4] = p[i];
    }
}

D3DXMATRIX::D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24,
                       float f31, float f32, float f33, float f34, float f41, float f42, float f43, float f44) {
    _11 = f11;
    _12 = f12;
    _13 = f13;
    _14 = f14;
    _21 = f21;
    _22 = f22;
    _23 = f23;
    _24 = f24;
    _31 = f31;
    _32 = f32;
    _33 = f33;
    _34 = f34;
    _41 = f41;
    _42 = f42;
    _43 = f43;
    _44 = f44;
}

// Passes itself as both output and left operand, which works because D3DXMatrixMultiply collects
// its result in a local first.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other) {
    D3DXMatrixMultiply(this, this, &other);
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& other) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m[r][c] += other.m[r][c];
        }
    }
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& other) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m[r][c] -= other.m[r][c];
        }
    }
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(float f) {
    for (auto& row : m) {
        for (float& v : row) {
            v *= f;
        }
    }
    return *this;
}

// Multiplies by the reciprocal, so f must not be zero; dividing by 4 scales by 0.25.
D3DXMATRIX& D3DXMATRIX::operator/=(float f) { return *this *= 1.0f / f; }

D3DXMATRIX D3DXMATRIX::operator-() const { return *this * -1.0f; }

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const {
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &other);
    return r;
}

D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& other) const {
    D3DXMATRIX r(*this);
    return r += other;
}

D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& other) const {
    D3DXMATRIX r(*this);
    return r -= other;
}

D3DXMATRIX D3DXMATRIX::operator*(float f) const {
    D3DXMATRIX r(*this);
    return r *= f;
}

D3DXMATRIX D3DXMATRIX::operator/(float f) const {
    D3DXMATRIX r(*this);
    return r /= f;
}

// Compares exactly, without a tolerance. Matrices reached by different calculations may differ by
// rounding, and a NaN element makes a matrix unequal even to itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (m[r][c] != other.m[r][c]) {
                return false;
            }
        }
    }
    return true;
}

// The product means this rotation first, then q, the same order as for matrices.
D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
    D3DXQuaternionMultiply(this, this, &q);
    return *this;
}

D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const {
    D3DXQUATERNION r;
    D3DXQuaternionMultiply(&r, this, &q);
    return r;
}

// A zero-length vector yields the default vector instead of a division by zero. Callers such as
// D3DXMatrixRotationAxis do not check for that case themselves.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV) {
    const float len = D3DXVec3Length(pV);
    *pOut = len > 0.0f ? *pV / len : D3DXVECTOR3();
    return pOut;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    // With w = 1 the fourth row counts, so the point is translated too.
    const D3DXVECTOR4 v(*pV, 1.0f);
    return D3DXVec4Transform(pOut, &v, pM);
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, pV, pM);
    *pOut = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
    return pOut;
}

// Uses only the upper 3x3 part, so translation has no effect on directions. The result is not
// normalised, and for surface normals under uneven scaling the caller has to pass the inverse
// transpose.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    const D3DXVECTOR3 v = *pV;
    *pOut = D3DXVECTOR3(v.x * pM->_11 + v.y * pM->_21 + v.z * pM->_31, v.x * pM->_12 + v.y * pM->_22 + v.z * pM->_32,
                        v.x * pM->_13 + v.y * pM->_23 + v.z * pM->_33);
    return pOut;
}

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV) {
    const float len = std::sqrt(pV->x * pV->x + pV->y * pV->y + pV->z * pV->z + pV->w * pV->w);
    *pOut = len > 0.0f ? *pV / len : D3DXVECTOR4();
    return pOut;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM) {
    // The copy lets pOut and pV be the same vector. Each result component is the vector times one
    // column: (1, 2, 3, 1) with _41 = 10 in an otherwise identity matrix gives x = 1 + 10 = 11.
    const D3DXVECTOR4 v = *pV;
    *pOut = D3DXVECTOR4(v.x * pM->_11 + v.y * pM->_21 + v.z * pM->_31 + v.w * pM->_41,
                        v.x * pM->_12 + v.y * pM->_22 + v.z * pM->_32 + v.w * pM->_42,
                        v.x * pM->_13 + v.y * pM->_23 + v.z * pM->_33 + v.w * pM->_43,
                        v.x * pM->_14 + v.y * pM->_24 + v.z * pM->_34 + v.w * pM->_44);
    return pOut;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut) {
    *pOut = MakeIdentity();
    return pOut;
}

// Row i of a times column j of b. Applied to a row vector, the result does a first and then b.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    // Collected in a local because pOut may be a or b, whose elements are still needed for later
    // cells.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] =
                a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
        }
    }
    *pOut = r;
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = pM->m[j][i];
        }
    }
    *pOut = r;
    return pOut;
}

// Inverts by cofactors built from shared 2x2 minors. For the diagonal 2, 4, 5, 1, s0 is 8 and c5
// is 5, so the determinant is 40 and the first element becomes 4 * 5 / 40 = 0.5.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* pM) {
    const float(&a)[4][4] = pM->m;
    // 2x2 minors of the upper two rows (s) and the lower two rows (c), by column pair.
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    // Each upper minor meets the lower minor of the two remaining columns, which is why the
    // indices of a pair add up to 5.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Stored before the test for zero, so the caller also gets the determinant of a singular
    // matrix.
    if (pDeterminant) {
        *pDeterminant = det;
    }
    // A singular matrix returns null and leaves pOut untouched. The test is exact, so a nearly
    // singular matrix passes and gives very large elements.
    if (det == 0.0f) {
        return nullptr;
    }
    const float inv = 1.0f / det;
    D3DXMATRIX r;
    r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * inv;
    r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * inv;
    r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * inv;
    r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * inv;
    r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * inv;
    r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * inv;
    r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * inv;
    r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * inv;
    r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * inv;
    r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * inv;
    r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * inv;
    r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * inv;
    r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * inv;
    r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * inv;
    r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * inv;
    r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * inv;
    *pOut = r;
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z) {
    *pOut = MakeIdentity();
    pOut->_41 = x;
    pOut->_42 = y;
    pOut->_43 = z;
    return pOut;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz) {
    *pOut = D3DXMATRIX();
    pOut->_11 = sx;
    pOut->_22 = sy;
    pOut->_33 = sz;
    // The matrix started as all zeros; without this 1 a transformed point would end up with w = 0.
    pOut->_44 = 1.0f;
    return pOut;
}

// A positive angle turns +Y towards +Z: at 90 degrees (0, 1, 0) becomes (0, 0, 1). Angles are in
// radians here and in the other rotation functions.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *pOut = MakeIdentity();
    pOut->_22 = c;
    pOut->_23 = s;
    pOut->_32 = -s;
    pOut->_33 = c;
    return pOut;
}

// A positive angle turns +Z towards +X, so the sine signs sit opposite to those of the X and Z
// rotations.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *pOut = MakeIdentity();
    pOut->_11 = c;
    pOut->_13 = -s;
    pOut->_31 = s;
    pOut->_33 = c;
    return pOut;
}

// A positive angle turns +X towards +Y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *pOut = MakeIdentity();
    pOut->_11 = c;
    pOut->_12 = s;
    pOut->_21 = -s;
    pOut->_22 = c;
    return pOut;
}

// Rodrigues' formula for a turn about any axis through the origin. The axis may have any length
// except zero, since it is normalised into a copy first. With the axis (0, 0, 1) it gives the same
// matrix as D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pAxis, float angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, pAxis);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    *pOut = MakeIdentity();
    pOut->_11 = t * v.x * v.x + c;
    pOut->_12 = t * v.x * v.y + s * v.z;
    pOut->_13 = t * v.x * v.z - s * v.y;
    pOut->_21 = t * v.x * v.y - s * v.z;
    pOut->_22 = t * v.y * v.y + c;
    pOut->_23 = t * v.y * v.z + s * v.x;
    pOut->_31 = t * v.x * v.z + s * v.y;
    pOut->_32 = t * v.y * v.z - s * v.x;
    pOut->_33 = t * v.z * v.z + c;
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, float yaw, float pitch, float roll) {
    D3DXMATRIX mRoll;
    D3DXMATRIX mPitch;
    D3DXMATRIX mYaw;
    D3DXMatrixRotationZ(&mRoll, roll);
    D3DXMatrixRotationX(&mPitch, pitch);
    D3DXMatrixRotationY(&mYaw, yaw);
    *pOut = mRoll * mPitch * mYaw;
    return pOut;
}

// Expects a unit quaternion; another length gives a matrix that is not a pure rotation. For (0, 0,
// 0.7071, 0.7071), _11 is 1 - 2 * 0.5 = 0 and _12 is 2 * 0.5 = 1, a 90 degree turn about Z.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ) {
    const D3DXQUATERNION q = *pQ;
    *pOut = MakeIdentity();
    pOut->_11 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    pOut->_12 = 2.0f * (q.x * q.y + q.z * q.w);
    pOut->_13 = 2.0f * (q.x * q.z - q.y * q.w);
    pOut->_21 = 2.0f * (q.x * q.y - q.z * q.w);
    pOut->_22 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
    pOut->_23 = 2.0f * (q.y * q.z + q.x * q.w);
    pOut->_31 = 2.0f * (q.x * q.z + q.y * q.w);
    pOut->_32 = 2.0f * (q.y * q.z - q.x * q.w);
    pOut->_33 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    return pOut;
}

// Builds scaling, then rotation, then translation, each part skipped when its pointer is null. The
// scaling centre and scaling rotation are looked at only if pScaling is given, and the rotation
// centre only if pRotation is.
D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* pOut, const D3DXVECTOR3* pScalingCenter,
                                     const D3DXQUATERNION* pScalingRotation, const D3DXVECTOR3* pScaling,
                                     const D3DXVECTOR3* pRotationCenter, const D3DXQUATERNION* pRotation,
                                     const D3DXVECTOR3* pTranslation) {
    D3DXMATRIX r = MakeIdentity();
    D3DXMATRIX step;
    if (pScaling) {
        const D3DXVECTOR3 sc = pScalingCenter ? *pScalingCenter : D3DXVECTOR3();
        D3DXMATRIX sr = MakeIdentity();
        if (pScalingRotation) {
            D3DXMatrixRotationQuaternion(&sr, pScalingRotation);
        }
        D3DXMATRIX srInverse;
        // The transpose of a rotation is its inverse, which holds here only if the scaling
        // rotation is a unit quaternion.
        D3DXMatrixTranspose(&srInverse, &sr);
        // Moves the centre to the origin, turns into the scaling axes, scales, turns back and
        // moves back. Doubling about centre x = 1 takes x = 3 to 2, then 4, then 5.
        D3DXMatrixTranslation(&step, -sc.x, -sc.y, -sc.z);
        r = step * srInverse;
        D3DXMatrixScaling(&step, pScaling->x, pScaling->y, pScaling->z);
        r = r * step * sr;
        D3DXMatrixTranslation(&step, sc.x, sc.y, sc.z);
        r *= step;
    }
    if (pRotation) {
        const D3DXVECTOR3 rc = pRotationCenter ? *pRotationCenter : D3DXVECTOR3();
        // The same bracket around the rotation: the centre goes to the origin and back, so it
        // stays where the scaling step left it.
        D3DXMatrixTranslation(&step, -rc.x, -rc.y, -rc.z);
        r *= step;
        D3DXMatrixRotationQuaternion(&step, pRotation);
        r *= step;
        D3DXMatrixTranslation(&step, rc.x, rc.y, rc.z);
        r *= step;
    }
    if (pTranslation) {
        // Adding to the fourth row equals multiplying by a translation matrix on the right,
        // because the fourth column is still 0, 0, 0, 1 at this point.
        r._41 += pTranslation->x;
        r._42 += pTranslation->y;
        r._43 += pTranslation->z;
    }
    *pOut = r;
    return pOut;
}

// Builds the view matrix from three perpendicular axes, which form the columns of its 3x3 part,
// and so inverts the camera's own rotation. The eye and target must differ, and the up vector must
// not be parallel to the view direction, or the cross product has no direction.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp) {
    // Copies the eye because it is needed again for the fourth row after the axes are built.
    const D3DXVECTOR3 eye = *pEye;
    D3DXVECTOR3 zAxis = *pAt - eye;
    D3DXVec3Normalize(&zAxis, &zAxis);
    D3DXVECTOR3 xAxis;
    D3DXVec3Cross(&xAxis, pUp, &zAxis);
    D3DXVec3Normalize(&xAxis, &xAxis);
    D3DXVECTOR3 yAxis;
    // Needs no normalising: the other two axes are already unit length and perpendicular. The
    // fourth row then moves the eye to the origin: for an eye at (0, 0, -5) looking at the origin
    // with +Y up, _43 is 5, so the origin lies 5 units ahead.
    D3DXVec3Cross(&yAxis, &zAxis, &xAxis);
    *pOut = D3DXMATRIX(xAxis.x, yAxis.x, zAxis.x, 0.0f, xAxis.y, yAxis.y, zAxis.y, 0.0f, xAxis.z, yAxis.z, zAxis.z,
                       0.0f, -D3DXVec3Dot(&xAxis, &eye), -D3DXVec3Dot(&yAxis, &eye), -D3DXVec3Dot(&zAxis, &eye), 1.0f);
    return pOut;
}

// The vertical field of view is in radians and aspect is width over height. At 90 degrees and
// aspect 2, yScale is 1 and xScale 0.5. The planes must differ and aspect must not be zero.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovY, float aspect, float zn, float zf) {
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    const float xScale = yScale / aspect;
    *pOut = D3DXMATRIX();
    pOut->_11 = xScale;
    pOut->_22 = yScale;
    // Depth comes out as 0 at zn and 1 at zf after the division by w. With zn 1 and zf 5, _33 is
    // 1.25 and _43 is -1.25: z = 5 gives (6.25 - 1.25) / 5 = 1.
    pOut->_33 = zf / (zf - zn);
    // Copies the view depth into w for the perspective division; _44 stays 0 from the zeroed
    // matrix.
    pOut->_34 = 1.0f;
    pOut->_43 = -zn * zf / (zf - zn);
    return pOut;
}

// Keeps w at 1, so size does not depend on distance. A width of 800 maps x = 400 to 1, and with zn
// 1 and zf 5 depth is 0.25 * z - 0.25, running from 0 to 1.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf) {
    *pOut = MakeIdentity();
    pOut->_11 = 2.0f / w;
    pOut->_22 = 2.0f / h;
    pOut->_33 = 1.0f / (zf - zn);
    pOut->_43 = zn / (zn - zf);
    return pOut;
}

// Maps l to -1 and r to 1, and likewise b and t. With l 0, r 800, t 0 and b 600, the point (0, 0)
// lands at (-1, 1), the upper left corner, which suits pixel coordinates. Opposite edges must
// differ.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn, float zf) {
    *pOut = MakeIdentity();
    pOut->_11 = 2.0f / (r - l);
    pOut->_22 = 2.0f / (t - b);
    pOut->_33 = 1.0f / (zf - zn);
    pOut->_41 = (l + r) / (l - r);
    pOut->_42 = (t + b) / (b - t);
    pOut->_43 = zn / (zn - zf);
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ) {
    const float len = D3DXQuaternionLength(pQ);
    *pOut = len > 0.0f ? *pQ / len : D3DXQUATERNION();
    return pOut;
}

// Conjugate over squared length, so it also inverts quaternions that are not unit length: (0, 0,
// 0, 2) becomes (0, 0, 0, 0.5). A zero quaternion gives the default one.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ) {
    const float lenSq = D3DXQuaternionDot(pQ, pQ);
    D3DXQUATERNION conj;
    D3DXQuaternionConjugate(&conj, pQ);
    *pOut = lenSq > 0.0f ? conj / lenSq : D3DXQUATERNION();
    return pOut;
}

// Computes b times a in the usual Hamilton notation, so the result turns by a first and then by b,
// matching D3DXMatrixMultiply.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
    // Copies both inputs, since operator*= passes the same object as output and left operand.
    const D3DXQUATERNION p = *a;
    const D3DXQUATERNION q = *b;
    *pOut =
        D3DXQUATERNION(q.w * p.x + q.x * p.w + q.y * p.z - q.z * p.y, q.w * p.y - q.x * p.z + q.y * p.w + q.z * p.x,
                       q.w * p.z + q.x * p.y - q.y * p.x + q.z * p.w, q.w * p.w - q.x * p.x - q.y * p.y - q.z * p.z);
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pAxis, float angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, pAxis);
    // A quaternion stores half the angle: 90 degrees about Z gives (0, 0, 0.7071, 0.7071).
    const float s = std::sin(angle * 0.5f);
    *pOut = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle * 0.5f));
    return pOut;
}

// The product of the three single-axis quaternions written out: roll, then pitch, then yaw, each
// with half its angle.
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, float yaw, float pitch, float roll) {
    const float sy = std::sin(yaw * 0.5f);
    const float cy = std::cos(yaw * 0.5f);
    const float sp = std::sin(pitch * 0.5f);
    const float cp = std::cos(pitch * 0.5f);
    const float sr = std::sin(roll * 0.5f);
    const float cr = std::cos(roll * 0.5f);
    *pOut = D3DXQUATERNION(cy * sp * cr + sy * cp * sr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
                           cy * cp * cr + sy * sp * sr);
    return pOut;
}

// Reads the upper 3x3 part, which must be a pure rotation; scaling would distort the square roots
// and the result. In each branch s is four times the chosen component, and the others follow from
// sums or differences of mirrored elements divided by s.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM) {
    const D3DXMATRIX& m = *pM;
    const float trace = m._11 + m._22 + m._33;
    D3DXQUATERNION q;
    // The largest of w, x, y, z is taken from the diagonal first, for precision.
    if (trace > 0.0f) {
        // For a rotation the trace is 4w² - 1, so s is 4w. The identity has trace 3, giving s = 4
        // and w = 1.
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        q = D3DXQUATERNION((m._23 - m._32) / s, (m._31 - m._13) / s, (m._12 - m._21) / s, 0.25f * s);
    } else if (m._11 >= m._22 && m._11 >= m._33) {
        // Used when w is small and x dominates: a half turn about X has the diagonal 1, -1, -1, so
        // s = 2 * sqrt(4) = 4 and x = 1.
        const float s = 2.0f * std::sqrt(1.0f + m._11 - m._22 - m._33);
        q = D3DXQUATERNION(0.25f * s, (m._12 + m._21) / s, (m._13 + m._31) / s, (m._23 - m._32) / s);
    } else if (m._22 >= m._33) {
        const float s = 2.0f * std::sqrt(1.0f + m._22 - m._11 - m._33);
        q = D3DXQUATERNION((m._12 + m._21) / s, 0.25f * s, (m._23 + m._32) / s, (m._31 - m._13) / s);
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m._33 - m._11 - m._22);
        q = D3DXQUATERNION((m._13 + m._31) / s, (m._23 + m._32) / s, 0.25f * s, (m._12 - m._21) / s);
    }
    *pOut = q;
    return pOut;
}

// Interpolates at constant angular speed from a at t = 0 to b, or its negative, at t = 1. Both
// inputs must be unit quaternions for the dot product to be the cosine of the angle between them.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t) {
    // Below this angle's cosine distance the arc is as straight as a line, and sin(theta) too small to divide by.
    constexpr float kLinearThreshold = 0.001f;
    float dot = D3DXQuaternionDot(a, b);
    float sign = 1.0f;
    // A quaternion and its negative are the same rotation, so a negative dot is flipped and b's
    // weight negated to take the shorter arc.
    if (dot < 0.0f) {
        dot = -dot;
        sign = -1.0f;
    }
    float wa = 1.0f - t;
    float wb = t;
    // This also protects acos: if rounding pushes dot slightly above 1, the difference is negative
    // and the linear weights are kept.
    if (1.0f - dot > kLinearThreshold) {
        const float theta = std::acos(dot);
        const float s = std::sin(theta);
        // At theta 60 degrees and t = 0.5 both weights are 0.5 / 0.866 = 0.577.
        wa = std::sin(theta * (1.0f - t)) / s;
        wb = std::sin(theta * t) / s;
    }
    *pOut = *a * wa + *b * (wb * sign);
    return pOut;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* pP) {
    // Only the normal's length counts, but d is scaled along with it so the plane stays where it
    // is: (0, 0, 2, -6) becomes (0, 0, 1, -3).
    const float len = std::sqrt(pP->a * pP->a + pP->b * pP->b + pP->c * pP->c);
    if (len > 0.0f) {
        const float inv = 1.0f / len;
        *pOut = D3DXPLANE(pP->a * inv, pP->b * inv, pP->c * inv, pP->d * inv);
    } else {
        *pOut = D3DXPLANE();
    }
    return pOut;
}

// The order of the points decides which way the normal faces; swapping p2 and p3 reverses it. The
// points (0, 0, 3), (1, 0, 3) and (0, 1, 3) give (0, 0, 1, -3). Points on one line define no
// normal.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* pOut, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2, const D3DXVECTOR3* p3) {
    const D3DXVECTOR3 e1 = *p2 - *p1;
    const D3DXVECTOR3 e2 = *p3 - *p1;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    *pOut = D3DXPLANE(n.x, n.y, n.z, -D3DXVec3Dot(&n, p1));
    return pOut;
}

// Treats v1 and v2 as two points on an endless line, so the hit may lie outside the segment
// between them. The plane need not be normalised, because its scale cancels in the division.
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* pOut, const D3DXPLANE* pP, const D3DXVECTOR3* v1,
                                    const D3DXVECTOR3* v2) {
    const D3DXVECTOR3 n(pP->a, pP->b, pP->c);
    const D3DXVECTOR3 dir = *v2 - *v1;
    const float denom = D3DXVec3Dot(&n, &dir);
    // A line parallel to the plane returns null and leaves pOut unchanged, even if the line lies
    // in the plane.
    if (denom == 0.0f) {
        return nullptr;
    }
    // Plane (0, 0, 1, -3) with a line from the origin through (0, 0, 1) gives t = 3 / 1 and the
    // point (0, 0, 3).
    const float t = -D3DXPlaneDotCoord(pP, v1) / denom;
    *pOut = *v1 + dir * t;
    return pOut;
}
