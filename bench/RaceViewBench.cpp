// The race view's frame passes: the sample race world "worlds\1do1p.w" (loaded through the engine in a
// temporary copy of the build's data, with its texture descriptions), at the game's resolution and
// first-start video settings, seen from the start line along the route. Two frames are drawn
// interleaved, their order turning every round, so that drift of the machine lands on both:
// - whole: the engine's frame with every pass the settings ask for (the sky shadow maps with the
//   detailed one, the water reflection, the sky, the scene, plants and effects, post-processing);
// - main: the same frame with shadows, water and post-processing off, so the scene's own passes.
// The ratio whole / main of the processor time of all threads (the software rasteriser's among them;
// median of the rounds' ratios, goal at most 1.6) is what the passes beside the main one cost; on a
// machine shared with other work it holds far better than the ratio of clock times, given beside it. The main pass's overdraw is the samples that pass the depth test while the
// renderer draws the scene (an occlusion query) over the screen's pixels (goal at most 1.5). The
// checksum of the whole frame's picture lets two builds be compared.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchReport.h"
#include "bench/SampleWorld.h"
#include "core/Camera.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Settings.h"
#include "game/MainGame.h"
#include "render/Env.h"
#include "render/PostProcess.h"
#include "render/Renderer.h"

namespace {

using benchworld::kHeight;
using benchworld::kWidth;
// A level frame past the start's wait, so that post-processing runs as in the race.
const int32_t kRaceLevelFrame = 1000;
const unsigned kSkySeed = 1;

struct World {
    benchworld::SampleWorld sample;
    IDirect3DDevice9* device = nullptr;
    IDirect3DQuery9* query = nullptr;
    bool ready = false;
    bool drawShadows = false, drawWater = false, postProcess = false;
    std::string error;

    bool Fail(const std::string& why) {
        error = why;
        return false;
    }

    void Close() {
        if (query) query->Release();
        query = nullptr;
        sample.Close();
        ready = false;
    }

    bool Open() {
        if (!sample.OpenDevice("raceview", kWidth, kHeight)) return Fail(sample.Error());
        device = sample.Device();
        // The texture descriptions (normal, detail and specular maps, water), as the engine's start
        // reads them: without them every surface is drawn plain and the water not at all.
        Renderer.Init();
        sample.UseDefaultVideoSettings();
        drawShadows = Settings.DrawShadows;
        drawWater = Settings.DrawWater;
        postProcess = Settings.PostProcess;
        if (FAILED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query))) return Fail("no occlusion query");
        if (!sample.LoadWorld()) return Fail(sample.Error());
        // The world's entry seeds the random sequence from the clock and draws its sky phase from it:
        // drawn again from a fixed seed, the same phase every run, so that the picture's checksum holds.
        std::srand(kSkySeed);
        Env.RandomizePhase();
        // The frame's passes need nothing of the engine's start beyond the managers set up above; the
        // world is shown, so the sky is drawn (and mirrored in the water) as in the race.
        Engine.m_bInitialized = true;
        Engine.m_bWorldReady = true;
        MainGame.m_iLicznik = kRaceLevelFrame;
        if (!benchworld::SampleWorld::PlaceCameraAtStart()) return Fail("the world has no route 0");
        // The first frames make what later ones reuse.
        WholeFrame();
        MainFrame();
        return true;
    }

    // The engine's update of the objects and the renderer's lists, as each game frame runs it.
    void Update() {
        Renderer.ClearPassFlags();
        EngineObject.Update();
        Renderer.Update();
        PostProcess.Update();
    }

    void Draw() {
        Update();
        Renderer.PreRenderScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, Camera.GetBackgroundColor(),
                      1.0f, 0);
        device->BeginScene();
        Engine.Render();
        device->EndScene();
        // Waits for the frame by reading it back, as both variants do.
        sample.ReadBack();
    }

    void SetPasses(bool all) {
        Settings.DrawShadows = all && drawShadows;
        Settings.DrawWater = all && drawWater;
        Settings.PostProcess = all && postProcess;
    }

    void WholeFrame() {
        SetPasses(true);
        Draw();
    }

    void MainFrame() {
        SetPasses(false);
        Draw();
        SetPasses(true);
    }

    // Samples passing the depth test while the renderer draws the scene, of the main-pass frame.
    double Overdraw() {
        SetPasses(false);
        Update();
        Renderer.PreRenderScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, Camera.GetBackgroundColor(),
                      1.0f, 0);
        device->BeginScene();
        query->Issue(D3DISSUE_BEGIN);
        Renderer.RenderScene();
        query->Issue(D3DISSUE_END);
        device->EndScene();
        SetPasses(true);
        DWORD samples = 0;
        HRESULT hr;
        while ((hr = query->GetData(&samples, sizeof samples, D3DGETDATA_FLUSH)) == S_FALSE) {
        }
        return hr == D3D_OK ? static_cast<double>(samples) / (static_cast<double>(kWidth) * kHeight) : -1.0;
    }

    uint64_t Checksum() const { return sample.Checksum(); }
};

