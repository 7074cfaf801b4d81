#pragma once
// The player: the members the engine core reads and "save\keys.cfg" keeps, and the truck object
// that segment queries leave out and whose paint the vehicle wheels take.
#include <cstdint>

#include "core/ObjectHandle.h"

class CPlayer {
public:
    virtual ~CPlayer() = default;

    HOBJECT m_hTruck = nullptr;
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
