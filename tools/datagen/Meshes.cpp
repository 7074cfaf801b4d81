// The meshes of the sample race world, written as ".x" text: terrain, the road loop, a house, a
// truck and the sky dome. Terrain and road share their origin (both are centred on it when loaded),
// so a world places them at the same position.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

const float kPi = 3.14159265f;

struct SVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

struct SMesh {
    std::vector<SVertex> vertices;
    std::vector<int> indices;    // three a face
    std::vector<int> materials;  // one a face
    std::vector<std::string> textures;

    int Add(const SVertex& v) {
        vertices.push_back(v);
        return static_cast<int>(vertices.size()) - 1;
    }
    void Face(int a, int b, int c, int material) {
        indices.insert(indices.end(), {a, b, c});
        materials.push_back(material);
    }
    // A quad of four corners in clockwise order as seen from its front (Direct3D's front faces).
    void Quad(const SVertex& a, const SVertex& b, const SVertex& c, const SVertex& d, int material) {
        const int i = Add(a), j = Add(b), k = Add(c), l = Add(d);
        Face(i, j, k, material);
        Face(i, k, l, material);
    }
};

void Append(std::string& out, const char* format, double a, double b, double c, const char* tail) {
    char line[128];
    std::snprintf(line, sizeof line, format, a, b, c, tail);
    out += line;
}

// Texture names are escaped as the text form wants (a backslash doubled).
Bytes EncodeX(const SMesh& m) {
    std::string s = "xof 0303txt 0032\n\nMesh {\n";
    const size_t nv = m.vertices.size(), nf = m.materials.size();
    s += " " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i)
        Append(s, " %.4f;%.4f;%.4f;%s\n", m.vertices[i].x, m.vertices[i].y, m.vertices[i].z, i + 1 < nv ? "," : ";");
    s += " " + std::to_string(nf) + ";\n";
    std::string faces;
    for (size_t f = 0; f < nf; ++f)
        faces += " 3;" + std::to_string(m.indices[f * 3]) + "," + std::to_string(m.indices[f * 3 + 1]) + "," +
                 std::to_string(m.indices[f * 3 + 2]) + ";" + (f + 1 < nf ? ",\n" : ";\n");
    s += faces;
    s += " MeshNormals {\n  " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i)
        Append(s, "  %.4f;%.4f;%.4f;%s\n", m.vertices[i].nx, m.vertices[i].ny, m.vertices[i].nz, i + 1 < nv ? "," : ";");
    s += "  " + std::to_string(nf) + ";\n" + faces + " }\n";
    s += " MeshTextureCoords {\n  " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "  %.4f;%.4f;%s\n", m.vertices[i].u, m.vertices[i].v, i + 1 < nv ? "," : ";");
        s += line;
    }
    s += " }\n MeshMaterialList {\n  " + std::to_string(m.textures.size()) + ";\n  " + std::to_string(nf) + ";\n";
    for (size_t f = 0; f < nf; ++f) s += "  " + std::to_string(m.materials[f]) + (f + 1 < nf ? ",\n" : ";\n");
    for (const std::string& texture : m.textures) {
        std::string escaped;
        for (char c : texture) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        s += "  Material {\n   1.000;1.000;1.000;1.000;;\n   8.000;\n   0.200;0.200;0.200;;\n   0.000;0.000;0.000;;\n"
             "   TextureFilename { \"" + escaped + "\"; }\n  }\n";
    }
    s += " }\n}\n";
    return Bytes(s.begin(), s.end());
}

// The road loop: an ellipse round the origin.
const float kRoadRadiusX = 600.0f;
const float kRoadRadiusZ = 400.0f;
const float kRoadWidth = 16.0f;
const float kTerrainHalf = 1024.0f;
const float kHillHeight = 30.0f;

// Distance (roughly, in units) of a point from the road's centre line.
float RoadDistance(float x, float z) {
    const float r = std::sqrt((x / kRoadRadiusX) * (x / kRoadRadiusX) + (z / kRoadRadiusZ) * (z / kRoadRadiusZ));
    return std::fabs(r - 1.0f) * 0.5f * (kRoadRadiusX + kRoadRadiusZ);
}

// Rolling hills that fall to a flat band along the road, just under it; a basin in one corner
// makes the height range symmetric, so recentring leaves the band where the road lies.
float TerrainHeight(float x, float z) {
    const float hills = 0.5f * (std::sin(x * 0.011f) * std::cos(z * 0.013f) + 1.0f) * kHillHeight;
    const float band = std::fmin(1.0f, std::fmax(0.0f, (RoadDistance(x, z) - kRoadWidth) / 80.0f));
    float h = -0.3f + (hills + 0.3f) * band;
    const float bx = x - 800.0f, bz = z + 800.0f;
    const float basin = 1.0f - std::fmin(1.0f, std::sqrt(bx * bx + bz * bz) / 200.0f);
    h -= basin * (kHillHeight + h) * band;
    return h;
}

