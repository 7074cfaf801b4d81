/*
 * Runs one physics scene on top of a Bullet dynamics world. Actors, joints and materials are owned
 * by the scene, while Bullet keeps plain pointers to their bodies and constraints, so each release
 * takes an object out of the world before destroying it. A call of simulate runs several fixed
 * steps; in each one Bullet asks the pair filter about new overlaps, has new mesh contacts
 * smoothed, lets World write friction and restitution into the contact points, and then calls
 * AfterStep. The two pair flag maps feed both the filter and the contact pass.
 */
#include "platform/physx/PhysXInternal.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <algorithm>
#include <chrono>

namespace physx_impl {

// Wall-clock total over every scene; simulate only adds to it.
double g_simulateSeconds = 0.0;

namespace {

// Below this sliding speed at a contact the static friction holds; above it the dynamic one acts.
constexpr btScalar kStickSpeed = 0.05f;

// Bullet asks this filter when a pair is about to enter the overlap cache, not again while the
// pair stays there. That is why setActorPairFlags has to take out a pair that already overlaps.
class PairFilter final : public btOverlapFilterCallback {
public:
    explicit PairFilter(const Scene& scene) : m_scene(scene) {}

    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        // Both sides must accept each other. Two static bodies fail, since each one's mask lacks
        // the static group, and a shapeless body, added with group 0 and mask 0, fails against
        // everything.
        if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
            !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
            return false;
        // The user pointer of a body is its Actor. An object without one passes, because
        // ActorsIgnore answers false for null.
        const auto* a0 =
            static_cast<const Actor*>(static_cast<btCollisionObject*>(p0->m_clientObject)->getUserPointer());
        const auto* a1 =
            static_cast<const Actor*>(static_cast<btCollisionObject*>(p1->m_clientObject)->getUserPointer());
        return !m_scene.ActorsIgnore(a0, a1);
    }

private:
    const Scene& m_scene;
};

// Bullet calls this after every fixed step, so several times in one simulate call when the elapsed
// time covers several steps.
void AfterTick(btDynamicsWorld* world, btScalar) { static_cast<Scene*>(world->getWorldUserInfo())->AfterStep(); }

btScalar Average(btScalar a, btScalar b) { return (a + b) * btScalar(0.5); }

// A body moving over a triangle mesh must not feel the edges between flat triangles: new contacts with a
// mesh get the normal of the surface rather than of the edge. A sphere (a wheel) touching the next
// triangle's edge is also given the point under its centre: the edge point ahead of it would stop its
// turning surface as if it moved straight into the road.
void SmoothMeshContact(btManifoldPoint& point, const btCollisionObjectWrapper* mesh,
                       const btCollisionObjectWrapper* other, int partId, int index) {
    // Kept to tell afterwards whether the edge adjustment turned the normal at all.
    const btVector3 before = point.m_normalWorldOnB;
    btAdjustInternalEdgeContacts(point, mesh, other, partId, index);
    const btVector3 n = point.m_normalWorldOnB;
    // Other shapes need just the corrected normal. For a sphere, a cosine this near 1 (under about
    // 0.08 degrees) means that nothing was turned, so its point is already right.
    if (other->getCollisionShape()->getShapeType() != SPHERE_SHAPE_PROXYTYPE || n.dot(before) > 1 - 1e-6f) return;
    const auto* triangle = static_cast<const btTriangleShape*>(mesh->getCollisionShape());
    btVector3 face;
    triangle->calcNormal(face);
    const btTransform& meshPose = mesh->getWorldTransform();
    // The absolute value accepts either winding of the triangle. The limit allows about 0.8
    // degrees between the new normal and the face.
    if (btFabs((meshPose.getBasis() * face).dot(n)) < 1 - 1e-4f) return;  // a real edge keeps its contact
    const btScalar radius = static_cast<const btSphereShape*>(other->getCollisionShape())->getRadius();
    const btVector3 centre = other->getWorldTransform().getOrigin();
    // Height of the centre over the triangle's plane, less the radius; negative means penetration.
    // A sphere of radius 0.3 with its centre 0.29 above the plane gives -0.01.
    const btScalar distance = n.dot(centre - meshPose * triangle->m_vertices1[0]) - radius;
    // A becomes the sphere's lowest point along the normal and B its projection on the plane. With
    // a distance of -0.01, B lies 0.01 further along the normal than A.
    point.m_positionWorldOnA = centre - n * radius;
    point.m_positionWorldOnB = point.m_positionWorldOnA - n * distance;
    point.m_distance1 = distance;
    // Bullet recomputes the world points from these local ones when it refreshes a manifold, so
    // stale values would bring the edge point back. They are relative to the whole body, not to a
    // child shape, hence the transform of the collision object and not of the wrapper.
    point.m_localPointA = other->getCollisionObject()->getWorldTransform().invXform(point.m_positionWorldOnA);
    point.m_localPointB = mesh->getCollisionObject()->getWorldTransform().invXform(point.m_positionWorldOnB);
}

// Bullet's edge adjustment expects the mesh on side B of the point; with the mesh on side A the point
// is seen from the other side and turned back.
bool SmoothMeshEdges(btManifoldPoint& point, const btCollisionObjectWrapper* w0, int partId0, int index0,
                     const btCollisionObjectWrapper* w1, int partId1, int index1) {
    // During a mesh test the wrapper carries the single triangle being tested, so the mesh side is
    // recognised by the triangle shape type.
    if (w1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
        SmoothMeshContact(point, w1, w0, partId1, index1);
    } else if (w0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
        btManifoldPoint seen = point;
        // Swapping the sides negates the normal and exchanges the points; the distance is the same
        // from both sides and needs no change.
        seen.m_normalWorldOnB = -point.m_normalWorldOnB;
        seen.m_positionWorldOnA = point.m_positionWorldOnB;
        seen.m_positionWorldOnB = point.m_positionWorldOnA;
        seen.m_localPointA = point.m_localPointB;
        seen.m_localPointB = point.m_localPointA;
        SmoothMeshContact(seen, w0, w1, partId0, index0);
        point.m_normalWorldOnB = -seen.m_normalWorldOnB;
        point.m_positionWorldOnA = seen.m_positionWorldOnB;
        point.m_positionWorldOnB = seen.m_positionWorldOnA;
        point.m_localPointA = seen.m_localPointB;
        point.m_localPointB = seen.m_localPointA;
        point.m_distance1 = seen.m_distance1;
    }
    return true;
}

}

