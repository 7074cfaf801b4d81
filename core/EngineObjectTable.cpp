// The engine's object table: creating, finding and deleting objects, and the accessors that keep an
// object's fields, its renderable and the services that know it in step.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "characters/SkinMesh.h"
#include "core/ActionParams.h"
#include "core/BezierMgr.h"
#include "core/Camera.h"
#include "core/Console.h"
#include "core/Debug.h"
#include "core/Engine.h"
#include "core/EngineObject.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "game/GameServices.h"
#include "physics/CollisionMgr.h"
#include "physics/IntersectSegment.h"
#include "physics/RigidBodySimulation.h"
#include "platform/win32/Win32System.h"
#include "render/DepthMgr.h"
#include "render/FX.h"
#include "render/Mesh.h"
#include "render/MeshSockets.h"
#include "render/Projector.h"
#include "render/Renderer.h"
#include "render/SpriteMgr.h"

namespace {

// Keeps engine objects in one fixed array split into slot ranges by type, and builds or tears down
// what hangs on each slot. AddObject claims the first free slot, has a per-type creator make the
// renderable, then registers meshes and skin meshes for collision; DeleteObject unwinds this and
// cuts references from other objects before zeroing the slot. The setters write the object's field
// and pass the change to its renderable, sprite or particle. Each range has a high-water mark,
// shared with the rest of the engine, that add and delete keep current. Handles are bare slot
// addresses, so serial numbers tell a reused slot apart.
const float kDefaultRange = 320.0f;
const float kDefaultLightPower = 2.0f;
const float kDefaultCone = 1.5707964f;
const float kProjectorSize = 512.0f;
const float kProjectorDensity = 24.0f;
const char kDefaultProjectorTexture[] = "bialy.tga";
// The particle attached to an object is started only once the world has settled.
const int kAttachedFXFrame = 150;
// Highest index accepted for both the ambient and the fog slot; the setters clamp to it.
const int kMaxAmbientSlot = 3;
// Longest file name kept without a warning.
const size_t kFileNameWarnLength = 126;
// Two separate limits: a name over 60 characters is reported when a tie is set, while one over 30
// is reported when the names are read back by GetTieNames.
const size_t kTieNameWarnLength = 60;
const size_t kTieNameReportLength = 30;
// Stands in for the half height of the box when a pushed object has no mesh to measure.
const float kPushHeightWithoutMesh = 16.0f;

// A half-open run of slots, iFirst included and iEnd excluded. pFreeIdx points to the range's
// high-water mark, one past its highest used slot, so loops can stop there instead of at iEnd.
struct strSlotRange {
    int iFirst;
    int iEnd;
    int32_t* pFreeIdx;
};

// The slot range of a type; an unknown type has an empty range.
strSlotRange RangeOf(int32_t type) {
    switch (type) {
    case OT_MESH: return {OBJECTS_MESH_FIRST, OBJECTS_SKINMESH_FIRST, &g_iFreeIdxMesh};
    case OT_SKINMESH: return {OBJECTS_SKINMESH_FIRST, OBJECTS_LIGHT_FIRST, &g_iFreeIdxSkinMesh};
    // Projectors and plain lights share one range, so a walk over the OT_LIGHT range meets both
    // and must check m_iType where the difference matters.
    case OT_PROJECTOR:
    case OT_LIGHT: return {OBJECTS_LIGHT_FIRST, OBJECTS_SPRITE_FIRST, &g_iFreeIdxLight};
    case OT_SPRITE: return {OBJECTS_SPRITE_FIRST, MAX_OBJECTS, &g_iFreeIdxSprite};
    default: return {0, 0, nullptr};
    }
}

// Finds the range from the slot number alone, relying on the ranges lying in the order mesh, skin
// mesh, light, sprite. The type is not needed, and a light slot gives the same answer for lights
// and projectors.
strSlotRange RangeOfSlot(int slot) {
    if (slot < OBJECTS_SKINMESH_FIRST) return RangeOf(OT_MESH);
    if (slot < OBJECTS_LIGHT_FIRST) return RangeOf(OT_SKINMESH);
    if (slot < OBJECTS_SPRITE_FIRST) return RangeOf(OT_LIGHT);
    return RangeOf(OT_SPRITE);
}

// Overwrites the raw bytes without running destructors, so heap blocks, sounds and renderables
// must be released first or they leak. It also means EObject must not gain virtual functions or
// members that manage their own memory, since zeroing would wipe their state.
void ZeroSlot(EObject* object) { std::memset(static_cast<void*>(object), 0, sizeof *object); }

bool IsLightType(HOBJECT object) { return object->m_iType == OT_LIGHT || object->m_iType == OT_PROJECTOR; }

// Takes the bits under the mask from value and keeps the rest of old. With old 13, value 2 and
// mask 6 this gives (2 & 6) | (13 & ~6) = 2 | 9 = 11.
uint32_t Masked(uint32_t old, uint32_t value, uint32_t mask) { return (value & mask) | (old & ~mask); }

// A 64-byte heap string holding the name, made at the first use.
void StoreHeapName(char** field, const char* name) {
    // The buffer is allocated once at a fixed size and then reused, so a later name of any length
    // fits or is cut, and the pointer stays the same until FreeHeapName.
    if (!*field) *field = new char[OBJECT_HEAP_NAME_SIZE];
    BoundedCopy(*field, OBJECT_HEAP_NAME_SIZE, name);
}

// Resetting the field to null is what lets StoreHeapName allocate again and makes a second call
// harmless, as delete[] on null does nothing.
void FreeHeapName(char** field) {
    delete[] * field;
    *field = nullptr;
}

// Optional parameter blocks live on the heap, and a null field means the object has none. An
// existing block is overwritten in place, so pointers to it stay valid across a store.
template <typename T>
void StoreBlock(T** field, const T* block) {
    if (!*field) *field = new T;
    **field = *block;
}

// Deletes the block and marks the option as absent; works on a field that is already null.
template <typename T>
void FreeBlock(T** field) {
    delete *field;
    *field = nullptr;
}

// The end of a renderable that failed to create (after its own release): the record goes with its
// allocation count, the object keeps no renderable, and the console names the file.
template <typename T>
bool DropFailedRenderable(HOBJECT object, T* renderable, const char* allocation, const char* message) {
    // The caller must already have run the type's own Destroy or Release, because this deletes the
    // record itself. The false it returns is passed straight up, so AddObject clears the slot.
    delete renderable;
    Debug.RemoveAllocation(allocation);
    object->m_pRenderable = nullptr;
    Console.Print(object->m_szFileName);
    Console.Print(message);
    return false;
}

bool CreateMesh(HOBJECT object, const EObjectDesc* desc) {
    EMesh* mesh = new EMesh;
    Debug.AddAllocation("EMesh");
    // The back link and m_pRenderable are both set before Create runs, so code called during
    // loading can get from the mesh to its object and back.
    mesh->m_hObject = object;
    object->m_pRenderable = mesh;
    Trace("Wolam Create");
    if (!mesh->Create(object->m_szFileName)) {
        mesh->Destroy();
        return DropFailedRenderable(object, mesh, "EMesh", "Mesh Nie Created!");
    }
    Trace("Mesh created");
    // The range of a mesh is its own radius, known only after loading. It replaces the default of
    // 320 that AddObject put there, and desc->fRange plays no part.
    object->m_fRange = mesh->m_fRadius;
    // The flags go in before the position and scale are set, so whatever those calls run already
    // sees the flags from the description rather than zeros.
    object->m_dwFlags = desc->dwFlags;
    object->m_dwFlags2 = desc->dwFlags2;
    Engine.SetPositionAndOrientation(object, &desc->vPosition, &desc->Orientation);
    Engine.SetScale(object, &desc->vScale);
    return true;
}

bool CreateProjector(HOBJECT object, const EObjectDesc* desc) {
    EProjector* projector = new EProjector;
    Debug.AddAllocation("EProjector");
    projector->m_hObject = object;
    object->m_pRenderable = projector;
    // The cone, size and densities are stored on the object before projector->Create, so they are
    // in place if creation reads them through m_hObject.
    object->m_fCone = desc->fCone;
    object->m_fProjectorWidth = kProjectorSize;
    object->m_fProjectorHeight = kProjectorSize;
    object->m_fProjectorDensityX = kProjectorDensity;
    object->m_fProjectorDensityY = kProjectorDensity;
    // A projector may be described without a file; it then shines the default texture instead of
    // failing.
    const char* texture = object->m_szFileName[0] ? object->m_szFileName : kDefaultProjectorTexture;
    const bool created = projector->Create(texture);
    object->m_bIsLight = 1;
    object->m_bLightOn = 1;
    if (!created) {
        projector->Release();
        return DropFailedRenderable(object, projector, "EProjector", "Projector Nie Created!");
    }
    Engine.SetPositionAndOrientation(object, &desc->vPosition, &desc->Orientation);
    // The cone is kept as a full angle while the finder gets half of it: the default 1.5707964
    // becomes about 0.785, or 45 degrees to each side of the axis. The finder belongs to the
    // object and is removed in DeleteObject.
    object->m_pLightFinder =
        CollisionMgr.AddProjectorFinder(&desc->vPosition, &desc->Orientation, object->m_fRange, object->m_fCone / 2.0f);
    return true;
}

bool CreateSkinMesh(HOBJECT object, const EObjectDesc* desc) {
    ESkinMesh* skin = new ESkinMesh;
    Debug.AddAllocation("ESkinMesh");
    skin->m_hObject = object;
    object->m_pRenderable = skin;
    if (!skin->Create(object->m_szFileName)) {
        skin->Destroy();
        return DropFailedRenderable(object, skin, "ESkinMesh", "SkinMesh Nie Created!");
    }
    Trace("Skinmesh po Create");
    // As with a mesh, the range comes from the loaded model's bounding radius and not from the
    // description.
    object->m_fRange = skin->m_fBoundingRadius;
    object->m_dwFlags = desc->dwFlags;
    object->m_dwFlags2 = desc->dwFlags2;
    Engine.SetPositionAndOrientation(object, &desc->vPosition, &desc->Orientation);
    return true;
}

bool CreateSprite(HOBJECT object, const EObjectDesc* desc) {
    SpriteMgr.AddSprite(object, desc);
    // AddSprite reports its result through the object: both pointers must be set for the sprite to
    // count as created. After a failure both are cleared, so no half-made sprite is left attached.
    if (!object->m_pRenderable || !object->m_pSprite) {
        object->m_pRenderable = nullptr;
        object->m_pSprite = nullptr;
        Trace("Engine detects sprite failed!");
        return false;
    }
    Trace("added");
    Engine.SetPositionAndOrientation(object, &desc->vPosition, &desc->Orientation);
    return true;
}

// A plain light has no renderable and nothing to load, so it cannot fail. Power is stored twice,
// the base value staying beside the one in use. Position is set last, which also marks its depth
// map as not valid.
void CreateLight(HOBJECT object, const EObjectDesc* desc) {
    object->m_bIsLight = 1;
    object->m_bLightOn = 1;
    object->m_fLightPower = desc->fLightPower;
    object->m_fLightPowerBase = desc->fLightPower;
    object->m_fRange = desc->fRange;
    Engine.SetPositionAndOrientation(object, &desc->vPosition, &desc->Orientation);
}

// The particle has a life of its own and may be gone, so the stored pointer is looked up with its
// serial and skipped when no live particle comes back. The render position is moved along with the
// real one.
void MoveAttachedParticle(HOBJECT object) {
    strFXParticle* fx = FX.GetLive(object->m_pFX, object->m_dwFXSerial);
    if (!fx) return;
    fx->m_vPosition = object->m_vPosition;
    fx->m_vRenderPosition = object->m_vPosition;
}

// Lets callers of the getters leave out an output by passing null or a size of zero.
void CopyOut(char* dest, size_t size, const char* src) {
    if (dest && size > 0) BoundedCopy(dest, size, src);
}

}

