// The sample race world "worlds\1do1p.w" with its objects tiled 1, 10, 30 and as many times as every
// range of the object table (and the visibility blockers' table) holds every object of every tile, at
// most 90 (for the sample world the 2048 mesh slots bind first), each a world file of its own written
// into a temporary copy of the build's data and started through the engine, headless at the game's
// resolution and first-start video settings. Tile 0 is the world itself; the others are copies of
// every placed object shifted by whole grid cells, nearest rings first, a cell being twice the world's
// extent and the camera's far distance, so that the view from the start line sees what it sees in the
// sample world (copies do not ride the first tile's paths, and what a copy names, its lights, the
// objects its actions and joints reach, are its own tile's). Every tile is checked to hold every
// object of the first, and every start's first frame to be the sample world's picture. A frame is the
// engine's object pass (which decides what is visible) and the renderer's scene, seen from the start
// line along the route, a game frame of 1/60 s after the last. Every size is started once, then the
// sample world and the largest tiling in turn over four more rounds. For each size the program prints
// the median frame time, the objects drawn, the load time and the peak memory; the goals are the frame
// at the largest tiling within 1.3 times that at 1x (the median of the rounds' ratios), the load within
// 100 times, and the peak memory within 1.5 times that at 1x plus the added objects' own records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchReport.h"
#include "bench/SampleWorld.h"
#include "core/Camera.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "physics/VisBlockers.h"
#include "render/Mesh.h"
#include "render/Renderer.h"

namespace {

namespace fs = std::filesystem;

using benchworld::kHeight;
using benchworld::kWidth;
// The far plane the engine's start gives the camera.
const float kDefaultFarZ = 10240.0f;
// The most tiles measured, however many the table's ranges would hold.
const int kMostTiles = 90;
// A game frame's time, so that the engine's timers (the visibility refresh among them) run.
const float kFrameSeconds = 1.0f / 60.0f;
const char kTileSuffix[] = "_tile";

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Grid cells around (0, 0), nearest first (ties in a fixed order).
std::vector<std::pair<int, int>> Cells(int count) {
    std::vector<std::pair<int, int>> cells;
    const int reach = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count)))) + 1;
    for (int z = -reach; z <= reach; ++z)
        for (int x = -reach; x <= reach; ++x) cells.emplace_back(x, z);
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
        return a.first * a.first + a.second * a.second < b.first * b.first + b.second * b.second;
    });
    cells.resize(static_cast<size_t>(count));
    return cells;
}

// A world line's words.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The sample world file followed by `tiles` - 1 copies of its placed objects (the blocks with a
// position and a name), tile by tile, each copy shifted by a grid cell of `spacing`, its name and
// every name of a placed object that its lines give (its lights, the objects its actions and joints
// reach) given the tile's number. Writing whole tiles in turn keeps every tile whole however the table
// fills.
std::string TiledWorld(const std::vector<std::string>& lines, int tiles, float spacing) {
    std::vector<std::vector<std::string>> blocks(1);
    for (const std::string& line : lines) {
        if (line.empty())
            blocks.emplace_back();
        else
            blocks.back().push_back(line);
    }
    std::set<std::string> names;
    auto placed = [](const std::vector<std::string>& block) {
        bool position = false, name = false;
        for (const std::string& l : block) {
            position = position || StartsWith(l, "xpos ");
            name = name || StartsWith(l, "name ");
        }
        return position && name;
    };
    for (const auto& block : blocks)
        if (placed(block))
            for (const std::string& l : block)
                if (StartsWith(l, "name ")) names.insert(l.substr(5));
    std::ostringstream out;
    for (const std::string& l : lines) out << l << "\n";
    out << "\n";
    const std::vector<std::pair<int, int>> cells = Cells(tiles);
    for (size_t t = 1; t < cells.size(); ++t) {
        const float dx = cells[t].first * spacing, dz = cells[t].second * spacing;
        const std::string suffix = kTileSuffix + std::to_string(t);
        for (const auto& block : blocks) {
            if (!placed(block)) continue;
            for (const std::string& l : block) {
                // A copy stands where it is put: riding the first tile's path would bring every copy
                // into the start's view.
                if (StartsWith(l, "bezier_moving")) continue;
                if (StartsWith(l, "name ")) {
                    out << l << suffix << "\n";
                } else if (StartsWith(l, "xpos ")) {
                    out << "xpos " << std::strtod(l.c_str() + 5, nullptr) + dx << "\n";
                } else if (StartsWith(l, "zpos ")) {
                    out << "zpos " << std::strtod(l.c_str() + 5, nullptr) + dz << "\n";
                } else if (l.find("console_print") != std::string::npos) {
                    out << l << "\n";  // a text, whatever names it holds
                } else {
                    const std::vector<std::string> words = Words(l);
                    for (size_t w = 0; w < words.size(); ++w)
                        out << (w ? " " : "") << words[w] << (w && names.count(words[w]) ? suffix : "");
                    out << "\n";
                }
            }
            out << "\n";
        }
    }
    return out.str();
}

