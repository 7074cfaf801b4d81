#pragma once
// Skinned models for the character tests: a ".x" writer for a skeleton of boxes each weighted to its
// bone, a writer of binary animations, and a fixture with a headless device and an empty object
// table, model table and console.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "characters/SkinMesh.h"
#include "characters/SkinMeshBase.h"
#include "characters/SkinMeshMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "platform/win32/TestControl.h"
#include "render/MeshMgr.h"
#include "render/Renderer.h"
#include "support/TestSupport.h"

namespace chartest {

struct TestBone {
    const char* name;
    int parent;
    D3DXVECTOR3 position;  // bind position in model space
};

// A person of five bones: root, pelvis, head above it and two hands to the sides.
inline std::vector<TestBone> Person() {
    return {{"Bip01", -1, D3DXVECTOR3(0, 0, 0)},
            {"Bip01_Pelvis", 0, D3DXVECTOR3(0, 1, 0)},
            {"Bip01_Head", 1, D3DXVECTOR3(0, 1.7f, 0)},
            {"Bip01_L_Hand", 1, D3DXVECTOR3(-0.5f, 1.2f, 0)},
            {"Bip01_R_Hand", 1, D3DXVECTOR3(0.5f, 1.2f, 0)}};
}

// A biped of engine size with its arms stretched out sideways.
inline std::vector<TestBone> Biped() {
    return {{"Bip01", -1, D3DXVECTOR3(0, 92, 0)},
            {"Bip01_Pelvis", 0, D3DXVECTOR3(0, 92, 0)},
            {"Bip01_Spine", 1, D3DXVECTOR3(0, 100, 0)},
            {"Bip01_Spine1", 2, D3DXVECTOR3(0, 110, 0)},
            {"Bip01_Spine2", 3, D3DXVECTOR3(0, 125, 0)},
            {"Bip01_Neck", 4, D3DXVECTOR3(0, 150, 0)},
            {"Bip01_Head", 5, D3DXVECTOR3(0, 155, 0)},
            {"Bip01_HeadNub", 6, D3DXVECTOR3(0, 175, 0)},
            {"Bip01_L_Clavicle", 5, D3DXVECTOR3(-5, 146, 0)},
            {"Bip01_L_UpperArm", 8, D3DXVECTOR3(-20, 146, 0)},
            {"Bip01_L_Forearm", 9, D3DXVECTOR3(-50, 146, 0)},
            {"Bip01_L_Hand", 10, D3DXVECTOR3(-75, 146, 0)},
            {"Bip01_R_Clavicle", 5, D3DXVECTOR3(5, 146, 0)},
            {"Bip01_R_UpperArm", 12, D3DXVECTOR3(20, 146, 0)},
            {"Bip01_R_Forearm", 13, D3DXVECTOR3(50, 146, 0)},
            {"Bip01_R_Hand", 14, D3DXVECTOR3(75, 146, 0)},
            {"Bip01_L_Thigh", 1, D3DXVECTOR3(-10, 92, 0)},
            {"Bip01_L_Calf", 16, D3DXVECTOR3(-10, 50, 0)},
            {"Bip01_L_Foot", 17, D3DXVECTOR3(-10, 8, 0)},
            {"Bip01_R_Thigh", 1, D3DXVECTOR3(10, 92, 0)},
            {"Bip01_R_Calf", 19, D3DXVECTOR3(10, 50, 0)},
            {"Bip01_R_Foot", 20, D3DXVECTOR3(10, 8, 0)}};
}

inline std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(v));
    return text;
}

inline std::string Translation(const D3DXVECTOR3& t) {
    return "1,0,0,0, 0,1,0,0, 0,0,1,0, " + Number(t.x) + "," + Number(t.y) + "," + Number(t.z) + ",1;;";
}

