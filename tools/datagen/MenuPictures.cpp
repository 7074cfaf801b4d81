// The front end's pictures: cursor, frame, logo, sliders, arrows, every icon of the carousels and the
// profile panel, the three city maps with their place icons, the profiles backdrop and the intro
// picture. One style throughout: dark blue-grey discs with a warm rim and light glyphs.
#include <cmath>
#include <string>
#include <vector>

#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

// Alpha 0: the starting ground of the icons, pins and panel pictures, so that what no shape covers
// stays transparent.
const SColour kClear{0, 0, 0, 0};
// GlyphWrench, GlyphGear, GlyphDollar, GlyphEngine, GlyphBrake and GlyphWheel also paint their
// holes and notches in this colour. Changing it here keeps holes and disc alike; writing another
// literal in one of them would not.
const SColour kDisc{34, 52, 70, 235};
const SColour kDiscLight{58, 86, 110, 235};
const SColour kRim{222, 185, 15, 255};
const SColour kGlyph{236, 232, 214, 255};
const SColour kDark{20, 24, 30, 255};
const SColour kRed{200, 64, 48, 255};
const SColour kGreen{80, 176, 88, 255};

// Passes back the result of the write, which the picture functions combine and
// GenerateMenuPictures finally returns.
bool Tga(CDataDir& dir, const std::string& name, const CImage& img) { return dir.Write(name, EncodeTga(img, true)); }

void Rect(CImage& img, float x0, float y0, float x1, float y1, SColour c) {
    // The corners go round the outline in order; swapping the last two pairs would give a bow tie
    // instead of a rectangle.
    img.FillPolygon({x0, y0, x1, y0, x1, y1, x0, y1}, c);
}

// A thick line as a quadrilateral.
void Line(CImage& img, float x0, float y0, float x1, float y1, float width, SColour c) {
    const float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    // A line of no length has no direction, and the division by len below would put NaN into the
    // corners. Nothing is drawn for it.
    if (len <= 0.0f) return;
    // The line's direction turned by 90 degrees and scaled to half the width. From (14, 32) to
    // (50, 32) with width 5, dx is 36 and dy is 0, so ny is 2.5 and the quadrilateral covers y
    // 29.5 to 34.5. The ends are cut square at the end points, with no caps.
    const float nx = -dy / len * width / 2, ny = dx / len * width / 2;
    img.FillPolygon({x0 + nx, y0 + ny, x1 + nx, y1 + ny, x1 - nx, y1 - ny, x0 - nx, y0 - ny}, c);
}

// Not a true hollow shape: a full disc, then a smaller one over its middle. With r 18 and width 5
// the inner disc has radius 13. Whatever was drawn there before is painted over, so spokes and
// hubs have to come after the ring, and the inside colour has to suit the ground.
void Ring(CImage& img, float cx, float cy, float r, float width, SColour c, SColour inside) {
    img.FillCircle(cx, cy, r, c);
    img.FillCircle(cx, cy, r - width, inside);
}

// The badge every icon stands on (64 x 64).
CImage Badge(SColour disc = kDisc) {
    // Painted from the largest disc inwards: radius 28 over 31 leaves a rim 3 pixels wide. The
    // faint highlight sits 6 pixels higher and reaches at most 6 + 20 = 26 from the badge's
    // centre, so it does not touch the rim.
    CImage img(64, 64, kClear);
    img.FillCircle(32, 32, 31, kRim);
    img.FillCircle(32, 32, 28, disc);
    img.FillCircle(32, 26, 20, SColour{255, 255, 255, 18});
    return img;
}

void GlyphFlag(CImage& g) {
    Rect(g, 20, 14, 23, 50, kGlyph);
    // Squares of 4.6 x 4.5 pixels from the pole's right edge, so the cloth covers x 23 to 46 and y
    // 14 to 32. The parity of row plus column alternates the colours, starting light at the top
    // left.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            Rect(g, 23 + c * 4.6f, 14 + r * 4.5f, 27.6f + c * 4.6f, 18.5f + r * 4.5f, ((r + c) & 1) ? kDark : kGlyph);
}

void GlyphGarage(CImage& g) {
    g.FillPolygon({12, 30, 32, 14, 52, 30}, kGlyph);
    Rect(g, 16, 30, 48, 50, kGlyph);
    // Door slats 2.5 high at a spacing of 4.2, which leaves light gaps of 1.7. The last one ends
    // at y 48.1, still inside the wall that ends at 50.
    for (int i = 0; i < 4; ++i) Rect(g, 21, 33 + i * 4.2f, 43, 35.5f + i * 4.2f, kDark);
}