// How many tiles (1 and on) lack an object of the first: every named object of tile 0 must stand in
// tile t as "<name>_tile<t>".
int IncompleteTiles(int tiles) {
    std::vector<std::string> first;
    std::set<std::string> all;
    for (const EObject& o : Engine.m_Objects) {
        if (!o.m_bUsed || !o.m_szName[0]) continue;
        all.insert(o.m_szName);
        if (!std::strstr(o.m_szName, kTileSuffix)) first.push_back(o.m_szName);
    }
    int incomplete = 0;
    for (int t = 1; t < tiles; ++t) {
        const std::string suffix = kTileSuffix + std::to_string(t);
        bool whole = true;
        for (const std::string& name : first) whole = whole && all.count(name + suffix);
        incomplete += whole ? 0 : 1;
    }
    return incomplete;
}

// One world start of one size and its frames.
struct Size {
    int tiles = 0;
    int meshes = 0, drawn = 0, frames = 0, objects = 0, incomplete = 0;
    double frameMs = 0, frameP90Ms = 0, frameCpuMs = 0, loadMs = 0;
    uint64_t peakBytes = 0;
    // The first frame's picture.
    std::vector<uint32_t> picture;
    bool ok = false;
};

// What the starts of one size give: the median of each time over them; the peak memory of the first
// (the first round starts the sizes from the smallest up, and memory a larger world held stays with
// the process).
Size MedianOf(const std::vector<Size>& starts) {
    Size m = starts.front();
    auto median = [&](auto field) {
        std::vector<double> v;
        for (const Size& s : starts) v.push_back(static_cast<double>(s.*field));
        return benchreport::Median(v);
    };
    m.frameMs = median(&Size::frameMs);
    m.frameP90Ms = median(&Size::frameP90Ms);
    m.frameCpuMs = median(&Size::frameCpuMs);
    m.loadMs = median(&Size::loadMs);
    m.frames = 0;
    for (const Size& s : starts) {
        m.frames += s.frames;
        m.incomplete = std::max(m.incomplete, s.incomplete);
        m.ok = m.ok && s.ok;
    }
    return m;
}

struct Bench {
    benchworld::SampleWorld sample;
    // Every start, in the order measured; the ratios of the largest tiling over 1x, one a round.
    std::vector<Size> starts;
    std::vector<double> frameRatios, frameCpuRatios;
    float spacing = 0;
    int mostTiles = 1;
    const char* limit = "";
    std::string error;

