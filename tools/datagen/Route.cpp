/*
 * Turns an SRoute into a terrain grid and a road strip that fit each other, and writes both.
 * Terrain heights come from TerrainHeight, which blends the waves of Hills with a flat level
 * according to the distance from the centre line and from the plots. RoadMesh follows the same
 * centre line at a constant height. No state is kept between calls, so the forest code, which
 * calls TerrainHeight too, gets the same ground for the same route.
 */
#include "tools/datagen/Route.h"

#include <algorithm>
#include <cmath>

namespace datagen {

namespace {

// The slope is zero at both ends, so the flat ground runs into the hills without a crease.
float SmoothStep(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Projects the point onto the segment and clamps to its ends. A segment of no length counts as a
// point, which avoids dividing by zero.
float SegmentDistance(const SPoint2& a, const SPoint2& b, float x, float z) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    float t = len2 > 0.0f ? ((x - a.x) * dx + (z - a.z) * dz) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float px = a.x + t * dx - x, pz = a.z + t * dz - z;
    return std::sqrt(px * px + pz * pz);
}

float CellSize(const SRoute& route) { return 2.0f * route.terrainHalf / static_cast<float>(route.terrainCells); }

// Flat ground reaches this far past a road edge or a plot's rim: far enough that every terrain
// triangle under the road or a building has all three corners on the flat, so none pokes through.
float FlatMargin(const SRoute& route) { return 1.5f * CellSize(route); }

// Both waves are scaled to 0..1 and their weights add up to 1, so the result stays between 0 and
// hillHeight. It is an absolute height, not one above the road.
float Hills(const SRoute& route, float x, float z) {
    const float wide = 0.5f * (std::sin(x * route.hillWaveX) * std::cos(z * route.hillWaveZ) + 1.0f);
    const float small =
        0.5f * (std::sin(x * route.hillWaveX * 3.1f + 1.3f) * std::sin(z * route.hillWaveZ * 2.7f) + 1.0f);
    return route.hillHeight * (0.8f * wide + 0.2f * small);
}

}  // namespace

// The first point is not repeated at the end; the route has to be marked closed for the loop to
// join up.
std::vector<SPoint2> EllipseLoop(float radiusX, float radiusZ, int segments) {
    std::vector<SPoint2> points;
    for (int k = 0; k < segments; ++k) {
        const float t = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(segments);
        points.push_back({radiusX * std::cos(t), radiusZ * std::sin(t)});
    }
    return points;
}

float DistanceFromCentreLine(const SRoute& route, float x, float z) {
    const std::vector<SPoint2>& line = route.centreLine;
    if (line.empty()) return 1e9f;
    // Starting from the first point as a segment of no length gives a line of a single point a
    // distance too.
    float best = SegmentDistance(line[0], line[0], x, z);
    const size_t segments = route.closed ? line.size() : line.size() - 1;
    for (size_t i = 0; i < segments; ++i)
        best = std::min(best, SegmentDistance(line[i], line[(i + 1) % line.size()], x, z));
    return best;
}

float TerrainHeight(const SRoute& route, float x, float z) {
    const float flat = route.roadHeight - route.bandDrop;
    const float margin = FlatMargin(route);
    // With the default sizes a cell is 16 and the margin 24, so the ground is flat up to 8 + 24 =
    // 32 from the centre line and all hill from 92. At 47, SmoothStep(0.25) is about 0.156, which
    // brings a hill of 20 over a flat of -0.3 to about 2.9. blend must be above zero.
    float rise = SmoothStep((DistanceFromCentreLine(route, x, z) - 0.5f * route.roadWidth - margin) / route.blend);
    for (const SPlot& plot : route.plots) {
        const float d = std::sqrt((x - plot.x) * (x - plot.x) + (z - plot.z) * (z - plot.z));
        // The minimum lets a plot only pull the ground towards the flat height, so it cannot undo
        // the road's band.
        rise = std::min(rise, SmoothStep((d - plot.radius - margin) / route.blend));
    }
    return flat + (Hills(route, x, z) - flat) * rise;
}

SMesh TerrainMesh(const SRoute& route) {
    SMesh m;
    m.textures = {route.terrainTexture};
    const int cells = route.terrainCells;
    const float step = CellSize(route);
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            const float x = -route.terrainHalf + i * step, z = -route.terrainHalf + j * step;
            const float dx = TerrainHeight(route, x + 1.0f, z) - TerrainHeight(route, x - 1.0f, z);
            const float dz = TerrainHeight(route, x, z + 1.0f) - TerrainHeight(route, x, z - 1.0f);
            // The normal is (-dx, 2, -dz) brought to unit length; the height samples lie 2 units
            // apart, hence the 4 under the root.
            const float len = std::sqrt(dx * dx + 4.0f + dz * dz);
            m.Add({x, TerrainHeight(route, x, z), z, -dx / len, 2.0f / len, -dz / len, i * 0.5f, j * 0.5f});
        }
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            // Vertices lie in rows of cells + 1, so b is one step along z from a. ForestGround
            // splits its cells along this same diagonal; with a different split the terrain could
            // cut through the forest's slightly lifted ground.
            const int a = j * (cells + 1) + i, b = a + cells + 1;
            m.Face(a, b, b + 1, 0);
            m.Face(a, b + 1, a + 1, 0);
        }
    return m;
}

