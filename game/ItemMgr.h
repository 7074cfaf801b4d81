#pragma once
// The power-ups: laid along the player's route at the start placement (and, in the time mode,
// packages of time and money), spun every frame and given to the player's truck when it drives
// through one.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "platform/d3dx/D3DXMath.h"

typedef int32_t ItemType;
enum {
    ITEM_NITRO = 0,
    ITEM_SHIELD = 1,
    ITEM_REPAIR = 2,
    ITEM_TIME = 3,
    ITEM_SLOW_MOTION = 4,
    ITEM_GRIP_PLUS = 5,
    ITEM_GRIP_MINUS = 6,
    ITEM_SLOW_DOWN = 7,
    ITEM_SURPRISE = 8,
    ITEM_PACKAGE = 9,
};

const int MAX_ITEMS = 512;

struct strItem {
    uint8_t m_bUsed = 0;
    int32_t m_iIndex = 0;
    HOBJECT m_hItem = nullptr;
    D3DXVECTOR3 m_vPosition{0, 0, 0};
    EOrientation m_Orientation;
    int32_t m_iType = 0;
};

class CItemMgr {
public:
    virtual ~CItemMgr() = default;

    void OnEnterWorld();
    void OnExitWorld();
    void SpawnAlongRoute();
    void Update();
    void Render() {}
    strItem* AddItem(int32_t type, const D3DXVECTOR3& position, const EOrientation& orientation);
    void RemoveItem(int slot);
    void ApplyItem(strItem& item);
    // The effect of a power-up on the player's truck, the race clock and the profile.
    void ApplyEffect(int32_t type);

    // The model of a type (a negative one as the nitro, one beyond the package as the surprise) and
    // its pop-up icon (none for the surprise and types out of range).
    static const char* ModelOf(int32_t type);
    static const char* IconOf(int32_t type);

    float m_fDt = 0.0f;
    strItem m_Items[MAX_ITEMS];
    // Packages laid and picked up in this world; the achievements read them.
    int32_t m_iPackages = 0;
    int32_t m_iPackagesTaken = 0;
};

extern CItemMgr ItemMgr;
