#pragma once
// The inertia tensors of the meshes the engine's own rigid bodies are built from: computed once per
// mesh file by sampling its volume, cached as text files with the table that welds the mesh's duplicate
// vertices, and loaded again at every world entry.
#include <cstddef>
#include <cstdint>

#include "core/ObjectHandle.h"

const int MAX_FILES_WITH_PARAMETERS = 200;
const int INERTIA_MESH_NAME_SIZE = 256;
// The most vertices a collision copy with 16-bit indices can address; a file's larger count is refused.
const uint32_t MAX_INERTIA_VERTICES = 65536;

extern const char* const kRigidBodyParametersFolder;

struct InertiaTensorRecord {
    char szMeshFileName[INERTIA_MESH_NAME_SIZE] = {};
    double Ibody[3][3] = {};
    double Ibodyinv[3][3] = {};
    uint32_t dwOldVertices = 0;
    int32_t* pMapOldToNew = nullptr;
    uint32_t dwNewVertices = 0;
    int32_t* pMapNewToOld = nullptr;
};

class ERigidBodyParametersMgr {
public:
    ERigidBodyParametersMgr() = default;
    virtual ~ERigidBodyParametersMgr();

    int Init();
    bool LoadFile(const char* path);
    void Clear();
    bool FindTensor(const char* meshFileName, InertiaTensorRecord** out);
    bool GetTensor(const char* meshFileName, double* ibody9, double* ibodyinv9);
    void SaveFile(HOBJECT object);
    // Inertia tensor about the origin for a mass of 1, from the object's world-space collision copy.
    static void ComputeInertiaTensor(HOBJECT object, double out[3][3]);

    uint32_t GetCount() const { return m_dwCount; }
    const InertiaTensorRecord* GetRecord(uint32_t i) const { return i < m_dwCount ? &m_Records[i] : nullptr; }

private:
    InertiaTensorRecord* Search(const char* meshFileName);

    uint32_t m_dwCount = 0;
    InertiaTensorRecord m_Records[MAX_FILES_WITH_PARAMETERS];
};

// The cache file of a mesh: folder + '\' + the mesh name with '\' turned into '_', cut at its first '.',
// + ".txt". `out` holds `size` bytes.
void InertiaTensorFileName(const char* meshFileName, char* out, size_t size);
// Adjugate over determinant; a determinant of exactly 0 gives all zeros.
void Invert3x3(const double m[3][3], double out[3][3]);
// Builds a temporary object for the mesh, at the origin unrotated and unscaled, and writes its file.
void ComputeAndSaveInertiaTensor(const char* meshFileName);

extern ERigidBodyParametersMgr RigidBodyParametersMgr;
