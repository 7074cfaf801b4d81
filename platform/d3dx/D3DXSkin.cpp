/*
 * Keeps per-bone vertex weights and turns a plain mesh into one that can be skinned with matrix
 * palettes, and also searches and frees frame trees. Influences are stored by bone as given;
 * VertexInfluences turns them round into short normalised lists per vertex, which both the
 * influence count and the conversion read. The conversion groups faces into combinations whose
 * bones fit a palette, copies the vertices each group needs, then writes the new mesh and the
 * optional tables. Bone influences and the minimum weight must be set before converting, since the
 * result is a snapshot.
 */
#include "platform/d3dx/D3DXSkin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Matches the four weights and four palette bytes of an output vertex; the fixed arrays in the
// conversion rely on this limit.
const int MAX_INFLUENCES_PER_VERTEX = 4;
const DWORD NO_BONE = 0xFFFFFFFFu;

// `vertices` and `weights` run in parallel: entry i of one belongs to entry i of the other.
struct Bone {
    std::string name;
    D3DXMATRIX offset;
    std::vector<DWORD> vertices;
    std::vector<float> weights;
};

// The same data seen from a vertex: which bone moves it and how strongly.
struct Influence {
    DWORD bone;
    float weight;
};

// The number of bones and vertices is fixed at construction, so range checks against them hold for
// the object's life. It is reference counted, and the private destructor leaves Release as the way
// to end it.
class SkinInfo final : public ID3DXSkinInfo {
public:
    SkinInfo(DWORD vertices, DWORD bones) : m_iVertices(vertices), m_Bones(bones) {
        // A bone whose offset is never set reads back as identity.
        for (Bone& b : m_Bones) D3DXMatrixIdentity(&b.offset);
    }

    ULONG AddRef() override { return ++m_iRefs; }
    ULONG Release() override {
        // The count is copied first because the member is gone once the object deletes itself.
        const ULONG left = --m_iRefs;
        if (left == 0) delete this;
        return left;
    }
    DWORD GetNumBones() override { return static_cast<DWORD>(m_Bones.size()); }
    // The pointer leads into the stored string, so it holds only until the bone is renamed or the
    // object is released. A bone without a name gives an empty string, a bad index null.
    LPCSTR GetBoneName(DWORD bone) override { return bone < m_Bones.size() ? m_Bones[bone].name.c_str() : nullptr; }
    HRESULT SetBoneName(DWORD bone, LPCSTR name) override {
        if (bone >= m_Bones.size() || !name) return D3DERR_INVALIDCALL;
        m_Bones[bone].name = name;
        return S_OK;
    }
    // Hands out the stored matrix itself, so writing through the pointer changes the bone.
    D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) override {
        return bone < m_Bones.size() ? &m_Bones[bone].offset : nullptr;
    }
    HRESULT SetBoneOffsetMatrix(DWORD bone, const D3DXMATRIX* offset) override {
        if (bone >= m_Bones.size() || !offset) return D3DERR_INVALIDCALL;
        m_Bones[bone].offset = *offset;
        return S_OK;
    }
    DWORD GetNumBoneInfluences(DWORD bone) override {
        return bone < m_Bones.size() ? static_cast<DWORD>(m_Bones[bone].vertices.size()) : 0;
    }
    // Both arrays must have room for GetNumBoneInfluences entries; no size is passed to check
    // against.
    HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) override {
        if (bone >= m_Bones.size() || !vertices || !weights) return D3DERR_INVALIDCALL;
        const Bone& b = m_Bones[bone];
        std::copy(b.vertices.begin(), b.vertices.end(), vertices);
        std::copy(b.weights.begin(), b.weights.end(), weights);
        return S_OK;
    }
    // Replaces the bone's whole list; a count of zero clears it.
    HRESULT SetBoneInfluence(DWORD bone, DWORD count, const DWORD* vertices, const float* weights) override {
        if (bone >= m_Bones.size() || (count > 0 && (!vertices || !weights))) return D3DERR_INVALIDCALL;
        // All vertices are checked before anything is stored, so a refused call leaves the old
        // list intact. VertexInfluences indexes by these numbers without a check of its own.
        for (DWORD i = 0; i < count; ++i)
            if (vertices[i] >= m_iVertices) return D3DERR_INVALIDCALL;
        m_Bones[bone].vertices.assign(vertices, vertices + count);
        m_Bones[bone].weights.assign(weights, weights + count);
        return S_OK;
    }
    // Stored weights stay untouched; the threshold is applied each time the per-vertex lists are
    // built, so it can be raised and lowered again without loss.
    HRESULT SetMinBoneInfluence(float minInfluence) override {
        m_fMinInfluence = minInfluence;
        return S_OK;
    }
    float GetMinBoneInfluence() override { return m_fMinInfluence; }
    HRESULT GetMaxVertexInfluences(DWORD* out) override {
        if (!out) return D3DERR_INVALIDCALL;
        // Stays 0 when no vertex has a usable weight, whereas the conversion reports at least 1.
        DWORD most = 0;
        for (const std::vector<Influence>& v : VertexInfluences()) most = std::max(most, static_cast<DWORD>(v.size()));
        *out = most;
        return S_OK;
    }
    HRESULT ConvertToIndexedBlendedMesh(ID3DXMesh* mesh, DWORD options, DWORD paletteSize, const DWORD*,
                                        DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap,
                                        DWORD* maxVertexInfluences, DWORD* numBoneCombinations,
                                        ID3DXBuffer** boneCombinationTable, ID3DXMesh** meshOut) override;

