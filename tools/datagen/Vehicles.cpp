// The player's first truck: its body "prefabs\samochody\beetwin6600_nocenter.X", the front and rear
// wheels the physics rig puts on it, and the socket file that tells the rig where the wheels go.
// The body is drawn as modelled (its name ends in "_nocenter"): its origin lies on the ground under
// the middle of the truck, the nose points along -x and the right side along +z, the pose the rig
// builds a truck in.
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/datagen/Steps.h"
#include "tools/datagen/XMesh.h"

namespace datagen {

namespace {

struct SWheelSocket {
    const char* name;
    float x, y, z;
};

const float kWheelRadius = 0.5f;
const float kWheelWidth = 0.36f;
// A hair above the ground, so a truck set down at its body's origin settles onto its wheels.
const float kAxleHeight = kWheelRadius + 0.02f;
const SWheelSocket kTruckSockets[] = {
    {"kolo_lp", -1.9f, kAxleHeight, -1.0f},  // front left
    {"kolo_pp", -1.9f, kAxleHeight, 1.0f},   // front right
    {"kolo_lt", 1.7f, kAxleHeight, -1.0f},   // rear left
    {"kolo_pt", 1.7f, kAxleHeight, 1.0f},    // rear right
    // The player's views: the driver's eye in the cab, the front bumper, and the steering wheel.
    // (The eye a metre behind the windscreen, the wheel six tenths of a metre ahead of it and a
    // quarter below, its far rim just over the dashboard's edge, as the other trucks have them.)
    {"kamera_kabina", -1.8f, 2.45f, -0.45f},
    {"kamera_zderzak", -3.05f, 1.0f, 0.0f},
    {"kierownica", -2.4f, 2.21f, -0.45f},
    // The tops of the two exhaust stacks behind the cab, where the smoke puffs leave.
    {"rura_wydechowa", -1.1f, 3.1f, -0.85f},
    {"rura_wydechowa2", -1.1f, 3.1f, 0.85f},
};

// A triangle turned so that its front (clockwise) side faces along `n`.
void FaceToward(SMesh& m, const SVertex& a, const SVertex& b, const SVertex& c, int material) {
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const float cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    const int i = m.Add(a), j = m.Add(b), k = m.Add(c);
    if (cx * a.nx + cy * a.ny + cz * a.nz >= 0.0f)
        m.Face(i, j, k, material);
    else
        m.Face(i, k, j, material);
}

// A wheel: a tyre round the z axis (the axis it spins about), its outer side at -z with a hub. The
// wheels on the body's left (-z) are shown as modelled, those on the right with a half turn.
SMesh Wheel(float radius, float width) {
    SMesh m;
    m.textures = {"opona.tga", "felga.tga"};
    const int sectors = 20;
    const float h = 0.5f * width;
    for (int s = 0; s < sectors; ++s) {
        const float a0 = 2.0f * kPi * s / sectors, a1 = 2.0f * kPi * (s + 1) / sectors;
        const float c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        const float u0 = static_cast<float>(s) / sectors * 4.0f, u1 = static_cast<float>(s + 1) / sectors * 4.0f;
        // The tread, one quad a sector with normals pointing out from the axis.
        const SVertex p0{radius * c0, radius * s0, -h, c0, s0, 0, u0, 0},
            p1{radius * c1, radius * s1, -h, c1, s1, 0, u1, 0};
        const SVertex q0{radius * c0, radius * s0, h, c0, s0, 0, u0, 1},
            q1{radius * c1, radius * s1, h, c1, s1, 0, u1, 1};
        FaceToward(m, p0, p1, q1, 0);
        FaceToward(m, p0, q1, q0, 0);
        // The two sides: the outer one the rim, the inner one dark rubber.
        for (int outer = 0; outer < 2; ++outer) {
            const float z = outer ? -h : h, nz = outer ? -1.0f : 1.0f;
            const SVertex centre{0, 0, z, 0, 0, nz, 0.5f, 0.5f};
            const SVertex e0{radius * c0, radius * s0, z, 0, 0, nz, 0.5f + 0.5f * c0, 0.5f + 0.5f * s0};
            const SVertex e1{radius * c1, radius * s1, z, 0, 0, nz, 0.5f + 0.5f * c1, 0.5f + 0.5f * s1};
            FaceToward(m, centre, e0, e1, outer);
        }
    }
    // The hub stands out of the outer side.
    const float hub = 0.16f * radius / 0.5f;
    Box(m, -hub, -hub, -h - 0.04f, hub, hub, -h, 1, 2.0f * hub);
    return m;
}

SMesh FrontWheel() { return Wheel(kWheelRadius, kWheelWidth); }
SMesh RearWheel() { return Wheel(kWheelRadius, kWheelWidth + 0.08f); }

// The body: a frame, the cab at the nose (-x) with its windscreen band, and the cargo box.
SMesh TruckBody() {
    SMesh m;
    m.textures = {"beetwin_kolor.tga", "beetwin_paka.tga", "opona.tga", "kabina.tga", "zegary.tga"};
    Box(m, -2.8f, 0.55f, -0.8f, 2.8f, 0.85f, 0.8f, 2, 1.0f);     // frame
    Box(m, -2.95f, 0.4f, -1.0f, -2.8f, 0.8f, 1.0f, 2, 1.0f);     // front bumper
    Box(m, -2.8f, 0.85f, -0.98f, -1.2f, 2.95f, 0.98f, 0, 2.1f);  // cab
    Box(m, -1.0f, 0.95f, -1.05f, 2.85f, 2.7f, 1.05f, 1, 3.85f);  // cargo box
    Dashboard(m, -2.78f, -2.6f, 0.9f, 2.24f, 0.95f, 3, 4);
    return m;
}

std::string SocketFile(const char* mesh, const SWheelSocket* sockets, int count) {
    std::string text = "mesh_filename " + std::string(mesh) + "\n";
    for (int i = 0; i < count; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "socket %s %.3f %.3f %.3f\n", sockets[i].name, sockets[i].x, sockets[i].y,
                      sockets[i].z);
        text += line;
    }
    return text;
}

// Traffic cars: a body of a lower box and a cabin with its window band, nose along -x, on four
// wheels of radius 0.32. Each has the rig's wheel sockets, the traffic's own wheel sockets at the
// same places and the exhaust socket at the rear.
const float kCarWheelRadius = 0.32f;

struct SCarShape {
    const char* body;
    const char* socketFile;
    const char* texture;
    float halfLength, halfWidth;
    float bodyTop;                // of the lower box
    float cabinFront, cabinRear;  // along x
    float cabinTop;
    float wheelBase;  // half the distance of the axles
    bool openBed;     // a pickup's bed: the cabin stops short of the rear
};

const SCarShape kCars[] = {
    {"prefabs\\samochody_nocenter\\combi_nocenter.x", "scripts\\mesh_sockets\\combi.txt", "osobowy_kolor.tga", 2.3f,
     0.85f, 0.95f, -1.0f, 2.2f, 1.5f, 1.45f, false},
    {"prefabs\\samochody_nocenter\\osobowy_nocenter.x", "scripts\\mesh_sockets\\osobowy.txt", "osobowy_kolor.tga", 2.2f,
     0.85f, 0.95f, -0.9f, 1.3f, 1.5f, 1.4f, false},
    {"prefabs\\samochody_nocenter\\pickup_nocenter.x", "scripts\\mesh_sockets\\pickup.txt", "osobowy_kolor.tga", 2.5f,
     0.9f, 1.05f, -1.1f, 0.3f, 1.75f, 1.6f, true},
    {"prefabs\\samochody_nocenter\\sportowy_nocenter.x", "scripts\\mesh_sockets\\sportowy.txt", "osobowy_kolor.tga",
     2.2f, 0.9f, 0.8f, -0.5f, 1.0f, 1.2f, 1.4f, false},
    {"prefabs\\samochody_nocenter\\terenowy_nocenter.x", "scripts\\mesh_sockets\\terenowy.txt", "osobowy_kolor.tga",
     2.3f, 0.95f, 1.25f, -1.0f, 2.1f, 2.0f, 1.45f, false},
    {"prefabs\\samochody_nocenter\\police_nocenter.x", "scripts\\mesh_sockets\\police.txt", "policja.tga", 2.3f, 0.85f,
     0.95f, -0.9f, 1.4f, 1.5f, 1.45f, false},
};

SMesh CarBody(const SCarShape& c, bool police) {
    SMesh m;
    m.textures = {c.texture, "szyby.tga"};
    const float bottom = 0.28f;
    // The paint texture's rows run once down each side, sill at the bottom; bonnet and boot take its
    // plain top rows.
    Box(m, -c.halfLength, bottom, -c.halfWidth, c.halfLength, c.bodyTop, c.halfWidth, 0, c.bodyTop - bottom,
        2.0f * c.halfLength);
    Box(m, c.cabinFront, c.bodyTop, -c.halfWidth + 0.08f, c.cabinRear, c.cabinTop, c.halfWidth - 0.08f, 1, 2.0f);
    if (c.openBed) {
        // The bed's side walls behind the cabin.
        Box(m, c.cabinRear, c.bodyTop, -c.halfWidth, c.halfLength, c.bodyTop + 0.35f, -c.halfWidth + 0.08f, 0, 1.0f);
        Box(m, c.cabinRear, c.bodyTop, c.halfWidth - 0.08f, c.halfLength, c.bodyTop + 0.35f, c.halfWidth, 0, 1.0f);
    }
    if (police) {
        // The light bar on the roof: blue at the left, red at the right (both of the livery texture's stripe).
        const float mid = 0.5f * (c.cabinFront + c.cabinRear);
        Box(m, mid - 0.15f, c.cabinTop, -0.6f, mid + 0.15f, c.cabinTop + 0.16f, 0.6f, 1, 1.0f);
    }
    return m;
}

std::string CarSocketFile(const SCarShape& c) {
    const float y = kCarWheelRadius + 0.02f;
    const float z = c.halfWidth - 0.05f;
    const SWheelSocket sockets[] = {
        {"kolo_lp", -c.wheelBase, y, -z},
        {"kolo_pp", -c.wheelBase, y, z},
        {"kolo_lt", c.wheelBase, y, -z},
        {"kolo_pt", c.wheelBase, y, z},
        {"kolo_lewy_przod", -c.wheelBase, y, -z},
        {"kolo_prawy_przod", -c.wheelBase, y, z},
        {"kolo_lewy_tyl", c.wheelBase, y, -z},
        {"kolo_prawy_tyl", c.wheelBase, y, z},
        {"rura_wydechowa", c.halfLength + 0.05f, 0.35f, 0.5f},
    };
    return SocketFile(c.body, sockets, sizeof sockets / sizeof sockets[0]);
}

}  // namespace

