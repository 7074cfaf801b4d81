// The sample race world "worlds\1do1p.w" with its objects tiled 1, 10, 30 and as many times as every
// range of the object table holds every object of every tile (at most 90, what its 2048 meshes hold;
// the sample world's four lights a tile allow 64 in the 256 light slots), each a world file of its own
// written into a temporary copy of the build's data and started through the engine, headless at the
// game's resolution and first-start video settings. Tile 0 is the world itself; the others are copies
// of every placed object shifted by whole grid cells, nearest rings first, a cell being twice the
// world's extent and the camera's far distance, so that the view from the start line sees what it sees
// in the sample world (copies do not ride the first tile's paths). Every tile is checked to hold every
// object. A frame is the engine's object pass (which decides what is visible) and the renderer's scene,
// seen from the start line along the route. For each size the program prints the median frame time,
// the objects drawn, the load time and the peak memory; the goals are the frame at the largest tiling
// within 1.3 times that at 1x, the load within 100 times, and the peak memory within 1.5 times that at
// 1x plus the added objects' own records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
#include "core/Orientation.h"
#include "core/Settings.h"
#include "render/Mesh.h"
#include "render/Renderer.h"

namespace {

namespace fs = std::filesystem;

// The resolution of the sample data's "qz.cfg".
const UINT kWidth = 1024;
const UINT kHeight = 768;
// The far plane the engine's start gives the camera.
const float kDefaultFarZ = 10240.0f;
// The largest tiling the table of 2048 meshes holds with every mesh of every tile; the ranges of the
// other kinds of objects may hold fewer.
const int kMostTiles = 90;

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

// The sample world file followed by `tiles` - 1 copies of its placed objects (the blocks with a
// position), tile by tile, each copy shifted by a grid cell of `spacing` and its name given the
// tile's number. Writing whole tiles in turn keeps every tile whole however the table fills.
std::string TiledWorld(const std::vector<std::string>& lines, int tiles, float spacing, int* placedObjects) {
    std::vector<std::vector<std::string>> blocks(1);
    for (const std::string& line : lines) {
        if (line.empty())
            blocks.emplace_back();
        else
            blocks.back().push_back(line);
    }
    auto placed = [](const std::vector<std::string>& block) {
        bool position = false, name = false;
        for (const std::string& l : block) {
            position = position || l.rfind("xpos ", 0) == 0;
            name = name || l.rfind("name ", 0) == 0;
        }
        return position && name;
    };
    std::ostringstream out;
    for (const std::string& l : lines) out << l << "\n";
    out << "\n";
    *placedObjects = 0;
    for (const auto& block : blocks) *placedObjects += placed(block) ? 1 : 0;
    const std::vector<std::pair<int, int>> cells = Cells(tiles);
    for (size_t t = 1; t < cells.size(); ++t) {
        const float dx = cells[t].first * spacing, dz = cells[t].second * spacing;
        for (const auto& block : blocks) {
            if (!placed(block)) continue;
            for (const std::string& l : block) {
                // A copy stands where it is put: riding the first tile's path would bring every copy
                // into the start's view.
                if (l.rfind("bezier_moving", 0) == 0) continue;
                if (l.rfind("name ", 0) == 0)
                    out << l << "_tile" << t << "\n";
                else if (l.rfind("xpos ", 0) == 0)
                    out << "xpos " << std::strtod(l.c_str() + 5, nullptr) + dx << "\n";
                else if (l.rfind("zpos ", 0) == 0)
                    out << "zpos " << std::strtod(l.c_str() + 5, nullptr) + dz << "\n";
                else
                    out << l << "\n";
            }
            out << "\n";
        }
    }
    return out.str();
}

// How many tiles (1 and on) hold fewer objects than the first: each object of tile t is named
// "..._tile<t>".
int IncompleteTiles(int tiles, int placedObjects) {
    std::vector<int> count(static_cast<size_t>(tiles), 0);
    for (const EObject& o : Engine.m_Objects) {
        if (!o.m_bUsed) continue;
        const char* at = std::strstr(o.m_szName, "_tile");
        if (!at) continue;
        const int t = std::atoi(at + 5);
        if (t > 0 && t < tiles) ++count[static_cast<size_t>(t)];
    }
    int incomplete = 0;
    for (int t = 1; t < tiles; ++t) incomplete += count[static_cast<size_t>(t)] < placedObjects ? 1 : 0;
    return incomplete;
}

struct Size {
    int tiles = 0;
    int meshes = 0, drawn = 0, frames = 0, objects = 0, incomplete = 0;
    double frameMs = 0, frameP90Ms = 0, loadMs = 0;
    uint64_t peakBytes = 0;
    bool ok = false;
};

struct Bench {
    benchworld::SampleWorld sample;
    IDirect3DSurface9* readback = nullptr;
    std::vector<Size> sizes;
    float spacing = 0;
    int mostTiles = 1;
    const char* limit = "";
    std::string error;

