/*
 * Builds a fresh SDK, scene and cooking interface for each physics test and offers short helpers
 * that place ground and boxes in that scene. The helpers work through the three pointers SetUp
 * fills, so they are of use only after it has succeeded. Triangle ground travels from vertex and
 * index arrays through the cooker into a memory stream, and from that stream through the SDK into
 * a mesh shape. Step then advances whatever the helpers have placed.
 */
#pragma once
// A scene of the physics SDK layer for tests, and a stream over memory.
#include "platform/physx/NxCooking.h"
#include "support/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace physxtests {

// Sixty steps make one simulated second.
constexpr NxReal kStep = 1.0f / 60.0f;

using testsupport::MemoryStream;

class PhysXTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp at once; gtest then skips the test body but still runs
    // TearDown.
    void SetUp() override {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        ASSERT_NE(sdk, nullptr);
        NxSceneDesc desc;
        desc.gravity.set(0, -9.81f, 0);
        scene = sdk->createScene(desc);
        ASSERT_NE(scene, nullptr);
        cooking = NxGetCookingLib(NX_PHYSICS_SDK_VERSION);
        ASSERT_NE(cooking, nullptr);
        cooking->NxInitCooking();
    }
    void TearDown() override {
        // The SDK pointer is null when SetUp stopped at its first check.
        if (sdk) sdk->release();
    }

    void Step(int steps) {
        for (int i = 0; i < steps; ++i) {
            scene->simulate(kStep);
            scene->flushStream();
            // The true makes the call wait for the step to finish, so the next simulate never
            // overlaps it.
            scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        }
    }

    NxMaterialIndex Material(NxReal staticFriction, NxReal dynamicFriction, NxReal restitution) {
        NxMaterialDesc m;
        m.staticFriction = staticFriction;
        m.dynamicFriction = dynamicFriction;
        m.restitution = restitution;
        return scene->createMaterial(m)->getMaterialIndex();
    }

    NxActor* Plane(NxMaterialIndex material = 0, const NxVec3& normal = NxVec3(0, 1, 0)) {
        NxPlaneShapeDesc plane;
        plane.normal = normal;
        plane.materialIndex = material;
        NxActorDesc desc;
        // The descriptor keeps only the shape's address, so the shape must outlive createActor.
        // With no body set, the actor is static.
        desc.shapes.pushBack(&plane);
        return scene->createActor(desc);
    }

    NxActor* Box(const NxVec3& position, NxReal half, NxReal mass, NxMaterialIndex material = 0,
                 const NxMat33& orientation = NxMat33()) {
        NxBoxShapeDesc box;
        // Dimensions are half extents: half = 0.5 gives a cube with edges of 1.
        box.dimensions = NxVec3(half);
        box.materialIndex = material;
        NxBodyDesc body;
        body.mass = mass;
        NxActorDesc desc;
        desc.shapes.pushBack(&box);
        desc.body = &body;
        desc.globalPose = NxMat34(orientation, position);
        return scene->createActor(desc);
    }

    // A square of side 2 × half, of cells × cells squares of two triangles each; the corner (i, j)
    // of the grid stands at height(i, j), or at 0.
    void CookGround(MemoryStream& stream, NxReal half, int cells = 1, const char* source = "prefabs\\ground.x",
                    NxReal (*height)(int i, int j) = nullptr) {
        std::vector<NxVec3> points;
        std::vector<NxU32> triangles;
        const NxReal size = 2 * half / cells;
        for (int i = 0; i <= cells; ++i)
            for (int j = 0; j <= cells; ++j)
                points.emplace_back(-half + i * size, height ? height(i, j) : 0, -half + j * size);
        for (int i = 0; i < cells; ++i) {
            for (int j = 0; j < cells; ++j) {
                // Points lie in rows of cells + 1. With cells = 2, i = 1 and j = 0 the corners are
                // a = 3, b = 4, c = 6, d = 7.
                const NxU32 a = i * (cells + 1) + j, b = a + 1, c = a + cells + 1, d = c + 1;
                // Both triangles wind so that their normals point to +y; swapping two indices
                // would turn a face downwards.
                triangles.insert(triangles.end(), {a, b, d, a, d, c});
            }
        }
        NxTriangleMeshDesc desc;
        desc.numVertices = static_cast<NxU32>(points.size());
        desc.numTriangles = static_cast<NxU32>(triangles.size() / 3);
        desc.pointStrideBytes = sizeof(NxVec3);
        desc.triangleStrideBytes = 3 * sizeof(NxU32);
        // The descriptor points into the two vectors, which must stay unchanged until cooking is
        // done.
        desc.points = points.data();
        desc.triangles = triangles.data();
        desc.sourceName = source;
        ASSERT_TRUE(cooking->NxCookTriangleMesh(desc, stream));
    }

    // The ground at height 0: a plane, or a cooked triangle mesh read back from its cooked bytes.
    NxActor* Ground(bool cookedMesh, int cells = 1) {
        if (!cookedMesh) return Plane();
        MemoryStream cooked;
        // Half = 20 makes a mesh 40 on a side, centred on the origin, whereas the plane has no
        // edge to fall off.
        CookGround(cooked, 20, cells);
        NxTriangleMeshShapeDesc shape;
        shape.meshData = sdk->createTriangleMesh(cooked);
        if (!shape.meshData) return nullptr;
        NxActorDesc ground;
        ground.shapes.pushBack(&shape);
        return scene->createActor(ground);
    }

    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
    NxCookingInterface* cooking = nullptr;
};

}