World& TheWorld() {
    static World world;
    static bool opened = false;
    if (!opened) {
        opened = true;
        world.ready = world.Open();
    }
    return world;
}

// Processor time of all the process's threads (the rasteriser's among them), in ms.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The frame's clock time, and its processor time in *cpu.
double Ms(void (World::*frame)(), World& w, double* cpu) {
    const double cpu0 = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    (w.*frame)();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    *cpu = CpuMs() - cpu0;
    return ms;
}

struct Results {
    std::vector<double> whole, main, ratio, wholeCpu, mainCpu, cpuRatio;
    double overdraw = 0;
    uint64_t checksum = 0;
} g_results;

void BM_RaceViewPasses(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    w.WholeFrame();
    g_results.checksum = w.Checksum();
    g_results.overdraw = w.Overdraw();
    void (World::*const frames[2])() = {&World::WholeFrame, &World::MainFrame};
    int round = 0;
    for (auto _ : state) {
        double ms[2] = {}, cpu[2] = {};
        for (int k = 0; k < 2; ++k) {
            const int v = (round + k) % 2;
            ms[v] = Ms(frames[v], w, &cpu[v]);
        }
        ++round;
        g_results.whole.push_back(ms[0]);
        g_results.main.push_back(ms[1]);
        g_results.ratio.push_back(ms[0] / ms[1]);
        g_results.wholeCpu.push_back(cpu[0]);
        g_results.mainCpu.push_back(cpu[1]);
        g_results.cpuRatio.push_back(cpu[1] > 0 ? cpu[0] / cpu[1] : 0);
    }
    state.counters["whole_ms"] = benchreport::Median(g_results.whole);
    state.counters["main_ms"] = benchreport::Median(g_results.main);
    state.counters["ratio"] = benchreport::Median(g_results.ratio);
    state.counters["overdraw"] = g_results.overdraw;
}

BENCHMARK(BM_RaceViewPasses)->Unit(benchmark::kMillisecond)->Iterations(benchreport::Quick() ? 3 : 60);

void PrintSummary() {
    const Results& r = g_results;
    if (r.ratio.empty()) return;
    using benchreport::Median;
    using benchreport::Quantile;
    std::printf("race view, %ux%u, %zu rounds of two interleaved frames\n", kWidth, kHeight, r.ratio.size());
    std::printf("median frame: whole %.2f ms, main pass alone %.2f ms\n", Median(r.whole), Median(r.main));
    std::printf("clock time: whole / main %.3f (p10 %.3f, p90 %.3f)\n", Median(r.ratio), Quantile(r.ratio, 0.1),
                Quantile(r.ratio, 0.9));
    std::printf(
        "processor time of all threads: whole %.2f ms, main %.2f ms, whole / main %.3f (p10 %.3f, p90 %.3f; goal <= "
        "1.6)\n",
        Median(r.wholeCpu), Median(r.mainCpu), Median(r.cpuRatio), Quantile(r.cpuRatio, 0.1),
        Quantile(r.cpuRatio, 0.9));
    std::printf("main pass overdraw %.3f samples a pixel (goal <= 1.5)\n", r.overdraw);
    std::printf("whole frame picture checksum %016llx\n", static_cast<unsigned long long>(r.checksum));
    char checksum[32];
    std::snprintf(checksum, sizeof checksum, "%016llx", static_cast<unsigned long long>(r.checksum));
    benchreport::Json("race_view")
        .Num("width", kWidth)
        .Num("height", kHeight)
        .Num("rounds", static_cast<double>(r.ratio.size()))
        .Num("whole_ms", Median(r.whole))
        .Num("main_ms", Median(r.main))
        .Num("whole_over_main", Median(r.ratio))
        .Num("whole_over_main_p10", Quantile(r.ratio, 0.1))
        .Num("whole_over_main_p90", Quantile(r.ratio, 0.9))
        .Num("whole_cpu_ms", Median(r.wholeCpu))
        .Num("main_cpu_ms", Median(r.mainCpu))
        .Num("whole_cpu_over_main_cpu", Median(r.cpuRatio))
        .Num("whole_cpu_over_main_cpu_p10", Quantile(r.cpuRatio, 0.1))
        .Num("whole_cpu_over_main_cpu_p90", Quantile(r.cpuRatio, 0.9))
        .Num("whole_cpu_over_main_cpu_goal", 1.6)
        .Num("overdraw", r.overdraw)
        .Num("overdraw_goal", 1.5)
        .Text("picture", checksum)
        .Print();
}

}  // namespace

int main(int argc, char** argv) {
    return benchreport::RunBenchmarks(argc, argv, [] {
        PrintSummary();
        // The world goes before exit, while the driver is whole.
        TheWorld().Close();
        return 0;
    });
}
