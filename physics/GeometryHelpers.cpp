/*
 * Stateless geometry routines: nearest points of segments, segments against triangles, spheres and
 * boxes, and conversions between directions, angles and matrices. The tests build on one another:
 * the segment-triangle variants all go through TriangleCore, the box tests split a box into edges
 * or triangles and hand those to the segment tests, and BoxesEdgesOverlap runs one box's edges
 * against the other box. Box routines that take eight corners depend on one fixed corner
 * numbering, shared by the two index tables below. Positions along a segment are fractions from 0
 * at its first point to 1 at its second.
 */
#include "physics/GeometryHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

// Compared with each component of an unnormalised cross product, so it acts on triangle size as
// well as shape: perpendicular sides of 0.05 give a component of 0.0025 at most, and that triangle
// counts as degenerate.
constexpr float kDegenerateNormal = 0.01f;
constexpr float kParallelDot = 0.0001f;
constexpr double kParallelDotD = 1e-8;
// Compared with the product of both squared lengths and the squared sine of the angle between the
// segments, so it depends on their lengths and not on the angle alone.
constexpr float kParallelSegmentsDet = 0.00001f;
// A squared length: segments shorter than about 0.032 are treated as a single point.
constexpr float kSphereZeroLengthSq = 0.001f;
constexpr float kAngleDeadZone = 0.01f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Corners 0 to 3 run round one face, 4 to 7 round the opposite one, and corner i is joined to
// corner i + 4. Corner arrays passed in must follow this numbering, or the edges become diagonals.
const int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Two triangles for each of the six faces. Their winding has no effect on the crossing test, which
// accepts a segment from either side.
const int kBoxTriangles[12][3] = {{0, 1, 2}, {2, 3, 0}, {5, 4, 7}, {7, 6, 5}, {4, 0, 3}, {3, 7, 4},
                                  {1, 5, 6}, {6, 2, 1}, {3, 2, 6}, {6, 7, 3}, {4, 5, 1}, {1, 0, 4}};

