/*
 * Puts PhysX-style actors and shapes on top of Bullet rigid bodies. Callers work in the actor's
 * frame, while Bullet moves a dynamic body by its centre of mass with the inertia along that
 * frame's axes; m_massLocalPose links the two, and a dynamic actor's pose is converted through it
 * on reading and writing. Construction makes the shapes first, derives mass from them if the
 * descriptor gives no inertia, then creates the body and lets ApplyMassFrame place it. A static
 * actor keeps its pose in m_staticPose. The force and torque calls turn local arguments into world
 * space and end in ApplyForce or ApplyTorque.
 */
#include "platform/physx/PhysXInternal.h"

#include <BulletCollision/CollisionShapes/btEmptyShape.h>

#include <algorithm>

namespace physx_impl {

btTransform ToBt(const NxMat34& m) {
    const btMatrix3x3 basis(m.M(0, 0), m.M(0, 1), m.M(0, 2), m.M(1, 0), m.M(1, 1), m.M(1, 2), m.M(2, 0), m.M(2, 1),
                            m.M(2, 2));
    return btTransform(basis, ToBt(m.t));
}

NxMat34 ToNx(const btTransform& t) {
    NxMat34 m;
    const btMatrix3x3& b = t.getBasis();
    for (int r = 0; r < 3; ++r) m.M.row[r] = ToNx(b.getRow(r));
    m.t = ToNx(t.getOrigin());
    return m;
}

namespace {

// PhysX damping is a rate (v' = -d v); Bullet's is the fraction lost per second.
btScalar BulletDamping(NxReal rate) { return btScalar(1.0) - btExp(-rate); }

bool IsIdentity(const btTransform& t) {
    // The transforms tested here come out of an inverse and a product, so rounding rules out an
    // exact comparison.
    constexpr btScalar kTolerance = 1e-6f;
    const btMatrix3x3& b = t.getBasis();
    for (int r = 0; r < 3; ++r) {
        if (btFabs(t.getOrigin()[r]) > kTolerance) return false;
        for (int c = 0; c < 3; ++c)
            if (btFabs(b[r][c] - (r == c ? 1 : 0)) > kTolerance) return false;
    }
    return true;
}

// The inertia tensor of a shape of mass m placed at pose, about the point c (actor frame).
btMatrix3x3 ShapeInertiaAbout(const Shape& shape, NxReal m, const btVector3& c) {
    const NxVec3 unit = shape.UnitInertia();
    const btTransform pose = ToBt(shape.getLocalPose());
    const btMatrix3x3& r = pose.getBasis();
    // UnitInertia is per unit of mass and along the shape's own axes, so the mass scales it and r
    // * local * r^T turns it into the actor's axes.
    btMatrix3x3 local = btMatrix3x3::getIdentity().scaled(btVector3(unit.x * m, unit.y * m, unit.z * m));
    btMatrix3x3 tensor = r * local * r.transpose();
    // Parallel axis theorem: moving the reference point by d adds m * (|d|^2 * identity - d *
    // d^T). With m = 2 and d = (3, 0, 0), xx gains 2 * (9 - 9) = 0 while yy and zz gain 18 each.
    const btVector3 d = pose.getOrigin() - c;
    const btScalar d2 = d.length2();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) tensor[i][j] += m * ((i == j ? d2 : 0) - d[i] * d[j]);
    return tensor;
}

}

// ---- Shape ------------------------------------------------------------------------------------

