#pragma once
// Forced failures of the sound layer, for tests of the fall-backs above it, and the tests' audio clock.
#include "platform/win32/Win32Types.h"

namespace dsound::testcontrol {

// While set, the silent output of a headless run stands still unless RenderAudio moves it, so play
// cursors, the ends of sounds and streaming follow the test instead of the wall clock.
void SetManualClock(bool bManual);
// Mixes that much output at once, feeding every playing buffer before each period as the real-time
// output does.
void RenderAudio(DWORD dwMilliseconds);

// While set, DirectSoundCreate8 fails as it does on a machine without a sound device.
void SetNoDevice(bool bNoDevice);
// Every secondary buffer that exists loses its memory, as when another program took the sound
// hardware: it stops, reports DSBSTATUS_BUFFERLOST and refuses Play and Lock until restored.
void LoseBuffers();

}
