#pragma once
// DirectInput and the game controllers: the program's DirectInput object, the listing and choice of
// a controller, its poll on the input timer and its force-feedback effects.
#include <cstdint>

#include "platform/dinput/DInput.h"

const int MAX_INPUT_DEVICES = 8;
const int MAX_FF_EFFECTS = 10;
const int NUM_FF_GROUPS = 10;
// A group entry that ends the group.
const int32_t FF_GROUP_END = 10;
const int FF_GROUP_SPRING = 2;
const int DEVICE_NAME_SIZE = 259;
const int JOY_BUTTONS = 128;

struct strInputDevice {
    IDirectInputDevice8* pDevice;
    BYTE bHasSlider;
    char szProductName[DEVICE_NAME_SIZE];
};

class EInput {
public:
    EInput();

    void Create();
    void Release();
    const char* GetDeviceName(int index) const;
    void SelectDevice(int index);
    void LoadEffects();
    void Poll();
    void PlayHitEffect(bool big);
    void StartSurfaceEffect(int group);
    void StopSurfaceEffect();
    void KeepSpringEffect(float unused);
    void StopEffectGroup(int group);
    void ReleaseEffects();
    // A controller is selected: the game reads steering and pedals only then.
    bool IsDeviceSelected() const { return m_iSelectedDevice >= 0 && m_iSelectedDevice < m_iDeviceCount; }

    BYTE m_Buttons[JOY_BUTTONS];
    IDirectInputEffect* m_pEffects[MAX_FF_EFFECTS];
    int32_t m_iEffectCount;
    int32_t m_EffectGroups[NUM_FF_GROUPS][MAX_FF_EFFECTS];
    int32_t m_iLoadingGroup;
    int32_t m_iLoadingCount;
    strInputDevice m_Devices[MAX_INPUT_DEVICES];
    int32_t m_iSelectedDevice;
    float m_fSteering;
    float m_fPedals;
    int32_t m_iDeviceCount;
    int32_t m_iSurfaceEffect;

private:
    static BOOL EnumDeviceCallback(const DIDEVICEINSTANCE* instance, LPVOID ref);
    static BOOL EnumObjectCallback(const DIDEVICEOBJECTINSTANCE* object, LPVOID ref);
    static BOOL EnumEffectCallback(LPCDIFILEEFFECT effect, LPVOID ref);
    IDirectInputEffect* SpringEffect() const;
    void StartEffectGroup(int group, DWORD iterations);
};

extern IDirectInput8* g_pDirectInput;
extern EInput Input;
