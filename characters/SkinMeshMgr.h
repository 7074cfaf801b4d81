#pragma once
// The shared skinned models and the common animations. Nothing is shared yet.

class ESkinMeshMgr {
public:
    virtual ~ESkinMeshMgr() = default;
    void Init() {}
    void Destroy() {}
};

extern ESkinMeshMgr SkinMeshMgr;
