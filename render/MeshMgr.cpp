/*
 * Loads each mesh path once, prepares it for drawing and hands out slot numbers that lead to the
 * shared record. AddMesh reuses a record found by path, or takes a free slot and reads the
 * prepared cache file, falling back to the source file, which is cloned, cleaned, welded, moved,
 * optimised and saved as the next cache. A record sits both in the linked list, which is searched
 * and emptied, and in m_pTable, which resolves handles. Measurements are kept by content stamp and
 * outlive DeleteAllMeshes for a few rounds; Release drops them too.
 */
#include "render/MeshMgr.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"

namespace {

const char kCacheFolder[] = "!opt";
const DWORD CLEAN_TYPE = D3DXCLEAN_SIMPLIFICATION;
// Has to agree with g_MeshVertexElements: a mesh of any other vertex size is refused by
// HasPreparedLayout, and its cache is then discarded and rebuilt.
const DWORD kPreparedVertexBytes = 56;
const DWORD WELD_FLAGS = D3DXWELDEPSILONS_WELDPARTIALMATCHES;
const DWORD ATTRIBUTE_SORT = D3DXMESHOPT_ATTRSORT;
const DWORD ATTRIBUTE_SORT_AND_CACHE = D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE;

// Car meshes modelled facing another way: their positions take a quarter turn about the vertical.
const char* const kTurnedMeshes[] = {
    "prefabs\\samochody_nocenter\\osobowy_nocenter.x",  "prefabs\\samochody_nocenter\\pickup_nocenter.x",
    "prefabs\\samochody_nocenter\\sportowy_nocenter.x", "prefabs\\samochody_nocenter\\terenowy_nocenter.x",
    "prefabs\\samochody_nocenter\\police_nocenter.x",   "prefabs\\samochody_nocenter\\combi_nocenter.x",
};

void Report(const char* a, const char* b) {
    char line[1024];
    std::snprintf(line, sizeof line, "%s%s", a, b);
    Console.Print(line);
}

// Clearing the pointer makes a second release of the same field harmless and lets a later loader
// fill it afresh.
void ReleaseInto(IUnknown** p) {
    if (*p) (*p)->Release();
    *p = nullptr;
}

// What the cache holds is a prepared mesh: the one vertex layout every prepared mesh has, and faces.
bool HasPreparedLayout(ID3DXMesh* mesh) {
    if (!mesh || mesh->GetNumFaces() == 0 || mesh->GetNumBytesPerVertex() != kPreparedVertexBytes) return false;
    D3DVERTEXELEMENT9 decl[MAXD3DDECLLENGTH];
    if (FAILED(mesh->GetDeclaration(decl))) return false;
    // Walks both declarations together. If the mesh's ends first, its end marker differs from the
    // expected stream and the comparison fails there, so neither array is read past its end.
    for (int i = 0;; ++i) {
        const D3DVERTEXELEMENT9& a = decl[i];
        const D3DVERTEXELEMENT9& b = g_MeshVertexElements[i];
        if (b.Stream == 0xFF) return a.Stream == 0xFF;
        if (a.Stream != b.Stream || a.Offset != b.Offset || a.Type != b.Type || a.Usage != b.Usage ||
            a.UsageIndex != b.UsageIndex)
            return false;
    }
}

}  // namespace

strmesh::strmesh() {
    Debug.AddAllocation("EMeshMgr::strmesh");
    Debug.AddAllocation("strmesh");
}

strmesh::~strmesh() {
    Debug.RemoveAllocation("EMeshMgr::strmesh");
    Debug.RemoveAllocation("strmesh");
}

EMeshMgr::EMeshMgr() : m_pMeshes(nullptr) {
    for (strmesh*& slot : m_pTable) slot = nullptr;
}

// Saving does not create folders, so without this one no cache file could be written and each run
// would prepare its meshes from the source again.
void EMeshMgr::Init() {
    if (GetFileAttributes(kCacheFolder) == INVALID_FILE_ATTRIBUTES) CreateDirectory(kCacheFolder, nullptr);
}

