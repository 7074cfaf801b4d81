#pragma once
// The engine object: one record of the engine's fixed object table for every thing in a world
// (meshes, skinned characters, projector lights, point lights, sprites), its handle and the
// description that creates it.
#include <cstdint>

#include "core/ObjectHandle.h"
#include "core/Orientation.h"
#include "core/ObjectParams.h"
#include "core/SoundHandle.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/RenderHandles.h"

struct EActionParams;
struct RigidBodySlot;
struct strFXParticle;
struct strSingleSprite;
struct CollisionFinder;

// Object types; codes 3 and 4 are not used.
enum {
    OT_MESH = 0,
    OT_PROJECTOR = 1,
    OT_LIGHT = 2,
    OT_SPRITE = 5,
    OT_SKINMESH = 6,
};

// The slot ranges of the table; projectors and lights share theirs.
const int MAX_OBJECTS = 3072;
const int OBJECTS_MESH_FIRST = 0;
const int OBJECTS_SKINMESH_FIRST = 2048;
const int OBJECTS_LIGHT_FIRST = 2560;
const int OBJECTS_SPRITE_FIRST = 2816;

// Object flags the engine core reads.
const uint32_t OBJECT_FLAG_VISIBLE = 0x1;
const uint32_t OBJECT_FLAG_TRANSFORM = 0x4;
const uint32_t OBJECT_FLAG_NOT_IMPORTANT = 0x40;

const int MAX_OBJECT_LIGHTS = 9;
const int OBJECT_NAME_SIZE = 32;
const int OBJECT_FILE_NAME_SIZE = 128;
const int OBJECT_TIE_NAME_SIZE = 64;
// The heap strings of the attached particle's name and the pending tie names.
const int OBJECT_HEAP_NAME_SIZE = 64;

// A looping sound attached to an object; the per-object update starts it.
struct strAttachedSound {
    HSOUND pSound;
    char szFileName[256];
    float fRange;
    char szCondition[64];
    // The file did not load: not tried again until the sound is set anew.
    bool bFailed = false;
};

class EObject {
public:
    // Constructed, then zeroed: a free slot is all zero.
    EObject();

