#include "platform/physx/PhysXInternal.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>

namespace physx_impl {

namespace {

// Bounds that keep "no limit" values (NX_MAX_REAL) finite inside the solver.
constexpr btScalar kMaxMotorVelocity = 1e5f;
constexpr btScalar kMaxMotorForce = 1e12f;
constexpr btScalar kMaxSpringMixing = 0.01f;
// A distance joint stops its bodies from parting at once but draws them back to the limit at no more
// than this speed (m/s): a limit that another joint keeps from being met then pulls steadily instead of
// feeding energy into the bodies.
constexpr btScalar kMaxDistanceCorrection = 0.1f;

// A unit vector perpendicular to the unit vector axis, as close to hint as possible.
NxVec3 Perpendicular(const NxVec3& axis, const NxVec3& hint) {
    NxVec3 n = hint - axis * axis.dot(hint);
    if (n.normalize() > 1e-6f) return n;
    n = std::fabs(axis.x) < 0.9f ? NxVec3(1, 0, 0) : NxVec3(0, 1, 0);
    n = n - axis * axis.dot(n);
    n.normalize();
    return n;
}

// At most a distance between two points, pulling only: one row while the points are too far apart.
class MaxDistanceConstraint final : public btTypedConstraint {
public:
    MaxDistanceConstraint(btRigidBody& a, btRigidBody& b, const btVector3& pivotA, const btVector3& pivotB,
                          btScalar maxDistance)
        : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), m_pivotA(pivotA), m_pivotB(pivotB), m_max(maxDistance) {}

    void getInfo1(btConstraintInfo1* info) override {
        info->m_numConstraintRows = Separation().length() > m_max ? 1 : 0;
        info->nub = 0;
    }

    void getInfo2(btConstraintInfo2* info) override {
        const btVector3 pA = m_rbA.getCenterOfMassTransform() * m_pivotA;
        const btVector3 pB = m_rbB.getCenterOfMassTransform() * m_pivotB;
        const btVector3 d = pB - pA;
        const btScalar dist = d.length();
        if (dist <= SIMD_EPSILON) return;
        const btVector3 n = d / dist;
        const btVector3 rA = pA - m_rbA.getCenterOfMassPosition();
        const btVector3 rB = pB - m_rbB.getCenterOfMassPosition();
        const btVector3 angA = rA.cross(n);
        const btVector3 angB = -rB.cross(n);
        for (int k = 0; k < 3; ++k) {
            info->m_J1linearAxis[k] = n[k];
            info->m_J1angularAxis[k] = angA[k];
            info->m_J2linearAxis[k] = -n[k];
            info->m_J2angularAxis[k] = angB[k];
        }
        info->m_constraintError[0] = std::min(info->fps * info->erp * (dist - m_max), kMaxDistanceCorrection);
        info->m_lowerLimit[0] = 0;
        info->m_upperLimit[0] = SIMD_INFINITY;
    }

    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

private:
    btVector3 Separation() const {
        return m_rbB.getCenterOfMassTransform() * m_pivotB - m_rbA.getCenterOfMassTransform() * m_pivotA;
    }

    btVector3 m_pivotA;
    btVector3 m_pivotB;
    btScalar m_max;
};

}

Joint::Joint(Scene& scene, const NxJointDesc& desc)
    : m_scene(scene), m_collide((desc.jointFlags & NX_JF_COLLISION_ENABLED) != 0) {
    for (int i = 0; i < 2; ++i) {
        m_actors[i] = static_cast<Actor*>(desc.actor[i]);
        m_localAnchor[i] = desc.localAnchor[i];
        m_localAxis[i] = desc.localAxis[i];
        m_localAxis[i].normalize();
        m_localNormal[i] = Perpendicular(m_localAxis[i], desc.localNormal[i]);
    }
}

Joint::~Joint() = default;

