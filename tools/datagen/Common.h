#pragma once
// Shared helpers of the sample-data generator: the output directory, a deterministic random
// generator, an RGBA picture with a few drawing primitives, and writers for the binary formats.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace datagen {

typedef std::vector<uint8_t> Bytes;

// The data directory a run writes into. A file is written only when its bytes differ from what is
// on disk, so a build that changes nothing leaves every file (and its time stamp) alone. Each file
// has one owner: writing a name again with other bytes in the same run is refused, since the run's
// result would then depend on the order of the steps.
class CDataDir {
public:
    explicit CDataDir(std::filesystem::path root);

    // relPath as the data names it ("misc\loading\loading.bmp"); folders are created as needed.
    // False (with a message on stderr) when the file cannot be written or was written before in this
    // run with other bytes.
    bool Write(const std::string& relPath, const Bytes& bytes);
    // The disk path of a data name.
    std::filesystem::path PathOf(const std::string& relPath) const;

    const std::filesystem::path& Root() const { return m_root; }
    int FilesWritten() const { return m_iWritten; }
    int FilesUnchanged() const { return m_iUnchanged; }

private:
    void DropMeshCaches(const std::string& key) const;

    std::filesystem::path m_root;
    // Names written in this run (lower case, forward slashes) and a hash of their bytes.
    std::map<std::string, uint64_t> m_written;
    int m_iWritten = 0;
    int m_iUnchanged = 0;
};

// A small PCG32 generator: the same seed gives the same sequence on every platform and compiler
// (the standard library's distributions do not promise that).
class CRandom {
public:
    explicit CRandom(uint64_t seed);
    uint32_t Next();
    // Uniform in [0, 1).
    float Unit();
    // Uniform in [lo, hi).
    float Range(float lo, float hi);
    // Uniform integer in [lo, hi]; lo when hi < lo.
    int Int(int lo, int hi);

private:
    uint64_t m_state = 0;
};

struct SColour {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Linear blend of two colours, t in [0, 1].
SColour Mix(SColour from, SColour to, float t);

// The game multiplies a truck's body and cargo-box textures by the truck's paint colour, so those
// keep the model's own colour only as a light tint: a saturated texture times a paint of another
// hue would come out near black.
SColour Paintable(SColour c);

// An RGBA picture, rows from the top; drawing clips to the picture. Rectangles and gradients
// replace pixels, circles and polygons blend over them by their alpha.
class CImage {
public:
    CImage(int width, int height, SColour fill = SColour{});

    int Width() const { return m_iWidth; }
    int Height() const { return m_iHeight; }
    const std::vector<uint8_t>& Rgba() const { return m_rgba; }

    SColour Get(int x, int y) const;
    void Set(int x, int y, SColour c);
    // Blends c over the pixel by c.a.
    void Blend(int x, int y, SColour c);
    void FillRect(int x0, int y0, int x1, int y1, SColour c);  // x1, y1 exclusive
    void FillCircle(float cx, float cy, float radius, SColour c);
    // A polygon given as x, y pairs, filled by the even-odd rule at pixel centres.
    void FillPolygon(const std::vector<float>& xy, SColour c);
    // Vertical gradient over rows y0 to y1 (exclusive) from top to bottom colour.
    void VerticalGradient(int y0, int y1, SColour top, SColour bottom);

private:
    int m_iWidth;
    int m_iHeight;
    std::vector<uint8_t> m_rgba;
};

// Little-endian field-by-field writer of binary files.
class CByteWriter {
public:
    void U8(uint32_t v);
    void U16(uint32_t v);
    void U32(uint32_t v);
    void I16(int32_t v);
    void Raw(const void* bytes, size_t size);
    void Text(const char* chars);  // the characters without a terminator
    const Bytes& Data() const { return m_bytes; }
    Bytes Take() { return std::move(m_bytes); }

private:
    Bytes m_bytes;
};

// Uncompressed true-colour TGA, rows stored bottom up: 32 bits with alpha, or 24 bits.
Bytes EncodeTga(const CImage& image, bool withAlpha);
// Uncompressed 24-bit BMP (BGR rows bottom up, padded to four bytes).
Bytes EncodeBmp24(const CImage& image);
// PCM 16-bit WAV; samples interleaved by channel.
Bytes EncodeWav16(const std::vector<int16_t>& samples, int channels, int sampleRate);

}
