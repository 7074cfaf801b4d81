/*
 * Keeps the ambient, fog and sky light values of the world and moves slot 0 of them through a ring
 * of sky phases. OnEnterWorld loads the phases' textures and their colours from the script; then
 * Update advances the blend between the current and the next phase and writes the mixed values
 * into slot 0, so values set there by hand last only until the next Update while the animation
 * runs. SetPhase stops the animation on one phase until a world is entered again. RenderSky draws
 * the dome with the same two phases and the same blend.
 */
#include "render/Env.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "platform/win32/Win32Files.h"
#include "render/EffectMgr.h"
#include "render/Mesh.h"
#include "render/PostProcess.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"
#include "render/SkyProjector.h"

namespace {

// Holds one line per keyword, such as ambient1, skylight1 and fog1; LoadLightDescription reads it.
const char kLightDescription[] = "scripts\\niebo.txt";
// Numbered from one while phases count from zero: phase 0 uses niebo_01.tga.
const char kSkyTextureFormat[] = "niebo_0%i.tga";
// One transition between neighbouring phases takes this many seconds.
const float kPhaseSeconds = 20.0f;
// As a share of a transition: 0.00001 of 20 seconds, or 0.0002 s.
const float kBlendTolerance = 1e-5f;
// The dome: kept out of the normal passes (flag bit 0 clear) and parked far away.
const uint32_t kSkyDomeFlags = 0x80;
const float kSkyDomeParking = 1e11f;
const int kScriptLine = 256;

// Shift 16 gives red, 8 green and 0 blue, as a float from 0 to 255: 0x00FF8040 at shift 8 gives
// 128.
float Channel(uint32_t colour, int shift) { return static_cast<float>((colour >> shift) & 0xff); }

// The three channels truncated to integers, each kept to its low 8 bits.
uint32_t Pack(float r, float g, float b) {
    // Values wrap and are not clamped: 300.7 becomes 300, or 0x12C, and leaves 0x2C = 44. The
    // result has a zero top byte, so setting a single channel also clears whatever the colour held
    // there.
    const uint32_t ri = static_cast<uint32_t>(static_cast<int32_t>(r)) & 0xff;
    const uint32_t gi = static_cast<uint32_t>(static_cast<int32_t>(g)) & 0xff;
    const uint32_t bi = static_cast<uint32_t>(static_cast<int32_t>(b)) & 0xff;
    return (ri << 16) | (gi << 8) | bi;
}

// Lets the getters accept a null pointer and hand the caller's own pointer back.
float* Out(float* out, float value) {
    if (out) *out = value;
    return out;
}

}

void SetBloomParams(float cone, float power) { PostProcess.SetBloomParams(cone, power); }

void GetBloomParams(float* cone, float* power) { PostProcess.GetBloomParams(cone, power); }

HTEXTURE CreateOptionalTexture(const char* name) { return Renderer.CreateOptionalTexture(name); }

EEnv::EEnv() {
    std::memset(m_dwAmbient, 0, sizeof m_dwAmbient);
    std::memset(m_dwFogColour, 0, sizeof m_dwFogColour);
    std::memset(m_fFogFar, 0, sizeof m_fFogFar);
    std::memset(m_fFogNear, 0, sizeof m_fFogNear);
    m_bFogEnabled = false;
    for (int i = 0; i < ENV_SKY_LIGHTS; ++i) {
        // Starting values for the sky lights. The direction is not of unit length: (-1, -0.5, 0.5)
        // is about 1.22 long.
        m_fSkyLightPower[i] = 2.0f;
        m_dwSkyLightColour[i] = 0;
        m_vSkyLightDirection[i] = D3DXVECTOR3(-1.0f, -0.5f, 0.5f);
    }
    m_hSkyDome = nullptr;
    m_vLensFlareDirection = D3DXVECTOR3(-1.0f, -0.5f, 0.5f);
    m_fFrameTime = 0.0f;
    std::memset(m_hSkyTextures, 0, sizeof m_hSkyTextures);
    std::memset(m_dwPhaseAmbient, 0, sizeof m_dwPhaseAmbient);
    std::memset(m_dwPhaseFogColour, 0, sizeof m_dwPhaseFogColour);
    std::memset(m_fPhaseFogFar, 0, sizeof m_fPhaseFogFar);
    std::memset(m_fPhaseFogNear, 0, sizeof m_fPhaseFogNear);
    std::memset(m_dwPhaseSkyLightColour, 0, sizeof m_dwPhaseSkyLightColour);
    // Only light 0 starts in use; Update copies its flag to light 3.
    m_bSkyLightInUse[0] = true;
    m_bSkyLightInUse[1] = m_bSkyLightInUse[2] = m_bSkyLightInUse[3] = false;
    m_bPhaseAnimation = true;
    m_iCurrentPhase = 0;
    m_iNextPhase = 0;
    m_fPhaseBlend = 0.0f;
}

