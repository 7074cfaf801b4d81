#pragma once
// The per-object logic run once per engine frame: visibility and distances, ties to sockets,
// attached and ambient sounds, street obstacles, the not-important switch, sectors, miniguns, and
// the triggers and actions of world objects with their motions, doors and camera positioning.
#include <cstdint>
#include <set>
#include <string>

#include "core/ActionParams.h"
#include "core/ObjectHandle.h"
#include "core/SoundHandle.h"
#include "platform/d3dx/D3DXMath.h"

struct CollisionFinder;

const int AMBIENT_NAME_SIZE = 256;
const int DIRECTION_POINTER_NAME_SIZE = 64;

class EEngineObject {
public:
    EEngineObject();
    virtual ~EEngineObject() = default;

    void Update();
    void OnEnterWorld();
    void OnExitWorld();
    void SetAmbientSound(const char* file, float volume);
    void StopAmbientSound();
    void SetSectorHidden(int32_t sector, bool hidden);
    // An attachment that cannot be made (an effect without a definition, a sound file that does not
    // load) stays failed for every object naming it until the next world, so it is reported once and
    // its file is not read again every frame.
    bool AttachmentFailed(const char* kind, const char* name) const;
    void RememberFailedAttachment(const char* kind, const char* name);
    void DeleteSector(int32_t sector);
    void HideSectors(const int32_t* sectors);
    void ShowSectors(const int32_t* sectors);

    // Visibility.
    void UpdateCameraFinder();
    // Puts the remembered camera position far away, so the next test sees the camera as moved.
    void ForceCameraMoved();
    void UpdateVisibility();
    void UpdateLightVisibility(HOBJECT object);
    void UpdateMeshVisibility(HOBJECT object);

    // Triggers and actions.
    void RunAction(HOBJECT object, bool fromTrigger);
    void RunActionByName(const char* name);
    void UpdateActionMotion(HOBJECT object);
    void StepActionRotation(HOBJECT object, float target, float* angle, bool* moving);
    void StartDoor(HOBJECT object);
    void UpdateDoor(HOBJECT object, bool* moving);
    void RespawnCharacter(HOBJECT object);
    void SetDirectionPointer(const char* name);
    void StartCameraPositioning(HOBJECT object);
    void UpdateCameraPositioning();

    // Deaths; the two integers are handed on unchanged to the deaths this one causes.
    void HandleDeath(HOBJECT object, int a = 0, int b = 0);
    void TeleportObjectHereOnDeath(HOBJECT object);
    HOBJECT CopyObject(HOBJECT source);

    // Object lights, approved lights, blinking.
    void BuildLightList(HOBJECT object);
    void RefreshGroundLights(HOBJECT object);
    void ProbeGroundLights(HOBJECT object);
    void OnObjectMoved(HOBJECT object);
    void SelectApprovedLights();
    void UpdateBlinking(HOBJECT object);
    // The depth maps of the object's lights are drawn again.
    void InvalidateLightDepthMaps(HOBJECT object);

    // The per-object shading constants of the passes.
    void PrepareMeshLighting();
    void PrepareShowroomMeshLighting();

    float m_fFrameTime;
    uint32_t m_iUpdateCounter;
    float m_fVisibilityRefreshTimer;
    HOBJECT m_hLastShaker;
    HSOUND m_pAmbientSound;
    char m_szRequestedAmbient[AMBIENT_NAME_SIZE];
    char m_szCurrentAmbient[AMBIENT_NAME_SIZE];
    float m_fAmbientTargetVolume;
    float m_fAmbientVolume;
    CollisionFinder* m_pCameraFinder;
    D3DXVECTOR3 m_vFinderPosition;
    D3DXVECTOR3 m_vFinderFront;
    float m_fFinderFarZ;
    float m_fFinderFOV;
    float m_fFinderAge;
    bool m_bTriggersActive;
    D3DXVECTOR3 m_vPrevPlayerPosition;
    D3DXVECTOR3 m_vPlayerPosition;
    D3DXMATRIX m_mShadingView;
    D3DXMATRIX m_mShadingProjection;
    D3DXMATRIX m_mShadingViewInverse;
    D3DXVECTOR4 m_vShadingCamera;
    D3DXVECTOR3 m_vLightSelectPosition;
    D3DXVECTOR3 m_vLightSelectFront;
    float m_fCameraRoll;
    bool m_bCameraPositioning;
    ECameraPositioningParams m_CameraPositioning;
    bool m_bFullVisibilityRecompute;
    char m_szDirectionPointerName[DIRECTION_POINTER_NAME_SIZE];
    HOBJECT m_hDirectionPointerTarget;
    // While the object pass walks the table or an action runs, EEngine::DeleteObject only marks the
    // object for the engine's deferred deletions.
    int m_iDeferDeletions;

private:
    static std::string AttachmentKey(const char* kind, const char* name);
    std::set<std::string> m_FailedAttachments;

    void UpdateAmbientSound();
    void ObjectPass();
    void ObjectStep(HOBJECT object);
    void FirstUpdate(HOBJECT object);
    void UpdateTies();
    void UpdateAttachedSound(HOBJECT object);
    void UpdateStreetObstacle(HOBJECT object);
    void ApplyNotImportant(HOBJECT object);
    void UpdateTriggers(HOBJECT object);
    // The steps of RunAction, in the order it takes them.
    void BeginActionRun(HOBJECT object);
    void RunWorldCommands(HOBJECT object, const EActionParams& action);
    void RunObjectCommands(HOBJECT object, const EActionParams& action);
    void RunMotionCommands(HOBJECT object, const EActionParams& action, bool state);
    void RunScriptCommands(HOBJECT object, const EActionParams& action);
    void ApplyActionState(HOBJECT object, const EActionParams& action, bool state);
    void HandActionOn(HOBJECT object, const EActionParams& action, bool fromTrigger);
    void PositionActionCamera(HOBJECT object, const EActionParams& action);
    void EndActionRun(HOBJECT object);
    void AimMiniguns();
    void PlaceKnob(HOBJECT door, const EActionParams& action);
    void PrepareCameraShading();
    void PrepareObjectMatrices(HOBJECT object);
};

extern EEngineObject EngineObject;
