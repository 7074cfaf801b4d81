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
    // No depth texture is granted yet, so there is none to take back.
    void ReleaseDepthTexture(int) {}
};

extern EDepthMgr DepthMgr;
