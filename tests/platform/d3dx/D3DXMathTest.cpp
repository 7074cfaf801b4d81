/*
 * Checks the D3DX-style vector, matrix, quaternion and plane functions against values worked out
 * by hand. Most checks are rows in one table: a row runs a few calls, flattens the results into a
 * list of floats through the Of overloads, and the table test compares that list element by
 * element with the expected one. Points are row vectors multiplied from the left, which fixes the
 * signs and the order of rotations in the expected numbers. Two separate tests cover what the
 * table does not hold: the failed inverse, and operators and aliasing compared by equality.
 */
#include "platform/d3dx/D3DXMath.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
// Absolute, not relative, tolerance. It suits the small magnitudes used here, the largest expected
// value being 33; a case with much larger results could miss it through float rounding alone.
constexpr float kTol = 1e-5f;

using Floats = std::vector<float>;

Floats Of(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }
Floats Of(const D3DXVECTOR4& v) { return {v.x, v.y, v.z, v.w}; }
Floats Of(const D3DXPLANE& p) { return {p.a, p.b, p.c, p.d}; }
Floats Of(const D3DXQUATERNION& q) { return {q.x, q.y, q.z, q.w}; }
// Reads sixteen floats in a row starting at _11, so expected matrices are written row by row and
// the translation sits at elements 12 to 14.
Floats Of(const D3DXMATRIX& m) { return Floats(&m._11, &m._11 + 16); }

D3DXVECTOR3 Coord(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    D3DXVECTOR3 r;
    // TransformCoord divides by the resulting w, so the projection cases get depth after the
    // perspective divide from here.
    D3DXVec3TransformCoord(&r, &p, &m);
    return r;
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The axis may have any length except zero, since the rotation function normalises it; the half
// angle ends up in the quaternion, as in sin(angle/2) and cos(angle/2).
D3DXQUATERNION AxisQuat(float x, float y, float z, float angle) {
    const D3DXVECTOR3 axis(x, y, z);
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, angle);
    return q;
}

// A quaternion and its negation are the same rotation; compare with the sign of w made positive.
Floats SignFixed(D3DXQUATERNION q) {
    // With w at exactly zero, a half turn, the sign of w decides nothing, so the sum of x, y and z
    // picks the representative.
    if (q.w < 0.0f || (q.w == 0.0f && q.x + q.y + q.z < 0.0f)) {
        q = -q;
    }
    return Of(q);
}

// Rotation through its matrix, back to a quaternion: the result must be the input rotation.
Floats QuatMatrixRoundTrip(const D3DXQUATERNION& q) {
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    D3DXQUATERNION back;
    D3DXQuaternionRotationMatrix(&back, &m);
    // The matrix is the same for q and -q, so the sign is lost on the way and has to be fixed
    // before comparing.
    return SignFixed(back);
}

// A matrix of scale, rotation and translation times its inverse.
D3DXMATRIX SampleTransform() {
    // The rotation has determinant 1 and the translation adds nothing, so the determinant is 2 * 3
    // * 4 = 24. The inverse case expects that number; change both together.
    const D3DXVECTOR3 scale(2.0f, 3.0f, 4.0f);
    const D3DXVECTOR3 pos(5.0f, -6.0f, 7.0f);
    D3DXQUATERNION rot;
    D3DXQuaternionRotationYawPitchRoll(&rot, 0.4f, -1.2f, 2.5f);
    D3DXMATRIX m;
    D3DXMatrixTransformation(&m, nullptr, nullptr, &scale, nullptr, &rot, &pos);
    return m;
}

// One table row. The lists from compute and expected must have the same length and order, because
// they are compared by index.
struct MathCase {
    const char* name;
    std::function<Floats()> compute;
    Floats expected;
};

