#pragma once
// The in-race display: gauges, texts, pop-ups and the countdown (drawn once the display is built).
#include "platform/d3dx/D3DXMath.h"

class CPanel {
public:
    virtual ~CPanel() = default;
    void OnEnterWorld() {}
    void OnExitWorld() {}
    void Update() {}
    void Render() {}
    // A score icon that rises from a world point (shown once the display is built).
    void AddScorePopup(const char*, const D3DXVECTOR3&) {}
};

extern CPanel Panel;
