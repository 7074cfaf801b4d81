#pragma once
// The visibility blockers of a world: invisible quads (mesh objects of "visibility_blocker.x") that
// hide what lies behind them, kept as two world-space triangles each.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "platform/d3dx/D3DXMath.h"

const int MAX_VISIBILITY_BLOCKERS = 50;

struct VisBlocker {
    bool bUsed = false;
    HOBJECT hObject = nullptr;
    // Triangle 1 A, B, C, then triangle 2 A, B, C.
    D3DXVECTOR3 vTriangles[6];
};

class EVisBlockers {
public:
    virtual ~EVisBlockers() = default;
    void Clear();
    // Copies the blocker mesh's first two faces in world space; false when the table is full.
    bool AddBlocker(HOBJECT object);
    bool IsSegmentBlocked(const D3DXVECTOR3* from, const D3DXVECTOR3* to) const;
    // Hidden when every segment from the viewpoint to the object's 8 box corners and its position
    // crosses a blocker.
    bool IsMeshHidden(const D3DXVECTOR3* viewpoint, HOBJECT object) const;
    bool IsSkinMeshHidden(const D3DXVECTOR3* viewpoint, HOBJECT object) const;

    VisBlocker m_Blockers[MAX_VISIBILITY_BLOCKERS];
    int32_t m_iCount = 0;

private:
    bool AllBlocked(const D3DXVECTOR3& viewpoint, const D3DXVECTOR3 targets[9]) const;
};

extern EVisBlockers VisBlockers;
