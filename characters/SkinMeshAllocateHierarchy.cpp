/*
 * Builds and frees the frames and mesh containers of a D3DX mesh hierarchy, and turns each
 * container's source mesh into an indexed-blended mesh for skinning. CreateMeshContainer gathers
 * materials, adjacency and skin, then hands the container to GenerateSkinnedMesh, which converts,
 * cleans, welds, sorts and adds tangents. Before converting, that function builds a byte key of
 * its inputs and looks for an equal one in a small process-wide list; a hit is cloned, and a
 * faultless new result is added. SkinMeshMgr must name the base and instance being loaded before a
 * container is requested. The list holds mesh references until ReleaseKeptSkinnedMeshes runs.
 */
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "characters/SkinAllocation.h"
#include "characters/SkinMeshBase.h"
#include "characters/SkinMeshMgr.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Helpers.h"

namespace {

// Passed to D3DXComputeTangentFrameEx in place of a vertex usage, it means that this output is not
// written.
const DWORD FACES_NONE = 0xFFFFFFFFu;

// Every converted mesh takes the skinned vertex format the skinning shaders read (g_SkinVertexElements).
const DWORD SKIN_VERTEX_BYTES = 76;

// A temporary adjacency array of the mesh, registered while it lives.
class Adjacency {
public:
    // The extra element keeps the allocation non-empty for a mesh without faces. An epsilon of
    // zero joins only vertices at exactly the same position. The array describes the mesh as it is
    // at this moment, so a step that changes the mesh needs a new object.
    Adjacency(ID3DXMesh* mesh, const char* name) : m_szName(name) {
        m_pData = NewSkinArray<DWORD>(static_cast<size_t>(mesh->GetNumFaces()) * 3 + 1, name);
        if (m_pData) mesh->GenerateAdjacency(0.0f, m_pData);
    }
    // The name must be the one given to NewSkinArray, because both calls pass it on for the same
    // array; that is why the object keeps it.
    ~Adjacency() { FreeSkinArray(&m_pData, m_szName); }
    DWORD* Get() const { return m_pData; }

private:
    const char* m_szName;
    DWORD* m_pData;
};

// Every vertex's four weights sum to one; with fewer than two influences one bone takes all.
void RenormaliseBlendWeights(ID3DXMesh* mesh, DWORD influences) {
    unsigned char* v = nullptr;
    // If the buffer cannot be locked, the weights stay as the conversion left them and the caller
    // is not told.
    if (FAILED(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v))) || !v) return;
    for (DWORD i = 0; i < mesh->GetNumVertices(); ++i) {
        // The four weights start 12 bytes into a vertex. The stride is fixed, so the mesh must
        // already have been cloned to the skinned vertex format.
        float* w = reinterpret_cast<float*>(v + static_cast<size_t>(i) * SKIN_VERTEX_BYTES + 12);
        if (influences < 2) {
            w[0] = 1.0f;
            w[1] = w[2] = w[3] = 0.0f;
        } else {
            // The last weight is what the first three leave over: 0.5, 0.3 and 0.1 give 0.1. The
            // clamp keeps a small rounding excess in the first three from producing a negative
            // weight.
            w[3] = std::clamp(1.0f - w[0] - w[1] - w[2], 0.0f, 1.0f);
        }
    }
    mesh->UnlockVertexBuffer();
}

// What GenerateSkinnedMesh made from one set of inputs, kept for the newest inputs: every world start
// loads its characters again, and the same mesh, skin and options make the same skinned mesh. The
// key holds every byte the conversion reads, so only equal inputs give a kept result.
struct SKeptSkinnedMesh {
    std::vector<unsigned char> key;
    ID3DXMesh* mesh = nullptr;  // on no device, cloned for each container
    DWORD influences = 0;
    DWORD groups = 0;
    std::vector<unsigned char> combinations;  // the bone combination buffer's bytes
    // The stored bytes still contain the BoneId addresses of the buffer they came from. Those are
    // meaningless in a copy, so the offsets here are what a new buffer's pointers are rebuilt
    // from.
    std::vector<size_t> boneIdAt;             // each combination's BoneId, as an offset into them

