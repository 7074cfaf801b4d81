#pragma once
// The one record of every engine and game switch, quality level, debug flag and screen metric, and
// the engine's clock.
#include <cstdint>

struct GlobalSettings {
    GlobalSettings();
    // screenwidth / 1024 and screenheight / 768: the 2D layout of a 1024 x 768 virtual screen.
    void RecomputeScreenScale();

    bool NoLightMode;
    bool InGame;
    bool Demo;
    int32_t Difficulty;
    bool LoadOneLevelTextureOnly;
    bool UseSkyLight;
    bool sound;
    float SoundVolume;
    bool MusicOn;
    float MusicVolume;
    bool KeysFlag;
    int32_t Debug;
    int32_t SystemDebug;
    bool PrintPolygonCount;
    bool DrawCharacterPaths;
    bool DrawPaths;
    bool DrawFPS;
    bool DrawCameraCoordinates;
    bool DebugHeroLights;
    int32_t DebugLights;
    bool DebugVM;
    bool DebugCharacters;
    bool DebugPerformance;
    bool God;
    bool mucha;
    float MuchaSpeed;
    bool DrawCompass;
    float CorpseDisappearTime;
    bool FullStamina;
    char runworld[80];
    char LevelDescription[80];
    bool StartMenu;
    bool ReduceObjects;
    bool PostProcess;
    bool DepthOfField;
    bool AOEnable;
    bool HighDetail;
    bool DrawNotImportant;
    bool SingleSkyLight;
    bool VideoFlag14;
    bool DrawProjectors;
    bool DrawShadows;
    bool DrawAnimatedShadows;
    bool CarShadows;
    bool VideoFlag13;
    bool ShadowMapsOn;
    int32_t ShadowQuality;
    int32_t TextureQuality;
    int32_t SkinTextureQuality;
    int32_t ShadowMapSize;
    int32_t VideoMemoryMB;
    int32_t VideoMemoryTier;
    bool SkipSceneEffects;
    bool DrawDisplace;
    int32_t steering;
    bool UsePS30;
    bool AddFX;
    int32_t OstatniaTrasa;
    bool HideHUD;
    bool DrawShadowcasterLitObjects;
    bool DrawSkylightLitObjects;
    bool DrawCharacterTextures;
    float SkinmeshLightCoef;
    float SkinmeshAmbientCoef;
    bool PrintShakeScreenDistance;
    bool RecalculateSkyLightEveryFrame;
    bool UpdateRuchMgr;
    bool UpdatePhysics;
    bool UpdateBezier;
    bool DrawStickMarkers;
    bool loadmodels;
    bool UpdateModels;
    bool UpdatePostacMgr;
    bool raporttechs;
    bool extractusedtextures;
    bool UpdateObjects;
    bool DrawFX;
    bool DrawHandsLight;
    bool DrawWorld;
    bool RecalculateCamera;
    bool RecalculateSkyShadow;
    int32_t NumApprovedLights;
    bool PS30Supported;
    float LightPowerMultiplier;
    float MouseSensitivity;
    bool MouseInvert;
    float MotionBlurAmount;
    bool WireFrame;
    bool DrawSky;
    bool DrawWater;
    bool DrawSprites;
    bool DrawModels;
    bool DrawProjectorsToo;
    bool DrawLights;
    bool DrawPlants;
    float FontSizeCoef;
    bool AntialiasingSupported;
    bool EnableAntialiasing;
    bool UsePS30Passes;
    bool DrawDetail;
    bool DrawTransparent;
    bool DrawTranslucent;
    bool PS30Detected;
    bool raportsubsets;
    bool raporttextures;
    bool RaportVariables;
    float FOV;
    float CurrentFOV;
    float FOVMultiplier;
    int32_t DepthStencilFormat;
    int32_t screenheight;
    int32_t screenwidth;
    float ScreenScaleX;
    float ScreenScaleY;
    float SkinMeshSpeed;
    float GlobalTimeSpeed;
    bool RaportUndefinedTextures;
    bool RaportDoubleTextures;
};

extern GlobalSettings Settings;

// TimerQuery commands.
enum {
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
