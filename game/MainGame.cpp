/*
 * Drives the game from start-up through each world to shutdown. Init prepares the subsystems and
 * then either requests the launch race or opens the menu. After that Update steps either the menu
 * or the race, and in a race SprawdzLicznik counts frames in m_iLicznik and fires the steps of the
 * level start at fixed frame numbers. OnEnterWorld sets that counter and the any-key flag back, so
 * a new world goes through the stages again. Render and OnKeyDown read the same two values to
 * choose between the start prompt and the race display.
 */
#include "game/MainGame.h"

#include <cstdio>
#include <cstring>

#include "core/BezierMgr.h"
#include "core/Camera.h"
#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/FocusMgr.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "core/TextMgr.h"
#include "game/Checkpoint.h"
#include "game/ItemMgr.h"
#include "game/Menu.h"
#include "game/Music.h"
#include "game/Opady.h"
#include "game/Panel.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"
#include "physics/PhysXEngineMgr.h"
#include "platform/win32/Win32Files.h"
#include "render/FX.h"
#include "render/Font.h"
#include "render/PlantMgr.h"
#include "render/PostProcess.h"

namespace {

const char kMenuMusic[] = "music\\MainTheme.ogg";
const char kCreditsMusicFile[] = "scripts\\music.txt";
const float kCoCSize = 6.0f;
const float kListenerDepth = -100000000.0f;
const int32_t kPrecacheSound = 8;
const int32_t kPrecacheMesh = 4;
const int kPressAnyKeyFont = 2;

// The caption is a text key, and names tells how many numbered keys follow it. With 0 the caption
// stands alone.
struct CreditsGroup {
    const char* caption;
    int names;
};

const CreditsGroup kCreditsGroups[] = {{">CR00", 1}, {">CR01", 1}, {">CR02", 1}, {">CR03", 1},
                                       {">CR04", 1}, {">CR06", 2}, {">CR05", 1}, {">CR07", 1},
                                       {">CR08", 1}, {">CR09", 0}, {">CR10", 1}, {">CR11", 0}};

}  // namespace

CMainGame::CMainGame() {
    m_bInitialised = false;
    ClearCredits();
    m_vWorldUp = D3DXVECTOR3(0, 1, 0);
}

// Also called by the constructor, because the credits array has no initialiser of its own.
void CMainGame::ClearCredits() {
    std::memset(g_szCredits, 0, sizeof g_szCredits);
    g_iNumCreditsLines = 0;
}

void CMainGame::Init() {
    Trace("CMainGame::Init()");
    PhysXEngineMgr.Init();
    Trace("CMainGame::Init() CmdMgr.SetDefaultConfig");
    // The defaults go in before the configuration file is loaded, so the order of these two calls
    // matters.
    CmdMgr.SetDefaultConfig();
    Trace("CMainGame::Init() CmdMgr.LoadCfg");
    CmdMgr.LoadCfg();
    // Update and Render return at once until this is set.
    m_bInitialised = true;
    m_iLicznik = 0;
    Trace("Panel Init OK");
    GameAI.Init();
    Trace("GameAI init OK");
    const D3DXVECTOR3 listener(0.0f, kListenerDepth, 0.0f);
    SoundMgr.SetListenerPosition(listener);
    Engine.m_bWorldReady = false;
    Music.Rescan();
    Trace("Camera and listener set up, calling StartWorld");
    // The launch race is tried just when the start menu is switched off. If it cannot start, the
    // menu opens after all.
    if (Settings.StartMenu || !StartLaunchRace()) Menu.Open(MENU_SCREEN_MAIN, true);
    Trace("After StartWorld");
    Trace("exiting CMainGame::Init");
}

bool CMainGame::StartLaunchRace() {
    const strRace* race = RaceTable.GetRace(Settings.OstatniaTrasa);
    if (!race) {
        Console.Print_sd("OstatniaTrasa is not a race (0 to 59): ", Settings.OstatniaTrasa);
        return false;
    }
    // No menu has run on this path, so the current slot is selected here, before HasRaceProfile is
    // asked.
    if (ProfileMgr.m_pProfile && ProfileMgr.m_pProfile->bUsed) ProfileMgr.SelectProfile(ProfileMgr.m_iCurrentSlot);
    if (!ProfileMgr.HasRaceProfile()) {
        Console.Print("No profile with a truck to race with: opening the menu");
        return false;
    }
    // Reached after all the checks, so a refused launch leaves the current race as it was.
    RaceTable.m_iCurrentRace = Settings.OstatniaTrasa;
    Engine.SetWorldToStart(race->szWorld);
    return true;
}

