#pragma once
// The player: the truck and its race state, the driving model that turns the controls into drive,
// steering and brake commands for the truck's physics rig, and the members the engine core reads
// and "save\keys.cfg" keeps.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "core/SoundHandle.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/Surface.h"

struct PhysXVehicle;
struct strTruck;

// The commands the driving model gives the truck's rig and what it reads back; the physics scene
// answers them, tests record them.
class IPlayerRig {
public:
    virtual ~IPlayerRig() = default;
    virtual void SetDriveAndSteering(PhysXVehicle* vehicle, float drive, float steer) = 0;
    virtual void PushVehicle(PhysXVehicle* vehicle, float force) = 0;
    virtual void PushVehicleAlongHeading(PhysXVehicle* vehicle, double x) = 0;
    virtual void SetHandbrake(PhysXVehicle* vehicle, bool on) = 0;
    virtual void AddRearWheelForce(PhysXVehicle* vehicle, double x) = 0;
    virtual float GetVehicleSpeed(PhysXVehicle* vehicle) = 0;
    // The chassis's own velocity, where it really moves (a rig without one answers none).
    virtual D3DXVECTOR3 GetVehicleVelocity(PhysXVehicle*) { return D3DXVECTOR3(0, 0, 0); }
    virtual void StepPhysics() = 0;
};

const float MAX_STEER_INPUT = 0.62831855f;  // pi / 5
const int GEAR_REVERSE = -1;
const int GEAR_NEUTRAL = 0;
const int NO_PENDING_GEAR = -2;

class CPlayer {
public:
    CPlayer();
    virtual ~CPlayer() = default;

    // Truck lifecycle: world entry and exit, the truck built at the hundredth level frame, the race
    // start and the per-frame update.
    void OnEnterWorld();
    void OnExitWorld();
    void Create();
    void Update();
    void StartCountdown();
    void RenderPlanszINapisow() {}
    void UpdatePozycjeObiektu();
    // A street obstacle the truck ran into.
    void OnObstacleHit(HOBJECT object, const D3DXVECTOR3* position);
    void CheckDamage();
    void Respawn(bool onRoute);
    void PlayTruckSound(const char* file, HSOUND* handle, bool loop);
    bool IsOnGravel(const D3DXVECTOR3& point);
    static void SetDamageZones(HOBJECT object, const float* values);

    // The four endings of a race.
    void Finish();
    void Fail();
    void Awaria();
    void PoliceArrest();

    // The cameras and the field of view.
    void UpdateCameras();
    void UpdateFOV();
    void UpdateFlyCamera();
    void FillCameraHistory(const D3DXVECTOR3& at);
    // The weighted mean position of the history entries within `window` seconds after `skip`
    // seconds of the newest; false when no entry falls in it.
    bool HistoryWindowMean(float skip, float window, D3DXVECTOR3* out) const;

    // Steps of the per-frame update.
    void CountdownStep();
    void UpdatePrzesuniecie();
    void UpdatePrzekrecenie();
    void UpdateCzyWTunelu();
    void UpdateEfektySamochodu();
    void SzukanieEndMarker();
    void UpdateSzukanieBlokadaMarker();
    void UpdateSounds();
    // A front end opened from inside the update comes up once the frame has ended (the world
    // under it is left); the game object takes the request after its update.
    void TakeMenuRequest();
    void HandleManualShifting();
    int32_t m_iMenuRequest = -1;
    // Points and icon of a street object by its model file.
    static int ObstaclePoints(const char* modelFile, const char** icon);
    // 1 to 3: the place or medal of the finish; 0 none.
    int ResultState() const;
    // The time the race took (the time mode's clock counts down).
    float ResultTime() const;
    bool PlaceAtStart();
    void SetVisualAxes(const EOrientation& body);
    void EndingStart(bool raceEnded);
    void SaveResult();
    void LoadResultPicture(const char* file);
    void UpdateChaseCamera();
    void UpdateSteeringWheel();
    // The chase camera's lag behind the truck's recent motion: 2 units along the motion of the
    // newest 0.3 s against the 0.3 s before, eased in from speed 2 to 8.
    D3DXVECTOR3 ChaseLag() const;
    D3DXVECTOR3 ChaseLagFor(float speed, bool hasRig) const;
    float FOVTarget(float meanSpeed) const;
    bool m_bWheelReported = false;
    bool m_bRaceStartRefused = false;
    int32_t m_iRespawns = 0;

    // The driving model, in the order the update runs it.
    void HandleInput();
    // The commands of the race besides driving: horn, music, camera, station, look-back, reset, map.
    void HandleRaceCommands();
    void UpdateWysprzeglenie();
    void CalculateDrivingForces();
    void UpdateMovement();
    void UpdateSpeed();
    void UpdateN2O(float amount);
    void UpdatePowerUpTimers();
    void ApplyTurnAssist(float cameraSwing);

    // The rig the commands go to; null restores the physics scene.
    void SetRig(IPlayerRig* rig);
    // The current truck record of the current profile, or null.
    strTruck* Truck() const;

