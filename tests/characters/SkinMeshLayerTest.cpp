// Animation layers and cross-fades, and finding animations: a model's own files loaded on first
// play, the common cache shared by every model, names and their reports.
#include "characters/CharacterTestSupport.h"
#include "characters/SkinMeshCacheAnimation.h"

namespace {

using chartest::BinAnimation;
using chartest::CharacterTest;
using chartest::NodeWorld;
using chartest::Person;
using chartest::SkinnedModel;
using chartest::Slide;

// A model whose default animation slides the head 1 to the side in 1 s; "wave" slides the right
// hand 2 out in 2 s; "still" has no speed in its description; "nod" is common to every model.
class SkinMeshLayers : public CharacterTest {
protected:
    // The files are written before Init, and before a test adds a model, because loading a model
    // also scans its animations folder. A test that needs one more animation therefore writes its
    // file before it calls Man().
    void SetUp() override {
        CharacterTest::SetUp();
        dir.Write("models/man/man.x", SkinnedModel(Person()));
        // The _DEFAULT ending marks the animation a new instance starts with. It is cut from the
        // name, so this file is played as "slide".
        dir.Write("models/man/animations/slide_DEFAULT.bin", Slide(Person(), "Bip01_Head", 0, 1, 1));
        // The subfolder does not become part of the name: the tests ask for plain "wave".
        dir.Write("models/man/animations/more/wave.bin", Slide(Person(), "Bip01_R_Hand", 0, 2, 2));
        dir.Write("models/man/animations/still.bin", Slide(Person(), "Bip01_Head", 0, 1, 1));
        // The numbers after a name are angles in degrees, yaw second and roll third, and then the
        // speed. The line of "still" ends after its angles, which leaves its speed at 0.
        dir.Write("models/man/animations/animations_desc.txt", "slide 0 0 0 1\nwave 0 0 0 1\nstill 0 0 0\n");
        dir.Write("models/common/nod.bin", Slide(Person(), "Bip01_Head", 0, -1, 1));
        dir.Write("models/common/nod.txt", "standard_params 0 0 0 2\n");
        SkinMeshMgr.Init();
    }
    // Adds one more instance on each call; instances made from this path share one model. The
    // result is null when the model does not load, so a test checks it before going on.
    ESkinMesh* Man() {
        HOBJECT man = AddSkin("models\\man\\man.x");
        return man ? SkinMeshOf(man) : nullptr;
    }
    // Layer 0 holds a slot number, which is looked up in the animation table of the shared model.
    // A negative slot or an empty table entry gives "", so the string comparisons do not receive a
    // null pointer.
    static const char* Playing(ESkinMesh* skin) {
        const int slot = skin->m_Layers[0].iSlot;
        return slot >= 0 && skin->m_pBase->m_pAnimations[slot] ? skin->m_pBase->m_pAnimations[slot]->szName : "";
    }
};

TEST_F(SkinMeshLayers, TheDefaultAnimationLoopsFromCreation) {
    ESkinMesh* skin = Man();
    ASSERT_NE(skin, nullptr);
    EXPECT_STREQ(Playing(skin), "slide");
    EXPECT_EQ(skin->m_iLayerModes[0], LAYER_PLAYING);
    EXPECT_EQ(skin->m_iLayerModes[1], LAYER_OFF);
    Step(skin, 0.25f);
    EXPECT_NEAR(NodeWorld(skin, "Bip01_Head").x, 0.25f, 1e-4f);
    // The clock reaches 0.25 + 1.0 = 1.25 s, which wraps to 0.25 s in a slide that lasts 1 s.
    Step(skin, 1.0f);
    EXPECT_NEAR(NodeWorld(skin, "Bip01_Head").x, 0.25f, 1e-4f) << "a second later the loop is where it was";
    EXPECT_FALSE(skin->IsAnimationFinished());
}

// The fade lasts 0.5 s and starts from the head at x 0.5, where "slide" has brought it. The hand
// rests at x 0.5 in both animations, so it stays there during the fade and moves once "wave"
// itself runs.
TEST_F(SkinMeshLayers, ACrossFadeMovesFromThePoseShownToTheFirstPoseAndThenPlays) {
    ESkinMesh* skin = Man();
    ASSERT_NE(skin, nullptr);
    Step(skin, 0.5f);  // the head half way out
    ASSERT_GE(skin->PlayAnimation("wave", false, 0.5f), 0);
    EXPECT_EQ(skin->m_iLayerModes[0], LAYER_BLENDING);
    EXPECT_FALSE(skin->IsAnimationFinished());
    // Half of the fade has passed, so the head is midway between 0.5 and wave's 0.
    Step(skin, 0.25f);
    EXPECT_NEAR(NodeWorld(skin, "Bip01_Head").x, 0.25f, 1e-4f) << "half way from the pose shown to wave's first";
    EXPECT_NEAR(NodeWorld(skin, "Bip01_R_Hand").x, 0.5f, 1e-4f);
    Step(skin, 0.25f);
    EXPECT_NEAR(NodeWorld(skin, "Bip01_Head").x, 0.0f, 1e-4f) << "the new first pose after the whole fade";
    EXPECT_EQ(skin->m_iLayerModes[0], LAYER_BLENDING) << "the remaining time is 0, not below it";
    // This step takes the remaining fade time from 0 to below 0, which switches the layer to
    // playing. The new animation advances in the same step: 0.5 s at 1 unit per second moves the
    // hand from 0.5 to 1.0.
    Step(skin, 0.5f);
    EXPECT_EQ(skin->m_iLayerModes[0], LAYER_PLAYING);
    EXPECT_NEAR(NodeWorld(skin, "Bip01_R_Hand").x, 1.0f, 1e-4f) << "playing from its start in the same frame";
    EXPECT_FALSE(skin->IsAnimationFinished());
    // 0.5 + 1.5 = 2.0 s is exactly wave's length. The end test is strict, so the animation
    // finishes only when its time goes past that value.
    Step(skin, 1.5f);
    EXPECT_FALSE(skin->IsAnimationFinished()) << "at its duration it has not finished yet";
    // At 2.1 s the time is past the end and the pose is held at the last key: the rest position
    // 0.5 plus the slide of 2 gives 2.5.
    Step(skin, 0.1f);
    EXPECT_TRUE(skin->IsAnimationFinished()) << "a non-looping animation past its duration";
    EXPECT_NEAR(NodeWorld(skin, "Bip01_R_Hand").x, 2.5f, 1e-4f) << "and it shows its last pose";
}

// A fade of 0 s still begins in blending mode, with 0 s remaining. The layer leaves that mode when
// the remaining time drops below 0, so a frame that adds no time cannot end the fade.
TEST_F(SkinMeshLayers, AFadeOfNoTimeEndsOnTheFirstFrameThatHasTime) {
    ESkinMesh* skin = Man();
    ASSERT_NE(skin, nullptr);
    // The calls below go through Engine with the object's handle, so the route from a handle to
    // its skin is covered too.
    HOBJECT owner = skin->m_hObject;
    Engine.PlayAnimation(owner, "wave", true, 0.0f);
    Step(skin, 0.0f);
    EXPECT_EQ(skin->m_iLayerModes[0], LAYER_BLENDING) << "no time has passed";
    // The frame time is scaled by this setting, so a step of 0.1 s at speed 0 adds nothing to the
    // fade.
    Settings.SkinMeshSpeed = 0.0f;
    Step(skin, 0.1f);
    EXPECT_EQ(skin->m_iLayerModes[0], LAYER_BLENDING) << "SkinMeshSpeed 0 stops the clock";
    Settings.SkinMeshSpeed = 1.0f;
    Step(skin, 0.1f);
    EXPECT_EQ(skin->m_iLayerModes[0], LAYER_PLAYING);
    EXPECT_FALSE(Engine.IsAnimationFinished(owner)) << "a looping animation never finishes";
}

TEST_F(SkinMeshLayers, AnAnimationWithoutSpeedStandsStill) {
    ESkinMesh* skin = Man();
    ASSERT_NE(skin, nullptr);
    skin->SetAnimation("still", false);
    // Five seconds pass for an animation of 1 s. At speed 0 its time stays 0 and does not go past
    // the end, so even without looping it is not finished.
    for (int i = 0; i < 5; ++i) Step(skin, 1.0f);
    EXPECT_DOUBLE_EQ(skin->m_Layers[0].dTime, 0.0);
    EXPECT_FALSE(skin->IsAnimationFinished());
}

// The file has a track for the head alone. The left hand hangs from the pelvis and the pelvis from
// Bip01, and neither has a track, so both offsets are zero and the hand lands on the root instead
// of at its place in the model file.
TEST_F(SkinMeshLayers, ANodeNoAnimationMovesSitsAtItsParentsOrigin) {
    dir.Write("models/man/animations/headonly.bin",
              BinAnimation({{"Bip01_Head", {0}, {D3DXVECTOR3(0, 0.7f, 0)}, {}, {}, {}, {}}}, 10, 1));
    ESkinMesh* skin = Man();
    ASSERT_NE(skin, nullptr);
    skin->SetAnimation("headonly", true);
    Step(skin, 0.1f);
    const D3DXVECTOR3 hand = NodeWorld(skin, "Bip01_L_Hand"), root = NodeWorld(skin, "Bip01");
    EXPECT_NEAR(hand.x, root.x, 1e-5f);
    EXPECT_NEAR(hand.y, root.y, 1e-5f);
}

TEST_F(SkinMeshLayers, OwnAnimationsLoadOnFirstPlayAndUnknownNamesChangeNothing) {
    ESkinMesh* skin = Man();
    ASSERT_NE(skin, nullptr);
    ESkinMeshBase* base = skin->m_pBase;
    // The names are slide, wave and still. "nod" is not counted, as the model's own folder does
    // not hold it.
    EXPECT_EQ(base->m_iNumAnimationNames, 3);
    EXPECT_STREQ(base->m_szDefaultAnimation, "slide");
    EXPECT_EQ(base->m_iNumAnimations, 1) << "only the default was played";
    // Names are matched without regard to letter case, so "WAVE" loads the file and "wave" below
    // finds the same slot.
    const int wave = skin->FindAnimationAndLoadIfNotPresent("WAVE");
    ASSERT_GE(wave, 0);
    EXPECT_EQ(base->m_iNumAnimations, 2);
    EXPECT_DOUBLE_EQ(base->m_pAnimations[wave]->Params.dSpeed, 1.0) << "the description's speed";
    EXPECT_EQ(skin->FindAnimationAndLoadIfNotPresent("wave"), wave) << "loaded once";

    // Emptied here so that the check below sees nothing but what the failed play prints.
    Console.ClearOutput();
    EXPECT_LT(skin->PlayAnimation("fly", true, 0.2f), 0);
    EXPECT_TRUE(testsupport::ConsoleLines().empty()) << "a name neither loaded nor listed is silent";
    EXPECT_EQ(skin->m_iLayerModes[0], LAYER_PLAYING);
    EXPECT_STREQ(Playing(skin), "slide");
}

TEST_F(SkinMeshLayers, ACorruptOwnFileIsReportedEachTimeItIsAskedFor) {
    dir.Write("models/man/animations/broken.bin", "BINA\x02\x00\x00\x00\x05\x00\x00\x00");
    ESkinMesh* skin = Man();
    ASSERT_NE(skin, nullptr);
    // The failed load leaves no record behind, so the second request reads the file again and
    // prints the same three messages.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Console.ClearOutput();
        EXPECT_LT(skin->PlayAnimation("broken", true, 0.0f), 0);
        EXPECT_TRUE(ConsoleSays("Problem with skinmesh's animation: broken.bin")) << attempt;
        EXPECT_TRUE(ConsoleSays("Animation not found or corrupted!")) << attempt;
        EXPECT_TRUE(ConsoleSays("FATAL INTERNAL ERROR in FindAnimationAndLoadIfNotPresent(): #1")) << attempt;
    }
    EXPECT_STREQ(Playing(skin), "slide");
}

