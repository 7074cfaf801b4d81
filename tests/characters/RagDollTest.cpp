// The particle rag doll: its three files and their errors, placing the particles on a skeleton and
// writing the skeleton back, the joint constraints, the fixed step and the fall onto the ground.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "CharacterTestSupport.h"
#include "characters/CharacterRagDoll.h"
#include "characters/SkinAllocation.h"
#include "characters/SkinMesh.h"
#include "characters/SkinMeshMgr.h"
#include "core/Engine.h"
#include "core/FileCacheManager.h"
#include "physics/PhysicsTestWorld.h"
#include "physics/RigidBodyJoints.h"
#include "physics/RigidBodySimulation.h"
#include "render/MeshSockets.h"

namespace fs = std::filesystem;

namespace {

struct SBoneAt {
    const char* name;
    float x, y, z;
};

// A standing person of engine size with its arms stretched out sideways, facing +z.
const SBoneAt kTPose[] = {
    {"Bip01", 0, 92, 0},
    {"Bip01_Pelvis", 0, 92, 0},
    {"Bip01_Spine", 0, 100, 0},
    {"Bip01_Spine1", 0, 110, 0},
    {"Bip01_Spine2", 0, 125, 0},
    {"Bip01_Neck", 0, 150, 0},
    {"Bip01_Head", 0, 155, 0},
    {"Bip01_HeadNub", 0, 175, 0},
    {"Bip01_L_Clavicle", -5, 146, 0},
    {"Bip01_R_Clavicle", 5, 146, 0},
    {"Bip01_L_UpperArm", -20, 146, 0},
    {"Bip01_R_UpperArm", 20, 146, 0},
    {"Bip01_L_Forearm", -50, 146, 0},
    {"Bip01_R_Forearm", 50, 146, 0},
    {"Bip01_L_Hand", -75, 146, 0},
    {"Bip01_R_Hand", 75, 146, 0},
    {"Bip01_L_Thigh", -10, 92, 0},
    {"Bip01_R_Thigh", 10, 92, 0},
    {"Bip01_L_Calf", -10, 50, 0},
    {"Bip01_R_Calf", 10, 50, 0},
    {"Bip01_L_Foot", -10, 8, 0},
    {"Bip01_R_Foot", 10, 8, 0},
};
const int kTPoseBones = sizeof kTPose / sizeof kTPose[0];

// A skeleton of the T pose lifted by `lift`, as the nodes of a skinned mesh that was never loaded.
struct FakeSkeleton {
    explicit FakeSkeleton(float lift = 0.0f) {
        skin.m_pNodes = NewSkinArray<ESkinMeshNode>(kTPoseBones, "m_pNodes");
        skin.m_iNumNodes = kTPoseBones;
        for (int i = 0; i < kTPoseBones; ++i) {
            ESkinMeshNode& n = skin.m_pNodes[i];
            std::snprintf(n.szName, sizeof n.szName, "%s", kTPose[i].name);
            n.iIndex = i;
            n.iParent = n.iFirstChild = n.iNextSibling = -1;
            D3DXMatrixTranslation(&n.mCombined, kTPose[i].x, kTPose[i].y + lift, kTPose[i].z);
            n.vJointPosition = D3DXVECTOR3(kTPose[i].x, kTPose[i].y + lift, kTPose[i].z);
        }
        skin.m_vPosition = D3DXVECTOR3(0, 90 + lift, 0);
        Reach(100.0f);
        skin.FillBoneTable();
    }
    // The world box: a cube of the given half side about the position.
    void Reach(float half) {
        skin.m_vBoxMin = skin.m_vPosition - D3DXVECTOR3(half, half, half);
        skin.m_vBoxMax = skin.m_vPosition + D3DXVECTOR3(half, half, half);
    }
    ~FakeSkeleton() {
        FreeSkinArray(&skin.m_pNodes, "m_pNodes");
        skin.m_iNumNodes = 0;
    }
    D3DXVECTOR3 Joint(const char* name) {
        ESkinMeshNode* n = nullptr;
        skin.FindNode(name, &n);
        return n ? n->vJointPosition : D3DXVECTOR3(-1e9f, -1e9f, -1e9f);
    }
    ESkinMesh skin;
};

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

class RagDollTest : public physicstest::WorldTest {
protected:
    // The sample person's rag-doll files in "death" of the work directory.
    void CopySampleFiles() {
        fs::create_directories(dir.Path() / "death");
        for (const char* f : {"particles.txt", "distance_constraints.txt", "selfcollision_constraints.txt"})
            fs::copy_file(fs::path(KESTRIN_DATA_DIR) / "models" / "ludzik" / "death" / f, dir.Path() / "death" / f,
                          fs::copy_options::overwrite_existing);
    }
    std::unique_ptr<ECharacterRagDoll> Sample(ESkinMesh* skin) {
        CopySampleFiles();
        auto rag = std::make_unique<ECharacterRagDoll>();
        EXPECT_TRUE(rag->Create("death", skin));
        EXPECT_TRUE(rag->IsComplete());
        return rag;
    }
    // The named particle's position; a name the rag doll does not know fails the test and gives a
    // stand-in point far off instead of a slot past the table.
    D3DXVECTOR3& At(ECharacterRagDoll& rag, const char* name) {
        const int i = ECharacterRagDoll::NamedIndex(name);
        if (i < 0 || i >= RAGDOLL_NAMED_PARTICLES || !rag.m_pNamedPos[i]) {
            ADD_FAILURE() << "no named particle " << name;
            m_missing = D3DXVECTOR3(-1e9f, -1e9f, -1e9f);
            return m_missing;
        }
        return *rag.m_pNamedPos[i];
    }
    D3DXVECTOR3 m_missing;
};

TEST_F(RagDollTest, ReadsParticlesSticksAndLimitsFromSpaceSeparatedFields) {
    dir.Write("d/particles.txt",
              "a   Bip01_Spine 1 2.5 some text\r\n"
              "\r\n"
              "b\tx Bip01_Pelvis 0 -3e1x\n"
              "onlyname\n"
              "A Bip01 7\n");
    dir.Write("d/distance_constraints.txt",
              "a b\tx 1 2 1 5 7 stick\n"
              "B\tX A 9 9\n"
              "a onlyname\n"
              "a nobody\n");
    dir.Write("d/selfcollision_constraints.txt",
              "a onlyname 0 0 a b\tx 12.5\n"
              "a onlyname 0 0 a ghost 1\n");
    FakeSkeleton skeleton;
    ECharacterRagDoll rag;
    ASSERT_TRUE(rag.Create("d", &skeleton.skin));
    EXPECT_EQ(rag.m_iNumParticles, 4);
    ZParticle* a = rag.FindParticle("A");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->m_szName, "a");  // the first of two with one name
    EXPECT_TRUE(a->m_bFlag);
    EXPECT_FLOAT_EQ(a->m_fValue, 2.5f);
    EXPECT_STREQ(a->m_szText, "some");
    EXPECT_EQ(a->m_pNode, &skeleton.skin.m_pNodes[2]);
    ZParticle* b = rag.FindParticle("B\tX");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->m_bFlag);
    EXPECT_FLOAT_EQ(b->m_fValue, -30.0f);
    ZParticle* only = rag.FindParticle("onlyname");
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->m_pNode, nullptr);
    EXPECT_EQ(only->m_szText[0], '\0');

    // "b\tx a" repeats "a b\tx"; the unknown particle is dropped; the list runs newest first.
    ASSERT_EQ(rag.m_iNumDistanceConstraints, 2);
    EXPECT_EQ(rag.m_pDistanceConstraints->m_pB, only);
    EXPECT_EQ(rag.m_SDCTable[0].m_pPosB, &only->m_vPos);
    EXPECT_EQ(rag.m_SDCTable[1].m_pPosB, &b->m_vPos);
    EXPECT_FLOAT_EQ(rag.m_pDistanceConstraints->m_pNext->m_fFileValues[2], 1.0f);
    EXPECT_EQ(rag.m_pDistanceConstraints->m_pNext->m_iValue, 5);
    ASSERT_EQ(rag.m_iNumSelfCollisionConstraints, 1);
    EXPECT_FLOAT_EQ(rag.m_pSelfCollisionConstraints->m_fOffset, 12.5f);
    EXPECT_EQ(rag.m_pSelfCollisionConstraints->m_pRefB, b);
    EXPECT_FALSE(rag.IsComplete());
}