template <typename T>
T Dot3(const T* a, const T* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

template <typename T>
void Sub3(T* out, const T* a, const T* b) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// The segment-triangle test shared by every variant. With normal null, n = (b - a) x (c - a) and a
// degenerate n fails; a given normal skips that test.
template <typename T>
bool TriangleCore(const T* p0, const T* p1, const T* a, const T* b, const T* c, const T* normal, T parallelDot,
                  T* outPoint, T* outT) {
    // u and v are the triangle's sides from a; they serve both for the normal and, further down,
    // as the axes in which the hit point is expressed.
    T u[3], v[3];
    Sub3(u, b, a);
    Sub3(v, c, a);
    T n[3];
    if (normal) {
        n[0] = normal[0];
        n[1] = normal[1];
        n[2] = normal[2];
    } else {
        n[0] = u[1] * v[2] - u[2] * v[1];
        n[1] = u[2] * v[0] - u[0] * v[2];
        n[2] = u[0] * v[1] - u[1] * v[0];
        // The same band applies to the float and the double variant; only the parallel threshold
        // differs between them.
        const T band = static_cast<T>(kDegenerateNormal);
        const auto inBand = [band](T x) { return x > -band && x < band; };
        if (inBand(n[0]) && inBand(n[1]) && inBand(n[2])) {
            return false;
        }
    }
    T r0[3], r1[3], dir[3];
    Sub3(r0, p0, a);
    Sub3(r1, p1, a);
    Sub3(dir, p1, p0);
    // s0 is negated, so the product is positive exactly when the ends lie on opposite sides of the
    // plane. With heights 2 and -1 above it, s0 = -2 and s1 = -1 give 2. An end lying on the plane
    // gives 0 and counts as no crossing; the negated comparison also turns away values that are
    // not numbers.
    const T s0 = -Dot3(n, r0);
    const T s1 = Dot3(n, r1);
    if (!(s0 * s1 > 0)) {
        return false;
    }
    // Equals s0 + s1 up to rounding. It scales with the normal's length, so the threshold is
    // stricter for a short normal than for a long one.
    const T d = Dot3(n, dir);
    if (std::abs(d) < parallelDot) {
        return false;
    }
    // With the heights 2 and -1 from above, d is -3 and t is -2 / -3, two thirds of the way. The
    // outputs are written before the remaining checks, so callers may use them only when the
    // result is true.
    const T t = s0 / d;
    if (outT) {
        *outT = t;
    }
    if (t < 0 || t > 1) {
        return false;
    }
    const T x[3] = {p0[0] + t * dir[0], p0[1] + t * dir[1], p0[2] + t * dir[2]};
    if (outPoint) {
        outPoint[0] = x[0];
        outPoint[1] = x[1];
        outPoint[2] = x[2];
    }
    // Solves w = alpha * u + beta * v through dot products, which needs no projection onto a
    // coordinate plane. The hit is inside when both weights are at least 0 and their sum is at
    // most 1, so the triangle's border counts as inside.
    T w[3];
    Sub3(w, x, a);
    const T uu = Dot3(u, u);
    const T vv = Dot3(v, v);
    const T uv = Dot3(u, v);
    const T wu = Dot3(w, u);
    const T wv = Dot3(w, v);
    const T den = uv * uv - uu * vv;
    // A caller's own normal skips the degenerate check above, so a triangle with collinear corners
    // can get this far; it must stop here, before the divisions.
    if (den == 0) {
        return false;
    }
    const T alpha = (uv * wv - vv * wu) / den;
    const T beta = (uv * wu - uu * wv) / den;
    return alpha >= 0 && alpha <= 1 && beta >= 0 && alpha + beta <= 1;
}

// Angle from its sine and cosine, in [0, 2 pi]; a near-zero pair gives 0.
float AngleFromSinCos(float s, float k) {
    // Rounding can push a normalised component slightly past 1, for which asin has no result.
    s = std::clamp(s, -1.0f, 1.0f);
    k = std::clamp(k, -1.0f, 1.0f);
    if (std::abs(s) + std::abs(k) <= kAngleDeadZone) {
        return 0.0f;
    }
    // The sign pair selects the quadrant, as asin alone covers only half a turn. For sine -0.5 and
    // cosine 0.866 the last case gives 2 pi - pi / 6, about 5.76.
    if (s >= 0.0f) {
        return k >= 0.0f ? std::asin(s) : kPi - std::asin(s);
    }
    return k < 0.0f ? kPi + std::asin(-s) : kTwoPi - std::asin(-s);
}

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
    D3DXVECTOR3 r;
    D3DXVec3Normalize(&r, &v);
    return r;
}

// Row vector times the 3x3 matrix with the given rows.
D3DXVECTOR3 Turn(const D3DXVECTOR3& v, const D3DXVECTOR3& r1, const D3DXVECTOR3& r2, const D3DXVECTOR3& r3) {
    return r1 * v.x + r2 * v.y + r3 * v.z;
}

// A point exactly on the face is not outside, so touching counts as contact in the box test. The
// outward vector needs no unit length because only the sign is used.
bool OutsideFace(const D3DXVECTOR3* p, const D3DXVECTOR3& faceCorner, const D3DXVECTOR3& outward) {
    const D3DXVECTOR3 r = *p - faceCorner;
    return D3DXVec3Dot(&r, &outward) > 0.0f;
}

}

D3DXVECTOR3* TransformPoint(D3DXVECTOR3* out, const D3DXVECTOR3* in, const D3DXMATRIX* m) {
    // The copy lets out and in be the same vector. The translation row is added and the fourth
    // column ignored, so this suits points under affine matrices; a direction would be shifted as
    // well.
    const D3DXVECTOR3 p = *in;
    *out = D3DXVECTOR3(p.x * m->_11 + p.y * m->_21 + p.z * m->_31 + m->_41,
                       p.x * m->_12 + p.y * m->_22 + p.z * m->_32 + m->_42,
                       p.x * m->_13 + p.y * m->_23 + p.z * m->_33 + m->_43);
    return out;
}

