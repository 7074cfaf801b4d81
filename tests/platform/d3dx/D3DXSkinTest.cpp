// Frame hierarchies and skinned meshes: a ".x" file read through an allocator into frames and mesh
// containers with their skins, and skins converted into bone combinations that fit a palette.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3dx/D3DXSkin.h"
#include "support/PlatformTestSupport.h"

namespace {

// A root frame with a mesh of four triangles, one weighted to each of the bones A, B, C and D (B and
// C share the third triangle half and half), and the four bone frames below it; a second top-level
// frame is the root's sibling.
const char* const kModel = R"(xof 0303txt 0032
Frame Root {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  Mesh Body {
    12;
    0;0;0;, 1;0;0;, 0;1;0;,  2;0;0;, 3;0;0;, 2;1;0;,  4;0;0;, 5;0;0;, 4;1;0;,  6;0;0;, 7;0;0;, 6;1;0;;
    4; 3;0,2,1;, 3;3,5,4;, 3;6,8,7;, 3;9,11,10;;
    SkinWeights { "A"; 3; 0,1,2; 1.0,1.0,1.0; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
    SkinWeights { "B"; 6; 3,4,5,6,7,8; 1.0,1.0,1.0,0.5,0.5,0.5; 1,0,0,0, 0,1,0,0, 0,0,1,0, -2,0,0,1;; }
    SkinWeights { "C"; 3; 6,7,8; 0.5,0.5,0.5; 1,0,0,0, 0,1,0,0, 0,0,1,0, -4,0,0,1;; }
    SkinWeights { "D"; 3; 9,10,11; 1.0,1.0,1.0; 1,0,0,0, 0,1,0,0, 0,0,1,0, -6,0,0,1;; }
  }
  Frame A { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; } }
  Frame B { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 2,0,0,1;; } }
  Frame C { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 4,0,0,1;; } Frame Tip { } }
  Frame D { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 6,0,0,1;; } }
}
Frame Other { }
)";

// Keeps what the loader hands it and counts what it is given back.
struct Allocator : ID3DXAllocateHierarchy {
    // Go up on creation and down on destruction, so zero after D3DXFrameDestroy shows that each
    // object was given back exactly once.
    int frames = 0, containers = 0;
    HRESULT CreateFrame(LPCSTR name, D3DXFRAME** out) override {
        // The empty braces set the links, the name and the container to null, which the walk over
        // the hierarchy needs in order to end.
        D3DXFRAME* f = new D3DXFRAME{};
        // A frame may have no name. The copy belongs to the frame, and DestroyFrame frees it.
        if (name) {
            f->Name = new char[std::strlen(name) + 1];
            std::strcpy(f->Name, name);
        }
        // Frames such as Tip and Other have no matrix in the file; the identity keeps them from
        // holding a matrix of zeros.
        D3DXMatrixIdentity(&f->TransformationMatrix);
        *out = f;
        ++frames;
        return S_OK;
    }
    HRESULT CreateMeshContainer(LPCSTR, const D3DXMESHDATA* data, const D3DXMATERIAL*, const D3DXEFFECTINSTANCE*,
                                DWORD numMaterials, const DWORD*, ID3DXSkinInfo* skin,
                                D3DXMESHCONTAINER** out) override {
        D3DXMESHCONTAINER* c = new D3DXMESHCONTAINER{};
        // Copies the struct but not the mesh behind it, so the container needs the reference taken
        // on the next line for the mesh to outlive the load.
        c->MeshData = *data;
        data->pMesh->AddRef();
        c->NumMaterials = numMaterials;
        c->pSkinInfo = skin;
        // The skin gets a reference of its own in the same way; it is null for a mesh without one.
        // DestroyMeshContainer gives both references back.
        if (skin) skin->AddRef();
        *out = c;
        ++containers;
        return S_OK;
    }
    // Frees this one frame and leaves its children and siblings to D3DXFrameDestroy. An unnamed
    // frame needs no test, since delete[] accepts null.
    HRESULT DestroyFrame(D3DXFRAME* f) override {
        delete[] f->Name;
        delete f;
        --frames;
        return S_OK;
    }
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* c) override {
        c->MeshData.pMesh->Release();
        if (c->pSkinInfo) c->pSkinInfo->Release();
        delete c;
        --containers;
        return S_OK;
    }
};