// A number field reads as the correctly rounded value of its longest decimal prefix, as in the C
// locale; beyond a double's range it reads as 0 with its sign kept for a vanishing value.
TEST_F(RagDollTest, NumberFieldsReadTheirDecimalPrefix) {
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"+5", 5.0f},
        {"5.", 5.0f},
        {".5", 0.5f},
        {"-0", -0.0f},
        {"-3e1x", -30.0f},
        {"2.5e+3", 2500.0f},
        {"1e", 1.0f},
        {"1e+", 1.0f},
        {"0.1", static_cast<float>(0.1)},
        {"1e400", 0.0f},
        {"-1e-400", -0.0f},
        {"1e-310", static_cast<float>(1e-310)},
        {"abc", 0.0f},
        {"-", 0.0f},
        {"123456789.123456789", static_cast<float>(123456789.123456789)},
        {"0.30000000000000004441", static_cast<float>(0.30000000000000004441)},
    };
    std::string text;
    for (size_t i = 0; i < std::size(cases); ++i) text += "p" + std::to_string(i) + " Bip01 1 " + cases[i].text + "\n";
    dir.Write("n/particles.txt", text);
    FakeSkeleton skeleton;
    ECharacterRagDoll rag;
    ASSERT_TRUE(rag.Create("n", &skeleton.skin));
    ASSERT_EQ(rag.m_iNumParticles, static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const float got = rag.m_Particles[i].m_fValue;
        EXPECT_EQ(std::memcmp(&got, &cases[i].value, sizeof got), 0) << cases[i].text << " read as " << got;
    }
}