    bool Open() {
        if (!sample.OpenDevice("scale", kWidth, kHeight)) return Fail(sample.Error());
        sample.UseDefaultVideoSettings();
        // The tiles lie one world extent apart: the extent of the terrain and everything on it.
        if (!Engine.ProcessStartWorld(benchworld::kWorld)) return Fail("the sample world did not load");
        D3DXVECTOR3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
        for (HOBJECT o : sample.DrawnMeshes()) {
            const EMesh* mesh = static_cast<const EMesh*>(o->m_pRenderable);
            D3DXVECTOR3 a, b;
            D3DXVec3TransformCoord(&a, &mesh->m_vBoxMin, &mesh->m_mWorldMatrix);
            D3DXVec3TransformCoord(&b, &mesh->m_vBoxMax, &mesh->m_mWorldMatrix);
            lo = D3DXVECTOR3(std::min({lo.x, a.x, b.x}), 0, std::min({lo.z, a.z, b.z}));
            hi = D3DXVECTOR3(std::max({hi.x, a.x, b.x}), 0, std::max({hi.z, a.z, b.z}));
        }
        Engine.ProcessStartWorld("*");
        // Beyond the far plane of the start's view, even for the copies' largest meshes (a terrain
        // as wide as the world): the copies add objects but nothing to see.
        const float farZ = Camera.GetFarZ() > 0.0f ? Camera.GetFarZ() : kDefaultFarZ;
        spacing = std::ceil(2.0f * std::max(hi.x - lo.x, hi.z - lo.z) + farZ);
        // The table's ranges of slots (and the blockers' table, filled from objects of the world file)
        // bound the tiling that keeps every object of every tile: what a tile takes of each is what a
        // world of two tiles takes beyond the sample world. A range's high-water mark counts what its
        // objects took while the world loaded, the visibility blockers' meshes among them, which the
        // world's start turns into blockers and deletes.
        const struct {
            const int32_t* mark;
            int first, end;
            const char* kind;
        } ranges[] = {{&g_iFreeIdxMesh, OBJECTS_MESH_FIRST, OBJECTS_SKINMESH_FIRST, "meshes"},
                      {&g_iFreeIdxSkinMesh, OBJECTS_SKINMESH_FIRST, OBJECTS_LIGHT_FIRST, "skinned meshes"},
                      {&g_iFreeIdxLight, OBJECTS_LIGHT_FIRST, OBJECTS_SPRITE_FIRST, "lights and projectors"},
                      {&g_iFreeIdxSprite, OBJECTS_SPRITE_FIRST, MAX_OBJECTS, "sprites"},
                      {&VisBlockers.m_iCount, 0, MAX_VISIBILITY_BLOCKERS, "visibility blockers"}};
        const size_t kinds = std::size(ranges);
        std::vector<int> usedOne(kinds), usedTwo(kinds);
        for (int tiles = 1; tiles <= 2; ++tiles) {
            if (!StartTiled(tiles)) return Fail("a tiled world did not load");
            for (size_t k = 0; k < kinds; ++k) (tiles == 1 ? usedOne : usedTwo)[k] = *ranges[k].mark - ranges[k].first;
            Engine.ProcessStartWorld("*");
        }
        mostTiles = kMostTiles;
        limit = "meshes";
        for (size_t k = 0; k < kinds; ++k) {
            const int perTile = usedTwo[k] - usedOne[k];
            if (perTile <= 0) continue;
            const int fit = 1 + (ranges[k].end - ranges[k].first - usedOne[k]) / perTile;
            if (fit < mostTiles) {
                mostTiles = fit;
                limit = ranges[k].kind;
            }
        }
        if (!(spacing > 0 && spacing < 1e6f)) return Fail("the sample world has no extent");
        return true;
    }

    bool Fail(const std::string& why) {
        error = why;
        return false;
    }

    void Close() { sample.Close(); }

    void Frame() {
        Engine.m_fFrameTime = kFrameSeconds;
        Renderer.ClearPassFlags();
        EngineObject.Update();
        Renderer.Update();
        sample.DrawScene();
    }

    // Writes the world of `tiles` tiles and starts it through the engine.
    bool StartTiled(int tiles) {
        const std::string name = "worlds\\tiled_" + std::to_string(tiles) + ".w";
        const std::string base = "worlds/tiled_" + std::to_string(tiles);
        std::ofstream(base + ".w") << TiledWorld(Lines("worlds/1do1p.w"), tiles, spacing);
        fs::copy_file("worlds/1do1p.bzr", base + ".bzr", fs::copy_options::overwrite_existing);
        return Engine.ProcessStartWorld(name.c_str());
    }

