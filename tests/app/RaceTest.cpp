// A whole race on "worlds\1do2.w" (race 4, the shortest sample route with a finish, about 1.6 km),
// without traffic and in traffic, chosen in the front end as a player chooses it (the profile, the
// city map's pin, the race's details), so that its fee and prizes are those of the city map. The
// program runs with drivers at the mouse and the keys (the race's steering follows the route's bezier
// path, the truck's lane); their input becomes a scripted input file that the program replays
// headless on the fixed frame clock, taking screenshots at the countdown, mid-race in the chase view
// and at the finish. A run that reads the plants from their cache meets the traffic of the run that
// generated them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/D3DMain.h"
#include "game/MainGame.h"
#include "game/ProfileMgr.h"
#include "game/RuchMgr.h"
#include "platform/win32/TestControl.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Window.h"
#include "support/ProfileWriter.h"
#include "support/RaceRun.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const int kRace = 4;
const int kFrameMs = 50;
const int kMaxFrames = 4000;
// The sample road is 16 wide and each route keeps 4 right of its middle: the truck's centre keeps
// half a truck inside the road's edges, passing the power-ups that would take its grip on the side.
const float kLaneOffset = 4.0f;
const float kMostOffMiddle = 6.5f;
// In traffic the truck keeps to its lane: passing a car, its centre crosses the road's middle by
// no more than this.
const float kMostOverTheMiddle = 1.5f;
// The only display mode: the launcher then offers no size and the settings keep theirs.
const char kDisplayModes[] = "320x240";
// The front end opens first; the race is chosen on its city map, which fixes the race's fee and prizes.
const char kSettings[] = "screenwidth 320\nscreenheight 240\nStartMenu 1\n";
// Race 4 runs in traffic with cargo -1: no fee, and 1000, 500 or 200 for the first three places.
const int kFee = 0;
const int kPrizes[3] = {1000, 500, 200};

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

void PrepareData(const fs::path& p, bool traffic) {
    testsupport::CopyBuiltData(KESTRIN_DATA_DIR, p);
    std::ofstream(p / "qz.cfg") << kSettings << "UpdateRuchMgr " << (traffic ? 1 : 0) << "\n";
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
    int chosenFrame = 0;  // the frame whose input started the race in the front end
    int endFrame = 0;
    float mostLeft = 0, mostRight = 0;  // of the route, to the right positive
    double reached = 0;
    int trafficMet = 0, overtakes = 0;
    std::string ending;  // the console line that ended the race
};

// The program run with the drivers at its controls in the data copy at `where`, in a process of its
// own (a second run of the program in one process would find the first one's state).
void DriveInProgram(const fs::path& where, bool traffic, Drive* out) {
    PrepareData(where, traffic);
    const std::string key = (traffic ? "traffic" : "drive") + where.parent_path().filename().string();
    const std::string cmd = "cd '" + where.string() + "' && env QZ_HEADLESS=1 QZ_DISPLAY_MODES=" + kDisplayModes +
                            " '" + KESTRIN_BIN_DIR + "/tests/race_drive' " + std::to_string(kRace) + " " +
                            std::to_string(kFrameMs) + " " + std::to_string(kMaxFrames) + " " + key +
                            " >drive_out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(where / "drive_out.txt");
    out->script = ReadFile(where / "drive_keys.txt");
    int ran = 0;
    ASSERT_EQ(
        std::sscanf(ReadFile(where / "drive_result.txt").c_str(), "%d %d %d %f %f %lf %d %d", &ran, &out->chosenFrame,
                    &out->endFrame, &out->mostLeft, &out->mostRight, &out->reached, &out->trafficMet, &out->overtakes),
        8);
    ASSERT_EQ(ran, 1) << ReadFile(where / "drive_out.txt");
    ASSERT_NE(out->chosenFrame, 0) << "the race was not chosen in the front end";
    ASSERT_NE(out->endFrame, 0) << "no end of the race; truck at route distance " << out->reached;
    const std::string log = ReadFile(where / "!console.txt");
    const size_t end = std::min(log.find("Race finished: "), log.find("Race failed"));
    ASSERT_NE(end, std::string::npos) << log;
    out->ending = log.substr(end, log.find('\n', end) - end);
}

// The driver steers by the route's bezier path and keeps the truck on the road, near its middle where
// the checkpoint gates stand, quick enough for every gate to the finish; its input is the program's
// scripted input.
TEST(Race, TheRouteDriverKeepsTheTruckOnTheRoadAndFinishesTheRace) {
    testsupport::ScopedWorkDir dir;
    Drive d;
    ASSERT_NO_FATAL_FAILURE(DriveInProgram(dir.Path() / "drive", false, &d));
    EXPECT_GT(d.mostLeft + kLaneOffset, -kMostOffMiddle);
    EXPECT_LT(d.mostRight + kLaneOffset, kMostOffMiddle);
    EXPECT_EQ(d.ending.rfind("Race finished: ", 0), 0u) << d.ending << " at route distance " << d.reached;
    for (const char* line : {"mouse x ", "mouse button0 down", "key 28 down", "key 200 down", "key 203 down",
                             "key 205 down", "key 46 down"})
        EXPECT_NE(d.script.find(line), std::string::npos) << line << " in\n" << d.script.substr(0, 400);
}

