#pragma once
// The per-object logic run once per engine frame.

class EEngineObject {
public:
    virtual ~EEngineObject() = default;
    void Update() {}
    void OnEnterWorld() {}
    void OnExitWorld() {}
};

extern EEngineObject EngineObject;
