/*
 * Presents an SDL joystick as a DirectInput device and SDL haptic effects as DirectInput effects.
 * CreateJoystickDevice opens a joystick and wraps it in a JoystickDevice; Poll lets SDL update,
 * and GetDeviceState turns the current values, the ranges from SetProperty and the presses noted
 * by an event watch into a DIJOYSTATE2. CreateEffect translates the DIEFFECT with ToSdlEffect,
 * tries a rumble where the exact effect is not supported, and returns an Effect that shares the
 * device's Haptic. With a null SDL handle the Haptic is simulated: such effects run on the clock
 * alone and are counted by the last two functions.
 */
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dinput/DInput.h"
#include "platform/dinput/DInputInternal.h"
#include "platform/dinput/DInputTestControl.h"

namespace dinput {
namespace {

const int kMaxAxes = 8;  // X, Y, Z, Rx, Ry, Rz and two sliders
const int kMaxPovs = 4;
const int kMaxButtons = 128;
// The default range maps raw axis values one to one: -32768 becomes 0 and 32767 becomes 65535.
const LONG kDefaultMin = 0;
const LONG kDefaultMax = 65535;

// This table and the two below are indexed by SDL axis number, as is the `axes` array in
// GetDeviceState, so their order must agree. The two sliders share a type and differ by offset.
const GUID* const kAxisTypes[kMaxAxes] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,  &GUID_RxAxis,
                                          &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};
const DWORD kAxisOffsets[kMaxAxes] = {DIJOFS_X,  DIJOFS_Y,  DIJOFS_Z,         DIJOFS_RX,
                                      DIJOFS_RY, DIJOFS_RZ, DIJOFS_SLIDER(0), DIJOFS_SLIDER(1)};
const char* const kAxisNames[kMaxAxes] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                          "Y Rotation", "Z Rotation", "Slider", "Slider"};

// The haptic device of a controller, shared by the controller and its effects.
struct Haptic {
    SDL_Haptic* sdl = nullptr;  // null on the simulated force feedback
    // Runs when the last share goes. Effects hold one too, so the SDL handle stays open while an
    // effect is left, even after the device is gone.
    ~Haptic() {
        if (sdl) SDL_HapticClose(sdl);
    }
};

int g_simulatedEffects = 0;
std::vector<class Effect*> g_effects;

// Microseconds (INFINITE for no end) to SDL's milliseconds.
Uint32 SdlLength(DWORD us) {
    // Tested before the division, which would turn INFINITE into a finite 4294967 milliseconds.
    if (us == INFINITE) return SDL_HAPTIC_INFINITY;
    return std::min<Uint32>(us / 1000u, 0x7FFFFFFFu);
}
Uint16 SdlTime(DWORD us) { return static_cast<Uint16>(std::min<DWORD>(us / 1000u, 0x7FFFu)); }
// DirectInput's -10000..10000 to SDL's signed 16-bit levels.
Sint16 SdlLevel(LONG v, DWORD gain) {
    // Both inputs are limited first, so the result stays within -32767..32767 and the cast cannot
    // wrap. A value of 5000 at gain 5000 scales to 2500, which gives 8191.75 and rounds to 8192.
    const double scaled = static_cast<double>(std::clamp<LONG>(v, -DI_FFNOMINALMAX, DI_FFNOMINALMAX)) *
                          std::min<DWORD>(gain, DI_FFNOMINALMAX) / DI_FFNOMINALMAX;
    return static_cast<Sint16>(std::lround(scaled * 32767.0 / DI_FFNOMINALMAX));
}
Uint16 SdlSaturation(DWORD v) {
    return static_cast<Uint16>(std::lround(std::min<DWORD>(v, DI_FFNOMINALMAX) * 65535.0 / DI_FFNOMINALMAX));
}

