#pragma once
// Depth maps of shadow-casting lights.

class EDepthMgr {
public:
    virtual ~EDepthMgr() = default;
    void OnLostDevice() {}
    void OnResetDevice() {}
    void Update() {}
    void OnEnterWorld() {}
    void OnExitWorld() {}
};

extern EDepthMgr DepthMgr;