const std::vector<MathCase>& Cases() {
    // Built once, on the first call, and then shared by reference.
    static const std::vector<MathCase> cases = {
        {"cross x by y is z",
         [] {
             const D3DXVECTOR3 a(1, 0, 0), b(0, 1, 0);
             D3DXVECTOR3 r;
             return Of(*D3DXVec3Cross(&r, &a, &b));
         },
         {0, 0, 1}},
        {"normalize 3-0-4 and a zero vector",
         [] {
             D3DXVECTOR3 v(3, 0, 4), z;
             // Output and input are the same vector here. Length 5 turns (3, 0, 4) into (0.6, 0,
             // 0.8), and the zero vector has to stay zero instead of becoming NaN.
             D3DXVec3Normalize(&v, &v);
             D3DXVec3Normalize(&z, &z);
             return Floats{v.x, v.y, v.z, z.x, z.y, z.z, D3DXVec3Length(&v)};
         },
         {0.6f, 0, 0.8f, 0, 0, 0, 1}},
        {"lerp a quarter of the way",
         [] {
             const D3DXVECTOR3 a(0, 4, 8), b(4, 0, 8);
             D3DXVECTOR3 r;
             return Of(*D3DXVec3Lerp(&r, &a, &b, 0.25f));
         },
         {1, 3, 8}},
        {"translation moves coords, not normals",
         [] {
             D3DXMATRIX m;
             D3DXMatrixTranslation(&m, 10, 20, 30);
             const D3DXVECTOR3 p(1, 2, 3);
             D3DXVECTOR3 n;
             // The normal is transformed as if w were 0 and so skips the translation row, while
             // Transform and Coord take w as 1; h.w confirms that.
             D3DXVec3TransformNormal(&n, &p, &m);
             D3DXVECTOR4 h;
             D3DXVec3Transform(&h, &p, &m);
             const D3DXVECTOR3 c = Coord(p, m);
             return Floats{c.x, c.y, c.z, n.x, n.y, n.z, h.w};
         },
         {11, 22, 33, 1, 2, 3, 1}},
        {"rotations X, Y, Z by a quarter turn, row vectors",
         [] {
             D3DXMATRIX rx, ry, rz;
             D3DXMatrixRotationX(&rx, kPi / 2);
             D3DXMatrixRotationY(&ry, kPi / 2);
             D3DXMatrixRotationZ(&rz, kPi / 2);
             // As row vectors, +y turns to +z about X, +x to -z about Y, and +x to +y about Z.
             // Transposed matrices would flip these signs.
             Floats r = Of(Coord(D3DXVECTOR3(0, 1, 0), rx));
             for (float f : Of(Coord(D3DXVECTOR3(1, 0, 0), ry))) r.push_back(f);
             for (float f : Of(Coord(D3DXVECTOR3(1, 0, 0), rz))) r.push_back(f);
             return r;
         },
         {0, 0, 1, 0, 0, -1, 0, 1, 0}},
        {"rotation about an unnormalised axis equals RotationY",
         [] {
             // Length 2 on purpose: without normalising the axis, the entries would not match
             // those of a plain Y rotation.
             const D3DXVECTOR3 axis(0, 2, 0);
             D3DXMATRIX m;
             D3DXMatrixRotationAxis(&m, &axis, 0.7f);
             return Of(m);
         },
         {std::cos(0.7f), 0, -std::sin(0.7f), 0, 0, 1, 0, 0, std::sin(0.7f), 0, std::cos(0.7f), 0, 0, 0, 0, 1}},
        {"yaw-pitch-roll: roll, then pitch down, then yaw",
         [] {
             D3DXMATRIX m;
             // Pitch takes +z to -y, which yaw leaves alone; pitch leaves +x alone and yaw takes
             // it to -z. Applying yaw first would give other results.
             D3DXMatrixRotationYawPitchRoll(&m, kPi / 2, kPi / 2, 0);
             Floats r = Of(Coord(D3DXVECTOR3(0, 0, 1), m));
             for (float f : Of(Coord(D3DXVECTOR3(1, 0, 0), m))) r.push_back(f);
             D3DXMatrixRotationYawPitchRoll(&m, 0, 0, kPi / 2);
             for (float f : Of(Coord(D3DXVECTOR3(1, 0, 0), m))) r.push_back(f);
             return r;
         },
         {0, -1, 0, 0, 0, -1, 0, 1, 0}},
        {"quaternion yaw-pitch-roll matrix equals the matrix function",
         [] {
             D3DXQUATERNION q;
             D3DXQuaternionRotationYawPitchRoll(&q, 0.3f, -0.7f, 1.1f);
             D3DXMATRIX mq, mm;
             D3DXMatrixRotationQuaternion(&mq, &q);
             D3DXMatrixRotationYawPitchRoll(&mm, 0.3f, -0.7f, 1.1f);
             // Subtracting lets the expected list be sixteen zeros, so the two routes are checked
             // against each other without hand-computed entries.
             return Of(mq - mm);
         },
         Floats(16, 0.0f)},
        {"quaternion about an axis", [] { return Of(AxisQuat(0, 0, 2, kPi / 3)); }, {0, 0, 0.5f, 0.8660254f}},
        {"quaternion-matrix round trip, positive trace",
         [] {
             D3DXQUATERNION q;
             D3DXQuaternionRotationYawPitchRoll(&q, 0.3f, -0.7f, 1.1f);
             const Floats back = QuatMatrixRoundTrip(q);
             const Floats want = SignFixed(q);
             return Floats{back[0] - want[0], back[1] - want[1], back[2] - want[2], back[3] - want[3]};
         },
         {0, 0, 0, 0}},
        {"quaternion-matrix round trip, near half turns about x, y, z",
         [] {
             // At 3 radians the trace is 1 + 2cos(3), about -0.98, and w is only cos(1.5), about
             // 0.07, too small to divide by accurately. Each axis makes a different diagonal entry
             // the largest.
             Floats r = QuatMatrixRoundTrip(AxisQuat(1, 0, 0, 3.0f));
             for (float f : QuatMatrixRoundTrip(AxisQuat(0, 1, 0, 3.0f))) r.push_back(f);
             for (float f : QuatMatrixRoundTrip(AxisQuat(0, 0, 1, 3.0f))) r.push_back(f);
             return r;
         },
         {std::sin(1.5f), 0, 0, std::cos(1.5f), 0, std::sin(1.5f), 0, std::cos(1.5f), 0, 0, std::sin(1.5f),
          std::cos(1.5f)}},
        {"quaternion multiply: first rotation first",
         [] {
             const D3DXQUATERNION yaw = AxisQuat(0, 1, 0, kPi / 2);
             const D3DXQUATERNION pitch = AxisQuat(1, 0, 0, kPi / 2);
             D3DXQUATERNION q;
             // Yaw is the first operand and acts first: +x goes to -z, then pitch takes it to +y.
             // In the opposite order +x would end at -z.
             D3DXQuaternionMultiply(&q, &yaw, &pitch);
             D3DXMATRIX m;
             D3DXMatrixRotationQuaternion(&m, &q);
             Floats r = Of(Coord(D3DXVECTOR3(1, 0, 0), m));
             for (float f : Of(Coord(D3DXVECTOR3(0, 0, 1), m))) r.push_back(f);
             return r;
         },
         {0, 1, 0, 1, 0, 0}},
        {"slerp halfway, also towards the negated target",
         [] {
             const D3DXQUATERNION id(0, 0, 0, 1);
             const D3DXQUATERNION target = AxisQuat(0, 1, 0, kPi / 2);
             const D3DXQUATERNION negated = -target;
             D3DXQUATERNION a, b;
             D3DXQuaternionSlerp(&a, &id, &target, 0.5f);
             // The negated target is the same rotation but has a negative dot product with the
             // start. Slerp must flip it to take the short way, giving the same 45 degree result,
             // sin and cos of 22.5 degrees.
             D3DXQuaternionSlerp(&b, &id, &negated, 0.5f);
             Floats r = Of(a);
             for (float f : Of(b)) r.push_back(f);
             return r;
         },
         {0, 0.3826834f, 0, 0.9238795f, 0, 0.3826834f, 0, 0.9238795f}},
        {"quaternion inverse undoes the rotation; inverse of a scaled identity",
         [] {
             const D3DXQUATERNION q = AxisQuat(1, 2, 3, 0.9f);
             D3DXQUATERNION inv, prod;
             D3DXQuaternionInverse(&inv, &q);
             D3DXQuaternionMultiply(&prod, &q, &inv);
             const D3DXQUATERNION two(0, 0, 0, 2);
             // The inverse is the conjugate divided by the squared length, 2 / 4 = 0.5. A bare
             // conjugate would pass the unit quaternion check above but give 2 here.
             D3DXQuaternionInverse(&inv, &two);
             Floats r = Of(prod);
             r.push_back(inv.w);
             return r;
         },
         {0, 0, 0, 1, 0.5f}},
        {"look-at LH from (2,0,0) along +x",
         [] {
             const D3DXVECTOR3 eye(2, 0, 0), at(3, 0, 0), up(0, 1, 0);
             D3DXMATRIX m;
             // Forward is +x, and right is up cross forward, (0, 0, -1). The axes fill the
             // columns, and the last row holds the negated eye projections, hence -2; the point at
             // x = 5 lands at depth 5 - 2 = 3.
             D3DXMatrixLookAtLH(&m, &eye, &at, &up);
             Floats r = Of(m);
             for (float f : Of(Coord(D3DXVECTOR3(5, 0, 0), m))) r.push_back(f);
             return r;
         },
         {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -2, 1, 0, 0, 3}},
        {"perspective FOV LH: matrix, a point, the near and far planes",
         [] {
             D3DXMATRIX m;
             // The y scale is cot(45 degrees) = 1 and the x scale is 1 / 2. Depth uses 11 / (11 -
             // 1) = 1.1 and -1.1, so z = 6 gives 6.6 - 1.1 = 5.5 with w = 6 before the divide.
             D3DXMatrixPerspectiveFovLH(&m, kPi / 2, 2.0f, 1.0f, 11.0f);
             Floats r = Of(m);
             D3DXVECTOR4 h;
             const D3DXVECTOR3 p(2, 3, 6);
             D3DXVec3Transform(&h, &p, &m);
             for (float f : Of(h)) r.push_back(f);
             r.push_back(Coord(D3DXVECTOR3(0, 0, 1), m).z);
             r.push_back(Coord(D3DXVECTOR3(0, 0, 11), m).z);
             return r;
         },
         {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0, 1, 3, 5.5f, 6, 0, 1}},
        {"ortho LH and off-centre LH map their boxes to the clip cube",
         [] {
             D3DXMATRIX o, oc;
             D3DXMatrixOrthoLH(&o, 4, 2, 1, 5);
             D3DXMatrixOrthoOffCenterLH(&oc, 0, 4, 0, 2, 0, 10);
             // Opposite corners of each box are enough for these axis-aligned maps. Depth runs
             // from 0 to 1, not from -1 to 1.
             Floats r = Of(Coord(D3DXVECTOR3(2, 1, 5), o));
             for (float f : Of(Coord(D3DXVECTOR3(-2, -1, 1), o))) r.push_back(f);
             for (float f : Of(Coord(D3DXVECTOR3(4, 2, 10), oc))) r.push_back(f);
             for (float f : Of(Coord(D3DXVECTOR3(0, 0, 0), oc))) r.push_back(f);
             return r;
         },
         {1, 1, 1, -1, -1, 0, 1, 1, 1, -1, -1, 0}},
        {"transformation: scale, rotation, translation in that order",
         [] {
             const D3DXVECTOR3 scale(2, 2, 2), pos(1, 2, 3);
             const D3DXQUATERNION rot = AxisQuat(0, 1, 0, kPi / 2);
             D3DXMATRIX m;
             D3DXMatrixTransformation(&m, nullptr, nullptr, &scale, nullptr, &rot, &pos);
             // Scaling gives (2, 0, 0), the quarter turn about Y (0, 0, -2), and the translation
             // (1, 2, 1).
             return Of(Coord(D3DXVECTOR3(1, 0, 0), m));
         },
         {1, 2, 1}},
        {"transformation: scaling centre and rotation centre stay fixed",
         [] {
             const D3DXVECTOR3 scale(2, 2, 2), scaleCentre(1, 0, 0), rotCentre(0, 0, 1);
             const D3DXQUATERNION rot = AxisQuat(0, 1, 0, kPi / 2);
             D3DXMATRIX ms, mr;
             // Null arguments leave their part out. Scaling by 2 about x = 1 sends x = 2 to 1 + 2
             // * 1 = 3.
             D3DXMatrixTransformation(&ms, &scaleCentre, nullptr, &scale, nullptr, nullptr, nullptr);
             D3DXMatrixTransformation(&mr, nullptr, nullptr, nullptr, &rotCentre, &rot, nullptr);
             Floats r = Of(Coord(D3DXVECTOR3(2, 0, 0), ms));
             for (float f : Of(Coord(D3DXVECTOR3(0, 0, 1), mr))) r.push_back(f);
             // Relative to the centre this point is (0, 0, 1); it turns to (1, 0, 0) and moves
             // back to (1, 0, 1).
             for (float f : Of(Coord(D3DXVECTOR3(0, 0, 2), mr))) r.push_back(f);
             return r;
         },
         {3, 0, 0, 0, 0, 1, 1, 0, 1}},
        {"inverse times matrix is the identity",
         [] {
             const D3DXMATRIX m = SampleTransform();
             D3DXMATRIX inv;
             float det = 0.0f;
             D3DXMatrixInverse(&inv, &det, &m);
             Floats r = Of(inv * m);
             r.push_back(det);
             return r;
         },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 24}},
        {"inverse of a matrix without a zero column",
         [] {
             D3DXMATRIX proj;
             D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 1.5f, 0.5f, 20.0f);
             // The projection replaces the fourth column (0, 0, 0, 1) with the transform's third
             // column, so an inverse that assumes an affine matrix would fail here. The null
             // determinant pointer shows that output is optional.
             const D3DXMATRIX m = SampleTransform() * proj;
             D3DXMATRIX inv;
             D3DXMatrixInverse(&inv, nullptr, &m);
             return Of(m * inv);
         },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"transpose and multiply by the identity",
         [] {
             const D3DXMATRIX m = SampleTransform();
             const D3DXMATRIX id = Identity();
             D3DXMATRIX t, tt, prod;
             D3DXMatrixTranspose(&t, &m);
             D3DXMatrixTranspose(&tt, &t);
             D3DXMatrixMultiply(&prod, &id, &m);
             Floats r = Of(tt - m);
             for (float f : Of(prod - m)) r.push_back(f);
             // Transposing twice would also succeed if transpose did nothing, so one element is
             // compared across the diagonal. Together with two matrices this makes 33 values.
             r.push_back(t._12 - m._21);
             return r;
         },
         Floats(33, 0.0f)},
        {"plane from three points faces up; dot coord; normalize",
         [] {
             const D3DXVECTOR3 p(0, 2, 0), a = p - D3DXVECTOR3(1, 0, 0), b = p + D3DXVECTOR3(0, 0, 1);
             D3DXPLANE plane;
             // The order of the points sets the facing: (a - p) cross (b - p) is (-1, 0, 0) cross
             // (0, 0, 1) = +y. Swapping a and b would point it down.
             D3DXPlaneFromPoints(&plane, &p, &a, &b);
             Floats r = Of(plane);
             const D3DXVECTOR3 q(5, 7, 1);
             r.push_back(D3DXPlaneDotCoord(&plane, &q));
             const D3DXPLANE unnormal(0, 2, 0, 4);
             D3DXPLANE normal;
             // Normalising divides d by the normal's length too, 4 / 2 = 2, so the plane stays in
             // place.
             for (float f : Of(*D3DXPlaneNormalize(&normal, &unnormal))) r.push_back(f);
             return r;
         },
         {0, 1, 0, -2, 5, 0, 1, 0, 2}},
        {"plane meets a line; a parallel line gives null",
         [] {
             const D3DXPLANE plane(0, 1, 0, -2);
             const D3DXVECTOR3 a(0, 0, 0), b(0, 4, 4), c(1, 0, 0);
             D3DXVECTOR3 hit;
             Floats r = Of(*D3DXPlaneIntersectLine(&hit, &plane, &a, &b));
             // The line towards c runs along x at y = 0 and never reaches y = 2. Floats are all a
             // row can return, so the null result is recorded as 1.
             r.push_back(D3DXPlaneIntersectLine(&hit, &plane, &a, &c) == nullptr ? 1.0f : 0.0f);
             return r;
         },
         {0, 2, 2, 1}},
    };
    return cases;
}