void GlyphWrench(CImage& g) {
    Line(g, 20, 46, 40, 24, 7, kGlyph);
    g.FillCircle(42, 21, 9, kGlyph);
    // The jaw is a bite in the disc's colour, so it must follow the head. Its centre is about 5.7
    // from the head's centre and its radius 4.5, so it reaches past the head's radius of 9 and
    // opens the edge at the upper right.
    g.FillCircle(46, 17, 4.5f, kDisc);
    g.FillCircle(19, 47, 4.5f, kGlyph);
}

void GlyphStar(CImage& g) {
    std::vector<float> p;
    for (int i = 0; i < 10; ++i) {
        // Ten corners 36 degrees apart, alternating between the points at radius 19 and the
        // notches at 8.5. As y grows downwards, the start at -90 degrees points up: the first
        // corner is (32, 14), the second about (37, 26).
        const float a = -1.5708f + i * 0.6283f, r = (i & 1) ? 8.5f : 19.0f;
        p.push_back(32 + r * std::cos(a));
        p.push_back(33 + r * std::sin(a));
    }
    g.FillPolygon(p, kGlyph);
}

void GlyphPerson(CImage& g) {
    g.FillCircle(32, 22, 8, kGlyph);
    g.FillPolygon({16, 50, 20, 36, 32, 32, 44, 36, 48, 50}, kGlyph);
}

void GlyphGear(CImage& g) {
    for (int i = 0; i < 8; ++i) {
        const float a = i * 0.7854f;
        // Eight bars, 45 degrees apart, run from the centre out to 19. The disc of radius 14 drawn
        // next hides their inner parts, so about 5 pixels of each remain as a tooth; the hole
        // comes last.
        Line(g, 32, 32, 32 + 19 * std::cos(a), 32 + 19 * std::sin(a), 7, kGlyph);
    }
    g.FillCircle(32, 32, 14, kGlyph);
    g.FillCircle(32, 32, 6, kDisc);
}

void GlyphList(CImage& g) {
    for (int i = 0; i < 4; ++i) {
        g.FillCircle(19, 19 + i * 9.0f, 2.5f, kGlyph);
        Rect(g, 25, 17 + i * 9.0f, 47, 21 + i * 9.0f, kGlyph);
    }
}

void GlyphArrowBack(CImage& g) { g.FillPolygon({14, 32, 30, 18, 30, 27, 48, 27, 48, 37, 30, 37, 30, 46}, kGlyph); }

void GlyphDoor(CImage& g) {
    Rect(g, 18, 14, 40, 50, kGlyph);
    Rect(g, 22, 18, 36, 50, kDark);
    g.FillPolygon({36, 32, 48, 22, 48, 42}, kGlyph);
}

// The upper arrow points left and the lower one right. Their heads overlap in height (y 14 to 34
// and 30 to 50) but lie at opposite ends, x 14 to 26 and 38 to 50, so the two shapes do not touch.
void GlyphSwap(CImage& g) {
    g.FillPolygon({14, 24, 26, 14, 26, 20, 48, 20, 48, 28, 26, 28, 26, 34}, kGlyph);
    g.FillPolygon({50, 40, 38, 30, 38, 36, 16, 36, 16, 44, 38, 44, 38, 50}, kGlyph);
}

void GlyphDollar(CImage& g, SColour c) {
    Ring(g, 32, 25, 9, 4, c, kDisc);
    Ring(g, 32, 39, 9, 4, c, kDisc);
    Rect(g, 23, 25, 32, 32, kDisc);
    Rect(g, 32, 32, 41, 39, kDisc);
    Rect(g, 30, 10, 34, 54, c);
}

void GlyphPlusMinus(CImage& g, bool plus) {
    GlyphDollar(g, kGlyph);
    g.FillCircle(48, 48, 10, plus ? kGreen : kRed);
    // The horizontal bar serves both signs; a plus only adds the upright one.
    Rect(g, 42, 46, 54, 50, kGlyph);
    if (plus) Rect(g, 46, 42, 50, 54, kGlyph);
}

// An engine block seen from the side: three cylinders on a crankcase, a pulley at the front; the
// level as dots below.
void GlyphEngine(CImage& g, int level) {
    for (int i = 0; i < 3; ++i) Rect(g, 20 + i * 9.0f, 14, 27 + i * 9.0f, 26, kGlyph);
    // Starts one pixel above the cylinders' lower ends at y 26, so no gap shows between them and
    // the block.
    Rect(g, 17, 25, 48, 29, kGlyph);
    g.FillPolygon({17, 29, 48, 29, 45, 41, 20, 41}, kGlyph);
    g.FillCircle(14, 33, 5, kGlyph);
    g.FillCircle(14, 33, 2, kDisc);
    // Level 0 draws no dots, which gives the plain engine for the tuning entry. Level 3 puts them
    // at x 20, 27 and 34.
    for (int i = 0; i < level; ++i) g.FillCircle(20 + i * 7.0f, 48, 2.5f, kRim);
}

