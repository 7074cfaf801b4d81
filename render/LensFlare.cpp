/*
 * Strings a set of sprites along the line from the sun to the middle of the view and fades them as
 * the view turns away. Load builds the sprites from the script that SetScriptName stored and
 * leaves them hidden. Update copies the camera state and the unit light direction into members
 * first, because the facing, angle and occlusion tests read them from there. A failed test ends
 * the frame through EndFrameHidden; otherwise the sprites are shown, placed and coloured. Unload
 * clears the script name, so a name must be set again before the next Load.
 */
#include "render/LensFlare.h"

#include <cmath>
#include <cstdio>

#include "core/Camera.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "physics/IntersectSegment.h"
#include "platform/win32/Win32Files.h"
#include "render/Env.h"

namespace {

const int kLineMax = 256;
const float kSizeScale = 128.0f;
const int kSun = 3;
const int kGlare = 10;
const float kSunExtraScale = 40.0f;
const float kAngleLimit = 1.1309735f;
const float kOcclusionInterval = 0.1f;
const float kOcclusionReach = 20480.0f;
const float kSunDistance = 32.0f;
const float kSunPush = 48.0f;
const float kAxisStep = 0.05f;
const float kFlashFactor = 0.75f;

float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Keeps the quotients in ComputeAngles finite: a magnitude under 0.0001 becomes 0.01.
float Denominator(float d) { return std::fabs(d) < 0.0001f ? 0.01f : d; }

}  // namespace

void ELensFlare::Load() {
    // Without a script m_bLoaded stays false, and Update then does nothing beyond clearing the
    // flash.
    if (!m_szScript[0]) return;
    m_vDirection = D3DXVECTOR3(1, -2, 1);
    m_FlashQuad.Create("bialy.tga", 0, 0, static_cast<float>(Settings.screenwidth),
                       static_cast<float>(Settings.screenheight), 0xFFFFFFFF);
    FILE* file = IsDataPath(m_szScript) ? FileOpen(m_szScript, "rt") : nullptr;
    if (!file) return;
    char line[kLineMax + 1];
    // Each element takes five script lines in a fixed order: texture, brightness, axis position,
    // size, additive flag.
    for (int i = 0; i < LENS_FLARE_ELEMENTS; ++i) {
        char texture[kLineMax + 1];
        ReadScriptLine(file, texture, kLineMax);
        ReadScriptLine(file, line, kLineMax);
        m_fBrightness[i] = TextToFloat(line);
        ReadScriptLine(file, line, kLineMax);
        m_fAxisPositions[i] = TextToFloat(line);
        ReadScriptLine(file, line, kLineMax);
        m_fSizes[i] = TextToFloat(line) * kSizeScale;
        ReadScriptLine(file, line, kLineMax);
        const bool additive = TextToInt(line) != 0;
        EObjectDesc desc;
        desc.iType = OT_SPRITE;
        BoundedCopy(desc.szFileName, sizeof desc.szFileName, texture);
        desc.dwFlags = 0;
        desc.dwFlags2 = additive ? 1 : 0;
        m_hElements[i] = Engine.AddObject(&desc);
        if (!m_hElements[i]) continue;
        // A script size of 0.5 is stored as 64; the sun alone is scaled by a further 40, to 2560,
        // because PushSunAway moves it far out.
        const float s = m_fSizes[i] * (i == kSun ? kSunExtraScale : 1.0f);
        const D3DXVECTOR3 scale(s, s, s);
        Engine.SetScale(m_hElements[i], &scale);
    }
    std::fclose(file);
    // Leaves m_bShown false, so the first Update that passes its tests calls Show.
    Hide();
    m_bLoaded = m_bEnabled = true;
}

void ELensFlare::Unload() {
    m_bEnabled = m_bLoaded = m_bShown = false;
    for (HOBJECT& element : m_hElements) {
        if (element) Engine.DeleteObject(element);
        element = nullptr;
    }
    m_FlashQuad.ReleaseVB();
    m_vDirection = D3DXVECTOR3(0, 0, 0);
    m_fFlashStrength = 0.0f;
    // The next world names its own script, or has no flare.
    m_szScript[0] = '\0';
}

void ELensFlare::Show() {
    for (HOBJECT element : m_hElements)
        if (element) Engine.SetFlags(element, 1, 0xFFFFFFFF);
    m_bShown = true;
}

void ELensFlare::Hide() {
    for (HOBJECT element : m_hElements)
        if (element) Engine.SetFlags(element, 0, 0xFFFFFFFF);
    m_bShown = false;
}

void ELensFlare::EndFrameHidden() {
    if (m_bShown) Hide();
    m_fFlashStrength = 0.0f;
}

// m_vDirection points from the sun into the scene, so a view along it faces away from the sun:
// front (0,0,1) with direction (0,0,1) gives 1, behind.
bool ELensFlare::IsSunBehindCamera() const {
    const D3DXVECTOR3& f = m_vCameraFront;
    const D3DXVECTOR3& d = m_vDirection;
    return f.x * d.x + f.y * d.y + f.z * d.z >= 0.0f;
}

