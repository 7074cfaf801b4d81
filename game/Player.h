#pragma once
// The player: the members the engine core reads and "save\keys.cfg" keeps, and the truck object
// that segment queries leave out and whose paint the vehicle wheels take.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "platform/d3dx/D3DXMath.h"

class CPlayer {
public:
    virtual ~CPlayer() = default;

    // Until the truck is built nothing reports a hit obstacle.
    void OnObstacleHit(HOBJECT, const D3DXVECTOR3*) {}

    HOBJECT m_hTruck = nullptr;
    // Where the player is: distances to the player, proximity triggers and doors read it.
    D3DXVECTOR3 m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // Seconds of slow motion left; below 0 when none runs.
    float m_fSlowMotionTime = -1.0f;
    // A moving action object is within reach of the player this frame.
    bool m_bMovingObjectNear = false;
    bool m_bRaceStarted = false;
    // Toggled by command 33; shown by the in-race display.
    bool m_bDisplayOption = false;
    // Kept in "save\keys.cfg" only.
    bool m_bFileOption = false;
    // Which of the four cameras is used, 0..3; advanced by command 8.
    int32_t m_iCameraChoice = 0;
};

const int32_t NUM_PLAYER_CAMERAS = 4;

extern CPlayer Player;
