// A whole race on the launch race of "worlds\1do2.w" (race 4, the shortest sample route with a finish,
// about 1.6 km, without traffic): the program runs in this process with a driver that steers along the
// route's bezier path, and the driver's keys become a scripted input file that the program replays
// headless on the fixed frame clock, taking screenshots at the countdown, mid-race in the chase view
// and at the end.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/D3DMain.h"
#include "game/ProfileMgr.h"
#include "support/ProfileWriter.h"
#include "support/RaceRun.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const int kRace = 4;
const int kFrameMs = 50;
const int kMaxFrames = 4000;
// The sample road is 16 wide: the truck's centre keeps half a truck inside its edge, passing the
// power-ups that would take its grip on the side.
const float kMostOffRoute = 6.5f;
// The only display mode: the launcher then offers no size and the settings keep theirs.
const char kDisplayModes[] = "320x240";
const char kSettings[] = "screenwidth 320\nscreenheight 240\nStartMenu 0\nOstatniaTrasa 4\nUpdateRuchMgr 0\n";

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ReadProfile(const fs::path& p, strProfile* out) {
    const std::string bytes = ReadFile(p);
    return DecodeProfileFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

// A career's fifth truck with its engine fully upgraded: quick enough for the checkpoints' 0.07 s per
// unit of route from a standing start.
strProfile Career() {
    strProfile career = testsupport::RaceProfile();
    career.bOwned[4] = 1;
    career.iTrucksOwned = 2;
    career.iCurrentTruck = 4;
    career.Trucks[4].iEngineLevel = 3;
    return career;
}

// The drawing both runs share, at its cheapest (no shadows, no post-processing: a third of the frame
// time of the defaults), written as the graphics options save it.
void WriteCheapVideoConfig(const fs::path& p) {
    unsigned char b[VIDEO_CONFIG_SIZE] = {};
    b[0] = static_cast<unsigned char>(VIDEO_CONFIG_VERSION);
    const int kDrawNotImportant = 4 + 1, kSingleSkyLight = 4 + 8, kFlag13 = 4 + 9, kFlag14 = 4 + 10;
    for (int at : {kDrawNotImportant, kSingleSkyLight, kFlag13, kFlag14}) b[at] = 1;
    b[33] = b[34] = 1;  // pixel shader 3.0 and its passes
    fs::create_directories(p / "save");
    std::ofstream(p / "save" / "video.cfg", std::ios::binary).write(reinterpret_cast<const char*>(b), sizeof b);
}

void PrepareData(const fs::path& p) {
    fs::copy(KESTRIN_DATA_DIR, p, fs::copy_options::recursive);
    std::ofstream(p / "qz.cfg") << kSettings;
    // The sky's first phase is drawn at random and the rain follows it, changing the road's grip: the
    // race is held in the clear phase so that both runs of it drive on the same road.
    std::ofstream(p / "scripts" / "pogoda_testu.txt") << "NieboSetFaza 0\n";
    std::ofstream(p / "worlds" / "1do2.w", std::ios::app)
        << "\nmesh prefabs\\trucks\\truck0.x\nname level_start\nxpos 0\nypos -50\nzpos 0\ninvisible_in_game 1\n"
           "action_general_opt 1 0\naction_run_script scripts\\pogoda_testu.txt\n";
    testsupport::WriteProfileFile(p, 0, Career());
    WriteCheapVideoConfig(p);
}

struct Drive {
    std::string script;
    int endFrame = 0;
    float offRoute = 0;
    double reached = 0;
    std::string ending;  // the console line that ended the race
};

// The program run in this process in the data copy at `where`, the route driver at the keys.
void DriveInProcess(const fs::path& where, Drive* out) {
    PrepareData(where);
    const fs::path back = fs::current_path();
    fs::current_path(where);
    Console.SetStartDirectory(where.c_str());
    setenv("QZ_DISPLAY_MODES", kDisplayModes, 1);
    racerun::ProgramRace run;
    const bool ran = run.Run(kFrameMs, kMaxFrames, ("drive" + where.parent_path().filename().string()).c_str());
    out->script = run.Script();
    out->endFrame = run.EndFrame();
    out->offRoute = run.MostOffRoute();
    out->reached = run.RouteReached();
    fs::current_path(back);
    ASSERT_TRUE(ran);
    ASSERT_NE(out->endFrame, 0) << "no end of the race; truck at route distance " << out->reached;
    const std::string log = ReadFile(where / "!console.txt");
    const size_t end = std::min(log.find("Race finished: "), log.find("Race failed"));
    ASSERT_NE(end, std::string::npos) << log;
    out->ending = log.substr(end, log.find('\n', end) - end);
}

// The driver steers by the route's bezier path alone and keeps the truck in the middle of the road,
// where the checkpoint gates stand, quick enough for every gate to the finish; its keys are the
// program's scripted input.
TEST(Race, TheRouteDriverKeepsTheTruckOnTheRoadAndFinishesTheRace) {
    testsupport::ScopedWorkDir dir;
    Drive d;
    ASSERT_NO_FATAL_FAILURE(DriveInProcess(dir.Path() / "drive", &d));
    EXPECT_LT(d.offRoute, kMostOffRoute);
    EXPECT_EQ(d.ending.rfind("Race finished: ", 0), 0u) << d.ending << " at route distance " << d.reached;
    for (const char* line : {"key 28 down", "key 200 down", "key 203 down", "key 205 down", "key 46 down"})
        EXPECT_NE(d.script.find(line), std::string::npos) << line << " in\n" << d.script.substr(0, 400);
}

// The program runs the driver's keys and drives the same race to the same end: both runs are the
// same program on the same frame clock with the same input, frame for frame.
TEST(Race, TheProgramReplaysTheDrivenRaceToTheSameEndAndKeepsItsResult) {
    testsupport::ScopedWorkDir dir;
    const fs::path race = dir.Path() / "race";
    Drive d;
    ASSERT_NO_FATAL_FAILURE(DriveInProcess(dir.Path() / "drive", &d));
    PrepareData(race);
    strProfile before;
    ASSERT_TRUE(ReadProfile(race / "save" / "0.prf", &before));
    const std::string& script = d.script;
    const int endFrame = d.endFrame;
    const std::string& ending = d.ending;
    std::ofstream(race / "keys.txt") << script;

    const int countdown = racerun::kStartKeyLevelFrame + 60, mid = (racerun::kStartKeyLevelFrame + endFrame) / 2;
    const std::string env = "QZ_HEADLESS=1 QZ_INSTANCE_KEY=race" + dir.Path().filename().string() +
                            " QZ_DISPLAY_MODES=" + kDisplayModes + " QZ_FIXED_FRAME_MS=" + std::to_string(kFrameMs) + " QZ_INPUT_SCRIPT=keys.txt" +
                            " QZ_QUIT_AFTER_FRAMES=" + std::to_string(endFrame + 20) + " QZ_SCREENSHOT_AT=" +
                            std::to_string(countdown) + "," + std::to_string(mid) + "," + std::to_string(endFrame + 10);
    const std::string cmd =
        "cd '" + race.string() + "' && env " + env + " '" + KESTRIN_BIN_DIR + "/app/kestrin2' >out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(race / "out.txt");

    // The program, given the keys, drives the same race to the same end on the fixed frame clock.
    const std::string log = ReadFile(race / "!console.txt");
    EXPECT_NE(log.find("Race started"), std::string::npos) << log;
    EXPECT_NE(log.find(ending), std::string::npos) << "expected \"" << ending << "\" in " << log;
    for (int frame : {countdown, mid, endFrame + 10})
        EXPECT_TRUE(fs::exists(race / ("qzshot_" + std::to_string(frame) + ".png"))) << frame;

    strProfile after;
    ASSERT_TRUE(ReadProfile(race / "save" / "0.prf", &after));
    const size_t finished = log.find("Race finished: result ");
    if (finished != std::string::npos) {
        const int result = log[finished + 22] - '0';
        EXPECT_LT(after.fBestTime[kRace], NO_BEST_TIME) << "the best time is recorded";
        if (result >= 1) {
            EXPECT_EQ(after.iBestPlace[kRace], result);
            EXPECT_EQ(after.bRaceDone[kRace], 1);
        }
        EXPECT_EQ(after.iMoney, before.iMoney) << "a launch race has no prizes";
    } else {
        EXPECT_EQ(after.fBestTime[kRace], NO_BEST_TIME) << "a failed race keeps no time";
        EXPECT_EQ(after.iMoney, before.iMoney);
    }
}

}  // namespace
