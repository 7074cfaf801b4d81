// Waking the neighbours of a pushed rigid body (RigidBodySimulation::WakeNeighbours) among crowds of
// 250 and 2000 plain meshes that all lie in the body's touch list, against the strongest simple way
// to look at the same neighbours: one walk along that touch list asking each object for its body and
// its skinned mesh. The two are timed alike, pass for pass in turn; "slower" is the waking's time over
// the walk's, and the goal is that it stays within 3 for both crowds (a walk from the list's head for
// every entry would grow it with the crowd).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchReport.h"
#include "bench/SampleWorld.h"
#include "characters/SkinMesh.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "physics/CollisionMgr.h"
#include "physics/RigidBodySimulation.h"

namespace {

const int kCrowds[2] = {250, 2000};
const int kWakesPerPass = 50;

struct Result {
    int touches = 0;
    double wakeSeconds = 0.0, walkSeconds = 0.0;
    int passes = 0;
    bool ready = false;
};
Result g_results[2];

benchworld::SampleWorld& Device() {
    static benchworld::SampleWorld device;
    static const bool opened = device.OpenDevice("wake", 64, 48) && RigidBodySimulation.Init();
    (void)opened;
    return device;
}

HOBJECT AddBox(const D3DXVECTOR3& at) {
    EObjectDesc desc;
    desc.Reset();
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", "prefabs\\special\\rigidbody_box.x");
    desc.vPosition = at;
    return Engine.AddObject(&desc);
}

// The crowd on a square grid 2 apart about the origin, then the body at its centre.
HOBJECT Build(int crowd) {
    Engine.DeleteAllObjects();
    int side = 1;
    while (side * side < crowd) ++side;
    for (int i = 0; i < crowd; ++i)
        AddBox(D3DXVECTOR3(2.0f * static_cast<float>(i % side - side / 2), 0.0f,
                           2.0f * static_cast<float>(i / side - side / 2)));
    HOBJECT body = AddBox(D3DXVECTOR3(0.0f, 3.0f, 0.0f));
    if (!body) return nullptr;
    ERigidBodyPhysicsParams params;
    params.iPhysicsType = 1;
    params.fMass = 8.0f;
    Engine.SetRigidBodyParams(body, &params);
    body->m_pRigidBody = RigidBodySimulation.AddObject(body);
    return body->m_pRigidBody ? body : nullptr;
}

void BM_WakeNeighbours(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    Device();
    HOBJECT body = Build(kCrowds[which]);
    ERigidBodyPhysics* physics = nullptr;
    if (!body || !RigidBodySimulation.FindBody(body, &physics) || !physics->GetBoxFinder()) {
        state.SkipWithError("the body was not built");
        return;
    }
    const CollisionFinder* finder = physics->GetBoxFinder();
    Result& r = g_results[which];
    r.touches = CollisionMgr.GetTouchCount(finder);
    r.ready = true;
    int seen = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kWakesPerPass; ++i) RigidBodySimulation.WakeNeighbours(body);
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kWakesPerPass; ++i)
            for (const CollisionTouch* t = finder->pTouch; t; t = t->pNext) {
                ERigidBodyPhysics* neighbour = nullptr;
                seen += RigidBodySimulation.FindBody(t->hObject, &neighbour) ? 1 : 0;
                seen += SkinMeshOf(t->hObject) ? 1 : 0;
            }
        const auto t2 = std::chrono::steady_clock::now();
        r.wakeSeconds += std::chrono::duration<double>(t1 - t0).count();
        r.walkSeconds += std::chrono::duration<double>(t2 - t1).count();
        ++r.passes;
    }
    benchmark::DoNotOptimize(seen);
    state.counters["touches"] = r.touches;
}

void PrintSummary() {
    benchreport::Json json("rigid_body_wake");
    for (int i = 0; i < 2; ++i) {
        const Result& r = g_results[i];
        if (!r.ready || r.passes == 0 || r.walkSeconds <= 0.0) continue;
        const double slower = r.wakeSeconds / r.walkSeconds;
        std::printf(
            "wake neighbours among %d meshes (%d in the touch list): %.3f us, one walk %.3f us: %.2f times "
            "(goal <= 3)\n",
            kCrowds[i], r.touches, r.wakeSeconds / r.passes / kWakesPerPass * 1e6,
            r.walkSeconds / r.passes / kWakesPerPass * 1e6, slower);
        json.Num(i == 0 ? "touches_small" : "touches_large", r.touches)
            .Num(i == 0 ? "slower_small" : "slower_large", slower);
    }
    json.Num("slower_goal", 3).Print();
}

}  // namespace

BENCHMARK(BM_WakeNeighbours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(benchreport::Quick() ? 1 : 20);

int main(int argc, char** argv) {
    return benchreport::RunBenchmarks(argc, argv, [] {
        PrintSummary();
        Engine.DeleteAllObjects();
        RigidBodySimulation.DeInit();
        Device().Close();
        return 0;
    });
}
