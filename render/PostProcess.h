#pragma once
// Default-pool resources released and restored around a device reset.

class EPostProcess {
public:
    virtual ~EPostProcess() = default;
    void OnLostDevice() {}
    void OnResetDevice() {}
};

extern EPostProcess PostProcess;