// The sticks of a rag doll made again from the same files are the ones a fresh read gives, and a
// changed stick or particle file gives its new sticks once the file cache holds its new bytes.
TEST_F(RagDollTest, SticksMadeAgainFollowTheirFiles) {
    auto sticks = [](const ECharacterRagDoll& rag) {
        std::string all;
        char line[400];
        for (const strDistanceConstraint* c = rag.m_pDistanceConstraints; c; c = c->m_pNext) {
            std::snprintf(line, sizeof line, "%s %s %a %a %d %d %a %s\n", c->m_pA->m_szName, c->m_pB->m_szName,
                          static_cast<double>(c->m_fFileValues[0]), static_cast<double>(c->m_fFileValues[1]),
                          c->m_bFlag ? 1 : 0, c->m_iValue, static_cast<double>(c->m_fValue), c->m_szText);
            all += line;
        }
        return all;
    };
    auto make = [&](FakeSkeleton& skeleton) {
        ECharacterRagDoll rag;
        EXPECT_TRUE(rag.Create("d", &skeleton.skin));
        return sticks(rag);
    };
    auto rewrite = [&](const char* file, const std::string& text) {
        dir.Write(std::string("d/") + file, text);
        FileCacheMgr.RemoveFromCache((std::string("d\\") + file).c_str());
    };
    FakeSkeleton skeleton;
    rewrite("particles.txt", "a\nb\nc\n");
    rewrite("distance_constraints.txt", "a b 1 2 1 5 7 ab\nb c 3 4 0 6 8 bc\nB A 9 9\n");
    const std::string first = make(skeleton);
    EXPECT_EQ(first, "b c 0x1.8p+1 0x1p+2 0 6 0x1p+3 bc\na b 0x1p+0 0x1p+1 1 5 0x1.cp+2 ab\n");
    EXPECT_EQ(make(skeleton), first);
    ECharacterRagDoll::ReleaseKeptConstraints();
    EXPECT_EQ(make(skeleton), first);

    rewrite("distance_constraints.txt", "a c 1.5 2 1 5 7 ac\n");
    EXPECT_EQ(make(skeleton), "a c 0x1.8p+0 0x1p+1 1 5 0x1.cp+2 ac\n");
    rewrite("particles.txt", "a\nx\nc\n");  // the same stick file over other particles
    rewrite("distance_constraints.txt", "a b 1 2 1 5 7 ab\nb c 3 4 0 6 8 bc\nB A 9 9\n");
    EXPECT_EQ(make(skeleton), "");
    rewrite("particles.txt", "c\nb\na\n");  // the same names in another order
    EXPECT_EQ(make(skeleton), first);
}

// The particles of a rag doll made again are the ones a fresh read gives, with the nodes of the
// skeleton they are made over: a changed file, a renamed node or nodes in another order give theirs.
TEST_F(RagDollTest, ParticlesMadeAgainFollowTheirFileAndNodes) {
    auto make = [&](FakeSkeleton& skeleton) {
        ECharacterRagDoll rag;
        EXPECT_TRUE(rag.Create("p", &skeleton.skin));
        std::string all;
        char line[400];
        for (int i = 0; i < rag.m_iNumParticles; ++i) {
            const ZParticle& p = rag.m_Particles[i];
            const int node = p.m_pNode ? static_cast<int>(p.m_pNode - skeleton.skin.m_pNodes) : -1;
            std::snprintf(line, sizeof line, "%s %d %s %d %a %s\n", p.m_szName, node,
                          p.m_pNode ? p.m_pNode->szName : "-", p.m_bFlag ? 1 : 0, static_cast<double>(p.m_fValue),
                          p.m_szText);
            all += line;
        }
        return all;
    };
    auto rewrite = [&](const char* file, const std::string& text) {
        dir.Write(std::string("p/") + file, text);
        FileCacheMgr.RemoveFromCache((std::string("p\\") + file).c_str());
    };
    rewrite("distance_constraints.txt", "");
    rewrite("selfcollision_constraints.txt", "");
    rewrite("particles.txt", "a BIP01_HEAD 1 2.5 top\nb Bip01_Tail 0 1\n\nc\n");
    FakeSkeleton skeleton;
    const std::string first = make(skeleton);
    EXPECT_EQ(first, "a 6 Bip01_Head 1 0x1.4p+1 top\nb -1 - 0 0x1p+0 \nc -1 - 0 0x0p+0 \n");
    EXPECT_EQ(make(skeleton), first);
    ECharacterRagDoll::ReleaseKeptConstraints();
    EXPECT_EQ(make(skeleton), first);

    FakeSkeleton renamed;
    std::snprintf(renamed.skin.m_pNodes[6].szName, sizeof renamed.skin.m_pNodes[6].szName, "Bip01_Top");
    EXPECT_EQ(make(renamed), "a -1 - 1 0x1.4p+1 top\nb -1 - 0 0x1p+0 \nc -1 - 0 0x0p+0 \n");
    FakeSkeleton swapped;
    std::swap(swapped.skin.m_pNodes[5].szName, swapped.skin.m_pNodes[6].szName);
    EXPECT_EQ(make(swapped), "a 5 Bip01_Head 1 0x1.4p+1 top\nb -1 - 0 0x1p+0 \nc -1 - 0 0x0p+0 \n");
    EXPECT_EQ(make(skeleton), first);
    rewrite("particles.txt", "a Bip01_Neck 0 3 side\n");
    EXPECT_EQ(make(skeleton), "a 5 Bip01_Neck 0 0x1.8p+1 side\n");
}