    SKeptSkinnedMesh() = default;
    SKeptSkinnedMesh(const SKeptSkinnedMesh&) = delete;
    SKeptSkinnedMesh& operator=(const SKeptSkinnedMesh&) = delete;
    // Takes over the mesh reference and clears it in the source, so that the two destructors do
    // not release the same mesh twice.
    SKeptSkinnedMesh(SKeptSkinnedMesh&& o) noexcept
        : key(std::move(o.key)), mesh(o.mesh), influences(o.influences), groups(o.groups),
          combinations(std::move(o.combinations)), boneIdAt(std::move(o.boneIdAt)) {
        o.mesh = nullptr;
    }
    // The meshes are swapped, not overwritten, so the reference this entry held is released later
    // by the other object's destructor. Erasing from the vector and rotating it both rely on this.
    SKeptSkinnedMesh& operator=(SKeptSkinnedMesh&& o) noexcept {
        std::swap(key, o.key);
        std::swap(mesh, o.mesh);
        influences = o.influences;
        groups = o.groups;
        std::swap(combinations, o.combinations);
        std::swap(boneIdAt, o.boneIdAt);
        return *this;
    }
    ~SKeptSkinnedMesh() {
        if (mesh) mesh->Release();
    }
};
// When the list is full, the entry at its front is dropped to make room for a new one.
constexpr size_t kKeptSkinnedMeshes = 8;

// The vector is allocated once and never deleted, so no destructor releases D3DX meshes while the
// program's static objects are torn down. ReleaseKeptSkinnedMeshes has to empty it instead.
std::vector<SKeptSkinnedMesh>& KeptSkinnedMeshes() {
    static std::vector<SKeptSkinnedMesh>* const kept = new std::vector<SKeptSkinnedMesh>;
    return *kept;
}

// Copies the raw memory of the elements, so T must hold no padding and no pointers; otherwise
// equal inputs could give different keys and never match.
template <typename T>
void AppendBytes(std::vector<unsigned char>* key, const T* data, size_t count) {
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    key->insert(key->end(), b, b + count * sizeof(T));
}
template <typename T>
void AppendValue(std::vector<unsigned char>* key, const T& v) {
    AppendBytes(key, &v, 1);
}

// Every input of the conversion: the mesh's layout and buffers, its adjacency, the whole skin and the
// options. False when a buffer cannot be read (nothing is kept then).
bool SkinnedMeshKey(const D3DXMESHCONTAINER_DERIVED* c, DWORD options, std::vector<unsigned char>* key) {
    ID3DXMesh* mesh = c->pOrigMesh;
    ID3DXSkinInfo* skin = c->pSkinInfo;
    if (!mesh || !skin) return false;
    const DWORD vertices = mesh->GetNumVertices(), faces = mesh->GetNumFaces();
    const DWORD stride = mesh->GetNumBytesPerVertex(), meshOptions = mesh->GetOptions();
    D3DVERTEXELEMENT9 decl[MAXD3DDECLLENGTH];
    if (FAILED(mesh->GetDeclaration(decl))) return false;
    // Counts the elements before the end marker, whose stream is 0xFF. Only these go into the key,
    // since the rest of the array is uninitialised and would make equal meshes look different.
    int elements = 0;
    while (elements < MAXD3DDECLLENGTH && decl[elements].Stream != 0xFF) ++elements;
    // Three indices for each face, of two or four bytes: 100 faces take 600 bytes with 16-bit
    // indices and 1200 with 32-bit ones.
    const size_t indexBytes = static_cast<size_t>(faces) * 3 * ((meshOptions & D3DXMESH_32BIT) ? 4 : 2);
    void* v = nullptr;
    void* i = nullptr;
    DWORD* a = nullptr;
    if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &v)) || FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &i)) ||
        FAILED(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &a)) || (vertices && !v) || (faces && (!i || !a)))
        return false;
    key->clear();
    // The counts and sizes come first, so that the blocks after them have a known length and two
    // different meshes cannot run together into the same bytes.
    const DWORD header[] = {options,     c->NumPaletteEntries,        vertices, faces, stride,
                            meshOptions, static_cast<DWORD>(elements)};
    AppendBytes(key, header, std::size(header));
    AppendBytes(key, decl, static_cast<size_t>(elements));
    AppendBytes(key, static_cast<const unsigned char*>(v), static_cast<size_t>(vertices) * stride);
    AppendBytes(key, static_cast<const unsigned char*>(i), indexBytes);
    AppendBytes(key, a, faces);
    mesh->UnlockAttributeBuffer();
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    // One flag separates a container without adjacency from one whose adjacency bytes would
    // otherwise be read as the skin data that follows.
    AppendValue(key, c->pAdjacency != nullptr);
    if (c->pAdjacency) AppendBytes(key, c->pAdjacency, static_cast<size_t>(faces) * 3);
    AppendValue(key, skin->GetMinBoneInfluence());
    const DWORD bones = skin->GetNumBones();
    AppendValue(key, bones);
    // Both vectors live outside the loop so that their storage is reused from bone to bone.
    std::vector<DWORD> boneVertices;
    std::vector<float> boneWeights;
    for (DWORD b = 0; b < bones; ++b) {
        const char* name = skin->GetBoneName(b);
        const size_t length = name ? std::strlen(name) : 0;
        // The length goes before the characters because the key holds no terminator; without it, a
        // name's end could not be told from the matrix behind it.
        AppendValue(key, length);
        AppendBytes(key, name, length);
        const D3DXMATRIX* offset = skin->GetBoneOffsetMatrix(b);
        // A bone without an offset matrix adds a matrix's worth of bytes all the same, so the
        // layout is the same for each bone.
        AppendValue(key, offset ? *offset : D3DXMATRIX{});
        const DWORD n = skin->GetNumBoneInfluences(b);
        AppendValue(key, n);
        boneVertices.resize(n);
        boneWeights.resize(n);
        if (n && FAILED(skin->GetBoneInfluence(b, boneVertices.data(), boneWeights.data()))) return false;
        AppendBytes(key, boneVertices.data(), n);
        AppendBytes(key, boneWeights.data(), n);
    }
    return true;
}

