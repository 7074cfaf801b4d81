#pragma once
// Movie encoding of the generator, also used by the tests to make small movies of known frames.
#include <string>
#include <vector>

#include "tools/datagen/Common.h"

namespace datagen {

// Encodes the frames (all of one size, even width and height) as MPEG-4 Part 2 video in an AVI
// file at the given frame rate. Bit-exact: the same frames give the same bytes. False with a
// reason in error when FFmpeg refuses.
bool EncodeAviMovie(const std::vector<CImage>& frames, int framesPerSecond, Bytes& out, std::string& error);

}
