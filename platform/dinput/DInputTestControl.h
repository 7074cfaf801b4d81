#pragma once
// Test control of the DirectInput layer: forced failures of the calls the system's code handles,
// and force feedback on controllers without a haptic device (the virtual ones of tests).

namespace dinput {

struct TestControls {
    bool bFailCreate = false;       // DirectInput8Create fails
    bool bFailKeyboard = false;     // creating the system keyboard fails
    bool bFailMouse = false;        // creating the system mouse fails
    // Controllers without a haptic device accept effects and play them on a clock of their own
    // (start, stop, status), so effect handling can be tested without force-feedback hardware.
    bool bSimulatedForceFeedback = false;
};

TestControls& Test();
void ResetTestControls();
// Every foreground device loses its acquisition, as when its window loses the focus.
void LoseInputForTest();
// Effects alive on the simulated force feedback, and how many of them play now.
int SimulatedEffectCount();
int SimulatedEffectsPlaying();

}