// Sets two components to the length of v and solves the third so that the dot product is zero: (0,
// 0, 1) gives (1, 1, 0). The result is not of unit length, and out may be the same vector as v
// because it is written last.
D3DXVECTOR3* PerpendicularVector(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    const float x = v->x, y = v->y, z = v->z;
    const float len = D3DXVec3Length(v);
    // The rule picks by signed value which component it divides by.
    enum { kSolveX, kSolveY, kSolveZ } solve = kSolveZ;
    // Ends up with the largest signed component. It can still be zero when the others are
    // negative: (-1, 0, -2) selects y and goes to the fallback, which yields (2, 0, -1).
    if (y < x) {
        solve = z < x ? kSolveX : kSolveZ;
    } else if (z < y) {
        solve = kSolveY;
    }
    const float divisor = solve == kSolveX ? x : solve == kSolveY ? y : z;
    D3DXVECTOR3 r;
    if (std::abs(divisor) > 1e-6f * len) {
        switch (solve) {
        case kSolveX: r = D3DXVECTOR3(-(len * z + len * y) / x, len, len); break;
        case kSolveY: r = D3DXVECTOR3(len, -(len * x + len * z) / y, len); break;
        case kSolveZ: r = D3DXVECTOR3(len, len, -(len * x + len * y) / z); break;
        }
    } else {
        // The rule has no answer for a zero divisor: cross with the axis of the smallest component.
        const float ax = std::abs(x), ay = std::abs(y), az = std::abs(z);
        // The axis of the smallest component is the one furthest from parallel to v, which keeps
        // the cross product from vanishing for a nonzero v.
        const D3DXVECTOR3 axis = (ax <= ay && ax <= az) ? D3DXVECTOR3(1, 0, 0)
                                 : (ay <= az)           ? D3DXVECTOR3(0, 1, 0)
                                                        : D3DXVECTOR3(0, 0, 1);
        D3DXVec3Cross(&r, v, &axis);
        r = Normalised(r) * len;
    }
    *out = r;
    return out;
}

void RotationBetweenVectors(const D3DXVECTOR3* a, const D3DXVECTOR3* b, D3DXMATRIX* outMatrix, D3DXVECTOR3* outAxis,
                            float* outAngle) {
    constexpr float kMinLength = 0.001f;
    constexpr float kMinAxis = 0.01f;
    constexpr float kSameDirection = 0.1f;
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, a, b);
    const float la = D3DXVec3Length(a);
    const float lb = D3DXVec3Length(b);
    // Vectors too short to have a usable direction are replaced by fixed ones, x for the first and
    // z for the second, so the division stays defined.
    const D3DXVECTOR3 ua = la > kMinLength ? *a / la : D3DXVECTOR3(1, 0, 0);
    const D3DXVECTOR3 ub = lb > kMinLength ? *b / lb : D3DXVECTOR3(0, 0, 1);
    // Without the clamp, a dot product rounded just past 1 or -1 would make acos return a value
    // that is not a number.
    const float angle = std::acos(std::clamp(D3DXVec3Dot(&ua, &ub), -1.0f, 1.0f));
    const D3DXVECTOR3 diff = ua - ub;
    // The cross product vanishes for parallel and opposite vectors and gives no axis. For opposite
    // ones every perpendicular axis is right: (1, 0, 0) and (-1, 0, 0) get the axis (0, 1, 1) with
    // an angle of pi. The axis handed out is not normalised on either path.
    if (D3DXVec3Length(&axis) < kMinAxis || D3DXVec3Length(&diff) < kSameDirection) {
        PerpendicularVector(&axis, &ua);
    }
    if (outMatrix) {
        D3DXMatrixRotationAxis(outMatrix, &axis, angle);
    }
    if (outAxis) {
        *outAxis = axis;
    }
    if (outAngle) {
        *outAngle = angle;
    }
}

