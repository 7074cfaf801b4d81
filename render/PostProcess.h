#pragma once
// Post-processing: the scene of a running level is captured into an off-screen target, then bloom,
// depth of field, motion blur and the black-and-white effect (objects of a mask kept in colour) build
// the final picture with full-screen passes of the effect "dof".
#include <cstdint>

#include "core/ObjectHandle.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx/D3DXEffect.h"

const int POSTPROCESS_BW_OBJECTS = 8;
const int POSTPROCESS_FILTER_TAPS = 12;
// Level frames before which the scene goes straight to the back buffer.
const int POSTPROCESS_FIRST_FRAME = 151;

class EPostProcess {
public:
    virtual ~EPostProcess() = default;

    void Create();
    void CreateResources();
    void ReleaseResources();
    void ReleaseVertexDeclaration();
    // World exit: the resources and the declaration.
    void Release() {
        ReleaseResources();
        ReleaseVertexDeclaration();
    }
    void OnLostDevice() { ReleaseResources(); }
    void OnResetDevice() { CreateResources(); }
    void SetPixelsToTexelsParam(const char* annotation, int divisor);
    void BeginSceneCapture();
    void EndSceneCapture();
    void Render();
    void Update();
    void UpdateAutoFocus();

    void SetCoCSize(float size) { m_fCoCSize = size; }
    float GetCoCSize() const { return m_fCoCSize; }
    void SetBloomParams(float cone, float power) {
        m_fBloomCone = cone;
        m_fBloomPower = power;
    }
    void GetBloomParams(float* cone, float* power) const {
        if (cone) *cone = m_fBloomCone;
        if (power) *power = m_fBloomPower;
    }

    void TurnOnBW(bool byScript) {
        m_bBW = true;
        m_bBWByScript = byScript;
    }
    void TurnOffBW(bool force) {
        if (m_bBW && m_bBWByScript && !force) return;
        m_bBW = false;
        m_bBWByScript = false;
    }
    bool IsBWOn() const { return m_bBW; }
    bool IsBWOnByScript() const { return m_bBW && m_bBWByScript; }
    void AddBWObject(HOBJECT object);
    void ClearBWObjects() { m_iNumBWObjects = 0; }
    bool IsBWObject(HOBJECT object) const;
    int GetNumBWObjects() const { return m_iNumBWObjects; }
    void BeginBWPass();
    void EndBWPass();

    void SetAODepth(float depth) { m_fAODepth = depth; }
    float GetAODepth() const { return m_fAODepth; }
    void SetAOIntensity(float intensity) { m_fAOIntensity = intensity * 1000.0f; }
    float GetAOIntensity() const { return m_fAOIntensity * 0.001f; }

    bool IsCreated() const { return m_bCreated; }
    bool IsHistoryValid() const { return m_bHistoryValid; }
    bool IsMotionOn() const { return m_bMotionOn; }
    bool WasPresentedOnce() const { return m_bPresentedOnce; }
    float GetFocusDistance() const { return m_fFocusDistance; }
    // The measured focus distance and the range of the depth-of-field focus.
    float GetMeasuredFocus() const { return m_fMeasuredFocus; }
    // The texture the scene is captured into, or null.
    IDirect3DTexture9* GetMainTexture() const { return m_pMainTex; }
    IDirect3DTexture9* GetBWTexture() const { return m_pBWTex; }

    // The black-and-white mask pass clears to this colour (r, g, b, a in 0..1).
    float m_fBWClearColour[4] = {0.8f, 0.88f, 0.9f, 0.0f};
    bool m_bAORenderScene = true;

private:
    bool CaptureAllowed() const;
    void DrawQuad(D3DXHANDLE technique, IDirect3DSurface9* target);
    void StretchCopy(IDirect3DSurface9* from, IDirect3DSurface9* to);
    void MotionBlur();
    // Without depth of field, motion blur or the black-and-white picture, and with the screen of the
    // targets' size, the bloom's combination is the picture on screen.
    bool CombineToScreen() const;
    void ToScreen();
    bool CreateTarget(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** tex, IDirect3DSurface9** surf,
                      const char* texMessage, const char* surfMessage);
    bool CreateDepth(UINT width, UINT height, IDirect3DSurface9** surf, const char* message);

    ID3DXEffect* m_pEffect = nullptr;
    D3DXHANDLE m_hBloomCone = nullptr, m_hBloomPower = nullptr, m_hSceneColor = nullptr, m_hBW = nullptr,
               m_hBloomBlur = nullptr, m_hMotionBlurCoef = nullptr, m_hBlurDepth = nullptr, m_hMaxCoC = nullptr,
               m_hFocalRange = nullptr, m_hFocalDist = nullptr, m_hViewportScale = nullptr, m_hViewportBias = nullptr,
               m_hFilterTaps = nullptr;
    D3DXHANDLE m_hDownFilter = nullptr, m_hBrightPass = nullptr, m_hBloomHorizontal = nullptr,
               m_hBloomVertical = nullptr, m_hCombine = nullptr, m_hMotionBlur = nullptr, m_hToScreen = nullptr,
               m_hFilterDoF = nullptr;
    IDirect3DTexture9* m_pNoiseTex = nullptr;
    IDirect3DTexture9 *m_pMainTex = nullptr, *m_pBWTex = nullptr, *m_pDepthTex = nullptr, *m_pAODepthTex = nullptr,
                      *m_pTargetTex = nullptr, *m_pBloomTex[2] = {}, *m_pBloomTex2 = nullptr,
                      *m_pMotionBlurTex = nullptr;
    IDirect3DSurface9 *m_pMainSurf = nullptr, *m_pBWSurf = nullptr, *m_pBWDepth = nullptr, *m_pDepthSurf = nullptr,
                      *m_pAODepthSurf = nullptr, *m_pAODepth = nullptr, *m_pTargetSurf = nullptr, *m_pBloomSurf[2] = {},
                      *m_pBloomSurf2 = nullptr, *m_pMotionBlurSurf = nullptr;
    IDirect3DSurface9* m_pSavedTarget = nullptr;
    // The mask pass runs while the scene is captured: it keeps the target it interrupts apart from the
    // capture's saved back buffer, which the picture still has to reach.
    IDirect3DSurface9* m_pBWSavedTarget = nullptr;
    IDirect3DSurface9* m_pSavedDepth = nullptr;
    bool m_bHistoryValid = false;
    float m_FullScreenQuad[4][6] = {};
    bool m_bBW = false;
    bool m_bBWByScript = false;
    bool m_bBWWasWanted = false;
    HOBJECT m_hBWObjects[POSTPROCESS_BW_OBJECTS] = {};
    int m_iNumBWObjects = 0;
    float m_fBloomCone = 4.0f;
    float m_fBloomPower = 0.35f;
    float m_fCoCSize = 4.0f;
    IDirect3DVertexDeclaration9* m_pDecl = nullptr;
    float m_fMeasuredFocus = 0.0f;
    float m_fFocusDistance = 2000.0f;
    float m_fFocusRange = 0.0f;
    bool m_bCreated = false;
    bool m_bMotionOn = true;
    bool m_bPresentedOnce = false;
    float m_fAOIntensity = 1500.0f;
    float m_fAODepth = 10.0f;
};

extern EPostProcess PostProcess;
