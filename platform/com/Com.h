#pragma once
// COM initialisation, and the DirectDraw 7 object the program creates only to read the amount of
// video memory (through CoCreateInstance or DirectDrawCreateEx).
#include "platform/win32/Win32Types.h"

typedef GUID CLSID;
typedef const GUID& REFCLSID;

bool operator==(const GUID& a, const GUID& b);

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_ALL 0x17
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)

// Nothing to start on Linux; the first call answers S_OK and later ones S_FALSE, as COM does.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
// Knows one class: CLSID_DirectDraw7 with IID_IDirectDraw7.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);

#define DD_OK S_OK
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define DDSCAPS_TEXTURE 0x00001000L
#define DDSCAPS_VIDEOMEMORY 0x00004000L
#define DDSCAPS_LOCALVIDMEM 0x10000000L

struct DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
};

struct IDirectDraw7 : IUnknown {
    // Must come before GetAvailableVidMem when the object was made through CoCreateInstance.
    virtual HRESULT Initialize(GUID* driver) = 0;
    // Total and free local video memory in bytes: the total from test control's setting, else from
    // the GL driver, else 256 MB; the free part is what the device layer does not hold.
    virtual HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) = 0;
};

extern const CLSID CLSID_DirectDraw7;
extern const IID IID_IDirectDraw7;

HRESULT DirectDrawCreateEx(GUID* driver, LPVOID* object, REFIID iid, IUnknown* outer);
