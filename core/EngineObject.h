#pragma once
#include <cstdint>

#include "core/ObjectHandle.h"

// The per-object logic run once per engine frame. So far only what the camera and the object table
// use of it: the camera roll of camera positioning and the moved-object notice.
class EEngineObject {
public:
    virtual ~EEngineObject() = default;
    // Until the per-object logic is built: every shown object outside a hidden sector is visible,
    // and its distance to the camera is kept.
    void Update();
    void OnEnterWorld() {}
    void OnExitWorld() {}
    // The light lists of a moved object are rebuilt by the light logic; nothing else reacts yet.
    void OnObjectMoved(HOBJECT) {}
    // An object's action (triggers and actions come with the per-object logic).
    void RunAction(HOBJECT, bool) {}
    // Kills an object (deaths and replacements come with the per-object logic).
    void HandleDeath(HOBJECT) {}
    // Hides or shows every object of a sector; a hidden light gives back its depth texture.
    void SetSectorHidden(int32_t sector, bool hidden);
    // The shading constants of the lit objects come with the per-object shading.
    void PrepareMeshLighting() {}

    float m_fCameraRoll = 0.0f;
};

extern EEngineObject EngineObject;
