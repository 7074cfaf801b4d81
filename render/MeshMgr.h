#pragma once
// Shared meshes: each ".x" file loaded once, prepared for the shader passes (one 56-byte vertex
// layout, cleaned, welded, validated, recentred, attribute-sorted, tangent frame) and cached in
// "!opt"; engine objects cache a pointer to the record of their shared mesh.
#include <cstdint>
#include <unordered_map>

#include "platform/d3dx/D3DXMesh.h"
#include "render/RenderHandles.h"

const int MAX_MESHES = 1024;
const int MAX_MESH_SUBSETS = 256;
const int MESH_ATTRIBUTE_TABLE_SIZE = 268;
const int MESH_PATH_SIZE = 256;

// One shared mesh, kept in the manager's list and table.
struct strmesh {
    strmesh();
    ~strmesh();

    int32_t m_iId = {};
    char m_szPath[MESH_PATH_SIZE] = {};
    uint8_t m_bCentred = {};
    ID3DXMesh* m_pMesh = {};
    D3DXATTRIBUTERANGE m_AttribTable[MESH_ATTRIBUTE_TABLE_SIZE] = {};
    ID3DXBuffer* m_pMaterialsBuffer = {};
    uint32_t m_dwNumMaterials = {};
    D3DMATERIAL9* m_pMeshMaterials = {};
    float m_vBoxMin[3] = {};
    float m_vBoxMax[3] = {};
    float m_vSphereCentre[3] = {};
    float m_fRadius = {};
    strmesh* m_pNext = {};
    strmesh* m_pPrev = {};
    // What every instance measures from the shared buffers (farthest vertex used by a face, faces of
    // each subset), kept while the mesh's content stamp is the one they were measured at; 0: never.
    uint64_t m_iMeasuredStamp = {};
    float m_fMaxVertexDistSq = {};
    DWORD m_dwSubsetFaces[MAX_MESH_SUBSETS] = {};
};

class EMeshMgr {
public:
    using strmesh = ::strmesh;

    EMeshMgr();
    virtual ~EMeshMgr() = default;
    // Makes the cache folder "!opt" when it is missing.
    void Init();
    HMESH AddMesh(const char* path);
    strmesh* FindMesh(const char* path) const;
    strmesh* GetMeshRecord(HMESH mesh) const;
    ID3DXMesh* GetMesh(HMESH mesh) const;
    void DeleteMesh(strmesh* record);
    // Between worlds: what the meshes were read from stays in the platform layer for a world or two.
    void DeleteAllMeshes();
    void Release();

    bool ReadMeshFromFile(strmesh* record, const char* path);
    bool ReadMeshFromYFile(strmesh* record, const char* path);
    bool ReadMeshFromXFile(strmesh* record, const char* path, bool centred);
    void OptimizeMesh(strmesh* record);
    void ComputeTangentFrame(HMESH mesh);
    bool SaveOptimizedMesh(strmesh* record, const char* path);
    // The record's m_fMaxVertexDistSq and m_dwSubsetFaces for what its mesh holds now.
    void MeasureSubsets(strmesh* record);

private:
    void Unlink(strmesh* record);
    void CopyMaterials(strmesh* record);
    void ReadAttributeTable(strmesh* record);
    // Box and radius of all the record's vertices.
    void MeasureVertices(strmesh* record);

    // What was measured from a mesh's buffers, by the mesh's content stamp. A world entered again
    // reads the same cache files, whose meshes share the stamps of the platform's kept copies, so
    // their vertices need not be walked again. Kept for the last four rounds (DeleteAllMeshes) that
    // loaded a mesh, like the platform's copies.
    struct Measures {
        float boxMin[3], boxMax[3], radius;
        bool subsetsKnown;
        float maxVertexDistSq;
        DWORD subsetFaces[MAX_MESH_SUBSETS];
        unsigned lastRound;
    };
    Measures* KeptMeasures(uint64_t stamp, bool make);

    strmesh* m_pMeshes;
    strmesh* m_pTable[MAX_MESHES];
    std::unordered_map<uint64_t, Measures> m_Measured;
    unsigned m_iRound = 0;
    bool m_bLoadedInRound = false;
};

// The cache file of a mesh path: "!opt\" + the path with its backslashes turned into '_' + "vx.x".
void MeshCacheFileName(const char* path, char* out, size_t size);
void ComputeVertexBox(const void* vertices, uint32_t count, uint32_t stride, float* min, float* max);
void ComputeVertexRadius(const void* vertices, uint32_t count, uint32_t stride, float* centre, float* radius);
// The largest squared length of a vertex position a face uses, and the faces of each subset (256).
void MeasureMeshSubsets(ID3DXMesh* mesh, float* largest, DWORD* subsetFaces);

extern EMeshMgr MeshMgr;