// Minimises Q(s, t) = a00 s² + 2 a01 s t + a11 t² + 2 b0 s + 2 b1 t + c over the unit square,
// where s runs along the first segment and t along the second. The lambdas each minimise Q along
// one side of the square and set s, t and distSq together.
float SegmentSegmentDistanceSq(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* q0,
                               const D3DXVECTOR3* q1, float* outS, float* outT) {
    const D3DXVECTOR3 d0 = *p1 - *p0;
    const D3DXVECTOR3 d1 = *q1 - *q0;
    const D3DXVECTOR3 diff = *p0 - *q0;
    const float a00 = D3DXVec3Dot(&d0, &d0);
    const float a01 = -D3DXVec3Dot(&d1, &d0);
    const float a11 = D3DXVec3Dot(&d1, &d1);
    const float b0 = D3DXVec3Dot(&d0, &diff);
    const float b1 = -D3DXVec3Dot(&d1, &diff);
    const float c = D3DXVec3Dot(&diff, &diff);
    const float det = std::abs(a00 * a11 - a01 * a01);
    float s = 0.0f, t = 0.0f, distSq = 0.0f, tmp = 0.0f;

    // The nearest point of the second segment to the first one's end (s = 1).
    const auto sAtOne = [&] {
        s = 1.0f;
        tmp = a01 + b1;
        if (tmp >= 0.0f) {
            t = 0.0f;
            distSq = a00 + 2.0f * b0 + c;
        } else if (-tmp >= a11) {
            t = 1.0f;
            distSq = a00 + a11 + c + 2.0f * (b0 + tmp);
        } else {
            t = -tmp / a11;
            distSq = tmp * t + a00 + 2.0f * b0 + c;
        }
    };
    // The nearest point of the second segment to the first one's start (s = 0).
    const auto sAtZero = [&] {
        s = 0.0f;
        if (b1 >= 0.0f) {
            t = 0.0f;
            distSq = c;
        } else if (-b1 >= a11) {
            t = 1.0f;
            distSq = a11 + 2.0f * b1 + c;
        } else {
            t = -b1 / a11;
            distSq = b1 * t + c;
        }
    };
    // The nearest point of the first segment to the second one's start (t = 0).
    const auto tAtZero = [&] {
        t = 0.0f;
        if (b0 >= 0.0f) {
            s = 0.0f;
            distSq = c;
        } else if (-b0 >= a00) {
            s = 1.0f;
            distSq = a00 + 2.0f * b0 + c;
        } else {
            s = -b0 / a00;
            distSq = b0 * s + c;
        }
    };
    // The nearest point of the first segment to the second one's end (t = 1).
    const auto tAtOne = [&] {
        t = 1.0f;
        tmp = a01 + b0;
        if (tmp >= 0.0f) {
            s = 0.0f;
            distSq = a11 + 2.0f * b1 + c;
        } else if (-tmp >= a00) {
            s = 1.0f;
            distSq = a00 + a11 + c + 2.0f * (b1 + tmp);
        } else {
            s = -tmp / a00;
            distSq = tmp * s + a11 + 2.0f * b1 + c;
        }
    };

    if (det >= kParallelSegmentsDet) {
        // The free minimum, still multiplied by det, so the range checks compare with det and the
        // division happens only for an interior solution. With a00 = 1, a01 = 0, a11 = 4, b0 =
        // -0.25, b1 = -2 and c = 5.0625, det is 4, s becomes 1 / 4, t becomes 2 / 4 and the
        // squared distance is 4.
        s = a01 * b1 - a11 * b0;
        t = a01 * b0 - a00 * b1;
        if (s >= 0.0f) {
            if (s <= det) {
                if (t >= 0.0f) {
                    if (t <= det) {
                        const float invDet = 1.0f / det;
                        s *= invDet;
                        t *= invDet;
                        distSq = s * (a00 * s + a01 * t + 2.0f * b0) + t * (a01 * s + a11 * t + 2.0f * b1) + c;
                    } else {
                        tAtOne();
                    }
                } else {
                    tAtZero();
                }
            } else if (t >= 0.0f) {
                if (t <= det) {
                    sAtOne();
                } else if (-(a01 + b0) <= a00) {
                    tAtOne();
                } else {
                    sAtOne();
                }
            } else if (-b0 < a00) {
                tAtZero();
            } else {
                sAtOne();
            }
        } else if (t >= 0.0f) {
            if (t <= det) {
                sAtZero();
            } else if (a01 + b0 < 0.0f) {
                tAtOne();
            } else {
                sAtZero();
            }
        } else if (b0 < 0.0f) {
            tAtZero();
        } else {
            sAtZero();
        }
    } else if (a01 > 0.0f) {
        // Parallel, pointing in opposite directions.
        if (b0 >= 0.0f) {
            s = 0.0f;
            t = 0.0f;
            distSq = c;
        } else if (-b0 <= a00) {
            s = -b0 / a00;
            t = 0.0f;
            distSq = b0 * s + c;
        } else {
            s = 1.0f;
            tmp = a00 + b0;
            // The second segment starts past the first one's end and runs back towards it. If it
            // is too short to come level with that end, its own end is nearest; otherwise t is the
            // fraction at which it does.
            if (-tmp >= a01) {
                t = 1.0f;
                distSq = a00 + a11 + c + 2.0f * (a01 + b0 + b1);
            } else {
                t = -tmp / a01;
                distSq = a00 + 2.0f * b0 + c + t * (a11 * t + 2.0f * (a01 + b1));
            }
        }
    } else {
        // Parallel, pointing the same way.
        if (-b0 >= a00) {
            s = 1.0f;
            t = 0.0f;
            distSq = a00 + 2.0f * b0 + c;
        } else if (b0 <= 0.0f) {
            s = -b0 / a00;
            t = 0.0f;
            distSq = b0 * s + c;
        } else {
            s = 0.0f;
            // The first segment starts ahead of the second one's start. With both directions (1,
            // 0, 0) and the first starting 0.4 further along, b0 = 0.4 and a01 = -1 give t = 0.4;
            // a start beyond the second one's end is held at t = 1.
            if (b0 >= -a01) {
                t = 1.0f;
                distSq = a11 + 2.0f * b1 + c;
            } else {
                t = -b0 / a01;
                distSq = c + t * (2.0f * b1 + a11 * t);
            }
        }
    }
    if (outS) {
        *outS = s;
    }
    if (outT) {
        *outT = t;
    }
    // Rounding can leave a tiny negative value for segments that meet; the absolute value keeps a
    // later square root defined.
    return std::abs(distSq);
}

