// The vehicle records of the physics scene manager: creating, suspending, resuming and removing
// trucks and civilian cars, their controls and queries, and the pose copy with the body sway.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Console.h"
#include "core/Engine.h"
#include "core/Object.h"
#include "game/GameServices.h"
#include "physics/PhysXEngineMgr.h"
#include "render/Mesh.h"
#include "render/MeshSockets.h"

namespace {

// Stays in force when the wheel objects cannot be made, so the rig still gets spheres of a usable
// size.
const float DEFAULT_WHEEL_RADIUS = 0.3f;
// Works out to 0x89: 13 is 8 + 4 + 1, the 4 is dropped and 0x80 added.
const uint32_t WHEEL_OBJECT_FLAGS = (13u & ~0x4u) | 0x80u;
const uint32_t WHEEL_OBJECT_FLAGS2 = 0x20;
// Twice the 500 that the wheel motors aim for, so the limit does not hold a driven wheel back.
const float RIG_MAX_ANGULAR_VELOCITY = 1000.0f;
const float BODY_ABOVE_CHASSIS = 0.12f;
const float REAR_WHEEL_FORCE = -20000.0f;
const float PI = 3.14159265358979f;

// The rig's build order: front-first, front-second, rear-first, rear-second.
const char* const RIG_SOCKETS[PHYSX_RIG_WHEELS] = {"kolo_pp", "kolo_lp", "kolo_pt", "kolo_lt"};
// Wheel objects 1 to 4.
const char* const WHEEL_SOCKETS[PHYSX_VEHICLE_WHEELS] = {"kolo_lp", "kolo_pp", "kolo_lt", "kolo_pt"};
const char* const TRUCK_WHEEL_MESHES[PHYSX_VEHICLE_WHEELS] = {
    "prefabs\\samochody\\kolo_przod.x", "prefabs\\samochody\\kolo_przod.x", "prefabs\\samochody\\kolo_tyl.x",
    "prefabs\\samochody\\kolo_tyl.x"};
const char CAR_WHEEL_MESH[] = "prefabs\\samochody_nocenter\\kolo_osobowy.x";

// Sway.
const float SWAY_ROLL_SPEED_START = 8.0f;
const float SWAY_ROLL_SPEED_RANGE = 20.0f;
const float SWAY_ROLL_FACTOR = -0.48f;
const float SWAY_ROLL_DIVISOR = 12.0f;
const float SWAY_PITCH_SPEED_START = 5.5f;
const float SWAY_PITCH_SPEED_RANGE = 17.0f;
const float SWAY_PITCH_DIVISOR = 10.5f;
const float SWAY_PITCH_GAIN = 0.3f;
const float SWAY_PITCH_LIMIT = 0.4f;
const float SWAY_PITCH_DECAY = 1.03f;
const float SWAY_PITCH_TURN = -0.25f;
const int SWAY_LEVEL_MAX = 3;

EOrientation OrientationOf(const NxQuat& q) {
    const D3DXQUATERNION rotation(q.x, q.y, q.z, q.w);
    EOrientation o;
    o.SetQuaternion(&rotation);
    return o;
}

// The wheel spheres that wheel objects 1 to 4 show.
NxActor* WheelSphere(const EPhysXTruck& rig, int wheelObject) {
    switch (wheelObject) {
    case 0: return rig.m_Front[0].pWheel;
    case 1: return rig.m_Front[1].pWheel;
    case 2: return rig.m_Rear[0].pWheel;
    default: return rig.m_Rear[1].pWheel;
    }
}

// Turns from the wheel mesh's frame to the rig's: H a half turn about up, R a quarter turn back.
EOrientation WheelOrientation(const EOrientation& base, int wheelObject, bool car) {
    const float up[3] = {0, 1, 0};
    EOrientation o;
    if (car) o.RotateAxis(up, -PI / 2);
    if (wheelObject == 0 || wheelObject == 2) o.RotateAxis(up, PI);
    o.Multiply(&base);
    return o;
}

// Wheel objects onto the spheres they show: position, turn and the point where each meets the ground
// under its socket. False when the rig lacks a sphere.
bool FollowWheelSpheres(PhysXVehicle& vehicle, bool car) {
    // The body must already have its new pose, because the contact points are read from its
    // sockets. A missing sphere ends the loop, and wheels handled before it keep their new places.
    for (int i = 0; i < PHYSX_VEHICLE_WHEELS; ++i) {
        NxActor* sphere = WheelSphere(*vehicle.pTruck, i);
        if (!sphere) return false;
        HOBJECT wheel = vehicle.hWheels[i];
        if (!wheel) continue;
        D3DXVECTOR3 socket;
        if (Engine.GetSocketPosition(vehicle.hBody, WHEEL_SOCKETS[i], &socket, nullptr)) {
            vehicle.vWheelContacts[i][0] = socket.x;
            // The radius is taken off along world y, however the body is tilted. When the socket
            // is not found, the previous contact point stays.
            vehicle.vWheelContacts[i][1] = socket.y - vehicle.fWheelRadius;
            vehicle.vWheelContacts[i][2] = socket.z;
        }
        const NxVec3 s = sphere->getGlobalPosition();
        const D3DXVECTOR3 wheelPosition(s.x, s.y, s.z);
        const EOrientation o = WheelOrientation(OrientationOf(sphere->getGlobalOrientationQuat()), i, car);
        Engine.SetPositionAndOrientation(wheel, &wheelPosition, &o);
    }
    return true;
}

// Visits up to 11 bodies: the chassis, four wheels, four axles and two knuckles. The callback is a
// plain function pointer, so its lambdas cannot capture and get their data through arg.
void ForEachRigBody(EPhysXTruck& rig, void (*apply)(NxActor*, const void*), const void* arg) {
    NxActor* bodies[] = {rig.m_pChassis,        rig.m_Rear[0].pWheel,    rig.m_Rear[1].pWheel,   rig.m_Front[0].pWheel,
                         rig.m_Front[1].pWheel, rig.m_Rear[0].pAxle,     rig.m_Rear[1].pAxle,    rig.m_Front[0].pAxle,
                         rig.m_Front[1].pAxle,  rig.m_Front[0].pKnuckle, rig.m_Front[1].pKnuckle};
    for (NxActor* body : bodies)
        if (body) apply(body, arg);
}

}

