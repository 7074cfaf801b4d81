#include "core/Settings.h"

#include <cstring>

#include "platform/win32/Win32System.h"

GlobalSettings::GlobalSettings() {
    NoLightMode = false;
    InGame = false;
    Demo = false;
    Difficulty = 1;
    LoadOneLevelTextureOnly = false;
    UseSkyLight = true;
    sound = true;
    SoundVolume = 0.8f;
    MusicOn = true;
    MusicVolume = 0.65f;
    KeysFlag = true;
    Debug = 0;
    SystemDebug = 0;
    PrintPolygonCount = false;
    DrawCharacterPaths = false;
    DrawPaths = false;
    DrawFPS = false;
    DrawCameraCoordinates = false;
    DebugHeroLights = false;
    DebugLights = 0;
    DebugVM = false;
    DebugCharacters = false;
    DebugPerformance = false;
    God = false;
    mucha = false;
    MuchaSpeed = 50.0f;
    DrawCompass = false;
    CorpseDisappearTime = 30.0f;
    FullStamina = false;
    std::memset(runworld, 0, sizeof runworld);
    std::strncpy(runworld, "worlds\\test.w", sizeof runworld - 1);
    std::memset(LevelDescription, 0, sizeof LevelDescription);
    StartMenu = false;
    ReduceObjects = false;
    PostProcess = true;
    DepthOfField = true;
    AOEnable = false;
    HighDetail = true;
    DrawNotImportant = true;
    SingleSkyLight = false;
    VideoFlag14 = true;
    DrawProjectors = false;
    DrawShadows = true;
    DrawAnimatedShadows = true;
    CarShadows = false;
    VideoFlag13 = true;
    ShadowMapsOn = false;
    ShadowQuality = 0;
    TextureQuality = 0;
    SkinTextureQuality = 0;
    ShadowMapSize = 0;
    VideoMemoryMB = 0;
    VideoMemoryTier = 0;
    SkipSceneEffects = false;
    DrawDisplace = false;
    steering = 0;
    UsePS30 = true;
    AddFX = true;
    OstatniaTrasa = 0;
    HideHUD = false;
    DrawShadowcasterLitObjects = true;
    DrawSkylightLitObjects = true;
    DrawCharacterTextures = true;
    SkinmeshLightCoef = 1.0f;
    SkinmeshAmbientCoef = 1.0f;
    PrintShakeScreenDistance = false;
    RecalculateSkyLightEveryFrame = false;
    UpdateRuchMgr = true;
    UpdatePhysics = true;
    UpdateBezier = true;
    DrawStickMarkers = false;
    loadmodels = true;
    UpdateModels = true;
    UpdatePostacMgr = true;
    raporttechs = false;
    extractusedtextures = false;
    UpdateObjects = true;
    DrawFX = true;
    DrawHandsLight = true;
    DrawWorld = false;
    RecalculateCamera = true;
    RecalculateSkyShadow = true;
    NumApprovedLights = 30;
    PS30Supported = false;
    LightPowerMultiplier = 1.0f;
    MouseSensitivity = 0.4f;
    MouseInvert = false;
    MotionBlurAmount = 1.0f;
    WireFrame = false;
    DrawSky = true;
    DrawWater = true;
    DrawSprites = true;
    DrawModels = true;
    DrawProjectorsToo = true;
    DrawLights = true;
    DrawPlants = true;
    FontSizeCoef = 1.0f;
    AntialiasingSupported = false;
    EnableAntialiasing = false;
    UsePS30Passes = true;
    DrawDetail = true;
    DrawTransparent = true;
    DrawTranslucent = true;
    PS30Detected = false;
    raportsubsets = false;
    raporttextures = false;
    RaportVariables = false;
    FOV = 0.8f;
    CurrentFOV = 0.8f;
    FOVMultiplier = 1.0f;
    DepthStencilFormat = 0;
    screenheight = 480;
    screenwidth = 640;
    ScreenScaleX = 0.625f;
    ScreenScaleY = 0.625f;
    SkinMeshSpeed = 1.0f;
    GlobalTimeSpeed = 1.0f;
    RaportUndefinedTextures = false;
    RaportDoubleTextures = false;
}

void GlobalSettings::RecomputeScreenScale() {
    ScreenScaleX = static_cast<float>(screenwidth) / 1024.0f;
    ScreenScaleY = static_cast<float>(screenheight) / 768.0f;
}

namespace {

struct TimerState {
    bool initialised = false;
    double baseTime = 0.0;
    double stopTime = 0.0;
    double lastElapsedTime = 0.0;
    bool stopped = true;
};

TimerState g_timer;
double (*g_timerSource)() = nullptr;

// The real clock: the performance counter from the process start, in double precision, so frame
// gating holds however long the machine has been up.
double RealClock() {
    if (g_timerSource) return g_timerSource();
    LARGE_INTEGER frequency, counter;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 && QueryPerformanceCounter(&counter))
        return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
    return static_cast<double>(timeGetTime()) * 0.001;
}

}

void SetTimerSourceForTest(double (*source)()) {
    g_timerSource = source;
    g_timer = TimerState();
}

double TimerQuery(int32_t command) {
    g_timer.initialised = true;
    double now;
    if (g_timer.stopTime != 0.0 && command != TIMER_START && command != TIMER_GETABSOLUTETIME)
        now = g_timer.stopTime;
    else
        now = RealClock();

    switch (command) {
    case TIMER_RESET:
        g_timer.baseTime = now;
        g_timer.lastElapsedTime = now;
        g_timer.stopTime = 0.0;
        g_timer.stopped = false;
        return 0.0;
    case TIMER_START:
        if (g_timer.stopped) g_timer.baseTime += now - g_timer.stopTime;
        g_timer.stopTime = 0.0;
        g_timer.lastElapsedTime = now;
        g_timer.stopped = false;
        return 0.0;
    case TIMER_STOP:
        if (!g_timer.stopped) {
            g_timer.stopTime = now;
            g_timer.lastElapsedTime = now;
            g_timer.stopped = true;
        }
        return 0.0;
    case TIMER_ADVANCE:
        g_timer.stopTime += 0.1;
        return 0.0;
    case TIMER_GETABSOLUTETIME:
        return now;
    case TIMER_GETAPPTIME:
        return now - g_timer.baseTime;
    case TIMER_GETELAPSEDTIME: {
        const double elapsed = now - g_timer.lastElapsedTime;
        g_timer.lastElapsedTime = now;
        return elapsed;
    }
    default:
        return -1.0;
    }
}