// Counted by AddRef and Release, starting at 1 for the caller of CreateEffect. It owns the SDL
// effect `m_id` and destroys it; on a simulated Haptic that number is -1 and unused.
class Effect : public IDirectInputEffect {
public:
    Effect(std::shared_ptr<Haptic> haptic, int id, DWORD durationUs, DWORD delayUs)
        : m_haptic(std::move(haptic)), m_id(id), m_durationUs(durationUs), m_delayUs(delayUs) {
        if (!m_haptic->sdl) ++g_simulatedEffects;
        g_effects.push_back(this);
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    HRESULT Start(DWORD iterations, DWORD) override {
        if (iterations == 0) return DIERR_INVALIDPARAM;
        // A failure returns before the state below changes. A restart sets a new start time, so an
        // effect played again counts from the beginning.
        if (m_haptic->sdl &&
            SDL_HapticRunEffect(m_haptic->sdl, m_id, iterations == INFINITE ? SDL_HAPTIC_INFINITY : iterations) != 0)
            return DIERR_INPUTLOST;
        m_bStarted = true;
        m_startMs = SDL_GetTicks64();
        m_iterations = iterations;
        return DI_OK;
    }

    HRESULT Stop() override {
        if (m_haptic->sdl && SDL_HapticStopEffect(m_haptic->sdl, m_id) != 0) return DIERR_INPUTLOST;
        m_bStarted = false;
        return DI_OK;
    }

    HRESULT GetEffectStatus(DWORD* status) override {
        if (!status) return DIERR_INVALIDPARAM;
        *status = Playing() ? DIEGES_PLAYING : 0;
        return DI_OK;
    }

    bool Playing() const {
        // SDL is asked only where the haptic device can report effect status; otherwise the answer
        // comes from the start time and length.
        if (m_haptic->sdl && (SDL_HapticQuery(m_haptic->sdl) & SDL_HAPTIC_STATUS))
            return SDL_HapticGetEffectStatus(m_haptic->sdl, m_id) == 1;
        if (!m_bStarted) return false;
        if (m_iterations == INFINITE || m_durationUs == INFINITE) return true;
        // The delay counts once, the duration for each iteration: 500000 microseconds played 3
        // times after a delay of 100000 make 1600 milliseconds. In 32 bits an hour played twice
        // would already overflow.
        const Uint64 lengthMs = (static_cast<Uint64>(m_durationUs) * m_iterations + m_delayUs) / 1000u;
        return SDL_GetTicks64() < m_startMs + lengthMs;
    }
    bool Simulated() const { return !m_haptic->sdl; }

private:
    ~Effect() {
        // `m_haptic` is released after this body, so the SDL handle is still open here.
        if (m_haptic->sdl)
            SDL_HapticDestroyEffect(m_haptic->sdl, m_id);
        else
            --g_simulatedEffects;
        // Without this SimulatedEffectsPlaying would follow a dangling pointer.
        g_effects.erase(std::remove(g_effects.begin(), g_effects.end(), this), g_effects.end());
    }

    ULONG m_refs = 1;
    std::shared_ptr<Haptic> m_haptic;
    int m_id;
    DWORD m_durationUs;
    DWORD m_delayUs;
    bool m_bStarted = false;
    Uint64 m_startMs = 0;
    DWORD m_iterations = 1;
};

// The SDL effect of a DirectInput effect; false for parameters that do not fit the type.
bool ToSdlEffect(REFGUID type, const DIEFFECT& p, SDL_HapticEffect* out) {
    std::memset(out, 0, sizeof *out);
    if (p.dwSize != sizeof(DIEFFECT) || !p.lpvTypeSpecificParams || p.cAxes < 1 || p.cAxes > 2) return false;
    SDL_HapticDirection dir{};
    dir.type = SDL_HAPTIC_POLAR;
    // The angle is in hundredths of a degree and is limited, not wrapped: 36000 becomes 35999.
    // Without polar coordinates 9000, 90 degrees, is used.
    dir.dir[0] = (p.rglDirection && (p.dwFlags & DIEFF_POLAR)) ? std::clamp<LONG>(p.rglDirection[0], 0, 35999) : 9000;
    const Uint32 length = SdlLength(p.dwDuration);
    const Uint16 delay = SdlTime(p.dwStartDelay);
    const DIENVELOPE* env = p.lpEnvelope;
    if (type == GUID_ConstantForce) {
        if (p.cbTypeSpecificParams != sizeof(DICONSTANTFORCE)) return false;
        const auto* c = static_cast<const DICONSTANTFORCE*>(p.lpvTypeSpecificParams);
        SDL_HapticConstant& e = out->constant;
        e.type = SDL_HAPTIC_CONSTANT;
        e.direction = dir;
        e.length = length;
        e.delay = delay;
        e.level = SdlLevel(c->lMagnitude, p.dwGain);
        if (env) {
            e.attack_length = SdlTime(env->dwAttackTime);
            e.attack_level = SdlSaturation(env->dwAttackLevel);
            e.fade_length = SdlTime(env->dwFadeTime);
            e.fade_level = SdlSaturation(env->dwFadeLevel);
        }
        return true;
    }
    if (type == GUID_Sine) {
        if (p.cbTypeSpecificParams != sizeof(DIPERIODIC)) return false;
        const auto* s = static_cast<const DIPERIODIC*>(p.lpvTypeSpecificParams);
        SDL_HapticPeriodic& e = out->periodic;
        e.type = SDL_HAPTIC_SINE;
        e.direction = dir;
        e.length = length;
        e.delay = delay;
        // At least 1000 microseconds, so the division by 1000 cannot give a period of 0: 400
        // becomes 1 millisecond.
        e.period = SdlTime(std::max<DWORD>(s->dwPeriod, 1000u));
        // Limited while still unsigned, since a large DWORD could turn negative as a LONG. The
        // gain scales the magnitude but not the offset.
        e.magnitude = SdlLevel(static_cast<LONG>(std::min<DWORD>(s->dwMagnitude, DI_FFNOMINALMAX)), p.dwGain);
        e.offset = SdlLevel(s->lOffset, DI_FFNOMINALMAX);
        e.phase = static_cast<Uint16>(s->dwPhase % 36000u);
        if (env) {
            e.attack_length = SdlTime(env->dwAttackTime);
            e.attack_level = SdlSaturation(env->dwAttackLevel);
            e.fade_length = SdlTime(env->dwFadeTime);
            e.fade_level = SdlSaturation(env->dwFadeLevel);
        }
        return true;
    }
    if (type == GUID_Spring) {
        // Either one condition for all axes or one per axis. A single one is repeated in the loop;
        // a size of 0 gives n = 0 and is refused.
        const DWORD n = p.cbTypeSpecificParams / sizeof(DICONDITION);
        if (p.cbTypeSpecificParams % sizeof(DICONDITION) != 0 || (n != 1 && n != p.cAxes)) return false;
        const auto* c = static_cast<const DICONDITION*>(p.lpvTypeSpecificParams);
        SDL_HapticCondition& e = out->condition;
        e.type = SDL_HAPTIC_SPRING;
        e.direction = dir;
        e.length = length;
        e.delay = delay;
        for (DWORD axis = 0; axis < p.cAxes; ++axis) {
            const DICONDITION& k = c[n == 1 ? 0 : axis];
            e.right_coeff[axis] = SdlLevel(k.lPositiveCoefficient, p.dwGain);
            e.left_coeff[axis] = SdlLevel(k.lNegativeCoefficient, p.dwGain);
            e.right_sat[axis] = SdlSaturation(k.dwPositiveSaturation);
            e.left_sat[axis] = SdlSaturation(k.dwNegativeSaturation);
            e.deadband[axis] = SdlSaturation(static_cast<DWORD>(std::clamp<LONG>(k.lDeadBand, 0, DI_FFNOMINALMAX)));
            e.center[axis] = SdlLevel(k.lOffset, DI_FFNOMINALMAX);
        }
        return true;
    }
    return false;
}

// Gamepads often rumble only: constant and periodic effects become a two-motor rumble there.
bool ToRumble(const SDL_HapticEffect& effect, SDL_HapticEffect* out) {
    int level = 0;
    Uint32 length = 0;
    if (effect.type == SDL_HAPTIC_CONSTANT) {
        // A rumble has no direction, so a force of -16000 feels like one of 16000.
        level = std::abs(effect.constant.level);
        length = effect.constant.length;
    } else if (effect.type == SDL_HAPTIC_SINE) {
        level = std::abs(effect.periodic.magnitude);
        length = effect.periodic.length;
    } else {
        return false;
    }
    std::memset(out, 0, sizeof *out);
    out->leftright.type = SDL_HAPTIC_LEFTRIGHT;
    out->leftright.length = length;
    // Levels reach 32767 and the motors take up to 65535, so the level is doubled, in int, and
    // capped: 16000 gives 32000.
    out->leftright.large_magnitude = static_cast<Uint16>(std::min(level * 2, 65535));
    out->leftright.small_magnitude = static_cast<Uint16>(std::min(level * 2, 65535));
    return true;
}

// A button that went down and up again between two reads of the state reads as down once: SDL tells
// each press as it happens (in whichever update sees it), and the device keeps it until its next read.
class JoystickDevice : public Device {
public:
    // Takes over the open joystick, which the destructor closes. The press flags are cleared
    // before the watch is added, since events can arrive from then on.
    explicit JoystickDevice(SDL_Joystick* joystick) : Device(DataKind::Joystick), m_joystick(joystick) {
        for (int i = 0; i < kMaxAxes; ++i) {
            m_min[i] = kDefaultMin;
            m_max[i] = kDefaultMax;
        }
        std::memset(m_pressed, 0, sizeof m_pressed);
        SDL_AddEventWatch(WatchPresses, this);
    }

