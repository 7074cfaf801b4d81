#pragma once
// The parameter blocks an engine object carries: how it dies, which lights light it, how its light
// blinks, how it moves along a bezier path and how its rigid body behaves. Plain records with value
// semantics; the world loader fills them one keyword line at a time.
#include <cstddef>
#include <cstdint>

#include "core/Camera.h"
#include "core/ObjectHandle.h"
#include "core/Orientation.h"

struct BezierNode;

// The bounded text copy of the world loader: a source that does not fit the bound is refused with
// two error lines (the second is the label) and the field is left empty.
void safe_string_copy(const char* label, size_t bound, char* dest, const char* src);

struct EPaneCrashParams {
    EPaneCrashParams();

    uint8_t bOn;
    int32_t iParam0;
    uint8_t bParam2;
    float fParam5;
    float fParam6;
    int32_t iCount0;
    int32_t iCount1;
    uint8_t bParam1;
    float fParam4;
    float fParam7;
    float fParam3;
};

const int MAX_TELEPORT_OBJECTS_HERE = 10;

struct EDeathParams {
    EDeathParams();

    uint8_t bEnabled;
    char szHandleDeathIf[32];
    float fKillIfPlayerCloserThan;
    uint8_t bDeathFlag9;
    uint8_t bDeathFlag7;
    uint8_t bDeathFlag8;
    float fHitPoints;
    char szSetWhenHit[32];
    char szUnsetWhenHit[32];
    char szSetWhenDead[32];
    char szUnsetWhenDead[32];
    uint8_t bDeathFlag6;
    uint8_t bRemoveJointsWhenDead;
    uint8_t bPlaySound;
    char szSoundName[256];
    uint8_t bPlayHitAnim;
    char szHitAnimName[32];
    uint8_t bPlayDeadAnim;
    char szDeadAnimName[32];
    uint8_t bActivateObjectOnDeath;
    char szActivateObjectName[32];
    uint8_t bDestroyObject;
    char szDestroyObjectName[32];
    uint8_t bMoveOnDeath;
    uint8_t bDeath2Flag4;
    uint8_t bDeath2Flag5;
    float fExplosionPowerCoef;
    char szCreateMeshOnDeath[256];
    char szCreateMeshOnGroundHit[256];
    uint8_t bDeathParams4;
    float fAddSpeed[3];
    uint8_t bDeathParams5;
    float fDestroyOtherPause;
    uint8_t bDeathParams6Flag1;
    char szCreatedMeshName[32];
    uint8_t bDeathParams6Flag2;
    float fDeathParams6[3];
    uint8_t bCreatedMeshDisappears;
    float fTimeToDisappearCreatedMesh;
    char szConsolePrint[256];
    char szFXOnHit[32];
    char szFXOnDeath[32];
    char szFXOnGroundHit[32];
    char szFXInHighestPoint[32];
    char szKillOtherObjectIfHpLessThanObject[64];
    float fKillOtherObjectIfHpLessThanHp;
    uint8_t bSoundWhenHit;
    char szSoundNameWhenHit[256];
    uint8_t bTeleportObjectsHereUse;
    char szTeleportObjectsHere[MAX_TELEPORT_OBJECTS_HERE][64];
    uint8_t bTeleportObjectsHereCopy;
    uint8_t bShakeScreen;
    EConstantShakeParams ConstantShake;
    EShortShakeParams ShortShake;
    EPaneCrashParams PaneCrash;
    char szActivateObjectOnHit[32];
    uint8_t bPhysicsHitTeleportedObjectsOn;
    float fPhysicsHitForce[3];
    char szMoveToObjectBeforeDeathObject[64];
    float fMoveToObjectBeforeDeathSpeed;
    uint8_t bMortarExplosion;
};

const int MAX_LIGHT_CONTROL_LIGHTS = 32;

struct ELightControlParams {
    ELightControlParams();

    uint8_t bForceLightControl;
    uint8_t bLightControlParam2;
    char szLights[MAX_LIGHT_CONTROL_LIGHTS][32];
};

struct ELightBlinkingParams {
    ELightBlinkingParams();

    uint8_t bBlinking;
    float fPowerA;
    float fPowerARandom;
    float fPowerB;
    float fPowerBRandom;
    float fPeriod;
    float fPeriodRandom;
};

struct EBezierMovingParams {
    EBezierMovingParams();

    uint8_t bEnabled;
    uint8_t bStartAtLoad;
    uint8_t bParam6;
    uint8_t bBlockerSwitch;
    char szStartNodeName[132];
    int32_t iLaps;
    uint8_t bKeepStartRotation;
    uint8_t bPlaceOnPathAtLoad;
    double dStartPause;
    double dLapPause;
};

struct EBezierMovingState {
    EBezierMovingState();
    void Reset();

    uint8_t bMoving;
    float qStartRotation[4];
    BezierNode* pStartNode;
    BezierNode* pNode;
    int32_t iAktPointInNode;
    double dDistInSegment;
    double dDistInNode;
    double dSpeed;
    D3DXVECTOR3 vPosition;
    EOrientation Orientation;
    uint8_t bNodePause;
    double dNodePauseLeft;
    uint8_t bStopAtBlocker;
    uint8_t bBlocked;
    int32_t iLapCount;
    uint8_t bStartPause;
    double dStartPauseLeft;
    int32_t iSpeedRamp;
    double dSpeedFactor;
    double dSpeedRampTime;
};

const int MAX_DISABLE_COLLISION_WITH = 25;

struct ERigidBodyPhysicsParams {
    ERigidBodyPhysicsParams();
    void Reset();

    int32_t iPhysicsType;
    float fMass;
    uint8_t bGeneral2;
    uint8_t bReactAfterBulletHit;
    uint8_t bReactAfterExplosion;
    uint8_t bNotImportant;
    uint8_t bPresetA;
    uint8_t bPresetB;
    float fFrictionCoef;
    uint8_t bJoint;
    char szJointMySocket[32];
    char szJointToObject[32];
    char szJointObjectSocket[32];
    float fJointParam;
    char szGiveActionTo[32];
    char szSoundFilename[256];
    uint8_t bSoundOn;
    float fSoundParam;
    float fSilenceBetweenSounds;
    char szCollisionSound[256];
    float fCollisionSoundParam;
    uint8_t bDisableAllCollisions;
    uint8_t bDisableCollisionsWithOtherPhysics;
    char szDisableCollisionWith[MAX_DISABLE_COLLISION_WITH][32];
    char szConstructionPrefabFilename[128];
};

// One world-file line applied to a block: true when the line's keyword belongs to the block (the
// block is then changed as the keyword says), false when it is another block's keyword.
bool ApplyDeathParamsLine(EDeathParams* params, const char* line);
bool ApplyLightControlParamsLine(ELightControlParams* params, const char* line);
// "blinking1" builds a fresh record: the block is reset before it is filled.
bool ApplyLightBlinkingParamsLine(ELightBlinkingParams* params, const char* line);
bool ApplyBezierMovingParamsLine(EBezierMovingParams* params, const char* line);
bool ApplyRigidBodyParamsLine(ERigidBodyPhysicsParams* params, const char* line);

// One world-file line applied to an object's blocks through the engine's accessors (read the
// object's block, change it, store it back); true when the keyword belongs to one of these blocks.
bool ApplyObjectParamsLine(HOBJECT object, const char* line);
