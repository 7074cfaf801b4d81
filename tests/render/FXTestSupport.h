#pragma once
// A running race for the particle effects: effects switched on, the start confirmed, no menu, a
// camera at the origin looking along +z with a far plane of 1000, and the definitions of the
// test's own "afx" folder loaded.
#include <gtest/gtest.h>

#include <string>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "platform/win32/Win32System.h"
#include "render/FX.h"
#include "render/RenderFixture.h"
#include "render/Renderer.h"
#include "support/TestSupport.h"

namespace fxtest {

inline std::string WhiteTga() { return rendertest::Tga(2, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}); }

struct RaceState {
    void Enter() {
        Settings.AddFX = Settings.DrawFX = Settings.DrawSprites = true;
        MainGame.m_bAnyKeyPressed = true;
        MainGame.m_iLicznik = 0;
        Menu.m_bActive = 0;
        Engine.m_fFrameTime = 0.02f;
        Camera.m_vPosition = D3DXVECTOR3(0, 0, 0);
        Camera.m_vFront = D3DXVECTOR3(0, 0, 1);
        Camera.m_vSide = D3DXVECTOR3(1, 0, 0);
        Camera.m_vUp = D3DXVECTOR3(0, 1, 0);
        Camera.m_fFarZ = 1000.0f;
        srand(1);
    }
    void Leave() {
        FX.OnExitWorld();
        Engine.DeleteAllObjects();
        Renderer.DeleteAllTextures();
        MainGame.m_bAnyKeyPressed = false;
        MainGame.m_iLicznik = 0;
        Engine.m_bQuitRequested = false;
    }
    testsupport::ScopedSettings m_saved;
};

class FXFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_race.Enter();
        m_dir.Write("a.tga", WhiteTga());
        Console.ClearOutput();
    }
    void TearDown() override { m_race.Leave(); }

    void Def(const std::string& name, const std::string& text) { m_dir.Write("afx/" + name + ".afx", text); }
    void Load() { FX.OnEnterWorld(); }
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) FX.Update();
    }
    static int Live() {
        int n = 0;
        for (int i = 1; i < MAX_FX_PARTICLES; ++i) n += FX.GetParticle(i)->m_bLive;
        return n;
    }
    // A sprite descriptor of the test's texture.
    static strFXDef Sprite(float life = 1.0f) {
        strFXDef d;
        d.Type = FX_TYPE_SPRITE;
        std::snprintf(d.Filename, sizeof d.Filename, "a.tga");
        d.Life_Time = life;
        return d;
    }

    testsupport::ScopedWorkDir m_dir;
    RaceState m_race;
};

}  // namespace fxtest