EObjectDesc::EObjectDesc() { Reset(); }

// Every field is given a value here, so a description can be reused without carrying anything
// over. Scale starts at 1 and not 0, and a disappear range of 0 is the default.
void EObjectDesc::Reset() {
    iType = OT_MESH;
    dwFlags = 13;
    dwFlags2 = 0;
    dwCategory = 0;
    std::memset(szFileName, 0, sizeof szFileName);
    vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    vScale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    Orientation = EOrientation(0.0f, 0.0f, 0.0f);
    fRange = kDefaultRange;
    fLightPower = kDefaultLightPower;
    fCone = kDefaultCone;
    fDisappearRange = 0.0f;
}

// Runs after the members' own constructors and wipes what they set, so a fresh slot is all zeros,
// including m_bUsed. AddObject puts back the members that need real defaults.
EObject::EObject() { ZeroSlot(this); }

// Returns null when the description is null, the range is full or the renderable cannot be made.
// The search takes the lowest free slot, so a freed slot is soon used again and an old handle may
// come to mean another object. An unknown type has an empty range and so ends in the same limit
// message.
HOBJECT EEngine::AddObject(const EObjectDesc* desc) {
    Trace("EEngine::AddObject");
    if (!desc) return nullptr;
    const strSlotRange range = RangeOf(desc->iType);
    int slot = range.iFirst;
    while (slot < range.iEnd && m_Objects[slot].m_bUsed) ++slot;
    if (slot >= range.iEnd) {
        Console.Print("*** Over Objects Limit!");
        Trace("Over objects limit!");
        return nullptr;
    }
    HOBJECT object = &m_Objects[slot];
    // Clears whatever the slot held, so fields not set below start at zero or null. This matters
    // for the heap pointers, where the store helpers allocate only if they find null.
    ZeroSlot(object);
    object->m_iSlot = slot;
    // A longer name is cut to fit the field.
    BoundedCopy(object->m_szFileName, sizeof object->m_szFileName, desc->szFileName);
    if (std::strlen(desc->szFileName) > kFileNameWarnLength) {
        Console.Print("AddObject FileName>126");
        Trace("AddObject FileName>126");
    }
    Trace("Add object inside");
    object->m_dwCreateTime = timeGetTime();
    object->m_iCreateRandom = rand();
    object->m_iCreateSlot = slot;
    // The counter is raised before use, so the first object gets 1 and 0 stays free to mean no
    // object, as TieToSocket uses it. The number changes even when the slot is the same.
    static uint32_t serial = 0;
    object->m_dwSerial = ++serial;
    object->m_iType = desc->iType;
    object->m_bUsed = 1;
    object->m_fSurfaceDistance = 1.0f;
    object->m_fLightPower = kDefaultLightPower;
    object->m_fLightPowerBase = kDefaultLightPower;
    object->m_bFromWorldFile = 0;
    object->m_iSlot2 = slot;
    object->m_fRange = kDefaultRange;
    object->m_vDiffuse = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    // Members whose constructed state may differ from all zero bytes are assigned afresh, because
    // ZeroSlot skipped their constructors.
    object->m_Orientation = EOrientation();
    object->m_TieOrientation = EOrientation();
    object->m_BezierMovingParams = EBezierMovingParams();
    object->m_BezierMovingState = EBezierMovingState();

    bool created = true;
    switch (desc->iType) {
    case OT_MESH:
        Trace("Mesh");
        created = CreateMesh(object, desc);
        break;
    case OT_PROJECTOR:
        Trace("OT_PROJECTOR");
        created = CreateProjector(object, desc);
        break;
    case OT_SKINMESH:
        Trace("OT_SKINMESH");
        created = CreateSkinMesh(object, desc);
        break;
    case OT_SPRITE:
        Trace("OT_SPRITE");
        created = CreateSprite(object, desc);
        break;
    default: CreateLight(object, desc); break;
    }
    // Neither the object count nor the high-water mark has been touched yet, so zeroing the slot
    // is enough to hand it back. A creator that fails must therefore have released its own
    // resources.
    if (!created) {
        if (desc->iType != OT_SPRITE) Trace("Nie created");
        ZeroSlot(object);
        return nullptr;
    }
    // Set here for all types, since the projector, sprite and light creators do not store the
    // flags themselves. For meshes and skin meshes this repeats the same values.
    object->m_dwFlags = desc->dwFlags;
    object->m_dwCategory = desc->dwCategory;
    object->m_dwFlags2 = desc->dwFlags2;
    object->m_fDisappearRange = desc->fDisappearRange;
    m_iTotalObjects += 1;
    // Raised only when the new slot lies at or above the mark. With a mark of 10, filling a hole
    // at slot 4 leaves it alone, while taking slot 10 makes it 11.
    if (slot >= *range.pFreeIdx) *range.pFreeIdx = slot + 1;
    Trace("All set.");
    // Registration comes last, once the renderable, range, position and flags are final. Lights,
    // projectors and sprites are not registered here.
    if (desc->iType == OT_MESH || desc->iType == OT_SKINMESH) {
        Trace("Before CollisionMgr.AddObject");
        CollisionMgr.AddObject(object);
        Trace("Before IntersectSegment.AddObject");
        IntersectSegment.AddObject(object);
    }
    Trace("exiting Engine::AddObject");
    return object;
}

