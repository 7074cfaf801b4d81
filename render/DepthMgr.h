#pragma once
// Default-pool resources released and restored around a device reset, and the depth textures
// granted to shadow-casting lights.

class EDepthMgr {
public:
    virtual ~EDepthMgr() = default;
    void OnLostDevice() {}
    void OnResetDevice() {}
    // No depth texture is granted yet, so there is none to take back.
    void ReleaseDepthTexture(int) {}
};

extern EDepthMgr DepthMgr;