SMesh Terrain() {
    SMesh m;
    m.textures = {"trawa.tga"};
    const int cells = 48;
    const float step = 2.0f * kTerrainHalf / cells;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            const float x = -kTerrainHalf + i * step, z = -kTerrainHalf + j * step;
            const float dx = TerrainHeight(x + 1.0f, z) - TerrainHeight(x - 1.0f, z);
            const float dz = TerrainHeight(x, z + 1.0f) - TerrainHeight(x, z - 1.0f);
            const float len = std::sqrt(dx * dx + 4.0f + dz * dz);
            m.Add({x, TerrainHeight(x, z), z, -dx / len, 2.0f / len, -dz / len, i * 0.5f, j * 0.5f});
        }
    // Extremes of the height range, so the box is symmetric about y = 0.
    m.vertices.front().y = -kHillHeight;
    m.vertices.back().y = kHillHeight;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const int a = j * (cells + 1) + i, b = a + cells + 1;
            m.Face(a, b, b + 1, 0);
            m.Face(a, b + 1, a + 1, 0);
        }
    return m;
}

SMesh Road() {
    SMesh m;
    m.textures = {"droga.tga"};
    const int segments = 96;
    float along = 0.0f;
    for (int k = 0; k <= segments; ++k) {
        const float t = 2.0f * kPi * k / segments;
        const float x = kRoadRadiusX * std::cos(t), z = kRoadRadiusZ * std::sin(t);
        const float tx = -kRoadRadiusX * std::sin(t), tz = kRoadRadiusZ * std::cos(t);
        const float len = std::sqrt(tx * tx + tz * tz);
        const float sx = tz / len, sz = -tx / len;  // to the right of the direction of travel
        if (k > 0) {
            const float px = kRoadRadiusX * std::cos(t - 2.0f * kPi / segments);
            const float pz = kRoadRadiusZ * std::sin(t - 2.0f * kPi / segments);
            along += std::sqrt((x - px) * (x - px) + (z - pz) * (z - pz)) / kRoadWidth;
        }
        const float h = kRoadWidth * 0.5f;
        m.Add({x - sx * h, 0.0f, z - sz * h, 0, 1, 0, 0.0f, along});
        m.Add({x + sx * h, 0.0f, z + sz * h, 0, 1, 0, 1.0f, along});
    }
    for (int k = 0; k < segments; ++k) {
        const int a = 2 * k, b = a + 2;
        m.Face(a, b, b + 1, 0);
        m.Face(a, b + 1, a + 1, 0);
    }
    return m;
}

// An axis-aligned box (x0..x1, y0..y1, z0..z1) with outward faces and one texture repeat per
// `tile` units.
void Box(SMesh& m, float x0, float y0, float z0, float x1, float y1, float z1, int material, float tile) {
    const float u = (x1 - x0) / tile, v = (y1 - y0) / tile, w = (z1 - z0) / tile;
    m.Quad({x0, y1, z0, 0, 0, -1, 0, 0}, {x1, y1, z0, 0, 0, -1, u, 0}, {x1, y0, z0, 0, 0, -1, u, v},
           {x0, y0, z0, 0, 0, -1, 0, v}, material);
    m.Quad({x1, y1, z1, 0, 0, 1, 0, 0}, {x0, y1, z1, 0, 0, 1, u, 0}, {x0, y0, z1, 0, 0, 1, u, v},
           {x1, y0, z1, 0, 0, 1, 0, v}, material);
    m.Quad({x0, y1, z1, -1, 0, 0, 0, 0}, {x0, y1, z0, -1, 0, 0, w, 0}, {x0, y0, z0, -1, 0, 0, w, v},
           {x0, y0, z1, -1, 0, 0, 0, v}, material);
    m.Quad({x1, y1, z0, 1, 0, 0, 0, 0}, {x1, y1, z1, 1, 0, 0, w, 0}, {x1, y0, z1, 1, 0, 0, w, v},
           {x1, y0, z0, 1, 0, 0, 0, v}, material);
    m.Quad({x0, y1, z1, 0, 1, 0, 0, 0}, {x1, y1, z1, 0, 1, 0, u, 0}, {x1, y1, z0, 0, 1, 0, u, w},
           {x0, y1, z0, 0, 1, 0, 0, w}, material);
    m.Quad({x0, y0, z0, 0, -1, 0, 0, 0}, {x1, y0, z0, 0, -1, 0, u, 0}, {x1, y0, z1, 0, -1, 0, u, w},
           {x0, y0, z1, 0, -1, 0, 0, w}, material);
}