std::vector<D3DVERTEXELEMENT9> DeclarationOf(ID3DXMesh* mesh) {
    // One element more than the maximum leaves room for the end marker.
    std::vector<D3DVERTEXELEMENT9> decl(MAXD3DDECLLENGTH + 1);
    mesh->GetDeclaration(decl.data());
    return decl;
}

// The container's skinned mesh and bone combinations copied from a kept result, on the device of
// its own mesh.
HRESULT GiveKeptSkinnedMesh(const SKeptSkinnedMesh& k, D3DXMESHCONTAINER_DERIVED* c) {
    // The container's fields are assigned only after the clone and the buffer have both succeeded.
    // On failure the container is unchanged and GenerateSkinnedMesh can go on with the ordinary
    // conversion.
    IDirect3DDevice9* device = nullptr;
    c->pOrigMesh->GetDevice(&device);
    ID3DXMesh* mesh = nullptr;
    HRESULT hr = k.mesh->CloneMesh(k.mesh->GetOptions(), DeclarationOf(k.mesh).data(), device, &mesh);
    // GetDevice added a reference, which is given back as soon as the clone has been made, whether
    // or not it worked.
    if (device) device->Release();
    if (FAILED(hr)) return hr;
    ID3DXBuffer* buffer = nullptr;
    if (FAILED(hr = D3DXCreateBuffer(static_cast<DWORD>(k.combinations.size()), &buffer))) {
        mesh->Release();
        return hr;
    }
    auto* bytes = static_cast<unsigned char*>(buffer->GetBufferPointer());
    if (!k.combinations.empty()) std::memcpy(bytes, k.combinations.data(), k.combinations.size());
    auto* table = reinterpret_cast<D3DXBONECOMBINATION*>(bytes);
    // The table sits at the start of the buffer and its BoneId lists lie in the same buffer. Each
    // pointer is set to this buffer's address plus the stored offset; an offset of 200 becomes
    // bytes + 200.
    for (size_t n = 0; n < k.boneIdAt.size(); ++n) table[n].BoneId = reinterpret_cast<DWORD*>(bytes + k.boneIdAt[n]);
    c->MeshData.pMesh = mesh;
    c->pBoneCombinationBuf = buffer;
    c->pBoneCombinations = table;
    c->NumInfl = k.influences;
    c->NumAttributeGroups = k.groups;
    return S_OK;
}

