// kestrin_datagen <data directory>: writes the sample data's binary assets, step by step.
#include <cstdio>

#include "tools/datagen/Steps.h"

namespace {

struct SStep {
    const char* name;
    bool (*run)(datagen::CDataDir& dir);
};

const SStep g_steps[] = {
    {"intro movie", datagen::GenerateIntroMovie},
    {"loading picture", datagen::GenerateLoadingPicture},
    {"progress bar", datagen::GenerateProgressBar},
    {"sounds", datagen::GenerateSounds},
    {"music", datagen::GenerateMusic},
    {"meshes", datagen::GenerateMeshes},
    {"textures", datagen::GenerateTextures},
    {"menu pictures", datagen::GenerateMenuPictures},
    {"showroom meshes", datagen::GenerateShowroomMeshes},
};

}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrin_datagen <data directory>\n");
        return 2;
    }
    datagen::CDataDir dir(argv[1]);
    int failed = 0;
    for (const SStep& step : g_steps)
        if (!step.run(dir)) {
            std::fprintf(stderr, "kestrin_datagen: step \"%s\" failed\n", step.name);
            ++failed;
        }
    std::printf("kestrin_datagen: %d files written, %d unchanged\n", dir.FilesWritten(), dir.FilesUnchanged());
    return failed ? 1 : 0;
}
