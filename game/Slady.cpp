/*
 * Decides ten times a second whether the player's truck is sliding and turns that into tyre marks,
 * sounds and force feedback. Update ages the marks and counts skid time each frame, then runs Tick
 * when its timer is due. Tick measures the front and rear slide, lets LaySegment extend the
 * strips, and then passes m_bSkidding on to the sounds and effects. m_iCurrent ties each wheel to
 * the strip it is laying, and a strip that a wheel has left stays in its table until it has faded.
 * Reset must run before the first marks are laid, because it creates the strips.
 */
#include "game/Slady.h"

#include <cmath>

#include "core/Engine.h"
#include "core/Input.h"
#include "core/Orientation.h"
#include "core/SoundMgr.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "physics/PhysXEngineMgr.h"

namespace {

const char kFrontTexture[] = "opona_przod.tga";
const char kRearTexture[] = "opona_tyl.tga";
const char kSkidSound[] = "sounds\\peep.wav";
const char kGravelSound[] = "sounds\\zwirek.wav";
const float kFadeSpeed = 0.05f;
const float kMarkLife = 20.0f;  // 1 / fade speed
const D3DCOLOR kMarkColour = 0x40FFFFFF;
const float kFrontHalfWidth = 0.15f;
const float kRearHalfWidth = 0.3f;
const float kTickTime = 0.1f;
const float kSlowest = 2.0f;
const float kFrontSlideLimit = 1.8f;
const float kRearSlideLimit = 0.03f;
const float kAhead = 0.1f;
const int kMaxSkidWheelsOnGravel = 2;
const int kEffectSkid = 0;
const int kEffectGravel = 1;

// Drops the height and normalises; a vector without horizontal length stays zero, so slides
// measured with it come out as 0.
D3DXVECTOR3 Horizontal(const D3DXVECTOR3& v) {
    D3DXVECTOR3 h(v.x, 0.0f, v.z);
    D3DXVec3Normalize(&h, &h);
    return h;
}

D3DXVECTOR3 Axis(const float* a) { return Horizontal(D3DXVECTOR3(a[0], a[1], a[2])); }

void FreshStrip(strSlad& mark, const char* texture) {
    mark.bUsed = 0;
    mark.fAge = 0.0f;
    mark.Strip.Create(texture, kFadeSpeed, kMarkColour);
}

}  // namespace

void CSlady::Reset() {
    for (strSlad& m : m_Front) FreshStrip(m, kFrontTexture);
    for (strSlad& m : m_Rear) FreshStrip(m, kRearTexture);
    for (int& c : m_iCurrent) c = -1;
    m_bSkidding = 0;
    m_fTick = 0.0f;
    m_pPlayer = &Player;
}

// Releases the strips and stops both sounds. Reset has to create the strips again before new marks
// are laid.
void CSlady::Clear() {
    for (strSlad* marks : {m_Front, m_Rear})
        for (int i = 0; i < SLADY_MARKS; ++i) {
            marks[i].Strip.Release();
            marks[i].bUsed = 0;
            marks[i].fAge = 0.0f;
        }
    for (int& c : m_iCurrent) c = -1;
    m_bSkidding = 0;
    Player.PlayTruckSound(nullptr, &m_hSkidSound, false);
    Player.PlayTruckSound(nullptr, &m_hGravelSound, false);
}