// Undoes everything attached to the slot, then zeroes it. Null handles and unused slots return at
// once, so deleting twice does no harm. Users of the object are cut loose first, its blocks freed
// next, the renderable after that, and the slot fields read at the end are kept until then.
void EEngine::DeleteObject(HOBJECT object) {
    if (!object || !object->m_bUsed) return;
    // While the per-object pass or an action runs, the object waits for the deferred deletions of
    // this frame, so nothing the running loop still reads is freed under it.
    if (EngineObject.m_iDeferDeletions > 0 && object->m_iSlot < OBJECTS_SPRITE_FIRST) {
        // The object stays m_bUsed and keeps its slot and data until it is deleted again with the
        // counter at zero; FindObject already skips it. Sprites are not held back and go
        // immediately.
        object->m_bDeletePending = 1;
        return;
    }
    if (Settings.raporttechs) {
        char line[256];
        std::snprintf(line, sizeof line, "Delete object, Type==%i, name==%s", object->m_iType, object->m_szFileName);
        Trace(line);
        Trace(object->m_szName);
    }
    // Handles to a deleted object must not reach the next object that takes its slot.
    if (object == m_hForcedCameraFrom) {
        // Losing the camera's source clears both ends directly, because a target alone has no use.
        // Losing only the target goes through ForceCameraToLook with two nulls.
        m_hForcedCameraFrom = nullptr;
        m_hForcedCameraAt = nullptr;
    } else if (object == m_hForcedCameraAt) {
        ForceCameraToLook(nullptr, nullptr);
    }
    Camera.OnObjectDeleted(object);
    if (object->m_pAttachedSound) {
        if (object->m_pAttachedSound->pSound) {
            Trace("Stopping sound");
            // The sound is stopped before it is deleted, and both come before the block is freed
            // because the block holds the only handle used here.
            SoundMgr.StopSound(object->m_pAttachedSound->pSound);
            Trace("After sound stop");
            SoundMgr.DeleteSound(object->m_pAttachedSound->pSound);
            Trace("After sound delete");
        }
        FreeBlock(&object->m_pAttachedSound);
    }
    Trace("Light blinking");
    FreeBlock(&object->m_pLightBlinkingParams);
    if (object->m_pFX) {
        // The serial keeps this from removing a different particle that now sits where the
        // object's own one used to be.
        FX.DeleteParticle(FX.GetLive(object->m_pFX, object->m_dwFXSerial));
        object->m_pFX = nullptr;
    }
    Trace("Physics");
    // The body has to go while the mesh and the object's type are still intact, since
    // DestroyPhysics checks the type and the simulation was given this object when the body was
    // made.
    if (object->m_iType == OT_MESH && object->m_pRigidBody) DestroyPhysics(object);
    Trace("Object caches");
    FreeHeapName(&object->m_pPendingTieObject);
    FreeHeapName(&object->m_pPendingTieSocket);
    Trace("Light collision finder");
    CollisionMgr.RemoveFinder(object->m_pLightFinder);
    object->m_pLightFinder = nullptr;
    Trace("delete [] FX");
    FreeHeapName(&object->m_pFXName);
    Trace("delete pLightControlParams");
    FreeBlock(&object->m_pLightControlParams);
    Trace("delete [] pActionParams");
    FreeBlock(&object->m_pActionParams);
    Trace("delete [] pDeathParams");
    FreeBlock(&object->m_pDeathParams);

    if (object->m_iType == OT_MESH || object->m_iType == OT_SKINMESH) {
        Trace("Attachments loop");
        // Each range up to its highest used slot: a world's exit deletes every mesh, and a scan of
        // every slot for each would be most of it.
        for (const int32_t type : {OT_MESH, OT_SKINMESH, OT_LIGHT}) {
            const strSlotRange range = RangeOf(type);
            for (int slot = range.iFirst; slot < *range.pFreeIdx && slot < range.iEnd; ++slot) {
                HOBJECT other = &m_Objects[slot];
                // Ties are matched by handle. Leaving one in place would tie the other object to
                // whatever takes this slot next. The tie names on the other object are kept.
                if (other == object || !other->m_bUsed || other->m_hTieTarget != object) continue;
                other->m_hTieTarget = nullptr;
                other->m_bTied = 0;
                if (other->m_iType == OT_MESH) {
                    const D3DXVECTOR3 none(0.0f, 0.0f, 0.0f);
                    // The force is zero; the call is made for its side effect. A mesh without a
                    // rigid body gets one here, so it can move by physics once nothing holds it.
                    // With false passed, a mesh from the world file keeps its own physics
                    // parameters.
                    PutForceToObject(other, &none, false);
                }
            }
        }
        Trace("Attachments unbound");
    }
    if (object->m_iType != OT_SPRITE) {
        CollisionMgr.RemoveObject(object);
        IntersectSegment.RemoveObject(object);
    }
    Trace("Physics data entries deleted");
    switch (object->m_iType) {
    case OT_MESH:
        Trace("Mesh destroy");
        if (EMesh* mesh = MeshOf(object)) {
            mesh->Destroy();
            delete mesh;
            Debug.RemoveAllocation("EMesh");
        }
        break;
    case OT_PROJECTOR:
        Trace("projector destroy");
        if (object->m_bHasDepthMap) DepthMgr.ReleaseDepthTexture(object);
        if (EProjector* projector = ProjectorOf(object)) {
            projector->Release();
            delete projector;
            Debug.RemoveAllocation("EProjector");
        }
        break;
    case OT_LIGHT:
        Trace("light destroy");
        if (object->m_bHasDepthMap) DepthMgr.ReleaseDepthTexture(object);
        break;
    case OT_SPRITE:
        Trace("Sprite delete");
        SpriteMgr.DeleteSprite(object);
        break;
    case OT_SKINMESH:
        Trace("Skinmesh destroy");
        if (ESkinMesh* skin = SkinMeshOf(object)) {
            skin->Destroy();
            delete skin;
            Debug.RemoveAllocation("ESkinMesh");
        }
        break;
    default: break;
    }
    object->m_pRenderable = nullptr;
    Trace("Subobjects destroyed");
    object->m_fRange = 0.0f;
    // Cleared before the mark is worked out below, so this slot already counts as free. m_iType is
    // still valid, which the light test that follows needs.
    object->m_bUsed = 0;

    // Meshes and skin meshes keep lists of the lights that reach them. The walk runs from slot 0
    // to the skin mesh mark, which covers both ranges. A removed light leaves a null entry and the
    // count is not lowered, so readers of m_hLights must accept nulls.
    if (IsLightType(object)) {
        for (int slot = 0; slot < g_iFreeIdxSkinMesh; ++slot) {
            HOBJECT lit = &m_Objects[slot];
            if (!lit->m_bUsed) continue;
            // Keeps the loop inside the array even if the stored count is larger than it.
            const uint32_t count = lit->m_iNumLights < MAX_OBJECT_LIGHTS ? lit->m_iNumLights : MAX_OBJECT_LIGHTS;
            for (uint32_t i = 0; i < count; ++i) {
                if (lit->m_hLights[i] != object) continue;
                lit->m_hLights[i] = nullptr;
                break;
            }
        }
    }
    Trace("After LitObjects recalculated");

    // If this was the highest used slot, the mark slides down over the free slots below it. With
    // first, first+1 and first+4 in use, deleting first+4 moves the mark from first+5 to first+2.
    // Deleting a lower slot leaves a hole and the mark unchanged. The slot number is read first
    // because ZeroSlot erases it.
    const int slot = object->m_iSlot;
    const strSlotRange range = RangeOfSlot(slot);
    if (slot + 1 == *range.pFreeIdx) {
        int mark = slot;
        while (mark > range.iFirst && !m_Objects[mark - 1].m_bUsed) --mark;
        *range.pFreeIdx = mark;
    }
    Trace("freeidx updates");
    ZeroSlot(object);
    m_iTotalObjects -= 1;
    Trace("DeleteObject exit");
}