TEST(D3DXSkin, TheHierarchyKeepsFramesMeshesAndBoneWeights) {
    testsupport::ScopedTempDir dir;
    dir.Write("model.x", kModel);
    Allocator alloc;
    D3DXFRAME* root = nullptr;
    // A value that is not null and must not be followed. The file has no animation, and the check
    // below shows that the load really stores null instead of leaving the variable as it was.
    ID3DXAnimationController* controller = reinterpret_cast<ID3DXAnimationController*>(1);
    ASSERT_EQ(D3DXLoadMeshHierarchyFromXA("model.x", D3DXMESH_MANAGED, nullptr, &alloc, nullptr, &root, &controller),
              S_OK);
    EXPECT_EQ(controller, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name, "Root");
    ASSERT_NE(root->pFrameSibling, nullptr);
    EXPECT_STREQ(root->pFrameSibling->Name, "Other");
    // Root, A, B, C, Tip, D and Other.
    EXPECT_EQ(alloc.frames, 7);
    EXPECT_NE(D3DXFrameFind(root, "Tip"), nullptr);
    EXPECT_EQ(D3DXFrameFind(root, "Nope"), nullptr);
    // The translation lies in the fourth row of the matrix, so _41 is the movement along x.
    EXPECT_FLOAT_EQ(D3DXFrameFind(root, "D")->TransformationMatrix._41, 6.0f);

    ASSERT_NE(root->pMeshContainer, nullptr);
    ID3DXSkinInfo* skin = root->pMeshContainer->pSkinInfo;
    ASSERT_NE(skin, nullptr);
    // Bones take the order of the SkinWeights blocks: A, B, C, D are 0 to 3.
    ASSERT_EQ(skin->GetNumBones(), 4u);
    EXPECT_STREQ(skin->GetBoneName(1), "B");
    // The offset matrix carries -6, the opposite of the 6 by which frame D is moved.
    EXPECT_FLOAT_EQ(skin->GetBoneOffsetMatrix(3)->_41, -6.0f);
    // Bone B holds vertices 3 to 8: its own triangle and the one it shares with C.
    EXPECT_EQ(skin->GetNumBoneInfluences(1), 6u);
    DWORD most = 0;
    skin->GetMaxVertexInfluences(&most);
    // Vertices 6 to 8 are listed by both B and C, and no vertex is listed by a third bone.
    EXPECT_EQ(most, 2u);

    EXPECT_EQ(D3DXFrameDestroy(root, &alloc), S_OK);
    EXPECT_EQ(alloc.frames, 0);
    EXPECT_EQ(alloc.containers, 0);
    // The hierarchy is gone by now, so the pointer is cleared; the last check of the test can then
    // show that failed loads leave it null.
    root = nullptr;
    EXPECT_NE(D3DXLoadMeshHierarchyFromXA("missing.x", 0, nullptr, &alloc, nullptr, &root, nullptr), S_OK);
    dir.Write("empty.x", "xof 0303txt 0032\n");
    // A good header with no frame or mesh after it is an error, not an empty hierarchy.
    EXPECT_NE(D3DXLoadMeshHierarchyFromXA("empty.x", 0, nullptr, &alloc, nullptr, &root, nullptr), S_OK);
    EXPECT_EQ(root, nullptr);
}

// A file loaded again gives its frames again, and a file changed between two loads (or damaged, or
// put back) gives what it holds at each load.
TEST(D3DXSkin, EachLoadGivesWhatTheFileHoldsThen) {
    testsupport::ScopedTempDir dir;
    Allocator alloc;
    // Loads, notes where frame D stands and destroys the hierarchy at once, so no objects of one
    // load are alive during the next. After a failed load dX keeps its old value, so callers look
    // at the result code first.
    auto load = [&](float* dX) {
        D3DXFRAME* root = nullptr;
        const HRESULT hr = D3DXLoadMeshHierarchyFromXA("model.x", 0, nullptr, &alloc, nullptr, &root, nullptr);
        if (SUCCEEDED(hr)) {
            const D3DXFRAME* d = D3DXFrameFind(root, "D");
            *dX = d ? d->TransformationMatrix._41 : -1.0f;
            D3DXFrameDestroy(root, &alloc);
        }
        return hr;
    };
    std::string moved = kModel;
    // Long enough to match frame D alone: the offset matrix of bone D has -6 at this place. The
    // replacement has the same length, so the size of the file does not give the change away.
    const std::string from = "0,0,1,0, 6,0,0,1;; } }";
    moved.replace(moved.find(from), from.size(), "0,0,1,0, 9,0,0,1;; } }");
    float x = 0.0f;
    dir.Write("model.x", kModel);
    ASSERT_EQ(load(&x), S_OK);
    EXPECT_FLOAT_EQ(x, 6.0f);
    ASSERT_EQ(load(&x), S_OK);
    EXPECT_FLOAT_EQ(x, 6.0f);
    dir.Write("model.x", moved);
    ASSERT_EQ(load(&x), S_OK);
    EXPECT_FLOAT_EQ(x, 9.0f);
    // Cuts the file inside the mesh. The whole text is written back afterwards, to show that the
    // failure leaves nothing behind that affects the next load.
    dir.Write("model.x", std::string(kModel).substr(0, 200));
    EXPECT_NE(load(&x), S_OK);
    dir.Write("model.x", kModel);
    ASSERT_EQ(load(&x), S_OK);
    EXPECT_FLOAT_EQ(x, 6.0f);
    EXPECT_EQ(alloc.frames, 0);
    EXPECT_EQ(alloc.containers, 0);
}

