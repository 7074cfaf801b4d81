/*
 * Checks how commands are bound to keys, how bindings and options are stored in save/keys.cfg, and
 * how the keyboard is polled. Two helpers build the file byte by byte, so a test can damage one
 * field at a known offset and see what LoadCfg makes of it. The file tests run in a scratch
 * folder, the polling tests on a test keyboard fed with key events. CmdMgr, Settings, Player and
 * the steering values are global, so tests set the values they depend on and several put the key
 * state back at their end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "InputFixture.h"
#include "core/Camera.h"
#include "core/CommandMgr.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "core/TextMgr.h"
#include "game/GameOptions.h"
#include "game/Player.h"

namespace {

// Stores the value with its lowest byte first, whatever the byte order of the machine: 388 is
// 0x184 and becomes 84 01 00 00. It overwrites in place, so the string must already reach offset +
// 4.
void PutInt(std::string* bytes, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Copies the bits of the float into an integer, so it is stored in the same byte order and without
// rounding.
void PutFloat(std::string* bytes, size_t offset, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutInt(bytes, offset, v);
}

// A full file with a different value in every field.
std::string FullKeysCfg() {
    // Sized in full at once because the helpers do not make the string grow.
    std::string b(KEYS_CFG_SIZE, '\0');
    // A command takes 8 bytes, 4 for each of its two keys. The remainder keeps each code below
    // NUM_KEY_CODES, so loading accepts it and the file can come back unchanged.
    for (int c = 0; c < NUM_COMMANDS; ++c) {
        PutInt(&b, c * 8, static_cast<uint32_t>((c * 5 + 1) % NUM_KEY_CODES));
        PutInt(&b, c * 8 + 4, static_cast<uint32_t>((c * 11 + 7) % NUM_KEY_CODES));
    }
    // The options follow the 388 commands: 388 * 8 = 3104. Flags take one byte and numbers four,
    // without padding, so many numbers lie at odd offsets. The last one starts at 3144 and ends at
    // 3148.
    b[3104] = 1;
    PutFloat(&b, 3105, 0.35f);
    b[3109] = 0;
    b[3110] = 1;
    b[3111] = 0;
    PutFloat(&b, 3112, 0.25f);
    PutFloat(&b, 3116, 0.75f);
    PutFloat(&b, 3120, 1.4f);
    b[3124] = 1;
    b[3125] = 0;
    PutInt(&b, 3126, 2);
    PutFloat(&b, 3130, 0.0f);
    b[3134] = 0;
    PutFloat(&b, 3135, 0.3f);
    PutFloat(&b, 3139, 0.9f);
    b[3143] = 1;
    PutFloat(&b, 3144, 0.6f);
    return b;
}

struct KeysCfgFixture : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    void SetUp() override {
        // Writing a file creates the save folder, without which SaveCfg cannot open its own file.
        dir.Write("save/.keep", "");
        Console.ClearOutput();
        // The bindings outlive a test, so each test here starts again from the defaults.
        CmdMgr.SetDefaultConfig();
    }
};

TEST_F(KeysCfgFixture, RoundTripKeepsEveryByte) {
    const std::string original = FullKeysCfg();
    dir.Write("save/keys.cfg", original);
    CmdMgr.LoadCfg();
    // Command 2 was given 2 * 5 + 1 = 11 and 2 * 11 + 7 = 29.
    EXPECT_EQ(CmdMgr.m_Bindings[2][0], 11);
    EXPECT_EQ(CmdMgr.m_Bindings[2][1], 29);
    EXPECT_TRUE(Settings.MouseInvert);
    EXPECT_FLOAT_EQ(Settings.MouseSensitivity, 0.35f);
    EXPECT_FALSE(Settings.MusicOn);
    EXPECT_FLOAT_EQ(SoundMgr.GetMusicVolume(), 0.25f) << "the music volume is applied";
    EXPECT_FLOAT_EQ(Camera.GetGamma(), 1.4f);
    EXPECT_TRUE(Player.m_bShowMap);
    EXPECT_EQ(Player.m_iCamera, 2);
    EXPECT_FALSE(GearboxAuto);
    EXPECT_FLOAT_EQ(SteeringReturn, 0.9f);
    EXPECT_TRUE(PanelGauges);
    EXPECT_FLOAT_EQ(SteeringLinearity, 0.6f);

    // The file is emptied first, so the bytes compared below can come from nothing but SaveCfg.
    dir.Write("save/keys.cfg", "");
    CmdMgr.SaveCfg();
    const std::string saved = dir.Read("save/keys.cfg");
    ASSERT_EQ(saved.size(), static_cast<size_t>(KEYS_CFG_SIZE));
    EXPECT_TRUE(saved == original);
}

// The game's option flags missing from a short file take their initial values (no minimap, the
// digital panel, the automatic gearbox), not "on".
TEST_F(KeysCfgFixture, ShortFileSetsGammaOneAndTheOptionsInitialFlagsAndKeepsLaterFloats) {
    std::string bytes = FullKeysCfg();
    bytes[3134] = 0;
    // Cuts the file just before gamma. The bindings, mouse settings and volumes remain; gamma and
    // the fields after it are gone.
    bytes.resize(KEYS_CFG_GAMMA_OFFSET);
    dir.Write("save/keys.cfg", bytes);
    // Each value set from here on differs from the one a full file or a reset would give, so a
    // value that was kept can be told from one that was replaced.
    Camera.SetGamma(1.7f);
    Player.m_bShowMap = Player.m_bLookBack = true;
    GearboxAuto = false;
    PanelGauges = true;
    Player.m_iCamera = 3;
    SteeringSpeed = 0.123f;
    SteeringLinearity = 0.4f;
    CmdMgr.LoadCfg();
    EXPECT_FLOAT_EQ(Camera.GetGamma(), 1.0f);
    EXPECT_FALSE(Player.m_bShowMap);
    EXPECT_FALSE(Player.m_bLookBack);
    EXPECT_TRUE(GearboxAuto);
    EXPECT_FALSE(PanelGauges);
    // The camera number is kept like the steering values, while the flags above go back to their
    // initial states.
    EXPECT_EQ(Player.m_iCamera, 3);
    EXPECT_FLOAT_EQ(SteeringSpeed, 0.123f);
    EXPECT_FLOAT_EQ(SteeringLinearity, 0.4f);
    EXPECT_FLOAT_EQ(Settings.SoundVolume, 0.75f) << "what the file holds is read";
}

TEST_F(KeysCfgFixture, BadValuesAreUnboundOrKeptAndLinearityIsClamped) {
    std::string bytes = FullKeysCfg();
    // Valid codes run from 0 to 387, so 388 is the first one past the end. The next line sets all
    // bits, which is -1 when read as a signed number. Both must become 0, the code for unbound.
    PutInt(&bytes, 3 * 8, 388);
    PutInt(&bytes, 3 * 8 + 4, 0xFFFFFFFFu);
    // A camera number out of range is ignored and the current one stays, whereas the three
    // steering values below are pulled back to the nearest end of 0..1.
    PutInt(&bytes, 3126, 7);
    PutFloat(&bytes, 3144, 1.5f);
    PutFloat(&bytes, 3135, -2.0f);
    PutFloat(&bytes, 3139, 40.0f);
    dir.Write("save/keys.cfg", bytes);
    Player.m_iCamera = 1;
    CmdMgr.LoadCfg();
    EXPECT_FLOAT_EQ(SteeringSpeed, 0.0f);
    EXPECT_FLOAT_EQ(SteeringReturn, 1.0f);
    EXPECT_EQ(CmdMgr.m_Bindings[3][0], 0);
    EXPECT_EQ(CmdMgr.m_Bindings[3][1], 0);
    EXPECT_EQ(Player.m_iCamera, 1);
    EXPECT_FLOAT_EQ(SteeringLinearity, 1.0f);
    // With all keys down except code 0, command 3 can be inactive only if both its bindings are 0.
    std::memset(CmdMgr.m_KeyState, 1, sizeof CmdMgr.m_KeyState);
    CmdMgr.m_KeyState[0] = 0;
    EXPECT_FALSE(CmdMgr.IsCommandActive(3));
    // The key state is global, so the keys are released again for the tests that follow.
    std::memset(CmdMgr.m_KeyState, 0, sizeof CmdMgr.m_KeyState);
}

// Volumes and the mouse sensitivity come from sliders of 0..1; a stored value outside is clamped when
// read, so it is neither used nor written back.
TEST_F(KeysCfgFixture, VolumesAndMouseSensitivityAreClampedToTheirRange) {
    struct Case {
        float stored, read;
    };
    // One value above the range, one below, one inside and one exactly at the upper end, which
    // must stay as it is.
    const Case cases[] = {{1e30f, 1.0f}, {-5.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        std::string bytes = FullKeysCfg();
        PutFloat(&bytes, 3105, c.stored);
        PutFloat(&bytes, 3112, c.stored);
        PutFloat(&bytes, 3116, c.stored);
        dir.Write("save/keys.cfg", bytes);
        CmdMgr.LoadCfg();
        EXPECT_FLOAT_EQ(Settings.MouseSensitivity, c.read) << c.stored;
        EXPECT_FLOAT_EQ(Settings.MusicVolume, c.read) << c.stored;
        EXPECT_FLOAT_EQ(Settings.SoundVolume, c.read) << c.stored;
        CmdMgr.SaveCfg();
        float saved = 0.0f;
        // 3116 is the offset of the sound volume. The string returned by Read lives until the end
        // of this statement, so its bytes are copied out here and no pointer to them is kept.
        std::memcpy(&saved, dir.Read("save/keys.cfg").data() + 3116, 4);
        EXPECT_FLOAT_EQ(saved, c.read) << c.stored;
    }
}

TEST_F(KeysCfgFixture, MissingFileGivesDefaultsAndLeavesTheOptions) {
    // One default is removed and one binding is added that has no default. The load must restore
    // the first and clear the second.
    CmdMgr.m_Bindings[3][1] = 0;
    CmdMgr.m_Bindings[100][0] = 30;
    // Lies outside the 0..1 that a load clamps to, so finding it unchanged shows that the options
    // were not touched.
    Settings.MouseSensitivity = 2.25f;
    CmdMgr.LoadCfg();
    const struct {
        int command, key1, key2;
    } defaults[] = {{3, 0, 200}, {4, 0, 208},  {5, 0, 0},    {8, 257, 46}, {11, 1, 0},  {19, 256, 28},
                    {25, 0, 44}, {33, 63, 50}, {36, 62, 49}, {39, 57, 0},  {41, 26, 0}, {100, 0, 0}};
    for (const auto& d : defaults) {
        EXPECT_EQ(CmdMgr.m_Bindings[d.command][0], d.key1) << d.command;
        EXPECT_EQ(CmdMgr.m_Bindings[d.command][1], d.key2) << d.command;
    }
    EXPECT_FLOAT_EQ(Settings.MouseSensitivity, 2.25f);
}

TEST_F(KeysCfgFixture, FailedSaveIsPrinted) {
    // Without the folder the file cannot be created, which makes the save fail.
    std::filesystem::remove_all(dir.Path() / "save");
    CmdMgr.SaveCfg();
    // The newest message stands in the last console line.
    EXPECT_STREQ(Console.GetLine(CONSOLE_LINES - 1), "Could not save save\\keys.cfg");
}

TEST_F(KeysCfgFixture, KeyNamesComeFromTheTextTable) {
    dir.Write("names.txt",
              ">CMDA Key A\n>CMDQ Key Q\n>CMDNum5 Pad 5\n>CMDMButton1 Right button\n>CMDJButton Wheel button\n");
    TextMgr.Load("names.txt");
    // The names are looked up in the text table during this call, so the table has to be loaded
    // first.
    CmdMgr.SetDefaultConfig();
    EXPECT_STREQ(CmdMgr.m_KeyNames[30], "Key A");
    EXPECT_STREQ(CmdMgr.m_KeyNames[16], "Key Q");
    EXPECT_STREQ(CmdMgr.m_KeyNames[76], "Pad 5");
    EXPECT_STREQ(CmdMgr.m_KeyNames[257], "Right button");
    // Wheel buttons share one text, with the button's number added: the code less 260, so 265 is
    // button 5 and 387 is button 127.
    EXPECT_STREQ(CmdMgr.m_KeyNames[265], "Wheel button 5");
    EXPECT_STREQ(CmdMgr.m_KeyNames[387], "Wheel button 127");
    EXPECT_STREQ(CmdMgr.m_KeyNames[2], "") << "digits have no name";
    EXPECT_STREQ(CmdMgr.m_KeyNames[259], "");
    EXPECT_STREQ(CmdMgr.m_KeyNames[48], TextMgr.GetText(">CMDB")) << "a missing key gives the missing-key text";
    // Back to the table the program loaded at its start.
    TextMgr.Load((std::filesystem::path(Console.GetStartDirectory()) / "scripts" / "text_keys.txt").c_str());
}

TEST(CommandMgr, CommandsFollowEveryKindOfKeyCode) {
    CmdMgr.SetDefaultConfig();
    // Binds a wheel button in the first slot and, on the next line, a keyboard key in the second
    // slot of the last command, as the cases need both.
    CmdMgr.m_Bindings[50][0] = 265;
    CmdMgr.m_Bindings[387][1] = 57;
    const struct {
        int code;
        int command;
    } cases[] = {{200, 3}, {46, 8}, {257, 8}, {256, 19}, {28, 19}, {265, 50}, {57, 387}};
    for (const auto& c : cases) {
        // One key is down at a time, so a command that becomes active can owe it to that code
        // alone.
        std::memset(CmdMgr.m_KeyState, 0, sizeof CmdMgr.m_KeyState);
        EXPECT_FALSE(CmdMgr.IsCommandActive(c.command)) << c.code;
        CmdMgr.m_KeyState[c.code] = 1;
        EXPECT_TRUE(CmdMgr.IsCommandActive(c.command)) << c.code;
    }
    std::memset(CmdMgr.m_KeyState, 1, sizeof CmdMgr.m_KeyState);
    // Unbound slots hold code 0, so that entry has to stay up or an unbound command would count as
    // pressed.
    CmdMgr.m_KeyState[0] = 0;
    EXPECT_FALSE(CmdMgr.IsCommandActive(5)) << "an unbound command is never active";
    // Numbers on both sides of 0..387 are answered with false, even with the keys held down.
    for (int command : {-1, -388, 388, 1000}) EXPECT_FALSE(CmdMgr.IsCommandActive(command)) << command;
    std::memset(CmdMgr.m_KeyState, 0, sizeof CmdMgr.m_KeyState);
    // This test has no fixture to reset the bindings, so it undoes its own changes.
    CmdMgr.SetDefaultConfig();
}

struct KeyboardFixture : testsupport::InputFixture {
    void SetUp() override {
        InputFixture::SetUp();
        // The keyboard is created from g_pDirectInput, so Input.Create has to succeed first. A
        // failed ASSERT in SetUp also keeps the test body from running.
        Input.Create();
        ASSERT_NE(g_pDirectInput, nullptr);
        ASSERT_EQ(CmdMgr.CreateKeyboard(window), S_OK);
        CmdMgr.SetDefaultConfig();
    }
};

TEST_F(KeyboardFixture, PollReadsTheKeyboardAndConfirmsTheStartAfterFrame210) {
    // 0xC8 is 200, the up arrow, which is the default second key of command 3.
    Key(0xC8, true);
    Pump();
    MainGame.m_iLicznik = 210;
    CmdMgr.Poll();
    EXPECT_TRUE(CmdMgr.IsCommandActive(3));
    EXPECT_FALSE(MainGame.m_bAnyKeyPressed);
    // The key is still held from before. The limit is strict: a poll at frame 210 leaves the flag
    // alone and one at 211 sets it.
    MainGame.m_iLicznik = 211;
    CmdMgr.Poll();
    EXPECT_TRUE(MainGame.m_bAnyKeyPressed);
    Key(0xC8, false);
    Pump();
    CmdMgr.Poll();
    EXPECT_FALSE(CmdMgr.IsCommandActive(3));
}

TEST_F(KeyboardFixture, EscapeReadsUpWhileTheKeyboardCannotBeRead) {
    // Escape is code 1, bound to command 11. 0xCB is the left arrow, which drives command 20.
    Key(0x01, true);
    Key(0xCB, true);
    Pump();
    CmdMgr.Poll();
    EXPECT_TRUE(CmdMgr.IsCommandActive(11));
    EXPECT_TRUE(CmdMgr.IsCommandActive(20));
    // From here the device cannot be read. Poll then clears Escape by itself and leaves the rest
    // of the key table as it was.
    dinput::LoseInputForTest();
    CmdMgr.Poll();
    EXPECT_FALSE(CmdMgr.IsCommandActive(11));
    EXPECT_TRUE(CmdMgr.IsCommandActive(20)) << "other keys keep their last polled state";
    FocusMgr.m_bOnFocus = false;
    // Set by hand after the poll above cleared it. Without focus Poll returns before that step, so
    // the value must survive.
    CmdMgr.m_KeyState[1] = 1;
    CmdMgr.Poll();
    EXPECT_EQ(CmdMgr.m_KeyState[1], 1) << "nothing happens while the device is not usable";
}

TEST_F(KeyboardFixture, KeyboardFailuresArePrinted) {
    dinput::Test().bFailKeyboard = true;
    EXPECT_TRUE(FAILED(CmdMgr.CreateKeyboard(window)));
    EXPECT_STREQ(Console.GetLine(CONSOLE_LINES - 1), "CreateDevice(keyboard) failed!");
    EXPECT_FALSE(CmdMgr.m_bKeyboardAcquired);
    // Creation works again, so the next failure comes from the null window, one step later in the
    // setup.
    dinput::Test().bFailKeyboard = false;
    EXPECT_TRUE(FAILED(CmdMgr.CreateKeyboard(nullptr)));
    EXPECT_STREQ(Console.GetLine(CONSOLE_LINES - 1), "keyboard SetCooperativeLevel failed");
    EXPECT_FALSE(CmdMgr.m_bKeyboardAcquired);
}

}