// Turns the path into one flat file name in the cache folder: "prefabs\car.x" becomes
// "!opt\prefabs_car.xvx.x". Reader and writer both call this, so they agree on the name.
void MeshCacheFileName(const char* path, char* out, size_t size) {
    std::string name = std::string(kCacheFolder) + "\\" + (path ? path : "");
    // sizeof counts the terminating zero, so for "!opt" the scan starts at index 5, just behind
    // the separator at index 4, which has to stay a backslash.
    for (size_t i = sizeof kCacheFolder; i < name.size(); ++i)
        if (name[i] == '\\') name[i] = '_';
    name += "vx.x";
    BoundedCopy(out, size, name.c_str());
}

// Expects the position as three floats at the start of each vertex. The first vertex seeds both
// corners; with no vertices min and max are left untouched, so the caller's values remain.
void ComputeVertexBox(const void* vertices, uint32_t count, uint32_t stride, float* min, float* max) {
    if (!vertices || !min || !max || count == 0) return;
    const unsigned char* v = static_cast<const unsigned char*>(vertices);
    std::memcpy(min, v, 12);
    std::memcpy(max, v, 12);
    for (uint32_t i = 1; i < count; ++i) {
        float p[3];
        std::memcpy(p, v + static_cast<size_t>(i) * stride, 12);
        for (int k = 0; k < 3; ++k) {
            if (p[k] < min[k]) min[k] = p[k];
            if (p[k] > max[k]) max[k] = p[k];
        }
    }
}

// Measures from the origin of the mesh, not from the middle of its box, and sets the centre to
// zero to match. Vertices at x = 10 and x = 12 give a radius of 12, not 1. No vertices give 0.
void ComputeVertexRadius(const void* vertices, uint32_t count, uint32_t stride, float* centre, float* radius) {
    if (!vertices || !centre || !radius) return;
    centre[0] = centre[1] = centre[2] = 0.0f;
    float largest = 0.0f;
    const unsigned char* v = static_cast<const unsigned char*>(vertices);
    for (uint32_t i = 0; i < count; ++i) {
        float p[3];
        std::memcpy(p, v + static_cast<size_t>(i) * stride, 12);
        const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (d > largest) largest = d;
    }
    *radius = largest;
}

// Adds up the faces of each subset and finds the largest squared distance from the origin. It goes
// through the indices, so a vertex that no face uses does not count, unlike in
// ComputeVertexRadius. The array must hold MAX_MESH_SUBSETS entries, all of which are cleared
// first.
void MeasureMeshSubsets(ID3DXMesh* mesh, float* largestOut, DWORD* subsetFaces) {
    float largest = 0.0f;
    std::memset(subsetFaces, 0, sizeof(DWORD) * MAX_MESH_SUBSETS);
    DWORD size = 0;
    // The call without a buffer only asks for the number of ranges; the second one fills the
    // table.
    mesh->GetAttributeTable(nullptr, &size);
    D3DXATTRIBUTERANGE* table = new D3DXATTRIBUTERANGE[size > 0 ? size : 1];
    Debug.AddAllocation("pAttribTable");
    mesh->GetAttributeTable(table, &size);
    const unsigned char* vertices = nullptr;
    const void* indices = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(const_cast<unsigned char**>(&vertices)));
    mesh->LockIndexBuffer(D3DLOCK_READONLY, const_cast<void**>(&indices));
    const DWORD stride = mesh->GetNumBytesPerVertex(), count = mesh->GetNumVertices();
    // Indices are 16 or 32 bits wide depending on the mesh options; reading them at the wrong
    // width would give unrelated vertices.
    const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    for (DWORD r = 0; r < size; ++r) {
        // Added rather than assigned, since a subset may have more than one range. A range with an
        // id beyond the array is left out of the counts, but its vertices still take part in the
        // distance.
        if (table[r].AttribId < MAX_MESH_SUBSETS) subsetFaces[table[r].AttribId] += table[r].FaceCount;
        for (DWORD f = table[r].FaceStart; f < table[r].FaceStart + table[r].FaceCount; ++f)
            for (int k = 0; k < 3; ++k) {
                const DWORD v = wide ? static_cast<const uint32_t*>(indices)[f * 3 + k]
                                     : static_cast<const uint16_t*>(indices)[f * 3 + k];
                // An index beyond the vertex count is skipped, so it cannot read outside the
                // locked buffer.
                if (v >= count) continue;
                float p[3];
                std::memcpy(p, vertices + static_cast<size_t>(v) * stride, sizeof p);
                const float d = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
                if (d > largest) largest = d;
            }
    }
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    delete[] table;
    Debug.RemoveAllocation("pAttribTable");
    *largestOut = largest;
}

