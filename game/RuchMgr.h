#pragma once
// The traffic: civilian cars, police cars and the opponent trucks of an opponent race in eight
// vehicle slots. Once per world the plan is laid out along the route beziers "0" and "1"; every
// player frame each vehicle is driven (along its path, or by its physics rig towards the path), its
// contacts, wrecks, respawns and the police chase are handled, the player's laps counted and the
// player's place among the opponents worked out.
#include <cstddef>
#include <cstdint>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "core/SoundHandle.h"
#include "platform/d3dx/D3DXMath.h"

struct PhysXVehicle;

enum CarType { CAR_CIVILIAN = 0, CAR_ENEMY_TRUCK = 1, CAR_POLICE = 2 };

const int MAX_TRAFFIC_CARS = 8;
const int CAR_PATH_NAME_SIZE = 32;
const int TRAFFIC_PAINT_COLOURS = 32;
const int TRAFFIC_LAPS = 3;
const float NO_POLICE_DISTANCE = 999999.0f;
// Tries of a civilian respawn to find a place clear of the cars on its side of the road.
const int RESPAWN_TRIES = 24;

struct strCar {
    uint8_t m_bUsed;
    int32_t m_iType;
    int32_t m_bChasing;
    float m_fChaseDelay;
    float m_fChaseTime;
    float m_fAliveTime;
    float m_fLaneSwitchTime;
    float m_fOverturnTime;
    float m_fCurveCheckTime;
    float m_fResampleTime;
    D3DXVECTOR3 m_vLastSample;
    uint8_t m_bDestroyed;
    D3DXVECTOR3 m_vPathPoint;
    D3DXVECTOR3 m_vPathDir;
    D3DXVECTOR3 m_vAheadPoint;
    D3DXVECTOR3 m_vAheadDir;
    float m_fSteer;
    float m_fPathHeight;
    uint8_t m_bCurveAhead;
    uint8_t m_bGhost;
    float m_fGhostTime;
    float m_fBlinkTime;
    uint8_t m_bBlinkVisible;
    float m_fWrongWayTime;
    float m_fHeadingMatch;
    float m_fStuckTime;
    D3DXVECTOR3 m_vPrevPos;
    D3DXVECTOR3 m_vMoveVelocity;
    float m_fBoost;
    char m_szPath[CAR_PATH_NAME_SIZE];
    double m_dPathLength;
    float m_fPlayerDistance;
    HOBJECT m_hBody;
    HOBJECT m_hWheels[4];
    PhysXVehicle* m_pTruckRig;
    PhysXVehicle* m_pCarRig;
    EOrientation m_Orientation;
    HSOUND m_hSiren;
    D3DXVECTOR3 m_vPosition;
    D3DXVECTOR3 m_vFront;
    int32_t m_iCarLaps;
    double m_dPathPos;
    double m_dWheelTurn;
    float m_fWheelAngle;
    double m_dLane;
    double m_dPhysicsLane;
    uint8_t m_bSameDirection;
    double m_dSpeed;
    double m_dTargetSpeed;
    double m_dPlayerPathDistance;
    uint8_t m_bPlayerAhead;
    uint8_t m_bPhysics;
    float m_fPhysicsTime;
    float m_fSpeedCheckTime;
    float m_fGravelTime;
    float m_fExhaustTime;
    // Not of the slot's vehicle but of its route: the route distance at the last update, to count
    // the opponent's own laps as it wraps round a closed route.
    double m_dPrevPathPos;
    // The body was turned into a free box by a truck's contact; its physics entry goes with the slot.
    uint8_t m_bBoxed;

    void Clear();
};

class CRuchMgr {
public:
    CRuchMgr();
    virtual ~CRuchMgr() = default;