// Tests the solid ball: a segment wholly inside it or just touching it counts, unlike in
// IntersectSegmentSphere.
bool SegmentTouchesSphere(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* centre, float radius) {
    const D3DXVECTOR3 d = *p1 - *p0;
    const float lenSq = D3DXVec3LengthSq(&d);
    D3DXVECTOR3 nearest = *p0;
    if (lenSq <= -kSphereZeroLengthSq || lenSq >= kSphereZeroLengthSq) {
        const D3DXVECTOR3 toCentre = *centre - *p0;
        const float t = D3DXVec3Dot(&d, &toCentre) / lenSq;
        if (t >= 1.0f) {
            nearest = *p1;
        } else if (t > 0.0f) {
            nearest = *p0 + d * t;
        }
    }
    const D3DXVECTOR3 gap = *centre - nearest;
    return D3DXVec3LengthSq(&gap) <= radius * radius;
}

// Finds where the segment crosses the surface by solving a quadratic in t. A segment wholly inside
// has one root below 0 and one above 1 and fails, as does a tangent one, whose discriminant is 0.
// outT is left untouched on failure.
bool IntersectSegmentSphere(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* centre, float radius,
                            float* outT) {
    const D3DXVECTOR3 d = *p1 - *p0;
    const D3DXVECTOR3 rel = *p0 - *centre;
    const float a = D3DXVec3LengthSq(&d);
    const float b = 2.0f * D3DXVec3Dot(&d, &rel);
    const float c = D3DXVec3LengthSq(&rel) - radius * radius;
    const float disc = b * b - 4.0f * a * c;
    if (disc <= 0.0f || a == 0.0f) {
        return false;
    }
    const float root = std::sqrt(disc);
    const float t1 = (-b - root) / (2.0f * a);
    const float t2 = (root - b) / (2.0f * a);
    // Takes the entry point, or the exit when the segment starts inside. From x = 0 to 10 through
    // a sphere of radius 2 at x = 5, the roots are 0.3 and 0.7 and t is 0.3.
    const float t = (t1 < 0.0f || (t2 >= 0.0f && t1 > t2)) ? t2 : t1;
    if (t < 0.0f || t > 1.0f) {
        return false;
    }
    if (outT) {
        *outT = t;
    }
    return true;
}

bool SegmentCrossesTriangle(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* a, const D3DXVECTOR3* b,
                            const D3DXVECTOR3* c) {
    // The explicit float argument is required: the vectors reach the pointer parameters by
    // conversion, which template deduction would not consider.
    return TriangleCore<float>(*p0, *p1, *a, *b, *c, nullptr, kParallelDot, nullptr, nullptr);
}