SMesh RoadMesh(const SRoute& route) {
    SMesh m;
    m.textures = {route.roadTexture};
    const std::vector<SPoint2>& line = route.centreLine;
    const size_t n = line.size();
    if (n < 2) return m;
    // A closed road gets its first point again as an extra pair, so the last stretch carries the
    // texture's length count on instead of running back to 0.
    const size_t points = route.closed ? n + 1 : n;
    const float half = 0.5f * route.roadWidth;
    float along = 0.0f;
    for (size_t k = 0; k < points; ++k) {
        const SPoint2& p = line[k % n];
        // The direction of travel, from the neighbours (the ends of an open road from their one).
        const SPoint2& before = route.closed ? line[(k + n - 1) % n] : line[k == 0 ? 0 : k - 1];
        const SPoint2& after = route.closed ? line[(k + 1) % n] : line[std::min(k + 1, n - 1)];
        const float tx = after.x - before.x, tz = after.z - before.z;
        // The points before and after must differ, or this length is zero and the side vector is
        // undefined.
        const float len = std::sqrt(tx * tx + tz * tz);
        const float sx = tz / len, sz = -tx / len;  // to the right of the direction of travel
        if (k > 0) {
            const SPoint2& q = line[(k - 1) % n];
            along += std::sqrt((p.x - q.x) * (p.x - q.x) + (p.z - q.z) * (p.z - q.z)) / route.roadWidth;
        }
        m.Add({p.x - sx * half, route.roadHeight, p.z - sz * half, 0, 1, 0, 0.0f, along});
        m.Add({p.x + sx * half, route.roadHeight, p.z + sz * half, 0, 1, 0, 1.0f, along});
    }
    for (size_t k = 0; k + 1 < points; ++k) {
        // Point k owns vertices 2k (left) and 2k + 1 (right), so b is the left vertex of the next
        // pair.
        const int a = static_cast<int>(2 * k), b = a + 2;
        m.Face(a, b, b + 1, 0);
        m.Face(a, b + 1, a + 1, 0);
    }
    return m;
}

SRoute SampleRoute() {
    SRoute route;
    route.terrainMesh = "prefabs\\trasa\\teren_nocenter.x";
    route.roadMesh = "prefabs\\trasa\\droga_nocenter.x";
    route.terrainTexture = "trawa.tga";
    route.roadTexture = "droga.tga";
    // InForestArc in SkyAndPlants.cpp repeats the radii 600 and 400, so they have to change
    // together.
    route.centreLine = EllipseLoop(600.0f, 400.0f, 96);
    route.closed = true;
    // Two houses either side of the road ahead of each start: the sand pit's at the start of route 0,
    // the town's at its end.
    route.plots = {{615.5f, 92.3f, 9.0f}, {537.5f, 122.4f, 9.0f}, {214.6f, -414.7f, 9.0f}, {148.3f, -347.0f, 9.0f}};
    return route;
}

bool WriteRouteMeshes(CDataDir& dir, const SRoute& route) {
    // Both writes run before their results are joined, so a failed terrain does not keep the road
    // from being written.
    const bool terrain = dir.Write(route.terrainMesh, EncodeX(TerrainMesh(route)));
    const bool road = dir.Write(route.roadMesh, EncodeX(RoadMesh(route)));
    return terrain && road;
}

}  // namespace datagen
