#pragma once
// The physics rig of one truck or civilian car: a chassis of two boxes and four wheel spheres, each
// spinning on a shapeless axle that slides on a short suspension, the front two turning on shapeless
// steering knuckles.
#include <cstdint>

#include "platform/d3dx/D3DXMath.h"
#include "platform/physx/NxPhysics.h"

enum {
    PHYSX_RIG_TRUCK = 0,
    PHYSX_RIG_CAR = 1,
};

// Wheel order of a build and of the rig: front-first ("kolo_pp"), front-second ("kolo_lp"),
// rear-first ("kolo_pt"), rear-second ("kolo_lt").
const int PHYSX_RIG_WHEELS = 4;

// What a build takes from the vehicle's body object.
struct strPhysXRigBuild {
    NxScene* pScene;
    D3DXVECTOR3 vPosition;
    D3DXQUATERNION qRotation;
    D3DXVECTOR3 vFront;
    D3DXVECTOR3 vUp;
    float fWheelRadius;
    D3DXVECTOR3 vWheelCentres[PHYSX_RIG_WHEELS];  // world space
    D3DXVECTOR3 vWheelOffsets[PHYSX_RIG_WHEELS];  // mesh space of the body
    int32_t iKind;
    NxMaterialIndex wChassisMaterial;
    NxMaterialIndex wWheelMaterial;
};

struct strPhysXFrontWheel {
    NxActor* pWheel;
    NxActor* pAxle;
    NxRevoluteJoint* pSpin;
    NxActor* pKnuckle;
    NxRevoluteJoint* pSteering;
};

struct strPhysXRearWheel {
    NxActor* pWheel;
    NxActor* pAxle;
    NxRevoluteJoint* pSpin;
};

class EPhysXTruck {
public:
    EPhysXTruck();

    void create(const strPhysXRigBuild& build);
    void SetDriveAndSteering(float drive, float steer);
    void AddDriveForce(float x);
    // The chassis' two boxes stop colliding with the actor's first shape.
    void SetGroundPairFlags(NxScene* scene, NxActor* actor);
    void release(NxScene* scene);

    NxActor* m_pChassis;
    strPhysXFrontWheel m_Front[2];
    strPhysXRearWheel m_Rear[2];
    uint8_t m_bHandbrake;

private:
    void createSteering(const strPhysXRigBuild& build, int index);
    // Wheel and axle at the centre, spun by the returned joint, hung on the carrier.
    NxRevoluteJoint* createWheel(const strPhysXRigBuild& build, const D3DXVECTOR3& centre, NxActor* carrier,
                                 const NxVec3& carrierAnchor, NxActor** outWheel, NxActor** outAxle);
};
