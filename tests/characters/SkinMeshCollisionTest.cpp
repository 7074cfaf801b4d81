// Collision elements of skinned models: the two element files, the instance's bounding box, and
// segment queries that hit spheres, cylinders and prefab meshes with their body parts.
#include <cmath>

#include "characters/CharacterTestSupport.h"
#include "characters/SkinMeshCollisions.h"
#include "physics/IntersectSegment.h"

namespace {

using chartest::CharacterTest;
using chartest::Person;
using chartest::SkinnedModel;

// A square of side 0.4 across the z axis at the origin, untextured.
const char* const kShield =
    "xof 0303txt 0032\nMesh { 4; -0.2;-0.2;0;, 0.2;-0.2;0;, 0.2;0.2;0;, -0.2;0.2;0;;\n"
    " 2; 3;0,3,2;, 3;0,2,1;;\n"
    " MeshMaterialList { 1; 2; 0, 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } } }\n";

// Six elements, which the tests address by their order here: two spheres at 0 and 1, three
// cylinders at 2 to 4 and a mesh at 5. The two spheres share node and radius and differ only in
// hit zone, so a hit reveals which one was chosen. The radius line inside the first cylinder
// belongs to another kind of element on purpose.
const char* const kElements =
    "sphere glowa\nnode_name Bip01_Head\nradius 0.15\nhit_zone_name glowa\n"
    "sphere druga_glowa\nnode_name Bip01_Head\nradius 0.15\nhit_zone_name prawa_noga\n"
    "cylinder lewe_ramie\nstart_node_name Bip01_Pelvis\nfinish_node_name Bip01_L_Hand\nthickness 0.05\n"
    "radius 3\nhit_zone_name lewa_reka\n"
    "cylinder prawe_ramie\nstart_node_name Bip01_Pelvis\nfinish_node_name Bip01_R_Hand\nthickness 0.05\n"
    "hit_zone_name prawa_reka\n"
    "cylinder nogi\nstart_node_name Bip01\nfinish_node_name Bip01_Pelvis\nthickness 0.1\nhit_zone_name lewa_noga\n"
    "mesh tarcza\ntie_node_name Bip01_R_Hand\nprefab_filename prefabs\\tarcza.x\ntranslation 1 0 0\n"
    "hit_zone_name plecy\n";

// Checks collision elements from their text files through to segment hits. SetUp writes a model
// and a shield prefab; a test then writes the element file next to the model, which has to happen
// before the model is added, because the elements are read on loading. The definitions hang on the
// model's base, while the element counts by kind, the box and the placed shapes are checked on the
// instance. Bone matrices must be updated after a move before a query can see the new place.
class SkinMeshCollisionElements : public CharacterTest {
protected:
    void SetUp() override {
        CharacterTest::SetUp();
        dir.Write("models/man/man.x", SkinnedModel(Person()));
        dir.Write("prefabs/tarcza.x", kShield);
    }
    // Adds the man and updates its bone matrices at once, so that the box and the elements are in
    // place when the caller reads them. Gives null if the model could not be added.
    ESkinMesh* Man(const D3DXVECTOR3& at = D3DXVECTOR3(0, 0, 0)) {
        HOBJECT man = AddSkin("models\\man\\man.x", at);
        if (!man) return nullptr;
        SkinMeshOf(man)->UpdateBoneMatrices();
        return SkinMeshOf(man);
    }
    static const ESkinMeshCollisionList& List(ESkinMesh* skin) { return skin->m_pBase->m_Collisions; }
};

TEST_F(SkinMeshCollisionElements, ElementsComeFromCollisionsTxtElseFromPhysicsTxt) {
    // In the physics.txt case only one of two lines becomes an element: the hand's line has 0
    // after the node name, the head's has 1. The sphere's name is then made from the node, as
    // sphere_Bip01_Head.
    const struct {
        const char* what;
        const char* collisions;  // null: no file
        const char* physics;
        uint32_t elements;
        int firstKind;
        const char* firstName;
        double firstRadius;
    } cases[] = {
        {"collisions.txt", kElements, "Bip01_Head 1 0.2 glowa\n", 6, SKINCOLL_SPHERE, "glowa", 0.15},
        {"an empty collisions.txt still wins", "", "Bip01_Head 1 0.2 glowa\n", 0, SKINCOLL_NONE, "", 0},
        {"physics.txt", nullptr, "Bip01_L_Hand 0 0.1 lewa_reka\nBip01_Head 1 0.2 glowa\n", 1, SKINCOLL_SPHERE,
         "sphere_Bip01_Head", 0.2},
        {"neither", nullptr, nullptr, 0, SKINCOLL_NONE, "", 0},
    };
    for (const auto& c : cases) {
        // Files of the previous case are removed first, so that an absent file is really absent;
        // removing one that does not exist is no error.
        std::filesystem::remove(dir.Path() / "models/man/collisions.txt");
        std::filesystem::remove(dir.Path() / "models/man/physics.txt");
        if (c.collisions) dir.Write("models/man/collisions.txt", c.collisions);
        if (c.physics) dir.Write("models/man/physics.txt", c.physics);
        ESkinMesh* skin = Man();
        ASSERT_NE(skin, nullptr) << c.what;
        const ESkinMeshCollisionList& list = List(skin);
        ASSERT_EQ(list.iNumElements, c.elements) << c.what;
        if (c.elements == 0) {
            // The man is deleted in both branches, so the next case loads the model afresh with
            // its own files. An empty list has no first element to inspect, hence the early
            // continue.
            Engine.DeleteObject(skin->m_hObject);
            continue;
        }
        EXPECT_EQ(list.Elements[0].iKind, c.firstKind) << c.what;
        // iKind tells which structure pDef points to; every case that reaches this line expects a
        // sphere first.
        const auto* sphere = static_cast<const strCollisionSphereDef*>(list.Elements[0].pDef);
        EXPECT_STREQ(sphere->szName, c.firstName) << c.what;
        EXPECT_DOUBLE_EQ(sphere->dRadius, c.firstRadius) << c.what;
        EXPECT_STREQ(sphere->szHitZone, "glowa") << c.what;
        Engine.DeleteObject(skin->m_hObject);
    }
}

TEST_F(SkinMeshCollisionElements, AttributesOfAnotherKindAreIgnoredAndPrefabsGiveTriangles) {
    dir.Write("models/man/collisions.txt", kElements);
    ESkinMesh* skin = Man();
    ASSERT_NE(skin, nullptr);
    const ESkinMeshCollisionList& list = List(skin);
    // Index 2 is lewe_ramie, the first cylinder in kElements and the one with the stray radius
    // line.
    const auto* arm = static_cast<const strCollisionCylinderDef*>(list.Elements[2].pDef);
    EXPECT_DOUBLE_EQ(arm->dThickness, 0.05) << "a radius line after a cylinder line is ignored";
    // Asserted because the cast below is valid only for a mesh element.
    ASSERT_EQ(list.Elements[5].iKind, SKINCOLL_MESH);
    const auto* shield = static_cast<const strCollisionMeshDef*>(list.Elements[5].pDef);
    EXPECT_EQ(shield->iNumVertices, 6u) << "two triangles of the prefab";
    // The instance sorts its elements by kind; 2 spheres, 3 cylinders and 1 mesh add up to the six
    // in the file.
    EXPECT_EQ(skin->m_Collisions.iNumSpheres, 2u);
    EXPECT_EQ(skin->m_Collisions.iNumCylinders, 3u);
    EXPECT_EQ(skin->m_Collisions.iNumMeshes, 1u);
    EXPECT_EQ(Engine.m_iTotalObjects, 1) << "the prefab's temporary object is gone";
}

TEST_F(SkinMeshCollisionElements, TooManyElementsAndMissingNodesAreReported) {
    std::string many;
    // 101 spheres are more than the list takes. The expected result is a full list, a console
    // message and a man that still loads, with the surplus dropped.
    for (int i = 0; i < 101; ++i) many += "sphere s" + std::to_string(i) + "\nnode_name Bip01_Head\nradius 0.1\n";
    dir.Write("models/man/collisions.txt", many);
    Console.ClearOutput();
    ESkinMesh* skin = Man();
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(List(skin).iNumElements, MAX_SKINMESH_COLLISIONS_ELEMENTS);
    EXPECT_TRUE(ConsoleSays("iNumCollisionElements>=MAX_SKINMESH_COLLISIONS_ELEMENTS"));

    // A second model is used because the first is still in the world with its long element list.
    dir.Write("models/man2/man2.x", SkinnedModel(Person()));
    dir.Write("models/man2/collisions.txt", "sphere s\nnode_name Bip01_Tail\nradius 0.1\n");
    // Cleared so that the searches below cannot match output of the first model.
    Console.ClearOutput();
    HOBJECT other = AddSkin("models\\man2\\man2.x", D3DXVECTOR3(3, 0, 0));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(ConsoleSays("ERROR in SkinMeshCollisions: Node not found!"));
    EXPECT_TRUE(ConsoleSays("bad node name: Bip01_Tail"));
    EXPECT_EQ(SkinMeshOf(other)->m_vBoxMin, D3DXVECTOR3(3, 0, 0)) << "an element without its node gives no box";
}

TEST_F(SkinMeshCollisionElements, TheBoundingBoxHoldsTheElementsOrIsThePosition) {
    // No element file exists yet, so the box shrinks to the man's position and the radius to 0.
    ESkinMesh* bare = Man(D3DXVECTOR3(5, 0, 0));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->m_vBoxMin, D3DXVECTOR3(5, 0, 0));
    EXPECT_EQ(bare->m_vBoxMax, D3DXVECTOR3(5, 0, 0));
    EXPECT_FLOAT_EQ(bare->m_fBoundingRadius, 0.0f);