void EEnv::SetAmbientColour(uint32_t colour, uint32_t slot) { m_dwAmbient[Slot(slot)] = colour; }
float* EEnv::GetAmbientR(float* out, uint32_t slot) const { return Out(out, Channel(m_dwAmbient[Slot(slot)], 16)); }
float* EEnv::GetAmbientG(float* out, uint32_t slot) const { return Out(out, Channel(m_dwAmbient[Slot(slot)], 8)); }
float* EEnv::GetAmbientB(float* out, uint32_t slot) const { return Out(out, Channel(m_dwAmbient[Slot(slot)], 0)); }

// Changes one channel by unpacking the stored colour and packing it again with the new value. The
// green and blue setters work alike.
void EEnv::SetAmbientR(float value, uint32_t slot) {
    const uint32_t c = m_dwAmbient[Slot(slot)];
    SetAmbientColour(Pack(value, Channel(c, 8), Channel(c, 0)), slot);
}

void EEnv::SetAmbientG(float value, uint32_t slot) {
    const uint32_t c = m_dwAmbient[Slot(slot)];
    SetAmbientColour(Pack(Channel(c, 16), value, Channel(c, 0)), slot);
}

void EEnv::SetAmbientB(float value, uint32_t slot) {
    const uint32_t c = m_dwAmbient[Slot(slot)];
    SetAmbientColour(Pack(Channel(c, 16), Channel(c, 8), value), slot);
}

void EEnv::SetFogColour(uint32_t colour, uint32_t slot) {
    const uint32_t s = Slot(slot);
    m_dwFogColour[s] = colour;
    // The background takes the colour last set in whichever slot, while the console variables
    // follow slot 0 alone.
    Camera.SetBackgroundColor(colour);
    if (s == 0) {
        Console.SetVar("FogR", Channel(colour, 16));
        Console.SetVar("FogG", Channel(colour, 8));
        Console.SetVar("FogB", Channel(colour, 0));
    }
}

// The colour goes out through the pointer; the return value is the slot index actually read, after
// Slot() has mapped it. GetFogFar and GetFogNear follow the same pattern.
uint32_t EEnv::GetFogColour(uint32_t* out, uint32_t slot) const {
    const uint32_t s = Slot(slot);
    if (out) *out = m_dwFogColour[s];
    return s;
}

float* EEnv::GetFogR(float* out, uint32_t slot) const { return Out(out, Channel(m_dwFogColour[Slot(slot)], 16)); }
float* EEnv::GetFogG(float* out, uint32_t slot) const { return Out(out, Channel(m_dwFogColour[Slot(slot)], 8)); }
float* EEnv::GetFogB(float* out, uint32_t slot) const { return Out(out, Channel(m_dwFogColour[Slot(slot)], 0)); }

void EEnv::SetFogR(float value, uint32_t slot) {
    const uint32_t c = m_dwFogColour[Slot(slot)];
    SetFogColour(Pack(value, Channel(c, 8), Channel(c, 0)), slot);
}

void EEnv::SetFogG(float value, uint32_t slot) {
    const uint32_t c = m_dwFogColour[Slot(slot)];
    SetFogColour(Pack(Channel(c, 16), value, Channel(c, 0)), slot);
}

void EEnv::SetFogB(float value, uint32_t slot) {
    const uint32_t c = m_dwFogColour[Slot(slot)];
    SetFogColour(Pack(Channel(c, 16), Channel(c, 8), value), slot);
}

// Near and far are stored unchecked; the minimum distance between them is applied only in
// ApplyPhaseBlend, and only to slot 0.
void EEnv::SetFogFar(float value, uint32_t slot) { m_fFogFar[Slot(slot)] = value; }
void EEnv::SetFogNear(float value, uint32_t slot) { m_fFogNear[Slot(slot)] = value; }

