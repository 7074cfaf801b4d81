#pragma once
// The visibility blockers of a world: quads that hide what lies behind them. No blocker is taken
// yet, so nothing is hidden.
#include "core/CallRecord.h"
#include "core/ObjectHandle.h"
#include "platform/d3dx/D3DXMath.h"

class EVisBlockers {
public:
    virtual ~EVisBlockers() = default;
    void Clear() { RecordCall("VisBlockers.Clear"); }
    // Takes a blocker mesh; false when refused (no blocker is taken until the blockers are built).
    bool AddBlocker(HOBJECT) { return false; }
    // With no blocker taken nothing is blocked or hidden.
    bool IsSegmentBlocked(const D3DXVECTOR3*, const D3DXVECTOR3*) { return false; }
    bool IsMeshHidden(const D3DXVECTOR3*, HOBJECT) { return false; }
    bool IsSkinMeshHidden(const D3DXVECTOR3*, HOBJECT) { return false; }
};

extern EVisBlockers VisBlockers;