TEST_F(RagDollTest, MissingFilesAndTooManyParticles) {
    FakeSkeleton skeleton;
    {
        ECharacterRagDoll rag;
        EXPECT_FALSE(rag.Create("nothing", &skeleton.skin));
        EXPECT_FALSE(rag.Create("nothing", nullptr));
    }
    std::string many;
    for (int i = 0; i < MAX_RAGDOLL_PARTICLES + 2; ++i) many += "p" + std::to_string(i) + "\n";
    dir.Write("many/particles.txt", many);
    ECharacterRagDoll rag;
    ASSERT_TRUE(rag.Create("many", &skeleton.skin));
    EXPECT_EQ(rag.m_iNumParticles, MAX_RAGDOLL_PARTICLES);
    EXPECT_TRUE(physicstest::ConsoleSays("Too Many Particles In RagDoll!"));
    EXPECT_EQ(rag.m_pDistanceConstraints, nullptr);
    EXPECT_EQ(rag.m_SDCTable, nullptr);
    EXPECT_EQ(rag.m_SSCDCTable, nullptr);
}

TEST_F(RagDollTest, PlacesBoxesOnTheBonesAndWritesTheSkeletonBack) {
    FakeSkeleton skeleton;
    auto rag = Sample(&skeleton.skin);
    rag->PlaceOnSkeleton();
    // Hip width 20: the thigh box sits straight on its bones.
    ExpectNear(At(*rag, "L_udo1"), D3DXVECTOR3(0, 50, 10));
    ExpectNear(At(*rag, "L_udo5"), D3DXVECTOR3(0, 87.8f, -7));
    ExpectNear(At(*rag, "P_miednica1"), D3DXVECTOR3(20, 92, 7));
    ExpectNear(At(*rag, "L_ramie2"), D3DXVECTOR3(-50, 143, 3));
    for (int i = 0; i < rag->m_iNumParticles; ++i)
        ExpectNear(rag->m_Particles[i].m_vOldPos, rag->m_Particles[i].m_vPos);

    rag->WriteSkeleton();
    for (const char* bone :
         {"Bip01_L_UpperArm", "Bip01_R_UpperArm", "Bip01_L_Forearm", "Bip01_R_Forearm", "Bip01_L_Hand", "Bip01_R_Hand",
          "Bip01_L_Thigh", "Bip01_R_Thigh", "Bip01_L_Calf", "Bip01_R_Calf", "Bip01_L_Foot", "Bip01_R_Foot"}) {
        SCOPED_TRACE(bone);
        ESkinMeshNode* n = nullptr;
        skeleton.skin.FindNode(bone, &n);
        ExpectNear(skeleton.Joint(bone), D3DXVECTOR3(n->mCombined._41, n->mCombined._42, n->mCombined._43));
    }
    ExpectNear(skeleton.Joint("Bip01_Spine"), D3DXVECTOR3(0, 100.1f, 0));
    ExpectNear(skeleton.Joint("Bip01"), D3DXVECTOR3(0, 92, 0));
    ESkinMeshNode* hand = nullptr;
    skeleton.skin.FindNode("Bip01_L_Hand", &hand);
    EXPECT_TRUE(hand->bRestPose);

    const D3DXVECTOR3 before = At(*rag, "glowa1");
    rag->ShiftHead(nullptr);
    ExpectNear(At(*rag, "glowa1"), before);
    const D3DXVECTOR3 by(1, 2, 3);
    rag->ShiftHead(&by);
    ExpectNear(At(*rag, "glowa1"), before + by);
}

