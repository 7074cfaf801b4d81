// Binary animations: the file's checks, and the evaluation of key tracks at a layer's time.
#include "characters/CharacterTestSupport.h"
#include "characters/SkinMeshAnimation.h"

namespace {

using chartest::BinAnimation;
using chartest::CharacterTest;
using chartest::TestTrack;

// Feeds hand-made binary animations to the loader and checks the values evaluated from them. A
// test describes its keys as a TestTrack, BinAnimation turns them into bytes, Load writes and
// reads the file, and XAt evaluates one moment and returns the bone's x. The evaluated link fields
// are held by SkinMeshAnimation and not by the fixture, so XAt resets them before each evaluation.
class BinaryAnimation : public CharacterTest {
protected:
    void TearDown() override {
        SkinMeshAnimation.FreeKeys(&m_Animation);
        CharacterTest::TearDown();
    }
    // Frees the keys of the previous load first, which lets one test load many files in turn into
    // the same m_Animation.
    bool Load(const std::string& bytes) {
        dir.Write("a.bin", bytes);
        SkinMeshAnimation.FreeKeys(&m_Animation);
        return SkinMeshAnimation.Load_Animation_From_Bin_File("a.bin", &m_Animation);
    }
    // The bone's translation x at a time, evaluated as a layer would.
    float XAt(double t, bool loop, bool* finished = nullptr) {
        ESkinMeshAnimLayer layer;
        layer.dTime = t;
        layer.bLoop = loop;
        // Without the reset, a bone left over from an earlier evaluation could be found and taken
        // for this one's result.
        SkinMeshAnimation.ResetLinkFields();
        SkinMeshAnimation.Evaluate(&m_Animation, &layer);
        if (finished) *finished = layer.bFinished;
        strLinkField* f = nullptr;
        // -999 matches no expected value, so a bone missing from the link fields shows up as a
        // failed comparison.
        return SkinMeshAnimation.FindLinkField("bone", &f) ? f->vTranslation.x : -999.0f;
    }