// Compares without regard to case, as Windows file names do, so two spellings of a path share one
// record.
EMeshMgr::strmesh* EMeshMgr::FindMesh(const char* path) const {
    if (!path) return nullptr;
    for (strmesh* m = m_pMeshes; m; m = m->m_pNext)
        if (StrCmpNoCase(m->m_szPath, path) == 0) return m;
    return nullptr;
}

// Handles outside the table, including the -1 that AddMesh returns on failure, give null.
EMeshMgr::strmesh* EMeshMgr::GetMeshRecord(HMESH mesh) const {
    return mesh >= 0 && mesh < MAX_MESHES ? m_pTable[mesh] : nullptr;
}

ID3DXMesh* EMeshMgr::GetMesh(HMESH mesh) const {
    const strmesh* m = GetMeshRecord(mesh);
    return m ? m->m_pMesh : nullptr;
}

// Returns the slot of the mesh, or -1 for an empty or refused path, a full table or a failed read.
HMESH EMeshMgr::AddMesh(const char* path) {
    if (!path || !path[0] || !IsDataPath(path)) return -1;
    Trace("EMeshMgr::AddMesh");
    if (strmesh* existing = FindMesh(path)) {
        Trace("Mesh existing, ok");
        // No use count is kept: the record lasts until DeleteMesh or DeleteAllMeshes, however many
        // callers hold the handle.
        return existing->m_iId;
    }
    int slot = 0;
    while (slot < MAX_MESHES && m_pTable[slot]) ++slot;
    if (slot == MAX_MESHES) {
        Console.Print("Too many different meshes!");
        return -1;
    }
    Trace("AddMesh inside");
    strmesh* record = new strmesh();
    // The readers store the record in m_pTable under this id, so it has to be set before they run.
    record->m_iId = slot;
    BoundedCopy(record->m_szPath, sizeof record->m_szPath, path);
    record->m_pNext = m_pMeshes;
    if (m_pMeshes) m_pMeshes->m_pPrev = record;
    m_pMeshes = record;
    if (ReadMeshFromFile(record, path)) {
        Trace("AddMesh ok");
        return slot;
    }
    Trace("ReadMeshFromFile failed");
    // Only the list link needs undoing: the readers fill the table slot after a file has loaded,
    // and the source reader empties it again when a later step fails.
    Unlink(record);
    delete record;
    char line[512];
    std::snprintf(line, sizeof line, "*** Mesh %s failed!", path);
    AppendLogLine(line);
    Console.Print(line);
    return -1;
}

bool EMeshMgr::ReadMeshFromFile(strmesh* record, const char* path) {
    if (!path || !path[0]) return false;
    // A path containing "_nocenter" keeps the origin it was modelled with; the choice matters only
    // for prefabs.
    const bool centred = !FindTextNoCase(path, "_nocenter");
    char cache[512];
    MeshCacheFileName(path, cache, sizeof cache);
    // The cache is read without being looked for first, and looked for only when it does not read: a
    // missing cache is prepared from the ".x" file; one that does not read (cut short by a full disk or
    // a killed run, or a folder in its place) is deleted and prepared again. A refused name is no
    // fault of the cache.
    if (ReadMeshFromYFile(record, path)) return true;
    // CheckMeshName has already logged the name and asked the engine to quit, so the source file
    // is not tried.
    if (!IsValidFileName(path)) return false;
    if (GetFileAttributes(cache) != INVALID_FILE_ATTRIBUTES) DiscardCacheFile(cache);
    return ReadMeshFromXFile(record, path, centred);
}

