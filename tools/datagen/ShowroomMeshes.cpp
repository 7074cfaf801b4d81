// The front end's two rooms, the garage and the workshop: a floor, walls and a ceiling seen from
// inside, a raised stand for the truck, and the sockets "kamera" (where the camera stands, looking
// along +z) and "samochod" (the stand) in "scripts\mesh_sockets". Each room's box is centred on its
// origin, so centring it on load changes nothing and the socket file's points hold.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

struct SRoomVertex {
    float x, y, z, nx, ny, nz, u, v;
};

struct SRoom {
    std::vector<SRoomVertex> vertices;
    std::vector<int> faces;  // three indices and a material each
    std::vector<std::string> textures;

    // A quad seen from both sides, corners in order round its edge.
    void Quad(const SRoomVertex (&c)[4], int material) {
        const int base = static_cast<int>(vertices.size());
        for (const SRoomVertex& v : c) vertices.push_back(v);
        const int order[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        for (int i = 0; i < 12; i += 3)
            faces.insert(faces.end(), {base + order[i], base + order[i + 1], base + order[i + 2], material});
    }
};

const float kHalf = 9.0f, kHalfHeight = 3.5f;

void Line(std::string& s, const char* format, double a, double b, double c, bool last) {
    char line[96];
    std::snprintf(line, sizeof line, format, a, b, c, last ? ";" : ",");
    s += line;
}

Bytes EncodeRoom(const SRoom& m) {
    const size_t nv = m.vertices.size(), nf = m.faces.size() / 4;
    std::string s = "xof 0303txt 0032\n\nMesh {\n " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i)
        Line(s, " %.4f;%.4f;%.4f;%s\n", m.vertices[i].x, m.vertices[i].y, m.vertices[i].z, i + 1 == nv);
    std::string faces = " " + std::to_string(nf) + ";\n";
    for (size_t f = 0; f < nf; ++f)
        faces += " 3;" + std::to_string(m.faces[f * 4]) + "," + std::to_string(m.faces[f * 4 + 1]) + "," +
                 std::to_string(m.faces[f * 4 + 2]) + ";" + (f + 1 < nf ? ",\n" : ";\n");
    s += faces + " MeshNormals {\n  " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i)
        Line(s, "  %.4f;%.4f;%.4f;%s\n", m.vertices[i].nx, m.vertices[i].ny, m.vertices[i].nz, i + 1 == nv);
    s += faces + " }\n MeshTextureCoords {\n  " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "  %.4f;%.4f;%s\n", m.vertices[i].u, m.vertices[i].v, i + 1 < nv ? "," : ";");
        s += line;
    }
    s += " }\n MeshMaterialList {\n  " + std::to_string(m.textures.size()) + ";\n  " + std::to_string(nf) + ";\n";
    for (size_t f = 0; f < nf; ++f) s += "  " + std::to_string(m.faces[f * 4 + 3]) + (f + 1 < nf ? ",\n" : ";\n");
    for (const std::string& t : m.textures)
        s += "  Material {\n   1.000;1.000;1.000;1.000;;\n   8.000;\n   0.200;0.200;0.200;;\n   0.000;0.000;0.000;;\n"
             "   TextureFilename { \"" +
             t + "\"; }\n  }\n";
    s += " }\n}\n";
    return Bytes(s.begin(), s.end());
}

// Floor (material 0), walls (1), ceiling (2) and a low round-cornered stand (0) under the truck.
SRoom Room(const char* floor, const char* walls, const char* ceiling) {
    SRoom m;
    m.textures = {floor, walls, ceiling};
    const float h = kHalf, y0 = -kHalfHeight, y1 = kHalfHeight, t = 4.0f;
    m.Quad({{-h, y0, -h, 0, 1, 0, 0, 0},
            {h, y0, -h, 0, 1, 0, 2 * h / t, 0},
            {h, y0, h, 0, 1, 0, 2 * h / t, 2 * h / t},
            {-h, y0, h, 0, 1, 0, 0, 2 * h / t}},
           0);
    m.Quad({{-h, y1, -h, 0, -1, 0, 0, 0},
            {-h, y1, h, 0, -1, 0, 0, 2},
            {h, y1, h, 0, -1, 0, 2, 2},
            {h, y1, -h, 0, -1, 0, 2, 0}},
           2);
    const float wu = 2 * h / t, wv = (y1 - y0) / t;
    m.Quad({{-h, y1, h, 0, 0, -1, 0, 0},
            {h, y1, h, 0, 0, -1, wu, 0},
            {h, y0, h, 0, 0, -1, wu, wv},
            {-h, y0, h, 0, 0, -1, 0, wv}},
           1);
    m.Quad({{h, y1, -h, 0, 0, 1, 0, 0},
            {-h, y1, -h, 0, 0, 1, wu, 0},
            {-h, y0, -h, 0, 0, 1, wu, wv},
            {h, y0, -h, 0, 0, 1, 0, wv}},
           1);
    m.Quad({{-h, y1, -h, 1, 0, 0, 0, 0},
            {-h, y1, h, 1, 0, 0, wu, 0},
            {-h, y0, h, 1, 0, 0, wu, wv},
            {-h, y0, -h, 1, 0, 0, 0, wv}},
           1);
    m.Quad({{h, y1, h, -1, 0, 0, 0, 0},
            {h, y1, -h, -1, 0, 0, wu, 0},
            {h, y0, -h, -1, 0, 0, wu, wv},
            {h, y0, h, -1, 0, 0, 0, wv}},
           1);
    // The stand: a plate 0.15 high round the socket.
    const float sx = 3.0f, sz0 = -3.0f, sz1 = 7.0f, sy = y0 + 0.15f;
    m.Quad({{-sx, sy, sz0, 0, 1, 0, 0, 0},
            {sx, sy, sz0, 0, 1, 0, 1, 0},
            {sx, sy, sz1, 0, 1, 0, 1, 2},
            {-sx, sy, sz1, 0, 1, 0, 0, 2}},
           2);
    m.Quad({{-sx, sy, sz0, 0, 0, -1, 0, 0},
            {sx, sy, sz0, 0, 0, -1, 1, 0},
            {sx, y0, sz0, 0, 0, -1, 1, 0.1f},
            {-sx, y0, sz0, 0, 0, -1, 0, 0.1f}},
           2);
    return m;
}

}

bool GenerateShowroomMeshes(CDataDir& dir) {
    bool ok = dir.Write("prefabs\\gar_war\\garaz.x", EncodeRoom(Room("droga.tga", "dom.tga", "bialy.tga")));
    ok &= dir.Write("prefabs\\gar_war\\warsztat.x", EncodeRoom(Room("droga.tga", "dach.tga", "bialy.tga")));
    return ok;
}

}
