// The in-race display's pictures: the speedometer with its two needles, the N2O tank, the digital
// panel, the countdown signs, the wrong-way arrow, the radar lights, the power-up and score icons,
// the plates behind the race texts and the minimap icons; and the power-up and package models.
// Drawn four times larger and averaged down, so edges are smooth. One style: dark slate faces,
// a warm amber rim, light glyphs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/datagen/Steps.h"
#include "tools/datagen/XMesh.h"

namespace datagen {

namespace {

const int kSuper = 4;

const SColour kClear{0, 0, 0, 0};
const SColour kFace{26, 34, 44, 220};
const SColour kFaceLight{44, 58, 74, 230};
const SColour kAmber{236, 170, 40, 255};
const SColour kLight{240, 236, 222, 255};
const SColour kShade{12, 14, 18, 255};
const SColour kRedHot{226, 58, 40, 255};
const SColour kGreenOn{70, 200, 90, 255};
const SColour kBlueCold{70, 170, 240, 255};

// A picture drawn at kSuper times its size in its own units (0..width, 0..height): every call
// scales the coordinates, and Finish averages each kSuper x kSuper block down.
class CCanvas {
public:
    CCanvas(int width, int height) : m_img(width * kSuper, height * kSuper, kClear) {}

    void Circle(float cx, float cy, float r, SColour c) { m_img.FillCircle(cx * kSuper, cy * kSuper, r * kSuper, c); }
    void Polygon(std::vector<float> xy, SColour c) {
        for (float& v : xy) v *= kSuper;
        m_img.FillPolygon(xy, c);
    }
    void Box(float x0, float y0, float x1, float y1, SColour c) { Polygon({x0, y0, x1, y0, x1, y1, x0, y1}, c); }
    // A stroke of the given width between two points, with round ends.
    void Stroke(float x0, float y0, float x1, float y1, float width, SColour c) {
        const float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
        if (len > 0.0f) {
            const float nx = -dy / len * width / 2, ny = dx / len * width / 2;
            Polygon({x0 + nx, y0 + ny, x1 + nx, y1 + ny, x1 - nx, y1 - ny, x0 - nx, y0 - ny}, c);
        }
        Circle(x0, y0, width / 2, c);
        Circle(x1, y1, width / 2, c);
    }
    // An arc about (cx, cy) of radius r from angle a0 to a1 (radians, clockwise from 12 o'clock).
    void Arc(float cx, float cy, float r, float a0, float a1, float width, SColour c) {
        const int steps = std::max(2, static_cast<int>(std::fabs(a1 - a0) * r / 3.0f));
        std::vector<float> xy;
        for (int i = 0; i <= steps; ++i) {
            const float a = a0 + (a1 - a0) * i / steps;
            xy.push_back(cx + (r + width / 2) * std::sin(a));
            xy.push_back(cy - (r + width / 2) * std::cos(a));
        }
        for (int i = steps; i >= 0; --i) {
            const float a = a0 + (a1 - a0) * i / steps;
            xy.push_back(cx + (r - width / 2) * std::sin(a));
            xy.push_back(cy - (r - width / 2) * std::cos(a));
        }
        Polygon(xy, c);
    }
    // A rounded rectangle, one polygon so that a translucent colour blends once.
    void Plate(float x0, float y0, float x1, float y1, float radius, SColour c) {
        const float corners[4][3] = {{x1 - radius, y0 + radius, 0.0f},
                                     {x1 - radius, y1 - radius, 1.5708f},
                                     {x0 + radius, y1 - radius, 3.1416f},
                                     {x0 + radius, y0 + radius, 4.7124f}};
        std::vector<float> xy;
        for (const auto& k : corners)
            for (int i = 0; i <= 8; ++i) {
                const float a = k[2] + 1.5708f * i / 8;
                xy.push_back(k[0] + radius * std::sin(a));
                xy.push_back(k[1] - radius * std::cos(a));
            }
        Polygon(xy, c);
    }

