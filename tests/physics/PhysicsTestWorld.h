#pragma once
// Mesh objects of given triangles for the physics tests: an engine object whose collision copy is
// made from the triangles, placed and turned through the engine, and the console's recent output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "physics/CollisionMgr.h"
#include "physics/IntersectSegment.h"
#include "render/Mesh.h"
#include "support/TestSupport.h"

namespace physicstest {

struct MeshSpec {
    std::vector<D3DXVECTOR3> vertices;
    std::vector<uint16_t> faces;
    std::vector<CollisionFaceRange> ranges;
};

// A square of two triangles in the mesh's x-z plane (normal +y), side 2 × half.
inline MeshSpec Square(float half) {
    return {{D3DXVECTOR3(-half, 0, -half), D3DXVECTOR3(half, 0, -half), D3DXVECTOR3(half, 0, half),
             D3DXVECTOR3(-half, 0, half)},
            {0, 3, 2, 0, 2, 1},
            {}};
}

// A square in the mesh's y-z plane (normal -x), side 2 × half: a wall across the x axis.
inline MeshSpec Wall(float half) {
    return {{D3DXVECTOR3(0, -half, -half), D3DXVECTOR3(0, half, -half), D3DXVECTOR3(0, half, half),
             D3DXVECTOR3(0, -half, half)},
            {0, 1, 2, 0, 2, 3},
            {}};
}

inline CollisionMeshSource SourceOf(const MeshSpec& spec) {
    CollisionMeshSource source{};
    source.pVertices = reinterpret_cast<const uint8_t*>(spec.vertices.data());
    source.dwVertexStride = sizeof(D3DXVECTOR3);
    source.dwVertexCount = static_cast<uint32_t>(spec.vertices.size());
    source.pIndices = spec.faces.data();
    source.dwFaceCount = static_cast<uint32_t>(spec.faces.size() / 3);
    source.pRanges = spec.ranges.empty() ? nullptr : spec.ranges.data();
    source.dwRangeCount = static_cast<uint32_t>(spec.ranges.size());
    source.vBoxMin = source.vBoxMax = spec.vertices.empty() ? D3DXVECTOR3(0, 0, 0) : spec.vertices[0];
    for (const D3DXVECTOR3& v : spec.vertices) {
        source.vBoxMin = D3DXVECTOR3(std::min(source.vBoxMin.x, v.x), std::min(source.vBoxMin.y, v.y),
                                     std::min(source.vBoxMin.z, v.z));
        source.vBoxMax = D3DXVECTOR3(std::max(source.vBoxMax.x, v.x), std::max(source.vBoxMax.y, v.y),
                                     std::max(source.vBoxMax.z, v.z));
    }
    return source;
}

// The engine object of a mesh file (written empty when missing) whose instance takes the triangles'
// box and whose collision copy holds them, at the given place.
inline HOBJECT AddMesh(const testsupport::ScopedWorkDir& dir, const char* file, const MeshSpec& spec,
                       const D3DXVECTOR3& position, const EOrientation& orientation = EOrientation(),
                       uint32_t flags = 13, uint32_t flags2 = 0) {
    std::string onDisk = file;
    std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
    if (!dir.Exists(onDisk)) dir.Write(onDisk, "xof 0303txt 0032\n");
    EObjectDesc desc;
    desc.Reset();
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", file);
    desc.dwFlags = flags;
    desc.dwFlags2 = flags2;
    desc.vPosition = position;
    desc.Orientation = orientation;
    HOBJECT object = Engine.AddObject(&desc);
    if (!object) return nullptr;
    const CollisionMeshSource source = SourceOf(spec);
    EMesh* mesh = static_cast<EMesh*>(object->m_pRenderable);
    mesh->m_vBoxMin = source.vBoxMin;
    mesh->m_vBoxMax = source.vBoxMax;
    mesh->m_fRadius = 0;
    for (const D3DXVECTOR3& v : spec.vertices) mesh->m_fRadius = std::max(mesh->m_fRadius, D3DXVec3Length(&v));
    CollisionMgr.AddObjectGeometry(object, source);
    mesh->UpdateTransform();
    return object;
}

// The console's buffer as one text (its lines are cut at 79 characters).
inline std::string ConsoleText() {
    std::string text;
    for (int i = 0; i < CONSOLE_LINES; ++i) text += Console.GetLine(i);
    return text;
}

inline bool ConsoleSays(const char* message) { return ConsoleText().find(message) != std::string::npos; }

// A test that starts and ends with an empty object table and console.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine.DeleteAllObjects();
        Console.ClearOutput();
    }
    void TearDown() override { Engine.DeleteAllObjects(); }

    testsupport::ScopedWorkDir dir;
};

}
