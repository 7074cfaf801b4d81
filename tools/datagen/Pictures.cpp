#include <cmath>

#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

// The loading screen shows the picture at the screen's width and 800/1280 of it in height, so the
// picture has that shape.
constexpr int kLoadingWidth = 1024;
constexpr int kLoadingHeight = 640;
constexpr int kLoadingHorizon = 430;

void DrawRidge(CImage& img, CRandom& rng, int baseY, float amplitude, SColour c) {
    std::vector<float> xy;
    const int points = 18;
    for (int i = 0; i <= points; ++i) {
        xy.push_back(static_cast<float>(kLoadingWidth) * i / points);
        xy.push_back(baseY - rng.Range(0.3f, 1.0f) * amplitude);
    }
    xy.push_back(static_cast<float>(kLoadingWidth));
    xy.push_back(static_cast<float>(kLoadingHeight));
    xy.push_back(0.0f);
    xy.push_back(static_cast<float>(kLoadingHeight));
    img.FillPolygon(xy, c);
}

// A long-haul tractor and trailer seen from the side, x the front bumper, y the road.
void DrawTruckSilhouette(CImage& img, float x, float y, SColour body) {
    img.FillPolygon({x - 560, y - 250, x - 190, y - 250, x - 190, y - 50, x - 560, y - 50}, body);
    img.FillPolygon(
        {x - 180, y - 50, x - 180, y - 180, x - 105, y - 215, x - 35, y - 215, x - 15, y - 140, x, y - 125, x, y - 50},
        body);
    img.FillPolygon({x - 575, y - 58, x + 4, y - 58, x + 4, y - 38, x - 575, y - 38}, body);          // chassis
    img.FillPolygon({x - 150, y - 250, x - 138, y - 250, x - 138, y - 180, x - 150, y - 180}, body);  // exhaust stack
    for (float wx : {x - 510.0f, x - 445.0f, x - 250.0f, x - 140.0f, x - 70.0f}) img.FillCircle(wx, y - 26, 27, body);
    img.FillCircle(x - 4, y - 80, 9, SColour{255, 240, 190});
}

}

bool GenerateLoadingPicture(CDataDir& dir) {
    CImage img(kLoadingWidth, kLoadingHeight);
    img.VerticalGradient(0, kLoadingHorizon, SColour{28, 40, 92}, SColour{238, 128, 58});
    img.FillCircle(700.0f, kLoadingHorizon - 40.0f, 80.0f, SColour{255, 214, 120});
    img.FillCircle(700.0f, kLoadingHorizon - 40.0f, 120.0f, SColour{255, 190, 100, 50});
    CRandom rng(0x4c4f4144);
    DrawRidge(img, rng, kLoadingHorizon, 90.0f, SColour{92, 62, 88});
    DrawRidge(img, rng, kLoadingHorizon + 40, 50.0f, SColour{48, 36, 52});
    img.FillRect(0, kLoadingHorizon + 70, kLoadingWidth, kLoadingHorizon + 110, SColour{30, 28, 34});
    for (int x = 0; x < kLoadingWidth; x += 96)
        img.FillRect(x, kLoadingHorizon + 88, x + 48, kLoadingHorizon + 92, SColour{210, 196, 150});
    img.VerticalGradient(kLoadingHorizon + 110, kLoadingHeight, SColour{22, 20, 26}, SColour{8, 8, 10});
    DrawTruckSilhouette(img, 820.0f, kLoadingHorizon + 100.0f, SColour{12, 12, 16});
    return dir.Write("misc\\loading\\loading.bmp", EncodeBmp24(img));
}

// "hud_progress_bar.tga": the fill of the loading bar, a soft vertical gradient the bar's colour
// tints.
bool GenerateProgressBar(CDataDir& dir) {
    CImage img(64, 64);
    img.VerticalGradient(0, 64, SColour{255, 255, 255}, SColour{200, 200, 200});
    return dir.Write("hud_progress_bar.tga", EncodeTga(img, true));
}

}
