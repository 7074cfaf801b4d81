#pragma once
// DirectInput 8 as the system's code calls it: the keyboard (immediate state of 256 scan codes), the
// buffered mouse, game controllers and their force-feedback effects, over SDL2.
#include "platform/com/Com.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Types.h"

typedef IUnknown* LPUNKNOWN;

#define DIRECTINPUT_VERSION 0x0800

#define DI_OK S_OK
#define DI_BUFFEROVERFLOW S_FALSE
#define DI_NOEFFECT S_FALSE
#define DIERR_INPUTLOST ((HRESULT)0x80044901L)
#define DIERR_NOTACQUIRED ((HRESULT)0x80044902L)
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_DEVICENOTREG ((HRESULT)0x80044903L)
#define DIERR_UNSUPPORTED E_NOTIMPL
#define DIERR_NOTINITIALIZED ((HRESULT)0x80044904L)
#define DIERR_OTHERAPPHASPRIO ((HRESULT)0x80044905L)
#define DIERR_ACQUIRED ((HRESULT)0x80044906L)
#define DIERR_NOTBUFFERED ((HRESULT)0x80044907L)
#define DIERR_UNPLUGGED ((HRESULT)0x80044908L)
#define DIERR_NOTFOUND ((HRESULT)0x80044909L)
#define E_HANDLE ((HRESULT)0x8004490AL)

extern const GUID IID_IDirectInput8;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
// Object types of a controller.
extern const GUID GUID_XAxis;
extern const GUID GUID_YAxis;
extern const GUID GUID_ZAxis;
extern const GUID GUID_RxAxis;
extern const GUID GUID_RyAxis;
extern const GUID GUID_RzAxis;
extern const GUID GUID_Slider;
extern const GUID GUID_Button;
extern const GUID GUID_POV;
// Effect types.
extern const GUID GUID_ConstantForce;
extern const GUID GUID_Sine;
extern const GUID GUID_Spring;

// Device classes and enumeration flags.
#define DI8DEVCLASS_ALL 0
#define DI8DEVCLASS_GAMECTRL 3
#define DIEDFL_ATTACHEDONLY 0x00000010u
#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

// Cooperative levels.
#define DISCL_EXCLUSIVE 0x00000010u
#define DISCL_NONEXCLUSIVE 0x00000020u
#define DISCL_FOREGROUND 0x00000040u
#define DISCL_BACKGROUND 0x00000080u

// Data formats: what GetDeviceState and GetDeviceData deliver.
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwDataSize;
    DWORD dwKind;
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIJoystick2;

// Mouse object offsets (the standard mouse format: X, Y, Z and four buttons).
#define DIMOFS_X 0u
#define DIMOFS_Y 4u
#define DIMOFS_Z 8u
#define DIMOFS_BUTTON0 12u
#define DIMOFS_BUTTON1 13u
#define DIMOFS_BUTTON2 14u
#define DIMOFS_BUTTON3 15u

// Mouse wheel units of one notch.
#define WHEEL_DELTA 120

struct DIDEVICEOBJECTDATA {
    DWORD dwOfs;
    DWORD dwData;  // axes: the movement as a LONG; buttons: 0x80 while down
    DWORD dwTimeStamp;
    DWORD dwSequence;
    UINT_PTR uAppData;
};

// GetDeviceData flag: leave the events in the buffer.
#define DIGDD_PEEK 0x00000100u

// Object offsets of the joystick format.
#define DIJOFS_X 0u
#define DIJOFS_Y 4u
#define DIJOFS_Z 8u
#define DIJOFS_RX 12u
#define DIJOFS_RY 16u
#define DIJOFS_RZ 20u
#define DIJOFS_SLIDER(n) (24u + 4u * (n))
#define DIJOFS_POV(n) (32u + 4u * (n))
#define DIJOFS_BUTTON(n) (48u + (n))

struct DIJOYSTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];  // hundredths of a degree clockwise from north; 0xFFFFFFFF when centred
    BYTE rgbButtons[128];
};

// Properties.
struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};
#define DIPH_DEVICE 0x10u
#define DIPH_BYOFFSET 0x11u
#define DIPH_BYID 0x12u
// Property identifiers are passed where the interface takes a GUID.
extern const GUID DIPROP_BUFFERSIZE;
extern const GUID DIPROP_RANGE;