TEST(D3DXMath, MatchesHandComputedValues) {
    for (const MathCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Floats got = c.compute();
        // Guards the indexing below. A mismatch leaves the whole test, skipping the remaining
        // cases, whereas a wrong value only records a failure and goes on.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], c.expected[i], kTol) << "element " << i;
        }
    }
}

TEST(D3DXMath, SingularMatrixHasNoInverse) {
    D3DXMATRIX singular;
    // A zero y scale makes the determinant 0.
    D3DXMatrixScaling(&singular, 1, 0, 1);
    D3DXMATRIX out = Identity();
    // Starts at a nonzero value so that the zero checked below proves the function wrote it even
    // though it failed; out starts as the identity to show it is left untouched.
    float det = 1.0f;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &singular), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(out, Identity());
}

TEST(D3DXMath, OperatorsAgreeWithFunctionsAndAllowAliasing) {
    const D3DXMATRIX m = SampleTransform();
    D3DXMATRIX rot;
    D3DXMatrixRotationZ(&rot, 0.3f);
    D3DXMATRIX viaFunction;
    D3DXMatrixMultiply(&viaFunction, &m, &rot);
    D3DXMATRIX aliased = m;
    // The output is also the left operand, so a multiply that stored elements while still reading
    // them would go wrong.
    D3DXMatrixMultiply(&aliased, &aliased, &rot);
    EXPECT_EQ(m * rot, viaFunction);
    EXPECT_EQ(aliased, viaFunction);

    const D3DXQUATERNION a = AxisQuat(0, 1, 0, 0.5f), b = AxisQuat(1, 0, 0, 0.25f);
    D3DXQUATERNION q;
    D3DXQuaternionMultiply(&q, &a, &b);
    D3DXQUATERNION qa = a;
    // Must keep the operand order of a * b, since quaternion multiplication does not commute.
    qa *= b;
    EXPECT_EQ(a * b, q);
    EXPECT_EQ(qa, q);
}

}
