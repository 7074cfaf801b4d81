// The render frame on the sample race world "worlds\1do1p.w" (loaded through the engine in a
// temporary copy of the build's data), at the game's resolution and first-start video settings (car
// shadows on where the video memory allows), seen from the start
// line along the route. Three variants are drawn interleaved frame by frame in one process, their
// order turning every round, so that drift of the machine lands on all three alike:
// - engine: the renderer's frame (texture lists, the shader-model-3 sky-lit passes);
// - direct: the same mesh buffers drawn straight with the engine's own effect, the techniques the
//   engine chooses, its render states and the sky projector's shadow maps with their constants,
//   without the renderer's lists, state cache and per-pass set-up (what the renderer costs over the
//   draws it makes; goal engine / direct at most 1.1);
// - plain: the same buffers with a one-texture shader (what the engine's shading costs; goal
//   engine / plain at most 1.3).
// Each ratio is the median of the per-round ratios, with its 10th and 90th percentiles as the spread.
// Before timing, the direct frame's pixels are compared with the engine's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchReport.h"
#include "bench/SampleWorld.h"
#include "core/Camera.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "render/EffectMgr.h"
#include "render/Env.h"
#include "render/Mesh.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"
#include "render/SkyProjector.h"

namespace {

using benchworld::kHeight;
using benchworld::kWidth;
// Where the sky-lit effect reads the shadow maps of slot 0 and of the detailed slot; the bias per
// unit of a slot's shadow factor.
const DWORD kShadowStage0 = 3, kShadowStage3 = 14;
const float kShadowEpsilonPerFactor = 0.0037f;
const DWORD kStages = 16;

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

// One subset as the sky-lit mesh pass draws it.
struct Draw {
    HOBJECT owner;
    const EMesh* mesh;
    int subset;
    D3DXVECTOR4 ambient, fogColour;
    float fogFar, fogNear;
};

// An environment colour 0x00RRGGBB as the passes send it.
D3DXVECTOR4 Colour(uint32_t c) {
    return D3DXVECTOR4(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, 1.0f);
}

// One texture's run of draws, with the technique the engine begins for it.
struct TextureRun {
    strtexture* texture;
    std::string technique;
    std::vector<Draw> draws;
};

struct World {
    benchworld::SampleWorld sample;
    IDirect3DDevice9* device = nullptr;
    std::vector<HOBJECT> objects;
    std::vector<TextureRun> runs;
    ID3DXEffect* plain = nullptr;
    HEFFECT skylight = nullptr;
    bool ready = false;
    std::string error;

    void Close() {
        if (plain) plain->Release();
        plain = nullptr;
        sample.Close();
        ready = false;
    }

    bool Fail(const std::string& why) {
        error = why;
        return false;
    }

    bool Open() {
        // The game's first-start video settings with the sample world's environment.
        if (!sample.OpenDevice("render", kWidth, kHeight)) return Fail(sample.Error());
        // The texture descriptions (normal, detail and specular maps), as the engine's start reads
        // them: without them the surfaces are drawn without the maps the game's frame uses.
        Renderer.Init();
        sample.UseDefaultVideoSettings();
        device = sample.Device();
        std::ofstream("plain.fxc") << kPlainEffect;
        if (FAILED(D3DXCreateEffectFromFileA(device, "plain.fxc", nullptr, nullptr, 0, nullptr, &plain, nullptr)))
            return Fail("the plain effect did not build");
        if (!sample.LoadWorld()) return Fail(sample.Error());
        skylight = EffectMgr.FindEffect("skylight");
        if (!skylight || !skylight->effect) return Fail("no skylight effect");
        objects = sample.DrawnMeshes();
        for (HOBJECT o : objects) o->m_bVisible = 1;
        if (objects.empty()) return Fail("the world holds no drawn mesh");

        if (!sample.LookFromStart()) return Fail("the world has no route 0");
        EngineFrame();
        CollectRuns();
        if (runs.empty()) return Fail("the engine's lists hold no sky-lit texture");
        return true;
    }

