/*
 * Keeps a rigid-body copy of engine objects in a PhysX scene and writes the simulated poses back
 * to them. Init builds the SDK, scene, ground plane and materials and has to succeed before
 * objects can get actors. Objects then enter as dynamic boxes or as static triangle meshes, the
 * latter through a cooked file on disk that is rebuilt when its source geometry changes. Update
 * advances the scene in fixed steps and copies poses out. The body table ties each object to its
 * actor and mesh until they are released, and the last static actor is passed through a shared
 * member to the code that sets truck contact flags.
 */
#include "physics/PhysXEngineMgr.h"

#include <algorithm>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Object.h"
#include "physics/CollisionMgr.h"
#include "physics/CookedMeshCache.h"
#include "physics/GeometryHelpers.h"
#include "physics/UserStream.h"
#include "platform/win32/Win32Files.h"
#include "render/Mesh.h"

namespace {

// Both the length of a simulated step and the amount Update takes off its accumulator; the two
// have to stay equal or simulated time drifts from frame time.
const float PHYSX_STEP = 1.0f / 60.0f;
const float PHYSX_SKIN_WIDTH = 0.02f;
const NxVec3 PHYSX_GRAVITY(0, -24, 0);
const float GROUND_PLANE_HEIGHT = -1000.0f;

const float DEFAULT_BOX_MASS = 200.0f;
const float BOX_ANGULAR_DAMPING = 0.5f;
const float STATIC_MESH_SHAPE_MASS = 10.0f;
const float STATIC_MESH_ACTOR_DENSITY = 150.0f;
const float OVERLAP_BOX_GROWTH = 1.25f;

const uint32_t FLAG_GROUND = 0x100000;
const uint32_t FLAG_GRAVEL = 0x800000;
const uint32_t FLAG_BOUNCY = 0x1000000;
// Combined value 0x1900000. AddStaticWorld takes an object when at least one of these bits is set
// in its flags.
const uint32_t FLAGS_STATIC_WORLD = FLAG_GROUND | FLAG_GRAVEL | FLAG_BOUNCY;

// The initialisers below follow this field order, dynamic friction first, while SetMaterial and
// the public setters take restitution first and dynamic friction last.
struct MaterialValues {
    float dynamicFriction;
    float staticFriction;
    float restitution;
};

const MaterialValues MATERIAL_DEFAULT_FIRST = {0.5f, 0.5f, 0};
const MaterialValues MATERIAL_DEFAULT = {1.0f, 2.0f, 0};
const MaterialValues MATERIAL_ROAD = {1.0f, 1.4f, 0};
const MaterialValues MATERIAL_GRAVEL = {0.8f, 0.8f, 0};
const MaterialValues MATERIAL_BOUNCY = {0, 0, 0.9f};
const MaterialValues MATERIAL_BOXES = {0, 0, 0.6f};
const MaterialValues MATERIAL_WHEELS = {0.8f, 0.8f, 0};
const MaterialValues MATERIAL_LOW_GRIP = {0.12f, 0.12f, 0};

NxMaterialDesc MaterialDesc(const MaterialValues& v) {
    NxMaterialDesc desc;
    desc.dynamicFriction = v.dynamicFriction;
    desc.staticFriction = v.staticFriction;
    desc.restitution = v.restitution;
    return desc;
}

// Changes a live material in place. Shapes refer to materials by index, so those already created
// with it follow the new values. A null material, as before Init, is ignored.
void SetMaterial(NxMaterial* material, float restitution, float staticFriction, float dynamicFriction) {
    if (!material) return;
    material->setRestitution(restitution);
    material->setStaticFriction(staticFriction);
    material->setDynamicFriction(dynamicFriction);
}

// The quaternion is handed over component by component in x, y, z, w order, which both libraries
// can express, then turned into the rotation matrix that the pose needs.
NxMat34 PoseOf(const EOrientation& orientation, const D3DXVECTOR3& position) {
    NxQuat q;
    q.setXYZW(orientation.m_qRotation.x, orientation.m_qRotation.y, orientation.m_qRotation.z,
              orientation.m_qRotation.w);
    return NxMat34(NxMat33(q), NxVec3(position.x, position.y, position.z));
}

// Writes one cooked mesh file. The descriptor only points into the geometry's vectors, so these
// must outlive the cooking call. Three indices make a triangle: 36 indices give 12.
bool CookGeometry(NxCookingInterface* cooking, const CookedMeshGeometry& geometry, const char* sourcePath,
                  uint64_t sourceHash, const char* path) {
    if (!cooking || !path) return false;
    NxTriangleMeshDesc desc;
    desc.numVertices = static_cast<NxU32>(geometry.vVertices.size());
    desc.numTriangles = static_cast<NxU32>(geometry.dwIndices.size() / 3);
    desc.pointStrideBytes = sizeof(NxVec3);
    desc.triangleStrideBytes = 3 * sizeof(NxU32);
    desc.points = geometry.vVertices.data();
    desc.triangles = geometry.dwIndices.data();
    desc.sourceName = sourcePath;
    desc.sourceHash = sourceHash;
    // A fresh data directory has no cache folder yet: without it nothing is cooked and the static
    // world has no ground.
    CreateDirectory("!opt", nullptr);
    CreateDirectory("!opt\\rigid_body_physics_parameters", nullptr);
    // An empty folder standing where the cache should be goes, so the cache can be written.
    if (GetFileAttributes(path) == FILE_ATTRIBUTE_DIRECTORY) DiscardCacheFile(path);
    UserStream stream(path, false);
    const bool cooked = cooking->NxCookTriangleMesh(desc, stream);
    // The close comes first in the condition so that the stream is closed even when cooking
    // failed; success needs both the cooking and the close.
    return stream.close() && cooked;
}

// A static mesh is cooked at its object's scale.
D3DXVECTOR3 ScaleOf(const EMesh* mesh) { return mesh ? mesh->m_vScale : D3DXVECTOR3(1, 1, 1); }

// The null test on the copy stands before the call because the arguments read its fields. A
// missing copy gives false and leaves the output untouched.
bool WeldCopy(const CollisionObject* copy, const EMesh* mesh, CookedMeshGeometry* out) {
    const D3DXVECTOR3 scale = ScaleOf(mesh);
    return copy && WeldCookedMeshGeometry(copy->vVerticesLocal, copy->dwVertexCount, copy->dwFaces, copy->dwFaceCount,
                                          out, &scale);
}

// The scale goes into the hash as it goes into the weld, so a cache cooked at one scale is not
// taken as matching the same mesh at another. Without a collision copy the result is 0, and
// AddObject then makes no use of it.
uint64_t SourceHashOf(const CollisionObject* copy, const EMesh* mesh) {
    return copy ? HashCookedMeshSource(copy->vVerticesLocal, copy->dwVertexCount, copy->dwFaces, copy->dwFaceCount,
                                       ScaleOf(mesh))
                : 0;
}

// Null means either that the file could not be opened or that the SDK rejected its contents; the
// caller treats both alike. The stream is closed on both paths.
NxTriangleMesh* ReadTriangleMesh(NxPhysicsSDK* sdk, const char* path) {
    UserStream stream(path, true);
    NxTriangleMesh* mesh = stream.fp ? sdk->createTriangleMesh(stream) : nullptr;
    stream.close();
    return mesh;
}

}

