// The sample world's pond ("prefabs\woda\staw.x", a disc of water) with its surface texture and the
// normal map of its ripples ("woda.tga", "woda_n.tga"); "scripts\textures.txt" makes the texture
// water.
#include <cmath>

#include "tools/datagen/Steps.h"
#include "tools/datagen/XMesh.h"

namespace datagen {

namespace {

const int kSize = 64;
const float kPondRadius = 9.0f;
const int kPondSegments = 32;
const float kTile = 6.0f;  // units of the pond's surface a texture repeat covers

// Ripples that repeat across the texture's edges: a sum of waves of whole periods a side.
float Ripple(int x, int y) {
    const float u = 2.0f * kPi * static_cast<float>(x) / kSize, v = 2.0f * kPi * static_cast<float>(y) / kSize;
    return 0.5f * std::sin(2.0f * u + std::sin(v)) + 0.3f * std::sin(3.0f * v + 1.7f) + 0.2f * std::sin(u + 4.0f * v);
}

CImage Surface() {
    CImage image(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float k = 1.0f + 0.06f * Ripple(x, y);
            auto scale = [k](float c) { return static_cast<uint8_t>(std::fmin(255.0f, c * k)); };
            image.Set(x, y, SColour{scale(150.0f), scale(176.0f), scale(190.0f), 255});
        }
    return image;
}

// The ripples' slopes as a normal map: red and green the tilt across and along, blue up.
CImage RippleNormals() {
    CImage image(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float dx = Ripple((x + 1) % kSize, y) - Ripple((x + kSize - 1) % kSize, y);
            const float dy = Ripple(x, (y + 1) % kSize) - Ripple(x, (y + kSize - 1) % kSize);
            const float nx = -0.5f * dx, ny = -0.5f * dy;
            const float len = std::sqrt(nx * nx + ny * ny + 1.0f);
            auto channel = [](float c) { return static_cast<uint8_t>(std::lround(127.5f + 127.5f * c)); };
            image.Set(x, y, SColour{channel(nx / len), channel(ny / len), channel(1.0f / len), 255});
        }
    return image;
}

// A flat disc facing up round its centre.
SMesh Pond() {
    SMesh m;
    m.textures = {"woda.tga"};
    const int centre = m.Add({0, 0, 0, 0, 1, 0, 0, 0});
    for (int k = 0; k < kPondSegments; ++k) {
        const float a = 2.0f * kPi * static_cast<float>(k) / kPondSegments;
        const float x = kPondRadius * std::cos(a), z = kPondRadius * std::sin(a);
        m.Add({x, 0, z, 0, 1, 0, x / kTile, z / kTile});
    }
    // Clockwise seen from above: Direct3D's front faces.
    for (int k = 0; k < kPondSegments; ++k) m.Face(centre, centre + 1 + (k + 1) % kPondSegments, centre + 1 + k, 0);
    return m;
}

}  // namespace

bool GenerateWater(CDataDir& dir) {
    bool ok = dir.Write("woda.tga", EncodeTga(Surface(), true));
    ok = dir.Write("woda_n.tga", EncodeTga(RippleNormals(), true)) && ok;
    return dir.Write("prefabs\\woda\\staw.x", EncodeX(Pond())) && ok;
}

}  // namespace datagen
