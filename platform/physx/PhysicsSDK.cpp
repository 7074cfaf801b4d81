/*
 * Provides the entry points of the physics layer: the SDK object that owns scenes and triangle
 * meshes, the joint helper library and the mesh cooking library. A caller creates the SDK for a
 * matching version, builds scenes and meshes through it, and ends with release, which destroys
 * whatever is left. The two libraries are single static objects shared by all callers, and the
 * test hooks act through global switches.
 */
#include "platform/physx/PhysXInternal.h"
#include "platform/physx/PhysXTestControl.h"

#include <algorithm>
#include <cstdio>

namespace {

bool g_failCreateScene = false;

}

namespace physxtest {

void ForceCreateSceneFailure(bool fail) { g_failCreateScene = fail; }

void RebuildStoredTrees(bool rebuild) { physx_impl::g_rebuildStoredTrees = rebuild; }

double SimulateSeconds() { return physx_impl::g_simulateSeconds; }

}

namespace physx_impl {

bool g_rebuildStoredTrees = false;

SDK::~SDK() {
    // Scenes hold shapes that reference the meshes.
    m_scenes.clear();
    m_meshes.clear();
}

// The object deletes itself, matching the new in NxCreatePhysicsSDK. Scenes and meshes obtained
// from it are gone afterwards too.
void SDK::release() { delete this; }

// A negative value is refused and the old one kept; an unknown parameter also gives false.
bool SDK::setParameter(NxParameter param, NxReal value) {
    switch (param) {
    case NX_SKIN_WIDTH:
        if (value < 0) return false;
        m_skinWidth = value;
        return true;
    case NX_DEFAULT_SLEEP_LIN_VEL_SQUARED:
        if (value < 0) return false;
        m_sleepLinVelSquared = value;
        return true;
    case NX_DEFAULT_SLEEP_ANG_VEL_SQUARED:
        if (value < 0) return false;
        m_sleepAngVelSquared = value;
        return true;
    case NX_MAX_ANGULAR_VELOCITY:
        if (value < 0) return false;
        m_maxAngularVelocity = value;
        return true;
    }
    return false;
}

NxReal SDK::getParameter(NxParameter param) const {
    switch (param) {
    case NX_SKIN_WIDTH: return m_skinWidth;
    case NX_DEFAULT_SLEEP_LIN_VEL_SQUARED: return m_sleepLinVelSquared;
    case NX_DEFAULT_SLEEP_ANG_VEL_SQUARED: return m_sleepAngVelSquared;
    case NX_MAX_ANGULAR_VELOCITY: return m_maxAngularVelocity;
    }
    return 0;
}

NxScene* SDK::createScene(const NxSceneDesc& desc) {
    // The test switch takes the same way out as an invalid description, so callers see an ordinary
    // failure.
    if (g_failCreateScene || !desc.isValid()) return nullptr;
    m_scenes.push_back(std::make_unique<Scene>(*this, desc));
    return m_scenes.back().get();
}

void SDK::releaseScene(NxScene& scene) {
    std::erase_if(m_scenes, [&](const auto& s) { return s.get() == &scene; });
}

// The SDK keeps ownership of the mesh. Unreadable data gives null, with the reason on stderr.
NxTriangleMesh* SDK::createTriangleMesh(const NxStream& stream) {
    std::string error;
    std::unique_ptr<TriangleMesh> mesh = ReadCookedMesh(stream, error);
    if (!mesh) {
        std::fprintf(stderr, "NxPhysicsSDK::createTriangleMesh: %s\n", error.c_str());
        return nullptr;
    }
    m_meshes.push_back(std::move(mesh));
    return m_meshes.back().get();
}

void SDK::releaseTriangleMesh(NxTriangleMesh& mesh) {
    // A mesh that shapes still use stays, as the SDK refuses to release it.
    if (mesh.getReferenceCount() > 0) return;
    std::erase_if(m_meshes, [&](const auto& m) { return m.get() == &mesh; });
}

namespace {

class UtilLib final : public NxUtilLib {
public:
    void NxJointDesc_SetGlobalAnchor(NxJointDesc& desc, const NxVec3& anchor) override {
        for (int i = 0; i < 2; ++i) {
            // The anchor is stored in each actor's own frame: for an unrotated actor at (2, 0, 0)
            // the world point (5, 0, 0) becomes (3, 0, 0). Without an actor the world is the
            // frame, so the point stays as it is.
            if (desc.actor[i])
                desc.actor[i]->getGlobalPose().multiplyByInverseRT(anchor, desc.localAnchor[i]);
            else
                desc.localAnchor[i] = anchor;
        }
    }

    void NxJointDesc_SetGlobalAxis(NxJointDesc& desc, const NxVec3& axis) override {
        NxVec3 a = axis;
        // An axis of zero length has no direction; the description is left untouched.
        if (a.normalize() == 0) return;
        // One world normal for both actors, so that the joint starts at angle 0.
        const NxVec3 hint = std::fabs(a.y) < 0.9f ? NxVec3(0, 1, 0) : NxVec3(1, 0, 0);
        // Removes the part of the hint along the axis, leaving a perpendicular. The hint changes
        // at 0.9 because one nearly parallel to the axis would leave almost nothing to normalise;
        // the axis (0, 1, 0) takes (1, 0, 0).
        NxVec3 normal = hint - a * a.dot(hint);
        normal.normalize();
        for (int i = 0; i < 2; ++i) {
            if (desc.actor[i]) {
                const NxMat33 rot = desc.actor[i]->getGlobalOrientation();
                // The transpose of a rotation is its inverse, so this turns world directions into
                // the actor's frame.
                rot.multiplyByTranspose(a, desc.localAxis[i]);
                rot.multiplyByTranspose(normal, desc.localNormal[i]);
            } else {
                desc.localAxis[i] = a;
                desc.localNormal[i] = normal;
            }
        }
    }
};

// Cooking fails until NxInitCooking has been called, and again after NxCloseCooking.
class CookingLib final : public NxCookingInterface {
public:
    bool NxInitCooking(NxUserAllocator*, NxUserOutputStream*) override {
        m_initialised = true;
        return true;
    }
    void NxCloseCooking() override { m_initialised = false; }
    bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) override {
        return m_initialised && WriteCookedMesh(desc, stream);
    }

private:
    bool m_initialised = false;
};

}

}

NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator*, NxUserOutputStream*, const NxPhysicsSDKDesc& desc,
                                 NxSDKCreateError* errorCode) {
    NxSDKCreateError error = NXCE_NO_ERROR;
    // The version is tested first, so a wrong version is reported even when the description is
    // invalid too.
    if (sdkVersion != NX_PHYSICS_SDK_VERSION)
        error = NXCE_WRONG_VERSION;
    else if (!desc.isValid())
        error = NXCE_DESCRIPTOR_INVALID;
    if (errorCode) *errorCode = error;
    return error == NXCE_NO_ERROR ? new physx_impl::SDK() : nullptr;
}

NxUtilLib* NxGetUtilLib() {
    static physx_impl::UtilLib lib;
    return &lib;
}

NxCookingInterface* NxGetCookingLib(NxU32 sdkVersion) {
    static physx_impl::CookingLib lib;
    // A version mismatch gives null, so the result needs a check before use.
    return sdkVersion == NX_PHYSICS_SDK_VERSION ? &lib : nullptr;
}