// The ".x" text of the skeleton with a box of side 0.2 round every bone but the root, weighted to it.
// `badBone` names a bone in the skin that no frame has.
inline std::string SkinnedModel(const std::vector<TestBone>& bones, const char* badBone = nullptr) {
    std::string vertices, faces, weights;
    int vertexCount = 0, faceCount = 0, skinned = 0;
    for (size_t b = 1; b < bones.size(); ++b) {
        const D3DXVECTOR3& p = bones[b].position;
        const int first = vertexCount;
        for (int i = 0; i < 8; ++i) {
            const D3DXVECTOR3 v(p.x + (i & 1 ? 0.1f : -0.1f), p.y + (i & 2 ? 0.1f : -0.1f),
                                p.z + (i & 4 ? 0.1f : -0.1f));
            vertices += (vertexCount ? ",\n" : "") + Number(v.x) + ";" + Number(v.y) + ";" + Number(v.z) + ";";
            ++vertexCount;
        }
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& q : quads) {
            faces += std::string(faceCount ? ",\n" : "") + "4;" + std::to_string(first + q[0]) + "," +
                     std::to_string(first + q[1]) + "," + std::to_string(first + q[2]) + "," +
                     std::to_string(first + q[3]) + ";";
            ++faceCount;
        }
        weights += std::string(" SkinWeights {\n  \"") + (badBone && b == 1 ? badBone : bones[b].name) + "\";\n  8;\n";
        for (int i = 0; i < 8; ++i) weights += "  " + std::to_string(first + i) + (i < 7 ? ",\n" : ";\n");
        for (int i = 0; i < 8; ++i) weights += std::string("  1.0") + (i < 7 ? ",\n" : ";\n");
        weights += "  " + Translation(-p) + "\n }\n";
        ++skinned;
    }
    const std::string mesh = "Mesh body {\n " + std::to_string(vertexCount) + ";\n" + vertices + ";\n " +
                             std::to_string(faceCount) + ";\n" + faces + ";\n" + weights + "}\n";
    // Frames nested by parent, the mesh in the root.
    std::string out = "xof 0303txt 0032\n";
    std::function<void(int)> frame = [&](int b) {
        const D3DXVECTOR3 parent =
            bones[b].parent >= 0 ? bones[static_cast<size_t>(bones[b].parent)].position : D3DXVECTOR3(0, 0, 0);
        out += std::string("Frame ") + bones[b].name + " {\n FrameTransformMatrix { " +
               Translation(bones[b].position - parent) + " }\n";
        if (b == 0) out += mesh;
        for (size_t c = 0; c < bones.size(); ++c)
            if (bones[c].parent == b) frame(static_cast<int>(c));
        out += "}\n";
    };
    frame(0);
    return out;
}

// One bone's key tracks; the key times are in the animation's key-time units.
struct TestTrack {
    std::string bone;
    std::vector<float> translationTimes;
    std::vector<D3DXVECTOR3> translations;
    std::vector<float> rotationTimes;
    std::vector<D3DXQUATERNION> rotations;
    std::vector<float> scaleTimes;
    std::vector<D3DXVECTOR3> scales;
};

