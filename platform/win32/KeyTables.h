#pragma once
// The two fixed key tables of the layer: SDL scancodes to DirectInput scan codes (0-255) and SDL keys
// to Windows virtual-key codes. Keys whose meaning depends on the layout map by their position on a
// US keyboard, so both tables are keyed on the physical key.

namespace win32 {

// DirectInput scan code of an SDL scancode; 0 for a key DirectInput has no code for.
int ScanCodeOfSdlScancode(int sdlScancode);
// SDL scancode of a DirectInput scan code; 0 (unknown) for a code no key has.
int SdlScancodeOfScanCode(int scanCode);
// Virtual-key code of an SDL key event; 0 for a key with none.
int VirtualKeyOfSdlKey(int sdlKeycode, int sdlScancode);

}
