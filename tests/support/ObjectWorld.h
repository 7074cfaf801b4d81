/*
 * Puts the engine's global objects into a state where object logic can run without the main loop.
 * SetUp points the start directory at temporary files, marks the world as loaded, places camera
 * and player, and enters the world last. A test then adds objects with Mesh, Light or Add and
 * advances them with Frames. TearDown leaves the world before it deletes the objects and resets
 * the globals.
 */
#pragma once
// A running level for the tests of the objects' logic: box meshes and lights made in a temporary
// directory, the camera placed by the test, frames of 1/8 s through EEngineObject::Update.
#include <gtest/gtest.h>

#include <string>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "game/Player.h"
#include "support/TestSupport.h"

namespace objectworld {

// A 2 x 2 x 2 box centred on its origin.
inline const char* const kBoxMesh =
    "xof 0303txt 0032\nMesh { 8; -1;-1;-1;, 1;-1;-1;, 1;1;-1;, -1;1;-1;, -1;-1;1;, 1;-1;1;, 1;1;1;, -1;1;1;;\n"
    " 4; 3;0,3,2;, 3;0,2,1;, 3;4,5,6;, 3;4,6,7;;\n"
    " MeshMaterialList { 1; 4; 0, 0, 0, 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } } }\n";

// A power of two, so sums of frame times are exact in floating point: 8 frames make exactly 1 s.
constexpr float kFrame = 0.125f;

struct ObjectWorld : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings savedSettings;
    // Read when the fixture is constructed, before SetUp replaces the directory.
    std::string savedStart = Console.GetStartDirectory();

    void SetUp() override {
        Console.SetStartDirectory(dir.Path().c_str());
        dir.Write("box.x", kBoxMesh);
        dir.Write("!opt/prepared.txt", "");
        Settings.InGame = true;
        MainGame.m_iLicznik = 300;
        Engine.m_bWorldLoaded = true;
        Engine.m_fFrameTime = kFrame;
        EngineObject.m_fFrameTime = kFrame;
        // The player starts far from the origin, while the camera looks along +z from 50 units in
        // front of it, so an object placed there is in view but not near the player.
        Player.m_vPosition = D3DXVECTOR3(0.0f, 0.0f, -5000.0f);
        Camera.SetFarZ(1000.0f);
        LookFrom(D3DXVECTOR3(0.0f, 0.0f, -50.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f));
        EngineObject.OnEnterWorld();
        Console.ClearOutput();
    }
    void TearDown() override {
        EngineObject.OnExitWorld();
        Engine.DeleteAllObjects();
        GameAI.OnExitWorld();
        Engine.m_bWorldLoaded = false;
        MainGame.m_iLicznik = 0;
        Player.m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        // Cleared after the objects are deleted, so no handle to a deleted one is carried into the
        // next test.
        Player.m_hTruck = nullptr;
        Console.SetStartDirectory(savedStart.c_str());
    }

    static void LookFrom(const D3DXVECTOR3& eye, const D3DXVECTOR3& front) {
        Camera.SetPosition(eye);
        const EOrientation look(static_cast<const float*>(front));
        Camera.SetOrientation(&look);
    }
    static HOBJECT Add(int32_t type, const char* name, const D3DXVECTOR3& at, uint32_t flags, const char* file) {
        EObjectDesc desc;
        desc.iType = type;
        desc.dwFlags = flags;
        desc.vPosition = at;
        BoundedCopy(desc.szFileName, sizeof desc.szFileName, file);
        HOBJECT o = Engine.AddObject(&desc);
        // The name is set only after AddObject returns, so code that runs inside AddObject does
        // not see it yet. When adding fails, the null handle goes back to the test.
        if (o) BoundedCopy(o->m_szName, sizeof o->m_szName, name);
        return o;
    }
    static HOBJECT Mesh(const char* name, const D3DXVECTOR3& at, uint32_t flags = OBJECT_FLAG_VISIBLE) {
        return Add(OT_MESH, name, at, flags, "box.x");
    }
    static HOBJECT Light(const char* name, const D3DXVECTOR3& at, uint32_t flags = OBJECT_FLAG_VISIBLE) {
        return Add(OT_LIGHT, name, at, flags, "");
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) EngineObject.Update();
    }
};

}  // namespace objectworld
