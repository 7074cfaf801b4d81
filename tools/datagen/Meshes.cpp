// The meshes of the sample race world, written as ".x" text: its route's terrain and road, a house,
// a marker truck and the sky dome.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/datagen/Route.h"
#include "tools/datagen/Steps.h"
#include "tools/datagen/XMesh.h"

namespace datagen {

namespace {

SMesh House() {
    SMesh m;
    m.textures = {"dom.tga", "dach.tga"};
    Box(m, -6.0f, 0.0f, -5.0f, 6.0f, 8.0f, 5.0f, 0, 4.0f);
    // A pitched roof: two slopes along x and the two gable triangles.
    const float n = 0.7071f;
    m.Quad({6.5f, 12.0f, 0.0f, 0, n, n, 0, 0}, {-6.5f, 12.0f, 0.0f, 0, n, n, 3, 0}, {-6.5f, 8.0f, 5.5f, 0, n, n, 3, 2},
           {6.5f, 8.0f, 5.5f, 0, n, n, 0, 2}, 1);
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
        {"prefabs\\budynki\\dom.x", House},
        {"prefabs\\trucks\\truck0.x", Truck},
        {"prefabs\\sky\\niebo.x", SkyDome},
        {"prefabs\\brama\\drzwi_nocenter.x", GateDoor},
        {"prefabs\\brama\\klamka_nocenter.x", GateKnob},
        {"prefabs\\brama\\winda.x", LiftPlatform},
        {"prefabs\\brama\\skrzynka.x", Crate},
    };
    bool ok = WriteRouteMeshes(dir, SampleRoute());
    for (const auto& mesh : meshes) ok = dir.Write(mesh.name, EncodeX(mesh.make())) && ok;
    return ok;
}

}  // namespace datagen
