/*
 * Starts the program, runs its message and frame loop and shuts it down. WinMain checks for the
 * data and for a running copy, loads configuration and tables, creates the window, shows the
 * start-up dialogs and the movie, and then creates the device and the game; later steps rely on
 * earlier ones. In the loop a waiting message goes through WndProc and MessageHook, and a frame is
 * run only when the queue is empty, the program has focus and the engine says a frame is due.
 * QuitGame may be reached from the window procedure or from the end of WinMain, and g_bQuitDone
 * makes its work happen once.
 */
#include "core/Shell.h"

#include <cstdio>

#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/FocusMgr.h"
#include "core/Helpers.h"
#include "core/Input.h"
#include "core/Launcher.h"
#include "core/Mouse.h"
#include "core/Settings.h"
#include "core/TextMgr.h"
#include "game/GameServices.h"
#include "platform/com/Com.h"
#include "platform/mci/Mci.h"
#include "platform/win32/Win32Window.h"
#include "render/LensFlare.h"

HWND g_hMainWindow = nullptr;
HINSTANCE g_hInstance = nullptr;
// Set once shutdown has begun or start-up was abandoned; QuitGame then does nothing. WinMain
// clears it near its start.
bool g_bQuitDone = false;

namespace {
// The program's named mutex, held for the whole run; the system frees it when the process ends.
HANDLE g_hProgramMutex = nullptr;
}

namespace {

const UINT kFirstAppMessage = WM_APP + 1;

// Runs after the check for a running copy, so that copy keeps its logs. The names are relative to
// the current directory, and a file that does not exist is simply passed over.
void DeleteOldLogs() {
    static const char* const kLogs[] = {"!error.txt", "!anims.txt",    "!subsets.txt",
                                        "!techs.txt", "!textures.txt", "!variables.txt"};
    for (const char* name : kLogs) DeleteFile(name);
}

// A file every data directory holds: without it the program runs somewhere else.
const char kDataMarker[] = "scripts\\text_keys.txt";
const int kExitFailure = 1;

// A start-up failure that ends the program: the reason goes to stderr and to "!error.txt".
int EndWithError(const char* reason) {
    std::fprintf(stderr, "%s\n", reason);
    AppendLogLine(reason);
    return kExitFailure;
}

// Raising the window in the Z order and making it the foreground window are separate requests in
// Win32, so both are made. Start-up repeats them after steps that can bring other windows forward,
// such as the dialogs and the movie.
void BringToTop(HWND hWnd) {
    BringWindowToTop(hWnd);
    SetForegroundWindow(hWnd);
}

}

void QuitGame() {
    if (g_bQuitDone) return;
    // Set before Shutdown, so that a WM_DESTROY arriving while the device is being torn down
    // returns at once instead of shutting down a second time.
    g_bQuitDone = true;
    g_D3DMain.Shutdown();
    PostQuitMessage(0);
}

// Plays the movie synchronously: the call returns when playback has ended. If the file cannot be
// opened the function goes straight on to restoring the display mode, so a missing movie does not
// stop start-up.
void PlayIntroMovie(const char* fileName) {
    DEVMODE saved;
    EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &saved);
    DEVMODE movie = saved;
    movie.dmPelsWidth = 640;
    movie.dmPelsHeight = 480;
    // Limits the change to width and height; colour depth and refresh rate are not requested.
    movie.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    ChangeDisplaySettings(&movie, CDS_FULLSCREEN);
    char command[512];
    std::snprintf(command, sizeof command, "open %s type AVIVideo alias kst2mov", fileName);
    // MCI returns 0 for success. The alias given here is the name by which the next two commands
    // find the opened movie, so the three strings must agree on it.
    if (mciSendString(command, nullptr, 0, nullptr) == 0) {
        mciSendString("play kst2mov fullscreen wait", nullptr, 0, nullptr);
        mciSendString("close kst2mov", nullptr, 0, nullptr);
    }
    ChangeDisplaySettings(&saved, 0);
}

// Feeds keys to the engine and polls the input devices on WM_TIMER. The result is always 0 and
// WndProc ignores it, so handling a message here does not keep it from the switch there.
LRESULT MessageHook(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (!FocusMgr.m_bOnFocus) return 0;
    switch (message) {
    case WM_KEYDOWN: Engine.OnKeyDown(static_cast<int>(wParam)); break;
    case WM_KEYUP: Engine.OnKeyUp(static_cast<int>(wParam)); break;
    case WM_TIMER:
        Mouse.Update();
        CmdMgr.Poll();
        Input.Poll();
        break;
    default: break;
    }
    return 0;
}

LRESULT WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without focus a message gets the system's default handling and neither the hook nor the
    // cases below see it.
    if (!FocusMgr.m_bOnFocus) return DefWindowProc(hWnd, message, wParam, lParam);
    MessageHook(hWnd, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY: QuitGame(); return 0;
    case kFirstAppMessage: return 0;
    case WM_PAINT:
    case WM_COMMAND: {
        // BeginPaint marks the window's invalid area as painted. Without that pair Windows would
        // keep generating WM_PAINT, the queue would not run empty and no frame would be run; the
        // picture itself comes from the render step.
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    default: return DefWindowProc(hWnd, message, wParam, lParam);
    }
}