bool GenerateTraffic(CDataDir& dir) {
    bool ok = true;
    for (const SCarShape& c : kCars) {
        const bool police = std::string(c.texture) == "policja.tga";
        ok = dir.Write(c.body, EncodeX(CarBody(c, police))) && ok;
        const std::string sockets = CarSocketFile(c);
        ok = dir.Write(c.socketFile, Bytes(sockets.begin(), sockets.end())) && ok;
    }
    ok = dir.Write("prefabs\\samochody_nocenter\\kolo_osobowy.x", EncodeX(Wheel(kCarWheelRadius, 0.2f))) && ok;
    ok = dir.Write("prefabs\\samochody_nocenter\\kolo_police.x", EncodeX(Wheel(kCarWheelRadius, 0.2f))) && ok;
    return ok;
}

bool GenerateTrucks(CDataDir& dir) {
    const char kBody[] = "prefabs\\samochody\\beetwin6600_nocenter.X";
    const std::string sockets = SocketFile(kBody, kTruckSockets, sizeof kTruckSockets / sizeof kTruckSockets[0]);
    bool ok = dir.Write(kBody, EncodeX(TruckBody()));
    ok = dir.Write("prefabs\\samochody\\kolo_przod.x", EncodeX(FrontWheel())) && ok;
    ok = dir.Write("prefabs\\samochody\\kolo_tyl.x", EncodeX(RearWheel())) && ok;
    ok = dir.Write("scripts\\mesh_sockets\\beetwin6600.txt", Bytes(sockets.begin(), sockets.end())) && ok;
    return ok;
}

}  // namespace datagen
