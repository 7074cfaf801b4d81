// TEMPORARY until the object table lands (not committed).
#include "core/Engine.h"
void EEngine::ForceCameraToLook(HOBJECT from, HOBJECT at) { m_hForcedCameraFrom = from; m_hForcedCameraAt = at; }
void EEngine::ApplyForcedCamera() {}
void EEngine::DeletePendingObjects() {}
