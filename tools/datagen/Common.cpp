/*
 * Turns generated pictures, samples and byte buffers into files below one root directory. Callers
 * draw into a CImage or collect samples, pass them to an Encode function that lays out header and
 * payload through a CByteWriter, and hand the resulting Bytes to CDataDir::Write. Write compares
 * them with what this run and the disk already hold before it touches a file. CRandom's integer
 * state makes a drawing repeatable as long as its calls keep their order. The drawing methods clip
 * to the picture, so shapes may reach past its edges.
 */
#include "tools/datagen/Common.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace datagen {

namespace {

bool SameAsOnDisk(const std::filesystem::path& path, const Bytes& bytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A missing file sets ec and so counts as different; comparing sizes first avoids reading a
    // file that cannot match.
    if (ec || size != bytes.size()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return old == bytes;
}

// Order-dependent hash with unsigned wraparound. Write keeps only this value per name, so two
// buffers with equal hashes count as the same content.
uint64_t HashOf(const Bytes& bytes) {
    uint64_t h = 1469598103934665603ULL;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ULL;
    return h ^ bytes.size();
}

// Tests the range before the cast, since converting an out-of-range float to uint8_t is undefined;
// in between it rounds to nearest, so 179.6 gives 180.
uint8_t Clamp8(float v) {
    if (v <= 0.0f) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v + 0.5f);
}

}

CDataDir::CDataDir(std::filesystem::path root) : m_root(std::move(root)) {}

std::filesystem::path CDataDir::PathOf(const std::string& relPath) const {
    std::string rel = relPath;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return m_root / rel;
}

// The name is claimed in m_written before the disk is touched, so it stays claimed even if the
// write then fails. Repeating a name with the same bytes passes the check and goes on to the disk
// comparison.
bool CDataDir::Write(const std::string& relPath, const Bytes& bytes) {
    const std::filesystem::path path = PathOf(relPath);
    std::string key = relPath;
    // Folds case and separators for the key only, so "Misc\A.tga" and "misc/a.tga" are one name
    // here, while the path on disk keeps the caller's case.
    for (char& c : key) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const uint64_t hash = HashOf(bytes);
    const auto [it, first] = m_written.emplace(key, hash);
    if (!first && it->second != hash) {
        std::fprintf(stderr, "kestrin_datagen: %s is written twice with different bytes\n", relPath.c_str());
        return false;
    }
    if (SameAsOnDisk(path, bytes)) {
        ++m_iUnchanged;
        return true;
    }
    std::error_code ec;
    // The error is not looked at here: if the folder is still missing, opening the file fails and
    // is reported below.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "kestrin_datagen: cannot write %s\n", path.string().c_str());
        return false;
    }
    ++m_iWritten;
    // The key is already lower case, so a mesh named ".X" matches too. An unchanged mesh returned
    // earlier and keeps its caches.
    if (key.size() > 2 && key.compare(key.size() - 2, 2, ".x") == 0) DropMeshCaches(key);
    return true;
}

// The game reads a mesh's prepared copy, cooked collision mesh and inertia tensor from "!opt" once
// they exist and never looks at the source again, so a mesh written anew takes its caches with it.
// They are named by the mesh's path with '_' for the separators and their own extension after it.
void CDataDir::DropMeshCaches(const std::string& key) const {
    // Drops the ".x" and flattens the path: "prefabs/samochody/truck.x" becomes
    // "prefabs_samochody_truck".
    std::string stem = key.substr(0, key.size() - 2);
    for (char& c : stem)
        if (c == '/') c = '_';
    // The iterator does not descend, so the nested folder is listed by itself. With ec passed, a
    // folder that does not exist yields no entries instead of throwing.
    for (const char* folder : {"!opt", "!opt/rigid_body_physics_parameters"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_root / folder, ec)) {
            std::string name = entry.path().filename().string();
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The dot must follow the stem directly, so "truck" does not take the caches of
            // "truck2" with it.
            if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 && name[stem.size()] == '.')
                std::filesystem::remove(entry.path(), ec);
        }
    }
}

CRandom::CRandom(uint64_t seed) {
    m_state = seed + 0x853c49e6748fea9bULL;
    // Discards one output to scramble the state. Next drops the low bits, so seeds 0 and 1 would
    // otherwise start with the same number.
    Next();
}

