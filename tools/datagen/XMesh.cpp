// The ".x" text writer and the shared shapes.
#include "tools/datagen/XMesh.h"

#include <cstdio>

namespace datagen {

namespace {

// Turns an in-memory mesh into ".x" text and builds textured shapes from quads. Box and Dashboard
// append to whatever the mesh already holds, so several shapes can share one mesh, and EncodeX
// then writes the result in a single pass without changing it. Material numbers passed to the
// shapes are positions in the mesh's texture list, which the caller fills.
void Append(std::string& out, const char* format, double a, double b, double c, const char* tail) {
    char line[128];
    std::snprintf(line, sizeof line, format, a, b, c, tail);
    out += line;
}

}  // namespace

Bytes EncodeX(const SMesh& m) {
    std::string s = "xof 0303txt 0032\n\nMesh {\n";
    const size_t nv = m.vertices.size(), nf = m.materials.size();
    s += " " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i)
        Append(s, " %.4f;%.4f;%.4f;%s\n", m.vertices[i].x, m.vertices[i].y, m.vertices[i].z, i + 1 < nv ? "," : ";");
    s += " " + std::to_string(nf) + ";\n";
    // Kept apart because the normals block repeats the same list: a vertex's position and normal
    // share one index. Faces 0,1,2 and 0,2,3 give " 3;0,1,2;," and then " 3;0,2,3;;", the doubled
    // semicolon closing the list.
    std::string faces;
    for (size_t f = 0; f < nf; ++f)
        faces += " 3;" + std::to_string(m.indices[f * 3]) + "," + std::to_string(m.indices[f * 3 + 1]) + "," +
                 std::to_string(m.indices[f * 3 + 2]) + ";" + (f + 1 < nf ? ",\n" : ";\n");
    s += faces;
    s += " MeshNormals {\n  " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i)
        Append(s, "  %.4f;%.4f;%.4f;%s\n", m.vertices[i].nx, m.vertices[i].ny, m.vertices[i].nz,
               i + 1 < nv ? "," : ";");
    s += "  " + std::to_string(nf) + ";\n" + faces + " }\n";
    s += " MeshTextureCoords {\n  " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "  %.4f;%.4f;%s\n", m.vertices[i].u, m.vertices[i].v, i + 1 < nv ? "," : ";");
        s += line;
    }
    s += " }\n MeshMaterialList {\n  " + std::to_string(m.textures.size()) + ";\n  " + std::to_string(nf) + ";\n";
    // One number per face, picking from the Material blocks below by position, so those must stay
    // in the order of the texture list.
    for (size_t f = 0; f < nf; ++f) s += "  " + std::to_string(m.materials[f]) + (f + 1 < nf ? ",\n" : ";\n");
    for (const std::string& texture : m.textures) {
        std::string escaped;
        for (char c : texture) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        s += "  Material {\n   1.000;1.000;1.000;1.000;;\n   8.000;\n   0.200;0.200;0.200;;\n   0.000;0.000;0.000;;\n"
             "   TextureFilename { \"" +
             escaped + "\"; }\n  }\n";
    }
    s += " }\n}\n";
    return Bytes(s.begin(), s.end());
}

// Each side gets four vertices of its own, since corners shared between sides would need different
// normals and texture coordinates; a box adds 24 vertices and 12 triangles.
void Box(SMesh& m, float x0, float y0, float z0, float x1, float y1, float z1, int material, float tile,
         float topTile) {
    // Repeats along each axis: a side 2 units wide with a tile of 0.5 runs u from 0 to 4. The tile
    // must not be zero.
    const float u = (x1 - x0) / tile, v = (y1 - y0) / tile, w = (z1 - z0) / tile;
    m.Quad({x0, y1, z0, 0, 0, -1, 0, 0}, {x1, y1, z0, 0, 0, -1, u, 0}, {x1, y0, z0, 0, 0, -1, u, v},
           {x0, y0, z0, 0, 0, -1, 0, v}, material);
    m.Quad({x1, y1, z1, 0, 0, 1, 0, 0}, {x0, y1, z1, 0, 0, 1, u, 0}, {x0, y0, z1, 0, 0, 1, u, v},
           {x1, y0, z1, 0, 0, 1, 0, v}, material);
    m.Quad({x0, y1, z1, -1, 0, 0, 0, 0}, {x0, y1, z0, -1, 0, 0, w, 0}, {x0, y0, z0, -1, 0, 0, w, v},
           {x0, y0, z1, -1, 0, 0, 0, v}, material);
    m.Quad({x1, y1, z0, 1, 0, 0, 0, 0}, {x1, y1, z1, 1, 0, 0, w, 0}, {x1, y0, z1, 1, 0, 0, w, v},
           {x1, y0, z0, 1, 0, 0, 0, v}, material);
    // Zero, the default, or a negative value falls back to the side tiling.
    const float top = topTile > 0.0f ? topTile : tile;
    const float tu = (x1 - x0) / top, tw = (z1 - z0) / top;
    m.Quad({x0, y1, z1, 0, 1, 0, 0, 0}, {x1, y1, z1, 0, 1, 0, tu, 0}, {x1, y1, z0, 0, 1, 0, tu, tw},
           {x0, y1, z0, 0, 1, 0, 0, tw}, material);
    m.Quad({x0, y0, z0, 0, -1, 0, 0, 0}, {x1, y0, z0, 0, -1, 0, tu, 0}, {x1, y0, z1, 0, -1, 0, tu, tw},
           {x0, y0, z1, 0, -1, 0, 0, tw}, material);
}

void Dashboard(SMesh& m, float front, float back, float y0, float top, float half, int plastic, int gauges) {
    // The box's +x side lies at the back value, so the panel below faces +x too.
    Box(m, front, y0, -half, back, top, half, plastic, 0.25f);
    // The panel stands a hair off the face so the two never fight for depth.
    const float x = back + 0.004f, panelTop = top - 0.03f, panelBottom = top - 0.3f;
    m.Quad({x, panelTop, -half, 1, 0, 0, 0, 0}, {x, panelTop, half, 1, 0, 0, 1, 0},
           {x, panelBottom, half, 1, 0, 0, 1, 1}, {x, panelBottom, -half, 1, 0, 0, 0, 1}, gauges);
}

}  // namespace datagen
