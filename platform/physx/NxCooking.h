#pragma once
// The SDK's cooking library: a triangle mesh description is checked and written to a stream in the
// form that NxPhysicsSDK::createTriangleMesh reads back.
#include "platform/physx/NxPhysics.h"

class NxCookingInterface {
public:
    virtual bool NxInitCooking(NxUserAllocator* allocator = nullptr, NxUserOutputStream* outputStream = nullptr) = 0;
    virtual void NxCloseCooking() = 0;
    // False (nothing written) before NxInitCooking or for an invalid description.
    virtual bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) = 0;

protected:
    virtual ~NxCookingInterface() = default;
};

// Null for another SDK version.
NxCookingInterface* NxGetCookingLib(NxU32 sdkVersion);
