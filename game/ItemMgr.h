#pragma once
// The power-ups along the route (laid out once power-ups are built).
class CItemMgr {
public:
    virtual ~CItemMgr() = default;
    void OnEnterWorld() {}
    void OnExitWorld() {}
    void Update() {}
};

extern CItemMgr ItemMgr;
