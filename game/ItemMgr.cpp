/*
 * Lays pickups along the race route, spins them while they wait and applies their effect when the
 * truck touches them. SpawnAlongRoute walks the route by distance and fills slots of the fixed
 * m_Items array through AddItem, which also asks the engine for the visible object. Update turns
 * the used items and hands them to ApplyItem, which tests for contact, runs ApplyEffect and frees
 * the slot. GameMode decides whether packages are laid, and the player's route fields must be set
 * before spawning, since the walk starts at the player's route distance.
 */
#include "game/ItemMgr.h"

#include <algorithm>
#include <cstdlib>

#include "core/BezierMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "game/GameOptions.h"
#include "game/Panel.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "physics/IntersectSegment.h"
#include "physics/PhysXEngineMgr.h"

namespace {

const uint32_t kItemFlags = 0x81;
const uint32_t kItemFlags2 = 0x38000000;

const double kFirstGap = 160.0, kGapSpread = 160.0;
const double kPackageGap = 4.0;
// Packages stop this far short of the route point nearest the finish.
const double kPackagesEndBeforeFinish = 80.0;
const float kItemAboveGround = 1.5f;
const float kPackageAboveGround = 0.5f;
const float kPackageSideOffset = 2.0f;
// The route runs on the road's surface: the probe starts a little above it so the road is hit.
const float kProbeAbove = 1.0f;
// Ground deeper than this below a route point is not found, and the point then keeps the route's
// height.
const float kProbeDepth = 64.0f;

const float kPickupCameraDistance = 10.0f;
const float kSpinRate = 2.0f;
const float kTimerLength = 10.0f;
const float kNitroAmount = 0.5f;
const float kRepairAmount = 0.5f;
const float kTimeBonus = 10.0f;
const float kPackageTime = 5.0f;
const int32_t kPackageMoney = 50;
// A surprise draws from rows 0 to 7 of kTypes, so it cannot turn into row 8, treat.x, or row 9,
// the package.
const int kSurpriseTypes = 8;

// Indexed by item type, so the rows must stay in the order of the type values. A null icon means
// no popup.
const struct {
    const char* model;
    const char* icon;
} kTypes[] = {
    {"prefabs\\powerups\\nitro.x", "ico_pwrup_nitro.tga"},
    {"prefabs\\powerups\\shield.x", "ico_pwrup_tarcza.tga"},
    {"prefabs\\powerups\\repair.x", "ico_pwrup_naprawa.tga"},
    {"prefabs\\powerups\\time.x", "ico_pwrup_czasplus.tga"},
    {"prefabs\\powerups\\slow_motion.x", "ico_pwrup_slowmotion.tga"},
    {"prefabs\\powerups\\przycz_plus.x", "ico_pwrup_przyczepnoscplus.tga"},
    {"prefabs\\powerups\\przycz_minus.x", "ico_pwrup_przyczepnoscminus.tga"},
    {"prefabs\\powerups\\slow_down.x", "ico_pwrup_spowolnienie.tga"},
    {"prefabs\\powerups\\treat.x", nullptr},
    {"prefabs\\obiekty\\paczka.x", "ico_pkty_050.tga"},
};

// A route point put on the ground below it and raised.
D3DXVECTOR3 GroundPoint(D3DXVECTOR3 point, float above) {
    // For a route point at height 10 the probe runs from 11 down to -54. A hit at 9.8 with a raise
    // of 1.5 gives 11.3; a miss gives 11.5.
    D3DXVECTOR3 from = point + D3DXVECTOR3(0, kProbeAbove, 0), to = point - D3DXVECTOR3(0, kProbeDepth, 0);
    strIntersectQuery query;
    query.m_pStart = &from;
    query.m_pEnd = &to;
    query.m_pFilter = IntersectFilterGround;
    query.m_pUserData = Player.m_hTruck;
    strIntersectResult hit;
    if (IntersectSegment.Intersect(&query, &hit) && hit.m_bHit) point = hit.m_vPoint;
    return point + D3DXVECTOR3(0, above, 0);
}

}

