#pragma once
// The power-ups along the route (laid out once power-ups are built).
class CItemMgr {
public:
    virtual ~CItemMgr() = default;
    void OnEnterWorld() {}
    void OnExitWorld() {}
    void Update() {}
    // Packages laid out and picked up in this world, read by the achievements.
    int m_iPackages = 0;
    int m_iPackagesTaken = 0;
};

extern CItemMgr ItemMgr;