// Only overwrites the fields. Wheel objects and a rig must be released beforehand, or their
// handles are lost.
void PhysXVehicle::Reset() {
    bUsed = 0;
    bPhysicsOn = 0;
    pTruck = nullptr;
    hBody = nullptr;
    fWheelRadius = DEFAULT_WHEEL_RADIUS;
    for (int i = 0; i < PHYSX_VEHICLE_WHEELS; ++i) {
        hWheels[i] = nullptr;
        vWheelContacts[i][0] = vWheelContacts[i][1] = vWheelContacts[i][2] = 0;
    }
    fPitchSway = 0;
    fSteering = 0;
    fSpeed = 0;
    fPrevSpeed = 0;
    BodyPose = EOrientation(0.0f, 0.0f, 0.0f);
    fSpeedChanges[0] = fSpeedChanges[1] = fSpeedChanges[2] = 0;
    iSwayLevelA = 4;
    iSwayLevelB = 4;
}

PhysXVehicle* EPhysXEngineMgr::AddTruck(HOBJECT body) { return AddVehicle(body, PHYSX_RIG_TRUCK); }

PhysXVehicle* EPhysXEngineMgr::AddCivilianCar(HOBJECT body) { return AddVehicle(body, PHYSX_RIG_CAR); }

// Takes the first free record of the table, which stays the manager's property: callers give it
// back through RemoveVehicle. The same body is not recognised when it is added twice.
PhysXVehicle* EPhysXEngineMgr::AddVehicle(HOBJECT body, int kind) {
    if (!body || !m_pScene) return nullptr;
    const bool car = kind == PHYSX_RIG_CAR;
    PhysXVehicle* table = car ? m_Cars : m_Trucks;
    const int count = car ? MAX_PHYSX_CARS : MAX_PHYSX_TRUCKS;
    PhysXVehicle* vehicle = nullptr;
    for (int i = 0; i < count && !vehicle; ++i)
        if (!table[i].bUsed) vehicle = &table[i];
    if (!vehicle) {
        Console.Print(car ? "INTERNAL ERROR in EPhysXEngineMgr::AddCivilianCar(): no place for more objects..."
                          : "INTERNAL ERROR in EPhysXEngineMgr::AddTruck(): no place for more objects...");
        return nullptr;
    }
    vehicle->Reset();
    vehicle->bUsed = 1;
    vehicle->hBody = body;
    // The result is not needed: on failure the handles are null and the radius keeps its default,
    // and the vehicle runs without visible wheels.
    CreateWheelObjects(vehicle, kind);
    BuildRig(vehicle, kind, nullptr);
    // The wheels stand on their sockets from the start, not at the world's origin until the first step.
    FollowWheelSpheres(*vehicle, kind == PHYSX_RIG_CAR);
    return vehicle;
}