private:
    ~SkinInfo() override = default;

    // Per vertex, its strongest bones (at most four) with weights that sum to one.
    std::vector<std::vector<Influence>> VertexInfluences() const {
        std::vector<std::vector<Influence>> out(m_iVertices);
        // The threshold is compared with the raw weight, before normalising. The extra test
        // against zero drops empty weights under the default threshold of 0.
        for (DWORD b = 0; b < m_Bones.size(); ++b)
            for (size_t i = 0; i < m_Bones[b].vertices.size(); ++i)
                if (m_Bones[b].weights[i] >= m_fMinInfluence && m_Bones[b].weights[i] > 0.0f)
                    out[m_Bones[b].vertices[i]].push_back({b, m_Bones[b].weights[i]});
        for (std::vector<Influence>& v : out) {
            // Bones were added in ascending order and the sort is stable, so among equal weights
            // the lower bone number survives the cut to four.
            std::stable_sort(v.begin(), v.end(),
                             [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
            if (v.size() > MAX_INFLUENCES_PER_VERTEX) v.resize(MAX_INFLUENCES_PER_VERTEX);
            // Dividing by the kept sum makes up for dropped bones: 0.4, 0.2, 0.2, 0.1, 0.1 loses
            // its last entry, sums to 0.9 and becomes about 0.444, 0.222, 0.222, 0.111. An empty
            // list has sum 0 and is left alone.
            float sum = 0.0f;
            for (const Influence& i : v) sum += i.weight;
            if (sum > 0.0f)
                for (Influence& i : v) i.weight /= sum;
        }
        return out;
    }

    DWORD m_iVertices;
    std::vector<Bone> m_Bones;
    float m_fMinInfluence = 0.0f;
    ULONG m_iRefs = 1;
};

// Faces that share one material and one palette; a bone's position in `bones` is the index written
// into the vertices.
struct Combination {
    DWORD attribute;
    std::vector<DWORD> bones;  // palette order
    std::vector<DWORD> faces;
};

HRESULT SkinInfo::ConvertToIndexedBlendedMesh(ID3DXMesh* mesh, DWORD options, DWORD paletteSize, const DWORD*,
                                              DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap,
                                              DWORD* maxVertexInfluences, DWORD* numBoneCombinations,
                                              ID3DXBuffer** boneCombinationTable, ID3DXMesh** meshOut) {
    // Influences are looked up by the mesh's vertex numbers, so the two vertex counts have to
    // agree.
    if (!mesh || !meshOut || paletteSize == 0 || mesh->GetNumVertices() != m_iVertices) return D3DERR_INVALIDCALL;
    const std::vector<std::vector<Influence>> influences = VertexInfluences();
    DWORD most = 1;
    for (const std::vector<Influence>& v : influences) most = std::max(most, static_cast<DWORD>(v.size()));

    const DWORD faces = mesh->GetNumFaces();
    const bool wideIn = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    void* indexData = nullptr;
    DWORD* attributes = nullptr;
    unsigned char* vertexData = nullptr;
    // The source stays locked until the new mesh is filled, as its indices, attributes and
    // vertices are read all the way through; each later return has to unlock all three.
    mesh->LockIndexBuffer(D3DLOCK_READONLY, &indexData);
    mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
    mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&vertexData));
    // Reads corner k of face f at either index width: face 2, corner 1 is index 7.
    auto corner = [&](DWORD f, int k) -> DWORD {
        const size_t i = static_cast<size_t>(f) * 3 + k;
        return wideIn ? static_cast<const uint32_t*>(indexData)[i] : static_cast<const uint16_t*>(indexData)[i];
    };

    // Faces into combinations: by material in ascending order, each combination taking faces until
    // one more would need more bones than a palette holds.
    std::vector<DWORD> materialOrder(attributes, attributes + faces);
    // Sorting and removing repeats leaves each material once: 2, 0, 2, 1 becomes 0, 1, 2.
    std::sort(materialOrder.begin(), materialOrder.end());
    materialOrder.erase(std::unique(materialOrder.begin(), materialOrder.end()), materialOrder.end());
    std::vector<Combination> combinations;
    for (DWORD material : materialOrder) {
        // Starting each material without a combination keeps two materials from ever sharing one.
        Combination* current = nullptr;
        for (DWORD f = 0; f < faces; ++f) {
            if (attributes[f] != material) continue;
            // The distinct bones of the face's three corners, at most 12, so a palette of 12 or
            // more can hold any single face.
            std::vector<DWORD> needed;
            for (int k = 0; k < 3; ++k) {
                const DWORD v = corner(f, k);
                if (v >= m_iVertices) continue;
                for (const Influence& i : influences[v])
                    if (std::find(needed.begin(), needed.end(), i.bone) == needed.end()) needed.push_back(i.bone);
            }
            // A face without weights still claims bone 0, so that its combination has a bone in
            // slot 0.
            if (needed.empty() && !m_Bones.empty()) needed.push_back(0);
            auto missing = [&](const Combination& c) {
                size_t n = 0;
                for (DWORD b : needed) n += std::find(c.bones.begin(), c.bones.end(), b) == c.bones.end() ? 1 : 0;
                return n;
            };
            // Only bones not yet in the palette count. With a palette of 4 holding bones 0, 1, 2,
            // a face needing 2 and 3 still fits (3 + 1); the next one needing 4 and 5 would make 6
            // and opens a new combination. Earlier combinations are not tried again.
            if (!current || current->bones.size() + missing(*current) > paletteSize) {
                combinations.push_back({material, {}, {}});
                // Taken afresh after the push, which may move the vector's elements and leave the
                // old pointer dangling.
                current = &combinations.back();
            }
            for (DWORD b : needed)
                if (std::find(current->bones.begin(), current->bones.end(), b) == current->bones.end() &&
                    current->bones.size() < paletteSize)
                    current->bones.push_back(b);
            current->faces.push_back(f);
        }
    }

    // The output declaration: position, four weights, four palette indices, then the other elements.
    D3DVERTEXELEMENT9 declIn[MAXD3DDECLLENGTH];
    mesh->GetDeclaration(declIn);
    std::vector<D3DVERTEXELEMENT9> decl = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {0, 28, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0}};
    std::vector<std::pair<WORD, WORD>> copies;  // (from, to) offsets of the other elements
    std::vector<UINT> copySizes;
    // The fixed part takes 12 + 16 + 4 bytes. A FLOAT3 normal then lands at 32, a FLOAT2 texture
    // coordinate at 44, and the vertex ends at 52.
    WORD offset = 32;
    WORD positionAt = 0;
    for (int i = 0; i < MAXD3DDECLLENGTH && declIn[i].Stream != 0xFF; ++i) {
        const D3DVERTEXELEMENT9& e = declIn[i];
        if (e.Usage == D3DDECLUSAGE_POSITION && e.UsageIndex == 0) {
            positionAt = e.Offset;
            continue;
        }
        // Blend data of the source is dropped, since the new weights and indices take its place.
        if (e.Usage == D3DDECLUSAGE_BLENDWEIGHT || e.Usage == D3DDECLUSAGE_BLENDINDICES) continue;
        D3DVERTEXELEMENT9 out = e;
        out.Offset = offset;
        decl.push_back(out);
        copies.push_back({e.Offset, offset});
        copySizes.push_back(DeclTypeSize(e.Type));
        offset = static_cast<WORD>(offset + DeclTypeSize(e.Type));
    }
    decl.push_back(D3DDECL_END());
    const DWORD strideIn = mesh->GetNumBytesPerVertex();

    // Every combination gets its own copies of its vertices, whose indices point into its palette.
    std::vector<DWORD> sourceOf;
    std::vector<DWORD> newCorners;
    std::vector<DWORD> newAttributes;
    std::vector<DWORD> oldFace;
    std::vector<std::pair<DWORD, DWORD>> vertexRanges;
    for (DWORD c = 0; c < combinations.size(); ++c) {
        // Emptied for each combination: a vertex shared by faces of one combination is copied
        // once, but one used by two combinations is copied for each, because its bones can sit at
        // different palette positions.
        std::map<DWORD, DWORD> made;
        const DWORD first = static_cast<DWORD>(sourceOf.size());
        for (DWORD f : combinations[c].faces) {
            for (int k = 0; k < 3; ++k) {
                // An index past the end is clamped to the last vertex, which keeps the later read
                // of the source vertex inside its buffer.
                const DWORD v = std::min(corner(f, k), m_iVertices ? m_iVertices - 1 : 0);
                auto it = made.find(v);
                if (it == made.end()) {
                    // The new vertex number is the length of `sourceOf` before the push, so
                    // `sourceOf[number]` gives the source vertex.
                    it = made.emplace(v, static_cast<DWORD>(sourceOf.size())).first;
                    sourceOf.push_back(v);
                }
                newCorners.push_back(it->second);
            }
            newAttributes.push_back(c);
            oldFace.push_back(f);
        }
        // Vertices are only appended, so each combination owns one unbroken run, and the runs
        // follow each other without gaps.
        vertexRanges.push_back({first, static_cast<DWORD>(sourceOf.size()) - first});
    }
    const DWORD vertexCount = static_cast<DWORD>(sourceOf.size());
    // Above 65535 vertices, 16-bit indices are given up whatever the caller asked for.
    if (vertexCount > 0xFFFF) options |= D3DXMESH_32BIT;
    IDirect3DDevice9* device = nullptr;
    mesh->GetDevice(&device);
    ID3DXMesh* out = nullptr;
    const HRESULT made = D3DXCreateMesh(faces, vertexCount, options, decl.data(), device, &out);
    if (device) device->Release();
    if (FAILED(made)) {
        mesh->UnlockVertexBuffer();
        mesh->UnlockAttributeBuffer();
        mesh->UnlockIndexBuffer();
        return made;
    }

    unsigned char* v = nullptr;
    out->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    const DWORD stride = out->GetNumBytesPerVertex();
    // Moves forward with n, as the runs are in order: with runs starting at 0 and 100, vertex 100
    // switches to the second palette.
    DWORD combination = 0;
    for (DWORD n = 0; n < vertexCount; ++n) {
        while (combination + 1 < vertexRanges.size() && n >= vertexRanges[combination + 1].first) ++combination;
        unsigned char* dst = v + static_cast<size_t>(n) * stride;
        const unsigned char* src = vertexData + static_cast<size_t>(sourceOf[n]) * strideIn;
        std::memcpy(dst, src + positionAt, 12);
        float weights[4] = {0, 0, 0, 0};
        unsigned char palette[4] = {0, 0, 0, 0};
        const std::vector<DWORD>& bones = combinations[combination].bones;
        const std::vector<Influence>& list = influences[sourceOf[n]];
        // A vertex without influences gets full weight on palette slot 0, whichever bone the
        // combination holds there.
        if (list.empty()) weights[0] = 1.0f;
        for (size_t i = 0; i < list.size(); ++i) {
            weights[i] = list[i].weight;
            // The shader index is the bone's place in the palette, not its own number: with
            // palette 5, 2, 9, bone 9 is written as 2.
            const auto at = std::find(bones.begin(), bones.end(), list[i].bone);
            palette[i] = at == bones.end() ? 0 : static_cast<unsigned char>(at - bones.begin());
        }
        std::memcpy(dst + 12, weights, 16);
        std::memcpy(dst + 28, palette, 4);
        for (size_t e = 0; e < copies.size(); ++e)
            std::memcpy(dst + copies[e].second, src + copies[e].first, copySizes[e]);
    }
    out->UnlockVertexBuffer();
    void* idx = nullptr;
    out->LockIndexBuffer(0, &idx);
    const bool wideOut = (out->GetOptions() & D3DXMESH_32BIT) != 0;
    for (size_t i = 0; i < newCorners.size(); ++i) {
        if (wideOut)
            static_cast<uint32_t*>(idx)[i] = newCorners[i];
        else
            static_cast<uint16_t*>(idx)[i] = static_cast<uint16_t>(newCorners[i]);
    }
    out->UnlockIndexBuffer();
    DWORD* outAttributes = nullptr;
    out->LockAttributeBuffer(0, &outAttributes);
    // Faces were appended combination by combination, so these ids are already in ascending order.
    std::copy(newAttributes.begin(), newAttributes.end(), outAttributes);
    out->UnlockAttributeBuffer();
    out->OptimizeInplace(0, nullptr, nullptr, nullptr, nullptr);
    mesh->UnlockVertexBuffer();
    mesh->UnlockAttributeBuffer();
    mesh->UnlockIndexBuffer();

    if (boneCombinationTable) {
        const size_t count = combinations.size();
        // Records and bone lists share one buffer: two combinations with a palette of 4 take two
        // records followed by 8 ids, the second list starting at id 4. The BoneId pointers lead
        // into that buffer and die with it.
        const size_t bytes = count * sizeof(D3DXBONECOMBINATION) + count * paletteSize * sizeof(DWORD);
        if (FAILED(D3DXCreateBuffer(static_cast<DWORD>(bytes), boneCombinationTable))) {
            out->Release();
            return E_OUTOFMEMORY;
        }
        auto* base = static_cast<unsigned char*>((*boneCombinationTable)->GetBufferPointer());
        auto* table = reinterpret_cast<D3DXBONECOMBINATION*>(base);
        auto* ids = reinterpret_cast<DWORD*>(base + count * sizeof(D3DXBONECOMBINATION));
        DWORD faceStart = 0;
        for (size_t c = 0; c < count; ++c) {
            table[c].AttribId = combinations[c].attribute;
            table[c].FaceStart = faceStart;
            table[c].FaceCount = static_cast<DWORD>(combinations[c].faces.size());
            table[c].VertexStart = vertexRanges[c].first;
            table[c].VertexCount = vertexRanges[c].second;
            table[c].BoneId = ids + c * paletteSize;
            // Each list is filled up to the full palette size, so a reader can walk `paletteSize`
            // entries and skip the unused marks.
            for (DWORD p = 0; p < paletteSize; ++p)
                table[c].BoneId[p] = p < combinations[c].bones.size() ? combinations[c].bones[p] : NO_BONE;
            // Running total in the order the faces were written: counts 10 and 6 give starts 0 and
            // 10.
            faceStart += table[c].FaceCount;
        }
    }
    // Indexed by new face, giving the old one; the caller's array needs an entry for every face of
    // the mesh.
    if (faceRemap) std::copy(oldFace.begin(), oldFace.end(), faceRemap);
    // Indexed by new vertex, giving the old one, so a source vertex copied for several
    // combinations appears several times.
    if (vertexRemap && SUCCEEDED(D3DXCreateBuffer(vertexCount * sizeof(DWORD), vertexRemap)) && vertexCount)
        std::memcpy((*vertexRemap)->GetBufferPointer(), sourceOf.data(), vertexCount * sizeof(DWORD));
    if (adjacencyOut) out->GenerateAdjacency(0.0f, adjacencyOut);
    if (maxVertexInfluences) *maxVertexInfluences = most;
    if (numBoneCombinations) *numBoneCombinations = static_cast<DWORD>(combinations.size());
    *meshOut = out;
    return S_OK;
}

