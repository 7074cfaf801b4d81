#pragma once
// Default-pool resources released and restored around a device reset.

class EPlantMgr {
public:
    virtual ~EPlantMgr() = default;
    void OnLostDevice() {}
    void OnResetDevice() {}
};

extern EPlantMgr PlantMgr;
