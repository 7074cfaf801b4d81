#pragma once
// The player's truck and race state. So far only the truck object that segment queries leave out
// and whose paint the vehicle wheels take.
class EObject;
typedef EObject* HOBJECT;

class CPlayer {
public:
    virtual ~CPlayer() = default;

    HOBJECT m_hTruck = nullptr;
};

extern CPlayer Player;