namespace {

// The performance display's timers of the frame's steps.
const int kUpdateTimer = 400;
const int kGameUpdateTimer = 401;
const int kEngineUpdateTimer = 407;
const int kRenderTimer = 410;

// Runs one step of the frame, timed into its field of the performance record while the display is on.
template <typename Step>
void TimedStep(bool timed, int timer, double* field, Step step) {
    // The flag is passed in, not read again from Settings, so a step that switches the display
    // still has its start and its reading matched.
    if (timed) Debug.StartProfileTimer(timer);
    step();
    if (timed) *field = Debug.GetProfileTime(timer);
}

void UpdateEngine() {
    Trace("MainLoop: On Focus, before Engine.Update");
    Engine.Update();
    Trace("MainLoop: After full engine update");
}

void UpdateGame() {
    GameUpdate();
    Trace("MainLoop: After MainGame.Update");
}

void UpdateLensFlare() {
    LensFlare.Update();
    Trace("MainLoop: After LensFlare.Update");
}

// The picture is drawn once the game has the world running, or while the menu is up.
void RenderWhenShown() {
    // With neither condition true the frame still updates but draws nothing.
    if (!Engine.m_bWorldReady && !GameMenuActive()) return;
    Trace("MainLoop: Before D3DMain Render");
    g_D3DMain.Render();
    Trace("MainLoop: After D3DMain Render");
}

void StartRequestedWorld() {
    if (Engine.m_WorldToStart[0] == '\0') return;
    char world[sizeof Engine.m_WorldToStart];
    // The engine gets a local copy of the name, so the argument stays intact whatever happens to
    // m_WorldToStart during the call.
    BoundedCopy(world, sizeof world, Engine.m_WorldToStart);
    if (Settings.Debug) Console.Print_ss("Starting world ", world);
    char line[200];
    std::snprintf(line, sizeof line, "Starting world %s", world);
    Trace(line);
    Engine.ProcessStartWorld(world);
}

// One due frame, its steps in their fixed order.
void RunFrame() {
    // Updates come first, then the picture of the updated state, and last the change of world.
    // Starting a world at the end means that no step of this frame sees half of the old world and
    // half of the new.
    MarkFrameStart();
    const bool timed = Settings.DebugPerformance;
    EDebugPerformance& performance = Debug.m_Performance;
    if (timed) Debug.StartProfileTimer(kUpdateTimer);
    TimedStep(timed, kEngineUpdateTimer, &performance.fEngineUpdate, UpdateEngine);
    TimedStep(timed, kGameUpdateTimer, &performance.fGameUpdate, [] {
        UpdateGame();
        UpdateLensFlare();
    });
    if (timed) performance.fUpdate = Debug.GetProfileTime(kUpdateTimer);
    TimedStep(timed, kRenderTimer, &performance.fRender, RenderWhenShown);
    // A front end opened during the frame leaves its world now.
    GameMenuEndFrame();
    StartRequestedWorld();
}

}

