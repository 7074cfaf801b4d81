// One race chosen in the front end and driven on its route by the drivers of RaceRun.h, the whole
// program run in this process. The program's globals are made once a process, as the program's own
// are, so every drive has a process of its own. Started in a prepared copy of the data:
//
//     race_drive RACE FRAME_MS MAX_FRAMES INSTANCE_KEY
//
// writes the drivers' input as scripted input to "drive_keys.txt" and what the drive saw to
// "drive_result.txt": whether the program ran cleanly, the frame that chose the race, the race's last
// frame, the most the truck came off its route to the left and to the right, the route distance it
// reached, the vehicles it came near and those it went round.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/RaceRun.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s RACE FRAME_MS MAX_FRAMES INSTANCE_KEY\n", argv[0]);
        return 2;
    }
    racerun::ProgramRace run(std::atoi(argv[1]));
    const bool ran = run.Run(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    std::ofstream("drive_keys.txt", std::ios::binary) << run.Script();
    char line[256];
    std::snprintf(line, sizeof line, "%d %d %d %.9g %.9g %.17g %d %d\n", ran ? 1 : 0, run.RaceChosenFrame(),
                  run.EndFrame(), run.MostLeft(), run.MostRight(), run.RouteReached(), run.Driver().TrafficMet(),
                  run.Driver().Overtakes());
    std::ofstream result("drive_result.txt", std::ios::binary);
    result << line;
    return result.good() ? 0 : 1;
}
