/*
 * Turns key states into commands and keeps the player's options on disk. CreateKeyboard opens the
 * DirectInput device, Poll copies its state into m_KeyState, and IsCommandActive looks up a
 * command's two bound codes there. LoadCfg and SaveCfg move the bindings, settings, gamma and game
 * options through one binary file. Its fields carry no tags, so both functions have to agree on
 * the order and width of each field.
 */
#include "core/CommandMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/FocusMgr.h"
#include "core/Helpers.h"
#include "core/Input.h"
#include "core/Mouse.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "core/TextMgr.h"
#include "game/GameServices.h"
#include "platform/win32/Win32Files.h"

namespace {

const char* const kKeysCfg = "save\\keys.cfg";
const int kEscape = 1;
const int kKeyboardKeys = 256;
const BYTE kKeyDownBit = 0x80;
const int32_t kStartKeyFrame = 210;

struct KeyName {
    int code;
    const char* key;
};

// The named codes besides the letters; every other code keeps an empty name.
const KeyName kKeyNames[] = {
    {42, ">CMDLeftShift"},      {54, ">CMDRightShift"},    {56, ">CMDAlt"},         {57, ">CMDSpace"},
    {28, ">CMDEnter"},          {82, ">CMDNum0"},          {79, ">CMDNum1"},        {80, ">CMDNum2"},
    {81, ">CMDNum3"},           {75, ">CMDNum4"},          {76, ">CMDNum5"},        {77, ">CMDNum6"},
    {71, ">CMDNum7"},           {72, ">CMDNum8"},          {73, ">CMDNum9"},        {200, ">CMDUpArrow"},
    {208, ">CMDDownArrow"},     {203, ">CMDLeftArrow"},    {205, ">CMDRightArrow"}, {211, ">CMDDelete"},
    {210, ">CMDInsert"},        {83, ">CMDNumDel"},        {156, ">CMDNumEnter"},   {78, ">CMDNumPlus"},
    {74, ">CMDNumMinus"},       {14, ">CMDBackSpace"},     {51, ">CMDComma"},       {52, ">CMDDot"},
    {53, ">CMDSlash"},          {39, ">CMDSemicolon"},     {40, ">CMDApostrophe"},  {26, ">CMDSqBracketLeft"},
    {27, ">CMDSqBracketRight"}, {43, ">CMDBackSlash"},     {12, ">CMDMinus"},       {13, ">CMDEquals"},
    {29, ">CMDLeftControl"},    {157, ">CMDRightControl"}, {256, ">CMDMButton0"},   {257, ">CMDMButton1"},
    {258, ">CMDMButton2"},
};

// Scan codes of the letters A..Z (the keyboard's rows, not the alphabet, set them).
const int kLetterCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                              49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

struct DefaultBinding {
    int command;
    int32_t key1;
    int32_t key2;
};

// Commands absent here end up with no key, since SetDefaultConfig zeroes the bindings first. A 0
// is an empty slot: {8, 257, 46} puts command 8 on mouse button 1 or C, and {10, 41, 0} leaves the
// second slot free.
const DefaultBinding kDefaultBindings[] = {
    {3, 0, 200},  {4, 0, 208},  {8, 257, 46},  {10, 41, 0},  {11, 1, 0},   {12, 68, 0},  {13, 66, 0},
    {15, 209, 0}, {16, 201, 0}, {19, 256, 28}, {20, 203, 0}, {21, 205, 0}, {22, 199, 0}, {23, 207, 0},
    {24, 30, 0},  {25, 0, 44},  {33, 63, 50},  {34, 64, 48}, {35, 19, 0},  {36, 62, 49}, {37, 28, 0},
    {38, 35, 0},  {39, 57, 0},  {40, 27, 0},   {41, 26, 0},
};

bool ValidKeyCode(int32_t code) { return code >= 0 && code < NUM_KEY_CODES; }

// A float of the file replaces the value only when it is a number.
void ReadFiniteFloat(FILE* f, float* value) {
    float v = *value;
    ReadInt32(f, &v);
    if (std::isfinite(v)) *value = v;
}

// A value of the file brought into its range (the menu's sliders give 0..1).
void ReadFloatIn(FILE* f, float* value, float lo, float hi) {
    // The finite check has to come first, because std::clamp hands a NaN back unchanged. A stored
    // 1.5 in a 0..1 field becomes 1.0.
    ReadFiniteFloat(f, value);
    *value = std::clamp(*value, lo, hi);
}

// A boolean past the end of a short file reads as `missing`: true for the settings, the initial value
// for the game's options.
bool ReadFlag(FILE* f, bool missing = true) {
    bool v = missing;
    ReadBool(f, &v);
    return v;
}

}

