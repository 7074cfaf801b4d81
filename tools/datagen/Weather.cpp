// The rain's and the tyre marks' textures, the playlist's track tab, and the level start that makes
// one race world rainy: it fixes the sky at the third phase, which the weather rule makes rain.
#include <algorithm>
#include <cmath>

#include "tools/datagen/Steps.h"
#include "tools/datagen/XMesh.h"

namespace datagen {

namespace {

// A bright streak down the middle, soft at its sides and ends (drawn additively).
CImage RainDrop() {
    CImage image(16, 64, SColour{0, 0, 0, 255});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 16; ++x) {
            const float across = 1.0f - std::fabs((x + 0.5f) / 8.0f - 1.0f);
            const float along = std::sin(kPi * (y + 0.5f) / 64.0f);
            const float k = std::clamp(across * across * along, 0.0f, 1.0f);
            const uint8_t c = static_cast<uint8_t>(255.0f * k);
            image.Set(x, y, SColour{c, c, c, c});
        }
    return image;
}

// A ring of water thrown up where a drop lands (drawn additively).
CImage Splash() {
    CImage image(32, 32, SColour{0, 0, 0, 255});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float r = std::hypot(x + 0.5f - 16.0f, y + 0.5f - 16.0f) / 16.0f;
            const float k = std::clamp(1.0f - std::fabs(r - 0.7f) * 5.0f, 0.0f, 1.0f) * 0.8f;
            const uint8_t c = static_cast<uint8_t>(255.0f * k);
            image.Set(x, y, SColour{c, c, c, c});
        }
    return image;
}

// Dark rubber with the tread's blocks, half see-through, fading at the edges of the mark.
CImage TyreMark(int blocks, uint64_t seed) {
    CImage image(32, 32, SColour{20, 20, 20, 0});
    CRandom random(seed);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float edge = std::clamp(std::min(x, 31 - x) / 3.0f, 0.0f, 1.0f);
            const bool groove = ((y * blocks / 32) % 2 == 0) && (x % 8 == 3 || x % 8 == 4);
            const float a = (groove ? 0.5f : 0.9f) * edge * random.Range(0.8f, 1.0f);
            const uint8_t g = static_cast<uint8_t>(18 + random.Int(0, 10));
            image.Set(x, y, SColour{g, g, g, static_cast<uint8_t>(255.0f * a)});
        }
    return image;
}

// The playlist's tab: a dark blue panel with a lighter rim.
CImage TrackTab() {
    CImage image(64, 64, SColour{0, 0, 0, 0});
    image.VerticalGradient(0, 64, SColour{30, 45, 60, 210}, SColour{10, 18, 28, 210});
    image.FillRect(0, 0, 64, 3, SColour{92, 145, 174, 255});
    image.FillRect(0, 61, 64, 64, SColour{92, 145, 174, 255});
    image.FillRect(0, 0, 2, 64, SColour{92, 145, 174, 255});
    image.FillRect(62, 0, 64, 64, SColour{92, 145, 174, 255});
    return image;
}

}  // namespace

std::string WeatherObjects(const std::string& worldStem) {
    if (worldStem != "1do1r") return "";
    return "mesh prefabs\\trucks\\truck0.x\nname level_start\nxpos 0\nypos -50\nzpos 0\ninvisible_in_game 1\n"
           "action_general_opt 1 0\naction_run_script scripts\\deszcz.txt\n\n";
}

bool GenerateWeather(CDataDir& dir) {
    bool ok = dir.Write("tankowiec_deszcz_kropla.tga", EncodeTga(RainDrop(), true));
    ok = dir.Write("spr_plusk.tga", EncodeTga(Splash(), true)) && ok;
    ok = dir.Write("opona_przod.tga", EncodeTga(TyreMark(8, 41), true)) && ok;
    ok = dir.Write("opona_tyl.tga", EncodeTga(TyreMark(12, 42), true)) && ok;
    ok = dir.Write("hud_tab_muzyka.tga", EncodeTga(TrackTab(), true)) && ok;
    return ok;
}

}  // namespace datagen