void GlyphBrake(CImage& g, int level) {
    Ring(g, 32, 32, 18, 5, kGlyph, kDisc);
    g.FillCircle(32, 32, 5, kGlyph);
    g.FillPolygon({16, 18, 26, 12, 22, 26}, kRed);
    for (int i = 0; i < level; ++i) g.FillCircle(26 + i * 6.0f, 44, 2.2f, kGlyph);
}

void GlyphSpring(CImage& g, int level) {
    Rect(g, 18, 12, 46, 16, kGlyph);
    Rect(g, 18, 48, 46, 52, kGlyph);
    // Four parallel strokes, each falling 4 pixels from left to right and set 8 apart, stand for
    // the coils. They run from y 18 to 46, between the two end plates.
    for (int i = 0; i < 4; ++i) Line(g, 20, 18 + i * 8.0f, 44, 22 + i * 8.0f, 3.5f, kGlyph);
    for (int i = 0; i < level; ++i) g.FillCircle(14, 22 + i * 9.0f, 2.5f, kRim);
}

void GlyphBrush(CImage& g) {
    Line(g, 20, 46, 40, 22, 5, kGlyph);
    g.FillPolygon({38, 18, 48, 14, 46, 26, 40, 28}, SColour{230, 90, 70, 255});
    g.FillCircle(18, 48, 5, SColour{80, 150, 230, 255});
}

void GlyphSkin(CImage& g, int skin) {
    static const SColour kBody[3] = {{196, 60, 48, 255}, {60, 120, 200, 255}, {230, 180, 40, 255}};
    // The skin is used directly as an index with no range check, so it must be 0 to 2. The file
    // names count from 1: menu_ico_skin_1.tga is skin 0.
    Rect(g, 12, 24, 40, 42, kBody[skin]);
    Rect(g, 40, 28, 52, 42, kGlyph);
    Rect(g, 43, 30, 50, 35, kDark);
    // The markings add up: skin 0 is plain, skin 1 has the light stripe, and skin 2 has the stripe
    // with three dark wedges drawn across it.
    if (skin >= 1) Rect(g, 12, 32, 40, 35, kGlyph);
    if (skin == 2)
        for (int i = 0; i < 3; ++i) g.FillPolygon({16 + i * 8.0f, 26, 20 + i * 8.0f, 26, 16 + i * 8.0f, 40}, kDark);
    // The wheels come after the body because they overlap its lower edge: they begin at y 39 and
    // the body ends at 42.
    g.FillCircle(20, 44, 5, kDark);
    g.FillCircle(46, 44, 5, kDark);
}

void GlyphScreen(CImage& g) {
    Rect(g, 14, 16, 50, 42, kGlyph);
    Rect(g, 18, 20, 46, 38, SColour{70, 120, 160, 255});
    g.FillPolygon({18, 38, 28, 27, 36, 34, 40, 30, 46, 38}, SColour{60, 140, 80, 255});
    Rect(g, 28, 42, 36, 48, kGlyph);
    Rect(g, 22, 48, 42, 51, kGlyph);
}

void GlyphSpeaker(CImage& g) {
    g.FillPolygon({14, 26, 22, 26, 32, 16, 32, 48, 22, 38, 14, 38}, kGlyph);
    // Each sound wave is two strokes meeting in a point at y 32. The outer one is taller: the
    // first spans y 22 to 42, the second y 19 to 45.
    for (int i = 0; i < 2; ++i) {
        Line(g, 38 + i * 6.0f, 22 - i * 3.0f, 42 + i * 6.0f, 32, 3, kGlyph);
        Line(g, 42 + i * 6.0f, 32, 38 + i * 6.0f, 42 + i * 3.0f, 3, kGlyph);
    }
}

void GlyphKeys(CImage& g) {
    // Keys of 11 pixels at a spacing of 13, so the two rows of three cover x 13 to 50 and y 20 to
    // 44, just above the long key at y 46.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) Rect(g, 13 + c * 13.0f, 20 + r * 13.0f, 24 + c * 13.0f, 31 + r * 13.0f, kGlyph);
    Rect(g, 19, 46, 45, 50, kGlyph);
}

