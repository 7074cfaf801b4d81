// Loading a 50,000-vertex ground mesh into the static physics world twice, as two world loads do:
// the first load welds and cooks it into the cache, the second reads the cache after checking its
// source hash. The "welds" counters show that the second load does not weld; "faster" is the first
// load's time over the second's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchReport.h"
#include "core/Object.h"
#include "physics/CollisionMgr.h"
#include "physics/CookedMeshCache.h"
#include "physics/PhysXEngineMgr.h"
#include "render/Mesh.h"
#include "render/MeshMgr.h"

namespace {

namespace fs = std::filesystem;

// COLUMNS * ROWS must not exceed 65,536, because the faces hold 16-bit vertex indices; the last
// index here is 49,999.
const int COLUMNS = 250;
const int ROWS = 200;  // 50,000 vertices
const uint32_t GROUND_FLAGS = 13 | 0x100000;

// The object, the mesh and the record are linked by raw pointers into this struct, so a copy would
// still point at the original's members.
struct Ground {
    std::vector<D3DXVECTOR3> vertices;
    std::vector<uint16_t> faces;
    EMeshMgr::strmesh record{};
    EObject object{};
    EMesh mesh;

    Ground() {
        // Row by row, so vertex (x, z) has index z * COLUMNS + x, which the faces below rely on.
        // The heights vary from 0 to about 0.45: x = 1, z = 1 gives 10 % 11 = 10 and so 0.5 * 10 /
        // 11.
        for (int z = 0; z < ROWS; ++z)
            for (int x = 0; x < COLUMNS; ++x)
                vertices.push_back(D3DXVECTOR3(x * 2.0f, 0.5f * ((x * 7 + z * 3) % 11) / 11.0f, z * 2.0f));
        // Both loops stop one short of the edge, since a cell also uses the next row and column:
        // 249 * 199 cells give 99,102 triangles.
        for (int z = 0; z + 1 < ROWS; ++z)
            for (int x = 0; x + 1 < COLUMNS; ++x) {
                const uint16_t a = static_cast<uint16_t>(z * COLUMNS + x), b = static_cast<uint16_t>(a + 1),
                               c = static_cast<uint16_t>(a + COLUMNS), d = static_cast<uint16_t>(c + 1);
                // The first cell gives 0, 250, 251 and 0, 251, 1. Both triangles share the
                // diagonal a-d and wind the same way, so (second - first) x (third - first) points
                // up for each.
                faces.insert(faces.end(), {a, c, d, a, d, b});
            }
        object.m_bUsed = 1;
        object.m_iType = OT_MESH;
        object.m_dwFlags = GROUND_FLAGS;
        object.m_pRenderable = &mesh;
        mesh.m_hObject = &object;
        mesh.m_pMeshRecord = &record;
        std::snprintf(mesh.m_szFileName, sizeof mesh.m_szFileName, "%s", "prefabs\\trasa\\teren_duzy.x");

        CollisionMeshSource source{};
        source.pVertices = reinterpret_cast<const uint8_t*>(vertices.data());
        source.dwVertexStride = sizeof(D3DXVECTOR3);
        source.dwVertexCount = static_cast<uint32_t>(vertices.size());
        source.pIndices = faces.data();
        source.dwFaceCount = static_cast<uint32_t>(faces.size() / 3);
        // Starting from a real vertex keeps the box tight wherever the mesh lies; a zero start
        // would always include the origin.
        source.vBoxMin = source.vBoxMax = vertices[0];
        for (const D3DXVECTOR3& v : vertices) {
            source.vBoxMin = D3DXVECTOR3(std::min(source.vBoxMin.x, v.x), std::min(source.vBoxMin.y, v.y),
                                         std::min(source.vBoxMin.z, v.z));
            source.vBoxMax = D3DXVECTOR3(std::max(source.vBoxMax.x, v.x), std::max(source.vBoxMax.y, v.y),
                                         std::max(source.vBoxMax.z, v.z));
        }
        mesh.m_vBoxMin = source.vBoxMin;
        mesh.m_vBoxMax = source.vBoxMax;
        // Registered last, when the links, the flags and the box are complete.
        CollisionMgr.AddObjectGeometry(&object, source);
    }
    // The destructor's body runs before the members go, so the object is unregistered while its
    // mesh and vertices still exist.
    ~Ground() { CollisionMgr.RemoveObject(&object); }
};

// One world load's part of it: the static actor of the ground, from its cache.
double LoadSeconds(Ground& ground, uint64_t* welds) {
    // Done before the clock starts: the previous load's actor is dropped, so AddObject has to
    // build it again, and the release is not timed.
    PhysXEngineMgr.ReleaseAll();
    // The weld counter runs on across loads, so only its difference belongs to this one.
    const uint64_t before = CookedMeshWeldCount();
    const auto start = std::chrono::steady_clock::now();
    PhysXEngineMgr.AddObject(&ground.object);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *welds = CookedMeshWeldCount() - before;
    return seconds;
}

void BM_GroundMeshLoadedTwice(benchmark::State& state) {
    // The cache lives in a folder of the run's own.
    const fs::path dir = fs::temp_directory_path() / ("kestrin_bench_cooked_" + std::to_string(getpid()));
    // Clears what an earlier process with the same id may have left.
    fs::remove_all(dir);
    fs::create_directories(dir / "!opt" / "rigid_body_physics_parameters");
    // From here on relative paths resolve inside this folder, so the change comes before Init and
    // the loads.
    fs::current_path(dir);
    double first = 0, second = 0;
    uint64_t firstWelds = 0, secondWelds = 0;
    bool ok = PhysXEngineMgr.Init();
    {
        Ground ground;
        for (auto _ : state) {
            // Without emptying the folder, a second iteration's first load would find the cache of
            // the iteration before. This work counts in the benchmark's own time but not in first
            // or second.
            fs::remove_all(dir / "!opt" / "rigid_body_physics_parameters");
            fs::create_directories(dir / "!opt" / "rigid_body_physics_parameters");
            uint64_t w1 = 0, w2 = 0;
            first += LoadSeconds(ground, &w1);
            second += LoadSeconds(ground, &w2);
            firstWelds += w1;
            secondWelds += w2;
            bool loaded = false;
            // One used entry with an actor is enough. The check follows the second load, and a
            // single failed iteration leaves ok false for good.
            for (const PhysXBodyEntry& e : PhysXEngineMgr.m_Bodies) loaded = loaded || (e.bUsed && e.pActor);
            ok = ok && loaded;
        }
        // The actors are released while the ground they were built from is still alive; it is
        // destroyed at the end of this block.
        PhysXEngineMgr.ReleaseAll();
    }
    std::error_code ec;
    // The process leaves the folder before deleting it, as some systems refuse to remove the
    // current directory. With ec a failed cleanup does not throw.
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(dir, ec);
    if (!ok) {
        state.SkipWithError("the ground mesh gave no static actor");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["vertices"] = COLUMNS * ROWS;
    state.counters["first_ms"] = first / n * 1000;
    state.counters["second_ms"] = second / n * 1000;
    state.counters["first_welds"] = static_cast<double>(firstWelds) / n;
    state.counters["second_welds"] = static_cast<double>(secondWelds) / n;
    // Both are totals over the same iterations, so the count cancels out: 0.9 s against 0.03 s
    // gives 30.
    state.counters["faster"] = second > 0 ? first / second : 0;
    benchreport::Json("cooked_mesh_load")
        .Num("vertices", COLUMNS * ROWS)
        .Num("first_ms", first / n * 1000)
        .Num("second_ms", second / n * 1000)
        .Num("first_welds", static_cast<double>(firstWelds) / n)
        .Num("second_welds", static_cast<double>(secondWelds) / n)
        .Num("second_welds_goal", 0)
        .Num("faster", second > 0 ? first / second : 0)
        .Print();
}

}

// The fixed count stops the library from repeating the loads until its minimum time is reached.
BENCHMARK(BM_GroundMeshLoadedTwice)->Unit(benchmark::kMillisecond)->Iterations(1);
int main(int argc, char** argv) {
    return benchreport::RunBenchmarks(argc, argv, [] { return 0; });
}