// Makes all four wheel objects or none. It also measures the wheel radius, so it has to run before
// BuildRig, which sizes the spheres by it.
bool EPhysXEngineMgr::CreateWheelObjects(PhysXVehicle* vehicle, int kind) {
    EObjectDesc desc;
    desc.Reset();
    desc.iType = OT_MESH;
    desc.dwFlags = WHEEL_OBJECT_FLAGS;
    desc.dwFlags2 = WHEEL_OBJECT_FLAGS2;
    desc.vPosition = D3DXVECTOR3(0, 0, 0);
    for (int i = 0; i < PHYSX_VEHICLE_WHEELS; ++i) {
        const char* file = kind == PHYSX_RIG_CAR ? CAR_WHEEL_MESH : TRUCK_WHEEL_MESHES[i];
        snprintf(desc.szFileName, sizeof desc.szFileName, "%s", file);
        vehicle->hWheels[i] = Engine.AddObject(&desc);
        if (vehicle->hWheels[i]) continue;
        // Handles after the failed one are still null from Reset, hence the check before deleting.
        for (HOBJECT& wheel : vehicle->hWheels) {
            if (wheel) Engine.DeleteObject(wheel);
            wheel = nullptr;
        }
        return false;
    }
    // Every vehicle's wheels take the paint of the player's truck.
    const HOBJECT truck = GamePlayerTruck();
    for (HOBJECT wheel : vehicle->hWheels) {
        wheel->m_bUsePaintColor = 1;
        // The colour is copied once, at creation; a later repaint of the player's truck does not
        // reach these wheels.
        if (truck) wheel->m_vPaintColor = truck->m_vPaintColor;
    }
    const EMesh* first = MeshOf(vehicle->hWheels[0]);
    if (!first) {
        for (HOBJECT& wheel : vehicle->hWheels) {
            Engine.DeleteObject(wheel);
            wheel = nullptr;
        }
        return false;
    }
    // The top of the first wheel's mesh box serves as the radius, which presumes a mesh centred on
    // its axle. The other three spheres get the same value, the truck's rear ones too, although
    // their mesh differs.
    vehicle->fWheelRadius = std::fabs(first->m_vBoxMax.y);
    return true;
}

// Reads the body object's current pose, so the body must stand where the vehicle is to appear. Any
// earlier rig must be gone, since pTruck is overwritten here.
void EPhysXEngineMgr::BuildRig(PhysXVehicle* vehicle, int kind, const D3DXVECTOR3* velocity) {
    strPhysXRigBuild build{};
    build.pScene = m_pScene;
    EOrientation orientation;
    Engine.GetPosition(vehicle->hBody, &build.vPosition);
    Engine.GetOrientation(vehicle->hBody, &orientation);
    build.qRotation = orientation.m_qRotation;
    build.vFront = D3DXVECTOR3(orientation.m_vFront);
    build.vUp = D3DXVECTOR3(orientation.m_vUp);
    build.fWheelRadius = vehicle->fWheelRadius;
    for (int i = 0; i < PHYSX_RIG_WHEELS; ++i) {
        // World centre and mesh offset start out describing the same point, the body's origin.
        // They must go on agreeing, because the rear suspension ties an axle placed by the one to
        // an anchor placed by the other.
        build.vWheelCentres[i] = build.vPosition;
        Engine.GetSocketPosition(vehicle->hBody, RIG_SOCKETS[i], &build.vWheelCentres[i], nullptr);
        build.vWheelOffsets[i] = D3DXVECTOR3(0, 0, 0);
        MeshSocketsMgr.GetSocketDV(vehicle->hBody, RIG_SOCKETS[i], build.vWheelOffsets[i]);
    }
    build.iKind = kind;
    build.wChassisMaterial = m_wBouncyMaterial;
    build.wWheelMaterial = m_wWheelMaterial;

    EPhysXTruck* rig = new EPhysXTruck;
    rig->create(build);
    vehicle->pTruck = rig;
    for (int i = 0; i < 2; ++i) {
        for (NxActor* part : {rig->m_Rear[i].pWheel, rig->m_Rear[i].pAxle})
            if (part) part->setMaxAngularVelocity(RIG_MAX_ANGULAR_VELOCITY);
    }
    for (int i = 0; i < 2; ++i) {
        for (NxActor* part : {rig->m_Front[i].pWheel, rig->m_Front[i].pAxle, rig->m_Front[i].pKnuckle})
            if (part) part->setMaxAngularVelocity(RIG_MAX_ANGULAR_VELOCITY);
    }
    // A resumed vehicle carries on at the speed it had.
    if (velocity) {
        const NxVec3 v(velocity->x, velocity->y, velocity->z);
        ForEachRigBody(
            *rig, [](NxActor* body, const void* arg) { body->setLinearVelocity(*static_cast<const NxVec3*>(arg)); },
            &v);
    }
    // Set even when the chassis could not be created, so this flag does not prove that m_pChassis
    // exists.
    vehicle->bPhysicsOn = 1;
}

