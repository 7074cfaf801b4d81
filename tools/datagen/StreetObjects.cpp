// The things by and on the sample roads: the four street obstacles the truck knocks over for points
// (a bollard, a speed-limit sign, a sawhorse and a road block), the fuel drum that explodes when the
// truck hits it and the burnt drum left in its place, the oil drops its blast throws, a chimney that
// smokes, a shed, the visibility blocker's quad, the trigger gate the tunnel's triggers are made of,
// and the tunnel's lamps.
#include <cmath>
#include <string>

#include "tools/datagen/Steps.h"
#include "tools/datagen/XMesh.h"

namespace datagen {

namespace {

// The obstacles' texture, four regions: red and white stripes (left half), orange (top right), the
// sign's face (bottom right).
const float kStripes[4] = {0.0f, 0.0f, 0.5f, 1.0f};
const float kOrange[4] = {0.5f, 0.0f, 1.0f, 0.5f};
const float kSign[4] = {0.5f, 0.5f, 1.0f, 1.0f};

CImage ObstacleTexture() {
    CImage image(64, 64, SColour{235, 235, 230, 255});
    for (int y = 0; y < 64; y += 16) image.FillRect(0, y, 32, y + 8, SColour{200, 30, 30, 255});
    image.FillRect(32, 0, 64, 32, SColour{240, 120, 20, 255});
    image.FillRect(32, 32, 64, 64, SColour{210, 210, 205, 255});
    image.FillCircle(48.0f, 48.0f, 15.0f, SColour{200, 25, 25, 255});
    image.FillCircle(48.0f, 48.0f, 11.5f, SColour{245, 245, 240, 255});
    // "50" in blocks.
    image.FillRect(40, 42, 46, 44, SColour{20, 20, 20, 255});
    image.FillRect(40, 42, 42, 48, SColour{20, 20, 20, 255});
    image.FillRect(40, 47, 46, 49, SColour{20, 20, 20, 255});
    image.FillRect(44, 47, 46, 54, SColour{20, 20, 20, 255});
    image.FillRect(40, 52, 46, 54, SColour{20, 20, 20, 255});
    image.FillRect(49, 42, 56, 54, SColour{20, 20, 20, 255});
    image.FillRect(51, 44, 54, 52, SColour{245, 245, 240, 255});
    return image;
}

// A box whose every face shows one region of the texture.
void RegionBox(SMesh& m, float x0, float y0, float z0, float x1, float y1, float z1, const float* r) {
    const size_t first = m.vertices.size();
    Box(m, x0, y0, z0, x1, y1, z1, 0, 1.0f);
    for (size_t i = first; i < m.vertices.size(); ++i) {
        const int corner = static_cast<int>((i - first) % 4);
        m.vertices[i].u = (corner == 1 || corner == 2) ? r[2] : r[0];
        m.vertices[i].v = (corner >= 2) ? r[3] : r[1];
    }
}

SMesh Bollard() {
    SMesh m;
    m.textures = {"przeszkody.tga"};
    RegionBox(m, -0.25f, 0.0f, -0.25f, 0.25f, 0.06f, 0.25f, kOrange);
    RegionBox(m, -0.12f, 0.06f, -0.12f, 0.12f, 0.95f, 0.12f, kStripes);
    return m;
}

SMesh Sign() {
    SMesh m;
    m.textures = {"przeszkody.tga"};
    RegionBox(m, -0.22f, 0.0f, -0.22f, 0.22f, 0.08f, 0.22f, kOrange);
    RegionBox(m, -0.04f, 0.08f, -0.04f, 0.04f, 1.7f, 0.04f, kStripes);
    RegionBox(m, -0.35f, 1.5f, -0.05f, 0.35f, 2.2f, 0.05f, kSign);
    return m;
}

SMesh Sawhorse() {
    SMesh m;
    m.textures = {"przeszkody.tga"};
    RegionBox(m, -0.8f, 0.75f, -0.05f, 0.8f, 1.0f, 0.05f, kStripes);
    for (const float x : {-0.7f, 0.6f})
        for (const float z : {-0.35f, 0.25f}) RegionBox(m, x, 0.0f, z, x + 0.1f, 0.75f, z + 0.1f, kOrange);
    return m;
}

SMesh RoadBlock() {
    SMesh m;
    m.textures = {"przeszkody.tga"};
    RegionBox(m, -0.9f, 0.0f, -0.35f, 0.9f, 0.2f, 0.35f, kOrange);
    RegionBox(m, -0.85f, 0.2f, -0.2f, 0.85f, 0.8f, 0.2f, kStripes);
    return m;
}

SVertex Around(float radius, float angle, float y, float v, float ny = 0.0f) {
    const float c = std::cos(angle), s = std::sin(angle), side = ny == 0.0f ? 1.0f : 0.0f;
    return {radius * c, y, radius * s, c * side, ny, s * side, angle / (2.0f * kPi), v};
}

// A closed cylinder along y.
void Cylinder(SMesh& m, float radius, float y0, float y1, int sectors) {
    const int top = m.Add({0, y1, 0, 0, 1, 0, 0.5f, 0.5f}), bottom = m.Add({0, y0, 0, 0, -1, 0, 0.5f, 0.5f});
    for (int s = 0; s < sectors; ++s) {
        const float a0 = 2.0f * kPi * s / sectors, a1 = 2.0f * kPi * (s + 1) / sectors;
        m.Quad(Around(radius, a0, y1, 0), Around(radius, a1, y1, 0), Around(radius, a1, y0, 1),
               Around(radius, a0, y0, 1), 0);
        m.Face(top, m.Add(Around(radius, a1, y1, 0, 1)), m.Add(Around(radius, a0, y1, 0, 1)), 0);
        m.Face(bottom, m.Add(Around(radius, a0, y0, 1, -1)), m.Add(Around(radius, a1, y0, 1, -1)), 0);
    }
}

CImage DrumPaint(bool burnt) {
    CImage image(64, 64, burnt ? SColour{60, 40, 32, 255} : SColour{190, 35, 25, 255});
    image.FillRect(0, 14, 64, 18, burnt ? SColour{40, 36, 34, 255} : SColour{150, 25, 20, 255});
    image.FillRect(0, 46, 64, 50, burnt ? SColour{40, 36, 34, 255} : SColour{150, 25, 20, 255});
    if (!burnt) {
        image.FillRect(20, 24, 44, 40, SColour{240, 200, 30, 255});
        image.FillPolygon({32, 26, 42, 38, 22, 38}, SColour{20, 20, 20, 255});
        image.FillPolygon({32, 30, 38, 36, 26, 36}, SColour{240, 200, 30, 255});
    } else {
        CRandom random(93);
        for (int i = 0; i < 300; ++i) {
            const int x = random.Int(0, 63), y = random.Int(0, 63);
            image.FillRect(x, y, x + 2, y + 2, Mix(SColour{20, 18, 16, 255}, SColour{110, 60, 40, 255}, random.Unit()));
        }
    }
    return image;
}

SMesh Drum() {
    SMesh m;
    m.textures = {"beczka_paliwa.tga"};
    Cylinder(m, 0.4f, 0.0f, 1.1f, 16);
    return m;
}

// The drum after the blast: a torn, squashed stump.
SMesh BurntDrum() {
    SMesh m;
    m.textures = {"beczka_spalona.tga"};
    Cylinder(m, 0.46f, 0.0f, 0.45f, 12);
    return m;
}

// A brick chimney stack, standing on the origin.
SMesh Chimney() {
    SMesh m;
    m.textures = {"dom.tga"};
    Box(m, -0.45f, 0.0f, -0.45f, 0.45f, 2.6f, 0.45f, 0, 1.0f);
    Box(m, -0.55f, 2.6f, -0.55f, 0.55f, 2.8f, 0.55f, 0, 1.0f);
    return m;
}

SMesh Shed() {
    SMesh m;
    m.textures = {"skrzynia.tga", "dach.tga"};
    Box(m, -2.5f, 0.0f, -2.0f, 2.5f, 2.6f, 2.0f, 0, 1.3f);
    Box(m, -2.8f, 2.6f, -2.3f, 2.8f, 2.8f, 2.3f, 1, 2.0f);
    return m;
}

// Two triangles, 24 wide and 12 high, facing along z: the visibility blocker's quad.
SMesh BlockerQuad() {
    SMesh m;
    m.textures = {"bialy.tga"};
    m.Quad({-12, 12, 0, 0, 0, -1, 0, 0}, {12, 12, 0, 0, 0, -1, 1, 0}, {12, 0, 0, 0, 0, -1, 1, 1},
           {-12, 0, 0, 0, 0, -1, 0, 1}, 0);
    return m;
}

// The gate a trigger is made of: as wide as the road, so any truck driving through touches it.
SMesh TriggerGate() {
    SMesh m;
    m.textures = {"bialy.tga"};
    Box(m, -1.0f, 0.0f, -10.0f, 1.0f, 4.0f, 10.0f, 0, 1.0f);
    return m;
}

CImage Drop(int seed, uint8_t shade) {
    CImage image(32, 32, SColour{255, 255, 255, 255});
    CRandom random(static_cast<uint64_t>(seed));
    image.FillCircle(16.0f, 16.0f, 9.0f, SColour{shade, shade, static_cast<uint8_t>(shade + 10), 255});
    for (int i = 0; i < 6; ++i)
        image.FillCircle(random.Range(6.0f, 26.0f), random.Range(6.0f, 26.0f), random.Range(1.5f, 4.0f),
                         SColour{shade, shade, static_cast<uint8_t>(shade + 10), 255});
    return image;
}

}  // namespace

bool GenerateStreetObjects(CDataDir& dir) {
    bool ok = dir.Write("przeszkody.tga", EncodeTga(ObstacleTexture(), true));
    ok = dir.Write("beczka_paliwa.tga", EncodeTga(DrumPaint(false), true)) && ok;
    ok = dir.Write("beczka_spalona.tga", EncodeTga(DrumPaint(true), true)) && ok;
    ok = dir.Write("prefabs\\obiekty\\pachol_uliczny.X", EncodeX(Bollard())) && ok;
    ok = dir.Write("prefabs\\obiekty\\znak_ograniczenie.x", EncodeX(Sign())) && ok;
    ok = dir.Write("prefabs\\obiekty\\koziol.x", EncodeX(Sawhorse())) && ok;
    ok = dir.Write("prefabs\\obiekty\\stroper.x", EncodeX(RoadBlock())) && ok;
    ok = dir.Write("prefabs\\obiekty\\beczka_paliwa.x", EncodeX(Drum())) && ok;
    ok = dir.Write("prefabs\\obiekty\\beczka_spalona.x", EncodeX(BurntDrum())) && ok;
    ok = dir.Write("prefabs\\budynki\\komin.x", EncodeX(Chimney())) && ok;
    ok = dir.Write("prefabs\\budynki\\szopa.x", EncodeX(Shed())) && ok;
    ok = dir.Write("prefabs\\special\\visibility_blocker.x", EncodeX(BlockerQuad())) && ok;
    ok = dir.Write("prefabs\\special\\wyzwalacz.x", EncodeX(TriggerGate())) && ok;
    // The blast's oil drops (the blood-drop list), and the list's second texture.
    ok = dir.Write("spr_kropla_0.tga", EncodeTga(Drop(5, 40), true)) && ok;
    ok = dir.Write("spr_kropla_1.tga", EncodeTga(Drop(6, 60), true)) && ok;
    ok = dir.Write("spr_kropla_of.tga", EncodeTga(Drop(7, 90), true)) && ok;
    return ok;
}

}  // namespace datagen
