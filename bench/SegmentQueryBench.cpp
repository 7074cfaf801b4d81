// Segment queries on the sample race world "worlds\1do1p.w" (loaded through the engine in a temporary
// copy of the build's data, with trucks built through AddTruck on its route), against the strongest
// simple method: reject each object by its world box, then test every triangle of the objects left.
// Both answer the same segments, first checked to agree on every one, then timed alike, pass for pass
// in turn. "faster" is the baseline's time over the queries' (the goal is at least 5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <cstdio>
#include <string>

#include "bench/BenchMain.h"
#include "bench/BenchReport.h"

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

    // Whether the segment from s along d (0 <= t <= 1) meets the box (slab test).
    static bool SegmentMeetsBox(const D3DXVECTOR3& s, const D3DXVECTOR3& d, const D3DXVECTOR3& lo,
                                const D3DXVECTOR3& hi) {
        float t0 = 0, t1 = 1;
        const float start[3] = {s.x, s.y, s.z}, dir[3] = {d.x, d.y, d.z}, low[3] = {lo.x, lo.y, lo.z},
                    high[3] = {hi.x, hi.y, hi.z};
        for (int a = 0; a < 3; ++a) {
            if (std::fabs(dir[a]) < 1e-12f) {
                if (start[a] < low[a] || start[a] > high[a]) return false;
                continue;
            }
            float near = (low[a] - start[a]) / dir[a], far = (high[a] - start[a]) / dir[a];
            if (near > far) std::swap(near, far);
            t0 = std::max(t0, near);
            t1 = std::min(t1, far);
            if (t0 > t1) return false;
        }
        return true;
    }

    // The nearest hit (as a fraction of the segment; 2 for none): objects whose world box the segment
    // misses are passed over, every triangle of the others is tested.
    static float BoxThenTriangles(const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
        float best = 2;
        const D3DXVECTOR3 along = end - start;
        for (const CollisionObject& copy : CollisionMgr.m_Objects) {
            if (!copy.bUsed || !copy.hObject || (copy.hObject->m_dwFlags & 0x80) ||
                (copy.hObject->m_dwFlags2 & 0x10000))
                continue;
            if (!SegmentMeetsBox(start, along, copy.vWorldMin, copy.vWorldMax)) continue;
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

struct Results {
    double queriesSeconds = 0, baselineSeconds = 0;
    int passes = 0, disagreements = 0, hits = 0, objects = 0;
} g_results;

void BM_SegmentQueriesAgainstBoxThenTriangles(benchmark::State& state) {
    World& world = TheWorld();
    if (!world.ready) {
        state.SkipWithError(world.error.c_str());
        return;
    }
    Results& r = g_results;
    // Both ways must agree on every segment before their speeds are compared.
    for (int i = 0; i < SEGMENTS; ++i) {
        const D3DXVECTOR3 d = world.ends[i] - world.starts[i];
        const float t = World::BoxThenTriangles(world.starts[i], world.ends[i]);
        const float expected = t <= 1 ? t * D3DXVec3Length(&d) : -1;
        r.hits += t <= 1;
        r.disagreements += std::fabs(world.Query(world.starts[i], world.ends[i]) - expected) > 1e-3f;
    }
    for (auto _ : state) {
        r.queriesSeconds += SecondsFor([&] {
            for (int i = 0; i < SEGMENTS; ++i) benchmark::DoNotOptimize(world.Query(world.starts[i], world.ends[i]));
        });
        r.baselineSeconds += SecondsFor([&] {
            for (int i = 0; i < SEGMENTS; ++i)
                benchmark::DoNotOptimize(World::BoxThenTriangles(world.starts[i], world.ends[i]));
        });
        ++r.passes;
    }
    r.objects = CollisionMgr.CountObjects();
    state.counters["faster"] = r.baselineSeconds / r.queriesSeconds;
    state.counters["disagreements"] = r.disagreements;
    state.counters["objects"] = r.objects;
    state.SetItemsProcessed(state.iterations() * SEGMENTS);
}

void PrintSummary() {
    const Results& r = g_results;
    if (r.passes == 0) return;
    const double queryUs = r.queriesSeconds / r.passes / SEGMENTS * 1e6;
    const double baselineUs = r.baselineSeconds / r.passes / SEGMENTS * 1e6;
    const double faster = r.baselineSeconds / r.queriesSeconds;
    std::printf("segment queries: %d segments (%d hit) over %d collision objects, %d passes each\n", SEGMENTS, r.hits,
                r.objects, r.passes);
    std::printf("query %.3f us, world box then every triangle %.3f us a segment: %.2f times faster (goal >= 5)\n",
                queryUs, baselineUs, faster);
    std::printf("segments on which the two disagree: %d (goal 0)\n", r.disagreements);
    benchreport::Json("segment_queries")
        .Num("segments", SEGMENTS)
        .Num("hits", r.hits)
        .Num("objects", r.objects)
        .Num("passes", r.passes)
        .Num("query_us", queryUs)
        .Num("baseline_us", baselineUs)
        .Num("faster", faster)
        .Num("faster_goal_min", 5)
        .Num("disagreements", r.disagreements)
        .Num("disagreements_goal", 0)
        .Print();
}

}  // namespace

BENCHMARK(BM_SegmentQueriesAgainstBoxThenTriangles)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchreport::Quick() ? 2 : 200);

int main(int argc, char** argv) {
    return benchreport::RunBenchmarks(argc, argv, [] {
        PrintSummary();
        // The world goes before exit, while the driver is whole.
        TheWorld().Close();
        return 0;
    });
}