void EPhysXEngineMgr::ResumeTruckPhysics(PhysXVehicle* vehicle, const D3DXVECTOR3* velocity) {
    ResumeVehicle(vehicle, PHYSX_RIG_TRUCK, velocity, "INTERNAL ERROR in ResumeTruckPhysics(): pTruck is not null???");
}

void EPhysXEngineMgr::ResumeCivilianCarPhysics(PhysXVehicle* vehicle, const D3DXVECTOR3* velocity) {
    ResumeVehicle(vehicle, PHYSX_RIG_CAR, velocity,
                  "INTERNAL ERROR in ResumeCivilianCarPhysics(): pTruck is not null???");
}

// The record does not store whether it is a truck or a car, so the caller must choose the matching
// kind. Wheel objects and radius survive a suspension and are used again.
void EPhysXEngineMgr::ResumeVehicle(PhysXVehicle* vehicle, int kind, const D3DXVECTOR3* velocity, const char* message) {
    if (!vehicle || vehicle->bPhysicsOn || !m_pScene) return;
    // Physics off with a rig still present is a contradictory state. Building anyway would lose
    // the only pointer to the old actors, so it is reported and left alone.
    if (vehicle->pTruck) {
        Console.Print(" ");
        Console.Print(message);
        Console.Print(" ");
        return;
    }
    BuildRig(vehicle, kind, velocity);
}

// Deletes the wheel objects and the rig and frees the record for reuse. The body object is left to
// its owner, and the vehicle pointer must not be used as this vehicle again.
void EPhysXEngineMgr::RemoveVehicle(PhysXVehicle* vehicle) {
    if (!vehicle) return;
    for (HOBJECT& wheel : vehicle->hWheels) {
        if (wheel) Engine.DeleteObject(wheel);
        wheel = nullptr;
    }
    if (vehicle->pTruck) {
        // Deleting the rig object alone would leave its actors in the scene.
        vehicle->pTruck->release(m_pScene);
        delete vehicle->pTruck;
    }
    vehicle->Reset();
}

// The record stays in use with its body and wheel objects; only the simulated parts go. The
// velocity is lost with them, so a caller that wants to resume at speed must read
// GetVehicleVelocity first.
void EPhysXEngineMgr::SuspendVehiclePhysics(PhysXVehicle* vehicle) {
    if (!vehicle) return;
    vehicle->bPhysicsOn = 0;
    if (!vehicle->pTruck) return;
    vehicle->pTruck->release(m_pScene);
    delete vehicle->pTruck;
    vehicle->pTruck = nullptr;
}

void EPhysXEngineMgr::SetDriveAndSteering(PhysXVehicle* vehicle, float drive, float steer) {
    if (!vehicle) return;
    // Kept even without a rig, because UpdateBodySway takes the roll from it.
    vehicle->fSteering = steer;
    if (vehicle->pTruck) vehicle->pTruck->SetDriveAndSteering(drive, steer);
}

