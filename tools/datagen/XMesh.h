#pragma once
// A triangle mesh as the generator builds it, written as ".x" text, and the shapes several steps
// build meshes from.
#include <string>
#include <vector>

#include "tools/datagen/Common.h"

namespace datagen {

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

// Texture names are escaped as the text form wants (a backslash doubled).
Bytes EncodeX(const SMesh& m);

// An axis-aligned box (x0..x1, y0..y1, z0..z1) with outward faces and one texture repeat per
// `tile` units; the top and bottom faces repeat per `topTile` units when it is given.
void Box(SMesh& m, float x0, float y0, float z0, float x1, float y1, float z1, int material, float tile,
         float topTile = 0.0f);

// A truck's dashboard across the cab, from the windscreen at `front` (the nose side, -x) back to
// `back`, from `y0` to `top`, `half` to each side: plastic in `plastic` (one repeat per 0.25 units),
// with the gauge panel of `gauges` (once across) on the face towards the driver.
void Dashboard(SMesh& m, float front, float back, float y0, float top, float half, int plastic, int gauges);

}