    // The draws of the opaque sky-lit mesh pass, in the engine's order, from its lists of this frame.
    void CollectRuns() {
        ID3DXEffect* fx = skylight->effect;
        for (int i = 0; Renderer.m_MeshTextureList[i]; ++i) {
            strtexture* t = Renderer.m_MeshTextureList[i];
            if (t->m_bTranslucent || t->m_bWater || t->m_pLava || t->m_bAdditive || t->m_bStain ||
                (t->m_bTransparent && !Settings.DrawTransparent) || (Settings.DrawDisplace && t->m_pDisplace))
                continue;
            TextureRun run{t, {}, {}};
            char name[64];
            ERenderer::SkyLitTechnique(fx, t, t->m_bMultitexture != 0, name, sizeof name);
            run.technique = name;
            for (strlistameshy* u = t->m_pMeshUsers; u; u = u->pNext) {
                HOBJECT o = u->hOwner;
                if (!u->pMesh || !o || !o->m_bVisible || o->m_bShadowLit || o->m_bHasDents || o->m_bPickup ||
                    !o->m_pMeshGeometry)
                    continue;
                Draw d{o,  u->pMesh, u->iSubset, Colour(Env.GetAmbientColour(static_cast<uint32_t>(o->m_iAmbientSlot))),
                       {}, 0,        0};
                const uint32_t fog = static_cast<uint32_t>(o->m_iFogSlot);
                uint32_t fogColour = 0;
                Env.GetFogColour(&fogColour, fog);
                d.fogColour = Colour(fogColour);
                Env.GetFogFar(&d.fogFar, fog);
                Env.GetFogNear(&d.fogNear, fog);
                run.draws.push_back(d);
            }
            if (!run.draws.empty()) runs.push_back(run);
        }
    }

    // Every variant ends by reading its picture back, which waits for the frame.
    void EngineFrame() {
        Renderer.Update();
        Renderer.m_bHasSkyLitMeshes = 1;
        sample.DrawScene();
    }