Shape::Shape(Actor& actor, const NxShapeDesc& desc, NxReal defaultSkinWidth)
    : m_actor(actor), m_type(desc.getType()), m_localPose(desc.localPose), m_material(desc.materialIndex),
      m_mass(desc.mass), m_density(desc.density) {
    userData = desc.userData;
    // A negative skin width asks for the SDK default; zero is a real value and is kept.
    const NxReal skin = desc.skinWidth >= 0 ? desc.skinWidth : defaultSkinWidth;
    switch (m_type) {
    case NX_SHAPE_PLANE: {
        const auto& p = static_cast<const NxPlaneShapeDesc&>(desc);
        NxVec3 n = p.normal;
        // normalize() gives back the former length, and d is divided by it so that the plane stays
        // where it was: normal (0, 2, 0) with d = 6 becomes (0, 1, 0) with d = 3.
        const NxReal len = n.normalize();
        m_shape = std::make_unique<btStaticPlaneShape>(ToBt(n), p.d / len);
        break;
    }
    case NX_SHAPE_BOX: {
        const auto& b = static_cast<const NxBoxShapeDesc&>(desc);
        m_boxHalf = b.dimensions;
        auto box = std::make_unique<btBoxShape>(ToBt(b.dimensions));
        // Bullet keeps the margin inside the box; a thin box must not be smaller than its margin.
        const NxReal smallest = std::min({b.dimensions.x, b.dimensions.y, b.dimensions.z});
        // With a smallest half extent of 0.01 and a skin of 0.025, the margin becomes 0.005.
        box->setMargin(std::min(skin, smallest * 0.5f));
        m_shape = std::move(box);
        break;
    }
    case NX_SHAPE_SPHERE:
        m_radius = static_cast<const NxSphereShapeDesc&>(desc).radius;
        m_shape = std::make_unique<btSphereShape>(m_radius);
        break;
    case NX_SHAPE_MESH: {
        m_mesh = static_cast<TriangleMesh*>(static_cast<const NxTriangleMeshShapeDesc&>(desc).meshData);
        // The shape holds a reference for its whole life, because the wrapper below points into
        // the mesh's Bullet shape; the destructor gives it back.
        m_mesh->AddReference();
        // One BVH per mesh; each shape is its own wrapper so that contacts can tell the shapes apart.
        m_shape = std::make_unique<btScaledBvhTriangleMeshShape>(&m_mesh->BulletShape(), btVector3(1, 1, 1));
        m_shape->setMargin(skin);
        break;
    }
    }
    // Leads from a Bullet collision shape back to the Shape that owns it.
    m_shape->setUserPointer(this);
}

Shape::~Shape() {
    if (m_mesh) m_mesh->RemoveReference();
}

NxActor& Shape::getActor() const { return m_actor; }

NxMat34 Shape::getGlobalPose() const { return m_actor.getGlobalPose() * m_localPose; }

// Planes and meshes count as having no volume, so a density gives them no mass; in ComputeMass
// they can weigh something only through their own mass.
NxReal Shape::Volume() const {
    switch (m_type) {
    // The stored dimensions are half extents, hence the factor 8: halves of 1, 2 and 3 give 48.
    case NX_SHAPE_BOX: return 8.0f * m_boxHalf.x * m_boxHalf.y * m_boxHalf.z;
    case NX_SHAPE_SPHERE: return 4.0f / 3.0f * NxMath::pi * m_radius * m_radius * m_radius;
    default: return 0;
    }
}

// Diagonal of the inertia for a mass of 1, about the shape's own centre. ShapeInertiaAbout adds
// the mass, rotation and offset.
NxVec3 Shape::UnitInertia() const {
    switch (m_type) {
    case NX_SHAPE_BOX: {
        const NxVec3 s(m_boxHalf.x * m_boxHalf.x, m_boxHalf.y * m_boxHalf.y, m_boxHalf.z * m_boxHalf.z);
        // The usual 1/12 for full sides becomes 1/3 for half extents. Halves of 1, 2 and 3 have
        // squares 1, 4 and 9, giving 13/3, 10/3 and 5/3.
        return NxVec3(s.y + s.z, s.x + s.z, s.x + s.y) / 3.0f;
    }
    case NX_SHAPE_SPHERE: return NxVec3(0.4f * m_radius * m_radius);
    default: return NxVec3();
    }
}

// ---- Actor ------------------------------------------------------------------------------------