    void OnEnterWorld() { Reset(); }
    void Reset();
    void SpawnVehicles();
    void DodajCar(int slot, double pathPos, bool sameDirection, int type);
    void Update();
    void UpdatePlaces();
    // An opponent's own laps: its route distance wrapped round a closed route since the last update.
    void CountTruckLaps(strCar& car);
    void RemoveAllCars();
    void FreeCar(int slot);
    void FindStartSpot(D3DXVECTOR3* position, EOrientation* orientation);
    // MM:SS.CC, bounded by the buffer.
    static void FormatTime(float seconds, char* out, size_t size);
    bool GetChasingPolice(float* chaseTime, float* distance) const;
    float GetNearestPoliceDistance() const;
    // The in-race display's texts of the race: place, clock, checkpoint time left and money.
    void RenderRaceText();

    // Driving along paths.
    void UpdatePathMode(int slot);
    void UpdatePhysicsMode(int slot);
    void DriveCarOnPath(int slot);
    void DriveTruckOnPath(int slot);
    void PlaceOnGround(int slot, D3DXVECTOR3 position, const EOrientation& heading);
    void EnableCarPhysics(int slot);
    void DisableCarPhysics(int slot);
    void EnableTruckPhysics(int slot);
    void DisableTruckPhysics(int slot);
    void SampleCarMotion(strCar& car);
    void DriveRigToTargetSpeed(strCar& car);
    void DriveCar(int slot);
    void DrivePolice(int slot);
    void DriveTruck(int slot);
    void UpdatePathTarget(int slot);
    // The steering of the physics step from the path target (also sets the heading match).
    float ComputeSteer(int slot);
    bool UpdateCarSpeedTarget(int slot);
    bool UpdateTruckSpeedTarget(int slot);
    bool IsCurveAhead(int slot);
    float GetCurveSpeedFactor(const char* path, double x);
    void UpdateWheels(int slot);
    void AddGravelDust(int slot, const D3DXVECTOR3& position);
    void AddExhaustSmoke(int slot);

    // Incidents and the police.
    void AddImpactSparks(const D3DXVECTOR3* point, bool burst);
    void PlayHitSound(const D3DXVECTOR3& point);
    void AddDamage(HOBJECT object, const D3DXVECTOR3& point, float amount);
    void ApplyContactDamage(HOBJECT a, HOBJECT b, const D3DXVECTOR3& point);
    bool IsWrecked(int slot);
    void WreckTruck(int slot);
    void HandleCarHits(int slot);
    void CheckCarRespawn(int slot);
    void RespawnCar(int slot);
    void HandleTruckContacts(int slot);
    void CatchUpTruck(int slot);
    void CheckTruckRecovery(int slot);
    void ResetTruckOnRoute(int slot);
    void UpdateGhost(int slot);
    void HandlePoliceHit(int slot);
    void CheckSpeeding(int slot);
    void PoliceChaseCountdown(int slot);
    void DrivePoliceOnPath(int slot);
    void StartChase(int slot);

    float m_fDt;
    double m_dDt;
    uint8_t m_bActive;
    double m_dPrevPlayerPathPos;
    float m_fRespawnClock;
    strCar m_Cars[MAX_TRAFFIC_CARS];
    bool m_bSpawned;
    bool m_bPoliceArrest;
    int32_t m_iPlace;
    int32_t m_iRacers;
    int32_t m_iLaps;
    D3DXVECTOR3 m_vRouteDirAtPlayer;
    bool m_bRaceStarted;
    bool m_bClearTraffic;

private:
    void SetPaint(HOBJECT body);
    // The point and unit direction of a path at a distance; the path point is put on the ground
    // by a segment query 64 down when it hits.
    static void GroundPoint(D3DXVECTOR3* point);
    static void PathPoint(const char* path, double distance, D3DXVECTOR3* point, D3DXVECTOR3* direction);
    bool OpponentRace() const;
    void ReportMissingSocket(int slot, const char* socket);
    // Wheel sockets already reported missing, per body model, so the console hears of each once.
    static const int MAX_REPORTED_SOCKETS = 64;
    char m_szReportedSockets[MAX_REPORTED_SOCKETS][160];
    int m_iReportedSockets;
};

// The colour of a paint index 0..31, components 0..1.
D3DXVECTOR3 TrafficPaintColour(int index);

extern CRuchMgr RuchMgr;
