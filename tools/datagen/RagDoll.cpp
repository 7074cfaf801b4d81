// The sample person's rag doll ("models\ludzik\death"): its 122 named particles, each bound to the
// bone it rides on, sticks tying every particle of a body part to the others of that part and of the
// parts it joins, and two limits that keep the knees and feet from straddling too wide.
#include <string>
#include <utility>
#include <vector>

#include "tools/datagen/Steps.h"

namespace datagen {

namespace {

struct SPartGroup {
    std::vector<std::string> names;
    const char* node;
};

std::vector<std::string> Numbered(const std::string& stem, std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) out.push_back(stem + std::to_string(n));
    return out;
}

std::vector<SPartGroup> Groups() {
    std::vector<SPartGroup> g;
    g.push_back({Numbered("glowa", {1, 2, 3, 4, 5, 6, 7, 8}), "Bip01_Head"});
    SPartGroup pelvis{Numbered("miednica", {5, 6}), "Bip01_Pelvis"};
    for (const std::string& n : Numbered("L_miednica", {2, 3})) pelvis.names.push_back(n);
    for (const std::string& n : Numbered("P_miednica", {1, 4})) pelvis.names.push_back(n);
    g.push_back(pelvis);
    for (const char* side : {"L_", "P_"}) {
        const std::string s = side;
        const bool left = s == "L_";
        g.push_back({Numbered(s + "tulow", {1, 2, 3, 4}), "Bip01_Spine1"});
        g.push_back({Numbered(s + "poldupek", {1, 2, 3, 4, 5, 6}), left ? "Bip01_L_Thigh" : "Bip01_R_Thigh"});
        g.push_back({Numbered(s + "udo", {1, 2, 3, 4, 5, 6, 8, 9}), left ? "Bip01_L_Thigh" : "Bip01_R_Thigh"});
        g.push_back({Numbered(s + "kolano", {1, 2, 3, 4, 5, 6}), left ? "Bip01_L_Calf" : "Bip01_R_Calf"});
        g.push_back({Numbered(s + "lydka", {1, 2, 3, 4, 5, 6, 7, 8}), left ? "Bip01_L_Calf" : "Bip01_R_Calf"});
        g.push_back({Numbered(s + "ramie", {1, 2, 3, 4, 5, 6, 7, 8}), left ? "Bip01_L_UpperArm" : "Bip01_R_UpperArm"});
        g.push_back({Numbered(s + "lokiec", {1, 2, 3, 4, 5, 6}), left ? "Bip01_L_Forearm" : "Bip01_R_Forearm"});
        g.push_back({Numbered(s + "przedramie", {1, 2, 3, 4, 5, 6, 7, 8}), left ? "Bip01_L_Hand" : "Bip01_R_Hand"});
    }
    return g;
}

// Group indices of Groups(): 0 head, 1 pelvis, then per side (left from 2, right from 10) torso,
// buttock, thigh, knee, calf, upper arm, elbow, forearm.
std::vector<std::pair<int, int>> Joins() {
    std::vector<std::pair<int, int>> j = {{0, 2}, {0, 10}, {2, 10}};
    for (int b : {2, 10}) {
        j.push_back({b, 1});      // torso - pelvis
        j.push_back({b, b + 5});  // torso - upper arm
        j.push_back({b + 5, b + 6});
        j.push_back({b + 6, b + 7});
        j.push_back({1, b + 1});  // pelvis - buttock
        j.push_back({b + 1, b + 2});
        j.push_back({b + 2, b + 3});
        j.push_back({b + 3, b + 4});
    }
    return j;
}

std::string Particles(const std::vector<SPartGroup>& groups) {
    std::string s;
    for (const SPartGroup& g : groups)
        for (const std::string& n : g.names) s += n + " " + g.node + " 1 1.0 body\r\n";
    return s;
}

std::string Sticks(const std::vector<SPartGroup>& groups) {
    std::string s;
    auto stick = [&s](const std::string& a, const std::string& b) { s += a + " " + b + " 0.5 0.5 1 0 1.0 stick\r\n"; };
    for (const SPartGroup& g : groups)
        for (size_t i = 0; i < g.names.size(); ++i)
            for (size_t k = i + 1; k < g.names.size(); ++k) stick(g.names[i], g.names[k]);
    for (const auto& [a, b] : Joins())
        for (const std::string& x : groups[static_cast<size_t>(a)].names)
            for (const std::string& y : groups[static_cast<size_t>(b)].names) stick(x, y);
    return s;
}

const char kLimits[] =
    "L_kolano1 P_kolano1 0 0 L_miednica2 P_miednica1 50\r\n"
    "L_lydka3 P_lydka3 0 0 L_miednica2 P_miednica1 60\r\n";

Bytes TextOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

bool GenerateRagDoll(CDataDir& dir) {
    const std::vector<SPartGroup> groups = Groups();
    const std::string d = "models\\ludzik\\death\\";
    bool ok = dir.Write(d + "particles.txt", TextOf(Particles(groups)));
    ok = dir.Write(d + "distance_constraints.txt", TextOf(Sticks(groups))) && ok;
    ok = dir.Write(d + "selfcollision_constraints.txt", TextOf(kLimits)) && ok;
    return ok;
}

}  // namespace datagen