    dir.Write("models/man2/man2.x", SkinnedModel(Person()));
    dir.Write("models/man2/collisions.txt", "sphere glowa\nnode_name Bip01_Head\nradius 0.15\n");
    HOBJECT other = AddSkin("models\\man2\\man2.x", D3DXVECTOR3(5, 0, 0));
    ASSERT_NE(other, nullptr);
    ESkinMesh* skin = SkinMeshOf(other);
    // AddSkin is called directly here and not through Man, so the matrices are updated by hand.
    skin->UpdateBoneMatrices();
    EXPECT_NEAR(skin->m_vBoxMin.y, 1.55f, 1e-5f);
    EXPECT_NEAR(skin->m_vBoxMax.x, 5.15f, 1e-5f);
    // The radius reaches from the position to the farthest corner of the box. The head's sphere,
    // centred at height 1.7, tops out at 1.85 and extends 0.15 in x and z, so the root of 0.0225 +
    // 0.0225 + 3.4225 gives about 1.862.
    EXPECT_NEAR(skin->m_fBoundingRadius, std::sqrt(0.15f * 0.15f * 2 + 1.85f * 1.85f), 1e-4f);
}

TEST_F(SkinMeshCollisionElements, SegmentsHitTheNearestElementWithItsBodyPart) {
    dir.Write("models/man/collisions.txt", kElements);
    ESkinMesh* skin = Man(D3DXVECTOR3(0, 0, 10));
    ASSERT_NE(skin, nullptr);
    // The man stands at z = 10 and the segments start at z = 0. The sphere is met at its surface,
    // 10 - 0.15 = 9.85, while the cylinders are expected at 10, without their thickness taken off.
    // A cylinder reports its start node as the bone, so both arms give Bip01_Pelvis and only the
    // body part tells them apart. The segment that stops at z = 9 ends before the head.
    const struct {
        const char* what;
        D3DXVECTOR3 start, end;
        bool hit;
        float distance;
        const char* bone;
        int bodyPart;
    } cases[] = {
        {"the head, the first of two equal spheres", D3DXVECTOR3(0, 1.7f, 0), D3DXVECTOR3(0, 1.7f, 20), true, 9.85f,
         "Bip01_Head", 1},
        {"the left arm", D3DXVECTOR3(-0.25f, 1.1f, 0), D3DXVECTOR3(-0.25f, 1.1f, 20), true, 10.0f, "Bip01_Pelvis", 2},
        {"the right arm", D3DXVECTOR3(0.25f, 1.1f, 0), D3DXVECTOR3(0.25f, 1.1f, 20), true, 10.0f, "Bip01_Pelvis", 3},
        {"the legs", D3DXVECTOR3(0, 0.5f, 0), D3DXVECTOR3(0, 0.5f, 20), true, 10.0f, "Bip01", 4},
        {"the shield on the right hand", D3DXVECTOR3(1.5f, 1.2f, 0), D3DXVECTOR3(1.5f, 1.2f, 20), true, 10.0f,
         "Bip01_R_Hand", 0},
        {"beside everything", D3DXVECTOR3(3, 1.2f, 0), D3DXVECTOR3(3, 1.2f, 20), false, 0, "", 0},
        {"short of the man", D3DXVECTOR3(0, 1.7f, 0), D3DXVECTOR3(0, 1.7f, 9), false, 0, "", 0},
    };
    for (const auto& c : cases) {
        // The query keeps pointers, so these copies have to live until Intersect has returned.
        D3DXVECTOR3 start = c.start, end = c.end;
        strIntersectQuery query;
        query.m_pStart = &start;
        query.m_pEnd = &end;
        strIntersectResult r;
        EXPECT_EQ(IntersectSegment.Intersect(&query, &r), c.hit) << c.what;
        // After an expected miss there is no hit whose fields could be compared.
        if (!c.hit) continue;
        EXPECT_TRUE(r.m_bSkinMesh) << c.what;
        EXPECT_EQ(r.m_hObject, skin->m_hObject) << c.what;
        EXPECT_NEAR(r.m_fDistance, c.distance, 1e-3f) << c.what;
        EXPECT_STREQ(r.m_szBone, c.bone) << c.what;
        EXPECT_EQ(r.m_iBodyPart, c.bodyPart) << c.what;
        // The normal points back towards the start of the segment, which travels along positive z.
        EXPECT_NEAR(r.m_vNormal.z, -1.0f, 1e-5f) << c.what;
    }
}

TEST_F(SkinMeshCollisionElements, ElementsFollowTheBonesAsTheyMove) {
    dir.Write("models/man/collisions.txt", kElements);
    ESkinMesh* skin = Man(D3DXVECTOR3(0, 0, 10));
    ASSERT_NE(skin, nullptr);
    const D3DXVECTOR3 moved(4, 0, 10);
    Engine.SetPosition(skin->m_hObject, &moved, false);
    // Setting the position is followed by a matrix update, since the elements take their places
    // from the bones.
    skin->UpdateBoneMatrices();
    // At x = 4 the segment passes well clear of where the man stood, whose farthest element is the
    // shield around x = 1.5. A hit can therefore come only from the moved elements.
    D3DXVECTOR3 start(4, 1.7f, 0), end(4, 1.7f, 20);
    strIntersectQuery query;
    query.m_pStart = &start;
    query.m_pEnd = &end;
    strIntersectResult r;
    ASSERT_TRUE(IntersectSegment.Intersect(&query, &r));
    EXPECT_EQ(r.m_iBodyPart, 1);
    // The head's centre is still at z = 10, so its near surface lies 0.15 closer.
    EXPECT_NEAR(r.m_vPoint.z, 9.85f, 1e-3f);
}

}
