#pragma once
// The visibility blockers of a world: quads that hide what lies behind them. No blocker is taken
// yet, so nothing is hidden.
class EVisBlockers {
public:
    virtual ~EVisBlockers() = default;
    void Clear() {}
};

extern EVisBlockers VisBlockers;
