// The sample data's skinned person: it loads with its animations, waves by default, carries its
// sockets and is hit by segments where its body is.
#include <filesystem>
#include <string>

#include "characters/CharacterRagDoll.h"
#include "characters/CharacterTestSupport.h"
#include "physics/CollisionMgr.h"
#include "physics/IntersectSegment.h"
#include "physics/PhysicsTestWorld.h"

namespace {

using chartest::CharacterTest;
using chartest::NodeWorld;

// Runs the shipped sample person through the engine, from files on disk to the results of scene
// queries. SetUp copies the models, textures and texture scripts into the test's own directory and
// then initialises the renderer's texture list and the skin mesh manager, so a test can add the
// person with AddSkin straight away. Most checks follow one path: add the person, advance it with
// Step, then read its bones, its world box or its rag doll, or query it with segments and box
// finders. The renderer's texture lists are shared state, which TearDown clears again.
class SampleCharacter : public CharacterTest {
protected:
    void SetUp() override {
        CharacterTest::SetUp();
        namespace fs = std::filesystem;
        // The copy has to be recursive because the person lies in a subfolder of models; a plain
        // directory copy takes the top-level files alone.
        fs::copy(fs::path(KESTRIN_DATA_DIR) / "models", dir.Path() / "models", fs::copy_options::recursive);
        for (const char* texture : {"ludzik.tga", "ludzik_odblask.tga"})
            fs::copy(fs::path(KESTRIN_DATA_DIR) / texture, dir.Path() / texture);
        // Must come before the next copy, which creates the last folder of its target path but not
        // the parents.
        fs::create_directories(dir.Path() / "scripts");
        fs::copy(fs::path(KESTRIN_DATA_DIR) / "scripts" / "textures", dir.Path() / "scripts" / "textures");
        Renderer.LoadTextureList();  // the person's texture is described
        SkinMeshMgr.Init();
    }
    void TearDown() override {
        Renderer.DeleteTexturePaths();
        Renderer.DeleteTextureSubstitutes();
        CharacterTest::TearDown();
    }
};

TEST_F(SampleCharacter, ThePersonWavesStandsOnItsFeetAndIsHitWhereItsBodyIs) {
    // Emptied here so that the check for an empty console below sees just what adding and scaling
    // the person printed.
    Console.ClearOutput();
    HOBJECT man = AddSkin("models\\ludzik\\ludzik.x", D3DXVECTOR3(0, 0, 10));
    ASSERT_NE(man, nullptr);
    // One hundredth on each axis turns the model's units into metres: a head at 180 units stands
    // at 1.8.
    const D3DXVECTOR3 metres(0.01f, 0.01f, 0.01f);  // as the sample world stands it in its metres
    Engine.SetScale(man, &metres);
    ESkinMesh* skin = SkinMeshOf(man);
    EXPECT_TRUE(testsupport::ConsoleLines().empty()) << testsupport::ConsoleText("\n");
    // An assertion and not an expectation, since the slot indexes the animation table on the next
    // line and a negative one would read before its start.
    ASSERT_GE(skin->m_Layers[0].iSlot, 0);
    EXPECT_STREQ(skin->m_pBase->m_pAnimations[skin->m_Layers[0].iSlot]->szName, "macha");
    EXPECT_EQ(skin->m_pBase->m_iNumAnimationNames, 2);
    EXPECT_EQ(SkinMeshMgr.m_iNumCommonNames, 1);

    // Ten steps of 0.05 s play half a second of the default animation, so the pose checked below
    // comes from its keys.
    for (int frame = 0; frame < 10; ++frame) Step(skin, 0.05f);
    EXPECT_GT(NodeWorld(skin, "Bip01_R_Hand").y, NodeWorld(skin, "Bip01_Head").y) << "the waving hand is up";
    EXPECT_LT(NodeWorld(skin, "Bip01_L_Hand").y, 1.1f) << "the other hangs down";
    EXPECT_NEAR(skin->m_vBoxMin.y, 0.0f, 0.15f) << "its feet on the ground";
    D3DXVECTOR3 above;
    ASSERT_TRUE(Engine.GetSocketPosition(man, "nad_glowa", &above, nullptr));
    EXPECT_GT(above.y, 1.9f);

    const struct {
        float y;
        int bodyPart;
    } cases[] = {{1.72f, 1}, {0.3f, 4}};
    for (const auto& c : cases) {
        // The segment runs along z through the person at z = 10, slightly off its centre line at x
        // = -0.1. Both ends share one height, so c.y alone decides which element is met.
        D3DXVECTOR3 start(-0.1f, c.y, 0), end(-0.1f, c.y, 20);
        strIntersectQuery query;
        query.m_pStart = &start;
        query.m_pEnd = &end;
        strIntersectResult r;
        ASSERT_TRUE(IntersectSegment.Intersect(&query, &r)) << c.y;
        EXPECT_TRUE(r.m_bSkinMesh) << c.y;
        EXPECT_EQ(r.m_iBodyPart, c.bodyPart) << c.y;
    }
    EXPECT_GE(skin->PlayAnimation("stoi", true, 0.3f), 0);
    EXPECT_GE(skin->PlayAnimation("kiwa", true, 0.3f), 0) << "the common nod";
}

// At the engine's size of a person (unscaled) the person's rag doll has every particle and bone it
// addresses, and in the rag-doll mode it falls from its waving pose and comes to rest on the ground.
TEST_F(SampleCharacter, ThePersonsRagDollIsCompleteAndSettlesOnTheGround) {
    // The ground is added before the first step, so that the falling doll finds triangles to
    // collide with; mostTriangles below depends on it.
    ASSERT_NE(physicstest::AddMesh(dir, "ground.x", physicstest::Square(400), D3DXVECTOR3(0, 0, 0)), nullptr);
    HOBJECT man = AddSkin("models\\ludzik\\ludzik.x");
    ASSERT_NE(man, nullptr);
    ESkinMesh* skin = SkinMeshOf(man);
    Step(skin, 0.25f);
    ASSERT_NE(skin->m_pRagDoll, nullptr);
    EXPECT_TRUE(skin->m_pRagDoll->IsComplete());
    EXPECT_TRUE(skin->CheckRagDollBones()) << testsupport::ConsoleText("\n");
    const float headBefore = NodeWorld(skin, "Bip01_HeadNub").y;
    EXPECT_GT(headBefore, 180.0f);

    // Starting the doll makes it active, but layer 0 is switched to LAYER_RAGDOLL separately, two
    // lines down. Both are done before the first frame of the fall.
    skin->StartRagDollFromHit();
    ASSERT_TRUE(skin->m_pRagDoll->m_bActive);
    skin->m_iLayerModes[0] = LAYER_RAGDOLL;
    int frames = 0;
    int mostTriangles = 0;
    // The cap of 600 frames is 10 s at 60 frames a second, beyond the 8 s limit checked below. A
    // doll that never comes to rest therefore leaves the loop and fails the checks instead of
    // hanging the test.
    for (; skin->m_pRagDoll->m_bActive && frames < 600; ++frames) {
        Step(skin, 1.0f / 60.0f);
        // The largest count of any frame is kept, because the count of the last frame may be 0.
        mostTriangles = std::max(mostTriangles, skin->m_pRagDoll->m_iNumCollisionTriangles);
    }
    const ECharacterRagDoll& rag = *skin->m_pRagDoll;
    EXPECT_FALSE(rag.m_bActive);
    EXPECT_LT(rag.m_dElapsed, 8.0) << "ended at rest, not by time";
    // The ground is gathered in the person's world box; lying flat, that box may sit above it.
    EXPECT_GT(mostTriangles, 0);
    // The start values lie far outside any expected height, so the first particle replaces both.
    // With no particles, lowest would stay at 1e9 and fail its upper bound.
    float lowest = 1e9f, highest = -1e9f;
    for (int i = 0; i < rag.m_iNumParticles; ++i) {
        lowest = std::min(lowest, rag.m_Particles[i].m_vPos.y);
        highest = std::max(highest, rag.m_Particles[i].m_vPos.y);
    }
    EXPECT_GT(lowest, -3.0f) << "nothing sank into the ground";
    EXPECT_LT(lowest, 3.0f) << "it lies on the ground";
    EXPECT_LT(highest, 60.0f) << "lying, not standing";
    // Read from the skeleton and not from the particles, so it also shows that the bones followed
    // the doll down.
    const float head = NodeWorld(skin, "Bip01_HeadNub").y;
    EXPECT_LT(head, 40.0f);
    EXPECT_GT(head, -3.0f);
}

// Finders sort the person by its world box (its collision elements), not by a cube of its bounding
// radius about its position: the person stands thin along z.
TEST_F(SampleCharacter, FindersSortThePersonByItsWorldBox) {
    HOBJECT man = AddSkin("models\\ludzik\\ludzik.x");
    ASSERT_NE(man, nullptr);
    ESkinMesh* skin = SkinMeshOf(man);
    Step(skin, 0.25f);
    // These two assertions give the cases their meaning: a box 120 away along z is inside the
    // radius of more than 150 but far outside a body less than 1 deep.
    ASSERT_LT(skin->m_vBoxMax.z - skin->m_vBoxMin.z, 1.0f);
    ASSERT_GT(skin->m_fBoundingRadius, 150.0f);
    const struct {
        const char* what;
        D3DXVECTOR3 centre;
        bool touches;
    } cases[] = {
        {"at its chest", D3DXVECTOR3(0, 100, 0), true},
        {"in front, within its radius", D3DXVECTOR3(0, 100, 120), false},
        {"beside it, within its radius", D3DXVECTOR3(130, 100, 0), false},
    };
    for (const auto& c : cases) {
        // Each finder box is 10 wide; centred on z = 120 it spans 115 to 125.
        const D3DXVECTOR3 half(5, 5, 5), lo = c.centre - half, hi = c.centre + half;
        CollisionFinder* finder = CollisionMgr.AddBoxFinder(&lo, &hi);
        ASSERT_NE(finder, nullptr);
        bool listed = false;
        // The whole touch list is searched, as the person's place in it is not fixed.
        for (int t = 0; t < CollisionMgr.GetTouchCount(finder); ++t)
            listed |= CollisionMgr.GetTouchObject(finder, t) == man;
        EXPECT_EQ(listed, c.touches) << c.what;
        CollisionMgr.RemoveFinder(finder);
    }
}

// The first texture the person wears, by name.
std::string WornTexture(ESkinMesh* skin) {
    // Skips nodes without a texture table or with a first ID of 0, and goes on when an ID has no
    // record. The result is an empty string if no node yields a name.
    for (int32_t i = 0; i < skin->m_iNumNodes; ++i)
        if (skin->m_pNodes[i].pTextureIDs && skin->m_pNodes[i].pTextureIDs[0])
            if (const strtexture* t = Renderer.GetTextureRecord(skin->m_pNodes[i].pTextureIDs[0])) return t->m_szName;
    return "";
}

TEST_F(SampleCharacter, PeopleWearTheTextureSubstitutesInTurn) {
    namespace fs = std::filesystem;
    fs::copy(fs::path(KESTRIN_DATA_DIR) / "ludzik_b.tga", dir.Path() / "ludzik_b.tga");
    fs::copy(fs::path(KESTRIN_DATA_DIR) / "scripts" / "texture_substitutes.txt",
             dir.Path() / "scripts" / "texture_substitutes.txt");
    // The substitutes script was copied only after SetUp had run, so the list is emptied and read
    // again before anyone is added.
    Renderer.DeleteTextureSubstitutes();
    Renderer.LoadTextureSubstitutes();
    std::string worn[3];
    for (int i = 0; i < 3; ++i) {
        HOBJECT man = AddSkin("models\\ludzik\\ludzik.x", D3DXVECTOR3(2.0f * static_cast<float>(i), 0, 10));
        ASSERT_NE(man, nullptr);
        worn[i] = WornTexture(SkinMeshOf(man));
        EXPECT_TRUE(worn[i] == "ludzik.tga" || worn[i] == "ludzik_b.tga") << worn[i];
    }
    // Only the alternation is checked, not which texture comes first: the second person differs
    // from the first, and the third matches the first again.
    EXPECT_NE(worn[0], worn[1]) << "the next person wears the other clothes";
    EXPECT_EQ(worn[0], worn[2]);
}

}
