// Shared skinned models: loading, sharing by path, the node table, bones moving their vertices,
// sockets and descriptions, and models that fail to load.
#include "characters/CharacterTestSupport.h"

namespace {

using chartest::CharacterTest;
using chartest::NodeWorld;
using chartest::Person;
using chartest::SkinnedModel;
using chartest::TestBone;

class SkinMeshModels : public CharacterTest {
protected:
    // Writes the bare model. A test that needs sockets or descriptions adds those files before
    // AddSkin, because they are read when the model loads.
    void SetUp() override {
        CharacterTest::SetUp();
        dir.Write("models/man/man.x", SkinnedModel(Person()));
    }
};

// A model is looked up by the text of its path, ignoring letter case. The path is not normalised,
// so a leading ".\" makes a different key for the same file.
TEST_F(SkinMeshModels, PathsEqualButForLetterCaseShareOneModelUntilItsLastInstanceGoes) {
    HOBJECT a = AddSkin("models\\man\\man.x");
    HOBJECT b = AddSkin("MODELS\\MAN\\MAN.X");
    HOBJECT c = AddSkin(".\\models\\man\\man.x");
    ASSERT_TRUE(a && b && c);
    ESkinMeshBase* shared = SkinMeshOf(a)->m_pBase;
    EXPECT_EQ(SkinMeshOf(b)->m_pBase, shared);
    EXPECT_NE(SkinMeshOf(c)->m_pBase, shared) << "another spelling of the path loads a second model";
    // The two references are a and b; c holds a model of its own.
    EXPECT_EQ(shared->m_iReferenceCount, 2);
    EXPECT_EQ(SkinMeshMgr.CountModels(), 2);

    Engine.DeleteObject(a);
    // shared can still be read here because b keeps the model alive. After the next deletion the
    // pointer is dead, and the checks turn to the manager's count.
    EXPECT_EQ(shared->m_iReferenceCount, 1);
    Engine.DeleteObject(b);
    EXPECT_EQ(SkinMeshMgr.CountModels(), 1) << "the last instance frees the model";
    HOBJECT again = AddSkin("models\\man\\man.x");
    ASSERT_NE(again, nullptr);
    // The freed model is not revived: this is a new load whose count starts at 1, next to the
    // model that c still holds.
    EXPECT_EQ(SkinMeshOf(again)->m_pBase->m_iReferenceCount, 1);
    EXPECT_EQ(SkinMeshMgr.CountModels(), 2);
}

TEST_F(SkinMeshModels, NodesFollowFrameOrderAndBonesCarryTheirVertices) {
    // The object stands away from the origin, so its own position can be told apart from the bone
    // offsets in the checks below.
    HOBJECT man = AddSkin("models\\man\\man.x", D3DXVECTOR3(10, 0, 5));
    ASSERT_NE(man, nullptr);
    ESkinMesh* skin = SkinMeshOf(man);
    // The node indices follow the frame order, and the bone table and the parent numbers below
    // depend on them.
    ASSERT_EQ(skin->m_iNumNodes, 5);
    // Frame order: a frame, its later siblings, then its first child.
    const struct {
        const char* name;
        int parent;
    } nodes[] = {{"Bip01", -1}, {"Bip01_Pelvis", 0}, {"Bip01_Head", 1}, {"Bip01_L_Hand", 1}, {"Bip01_R_Hand", 1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(skin->m_pNodes[i].szName, nodes[i].name);
        EXPECT_EQ(skin->m_pNodes[i].iParent, nodes[i].parent) << nodes[i].name;
    }
    EXPECT_EQ(skin->m_pNodes[1].iNumChildren, 3);
    // The bone table holds pointers into the node array, not copies, so a bone and its node share
    // one matrix.
    EXPECT_EQ(skin->m_pBones[16], &skin->m_pNodes[2]) << "the head in the bone table";

    // World matrices are computed by this call, so it has to come before node positions or the
    // palette are read.
    skin->UpdateBoneMatrices();
    const D3DXVECTOR3 head = NodeWorld(skin, "Bip01_Head");
    EXPECT_NEAR(head.x, 10, 1e-5f);
    EXPECT_NEAR(head.y, 1.7f, 1e-5f);
    EXPECT_NEAR(head.z, 5, 1e-5f);

    // In the bind pose every palette matrix is the model's world matrix: bone offset times bone.
    ASSERT_EQ(skin->m_iNumPalettes, 1);
    const D3DXMESHCONTAINER_DERIVED* c = skin->m_pMeshes[0].pMeshContainer;
    ASSERT_NE(c, nullptr);
    // Four bones against five nodes: not every frame of the hierarchy has vertices attached to it.
    EXPECT_EQ(c->NumBones, 4u);
    EXPECT_EQ(c->NumAttributeGroups, 1u);
    EXPECT_EQ(c->MeshData.pMesh->GetNumBytesPerVertex(), 76u);
    // A bone offset takes a vertex from model space into the bone's space, and the bone's matrix
    // takes it back. In the bind pose the two cancel, which leaves the object's translation (10,
    // 0, 5) in the fourth row of the matrix.
    for (DWORD l = 0; l < c->NumBones; ++l) {
        const D3DXMATRIX& m = skin->m_pMeshes[0].pBoneMatrices[0][l];
        EXPECT_NEAR(m._41, 10, 1e-4f);
        EXPECT_NEAR(m._42, 0, 1e-4f);
        EXPECT_NEAR(m._43, 5, 1e-4f);
    }
}

TEST_F(SkinMeshModels, FailedModelsAreReportedAndFreeTheirSlot) {
    // The skin weights name a bone for which the hierarchy has no frame, so the file itself loads
    // and the failure comes later, when bones are matched to frames.
    dir.Write("models/bad/bad.x", SkinnedModel(Person(), "Bip01_Tail"));
    // Lies in the working folder under the same file name as the second case's path. That case
    // must still fail, so a missing model is not replaced by a file of that name found elsewhere.
    dir.Write("stray.x", SkinnedModel(Person()));
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"models\\none\\none.x", "D3DXLoadMeshHierarchyFromX failed"},
        {"models\\none\\stray.x", "D3DXLoadMeshHierarchyFromX failed"},
        {"models\\bad\\bad.x", "Frame Not Found! Bad Bone Name:"},
    };
    for (const auto& c : cases) {
        Console.ClearOutput();
        EXPECT_EQ(AddSkin(c.path), nullptr) << c.path;
        EXPECT_TRUE(ConsoleSays(c.message)) << c.path;
        EXPECT_TRUE(ConsoleSays("ERROR: Loading Base Skin Mesh:")) << c.path;
        EXPECT_TRUE(ConsoleSays("SkinMesh Nie Created!")) << c.path;
        // Checked after each case, so a slot left behind by one failure is not hidden by the next.
        EXPECT_EQ(SkinMeshMgr.CountModels(), 0) << c.path;
    }
}