void EPhysXEngineMgr::PushVehicle(PhysXVehicle* vehicle, float force) {
    if (vehicle && vehicle->pTruck) vehicle->pTruck->AddDriveForce(force);
}

// Sets the flag alone. The wheels stop, or get their motors back, at the next SetDriveAndSteering.
void EPhysXEngineMgr::SetHandbrake(PhysXVehicle* vehicle, uint8_t on) {
    if (vehicle && vehicle->pTruck) vehicle->pTruck->m_bHandbrake = on;
}

void EPhysXEngineMgr::AddRearWheelForce(PhysXVehicle* vehicle, double x) {
    if (!vehicle || !vehicle->pTruck || !vehicle->pTruck->m_pChassis) return;
    // For x = 0.5, a is -10000 and the force (10000, 0, -10000); for x = -0.5 it is (10000, 0,
    // 10000). The sign of x changes the z part only.
    const float a = static_cast<float>(x * REAR_WHEEL_FORCE);
    for (const strPhysXRearWheel& rear : vehicle->pTruck->m_Rear)
        if (rear.pWheel)
            rear.pWheel->addLocalForceAtLocalPos(NxVec3(std::fabs(a), 0, a), NxVec3(0, 0, 0), NX_FORCE, true);
}

// Each body gets the full force rather than a share of it, so a complete rig of 11 bodies receives
// 11 times x in total.
void EPhysXEngineMgr::PushVehicleAlongHeading(PhysXVehicle* vehicle, double x) {
    if (!vehicle || !vehicle->pTruck || !vehicle->pTruck->m_pChassis) return;
    const EOrientation chassis = OrientationOf(vehicle->pTruck->m_pChassis->getGlobalOrientationQuat());
    const float k = static_cast<float>(x);
    const NxVec3 force(chassis.m_vFront[0] * k, chassis.m_vFront[1] * k, chassis.m_vFront[2] * k);
    ForEachRigBody(
        *vehicle->pTruck,
        [](NxActor* body, const void* arg) { body->addForce(*static_cast<const NxVec3*>(arg), NX_FORCE, true); },
        &force);
}

// The scale is turned round: 0 gives level 3 and the strongest sway, 3 or more gives level 0 and
// the weakest. Level A scales the pitch and level B the roll.
void EPhysXEngineMgr::SetBodySwayLevels(PhysXVehicle* vehicle, int a, int b) {
    if (!vehicle) return;
    vehicle->iSwayLevelA = std::clamp(SWAY_LEVEL_MAX - a, 0, SWAY_LEVEL_MAX);
    vehicle->iSwayLevelB = std::clamp(SWAY_LEVEL_MAX - b, 0, SWAY_LEVEL_MAX);
}

// Returns the pose stored at the last pose copy: for a truck with sway, for a car the plain
// chassis pose. Without a vehicle, out is left unchanged.
void EPhysXEngineMgr::GetBodyPose(PhysXVehicle* vehicle, EOrientation* out) {
    if (vehicle && out) *out = vehicle->BodyPose;
}

// Reads the chassis directly, while fSpeed holds the value of the last pose copy. It is a
// magnitude, so reversing also gives a positive speed.
float EPhysXEngineMgr::GetVehicleSpeed(PhysXVehicle* vehicle) {
    if (!vehicle || !vehicle->pTruck || !vehicle->pTruck->m_pChassis) return 0;
    return vehicle->pTruck->m_pChassis->getLinearVelocity().magnitude();
}

void EPhysXEngineMgr::GetVehicleVelocity(PhysXVehicle* vehicle, D3DXVECTOR3* out) {
    if (!out) return;
    *out = D3DXVECTOR3(0, 0, 0);
    if (!vehicle || !vehicle->pTruck || !vehicle->pTruck->m_pChassis) return;
    const NxVec3 v = vehicle->pTruck->m_pChassis->getLinearVelocity();
    *out = D3DXVECTOR3(v.x, v.y, v.z);
}

