#pragma once
// The shared meshes. Only the record type is named so far: engine objects cache a pointer to the
// geometry of their shared mesh.

class EMeshMgr {
public:
    struct strmesh;
    virtual ~EMeshMgr() = default;
};
