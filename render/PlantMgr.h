#pragma once
// Grass and trees.

class EPlantMgr {
public:
    virtual ~EPlantMgr() = default;
    void OnLostDevice() {}
    void OnResetDevice() {}
    void Update() {}
    void Render() {}
    void OnEnterWorld() {}
    void OnExitWorld() {}
    void CreatePlants() {}
};

extern EPlantMgr PlantMgr;