SMesh House() {
    SMesh m;
    m.textures = {"dom.tga", "dach.tga"};
    Box(m, -6.0f, 0.0f, -5.0f, 6.0f, 8.0f, 5.0f, 0, 4.0f);
    // A pitched roof: two slopes along x and the two gable triangles.
    const float n = 0.7071f;
    m.Quad({6.5f, 12.0f, 0.0f, 0, n, n, 0, 0}, {-6.5f, 12.0f, 0.0f, 0, n, n, 3, 0},
           {-6.5f, 8.0f, 5.5f, 0, n, n, 3, 2}, {6.5f, 8.0f, 5.5f, 0, n, n, 0, 2}, 1);
    m.Quad({-6.5f, 12.0f, 0.0f, 0, n, -n, 0, 0}, {6.5f, 12.0f, 0.0f, 0, n, -n, 3, 0},
           {6.5f, 8.0f, -5.5f, 0, n, -n, 3, 2}, {-6.5f, 8.0f, -5.5f, 0, n, -n, 0, 2}, 1);
    int a = m.Add({-6.0f, 8.0f, 5.0f, -1, 0, 0, 0, 1}), b = m.Add({-6.0f, 12.0f, 0.0f, -1, 0, 0, 0.5f, 0}),
        c = m.Add({-6.0f, 8.0f, -5.0f, -1, 0, 0, 1, 1});
    m.Face(a, b, c, 0);
    a = m.Add({6.0f, 8.0f, -5.0f, 1, 0, 0, 0, 1});
    b = m.Add({6.0f, 12.0f, 0.0f, 1, 0, 0, 0.5f, 0});
    c = m.Add({6.0f, 8.0f, 5.0f, 1, 0, 0, 1, 1});
    m.Face(a, b, c, 0);
    return m;
}

SMesh Truck() {
    SMesh m;
    m.textures = {"truck0.tga", "opona.tga"};
    Box(m, -1.2f, 0.9f, -3.5f, 1.2f, 1.6f, 3.5f, 0, 2.4f);  // chassis and bed
    Box(m, -1.2f, 1.6f, 1.4f, 1.2f, 3.2f, 3.5f, 0, 2.4f);   // cab, at the front (+z)
    const float wheelX[2] = {-1.35f, 1.35f}, wheelZ[2] = {-2.3f, 2.3f};
    for (float x : wheelX)
        for (float z : wheelZ) Box(m, x - 0.25f, 0.0f, z - 0.55f, x + 0.25f, 1.1f, z + 0.55f, 1, 1.1f);
    return m;
}

// The town gate's door: a slab hinged at its left edge (the mesh origin, kept by "_nocenter"),
// turning about the vertical axis; its knob socket sits near the free edge.
SMesh GateDoor() {
    SMesh m;
    m.textures = {"dach.tga"};
    Box(m, 0.0f, 0.0f, -0.1f, 3.0f, 4.0f, 0.1f, 0, 2.0f);
    return m;
}

// The door's knob: a short bar reaching out from its pivot (the origin) along -x.
SMesh GateKnob() {
    SMesh m;
    m.textures = {"bialy.tga"};
    Box(m, -0.45f, -0.05f, -0.18f, 0.05f, 0.05f, -0.02f, 0, 0.5f);
    return m;
}

// A lift platform with a hook socket on its top.
SMesh LiftPlatform() {
    SMesh m;
    m.textures = {"droga.tga"};
    Box(m, -2.0f, 0.0f, -2.0f, 2.0f, 0.4f, 2.0f, 0, 4.0f);
    return m;
}

SMesh Crate() {
    SMesh m;
    m.textures = {"truck0.tga"};
    Box(m, -0.6f, -0.6f, -0.6f, 0.6f, 0.6f, 0.6f, 0, 1.2f);
    return m;
}

// The inside of a half sphere: faces turned inwards, v running from the zenith to the horizon.
SMesh SkyDome() {
    SMesh m;
    m.textures = {"niebo.tga"};
    const int rings = 8, sectors = 24;
    const float radius = 5000.0f;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= sectors; ++s) {
            const float theta = 0.5f * kPi * r / rings, phi = 2.0f * kPi * s / sectors;
            const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
            m.Add({x * radius, y * radius, z * radius, -x, -y, -z, static_cast<float>(s) / sectors,
                   static_cast<float>(r) / rings});
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sectors; ++s) {
            const int a = r * (sectors + 1) + s, b = a + sectors + 1;
            m.Face(a, b + 1, a + 1, 0);
            m.Face(a, b, b + 1, 0);
        }
    return m;
}

}  // namespace

bool GenerateMeshes(CDataDir& dir) {
    const struct {
        const char* name;
        SMesh (*make)();
    } meshes[] = {
        {"prefabs\\trasa\\teren.x", Terrain},      {"prefabs\\trasa\\droga.x", Road},
        {"prefabs\\budynki\\dom.x", House},        {"prefabs\\trucks\\truck0.x", Truck},
        {"prefabs\\sky\\niebo.x", SkyDome},
        {"prefabs\\brama\\drzwi_nocenter.x", GateDoor}, {"prefabs\\brama\\klamka_nocenter.x", GateKnob},
        {"prefabs\\brama\\winda.x", LiftPlatform},    {"prefabs\\brama\\skrzynka.x", Crate},
    };
    bool ok = true;
    for (const auto& mesh : meshes) ok = dir.Write(mesh.name, EncodeX(mesh.make())) && ok;
    return ok;
}

}  // namespace datagen
