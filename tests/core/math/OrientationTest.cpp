/*
 * Builds orientations in every way the tables below list and compares the results with axes worked
 * out by hand. The main test runs one table: a maker function returns a finished orientation, and
 * the loop then checks that its stored axes, its matrix and its quaternion all describe the same
 * rotation. That agreement matters because the class keeps the three forms side by side, so a
 * setter that updates only one of them fails here. The smaller tests cover the matrix corner, null
 * arguments and the order in which angles are read back.
 */
#include "core/Orientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
// One float step near 1 is about 1.2e-7, so this leaves room for only a few rounding errors.
// Raising it could hide an axis that was never normalised properly.
constexpr float kTol = 1e-6f;

using V = D3DXVECTOR3;

// The cast uses the vector's conversion to a pointer to its three floats, which selects the
// constructor taking a direction.
EOrientation FromDirection(const V& d) { return EOrientation(static_cast<const float*>(d)); }

EOrientation FromDirectionAndUp(const V& d, const V& up) {
    EOrientation o;
    o.SetDirectionAndUp(d, up);
    return o;
}

struct OrientationCase {
    const char* name;
    // Deferred so that the orientation is built inside the loop, after the case name is on the
    // trace.
    std::function<EOrientation()> make;
    V front, side, up;
    bool matrixFromAxes;  // a direction setter wrote the matrix: fourth row and column all zero
};

void ExpectAxis(const float* got, const V& want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(got[0], want.x, kTol);
    EXPECT_NEAR(got[1], want.y, kTol);
    EXPECT_NEAR(got[2], want.z, kTol);
}

