#pragma once
// The per-object logic run once per engine frame. So far only what the camera and the object table
// use of it: the camera roll of camera positioning and the moved-object notice.
class EObject;
typedef EObject* HOBJECT;

class EEngineObject {
public:
    virtual ~EEngineObject() = default;
    void Update() {}
    void OnEnterWorld() {}
    void OnExitWorld() {}
    // The light lists of a moved object are rebuilt by the light logic; nothing else reacts yet.
    void OnObjectMoved(HOBJECT) {}
    // The shading constants of the lit objects come with the per-object shading.
    void PrepareMeshLighting() {}
    // An object's action (triggers and actions come with the per-object logic).
    void RunAction(HOBJECT, bool) {}
    // Kills an object (deaths and replacements come with the per-object logic).
    void HandleDeath(HOBJECT) {}

    float m_fCameraRoll = 0.0f;
};

extern EEngineObject EngineObject;
