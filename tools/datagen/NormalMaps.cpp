// The normal maps of the meshes' textures: each "X.tga" the mesh passes draw gets "X_n.tga", made from
// the brightness of the texture the earlier steps wrote (dark seams and grain read as dents), and the
// description "scripts\textures.txt" names it. Runs after every step that writes those textures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

// Reads back an uncompressed true-colour TGA of the kind EncodeTga writes; false for anything else.
bool ReadTga(const std::filesystem::path& path, CImage* out) {
    std::ifstream in(path, std::ios::binary);
    const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 18 || b[0] != 0 || b[1] != 0 || b[2] != 2) return false;
    const int w = b[12] | (b[13] << 8), h = b[14] | (b[15] << 8), bpp = b[16] / 8;
    if (w <= 0 || h <= 0 || (bpp != 3 && bpp != 4) || b.size() < 18 + static_cast<size_t>(w) * h * bpp) return false;
    const bool topDown = (b[17] & 0x20) != 0;
    *out = CImage(w, h);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &b[18 + (static_cast<size_t>(row) * w + x) * bpp];
            out->Set(x, topDown ? row : h - 1 - row, SColour{p[2], p[1], p[0], 255});
        }
    return true;
}

// Tangent-space normals from the brightness as a height field, wrapping at the edges as the
// textures tile; `strength` is the slope of a step from black to white.
CImage NormalsFromBrightness(const CImage& image, float strength) {
    const int w = image.Width(), h = image.Height();
    auto height = [&](int x, int y) {
        const SColour c = image.Get((x + w) % w, (y + h) % h);
        return (0.3f * c.r + 0.59f * c.g + 0.11f * c.b) / 255.0f;
    };
    CImage normals(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (height(x + 1, y) - height(x - 1, y)) * strength;
            const float dy = (height(x, y + 1) - height(x, y - 1)) * strength;
            const float len = std::sqrt(dx * dx + dy * dy + 1.0f);
            auto byte = [](float v) {
                return static_cast<uint8_t>(std::clamp((v * 0.5f + 0.5f) * 255.0f + 0.5f, 0.0f, 255.0f));
            };
            normals.Set(x, y, SColour{byte(-dx / len), byte(-dy / len), byte(1.0f / len), 255});
        }
    return normals;
}

}  // namespace

const char* const kNormalMappedTextures[] = {
    "droga",
    "trawa",
    "zwir",
    "las",
    "dom",
    "dach",
    "bialy",
    "szyby",
    "felga",
    "opona",
    "truck0",
    "skrzynia",
    "osobowy_kolor",
    "policja",
    "paczka",
    "beetwin_kolor",
    "beetwin_paka",
    "ken-ward700_kolor",
    "ken-ward700_paka",
    "cracktr30_kolor",
    "cracktr30_paka",
    "crackmarble_kolor",
    "crackmarble_paka",
    "cargomovercv300_kolor",
    "cargomovercv300_paka",
    "pwrup_nitro",
    "pwrup_tarcza",
    "pwrup_naprawa",
    "pwrup_czasplus",
    "pwrup_slowmotion",
    "pwrup_przyczepnoscplus",
    "pwrup_przyczepnoscminus",
    "pwrup_spowolnienie",
    "pwrup_niespodzianka",
    "przeszkody",
    "beczka_paliwa",
    "beczka_spalona",
    "kabina",
    "zegary",
    // The trucks' other skins.
    "beetwin_kolor_01",
    "beetwin_kolor_custom",
    "beetwin_paka_01",
    "beetwin_paka_custom",
    "cargomovercv300_kolorA",
    "cargomovercv300_kolor_custom",
    "cargomovercv300_pakaA",
    "cargomovercv300_paka_custom",
    "crackmarble_kolor_01",
    "crackmarble_kolor_custom",
    "crackmarble_paka_01",
    "crackmarble_paka_custom",
    "cracktr30_kolor_01",
    "cracktr30_kolor_custom",
    "cracktr30_paka_01",
    "cracktr30_paka_custom",
    "ken-ward700_kolor_01",
    "ken-ward700_kolor_custom",
    "ken-ward700_paka_01",
    "ken-ward700_paka_custom",
};

bool GenerateNormalMaps(CDataDir& dir) {
    bool ok = true;
    for (const char* name : kNormalMappedTextures) {
        CImage image(1, 1);
        if (!ReadTga(dir.PathOf(std::string(name) + ".tga"), &image)) {
            std::fprintf(stderr, "kestrin_datagen: no texture %s.tga to make its normal map from\n", name);
            ok = false;
            continue;
        }
        // Glass and the plain white stay nearly flat; everything else shows its grain.
        const bool smooth = std::string(name) == "szyby" || std::string(name) == "bialy";
        ok = dir.Write(std::string(name) + "_n.tga",
                       EncodeTga(NormalsFromBrightness(image, smooth ? 0.5f : 3.0f), false)) &&
             ok;
    }
    return ok;
}

}  // namespace datagen