void GlyphWheel(CImage& g) {
    // The ring comes first because its inner disc would wipe out the spokes.
    Ring(g, 32, 32, 19, 5, kGlyph, kDisc);
    Line(g, 14, 32, 50, 32, 5, kGlyph);
    Line(g, 32, 32, 32, 50, 5, kGlyph);
    g.FillCircle(32, 32, 6, kGlyph);
}

// A plain function pointer. The lambdas passed to Icon convert to it because they capture nothing;
// they are how glyphs with a level, skin or sign argument get that argument fixed. A lambda with a
// capture would not compile here.
typedef void (*Glyph)(CImage&);

// Glyphs that paint holes in kDisc match only the default disc; passing another colour here would
// leave those holes visible as patches.
bool Icon(CDataDir& dir, const char* name, Glyph glyph, SColour disc = kDisc) {
    CImage img = Badge(disc);
    glyph(img);
    return Tga(dir, name, img);
}

// A bought upgrade shows a lighter badge and a tick.
bool Upgrade(CDataDir& dir, const std::string& base, const char* boughtSuffix, void (*glyph)(CImage&, int)) {
    // The results are joined with &=, which still evaluates its right side after a failure. One
    // failed write therefore makes the result false but does not keep the remaining pictures from
    // being written.
    bool ok = true;
    for (int level = 1; level <= 3; ++level) {
        CImage offer = Badge();
        glyph(offer, level);
        ok &= Tga(dir, base + std::to_string(level) + ".tga", offer);
        CImage bought = Badge(kDiscLight);
        glyph(bought, level);
        // The tick's own dark ground, laid over the finished glyph at the lower right. The two
        // green strokes meet at (48, 55), the lowest point of the tick.
        bought.FillCircle(50, 50, 10, kDark);
        Line(bought, 44, 50, 48, 55, 3, kGreen);
        Line(bought, 48, 55, 56, 45, 3, kGreen);
        ok &= Tga(dir, base + std::to_string(level) + boughtSuffix + ".tga", bought);
    }
    return ok;
}

// The small panel icons (drawn at 22 pixels): plain glyphs on a clear ground.
bool PanelIcons(CDataDir& dir) {
    bool ok = true;
    CImage profile(32, 32, kClear);
    profile.FillCircle(16, 10, 6, kGlyph);
    profile.FillPolygon({4, 30, 8, 19, 16, 16, 24, 19, 28, 30}, kGlyph);
    ok &= Tga(dir, "menu_ico2_profil.tga", profile);
    CImage money(32, 32, kClear);
    Ring(money, 16, 11, 6, 3, kGlyph, kClear);
    Ring(money, 16, 21, 6, 3, kGlyph, kClear);
    Rect(money, 10, 11, 16, 16, kClear);
    Rect(money, 16, 16, 22, 21, kClear);
    Rect(money, 14.5f, 2, 17.5f, 30, kGlyph);
    ok &= Tga(dir, "menu_ico2_kasa.tga", money);
    static const char* const kNames[3] = {"menu_ico2_easy.tga", "menu_ico2_normal.tga", "menu_ico2_hard.tga"};
    for (int d = 0; d < 3; ++d) {
        CImage img(32, 32, kClear);
        for (int b = 0; b < 3; ++b) {
            // Three bars of height 8, 15 and 22 standing on y 30.
            const float h = 8.0f + 7.0f * b;
            // Bars up to the difficulty's index are solid and the others faint, so easy (0) lights
            // one bar, normal two and hard three. The faint colour is kGlyph with alpha 70 and has
            // to follow it if kGlyph changes.
            SColour c = b <= d ? kGlyph : SColour{236, 232, 214, 70};
            Rect(img, 3 + b * 10.0f, 30 - h, 10 + b * 10.0f, 30, c);
        }
        ok &= Tga(dir, kNames[d], img);
    }
    return ok;
}

