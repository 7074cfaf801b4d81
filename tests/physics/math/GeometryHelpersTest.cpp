/*
 * Checks the geometry helpers against tables of hand-worked cases: segments against triangles,
 * spheres and boxes, overlap and distance, and the conversions between vectors, angles and
 * matrices. Each table row carries its inputs and expected results, and a loop with a trace naming
 * the row runs them through the helpers. Where several helpers answer the same question, one row
 * drives them together, so that their differences at edges and in degenerate input stand in the
 * table. Results that may be correct in more than one form are checked by what they must achieve,
 * such as a matrix being rebuilt from its angles.
 */
#include "physics/GeometryHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTol = 1e-5f;
// Put into outputs before a call, so that a test can tell whether the helper wrote them. It lies
// outside the range of the values expected here: fractions run from 0 to 1 and angles stay within
// a few turns.
constexpr float kNotWritten = -99.0f;

using V = D3DXVECTOR3;

// Compares each component on its own, so a failure shows which axis is off, and the caller's loop
// goes on.
void ExpectVec(const V& got, const V& want, float tol = kTol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// The 8 corners of an axis-aligned box in the shared corner order, optionally through a matrix.
struct Box {
    // With a matrix, only the corners are transformed; mn and mx keep the limits of the unturned
    // box. They describe the box only when no matrix was given.
    V mn, mx;
    V c[8];
    Box(const V& lo, const V& hi, const D3DXMATRIX* m = nullptr) : mn(lo), mx(hi) {
        // Corners 0 to 3 go round the face at low z, and 4 to 7 repeat the same round at high z,
        // so corner i + 4 lies straight across from corner i. The helpers that take corners depend
        // on this order.
        c[0] = V(lo.x, lo.y, lo.z);
        c[1] = V(hi.x, lo.y, lo.z);
        c[2] = V(hi.x, hi.y, lo.z);
        c[3] = V(lo.x, hi.y, lo.z);
        c[4] = V(lo.x, lo.y, hi.z);
        c[5] = V(hi.x, lo.y, hi.z);
        c[6] = V(hi.x, hi.y, hi.z);
        c[7] = V(lo.x, hi.y, hi.z);
        if (m) {
            for (V& corner : c) {
                // Source and target are the same vector, which TransformPoint has to allow.
                TransformPoint(&corner, &corner, m);
            }
        }
    }
};

struct Triangle {
    V a, b, c;
    // Not scaled to unit length: for a triangle with two legs of 2 at a right angle the result has
    // length 4.
    V Normal() const {
        const V u = b - a, v = c - a;
        V n;
        return *D3DXVec3Cross(&n, &u, &v);
    }
};

TEST(GeometryHelpers, SegmentAgainstTriangle) {
    // The big triangle lies in the plane y = 0 and covers x >= 0, z >= 0, x + z <= 2. The other
    // two have the same form, with legs just below and just at the length where a triangle stops
    // counting as degenerate.
    const Triangle big{V(0, 0, 0), V(2, 0, 0), V(0, 0, 2)};
    const Triangle tiny{V(0, 0, 0), V(0.09f, 0, 0), V(0, 0, 0.09f)};
    const Triangle small{V(0, 0, 0), V(0.1f, 0, 0), V(0, 0, 0.1f)};
    struct Case {
        const char* name;
        const Triangle* tri;
        V p0, p1;
        bool crosses;        // SegmentCrossesTriangle, IntersectSegmentTriangle
        bool crossesDouble;  // IntersectSegmentTriangleD
        bool withNormal;     // IntersectSegmentTriangleWithNormal with the triangle's own normal
        float t;             // the t written, kNotWritten when none is
    };
    // Edges and vertices belong to the triangle, but a segment that merely starts or ends on the
    // plane does not cross it. The variants part in two rows: the double version still accepts a
    // segment that drops only 2e-6 through the plane, and the version given a normal accepts the
    // tiny triangle that the others reject.
    const std::vector<Case> cases = {
        {"through the inside", &big, V(0.5f, 1, 0.5f), V(0.5f, -1, 0.5f), true, true, true, 0.5f},
        {"upwards through the inside", &big, V(0.5f, -1, 0.5f), V(0.5f, 3, 0.5f), true, true, true, 0.25f},
        {"on an edge", &big, V(1, 1, 0), V(1, -1, 0), true, true, true, 0.5f},
        {"on the long edge", &big, V(1, 1, 1), V(1, -3, 1), true, true, true, 0.25f},
        {"on a vertex", &big, V(0, 1, 2), V(0, -1, 2), true, true, true, 0.5f},
        {"beside the triangle", &big, V(1.5f, 1, 1.5f), V(1.5f, -1, 1.5f), false, false, false, 0.5f},
        {"end on the plane", &big, V(0.5f, 1, 0.5f), V(0.5f, 0, 0.5f), false, false, false, kNotWritten},
        {"start on the plane", &big, V(0.5f, 0, 0.5f), V(0.5f, -1, 0.5f), false, false, false, kNotWritten},
        {"lying in the plane", &big, V(-1, 0, 0.5f), V(3, 0, 0.5f), false, false, false, kNotWritten},
        {"parallel above", &big, V(-1, 1, 0.5f), V(3, 1, 0.5f), false, false, false, kNotWritten},
        {"stops short", &big, V(0.5f, 2, 0.5f), V(0.5f, 1, 0.5f), false, false, false, kNotWritten},
        {"grazing: nearly in the plane", &big, V(0.2f, 1e-6f, 0.5f), V(1, -1e-6f, 0.5f), false, true, false,
         kNotWritten},
        {"degenerate legs of 0.09", &tiny, V(0.01f, 1, 0.01f), V(0.01f, -1, 0.01f), false, false, true, kNotWritten},
        {"legs of 0.1 are not degenerate", &small, V(0.01f, 1, 0.01f), V(0.01f, -1, 0.01f), true, true, true, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Triangle& tri = *c.tri;
        EXPECT_EQ(SegmentCrossesTriangle(&c.p0, &c.p1, &tri.a, &tri.b, &tri.c), c.crosses);

        V point(kNotWritten, kNotWritten, kNotWritten);
        float t = kNotWritten;
        EXPECT_EQ(IntersectSegmentTriangle(&c.p0, &c.p1, &tri.a, &tri.b, &tri.c, &point, &t), c.crosses);
        // t is checked for misses too. It is written as soon as the plane is crossed, even beside
        // the triangle: there x + z = 3 is outside, yet t is 0.5. A caller must therefore go by
        // the return value and not by t.
        EXPECT_NEAR(t, c.t, kTol);
        if (c.crosses) {
            ExpectVec(point, c.p0 + (c.p1 - c.p0) * c.t);
        }

        // The double version takes arrays of three doubles, so the float vectors are widened
        // first.
        const auto d = [](const V& v) { return std::vector<double>{v.x, v.y, v.z}; };
        const std::vector<double> p0 = d(c.p0), p1 = d(c.p1), a = d(tri.a), b = d(tri.b), cc = d(tri.c);
        double pointD[3] = {0, 0, 0};
        double tD = kNotWritten;
        EXPECT_EQ(IntersectSegmentTriangleD(p0.data(), p1.data(), a.data(), b.data(), cc.data(), pointD, &tD),
                  c.crossesDouble);
        if (c.crossesDouble) {
            // The point is compared with the one at the helper's own tD, because the grazing row
            // has no expected t: the float version writes none there.
            const V hit = c.p0 + (c.p1 - c.p0) * static_cast<float>(tD);
            ExpectVec(V(float(pointD[0]), float(pointD[1]), float(pointD[2])), hit);
        }

        const V n = tri.Normal();
        // The normal is passed with its raw length, (0, -4, 0) for the big triangle, so the helper
        // must not need a unit vector.
        EXPECT_EQ(IntersectSegmentTriangleWithNormal(&c.p0, &c.p1, &tri.a, &tri.b, &tri.c, &n), c.withNormal);
    }
}

TEST(GeometryHelpers, SegmentAgainstSphere) {
    const V centre(0, 0, 0);
    struct Case {
        const char* name;
        V p0, p1;
        bool touches;
        bool intersects;
        float t;
    };
    // Touching includes lying inside and a tangent, while intersecting needs a real crossing of
    // the surface. From -2 to 2 the unit sphere is entered at -1, so t = 1/4; starting at the
    // centre, the exit at 1 out of 2 gives 0.5. A segment without length never intersects, even
    // inside.
    const std::vector<Case> cases = {
        {"through the centre", V(-2, 0, 0), V(2, 0, 0), true, true, 0.25f},
        {"starting inside reports the exit", V(0, 0, 0), V(2, 0, 0), true, true, 0.5f},
        {"tangent", V(-2, 1, 0), V(2, 1, 0), true, false, kNotWritten},
        {"passing by", V(-2, 2, 0), V(2, 2, 0), false, false, kNotWritten},
        {"stopping short", V(-3, 0, 0), V(-2, 0, 0), false, false, kNotWritten},
        {"start on the surface going out", V(1, 0, 0), V(3, 0, 0), true, true, 0.0f},
        {"end on the surface coming in", V(3, 0, 0), V(1, 0, 0), true, true, 1.0f},
        {"a point inside", V(0.5f, 0, 0), V(0.5f, 0, 0), true, false, kNotWritten},
        {"a very short segment outside", V(1.01f, 0, 0), V(1.02f, 0, 0), false, false, kNotWritten},
        {"nearest point inside the segment", V(-5, 0.9f, 3), V(5, 0.9f, -3), true, true, kNotWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SegmentTouchesSphere(&c.p0, &c.p1, &centre, 1.0f), c.touches);
        float t = kNotWritten;
        EXPECT_EQ(IntersectSegmentSphere(&c.p0, &c.p1, &centre, 1.0f, &t), c.intersects);
        // kNotWritten has two uses in the table. For a miss it means that t must stay untouched;
        // for a hit it means that no value is foretold, so only the check below applies.
        if (c.t != kNotWritten || !c.intersects) {
            EXPECT_NEAR(t, c.t, kTol);
        }
        if (c.intersects) {
            // Whatever t is, it must lead to a point on the surface, at distance 1 from the
            // centre. This covers the last row, where t is about 0.463.
            const V hit = c.p0 + (c.p1 - c.p0) * t;
            EXPECT_NEAR(D3DXVec3Length(&hit), 1.0f, kTol);
        }
    }
}

TEST(GeometryHelpers, SegmentAgainstBoxes) {
    const Box box(V(0, 0, 0), V(1, 1, 1));
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, kPi / 4);
    // Turned by 45 degrees, the box reaches sqrt(2) = 1.414 along x and z. That is why the line at
    // z = 1.2 cuts its corner and the one at z = 1.5 passes.
    const Box turned(V(-1, -1, -1), V(1, 1, 1), &turn);
    struct Case {
        const char* name;
        const Box* box;
        V p0, p1;
        bool hits;  // both SegmentIntersectsAABB (axis-aligned boxes only) and IntersectSegmentCornerBox
    };
    // Contact counts as a hit: a corner, an edge, a face plane or a single point on a face is
    // enough, and 0.0001 above the face is not. The last row tells the turned box from its
    // bounding box: at x = z = 1.2 the point is within 1.414 on both axes, but x + z = 2.4 lies
    // beyond the flat side.
    const std::vector<Case> cases = {
        {"start inside", &box, V(0.5f, 0.5f, 0.5f), V(5, 5, 5), true},
        {"end on a corner", &box, V(2, 2, 2), V(1, 1, 1), true},
        {"straight through", &box, V(-1, 0.5f, 0.5f), V(2, 0.5f, 0.5f), true},
        {"straight through along z", &box, V(0.5f, 0.5f, -1), V(0.5f, 0.5f, 2), true},
        {"a point on a face", &box, V(1, 0.5f, 0.5f), V(1, 0.5f, 0.5f), true},
        {"in a face plane, across the face", &box, V(-1, 0, 0.5f), V(2, 0, 0.5f), true},
        {"across an edge", &box, V(0, 2, 0.5f), V(2, 0, 0.5f), true},
        {"grazing above the top face", &box, V(-1, 1.0001f, 0.5f), V(2, 1.0001f, 0.5f), false},
        {"passing by", &box, V(-1, 2, 0.5f), V(2, 2, 0.5f), false},
        {"stopping short", &box, V(-2, 0.5f, 0.5f), V(-0.5f, 0.5f, 0.5f), false},
        {"beyond both ends on one side", &box, V(2, -1, 0.5f), V(2, 3, 0.5f), false},
        {"turned box: through its far corner", &turned, V(-3, 0, 1.2f), V(3, 0, 1.2f), true},
        {"turned box: past its corner", &turned, V(-3, 0, 1.5f), V(3, 0, 1.5f), false},
        {"turned box: inside", &turned, V(0.1f, 0.2f, 0.3f), V(-0.1f, -0.2f, -0.3f), true},
        {"turned box: off its flat side", &turned, V(1.2f, -3, 1.2f), V(1.2f, 3, 1.2f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SegmentIntersectsAABB sees only the two limits, which for the turned box are still the
        // unturned ones, so it is asked about the upright box alone.
        if (c.box == &box) {
            EXPECT_EQ(SegmentIntersectsAABB(&c.p0, &c.p1, &box.mn, &box.mx), c.hits);
        }
        EXPECT_EQ(IntersectSegmentCornerBox(&c.p0, &c.p1, c.box->c), c.hits);
    }
}

TEST(GeometryHelpers, TriangleAgainstBox) {
    const Box box(V(0, 0, 0), V(1, 1, 1));
    struct Case {
        const char* name;
        Triangle tri;
        bool hits;
    };
    // The large triangle has no vertex in the box and no edge through it; it shows only because
    // box edges pierce it, such as the one from (0, 0, 0) to (0, 1, 0) at y = 0.5. The last row is
    // the reverse: its plane cuts the box, but the triangle begins at x = 2.
    const std::vector<Case> cases = {
        {"a vertex inside", {V(0.5f, 0.5f, 0.5f), V(5, 0, 0), V(5, 5, 0)}, true},
        {"an edge through the box", {V(-1, 0.5f, 0.5f), V(2, 0.5f, 0.5f), V(0, 9, 9)}, true},
        {"large triangle cutting the box, edges all outside", {V(-5, 0.5f, -5), V(5, 0.5f, -5), V(0, 0.5f, 10)}, true},
        {"beside the box", {V(2, 0, 0), V(3, 0, 0), V(2, 1, 1)}, false},
        {"cutting plane but beside the box", {V(2, 0.5f, -5), V(5, 0.5f, -5), V(5, 0.5f, 10)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TriangleIntersectsBox(&c.tri.a, &c.tri.b, &c.tri.c, &box.mn, &box.mx, box.c), c.hits);
    }
}

TEST(GeometryHelpers, BoxesOverlapByEdges) {
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, kPi / 4);
    struct Case {
        const char* name;
        Box k, l;
        bool overlap;
    };
    // Edges do not have to cross for an overlap: a box wholly inside the other counts, in either
    // order, and so does a shared face. The crossed bars have no corner inside each other, so
    // testing corners would miss them. The turned box reaches x = 1.414 at z = 0, past a box
    // starting at 1.2 but short of one starting at 1.5.
    const std::vector<Case> cases = {
        {"identical", Box(V(0, 0, 0), V(1, 1, 1)), Box(V(0, 0, 0), V(1, 1, 1)), true},
        {"one inside the other", Box(V(0, 0, 0), V(4, 4, 4)), Box(V(1, 1, 1), V(2, 2, 2)), true},
        {"the other inside the one", Box(V(1, 1, 1), V(2, 2, 2)), Box(V(0, 0, 0), V(4, 4, 4)), true},
        {"crossed bars, no corner inside", Box(V(-5, 0, 0), V(5, 1, 1)), Box(V(0, 0, -5), V(1, 1, 5)), true},
        {"sharing a face", Box(V(0, 0, 0), V(1, 1, 1)), Box(V(1, 0, 0), V(2, 1, 1)), true},
        {"apart", Box(V(0, 0, 0), V(1, 1, 1)), Box(V(1.5f, 0, 0), V(2, 1, 1)), false},
        {"turned corner reaching in", Box(V(-1, -1, -1), V(1, 1, 1), &turn), Box(V(1.2f, -1, -0.1f), V(3, 1, 0.1f)),
         true},
        {"turned corner falling short", Box(V(-1, -1, -1), V(1, 1, 1), &turn), Box(V(1.5f, -1, -0.1f), V(3, 1, 0.1f)),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoxesEdgesOverlap(c.k.c, c.l.c), c.overlap);
    }
}

TEST(GeometryHelpers, SegmentSegmentDistance) {
    struct Case {
        const char* name;
        V p0, p1, q0, q1;
        float distSq, s, t;
    };
    // s runs along the first segment and t along the second, both held to 0..1. Example with both
    // ends beyond: the second segment ends at (2, -2, 1), nearest to (2, 0, 0), so the squared
    // distance is 4 + 1 = 5 with s = 0.5 and t = 1. Overlapping parallel segments have many
    // nearest pairs, and these rows fix which one is reported.
    const std::vector<Case> cases = {
        {"crossing above each other", V(-1, 0, 0), V(1, 0, 0), V(0, 1, -1), V(0, 1, 1), 1, 0.5f, 0.5f},
        {"skew", V(0, 0, 0), V(1, 1, 0), V(0, 1, 1), V(1, 0, 1), 1, 0.5f, 0.5f},
        {"end of one to the middle of the other", V(0, 0, 0), V(1, 0, 0), V(2, -1, 0), V(2, 1, 0), 1, 1, 0.5f},
        {"end to end", V(0, 0, 0), V(1, 0, 0), V(2, 1, 0), V(3, 2, 0), 2, 1, 0},
        {"both beyond, the second's end nearest the first's middle", V(0, 0, 0), V(4, 0, 0), V(0, -3, 1), V(2, -2, 1),
         5, 0.5f, 1},
        {"both beyond, end to end", V(0, 0, 0), V(1, 0, 0), V(2, -2, 1), V(2, -1, 1), 3, 1, 1},
        {"start to end", V(2, 0, 0), V(3, 0, 0), V(0, 1, 0), V(1, 0.5f, 0), 1.25f, 0, 1},
        {"parallel, same way, overlapping", V(0, 0, 0), V(2, 0, 0), V(1, 1, 0), V(3, 1, 0), 1, 0.5f, 0},
        {"parallel, same way, apart", V(2, 0, 0), V(3, 0, 0), V(0, 1, 0), V(1, 1, 0), 2, 0, 1},
        {"parallel, opposite ways, apart", V(0, 0, 0), V(1, 0, 0), V(3, 1, 0), V(2, 1, 0), 2, 1, 1},
        {"parallel, opposite ways, overlapping", V(0, 0, 0), V(2, 0, 0), V(3, 1, 0), V(1, 1, 0), 1, 1, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float s = kNotWritten, t = kNotWritten;
        EXPECT_NEAR(SegmentSegmentDistanceSq(&c.p0, &c.p1, &c.q0, &c.q1, &s, &t), c.distSq, kTol);
        EXPECT_NEAR(s, c.s, kTol);
        EXPECT_NEAR(t, c.t, kTol);
        // Rebuilds the two nearest points from s and t, which proves that the fractions and the
        // returned distance belong together.
        const V gap = (c.p0 + (c.p1 - c.p0) * s) - (c.q0 + (c.q1 - c.q0) * t);
        EXPECT_NEAR(D3DXVec3LengthSq(&gap), c.distSq, kTol);
        // Both fractions may be left out by passing null, and the distance must not change.
        EXPECT_NEAR(SegmentSegmentDistanceSq(&c.p0, &c.p1, &c.q0, &c.q1, nullptr, nullptr), c.distSq, kTol);
    }
}

TEST(GeometryHelpers, PerpendicularVector) {
    const float l14 = std::sqrt(14.0f);
    struct Case {
        V v;
        bool exact;
        V expected;
    };
    // The exact rows share one pattern: two components equal the length of v, and the third, where
    // v is largest, makes the dot product zero. For (3, 1, 2) it is -(1 + 2) / 3 * sqrt(14) =
    // -sqrt(14). The rows with negative components are checked only for being perpendicular,
    // finite and not zero.
    const std::vector<Case> cases = {
        {V(3, 1, 2), true, V(-l14, l14, l14)},
        {V(1, 0, 3), true, V(std::sqrt(10.0f), std::sqrt(10.0f), -std::sqrt(10.0f) / 3)},
        {V(1, 3, 2), true, V(l14, -l14, l14)},
        {V(1, 2, 3), true, V(l14, l14, -l14)},
        {V(0, 0, -1), false, V()},
        {V(0, -1, -1), false, V()},
        {V(-1, -2, 0), false, V()},
        {V(0, 0, 0), true, V(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v.x << " " << c.v.y << " " << c.v.z);
        V out(kNotWritten, kNotWritten, kNotWritten);
        EXPECT_EQ(PerpendicularVector(&out, &c.v), &out);
        if (c.exact) {
            ExpectVec(out, c.expected);
        }
        // Dividing by a component that is 0, as several rows have, would show here as infinity or
        // NaN.
        ASSERT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
        EXPECT_NEAR(D3DXVec3Dot(&out, &c.v), 0.0f, kTol);
        // The result is the zero vector exactly when the input is.
        EXPECT_EQ(D3DXVec3Length(&out) > 0.0f, D3DXVec3Length(&c.v) > 0.0f);
    }
}

TEST(GeometryHelpers, RotationBetweenVectors) {
    struct Case {
        const char* name;
        V a, b;
        float angle;
        V axis;     // expected axis direction, or zero to skip
        V turnsTo;  // where the matrix takes a's direction, or zero to skip
    };
    // Only directions matter, so the lengths differ on purpose. Equal, opposite and zero vectors
    // have a zero cross product and need a substitute axis. In the zero rows that axis is
    // perpendicular to the first vector only, so the matrix does not take one direction to the
    // other, and turnsTo is left out.
    const std::vector<Case> cases = {
        {"quarter turn", V(2, 0, 0), V(0, 3, 0), kPi / 2, V(0, 0, 1), V(0, 1, 0)},
        {"equal directions", V(2, 0, 0), V(1, 0, 0), 0, V(), V(1, 0, 0)},
        {"opposite directions", V(0, 0, 1), V(0, 0, -4), kPi, V(), V(0, 0, -1)},
        // A zero vector leaves a zero cross product, so the axis is the perpendicular of a'.
        {"zero a counts as +x", V(0, 0, 0), V(0, 1, 0), kPi / 2, V(0, 1, 1), V()},
        {"zero b counts as +z", V(1, 0, 0), V(0, 0, 0), kPi / 2, V(0, 1, 1), V()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX m;
        V axis;
        float angle = kNotWritten;
        RotationBetweenVectors(&c.a, &c.b, &m, &axis, &angle);
        EXPECT_NEAR(angle, c.angle, 1e-4f);
        // The axis must be usable even when the angle is 0, and it is normalized further down.
        ASSERT_GT(D3DXVec3Length(&axis), 0.0f);
        // The same replacement as in the helper: a zero first vector counts as +x.
        const V ua = D3DXVec3Length(&c.a) > 0.0f ? c.a / D3DXVec3Length(&c.a) : V(1, 0, 0);
        EXPECT_NEAR(D3DXVec3Dot(&axis, &ua), 0.0f, kTol);
        if (c.axis != V()) {
            V unitAxis, want;
            // The helper does not promise a unit axis, so the directions are compared.
            D3DXVec3Normalize(&unitAxis, &axis);
            D3DXVec3Normalize(&want, &c.axis);
            ExpectVec(unitAxis, want);
        }
        if (c.turnsTo != V()) {
            V turned;
            D3DXVec3TransformNormal(&turned, &ua, &m);
            ExpectVec(turned, c.turnsTo, 1e-4f);
        }
    }
}

TEST(GeometryHelpers, MatrixToYawPitchRoll) {
    constexpr float kTwoPi = 2 * kPi;
    struct Case {
        float yaw, pitch, roll;
        float angle1, angle2, angle3;  // pitch, yaw, roll in [0, 2 pi)
    };
    // Negative angles come back raised by a full turn, so -pi/2 is expected as 3 pi/2 and -0.3 as
    // 2 pi - 0.3. The last row stays just below 2 pi and must not collapse to 0.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0, 0},
        {-kPi / 2, 0, 0, 0, 3 * kPi / 2, 0},
        {kPi, 0, 0, 0, kPi, 0},
        {0, 0.5f, 0, 0.5f, 0, 0},
        {0, 0, 1, 0, 0, 1},
        {1, 0.4f, -0.3f, 0.4f, 1, kTwoPi - 0.3f},
        {2.5f, -1.2f, 2, kTwoPi - 1.2f, 2.5f, 2},
        {-1e-6f, 0, 0, 0, kTwoPi - 1e-6f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch << " " << c.roll);
        D3DXMATRIX m;
        D3DXMatrixRotationYawPitchRoll(&m, c.yaw, c.pitch, c.roll);
        float a1 = kNotWritten, a2 = kNotWritten, a3 = kNotWritten;
        // The outputs come as pitch, yaw, roll, while D3DXMatrixRotationYawPitchRoll takes yaw,
        // pitch, roll.
        MatrixToYawPitchRoll(&m, &a1, &a2, &a3);
        EXPECT_NEAR(a1, c.angle1, 1e-4f);
        EXPECT_NEAR(a2, c.angle2, 1e-4f);
        EXPECT_NEAR(a3, c.angle3, 1e-4f);
    }
}

TEST(GeometryHelpers, MatrixToYawPitchRollRebuildsTheRotation) {
    // Near and at a vertical front axis yaw and roll are one freedom; the split may differ but
    // must still rebuild the same rotation.
    const float rotations[][3] = {
        {0.3f, kPi / 2, 0.2f}, {-2, -kPi / 2, 1}, {1, kPi / 2 - 0.004f, 0.5f}, {0.7f, 1.3f, -2.9f}, {-3, 2.9f, 0.1f}};
    for (const auto& r : rotations) {
        SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[2]);
        D3DXMATRIX m;
        D3DXMatrixRotationYawPitchRoll(&m, r[0], r[1], r[2]);
        float pitch, yaw, roll;
        MatrixToYawPitchRoll(&m, &pitch, &yaw, &roll);
        // The small allowance at the top is for rounding when a tiny negative angle is raised by 2
        // pi.
        for (const float a : {pitch, yaw, roll}) {
            EXPECT_GE(a, 0.0f);
            EXPECT_LE(a, 2 * kPi + 1e-6f);
        }
        D3DXMATRIX back;
        D3DXMatrixRotationYawPitchRoll(&back, yaw, pitch, roll);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // The matrices are compared, not the angles, since different angles can give the
                // same rotation. A pitch of 2.9, for one, is past the vertical and equals a pitch
                // of pi - 2.9 with yaw and roll turned by pi.
                EXPECT_NEAR(back.m[i][j], m.m[i][j], 1e-3f) << i << "," << j;
            }
        }
    }
}

TEST(GeometryHelpers, HeadingAngleAndTransformPoint) {
    struct Case {
        V d;
        float angle;
    };
    // The angle is measured around y from +z towards +x, so +x gives pi/2 and -x gives -pi/2.
    // Height is ignored: (0, 5, 2) still heads along +z.
    const std::vector<Case> cases = {
        {V(1, 0, 0), kPi / 2}, {V(-1, 0, 0), -kPi / 2}, {V(0, 0, -1), kPi}, {V(0, 0, 1), 0}, {V(0, 5, 2), 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(HeadingAngle(&c.d), c.angle, kTol);
    }
    // Null is allowed and gives 0, the same as heading along +z.
    EXPECT_EQ(HeadingAngle(nullptr), 0.0f);

    D3DXMATRIX m;
    D3DXMatrixRotationZ(&m, kPi / 2);
    m._41 = 10;
    m._44 = 5;  // no division by w
    V p(1, 0, 0);
    // Input and output are the same vector. The quarter turn takes (1, 0, 0) to (0, 1, 0), and the
    // translation adds 10 on x; dividing by the w of 5 would give (2, 0.2, 0) instead.
    EXPECT_EQ(TransformPoint(&p, &p, &m), &p);
    ExpectVec(p, V(10, 1, 0));
}

}
