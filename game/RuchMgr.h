#pragma once
// The traffic: civilian cars, police and opponent trucks in eight vehicle slots (spawned once the
// traffic is built; until then spawning only marks the race's traffic as placed).
class CRuchMgr {
public:
    virtual ~CRuchMgr() = default;
    void OnEnterWorld() { m_bSpawned = false; }
    void SpawnVehicles() { m_bSpawned = true; }

    bool m_bSpawned = false;
    bool m_bPoliceArrest = false;
};

extern CRuchMgr RuchMgr;
