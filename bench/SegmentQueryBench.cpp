// Segment queries against a world of terrain tiles and walls, against the baseline of testing every
// triangle of every object. The "faster" counter is the query's speed over the baseline's on the same
// segments (the goal is 20).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Object.h"
#include "physics/CollisionMgr.h"
#include "physics/GeometryHelpers.h"
#include "physics/IntersectSegment.h"
#include "render/Mesh.h"
#include "render/MeshMgr.h"

namespace {

const int TILES = 16;          // per side
const int TILE_CELLS = 10;     // per side, 1 unit each
const int WALLS = 100;
const int SEGMENTS = 512;

struct Geometry {
    std::vector<D3DXVECTOR3> vertices;
    std::vector<uint16_t> faces;
};

Geometry Tile() {
    Geometry g;
    for (int z = 0; z <= TILE_CELLS; ++z)
        for (int x = 0; x <= TILE_CELLS; ++x)
            g.vertices.push_back(D3DXVECTOR3(x - TILE_CELLS / 2.0f, 0.3f * ((x * 7 + z * 3) % 5) / 5.0f, z - TILE_CELLS / 2.0f));
    for (int z = 0; z < TILE_CELLS; ++z)
        for (int x = 0; x < TILE_CELLS; ++x) {
            const uint16_t a = static_cast<uint16_t>(z * (TILE_CELLS + 1) + x), b = static_cast<uint16_t>(a + 1),
                           c = static_cast<uint16_t>(a + TILE_CELLS + 1), d = static_cast<uint16_t>(c + 1);
            g.faces.insert(g.faces.end(), {a, c, d, a, d, b});
        }
    return g;
}

Geometry Wall() {
    return {{D3DXVECTOR3(0, 0, -1), D3DXVECTOR3(0, 3, -1), D3DXVECTOR3(0, 3, 1), D3DXVECTOR3(0, 0, 1)}, {0, 1, 2, 0, 2, 3}};
}

// Objects made directly, without a device: the instance fields the queries read, and the copies.
struct World {
    EMeshMgr::strmesh record;
    std::vector<std::unique_ptr<EObject>> objects;
    std::vector<std::unique_ptr<EMesh>> meshes;
    std::vector<const Geometry*> geometryOf;
    Geometry tile = Tile(), wall = Wall();

    void Add(const Geometry& g, const D3DXVECTOR3& position, float yaw) {
        auto object = std::make_unique<EObject>();
        auto mesh = std::make_unique<EMesh>();
        object->m_bUsed = 1;
        object->m_iType = OT_MESH;
        object->m_dwFlags = 13;
        object->m_pRenderable = mesh.get();
        object->m_vPosition = position;
        mesh->m_hObject = object.get();
        mesh->m_pMeshRecord = &record;
        mesh->m_vPosition = position;
        D3DXMATRIX rotation, translation;
        D3DXMatrixRotationY(&rotation, yaw);
        D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
        D3DXMatrixMultiply(&mesh->m_mWorldMatrix, &rotation, &translation);
        D3DXMatrixInverse(&mesh->m_mInverseWorld, nullptr, &mesh->m_mWorldMatrix);

        CollisionMeshSource source{};
        source.pVertices = reinterpret_cast<const uint8_t*>(g.vertices.data());
        source.dwVertexStride = sizeof(D3DXVECTOR3);
        source.dwVertexCount = static_cast<uint32_t>(g.vertices.size());
        source.pIndices = g.faces.data();
        source.dwFaceCount = static_cast<uint32_t>(g.faces.size() / 3);
        source.vBoxMin = source.vBoxMax = g.vertices[0];
        float radiusSq = 0;
        for (const D3DXVECTOR3& v : g.vertices) {
            source.vBoxMin = D3DXVECTOR3(std::min(source.vBoxMin.x, v.x), std::min(source.vBoxMin.y, v.y),
                                         std::min(source.vBoxMin.z, v.z));
            source.vBoxMax = D3DXVECTOR3(std::max(source.vBoxMax.x, v.x), std::max(source.vBoxMax.y, v.y),
                                         std::max(source.vBoxMax.z, v.z));
            radiusSq = std::max(radiusSq, D3DXVec3LengthSq(&v));
        }
        mesh->m_vBoxMin = source.vBoxMin;
        mesh->m_vBoxMax = source.vBoxMax;
        mesh->m_fScaledRadiusSq = radiusSq;
        CollisionMgr.AddObjectGeometry(object.get(), source);
        const CollisionObject* copy = CollisionMgr.GetCollisionObject(object.get());
        mesh->m_vWorldMin = copy->vWorldMin;
        mesh->m_vWorldMax = copy->vWorldMax;
        IntersectSegment.AddObject(object.get());
        objects.push_back(std::move(object));
        meshes.push_back(std::move(mesh));
    }

    World() {
        uint32_t seed = 12345;
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / 16777216.0f;
        };
        for (int z = 0; z < TILES; ++z)
            for (int x = 0; x < TILES; ++x)
                Add(tile, D3DXVECTOR3((x - TILES / 2.0f) * TILE_CELLS, 0, (z - TILES / 2.0f) * TILE_CELLS), 0);
        const float extent = TILES * TILE_CELLS / 2.0f;
        for (int i = 0; i < WALLS; ++i)
            Add(wall, D3DXVECTOR3((next() * 2 - 1) * extent, 0, (next() * 2 - 1) * extent), next() * 6.28f);
        for (int i = 0; i < SEGMENTS; ++i) {
            const D3DXVECTOR3 a((next() * 2 - 1) * extent, 0, (next() * 2 - 1) * extent);
            if (i % 2 == 0) {  // ground probes
                starts.push_back(a + D3DXVECTOR3(0, 5, 0));
                ends.push_back(a - D3DXVECTOR3(0, 5, 0));
            } else {  // sight lines
                starts.push_back(a + D3DXVECTOR3(0, 1.5f, 0));
                ends.push_back(a + D3DXVECTOR3((next() * 2 - 1) * 40, 1.5f, (next() * 2 - 1) * 40));
            }
        }
    }

    ~World() {
        for (auto& object : objects) {
            IntersectSegment.RemoveObject(object.get());
            CollisionMgr.RemoveObject(object.get());
        }
    }

    // The nearest hit by testing every triangle of every object.
    static float BruteForce(const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
        float best = 2;
        for (const CollisionObject& copy : CollisionMgr.m_Objects) {
            if (!copy.bUsed) continue;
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

    std::vector<D3DXVECTOR3> starts, ends;
};

template <class F>
double SecondsFor(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SegmentQueries(benchmark::State& state) {
    World world;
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
    state.SetItemsProcessed(state.iterations() * SEGMENTS);
}

void BM_BruteForce(benchmark::State& state) {
    World world;
    for (auto _ : state)
        for (int i = 0; i < SEGMENTS; ++i) benchmark::DoNotOptimize(World::BruteForce(world.starts[i], world.ends[i]));
    state.SetItemsProcessed(state.iterations() * SEGMENTS);
}

}

BENCHMARK(BM_SegmentQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForce)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