void CSlady::Update() {
    m_pPlayer = &Player;
    m_fDt = Engine.m_fFrameTime;
    for (int f = 0; f < 2; ++f) {
        strSlad* marks = f ? m_Rear : m_Front;
        for (int i = 0; i < SLADY_MARKS; ++i) {
            strSlad& m = marks[i];
            if (!m.bUsed) continue;
            m.fAge += m_fDt;
            // LaySegment sets the age back to 0 with each point, so only a strip left alone for 20
            // seconds is recreated and freed for reuse.
            if (m.fAge > kMarkLife)
                FreshStrip(m, f ? kRearTexture : kFrontTexture);
            else
                m.Strip.Update();
        }
    }
    // Runs each frame with the answer of the last tick, so the skid time grows by frame times and
    // not in steps of 0.1.
    if (m_bSkidding && ProfileMgr.m_pProfile && ProfileMgr.m_pProfile->bUsed) {
        strProfile& p = *ProfileMgr.m_pProfile;
        SetAchievementFloat(p, ACH_SKID_SECONDS, GetAchievementFloat(p, ACH_SKID_SECONDS) + m_fDt);
    }
    m_fTick -= m_fDt;
    if (m_fTick > 0.0f) {
        Input.KeepSpringEffect(Player.m_fSpeed);
        return;
    }
    m_fTick = kTickTime;
    if (Player.m_fSpeed < kSlowest || !Player.m_pVehicle) {
        // A truck that has all but stopped is not skidding, whatever the last tick found.
        m_bSkidding = 0;
        Player.PlayTruckSound(nullptr, &m_hSkidSound, false);
        Input.KeepSpringEffect(Player.m_fSpeed);
        return;
    }
    Tick();
}

// Both slides are the sine of the angle between where the wheels point and where the truck moves,
// times the speed. The flag must be settled before the sounds and force feedback are updated,
// since both read it.
void CSlady::Tick() {
    const CPlayer& p = Player;
    for (int i = 0; i < SLADY_WHEELS; ++i) {
        const float* c = p.m_pVehicle->vWheelContacts[i];
        m_vWheels[i] = D3DXVECTOR3(c[0], c[1], c[2]);
    }
    EOrientation steered = p.m_Orientation;
    const float up[3] = {0.0f, 1.0f, 0.0f};
    steered.RotateAxis(up, p.m_fSteering);
    m_vSteeredFront = Axis(steered.m_vFront);
    m_vSteeredSide = Axis(steered.m_vSide);
    m_vTruckFront = Horizontal(p.m_vFront);
    m_vTruckSide = Horizontal(p.m_vSide);
    const D3DXVECTOR3 along = Horizontal(p.m_vVelocity);
    const float direction[3] = {along.x, along.y, along.z};
    const EOrientation moving(direction);
    const D3DXVECTOR3 u = Axis(moving.m_vSide);
    // The side axis of the movement is at right angles to it, so the product is 0 when the wheels
    // roll straight. At speed 20 and an angle of 30 degrees it is 0.5 * 20 * 0.5 = 5, well over
    // the limit of 1.8.
    m_fFrontSlide = D3DXVec3Dot(&m_vSteeredFront, &u) * p.m_fSpeed * 0.5f;
    // m_vVelocity lies along the truck's own front, so against it the rear never slides: the rear
    // is measured against where the chassis really moves.
    m_fRearSlide = 0.0f;
    // Without horizontal movement there is no direction to measure against, and the rear slide
    // stays 0.
    if (p.m_vBodyVelocity.x * p.m_vBodyVelocity.x + p.m_vBodyVelocity.z * p.m_vBodyVelocity.z > 1e-8f) {
        const D3DXVECTOR3 real = Horizontal(p.m_vBodyVelocity);
        const float realDirection[3] = {real.x, real.y, real.z};
        const D3DXVECTOR3 uReal = Axis(EOrientation(realDirection).m_vSide);
        m_fRearSlide = D3DXVec3Dot(&m_vTruckFront, &uReal) * p.m_fSpeed;
    }

    m_bSkidding = 0;
    if (std::fabs(m_fFrontSlide) > kFrontSlideLimit) {
        m_bSkidding = 1;
        LaySegment(true);
    } else {
        // Letting go of the strips makes the next slide start new ones instead of drawing a band
        // across the gap.
        m_iCurrent[0] = m_iCurrent[1] = -1;
    }
    if (std::fabs(m_fRearSlide) > kRearSlideLimit) {
        m_bSkidding = 1;
        LaySegment(false);
    } else {
        m_iCurrent[2] = m_iCurrent[3] = -1;
    }
    UpdateSounds();
    UpdateForceFeedback();
    Input.KeepSpringEffect(p.m_fSpeed);
    if (m_hGravelSound) SoundMgr.SetSoundPosition(m_hGravelSound, &Player.m_vPosition);
}

