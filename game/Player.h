#pragma once
// The player: the truck and its race state, the driving model that turns the controls into drive,
// steering and brake commands for the truck's physics rig, and the members the engine core reads
// and "save\keys.cfg" keeps.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "platform/d3dx/D3DXMath.h"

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
    void PoliceArrest() {}
    void RenderPlanszINapisow() {}
    void UpdatePozycjeObiektu();
    // A street obstacle the truck ran into.
    void OnObstacleHit(HOBJECT, const D3DXVECTOR3*) {}

    // The driving model, in the order the update runs it.
    void HandleInput();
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
    PhysXVehicle* m_pVehicle = nullptr;
    bool m_bRaceRunning = false;
    bool m_bRaceEnded = false;
    bool m_bCountdownStarted = false;
    int32_t m_iCountdown = 0;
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
