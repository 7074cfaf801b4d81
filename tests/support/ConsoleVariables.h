#pragma once
// The console's numeric variables that every test of numbers at their limits sets.
#include <initializer_list>
#include <vector>

namespace testsupport {

// The numeric variables of the console's settings table and of the world's light, fog, sky and
// gamma values, followed by the calling test's own.
inline std::vector<const char*> NumericConsoleVariables(std::initializer_list<const char*> more = {}) {
    std::vector<const char*> names = {
        "HideHUD",
        "UpdatePhysics",
        "DrawPlants",
        "UsePS30",
        "DrawShadows",
        "StartMenu",
        "steering",
        "OstatniaTrasa",
        "NumApprovedLights",
        "screenwidth",
        "screenheight",
        "Difficulty",
        "Debug",
        "SystemDebug",
        "DebugLights",
        "SkinmeshLightCoef",
        "LightPowerMultiplier",
        "SkinMeshSpeed",
        "GlobalTimeSpeed",
        "MuchaSpeed",
        "SectorShow",
        "SectorHide",
        "SectorShowAll",
        "AODepth",
        "AOIntensity",
        "NieboSetFaza",
        "BloomCone",
        "BloomPower",
        "WideScreen",
        "SkyLightPower",
        "mucha",
        "FOV",
        "DrawFog",
        "numconsolelines",
        "farz",
        "fogfar",
        "fognear",
        "fogr",
        "fogg",
        "fogb",
        "Fog",
        "ambientr",
        "ambientg",
        "ambientb",
        "ambient",
        "skylightr",
        "skylightg",
        "skylightb",
        "SkyLight",
        "SkyLightRotation",
        "SkyLightPitch",
        "LensFlareRotation",
        "LensFlarePitch",
        "Gamma",
        "GammaR",
        "GammaG",
        "GammaB",
    };
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

}
