/*
 * Plays a text script of timed input as SDL input. StartInputScript parses the file into
 * `g_events`, sorted by frame, attaches the virtual controllers it names and registers
 * InjectDueEvents as a frame observer. Each observer call then hands the events that have come due
 * to InjectScriptEvent and moves `g_next` past them. Key and mouse events go into SDL's queue,
 * while controller events change the state of a virtual joystick held in `g_controllers`. Parsing,
 * attaching and injecting can also be called on their own.
 */
#include "platform/dinput/InputScript.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/dinput/DInputInternal.h"
#include "platform/win32/KeyTables.h"
#include "platform/win32/TestControl.h"
#include "platform/win32/Win32Internal.h"
#include "platform/win32/Words.h"

namespace dinput {
namespace {

const long kMaxFrame = 100000000;
const long kMaxMove = 10000;
const long kMaxNotches = 100;
const size_t kMaxScriptBytes = 4 << 20;

// Slot N holds the open handle of virtual controller N, or null. AttachScriptController fills it
// and DetachScriptControllers closes and clears it.
SDL_Joystick* g_controllers[kMaxScriptControllers] = {};
std::vector<ScriptEvent> g_events;
// Index of the next event to inject; relies on `g_events` being sorted by frame.
size_t g_next = 0;

struct Hat {
    const char* name;
    int value;
};
const Hat kHats[] = {{"centre", SDL_HAT_CENTERED},     {"up", SDL_HAT_UP},
                     {"right", SDL_HAT_RIGHT},         {"down", SDL_HAT_DOWN},
                     {"left", SDL_HAT_LEFT},           {"upright", SDL_HAT_RIGHTUP},
                     {"downright", SDL_HAT_RIGHTDOWN}, {"downleft", SDL_HAT_LEFTDOWN},
                     {"upleft", SDL_HAT_LEFTUP}};

// Decimal, or hexadecimal with "0x" where `hex` allows it.
bool WholeNumber(const std::string& word, long lo, long hi, long* out, bool hex = false) {
    // strtol would take an empty word as 0 and leave `end` on the terminator, which looks like
    // success.
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // A bare "0x" is not treated as hexadecimal and then fails as decimal at the x. The base is
    // given outright, so "010" is ten and not octal, while "0x1E" is read as 1E, thirty.
    const bool isHex = hex && word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const long v = std::strtol(isHex ? word.c_str() + 2 : word.c_str(), &end, isHex ? 16 : 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "button3" with prefix "button" and 0 <= 3 <= hi.
bool Numbered(const std::string& word, const char* prefix, long hi, int* out) {
    const size_t n = std::strlen(prefix);
    long v = 0;
    // The prefix test must come first: substr throws when the word is shorter than the prefix. For
    // "button12" and the prefix "button" it leaves "12".
    if (word.compare(0, n, prefix) != 0 || !WholeNumber(word.substr(n), 0, hi, &v) || word.size() == n) return false;
    *out = static_cast<int>(v);
    return true;
}

bool DownUp(const std::string& word, int* out) {
    if (word == "down")
        *out = 1;
    else if (word == "up")
        *out = 0;
    else
        return false;
    return true;
}

// One line into an event; the problem's text otherwise.
const char* ParseLine(const std::vector<std::string>& w, ScriptEvent* e) {
    long frame = 0;
    // The event may be partly filled when a problem is returned, so the caller has to discard it.
    if (w.size() != 4) return "expected: frame device code action";
    if (!WholeNumber(w[0], 1, kMaxFrame, &frame)) return "frame must be a whole number from 1";
    e->frame = static_cast<int>(frame);
    const std::string& device = w[1];
    const std::string& code = w[2];
    const std::string& action = w[3];
    if (device == "key") {
        long scan = 0;
        e->device = ScriptEvent::Key;
        e->kind = ScriptEvent::Button;
        if (!WholeNumber(code, 1, 255, &scan, true)) return "key code must be a scan code 1..255";
        // Zero is SDL_SCANCODE_UNKNOWN, so a key without an SDL counterpart is refused here and
        // not at injection.
        if (win32::SdlScancodeOfScanCode(static_cast<int>(scan)) == 0) return "no key has that scan code";
        e->code = static_cast<int>(scan);
        if (!DownUp(action, &e->value)) return "key action must be down or up";
        return nullptr;
    }
    if (device == "mouse") {
        long v = 0;
        e->device = ScriptEvent::Mouse;
        if (Numbered(code, "button", 3, &e->code)) {
            e->kind = ScriptEvent::Button;
            return DownUp(action, &e->value) ? nullptr : "mouse button action must be down or up";
        }
        if (code == "x" || code == "y") {
            e->kind = code == "x" ? ScriptEvent::MoveX : ScriptEvent::MoveY;
            if (!WholeNumber(action, -kMaxMove, kMaxMove, &v)) return "mouse movement must be -10000..10000";
            e->value = static_cast<int>(v);
            return nullptr;
        }
        if (code == "wheel") {
            e->kind = ScriptEvent::Wheel;
            if (!WholeNumber(action, -kMaxNotches, kMaxNotches, &v)) return "wheel notches must be -100..100";
            e->value = static_cast<int>(v);
            return nullptr;
        }
        return "mouse code must be button0..button3, x, y or wheel";
    }
    e->device = ScriptEvent::Controller;
    // A plain "controller" means number 0; Numbered would refuse it for want of digits.
    if (device == "controller")
        e->controller = 0;
    else if (!Numbered(device, "controller", kMaxScriptControllers - 1, &e->controller))
        return "device must be key, mouse or controller0..controller15";
    if (Numbered(code, "button", kScriptControllerButtons - 1, &e->code)) {
        e->kind = ScriptEvent::Button;
        return DownUp(action, &e->value) ? nullptr : "controller button action must be down or up";
    }
    if (Numbered(code, "axis", kScriptControllerAxes - 1, &e->code)) {
        e->kind = ScriptEvent::Axis;
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(action.c_str(), &end);
        // Written as a negated range test because strtod accepts "nan", for which both comparisons
        // are false.
        if (action.empty() || errno != 0 || *end != '\0' || !(v >= -1.0 && v <= 1.0))
            return "axis value must be a number -1..1";
        // 0.5 becomes 16383.5 and rounds to 16384; -1 becomes -32767, so the range is symmetric.
        e->value = static_cast<int>(std::lround(v * 32767.0));
        return nullptr;
    }
    if (Numbered(code, "hat", kScriptControllerHats - 1, &e->code)) {
        e->kind = ScriptEvent::Hat;
        for (const Hat& h : kHats)
            if (action == h.name) {
                e->value = h.value;
                return nullptr;
            }
        return "hat position must be centre, up, right, down, left, upright, downright, downleft or upleft";
    }
    return "controller code must be button0..button31, axis0..axis7 or hat0";
}

Uint32 MainWindowId() {
    SDL_Window* w = win32::SdlWindowOf(win32::MainWindow());
    return w ? SDL_GetWindowID(w) : 0;
}

// Compares with `<=`, so a jump in the frame number loses nothing: with events at 10 and 12, a
// call for 12 after one for 9 injects both, in order.
void InjectDueEvents(int frame) {
    while (g_next < g_events.size() && g_events[g_next].frame <= frame) InjectScriptEvent(g_events[g_next++]);
}

void Report(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    win32::AppendErrorLog(line.c_str());
}

}

// Appends to `events` and then sorts the whole vector, so earlier contents are merged with the new
// ones.
void ParseInputScript(const std::string& text, const char* sourceName, std::vector<ScriptEvent>* events,
                      std::vector<std::string>* errors) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Cut before splitting, so a remark at the end of a line does not count towards the four
        // words.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        const std::vector<std::string> w = win32::SplitWords(line, win32::EQuotes::Literal);
        if (w.empty()) continue;
        ScriptEvent e;
        if (const char* problem = ParseLine(w, &e)) {
            char message[512];
            std::snprintf(message, sizeof message, "%s:%d: %s", sourceName, lineNo, problem);
            errors->push_back(message);
            continue;
        }
        events->push_back(e);
    }
    // A stable sort keeps the script's order within a frame; otherwise a key's down and up in one
    // frame could swap.
    std::stable_sort(events->begin(), events->end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
}

bool AttachScriptController(int controller) {
    if (controller < 0 || controller >= kMaxScriptControllers) return false;
    // Repeated calls keep the same handle, which InjectScriptEvent relies on when it calls this
    // for each controller event.
    if (g_controllers[controller]) return true;
    if (!EnsureJoysticks()) return false;
    char name[64];
    std::snprintf(name, sizeof name, "Virtual controller %d", controller);
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_WHEEL;
    desc.naxes = kScriptControllerAxes;
    desc.nbuttons = kScriptControllerButtons;
    desc.nhats = kScriptControllerHats;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return false;
    // The index is a place in SDL's device list and can shift when devices come or go, so the
    // handle is opened at once and kept.
    g_controllers[controller] = SDL_JoystickOpen(index);
    return g_controllers[controller] != nullptr;
}

void DetachScriptControllers() {
    for (SDL_Joystick*& j : g_controllers) {
        if (!j) continue;
        // Detaching needs a device index, so the current one is looked up through the instance ID,
        // which stays the same while the device is attached.
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                SDL_JoystickDetachVirtual(i);
                // Detaching changes the list being walked.
                break;
            }
        SDL_JoystickClose(j);
        j = nullptr;
    }
}

void InjectScriptEvent(const ScriptEvent& e) {
    if (!win32::EnsureSdlVideo()) return;
    SDL_Event ev;
    std::memset(&ev, 0, sizeof ev);
    const Uint32 now = SDL_GetTicks();
    switch (e.device) {
    case ScriptEvent::Key: {
        const SDL_Scancode sc = static_cast<SDL_Scancode>(win32::SdlScancodeOfScanCode(e.code));
        ev.type = e.value ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.timestamp = now;
        ev.key.windowID = MainWindowId();
        ev.key.state = e.value ? SDL_PRESSED : SDL_RELEASED;
        ev.key.keysym.scancode = sc;
        ev.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        SDL_PushEvent(&ev);
        break;
    }
    case ScriptEvent::Mouse:
        if (e.kind == ScriptEvent::Button) {
            // DirectInput counts left, right, middle, but SDL numbers middle 2 and right 3, so the
            // script's number goes through this table.
            static const Uint8 kButtons[4] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1};
            ev.type = e.value ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            ev.button.timestamp = now;
            ev.button.windowID = MainWindowId();
            // The mask keeps a hand-built event with a larger code inside the table.
            ev.button.button = kButtons[e.code & 3];
            ev.button.state = e.value ? SDL_PRESSED : SDL_RELEASED;
            ev.button.clicks = 1;
        } else if (e.kind == ScriptEvent::Wheel) {
            ev.type = SDL_MOUSEWHEEL;
            ev.wheel.timestamp = now;
            ev.wheel.windowID = MainWindowId();
            ev.wheel.y = e.value;
            ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        } else {
            ev.type = SDL_MOUSEMOTION;
            ev.motion.timestamp = now;
            ev.motion.windowID = MainWindowId();
            // Just the relative movement is filled in; the absolute position stays 0.
            ev.motion.xrel = e.kind == ScriptEvent::MoveX ? e.value : 0;
            ev.motion.yrel = e.kind == ScriptEvent::MoveY ? e.value : 0;
        }
        SDL_PushEvent(&ev);
        break;
    case ScriptEvent::Controller: {
        // Attaches on demand, so an event can be injected without a script running. A number
        // outside 0..15 also ends here.
        if (!AttachScriptController(e.controller)) return;
        SDL_Joystick* j = g_controllers[e.controller];
        if (e.kind == ScriptEvent::Button)
            SDL_JoystickSetVirtualButton(j, e.code, static_cast<Uint8>(e.value));
        else if (e.kind == ScriptEvent::Axis)
            SDL_JoystickSetVirtualAxis(j, e.code, static_cast<Sint16>(e.value));
        else
            SDL_JoystickSetVirtualHat(j, e.code, static_cast<Uint8>(e.value));
        // The change is told now, as a real controller's driver tells each change: a press and a
        // release of the same frame are two changes, not none.
        SDL_JoystickUpdate();
        break;
    }
    }
}