// Bullet calls this in each fixed step after collision detection. The coefficients must be in the
// points before the base method runs, as the solver reads them from there.
void World::solveConstraints(btContactSolverInfo& solverInfo) {
    btDispatcher* dispatcher = getDispatcher();
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        // Manifolds with something other than a rigid body, or with a body that has no Actor, keep
        // Bullet's own coefficients.
        const auto* b0 = btRigidBody::upcast(manifold->getBody0());
        const auto* b1 = btRigidBody::upcast(manifold->getBody1());
        if (!b0 || !b1) continue;
        const auto* a0 = static_cast<const Actor*>(b0->getUserPointer());
        const auto* a1 = static_cast<const Actor*>(b1->getUserPointer());
        if (!a0 || !a1) continue;
        // The points of a manifold mostly share one shape pair: its coefficients are looked up once.
        const Shape* pair[2] = {nullptr, nullptr};
        bool known = false, ignore = false;
        btScalar staticFriction = 0, dynamicFriction = 0, restitution = 0;
        // Runs downwards because removeContactPoint moves the last point into the freed slot; in
        // this direction the moved point has already been handled.
        for (int j = manifold->getNumContacts() - 1; j >= 0; --j) {
            btManifoldPoint& point = manifold->getContactPoint(j);
            const Shape* s0 = a0->ShapeOfContact(point.m_index0);
            const Shape* s1 = a1->ShapeOfContact(point.m_index1);
            // The flag is needed for the first point: its shapes may both be null, which would
            // equal the initial pair and leave the coefficients at 0.
            if (!known || s0 != pair[0] || s1 != pair[1]) {
                known = true;
                pair[0] = s0;
                pair[1] = s1;
                ignore = m_owner.ShapesIgnore(s0, s1);
                // A contact whose shape is not found takes material 0.
                const NxMaterialDesc& m0 = m_owner.MaterialOrDefault(s0 ? s0->getMaterial() : 0).Desc();
                const NxMaterialDesc& m1 = m_owner.MaterialOrDefault(s1 ? s1->getMaterial() : 0).Desc();
                staticFriction = Average(m0.staticFriction, m1.staticFriction);
                dynamicFriction = Average(m0.dynamicFriction, m1.dynamicFriction);
                restitution = Average(m0.restitution, m1.restitution);
            }
            // Shape pairs are dropped here, contact by contact, because the broadphase sees whole
            // bodies and cannot tell their shapes apart.
            if (ignore) {
                manifold->removeContactPoint(j);
                continue;
            }
            point.m_combinedRestitution = restitution;
            // With equal coefficients the sliding speed makes no difference, so its computation is
            // skipped.
            if (staticFriction == dynamicFriction) {
                point.m_combinedFriction = staticFriction;
                continue;
            }
            // Velocity of the body's surface at the contact, spin included. A wheel of radius 0.3
            // rolling at 3 with a spin of 10 has none against the ground, and so gets static
            // friction.
            const btVector3 v0 =
                b0->getVelocityInLocalPoint(point.getPositionWorldOnA() - b0->getCenterOfMassPosition());
            const btVector3 v1 =
                b1->getVelocityInLocalPoint(point.getPositionWorldOnB() - b1->getCenterOfMassPosition());
            const btVector3 rel = v0 - v1;
            const btVector3& n = point.m_normalWorldOnB;
            // Takes out the part along the normal, leaving the motion within the contact plane.
            const btVector3 sliding = rel - n * n.dot(rel);
            // Compares squares to save a root: a sliding speed of 0.04 gives 0.0016, below 0.0025,
            // so static friction applies.
            point.m_combinedFriction = sliding.length2() < kStickSpeed * kStickSpeed ? staticFriction : dynamicFriction;
        }
    }
    btDiscreteDynamicsWorld::solveConstraints(solverInfo);
}