// Everything a mesh container is handed: the mesh's layout and buffers, the adjacency, the materials
// and the skin, written out as text so that two loads compare whole.
struct Snapshotting : Allocator {
    std::vector<std::string> given;
    // Plain pointers without a reference of their own. They are good for as long as the container
    // holding the mesh exists, that is until D3DXFrameDestroy.
    std::vector<ID3DXMesh*> meshes;
    HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* data, const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE* effects, DWORD numMaterials, const DWORD* adjacency,
                                ID3DXSkinInfo* skin, D3DXMESHCONTAINER** out) override {
        ID3DXMesh* m = data->pMesh;
        std::string t = std::string(name ? name : "-") + " options " + std::to_string(m->GetOptions());
        // Writes each byte as a decimal number with a comma, and a line break closes the block.
        // The bytes 1 and 12 become 1,12, and cannot be confused with 11 and 2.
        auto bytes = [&](const void* p, size_t n) {
            for (size_t i = 0; i < n; ++i) t += std::to_string(static_cast<const unsigned char*>(p)[i]) + ",";
            t += "\n";
        };
        D3DVERTEXELEMENT9 decl[MAXD3DDECLLENGTH];
        m->GetDeclaration(decl);
        int elements = 0;
        while (decl[elements].Stream != 0xFF) ++elements;
        bytes(decl, elements * sizeof(D3DVERTEXELEMENT9));
        void* v = nullptr;
        void* i = nullptr;
        DWORD* a = nullptr;
        m->LockVertexBuffer(D3DLOCK_READONLY, &v);
        m->LockIndexBuffer(D3DLOCK_READONLY, &i);
        m->LockAttributeBuffer(D3DLOCK_READONLY, &a);
        bytes(v, m->GetNumVertices() * m->GetNumBytesPerVertex());
        bytes(i, m->GetNumFaces() * 3 * ((m->GetOptions() & D3DXMESH_32BIT) ? 4 : 2));
        bytes(a, m->GetNumFaces() * sizeof(DWORD));
        m->UnlockAttributeBuffer();
        m->UnlockIndexBuffer();
        m->UnlockVertexBuffer();
        DWORD ranges = 0;
        // Called without a table to learn the number of ranges; the second call fills a table of
        // that size.
        m->GetAttributeTable(nullptr, &ranges);
        std::vector<D3DXATTRIBUTERANGE> table(ranges);
        m->GetAttributeTable(table.data(), &ranges);
        bytes(table.data(), ranges * sizeof(D3DXATTRIBUTERANGE));
        // One entry for each edge, three a face.
        bytes(adjacency, m->GetNumFaces() * 3 * sizeof(DWORD));
        for (DWORD n = 0; n < numMaterials; ++n) {
            bytes(&materials[n].MatD3D, sizeof materials[n].MatD3D);
            t += std::string(materials[n].pTextureFilename ? materials[n].pTextureFilename : "(none)") + "\n";
        }
        // The test for a null skin stands in the loop condition, so a mesh without one simply adds
        // no bones. The buffers for vertices and weights are sized from the number of influences
        // first.
        for (DWORD b = 0; skin && b < skin->GetNumBones(); ++b) {
            t += std::string(skin->GetBoneName(b)) + "\n";
            bytes(skin->GetBoneOffsetMatrix(b), sizeof(D3DXMATRIX));
            std::vector<DWORD> vertices(skin->GetNumBoneInfluences(b));
            std::vector<float> weights(vertices.size());
            skin->GetBoneInfluence(b, vertices.data(), weights.data());
            bytes(vertices.data(), vertices.size() * sizeof(DWORD));
            bytes(weights.data(), weights.size() * sizeof(float));
        }
        given.push_back(t);
        meshes.push_back(m);
        // The text is complete before the base class builds the container and takes its
        // references, so the counters go on working here too.
        return Allocator::CreateMeshContainer(name, data, materials, effects, numMaterials, adjacency, skin, out);
    }
};

