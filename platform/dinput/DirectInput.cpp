/*
 * Offers keyboard, mouse and game controllers through a DirectInput 8 style interface fed by SDL2
 * events. DirectInput8Create starts SDL video, registers ObserveSdlEvent and returns the object
 * that lists and creates devices. Key events then update one key table shared by the keyboards,
 * mouse events go into the buffer of each acquired mouse, and focus events take the acquisition
 * from foreground devices. A device needs a data format before Acquire, and reads work only while
 * it is acquired, so after a focus loss the caller must acquire again. Devices are reference
 * counted and enter themselves in file-wide lists for as long as they live.
 */
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "platform/dinput/DInput.h"
#include "platform/dinput/DInputInternal.h"
#include "platform/dinput/DInputTestControl.h"
#include "platform/dinput/EffectFile.h"
#include "platform/dinput/InputScript.h"
#include "platform/win32/KeyTables.h"
#include "platform/win32/Win32Internal.h"

// The layer's own identifiers: one family, numbered in the first field.
const GUID IID_IDirectInput8 = {0x4B530001, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_SysKeyboard = {0x4B530002, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_SysMouse = {0x4B530003, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_XAxis = {0x4B530004, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_YAxis = {0x4B530005, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_ZAxis = {0x4B530006, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_RxAxis = {0x4B530007, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_RyAxis = {0x4B530008, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_RzAxis = {0x4B530009, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_Slider = {0x4B53000A, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_Button = {0x4B53000B, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_POV = {0x4B53000C, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_ConstantForce = {0x4B53000D, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_Sine = {0x4B53000E, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID GUID_Spring = {0x4B53000F, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID DIPROP_BUFFERSIZE = {0x4B530010, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};
const GUID DIPROP_RANGE = {0x4B530011, 0x4B53, 0x4449, {'K', 'S', 'T', 'D', 'I', 'N', 'P', 0}};

// The sizes follow from the layouts: 256 keys of one byte, and for the mouse three 4-byte axes
// plus four button bytes, 12 + 4 = 16. SetDataFormat compares dwKind with the kind of the device,
// so a mouse refuses the keyboard format.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 256, static_cast<DWORD>(dinput::DataKind::Keyboard)};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 16, static_cast<DWORD>(dinput::DataKind::Mouse)};
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), sizeof(DIJOYSTATE2),
                                      static_cast<DWORD>(dinput::DataKind::Joystick)};

namespace dinput {
namespace {

const int kKeyCount = 256;
const BYTE kDown = 0x80;
// The controllers' instance GUIDs: the SDL instance id in Data1, a fixed mark in the rest.
const WORD kControllerMark2 = 0x4B53;
// This differs from the third field of the identifiers above, so InstanceIdOfGuid can never take
// the system keyboard or mouse for a controller.
const WORD kControllerMark3 = 0x4A59;
const BYTE kControllerMark4[8] = {'C', 'O', 'N', 'T', 'R', 'O', 'L', 0};

bool g_testLoaded = false;
TestControls g_test;
// The lists hold plain pointers and own nothing: a constructor adds its device and the destructor
// takes it out again.
std::vector<Device*> g_devices;
// A window counts as focused until a focus-lost event names it, so an empty set means that all
// windows have the focus.
std::set<Uint32> g_unfocusedWindows;  // SDL window ids that lost the focus
// Current state by scan code, 0x80 while down, shared by all keyboard devices; what was pressed
// since the last read is kept per device.
BYTE g_keys[kKeyCount];
// Shared by all mice and raised before use, so the first event gets 1 and later events get higher
// numbers whichever mouse buffers them.
DWORD g_sequence = 0;
bool g_joysticksStarted = false;
bool g_joysticksFailed = false;

class KeyboardDevice;
std::vector<KeyboardDevice*> g_keyboards;
class MouseDevice;
std::vector<MouseDevice*> g_mice;

// Gives 0 for a handle without an SDL window; SDL hands out no window id 0, so that never matches
// a real window.
Uint32 SdlIdOf(HWND hWnd) {
    SDL_Window* w = win32::SdlWindowOf(hWnd);
    return w ? SDL_GetWindowID(w) : 0;
}

// A key that went down and up again between two reads of a keyboard reads as down once, so a tap
// shorter than the time between reads (a slow frame) is still seen.
class KeyboardDevice : public Device {
public:
    KeyboardDevice() : Device(DataKind::Keyboard) {
        std::memset(m_pressed, 0, sizeof m_pressed);
        g_keyboards.push_back(this);
    }

    void Press(int scan) {
        // Presses made while the device is not acquired are not remembered, so they cannot show up
        // in the first read after Acquire.
        if (Acquired()) m_pressed[scan] = kDown;
    }

    HRESULT GetDeviceInfo(DIDEVICEINSTANCE* info) override {
        if (!info) return DIERR_INVALIDPARAM;
        std::memset(info, 0, sizeof *info);
        info->dwSize = sizeof *info;
        info->guidInstance = GUID_SysKeyboard;
        info->guidProduct = GUID_SysKeyboard;
        std::snprintf(info->tszInstanceName, sizeof info->tszInstanceName, "Keyboard");
        std::snprintf(info->tszProductName, sizeof info->tszProductName, "Keyboard");
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, LPVOID data) override {
        if (!data || size != kKeyCount) return DIERR_INVALIDPARAM;
        const HRESULT hr = ReadableState();
        if (FAILED(hr)) return hr;
        BYTE* out = static_cast<BYTE*>(data);
        // Combines the keys down now with those pressed since the last read. For a quick tap
        // g_keys is already back to 0 but m_pressed holds 0x80, so this read gives 0x80; the
        // memset below makes the next one give 0.
        for (int i = 0; i < kKeyCount; ++i) out[i] = g_keys[i] | m_pressed[i];
        std::memset(m_pressed, 0, sizeof m_pressed);
        return DI_OK;
    }

protected:
    ~KeyboardDevice() override {
        g_keyboards.erase(std::remove(g_keyboards.begin(), g_keyboards.end(), this), g_keyboards.end());
    }
    // Only the remembered taps are dropped. A key still held while the device is acquired reads as
    // down at once, because g_keys is kept up to date regardless of acquisition.
    void OnAcquire() override { std::memset(m_pressed, 0, sizeof m_pressed); }
    void OnUnacquire() override { std::memset(m_pressed, 0, sizeof m_pressed); }

private:
    BYTE m_pressed[kKeyCount];
};

// A mouse that is read through buffered events only. The caller must set DIPROP_BUFFERSIZE, since
// the size starts at 0 and GetDeviceData then answers DIERR_NOTBUFFERED.
class MouseDevice : public Device {
public:
    MouseDevice() : Device(DataKind::Mouse) { g_mice.push_back(this); }

    HRESULT GetDeviceInfo(DIDEVICEINSTANCE* info) override {
        if (!info) return DIERR_INVALIDPARAM;
        std::memset(info, 0, sizeof *info);
        info->dwSize = sizeof *info;
        info->guidInstance = GUID_SysMouse;
        info->guidProduct = GUID_SysMouse;
        std::snprintf(info->tszInstanceName, sizeof info->tszInstanceName, "Mouse");
        std::snprintf(info->tszProductName, sizeof info->tszProductName, "Mouse");
        return DI_OK;
    }

    HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override {
        // Other properties, and a null header, get their error from the base class.
        if (!header || property != DIPROP_BUFFERSIZE) return Device::SetProperty(property, header);
        // The size check comes before the cast below: it confirms that the header is the start of
        // a DIPROPDWORD and that dwData is there to read.
        if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
        m_bufferSize = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        while (m_events.size() > m_bufferSize) m_events.pop_front();
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD, LPVOID) override { return DIERR_UNSUPPORTED; }

    HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override {
        if (!count || objectDataSize != sizeof(DIDEVICEOBJECTDATA)) return DIERR_INVALIDPARAM;
        const HRESULT state = ReadableState();
        if (FAILED(state)) return state;
        if (m_bufferSize == 0) return DIERR_NOTBUFFERED;
        // On input *count is the room in the caller's array, and it caps how many events are
        // chosen. The result holds indices into m_events, which may have gaps where button events
        // are held back.
        const std::vector<size_t> taken = EventsOfOneRead(*count);
        // With a null data pointer nothing is copied, but the events are still counted and,
        // without DIGDD_PEEK, removed.
        if (data)
            for (size_t i = 0; i < taken.size(); ++i) data[i] = m_events[taken[i]];
        // Erases from the highest index down, because erasing a lower one first would shift the
        // later events and make the remaining indices wrong.
        if (!(flags & DIGDD_PEEK))
            for (size_t i = taken.size(); i-- > 0;) m_events.erase(m_events.begin() + static_cast<long>(taken[i]));
        *count = static_cast<DWORD>(taken.size());
        // The flag is taken before it is cleared, so a loss is reported once; a peek leaves it set
        // for the next read. DI_BUFFEROVERFLOW is a success code, and the events delivered with it
        // are valid.
        const bool overflowed = m_bOverflow;
        if (!(flags & DIGDD_PEEK)) m_bOverflow = false;
        return overflowed ? DI_BUFFEROVERFLOW : DI_OK;
    }

    // One SDL mouse event into the buffer while the mouse is acquired.
    void Take(const SDL_Event& e) {
        if (!Acquired()) return;
        switch (e.type) {
        case SDL_MOUSEMOTION:
            // SDL also makes mouse events out of touches and marks them with this id; they are
            // ignored here and in the cases below.
            if (e.motion.which == SDL_TOUCH_MOUSEID) return;
            // One motion can give two entries, X then Y, with the same timestamp but different
            // sequence numbers. An axis that did not move adds none. Negative movement keeps its
            // bits: -3 is stored as 0xFFFFFFFD and reads as -3 again when taken as a LONG.
            if (e.motion.xrel) Add(DIMOFS_X, static_cast<DWORD>(e.motion.xrel), e.motion.timestamp);
            if (e.motion.yrel) Add(DIMOFS_Y, static_cast<DWORD>(e.motion.yrel), e.motion.timestamp);
            break;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID || e.wheel.y == 0) return;
            // A flipped wheel reports the opposite sign, so it is turned back first. Two notches
            // up give 2 * 120 = 240; the same value from a flipped wheel gives -240.
            const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            Add(DIMOFS_Z, static_cast<DWORD>(notches * WHEEL_DELTA), e.wheel.timestamp);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) return;
            DWORD ofs = 0;
            switch (e.button.button) {
            case SDL_BUTTON_LEFT: ofs = DIMOFS_BUTTON0; break;
            case SDL_BUTTON_RIGHT: ofs = DIMOFS_BUTTON1; break;
            case SDL_BUTTON_MIDDLE: ofs = DIMOFS_BUTTON2; break;
            case SDL_BUTTON_X1: ofs = DIMOFS_BUTTON3; break;
            // Buttons beyond the four of the mouse format have no offset and are dropped.
            default: return;
            }
            Add(ofs, e.type == SDL_MOUSEBUTTONDOWN ? kDown : 0, e.button.timestamp);
            break;
        }
        default: break;
        }
    }

    HRESULT SetCooperativeLevel(HWND hWnd, DWORD flags) override {
        const HRESULT hr = Device::SetCooperativeLevel(hWnd, flags);
        // Stored only when the base class accepted the level. It refuses a change while acquired,
        // so OnAcquire and OnUnacquire see the same value and relative mode is switched off if it
        // was switched on.
        if (SUCCEEDED(hr)) m_bExclusive = (flags & DISCL_EXCLUSIVE) != 0;
        return hr;
    }

protected:
    ~MouseDevice() override { g_mice.erase(std::remove(g_mice.begin(), g_mice.end(), this), g_mice.end()); }

    // An exclusive mouse moves without a cursor and without leaving the window.
    void OnAcquire() override {
        // Each acquisition starts with an empty buffer, so movement from before a focus loss is
        // not delivered afterwards.
        m_events.clear();
        m_bOverflow = false;
        if (!win32::IsHeadless() && m_bExclusive) SDL_SetRelativeMouseMode(SDL_TRUE);
    }
    void OnUnacquire() override {
        if (!win32::IsHeadless() && m_bExclusive) SDL_SetRelativeMouseMode(SDL_FALSE);
    }

private:
    // The buffered events one read returns, oldest first, at most `limit`. A button that went down in
    // this read keeps its release (and what follows of that button) for the next read, so a click
    // shorter than the time between reads is seen down for one read and up at the next; movement and
    // the other buttons are not held back.
    std::vector<size_t> EventsOfOneRead(DWORD limit) const {
        const int kButtons = 4;
        // Both arrays are local, so the hold lasts for one read. With left down, move, left up,
        // right down, left down buffered, the first read takes the left press, the move and the
        // right press; the next read takes left up and left down. Sequence numbers can therefore
        // arrive out of order across reads.
        bool wentDown[kButtons] = {};
        bool heldBack[kButtons] = {};
        std::vector<size_t> taken;
        for (size_t i = 0; i < m_events.size() && taken.size() < limit; ++i) {
            const DIDEVICEOBJECTDATA& e = m_events[i];
            if (e.dwOfs >= DIMOFS_BUTTON0 && e.dwOfs < DIMOFS_BUTTON0 + kButtons) {
                const DWORD b = e.dwOfs - DIMOFS_BUTTON0;
                const bool down = (e.dwData & kDown) != 0;
                // A release whose press came in an earlier read passes. Once one event of a button
                // is held, its later ones are held too, which keeps the order within that button.
                if (heldBack[b] || (!down && wentDown[b])) {
                    heldBack[b] = true;
                    continue;
                }
                if (down) wentDown[b] = true;
            }
            taken.push_back(i);
        }
        return taken;
    }

    void Add(DWORD ofs, DWORD value, Uint32 timestamp) {
        // When the buffer is full the new event is dropped and the older ones stay. Held-back
        // button events still take up room here.
        if (m_events.size() >= m_bufferSize) {
            m_bOverflow = true;
            return;
        }
        DIDEVICEOBJECTDATA d{};
        d.dwOfs = ofs;
        d.dwData = value;
        d.dwTimeStamp = timestamp;
        d.dwSequence = ++g_sequence;
        m_events.push_back(d);
    }

    std::deque<DIDEVICEOBJECTDATA> m_events;
    DWORD m_bufferSize = 0;
    bool m_bOverflow = false;
    bool m_bExclusive = false;
};

// Records the loss first, so Acquire is refused from now on for foreground devices of this window.
// Background devices stay acquired.
void LoseWindowFocus(Uint32 sdlWindowId) {
    g_unfocusedWindows.insert(sdlWindowId);
    // Keys held at this moment read as up from here on, without waiting for their key-up events.
    std::memset(g_keys, 0, sizeof g_keys);
    for (Device* d : g_devices)
        if (d->Foreground() && SdlIdOf(d->Window()) == sdlWindowId) d->LoseAcquisition();
}

// Every SDL event the message pump takes passes here first.
void ObserveSdlEvent(const void* event) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int scan = win32::ScanCodeOfSdlScancode(e.key.keysym.scancode);
        // Scan code 0 and codes outside the table are skipped. SDL's repeats of a held key arrive
        // as SDL_KEYDOWN as well and just mark the key down again.
        if (scan > 0 && scan < kKeyCount) {
            g_keys[scan] = e.type == SDL_KEYDOWN ? kDown : 0;
            if (e.type == SDL_KEYDOWN)
                for (KeyboardDevice* k : g_keyboards) k->Press(scan);
        }
        break;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        for (MouseDevice* m : g_mice) m->Take(e);
        break;
    case SDL_WINDOWEVENT:
        // Gaining the focus only lifts the block on Acquire; no device is acquired again by
        // itself.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            LoseWindowFocus(e.window.windowID);
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            g_unfocusedWindows.erase(e.window.windowID);
        break;
    default: break;
    }
}

// Starts with one reference, owned by the caller of DirectInput8Create. The private destructor
// leaves Release as the way to destroy it.
class DirectInput8 : public IDirectInput8 {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    HRESULT CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8* device, LPUNKNOWN) override {
        if (!device) return DIERR_INVALIDPARAM;
        *device = nullptr;
        if (instance == GUID_SysKeyboard) {
            if (Test().bFailKeyboard) return DIERR_DEVICENOTREG;
            *device = new KeyboardDevice();
            return DI_OK;
        }
        if (instance == GUID_SysMouse) {
            if (Test().bFailMouse) return DIERR_DEVICENOTREG;
            *device = new MouseDevice();
            return DI_OK;
        }
        // Any GUID that is not the keyboard, the mouse or a controller's gives -1 and ends as
        // DIERR_DEVICENOTREG, the same answer as for a controller that is no longer attached.
        const int id = InstanceIdOfGuid(instance);
        if (id < 0 || !EnsureJoysticks()) return DIERR_DEVICENOTREG;
        *device = CreateJoystickDevice(id);
        return *device ? DI_OK : DIERR_DEVICENOTREG;
    }

    HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACK callback, LPVOID ref, DWORD) override {
        if (!callback) return DIERR_INVALIDPARAM;
        // Other device classes are not an error; they simply list nothing.
        if (devClass != DI8DEVCLASS_GAMECTRL && devClass != DI8DEVCLASS_ALL) return DI_OK;
        if (devClass == DI8DEVCLASS_ALL) {
            static const GUID* const kSystem[] = {&GUID_SysKeyboard, &GUID_SysMouse};
            for (const GUID* g : kSystem) {
                DIDEVICEINSTANCE info{};
                info.dwSize = sizeof info;
                info.guidInstance = *g;
                info.guidProduct = *g;
                std::snprintf(info.tszProductName, sizeof info.tszProductName, "%s",
                              g == &GUID_SysKeyboard ? "Keyboard" : "Mouse");
                std::snprintf(info.tszInstanceName, sizeof info.tszInstanceName, "%s", info.tszProductName);
                if (callback(&info, ref) == DIENUM_STOP) return DI_OK;
            }
        }
        // Without joystick support the enumeration still succeeds, just with no controllers.
        if (!EnsureJoysticks()) return DI_OK;
        // The list is taken first: a callback may open devices, which must not change it.
        std::vector<int> ids;
        std::vector<std::string> names;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (!IsListedJoystick(i)) continue;
            // The instance id is kept instead of the index, because SDL's indices shift when
            // controllers come and go while the id stays with the device.
            ids.push_back(SDL_JoystickGetDeviceInstanceID(i));
            // SDL may return null for a controller without a name, and a std::string must not be
            // built from null.
            const char* name = SDL_JoystickNameForIndex(i);
            names.push_back(name ? name : "");
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            DIDEVICEINSTANCE info{};
            info.dwSize = sizeof info;
            info.guidInstance = ControllerGuid(ids[i]);
            info.guidProduct = info.guidInstance;
            info.dwDevType = DI8DEVCLASS_GAMECTRL;
            std::snprintf(info.tszProductName, sizeof info.tszProductName, "%s", names[i].c_str());
            std::snprintf(info.tszInstanceName, sizeof info.tszInstanceName, "%s", names[i].c_str());
            if (callback(&info, ref) == DIENUM_STOP) break;
        }
        return DI_OK;
    }

private:
    ~DirectInput8() = default;
    ULONG m_refs = 1;
};

}

Device::Device(DataKind kind) : m_kind(kind) { g_devices.push_back(this); }

Device::~Device() { g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), this), g_devices.end()); }

ULONG Device::AddRef() { return ++m_refs; }

ULONG Device::Release() {
    const ULONG left = --m_refs;
    if (left == 0) {
        // Must run before the delete: once the base destructor runs, virtual calls no longer reach
        // the derived class, and its OnUnacquire, which for an exclusive mouse gives the cursor
        // back, would be skipped.
        Unacquire();
        delete this;
    }
    return left;
}

HRESULT Device::SetDataFormat(const DIDATAFORMAT* format) {
    if (!format || format->dwSize != sizeof(DIDATAFORMAT) || format->dwKind != static_cast<DWORD>(m_kind))
        return DIERR_INVALIDPARAM;
    // The format is fixed while the device is acquired.
    if (m_bAcquired) return DIERR_INVALIDPARAM;
    m_bFormatSet = true;
    return DI_OK;
}

HRESULT Device::SetCooperativeLevel(HWND hWnd, DWORD flags) {
    const bool exclusive = (flags & DISCL_EXCLUSIVE) != 0, shared = (flags & DISCL_NONEXCLUSIVE) != 0;
    const bool fore = (flags & DISCL_FOREGROUND) != 0, back = (flags & DISCL_BACKGROUND) != 0;
    // Exactly one flag of each pair is required. DISCL_EXCLUSIVE | DISCL_FOREGROUND passes;
    // DISCL_FOREGROUND alone fails because exclusive and shared are both false.
    if (exclusive == shared || fore == back) return DIERR_INVALIDPARAM;
    if (m_bAcquired) return DIERR_ACQUIRED;
    if (!win32::SdlWindowOf(hWnd)) return E_HANDLE;
    m_hWnd = hWnd;
    m_dwCoopFlags = flags;
    return DI_OK;
}

HRESULT Device::Acquire() {
    // SetCooperativeLevel is optional, since the members start as non-exclusive and background,
    // but a data format is not.
    if (!m_bFormatSet) return DIERR_INVALIDPARAM;
    if (!CanAcquire()) return DIERR_UNPLUGGED;
    if (Foreground() && !WindowHasFocus(m_hWnd)) return DIERR_OTHERAPPHASPRIO;
    // Acquiring twice does nothing and succeeds with S_FALSE, so OnAcquire does not run again and
    // a mouse keeps its buffered events.
    if (m_bAcquired) return S_FALSE;
    m_bAcquired = true;
    m_bLost = false;
    OnAcquire();
    return DI_OK;
}

HRESULT Device::Unacquire() {
    // Giving the device up on purpose also clears the lost mark, so later reads answer
    // DIERR_NOTACQUIRED and not DIERR_INPUTLOST.
    m_bLost = false;
    if (!m_bAcquired) return DI_NOEFFECT;
    m_bAcquired = false;
    OnUnacquire();
    return DI_OK;
}

// Differs from Unacquire in setting m_bLost, which tells the caller that the device was taken away
// and should be acquired again. A device that was not acquired is left as it is.
void Device::LoseAcquisition() {
    if (!m_bAcquired) return;
    m_bAcquired = false;
    m_bLost = true;
    OnUnacquire();
}

HRESULT Device::ReadableState() const {
    if (m_bAcquired) return DI_OK;
    return m_bLost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
}

// The base class has nothing to fetch, as events arrive through the observer; an acquired device
// answers DI_NOEFFECT, which is a success code.
HRESULT Device::Poll() { return FAILED(ReadableState()) ? ReadableState() : DI_NOEFFECT; }

HRESULT Device::SetProperty(REFGUID, const DIPROPHEADER* header) {
    return header ? DIERR_UNSUPPORTED : DIERR_INVALIDPARAM;
}

HRESULT Device::GetDeviceData(DWORD, DIDEVICEOBJECTDATA*, DWORD*, DWORD) { return DIERR_NOTBUFFERED; }

HRESULT Device::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK, LPVOID, DWORD) { return DIERR_UNSUPPORTED; }

HRESULT Device::CreateEffect(REFGUID, const DIEFFECT*, LPDIRECTINPUTEFFECT* effect, LPUNKNOWN) {
    if (effect) *effect = nullptr;
    return DIERR_UNSUPPORTED;
}

HRESULT Device::EnumEffectsInFile(LPCSTR fileName, LPDIENUMEFFECTSINFILECALLBACK callback, LPVOID ref, DWORD) {
    if (!fileName || !callback) return DIERR_INVALIDPARAM;
    std::vector<FileEffect> effects;
    std::vector<std::string> errors;
    if (!ReadEffectFile(fileName, &effects, &errors)) return DIERR_NOTFOUND;
    // Errors in the file are written to stderr and the error log but do not stop the effects that
    // were read from being reported.
    for (const std::string& e : errors) {
        std::fprintf(stderr, "%s\n", e.c_str());
        win32::AppendErrorLog(e.c_str());
    }
    for (const FileEffect& fe : effects) {
        // Lives for one pass of the loop, and lpDiEffect points into it, so the callback must copy
        // whatever it wants to keep after it returns.
        FileEffect::Params params;
        fe.Fill(&params);
        DIFILEEFFECT info{};
        info.dwSize = sizeof info;
        info.GuidEffect = fe.type;
        info.lpDiEffect = &params.effect;
        std::snprintf(info.szFriendlyName, sizeof info.szFriendlyName, "%s", fe.name);
        if (callback(&info, ref) == DIENUM_STOP) break;
    }
    return DI_OK;
}

bool WindowHasFocus(HWND hWnd) { return g_unfocusedWindows.count(SdlIdOf(hWnd)) == 0; }

GUID ControllerGuid(int instanceId) {
    GUID g{};
    g.Data1 = static_cast<DWORD>(instanceId);
    g.Data2 = kControllerMark2;
    g.Data3 = kControllerMark3;
    std::memcpy(g.Data4, kControllerMark4, sizeof g.Data4);
    return g;
}

int InstanceIdOfGuid(REFGUID guid) {
    // Data1 above 0x7FFFFFFF would turn negative as an int and is refused, so -1 always means no
    // controller. An id of 3 becomes Data1 = 3 and comes back as 3.
    if (guid.Data2 != kControllerMark2 || guid.Data3 != kControllerMark3 ||
        std::memcmp(guid.Data4, kControllerMark4, sizeof guid.Data4) != 0 || guid.Data1 > 0x7FFFFFFFu)
        return -1;
    return static_cast<int>(guid.Data1);
}

bool EnsureJoysticks() {
    // Both outcomes are remembered: a failed start is not tried again, and its message is printed
    // once.
    if (g_joysticksStarted) return true;
    if (g_joysticksFailed) return false;
    // Foreground rules are the layer's own (DISCL_FOREGROUND), so SDL must not drop input of an
    // unfocused or offscreen window.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        std::fprintf(stderr, "SDL joysticks could not start: %s\n", SDL_GetError());
        g_joysticksFailed = true;
        return false;
    }
    // Force feedback is optional: without it every effect creation fails.
    SDL_InitSubSystem(SDL_INIT_HAPTIC);
    g_joysticksStarted = true;
    return true;
}

bool IsListedJoystick(int deviceIndex) {
    return !win32::IsHeadless() || SDL_JoystickIsVirtual(deviceIndex) == SDL_TRUE;
}

TestControls& Test() {
    // The environment is read at the first use. After that the returned reference is the live
    // state, so fields set by a test hold until ResetTestControls.
    if (!g_testLoaded) ResetTestControls();
    return g_test;
}

void ResetTestControls() {
    // Unset, empty and exactly "0" mean off; any other text, even "no", means on.
    const auto flag = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v && std::strcmp(v, "0") != 0;
    };
    g_test = TestControls();
    g_test.bFailCreate = flag("QZ_FAIL_DINPUT");
    g_test.bFailKeyboard = flag("QZ_FAIL_KEYBOARD");
    g_test.bFailMouse = flag("QZ_FAIL_MOUSE");
    g_test.bSimulatedForceFeedback = flag("QZ_SIMULATED_FORCE_FEEDBACK");
    g_testLoaded = true;
}

void LoseInputForTest() {
    // Unlike a real focus loss, this marks no window as unfocused, so the devices can be acquired
    // again straight away.
    std::memset(g_keys, 0, sizeof g_keys);
    for (Device* d : g_devices)
        if (d->Foreground()) d->LoseAcquisition();
}

}

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    // The arguments are checked before anything is started, so a wrong version or interface id
    // leaves SDL untouched.
    if (version != DIRECTINPUT_VERSION || iid != IID_IDirectInput8) return DIERR_INVALIDPARAM;
    if (dinput::Test().bFailCreate || !win32::EnsureSdlVideo()) return DIERR_NOTINITIALIZED;
    win32::AddSdlEventObserver(dinput::ObserveSdlEvent);
    // The result is ignored on purpose here: without joysticks the keyboard and the mouse still
    // work, and CreateDevice and EnumDevices check again themselves.
    dinput::EnsureJoysticks();
    dinput::StartInputScriptFromEnvironment();
    *out = new dinput::DirectInput8();
    return DI_OK;
}
