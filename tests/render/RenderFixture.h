#pragma once
// A headless device installed as the program's device, and small files the render tests make.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Camera.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "platform/win32/TestControl.h"
#include "render/EffectMgr.h"
#include "render/Env.h"
#include "render/MeshMgr.h"
#include "render/Renderer.h"
#include "support/TestSupport.h"

namespace rendertest {

// An effect file of the sample data ("fx\\name"), as the tests copy it into their directories.
inline std::string SampleEffect(const char* name) {
    std::ifstream in(std::filesystem::path(KESTRIN_DATA_DIR) / "fx" / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;

// An uncompressed 32-bit TGA, rows from the top, pixels ARGB.
inline std::string Tga(int width, int height, const std::vector<uint32_t>& argb) {
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = static_cast<char>(width & 0xFF);
    s[13] = static_cast<char>(width >> 8);
    s[14] = static_cast<char>(height & 0xFF);
    s[15] = static_cast<char>(height >> 8);
    s[16] = 32;
    s[17] = 0x28;  // top-left origin, 8 alpha bits
    for (uint32_t p : argb) {
        s += static_cast<char>(p & 0xFF);
        s += static_cast<char>((p >> 8) & 0xFF);
        s += static_cast<char>((p >> 16) & 0xFF);
        s += static_cast<char>(p >> 24);
    }
    return s;
}

// A quad of side 2 in the XY plane facing -z, textured with `texture`.
inline std::string QuadX(const std::string& texture) {
    return "xof 0303txt 0032\nMesh {\n 4; -1;-1;0;, -1;1;0;, 1;1;0;, 1;-1;0;;\n 2; 3;0,1,2;, 3;0,2,3;;\n"
           " MeshNormals { 1; 0;0;-1;; 2; 3;0,0,0;, 3;0,0,0;; }\n"
           " MeshTextureCoords { 4; 0;1;, 0;0;, 1;0;, 1;1;; }\n"
           " MeshMaterialList { 1; 2; 0, 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"" +
           texture + "\"; } } }\n}\n";
}

// The frame tests' view: the camera at z = -3 looking at the origin, and fog slot 0 too far to show.
inline void LookAtTheOriginFromTheFront() {
    Env.SetFogFar(100000.0f, 0);
    Env.SetFogNear(99999.0f, 0);
    const D3DXVECTOR3 eye(0, 0, -3), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&Camera.m_mView, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&Camera.m_mProjection, 1.2f, 4.0f / 3.0f, 0.1f, 100.0f);
    Camera.m_vPosition = eye;
}

class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::vector<uint32_t> ReadBack();

    testsupport::ScopedWorkDir m_dir;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};

}  // namespace rendertest