    CImage Finish() const {
        const int w = m_img.Width() / kSuper, h = m_img.Height() / kSuper;
        CImage out(w, h, kClear);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Averaged with alpha weights, so clear pixels do not darken the edges.
                float r = 0, g = 0, b = 0, a = 0;
                for (int j = 0; j < kSuper; ++j)
                    for (int i = 0; i < kSuper; ++i) {
                        const SColour s = m_img.Get(x * kSuper + i, y * kSuper + j);
                        r += s.r * s.a;
                        g += s.g * s.a;
                        b += s.b * s.a;
                        a += s.a;
                    }
                if (a <= 0.0f) continue;
                auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
                out.Set(x, y, SColour{byte(r / a), byte(g / a), byte(b / a), byte(a / (kSuper * kSuper))});
            }
        return out;
    }

private:
    CImage m_img;
};

// Seven-segment digits and the few signs the score icons need, in a cell of w x h at (x, y).
void Segments(CCanvas& c, float x, float y, float w, float h, unsigned mask, float t, SColour colour) {
    const float m = y + h / 2;
    // a top, b top right, c bottom right, d bottom, e bottom left, f top left, g middle.
    const float seg[7][4] = {{x, y, x + w, y}, {x + w, y, x + w, m}, {x + w, m, x + w, y + h}, {x, y + h, x + w, y + h},
                             {x, m, x, y + h}, {x, y, x, m},         {x, m, x + w, m}};
    for (int i = 0; i < 7; ++i)
        if (mask & (1u << i)) c.Stroke(seg[i][0], seg[i][1], seg[i][2], seg[i][3], t, colour);
}

unsigned DigitMask(char d) {
    static const unsigned kMasks[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    return d >= '0' && d <= '9' ? kMasks[d - '0'] : 0;
}

// A line of digits and plus signs, centred on cx.
void Number(CCanvas& c, const std::string& text, float cx, float y, float w, float h, float t, SColour colour) {
    const float gap = w * 0.55f, step = w + gap;
    float x = cx - (step * text.size() - gap) / 2;
    for (char ch : text) {
        if (ch == '+') {
            c.Stroke(x, y + h / 2, x + w, y + h / 2, t, colour);
            c.Stroke(x + w / 2, y + h / 2 - w / 2, x + w / 2, y + h / 2 + w / 2, t, colour);
        } else {
            Segments(c, x, y, w, h, DigitMask(ch), t, colour);
        }
        x += step;
    }
}

bool Save(CDataDir& dir, const char* name, const CCanvas& c) { return dir.Write(name, EncodeTga(c.Finish(), true)); }

// ---------------------------------------------------------------------------------------------
// Gauges.

// Angles of the needles (clockwise from 12 o'clock) for a speed shown by the digital panel and
// for the rev counter's 0..1, as the display turns them.
float SpeedAngle(float kmh) {
    return kmh / (6.32911396f * 0.9f) * 3.6f * 1.8f * 0.85714287f * 0.03141593f - 2.1991149f;
}
float RevAngle(float revs) { return (revs * 0.38f - 0.5f) * 4.4f; }

bool Speedometer(CDataDir& dir) {
    CCanvas c(256, 256);
    const float cx = 128, cy = 128;
    c.Circle(cx, cy, 94, kAmber);
    c.Circle(cx, cy, 90, kFace);
    c.Circle(cx, cy, 70, SColour{255, 255, 255, 10});
    // Speed: ticks every 10, numbers every 40, the last stretch red.
    for (int kmh = 0; kmh <= 180; kmh += 10) {
        const float a = SpeedAngle(static_cast<float>(kmh)), s = std::sin(a), k = -std::cos(a);
        const bool major = kmh % 20 == 0;
        const float r0 = major ? 74 : 80;
        c.Stroke(cx + r0 * s, cy + r0 * k, cx + 86 * s, cy + 86 * k, major ? 3.0f : 1.6f,
                 kmh >= 150 ? kRedHot : kLight);
        if (kmh % 40 == 0) {
            char text[8];
            std::snprintf(text, sizeof text, "%d", kmh);
            Number(c, text, cx + 58 * s, cy + 58 * k - 6, 5.5f, 12, 1.8f, kLight);
        }
    }
    c.Arc(cx, cy, 88, SpeedAngle(150), SpeedAngle(180), 3, kRedHot);
    // Revs: an inner arc over the rev counter's sweep, amber ticks per thousand, red past 5000.
    c.Arc(cx, cy, 36, RevAngle(0), RevAngle(5.0f / 6.0f), 2.5f, kAmber);
    c.Arc(cx, cy, 36, RevAngle(5.0f / 6.0f), RevAngle(1), 2.5f, kRedHot);
    for (int k = 0; k <= 6; ++k) {
        const float a = RevAngle(k / 6.0f), s = std::sin(a), co = -std::cos(a);
        c.Stroke(cx + 30 * s, cy + 30 * co, cx + 40 * s, cy + 40 * co, 1.6f, k >= 5 ? kRedHot : kAmber);
    }
    // The gear window under the hub, where the gear letter sits.
    c.Plate(cx - 12, cy + 36, cx + 12, cy + 66, 5, SColour{8, 10, 14, 235});
    return Save(dir, "hud_predkosciomierz.tga", c);
}

// A needle on the dial's square pointing to 12 o'clock, turning about the square's centre.
bool Needle(CDataDir& dir, const char* name, float length, float width, SColour colour, float hub) {
    CCanvas c(256, 256);
    const float cx = 128, cy = 128;
    c.Polygon({cx - width / 2, cy + 12, cx + width / 2, cy + 12, cx + 0.8f, cy - length, cx - 0.8f, cy - length},
              SColour{0, 0, 0, 90});
    c.Polygon({cx - width / 2 + 1, cy + 10, cx + width / 2 - 1, cy + 10, cx + 0.5f, cy - length + 2, cx - 0.5f,
               cy - length + 2},
              colour);
    c.Circle(cx, cy, hub, kShade);
    c.Circle(cx, cy, hub - 2, colour);
    c.Circle(cx, cy, hub - 5, kShade);
    return Save(dir, name, c);
}

// The N2O tank at the right of its square, clear elsewhere; the fill is revealed from the bottom.
const float kTankX0 = 84, kTankX1 = 116, kTankY0 = 14, kTankY1 = 114;

bool N2OTank(CDataDir& dir) {
    CCanvas c(128, 128);
    c.Plate(kTankX0 - 4, kTankY0 - 4, kTankX1 + 4, kTankY1 + 4, 18, kAmber);
    c.Plate(kTankX0, kTankY0, kTankX1, kTankY1, 14, kFace);
    for (int i = 1; i < 4; ++i) {
        const float y = kTankY1 - (kTankY1 - kTankY0) * i / 4.0f;
        c.Stroke(kTankX0 - 10, y, kTankX0 - 4, y, 2, kLight);
    }
    // A small bottle beside the tank.
    c.Plate(kTankX0 - 22, 80, kTankX0 - 10, 110, 4, kBlueCold);
    c.Box(kTankX0 - 19, 72, kTankX0 - 13, 80, kBlueCold);
    c.Box(kTankX0 - 21, 70, kTankX0 - 11, 73, kLight);
    bool ok = Save(dir, "hud_tarcza_n2o.tga", c);
    CCanvas fill(128, 128);
    for (int i = 0; i < 20; ++i) {
        const float y0 = kTankY0 + 3 + (kTankY1 - kTankY0 - 6) * i / 20.0f;
        const float y1 = kTankY0 + 3 + (kTankY1 - kTankY0 - 6) * (i + 1) / 20.0f;
        const SColour band = Mix(SColour{150, 240, 255, 240}, SColour{30, 110, 230, 240}, i / 19.0f);
        fill.Box(kTankX0 + 4, y0, kTankX1 - 4, y1 + 0.5f, band);
    }
    fill.Box(kTankX0 + 7, kTankY0 + 8, kTankX0 + 10, kTankY1 - 8, SColour{255, 255, 255, 90});
    return Save(dir, "hud_tarcza_n2o_kolor.tga", fill) && ok;
}

// The digital panel over (368, 700)-(752, 748) of the virtual screen; u(x) and v(y) place a point
// of that screen on the picture.
bool DigitalPanel(CDataDir& dir) {
    CCanvas c(512, 64);
    auto u = [](float x) { return (x - 368) * 512 / 384; };
    auto v = [](float y) { return (y - 700) * 64 / 48; };
    c.Plate(1, 1, 511, 63, 14, kAmber);
    c.Plate(4, 4, 508, 60, 11, kFace);
    // The speed window; the speed is written right-aligned at x 440.
    c.Plate(u(372), v(704), u(446), v(744), 6, SColour{6, 8, 10, 240});
    // A small dial before the rev bars, a bottle before the N2O bar.
    c.Arc(u(480), v(722), 8, -2.2f, 2.2f, 2.5f, kLight);
    c.Stroke(u(480), v(722), u(485), v(715), 2, kRedHot);
    c.Plate(u(485), v(730), u(494), v(744), 2, kBlueCold);
    c.Box(u(487.5f), v(727), u(491.5f), v(730), kBlueCold);
    // A grille at the right end.
    for (int i = 0; i < 6; ++i) c.Stroke(u(620 + i * 20.0f), v(710), u(610 + i * 20.0f), v(738), 3, kFaceLight);
    return Save(dir, "HUD_Digital.tga", c);
}

// ---------------------------------------------------------------------------------------------
// Signs.

// Countdown signs: light shapes with a dark outline, tinted by the display.
bool CountdownSigns(CDataDir& dir) {
    bool ok = true;
    for (char d : {'1', '2', '3'}) {
        CCanvas c(128, 128);
        Segments(c, 40, 18, 48, 92, DigitMask(d), 22, kShade);
        Segments(c, 40, 18, 48, 92, DigitMask(d), 14, kLight);
        const std::string name = std::string("hud_start_") + d + ".tga";
        ok = Save(dir, name.c_str(), c) && ok;
    }
    CCanvas flag(128, 128);
    flag.Stroke(24, 16, 24, 116, 10, kShade);
    flag.Stroke(24, 16, 24, 116, 5, kLight);
    flag.Box(28, 16, 112, 76, kShade);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 6; ++k)
            if ((r + k) % 2 == 0)
                flag.Box(31 + k * 13.5f, 19 + r * 13.5f, 44.5f + k * 13.5f, 32.5f + r * 13.5f, kLight);
    return Save(dir, "hud_start_flag.tga", flag) && ok;
}

// The wrong-way sign: a U-turn arrow on a dark plate.
bool WrongWay(CDataDir& dir) {
    CCanvas c(256, 128);
    c.Plate(48, 4, 208, 124, 20, SColour{0, 0, 0, 150});
    c.Plate(52, 8, 204, 120, 17, SColour{170, 30, 20, 220});
    c.Arc(128, 62, 30, -1.5708f, 1.5708f, 14, kLight);
    c.Stroke(98, 62, 98, 100, 14, kLight);
    c.Polygon({140, 78, 176, 78, 158, 108}, kLight);
    c.Stroke(158, 62, 158, 80, 14, kLight);
    return Save(dir, "hud_ico_kierunek.tga", c);
}

// The police radar light: a lamp with waves, lit red or quiet green.
bool Radar(CDataDir& dir, const char* name, SColour lamp, SColour glow) {
    CCanvas c(64, 64);
    c.Circle(32, 32, 30, kAmber);
    c.Circle(32, 32, 27, kFace);
    c.Circle(32, 36, 16, glow);
    c.Plate(22, 30, 42, 46, 6, lamp);
    c.Box(18, 44, 46, 49, kLight);
    for (int i = 0; i < 2; ++i) {
        c.Arc(32, 36, 18 + i * 5.0f, -1.3f, -0.6f, 2, lamp);
        c.Arc(32, 36, 18 + i * 5.0f, 0.6f, 1.3f, 2, lamp);
    }
    return Save(dir, name, c);
}

// ---------------------------------------------------------------------------------------------
// Power-up icons: a round badge with a glyph.

// On an opaque square for a model's faces, whose passes draw no transparency.
CCanvas Badge(SColour ring, bool opaque) {
    CCanvas c(64, 64);
    if (opaque) {
        c.Box(0, 0, 64, 64, kShade);
        c.Box(3, 3, 61, 61, SColour{38, 48, 60, 255});
    }
    c.Circle(32, 32, 31, kShade);
    c.Circle(32, 32, 29.5f, ring);
    c.Circle(32, 32, 25.5f, kFace);
    c.Circle(32, 27, 18, SColour{255, 255, 255, 16});
    return c;
}

void GlyphShield(CCanvas& c) {
    c.Polygon({32, 13, 48, 19, 46, 36, 32, 51, 18, 36, 16, 19}, kLight);
    c.Polygon({32, 18, 43, 22, 41, 35, 32, 45}, kBlueCold);
}

void GlyphHourglass(CCanvas& c) {
    c.Box(19, 13, 45, 17, kLight);
    c.Box(19, 47, 45, 51, kLight);
    c.Polygon({22, 17, 42, 17, 33, 32, 42, 47, 22, 47, 31, 32}, kLight);
    c.Polygon({25, 20, 39, 20, 32, 29}, kAmber);
    c.Polygon({32, 38, 39, 45, 25, 45}, kAmber);
}

void GlyphTyre(CCanvas& c, bool plus) {
    c.Circle(27, 32, 17, kShade);
    c.Circle(27, 32, 15, SColour{70, 72, 78, 255});
    for (int i = 0; i < 8; ++i) {
        const float a = i * 0.785f;
        c.Stroke(27 + 12 * std::sin(a), 32 - 12 * std::cos(a), 27 + 15 * std::sin(a), 32 - 15 * std::cos(a), 2.5f,
                 kShade);
    }
    c.Circle(27, 32, 6, kLight);
    c.Circle(46, 44, 9, plus ? kGreenOn : kRedHot);
    c.Stroke(41, 44, 51, 44, 3, kLight);
    if (plus) c.Stroke(46, 39, 46, 49, 3, kLight);
}

void GlyphSnail(CCanvas& c) {
    c.Box(12, 42, 50, 46, kLight);
    c.Circle(30, 32, 11, kAmber);
    c.Arc(30, 32, 6, 0.0f, 4.5f, 2.5f, kShade);
    c.Polygon({38, 42, 44, 30, 50, 30, 50, 42}, kLight);
    c.Stroke(46, 30, 44, 22, 2, kLight);
    c.Stroke(49, 30, 51, 22, 2, kLight);
}

void GlyphBottle(CCanvas& c) {
    c.Plate(24, 24, 40, 52, 5, kBlueCold);
    c.Box(28, 16, 36, 24, kBlueCold);
    c.Box(26, 13, 38, 17, kLight);
    c.Box(27, 32, 37, 42, kLight);
    c.Polygon({44, 30, 52, 36, 44, 42, 47, 36}, kAmber);
}

void GlyphWrench(CCanvas& c) {
    c.Stroke(20, 46, 40, 24, 7, kLight);
    c.Circle(42, 21, 9, kLight);
    c.Circle(46, 17, 4.5f, kFace);
    c.Circle(19, 47, 4.5f, kLight);
}

void GlyphStopwatch(CCanvas& c) {
    c.Circle(28, 35, 15, kLight);
    c.Circle(28, 35, 12, kFace);
    c.Box(25, 15, 31, 20, kLight);
    c.Stroke(28, 35, 28, 26, 2.5f, kLight);
    c.Stroke(28, 35, 34, 38, 2.5f, kAmber);
    c.Circle(47, 44, 9, kGreenOn);
    c.Stroke(42, 44, 52, 44, 3, kLight);
    c.Stroke(47, 39, 47, 49, 3, kLight);
}

void GlyphQuestion(CCanvas& c) {
    c.Arc(32, 24, 9, -1.6f, 2.2f, 6, kLight);
    c.Stroke(32, 33, 32, 39, 6, kLight);
    c.Circle(32, 47, 4, kLight);
}

// Each power-up's display icon "ico_pwrup_<name>.tga" and its model's face "pwrup_<name>.tga"; the
// surprise shows only as a model.
bool PowerUpIcons(CDataDir& dir) {
    const struct {
        const char* name;
        SColour ring;
        void (*glyph)(CCanvas&);
        bool icon;
    } icons[] = {
        {"tarcza", kBlueCold, GlyphShield, true},
        {"slowmotion", kAmber, GlyphHourglass, true},
        {"przyczepnoscplus", kGreenOn, [](CCanvas& c) { GlyphTyre(c, true); }, true},
        {"przyczepnoscminus", kRedHot, [](CCanvas& c) { GlyphTyre(c, false); }, true},
        {"spowolnienie", kRedHot, GlyphSnail, true},
        {"nitro", kBlueCold, GlyphBottle, true},
        {"naprawa", kAmber, GlyphWrench, true},
        {"czasplus", kGreenOn, GlyphStopwatch, true},
        {"niespodzianka", kAmber, GlyphQuestion, false},
    };
    bool ok = true;
    for (const auto& icon : icons) {
        for (bool face : {false, true}) {
            if (!face && !icon.icon) continue;
            CCanvas c = Badge(icon.ring, face);
            icon.glyph(c);
            const std::string name = std::string(face ? "pwrup_" : "ico_pwrup_") + icon.name + ".tga";
            ok = Save(dir, name.c_str(), c) && ok;
        }
    }
    return ok;
}

// Score pop-ups: the points in amber on a dark badge.
bool ScoreIcons(CDataDir& dir) {
    bool ok = true;
    for (const char* points : {"10", "20", "50", "100", "500"}) {
        CCanvas c(64, 64);
        c.Circle(32, 32, 30, SColour{0, 0, 0, 120});
        const std::string text = std::string("+") + points;
        const float w = text.size() > 3 ? 7.5f : 9.5f;
        Number(c, text, 32, 22, w, 20, 4.5f, kShade);
        Number(c, text, 32, 22, w, 20, 2.8f, kAmber);
        char name[32];
        std::snprintf(name, sizeof name, "ico_pkty_%03d.tga", std::atoi(points));
        ok = Save(dir, name, c) && ok;
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Plates behind the race texts (180 x 90 on the screen) and the minimap icons.

// A plate over rows y0..y1 of the picture (the text's height there) with a glyph at its left.
CCanvas TextPlate(float y0, float y1) {
    CCanvas c(256, 128);
    c.Plate(4, y0, 252, y1, (y1 - y0) / 2, SColour{0, 0, 0, 130});
    c.Plate(6, y0 + 2, 250, y1 - 2, (y1 - y0) / 2 - 2, kFace);
    c.Box(40, y1 - 5, 240, y1 - 3, kAmber);
    return c;
}

bool TextPlates(CDataDir& dir) {
    // Rows of the texts: 15..43 of 90 for the clock, the checkpoint and the money; 30..58 for the place.
    const float top = 14 * 128 / 90.0f, bottom = 50 * 128 / 90.0f;
    const float placeTop = 26 * 128 / 90.0f, placeBottom = 62 * 128 / 90.0f;
    const float mid = (top + bottom) / 2, placeMid = (placeTop + placeBottom) / 2;
    CCanvas clock = TextPlate(top, bottom);
    clock.Circle(28, mid + 2, 16, kLight);
    clock.Circle(28, mid + 2, 13, kFace);
    clock.Box(25, mid - 19, 31, mid - 14, kLight);
    clock.Stroke(28, mid + 2, 28, mid - 7, 2.5f, kLight);
    clock.Stroke(28, mid + 2, 35, mid + 5, 2.5f, kAmber);
    bool ok = Save(dir, "hud_ico_czas.tga", clock);
    CCanvas place = TextPlate(placeTop, placeBottom);
    place.Box(14, placeMid - 2, 24, placeMid + 14, kLight);
    place.Box(24, placeMid - 12, 34, placeMid + 14, kAmber);
    place.Box(34, placeMid + 4, 44, placeMid + 14, kLight);
    ok = Save(dir, "hud_ico_miejsce.tga", place) && ok;
    CCanvas gate = TextPlate(top, bottom);
    gate.Stroke(16, mid - 16, 16, mid + 18, 4, kLight);
    gate.Stroke(42, mid - 16, 42, mid + 18, 4, kLight);
    gate.Box(16, mid - 16, 42, mid - 6, SColour{128, 255, 48, 255});
    ok = Save(dir, "hud_ico_checkpoint.tga", gate) && ok;
    CCanvas money = TextPlate(top, bottom);
    money.Circle(28, mid, 16, kAmber);
    money.Circle(28, mid, 12, SColour{200, 140, 30, 255});
    money.Stroke(28, mid - 8, 28, mid + 8, 3, kLight);
    ok = Save(dir, "hud_ico_pkty.tga", money) && ok;
    return ok;
}

bool MapIcons(CDataDir& dir) {
    CCanvas me(32, 32);
    me.Polygon({16, 2, 28, 28, 16, 22, 4, 28}, kShade);
    me.Polygon({16, 6, 25, 25, 16, 20, 7, 25}, SColour{255, 220, 60, 255});
    bool ok = Save(dir, "hud_car_ja.tga", me);
    CCanvas enemy(32, 32);
    enemy.Circle(16, 16, 12, kShade);
    enemy.Circle(16, 16, 9.5f, SColour{255, 120, 40, 255});
    ok = Save(dir, "hud_car_wrog.tga", enemy) && ok;
    // Light, so the chase tint reads red.
    CCanvas police(32, 32);
    police.Circle(16, 16, 12, kShade);
    police.Circle(16, 16, 9.5f, SColour{80, 140, 255, 255});
    police.Circle(16, 16, 5.5f, kLight);
    ok = Save(dir, "hud_car_policja.tga", police) && ok;
    CCanvas gate(32, 32);
    gate.Polygon({16, 3, 29, 16, 16, 29, 3, 16}, kShade);
    gate.Polygon({16, 7, 25, 16, 16, 25, 7, 16}, kLight);
    return Save(dir, "hud_ico_checkpoint_map.tga", gate) && ok;
}

// ---------------------------------------------------------------------------------------------
// Models: each power-up a cube showing its icon on every face, the package a taped box.

SMesh IconCube(const char* texture, float half) {
    SMesh m;
    m.textures = {texture};
    const float h = half;
    // Faces clockwise from their front, each with the whole picture.
    m.Quad({-h, h, -h, 0, 0, -1, 0, 0}, {h, h, -h, 0, 0, -1, 1, 0}, {h, -h, -h, 0, 0, -1, 1, 1},
           {-h, -h, -h, 0, 0, -1, 0, 1}, 0);
    m.Quad({h, h, h, 0, 0, 1, 0, 0}, {-h, h, h, 0, 0, 1, 1, 0}, {-h, -h, h, 0, 0, 1, 1, 1}, {h, -h, h, 0, 0, 1, 0, 1},
           0);
    m.Quad({-h, h, h, -1, 0, 0, 0, 0}, {-h, h, -h, -1, 0, 0, 1, 0}, {-h, -h, -h, -1, 0, 0, 1, 1},
           {-h, -h, h, -1, 0, 0, 0, 1}, 0);
    m.Quad({h, h, -h, 1, 0, 0, 0, 0}, {h, h, h, 1, 0, 0, 1, 0}, {h, -h, h, 1, 0, 0, 1, 1}, {h, -h, -h, 1, 0, 0, 0, 1},
           0);
    m.Quad({-h, h, h, 0, 1, 0, 0, 0}, {h, h, h, 0, 1, 0, 1, 0}, {h, h, -h, 0, 1, 0, 1, 1}, {-h, h, -h, 0, 1, 0, 0, 1},
           0);
    m.Quad({-h, -h, -h, 0, -1, 0, 0, 0}, {h, -h, -h, 0, -1, 0, 1, 0}, {h, -h, h, 0, -1, 0, 1, 1},
           {-h, -h, h, 0, -1, 0, 0, 1}, 0);
    return m;
}

CImage Cardboard() {
    CImage img(64, 64, SColour{176, 128, 72, 255});
    CRandom random(4144);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float n = random.Range(-0.06f, 0.06f);
            img.Set(x, y,
                    Mix(SColour{176, 128, 72, 255}, n < 0 ? SColour{120, 84, 44, 255} : SColour{206, 160, 100, 255},
                        std::fabs(n) * 4));
        }
    img.FillRect(26, 0, 38, 64, SColour{214, 196, 150, 255});
    img.FillRect(0, 0, 64, 2, SColour{110, 76, 40, 255});
    img.FillRect(0, 62, 64, 64, SColour{110, 76, 40, 255});
    return img;
}

bool PowerUpModels(CDataDir& dir) {
    const struct {
        const char* model;
        const char* texture;
    } models[] = {
        {"prefabs\\powerups\\nitro.x", "pwrup_nitro.tga"},
        {"prefabs\\powerups\\shield.x", "pwrup_tarcza.tga"},
        {"prefabs\\powerups\\repair.x", "pwrup_naprawa.tga"},
        {"prefabs\\powerups\\time.x", "pwrup_czasplus.tga"},
        {"prefabs\\powerups\\slow_motion.x", "pwrup_slowmotion.tga"},
        {"prefabs\\powerups\\przycz_plus.x", "pwrup_przyczepnoscplus.tga"},
        {"prefabs\\powerups\\przycz_minus.x", "pwrup_przyczepnoscminus.tga"},
        {"prefabs\\powerups\\slow_down.x", "pwrup_spowolnienie.tga"},
        {"prefabs\\powerups\\treat.x", "pwrup_niespodzianka.tga"},
    };
    bool ok = true;
    for (const auto& m : models) ok = dir.Write(m.model, EncodeX(IconCube(m.texture, 0.7f))) && ok;
    ok = dir.Write("paczka.tga", EncodeTga(Cardboard(), true)) && ok;
    return dir.Write("prefabs\\obiekty\\paczka.x", EncodeX(IconCube("paczka.tga", 0.5f))) && ok;
}

}  // namespace

bool GenerateHudPictures(CDataDir& dir) {
    bool ok = Speedometer(dir);
    ok = Needle(dir, "hud_wskazowka_predkosc.tga", 84, 9, kRedHot, 9) && ok;
    ok = Needle(dir, "hud_wskazowka_obroty.tga", 42, 5, kAmber, 7) && ok;
    ok = N2OTank(dir) && ok;
    ok = DigitalPanel(dir) && ok;
    ok = CountdownSigns(dir) && ok;
    ok = WrongWay(dir) && ok;
    ok = Radar(dir, "hud_ico_radar_czerwony.tga", SColour{255, 60, 40, 255}, SColour{255, 60, 40, 110}) && ok;
    ok = Radar(dir, "hud_ico_radar_zielony.tga", SColour{60, 170, 80, 255}, SColour{60, 170, 80, 30}) && ok;
    ok = PowerUpIcons(dir) && ok;
    ok = ScoreIcons(dir) && ok;
    ok = TextPlates(dir) && ok;
    ok = MapIcons(dir) && ok;
    return PowerUpModels(dir) && ok;
}

}  // namespace datagen
