/*
 * Keeps an indexed triangle mesh in ordinary memory as raw vertex bytes, 16- or 32-bit indices and
 * one attribute per face, and carries out creation, cloning, drawing, optimising, cleaning,
 * welding, validation and tangent computation on those arrays. The element declaration fixed at
 * construction gives the vertex size and the offsets through which the operations reach their
 * data. Geometry passes first match vertices by position, then rewrite indices, then move vertex
 * bytes, and finish by rebuilding the table of attribute ranges. Drawing uses that table with
 * device buffers filled from the arrays, or gathers matching faces directly when the table is
 * empty. A content stamp, taken from one shared counter, lets two meshes be recognised as holding
 * the same data.
 */
#include "platform/d3dx/D3DXMesh.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <unordered_map>
#include <vector>

// Byte size of one vertex element. A type not listed gives 0, so it adds nothing to the stride
// beyond its offset and element-wise copies move no bytes for it.
UINT DeclTypeSize(BYTE type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_FLOAT16_2: return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    default: return 0;
    }
}

namespace {

// Stands in adjacency arrays for an edge with no neighbouring face. As the largest DWORD it also
// fails every "below the face count" test, so remapping code needs no separate check for it.
const DWORD NO_FACE = 0xFFFFFFFFu;

// Stream 0xFF is the mark D3DDECL_END puts in the element that closes a declaration.
bool IsEnd(const D3DVERTEXELEMENT9& e) { return e.Stream == 0xFF; }

// One counter serves all meshes, so two stamps are equal only when one was copied from the other.
// It is atomic so that meshes changed on different threads still draw different numbers. The
// increment comes first, which makes 1 the first stamp handed out.
std::atomic<uint64_t> g_LastContentStamp{0};

uint64_t NextContentStamp() { return ++g_LastContentStamp; }

// Reference-counted mesh that starts with one reference, owned by whoever created it. The
// destructor is private, so an instance must live on the heap and end through Release. The data
// members are public because the free functions below work on the arrays directly.
class Mesh final : public ID3DXMesh {
public:
    // Builds zero-filled buffers for the given counts. A null device is accepted: the geometry
    // functions still work, and DrawSubset then refuses.
    Mesh(DWORD faces, DWORD vertices, DWORD options, const D3DVERTEXELEMENT9* decl, IDirect3DDevice9* device)
        : m_dwOptions(options), m_pDevice(device) {
        // The closing element is not stored, so code that passes m_Decl on has to append
        // D3DDECL_END again.
        for (int i = 0; i < MAXD3DDECLLENGTH && !IsEnd(decl[i]); ++i) m_Decl.push_back(decl[i]);
        m_dwStride = 0;
        // The stride is the furthest end of any stream-0 element, not the sum of sizes, so gaps
        // and elements listed out of order are counted properly. FLOAT3 at 0, FLOAT3 at 12 and
        // FLOAT2 at 24 give 24 + 8 = 32.
        for (const D3DVERTEXELEMENT9& e : m_Decl)
            if (e.Stream == 0) m_dwStride = std::max<DWORD>(m_dwStride, e.Offset + DeclTypeSize(e.Type));
        m_Vertices.assign(static_cast<size_t>(vertices) * m_dwStride, 0);
        m_Indices.assign(static_cast<size_t>(faces) * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2), 0);
        m_Attributes.assign(faces, 0);
        if (m_pDevice) m_pDevice->AddRef();
    }

    ULONG AddRef() override { return ++m_iRefs; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone once the object has been
        // deleted.
        const ULONG left = --m_iRefs;
        if (left == 0) delete this;
        return left;
    }

