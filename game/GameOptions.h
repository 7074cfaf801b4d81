#pragma once
// The driving and display options of the game that "save\keys.cfg" keeps.

extern bool g_bAutomaticGearbox;
// Steering rate 2 x value + 0.1.
extern float g_fSteeringSpeed;
// 38 x value + 5 when the steering reverses.
extern float g_fSteeringReturnSpeed;
// Which of the two layouts the in-race display uses.
extern bool g_bPanelLayout;
// 0..1: the steering input is raised to the power 2 - value.
extern float g_fSteeringLinearity;
