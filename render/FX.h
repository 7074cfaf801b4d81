#pragma once
// Particle effects.

class CFX {
public:
    virtual ~CFX() = default;
    void UpdateSprites() {}
    void Update() {}
    void Render() {}
    void OnEnterWorld() {}
    void OnExitWorld() {}
};

extern CFX FX;