    strSkinMeshAnimation m_Animation;
};

// Builds a track with translation keys alone, each on the x axis. Times are in key-time units, not
// seconds, and the two lists are expected to have equal lengths.
TestTrack Keys(std::vector<float> times, std::vector<float> xs) {
    TestTrack t;
    t.bone = "bone";
    t.translationTimes = times;
    for (float x : xs) t.translations.push_back(D3DXVECTOR3(x, 0, 0));
    return t;
}

TEST_F(BinaryAnimation, TheFileIsCheckedBeforeItsTracksAreRead) {
    // Also the raw material for the damaged cases: one loses its last 6 bytes, one keeps only the
    // first 10, and one has bytes 8 to 11, the track count, overwritten with a huge number.
    const std::string good = BinAnimation({Keys({0, 10}, {0, 1})}, 10, 1);
    const struct {
        const char* what;
        std::string bytes;
        bool loads;
        int tracks;
        const char* message;
    } cases[] = {
        {"good", good, true, 1, nullptr},
        {"magic in other letter case", BinAnimation({Keys({0}, {0})}, 10, 1, "bina"), true, 1, nullptr},
        {"other magic", BinAnimation({Keys({0}, {0})}, 10, 1, "BINX"), false, 0, "File is not BIN animation!"},
        {"version 3", BinAnimation({Keys({0}, {0})}, 10, 1, "BINA", 3), false, 0, "Wrong version of file format!"},
        {"no tracks", BinAnimation({}, 10, 1), true, 0, nullptr},
        {"cut in its keys", good.substr(0, good.size() - 6), false, 0, nullptr},
        {"cut in its header", good.substr(0, 10), false, 0, nullptr},
        {"impossible track count", good.substr(0, 8) + std::string("\xff\xff\xff\x0f", 4) + good.substr(12), false, 0,
         nullptr},
    };
    for (const auto& c : cases) {
        Console.ClearOutput();
        EXPECT_EQ(Load(c.bytes), c.loads) << c.what;
        // A failed load must report 0 tracks, so nothing half-read remains. An animation without
        // tracks also has 0 but still loads, hence the separate flag.
        EXPECT_EQ(m_Animation.iNumTracks, c.tracks) << c.what;
        if (c.message) {
            EXPECT_TRUE(ConsoleSays(c.message)) << c.what;
        }
    }
    EXPECT_FALSE(SkinMeshAnimation.Load_Animation_From_Bin_File("missing.bin", &m_Animation));
}

TEST_F(BinaryAnimation, KeysAreInterpolatedAndTimesWrapOrStopAtTheEnd) {
    // Keys at 0, 1 and 2 seconds (ten key-time units a second), duration 2 s.
    ASSERT_TRUE(Load(BinAnimation({Keys({0, 10, 20}, {0, 4, 6})}, 10, 2)));
    // At 0.5 s the key time is 5, halfway between x = 0 and x = 4, which gives 2. Looping at 5.5 s
    // wraps to 1.5 s, halfway from 4 to 6, which gives 5. Exactly 2.0 s is not yet finished; 3.0 s
    // holds the last key and is.
    const struct {
        double t;
        bool loop;
        float x;
        bool finished;
    } cases[] = {
        {0.0, false, 0, false}, {0.5, false, 2, false}, {1.0, false, 4, false}, {1.5, false, 5, false},
        {2.0, false, 6, false}, {3.0, false, 6, true},  {5.5, true, 5, false},  {4.0, true, 0, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a flag that is never written fails the
        // check.
        bool finished = !c.finished;
        EXPECT_NEAR(XAt(c.t, c.loop, &finished), c.x, 1e-5f) << c.t << (c.loop ? " looping" : "");
        EXPECT_EQ(finished, c.finished) << c.t;
    }
}

TEST_F(BinaryAnimation, DegenerateKeysNeverDivideByZero) {
    const struct {
        const char* what;
        TestTrack track;
        double duration;
        double t;
        float x;
    } cases[] = {
        {"one key", Keys({5}, {3}), 2, 1.5, 3},
        {"two keys at one time", Keys({0, 0, 10}, {1, 2, 3}), 1, 0.0, 1},
        {"a duration of 0 always evaluates at 0", Keys({0, 10}, {7, 9}), 0, 3.5, 7},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Load(BinAnimation({c.track}, 10, c.duration))) << c.what;
        // Looping is on, so the case with duration 0 also covers wrapping a time by a length of
        // zero.
        EXPECT_NEAR(XAt(c.t, true), c.x, 1e-5f) << c.what;
    }
}

TEST_F(BinaryAnimation, RotationsAreSlerpedAndChannelsWithoutKeysGiveTheRestPose) {
    TestTrack t;
    t.bone = "bone";
    t.rotationTimes = {0, 10};
    // A turn by an angle about y has sin and cos of half that angle in y and w. For the quarter
    // turn that is 45 degrees, about 0.707.
    const float s = std::sin(0.5f * 3.1415927f / 2.0f);
    t.rotations = {D3DXQUATERNION(0, 0, 0, 1), D3DXQUATERNION(0, s, 0, std::cos(0.5f * 3.1415927f / 2.0f))};
    ASSERT_TRUE(Load(BinAnimation({t}, 10, 1)));
    ESkinMeshAnimLayer layer;
    // Half a second is key time 5, midway between the two rotation keys. The expected y is sin of
    // 22.5 degrees, about 0.383; a plain average of the components would give 0.354 and fail.
    layer.dTime = 0.5;
    SkinMeshAnimation.Evaluate(&m_Animation, &layer);
    strLinkField* f = nullptr;
    // The track is named in small letters, so this also shows that the lookup ignores case.
    ASSERT_TRUE(SkinMeshAnimation.FindLinkField("BONE", &f));
    const float half = std::sin(0.25f * 3.1415927f / 2.0f);
    EXPECT_NEAR(f->qRotation.y, half, 1e-4f) << "half of the quarter turn";
    EXPECT_EQ(f->vTranslation, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(f->vScale, D3DXVECTOR3(1, 1, 1));
}

}
