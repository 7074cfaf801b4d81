#pragma once
// DirectDraw 7, made only to read the amount of local video memory.
#include "platform/com/Com.h"

#define DDSCAPS_LOCALVIDMEM 0x10000000u
#define DDERR_INVALIDOBJECT ((HRESULT)0x88760082L)

struct DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
};

extern const GUID CLSID_DirectDraw7;
extern const GUID IID_IDirectDraw7;

struct IDirectDraw7 : IUnknown {
    virtual HRESULT Initialize(GUID* driver) = 0;
    // Total and free bytes of the memory the capabilities name (local video memory).
    virtual HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) = 0;
};
