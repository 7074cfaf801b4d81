// The player's truck from world entry to world exit: building it at the hundredth level frame, the
// start placement and countdown, the race clocks, route progress, overturns, tunnels, markers,
// sounds and effects, street-object hits, and the four endings of a race.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/BezierMgr.h"
#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/GameAI.h"
#include "core/Helpers.h"
#include "core/Input.h"
#include "core/Mouse.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "core/TextMgr.h"
#include "game/Checkpoint.h"
#include "game/GameOptions.h"
#include "game/ItemMgr.h"
#include "game/MainGame.h"
#include "game/Menu.h"
#include "game/Music.h"
#include "game/Panel.h"
#include "game/Opady.h"
#include "game/Player.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "game/RuchMgr.h"
#include "game/Slady.h"
#include "physics/IntersectSegment.h"
#include "physics/PhysXEngineMgr.h"
#include "render/FX.h"

namespace {

const int CMD_CAMERA = 8;
const int CMD_PAUSE = 11;
const int CMD_MAP = 33;
const int CMD_LOOK_BACK = 34;
const int CMD_RESET = 35;
const int CMD_STATION = 37;
const int CMD_HORN = 38;
const int CMD_MUSIC_NEXT = 40;
const int CMD_MUSIC_PREV = 41;

const int kUpdateFrame = 150;
// Seconds on the clock when a time mode race begins. Update counts them down and fails the race
// when none are left.
const float kTimeModeClock = 30.0f;
const float kSoundRange = 180.0f;
const float kHitSoundRange = 800.0f;
// Smallest upward part of the truck's up vector that still counts as standing. 0.6 is the cosine
// of about 53 degrees, so a lean of that much or more is an overturn.
const float kOverturnUp = 0.6f;
// Limit for the sum over the damage zones, not for a single zone; see CheckDamage.
const float kBreakdownDamage = 5.5f;
// Units per second by which the shown truck's height may follow the physics body; see
// UpdatePozycjeObiektu.
const float kHeightFollowRate = 8.4f;
const int kArrestFine = 500;
const uint32_t kFlagVisible = 0x1;
const uint32_t kFlagGravel = 0x800000;
const uint32_t kCategoryPlayerTruck = 0x2000;
const float kPi = 3.14159265f;
// Routes run on the road's surface: the ground probe starts a little above it, so the road itself
// is hit and not the terrain under it.
const D3DXVECTOR3 kAboveRoute(0, 1.0f, 0);

const char kPictureSuccess[] = "misc\\HUD\\hud_menu_sukces.bmp";
const char kPictureFailure[] = "misc\\HUD\\hud_menu_porazka.bmp";
const char kPicturePolice[] = "misc\\HUD\\hud_menu_policja.bmp";

// Casts one segment and returns true on a real hit, so callers read the result's point and object
// after a true return. The query holds pointers to a and b, which therefore have to live until
// Intersect is done.
bool Segment(const D3DXVECTOR3& from, const D3DXVECTOR3& to, IntersectFilterFn filter, HOBJECT ignore,
             strIntersectResult* hit) {
    D3DXVECTOR3 a = from, b = to;
    strIntersectQuery query;
    query.m_pStart = &a;
    query.m_pEnd = &b;
    query.m_pFilter = filter;
    query.m_pUserData = ignore;
    return IntersectSegment.Intersect(&query, hit) && hit->m_bHit;
}

// Looking along the route's heading (its vertical part removed), as the truck models stand: nose
// along their -x.
EOrientation HeadingOrientation(const D3DXVECTOR3& direction) {
    // The angle is measured from the nose's own direction, -x. A route running along (-1, 0, 0)
    // gives atan2(0, 1) = 0, no turn at all, and one along (0, 0, 1) gives atan2(1, 0), a quarter
    // turn. A direction that is vertical or zero has no heading left once y is removed, so +z
    // stands in for it and the normalization never divides by zero.
    D3DXVECTOR3 ahead(direction.x, 0.0f, direction.z);
    if (D3DXVec3Length(&ahead) < 1e-4f) ahead = D3DXVECTOR3(0, 0, 1);
    D3DXVec3Normalize(&ahead, &ahead);
    return EOrientation(std::atan2(ahead.z, -ahead.x), 0, 0);
}

bool ScriptVariable(const char* name) { return GameAI.IsVariableSet(name, nullptr); }

// The buffer behind out must hold at least 256 characters, because the size is fixed here and not
// passed in.
void Text(char* out, const char* key) { BoundedCopy(out, 256, TextMgr.GetText(key)); }

bool MenuUp() { return Menu.m_bActive; }

}  // namespace

// Lays eight damage zones around the mesh and loads their damage. The zone centres are factors of
// the half extents: with half.x = 4 and half.z = 1, zone 0 lands at x = -5.2, z = 0, ahead of the
// nose, and zone 1 at x = -0.8, z = 1.2, beside the truck. values must hold eight numbers; null
// clears the damage.
void CPlayer::SetDamageZones(HOBJECT object, const float* values) {
    if (!object) return;
    // The positions depend on the mesh alone, so they are worked out once per object. Later calls
    // just replace the damage.
    if (!object->m_bDamageZonesSet) {
        D3DXVECTOR3 half(1, 1, 1);
        Engine.GetMeshHalfExtents(object, &half);
        static const float kZones[8][2] = {{-1.3f, 0}, {-0.2f, 1.2f}, {0.3f, 1.2f},  {0.8f, 1.2f},
                                           {1.1f, 0},  {0.8f, -1.2f}, {0.3f, -1.2f}, {-0.2f, -1.2f}};
        for (int i = 0; i < 8; ++i) {
            object->m_fDamageZones[i][0] = kZones[i][0] * half.x;
            object->m_fDamageZones[i][1] = 0.8f;
            object->m_fDamageZones[i][2] = kZones[i][1] * half.z;
            object->m_fDamageZones[i][3] = 0.0f;
        }
        object->m_bDamageZonesSet = 1;
    }
    for (int i = 0; i < 8; ++i) object->m_fDamage[i] = values ? values[i] : 0.0f;
}

