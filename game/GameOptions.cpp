/*
 * Turns NaN or infinity into 0.5, because std::clamp would let NaN through.
 */
#include "game/GameOptions.h"

#include <algorithm>
#include <cmath>

float ClampOptionValue(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.5f; }