TEST_F(SkinMeshModels, SocketsRunInFileOrderAndFollowTheirNodes) {
    // A line holds the socket's name, its node, an offset and three angles in degrees. The second
    // "hand" sits on the head and would answer with x 2 instead of 2.5, which shows which of the
    // two is used.
    dir.Write("models/man/sockets.txt",
              "hand Bip01_R_Hand 0 -0.1 0 0 90 0\n"
              "hand Bip01_Head 0 0 0 0 0 0\n"
              "   \n"
              "\n"
              "lonely\n"
              "ghost Bip01_Tail 0 0 0 0 0 0\n");
    HOBJECT man = AddSkin("models\\man\\man.x", D3DXVECTOR3(2, 0, 0));
    ASSERT_NE(man, nullptr);
    // A socket's place is derived from its node's world matrix, so the matrices are brought up to
    // date first.
    SkinMeshOf(man)->UpdateBoneMatrices();
    D3DXVECTOR3 p;
    EOrientation o;
    // The name is matched without regard to letter case. The object at x 2 plus the hand at 0.5
    // gives 2.5, and the hand's height of 1.2 less the socket's 0.1 gives 1.1.
    ASSERT_TRUE(Engine.GetSocketPosition(man, "HAND", &p, &o)) << "the first socket of the name answers";
    EXPECT_NEAR(p.x, 2.5f, 1e-5f);
    EXPECT_NEAR(p.y, 1.1f, 1e-5f);
    EXPECT_NEAR(o.m_vFront[0], 1.0f, 1e-4f) << "the socket's yaw of 90 degrees turns it to +x";
    EXPECT_FALSE(Engine.GetSocketPosition(man, "lonely", &p, nullptr)) << "a socket without a node name";
    // The line is well formed, but its node does not exist in this model, so the lookup fails
    // instead of giving the object's origin.
    EXPECT_FALSE(Engine.GetSocketPosition(man, "ghost", &p, nullptr));
    EXPECT_FALSE(Engine.GetSocketPosition(man, "nothing", &p, nullptr));
}