btRigidBody& Joint::BodyOf(int i) const {
    return m_actors[i] ? m_actors[i]->Body() : btTypedConstraint::getFixedBody();
}

btTransform Joint::BodyFrame(int i) const {
    const NxVec3 x = m_localAxis[i];
    const NxVec3 y = m_localNormal[i];
    const NxVec3 z = x.cross(y);
    const btMatrix3x3 basis(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
    const btTransform frame(basis, ToBt(m_localAnchor[i]));
    return m_actors[i] ? m_actors[i]->ActorToBody(frame) : frame;
}

void Joint::Attach(std::unique_ptr<btTypedConstraint> constraint) {
    m_constraint = std::move(constraint);
    m_scene.BulletWorld().addConstraint(m_constraint.get(), !m_collide);
    for (Actor* a : m_actors)
        if (a) a->Body().activate(true);
}

namespace {

// Revolute and prismatic joints are generic 6-DOF constraints with one free axis, body A being actor
// 0: Bullet's angle, motor speed and spring target then have the sense of actor 0 against actor 1.
std::unique_ptr<btGeneric6DofSpring2Constraint> MakeD6(btRigidBody& a, btRigidBody& b, const btTransform& fa,
                                                       const btTransform& fb, bool freeAngle) {
    auto c = std::make_unique<btGeneric6DofSpring2Constraint>(a, b, fa, fb, RO_XYZ);
    c->setLinearLowerLimit(btVector3(freeAngle ? 0 : 1, 0, 0));
    c->setLinearUpperLimit(btVector3(freeAngle ? 0 : -1, 0, 0));
    c->setAngularLowerLimit(btVector3(freeAngle ? 1 : 0, 0, 0));
    c->setAngularUpperLimit(btVector3(freeAngle ? -1 : 0, 0, 0));
    return c;
}

class RevoluteJoint final : public NxRevoluteJoint, public Joint {
public:
    RevoluteJoint(Scene& scene, const NxRevoluteJointDesc& desc)
        : Joint(scene, desc), m_motor(desc.motor), m_spring(desc.spring), m_flags(desc.flags),
          m_projectionMode(desc.projectionMode), m_projectionDistance(desc.projectionDistance),
          m_projectionAngle(desc.projectionAngle) {
        userData = desc.userData;
        auto c = MakeD6(BodyOf(0), BodyOf(1), BodyFrame(0), BodyFrame(1), true);
        m_d6 = c.get();
        Attach(std::move(c));
        ApplySettings();
    }

    NxJoint& Interface() override { return *this; }
    NxJointType getType() const override { return NX_JOINT_REVOLUTE; }
    NxScene& getScene() const override { return m_scene; }
    void getActors(NxActor** a0, NxActor** a1) override {
        if (a0) *a0 = m_actors[0];
        if (a1) *a1 = m_actors[1];
    }

    void setMotor(const NxMotorDesc& motor) override {
        m_motor = motor;
        m_flags |= NX_RJF_MOTOR_ENABLED;
        ApplySettings();
    }
    bool getMotor(NxMotorDesc& motor) const override {
        motor = m_motor;
        return (m_flags & NX_RJF_MOTOR_ENABLED) != 0;
    }
    void setSpring(const NxSpringDesc& spring) override {
        m_spring = spring;
        m_flags |= NX_RJF_SPRING_ENABLED;
        ApplySettings();
    }
    bool getSpring(NxSpringDesc& spring) const override {
        spring = m_spring;
        return (m_flags & NX_RJF_SPRING_ENABLED) != 0;
    }
    void setFlags(NxU32 flags) override {
        m_flags = flags;
        ApplySettings();
    }
    NxU32 getFlags() const override { return m_flags; }

    NxReal getAngle() override {
        m_d6->calculateTransforms();
        return m_d6->getAngle(0);
    }

    NxReal getVelocity() override {
        m_d6->calculateTransforms();
        const btVector3 axis = m_d6->getCalculatedTransformA().getBasis().getColumn(0);
        return (BodyOf(0).getAngularVelocity() - BodyOf(1).getAngularVelocity()).dot(axis);
    }

    // The step time may have changed since the motor was set. A free-spinning motor only drives: it
    // lets go while the joint already turns past its target.
    void BeforeStep() override {
        ApplySpring();
        if (!(m_flags & NX_RJF_MOTOR_ENABLED)) return;
        bool ahead = false;
        if (m_motor.freeSpin) {
            const NxReal v = getVelocity();
            ahead = m_motor.velTarget >= 0 ? v > m_motor.velTarget : v < m_motor.velTarget;
        }
        m_d6->setMaxMotorForce(3, ahead ? 0 : MotorForceLimit());
    }

    void AfterStep() override {
        if (m_projectionMode == NX_JPM_POINT_MINDIST) Project();
    }

private:
    // The SDK solves a joint spring implicitly, as a soft constraint at its target. Bullet's own spring is
    // explicit and is softened by the inertia of the two joined bodies alone: a light steering knuckle
    // carrying a heavy wheel through further joints gets a spring far too weak, and the wheels shimmy at
    // speed. The angle is therefore held at the target by a soft limit row whose error reduction and
    // constraint force mixing give the spring and damper of the step (the usual implicit form).
    void ApplySpring() {
        const btScalar step = std::max<btScalar>(m_scene.StepTime(), 1e-6f);
        const btScalar k = std::max<btScalar>(m_spring.spring, 0), c = std::max<btScalar>(m_spring.damper, 0);
        const btScalar d = c + step * k;
        if (!(m_flags & NX_RJF_SPRING_ENABLED) || d <= 0) {
            m_d6->setLimit(3, 1, -1);
            return;
        }
        const btScalar target = btNormalizeAngle(m_spring.targetValue);
        m_d6->setLimit(3, target, target);
        m_d6->setParam(BT_CONSTRAINT_STOP_ERP, step * k / d, 3);
        // Bullet's mixing is a share of the impulse already applied that each solver pass takes away, not a
        // softness in velocity per impulse, and above one half its passes stop settling. The implicit
        // softness 1 / (step x d) is bounded well below that: any softer, a steering spring lets a truck's
        // front wheels shimmy at speed, where the SDK's solver holds them.
        m_d6->setParam(BT_CONSTRAINT_STOP_CFM, std::min<btScalar>(1 / (step * d), kMaxSpringMixing), 3);
    }

    // The SDK's motor limit bounds the impulse the motor gives in one step, not a force: Bullet's
    // 6-DOF motor takes a force and gives force x step time, so it gets the limit over the step time.
    btScalar MotorForceLimit() const {
        const btScalar step = std::max<btScalar>(m_scene.StepTime(), 1e-6f);
        return std::clamp<btScalar>(m_motor.maxForce / step, 0, kMaxMotorForce);
    }

    void ApplySettings() {
        const bool motor = (m_flags & NX_RJF_MOTOR_ENABLED) != 0;
        m_d6->enableMotor(3, motor);
        if (motor) {
            m_d6->setTargetVelocity(3, std::clamp<btScalar>(m_motor.velTarget, -kMaxMotorVelocity, kMaxMotorVelocity));
            m_d6->setMaxMotorForce(3, MotorForceLimit());
        }
        ApplySpring();
        for (Actor* a : m_actors)
            if (a) a->Body().activate(true);
    }

    // Moves actor 0 (actor 1 when actor 0 cannot move) back onto the joint when the solver left it
    // further than the projection distance or angle.
    void Project() {
        m_d6->calculateTransforms();
        const btTransform f0 = m_d6->getCalculatedTransformA();
        const btTransform f1 = m_d6->getCalculatedTransformB();
        const bool moveActor0 = m_actors[0] && m_actors[0]->isDynamic();
        if (!moveActor0 && !(m_actors[1] && m_actors[1]->isDynamic())) return;
        btRigidBody& body = moveActor0 ? BodyOf(0) : BodyOf(1);
        const btTransform& from = moveActor0 ? f0 : f1;
        const btTransform& to = moveActor0 ? f1 : f0;
        btTransform t = body.getCenterOfMassTransform();
        bool moved = false;
        const btVector3 axisFrom = from.getBasis().getColumn(0);
        const btVector3 axisTo = to.getBasis().getColumn(0);
        if (axisFrom.angle(axisTo) > m_projectionAngle) {
            const btQuaternion turn = shortestArcQuat(axisFrom, axisTo);
            const btVector3 pivot = from.getOrigin();
            t.setOrigin(pivot + quatRotate(turn, t.getOrigin() - pivot));
            t.setRotation(turn * t.getRotation());
            moved = true;
        }
        const btVector3 gap = to.getOrigin() - from.getOrigin();
        if (gap.length() > m_projectionDistance) {
            t.setOrigin(t.getOrigin() + gap);
            moved = true;
        }
        if (moved) body.setCenterOfMassTransform(t);
    }

    btGeneric6DofSpring2Constraint* m_d6 = nullptr;
    NxMotorDesc m_motor;
    NxSpringDesc m_spring;
    NxU32 m_flags;
    NxJointProjectionMode m_projectionMode;
    NxReal m_projectionDistance;
    NxReal m_projectionAngle;
};

class PrismaticJoint final : public NxPrismaticJoint, public Joint {
public:
    PrismaticJoint(Scene& scene, const NxPrismaticJointDesc& desc) : Joint(scene, desc) {
        userData = desc.userData;
        Attach(MakeD6(BodyOf(0), BodyOf(1), BodyFrame(0), BodyFrame(1), false));
    }

    NxJoint& Interface() override { return *this; }
    NxJointType getType() const override { return NX_JOINT_PRISMATIC; }
    NxScene& getScene() const override { return m_scene; }
    void getActors(NxActor** a0, NxActor** a1) override {
        if (a0) *a0 = m_actors[0];
        if (a1) *a1 = m_actors[1];
    }
};

// Only the maximum distance is enforced; minimum distance and spring are kept but not simulated.
class DistanceJoint final : public NxDistanceJoint, public Joint {
public:
    DistanceJoint(Scene& scene, const NxDistanceJointDesc& desc) : Joint(scene, desc) {
        userData = desc.userData;
        const btScalar maxDistance = (desc.flags & NX_DJF_MAX_DISTANCE_ENABLED) ? desc.maxDistance : SIMD_INFINITY;
        Attach(std::make_unique<MaxDistanceConstraint>(BodyOf(0), BodyOf(1), BodyFrame(0).getOrigin(),
                                                       BodyFrame(1).getOrigin(), maxDistance));
    }

    NxJoint& Interface() override { return *this; }
    NxJointType getType() const override { return NX_JOINT_DISTANCE; }
    NxScene& getScene() const override { return m_scene; }
    void getActors(NxActor** a0, NxActor** a1) override {
        if (a0) *a0 = m_actors[0];
        if (a1) *a1 = m_actors[1];
    }
};

}

std::unique_ptr<Joint> CreateJoint(Scene& scene, const NxJointDesc& desc) {
    switch (desc.getType()) {
    case NX_JOINT_REVOLUTE:
        return std::make_unique<RevoluteJoint>(scene, static_cast<const NxRevoluteJointDesc&>(desc));
    case NX_JOINT_PRISMATIC:
        return std::make_unique<PrismaticJoint>(scene, static_cast<const NxPrismaticJointDesc&>(desc));
    case NX_JOINT_DISTANCE:
        return std::make_unique<DistanceJoint>(scene, static_cast<const NxDistanceJointDesc&>(desc));
    }
    return nullptr;
}

}
