/*
 * Declares the interfaces, flags and result codes through which callers drive the sound layer;
 * apart from constants it holds no working code. Control starts at DirectSoundCreate8, whose
 * device creates the buffers, and a buffer's QueryInterface leads on to the 3D interfaces. Samples
 * reach a buffer through a Lock, write, Unlock sequence. 3D setters take an apply flag, and the
 * deferred ones wait until the listener commits them.
 */
#pragma once
// DirectSound 8 as the sound code calls it: the device, primary and secondary buffers (2D and 3D),
// the 3D listener. Volumes and pans are in hundredths of a decibel; 3D coordinates are left-handed.
#include "platform/d3d9/D3D9Types.h"
#include "platform/dsound/MMSystem.h"
#include "platform/win32/Win32Types.h"

typedef float D3DVALUE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef IUnknown* LPUNKNOWN;

#define DS_OK S_OK
// The cast matters: where long has 64 bits the literal is a positive number, and only as a 32-bit
// signed HRESULT does its top bit make it negative, which failure tests rely on.
#define DSERR_ALLOCATED ((HRESULT)0x8878000AL)
#define DSERR_CONTROLUNAVAIL ((HRESULT)0x8878001EL)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL ((HRESULT)0x88780032L)
#define DSERR_BADFORMAT ((HRESULT)0x88780064L)
#define DSERR_NODRIVER ((HRESULT)0x88780078L)
#define DSERR_BUFFERLOST ((HRESULT)0x88780096L)
#define DSERR_UNINITIALIZED ((HRESULT)0x887800AAL)
#define DSERR_BUFFERTOOSMALL ((HRESULT)0x887800B4L)
#define DSERR_DS8_REQUIRED ((HRESULT)0x887800BEL)
#define DSERR_NOAGGREGATION ((HRESULT)0x80040110L)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_UNSUPPORTED E_NOTIMPL

#define DSSCL_PRIORITY 0x00000002u

#define DSBCAPS_PRIMARYBUFFER 0x00000001u
#define DSBCAPS_STATIC 0x00000002u
#define DSBCAPS_CTRL3D 0x00000010u
#define DSBCAPS_CTRLFREQUENCY 0x00000020u
#define DSBCAPS_CTRLPAN 0x00000040u
#define DSBCAPS_CTRLVOLUME 0x00000080u
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000u
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x00020000u

#define DSBPLAY_LOOPING 0x00000001u

// Status values are separate bits, so test them with & rather than comparing the whole word.
#define DSBSTATUS_PLAYING 0x00000001u
#define DSBSTATUS_BUFFERLOST 0x00000002u

#define DSBLOCK_ENTIREBUFFER 0x00000002u

// Volume only attenuates: 0 leaves the samples at full level, -600 is -6 dB or about half the
// amplitude, and -10000 is -100 dB.
#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
#define DSBPAN_LEFT (-10000)
#define DSBPAN_RIGHT 10000
// In hertz, both ends included. IsPlayableFormat holds a format's sample rate to the same range,
// so 100 passes and 99 is refused.
#define DSBFREQUENCY_MIN 100
#define DSBFREQUENCY_MAX 200000

// Immediate is zero, so it can't be tested as a bit; IsValidApply compares against both values and
// refuses anything else.
#define DS3D_IMMEDIATE 0x00000000u
#define DS3D_DEFERRED 0x00000001u
#define DS3DMODE_NORMAL 0x00000000u

inline constexpr GUID DS3DALG_DEFAULT = {};

extern const IID IID_IDirectSound3DBuffer;
extern const IID IID_IDirectSound3DListener;

// By DirectSound's convention the caller sets dwSize to the structure's size, and a primary buffer
// is described with zero dwBufferBytes and a null lpwfxFormat.
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};
typedef DSBUFFERDESC* LPDSBUFFERDESC;
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;

struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, LPVOID* ppvObject) = 0;
    virtual HRESULT GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) = 0;
    virtual HRESULT GetFrequency(LPDWORD pdwFrequency) = 0;
    virtual HRESULT GetPan(LPLONG plPan) = 0;
    virtual HRESULT GetStatus(LPDWORD pdwStatus) = 0;
    virtual HRESULT GetVolume(LPLONG plVolume) = 0;
    // The buffer is circular, so a range past its end comes back in two parts: locking 300 bytes
    // at offset 900 of a 1000-byte buffer gives 100 bytes at 900, then 200 from the start.
    virtual HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1,
                         LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2, DWORD dwFlags) = 0;
    virtual HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD dwNewPosition) = 0;
    virtual HRESULT SetFormat(LPCWAVEFORMATEX pcfxFormat) = 0;
    virtual HRESULT SetVolume(LONG lVolume) = 0;
    virtual HRESULT SetPan(LONG lPan) = 0;
    virtual HRESULT SetFrequency(DWORD dwFrequency) = 0;
    virtual HRESULT Stop() = 0;
    // Takes the pointers Lock returned, with the byte counts actually written to each part.
    virtual HRESULT Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2, DWORD dwAudioBytes2) = 0;
    // Gets back the memory of a lost buffer, not its contents; the caller must write the samples
    // again.
    virtual HRESULT Restore() = 0;
};
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;

struct IDirectSound3DBuffer : IUnknown {
    virtual HRESULT GetMaxDistance(D3DVALUE* pflMaxDistance) = 0;
    virtual HRESULT GetMinDistance(D3DVALUE* pflMinDistance) = 0;
    virtual HRESULT GetPosition(D3DVECTOR* pvPosition) = 0;
    virtual HRESULT SetMaxDistance(D3DVALUE flMaxDistance, DWORD dwApply) = 0;
    virtual HRESULT SetMinDistance(D3DVALUE flMinDistance, DWORD dwApply) = 0;
    virtual HRESULT SetMode(DWORD dwMode, DWORD dwApply) = 0;
    virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) = 0;
    virtual HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) = 0;
};
typedef IDirectSound3DBuffer* LPDIRECTSOUND3DBUFFER;

struct IDirectSound3DListener : IUnknown {
    virtual HRESULT CommitDeferredSettings() = 0;
    virtual HRESULT GetOrientation(D3DVECTOR* pvOrientFront, D3DVECTOR* pvOrientTop) = 0;
    virtual HRESULT GetPosition(D3DVECTOR* pvPosition) = 0;
    // Metres per caller's unit. The engine divides the speed of sound by it: a factor of 0.5 turns
    // 343.3 into 686.6 units per second.
    virtual HRESULT SetDistanceFactor(D3DVALUE flDistanceFactor, DWORD dwApply) = 0;
    virtual HRESULT SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop,
                                   D3DVALUE zTop, DWORD dwApply) = 0;
    virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) = 0;
    virtual HRESULT SetRolloffFactor(D3DVALUE flRolloffFactor, DWORD dwApply) = 0;
    virtual HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD dwApply) = 0;
};
typedef IDirectSound3DListener* LPDIRECTSOUND3DLISTENER;

struct IDirectSound8 : IUnknown {
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC pcDSBufferDesc, LPDIRECTSOUNDBUFFER* ppDSBuffer,
                                      LPUNKNOWN pUnkOuter) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD dwLevel) = 0;
};
typedef IDirectSound8* LPDIRECTSOUND8;

// The default output when pcGuidDevice is null; fails with DSERR_NODRIVER when no output can be opened.
HRESULT DirectSoundCreate8(LPCGUID pcGuidDevice, LPDIRECTSOUND8* ppDS8, LPUNKNOWN pUnkOuter);
