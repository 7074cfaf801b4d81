/*
 * Reads a game controller through DirectInput and plays its force feedback effects. Create lists
 * the attached devices, SelectDevice prepares one and loads its effects, Poll then copies its axes
 * and buttons into the members, and Release gives everything back. DirectInput reports devices,
 * axes and effects through static callbacks, which get the EInput object as `ref` and store what
 * they find in it. Effects lie in one flat array, and each group is a list of indices into it
 * closed by FF_GROUP_END. m_iSurfaceEffect holds the surface group that is playing, or -1, when
 * the spring effect may run.
 */
#include "core/Input.h"

#include <cstdlib>
#include <cstring>

#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/Helpers.h"
#include "core/Shell.h"
#include "game/GameServices.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Window.h"

IDirectInput8* g_pDirectInput = nullptr;

namespace {

// Set as the range of each axis, while kAxisScale divides the readings; the two must agree for a
// full deflection to give 1.
const LONG kAxisRange = 1000;
const float kAxisScale = 1000.0f;
const BYTE kButtonDownBit = 0x80;
const int kLoadedGroups = 6;
const int kHitBigGroup = 5;
const int kHitSmallGroup = 3;

// The position in this list is the group number: StartSurfaceEffect plays 0 and 1, PlayHitEffect
// picks from 3 and 4 for a small hit and 5 for a big one. Reordering the files changes which
// effect is played.
const char* const kEffectFiles[kLoadedGroups] = {
    "effects\\ff\\slizg.ffe", "effects\\ff\\zwir.ffe", "effects\\ff\\spring.ffe",
    "effects\\ff\\hit0.ffe",  "effects\\ff\\hit1.ffe", "effects\\ff\\hitbig.ffe",
};

}

EInput::EInput() {
    std::memset(m_Buttons, 0, sizeof m_Buttons);
    for (IDirectInputEffect*& e : m_pEffects) e = nullptr;
    m_iEffectCount = 0;
    // With end marks everywhere, starting or stopping a group before any effect is loaded does
    // nothing.
    for (auto& group : m_EffectGroups)
        for (int32_t& entry : group) entry = FF_GROUP_END;
    m_iLoadingGroup = 0;
    m_iLoadingCount = 0;
    std::memset(m_Devices, 0, sizeof m_Devices);
    m_iSelectedDevice = -1;
    m_fSteering = 0.0f;
    m_fPedals = 0.0f;
    m_iDeviceCount = 0;
    m_iSurfaceEffect = -1;
    g_pDirectInput = nullptr;
}

void EInput::Create() {
    void* object = nullptr;
    if (FAILED(
            DirectInput8Create(GetModuleHandle(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8, &object, nullptr))) {
        AppendLogLine("Could not create Direct Input main object!");
        g_pDirectInput = nullptr;
        return;
    }
    // Must be set before the enumeration, because the callback runs inside EnumDevices and creates
    // its devices through this pointer.
    g_pDirectInput = static_cast<IDirectInput8*>(object);
    g_pDirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumDeviceCallback, this, DIEDFL_ATTACHEDONLY);
    Console.Print("Input init OK!");
}

BOOL EInput::EnumDeviceCallback(const DIDEVICEINSTANCE* instance, LPVOID ref) {
    EInput* self = static_cast<EInput*>(ref);
    if (self->m_iDeviceCount >= MAX_INPUT_DEVICES) return DIENUM_STOP;
    IDirectInputDevice8* device = nullptr;
    // A device that cannot be created is passed over without taking up a slot, and the search goes
    // on.
    if (FAILED(g_pDirectInput->CreateDevice(instance->guidInstance, &device, nullptr)) || !device)
        return DIENUM_CONTINUE;
    strInputDevice& record = self->m_Devices[self->m_iDeviceCount];
    record.pDevice = device;
    record.bHasSlider = 0;
    DIDEVICEINSTANCE info{};
    // DirectInput requires the structure's size to be filled in before the call.
    info.dwSize = sizeof info;
    if (SUCCEEDED(device->GetDeviceInfo(&info)))
        BoundedCopy(record.szProductName, sizeof record.szProductName, info.tszProductName);
    else
        record.szProductName[0] = '\0';
    // Counted only once the record is complete, so indices below m_iDeviceCount have a device and
    // a terminated name.
    ++self->m_iDeviceCount;
    return DIENUM_CONTINUE;
}

void EInput::Release() {
    // Goes from the inside out: effects, then the devices they were created on, then the
    // DirectInput object.
    ReleaseEffects();
    for (strInputDevice& d : m_Devices) {
        if (d.pDevice) {
            d.pDevice->Unacquire();
            d.pDevice->Release();
        }
        // Also clears the device pointer, so a second Release finds nothing to give back.
        std::memset(&d, 0, sizeof d);
    }
    m_iSelectedDevice = -1;
    m_iDeviceCount = 0;
    if (g_pDirectInput) g_pDirectInput->Release();
    g_pDirectInput = nullptr;
}

