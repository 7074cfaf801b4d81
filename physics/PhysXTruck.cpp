/*
 * Assembles the actors and joints of one vehicle in the scene, drives them and takes them out
 * again. create needs the chassis first, because the front knuckles and the rear axles are jointed
 * to it. A wheel then hangs in a chain of wheel, axle and carrier, the carrier being a knuckle in
 * front and the chassis at the rear. Control input passes through SetDriveAndSteering, which reads
 * the handbrake flag that callers set beforehand. The rig has no destructor of its own, so release
 * must run with the same scene before the object is deleted.
 */
#include "physics/PhysXTruck.h"

#include <algorithm>
#include <cmath>

#include "core/Console.h"
#include "core/Engine.h"

namespace {

const int RIG_SOLVER_ITERATIONS = 20;
const float RIG_PART_MASS = 1800.0f;  // wheels, axles and knuckles alike
const float RIG_PART_INERTIA = 10.0f;

const float SUSPENSION_TRAVEL = 0.013f;
const float SUSPENSION_SPRING = 5010.0f;

const float STEERING_SPRING = 50000.0f;
const float STEERING_DAMPER = 100.0f;
const float MOTOR_TARGET_VELOCITY = 500.0f;
const float MOTOR_FORCE_PER_DRIVE = 0.0001f;

// Above this chassis speed the handbrake lets the front wheels roll and pushes them sideways instead.
const float HANDBRAKE_SLIDE_SPEED = 9.5f;
const float HANDBRAKE_STEER_LIMIT = 0.04f;
const float HANDBRAKE_SIDE_FORCE = 95000000.0f;

struct ChassisSize {
    NxVec3 lowerHalf;
    NxVec3 lowerCentre;
    NxVec3 upperHalf;
    NxVec3 upperCentre;
    float mass;
};

// The truck's boxes are stacked: the lower spans y 0.2 to 0.6, the upper 0.6 to 2.6. The long side
// lies along x, the axis that AddDriveForce pushes along.
const ChassisSize CHASSIS_TRUCK = {NxVec3(2.4609585f, 0.2f, 0.888504f), NxVec3(0, 0.4f, 0),
                                   NxVec3(2.3609586f, 1.0f, 0.788504f), NxVec3(0, 1.6f, 0), 800.0f};
// Length and width are 0.6 of the truck's, the heights are not: here the upper box (0.18 to 0.78)
// encloses the height of the lower one (0.34 to 0.46).
const ChassisSize CHASSIS_CAR = {NxVec3(1.4765751f, 0.06f, 0.53310245f), NxVec3(0, 0.4f, 0),
                                 NxVec3(1.4165752f, 0.3f, 0.47310242f), NxVec3(0, 0.48f, 0), 320.0f};
const float CHASSIS_BODY_MASS = 800.0f;
// The shape masses act as weights for the centre of mass. For the truck that is (800 * 0.4 + 1 *
// 1.6) / 801, about y 0.4015, so the tall upper box hardly raises it and the vehicle resists
// tipping over.
const float CHASSIS_LOWER_SHAPE_MASS = 800.0f;
const float CHASSIS_UPPER_SHAPE_MASS = 1.0f;

NxVec3 ToNx(const D3DXVECTOR3& v) { return NxVec3(v.x, v.y, v.z); }

NxQuat RigQuat(const strPhysXRigBuild& build) {
    NxQuat q;
    q.setXYZW(build.qRotation.x, build.qRotation.y, build.qRotation.z, build.qRotation.w);
    return q;
}

NxMat34 PoseAt(const strPhysXRigBuild& build, const D3DXVECTOR3& position) {
    return NxMat34(NxMat33(RigQuat(build)), ToNx(position));
}

// A body without shapes: it carries mass for the joints and touches nothing.
NxActor* CreateShapelessPart(NxScene* scene, const NxMat34& pose) {
    NxBodyDesc body;
    body.mass = RIG_PART_MASS;
    // With no shapes there is nothing to compute an inertia from, so it has to be given here.
    body.massSpaceInertia = NxVec3(RIG_PART_INERTIA);
    body.solverIterationCount = RIG_SOLVER_ITERATIONS;
    NxActorDesc desc;
    desc.body = &body;
    desc.globalPose = pose;
    return scene->createActor(desc);
}

NxRevoluteJoint* CreateRevolute(NxScene* scene, NxActor* a0, NxActor* a1, const D3DXVECTOR3& anchor,
                                const D3DXVECTOR3& axis) {
    NxRevoluteJointDesc desc;
    desc.actor[0] = a0;
    desc.actor[1] = a1;
    // The helpers turn the world anchor and axis into the frames of both actors, so the two actors
    // must be set in the descriptor, and stand in their final poses, before these calls.
    NxGetUtilLib()->NxJointDesc_SetGlobalAnchor(desc, ToNx(anchor));
    NxGetUtilLib()->NxJointDesc_SetGlobalAxis(desc, ToNx(axis));
    desc.projectionMode = NX_JPM_POINT_MINDIST;
    NxJoint* joint = scene->createJoint(desc);
    return joint ? joint->isRevoluteJoint() : nullptr;
}

// A force limit of 0 takes the pull out of the motor, and zeroing the spin halts the wheel at this
// moment. Nothing locks it afterwards, so the stop has to be repeated while the handbrake is on.
void StopWheel(NxRevoluteJoint* spin, NxActor* wheel) {
    if (spin) spin->setMotor(NxMotorDesc(MOTOR_TARGET_VELOCITY, 0, false));
    if (wheel) wheel->setAngularVelocity(NxVec3(0, 0, 0));
}

// Takes the pointer by reference and clears it, so releasing the same rig twice does no harm.
void Release(NxScene* scene, NxActor*& actor) {
    if (actor) scene->releaseActor(*actor);
    actor = nullptr;
}

}