    bool Open() {
        Settings.screenwidth = kWidth;
        Settings.screenheight = kHeight;
        if (!sample.OpenDevice("scale", kWidth, kHeight)) return Fail(sample.Error());
        sample.UseDefaultVideoSettings();
        sample.Device()->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readback,
                                                     nullptr);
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
        // The table's ranges of slots bound the tiling that keeps every object of every tile: what a
        // tile adds to each range is what a world of two tiles holds beyond the sample world.
        const struct {
            int first, end;
            const char* kind;
        } ranges[] = {{OBJECTS_MESH_FIRST, OBJECTS_SKINMESH_FIRST, "meshes"},
                      {OBJECTS_SKINMESH_FIRST, OBJECTS_LIGHT_FIRST, "skinned meshes"},
                      {OBJECTS_LIGHT_FIRST, OBJECTS_SPRITE_FIRST, "lights and projectors"},
                      {OBJECTS_SPRITE_FIRST, MAX_OBJECTS, "sprites"}};
        auto used = [](int first, int end) {
            int n = 0;
            for (int i = first; i < end; ++i) n += Engine.m_Objects[i].m_bUsed ? 1 : 0;
            return n;
        };
        int usedOne[4] = {}, usedTwo[4] = {};
        for (int tiles = 1; tiles <= 2; ++tiles) {
            if (!StartTiled(tiles)) return Fail("a tiled world did not load");
            for (int k = 0; k < 4; ++k) (tiles == 1 ? usedOne : usedTwo)[k] = used(ranges[k].first, ranges[k].end);
            Engine.ProcessStartWorld("*");
        }
        mostTiles = kMostTiles;
        limit = "meshes";
        for (int k = 0; k < 4; ++k) {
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

    void Close() {
        if (readback) readback->Release();
        readback = nullptr;
        sample.Close();
    }

    // The start line along route 0, as the game's camera would see it.
    static bool PlaceCamera() {
        D3DXVECTOR3 eye, at, direction;
        if (!benchworld::SampleWorld::RoutePoint(28.0, &eye, &direction) ||
            !benchworld::SampleWorld::RoutePoint(128.0, &at, &direction))
            return false;
        eye.y += 3.0f;
        at.y += 1.5f;
        D3DXVECTOR3 look = at - eye;
        D3DXVec3Normalize(&look, &look);
        EOrientation o;
        o.SetDirection(look);
        Camera.SetOrientation(&o);
        const float position[3] = {eye.x, eye.y, eye.z};
        Camera.SetPosition(position);
        Camera.SetupCamera();
        return true;
    }

    void Frame() {
        IDirect3DDevice9* device = sample.Device();
        Renderer.ClearPassFlags();
        EngineObject.Update();
        Renderer.Update();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        Renderer.PreRenderScene();
        Renderer.RenderScene();
        device->EndScene();
        IDirect3DSurface9* bb = nullptr;
        if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb) == D3D_OK) {
            device->GetRenderTargetData(bb, readback);
            bb->Release();
        }
    }

    // Writes the world of `tiles` tiles and starts it through the engine.
    bool StartTiled(int tiles, int* placedObjects = nullptr) {
        const std::string name = "worlds\\tiled_" + std::to_string(tiles) + ".w";
        const std::string base = "worlds/tiled_" + std::to_string(tiles);
        int placed = 0;
        std::ofstream(base + ".w") << TiledWorld(Lines("worlds/1do1p.w"), tiles, spacing, &placed);
        fs::copy_file("worlds/1do1p.bzr", base + ".bzr", fs::copy_options::overwrite_existing);
        if (placedObjects) *placedObjects = placed;
        return Engine.ProcessStartWorld(name.c_str());
    }

