/*
 * Feeds text to the effect-file parser and the input-script parser and checks both what they
 * produce and what they report. Each parse call gets the text, a name that prefixes its messages,
 * a vector for results and a vector for errors written as name:line: message. Good input is
 * compared field by field, for effects after Fill has turned them into DirectInput structures. Bad
 * input is set among good lines, to show that an error costs only its own line. The sample test
 * goes through ReadEffectFile and needs the data directory that KESTRIN_DATA_DIR names at build
 * time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dinput/EffectFile.h"
#include "platform/dinput/InputScript.h"

namespace {

using dinput::FileEffect;
using dinput::ScriptEvent;

// The two effects cover different parameter blocks, periodic and condition. File times are in
// milliseconds and come out in microseconds, so duration 450 becomes 450000 and fade time 300
// becomes 300000; gain, phase and direction pass through unscaled.
TEST(EffectFile, ReadsEveryFieldIntoTheEffectParameters) {
    std::vector<FileEffect> effects;
    std::vector<std::string> errors;
    // The text also exercises the line reader: a comment, a blank line, a leading tab, and two
    // spaces inside a name that comes back as "big shake" with one.
    dinput::ParseEffectText(
        "# a comment\n\n"
        "effect big  shake\n\ttype sine\nduration 450\ngain 8000\ndelay 100\n"
        "magnitude -5000\nperiod 60\nphase 9000\noffset 200\naxes 2\ndirection 18000\n"
        "envelope 8000 10 0 300\nend\n"
        "effect pull\ntype spring\ncoefficient -4000\nsaturation 9000\ndeadband 50\nend\n",
        "t.ffe", &effects, &errors);
    // The streamed message is evaluated only when the check fails, that is when errors has an
    // element, so front() is valid there.
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_STREQ(effects[0].name, "big shake");
    EXPECT_TRUE(effects[0].type == GUID_Sine);
    FileEffect::Params p;
    effects[0].Fill(&p);
    EXPECT_EQ(p.effect.dwDuration, 450000u);
    EXPECT_EQ(p.effect.dwGain, 8000u);
    EXPECT_EQ(p.effect.dwStartDelay, 100000u);
    EXPECT_EQ(p.effect.cAxes, 2u);
    EXPECT_EQ(p.effect.rglDirection[0], 18000);
    // The parameters come as an untyped pointer, so the size is asserted before the cast: it is
    // what tells which structure lies behind it.
    ASSERT_EQ(p.effect.cbTypeSpecificParams, sizeof(DIPERIODIC));
    const auto* wave = static_cast<const DIPERIODIC*>(p.effect.lpvTypeSpecificParams);
    // The file says -5000, but DirectInput's magnitude is unsigned, so the sign is dropped.
    EXPECT_EQ(wave->dwMagnitude, 5000u);
    EXPECT_EQ(wave->dwPeriod, 60000u);
    EXPECT_EQ(wave->dwPhase, 9000u);
    EXPECT_EQ(wave->lOffset, 200);
    ASSERT_NE(p.effect.lpEnvelope, nullptr);
    EXPECT_EQ(p.effect.lpEnvelope->dwFadeTime, 300000u);

    // The same Params object is filled again on purpose: the null envelope below shows that
    // nothing of the first effect's envelope remains.
    effects[1].Fill(&p);
    // No duration line means the effect runs until it is stopped.
    EXPECT_EQ(p.effect.dwDuration, static_cast<DWORD>(INFINITE));
    EXPECT_EQ(p.effect.lpEnvelope, nullptr);
    ASSERT_EQ(p.effect.cbTypeSpecificParams, sizeof(DICONDITION));
    const auto* spring = static_cast<const DICONDITION*>(p.effect.lpvTypeSpecificParams);
    // The file gives one coefficient and one saturation; the negative side of the first and the
    // positive side of the second are read here.
    EXPECT_EQ(spring->lNegativeCoefficient, -4000);
    EXPECT_EQ(spring->dwPositiveSaturation, 9000u);
    EXPECT_EQ(spring->lDeadBand, 50);
}

TEST(EffectFile, ReportsEachBadLineAndCarriesOn) {
    // One character past the limit. The string has a name because the table keeps only its c_str()
    // pointer, which must stay valid through the loop.
    const std::string tooLong(dinput::kMaxEffectFileLine + 1, 'x');
    const struct {
        const char* body;  // lines inside one constant effect
        // Only the part after the "bad.ffe:4: " prefix.
        const char* message;
    } cases[] = {
        {"magnitude 10001", "value 10001 outside -10000..10000"},
        {"magnitude 12x", "not a whole number"},
        {"duration", "a number is missing"},
        {"period 0", "value 0 outside 1..60000"},
        {"axes 3", "value 3 outside 1..2"},
        {"colour red", "unknown keyword"},
        {"type wobble", "unknown effect type"},
        {"envelope 1 2 3", "envelope needs attack level, attack time, fade level and fade time"},
        {tooLong.c_str(), "line too long, skipped"},
    };
    for (const auto& c : cases) {
        std::vector<FileEffect> effects;
        std::vector<std::string> errors;
        const std::string text = std::string("effect e\ntype constant\nmagnitude 7\n") + c.body + "\nend\n";
        dinput::ParseEffectText(text, "bad.ffe", &effects, &errors);
        ASSERT_EQ(errors.size(), 1u) << c.body;
        EXPECT_EQ(errors[0], std::string("bad.ffe:4: ") + c.message);
        ASSERT_EQ(effects.size(), 1u) << "the effect survives its bad line";
        EXPECT_EQ(effects[0].constant.lMagnitude, 7);
    }
}

TEST(EffectFile, DropsUntypedEffectsAndKeepsToTheFileLimit) {
    std::vector<FileEffect> effects;
    std::vector<std::string> errors;
    dinput::ParseEffectText("magnitude 5\neffect nothing\nmagnitude 5\nend\neffect open\ntype constant\n", "f.ffe",
                            &effects, &errors);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "f.ffe:1: line outside an effect");
    EXPECT_EQ(errors[1], "f.ffe:4: effect without a type is dropped");
    EXPECT_EQ(errors[2], "f.ffe:6: \"end\" missing at the end of the file");
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_STREQ(effects[0].name, "open");

    // Three effects over the limit give one error in total, not one for each surplus effect.
    std::string many;
    for (int i = 0; i < dinput::kMaxEffectsPerFile + 3; ++i)
        many += "effect e" + std::to_string(i) + "\ntype sine\nend\n";
    // Emptied so that the counts below can come only from the second parse.
    effects.clear();
    errors.clear();
    dinput::ParseEffectText(many, "many.ffe", &effects, &errors);
    EXPECT_EQ(effects.size(), static_cast<size_t>(dinput::kMaxEffectsPerFile));
    EXPECT_EQ(errors.size(), 1u);
}

// The expected count catches a file that parses without errors but yields fewer or more effects
// than it should.
TEST(EffectFile, SampleEffectsReadCleanly) {
    const struct {
        const char* file;
        size_t effects;
    } samples[] = {{"slizg.ffe", 1}, {"zwir.ffe", 2}, {"spring.ffe", 1},
                   {"hit0.ffe", 1},  {"hit1.ffe", 1}, {"hitbig.ffe", 2}};
    for (const auto& sample : samples) {
        std::vector<FileEffect> effects;
        std::vector<std::string> errors;
        const std::string path = std::string(KESTRIN_DATA_DIR) + "/effects/ff/" + sample.file;
        ASSERT_TRUE(dinput::ReadEffectFile(path.c_str(), &effects, &errors)) << path;
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(effects.size(), sample.effects) << sample.file;
    }
}

// The line for frame 300 is written first and expected last: events are ordered by frame, and
// those of the same frame keep the order of the text, as the four at 130 show.
TEST(InputScript, ReadsEveryDeviceInFrameOrder) {
    std::vector<ScriptEvent> events;
    std::vector<std::string> errors;
    dinput::ParseInputScript(
        "# start the race\n"
        "300 key 0x39 down   # space\n"
        "120 key 200 up\n"
        "130 mouse button3 down\n"
        "130 mouse x -25\n"
        "130 mouse y 40\n"
        "130 mouse wheel 2\n"
        "140 controller button31 down\n"
        "140 controller7 axis6 -1\n"
        "140 controller2 axis0 0.5\n"
        "140 controller0 hat0 upleft\n",
        "s.txt", &events, &errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(events.size(), 10u);
    // Down is stored as 1 and up as 0, and "controller" without a number means controller 0. Axis
    // values are scaled by 32767 and rounded, so -1 gives -32767 and 0.5, which is 16383.5, gives
    // 16384. The hat's "upleft" is two direction bits joined.
    const struct {
        int frame;
        ScriptEvent::Device device;
        int controller;
        ScriptEvent::Kind kind;
        int code;
        int value;
    } expected[] = {
        {120, ScriptEvent::Key, 0, ScriptEvent::Button, 200, 0},
        {130, ScriptEvent::Mouse, 0, ScriptEvent::Button, 3, 1},
        {130, ScriptEvent::Mouse, 0, ScriptEvent::MoveX, 0, -25},
        {130, ScriptEvent::Mouse, 0, ScriptEvent::MoveY, 0, 40},
        {130, ScriptEvent::Mouse, 0, ScriptEvent::Wheel, 0, 2},
        {140, ScriptEvent::Controller, 0, ScriptEvent::Button, 31, 1},
        {140, ScriptEvent::Controller, 7, ScriptEvent::Axis, 6, -32767},
        {140, ScriptEvent::Controller, 2, ScriptEvent::Axis, 0, 16384},
        {140, ScriptEvent::Controller, 0, ScriptEvent::Hat, 0, 0x01 | 0x08},
        {300, ScriptEvent::Key, 0, ScriptEvent::Button, 0x39, 1},
    };
    // Indexing expected by events.size() is valid only because the size was asserted to be 10, the
    // number of rows.
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].frame, expected[i].frame) << i;
        EXPECT_EQ(events[i].device, expected[i].device) << i;
        EXPECT_EQ(events[i].controller, expected[i].controller) << i;
        EXPECT_EQ(events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(events[i].code, expected[i].code) << i;
        EXPECT_EQ(events[i].value, expected[i].value) << i;
    }
}

// Several rows sit just past a limit: key 256, button4, movement 10001, controller16, button32.
// Scan code 0x84 is 132, inside 1..255, and still fails because a second check asks whether a key
// has that code.
TEST(InputScript, ReportsBadLinesWithTheirNumbers) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"10 key 57", "expected: frame device code action"},
        {"0 key 57 down", "frame must be a whole number from 1"},
        {"x1 key 57 down", "frame must be a whole number from 1"},
        {"10 key 256 down", "key code must be a scan code 1..255"},
        {"10 key 0x84 down", "no key has that scan code"},
        {"10 key 57 pressed", "key action must be down or up"},
        {"10 mouse button4 down", "mouse code must be button0..button3, x, y or wheel"},
        {"10 mouse x 10001", "mouse movement must be -10000..10000"},
        {"10 mouse wheel 1.5", "wheel notches must be -100..100"},
        {"10 joystick button0 down", "device must be key, mouse or controller0..controller15"},
        {"10 controller16 button0 down", "device must be key, mouse or controller0..controller15"},
        {"10 controller button32 down", "controller code must be button0..button31, axis0..axis7 or hat0"},
        {"10 controller axis0 1.5", "axis value must be a number -1..1"},
        {"10 controller hat0 north",
         "hat position must be centre, up, right, down, left, upright, downright, downleft or upleft"},
    };
    for (const auto& c : cases) {
        std::vector<ScriptEvent> events;
        std::vector<std::string> errors;
        // The bad line is the second of three, which gives the 2 in the expected prefix; the good
        // lines around it account for the two events that must remain.
        dinput::ParseInputScript(std::string("5 key 1 down\n") + c.line + "\n6 key 1 up\n", "bad.txt", &events,
                                 &errors);
        ASSERT_EQ(errors.size(), 1u) << c.line;
        EXPECT_EQ(errors[0], std::string("bad.txt:2: ") + c.message);
        EXPECT_EQ(events.size(), 2u) << "the good lines around it stay";
    }
}

}