Actor::Actor(Scene& scene, const NxActorDesc& desc)
    : m_scene(scene), m_dynamic(desc.body != nullptr), m_staticPose(desc.globalPose) {
    userData = desc.userData;
    NxPhysicsSDK& sdk = scene.getPhysicsSDK();
    m_maxAngularVelocity = sdk.getParameter(NX_MAX_ANGULAR_VELOCITY);
    const NxReal skin = sdk.getParameter(NX_SKIN_WIDTH);
    // The shapes must exist before any body is made, since both branches below hand Bullet
    // pointers into them.
    for (const NxShapeDesc* sd : desc.shapes) m_shapes.push_back(std::make_unique<Shape>(*this, *sd, skin));
    for (auto& s : m_shapes) m_shapePtrs.push_back(s.get());

    if (!m_dynamic) {
        btCollisionShape* root;
        btTransform transform = ToBt(desc.globalPose);
        if (StaticShapeIsBody()) {
            root = &m_shapes[0]->BulletShape();
            // Without a compound there is no child transform to hold the shape's local pose, so it
            // goes into the body's transform. setGlobalPose and ActorToBody have to allow for the
            // same offset.
            transform = transform * ToBt(m_shapes[0]->getLocalPose());
        } else {
            auto compound = std::make_unique<btCompoundShape>();
            // A compound does not own its children; m_shapes keeps them alive.
            for (auto& s : m_shapes) compound->addChildShape(ToBt(s->getLocalPose()), &s->BulletShape());
            root = compound.get();
            m_ownShape = std::move(compound);
        }
        // A mass of 0 is how Bullet marks a body as static.
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, root);
        info.m_startWorldTransform = transform;
        m_body = std::make_unique<btRigidBody>(info);
        m_body->setUserPointer(this);
        // Bullet calls the contact-added callback only for pairs in which an object carries this
        // flag; here only a static actor made of a single mesh gets it.
        if (m_shapes.size() == 1 && m_shapes[0]->getType() == NX_SHAPE_MESH)
            m_body->setCollisionFlags(m_body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        return;
    }

    const NxBodyDesc& body = *desc.body;
    NxReal mass = body.mass;
    NxVec3 inertia = body.massSpaceInertia;
    NxMat34 massLocal = body.massLocalPose;
    // A zero inertia means it is derived from the shapes. A positive body mass then becomes the
    // total to reach and the density is passed as 0; otherwise the density decides. If no mass can
    // be found the constructor ends with m_body still null, so the creator must check for that
    // before using the actor.
    if (inertia.isZero() && !ComputeMass(body.mass > 0 ? 0 : desc.density, body.mass, mass, inertia, massLocal)) return;
    if (mass <= 0) return;

    // Reached only when the descriptor brings its own inertia, because ComputeMass fails without
    // shapes.
    if (m_shapes.empty()) {
        m_ownShape = std::make_unique<btEmptyShape>();
    } else {
        auto compound = std::make_unique<btCompoundShape>();
        // The identity is a placeholder: ApplyMassFrame sets each child's transform relative to
        // the centre of mass.
        for (auto& s : m_shapes) compound->addChildShape(btTransform::getIdentity(), &s->BulletShape());
        m_ownShape = std::move(compound);
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, m_ownShape.get(), ToBt(inertia));
    info.m_startWorldTransform = ToBt(desc.globalPose);  // ApplyMassFrame moves it to the centre of mass
    // A rate of 0.5 becomes 1 - e^-0.5, about 0.39 of the velocity lost per second.
    info.m_linearDamping = BulletDamping(body.linearDamping);
    info.m_angularDamping = BulletDamping(body.angularDamping);
    // The SDK parameters are squared speeds, while Bullet takes plain speeds.
    info.m_linearSleepingThreshold = std::sqrt(sdk.getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED));
    info.m_angularSleepingThreshold = std::sqrt(sdk.getParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED));
    info.m_friction = 0;
    info.m_restitution = 0;
    m_body = std::make_unique<btRigidBody>(info);
    m_body->setUserPointer(this);
    // The body still sits at the actor's pose, and ApplyMassFrame reads that pose back through
    // m_massLocalPose, so no offset may be in force yet.
    m_massLocalPose = NxMat34();
    ApplyMassFrame(mass, inertia, massLocal);
    m_body->setLinearVelocity(ToBt(body.linearVelocity));
    m_body->setAngularVelocity(ToBt(body.angularVelocity));
    // A negative limit in the descriptor keeps the SDK-wide one read above.
    if (body.maxAngularVelocity >= 0) m_maxAngularVelocity = body.maxAngularVelocity;
    m_solverIterations = std::max<NxU32>(1, body.solverIterationCount);
    if (body.wakeUpCounter <= 0) m_body->setActivationState(ISLAND_SLEEPING);
}

Actor::~Actor() = default;

NxScene& Actor::getScene() const { return m_scene; }