// Adds one cross-section to the strips of an axle's two wheels. Wheels without a strip take a free
// one first, and either both wheels have a strip or nothing is drawn.
void CSlady::LaySegment(bool front) {
    strSlad* marks = front ? m_Front : m_Rear;
    const int first = front ? 0 : 2;
    const float halfWidth = front ? kFrontHalfWidth : kRearHalfWidth;
    const D3DXVECTOR3 side = front ? m_vSteeredSide : m_vTruckSide;
    int taken = -1;
    for (int w = first; w < first + 2; ++w) {
        if (m_iCurrent[w] >= 0) continue;
        int free = 0;
        while (free < SLADY_MARKS && marks[free].bUsed) ++free;
        if (free == SLADY_MARKS) {
            // No mark for the pair: the first wheel's new one goes back.
            if (taken >= 0) {
                marks[m_iCurrent[taken]].bUsed = 0;
                m_iCurrent[taken] = -1;
            }
            return;
        }
        marks[free].bUsed = 1;
        m_iCurrent[w] = free;
        taken = w;
    }
    D3DXVECTOR3 o = Player.m_vVelocity;
    D3DXVec3Normalize(&o, &o);
    o *= kAhead;
    for (int w = first; w < first + 2; ++w) {
        strSlad& m = marks[m_iCurrent[w]];
        // The two edge points lie half a width to either side of the contact, so a front mark is
        // 0.3 wide and a rear one 0.6.
        const D3DXVECTOR3 a = m_vWheels[w] + o + side * halfWidth, b = m_vWheels[w] + o - side * halfWidth;
        m.Strip.AddPoint(&a, &b);
        m.fAge = 0.0f;
        m.Strip.Update();
    }
}

// With one or two wheels on gravel a skid plays both sounds, and from the third wheel on only the
// gravel is heard. After the race ends no new sound starts, but one already playing runs until its
// condition ends.
void CSlady::UpdateSounds() {
    CPlayer& p = Player;
    if (m_bSkidding && p.m_iWheelsOnGravel <= kMaxSkidWheelsOnGravel) {
        if (!m_hSkidSound && !p.m_bRaceEnded) p.PlayTruckSound(kSkidSound, &m_hSkidSound, true);
    } else if (m_hSkidSound) {
        p.PlayTruckSound(nullptr, &m_hSkidSound, false);
    }
    if (m_hSkidSound) SoundMgr.SetSoundPosition(m_hSkidSound, &p.m_vPosition);
    if (p.m_iWheelsOnGravel > 0) {
        if (!m_hGravelSound && !p.m_bRaceEnded) p.PlayTruckSound(kGravelSound, &m_hGravelSound, true);
    } else if (m_hGravelSound) {
        p.PlayTruckSound(nullptr, &m_hGravelSound, false);
    }
}

// Gravel takes precedence over skidding. Its effect is stopped as soon as no wheel is on gravel,
// before the skid effect is considered.
void CSlady::UpdateForceFeedback() {
    if (Player.m_iWheelsOnGravel > 0) {
        Input.StartSurfaceEffect(kEffectGravel);
        return;
    }
    if (Input.m_iSurfaceEffect == kEffectGravel) Input.StopSurfaceEffect();
    if (m_bSkidding) {
        // On every other tick, for a rumble.
        if (Input.m_iSurfaceEffect == kEffectSkid)
            Input.StopSurfaceEffect();
        else
            Input.StartSurfaceEffect(kEffectSkid);
    } else if (Input.m_iSurfaceEffect == kEffectSkid) {
        Input.StopSurfaceEffect();
    }
}

void CSlady::Render() {
    // The strips share their device states: the first one saves and restores them for all.
    ETrailStrip& states = m_Front[0].Strip;
    states.BeginDraw();
    for (strSlad* marks : {m_Front, m_Rear})
        for (int i = 0; i < SLADY_MARKS; ++i)
            if (marks[i].bUsed) marks[i].Strip.Draw();
    states.EndDraw();
}
