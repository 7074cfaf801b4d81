// The scripted race of the end-to-end race test in traffic ("worlds\1do2.w", race 4, the route driver
// on the keys, civilian cars and police on the road) run in this process as the program's main loop
// runs it, drawn at 320x240 on the fixed 50 ms frame clock, in a temporary copy of the build's data.
// Over the frames in which the race runs it reports the frames per second, the CPU time per frame
// (all the process's threads) and the share of the frame time that the physics step, the rest of
// the game update, the engine update and the render take. Goal: physics plus game update below a
// quarter.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "bench/BenchReport.h"
#include "bench/SampleWorld.h"
#include "tests/support/ProfileWriter.h"
#include "tests/support/RaceRun.h"

namespace {

namespace fs = std::filesystem;

const int kFrameMs = 50;

int Run() {
    setenv("QZ_HEADLESS", "1", 0);
    std::error_code ec;
    const fs::path dir = fs::temp_directory_path() / ("kestrin_bench_race_" + std::to_string(getpid()));
    fs::remove_all(dir, ec);
    fs::copy(benchworld::DataDir(), dir, fs::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "no sample data beside the build: %s\n", ec.message().c_str());
        return 1;
    }
    std::ofstream(dir / "qz.cfg")
        << "screenwidth 320\nscreenheight 240\nStartMenu 0\nOstatniaTrasa 4\nUpdateRuchMgr 1\n";
    // The test's career: the fifth truck with its engine fully upgraded.
    strProfile career = testsupport::RaceProfile();
    career.bOwned[4] = 1;
    career.iTrucksOwned = 2;
    career.iCurrentTruck = 4;
    career.Trucks[4].iEngineLevel = 3;
    testsupport::WriteProfileFile(dir, 0, career);
    fs::current_path(dir);
    Console.SetStartDirectory(dir.c_str());

    racerun::InProcessRace race;
    if (!race.Start(kFrameMs)) {
        std::fprintf(stderr, "no headless device\n");
        return 1;
    }
    // Quick: the countdown and some forty frames of the race.
    race.Drive(benchreport::Quick() ? 330 : 4000);
    const racerun::FrameTimes t = race.Times();
    race.Stop();
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(dir, ec);

    const double total = t.engine + t.game + t.physics + t.render;
    if (t.frames == 0 || total <= 0) {
        std::fprintf(stderr, "the race did not run\n");
        return 1;
    }
    const double fps = t.frames / total;
    const double cpuMs = 1000.0 * t.cpu / t.frames;
    const double simulation = (t.physics + t.game) / total;
    std::printf("race frames %d in traffic, %.1f frames per second, %.2f ms CPU per frame\n", t.frames, fps, cpuMs);
    std::printf("shares of the frame: physics %.3f, game update %.3f, engine update %.3f, render %.3f\n",
                t.physics / total, t.game / total, t.engine / total, t.render / total);
    std::printf("physics + game update %.3f of the frame (goal below 0.25)%s\n", simulation,
                benchreport::Quick() ? " [quick run: figures mean nothing]" : "");
    benchreport::Json("race")
        .Num("frames", t.frames)
        .Num("fps", fps)
        .Num("cpu_ms_per_frame", cpuMs)
        .Num("physics_share", t.physics / total)
        .Num("game_share", t.game / total)
        .Num("engine_share", t.engine / total)
        .Num("render_share", t.render / total)
        .Num("physics_game_share", simulation)
        .Num("goal_physics_game_share", 0.25)
        .Num("quick", benchreport::Quick() ? 1 : 0)
        .Print();
    return 0;
}

}  // namespace

int main() { return Run(); }
