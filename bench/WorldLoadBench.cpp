// Loading the sample race world "worlds\1do1p.w" through the engine's world start, in a temporary
// copy of the build's data on a headless device, against reading the same files in the same process.
// The files are those the load opens, found by watching the data copy while a load after the first
// (which fills the caches) runs. Loads and reads take turns; each round leaves the world before the
// next load. The goal is a load within five times the read. The loading screen that a world start
// puts up (its picture read, decoded and drawn) is timed on its own as well, to show its share, and
// the processor time of a load (every thread) is given beside the read's, which a busy machine
// disturbs less than the time on the clock. The static physics world the race builds from the world's
// cooked meshes (at its frame 100, from their caches) is timed on its own too. Last, loads that follow a
// load of another sample world ("worlds\2do2p.w") are timed, to show what a load costs when what the
// engine keeps from the last world is mostly that other world's.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchReport.h"
#include "bench/SampleWorld.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Settings.h"
#include "physics/PhysXEngineMgr.h"
#include "render/Renderer.h"

namespace {

namespace fs = std::filesystem;

// The files opened under the current directory while `run` runs.
std::vector<fs::path> FilesOpenedBy(const std::function<void()>& run) {
    std::vector<fs::path> files;
    const int fd = inotify_init1(IN_NONBLOCK);
    if (fd < 0) return files;
    std::map<int, fs::path> watches;
    const fs::path root = fs::current_path();
    std::error_code ec;
    auto watch = [&](const fs::path& dir) {
        const int wd = inotify_add_watch(fd, dir.c_str(), IN_OPEN);
        if (wd >= 0) watches[wd] = dir;
    };
    watch(root);
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec)) watch(it->path());
    run();
    std::set<fs::path> seen;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (!(e->mask & IN_OPEN) || (e->mask & IN_ISDIR) || e->len == 0) continue;
            const fs::path file = watches[e->wd] / e->name;
            if (fs::is_regular_file(file, ec) && seen.insert(file).second) files.push_back(file);
        }
    }
    close(fd);
    return files;
}

// Reads every file whole; the bytes read.
uint64_t ReadAll(const std::vector<fs::path>& files) {
    uint64_t total = 0;
    std::vector<char> bytes;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        in.seekg(0, std::ios::end);
        bytes.resize(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        total += static_cast<uint64_t>(in.gcount());
        benchmark::DoNotOptimize(bytes.data());
    }
    return total;
}

