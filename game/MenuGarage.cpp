// The menu's garage and workshop: the showroom's trucks and skins, buying and selling trucks,
// repairs and upgrades, paid from the current profile.
#include <cstdio>
#include <cstring>

#include "core/Camera.h"
#include "core/Console.h"
#include "core/D3DMain.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Helpers.h"
#include "core/Mouse.h"
#include "core/Settings.h"
#include "core/TextMgr.h"
#include "game/Menu.h"
#include "game/MenuScreens.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "render/RenderStateCache.h"
#include "render/Renderer.h"

namespace {

// Half a turn in radians, used to turn the right-hand wheels round.
const float kPi = 3.14159265f;

// The achievement bytes of a profile hold the garage's spent money and the per-truck bought flags.
const size_t kSpentOffset = 72;
// One byte per slot from here on, so slot 3 has its flag at byte 87. The spent sum before it is a
// four-byte integer.
const size_t kBoughtOffset = 84;

// Adds to the spent sum kept inside the achievement bytes. It is copied out and back with memcpy
// because a byte array gives no promise of alignment for an int32_t.
void AddSpent(strProfile* p, int32_t amount) {
    int32_t spent;
    std::memcpy(&spent, p->Achievements + kSpentOffset, sizeof spent);
    // The sum is taken in 64 bits so that it cannot overflow before the cap: 2147483000 plus 7000
    // is stored as 2147483647.
    const int64_t sum = static_cast<int64_t>(spent) + amount;
    spent = sum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(sum);
    std::memcpy(p->Achievements + kSpentOffset, &spent, sizeof spent);
}

// The next owned (or, with owned false, not owned) slot from `from` in a direction, at most five steps;
// `from` itself when none.
int StepSlot(const strProfile* p, int from, int direction, bool owned) {
    int s = from;
    for (int i = 0; i < PROFILE_TRUCKS; ++i) {
        // Adding the slot count keeps the remainder from going negative: with five slots, a step
        // of -1 from slot 0 gives (0 - 1 + 5) % 5 = 4. The last step lands on the starting slot
        // again, so that one is tested last.
        s = (s + direction + PROFILE_TRUCKS) % PROFILE_TRUCKS;
        if ((p->bOwned[s] != 0) == owned) return s;
    }
    return from;
}

// The skin table: each truck model by slot (as its file name holds it), the base of its body and
// cargo-box texture names ("<base>_kolor.tga", "<base>_paka.tga") and the endings of its three skins.
struct strSkinModel {
    const char* model;
    const char* base;
    // Indexed by skin number. The empty first ending makes skin 0 name the base textures
    // themselves.
    const char* endings[3];
};
// The position in this table is the slot number. The last model marks its second skin with "A"
// where the others use "_01", which is why the endings are kept per model.
const strSkinModel kSkinModels[PROFILE_TRUCKS] = {
    {"beetwin6600", "beetwin", {"", "_01", "_custom"}},
    {"cracktr30", "cracktr30", {"", "_01", "_custom"}},
    {"crackmarble", "crackmarble", {"", "_01", "_custom"}},
    {"ken-ward700", "ken-ward700", {"", "_01", "_custom"}},
    {"cargomovercv300", "cargomovercv300", {"", "A", "_custom"}},
};

}

// Finds the truck's model from its file name, then replaces its body and cargo-box textures with
// those of the skin. A skin number outside 0 to 2 is brought to the nearest end. The hint lines in
// Menu are shared by all trucks, and a call that identifies its truck either fills or clears them.
void SetSkin(HOBJECT truck, int skin, bool withHint) {
    if (!truck) return;
    if (skin < 0) skin = 0;
    if (skin > 2) skin = 2;
    int slot = -1;
    for (int i = 0; i < PROFILE_TRUCKS && slot < 0; ++i) {
        char model[48];
        // The file name must contain the model name followed by "_nocenter", compared without
        // regard to case. The first match ends the search.
        std::snprintf(model, sizeof model, "%s_nocenter", kSkinModels[i].model);
        if (FindTextNoCase(truck->m_szFileName, model)) slot = i;
    }
    // An unknown model is logged and left as it is; the hint lines are not touched either.
    if (slot < 0) {
        Console.Print_ss("SetSkin() nie zidentyfikowala samochodu ", truck->m_szFileName);
        return;
    }
    const strSkinModel& m = kSkinModels[slot];
    char colour[64], box[64], colourSkin[64], boxSkin[64];
    std::snprintf(colour, sizeof colour, "%s_kolor.tga", m.base);
    std::snprintf(box, sizeof box, "%s_paka.tga", m.base);
    // The ending goes after "_kolor" or "_paka", not after the base: slot 4 with skin 1 gives
    // cargomovercv300_kolorA.tga and cargomovercv300_pakaA.tga.
    std::snprintf(colourSkin, sizeof colourSkin, "%s_kolor%s.tga", m.base, m.endings[skin]);
    std::snprintf(boxSkin, sizeof boxSkin, "%s_paka%s.tga", m.base, m.endings[skin]);
    // The name to replace is always the base texture, whatever skin was set before, so skins can
    // be changed in any order. Index 0 holds the body and index 1 the cargo box.
    Engine.SetTextureReplacement(truck, 0, colour, colourSkin);
    Engine.SetTextureReplacement(truck, 1, box, boxSkin);
    // The hint names the two texture files of the chosen skin. ShowCentredSkin asks for it with
    // skin 2 only.
    if (withHint) {
        BoundedCopy(Menu.m_szSkinHint[0], sizeof Menu.m_szSkinHint[0], TextMgr.GetText(">G67"));
        std::snprintf(Menu.m_szSkinHint[1], sizeof Menu.m_szSkinHint[1], "%s %s %s %s", TextMgr.GetText(">G68"),
                      colourSkin, TextMgr.GetText(">G69"), boxSkin);
    } else {
        Menu.m_szSkinHint[0][0] = Menu.m_szSkinHint[1][0] = '\0';
    }
}