TEST_F(RagDollTest, EachJointConstraintUndoesACrossedPair) {
    struct Case {
        void (ECharacterRagDoll::*constrain)();
        const char *u, *v, *w, *t, *r;
        bool keepOnNormalSide;
    };
    const Case cases[] = {
        {&ECharacterRagDoll::ConstrainLeftKnee, "L_udo3", "L_udo2", "L_udo4", "L_kolano1", "L_udo1", true},
        {&ECharacterRagDoll::ConstrainRightKnee, "P_udo3", "P_udo2", "P_udo4", "P_kolano1", "P_udo1", true},
        {&ECharacterRagDoll::ConstrainLeftHip, "miednica6", "L_miednica2", "L_miednica3", "L_poldupek2", "L_miednica3",
         true},
        {&ECharacterRagDoll::ConstrainRightHip, "P_miednica4", "miednica5", "miednica6", "P_poldupek2", "miednica6",
         true},
        {&ECharacterRagDoll::ConstrainLeftElbow, "L_lokiec1", "L_ramie2", "L_ramie6", "L_lokiec1", "L_ramie7", true},
        {&ECharacterRagDoll::ConstrainRightElbow, "P_ramie2", "P_lokiec1", "P_ramie6", "P_lokiec1", "P_ramie7", true},
        {&ECharacterRagDoll::ConstrainTorso, "P_tulow1", "L_tulow4", "P_tulow4", "P_tulow2", "P_tulow1", false},
        {&ECharacterRagDoll::ConstrainHead, "glowa1", "glowa3", "glowa4", "glowa5", "glowa1", false},
        {&ECharacterRagDoll::ConstrainLeftCalf, "L_lydka7", "L_lydka1", "L_lydka8", "L_lydka3", "L_lydka1", false},
        {&ECharacterRagDoll::ConstrainLeftThigh, "L_udo6", "L_udo9", "L_udo5", "L_udo1", "L_udo9", false},
        {&ECharacterRagDoll::ConstrainRightCalf, "P_lydka7", "P_lydka1", "P_lydka8", "P_lydka3", "P_lydka1", false},
        {&ECharacterRagDoll::ConstrainRightThigh, "P_udo6", "P_udo9", "P_udo5", "P_udo1", "P_udo9", false},
        {&ECharacterRagDoll::ConstrainLeftForearm, "L_przedramie8", "L_przedramie6", "L_przedramie7", "L_przedramie4",
         "L_przedramie7", false},
        {&ECharacterRagDoll::ConstrainLeftUpperArm, "L_ramie1", "L_ramie8", "L_ramie5", "L_ramie6", "L_ramie5", false},
        {&ECharacterRagDoll::ConstrainRightForearm, "P_przedramie5", "P_przedramie7", "P_przedramie6", "P_przedramie4",
         "P_przedramie7", false},
        {&ECharacterRagDoll::ConstrainRightUpperArm, "P_ramie8", "P_ramie1", "P_ramie5", "P_ramie6", "P_ramie5", false},
    };
    FakeSkeleton skeleton;
    auto rag = Sample(&skeleton.skin);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        rag->PlaceOnSkeleton();
        auto normal = [&] {
            const D3DXVECTOR3 w = At(*rag, c.w), a = At(*rag, c.u) - w, b = At(*rag, c.v) - w;
            D3DXVECTOR3 n;
            D3DXVec3Cross(&n, &a, &b);
            return n;
        };
        const D3DXVECTOR3 n = normal();
        auto side = [&] {
            const D3DXVECTOR3 d = At(*rag, c.t) - At(*rag, c.r);
            return D3DXVec3Dot(&d, &n);
        };
        // The placed pose is allowed as it is.
        EXPECT_TRUE(c.keepOnNormalSide ? side() >= -1e-3f : side() <= 1e-3f);
        // Carried well across the plane, the pair comes back to its allowed side.
        D3DXVECTOR3 unit;
        D3DXVec3Normalize(&unit, &n);
        At(*rag, c.t) = At(*rag, c.r) + unit * (c.keepOnNormalSide ? -5.0f : 5.0f);
        rag->m_iTorsoCorrections = rag->m_iHeadCorrections = 0;
        ((*rag).*c.constrain)();
        EXPECT_TRUE(c.keepOnNormalSide ? side() >= -1e-3f : side() <= 1e-3f) << side();
        EXPECT_EQ(rag->m_iTorsoCorrections, c.constrain == &ECharacterRagDoll::ConstrainTorso ? 1 : 0);
        EXPECT_EQ(rag->m_iHeadCorrections, c.constrain == &ECharacterRagDoll::ConstrainHead ? 1 : 0);
    }

    // A head 29 units from the torso is pushed apart by 900 / 1741 - 0.5 of the separation on each side.
    rag->PlaceOnSkeleton();
    const D3DXVECTOR3 torso = At(*rag, "P_tulow1");
    At(*rag, "glowa5") = torso + D3DXVECTOR3(0, 29, 0);
    rag->ConstrainHead();
    const float k = 900.0f / 1741.0f - 0.5f;
    EXPECT_NEAR(At(*rag, "glowa5").y - torso.y, 29.0f * (1 + k), 0.05f);
}

TEST_F(RagDollTest, FixedStepKeepsItsDebtAndDropsExcess) {
    FakeSkeleton skeleton;
    auto rag = Sample(&skeleton.skin);
    rag->Start(false);
    Engine.m_fFrameTime = 0.03f;
    rag->Simulate();
    EXPECT_NEAR(rag->m_fAccumulator, -0.013f, 1e-6f);
    EXPECT_NEAR(rag->m_fSimulatedTime, 0.043f, 1e-6f);
    rag->Simulate();
    EXPECT_NEAR(rag->m_fAccumulator, -0.0045f, 1e-6f);
    Engine.m_fFrameTime = 0.1f;
    rag->m_fAccumulator = 0.0f;
    rag->Simulate();
    EXPECT_EQ(rag->m_fAccumulator, 0.0f);
    EXPECT_TRUE(rag->m_bStepped);
}

TEST_F(RagDollTest, RestAndTimeEndTheRagDoll) {
    FakeSkeleton skeleton;
    auto rag = Sample(&skeleton.skin);
    Engine.m_fFrameTime = 0.02f;
    rag->Start(false);
    rag->m_bStepped = true;
    EXPECT_TRUE(rag->UpdateRest());  // before 2 s nothing ends it
    rag->m_dElapsed = 2.01;
    EXPECT_FALSE(rag->UpdateRest());  // the root has not moved since the start

    rag->Start(false);
    rag->m_bStepped = true;
    rag->m_bOnSide = true;  // only the 8-second end applies
    rag->m_dElapsed = 3.0;
    for (int i = 0; i < 3; ++i) skeleton.skin.m_pNodes[0].vJointPosition.y += 10.0f;
    EXPECT_TRUE(rag->UpdateRest());
    rag->m_dElapsed = 8.01;
    EXPECT_FALSE(rag->UpdateRest());
    rag->Update();  // inactive: nothing happens
    EXPECT_FALSE(rag->m_bActive);
}

