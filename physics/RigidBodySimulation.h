#pragma once
// The engine's own rigid bodies of mesh objects, kept in slots. Only the slots are kept so far: a
// body is made for every object whose rigid-body parameters ask for one, and impulses are counted.
#include "core/ObjectHandle.h"

const int MAX_RIGID_BODIES = 1000;

struct RigidBodySlot {
    bool bUsed;
    HOBJECT hObject;
    int iImpulses;
};

class ERigidBodySimulation {
public:
    virtual ~ERigidBodySimulation() = default;

    bool Init();
    void DeInit();
    RigidBodySlot* AddObject(HOBJECT object);
    void DeleteBody(RigidBodySlot* body);
    void RemoveJointsOfObject(HOBJECT) {}
    void ApplyImpulse(HOBJECT object, const double* point, const double* force);
    void ApplyImpulseF(HOBJECT object, const float* point, const float* force);
    int CountBodies() const;

private:
    void DeleteAllBodies();

    RigidBodySlot m_Slots[MAX_RIGID_BODIES] = {};
};

extern ERigidBodySimulation RigidBodySimulation;