// Brings the race state back to "nothing started" for a new world. The truck handles are merely
// forgotten here, since OnExitWorld is where the objects are deleted; the truck itself is made
// later by Create.
void CPlayer::OnEnterWorld() {
    // Script variables left over from an earlier race would act on this one: Update finishes the
    // race as soon as it sees "koniec" set.
    GameAI.UnsetVariable("hurra", nullptr);
    GameAI.UnsetVariable("koniec", nullptr);
    ResetDriving();
    m_hTruck = m_hTruckBody = m_hKierownica = nullptr;
    m_pVehicle = nullptr;
    m_bCountdownStarted = m_bRaceEnded = m_bRaceRunning = m_bArrested = false;
    m_bObstacleHit = m_bInTunnel = m_bStation = false;
    m_iRespawns = 0;
    m_bRaceStartRefused = false;
    m_fTimeSinceScore = 0.0f;
    m_hEndMarker = m_hBlockadeMarker = nullptr;
    // The route is placed with the truck; a world without a start must not race on the last one's.
    m_dRouteLength = m_dRouteDistance = m_dRespawnDistance = 0.0;
    m_fRaceClock = GameMode == GAME_MODE_TIME ? kTimeModeClock : 0.0f;
    m_fRaceTime = 0.0f;
    RuchMgr.Reset();
    // Below zero means no countdown is running, and Update then skips CountdownStep.
    // StartCountdown sets the real value.
    m_iCountdown = -1;
    m_fCountdownTimer = 0.0f;
    m_fExhaustTimer = m_fGravelTimer = 0.0f;
    std::memset(m_bWheelOnGravel, 0, sizeof m_bWheelOnGravel);
    m_szResultUnlock[0] = '\0';
    m_iMenuRequest = -1;
    m_fChaseSwing = m_fChaseZoom = 0.0f;
    m_fShakePhase = 0.0f;
    m_fShakeRate = 10.0f;
    m_fShakeAmplitude = 0.0f;
    std::fill(std::begin(m_fSpeedHistory), std::end(m_fSpeedHistory), 0.0f);
    m_bSocketReported = false;
    m_bPauseLatch = m_bCameraLatch = m_bResetLatch = m_bMapLatch = m_bMusicNextLatch = m_bMusicPrevLatch = false;
    Slady.Reset();
}

void CPlayer::OnExitWorld() {
    // The traffic goes with the world, before its bodies do.
    RuchMgr.RemoveAllCars();
    Slady.Clear();
    // The vehicle was built on m_hTruckBody, so it is removed before the loop below deletes that
    // object.
    PhysXEngineMgr.RemoveVehicle(m_pVehicle);
    m_pVehicle = nullptr;
    // A null file makes PlayTruckSound stop and delete the held sound without starting another.
    // The engine sound is ended the same way below.
    PlayTruckSound(nullptr, &m_hHornSound, false);
    Opady.OnExitWorld();
    for (HOBJECT* o : {&m_hTruckBody, &m_hTruck, &m_hKierownica}) {
        if (*o) Engine.DeleteObject(*o);
        *o = nullptr;
    }
    // The markers were looked up in the world and not created by the player, so the handles are
    // dropped without deleting the objects.
    m_hEndMarker = m_hBlockadeMarker = nullptr;
    m_ResultPicture.Release();
    m_bRaceRunning = m_bRaceEnded = false;
    GameAI.UnsetVariable("koniec", nullptr);
    PlayTruckSound(nullptr, &m_hEngineSound, false);
}

// Builds the truck in a fixed order: models, paint and stored damage, start placement, physics
// rig, steering wheel, then the checkpoints. Each early return leaves m_pVehicle null, which the
// effects, the pose update and Respawn check before they use the rig.
void CPlayer::Create() {
    PhysXEngineMgr.AddStaticWorld();
    ProfileMgr.ReloadCurrentProfile();
    strTruck* truck = Truck();
    if (!truck) {
        Console.Print("No truck selected: the race starts without the player's truck");
        return;
    }
    const D3DXVECTOR3 origin(0, 0, 0);
    // Two objects share one model file. m_hTruckBody is handed to the physics and moved by it,
    // while m_hTruck is the one painted, shown and damaged, and follows the body in
    // UpdatePozycjeObiektu.
    m_hTruckBody = Engine.AddSimpleObject(OT_MESH, truck->szModelFile, 0x200080, 0x10100000, &origin, nullptr);
    m_hTruck = Engine.AddSimpleObject(OT_MESH, truck->szModelFile, 0x600081, 0, &origin, nullptr);
    if (!m_hTruckBody || !m_hTruck || !MeshOf(m_hTruck)) {
        // Nothing of a race can run on a truck that is not there: the world entry ends here.
        Console.Print_ss("Can't load the player's truck model ", truck->szModelFile);
        // One of the two may have loaded. Both are removed and nulled so that later checks of
        // m_hTruck reliably mean "no truck".
        for (HOBJECT* o : {&m_hTruckBody, &m_hTruck}) {
            if (*o) Engine.DeleteObject(*o);
            *o = nullptr;
        }
        return;
    }
    m_hTruck->m_vPaintColor = D3DXVECTOR3(truck->fColour[0], truck->fColour[1], truck->fColour[2]);
    m_hTruck->m_bUsePaintColor = 1;
    Engine.SetCategory(m_hTruck, kCategoryPlayerTruck, kCategoryPlayerTruck);
    BoundedCopy(m_hTruck->m_szName, sizeof m_hTruck->m_szName, "PlayerTruck");
    m_hTruck->m_bContactFlag0 = 1;
    // Damage carried over from earlier races: SaveResult writes it back to the same truck record
    // when a race ends.
    SetDamageZones(m_hTruck, truck->fDamage);

    // Placement comes before AddTruck, so the rig is built from a body that already stands at the
    // start with its final heading.
    if (!PlaceAtStart()) {
        // Without its start the race is not started: no rig, no countdown.
        return;
    }
    m_pVehicle = PhysXEngineMgr.AddTruck(m_hTruckBody);
    PhysXEngineMgr.SetBodySwayLevels(m_pVehicle, truck->iSuspensionLevel, truck->iSuspensionLevel);
    m_hKierownica =
        Engine.AddSimpleObject(OT_MESH, truck->szSteeringWheelFile, 0x200180, 0x100000, &m_vPosition, nullptr);
    ResetDriving();
    m_iGear = 0;
    m_iPendingGear = 0;
    FillCameraHistory(m_vPosition);
    Checkpoint.Start();
}