// A path with a character the data may not hold ends the program after this frame.
static bool CheckMeshName(const char* path) {
    if (IsValidFileName(path)) return true;
    Trace("!NameOK");
    AppendLogLine(path);
    char reason[300];
    std::snprintf(reason, sizeof reason, "the mesh path %s holds a character file names may not hold", path);
    Engine.RequestQuitWithError(reason);
    return false;
}

// Makes the record's own material array. The array is allocated for the full count, at least one,
// and only then is the count capped to MAX_MESH_SUBSETS, so the loop stays within both the array
// and the material buffer.
void EMeshMgr::CopyMaterials(strmesh* record) {
    record->m_pMeshMaterials = new D3DMATERIAL9[record->m_dwNumMaterials > 0 ? record->m_dwNumMaterials : 1];
    Debug.AddAllocation("m_pMeshMaterials");
    if (record->m_dwNumMaterials > MAX_MESH_SUBSETS) record->m_dwNumMaterials = MAX_MESH_SUBSETS;
    const D3DXMATERIAL* materials =
        record->m_pMaterialsBuffer ? static_cast<const D3DXMATERIAL*>(record->m_pMaterialsBuffer->GetBufferPointer())
                                   : nullptr;
    for (uint32_t i = 0; i < record->m_dwNumMaterials && materials; ++i) {
        record->m_pMeshMaterials[i] = materials[i].MatD3D;
        // The material in a mesh file has no ambient colour, so the diffuse one is used for both.
        record->m_pMeshMaterials[i].Ambient = record->m_pMeshMaterials[i].Diffuse;
    }
}

void EMeshMgr::ReadAttributeTable(strmesh* record) {
    DWORD size = 0;
    record->m_pMesh->GetAttributeTable(nullptr, &size);
    // GetAttributeTable writes all its ranges whatever the room, so a longer table is read into a
    // temporary array and only the part that fits is copied.
    if (size > static_cast<DWORD>(MESH_ATTRIBUTE_TABLE_SIZE)) {
        char line[512];
        std::snprintf(line, sizeof line, "Mesh %s: %u subset ranges, only the first %d kept", record->m_szPath,
                      static_cast<unsigned>(size), MESH_ATTRIBUTE_TABLE_SIZE);
        Console.Print(line);
        D3DXATTRIBUTERANGE* all = new D3DXATTRIBUTERANGE[size];
        record->m_pMesh->GetAttributeTable(all, &size);
        std::memcpy(record->m_AttribTable, all, sizeof record->m_AttribTable);
        delete[] all;
        return;
    }
    record->m_pMesh->GetAttributeTable(record->m_AttribTable, &size);
}

// Reads the prepared form from the cache folder, which needs no cleaning or optimising. It returns
// false with the mesh and material pointers null and the table slot still empty, so the source
// reader can start on the same record.
bool EMeshMgr::ReadMeshFromYFile(strmesh* record, const char* path) {
    Trace("ReadMeshFromYFile");
    if (!CheckMeshName(path)) return false;
    char cache[512];
    MeshCacheFileName(path, cache, sizeof cache);
    DWORD count = 0;
    if (FAILED(D3DXLoadMeshFromXA(cache, D3DXMESH_MANAGED, g_pD3DInterface, nullptr, &record->m_pMaterialsBuffer,
                                  nullptr, &count, &record->m_pMesh)) ||
        !HasPreparedLayout(record->m_pMesh)) {
        // A file may load and still have the wrong layout, so both pointers are released here
        // whichever test failed.
        ReleaseInto(reinterpret_cast<IUnknown**>(&record->m_pMesh));
        ReleaseInto(reinterpret_cast<IUnknown**>(&record->m_pMaterialsBuffer));
        // No cache yet is no failure to report: the mesh is prepared from its ".x" file.
        if (GetFileAttributes(cache) != INVALID_FILE_ATTRIBUTES) Report("Reading mesh failed: ", cache);
        return false;
    }
    m_pTable[record->m_iId] = record;
    // The flattened name changes only backslashes, so "_nocenter" is still found in it.
    record->m_bCentred = !FindTextNoCase(cache, "_nocenter");
    record->m_dwNumMaterials = count;
    CopyMaterials(record);
    // The box and radius are not stored in the cache file; they come from the vertices or from an
    // earlier measurement of the same content.
    MeasureVertices(record);
    Trace("Before Optimize");
    ReadAttributeTable(record);
    Trace("Exiting ReadMeshFromYFile");
    return true;
}