bool IntersectSegmentTriangle(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* a, const D3DXVECTOR3* b,
                              const D3DXVECTOR3* c, D3DXVECTOR3* outPoint, float* outT) {
    return TriangleCore<float>(*p0, *p1, *a, *b, *c, nullptr, kParallelDot,
                               outPoint ? static_cast<float*>(*outPoint) : nullptr, outT);
}

bool IntersectSegmentTriangleD(const double p0[3], const double p1[3], const double a[3], const double b[3],
                               const double c[3], double outPoint[3], double* outT) {
    return TriangleCore<double>(p0, p1, a, b, c, nullptr, kParallelDotD, outPoint, outT);
}

// The normal must not be null. It need not be of unit length, but its length scales the dot
// product compared with the parallel threshold.
bool IntersectSegmentTriangleWithNormal(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* a,
                                        const D3DXVECTOR3* b, const D3DXVECTOR3* c, const D3DXVECTOR3* normal) {
    return TriangleCore<float>(*p0, *p1, *a, *b, *c, *normal, kParallelDot, nullptr, nullptr);
}

bool SegmentIntersectsAABB(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* boxMin,
                           const D3DXVECTOR3* boxMax) {
    const float* mn = *boxMin;
    const float* mx = *boxMax;
    const auto inside = [&](const float* p) {
        for (int i = 0; i < 3; ++i) {
            if (p[i] < mn[i] || p[i] > mx[i]) {
                return false;
            }
        }
        return true;
    };
    const float* s = *p0;
    // Covers a segment wholly inside, which crosses no face. Past this point both ends are
    // outside, so any contact has to pass through a face plane within that face's bounds.
    if (inside(s) || inside(*p1)) {
        return true;
    }
    const D3DXVECTOR3 dv = *p1 - *p0;
    const float* d = dv;
    for (int axis = 0; axis < 3; ++axis) {
        // A segment parallel to this pair of planes has no single crossing with them; if it meets
        // the box, the planes of another axis find it.
        if (d[axis] == 0.0f) {
            continue;
        }
        for (const float plane : {mn[axis], mx[axis]}) {
            const float t = (plane - s[axis]) / d[axis];
            if (t < 0.0f || t > 1.0f) {
                continue;
            }
            bool within = true;
            for (int other = 0; other < 3; ++other) {
                if (other == axis) {
                    continue;
                }
                const float v = s[other] + t * d[other];
                if (v < mn[other] || v > mx[other]) {
                    within = false;
                }
            }
            if (within) {
                return true;
            }
        }
    }
    return false;
}

// The corners must belong to the same box as boxMin and boxMax. Testing the triangle's sides alone
// would miss a box edge piercing the middle of a large triangle, hence the second pass over the
// box edges.
bool TriangleIntersectsBox(const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c, const D3DXVECTOR3* boxMin,
                           const D3DXVECTOR3* boxMax, const D3DXVECTOR3 corners[8]) {
    if (SegmentIntersectsAABB(a, b, boxMin, boxMax) || SegmentIntersectsAABB(b, c, boxMin, boxMax) ||
        SegmentIntersectsAABB(c, a, boxMin, boxMax)) {
        return true;
    }
    for (const auto& edge : kBoxEdges) {
        if (SegmentCrossesTriangle(&corners[edge[0]], &corners[edge[1]], a, b, c)) {
            return true;
        }
    }
    return false;
}

// Works for rotated boxes, since the face directions come from the corners themselves. The corners
// must form a rectangular box, because each edge from corner 0 serves as the normal of the two
// faces it joins.
bool IntersectSegmentCornerBox(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3 corners[8]) {
    bool p0Outside = false;
    bool p1Outside = false;
    // Corners 4, 1 and 3 are the neighbours of corner 0, one for each box direction.
    for (const int k : {4, 1, 3}) {
        const D3DXVECTOR3 e = corners[0] - corners[k];
        const D3DXVECTOR3 faces[2][2] = {{corners[0], e}, {corners[k], -e}};
        for (const auto& face : faces) {
            const bool out0 = OutsideFace(p0, face[0], face[1]);
            const bool out1 = OutsideFace(p1, face[0], face[1]);
            // Both ends beyond the same face means the whole segment is, so no triangle needs
            // testing.
            if (out0 && out1) {
                return false;
            }
            p0Outside = p0Outside || out0;
            p1Outside = p1Outside || out1;
        }
    }
    // An end that is outside none of the six faces lies in the box.
    if (!p0Outside || !p1Outside) {
        return true;
    }
    for (const auto& tri : kBoxTriangles) {
        if (SegmentCrossesTriangle(p0, p1, &corners[tri[0]], &corners[tri[1]], &corners[tri[2]])) {
            return true;
        }
    }
    return false;
}

