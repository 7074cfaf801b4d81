// The textures of the sample race world's meshes, as TGA in the data's root folder (where the
// texture loader finds a texture that no description script places): grass, asphalt with its
// centre line, walls, roof tiles, truck paint, tyres, the sky, the plain white texture and the first truck's paint, cargo box and rims.
#include <cmath>

#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

const int kSize = 64;

// Speckles of brightness over a base colour, the same for every run of the seed.
CImage Speckled(SColour base, float spread, uint64_t seed) {
    CImage image(kSize, kSize, base);
    CRandom random(seed);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float k = 1.0f + random.Range(-spread, spread);
            auto scale = [k](uint8_t c) { return static_cast<uint8_t>(std::fmin(255.0f, c * k)); };
            image.Set(x, y, SColour{scale(base.r), scale(base.g), scale(base.b), 255});
        }
    return image;
}

CImage Grass() { return Speckled(SColour{70, 120, 45, 255}, 0.25f, 11); }

CImage Asphalt() {
    CImage image = Speckled(SColour{70, 70, 74, 255}, 0.15f, 12);
    image.FillRect(30, 0, 34, 24, SColour{230, 230, 220, 255});  // the dashed centre line
    image.FillRect(0, 0, 3, kSize, SColour{200, 200, 190, 255});
    image.FillRect(kSize - 3, 0, kSize, kSize, SColour{200, 200, 190, 255});
    return image;
}

CImage Bricks() {
    CImage image(kSize, kSize, SColour{190, 180, 160, 255});
    CRandom random(13);
    for (int row = 0; row < kSize / 8; ++row) {
        const int offset = (row % 2) * 8;
        for (int col = -1; col < kSize / 16 + 1; ++col) {
            const SColour brick = Mix(SColour{150, 70, 50, 255}, SColour{180, 95, 70, 255}, random.Unit());
            image.FillRect(col * 16 + offset + 1, row * 8 + 1, col * 16 + offset + 16, row * 8 + 8, brick);
        }
    }
    return image;
}

CImage RoofTiles() {
    CImage image(kSize, kSize, SColour{110, 40, 30, 255});
    for (int row = 0; row < kSize; row += 8)
        image.VerticalGradient(row, row + 8, SColour{160, 60, 40, 255}, SColour{100, 35, 25, 255});
    return image;
}

CImage Paint() {
    CImage image(kSize, kSize, SColour{200, 40, 30, 255});
    image.FillRect(0, 28, kSize, 36, SColour{240, 240, 240, 255});  // a stripe along the body
    return image;
}

CImage Tyre() {
    CImage image(kSize, kSize, SColour{25, 25, 28, 255});
    for (int y = 0; y < kSize; y += 6) image.FillRect(0, y, kSize, y + 2, SColour{45, 45, 48, 255});
    return image;
}

CImage Sky() {
    CImage image(4, kSize);
    image.VerticalGradient(0, kSize, SColour{60, 110, 200, 255}, SColour{190, 215, 240, 255});
    return image;
}

// The first truck's paintable body with a light stripe and a dark windscreen band at the top of the cab.
CImage TruckPaint() {
    CImage image = Speckled(Paintable(SColour{30, 90, 170, 255}), 0.05f, 14);
    image.FillRect(0, 4, kSize, 22, SColour{35, 45, 60, 255});
    image.FillRect(0, 40, kSize, 46, SColour{235, 235, 235, 255});
    return image;
}

// The cargo box: vertical planks with dark gaps.
CImage CargoBox() {
    CImage image = Speckled(Paintable(SColour{185, 180, 165, 255}), 0.08f, 15);
    for (int x = 0; x < kSize; x += 8) image.FillRect(x, 0, x + 1, kSize, SColour{90, 88, 80, 255});
    image.FillRect(0, 0, kSize, 3, SColour{120, 118, 110, 255});
    return image;
}

// A wheel rim: light metal with a dark centre.
CImage Rim() {
    CImage image(kSize, kSize, SColour{190, 192, 198, 255});
    image.FillCircle(kSize / 2.0f, kSize / 2.0f, kSize / 6.0f, SColour{60, 60, 66, 255});
    return image;
}

CImage White() { return CImage(4, 4, SColour{255, 255, 255, 255}); }

// A traffic car's side from top to bottom: light enough for its paint colour to show, a light
// stripe and a dark sill.
CImage CarPaint() {
    CImage image = Speckled(SColour{225, 225, 225, 255}, 0.04f, 16);
    image.FillRect(0, 30, kSize, 33, SColour{250, 250, 250, 255});
    image.FillRect(0, kSize - 10, kSize, kSize, SColour{60, 60, 64, 255});
    return image;
}

// The police livery, laid out as the car's paint: white with a blue band and a dark sill.
CImage PoliceLivery() {
    CImage image = Speckled(SColour{240, 240, 240, 255}, 0.03f, 17);
    image.FillRect(0, 24, kSize, 40, SColour{20, 50, 170, 255});
    image.FillRect(0, kSize - 8, kSize, kSize, SColour{40, 40, 44, 255});
    return image;
}

// Car windows: dark glass with a highlight.
CImage Glass() {
    CImage image = Speckled(SColour{40, 55, 70, 255}, 0.05f, 18);
    image.FillRect(8, 40, 24, 48, SColour{120, 140, 160, 255});
    return image;
}

}  // namespace

bool GenerateTextures(CDataDir& dir) {
    const struct {
        const char* name;
        CImage (*make)();
    } textures[] = {
        {"trawa.tga", Grass},
        {"droga.tga", Asphalt},
        {"dom.tga", Bricks},
        {"dach.tga", RoofTiles},
        {"truck0.tga", Paint},
        {"opona.tga", Tyre},
        {"niebo.tga", Sky},
        {"bialy.tga", White},
        {"beetwin_kolor.tga", TruckPaint},
        {"beetwin_paka.tga", CargoBox},
        {"felga.tga", Rim},
        {"osobowy_kolor.tga", CarPaint},
        {"policja.tga", PoliceLivery},
        {"szyby.tga", Glass},
    };
    bool ok = true;
    for (const auto& t : textures) ok = dir.Write(t.name, EncodeTga(t.make(), true)) && ok;
    return ok;
}

}  // namespace datagen