bool EMeshMgr::ReadMeshFromXFile(strmesh* record, const char* path, bool centred) {
    const bool prefab = FindTextNoCase(path, "prefabs");
    if (!CheckMeshName(path)) return false;
    ID3DXMesh* loaded = nullptr;
    DWORD count = 0;
    const HRESULT hr = D3DXLoadMeshFromXA(path, D3DXMESH_MANAGED, g_pD3DInterface, nullptr, &record->m_pMaterialsBuffer,
                                          nullptr, &count, &loaded);
    if (FAILED(hr)) {
        char line[512];
        std::snprintf(line, sizeof line, "D3DXLoadMeshFromX %s failed", path);
        Console.Print(line);
        if (hr == D3DERR_INVALIDCALL) Console.Print("D3DERR_INVALIDCALL");
        if (hr == E_OUTOFMEMORY) Console.Print("E_OUTOFMEMORY");
        return false;
    }
    m_pTable[record->m_iId] = record;
    record->m_bCentred = centred;
    // Every failure below leaves the slot it took free again.
    auto fail = [&]() {
        m_pTable[record->m_iId] = nullptr;
        ReleaseInto(reinterpret_cast<IUnknown**>(&record->m_pMaterialsBuffer));
        return false;
    };

    ID3DXMesh* clone = nullptr;
    // The clone puts the vertices into the layout the rest of the preparation expects and that
    // HasPreparedLayout checks when the cache is read back.
    if (FAILED(loaded->CloneMesh(D3DXMESH_MANAGED, g_MeshVertexElements, g_pD3DInterface, &clone))) {
        AppendLogLine(path);
        AppendLogLine("CloneMesh failed");
        Console.Print("CloneMesh failed");
        loaded->Release();
        return fail();
    }
    loaded->Release();

    // Adjacency holds three neighbours per face, hence three entries for each.
    std::vector<DWORD> adjacency(static_cast<size_t>(clone->GetNumFaces()) * 3);
    clone->GenerateAdjacency(0.0f, adjacency.data());
    // The adjacency array is both input and output, and the cleaned mesh is a new one in
    // record->m_pMesh. The clone is therefore released on either outcome.
    if (FAILED(D3DXCleanMesh(CLEAN_TYPE, clone, adjacency.data(), &record->m_pMesh, adjacency.data(), nullptr))) {
        Console.Print("D3DXCleanMesh failed!");
        clone->Release();
        return fail();
    }
    clone->Release();

    // Zero tolerances limit the weld to components that are exactly equal, so nearby but different
    // vertices stay apart.
    const D3DXWELDEPSILONS epsilons{};
    D3DXWeldVertices(record->m_pMesh, WELD_FLAGS, &epsilons, nullptr, nullptr, nullptr, nullptr);
    // Cleaning and welding may change the faces and how they connect, so the adjacency is sized
    // and generated anew before the validity test.
    adjacency.resize(static_cast<size_t>(record->m_pMesh->GetNumFaces()) * 3);
    record->m_pMesh->GenerateAdjacency(0.0f, adjacency.data());
    if (FAILED(D3DXValidMesh(record->m_pMesh, adjacency.data(), nullptr))) {
        char line[512];
        std::snprintf(line, sizeof line, "D3DXValidMesh %s failed", path);
        Console.Print(line);
        Console.Print(record->m_szPath);
        // The fail helper releases only the material buffer, so the mesh has to go here.
        ReleaseInto(reinterpret_cast<IUnknown**>(&record->m_pMesh));
        return fail();
    }
    record->m_dwNumMaterials = count;
    // Comes after the last step that can fail, so the helper has no material array to free.
    CopyMaterials(record);

    unsigned char* vertices = nullptr;
    record->m_pMesh->LockVertexBuffer(0, reinterpret_cast<void**>(&vertices));
    const uint32_t n = record->m_pMesh->GetNumVertices(), stride = record->m_pMesh->GetNumBytesPerVertex();
    // This first pass is only for the centre; the vertices are moved below and then measured
    // again.
    ComputeVertexBox(vertices, n, stride, record->m_vBoxMin, record->m_vBoxMax);
    ComputeVertexRadius(vertices, n, stride, record->m_vSphereCentre, &record->m_fRadius);
    float centre[3];
    for (int k = 0; k < 3; ++k) centre[k] = (record->m_vBoxMin[k] + record->m_vBoxMax[k]) * 0.5f;
    bool turned = false;
    // The listed names all contain "_nocenter", so with the flag from ReadMeshFromFile a mesh is
    // either turned or centred, not both. That is why the centre may be taken from the box before
    // the turn.
    for (const char* name : kTurnedMeshes) turned = turned || StrCmpNoCase(path, name) == 0;
    for (uint32_t i = 0; i < n; ++i) {
        float* p = reinterpret_cast<float*>(vertices + static_cast<size_t>(i) * stride);
        if (turned) {
            // Both values are saved first because p[0] is overwritten before it is needed: (1,2,3)
            // becomes (-3,2,1).
            const float x = p[0], z = p[2];
            p[0] = -z;
            p[2] = x;
        }
        // Moves the middle of the box to the origin: an x range of 2 to 6 has its centre at 4 and
        // becomes -2 to 2. Meshes outside the prefabs keep their place.
        if (prefab && centred)
            for (int k = 0; k < 3; ++k) p[k] -= centre[k];
    }
    // The earlier box and radius describe the vertices before the move, so both are taken again
    // while the buffer is still locked.
    ComputeVertexBox(vertices, n, stride, record->m_vBoxMin, record->m_vBoxMax);
    ComputeVertexRadius(vertices, n, stride, record->m_vSphereCentre, &record->m_fRadius);
    record->m_pMesh->UnlockVertexBuffer();

    // Saving comes after optimising, so the cache holds the final vertex order and the tangents. A
    // failed save does not fail the load: the mesh in memory is complete.
    OptimizeMesh(record);
    SaveOptimizedMesh(record, path);
    return true;
}

