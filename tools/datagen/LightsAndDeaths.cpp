// The sample race world's lamps and breakable things: the gate reflector's spot texture, a lamp post
// with the paved lay-by beside it, a stack of crates and the broken crates that replace it when it is
// smashed.
#include <cmath>

#include "tools/datagen/Steps.h"
#include "tools/datagen/XMesh.h"

namespace datagen {

namespace {

// A soft round spot: white in the middle, fading to black at the rim.
CImage Spot() {
    const int size = 64;
    CImage image(size, size, SColour{0, 0, 0, 255});
    const float centre = (size - 1) * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float r = std::sqrt((x - centre) * (x - centre) + (y - centre) * (y - centre)) / centre;
            const float t = r >= 1.0f ? 0.0f : (1.0f - r * r);
            const uint8_t v = static_cast<uint8_t>(255.0f * t);
            image.Set(x, y, SColour{v, v, v, 255});
        }
    return image;
}

// A post with an arm and a lamp head 9 units up, its foot at the origin.
SMesh LampPost() {
    SMesh m;
    m.textures = {"opona.tga", "bialy.tga"};
    Box(m, -0.15f, 0.0f, -0.15f, 0.15f, 9.0f, 0.15f, 0, 1.0f);
    Box(m, -0.1f, 8.7f, 0.0f, 0.1f, 8.9f, 1.6f, 0, 1.0f);
    Box(m, -0.35f, 8.3f, 1.2f, 0.35f, 8.7f, 1.9f, 1, 1.0f);
    return m;
}

// Three crates stacked by the road, standing on the origin.
SMesh CrateStack() {
    SMesh m;
    m.textures = {"skrzynia.tga"};
    Box(m, -1.4f, 0.0f, -0.7f, 0.0f, 1.4f, 0.7f, 0, 1.4f);
    Box(m, 0.1f, 0.0f, -0.7f, 1.5f, 1.4f, 0.7f, 0, 1.4f);
    Box(m, -0.6f, 1.4f, -0.6f, 0.7f, 2.7f, 0.6f, 0, 1.3f);
    return m;
}

// What is left of the stack: boards lying flat and one crate knocked over.
SMesh BrokenCrates() {
    SMesh m;
    m.textures = {"skrzynia.tga"};
    Box(m, -2.2f, 0.0f, -1.0f, -0.4f, 0.15f, -0.6f, 0, 1.4f);
    Box(m, -0.8f, 0.0f, 0.5f, 1.2f, 0.12f, 0.9f, 0, 1.4f);
    Box(m, 0.6f, 0.0f, -1.3f, 2.4f, 0.15f, -0.95f, 0, 1.4f);
    Box(m, -0.5f, 0.0f, -0.4f, 0.8f, 0.9f, 0.4f, 0, 1.3f);
    return m;
}

}  // namespace

bool GenerateLightsAndBreakables(CDataDir& dir) {
    bool ok = dir.Write("projector_spot.tga", EncodeTga(Spot(), true));
    ok = dir.Write("prefabs\\budynki\\latarnia.x", EncodeX(LampPost())) && ok;
    ok = dir.Write("prefabs\\budynki\\skrzynie.x", EncodeX(CrateStack())) && ok;
    ok = dir.Write("prefabs\\budynki\\skrzynie_rozbite.x", EncodeX(BrokenCrates())) && ok;
    return ok;
}

}  // namespace datagen