EPhysXEngineMgr::EPhysXEngineMgr()
    : m_Bodies{}, m_fTimeAccumulator(0), m_pPhysicsSDK(nullptr), m_pScene(nullptr), m_pCooking(nullptr),
      m_pLastStaticActor(nullptr), m_pRoadMaterial(nullptr), m_pGravelMaterial(nullptr), m_pBouncyMaterial(nullptr),
      m_pBoxesMaterial(nullptr), m_pWheelMaterial(nullptr), m_pLowGripWheelMaterial(nullptr), m_wRoadMaterial(0),
      m_wGravelMaterial(0), m_wBouncyMaterial(0), m_wWheelMaterial(0), m_wLowGripWheelMaterial(0) {}

EPhysXEngineMgr::~EPhysXEngineMgr() {
    for (PhysXVehicle& truck : m_Trucks) delete truck.pTruck;
    for (PhysXVehicle& car : m_Cars) delete car.pTruck;
}

// Returns the manager to its state before Init. Body entries are simply blanked, without releasing
// their actors and meshes one by one, because the SDK's release takes those with it. Vehicle
// objects are ordinary heap objects and need their own delete.
void EPhysXEngineMgr::ReleaseSDK() {
    for (PhysXBodyEntry& entry : m_Bodies) entry = PhysXBodyEntry{};
    for (PhysXVehicle* table : {m_Trucks, m_Cars}) {
        const int count = table == m_Trucks ? MAX_PHYSX_TRUCKS : MAX_PHYSX_CARS;
        for (int i = 0; i < count; ++i) {
            delete table[i].pTruck;
            table[i].Reset();
        }
    }
    // Releasing the SDK releases its scene with every actor and joint, and its triangle meshes.
    if (m_pPhysicsSDK) m_pPhysicsSDK->release();
    m_pPhysicsSDK = nullptr;
    m_pScene = nullptr;
    m_pLastStaticActor = nullptr;
    m_pRoadMaterial = m_pGravelMaterial = m_pBouncyMaterial = m_pBoxesMaterial = nullptr;
    m_pWheelMaterial = m_pLowGripWheelMaterial = nullptr;
    m_wRoadMaterial = m_wGravelMaterial = m_wBouncyMaterial = m_wWheelMaterial = m_wLowGripWheelMaterial = 0;
}

