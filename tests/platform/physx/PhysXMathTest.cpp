/*
 * Checks that the SDK's quaternion, 3 x 3 matrix and pose types describe the same rotations and
 * convert into one another without loss. Most checks send a vector through two routes, such as
 * matrix and quaternion, and compare the results, so no stored result table is needed.
 */
#include "platform/physx/NxFoundation.h"

#include <gtest/gtest.h>

namespace {

// The tolerance is absolute and applies to each component separately.
void ExpectNear(const NxVec3& a, const NxVec3& b, NxReal tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Rotations of every kind the matrix-to-quaternion conversion distinguishes (small turns and half
// turns about each axis and off-axis).
const struct {
    NxReal degrees;
    NxVec3 axis;
} kTurns[] = {
    {0, NxVec3(0, 1, 0)},   {90, NxVec3(1, 0, 0)},  {180, NxVec3(0, 1, 0)}, {180, NxVec3(1, 0, 0)},
    {180, NxVec3(0, 0, 1)}, {180, NxVec3(1, 1, 0)}, {120, NxVec3(1, 1, 1)}, {-30, NxVec3(0, 0, 1)},
};

TEST(PhysXMathTest, QuaternionsAndMatricesAgree) {
    const NxVec3 v(0.3f, -1.2f, 2.5f);
    const NxQuat other(35, NxVec3(0.2f, 1, -0.4f));
    for (const auto& turn : kTurns) {
        SCOPED_TRACE(testing::Message() << turn.degrees << " about " << turn.axis.x << "," << turn.axis.y << ","
                                        << turn.axis.z);
        const NxQuat q(turn.degrees, turn.axis);
        const NxMat33 m(q);
        ExpectNear(m * v, q.rot(v));
        ExpectNear(q.invRot(q.rot(v)), v);
        NxQuat back;
        m.toQuat(back);
        // q and -q are the same rotation, so the conversion may return either sign; only the size
        // of the dot product has to be 1.
        EXPECT_NEAR(std::fabs(back.dot(q)), 1, 1e-5f);
        // In a product the right-hand factor acts first, for quaternions and matrices alike.
        ExpectNear((q * other).rot(v), q.rot(other.rot(v)));
        ExpectNear((m * NxMat33(other)) * v, q.rot(other.rot(v)));
        NxMat33 inverse;
        ASSERT_TRUE(m.getInverse(inverse));
        ExpectNear(inverse * (m * v), v);
    }
}

// A Direct3D world matrix (row vectors, translation in the last row) is the column-major form of the
// SDK's pose.
TEST(PhysXMathTest, PoseReadsAndWritesDirect3DMatrices) {
    const NxMat34 pose(NxMat33(NxQuat(120, NxVec3(1, 1, 1))), NxVec3(5, -6, 7));
    NxF32 d3d[16];
    pose.getColumnMajor44(d3d);
    // A turn of 120 degrees about (1,1,1) carries x onto y, so the first three floats come out
    // near (0,1,0); a transposed matrix would give (0,0,1).
    const NxVec3 imageOfX = pose.M * NxVec3(1, 0, 0);
    ExpectNear(NxVec3(d3d[0], d3d[1], d3d[2]), imageOfX);
    ExpectNear(NxVec3(d3d[12], d3d[13], d3d[14]), NxVec3(5, -6, 7));
    EXPECT_EQ(d3d[3], 0);
    EXPECT_EQ(d3d[15], 1);
    NxMat34 back;
    back.setColumnMajor44(d3d);
    NxF32 position[3];
    back.t.get(position);
    NxVec3 copy;
    copy.set(position);
    EXPECT_EQ(copy, NxVec3(5, -6, 7));
    const NxVec3 p(1, 2, 3);
    ExpectNear(back * p, pose * p);
    NxVec3 local;
    // Takes a world point back to the pose's own frame, undoing the translation before the
    // rotation.
    pose.multiplyByInverseRT(pose * p, local);
    ExpectNear(local, p);
    NxMat34 inverse;
    pose.getInverseRT(inverse);
    ExpectNear((pose * inverse) * p, p);
}

}