template <typename T>
void Append(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A binary animation file ("BINA", version 2).
inline std::string BinAnimation(const std::vector<TestTrack>& tracks, double keysPerSecond, double duration,
                                const char* magic = "BINA", int32_t version = 2) {
    std::string out(magic, 4);
    Append(out, version);
    Append(out, static_cast<int32_t>(tracks.size()));
    if (tracks.empty()) return out;
    Append(out, keysPerSecond);
    Append(out, duration);
    for (const TestTrack& t : tracks) {
        char name[128] = {};
        std::snprintf(name, sizeof name, "%s", t.bone.c_str());
        out.append(name, sizeof name);
        Append(out, D3DXVECTOR3(0, 0, 0));
        Append(out, D3DXQUATERNION(0, 0, 0, 1));
        Append(out, D3DXVECTOR3(1, 1, 1));
        Append(out, static_cast<int32_t>(t.translations.size()));
        Append(out, static_cast<int32_t>(t.rotations.size()));
        Append(out, static_cast<int32_t>(t.scales.size()));
        for (float v : t.translationTimes) Append(out, v);
        for (float v : t.rotationTimes) Append(out, v);
        for (float v : t.scaleTimes) Append(out, v);
        for (const D3DXVECTOR3& v : t.translations) Append(out, v);
        for (const D3DXQUATERNION& v : t.rotations) Append(out, v);
        for (const D3DXVECTOR3& v : t.scales) Append(out, v);
    }
    return out;
}

// An animation that holds every bone of the skeleton at its bind offset and moves one bone in x
// from `from` to `to` (offsets added to the bind offset) over keys at 0 and `duration` seconds.
inline std::string Slide(const std::vector<TestBone>& bones, const char* moving, float from, float to,
                         double duration) {
    std::vector<TestTrack> tracks;
    for (const TestBone& b : bones) {
        const D3DXVECTOR3 parent = b.parent >= 0 ? bones[static_cast<size_t>(b.parent)].position : D3DXVECTOR3(0, 0, 0);
        const D3DXVECTOR3 offset = b.position - parent;
        TestTrack t;
        t.bone = b.name;
        if (std::strcmp(b.name, moving) == 0) {
            t.translationTimes = {0.0f, static_cast<float>(duration * 10.0)};
            t.translations = {offset + D3DXVECTOR3(from, 0, 0), offset + D3DXVECTOR3(to, 0, 0)};
        } else {
            t.translationTimes = {0.0f};
            t.translations = {offset};
        }
        tracks.push_back(t);
    }
    return BinAnimation(tracks, 10.0, duration);
}

// A headless device and empty tables before and after each test.
class CharacterTest : public ::testing::Test {
protected:
    void SetUp() override {
        testcontrol::Reset();
        Engine.DeleteAllObjects();
        SkinMeshMgr.Destroy();
        Console.ClearOutput();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        m_device = testsupport::CreateHeadlessDevice(m_d3d, 64, 48);
        ASSERT_NE(m_device, nullptr);
        g_pD3DInterface = m_device;
        MeshMgr.Init();
        Engine.m_fFrameTime = 0.0f;
    }
    void TearDown() override {
        Engine.DeleteAllObjects();
        SkinMeshMgr.Destroy();
        Renderer.DeleteAllTextures();
        MeshMgr.DeleteAllMeshes();
        g_pD3DInterface = nullptr;
        if (m_device) m_device->Release();
        if (m_d3d) m_d3d->Release();
        m_savedSettings.Restore();
        Engine.m_fFrameTime = 0.0f;
        testcontrol::Reset();
    }

    // A skinned-mesh object of the model file at a position.
    HOBJECT AddSkin(const char* path, const D3DXVECTOR3& position = D3DXVECTOR3(0, 0, 0)) {
        EObjectDesc desc;
        desc.Reset();
        desc.iType = OT_SKINMESH;
        std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", path);
        desc.vPosition = position;
        return Engine.AddObject(&desc);
    }
    // One engine frame of the given length for an instance: its update and its bones.
    static void Step(ESkinMesh* skin, float seconds) {
        Engine.m_fFrameTime = seconds;
        skin->Update();
        skin->UpdateBoneMatrices();
    }
    bool ConsoleSays(const std::string& text) const {
        return testsupport::ConsoleText().find(text) != std::string::npos;
    }

    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings m_savedSettings;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};

// The world position of a node of an instance.
inline D3DXVECTOR3 NodeWorld(ESkinMesh* skin, const char* name) {
    ESkinMeshNode* node = nullptr;
    if (!skin->FindNode(name, &node) || !node) return D3DXVECTOR3(-999, -999, -999);
    return D3DXVECTOR3(node->mCombined._41, node->mCombined._42, node->mCombined._43);
}

}
