#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

const SStep g_steps[] = {
    {"intro movie", GenerateIntroMovie},
    {"loading picture", GenerateLoadingPicture},
    {"progress bar", GenerateProgressBar},
    {"sounds", GenerateSounds},
    {"music", GenerateMusic},
    {"meshes", GenerateMeshes},
    {"trucks", GenerateTrucks},
    {"traffic", GenerateTraffic},
    {"textures", GenerateTextures},
};

}

const SStep* AllSteps(size_t* count) {
    *count = sizeof g_steps / sizeof g_steps[0];
    return g_steps;
}

}