// Chooses the names for the race's direction, finds the start on the route and puts both truck
// objects there. Returns false, with m_bRaceStartRefused set, when the start node is missing;
// missing finish or blockade markers are reported and the race goes on without them.
bool CPlayer::PlaceAtStart() {
    const strRace* race = RaceTable.GetRace(RaceTable.m_iCurrentRace);
    const bool reverse = race && race->bReverse;
    const char* startName = reverse ? "start1" : "start0";
    const char* finishName = reverse ? "Finish1" : "Finish0";
    const char* blockadeName = reverse ? "Blokada1" : "Blokada0";
    BoundedCopy(m_szRoute, sizeof m_szRoute, reverse ? "1" : "0");
    BoundedCopy(m_szOtherRoute, sizeof m_szOtherRoute, reverse ? "0" : "1");

    const BezierNode* start = BezierMgr.FindNode(startName);
    if (!start) Console.Print_ss("Failed to find node ", startName);
    m_hEndMarker = Engine.FindObject(finishName, false);
    if (!m_hEndMarker) Console.Print_sss("Failed to find end marker \"", finishName, "\"");
    m_hBlockadeMarker = Engine.FindObject(blockadeName, false);
    if (!m_hBlockadeMarker) Console.Print_sss("Failed to find blokada marker \"", blockadeName, "\"");
    // Tested after the marker searches so that the console names every missing piece in one run.
    if (!start) {
        m_bRaceStartRefused = true;
        return false;
    }
    m_bRaceStartRefused = false;

    D3DXVECTOR3 nearest = start->vPos, ahead(0, 0, 1);
    double d = 0.0;
    // The start node need not lie on the curve. The nearest route point gives the distance d,
    // which becomes both the first progress value and the place a blockade sends the truck back
    // to.
    BezierMgr.FindNearestPoint(m_szRoute, &start->vPos, &nearest, &d);
    m_dRouteDistance = m_dRespawnDistance = d;
    D3DXVECTOR3 point = nearest;
    // Asks again at that distance because the heading is needed as well as the point.
    BezierMgr.GetPointAtDistance(m_szRoute, d, &point, &ahead);
    strIntersectResult hit;
    // Without ground under the route point the truck stands on the start node's own point.
    D3DXVECTOR3 p = start->vPos;
    if (Segment(point + kAboveRoute, point - D3DXVECTOR3(0, 64, 0), IntersectFilterGround, m_hTruck, &hit))
        p = hit.m_vPoint;
    else
        Console.Print_ss("No ground under the start of route ", m_szRoute);
    m_vLastGoodPosition = p;

    const EOrientation heading = HeadingOrientation(ahead);
    Engine.SetPositionAndOrientation(m_hTruckBody, &p, &heading);
    Engine.SetPositionAndOrientation(m_hTruck, &p, &heading);
    m_vVelocity = D3DXVECTOR3(0, 0, 0);
    m_BodyPose = heading;
    m_vBodyPos = p;
    // The previous position is set along with the current one, so the first movement step does not
    // see a jump from wherever the truck was before.
    m_vPosition = m_vPrevPosition = m_vSoundPos = p;
    SetVisualAxes(heading);

    m_vChaseTarget = p + D3DXVECTOR3(0, 2, 0);
    m_vCameraPosition = p + D3DXVECTOR3(2, 2, 4);
    // Turns the mouse view to the truck's heading: the yaw is 0 when the front points along +z and
    // a quarter turn when it points along +x.
    Mouse.m_State.yaw = std::atan2(m_vFront.x, m_vFront.z);
    // The length has to be known before UpdatePrzesuniecie runs, since that method does nothing on
    // a route shorter than 1.
    m_dRouteLength = BezierMgr.GetPathLength(m_szRoute);
    UpdatePrzesuniecie();
    Panel.BuildMinimap();
    ItemMgr.SpawnAlongRoute();
    FillCameraHistory(p);
    return true;
}

// Derives the front, up and side vectors from the body's axes. With the body's side at (1, 0, 0)
// and up at (0, 1, 0), the front becomes (-1, 0, 0) and the side, up cross front, becomes (0, 0,
// 1). m_Orientation is the body's orientation turned a quarter about its up axis, so it must not
// be used as the body pose; m_BodyPose holds that.
void CPlayer::SetVisualAxes(const EOrientation& body) {
    // The models' nose is their -x: the visual front is the body's side axis reversed.
    m_Orientation = body;
    const float up[3] = {body.m_vUp[0], body.m_vUp[1], body.m_vUp[2]};
    m_Orientation.RotateAxis(up, -kPi / 2);
    m_vFront = D3DXVECTOR3(-body.m_vSide[0], -body.m_vSide[1], -body.m_vSide[2]);
    m_vUp = D3DXVECTOR3(body.m_vUp[0], body.m_vUp[1], body.m_vUp[2]);
    D3DXVec3Normalize(&m_vFront, &m_vFront);
    D3DXVec3Normalize(&m_vUp, &m_vUp);
    D3DXVec3Cross(&m_vSide, &m_vUp, &m_vFront);
    D3DXVec3Normalize(&m_vSide, &m_vSide);
}

void CPlayer::StartCountdown() {
    // A world without its start node has no race to count down to.
    if (m_bRaceStartRefused) return;
    // The timer starts full, so the first CountdownStep goes from 4 to 3 at once instead of after
    // a second.
    m_fCountdownTimer = 1.0f;
    m_bRaceRunning = false;
    m_iCountdown = 4;
    if (strTruck* truck = Truck()) {
        PlayTruckSound(truck->szEngineStartSound, nullptr, false);
        truck->fN2O = 0.0f;
    }
    m_bCountdownStarted = true;
}

