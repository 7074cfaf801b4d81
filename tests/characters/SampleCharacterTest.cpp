// The sample data's skinned person: it loads with its animations, waves by default, carries its
// sockets and is hit by segments where its body is.
#include <filesystem>
#include <string>

#include "characters/CharacterTestSupport.h"
#include "physics/IntersectSegment.h"

namespace {

using chartest::CharacterTest;
using chartest::NodeWorld;

class SampleCharacter : public CharacterTest {
protected:
    void SetUp() override {
        CharacterTest::SetUp();
        namespace fs = std::filesystem;
        fs::copy(fs::path(KESTRIN_DATA_DIR) / "models", dir.Path() / "models", fs::copy_options::recursive);
        for (const char* texture : {"ludzik.tga", "ludzik_odblask.tga"})
            fs::copy(fs::path(KESTRIN_DATA_DIR) / texture, dir.Path() / texture);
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
    Console.ClearOutput();
    HOBJECT man = AddSkin("models\\ludzik\\ludzik.x", D3DXVECTOR3(0, 0, 10));
    ASSERT_NE(man, nullptr);
    ESkinMesh* skin = SkinMeshOf(man);
    EXPECT_TRUE(testsupport::ConsoleLines().empty()) << testsupport::ConsoleText("\n");
    ASSERT_GE(skin->m_Layers[0].iSlot, 0);
    EXPECT_STREQ(skin->m_pBase->m_pAnimations[skin->m_Layers[0].iSlot]->szName, "macha");
    EXPECT_EQ(skin->m_pBase->m_iNumAnimationNames, 2);
    EXPECT_EQ(SkinMeshMgr.m_iNumCommonNames, 1);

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

// The first texture the person wears, by name.
std::string WornTexture(ESkinMesh* skin) {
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
    Renderer.DeleteTextureSubstitutes();
    Renderer.LoadTextureSubstitutes();
    std::string worn[3];
    for (int i = 0; i < 3; ++i) {
        HOBJECT man = AddSkin("models\\ludzik\\ludzik.x", D3DXVECTOR3(2.0f * static_cast<float>(i), 0, 10));
        ASSERT_NE(man, nullptr);
        worn[i] = WornTexture(SkinMeshOf(man));
        EXPECT_TRUE(worn[i] == "ludzik.tga" || worn[i] == "ludzik_b.tga") << worn[i];
    }
    EXPECT_NE(worn[0], worn[1]) << "the next person wears the other clothes";
    EXPECT_EQ(worn[0], worn[2]);
}

}