uint32_t EEnv::GetFogFar(float* out, uint32_t slot) const {
    const uint32_t s = Slot(slot);
    if (out) *out = m_fFogFar[s];
    return s;
}

uint32_t EEnv::GetFogNear(float* out, uint32_t slot) const {
    const uint32_t s = Slot(slot);
    if (out) *out = m_fFogNear[s];
    return s;
}

// Getters map the light index through Light() and return the index used, whereas the sky light
// setters ignore an index out of range.
uint32_t EEnv::GetSkyLightPower(uint32_t light, float* out) const {
    const uint32_t l = Light(light);
    if (out) *out = m_fSkyLightPower[l];
    return l;
}

uint32_t EEnv::GetSkyLightColour(uint32_t light, uint32_t* out) const {
    const uint32_t l = Light(light);
    if (out) *out = m_dwSkyLightColour[l];
    return l;
}

void EEnv::SetSkyLightColour(uint32_t light, uint32_t colour) {
    if (light < ENV_SKY_LIGHTS) m_dwSkyLightColour[light] = colour;
}

float* EEnv::GetSkyLightR(uint32_t light, float* out) const {
    return Out(out, Channel(m_dwSkyLightColour[Light(light)], 16));
}
float* EEnv::GetSkyLightG(uint32_t light, float* out) const {
    return Out(out, Channel(m_dwSkyLightColour[Light(light)], 8));
}
float* EEnv::GetSkyLightB(uint32_t light, float* out) const {
    return Out(out, Channel(m_dwSkyLightColour[Light(light)], 0));
}

void EEnv::SetSkyLightR(uint32_t light, float value) {
    // Checked here as well as in SetSkyLightColour, because the old colour is read from the array
    // first.
    if (light >= ENV_SKY_LIGHTS) return;
    const uint32_t c = m_dwSkyLightColour[light];
    SetSkyLightColour(light, Pack(value, Channel(c, 8), Channel(c, 0)));
}

void EEnv::SetSkyLightG(uint32_t light, float value) {
    if (light >= ENV_SKY_LIGHTS) return;
    const uint32_t c = m_dwSkyLightColour[light];
    SetSkyLightColour(light, Pack(Channel(c, 16), value, Channel(c, 0)));
}

void EEnv::SetSkyLightB(uint32_t light, float value) {
    if (light >= ENV_SKY_LIGHTS) return;
    const uint32_t c = m_dwSkyLightColour[light];
    SetSkyLightColour(light, Pack(Channel(c, 16), Channel(c, 8), value));
}

void EEnv::GetSkyLightDirection(uint32_t light, D3DXVECTOR3* out) const {
    if (out) *out = m_vSkyLightDirection[Light(light)];
}

void EEnv::SetSkyLightDirection(uint32_t light, const D3DXVECTOR3* direction) {
    if (light < ENV_SKY_LIGHTS && direction) m_vSkyLightDirection[light] = *direction;
}

void EEnv::SetLensFlareDirection(const D3DXVECTOR3* direction) {
    if (direction) m_vLensFlareDirection = *direction;
}

void EEnv::SetSkyLightProjectorParams(int slot, int a, int b, int c, float d) {
    SkyProjector.SetSlotParams(slot, a, b, c, d);
}

void EEnv::GetSkyLightProjectorParams(int slot, int* a, int* b, int* c, float* d) const {
    SkyProjector.GetSlotParams(slot, a, b, c, d);
}

// Only prepares the phases; the blended colours reach slot 0 with the next Update.
void EEnv::OnEnterWorld() {
    for (int i = 0; i < ENV_PHASES; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, kSkyTextureFormat, i + 1);
        m_hSkyTextures[i] = CreateOptionalTexture(name);
    }
    RandomizePhase();
    LoadLightDescription();
    m_bPhaseAnimation = true;
}

void EEnv::OnExitWorld() {
    // Forgets the handles without releasing the textures here.
    std::memset(m_hSkyTextures, 0, sizeof m_hSkyTextures);
    DeleteSkyMesh();
}

