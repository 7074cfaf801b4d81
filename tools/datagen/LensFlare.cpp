// The lens flare of the sample worlds: the sun's glow, a soft halo, a thin ring and a hexagonal
// aperture spot, as TGA in the data's root folder (drawn additively: black is no light).
#include <cmath>

#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

const int kSize = 64;

uint8_t Byte(float v) { return static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, v * 255.0f))); }

// A picture whose light at each pixel is a function of the distance from the centre (0 to 1 at
// the edge) and the angle, tinted by the colour.
template <typename F>
CImage Radial(float r, float g, float b, F light) {
    CImage image(kSize, kSize, SColour{0, 0, 0, 255});
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float dx = (x + 0.5f) / (kSize / 2) - 1.0f, dy = (y + 0.5f) / (kSize / 2) - 1.0f;
            const float k = std::fmax(0.0f, light(std::hypot(dx, dy), std::atan2(dy, dx)));
            image.Set(x, y, SColour{Byte(r * k), Byte(g * k), Byte(b * k), Byte(k)});
        }
    return image;
}

CImage Sun() {
    return Radial(1.0f, 0.97f, 0.85f, [](float d, float) { return d < 0.25f ? 1.0f : std::exp(-(d - 0.25f) * 9.0f); });
}
CImage Halo() {
    return Radial(0.9f, 0.8f, 1.0f, [](float d, float) { return d < 1.0f ? (1.0f - d) * (1.0f - d) : 0.0f; });
}
CImage Ring() {
    return Radial(0.6f, 1.0f, 0.7f, [](float d, float) { return std::exp(-std::pow((d - 0.8f) / 0.06f, 2.0f)); });
}
CImage Spot() {
    return Radial(1.0f, 0.75f, 0.5f, [](float d, float a) {
        const float sector = 3.14159265f / 3.0f;
        const float edge = std::cos(sector / 2) / std::cos(std::fmod(std::fabs(a), sector) - sector / 2);
        return d < 0.85f * edge ? 0.6f + 0.4f * d / edge : 0.0f;
    });
}

}  // namespace

bool GenerateLensFlare(CDataDir& dir) {
    const struct {
        const char* name;
        CImage (*make)();
    } textures[] = {
        {"flara_slonce.tga", Sun}, {"flara_halo.tga", Halo}, {"flara_pierscien.tga", Ring}, {"flara_plamka.tga", Spot}};
    bool ok = true;
    for (const auto& t : textures) ok = dir.Write(t.name, EncodeTga(t.make(), true)) && ok;
    return ok;
}

}  // namespace datagen
