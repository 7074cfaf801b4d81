#pragma once
// Shared meshes, looked up by file name. Engine objects cache a pointer to the record of their
// shared mesh.

class EMeshMgr {
public:
    struct strmesh;

    virtual ~EMeshMgr() = default;
    void DeleteAllMeshes() {}
    void Release() {}
};

extern EMeshMgr MeshMgr;