// Keeps what the container was given, under its inputs' key; a bone combination that points outside
// its buffer is not kept.
void KeepSkinnedMesh(std::vector<unsigned char>&& key, const D3DXMESHCONTAINER_DERIVED* c) {
    if (!c->MeshData.pMesh || !c->pBoneCombinationBuf) return;
    SKeptSkinnedMesh k;
    const auto* bytes = static_cast<const unsigned char*>(c->pBoneCombinationBuf->GetBufferPointer());
    const size_t size = c->pBoneCombinationBuf->GetBufferSize();
    // The table itself must fit in the buffer before its entries are read in the loop below.
    if (static_cast<size_t>(c->NumAttributeGroups) * sizeof(D3DXBONECOMBINATION) > size) return;
    for (DWORD n = 0; n < c->NumAttributeGroups; ++n) {
        const auto* id = reinterpret_cast<const unsigned char*>(c->pBoneCombinations[n].BoneId);
        // The whole list of NumPaletteEntries bone numbers has to lie inside the buffer, not just
        // its first one, since the copy made later covers these bytes only.
        if (id < bytes || id + static_cast<size_t>(c->NumPaletteEntries) * sizeof(DWORD) > bytes + size) return;
        k.boneIdAt.push_back(static_cast<size_t>(id - bytes));
    }
    // The clone is made on a null device, so a kept entry holds no reference to the rendering
    // device. The container keeps its own mesh, and later changes to that one do not reach the
    // kept copy.
    if (FAILED(c->MeshData.pMesh->CloneMesh(c->MeshData.pMesh->GetOptions(), DeclarationOf(c->MeshData.pMesh).data(),
                                            nullptr, &k.mesh)))
        return;
    // The key is moved only now, after the last step that can give up.
    k.key = std::move(key);
    k.combinations.assign(bytes, bytes + size);
    k.influences = c->NumInfl;
    k.groups = c->NumAttributeGroups;
    std::vector<SKeptSkinnedMesh>& all = KeptSkinnedMeshes();
    // The front is the entry unused for longest, because GenerateSkinnedMesh moves an entry to the
    // back when it is used.
    if (all.size() >= kKeptSkinnedMeshes) all.erase(all.begin());
    all.push_back(std::move(k));
}

}  // namespace

// Clearing runs the entries' destructors, which release the meshes. The list stays usable, and a
// later load simply starts filling it again.
void ReleaseKeptSkinnedMeshes() {
    KeptSkinnedMeshes().clear();
    KeptSkinnedMeshes().shrink_to_fit();
}

HRESULT AllocateName(LPCSTR name, LPSTR* copy) {
    if (!copy) return E_FAIL;
    *copy = nullptr;
    // A missing name is not an error: the copy stays null and the call succeeds.
    if (!name) return S_OK;
    const size_t n = std::strlen(name) + 1;
    *copy = NewSkinArray<char>(n, "pNewName");
    if (!*copy) return E_OUTOFMEMORY;
    std::memcpy(*copy, name, n);
    return S_OK;
}

HRESULT ESkinMeshAllocateHierarchy::CreateFrame(LPCSTR name, D3DXFRAME** newFrame) {
    if (!newFrame) return E_FAIL;
    *newFrame = nullptr;
    // The non-throwing form turns a lack of memory into an error code, so no exception passes
    // through the D3DX code that calls this interface.
    D3DXFRAME_DERIVED* frame = new (std::nothrow) D3DXFRAME_DERIVED();
    if (!frame) return E_OUTOFMEMORY;
    Debug.AddAllocation("D3DXFRAME_DERIVED");
    // The frame is deleted directly here, since it has no name to free yet; its allocation count
    // is taken back with it.
    if (FAILED(AllocateName(name, &frame->Name))) {
        delete frame;
        Debug.RemoveAllocation("D3DXFRAME_DERIVED");
        return E_OUTOFMEMORY;
    }
    D3DXMatrixIdentity(&frame->TransformationMatrix);
    D3DXMatrixIdentity(&frame->CombinedTransformationMatrix);
    frame->pMeshContainer = nullptr;
    frame->pFrameSibling = frame->pFrameFirstChild = nullptr;
    frame->iFrameIdx = 0;
    *newFrame = frame;
    return S_OK;
}