TEST_F(SkinMeshLayers, ACommonAnimationLoadsOnceForEveryModel) {
    dir.Write("models/woman/woman.x", SkinnedModel(Person()));
    ESkinMesh* man = Man();
    HOBJECT womanObject = AddSkin("models\\woman\\woman.x");
    ASSERT_TRUE(man && womanObject);
    ESkinMesh* woman = SkinMeshOf(womanObject);
    ASSERT_GE(man->PlayAnimation("nod", true, 0.0f), 0);
    ASSERT_EQ(SkinMeshMgr.m_iNumCommonAnimations, 1);
    // The manager's cache holds the record and the models' tables point to it, so sharing is
    // checked by comparing addresses and not names.
    strSkinMeshAnimation* nod = SkinMeshMgr.m_pCommonAnimations[0];
    EXPECT_TRUE(nod->bCommon);
    EXPECT_DOUBLE_EQ(nod->Params.dSpeed, 2.0) << "from its standard_params line";
    const int slot = woman->FindAnimationAndLoadIfNotPresent("nod");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(woman->m_pBase->m_pAnimations[slot], nod) << "the same record, not loaded again";
    EXPECT_EQ(SkinMeshMgr.m_iNumCommonAnimations, 1);

    // This instance joins the model that man already uses. Both have to be deleted before that
    // model is freed, and the cached record must outlive it.
    HOBJECT later = AddSkin("models\\man\\man.x");
    ASSERT_NE(later, nullptr);
    Engine.DeleteObject(man->m_hObject);
    Engine.DeleteObject(later);
    // This model is loaded after "nod" entered the cache, so its table starts with the cached
    // record in slot 0 although nobody has played it there.
    dir.Write("models/boy/boy.x", SkinnedModel(Person()));
    HOBJECT boy = AddSkin("models\\boy\\boy.x");
    ASSERT_NE(boy, nullptr);
    EXPECT_EQ(SkinMeshOf(boy)->m_pBase->m_pAnimations[0], nod) << "cached common animations come first";
}

