/*
 * Holds the engine's shared state as one plain record of public fields, nearly all with an
 * explicit default, so a program that has read no configuration starts from defined values. Code
 * reads and writes the global Settings directly; there are no setters, so a change takes effect
 * when a reader next looks at the field. Fields derived from others, such as the screen scales,
 * need recomputing after their sources change. The clock is separate from the record and is driven
 * by passing a TIMER_ command to TimerQuery.
 */
#pragma once
// The one record of every engine and game switch, quality level, debug flag and screen metric, and
// the engine's clock.
#include <cstdint>

struct GlobalSettings {
    // screenwidth / 1024 and screenheight / 768: the 2D layout of a 1024 x 768 virtual screen.
    void RecomputeScreenScale();

    bool NoLightMode = false;
    bool InGame = false;
    bool Demo = false;
    int32_t Difficulty = 1;
    bool LoadOneLevelTextureOnly = false;
    bool UseSkyLight = true;
    // While this is false CSoundMgr creates and plays no sounds, but clearing it does not stop one
    // that is already playing, and Music_Play does not test it.
    bool sound = true;
    float SoundVolume = 0.8f;
    bool MusicOn = true;
    float MusicVolume = 0.65f;
    bool KeysFlag = true;
    // A nonzero value makes the main loop print the name of a world to the console as it starts
    // it.
    int32_t Debug = 0;
    int32_t SystemDebug = 0;
    bool PrintPolygonCount = false;
    bool DrawCharacterPaths = false;
    bool DrawPaths = false;
    bool DrawFPS = false;
    bool DrawCameraCoordinates = false;
    bool DebugHeroLights = false;
    int32_t DebugLights = 0;
    bool DebugVM = false;
    bool DebugCharacters = false;
    // The main loop reads this once at the top of a frame, so switching it during a frame starts
    // or ends the timing with the next one.
    bool DebugPerformance = false;
    bool God = false;
    bool mucha = false;
    float MuchaSpeed = 50.0f;
    bool DrawCompass = false;
    float CorpseDisappearTime = 30.0f;
    bool FullStamina = false;
    // Holds at most 79 characters and the terminating null; in source the path separator is
    // written as a doubled backslash.
    char runworld[80] = "worlds\\test.w";
    char LevelDescription[80] = {};
    bool StartMenu = false;
    bool ReduceObjects = false;
    bool PostProcess = true;
    bool DepthOfField = true;
    bool AOEnable = false;
    bool HighDetail = true;
    bool DrawNotImportant = true;
    bool SingleSkyLight = false;
    bool VideoFlag14 = true;
    bool DrawProjectors = false;
    bool DrawShadows = true;
    bool DrawAnimatedShadows = true;
    bool CarShadows = false;
    bool VideoFlag13 = true;
    bool ShadowMapsOn = false;
    int32_t ShadowQuality = 0;
    int32_t TextureQuality = 0;
    int32_t SkinTextureQuality = 0;
    int32_t ShadowMapSize = 0;
    int32_t VideoMemoryMB = 0;
    int32_t VideoMemoryTier = 0;
    bool SkipSceneEffects = false;
    bool DrawDisplace = false;
    int32_t steering = 0;
    bool UsePS30 = true;
    bool AddFX = true;
    int32_t OstatniaTrasa = 0;
    bool HideHUD = false;
    bool DrawShadowcasterLitObjects = true;
    bool DrawSkylightLitObjects = true;
    bool DrawCharacterTextures = true;
    float SkinmeshLightCoef = 1.0f;
    float SkinmeshAmbientCoef = 1.0f;
    bool PrintShakeScreenDistance = false;
    bool RecalculateSkyLightEveryFrame = false;
    bool UpdateRuchMgr = true;
    bool UpdatePhysics = true;
    bool UpdateBezier = true;
    bool DrawStickMarkers = false;
    bool loadmodels = true;
    bool UpdateModels = true;
    bool UpdatePostacMgr = true;
    bool raporttechs = false;
    bool extractusedtextures = false;
    bool UpdateObjects = true;
    bool DrawFX = true;
    bool DrawHandsLight = true;
    bool DrawWorld = false;
    bool RecalculateCamera = true;
    bool RecalculateSkyShadow = true;
    int32_t NumApprovedLights = 30;
    bool PS30Supported = false;
    float LightPowerMultiplier = 1.0f;
    float MouseSensitivity = 0.4f;
    bool MouseInvert = false;
    float MotionBlurAmount = 1.0f;
    bool WireFrame = false;
    bool DrawSky = true;
    bool DrawWater = true;
    bool DrawSprites = true;
    bool DrawModels = true;
    bool DrawProjectorsToo = true;
    bool DrawLights = true;
    bool DrawPlants = true;
    float FontSizeCoef = 1.0f;
    bool AntialiasingSupported = false;
    bool EnableAntialiasing = false;
    bool UsePS30Passes = true;
    bool DrawDetail = true;
    bool DrawTransparent = true;
    bool DrawTranslucent = true;
    bool PS30Detected = false;
    bool raportsubsets = false;
    bool raporttextures = false;
    bool RaportVariables = false;
    float FOV = 0.8f;
    float CurrentFOV = 0.8f;
    float FOVMultiplier = 1.0f;
    int32_t DepthStencilFormat = 0;
    int32_t screenheight = 480;
    int32_t screenwidth = 640;
    // Matches the default 640 x 480 screen: 640 / 1024 = 0.625 and 480 / 768 = 0.625, so a virtual
    // x of 512 lands on pixel 320. After a change of screenwidth or screenheight both scales stay
    // at their old values until RecomputeScreenScale is called.
    float ScreenScaleX = 0.625f;
    float ScreenScaleY = 0.625f;
    float SkinMeshSpeed = 1.0f;
    float GlobalTimeSpeed = 1.0f;
    bool RaportUndefinedTextures = false;
    bool RaportDoubleTextures = false;
};

extern GlobalSettings Settings;

// TimerQuery commands.
enum {
    // Plain integers, because TimerQuery takes an int32_t; being unscoped, the names are visible
    // wherever this header is included.
    TIMER_RESET = 0,
    TIMER_START = 1,
    TIMER_STOP = 2,
    TIMER_ADVANCE = 3,
    TIMER_GETABSOLUTETIME = 4,
    TIMER_GETAPPTIME = 5,
    TIMER_GETELAPSEDTIME = 6,
};

// The engine's clock, in seconds (double precision from the process start).
double TimerQuery(int32_t command);
// Tests drive the clock: a non-null source replaces the real clock (seconds); null restores it and
// the timer's state.
void SetTimerSourceForTest(double (*source)());
