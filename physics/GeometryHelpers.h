#pragma once
// Free functions on points, segments, triangles, spheres and boxes shared by the collision code, the
// skinned characters and the orientation type. Every segment runs from p0 to p1 with parameter t
// (p0 + t (p1 - p0)). An 8-corner box lists its corners c0 (min x, min y, min z), c1 (max, min, min),
// c2 (max, max, min), c3 (min, max, min), c4 (min, min, max), c5 (max, min, max), c6 (max, max, max),
// c7 (min, max, max), or their images under a transform. Optional outputs may be null.
#include "platform/d3dx/D3DXMath.h"

// out = (x, y, z, 1) * m without the division by w; out may be the input.
D3DXVECTOR3* TransformPoint(D3DXVECTOR3* out, const D3DXVECTOR3* in, const D3DXMATRIX* m);

// A vector perpendicular to v, of the magnitude of v in its chosen components; returns out.
D3DXVECTOR3* PerpendicularVector(D3DXVECTOR3* out, const D3DXVECTOR3* v);

// The rotation turning the direction of a into that of b: as a matrix, an axis (not normalised) and
// an angle in radians.
void RotationBetweenVectors(const D3DXVECTOR3* a, const D3DXVECTOR3* b, D3DXMATRIX* outMatrix, D3DXVECTOR3* outAxis,
                            float* outAngle);

// Squared distance between segments p0-p1 and q0-q1, the closest points at parameters s and t.
float SegmentSegmentDistanceSq(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* q0,
                               const D3DXVECTOR3* q1, float* outS, float* outT);

bool SegmentTouchesSphere(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* centre, float radius);

// The first t in [0, 1] on the sphere; a segment starting inside reports where it leaves.
bool IntersectSegmentSphere(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* centre, float radius,
                            float* outT);

// Segment against triangle a, b, c. An end on the triangle's plane does not count; a hit on an edge
// or a vertex does. A triangle whose unnormalised normal has every component within 0.01 of zero is
// degenerate and never hit.
bool SegmentCrossesTriangle(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* a, const D3DXVECTOR3* b,
                            const D3DXVECTOR3* c);
// As SegmentCrossesTriangle; outT is written once the plane is crossed (also when the point then
// misses the triangle), outPoint only with the crossing inside the segment.
bool IntersectSegmentTriangle(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* a, const D3DXVECTOR3* b,
                              const D3DXVECTOR3* c, D3DXVECTOR3* outPoint, float* outT);
// The same in double precision throughout.
bool IntersectSegmentTriangleD(const double p0[3], const double p1[3], const double a[3], const double b[3],
                               const double c[3], double outPoint[3], double* outT);
// With the triangle's normal given (any length) and no degenerate-triangle test.
bool IntersectSegmentTriangleWithNormal(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* a,
                                        const D3DXVECTOR3* b, const D3DXVECTOR3* c, const D3DXVECTOR3* normal);

// Axis-aligned box, bounds included.
bool SegmentIntersectsAABB(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* boxMin,
                           const D3DXVECTOR3* boxMax);
// corners: the 8 corners of the same box.
bool TriangleIntersectsBox(const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c, const D3DXVECTOR3* boxMin,
                           const D3DXVECTOR3* boxMax, const D3DXVECTOR3 corners[8]);
// A possibly oriented box given by its 8 corners.
bool IntersectSegmentCornerBox(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3 corners[8]);
// An edge of either box meets the other; a box wholly inside the other counts.
bool BoxesEdgesOverlap(const D3DXVECTOR3 k[8], const D3DXVECTOR3 l[8]);

// Angles of a rotation matrix, each in [0, 2 pi]: angle1 the tilt (pitch, positive with the front
// axis pointing down), angle2 the heading (yaw, from +z towards +x), angle3 the roll.
void MatrixToYawPitchRoll(const D3DXMATRIX* m, float* angle1, float* angle2, float* angle3);

// Signed angle of a direction about the vertical: acos of its z, negative for a negative x; 0 for null.
float HeadingAngle(const D3DXVECTOR3* direction);