// The models hold the common records without owning them: clearing the cache or destroying the
// manager while a model plays one leaves no model pointing at a freed record.
TEST_F(SkinMeshLayers, TheCommonCacheGoesWhileAModelPlaysFromIt) {
    ESkinMesh* man = Man();
    ASSERT_NE(man, nullptr);
    ASSERT_GE(man->PlayAnimation("nod", true, 0.0f), 0);
    ASSERT_EQ(SkinMeshMgr.m_iNumCommonAnimations, 1);
    // Kept as an address to compare with. After Init the record is gone, so the pointer must not
    // be followed.
    const strSkinMeshAnimation* nod = SkinMeshMgr.m_pCommonAnimations[0];
    Step(man, 0.1f);
    // Init empties the cache while the model's layer still refers to the record. The model's table
    // entries have to be cleared along with it, or the next Step would read freed memory.
    SkinMeshMgr.Init();
    EXPECT_EQ(SkinMeshMgr.m_iNumCommonAnimations, 0);
    for (int i = 0; i < man->m_pBase->m_iNumAnimations; ++i)
        EXPECT_NE(man->m_pBase->m_pAnimations[i], nod) << "slot " << i;
    Step(man, 0.1f);
    ASSERT_GE(man->PlayAnimation("nod", true, 0.0f), 0) << "loaded again on the next play";
    EXPECT_STREQ(Playing(man), "nod");
    Step(man, 0.1f);
    // Destroy drops the models as well as the cache, so man is not used after this line.
    SkinMeshMgr.Destroy();
    EXPECT_EQ(SkinMeshMgr.CountModels(), 0);
    EXPECT_EQ(SkinMeshMgr.m_iNumCommonAnimations, 0);
}