// Counts down one number per second. After the immediate step to 3, the number 2 comes a second
// later and starts the engine sound, and 0 comes after two more and starts the race. One further
// step to -1 ends the countdown, as Update calls this while the value is 0 or more.
void CPlayer::CountdownStep() {
    m_fCountdownTimer += m_fDt;
    if (m_fCountdownTimer < 1.0f) return;
    m_iCountdown -= 1;
    // The remainder is dropped, so a step lasts at least a second and a long frame never skips a
    // number.
    m_fCountdownTimer = 0.0f;
    if (m_iCountdown == 2)
        if (const strTruck* truck = Truck()) PlayTruckSound(truck->szEngineIdleSound, &m_hEngineSound, true);
    if (m_iCountdown <= 0 && !m_bRaceRunning) {
        m_bRaceRunning = true;
        RuchMgr.m_bRaceStarted = true;
        // Hits made before the start do not count against the race; Finish passes this flag on to
        // the achievements.
        m_bObstacleHit = false;
        Console.Print("Race started");
    }
}

// One frame of the race. Input comes first, then forces and movement, then the checks that read
// the new position, and last the cameras, traffic, sounds and effects. Several steps can end the
// race or ask for a menu, and the method returns right after them so that nothing further runs on
// a finished race.
void CPlayer::Update() {
    Trace("CPlayer::Update");
    m_fDt = Engine.m_fFrameTime;
    m_fTimeSinceScore += m_fDt;
    // While the camera is forced the truck is hidden and everything below is skipped, so the
    // countdown and the race clocks stand still.
    if (Engine.m_bCameraForced) {
        if (m_hTruck) Engine.SetFlags(m_hTruck, 0, kFlagVisible);
        Trace("CPlayer::Update exit 1");
        return;
    }
    // The pause menu comes up on a press, not on every frame the key is held.
    const bool pause = CmdMgr.IsCommandActive(CMD_PAUSE);
    const bool pausePressed = pause && !m_bPauseLatch;
    m_bPauseLatch = pause;
    if (pausePressed && !MenuUp()) {
        Menu.Open(MENU_SCREEN_PAUSE, false);
        return;
    }
    // The first frames of a level pass without countdown, clocks or driving. The pause key is
    // handled above this and already works.
    if (MainGame.m_iLicznik < kUpdateFrame) {
        Trace("CPlayer::Update exit licznik");
        return;
    }
    if (m_iCountdown >= 0) CountdownStep();

    // Until the race runs, both clocks are put back to their starting values every frame, so the
    // time spent in the countdown is not counted.
    if (!m_bRaceRunning) {
        m_fRaceTime = 0.0f;
        m_fRaceClock = GameMode == GAME_MODE_TIME ? kTimeModeClock : 0.0f;
    } else if (!m_bRaceEnded) {
        m_fRaceTime += m_fDt;
        if (GameMode == GAME_MODE_TIME) {
            m_fRaceClock -= m_fDt;
            // Written as "not greater than zero" so that a clock that is not a number also ends
            // the race instead of running on forever.
            if (!(m_fRaceClock > 0.0f)) {
                Fail();
                return;
            }
        } else {
            m_fRaceClock += m_fDt;
        }
    }
    UpdatePowerUpTimers();
    if (m_hTruck) Engine.SetFlags(m_hTruck, kFlagVisible, kFlagVisible);

    if (!m_bRaceEnded && m_hTruck) {
        // In this mode the fly camera takes the place of the driving input, and UpdateCameras is
        // skipped further down so it does not override the view. The truck's physics steps still
        // run.
        if (Settings.mucha) {
            Trace("Before UpdateFlyCamera");
            UpdateFlyCamera();
        } else if (MainGame.m_bAnyKeyPressed) {
            Trace("Before HandleInput");
            HandleInput();
            // A menu was asked for during input. The rest of the frame is skipped, and
            // TakeMenuRequest opens the screen.
            if (m_iMenuRequest >= 0) return;
        }
        Trace("Before UpdateWysprzeglenie");
        UpdateWysprzeglenie();
        Trace("Before CalculateDrivingForces");
        CalculateDrivingForces();
        Trace("Before UpdateMovement");
        UpdateMovement();
        Trace("Before UpdatePrzesuniecie");
        UpdatePrzesuniecie();
        Trace("Before UpdatePrzekrecenie");
        UpdatePrzekrecenie();
        Trace("Before UpdateEfektySamochodu");
        UpdateEfektySamochodu();
        Trace("Before UpdateN2O");
        UpdateN2O(0.0f);
        Trace("Before UpdateCzyWTunelu");
        UpdateCzyWTunelu();
        Trace("Before SzukanieEndMarker");
        SzukanieEndMarker();
        // SzukanieEndMarker may just have called Finish, which stops the engine sound and opens
        // the result menu.
        if (m_bRaceEnded) return;
        Trace("Before UpdateSzukanieBlokadaMarker");
        UpdateSzukanieBlokadaMarker();
        Trace("Before UpdateFOV");
        UpdateFOV();
        Trace("Before Checkpoint.Update");
        if (!Checkpoint.Update()) {
            Fail();
            return;
        }
        if (!Settings.mucha) {
            Trace("Before UpdateCameras");
            UpdateCameras();
        }
        Trace("Before RuchMgr.Update");
        RuchMgr.Update();
        if (m_hEngineSound) {
            Trace("Before UpdateSounds");
            UpdateSounds();
        }
        Trace("Before Opady.Update");
        Opady.Update();
        Trace("Before Slady.Update");
        Slady.Update();
    }
    // Scripts can end the race too. Finish also guards itself, so reaching the marker and the
    // script variable together still gives one result.
    if (ScriptVariable("koniec") && !m_bRaceEnded) Finish();
    // The variable is consumed every frame, so a script has to keep setting it for as long as the
    // truck is at the station. Passing through at a speed of 400 or more does not count.
    m_bStation = ScriptVariable("stacja") && m_fSpeed < 400.0f;
    GameAI.UnsetVariable("stacja", nullptr);
}