// Starts by releasing whatever an earlier call built, so it can be run again, but every registered
// body and vehicle is lost. On failure the scene pointer stays null, which is what the other
// methods test before they touch the scene.
bool EPhysXEngineMgr::Init() {
    ReleaseSDK();
    NxSDKCreateError error = NXCE_NO_ERROR;
    m_pPhysicsSDK = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr, NxPhysicsSDKDesc(), &error);
    if (!m_pPhysicsSDK) {
        Console.Print("FATAL INTERNAL ERROR in EPhysXEngineMgr::Init(): NxCreatePhysicsSDK() failed...");
        return false;
    }
    m_pPhysicsSDK->setParameter(NX_SKIN_WIDTH, PHYSX_SKIN_WIDTH);

    NxSceneDesc sceneDesc;
    sceneDesc.gravity = PHYSX_GRAVITY;
    m_pScene = m_pPhysicsSDK->createScene(sceneDesc);
    if (!m_pScene) {
        Console.Print("FATAL INTERNAL ERROR in EPhysXEngineMgr::Init(): createScene() failed...");
        return false;
    }

    m_pCooking = NxGetCookingLib(NX_PHYSICS_SDK_VERSION);
    // A missing cooking library does not fail Init: boxes still work and existing cooked files can
    // still be read, but CookGeometry returns false.
    if (m_pCooking) m_pCooking->NxInitCooking();

    NxMaterial* material0 = m_pScene->getMaterialFromIndex(0);
    SetMaterial(material0, MATERIAL_DEFAULT_FIRST.restitution, MATERIAL_DEFAULT_FIRST.staticFriction,
                MATERIAL_DEFAULT_FIRST.dynamicFriction);

    NxPlaneShapeDesc plane;
    plane.normal = NxVec3(0, 1, 0);
    // A plane holds the points whose dot product with the normal equals d, so this one lies level
    // at y = -1000. The actor has no body and is therefore static.
    plane.d = GROUND_PLANE_HEIGHT;
    NxActorDesc ground;
    ground.shapes.pushBack(&plane);
    m_pLastStaticActor = m_pScene->createActor(ground);

    // Material 0 is what shapes use when they name no other, including the plane just created, so
    // these values now apply to it too.
    if (material0) material0->loadFromDesc(MaterialDesc(MATERIAL_DEFAULT));

    // Pairs each set of values with the members that receive the material and its index. The boxes
    // material has no stored index; CreateBoxActor asks the material itself.
    struct {
        const MaterialValues& values;
        NxMaterial** material;
        NxMaterialIndex* index;
    } const materials[] = {
        {MATERIAL_ROAD, &m_pRoadMaterial, &m_wRoadMaterial},
        {MATERIAL_GRAVEL, &m_pGravelMaterial, &m_wGravelMaterial},
        {MATERIAL_BOUNCY, &m_pBouncyMaterial, &m_wBouncyMaterial},
        {MATERIAL_BOXES, &m_pBoxesMaterial, nullptr},
        {MATERIAL_WHEELS, &m_pWheelMaterial, &m_wWheelMaterial},
        {MATERIAL_LOW_GRIP, &m_pLowGripWheelMaterial, &m_wLowGripWheelMaterial},
    };
    for (const auto& m : materials) {
        *m.material = m_pScene->createMaterial(MaterialDesc(m.values));
        // If creation fails the index keeps the 0 set by ReleaseSDK, so shapes that ask for this
        // material fall back to the default one.
        if (*m.material && m.index) *m.index = (*m.material)->getMaterialIndex();
    }

    m_fTimeAccumulator = 0;
    return true;
}