    HRESULT DrawSubset(DWORD attribId) override;
    DWORD GetNumFaces() override { return static_cast<DWORD>(m_Attributes.size()); }
    // The vertex count is not stored but follows from the byte array, so resizing that array is
    // enough to change it. A stride of 0 is answered first to avoid dividing by it.
    DWORD GetNumVertices() override { return m_dwStride ? static_cast<DWORD>(m_Vertices.size() / m_dwStride) : 0; }
    DWORD GetFVF() override;
    // The caller's array needs one slot more than the stored elements, for the terminator written
    // after them.
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAXD3DDECLLENGTH]) override {
        if (!declaration) return D3DERR_INVALIDCALL;
        size_t i = 0;
        for (; i < m_Decl.size(); ++i) declaration[i] = m_Decl[i];
        declaration[i] = D3DDECL_END();
        return S_OK;
    }
    DWORD GetNumBytesPerVertex() override { return m_dwStride; }
    DWORD GetOptions() override { return m_dwOptions; }
    // Hands out an added reference that the caller must release. A mesh without a device reports
    // success with a null pointer.
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        *device = m_pDevice;
        if (m_pDevice) m_pDevice->AddRef();
        return S_OK;
    }
    HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, IDirect3DDevice9* device,
                      ID3DXMesh** cloneMesh) override;
    // Gives a pointer straight into the vertex array, so writes take effect at once and Unlock has
    // nothing to do. The pointer is valid until the array is resized. A read-only lock keeps the
    // content stamp but still has the device buffers refilled before their next use.
    HRESULT LockVertexBuffer(DWORD flags, void** data) override {
        if (!data) return D3DERR_INVALIDCALL;
        *data = m_Vertices.empty() ? nullptr : m_Vertices.data();
        m_bDirty = true;
        if (!(flags & D3DLOCK_READONLY)) Touch();
        return S_OK;
    }
    HRESULT UnlockVertexBuffer() override { return S_OK; }
    HRESULT LockIndexBuffer(DWORD flags, void** data) override {
        if (!data) return D3DERR_INVALIDCALL;
        *data = m_Indices.empty() ? nullptr : m_Indices.data();
        m_bDirty = true;
        if (!(flags & D3DLOCK_READONLY)) Touch();
        return S_OK;
    }
    HRESULT UnlockIndexBuffer() override { return S_OK; }
    // Attributes have no device copy, so unlike the other two locks this one leaves m_bDirty
    // alone.
    HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) override {
        if (!data) return D3DERR_INVALIDCALL;
        *data = m_Attributes.empty() ? nullptr : m_Attributes.data();
        if (!(flags & D3DLOCK_READONLY)) Touch();
        return S_OK;
    }
    HRESULT UnlockAttributeBuffer() override { return S_OK; }
    // A call with a null table fetches the count, and a second one fetches the ranges. The
    // incoming value of tableSize is not read as a capacity, so the array must already be large
    // enough.
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize) override {
        if (!tableSize) return D3DERR_INVALIDCALL;
        if (table) std::copy(m_Table.begin(), m_Table.end(), table);
        *tableSize = static_cast<DWORD>(m_Table.size());
        return S_OK;
    }
    HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) override;
    HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                            ID3DXBuffer** vertexRemap) override;
    uint64_t GetContentStamp() override { return m_iContentStamp; }
    // Every change to the vertices, indices or attribute table goes through here.
    void Touch() { m_iContentStamp = NextContentStamp(); }

    // The declaration is this mesh's, and its stream-0 elements cover each vertex's bytes once.
    bool SameLayoutWholly(const D3DVERTEXELEMENT9* declaration) const {
        // One flag per byte of the vertex. Elements at bytes 0 to 11 and 16 to 27 leave 12 to 15
        // unmarked and the answer is false: an element-wise clone would hold zeros in that gap,
        // whereas a whole copy would carry the old bytes over.
        std::vector<bool> covered(m_dwStride, false);
        size_t i = 0;
        for (; i < m_Decl.size(); ++i) {
            const D3DVERTEXELEMENT9& a = m_Decl[i];
            const D3DVERTEXELEMENT9& b = declaration[i];
            // The end test stands first so that a shorter declaration is not read past its
            // terminator.
            if (IsEnd(b) || a.Stream != b.Stream || a.Offset != b.Offset || a.Type != b.Type || a.Method != b.Method ||
                a.Usage != b.Usage || a.UsageIndex != b.UsageIndex)
                return false;
            // A usage given twice reads the first one's bytes element by element.
            if (a.Stream != 0 || FindElement(a.Usage, a.UsageIndex) != &a) return false;
            for (UINT k = a.Offset; k < a.Offset + DeclTypeSize(a.Type); ++k) {
                if (k >= m_dwStride || covered[k]) return false;
                covered[k] = true;
            }
        }
        // The other declaration must stop at the same element, otherwise it has extra elements
        // that this mesh lacks.
        return IsEnd(declaration[i]) && std::find(covered.begin(), covered.end(), false) == covered.end();
    }
    // Faces already grouped by attribute get a table, one range per group; otherwise it is empty.
    void BuildAttributeTable();
    // Entry f names the old face that moves to place f. The list has to cover all faces, since the
    // arrays keep their length.
    void ReorderFaces(const std::vector<DWORD>& newToOld);
    // Entry v names the old vertex that moves to place v. A list shorter than the vertex count
    // drops the vertices it does not name.
    void ReorderVertices(const std::vector<DWORD>& newToOld);

    // The argument counts corners, so corner k of face f is f * 3 + k. Going through memcpy reads
    // either index width from the byte array without alignment or aliasing trouble.
    DWORD Index(size_t i) const {
        if (Is32()) {
            uint32_t v;
            std::memcpy(&v, &m_Indices[i * 4], 4);
            return v;
        }
        uint16_t v;
        std::memcpy(&v, &m_Indices[i * 2], 2);
        return v;
    }
    // In a 16-bit mesh the value is cut to its low 16 bits: 65536 would be stored as 0. Code that
    // adds vertices therefore has to check the final count, as D3DXCleanMesh does.
    void SetIndex(size_t i, DWORD value) {
        if (Is32()) {
            const uint32_t v = value;
            std::memcpy(&m_Indices[i * 4], &v, 4);
        } else {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(&m_Indices[i * 2], &v, 2);
        }
    }
    bool Is32() const { return (m_dwOptions & D3DXMESH_32BIT) != 0; }
    // The first match in declaration order wins, and only stream 0 is searched because that is the
    // stream held in m_Vertices. The result points into this mesh's own m_Decl, so its offset
    // applies to this mesh and not to a clone with another layout.
    const D3DVERTEXELEMENT9* FindElement(BYTE usage, BYTE index) const {
        for (const D3DVERTEXELEMENT9& e : m_Decl)
            if (e.Stream == 0 && e.Usage == usage && e.UsageIndex == index) return &e;
        return nullptr;
    }
    // Meaningful only for elements made of floats. The pointer dies when ResizeVertices
    // reallocates the array.
    float* VertexFloat(DWORD vertex, const D3DVERTEXELEMENT9& e) {
        return reinterpret_cast<float*>(&m_Vertices[static_cast<size_t>(vertex) * m_dwStride + e.Offset]);
    }
    // Reads the first 12 bytes of the vertex as three floats without consulting the declaration,
    // so the passes built on it expect a FLOAT3 position at offset 0.
    const float* Position(DWORD vertex) const {
        return reinterpret_cast<const float*>(&m_Vertices[static_cast<size_t>(vertex) * m_dwStride]);
    }
    // Added vertices are zero-filled, and shrinking cuts off the highest-numbered ones. The array
    // may move, so addresses of vertices must be taken again afterwards.
    void ResizeVertices(DWORD count) {
        Touch();
        m_Vertices.resize(static_cast<size_t>(count) * m_dwStride);
    }
    void ResizeFaces(DWORD count) {
        Touch();
        m_Indices.resize(static_cast<size_t>(count) * 3 * (Is32() ? 4 : 2));
        m_Attributes.resize(count);
    }

    std::vector<D3DVERTEXELEMENT9> m_Decl;
    DWORD m_dwStride = 0;
    DWORD m_dwOptions;
    std::vector<unsigned char> m_Vertices;
    std::vector<unsigned char> m_Indices;
    std::vector<DWORD> m_Attributes;
    // Ranges of consecutive faces sharing an attribute. Empty means that no such grouping is
    // known, and DrawSubset then searches the faces itself.
    std::vector<D3DXATTRIBUTERANGE> m_Table;

private:
    // The device's copy of the vertices and indices, made again after they were locked.
    bool UploadBuffers();

    ~Mesh() override {
        if (m_pVertexBuffer) m_pVertexBuffer->Release();
        if (m_pIndexBuffer) m_pIndexBuffer->Release();
        if (m_pDeviceDecl) m_pDeviceDecl->Release();
        if (m_pDevice) m_pDevice->Release();
    }

    // Counted reference, taken in the constructor and given back in the destructor; may be null.
    IDirect3DDevice9* m_pDevice;
    // Created by the first DrawSubset and kept for the mesh's lifetime, which works because m_Decl
    // does not change after construction.
    IDirect3DVertexDeclaration9* m_pDeviceDecl = nullptr;
    IDirect3DVertexBuffer9* m_pVertexBuffer = nullptr;
    IDirect3DIndexBuffer9* m_pIndexBuffer = nullptr;
    // Starts true so that the first draw from a range creates the device buffers.
    bool m_bDirty = true;
    ULONG m_iRefs = 1;
    // A new mesh gets its own stamp. CloneMesh replaces it with the source's when the buffers are
    // copied whole.
    uint64_t m_iContentStamp = NextContentStamp();
};

// Unchecked downcast: the interface pointers given to the functions below must come from this
// implementation, that is from D3DXCreateMesh or CloneMesh.
Mesh* AsMesh(ID3DXMesh* mesh) { return static_cast<Mesh*>(mesh); }

// Translates the declaration into a flexible vertex format code, or 0 when it holds a usage other
// than these three or a position away from offset 0. Texture coordinates are added, not or-ed,
// because the format keeps their number in a counter field: two sets give 0x100 + 0x100 = 0x200,
// which is D3DFVF_TEX2.
DWORD Mesh::GetFVF() {
    DWORD fvf = 0;
    for (const D3DVERTEXELEMENT9& e : m_Decl) {
        if (e.Usage == D3DDECLUSAGE_POSITION && e.Offset == 0)
            fvf |= D3DFVF_XYZ;
        else if (e.Usage == D3DDECLUSAGE_NORMAL)
            fvf |= D3DFVF_NORMAL;
        else if (e.Usage == D3DDECLUSAGE_TEXCOORD)
            fvf += D3DFVF_TEX1;
        else
            return 0;
    }
    return fvf;
}