    void DirectFrame() {
        sample.BeginFrame();
        ID3DXEffect* fx = skylight->effect;
        HEFFECT e = skylight;
        // Nothing the engine's frame bound is left for this one to draw with.
        for (DWORD s = 0; s < kStages; ++s) device->SetTexture(s, nullptr);
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        device->SetVertexDeclaration(g_pMeshVertexDecl);
        SetupSamplers(2, false);
        const D3DXMATRIX view = Camera.m_mView, proj = Camera.m_mProjection;
        D3DXMATRIX viewInv;
        D3DXMatrixInverse(&viewInv, nullptr, &view);

        std::string technique;
        for (const TextureRun& run : runs) {
            if (run.technique != technique) {
                if (!technique.empty()) {
                    fx->EndPass();
                    fx->End();
                }
                technique = run.technique;
                UINT passes = 0;
                fx->SetTechnique(technique.c_str());
                fx->Begin(&passes, 0);
                fx->BeginPass(0);
                SetFrameConstants(e, view, viewInv, proj);
            }
            strtexture* t = run.texture;
            device->SetTexture(0, t->m_pTexture);
            device->SetTexture(1, t->m_pNormal ? t->m_pNormal->m_pTexture : t->m_pTexture);
            if (t->m_pDetail && Settings.DrawDetail) device->SetTexture(2, t->m_pDetail->m_pTexture);
            device->SetRenderState(D3DRS_CULLMODE, t->m_b2Sided ? D3DCULL_NONE : D3DCULL_CCW);
            device->SetRenderState(D3DRS_ALPHATESTENABLE, t->m_bTransparent ? TRUE : FALSE);
            fx->SetBool(e->g_bDrawTransparent, t->m_bTransparent ? TRUE : FALSE);
            fx->SetFloat(e->g_fNormalDensity, t->m_fNormalDensity);
            fx->SetFloat(e->g_fBumpHeight, t->m_fBumpHeight);
            fx->SetBool(e->g_bDrawSpecular, t->m_bSpecular ? TRUE : FALSE);
            if (t->m_bSpecular) {
                fx->SetFloat(e->g_SpecularCone, t->m_fSpecularCone);
                fx->SetFloat(e->g_SpecularPower, t->m_fSpecularPower);
            }
            fx->SetFloat(e->g_fTextureDensity, t->m_fTextureDensity != 0.0f ? t->m_fTextureDensity : 1.0f);
            const bool detail = t->m_pDetail && Settings.DrawDetail;
            fx->SetBool(e->g_bDrawDetail, detail ? TRUE : FALSE);
            fx->SetBool(e->g_bDetailAsNormal, detail && t->m_bDetailAsNormal ? TRUE : FALSE);
            if (detail) fx->SetFloat(e->g_fDetailDensity, t->m_fDetailDensity);
            fx->SetBool(e->g_bFullyBrightINM, t->m_bFullyBrightInNormalMask);
            for (const Draw& d : run.draws) {
                const D3DXMATRIX& world = d.mesh->m_mWorldMatrix;
                const D3DXMATRIX worldView = world * view, wvp = worldView * proj;
                fx->SetMatrix(e->g_mWorldViewProjection, &wvp);
                fx->SetMatrix(e->g_mWorld, &world);
                fx->SetMatrix(e->g_mWorldView, &worldView);
                fx->SetVector(e->g_AmbientLightDiffuse, &d.ambient);
                fx->SetVector(e->g_FogColor, &d.fogColour);
                fx->SetFloat(e->g_FogFar, d.fogFar);
                fx->SetFloat(e->g_FogNear, d.fogNear);
                fx->SetBool(e->g_bUseSkyLight, Settings.UseSkyLight && !(d.owner->m_dwFlags2 & 0x8));
                fx->CommitChanges();
                d.mesh->m_pMesh->DrawSubset(static_cast<DWORD>(d.subset));
            }
        }
        if (!technique.empty()) {
            fx->EndPass();
            fx->End();
        }
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        sample.EndFrame();
    }

    // The camera, the sky lights and their shadow maps, as the engine's pass sends them.
    static void SetFrameConstants(HEFFECT e, const D3DXMATRIX& view, const D3DXMATRIX& viewInv,
                                  const D3DXMATRIX& proj) {
        ID3DXEffect* fx = e->effect;
        SetShadowConstants(e, viewInv);
        fx->SetMatrix(e->g_mView, &view);
        fx->SetMatrix(e->g_mViewInv, &viewInv);
        fx->SetMatrix(e->g_mProj, &proj);
        const float camera[4] = {Camera.m_vPosition.x, Camera.m_vPosition.y, Camera.m_vPosition.z, 1.0f};
        fx->SetValue(e->g_CameraPosition, camera, sizeof camera);
        D3DXVECTOR4 dir[4], diffuse[4];
        BOOL use[4];
        for (uint32_t i = 0; i < 4; ++i) {
            D3DXVECTOR3 d;
            Env.GetSkyLightDirection(i, &d);
            float len = D3DXVec3Length(&d);
            if (len == 0.0f) len = 1.0f;
            dir[i] = D3DXVECTOR4(d.x / len, d.y / len, d.z / len, 0.0f);
            uint32_t colour = 0;
            float power = 0.0f;
            Env.GetSkyLightColour(i, &colour);
            Env.GetSkyLightPower(i, &power);
            const float k = power / 255.0f;
            diffuse[i] =
                D3DXVECTOR4(((colour >> 16) & 0xFF) * k, ((colour >> 8) & 0xFF) * k, (colour & 0xFF) * k, 1.0f);
            use[i] = Env.m_bSkyLightInUse[i] && (i == 0 || !Settings.SingleSkyLight) && (i != 3 || Settings.CarShadows);
        }
        fx->SetVectorArray(e->g_SkyLightDir, dir, 4);
        fx->SetVectorArray(e->g_SkyLightDiffuse, diffuse, 4);
        fx->SetBoolArray("g_bUseSkyLightX", use, 4);
        fx->SetBool(e->g_bUseSkyLight, Settings.UseSkyLight);
        fx->SetBool("bCarColor", FALSE);
    }