// Code 0 passes ValidKeyCode, so an empty slot stays inactive only while m_KeyState[0] is not 1.
// The comparison is with exactly 1: a device that wrote another non-zero value would not count as
// pressed.
bool CCommandMgr::IsCommandActive(int command) const {
    if (command < 0 || command >= NUM_COMMANDS) return false;
    const int32_t key1 = m_Bindings[command][0];
    const int32_t key2 = m_Bindings[command][1];
    if (ValidKeyCode(key1) && m_KeyState[key1] == 1) return true;
    return ValidKeyCode(key2) && m_KeyState[key2] == 1;
}

void CCommandMgr::Poll() {
    if (!FocusMgr.m_bOnFocus) return;
    // Escape is cleared before the device is tried, so it reads as up when the keyboard cannot be
    // read, whereas the other codes keep their last state.
    m_KeyState[kEscape] = 0;
    if (!m_pKeyboard || !m_bKeyboardAcquired) return;
    BYTE state[kKeyboardKeys];
    if (FAILED(m_pKeyboard->GetDeviceState(sizeof state, state))) return;
    bool anyDown = false;
    for (int code = 0; code < kKeyboardKeys; ++code) {
        m_KeyState[code] = (state[code] & kKeyDownBit) ? 1 : 0;
        anyDown = anyDown || m_KeyState[code];
    }
    // Any keyboard key confirms the start, bound or not, from level frame 211 on.
    if (anyDown && GameLevelFrame() > kStartKeyFrame && !GameStartConfirmed()) GameConfirmStart();
}

// The names are copied from TextMgr during the call, so its texts must be loaded first. Letter 0
// makes ">CMDA" and fills code 30; controller button 0 fills code 260.
void CCommandMgr::SetDefaultConfig() {
    std::memset(m_KeyNames, 0, sizeof m_KeyNames);
    for (int letter = 0; letter < 26; ++letter) {
        char key[8];
        std::snprintf(key, sizeof key, ">CMD%c", 'A' + letter);
        BoundedCopy(m_KeyNames[kLetterCodes[letter]], KEY_NAME_SIZE, TextMgr.GetText(key));
    }
    for (const KeyName& k : kKeyNames) BoundedCopy(m_KeyNames[k.code], KEY_NAME_SIZE, TextMgr.GetText(k.key));
    const char* button = TextMgr.GetText(">CMDJButton");
    for (int n = 0; n < NUM_JOY_BUTTONS; ++n)
        std::snprintf(m_KeyNames[KEY_JOY_BUTTON0 + n], KEY_NAME_SIZE, "%s %i", button, n);

    std::memset(m_Bindings, 0, sizeof m_Bindings);
    for (const DefaultBinding& b : kDefaultBindings) {
        m_Bindings[b.command][0] = b.key1;
        m_Bindings[b.command][1] = b.key2;
    }
}

void CCommandMgr::LoadCfg() {
    FILE* f = FileOpen(kKeysCfg, "rb");
    if (!f) {
        SetDefaultConfig();
        return;
    }
    for (int command = 0; command < NUM_COMMANDS; ++command)
        for (int k = 0; k < 2; ++k) {
            // The slot's present code seeds the read. A code outside 0..387, such as 400, becomes
            // 0, so what is stored here can index m_KeyState.
            int32_t code = m_Bindings[command][k];
            ReadInt32(f, &code);
            m_Bindings[command][k] = ValidKeyCode(code) ? code : 0;
        }
    Settings.MouseInvert = ReadFlag(f);
    ReadFloatIn(f, &Settings.MouseSensitivity, 0.0f, 1.0f);
    Settings.MusicOn = ReadFlag(f);
    Settings.sound = ReadFlag(f);
    Settings.KeysFlag = ReadFlag(f);
    ReadFloatIn(f, &Settings.MusicVolume, 0.0f, 1.0f);
    ReadFloatIn(f, &Settings.SoundVolume, 0.0f, 1.0f);
    float gamma = 1.0f;
    ReadFiniteFloat(f, &gamma);
    Camera.SetGamma(gamma);
    // Past the end of a short file the flags take their initial values; the camera and the
    // steering values stay as they are.
    strGameKeyOptions game = GameKeyOptions();
    game.bShowMap = ReadFlag(f, false);
    game.bLookBack = ReadFlag(f, false);
    ReadInt32(f, &game.iCamera);
    // These four bytes are read and dropped to keep the later fields in place; SaveCfg writes a
    // zero there.
    float ignored = 0.0f;
    ReadInt32(f, &ignored);
    game.bGearboxAuto = ReadFlag(f, GEARBOX_AUTO_INITIAL);
    ReadFiniteFloat(f, &game.fSteeringSpeed);
    ReadFiniteFloat(f, &game.fSteeringReturn);
    game.bPanelGauges = ReadFlag(f, PANEL_GAUGES_INITIAL);
    ReadFiniteFloat(f, &game.fSteeringLinearity);
    GameSetKeyOptions(game);
    std::fclose(f);

    SoundMgr.Music_SetVolume(Settings.MusicVolume);
    if (Settings.MusicOn)
        SoundMgr.Music_Resume();
    else
        SoundMgr.Music_Pause();
}

