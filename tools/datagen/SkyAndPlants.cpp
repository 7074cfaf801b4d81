// The sky and the plants of the sample worlds: the six sky-phase textures "niebo_01.tga" to
// "niebo_06.tga" (zenith to horizon, the horizon in the phase's fog colour of "scripts\niebo.txt"),
// the post-process noise "tesvik_noise.tga", the plant textures (grass sprites "spr_trawa01.tga",
// the three tree kinds with four variants each), the plant mask "zielenina.tga", the forest-floor
// texture "las.tga" and the sample world's forest ground "prefabs\trasa\las_nocenter.x": terrain
// cells beside the road near both starts, lifted a little above the terrain, where plants may grow.
#include <cmath>

#include "tools/datagen/Route.h"
#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

// Zenith colours; the horizon of each phase is its fog colour in "scripts\niebo.txt".
const SColour kZenith[6] = {{60, 110, 200, 255},  {50, 100, 205, 255}, {90, 120, 170, 255},
                            {120, 125, 135, 255}, {70, 90, 160, 255},  {55, 105, 195, 255}};
const SColour kHorizon[6] = {{143, 162, 182, 255}, {150, 175, 205, 255}, {170, 170, 165, 255},
                             {150, 155, 160, 255}, {190, 160, 140, 255}, {135, 160, 190, 255}};
const float kForestLift = 0.1f;
// Forest ground: this far from the road's centre line, on arcs of the loop near the starts.
const float kForestInner = 14.0f, kForestOuter = 64.0f;
const float kMaskTile = 128.0f;  // world units of one repeat of the plant mask

CImage SkyPhase(int phase) {
    CImage image(4, 64);
    image.VerticalGradient(0, 64, kZenith[phase], kHorizon[phase]);
    return image;
}

CImage Noise() {
    CImage image(64, 64);
    CRandom random(71);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t v = static_cast<uint8_t>(random.Int(0, 255));
            image.Set(x, y, SColour{v, v, v, 255});
        }
    return image;
}

// Grass sprites: two rows (the flip byte picks one), two halves (the two crossed quads).
CImage GrassSprites() {
    CImage image(64, 64, SColour{60, 110, 40, 0});
    CRandom random(72);
    for (int half = 0; half < 4; ++half) {
        const int x0 = (half % 2) * 32, y0 = (half / 2) * 32;
        for (int blade = 0; blade < 22; ++blade) {
            const float x = x0 + random.Range(2.0f, 30.0f), lean = random.Range(-4.0f, 4.0f);
            const float top = y0 + random.Range(4.0f, 16.0f);
            const SColour c = Mix(SColour{55, 105, 35, 255}, SColour{120, 160, 60, 255}, random.Unit());
            image.FillPolygon({x - 1.2f, y0 + 31.0f, x + 1.2f, y0 + 31.0f, x + lean, top}, c);
        }
    }
    return image;
}

// Four variants of a tree side by side: a trunk and a crown whose shape follows the kind.
CImage Trees(int kind) {
    CImage image(256, 64, SColour{40, 70, 30, 0});
    CRandom random(73 + static_cast<uint64_t>(kind));
    const SColour trunk{90, 65, 40, 255};
    const SColour leaves[3][2] = {{{60, 120, 40, 255}, {95, 150, 55, 255}},
                                  {{25, 70, 40, 255}, {45, 95, 55, 255}},
                                  {{70, 105, 35, 255}, {110, 135, 50, 255}}};
    for (int v = 0; v < 4; ++v) {
        const float cx = v * 64.0f + 32.0f;
        image.FillRect(static_cast<int>(cx) - 2, 36, static_cast<int>(cx) + 2, 64, trunk);
        if (kind == 1) {  // a spruce: stacked triangles
            for (int tier = 0; tier < 3; ++tier) {
                const float top = 2.0f + tier * 14.0f, width = 10.0f + tier * 6.0f + random.Range(0.0f, 3.0f);
                image.FillPolygon({cx - width, top + 22.0f, cx + width, top + 22.0f, cx, top},
                                  Mix(leaves[1][0], leaves[1][1], random.Unit()));
            }
            continue;
        }
        for (int blob = 0; blob < 9; ++blob) {
            const float x = cx + random.Range(-14.0f, 14.0f), y = random.Range(12.0f, 34.0f);
            image.FillCircle(x, y, random.Range(9.0f, 14.0f), Mix(leaves[kind][0], leaves[kind][1], random.Unit()));
        }
    }
    return image;
}