    Size Measure(int tiles, int maxFrames, double budgetSeconds) {
        Size s;
        s.tiles = tiles;
        benchreport::ResetPeakMemory();
        const auto t0 = std::chrono::steady_clock::now();
        const bool loaded = StartTiled(tiles);
        s.loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!loaded || !benchworld::SampleWorld::PlaceCameraAtStart()) {
            Engine.ProcessStartWorld("*");
            return s;
        }
        s.meshes = static_cast<int>(sample.DrawnMeshes().size());
        s.incomplete = IncompleteTiles(tiles);
        for (const EObject& o : Engine.m_Objects) s.objects += o.m_bUsed ? 1 : 0;
        Frame();  // the first frame makes what later frames reuse
        s.picture = sample.Pixels();
        std::vector<double> ms, cpu;
        const auto start = std::chrono::steady_clock::now();
        while (static_cast<int>(ms.size()) < maxFrames &&
               (ms.size() < 3 ||
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < budgetSeconds)) {
            const double c0 = benchreport::ProcessCpuMs();
            const auto f0 = std::chrono::steady_clock::now();
            Frame();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f0).count());
            cpu.push_back(benchreport::ProcessCpuMs() - c0);
            if (maxFrames <= 1) break;
        }
        for (HOBJECT o : sample.DrawnMeshes()) s.drawn += o->m_bVisible ? 1 : 0;
        s.frames = static_cast<int>(ms.size());
        s.frameMs = benchreport::Median(ms);
        s.frameP90Ms = benchreport::Quantile(ms, 0.9);
        s.frameCpuMs = benchreport::Median(cpu);
        s.peakBytes = benchreport::MemoryBytes("VmHWM:");
        s.ok = true;
        Engine.ProcessStartWorld("*");
        return s;
    }
};

Bench g_bench;

// The sizes of one round: every size in the first, then the sample world and the largest tiling in
// turn, their order turning each round, so that drift of a shared machine lands on both.
std::vector<int> RoundSizes(int round, const std::vector<int>& all) {
    if (round == 0) return all;
    if (round % 2) return {all.back(), all.front()};
    return {all.front(), all.back()};
}