// Compares without regard to case and returns the match in the lowest slot, so among equal names
// meshes win over skin meshes, and those over lights. Sprites are not searched. Unnamed objects
// are skipped, so an empty name finds nothing, and so are objects waiting for deletion.
HOBJECT EEngine::FindObject(const char* name, bool typedOnly) {
    if (!name) return nullptr;
    for (int slot = 0; slot < OBJECTS_SPRITE_FIRST; ++slot) {
        HOBJECT object = &m_Objects[slot];
        if (!object->m_bUsed || object->m_bDeletePending || !object->m_szName[0]) continue;
        if (typedOnly) {
            const int32_t t = object->m_iType;
            if (t != OT_MESH && t != OT_PROJECTOR && t != OT_LIGHT && t != OT_SKINMESH) continue;
        }
        if (StrCmpNoCase(object->m_szName, name) == 0) return object;
    }
    return nullptr;
}

HOBJECT EEngine::AddSimpleObject(int32_t type, const char* fileName, uint32_t flags, uint32_t flags2,
                                 const D3DXVECTOR3* position, const D3DXVECTOR3* scale) {
    // One shared description is reused by all calls, so Reset must run first to drop the last
    // caller's values. A null position then means the origin and a null scale means 1, 1, 1. Being
    // static, it must not be used by two threads at once.
    static EObjectDesc desc;
    desc.Reset();
    desc.iType = type;
    BoundedCopy(desc.szFileName, sizeof desc.szFileName, fileName);
    desc.dwFlags = flags;
    desc.dwFlags2 = flags2;
    if (position) desc.vPosition = *position;
    if (scale) desc.vScale = *scale;
    return AddObject(&desc);
}

// Textures and sounds go straight to their managers. For sprites, meshes and skin meshes a
// throwaway object is created so that its file is loaded, then deleted. A failed creation gives
// null, which DeleteObject accepts. Unknown kinds are ignored, and a sound is skipped if its file
// does not exist.
void EEngine::PrecacheResource(const char* fileName, int32_t kind) {
    if (!fileName) return;
    int32_t type = -1;
    switch (kind) {
    case 1: Renderer.CreateTexture(fileName); return;
    case 2: type = OT_SPRITE; break;
    case 4: type = OT_MESH; break;
    case 16: type = OT_SKINMESH; break;
    case 8:
        if (FileExists(fileName)) SoundMgr.PrecacheSound(fileName);
        return;
    default: return;
    }
    EObjectDesc desc;
    desc.iType = type;
    BoundedCopy(desc.szFileName, sizeof desc.szFileName, fileName);
    DeleteObject(AddObject(&desc));
}

// With all false, meshes, skin meshes and sprites go only if they came from the world file. Meshes
// go first, then lights, then a pass over the whole table takes what remains; slots already
// emptied are skipped by m_bUsed.
void EEngine::DeleteWorldObjects(bool all) {
    Trace("DeleteWorldObjects 1");
    for (int slot = OBJECTS_MESH_FIRST; slot < OBJECTS_SKINMESH_FIRST; ++slot) {
        HOBJECT object = &m_Objects[slot];
        if (object->m_bUsed && (all || object->m_bFromWorldFile)) DeleteObject(object);
    }
    Trace("DeleteWorldObjects 2");
    // Lights and projectors are removed whatever the value of all, and whether or not they came
    // from the world file.
    for (int slot = OBJECTS_LIGHT_FIRST; slot < OBJECTS_SPRITE_FIRST; ++slot)
        if (m_Objects[slot].m_bUsed) DeleteObject(&m_Objects[slot]);
    Trace("DeleteWorldObjects 3");
    for (int slot = 0; slot < MAX_OBJECTS; ++slot) {
        HOBJECT object = &m_Objects[slot];
        if (object->m_bUsed && (all || object->m_bFromWorldFile)) DeleteObject(object);
    }
    Trace("DeleteWorldObjects exit");
}

void EEngine::DeleteAllObjects() {
    // Unused slots need no test here, as DeleteObject returns at once for them.
    for (EObject& object : m_Objects) DeleteObject(&object);
}

void EEngine::DeleteNotImportantObjects() {
    for (EObject& object : m_Objects)
        if (object.m_bUsed && (object.m_dwFlags & OBJECT_FLAG_NOT_IMPORTANT)) DeleteObject(&object);
}

// Deletes what lies far from the camera, and occluded objects at any distance. Distance is
// measured to the near edge of the object's range: an object 500 away with range 100 counts as
// 400, so a limit of 400 removes it and 401 keeps it.
void EEngine::WipeOut(float distance) {
    D3DXVECTOR3 eye;
    Camera.GetPosition(eye);
    for (EObject& object : m_Objects) {
        if (!object.m_bUsed) continue;
        const D3DXVECTOR3 d = object.m_vPosition - eye;
        if (D3DXVec3Length(&d) - object.m_fRange >= distance || object.m_bOccluded) DeleteObject(&object);
    }
    Console.Print_sf("WipeOut complete for ", distance);
}