TEST_F(RagDollTest, FallsUnderGravityOntoTheGroundAndComesToRest) {
    HOBJECT ground = physicstest::AddMesh(dir, "ground.x", physicstest::Square(400), D3DXVECTOR3(0, 0, 0));
    ASSERT_NE(ground, nullptr);
    FakeSkeleton skeleton(60.0f);
    skeleton.Reach(200.0f);  // the box reaches the ground under the fall
    auto rag = Sample(&skeleton.skin);
    rag->Start(true);
    Engine.m_fFrameTime = 1.0f / 60.0f;
    int frames = 0;
    float lowest = 1e9f;
    while (rag->m_bActive && frames < 2000) {
        rag->Update();
        for (int i = 0; i < rag->m_iNumParticles; ++i) lowest = std::min(lowest, rag->m_Particles[i].m_vPos.y);
        ++frames;
    }
    EXPECT_FALSE(rag->m_bActive);
    EXPECT_LT(rag->m_dElapsed, 8.0);  // ended by rest, not by time
    EXPECT_GT(rag->m_iNumCollisionTriangles, 0);
    EXPECT_GT(lowest, -3.0f);
    const D3DXVECTOR3 root = skeleton.Joint("Bip01");
    EXPECT_LT(root.y, 60.0f);
    EXPECT_GT(root.y, 0.0f);
    EXPECT_FALSE(rag->m_bBroken && rag->m_bStartedByHit);
}

TEST_F(RagDollTest, AnInstanceInTheRagDollModeFallsOntoTheGround) {
    ASSERT_NE(physicstest::AddMesh(dir, "ground.x", physicstest::Square(400), D3DXVECTOR3(0, 0, 0)), nullptr);
    dir.Write("models/biped/biped.x", chartest::SkinnedModel(chartest::Biped()));
    fs::create_directories(dir.Path() / "models" / "biped");
    fs::copy(fs::path(KESTRIN_DATA_DIR) / "models" / "ludzik" / "death", dir.Path() / "models" / "biped" / "death");
    EObjectDesc desc;
    desc.Reset();
    desc.iType = OT_SKINMESH;
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "models\\biped\\biped.x");
    HOBJECT object = Engine.AddObject(&desc);
    ESkinMesh* biped = object ? SkinMeshOf(object) : nullptr;
    ASSERT_NE(biped, nullptr);
    ASSERT_NE(biped->m_pRagDoll, nullptr);
    EXPECT_TRUE(biped->m_pRagDoll->IsComplete());
    const float headBefore = chartest::NodeWorld(biped, "Bip01_HeadNub").y;
    biped->m_pRagDoll->StartFromHit();
    biped->m_iLayerModes[0] = LAYER_RAGDOLL;
    for (int frame = 0; frame < 240; ++frame) {
        Engine.m_fFrameTime = 1.0f / 60.0f;
        biped->Update();
        biped->UpdateBoneMatrices();
    }
    const float headAfter = chartest::NodeWorld(biped, "Bip01_HeadNub").y;
    EXPECT_GT(biped->m_pRagDoll->m_iNumCollisionTriangles, 0);
    EXPECT_LT(headAfter, headBefore - 100.0f);
    EXPECT_GT(headAfter, -5.0f);
    EXPECT_GT(biped->m_dFallTimer, 3.9);
    Engine.DeleteObject(object);
    SkinMeshMgr.Destroy();
}

// The rag doll reads its bones through the instance's bone table, so a head found only under its
// other name serves it as well.
TEST_F(RagDollTest, AHeadUnderItsOtherNameServesTheRagDoll) {
    FakeSkeleton skeleton;
    ESkinMeshNode* head = nullptr;
    ASSERT_TRUE(skeleton.skin.FindNode("Bip01_Head", &head));
    std::snprintf(head->szName, sizeof head->szName, "Bip01_glowa");
    skeleton.skin.FillBoneTable();
    auto rag = Sample(&skeleton.skin);
    EXPECT_TRUE(rag->IsComplete());
}

