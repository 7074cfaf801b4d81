#pragma once
// The physics scene: the SDK, one scene, the cooking library and seven materials made once at start;
// the bodies that tie scene actors to engine objects (dynamic boxes for pushable objects, static
// triangle meshes for the drivable world); the truck and car records with their rigs. The scene is
// stepped at a fixed 1/60 s only when the player's truck update asks, and the simulated poses are
// copied back to the engine objects after each step.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "physics/PhysXTruck.h"
#include "platform/d3dx/D3DXMath.h"
#include "platform/physx/NxCooking.h"
#include "platform/physx/NxPhysics.h"

const int MAX_PHYSX_BODIES = 1000;
const int MAX_PHYSX_TRUCKS = 100;
const int MAX_PHYSX_CARS = 500;
const int PHYSX_VEHICLE_WHEELS = 4;

struct PhysXBodyEntry {
    uint8_t bUsed;
    HOBJECT hObject;
    NxActor* pActor;
    NxTriangleMesh* pMesh;  // a static mesh's triangles, released with its actor
};

// How a dynamic box body starts.
struct PhysXBoxParams {
    float vVelocity[3];
    float fMass;
    float fExtraHalfHeight;  // added to the box's half size along y
    uint8_t bBoxesMaterial;  // 0: the scene's default material
};

// The physics side of one truck or civilian car. Wheel objects 1 to 4 belong to the body's sockets
// "kolo_lp", "kolo_pp", "kolo_lt" and "kolo_pt".
struct PhysXVehicle {
    PhysXVehicle() { Reset(); }
    void Reset();

    uint8_t bUsed;
    uint8_t bPhysicsOn;
    EPhysXTruck* pTruck;
    HOBJECT hBody;
    float fWheelRadius;
    HOBJECT hWheels[PHYSX_VEHICLE_WHEELS];
    float vWheelContacts[PHYSX_VEHICLE_WHEELS][3];
    double fPitchSway;
    double fSteering;
    double fSpeed;
    double fPrevSpeed;
    EOrientation BodyPose;
    double fSpeedChanges[3];  // newest first
    int32_t iSwayLevelA;
    int32_t iSwayLevelB;
};

class EPhysXEngineMgr {
public:
    EPhysXEngineMgr();
    // Nothing is released at process exit: the SDK goes with the process.
    virtual ~EPhysXEngineMgr();

    // A second call starts again with a new SDK (tests).
    bool Init();
    void Update();
    void AddObject(HOBJECT object, const PhysXBoxParams* params);
    void AddObject(HOBJECT object);
    void AddStaticWorld();
    void RemoveObject(HOBJECT object);
    void ReleaseAll();
    void CookTriangleMesh(HOBJECT object, const char* path);

    void SetRoadMaterial(float restitution, float staticFriction, float dynamicFriction);
    void SetGravelMaterial(float restitution, float staticFriction, float dynamicFriction);
    void SetWheelMaterial(float restitution, float staticFriction, float dynamicFriction);
    void SetLowGripWheelMaterial(float restitution, float staticFriction, float dynamicFriction);

    PhysXVehicle* AddTruck(HOBJECT body);
    PhysXVehicle* AddCivilianCar(HOBJECT body);
    void RemoveVehicle(PhysXVehicle* vehicle);
    void SuspendVehiclePhysics(PhysXVehicle* vehicle);
    void ResumeTruckPhysics(PhysXVehicle* vehicle, const D3DXVECTOR3* velocity);
    void ResumeCivilianCarPhysics(PhysXVehicle* vehicle, const D3DXVECTOR3* velocity);
    void SetDriveAndSteering(PhysXVehicle* vehicle, float drive, float steer);
    void PushVehicle(PhysXVehicle* vehicle, float force);
    void SetHandbrake(PhysXVehicle* vehicle, uint8_t on);
    void AddRearWheelForce(PhysXVehicle* vehicle, double x);
    void PushVehicleAlongHeading(PhysXVehicle* vehicle, double x);
    void SetBodySwayLevels(PhysXVehicle* vehicle, int a, int b);
    void GetBodyPose(PhysXVehicle* vehicle, EOrientation* out);
    float GetVehicleSpeed(PhysXVehicle* vehicle);
    // The chassis's linear velocity; (0, 0, 0) without a truck rig.
    void GetVehicleVelocity(PhysXVehicle* vehicle, D3DXVECTOR3* out);
    void GetWheelsCentre(PhysXVehicle* vehicle, D3DXVECTOR3* out);
    void UseLowGripWheelMaterial(PhysXVehicle* vehicle);
    void PlaceTruckWheelsOnBody(PhysXVehicle* vehicle);
    void PlaceCarWheelsOnBody(PhysXVehicle* vehicle);
    bool ObjectsOverlap(HOBJECT a, HOBJECT b, D3DXVECTOR3* out);
    // The cosmetic sway of a truck's visual body: from the chassis pose to the visual body pose.
    void UpdateBodySway(PhysXVehicle* vehicle, const EOrientation& chassis, float dt);

    PhysXBodyEntry m_Bodies[MAX_PHYSX_BODIES];
    PhysXVehicle m_Trucks[MAX_PHYSX_TRUCKS];
    PhysXVehicle m_Cars[MAX_PHYSX_CARS];
    float m_fTimeAccumulator;

    NxPhysicsSDK* m_pPhysicsSDK;
    NxScene* m_pScene;
    NxCookingInterface* m_pCooking;
    NxActor* m_pLastStaticActor;

    NxMaterial* m_pRoadMaterial;
    NxMaterial* m_pGravelMaterial;
    NxMaterial* m_pBouncyMaterial;
    NxMaterial* m_pBoxesMaterial;
    NxMaterial* m_pWheelMaterial;
    NxMaterial* m_pLowGripWheelMaterial;
    NxMaterialIndex m_wRoadMaterial;
    NxMaterialIndex m_wGravelMaterial;
    NxMaterialIndex m_wBouncyMaterial;
    NxMaterialIndex m_wWheelMaterial;
    NxMaterialIndex m_wLowGripWheelMaterial;

private:
    void ReleaseSDK();
    void ReleaseBody(PhysXBodyEntry& entry);
    int TakeBodyEntry();
    NxActor* CreateBoxActor(const EOrientation& orientation, const D3DXVECTOR3& position, const D3DXVECTOR3& centre,
                            const D3DXVECTOR3& halfSize, const D3DXVECTOR3& velocity, float mass, bool boxesMaterial);
    PhysXVehicle* AddVehicle(HOBJECT body, int kind);
    bool CreateWheelObjects(PhysXVehicle* vehicle, int kind);
    void BuildRig(PhysXVehicle* vehicle, int kind, const D3DXVECTOR3* velocity);
    void ResumeVehicle(PhysXVehicle* vehicle, int kind, const D3DXVECTOR3* velocity, const char* name);
    void PlaceWheelsOnBody(PhysXVehicle* vehicle, bool car);
    // False when the table's pose copy has to end for this frame.
    bool CopyVehiclePose(PhysXVehicle* vehicle, bool car);
};

extern EPhysXEngineMgr PhysXEngineMgr;