    uint8_t m_bUsed;
    int32_t m_iSlot;
    uint8_t m_bHasDents;
    D3DXVECTOR4 m_vDentPoints[8];
    float m_fDentDepths[8];
    D3DXVECTOR3 m_vVelocity;
    uint8_t m_bContactFlag0;
    uint8_t m_bContactFlag1;
    uint8_t m_bPickup;
    uint8_t m_bObstaclePhysics;
    uint8_t m_bObstacleHit;
    uint8_t m_bOccluded;
    float m_fOcclusionTimer;
    D3DXVECTOR3 m_vPaintColor;
    uint8_t m_bUsePaintColor;
    uint8_t m_bInFrontOfCamera;
    int32_t m_iSector;
    uint8_t m_bSectorHidden;
    HTEXTURE m_hTextureToReplace[2];
    HTEXTURE m_hTextureReplacement[2];
    uint8_t m_bKeepDepthMap;
    uint8_t m_bVisible;
    uint8_t m_bDepthMapUsed;
    uint8_t m_bLightOn;
    uint8_t m_bLinearScatter;
    uint8_t m_bRedPoint;
    uint8_t m_bGreenPoint;
    ELightBlinkingParams* m_pLightBlinkingParams;
    int32_t m_iBlinkState;
    float m_fBlinkTimer;
    uint8_t m_bApprovedLight;
    int32_t m_iAmbientSlot;
    int32_t m_iFogSlot;
    int32_t m_iEnvTexture;
    // First physics link: the object's own body; second: the body whose construction object this is.
    RigidBodySlot* m_pRigidBody;
    RigidBodySlot* m_pRigidBody2;
    strAttachedSound* m_pAttachedSound;
    uint8_t m_bWasShown;
    D3DXVECTOR3 m_vLastPosition;
    uint8_t m_bIsLight;
    int32_t m_iSlot2;
    uint32_t m_dwCreateTime;
    int32_t m_iCreateRandom;
    int32_t m_iCreateSlot;
    char m_szName[OBJECT_NAME_SIZE];
    char* m_pFXName;
    strFXParticle* m_pFX;
    // The serial of the attached effect: once it ends of age its slot may hold another effect.
    uint32_t m_dwFXSerial;
    // The effect named has no definition: not attached again until a name is set anew.
    uint8_t m_bFXAttachFailed;
    uint8_t m_bFirstObjectUpdateDone;
    EActionParams* m_pActionParams;
    float m_fTimeSinceAction;
    uint8_t m_bGiveActionPending;
    uint8_t m_bCameraForcedByAction;
    float m_fActionTime;
    float m_fGiveActionTimer;
    uint8_t m_bActionRunning;
    uint8_t m_bActionState;
    uint8_t m_bActionRanOnce;
    D3DXVECTOR3 m_vActionOffset;
    float m_fActionDistance;
    float m_fActionRotation[3];
    float m_fDoorTarget;
    float m_fDoorAngle;
    float m_fKnobAngle;
    uint8_t m_bKnobPhase;
    float m_fDoorOpenTime;
    EDeathParams* m_pDeathParams;
    const strmesh* m_pMeshGeometry;
    float m_fDistanceToCamera;
    float m_fDistanceToPlayer;
    float m_fRange;
    float m_fLightPower;
    float m_fLightPowerBase;
    float m_fCone;
    float m_fSurfaceDistance;
    float m_fProjectorWidth;
    float m_fProjectorHeight;
    float m_fProjectorDensityX;
    float m_fProjectorDensityY;
    D3DXVECTOR3 m_vProjectorDirection;
    float m_fCosHalfCone;
    uint8_t m_bIgnorePlayerVisibility;
    uint8_t m_bDepthMapValid;
    uint8_t m_bHasDepthMap;
    int32_t m_iDepthMap;
    // The light's depth-texture request was reported: a light asks again each time its grant runs out.
    uint8_t m_bDepthRequestReported;
    D3DXVECTOR3 m_vDiffuse;
    CollisionFinder* m_pLightFinder;
    ELightControlParams* m_pLightControlParams;
    uint8_t m_bGroundLightsValid;
    D3DXVECTOR3 m_vGroundLightsPosition;
    EObject* m_hLights[MAX_OBJECT_LIGHTS];
    uint32_t m_iNumLights;
    uint8_t m_bShadowLit;
    uint8_t m_bDynamic;
    uint8_t m_bNearDynamicCaster;
    uint8_t m_bDeletePending;
    char m_szAnimation[64];
    uint8_t m_bAnimationLoop;
    char m_szFileName[OBJECT_FILE_NAME_SIZE];
    strSingleSprite* m_pSprite;
    int32_t m_iType;
    uint32_t m_dwFlags;
    uint32_t m_dwFlags2;
    uint32_t m_dwCategory;
    uint8_t m_bNotImportantApplied;
    uint32_t m_dwSavedFlags;
    uint32_t m_dwSavedFlags2;
    uint8_t m_bFromWorldFile;
    D3DXVECTOR3 m_vSpawnPosition;
    D3DXVECTOR3 m_vPosition;
    EOrientation m_Orientation;
    EOrientation m_TieOrientation;
    uint8_t m_bBaseOrientationSet;
    uint8_t m_bTied;
    EObject* m_hTieTarget;
    char m_szTieSocket[OBJECT_TIE_NAME_SIZE];
    char m_szTieObject[OBJECT_TIE_NAME_SIZE];
    void* m_pRenderable;
    float m_fDisappearRange;
    float m_fHP;
    float m_fDeathTimer;
    uint8_t m_bDying;
    uint8_t m_bDead;
    EBezierMovingParams m_BezierMovingParams;
    EBezierMovingState m_BezierMovingState;
    int32_t m_iCollisionSlot;
    int32_t m_iIntersectSlot;
    int32_t m_iCanSeeThruSlot;
    int32_t m_iStickMarkerSlot;
    char* m_pPendingTieObject;
    char* m_pPendingTieSocket;
    uint8_t m_bLandMine;
    int32_t m_ContainerPesel[3];
    // Given at creation, never reused: a tie knows its target's slot still holds the object it tied to.
    uint32_t m_dwSerial;
    uint32_t m_dwTieTargetSerial;
    // The player's truck: eight damage zones (offsets x, y, z, w relative to the object) and their damage.
    float m_fDamageZones[8][4];
    float m_fDamage[8];
    uint8_t m_bDamageZonesSet;
    // Truck contacts: the velocity the contact damage weighs, whether the object takes it, the
    // player's truck mark and the time since the last counted damage.
    D3DXVECTOR3 m_vContactVelocity;
    uint8_t m_bTakesContactDamage;
    uint8_t m_bIsPlayerTruck;
    float m_fTimeSinceDamage;
    // The shading constants of a visible mesh, prepared once a frame for every pass.
    D3DXVECTOR4 m_vEyeInObjectSpace;
    D3DXMATRIX m_mWorldViewProj;
    D3DXMATRIX m_mWorld;
    D3DXMATRIX m_mWorldView;
    D3DXVECTOR4 m_vFogColor;
    float m_fFogFar;
    float m_fFogNear;
    D3DXVECTOR4 m_vAmbientColor;
};

// The renderable behind a handle, null for a null handle or an object of another type.
inline EMesh* MeshOf(HOBJECT object) {
    return object && object->m_iType == OT_MESH ? static_cast<EMesh*>(object->m_pRenderable) : nullptr;
}
inline ESkinMesh* SkinMeshOf(HOBJECT object) {
    return object && object->m_iType == OT_SKINMESH ? static_cast<ESkinMesh*>(object->m_pRenderable) : nullptr;
}
inline EProjector* ProjectorOf(HOBJECT object) {
    return object && object->m_iType == OT_PROJECTOR ? static_cast<EProjector*>(object->m_pRenderable) : nullptr;
}

struct EObjectDesc {
    EObjectDesc();
    void Reset();

    int32_t iType;
    uint32_t dwFlags;
    uint32_t dwFlags2;
    uint32_t dwCategory;
    char szFileName[OBJECT_FILE_NAME_SIZE];
    D3DXVECTOR3 vPosition;
    D3DXVECTOR3 vScale;
    EOrientation Orientation;
    float fRange;
    float fLightPower;
    float fCone;
    float fDisappearRange;
};