TEST_F(SkinMeshModels, DescriptionLinesGiveStandardParametersAndAMissingSpeedIsZero) {
    // The fields are the name, three angles and the speed. The second line has no speed and the
    // third is empty.
    dir.Write("models/man/animations/animations_desc.txt", "walk 0 90 0 2.5\nlimp 10 20 30\n\n");
    HOBJECT man = AddSkin("models\\man\\man.x");
    ASSERT_NE(man, nullptr);
    const ESkinMeshBase* base = SkinMeshOf(man)->m_pBase;
    ASSERT_EQ(base->m_iNumDescs, 3) << "empty lines make entries too";
    EXPECT_STREQ(base->m_pDescs[0]->szName, "walk");
    EXPECT_DOUBLE_EQ(base->m_pDescs[0]->Params.dSpeed, 2.5);
    EXPECT_FLOAT_EQ(base->m_pDescs[0]->Params.fYaw, 90.0f);
    // The angles are stored in degrees and also turned into a matrix. For a turn about y the
    // element _13 is minus the sine of the yaw, so 90 degrees gives -1.
    EXPECT_NEAR(base->m_pDescs[0]->Params.mRotation._13, -1.0f, 1e-5f) << "a yaw of 90 degrees";
    EXPECT_DOUBLE_EQ(base->m_pDescs[1]->Params.dSpeed, 0.0);
    EXPECT_FLOAT_EQ(base->m_pDescs[1]->Params.fRoll, 30.0f);
}

// The skinned mesh a container was given: its buffers, attribute table and bone combinations.
struct SkinnedResult {
    std::vector<unsigned char> vertices, indices;
    // table takes five numbers for each attribute range. combinations takes five for each group,
    // followed by the bone ids of that group's palette.
    std::vector<DWORD> attributes, table, combinations;
    DWORD influences = 0, groups = 0, options = 0;
    // Compares the members in turn, with vectors by content. The struct holds copies and no
    // pointers, so results of models that have since been freed can still be compared.
    bool operator==(const SkinnedResult&) const = default;
};

// Copies what the container holds into plain vectors. The locked pointers are valid until the
// matching unlock, so the copies are made in between.
SkinnedResult SkinnedOf(const D3DXMESHCONTAINER_DERIVED* c) {
    SkinnedResult r;
    ID3DXMesh* m = c->MeshData.pMesh;
    void* v = nullptr;
    void* i = nullptr;
    DWORD* a = nullptr;
    m->LockVertexBuffer(D3DLOCK_READONLY, &v);
    m->LockIndexBuffer(D3DLOCK_READONLY, &i);
    m->LockAttributeBuffer(D3DLOCK_READONLY, &a);
    // Three indices for each face, of 4 bytes with D3DXMESH_32BIT and otherwise 2. Ten faces with
    // 16-bit indices give 60 bytes.
    const size_t indexBytes = m->GetNumFaces() * 3 * ((m->GetOptions() & D3DXMESH_32BIT) ? 4 : 2);
    r.vertices.assign(static_cast<unsigned char*>(v),
                      static_cast<unsigned char*>(v) + m->GetNumVertices() * m->GetNumBytesPerVertex());
    r.indices.assign(static_cast<unsigned char*>(i), static_cast<unsigned char*>(i) + indexBytes);
    r.attributes.assign(a, a + m->GetNumFaces());
    m->UnlockAttributeBuffer();
    m->UnlockIndexBuffer();
    m->UnlockVertexBuffer();
    DWORD ranges = 0;
    // The first call, without an array, returns the number of ranges; the second fills an array of
    // that size.
    m->GetAttributeTable(nullptr, &ranges);
    std::vector<D3DXATTRIBUTERANGE> table(ranges);
    m->GetAttributeTable(table.data(), &ranges);
    for (const D3DXATTRIBUTERANGE& t : table)
        r.table.insert(r.table.end(), {t.AttribId, t.FaceStart, t.FaceCount, t.VertexStart, t.VertexCount});
    const auto* buffer = static_cast<const unsigned char*>(c->pBoneCombinationBuf->GetBufferPointer());
    for (DWORD g = 0; g < c->NumAttributeGroups; ++g) {
        const D3DXBONECOMBINATION& b = c->pBoneCombinations[g];
        r.combinations.insert(r.combinations.end(),
                              {b.AttribId, b.FaceStart, b.FaceCount, b.VertexStart, b.VertexCount});
        // BoneId is a pointer and differs from load to load, so the ids it points to are compared
        // instead. The check below also catches a pointer still aimed at another container's
        // buffer.
        const auto* ids = reinterpret_cast<const unsigned char*>(b.BoneId);
        // Every container's palettes live in its own buffer.
        EXPECT_TRUE(ids >= buffer &&
                    ids + c->NumPaletteEntries * sizeof(DWORD) <= buffer + c->pBoneCombinationBuf->GetBufferSize());
        r.combinations.insert(r.combinations.end(), b.BoneId, b.BoneId + c->NumPaletteEntries);
    }
    r.influences = c->NumInfl;
    r.groups = c->NumAttributeGroups;
    r.options = m->GetOptions();
    return r;
}

