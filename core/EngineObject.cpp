#include "core/EngineObject.h"

#include "core/BezierMgr.h"
#include "core/Camera.h"
#include "core/Engine.h"
#include "core/Settings.h"
#include "render/DepthMgr.h"
#include "render/Renderer.h"

void EEngineObject::SetSectorHidden(int32_t sector, bool hidden) {
    for (EObject& o : Engine.m_Objects) {
        if (!o.m_bUsed || o.m_iSector != sector) continue;
        o.m_bSectorHidden = hidden;
        const bool light = o.m_iType == OT_LIGHT || o.m_iType == OT_PROJECTOR;
        if (hidden && light && o.m_bHasDepthMap) DepthMgr.ReleaseDepthTexture(o.m_iDepthMap);
    }
}

void EEngineObject::Update() {
    if (Settings.UpdateObjects && Settings.UpdateBezier) BezierMgr.UpdateMovingObjects();
    float eye[3];
    Camera.GetPosition(eye);
    const D3DXVECTOR3 camera(eye[0], eye[1], eye[2]);
    for (EObject& o : Engine.m_Objects) {
        if (!o.m_bUsed) continue;
        o.m_bVisible = (o.m_dwFlags & OBJECT_FLAG_VISIBLE) && !o.m_bSectorHidden;
        const D3DXVECTOR3 d = o.m_vPosition - camera;
        o.m_fDistanceToCamera = D3DXVec3Length(&d);
        // Visible meshes are lit by the sky lights: their pass runs this frame.
        if (o.m_bVisible && o.m_iType == OT_MESH) Renderer.m_bHasSkyLitMeshes = 1;
        if (o.m_bVisible && o.m_iType == OT_SKINMESH) Renderer.m_bHasSkyLitSkinMeshes = 1;
    }
}