bool StartInputScript(const char* path) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        Report(std::string("Input script could not be opened: ") + (path ? path : ""));
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < kMaxScriptBytes) text.append(chunk, n);
    std::fclose(f);
    std::vector<std::string> errors;
    // ParseInputScript appends, so the previous script's events have to go first.
    g_events.clear();
    ParseInputScript(text, path, &g_events, &errors);
    for (const std::string& e : errors) Report(e);
    // Controllers are attached before the program lists them, as a player's would be plugged in.
    for (const ScriptEvent& e : g_events)
        if (e.device == ScriptEvent::Controller && !AttachScriptController(e.controller))
            Report("Input script: a virtual controller could not be attached");
    // Events of frames already past are not replayed.
    g_next = 0;
    while (g_next < g_events.size() && g_events[g_next].frame <= testcontrol::FrameNumber()) ++g_next;
    // Comes last because the observer reads `g_events` and `g_next`, which must be ready by then.
    testcontrol::AddFrameObserver(InjectDueEvents);
    return true;
}

void StartInputScriptFromEnvironment() {
    static bool started = false;
    if (started) return;
    // Set before the attempt, so a missing variable or a failed start is not tried again.
    started = true;
    const char* path = std::getenv("QZ_INPUT_SCRIPT");
    if (path && *path) StartInputScript(path);
}

}