// Runs as many fixed steps as the frame time calls for, then copies poses. From an accumulator of
// 0, a frame of 0.02 s runs two steps and leaves about -0.0133; a following frame of 0.01 s only
// raises it to about -0.0033 and runs none.
void EPhysXEngineMgr::Update() {
    if (!m_pScene) return;
    // Each frame pays its time off one whole step ahead: the accumulator ends in [-1/60, 0).
    m_fTimeAccumulator += Engine.m_fFrameTime;
    while (m_fTimeAccumulator >= 0) {
        m_pScene->simulate(PHYSX_STEP);
        m_pScene->flushStream();
        // The true argument waits for the step to finish, so the next step and the pose reads
        // below see complete results.
        m_pScene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        m_fTimeAccumulator -= PHYSX_STEP;
    }

    // Static meshes are in this table as well, so their poses are also written back. Entries whose
    // actor could not be created keep their slot and are skipped here.
    for (const PhysXBodyEntry& entry : m_Bodies) {
        if (!entry.bUsed || !entry.hObject || !entry.pActor) continue;
        const NxVec3 p = entry.pActor->getGlobalPosition();
        const NxQuat q = entry.pActor->getGlobalOrientationQuat();
        const D3DXVECTOR3 position(p.x, p.y, p.z);
        const D3DXQUATERNION rotation(q.x, q.y, q.z, q.w);
        EOrientation orientation;
        orientation.SetQuaternion(&rotation);
        Engine.SetPositionAndOrientation(entry.hObject, &position, &orientation);
    }

    // The first false from CopyVehiclePose ends the loop over that table only; the trucks are
    // still handled after the cars stop.
    for (PhysXVehicle& car : m_Cars)
        if (!CopyVehiclePose(&car, true)) break;
    for (PhysXVehicle& truck : m_Trucks)
        if (!CopyVehiclePose(&truck, false)) break;
}

// Finds the first free slot but does not mark it. The caller must fill the entry with bUsed set
// before asking again, or the same index comes back. A full table gives -1.
int EPhysXEngineMgr::TakeBodyEntry() {
    for (int i = 0; i < MAX_PHYSX_BODIES; ++i)
        if (!m_Bodies[i].bUsed) return i;
    Console.Print("INTERNAL ERROR in EPhysXEngineMgr::AddObject(): no place for more objects...");
    return -1;
}

// The box is offset inside the actor by its centre while the actor itself sits at the object's
// position. That is why Update can copy the actor's pose straight to the object without correcting
// for the offset.
NxActor* EPhysXEngineMgr::CreateBoxActor(const EOrientation& orientation, const D3DXVECTOR3& position,
                                         const D3DXVECTOR3& centre, const D3DXVECTOR3& halfSize,
                                         const D3DXVECTOR3& velocity, float mass, bool boxesMaterial) {
    if (!m_pScene) return nullptr;
    NxBodyDesc body;
    body.mass = mass;
    body.linearVelocity = NxVec3(velocity.x, velocity.y, velocity.z);
    body.angularDamping = BOX_ANGULAR_DAMPING;
    NxBoxShapeDesc box;
    box.localPose.t = NxVec3(centre.x, centre.y, centre.z);
    // PhysX box dimensions are half-extents, measured from the centre to each face, hence halfSize
    // and not the full size.
    box.dimensions = NxVec3(halfSize.x, halfSize.y, halfSize.z);
    box.materialIndex = boxesMaterial && m_pBoxesMaterial ? m_pBoxesMaterial->getMaterialIndex() : 0;
    NxActorDesc desc;
    desc.shapes.pushBack(&box);
    // The descriptors refer to each other by pointer, so the body and box must stay alive until
    // createActor returns.
    desc.body = &body;
    desc.globalPose = PoseOf(orientation, position);
    return m_pScene->createActor(desc);
}