// Returns true when both device buffers match the arrays. A failure at any step leaves m_bDirty
// set, so the next draw starts the upload afresh.
bool Mesh::UploadBuffers() {
    if (!m_bDirty && m_pVertexBuffer && m_pIndexBuffer) return true;
    if (m_pVertexBuffer) m_pVertexBuffer->Release();
    if (m_pIndexBuffer) m_pIndexBuffer->Release();
    // Cleared before anything can return, otherwise the destructor or the next upload would
    // release the old buffers a second time.
    m_pVertexBuffer = nullptr;
    m_pIndexBuffer = nullptr;
    if (m_Vertices.empty() || m_Indices.empty()) return false;
    // The managed pool lets the runtime restore the buffers after a device reset, so this class
    // need not follow resets. The index format has to agree with the width at which m_Indices is
    // packed.
    if (FAILED(m_pDevice->CreateVertexBuffer(static_cast<UINT>(m_Vertices.size()), D3DUSAGE_WRITEONLY, 0,
                                             D3DPOOL_MANAGED, &m_pVertexBuffer, nullptr)) ||
        FAILED(m_pDevice->CreateIndexBuffer(static_cast<UINT>(m_Indices.size()), D3DUSAGE_WRITEONLY,
                                            Is32() ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_pIndexBuffer,
                                            nullptr)))
        return false;
    void* data = nullptr;
    if (FAILED(m_pVertexBuffer->Lock(0, 0, &data, 0))) return false;
    std::memcpy(data, m_Vertices.data(), m_Vertices.size());
    m_pVertexBuffer->Unlock();
    if (FAILED(m_pIndexBuffer->Lock(0, 0, &data, 0))) return false;
    std::memcpy(data, m_Indices.data(), m_Indices.size());
    m_pIndexBuffer->Unlock();
    // Reached only after both copies succeeded, so a half-filled pair is not taken for current.
    m_bDirty = false;
    return true;
}

// Draws the faces with one attribute. With a table it issues a single call over a range of the
// device buffers; without one it collects the faces and draws them from memory. An attribute that
// no face carries counts as success and draws nothing.
HRESULT Mesh::DrawSubset(DWORD attribId) {
    if (!m_pDevice) return D3DERR_INVALIDCALL;
    if (!m_pDeviceDecl) {
        std::vector<D3DVERTEXELEMENT9> decl = m_Decl;
        decl.push_back(D3DDECL_END());
        if (FAILED(m_pDevice->CreateVertexDeclaration(decl.data(), &m_pDeviceDecl))) return D3DERR_INVALIDCALL;
    }
    m_pDevice->SetVertexDeclaration(m_pDeviceDecl);
    const D3DFORMAT format = Is32() ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    const size_t indexSize = Is32() ? 4 : 2;
    for (const D3DXATTRIBUTERANGE& r : m_Table) {
        if (r.AttribId != attribId) continue;
        if (r.FaceCount == 0) return S_OK;
        if (!UploadBuffers()) return D3DERR_INVALIDCALL;
        m_pDevice->SetStreamSource(0, m_pVertexBuffer, 0, m_dwStride);
        m_pDevice->SetIndices(m_pIndexBuffer);
        // Ranges count faces while the device counts indices, hence the factor 3: a range starting
        // at face 10 starts at index 30. The vertex start and count tell the device which span of
        // vertices the indices touch.
        return m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, r.VertexStart, r.VertexCount, r.FaceStart * 3,
                                               r.FaceCount);
    }
    // A filled table lists each attribute in use, so a miss here already means that there is
    // nothing to draw.
    if (!m_Table.empty()) return S_OK;
    // The faces of this attribute may be scattered, so their index bytes are copied together in
    // face order. They still refer to the full vertex array, which is why it is passed whole.
    std::vector<unsigned char> indices;
    DWORD faces = 0;
    for (DWORD f = 0; f < GetNumFaces(); ++f) {
        if (m_Attributes[f] != attribId) continue;
        const unsigned char* src = &m_Indices[static_cast<size_t>(f) * 3 * indexSize];
        indices.insert(indices.end(), src, src + 3 * indexSize);
        ++faces;
    }
    if (faces == 0) return S_OK;
    return m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, GetNumVertices(), faces, indices.data(), format,
                                             m_Vertices.data(), m_dwStride);
}

// Makes an independent mesh with the requested layout, index width and device. An identical layout
// takes the whole-buffer path, which also keeps the content stamp; otherwise each element is
// copied by itself and the clone keeps the new stamp from its constructor.
HRESULT Mesh::CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, IDirect3DDevice9* device,
                        ID3DXMesh** cloneMesh) {
    if (!declaration || !cloneMesh) return D3DERR_INVALIDCALL;
    const DWORD faces = GetNumFaces(), vertices = GetNumVertices();
    // At most 65535 vertices fit 16-bit indices here, so the highest index is 65534 and 0xFFFF is
    // not used as a vertex number.
    if (!(options & D3DXMESH_32BIT) && vertices > 0xFFFF) return D3DERR_INVALIDCALL;
    // The exclusive or leaves the 32-bit flag set only when the two widths differ, in which case
    // the index bytes cannot be copied as they are.
    if (SameLayoutWholly(declaration) && ((options ^ m_dwOptions) & D3DXMESH_32BIT) == 0) {
        // Every byte of a vertex is an element the clone has at the same place: the buffers copy whole.
        Mesh* clone = new Mesh(0, 0, options, declaration, device);
        // The clone was made with no faces or vertices, so these assignments give its arrays their
        // size. Its stride already agrees because it comes from the same elements.
        clone->m_Vertices = m_Vertices;
        clone->m_Indices = m_Indices;
        clone->m_Attributes = m_Attributes;
        clone->m_Table = m_Table;
        clone->m_iContentStamp = m_iContentStamp;  // the same content until either is written
        *cloneMesh = clone;
        return S_OK;
    }
    Mesh* clone = new Mesh(faces, vertices, options, declaration, device);
    // Elements are paired by usage and usage index, wherever they sit in the vertex. One that the
    // source lacks keeps the zeros from construction.
    for (const D3DVERTEXELEMENT9& to : clone->m_Decl) {
        const D3DVERTEXELEMENT9* from = FindElement(to.Usage, to.UsageIndex);
        if (!from) continue;
        // Bytes are copied without converting between types, and the smaller size bounds both the
        // read and the write. FLOAT3 into FLOAT2 moves 8 bytes and drops z; FLOAT2 into FLOAT3
        // leaves the third float 0.
        const UINT size = std::min(DeclTypeSize(from->Type), DeclTypeSize(to.Type));
        for (DWORD v = 0; v < vertices; ++v)
            std::memcpy(&clone->m_Vertices[static_cast<size_t>(v) * clone->m_dwStride + to.Offset],
                        &m_Vertices[static_cast<size_t>(v) * m_dwStride + from->Offset], size);
    }
    // Going through Index and SetIndex changes the width where the two meshes differ.
    for (size_t i = 0; i < static_cast<size_t>(faces) * 3; ++i) clone->SetIndex(i, Index(i));
    clone->m_Attributes = m_Attributes;
    clone->m_Table = m_Table;
    *cloneMesh = clone;
    return S_OK;
}

// With no epsilon the representative is the lowest-numbered vertex of an equal position, which a
// hash of the positions finds in one pass (0 and -0 are equal); false when a coordinate is not finite,
// where the difference test of the general search decides.
bool ExactPointReps(const Mesh& mesh, DWORD n, std::vector<DWORD>* reps) {
    // Holds the coordinates as bit patterns, so that equality and hash agree exactly.
    struct Key {
        uint32_t x, y, z;
        bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return (static_cast<size_t>(k.x) * 0x9E3779B97F4A7C15ull) ^
                   (static_cast<size_t>(k.y) * 0xC2B2AE3D27D4EB4Full) ^ k.z;
        }
    };
    auto bits = [](float v) {
        uint32_t b = 0;
        // 0 and -0 compare equal but differ in the sign bit, so both are turned into 0 before
        // their bits are taken.
        v = v == 0.0f ? 0.0f : v;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    std::unordered_map<Key, DWORD, KeyHash> first;
    first.reserve(n);
    reps->resize(n);
    // Vertices are visited in ascending order and try_emplace keeps an existing entry, so the
    // first one seen at a position stays its representative. If vertices 2 and 7 coincide, both
    // receive 2.
    for (DWORD v = 0; v < n; ++v) {
        const float* p = mesh.Position(v);
        // The list is left partly filled here; PointReps throws it away and runs the general
        // search.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
        (*reps)[v] = first.try_emplace(Key{bits(p[0]), bits(p[1]), bits(p[2])}, v).first->second;
    }
    return true;
}

