#include "physics/RigidBodySimulation.h"

#include "core/CallRecord.h"
#include "core/Engine.h"

bool ERigidBodySimulation::Init() {
    RecordCall("RigidBodySimulation.Init");
    DeleteAllBodies();
    return true;
}

void ERigidBodySimulation::DeInit() {
    RecordCall("RigidBodySimulation.DeInit");
    DeleteAllBodies();
}

void ERigidBodySimulation::DeleteAllBodies() {
    for (RigidBodySlot& slot : m_Slots)
        if (slot.bUsed) DeleteBody(&slot);
}

RigidBodySlot* ERigidBodySimulation::AddObject(HOBJECT object) {
    if (!object || object->m_iType != OT_MESH || !object->m_pRenderable) return nullptr;
    ERigidBodyPhysicsParams params;
    Engine.GetRigidBodyParams(object, &params);
    if (params.iPhysicsType == 0) return nullptr;
    for (RigidBodySlot& slot : m_Slots) {
        if (slot.bUsed) continue;
        slot.bUsed = true;
        slot.hObject = object;
        slot.iImpulses = 0;
        return &slot;
    }
    return nullptr;
}

void ERigidBodySimulation::DeleteBody(RigidBodySlot* body) {
    if (!body || body < m_Slots || body >= m_Slots + MAX_RIGID_BODIES || !body->bUsed) return;
    if (body->hObject && body->hObject->m_pRigidBody == body) body->hObject->m_pRigidBody = nullptr;
    *body = RigidBodySlot{};
}

void ERigidBodySimulation::ApplyImpulse(HOBJECT object, const double* point, const double* force) {
    if (!object || !point || !force || !object->m_pRigidBody) return;
    object->m_pRigidBody->iImpulses += 1;
}

void ERigidBodySimulation::ApplyImpulseF(HOBJECT object, const float* point, const float* force) {
    if (!point || !force) return;
    const double p[3] = {point[0], point[1], point[2]};
    const double f[3] = {force[0], force[1], force[2]};
    ApplyImpulse(object, p, f);
}

int ERigidBodySimulation::CountBodies() const {
    int n = 0;
    for (const RigidBodySlot& slot : m_Slots) n += slot.bUsed ? 1 : 0;
    return n;
}