// Ties asked for before the world was loaded are carried out here. m_bWorldLoaded has to be true
// by then, otherwise TieToSocket stores them as pending again.
void EEngine::ResolvePendingTies() {
    for (int slot = 0; slot < OBJECTS_SPRITE_FIRST; ++slot) {
        HOBJECT object = &m_Objects[slot];
        if (!object->m_bUsed || !object->m_pPendingTieObject || !object->m_pPendingTieSocket) continue;
        char target[OBJECT_HEAP_NAME_SIZE];
        char socket[OBJECT_HEAP_NAME_SIZE];
        // The names are copied to the stack and the heap ones freed before the call, because
        // TieToSocket may store new pending names in the same fields, which must not be freed
        // afterwards.
        BoundedCopy(target, sizeof target, object->m_pPendingTieObject);
        BoundedCopy(socket, sizeof socket, object->m_pPendingTieSocket);
        FreeHeapName(&object->m_pPendingTieObject);
        FreeHeapName(&object->m_pPendingTieSocket);
        TieToSocket(object, true, target, socket);
    }
}

// Moves the object and tells whatever depends on its place: the attached particle, the renderable
// or sprite, the object lights, and the depth map of a light. The spawn position moves too unless
// keepSpawn is set, so passing movement should set it.
void EEngine::SetPosition(HOBJECT object, const D3DXVECTOR3* position, bool keepSpawn) {
    if (!object || !position) return;
    object->m_vPosition = *position;
    if (!keepSpawn) object->m_vSpawnPosition = *position;
    MoveAttachedParticle(object);
    switch (object->m_iType) {
    case OT_MESH:
        EngineObject.OnObjectMoved(object);
        if (EMesh* mesh = MeshOf(object)) mesh->UpdateTransform();
        break;
    case OT_PROJECTOR:
        // A depth map drawn from the old place no longer fits, so it is marked invalid before the
        // projector recalculates.
        object->m_bDepthMapValid = 0;
        if (EProjector* projector = ProjectorOf(object)) projector->Recalculate();
        break;
    case OT_LIGHT: object->m_bDepthMapValid = 0; break;
    case OT_SKINMESH:
        EngineObject.OnObjectMoved(object);
        if (ESkinMesh* skin = SkinMeshOf(object)) skin->SetPosition(position);
        break;
    case OT_SPRITE: SpriteMgr.SetPosition(object, position); break;
    default: break;
    }
}

void EEngine::SetPositionAndOrientation(HOBJECT object, const D3DXVECTOR3* position, const EOrientation* orientation,
                                        bool keepSpawn) {
    if (!object || !position || !orientation) return;
    object->m_vPosition = *position;
    if (!keepSpawn) object->m_vSpawnPosition = *position;
    object->m_Orientation = *orientation;
    MoveAttachedParticle(object);
    // MoveAttachedParticle handles only the position, so the particle is looked up once more to
    // turn it with the object.
    if (strFXParticle* fx = FX.GetLive(object->m_pFX, object->m_dwFXSerial)) fx->m_Orientation = *orientation;
    switch (object->m_iType) {
    case OT_MESH:
        EngineObject.OnObjectMoved(object);
        if (EMesh* mesh = MeshOf(object)) mesh->SetRotation(orientation);
        break;
    case OT_PROJECTOR:
        object->m_bDepthMapValid = 0;
        if (EProjector* projector = ProjectorOf(object)) projector->Recalculate();
        break;
    case OT_LIGHT: object->m_bDepthMapValid = 0; break;
    case OT_SKINMESH:
        if (ESkinMesh* skin = SkinMeshOf(object)) {
            skin->SetPosition(position);
            skin->SetOrientation(orientation);
        }
        break;
    case OT_SPRITE:
        SpriteMgr.SetPosition(object, position);
        SpriteMgr.SetOrientation(object, orientation);
        break;
    default: break;
    }
}

void EEngine::SetOrientation(HOBJECT object, const EOrientation* orientation) {
    if (!object || !orientation) return;
    object->m_Orientation = *orientation;
    switch (object->m_iType) {
    case OT_MESH:
        EngineObject.OnObjectMoved(object);
        if (EMesh* mesh = MeshOf(object)) mesh->SetRotation(orientation);
        break;
    case OT_PROJECTOR:
        object->m_bDepthMapValid = 0;
        if (EProjector* projector = ProjectorOf(object)) projector->Recalculate();
        break;
    case OT_LIGHT: object->m_bDepthMapValid = 0; break;
    case OT_SPRITE: SpriteMgr.SetOrientation(object, orientation); break;
    case OT_SKINMESH:
        EngineObject.OnObjectMoved(object);
        if (ESkinMesh* skin = SkinMeshOf(object)) skin->SetOrientation(orientation);
        break;
    default: break;
    }
}

// Sprites and skin meshes hold the position that counts, and m_vPosition is brought up to date
// from it as a side effect. If the renderable is missing, out is left as it was, so callers should
// give it a value first.
void EEngine::GetPosition(HOBJECT object, D3DXVECTOR3* out) {
    if (!object || !out) return;
    switch (object->m_iType) {
    case OT_MESH:
        if (object->m_pRenderable) *out = object->m_vPosition;
        break;
    case OT_PROJECTOR:
    case OT_LIGHT: *out = object->m_vPosition; break;
    case OT_SPRITE: {
        // Starts from the stored position, so it stays unchanged if the sprite manager writes
        // nothing.
        D3DXVECTOR3 position = object->m_vPosition;
        SpriteMgr.GetPosition(object, &position);
        object->m_vPosition = position;
        *out = position;
        break;
    }
    case OT_SKINMESH:
        if (ESkinMesh* skin = SkinMeshOf(object)) {
            *out = skin->m_vPosition;
            object->m_vPosition = *out;
        }
        break;
    default: break;
    }
}

// Meshes, sprites and skin meshes are asked for their own orientation, and a projector's is read
// from the object. A plain light falls to the default case and leaves out untouched.
void EEngine::GetOrientation(HOBJECT object, EOrientation* out) {
    if (!object || !out) return;
    switch (object->m_iType) {
    case OT_MESH:
        if (EMesh* mesh = MeshOf(object)) mesh->GetOrientation(out);
        break;
    case OT_PROJECTOR: *out = object->m_Orientation; break;
    case OT_SPRITE: SpriteMgr.GetOrientation(object, out); break;
    case OT_SKINMESH:
        if (ESkinMesh* skin = SkinMeshOf(object)) *out = skin->m_Orientation;
        break;
    default: break;
    }
}

void EEngine::SetScale(HOBJECT object, const D3DXVECTOR3* scale) {
    if (!object || !scale) return;
    if (EMesh* mesh = MeshOf(object)) mesh->SetScale(scale);
    if (object->m_iType == OT_SPRITE) SpriteMgr.SetScale(object, scale);
    if (ESkinMesh* skin = SkinMeshOf(object)) skin->SetScale(scale);
}

void EEngine::GetScale(HOBJECT object, D3DXVECTOR3* out) {
    if (!object || !out) return;
    if (EMesh* mesh = MeshOf(object)) mesh->GetScale(out);
    if (object->m_iType == OT_SPRITE) SpriteMgr.GetScale(object, out);
    if (ESkinMesh* skin = SkinMeshOf(object)) *out = skin->m_vScale;
}

// Half the size of the mesh's box on each axis: a box from -2 to 6 gives 4. Without a mesh, out is
// not written, and PutForceToObject relies on that to keep its preset height.
void EEngine::GetMeshHalfExtents(HOBJECT object, D3DXVECTOR3* out) {
    const EMesh* mesh = MeshOf(object);
    if (!mesh || !out) return;
    const D3DXVECTOR3 size = mesh->m_vBoxMax - mesh->m_vBoxMin;
    *out = D3DXVECTOR3(std::fabs(size.x) / 2.0f, std::fabs(size.y) / 2.0f, std::fabs(size.z) / 2.0f);
}

