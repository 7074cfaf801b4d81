#pragma once
// Seams between the sound layer's own parts and its tests; never included by the system's code.
#include <cstdint>
#include <vector>

#include "platform/dsound/DSound.h"

namespace dsound {

// Buffer volume (hundredths of a decibel, DSBVOLUME_MIN is silence) as a linear gain.
float VolumeToGain(LONG lVolume);
// Buffer pan as the gains of the left and right channel: the far side is attenuated, the near one kept.
void PanToGains(LONG lPan, float* pfLeft, float* pfRight);

// What OpenAL holds for a secondary buffer's source, read back; coordinates are OpenAL's (right-handed).
struct SourceView {
    float fGain = 0.0f;
    float fPitch = 0.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float fReferenceDistance = 0.0f;
    float fMaxDistance = 0.0f;
    float fRolloffFactor = 0.0f;
    bool bRelative = false;
    float fLeftGain = 0.0f;  // the pan gains the feeder applies to 2D data
    float fRightGain = 0.0f;
};
bool ViewSource(IDirectSoundBuffer* pBuffer, SourceView* pView);

struct ListenerView {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float at[3] = {0.0f, 0.0f, 0.0f};
    float up[3] = {0.0f, 0.0f, 0.0f};
};
// False while no device is open.
bool ViewListener(ListenerView* pView);
// The output's sample rate, 0 while no device is open.
int OutputRate();
// The interleaved stereo samples the silent output of a headless run rendered since the last call
// (the latest second at most); false when no device is open or the output is a real sound card.
bool TakeRenderedOutput(std::vector<int16_t>* pSamples);

}