// Loads both scenes at the same point, together with one set of four wheels that all preview
// trucks share. RenderShowroom places the wheels and chooses the scene on each frame.
void CMenu::LoadShowroom() {
    const D3DXVECTOR3 at(0.0f, -998.0f, 5.0f);
    m_hGarage = Engine.AddSimpleObject(0, "prefabs\\gar_war\\garaz.x", 0x2000080, 0, &at, nullptr);
    m_hWorkshop = Engine.AddSimpleObject(0, "prefabs\\gar_war\\warsztat.x", 0x2000080, 0, &at, nullptr);
    // The order matters: wheels 0 and 1 are the front pair and 2 and 3 the rear pair, matching the
    // socket names in RenderShowroom.
    m_hWheels[0] = Engine.AddSimpleObject(0, "prefabs\\samochody\\kolo_przod.x", 0x2000080, 0, &at, nullptr);
    m_hWheels[1] = Engine.AddSimpleObject(0, "prefabs\\samochody\\kolo_przod.x", 0x2000080, 0, &at, nullptr);
    m_hWheels[2] = Engine.AddSimpleObject(0, "prefabs\\samochody\\kolo_tyl.x", 0x2000080, 0, &at, nullptr);
    m_hWheels[3] = Engine.AddSimpleObject(0, "prefabs\\samochody\\kolo_tyl.x", 0x2000080, 0, &at, nullptr);
}

// Reloads a preview model for every slot, owned or not, because the buy screen also shows trucks
// the player does not have. Without a profile it just removes the old models.
void CMenu::LoadPreviewTrucks() {
    const strProfile* p = Profile();
    for (int i = 0; i < MENU_PREVIEW_TRUCKS; ++i) {
        Engine.DeleteObject(m_hPreviewTrucks[i]);
        // The handle is cleared at once, so a slot that is skipped or fails to load holds null,
        // and the drawing code passes over it.
        m_hPreviewTrucks[i] = nullptr;
        if (!p) continue;
        const strTruck& t = p->Trucks[i];
        const D3DXVECTOR3 at(0.0f, -1000.0f, 0.0f);
        m_hPreviewTrucks[i] = Engine.AddSimpleObject(0, t.szModelFile, 0x2000080, 0, &at, nullptr);
        if (!m_hPreviewTrucks[i]) Console.Print_ss("Nie ma ", t.szModelFile);
    }
    // Fresh models know nothing of the profile's damage, colours and skins, so these are applied
    // straight after loading.
    RefreshPreviewTrucks();
}

// Copies damage, paint and skin from the profile onto the loaded models. It works in that
// direction only, so a colour or skin being tried on a model is overwritten by the stored one.
void CMenu::RefreshPreviewTrucks() {
    const strProfile* p = Profile();
    if (!p) return;
    for (int i = 0; i < MENU_PREVIEW_TRUCKS; ++i) {
        HOBJECT o = m_hPreviewTrucks[i];
        if (!o) continue;
        const strTruck& t = p->Trucks[i];
        CPlayer::SetDamageZones(o, t.fDamage);
        for (int k = 0; k < 3; ++k) o->m_vPaintColor[k] = t.fColour[k];
        o->m_bUsePaintColor = 1;
        SetSkin(o, t.iSkin, false);
    }
}

void CMenu::DeletePreviewTrucks() {
    // The loop variable is a reference, so setting it to null clears the array entry itself and no
    // handle to a deleted object stays behind.
    for (HOBJECT& o : m_hPreviewTrucks) {
        Engine.DeleteObject(o);
        o = nullptr;
    }
}

// Puts the stored paint or skin back on the model, since both screens try changes on it before
// payment. It reads m_iScreen, so it has to run while that still names the screen being left.
// After a purchase the stored values are already the new ones, and restoring them changes nothing.
void CMenu::RestorePreviewOnLeave() {
    const strTruck* t = ProfileMgr.m_pTruck;
    if (m_iPreviewTruck < 0 || m_iPreviewTruck >= MENU_PREVIEW_TRUCKS || !t) return;
    HOBJECT o = m_hPreviewTrucks[m_iPreviewTruck];
    if (m_iScreen == MENU_PAINT && o)
        for (int k = 0; k < 3; ++k) o->m_vPaintColor[k] = t->fColour[k];
    if (m_iScreen == MENU_SKIN) SetSkin(o, t->iSkin, false);
}

// Tries the centred icon's skin on the model only; the truck's stored skin changes when
// SelectGarageScreen has taken the money.
void CMenu::ShowCentredSkin() {
    if (m_iPreviewTruck < 0 || m_iPreviewTruck >= MENU_PREVIEW_TRUCKS) return;
    SetSkin(m_hPreviewTrucks[m_iPreviewTruck], m_iCentredIcon, m_iCentredIcon == 2);
}

