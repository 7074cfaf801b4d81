// The particle effects' sprite textures, as TGA in the data's root folder: exhaust smoke puffs,
// gravel dust, the checkpoint marker, the impact flash and an animated fire atlas of 32 frames.
#include <cmath>

#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

const int kSize = 64;
const float kPi = 3.14159265f;

uint8_t Byte(float v) { return static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, v))); }

// A soft round cloud: alpha falls off from the centre, broken up by a few lumps so that puffs do
// not look like discs.
CImage Cloud(SColour colour, float density, uint64_t seed) {
    CImage image(kSize, kSize, SColour{colour.r, colour.g, colour.b, 0});
    CRandom random(seed);
    struct SLump {
        float x, y, r;
    } lumps[7];
    for (SLump& l : lumps) l = {random.Range(20, 44), random.Range(20, 44), random.Range(10, 18)};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float a = 0.0f;
            for (const SLump& l : lumps) {
                const float d = std::hypot(x + 0.5f - l.x, y + 0.5f - l.y) / l.r;
                if (d < 1.0f) a = std::fmax(a, (1.0f - d * d));
            }
            const float edge = std::hypot(x + 0.5f - 32.0f, y + 0.5f - 32.0f) / 31.0f;
            if (edge >= 1.0f) a = 0.0f;
            const float shade = 0.85f + 0.15f * a;
            image.Set(x, y,
                      SColour{Byte(colour.r * shade), Byte(colour.g * shade), Byte(colour.b * shade),
                              Byte(255.0f * density * a * (1.0f - edge * edge))});
        }
    return image;
}

CImage Smoke0() { return Cloud(SColour{200, 200, 200, 255}, 0.75f, 41); }
CImage Smoke1() { return Cloud(SColour{185, 185, 190, 255}, 0.75f, 42); }
CImage Smoke2() { return Cloud(SColour{210, 205, 200, 255}, 0.75f, 43); }
CImage Dust() { return Cloud(SColour{165, 140, 105, 255}, 0.6f, 44); }

// A glowing bar across the road: bright in the middle, black (no light under additive blending) at
// its ends, with chevrons pointing along the route.
CImage CheckpointMarker() {
    CImage image(kSize, kSize, SColour{0, 0, 0, 255});
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float across = std::sin(kPi * (x + 0.5f) / kSize);
            const float band = std::exp(-std::pow((y + 0.5f - 32.0f) / 10.0f, 2.0f));
            const float chevron = std::fmod(std::fabs(x + 0.5f - 32.0f) + (y + 0.5f), 16.0f) < 5.0f ? 1.0f : 0.55f;
            const float k = across * band * chevron;
            image.Set(x, y, SColour{Byte(90 * k), Byte(255 * k), Byte(120 * k), 255});
        }
    return image;
}

// A white-hot star for impacts, black outside (drawn additively).
CImage Flash() {
    CImage image(kSize, kSize, SColour{0, 0, 0, 255});
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float dx = (x + 0.5f - 32.0f) / 32.0f, dy = (y + 0.5f - 32.0f) / 32.0f;
            const float d = std::hypot(dx, dy);
            const float rays = std::exp(-std::fabs(dx * dy) * 60.0f) * std::fmax(0.0f, 1.0f - d);
            const float k = std::fmin(1.0f, std::fmax(0.0f, 1.0f - d * 1.6f) + rays);
            image.Set(x, y, SColour{Byte(255 * k), Byte(235 * k), Byte(190 * k), 255});
        }
    return image;
}

// Fire in 32 frames (8 across, 4 down, 32 pixels each): a flame that flares up, rolls and dies
// down, black outside the flame (drawn additively).
CImage FireAtlas() {
    const int frame = 32;
    CImage image(frame * 8, frame * 4, SColour{0, 0, 0, 255});
    CRandom random(45);
    float phase[5];
    for (float& p : phase) p = random.Range(0, 2 * kPi);
    for (int n = 0; n < 32; ++n) {
        const float t = n / 32.0f;
        const float size = 0.55f + 0.45f * std::sin(kPi * std::fmin(1.0f, t * 1.6f));
        const int ox = (n % 8) * frame, oy = (n / 8) * frame;
        for (int y = 0; y < frame; ++y)
            for (int x = 0; x < frame; ++x) {
                const float u = (x + 0.5f) / frame - 0.5f, v = (y + 0.5f) / frame - 0.5f;
                float wobble = 0.0f;
                for (int i = 0; i < 5; ++i) wobble += 0.03f * std::sin(phase[i] + 2 * kPi * t * (i + 1) + v * 9.0f);
                const float d = std::hypot((u + wobble) / (0.36f * size), (v + 0.06f) / (0.42f * size));
                // Dark towards the frame's border, so neighbouring frames never bleed in.
                const float window =
                    (1.0f - std::pow(2.0f * std::fabs(u), 4.0f)) * (1.0f - std::pow(2.0f * std::fabs(v), 4.0f));
                const float k = std::fmax(0.0f, 1.0f - d) * window;
                const float heat = k * (1.0f - 0.5f * t);
                image.Set(ox + x, oy + y,
                          SColour{Byte(255 * std::fmin(1.0f, heat * 2.2f)), Byte(255 * heat * heat * 1.6f),
                                  Byte(255 * heat * heat * heat), 255});
            }
    }
    return image;
}

}  // namespace

bool GenerateParticleTextures(CDataDir& dir) {
    const struct {
        const char* name;
        CImage (*make)();
    } textures[] = {
        {"spr_dymek_0.tga", Smoke0},  {"spr_dymek_1.tga", Smoke1},          {"spr_dymek_2.tga", Smoke2},
        {"spr_zwir.tga", Dust},       {"checkpoint.tga", CheckpointMarker}, {"spr_blysk.tga", Flash},
        {"spr_ogien.tga", FireAtlas},
    };
    bool ok = true;
    for (const auto& t : textures) ok = dir.Write(t.name, EncodeTga(t.make(), true)) && ok;
    return ok;
}

}  // namespace datagen
