#pragma once
// Test seam of the movie player; never included by the system's code.
#include <cstdint>

namespace mci {

// What the last play command did.
struct SPlayReport {
    int iFramesDecoded = 0;
    int iFramesShown = 0;  // drawn in the main window and swapped
    int iScreenWidth = 0;  // the window's size while the movie played
    int iScreenHeight = 0;
    // The picture in the last frame shown, 0xAARRGGBB, at the horizontal middle of the screen a
    // quarter of its height from the top and from the bottom (0 when nothing was shown).
    uint32_t dwUpperColour = 0;
    uint32_t dwLowerColour = 0;
};

const SPlayReport& LastPlayReport();

}
