#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/D3DXTexture.h"
#include "support/PlatformTestSupport.h"
#include "tools/datagen/Steps.h"

namespace {

namespace fs = std::filesystem;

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
    for (datagen::CDataDir* dir : {&first, &second})
        ASSERT_TRUE(datagen::GenerateMeshes(*dir) && datagen::GenerateTrucks(*dir) && datagen::GenerateTextures(*dir));

    const struct {
        const char* file;
        DWORD materials;
    } meshes[] = {{"prefabs/trasa/teren_nocenter.x", 1},
                  {"prefabs/trasa/droga_nocenter.x", 1},
                  {"prefabs/budynki/dom.x", 2},
                  {"prefabs/trucks/truck0.x", 2},
                  {"prefabs/sky/niebo.x", 1},
                  {"prefabs/samochody/beetwin6600_nocenter.X", 3},
                  {"prefabs/samochody/kolo_przod.x", 2},
                  {"prefabs/samochody/kolo_tyl.x", 2}};
    for (const auto& m : meshes) {
        SCOPED_TRACE(m.file);
        const fs::path path = work.Path() / "first" / m.file;
        ASSERT_EQ(Read(path), Read(work.Path() / "second" / m.file));
        ID3DXMesh* mesh = nullptr;
        ID3DXBuffer* materials = nullptr;
        DWORD count = 0;
        ASSERT_EQ(
            D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_MANAGED, nullptr, nullptr, &materials, nullptr, &count, &mesh),
            S_OK);
        EXPECT_EQ(count, m.materials);
        EXPECT_GT(mesh->GetNumFaces(), 0u);
        const D3DXMATERIAL* list = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
        for (DWORD i = 0; i < count; ++i) {
            ASSERT_NE(list[i].pTextureFilename, nullptr);
            const std::string texture = (work.Path() / "first" / list[i].pTextureFilename).string();
            D3DXIMAGE_INFO info{};
            EXPECT_EQ(D3DXGetImageInfoFromFileA(texture.c_str(), &info), S_OK) << texture;
            EXPECT_GT(info.Width, 0u) << texture;
            EXPECT_EQ(Read(texture), Read(work.Path() / "second" / list[i].pTextureFilename));
        }
        mesh->Release();
        materials->Release();
    }
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(D3DXGetImageInfoFromFileA((work.Path() / "first" / "bialy.tga").c_str(), &info), S_OK);
}

}  // namespace