void CPlayer::TakeMenuRequest() {
    if (m_iMenuRequest < 0) return;
    const int screen = m_iMenuRequest;
    // Cleared before the menu opens, so one request opens one screen.
    m_iMenuRequest = -1;
    Menu.Open(screen, true);
    // The station's front end shows the truck that came in.
    if (Menu.m_bActive)
        if (const strTruck* truck = Truck()) Menu.m_iPreviewTruck = truck->iModel;
}

// Turns commands into actions. Horn and look-back follow the key for as long as it is held; music,
// camera, map and reset act once per press, using latches that remember the last frame's state.
void CPlayer::HandleRaceCommands() {
    const strTruck* truck = Truck();
    if (CmdMgr.IsCommandActive(CMD_HORN)) {
        // The horn is created on the first frame of the press. While it is held the handle is set,
        // so the sound is moved with the truck and not started again.
        if (!m_hHornSound && !m_bRaceEnded && truck) PlayTruckSound(truck->szHornSound, &m_hHornSound, true);
        if (m_hHornSound) SoundMgr.SetSoundPosition(m_hHornSound, &m_vSoundPos);
    } else if (m_hHornSound) {
        PlayTruckSound(nullptr, &m_hHornSound, false);
    }
    const bool next = CmdMgr.IsCommandActive(CMD_MUSIC_NEXT), prev = CmdMgr.IsCommandActive(CMD_MUSIC_PREV);
    if (next && !m_bMusicNextLatch) Music.NextTrack();
    if (prev && !m_bMusicPrevLatch) Music.PreviousTrack();
    m_bMusicNextLatch = next;
    m_bMusicPrevLatch = prev;

    const bool camera = CmdMgr.IsCommandActive(CMD_CAMERA);
    if (camera && !m_bCameraLatch) {
        // Wraps to the first camera after the last: with four cameras the order is 0, 1, 2, 3, 0.
        m_iCamera = m_iCamera + 1 > NUM_PLAYER_CAMERAS - 1 ? 0 : m_iCamera + 1;
        CmdMgr.SaveCfg();
    }
    m_bCameraLatch = camera;

    // The menu is only requested here and not opened, because this runs in the middle of the
    // player's update.
    if (m_bStation && CmdMgr.IsCommandActive(CMD_STATION) && !MenuUp()) {
        m_iMenuRequest = MENU_SCREEN_MAIN;
        return;
    }
    m_bLookBack = CmdMgr.IsCommandActive(CMD_LOOK_BACK);
    const bool reset = CmdMgr.IsCommandActive(CMD_RESET);
    // No reset while a countdown is on. The value reaches -1 one second after the race starts, so
    // the reset key stays off for that second as well.
    if (reset && !m_bResetLatch && m_iCountdown <= -1) Respawn(false);
    m_bResetLatch = reset;
    const bool map = CmdMgr.IsCommandActive(CMD_MAP);
    if (map && !m_bMapLatch) {
        m_bShowMap = !m_bShowMap;
        CmdMgr.SaveCfg();
    }
    m_bMapLatch = map;
    HandleManualShifting();
}

// Copies the physics body's place to the shown truck. x and z are taken directly, while the height
// moves by at most kHeightFollowRate * m_fDt, which smooths bumps: in a frame of 0.02 s the step
// is 0.168, so a body 1.0 higher is reached over about six frames.
void CPlayer::UpdatePozycjeObiektu() {
    if (!m_hTruckBody || !m_hTruck) return;
    Engine.GetPosition(m_hTruckBody, &m_vBodyPos);
    Engine.GetOrientation(m_hTruckBody, &m_BodyPose);
    const float step = kHeightFollowRate * m_fDt;
    const float y = m_vPosition.y + std::clamp(m_vBodyPos.y - m_vPosition.y, -step, step);
    m_vPosition = D3DXVECTOR3(m_vBodyPos.x, y, m_vBodyPos.z);
    m_vSoundPos = m_vPosition;
    EOrientation pose = m_BodyPose;
    // Outside the countdown the shown truck takes its pose from the vehicle; during it, or without
    // a rig, the plain body orientation is used. The axes below come from m_BodyPose in either
    // case.
    if (m_iCountdown < 0 && m_pVehicle) PhysXEngineMgr.GetBodyPose(m_pVehicle, &pose);
    Engine.SetPositionAndOrientation(m_hTruck, &m_vPosition, &pose);
    SetVisualAxes(m_BodyPose);
}

// Moves the route progress to the nearest route point, but just when that point is closer to the
// truck than the one at the current progress. The test compares closeness to the truck and not
// which distance is larger; on a tie the old progress stays.
void CPlayer::UpdatePrzesuniecie() {
    if (m_dRouteLength < 1.0) return;
    D3DXVECTOR3 nearest, current, dir;
    double d = m_dRouteDistance;
    BezierMgr.FindNearestPoint(m_szRoute, &m_vPosition, &nearest, &d);
    BezierMgr.GetPointAtDistance(m_szRoute, m_dRouteDistance, &current, &dir);
    const D3DXVECTOR3 a = nearest - m_vPosition, b = current - m_vPosition;
    if (D3DXVec3Length(&a) < D3DXVec3Length(&b)) m_dRouteDistance = d;
}

void CPlayer::UpdatePrzekrecenie() {
    if (m_hTruck && m_hTruck->m_Orientation.m_vUp[1] <= kOverturnUp) Respawn(false);
}

// Looks for a mesh between 2 and 18 units above the truck. The start lies above the truck's origin
// and the truck itself is passed as the object to ignore, so its own roof does not count as a
// tunnel.
void CPlayer::UpdateCzyWTunelu() {
    strIntersectResult hit;
    m_bInTunnel = Segment(m_vPosition + D3DXVECTOR3(0, 2, 0), m_vPosition + D3DXVECTOR3(0, 18, 0),
                          IntersectFilterMeshesAndSkinMeshes, m_hTruck, &hit);
}

namespace {
bool MarkerReached(HOBJECT marker, HOBJECT truck) {
    if (!marker || !truck) return false;
    const D3DXVECTOR3 d = marker->m_vPosition - truck->m_vPosition;
    // The distance test comes first and spares the overlap test for markers more than 100 units
    // away.
    return D3DXVec3Length(&d) <= 100.0f && PhysXEngineMgr.ObjectsOverlap(marker, truck, nullptr);
}
}  // namespace