void EMeshMgr::OptimizeMesh(strmesh* record) {
    void* vertices = nullptr;
    record->m_pMesh->LockVertexBuffer(0, &vertices);
    std::vector<DWORD> adjacency(static_cast<size_t>(record->m_pMesh->GetNumFaces()) * 3);
    std::vector<DWORD> sorted(adjacency.size());
    record->m_pMesh->GenerateAdjacency(0.0f, adjacency.data());
    // Sorting by attribute groups the faces of each subset and moves them, so the old adjacency no
    // longer fits. The pass returns it in the new order, and the second pass, which also arranges
    // for the vertex cache, takes that one.
    record->m_pMesh->OptimizeInplace(ATTRIBUTE_SORT, adjacency.data(), sorted.data(), nullptr, nullptr);
    record->m_pMesh->OptimizeInplace(ATTRIBUTE_SORT_AND_CACHE, sorted.data(), nullptr, nullptr, nullptr);
    record->m_pMesh->UnlockVertexBuffer();
    // The attribute sort is what creates the table, so it can be read only after the passes above.
    ReadAttributeTable(record);
    ComputeTangentFrame(record->m_iId);
}

void EMeshMgr::ComputeTangentFrame(HMESH mesh) {
    strmesh* record = GetMeshRecord(mesh);
    if (!record || !record->m_pMesh) return;
    // Works out tangents and binormals from the first texture coordinate set and writes them into
    // the existing vertices, which need room for both. A failure is reported, but the mesh is kept
    // and the load goes on.
    if (FAILED(D3DXComputeTangentFrameEx(record->m_pMesh, D3DDECLUSAGE_TEXCOORD, 0, D3DDECLUSAGE_TANGENT, 0,
                                         D3DDECLUSAGE_BINORMAL, 0, D3DX_DEFAULT, 0, D3DXTANGENT_GENERATE_IN_PLACE,
                                         nullptr, -1.01f, -0.01f, -1.01f, nullptr, nullptr)))
        Report("D3DXComputeTangentFrameEx failed: ", record->m_szPath);
    std::vector<DWORD> adjacency(static_cast<size_t>(record->m_pMesh->GetNumFaces()) * 3);
    std::vector<DWORD> sorted(adjacency.size());
    record->m_pMesh->GenerateAdjacency(0.0f, adjacency.data());
    void* vertices = nullptr;
    record->m_pMesh->LockVertexBuffer(0, &vertices);
    record->m_pMesh->OptimizeInplace(ATTRIBUTE_SORT, adjacency.data(), sorted.data(), nullptr, nullptr);
    record->m_pMesh->OptimizeInplace(ATTRIBUTE_SORT_AND_CACHE, sorted.data(), nullptr, nullptr, nullptr);
    record->m_pMesh->UnlockVertexBuffer();
}

