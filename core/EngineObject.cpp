#include "core/EngineObject.h"

#include "core/Engine.h"
#include "render/DepthMgr.h"

void EEngineObject::SetSectorHidden(int32_t sector, bool hidden) {
    for (EObject& o : Engine.m_Objects) {
        if (!o.m_bUsed || o.m_iSector != sector) continue;
        o.m_bSectorHidden = hidden;
        const bool light = o.m_iType == OT_LIGHT || o.m_iType == OT_PROJECTOR;
        if (hidden && light && o.m_bHasDepthMap) DepthMgr.ReleaseDepthTexture(o.m_iDepthMap);
    }
}
