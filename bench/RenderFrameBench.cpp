// The engine's scene frame (texture lists, the shader-model-3 sky-lit passes) over the sample race
// world "worlds\1do1p.w", loaded through the engine in a temporary copy of the build's data, seen
// from the start line along the route, against a baseline that draws the same mesh buffers with one
// plain shader. Both run headless in one process for a fixed number of frames; after the runs the program prints the
// median wall time per frame of each, their ratio (the goal is at most 1.3), and the peak memory
// next to the bytes of the loaded meshes and textures (the goal is at most twice that).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "platform/d3d9/D3D9Internal.h"
#include "render/EffectMgr.h"
#include "render/Env.h"
#include "render/Mesh.h"
#include "render/MeshMgr.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"
#include "bench/SampleWorld.h"

namespace {

namespace fs = std::filesystem;

const UINT kWidth = 640;
const UINT kHeight = 480;
const int kFrames = 300;

const char* const kPlainEffect = R"(param float4x4 g_mWorldViewProjection
sampler sImage 0 2d
glsl vs
out vec2 uv;
void main() { uv = qzTexCoord0; gl_Position = qzClip(g_mWorldViewProjection * vec4(qzPosition.xyz, 1.0)); }
end
glsl fs
in vec2 uv;
out vec4 colour;
void main() { colour = texture(sImage, uv); }
end
technique Plain
pass p0
vertex vs
fragment fs
end
)";


// A size line of /proc/self/status ("VmHWM:" the peak, "VmRSS:" now) in bytes; 0 when it is missing.
uint64_t MemoryBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0) return std::strtoull(line.c_str() + n, nullptr, 10) * 1024;
    return 0;
}

struct World {
    benchworld::SampleWorld sample;
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* readback = nullptr;
    std::vector<HOBJECT> objects;
    ID3DXEffect* plain = nullptr;
    bool ready = false;
    std::string error;
    // Taken once the device and its targets exist, before the world loads.
    uint64_t residentAtStart = 0, deviceBytesAtStart = 0;

    // Before exit, while the driver is whole.
    void Close() {
        if (readback) readback->Release();
        if (plain) plain->Release();
        readback = nullptr;
        plain = nullptr;
        sample.Close();
        ready = false;
    }

    bool Open() {
        Settings.UsePS30 = true;
        Settings.DrawSkylightLitObjects = true;
        Settings.UseSkyLight = true;
        Settings.TextureQuality = 1;
        if (!sample.OpenDevice("render", kWidth, kHeight)) return Fail(sample.Error());
        device = sample.Device();
        std::ofstream("plain.fxc") << kPlainEffect;
        device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr);
        residentAtStart = MemoryBytes("VmRSS:");
        deviceBytesAtStart = d3d9internal::VideoMemoryInUse();
        if (FAILED(D3DXCreateEffectFromFileA(device, "plain.fxc", nullptr, nullptr, 0, nullptr, &plain, nullptr)))
            return Fail("the plain effect did not build");
        if (!sample.LoadWorld()) return Fail(sample.Error());
        // The world file set the sky light, ambient and fog; every drawn mesh is in view of the passes.
        objects = sample.DrawnMeshes();
        for (HOBJECT o : objects) o->m_bVisible = 1;
        if (objects.empty()) return Fail("the world holds no drawn mesh");

        D3DXVECTOR3 eye, at, direction;
        if (!benchworld::SampleWorld::RoutePoint(28.0, &eye, &direction) ||
            !benchworld::SampleWorld::RoutePoint(128.0, &at, &direction))
            return Fail("the world has no route 0");
        eye.y += 3.0f;
        at.y += 1.5f;
        const D3DXVECTOR3 up(0, 1, 0);
        D3DXMatrixLookAtLH(&Camera.m_mView, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&Camera.m_mProjection, 1.0f, 4.0f / 3.0f, 1.0f, 5000.0f);
        Camera.m_vPosition = eye;
        return true;
    }

    bool Fail(const std::string& why) {
        error = why;
        return false;
    }

    // Waits for the frame by reading the back buffer, as both variants do.
    void Finish() {
        IDirect3DSurface9* bb = nullptr;
        if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb) == D3D_OK) {
            device->GetRenderTargetData(bb, readback);
            bb->Release();
        }
    }

    void EngineFrame() {
        Renderer.Update();
        Renderer.m_bHasSkyLitMeshes = 1;
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        Renderer.PreRenderScene();
        Renderer.RenderScene();
        device->EndScene();
        Finish();
    }

    void PlainFrame() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        // The image is filtered as the engine's passes filter it, whichever variant ran before.
        SetupSamplers(1, false);
        UINT passes = 0;
        plain->SetTechnique("Plain");
        plain->Begin(&passes, 0);
        plain->BeginPass(0);
        const D3DXMATRIX viewProj = Camera.m_mView * Camera.m_mProjection;
        for (HOBJECT o : objects) {
            const EMesh* mesh = static_cast<const EMesh*>(o->m_pRenderable);
            const D3DXMATRIX wvp = mesh->m_mWorldMatrix * viewProj;
            plain->SetMatrix("g_mWorldViewProjection", &wvp);
            plain->CommitChanges();
            for (uint32_t s = 0; s < mesh->m_iNumSubsets; ++s) {
                Renderer.SetTexture(0, mesh->m_hTextures[s]);
                mesh->m_pMesh->DrawSubset(s);
            }
        }
        plain->EndPass();
        plain->End();
        device->EndScene();
        Finish();
    }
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

// Wall time of every frame a variant drew, for the medians printed after the runs.
std::vector<double> g_engineFrameMs, g_plainFrameMs;

void RunFrames(benchmark::State& state, void (World::*frame)(), std::vector<double>* times) {
    World& w = TheWorld();
    if (!w.ready) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    times->reserve(times->size() + kFrames);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        (w.*frame)();
        times->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["objects"] = static_cast<double>(w.objects.size());
}

void BM_EngineSceneFrame(benchmark::State& state) { RunFrames(state, &World::EngineFrame, &g_engineFrameMs); }

void BM_PlainShaderBaseline(benchmark::State& state) { RunFrames(state, &World::PlainFrame, &g_plainFrameMs); }

BENCHMARK(BM_PlainShaderBaseline)->Unit(benchmark::kMillisecond)->Iterations(kFrames);
BENCHMARK(BM_EngineSceneFrame)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    return v[mid];
}

void PrintSummary() {
    if (g_engineFrameMs.empty() || g_plainFrameMs.empty()) return;
    const double engine = Median(g_engineFrameMs), plain = Median(g_plainFrameMs);
    const double mib = 1024.0 * 1024.0;
    const World& w = TheWorld();
    const uint64_t peak = MemoryBytes("VmHWM:"), grown = peak > w.residentAtStart ? peak - w.residentAtStart : 0;
    const uint64_t inUse = d3d9internal::VideoMemoryInUse();
    const uint64_t loaded = inUse > w.deviceBytesAtStart ? inUse - w.deviceBytesAtStart : 0;
    std::printf("median frame: engine %.2f ms, plain baseline %.2f ms, ratio %.2f (goal <= 1.3)\n", engine, plain,
                plain > 0.0 ? engine / plain : 0.0);
    std::printf("peak memory %.1f MiB, %.1f MiB of it above the process with its device and no world\n", peak / mib,
                grown / mib);
    std::printf("loaded meshes and textures %.1f MiB; the growth is %.2f times that (goal <= 2)\n", loaded / mib,
                loaded ? static_cast<double>(grown) / static_cast<double>(loaded) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    TheWorld().Close();
    benchmark::Shutdown();
    return 0;
}