// The program in the data copy at `race` runs the drivers' input headless, taking screenshots, to
// the frames after the driven race's end; the race ends as the driven one did.
void ReplayInProgram(const fs::path& race, const std::string& key, const Drive& d) {
    std::ofstream(race / "keys.txt") << d.script;

    // The race's world loads at the end of the frame after the choice; its level frames count on from there.
    const int levelStart = d.chosenFrame + 1;
    const int countdown = levelStart + racerun::kStartKeyLevelFrame + 40;
    // The finish line is seen on the frame before the race ends; the results screen covers the scene.
    const int mid = (countdown + d.endFrame) / 2, finish = d.endFrame - 1, results = d.endFrame + 10;
    const std::string env = "QZ_HEADLESS=1 QZ_INSTANCE_KEY=" + key + " QZ_DISPLAY_MODES=" + kDisplayModes +
                            " QZ_FIXED_FRAME_MS=" + std::to_string(kFrameMs) +
                            " QZ_INPUT_SCRIPT=keys.txt QZ_QUIT_AFTER_FRAMES=" + std::to_string(d.endFrame + 20) +
                            " QZ_SCREENSHOT_AT=" + std::to_string(countdown) + "," + std::to_string(mid) + "," +
                            std::to_string(finish) + "," + std::to_string(results);
    const std::string cmd =
        "cd '" + race.string() + "' && env " + env + " '" + KESTRIN_BIN_DIR + "/app/kestrin2' >out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(race / "out.txt");

    const std::string log = ReadFile(race / "!console.txt");
    for (const char* line : {"Start wyscigu", "Start turnieju: worlds\\1do2.w", "Race started"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
    EXPECT_NE(log.find(d.ending), std::string::npos) << "expected \"" << d.ending << "\" in " << log;
    for (int frame : {countdown, mid, finish, results})
        EXPECT_TRUE(fs::exists(race / ("qzshot_" + std::to_string(frame) + ".png"))) << frame;
}

// The program runs the drivers' input headless and drives the same race to the same end (both runs
// are the same program on the same frame clock with the same input, frame for frame): the race chosen
// in the front end finishes with a medal, its prize is paid, its best time and place are kept.
TEST(Race, TheProgramReplaysTheDrivenRaceToTheSameEndAndKeepsItsResult) {
    testsupport::ScopedWorkDir dir;
    const fs::path race = dir.Path() / "race";
    Drive d;
    ASSERT_NO_FATAL_FAILURE(DriveInProgram(dir.Path() / "drive", false, &d));
    PrepareData(race, false);
    strProfile before;
    ASSERT_TRUE(ReadProfile(race / "save" / "0.prf", &before));
    ASSERT_NO_FATAL_FAILURE(ReplayInProgram(race, "race" + dir.Path().filename().string(), d));

    int result = 0, minutes = 0;
    float seconds = 0;
    ASSERT_EQ(std::sscanf(d.ending.c_str(), "Race finished: result %d, time %d:%f", &result, &minutes, &seconds), 3)
        << d.ending;
    ASSERT_GE(result, 1) << d.ending;
    ASSERT_LE(result, 3) << d.ending;
    strProfile after;
    ASSERT_TRUE(ReadProfile(race / "save" / "0.prf", &after));
    EXPECT_EQ(after.iMoney, before.iMoney - kFee + kPrizes[result - 1]) << "the prize for the place is paid";
    EXPECT_NEAR(after.fBestTime[kRace], minutes * 60 + seconds, 0.01f) << "the race's time is its best";
    EXPECT_EQ(after.iBestPlace[kRace], result);
    EXPECT_EQ(after.bRaceDone[kRace], 1);
}

// In traffic: civilian cars in both lanes and police cars coming the other way. The driver keeps to
// its lane, overtakes on the other lane, stays on the road and finishes the race; the program replays
// the drivers' input to the same end.
TEST(Race, InTrafficTheDriverKeepsToTheRoadAndTheProgramReplaysTheRaceToTheSameEnd) {
    testsupport::ScopedWorkDir dir;
    Drive d;
    ASSERT_NO_FATAL_FAILURE(DriveInProgram(dir.Path() / "drive", true, &d));
    EXPECT_EQ(d.ending.rfind("Race finished: ", 0), 0u) << d.ending << " at route distance " << d.reached;
    EXPECT_GE(d.trafficMet, 3) << "vehicles the truck came near";
    EXPECT_GE(d.overtakes, 1) << "vehicles in the truck's lane it went round";
    EXPECT_GT(d.mostLeft + kLaneOffset, -kMostOverTheMiddle);
    EXPECT_LT(d.mostRight + kLaneOffset, kMostOffMiddle);
    const fs::path race = dir.Path() / "race";
    PrepareData(race, true);
    ASSERT_NO_FATAL_FAILURE(ReplayInProgram(race, "traffic" + dir.Path().filename().string(), d));
}

// What a run of the race in traffic leaves: the generator's state on the level frame after the
// plants were made (generated or read), and the traffic a few seconds into the race.
struct TrafficSeen {
    bool afterPlants = false;
    unsigned int randState = 0;
    std::vector<std::string> cars;  // slot, model type, path and position of each car on the road
};
// The level frame the traffic is looked at: some 90 frames after the start key.
const int kTrafficSeenLevelFrame = racerun::kStartKeyLevelFrame + 100;

TrafficSeen* g_pTrafficSeen = nullptr;

void SeeTraffic(int) {
    TrafficSeen* seen = g_pTrafficSeen;
    if (!seen) return;
    if (MainGame.m_iLicznik == LEVEL_FRAME_NO_WORLD_MENU && !seen->afterPlants) {
        seen->afterPlants = true;
        seen->randState = GetRandState();
    }
    if (MainGame.m_iLicznik == kTrafficSeenLevelFrame && seen->cars.empty()) {
        for (int i = 0; i < MAX_TRAFFIC_CARS; ++i) {
            const strCar& car = RuchMgr.m_Cars[i];
            if (!car.m_bUsed) continue;
            char line[160];
            std::snprintf(line, sizeof line, "slot %d type %d path %s at %.4f %.4f %.4f", i, car.m_iType, car.m_szPath,
                          car.m_vPosition.x, car.m_vPosition.y, car.m_vPosition.z);
            seen->cars.push_back(line);
        }
        PostQuitMessage(0);
    }
}

// The race launched straight from the settings in the data copy at `where`, the route driver at the
// keys, until the traffic has been seen. The program runs in a child process, a copy of this one as
// the test began, since every run of the program starts afresh; the child reports what it saw.
void SeeTrafficInAChild(const fs::path& where, TrafficSeen* out, std::string* log) {
    std::ofstream(where / "qz.cfg") << "screenwidth 320\nscreenheight 240\nStartMenu 0\nOstatniaTrasa " << kRace
                                    << "\nUpdateRuchMgr 1\n";
    const fs::path report = where / "seen.txt";
    fs::remove(report);
    fs::remove(where / "!console.txt");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        fs::current_path(where);
        Console.SetStartDirectory(where.c_str());
        setenv("QZ_DISPLAY_MODES", kDisplayModes, 1);
        TrafficSeen seen;
        g_pTrafficSeen = &seen;
        testcontrol::AddFrameObserver(SeeTraffic);
        racerun::ProgramRace run;
        if (run.Run(kFrameMs, kMaxFrames, ("plants" + where.parent_path().filename().string()).c_str())) {
            std::ofstream f(report);
            f << seen.afterPlants << " " << seen.randState << "\n";
            for (const std::string& car : seen.cars) f << car << "\n";
        }
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    *log = ReadFile(where / "!console.txt");
    std::ifstream in(report);
    ASSERT_TRUE(in >> out->afterPlants >> out->randState) << "the program failed:\n" << *log;
    ASSERT_TRUE(out->afterPlants) << "the world's level did not start";
    in.ignore(1);
    for (std::string line; std::getline(in, line);) out->cars.push_back(line);
    ASSERT_FALSE(out->cars.empty()) << "no traffic at level frame " << kTrafficSeenLevelFrame;
}

// The first run of the world generates its plants, drawing random numbers that a later run, which
// reads them from their cache, does not draw: both runs go on with the same random sequence, and
// meet the same traffic.
TEST(Race, ARunThatReadsThePlantCacheMeetsTheTrafficOfTheRunThatGeneratedIt) {
    testsupport::ScopedWorkDir dir;
    const fs::path race = dir.Path() / "race";
    PrepareData(race, true);
    TrafficSeen first, second;
    std::string log;
    ASSERT_NO_FATAL_FAILURE(SeeTrafficInAChild(race, &first, &log));
    ASSERT_EQ(log.find("Data read"), std::string::npos) << "the first run generates its plants";
    ASSERT_NO_FATAL_FAILURE(SeeTrafficInAChild(race, &second, &log));
    ASSERT_NE(log.find("Data read"), std::string::npos) << "the second run reads them";
    EXPECT_EQ(second.randState, first.randState) << "the random sequence after the plants";
    EXPECT_EQ(second.cars, first.cars) << "the traffic";
}

}  // namespace