// Each vertex's representative: the lowest-numbered vertex within the epsilon of its position.
std::vector<DWORD> PointReps(const Mesh& mesh, float epsilon) {
    const DWORD n = const_cast<Mesh&>(mesh).GetNumVertices();
    // The hash answers only the case of no tolerance, since nearby but unequal positions have
    // unrelated keys.
    if (std::vector<DWORD> exact; epsilon == 0.0f && ExactPointReps(mesh, n, &exact)) return exact;
    std::vector<DWORD> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Sorting by x lets the search below stop early. Ties go by vertex number, which makes the
    // order, and so the result, repeatable.
    std::sort(order.begin(), order.end(), [&](DWORD a, DWORD b) {
        const float* pa = mesh.Position(a);
        const float* pb = mesh.Position(b);
        return pa[0] != pb[0] ? pa[0] < pb[0] : a < b;
    });
    std::vector<DWORD> reps(n);
    std::iota(reps.begin(), reps.end(), 0u);
    for (size_t i = 0; i < n; ++i) {
        const float* pi = mesh.Position(order[i]);
        for (size_t j = i + 1; j < n; ++j) {
            const float* pj = mesh.Position(order[j]);
            // Later vertices lie even further along x, so none of them can be within the
            // tolerance.
            if (pj[0] - pi[0] > epsilon) break;
            if (std::fabs(pj[1] - pi[1]) <= epsilon && std::fabs(pj[2] - pi[2]) <= epsilon) {
                const DWORD a = reps[order[i]], b = reps[order[j]];
                reps[order[j]] = std::min(a, b);
            }
        }
    }
    // A representative is never numbered above its vertex, so in ascending order reps[reps[v]] is
    // already final. One pass therefore flattens a chain such as 7 to 4 to 2 into 7 to 2.
    for (DWORD v = 0; v < n; ++v) reps[v] = reps[reps[v]];
    return reps;
}

// Fills three entries per face, where entry f * 3 + e is the face across the edge from corner e to
// corner (e + 1) % 3. Edges are compared by position representatives, so faces are neighbours even
// when they use separate vertices at the same place. The indices must lie below the vertex count,
// because they look up reps directly.
HRESULT Mesh::GenerateAdjacency(float epsilon, DWORD* adjacency) {
    if (!adjacency) return D3DERR_INVALIDCALL;
    const DWORD faces = GetNumFaces();
    const std::vector<DWORD> reps = PointReps(*this, epsilon);
    // Face edges by their two end points; an edge met by more than two faces pairs them two by two
    // (opposite directions first), so that neighbours always name each other. The edges are sorted by
    // their end points and then in face order: one array instead of a map of lists.
    struct Side {
        // The ordered end points make an edge compare equal from both of its faces, while "from"
        // keeps the direction in which this face runs along it.
        DWORD lo, hi;
        DWORD face;
        int edge;
        DWORD from;
    };
    std::vector<Side> sides;
    sides.reserve(static_cast<size_t>(faces) * 3);
    std::fill(adjacency, adjacency + static_cast<size_t>(faces) * 3, NO_FACE);
    for (DWORD f = 0; f < faces; ++f)
        for (int e = 0; e < 3; ++e) {
            const DWORD a = reps[Index(f * 3 + e)], b = reps[Index(f * 3 + (e + 1) % 3)];
            // An edge whose ends share a position has no length and is left out; its entry stays
            // NO_FACE.
            if (a != b) sides.push_back({std::min(a, b), std::max(a, b), f, e, a});
        }
    std::sort(sides.begin(), sides.end(), [](const Side& x, const Side& y) {
        if (x.lo != y.lo) return x.lo < y.lo;
        if (x.hi != y.hi) return x.hi < y.hi;
        return x.face != y.face ? x.face < y.face : x.edge < y.edge;
    });
    std::vector<bool> paired;
    // Each round handles the run [first, end) of sides that lie on one edge.
    for (size_t first = 0; first < sides.size();) {
        size_t end = first + 1;
        while (end < sides.size() && sides[end].lo == sides[first].lo && sides[end].hi == sides[first].hi) ++end;
        paired.assign(end - first, false);
        for (size_t i = first; i < end; ++i) {
            if (paired[i - first]) continue;
            size_t match = end;
            // Looks for a side running the opposite way, as two consistently wound neighbours do,
            // and settles for the first same-way side if there is none. With faces 3 and 5 running
            // one way and face 8 the other, 3 pairs with 8 and 5 remains without a neighbour. Two
            // sides of a single face are not paired.
            for (size_t j = i + 1; j < end; ++j) {
                if (paired[j - first] || sides[j].face == sides[i].face) continue;
                if (sides[j].from != sides[i].from) {
                    match = j;
                    break;
                }
                if (match == end) match = j;
            }
            if (match == end) continue;
            // Both sides are marked and both entries written together, which gives the mutual
            // naming that D3DXValidMesh demands.
            paired[i - first] = paired[match - first] = true;
            adjacency[sides[i].face * 3 + sides[i].edge] = sides[match].face;
            adjacency[sides[match].face * 3 + sides[match].edge] = sides[i].face;
        }
        first = end;
    }
    return S_OK;
}

// Moves indices and attributes together, so each face keeps its attribute. The old arrays are
// copied first because places are overwritten while later faces still have to be read from them.
void Mesh::ReorderFaces(const std::vector<DWORD>& newToOld) {
    Touch();
    const std::vector<unsigned char> indices = m_Indices;
    const std::vector<DWORD> attributes = m_Attributes;
    const size_t faceBytes = 3 * (Is32() ? 4 : 2);
    for (size_t f = 0; f < newToOld.size(); ++f) {
        std::memcpy(&m_Indices[f * faceBytes], &indices[newToOld[f] * faceBytes], faceBytes);
        m_Attributes[f] = attributes[newToOld[f]];
    }
}

// Moves the vertex bytes and renumbers the indices to follow them. The indices must lie below the
// old vertex count, and a dropped vertex must no longer be used, since its entry in oldToNew stays
// 0 and would send the corner to vertex 0.
void Mesh::ReorderVertices(const std::vector<DWORD>& newToOld) {
    Touch();
    const std::vector<unsigned char> vertices = m_Vertices;
    // Sized before the resize, because it is looked up by old vertex numbers and GetNumVertices
    // reports the new count afterwards.
    std::vector<DWORD> oldToNew(GetNumVertices(), 0);
    ResizeVertices(static_cast<DWORD>(newToOld.size()));
    for (size_t v = 0; v < newToOld.size(); ++v) {
        std::memcpy(&m_Vertices[v * m_dwStride], &vertices[newToOld[v] * m_dwStride], m_dwStride);
        oldToNew[newToOld[v]] = static_cast<DWORD>(v);
    }
    for (size_t i = 0; i < static_cast<size_t>(GetNumFaces()) * 3; ++i) SetIndex(i, oldToNew[Index(i)]);
    m_bDirty = true;
}