// The next pointer is read before the container goes back to the allocator, which may free it.
void DestroyContainers(D3DXMESHCONTAINER* container, ID3DXAllocateHierarchy* alloc) {
    while (container) {
        D3DXMESHCONTAINER* next = container->pNextMeshContainer;
        alloc->DestroyMeshContainer(container);
        container = next;
    }
}

}  // namespace

// The object starts with one reference, which belongs to the caller. The declaration is ignored,
// as influences depend only on vertex numbers.
HRESULT D3DXCreateSkinInfo(DWORD numVertices, const D3DVERTEXELEMENT9*, DWORD numBones, ID3DXSkinInfo** skinInfo) {
    if (!skinInfo) return D3DERR_INVALIDCALL;
    *skinInfo = new SkinInfo(numVertices, numBones);
    return S_OK;
}

// Depth first: a frame, then everything below it, then its next sibling, so the first match in
// that order wins. A null name finds the first unnamed frame. Siblings of `root` are searched too.
D3DXFRAME* D3DXFrameFind(const D3DXFRAME* root, LPCSTR name) {
    for (const D3DXFRAME* f = root; f; f = f->pFrameSibling) {
        if ((f->Name && name && std::strcmp(f->Name, name) == 0) || (!f->Name && !name))
            return const_cast<D3DXFRAME*>(f);
        if (D3DXFRAME* found = D3DXFrameFind(f->pFrameFirstChild, name)) return found;
    }
    return nullptr;
}

// Frees `root`, its later siblings and all they hold, children and containers before the frame
// that points to them. Siblings are walked in a loop, so recursion goes only as deep as the tree.
// A null root succeeds and does nothing.
HRESULT D3DXFrameDestroy(D3DXFRAME* root, ID3DXAllocateHierarchy* alloc) {
    if (!alloc) return D3DERR_INVALIDCALL;
    while (root) {
        D3DXFRAME* sibling = root->pFrameSibling;
        D3DXFrameDestroy(root->pFrameFirstChild, alloc);
        DestroyContainers(root->pMeshContainer, alloc);
        alloc->DestroyFrame(root);
        root = sibling;
    }
    return S_OK;
}
