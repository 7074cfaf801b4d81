#pragma once
// Shared meshes, looked up by file name.

class EMeshMgr {
public:
    virtual ~EMeshMgr() = default;
    void DeleteAllMeshes() {}
    void Release() {}
};

extern EMeshMgr MeshMgr;
