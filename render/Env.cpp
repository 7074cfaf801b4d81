#include "render/Env.h"

#include <cstring>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/Helpers.h"
#include "render/SkyProjector.h"

namespace {

float g_fBloomCone = 0.0f;
float g_fBloomPower = 0.0f;

float Channel(uint32_t colour, int shift) { return static_cast<float>((colour >> shift) & 0xff); }

// The three channels truncated to integers, each kept to its low 8 bits.
uint32_t Pack(float r, float g, float b) {
    const uint32_t ri = static_cast<uint32_t>(static_cast<int32_t>(r)) & 0xff;
    const uint32_t gi = static_cast<uint32_t>(static_cast<int32_t>(g)) & 0xff;
    const uint32_t bi = static_cast<uint32_t>(static_cast<int32_t>(b)) & 0xff;
    return (ri << 16) | (gi << 8) | bi;
}

float* Out(float* out, float value) {
    if (out) *out = value;
    return out;
}

}

void SetBloomParams(float cone, float power) {
    g_fBloomCone = cone;
    g_fBloomPower = power;
}

void GetBloomParams(float* cone, float* power) {
    if (cone) *cone = g_fBloomCone;
    if (power) *power = g_fBloomPower;
}

EEnv::EEnv() {
    std::memset(m_dwAmbient, 0, sizeof m_dwAmbient);
    std::memset(m_dwFogColour, 0, sizeof m_dwFogColour);
    std::memset(m_fFogFar, 0, sizeof m_fFogFar);
    std::memset(m_fFogNear, 0, sizeof m_fFogNear);
    m_bFogEnabled = false;
    for (int i = 0; i < ENV_SKY_LIGHTS; ++i) {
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
    m_bSkyLightInUse[0] = true;
    m_bSkyLightInUse[1] = m_bSkyLightInUse[2] = m_bSkyLightInUse[3] = false;
    m_bPhaseAnimation = true;
    m_iCurrentPhase = 0;
    m_iNextPhase = 0;
    m_fPhaseBlend = 0.0f;
    m_szSkyMesh[0] = '\0';
}

void EEnv::SetAmbientColour(uint32_t colour, uint32_t slot) { m_dwAmbient[Slot(slot)] = colour; }
float* EEnv::GetAmbientR(float* out, uint32_t slot) const { return Out(out, Channel(m_dwAmbient[Slot(slot)], 16)); }
float* EEnv::GetAmbientG(float* out, uint32_t slot) const { return Out(out, Channel(m_dwAmbient[Slot(slot)], 8)); }
float* EEnv::GetAmbientB(float* out, uint32_t slot) const { return Out(out, Channel(m_dwAmbient[Slot(slot)], 0)); }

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
    Camera.SetBackgroundColor(colour);
    if (s == 0) {
        Console.SetVar("FogR", Channel(colour, 16));
        Console.SetVar("FogG", Channel(colour, 8));
        Console.SetVar("FogB", Channel(colour, 0));
    }
}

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

void EEnv::SetSkyMesh(const char* meshFile) { BoundedCopy(m_szSkyMesh, sizeof m_szSkyMesh, meshFile); }
