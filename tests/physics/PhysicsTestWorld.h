#pragma once
// Mesh objects of given triangles for the physics tests: an engine object whose collision copy is
// made from the triangles, placed and turned through the engine, and the console's recent output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "physics/CollisionMgr.h"
#include "physics/IntersectSegment.h"
#include "platform/win32/TestControl.h"
#include "render/Mesh.h"
#include "render/MeshMgr.h"
#include "render/Renderer.h"
#include "support/TestSupport.h"

namespace physicstest {

struct TestMesh {
    std::vector<D3DXVECTOR3> vertices;
    std::vector<uint16_t> faces;
    std::vector<CollisionFaceRange> ranges;
};

// A square of two triangles in the mesh's x-z plane (normal +y), side 2 × half.
inline TestMesh Square(float half) {
    return {{D3DXVECTOR3(-half, 0, -half), D3DXVECTOR3(half, 0, -half), D3DXVECTOR3(half, 0, half),
             D3DXVECTOR3(-half, 0, half)},
            {0, 3, 2, 0, 2, 1},
            {}};
}

// A closed box of side 2 × half centred on the origin.
inline TestMesh Cube(float half) {
    TestMesh shape;
    for (int i = 0; i < 8; ++i)
        shape.vertices.push_back(D3DXVECTOR3(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half));
    shape.faces = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                   2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return shape;
}

// A closed box from lo to hi.
inline TestMesh Box(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
    TestMesh shape = Cube(1.0f);
    for (D3DXVECTOR3& v : shape.vertices)
        v = D3DXVECTOR3(v.x < 0 ? lo.x : hi.x, v.y < 0 ? lo.y : hi.y, v.z < 0 ? lo.z : hi.z);
    return shape;
}

// A square in the mesh's y-z plane (normal -x), side 2 × half: a wall across the x axis.
inline TestMesh Wall(float half) {
    return {{D3DXVECTOR3(0, -half, -half), D3DXVECTOR3(0, half, -half), D3DXVECTOR3(0, half, half),
             D3DXVECTOR3(0, -half, half)},
            {0, 1, 2, 0, 2, 3},
            {}};
}

inline CollisionMeshSource SourceOf(const TestMesh& shape) {
    CollisionMeshSource source{};
    source.pVertices = reinterpret_cast<const uint8_t*>(shape.vertices.data());
    source.dwVertexStride = sizeof(D3DXVECTOR3);
    source.dwVertexCount = static_cast<uint32_t>(shape.vertices.size());
    source.pIndices = shape.faces.data();
    source.dwFaceCount = static_cast<uint32_t>(shape.faces.size() / 3);
    source.pRanges = shape.ranges.empty() ? nullptr : shape.ranges.data();
    source.dwRangeCount = static_cast<uint32_t>(shape.ranges.size());
    source.vBoxMin = source.vBoxMax = shape.vertices.empty() ? D3DXVECTOR3(0, 0, 0) : shape.vertices[0];
    for (const D3DXVECTOR3& v : shape.vertices) {
        source.vBoxMin = D3DXVECTOR3(std::min(source.vBoxMin.x, v.x), std::min(source.vBoxMin.y, v.y),
                                     std::min(source.vBoxMin.z, v.z));
        source.vBoxMax = D3DXVECTOR3(std::max(source.vBoxMax.x, v.x), std::max(source.vBoxMax.y, v.y),
                                     std::max(source.vBoxMax.z, v.z));
    }
    return source;
}

// A text ".x" file of the triangles; the faces of range i take material i, whose texture is
// textures[i] when given.
inline std::string XFile(const TestMesh& shape, const std::vector<std::string>& textures = {}) {
    std::string x = "xof 0303txt 0032\nMesh {\n" + std::to_string(shape.vertices.size()) + ";\n";
    char number[96];
    for (size_t i = 0; i < shape.vertices.size(); ++i) {
        const D3DXVECTOR3& v = shape.vertices[i];
        std::snprintf(number, sizeof number, "%.6f;%.6f;%.6f;%s\n", v.x, v.y, v.z,
                      i + 1 < shape.vertices.size() ? "," : ";");
        x += number;
    }
    const size_t faces = shape.faces.size() / 3;
    x += std::to_string(faces) + ";\n";
    for (size_t f = 0; f < faces; ++f) {
        std::snprintf(number, sizeof number, "3;%u,%u,%u;%s\n", shape.faces[f * 3], shape.faces[f * 3 + 1],
                      shape.faces[f * 3 + 2], f + 1 < faces ? "," : ";");
        x += number;
    }
    x += "MeshTextureCoords { " + std::to_string(shape.vertices.size()) + ";";
    for (size_t i = 0; i < shape.vertices.size(); ++i) x += i + 1 < shape.vertices.size() ? " 0;0;," : " 0;0;;";
    x += " }\n";
    std::vector<int> attribute(faces, 0);
    for (size_t r = 0; r < shape.ranges.size(); ++r)
        for (uint32_t f = shape.ranges[r].dwFirstFace;
             f < shape.ranges[r].dwFirstFace + shape.ranges[r].dwFaceCount && f < faces; ++f)
            attribute[f] = static_cast<int>(r);
    const size_t materials = std::max<size_t>(1, shape.ranges.size());
    x += "MeshMaterialList { " + std::to_string(materials) + "; " + std::to_string(faces) + ";";
    for (size_t f = 0; f < faces; ++f) x += " " + std::to_string(attribute[f]) + (f + 1 < faces ? "," : ";;");
    for (size_t m = 0; m < materials; ++m) {
        x += " Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;;";
        if (m < textures.size()) x += " TextureFilename { \"" + textures[m] + "\"; }";
        x += " }";
    }
    return x + " }\n}\n";
}

// The engine object of a mesh file (written from the triangles when missing) at the given place.
inline HOBJECT AddMesh(const testsupport::ScopedWorkDir& dir, const char* file, const TestMesh& shape,
                       const D3DXVECTOR3& position, const EOrientation& orientation = EOrientation(),
                       uint32_t flags = 13, uint32_t flags2 = 0, const std::vector<std::string>& textures = {}) {
    std::string onDisk = file;
    std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
    if (!dir.Exists(onDisk)) dir.Write(onDisk, XFile(shape, textures));
    EObjectDesc desc;
    desc.Reset();
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", file);
    desc.dwFlags = flags;
    desc.dwFlags2 = flags2;
    desc.vPosition = position;
    desc.Orientation = orientation;
    return Engine.AddObject(&desc);
}

// The console's buffer holds the message (its lines are cut at 79 characters, so they are read joined).
inline bool ConsoleSays(const char* message) { return testsupport::ConsoleText().find(message) != std::string::npos; }

// A test with a headless device for the meshes, starting and ending with an empty object table,
// mesh table and console.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        testcontrol::Reset();
        Engine.DeleteAllObjects();
        Console.ClearOutput();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        m_device = testsupport::CreateHeadlessDevice(m_d3d, 64, 48);
        ASSERT_NE(m_device, nullptr);
        g_pD3DInterface = m_device;
        m_device->CreateVertexDeclaration(g_MeshVertexElements, &g_pMeshVertexDecl);
        MeshMgr.Init();
    }
    void TearDown() override {
        Engine.DeleteAllObjects();
        Renderer.DeleteAllTextures();
        MeshMgr.DeleteAllMeshes();
        if (g_pMeshVertexDecl) g_pMeshVertexDecl->Release();
        g_pMeshVertexDecl = nullptr;
        g_pD3DInterface = nullptr;
        if (m_device) m_device->Release();
        if (m_d3d) m_d3d->Release();
        testcontrol::Reset();
    }

    testsupport::ScopedWorkDir dir;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};

}
