#pragma once
// Scripted input for test runs: QZ_INPUT_SCRIPT names a file of input events, each injected at its
// frame as the SDL event (or virtual-controller change) a player's device would give, so the
// program sees exactly what real devices deliver. The format is in README.md ("Scripted input").
#include <string>
#include <vector>

namespace dinput {

struct ScriptEvent {
    enum Device { Key, Mouse, Controller };
    enum Kind { Button, MoveX, MoveY, Wheel, Axis, Hat };
    int frame = 0;
    Device device = Key;
    int controller = 0;  // 0..15 for controller events
    Kind kind = Button;
    int code = 0;  // scan code, mouse button 0..3, controller button, axis or hat number
    // Buttons 1 down, 0 up; movement in counts; wheel in notches; axis -32767..32767; hat SDL_HAT_*.
    int value = 0;
};

const int kMaxScriptControllers = 16;
const int kScriptControllerAxes = 8;
const int kScriptControllerButtons = 32;
const int kScriptControllerHats = 1;

// Reads script text: every bad line gives one message "name:line: text" in `errors` and is skipped.
void ParseInputScript(const std::string& text, const char* sourceName, std::vector<ScriptEvent>* events,
                      std::vector<std::string>* errors);
// Attaches the virtual controller of that number (0..15) when it is not attached yet; its product
// name is "Virtual controller N". False when SDL cannot attach it.
bool AttachScriptController(int controller);
// Detaches every virtual controller the scripts attached (for tests).
void DetachScriptControllers();
// Injects one event now.
void InjectScriptEvent(const ScriptEvent& event);
// Reads a script file (a Linux path), attaches the controllers it names and injects each event when
// the frame counter reaches its frame; replaces the script running before. Messages go to stderr
// and "!error.txt"; false when the file cannot be read.
bool StartInputScript(const char* path);
// StartInputScript with QZ_INPUT_SCRIPT, once per process (DirectInput8Create calls it).
void StartInputScriptFromEnvironment();

}