// Adds a mesh object as a dynamic box. There is no search for an earlier entry, so adding an
// object twice takes two slots; RemoveObject clears both.
void EPhysXEngineMgr::AddObject(HOBJECT object, const PhysXBoxParams* params) {
    if (!object || object->m_iType != OT_MESH) return;
    const int index = TakeBodyEntry();
    if (index < 0) return;
    PhysXBodyEntry& entry = m_Bodies[index];
    entry = PhysXBodyEntry{1, object, nullptr, nullptr};

    D3DXVECTOR3 position;
    EOrientation orientation;
    Engine.GetPosition(object, &position);
    Engine.GetOrientation(object, &orientation);

    D3DXVECTOR3 boxMin(0, 0, 0), boxMax(0, 0, 0);
    // The collision copy's local box is preferred and the mesh's own box is the substitute. With
    // neither, the box has zero size at the object's origin before any extra height.
    if (const CollisionObject* copy = CollisionMgr.GetCollisionObject(object)) {
        boxMin = copy->vLocalMin;
        boxMax = copy->vLocalMax;
    } else if (const EMesh* mesh = MeshOf(object)) {
        boxMin = mesh->m_vBoxMin;
        boxMax = mesh->m_vBoxMax;
    }
    // The box of the mesh as it is drawn: at its object's scale.
    const D3DXVECTOR3 scale = ScaleOf(MeshOf(object));
    D3DXVECTOR3 halfSize = (boxMax - boxMin) / 2;
    D3DXVECTOR3 centre = (boxMax + boxMin) / 2;
    // Scale is applied to both half size and centre. A box from (-1, 0, -2) to (1, 2, 2) at scale
    // 2 has half size (1, 1, 2) and centre (0, 1, 0), which become (2, 2, 4) and (0, 2, 0).
    halfSize = D3DXVECTOR3(halfSize.x * scale.x, halfSize.y * scale.y, halfSize.z * scale.z);
    centre = D3DXVECTOR3(centre.x * scale.x, centre.y * scale.y, centre.z * scale.z);
    D3DXVECTOR3 velocity(0, 0, 0);
    float mass = DEFAULT_BOX_MASS;
    if (params) {
        // Added after scaling, so it is in world units. The centre does not move, so the box grows
        // by this amount both upwards and downwards.
        halfSize.y += params->fExtraHalfHeight;
        velocity = D3DXVECTOR3(params->vVelocity[0], params->vVelocity[1], params->vVelocity[2]);
        mass = params->fMass;
    }
    entry.pActor =
        CreateBoxActor(orientation, position, centre, halfSize, velocity, mass, params && params->bBoxesMaterial);
    if (!entry.pActor) Console.Print("ERROR in EPhysXEngineMgr::AddObject(): physics not created!");
}

// Cooks to the given path without looking at what is already there, unlike AddObject, which checks
// the cache first. The outcome is not reported.
void EPhysXEngineMgr::CookTriangleMesh(HOBJECT object, const char* path) {
    if (!object || !path || !m_pCooking) return;
    const EMesh* mesh = MeshOf(object);
    const CollisionObject* copy = CollisionMgr.GetCollisionObject(object);
    CookedMeshGeometry geometry;
    if (!mesh || !WeldCopy(copy, mesh, &geometry)) return;
    CookGeometry(m_pCooking, geometry, mesh->m_szFileName, SourceHashOf(copy, mesh), path);
}