void CPlayer::SzukanieEndMarker() {
    if (MarkerReached(m_hEndMarker, m_hTruck)) Finish();
}

void CPlayer::UpdateSzukanieBlokadaMarker() {
    if (MarkerReached(m_hBlockadeMarker, m_hTruck)) Respawn(true);
}

// Puts the truck back upright and at rest. With onRoute set, as for a blockade, it returns to the
// route at the start distance; otherwise the traffic code looks for a free spot. If neither gives
// a place, the last good position is used.
void CPlayer::Respawn(bool onRoute) {
    D3DXVECTOR3 p = m_vLastGoodPosition;
    EOrientation o = m_BodyPose;
    // Without its on-route choice the traffic finds a spot on the route clear of the cars; without a
    // route the truck stays at its last good position.
    const bool placed = !onRoute;
    if (placed && m_dRouteLength >= 1.0) RuchMgr.FindStartSpot(&p, &o);
    if (!placed) {
        // Back on the road: at the start distance for a blockade, at the progress made for a reset.
        const double d = onRoute ? m_dRespawnDistance : m_dRouteDistance;
        D3DXVECTOR3 point(0, 0, 0), dir(0, 0, 1);
        BezierMgr.GetPointAtDistance(m_szRoute, d, &point, &dir);
        strIntersectResult hit;
        if (m_dRouteLength >= 1.0 &&
            Segment(point + kAboveRoute, point - D3DXVECTOR3(0, 64, 0), IntersectFilterGround, m_hTruck, &hit)) {
            // Lifted slightly so that the truck does not start inside the road surface.
            p = hit.m_vPoint + D3DXVECTOR3(0, 0.1f, 0);
            m_vLastGoodPosition = p;
        }
        o = HeadingOrientation(dir);
    }
    // The physics is held while the objects are moved and resumed with zero velocity. Without this
    // the old motion would carry over to the new place.
    PhysXEngineMgr.SuspendVehiclePhysics(m_pVehicle);
    if (m_hTruckBody) Engine.SetPositionAndOrientation(m_hTruckBody, &p, &o);
    if (m_hTruck) Engine.SetPositionAndOrientation(m_hTruck, &p, &o);
    m_fSpeed = 0.0f;
    // All stored positions are set together. If m_vPosition kept its old height, the shown truck
    // would slide slowly up or down to the new one.
    m_vPosition = m_vBodyPos = m_vPrevPosition = p;
    m_BodyPose = o;
    SetVisualAxes(o);
    const D3DXVECTOR3 still(0, 0, 0);
    if (m_pVehicle) PhysXEngineMgr.ResumeTruckPhysics(m_pVehicle, &still);
    m_iGear = 0;
    m_iPendingGear = 0;
    ++m_iRespawns;
}

// Covers three uses. With a handle and a file it replaces the held sound with a new one; with a
// handle and no file it just stops and deletes the held one; without a handle it plays the file
// once and keeps nothing. The caller owns the handle, which is null after a stop or a failed load.
void CPlayer::PlayTruckSound(const char* file, HSOUND* handle, bool loop) {
    if (handle && *handle) {
        SoundMgr.StopSound(*handle);
        SoundMgr.DeleteSound(*handle);
        *handle = nullptr;
    }
    if (!file || !*file) return;
    if (!handle) {
        SoundMgr.PlaySound(file, &m_vSoundPos, kSoundRange);
        return;
    }
    *handle = SoundMgr.CreateSound3D(file, true);
    if (!*handle) return;
    SoundMgr.SetRange(*handle, kSoundRange);
    SoundMgr.SetSoundPosition(*handle, &m_vSoundPos);
    SoundMgr.PlaySound(*handle, loop);
}

void CPlayer::UpdateSounds() {
    SoundMgr.SetSoundPosition(m_hEngineSound, &m_vSoundPos);
    // Pitch rises with the square of the needle: 0 gives 26000, 0.5 gives 42000 and 1 gives 90000,
    // so it climbs fastest near the top of the range.
    SoundMgr.SetFrequency(m_hEngineSound, m_fRPMNeedle * m_fRPMNeedle * 64000.0f + 26000.0f);
}

// Tests the ground from one unit above the point to one below, so a wheel contact lying exactly on
// the surface is still found. No ground in that span counts as no gravel.
bool CPlayer::IsOnGravel(const D3DXVECTOR3& point) {
    strIntersectResult hit;
    if (!Segment(point + D3DXVECTOR3(0, 1, 0), point - D3DXVECTOR3(0, 1, 0), IntersectFilterGround, m_hTruck, &hit))
        return false;
    return hit.m_hObject && (hit.m_hObject->m_dwFlags & kFlagGravel);
}

