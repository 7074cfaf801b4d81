/*
 * Loads small path files through the global BezierMgr and checks how nodes are linked by number,
 * how long a path is, which point lies at a distance along it, and how closed loops and repeated
 * reads behave. Each test writes its text to a work directory, loads it, then asks for nodes or
 * paths by name. The node list lives in the manager and not in the fixture, so it is emptied after
 * each test, and a test that loads several texts empties it between loads.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/BezierMgr.h"
#include "core/Console.h"
#include "support/TestSupport.h"

namespace {

// Two straight segments along z: node a (z 0..100) and node b (z 100..300), then c ends the path.
// Control points at a third and two thirds make each segment a straight, evenly paced line.
const char kStraight[] =
    "pos 1 2 3\n"  // before any node: ignored
    "bezier_node a\nnr 1\nnext_in_path_nr 2\npos 0 0 0\nksztalt1 0 0 33.333333\nksztalt2 0 0 66.666667\n"
    "bezier_node B\nnr 2\nnext_in_path_nr 3\npos 0 0 100\nksztalt1 0 0 166.66667\nksztalt2 0 0 233.33333\n"
    "bezier_node c\nnr 3\nnext_in_path_nr 99\npos 0 0 300\n"
    "bezier_node\nnr 50\n";

struct Bezier : ::testing::Test {
    testsupport::ScopedWorkDir dir;
    void TearDown() override { BezierMgr.DeleteAllNodes(); }
    // Every text goes to the same name, p.bzr, so a second Load in one test reads a changed file
    // from the same path. A fatal assertion leaves only this helper: the test body goes on after a
    // failed load.
    void Load(const char* text) {
        dir.Write("p.bzr", text);
        ASSERT_TRUE(BezierMgr.LoadBezierFile("p.bzr"));
    }
};

TEST_F(Bezier, PointsDirectionsAndLengthOnAKnownPath) {
    Load(kStraight);
    // Segment a is 100 long and b is 200. The successor number 99 of c belongs to no node, so the
    // path ends there at 300.
    EXPECT_NEAR(BezierMgr.GetPathLength("a"), 300.0, 1e-2);
    EXPECT_NEAR(BezierMgr.FindNode("a")->dLength, 100.0, 1e-2);
    EXPECT_EQ(BezierMgr.FindNode("c")->iNumPoints, 2);
    EXPECT_EQ(BezierMgr.FindNode("c")->dLength, 0.0);
    EXPECT_NE(BezierMgr.FindNode("b"), nullptr) << "names compare ignoring case";
    EXPECT_EQ(BezierMgr.FindNode(""), nullptr) << "a node without a name is found by none";

    struct Case {
        double distance;
        float z;
    };
    // Distances off either end are clamped: -5 gives the start and 1000 the end at z 300. 100
    // falls on the joint of the two segments, and 250 lies 150 into b, at z 100 + 150.
    const Case cases[] = {{-5.0, 0.0f}, {0.0, 0.0f}, {50.0, 50.0f}, {100.0, 100.0f}, {250.0, 250.0f}, {1000.0, 300.0f}};
    for (const Case& c : cases) {
        // The 9s match no expected value, so an output left unwritten fails.
        D3DXVECTOR3 p(9, 9, 9), d(9, 9, 9);
        BezierMgr.GetPointAtDistance("a", c.distance, &p, &d);
        EXPECT_NEAR(p.z, c.z, 0.05f) << c.distance;
        EXPECT_NEAR(p.x, 0.0f, 1e-4) << c.distance;
        EXPECT_NEAR(d.z, 1.0f, 1e-3) << c.distance;
    }

    D3DXVECTOR3 nearest;
    double along = -1.0;
    // The point is 40 to the side of segment b. The path starts at z 0 and runs straight along z,
    // so the distance along it equals the z of the nearest point, 180.
    const D3DXVECTOR3 beside(40, 0, 180);
    BezierMgr.FindNearestPoint("a", &beside, &nearest, &along);
    EXPECT_NEAR(nearest.z, 180.0f, 3.0f);
    EXPECT_NEAR(along, 180.0, 3.0);
}

TEST_F(Bezier, LinkingRules) {
    Load(
        "bezier_node first\nnr 1\nnext_in_path_nr 2\npos 0 0 0\n"
        "bezier_node older\nnr 2\npos 0 0 10\n"
        "bezier_node newer\nnr 2\npos 0 0 20\n");
    EXPECT_EQ(BezierMgr.FindNode("first")->pNext, BezierMgr.FindNode("newer"))
        << "of two nodes with one number the later in the file is the successor";
}

TEST_F(Bezier, ClosedPathsCountEachNodeOnceAndWalkOnAroundTheLoop) {
    Load(
        "bezier_node a\nnr 1\nnext_in_path_nr 2\npos 0 0 0\nksztalt1 0 0 33.333333\nksztalt2 0 0 66.666667\n"
        "bezier_node b\nnr 2\nnext_in_path_nr 1\npos 0 0 100\nksztalt1 0 0 66.666667\nksztalt2 0 0 33.333333\n");
    // 100 out and 100 back: the sum must stop on meeting the first node again.
    EXPECT_NEAR(BezierMgr.GetPathLength("a"), 200.0, 1e-2);
    D3DXVECTOR3 p;
    // 250 is one round of 200 plus 50, which is halfway along a's segment. A null direction
    // pointer means that the direction is not wanted.
    BezierMgr.GetPointAtDistance("a", 250.0, &p, nullptr);
    EXPECT_NEAR(p.z, 50.0f, 0.1f) << "past the loop's length the walk goes round again";
}

TEST_F(Bezier, ALoopOfNodesAtOnePointEndsTheWalkWhereverItStarts) {
    // A straight lead-in from z -10 to the loop at the origin.
    const std::string leadIn =
        "bezier_node in\nnr 1\nnext_in_path_nr 2\npos 0 0 -10\nksztalt1 0 0 -6.6666667\n"
        "ksztalt2 0 0 -3.3333333\n";
    const std::string atOrigin = "pos 0 0 0\n";
    // Sampled off the origin, the loop's length is a rounding error, not zero.
    const std::string atFive = "pos 5 0 5\nksztalt1 5 0 5\nksztalt2 5 0 5\n";
    // A loop without length uses up no distance, so a walk that waited for the distance to run out
    // would go round for ever. The led-in cases ask for 50 where the lead-in is 10 long: 40 is
    // left on reaching the loop, the point must be the loop's own, and the path length counts the
    // 10 alone.
    const struct {
        const char* what;
        std::string file;
        const char* start;
        double distance;
        float x, z;
        double length;
    } cases[] = {
        {"started in the loop",
         "bezier_node a\nnr 1\nnext_in_path_nr 2\n" + atOrigin + "bezier_node b\nnr 2\nnext_in_path_nr 1\n" + atOrigin,
         "a", 50.0, 0.0f, 0.0f, 0.0},
        {"led into the loop",
         leadIn + "bezier_node a\nnr 2\nnext_in_path_nr 3\n" + atOrigin + "bezier_node b\nnr 3\nnext_in_path_nr 2\n" +
             atOrigin,
         "in", 50.0, 0.0f, 0.0f, 10.0},
        // A non-numeric successor and a node without a number both link to node 0.
        {"led into a loop made by bad numbers",
         leadIn + "bezier_node a\nnr 2\nnext_in_path_nr x\n" + atOrigin + "bezier_node b\nnext_in_path_nr 2\n" +
             atOrigin,
         "in", 50.0, 0.0f, 0.0f, 10.0},
        {"a loop of rounding errors and a distance of a billion",
         "bezier_node a\nnr 1\nnext_in_path_nr 2\n" + atFive + "bezier_node b\nnr 2\nnext_in_path_nr 1\n" + atFive, "a",
         1e9, 5.0f, 5.0f, 0.0},
    };
    for (const auto& c : cases) {
        Load(c.file.c_str());
        D3DXVECTOR3 p(9, 9, 9);
        BezierMgr.GetPointAtDistance(c.start, c.distance, &p, nullptr);
        EXPECT_NEAR(p.x, c.x, 1e-3f) << c.what;
        EXPECT_NEAR(p.z, c.z, 1e-3f) << c.what;
        EXPECT_NEAR(BezierMgr.GetPathLength(c.start), c.length, 1e-3) << c.what;
        // The next case uses the same node names again.
        BezierMgr.DeleteAllNodes();
    }
}

TEST_F(Bezier, MissingFileAndUnknownNames) {
    EXPECT_FALSE(BezierMgr.LoadBezierFile("none.bzr"));
    // A query for an unknown name must leave its output alone, so p keeps its 7s.
    D3DXVECTOR3 p(7, 7, 7);
    BezierMgr.GetPointAtDistance("nothing", 1.0, &p, nullptr);
    EXPECT_FLOAT_EQ(p.x, 7.0f);
    EXPECT_EQ(BezierMgr.GetPathLength(nullptr), 0.0);
}

}

// A file read again into an empty list gives nodes as a fresh read does: its own list, linked among
// themselves, untouched by what the last world did to its nodes, with the sampling's message again;
// a changed file gives its new content.
TEST_F(Bezier, AFileReadAgainGivesFreshNodesAndAChangedOneItsNewContent) {
    // Nodes b and c both stand at the origin, which gives the sampling a zero length to report.
    const char kWithZeroLength[] =
        "bezier_node a\nnr 1\nnext_in_path_nr 2\npos 0 0 -100\nksztalt1 0 0 -66.666667\nksztalt2 0 0 -33.333333\n"
        "bezier_node b\nnr 2\nnext_in_path_nr 3\npos 0 0 0\n"
        "bezier_node c\nnr 3\npos 0 0 0\nvalues 7 0 0 0 0\n";
    Load(kWithZeroLength);
    const double length = BezierMgr.GetPathLength("a");
    BezierNode* first = BezierMgr.FindNode("a");
    // Changes the live node as a running world might. Neither the 5s nor the visited mark may show
    // up after the second load.
    first->vPos = D3DXVECTOR3(5, 5, 5);
    first->bVisited = true;
    BezierMgr.DeleteAllNodes();
    // Without this the first load's message would satisfy the check below.
    Console.ClearOutput();
    Load(kWithZeroLength);
    EXPECT_TRUE(testsupport::ConsoleHas("Bezier Node length is zero")) << "the message as a fresh sampling gives it";
    const BezierNode* a = BezierMgr.FindNode("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->vPos.z, -100.0f);
    EXPECT_FALSE(a->bVisited);
    EXPECT_EQ(a->pNext, BezierMgr.FindNode("b"));
    EXPECT_EQ(BezierMgr.FindNode("b")->pNext, BezierMgr.FindNode("c"));
    EXPECT_EQ(BezierMgr.FindNode("c")->fValues[0], 7.0f);
    // c comes last in the file yet first in the list.
    EXPECT_EQ(BezierMgr.GetFirstNode(), BezierMgr.FindNode("c")) << "the list in the order a read gives";
    EXPECT_NEAR(BezierMgr.GetPathLength("a"), length, 1e-9);

    BezierMgr.DeleteAllNodes();
    Load(kStraight);
    EXPECT_EQ(BezierMgr.FindNode("a")->pNext, BezierMgr.FindNode("b"));
    EXPECT_NEAR(BezierMgr.GetPathLength("a"), 300.0, 1e-2) << "a changed file gives its new content";
    // In the earlier text b stood at z 0, in this one at 100, so a stale node would show here.
    EXPECT_NE(BezierMgr.FindNode("b")->vPos.z, 0.0f);

    // Files taken in turns, more of them than are kept, each give their own nodes.
    for (int round = 0; round < 3; ++round)
        for (int file = 0; file < 6; ++file) {
            BezierMgr.DeleteAllNodes();
            // The file's number is both in the node's name and in its y, so nodes taken from
            // another text fail the lookup or the y check. m links to the node by number 1, while
            // that node names no successor and ends the path.
            const std::string text = "bezier_node n" + std::to_string(file) + "\nnr 1\npos 0 " + std::to_string(file) +
                                     " 0\nbezier_node m\nnr 2\nnext_in_path_nr 1\n";
            Load(text.c_str());
            const BezierNode* n = BezierMgr.FindNode(("n" + std::to_string(file)).c_str());
            ASSERT_NE(n, nullptr) << round << " " << file;
            EXPECT_EQ(n->vPos.y, static_cast<float>(file));
            EXPECT_EQ(BezierMgr.FindNode("m")->pNext, n);
            EXPECT_EQ(n->pNext, nullptr);
        }
}