void BM_TiledWorldFrames(benchmark::State& state) {
    Bench& b = g_bench;
    if (!b.Open()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    const bool quick = benchreport::Quick();
    const std::vector<int> tiles = quick ? std::vector<int>{1, 10} : std::vector<int>{1, 10, 30, b.mostTiles};
    std::vector<int> sorted;
    for (int t : tiles)
        if (t <= b.mostTiles && (sorted.empty() || t > sorted.back())) sorted.push_back(t);
    const int rounds = quick ? 1 : 5;
    for (auto _ : state)
        for (int round = 0; round < rounds; ++round) {
            double frame[2] = {}, cpu[2] = {};
            for (int t : RoundSizes(round, sorted)) {
                b.starts.push_back(b.Measure(t, quick ? 1 : 100, quick ? 0.0 : 2.0));
                const Size& s = b.starts.back();
                if (!s.ok) {
                    state.SkipWithError("a tiled world did not load");
                    return;
                }
                const int k = t == sorted.front() ? 0 : t == sorted.back() ? 1 : -1;
                if (k >= 0) frame[k] = s.frameMs, cpu[k] = s.frameCpuMs;
            }
            if (frame[0] > 0 && cpu[0] > 0) {
                b.frameRatios.push_back(frame[1] / frame[0]);
                b.frameCpuRatios.push_back(cpu[1] / cpu[0]);
            }
        }
    for (int t : sorted) {
        std::vector<double> ms;
        for (const Size& s : b.starts)
            if (s.tiles == t) ms.push_back(s.frameMs);
        state.counters["frame_ms_" + std::to_string(t) + "x"] = benchreport::Median(ms);
    }
}

BENCHMARK(BM_TiledWorldFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

void PrintSummary() {
    std::vector<Size> sizes;
    for (const Size& start : g_bench.starts) {
        if (std::any_of(sizes.begin(), sizes.end(), [&](const Size& s) { return s.tiles == start.tiles; })) continue;
        std::vector<Size> same;
        for (const Size& s : g_bench.starts)
            if (s.tiles == start.tiles) same.push_back(s);
        sizes.push_back(MedianOf(same));
    }
    std::sort(sizes.begin(), sizes.end(), [](const Size& a, const Size& b) { return a.tiles < b.tiles; });
    if (sizes.empty() || !sizes[0].ok) return;
    const double mib = 1024.0 * 1024.0;
    std::printf("tiled sample world at %ux%u, tiles %.0f m apart; the room for %s holds every object of %d tiles\n",
                kWidth, kHeight, g_bench.spacing, g_bench.limit, g_bench.mostTiles);
    benchreport::Json json("scale");
    json.Num("width", kWidth).Num("height", kHeight).Num("spacing_m", g_bench.spacing);
    int incomplete = 0;
    for (const Size& s : sizes) {
        std::printf(
            "%4dx: %5d objects, %5d meshes, %5d drawn, %d tiles short of objects, frame %9.2f ms (p90 %9.2f, "
            "processor time %9.2f ms, %d frames), load %8.1f ms, peak %7.1f MiB\n",
            s.tiles, s.objects, s.meshes, s.drawn, s.incomplete, s.frameMs, s.frameP90Ms, s.frameCpuMs, s.frames,
            s.loadMs, s.peakBytes / mib);
        const std::string k = std::to_string(s.tiles) + "x";
        json.Num(("meshes_" + k).c_str(), s.meshes)
            .Num(("drawn_" + k).c_str(), s.drawn)
            .Num(("frame_ms_" + k).c_str(), s.frameMs)
            .Num(("frame_cpu_ms_" + k).c_str(), s.frameCpuMs)
            .Num(("load_ms_" + k).c_str(), s.loadMs)
            .Num(("peak_mib_" + k).c_str(), s.peakBytes / mib);
        incomplete += s.incomplete;
    }
    // The copies lie out of the start's sight: every start's first frame is the sample world's.
    size_t differing = 0;
    for (const Size& s : g_bench.starts) {
        size_t d = s.picture.size() == sizes[0].picture.size() ? 0 : sizes[0].picture.size();
        for (size_t i = 0; i < s.picture.size() && i < sizes[0].picture.size(); ++i)
            d += s.picture[i] != sizes[0].picture[i];
        if (d) std::printf("%4dx: %zu pixels of the first frame differ from 1x\n", s.tiles, d);
        differing += d;
    }
    json.Num("incomplete_tiles", incomplete)
        .Num("incomplete_tiles_goal", 0)
        .Num("view_pixels_differing", static_cast<double>(differing))
        .Num("view_pixels_differing_goal", 0);
    const Size& first = sizes[0];
    const Size& last = sizes.back();
    if (last.ok && !g_bench.frameRatios.empty() && first.loadMs > 0 && first.peakBytes > 0) {
        // The frame ratios are the medians of the rounds' own.
        const double frame = benchreport::Median(g_bench.frameRatios);
        const double frameCpu = benchreport::Median(g_bench.frameCpuRatios), load = last.loadMs / first.loadMs;
        // The objects the tiles add need their own records, whatever is shared.
        const double records = static_cast<double>(last.objects - first.objects) * sizeof(EObject);
        const double memory = static_cast<double>(last.peakBytes) / (static_cast<double>(first.peakBytes) + records);
        std::printf(
            "at %dx over 1x (%zu rounds): frame %.2f (p10 %.2f, p90 %.2f; goal <= 1.3), processor time a frame "
            "%.2f, load %.1f (goal <= 100), peak memory over 1x plus the added objects' records (%.1f MiB) %.2f "
            "(goal <= 1.5)\n",
            last.tiles, g_bench.frameRatios.size(), frame, benchreport::Quantile(g_bench.frameRatios, 0.1),
            benchreport::Quantile(g_bench.frameRatios, 0.9), frameCpu, load, records / mib, memory);
        json.Num("largest_tiles", last.tiles)
            .Num("frame_ratio", frame)
            .Num("frame_ratio_goal", 1.3)
            .Num("frame_cpu_ratio", frameCpu)
            .Num("load_ratio", load)
            .Num("load_ratio_goal", 100)
            .Num("memory_ratio", memory)
            .Num("memory_ratio_goal", 1.5);
    }
    json.Print();
}

}  // namespace

int main(int argc, char** argv) {
    return benchreport::RunBenchmarks(argc, argv, [] {
        PrintSummary();
        // The world goes before exit, while the driver is whole.
        g_bench.Close();
        return 0;
    });
}
