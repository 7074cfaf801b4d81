// The race table's other fourteen worlds, each made from a short description of its road: a loop or
// a road from one end to the other, its bends and hills, gravel patches, and in one world a tunnel
// and in another a bridge. Every world gets its terrain and road (through the route code), houses on
// flat plots by the road, the bezier file with routes "0" and "1", each in its own lane, and the
// start nodes "start0" and "start1", and the finish and blockade markers at the end of each route.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/datagen/Route.h"
#include "tools/datagen/Steps.h"
#include "tools/datagen/XMesh.h"

namespace datagen {

namespace {

struct SWorldDesc {
    const char* stem;   // "1do2": "worlds\1do2.w" and its meshes below "prefabs\trasa\1do2\"
    const char* title;  // the world line
    std::vector<SPoint2> (*line)();
    bool closed;
    float hillHeight;
    float hillWave;
    int gravelPatches;
    bool tunnel;
    bool bridge;
    uint32_t fog;
};

// Point-to-point roads run along x from -800 to 800 with bends across z.
std::vector<SPoint2> Bends(float amplitude, float waves, float second) {
    std::vector<SPoint2> points;
    const int n = 120;
    for (int k = 0; k <= n; ++k) {
        const float t = static_cast<float>(k) / n;
        const float x = -800.0f + 1600.0f * t;
        const float z = amplitude * std::sin(t * waves * 2.0f * kPi) + second * std::sin(t * 7.0f * kPi + 0.7f);
        points.push_back({x, z});
    }
    return points;
}

std::vector<SPoint2> WobblyLoop(float rx, float rz, float wobble, int lobes) {
    std::vector<SPoint2> points;
    const int n = 120;
    for (int k = 0; k < n; ++k) {
        const float t = 2.0f * kPi * k / n;
        const float r = 1.0f + wobble * std::sin(lobes * t);
        points.push_back({rx * r * std::cos(t), rz * r * std::sin(t)});
    }
    return points;
}

std::vector<SPoint2> Line1do1r() { return WobblyLoop(560.0f, 420.0f, 0.08f, 3); }
std::vector<SPoint2> Line1do1w() { return Bends(180.0f, 1.5f, 30.0f); }
std::vector<SPoint2> Line1do1z() { return WobblyLoop(500.0f, 500.0f, 0.12f, 4); }
std::vector<SPoint2> Line1do2() { return Bends(120.0f, 1.0f, 20.0f); }
std::vector<SPoint2> Line1do3() { return Bends(260.0f, 2.0f, 15.0f); }
std::vector<SPoint2> Line2do2p() { return WobblyLoop(650.0f, 380.0f, 0.05f, 2); }
std::vector<SPoint2> Line2do2r() { return Bends(90.0f, 3.0f, 25.0f); }
std::vector<SPoint2> Line2do2w() { return WobblyLoop(480.0f, 560.0f, 0.10f, 5); }
std::vector<SPoint2> Line2do2z() { return Bends(300.0f, 1.25f, 10.0f); }
std::vector<SPoint2> Line2do3() { return Bends(200.0f, 2.5f, 35.0f); }
std::vector<SPoint2> Line3do3p() { return WobblyLoop(600.0f, 450.0f, 0.15f, 3); }
std::vector<SPoint2> Line3do3r() { return Bends(150.0f, 1.75f, 40.0f); }
std::vector<SPoint2> Line3do3w() { return WobblyLoop(540.0f, 400.0f, 0.06f, 6); }
std::vector<SPoint2> Line3do3z() { return Bends(240.0f, 0.75f, 20.0f); }

const SWorldDesc kWorlds[] = {
    {"1do1r", "Rafineria1 - Miasto1: round the refinery", Line1do1r, true, 35.0f, 0.012f, 3, false, false, 9413302},
    {"1do1w", "Wysypisko1 - Miasto1: along the valley to the dump", Line1do1w, false, 45.0f, 0.010f, 4, false, false,
     10066329},
    {"1do1z", "Zywnosc1 - Miasto1: the farm loop", Line1do1z, true, 20.0f, 0.014f, 2, false, false, 9413302},
    {"1do2", "Miasto2 - Miasto1: the highway between the towns", Line1do2, false, 30.0f, 0.009f, 1, false, true,
     9413302},
    {"1do3", "Miasto3 - Miasto1: through the hills and the tunnel", Line1do3, false, 60.0f, 0.011f, 2, true, false,
     8421504},
    {"2do2p", "Piasek2 - Miasto2: the long loop by the sand pit", Line2do2p, true, 25.0f, 0.013f, 5, false, false,
     11184810},
    {"2do2r", "Rafineria2 - Miasto2: the winding refinery road", Line2do2r, false, 40.0f, 0.015f, 3, false, false,
     9413302},
    {"2do2w", "Wysypisko2 - Miasto2: round the dump", Line2do2w, true, 30.0f, 0.010f, 4, false, false, 10066329},
    {"2do2z", "Zywnosc2 - Miasto2: past the orchards", Line2do2z, false, 22.0f, 0.012f, 2, false, false, 9413302},
    {"2do3", "Miasto3 - Miasto2: the mountain road", Line2do3, false, 70.0f, 0.009f, 3, false, false, 8421504},
    {"3do3p", "Piasek3 - Miasto3: the quarry loop", Line3do3p, true, 50.0f, 0.011f, 6, false, false, 11184810},
    {"3do3r", "Rafineria3 - Miasto3: along the pipeline", Line3do3r, false, 28.0f, 0.013f, 2, false, false, 9413302},
    {"3do3w", "Wysypisko3 - Miasto3: the dump ring", Line3do3w, true, 38.0f, 0.012f, 4, false, false, 10066329},
    {"3do3z", "Zywnosc3 - Miasto3: to the market", Line3do3z, false, 18.0f, 0.014f, 1, false, false, 9413302},
};

const float kRoadHeight = 0.0f;
const float kPathHeight = 0.5f;
const float kHouseY = 5.6f;
// A route node every this many units at most: a node's curve follows the road through its tightest
// bends.
const float kNodeSpacing = 40.0f;
// Each route keeps to its own lane, this far right of the road's centre: right-hand traffic, the two
// directions side by side on the 16-wide road.
const float kLaneOffset = 4.0f;

// The road's centre line, resampled by distance: points from `from` to `to` (fractions of the
// whole length, `to` may be below `from` for the way back).
struct CPolyline {
    std::vector<SPoint2> p;
    std::vector<float> at;  // distance of each point from the first
    bool closed;