void CMainGame::UpdateMusic() { Music.Update(); }

void CMainGame::Update() {
    // Without focus the level counter stands still too, so a staged start waits until the window
    // is active again.
    if (!FocusMgr.m_bOnFocus || !m_bInitialised) return;
    if (GameAI.IsVariableSet("quit", nullptr)) {
        Engine.RequestQuit();
        return;
    }
    Trace(" ");
    Trace("CMainGame::Update");
    // While the menu is active nothing in the other branch runs, which holds the race and its
    // level counter.
    if (Menu.m_bActive) {
        Trace("Przed Menu.Update()");
        Menu.Update();
    } else {
        Trace("Przed MiniGame");
        Trace("Przed SprawdzLicznik");
        SprawdzLicznik();
        Trace("po SprawdzLicznik");
        if (!Engine.m_bCameraForced) {
            PostProcess.SetCoCSize(kCoCSize);
            Trace("po PostProcess.SetCoCSize");
        }
        if (Settings.InGame) {
            Camera.Update();
            // True from frame 151 on. SprawdzLicznik has already run, so the frame that enables
            // the scripts also gives them their first step. The truck was created at frame 100,
            // well before the player's first update.
            if (m_iLicznik > LEVEL_FRAME_SCRIPTS - 1) {
                Trace("Before Player.Update");
                Player.Update();
                Trace("Before Gameai.Update");
                GameAI.Update();
            }
            Trace("Before ItemMgr.Update");
            ItemMgr.Update();
            Trace("Before FX.Update");
            // Effects wait for the frame at which the world is declared ready.
            if (Engine.m_bWorldReady) FX.Update();
            Trace("Before Opady.Update");
            Opady.Update();
            ProfileMgr.CheckAchievements();
        }
        Trace("Before Panel.Update");
        Panel.Update();
        Trace("Before RigidBodySimulation.Update");
        SoundMgr.Update();
        if (RuchMgr.m_bPoliceArrest) Player.PoliceArrest();
    }
    // Comes after both branches, when none of the systems above is in the middle of its step.
    Player.TakeMenuRequest();
    Trace("exiting CMainGame::Update");
}

// Counts one level frame per call. A stage tested with == fires once, since the counter passes
// each value once per world; a stage tested with > repeats until its flag stops it.
void CMainGame::SprawdzLicznik() {
    Console.DrawLoadingScreen();
    ++m_iLicznik;
    if (m_iLicznik == LEVEL_FRAME_TRUCK) {
        Trace("SprawdzLicznik 100");
        // The cleanup after this repeats the search until it finds nothing, so it ends only
        // because each deleted object drops out of the search.
        Player.Create();
        while (HOBJECT doomed = Engine.FindObject("self_delete", false)) Engine.DeleteObject(doomed);
    }
    if (m_iLicznik == LEVEL_FRAME_SCRIPTS) {
        Console.DrawLoadingScreen();
        GameAI.m_bScriptsEnabled = 1;
        const strai* level = GameAI.GetCurrentLevel();
        if (level && level->szLevelMusic[0]) PlayMusic(level->szLevelMusic);
    }
    // Runs the level's opening action one frame before the loading screen is released.
    if (m_iLicznik == LEVEL_FRAME_LEVEL_START && Engine.m_bWorldLoaded)
        if (HOBJECT start = Engine.FindObject("level_start", false)) EngineObject.RunAction(start, false);
    if (m_iLicznik == LEVEL_FRAME_LOADING_RELEASED) {
        // The world is seen afresh: every object's visibility is worked out again.
        EngineObject.ForceCameraMoved();
        Console.ReleaseLoadingScreen();
        Opady.OnLevelStart();
        PlantMgr.CreatePlants();
        EngineObject.m_bFullVisibilityRecompute = true;
    }
    // With no world loaded the menu takes over. Once it is active this counter stops and frame 209
    // is not reached, so the ready flag has to be set here.
    if (m_iLicznik == LEVEL_FRAME_NO_WORLD_MENU && !Engine.m_bWorldLoaded) {
        Engine.m_bWorldReady = true;
        Menu.Open(MENU_SCREEN_MAIN, true);
        PlayMusic(kMenuMusic);
    }
    // First true at frame 203, then again on later frames until m_bSpawned is set.
    if (m_iLicznik > LEVEL_FRAME_TRAFFIC && !RuchMgr.m_bSpawned) RuchMgr.SpawnVehicles();
    if (m_iLicznik == LEVEL_FRAME_WORLD_SHOWN) Engine.m_bWorldReady = true;
    // The countdown needs both the confirming key and a frame past 210, even if the key flag was
    // set earlier by another route.
    if (m_iLicznik > LEVEL_FRAME_START_KEY && m_bAnyKeyPressed && !Player.m_bCountdownStarted) Player.StartCountdown();
}