// The world is given raw pointers to the configuration, dispatcher, broadphase and solver, so
// these are made first and must outlive it.
Scene::Scene(SDK& sdk, const NxSceneDesc& desc)
    : m_sdk(sdk), m_gravity(desc.gravity), m_maxTimestep(desc.maxTimestep), m_maxIter(desc.maxIter) {
    m_config = std::make_unique<btDefaultCollisionConfiguration>();
    // Full contact manifolds from the first touch, so that a box lands flat rather than on one corner.
    m_config->setPlaneConvexMultipointIterations();
    m_dispatcher = std::make_unique<btCollisionDispatcher>(m_config.get());
    m_broadphase = std::make_unique<btDbvtBroadphase>();
    m_solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    m_world = std::make_unique<World>(*this, m_dispatcher.get(), m_broadphase.get(), m_solver.get(), m_config.get());
    m_filter = std::make_unique<PairFilter>(*this);
    m_world->getPairCache()->setOverlapFilterCallback(m_filter.get());
    m_world->setGravity(ToBt(m_gravity));
    // This callback is a global of Bullet, shared by all scenes. Bullet calls it for contacts in
    // which at least one object has the custom material callback flag.
    gContactAddedCallback = SmoothMeshEdges;
    // The scene is passed as the world's user info, which AfterTick casts back. The last argument
    // asks for the call after a step instead of before it.
    m_world->setInternalTickCallback(AfterTick, this, false);
    // Slot 0 is the default material. It must exist before any contact is solved, since
    // MaterialOrDefault falls back on it without a check, and releaseMaterial refuses to free it.
    m_materials.push_back(std::make_unique<Material>(*this, 0));
    // The ground goes through createActor like any other actor, so it is in m_actors and the
    // destructor releases it with the rest.
    if (desc.groundPlane) {
        NxPlaneShapeDesc plane;
        NxActorDesc ground;
        ground.shapes.pushBack(&plane);
        createActor(ground);
    }
}

