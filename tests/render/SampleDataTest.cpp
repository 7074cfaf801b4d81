/*
 * Runs real data files from KESTRIN_DATA_DIR through the mesh and effect managers and checks that
 * what comes out is complete. The device tests first copy each file into the fixture's m_dir under
 * the same relative path, then ask a manager for it by name. The sound test needs no device and
 * only compares file contents.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/RenderFixture.h"

namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, not an error, so a missing file shows up only
// in the checks made on the result.
std::string ReadData(const std::string& rel) {
    std::ifstream in(fs::path(KESTRIN_DATA_DIR) / rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SampleData : public rendertest::DeviceFixture {};

TEST_F(SampleData, RaceWorldMeshesPrepareWithTheirTextures) {
    const struct {
        const char* path;
        DWORD subsets;
    } meshes[] = {
        {"prefabs\\trasa\\teren_nocenter.x", 1},
        {"prefabs\\trasa\\droga_nocenter.x", 1},
        {"prefabs\\budynki\\dom.x", 2},
        {"prefabs\\trucks\\truck0.x", 2},
        {"prefabs\\sky\\niebo.x", 1},
        {"prefabs\\samochody\\beetwin6600_nocenter.X", 5},  // with the dashboard and its gauges
        {"prefabs\\samochody\\kolo_przod.x", 2},
        {"prefabs\\samochody\\kolo_tyl.x", 2},
    };
    for (const auto& m : meshes) {
        std::string rel = m.path;
        // AddMesh gets the path with its backslashes, but the copy is written with forward
        // slashes, which separate folders on every platform: "prefabs\\sky\\niebo.x" is stored as
        // prefabs/sky/niebo.x.
        for (char& c : rel)
            if (c == '\\') c = '/';
        m_dir.Write(rel, ReadData(rel));
        const EMeshMgr::strmesh* record = MeshMgr.GetMeshRecord(MeshMgr.AddMesh(m.path));
        // The lines below dereference the record, so a failed load ends the whole test and the
        // later meshes go unchecked.
        ASSERT_NE(record, nullptr) << m.path;
        EXPECT_EQ(record->m_dwNumMaterials, m.subsets) << m.path;
        EXPECT_GT(record->m_pMesh->GetNumFaces(), 0u) << m.path;
        const D3DXMATERIAL* materials =
            static_cast<const D3DXMATERIAL*>(record->m_pMaterialsBuffer->GetBufferPointer());
        for (DWORD i = 0; i < record->m_dwNumMaterials; ++i) {
            // Must stop here on null, since a path can't be built from a null string. The name is
            // then resolved from the data root, not from the mesh's folder.
            ASSERT_NE(materials[i].pTextureFilename, nullptr) << m.path;
            EXPECT_TRUE(fs::exists(fs::path(KESTRIN_DATA_DIR) / materials[i].pTextureFilename))
                << m.path << " names " << materials[i].pTextureFilename;
        }
    }
    EXPECT_TRUE(fs::exists(fs::path(KESTRIN_DATA_DIR) / "bialy.tga"));
}

TEST(SampleSounds, EveryExplosionSoundAnEffectPicksIsThereAndItsOwn) {
    std::vector<std::string> seen;
    for (int i = 1; i <= 5; ++i) {
        const std::string rel = "sounds/weapons/exp" + std::to_string(i) + ".wav";
        const std::string bytes = ReadData(rel);
        EXPECT_GT(bytes.size(), 44u) << rel;
        // Compares with every earlier file, so the five sounds make ten pairs.
        for (const std::string& other : seen) EXPECT_NE(bytes, other) << rel;
        seen.push_back(bytes);
    }
}

TEST_F(SampleData, EffectsOfTheSkyLitPassesBuildEveryTechnique) {
    for (const char* name : {"skylight.fxc", "Truck.fxc", "SkyLightSkinmesh.fxc"})
        m_dir.Write(std::string("fx/") + name, ReadData(std::string("fx/") + name));
    EffectMgr.Init();
    for (const char* name : {"skylight", "truck"}) {
        const HEFFECT e = EffectMgr.FindEffect(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_NE(e->RenderScene, nullptr) << name;
        for (int i = 0; i < 8; ++i) {
            // The three low bits of i, highest first, become the digits: 5 gives RenderScene101
            // and 6 gives RenderScene110.
            const std::string technique =
                "RenderScene" + std::to_string(i >> 2) + std::to_string((i >> 1) & 1) + std::to_string(i & 1);
            EXPECT_NE(e->effect->GetTechniqueByName(technique.c_str()), nullptr) << name << " " << technique;
        }
        for (D3DXHANDLE h :
             {e->g_SkyLightDir, e->g_SkyLightDiffuse, e->g_AmbientLightDiffuse, e->g_mWorldViewProjection,
              e->g_FogColor, e->g_FogFar, e->g_FogNear, e->g_bDrawTransparent, e->g_fDetailDensity})
            EXPECT_NE(h, nullptr) << name;
    }
    const HEFFECT skin = EffectMgr.FindEffect("SkyLightSkinmesh");
    ASSERT_NE(skin, nullptr);
    EXPECT_NE(skin->RenderScene, nullptr);
    EXPECT_NE(skin->effect->GetTechniqueByName("RenderScene1"), nullptr);
    EXPECT_NE(skin->mWorldMatrixArray, nullptr);
    EXPECT_NE(skin->g_bUseLight, nullptr);
}

}  // namespace