// Attributes 0,0,2,2,2 give two ranges: attribute 0 from face 0 with 2 faces, and attribute 2 from
// face 2 with 3 faces. It has to run after the last change to face order or indices, since the
// ranges record both.
void Mesh::BuildAttributeTable() {
    Touch();
    m_Table.clear();
    const DWORD faces = GetNumFaces();
    for (DWORD f = 0; f < faces;) {
        // The fields are the attribute, first face, face count, first vertex and vertex count; the
        // last three are filled in below.
        D3DXATTRIBUTERANGE r{m_Attributes[f], f, 0, 0, 0};
        DWORD lo = 0xFFFFFFFFu, hi = 0;
        for (; f < faces && m_Attributes[f] == r.AttribId; ++f, ++r.FaceCount)
            for (int k = 0; k < 3; ++k) {
                lo = std::min(lo, Index(f * 3 + k));
                hi = std::max(hi, Index(f * 3 + k));
            }
        // A second run of an attribute already listed, as in 0,1,0, means that the faces are not
        // grouped. One range could not describe it, so the whole table is given up.
        for (const D3DXATTRIBUTERANGE& seen : m_Table)
            if (seen.AttribId == r.AttribId) {
                m_Table.clear();
                return;
            }
        r.VertexStart = lo;
        // Both ends are included: lowest index 4 and highest 9 give 6 vertices. Vertices in
        // between count even if this run does not use them.
        r.VertexCount = hi - lo + 1;
        m_Table.push_back(r);
    }
}

// Sorts faces by attribute if asked, renumbers vertices by first use, then rebuilds the table. The
// maps returned are new to old: entry i names the former number of what is now face or vertex i.
HRESULT Mesh::OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                              ID3DXBuffer** vertexRemap) {
    Touch();
    const DWORD faces = GetNumFaces(), vertices = GetNumVertices();
    std::vector<DWORD> faceOrder(faces);
    std::iota(faceOrder.begin(), faceOrder.end(), 0u);
    // Either flag leads to the same sort. It is stable, so faces within one attribute keep their
    // relative order; without the flags faceOrder stays the identity.
    if (flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE)) {
        std::stable_sort(faceOrder.begin(), faceOrder.end(),
                         [&](DWORD a, DWORD b) { return m_Attributes[a] < m_Attributes[b]; });
        ReorderFaces(faceOrder);
    }

    // Vertices renumbered in the order the faces first use them: each subset's vertices lie together.
    std::vector<DWORD> vertexOrder;
    std::vector<bool> placed(vertices, false);
    // Corners 5,2,5,7 give the order 5,2,7. This runs on the sorted faces, so it must follow
    // ReorderFaces.
    for (size_t i = 0; i < static_cast<size_t>(faces) * 3; ++i) {
        const DWORD v = Index(i);
        if (v < vertices && !placed[v]) {
            placed[v] = true;
            vertexOrder.push_back(v);
        }
    }
    // Unused vertices go to the end in their old order unless compaction is wanted. With it they
    // are left out of the list, and ReorderVertices drops them.
    if (!(flags & D3DXMESHOPT_COMPACT))
        for (DWORD v = 0; v < vertices; ++v)
            if (!placed[v]) vertexOrder.push_back(v);
    // A mesh read back from a file written after this pass is in this order already.
    bool same = vertexOrder.size() == vertices;
    for (DWORD v = 0; same && v < vertices; ++v) same = vertexOrder[v] == v;
    if (!same) ReorderVertices(vertexOrder);
    BuildAttributeTable();

    if (faceRemap) std::copy(faceOrder.begin(), faceOrder.end(), faceRemap);
    if (vertexRemap) {
        D3DXCreateBuffer(static_cast<DWORD>(vertexOrder.size() * sizeof(DWORD)), vertexRemap);
        if (!vertexOrder.empty())
            std::memcpy((*vertexRemap)->GetBufferPointer(), vertexOrder.data(), vertexOrder.size() * sizeof(DWORD));
    }
    if (adjacencyOut) {
        if (adjacencyIn) {
            // Adjacency values are face numbers too, so both the rows and their contents need
            // translating. With faceOrder {2,0,1}, old face 2 becomes 0, and a neighbour entry 2
            // becomes 0 as well.
            std::vector<DWORD> oldToNew(faces);
            for (DWORD f = 0; f < faces; ++f) oldToNew[faceOrder[f]] = f;
            // Built aside so that adjacencyIn and adjacencyOut may be the same array.
            std::vector<DWORD> out(static_cast<size_t>(faces) * 3);
            for (DWORD f = 0; f < faces; ++f)
                for (int e = 0; e < 3; ++e) {
                    const DWORD old = adjacencyIn[faceOrder[f] * 3 + e];
                    out[f * 3 + e] = old < faces ? oldToNew[old] : NO_FACE;
                }
            std::copy(out.begin(), out.end(), adjacencyOut);
        } else {
            GenerateAdjacency(0.0f, adjacencyOut);
        }
    }
    return S_OK;
}

// Tolerance for one element. Usages not listed, and texture sets from 8 upwards, get 0 and so must
// agree exactly.
float WeldEpsilon(const D3DXWELDEPSILONS& eps, const D3DVERTEXELEMENT9& e) {
    switch (e.Usage) {
    case D3DDECLUSAGE_POSITION: return eps.Position;
    case D3DDECLUSAGE_NORMAL: return eps.Normal;
    case D3DDECLUSAGE_TEXCOORD: return e.UsageIndex < 8 ? eps.Texcoord[e.UsageIndex] : 0.0f;
    case D3DDECLUSAGE_TANGENT: return eps.Tangent;
    case D3DDECLUSAGE_BINORMAL: return eps.Binormal;
    default: return 0.0f;
    }
}

// Compares two vertices element by element. Each component has to be within the limit by itself,
// so the position tolerance describes a box and not a sphere.
bool SameVertex(Mesh& mesh, DWORD a, DWORD b, const D3DXWELDEPSILONS& eps, bool positionOnly) {
    for (const D3DVERTEXELEMENT9& e : mesh.m_Decl) {
        if (positionOnly && e.Usage != D3DDECLUSAGE_POSITION) continue;
        const UINT size = DeclTypeSize(e.Type);
        // The four float types hold the lowest values of D3DDECLTYPE, so one comparison picks them
        // out.
        const bool floats = e.Type <= D3DDECLTYPE_FLOAT4;
        // Packed types are compared byte for byte; no epsilon applies to them.
        if (!floats) {
            if (std::memcmp(&mesh.m_Vertices[a * mesh.m_dwStride + e.Offset],
                            &mesh.m_Vertices[b * mesh.m_dwStride + e.Offset], size) != 0)
                return false;
            continue;
        }
        const float limit = WeldEpsilon(eps, e);
        const float* fa = mesh.VertexFloat(a, e);
        const float* fb = mesh.VertexFloat(b, e);
        for (UINT k = 0; k < size / 4; ++k)
            if (std::fabs(fa[k] - fb[k]) > limit) return false;
    }
    return true;
}

// A face that lies back to back with another (the same corners, turned the other way) takes copies
// of its vertices, so the two sides no longer share vertices and normals.
void SplitBackFacing(Mesh& mesh) {
    std::map<std::array<DWORD, 3>, DWORD> seen;
    const std::vector<DWORD> reps = PointReps(mesh, 0.0f);
    for (DWORD f = 0; f < mesh.GetNumFaces(); ++f) {
        std::array<DWORD, 3> key;
        for (int k = 0; k < 3; ++k) {
            const DWORD v = mesh.Index(f * 3 + k);
            key[k] = v < reps.size() ? reps[v] : v;
        }
        // Sorting removes the winding from the key: corners 4,9,2 and 9,4,2 both become {2,4,9}.
        // The corners are position representatives, so faces built from separate vertices at the
        // same places are matched too.
        std::sort(key.begin(), key.end());
        // The first face with these corners keeps its vertices; each later one gets three new
        // ones.
        if (seen.emplace(key, f).second) continue;
        for (int k = 0; k < 3; ++k) {
            const DWORD v = mesh.Index(f * 3 + k);
            const DWORD copy = mesh.GetNumVertices();
            // The resize may move the array, so both addresses in the copy below are worked out
            // after it. The copies go at the end, which leaves the existing numbers valid.
            mesh.ResizeVertices(copy + 1);
            std::memcpy(&mesh.m_Vertices[static_cast<size_t>(copy) * mesh.m_dwStride],
                        &mesh.m_Vertices[static_cast<size_t>(v) * mesh.m_dwStride], mesh.m_dwStride);
            mesh.SetIndex(f * 3 + k, copy);
        }
    }
}