HRESULT ESkinMeshAllocateHierarchy::CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData,
                                                        const D3DXMATERIAL* materials, const D3DXEFFECTINSTANCE*,
                                                        DWORD numMaterials, const DWORD* adjacency,
                                                        ID3DXSkinInfo* skinInfo, D3DXMESHCONTAINER** newMeshContainer) {
    if (!newMeshContainer) return E_FAIL;
    *newMeshContainer = nullptr;
    // The result is negative, so FAILED treats it as an error like the other codes returned here.
    if (!SkinMeshMgr.m_pBaseBeingLoaded || !SkinMeshMgr.m_pInstanceBeingLoaded) return -1;
    if (!meshData || meshData->Type != D3DXMESHTYPE_MESH) {
        Console.Print("pMeshData->Type != D3DXMESHTYPE_MESH");
        return E_FAIL;
    }
    ID3DXMesh* mesh = meshData->pMesh;
    if (!mesh) {
        Console.Print("ERROR in SkinMeshAllocateHierarchy: pMesh is NULL!");
        return E_FAIL;
    }
    IDirect3DDevice9* device = nullptr;
    mesh->GetDevice(&device);

    D3DXMESHCONTAINER_DERIVED* c = new (std::nothrow) D3DXMESHCONTAINER_DERIVED();
    if (!c) {
        if (device) device->Release();
        return E_OUTOFMEMORY;
    }
    Debug.AddAllocation("D3DXMESHCONTAINER_DERIVED");
    HRESULT hr = AllocateName(name, &c->Name);
    c->MeshData.Type = D3DXMESHTYPE_MESH;
    c->MeshData.pMesh = mesh;
    // This reference belongs to MeshData.pMesh and is separate from the caller's.
    // GenerateSkinnedMesh releases it when it replaces the mesh.
    mesh->AddRef();
    const DWORD faces = mesh->GetNumFaces();

    // At least one slot is made even when there are no materials, so that the grey default below
    // has a place to go.
    const DWORD materialCount = std::max<DWORD>(numMaterials, 1);
    c->NumMaterials = materialCount;
    c->pMaterials = NewSkinArray<D3DXMATERIAL>(materialCount, "pMeshContainer->pMaterials");
    c->pAdjacency = NewSkinArray<DWORD>(static_cast<size_t>(faces) * 3, "pMeshContainer->pAdjacency");
    c->iNumTextureNames = static_cast<int32_t>(materialCount);
    c->pTextureNames = NewSkinArray<char[SKIN_TEXTURE_NAME_SIZE]>(materialCount, "pTextureNames");
    // The three allocations are checked together. Whatever was obtained stays in the container,
    // and the single failure path at the end frees it.
    if (SUCCEEDED(hr) && (!c->pMaterials || !c->pAdjacency || !c->pTextureNames)) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        if (adjacency) std::memcpy(c->pAdjacency, adjacency, static_cast<size_t>(faces) * 3 * sizeof(DWORD));
        if (numMaterials > 0 && materials) {
            for (DWORD m = 0; m < numMaterials; ++m) {
                c->pMaterials[m] = materials[m];
                // The copied pointer refers to the caller's string, which the container does not
                // own. The name is kept in pTextureNames instead.
                c->pMaterials[m].pTextureFilename = nullptr;
                if (!materials[m].pTextureFilename) continue;
                char cut[255];
                BoundedCopy(cut, sizeof cut, materials[m].pTextureFilename);
                // Only the part after the last backslash is kept: textures\body.dds becomes
                // body.dds. A name without a backslash is taken whole.
                const char* slash = std::strrchr(cut, '\\');
                BoundedCopy(c->pTextureNames[m], SKIN_TEXTURE_NAME_SIZE, slash ? slash + 1 : cut);
            }
        } else {
            D3DMATERIAL9& m = c->pMaterials[0].MatD3D;
            m = D3DMATERIAL9{};
            m.Diffuse = {0.5f, 0.5f, 0.5f, 0.0f};
            m.Specular = m.Diffuse;
            c->pMaterials[0].pTextureFilename = nullptr;
        }
    }
    if (SUCCEEDED(hr)) {
        if (skinInfo) {
            c->pSkinInfo = skinInfo;
            // The container releases its skin when destroyed, so a skin it was given needs a
            // reference of its own. The one made below already comes with one and is not counted
            // again.
            skinInfo->AddRef();
        } else {
            // A mesh without a skin becomes a skin of one bone, its own frame.
            D3DVERTEXELEMENT9 decl[MAXD3DDECLLENGTH];
            mesh->GetDeclaration(decl);
            ID3DXSkinInfo* made = nullptr;
            const DWORD vertices = mesh->GetNumVertices();
            if (SUCCEEDED(D3DXCreateSkinInfo(vertices, decl, 1, &made)) && made) {
                // One element more than the vertex count keeps both arrays non-empty for a mesh
                // without vertices.
                DWORD* list = NewSkinArray<DWORD>(vertices + 1, "dAdj0");
                float* weights = NewSkinArray<float>(vertices + 1, "dAdj1");
                for (DWORD v = 0; list && weights && v < vertices; ++v) {
                    list[v] = v;
                    weights[v] = 1.0f;
                }
                // Each vertex follows bone 0 with full weight. Together with the identity offset
                // matrix, this makes the mesh move rigidly with the frame it is named after.
                if (list && weights) made->SetBoneInfluence(0, vertices, list, weights);
                FreeSkinArray(&list, "dAdj0");
                FreeSkinArray(&weights, "dAdj1");
                made->SetBoneName(0, name ? name : "");
                made->SetMinBoneInfluence(0.0001f);
                D3DXMATRIX identity;
                D3DXMatrixIdentity(&identity);
                made->SetBoneOffsetMatrix(0, &identity);
                c->pSkinInfo = made;
                c->bSynthesisedSkin = true;
            } else {
                Console.Print("ERROR in SkinMeshAllocateHierarchy: pLinkedSkinInfo is NULL!");
                hr = E_FAIL;
            }
        }
    }
    if (SUCCEEDED(hr)) {
        c->pOrigMesh = mesh;
        // A second reference, for the untouched source mesh. GenerateSkinnedMesh reads pOrigMesh
        // after it has released MeshData.pMesh, so without this the input could vanish before the
        // conversion.
        mesh->AddRef();
        c->NumBones = c->pSkinInfo->GetNumBones();
        c->pBoneOffsetMatrices = NewSkinArray<D3DXMATRIX>(std::max<DWORD>(c->NumBones, 1), "pBoneOffsetMatrices");
        if (!c->pBoneOffsetMatrices) {
            Console.Print("pMeshContainer->pBoneOffsetMatrices == NULL");
            hr = E_OUTOFMEMORY;
        } else {
            // The matrices are copied by value, so they are no longer tied to the skin's storage.
            for (DWORD b = 0; b < c->NumBones; ++b) c->pBoneOffsetMatrices[b] = *c->pSkinInfo->GetBoneOffsetMatrix(b);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = GenerateSkinnedMesh(SkinMeshMgr.m_pBaseBeingLoaded, c);
        if (FAILED(hr)) Console.Print("GenerateSkinnedMesh failed");
    }
    if (device) device->Release();
    if (FAILED(hr)) {
        // The container may be only partly filled. The release calls in DestroyMeshContainer each
        // test for null, as a failed conversion leaves MeshData.pMesh empty.
        DestroyMeshContainer(c);
        return hr;
    }
    *newMeshContainer = c;
    return S_OK;
}

