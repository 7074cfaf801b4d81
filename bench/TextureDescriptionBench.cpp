// The render frame on the sample race world "worlds\1do1p.w" with the road's texture description as
// the sample writes it and as a hostile one (zero, negative and huge densities, distances, heights
// and water values), the two drawn interleaved frame by frame in one process (sound, hostile,
// hostile, sound in each round). The road's loaded texture takes one description or the other before its frame, as a
// load would give it. Goal: no description makes the frame cost more than a sound one's (hostile /
// sound at most 1.1, the median of the per-round ratios, with its 10th and 90th percentiles).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchReport.h"
#include "bench/SampleWorld.h"
#include "render/Renderer.h"

namespace {

using benchworld::kHeight;
using benchworld::kWidth;
const char kRoad[] = "droga.tga";
const double kGoal = 1.1;

// What the road's description becomes with every number a hostile data folder could give it (numbers
// only: a surface kind such as "specular" or "water" changes what is drawn, and so its cost).
const char kHostileScript[] =
    "texture droga.tga\n"
    "texture_density 3e38\ndetail_density -5\nMultitexture_Density_R 0\nMultitexture_Density_G 1e300\n"
    "Multitexture_Density_B 1e999\nappear_distance -1e30\nbump_height 1e30\nnormal_density -1e30\n"
    "water_height 1e30\nwater_transparent -7\nwater_fog_far 0\nwater_fog_near 1e30\nlava_map_coef 1e30\n"
    "lava_speed_up -1e30\nlava_speed_down 1e999\nadd_water_density 0\nanimation_speed -1\n"
    "water_color 99999999999 -5 nan\n\n";

struct World {
    benchworld::SampleWorld sample;
    strtexture* road = nullptr;
    strtexturepaths sound, hostile;
    bool ready = false;
    std::string error;

    World() { ready = Open(); }
    ~World() { Close(); }
    void Close() { sample.Close(); }

    bool Fail(const std::string& why) {
        error = why;
        return false;
    }

    bool Open() {
        if (!sample.OpenDevice("texdesc", kWidth, kHeight)) return Fail(sample.Error());
        Renderer.Init();
        const strtexturepaths* description = Renderer.FindTextureDescription(kRoad);
        if (!description) return Fail("the sample data has no road texture");
        sound = *description;
        std::ofstream("hostile.txt") << kHostileScript;
        Renderer.LoadTextureScript("hostile.txt");
        hostile = *Renderer.FindTextureDescription(kRoad);
        if (!sample.LoadWorld()) return Fail(sample.Error());
        road = Renderer.FindTextureRecord(kRoad);
        if (!road) return Fail("the world does not use the road texture");
        for (HOBJECT o : sample.DrawnMeshes()) o->m_bVisible = 1;

        if (!sample.LookFromStart()) return Fail("the world has no route 0");
        return true;
    }

    // One engine frame with the road described so; it ends when the picture is read back.
    double FrameMs(const strtexturepaths& description) {
        ERenderer::ApplyDescription(road, &description);
        const auto start = std::chrono::steady_clock::now();
        Renderer.Update();
        Renderer.m_bHasSkyLitMeshes = 1;
        sample.DrawScene();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

World& TheWorld() {
    static World w;
    return w;
}

struct Results {
    std::vector<double> sound, hostile, ratio;
} g_results;

void BM_TextureDescriptionFrames(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    // One frame of each first, so that neither pays for what the first frame sets up.
    w.FrameMs(w.sound);
    w.FrameMs(w.hostile);
    // Each round draws sound, hostile, hostile, sound, so that drift within a round lands on both alike.
    for (auto _ : state) {
        double sound = w.FrameMs(w.sound);
        double hostile = w.FrameMs(w.hostile);
        hostile += w.FrameMs(w.hostile);
        sound += w.FrameMs(w.sound);
        g_results.sound.push_back(sound / 2.0);
        g_results.hostile.push_back(hostile / 2.0);
        g_results.ratio.push_back(hostile / sound);
    }
    state.counters["sound_ms"] = benchreport::Median(g_results.sound);
    state.counters["hostile_ms"] = benchreport::Median(g_results.hostile);
}

BENCHMARK(BM_TextureDescriptionFrames)->Unit(benchmark::kMillisecond)->Iterations(benchreport::Quick() ? 2 : 60);

void PrintSummary() {
    const Results& r = g_results;
    if (r.ratio.empty()) return;
    using benchreport::Median;
    using benchreport::Quantile;
    std::printf("render frame with the road's description sound and hostile, %ux%u, %zu rounds\n", kWidth, kHeight,
                r.ratio.size());
    std::printf("median frame: sound %.2f ms, hostile %.2f ms\n", Median(r.sound), Median(r.hostile));
    std::printf("hostile / sound %.3f (p10 %.3f, p90 %.3f; goal <= %.1f)\n", Median(r.ratio), Quantile(r.ratio, 0.1),
                Quantile(r.ratio, 0.9), kGoal);
    benchreport::Json("texture_description")
        .Num("width", kWidth)
        .Num("height", kHeight)
        .Num("rounds", static_cast<double>(r.ratio.size()))
        .Num("sound_ms", Median(r.sound))
        .Num("hostile_ms", Median(r.hostile))
        .Num("hostile_over_sound", Median(r.ratio))
        .Num("hostile_over_sound_p10", Quantile(r.ratio, 0.1))
        .Num("hostile_over_sound_p90", Quantile(r.ratio, 0.9))
        .Num("hostile_over_sound_goal", kGoal)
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
