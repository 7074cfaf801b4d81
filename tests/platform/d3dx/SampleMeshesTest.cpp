/*
 * Generates the sample game data into temporary directories and checks the files by loading them
 * back through the D3DX mesh loader, the image information reader and a small TGA decoder. One
 * test generates everything twice and compares bytes, one samples texels on painted vehicle
 * bodies, and one measures steering wheels. Each test has its own temporary directory, so they
 * share no state. Within a test the generators must succeed before any loading starts, and the
 * mesh and material buffers are released by hand at the end of each loop pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/D3DXTexture.h"
#include "support/PlatformTestSupport.h"
#include "tools/datagen/Steps.h"

namespace {

namespace fs = std::filesystem;

// Returns the whole file as raw bytes. A file that cannot be opened gives an empty string, so an
// equal comparison alone does not show that both files exist; the load that follows does.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The generator's race-world meshes and textures: the same bytes every run, read back by the D3DX
// mesh reader and the image information reader.
TEST(SampleMeshes, GeneratedMeshesAndTexturesReadBack) {
    testsupport::ScopedTempDir work;
    datagen::CDataDir first(work.Path() / "first");
    datagen::CDataDir second(work.Path() / "second");
    // Both directories go through the same four steps in the same order. The && chain stops at the
    // first step that fails, and the assert then ends the test, because the comparisons below need
    // every file.
    for (datagen::CDataDir* dir : {&first, &second})
        ASSERT_TRUE(datagen::GenerateMeshes(*dir) && datagen::GenerateTrucks(*dir) && datagen::GenerateTextures(*dir) &&
                    datagen::GenerateTruckFleet(*dir));

    // Paths are relative to the data directory, each with the number of materials the loader must
    // report.
    const struct {
        const char* file;
        DWORD materials;
    } meshes[] = {{"prefabs/trasa/teren_nocenter.x", 1},
                  {"prefabs/trasa/droga_nocenter.x", 1},
                  {"prefabs/budynki/dom.x", 2},
                  {"prefabs/trucks/truck0.x", 2},
                  {"prefabs/sky/niebo.x", 1},
                  // Paint, cargo box, tyres, and the cab's dashboard with its gauges.
                  {"prefabs/samochody/beetwin6600_nocenter.X", 5},
                  {"prefabs/samochody/kolo_przod.x", 2},
                  {"prefabs/samochody/kolo_tyl.x", 2}};
    for (const auto& m : meshes) {
        SCOPED_TRACE(m.file);
        const fs::path path = work.Path() / "first" / m.file;
        ASSERT_EQ(Read(path), Read(work.Path() / "second" / m.file));
        ID3DXMesh* mesh = nullptr;
        ID3DXBuffer* materials = nullptr;
        DWORD count = 0;
        // No device is passed and no adjacency or effect data is asked for; only the materials,
        // their count and the mesh come back, and the caller owns both interfaces.
        ASSERT_EQ(
            D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_MANAGED, nullptr, nullptr, &materials, nullptr, &count, &mesh),
            S_OK);
        EXPECT_EQ(count, m.materials);
        EXPECT_GT(mesh->GetNumFaces(), 0u);
        // The array lives inside the materials buffer, so list and its texture names may be used
        // only until materials is released.
        const D3DXMATERIAL* list = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
        for (DWORD i = 0; i < count; ++i) {
            ASSERT_NE(list[i].pTextureFilename, nullptr);
            // Texture names are relative to the root of the data directory, not to the folder of
            // the mesh. The null check above comes first because the name is appended to a path
            // here.
            const std::string texture = (work.Path() / "first" / list[i].pTextureFilename).string();
            D3DXIMAGE_INFO info{};
            EXPECT_EQ(D3DXGetImageInfoFromFileA(texture.c_str(), &info), S_OK) << texture;
            EXPECT_GT(info.Width, 0u) << texture;
            EXPECT_EQ(Read(texture), Read(work.Path() / "second" / list[i].pTextureFilename));
        }
        mesh->Release();
        materials->Release();
    }
    // This texture is checked by name, whether or not one of the meshes above uses it.
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(D3DXGetImageInfoFromFileA((work.Path() / "first" / "bialy.tga").c_str(), &info), S_OK);
}

// The darkest channel of a generated TGA's texel at (u, v), the texture repeating.
struct Tga {
    // Both stay 0 when the file is not a usable 32-bit image. Darkest does no range checks, so
    // callers assert a width above 0 before they sample.
    int width = 0, height = 0;
    std::string bytes;

    // Accepts only 32 bits per pixel, which is byte 16 of the 18-byte header. Width and height are
    // little-endian 16-bit values in bytes 12 to 15, so the bytes 0x00 0x01 mean 256. The casts to
    // unsigned char stop a byte such as 0x80 from being sign-extended.
    explicit Tga(const fs::path& p) : bytes(Read(p)) {
        if (bytes.size() < 18 || bytes[16] != 32) return;
        width = static_cast<unsigned char>(bytes[12]) | static_cast<unsigned char>(bytes[13]) << 8;
        height = static_cast<unsigned char>(bytes[14]) | static_cast<unsigned char>(bytes[15]) << 8;
        // A file too short for its stated size is treated as unreadable: 256 x 256 texels need 18
        // + 262144 bytes.
        if (bytes.size() < 18 + static_cast<size_t>(width) * height * 4) width = height = 0;
    }
    // Takes the smallest of the three colour bytes and ignores the fourth. Here y counts from the
    // top while the file stores the bottom row first: in a 4 x 4 image, (1, 0) is in stored row 3,
    // at 18 + (3 * 4 + 1) * 4 = 70.
    int Darkest(int x, int y) const {
        const size_t at = 18 + (static_cast<size_t>(height - 1 - y) * width + x) * 4;  // rows from the bottom
        const auto c = [&](int i) { return static_cast<int>(static_cast<unsigned char>(bytes[at + i])); };
        return std::min({c(0), c(1), c(2)});
    }
    int DarkestAt(float u, float v) const {
        const auto wrap = [](float t, int n) {
            // Subtracting the floor also wraps negative coordinates: -0.25 becomes 0.75, which is
            // texel 192 of 256. The clamp covers a tiny negative t, whose fraction can round to
            // 1.0 and would give index n.
            return std::clamp(static_cast<int>((t - std::floor(t)) * n), 0, n - 1);
        };
        return Darkest(wrap(u, width), wrap(v, height));
    }
};

// The game multiplies every texture of a painted truck or car by its paint colour, so the painted
// bodies show light texels on their sides (a dark or saturated texel times a paint of another hue
// comes out near black), in every skin.
TEST(SampleMeshes, PaintedVehicleBodiesShowLightTexelsOnTheirSides) {
    testsupport::ScopedTempDir work;
    datagen::CDataDir dir(work.Path());
    ASSERT_TRUE(datagen::GenerateTrucks(dir) && datagen::GenerateTruckFleet(dir) && datagen::GenerateTraffic(dir) &&
                datagen::GenerateTextures(dir));
    const char* const bodies[] = {
        "prefabs/samochody/beetwin6600_nocenter.X",       "prefabs/samochody/cracktr30_nocenter.X",
        "prefabs/samochody/crackmarble_nocenter.X",       "prefabs/samochody/ken-ward700_nocenter.X",
        "prefabs/samochody/cargomovercv300_nocenter.X",   "prefabs/samochody_nocenter/combi_nocenter.x",
        "prefabs/samochody_nocenter/osobowy_nocenter.x",  "prefabs/samochody_nocenter/pickup_nocenter.x",
        "prefabs/samochody_nocenter/sportowy_nocenter.x", "prefabs/samochody_nocenter/terenowy_nocenter.x"};
    // Tells by name alone whether a texture takes the paint; it selects both the faces sampled
    // below and the skin files in the directory walk.
    const auto painted = [](const std::string& t) {
        return t == "osobowy_kolor.tga" || t.find("_kolor") != std::string::npos ||
               t.find("_paka") != std::string::npos;
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        ID3DXMesh* mesh = nullptr;
        ID3DXBuffer* materials = nullptr;
        DWORD count = 0;
        ASSERT_EQ(D3DXLoadMeshFromXA((work.Path() / body).c_str(), D3DXMESH_MANAGED, nullptr, nullptr, &materials,
                                     nullptr, &count, &mesh),
                  S_OK);
        // The Vertex struct and the WORD indices below depend on exactly this vertex format and on
        // 16-bit indices, so both are checked before any buffer is cast.
        ASSERT_EQ(mesh->GetFVF(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
        ASSERT_FALSE(mesh->GetOptions() & D3DXMESH_32BIT);
        const D3DXMATERIAL* list = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
        std::vector<Tga> textures;
        // One decoded texture per material, in material order, so a face's attribute indexes both
        // list and textures.
        for (DWORD i = 0; i < count; ++i) textures.emplace_back(work.Path() / list[i].pTextureFilename);
        struct Vertex {
            float position[3], normal[3], uv[2];
        };
        void* vertexData = nullptr;
        void* indexData = nullptr;
        DWORD* attributes = nullptr;
        ASSERT_EQ(mesh->LockVertexBuffer(0, &vertexData), S_OK);
        ASSERT_EQ(mesh->LockIndexBuffer(0, &indexData), S_OK);
        ASSERT_EQ(mesh->LockAttributeBuffer(0, &attributes), S_OK);
        const Vertex* vertices = static_cast<const Vertex*>(vertexData);
        const WORD* indices = static_cast<const WORD*>(indexData);
        int samples = 0, light = 0;
        for (DWORD f = 0; f < mesh->GetNumFaces(); ++f) {
            const DWORD m = attributes[f];
            ASSERT_LT(m, count);
            if (!painted(list[m].pTextureFilename)) continue;
            const Vertex& a = vertices[indices[f * 3]];
            const Vertex& b = vertices[indices[f * 3 + 1]];
            const Vertex& c = vertices[indices[f * 3 + 2]];
            // The first vertex's normal stands for the whole face. For a unit normal, a y above
            // 0.5 means it tilts more than 30 degrees from the horizontal.
            if (std::fabs(a.normal[1]) > 0.5f) continue;  // the sides, not roofs and floors
            ASSERT_GT(textures[m].width, 0) << list[m].pTextureFilename;
            // Six points inside each triangle, with weights in fifths. Since i + j is at most 4,
            // the third weight is at least 0.2, so no sample lies on an edge; i = 1, j = 3 gives
            // 0.2, 0.6 and 0.2.
            for (int i = 1; i < 4; ++i)
                for (int j = 1; i + j < 5; ++j) {
                    const float wa = i / 5.0f, wb = j / 5.0f, wc = 1.0f - wa - wb;
                    const float u = wa * a.uv[0] + wb * b.uv[0] + wc * c.uv[0];
                    const float v = wa * a.uv[1] + wb * b.uv[1] + wc * c.uv[1];
                    ++samples;
                    light += textures[m].DarkestAt(u, v) >= 150;
                }
        }
        mesh->UnlockAttributeBuffer();
        mesh->UnlockIndexBuffer();
        mesh->UnlockVertexBuffer();
        mesh->Release();
        materials->Release();
        // Without this, a body with no painted side faces would pass the next check as 0 >= 0.
        ASSERT_GT(samples, 0);
        // At least 70 percent, in whole numbers: 60 samples need 42 light ones, as 420 >= 420.
        EXPECT_GE(light * 10, samples * 7) << light << " of " << samples << " side texels light";
    }
    // The other skins replace the same textures on the same faces.
    for (const auto& entry : fs::directory_iterator(work.Path())) {
        // The walk covers only the top level of the data directory and does not enter
        // subdirectories.
        const std::string name = entry.path().filename().string();
        if (!painted(name)) continue;
        SCOPED_TRACE(name);
        const Tga t(entry.path());
        ASSERT_GT(t.width, 0);
        int light = 0;
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x) light += t.Darkest(x, y) >= 150;
        // Every texel counts here, not just those on side faces, and the bar is 60 percent instead
        // of 70.
        EXPECT_GE(light * 10, t.width * t.height * 6);
    }
}

// The cab view shows each truck's steering wheel shrunk by 0.01171875, except the last model's: so
// shrunk, every wheel is the size of a steering wheel.
TEST(SampleMeshes, SteeringWheelsAreSteeringWheelSizedAsTheCabViewShrinksThem) {
    testsupport::ScopedTempDir work;
    datagen::CDataDir dir(work.Path());
    ASSERT_TRUE(datagen::GenerateTruckFleet(dir));
    // The order matters: index 4 is the model whose wheel is not shrunk.
    const char* const models[5] = {"beetwin6600", "cracktr30", "crackmarble", "ken-ward700", "cargomovercv300"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(models[i]);
        const fs::path file = work.Path() / "prefabs" / "samochody" / (std::string(models[i]) + "_kierownica.x");
        ID3DXMesh* mesh = nullptr;
        ASSERT_EQ(
            D3DXLoadMeshFromXA(file.c_str(), D3DXMESH_MANAGED, nullptr, nullptr, nullptr, nullptr, nullptr, &mesh),
            S_OK);
        void* data = nullptr;
        ASSERT_EQ(mesh->LockVertexBuffer(0, &data), S_OK);
        const DWORD stride = mesh->GetNumBytesPerVertex();
        float lo = 1e30f, hi = -1e30f;
        for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
            // The stride comes from the mesh and is added in bytes, so the test relies only on the
            // position being first in each vertex; p[0] is x.
            const float* p = reinterpret_cast<const float*>(static_cast<const char*>(data) + v * stride);
            lo = std::min(lo, p[0]);
            hi = std::max(hi, p[0]);
        }
        mesh->UnlockVertexBuffer();
        mesh->Release();
        // The limits below allow a shrunk wheel to be about 21.3 to 42.7 units wide in its file;
        // 32 units come out as 0.375. The last model must measure 0.25 to 0.5 as stored.
        const float across = (hi - lo) * (i == 4 ? 1.0f : 0.01171875f);
        EXPECT_GT(across, 0.25f);
        EXPECT_LT(across, 0.5f);
    }
}

}  // namespace
