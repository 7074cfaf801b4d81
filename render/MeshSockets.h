#pragma once
// The named sockets of meshes. No socket file is read yet, so no mesh has a socket.
#include "core/CallRecord.h"
#include "platform/d3dx/D3DXMath.h"

class EObject;
typedef EObject* HOBJECT;

class EMeshSocketsMgr {
public:
    virtual ~EMeshSocketsMgr() = default;
    int Init() {
        RecordCall("MeshSocketsMgr.Init");
        return 0;
    }
    bool GetSocketWorldPos(HOBJECT, const char*, D3DXVECTOR3*) { return false; }
    bool GetSocketDV(HOBJECT, const char*, D3DXVECTOR3*) { return false; }
};

extern EMeshSocketsMgr MeshSocketsMgr;
