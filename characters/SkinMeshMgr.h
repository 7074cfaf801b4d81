#pragma once
// The shared skinned models and the common animations. Nothing is shared yet.
#include "core/CallRecord.h"

class ESkinMeshMgr {
public:
    virtual ~ESkinMeshMgr() = default;
    void Init() { RecordCall("SkinMeshMgr.Init"); }
    void Destroy() { RecordCall("SkinMeshMgr.Destroy"); }
};

extern ESkinMeshMgr SkinMeshMgr;