// Splits a vertex whose faces form separate fans (not joined through edges at that vertex).
void SplitBowties(Mesh& mesh, const std::vector<DWORD>& adjacency) {
    const DWORD faces = mesh.GetNumFaces();
    const DWORD vertices = mesh.GetNumVertices();
    // Faces around each vertex, gathered once before any split. The lists stay right while the
    // loop runs, because splitting v re-points only corners that name v.
    std::vector<std::vector<DWORD>> around(vertices);
    for (DWORD f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            const DWORD v = mesh.Index(f * 3 + k);
            if (v < vertices) around[v].push_back(f);
        }
    for (DWORD v = 0; v < vertices; ++v) {
        const std::vector<DWORD>& fan = around[v];
        if (fan.size() < 2) continue;
        std::vector<int> group(fan.size(), -1);
        int groups = 0;
        for (size_t start = 0; start < fan.size(); ++start) {
            if (group[start] >= 0) continue;
            std::vector<size_t> stack{start};
            group[start] = groups;
            while (!stack.empty()) {
                const DWORD f = fan[stack.back()];
                stack.pop_back();
                for (int e = 0; e < 3; ++e) {
                    const DWORD a = mesh.Index(f * 3 + e), b = mesh.Index(f * 3 + (e + 1) % 3);
                    // The edge opposite v does not count: two faces joined only there do not form
                    // one fan at this vertex.
                    if (a != v && b != v) continue;
                    const DWORD g = adjacency[f * 3 + e];
                    for (size_t j = 0; j < fan.size(); ++j)
                        if (fan[j] == g && group[j] < 0) {
                            group[j] = groups;
                            stack.push_back(j);
                        }
                }
            }
            ++groups;
        }
        // Group 0 keeps v. If faces 1 and 2 form one group and face 8 another, 1 and 2 still use v
        // while face 8 moves to the copy.
        for (int g = 1; g < groups; ++g) {
            const DWORD copy = mesh.GetNumVertices();
            mesh.ResizeVertices(copy + 1);
            std::memcpy(&mesh.m_Vertices[static_cast<size_t>(copy) * mesh.m_dwStride],
                        &mesh.m_Vertices[static_cast<size_t>(v) * mesh.m_dwStride], mesh.m_dwStride);
            for (size_t j = 0; j < fan.size(); ++j)
                if (group[j] == g)
                    for (int k = 0; k < 3; ++k)
                        if (mesh.Index(fan[j] * 3 + k) == v) mesh.SetIndex(fan[j] * 3 + k, copy);
        }
    }
}

}  // namespace

// Size of one vertex in the given stream, by the same furthest-end rule as the mesh stride. A null
// declaration or an unused stream gives 0.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, DWORD stream) {
    UINT size = 0;
    for (int i = 0; declaration && i < MAXD3DDECLLENGTH && !IsEnd(declaration[i]); ++i)
        if (declaration[i].Stream == stream)
            size = std::max<UINT>(size, declaration[i].Offset + DeclTypeSize(declaration[i].Type));
    return size;
}