void CPlayer::UpdateEfektySamochodu() {
    if (!m_pVehicle) return;
    m_fExhaustTimer -= m_fDt;
    if (m_fExhaustTimer <= 0.0f && m_fSpeed < 800.0f) {
        // Puffs come faster as the needle rises: every 0.198 s at 0, every 0.05 s at 0.75 and
        // every 0.002 s at 1, though never more than one per frame. The clamp keeps the interval
        // above zero.
        m_fExhaustTimer = 0.2f * std::clamp(1.0f - m_fRPMNeedle, 0.01f, 0.99f);
        for (const char* socket : {"rura_wydechowa", "rura_wydechowa2"}) {
            D3DXVECTOR3 at;
            // A model may have one exhaust socket, both or neither; a missing one is passed over.
            if (!Engine.GetSocketPosition(m_hTruck, socket, &at, nullptr)) continue;
            strFXDef puff;
            puff.Type = FX_TYPE_SPRITE;
            std::snprintf(puff.Filename, sizeof puff.Filename, "spr_dymek_%d.tga", std::rand() % 3);
            puff.Pos = at;
            puff.Scale = D3DXVECTOR3(0.5f, 0.5f, 0.5f);
            puff.Move = true;
            puff.Vel = m_vUp * (RandomFloat(0.5f) + 0.3f);
            puff.Life_Time = 1.0f;
            puff.Gravity = 0.0f;
            puff.Grow = RandomFloat(0.5f) + 1.05f;
            puff.Fade_Out = true;
            FX.AddFX(&puff);
        }
    }
    m_fGravelTimer -= m_fDt;
    // The wheel check below needs a ground probe per wheel, so it runs at most ten times a second.
    // Between checks the wheel flags and the count keep their last values.
    if (m_fGravelTimer > 0.0f) return;
    m_fGravelTimer = 0.1f;
    m_iWheelsOnGravel = 0;
    for (int i = 0; i < PHYSX_VEHICLE_WHEELS && i < 4; ++i) {
        const float* c = m_pVehicle->vWheelContacts[i];
        const D3DXVECTOR3 wheel(c[0], c[1], c[2]);
        if (IsOnGravel(wheel)) {
            m_bWheelOnGravel[i] = 1;
            ++m_iWheelsOnGravel;
            // A standing truck still has its wheels marked as on gravel but raises no dust.
            if (m_fSpeed > 1.0f) {
                strFXDef dust;
                dust.Type = FX_TYPE_SPRITE;
                BoundedCopy(dust.Filename, sizeof dust.Filename, "spr_zwir.tga");
                dust.Pos = wheel;
                dust.Scale = D3DXVECTOR3(1.5f, 1.5f, 1.5f);
                dust.Life_Time = 1.5f;
                dust.Grow = 1.0f;
                dust.Fade_Out = true;
                FX.AddFX(&dust);
            }
        } else {
            m_bWheelOnGravel[i] = 0;
        }
    }
}