// Changes just the bits under the mask, then brings what depends on them into step: m_bVisible
// mirrors the visible bit, a sprite gets the merged value, and the segment tests are refreshed.
void EEngine::SetFlags(HOBJECT object, uint32_t value, uint32_t mask) {
    if (!object) return;
    const uint32_t old = object->m_dwFlags;
    object->m_dwFlags = Masked(old, value, mask);
    object->m_bVisible = (object->m_dwFlags & OBJECT_FLAG_VISIBLE) ? 1 : 0;
    // The old flags are needed to spot the bit going from off to on. The transform is rebuilt only
    // at that moment, not when the bit was already set.
    const bool gainsTransform = !(old & OBJECT_FLAG_TRANSFORM) && (object->m_dwFlags & OBJECT_FLAG_TRANSFORM);
    if (gainsTransform)
        if (EMesh* mesh = MeshOf(object)) mesh->UpdateTransform();
    if (object->m_iType == OT_SPRITE) SpriteMgr.SetFlags(object, object->m_dwFlags);
    IntersectSegment.RefreshObject(object);
}

void EEngine::GetFlags(HOBJECT object, uint32_t* out) {
    if (object && out) *out = object->m_dwFlags;
}

void EEngine::SetFlags2(HOBJECT object, uint32_t value, uint32_t mask) {
    if (!object) return;
    object->m_dwFlags2 = Masked(object->m_dwFlags2, value, mask);
    if (object->m_iType == OT_SPRITE) SpriteMgr.SetRenderFlags(object, object->m_dwFlags2);
    IntersectSegment.RefreshObject(object);
}

void EEngine::SetCategory(HOBJECT object, uint32_t value, uint32_t mask) {
    if (object) object->m_dwCategory = Masked(object->m_dwCategory, value, mask);
}

void EEngine::GetCategory(HOBJECT object, uint32_t* out) {
    if (object && out) *out = object->m_dwCategory;
}

void EEngine::SetDisappearRange(HOBJECT object, float range) {
    if (object) object->m_fDisappearRange = range;
}

void EEngine::GetDisappearRange(HOBJECT object, float* out) {
    if (object && out) *out = object->m_fDisappearRange;
}

void EEngine::SetAmbientSlot(HOBJECT object, int32_t slot) {
    // The cast turns a negative number into a huge one, so a single comparison catches both ends:
    // -1 becomes 4294967295 and is stored as 3, as is 7, while 0 to 3 pass unchanged.
    if (object) object->m_iAmbientSlot = static_cast<uint32_t>(slot) > kMaxAmbientSlot ? kMaxAmbientSlot : slot;
}

void EEngine::SetFogSlot(HOBJECT object, int32_t slot) {
    if (object) object->m_iFogSlot = static_cast<uint32_t>(slot) > kMaxAmbientSlot ? kMaxAmbientSlot : slot;
}

void EEngine::SetRange(HOBJECT object, float range) {
    // Other types are refused because their range is the radius measured from the model, which
    // visibility and WipeOut depend on.
    if (!object || !IsLightType(object)) return;
    object->m_fRange = range;
    object->m_bDepthMapValid = 0;
    if (EProjector* projector = ProjectorOf(object)) projector->Recalculate();
}

void EEngine::SetCone(HOBJECT object, float cone) {
    if (!object || !IsLightType(object)) return;
    object->m_fCone = cone;
    object->m_bDepthMapValid = 0;
    if (EProjector* projector = ProjectorOf(object)) projector->Recalculate();
}

void EEngine::SetProjectorTexture(HOBJECT object, const char* textureName) {
    if (EProjector* projector = ProjectorOf(object)) projector->SetTexture(textureName);
}

void EEngine::SetProjectorTextureSize(HOBJECT object, int32_t size) {
    EProjector* projector = ProjectorOf(object);
    if (!projector) return;
    // Accepts only powers of two from 16 to 2048. A size of 256 is stored, while 300 or 4096 is
    // ignored and the old size stays.
    for (int32_t accepted = 16; accepted <= 2048; accepted *= 2) {
        if (size != accepted) continue;
        projector->m_iTextureSize = size;
        return;
    }
}

// There are two pairs, numbered 0 and 1. Both names are needed to set one; if either is null the
// pair is cleared, and that is how a replacement is switched off.
void EEngine::SetTextureReplacement(HOBJECT object, int32_t pair, const char* textureName,
                                    const char* replacementName) {
    if (!object || pair < 0 || pair >= 2) return;
    if (textureName && replacementName) {
        object->m_hTextureToReplace[pair] = Renderer.CreateTexture(textureName);
        object->m_hTextureReplacement[pair] = Renderer.CreateTexture(replacementName);
    } else {
        object->m_hTextureToReplace[pair] = 0;
        object->m_hTextureReplacement[pair] = 0;
    }
}

void EEngine::SetSpriteColorARGB(HOBJECT object, D3DCOLOR colour) {
    if (object && object->m_iType == OT_SPRITE) SpriteMgr.SetColour(object, colour);
}

void EEngine::SetSpriteColor(HOBJECT object, float alpha, float red, float green, float blue) {
    // Components outside 0..1 would spill into their neighbours when packed.
    const auto channel = [](float c) -> uint32_t {
        const float clamped = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
        // The fraction is dropped, so 0.5 becomes 127.
        return static_cast<uint32_t>(clamped * 255.0f);
    };
    // Alpha takes the top byte, then red, green and blue. Alpha 1, red 0.5, green 0 and blue 1
    // pack to 0xFF7F00FF.
    const D3DCOLOR colour = (channel(alpha) << 24) | (channel(red) << 16) | (channel(green) << 8) | channel(blue);
    SetSpriteColorARGB(object, colour);
}

// Replaces any earlier sound, and a null or empty file name just removes it. The old block is
// freed before the arguments are read, so fileName and condition must not point into it.
void EEngine::SetAttachedSound(HOBJECT object, const char* fileName, float range, const char* condition) {
    if (!object) return;
    if (object->m_pAttachedSound) {
        if (object->m_pAttachedSound->pSound) {
            SoundMgr.StopSound(object->m_pAttachedSound->pSound);
            SoundMgr.DeleteSound(object->m_pAttachedSound->pSound);
        }
        FreeBlock(&object->m_pAttachedSound);
    }
    if (!fileName || !fileName[0]) return;
    // The braces zero the block, so pSound starts null. Nothing is loaded or played here; only the
    // name, range and condition are recorded.
    object->m_pAttachedSound = new strAttachedSound{};
    BoundedCopy(object->m_pAttachedSound->szFileName, sizeof object->m_pAttachedSound->szFileName, fileName);
    object->m_pAttachedSound->fRange = range;
    BoundedCopy(object->m_pAttachedSound->szCondition, sizeof object->m_pAttachedSound->szCondition, condition);
}

// An object without a sound gives empty strings and a range of 0. With a null object only the file
// name is emptied; range and condition are left untouched.
void EEngine::GetAttachedSound(HOBJECT object, char* fileName, size_t fileNameSize, float* range, char* condition,
                               size_t conditionSize) {
    if (!object) {
        CopyOut(fileName, fileNameSize, "");
        return;
    }
    const strAttachedSound* sound = object->m_pAttachedSound;
    CopyOut(fileName, fileNameSize, sound ? sound->szFileName : "");
    if (range) *range = sound ? sound->fRange : 0.0f;
    CopyOut(condition, conditionSize, sound ? sound->szCondition : "");
}