    HRESULT GetDeviceInfo(DIDEVICEINSTANCE* info) override {
        if (!info) return DIERR_INVALIDPARAM;
        std::memset(info, 0, sizeof *info);
        info->dwSize = sizeof *info;
        info->guidInstance = ControllerGuid(SDL_JoystickInstanceID(m_joystick));
        info->guidProduct = info->guidInstance;
        info->dwDevType = DI8DEVCLASS_GAMECTRL;
        const char* name = SDL_JoystickName(m_joystick);
        std::snprintf(info->tszProductName, sizeof info->tszProductName, "%s", name ? name : "");
        std::snprintf(info->tszInstanceName, sizeof info->tszInstanceName, "%s", name ? name : "");
        return DI_OK;
    }

    HRESULT Poll() override {
        const HRESULT hr = ReadableState();
        if (FAILED(hr)) return hr;
        SDL_JoystickUpdate();
        if (!SDL_JoystickGetAttached(m_joystick)) {
            LoseAcquisition();
            return DIERR_INPUTLOST;
        }
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, LPVOID data) override {
        if (!data || size != sizeof(DIJOYSTATE2)) return DIERR_INVALIDPARAM;
        // Nothing is updated here: the values are those of SDL's latest update, by Poll or by
        // event handling elsewhere.
        const HRESULT hr = ReadableState();
        if (FAILED(hr)) return hr;
        DIJOYSTATE2 s{};
        LONG* axes[kMaxAxes] = {&s.lX, &s.lY, &s.lZ, &s.lRx, &s.lRy, &s.lRz, &s.rglSlider[0], &s.rglSlider[1]};
        const int axisCount = std::min(SDL_JoystickNumAxes(m_joystick), kMaxAxes);
        for (int i = 0; i < kMaxAxes; ++i) {
            // An axis the controller lacks rests at the middle of its range.
            const int raw = i < axisCount ? SDL_JoystickGetAxis(m_joystick, i) : 0;
            *axes[i] = Scale(raw, m_min[i], m_max[i]);
        }
        const int povCount = std::min(SDL_JoystickNumHats(m_joystick), kMaxPovs);
        for (int i = 0; i < kMaxPovs; ++i)
            s.rgdwPOV[i] = i < povCount ? Pov(SDL_JoystickGetHat(m_joystick, i)) : 0xFFFFFFFFu;
        const int buttonCount = std::min(SDL_JoystickNumButtons(m_joystick), kMaxButtons);
        // The high bit marks a button as down. A press already released still shows through
        // `m_pressed`.
        for (int i = 0; i < buttonCount; ++i)
            s.rgbButtons[i] = (SDL_JoystickGetButton(m_joystick, i) || m_pressed[i]) ? 0x80 : 0;
        // Delivered once: a tap between two reads gives 0x80 in the first and 0 in the next.
        // Failed reads return before this line.
        std::memset(m_pressed, 0, sizeof m_pressed);
        std::memcpy(data, &s, sizeof s);
        return DI_OK;
    }

    HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override {
        if (!header || property != DIPROP_RANGE) return Device::SetProperty(property, header);
        if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
        const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
        if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
        const int axes = AxisCount();
        bool found = false;
        for (int i = 0; i < axes; ++i) {
            const bool match = header->dwHow == DIPH_DEVICE ||
                               (header->dwHow == DIPH_BYID && header->dwObj == AxisType(i)) ||
                               (header->dwHow == DIPH_BYOFFSET && header->dwObj == kAxisOffsets[i]);
            if (!match) continue;
            m_min[i] = range->lMin;
            m_max[i] = range->lMax;
            found = true;
        }
        return found || header->dwHow == DIPH_DEVICE ? DI_OK : DIERR_NOTFOUND;
    }

    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, LPVOID ref, DWORD flags) override {
        if (!callback) return DIERR_INVALIDPARAM;
        // DIDFT_ALL is 0, so it would match none of the bit tests below.
        const DWORD kinds = flags == DIDFT_ALL ? (DIDFT_AXIS | DIDFT_BUTTON | DIDFT_POV) : flags;
        std::vector<DIDEVICEOBJECTINSTANCE> objects;
        if (kinds & DIDFT_AXIS)
            for (int i = 0; i < AxisCount(); ++i)
                objects.push_back(Object(*kAxisTypes[i], kAxisOffsets[i], AxisType(i), kAxisNames[i]));
        if (kinds & DIDFT_BUTTON)
            for (int i = 0; i < std::min(SDL_JoystickNumButtons(m_joystick), kMaxButtons); ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "Button %d", i);
                objects.push_back(Object(GUID_Button, DIJOFS_BUTTON(i), ObjectType(DIDFT_PSHBUTTON, i), name));
            }
        if (kinds & DIDFT_POV)
            for (int i = 0; i < std::min(SDL_JoystickNumHats(m_joystick), kMaxPovs); ++i)
                objects.push_back(Object(GUID_POV, DIJOFS_POV(i), ObjectType(DIDFT_POV, i), "Hat Switch"));
        for (const DIDEVICEOBJECTINSTANCE& o : objects)
            if (callback(&o, ref) == DIENUM_STOP) break;
        return DI_OK;
    }

    HRESULT CreateEffect(REFGUID type, const DIEFFECT* params, LPDIRECTINPUTEFFECT* effect, LPUNKNOWN) override {
        if (!effect) return DIERR_INVALIDPARAM;
        *effect = nullptr;
        if (!params) return DIERR_INVALIDPARAM;
        SDL_HapticEffect sdl;
        // Translated before the haptic device is opened, so bad parameters are reported as such
        // even without force feedback.
        if (!ToSdlEffect(type, *params, &sdl)) return DIERR_INVALIDPARAM;
        if (!OpenHaptic()) return DIERR_UNSUPPORTED;
        int id = -1;
        if (m_haptic->sdl) {
            SDL_HapticEffect rumble;
            // The exact effect is tried first, then a rumble. A refusal by SDL and a lack of
            // support both leave `id` negative.
            if (SDL_HapticEffectSupported(m_haptic->sdl, &sdl) == SDL_TRUE)
                id = SDL_HapticNewEffect(m_haptic->sdl, &sdl);
            else if (ToRumble(sdl, &rumble) && SDL_HapticEffectSupported(m_haptic->sdl, &rumble) == SDL_TRUE)
                id = SDL_HapticNewEffect(m_haptic->sdl, &rumble);
            if (id < 0) return DIERR_UNSUPPORTED;
        }
        *effect = new Effect(m_haptic, id, params->dwDuration, params->dwStartDelay);
        return DI_OK;
    }