// The meshes, materials and skins a file loaded again hands its containers are the ones a first
// reading of it gives, as objects of their own; a changed file, other options or meshes outside
// every frame give theirs.
TEST(D3DXSkin, ContainersOfAFileLoadedAgainGetWhatAFirstReadingGives) {
    testsupport::ScopedTempDir dir;
    std::string textured = kModel;
    const std::string end = "    SkinWeights { \"D\"";
    // Goes in before the last SkinWeights block, so the material list stands between the skin
    // blocks of the mesh. Its indices 0, 1, 1, 0 cover the four faces.
    textured.insert(textured.find(end),
                    "    MeshMaterialList { 2; 4; 0, 1, 1, 0;;\n"
                    "      Material { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; TextureFilename { \"a\\\\skin.tga\"; } }\n"
                    "      Material { 0;1;0;1;; 2; 0;0;0;; 0;0;0;; } }\n");
    std::string reweighted = kModel;
    const std::string weight = "6,7,8; 0.5,0.5,0.5; 1,0,0,0";
    // Changes the weight of vertex 7 for bone C from 0.5 to 0.25 and leaves the geometry alone, so
    // the difference can show only in the skin.
    reweighted.replace(reweighted.find(weight), weight.size(), "6,7,8; 0.5,0.25,0.5; 1,0,0,0");
    // The mesh stands outside every frame, and its bone A is a frame that follows it in the file.
    const std::string loose =
        "xof 0303txt 0032\n"
        "Mesh Loose { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,2,1;;\n"
        "  SkinWeights { \"A\"; 3; 0,1,2; 1.0,1.0,1.0; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; } }\n"
        "Frame A { }\n";
    const struct {
        const char* name;
        std::string file;
        DWORD options;
    } cases[] = {{"the model", kModel, 0},   {"other options", kModel, D3DXMESH_MANAGED},
                 {"materials", textured, 0}, {"a changed weight", reweighted, 0},
                 {"a loose mesh", loose, 0}, {"the model back", kModel, 0}};
    // Writes the case's file under the one name they all share and loads it. The caller destroys
    // the returned root with the same allocator, so that the counters balance.
    auto load = [&](const auto& c, Snapshotting* alloc) {
        dir.Write("model.x", c.file);
        D3DXFRAME* root = nullptr;
        EXPECT_EQ(D3DXLoadMeshHierarchyFromXA("model.x", c.options, nullptr, alloc, nullptr, &root, nullptr), S_OK)
            << c.name;
        EXPECT_EQ(alloc->given.size(), 1u) << c.name;
        return root;
    };
    std::vector<std::string> first;
    for (const auto& c : cases) {
        // Dropping what is kept before each load makes every one of these a first reading, which
        // gives the reference texts for the rounds below.
        D3DXReleaseMeshFiles();
        Snapshotting fresh;
        D3DXFrameDestroy(load(c, &fresh), &fresh);
        // An empty list has already been reported inside load; the placeholder keeps the indices
        // of first in step with the cases.
        first.push_back(fresh.given.empty() ? "" : fresh.given[0]);
    }
    // These show that the snapshot can tell the cases apart; if they came out equal, the rounds
    // below would prove nothing. The last case repeats the first and must give its text again.
    EXPECT_NE(first[1], first[0]);
    EXPECT_NE(first[2], first[0]);
    EXPECT_NE(first[3], first[0]);
    EXPECT_EQ(first[5], first[0]);

    // Every case after all the others, twice, with what the loads before it kept.
    D3DXReleaseMeshFiles();
    // In the second round each case meets what the whole first round left, including its own
    // earlier loads.
    for (int round = 0; round < 2; ++round)
        for (size_t n = 0; n < std::size(cases); ++n) {
            Snapshotting a, b;
            D3DXFRAME* rootA = load(cases[n], &a);
            ASSERT_EQ(a.given.size(), 1u);
            EXPECT_EQ(a.given[0], first[n]) << cases[n].name << " round " << round;
            // What a user does to the mesh it was handed stays with it.
            void* v = nullptr;
            // Overwrites the first vertex of the mesh just handed out while it is still in use. If
            // the next load shared that memory, its snapshot would show the 0x7F bytes.
            a.meshes[0]->LockVertexBuffer(0, &v);
            std::memset(v, 0x7F, a.meshes[0]->GetNumBytesPerVertex());
            a.meshes[0]->UnlockVertexBuffer();
            D3DXFRAME* rootB = load(cases[n], &b);
            ASSERT_EQ(b.given.size(), 1u);
            EXPECT_EQ(b.given[0], first[n]) << cases[n].name << " round " << round;
            // The first mesh is still alive here, so different addresses do mean two objects.
            EXPECT_NE(b.meshes[0], a.meshes[0]);
            D3DXFrameDestroy(rootA, &a);
            D3DXFrameDestroy(rootB, &b);
            EXPECT_EQ(a.containers + b.containers, 0);
        }
    D3DXReleaseMeshFiles();
}

