#pragma once
// The wave-format record of the multimedia system, as the sound code and WAV files use it.
#include "platform/win32/Win32Types.h"

#define WAVE_FORMAT_PCM 1

// Read and written field by field, never as a block, so its in-memory size does not matter.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
typedef WAVEFORMATEX* LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;