// Adds a mesh object as a static triangle mesh: bring the cache up to date, read it, choose a
// material, create the actor and record both in the body table.
void EPhysXEngineMgr::AddObject(HOBJECT object) {
    const EMesh* mesh = MeshOf(object);
    if (!mesh || !m_pPhysicsSDK || !m_pScene) return;

    char path[512];
    GetCookedMeshFileName(mesh->m_szFileName, path, sizeof path);
    // The cache is cooked again unless its header names this mesh and the hash of this very source
    // geometry; welding (quadratic) happens only then.
    const CollisionObject* copy = CollisionMgr.GetCollisionObject(object);
    const uint64_t sourceHash = SourceHashOf(copy, mesh);
    bool cooked = false;
    auto cook = [&]() {
        CookedMeshGeometry geometry;
        // Set before the work, so even a failed attempt counts and the retry below does not repeat
        // it. Cooking thus runs at most once per call.
        cooked = true;
        return WeldCopy(copy, mesh, &geometry) &&
               CookGeometry(m_pCooking, geometry, mesh->m_szFileName, sourceHash, path);
    };
    // Without a collision copy there is nothing to hash or cook from, so a cache file already on
    // disk is used as it stands.
    if (copy) {
        const CookedCacheState state = GetCookedMeshCacheState(path, mesh->m_szFileName, sourceHash);
        if (state == CookedCacheState::Damaged) DiscardCacheFile(path);
        if (state != CookedCacheState::Current) cook();
    }
    NxTriangleMesh* triangles = ReadTriangleMesh(m_pPhysicsSDK, path);
    // A damaged payload behind a sound header is found only by reading it.
    if (!triangles && copy && !cooked) {
        DiscardCacheFile(path);
        if (cook()) triangles = ReadTriangleMesh(m_pPhysicsSDK, path);
    }
    if (!triangles) {
        Console.Print("ERROR: createTriangleMesh() failed...");
        return;
    }

    NxTriangleMeshShapeDesc shape;
    shape.meshData = triangles;
    shape.skinWidth = PHYSX_SKIN_WIDTH;
    shape.mass = STATIC_MESH_SHAPE_MASS;
    shape.density = 1;
    // Later tests override earlier ones: road is the default, bouncy replaces it and gravel wins
    // over both. Flags 0x1800000, bouncy and gravel together, give gravel.
    shape.materialIndex = m_wRoadMaterial;
    if (object->m_dwFlags & FLAG_BOUNCY) shape.materialIndex = m_wBouncyMaterial;
    if (object->m_dwFlags & FLAG_GRAVEL) shape.materialIndex = m_wGravelMaterial;
    D3DXVECTOR3 position;
    EOrientation orientation;
    Engine.GetPosition(object, &position);
    Engine.GetOrientation(object, &orientation);
    NxActorDesc desc;
    desc.shapes.pushBack(&shape);
    desc.density = STATIC_MESH_ACTOR_DENSITY;
    desc.globalPose = PoseOf(orientation, position);

    // The slot is taken only once the mesh is loaded, so a failed read uses none. With the table
    // full, the mesh has no entry to own it and has to be released here.
    const int index = TakeBodyEntry();
    if (index < 0) {
        m_pPhysicsSDK->releaseTriangleMesh(*triangles);
        return;
    }
    PhysXBodyEntry& entry = m_Bodies[index];
    // The entry owns the mesh even if the actor comes back null; ReleaseBody then frees the mesh
    // alone.
    entry = PhysXBodyEntry{1, object, m_pScene->createActor(desc), triangles};
    if (!entry.pActor) {
        Console.Print("ERROR in EPhysXEngineMgr::AddObject(): physics not created!");
        return;
    }
    m_pLastStaticActor = entry.pActor;
}

void EPhysXEngineMgr::AddStaticWorld() {
    if (!m_pPhysicsSDK || !m_pScene) return;
    for (EObject& object : Engine.m_Objects) {
        if (!object.m_bUsed || !(object.m_dwFlags & FLAGS_STATIC_WORLD)) continue;
        // Cleared before each object because AddObject returns nothing: a pointer that is still
        // null afterwards means no actor was created, and the truck step is skipped. Objects that
        // are only bouncy skip it as well.
        m_pLastStaticActor = nullptr;
        AddObject(&object);
        if (!(object.m_dwFlags & (FLAG_GROUND | FLAG_GRAVEL)) || !m_pLastStaticActor) continue;
        // Trucks that exist now touch this ground with their wheels only.
        for (PhysXVehicle& truck : m_Trucks)
            if (truck.bUsed && truck.pTruck) truck.pTruck->SetGroundPairFlags(m_pScene, m_pLastStaticActor);
    }
}