template <class F>
double MsFor(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The processor time of every thread of the process (the software rasteriser's too), in ms: the work
// a load does, whatever else the machine runs meanwhile.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

const char kOtherWorld[] = "worlds\\2do2p.w";

struct Results {
    std::vector<double> load, read, ratio, loadingScreen, loadCpu, cpuRatio, staticWorld, afterOther;
    size_t files = 0;
    uint64_t bytes = 0;
    bool failed = false;
} g_results;

void BM_WorldLoadAgainstRead(benchmark::State& state) {
    // The game's resolution (the sample data's "qz.cfg"), which sizes the loading screen's picture.
    Settings.screenwidth = 1024;
    Settings.screenheight = 768;
    benchworld::SampleWorld sample;
    if (!sample.OpenDevice("worldload", 1024, 768)) {
        state.SkipWithError(sample.Error().c_str());
        return;
    }
    // As the engine's start does: the texture descriptions (without them no surface loads its normal,
    // detail or specular map) and the game's first-start video settings.
    Renderer.Init();
    sample.UseDefaultVideoSettings();
    // The device owner's record of its present parameters, which the world's water texture takes its
    // format from: without it that texture is refused and the load skips what the game's load makes.
    g_d3dpp = testsupport::HeadlessPresentParameters(1024, 768);
    Results& r = g_results;
    const bool physics = PhysXEngineMgr.Init();
    // The first load fills the caches every later start of the world finds (the cooked meshes too);
    // the second finds the files such a start opens, which are those the timed loads open (not the
    // sources the caches replace).
    bool loaded = Engine.ProcessStartWorld(benchworld::kWorld);
    PhysXEngineMgr.AddStaticWorld();
    PhysXEngineMgr.ReleaseAll();
    Engine.ProcessStartWorld("*");
    const std::vector<fs::path> files =
        FilesOpenedBy([&] { loaded = Engine.ProcessStartWorld(benchworld::kWorld) && loaded; });
    Engine.ProcessStartWorld("*");
    if (!loaded || files.empty()) {
        state.SkipWithError("the sample world did not load");
        r.failed = true;
        return;
    }
    r.files = files.size();
    // The device works behind the calls on its own threads: a load counts until what it asked of the
    // device is done (the back buffer read back), less what that read-back costs on an idle device, so
    // that none of its work falls into the read that follows.
    const auto sync = [&] { sample.ReadBack(); };
    const auto timedLoad = [&](bool* ok, double* cpu) {
        const double cpu0 = ProcessCpuMs();
        const double ms = MsFor([&] {
            *ok = Engine.ProcessStartWorld(benchworld::kWorld);
            sync();
        });
        const double cpu1 = ProcessCpuMs();
        const double idle = MsFor(sync);
        if (cpu) *cpu = (cpu1 - cpu0) - (ProcessCpuMs() - cpu1);
        return ms - idle;
    };
    for (auto _ : state) {
        bool ok = false;
        double loadCpu = 0;
        const double load = timedLoad(&ok, &loadCpu);
        if (physics) {
            r.staticWorld.push_back(MsFor([] { PhysXEngineMgr.AddStaticWorld(); }));
            PhysXEngineMgr.ReleaseAll();
        }
        Engine.ProcessStartWorld("*");
        sync();
        const double cpu1 = ProcessCpuMs();
        const double read = MsFor([&] { r.bytes = ReadAll(files); });
        const double readCpu = ProcessCpuMs() - cpu1;
        r.loadCpu.push_back(loadCpu);
        if (readCpu > 0) r.cpuRatio.push_back(loadCpu / readCpu);
        // Counted, as a load is, until the device has drawn it, so that none of it falls into the next
        // load.
        const double screen = MsFor([&] {
            Console.StartLoadingBlock(benchworld::kWorld);
            Console.ReleaseLoadingScreen();
            sync();
        });
        r.loadingScreen.push_back(screen - MsFor(sync));
        if (!ok) r.failed = true;
        r.load.push_back(load);
        r.read.push_back(read);
        r.ratio.push_back(load / read);
    }
    // After another world: that world entered and left, then the sample world loaded and timed.
    const int otherRounds = benchreport::Quick() ? 2 : 10;
    for (int i = 0; i < otherRounds; ++i) {
        if (!Engine.ProcessStartWorld(kOtherWorld)) r.failed = true;
        Engine.ProcessStartWorld("*");
        sync();
        bool ok = false;
        r.afterOther.push_back(timedLoad(&ok, nullptr));
        Engine.ProcessStartWorld("*");
        sync();
        if (!ok) r.failed = true;
    }
    state.counters["load_ms"] = benchreport::Median(r.load);
    state.counters["read_ms"] = benchreport::Median(r.read);
    state.counters["files"] = static_cast<double>(r.files);
}

BENCHMARK(BM_WorldLoadAgainstRead)->Unit(benchmark::kMillisecond)->Iterations(benchreport::Quick() ? 2 : 40);

void PrintSummary() {
    const Results& r = g_results;
    if (r.load.empty()) return;
    using benchreport::Median;
    using benchreport::Quantile;
    std::printf("world load \"%s\": %zu files, %.1f KiB, %zu rounds%s\n", benchworld::kWorld, r.files, r.bytes / 1024.0,
                r.load.size(), r.failed ? " (a load failed)" : "");
    std::printf("median load %.2f ms, read %.3f ms; load / read %.1f (p10 %.1f, p90 %.1f; goal <= 5)\n", Median(r.load),
                Median(r.read), Median(r.ratio), Quantile(r.ratio, 0.1), Quantile(r.ratio, 0.9));
    std::printf("processor time of a load (all threads): median %.2f ms, %.1f times the read's\n", Median(r.loadCpu),
                Median(r.cpuRatio));
    std::printf("the loading screen alone (picture read, decoded, drawn): median %.2f ms\n", Median(r.loadingScreen));
    if (!r.afterOther.empty())
        std::printf("a load after a load of \"%s\": median %.2f ms, %.1f times the read\n", kOtherWorld,
                    Median(r.afterOther), Median(r.afterOther) / Median(r.read));
    if (!r.staticWorld.empty())
        std::printf("the static physics world from the cooked meshes: median %.2f ms\n", Median(r.staticWorld));
    benchreport::Json("world_load")
        .Text("world", benchworld::kWorld)
        .Num("files", static_cast<double>(r.files))
        .Num("bytes", static_cast<double>(r.bytes))
        .Num("rounds", static_cast<double>(r.load.size()))
        .Num("load_ms", Median(r.load))
        .Num("read_ms", Median(r.read))
        .Num("load_over_read", Median(r.ratio))
        .Num("load_over_read_p10", Quantile(r.ratio, 0.1))
        .Num("load_over_read_p90", Quantile(r.ratio, 0.9))
        .Num("load_over_read_goal", 5)
        .Num("load_cpu_ms", Median(r.loadCpu))
        .Num("load_cpu_over_read_cpu", Median(r.cpuRatio))
        .Num("loading_screen_ms", Median(r.loadingScreen))
        .Num("after_other_world_ms", r.afterOther.empty() ? 0 : Median(r.afterOther))
        .Num("static_world_ms", r.staticWorld.empty() ? 0 : Median(r.staticWorld))
        .Num("failed", r.failed ? 1 : 0)
        .Print();
}

}  // namespace

int main(int argc, char** argv) {
    return benchreport::RunBenchmarks(argc, argv, [] {
        PrintSummary();
        return 0;
    });
}
