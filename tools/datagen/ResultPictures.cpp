// The race-over screen's backdrops, "misc\hud\hud_menu_sukces.bmp", "misc\hud\hud_menu_porazka.bmp"
// and "misc\hud\hud_menu_policja.bmp": shown stretched over the whole screen, each with its sign in
// the upper half and a panel behind the result lines and the three items below it.
#include <cmath>

#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

const int kWidth = 512, kHeight = 384;  // half the 1024 x 768 layout
const SColour kRim{222, 185, 15, 255};

void Rect(CImage& img, float x0, float y0, float x1, float y1, SColour c) {
    img.FillPolygon({x0, y0, x1, y0, x1, y1, x0, y1}, c);
}

// Gradient, diagonal streaks and the panel of the layout's y 390 to 656.
CImage Backdrop(SColour top, SColour bottom) {
    CImage img(kWidth, kHeight);
    img.VerticalGradient(0, kHeight, top, bottom);
    const SColour streak{255, 255, 255, 10};
    for (int i = 0; i < 30; ++i) {
        const float x = i * 24.0f - 160;
        img.FillPolygon({x, float(kHeight), x + 4, float(kHeight), x + 164, 0, x + 160, 0}, streak);
    }
    const float left = 128, right = 384, panelTop = 195, panelBottom = 328;
    Rect(img, left, panelTop, right, panelBottom, SColour{0, 0, 0, 150});
    Rect(img, left, panelTop, right, panelTop + 2, kRim);
    Rect(img, left, panelBottom - 2, right, panelBottom, kRim);
    return img;
}

// A chequered flag on its pole.
CImage Success() {
    CImage img = Backdrop(SColour{24, 70, 60, 255}, SColour{6, 16, 14, 255});
    Rect(img, 206, 60, 212, 180, SColour{200, 200, 190, 255});
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 6; ++col) {
            const float x = 212 + col * 16.0f, y = 62 + row * 16.0f + 4.0f * std::sin(col * 0.9f);
            const SColour c = (row + col) % 2 ? SColour{20, 20, 20, 255} : SColour{240, 240, 235, 255};
            img.FillPolygon({x, y, x + 16, y + 3.6f, x + 16, y + 19.6f, x, y + 16}, c);
        }
    return img;
}

// A warning triangle with its exclamation mark.
CImage Failure() {
    CImage img = Backdrop(SColour{80, 26, 20, 255}, SColour{16, 6, 6, 255});
    img.FillPolygon({256, 50, 326, 170, 186, 170}, SColour{230, 200, 40, 255});
    img.FillPolygon({256, 68, 310, 160, 202, 160}, SColour{40, 24, 20, 255});
    Rect(img, 251, 90, 261, 134, SColour{230, 200, 40, 255});
    img.FillCircle(256, 147, 6, SColour{230, 200, 40, 255});
    return img;
}

// A police light bar, blue at the left and red at the right, glowing.
CImage Police() {
    CImage img = Backdrop(SColour{18, 28, 70, 255}, SColour{4, 6, 16, 255});
    for (int side = 0; side < 2; ++side) {
        const float cx = side ? 296.0f : 216.0f;
        const SColour glow = side ? SColour{255, 60, 50, 40} : SColour{60, 110, 255, 40};
        for (int r = 60; r > 20; r -= 8) img.FillCircle(cx, 110, static_cast<float>(r), glow);
        Rect(img, cx - 36, 96, cx + 36, 124, side ? SColour{230, 40, 36, 255} : SColour{40, 80, 235, 255});
    }
    Rect(img, 176, 124, 336, 134, SColour{60, 60, 66, 255});
    return img;
}

}  // namespace

bool GenerateResultPictures(CDataDir& dir) {
    bool ok = dir.Write("misc\\hud\\hud_menu_sukces.bmp", EncodeBmp24(Success()));
    ok = dir.Write("misc\\hud\\hud_menu_porazka.bmp", EncodeBmp24(Failure())) && ok;
    ok = dir.Write("misc\\hud\\hud_menu_policja.bmp", EncodeBmp24(Police())) && ok;
    return ok;
}

}  // namespace datagen