    Size Measure(int tiles, int maxFrames, double budgetSeconds) {
        Size s;
        s.tiles = tiles;
        int placedObjects = 0;
        benchreport::ResetPeakMemory();
        const auto t0 = std::chrono::steady_clock::now();
        const bool loaded = StartTiled(tiles, &placedObjects);
        s.loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!loaded || !PlaceCamera()) {
            Engine.ProcessStartWorld("*");
            return s;
        }
        s.meshes = static_cast<int>(sample.DrawnMeshes().size());
        s.incomplete = IncompleteTiles(tiles, placedObjects);
        for (const EObject& o : Engine.m_Objects) s.objects += o.m_bUsed ? 1 : 0;
        Frame();  // the first frame makes what later frames reuse
        std::vector<double> ms;
        const auto start = std::chrono::steady_clock::now();
        while (static_cast<int>(ms.size()) < maxFrames &&
               (ms.size() < 3 ||
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < budgetSeconds)) {
            const auto f0 = std::chrono::steady_clock::now();
            Frame();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f0).count());
            if (maxFrames <= 1) break;
        }
        for (HOBJECT o : sample.DrawnMeshes()) s.drawn += o->m_bVisible ? 1 : 0;
        s.frames = static_cast<int>(ms.size());
        s.frameMs = benchreport::Median(ms);
        s.frameP90Ms = benchreport::Quantile(ms, 0.9);
        s.peakBytes = benchreport::MemoryBytes("VmHWM:");
        s.ok = true;
        Engine.ProcessStartWorld("*");
        return s;
    }
};

Bench g_bench;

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
    for (auto _ : state)
        for (int t : sorted) b.sizes.push_back(b.Measure(t, quick ? 1 : 100, quick ? 0.0 : 4.0));
    for (const Size& s : b.sizes) {
        if (!s.ok) {
            state.SkipWithError("a tiled world did not load");
            return;
        }
        state.counters["frame_ms_" + std::to_string(s.tiles) + "x"] = s.frameMs;
    }
}

BENCHMARK(BM_TiledWorldFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

void PrintSummary() {
    const std::vector<Size>& sizes = g_bench.sizes;
    if (sizes.empty() || !sizes[0].ok) return;
    const double mib = 1024.0 * 1024.0;
    std::printf("tiled sample world at %ux%u, tiles %.0f m apart; the table's %s hold every object of %d tiles\n",
                kWidth, kHeight, g_bench.spacing, g_bench.limit, g_bench.mostTiles);
    benchreport::Json json("scale");
    json.Num("width", kWidth).Num("height", kHeight).Num("spacing_m", g_bench.spacing);
    int incomplete = 0;
    for (const Size& s : sizes) {
        std::printf(
            "%4dx: %5d objects, %5d meshes, %5d drawn, %d tiles short of objects, frame %9.2f ms (p90 %9.2f, "
            "%d frames), load %8.1f ms, peak %7.1f MiB\n",
            s.tiles, s.objects, s.meshes, s.drawn, s.incomplete, s.frameMs, s.frameP90Ms, s.frames, s.loadMs,
            s.peakBytes / mib);
        const std::string k = std::to_string(s.tiles) + "x";
        json.Num(("meshes_" + k).c_str(), s.meshes)
            .Num(("drawn_" + k).c_str(), s.drawn)
            .Num(("frame_ms_" + k).c_str(), s.frameMs)
            .Num(("load_ms_" + k).c_str(), s.loadMs)
            .Num(("peak_mib_" + k).c_str(), s.peakBytes / mib);
        incomplete += s.incomplete;
    }
    json.Num("incomplete_tiles", incomplete).Num("incomplete_tiles_goal", 0);
    const Size& first = sizes[0];
    const Size& last = sizes.back();
    if (last.ok && first.frameMs > 0 && first.loadMs > 0 && first.peakBytes > 0) {
        const double frame = last.frameMs / first.frameMs, load = last.loadMs / first.loadMs;
        // The objects the tiles add need their own records, whatever is shared.
        const double records = static_cast<double>(last.objects - first.objects) * sizeof(EObject);
        const double memory = static_cast<double>(last.peakBytes) / (static_cast<double>(first.peakBytes) + records);
        std::printf(
            "at %dx over 1x: frame %.2f (goal <= 1.3), load %.1f (goal <= 100), peak memory over 1x plus the "
            "added objects' records (%.1f MiB) %.2f (goal <= 1.5)\n",
            last.tiles, frame, load, records / mib, memory);
        json.Num("largest_tiles", last.tiles)
            .Num("frame_ratio", frame)
            .Num("frame_ratio_goal", 1.3)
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