void CMainGame::OnEnterWorld() {
    Trace("CMainGame::OnEnterWorld");
    // A key pressed in the last world must not confirm the start of this one.
    m_bAnyKeyPressed = false;
    ProfileMgr.OnEnterWorld();
    Trace("Before FX.OnEnterWorld");
    FX.OnEnterWorld();
    Trace("Before GameAI.OnEnterWorld");
    GameAI.OnEnterWorld();
    Trace("Before Music.OnEnterWorld");
    Music.OnEnterWorld();
    Trace("Before ItemMgr.OnEnterWorld");
    ItemMgr.OnEnterWorld();
    Trace("Before Player.OnEnterWorld");
    Player.OnEnterWorld();
    Trace("Player init OK");
    m_iLicznik = 0;
    RuchMgr.OnEnterWorld();
    Trace("Before Panel.OnEnterWorld");
    Panel.OnEnterWorld();
    Trace("Before Menu.OnEnterWorld");
    Menu.OnEnterWorld();
    Trace("Before Checkpoint.OnEnterWorld");
    Checkpoint.OnEnterWorld();
    Trace("Licznik Item ReadObjects");
    Console.DrawLoadingScreen();
    Trace("Licznik lensflare allow update");
    Console.DrawLoadingScreen();
    Trace("licznik CacheFiles");
    CacheFiles();
    Trace("Przed sprawdzeniem save");
    Trace("exiting CMainGame::OnEnterWorld");
}

// The folder is passed beside the pattern because the listing gives bare names. Subfolders are
// skipped, not entered, so each one needs its own call, as the reload sounds have.
void CMainGame::PrecacheFolder(const char* pattern, const char* folder, int32_t kind) {
    for (const strFolderEntry& e : ListFolder(pattern)) {
        if (e.sName[0] == '.' || e.bFolder) continue;
        char path[MAX_PATH + 64];
        std::snprintf(path, sizeof path, "%s\\%s", folder, e.sName.c_str());
        // The listing has just found the file: a sound goes to the cache without being looked for again.
        if (kind == kPrecacheSound)
            SoundMgr.PrecacheSound(path);
        else
            Engine.PrecacheResource(path, kind);
    }
}

void CMainGame::CacheFiles() {
    PrecacheFolder("sounds\\weapons\\*.wav", "sounds\\weapons", kPrecacheSound);
    PrecacheFolder("sounds\\weapons\\reload\\*.wav", "sounds\\weapons\\reload", kPrecacheSound);
    for (const char* mesh : {"prefabs\\special\\rigidbody_box.x", "prefabs\\special\\rigidbody_sphere.x",
                             "prefabs\\special\\rigidbody_cylinder.x"})
        Engine.PrecacheResource(mesh, kPrecacheMesh);
}

// The managers let go of their objects first, and the physics releases everything that is left at
// the end.
void CMainGame::OnExitWorld() {
    Trace("CMainGame::OnExitWorld");
    GameAI.OnExitWorld();
    Checkpoint.OnExitWorld();
    PlayMusic(nullptr);
    Menu.OnExitWorld();
    Opady.OnExitWorld();
    Player.OnExitWorld();
    ItemMgr.OnExitWorld();
    Panel.OnExitWorld();
    FX.OnExitWorld();
    Music.OnExitWorld();
    PhysXEngineMgr.ReleaseAll();
    Trace("exiting CMainGame::OnExitWorld");
}

void CMainGame::PreLoadWorld() { GameAI.SelectLevel(); }

// Releases nothing; clearing the flag makes later Update and Render calls return at once.
void CMainGame::Shutdown() {
    m_bInitialised = false;
    Engine.m_bWorldReady = false;
}

// Once the start is confirmed keys do nothing here: every game command is polled.
void CMainGame::OnKeyDown(int) {
    // Keys pressed while the level is still loading are ignored, so the start cannot be confirmed
    // before the prompt's time.
    if (!m_bAnyKeyPressed && m_iLicznik > LEVEL_FRAME_START_KEY) SetAnyKeyPressed();
}

void CMainGame::OnKeyUp(int) {}