// The actor goes before the mesh, since its shape still refers to the mesh data. Blanking the
// entry frees the slot for TakeBodyEntry.
void EPhysXEngineMgr::ReleaseBody(PhysXBodyEntry& entry) {
    if (m_pScene && entry.pActor) m_pScene->releaseActor(*entry.pActor);
    if (m_pPhysicsSDK && entry.pMesh) m_pPhysicsSDK->releaseTriangleMesh(*entry.pMesh);
    entry = PhysXBodyEntry{};
}

// Goes through the whole table and does not stop at the first match, because an object may hold
// several entries.
void EPhysXEngineMgr::RemoveObject(HOBJECT object) {
    if (!m_pScene || !object) return;
    for (PhysXBodyEntry& entry : m_Bodies)
        if (entry.bUsed && entry.hObject == object) ReleaseBody(entry);
}

// The SDK, scene and materials stay, so objects can be added afterwards without another Init.
void EPhysXEngineMgr::ReleaseAll() {
    for (PhysXBodyEntry& entry : m_Bodies)
        if (entry.bUsed) ReleaseBody(entry);
    for (PhysXVehicle& truck : m_Trucks)
        if (truck.bUsed) RemoveVehicle(&truck);
}

// Like the setters below, this alters the current material only; the next Init creates it afresh
// from the constants above.
void EPhysXEngineMgr::SetRoadMaterial(float restitution, float staticFriction, float dynamicFriction) {
    SetMaterial(m_pRoadMaterial, restitution, staticFriction, dynamicFriction);
}

void EPhysXEngineMgr::SetGravelMaterial(float restitution, float staticFriction, float dynamicFriction) {
    SetMaterial(m_pGravelMaterial, restitution, staticFriction, dynamicFriction);
}

void EPhysXEngineMgr::SetWheelMaterial(float restitution, float staticFriction, float dynamicFriction) {
    SetMaterial(m_pWheelMaterial, restitution, staticFriction, dynamicFriction);
}

void EPhysXEngineMgr::SetLowGripWheelMaterial(float restitution, float staticFriction, float dynamicFriction) {
    SetMaterial(m_pLowGripWheelMaterial, restitution, staticFriction, dynamicFriction);
}

// Tests the two world boxes after growing each by a quarter about its centre, so near misses count
// too. Two aligned cubes of side 2 with centres 2.4 apart leave a gap of 0.4, but the grown half
// sizes of 1.25 reach 2.5 together and overlap. Objects that are not meshes or have no collision
// copy give false.
bool EPhysXEngineMgr::ObjectsOverlap(HOBJECT a, HOBJECT b, D3DXVECTOR3* out) {
    if (!a || !b || a->m_iType != OT_MESH || b->m_iType != OT_MESH) return false;
    const CollisionObject* copies[2] = {CollisionMgr.GetCollisionObject(a), CollisionMgr.GetCollisionObject(b)};
    if (!copies[0] || !copies[1]) return false;
    D3DXVECTOR3 grown[2][8];
    for (int k = 0; k < 2; ++k) {
        D3DXVECTOR3 centre(0, 0, 0);
        for (const D3DXVECTOR3& c : copies[k]->vWorldCorners) centre += c;
        centre /= 8;
        for (int i = 0; i < 8; ++i) grown[k][i] = centre + (copies[k]->vWorldCorners[i] - centre) * OVERLAP_BOX_GROWTH;
    }
    if (!BoxesEdgesOverlap(grown[0], grown[1])) return false;
    // Written only on an overlap, and optional. It is the midpoint between the two object
    // positions, not a computed contact point.
    if (out) {
        D3DXVECTOR3 pa, pb;
        Engine.GetPosition(a, &pa);
        Engine.GetPosition(b, &pb);
        *out = (pa + pb) / 2;
    }
    return true;
}
