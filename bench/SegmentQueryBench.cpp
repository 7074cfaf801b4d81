// Segment queries on the sample race world "worlds\1do1p.w" (loaded through the engine in a temporary
// copy of the build's data, with trucks built through AddTruck on its route), against the baseline of
// testing every triangle of every object. The "faster" counter is the query's speed over the
// baseline's on the same segments (the goal is 20).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <cstdio>
#include <string>

#include "bench/SampleWorld.h"
#include "core/BezierMgr.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "physics/CollisionMgr.h"
#include "physics/GeometryHelpers.h"
#include "physics/IntersectSegment.h"
#include "physics/PhysXEngineMgr.h"

namespace {

const int SEGMENTS = 512;
const int TRUCKS = 8;

// The sample race world with trucks on its route, and the segments the game asks about there: ground
// probes from above the road and its verges, and sight lines along the route.
struct World {
    benchworld::SampleWorld sample;
    std::vector<HOBJECT> trucks;
    std::vector<D3DXVECTOR3> starts, ends;
    bool ready = false;
    std::string error;

    World() { ready = Open(); }
    ~World() { Close(); }
    void Close() {
        if (closed) return;
        closed = true;
        PhysXEngineMgr.ReleaseAll();
        sample.Close();
        ready = false;
    }
    bool closed = false;

    bool Open() {
        if (!sample.Open("segments", 320, 240)) return Fail(sample.Error());
        const double length = BezierMgr.GetPathLength("0");
        if (length <= 0) return Fail("the world has no route 0");
        if (!PhysXEngineMgr.Init()) return Fail("no physics scene");
        PhysXEngineMgr.AddStaticWorld();
        for (int i = 0; i < TRUCKS; ++i) {
            D3DXVECTOR3 at, direction;
            benchworld::SampleWorld::RoutePoint(40.0 + i * 25.0, &at, &direction);
            EObjectDesc desc;
            desc.Reset();
            std::snprintf(desc.szFileName, sizeof desc.szFileName, "%s", "prefabs\\trucks\\truck0.x");
            desc.vPosition = at + D3DXVECTOR3(0, 1.5f, 0);
            desc.Orientation.SetDirection(&direction.x);
            HOBJECT body = Engine.AddObject(&desc);
            if (!body || !PhysXEngineMgr.AddTruck(body)) return Fail("a truck was not built");
            trucks.push_back(body);
        }
        uint32_t seed = 12345;
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / 16777216.0f;
        };
        for (int i = 0; i < SEGMENTS; ++i) {
            const double along = length * (i / 2) / (SEGMENTS / 2);
            D3DXVECTOR3 at, direction;
            benchworld::SampleWorld::RoutePoint(along, &at, &direction);
            const D3DXVECTOR3 side(direction.z, 0, -direction.x);
            if (i % 2 == 0) {  // ground probes over the road and a little beside it
                const D3DXVECTOR3 p = at + side * ((next() * 2 - 1) * 12);
                starts.push_back(p + D3DXVECTOR3(0, 5, 0));
                ends.push_back(p - D3DXVECTOR3(0, 5, 0));
            } else {  // sight lines ahead along the route
                D3DXVECTOR3 ahead, aheadDirection;
                benchworld::SampleWorld::RoutePoint(along + 40.0, &ahead, &aheadDirection);
                starts.push_back(at + D3DXVECTOR3(0, 1.5f, 0));
                ends.push_back(ahead + side * ((next() * 2 - 1) * 20) + D3DXVECTOR3(0, 1.5f, 0));
            }
        }
        return true;
    }

    bool Fail(const std::string& why) {
        error = why;
        return false;
    }

    // The nearest hit by testing every triangle of every object the queries see.
    static float BruteForce(const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
        float best = 2;
        for (const CollisionObject& copy : CollisionMgr.m_Objects) {
            if (!copy.bUsed || !copy.hObject || (copy.hObject->m_dwFlags & 0x80) || (copy.hObject->m_dwFlags2 & 0x10000))
                continue;
            D3DXVECTOR3 s, e;
            TransformPoint(&s, &start, &copy.mInvWorld);
            TransformPoint(&e, &end, &copy.mInvWorld);
            for (uint32_t f = 0; f < copy.dwFaceCount; ++f) {
                const uint16_t* face = &copy.dwFaces[f * 3];
                float t = 0;
                if (IntersectSegmentTriangle(&s, &e, &copy.vVerticesLocal[face[0]], &copy.vVerticesLocal[face[1]],
                                             &copy.vVerticesLocal[face[2]], nullptr, &t) &&
                    t < best)
                    best = t;
            }
        }
        return best;
    }

    float Query(const D3DXVECTOR3& start, const D3DXVECTOR3& end) const {
        D3DXVECTOR3 s = start, e = end;
        strIntersectQuery query;
        query.m_pStart = &s;
        query.m_pEnd = &e;
        strIntersectResult result;
        return IntersectSegment.Intersect(&query, &result) ? result.m_fDistance : -1;
    }
};

World& TheWorld() {
    static World world;
    return world;
}

template <class F>
double SecondsFor(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SegmentQueries(benchmark::State& state) {
    World& world = TheWorld();
    if (!world.ready) {
        state.SkipWithError(world.error.c_str());
        return;
    }
    // Both ways must agree before their speeds are compared.
    int disagreements = 0;
    for (int i = 0; i < SEGMENTS; ++i) {
        const D3DXVECTOR3 d = world.ends[i] - world.starts[i];
        const float t = World::BruteForce(world.starts[i], world.ends[i]);
        const float expected = t <= 1 ? t * D3DXVec3Length(&d) : -1;
        disagreements += std::fabs(world.Query(world.starts[i], world.ends[i]) - expected) > 1e-3f;
    }
    const double brute = SecondsFor([&] {
        for (int i = 0; i < SEGMENTS; ++i) benchmark::DoNotOptimize(World::BruteForce(world.starts[i], world.ends[i]));
    });
    double queries = 0;
    int runs = 0;
    for (auto _ : state) {
        queries += SecondsFor([&] {
            for (int i = 0; i < SEGMENTS; ++i) benchmark::DoNotOptimize(world.Query(world.starts[i], world.ends[i]));
        });
        ++runs;
    }
    state.counters["faster"] = brute / (queries / runs);
    state.counters["disagreements"] = disagreements;
    state.counters["objects"] = static_cast<double>(CollisionMgr.CountObjects());
    state.SetItemsProcessed(state.iterations() * SEGMENTS);
}

void BM_BruteForce(benchmark::State& state) {
    World& world = TheWorld();
    if (!world.ready) {
        state.SkipWithError(world.error.c_str());
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < SEGMENTS; ++i) benchmark::DoNotOptimize(World::BruteForce(world.starts[i], world.ends[i]));
    state.SetItemsProcessed(state.iterations() * SEGMENTS);
}

}

BENCHMARK(BM_SegmentQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForce)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The world goes before exit, while the driver is whole.
    TheWorld().Close();
    benchmark::Shutdown();
    return 0;
}
