#pragma once
// Commands and their key bindings: every input device writes into one key-state array, and the game
// asks whether a command is active. Also the key names, the default bindings and "save\keys.cfg".
#include <cstdint>

#include "platform/dinput/DInput.h"
#include "platform/win32/Win32Types.h"

// Key codes: 0..255 keyboard scan codes, 256..258 mouse buttons 0..2, 260..387 controller buttons.
const int NUM_KEY_CODES = 388;
const int NUM_COMMANDS = 388;
const int KEY_NAME_SIZE = 64;
const int KEY_MOUSE_BUTTON0 = 256;
const int KEY_JOY_BUTTON0 = 260;
const int NUM_JOY_BUTTONS = 128;
// "save\keys.cfg": the bindings, then the options.
const int KEYS_CFG_SIZE = 3148;
const int KEYS_CFG_GAMMA_OFFSET = 3120;

class CCommandMgr {
public:
    virtual ~CCommandMgr() = default;

    // True while key 1 or key 2 of the command is down.
    bool IsCommandActive(int command) const;
    // The keyboard poll of the input timer.
    void Poll();
    void SetDefaultConfig();
    void LoadCfg();
    void SaveCfg();
    HRESULT CreateKeyboard(HWND hWnd);
    void ReleaseKeyboard();

    IDirectInputDevice8* m_pKeyboard = nullptr;
    BYTE m_KeyState[NUM_KEY_CODES] = {};
    char m_KeyNames[NUM_KEY_CODES][KEY_NAME_SIZE] = {};
    int32_t m_Bindings[NUM_COMMANDS][2] = {};
    bool m_bKeyboardAcquired = false;
};

// The mouse's button byte 0..3; false for other numbers.
bool GetMouseButtonState(int button);

extern CCommandMgr CmdMgr;