// A model loaded again gets the skinned mesh a fresh conversion of its file gives, in a mesh of its
// own; a file whose mesh or weights changed between two loads gives its new skinned mesh.
TEST_F(SkinMeshModels, EachLoadGetsTheSkinnedMeshItsFileGivesThen) {
    std::vector<TestBone> moved = Person();
    for (TestBone& b : moved) b.position.x += 0.25f;
    std::string reweighted = SkinnedModel(Person());
    // The head's first vertex goes to the pelvis's first one: two bones move it, one none.
    const std::string from = "\"Bip01_Head\";\n  8;\n  8,\n";
    // Guards the replacement: if the text written by SkinnedModel changes, find returns npos and
    // replace would throw.
    ASSERT_NE(reweighted.find(from), std::string::npos);
    // The head's list of eight vertices starts at vertex 8 and now names vertex 0 in its place.
    // Vertex 0 then belongs to pelvis and head, and vertex 8 to no bone.
    reweighted.replace(reweighted.find(from), from.size(), "\"Bip01_Head\";\n  8;\n  0,\n");
    const struct {
        const char* name;
        std::string file;
    } cases[] = {{"the same file", SkinnedModel(Person())},
                 {"the same file again", SkinnedModel(Person())},
                 {"moved vertices", SkinnedModel(moved)},
                 {"moved weights", reweighted},
                 {"the first file back", SkinnedModel(Person())}};
    // ASSERT needs a function that returns void, hence the result through a pointer. A failed one
    // leaves the lambda alone, while the test is already marked as failed.
    auto load = [&](SkinnedResult* out) {
        HOBJECT man = AddSkin("models\\man\\man.x");
        ASSERT_NE(man, nullptr);
        const D3DXMESHCONTAINER_DERIVED* c = SkinMeshOf(man)->m_pMeshes[0].pMeshContainer;
        ASSERT_NE(c, nullptr);
        *out = SkinnedOf(c);
        Engine.DeleteObject(man);
        // With no model left, the next AddSkin has to read the file again instead of joining a
        // loaded model.
        ASSERT_EQ(SkinMeshMgr.CountModels(), 0);
    };
    std::vector<SkinnedResult> given;
    for (const auto& c : cases) {
        dir.Write("models/man/man.x", c.file);
        SkinnedResult result, fresh;
        // This load may use a skinned mesh kept from an earlier case. The kept ones are then
        // released, so the second load converts the file anew and serves as the reference.
        load(&result);
        ReleaseKeptSkinnedMeshes();
        load(&fresh);
        EXPECT_TRUE(result == fresh) << c.name;
        given.push_back(result);
    }
    EXPECT_TRUE(given[1] == given[0]);
    // The differences matter as much as the matches: without them, a stale mesh returned for both
    // loads could pass the loop above.
    EXPECT_FALSE(given[2] == given[0]);
    EXPECT_TRUE(given[2].indices == given[0].indices) << "only the vertices moved";
    EXPECT_FALSE(given[3] == given[0]);
    EXPECT_TRUE(given[4] == given[0]);

    // Two models of the same bytes at once: each container holds its own mesh and palettes.
    dir.Write("models/twin/twin.x", SkinnedModel(Person()));
    HOBJECT man = AddSkin("models\\man\\man.x");
    // The path differs, so this is a second model and not another instance, although the bytes are
    // the same.
    HOBJECT twin = AddSkin("models\\twin\\twin.x");
    ASSERT_TRUE(man && twin);
    const D3DXMESHCONTAINER_DERIVED* a = SkinMeshOf(man)->m_pMeshes[0].pMeshContainer;
    const D3DXMESHCONTAINER_DERIVED* b = SkinMeshOf(twin)->m_pMeshes[0].pMeshContainer;
    EXPECT_NE(a->MeshData.pMesh, b->MeshData.pMesh);
    EXPECT_NE(a->pBoneCombinationBuf, b->pBoneCombinationBuf);
    EXPECT_TRUE(SkinnedOf(a) == SkinnedOf(b));
}

}
