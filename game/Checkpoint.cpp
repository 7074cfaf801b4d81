/*
 * Splits the route from the player's respawn distance to the finish into four equal sections and
 * makes the player reach the end of each in time. Start places the gates and sets the clock;
 * Update then runs the clock, tests the current gate and moves to the next, returning false when
 * time runs out. m_iCurrentGate links the gate test, the marker and the pass effect. RenderMessage
 * uses the frame time Update stored, so it relies on Update having run in that frame.
 */
#include "game/Checkpoint.h"

#include "core/BezierMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Orientation.h"
#include "core/TextMgr.h"
#include "game/GameOptions.h"
#include "game/Player.h"
#include "game/RaceTable.h"
#include "physics/IntersectSegment.h"
#include "render/FX.h"
#include "render/Font.h"

namespace {

const float kSecondsPerUnit = 0.07f;
const float kPostOffset = 4.0f;
const float kMessageTime = 5.0f;

strFXDef GateSprite(const strCheckpointGate& gate) {
    strFXDef sprite;
    sprite.Type = FX_TYPE_SPRITE;
    BoundedCopy(sprite.Filename, sizeof sprite.Filename, "checkpoint.tga");
    sprite.Pos = gate.vPosition;
    sprite.Orientation.SetDirection(&gate.vDirection.x);
    sprite.Use_Rotation = true;
    sprite.Scale = D3DXVECTOR3(8, 1, 1);
    sprite.Move = false;
    sprite.Additive = true;
    sprite.Life_Time = -1.0f;
    return sprite;
}

}  // namespace

void CCheckpoint::OnEnterWorld() {
    m_pMarker = nullptr;
    m_iCurrentGate = 0;
    m_bActive = false;
}

// The effect manager's own world exit removes the particle.
void CCheckpoint::OnExitWorld() {
    m_pMarker = nullptr;
    m_bActive = false;
}

void CCheckpoint::Start() {
    m_iCurrentGate = 0;
    m_pMarker = nullptr;
    m_bActive = false;
    const strRace* race = RaceTable.GetRace(RaceTable.m_iCurrentRace);
    if ((race && race->bOpponents) || GameMode == GAME_MODE_TIME) return;
    const double d0 = Player.m_dRespawnDistance;
    if (!Player.m_hEndMarker) {
        // Without a finish there is nothing to time the sections against: no checkpoints.
        Console.Print("Brak EndMarker");
        return;
    }
    D3DXVECTOR3 nearest;
    double dEnd = d0;
    // dEnd starts equal to d0, so a search that leaves it untouched gives a step of 0 and ends in
    // the early return below.
    BezierMgr.FindNearestPoint(Player.m_szRoute, &Player.m_hEndMarker->m_vPosition, &nearest, &dEnd);
    const double step = (dEnd - d0) * 0.25;
    // A finish at or before the start, or no route to measure along, leaves no time to give a
    // section: such a race has no checkpoints rather than failing the instant it starts.
    if (!(step > 0.0)) return;
    m_bActive = true;
    for (int i = 0; i < CHECKPOINT_GATES; ++i) {
        strCheckpointGate& gate = m_Gates[i];
        // With d0 = 100 and dEnd = 4100 the step is 1000: gates stand at 1100, 2100, 3100 and
        // 4100, the last level with the finish, and each section gets 1000 x 0.07 = 70 seconds.
        const double d = d0 + (i + 1) * step;
        D3DXVECTOR3 point(0, 0, 0), dir(0, 0, 1);
        BezierMgr.GetPointAtDistance(Player.m_szRoute, d, &point, &dir);
        // The curve may run above the road, so the gate is dropped to the ground found within 250
        // units below; with no hit it stays on the curve.
        D3DXVECTOR3 from = point, to = point - D3DXVECTOR3(0, 250, 0);
        strIntersectQuery query;
        query.m_pStart = &from;
        query.m_pEnd = &to;
        query.m_pFilter = IntersectFilterGround;
        strIntersectResult hit;
        if (IntersectSegment.Intersect(&query, &hit) && hit.m_bHit) point = hit.m_vPoint;
        gate.vPosition = point + D3DXVECTOR3(0, 1.25f, 0);
        // A direction of no length cannot orient the gate or its posts, so +Z stands in for it.
        if (D3DXVec3Length(&dir) < 1e-6f) dir = D3DXVECTOR3(0, 0, 1);
        gate.vDirection = dir;
        EOrientation o;
        o.SetDirection(&dir.x);
        const D3DXVECTOR3 side(o.m_vSide[0], o.m_vSide[1], o.m_vSide[2]);
        gate.vPostA = gate.vPosition + side * kPostOffset;
        gate.vPostB = gate.vPosition - side * kPostOffset;
        gate.dDistance = d;
    }
    ShowNextMarker();
    m_fSectionTime = m_fTimeLeft = static_cast<float>(step * kSecondsPerUnit);
    m_fMessageTimer = 0.0f;
}