void EEnv::LoadLightDescription() {
    FILE* f = FileOpen(kLightDescription, "r");
    if (!f) {
        // Without the script the phase tables keep what they held before: zeros from the
        // constructor, or the values of an earlier load.
        Console.Print("*** Error: Can't open light description script!");
        return;
    }
    char line[kScriptLine + 1];
    // Each number is truncated to an integer, unmasked, before it is packed.
    auto channel = [&line](int word) { return static_cast<uint32_t>(TextToIntFromFloat(GetWord(line, word))); };
    // Takes three words in a row as red, green and blue: 10 20 30 gives 0x0A141E. A number above
    // 255 carries into the channel above it, so 256 for green adds one to red.
    auto packed = [&channel](int first) {
        return (channel(first) << 16) + (channel(first + 1) << 8) + channel(first + 2);
    };
    // The phases' keywords, formatted once.
    struct PhaseKeywords {
        char ambient[16], skylight[16], fog[16];
    };
    // Built on the first call and kept for later ones.
    static const auto keywords = [] {
        std::array<PhaseKeywords, ENV_PHASES> k{};
        for (int i = 0; i < ENV_PHASES; ++i) {
            std::snprintf(k[i].ambient, sizeof k[i].ambient, "ambient%i", i + 1);
            std::snprintf(k[i].skylight, sizeof k[i].skylight, "skylight%i", i + 1);
            std::snprintf(k[i].fog, sizeof k[i].fog, "fog%i", i + 1);
        }
        return k;
    }();
    while (!std::feof(f)) {
        ReadScriptLine(f, line, kScriptLine);
        for (int i = 0; i < ENV_PHASES; ++i) {
            // Word 0 is the keyword, so the colour starts at word 1. When a keyword occurs twice,
            // the later line wins.
            if (IsKeyword(line, keywords[i].ambient)) m_dwPhaseAmbient[i] = packed(1);
            if (IsKeyword(line, keywords[i].skylight)) m_dwPhaseSkyLightColour[i] = packed(1);
            if (IsKeyword(line, keywords[i].fog)) {
                // A fog line reads: keyword, near, far, then red, green and blue, which is why its
                // colour starts at word 3.
                m_fPhaseFogNear[i] = TextToFloat(GetWord(line, 1));
                m_fPhaseFogFar[i] = TextToFloat(GetWord(line, 2));
                m_dwPhaseFogColour[i] = packed(3);
            }
        }
    }
    std::fclose(f);
}

namespace {

// Closes the phases into a ring for steps of one: -1 becomes the last phase, and one past the end
// becomes phase 0. It is no modulo; whatever lies beyond the end goes to 0.
int WrapPhase(int phase) { return phase > ENV_PHASES - 1 ? 0 : (phase < 0 ? ENV_PHASES - 1 : phase); }

}

// Picks a starting phase and one of its two neighbours as the first target, with the blend at its
// beginning.
void EEnv::RandomizePhase() {
    m_iCurrentPhase = std::rand() % ENV_PHASES;
    // Half the time the even pick is replaced by -1, 0 or 1, where -1 stands for the last phase.
    // Those three phases each gain about 1/6 in probability over the rest.
    if (std::rand() & 1) {
        m_iCurrentPhase = std::rand() % 3 - 1;
        if (m_iCurrentPhase < 0) m_iCurrentPhase = ENV_PHASES - 1;
    }
    m_iNextPhase = WrapPhase((std::rand() & 1) ? m_iCurrentPhase + 1 : m_iCurrentPhase - 1);
    m_fPhaseBlend = 0.0f;
}

void EEnv::Update() {
    m_fFrameTime = Engine.m_fFrameTime;
    // Lights 2 and 3 are set again each frame: 3 follows light 0 and 2 is off, so other values
    // written to these flags last only until the next Update.
    m_bSkyLightInUse[3] = m_bSkyLightInUse[0];
    m_bSkyLightInUse[2] = false;
    // Advancing comes first, so the colours applied belong to this frame's phase pair and blend.
    AdvancePhase();
    if (m_bPhaseAnimation) ApplyPhaseBlend();
}