TEST(Orientation, ConstructionsAndCombinations) {
    // Component of a unit diagonal: (1, 0, 1) has length 1.4142, so normalising gives (0.7071, 0,
    // 0.7071).
    const float r2 = std::sqrt(0.5f);
    const std::vector<OrientationCase> cases = {
        {"default is the identity", [] { return EOrientation(); }, V(0, 0, 1), V(1, 0, 0), V(0, 1, 0), false},
        {"direction along +z, length normalised away", [] { return FromDirection(V(0, 0, 5)); }, V(0, 0, 1), V(1, 0, 0),
         V(0, 1, 0), true},
        {"diagonal direction", [] { return FromDirection(V(1, 0, 1)); }, V(r2, 0, r2), V(r2, 0, -r2), V(0, 1, 0), true},
        {"rising direction keeps side level", [] { return FromDirection(V(0, 1, -1)); }, V(0, r2, -r2), V(-1, 0, 0),
         V(0, r2, r2), true},
        {"straight down falls back to side +x", [] { return FromDirection(V(0, -1, 0)); }, V(0, -1, 0), V(1, 0, 0),
         V(0, 0, 1), true},
        {"straight up falls back to side +x", [] { return FromDirection(V(0, 3, 0)); }, V(0, 1, 0), V(1, 0, 0),
         V(0, 0, -1), true},
        {"zero direction looks along +z", [] { return FromDirection(V(0, 0, 0)); }, V(0, 0, 1), V(1, 0, 0), V(0, 1, 0),
         true},
        {"yaw pi turns round", [] { return EOrientation(kPi, 0, 0); }, V(0, 0, -1), V(-1, 0, 0), V(0, 1, 0), false},
        {"pitch down then yaw a quarter", [] { return EOrientation(kPi / 2, kPi / 2, 0); }, V(0, -1, 0), V(0, 0, -1),
         V(1, 0, 0), false},
        {"roll a quarter", [] { return EOrientation(0, 0, kPi / 2); }, V(0, 0, 1), V(0, 1, 0), V(-1, 0, 0), false},
        {"multiply: yaw, then the other's pitch about world x",
         [] {
             EOrientation o(kPi / 2, 0, 0);
             const EOrientation pitch(0, kPi / 2, 0);
             // The order decides the result. After the yaw, side is (0, 0, -1), and the pitch
             // about world x carries it to (0, 1, 0) while front stays at (1, 0, 0). Pitch first
             // and yaw second would leave front at (0, -1, 0), as in the pitch and yaw case above.
             o.Multiply(&pitch);
             return o;
         },
         V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), false},
        {"rotate about an unnormalised world axis",
         [] {
             EOrientation o;
             // Length 2 on purpose: the turn must still be exactly a quarter, taking front from +z
             // to +x, so the axis length may not scale the angle.
             const float axis[3] = {0, 2, 0};
             o.RotateAxis(axis, kPi / 2);
             return o;
         },
         V(1, 0, 0), V(0, 0, -1), V(0, 1, 0), false},
        {"rotate a pitched value about world y, not its own up",
         [] {
             EOrientation o(0, kPi / 2, 0);
             const float axis[3] = {0, 1, 0};
             // After the pitch, front is (0, -1, 0) and up is (0, 0, 1). Turning about world y
             // leaves front alone, whereas turning about the value's own up would carry it to (1,
             // 0, 0).
             o.RotateAxis(axis, kPi / 2);
             return o;
         },
         V(0, -1, 0), V(0, 0, -1), V(1, 0, 0), false},
        {"slerp halfway to a half turn",
         [] {
             EOrientation o;
             // Components are in the order x, y, z, w, so this is a turn by pi about y. Half of
             // the way from the identity is (0, 0.7071, 0, 0.7071), a quarter turn.
             const D3DXQUATERNION halfTurn(0, 1, 0, 0);
             o.SlerpTo(&halfTurn, 0.5f);
             return o;
         },
         V(1, 0, 0), V(0, 0, -1), V(0, 1, 0), false},
        {"unnormalised quaternion",
         [] {
             EOrientation o;
             // Its length is 2.8284; normalised it becomes (0, 0.7071, 0, 0.7071), a quarter turn
             // about y. Used unscaled, it would fail the unit length check below.
             const D3DXQUATERNION q(0, 2, 0, 2);
             o.SetQuaternion(&q);
             return o;
         },
         V(1, 0, 0), V(0, 0, -1), V(0, 1, 0), false},
        {"zero quaternion is the identity",
         [] {
             // Starts away from the identity, so the case fails if the zero quaternion is merely
             // ignored and the old rotation kept.
             EOrientation o(1, 2, 3);
             const D3DXQUATERNION zero(0, 0, 0, 0);
             o.SetQuaternion(&zero);
             return o;
         },
         V(0, 0, 1), V(1, 0, 0), V(0, 1, 0), false},
        {"direction and a sideways up", [] { return FromDirectionAndUp(V(0, 0, 1), V(1, 0, 0)); }, V(0, 0, 1),
         V(0, -1, 0), V(1, 0, 0), true},
        {"up not perpendicular only steers the side", [] { return FromDirectionAndUp(V(0, 0, 2), V(0, 1, 1)); },
         V(0, 0, 1), V(1, 0, 0), V(0, 1, 0), true},
        {"up along the direction falls back to world up", [] { return FromDirectionAndUp(V(0, 0, 1), V(0, 0, 2)); },
         V(0, 0, 1), V(1, 0, 0), V(0, 1, 0), true},
        {"vertical direction with a parallel up falls back to side +x",
         [] { return FromDirectionAndUp(V(0, -1, 0), V(0, 1, 0)); }, V(0, -1, 0), V(1, 0, 0), V(0, 0, 1), true},
        {"zero up falls back to world up", [] { return FromDirectionAndUp(V(1, 0, 0), V(0, 0, 0)); }, V(1, 0, 0),
         V(0, 0, -1), V(0, 1, 0), true},
    };
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const EOrientation o = c.make();
        ExpectAxis(o.m_vFront, c.front, "front");
        ExpectAxis(o.m_vSide, c.side, "side");
        ExpectAxis(o.m_vUp, c.up, "up");

        // Rows 1 to 3 of the matrix are side, up and front.
        const V* rows[3] = {&c.side, &c.up, &c.front};
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(o.m_mRotation.m[r][0], rows[r]->x, kTol) << "row " << r;
            EXPECT_NEAR(o.m_mRotation.m[r][1], rows[r]->y, kTol) << "row " << r;
            EXPECT_NEAR(o.m_mRotation.m[r][2], rows[r]->z, kTol) << "row " << r;
            // Compared exactly, not within the tolerance, because this column is written as a
            // constant rather than computed.
            EXPECT_EQ(o.m_mRotation.m[r][3], 0.0f);
        }
        // Tells which path wrote the matrix: 0 after a direction setter, 1 after a path that
        // builds the matrix from a rotation.
        const float corner = c.matrixFromAxes ? 0.0f : 1.0f;
        EXPECT_EQ(o.m_mRotation._41, 0.0f);
        EXPECT_EQ(o.m_mRotation._42, 0.0f);
        EXPECT_EQ(o.m_mRotation._43, 0.0f);
        EXPECT_EQ(o.m_mRotation._44, corner);

        // The quaternion is unit length and is the same rotation as the axes.
        EXPECT_NEAR(D3DXQuaternionLength(&o.m_qRotation), 1.0f, kTol);
        // Rebuilding a matrix with the library avoids comparing quaternion components, since q and
        // -q are the same rotation and either sign is acceptable. The matrix it is held against
        // has just been checked against the expected axes.
        D3DXMATRIX fromQuaternion;
        D3DXMatrixRotationQuaternion(&fromQuaternion, &o.m_qRotation);
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                EXPECT_NEAR(fromQuaternion.m[r][col], o.m_mRotation.m[r][col], kTol) << r << "," << col;
            }
        }
    }
}

