#pragma once
// The world's lighting environment: ambient and fog slots, the fog switch, three sky lights, the
// sun direction of the lens flare and the state of the sky phases.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/RenderHandles.h"

const int ENV_SLOTS = 4;
const int ENV_SKY_LIGHTS = 3;
const int ENV_PHASES = 6;

class EEnv {
public:
    EEnv();
    virtual ~EEnv() = default;

    void SetAmbientColour(uint32_t colour, uint32_t slot);
    float* GetAmbientR(float* out, uint32_t slot) const;
    float* GetAmbientG(float* out, uint32_t slot) const;
    float* GetAmbientB(float* out, uint32_t slot) const;
    void SetAmbientR(float value, uint32_t slot);
    void SetAmbientG(float value, uint32_t slot);
    void SetAmbientB(float value, uint32_t slot);
    uint32_t GetAmbientColour(uint32_t slot) const { return m_dwAmbient[Slot(slot)]; }

    void SetFogColour(uint32_t colour, uint32_t slot);
    uint32_t GetFogColour(uint32_t* out, uint32_t slot) const;
    float* GetFogR(float* out, uint32_t slot) const;
    float* GetFogG(float* out, uint32_t slot) const;
    float* GetFogB(float* out, uint32_t slot) const;
    void SetFogR(float value, uint32_t slot);
    void SetFogG(float value, uint32_t slot);
    void SetFogB(float value, uint32_t slot);
    void SetFogFar(float value, uint32_t slot);
    void SetFogNear(float value, uint32_t slot);
    uint32_t GetFogFar(float* out, uint32_t slot) const;
    uint32_t GetFogNear(float* out, uint32_t slot) const;
    void EnableFog() { m_bFogEnabled = true; }
    void DisableFog() { m_bFogEnabled = false; }
    bool IsFogEnabled() const { return m_bFogEnabled; }

    uint32_t GetSkyLightPower(uint32_t light, float* out) const;
    uint32_t GetSkyLightColour(uint32_t light, uint32_t* out) const;
    void SetSkyLightColour(uint32_t light, uint32_t colour);
    float* GetSkyLightR(uint32_t light, float* out) const;
    float* GetSkyLightG(uint32_t light, float* out) const;
    float* GetSkyLightB(uint32_t light, float* out) const;
    void SetSkyLightR(uint32_t light, float value);
    void SetSkyLightG(uint32_t light, float value);
    void SetSkyLightB(uint32_t light, float value);
    void GetSkyLightDirection(uint32_t light, D3DXVECTOR3* out) const;
    void SetSkyLightDirection(uint32_t light, const D3DXVECTOR3* direction);
    void SetLensFlareDirection(const D3DXVECTOR3* direction);
    const D3DXVECTOR3& GetLensFlareDirection() const { return m_vLensFlareDirection; }
    void SetSkyLightProjectorParams(int slot, int a, int b, int c, float d);
    void GetSkyLightProjectorParams(int slot, int* a, int* b, int* c, float* d) const;

    // Sky phases and the sky dome.
    void OnEnterWorld();
    void OnExitWorld();
    void LoadLightDescription();
    void RandomizePhase();
    void Update();
    void AdvancePhase();
    void ApplyPhaseBlend();
    // Fixes the sky phase (the console's "NieboSetFaza"), clamped to one of the ENV_PHASES.
    void SetPhase(int32_t phase);
    void SetSkyMesh(const char* meshFile);
    void DeleteSkyMesh();
    void Render() { RenderSky(); }
    void RenderSky();
    int32_t GetPhase() const { return m_iCurrentPhase; }
    int32_t GetNextPhase() const { return m_iNextPhase; }
    float GetPhaseBlend() const { return m_fPhaseBlend; }
    bool IsPhaseAnimationOn() const { return m_bPhaseAnimation; }
    HOBJECT GetSkyDome() const { return m_hSkyDome; }
    HTEXTURE GetSkyTexture(int phase) const { return phase >= 0 && phase < ENV_PHASES ? m_hSkyTextures[phase] : 0; }
    // The phase table row of phase 0..5 (tests and the rain read it).
    uint32_t GetPhaseAmbient(int phase) const { return m_dwPhaseAmbient[PhaseIndex(phase)]; }
    uint32_t GetPhaseSkyLight(int phase) const { return m_dwPhaseSkyLightColour[PhaseIndex(phase)]; }
    uint32_t GetPhaseFogColour(int phase) const { return m_dwPhaseFogColour[PhaseIndex(phase)]; }
    float GetPhaseFogNear(int phase) const { return m_fPhaseFogNear[PhaseIndex(phase)]; }
    float GetPhaseFogFar(int phase) const { return m_fPhaseFogFar[PhaseIndex(phase)]; }
    // Test seam: the walk's state as a saved game or a test sets it.
    void SetPhaseState(int32_t current, int32_t next, float blend, float frameTime) {
        m_iCurrentPhase = current;
        m_iNextPhase = next;
        m_fPhaseBlend = blend;
        m_fFrameTime = frameTime;
        m_bPhaseAnimation = true;
    }

    // Written directly by the world loader and the console variable "SkyLightPower".
    float m_fSkyLightPower[ENV_SKY_LIGHTS];
    bool m_bSkyLightInUse[4];

private:
    static uint32_t Slot(uint32_t slot) { return slot > 3 ? 0 : slot; }
    static uint32_t Light(uint32_t light) { return light > 2 ? 0 : light; }
    static int PhaseIndex(int phase) { return phase < 0 || phase >= ENV_PHASES ? 0 : phase; }

    uint32_t m_dwAmbient[ENV_SLOTS];
    uint32_t m_dwFogColour[ENV_SLOTS];
    float m_fFogFar[ENV_SLOTS];
    float m_fFogNear[ENV_SLOTS];
    bool m_bFogEnabled;
    uint32_t m_dwSkyLightColour[ENV_SKY_LIGHTS];
    D3DXVECTOR3 m_vSkyLightDirection[ENV_SKY_LIGHTS];
    HOBJECT m_hSkyDome;
    D3DXVECTOR3 m_vLensFlareDirection;
    float m_fFrameTime;
    HTEXTURE m_hSkyTextures[ENV_PHASES];
    uint32_t m_dwPhaseAmbient[ENV_PHASES];
    uint32_t m_dwPhaseFogColour[ENV_PHASES];
    float m_fPhaseFogFar[ENV_PHASES];
    float m_fPhaseFogNear[ENV_PHASES];
    uint32_t m_dwPhaseSkyLightColour[ENV_PHASES];
    bool m_bPhaseAnimation;
    int32_t m_iCurrentPhase;
    int32_t m_iNextPhase;
    float m_fPhaseBlend;
};

// The bloom parameters of the post-process.
void SetBloomParams(float cone, float power);
void GetBloomParams(float* cone, float* power);

// A texture the data may lack on purpose (sky phases, plants, the post-process noise): handle 0 when
// its file is missing, instead of the texture loader's end of the program.
HTEXTURE CreateOptionalTexture(const char* name);

extern EEnv Env;
