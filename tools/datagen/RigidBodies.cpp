// The rigid bodies' construction meshes "prefabs\special\rigidbody_box.x", "rigidbody_cylinder.x" and
// "rigidbody_sphere.x" (unit extents round their origin, scaled to each body), and the loose objects
// of the sample world: the crate "prefabs\luzne\skrzynia.x" and the barrel "prefabs\luzne\beczka.x".
#include <cmath>

#include "tools/datagen/Steps.h"
#include "tools/datagen/XMesh.h"

namespace datagen {

namespace {

SVertex Around(float radius, float angle, float y, float v, float ny = 0.0f) {
    const float c = std::cos(angle), s = std::sin(angle), side = std::sqrt(1.0f - ny * ny);
    return {radius * c, y, radius * s, c * side, ny, s * side, angle / (2.0f * kPi), v};
}

// A closed cylinder along y, its faces turned outwards.
SMesh Cylinder(float radius, float y0, float y1, int sectors, const char* texture) {
    SMesh m;
    m.textures = {texture};
    const int top = m.Add({0, y1, 0, 0, 1, 0, 0.5f, 0.5f}), bottom = m.Add({0, y0, 0, 0, -1, 0, 0.5f, 0.5f});
    for (int s = 0; s < sectors; ++s) {
        const float a0 = 2.0f * kPi * s / sectors, a1 = 2.0f * kPi * (s + 1) / sectors;
        m.Quad(Around(radius, a0, y1, 0), Around(radius, a1, y1, 0), Around(radius, a1, y0, 1),
               Around(radius, a0, y0, 1), 0);
        SVertex t0 = Around(radius, a0, y1, 0, 1), t1 = Around(radius, a1, y1, 0, 1);
        m.Face(top, m.Add(t1), m.Add(t0), 0);
        SVertex b0 = Around(radius, a0, y0, 1, -1), b1 = Around(radius, a1, y0, 1, -1);
        m.Face(bottom, m.Add(b0), m.Add(b1), 0);
    }
    return m;
}

// A sphere of rings between two poles, its faces turned outwards.
SMesh Sphere(float radius, int rings, int sectors) {
    SMesh m;
    m.textures = {"bialy.tga"};
    auto at = [&](int ring, float angle) {
        const float theta = kPi * ring / rings;
        const float r = std::sin(theta), y = std::cos(theta);
        return SVertex{
            radius * r * std::cos(angle), radius * y,           radius * r * std::sin(angle),    r * std::cos(angle), y,
            r * std::sin(angle),          angle / (2.0f * kPi), static_cast<float>(ring) / rings};
    };
    for (int ring = 0; ring < rings; ++ring)
        for (int s = 0; s < sectors; ++s) {
            const float a0 = 2.0f * kPi * s / sectors, a1 = 2.0f * kPi * (s + 1) / sectors;
            const int i = m.Add(at(ring, a0)), j = m.Add(at(ring, a1)), k = m.Add(at(ring + 1, a1)),
                      l = m.Add(at(ring + 1, a0));
            if (ring > 0) m.Face(i, j, k, 0);
            if (ring + 1 < rings) m.Face(i, k, l, 0);
        }
    return m;
}

SMesh UnitBox() {
    SMesh m;
    m.textures = {"bialy.tga"};
    Box(m, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0, 1.0f);
    return m;
}

SMesh UnitCylinder() { return Cylinder(0.5f, -0.5f, 0.5f, 16, "bialy.tga"); }
SMesh UnitSphere() { return Sphere(0.5f, 8, 16); }

// Planks of a wooden crate: a dark frame round boards with dark joints between them.
CImage CrateWood() {
    const SColour board{160, 112, 64, 255}, dark{92, 60, 32, 255};
    CImage img(64, 64, board);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool frame = x < 6 || x >= 58 || y < 6 || y >= 58;
            const bool joint = (y % 13) == 0;
            const float grain = 0.08f * static_cast<float>((x * 7 + y * 3) % 5) / 4.0f;
            img.Set(x, y, frame || joint ? dark : Mix(board, dark, grain));
        }
    return img;
}

// A wooden crate of side 1.2, centred on its origin like its body's box.
SMesh LooseCrate() {
    SMesh m;
    m.textures = {"skrzynia.tga"};
    Box(m, -0.6f, -0.6f, -0.6f, 0.6f, 0.6f, 0.6f, 0, 1.2f);
    return m;
}

// A barrel 1.1 high and 0.8 across, centred on its origin; it is its own construction mesh.
SMesh LooseBarrel() { return Cylinder(0.4f, -0.55f, 0.55f, 16, "truck0.tga"); }

}  // namespace

bool GenerateRigidBodyMeshes(CDataDir& dir) {
    const struct {
        const char* name;
        SMesh (*make)();
    } meshes[] = {
        {"prefabs\\special\\rigidbody_box.x", UnitBox},
        {"prefabs\\special\\rigidbody_cylinder.x", UnitCylinder},
        {"prefabs\\special\\rigidbody_sphere.x", UnitSphere},
        {"prefabs\\luzne\\skrzynia.x", LooseCrate},
        {"prefabs\\luzne\\beczka.x", LooseBarrel},
    };
    bool ok = dir.Write("skrzynia.tga", EncodeTga(CrateWood(), true));
    for (const auto& mesh : meshes) ok = dir.Write(mesh.name, EncodeX(mesh.make())) && ok;
    return ok;
}

}  // namespace datagen