const char* EInput::GetDeviceName(int index) const {
    if (index < 0 || index >= m_iDeviceCount) return "*";
    return m_Devices[index].szProductName;
}

void EInput::SelectDevice(int index) {
    // The loaded effects belong to the device selected before, so they go before another one is
    // set up.
    ReleaseEffects();
    if (IsDeviceSelected() && m_Devices[m_iSelectedDevice].pDevice) m_Devices[m_iSelectedDevice].pDevice->Unacquire();
    if (index < 0 || index >= m_iDeviceCount) return;
    // Set before EnumObjects and LoadEffects, since their callbacks find the device through this
    // index.
    m_iSelectedDevice = index;
    strInputDevice& d = m_Devices[index];
    if (!d.pDevice) return;
    d.bHasSlider = 0;
    // This format matches the DIJOYSTATE2 that Poll reads and has to be set before the device can
    // be acquired.
    d.pDevice->SetDataFormat(&c_dfDIJoystick2);
    // Force feedback needs exclusive access. In the foreground mode the device is lost when the
    // window loses the focus, and Poll acquires it again.
    d.pDevice->SetCooperativeLevel(g_hMainWindow, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    d.pDevice->EnumObjects(EnumObjectCallback, this, DIDFT_ALL);
    Console.Print("Device set ok.");
    LoadEffects();
}

BOOL EInput::EnumObjectCallback(const DIDEVICEOBJECTINSTANCE* object, LPVOID ref) {
    EInput* self = static_cast<EInput*>(ref);
    strInputDevice& d = self->m_Devices[self->m_iSelectedDevice];
    if (object->dwType & DIDFT_AXIS) {
        DIPROPRANGE range{};
        range.diph.dwSize = sizeof range;
        range.diph.dwHeaderSize = sizeof range.diph;
        // Addresses the one axis being enumerated by its identifier rather than the whole device.
        range.diph.dwHow = DIPH_BYID;
        range.diph.dwObj = object->dwType;
        range.lMin = -kAxisRange;
        range.lMax = kAxisRange;
        if (FAILED(d.pDevice->SetProperty(DIPROP_RANGE, &range.diph))) return DIENUM_STOP;
    }
    // Poll adds the slider to the pedals only when this flag is set.
    if (object->guidType == GUID_Slider) d.bHasSlider = 1;
    return DIENUM_CONTINUE;
}

void EInput::LoadEffects() {
    if (m_iSelectedDevice < 0 || m_iSelectedDevice >= MAX_INPUT_DEVICES) return;
    IDirectInputDevice8* device = m_Devices[m_iSelectedDevice].pDevice;
    if (!device) return;
    for (auto& group : m_EffectGroups)
        for (int32_t& entry : group) entry = FF_GROUP_END;
    m_iEffectCount = 0;
    for (int group = 0; group < kLoadedGroups; ++group) {
        // Tells EnumEffectCallback which group the effects of this file belong to; the count is
        // that group's next free place.
        m_iLoadingGroup = group;
        m_iLoadingCount = 0;
        device->EnumEffectsInFile(kEffectFiles[group], EnumEffectCallback, this, DIFEF_MODIFYIFNEEDED);
        StopEffectGroup(group);
        // The spring is the one group left running after loading; the others wait for a call that
        // starts them.
        if (group == FF_GROUP_SPRING)
            if (IDirectInputEffect* spring = SpringEffect()) spring->Start(INFINITE, 0);
    }
    PlayHitEffect(false);
    m_iSurfaceEffect = -1;
}

BOOL EInput::EnumEffectCallback(LPCDIFILEEFFECT effect, LPVOID ref) {
    EInput* self = static_cast<EInput*>(ref);
    // Both limits are needed: the first guards the flat array, the second the index list of the
    // current group.
    if (self->m_iEffectCount >= MAX_FF_EFFECTS || self->m_iLoadingCount >= MAX_FF_EFFECTS) return DIENUM_STOP;
    IDirectInputDevice8* device = self->m_Devices[self->m_iSelectedDevice].pDevice;
    IDirectInputEffect* created = nullptr;
    if (FAILED(device->CreateEffect(effect->GuidEffect, effect->lpDiEffect, &created, nullptr)) || !created)
        return DIENUM_STOP;
    self->m_pEffects[self->m_iEffectCount] = created;
    // The group stores the effect's place in the flat array. If the first file holds two effects,
    // group 0 gets 0 and 1, and the next group begins with 2.
    self->m_EffectGroups[self->m_iLoadingGroup][self->m_iLoadingCount++] = self->m_iEffectCount;
    ++self->m_iEffectCount;
    return DIENUM_CONTINUE;
}

void EInput::Poll() {
    if (!IsDeviceSelected()) return;
    strInputDevice& d = m_Devices[m_iSelectedDevice];
    if (!d.pDevice) return;
    HRESULT hr = d.pDevice->Poll();
    // Polling fails while the device is not acquired. This call then only tries to acquire it, and
    // steering, pedals and buttons keep their last values until a later call succeeds.
    if (FAILED(hr)) {
        do {
            hr = d.pDevice->Acquire();
        } while (hr == DIERR_INPUTLOST);
        return;
    }
    DIJOYSTATE2 state;
    if (FAILED(d.pDevice->GetDeviceState(sizeof state, &state))) return;
    m_fSteering = static_cast<float>(state.lX) / kAxisScale;
    m_fPedals = static_cast<float>(state.lY) / kAxisScale;
    // The slider is added to the Y axis, so the sum can run from -2 to 2.
    if (d.bHasSlider) m_fPedals += static_cast<float>(state.rglSlider[0]) / kAxisScale;
    for (int i = 0; i < JOY_BUTTONS; ++i) {
        const BYTE down = (state.rgbButtons[i] & kButtonDownBit) ? 1 : 0;
        m_Buttons[i] = down;
        // Buttons are also entered as keys from KEY_JOY_BUTTON0 on, button i at that key plus i.
        CmdMgr.m_KeyState[KEY_JOY_BUTTON0 + i] = down;
    }
}

IDirectInputEffect* EInput::SpringEffect() const {
    // Only the first effect of the group counts as the spring; an end mark in its place gives
    // null.
    const int32_t index = m_EffectGroups[FF_GROUP_SPRING][0];
    return (index >= 0 && index < MAX_FF_EFFECTS) ? m_pEffects[index] : nullptr;
}

// Each effect of a group in file order; a full group of ten has no end mark.
void EInput::StartEffectGroup(int group, DWORD iterations) {
    for (int i = 0; i < MAX_FF_EFFECTS; ++i) {
        const int32_t index = m_EffectGroups[group][i];
        if (index < 0 || index >= MAX_FF_EFFECTS) break;
        if (m_pEffects[index]) m_pEffects[index]->Start(iterations, 0);
    }
}

// rand() % 2 + 3 picks group 3 or 4 at random for a small hit; either kind is played once.
void EInput::PlayHitEffect(bool big) { StartEffectGroup(big ? kHitBigGroup : std::rand() % 2 + kHitSmallGroup, 1); }

void EInput::StartSurfaceEffect(int group) {
    StopSurfaceEffect();
    // The earlier surface effect has already been stopped, so outside a race the call ends with
    // none playing.
    if (!GameRaceRunning()) return;
    if (IDirectInputEffect* spring = SpringEffect()) {
        DWORD status = 0;
        // The spring is halted while a surface effect plays. For a group other than 0 or 1 nothing
        // replaces it, and as m_iSurfaceEffect is -1, KeepSpringEffect can start it again.
        if (SUCCEEDED(spring->GetEffectStatus(&status)) && (status & DIEGES_PLAYING)) spring->Stop();
    }
    if (group != 0 && group != 1) return;
    StartEffectGroup(group, INFINITE);
    m_iSurfaceEffect = group;
}

void EInput::StopSurfaceEffect() {
    if (m_iSurfaceEffect == 0 || m_iSurfaceEffect == 1) StopEffectGroup(m_iSurfaceEffect);
    m_iSurfaceEffect = -1;
}

void EInput::KeepSpringEffect(float) {
    IDirectInputEffect* spring = SpringEffect();
    // Leaves the spring alone while a surface effect is playing, or it would undo the stop in
    // StartSurfaceEffect.
    if (!spring || m_iSurfaceEffect != -1) return;
    DWORD status = 0;
    // Started only when it is not playing, so repeated calls do not restart a running effect.
    if (SUCCEEDED(spring->GetEffectStatus(&status)) && !(status & DIEGES_PLAYING)) spring->Start(INFINITE, 0);
}

void EInput::StopEffectGroup(int group) {
    if (group < 0 || group >= NUM_FF_GROUPS) return;
    for (int i = 0; i < MAX_FF_EFFECTS; ++i) {
        const int32_t index = m_EffectGroups[group][i];
        if (index < 0 || index >= MAX_FF_EFFECTS) break;
        if (m_pEffects[index]) m_pEffects[index]->Stop();
    }
}

void EInput::ReleaseEffects() {
    // The group lists keep their old indices, but the pointers behind them are now null, which the
    // start and stop loops skip until LoadEffects fills both again.
    for (IDirectInputEffect*& e : m_pEffects) {
        if (e) e->Release();
        e = nullptr;
    }
}