// The bindings take 388 * 2 * 4 = 3104 bytes and the settings another 16, which puts the gamma at
// KEYS_CFG_GAMMA_OFFSET, 3120. A field added before it would shift everything behind it.
void CCommandMgr::SaveCfg() {
    char* bytes = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&bytes, &size);
    if (!f) {
        Console.Print("Key bindings could not be saved");
        return;
    }
    for (int command = 0; command < NUM_COMMANDS; ++command)
        for (int k = 0; k < 2; ++k) WriteInt32(f, &m_Bindings[command][k]);
    WriteBool(f, Settings.MouseInvert);
    WriteInt32(f, &Settings.MouseSensitivity);
    WriteBool(f, Settings.MusicOn);
    WriteBool(f, Settings.sound);
    WriteBool(f, Settings.KeysFlag);
    WriteInt32(f, &Settings.MusicVolume);
    WriteInt32(f, &Settings.SoundVolume);
    const float gamma = Camera.GetGamma();
    WriteInt32(f, &gamma);
    const strGameKeyOptions game = GameKeyOptions();
    WriteBool(f, game.bShowMap);
    WriteBool(f, game.bLookBack);
    WriteInt32(f, &game.iCamera);
    const float zero = 0.0f;
    WriteInt32(f, &zero);
    WriteBool(f, game.bGearboxAuto);
    WriteInt32(f, &game.fSteeringSpeed);
    WriteInt32(f, &game.fSteeringReturn);
    WriteBool(f, game.bPanelGauges);
    WriteInt32(f, &game.fSteeringLinearity);
    // The memory stream's pointer and size are final once it is closed, so the write has to follow
    // fclose. The buffer belongs to this function and is freed whether or not the write succeeds.
    std::fclose(f);
    if (!WriteFileAtomically(kKeysCfg, bytes, size)) Console.Print_ss("Could not save ", kKeysCfg);
    std::free(bytes);
}

HRESULT CCommandMgr::CreateKeyboard(HWND hWnd) {
    if (!g_pDirectInput) return S_OK;
    ReleaseKeyboard();
    HRESULT hr = g_pDirectInput->CreateDevice(GUID_SysKeyboard, &m_pKeyboard, nullptr);
    if (FAILED(hr)) {
        m_pKeyboard = nullptr;
        Console.Print("CreateDevice(keyboard) failed!");
        return hr;
    }
    // DirectInput needs the data format and cooperative level before Acquire. If a step fails, the
    // device is held until ReleaseKeyboard, but m_bKeyboardAcquired stays false and keeps Poll
    // from reading it.
    hr = m_pKeyboard->SetDataFormat(&c_dfDIKeyboard);
    if (FAILED(hr)) {
        Console.Print("keyboard SetDataFormat failed");
        return hr;
    }
    hr = m_pKeyboard->SetCooperativeLevel(hWnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    if (FAILED(hr)) {
        Console.Print("keyboard SetCooperativeLevel failed");
        return hr;
    }
    hr = m_pKeyboard->Acquire();
    if (FAILED(hr)) return hr;
    m_bKeyboardAcquired = true;
    return S_OK;
}

// Clearing the pointer makes a repeated call harmless. CreateKeyboard calls this first so that a
// second creation does not leak the old device.
void CCommandMgr::ReleaseKeyboard() {
    m_bKeyboardAcquired = false;
    if (!m_pKeyboard) return;
    m_pKeyboard->Unacquire();
    m_pKeyboard->Release();
    m_pKeyboard = nullptr;
}

bool GetMouseButtonState(int button) {
    if (button < 0 || button >= MOUSE_BUTTONS) return false;
    return Mouse.m_State.buttons[button] != 0;
}
