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
    uint8_t bOn = 0;
    int32_t iParam0 = 0;
    uint8_t bParam2 = 1;
    float fParam5 = 1.8f;
    float fParam6 = 1.0f;
    int32_t iCount0 = 8;
    int32_t iCount1 = 24;
    uint8_t bParam1 = 1;
    float fParam4 = 1.0f;
    float fParam7 = 0.2f;
    float fParam3 = 1.2f;
};

const int MAX_TELEPORT_OBJECTS_HERE = 10;

struct EDeathParams {
    uint8_t bEnabled = 0;
    char szHandleDeathIf[32] = {};
    float fKillIfPlayerCloserThan = 0.0f;
    uint8_t bDeathFlag9 = 1;
    uint8_t bDeathFlag7 = 1;
    uint8_t bDeathFlag8 = 1;
    float fHitPoints = 1.0f;
    char szSetWhenHit[32] = {};
    char szUnsetWhenHit[32] = {};
    char szSetWhenDead[32] = {};
    char szUnsetWhenDead[32] = {};
    uint8_t bDeathFlag6 = 1;
    uint8_t bRemoveJointsWhenDead = 0;
    uint8_t bPlaySound = 0;
    char szSoundName[256] = {};
    uint8_t bPlayHitAnim = 0;
    char szHitAnimName[32] = {};
    uint8_t bPlayDeadAnim = 0;
    char szDeadAnimName[32] = {};
    uint8_t bActivateObjectOnDeath = 0;
    char szActivateObjectName[32] = {};
    uint8_t bDestroyObject = 0;
    char szDestroyObjectName[32] = {};
    uint8_t bMoveOnDeath = 0;
    uint8_t bDeath2Flag4 = 0;
    uint8_t bDeath2Flag5 = 0;
    float fExplosionPowerCoef = 1.0f;
    char szCreateMeshOnDeath[256] = {};
    char szCreateMeshOnGroundHit[256] = {};
    uint8_t bDeathParams4 = 0;
    float fAddSpeed[3] = {0.0f, 64.0f, 0.0f};
    uint8_t bDeathParams5 = 0;
    float fDestroyOtherPause = 0.0f;
    uint8_t bDeathParams6Flag1 = 0;
    char szCreatedMeshName[32] = {};
    uint8_t bDeathParams6Flag2 = 0;
    float fDeathParams6[3] = {};
    uint8_t bCreatedMeshDisappears = 0;
    float fTimeToDisappearCreatedMesh = 0.0f;
    char szConsolePrint[256] = {};
    char szFXOnHit[32] = {};
    char szFXOnDeath[32] = {};
    char szFXOnGroundHit[32] = {};
    char szFXInHighestPoint[32] = {};
    char szKillOtherObjectIfHpLessThanObject[64] = {};
    float fKillOtherObjectIfHpLessThanHp = 0.0f;
    uint8_t bSoundWhenHit = 0;
    char szSoundNameWhenHit[256] = {};
    uint8_t bTeleportObjectsHereUse = 0;
    char szTeleportObjectsHere[MAX_TELEPORT_OBJECTS_HERE][64] = {};
    uint8_t bTeleportObjectsHereCopy = 0;
    uint8_t bShakeScreen = 0;
    EConstantShakeParams ConstantShake;
    EShortShakeParams ShortShake;
    EPaneCrashParams PaneCrash;
    char szActivateObjectOnHit[32] = {};
    uint8_t bPhysicsHitTeleportedObjectsOn = 0;
    float fPhysicsHitForce[3] = {};
    char szMoveToObjectBeforeDeathObject[64] = {};
    float fMoveToObjectBeforeDeathSpeed = 0.0f;
    uint8_t bMortarExplosion = 0;
};

const int MAX_LIGHT_CONTROL_LIGHTS = 32;

struct ELightControlParams {
    uint8_t bForceLightControl = 0;
    uint8_t bLightControlParam2 = 0;
    char szLights[MAX_LIGHT_CONTROL_LIGHTS][32] = {};
};

struct ELightBlinkingParams {
    uint8_t bBlinking = 0;
    float fPowerA = 0.0f;
    float fPowerARandom = 0.0f;
    float fPowerB = 2.0f;
    float fPowerBRandom = 0.0f;
    float fPeriod = 1.0f;
    float fPeriodRandom = 0.0f;
};

struct EBezierMovingParams {
    uint8_t bEnabled = 0;
    uint8_t bStartAtLoad = 1;
    uint8_t bParam6 = 0;
    uint8_t bBlockerSwitch = 1;
    char szStartNodeName[132] = {};
    int32_t iLaps = 0;
    uint8_t bKeepStartRotation = 0;
    uint8_t bPlaceOnPathAtLoad = 1;
    double dStartPause = 0.0;
    double dLapPause = 0.0;
};

struct EBezierMovingState {
    void Reset();

    uint8_t bMoving = 0;
    float qStartRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    BezierNode* pStartNode = nullptr;
    BezierNode* pNode = nullptr;
    int32_t iAktPointInNode = 0;
    double dDistInSegment = 0.0;
    double dDistInNode = 0.0;
    double dSpeed = 0.0;
    D3DXVECTOR3 vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    EOrientation Orientation;
    uint8_t bNodePause = 0;
    double dNodePauseLeft = 0.0;
    uint8_t bStopAtBlocker = 1;
    uint8_t bBlocked = 0;
    int32_t iLapCount = 0;
    uint8_t bStartPause = 0;
    double dStartPauseLeft = 0.0;
    int32_t iSpeedRamp = 0;
    double dSpeedFactor = 1.0;
    double dSpeedRampTime = 1.0;
};

const int MAX_DISABLE_COLLISION_WITH = 25;

struct ERigidBodyPhysicsParams {
    void Reset();

    int32_t iPhysicsType = 0;
    float fMass = 8.0f;
    uint8_t bGeneral2 = 1;
    uint8_t bReactAfterBulletHit = 1;
    uint8_t bReactAfterExplosion = 1;
    uint8_t bNotImportant = 0;
    uint8_t bPresetA = 0;
    uint8_t bPresetB = 0;
    float fFrictionCoef = 1.0f;
    uint8_t bJoint = 0;
    char szJointMySocket[32] = {};
    char szJointToObject[32] = {};
    char szJointObjectSocket[32] = {};
    float fJointParam = 1.0f;
    char szGiveActionTo[32] = {};
    char szSoundFilename[256] = {};
    uint8_t bSoundOn = 0;
    float fSoundParam = 0.0f;
    float fSilenceBetweenSounds = 0.0f;
    char szCollisionSound[256] = {};
    float fCollisionSoundParam = 0.0f;
    uint8_t bDisableAllCollisions = 0;
    uint8_t bDisableCollisionsWithOtherPhysics = 0;
    char szDisableCollisionWith[MAX_DISABLE_COLLISION_WITH][32] = {};
    char szConstructionPrefabFilename[128] = {};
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
