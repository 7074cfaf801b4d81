/*
 * Writes small .x files into a temporary directory, loads them through the mesh library and checks
 * what comes out. Loaded holds the references a load returns, Load fills it, and Prepare clones
 * the mesh into a wider layout with room for a tangent frame. The file tests look at parsing,
 * refusal of damaged input, repeated reading and saving. The operation tests look at cloning,
 * adjacency, welding, cleaning, sorting, tangents and content stamps. Welding is also compared
 * with a plain sweep written here, which serves as the reference result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx/D3DXMesh.h"
#include "support/PlatformTestSupport.h"

namespace {

// Two materials on a quad and a triangle, with a named material referenced from the list, a frame
// that moves the geometry up by 2, a quad face that is split into two triangles, and a comment.
const char* const kFixture = R"(xof 0303txt 0032
template Dummy { <11111111-2222-3333-4444-555555555555> DWORD x; }
Material Red { 1.0;0.0;0.0;1.0;; 8.0; 0.5;0.5;0.5;; 0.0;0.0;0.0;; TextureFilename { "textures\\red.tga"; } }
Frame Root {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,2,0,1;; }
  Mesh Body {
    7;
    0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;,   // the quad
    5;0;0;, 6;0;0;, 5;1;0;;
    2;
    4;0,1,2,3;,
    3;4,5,6;;
    MeshNormals { 1; 0;0;-1;; 2; 4;0,0,0,0;, 3;0,0,0;; }
    MeshTextureCoords { 7; 0;1;, 1;1;, 1;0;, 0;0;, 0;0;, 1;0;, 0;1;; }
    MeshMaterialList {
      2; 2; 1, 0;;
      { Red }
      Material { 0.0;1.0;0.0;1.0;; 1.0; 0;0;0;; 0;0;0;; }
    }
  }
}
)";

// Offsets follow from the sizes before them: four float triples take 48 bytes and the float pair
// 8, so a vertex is 56 bytes. Counted in floats, as VertexAt returns them, the position is 0 to 2,
// the normal 3 to 5, the tangent 6 to 8, the binormal 9 to 11 and the texture coordinates 12 and
// 13.
const D3DVERTEXELEMENT9 kPrepared[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
    {0, 36, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
    {0, 48, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// Owns one reference to the mesh and one to the material buffer. Hand it on by pointer or
// reference, because a copy would release the same two references a second time.
struct Loaded {
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    // Runs also when an ASSERT leaves the test early. A failed load can leave either pointer null,
    // so each is tested by itself.
    ~Loaded() {
        if (mesh) mesh->Release();
        if (materials) materials->Release();
    }
    // Reads the buffer as a plain array without checking i, so it needs a successful load and an i
    // below count. The reference lives as long as the buffer this object holds.
    const D3DXMATERIAL& Material(DWORD i) const {
        return static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer())[i];
    }
};

// No device, adjacency or effect instances are passed, so a load gives just the materials, their
// count and the mesh. The target should be a fresh Loaded, since pointers already in it would be
// overwritten without a release.
HRESULT Load(const char* path, Loaded* out) {
    return D3DXLoadMeshFromXA(path, D3DXMESH_MANAGED, nullptr, nullptr, &out->materials, nullptr, &out->count,
                              &out->mesh);
}

// The caller releases the clone. The check is an EXPECT because ASSERT cannot be used in a
// function that returns a value; after a failure the result may be null, which callers can test.
ID3DXMesh* Prepare(ID3DXMesh* mesh) {
    ID3DXMesh* clone = nullptr;
    EXPECT_EQ(mesh->CloneMesh(D3DXMESH_MANAGED, kPrepared, nullptr, &clone), S_OK);
    return clone;
}

// The extra element leaves room for the end marker after the longest declaration. Elements past
// the marker stay zero, so a reader has to stop at stream 0xFF rather than at the size of the
// vector.
std::vector<D3DVERTEXELEMENT9> DeclarationOf(ID3DXMesh* mesh) {
    std::vector<D3DVERTEXELEMENT9> decl(MAXD3DDECLLENGTH + 1);
    mesh->GetDeclaration(decl.data());
    return decl;
}

// The step to vertex i is in bytes, but the result is indexed in floats. In the 32-byte layout
// vertex 2 starts at byte 64, and element [1] of the result is its y at byte 68.
const float* VertexAt(ID3DXMesh* mesh, DWORD i) {
    void* v = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &v);
    mesh->UnlockVertexBuffer();
    return reinterpret_cast<const float*>(static_cast<const unsigned char*>(v) + i * mesh->GetNumBytesPerVertex());
}

TEST(D3DXMeshFile, TextFixtureGivesFacesSubsetsAndMaterials) {
    testsupport::ScopedTempDir dir;
    dir.Write("m.x", kFixture);
    Loaded m;
    ASSERT_EQ(Load("m.x", &m), S_OK);
    // The file lists two faces; the quad becomes two triangles, so 2 + 1 gives 3.
    EXPECT_EQ(m.mesh->GetNumFaces(), 3u);
    // All corners name the single normal, so no vertex has to be doubled to carry a second one and
    // the file's 7 stay 7.
    EXPECT_EQ(m.mesh->GetNumVertices(), 7u);
    // 12 bytes of position, 12 of normal and 8 of texture coordinates.
    EXPECT_EQ(m.mesh->GetNumBytesPerVertex(), 32u);
    ASSERT_EQ(m.count, 2u);
    // Inside the raw string the file holds two backslashes, while this ordinary literal holds one:
    // the reader has to resolve the escape.
    EXPECT_STREQ(m.Material(0).pTextureFilename, "textures\\red.tga");
    EXPECT_FLOAT_EQ(m.Material(0).MatD3D.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(m.Material(0).MatD3D.Power, 8.0f);
    // A material without a texture gives a null pointer, not an empty name, and Snapshot relies on
    // telling the two apart.
    EXPECT_EQ(m.Material(1).pTextureFilename, nullptr);
    EXPECT_FLOAT_EQ(m.Material(1).MatD3D.Diffuse.g, 1.0f);

    DWORD* attributes = nullptr;
    m.mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
    // The list in the file gives one material per file face, 1 for the quad and 0 for the
    // triangle. Both halves of the quad inherit its 1, which makes 1, 1, 0.
    EXPECT_EQ(attributes[0], 1u);
    EXPECT_EQ(attributes[1], 1u);
    EXPECT_EQ(attributes[2], 0u);
    m.mesh->UnlockAttributeBuffer();
    // Vertex 2 is written as 1;1;0; and the last row of the frame matrix adds 2 to y, so 1 + 2
    // gives 3. Without the frame's matrix this would read 1.
    EXPECT_FLOAT_EQ(VertexAt(m.mesh, 2)[1], 3.0f) << "the frame moves the mesh up by 2";
}

TEST(D3DXMeshFile, BrokenFilesAreRefused) {
    testsupport::ScopedTempDir dir;
    // The counts of 4000000 stand in files of about a hundred bytes or less, so a count must be
    // borne out by the data after it before it is believed. The last case has a face that names
    // normal 0 in a list of no normals.
    const std::string cases[] = {
        "",
        "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }",     // index out of range
        "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;",                             // cut short
        "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1e39;0;0;, 0;1;0;; 1; 3;0,1,2;; }",  // beyond a float
        "xof 0303bin 0032\x01\x00\xff\xff\xff\x7f",                               // name longer than the file
        "not an x file at all",
        "xof 0303txt 0032\nMesh { 0;; 1; 3;0,0,0;; }",                               // faces but no vertices
        "xof 0303txt 0032\nMesh { 4000000; 0;0;0;; 1; 3;0,0,0;; }",                  // fewer positions than declared
        "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 4000000; 3;0,1,2;; }",  // fewer faces than declared
        // More materials than faces and than given: no default materials are made up for them.
        "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 4000000; 1; 0;; } }",
        // Vertex data words must be numbers a 32-bit word holds.
        "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; DeclData { 1; 0;0;5;1;; 3; -1, 1e30, 0;; } }",
        "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshNormals { 0;; 1; 3;0,0,0;; } }",
    };
    // Each case goes to the same name, so every load after the first is also a reading of a file
    // whose content has changed since.
    for (const std::string& text : cases) {
        dir.Write("bad.x", text);
        // A new holder for each case starts with a null mesh, which lets the check below show that
        // a refused file hands nothing back.
        Loaded m;
        // EXPECT rather than ASSERT lets the remaining cases run, and the printed text tells which
        // one was accepted.
        EXPECT_NE(Load("bad.x", &m), S_OK) << text;
        EXPECT_EQ(m.mesh, nullptr);
    }
    Loaded missing;
    EXPECT_NE(Load("missing.x", &missing), S_OK);
}

// Everything a loaded mesh holds, as bytes: layout, vertices, faces, subsets and materials.
std::string Snapshot(const Loaded& m) {
    std::string s;
    // The length is passed along because the data holds zero bytes, at which a plain C string
    // would end.
    auto add = [&s](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
    D3DVERTEXELEMENT9 decl[MAXD3DDECLLENGTH];
    m.mesh->GetDeclaration(decl);
    // Stops at the end marker: the array elements after it were not filled in and would make two
    // equal meshes differ.
    for (int i = 0; decl[i].Stream != 0xFF; ++i) add(&decl[i], sizeof decl[i]);
    // The options are part of the snapshot and also give the index width needed further down.
    const DWORD faces = m.mesh->GetNumFaces(), options = m.mesh->GetOptions();
    add(&faces, sizeof faces);
    add(&options, sizeof options);
    void* p = nullptr;
    m.mesh->LockVertexBuffer(D3DLOCK_READONLY, &p);
    add(p, m.mesh->GetNumVertices() * m.mesh->GetNumBytesPerVertex());
    m.mesh->UnlockVertexBuffer();
    m.mesh->LockIndexBuffer(D3DLOCK_READONLY, &p);
    // Three indices a face, each 2 or 4 bytes by the options: the 3 faces of the fixture take 18
    // bytes with 16-bit indices.
    add(p, faces * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2));
    m.mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    m.mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
    add(attributes, faces * sizeof(DWORD));
    m.mesh->UnlockAttributeBuffer();
    D3DXATTRIBUTERANGE table[8];
    // Goes in as the room in the table and comes out as the number of ranges, so just the filled
    // entries are added. The files compared here have two subsets, well within 8.
    DWORD size = 8;
    m.mesh->GetAttributeTable(table, &size);
    add(table, size * sizeof table[0]);
    for (DWORD i = 0; i < m.count; ++i) {
        // The material is added without its texture pointer, since the address differs between two
        // loads of the same bytes. The name behind it is added as text instead.
        add(&m.Material(i).MatD3D, sizeof(D3DMATERIAL9));
        s += m.Material(i).pTextureFilename ? m.Material(i).pTextureFilename : "(none)";
    }
    return s;
}

// Reading a file again gives what its bytes make now, whatever an earlier reading of it made: the same
// bytes the same mesh as a first reading of them, changed bytes (of the same length, or damaged) theirs.
TEST(D3DXMeshFile, AFileReadAgainGivesWhatItsBytesMakeNow) {
    testsupport::ScopedTempDir dir;
    // Both edits keep the length of the text, so the file size gives no hint of the change. One
    // moves vertex 5 from x 6 to x 7, the other touches just the texture name and leaves the
    // geometry alone.
    std::string moved = kFixture, renamed = kFixture;
    moved.replace(moved.find("6;0;0;"), 6, "7;0;0;");
    renamed.replace(renamed.find("red.tga"), 7, "blu.tga");
    // The same pair of contents in binary form, made by loading each text and saving it, so that
    // rereading is tested in both formats.
    std::string binary[2];
    for (int i = 0; i < 2; ++i) {
        dir.Write("source.x", i == 0 ? kFixture : moved);
        Loaded m;
        ASSERT_EQ(Load("source.x", &m), S_OK);
        ASSERT_EQ(D3DXSaveMeshToXA("saved.x", m.mesh, nullptr,
                                   static_cast<const D3DXMATERIAL*>(m.materials->GetBufferPointer()), nullptr, m.count,
                                   D3DXF_FILEFORMAT_BINARY),
                  S_OK);
        // Taken out at once because the second pass overwrites saved.x.
        binary[i] = dir.Read("saved.x");
    }
    // Guards the test itself: equal sizes with different bytes make the step from one binary to
    // the other a change that the length cannot show.
    ASSERT_EQ(binary[0].size(), binary[1].size());
    ASSERT_NE(binary[0], binary[1]);
    // A long comment first: the change lies far into the file.
    const std::string header = "xof 0303txt 0032\n";
    // The header line has to stay first in the file, so the comment goes between it and the rest
    // of the text.
    const std::string padded = header + "// " + std::string(100000, 'x') + "\n" + moved.substr(header.size());
    // Differs from padded in one digit that lies more than 100000 bytes in, with the length
    // unchanged. A comparison of just the size or the beginning would take the two for the same
    // file.
    std::string paddedBack = padded;
    paddedBack.replace(paddedBack.find("7;0;0;"), 6, "6;0;0;");
    // The order of the rows is the test, as each reading is judged with the earlier ones behind
    // it: the same bytes twice, a change of equal length, a cut file, then the whole file again.
    // The whole file after the cut one shows that a failure does not stick to the name.
    const struct {
        std::string bytes;
        int roundsEnded;  // before this reading
    } readings[] = {
        {kFixture, 0},  {kFixture, 0},  {moved, 0},     {renamed, 1},    {std::string(kFixture).substr(0, 300), 0},
        {kFixture, 0},  {binary[0], 1}, {binary[0], 3}, {binary[1], 0},  {binary[0].substr(0, 200), 0},
        {binary[0], 0}, {padded, 0},    {padded, 0},    {paddedBack, 0}, {padded, 0},
    };
    int step = 0;
    for (const auto& [bytes, roundsEnded] : readings) {
        SCOPED_TRACE(step);
        // Ends none, one or three rounds between two readings; the expected result is the same for
        // each of these counts.
        for (int r = 0; r < roundsEnded; ++r) D3DXEndMeshFileRound();
        dir.Write("m.x", bytes);
        // Each step gets a name that no earlier step used, so this load cannot draw on an earlier
        // reading under the same name. The counter goes up here, after the trace above has taken
        // its value.
        const std::string fresh = "fresh" + std::to_string(step++) + ".x";
        dir.Write(fresh, bytes);
        // Both results are held at the same time, so the second load cannot simply take over the
        // objects of the first.
        Loaded again, first;
        const HRESULT hr = Load("m.x", &again);
        // The result codes are compared rather than expected to be S_OK, because the cut files may
        // fail; they then have to fail in the same way under both names.
        ASSERT_EQ(hr, Load(fresh.c_str(), &first));
        // Snapshot reads through the mesh pointer, so it may run only after a load that gave one.
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(Snapshot(again), Snapshot(first));
        }
    }
    D3DXReleaseMeshFiles();
}

// Every mesh of a file takes the first mesh's vertex elements; a later mesh whose element of the same
// usage has another type reads none of it (its data is laid out for that other type).
TEST(D3DXMeshFile, LaterMeshReadsOnlyTheElementsItHas) {
    testsupport::ScopedTempDir dir;
    // The words are the bits of floats written as decimal integers: 1065353216 is 1.0 and
    // 1073741824 is 2.0. The first mesh declares four floats a vertex, 3 * 4 = 12 words; the
    // second declares the same usage and index with one float, 3 words.
    dir.Write("two.x",
              "xof 0303txt 0032\n"
              "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; DeclData { 1; 3;0;5;1;; 12;"
              " 1065353216,1065353216,1065353216,1065353216, 1065353216,1065353216,1065353216,1065353216,"
              " 1065353216,1065353216,1065353216,1065353216;; } }\n"
              "Mesh { 3; 0;0;1;, 1;0;1;, 0;1;1;; 1; 3;0,1,2;; DeclData { 1; 0;0;5;1;; 3; 1073741824,1073741824,"
              "1073741824;; } }\n");
    Loaded m;
    ASSERT_EQ(Load("two.x", &m), S_OK);
    // Both meshes of the file end up in one mesh, 3 vertices from each.
    ASSERT_EQ(m.mesh->GetNumVertices(), 6u);
    D3DVERTEXELEMENT9 decl[MAXD3DDECLLENGTH];
    m.mesh->GetDeclaration(decl);
    // Element 0 is the position, and the type of element 1 comes from the first mesh.
    ASSERT_EQ(decl[1].Type, D3DDECLTYPE_FLOAT4);
    // Floats 3 to 6 follow the three of the position. Vertices 0 to 2 hold the 1.0 of the first
    // mesh; vertices 3 to 5 must be zero, where a 2.0 would show that data laid out for one float
    // had been read as four.
    for (DWORD v = 0; v < 6; ++v)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(VertexAt(m.mesh, v)[3 + k], v < 3 ? 1.0f : 0.0f) << "vertex " << v << " float " << k;
}

// An object's numbers are one list wherever its children stand among them.
TEST(D3DXMeshFile, NumbersOnBothSidesOfAChildAreOneList) {
    testsupport::ScopedTempDir dir;
    // The third position comes after the texture coordinate child, and the face's material index
    // comes after the reference to Red. Red itself is defined after the mesh that names it, so the
    // reference can be resolved only once the rest of the file is known.
    dir.Write("split.x",
              "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; } 0;1;0;;"
              " 1; 3;0,1,2;; MeshMaterialList { 2; 1; { Red } 1;; Material { 0;1;0;1;; 1; 0;0;0;; 0;0;0;; } } }\n"
              "Material Red { 1;0;0;1;; 1; 0;0;0;; 0;0;0;; }\n");
    Loaded m;
    ASSERT_EQ(Load("split.x", &m), S_OK);
    ASSERT_EQ(m.mesh->GetNumVertices(), 3u);
    // The y of the position that follows the child. Had the list ended at the child, the mesh
    // would have 2 of its 3 positions.
    EXPECT_FLOAT_EQ(VertexAt(m.mesh, 2)[1], 1.0f);
    // A material given by reference and one written in place both count, in the order in which
    // they stand.
    ASSERT_EQ(m.count, 2u);
    DWORD* attributes = nullptr;
    m.mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
    // This 1 is the number written behind { Red }.
    EXPECT_EQ(attributes[0], 1u);
    m.mesh->UnlockAttributeBuffer();
}

// A mesh may list more materials than it has faces when the file gives them all.
TEST(D3DXMeshFile, MaterialListLongerThanTheFacesIsKeptWhenGiven) {
    testsupport::ScopedTempDir dir;
    // One face and three materials, and the face uses the last. The refused list of 4000000
    // differs in that its materials are not in the file.
    dir.Write("list.x",
              "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 3; 1; 2;;"
              " Material { 1;0;0;1;; 1; 0;0;0;; 0;0;0;; } Material { 0;1;0;1;; 1; 0;0;0;; 0;0;0;; }"
              " Material { 0;0;1;1;; 1; 0;0;0;; 0;0;0;; } } }\n");
    Loaded m;
    ASSERT_EQ(Load("list.x", &m), S_OK);
    // Materials 0 and 1 are used by no face and still keep their places; dropping them would shift
    // the index 2 that the face holds.
    ASSERT_EQ(m.count, 3u);
    EXPECT_FLOAT_EQ(m.Material(2).MatD3D.Diffuse.b, 1.0f);
    DWORD* attributes = nullptr;
    m.mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
    EXPECT_EQ(attributes[0], 2u);
    m.mesh->UnlockAttributeBuffer();
}

// Takes a mesh through the steps of preparation, which are clone, sort and tangent frame, then
// saves and reloads it in both formats. The reloaded mesh must match in layout, vertex bytes,
// materials and subset table.
TEST(D3DXMeshFile, PreparedMeshSurvivesBinaryRoundTrip) {
    testsupport::ScopedTempDir dir;
    dir.Write("m.x", kFixture);
    Loaded m;
    ASSERT_EQ(Load("m.x", &m), S_OK);
    ID3DXMesh* prepared = Prepare(m.mesh);
    ASSERT_NE(prepared, nullptr);
    // Puts the faces in subset order, from 1, 1, 0 to 0, 1, 1, and builds the table that is
    // checked after the reload.
    ASSERT_EQ(prepared->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr), S_OK);
    // Generating in place writes into the prepared mesh, so no output mesh is asked for.
    // D3DX_DEFAULT as the normal's target leaves the normals alone. The edge thresholds are
    // cosines, and -1.01 lies below the smallest possible one, so no edge is sharp enough to split
    // a vertex.
    ASSERT_EQ(D3DXComputeTangentFrameEx(prepared, D3DDECLUSAGE_TEXCOORD, 0, D3DDECLUSAGE_TANGENT, 0,
                                        D3DDECLUSAGE_BINORMAL, 0, D3DX_DEFAULT, 0, D3DXTANGENT_GENERATE_IN_PLACE,
                                        nullptr, -1.01f, -0.01f, -1.01f, nullptr, nullptr),
              S_OK);
    const struct {
        DWORD format;
        const char* header;
    } forms[] = {{D3DXF_FILEFORMAT_BINARY, "xof 0303bin 0032"}, {D3DXF_FILEFORMAT_TEXT, "xof 0303txt 0032"}};
    for (const auto& [format, header] : forms) {
        SCOPED_TRACE(header);
        ASSERT_EQ(D3DXSaveMeshToXA("cache.xvx.x", prepared, nullptr,
                                   static_cast<const D3DXMATERIAL*>(m.materials->GetBufferPointer()), nullptr, m.count,
                                   format),
                  S_OK);
        // The header is exactly 16 characters, and it is what tells the two formats apart.
        EXPECT_EQ(dir.Read("cache.xvx.x").substr(0, 16), header);

        Loaded back;
        ASSERT_EQ(Load("cache.xvx.x", &back), S_OK);
        EXPECT_EQ(back.mesh->GetNumFaces(), prepared->GetNumFaces());
        ASSERT_EQ(back.mesh->GetNumVertices(), prepared->GetNumVertices());
        // Asserted before the byte comparison below, which reads 56 bytes from each vertex.
        ASSERT_EQ(back.mesh->GetNumBytesPerVertex(), 56u);
        D3DVERTEXELEMENT9 decl[MAXD3DDECLLENGTH];
        back.mesh->GetDeclaration(decl);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(decl[i].Usage, kPrepared[i].Usage) << i;
            EXPECT_EQ(decl[i].Offset, kPrepared[i].Offset) << i;
        }
        // Compares bytes, not nearly equal floats, so the text form too has to write its numbers
        // with enough digits to read back exactly.
        for (DWORD v = 0; v < prepared->GetNumVertices(); ++v)
            EXPECT_EQ(std::memcmp(VertexAt(back.mesh, v), VertexAt(prepared, v), 56), 0) << "vertex " << v;
        ASSERT_EQ(back.count, 2u);
        EXPECT_STREQ(back.Material(0).pTextureFilename, "textures\\red.tga");

        D3DXATTRIBUTERANGE table[4];
        DWORD size = 4;
        // The table comes back without another sort: subset 0 is the single triangle at face 0,
        // and subset 1 is the two halves of the quad from face 1 on.
        ASSERT_EQ(back.mesh->GetAttributeTable(table, &size), S_OK);
        ASSERT_EQ(size, 2u);
        EXPECT_EQ(table[0].AttribId, 0u);
        EXPECT_EQ(table[0].FaceCount, 1u);
        EXPECT_EQ(table[1].AttribId, 1u);
        EXPECT_EQ(table[1].FaceStart, 1u);
        EXPECT_EQ(table[1].FaceCount, 2u);
    }
    prepared->Release();
}

// A clone takes each element the new layout has from the same element of the old, and only those:
// bytes no element covers read as zeros, whether or not the layout is the same.
TEST(D3DXMeshOps, AClonedMeshHoldsItsElementsAndFacesOnly) {
    // Leaves bytes 12 to 15 to no element, between the position and the texture coordinates. Those
    // four bytes show whether a clone copies elements or whole vertices.
    const D3DVERTEXELEMENT9 gap[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    // The cases cover the same layout, the same layout with wider indices, a layout with a gap
    // onto itself, and a change to a layout with fewer elements.
    const struct {
        const D3DVERTEXELEMENT9* from;
        const D3DVERTEXELEMENT9* to;
        DWORD options;
    } cases[] = {
        {kPrepared, kPrepared, D3DXMESH_MANAGED},
        {kPrepared, kPrepared, D3DXMESH_MANAGED | D3DXMESH_32BIT},
        {gap, gap, D3DXMESH_MANAGED},
        {kPrepared, gap, D3DXMESH_MANAGED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        ID3DXMesh* mesh = nullptr;
        ASSERT_EQ(D3DXCreateMesh(2, 4, D3DXMESH_MANAGED, c.from, nullptr, &mesh), S_OK);
        const DWORD stride = mesh->GetNumBytesPerVertex();
        unsigned char* v = nullptr;
        mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
        // Numbers the bytes from 1. The wider layout has 4 * 56 = 224 of them, so no value wraps
        // round or is zero, and a zero in the clone can only mean a byte that was not copied.
        for (DWORD i = 0; i < 4 * stride; ++i) v[i] = static_cast<unsigned char>(i + 1);
        mesh->UnlockVertexBuffer();
        uint16_t* idx = nullptr;
        mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&idx));
        const uint16_t faces[] = {0, 1, 2, 0, 2, 3};
        std::copy(faces, faces + 6, idx);
        mesh->UnlockIndexBuffer();
        DWORD* a = nullptr;
        mesh->LockAttributeBuffer(0, &a);
        // The faces are already in subset order, so the sort below makes the table without moving
        // a face or a vertex. The byte check relies on the vertices keeping their places.
        a[0] = 0;
        a[1] = 1;
        mesh->UnlockAttributeBuffer();
        ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr), S_OK);

        ID3DXMesh* clone = nullptr;
        ASSERT_EQ(mesh->CloneMesh(c.options, c.to, nullptr, &clone), S_OK);
        const DWORD cloneStride = clone->GetNumBytesPerVertex();
        unsigned char* w = nullptr;
        clone->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&w));
        for (DWORD i = 0; i < 4; ++i)
            for (DWORD b = 0; b < cloneStride; ++b) {
                // Both layouts have the position at 0; the texture coordinates lie at 48 or at 16.
                const DWORD texcoordFrom = c.from == kPrepared ? 48 : 16;
                // Texture coordinates count as a case of their own only when the clone has the gap
                // layout, where they lie at bytes 16 to 23.
                const bool position = b < 12, texcoord = c.to == gap && b >= 16 && b < 24;
                const bool whole = c.from == kPrepared && c.to == kPrepared;
                // Finds the source byte for a clone byte. From the full layout to the gap one,
                // byte 17 of vertex 1 comes from byte 17 - 16 + 48 = 49, so its value is 1 * 56 +
                // 49 + 1 = 106. Byte 12 belongs to no element and is expected to be 0.
                const DWORD from = texcoord ? b - 16 + texcoordFrom : b;
                const unsigned char expected =
                    whole || position || texcoord ? static_cast<unsigned char>(i * stride + from + 1) : 0;
                EXPECT_EQ(w[i * cloneStride + b], expected) << "vertex " << i << " byte " << b;
            }
        clone->UnlockVertexBuffer();
        void* ci = nullptr;
        clone->LockIndexBuffer(D3DLOCK_READONLY, &ci);
        for (int i = 0; i < 6; ++i) {
            // The wide case has to convert the indices, not copy their bytes, so they are read at
            // the width that the clone was asked for.
            const DWORD index = (c.options & D3DXMESH_32BIT) ? static_cast<const uint32_t*>(ci)[i]
                                                             : static_cast<const uint16_t*>(ci)[i];
            EXPECT_EQ(index, faces[i]) << i;
        }
        clone->UnlockIndexBuffer();
        D3DXATTRIBUTERANGE table[4];
        DWORD size = 4;
        // Nothing sorts the clone, so a table with both ranges must have come over from the
        // source.
        clone->GetAttributeTable(table, &size);
        ASSERT_EQ(size, 2u);
        EXPECT_EQ(table[1].AttribId, 1u);
        EXPECT_EQ(table[1].FaceStart, 1u);
        clone->Release();
        mesh->Release();
    }
}

// Works on the unsorted clone, where vertices 0 to 3 are still the quad's corners in file order.
TEST(D3DXMeshOps, TangentFrameOfQuadFollowsTextureAxes) {
    testsupport::ScopedTempDir dir;
    dir.Write("m.x", kFixture);
    Loaded m;
    ASSERT_EQ(Load("m.x", &m), S_OK);
    ID3DXMesh* prepared = Prepare(m.mesh);
    ASSERT_EQ(D3DXComputeTangentFrameEx(prepared, D3DDECLUSAGE_TEXCOORD, 0, D3DDECLUSAGE_TANGENT, 0,
                                        D3DDECLUSAGE_BINORMAL, 0, D3DX_DEFAULT, 0, D3DXTANGENT_GENERATE_IN_PLACE,
                                        nullptr, -1.01f, -0.01f, -1.01f, nullptr, nullptr),
              S_OK);
    // u grows along +x and v grows along -y on the quad (texture rows run downwards).
    for (DWORD v = 0; v < 4; ++v) {
        // In this layout p[6] and p[7] are the tangent's x and y, p[9] and p[10] the binormal's,
        // and p[5] is the normal's z. Between the corners at y 0 and y 1 the v coordinate falls
        // from 1 to 0, hence the binormal of -1 in y.
        const float* p = VertexAt(prepared, v);
        EXPECT_NEAR(p[6], 1.0f, 1e-5f);
        EXPECT_NEAR(p[7], 0.0f, 1e-5f);
        EXPECT_NEAR(p[9], 0.0f, 1e-5f);
        EXPECT_NEAR(p[10], -1.0f, 1e-5f);
        EXPECT_NEAR(p[5], -1.0f, 1e-5f) << "normal kept";
    }
    prepared->Release();
}

// What is measured from a mesh is kept by its content stamp: reading leaves it, every way of changing
// the vertices, indices or subsets gives a new one, and meshes share one only while they hold the same.
TEST(D3DXMeshOps, TheContentStampChangesWithEveryWrite) {
    testsupport::ScopedTempDir dir;
    dir.Write("m.x", kFixture);
    Loaded m;
    ASSERT_EQ(Load("m.x", &m), S_OK);
    ID3DXMesh* prepared = Prepare(m.mesh);
    ASSERT_NE(prepared, nullptr);
    EXPECT_NE(prepared->GetContentStamp(), m.mesh->GetContentStamp()) << "a clone to another layout";
    {
        Loaded again;
        ASSERT_EQ(Load("m.x", &again), S_OK);
        EXPECT_EQ(again.mesh->GetContentStamp(), m.mesh->GetContentStamp()) << "the same bytes read again";
        ID3DXMesh* whole = nullptr;
        // The same options and the same layout make this a full copy, the one kind of clone
        // expected to share its source's stamp. The temporary declaration lives until the call has
        // returned.
        ASSERT_EQ(again.mesh->CloneMesh(D3DXMESH_MANAGED, DeclarationOf(again.mesh).data(), nullptr, &whole), S_OK);
        EXPECT_EQ(whole->GetContentStamp(), again.mesh->GetContentStamp()) << "a clone copied whole";
        void* v = nullptr;
        // Nothing is written through the pointer. Locking without the read-only flag is enough to
        // count as a write, because the mesh cannot see what is done with the memory.
        whole->LockVertexBuffer(0, &v);
        whole->UnlockVertexBuffer();
        EXPECT_NE(whole->GetContentStamp(), again.mesh->GetContentStamp()) << "a written clone";
        EXPECT_EQ(again.mesh->GetContentStamp(), m.mesh->GetContentStamp()) << "its source is as it was";
        whole->Release();
    }
    std::string changed = kFixture;
    // Moves one vertex and keeps the length of the file, so the new stamp has to come from the
    // bytes.
    changed.replace(changed.find("5;1;0;;"), 7, "5;2;0;;");
    dir.Write("m.x", changed);
    {
        Loaded other;
        ASSERT_EQ(Load("m.x", &other), S_OK);
        EXPECT_NE(other.mesh->GetContentStamp(), m.mesh->GetContentStamp()) << "other bytes";
    }

    void* data = nullptr;
    DWORD* attributes = nullptr;
    // Room for 16 faces at three edges each; the fixture's 3 faces need 9 entries, which is
    // asserted before use.
    DWORD adjacency[3 * 16];
    const struct {
        const char* what;
        bool writes;
        // One signature with every output slot lets all cases share the table; each takes the
        // slots it needs. The lambdas capture nothing, which is what allows them to convert to a
        // plain function pointer.
        HRESULT (*op)(ID3DXMesh*, void**, DWORD**, DWORD*);
    } cases[] = {
        {"vertices read", false,
         [](ID3DXMesh* x, void** d, DWORD**, DWORD*) { return x->LockVertexBuffer(D3DLOCK_READONLY, d); }},
        {"indices read", false,
         [](ID3DXMesh* x, void** d, DWORD**, DWORD*) { return x->LockIndexBuffer(D3DLOCK_READONLY, d); }},
        {"subsets read", false,
         [](ID3DXMesh* x, void**, DWORD** a, DWORD*) { return x->LockAttributeBuffer(D3DLOCK_READONLY, a); }},
        {"adjacency", false, [](ID3DXMesh* x, void**, DWORD**, DWORD* adj) { return x->GenerateAdjacency(0.0f, adj); }},
        {"vertices written", true, [](ID3DXMesh* x, void** d, DWORD**, DWORD*) { return x->LockVertexBuffer(0, d); }},
        {"indices written", true, [](ID3DXMesh* x, void** d, DWORD**, DWORD*) { return x->LockIndexBuffer(0, d); }},
        {"subsets written", true, [](ID3DXMesh* x, void**, DWORD** a, DWORD*) { return x->LockAttributeBuffer(0, a); }},
        {"optimised", true,
         [](ID3DXMesh* x, void**, DWORD**, DWORD*) {
             return x->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr);
         }},
        {"welded", true,
         [](ID3DXMesh* x, void**, DWORD**, DWORD*) {
             // Zero epsilons join only exact matches, and no two positions of the fixture agree.
             // Nothing is merged here, yet the stamp is expected to change.
             const D3DXWELDEPSILONS eps{};
             return D3DXWeldVertices(x, D3DXWELDEPSILONS_WELDPARTIALMATCHES, &eps, nullptr, nullptr, nullptr, nullptr);
         }},
        {"tangent frame", true,
         [](ID3DXMesh* x, void**, DWORD**, DWORD*) {
             return D3DXComputeTangentFrameEx(x, D3DDECLUSAGE_TEXCOORD, 0, D3DDECLUSAGE_TANGENT, 0,
                                              D3DDECLUSAGE_BINORMAL, 0, D3DX_DEFAULT, 0, D3DXTANGENT_GENERATE_IN_PLACE,
                                              nullptr, -1.01f, -0.01f, -1.01f, nullptr, nullptr);
         }},
    };
    ASSERT_LE(prepared->GetNumFaces() * 3, sizeof adjacency / sizeof adjacency[0]);
    for (const auto& c : cases) {
        // Taken again before each operation, because the cases work on the same mesh one after
        // another and some of them have already changed it.
        const uint64_t before = prepared->GetContentStamp();
        ASSERT_EQ(c.op(prepared, &data, &attributes, adjacency), S_OK) << c.what;
        if (c.writes)
            EXPECT_NE(prepared->GetContentStamp(), before) << c.what;
        else
            EXPECT_EQ(prepared->GetContentStamp(), before) << c.what;
    }
    prepared->Release();
}

// Faces meet at an edge whose corners are separate vertices at one position (0 and -0 alike); a
// corner a little off meets nothing without an epsilon and meets within one.
TEST(D3DXMeshOps, AdjacencyJoinsCornersAtOnePosition) {
    testsupport::ScopedTempDir dir;
    const DWORD none = 0xFFFFFFFFu;
    // Vertices 1 and 3 are the same point in both rounds, so whether the triangles share the edge
    // depends on vertex 4 alone, compared with vertex 2 at 0;1;0.
    for (const char* corner : {"-0;1;0;", "0.0001;1;0;"}) {
        dir.Write("q.x", std::string("xof 0303txt 0032\nMesh { 6; 0;0;0;, 1;0;0;, 0;1;0;, 1;0;0;, ") + corner +
                             ", 1;1;0;; 2; 3;0,2,1;, 3;3,4,5;; }");
        Loaded m;
        ASSERT_EQ(Load("q.x", &m), S_OK);
        DWORD adjacency[6];
        m.mesh->GenerateAdjacency(0.0f, adjacency);
        const bool same = corner[0] == '-';
        // Entry f * 3 + e is the face across edge e of face f. Face 0 has corners 0, 2, 1, and its
        // edge 1 runs from 2 to 1; face 1 has corners 3, 4, 5, and its edge 0 runs from 3 to 4. So
        // entry 1 names face 1 and entry 3 names face 0.
        const DWORD exact[6] = {none, same ? 1u : none, none, same ? 0u : none, none, none};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(adjacency[i], exact[i]) << corner << " edge " << i;
        m.mesh->GenerateAdjacency(0.001f, adjacency);
        // The offset of 0.0001 is below the epsilon of 0.001, so both corners now give the same
        // neighbours.
        const DWORD near[6] = {none, 1u, none, 0u, none, none};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(adjacency[i], near[i]) << corner << " edge " << i;
    }
}

// One bow tie goes through the whole chain: welding joins its centre, cleaning splits it again,
// and the sort then finds two subsets that share no vertex. Adjacency is made anew after cleaning,
// because the later calls need it for the cleaned mesh.
TEST(D3DXMeshOps, WeldCleanValidateAndAttributeSort) {
    testsupport::ScopedTempDir dir;
    // Two triangles touching only at one corner (a bow tie) plus a duplicate of vertex 0.
    dir.Write("b.x", R"(xof 0303txt 0032
Mesh { 6; 0;0;0;, 1;0;0;, 0;1;0;, 0;0;0;, -1;0;0;, 0;-1;0;;
  2; 3;0,2,1;, 3;3,5,4;;
  MeshMaterialList { 2; 2; 1, 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }
)");
    Loaded m;
    ASSERT_EQ(Load("b.x", &m), S_OK);
    const D3DXWELDEPSILONS eps{};
    ASSERT_EQ(D3DXWeldVertices(m.mesh, D3DXWELDEPSILONS_WELDPARTIALMATCHES, &eps, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(m.mesh->GetNumVertices(), 5u) << "identical vertices 0 and 3 become one";

    DWORD adjacency[6];
    m.mesh->GenerateAdjacency(0.0f, adjacency);
    // Adjacency needs both ends of an edge in common; the two triangles share one vertex after the
    // weld, so each of their six edges stays open.
    for (DWORD a : adjacency) EXPECT_EQ(a, 0xFFFFFFFFu) << "corner contact is no shared edge";
    ID3DXMesh* clean = nullptr;
    ASSERT_EQ(D3DXCleanMesh(D3DXCLEAN_SIMPLIFICATION, m.mesh, adjacency, &clean, nullptr, nullptr), S_OK);
    EXPECT_EQ(clean->GetNumVertices(), 6u) << "the bow tie vertex is split again";
    clean->GenerateAdjacency(0.0f, adjacency);
    EXPECT_EQ(D3DXValidMesh(clean, adjacency, nullptr), S_OK);
    // Face 0 names face 1 across its first edge, but face 1 does not name face 0 back. Neighbours
    // have to be mutual for a mesh to be valid.
    const DWORD asymmetric[6] = {1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(D3DXValidMesh(clean, asymmetric, nullptr), D3DXERR_INVALIDMESH);

    // A two-sided triangle: the back face gets vertices of its own.
    dir.Write("two.x", R"(xof 0303txt 0032
Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 2; 3;0,1,2;, 3;0,2,1;; })");
    Loaded twoSided;
    ASSERT_EQ(Load("two.x", &twoSided), S_OK);
    ID3DXMesh* split = nullptr;
    // No adjacency is passed. Both faces use the vertices 0, 1 and 2, so separating them takes 3 +
    // 3 = 6.
    ASSERT_EQ(D3DXCleanMesh(D3DXCLEAN_SIMPLIFICATION, twoSided.mesh, nullptr, &split, nullptr, nullptr), S_OK);
    EXPECT_EQ(split->GetNumVertices(), 6u);
    split->Release();

    DWORD faceRemap[2];
    ASSERT_EQ(
        clean->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, adjacency, nullptr, faceRemap, nullptr),
        S_OK);
    // The material list is 1, 0, so the sort by subset makes the two faces trade places.
    EXPECT_EQ(faceRemap[0], 1u);
    EXPECT_EQ(faceRemap[1], 0u);
    D3DXATTRIBUTERANGE table[2];
    DWORD size = 2;
    clean->GetAttributeTable(table, &size);
    ASSERT_EQ(size, 2u);
    EXPECT_EQ(table[0].AttribId, 0u);
    EXPECT_EQ(table[0].VertexStart, 0u);
    // Each subset has three vertices of its own, 0 to 2 and 3 to 5. This works out because
    // cleaning gave the two triangles separate centre vertices.
    EXPECT_EQ(table[0].VertexCount, 3u);
    EXPECT_EQ(table[1].VertexStart, 3u);
    clean->Release();
}

}  // namespace

namespace {

// A mesh of position-only vertices, three indices a face.
ID3DXMesh* PointMesh(const std::vector<float>& xyz, const std::vector<uint16_t>& indices) {
    const D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                      D3DDECL_END()};
    ID3DXMesh* mesh = nullptr;
    // Three floats make a vertex and three indices a face, so both counts come from the list
    // lengths. The 32-bit option is left out, which is why the indices can be copied in as 16-bit
    // values.
    if (FAILED(D3DXCreateMesh(static_cast<DWORD>(indices.size() / 3), static_cast<DWORD>(xyz.size() / 3),
                              D3DXMESH_SYSTEMMEM, decl, nullptr, &mesh)))
        return nullptr;
    void* v = nullptr;
    mesh->LockVertexBuffer(0, &v);
    // The layout is nothing but a float triple, so the list has the same bytes as the vertex
    // buffer and goes in with one copy.
    std::memcpy(v, xyz.data(), xyz.size() * sizeof(float));
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &v);
    std::memcpy(v, indices.data(), indices.size() * sizeof(uint16_t));
    mesh->UnlockIndexBuffer();
    return mesh;
}

// The plain sweep in the order of x: every later vertex within the epsilon in x is compared.
std::vector<DWORD> SweepWeldTargets(const std::vector<float>& xyz, float eps) {
    const DWORD n = static_cast<DWORD>(xyz.size() / 3);
    // A target equal to its own index marks a vertex that is joined to nothing. Every other target
    // is a smaller index, so following targets comes to an end; the caller does this, as the
    // result may hold chains.
    std::vector<DWORD> order(n), target(n);
    for (DWORD i = 0; i < n; ++i) order[i] = target[i] = i;
    // Vertices with equal x are put in index order. Whole columns of the grid share their x, and
    // without the tie-break their order would be up to the sort.
    std::sort(order.begin(), order.end(),
              [&](DWORD a, DWORD b) { return xyz[a * 3] != xyz[b * 3] ? xyz[a * 3] < xyz[b * 3] : a < b; });
    for (size_t i = 0; i < n; ++i) {
        const DWORD a = order[i];
        // A vertex already joined to another does not gather vertices of its own.
        if (target[a] != a) continue;
        for (size_t j = i + 1; j < n; ++j) {
            const DWORD b = order[j];
            // The order by x makes this final: later vertices lie at least as far away.
            if (xyz[b * 3] - xyz[a * 3] > eps) break;
            bool same = true;
            // Tests each axis by itself, so the reach is a box and not a ball, and a distance of
            // exactly the epsilon still counts as within.
            for (int k = 0; k < 3; ++k) same = same && !(std::fabs(xyz[a * 3 + k] - xyz[b * 3 + k]) > eps);
            // The smaller index wins whatever the sweep order was: with a = 5 and b = 3 it is 5
            // that points to 3. Vertices already joined are left as they are.
            if (target[b] == b && same) target[std::max(a, b)] = std::min(a, b);
        }
    }
    return target;
}

// Welding through cells gives the vertices and faces the sweep over x gives, on a terrain-like grid
// whose columns share their x (where the sweep compares whole columns) with near and far copies.
TEST(D3DXMeshOps, WeldGivesTheSweepsVerticesInTheSweepsOrder) {
    const float eps = 0.01f;
    std::vector<float> xyz;
    // A small generator of its own with a fixed seed gives the same terrain on each run, so a
    // failure can be repeated.
    uint32_t seed = 12345;
    auto jitter = [&seed](float scale) {
        seed = seed * 1103515245u + 12345u;
        // Takes 16 bits of the state to 0 to 1 and shifts them to the middle, so the result lies
        // between -scale / 2 and scale / 2: jitter(eps) stays within 0.005 on either side.
        return (static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f - 0.5f) * scale;
    };
    for (int z = 0; z < 40; ++z)
        for (int x = 0; x < 40; ++x) {
            // Grid points are 1 apart, a hundred times the epsilon, so only the copies added below
            // can join. Each copy takes its height from xyz[size - 2], the y of the vertex added
            // last.
            xyz.insert(xyz.end(), {static_cast<float>(x), jitter(0.5f), static_cast<float>(z)});
            // A copy within the epsilon, a copy just beyond it, and chains of copies a step apart.
            if ((x + z) % 3 == 0)
                xyz.insert(xyz.end(), {x + jitter(eps), xyz[xyz.size() - 2] + jitter(eps), z + jitter(eps)});
            if ((x + z) % 5 == 0) xyz.insert(xyz.end(), {static_cast<float>(x), xyz[xyz.size() - 2], z + 1.5f * eps});
            if ((x + z) % 7 == 0) xyz.insert(xyz.end(), {x + 0.9f * eps, xyz[xyz.size() - 2], static_cast<float>(z)});
        }
    // A grid point adds at most 4 vertices, so there are no more than 1600 * 4 = 6400 and 16-bit
    // indices are enough.
    const DWORD n = static_cast<DWORD>(xyz.size() / 3);
    std::vector<uint16_t> indices;
    // Overlapping triangles 0 1 2, 1 2 3 and so on use every vertex, and use it first in index
    // order. The expected numbering below depends on that.
    for (DWORD i = 0; i + 2 < n; ++i) indices.insert(indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    ID3DXMesh* mesh = PointMesh(xyz, indices);
    ASSERT_NE(mesh, nullptr);
    D3DXWELDEPSILONS weld{};
    weld.Position = eps;
    ASSERT_EQ(D3DXWeldVertices(mesh, D3DXWELDEPSILONS_WELDALL, &weld, nullptr, nullptr, nullptr, nullptr), S_OK);

    // What the sweep keeps: each kept vertex in its first index order, each index at its root.
    const std::vector<DWORD> target = SweepWeldTargets(xyz, eps);
    // Turns targets into the expected result: kept lists the surviving vertices in index order,
    // and newIndex gives the new number of each old vertex.
    std::vector<DWORD> kept, newIndex(n);
    for (DWORD v = 0; v < n; ++v) {
        DWORD t = v;
        while (target[t] != t) t = target[t];
        // A joined vertex has a root with a smaller index, so the root's new number is already
        // known when it is looked up here.
        newIndex[v] = t == v ? static_cast<DWORD>(kept.size()) : newIndex[t];
        if (t == v) kept.push_back(v);
    }
    // Without any merging the comparisons below would hold for a weld that does nothing.
    ASSERT_LT(kept.size(), n) << "the fixture welds something";
    ASSERT_EQ(mesh->GetNumVertices(), kept.size());
    void* data = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    const float* out = static_cast<const float*>(data);
    // Compares exactly: a kept vertex stays where it was and is not moved to the middle of the
    // ones joined to it.
    for (size_t i = 0; i < kept.size(); ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(out[i * 3 + k], xyz[kept[i] * 3 + k]) << i;
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(D3DLOCK_READONLY, &data);
    const uint16_t* faces = static_cast<const uint16_t*>(data);
    // Goes through the full index list, so faces whose corners have become one vertex are expected
    // to stay in place too.
    for (size_t i = 0; i < indices.size(); ++i) ASSERT_EQ(faces[i], newIndex[indices[i]]) << i;
    mesh->UnlockIndexBuffer();
    mesh->Release();
}

}