// Each term is a 2D cross product over both lengths, the sine of the angle between view and light
// in the xz and xy planes. Front (0,0,1) and direction (0.6,0,-0.8) give -0.6 horizontally and 0
// vertically; Update squares them, so the sign drops out.
void ELensFlare::ComputeAngles() {
    const D3DXVECTOR3& d = m_vDirection;
    const D3DXVECTOR3& f = m_vCameraFront;
    m_fHorizontal =
        (d.z * f.x - d.x * f.z) / Denominator(std::sqrt(f.x * f.x + f.z * f.z) * std::sqrt(d.x * d.x + d.z * d.z));
    m_fVertical =
        (d.y * f.x - d.x * f.y) / Denominator(std::sqrt(f.x * f.x + f.y * f.y) * std::sqrt(d.x * d.x + d.y * d.y));
}

bool ELensFlare::IsSunOccluded() {
    // The timer runs down only when the earlier tests pass. Until it reaches zero the last answer
    // is reused, which limits the ray to about ten casts a second.
    m_fOcclusionTimer -= Engine.m_fFrameTime;
    if (m_fOcclusionTimer > 0.0f) return m_bOccluded;
    m_fOcclusionTimer = kOcclusionInterval;
    D3DXVECTOR3 from = m_vCameraPosition;
    D3DXVECTOR3 to = m_vCameraPosition - m_vDirection * kOcclusionReach;
    strIntersectQuery query;
    query.m_pStart = &from;
    query.m_pEnd = &to;
    query.m_pFilter = IntersectFilterNoPlayer;
    strIntersectResult hit;
    m_bOccluded = IntersectSegment.Intersect(&query, &hit) && hit.m_bHit;
    return m_bOccluded;
}

// Multiplies the camera-to-sun offset by 48, so 32 units become 1536 on the same line of sight.
// With the extra scale of 40 the sun looks about 40/48 of its unscaled size. It works from the
// current position, so it must follow the placement in Update.
void ELensFlare::PushSunAway() {
    HOBJECT sun = m_hElements[kSun];
    if (!sun) return;
    D3DXVECTOR3 offset = sun->m_vPosition - m_vCameraPosition;
    if (Length(offset) == 0.0f) offset = D3DXVECTOR3(1, 0, 0);
    const D3DXVECTOR3 pushed = m_vCameraPosition + offset * kSunPush;
    Engine.SetPosition(sun, &pushed, true);
}

void ELensFlare::Update() {
    m_fFlashStrength = 0.0f;
    if (!m_bLoaded) return;
    m_vDirection = Env.GetLensFlareDirection();
    const float length = Length(m_vDirection);
    // The distances below are multiples of this vector, so it has to be of unit length; a zero
    // direction is left as it is.
    if (length > 0.0f) m_vDirection /= length;
    if (!m_bEnabled) return;
    Camera.GetOrientation(&m_CameraOrientation);
    Camera.GetPosition(&m_vCameraPosition.x);
    Camera.GetFrontVector(&m_vCameraFront.x);
    if (IsSunBehindCamera()) return EndFrameHidden();
    ComputeAngles();
    const float k = kAngleLimit - std::sqrt(m_fHorizontal * m_fHorizontal + m_fVertical * m_fVertical);
    if (k <= 0.0f) return EndFrameHidden();
    // Falls from 1 with the sun dead ahead to 0 at the limit: a combined term of 0.6 gives 0.531 /
    // 1.131, about 0.47.
    const float intensity = k / kAngleLimit;
    if (IsSunOccluded()) return EndFrameHidden();
    if (!m_bShown) Show();
    const D3DXVECTOR3 sunPoint = m_vCameraPosition - m_vDirection * kSunDistance;
    for (int i : {kSun, kGlare})
        if (m_hElements[i]) Engine.SetPosition(m_hElements[i], &sunPoint, true);
    const D3DXVECTOR3 centre = m_vCameraPosition + m_vCameraFront * kSunDistance;
    // One axis unit is a twentieth of the way from sun to centre, so position 20 lands on the
    // centre and 40 mirrors the sun.
    const D3DXVECTOR3 step = (centre - sunPoint) * kAxisStep;
    for (int i = 0; i < kGlare; ++i) {
        if (i == kSun || !m_hElements[i]) continue;
        const D3DXVECTOR3 at = i < kSun ? sunPoint - step * m_fAxisPositions[i] : sunPoint + step * m_fAxisPositions[i];
        Engine.SetPosition(m_hElements[i], &at, true);
    }
    PushSunAway();
    for (int i = 0; i < kGlare; ++i) {
        if (!m_hElements[i]) continue;
        // The fourth root holds the sprites bright until near the limit: 0.0625 still gives 0.5. A
        // negative product is raised to 0 before the root.
        const float c = std::sqrt(std::sqrt(std::fmax(0.0f, m_fBrightness[i] * intensity)));
        Engine.SetSpriteColor(m_hElements[i], c, c, c, c);
    }
    if (HOBJECT glare = m_hElements[kGlare]) {
        Engine.SetFlags(glare, 1, 0xFFFFFFFF);
        // The glare fades faster than the rest: g = 0.5 gives a first component of 0.25 and a
        // flash strength of 0.1875.
        const float g = m_fBrightness[kGlare] * intensity;
        Engine.SetSpriteColor(glare, g * g, g, g, g);
        m_fFlashStrength = kFlashFactor * g * g;
    }
}