// Object types as EnumObjects reports them in dwType.
#define DIDFT_ALL 0x00000000u
#define DIDFT_RELAXIS 0x00000010u
#define DIDFT_ABSAXIS 0x00000020u
#define DIDFT_AXIS (DIDFT_RELAXIS | DIDFT_ABSAXIS)
#define DIDFT_PSHBUTTON 0x00000040u
#define DIDFT_BUTTON DIDFT_PSHBUTTON
#define DIDFT_POV 0x00000080u

struct DIDEVICEOBJECTINSTANCE {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
    char tszName[MAX_PATH];
};

struct DIDEVICEINSTANCE {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    char tszInstanceName[MAX_PATH];
    char tszProductName[MAX_PATH];
};

// Force feedback.
#define DI_FFNOMINALMAX 10000
#define DIEFF_OBJECTOFFSETS 0x00000100u
#define DIEFF_POLAR 0x00000200u
#define DIEB_NOTRIGGER 0xFFFFFFF0u
#define DIEGES_PLAYING 0x00000001u
#define DIFEF_MODIFYIFNEEDED 0x00000100u

struct DIENVELOPE {
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime;  // microseconds
    DWORD dwFadeLevel;
    DWORD dwFadeTime;
};
struct DICONSTANTFORCE {
    LONG lMagnitude;  // -10000..10000
};
struct DIPERIODIC {
    DWORD dwMagnitude;  // 0..10000
    LONG lOffset;
    DWORD dwPhase;   // hundredths of a degree
    DWORD dwPeriod;  // microseconds
};
struct DICONDITION {
    LONG lOffset;
    LONG lPositiveCoefficient;
    LONG lNegativeCoefficient;
    DWORD dwPositiveSaturation;
    DWORD dwNegativeSaturation;
    LONG lDeadBand;
};
struct DIEFFECT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration;  // microseconds, INFINITE for no end
    DWORD dwSamplePeriod;
    DWORD dwGain;  // 0..10000
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    DWORD cAxes;
    DWORD* rgdwAxes;
    LONG* rglDirection;
    DIENVELOPE* lpEnvelope;
    DWORD cbTypeSpecificParams;
    void* lpvTypeSpecificParams;
    DWORD dwStartDelay;
};
struct DIFILEEFFECT {
    DWORD dwSize;
    GUID GuidEffect;
    const DIEFFECT* lpDiEffect;
    char szFriendlyName[MAX_PATH];
};
typedef const DIFILEEFFECT* LPCDIFILEEFFECT;

struct IDirectInputEffect : IUnknown {
    // iterations: how many times the effect plays; INFINITE repeats it until stopped.
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetEffectStatus(DWORD* status) = 0;
};
typedef IDirectInputEffect* LPDIRECTINPUTEFFECT;

typedef BOOL (*LPDIENUMDEVICESCALLBACK)(const DIDEVICEINSTANCE* instance, LPVOID ref);
typedef BOOL (*LPDIENUMDEVICEOBJECTSCALLBACK)(const DIDEVICEOBJECTINSTANCE* object, LPVOID ref);
typedef BOOL (*LPDIENUMEFFECTSINFILECALLBACK)(LPCDIFILEEFFECT effect, LPVOID ref);

struct IDirectInputDevice8 : IUnknown {
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCE* info) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hWnd, DWORD flags) = 0;
    virtual HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT Poll() = 0;
    // Fails with DIERR_NOTACQUIRED or DIERR_INPUTLOST while the device is not acquired.
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
    // Buffered events, oldest first; *count in: room, out: events delivered. DI_BUFFEROVERFLOW when
    // events were lost since the last read.
    virtual HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) = 0;
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, LPVOID ref, DWORD flags) = 0;
    virtual HRESULT CreateEffect(REFGUID effectType, const DIEFFECT* params, LPDIRECTINPUTEFFECT* effect,
                                 LPUNKNOWN outer) = 0;
    // Reads an effect file (our ".ffe" text format, see EffectFile.md) and reports each effect.
    virtual HRESULT EnumEffectsInFile(LPCSTR fileName, LPDIENUMEFFECTSINFILECALLBACK callback, LPVOID ref,
                                      DWORD flags) = 0;
};
typedef IDirectInputDevice8* LPDIRECTINPUTDEVICE8;

struct IDirectInput8 : IUnknown {
    virtual HRESULT CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8* device, LPUNKNOWN outer) = 0;
    virtual HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACK callback, LPVOID ref, DWORD flags) = 0;
};
typedef IDirectInput8* LPDIRECTINPUT8;

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer);
