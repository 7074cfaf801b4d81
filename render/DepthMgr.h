#pragma once
// Default-pool resources released and restored around a device reset.

class EDepthMgr {
public:
    virtual ~EDepthMgr() = default;
    void OnLostDevice() {}
    void OnResetDevice() {}
};

extern EDepthMgr DepthMgr;