// Works out mass, principal inertia and mass frame without changing the actor, so a false return
// leaves everything as it was. A positive density overrides the shapes' own masses; otherwise each
// shape uses its own mass, or its own density times volume if it has none.
bool Actor::ComputeMass(NxReal density, NxReal totalMass, NxReal& mass, NxVec3& inertia, NxMat34& massLocal) const {
    if (m_shapes.empty()) return false;
    std::vector<NxReal> masses;
    NxReal sum = 0;
    btVector3 centre(0, 0, 0);
    for (const auto& s : m_shapes) {
        NxReal m = density > 0 ? density * s->OwnDensity() * s->Volume()
                               : (s->OwnMass() > 0 ? s->OwnMass() : s->OwnDensity() * s->Volume());
        masses.push_back(m);
        sum += m;
        centre += ToBt(s->getLocalPose().t) * m;
    }
    if (sum <= 0) return false;
    centre /= sum;
    // Only a requested total rescales the result. Shapes of 1 and 3 with a total of 8 give a sum
    // of 4 and a scale of 2, so they count as 2 and 6. The centre needs no rescaling, as it
    // depends on the ratios alone.
    const NxReal scale = (density <= 0 && totalMass > 0) ? totalMass / sum : 1.0f;
    btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (size_t i = 0; i < m_shapes.size(); ++i) {
        const btMatrix3x3 part = ShapeInertiaAbout(*m_shapes[i], masses[i] * scale, centre);
        for (int r = 0; r < 3; ++r) tensor[r] += part[r];
    }
    btMatrix3x3 axes = btMatrix3x3::getIdentity();
    // Leaves the principal moments on the tensor's diagonal and the matching rotation in axes.
    // Bullet stores only a diagonal inertia, so that rotation has to become part of the mass
    // frame.
    tensor.diagonalize(axes, SIMD_EPSILON, 32);
    mass = sum * scale;
    inertia.set(tensor[0][0], tensor[1][1], tensor[2][2]);
    massLocal = ToNx(btTransform(axes, centre));
    return true;
}

void Actor::ApplyMassFrame(NxReal mass, const NxVec3& inertia, const NxMat34& massLocal) {
    // Must be read before m_massLocalPose changes, since getGlobalPose depends on it; otherwise
    // the actor would jump when its mass frame moves.
    const NxMat34 actorPose = getGlobalPose();
    m_massLocalPose = massLocal;
    m_mass = mass;
    m_inertia = inertia;
    if (m_ownShape->isCompound()) {
        auto* compound = static_cast<btCompoundShape*>(m_ownShape.get());
        const btTransform toCom = ToBt(massLocal).inverse();
        // The box is not recomputed for each child but once after the loop.
        for (size_t i = 0; i < m_shapes.size(); ++i)
            compound->updateChildTransform(static_cast<int>(i), toCom * ToBt(m_shapes[i]->getLocalPose()), false);
        compound->recalculateLocalAabb();
        // A lone shape centred on the centre of mass is the body's own shape: Bullet then uses its direct
        // pair tests (box-box, sphere-triangle) instead of going through the compound each step, and
        // stacked boxes come to rest and sleep.
        btCollisionShape* root = compound;
        // The choice is made anew on each call, so a body can also go back to the compound when
        // new mass data moves the centre off its shape.
        if (m_shapes.size() == 1 && IsIdentity(compound->getChildTransform(0))) root = &m_shapes[0]->BulletShape();
        if (m_body->getCollisionShape() != root) {
            m_body->setCollisionShape(root);
            // Pairs already found hold algorithms made for the former shape.
            if (btBroadphaseProxy* proxy = m_body->getBroadphaseHandle()) {
                // A body not yet added to the world, as during construction, has no proxy and no
                // pairs to clear.
                btDynamicsWorld& world = m_scene.BulletWorld();
                world.getPairCache()->cleanProxyFromPairs(proxy, world.getDispatcher());
            }
        }
    }
    m_body->setMassProps(mass, ToBt(inertia));
    // For an actor at (5, 0, 0) with a mass offset of (0, 1, 0) the body goes to (5, 1, 0), and
    // getGlobalPose still reports (5, 0, 0).
    m_body->setCenterOfMassTransform(ToBt(actorPose * massLocal));
    // The world-space inertia depends on both the local inertia and the orientation, so it comes
    // after both are set.
    m_body->updateInertiaTensor();
}

// With neither a positive density nor a positive total, the shapes' own masses and densities are
// used unscaled.
bool Actor::updateMassFromShapes(NxReal density, NxReal totalMass) {
    if (!m_dynamic) return false;
    NxReal mass;
    NxVec3 inertia;
    NxMat34 massLocal;
    if (!ComputeMass(density, totalMass, mass, inertia, massLocal)) return false;
    ApplyMassFrame(mass, inertia, massLocal);
    return true;
}