// The result is built from the state before the step: its top five bits choose how far the
// xorshifted word is rotated right.
uint32_t CRandom::Next() {
    const uint64_t old = m_state;
    m_state = old * 6364136223846793005ULL + 1442695040888963407ULL;
    const uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const uint32_t rot = static_cast<uint32_t>(old >> 59u);
    // The mask turns a left shift by 32, undefined for a 32-bit value, into 0 when rot is 0.
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

// Uses 24 bits because a float holds that many exactly; the largest result is 16777215/16777216,
// whereas a full 32-bit value could round up to 1.
float CRandom::Unit() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }

float CRandom::Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }

int CRandom::Int(int lo, int hi) {
    // Returns without drawing a number, so an empty or single-value range does not advance the
    // sequence.
    if (hi <= lo) return lo;
    // Computed in 64 bits because the full int range has 2^32 values, which would overflow int and
    // wrap to 0 in 32 bits.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
    return static_cast<int>(lo + static_cast<int64_t>(Next() % span));
}

SColour Mix(SColour from, SColour to, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto lerp = [t](uint8_t a, uint8_t b) { return Clamp8(a + (static_cast<float>(b) - a) * t); };
    return SColour{lerp(from.r, to.r), lerp(from.g, to.g), lerp(from.b, to.b), lerp(from.a, to.a)};
}

// Moves each channel 70% of the way to 240: (40, 140, 70) becomes (180, 210, 189). The target
// carries c's own alpha, so alpha stays unchanged.
SColour Paintable(SColour c) { return Mix(c, SColour{240, 240, 240, c.a}, 0.7f); }

CImage::CImage(int width, int height, SColour fill)
    : m_iWidth(std::max(width, 0)), m_iHeight(std::max(height, 0)),
      m_rgba(static_cast<size_t>(m_iWidth) * static_cast<size_t>(m_iHeight) * 4) {
    FillRect(0, 0, m_iWidth, m_iHeight, fill);
}

SColour CImage::Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_iWidth || y >= m_iHeight) return SColour{};
    const uint8_t* p = &m_rgba[(static_cast<size_t>(y) * m_iWidth + x) * 4];
    return SColour{p[0], p[1], p[2], p[3]};
}