// The name is stored even when the effect cannot start yet, so it can be started later from
// m_pFXName. The old particle is always removed first. An empty name drops both name and particle.
void EEngine::SetAttachedFX(HOBJECT object, const char* effectName) {
    if (!object) return;
    if (!effectName || !effectName[0]) {
        FreeHeapName(&object->m_pFXName);
        FX.DeleteParticle(FX.GetLive(object->m_pFX, object->m_dwFXSerial));
        object->m_pFX = nullptr;
        return;
    }
    StoreHeapName(&object->m_pFXName, effectName);
    FX.DeleteParticle(FX.GetLive(object->m_pFX, object->m_dwFXSerial));
    object->m_pFX = nullptr;
    // A new name deserves a new attempt, so the failure mark left by the previous one is cleared.
    object->m_bFXAttachFailed = 0;
    if (GameLevelFrame() < kAttachedFXFrame) return;
    if (!FX.FindDef(object->m_pFXName)) {
        // The mark on the object records its own failure, while the list in EngineObject is shared
        // by name, so many objects naming the same missing effect print a single message.
        object->m_bFXAttachFailed = 1;
        if (!EngineObject.AttachmentFailed("fx", object->m_pFXName)) {
            EngineObject.RememberFailedAttachment("fx", object->m_pFXName);
            Console.Print_sss("Effect ", object->m_pFXName, " not found");
        }
        return;
    }
    object->m_pFX = FX.AddFXByName(object->m_pFXName, object->m_vPosition, nullptr);
    // The serial is stored beside the pointer because GetLive needs both; without a particle it is
    // 0.
    object->m_dwFXSerial = object->m_pFX ? object->m_pFX->m_dwSerial : 0;
    // A switched-off lamp's effect comes back dark.
    if (strFXParticle* fx = FX.GetLive(object->m_pFX, object->m_dwFXSerial))
        if (object->m_iType == OT_LIGHT || object->m_iType == OT_PROJECTOR) fx->m_bVisible = object->m_bLightOn != 0;
}

// An action that is switched off is not kept: its block is freed and its other settings are lost,
// so GetActionParams then returns defaults. Having a block thus means the action is on.
void EEngine::SetActionParams(HOBJECT object, const EActionParams* params) {
    if (!object || !params) return;
    if (params->bActionOn == 0)
        FreeBlock(&object->m_pActionParams);
    else
        StoreBlock(&object->m_pActionParams, params);
}

void EEngine::GetActionParams(HOBJECT object, EActionParams* out) {
    if (!object || !out) return;
    *out = object->m_pActionParams ? *object->m_pActionParams : EActionParams();
}

void EEngine::SetDeathParams(HOBJECT object, const EDeathParams* params) {
    if (!object || !params) return;
    if (params->bEnabled == 0) {
        FreeBlock(&object->m_pDeathParams);
        return;
    }
    StoreBlock(&object->m_pDeathParams, params);
    // Each call with enabled parameters also refills the hit points, so changing the parameters of
    // a damaged object restores it to full.
    object->m_fHP = params->fHitPoints;
}

void EEngine::GetDeathParams(HOBJECT object, EDeathParams* out) {
    if (!object || !out) return;
    *out = object->m_pDeathParams ? *object->m_pDeathParams : EDeathParams();
}

// Meant for objects that receive light; lights and projectors are refused. Clearing
// bForceLightControl frees the block.
void EEngine::SetLightControlParams(HOBJECT object, const ELightControlParams* params) {
    if (!object || !params || IsLightType(object)) return;
    if (params->bForceLightControl == 0)
        FreeBlock(&object->m_pLightControlParams);
    else
        StoreBlock(&object->m_pLightControlParams, params);
}

void EEngine::GetLightControlParams(HOBJECT object, ELightControlParams* out) {
    if (!object || !out) return;
    *out = object->m_pLightControlParams ? *object->m_pLightControlParams : ELightControlParams();
}

void EEngine::SetLightBlinkingParams(HOBJECT object, const ELightBlinkingParams* params) {
    if (!object || !object->m_bUsed) return;
    // The old block is freed first in every case, so null removes the blinking. params must
    // therefore not point to the object's own block.
    FreeBlock(&object->m_pLightBlinkingParams);
    if (params) StoreBlock(&object->m_pLightBlinkingParams, params);
}

void EEngine::SetBezierMovingParams(HOBJECT object, const EBezierMovingParams* params) {
    if (object && params) object->m_BezierMovingParams = *params;
}

void EEngine::GetBezierMovingParams(HOBJECT object, EBezierMovingParams* out) {
    if (object && out) *out = object->m_BezierMovingParams;
}

void EEngine::SetRigidBodyParams(HOBJECT object, const ERigidBodyPhysicsParams* params) {
    if (EMesh* mesh = MeshOf(object)) mesh->SetRigidBodyParams(params);
}

void EEngine::GetRigidBodyParams(HOBJECT object, ERigidBodyPhysicsParams* out) {
    if (!object || !out) return;
    if (const EMesh* mesh = MeshOf(object))
        mesh->GetRigidBodyParams(out);
    else
        *out = ERigidBodyPhysicsParams();
}

void EEngine::SetPathGenerationParams(HOBJECT object, const PathGenerationParams* params) {
    if (EMesh* mesh = MeshOf(object)) mesh->SetPathGenerationParams(params);
}

void EEngine::GetPathGenerationParams(HOBJECT object, PathGenerationParams* out) {
    if (const EMesh* mesh = MeshOf(object)) mesh->GetPathGenerationParams(out);
}

// Builds a fresh rigid body, destroying the present one first so that no body is left without an
// owner. It does nothing for objects without a mesh, and m_pRigidBody may still be null
// afterwards, so callers check it.
void EEngine::CreatePhysics(HOBJECT object, bool defaultParams) {
    EMesh* mesh = MeshOf(object);
    if (!mesh) return;
    if (object->m_pRigidBody) DestroyPhysics(object);
    // Parameters set in the world file are kept unless defaults are asked for. Objects made in
    // play get the default set, which overwrites what the mesh held, and this must happen before
    // the body is made.
    if (defaultParams || !object->m_bFromWorldFile) {
        ERigidBodyPhysicsParams params;
        params.iPhysicsType = 1;
        params.bGeneral2 = 0;
        mesh->SetRigidBodyParams(&params);
    }
    object->m_pRigidBody = RigidBodySimulation.AddObject(object);
}

void EEngine::DestroyPhysics(HOBJECT object) {
    if (!object || object->m_iType != OT_MESH || !object->m_pRigidBody) return;
    RigidBodySimulation.DeleteBody(object->m_pRigidBody);
    object->m_pRigidBody = nullptr;
}

