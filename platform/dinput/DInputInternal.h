#pragma once
// Seams between the DirectInput layer's own files; never included by the system's code.
#include "platform/dinput/DInput.h"

namespace dinput {

enum class DataKind : DWORD { Keyboard = 1, Mouse = 2, Joystick = 3 };

// What every device has: reference count, data format, cooperative level and acquisition. A
// foreground device loses its acquisition when its window loses the focus; reads then fail with
// DIERR_INPUTLOST until it is acquired again.
class Device : public IDirectInputDevice8 {
public:
    explicit Device(DataKind kind);
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override;
    HRESULT SetCooperativeLevel(HWND hWnd, DWORD flags) override;
    HRESULT Acquire() override;
    HRESULT Unacquire() override;
    HRESULT Poll() override;
    HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override;
    HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override;
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, LPVOID ref, DWORD flags) override;
    HRESULT CreateEffect(REFGUID effectType, const DIEFFECT* params, LPDIRECTINPUTEFFECT* effect,
                         LPUNKNOWN outer) override;
    HRESULT EnumEffectsInFile(LPCSTR fileName, LPDIENUMEFFECTSINFILECALLBACK callback, LPVOID ref,
                              DWORD flags) override;

    // The focus of the cooperative window was lost (or a test forced it).
    void LoseAcquisition();
    HWND Window() const { return m_hWnd; }
    bool Foreground() const { return (m_dwCoopFlags & DISCL_FOREGROUND) != 0; }

protected:
    ~Device() override;
    // DI_OK while acquired; the error a read gives otherwise.
    HRESULT ReadableState() const;
    bool Acquired() const { return m_bAcquired; }
    virtual void OnAcquire() {}
    virtual void OnUnacquire() {}
    virtual bool CanAcquire() const { return true; }

private:
    ULONG m_refs = 1;
    DataKind m_kind;
    bool m_bFormatSet = false;
    DWORD m_dwCoopFlags = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    HWND m_hWnd = nullptr;
    bool m_bAcquired = false;
    bool m_bLost = false;
};

// Starts SDL's joystick (and, where it can, haptic) subsystem once; false when it cannot start.
bool EnsureJoysticks();
// Whether the joystick at an SDL device index is one the layer lists: when headless only the
// virtual controllers of tests and input scripts, never the machine's own devices.
bool IsListedJoystick(int deviceIndex);
// The instance GUID of the controller with this SDL instance id, and back (-1 for another GUID).
GUID ControllerGuid(int instanceId);
int InstanceIdOfGuid(REFGUID guid);
// A controller device (Joystick.cpp); null when no attached controller has that instance id.
Device* CreateJoystickDevice(int instanceId);
// Whether a window still has the input focus (lost at its focus-lost event, back at focus gained).
bool WindowHasFocus(HWND hWnd);

}
