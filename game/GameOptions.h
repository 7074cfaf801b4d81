#pragma once
// The game options: set by the menu and the player's commands, read by the driving model, the race
// rules, the cameras and the in-race display; all but the game mode are kept at the end of
// "save\keys.cfg".
#include <cstdint>

// The options' initial values stand with the key options the engine reads.
#include "game/GameServices.h"

enum {
    GAME_MODE_RACE = 0,
    GAME_MODE_POINTS = 1,
    GAME_MODE_TIME = 2,
};

// Chosen per race, not stored.
extern int32_t GameMode;
// Manual shifting with commands 24 and 25 when off.
extern bool GearboxAuto;
// 0..1: the steering rate is 2 x value + 0.1.
extern float SteeringSpeed;
// 0..1: the rate when the steering goes back across the centre is 38 x value + 5.
extern float SteeringReturn;
// 0..1: the controller's steering input is raised to the power 2 - value.
extern float SteeringLinearity;
// Round dial gauges when on, a digital panel with bar gauges when off.
extern bool PanelGauges;

// A stored option value brought into 0..1.
float ClampOptionValue(float value);
