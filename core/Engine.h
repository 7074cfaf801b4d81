#pragma once
// The engine: frame clock, per-frame update and render order, world requests, keyboard routing and
// the release of everything at shutdown.
#include <cstdint>

#include "core/Object.h"
#include "platform/win32/Win32Types.h"

struct EActionParams;
struct PathGenerationParams;

class EEngine {
public:
    EEngine();
    virtual ~EEngine() = default;

    void Init(HWND hWnd);
    bool CountTimes();
    bool Update();
    void Render();
    void Prerender();
    void SetWorldToStart(const char* worldName);
    bool ProcessStartWorld(const char* worldName);
    void OnExitWorld();
    void OnEnterWorld();
    void ReleaseAll();
    void FirstUpdate();
    void RequestQuit() { m_bQuitRequested = true; }
    // A quit because the program cannot go on: the first reason is kept, for the exit code and the
    // line on stderr.
    void RequestQuitWithError(const char* reason);
    void RequestScreenshot() { m_iScreenshotCountdown = 2; }
    void TakeScreenshot();
    void OnKeyDown(int virtualKey);
    void OnKeyUp(int virtualKey);
    void ForceCameraToLook(HOBJECT from, HOBJECT at);
    // Impulses and damage around a point (the particle effects' explosions).
    void HandleExplosion(const float* position, float power);
    // Finds an object by name (typed lookup) and runs its action.
    void FireObjectAction(const char* name, bool fromTrigger);

private:
    void ApplyForcedCamera();
    void DeletePendingObjects();

public:
    HRESULT AcquireKeyboard();
    void ReleaseKeyboard();
    void InitMouse();
    void ReleaseMouse();

    // The object table: creation, deletion, lookup and the accessors of the objects' fields.
    HOBJECT AddObject(const EObjectDesc* desc);
    void DeleteObject(HOBJECT object);
    HOBJECT FindObject(const char* name, bool typedOnly);
    HOBJECT AddSimpleObject(int32_t type, const char* fileName, uint32_t flags, uint32_t flags2,
                            const D3DXVECTOR3* position, const D3DXVECTOR3* scale);
    void PrecacheResource(const char* fileName, int32_t kind);
    void DeleteWorldObjects(bool all);
    void DeleteAllObjects();
    void DeleteNotImportantObjects();
    void WipeOut(float distance);
    void ResolvePendingTies();