NxMat34 Actor::getGlobalPose() const {
    if (!m_dynamic) return m_staticPose;
    // The body's transform is actorPose * massLocal, so multiplying by the inverse on the right
    // recovers the actor's pose.
    NxMat34 inverse;
    m_massLocalPose.getInverseRT(inverse);
    return ToNx(m_body->getCenterOfMassTransform()) * inverse;
}

NxQuat Actor::getGlobalOrientationQuat() const {
    NxQuat q;
    getGlobalPose().M.toQuat(q);
    return q;
}

void Actor::setGlobalPose(const NxMat34& pose) {
    if (!m_dynamic) {
        m_staticPose = pose;
        btTransform t = ToBt(pose);
        if (StaticShapeIsBody()) t = t * ToBt(m_shapes[0]->getLocalPose());
        m_body->setWorldTransform(t);
    } else {
        m_body->setCenterOfMassTransform(ToBt(pose * m_massLocalPose));
        m_body->activate(true);
    }
    // Refreshes the broadphase box at once, so the world finds the actor at its new place without
    // waiting for a step.
    m_scene.BulletWorld().updateSingleAabb(m_body.get());
}

void Actor::setGlobalPosition(const NxVec3& position) {
    NxMat34 pose = getGlobalPose();
    pose.t = position;
    setGlobalPose(pose);
}

void Actor::setGlobalOrientation(const NxMat33& orientation) {
    NxMat34 pose = getGlobalPose();
    pose.M = orientation;
    setGlobalPose(pose);
}

void Actor::setGlobalOrientationQuat(const NxQuat& orientation) {
    NxQuat q = orientation;
    // A quaternion that is not of unit length would not convert to a pure rotation, so a copy is
    // normalised first.
    q.normalize();
    setGlobalOrientation(NxMat33(q));
}

NxVec3 Actor::getCMassGlobalPosition() const { return ToNx(m_body->getCenterOfMassPosition()); }

void Actor::setLinearVelocity(const NxVec3& velocity) {
    if (!m_dynamic) return;
    m_body->setLinearVelocity(ToBt(velocity));
    // Setting a zero velocity stops the body but does not wake a sleeping one.
    if (!velocity.isZero()) m_body->activate(true);
}

NxVec3 Actor::getLinearVelocity() const { return ToNx(m_body->getLinearVelocity()); }

void Actor::setAngularVelocity(const NxVec3& velocity) {
    if (!m_dynamic) return;
    m_body->setAngularVelocity(ToBt(velocity));
    if (!velocity.isZero()) m_body->activate(true);
}

NxVec3 Actor::getAngularVelocity() const { return ToNx(m_body->getAngularVelocity()); }

// Common end of the force calls; force and worldPos are in world space. A null worldPos applies
// the force at the centre of mass, without torque. If wakeup is false, a sleeping body ignores the
// call altogether.
void Actor::ApplyForce(const NxVec3& force, const NxVec3* worldPos, NxForceMode mode, bool wakeup) {
    if (!m_dynamic) return;
    if (wakeup)
        m_body->activate(true);
    else if (!m_body->isActive())
        return;
    const btVector3 rel = worldPos ? ToBt(*worldPos) - m_body->getCenterOfMassPosition() : btVector3(0, 0, 0);
    const btScalar dt = m_scene.StepTime();
    btVector3 f = ToBt(force);
    // Bullet integrates forces over the step and applies impulses at once. Modes independent of
    // mass multiply by it first; the smooth ones divide by the step time so that the whole change
    // arrives over one step: an impulse of 6 with a step of 0.02 becomes a force of 300. Those
    // modes need a step time above zero.
    switch (mode) {
    case NX_FORCE: m_body->applyForce(f, rel); break;
    case NX_ACCELERATION: m_body->applyForce(f * m_mass, rel); break;
    case NX_IMPULSE: m_body->applyImpulse(f, rel); break;
    case NX_VELOCITY_CHANGE: m_body->applyImpulse(f * m_mass, rel); break;
    case NX_SMOOTH_IMPULSE: m_body->applyForce(f / dt, rel); break;
    case NX_SMOOTH_VELOCITY_CHANGE: m_body->applyForce(f * (m_mass / dt), rel); break;
    }
}