// Both directions are needed: a thin box pushed through the middle of a large face has edges that
// enter the large box, while none of the large box's edges meet the thin one. A box wholly inside
// the other is found through its edge ends.
bool BoxesEdgesOverlap(const D3DXVECTOR3 k[8], const D3DXVECTOR3 l[8]) {
    for (const auto& edge : kBoxEdges) {
        if (IntersectSegmentCornerBox(&l[edge[0]], &l[edge[1]], k)) {
            return true;
        }
    }
    for (const auto& edge : kBoxEdges) {
        if (IntersectSegmentCornerBox(&k[edge[0]], &k[edge[1]], l)) {
            return true;
        }
    }
    return false;
}

// Undoes the rotation one axis at a time, following the images of the z and y axes. Mind the
// output order: tilt about x first, heading about y second, roll about z third, each in [0, 2 pi].
// TransformPoint adds the translation row, so the matrix must have none for the angles to describe
// its rotation.
void MatrixToYawPitchRoll(const D3DXMATRIX* m, float* angle1, float* angle2, float* angle3) {
    const D3DXVECTOR3 zAxis(0, 0, 1);
    const D3DXVECTOR3 yAxis(0, 1, 0);
    D3DXVECTOR3 f, u;
    TransformPoint(&f, &zAxis, m);
    TransformPoint(&u, &yAxis, m);

    const D3DXVECTOR3 h = Normalised(D3DXVECTOR3(f.x, 0.0f, f.z));
    float s = h.x;
    float k = h.z;
    const float heading = AngleFromSinCos(s, k);
    // When z points straight up or down, sine and cosine are both near zero; the heading stays 0
    // and the turn is skipped, because its rows would flatten the vectors.
    if (std::abs(s) + std::abs(k) > kAngleDeadZone) {
        // Turns f back into the plane x = 0, so that the next step can read the tilt from y and z
        // alone; u has to follow the same turn to stay comparable.
        const D3DXVECTOR3 r1(k, 0, s), r2(0, 1, 0), r3(-s, 0, k);
        f = Turn(f, r1, r2, r3);
        u = Turn(u, r1, r2, r3);
    }

    const D3DXVECTOR3 g = Normalised(D3DXVECTOR3(0.0f, f.y, f.z));
    // The sine is negated because a positive turn about x lowers the z axis in this row-vector
    // convention. A forward vector of (0, 0.5, 0.866) therefore gives 11 pi / 6 and not pi / 6.
    s = -g.y;
    k = g.z;
    const float tilt = AngleFromSinCos(s, k);
    if (std::abs(s) + std::abs(k) > kAngleDeadZone) {
        u = Turn(u, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, k, -s), D3DXVECTOR3(0, s, k));
    }

    const D3DXVECTOR3 r = Normalised(D3DXVECTOR3(u.x, u.y, 0.0f));
    // With heading and tilt removed, only the turn about z is left, and it takes the y axis to
    // (-sin, cos).
    const float roll = AngleFromSinCos(-r.x, r.y);

    if (angle1) {
        *angle1 = tilt;
    }
    if (angle2) {
        *angle2 = heading;
    }
    if (angle3) {
        *angle3 = roll;
    }
}

// Expects a horizontal unit vector, since z alone is taken as the cosine and x gives only the
// sign. The result lies in [-pi, pi], unlike the heading from MatrixToYawPitchRoll: (-1, 0, 0)
// gives -pi / 2 here. Null gives 0.
float HeadingAngle(const D3DXVECTOR3* direction) {
    if (!direction) {
        return 0.0f;
    }
    const float angle = std::acos(std::clamp(direction->z, -1.0f, 1.0f));
    return direction->x < 0.0f ? -angle : angle;
}
