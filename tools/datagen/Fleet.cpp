// The garage's five trucks beside the first one's body (made with the route): the other four
// bodies with their socket files, every truck's steering wheel, paint and cargo-box textures with
// the two further skins; and the sample player's profile, so a race can start at launch.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "tools/datagen/Steps.h"
#include "tools/datagen/XMesh.h"

namespace datagen {

namespace {

const int kTex = 64;
const float kWheelRadius = 0.5f;
const float kAxleHeight = kWheelRadius + 0.02f;
// The cab view: the driver's eye a metre behind the windscreen and half a metre below the roof, the
// steering wheel six tenths of a metre ahead of the eye and a quarter below it, where its far rim
// shows at the bottom of the view over the dashboard's edge.
const float kEyeBehindNose = 1.0f;
const float kEyeBelowRoof = 0.5f;
const float kWheelBehindNose = 0.4f;
const float kWheelBelowEye = 0.24f;
const float kDashDepth = 0.2f;
const float kDashBelowEye = 0.21f;

struct STruckModel {
    const char* base;      // texture base name
    const char* meshName;  // model file stem below "prefabs\samochody\"
    float frontAxle, rearAxle, track;
    float cabHeight, boxLength, boxHeight;
    SColour paint, box;
};

// The nose points along -x, the right side along +z (the pose the rig builds a truck in).
const STruckModel kModels[5] = {
    {"beetwin", "beetwin6600", -1.9f, 1.7f, 1.0f, 2.95f, 3.85f, 2.7f, {30, 90, 170, 255}, {185, 180, 165, 255}},
    {"cracktr30", "cracktr30", -2.0f, 1.9f, 1.0f, 3.0f, 4.1f, 2.8f, {200, 150, 30, 255}, {120, 120, 130, 255}},
    {"crackmarble", "crackmarble", -2.1f, 2.0f, 1.05f, 3.1f, 4.3f, 2.9f, {40, 140, 70, 255}, {200, 200, 195, 255}},
    {"ken-ward700", "ken-ward700", -2.3f, 2.2f, 1.05f, 3.3f, 4.6f, 3.0f, {180, 30, 40, 255}, {90, 90, 95, 255}},
    {"cargomovercv300",
     "cargomovercv300",
     -2.4f,
     2.4f,
     1.1f,
     3.4f,
     4.9f,
     3.1f,
     {230, 230, 225, 255},
     {60, 80, 140, 255}},
};

SMesh Body(const STruckModel& t) {
    SMesh m;
    m.textures = {std::string(t.base) + "_kolor.tga", std::string(t.base) + "_paka.tga", "opona.tga", "kabina.tga",
                  "zegary.tga"};
    const float nose = t.frontAxle - 0.9f, tail = t.rearAxle + 1.1f, half = t.track - 0.05f;
    Box(m, nose, 0.55f, -0.8f, tail, 0.85f, 0.8f, 2, 1.0f);                                             // frame
    Box(m, nose - 0.15f, 0.4f, -half, nose, 0.8f, half, 2, 1.0f);                                       // bumper
    Box(m, nose, 0.85f, -half, nose + 1.6f, t.cabHeight, half, 0, 2.1f);                                // cab
    Box(m, tail - t.boxLength, 0.95f, -half - 0.05f, tail, t.boxHeight, half + 0.05f, 1, t.boxLength);  // box
    Dashboard(m, nose + 0.02f, nose + kDashDepth, 0.9f, t.cabHeight - kDashBelowEye - kEyeBelowRoof, half - 0.03f, 3,
              4);
    return m;
}

// The game shows the wheel at the cab view's socket in the camera's own orientation, so it is
// modelled facing along z; it shrinks every model's wheel but the last one's by 0.01171875, so those
// are modelled that much larger.
SMesh SteeringWheel(float scale) {
    SMesh m;
    m.textures = {"kabina.tga"};
    const int sectors = 24;
    const float r = 0.17f * scale, w = 0.025f * scale;
    // A quad turned so that its front (clockwise) side faces along its corners' normal.
    const auto face = [&m](SVertex a, SVertex b, SVertex c, SVertex d) {
        const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        if (nx * a.nx + ny * a.ny + nz * a.nz >= 0.0f)
            m.Quad(a, b, c, d, 0);
        else
            m.Quad(a, d, c, b, 0);
    };
    // The rim: a tube of square section round the z axis.
    for (int s = 0; s < sectors; ++s) {
        const float a0 = 2.0f * kPi * s / sectors, a1 = 2.0f * kPi * (s + 1) / sectors;
        const float c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        const float u0 = static_cast<float>(s) / sectors * 4.0f, u1 = static_cast<float>(s + 1) / sectors * 4.0f;
        for (const float rad : {r + w, r - w}) {
            const float n = rad > r ? 1.0f : -1.0f;
            face({rad * c0, rad * s0, -w, n * c0, n * s0, 0, u0, 0}, {rad * c1, rad * s1, -w, n * c1, n * s1, 0, u1, 0},
                 {rad * c1, rad * s1, w, n * c1, n * s1, 0, u1, 1}, {rad * c0, rad * s0, w, n * c0, n * s0, 0, u0, 1});
        }
        for (const float z : {-w, w}) {
            const float n = z > 0.0f ? 1.0f : -1.0f;
            face({(r - w) * c0, (r - w) * s0, z, 0, 0, n, u0, 0}, {(r - w) * c1, (r - w) * s1, z, 0, 0, n, u1, 0},
                 {(r + w) * c1, (r + w) * s1, z, 0, 0, n, u1, 1}, {(r + w) * c0, (r + w) * s0, z, 0, 0, n, u0, 1});
        }
    }
    // The spokes, left, right and down, and the hub with the horn pad.
    Box(m, -r, -w * 0.8f, -w * 0.6f, r, w * 0.8f, w * 0.6f, 0, scale);
    Box(m, -w * 0.8f, -r, -w * 0.6f, w * 0.8f, 0.0f, w * 0.6f, 0, scale);
    Box(m, -1.8f * w, -1.5f * w, -1.4f * w, 1.8f * w, 1.5f * w, 1.4f * w, 0, scale);
    // Laid flat, its column along y: the game tilts it towards the driver and spins it about that
    // axis as the truck steers. (Swapping y and z mirrors the mesh, so every face turns round too.)
    for (SVertex& v : m.vertices) {
        std::swap(v.y, v.z);
        std::swap(v.ny, v.nz);
    }
    for (size_t f = 0; f + 2 < m.indices.size(); f += 3) std::swap(m.indices[f + 1], m.indices[f + 2]);
    return m;
}

std::string SocketFile(const std::string& mesh, const STruckModel& t) {
    const struct {
        const char* name;
        float x, z;
    } sockets[] = {{"kolo_lp", t.frontAxle, -t.track},
                   {"kolo_pp", t.frontAxle, t.track},
                   {"kolo_lt", t.rearAxle, -t.track},
                   {"kolo_pt", t.rearAxle, t.track}};
    std::string text = "mesh_filename " + mesh + "\n";
    for (const auto& s : sockets) {
        char line[128];
        std::snprintf(line, sizeof line, "socket %s %.3f %.3f %.3f\n", s.name, s.x, kAxleHeight, s.z);
        text += line;
    }
    // The player's views: the driver's eye in the cab, the front bumper, and the steering wheel.
    const float nose = t.frontAxle - 0.9f;
    const struct {
        const char* name;
        float x, y, z;
    } views[] = {{"kamera_kabina", nose + kEyeBehindNose, t.cabHeight - kEyeBelowRoof, -0.45f},
                 {"kamera_zderzak", nose - 0.25f, 1.0f, 0.0f},
                 {"kierownica", nose + kWheelBehindNose, t.cabHeight - kEyeBelowRoof - kWheelBelowEye, -0.45f},
                 // The tops of the exhaust stacks behind the cab.
                 {"rura_wydechowa", nose + 1.7f, t.cabHeight + 0.15f, -(t.track - 0.15f)},
                 {"rura_wydechowa2", nose + 1.7f, t.cabHeight + 0.15f, t.track - 0.15f}};
    for (const auto& v : views) {
        char line[128];
        std::snprintf(line, sizeof line, "socket %s %.3f %.3f %.3f\n", v.name, v.x, v.y, v.z);
        text += line;
    }
    return text;
}

CImage Paint(SColour colour, SColour stripe) {
    CImage image(kTex, kTex, Paintable(colour));
    image.FillRect(0, 4, kTex, 22, SColour{35, 45, 60, 255});  // windscreen band
    image.FillRect(0, 40, kTex, 46, stripe);
    return image;
}

CImage Box(SColour colour, int plank) {
    CImage image(kTex, kTex, Paintable(colour));
    const SColour gap = Mix(colour, SColour{0, 0, 0, 255}, 0.5f);
    for (int x = 0; x < kTex; x += plank) image.FillRect(x, 0, x + 1, kTex, gap);
    return image;
}

// The cab's dark plastic, grained, for the dashboard and the steering wheel.
CImage CabPlastic() {
    CImage image(64, 64, SColour{200, 200, 204, 255});
    CRandom random(77);
    for (int i = 0; i < 900; ++i) {
        const int x = random.Int(0, 63), y = random.Int(0, 63);
        image.Set(x, y, Mix(SColour{175, 175, 180, 255}, SColour{225, 225, 230, 255}, random.Unit()));
    }
    return image;
}

// The gauge panel across the dashboard: the speedometer and the rev counter behind the driver's
// wheel (the left quarter), warning lamps between them, the radio in the middle.
CImage Gauges() {
    CImage image(256, 32, SColour{30, 30, 34, 255});
    image.FillRect(0, 0, 256, 2, SColour{70, 70, 74, 255});
    for (const float cx : {46.0f, 86.0f}) {
        image.FillCircle(cx, 16.0f, 14.0f, SColour{190, 190, 180, 255});
        image.FillCircle(cx, 16.0f, 12.5f, SColour{18, 18, 22, 255});
        for (int k = 0; k <= 8; ++k) {
            const float a = kPi * (0.75f + 1.5f * k / 8.0f);
            image.FillCircle(cx + 10.5f * std::cos(a), 16.0f + 10.5f * std::sin(a), 0.9f, SColour{230, 230, 220, 255});
        }
        for (int k = 0; k < 8; ++k) {
            const float a = kPi * (0.75f + 0.3f * (cx > 60.0f ? 1.0f : 0.6f)), r = 1.2f * k;
            image.FillCircle(cx + r * std::cos(a), 16.0f + r * std::sin(a), 0.8f, SColour{230, 60, 40, 255});
        }
        image.FillCircle(cx, 16.0f, 1.8f, SColour{140, 140, 140, 255});
    }
    const SColour lamps[3] = {{60, 200, 80, 255}, {230, 170, 40, 255}, {200, 50, 40, 255}};
    for (int k = 0; k < 3; ++k) image.FillCircle(62.0f + 8.0f * k, 27.0f, 1.6f, lamps[k]);
    image.FillRect(140, 9, 196, 23, SColour{14, 14, 16, 255});
    image.FillRect(144, 12, 172, 18, SColour{60, 150, 190, 255});
    for (int k = 0; k < 4; ++k) image.FillRect(176 + 4 * k, 13, 179 + 4 * k, 18, SColour{120, 120, 124, 255});
    return image;
}

void PutFloat(CByteWriter& w, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    w.U32(u);
}

void Zeros(CByteWriter& w, size_t n) {
    for (size_t i = 0; i < n; ++i) w.U8(0);
}

void FixedText(CByteWriter& w, const char* text, size_t size) {
    const size_t n = std::strlen(text);
    w.Raw(text, n);
    Zeros(w, size - n);
}

// "save\0.prf": a driver with the first truck, 50000 in money and the normal difficulty. The file
// names of the truck records are left empty: the game rebuilds them from the model.
Bytes SampleProfile() {
    const int32_t prices[5] = {19000, 19000, 28400, 44999, 46999};
    const float finalDrive[5] = {0.9f, 0.86f, 0.8f, 0.75f, 0.7f};
    const float unused2128[5] = {0.9f, 0.9f, 0.8f, 0.6f, 0.6f};
    const float unused2132[5] = {1.2f, 3.0f, 3.4f, 4.0f, 4.0f};
    const char* const names[5] = {"Beetwin 6600", "Cracktr 30", "Crackmarble", "Ken-Ward 700", "Cargomover CV300"};
    CByteWriter w;
    w.U32(28);
    w.U8(1);
    FixedText(w, "Driver", 35);
    Zeros(w, 60 * 4);
    for (int i = 0; i < 60; ++i) PutFloat(w, 1800.0f);
    Zeros(w, 120);
    w.U32(50000);
    w.U32(1);  // difficulty
    w.U32(0);  // city
    w.U32(1);  // trucks owned
    for (int i = 0; i < 5; ++i) {
        w.U32(static_cast<uint32_t>(i));
        FixedText(w, names[i], 64);
        Zeros(w, 256 * 2 + 64 * 12 + 256 * 3);
        w.U32(static_cast<uint32_t>(prices[i]));
        PutFloat(w, 37500.0f);
        PutFloat(w, finalDrive[i]);
        PutFloat(w, unused2128[i]);
        PutFloat(w, unused2132[i]);
        Zeros(w, 4 * 4 + 8 * 4 + 4);  // levels, skin, damage, N2O
        PutFloat(w, 0.8f);
        PutFloat(w, 0.15f);
        PutFloat(w, 0.1f);
    }
    w.U8(1);
    Zeros(w, 4 + 3);
    w.U32(0);  // current truck
    Zeros(w, 4 + 5 * 4 + 96);
    return w.Take();
}

}  // namespace

bool GenerateTruckFleet(CDataDir& dir) {
    bool ok = dir.Write("kabina.tga", EncodeTga(CabPlastic(), false));
    ok = dir.Write("zegary.tga", EncodeTga(Gauges(), false)) && ok;
    for (int i = 0; i < 5; ++i) {
        const STruckModel& t = kModels[i];
        const std::string stem = std::string("prefabs\\samochody\\") + t.meshName;
        if (i > 0) {
            const std::string body = stem + "_nocenter.X";
            const std::string sockets = SocketFile(body, t);
            ok = dir.Write(body, EncodeX(Body(t))) && ok;
            ok = dir.Write(std::string("scripts\\mesh_sockets\\") + t.meshName + ".txt",
                           Bytes(sockets.begin(), sockets.end())) &&
                 ok;
            ok = dir.Write(std::string(t.base) + "_kolor.tga",
                           EncodeTga(Paint(t.paint, SColour{235, 235, 235, 255}), true)) &&
                 ok;
            ok = dir.Write(std::string(t.base) + "_paka.tga", EncodeTga(Box(t.box, 8), true)) && ok;
        }
        ok = dir.Write(stem + "_kierownica.x", EncodeX(SteeringWheel(i == 4 ? 1.0f : 1.0f / 0.01171875f))) && ok;
        // The second skin swaps paint and box colours; the custom one is plain for the player to paint.
        const std::string second = i == 4 ? "A" : "_01";
        ok = dir.Write(std::string(t.base) + "_kolor" + second + ".tga", EncodeTga(Paint(t.box, t.paint), true)) && ok;
        ok = dir.Write(std::string(t.base) + "_paka" + second + ".tga", EncodeTga(Box(t.paint, 16), true)) && ok;
        ok = dir.Write(std::string(t.base) + "_kolor_custom.tga",
                       EncodeTga(Paint(SColour{235, 235, 235, 255}, SColour{200, 200, 200, 255}), true)) &&
             ok;
        ok = dir.Write(std::string(t.base) + "_paka_custom.tga",
                       EncodeTga(Box(SColour{220, 220, 220, 255}, 32), true)) &&
             ok;
    }
    return ok;
}

bool GenerateSampleProfile(CDataDir& dir) {
    // The player's own progress is never overwritten by a later build.
    if (std::filesystem::exists(dir.PathOf("save\\0.prf"))) return true;
    return dir.Write("save\\0.prf", SampleProfile());
}

}  // namespace datagen