    CPolyline(const std::vector<SPoint2>& points, bool loop) : p(points), closed(loop) {
        if (closed) p.push_back(points.front());
        at.push_back(0.0f);
        for (size_t i = 1; i < p.size(); ++i)
            at.push_back(at.back() + std::hypot(p[i].x - p[i - 1].x, p[i].z - p[i - 1].z));
    }
    float Length() const { return at.back(); }
    SPoint2 Point(float d) const {
        d = std::clamp(d, 0.0f, Length());
        size_t i = 1;
        while (i + 1 < p.size() && at[i] < d) ++i;
        const float span = at[i] - at[i - 1];
        const float t = span > 0 ? (d - at[i - 1]) / span : 0.0f;
        return {p[i - 1].x + (p[i].x - p[i - 1].x) * t, p[i - 1].z + (p[i].z - p[i - 1].z) * t};
    }
    // The unit direction of travel at d, and the unit side to its right.
    void Frame(float d, float* dx, float* dz) const {
        const SPoint2 a = Point(d - 2.0f), b = Point(d + 2.0f);
        const float len = std::max(std::hypot(b.x - a.x, b.z - a.z), 1e-4f);
        *dx = (b.x - a.x) / len;
        *dz = (b.z - a.z) / len;
    }
};

std::string Fmt(const char* format, double a, double b, double c) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// The unit direction of the line at d over the chord of a road mesh's corner (its neighbours either
// side), so that it turns smoothly past the line's corners as the road's edges do.
void SmoothFrame(const CPolyline& line, float d, float* dx, float* dz) {
    const float span = 10.0f;
    const SPoint2 a = line.Point(d - span), b = line.Point(d + span);
    const float len = std::max(std::hypot(b.x - a.x, b.z - a.z), 1e-4f);
    *dx = (b.x - a.x) / len;
    *dz = (b.z - a.z) / len;
}

// The point at distance d along the line, moved `lane` to the right of the way from `from` to `to`.
SPoint2 LanePoint(const CPolyline& line, float d, float from, float to, float lane) {
    float dx, dz;
    SmoothFrame(line, d, &dx, &dz);
    const float way = to < from ? -1.0f : 1.0f;
    const SPoint2 c = line.Point(d);
    return {c.x + dz * way * lane, c.z - dx * way * lane};
}

// One route of bezier nodes from distance `from` to `to` along the line, in its lane; node names
// `first`, then "r<route>_<k>".
void AppendRoute(std::string& text, const CPolyline& line, int route, float from, float to, int firstNr) {
    const int nodes = std::max(12, static_cast<int>(std::ceil(std::fabs(to - from) / kNodeSpacing)));
    for (int k = 0; k <= nodes; ++k) {
        const float d0 = from + (to - from) * k / nodes;
        const float d1 = from + (to - from) * (k + 1) / nodes;
        const SPoint2 p = LanePoint(line, d0, from, to, kLaneOffset);
        text += k == 0 ? "bezier_node " + std::to_string(route) + "\n"
                       : "bezier_node r" + std::to_string(route) + "_" + std::to_string(k) + "\n";
        text += "nr " + std::to_string(firstNr + k) + "\n";
        text += "next_in_path_nr " + std::to_string(k == nodes ? 999 : firstNr + k + 1) + "\n";
        text += Fmt("pos %.3f %.3f %.3f\n", p.x, kPathHeight, p.z);
        if (k < nodes) {
            // The handles lie along the way's tangents at the ends, a third of the span out, so the
            // curve keeps to its lane through the bends.
            const SPoint2 q = LanePoint(line, d1, from, to, kLaneOffset);
            const float reach = (d1 - d0) / 3.0f;
            float ax, az, bx, bz;
            SmoothFrame(line, d0, &ax, &az);
            SmoothFrame(line, d1, &bx, &bz);
            const SPoint2 c1{p.x + ax * reach, p.z + az * reach}, c2{q.x - bx * reach, q.z - bz * reach};
            text += Fmt("ksztalt1 %.3f %.3f %.3f\n", c1.x, kPathHeight, c1.z);
            text += Fmt("ksztalt2 %.3f %.3f %.3f\n", c2.x, kPathHeight, c2.z);
            text += "values 20 0 0 0 0\n";
        }
        text += "\n";
    }
}

std::string MeshObject(const std::string& file, const std::string& name, float x, float y, float z, float yaw,
                       const char* extra) {
    std::string text = "mesh " + file + "\nname " + name + "\n";
    text += Fmt("xpos %.1f\nypos %.2f\nzpos %.1f\n", x, y, z);
    if (yaw != 0.0f) text += Fmt("rotation_angles %.0f %.0f %.0f\n", 0.0, yaw, 0.0);
    text += extra;
    return text + "\n";
}

// A block that follows the road between two distances, from `inner` to `outer` off the centre line
// on one side (-1 left, +1 right) and from `y0` to `y1`: both windings of every face, so it shows
// from inside a tunnel and from outside.
void RoadBlock(SMesh& m, const CPolyline& line, float d0, float d1, float inner, float outer, float side, float y0,
               float y1) {
    float ax, az, bx, bz;
    line.Frame(d0, &ax, &az);
    line.Frame(d1, &bx, &bz);
    const SPoint2 a = line.Point(d0), b = line.Point(d1);
    // Corners: at a then b, inner then outer edge.
    const SPoint2 c[4] = {{a.x + az * side * inner, a.z - ax * side * inner},
                          {a.x + az * side * outer, a.z - ax * side * outer},
                          {b.x + bz * side * inner, b.z - bx * side * inner},
                          {b.x + bz * side * outer, b.z - bx * side * outer}};
    auto v = [&](int k, float y, float u, float t) { return SVertex{c[k].x, y, c[k].z, 0, 1, 0, u, t}; };
    auto both = [&](const SVertex& p, const SVertex& q, const SVertex& r, const SVertex& s) {
        m.Quad(p, q, r, s, 0);
        m.Quad(s, r, q, p, 0);
    };
    both(v(0, y1, 0, 0), v(2, y1, 1, 0), v(3, y1, 1, 1), v(1, y1, 0, 1));  // top
    both(v(0, y0, 0, 1), v(2, y0, 1, 1), v(2, y1, 1, 0), v(0, y1, 0, 0));  // inner face
    both(v(1, y0, 0, 1), v(3, y0, 1, 1), v(3, y1, 1, 0), v(1, y1, 0, 0));  // outer face
    both(v(0, y0, 0, 1), v(1, y0, 1, 1), v(1, y1, 1, 0), v(0, y1, 0, 0));  // ends
    both(v(2, y0, 0, 1), v(3, y0, 1, 1), v(3, y1, 1, 0), v(2, y1, 0, 0));
}

// Walls and a roof along the road for a tunnel, or railings for a bridge.
SMesh AlongRoad(const CPolyline& line, float from, float to, bool roof, float width, const char* texture) {
    SMesh m;
    m.textures = {texture};
    const float half = 0.5f * width;
    const float height = roof ? 7.0f : 1.1f;
    for (float d = from; d < to; d += 8.0f) {
        for (float side : {-1.0f, 1.0f})
            RoadBlock(m, line, d, d + 8.0f, half + 0.3f, half + 1.3f, side, kRoadHeight, kRoadHeight + height);
        if (roof)
            RoadBlock(m, line, d, d + 8.0f, -half - 1.3f, half + 1.3f, 1.0f, kRoadHeight + height,
                      kRoadHeight + height + 1.0f);
    }
    return m;
}

// Lamps along the middle of a tunnel's roof, every 16 units.
SMesh TunnelLamps(const CPolyline& line, float from, float to) {
    SMesh m;
    m.textures = {"bialy.tga"};
    for (float d = from + 8.0f; d < to; d += 16.0f) {
        const SPoint2 c = line.Point(d);
        Box(m, c.x - 0.4f, kRoadHeight + 6.6f, c.z - 0.4f, c.x + 0.4f, kRoadHeight + 6.9f, c.z + 0.4f, 0, 1.0f);
    }
    return m;
}

// A gate across the road at `d` that switches the tunnel's sectors as the truck drives through:
// inside, the lamps (sector 2) show and the houses outside (sector 1) are hidden; outside, the other
// way round.
std::string TunnelSwitch(const CPolyline& line, float d, const std::string& name, bool inside) {
    float dx, dz;
    line.Frame(d, &dx, &dz);
    const SPoint2 c = line.Point(d);
    const std::string shown = inside ? "2" : "1", hidden = inside ? "1" : "2";
    const std::string extra =
        "invisible_in_game 1\naction_general_opt 1 1\naction_general_2 1 0\n"
        "action_render_params_use_render_params 1\naction_render_params_show_sectors 0 " +
        shown + "\naction_render_params_hide_sectors 0 " + hidden + "\n";
    return MeshObject("prefabs\\special\\wyzwalacz.x", name, c.x, 2.0f, c.z, std::atan2(dx, dz) * 180.0f / kPi + 90.0f,
                      extra.c_str());
}

// Gravel patches lying on the road, a hair above it.
SMesh GravelPatches(const CPolyline& line, int count, float width) {
    SMesh m;
    m.textures = {"zwir.tga"};
    const float half = 0.5f * width;
    for (int i = 0; i < count; ++i) {
        const float d0 = line.Length() * (0.2f + 0.6f * (i + 0.5f) / count), d1 = d0 + 24.0f;
        for (float d = d0; d < d1; d += 4.0f) {
            float ax, az, bx, bz;
            line.Frame(d, &ax, &az);
            line.Frame(d + 4.0f, &bx, &bz);
            const SPoint2 a = line.Point(d), b = line.Point(d + 4.0f);
            const float y = kRoadHeight + 0.03f;
            const SVertex al{a.x - az * half, y, a.z + ax * half, 0, 1, 0, 0, 0},
                ar{a.x + az * half, y, a.z - ax * half, 0, 1, 0, 1, 0};
            const SVertex bl{b.x - bz * half, y, b.z + bx * half, 0, 1, 0, 0, 1},
                br{b.x + bz * half, y, b.z - bx * half, 0, 1, 0, 1, 1};
            m.Quad(al, bl, br, ar, 0);
        }
    }
    return m;
}

CImage Gravel() {
    CImage image(64, 64, SColour{150, 135, 110, 255});
    CRandom random(31);
    for (int i = 0; i < 500; ++i) {
        const int x = static_cast<int>(random.Unit() * 63), y = static_cast<int>(random.Unit() * 63);
        image.FillRect(x, y, x + 2, y + 2, Mix(SColour{90, 80, 70, 255}, SColour{200, 190, 170, 255}, random.Unit()));
    }
    return image;
}

bool WriteWorld(CDataDir& dir, const SWorldDesc& w) {
    const std::string folder = std::string("prefabs\\trasa\\") + w.stem + "\\";
    SRoute route;
    route.terrainMesh = folder + "teren_nocenter.x";
    route.roadMesh = folder + "droga_nocenter.x";
    route.terrainTexture = "trawa.tga";
    route.roadTexture = "droga.tga";
    route.centreLine = w.line();
    route.closed = w.closed;
    route.roadHeight = kRoadHeight;
    route.hillHeight = w.hillHeight;
    route.hillWaveX = w.hillWave;
    route.hillWaveZ = w.hillWave * 1.2f;
    const CPolyline line(route.centreLine, w.closed);
    const float length = line.Length();
    // Route 0 runs from the line's start; a loop's route stops short of closing it, as the sample's.
    const float end0 = w.closed ? 0.83f * length : length - 20.0f;
    const float start0 = w.closed ? 0.0f : 20.0f;
    // Houses either side of the road near both ends.
    const float houseAt[4] = {start0 + 60.0f, start0 + 110.0f, end0 - 60.0f, end0 - 110.0f};
    std::string houses;
    for (int i = 0; i < 4; ++i) {
        float dx, dz;
        line.Frame(houseAt[i], &dx, &dz);
        const SPoint2 c = line.Point(houseAt[i]);
        const float side = (i % 2) ? -1.0f : 1.0f, off = 0.5f * route.roadWidth + 16.0f;
        const SPlot plot{c.x + dz * side * off, c.z - dx * side * off, 9.0f};
        route.plots.push_back(plot);
        const float yaw = std::atan2(dx, dz) * 180.0f / kPi;
        houses += MeshObject("prefabs\\budynki\\dom.x", std::string("dom_") + std::to_string(i), plot.x, kHouseY,
                             plot.z, yaw, w.tunnel ? "sector_idx 1\n" : "");
    }
    bool ok = WriteRouteMeshes(dir, route);

    std::string text = std::string("world ") + w.title + "\n";
    text += "fog " + std::to_string(w.fog) + " 1200 150 1\nfog1 7965856 1200 150\n";
    text +=
        "global_ambient_light 5263440\nglobal_ambient_light1 3158064\nbackground_color " + std::to_string(w.fog) + "\n";
    text += "farz 1400\nsky_light_direction 45 315\nsky_light_color 16773344\nsky_light_power 1.0\n";
    text += "skylight_use 1 1\nskylight_direction 1 25 120\nskylight_color 1 8421536\nskylight_power 1 0.8\n";
    text += "lens_flare_direction 45 315\nbloom_params 4 0.4\nsky_mesh prefabs\\sky\\niebo.x\nuse_sky_light 1\n\n";
    text += MeshObject(route.terrainMesh, "teren", 0, 0, 0, 0, "flags 9437197\n");
    text += MeshObject(route.roadMesh, "droga", 0, 0.05f, 0, 0, "flags 1048589\n");
    text += houses;
    text += WeatherObjects(w.stem);
    if (w.gravelPatches > 0) {
        ok =
            dir.Write(folder + "zwir_nocenter.x", EncodeX(GravelPatches(line, w.gravelPatches, route.roadWidth))) && ok;
        text += MeshObject(folder + "zwir_nocenter.x", "zwir", 0, 0.05f, 0, 0, "flags 8388621\n");
    }
    if (w.tunnel) {
        ok = dir.Write(folder + "tunel_nocenter.x",
                       EncodeX(AlongRoad(line, 0.45f * length, 0.55f * length, true, route.roadWidth, "dom.tga"))) &&
             ok;
        text += MeshObject(folder + "tunel_nocenter.x", "tunel", 0, 0, 0, 0, "flags 1048589\n");
        const float in = 0.45f * length, out = 0.55f * length;
        ok = dir.Write(folder + "tunel_lampy_nocenter.x", EncodeX(TunnelLamps(line, in, out))) && ok;
        text += MeshObject(folder + "tunel_lampy_nocenter.x", "tunel_lampy", 0, 0, 0, 0, "sector_idx 2\n");
        text += TunnelSwitch(line, in - 12.0f, "tunel_przed", false);
        text += TunnelSwitch(line, in + 12.0f, "tunel_wjazd", true);
        text += TunnelSwitch(line, out - 12.0f, "tunel_wyjazd", true);
        text += TunnelSwitch(line, out + 12.0f, "tunel_za", false);
    }
    if (w.bridge) {
        ok = dir.Write(folder + "most_nocenter.x",
                       EncodeX(AlongRoad(line, 0.4f * length, 0.47f * length, false, route.roadWidth, "bialy.tga"))) &&
             ok;
        text += MeshObject(folder + "most_nocenter.x", "most", 0, 0, 0, 0, "flags 1048589\n");
    }
    // Roadworks on the roads where they fit: bollards, a sign, a sawhorse and a road block along the
    // road's edge past the first houses (street obstacles the truck knocks over for points).
    if (std::string(w.stem) == "1do3" || std::string(w.stem) == "2do2r") {
        const struct {
            const char* file;
            const char* name;
            float along, y;
        } works[] = {{"prefabs\\obiekty\\pachol_uliczny.X", "pachol1", 150.0f, 0.53f},
                     {"prefabs\\obiekty\\pachol_uliczny.X", "pachol2", 156.0f, 0.53f},
                     {"prefabs\\obiekty\\znak_ograniczenie.x", "znak1", 140.0f, 1.15f},
                     {"prefabs\\obiekty\\koziol.x", "koziol1", 162.0f, 0.55f},
                     {"prefabs\\obiekty\\stroper.x", "stroper1", 170.0f, 0.45f}};
        for (const auto& o : works) {
            float dx, dz;
            line.Frame(start0 + o.along, &dx, &dz);
            const SPoint2 c = line.Point(start0 + o.along);
            const float off = 0.5f * route.roadWidth - 0.8f;
            text += MeshObject(o.file, o.name, c.x + dz * off, o.y, c.z - dx * off, std::atan2(dx, dz) * 180.0f / kPi,
                               "flags 4109\n");
        }
    }
    // The finish a little before the end of each route, the blockade at its end.
    const struct {
        const char* name;
        float d;
    } markers[] = {{"Finish0", end0 - 15.0f}, {"Blokada0", end0}, {"Finish1", start0 + 15.0f}, {"Blokada1", start0}};
    for (const auto& mk : markers) {
        const SPoint2 c = line.Point(mk.d);
        text += MeshObject("prefabs\\trucks\\truck0.x", mk.name, c.x, 0, c.z, 0, "invisible_in_game 1\n");
    }
    ok = dir.Write(std::string("worlds\\") + w.stem + ".w", Bytes(text.begin(), text.end())) && ok;

    std::string bzr = std::string("# The routes of ") + w.title + ": route 0 from its first end, route 1 back.\n\n";
    AppendRoute(bzr, line, 0, start0, end0, 1000);
    AppendRoute(bzr, line, 1, end0, start0, 3000);
    const SPoint2 s0 = line.Point(start0 + 28.0f), s1 = line.Point(end0 - 28.0f);
    bzr += Fmt("bezier_node start0\nnr 80\nnext_in_path_nr 999\npos %.3f %.3f %.3f\n\n", s0.x, kPathHeight, s0.z);
    bzr += Fmt("bezier_node start1\nnr 81\nnext_in_path_nr 999\npos %.3f %.3f %.3f\n", s1.x, kPathHeight, s1.z);
    ok = dir.Write(std::string("worlds\\") + w.stem + ".bzr", Bytes(bzr.begin(), bzr.end())) && ok;
    return ok;
}

}  // namespace

bool GenerateRaceWorlds(CDataDir& dir) {
    bool ok = dir.Write("zwir.tga", EncodeTga(Gravel(), true));
    for (const SWorldDesc& w : kWorlds) ok = WriteWorld(dir, w) && ok;
    return ok;
}

}  // namespace datagen