void CCheckpoint::ShowNextMarker() {
    FX.DeleteParticle(m_pMarker);
    m_pMarker = nullptr;
    // Only gates 0 to 2 get a marker; the last one, at the finish, is left without.
    if (m_iCurrentGate < CHECKPOINT_GATES - 1) {
        strFXDef sprite = GateSprite(m_Gates[m_iCurrentGate]);
        m_pMarker = FX.AddFX(&sprite);
    }
}

void CCheckpoint::ShowPassEffect() {
    if (m_iCurrentGate > CHECKPOINT_GATES - 1) return;
    strFXDef sprite = GateSprite(m_Gates[m_iCurrentGate]);
    sprite.Fade_Out = true;
    sprite.Life_Time = 0.3f;
    sprite.Grow = 32.0f;
    FX.AddFX(&sprite);
}

bool CCheckpoint::Update() {
    if (!m_bActive) return true;
    m_fFrameTime = Engine.m_fFrameTime;
    if (!m_pMarker) ShowNextMarker();
    if (!Player.m_bRaceRunning || Player.m_bRaceEnded) return true;
    m_fTimeLeft -= m_fFrameTime;
    // Time is tested before the gate, so reaching a gate in the very frame the clock hits zero
    // still fails.
    if (m_fTimeLeft <= 0.0f) return false;
    if (m_iCurrentGate >= CHECKPOINT_GATES) return true;
    const strCheckpointGate& gate = m_Gates[m_iCurrentGate];
    const D3DXVECTOR3 span = gate.vPostA - gate.vPostB;
    const float w = D3DXVec3Length(&span);
    D3DXVECTOR3 p = Player.m_vPosition;
    if (Player.m_hTruck) Engine.GetSocketPosition(Player.m_hTruck, "kamera_zderzak", &p, nullptr);
    const D3DXVECTOR3 toA = p - gate.vPostA, toB = p - gate.vPostB;
    // The truck must be within the gate's width of both posts. With posts 8 apart this reaches
    // about 6.9 units before and behind the centre (the root of 64 - 16), so a fast truck is not
    // missed between frames as easily as with a thin line.
    if (D3DXVec3Length(&toB) <= w && D3DXVec3Length(&toA) <= w) {
        // The effect is placed at m_iCurrentGate, so it has to come before the increment.
        ShowPassEffect();
        ++m_iCurrentGate;
        if (m_iCurrentGate < CHECKPOINT_GATES) {
            // The clock is reset, not topped up: time left over from a section is lost.
            m_fTimeLeft = m_fSectionTime;
            m_fMessageTimer = kMessageTime;
            ShowNextMarker();
        } else {
            // After the last gate Update returns true without counting, so the clock can no longer
            // fail the race.
            m_bActive = false;
        }
    }
    return true;
}

void CCheckpoint::RenderMessage() {
    if (!m_bActive) return;
    m_fMessageTimer -= m_fFrameTime;
    if (m_fMessageTimer <= 0.0f) return;
    const char* text = TextMgr.GetText(">G83");
    TTFont.Select(2);
    TTFont.DrawTextScaled(text, 513, 149, 0xFF000000, true);
    TTFont.DrawTextScaled(text, 512, 148, 0xFFFFB630, true);
    TTFont.Select(0);
}