// Averages the spheres that exist. Without a rig or any sphere, out is not written, so the caller
// should set it beforehand.
void EPhysXEngineMgr::GetWheelsCentre(PhysXVehicle* vehicle, D3DXVECTOR3* out) {
    if (!vehicle || !out || !vehicle->pTruck) return;
    NxVec3 sum(0, 0, 0);
    int count = 0;
    for (int i = 0; i < PHYSX_VEHICLE_WHEELS; ++i) {
        if (NxActor* sphere = WheelSphere(*vehicle->pTruck, i)) {
            sum += sphere->getGlobalPosition();
            ++count;
        }
    }
    if (count == 0) return;
    sum /= static_cast<float>(count);
    *out = D3DXVECTOR3(sum.x, sum.y, sum.z);
}

// Changes the spheres of the present rig only. BuildRig starts with the normal wheel material
// again, so the call must be repeated after a suspended vehicle resumes.
void EPhysXEngineMgr::UseLowGripWheelMaterial(PhysXVehicle* vehicle) {
    if (!vehicle || !vehicle->pTruck) return;
    const EPhysXTruck& rig = *vehicle->pTruck;
    for (NxActor* sphere : {rig.m_Rear[0].pWheel, rig.m_Rear[1].pWheel, rig.m_Front[0].pWheel, rig.m_Front[1].pWheel}) {
        if (!sphere || sphere->getNbShapes() == 0) return;
        sphere->getShapes()[0]->setMaterial(m_wLowGripWheelMaterial);
    }
}

void EPhysXEngineMgr::PlaceTruckWheelsOnBody(PhysXVehicle* vehicle) { PlaceWheelsOnBody(vehicle, false); }

void EPhysXEngineMgr::PlaceCarWheelsOnBody(PhysXVehicle* vehicle) { PlaceWheelsOnBody(vehicle, true); }

// Needs no rig and so also serves a suspended vehicle, whose wheels have no spheres to follow.
void EPhysXEngineMgr::PlaceWheelsOnBody(PhysXVehicle* vehicle, bool car) {
    if (!vehicle || !vehicle->hBody) return;
    EOrientation body;
    uint32_t bodyFlags = 0;
    Engine.GetOrientation(vehicle->hBody, &body);
    Engine.GetFlags(vehicle->hBody, &bodyFlags);
    for (int i = 0; i < PHYSX_VEHICLE_WHEELS; ++i) {
        HOBJECT wheel = vehicle->hWheels[i];
        if (!wheel) continue;
        D3DXVECTOR3 position;
        if (Engine.GetSocketPosition(vehicle->hBody, WHEEL_SOCKETS[i], &position, nullptr))
            Engine.SetPosition(wheel, &position);
        const EOrientation o = WheelOrientation(body, i, car);
        Engine.SetOrientation(wheel, &o);
        uint32_t flags = 0;
        Engine.GetFlags(wheel, &flags);
        // Bit 0 follows the body and the other bits stay: wheel flags 0x89 become 0x88 when the
        // body's bit 0 is clear.
        Engine.SetFlags(wheel, (flags & ~1u) | (bodyFlags & 1u), 0xFFFFFFFFu);
    }
}

// Suspended records have no rig and are passed over, so their objects stay where other code puts
// them.
bool EPhysXEngineMgr::CopyVehiclePose(PhysXVehicle* vehicle, bool car) {
    if (!vehicle->bUsed || !vehicle->hBody || !vehicle->pTruck) return true;
    EPhysXTruck& rig = *vehicle->pTruck;
    // A record without its chassis or a wheel sphere is left as it was; the records after it still follow.
    if (!rig.m_pChassis) {
        Console.Print(" ERROR nie trailer");
        return true;
    }
    // Both speeds must be current before UpdateBodySway runs, because it uses their difference as
    // the speed change.
    vehicle->fPrevSpeed = vehicle->fSpeed;
    vehicle->fSpeed = rig.m_pChassis->getLinearVelocity().magnitude();

    const NxVec3 p = rig.m_pChassis->getGlobalPosition();
    const D3DXVECTOR3 position(p.x, p.y + BODY_ABOVE_CHASSIS, p.z);
    const EOrientation chassis = OrientationOf(rig.m_pChassis->getGlobalOrientationQuat());
    Engine.SetPosition(vehicle->hBody, &position);
    // The body object gets the plain chassis rotation; the swayed pose goes into BodyPose alone.
    // This must also precede FollowWheelSpheres, which reads the body's sockets.
    Engine.SetOrientation(vehicle->hBody, &chassis);
    if (car)
        vehicle->BodyPose = chassis;
    else
        UpdateBodySway(vehicle, chassis, Engine.m_fFrameTime);

    if (!FollowWheelSpheres(*vehicle, car)) Console.Print(" ERROR nie trailer");
    return true;
}