// A city map: land, water, parks and a grid of streets, different for each city.
bool CityMap(CDataDir& dir, int city) {
    const int n = 512;
    CImage img(n, n, SColour{196, 188, 164, 255});
    // The seed depends only on the city's number, so each city gets its own sequence and nothing
    // varies with the time of the run.
    CRandom rng(0x43495459u + static_cast<uint64_t>(city));
    // The river or coast.
    std::vector<float> water;
    // The upper shore lies around y 80, 220 or 360 for cities 0, 1 and 2. Its 17 points are 32
    // apart and so reach from x 0 to exactly 512, the full width.
    const float base = 80.0f + 140.0f * city;
    for (int i = 0; i <= 16; ++i) {
        water.push_back(i * 32.0f);
        water.push_back(base + 40.0f * std::sin(i * 0.7f + city));
    }
    // The lower shore is added from right to left, continuing where the upper one ended, so the
    // points form one closed band. Adding it from left to right would make the outline cross
    // itself.
    for (int i = 16; i >= 0; --i) {
        water.push_back(i * 32.0f);
        water.push_back(base + 60.0f + 30.0f * std::sin(i * 0.5f + city * 2.0f));
    }
    img.FillPolygon(water, SColour{92, 140, 178, 255});
    for (int i = 0; i < 6; ++i) {
        // The separate declarations fix the order of the random draws: x, y, then the radius. One
        // draw more or less would move the parks that follow. With centres from 40 to 470 and a
        // radius of at most 40, parks stay within the 512 pixels.
        const float x = rng.Range(40, 470), y = rng.Range(40, 470);
        img.FillCircle(x, y, rng.Range(18, 40), SColour{128, 168, 98, 255});
    }
    // The block size sets the cities apart: 48, 56 or 64 pixels between streets. The streets are
    // drawn after the water and the parks, so they cross both unbroken.
    const int step = 48 + 8 * city;
    for (int x = 20; x < n; x += step)
        Rect(img, static_cast<float>(x), 0, x + 5.0f, static_cast<float>(n), SColour{238, 232, 214, 255});
    for (int y = 30; y < n; y += step)
        Rect(img, 0, static_cast<float>(y), static_cast<float>(n), y + 5.0f, SColour{238, 232, 214, 255});
    // The main road runs from the left edge at about y 461 up to the right edge at about y 77. The
    // frame drawn next covers its ends and those of the streets.
    Line(img, 0, n * 0.9f, static_cast<float>(n), n * 0.15f, 10, SColour{250, 210, 120, 255});
    // Frame.
    Rect(img, 0, 0, static_cast<float>(n), 6, kDark);
    Rect(img, 0, n - 6.0f, static_cast<float>(n), static_cast<float>(n), kDark);
    Rect(img, 0, 0, 6, static_cast<float>(n), kDark);
    Rect(img, n - 6.0f, 0, static_cast<float>(n), static_cast<float>(n), kDark);
    // Cities count from 0 in the code but from 1 in the file names.
    return Tga(dir, "mapa_miasto" + std::to_string(city + 1) + ".tga", img);
}

// A map pin: a white rimmed square the pin's colour tints, with a glyph of the place.
bool Pin(CDataDir& dir, const char* name, int kind) {
    CImage img(48, 48, kClear);
    img.FillCircle(24, 24, 22, SColour{20, 20, 20, 220});
    // Leaves a dark rim 3 pixels wide. The details inside the glyphs below use the same white, so
    // they read as holes and take the same tint as the pin.
    img.FillCircle(24, 24, 19, SColour{255, 255, 255, 255});
    const SColour g{30, 30, 30, 255};
    // The kind is the position of the file name in kPins, so the cases and that table must keep
    // the same order. Kind 6, the last name, is the one that reaches the default branch.
    switch (kind) {
    case 0:  // workshop: a wrench
        Line(img, 14, 34, 28, 18, 5, g);
        img.FillCircle(30, 16, 6, g);
        img.FillCircle(33, 13, 3, SColour{255, 255, 255, 255});
        break;
    case 1:  // garage
        img.FillPolygon({10, 24, 24, 12, 38, 24}, g);
        Rect(img, 13, 24, 35, 36, g);
        Rect(img, 17, 27, 31, 36, SColour{255, 255, 255, 255});
        break;
    case 2:  // headquarters: a tall building
        Rect(img, 16, 10, 32, 38, g);
        for (int i = 0; i < 4; ++i) Rect(img, 19, 13 + i * 6.0f, 29, 16 + i * 6.0f, SColour{255, 255, 255, 255});
        break;
    case 3:  // building site: a crane
        Rect(img, 14, 12, 18, 38, g);
        Rect(img, 14, 12, 38, 16, g);
        Line(img, 34, 16, 34, 28, 2, g);
        Rect(img, 30, 28, 38, 33, g);
        break;
    case 4:  // refinery: tanks and a stack
        img.FillCircle(18, 30, 8, g);
        img.FillCircle(31, 31, 7, g);
        Rect(img, 30, 10, 34, 26, g);
        break;
    case 5:  // dump: a heap
        img.FillPolygon({8, 36, 18, 20, 26, 26, 32, 18, 40, 36}, g);
        break;
    default:  // food plant: a factory roof
        img.FillPolygon({10, 36, 10, 22, 18, 28, 18, 22, 26, 28, 26, 22, 34, 28, 34, 12, 38, 12, 38, 36}, g);
        break;
    }
    return Tga(dir, name, img);
}