    // The map of each sky-projector slot the engine has drawn, its size, bias and light camera; the
    // drawn maps bound where the effect reads them. The detailed slot counts only with car shadows.
    static void SetShadowConstants(HEFFECT e, const D3DXMATRIX& viewInv) {
        float size[SKY_PROJECTOR_SLOTS], size1[SKY_PROJECTOR_SLOTS], epsilon[SKY_PROJECTOR_SLOTS];
        D3DXMATRIX viewToLight[SKY_PROJECTOR_SLOTS];
        for (int i = 0; i < SKY_PROJECTOR_SLOTS; ++i) {
            const bool mapped = SkyProjector.HasShadowMap(i) && (i != SKY_PROJECTOR_DETAIL_SLOT || Settings.CarShadows);
            size[i] = mapped ? static_cast<float>(SkyProjector.m_iTextureSize[i]) : 0.0f;
            size1[i] = size[i] > 0.0f ? 1.0f / size[i] : 1.0f;
            epsilon[i] = SkyProjector.m_fShadowFactor[i] * kShadowEpsilonPerFactor;
            viewToLight[i] = viewInv * SkyProjector.m_mView[i] * SkyProjector.m_mProjection[i];
        }
        ID3DXEffect* fx = e->effect;
        fx->SetFloatArray(e->SMAP_SIZE, size, SKY_PROJECTOR_SLOTS);
        fx->SetFloatArray(e->SMAP_SIZE1, size1, SKY_PROJECTOR_SLOTS);
        fx->SetFloatArray(e->SHADOW_EPSILON, epsilon, SKY_PROJECTOR_SLOTS);
        fx->SetMatrixArray("g_mViewToLightProj", viewToLight, SKY_PROJECTOR_SLOTS);
        if (!Settings.DrawShadows || !Env.m_bSkyLightInUse[0]) return;
        auto map = [](int slot) {
            return SkyProjector.HasShadowMap(slot) ? SkyProjector.m_pShadowTexture[slot] : nullptr;
        };
        g_pD3DInterface->SetTexture(kShadowStage0, map(0));
        if (Settings.CarShadows) g_pD3DInterface->SetTexture(kShadowStage3, map(SKY_PROJECTOR_DETAIL_SLOT));
    }