// Creates a zero-filled mesh and passes its single reference to the caller.
HRESULT D3DXCreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, const D3DVERTEXELEMENT9* declaration,
                       IDirect3DDevice9* device, ID3DXMesh** mesh) {
    if (!declaration || !mesh || numFaces == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
    if (!(options & D3DXMESH_32BIT) && numVertices > 0xFFFF) return D3DERR_INVALIDCALL;
    Mesh* m = new Mesh(numFaces, numVertices, options, declaration, device);
    // Without a sized element in stream 0 a vertex would occupy no bytes and the vertex count
    // would be lost, so the mesh is refused.
    if (m->m_dwStride == 0) {
        m->Release();
        return D3DERR_INVALIDCALL;
    }
    *mesh = m;
    return S_OK;
}

// Works on a clone, so the input mesh stays as it was and meshOut is set only on success.
// Back-facing pairs are split before bowties, since the second step needs the adjacency refreshed
// after the first.
HRESULT D3DXCleanMesh(DWORD cleanType, ID3DXMesh* meshIn, const DWORD* adjacencyIn, ID3DXMesh** meshOut,
                      DWORD* adjacencyOut, ID3DXBuffer** errorsAndWarnings) {
    if (errorsAndWarnings) *errorsAndWarnings = nullptr;
    if (!meshIn || !meshOut) return D3DERR_INVALIDCALL;
    Mesh* in = AsMesh(meshIn);
    std::vector<D3DVERTEXELEMENT9> decl = in->m_Decl;
    decl.push_back(D3DDECL_END());
    IDirect3DDevice9* device = nullptr;
    in->GetDevice(&device);
    ID3DXMesh* out = nullptr;
    const HRESULT hr = in->CloneMesh(in->GetOptions(), decl.data(), device, &out);
    // Gives back the reference from GetDevice; the clone has taken its own.
    if (device) device->Release();
    if (FAILED(hr)) return hr;
    Mesh* m = AsMesh(out);
    const DWORD faces = m->GetNumFaces();
    // Checked before anything else because the adjacency search uses each index as a position in
    // an array.
    for (size_t i = 0; i < static_cast<size_t>(faces) * 3; ++i)
        if (m->Index(i) >= m->GetNumVertices()) {
            out->Release();
            return D3DXERR_INVALIDMESH;
        }
    std::vector<DWORD> adjacency(static_cast<size_t>(faces) * 3);
    if (adjacencyIn)
        std::copy(adjacencyIn, adjacencyIn + adjacency.size(), adjacency.begin());
    else
        m->GenerateAdjacency(0.0f, adjacency.data());
    if (cleanType & D3DXCLEAN_BACKFACING) {
        SplitBackFacing(*m);
        m->GenerateAdjacency(0.0f, adjacency.data());
    }
    if (cleanType & D3DXCLEAN_BOWTIES) SplitBowties(*m, adjacency);
    // Splitting may have pushed a 16-bit mesh over its limit, for instance from 65534 vertices to
    // 65537. Indices cut by SetIndex would then be wrong, so the clone is discarded.
    if (!(m->GetOptions() & D3DXMESH_32BIT) && m->GetNumVertices() > 0xFFFF) {
        out->Release();
        return D3DXERR_INVALIDMESH;
    }
    // Splitting changed the indices, so the vertex spans copied with the table are out of date.
    m->BuildAttributeTable();
    if (adjacencyOut) std::copy(adjacency.begin(), adjacency.end(), adjacencyOut);
    *meshOut = out;
    return S_OK;
}

// Merges matching vertices in three steps: target records which vertex absorbs which, the
// surviving vertices are collected, and the indices are redirected before the others are dropped.
// No face is removed, even if welding makes two of its corners equal.
HRESULT D3DXWeldVertices(ID3DXMesh* mesh, DWORD flags, const D3DXWELDEPSILONS* epsilons, const DWORD*,
                         DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap) {
    if (!mesh) return D3DERR_INVALIDCALL;
    Mesh* m = AsMesh(mesh);
    m->Touch();
    // All tolerances start at 0, so a call without epsilons joins only vertices whose compared
    // elements are equal.
    D3DXWELDEPSILONS eps{};
    if (epsilons) eps = *epsilons;
    // With this flag only positions decide, and a merged corner takes on the normal and texture
    // coordinates of the surviving vertex.
    const bool positionOnly = (flags & D3DXWELDEPSILONS_WELDALL) != 0;
    const DWORD vertices = m->GetNumVertices();
    std::vector<DWORD> order(vertices);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](DWORD a, DWORD b) {
        const float xa = m->Position(a)[0], xb = m->Position(b)[0];
        return xa != xb ? xa < xb : a < b;
    });
    std::vector<DWORD> target(vertices);
    std::iota(target.begin(), target.end(), 0u);
    // Each vertex, in the order of x, takes the later vertices within the position epsilon in x that
    // match it. Those that can match also lie within it in y and z, so a grid of cells at least that
    // wide hands each vertex only its neighbours, taken in the same order as the sweep would (which
    // gives the same welds), instead of every vertex of its slab of x.
    bool finite = std::isfinite(eps.Position) && eps.Position >= 0.0f;
    // One infinite or NaN coordinate is enough to choose the plain sweep, because such a value has
    // no cell number.
    for (DWORD v = 0; v < vertices && finite; ++v)
        for (int k = 0; k < 3; ++k) finite = finite && std::isfinite(m->Position(v)[k]);
    if (!finite) {
        for (size_t i = 0; i < vertices; ++i) {
            const DWORD a = order[i];
            // A vertex already absorbed by another does not collect vertices itself.
            if (target[a] != a) continue;
            for (size_t j = i + 1; j < vertices; ++j) {
                const DWORD b = order[j];
                if (m->Position(b)[0] - m->Position(a)[0] > eps.Position) break;
                if (target[b] == b && SameVertex(*m, std::min(a, b), std::max(a, b), eps, positionOnly))
                    target[std::max(a, b)] = std::min(a, b);
            }
        }
    } else {
        // The lower bound keeps a zero epsilon from causing a division by zero. With epsilon 0.01
        // the cell is 0.02 wide, so two coordinates within the tolerance fall into the same or
        // adjoining cells.
        const double cell = std::max(2.0 * static_cast<double>(eps.Position), 1e-3);
        struct Cell {
            int64_t x, y, z;
            bool operator==(const Cell& o) const { return x == o.x && y == o.y && z == o.z; }
        };
        struct CellHash {
            // Signed cell numbers are made unsigned first so that the multiplication wraps in a
            // defined way. Cells whose hashes collide are told apart by operator==.
            size_t operator()(const Cell& c) const {
                const uint64_t h = static_cast<uint64_t>(c.x) * 73856093u ^ static_cast<uint64_t>(c.y) * 19349663u ^
                                   static_cast<uint64_t>(c.z) * 83492791u;
                return static_cast<size_t>(h);
            }
        };
        // Floor, not truncation, keeps cells equally wide across zero: with a width of 0.02, x =
        // -0.01 goes to cell -1 and x = 0.01 to cell 0, where truncation would put both in 0.
        auto cellOf = [&](DWORD v) {
            const float* p = m->Position(v);
            return Cell{static_cast<int64_t>(std::floor(p[0] / cell)), static_cast<int64_t>(std::floor(p[1] / cell)),
                        static_cast<int64_t>(std::floor(p[2] / cell))};
        };
        // The inverse of order: for each vertex, its place in the sweep.
        std::vector<DWORD> rank(vertices);
        for (size_t i = 0; i < vertices; ++i) rank[order[i]] = static_cast<DWORD>(i);
        // Each cell's vertices in the order of the sweep.
        std::unordered_map<Cell, std::vector<DWORD>, CellHash> grid;
        for (size_t i = 0; i < vertices; ++i) grid[cellOf(order[i])].push_back(order[i]);
        std::vector<DWORD> near;
        for (size_t i = 0; i < vertices; ++i) {
            const DWORD a = order[i];
            if (target[a] != a) continue;
            const Cell c = cellOf(a);
            const float xa = m->Position(a)[0];
            near.clear();
            // Later vertices lie at the same x or beyond: this column of cells and the next.
            for (int64_t dx = 0; dx <= 1; ++dx)
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dz = -1; dz <= 1; ++dz) {
                        const auto found = grid.find(Cell{c.x + dx, c.y + dy, c.z + dz});
                        if (found == grid.end()) continue;
                        // Only vertices behind a in the sweep are taken, with the same x limit at
                        // which the plain sweep would stop.
                        for (DWORD b : found->second)
                            if (rank[b] > i && !(m->Position(b)[0] - xa > eps.Position)) near.push_back(b);
                    }
            // Candidates arrive cell by cell, and the outcome depends on the order in which they
            // are tried, so they are put back into sweep order.
            std::sort(near.begin(), near.end(), [&](DWORD p, DWORD q) { return rank[p] < rank[q]; });
            for (DWORD b : near)
                if (target[b] == b && SameVertex(*m, std::min(a, b), std::max(a, b), eps, positionOnly))
                    target[std::max(a, b)] = std::min(a, b);
        }
    }
    std::vector<DWORD> kept;
    std::vector<DWORD> newIndex(vertices);
    for (DWORD v = 0; v < vertices; ++v) {
        // A target is always numbered below its vertex, so following the chain goes strictly
        // downwards and ends at a vertex that is its own target.
        DWORD t = v;
        while (target[t] != t) t = target[t];
        if (t == v) {
            newIndex[v] = static_cast<DWORD>(kept.size());
            kept.push_back(v);
        } else {
            // The survivor t is below v, so its new number was already assigned in this ascending
            // loop.
            newIndex[v] = newIndex[t];
        }
    }
    // Corners are set to the survivor's old number, because ReorderVertices does the change to new
    // numbers. With five vertices and 3 welded into 1, kept is {0,1,2,4}: a corner 3 becomes 1
    // here, and a corner 4 becomes 3 in the reorder.
    for (size_t i = 0; i < static_cast<size_t>(m->GetNumFaces()) * 3; ++i) {
        const DWORD v = m->Index(i);
        if (v < vertices) m->SetIndex(i, kept[newIndex[v]]);
    }
    m->ReorderVertices(kept);
    m->BuildAttributeTable();
    // Faces neither move nor disappear, so the face map is the identity.
    if (faceRemap) std::iota(faceRemap, faceRemap + m->GetNumFaces(), 0u);
    if (vertexRemap) {
        D3DXCreateBuffer(static_cast<DWORD>(kept.size() * sizeof(DWORD)), vertexRemap);
        if (!kept.empty()) std::memcpy((*vertexRemap)->GetBufferPointer(), kept.data(), kept.size() * sizeof(DWORD));
    }
    if (adjacencyOut) m->GenerateAdjacency(0.0f, adjacencyOut);
    return S_OK;
}