bool Arrow(CDataDir& dir, const char* name, bool left) {
    CImage img(64, 64, kClear);
    // Mirrors one outline about the middle at x 32. For the left arrow the tip is at 32 - 22 = 10
    // and the shaft ends at 58; for the right one they are at 54 and 6. Mirroring also reverses
    // the direction of the outline, so the fill has to accept either.
    const float a = left ? 1.0f : -1.0f, c = 32.0f;
    img.FillPolygon(
        {c - a * 22, 32, c + a * 14, 8, c + a * 14, 22, c + a * 26, 22, c + a * 26, 42, c + a * 14, 42, c + a * 14, 56},
        SColour{255, 255, 255, 255});
    return Tga(dir, name, img);
}

bool Logo(CDataDir& dir) {
    // Drawn 192 x 96: a rim, a road sweeping to the horizon and a bold "K2" mark.
    CImage img(256, 128, kClear);
    // The later layers rely on this order: plate, rim strips at its top and bottom, road, road
    // markings, then the letters on top.
    img.FillPolygon({8, 16, 248, 16, 236, 112, 20, 112}, SColour{24, 34, 46, 230});
    img.FillPolygon({8, 16, 248, 16, 247, 22, 9, 22}, kRim);
    img.FillPolygon({20, 106, 236, 106, 236, 112, 20, 112}, kRim);
    img.FillPolygon({120, 40, 136, 40, 200, 106, 56, 106}, SColour{70, 74, 84, 255});
    for (int i = 0; i < 4; ++i) {
        // The dashes start at y 44, 59.5, 75 and 90.5 and grow from 3 to 6 pixels wide, which
        // makes the road seem to come nearer.
        const float t = i / 4.0f, y0 = 44 + t * 62, y1 = y0 + 8;
        Rect(img, 126.5f - t * 2, y0, 129.5f + t * 2, y1, SColour{240, 220, 150, 255});
    }
    // "K"
    Rect(img, 30, 34, 44, 96, kGlyph);
    img.FillPolygon({44, 62, 76, 34, 94, 34, 54, 68}, kGlyph);
    img.FillPolygon({52, 62, 94, 96, 76, 96, 44, 70}, kGlyph);
    // "2"
    Ring(img, 190, 52, 20, 12, kGlyph, kClear);
    Rect(img, 166, 52, 190, 76, kClear);
    img.FillPolygon({198, 64, 210, 70, 180, 86, 214, 86, 214, 96, 164, 96, 164, 86}, kGlyph);
    return Tga(dir, "kestrin2_logo.tga", img);
}

bool Frame(CDataDir& dir) {
    // Drawn over the whole screen: dark bands at the top and bottom that fade into the showroom.
    CImage img(256, 256, kClear);
    for (int y = 0; y < 256; ++y) {
        // The alpha depends on the row alone. It falls from 200 at y 0 to 5 at y 39, is 0 from 40
        // to 196, then rises by 4 a row. The last row would reach 236 and is held at 230. Set
        // stores these values pixel by pixel.
        int a = 0;
        if (y < 40) a = 200 - y * 5;
        if (y > 196) a = (y - 196) * 4;
        if (a < 0) a = 0;
        if (a > 230) a = 230;
        for (int x = 0; x < 256; ++x) img.Set(x, y, SColour{8, 12, 18, static_cast<uint8_t>(a)});
    }
    return Tga(dir, "menu_czarne.tga", img);
}

bool Plain(CDataDir& dir) {
    bool ok = true;
    CImage black(8, 8, SColour{0, 0, 0, 255});
    ok &= Tga(dir, "czarne.tga", black);
    CImage cursor(64, 64, kClear);
    // The same pointer twice, dark and then a smaller white one inside it, so the dark edge keeps
    // the cursor visible on light and dark grounds.
    cursor.FillPolygon({4, 2, 4, 50, 16, 38, 26, 60, 34, 56, 24, 36, 42, 36}, SColour{10, 10, 10, 255});
    cursor.FillPolygon({8, 10, 8, 40, 17, 31, 27, 52, 29, 51, 19, 31, 32, 31}, SColour{255, 255, 255, 255});
    ok &= Tga(dir, "hud_kursor.tga", cursor);
    CImage bar(64, 16, kClear);
    Rect(bar, 0, 4, 64, 12, SColour{20, 24, 30, 220});
    Rect(bar, 1, 6, 63, 10, SColour{92, 145, 174, 255});
    ok &= Tga(dir, "hud_menu_slider_bar.tga", bar);
    CImage knob(32, 32, kClear);
    knob.FillCircle(16, 16, 14, SColour{20, 20, 20, 255});
    knob.FillCircle(16, 16, 12, kRim);
    knob.FillCircle(14, 13, 5, SColour{255, 240, 170, 255});
    ok &= Tga(dir, "hud_menu_slider.tga", knob);
    return ok;
}