// Gives the score and popup icon for a hit object by its model file. The rules run in order and
// the last match wins, so the exact names below outrank the "znak" search, which matches anywhere
// in the path, folders included. A null file gets the default 10, and icon may be null.
int CPlayer::ObstaclePoints(const char* modelFile, const char** icon) {
    // A model none of the rules name scores as the smallest named one.
    int points = 10;
    const char* picture = "ico_pkty_010.tga";
    if (modelFile) {
        char lower[OBJECT_FILE_NAME_SIZE];
        BoundedCopy(lower, sizeof lower, modelFile);
        // Lower case on both sides, so "Prefabs\Obiekty\Koziol.x" also scores 20.
        for (char* c = lower; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        if (!std::strcmp(lower, "prefabs\\obiekty\\pachol_uliczny.x")) points = 10, picture = "ico_pkty_010.tga";
        if (std::strstr(lower, "znak")) points = 20, picture = "ico_pkty_020.tga";
        if (!std::strcmp(lower, "prefabs\\obiekty\\koziol.x")) points = 20, picture = "ico_pkty_020.tga";
        if (!std::strcmp(lower, "prefabs\\obiekty\\stroper.x")) points = 50, picture = "ico_pkty_050.tga";
    }
    if (icon) *icon = picture;
    return points;
}

// Answers a hit on a street object with sparks, a little N2O, a sound and a shake of the
// controller. Money and the popup are given in points mode alone, while m_bObstacleHit is set in
// every mode.
void CPlayer::OnObstacleHit(HOBJECT object, const D3DXVECTOR3* position) {
    if (!object) return;
    const D3DXVECTOR3 at = position ? *position : object->m_vPosition;
    RuchMgr.AddImpactSparks(&at, false);
    UpdateN2O(0.01f);
    m_bObstacleHit = true;
    const char* icon = nullptr;
    const int points = ObstaclePoints(object->m_szFileName, &icon);
    if (GameMode == GAME_MODE_POINTS) {
        ProfileMgr.AddMoney(points);
        m_fTimeSinceScore = 0.0f;
        Panel.AddScorePopup(icon, at);
    }
    char hit[32];
    // The remainder is 0 to 4, so the files used are hit1.wav to hit5.wav.
    std::snprintf(hit, sizeof hit, "sounds\\hit%d.wav", std::rand() % 5 + 1);
    SoundMgr.PlaySound(hit, &at, kHitSoundRange);
    Input.PlayHitEffect(false);
}

void CPlayer::CheckDamage() {
    if (!m_bRaceRunning || !m_hTruck) return;
    float sum = 0.0f;
    for (float d : m_hTruck->m_fDamage) sum += d;
    if (sum > kBreakdownDamage) Awaria();
}

// The endings.

void CPlayer::EndingStart(bool raceEnded) {
    if (raceEnded) m_bRaceEnded = true;
    m_bRaceRunning = false;
    Input.StopSurfaceEffect();
    PlayTruckSound(nullptr, &m_hEngineSound, false);
    PlayTruckSound(nullptr, &m_hHornSound, false);
    m_szResultUnlock[0] = '\0';
}

// Copies the truck's damage into its record before saving, so the next Create starts with the same
// damage. Without a profile slot the record is updated but nothing is written.
void CPlayer::SaveResult() {
    if (strTruck* truck = Truck())
        if (m_hTruck)
            for (int i = 0; i < TRUCK_DAMAGE_ZONES; ++i) truck->fDamage[i] = m_hTruck->m_fDamage[i];
    if (ProfileMgr.m_iCurrentSlot >= 0) ProfileMgr.SaveProfile(ProfileMgr.m_iCurrentSlot);
}

void CPlayer::LoadResultPicture(const char* file) {
    m_ResultPicture.Release();
    // The picture is loaded at screen size; the lower bound of 1 keeps a zero or negative setting
    // from becoming a zero or huge unsigned size.
    m_ResultPicture.Load(file, static_cast<UINT>(std::max(1, Settings.screenwidth)),
                         static_cast<UINT>(std::max(1, Settings.screenheight)));
}

// Returns 1 to 3 for a medal place and 0 for none. Against opponents the place itself counts;
// otherwise the time is checked against the limits in order, which must rise for this to work.
// With limits 60, 70 and 80, a time of 65 gives 2, and exactly 70 gives 3 because a limit has to
// be beaten.
int CPlayer::ResultState() const {
    const strRace* race = RaceTable.GetRace(RaceTable.m_iCurrentRace);
    if (!race) return 0;
    if (race->bOpponents) return RuchMgr.m_iPlace >= 1 && RuchMgr.m_iPlace <= 3 ? RuchMgr.m_iPlace : 0;
    // The time mode counts its clock down: its result is the time the race took.
    const float t = ResultTime();
    for (int i = 0; i < 3; ++i)
        if (t < race->fMedalTime[i]) return i + 1;
    return 0;
}

float CPlayer::ResultTime() const { return GameMode == GAME_MODE_TIME ? m_fRaceTime : m_fRaceClock; }

// Ends a completed race: works out the place, fills the result texts, pays the prize, updates the
// profile, saves and opens the result menu. The guard lets the first ending win, so the prize is
// paid once.
void CPlayer::Finish() {
    if (m_bRaceEnded) return;
    EndingStart(true);
    const int state = ResultState();
    const float t = ResultTime();
    char time[32];
    CRuchMgr::FormatTime(t, time, sizeof time);
    strRace* race = RaceTable.GetRace(RaceTable.m_iCurrentRace);
    // Indexed by the result, 0 to 3, then by title, text and prize line.
    static const char* const kLines[4][3] = {
        {">G45", ">G46", ">G47"}, {">G42", ">G43", ">G44"}, {">G39", ">G40", ">G41"}, {">G34", ">G35", ">G36"}};
    if (state == 0) {
        Text(m_szResultTitle, kLines[0][0]);
        Text(m_szResultText, kLines[0][1]);
        Text(m_szResultPrize, kLines[0][2]);
    } else {
        const int prize = race ? race->iPrize[state - 1] : 0;
        std::snprintf(m_szResultTitle, sizeof m_szResultTitle, "%s %s", TextMgr.GetText(kLines[state][0]), time);
        Text(m_szResultText, kLines[state][1]);
        std::snprintf(m_szResultPrize, sizeof m_szResultPrize, "%s %i", TextMgr.GetText(kLines[state][2]), prize);
        ProfileMgr.AddMoney(prize);
    }
    strProfile* profile = ProfileMgr.m_pProfile;
    const int index = RaceTable.m_iCurrentRace;
    if (profile && race && index >= 0 && index < MAX_RACES) {
        // A stored place of 0 means none yet, so it needs its own test; a plain "lower is better"
        // comparison would never replace it.
        if (state >= 1 && (profile->iBestPlace[index] == 0 || profile->iBestPlace[index] > state))
            profile->iBestPlace[index] = state;
        // The best time and the city are updated without a medal too; the done flags below need
        // one.
        if (t < profile->fBestTime[index]) profile->fBestTime[index] = t;
        profile->iCity = race->iToCity;
        if (state >= 1) {
            if (!profile->bRaceDone[index]) {
                profile->bRaceDone[index] = 1;
                // A first medal marks the race as done. The points mode flag is set by a further
                // medal in that mode, so one finish gives one unlock text at most.
                Text(m_szResultUnlock, ">G72");
            } else if (GameMode == GAME_MODE_POINTS && !profile->bRaceDonePoints[index]) {
                profile->bRaceDonePoints[index] = 1;
                Text(m_szResultUnlock, ">G73");
            }
        }
    }
    char line[128];
    std::snprintf(line, sizeof line, "Race finished: result %d, time %s", state, time);
    Console.Print(line);
    SaveResult();
    ProfileMgr.CheckRaceAchievements(m_fRaceClock, GameMode, m_bObstacleHit);
    LoadResultPicture(state ? kPictureSuccess : kPictureFailure);
    Menu.Open(MENU_SCREEN_RACE_OVER, false);
}

// Ends the race when the time runs out or Checkpoint.Update reports failure. It shows the same
// texts as a finish without a medal, but leaves best time, place and city alone.
void CPlayer::Fail() {
    if (m_bRaceEnded) return;
    EndingStart(true);
    RuchMgr.RemoveAllCars();
    Slady.Clear();
    Text(m_szResultTitle, ">G45");
    Text(m_szResultText, ">G46");
    Text(m_szResultPrize, ">G47");
    Console.Print("Race failed");
    SaveResult();
    LoadResultPicture(kPictureFailure);
    Menu.Open(MENU_SCREEN_RACE_OVER, false);
}

// Ends the race on a breakdown. Unlike Fail, it does not remove the cars itself but raises
// m_bClearTraffic for the traffic code.
void CPlayer::Awaria() {
    if (m_bRaceEnded) return;
    Console.Print("CPlayer::Awaria");
    EndingStart(true);
    RuchMgr.m_bClearTraffic = true;
    Slady.Clear();
    Text(m_szResultTitle, ">G51");
    Text(m_szResultText, ">G52");
    Text(m_szResultPrize, ">G46");
    // The counter goes with this save, so a breakdown is never lost with the process.
    if (strProfile* p = ProfileMgr.m_pProfile) {
        const int32_t breakdowns = GetAchievementInt(*p, ACH_BREAKDOWN_COUNT);
        // The count stops at the largest 32-bit value instead of overflowing.
        if (breakdowns < 0x7fffffff) SetAchievementInt(*p, ACH_BREAKDOWN_COUNT, breakdowns + 1);
    }
    SaveResult();
    LoadResultPicture(kPictureFailure);
    Console.Print("Wolam menu");
    Menu.Open(MENU_SCREEN_RACE_OVER, false);
    Console.Print("exiting CPlayer::Awaria");
}

void CPlayer::PoliceArrest() {
    // The police keep calling while their flag is up: one fine and one save per race.
    if (m_bArrested) return;
    m_bArrested = true;
    // An arrest stops the race but does not set m_bRaceEnded, which is why m_bArrested has to
    // guard against repeats.
    EndingStart(false);
    // Money never drops below zero: 1200 becomes 700, and 300 becomes 0.
    if (ProfileMgr.m_pProfile) ProfileMgr.m_pProfile->iMoney = std::max(0, ProfileMgr.m_pProfile->iMoney - kArrestFine);
    Text(m_szResultTitle, ">G24");
    Text(m_szResultText, ">G25");
    Text(m_szResultPrize, ">G26");
    SaveResult();
    LoadResultPicture(kPicturePolice);
    Menu.Open(MENU_SCREEN_RACE_OVER, false);
}
