#pragma once
// Particle effects.

class CFX {
public:
    virtual ~CFX() = default;
    void UpdateSprites() {}
};

extern CFX FX;
