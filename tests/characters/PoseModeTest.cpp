// The physics-driven pose modes: bone measurements at creation, the solver rebuilding the skeleton
// from target positions, and an instance in the rag-doll mode falling onto the ground.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "CharacterTestSupport.h"
#include "characters/CharacterRagDoll.h"
#include "characters/SkinMesh.h"

namespace fs = std::filesystem;
using namespace chartest;

namespace {

// Each test writes a generated skeleton as a model file, has the engine load it as an object and
// then reads the nodes and measurements of the resulting instance directly. The skeletons have
// round, hand-placed coordinates, so expected lengths and offsets follow by subtraction. Positions
// are compared within a tolerance per axis, while twist references are compared byte for byte.
// Models loaded within one test get different names, so each has its own folder and file.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

class PoseModeTest : public CharacterTest {
protected:
    // The model file has to be on disk before the object is added, because adding it loads the
    // mesh. Returns null when the engine gives no object, so callers assert on the result before
    // using it.
    ESkinMesh* Load(const char* name, const std::vector<TestBone>& bones, bool ragDoll) {
        const std::string folder = std::string("models/") + name;
        dir.Write(folder + "/" + name + ".x", SkinnedModel(bones));
        if (ragDoll) {
            fs::create_directories(dir.Path() / folder / "death");
            for (const char* f : {"particles.txt", "distance_constraints.txt", "selfcollision_constraints.txt"})
                fs::copy_file(fs::path(KESTRIN_DATA_DIR) / "models" / "ludzik" / "death" / f,
                              dir.Path() / folder / "death" / f);
        }
        const std::string path = std::string("models\\") + name + "\\" + name + ".x";
        HOBJECT object = AddSkin(path.c_str());
        return object ? SkinMeshOf(object) : nullptr;
    }
};

TEST_F(PoseModeTest, MeasuresACompleteSkeletonOnly) {
    ESkinMesh* biped = Load("biped", Biped(), false);
    ASSERT_NE(biped, nullptr);
    EXPECT_EQ(biped->m_pRagDoll, nullptr);                     // no rag-doll files
    // The expected lengths are differences of bind positions: hand x -75 to forearm x -50 is 25,
    // calf y 50 to thigh y 92 is 42, hips y 92 to head y 155 is 63, and the upper arms at x -20
    // and 20 are 40 apart.
    EXPECT_NEAR(biped->m_fBoneMeasurements[0], 25.0f, 1e-3f);  // left hand to forearm
    EXPECT_NEAR(biped->m_fBoneMeasurements[5], 42.0f, 1e-3f);  // left calf to thigh
    EXPECT_NEAR(biped->m_fBoneMeasurements[8], 63.0f, 1e-3f);  // hips to head
    EXPECT_NEAR(biped->m_fBoneMeasurements[9], 40.0f, 1e-3f);  // shoulder width
    EXPECT_NEAR(biped->m_fBoneMeasurements[14], 0.5f, 1e-6f);
    // The spine at y 100 less the hips at y 92.
    ExpectNear(biped->m_vTrunkOffsets[1], D3DXVECTOR3(0, 8, 0));

    // Five bones without arms or legs do not make a complete biped, so the measurements stay zero
    // and each node keeps the default twist reference.
    ESkinMesh* small = Load("small", Person(), false);
    ASSERT_NE(small, nullptr);
    for (float m : small->m_fBoneMeasurements) EXPECT_EQ(m, 0.0f);
    for (int i = 0; i < small->m_iNumNodes; ++i) ExpectNear(small->m_pNodes[i].vTwistReference, D3DXVECTOR3(0, 1, 0));
}

// The twist references of a model met again are the ones its own search gives, and a model whose
// skeleton changed gets those of its new bones.
TEST_F(PoseModeTest, TwistReferencesOfAModelMetAgainAreItsOwn) {
    // Saves the references that loading produced, searches again from defaults and requires
    // identical bytes, then returns the saved ones.
    auto fresh = [](ESkinMesh* skin) {
        std::vector<std::pair<D3DXVECTOR3, int32_t>> refs;
        for (int i = 0; i < skin->m_iNumNodes; ++i)
            refs.emplace_back(skin->m_pNodes[i].vTwistReference, skin->m_pNodes[i].iTwistKind);
        // Without this reset, a search that wrote nothing would still match.
        for (int i = 0; i < skin->m_iNumNodes; ++i) {
            skin->m_pNodes[i].vTwistReference = D3DXVECTOR3(0, 1, 0);
            skin->m_pNodes[i].iTwistKind = 0;
        }
        skin->SearchTwistReferences();
        for (int i = 0; i < skin->m_iNumNodes; ++i) {
            EXPECT_EQ(std::memcmp(&refs[i].first, &skin->m_pNodes[i].vTwistReference, sizeof refs[i].first), 0)
                << skin->m_pNodes[i].szName;
            EXPECT_EQ(refs[i].second, skin->m_pNodes[i].iTwistKind) << skin->m_pNodes[i].szName;
        }
        return refs;
    };
    ESkinMesh* first = Load("first", Biped(), false);
    ESkinMesh* again = Load("again", Biped(), false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(again, nullptr);
    const auto refs = fresh(first);
    EXPECT_EQ(fresh(again).size(), refs.size());

    std::vector<TestBone> bent = Biped();
    // Index 10 is the left forearm in the order of Biped().
    bent[10].position = D3DXVECTOR3(-50, 146, 20);  // the left forearm turned forward
    ESkinMesh* changed = Load("changed", bent, false);
    ASSERT_NE(changed, nullptr);
    const auto changedRefs = fresh(changed);
    ESkinMeshNode* forearm = nullptr;
    ASSERT_TRUE(changed->FindNode("Bip01_L_Forearm", &forearm) && forearm);
    // Both skeletons list the same bones under the same parents, so one index picks the forearm in
    // either list.
    const size_t i = static_cast<size_t>(forearm->iIndex);
    EXPECT_NE(std::memcmp(&changedRefs[i].first, &refs[i].first, sizeof refs[i].first), 0);
}

TEST_F(PoseModeTest, SolverPutsEveryJointOnItsTarget) {
    ESkinMesh* biped = Load("biped", Biped(), false);
    ASSERT_NE(biped, nullptr);
    // The pose with the left arm hanging down and the right knee bent forward.
    std::vector<D3DXVECTOR3> targets;
    for (int i = 0; i < biped->m_iNumNodes; ++i) {
        const ESkinMeshNode& n = biped->m_pNodes[i];
        D3DXVECTOR3 p(n.mCombined._41, n.mCombined._42, n.mCombined._43);
        // The new targets keep the bone lengths: the forearm hangs 30 below the upper arm at y
        // 146, the hand 25 below that, and the foot lies 42 in front of the calf at y 50.
        if (std::string(n.szName) == "Bip01_L_Forearm") p = D3DXVECTOR3(-20, 116, 0);
        if (std::string(n.szName) == "Bip01_L_Hand") p = D3DXVECTOR3(-20, 91, 0);
        if (std::string(n.szName) == "Bip01_R_Foot") p = D3DXVECTOR3(10, 50, 42);
        targets.push_back(p);
    }
    for (int i = 0; i < biped->m_iNumNodes; ++i) biped->m_pNodes[i].vTargetPosition = targets[static_cast<size_t>(i)];
    biped->InverseKinematics();
    // Joints that were not moved are checked too, so a solver that disturbs the rest of the body
    // fails.
    for (int i = 0; i < biped->m_iNumNodes; ++i) {
        SCOPED_TRACE(biped->m_pNodes[i].szName);
        const D3DXMATRIX& m = biped->m_pNodes[i].mCombined;
        ExpectNear(D3DXVECTOR3(m._41, m._42, m._43), targets[static_cast<size_t>(i)], 0.05f);
    }
}

}