// Keeps a copy of the refusal text for the given key; each call replaces the text of the one
// before.
void CMenu::Refuse(const char* key) { BoundedCopy(m_szRefusal, sizeof m_szRefusal, T(key)); }

// Places the camera, the shown truck and its wheels, renders the scene, then draws the overlays in
// order: dimming, frame, logo, city map, profile panel and texts. If the scene object is missing,
// the placing is skipped but the rendering and the overlays still run.
void CMenu::RenderShowroom() {
    const float sx = SX(), sy = SY();
    HOBJECT scene = m_iShowroomScene == 1 ? m_hWorkshop : m_hGarage;
    const strProfile* p = Profile();
    // A truck stands when its preview model loaded (the buy screen shows trucks not yet owned).
    const bool truckShown = m_iScreen != MENU_DIFFICULTY && m_iPreviewTruck >= 0 &&
                            m_iPreviewTruck < MENU_PREVIEW_TRUCKS && p && m_hPreviewTrucks[m_iPreviewTruck];
    // The heading follows the wheel, at most one radian per second.
    m_fShowroomTargetHeading += static_cast<float>(Mouse.m_State.wheel) / 360.0f;
    // The wheel movement has been added to the target, so it is zeroed here; otherwise the same
    // movement would turn the truck again on the next frame.
    Mouse.m_State.wheel = 0.0;
    ApproachValue(&m_fShowroomHeading, &m_fShowroomTargetHeading, m_fFrameTime);
    if (scene) {
        D3DXVECTOR3 eye, stand;
        // Only the position is taken from the "kamera" socket. The orientation is the default one,
        // so turning the socket in the model does not turn the view.
        if (Engine.GetSocketPosition(scene, "kamera", &eye, nullptr)) {
            EOrientation identity;
            Camera.SetFarZ(1000.0f);
            Settings.CurrentFOV = m_iShowroomScene == 1 ? 1.0f : 1.2f;
            Camera.SetOrientation(&identity);
            Camera.SetPosition(&eye.x);
            Camera.Update();
            Camera.SetupCamera();
        }
        if (Engine.GetSocketPosition(scene, "samochod", &stand, nullptr)) {
            EOrientation heading(m_fShowroomHeading, 0.0f, 0.0f);
            // Trucks and wheels that are not shown are parked far below the scene instead of being
            // deleted, so changing the preview needs no loading.
            const D3DXVECTOR3 away(0.0f, -2000.0f, 0.0f);
            for (int i = 0; i < MENU_PREVIEW_TRUCKS; ++i) {
                if (!m_hPreviewTrucks[i]) continue;
                // The shown truck is placed before the wheel loop, because the wheels take their
                // positions from that truck's own sockets.
                if (truckShown && i == m_iPreviewTruck) {
                    Engine.SetPositionAndOrientation(m_hPreviewTrucks[i], &stand, &heading);
                    Engine.SetFlags(m_hPreviewTrucks[i], 0x2000001, 0x2000081);
                } else {
                    Engine.SetPosition(m_hPreviewTrucks[i], &away);
                }
            }
            // The wheels stand at the shown truck's sockets, front pair first; the right-hand ones
            // turn to face outwards.
            static const char* const kWheelSockets[4] = {"kolo_lp", "kolo_pp", "kolo_lt", "kolo_pt"};
            const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
            for (int w = 0; w < 4; ++w) {
                if (!m_hWheels[w]) continue;
                D3DXVECTOR3 at;
                EOrientation o;
                if (truckShown &&
                    Engine.GetSocketPosition(m_hPreviewTrucks[m_iPreviewTruck], kWheelSockets[w], &at, &o)) {
                    // The odd indices, 1 and 3, are the right-hand sockets. The half turn is added
                    // to the socket's own orientation, so the wheels keep following the truck's
                    // heading.
                    if (w & 1) o.RotateAxis(&up.x, kPi);
                    Engine.SetPositionAndOrientation(m_hWheels[w], &at, &o);
                    Engine.SetFlags(m_hWheels[w], 0x2000001, 0x2000081);
                } else {
                    Engine.SetPosition(m_hWheels[w], &away);
                }
            }
        }
        // Both scenes are first given the same flags and the chosen one is set last. As it is one
        // of the two, the reverse order would undo the choice.
        Engine.SetFlags(m_hGarage, 0x80, 0x2000081);
        Engine.SetFlags(m_hWorkshop, 0x80, 0x2000081);
        Engine.SetFlags(scene, 0x2000001, 0x2000081);
    }
    // These states are set explicitly so that the 3D scene does not depend on what was drawn
    // before it. D3DRS_DEPTHBIAS takes the bits of a float, and integer 0 has the same bits as
    // 0.0f.
    if (IDirect3DDevice9* d = g_pD3DInterface) {
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        RenderStateCache.SetCullCCW();
        d->SetRenderState(D3DRS_FILLMODE, Settings.WireFrame ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
        d->SetRenderState(D3DRS_DEPTHBIAS, 0);
    }
    EngineObject.PrepareShowroomMeshLighting();
    Renderer.RenderGaraz(!Settings.UsePS30);
    // The dimming lies over the 3D scene but under the frame, logo and texts. It is left out while
    // a screenshot is pending, so the picture shows the scene at full brightness.
    if (m_bDim && !ScreenshotPending() && m_Dim.IsCreated()) {
        m_Dim.BeginDraw(false);
        m_Dim.Draw(true);
        m_Dim.EndDraw();
    }
    if (m_Frame.IsCreated()) {
        m_Frame.SetRect(0, 0, static_cast<float>(Settings.screenwidth), static_cast<float>(Settings.screenheight));
        m_Frame.BeginDraw(false);
        m_Frame.Draw(true);
        m_Frame.EndDraw();
    }
    if (m_Logo.IsCreated()) {
        // The height is scaled by sx like the width, 192 by 96 units, so the logo keeps its
        // two-to-one shape on any screen.
        m_Logo.SetRect(32 * sx, 32 * sy, 224 * sx, 32 * sy + 96 * sx);
        m_Logo.BeginDraw(false);
        m_Logo.Draw(true);
        m_Logo.EndDraw();
    }
    if (m_bCityMap && !ScreenshotPending()) DrawCityMap();
    // A pending screenshot gets the scene, the frame and the logo; the map above and everything
    // below are left out.
    if (ScreenshotPending()) return;
    if (ProfileMgr.m_bSelected && p) {
        const int d = p->iDifficulty;
        // Difficulties 0, 1 and 2 use icons 2, 3 and 4, and any other value uses icon 2. The icon
        // goes in the middle of the order array because the difficulty is the second of the
        // panel's three rows.
        const int icon = (d == 1) ? 3 : (d == 2 ? 4 : 2);
        const int order[3] = {0, icon, 1};
        for (int k = 0; k < 3; ++k) {
            ERect& r = m_PanelIcons[order[k]];
            if (!r.IsCreated()) continue;
            const float y = (156.0f + 30.0f * static_cast<float>(k)) * sy;
            r.SetRect(35 * sx, y, 35 * sx + 22 * sx, y + 22 * sx);
            r.SetColour(kPanelText);
            r.BeginDraw(false);
            r.Draw(true);
            r.EndDraw();
        }
        char name[PROFILE_NAME_SIZE];
        BoundedCopy(name, sizeof name, p->szName);
        DrawV(name, 60, 160, kPanelText, false);
        static const char* const kDifficulty[3] = {">M42", ">M43", ">M44"};
        if (d >= 0 && d <= 2) DrawV(T(kDifficulty[d]), 60, 190, kPanelText, false);
        char money[32];
        std::snprintf(money, sizeof money, "%i", p->iMoney);
        DrawV(money, 60, 220, kPanelText, false);
    }
    // Null when no truck is standing, so the upgrade lines and the bottom line below are drawn
    // only for a truck that can be seen.
    const strTruck* t = (truckShown && p) ? &p->Trucks[m_iPreviewTruck] : nullptr;
    if (t && (m_iScreen == MENU_TUNING || m_iScreen == MENU_TUNING_ENGINE || m_iScreen == MENU_TUNING_BRAKES ||
              m_iScreen == MENU_TUNING_SUSPENSION)) {
        static const char* const kEngine[4] = {">T03", ">T04", ">T05", ">T06"};
        static const char* const kBrakes[4] = {">T09", ">T10", ">T11", ">T12"};
        static const char* const kSusp[4] = {">T15", ">T16", ">T17", ">T18"};
        // Limits a stored level to 0 to 3, as it indexes the four-entry tables above.
        auto lv = [](int v) { return v < 0 ? 0 : (v > 3 ? 3 : v); };
        char line[256];
        std::snprintf(line, sizeof line, "%s %s.", T(">T01"), T(kEngine[lv(t->iEngineLevel)]));
        DrawV(line, 512, 530, kCaption);
        std::snprintf(line, sizeof line, "%s %s.", T(">T07"), T(kBrakes[lv(t->iBrakeLevel)]));
        DrawV(line, 512, 560, kCaption);
        std::snprintf(line, sizeof line, "%s %s.", T(">T13"), T(kSusp[lv(t->iSuspensionLevel)]));
        DrawV(line, 512, 590, kCaption);
    }
    // The "no truck" line is for a profile without a truck, not for a preview model that did not load.
    if (!t && m_iScreen != MENU_DIFFICULTY && (!p || p->iCurrentTruck < 0)) DrawV(m_szNoTruck, 512, 500, kPanelText);
    if (m_iScreen == MENU_SKIN)
        for (int k = 0; k < 2; ++k) {
            if (!m_szSkinHint[k][0]) continue;
            // The same text is drawn first in black, two units lower and to the right, which gives
            // the line above it a shadow.
            DrawV(m_szSkinHint[k], 514, 532.0f + 30.0f * static_cast<float>(k), 0xFF000000);
            DrawV(m_szSkinHint[k], 512, 530.0f + 30.0f * static_cast<float>(k), kCaption);
        }
    if (t && m_iScreen != MENU_CITY_MAP) {
        DrawV(T(">G81"), 514, 737, 0xFF000000);
        DrawV(T(">G81"), 512, 735, 0x80808080);
    }
}

// Fills a screen with its items. Their order is a contract with SelectGarageScreen: its ordinals
// are the zero-based places in the order added here, captions included. On the change screen the
// two captions are 0 and 1, so OK is 2 and the arrows are 3 and 4. Adding or moving an item means
// changing the ordinals there too.
void CMenu::BuildGarageScreen(int screen) {
    strProfile* p = Profile();
    // The count is refreshed first because the sell screen decides by iTrucksOwned whether to
    // offer a sale.
    ProfileMgr.CountOwnedTrucks();
    const int current = p ? p->iCurrentTruck : -1;
    const strTruck* ct = (p && current >= 0 && current < PROFILE_TRUCKS) ? &p->Trucks[current] : nullptr;
    char line[256];
    switch (screen) {
    case MENU_GARAGE:
    case MENU_WORKSHOP:
        m_iPreviewTruck = current;
        BoundedCopy(m_szNoTruck, sizeof m_szNoTruck, T(">MNoCar"));
        m_iShowroomScene = screen == MENU_WORKSHOP ? 1 : 0;
        if (screen == MENU_GARAGE) {
            AddItemV(ITEM_CAPTION, T(">M63"), 864, 32);
            AddIconItem("menu_ico_zamien.tga", T(">M74"));
            AddIconItem("menu_ico_kup.tga", T(">M75"));
            AddIconItem("menu_ico_sprzedaj.tga", T(">M76"));
        } else {
            AddItemV(ITEM_CAPTION, T(">M77"), 864, 32);
            AddIconItem("menu_ico_naprawa.tga", T(">M78"));
            AddIconItem("menu_ico_tuning.tga", T(">M79"));
        }
        break;
    case MENU_CHANGE_TRUCK:
        m_iPreviewTruck = current;
        AddItemV(ITEM_CAPTION, T(">M80"), 512, 44);
        std::snprintf(line, sizeof line, "%s %s", T(">G06"), ct ? ct->szName : "");
        AddItemV(ITEM_CAPTION, line, 512, 210);
        AddItemV(ITEM_SELECTABLE, T(">MOK"), 512, 530);
        AddItemV(ITEM_SELECTABLE, T(">G03"), 312, 530);
        AddItemV(ITEM_SELECTABLE, T(">G04"), 712, 530);
        break;
    case MENU_BUY_TRUCK: {
        // Falls back to slot 0 when no slot has been chosen, for instance after a purchase has set
        // m_iBuySlot to -1.
        const int b = (m_iBuySlot >= 0 && m_iBuySlot < PROFILE_TRUCKS) ? m_iBuySlot : 0;
        const int price = p ? p->Trucks[b].iPrice : 0;
        const int money = p ? p->iMoney : 0;
        m_iPreviewTruck = b;
        AddItemV(ITEM_CAPTION, T(">M81"), 512, 44);
        std::snprintf(line, sizeof line, "%s %s ($%i)", T(">G06"), p ? p->Trucks[b].szName : "", price);
        AddItemV(ITEM_CAPTION, line, 512, 210);
        AddItemV(ITEM_SELECTABLE, T(">G05"), 512, 530);
        AddItemV(ITEM_SELECTABLE, T(">G03"), 312, 530);
        AddItemV(ITEM_SELECTABLE, T(">G04"), 712, 530);
        // The package costs 7000 on top of the truck: at a price of 20000 it is selectable from
        // 27000. The caption shown otherwise takes the same place in the order.
        if (money >= price + 7000) {
            std::snprintf(line, sizeof line, "%s $%i", T(">G11"), price + 7000);
            AddItemV(ITEM_SELECTABLE, line, 512, 560);
        } else {
            AddItemV(ITEM_CAPTION, T(">G12"), 512, 560);
        }
        if (money < price) AddItemV(ITEM_CAPTION, T(">G57"), 512, 240);
        break;
    }
    case MENU_SELL_TRUCK: {
        m_iPreviewTruck = current;
        AddItemV(ITEM_CAPTION, T(">M82"), 512, 44);
        // The offer is half the price in whole dollars, so 12501 gives 6250. SelectGarageScreen
        // pays by the same formula, and the two must stay in step.
        std::snprintf(line, sizeof line, "%s %s ($%i)", T(">G06"), ct ? ct->szName : "", ct ? ct->iPrice / 2 : 0);
        AddItemV(ITEM_CAPTION, line, 512, 210);
        // The last truck cannot be sold, so the sale and the arrows are offered only from two
        // owned trucks upwards.
        if (!p || p->iTrucksOwned < 2) {
            AddItemV(ITEM_CAPTION, T(">G80"), 512, 530);
        } else {
            AddItemV(ITEM_SELECTABLE, T(">G59"), 512, 530);
            AddItemV(ITEM_SELECTABLE, T(">G03"), 312, 530);
            AddItemV(ITEM_SELECTABLE, T(">G04"), 712, 530);
        }
        break;
    }
    case MENU_REPAIR: {
        m_iPreviewTruck = current;
        const int cost = RepairCost();
        AddItemV(ITEM_CAPTION, T(">M83"), 512, 44);
        std::snprintf(line, sizeof line, "%s.  %s $%i.", ct ? ct->szName : "", T(">G61"), cost);
        AddItemV(ITEM_CAPTION, line, 512, 210);
        // Either branch adds one item at the same place, but only the one for a cost above zero
        // can be selected.
        if (cost > 0)
            AddItemV(ITEM_SELECTABLE, T(">G62"), 512, 530);
        else
            AddItemV(ITEM_CAPTION, T(">G82"), 512, 530);
        break;
    }
    case MENU_TUNING:
        AddItemV(ITEM_CAPTION, T(">M84"), 864, 32);
        AddIconItem("menu_ico_tuning_silnik.tga", T(">M85"));
        AddIconItem("menu_ico_tuning_hamulce.tga", T(">M86"));
        AddIconItem("menu_ico_tuning_zawieszenie.tga", T(">M87"));
        AddIconItem("menu_ico_tuning_kolor.tga", T(">M88"));
        AddIconItem("menu_ico_tuning_skin.tga", T(">M89"));
        break;
    case MENU_TUNING_ENGINE:
    case MENU_TUNING_BRAKES:
    case MENU_TUNING_SUSPENSION: {
        // The three screens share this code, which relies on their constants following one another
        // in the order engine, brakes, suspension. That yields kind 0, 1 and 2, as UpgradeLevel
        // and UpgradePrice expect.
        const int kind = screen - MENU_TUNING_ENGINE;
        static const char* const kTitle[3] = {">M90", ">M91", ">M92"};
        static const char* const kBought[3] = {">T19", ">T20", ">T21"};
        static const char* const kOffer[3] = {">T02", ">T08", ">T14"};
        static const char* const kLevels[3][3] = {
            {">T04", ">T05", ">T06"}, {">T10", ">T11", ">T12"}, {">T16", ">T17", ">T18"}};
        // Each pattern takes the level and then a suffix that is empty for a level not yet bought.
        // The suffix differs by kind, so the patterns and suffixes must be kept in the same order.
        static const char* const kPicture[3] = {"menu_ico_silnik_v%i%s.tga", "menu_ico_hamulce_v%i%s.tga",
                                                "menu_ico_zawieszenie_v%i%s.tga"};
        static const char* const kBoughtSuffix[3] = {"_kupiony", "_kupione", "_kupione"};
        AddItemV(ITEM_CAPTION, T(kTitle[kind]), 864, 32);
        const int level = UpgradeLevel(kind);
        for (int k = 1; k <= 3; ++k) {
            char picture[64];
            // Owning a level counts the lower ones as bought. At engine level 2, pictures 1 and 2
            // carry the suffix and level 3 is offered at $10000.
            const bool bought = level >= k;
            std::snprintf(picture, sizeof picture, kPicture[kind], k, bought ? kBoughtSuffix[kind] : "");
            if (bought)
                std::snprintf(line, sizeof line, "%s", T(kBought[kind]));
            else
                std::snprintf(line, sizeof line, "%s %s ($%i).", T(kOffer[kind]), T(kLevels[kind][k - 1]),
                              UpgradePrice(kind, k));
            AddIconItem(picture, line);
        }
        break;
    }
    case MENU_PAINT: {
        AddItemV(ITEM_CAPTION, T(">M94"), 512, 44);
        AddItemV(ITEM_CAPTION, T(">T22"), 300, 430, false, -1, false, true);
        AddItemV(ITEM_CAPTION, T(">T23"), 300, 466, false, -1, false, true);
        AddItemV(ITEM_CAPTION, T(">T24"), 300, 502, false, -1, false, true);
        // The sliders below write directly into this model's paint colour, so the truck changes
        // while they move. The profile keeps its old colour until the accept item is paid for.
        HOBJECT preview = (m_iPreviewTruck >= 0 && m_iPreviewTruck < MENU_PREVIEW_TRUCKS)
                              ? m_hPreviewTrucks[m_iPreviewTruck]
                              : nullptr;
        // A preview truck that failed to load has no colour to bind: its sliders are drawn disabled.
        for (int k = 0; k < 3; ++k)
            AddSlider(320 * SX(), (430.0f + 36.0f * static_cast<float>(k)) * SY(), 256 * SX(), 32 * SY(),
                      preview ? &preview->m_vPaintColor[k] : nullptr);
        // The price in this text is fixed and has to match the 100 charged in SelectGarageScreen.
        std::snprintf(line, sizeof line, "%s ($100).", T(">MAccept"));
        AddItemV(ITEM_SELECTABLE, line, 300, 574);
        break;
    }
    case MENU_SKIN: {
        AddItemV(ITEM_CAPTION, T(">M93"), 512, 44);
        static const char* const kKeys[3] = {">G64", ">G65", ">G66"};
        static const int kPrices[3] = {500, 1000, 2000};
        const int skin = ct ? ct->iSkin : 0;
        for (int k = 0; k < 3; ++k) {
            char picture[32];
            std::snprintf(picture, sizeof picture, "menu_ico_skin_%i.tga", k + 1);
            // The price is kept for SelectGarageScreen, which charges it without working it out
            // again. The skin already on the truck costs nothing.
            m_iSkinPrice[k] = (k == skin) ? 0 : kPrices[k];
            if (k == skin)
                std::snprintf(line, sizeof line, "%s ($0 %s)", T(kKeys[k]), T(">G70"));
            else
                std::snprintf(line, sizeof line, "%s ($%i)", T(kKeys[k]), kPrices[k]);
            AddIconItem(picture, line);
        }
        break;
    }
    default: break;
    }
}

// Charges 200 for each unit of damage added over all zones of the current truck. Zones at 0.5 and
// 0.25 cost 150. The fraction is cut off, so a sum below 0.005 costs 0 and counts as nothing to
// repair.
int CMenu::RepairCost() const {
    const strTruck* t = ProfileMgr.m_pTruck;
    if (!t) return 0;
    float sum = 0.0f;
    for (float d : t->fDamage) sum += d;
    return static_cast<int>(200.0f * sum);
}

// Reads the current truck's level: kind 0 is the engine, 1 the brakes and any other value the
// suspension. Without a truck it is 0, as if nothing had been bought.
int CMenu::UpgradeLevel(int kind) const {
    const strTruck* t = ProfileMgr.m_pTruck;
    if (!t) return 0;
    return kind == 0 ? t->iEngineLevel : (kind == 1 ? t->iBrakeLevel : t->iSuspensionLevel);
}

// Gives the full price of the level, not the difference from the one below it: going from engine
// level 0 straight to 3 costs 10000, against 17000 for the three steps. A level outside 1 to 3
// gives 0.
int CMenu::UpgradePrice(int kind, int level) {
    static const int kEngine[3] = {2000, 5000, 10000};
    static const int kOther[3] = {1000, 2000, 5000};
    if (level < 1 || level > 3) return 0;
    return kind == 0 ? kEngine[level - 1] : kOther[level - 1];
}

// Pays a price from the current profile; false, with the refusal shown, when the money is short.
bool CMenu::Pay(int price) {
    strProfile* p = Profile();
    // Without a profile the payment fails too, but no refusal text is set.
    if (!p) return false;
    // Money equal to the price is enough. The method does not save, so the caller makes its
    // changes first and then stores them together with the payment.
    if (p->iMoney < price) {
        Refuse(">GNoMoney");
        return false;
    }
    p->iMoney -= price;
    return true;
}

// Acts on the item chosen on the current screen, where ordinal is its place in the order set by
// BuildGarageScreen. The conditions are checked again here instead of relying on which items were
// selectable. Cases that change the current truck also refresh ProfileMgr.m_pTruck, since repairs
// and upgrades work on that pointer.
void CMenu::SelectGarageScreen(int ordinal) {
    strProfile* p = Profile();
    if (!p) return;
    ProfileMgr.CountOwnedTrucks();
    const int owned = p->iTrucksOwned;
    switch (m_iScreen) {
    case MENU_GARAGE:
        if (ordinal == 1 && owned >= 1) BuildScreen(MENU_CHANGE_TRUCK);
        if (ordinal == 2 && owned < PROFILE_TRUCKS) {
            // Starting from the last slot and stepping forward makes slot 0 the first one tested,
            // so the screen opens on the lowest slot not yet owned.
            m_iBuySlot = StepSlot(p, PROFILE_TRUCKS - 1, 1, false);
            BuildScreen(MENU_BUY_TRUCK);
        }
        if (ordinal == 3 && owned >= 1) BuildScreen(MENU_SELL_TRUCK);
        return;
    case MENU_WORKSHOP:
        if (ordinal == 1 && owned >= 1) BuildScreen(MENU_REPAIR);
        if (ordinal == 2 && owned >= 1) BuildScreen(MENU_TUNING);
        return;
    case MENU_CHANGE_TRUCK:
    case MENU_SELL_TRUCK: {
        const bool sell = m_iScreen == MENU_SELL_TRUCK;
        const int okOrdinal = 2;
        // The arrows have already changed the current truck, so OK just has to save it.
        if (ordinal == okOrdinal && !sell) {
            Save();
            BuildScreen(MENU_GARAGE);
            return;
        }
        if (ordinal == okOrdinal && sell) {
            const int c = p->iCurrentTruck;
            if (c < 0 || c >= PROFILE_TRUCKS || owned < 2) return;
            ProfileMgr.AddMoney(p->Trucks[c].iPrice / 2);
            // The slot is given up before the search for the next truck, otherwise the search
            // could settle on the one just sold. With slots 1 and 3 owned, selling 3 tests 4, then
            // 0, and stops at 1.
            p->bOwned[c] = 0;
            p->iCurrentTruck = StepSlot(p, c, 1, true);
            ProfileMgr.CountOwnedTrucks();
            if (p->iTrucksOwned == 0) {
                p->iCurrentTruck = -1;
                m_iPreviewTruck = -1;
            }
            // The pointer still refers to the sold truck until it is looked up again here.
            ProfileMgr.m_pTruck = CurrentTruck(p);
            Save();
            m_iBuySlot = -1;
            m_iPreviewTruck = p->iCurrentTruck;
            BuildScreen(MENU_GARAGE);
            return;
        }
        if (ordinal == 3 || ordinal == 4) {
            if (p->iCurrentTruck < 0) return;
            // On both screens the arrows change the profile's current truck itself, not just the
            // preview. They do not save.
            p->iCurrentTruck = StepSlot(p, p->iCurrentTruck, ordinal == 3 ? -1 : 1, true);
            m_iPreviewTruck = p->iCurrentTruck;
            ProfileMgr.m_pTruck = CurrentTruck(p);
            BuildScreen(m_iScreen);
        }
        return;
    }
    case MENU_BUY_TRUCK: {
        const int b = m_iBuySlot;
        if (b < 0 || b >= PROFILE_TRUCKS) return;
        const int price = p->Trucks[b].iPrice;
        if (ordinal == 3 || ordinal == 4) {
            // Steps only through trucks not owned. When just one is left, the search comes round
            // to the same slot and the screen is built again unchanged.
            m_iBuySlot = StepSlot(p, b, ordinal == 3 ? -1 : 1, false);
            BuildScreen(MENU_BUY_TRUCK);
            return;
        }
        const bool package = ordinal == 5;
        if (ordinal != 2 && !package) return;
        // Checked before the payment, so a truck already owned is not charged for a second time.
        if (p->bOwned[b] || owned >= PROFILE_TRUCKS) return;
        // Everything after this line changes the profile, so a refused payment leaves it as it was
        // and the buy screen stays open.
        if (!Pay(package ? price + 7000 : price)) return;
        p->bOwned[b] = 1;
        p->iCurrentTruck = b;
        ProfileMgr.m_pTruck = CurrentTruck(p);
        // This flag records the purchase, not ownership: selling the truck clears bOwned but
        // leaves the flag set.
        p->Achievements[kBoughtOffset + static_cast<size_t>(b)] = 1;
        if (package) {
            strTruck& t = p->Trucks[b];
            // The package brings all three upgrades to level 2. Only its 7000 goes into the spent
            // sum, not the price of the truck.
            t.iEngineLevel = t.iBrakeLevel = t.iSuspensionLevel = 2;
            AddSpent(p, 7000);
        }
        ProfileMgr.CountOwnedTrucks();
        Save();
        m_iBuySlot = -1;
        m_iPreviewTruck = b;
        BuildScreen(MENU_GARAGE);
        return;
    }
    case MENU_REPAIR: {
        const int cost = RepairCost();
        strTruck* t = ProfileMgr.m_pTruck;
        if (ordinal != 2 || cost <= 0 || !t || !Profile()) return;
        // A repair is never refused: the money may go below zero, and then no race starts until it is back.
        ProfileMgr.AddMoney(-cost);
        // The cost was worked out from these values above, so they may be cleared only now. The
        // preview model then gets the same zeros, so it no longer shows the damage.
        for (float& d : t->fDamage) d = 0.0f;
        if (m_iPreviewTruck >= 0 && m_iPreviewTruck < MENU_PREVIEW_TRUCKS)
            CPlayer::SetDamageZones(m_hPreviewTrucks[m_iPreviewTruck], t->fDamage);
        BuildScreen(MENU_WORKSHOP);
        return;
    }
    case MENU_TUNING:
        if (ordinal >= 1 && ordinal <= 5) {
            // Listed in the order in which the tuning screen adds its icons; ordinal 1 is the
            // first icon, as 0 is the caption.
            static const int kScreens[5] = {MENU_TUNING_ENGINE, MENU_TUNING_BRAKES, MENU_TUNING_SUSPENSION, MENU_PAINT,
                                            MENU_SKIN};
            BuildScreen(kScreens[ordinal - 1]);
        }
        return;
    case MENU_TUNING_ENGINE:
    case MENU_TUNING_BRAKES:
    case MENU_TUNING_SUSPENSION: {
        const int kind = m_iScreen - MENU_TUNING_ENGINE;
        const int k = ordinal;
        strTruck* t = ProfileMgr.m_pTruck;
        // A level at or below the current one is ignored, so it is neither paid for again nor
        // lowered. Levels may be skipped: from 0, level 3 can be bought directly.
        if (k < 1 || k > 3 || !t || UpgradeLevel(kind) >= k) return;
        const int price = UpgradePrice(kind, k);
        if (!Pay(price)) return;
        AddSpent(p, price);
        // A reference picks the field once, so the assignment below writes straight into the truck
        // in the profile.
        int32_t& field = kind == 0 ? t->iEngineLevel : (kind == 1 ? t->iBrakeLevel : t->iSuspensionLevel);
        field = k;
        Save();
        BuildScreen(MENU_TUNING);
        return;
    }
    case MENU_PAINT: {
        strTruck* t = ProfileMgr.m_pTruck;
        if (!t || ordinal != 4) return;
        HOBJECT preview = (m_iPreviewTruck >= 0 && m_iPreviewTruck < MENU_PREVIEW_TRUCKS)
                              ? m_hPreviewTrucks[m_iPreviewTruck]
                              : nullptr;
        // The new colour exists only on the preview model, so without one there is nothing to buy;
        // the check comes before the payment.
        if (!preview) return;
        if (!Pay(100)) return;
        for (int k = 0; k < 3; ++k) t->fColour[k] = preview->m_vPaintColor[k];
        AddSpent(p, 100);
        Save();
        BuildScreen(MENU_TUNING);
        return;
    }
    case MENU_SKIN: {
        strTruck* t = ProfileMgr.m_pTruck;
        const int k = ordinal;
        if (!t || k < 1 || k > 3) return;
        // The price was stored when the skin screen was built, and it is 0 for the skin the truck
        // already has.
        const int price = m_iSkinPrice[k - 1];
        HOBJECT preview = (m_iPreviewTruck >= 0 && m_iPreviewTruck < MENU_PREVIEW_TRUCKS)
                              ? m_hPreviewTrucks[m_iPreviewTruck]
                              : nullptr;
        const bool refused = p->iMoney < price;
        if (refused) {
            // The icons have been trying skins on the model, so after a refusal it gets the stored
            // skin back.
            SetSkin(preview, t->iSkin, false);
        } else {
            p->iMoney -= price;
            AddSpent(p, price);
            t->iSkin = k - 1;
            Save();
        }
        BuildScreen(MENU_TUNING);
        // The refusal is set after the tuning screen is built. Pay would set it before that, which
        // is why this case checks the money itself.
        if (refused) Refuse(">GNoMoney");
        return;
    }
    default: return;
    }
}