TEST_F(SkinMeshLayers, AnimationNamesAndTheirReports) {
    // Both the suffix and the default mark match in any letter case. What would leave an empty
    // name is kept whole, as with "_DEFAULT.bin" and ".bin", and "xbin" is kept because it has no
    // dot.
    const struct {
        const char* file;
        const char* name;
        bool isDefault;
    } names[] = {
        {"walk.bin", "walk", false},        {"walk.BIN", "walk", false}, {"run_default.Bin", "run", true},
        {"_DEFAULT.bin", "_DEFAULT", true}, {"xbin", "xbin", false},     {".bin", ".bin", false},
    };
    for (const auto& n : names) {
        char out[130];
        ESkinMeshCacheAnimation::StripAnimationSuffix(n.file, out, sizeof out);
        EXPECT_STREQ(out, n.name) << n.file;
        EXPECT_EQ(ESkinMeshCacheAnimation::IsDefaultAnimationFile(n.file), n.isDefault) << n.file;
    }

    // Three awkward files for one scan: a second "still" in a subfolder, a name that a common
    // animation already has, and a name that ends in "bin" without a dot.
    dir.Write("models/man/animations/more/still.bin", Slide(Person(), "Bip01_Head", 0, 1, 1));
    dir.Write("models/man/animations/nod.bin", Slide(Person(), "Bip01_Head", 0, 1, 1));
    dir.Write("models/man/animations/walkbin", Slide(Person(), "Bip01_Head", 0, 1, 1));
    // The reports checked below are printed while the model loads, so the console is emptied just
    // before Man().
    Console.ClearOutput();
    ESkinMesh* skin = Man();
    ASSERT_NE(skin, nullptr);
    EXPECT_TRUE(ConsoleSays("ERROR: Two animations with the same name!!!"));
    EXPECT_TRUE(ConsoleSays("Duplicated name: still"));
    EXPECT_TRUE(ConsoleSays("szDirectoryName:")) << "the scan's report";
    EXPECT_TRUE(ConsoleSays("Skinmesh: man.x")) << "the model's report";
    EXPECT_TRUE(ConsoleSays("ERROR: Animation's name conflict with common animation!!!"));
    Console.ClearOutput();
    EXPECT_LT(skin->FindAnimationAndLoadIfNotPresent("walkbin"), 0) << "listed whole, loaded under a cut name";
    EXPECT_TRUE(ConsoleSays("Animation not found or corrupted!"));
}

}