// Returns 0 for a cancelled start or a clean quit, and kExitFailure when start-up fails, another
// copy is running or the engine recorded an error. A quit message's own code is passed on
// otherwise.
int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    g_hInstance = instance;
    char directory[1024];
    if (!GetCurrentDirectory(sizeof directory, directory)) BoundedCopy(directory, sizeof directory, ".");
    char reason[1200];
    // Checked before the first text lookup, so a wrong directory is reported with its path and not
    // as some later failure.
    if (!FileExists(kDataMarker)) {
        std::snprintf(reason, sizeof reason,
                      "No game data found in %s (%s is missing): start the game in its data directory.", directory,
                      kDataMarker);
        return EndWithError(reason);
    }
    const char* gameName = TextMgr.GetText(">GameName");
    // Finds a running copy by window class and title. This works because the class and the window
    // below are both registered under gameName, so changing either name breaks the check.
    if (FindWindow(gameName, gameName)) {
        // The running copy owns the logs: nothing is written here.
        std::fprintf(stderr, "Another copy of %s is already running in %s.\n", gameName, directory);
        return kExitFailure;
    }
    Trace("WinMain entry");
    g_hProgramMutex = CreateMutex(nullptr, FALSE, "Kestrin2");

    g_pD3D = nullptr;
    g_pD3DInterface = nullptr;
    DeleteOldLogs();
    g_bQuitDone = false;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    Console.ExecFile("qz.cfg");
    Trace("Console variables read");
    Console.BackupConsole();
    CreateDirectory("save", nullptr);
    GameLoadTables();
    Console.Print("Welcome to Kestrin 2");
    Console.Print("Tolvanir engine, Direct3D 9 renderer");

    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIcon(instance, 187);
    wc.hIconSm = LoadIcon(instance, 101);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszMenuName = gameName;
    wc.lpszClassName = gameName;
    RegisterClassEx(&wc);
    Trace("Class registered");

    // A borderless popup of 1 x 1 pixel, enough to give the dialogs and the device a window
    // handle.
    HWND hWnd = CreateWindowEx(0, gameName, gameName, WS_POPUP | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 1, 1,
                               nullptr, nullptr, instance, nullptr);
    if (!hWnd) {
        Trace("Window could not be created!");
        g_bQuitDone = true;
        PostQuitMessage(0);
        return EndWithError("The main window could not be created.");
    }
    Trace("Window created");
    g_hMainWindow = hWnd;
    ShowWindow(hWnd, showCommand);
    UpdateWindow(hWnd);
    BringToTop(hWnd);
    Trace("Window shown and updated!");

    // Returns null when the installed runtime does not support the SDK version this was built
    // with.
    g_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!g_pD3D) {
        Trace("Invalid DX Version");
        MessageBox(hWnd, "DX9.0c or newer could not have been found!", "Qz message", MB_OK);
        return kExitFailure;
    }
    Input.Create();

    Trace("Entering StartUp loop");
    // Cleared before the dialogs and tested after the loop.
    g_bStartCancelled = false;
    if (g_D3DMain.LoadVideoConfig())
        g_bShowLauncher = true;
    else
        g_bShowVideoOptions = true;
    // A flag is cleared before its dialog runs, so one that is set again meanwhile leads to
    // another pass. With both set the launcher goes first.
    while (g_bShowLauncher || g_bShowVideoOptions) {
        if (g_bShowLauncher) {
            g_bShowLauncher = false;
            RunLauncherDialog(instance, hWnd);
        } else if (g_bShowVideoOptions) {
            g_bShowVideoOptions = false;
            RunVideoOptionsDialog(instance, hWnd);
        }
    }
    Trace("Exiting StartUp loop");
    Trace("Font resources added");

    if (g_bStartCancelled) {
        Trace("cancel detected");
        g_bQuitDone = true;
        g_pD3D->Release();
        g_pD3D = nullptr;
        Input.Release();
        PostQuitMessage(0);
        return 0;
    }
    Trace("further on");

    BringToTop(hWnd);
    SetFocus(hWnd);
    SetFocus(hWnd);
    Trace("Playing AVI");
    // Played before the device exists, because it switches the display mode and back.
    PlayIntroMovie("intro.avi");
    BringToTop(hWnd);
    SetFocus(hWnd);

    Trace("Before g_D3DMain.Init(hWnd);");
    Trace("***");
    g_D3DMain.Init(hWnd);
    Trace("***");
    if (!g_D3DMain.m_bDeviceCreated) {
        Trace("D3DMain error detected, exiting");
        PostQuitMessage(0);
        Input.Release();
        return kExitFailure;
    }

    BringToTop(hWnd);
    Trace("Przed FacusMgr.Init()");
    FocusMgr.Init();
    BringToTop(hWnd);
    Trace("entering first render");
    // One picture is drawn before GameInit, so rendering must cope with a game that is not yet
    // initialised.
    g_D3DMain.Render();
    Trace("after first render");
    GameInit();
    Trace("MainGame initialized");
    BringToTop(hWnd);

    // Zeroed, so that the tests of message and wParam below are defined even if no message ever
    // arrives.
    MSG msg{};
    const bool quitAtOnce = PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_QUIT;
    if (!quitAtOnce) {
        Trace("Entering main loop");
        for (;;) {
            Trace("");
            Trace("****");
            Trace("MainLoop: Basic start");
            Trace("MainLoop: Before PeekMessage");
            if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                Trace("bGotMsg");
                TranslateMessage(&msg);
                Trace("After Translate Message");
                DispatchMessage(&msg);
                Trace("After Dispatch Message");
            } else {
                Trace("");
                Trace("*****");
                Trace("MainLoop: before CheckState");
                // The order matters: without focus CountTimes is not called at all.
                if (FocusMgr.CheckState() && Engine.CountTimes()) RunFrame();
            }
            if (Engine.m_bQuitRequested || msg.message == WM_QUIT) break;
        }
        Trace("Exiting main loop");
    }

    // Does nothing if WM_DESTROY already shut the game down.
    QuitGame();
    Console.Print("Tolvanir engine out, good bye!");
    // The backup needs the console variables, so it comes before FreeVars.
    Console.BackupConsoleAtExit();
    Console.FreeVars();
    CoUninitialize();
    Input.Release();
    Trace("Exiting program OK");
    if (Engine.m_szQuitError[0]) {
        std::fprintf(stderr, "The game stopped: %s (see !error.txt).\n", Engine.m_szQuitError);
        return kExitFailure;
    }
    // The engine's quit request ends the loop without a quit message: that is a clean exit too.
    if (Engine.m_bQuitRequested && msg.message != WM_QUIT) return 0;
    return static_cast<int>(msg.wParam);
}