// Puts the object on its path at the start node named in its parameters. The state is reset before
// the lookup, so a wrong node name also discards the state of an earlier motion.
void EEngine::StartBezierMoving(HOBJECT object) {
    if (!object || !object->m_BezierMovingParams.bEnabled) return;
    EBezierMovingState& state = object->m_BezierMovingState;
    const EBezierMovingParams& params = object->m_BezierMovingParams;
    state.Reset();
    BezierNode* node = BezierMgr.FindNode(params.szStartNodeName);
    if (!node) {
        char line[256];
        Console.Print("ERROR with Bezier Moving: Start node doesn't exist!");
        std::snprintf(line, sizeof line, "object name: %s", object->m_szName);
        Console.Print(line);
        std::snprintf(line, sizeof line, "bad node name: %s", params.szStartNodeName);
        Console.Print(line);
        return;
    }
    // The rotation at the start is remembered as x, y, z, w, in that order, so the path can work
    // from the way the object was facing.
    EOrientation current;
    GetOrientation(object, &current);
    state.qStartRotation[0] = current.m_qRotation.x;
    state.qStartRotation[1] = current.m_qRotation.y;
    state.qStartRotation[2] = current.m_qRotation.z;
    state.qStartRotation[3] = current.m_qRotation.w;
    state.Orientation = EOrientation(0.0f, 0.0f, 0.0f);
    state.bMoving = 1;
    state.pStartNode = node;
    state.pNode = node;
    state.bStopAtBlocker = params.bBlockerSwitch ? 0 : 1;
    // Called last, when the moving flag, both node pointers and the blocker setting are filled in,
    // because the start node is treated as one just reached.
    BezierMgr.OnReachNode(object, node);
}

void EEngine::StopBezierMoving(HOBJECT object) {
    // Only the flag is cleared; the nodes and the rest of the state stay. StartBezierMoving resets
    // them and begins again from the start node.
    if (object) object->m_BezierMovingState.bMoving = 0;
}

bool EEngine::IsBezierMoving(HOBJECT object) { return object && object->m_BezierMovingState.bMoving; }

void EEngine::SlowBezierToStop(HOBJECT object, float seconds) {
    if (!object) return;
    // Value 1 slows down and 2 speeds up. Each call replaces the direction and time of the ramp
    // before it.
    object->m_BezierMovingState.iSpeedRamp = 1;
    object->m_BezierMovingState.dSpeedRampTime = seconds;
}

void EEngine::SpeedBezierToFull(HOBJECT object, float seconds) {
    if (!object) return;
    object->m_BezierMovingState.iSpeedRamp = 2;
    object->m_BezierMovingState.dSpeedRampTime = seconds;
}

void EEngine::SetPassingThroughBlockers(HOBJECT object, bool pass) {
    if (object) object->m_BezierMovingState.bStopAtBlocker = pass ? 0 : 1;
}

void EEngine::PlayAnimation(HOBJECT object, const char* animation, bool loop, float blendTime) {
    ESkinMesh* skin = SkinMeshOf(object);
    if (!skin || !animation) return;
    // Name and loop flag are also kept on the object, so they can be read without asking the skin
    // mesh.
    BoundedCopy(object->m_szAnimation, sizeof object->m_szAnimation, animation);
    object->m_bAnimationLoop = loop ? 1 : 0;
    skin->PlayAnimation(animation, loop, blendTime);
}

bool EEngine::IsAnimationFinished(HOBJECT object) {
    const ESkinMesh* skin = SkinMeshOf(object);
    // Without a skin mesh the answer is true, so code waiting for an animation to end does not
    // wait forever.
    return skin ? skin->IsAnimationFinished() : true;
}

// Only meshes and skin meshes have sockets; other types return false. For a mesh the orientation
// given is that of the whole object, while a skin mesh gives the socket's own. The orientation may
// be left out by passing null.
bool EEngine::GetSocketPosition(HOBJECT object, const char* socket, D3DXVECTOR3* position, EOrientation* orientation) {
    if (!object || !socket || !position) return false;
    if (object->m_iType == OT_MESH) {
        if (!MeshSocketsMgr.GetSocketWorldPos(object, socket, *position)) return false;
        if (orientation) *orientation = object->m_Orientation;
        return true;
    }
    if (ESkinMesh* skin = SkinMeshOf(object)) {
        EOrientation found;
        if (!skin->GetSocketTransform(socket, position, &found)) return false;
        if (orientation) *orientation = found;
        return true;
    }
    return false;
}

// Both names must be given even to untie, though untying only clears the flag and leaves the names
// and target in place. Before the world is loaded the request is stored for ResolvePendingTies,
// since the target may not exist yet.
void EEngine::TieToSocket(HOBJECT object, bool tie, const char* targetName, const char* socketName) {
    if (!object || !targetName || !socketName) return;
    if (std::strlen(targetName) > kTieNameWarnLength) Console.Print("!!! 1");
    if (std::strlen(socketName) > kTieNameWarnLength) Console.Print("!!! 2");
    if (!tie) {
        object->m_bTied = 0;
        return;
    }
    if (!m_bWorldLoaded) {
        SetPendingTie(object, targetName, socketName);
        return;
    }
    HOBJECT target = FindObject(targetName, false);
    // A target that exists but lacks the socket is refused, and any earlier tie stays as it was. A
    // target that is not found is still recorded by name, with a null handle and serial 0.
    if (target) {
        D3DXVECTOR3 position;
        if (!GetSocketPosition(target, socketName, &position, nullptr)) {
            char line[256];
            std::snprintf(line, sizeof line, "Tie: %s nie ma socketa %s", targetName, socketName);
            Console.Print(line);
            return;
        }
    }
    object->m_bTied = 1;
    BoundedCopy(object->m_szTieObject, sizeof object->m_szTieObject, targetName);
    BoundedCopy(object->m_szTieSocket, sizeof object->m_szTieSocket, socketName);
    object->m_hTieTarget = target;
    // Handle and serial are stored together, so a later object in the same slot can be told from
    // the one tied to.
    object->m_dwTieTargetSerial = target ? target->m_dwSerial : 0;
}

void EEngine::SetPendingTie(HOBJECT object, const char* targetName, const char* socketName) {
    if (!object || !targetName || !socketName) return;
    StoreHeapName(&object->m_pPendingTieObject, targetName);
    StoreHeapName(&object->m_pPendingTieSocket, socketName);
}

void EEngine::GetTieNames(HOBJECT object, bool* tied, char* targetName, size_t targetSize, char* socketName,
                          size_t socketSize) {
    if (!object) return;
    if (std::strlen(object->m_szTieObject) > kTieNameReportLength) Console.Print("!!! 3");
    if (std::strlen(object->m_szTieSocket) > kTieNameReportLength) Console.Print("!!! 4");
    if (tied) *tied = object->m_bTied != 0;
    CopyOut(targetName, targetSize, object->m_szTieObject);
    CopyOut(socketName, socketSize, object->m_szTieSocket);
}

// Pushes a mesh with a single impulse, first giving it a rigid body if it has none. A zero force
// is therefore a way to switch physics on, which DeleteObject uses for meshes that were tied to
// the deleted object.
void PutForceToObject(HOBJECT object, const D3DXVECTOR3* force, bool defaultParams) {
    if (!object || !force || !object->m_bUsed || object->m_iType != OT_MESH) return;
    if (!object->m_pRigidBody) Engine.CreatePhysics(object, defaultParams);
    if (!object->m_pRigidBody) {
        if (Settings.Debug) Console.Print_sss("PutForceToObject: ", object->m_szName, " nie ma fizyki!");
        return;
    }
    if (Settings.Debug) Console.Print_ss("PutForceToObject ", object->m_szName);
    D3DXVECTOR3 halfExtents(0.0f, kPushHeightWithoutMesh, 0.0f);
    Engine.GetMeshHalfExtents(object, &halfExtents);
    // The push acts at the middle of the top of the box, assuming the position is its centre. At
    // height 100 with a box 40 high the point lies at 120; without a mesh it would be 116.
    const double point[3] = {object->m_vPosition.x, object->m_vPosition.y + halfExtents.y, object->m_vPosition.z};
    const double push[3] = {force->x, force->y, force->z};
    RigidBodySimulation.ApplyImpulse(object, point, push);
}
