/*
 * Holds the fixed table that pairs a display name with each generating function and hands it out
 * as a pointer and a length, so a caller can walk the steps without knowing them.
 */
#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

// Array order is run order: the normal maps are made from textures that earlier steps write, so a
// new step that writes such a texture must go above that last entry.
const SStep g_steps[] = {
    {"intro movie", GenerateIntroMovie},
    {"loading picture", GenerateLoadingPicture},
    {"progress bar", GenerateProgressBar},
    {"sounds", GenerateSounds},
    {"music", GenerateMusic},
    {"meshes", GenerateMeshes},
    {"rigid-body meshes", GenerateRigidBodyMeshes},
    {"trucks", GenerateTrucks},
    {"traffic", GenerateTraffic},
    {"textures", GenerateTextures},
    {"particle textures", GenerateParticleTextures},
    {"lens flare", GenerateLensFlare},
    {"truck fleet", GenerateTruckFleet},
    {"sample profile", GenerateSampleProfile},
    {"race worlds", GenerateRaceWorlds},
    {"menu pictures", GenerateMenuPictures},
    {"showroom meshes", GenerateShowroomMeshes},
    {"in-race display", GenerateHudPictures},
    {"characters", GenerateCharacters},
    {"texture variants", GenerateTextureVariants},
    {"weather", GenerateWeather},
    {"sky and plants", GenerateSkyAndPlants},
    {"lights and breakables", GenerateLightsAndBreakables},
    {"rag doll", GenerateRagDoll},
    {"water", GenerateWater},
    {"result pictures", GenerateResultPictures},
    {"street objects", GenerateStreetObjects},
    {"normal maps", GenerateNormalMaps},
};

}

// The length comes from the array's size, 28 entries now, so adding a row needs no other change
// here; `count` is written unconditionally and must not be null.
const SStep* AllSteps(size_t* count) {
    *count = sizeof g_steps / sizeof g_steps[0];
    // The table has static storage, so the pointer stays valid for the whole run and the caller
    // must not free it.
    return g_steps;
}

}
