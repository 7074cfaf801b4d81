// kestrin_datagen <data directory>: writes the sample data's binary assets, step by step.
#include <cstdio>

#include "tools/datagen/Steps.h"

// Runs the steps in table order on one shared data directory. A failed step is reported and
// counted, but later ones still run. Exits with 0 on success, 1 if a step failed, 2 on wrong
// usage.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrin_datagen <data directory>\n");
        return 2;
    }
    datagen::CDataDir dir(argv[1]);
    int failed = 0;
    size_t count = 0;
    const datagen::SStep* steps = datagen::AllSteps(&count);
    for (size_t i = 0; i < count; ++i)
        if (!steps[i].run(dir)) {
            std::fprintf(stderr, "kestrin_datagen: step \"%s\" failed\n", steps[i].name);
            ++failed;
        }
    std::printf("kestrin_datagen: %d files written, %d unchanged\n", dir.FilesWritten(), dir.FilesUnchanged());
    return failed ? 1 : 0;
}