void CImage::Set(int x, int y, SColour c) {
    if (x < 0 || y < 0 || x >= m_iWidth || y >= m_iHeight) return;
    uint8_t* p = &m_rgba[(static_cast<size_t>(y) * m_iWidth + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

void CImage::Blend(int x, int y, SColour c) {
    if (x < 0 || y < 0 || x >= m_iWidth || y >= m_iHeight) return;
    const SColour under = Get(x, y);
    SColour mixed = Mix(under, c, c.a / 255.0f);
    mixed.a = std::max(under.a, c.a);
    Set(x, y, mixed);
}

void CImage::FillRect(int x0, int y0, int x1, int y1, SColour c) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, m_iWidth);
    y1 = std::min(y1, m_iHeight);
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = &m_rgba[(static_cast<size_t>(y) * m_iWidth + x0) * 4];
        for (int x = x0; x < x1; ++x, p += 4) {
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
}

void CImage::FillCircle(float cx, float cy, float radius, SColour c) {
    const int y0 = static_cast<int>(std::floor(cy - radius));
    const int y1 = static_cast<int>(std::ceil(cy + radius));
    const int x0 = static_cast<int>(std::floor(cx - radius));
    const int x1 = static_cast<int>(std::ceil(cx + radius));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float dx = x + 0.5f - cx;
            const float dy = y + 0.5f - cy;
            if (dx * dx + dy * dy <= radius * radius) Blend(x, y, c);
        }
}

void CImage::FillPolygon(const std::vector<float>& xy, SColour c) {
    const size_t n = xy.size() / 2;
    if (n < 3) return;
    float minY = xy[1], maxY = xy[1];
    for (size_t i = 1; i < n; ++i) {
        minY = std::min(minY, xy[i * 2 + 1]);
        maxY = std::max(maxY, xy[i * 2 + 1]);
    }
    const int y0 = std::max(0, static_cast<int>(std::floor(minY)));
    const int y1 = std::min(m_iHeight - 1, static_cast<int>(std::ceil(maxY)));
    std::vector<float> crossings;
    for (int y = y0; y <= y1; ++y) {
        const float sy = y + 0.5f;
        crossings.clear();
        for (size_t i = 0; i < n; ++i) {
            const float ax = xy[i * 2], ay = xy[i * 2 + 1];
            const float bx = xy[((i + 1) % n) * 2], by = xy[((i + 1) % n) * 2 + 1];
            if ((ay <= sy && by > sy) || (by <= sy && ay > sy))
                crossings.push_back(ax + (sy - ay) / (by - ay) * (bx - ax));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            const int xs = static_cast<int>(std::ceil(crossings[i] - 0.5f));
            const int xe = static_cast<int>(std::ceil(crossings[i + 1] - 0.5f));
            for (int x = xs; x < xe; ++x) Blend(x, y, c);
        }
    }
}

void CImage::VerticalGradient(int y0, int y1, SColour top, SColour bottom) {
    const int span = std::max(y1 - y0 - 1, 1);
    for (int y = std::max(y0, 0); y < std::min(y1, m_iHeight); ++y) {
        FillRect(0, y, m_iWidth, y + 1, Mix(top, bottom, static_cast<float>(y - y0) / span));
    }
}

void CByteWriter::U8(uint32_t v) { m_bytes.push_back(static_cast<uint8_t>(v)); }

void CByteWriter::U16(uint32_t v) {
    U8(v & 0xff);
    U8((v >> 8) & 0xff);
}

void CByteWriter::U32(uint32_t v) {
    U16(v & 0xffff);
    U16(v >> 16);
}

void CByteWriter::I16(int32_t v) { U16(static_cast<uint32_t>(v) & 0xffff); }

void CByteWriter::Raw(const void* bytes, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    m_bytes.insert(m_bytes.end(), p, p + size);
}

void CByteWriter::Text(const char* chars) {
    while (*chars) U8(static_cast<uint8_t>(*chars++));
}

Bytes EncodeTga(const CImage& image, bool withAlpha) {
    CByteWriter w;
    w.U8(0);  // no image id
    w.U8(0);  // no colour map
    w.U8(2);  // uncompressed true colour
    for (int i = 0; i < 5; ++i) w.U8(0);
    w.U16(0);  // x origin
    w.U16(0);  // y origin
    w.U16(static_cast<uint32_t>(image.Width()));
    w.U16(static_cast<uint32_t>(image.Height()));
    w.U8(withAlpha ? 32 : 24);
    w.U8(withAlpha ? 8 : 0);  // alpha bits; origin bottom left
    for (int y = image.Height() - 1; y >= 0; --y)
        for (int x = 0; x < image.Width(); ++x) {
            const SColour c = image.Get(x, y);
            w.U8(c.b);
            w.U8(c.g);
            w.U8(c.r);
            if (withAlpha) w.U8(c.a);
        }
    return w.Take();
}

Bytes EncodeBmp24(const CImage& image) {
    const uint32_t rowBytes = (static_cast<uint32_t>(image.Width()) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(image.Height());
    const uint32_t headerBytes = 14 + 40;
    CByteWriter w;
    w.Text("BM");
    w.U32(headerBytes + pixelBytes);
    w.U32(0);  // reserved
    w.U32(headerBytes);
    w.U32(40);  // info header size
    w.U32(static_cast<uint32_t>(image.Width()));
    w.U32(static_cast<uint32_t>(image.Height()));  // positive: rows bottom up
    w.U16(1);                                      // planes
    w.U16(24);
    w.U32(0);  // no compression
    w.U32(pixelBytes);
    w.U32(2835);  // 72 dpi
    w.U32(2835);
    w.U32(0);  // colours used
    w.U32(0);  // important colours
    for (int y = image.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.Width(); ++x) {
            const SColour c = image.Get(x, y);
            w.U8(c.b);
            w.U8(c.g);
            w.U8(c.r);
        }
        for (uint32_t pad = static_cast<uint32_t>(image.Width()) * 3; pad < rowBytes; ++pad) w.U8(0);
    }
    return w.Take();
}

Bytes EncodeWav16(const std::vector<int16_t>& samples, int channels, int sampleRate) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * 2;
    CByteWriter w;
    w.Text("RIFF");
    w.U32(36 + dataBytes);
    w.Text("WAVE");
    w.Text("fmt ");
    w.U32(16);
    w.U16(1);  // PCM
    w.U16(static_cast<uint32_t>(channels));
    w.U32(static_cast<uint32_t>(sampleRate));
    w.U32(static_cast<uint32_t>(sampleRate) * blockAlign);
    w.U16(blockAlign);
    w.U16(16);
    w.Text("data");
    w.U32(dataBytes);
    for (int16_t s : samples) w.I16(s);
    return w.Take();
}

}
