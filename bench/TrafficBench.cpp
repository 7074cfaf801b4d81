// A traffic race on the sample race world "worlds\1do1p.w" with all eight vehicle slots in use (two
// police cars and six civilian cars on their rigs): each frame the traffic manager's update and the
// physics step. The "traffic_share" counter is the traffic update's part of that frame time; the
// figures are printed as one JSON line as well.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/BenchMain.h"
#include "bench/BenchReport.h"
#include "bench/SampleWorld.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "game/MainGame.h"
#include "game/Player.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"
#include "physics/PhysXEngineMgr.h"

namespace {

// The constructor stops at the first failure with error set and ready still false, so the
// benchmark can skip with a reason instead of timing a half-built race.
struct TrafficWorld {
    benchworld::SampleWorld sample;
    bool ready = false;
    std::string error;

    TrafficWorld() {
        if (!sample.Open("traffic", 320, 240)) {
            error = sample.Error();
            return;
        }
        PhysXEngineMgr.Init();
        PhysXEngineMgr.AddStaticWorld();
        // When AddStaticWorld leaves no used body with a mesh, the object "droga" is added by
        // itself, so the road still takes part in the physics step.
        bool hasStatic = false;
        for (const PhysXBodyEntry& e : PhysXEngineMgr.m_Bodies) hasStatic = hasStatic || (e.bUsed && e.pMesh);
        if (!hasStatic)
            if (HOBJECT road = Engine.FindObject("droga", true)) PhysXEngineMgr.AddObject(road);
        RaceTable.Build();
        // The first race without opponents is taken; race 0 stays when each race has them.
        RaceTable.m_iCurrentRace = 0;
        for (int i = 0; i < MAX_RACES; ++i)
            if (!RaceTable.m_Races[i].bOpponents) {
                RaceTable.m_iCurrentRace = i;
                break;
            }
        D3DXVECTOR3 at, direction;
        // The player's position and route distance describe the same point, 20 along the route,
        // and have to change together.
        benchworld::SampleWorld::RoutePoint(20.0, &at, &direction);
        Player.m_vPosition = at;
        Player.m_dRouteDistance = 20.0;
        Player.m_dRouteLength = BezierMgr.GetPathLength("0");
        MainGame.m_iLicznik = 300;
        MainGame.m_bAnyKeyPressed = true;
        Engine.m_fFrameTime = 1.0f / 60.0f;
        RuchMgr.Reset();
        RuchMgr.SpawnVehicles();
        RuchMgr.m_bRaceStarted = true;
        int used = 0;
        // A slot counts only when it is in use and has a body. Fewer than MAX_TRAFFIC_CARS is an
        // error, since a lighter load would give a misleading share.
        for (const strCar& car : RuchMgr.m_Cars) used += car.m_bUsed && car.m_hBody;
        if (used != MAX_TRAFFIC_CARS) {
            error = "the plan filled " + std::to_string(used) + " slots";
            return;
        }
        ready = true;
    }
    ~TrafficWorld() {
        // The cars go while the physics they belong to still exists, then the physics, then the
        // world.
        RuchMgr.RemoveAllCars();
        PhysXEngineMgr.ReleaseAll();
        sample.Close();
    }
};

void BM_TrafficFrame(benchmark::State& state) {
    // Built on the first call and kept for later ones, so the setup stays outside the timed loop.
    static TrafficWorld world;
    if (!world.ready) {
        state.SkipWithError(world.error.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    double traffic = 0, physics = 0;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        RuchMgr.Update();
        // One reading ends the traffic part and starts the physics part, so no time is lost
        // between the sums.
        const Clock::time_point b = Clock::now();
        PhysXEngineMgr.Update();
        const Clock::time_point c = Clock::now();
        traffic += std::chrono::duration<double>(b - a).count();
        physics += std::chrono::duration<double>(c - b).count();
    }
    const double total = traffic + physics;
    state.counters["traffic_share"] = total > 0 ? traffic / total : 0.0;
    state.counters["traffic_us"] = benchmark::Counter(traffic * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["physics_us"] = benchmark::Counter(physics * 1e6, benchmark::Counter::kAvgIterations);
    const double frames = static_cast<double>(state.iterations());
    if (frames > 0)
        benchreport::Json("traffic")
            .Num("frames", frames)
            .Num("traffic_us", traffic * 1e6 / frames)
            .Num("physics_us", physics * 1e6 / frames)
            .Num("traffic_share", total > 0 ? traffic / total : 0.0)
            .Print();
}
// At the fixed frame time of 1/60 s, 600 iterations cover 10 seconds of the race.
BENCHMARK(BM_TrafficFrame)->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return benchreport::RunBenchmarks(argc, argv, [] { return 0; });
}