// Expects one call per pose copy, since each call pushes a speed change into the history. dt
// affects only the decay of the pitch.
void EPhysXEngineMgr::UpdateBodySway(PhysXVehicle* vehicle, const EOrientation& chassis, float dt) {
    const double kA = std::max(vehicle->iSwayLevelA / 3.0, 0.0);
    const double kB = std::min(vehicle->iSwayLevelB / 3.0, 1.0);
    // Levels 0 to 3 map to factors 0.25 to 1, so the weakest setting still shows a quarter of the
    // sway.
    const double fA = 0.75 * kA + 0.25;
    const double fB = 0.75 * kB + 0.25;

    // Roll into the turn, growing with speed above 8.
    const double m =
        std::clamp(vehicle->fSpeed - SWAY_ROLL_SPEED_START, 0.0, static_cast<double>(SWAY_ROLL_SPEED_RANGE));
    // At speed 18, steering 0.5 and level 3, m is 10 and k is -0.48 * 0.5 * 10 / 12 = -0.2: up
    // leans by 0.2 against m_vFront, about 11 degrees. From speed 28 on, m stays at 20.
    const double k = SWAY_ROLL_FACTOR * vehicle->fSteering * m / SWAY_ROLL_DIVISOR * fB;
    const D3DXVECTOR3 up(static_cast<float>(chassis.m_vUp[0] + chassis.m_vFront[0] * k),
                         static_cast<float>(chassis.m_vUp[1] + chassis.m_vFront[1] * k),
                         static_cast<float>(chassis.m_vUp[2] + chassis.m_vFront[2] * k));

    // Pitch with the mean of the last three speed changes, decaying back to level.
    vehicle->fSpeedChanges[2] = vehicle->fSpeedChanges[1];
    // Shifted from the oldest end; in the opposite order the newest change would fill all three
    // places.
    vehicle->fSpeedChanges[1] = vehicle->fSpeedChanges[0];
    vehicle->fSpeedChanges[0] = vehicle->fSpeed - vehicle->fPrevSpeed;
    const double a = (vehicle->fSpeedChanges[0] + vehicle->fSpeedChanges[1] + vehicle->fSpeedChanges[2]) / 3.0;
    const double n =
        std::clamp(vehicle->fSpeed - SWAY_PITCH_SPEED_START, 0.0, static_cast<double>(SWAY_PITCH_SPEED_RANGE));
    // At speed 16 with a mean change of 0.3, n is 10.5 and the pitch grows by 0.3 * 10.5 / 10.5 *
    // 0.3 = 0.09.
    double pitch = vehicle->fPitchSway + a * n / SWAY_PITCH_DIVISOR * SWAY_PITCH_GAIN;
    pitch = std::clamp(pitch, -static_cast<double>(SWAY_PITCH_LIMIT), static_cast<double>(SWAY_PITCH_LIMIT));
    const double decay = SWAY_PITCH_DECAY * dt;
    // The bound at 0 stops the decay from overshooting to the other side. A pitch of 0.4 with no
    // further speed change is level again after about 0.39 s.
    pitch = pitch > 0 ? std::max(pitch - decay, 0.0) : std::min(pitch + decay, 0.0);
    vehicle->fPitchSway = pitch;

    const D3DXVECTOR3 side(chassis.m_vSide);
    D3DXVECTOR3 direction;
    // The lean runs along m_vFront, so side is still perpendicular to the leaned up, and their
    // cross product gives the direction that goes with it.
    D3DXVec3Cross(&direction, &side, &up);
    EOrientation pose;
    pose.SetDirectionAndUp(direction, up);
    // The axis is copied out first because RotateAxis changes the pose it is read from.
    const float front[3] = {pose.m_vFront[0], pose.m_vFront[1], pose.m_vFront[2]};
    // At full pitch and factor 1 the turn is 0.4 * 0.25 = 0.1 radians at most, just under 6
    // degrees.
    pose.RotateAxis(front, static_cast<float>(pitch * SWAY_PITCH_TURN * fA));
    vehicle->BodyPose = pose;
}