EPhysXTruck::EPhysXTruck() : m_pChassis(nullptr), m_Front{}, m_Rear{}, m_bHandbrake(0) {}

// Expects a new or released rig: pointers to earlier actors would be overwritten without being
// released. Without a scene or a chassis it returns with no wheels built, so callers must check
// m_pChassis.
void EPhysXTruck::create(const strPhysXRigBuild& build) {
    m_bHandbrake = 0;
    NxScene* scene = build.pScene;
    if (!scene) return;
    const ChassisSize& size = build.iKind == PHYSX_RIG_CAR ? CHASSIS_CAR : CHASSIS_TRUCK;

    NxBoxShapeDesc lower;
    lower.dimensions = size.lowerHalf;
    lower.localPose.t = size.lowerCentre;
    lower.mass = CHASSIS_LOWER_SHAPE_MASS;
    lower.materialIndex = build.wChassisMaterial;
    NxBoxShapeDesc upper;
    upper.dimensions = size.upperHalf;
    upper.localPose.t = size.upperCentre;
    upper.mass = CHASSIS_UPPER_SHAPE_MASS;
    upper.materialIndex = build.wChassisMaterial;
    NxBodyDesc body;
    body.mass = CHASSIS_BODY_MASS;
    body.solverIterationCount = RIG_SOLVER_ITERATIONS;
    NxActorDesc desc;
    desc.shapes.pushBack(&lower);
    desc.shapes.pushBack(&upper);
    desc.body = &body;
    desc.globalPose = PoseAt(build, build.vPosition);
    m_pChassis = scene->createActor(desc);
    if (!m_pChassis) {
        Console.Print(" ");
        Console.Print("FATAL ERROR in EPhysXTruck::create(): tractor creation failed");
        Console.Print(" ");
        return;
    }
    // Density 0 makes the second argument the total mass, which replaces the 800 of the body
    // descriptor: a car ends up at 320.
    m_pChassis->updateMassFromShapes(0, size.mass);
    m_pChassis->setGlobalOrientationQuat(RigQuat(build));

    createSteering(build, 0);
    createSteering(build, 1);
    for (int i = 0; i < 2; ++i) {
        // The travel limit holds the axle at the socket itself: an anchor off the slider's line (the socket
        // with y and z exchanged) would pull the axle sideways against the slider and tear the rig apart.
        const D3DXVECTOR3& offset = build.vWheelOffsets[2 + i];
        m_Rear[i].pSpin = createWheel(build, build.vWheelCentres[2 + i], m_pChassis,
                                      NxVec3(offset.x, offset.y, offset.z), &m_Rear[i].pWheel, &m_Rear[i].pAxle);
    }
}