    void SetPosition(HOBJECT object, const D3DXVECTOR3* position, bool keepSpawn = false);
    void SetPositionAndOrientation(HOBJECT object, const D3DXVECTOR3* position, const EOrientation* orientation,
                                   bool keepSpawn = false);
    void SetOrientation(HOBJECT object, const EOrientation* orientation);
    void GetPosition(HOBJECT object, D3DXVECTOR3* out);
    void GetOrientation(HOBJECT object, EOrientation* out);
    void SetScale(HOBJECT object, const D3DXVECTOR3* scale);
    void GetScale(HOBJECT object, D3DXVECTOR3* out);
    void GetMeshHalfExtents(HOBJECT object, D3DXVECTOR3* out);
    void SetFlags(HOBJECT object, uint32_t value, uint32_t mask);
    void GetFlags(HOBJECT object, uint32_t* out);
    void SetFlags2(HOBJECT object, uint32_t value, uint32_t mask);
    void SetCategory(HOBJECT object, uint32_t value, uint32_t mask);
    void GetCategory(HOBJECT object, uint32_t* out);
    void SetDisappearRange(HOBJECT object, float range);
    void GetDisappearRange(HOBJECT object, float* out);
    void SetAmbientSlot(HOBJECT object, int32_t slot);
    void SetFogSlot(HOBJECT object, int32_t slot);
    void SetRange(HOBJECT object, float range);
    void SetCone(HOBJECT object, float cone);
    void SetProjectorTexture(HOBJECT object, const char* textureName);
    void SetProjectorTextureSize(HOBJECT object, int32_t size);
    void SetTextureReplacement(HOBJECT object, int32_t pair, const char* textureName, const char* replacementName);
    void SetSpriteColorARGB(HOBJECT object, D3DCOLOR colour);
    void SetSpriteColor(HOBJECT object, float alpha, float red, float green, float blue);
    void SetAttachedSound(HOBJECT object, const char* fileName, float range, const char* condition);
    // The names are copied into buffers of the given sizes (a null condition buffer is skipped).
    void GetAttachedSound(HOBJECT object, char* fileName, size_t fileNameSize, float* range, char* condition,
                          size_t conditionSize);
    void SetAttachedFX(HOBJECT object, const char* effectName);
    void SetActionParams(HOBJECT object, const EActionParams* params);
    void GetActionParams(HOBJECT object, EActionParams* out);
    void SetDeathParams(HOBJECT object, const EDeathParams* params);
    void GetDeathParams(HOBJECT object, EDeathParams* out);
    void SetLightControlParams(HOBJECT object, const ELightControlParams* params);
    void GetLightControlParams(HOBJECT object, ELightControlParams* out);
    void SetLightBlinkingParams(HOBJECT object, const ELightBlinkingParams* params);
    void SetBezierMovingParams(HOBJECT object, const EBezierMovingParams* params);
    void GetBezierMovingParams(HOBJECT object, EBezierMovingParams* out);
    void SetRigidBodyParams(HOBJECT object, const ERigidBodyPhysicsParams* params);
    void GetRigidBodyParams(HOBJECT object, ERigidBodyPhysicsParams* out);
    void SetPathGenerationParams(HOBJECT object, const PathGenerationParams* params);
    void GetPathGenerationParams(HOBJECT object, PathGenerationParams* out);
    void CreatePhysics(HOBJECT object, bool defaultParams);
    void DestroyPhysics(HOBJECT object);
    void StartBezierMoving(HOBJECT object);
    void StopBezierMoving(HOBJECT object);
    bool IsBezierMoving(HOBJECT object);
    void SlowBezierToStop(HOBJECT object, float seconds);
    void SpeedBezierToFull(HOBJECT object, float seconds);
    void SetPassingThroughBlockers(HOBJECT object, bool pass);
    void PlayAnimation(HOBJECT object, const char* animation, bool loop, float blendTime);
    bool IsAnimationFinished(HOBJECT object);
    bool GetSocketPosition(HOBJECT object, const char* socket, D3DXVECTOR3* position, EOrientation* orientation);
    void TieToSocket(HOBJECT object, bool tie, const char* targetName, const char* socketName);
    void SetPendingTie(HOBJECT object, const char* targetName, const char* socketName);
    // The names are copied into buffers of the given sizes.
    void GetTieNames(HOBJECT object, bool* tied, char* targetName, size_t targetSize, char* socketName,
                     size_t socketSize);

    bool m_bKeyboardAcquired;
    int32_t m_iTotalObjects;
    bool m_bWorldLoaded;
    bool m_bInitialized;
    double m_fLastFrameTime;  // the process clock, double precision
    float m_fFPSTime;
    float m_fFPS;
    uint32_t m_iFPSFrames;
    HWND m_hWnd;
    float m_fFrameTime;
    int32_t m_iFrameCount;
    bool m_bQuitRequested;
    bool m_bWorldLoading;
    char m_WorldToStart[128];
    int32_t m_iScreenshotCountdown;
    EObject m_Objects[MAX_OBJECTS];
    char m_szWorldName[256];
    char m_szLevelText[256];
    bool m_bWorldReady;
    bool m_bCameraForced;
    float m_fWorldTime;
    bool m_bFirstUpdateDone;
    HOBJECT m_hForcedCameraFrom;
    HOBJECT m_hForcedCameraAt;
    uint32_t m_dwForcedCameraSavedFlags;
    char m_szQuitError[256];
};

extern EEngine Engine;

// One past the highest slot in use in each range of the object table (the range start when empty).
extern int32_t g_iFreeIdxMesh;
extern int32_t g_iFreeIdxSkinMesh;
extern int32_t g_iFreeIdxLight;
extern int32_t g_iFreeIdxSprite;

// Pushes a mesh through its engine rigid body, creating the body when it has none.
void PutForceToObject(HOBJECT object, const D3DXVECTOR3* force, bool defaultParams);
extern float g_fScreenScaleX;
extern float g_fScreenScaleY;
extern bool g_bWideScreen;