// Checks that each index names an existing vertex and, if adjacency is given, that neighbours name
// each other. The message buffer is set to null whatever the result.
HRESULT D3DXValidMesh(ID3DXMesh* meshIn, const DWORD* adjacency, ID3DXBuffer** errorsAndWarnings) {
    if (errorsAndWarnings) *errorsAndWarnings = nullptr;
    if (!meshIn) return D3DERR_INVALIDCALL;
    Mesh* m = AsMesh(meshIn);
    const DWORD faces = m->GetNumFaces(), vertices = m->GetNumVertices();
    for (size_t i = 0; i < static_cast<size_t>(faces) * 3; ++i)
        if (m->Index(i) >= vertices) return D3DXERR_INVALIDMESH;
    if (!adjacency) return S_OK;
    for (DWORD f = 0; f < faces; ++f)
        for (int e = 0; e < 3; ++e) {
            const DWORD g = adjacency[f * 3 + e];
            if (g == NO_FACE) continue;
            // A face may not be its own neighbour, and the range test has to precede the lookups
            // of g below.
            if (g >= faces || g == f) return D3DXERR_INVALIDMESH;
            // The link back may be on any of the three edges of g; which one is not compared.
            if (adjacency[g * 3] != f && adjacency[g * 3 + 1] != f && adjacency[g * 3 + 2] != f)
                return D3DXERR_INVALIDMESH;
        }
    return S_OK;
}

// Sums per-face tangents, binormals and normals at the vertices, then makes each axis
// perpendicular to the vertex normal and unit length. The results go only into elements the mesh
// already declares, since the clone keeps the same layout.
HRESULT D3DXComputeTangentFrameEx(ID3DXMesh* mesh, DWORD textureInSemantic, DWORD textureInIndex,
                                  DWORD uPartialOutSemantic, DWORD uPartialOutIndex, DWORD vPartialOutSemantic,
                                  DWORD vPartialOutIndex, DWORD normalOutSemantic, DWORD normalOutIndex, DWORD options,
                                  const DWORD*, float, float, float, ID3DXMesh** meshOut, ID3DXBuffer** vertexMapping) {
    if (!mesh) return D3DERR_INVALIDCALL;
    if (vertexMapping) *vertexMapping = nullptr;
    Mesh* m = AsMesh(mesh);
    if (!(options & D3DXTANGENT_GENERATE_IN_PLACE)) {
        if (!meshOut) return D3DERR_INVALIDCALL;
        std::vector<D3DVERTEXELEMENT9> decl = m->m_Decl;
        decl.push_back(D3DDECL_END());
        IDirect3DDevice9* device = nullptr;
        m->GetDevice(&device);
        const HRESULT hr = m->CloneMesh(m->GetOptions(), decl.data(), device, meshOut);
        if (device) device->Release();
        if (FAILED(hr)) return hr;
        m = AsMesh(*meshOut);
    }
    m->Touch();
    // Looked up after the possible switch to the clone, so the offsets belong to the mesh that is
    // written.
    const D3DVERTEXELEMENT9* tex =
        m->FindElement(static_cast<BYTE>(textureInSemantic), static_cast<BYTE>(textureInIndex));
    const D3DVERTEXELEMENT9* nrm = m->FindElement(D3DDECLUSAGE_NORMAL, 0);
    if (!tex || tex->Type != D3DDECLTYPE_FLOAT2) return D3DERR_INVALIDCALL;
    // An output given as D3DX_DEFAULT, or one the declaration lacks, becomes null and is skipped
    // when results are stored.
    const D3DVERTEXELEMENT9* tanOut =
        uPartialOutSemantic == D3DX_DEFAULT
            ? nullptr
            : m->FindElement(static_cast<BYTE>(uPartialOutSemantic), static_cast<BYTE>(uPartialOutIndex));
    const D3DVERTEXELEMENT9* binOut =
        vPartialOutSemantic == D3DX_DEFAULT
            ? nullptr
            : m->FindElement(static_cast<BYTE>(vPartialOutSemantic), static_cast<BYTE>(vPartialOutIndex));
    const D3DVERTEXELEMENT9* nrmOut =
        normalOutSemantic == D3DX_DEFAULT
            ? nullptr
            : m->FindElement(static_cast<BYTE>(normalOutSemantic), static_cast<BYTE>(normalOutIndex));

    const DWORD vertices = m->GetNumVertices(), faces = m->GetNumFaces();
    std::vector<float> tan(vertices * 3, 0.0f), bin(vertices * 3, 0.0f), nor(vertices * 3, 0.0f);
    for (DWORD f = 0; f < faces; ++f) {
        DWORD v[3];
        for (int k = 0; k < 3; ++k) v[k] = m->Index(f * 3 + k);
        if (v[0] >= vertices || v[1] >= vertices || v[2] >= vertices) continue;
        const float* p0 = m->Position(v[0]);
        const float* p1 = m->Position(v[1]);
        const float* p2 = m->Position(v[2]);
        const float* t0 = m->VertexFloat(v[0], *tex);
        const float* t1 = m->VertexFloat(v[1], *tex);
        const float* t2 = m->VertexFloat(v[2], *tex);
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const float du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1], du2 = t2[0] - t0[0], dv2 = t2[1] - t0[1];
        // Texture-space area of the face with sign, and the determinant of the system e1 = du1 * T
        // + dv1 * B, e2 = du2 * T + dv2 * B that is solved for T and B below.
        const float det = du1 * dv2 - du2 * dv1;
        // The cross product is left at its full length, twice the face's area, so larger faces
        // weigh more in the vertex normal.
        const float fn[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) nor[v[k] * 3 + c] += fn[c];
        // Such a face has no usable texture mapping and the division would fail. Its normal has
        // already been added, so it still counts there.
        if (det == 0.0f) continue;
        const float r = 1.0f / det;
        for (int c = 0; c < 3; ++c) {
            // For e1 = (2,0,0), e2 = (0,4,0) and texture steps (1,0) and (0,1), det is 1 and the
            // results are (2,0,0) and (0,4,0). They are summed at that length, so faces with a
            // more stretched texture weigh more.
            const float tc = (e1[c] * dv2 - e2[c] * dv1) * r;
            const float bc = (e2[c] * du1 - e1[c] * du2) * r;
            for (int k = 0; k < 3; ++k) {
                tan[v[k] * 3 + c] += tc;
                bin[v[k] * 3 + c] += bc;
            }
        }
    }
    auto normalise = [](float* x) {
        const float len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        // A zero vector, as at a vertex that no face uses, stays zero instead of turning into NaN.
        if (len > 0.0f)
            for (int c = 0; c < 3; ++c) x[c] /= len;
    };
    for (DWORD i = 0; i < vertices; ++i) {
        float n[3] = {nor[i * 3], nor[i * 3 + 1], nor[i * 3 + 2]};
        // The stored normal is used when there is one and no normal output was found. Otherwise
        // the summed face normal serves, and it is also the one written out.
        if (nrm && !nrmOut) std::memcpy(n, m->VertexFloat(i, *nrm), sizeof n);
        normalise(n);
        // Gram-Schmidt against the normal, so the frame stays orthogonal where the mapping shears.
        for (float* axis : {&tan[i * 3], &bin[i * 3]}) {
            // With n = (0,0,1) the axis (3,0,4) has d = 4, becomes (3,0,0) and ends as (1,0,0).
            // Tangent and binormal are each taken against the normal, not against each other.
            const float d = axis[0] * n[0] + axis[1] * n[1] + axis[2] * n[2];
            for (int c = 0; c < 3; ++c) axis[c] -= d * n[c];
            normalise(axis);
        }
        // Each output receives three floats, so the chosen elements need room for 12 bytes.
        if (tanOut) std::memcpy(m->VertexFloat(i, *tanOut), &tan[i * 3], 12);
        if (binOut) std::memcpy(m->VertexFloat(i, *binOut), &bin[i * 3], 12);
        if (nrmOut) std::memcpy(m->VertexFloat(i, *nrmOut), n, 12);
    }
    return S_OK;
}