void EPhysXTruck::createSteering(const strPhysXRigBuild& build, int index) {
    NxScene* scene = build.pScene;
    strPhysXFrontWheel& front = m_Front[index];
    const D3DXVECTOR3& centre = build.vWheelCentres[index];
    // The knuckle stands exactly at the wheel centre, which is why the suspension below is
    // anchored at the knuckle's own origin.
    front.pKnuckle = CreateShapelessPart(scene, PoseAt(build, centre));
    if (!front.pKnuckle) return;
    front.pSpin = createWheel(build, centre, front.pKnuckle, NxVec3(0, 0, 0), &front.pWheel, &front.pAxle);
    front.pSteering = CreateRevolute(scene, front.pKnuckle, m_pChassis, centre, build.vUp);
    // createWheel turns off contact between the wheel and its carrier, here the knuckle. The
    // chassis is a separate actor, so a front wheel needs this second pair or it would collide
    // with the box it sits beside.
    if (front.pWheel) scene->setActorPairFlags(*front.pWheel, *m_pChassis, NX_IGNORE_PAIR);
}

NxRevoluteJoint* EPhysXTruck::createWheel(const strPhysXRigBuild& build, const D3DXVECTOR3& centre, NxActor* carrier,
                                          const NxVec3& carrierAnchor, NxActor** outWheel, NxActor** outAxle) {
    NxScene* scene = build.pScene;
    const NxMat34 pose = PoseAt(build, centre);

    NxSphereShapeDesc sphere;
    sphere.radius = build.fWheelRadius;
    sphere.materialIndex = build.wWheelMaterial;
    NxBodyDesc body;
    body.mass = RIG_PART_MASS;
    body.solverIterationCount = RIG_SOLVER_ITERATIONS;
    NxActorDesc desc;
    desc.shapes.pushBack(&sphere);
    desc.body = &body;
    desc.globalPose = pose;
    NxActor* wheel = scene->createActor(desc);
    NxActor* axle = CreateShapelessPart(scene, pose);
    *outWheel = wheel;
    *outAxle = axle;
    if (!wheel || !axle) return nullptr;

    // The wheel spins about vFront and therefore rolls at right angles to it, whatever the name
    // suggests.
    NxRevoluteJoint* spin = CreateRevolute(scene, wheel, axle, centre, build.vFront);

    // The slider leaves the axle one freedom, to move along the vehicle's up axis; the distance
    // joint after it limits how far.
    NxPrismaticJointDesc slider;
    slider.actor[0] = axle;
    slider.actor[1] = carrier;
    NxGetUtilLib()->NxJointDesc_SetGlobalAnchor(slider, ToNx(centre));
    NxGetUtilLib()->NxJointDesc_SetGlobalAxis(slider, ToNx(build.vUp));
    scene->createJoint(slider);

    NxDistanceJointDesc travel;
    travel.actor[0] = axle;
    travel.actor[1] = carrier;
    travel.localAnchor[0] = NxVec3(0, 0, 0);
    travel.localAnchor[1] = carrierAnchor;
    // The axle may stray at most 0.013 from the carrier's anchor, up or down along the slider.
    travel.maxDistance = SUSPENSION_TRAVEL;
    travel.minDistance = 0;
    travel.spring = NxSpringDesc(SUSPENSION_SPRING, 0, 0);
    travel.flags = NX_DJF_MAX_DISTANCE_ENABLED;
    scene->createJoint(travel);

    scene->setActorPairFlags(*wheel, *carrier, NX_IGNORE_PAIR);
    return spin;
}

