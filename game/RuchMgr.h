#pragma once
// The traffic: civilian cars, police and opponent trucks in eight vehicle slots (spawned once the
// traffic is built; until then spawning only marks the race's traffic as placed).
#include <cstddef>
#include <cstdio>

#include "core/Orientation.h"
#include "platform/d3dx/D3DXMath.h"

class CRuchMgr {
public:
    virtual ~CRuchMgr() = default;
    void OnEnterWorld() {
        m_bSpawned = false;
        m_bRaceStarted = m_bRaceEnded = m_bPoliceArrest = false;
        m_iPlayerPlace = 0;
    }
    void SpawnVehicles() { m_bSpawned = true; }
    void Reset() {}
    void Free() {}
    void Update() {}
    // Where an overturned or reset truck is put back; false leaves the placement to the player.
    bool GetRespawnPlacement(D3DXVECTOR3*, EOrientation*) { return false; }
    void AddImpactSparks(const D3DXVECTOR3*, bool) {}
    // A race time as the display and the results show it: minutes, seconds and hundredths.
    static void FormatTime(float seconds, char* out, size_t size) {
        if (!(seconds >= 0.0f)) seconds = 0.0f;
        if (seconds > 35999.0f) seconds = 35999.0f;
        const int hundredths = static_cast<int>(seconds * 100.0f + 0.5f);
        std::snprintf(out, size, "%d:%02d.%02d", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
    }

    bool m_bSpawned = false;
    bool m_bPoliceArrest = false;
    bool m_bRaceStarted = false;
    bool m_bRaceEnded = false;
    // The player's finishing place in a race with opponents (1 = first), 0 while none.
    int m_iPlayerPlace = 0;
};

extern CRuchMgr RuchMgr;
