#pragma once
// The in-race display: gauges, texts, pop-ups and the countdown (drawn once the display is built).
class CPanel {
public:
    virtual ~CPanel() = default;
    void OnEnterWorld() {}
    void OnExitWorld() {}
    void Update() {}
    void Render() {}
};

extern CPanel Panel;
