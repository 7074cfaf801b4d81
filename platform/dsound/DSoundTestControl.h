#pragma once
// Forced failures of the sound layer, for tests of the fall-backs above it.

namespace dsound::testcontrol {

// While set, DirectSoundCreate8 fails as it does on a machine without a sound device.
void SetNoDevice(bool bNoDevice);
// Every secondary buffer that exists loses its memory, as when another program took the sound
// hardware: it stops, reports DSBSTATUS_BUFFERLOST and refuses Play and Lock until restored.
void LoseBuffers();

}