bool EMeshMgr::SaveOptimizedMesh(strmesh* record, const char* path) {
    char cache[512];
    MeshCacheFileName(path, cache, sizeof cache);
    // Takes the materials from the loaded buffer, not from m_pMeshMaterials, whose ambient colours
    // have been replaced. The reader applies the same replacement through CopyMaterials, so both
    // ways of loading give equal materials.
    const D3DXMATERIAL* materials =
        record->m_pMaterialsBuffer ? static_cast<const D3DXMATERIAL*>(record->m_pMaterialsBuffer->GetBufferPointer())
                                   : nullptr;
    if (FAILED(D3DXSaveMeshToXA(cache, record->m_pMesh, nullptr, materials, nullptr, record->m_dwNumMaterials,
                                D3DXF_FILEFORMAT_BINARY))) {
        Report("Failed to save ", cache);
        return false;
    }
    return true;
}

// Finds the measurements for a content stamp. On a miss it returns null, or adds an empty entry
// when make is true. Every call marks the round as one with loading, and a hit or a new entry is
// stamped with the current round, which protects it from the clean-up in DeleteAllMeshes.
EMeshMgr::Measures* EMeshMgr::KeptMeasures(uint64_t stamp, bool make) {
    m_bLoadedInRound = true;
    auto it = m_Measured.find(stamp);
    if (it == m_Measured.end()) {
        if (!make) return nullptr;
        it = m_Measured.emplace(stamp, Measures{}).first;
    }
    it->second.lastRound = m_iRound;
    return &it->second;
}

void EMeshMgr::MeasureVertices(strmesh* record) {
    ID3DXMesh* mesh = record->m_pMesh;
    // The same content measured earlier gives the same box and radius, so the vertex buffer need
    // not be locked.
    if (const Measures* kept = KeptMeasures(mesh->GetContentStamp(), false)) {
        std::memcpy(record->m_vBoxMin, kept->boxMin, sizeof record->m_vBoxMin);
        std::memcpy(record->m_vBoxMax, kept->boxMax, sizeof record->m_vBoxMax);
        // ComputeVertexRadius measures from the origin, so a zero centre is what a fresh
        // measurement would give.
        std::memset(record->m_vSphereCentre, 0, sizeof record->m_vSphereCentre);
        record->m_fRadius = kept->radius;
        return;
    }
    void* vertices = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &vertices);
    const uint32_t n = mesh->GetNumVertices(), stride = mesh->GetNumBytesPerVertex();
    ComputeVertexBox(vertices, n, stride, record->m_vBoxMin, record->m_vBoxMax);
    ComputeVertexRadius(vertices, n, stride, record->m_vSphereCentre, &record->m_fRadius);
    mesh->UnlockVertexBuffer();
    // The entry is added only after measuring. Its subsetsKnown stays false until MeasureSubsets
    // has filled in the rest.
    Measures* kept = KeptMeasures(mesh->GetContentStamp(), true);
    std::memcpy(kept->boxMin, record->m_vBoxMin, sizeof kept->boxMin);
    std::memcpy(kept->boxMax, record->m_vBoxMax, sizeof kept->boxMax);
    kept->radius = record->m_fRadius;
}