void EEnv::AdvancePhase() {
    if (!m_bPhaseAnimation) return;
    // A 0.5 s frame adds 0.5 / 20 = 0.025, so a transition takes forty such frames.
    m_fPhaseBlend += m_fFrameTime / kPhaseSeconds;
    // Summed frame times fall a rounding short of whole transitions (forty 0.5 s frames add up to
    // 0.9999996); the tolerance keeps a transition at its twenty seconds.
    if (m_fPhaseBlend < 1.0f - kBlendTolerance) return;
    m_iCurrentPhase = m_iNextPhase;
    // Time beyond the end carries over into the next transition: 1.02 leaves 0.02. A transition
    // ended by the tolerance, at 0.9999996, would leave a small negative blend, so that is raised
    // to 0.
    m_fPhaseBlend -= 1.0f;
    if (m_fPhaseBlend < 0.0f) m_fPhaseBlend = 0.0f;
    // A coin toss picks the neighbour; the result can be -1 or one past the end until WrapPhase
    // below.
    m_iNextPhase = (std::rand() & 1) ? m_iCurrentPhase + 1 : m_iCurrentPhase - 1;
    // Two walks in three lean towards the first phases.
    if (std::rand() % 3 != 0) {
        // These cases replace the coin's pick: 1 and 5 go to 0, 4 to 5 and 2 to 1, while phases 0
        // and 3 keep theirs. From phase 1 the way to 0 is thus taken in about 2/3 + 1/3 * 1/2 =
        // 5/6 of the walks.
        if (m_iCurrentPhase == 1 || m_iCurrentPhase == 5)
            m_iNextPhase = 0;
        else if (m_iCurrentPhase == 4)
            m_iNextPhase = 5;
        else if (m_iCurrentPhase == 2)
            m_iNextPhase = 1;
    }
    m_iNextPhase = WrapPhase(m_iNextPhase);
}

// Mixes the current and next phase into slot 0 and moves the camera's far plane along. The fog
// colour is written directly, without the background and console updates of SetFogColour.
void EEnv::ApplyPhaseBlend() {
    const int c = PhaseIndex(m_iCurrentPhase), n = PhaseIndex(m_iNextPhase);
    const float t = m_fPhaseBlend;
    m_dwAmbient[0] = LerpColor(m_dwPhaseAmbient[c], m_dwPhaseAmbient[n], t);
    m_dwSkyLightColour[0] = LerpColor(m_dwPhaseSkyLightColour[c], m_dwPhaseSkyLightColour[n], t);
    m_dwFogColour[0] = LerpColor(m_dwPhaseFogColour[c], m_dwPhaseFogColour[n], t);
    // Linear in t: from 1000 to 2000 at t = 0.25 gives 1250.
    m_fFogFar[0] = m_fPhaseFogFar[c] + (m_fPhaseFogFar[n] - m_fPhaseFogFar[c]) * t;
    m_fFogNear[0] = m_fPhaseFogNear[c] + (m_fPhaseFogNear[n] - m_fPhaseFogNear[c]) * t;
    // Halves the view distance; the 1250 above becomes 625.
    if (Settings.ReduceObjects) {
        m_fFogFar[0] *= 0.5f;
        m_fFogNear[0] *= 0.5f;
    }
    // Keeps the far distance at least 100 beyond the near one. It has to follow the halving, which
    // also shrinks the gap: 400 and 560 become 200 and 280, and far is then raised to 300.
    if (m_fFogFar[0] < m_fFogNear[0] + 100.0f) m_fFogFar[0] = m_fFogNear[0] + 100.0f;
    // The far plane lies at the final fog distance, so this comes after the halving and the
    // minimum gap.
    Camera.SetFarZ(m_fFogFar[0]);
}

// Holds the sky on one phase, with an index out of range moved to the nearest valid one. Since
// both ends of the blend are the same phase, the fog distances come out as that phase's own
// whatever the blend is. Values are applied at once, because Update no longer does so with the
// animation off.
void EEnv::SetPhase(int32_t phase) {
    phase = phase < 0 ? 0 : (phase >= ENV_PHASES ? ENV_PHASES - 1 : phase);
    m_iCurrentPhase = m_iNextPhase = phase;
    m_fPhaseBlend = 0.5f;
    m_bPhaseAnimation = false;
    ApplyPhaseBlend();
}

void EEnv::SetSkyMesh(const char* meshFile) {
    // The old dome goes first, since its handle is about to be overwritten.
    DeleteSkyMesh();
    const D3DXVECTOR3 parking(kSkyDomeParking, kSkyDomeParking, kSkyDomeParking);
    m_hSkyDome = Engine.AddSimpleObject(OT_MESH, meshFile, kSkyDomeFlags, 0, &parking, nullptr);
}