// The profiles backdrop (shown at the screen's height, 1600/1024 as wide): a panel for the list.
bool ProfilesPicture(CDataDir& dir) {
    CImage img(800, 512);
    img.VerticalGradient(0, 512, SColour{18, 28, 40}, SColour{6, 8, 12});
    // The lines lean 300 pixels to the right over the full height. Several begin or end outside
    // the picture, so this depends on the fill clipping to it.
    for (int i = 0; i < 40; ++i) Line(img, i * 24.0f - 200, 512, i * 24.0f + 100, 0, 1.5f, SColour{30, 44, 58, 255});
    // The panel behind the rows and their load and delete items: x 180..1000, y 120..600 of a 4:3
    // screen, which shows this picture 1.5 times as large with 88 pixels cut off at each side.
    const float left = 179, right = 725, top = 80, bottom = 400;
    img.FillPolygon({left, top, right, top, right, bottom, left, bottom}, SColour{0, 0, 0, 140});
    Rect(img, left, top, right, top + 3, kRim);
    Rect(img, left, bottom - 3, right, bottom, kRim);
    // A 24-bit bitmap holds no alpha, so the panel's translucency has to be part of the colours
    // before this point.
    return dir.Write("misc\\hud\\hud_menu.bmp", EncodeBmp24(img));
}

// The results screen's backdrops, shown at the screen's size: a panel behind the four result lines
// and the three items (y 380..630 of the 1024 x 768 layout), its rim in the ending's colour.
bool ResultPicture(CDataDir& dir, const char* file, SColour top, SColour bottom, SColour rim) {
    CImage img(512, 384);
    img.VerticalGradient(0, 384, top, bottom);
    // Rays fan out from (256, 96) to points 24 apart along the top edge, from x -20 to 532. They
    // take the rim's colour but their own low alpha, so the ending's colour only tints the
    // background.
    for (int i = 0; i < 24; ++i) Line(img, 256, 96, i * 24.0f - 20, 0, 2.0f, SColour{rim.r, rim.g, rim.b, 40});
    // Half the size of the 1024 x 768 layout: y 380 and 630 become 190 and 315, and x 128 to 384
    // stands for 256 to 768 there.
    const float left = 128, right = 384, upper = 190, lower = 315;
    img.FillPolygon({left, upper, right, upper, right, lower, left, lower}, SColour{0, 0, 0, 170});
    Rect(img, left, upper, right, upper + 2, rim);
    Rect(img, left, lower - 2, right, lower, rim);
    return dir.Write(file, EncodeBmp24(img));
}

bool ResultPictures(CDataDir& dir) {
    bool ok = ResultPicture(dir, "misc\\hud\\hud_menu_sukces.bmp", SColour{40, 52, 90, 255}, SColour{8, 10, 20, 255}, kRim);
    ok &= ResultPicture(dir, "misc\\hud\\hud_menu_porazka.bmp", SColour{70, 40, 36, 255}, SColour{14, 8, 8, 255},
                        SColour{150, 150, 150, 255});
    ok &= ResultPicture(dir, "misc\\hud\\hud_menu_policja.bmp", SColour{24, 30, 80, 255}, SColour{6, 6, 16, 255},
                        SColour{220, 40, 40, 255});
    return ok;
}

bool IntroPicture(CDataDir& dir) {
    CImage img(800, 512);
    // The two gradients meet at y 300, the horizon: sky above, ground below. The road starts on
    // that same row, 80 pixels wide, and opens to 480 at the bottom, so the three must move
    // together.
    img.VerticalGradient(0, 300, SColour{30, 44, 90}, SColour{230, 140, 70});
    img.VerticalGradient(300, 512, SColour{40, 36, 40}, SColour{10, 10, 12});
    img.FillPolygon({360, 300, 440, 300, 640, 512, 160, 512}, SColour{64, 64, 70, 255});
    // Towards the viewer the dashes grow from 8 x 20 to 56 x 36 pixels; the last one ends at y
    // 506, just above the picture's lower edge.
    for (int i = 0; i < 5; ++i)
        Rect(img, 396.0f - i * 6, 310.0f + i * 40, 404.0f + i * 6, 330.0f + i * 44, SColour{230, 210, 150, 255});
    return dir.Write("misc\\loading\\intro.bmp", EncodeBmp24(img));
}

}