void EMeshMgr::MeasureSubsets(strmesh* record) {
    ID3DXMesh* mesh = record ? record->m_pMesh : nullptr;
    if (!mesh) return;
    const uint64_t stamp = mesh->GetContentStamp();
    // The record remembers the stamp it was measured under, so further instances of the mesh
    // return at once, while a different stamp has it measured again.
    if (record->m_iMeasuredStamp == stamp) return;
    Measures* kept = KeptMeasures(stamp, false);
    // An entry made by MeasureVertices holds only the box and radius, so finding one is not
    // enough: subsetsKnown tells whether the distance and face counts are there too.
    if (kept && kept->subsetsKnown) {
        record->m_fMaxVertexDistSq = kept->maxVertexDistSq;
        std::memcpy(record->m_dwSubsetFaces, kept->subsetFaces, sizeof record->m_dwSubsetFaces);
        record->m_iMeasuredStamp = stamp;
        return;
    }
    float largest = 0.0f;
    MeasureMeshSubsets(mesh, &largest, record->m_dwSubsetFaces);
    record->m_fMaxVertexDistSq = largest;
    record->m_iMeasuredStamp = stamp;
    kept = KeptMeasures(stamp, false);
    // Only a mesh read from its cache has kept measures (its box and radius) to add these to; one
    // prepared here from its ".x" file keeps them on its record alone.
    if (!kept) return;
    kept->subsetsKnown = true;
    kept->maxVertexDistSq = largest;
    std::memcpy(kept->subsetFaces, record->m_dwSubsetFaces, sizeof kept->subsetFaces);
}

// Takes the record out of the list and clears its links, moving the head when it was first. It
// neither frees the record nor empties its table slot; the callers do that.
void EMeshMgr::Unlink(strmesh* record) {
    if (record->m_pPrev)
        record->m_pPrev->m_pNext = record->m_pNext;
    else
        m_pMeshes = record->m_pNext;
    if (record->m_pNext) record->m_pNext->m_pPrev = record->m_pPrev;
    record->m_pNext = record->m_pPrev = nullptr;
}

// Other holders are not told: an EMesh keeps plain pointers to the mesh, the material buffer and
// the record, so it must stop using them before this.
void EMeshMgr::DeleteMesh(strmesh* record) {
    if (!record) return;
    Unlink(record);
    if (record->m_pMeshMaterials) {
        delete[] record->m_pMeshMaterials;
        Debug.RemoveAllocation("m_pMeshMaterials");
    }
    ReleaseInto(reinterpret_cast<IUnknown**>(&record->m_pMesh));
    ReleaseInto(reinterpret_cast<IUnknown**>(&record->m_pMaterialsBuffer));
    // The slot is cleared only if it still holds this record, so another record stored there is
    // left alone.
    if (record->m_iId >= 0 && record->m_iId < MAX_MESHES && m_pTable[record->m_iId] == record)
        m_pTable[record->m_iId] = nullptr;
    delete record;
}

void EMeshMgr::DeleteAllMeshes() {
    while (m_pMeshes) DeleteMesh(m_pMeshes);
    D3DXEndMeshFileRound();
    // Rounds count only when measurements were asked for since the last call, so repeated calls
    // with nothing loaded do not age the kept ones.
    if (!m_bLoadedInRound) return;
    m_bLoadedInRound = false;
    ++m_iRound;
    // Entries survive four further rounds without use: one last used in round 5 is still there
    // when the counter reaches 9 and goes at 10.
    std::erase_if(m_Measured, [&](const auto& kept) { return kept.second.lastRound + 4 < m_iRound; });
}

// Meshes go first, then the kept mesh files. The measurements are dropped whatever their age.
void EMeshMgr::Release() {
    DeleteAllMeshes();
    D3DXReleaseMeshFiles();
    m_Measured.clear();
}