void EEnv::DeleteSkyMesh() {
    if (m_hSkyDome) Engine.DeleteObject(m_hSkyDome);
    // With the handle cleared, a second call does nothing and RenderSky returns early.
    m_hSkyDome = nullptr;
}

// Draws the dome around the camera with the current and next sky textures mixed by the phase
// blend, then puts back the view transform and the depth states it changed.
void EEnv::RenderSky() {
    if (!Engine.m_bWorldReady || !Settings.DrawSky || !m_hSkyDome) return;
    EMesh* dome = MeshOf(m_hSkyDome);
    if (!dome) return;
    // The dome object can exist without mesh data; that is reported on each call and nothing is
    // drawn.
    if (!dome->m_pMesh) {
        Console.Print("Nie ma mesha nieba");
        return;
    }
    HEFFECT e = EffectMgr.FindEffect("ambient");
    if (!e) {
        Console.Print("Can't find ambient effect");
        return;
    }
    if (!e->effect) {
        Console.Print("No ambient ID3DXEffect");
        return;
    }
    IDirect3DDevice9* d = g_pD3DInterface;
    if (!d) return;
    ID3DXEffect* fx = e->effect;
    // Ends a technique left open by an earlier pass before the device state is changed by hand.
    RenderStateCache.EndTechnique(fx);
    d->SetFVF(0);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    // Must come after SetFVF, because in Direct3D 9 the two replace each other's vertex format.
    d->SetVertexDeclaration(g_pMeshVertexDecl);
    RenderStateCache.SetCullMode(false);
    RenderStateCache.AlphaBlendOff(e);
    RenderStateCache.AlphaTestOff(e);
    // Fixed-function setup: stage 0 passes its texture colour through unchanged, and disabling
    // stage 1 ends the chain there.
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    // The dome stays centred on the eye: the view without its translation.
    D3DXMATRIX savedView;
    d->GetTransform(D3DTS_VIEW, &savedView);
    D3DXMATRIX view = Camera.m_mView;
    // D3DX matrices use row vectors, so the translation is in the fourth row. Clearing it leaves
    // only the rotation, and the dome never comes nearer as the camera moves.
    view._41 = view._42 = view._43 = 0.0f;
    d->SetTransform(D3DTS_VIEW, &view);

    RenderStateCache.BeginTechniqueByName(fx, "Niebo", true);
    D3DXMATRIX world, viewProj;
    // The world matrix is the identity, not the dome's far parking position. World-view therefore
    // equals the view, and view times projection serves as the full transform.
    D3DXMatrixIdentity(&world);
    D3DXMatrixMultiply(&viewProj, &view, &Camera.m_mProjection);
    fx->SetMatrix(e->g_mView, &view);
    fx->SetMatrix(e->g_mProj, &Camera.m_mProjection);
    fx->SetMatrix(e->g_mWorldViewProjection, &viewProj);
    fx->SetMatrix(e->g_mWorld, &world);
    fx->SetMatrix(e->g_mWorldView, &view);
    // The blend runs from the texture in stage 0 to the one in stage 1; after SetPhase both are
    // the same.
    Renderer.SetTexture(0, m_hSkyTextures[PhaseIndex(m_iCurrentPhase)]);
    Renderer.SetTexture(1, m_hSkyTextures[PhaseIndex(m_iNextPhase)]);
    // Looked up by name for each draw, since the effect record caches no handle for this
    // parameter.
    fx->SetFloat(fx->GetParameterByName(nullptr, "g_fNieboBlend"), m_fPhaseBlend);
    // Parameters set while a pass is open reach the device only through this call.
    fx->CommitChanges();
    // Set after the technique has begun, so they override depth states its pass may have set. The
    // dome is depth-tested but writes no depth, so things drawn later can cover it at any
    // distance.
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // In wireframe mode the draw is skipped, but the state is still set and restored around it.
    if (!Settings.WireFrame)
        for (uint32_t s = 0; s < dome->m_iNumSubsets; ++s) dome->m_pMesh->DrawSubset(s);
    RenderStateCache.EndTechnique(fx);
    // Brings back the view with its translation for the passes that follow; depth writes are
    // turned on again below for the same reason.
    d->SetTransform(D3DTS_VIEW, &savedView);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}