bool GenerateMenuPictures(CDataDir& dir) {
    // Joined with &&, so here the first failure skips the rest of this line. The steps below use
    // &= and run in any case; the final result is still false.
    bool ok = Plain(dir) && Frame(dir) && Logo(dir) && PanelIcons(dir) && ProfilesPicture(dir) && IntroPicture(dir);
    ok &= ResultPictures(dir);
    ok &= Arrow(dir, "menu_strzalka_lewo.tga", true);
    ok &= Arrow(dir, "menu_strzalka_prawo.tga", false);
    ok &= Icon(dir, "menu_ico_wroc.tga", GlyphArrowBack);
    ok &= Icon(dir, "menu_ico_wyjdz.tga", GlyphDoor);
    ok &= Icon(dir, "menu_ico_wyscig.tga", GlyphFlag);
    ok &= Icon(dir, "menu_ico_garaz.tga", GlyphGarage);
    ok &= Icon(dir, "menu_ico_warsztat.tga", GlyphWrench);
    ok &= Icon(dir, "menu_ico_achievements.tga", GlyphStar);
    ok &= Icon(dir, "menu_ico_profile.tga", GlyphPerson);
    ok &= Icon(dir, "menu_ico_opcje.tga", GlyphGear);
    ok &= Icon(dir, "menu_ico_tworcy.tga", GlyphList);
    ok &= Icon(dir, "menu_ico_zamien.tga", GlyphSwap);
    ok &= Icon(dir, "menu_ico_kup.tga", [](CImage& g) { GlyphPlusMinus(g, true); });
    ok &= Icon(dir, "menu_ico_sprzedaj.tga", [](CImage& g) { GlyphPlusMinus(g, false); });
    ok &= Icon(dir, "menu_ico_naprawa.tga", GlyphWrench);
    ok &= Icon(dir, "menu_ico_tuning.tga", GlyphGear);
    // Level 0 gives the symbol without dots; the dotted versions come from the Upgrade calls
    // below.
    ok &= Icon(dir, "menu_ico_tuning_silnik.tga", [](CImage& g) { GlyphEngine(g, 0); });
    ok &= Icon(dir, "menu_ico_tuning_hamulce.tga", [](CImage& g) { GlyphBrake(g, 0); });
    ok &= Icon(dir, "menu_ico_tuning_zawieszenie.tga", [](CImage& g) { GlyphSpring(g, 0); });
    ok &= Icon(dir, "menu_ico_tuning_kolor.tga", GlyphBrush);
    ok &= Icon(dir, "menu_ico_tuning_skin.tga", [](CImage& g) { GlyphSkin(g, 1); });
    ok &= Upgrade(dir, "menu_ico_silnik_v", "_kupiony", GlyphEngine);
    ok &= Upgrade(dir, "menu_ico_hamulce_v", "_kupione", GlyphBrake);
    ok &= Upgrade(dir, "menu_ico_zawieszenie_v", "_kupione", GlyphSpring);
    ok &= Icon(dir, "menu_ico_skin_1.tga", [](CImage& g) { GlyphSkin(g, 0); });
    ok &= Icon(dir, "menu_ico_skin_2.tga", [](CImage& g) { GlyphSkin(g, 1); });
    ok &= Icon(dir, "menu_ico_skin_3.tga", [](CImage& g) { GlyphSkin(g, 2); });
    ok &= Icon(dir, "menu_ico_opcje_video.tga", GlyphScreen);
    ok &= Icon(dir, "menu_ico_opcje_dzwiek.tga", GlyphSpeaker);
    ok &= Icon(dir, "menu_ico_opcje_controls.tga", GlyphKeys);
    ok &= Icon(dir, "menu_ico_opcje_gry.tga", GlyphWheel);
    for (int city = 0; city < 3; ++city) ok &= CityMap(dir, city);
    static const char* const kPins[7] = {"mapa_ico_warsztat.tga",   "mapa_ico_garaz.tga",     "mapa_ico_centrala.tga",
                                         "mapa_ico_budowlany.tga",  "mapa_ico_rafineria.tga", "mapa_ico_wysypisko.tga",
                                         "mapa_ico_przetwornia.tga"};
    // The index picks both the file name and the glyph in Pin.
    for (int i = 0; i < 7; ++i) ok &= Pin(dir, kPins[i], i);
    return ok;
}

}