// The old track ends in every case, so a null or empty name is the way to ask for silence. The
// volumes are applied even then.
void CMainGame::PlayMusic(const char* fileName) {
    Trace("PlayMusic");
    SoundMgr.Music_Stop();
    Trace("After Music_Stop");
    SoundMgr.Music_Release();
    Trace("Old music stopped and released");
    SoundMgr.Music_SetVolume(Settings.MusicVolume);
    SoundMgr.SetVolume(Settings.SoundVolume);
    if (!fileName) {
        Trace("Empty music, exiting");
        return;
    }
    if (!*fileName) {
        Trace("Empty music name, exiting");
        return;
    }
    if (!Settings.MusicOn) {
        Trace("music forbidden, exiting");
        return;
    }
    if (!FileExists(fileName)) return;
    char trace[300];
    std::snprintf(trace, sizeof trace, "Starting music %s", fileName);
    Trace(trace);
    // A shorter name has no room even for an extension such as .ogg.
    if (std::strlen(fileName) < 4) return;
    // Holds the last track that was started; a name refused above leaves it unchanged.
    BoundedCopy(m_szMusic, sizeof m_szMusic, fileName);
    SoundMgr.Music_Play(m_szMusic, false);
    SoundMgr.Music_SetVolume(Settings.MusicVolume);
    Trace("Music working, exiting");
}

void CMainGame::Render() {
    Trace("CMainGame::Render");
    if (!m_bInitialised) return;
    // The loading bar moves one step per drawn frame until the screen is released at frame 200.
    if (m_iLicznik < LEVEL_FRAME_LOADING_RELEASED) Console.AddLoadingProgress(1);
    Music.Render();
    // Before the start is confirmed the prompt replaces the panel and the rest of the overlay.
    if (!m_bAnyKeyPressed) {
        RenderPressAnyKey();
        return;
    }
    ProfileMgr.RenderAchievementPopup();
    Panel.Render();
    Trace("CMainGame::Render after Player.Render");
    Trace("CMainGame::Render after Panel.Render");
    Player.RenderPlanszINapisow();
    Trace("CMainGame::Render after Player.RenderPlanszINapisow");
    ItemMgr.Render();
    Trace("CMainGame::Render after ItemMgr.Render");
    if (Settings.DrawFPS) Panel.AddFpsSample(Engine.m_fFPS);
    if (Settings.PrintPolygonCount) Debug.RenderPolygonStats();
    if (Settings.DebugPerformance) Debug.PrintPerformance();
    Trace("CMainGame::Render after inside render");
    if (Settings.DebugLights) Debug.RenderDebugLights();
    Trace("CMainGame::Render after Debug.Render");
    if (Settings.DebugVM) Debug.RenderVideoMemoryStats();
    Trace("CMainGame::Render after Debug.RenderDebugLights");
    Trace("CMainGame::Render exiting");
}

void CMainGame::RenderPressAnyKey() {
    const char* text = TextMgr.GetText(">T42");
    TTFont.Select(kPressAnyKeyFont);
    // The black copy, 2 units down and to the right, goes first and forms the shadow of the pale
    // text.
    TTFont.DrawTextScaled(text, 514, 402, 0xFF000000, true);
    TTFont.DrawTextScaled(text, 512, 400, 0xFFFFFFA0, true);
    TTFont.Select(0);
}

void CMainGame::BuildCreditsText() {
    // Starting from empty lets the text be built again without doubling its lines.
    ClearCredits();
    AddCreditsLine(TextMgr.GetText(">GameName"));
    AddCreditsLine("");
    for (const CreditsGroup& group : kCreditsGroups) {
        AddCreditsLine(TextMgr.GetText(group.caption));
        // The names credited under a caption are the keys that follow it: ">CR00_1", ">CR00_2".
        for (int n = 1; n <= group.names; ++n) {
            char key[16];
            std::snprintf(key, sizeof key, "%s_%d", group.caption, n);
            AddCreditsLine(TextMgr.GetText(key));
        }
        AddCreditsLine("");
    }
    // The file is optional; without it the credits end with the groups above.
    if (FILE* f = FileOpen(kCreditsMusicFile, "rt")) {
        char line[CREDITS_LINE_CHARS];
        // A line of more than 255 characters is read in pieces, and each piece becomes a credits
        // line of its own.
        while (std::fgets(line, sizeof line, f)) {
            line[std::strcspn(line, "\r\n")] = '\0';
            AddCreditsLine(line);
        }
        std::fclose(f);
    }
}

void CMainGame::AddCreditsLine(const char* text) {
    if (!text) return;
    // The array has 256 rows and the limit is 255, so the last row stays empty. Lines past the
    // limit are dropped, with a console message for each.
    if (g_iNumCreditsLines >= MAX_CREDITS_LINES) {
        Console.Print("Credits przekroczyly 255 linii!");
        return;
    }
    BoundedCopy(g_szCredits[g_iNumCreditsLines], CREDITS_LINE_CHARS, text);
    ++g_iNumCreditsLines;
}