// Joints go before actors, and both while the world still exists, because each release calls into
// the world. Each pass shortens its list, which ends the loops.
Scene::~Scene() {
    while (!m_joints.empty()) releaseJoint(m_joints.back()->Interface());
    while (!m_actors.empty()) releaseActor(*m_actors.back());
}

NxPhysicsSDK& Scene::getPhysicsSDK() { return m_sdk; }

void Scene::setGravity(const NxVec3& gravity) {
    m_gravity = gravity;
    m_world->setGravity(ToBt(gravity));
}

// A value of zero or less keeps the current setting. The method is ignored: getTiming reports
// fixed steps whatever was asked for.
void Scene::setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod) {
    if (maxTimestep > 0) m_maxTimestep = maxTimestep;
    if (maxIter > 0) m_maxIter = maxIter;
}

void Scene::getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method, NxU32* numSubSteps) const {
    maxTimestep = m_maxTimestep;
    maxIter = m_maxIter;
    method = NX_TIMESTEP_FIXED;
    if (numSubSteps) *numSubSteps = m_lastSubSteps;
}

// Returns null when the description is invalid or the actor could not be built from it; nothing
// has entered the world by then. The pointer handed out stays good while m_actors grows, as the
// list holds owning pointers and not the actors themselves.
NxActor* Scene::createActor(const NxActorDesc& desc) {
    if (!desc.isValid()) return nullptr;
    auto actor = std::make_unique<Actor>(*this, desc);
    if (!actor->Valid()) return nullptr;
    btRigidBody& body = actor->Body();
    if (!actor->isDynamic()) {
        m_world->addRigidBody(&body, btBroadphaseProxy::StaticFilter,
                              btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    } else if (actor->getNbShapes() == 0) {
        // A shapeless body carries mass for joints and touches nothing.
        body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        m_world->addRigidBody(&body, 0, 0);
    } else {
        m_world->addRigidBody(&body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    }
    m_actors.push_back(std::move(actor));
    return m_actors.back().get();
}

// Must run before the body leaves the world, since its manifolds go with it. A box asleep on a
// removed support would otherwise stay hanging in the air.
void Scene::WakeTouching(Actor& actor) {
    for (int i = 0; i < m_dispatcher->getNumManifolds(); ++i) {
        btPersistentManifold* m = m_dispatcher->getManifoldByIndexInternal(i);
        const btCollisionObject* other = nullptr;
        if (m->getBody0() == &actor.Body())
            other = m->getBody1();
        else if (m->getBody1() == &actor.Body())
            other = m->getBody0();
        if (other) const_cast<btCollisionObject*>(other)->activate(true);
    }
}

// The maps are keyed by address, so a new actor at the same address would inherit old flags. Shape
// keys are followed to their actor, which is why this has to happen before the actor and its
// shapes are destroyed.
void Scene::ForgetActor(Actor& actor) {
    std::erase_if(m_actorPairs, [&](const auto& e) { return e.first.first == &actor || e.first.second == &actor; });
    std::erase_if(m_shapePairs, [&](const auto& e) {
        return &e.first.first->getActor() == &actor || &e.first.second->getActor() == &actor;
    });
}

// An actor that this scene does not own is ignored.
void Scene::releaseActor(NxActor& nxActor) {
    auto it = std::find_if(m_actors.begin(), m_actors.end(), [&](const auto& a) { return a.get() == &nxActor; });
    if (it == m_actors.end()) return;
    Actor& actor = **it;
    // Joints refer to the body and must go first. Counting down keeps the index valid while
    // releaseJoint erases from the list.
    for (size_t i = m_joints.size(); i-- > 0;)
        if (m_joints[i]->Uses(actor)) releaseJoint(m_joints[i]->Interface());
    WakeTouching(actor);
    m_world->removeRigidBody(&actor.Body());
    ForgetActor(actor);
    m_actors.erase(it);
}

NxJoint* Scene::createJoint(const NxJointDesc& desc) {
    if (!desc.isValid()) return nullptr;
    // A null actor is accepted; an actor that is given must belong to this scene.
    for (NxActor* a : desc.actor)
        if (a && std::none_of(m_actors.begin(), m_actors.end(), [&](const auto& own) { return own.get() == a; }))
            return nullptr;
    std::unique_ptr<Joint> joint = CreateJoint(*this, desc);
    if (!joint) return nullptr;
    m_joints.push_back(std::move(joint));
    return &m_joints.back()->Interface();
}

void Scene::releaseJoint(NxJoint& nxJoint) {
    auto it =
        std::find_if(m_joints.begin(), m_joints.end(), [&](const auto& j) { return &j->Interface() == &nxJoint; });
    if (it == m_joints.end()) return;
    // The world lets go of the constraint before the joint is destroyed. The joined bodies are
    // then woken, since they may have been asleep in a pose that the joint alone held.
    m_world->removeConstraint((*it)->Constraint());
    for (int i = 0; i < 2; ++i)
        if (Actor* a = (*it)->JointActor(i)) a->Body().activate(true);
    m_joints.erase(it);
}

NxMaterial* Scene::createMaterial(const NxMaterialDesc& desc) {
    if (!desc.isValid()) return nullptr;
    // Reuses the first freed slot after 0, so that other materials keep their index: with slot 2
    // empty among 0 to 3 the new one gets 2, with none empty it gets 4.
    auto free = std::find(m_materials.begin() + 1, m_materials.end(), nullptr);
    const size_t index = static_cast<size_t>(free - m_materials.begin());
    if (index > 0xFFFF) return nullptr;
    auto material = std::make_unique<Material>(*this, static_cast<NxMaterialIndex>(index));
    material->loadFromDesc(desc);
    if (free == m_materials.end())
        m_materials.push_back(std::move(material));
    else
        *free = std::move(material);
    return m_materials[index].get();
}

// The slot is emptied, not erased, which keeps the later indices valid. Shapes that still name the
// index get the default material until createMaterial fills the slot again.
void Scene::releaseMaterial(NxMaterial& material) {
    const NxMaterialIndex index = material.getMaterialIndex();
    if (index == 0 || index >= m_materials.size() || m_materials[index].get() != &material) return;
    m_materials[index].reset();
}

NxMaterial* Scene::getMaterialFromIndex(NxMaterialIndex index) {
    return index < m_materials.size() ? m_materials[index].get() : nullptr;
}

const Material& Scene::MaterialOrDefault(NxMaterialIndex index) const {
    if (index < m_materials.size() && m_materials[index]) return *m_materials[index];
    return *m_materials[0];
}

void Scene::setActorPairFlags(NxActor& actorA, NxActor& actorB, NxU32 flags) {
    auto* a = static_cast<Actor*>(&actorA);
    auto* b = static_cast<Actor*>(&actorB);
    // Zero flags remove the entry, which keeps the maps small and lets the empty map check in
    // ActorsIgnore skip the search.
    if (flags)
        m_actorPairs[Key<Actor>(a, b)] = flags;
    else
        m_actorPairs.erase(Key<Actor>(a, b));
    btBroadphaseProxy* pa = a->Body().getBroadphaseHandle();
    btBroadphaseProxy* pb = b->Body().getBroadphaseHandle();
    // The filter is not asked about a pair that is already in the cache, so it is removed by hand.
    // A body without a broadphase handle has no pairs to remove.
    if ((flags & NX_IGNORE_PAIR) && pa && pb)
        m_world->getPairCache()->removeOverlappingPair(pa, pb, m_dispatcher.get());
}

NxU32 Scene::getActorPairFlags(NxActor& actorA, NxActor& actorB) const {
    auto it = m_actorPairs.find(Key<Actor>(static_cast<Actor*>(&actorA), static_cast<Actor*>(&actorB)));
    return it == m_actorPairs.end() ? 0 : it->second;
}

// Nothing else needs an update, because solveConstraints looks the flags up anew in every step.
void Scene::setShapePairFlags(NxShape& shapeA, NxShape& shapeB, NxU32 flags) {
    const auto key = Key<Shape>(static_cast<Shape*>(&shapeA), static_cast<Shape*>(&shapeB));
    if (flags)
        m_shapePairs[key] = flags;
    else
        m_shapePairs.erase(key);
}

NxU32 Scene::getShapePairFlags(NxShape& shapeA, NxShape& shapeB) const {
    auto it = m_shapePairs.find(Key<Shape>(static_cast<Shape*>(&shapeA), static_cast<Shape*>(&shapeB)));
    return it == m_shapePairs.end() ? 0 : it->second;
}

bool Scene::ActorsIgnore(const Actor* a, const Actor* b) const {
    if (!a || !b || m_actorPairs.empty()) return false;
    auto it = m_actorPairs.find(Key<Actor>(a, b));
    return it != m_actorPairs.end() && (it->second & NX_IGNORE_PAIR);
}

bool Scene::ShapesIgnore(const Shape* a, const Shape* b) const {
    if (!a || !b || m_shapePairs.empty()) return false;
    auto it = m_shapePairs.find(Key<Shape>(a, b));
    return it != m_shapePairs.end() && (it->second & NX_IGNORE_PAIR);
}

// The whole simulation runs inside this call; fetchResults has nothing to wait for.
void Scene::simulate(NxReal elapsedTime) {
    const auto started = std::chrono::steady_clock::now();
    // Bullet solves every island with one iteration count: the highest that a body asks for.
    NxU32 iterations = 0;
    for (const auto& a : m_actors)
        if (a->isDynamic()) iterations = std::max(iterations, a->getSolverIterationCount());
    // With no dynamic body, or none asking for iterations, 4 are used. Bodies asking for 4, 8 and
    // 16 are all solved with 16.
    m_world->getSolverInfo().m_numIterations = static_cast<int>(iterations ? iterations : 4);
    for (const auto& j : m_joints) j->BeforeStep();
    // Bullet returns the steps the elapsed time holds, even those beyond the limit, hence the
    // minimum below. With steps of 1/60, a limit of 8 and 0.21 seconds, it returns 12 but runs 8,
    // and 8 is stored; the time of the other 4 is dropped.
    const int steps =
        m_world->stepSimulation(std::max<NxReal>(elapsedTime, 0), static_cast<int>(m_maxIter), m_maxTimestep);
    m_lastSubSteps = static_cast<NxU32>(std::min(steps, static_cast<int>(m_maxIter)));
    m_resultsPending = true;
    g_simulateSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Runs once per fixed step, whereas the joints' BeforeStep runs once per simulate call. Joints see
// the actors with their spin already limited.
void Scene::AfterStep() {
    for (const auto& a : m_actors) a->LimitAngularVelocity();
    for (const auto& j : m_joints) j->AfterStep();
}

// Gives true once after each simulate call and then false until the next. The status and blocking
// arguments have no effect.
bool Scene::fetchResults(NxSimulationStatus, bool, NxU32* errorState) {
    if (errorState) *errorState = 0;
    const bool pending = m_resultsPending;
    m_resultsPending = false;
    return pending;
}

// Unlike fetchResults this leaves the pending flag set, so it can be asked repeatedly.
bool Scene::checkResults(NxSimulationStatus, bool) { return m_resultsPending; }

// ---- Material ---------------------------------------------------------------------------------

void Material::loadFromDesc(const NxMaterialDesc& desc) { m_desc = desc; }

void Material::saveToDesc(NxMaterialDesc& desc) const { desc = m_desc; }

NxScene& Material::getScene() const { return m_scene; }

}