TEST(D3DXSkin, CombinationsHoldNoMoreBonesThanAPaletteAndIndexTheirOwn) {
    testsupport::ScopedTempDir dir;
    dir.Write("model.x", kModel);
    Allocator alloc;
    D3DXFRAME* root = nullptr;
    ASSERT_EQ(D3DXLoadMeshHierarchyFromXA("model.x", 0, nullptr, &alloc, nullptr, &root, nullptr), S_OK);
    D3DXMESHCONTAINER* c = root->pMeshContainer;
    // Four bones fit into a palette of 4 together, while a palette of 2 forces the mesh to be
    // divided.
    for (const DWORD palette : {4u, 2u}) {
        ID3DXMesh* blended = nullptr;
        ID3DXBuffer* table = nullptr;
        DWORD influences = 0, count = 0;
        ASSERT_EQ(c->pSkinInfo->ConvertToIndexedBlendedMesh(c->MeshData.pMesh, 0, palette, nullptr, nullptr, nullptr,
                                                            nullptr, &influences, &count, &table, &blended),
                  S_OK);
        // The shared third triangle sets this figure; the other vertices have one bone each.
        EXPECT_EQ(influences, 2u);
        // Faces are taken in order: {A, B}, then {B, C}, then {D} with a palette of two.
        EXPECT_EQ(count, palette == 4 ? 1u : 3u) << palette;
        const auto* combos = static_cast<const D3DXBONECOMBINATION*>(table->GetBufferPointer());
        const DWORD stride = blended->GetNumBytesPerVertex();
        unsigned char* v = nullptr;
        void* indices = nullptr;
        blended->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
        blended->LockIndexBuffer(0, &indices);
        DWORD faces = 0;
        for (DWORD k = 0; k < count; ++k) {
            faces += combos[k].FaceCount;
            for (DWORD f = combos[k].FaceStart; f < combos[k].FaceStart + combos[k].FaceCount; ++f)
                for (int corner = 0; corner < 3; ++corner) {
                    // The options passed to the conversion are 0, so the new mesh has 16-bit
                    // indices.
                    const uint16_t vertex = static_cast<const uint16_t*>(indices)[f * 3 + corner];
                    // A vertex is read as 12 bytes of position, 16 bytes for four weights, and
                    // then the bone indices, one byte each from byte 28 on.
                    const unsigned char* at = v + vertex * stride;
                    float position[3], weights[4];
                    std::memcpy(position, at, 12);
                    std::memcpy(weights, at + 12, 16);
                    // Every influence of the vertex names a bone of its combination's palette, and the
                    // bone is the one whose triangle holds the vertex (x 0-1: A, 2-3: B, 4-5: B+C, 6-7: D).
                    const int expected[4] = {0, 1, 1, 3};
                    // Each triangle begins at an even x and is 1 wide, so halving the whole part
                    // gives its number: x 4 and x 5 both give 2.
                    const int triangle = static_cast<int>(position[0]) / 2;
                    // The byte in the vertex counts within the combination's palette, and BoneId
                    // turns it into the bone's number in the skin. With a palette of two, D is
                    // bone 3 but its index has to be 0 or 1.
                    const DWORD bone = combos[k].BoneId[at[28]];
                    EXPECT_LT(at[28], palette);
                    EXPECT_EQ(static_cast<int>(bone), expected[triangle]) << "palette " << palette;
                    if (triangle == 2) {
                        EXPECT_FLOAT_EQ(weights[0], 0.5f);
                        EXPECT_EQ(combos[k].BoneId[at[29]], 2u) << "the second influence is C";
                    }
                }
        }
        // The ranges of the combinations add up to the mesh's four faces, so none was dropped or
        // drawn twice when the mesh was divided.
        EXPECT_EQ(faces, 4u);
        blended->UnlockIndexBuffer();
        blended->UnlockVertexBuffer();
        // Both results belong to the caller and are made anew for each palette size; the source
        // mesh and skin stay with the hierarchy until the end.
        table->Release();
        blended->Release();
    }
    D3DXFrameDestroy(root, &alloc);
}

}
