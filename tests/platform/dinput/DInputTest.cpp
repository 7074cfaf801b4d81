/*
 * Exercises the DirectInput layer by injecting scripted key, mouse and controller events and
 * reading them back through the device interfaces. The fixture gives each test a fresh DirectInput
 * object and window, and resets the global test controls before and after, since forced failures
 * and attached controllers would otherwise carry over. A device needs its data format and
 * cooperative level, then any properties, then Acquire, before it can be read. Keyboard and mouse
 * tests pump the message queue between injecting and reading, while controllers are polled before
 * their state is fetched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dinput/DInput.h"
#include "platform/dinput/DInputTestControl.h"
#include "platform/dinput/InputScript.h"
#include "platform/win32/TestControl.h"
#include "platform/win32/Win32.h"
#include "support/PlatformTestSupport.h"

namespace {

LRESULT QuietProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hWnd, message, wParam, lParam);
}

// Takes messages off the queue until it is empty and drops them without dispatching. Tests call it
// after injecting, so that the reads that follow see the events.
void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// Fills in one event for direct injection. The frame is a fixed 1, as these events are handed over
// at once and not scheduled by a script.
dinput::ScriptEvent Event(dinput::ScriptEvent::Device device, dinput::ScriptEvent::Kind kind, int code, int value) {
    dinput::ScriptEvent e;
    e.frame = 1;
    e.device = device;
    e.kind = kind;
    e.code = code;
    e.value = value;
    return e;
}

// A DirectInput object and a window for the cooperative level.
struct DInputFixture : ::testing::Test {
    void SetUp() override {
        // Clears failure flags and other controls before anything is created, so that the object
        // below is made under default settings.
        dinput::ResetTestControls();
        // A window class can be registered only once per process under the same name, while SetUp
        // runs for every test. If registration fails, the flag stays false and the next test tries
        // again.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEX wc{};
            wc.lpfnWndProc = QuietProc;
            wc.lpszClassName = "DInputTestClass";
            registered = RegisterClassEx(&wc) != 0;
        }
        window = CreateWindowEx(0, "DInputTestClass", "DInput test", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, 1, 1,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        void* object = nullptr;
        ASSERT_EQ(
            DirectInput8Create(GetModuleHandle(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8, &object, nullptr),
            DI_OK);
        di = static_cast<IDirectInput8*>(object);
        // Drains the messages caused by creating the window, so each test starts with an empty
        // queue.
        Pump();
    }
    // Runs even when an assert in SetUp has failed, hence the check on di. The window is destroyed
    // after the DirectInput object is released, because devices were given it for their
    // cooperative level.
    void TearDown() override {
        if (di) di->Release();
        dinput::DetachScriptControllers();
        dinput::ResetTestControls();
        DestroyWindow(window);
        Pump();
    }

    // Creates a device with its format and an exclusive foreground level but leaves it unacquired,
    // so a test can still set properties such as the buffer size or check reads before Acquire.
    // Returns null if creation fails; the caller releases the device. It uses EXPECT because a
    // fatal assert cannot be used in a function that returns a value.
    IDirectInputDevice8* Open(REFGUID guid, const DIDATAFORMAT& format) {
        IDirectInputDevice8* device = nullptr;
        EXPECT_EQ(di->CreateDevice(guid, &device, nullptr), DI_OK);
        if (!device) return nullptr;
        EXPECT_EQ(device->SetDataFormat(&format), DI_OK);
        EXPECT_EQ(device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
        return device;
    }

    // Enumeration callback; ref is the vector to fill. The structure is copied because the pointer
    // is only good during the call, and continuing each time collects every device.
    static BOOL CollectDevice(const DIDEVICEINSTANCE* d, LPVOID ref) {
        static_cast<std::vector<DIDEVICEINSTANCE>*>(ref)->push_back(*d);
        return DIENUM_CONTINUE;
    }
    std::vector<DIDEVICEINSTANCE> Controllers() {
        std::vector<DIDEVICEINSTANCE> list;
        EXPECT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectDevice, &list, DIEDFL_ATTACHEDONLY), DI_OK);
        return list;
    }

    HWND window = nullptr;
    IDirectInput8* di = nullptr;
};

TEST_F(DInputFixture, CreationChecksItsArgumentsAndCanBeForcedToFail) {
    // Starts as null and is checked after each failed call, so a failure that still handed out a
    // pointer would show.
    void* object = nullptr;
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8, &object, nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(object, nullptr);
    dinput::Test().bFailCreate = true;
    EXPECT_TRUE(FAILED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8, &object, nullptr)));
    EXPECT_EQ(object, nullptr);
    // Must be cleared before the next part, which tests the keyboard failure alone on the object
    // made in SetUp. The keyboard flag stays set until TearDown resets it.
    dinput::Test().bFailCreate = false;
    dinput::Test().bFailKeyboard = true;
    IDirectInputDevice8* keyboard = nullptr;
    EXPECT_TRUE(FAILED(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)));
    EXPECT_EQ(keyboard, nullptr);
}

TEST_F(DInputFixture, DevicesCheckFormatAndCooperativeLevel) {
    IDirectInputDevice8* keyboard = nullptr;
    // Created directly and not through Open, which would already set the format and level whose
    // absence and refusal are tested here.
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM) << "no data format yet";
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    // Exclusive and non-exclusive contradict each other, so the combination is refused even with a
    // valid window.
    EXPECT_EQ(keyboard->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), E_HANDLE);
    EXPECT_EQ(keyboard->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    keyboard->Release();
}

TEST_F(DInputFixture, KeyboardStateFollowsKeysOnlyWhileAcquired) {
    IDirectInputDevice8* keyboard = Open(GUID_SysKeyboard, c_dfDIKeyboard);
    ASSERT_NE(keyboard, nullptr);
    // One byte per key, indexed by the same code the injected event carries; 0x80 means down and 0
    // means up.
    BYTE state[256];
    EXPECT_EQ(keyboard->GetDeviceState(sizeof state, state), DIERR_NOTACQUIRED);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    // The size must match the data format, so a 100-byte request is refused even though the device
    // is acquired.
    EXPECT_EQ(keyboard->GetDeviceState(100, state), DIERR_INVALIDPARAM);

    dinput::InjectScriptEvent(Event(dinput::ScriptEvent::Key, dinput::ScriptEvent::Button, 0x39, 1));
    dinput::InjectScriptEvent(Event(dinput::ScriptEvent::Key, dinput::ScriptEvent::Button, 0xCB, 1));
    Pump();
    ASSERT_EQ(keyboard->GetDeviceState(sizeof state, state), DI_OK);
    EXPECT_EQ(state[0x39], 0x80);
    EXPECT_EQ(state[0xCB], 0x80) << "extended keys keep their own scan code";
    EXPECT_EQ(state[0x1E], 0);

    // Only the first key is released. The second stays held, so that the loss of input below has a
    // pressed key to clear.
    dinput::InjectScriptEvent(Event(dinput::ScriptEvent::Key, dinput::ScriptEvent::Button, 0x39, 0));
    Pump();
    ASSERT_EQ(keyboard->GetDeviceState(sizeof state, state), DI_OK);
    EXPECT_EQ(state[0x39], 0);

    // After a loss, reads fail until the device is acquired again, and reacquiring starts from
    // released keys, not from the state before the loss.
    dinput::LoseInputForTest();
    EXPECT_EQ(keyboard->GetDeviceState(sizeof state, state), DIERR_INPUTLOST);
    EXPECT_EQ(keyboard->Acquire(), DI_OK);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof state, state), DI_OK);
    EXPECT_EQ(state[0xCB], 0) << "keys held at the loss read as released";
    keyboard->Release();
}

TEST_F(DInputFixture, MouseBuffersMovesWheelAndButtonsInDirectInputOrder) {
    IDirectInputDevice8* mouse = Open(GUID_SysMouse, c_dfDIMouse);
    ASSERT_NE(mouse, nullptr);
    DIPROPDWORD size{};
    // Size of the whole property, size of its header, object 0 and DIPH_DEVICE: the setting
    // applies to the device as a whole. It is made before Acquire, as the buffer size cannot be
    // changed on an acquired device.
    size.diph = {sizeof size, sizeof size.diph, 0, DIPH_DEVICE};
    size.dwData = 16;
    ASSERT_EQ(mouse->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
    DIDEVICEOBJECTDATA data[16];
    // Goes in as the room in the array and comes back as the number of events read, so it is set
    // again before each read.
    DWORD count = 16;
    EXPECT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DIERR_NOTACQUIRED);
    ASSERT_EQ(mouse->Acquire(), DI_OK);

    using E = dinput::ScriptEvent;
    dinput::InjectScriptEvent(Event(E::Mouse, E::MoveX, 0, 7));
    dinput::InjectScriptEvent(Event(E::Mouse, E::MoveY, 0, -3));
    // The script counts wheel notches, while the device reports multiples of WHEEL_DELTA: -2
    // notches arrive as -240.
    dinput::InjectScriptEvent(Event(E::Mouse, E::Wheel, 0, -2));
    dinput::InjectScriptEvent(Event(E::Mouse, E::Button, 1, 1));
    dinput::InjectScriptEvent(Event(E::Mouse, E::Button, 2, 1));
    dinput::InjectScriptEvent(Event(E::Mouse, E::Button, 1, 0));
    Pump();
    count = 16;
    ASSERT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DI_OK);
    const struct {
        DWORD ofs;
        LONG value;
    } expected[] = {{DIMOFS_X, 7},          {DIMOFS_Y, -3},         {DIMOFS_Z, -2 * WHEEL_DELTA},
                    {DIMOFS_BUTTON1, 0x80}, {DIMOFS_BUTTON2, 0x80}, {DIMOFS_BUTTON1, 0}};
    // The release of a button pressed in the same read comes with the next read.
    ASSERT_EQ(count, 5u);
    count = 16;
    ASSERT_EQ(mouse->GetDeviceData(sizeof data[0], data + 5, &count, 0), DI_OK);
    ASSERT_EQ(count, 1u);
    // The two reads left their events one after the other in data: entries 0 to 4 come from the
    // first read and entry 5, the delayed release, from the second.
    for (DWORD i = 0; i < 6; ++i) {
        EXPECT_EQ(data[i].dwOfs, expected[i].ofs) << i;
        // dwData is unsigned, so the cast brings back negative moves: -3 is stored as 0xFFFFFFFD.
        EXPECT_EQ(static_cast<LONG>(data[i].dwData), expected[i].value) << i;
        // Sequence numbers must keep rising across the two reads as well as within the first;
        // entry 0 has nothing before it to compare with.
        if (i) {
            EXPECT_GT(data[i].dwSequence, data[i - 1].dwSequence);
        }
    }
    count = 16;
    EXPECT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DI_OK);
    EXPECT_EQ(count, 0u) << "read events leave the buffer";
    mouse->Release();
}

TEST_F(DInputFixture, MouseBufferOverflowLosesTheNewestEventsAndSaysSo) {
    IDirectInputDevice8* mouse = Open(GUID_SysMouse, c_dfDIMouse);
    ASSERT_NE(mouse, nullptr);
    DIPROPDWORD size{};
    size.diph = {sizeof size, sizeof size.diph, 0, DIPH_DEVICE};
    // Room for two events against three moves of 1, 2 and 3: the first two are kept and the third
    // is dropped, so data[1] must hold 2.
    size.dwData = 2;
    ASSERT_EQ(mouse->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    for (int i = 1; i <= 3; ++i)
        dinput::InjectScriptEvent(Event(dinput::ScriptEvent::Mouse, dinput::ScriptEvent::MoveX, 0, i));
    Pump();
    // Larger than the device's buffer, so a count of 2 comes from the buffer limit and not from
    // the array.
    DIDEVICEOBJECTDATA data[4];
    DWORD count = 4;
    EXPECT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DI_BUFFEROVERFLOW);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(static_cast<LONG>(data[1].dwData), 2);
    count = 4;
    EXPECT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DI_OK) << "the overflow is reported once";

    dinput::LoseInputForTest();
    count = 4;
    EXPECT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DIERR_INPUTLOST);
    mouse->Release();
}

// A key, a mouse button or a controller button pressed and released between two reads (a tap shorter
// than a slow frame) reads as down at the first read and up at the next; a held one stays down.
TEST_F(DInputFixture, TapsBetweenTwoReadsReadDownOnceThenUp) {
    using E = dinput::ScriptEvent;
    IDirectInputDevice8* keyboard = Open(GUID_SysKeyboard, c_dfDIKeyboard);
    IDirectInputDevice8* mouse = Open(GUID_SysMouse, c_dfDIMouse);
    // The controller must be attached before Controllers is called, or the list is empty and at(0)
    // throws.
    ASSERT_TRUE(dinput::AttachScriptController(0));
    IDirectInputDevice8* pad = Open(Controllers().at(0).guidInstance, c_dfDIJoystick2);
    ASSERT_TRUE(keyboard && mouse && pad);
    DIPROPDWORD size{};
    size.diph = {sizeof size, sizeof size.diph, 0, DIPH_DEVICE};
    size.dwData = 16;
    ASSERT_EQ(mouse->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    ASSERT_EQ(pad->Acquire(), DI_OK);

    // Each read: Escape, the left mouse button (the buffered changes applied as a reader does) and
    // controller button 3 as the device reports them.
    struct Reading {
        bool key, click, button;
    };
    // Kept outside the lambda because buffered mouse data reports changes, not state: a read
    // without events means the button is still as it was.
    bool clickDown = false;
    const auto read = [&]() {
        BYTE keys[256];
        EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
        DIDEVICEOBJECTDATA data[16];
        DWORD count = 16;
        EXPECT_EQ(mouse->GetDeviceData(sizeof data[0], data, &count, 0), DI_OK);
        // A tap puts both a press and a release in the buffer, and they have to come out in
        // separate reads. If both came at once, the loop would end on the release and the tap
        // would be missed.
        EXPECT_LE(count, 1u) << "one change of the button per read";
        for (DWORD i = 0; i < count; ++i) clickDown = data[i].dwData == 0x80;
        EXPECT_EQ(pad->Poll(), DI_OK);
        DIJOYSTATE2 s;
        EXPECT_EQ(pad->GetDeviceState(sizeof s, &s), DI_OK);
        return Reading{keys[0x01] == 0x80, clickDown, s.rgbButtons[3] == 0x80};
    };
    // Sends the same change to all three devices; 1 presses and 0 releases.
    const auto press = [](int value) {
        dinput::InjectScriptEvent(Event(E::Key, E::Button, 0x01, value));
        dinput::InjectScriptEvent(Event(E::Mouse, E::Button, 0, value));
        dinput::InjectScriptEvent(Event(E::Controller, E::Button, 3, value));
    };

    // Press and release are both injected before any read, which makes this a tap. The first read
    // must show down and the second up, with no further events in between.
    press(1);
    press(0);
    Pump();
    Reading r = read();
    EXPECT_TRUE(r.key && r.click && r.button) << "a tap between two reads is seen";
    r = read();
    EXPECT_FALSE(r.key || r.click || r.button) << "and is up at the next read";

    press(1);
    Pump();
    r = read();
    EXPECT_TRUE(r.key && r.click && r.button);
    // Nothing was injected since the last read, so a device that turned every press into a single
    // reading would fail here.
    r = read();
    EXPECT_TRUE(r.key && r.click && r.button) << "a held button stays down";
    press(0);
    Pump();
    r = read();
    EXPECT_FALSE(r.key || r.click || r.button);
    keyboard->Release();
    mouse->Release();
    pad->Release();
}

// Receives copies of a device's objects. Collect is static because EnumObjects takes a plain
// function pointer, and ref carries the list to fill.
struct ObjectList {
    std::vector<DIDEVICEOBJECTINSTANCE> objects;
    static BOOL Collect(const DIDEVICEOBJECTINSTANCE* o, LPVOID ref) {
        static_cast<ObjectList*>(ref)->objects.push_back(*o);
        return DIENUM_CONTINUE;
    }
};

TEST_F(DInputFixture, VirtualControllerIsListedAndDrivesAxesSlidersButtonsAndHat) {
    EXPECT_TRUE(Controllers().empty()) << "a headless run lists no controller of the machine";
    ASSERT_TRUE(dinput::AttachScriptController(0));
    const std::vector<DIDEVICEINSTANCE> list = Controllers();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].tszProductName, "Virtual controller 0");

    IDirectInputDevice8* pad = Open(list[0].guidInstance, c_dfDIJoystick2);
    ASSERT_NE(pad, nullptr);
    ObjectList objects;
    ASSERT_EQ(pad->EnumObjects(ObjectList::Collect, &objects, DIDFT_ALL), DI_OK);
    int axes = 0, sliders = 0, buttons = 0, povs = 0;
    for (const DIDEVICEOBJECTINSTANCE& o : objects.objects) {
        if (o.dwType & DIDFT_AXIS) {
            ++axes;
            // Sliders are counted among the axes too, so the 8 axes expected below are 6 ordinary
            // ones and 2 sliders.
            if (o.guidType == GUID_Slider) ++sliders;
        }
        if (o.dwType & DIDFT_BUTTON) ++buttons;
        if (o.dwType & DIDFT_POV) ++povs;
    }
    EXPECT_EQ(axes, 8);
    EXPECT_EQ(sliders, 2);
    EXPECT_EQ(buttons, dinput::kScriptControllerButtons);
    EXPECT_EQ(povs, 1);

    // Only X gets the -1000..1000 range; Y keeps the default 0..65535.
    DIPROPRANGE range{};
    // Names the object by the id that enumeration returned. The first object listed has to be the
    // X axis, since lX is expected to follow this range.
    range.diph = {sizeof range, sizeof range.diph, objects.objects[0].dwType, DIPH_BYID};
    range.lMin = -1000;
    range.lMax = 1000;
    ASSERT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    // Slider 0 gets the same limits, this time named by its offset in the state structure, so both
    // ways of addressing an object are used. Only the header is rewritten; lMin and lMax keep
    // their values.
    range.diph = {sizeof range, sizeof range.diph, DIJOFS_SLIDER(0), DIPH_BYOFFSET};
    ASSERT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);

    DIJOYSTATE2 s;
    EXPECT_EQ(pad->Poll(), DIERR_NOTACQUIRED);
    ASSERT_EQ(pad->Acquire(), DI_OK);
    using E = dinput::ScriptEvent;
    // Axis values are signed and centred on 0. In the default range they land at value + 32768, so
    // -32767 on Y reads as 1 and an untouched axis as 32768. On X, 32767 reaches the upper limit
    // of 1000.
    dinput::InjectScriptEvent(Event(E::Controller, E::Axis, 0, 32767));
    dinput::InjectScriptEvent(Event(E::Controller, E::Axis, 1, -32767));
    // Axis 6 of the script is the first slider, which reads -1000 at this end of its range.
    dinput::InjectScriptEvent(Event(E::Controller, E::Axis, 6, -32767));
    dinput::InjectScriptEvent(Event(E::Controller, E::Button, 5, 1));
    dinput::InjectScriptEvent(Event(E::Controller, E::Hat, 0, 0x02 | 0x04));  // right and down
    ASSERT_EQ(pad->Poll(), DI_OK);
    ASSERT_EQ(pad->GetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.lX, 1000);
    EXPECT_EQ(s.lY, 1);
    EXPECT_EQ(s.rglSlider[0], -1000);
    EXPECT_EQ(s.lZ, 32768) << "an axis at rest sits in the middle of its range";
    EXPECT_EQ(s.rgbButtons[5], 0x80);
    EXPECT_EQ(s.rgbButtons[4], 0);
    // Hundredths of a degree clockwise from up: right is 9000 and down is 18000, so both together
    // give 13500. The second hat, which this controller lacks, reads as centred.
    EXPECT_EQ(s.rgdwPOV[0], 13500u);
    EXPECT_EQ(s.rgdwPOV[1], 0xFFFFFFFFu);
    pad->Release();
}

TEST_F(DInputFixture, EffectsNeedForceFeedbackAndFollowStartAndStop) {
    testsupport::ScopedTempDir dir;
    // Two effects in one file, so the enumeration below calls back twice when creation works.
    dir.Write("effects/ff/two.ffe",
              "effect push\ntype constant\nmagnitude 5000\nduration infinite\nend\n"
              "effect spring\ntype spring\ncoefficient 4000\nsaturation 9000\nend\n");
    ASSERT_TRUE(dinput::AttachScriptController(0));
    IDirectInputDevice8* pad = Open(Controllers().at(0).guidInstance, c_dfDIJoystick2);
    ASSERT_NE(pad, nullptr);

    // Context for the effect enumeration: the device to create on, the effects made so far and the
    // result of the latest creation. It does not release the effects; the test does that at its
    // end.
    struct Made {
        explicit Made(IDirectInputDevice8* device) : pad(device) {}
        IDirectInputDevice8* pad;
        std::vector<IDirectInputEffect*> effects;
        HRESULT last = DI_OK;
        static BOOL Create(LPCDIFILEEFFECT fe, LPVOID ref) {
            Made* m = static_cast<Made*>(ref);
            IDirectInputEffect* e = nullptr;
            m->last = m->pad->CreateEffect(fe->GuidEffect, fe->lpDiEffect, &e, nullptr);
            if (e) m->effects.push_back(e);
            // Stops at the first effect that cannot be created, leaving the error in last for the
            // test to check.
            return SUCCEEDED(m->last) ? DIENUM_CONTINUE : DIENUM_STOP;
        }
    };
    Made plain(pad);
    EXPECT_EQ(pad->EnumEffectsInFile("effects\\ff\\missing.ffe", Made::Create, &plain, 0), DIERR_NOTFOUND);
    // The path differs from the written one in case and separators and must still be found. The
    // call returns DI_OK although no effect could be made, because a callback that stops early is
    // not an error of the enumeration.
    ASSERT_EQ(pad->EnumEffectsInFile("EFFECTS\\FF\\two.ffe", Made::Create, &plain, DIFEF_MODIFYIFNEEDED), DI_OK);
    EXPECT_EQ(plain.last, DIERR_UNSUPPORTED) << "a controller without force feedback makes no effects";
    EXPECT_TRUE(plain.effects.empty());

    // Switched on while the device is already open, so the same pad that refused effects above
    // must now make them.
    dinput::Test().bSimulatedForceFeedback = true;
    Made made(pad);
    ASSERT_EQ(pad->EnumEffectsInFile("effects\\ff\\two.ffe", Made::Create, &made, DIFEF_MODIFYIFNEEDED), DI_OK);
    ASSERT_EQ(made.effects.size(), 2u);
    EXPECT_EQ(dinput::SimulatedEffectCount(), 2);
    // Starts at 1 so that the 0 expected below proves the call wrote a status; a created effect
    // does not play until it is started.
    DWORD status = 1;
    ASSERT_EQ(made.effects[1]->GetEffectStatus(&status), DI_OK);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(made.effects[1]->Start(INFINITE, 0), DI_OK);
    ASSERT_EQ(made.effects[1]->GetEffectStatus(&status), DI_OK);
    EXPECT_EQ(status, static_cast<DWORD>(DIEGES_PLAYING));
    // Two effects exist but only the second was started, so the number playing differs from the
    // number created.
    EXPECT_EQ(dinput::SimulatedEffectsPlaying(), 1);
    ASSERT_EQ(made.effects[1]->Stop(), DI_OK);
    EXPECT_EQ(dinput::SimulatedEffectsPlaying(), 0);

    DICONSTANTFORCE force{100};
    DIEFFECT wrong{};
    wrong.dwSize = sizeof wrong;
    wrong.cAxes = 1;
    // The size belongs to a periodic effect while the GUID below asks for a constant force, whose
    // parameters are a DICONSTANTFORCE. That mismatch must be refused and leave bad null.
    wrong.cbTypeSpecificParams = sizeof(DIPERIODIC);
    wrong.lpvTypeSpecificParams = &force;
    IDirectInputEffect* bad = nullptr;
    EXPECT_EQ(pad->CreateEffect(GUID_ConstantForce, &wrong, &bad, nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(bad, nullptr);

    for (IDirectInputEffect* e : made.effects) e->Release();
    // Releasing an effect has to remove it from the simulated device, so the count returns to 0
    // while the pad is still open.
    EXPECT_EQ(dinput::SimulatedEffectCount(), 0);
    pad->Release();
}

TEST_F(DInputFixture, ScriptInjectsEachEventAtItsFrame) {
    testsupport::ScopedTempDir dir;
    // Script lines carry absolute frame numbers, and the counter may have moved on already, so
    // they are built from the current frame. If it is 10, two events are due at 12 and one is at
    // 10, which counts as past.
    const int now = testcontrol::FrameNumber();
    dir.Write("input.txt", std::to_string(now + 2) + " key 0x1E down\n" + std::to_string(now + 2) +
                               " controller3 button2 down\n" + std::to_string(now) + " key 0x1F down  # past\n");
    ASSERT_TRUE(dinput::StartInputScript((dir.Path() / "input.txt").c_str()));
    // A missing script is reported as false and leaves the running one in place: its controller is
    // still listed below.
    EXPECT_FALSE(dinput::StartInputScript((dir.Path() / "missing.txt").c_str()));
    const std::vector<DIDEVICEINSTANCE> list = Controllers();
    ASSERT_EQ(list.size(), 1u) << "the script's controller is attached at once";
    EXPECT_STREQ(list[0].tszProductName, "Virtual controller 3");

    IDirectInputDevice8* keyboard = Open(GUID_SysKeyboard, c_dfDIKeyboard);
    IDirectInputDevice8* pad = Open(list[0].guidInstance, c_dfDIJoystick2);
    ASSERT_TRUE(keyboard && pad);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    ASSERT_EQ(pad->Acquire(), DI_OK);
    BYTE keys[256];
    DIJOYSTATE2 joy;
    // Moves to one frame before the events are due; the reads must still show the key and the
    // button up.
    testcontrol::AdvanceFrame();
    Pump();
    ASSERT_EQ(pad->Poll(), DI_OK);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
    ASSERT_EQ(pad->GetDeviceState(sizeof joy, &joy), DI_OK);
    EXPECT_EQ(keys[0x1E], 0);
    EXPECT_EQ(joy.rgbButtons[2], 0);
    // Now the frame is the one written in the script, so the key and the controller button must
    // both appear in the same frame.
    testcontrol::AdvanceFrame();
    Pump();
    ASSERT_EQ(pad->Poll(), DI_OK);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
    ASSERT_EQ(pad->GetDeviceState(sizeof joy, &joy), DI_OK);
    EXPECT_EQ(keys[0x1E], 0x80);
    EXPECT_EQ(keys[0x1F], 0) << "events of past frames are not replayed";
    EXPECT_EQ(joy.rgbButtons[2], 0x80);
    keyboard->Release();
    pad->Release();
}

}
