// "ludzik_b.tga": the sample person's second set of clothes, which the texture substitutes give to
// every other person of a world. The stripes lie where the person's mesh maps skin, shirt, trousers
// and shoes.
#include "tools/datagen/Steps.h"

namespace datagen {

bool GenerateTextureVariants(CDataDir& dir) {
    const SColour stripes[] = {{222, 178, 140, 255}, {236, 200, 52, 255}, {88, 92, 96, 255}, {120, 72, 36, 255}};
    CImage image(32, 32);
    for (int c = 0; c < 4; ++c) image.FillRect(c * 8, 0, c * 8 + 8, 32, stripes[c]);
    return dir.Write("ludzik_b.tga", EncodeTga(image, true));
}

}  // namespace datagen
