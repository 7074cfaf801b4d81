#pragma once
// The bezier paths of a world. No path is loaded yet, so no node is ever found.
class EObject;
typedef EObject* HOBJECT;

struct BezierNode;

class EBezierMgr {
public:
    virtual ~EBezierMgr() = default;
    BezierNode* FindNode(const char*) { return nullptr; }
    void OnReachNode(HOBJECT, BezierNode*) {}
};

extern EBezierMgr BezierMgr;
