#pragma once
// The visibility blockers of a world: quads that hide what lies behind them. No blocker is taken
// yet, so nothing is hidden.
#include "core/CallRecord.h"

class EObject;
typedef EObject* HOBJECT;

class EVisBlockers {
public:
    virtual ~EVisBlockers() = default;
    void Clear() { RecordCall("VisBlockers.Clear"); }
    // Takes a blocker mesh; false when refused (no blocker is taken until the blockers are built).
    bool AddBlocker(HOBJECT) { return false; }
};

extern EVisBlockers VisBlockers;
