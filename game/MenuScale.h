#pragma once
// The screen-scale helpers of the menus and the in-race display: positions are given on the
// 1024 x 768 virtual screen and scaled by the 2D scale factors; texts are found by their keys.
#include "core/Settings.h"
#include "core/TextMgr.h"

inline float SX() { return Settings.ScreenScaleX; }
inline float SY() { return Settings.ScreenScaleY; }
inline const char* T(const char* key) { return TextMgr.GetText(key); }
