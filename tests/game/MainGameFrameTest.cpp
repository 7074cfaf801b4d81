/*
 * Runs a single main-game update and checks whether the camera took part in it. The fixture sets
 * up focus, frame time and an initialised game without a loaded world; the test then varies being
 * in game and having a menu open. A pending "FOV" variable and a freshly started shake act as
 * probes, since both move only when the camera is stepped.
 */
#include <gtest/gtest.h>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/FocusMgr.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "support/TestSupport.h"

namespace {

struct MainGameFrame : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    testsupport::ScopedSettings savedSettings;
    void SetUp() override {
        Camera = ECamera();
        FocusMgr.m_bOnFocus = true;
        MainGame.m_bInitialised = true;
        MainGame.m_iLicznik = 0;
        Engine.m_bWorldLoaded = false;
        Engine.m_fFrameTime = 0.1f;
    }
    void TearDown() override {
        savedSettings.Restore();
        Menu.Close();
        FocusMgr.m_bOnFocus = false;
        MainGame.m_bInitialised = false;
        MainGame.m_iLicznik = 0;
        Engine.m_fFrameTime = 0.0f;
        Engine.m_bWorldReady = false;
        Camera = ECamera();
    }
};

TEST_F(MainGameFrame, TheCameraStepsOnceEachRaceFrameInGame) {
    const struct {
        bool inGame, menu, steps;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const auto& c : cases) {
        Camera = ECamera();
        Settings.InGame = c.inGame;
        if (c.menu)
            Menu.Open(MENU_SCREEN_MAIN, true);
        else
            Menu.Close();
        // Set after the camera was replaced, so the new factor is still waiting when the update
        // runs.
        Console.ApplyVariable("FOV", "1.2", false);
        const float fovBefore = Camera.m_fFOVFactor;
        const float source[3] = {0.0f, 0.0f, 0.0f};
        EShortShakeParams shake;
        Camera.StartShortShake(&shake, source);

        MainGame.Update();

        EXPECT_EQ(Camera.m_fFOVFactor, c.steps ? 1.2f : fovBefore) << c.inGame << c.menu << ": \"FOV\" takes effect";
        // One step takes the 0.1 s frame off the 4 s shake; a second step would leave 3.8.
        EXPECT_NEAR(Camera.m_Shake.fShortRemaining, c.steps ? 3.9f : 4.0f, 1e-5f)
            << c.inGame << c.menu << ": the shake advances";
    }
}

}
