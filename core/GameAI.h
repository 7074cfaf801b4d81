#pragma once
// The script variables and level scripts. Until they are built: no variable is ever set, and a
// named script action runs nothing.
class EObject;
typedef EObject* HOBJECT;

class CGameAI {
public:
    virtual ~CGameAI() = default;
    bool IsVariableSet(const char*, HOBJECT*) { return false; }
    bool GetVariable(const char*) { return false; }
    void SetVariable(const char*, HOBJECT) {}
    void UnsetVariable(const char*, HOBJECT) {}
    void RunScriptActionByName(const char*) {}
};

extern CGameAI GameAI;