// World triangles are gathered in the skinned mesh's world box grown about its centre by a tenth,
// wherever its position and bounding radius put it.
TEST_F(RagDollTest, WorldTrianglesAreGatheredInTheWorldBoxGrownByATenth) {
    ASSERT_NE(physicstest::AddMesh(dir, "ground.x", physicstest::Square(400), D3DXVECTOR3(0, 0, 0)), nullptr);
    const struct {
        const char* what;
        float boxLow, boxHigh;  // of y; x and z run from -50 to 50
        float radius;
        bool gathered;
    } cases[] = {
        {"lying on the ground, small radius", 1.0f, 21.0f, 5.0f, true},
        {"standing clear above it, large radius", 50.0f, 150.0f, 200.0f, false},
        {"a tenth of the height reaches down", 5.0f, 105.0f, 5.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSkeleton skeleton;
        skeleton.skin.m_vBoxMin = D3DXVECTOR3(-50, c.boxLow, -50);
        skeleton.skin.m_vBoxMax = D3DXVECTOR3(50, c.boxHigh, 50);
        skeleton.skin.m_fBoundingRadius = c.radius;
        auto rag = Sample(&skeleton.skin);
        rag->GatherCollisionTriangles();
        EXPECT_EQ(rag->m_iNumCollisionTriangles > 0, c.gathered);
    }
}

// A rigid-body rag doll built by hand from ten boxes with sockets: in pose mode 6 it places the
// instance's biped bones on the sockets and poses the skeleton from them while it is awake, and
// it goes with its instance.
TEST_F(RagDollTest, ARigidBodyRagDollOfTenBoxesPosesItsInstance) {
    for (const char* prefab : {"rigidbody_box.x", "rigidbody_cylinder.x", "rigidbody_sphere.x"})
        dir.Write(std::string("prefabs/special/") + prefab, physicstest::XFile(physicstest::Cube(0.5f)));
    ASSERT_TRUE(RigidBodySimulation.Init());
    dir.Write("sockets/torso.txt",
              "mesh_filename torso.x\nsocket bottom 0 -10 0\nsocket top 0 10 0\nsocket lewa_reka -6 8 0\n"
              "socket lewa_reka1 -6 8 1\nsocket lewa_reka2 -6 8 2\nsocket lewa_reka3 -6 8 3\n"
              "socket lewa_reka4 -6 8 4\nsocket prawa_reka 6 8 0\nsocket prawa_reka1 6 8 1\n"
              "socket prawa_reka2 6 8 2\nsocket prawa_reka3 6 8 3\nsocket prawa_reka4 6 8 4\n"
              "socket lewe_udo -3 -10 0\nsocket prawe_udo 3 -10 0\n");
    dir.Write("sockets/arm.txt", "mesh_filename arm.x\nsocket left -7 0 0\nsocket right 7 0 0\n");
    dir.Write("sockets/leg.txt", "mesh_filename leg.x\nsocket bottom 0 -9 0\n");
    dir.Write("sockets/head.txt", "mesh_filename head.x\nsocket top 0 5 0\n");
    for (const char* f : {"sockets/torso.txt", "sockets/arm.txt", "sockets/leg.txt", "sockets/head.txt"})
        ASSERT_TRUE(MeshSocketsMgr.LoadFile(f));
    // The calves' mesh has no sockets: the feet stay where the torso put every bone, and the first
    // update says so for each.
    const struct {
        const char* file;
        D3DXVECTOR3 at;
    } parts[RAGDOLL_BODIES] = {
        {"torso.x", D3DXVECTOR3(0, 100, 0)}, {"head.x", D3DXVECTOR3(0, 115, 0)},  {"arm.x", D3DXVECTOR3(-13, 108, 0)},
        {"arm.x", D3DXVECTOR3(13, 108, 0)},  {"arm.x", D3DXVECTOR3(-27, 108, 0)}, {"arm.x", D3DXVECTOR3(27, 108, 0)},
        {"leg.x", D3DXVECTOR3(-3, 81, 0)},   {"leg.x", D3DXVECTOR3(3, 81, 0)},    {"calf.x", D3DXVECTOR3(-3, 63, 0)},
        {"calf.x", D3DXVECTOR3(3, 63, 0)},
    };
    ERigidBodyRagDoll doll;
    doll.m_bPresent = true;
    doll.m_fArmMeasure = 11.0f;
    for (int i = 0; i < RAGDOLL_BODIES; ++i) {
        HOBJECT o = physicstest::AddMesh(dir, parts[i].file, physicstest::Cube(1.0f), parts[i].at);
        ASSERT_NE(o, nullptr);
        ERigidBodyPhysicsParams p;
        p.iPhysicsType = 1;
        p.fMass = 8.0f;
        Engine.SetRigidBodyParams(o, &p);
        o->m_pRigidBody = RigidBodySimulation.AddObject(o);
        ASSERT_NE(o->m_pRigidBody, nullptr);
        o->m_pRigidBody->pBody->m_bRagDollMember = true;
        o->m_pRigidBody->pBody->m_pRagDoll = &doll;
        doll.m_hObjects[i] = o;
        doll.m_pSlots[i] = o->m_pRigidBody;
    }
    dir.Write("models/biped/biped.x", chartest::SkinnedModel(chartest::Biped()));
    EObjectDesc desc;
    desc.Reset();
    desc.iType = OT_SKINMESH;
    std::snprintf(desc.szFileName, sizeof desc.szFileName, "models\\biped\\biped.x");
    desc.vPosition = D3DXVECTOR3(0, 0, 40);
    HOBJECT object = Engine.AddObject(&desc);
    ESkinMesh* biped = object ? SkinMeshOf(object) : nullptr;
    ASSERT_NE(biped, nullptr);
    doll.m_pSkinMesh = biped;
    biped->m_pRigidRagDoll = &doll;
    biped->m_iLayerModes[0] = LAYER_RIGID_RAGDOLL;

    const double at[3] = {0, 100, 0}, push[3] = {0, 0, 1};
    RigidBodySimulation.ApplyImpulse(doll.m_hObjects[0], at, push);
    ASSERT_TRUE(doll.m_bActive) << "an impulse on a body wakes the whole rag doll";
    Console.ClearOutput();
    for (int frame = 0; frame < 3; ++frame) {
        Engine.m_fFrameTime = 0.1f;
        biped->Update();
        biped->UpdateBoneMatrices();
    }
    int reports = 0;
    for (int i = 0; i < CONSOLE_LINES; ++i)
        reports += std::strcmp(Console.GetLine(i), "ERROR in RagDoll: mesh_socket not found!") == 0;
    EXPECT_EQ(reports, 2) << "the feet's missing sockets, in the first update only";

    const auto joint = [&](const char* bone) {
        ESkinMeshNode* n = nullptr;
        biped->FindNode(bone, &n);
        return n ? n->vJointPosition : D3DXVECTOR3(-1e9f, -1e9f, -1e9f);
    };
    const D3DXVECTOR3 up(0, 1, 0), front(0, 0, 1);
    const D3DXVECTOR3 head(0, 110, 0);  // the torso's "top"
    // The arm sockets of the torso: z at the shoulder height, and below it by the arm measure over
    // the arm's length for the lower ones.
    const float h = biped->m_fBoneMeasurements[12];
    const float d = 11.0f * 0.5f / (biped->m_fBoneMeasurements[0] + biped->m_fBoneMeasurements[1]);
    const struct {
        const char* socket;
        float z;
    } armSockets[] = {{"lewa_reka", h}, {"prawa_reka2", h}, {"lewa_reka3", h - d}, {"prawa_reka4", h - d}};
    for (const auto& a : armSockets) {
        float v[3];
        ASSERT_TRUE(MeshSocketsMgr.GetSocketDV(doll.m_hObjects[0], a.socket, v));
        EXPECT_NEAR(v[2], a.z, 1e-5f) << a.socket;
    }
    const D3DXVECTOR3 lArm(-6, 108, h), rArm(6, 108, h);
    const struct {
        const char* bone;
        D3DXVECTOR3 at;
        bool posed;  // the solver puts the node itself there
    } bones[] = {
        {"Bip01", D3DXVECTOR3(0, 90, 0), true},          // the torso's "bottom"
        {"Bip01_Pelvis", D3DXVECTOR3(0, 91, 0), false},  // an offset of 0 counts as 1
        {"Bip01_Spine", D3DXVECTOR3(0, 98, 0), false},   // the spine's offset of 8 from the root
        {"Bip01_Head", head, false},
        {"Bip01_Neck", D3DXVECTOR3(0, 105, 0), false},  // from the head away from the nub, by 5
        {"Bip01_HeadNub", head + up * 3.0f, false},     // laid on straight out of the neck
        {"Bip01_L_UpperArm", lArm, false},              // the torso's "lewa_reka"
        {"Bip01_R_UpperArm", rArm, false},
        {"Bip01_L_Forearm", D3DXVECTOR3(-20, 108, 0), true},  // "left" of the left upper arm
        {"Bip01_R_Forearm", D3DXVECTOR3(20, 108, 0), true},
        {"Bip01_L_Hand", D3DXVECTOR3(-34, 108, 0), true},  // "left" of the left forearm
        {"Bip01_R_Hand", D3DXVECTOR3(34, 108, 0), true},
        {"Bip01_L_Thigh", D3DXVECTOR3(-3, 90, 0), false},
        {"Bip01_R_Thigh", D3DXVECTOR3(3, 90, 0), false},
        {"Bip01_L_Calf", D3DXVECTOR3(-3, 72, 0), true},  // "bottom" of the left thigh
        {"Bip01_R_Calf", D3DXVECTOR3(3, 72, 0), true},
        {"Bip01_L_Foot", D3DXVECTOR3(0, 100, 0), false},  // left at the torso
        {"Bip01_R_Foot", D3DXVECTOR3(0, 100, 0), false},
        {"Bip01_L_Clavicle", lArm + (head - lArm) * 0.7f, false},
        {"Bip01_R_Clavicle", rArm + (head - rArm) * 0.7f, false},
    };
    for (const auto& b : bones) {
        SCOPED_TRACE(b.bone);
        ExpectNear(joint(b.bone), b.at);
        if (b.posed) ExpectNear(chartest::NodeWorld(biped, b.bone), b.at, 0.05f);
    }
    for (int i = 0; i < biped->m_iNumNodes; ++i) {
        const ESkinMeshNode& n = biped->m_pNodes[i];
        ExpectNear(n.vTwistOffset, n.iTwistKind == 1 ? up : (n.iTwistKind == 2 ? D3DXVECTOR3(1, 0, 0) : front));
    }

    // Five seconds after the impulse the bodies sleep and the skeleton keeps its pose.
    for (int frame = 0; frame < 100 && doll.m_bActive; ++frame) biped->Update();
    EXPECT_FALSE(doll.m_bActive);
    for (RigidBodySlot* slot : doll.m_pSlots) EXPECT_FALSE(slot->pBody->IsAwake());
    const D3DXVECTOR3 moved(50, 100, 0);
    Engine.SetPosition(doll.m_hObjects[0], &moved);
    biped->Update();
    ExpectNear(joint("Bip01"), D3DXVECTOR3(0, 90, 0));
    EXPECT_GT(biped->m_dFallTimer, 5.0);

    HOBJECT torso = doll.m_hObjects[0];
    Engine.DeleteObject(object);
    EXPECT_FALSE(doll.m_bPresent) << "destroyed with its instance";
    EXPECT_FALSE(torso->m_bUsed);
    EXPECT_EQ(RigidBodySimulation.CountBodies(), 0);
    MeshSocketsMgr.Clear();
    RigidBodySimulation.DeInit();
    SkinMeshMgr.Destroy();
}
}