// An out-of-range type still yields a model: nitro below the range, the surprise above it.
const char* CItemMgr::ModelOf(int32_t type) {
    if (type < 0) type = ITEM_NITRO;
    if (type > ITEM_PACKAGE) type = ITEM_SURPRISE;
    return kTypes[type].model;
}

const char* CItemMgr::IconOf(int32_t type) {
    if (type < 0 || type > ITEM_PACKAGE) return nullptr;
    return kTypes[type].icon;
}

void CItemMgr::OnEnterWorld() { m_iPackages = m_iPackagesTaken = 0; }

void CItemMgr::OnExitWorld() {
    for (int i = 0; i < MAX_ITEMS; ++i)
        if (m_Items[i].m_bUsed) RemoveItem(i);
}

// Takes the first free slot and returns a pointer into m_Items, or null when all slots are used.
// An item whose object could not be made keeps its slot, and ApplyItem passes over it.
strItem* CItemMgr::AddItem(int32_t type, const D3DXVECTOR3& position, const EOrientation& orientation) {
    int slot = 0;
    while (slot < MAX_ITEMS && m_Items[slot].m_bUsed) ++slot;
    if (slot >= MAX_ITEMS) {
        Console.Print("MAX_ITEMS exceeded!");
        return nullptr;
    }
    strItem& item = m_Items[slot];
    item = strItem{};
    item.m_bUsed = 1;
    item.m_iType = type;
    // ApplyItem hands this number to RemoveItem, so no search for the slot is needed.
    item.m_iIndex = slot;
    EObjectDesc desc;
    desc.Reset();
    BoundedCopy(desc.szFileName, sizeof desc.szFileName, ModelOf(type));
    desc.dwFlags = kItemFlags;
    desc.dwFlags2 = kItemFlags2;
    desc.vPosition = position;
    desc.Orientation = orientation;
    item.m_hItem = Engine.AddObject(&desc);
    if (item.m_hItem) item.m_hItem->m_bPickup = 1;
    item.m_vPosition = position;
    item.m_Orientation = orientation;
    return &item;
}

void CItemMgr::RemoveItem(int slot) {
    if (slot < 0 || slot >= MAX_ITEMS) return;
    Engine.DeleteObject(m_Items[slot].m_hItem);
    m_Items[slot] = strItem{};
}

void CItemMgr::SpawnAlongRoute() {
    const char* route = Player.m_szRoute;
    const double length = Player.m_dRouteLength;
    // Shared by both loops, so items and packages together take at most MAX_ITEMS rounds.
    int rounds = 0;
    // From route distance 0, a random draw of 40 puts the first item at 200.
    double s = Player.m_dRouteDistance + kFirstGap + RandomFloat(static_cast<float>(kGapSpread));
    for (; rounds < MAX_ITEMS && s <= length; ++rounds) {
        D3DXVECTOR3 p(0, 0, 0), d(0, 0, 1);
        BezierMgr.GetPointAtDistance(route, s, &p, &d);
        const EOrientation orientation(&d.x);
        p = GroundPoint(p, kItemAboveGround);
        // Gives 0 to 8, which leaves out the package in row 9.
        int32_t type = std::rand() % 9;
        // Extra time has no effect outside the time mode, so a shield stands in and two of the
        // nine draws give a shield.
        if (GameMode != GAME_MODE_TIME && type == ITEM_TIME) type = ITEM_SHIELD;
        AddItem(type, p, orientation);
        s += kFirstGap + RandomFloat(static_cast<float>(kGapSpread));
    }
    if (GameMode != GAME_MODE_TIME) return;
    m_iPackages = m_iPackagesTaken = 0;
    D3DXVECTOR3 finish(0, 0, 0);
    if (Player.m_hEndMarker)
        finish = Player.m_hEndMarker->m_vPosition;
    else
        Console.Print("Brak EndMarker!");
    D3DXVECTOR3 nearest;
    double end = 0.0;
    // Turns the finish position into a distance along the route, comparable with s. A finish at
    // 3000 ends the packages at 2920.
    BezierMgr.FindNearestPoint(route, &finish, &nearest, &end);
    end -= kPackagesEndBeforeFinish;
    s = Player.m_dRouteDistance + kFirstGap + RandomFloat(static_cast<float>(kGapSpread));
    for (; rounds < MAX_ITEMS && s <= length && s <= end; ++rounds) {
        D3DXVECTOR3 p(0, 0, 0), d(0, 0, 1);
        BezierMgr.GetPointAtDistance(route, s, &p, &d);
        const EOrientation orientation(&d.x);
        const D3DXVECTOR3 side(orientation.m_vSide[0], orientation.m_vSide[1], orientation.m_vSide[2]);
        // The sideways shift comes before the ground probe, so the height is taken where the
        // package will stand.
        p += side * ((std::rand() & 1) ? kPackageSideOffset : -kPackageSideOffset);
        p = GroundPoint(p, kPackageAboveGround);
        AddItem(ITEM_PACKAGE, p, orientation);
        ++m_iPackages;
        s += kPackageGap + RandomFloat(static_cast<float>(kGapSpread));
    }
}

