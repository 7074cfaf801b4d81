// Every record with defaults starts from them, and a reset brings them back; the records stay plain
// data that can be copied byte for byte.
#include <gtest/gtest.h>

#include <type_traits>

#include "core/ActionParams.h"
#include "core/Camera.h"
#include "core/ObjectParams.h"
#include "core/Orientation.h"
#include "core/Settings.h"

namespace {

// Trivially copyable rules out owning members such as std::string and virtual functions, but it
// still allows default member values, since it restricts copying and destruction and not
// construction. A member that breaks this stops the build here, before any byte-wise copy of the
// record can go wrong.
static_assert(std::is_trivially_copyable_v<GlobalSettings>);
static_assert(std::is_trivially_copyable_v<EActionParams>);
static_assert(std::is_trivially_copyable_v<ECameraPositioningParams>);
static_assert(std::is_trivially_copyable_v<EPaneCrashParams>);
static_assert(std::is_trivially_copyable_v<EDeathParams>);
static_assert(std::is_trivially_copyable_v<ELightControlParams>);
static_assert(std::is_trivially_copyable_v<ELightBlinkingParams>);
static_assert(std::is_trivially_copyable_v<EBezierMovingParams>);
static_assert(std::is_trivially_copyable_v<EBezierMovingState>);
static_assert(std::is_trivially_copyable_v<ERigidBodyPhysicsParams>);
static_assert(std::is_trivially_copyable_v<EShortShakeParams>);
static_assert(std::is_trivially_copyable_v<EConstantShakeParams>);
static_assert(std::is_trivially_copyable_v<ECameraShake>);

// A plain function pointer is enough, because the readers made by FIELD capture nothing. It gives
// fields of different types one common signature.
typedef double (*SettingOf)(const GlobalSettings&);
// One row of the settings table: the name for the failure message, the reader that fetches the
// field from a record, and the value expected in a fresh one.
struct SettingDefault {
    const char* szField;
    SettingOf value;
    double fDefault;
};

// Expands to a lambda that reads one field and widens it to double, so that flags, counts and
// floats can share a table. It suits numeric fields only; the text fields are compared separately
// in the test.
#define FIELD(field) [](const GlobalSettings& s) { return static_cast<double>(s.field); }

// The name and the reader are given separately in each row, so a copied row needs both changed, or
// a failure will name the wrong field. A setting without a row is not checked here, so a new one
// needs a row of its own. The two screen scales follow from the default size: 640 / 1024 and 480 /
// 768 are both 0.625.
const SettingDefault kSettings[] = {
    {"NoLightMode", FIELD(NoLightMode), 0},
    {"InGame", FIELD(InGame), 0},
    {"Demo", FIELD(Demo), 0},
    {"Difficulty", FIELD(Difficulty), 1},
    {"LoadOneLevelTextureOnly", FIELD(LoadOneLevelTextureOnly), 0},
    {"UseSkyLight", FIELD(UseSkyLight), 1},
    {"sound", FIELD(sound), 1},
    {"SoundVolume", FIELD(SoundVolume), 0.8},
    {"MusicOn", FIELD(MusicOn), 1},
    {"MusicVolume", FIELD(MusicVolume), 0.65},
    {"KeysFlag", FIELD(KeysFlag), 1},
    {"Debug", FIELD(Debug), 0},
    {"SystemDebug", FIELD(SystemDebug), 0},
    {"PrintPolygonCount", FIELD(PrintPolygonCount), 0},
    {"DrawCharacterPaths", FIELD(DrawCharacterPaths), 0},
    {"DrawPaths", FIELD(DrawPaths), 0},
    {"DrawFPS", FIELD(DrawFPS), 0},
    {"DrawCameraCoordinates", FIELD(DrawCameraCoordinates), 0},
    {"DebugHeroLights", FIELD(DebugHeroLights), 0},
    {"DebugLights", FIELD(DebugLights), 0},
    {"DebugVM", FIELD(DebugVM), 0},
    {"DebugCharacters", FIELD(DebugCharacters), 0},
    {"DebugPerformance", FIELD(DebugPerformance), 0},
    {"God", FIELD(God), 0},
    {"mucha", FIELD(mucha), 0},
    {"MuchaSpeed", FIELD(MuchaSpeed), 50.0},
    {"DrawCompass", FIELD(DrawCompass), 0},
    {"CorpseDisappearTime", FIELD(CorpseDisappearTime), 30.0},
    {"FullStamina", FIELD(FullStamina), 0},
    {"StartMenu", FIELD(StartMenu), 0},
    {"ReduceObjects", FIELD(ReduceObjects), 0},
    {"PostProcess", FIELD(PostProcess), 1},
    {"DepthOfField", FIELD(DepthOfField), 1},
    {"AOEnable", FIELD(AOEnable), 0},
    {"HighDetail", FIELD(HighDetail), 1},
    {"DrawNotImportant", FIELD(DrawNotImportant), 1},
    {"SingleSkyLight", FIELD(SingleSkyLight), 0},
    {"VideoFlag14", FIELD(VideoFlag14), 1},
    {"DrawProjectors", FIELD(DrawProjectors), 0},
    {"DrawShadows", FIELD(DrawShadows), 1},
    {"DrawAnimatedShadows", FIELD(DrawAnimatedShadows), 1},
    {"CarShadows", FIELD(CarShadows), 0},
    {"VideoFlag13", FIELD(VideoFlag13), 1},
    {"ShadowMapsOn", FIELD(ShadowMapsOn), 0},
    {"ShadowQuality", FIELD(ShadowQuality), 0},
    {"TextureQuality", FIELD(TextureQuality), 0},
    {"SkinTextureQuality", FIELD(SkinTextureQuality), 0},
    {"ShadowMapSize", FIELD(ShadowMapSize), 0},
    {"VideoMemoryMB", FIELD(VideoMemoryMB), 0},
    {"VideoMemoryTier", FIELD(VideoMemoryTier), 0},
    {"SkipSceneEffects", FIELD(SkipSceneEffects), 0},
    {"DrawDisplace", FIELD(DrawDisplace), 0},
    {"steering", FIELD(steering), 0},
    {"UsePS30", FIELD(UsePS30), 1},
    {"AddFX", FIELD(AddFX), 1},
    {"OstatniaTrasa", FIELD(OstatniaTrasa), 0},
    {"HideHUD", FIELD(HideHUD), 0},
    {"DrawShadowcasterLitObjects", FIELD(DrawShadowcasterLitObjects), 1},
    {"DrawSkylightLitObjects", FIELD(DrawSkylightLitObjects), 1},
    {"DrawCharacterTextures", FIELD(DrawCharacterTextures), 1},
    {"SkinmeshLightCoef", FIELD(SkinmeshLightCoef), 1.0},
    {"SkinmeshAmbientCoef", FIELD(SkinmeshAmbientCoef), 1.0},
    {"PrintShakeScreenDistance", FIELD(PrintShakeScreenDistance), 0},
    {"RecalculateSkyLightEveryFrame", FIELD(RecalculateSkyLightEveryFrame), 0},
    {"UpdateRuchMgr", FIELD(UpdateRuchMgr), 1},
    {"UpdatePhysics", FIELD(UpdatePhysics), 1},
    {"UpdateBezier", FIELD(UpdateBezier), 1},
    {"DrawStickMarkers", FIELD(DrawStickMarkers), 0},
    {"loadmodels", FIELD(loadmodels), 1},
    {"UpdateModels", FIELD(UpdateModels), 1},
    {"UpdatePostacMgr", FIELD(UpdatePostacMgr), 1},
    {"raporttechs", FIELD(raporttechs), 0},
    {"extractusedtextures", FIELD(extractusedtextures), 0},
    {"UpdateObjects", FIELD(UpdateObjects), 1},
    {"DrawFX", FIELD(DrawFX), 1},
    {"DrawHandsLight", FIELD(DrawHandsLight), 1},
    {"DrawWorld", FIELD(DrawWorld), 0},
    {"RecalculateCamera", FIELD(RecalculateCamera), 1},
    {"RecalculateSkyShadow", FIELD(RecalculateSkyShadow), 1},
    {"NumApprovedLights", FIELD(NumApprovedLights), 30},
    {"PS30Supported", FIELD(PS30Supported), 0},
    {"LightPowerMultiplier", FIELD(LightPowerMultiplier), 1.0},
    {"MouseSensitivity", FIELD(MouseSensitivity), 0.4},
    {"MouseInvert", FIELD(MouseInvert), 0},
    {"MotionBlurAmount", FIELD(MotionBlurAmount), 1.0},
    {"WireFrame", FIELD(WireFrame), 0},
    {"DrawSky", FIELD(DrawSky), 1},
    {"DrawWater", FIELD(DrawWater), 1},
    {"DrawSprites", FIELD(DrawSprites), 1},
    {"DrawModels", FIELD(DrawModels), 1},
    {"DrawProjectorsToo", FIELD(DrawProjectorsToo), 1},
    {"DrawLights", FIELD(DrawLights), 1},
    {"DrawPlants", FIELD(DrawPlants), 1},
    {"FontSizeCoef", FIELD(FontSizeCoef), 1.0},
    {"AntialiasingSupported", FIELD(AntialiasingSupported), 0},
    {"EnableAntialiasing", FIELD(EnableAntialiasing), 0},
    {"UsePS30Passes", FIELD(UsePS30Passes), 1},
    {"DrawDetail", FIELD(DrawDetail), 1},
    {"DrawTransparent", FIELD(DrawTransparent), 1},
    {"DrawTranslucent", FIELD(DrawTranslucent), 1},
    {"PS30Detected", FIELD(PS30Detected), 0},
    {"raportsubsets", FIELD(raportsubsets), 0},
    {"raporttextures", FIELD(raporttextures), 0},
    {"RaportVariables", FIELD(RaportVariables), 0},
    {"FOV", FIELD(FOV), 0.8},
    {"CurrentFOV", FIELD(CurrentFOV), 0.8},
    {"FOVMultiplier", FIELD(FOVMultiplier), 1.0},
    {"DepthStencilFormat", FIELD(DepthStencilFormat), 0},
    {"screenheight", FIELD(screenheight), 480},
    {"screenwidth", FIELD(screenwidth), 640},
    {"ScreenScaleX", FIELD(ScreenScaleX), 0.625},
    {"ScreenScaleY", FIELD(ScreenScaleY), 0.625},
    {"SkinMeshSpeed", FIELD(SkinMeshSpeed), 1.0},
    {"GlobalTimeSpeed", FIELD(GlobalTimeSpeed), 1.0},
    {"RaportUndefinedTextures", FIELD(RaportUndefinedTextures), 0},
    {"RaportDoubleTextures", FIELD(RaportDoubleTextures), 0},
};

TEST(RecordDefaults, EverySettingStartsAtItsDefault) {
    // A local record is used rather than the global Settings, which other tests in the same run
    // may have changed.
    const GlobalSettings s;
    // The comparison is made in float. A field holding 0.8f widens to a double slightly different
    // from 0.8, and narrowing both sides again makes them equal, which a comparison in double
    // would not. Flags and small counts are exact in float, so they lose nothing.
    for (const SettingDefault& d : kSettings) EXPECT_FLOAT_EQ(d.value(s), d.fDefault) << d.szField;
    // These are character arrays, which cannot pass through the double of the table. The doubled
    // backslash in the source is a single one in the stored path.
    EXPECT_STREQ(s.runworld, "worlds\\test.w");
    EXPECT_STREQ(s.LevelDescription, "");
}

// Pairs the defaults of the two shake records field by field, since they share these fields but
// start from different values.
struct ShakeDefault {
    const char* szField;
    float fShort;
    float fConstant;
};

TEST(RecordDefaults, ShakeParametersStartAtTheirDefaultsAndResetToThem) {
    EShortShakeParams s;
    EConstantShakeParams c;
    // The order of the rows is the order of the value arrays below: they are matched by index, so
    // a row added or moved here has to be added or moved in both arrays too.
    const ShakeDefault kShake[] = {
        {"bOn", 0, 0},
        {"fPitchAmplitude", 20.0f, 0.3f},
        {"fPitchPeriod", 1.0f, 0.1f},
        {"fYawAmplitude", 12.0f, 0.1f},
        {"fYawPeriod", 1.4f, 0.2f},
        {"fRollAmplitude", 8.0f, 0.3f},
        {"fRollPeriod", 1.4f, 1.0f},
        {"fRange", 640.0f, 0.0f},
    };
    // The first pass sees the records as constructed. The second sees them after they were
    // overwritten and reset, so both ways of reaching the defaults are held to the same table.
    for (int pass = 0; pass < 2; ++pass) {
        // The values are copies, so the arrays have to be rebuilt inside the loop; built once
        // before it, they would show the constructed records in both passes.
        const float shortValues[] = {
            static_cast<float>(s.bOn), s.fPitchAmplitude, s.fPitchPeriod, s.fYawAmplitude, s.fYawPeriod,
            s.fRollAmplitude,          s.fRollPeriod,     s.fRange};
        const float constantValues[] = {
            static_cast<float>(c.bOn), c.fPitchAmplitude, c.fPitchPeriod, c.fYawAmplitude, c.fYawPeriod,
            c.fRollAmplitude,          c.fRollPeriod,     c.fRange};
        // The loop runs over the rows of the table and uses the same index in both arrays, which
        // must therefore have at least as many elements as the table has rows.
        for (size_t i = 0; i < std::size(kShake); ++i) {
            EXPECT_FLOAT_EQ(shortValues[i], kShake[i].fShort) << kShake[i].szField << " pass " << pass;
            EXPECT_FLOAT_EQ(constantValues[i], kShake[i].fConstant) << kShake[i].szField << " pass " << pass;
        }
        // The duration belongs to the short shake alone and has no row in the shared table, so it
        // is checked separately.
        EXPECT_FLOAT_EQ(s.fDuration, 4.0f) << pass;
        // One value for each member in declaration order, nine here and eight for the constant
        // shake because it has no duration. Most defaults differ from 1, so a SetDefaults that
        // left such a field alone would fail the second pass.
        s = EShortShakeParams{1, 1, 1, 1, 1, 1, 1, 1, 1};
        c = EConstantShakeParams{1, 1, 1, 1, 1, 1, 1, 1};
        s.SetDefaults();
        c.SetDefaults();
    }
}

TEST(RecordDefaults, CameraStartsAtItsDefaultsAndTheShakeResetsToThem) {
    const ECamera camera;
    // The expected direction is built with the same class from a yaw of minus half a turn, so the
    // test needs no sines worked out by hand and shares the rounding of the camera's own
    // orientations.
    const EOrientation start(-3.14159265358979f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i) {
        // All three orientations must agree. A saved or view orientation that began differently
        // would make the camera jump when it is first used.
        EXPECT_FLOAT_EQ(camera.m_BaseOrientation.m_vFront[i], start.m_vFront[i]) << i;
        EXPECT_FLOAT_EQ(camera.m_ViewOrientation.m_vFront[i], start.m_vFront[i]) << i;
        EXPECT_FLOAT_EQ(camera.m_SavedBaseOrientation.m_vFront[i], start.m_vFront[i]) << i;
    }
    // Vectors are compared exactly, which is sound here because every component is a whole number
    // that a float holds without rounding.
    EXPECT_EQ(camera.m_vPosition, D3DXVECTOR3(1.0f, 1600.0f, -128.0f));
    EXPECT_EQ(camera.m_vFront, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    // The side and up vectors start at zero and are not usable directions until something computes
    // them, unlike the listener's up vector, which is valid from the beginning.
    EXPECT_EQ(camera.m_vSide, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(camera.m_vUp, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(camera.m_vListenerUp, D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(camera.GetGamma(), 1.0f);
    EXPECT_FLOAT_EQ(camera.m_fGammaR, 1.0f);
    EXPECT_FLOAT_EQ(camera.m_fGammaG, 1.0f);
    EXPECT_FLOAT_EQ(camera.m_fGammaB, 1.0f);
    EXPECT_EQ(camera.GetBackgroundColor(), 0u);
    EXPECT_FLOAT_EQ(camera.GetFarZ(), 0.0f);
    // Both matrices start as the identity: 1 where row and column agree and 0 elsewhere. A zero
    // matrix would collapse every transformed point.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(camera.m_mProjection(r, c), r == c ? 1.0f : 0.0f);
            EXPECT_FLOAT_EQ(camera.m_mView(r, c), r == c ? 1.0f : 0.0f);
        }

    // Works on a copy, because the camera is const. The copy starts from the defaults, so the
    // fields changed below are the ones that Reset has to repair.
    ECameraShake shake = camera.m_Shake;
    // The changes touch both nested parameter blocks as well as the running state, because Reset
    // has to restore the settings of a shake and also stop the one in progress.
    shake.ShortParams.fDuration = 9.0f;
    shake.ConstantParams.fRange = 9.0f;
    shake.bShortActive = shake.bConstantActive = 1;
    shake.fShortSign = -1.0f;
    // One element in the middle and one at the end of the arrays are changed, so a reset that
    // clears just the first element is noticed.
    shake.fShortOffset[1] = shake.fConstantPhase[2] = 0.5f;
    shake.Reset();
    EXPECT_FLOAT_EQ(shake.ShortParams.fDuration, 4.0f);
    EXPECT_FLOAT_EQ(shake.ConstantParams.fRange, 0.0f);
    EXPECT_EQ(shake.bShortActive, 0);
    EXPECT_EQ(shake.bConstantActive, 0);
    // The sign returns to 1 and not to 0, so clearing the whole record to zero bytes would not be
    // a valid Reset.
    EXPECT_FLOAT_EQ(shake.fShortSign, 1.0f);
    EXPECT_FLOAT_EQ(shake.fShortOffset[1], 0.0f);
    EXPECT_FLOAT_EQ(shake.fConstantPhase[2], 0.0f);
    EXPECT_EQ(shake.hConstantSource, nullptr);
}

TEST(RecordDefaults, ResetsBringBackTheDefaultsOfTheirBlocks) {
    // The body and the movement state each have some defaults that are not zero, so both resets
    // must restore real values and not merely clear memory.
    ERigidBodyPhysicsParams body;
    body.fMass = 2.0f;
    body.bGeneral2 = 0;
    // A later slot of the name list is dirtied, to show that Reset empties the slots beyond the
    // first. An empty name is one whose first character is zero, and that is all the check looks
    // at.
    body.szDisableCollisionWith[3][0] = 'x';
    body.Reset();
    EXPECT_FLOAT_EQ(body.fMass, 8.0f);
    EXPECT_EQ(body.bGeneral2, 1);
    EXPECT_EQ(body.szDisableCollisionWith[3][0], '\0');

    EBezierMovingState state;
    state.bStopAtBlocker = 0;
    state.dSpeedFactor = 3.0;
    // The fourth component of the start rotation is 1 by default, as in an identity quaternion.
    // Set to 0 here, the rotation would no longer be a unit one.
    state.qStartRotation[3] = 0.0f;
    state.Reset();
    EXPECT_EQ(state.bStopAtBlocker, 1);
    EXPECT_DOUBLE_EQ(state.dSpeedFactor, 1.0);
    // This field and pNode were not changed above. They are checked to show that Reset also leaves
    // untouched fields at their defaults.
    EXPECT_DOUBLE_EQ(state.dSpeedRampTime, 1.0);
    EXPECT_FLOAT_EQ(state.qStartRotation[3], 1.0f);
    EXPECT_EQ(state.pNode, nullptr);
}

}
