#pragma once
// The lens flare: eleven sprite objects strung along the line from the sun's apparent position to
// the centre of the view, faded by the angle between the view and the sun and hidden when the sun
// is behind the camera, too far off the view axis or covered by geometry.
#include <cstdint>

#include "core/Helpers.h"
#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/Rect.h"

const int LENS_FLARE_ELEMENTS = 11;

class ELensFlare {
public:
    ELensFlare() = default;
    virtual ~ELensFlare() = default;
    void Load();
    void Unload();
    void Show();
    void Hide();
    void Update();
    bool IsSunBehindCamera() const;
    void ComputeAngles();
    bool IsSunOccluded();
    void PushSunAway();
    // The definition file a world names; loaded at world entry.
    void SetScriptName(const char* name) { BoundedCopy(m_szScript, sizeof m_szScript, name); }
    const char* GetScriptName() const { return m_szScript; }

    HOBJECT GetElement(int i) const { return i >= 0 && i < LENS_FLARE_ELEMENTS ? m_hElements[i] : nullptr; }
    bool IsLoaded() const { return m_bLoaded; }
    bool IsShown() const { return m_bShown; }
    float GetFlashStrength() const { return m_fFlashStrength; }
    float GetHorizontalTerm() const { return m_fHorizontal; }
    float GetVerticalTerm() const { return m_fVertical; }

private:
    // The hiding steps of the update: hide when shown, no flash this frame.
    void EndFrameHidden();

    ERect m_FlashQuad;
    HOBJECT m_hElements[LENS_FLARE_ELEMENTS] = {};
    float m_fAxisPositions[LENS_FLARE_ELEMENTS] = {};
    float m_fSizes[LENS_FLARE_ELEMENTS] = {};
    float m_fBrightness[LENS_FLARE_ELEMENTS] = {};
    D3DXVECTOR3 m_vDirection{0, 0, 0};
    EOrientation m_CameraOrientation;
    D3DXVECTOR3 m_vCameraFront{0, 0, 1};
    D3DXVECTOR3 m_vCameraPosition{0, 0, 0};
    float m_fHorizontal = 0.0f, m_fVertical = 0.0f;
    float m_fOcclusionTimer = 0.0f;
    bool m_bOccluded = false;
    float m_fFlashStrength = 0.0f;
    bool m_bEnabled = false, m_bLoaded = false, m_bShown = false;
    char m_szScript[256] = {};
};

extern ELensFlare LensFlare;