protected:
    ~JoystickDevice() override {
        // The order matters: the watch goes first so that no new event is noted on a device being
        // destroyed, and the haptic share goes before the joystick it was opened from.
        SDL_DelEventWatch(WatchPresses, this);
        m_haptic.reset();
        SDL_JoystickClose(m_joystick);
    }
    bool CanAcquire() const override { return SDL_JoystickGetAttached(m_joystick) == SDL_TRUE; }
    // Presses from before the device was acquired must not show up in its first read.
    void OnAcquire() override { std::memset(m_pressed, 0, sizeof m_pressed); }
    void OnUnacquire() override { std::memset(m_pressed, 0, sizeof m_pressed); }

private:
    // SDL calls this for events of the whole process as they are queued, so it filters by type and
    // controller. The button number is checked before use as an index: SDL's is a byte and may
    // reach 255, past the 128 flags. SDL ignores a watch's return value.
    static int SDLCALL WatchPresses(void* self, SDL_Event* e) {
        auto* device = static_cast<JoystickDevice*>(self);
        if (e->type == SDL_JOYBUTTONDOWN && device->Acquired() && e->jbutton.button < kMaxButtons &&
            e->jbutton.which == SDL_JoystickInstanceID(device->m_joystick))
            device->m_pressed[e->jbutton.button] = 1;
        return 1;
    }

    int AxisCount() const { return std::min(SDL_JoystickNumAxes(m_joystick), kMaxAxes); }
    // The kind in the low byte, the object's number among its kind above it.
    static DWORD ObjectType(DWORD kind, int i) { return kind | (static_cast<DWORD>(i) << 8); }
    // Axis 2 gives DIDFT_ABSAXIS | 0x200, the ID that EnumObjects reports and SetProperty
    // compares.
    static DWORD AxisType(int i) { return ObjectType(DIDFT_ABSAXIS, i); }

    static DIDEVICEOBJECTINSTANCE Object(const GUID& type, DWORD ofs, DWORD dwType, const char* name) {
        DIDEVICEOBJECTINSTANCE o{};
        o.dwSize = sizeof o;
        o.guidType = type;
        o.dwOfs = ofs;
        o.dwType = dwType;
        std::snprintf(o.tszName, sizeof o.tszName, "%s", name);
        return o;
    }

    static LONG Scale(int raw, LONG lo, LONG hi) {
        // Raw -32768..32767 becomes 0..1. Raw 0 lies just above the middle: range 0..65535 gives
        // 32768, and range -1000..1000 gives 0 after rounding.
        const double t = (static_cast<double>(raw) + 32768.0) / 65535.0;
        return static_cast<LONG>(std::lround(lo + t * (static_cast<double>(hi) - lo)));
    }

    static DWORD Pov(Uint8 hat) {
        switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return 0xFFFFFFFFu;
        }
    }

    bool OpenHaptic() {
        // Success is kept for the device's life, failure is not, so the next CreateEffect tries
        // again.
        if (m_haptic) return true;
        if (SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(m_joystick) == SDL_TRUE) {
            if (SDL_Haptic* h = SDL_HapticOpenFromJoystick(m_joystick)) {
                m_haptic = std::make_shared<Haptic>();
                m_haptic->sdl = h;
                return true;
            }
        }
        // A real haptic device is preferred; simulation needs the Test() switch and is marked by a
        // null `sdl`.
        if (!Test().bSimulatedForceFeedback) return false;
        m_haptic = std::make_shared<Haptic>();
        return true;
    }

    SDL_Joystick* m_joystick;
    LONG m_min[kMaxAxes];
    LONG m_max[kMaxAxes];
    std::shared_ptr<Haptic> m_haptic;
    bool m_pressed[kMaxButtons];
};

}

// `instanceId` stays with a controller while it is attached, but opening needs its present place
// in SDL's list, hence the search. Null when it is absent, not listed or cannot be opened.
Device* CreateJoystickDevice(int instanceId) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) != instanceId || !IsListedJoystick(i)) continue;
        SDL_Joystick* j = SDL_JoystickOpen(i);
        return j ? new JoystickDevice(j) : nullptr;
    }
    return nullptr;
}

int SimulatedEffectCount() { return g_simulatedEffects; }

// Playing goes by the clock for these, so the count falls as effects run out, without a Stop.
int SimulatedEffectsPlaying() {
    int n = 0;
    for (const Effect* e : g_effects)
        if (e->Simulated() && e->Playing()) ++n;
    return n;
}

}
