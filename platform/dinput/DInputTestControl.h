#pragma once
// Test control of the DirectInput layer: forced failures of the calls the system's code handles,
// and force feedback on controllers without a haptic device (the virtual ones of tests). Tests set
// the fields; whole-program runs the QZ_* variables, read at the first use.

namespace dinput {

struct TestControls {
    bool bFailCreate = false;    // QZ_FAIL_DINPUT=1: DirectInput8Create fails
    bool bFailKeyboard = false;  // QZ_FAIL_KEYBOARD=1: creating the system keyboard fails
    bool bFailMouse = false;     // QZ_FAIL_MOUSE=1: creating the system mouse fails
    // QZ_SIMULATED_FORCE_FEEDBACK=1: controllers without a haptic device accept effects and play
    // them on a clock of their own (start, stop, status), so effect handling can be tested without
    // force-feedback hardware.
    bool bSimulatedForceFeedback = false;
};

TestControls& Test();
// Back to the defaults and the environment.
void ResetTestControls();
// Every foreground device loses its acquisition, as when its window loses the focus.
void LoseInputForTest();
// Effects alive on the simulated force feedback, and how many of them play now.
int SimulatedEffectCount();
int SimulatedEffectsPlaying();

}
