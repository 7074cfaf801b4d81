#pragma once
// Default-pool resources released and restored around a device reset.

class ESkyProjector {
public:
    virtual ~ESkyProjector() = default;
    void OnLostDevice() {}
    void OnResetDevice() {}
};

extern ESkyProjector SkyProjector;