void CItemMgr::Update() {
    Trace("CItemMgr::Update");
    m_fDt = Engine.m_fFrameTime;
    const float up[3] = {0.0f, 1.0f, 0.0f};
    for (strItem& item : m_Items) {
        if (!item.m_bUsed) continue;
        item.m_Orientation.RotateAxis(up, kSpinRate * m_fDt);
        Engine.SetOrientation(item.m_hItem, &item.m_Orientation);
        // May clear this very slot. The walk is over a fixed array, so removal does not disturb
        // it.
        ApplyItem(item);
    }
    Trace("CItemMgr::Update exit");
}

void CItemMgr::ApplyItem(strItem& item) {
    D3DXVECTOR3 contact(0, 0, 0);
    // The cheap tests come first; the physics overlap runs just for items near the camera.
    if (!item.m_hItem || item.m_hItem->m_fDistanceToCamera > kPickupCameraDistance || !Player.m_hTruck ||
        !PhysXEngineMgr.ObjectsOverlap(Player.m_hTruck, item.m_hItem, &contact))
        return;
    // Settled before the icon is looked up, so the popup shows the effect actually drawn.
    const int32_t type = item.m_iType == ITEM_SURPRISE ? std::rand() % kSurpriseTypes : item.m_iType;
    if (const char* icon = IconOf(type)) Panel.AddScorePopup(icon, contact);
    ApplyEffect(type);
    RemoveItem(item.m_iIndex);
}

// Timers are set, not added to: a second shield taken after 4 seconds brings the time back to 10,
// not to 16.
void CItemMgr::ApplyEffect(int32_t type) {
    switch (type) {
    case ITEM_NITRO: Player.UpdateN2O(kNitroAmount); break;
    case ITEM_SHIELD: Player.m_fShieldTime = kTimerLength; break;
    case ITEM_REPAIR:
        // Damage stops at 0: 0.8 becomes 0.3, and 0.3 becomes 0.
        if (Player.m_hTruck)
            for (float& damage : Player.m_hTruck->m_fDamage) damage = std::max(damage - kRepairAmount, 0.0f);
        break;
    case ITEM_TIME:
        // Still tested here because a surprise can draw this type in any mode.
        if (GameMode == GAME_MODE_TIME) Player.m_fRaceClock += kTimeBonus;
        break;
    case ITEM_SLOW_MOTION: Player.m_fSlowMotionTime = kTimerLength; break;
    case ITEM_GRIP_PLUS:
        // The two grip effects exclude each other: starting one ends the other.
        Player.m_fGripPlusTime = kTimerLength;
        Player.m_fGripMinusTime = 0.0f;
        break;
    case ITEM_GRIP_MINUS:
        Player.m_fGripMinusTime = kTimerLength;
        Player.m_fGripPlusTime = 0.0f;
        break;
    case ITEM_SLOW_DOWN: Player.m_fSlowDownTime = kTimerLength; break;
    case ITEM_PACKAGE:
        Player.m_fRaceClock += kPackageTime;
        ProfileMgr.AddMoney(kPackageMoney);
        Player.m_fTimeSinceScore = 0.0f;
        ++m_iPackagesTaken;
        break;
    default: break;
    }
}