    HOBJECT m_hTruck = nullptr;
    HOBJECT m_hTruckBody = nullptr;
    HOBJECT m_hKierownica = nullptr;
    PhysXVehicle* m_pVehicle = nullptr;
    bool m_bRaceRunning = false;
    bool m_bRaceEnded = false;
    bool m_bCountdownStarted = false;
    int32_t m_iCountdown = -1;
    float m_fCountdownTimer = 0.0f;
    float m_fRaceClock = 0.0f;
    float m_fRaceTime = 0.0f;
    float m_fTimeSinceScore = 0.0f;
    bool m_bObstacleHit = false;
    bool m_bInTunnel = false;
    bool m_bStation = false;
    bool m_bArrested = false;
    float m_fDt = 0.0f;

    // Route and markers.
    char m_szRoute[32] = "0";
    char m_szOtherRoute[32] = "1";
    double m_dRouteDistance = 0.0;
    double m_dRespawnDistance = 0.0;
    double m_dRouteLength = 0.0;
    HOBJECT m_hEndMarker = nullptr;
    HOBJECT m_hBlockadeMarker = nullptr;
    // The last start or respawn position that stood on the ground.
    D3DXVECTOR3 m_vLastGoodPosition{0, 0, 0};

    D3DXVECTOR3 m_vSoundPos{0, 0, 0};
    D3DXVECTOR3 m_vBodyPos{0, 0, 0};
    EOrientation m_BodyPose;
    EOrientation m_Orientation;
    D3DXVECTOR3 m_vSide{1, 0, 0};
    D3DXVECTOR3 m_vUp{0, 1, 0};

    HSOUND m_hEngineSound;
    HSOUND m_hHornSound;
    float m_fExhaustTimer = 0.0f;
    float m_fGravelTimer = 0.0f;
    uint8_t m_bWheelOnGravel[4] = {};
    bool m_bCameraLatch = false;
    bool m_bResetLatch = false;
    bool m_bMapLatch = false;
    bool m_bPauseLatch = false;
    bool m_bMusicNextLatch = false;
    bool m_bMusicPrevLatch = false;

    char m_szResultTitle[256] = {};
    char m_szResultText[256] = {};
    char m_szResultPrize[256] = {};
    char m_szResultUnlock[256] = {};
    ESurface m_ResultPicture;

    // Cameras.
    D3DXVECTOR3 m_vCameraPosition{0, 0, 0};
    EOrientation m_CameraOrientation;
    D3DXVECTOR3 m_vChaseTarget{0, 0, 0};
    float m_fChaseSwing = 0.0f;
    float m_fChaseZoom = 0.0f;
    float m_fShakePhase = 0.0f;
    float m_fShakeRate = 10.0f;
    float m_fShakeAmplitude = 0.0f;
    static const int HISTORY = 200;
    D3DXVECTOR3 m_vHistoryPos[HISTORY];
    float m_fHistoryTime[HISTORY] = {};
    bool m_bReverseView = false;
    float m_fSpeedHistory[8] = {};
    bool m_bSocketReported = false;
    // Kept in "save\keys.cfg": the minimap shown (command 33), the held look-back, the camera 0..3.
    bool m_bShowMap = false;
    bool m_bLookBack = false;
    int32_t m_iCamera = 0;

    float m_fThrottle = 0.0f;
    float m_fBrake = 0.0f;
    float m_fSteerInput = 0.0f;
    float m_fSteering = 0.0f;
    int32_t m_iGear = 0;
    int32_t m_iPendingGear = NO_PENDING_GEAR;
    float m_fShiftTimer = 0.0f;
    float m_fRPM = 900.0f;
    float m_fRPMNeedle = 0.0f;
    float m_fDriveForce = 0.0f;
    float m_fWheelForce = 0.0f;
    float m_fEngineBrake = 0.0f;
    bool m_bN2O = false;
    float m_fSpeed = 0.0f;
    D3DXVECTOR3 m_vVelocity{0, 0, 0};
    // The chassis's real velocity, which the rear wheels' slide is measured against.
    D3DXVECTOR3 m_vBodyVelocity{0, 0, 0};
    D3DXVECTOR3 m_vPosition{0, 0, 0};
    D3DXVECTOR3 m_vFront{0, 0, 1};
    bool m_bMovingForward = false;
    // A moving action object is within reach of the player this frame.
    bool m_bMovingObjectNear = false;
    D3DXVECTOR3 m_vPrevPosition{0, 0, 0};
    D3DXVECTOR3 m_vMotionDirection{0, 0, 0};
    D3DXVECTOR3 m_vMotionVelocity{0, 0, 0};
    float m_fSlowDownTime = 0.0f;
    float m_fGripMinusTime = 0.0f;
    float m_fGripPlusTime = 0.0f;
    float m_fSlowMotionTime = 0.0f;
    float m_fShieldTime = 0.0f;
    int32_t m_iWheelsOnGravel = 0;
    bool m_bGearUpLatch = false;
    bool m_bGearDownLatch = false;
    bool m_bGearUpRequest = false;
    bool m_bGearDownRequest = false;

private:
    void ResetDriving();
    IPlayerRig* m_pRig;
};

const int32_t NUM_PLAYER_CAMERAS = 4;

extern CPlayer Player;