// The zero corner left by a direction must not survive the next setter, even when the rotation
// itself stays the same: looking along +z and all angles zero are both the identity.
TEST(Orientation, NextMutatorRebuildsTheMatrixAfterADirection) {
    EOrientation o = FromDirection(V(0, 0, 5));
    EXPECT_EQ(o.m_mRotation._44, 0.0f);
    o.SetYawPitchRoll(0, 0, 0);
    EXPECT_EQ(o.m_mRotation._44, 1.0f);
}

TEST(Orientation, NullArgumentsChangeNothing) {
    // Three angles that are not zero, so a call that reset the value to the identity would also be
    // noticed.
    const EOrientation start(0.3f, -0.4f, 0.5f);
    const float v[3] = {1, 2, 3};
    const std::vector<std::function<void(EOrientation&)>> calls = {
        [](EOrientation& o) { o.SetQuaternion(nullptr); },
        [](EOrientation& o) { o.Multiply(nullptr); },
        [](EOrientation& o) { o.RotateAxis(nullptr, 1.0f); },
        [](EOrientation& o) { o.SlerpTo(nullptr, 0.5f); },
        [](EOrientation& o) { o.SetDirection(nullptr); },
        [&v](EOrientation& o) { o.SetDirectionAndUp(v, nullptr); },
        [&v](EOrientation& o) { o.SetDirectionAndUp(nullptr, v); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh copy for each call keeps a change made by one of them from showing up as a
        // failure of the next.
        EOrientation o = start;
        calls[i](o);
        // Comparing bytes covers the axes, matrix and quaternion at once, including changes
        // smaller than the tolerance.
        EXPECT_EQ(std::memcmp(&o, &start, sizeof(EOrientation)), 0);
    }
    // A null direction gives the default value, matrix corner 1 included. That differs from the
    // zero direction in the table above, whose corner is 0.
    const EOrientation fromNull(static_cast<const float*>(nullptr));
    const EOrientation identity;
    EXPECT_EQ(std::memcmp(&fromNull, &identity, sizeof(EOrientation)), 0);
}

// The outputs come back as pitch, yaw, roll although the constructor takes yaw, pitch, roll: yaw
// 1.0 and pitch 0.4 return as 0.4 and 1.0. Negative angles come back with a full turn added, so a
// yaw of -pi/2 reads 3pi/2.
TEST(Orientation, GetYawPitchRollReturnsPitchYawRoll) {
    struct Case {
        float yaw, pitch, roll;
        float first, second, third;
    };
    const std::vector<Case> cases = {
        {1.0f, 0.4f, 0.2f, 0.4f, 1.0f, 0.2f},
        {-kPi / 2, 0, 0, 0, 3 * kPi / 2, 0},
        {0, -0.5f, -0.25f, 2 * kPi - 0.5f, 0, 2 * kPi - 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch << " " << c.roll);
        const EOrientation o(c.yaw, c.pitch, c.roll);
        // No case expects a negative result, so -1 left in place means the output was not written.
        float first = -1, second = -1, third = -1;
        o.GetYawPitchRoll(&first, &second, &third);
        EXPECT_NEAR(first, c.first, 1e-4f);
        EXPECT_NEAR(second, c.second, 1e-4f);
        EXPECT_NEAR(third, c.third, 1e-4f);
    }

    const EOrientation o(1.0f, 0.4f, 0.2f);
    float a = -1, b = -1;
    // One null output makes the call write none of them, so callers can't leave out an angle they
    // don't need.
    o.GetYawPitchRoll(&a, &b, nullptr);
    EXPECT_EQ(a, -1.0f);
    EXPECT_EQ(b, -1.0f);
}

}