void Actor::ApplyTorque(const NxVec3& torque, NxForceMode mode, bool wakeup) {
    if (!m_dynamic) return;
    if (wakeup)
        m_body->activate(true);
    else if (!m_body->isActive())
        return;
    const btScalar dt = m_scene.StepTime();
    const btVector3 t = ToBt(torque);
    // Modes that scale by mass scale a torque by the inertia (world space).
    const btMatrix3x3 inertiaWorld = m_body->getInvInertiaTensorWorld().inverse();
    // Bullet multiplies by the inverse inertia, so multiplying by the inertia beforehand cancels
    // it and leaves the requested change in angular velocity.
    switch (mode) {
    case NX_FORCE: m_body->applyTorque(t); break;
    case NX_ACCELERATION: m_body->applyTorque(inertiaWorld * t); break;
    case NX_IMPULSE: m_body->applyTorqueImpulse(t); break;
    case NX_VELOCITY_CHANGE: m_body->applyTorqueImpulse(inertiaWorld * t); break;
    case NX_SMOOTH_IMPULSE: m_body->applyTorque(t / dt); break;
    case NX_SMOOTH_VELOCITY_CHANGE: m_body->applyTorque(inertiaWorld * t / dt); break;
    }
}

void Actor::addForce(const NxVec3& force, NxForceMode mode, bool wakeup) { ApplyForce(force, nullptr, mode, wakeup); }

void Actor::addLocalForce(const NxVec3& force, NxForceMode mode, bool wakeup) {
    // A force is a direction, so only the rotation applies; positions go through the full pose.
    ApplyForce(getGlobalPose().M * force, nullptr, mode, wakeup);
}

void Actor::addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) {
    ApplyForce(force, &pos, mode, wakeup);
}

void Actor::addForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) {
    const NxVec3 world = getGlobalPose() * pos;
    ApplyForce(force, &world, mode, wakeup);
}

void Actor::addLocalForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) {
    ApplyForce(getGlobalPose().M * force, &pos, mode, wakeup);
}

void Actor::addLocalForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) {
    const NxMat34 pose = getGlobalPose();
    const NxVec3 world = pose * pos;
    ApplyForce(pose.M * force, &world, mode, wakeup);
}

void Actor::addTorque(const NxVec3& torque, NxForceMode mode, bool wakeup) { ApplyTorque(torque, mode, wakeup); }

void Actor::addLocalTorque(const NxVec3& torque, NxForceMode mode, bool wakeup) {
    ApplyTorque(getGlobalPose().M * torque, mode, wakeup);
}

// The counter is ignored: Bullet's own sleep timer decides when the body rests again.
void Actor::wakeUp(NxReal) {
    if (m_dynamic) m_body->activate(true);
}

// A static actor never counts as sleeping.
bool Actor::isSleeping() const { return m_dynamic && !m_body->isActive(); }

Shape* Actor::ShapeOfContact(int childIndex) const {
    if (m_shapes.empty()) return nullptr;
    const bool compound = m_body->getCollisionShape()->isCompound();
    // Child indices match m_shapes because the compound was filled in that order. Without a
    // compound root the body has a single shape, so the index does not select one, and an index
    // out of range also falls back to the first shape.
    if (!compound || childIndex < 0 || childIndex >= static_cast<int>(m_shapes.size())) return m_shapes[0].get();
    return m_shapes[childIndex].get();
}

// Converts a frame given relative to the actor into one relative to its Bullet body. With a mass
// offset of (0, 1, 0), the actor's point (0, 3, 0) becomes (0, 2, 0). A static compound shares the
// actor's frame and needs no change.
btTransform Actor::ActorToBody(const btTransform& actorLocal) const {
    if (!m_dynamic) {
        btTransform t = actorLocal;
        if (StaticShapeIsBody()) t = ToBt(m_shapes[0]->getLocalPose()).inverse() * t;
        return t;
    }
    return ToBt(m_massLocalPose).inverse() * actorLocal;
}

void Actor::LimitAngularVelocity() {
    // A negative limit means none.
    if (!m_dynamic || m_maxAngularVelocity < 0) return;
    const btVector3 w = m_body->getAngularVelocity();
    const btScalar len = w.length();
    // Scales the length and keeps the axis: (0, 0, 10) with a limit of 7 becomes (0, 0, 7). As len
    // must exceed a limit of at least 0, the division is never by zero.
    if (len > m_maxAngularVelocity) m_body->setAngularVelocity(w * (m_maxAngularVelocity / len));
}

}