// The plant mask: alpha is grass, red, green and blue the three tree kinds (only on tree cells).
CImage PlantMask() {
    CImage image(128, 128, SColour{0, 0, 0, 0});
    CRandom random(74);
    for (int clump = 0; clump < 60; ++clump)
        image.FillCircle(random.Range(0.0f, 128.0f), random.Range(0.0f, 128.0f), random.Range(5.0f, 12.0f),
                         SColour{0, 0, 0, 255});
    const SColour kinds[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (int grove = 0; grove < 9; ++grove) {
        const float x = random.Range(0.0f, 128.0f), y = random.Range(0.0f, 128.0f);
        image.FillCircle(x, y, random.Range(5.0f, 10.0f), kinds[grove % 3]);
    }
    return image;
}

// Close to the terrain's grass, so the forest's cell edges do not show across the hills.
CImage ForestFloor() {
    CImage image(64, 64);
    CRandom random(75);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.Set(x, y, Mix(SColour{60, 106, 40, 255}, SColour{84, 134, 50, 255}, random.Unit()));
    return image;
}

bool InForestArc(float x, float z) {
    // Around the starts: the sand pit's on the loop's +x side, the town's at its -z side.
    const float angle = std::atan2(z / 400.0f, x / 600.0f);
    return (angle > -0.35f && angle < 0.75f) || (angle > -2.2f && angle < -1.0f);
}

// The terrain cells of the forest, copied from the terrain's own grid and lifted, so the forest
// lies on the terrain everywhere and every ray finds it first.
SMesh ForestGround(const SRoute& route) {
    SMesh m;
    m.textures = {"las.tga"};
    const int cells = route.terrainCells;
    const float step = 2.0f * route.terrainHalf / static_cast<float>(cells);
    auto corner = [&](float x, float z) {
        const float dx = TerrainHeight(route, x + 1.0f, z) - TerrainHeight(route, x - 1.0f, z);
        const float dz = TerrainHeight(route, x, z + 1.0f) - TerrainHeight(route, x, z - 1.0f);
        const float len = std::sqrt(dx * dx + 4.0f + dz * dz);
        return m.Add({x, TerrainHeight(route, x, z) + kForestLift, z, -dx / len, 2.0f / len, -dz / len, x / kMaskTile,
                      z / kMaskTile});
    };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const float x = -route.terrainHalf + i * step, z = -route.terrainHalf + j * step;
            const float cx = x + 0.5f * step, cz = z + 0.5f * step;
            const float d = DistanceFromCentreLine(route, cx, cz);
            if (d < kForestInner || d > kForestOuter || !InForestArc(cx, cz)) continue;
            bool onPlot = false;
            for (const SPlot& plot : route.plots)
                if (std::hypot(cx - plot.x, cz - plot.z) < plot.radius + 2.0f * step) onPlot = true;
            if (onPlot) continue;
            const int a = corner(x, z), b = corner(x, z + step), c = corner(x + step, z + step),
                      e = corner(x + step, z);
            m.Face(a, b, c, 0);
            m.Face(a, c, e, 0);
        }
    return m;
}

}  // namespace

bool GenerateSkyAndPlants(CDataDir& dir) {
    bool ok = true;
    for (int i = 0; i < 6; ++i)
        ok = dir.Write("niebo_0" + std::to_string(i + 1) + ".tga", EncodeTga(SkyPhase(i), false)) && ok;
    ok = dir.Write("tesvik_noise.tga", EncodeTga(Noise(), false)) && ok;
    ok = dir.Write("spr_trawa01.tga", EncodeTga(GrassSprites(), true)) && ok;
    const char* const trees[3] = {"drzewo_liscie.tga", "swierk.tga", "drzewo_dab.tga"};
    for (int k = 0; k < 3; ++k) ok = dir.Write(trees[k], EncodeTga(Trees(k), true)) && ok;
    ok = dir.Write("zielenina.tga", EncodeTga(PlantMask(), true)) && ok;
    ok = dir.Write("las.tga", EncodeTga(ForestFloor(), false)) && ok;
    ok = dir.Write("prefabs\\trasa\\las_nocenter.x", EncodeX(ForestGround(SampleRoute()))) && ok;
    return ok;
}

}  // namespace datagen