void EPhysXTruck::SetDriveAndSteering(float drive, float steer) {
    for (const strPhysXFrontWheel& front : m_Front)
        if (front.pSteering) front.pSteering->setSpring(NxSpringDesc(STEERING_SPRING, STEERING_DAMPER, steer));

    if (!m_bHandbrake) {
        // The motors always turn forwards; the drive only sets how hard they may pull.
        const NxMotorDesc motor(MOTOR_TARGET_VELOCITY, std::fabs(drive) * MOTOR_FORCE_PER_DRIVE, false);
        // A drive of -50000 gives the same force limit as 50000, namely 5.
        for (const strPhysXRearWheel& rear : m_Rear)
            if (rear.pSpin) rear.pSpin->setMotor(motor);
        for (const strPhysXFrontWheel& front : m_Front)
            if (front.pSpin) front.pSpin->setMotor(motor);
        return;
    }

    const float speed = m_pChassis ? m_pChassis->getLinearVelocity().magnitude() : 0.0f;
    for (const strPhysXRearWheel& rear : m_Rear) StopWheel(rear.pSpin, rear.pWheel);
    // The slide branch leaves the front motors as they were last set, while the rear wheels are
    // already stopped.
    if (speed > HANDBRAKE_SLIDE_SPEED) {
        // A steer of 0.5 counts as 0.04. At a frame time of 0.02 s the force is 0.04 * 95000000 *
        // 0.02 = 76000 per front wheel, in the wheel's own frame.
        const float s = std::clamp(steer, -HANDBRAKE_STEER_LIMIT, HANDBRAKE_STEER_LIMIT);
        const NxVec3 force(0, 0, s * HANDBRAKE_SIDE_FORCE * Engine.m_fFrameTime);
        for (const strPhysXFrontWheel& front : m_Front)
            if (front.pWheel) front.pWheel->addLocalForceAtLocalPos(force, NxVec3(0, 0, 0), NX_FORCE, true);
        return;
    }
    for (const strPhysXFrontWheel& front : m_Front) StopWheel(front.pSpin, front.pWheel);
    for (const strPhysXRearWheel& rear : m_Rear) StopWheel(rear.pSpin, rear.pWheel);
}

// Does nothing while the handbrake is on, so a push cannot work against the stopped wheels.
void EPhysXTruck::AddDriveForce(float x) {
    if (!m_pChassis || m_bHandbrake) return;
    m_pChassis->addLocalForce(NxVec3(x, 0, 0), NX_FORCE, true);
}

// Works on shape pairs, so the wheel spheres keep their contact with the ground and go on carrying
// the vehicle.
void EPhysXTruck::SetGroundPairFlags(NxScene* scene, NxActor* actor) {
    if (!m_pChassis || !scene || !actor) return;
    if (m_pChassis->getNbShapes() < 2 || actor->getNbShapes() < 1) return;
    NxShape* const* chassis = m_pChassis->getShapes();
    NxShape* ground = actor->getShapes()[0];
    scene->setShapePairFlags(*chassis[0], *ground, NX_IGNORE_PAIR);
    scene->setShapePairFlags(*chassis[1], *ground, NX_IGNORE_PAIR);
}

// The joint pointers are cleared with their actors so that later control calls skip them. Without
// a scene everything is left in place.
void EPhysXTruck::release(NxScene* scene) {
    if (!scene) return;
    for (strPhysXRearWheel& rear : m_Rear) {
        Release(scene, rear.pWheel);
        Release(scene, rear.pAxle);
        rear.pSpin = nullptr;
    }
    for (strPhysXFrontWheel& front : m_Front) {
        Release(scene, front.pKnuckle);
        Release(scene, front.pWheel);
        Release(scene, front.pAxle);
        front.pSpin = nullptr;
        front.pSteering = nullptr;
    }
    Release(scene, m_pChassis);
}