// Frees this frame alone and follows neither its children, its siblings nor its mesh container.
// The cast matters: CreateFrame allocated the derived type, so that type has to be deleted.
HRESULT ESkinMeshAllocateHierarchy::DestroyFrame(D3DXFRAME* frame) {
    if (!frame) return S_OK;
    FreeSkinArray(&frame->Name, "pNewName");
    delete static_cast<D3DXFRAME_DERIVED*>(frame);
    Debug.RemoveAllocation("D3DXFRAME_DERIVED");
    return S_OK;
}

// Releases both the generated mesh and the source mesh. The pBoneCombinations table points into
// pBoneCombinationBuf, so releasing that buffer ends it as well and it is not freed separately.
HRESULT ESkinMeshAllocateHierarchy::DestroyMeshContainer(D3DXMESHCONTAINER* container) {
    if (!container) return S_OK;
    D3DXMESHCONTAINER_DERIVED* c = static_cast<D3DXMESHCONTAINER_DERIVED*>(container);
    FreeSkinArray(&c->Name, "pNewName");
    FreeSkinArray(&c->pAdjacency, "pMeshContainer->pAdjacency");
    FreeSkinArray(&c->pMaterials, "pMeshContainer->pMaterials");
    FreeSkinArray(&c->pBoneOffsetMatrices, "pBoneOffsetMatrices");
    FreeSkinArray(&c->tBonesIndexes, "tBonesIndexes");
    FreeSkinArray(&c->pTextureNames, "pTextureNames");
    if (c->pBoneCombinationBuf) c->pBoneCombinationBuf->Release();
    if (c->MeshData.pMesh) c->MeshData.pMesh->Release();
    if (c->pSkinInfo) c->pSkinInfo->Release();
    if (c->pOrigMesh) c->pOrigMesh->Release();
    delete c;
    Debug.RemoveAllocation("D3DXMESHCONTAINER_DERIVED");
    return S_OK;
}