    void PlainFrame() {
        sample.BeginFrame();
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        device->SetVertexDeclaration(g_pMeshVertexDecl);
        SetupSamplers(2, false);
        UINT passes = 0;
        plain->SetTechnique("Plain");
        plain->Begin(&passes, 0);
        plain->BeginPass(0);
        const D3DXMATRIX viewProj = Camera.m_mView * Camera.m_mProjection;
        for (const TextureRun& run : runs) {
            device->SetTexture(0, run.texture->m_pTexture);
            for (const Draw& d : run.draws) {
                const D3DXMATRIX wvp = d.mesh->m_mWorldMatrix * viewProj;
                plain->SetMatrix("g_mWorldViewProjection", &wvp);
                plain->CommitChanges();
                d.mesh->m_pMesh->DrawSubset(static_cast<DWORD>(d.subset));
            }
        }
        plain->EndPass();
        plain->End();
        sample.EndFrame();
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

double Ms(void (World::*frame)(), World& w) {
    const auto start = std::chrono::steady_clock::now();
    (w.*frame)();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Results {
    std::vector<double> engine, direct, plain, overEngineDirect, overEnginePlain;
    size_t pixelsDiffer = 0, pixels = 0, draws = 0;
} g_results;

void BM_RenderFrameInterleaved(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    for (const TextureRun& run : w.runs) g_results.draws += run.draws.size();
    // The direct variant draws what the engine draws.
    w.EngineFrame();
    const std::vector<uint32_t> engine = w.sample.Pixels();
    w.DirectFrame();
    const std::vector<uint32_t> direct = w.sample.Pixels();
    g_results.pixels = engine.size();
    for (size_t i = 0; i < engine.size() && i < direct.size(); ++i) g_results.pixelsDiffer += engine[i] != direct[i];

    void (World::*const frames[3])() = {&World::EngineFrame, &World::DirectFrame, &World::PlainFrame};
    int round = 0;
    for (auto _ : state) {
        double ms[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int v = (round + k) % 3;
            ms[v] = Ms(frames[v], w);
        }
        ++round;
        g_results.engine.push_back(ms[0]);
        g_results.direct.push_back(ms[1]);
        g_results.plain.push_back(ms[2]);
        g_results.overEngineDirect.push_back(ms[0] / ms[1]);
        g_results.overEnginePlain.push_back(ms[0] / ms[2]);
    }
    state.counters["engine_ms"] = benchreport::Median(g_results.engine);
    state.counters["direct_ms"] = benchreport::Median(g_results.direct);
    state.counters["plain_ms"] = benchreport::Median(g_results.plain);
}

BENCHMARK(BM_RenderFrameInterleaved)->Unit(benchmark::kMillisecond)->Iterations(benchreport::Quick() ? 5 : 200);

void PrintSummary() {
    const Results& r = g_results;
    if (r.engine.empty()) return;
    using benchreport::Median;
    using benchreport::Quantile;
    std::printf("render frame, %ux%u, %zu draws, %zu rounds of three interleaved frames\n", kWidth, kHeight, r.draws,
                r.engine.size());
    std::printf("median frame: engine %.2f ms, direct %.2f ms, plain %.2f ms\n", Median(r.engine), Median(r.direct),
                Median(r.plain));
    std::printf("engine / direct %.3f (p10 %.3f, p90 %.3f; goal <= 1.1)\n", Median(r.overEngineDirect),
                Quantile(r.overEngineDirect, 0.1), Quantile(r.overEngineDirect, 0.9));
    std::printf("engine / plain  %.3f (p10 %.3f, p90 %.3f; goal <= 1.3)\n", Median(r.overEnginePlain),
                Quantile(r.overEnginePlain, 0.1), Quantile(r.overEnginePlain, 0.9));
    for (const TextureRun& run : TheWorld().runs)
        std::printf("  %s: %s, %zu draws\n", run.texture->m_szName, run.technique.c_str(), run.draws.size());
    std::printf("direct pixels differing from the engine's: %zu of %zu\n", r.pixelsDiffer, r.pixels);
    benchreport::Json("render_frame")
        .Num("width", kWidth)
        .Num("height", kHeight)
        .Num("rounds", static_cast<double>(r.engine.size()))
        .Num("draws", static_cast<double>(r.draws))
        .Num("engine_ms", Median(r.engine))
        .Num("direct_ms", Median(r.direct))
        .Num("plain_ms", Median(r.plain))
        .Num("engine_over_direct", Median(r.overEngineDirect))
        .Num("engine_over_direct_p10", Quantile(r.overEngineDirect, 0.1))
        .Num("engine_over_direct_p90", Quantile(r.overEngineDirect, 0.9))
        .Num("engine_over_direct_goal", 1.1)
        .Num("engine_over_plain", Median(r.overEnginePlain))
        .Num("engine_over_plain_p10", Quantile(r.overEnginePlain, 0.1))
        .Num("engine_over_plain_p90", Quantile(r.overEnginePlain, 0.9))
        .Num("engine_over_plain_goal", 1.3)
        .Num("direct_pixels_differing", static_cast<double>(r.pixelsDiffer))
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
