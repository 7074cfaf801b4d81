#pragma once
// Pixel formats of the device layer: sizes, how each reaches OpenGL, and conversions of rows to
// and from 32-bit ARGB (0xAARRGGBB), the common form of copies between formats.
#include <cstddef>
#include <cstdint>

#include "platform/d3d9/D3D9.h"

namespace d3d9impl {

struct FormatInfo {
    D3DFORMAT format;
    UINT bytes;  // per pixel, or per 4x4 block when compressed
    bool compressed;
    bool depth;
    int depthBits;
    int stencilBits;
    unsigned glInternal;  // sized internal format (the decoded one for compressed formats)
    unsigned glFormat;    // transfer format matching the Direct3D memory layout
    unsigned glType;
    unsigned swizzle[4];  // GL_RED.. / GL_ZERO / GL_ONE for r, g, b, a
};

// Null for a format the layer does not know.
const FormatInfo* InfoOf(D3DFORMAT format);
bool IsDxt(D3DFORMAT format);
UINT RowPitch(D3DFORMAT format, UINT width);
// Rows of memory (block rows for compressed formats).
UINT RowCount(D3DFORMAT format, UINT height);
size_t LevelBytes(D3DFORMAT format, UINT width, UINT height);

// One row of uncompressed pixels; false for formats without a colour meaning.
bool RowToArgb(D3DFORMAT format, const uint8_t* src, uint32_t* dst, UINT width);
bool RowFromArgb(D3DFORMAT format, const uint32_t* src, uint8_t* dst, UINT width);
// A whole DXT1/3/5 image into ARGB pixels (width x height).
void DecodeDxt(D3DFORMAT format, const uint8_t* data, UINT width, UINT height, uint32_t* dst);
// Any image of the format (pitch of its rows) into ARGB pixels; false for an unknown format.
bool ImageToArgb(D3DFORMAT format, const uint8_t* data, UINT pitch, UINT width, UINT height, uint32_t* dst);

}