HRESULT GenerateSkinnedMesh(ESkinMeshBase* base, D3DXMESHCONTAINER_DERIVED* c) {
    // The caps start at zero, so without a Direct3D interface the shader version counts as below
    // 1.1 and system memory is chosen.
    D3DCAPS9 caps{};
    if (g_pD3DInterface) g_pD3DInterface->GetDeviceCaps(&caps);
    if (!c->pSkinInfo) return S_OK;
    // The old results are dropped and cleared first, so that an early return leaves null pointers
    // and no released ones. The source mesh survives through pOrigMesh.
    if (c->MeshData.pMesh) c->MeshData.pMesh->Release();
    c->MeshData.pMesh = nullptr;
    if (c->pBoneCombinationBuf) c->pBoneCombinationBuf->Release();
    c->pBoneCombinationBuf = nullptr;
    c->pBoneCombinations = nullptr;

    const DWORD bones = c->pSkinInfo->GetNumBones();
    // Too many bones are reported but not refused. The palette below is capped, and the conversion
    // can then split the mesh into more groups, each with its own choice of bones.
    if (bones > static_cast<DWORD>(SKIN_PALETTE_MAX)) {
        char line[300];
        Console.Print("ATTENTION in GenerateSkinnedMesh()");
        std::snprintf(line, sizeof line, "skinmesh: %s", base ? base->m_szFileName : "");
        Console.Print(line);
        std::snprintf(line, sizeof line, "NumBones=%u > MaxMatrices=%d", static_cast<unsigned>(bones),
                      SKIN_PALETTE_MAX);
        Console.Print(line);
    }
    // Keeps the palette between 1 and SKIN_PALETTE_MAX. It must be set before the key is built,
    // because the key includes it.
    c->NumPaletteEntries = std::min<DWORD>(std::max<DWORD>(bones, 1), SKIN_PALETTE_MAX);
    const DWORD options = D3DXMESHOPT_VERTEXCACHE |
                          (caps.VertexShaderVersion < D3DVS_VERSION(1, 1) ? D3DXMESH_SYSTEMMEM : D3DXMESH_MANAGED);
    std::vector<unsigned char> key;
    const bool keyed = SkinnedMeshKey(c, options, &key);
    if (keyed) {
        std::vector<SKeptSkinnedMesh>& all = KeptSkinnedMeshes();
        const auto kept = std::find_if(all.begin(), all.end(), [&](const SKeptSkinnedMesh& k) { return k.key == key; });
        if (kept != all.end() && SUCCEEDED(GiveKeptSkinnedMesh(*kept, c))) {
            // Moves the used entry to the back, so that eviction takes others first: with A, B, C
            // in the list, a hit on A gives B, C, A.
            std::rotate(kept, kept + 1, all.end());
            return S_OK;
        }
    }
    // Only a conversion whose every step went through is kept, so a mesh with a fault says so again.
    bool clean = true;
    ID3DXMesh* blended = nullptr;
    HRESULT hr = c->pSkinInfo->ConvertToIndexedBlendedMesh(c->pOrigMesh, options, c->NumPaletteEntries, c->pAdjacency,
                                                           nullptr, nullptr, nullptr, &c->NumInfl,
                                                           &c->NumAttributeGroups, &c->pBoneCombinationBuf, &blended);
    if (FAILED(hr)) {
        Console.Print("ERROR: GenerateSkinnedMesh() Failed...");
        return hr;
    }
    // The table is a view into the buffer and is valid only as long as the buffer is held.
    c->pBoneCombinations = static_cast<D3DXBONECOMBINATION*>(c->pBoneCombinationBuf->GetBufferPointer());
    ID3DXMesh* mesh = nullptr;
    IDirect3DDevice9* device = nullptr;
    blended->GetDevice(&device);
    // Changing to the shared vertex format comes before everything below: the weight code depends
    // on its stride, and the tangents need a place in it.
    hr = blended->CloneMesh(blended->GetOptions(), g_SkinVertexElements, device, &mesh);
    if (device) device->Release();
    blended->Release();
    if (FAILED(hr)) {
        Console.Print("SkinMesh vertex declaration FAILED!");
        Console.Print("ERROR: GenerateSkinnedMesh() Failed...");
        return hr;
    }
    RenormaliseBlendWeights(mesh, c->NumInfl);
    {
        // The braces end the adjacency's life with the step that uses it. Cleaning and welding
        // change the mesh, so the later steps each compute their own.
        Adjacency adjacency(mesh, "dAdj0");
        ID3DXMesh* cleaned = nullptr;
        if (adjacency.Get() &&
            SUCCEEDED(D3DXCleanMesh(D3DXCLEAN_SIMPLIFICATION, mesh, adjacency.Get(), &cleaned, nullptr, nullptr)) &&
            cleaned) {
            // Cleaning returns a separate mesh, so the old one is released here. If cleaning
            // fails, work goes on with the uncleaned mesh, but the result is not kept.
            mesh->Release();
            mesh = cleaned;
        } else {
            Console.Print("skinmesh CleanMesh failed");
            clean = false;
        }
    }
    // With all tolerances at zero, only exactly equal components count as matching, so welding
    // does not shift vertex data.
    D3DXWELDEPSILONS eps{};
    D3DXWeldVertices(mesh, D3DXWELDEPSILONS_WELDPARTIALMATCHES, &eps, nullptr, nullptr, nullptr, nullptr);
    {
        Adjacency adjacency(mesh, "dAdj1");
        // An invalid mesh is reported and still used. Since it is not kept, the next load of the
        // same model prints the message again.
        if (FAILED(D3DXValidMesh(mesh, adjacency.Get(), nullptr))) {
            clean = false;
            Console.Print(" ");
            Console.Print("D3DXValidMesh failed! SkinMesh:");
            Console.Print(base ? base->m_szFileName : "");
            Console.Print(" ");
        }
    }
    {
        Adjacency adjacency(mesh, "dAdj0");
        // Sorting by attribute puts each group's faces together, and the second call also orders
        // them for the vertex cache. Only the second call's result decides what the function
        // returns.
        mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, adjacency.Get(), nullptr, nullptr, nullptr);
        hr = mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, adjacency.Get(), nullptr, nullptr,
                                   nullptr);
    }
    // Works in place and stores the derivative along V as the tangent, leaving the other two
    // outputs unwritten. The thresholds of -1.01 lie below any cosine, so no vertex is split.
    if (FAILED(D3DXComputeTangentFrameEx(mesh, D3DDECLUSAGE_TEXCOORD, 0, FACES_NONE, 0, D3DDECLUSAGE_TANGENT, 0,
                                         FACES_NONE, 0, D3DXTANGENT_GENERATE_IN_PLACE, nullptr, -1.01f, -1.01f, -1.01f,
                                         nullptr, nullptr))) {
        Console.Print("skinmesh D3DXComputeTangentFrameEx failed!");
        clean = false;
    }
    // The mesh is handed over even when optimising failed, so the container owns it and releases
    // it when CreateMeshContainer destroys the container.
    c->MeshData.pMesh = mesh;
    if (FAILED(hr)) Console.Print("ERROR: GenerateSkinnedMesh() Failed...");
    if (keyed && clean && SUCCEEDED(hr)) KeepSkinnedMesh(std::move(key), c);
    return hr;
}
